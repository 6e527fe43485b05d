// Measures regiontool vector on the split benchmark's 8192 x 8192 mask of
// 5,000 regions (made there if missing) against floors measured side by side
// in the same run: decoding the mask in this process with the tool's codec
// (libpng), and GDAL's polygonize of the same mask run by python3, reading
// the PNG and labelling its colours included. Also TopoJSON output against
// GeoJSON, --simplify 2 against none, and the tool's peak memory against the
// decoded mask. Each side runs three times, the sides taking turns, and the
// ratios are of the medians (with --smoke, on a tiny mask, once). Nothing
// here fails on speed: it prints figures.
//
// usage: vector_bench [--smoke] SPLIT_BENCH_DIR REGIONTOOL   (writes in DIR/vector, then removes it)

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

#include "formats/png_file.h"
#include "split_inputs.h"
#include "tool_timing.h"

namespace fs = std::filesystem;

namespace {

// Debian's python3, the one python3-gdal installs its module for.
const char PYTHON[] = "/usr/bin/python3";

std::string mib(std::uintmax_t bytes) { return mibText(bytes) + " MiB"; }
std::string mib(const fs::path& file) { return mibText(bytesUnder("vector_bench", file)) + " MiB"; }

// The distinct colours of non-transparent pixels, counted over runs of one
// colour: the mask's regions as the tool numbers them with no options.
std::size_t colourCount(const RgbaImage& image) {
    std::unordered_set<std::uint32_t> colours;
    std::uint32_t previous = 0;
    bool first = true;
    for (std::uint64_t n = 0; n < std::uint64_t{image.width} * image.height; ++n) {
        std::uint32_t colour;
        std::memcpy(&colour, image.pixels.get() + n * 4, 4);
        if (!first && colour == previous) continue;
        first = false;
        previous = colour;
        if (image.pixels[n * 4 + 3] != 0) colours.insert(colour);
    }
    return colours.size();
}

// An executable `name` on PATH, or "" when there is none.
std::string onPath(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::istringstream dirs(path ? path : "");
    for (std::string dir; std::getline(dirs, dir, ':');) {
        const fs::path candidate = fs::path(dir.empty() ? "." : dir) / name;
        if (access(candidate.c_str(), X_OK) == 0) return fs::absolute(candidate).string();
    }
    return "";
}

// The one-minute load average: the wall ratios mean little when it is near
// the number of cores, since other work then takes turns with both sides.
std::string loadAverage() {
    std::ifstream file("/proc/loadavg");
    std::string one, five, fifteen;
    file >> one >> five >> fifteen;
    return file ? one + " " + five + " " + fifteen : "unknown";
}

}  // namespace

int main(int argc, char** argv) {
    const BenchScale scale = takeScale(argc, argv);
    if (argc != 3) {
        std::cerr << "usage: vector_bench [--smoke] SPLIT_BENCH_DIR REGIONTOOL" << std::endl;
        return 2;
    }
    const fs::path splitInputs = fs::absolute(argv[1]);
    const std::string tool = fs::absolute(argv[2]).string();
    ensureSplitInputs(splitInputs, scale);
    const fs::path maskPath = splitInputs / "mask.png", work = splitInputs / "vector";
    fs::create_directories(work);
    const fs::path geojson = work / "out.geojson", topojson = work / "out.topojson",
                   simplified = work / "simplified.geojson", gdalOut = work / "gdal.geojson";

    // The tool's resident memory with nearly nothing decoded: a 1 x 1 mask.
    // A forked child's peak memory starts at its parent's, so the parent
    // holds nothing large whenever the tool runs.
    const std::vector<std::uint8_t> dot{10, 20, 30, 255};
    std::string reason;
    encodePng((work / "dot.png").string(), dot.data(), 1, 1, reason);
    fs::remove(work / "dot.geojson");
    const ChildRun base =
        runTool({tool, "vector", (work / "dot.png").string(), "-o", (work / "dot.geojson").string(), "--jobs", "1"});
    if (base.status != 0) {
        std::cerr << "vector_bench: regiontool vector of a 1 x 1 mask failed (status " << base.status << ")"
                  << std::endl;
        return 1;
    }
    std::uint32_t width = 0, height = 0;
    std::size_t regions = 0;
    {
        RgbaImage mask;
        if (!decodePng(maskPath.string(), mask, reason)) {
            std::cerr << "vector_bench: " << reason << std::endl;
            return 1;
        }
        width = mask.width, height = mask.height;
        regions = colourCount(mask);
    }
    // GDAL's side needs python3 with GDAL's module and numpy; without them
    // its line is skipped, not the benchmark.
    const bool haveGdal = runTool({PYTHON, "-c", "import numpy; from osgeo import gdal, ogr"}).status == 0 &&
                          fs::exists(GDAL_POLYGONIZE_SCRIPT);
    const std::string mapshaper = onPath("mapshaper");

    std::cout << "machine: " << machineLine() << "\n";
    std::cout << "vector benchmark: " << width << " x " << height << " mask with " << regions << " regions; "
              << std::thread::hardware_concurrency() << " cores, load average " << loadAverage() << "; medians of "
              << scale.rounds << " runs taking turns\n\n";

    auto vectorArgs = [&](const fs::path& out, std::vector<std::string> more) {
        std::vector<std::string> args = {tool, "vector", maskPath.string(), "-o", out.string(), "--jobs", "1"};
        args.insert(args.end(), more.begin(), more.end());
        return args;
    };
    const std::vector<std::string> toGeojson = vectorArgs(geojson, {}), toTopojson = vectorArgs(topojson, {}),
                                   toSimplified = vectorArgs(simplified, {"--simplify", "2"});
    const std::vector<std::string> gdal = {PYTHON, GDAL_POLYGONIZE_SCRIPT, maskPath.string(), gdalOut.string()};
    // Each run writes a new file: the tool will not replace one without
    // --force, and GDAL's GeoJSON driver not at all.
    auto fresh = [](const fs::path& out, const std::vector<std::string>& args) {
        fs::remove(out);
        return runTool(args);
    };
    std::vector<ChildRun> geojsonRuns, topojsonRuns, simplifyRuns, gdalRuns;
    std::vector<double> decodes, decodeCpus;
    for (int round = 0; round < scale.rounds; ++round) {
        {
            RgbaImage decoded;
            const auto start = Clock::now();
            const double cpuStart = cpuSeconds();
            if (!decodePng(maskPath.string(), decoded, reason)) std::cerr << "vector_bench: " << reason << std::endl;
            decodeCpus.push_back(cpuSeconds() - cpuStart);
            decodes.push_back(secondsSince(start));
        }
        geojsonRuns.push_back(fresh(geojson, toGeojson));
        if (haveGdal) gdalRuns.push_back(fresh(gdalOut, gdal));
        topojsonRuns.push_back(fresh(topojson, toTopojson));
        simplifyRuns.push_back(fresh(simplified, toSimplified));
        for (const auto* runs : {&geojsonRuns, &topojsonRuns, &simplifyRuns})
            if (runs->back().status != 0) {
                std::cerr << "vector_bench: regiontool vector failed (status " << runs->back().status << ")"
                          << std::endl;
                return 1;
            }
        if (haveGdal && gdalRuns.back().status != 0) {
            std::cerr << "vector_bench: " << GDAL_POLYGONIZE_SCRIPT << " failed (status " << gdalRuns.back().status
                      << ")" << std::endl;
            return 1;
        }
    }

    auto medianOf = [](const std::vector<ChildRun>& runs, auto field) {
        std::vector<double> values;
        for (const ChildRun& run : runs) values.push_back(field(run));
        return median(values);
    };
    auto wall = [](const ChildRun& run) { return run.seconds; };
    auto cpu = [](const ChildRun& run) { return run.cpu; };
    auto peakOf = [](const std::vector<ChildRun>& runs) {
        long kib = 0;
        for (const ChildRun& run : runs) kib = std::max(kib, run.peakKiB);
        return kib;
    };
    auto line = [&](const char* name, const std::vector<ChildRun>& runs) {
        std::cout << std::left << std::setw(34) << name << std::right << std::fixed << std::setprecision(2)
                  << medianOf(runs, wall) << " s, CPU " << medianOf(runs, cpu) << " s, peak " << peakOf(runs) / 1024
                  << " MiB\n";
    };
    const double decodeSeconds = median(decodes), vectorSeconds = medianOf(geojsonRuns, wall);
    const double decodedBytes = double(width) * height * 4;
    // The tool's peak whatever it writes; above what it holds with a 1 x 1
    // mask, as split's is measured.
    const long peakKiB = std::max({peakOf(geojsonRuns), peakOf(topojsonRuns), peakOf(simplifyRuns)});

    std::cout << std::left << std::setw(34) << "decoding the mask (libpng)" << std::right << std::fixed
              << std::setprecision(2) << decodeSeconds << " s, CPU " << median(decodeCpus) << " s\n";
    line("vector --jobs 1, .geojson", geojsonRuns);
    line("vector --jobs 1, .topojson", topojsonRuns);
    line("vector --jobs 1 --simplify 2", simplifyRuns);
    if (haveGdal)
        line("GDAL polygonize (python3)", gdalRuns);
    else
        std::cout << "GDAL polygonize: skipped, " << PYTHON << " cannot import GDAL's module (osgeo) and numpy\n";
    std::cout << std::left << std::setw(34) << "vector of a 1 x 1 mask" << std::right << base.seconds << " s, peak "
              << base.peakKiB / 1024 << " MiB\n"
              << std::left << std::setw(34) << "decoded mask" << std::right << mib(std::uintmax_t(decodedBytes))
              << "\n";

    std::cout << "\nsizes: .geojson " << mib(geojson) << ", .topojson " << mib(topojson) << ", --simplify 2 .geojson "
              << mib(simplified);
    if (haveGdal) std::cout << ", GDAL's GeoJSON " << mib(gdalOut);
    if (!mapshaper.empty()) {
        // mapshaper's TopoJSON of the tool's GeoJSON, for its size alone.
        const fs::path shaped = work / "mapshaper.topojson";
        fs::remove(shaped);
        const ChildRun run = runTool({mapshaper, geojson.string(), "-o", "format=topojson", shaped.string()});
        if (run.status == 0 && fs::exists(shaped))
            std::cout << ", mapshaper's TopoJSON " << mib(shaped);
        else
            std::cout << ", mapshaper failed (status " << run.status << ")";
    }
    std::cout << "\n\n" << std::setprecision(3);
    std::cout << "ratio vector_vs_decode " << vectorSeconds / decodeSeconds << " (target <= 1.5)\n";
    if (haveGdal)
        std::cout << "ratio vector_vs_gdal_polygonize " << vectorSeconds / medianOf(gdalRuns, wall)
                  << " (target <= 0.2)\n";
    else
        std::cout << "ratio vector_vs_gdal_polygonize skipped: no GDAL for python3\n";
    std::cout << "ratio vector_topojson_vs_geojson " << medianOf(topojsonRuns, wall) / vectorSeconds
              << " (target <= 1.2)\n"
              << "ratio vector_simplify_vs_vector " << medianOf(simplifyRuns, wall) / vectorSeconds
              << " (target <= 1.5)\n"
              << "ratio vector_peak_rss_vs_pixels " << (peakKiB - base.peakKiB) * 1024.0 / decodedBytes
              << " (target <= 1.3; " << peakKiB * 1024.0 / decodedBytes << " counting the tool's own "
              << base.peakKiB / 1024 << " MiB)\n"
              << "(CPU time: vector over decoding " << medianOf(geojsonRuns, cpu) / median(decodeCpus);
    if (haveGdal) std::cout << "; over GDAL " << medianOf(geojsonRuns, cpu) / medianOf(gdalRuns, cpu);
    std::cout << "; .topojson over .geojson " << medianOf(topojsonRuns, cpu) / medianOf(geojsonRuns, cpu)
              << "; --simplify 2 over none " << medianOf(simplifyRuns, cpu) / medianOf(geojsonRuns, cpu)
              << "; wall ratios mean little while other work shares the cores)" << std::endl;
    fs::remove_all(work);
    return 0;
}

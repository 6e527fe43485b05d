// Measures regiontool web on the split benchmark's 8192 x 8192 map of 5,000
// regions (made once from its mask and picture with regiontool split) against
// a floor measured side by side in the same run: decoding every region image
// once plus encoding every tile once, on one thread, with the tool's codec.
// Each side runs three times, interleaved; the ratios are of the medians
// (with --smoke, on a tiny map, once). The site's bytes are printed by folder.
//
// It also writes WORK_DIR/alpha.js, the other way the page could tell which
// region is under the pointer (each region's alpha as runs per row, all in
// one file), for web_hover_data.js to weigh against the hit/ files.
//
// usage: web_bench [--smoke] WORK_DIR REGIONTOOL SPLIT_BENCH_DIR

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "formats/png_file.h"
#include "split_inputs.h"
#include "tool_timing.h"

namespace fs = std::filesystem;

namespace {

const char BENCH[] = "web_bench";

// The site's bytes by the folders it has (tiles, hit data, labels, ...),
// largest first, then its files outside them: whatever the page's layout.
std::string siteBytesByFolder(const fs::path& site) {
    std::vector<std::pair<std::uintmax_t, std::string>> folders;
    std::uintmax_t rest = 0;
    std::error_code error;
    for (fs::directory_iterator entry(site, error), end; !error && entry != end; entry.increment(error)) {
        const std::optional<std::uintmax_t> bytes = bytesUnder(BENCH, entry->path());
        if (!bytes) continue;
        if (entry->is_directory(error))
            folders.emplace_back(*bytes, entry->path().filename().string());
        else
            rest += *bytes;
    }
    if (error) {
        cannotMeasure(BENCH, "the site's folders in " + site.string() + ": " + error.message());
        return "?";
    }
    std::sort(folders.rbegin(), folders.rend());
    std::uintmax_t total = rest;
    std::string parts;
    for (const auto& [bytes, name] : folders) {
        total += bytes;
        parts += ", " + name + "/ " + mibText(bytes);
    }
    return mibText(total) + " MiB: " + parts.substr(parts.empty() ? 0 : 2) + (parts.empty() ? "" : ", ") + "the rest " +
           mibText(rest);
}

struct Floor {
    double decodeSeconds = 0, encodeSeconds = 0, cpu = 0;
    double seconds() const { return decodeSeconds + encodeSeconds; }
};

// Every region image decoded once, every tile (its pixels taken from the
// tool's own output, untimed) encoded once; one thread, only the codec timed.
Floor measureFloor(const std::vector<fs::path>& regionImages, const std::vector<fs::path>& tiles,
                   const fs::path& scratch) {
    Floor floor;
    std::string reason;
    for (const fs::path& image : regionImages) {
        RgbaImage decoded;
        const auto start = Clock::now();
        const double cpuStart = cpuSeconds();
        if (!decodePng(image.string(), decoded, reason)) std::cerr << image.string() << ": " << reason << std::endl;
        floor.cpu += cpuSeconds() - cpuStart;
        floor.decodeSeconds += secondsSince(start);
    }
    fs::create_directories(scratch);
    for (const fs::path& tile : tiles) {
        RgbaImage pixels;
        if (!decodePng(tile.string(), pixels, reason)) std::cerr << tile.string() << ": " << reason << std::endl;
        const auto start = Clock::now();
        const double cpuStart = cpuSeconds();
        if (!encodeOpaquePngFast((scratch / "tile.png").string(), pixels.pixels.get(), pixels.width, pixels.height,
                                 reason))
            std::cerr << "cannot encode " << tile.string() << ": " << reason << std::endl;
        floor.cpu += cpuSeconds() - cpuStart;
        floor.encodeSeconds += secondsSince(start);
    }
    fs::remove_all(scratch);
    return floor;
}

// Each region's alpha as runs per row ([transparent, opaque, transparent,
// ...]), with its box: what the page would load instead of hit/.
void writeAlphaRuns(const fs::path& map, const fs::path& out) {
    std::ifstream list(map / "regionlist.dat", std::ios::binary);
    std::uint32_t header[3] = {};
    if (!list.read(reinterpret_cast<char*>(header), sizeof header)) {
        cannotMeasure(BENCH, "the hover data's other form: no region list in " + map.string());
        return;
    }
    std::ofstream js(out, std::ios::binary);
    js << "regionAlpha([";
    std::string reason;
    for (std::uint32_t n = 0; n < header[0]; ++n) {
        std::uint32_t at[2] = {};
        list.read(reinterpret_cast<char*>(at), sizeof at);
        RgbaImage image;
        decodePng((map / "region" / ("region" + std::to_string(n) + ".png")).string(), image, reason);
        js << (n ? ",\n" : "") << "[" << at[0] << "," << at[1] << "," << image.width << "," << image.height << ",[";
        for (std::uint32_t y = 0; y < image.height; ++y) {
            js << (y ? ",[" : "[");
            bool opaque = false;
            std::uint32_t run = 0;
            bool first = true;
            for (std::uint32_t x = 0; x < image.width; ++x) {
                const bool here = image.pixels[(std::size_t{y} * image.width + x) * 4 + 3] != 0;
                if (here == opaque) {
                    ++run;
                    continue;
                }
                js << (first ? "" : ",") << run;
                first = false;
                opaque = here;
                run = 1;
            }
            js << (first ? "" : ",") << run << "]";
        }
        js << "]]";
    }
    js << "]);\n";
}

}  // namespace

int main(int argc, char** argv) {
    const BenchScale scale = takeScale(argc, argv);
    if (argc != 4) {
        std::cerr << "usage: web_bench [--smoke] WORK_DIR REGIONTOOL SPLIT_BENCH_DIR" << std::endl;
        return 2;
    }
    const fs::path work = fs::absolute(argv[1]);
    const std::string tool = fs::absolute(argv[2]).string();
    const fs::path splitInputs = fs::absolute(argv[3]);
    const fs::path map = work / "map", site = work / "site";
    fs::create_directories(work);
    if (!fs::exists(map / "regionlist.dat")) {
        ensureSplitInputs(splitInputs, scale);
        std::cout << "making the map in " << map.string() << " with regiontool split" << std::endl;
        const ChildRun split = runTool({tool, "split", (splitInputs / "mask.png").string(), "--picture",
                                        (splitInputs / "picture.png").string(), "-o", map.string(), "--force"});
        if (split.status != 0) {
            std::cerr << "web_bench: regiontool split failed; the split benchmark makes its inputs in "
                      << splitInputs.string() << std::endl;
            return 1;
        }
    }
    const std::vector<std::string> web = {tool, "web", map.string(), "-o", site.string(), "--force"};
    std::vector<std::string> oneThread = web;
    oneThread.insert(oneThread.end(), {"--jobs", "1"});

    // A first run gives the tiles whose pixels the floor encodes.
    if (runTool(web).status != 0) {
        std::cerr << "web_bench: regiontool web failed" << std::endl;
        return 1;
    }
    const std::vector<fs::path> regionImages = filesUnder(BENCH, map / "region", ".png");
    const std::vector<fs::path> tiles = filesUnder(BENCH, site / "tiles", ".png");
    // Without both, the floor would be no floor: its ratios would mislead.
    const bool haveFloor = !regionImages.empty() && !tiles.empty();
    if (!haveFloor) cannotMeasure(BENCH, "the floor: no region images or no tiles to decode and encode");
    std::cout << "web benchmark: " << regionImages.size() << " region images, " << tiles.size() << " tiles; "
              << std::thread::hardware_concurrency() << " cores\n\n";

    std::vector<double> floors, floorCpu, decodes, encodes, serials, parallels, serialCpu, parallelCpu;
    long peakKiB = 0;
    for (int round = 0; round < scale.rounds; ++round) {
        const Floor floor = measureFloor(regionImages, tiles, work / "scratch");
        // Each run makes a new site, as a first publication does: removing
        // the last run's is not part of the work measured.
        fs::remove_all(site);
        const ChildRun serial = runTool(oneThread);
        fs::remove_all(site);
        const ChildRun parallel = runTool(web);
        if (serial.status != 0 || parallel.status != 0) {
            std::cerr << "web_bench: regiontool web failed" << std::endl;
            return 1;
        }
        floors.push_back(floor.seconds());
        floorCpu.push_back(floor.cpu);
        decodes.push_back(floor.decodeSeconds);
        encodes.push_back(floor.encodeSeconds);
        serials.push_back(serial.seconds);
        parallels.push_back(parallel.seconds);
        serialCpu.push_back(serial.cpu);
        parallelCpu.push_back(parallel.cpu);
        peakKiB = std::max({peakKiB, serial.peakKiB, parallel.peakKiB});
        std::cout << std::fixed << std::setprecision(2) << "round " << round + 1 << ": floor " << floor.seconds()
                  << " s (decode " << floor.decodeSeconds << ", encode " << floor.encodeSeconds << "), web --jobs 1 "
                  << serial.seconds << " s, web " << parallel.seconds << " s" << std::endl;
    }
    const double floor = median(floors);
    std::cout << std::fixed << std::setprecision(2) << "\nmedians of " << scale.rounds << " runs\n"
              << "floor (one thread)        " << floor << " s (decode " << median(decodes) << ", encode "
              << median(encodes) << "), CPU " << median(floorCpu) << " s\n"
              << "web --jobs 1              " << median(serials) << " s, CPU " << median(serialCpu) << " s\n"
              << "web (all cores)           " << median(parallels) << " s, CPU " << median(parallelCpu) << " s\n"
              << "peak memory of web        " << peakKiB / 1024 << " MiB (the map is "
              << double(scale.splitSide) * scale.splitSide * 4 / 1048576 << " MiB as RGBA)\n"
              << "site                      " << siteBytesByFolder(site) << "\n\n"
              << std::setprecision(3);
    if (haveFloor)
        std::cout << "ratio web_vs_floor " << median(serials) / floor << "\n"
                  << "ratio web_parallel_vs_floor " << median(parallels) / floor << "\n"
                  << "(CPU time: web --jobs 1 over the floor " << median(serialCpu) / median(floorCpu)
                  << "; wall ratios mean little while other work shares the cores)" << std::endl;
    else
        std::cout << "ratio web_vs_floor skipped: no floor\nratio web_parallel_vs_floor skipped: no floor" << std::endl;
    writeAlphaRuns(map, work / "alpha.js");
    return 0;
}

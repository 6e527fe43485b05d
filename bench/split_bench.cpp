// Measures regiontool split on a generated 8192 x 8192 mask of 5,000 regions
// with a picture of that size, against a floor measured side by side in the
// same run: decoding the mask and the picture plus encoding every region
// image once, on one thread, with the tool's codec (libpng). Then
// regiontool neighbours of that mask against decoding the mask alone. Each
// side is timed three times, the sides taking turns, and medians compared
// (with --smoke, on a tiny mask, once).
// Also compares the PNG libraries split could use (libpng, libspng, SFML's
// stb code) on the same images, for speed and size; and split --sieve 64 of
// the mask anti-aliased (every border pixel blended with its neighbours, as
// paint programs do) against a plain split of the clean mask.
//
// usage: split_bench [--smoke] WORK_DIR REGIONTOOL     (makes the inputs there once)

#include <png.h>
#include <SFML/Graphics/Image.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iomanip>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "formats/png_file.h"
#include "maskmap/mask_split.h"
#include "split_inputs.h"
#include "spng_codec.h"
#include "tool_timing.h"

namespace fs = std::filesystem;

namespace {

// The mask with every pixel that has a neighbour of another colour blended
// with its 3 x 3 neighbourhood, as a paint program's anti-aliasing leaves it.
void makeAntiAliased(const fs::path& mask, const fs::path& out) {
    RgbaImage clean;
    std::string reason;
    // An empty reason here is taken to mean the decode worked, leaving the shape as what failed.
    // The loops below use one side for both directions, so a mask that isn't square can't be
    // handled.
    if (!decodePng(mask.string(), clean, reason) || clean.width != clean.height) {
        std::cerr << "split_bench: " << mask.string() << ": " << (reason.empty() ? "not square" : reason) << std::endl;
        std::exit(1);
    }
    const std::uint32_t side = clean.width;
    const std::uint8_t* in = clean.pixels.get();
    // Starts as a copy, so that pixels inside a region and each pixel's alpha keep their values.
    // Averages are read from `in` and written here: blending in place would mix already blended
    // neighbours into the next pixel.
    std::vector<std::uint8_t> blended(in, in + clean.bytes());
    // Widened before multiplying, as the byte offset outgrows 32 bits once a mask reaches 32768 x
    // 32768 (4 GiB of pixels).
    auto at = [&](std::uint32_t x, std::uint32_t y) { return in + (std::size_t{y} * side + x) * 4; };
    for (std::uint32_t y = 0; y < side; ++y)
        for (std::uint32_t x = 0; x < side; ++x) {
            // Counts the pixels summed, since the window shrinks at the image's rim: 4 in a
            // corner, 6 along an edge, 9 inside.
            unsigned sum[3] = {0, 0, 0}, count = 0;
            bool border = false;
            // The test comes before the subtraction because y and x are unsigned: 0 - 1 would wrap
            // to a huge number and the loop would not run at all.
            for (std::uint32_t j = y > 0 ? y - 1 : 0; j <= std::min(y + 1, side - 1); ++j)
                for (std::uint32_t i = x > 0 ? x - 1 : 0; i <= std::min(x + 1, side - 1); ++i) {
                    // Compares all four bytes, so a difference in alpha alone makes a border too.
                    // The pixel itself is among those compared, which does no harm as it equals
                    // itself.
                    border |= std::memcmp(at(i, j), at(x, y), 4) != 0;
                    for (int c = 0; c < 3; ++c) sum[c] += at(i, j)[c];
                    ++count;
                }
            if (!border) continue;
            // Colour channels alone are blended. With six pixels of 10 and three of 40 in the
            // window the sum is 180 and the result 180 / 9 = 20. The division truncates, and the
            // largest sum, 9 x 255 = 2295, is far within range.
            for (int c = 0; c < 3; ++c)
                blended[(std::size_t{y} * side + x) * 4 + c] = static_cast<std::uint8_t>(sum[c] / count);
        }
    if (!encodePng(out.string(), blended.data(), side, side, reason)) {
        std::cerr << "split_bench: cannot write the inputs: " << reason << std::endl;
        std::exit(1);
    }
}

// One PNG library as split would use it.
struct Codec {
    // Printed as the row's label and in front of this library's errors.
    const char* name;
    // Sizes the vector itself and fills it with 8-bit RGBA, rows from the top without padding.
    // False on failure.
    std::function<bool(const fs::path&, std::vector<std::uint8_t>&)> decode;
    // Takes the same RGBA layout, then width and height in pixels. False on failure.
    std::function<bool(const fs::path&, const std::uint8_t*, std::uint32_t, std::uint32_t)> encode;
};

// Decodes into an RgbaImage and copies that to the vector, since the shared signature returns its
// pixels there. The copy is part of the time measured for libspng.
bool decodeSpng(const fs::path& path, std::vector<std::uint8_t>& pixels) {
    RgbaImage image;
    std::string reason;
    if (!spngDecode(path.string(), image, reason)) return false;
    pixels.assign(image.pixels.get(), image.pixels.get() + image.bytes());
    return true;
}

// Uses libpng's simplified interface. The order matters: the version must be set before reading
// begins, the read then fills in the size and the file's own format, and PNG_IMAGE_SIZE needs both
// that size and the format wanted, so it comes last. A stride of 0 means rows without padding, and
// no background is needed as alpha is kept.
bool decodeLibpng(const fs::path& path, std::vector<std::uint8_t>& pixels) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
    image.format = PNG_FORMAT_RGBA;
    pixels.resize(PNG_IMAGE_SIZE(image));
    return png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr) != 0;
}

// The zeros stand for no conversion to 8 bits (the input has 8 already) and rows without padding.
// There is no colour map with RGBA, hence the last null.
bool encodeLibpng(const fs::path& path, const std::uint8_t* rgba, std::uint32_t w, std::uint32_t h) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = w;
    image.height = h;
    image.format = PNG_FORMAT_RGBA;
    return png_image_write_to_file(&image, path.c_str(), 0, rgba, 0, nullptr) != 0;
}

// SFML holds images as RGBA whatever the file has, so four bytes per pixel are right for each PNG.
// The pixel pointer belongs to `image`, so the pixels are copied out before it goes.
bool decodeStb(const fs::path& path, std::vector<std::uint8_t>& pixels) {
    sf::Image image;
    if (!image.loadFromFile(path.string())) return false;
    const std::uint8_t* p = image.getPixelsPtr();
    pixels.assign(p, p + std::size_t{image.getSize().x} * image.getSize().y * 4);
    return true;
}

// SFML picks the file format from the extension, so `path` has to end in .png, as measureCodec's
// names do. Creating the image copies the pixels, which counts as encoding time.
bool encodeStb(const fs::path& path, const std::uint8_t* rgba, std::uint32_t w, std::uint32_t h) {
    sf::Image image;
    image.create(w, h, rgba);
    return image.saveToFile(path.string());
}

// What one measureCodec call found. main also fills one with medians over the rounds, for libpng's
// row in the table.
struct CodecFigures {
    double decodeSeconds = 0, encodeSeconds = 0;  // wall
    double decodeCpu = 0, encodeCpu = 0;
    // Size of the encoded region images together, as files.
    std::uintmax_t bytes = 0;
    Usage usage;                // of the timed calls alone
    double extractSeconds = 0;  // cutting the images out, which the floor leaves out
};

// Adds the three figures that the table of where the time goes prints; other fields of Usage, if
// there are such, stay as they were in `total`.
void addUsage(Usage& total, const Usage& more) {
    total.user += more.user;
    total.system += more.system;
    total.minorFaults += more.minorFaults;
}

// Decodes mask and picture, then encodes every region image once into
// `scratch`, one thread; only the library's calls are timed. Nothing decoded
// is kept: the tool runs forked after it start small.
CodecFigures measureCodec(const Codec& codec, const fs::path& maskPath, const fs::path& picturePath, std::uint32_t side,
                          const std::vector<MaskRegion>& regions, const fs::path& scratch) {
    CodecFigures figures;
    std::vector<std::uint8_t> mask, picture;
    // Pairs of pointers, so that the loop fills the two vectors above rather than copies of them.
    // Both stay decoded until the last region is cut out.
    for (auto [input, decoded] : {std::pair{&maskPath, &mask}, std::pair{&picturePath, &picture}}) {
        // The three probes are nested: wall clock first and last, then CPU time, then usage right
        // around the call. Their order is mirrored after it, and the encoding loop below does the
        // same.
        const auto start = Clock::now();
        const double cpuStart = cpuSeconds();
        const Usage usageStart = selfUsage();
        if (!codec.decode(*input, *decoded)) std::cerr << codec.name << ": cannot decode " << *input << std::endl;
        addUsage(figures.usage, selfUsage() - usageStart);
        figures.decodeCpu += cpuSeconds() - cpuStart;
        figures.decodeSeconds += secondsSince(start);
    }
    // Emptied first, so that each measurement creates its files anew instead of overwriting those
    // an interrupted run left behind.
    fs::remove_all(scratch);
    fs::create_directories(scratch);
    // One buffer for all regions: it allocates again just when a region needs more room than those
    // before it.
    std::vector<std::uint8_t> pixels;
    for (std::size_t n = 0; n < regions.size(); ++n) {
        // Cutting out has its own clock and stays out of the CPU and usage figures, because the
        // floor stands for the library's work alone. main reports it separately.
        const auto extractStart = Clock::now();
        pixels.resize(regionImageBytes(regions[n]));
        extractRegionImage(mask.data(), picture.data(), side, regions[n], pixels.data());
        figures.extractSeconds += secondsSince(extractStart);
        const fs::path out = scratch / ("region" + std::to_string(n) + ".png");
        const auto start = Clock::now();
        const double cpuStart = cpuSeconds();
        const Usage usageStart = selfUsage();
        if (!codec.encode(out, pixels.data(), regions[n].width, regions[n].height))
            std::cerr << codec.name << ": cannot encode " << out << std::endl;
        addUsage(figures.usage, selfUsage() - usageStart);
        figures.encodeCpu += cpuSeconds() - cpuStart;
        figures.encodeSeconds += secondsSince(start);
        // Read after the clocks have stopped, so looking up the size costs the codec nothing.
        figures.bytes += fs::file_size(out);
    }
    fs::remove_all(scratch);
    return figures;
}

}  // namespace

int main(int argc, char** argv) {
    // Has to run before the count is checked: the 3 below covers the program's name and two paths,
    // without --smoke.
    const BenchScale scale = takeScale(argc, argv);
    if (argc != 3) {
        std::cerr << "usage: split_bench [--smoke] WORK_DIR REGIONTOOL" << std::endl;
        return 2;
    }
    // Both paths are made absolute here, so the commands built from them don't depend on the
    // directory a child runs in.
    const fs::path work = fs::absolute(argv[1]);
    const std::string tool = fs::absolute(argv[2]).string();
    fs::create_directories(work);
    const fs::path maskPath = work / "mask.png", picturePath = work / "picture.png";
    // Exits the program if the inputs can't be written, so there is no result to check. Files that
    // are both there already are kept as they are.
    ensureSplitInputs(work, scale);
    const fs::path antiAliasedPath = work / "antialiased.png";
    // Derived from mask.png, so it has to come after the inputs are made. It is kept for later
    // runs in the same WORK_DIR; delete it together with the mask if that is to be made anew.
    if (!fs::exists(antiAliasedPath)) {
        std::cout << "making the anti-aliased mask in " << work.string() << std::endl;
        makeAntiAliased(maskPath, antiAliasedPath);
    }

    // The tool's resident memory with nearly nothing decoded: a 1 x 1 mask.
    // A forked child's peak memory starts at its parent's, so the parent
    // holds nothing large whenever the tool runs.
    const std::vector<std::uint8_t> dot{10, 20, 30, 255};
    std::string reason;
    encodePng((work / "dot.png").string(), dot.data(), 1, 1, reason);
    // Runs before the mask is decoded below, while this process is still small. Its peak is later
    // subtracted from the split's, so that the memory ratio leaves out what the tool needs merely
    // to run. Its status is checked after the rounds.
    const ChildRun base =
        runTool({tool, "split", (work / "dot.png").string(), "-o", (work / "out").string(), "--force"});
    std::vector<MaskRegion> regions;
    std::uint32_t side = 0;
    {
        // The inner scope frees these pixels, 256 MiB at 8192 x 8192, before the tool is run
        // again; otherwise they would count towards the child's peak. The regions outlive it, as
        // measureCodec needs them.
        RgbaImage mask;
        if (!decodePng(maskPath.string(), mask, reason) || mask.width != mask.height) {
            std::cerr << "split_bench: " << maskPath.string() << ": " << (reason.empty() ? "not square" : reason)
                      << std::endl;
            return 1;
        }
        // Taken from the file rather than from `scale`, because an existing mask is reused
        // whatever its size. The headings and the memory ratio thus describe the mask really
        // measured.
        side = mask.width;
        regions = splitMask(mask.pixels.get(), side, side, SplitRules{}).regions;
    }
    std::cout << "machine: " << machineLine() << "\n";
    std::cout << "split benchmark: " << side << " x " << side << " mask with " << regions.size()
              << " regions, a picture of that size; " << std::thread::hardware_concurrency() << " cores; medians of "
              << scale.rounds << " runs taking turns\n\n";

    // Each round writes to the same directory, which the 1 x 1 run has used already, hence
    // --force.
    const std::vector<std::string> split = {
        tool, "split", maskPath.string(), "--picture", picturePath.string(), "-o", (work / "out").string(), "--force"};
    // The run that is compared fairly with the floor, which has one thread as well.
    std::vector<std::string> oneThread = split;
    oneThread.insert(oneThread.end(), {"--jobs", "1"});
    const std::vector<std::string> neighbours = {tool, "neighbours", maskPath.string(), "-o",
                                                 (work / "neighbours.csv").string()};
    // The tool's own codec is the floor.
    const Codec libpng{"libpng", decodeLibpng, encodeLibpng};
    std::vector<CodecFigures> floors;
    // This command and sieveSplit differ in the mask, --sieve 64 and the output directory. Neither
    // has a picture and both renumber, so their ratio shows what the sieve and the blended borders
    // cost. Keep other options the same in both.
    const std::vector<std::string> plainSplit = {
        tool, "split", maskPath.string(), "-o", (work / "plain").string(), "--force", "--renumber"};
    const std::vector<std::string> sieveSplit = {tool,        "split", antiAliasedPath.string(),   "--sieve",
                                                 "64",        "-o",    (work / "sieved").string(), "--force",
                                                 "--renumber"};
    std::vector<ChildRun> serials, parallels, neighbourRuns, plainRuns, sieveRuns;
    std::vector<double> decodes;
    // Taking turns spreads a slow spell of the machine over all sides instead of letting it fall
    // on one. measureCodec has freed its pixels by the time it returns, so the runs forked after
    // it start small.
    for (int round = 0; round < scale.rounds; ++round) {
        floors.push_back(measureCodec(libpng, maskPath, picturePath, side, regions, work / "scratch"));
        serials.push_back(runTool(oneThread));
        parallels.push_back(runTool(split));
        neighbourRuns.push_back(runTool(neighbours));
        plainRuns.push_back(runTool(plainSplit));
        sieveRuns.push_back(runTool(sieveSplit));
        // Declared inside the loop so that the decoded mask is gone before the next round forks
        // the tool. This decode happens in this process, so unlike the neighbours run it includes
        // no process start.
        RgbaImage decoded;
        const auto start = Clock::now();
        if (!decodePng(maskPath.string(), decoded, reason)) std::cerr << "split_bench: " << reason << std::endl;
        decodes.push_back(secondsSince(start));
        // Checks the run just added to each list and gives up at the first failure, since the time
        // of a failed run would distort the medians.
        for (const auto* runs : {&serials, &parallels, &neighbourRuns, &plainRuns, &sieveRuns})
            if (runs->back().status != 0) {
                std::cerr << "split_bench: regiontool failed (status " << runs->back().status << ")" << std::endl;
                return 1;
            }
    }
    if (base.status != 0) {
        std::cerr << "split_bench: regiontool split of a 1 x 1 mask failed" << std::endl;
        return 1;
    }
    // Applies `field` to each run and takes the median of the results, so a figure computed from
    // several fields is worked out per run first.
    auto medianOf = [](const auto& runs, auto field) {
        std::vector<double> values;
        for (const auto& run : runs) values.push_back(field(run));
        return median(values);
    };
    CodecFigures floor;
    floor.decodeSeconds = medianOf(floors, [](const CodecFigures& f) { return f.decodeSeconds; });
    floor.encodeSeconds = medianOf(floors, [](const CodecFigures& f) { return f.encodeSeconds; });
    floor.decodeCpu = medianOf(floors, [](const CodecFigures& f) { return f.decodeCpu; });
    floor.encodeCpu = medianOf(floors, [](const CodecFigures& f) { return f.encodeCpu; });
    // The first round speaks for all: the same library encodes the same images each time. This
    // needs at least one round.
    floor.bytes = floors.front().bytes;
    // The median of the sums, not the sum of the medians. With decode and encode times of (1, 5),
    // (2, 1) and (3, 2) the sums are 6, 3 and 5, so this gives 5, while the medians 2 and 2 add up
    // to 4. The total in libpng's table row is the latter kind and may differ from this.
    const double floorSeconds =
        medianOf(floors, [](const CodecFigures& f) { return f.decodeSeconds + f.encodeSeconds; });
    const double floorCpu = medianOf(floors, [](const CodecFigures& f) { return f.decodeCpu + f.encodeCpu; });
    auto wall = [](const ChildRun& run) { return run.seconds; };
    auto cpu = [](const ChildRun& run) { return run.cpu; };
    const double serialSeconds = medianOf(serials, wall), parallelSeconds = medianOf(parallels, wall);
    const double neighboursSeconds = medianOf(neighbourRuns, wall), decodeSeconds = median(decodes);
    // Memory takes the highest peak of the runs, not a median, and the ratio uses the higher of
    // the two ways of running: a limit on memory has to hold for each.
    long peakKiB = 0, serialPeakKiB = 0, parallelPeakKiB = 0;
    for (const ChildRun& run : serials) serialPeakKiB = std::max(serialPeakKiB, run.peakKiB);
    for (const ChildRun& run : parallels) parallelPeakKiB = std::max(parallelPeakKiB, run.peakKiB);
    peakKiB = std::max(serialPeakKiB, parallelPeakKiB);

    // The other libraries on the same work, once each, for comparison.
    const Codec others[] = {{"libspng", decodeSpng,
                             [](const fs::path& p, const std::uint8_t* rgba, std::uint32_t w, std::uint32_t h) {
                                 // Needed by spngEncode's signature and then dropped; measureCodec
                                 // reports a failure with the library and the file.
                                 std::string why;
                                 return spngEncode(p.string(), rgba, w, h, why);
                             }},
                            {"sfml-stb", decodeStb, encodeStb}};
    std::cout << "one thread; CPU seconds (wall seconds); libpng's the medians\n"
              << std::left << std::setw(10) << "library" << std::right << std::setw(18) << "decode" << std::setw(18)
              << "encode" << std::setw(18) << "total" << std::setw(14) << "images MiB"
              << "\n";
    // Each cell shows CPU seconds first and wall seconds in brackets. The text is built as one
    // string because setw applies to the next item printed alone, and would pad just the first
    // number.
    auto row = [](const char* name, const CodecFigures& f) {
        auto both = [](double cpu, double wall) {
            std::ostringstream text;
            text << std::fixed << std::setprecision(2) << cpu << " (" << wall << ")";
            return text.str();
        };
        std::cout << std::left << std::setw(10) << name << std::right << std::fixed << std::setprecision(2)
                  << std::setw(18) << both(f.decodeCpu, f.decodeSeconds) << std::setw(18)
                  << both(f.encodeCpu, f.encodeSeconds) << std::setw(18)
                  << both(f.decodeCpu + f.encodeCpu, f.decodeSeconds + f.encodeSeconds) << std::setw(14)
                  << f.bytes / 1048576.0 << "\n";
    };
    row("libpng", floor);
    for (const Codec& codec : others)
        row(codec.name, measureCodec(codec, maskPath, picturePath, side, regions, work / "scratch"));

    // Mask and picture at four bytes a pixel: 512 MiB at 8192 x 8192. Starting with 2.0 makes the
    // whole product floating point, so it can't overflow 32 bits.
    const double decodedMiB = 2.0 * side * side * 4 / 1048576.0;
    // Peaks are in KiB. With a base of 10,240 and a peak of 534,528 the difference is 524,288 KiB
    // or 512 MiB, which against 512 MiB of decoded pixels is a ratio of 1.
    const double peakAboveBaseMiB = (peakKiB - base.peakKiB) / 1024.0;
    // The parallel split is set against the one-thread floor too, so its ratio can fall below 1
    // where the cores help.
    std::cout << std::fixed << std::setprecision(2) << "\nfloor (one thread)           " << floorSeconds << " s, CPU "
              << floorCpu << " s\n"
              << "split --jobs 1               " << serialSeconds << " s, CPU " << medianOf(serials, cpu) << " s, peak "
              << serialPeakKiB / 1024 << " MiB\n"
              << "split (all cores)            " << parallelSeconds << " s, CPU " << medianOf(parallels, cpu)
              << " s, peak " << parallelPeakKiB / 1024 << " MiB\n"
              << "split of a 1 x 1 mask        " << base.seconds << " s, peak " << base.peakKiB / 1024 << " MiB\n"
              << "decoded mask + picture       " << decodedMiB << " MiB\n"
              << "decoding the mask alone      " << decodeSeconds << " s\n"
              << "neighbours of the mask       " << neighboursSeconds << " s, CPU " << medianOf(neighbourRuns, cpu)
              << " s\n"
              << "split of the clean mask      " << medianOf(plainRuns, wall) << " s, CPU " << medianOf(plainRuns, cpu)
              << " s\n"
              << "split --sieve 64, anti-aliased " << medianOf(sieveRuns, wall) << " s, CPU "
              << medianOf(sieveRuns, cpu) << " s\n\n"
              << std::setprecision(3) << "ratio split_sieve_vs_split "
              << medianOf(sieveRuns, wall) / medianOf(plainRuns, wall) << "\n"
              << "ratio split_vs_floor " << serialSeconds / floorSeconds << "\n"
              << "ratio split_parallel_vs_floor " << parallelSeconds / floorSeconds << "\n"
              << "ratio split_peak_rss_vs_pixels " << peakAboveBaseMiB / decodedMiB << "\n"
              << "ratio neighbours_vs_decode " << neighboursSeconds / decodeSeconds << "\n"
              << "(CPU time: split --jobs 1 over the floor " << medianOf(serials, cpu) / floorCpu
              << "; --sieve 64 over a plain split " << medianOf(sieveRuns, cpu) / medianOf(plainRuns, cpu)
              << "; wall ratios mean little while other work shares the cores)" << std::endl;
    // Where split --jobs 1 and its floor spend their time, so that a run
    // whose ratio is high shows which part is over: the program, the kernel
    // (page faults, files) or the cutting out that the floor leaves out.
    auto spread = [](std::vector<double> walls) {
        std::ostringstream text;
        // Needs at least one time, as it dereferences what the searches find. A wide spread beside
        // a high ratio hints at a disturbed machine rather than a slower tool.
        text << std::fixed << std::setprecision(2) << *std::min_element(walls.begin(), walls.end()) << " to "
             << *std::max_element(walls.begin(), walls.end()) << " s";
        return text.str();
    };
    // The same sums that floorSeconds is the median of, so that the spread printed belongs to that
    // figure.
    std::vector<double> floorWalls, serialWalls;
    for (const CodecFigures& f : floors) floorWalls.push_back(f.decodeSeconds + f.encodeSeconds);
    for (const ChildRun& run : serials) serialWalls.push_back(run.seconds);
    // Precision stays set on the stream until changed, so it goes to 0 for the page faults,
    // medians held as double, and back to 2 for the seconds that follow.
    std::cout << std::fixed << std::setprecision(2)
              << "\nwhere the time goes (medians)   user CPU  system CPU  page faults\n"
              << "floor (one thread)            " << std::setw(8)
              << medianOf(floors, [](const CodecFigures& f) { return f.usage.user; }) << " s" << std::setw(10)
              << medianOf(floors, [](const CodecFigures& f) { return f.usage.system; }) << " s" << std::setw(13)
              << std::setprecision(0)
              << medianOf(floors, [](const CodecFigures& f) { return static_cast<double>(f.usage.minorFaults); })
              << "\n"
              << std::setprecision(2) << "split --jobs 1                " << std::setw(8)
              << medianOf(serials, [](const ChildRun& r) { return r.usage.user; }) << " s" << std::setw(10)
              << medianOf(serials, [](const ChildRun& r) { return r.usage.system; }) << " s" << std::setw(13)
              << std::setprecision(0)
              << medianOf(serials, [](const ChildRun& r) { return static_cast<double>(r.usage.minorFaults); }) << "\n"
              << std::setprecision(2) << "cutting the region images out of the mask (split's, not the floor's): "
              << medianOf(floors, [](const CodecFigures& f) { return f.extractSeconds; }) << " s\n"
              << "spread of the runs: floor " << spread(floorWalls) << ", split --jobs 1 " << spread(serialWalls)
              << std::endl;
    // Removes what the tool wrote and leaves the mask, the picture and the anti-aliased mask for
    // later runs.
    fs::remove_all(work / "out");
    fs::remove_all(work / "plain");
    fs::remove_all(work / "sieved");
    fs::remove(work / "neighbours.csv");
    return 0;
}

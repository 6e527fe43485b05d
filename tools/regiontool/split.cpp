// regiontool split: a painted region mask (and a picture of the same size)
// into a map directory the viewer reads.

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "commands.h"
#include "errors.h"
#include "mapdata/map_files.h"
#include "mapdata/region_list.h"
#include "maskmap/mask_split.h"
#include "numbers.h"
#include "png_file.h"
#include "progress.h"
#include "staged_directory.h"
#include "thousands.h"

namespace fs = std::filesystem;

namespace {

const char* const HELP =
    "usage: regiontool split MASK.png -o DIR [--picture PICTURE.png] [--font FONT.ttf]\n"
    "                        [--background #RRGGBB] [--min-pixels N] [--max-regions N]\n"
    "                        [--jobs N] [--force]\n"
    "\n"
    "Makes the map directory DIR from a region mask: a PNG in which every region\n"
    "is painted in a flat colour of its own. Every distinct colour (exact RGBA) is\n"
    "one region; fully transparent pixels and opaque pixels of the background\n"
    "colour belong to none.\n"
    "\n"
    "Regions are numbered in the reading order of each colour's first pixel: rows\n"
    "from the top, each row from the left. An unchanged mask always gives the\n"
    "same numbers.\n"
    "\n"
    "DIR gets region/regionN.png (the region's bounding box, holding the picture's\n"
    "pixels, or the mask's colour without --picture, where the mask has the\n"
    "region's colour and transparency elsewhere), regionlist.dat (the mask's size\n"
    "and each box's position), regions.csv (region,colour,x,y,width,height,pixels)\n"
    "and, with --font, stdfont.ttf.\n"
    "\n"
    "  -o, --output DIR      the map directory to make; it must not exist or be empty\n"
    "  --picture FILE        a PNG of the mask's size whose pixels fill the regions\n"
    "  --font FILE           the labels' TrueType font, copied to DIR/stdfont.ttf\n"
    "  --background #RRGGBB  opaque pixels of this colour belong to no region\n"
    "  --min-pixels N        colours of fewer than N pixels are dropped (default 1);\n"
    "                        for the thousands of colours of anti-aliased edges\n"
    "  --max-regions N       fail when there are more regions (default 100,000)\n"
    "  --jobs N              encode the region images on N threads (default: all cores)\n"
    "  --force               replace a DIR that is not empty\n"
    "\n"
    "Everything is made in a temporary directory beside DIR and moved into place\n"
    "at the end: a failed or interrupted run writes nothing. Images of more than\n"
    "16384 x 16384 pixels are refused. Exit status 0 on success, 1 on failure,\n"
    "2 on wrong usage.\n";

volatile std::sig_atomic_t interruptedBy = 0;
extern "C" void noteInterruption(int signal) { interruptedBy = signal; }

struct Options {
    std::string mask, output, picture, font;
    SplitRules rules;
    unsigned jobs = 0;
    bool force = false;
};

std::optional<std::uint64_t> parseCount(const std::string& text) { return parseDecimal(text, 15); }

std::optional<Rgba> parseColour(const std::string& text) {
    if (text.size() != 7 || text[0] != '#') return std::nullopt;
    Rgba colour{0, 0, 0, 255};
    for (std::size_t i = 0; i < 3; ++i) {
        unsigned value = 0;
        for (std::size_t j = 1 + 2 * i; j < 3 + 2 * i; ++j) {
            const char c = text[j];
            const int digit = c >= '0' && c <= '9'   ? c - '0'
                              : c >= 'a' && c <= 'f' ? c - 'a' + 10
                              : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                     : -1;
            if (digit < 0) return std::nullopt;
            value = value * 16 + static_cast<unsigned>(digit);
        }
        colour[i] = static_cast<std::uint8_t>(value);
    }
    return colour;
}

// Fills `options`; the exit status for a usage error (2), or 0 for --help
// already answered, or -1 to go on.
int parseOptions(const Arguments& args, Options& options) {
    auto usage = [](const std::string& what) { return usageError("regiontool split: " + what, HELP); };
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        const bool hasValue = i + 1 < args.size();
        if (arg == "--help" || arg == "-h") {
            std::cout << HELP;
            return 0;
        } else if (arg == "--force") {
            options.force = true;
        } else if ((arg == "-o" || arg == "--output") && hasValue) {
            options.output = args[++i];
        } else if (arg == "--picture" && hasValue) {
            options.picture = args[++i];
        } else if (arg == "--font" && hasValue) {
            options.font = args[++i];
        } else if (arg == "--background" && hasValue) {
            options.rules.background = parseColour(args[++i]);
            if (!options.rules.background) return usage("--background '" + args[i] + "' is not #RRGGBB");
        } else if ((arg == "--min-pixels" || arg == "--max-regions" || arg == "--jobs") && hasValue) {
            const auto value = parseCount(args[++i]);
            if (!value || *value == 0) return usage(arg + " '" + args[i] + "' is not a whole number from 1");
            if (arg == "--min-pixels")
                options.rules.minPixels = *value;
            else if (arg == "--max-regions")
                options.rules.maxRegions = *value;
            else
                options.jobs = static_cast<unsigned>(std::min<std::uint64_t>(*value, 256));
        } else if (options.mask.empty() && !arg.empty() && arg[0] != '-') {
            options.mask = arg;
        } else {
            return usage("unexpected argument '" + arg + "'");
        }
    }
    if (options.mask.empty() || options.output.empty()) return usage("MASK and -o DIR are both needed");
    if (options.jobs == 0) options.jobs = std::max(1u, std::thread::hardware_concurrency());
    return -1;
}

std::string colourText(const Rgba& colour) {
    char text[10];
    if (colour[3] == 255)
        std::snprintf(text, sizeof text, "#%02x%02x%02x", colour[0], colour[1], colour[2]);
    else
        std::snprintf(text, sizeof text, "#%02x%02x%02x%02x", colour[0], colour[1], colour[2], colour[3]);
    return text;
}

bool writeCsv(const fs::path& path, const std::vector<MaskRegion>& regions, std::string& error) {
    std::ofstream out(path, std::ios::binary);
    out << "region,colour,x,y,width,height,pixels\n";
    for (std::size_t n = 0; n < regions.size(); ++n) {
        const MaskRegion& r = regions[n];
        out << n << ',' << colourText(r.colour) << ',' << r.left << ',' << r.top << ',' << r.width << ',' << r.height
            << ',' << r.pixels << '\n';
    }
    out.flush();
    if (!out) error = path.string() + ": cannot write";
    return static_cast<bool>(out);
}

// The region list goes through the program's own writer.
bool writeList(const fs::path& path, const RgbaImage& mask, const std::vector<MaskRegion>& regions,
               std::string& error) {
    std::vector<RegionEntry> entries;
    entries.reserve(regions.size());
    for (const MaskRegion& r : regions) entries.push_back({r.left, r.top});
    if (const auto failure = writeRegionList(path, mask.width, mask.height, entries)) {
        error = *failure;
        return false;
    }
    return true;
}

// Encodes every region's image into `dir`, on `jobs` threads taking regions
// from a shared counter. The first failure stops the rest.
bool writeRegionImages(const fs::path& dir, const RgbaImage& mask, const std::uint8_t* picture,
                       const std::vector<MaskRegion>& regions, unsigned jobs, Progress& progress, std::string& error) {
    std::atomic<std::size_t> next{0}, done{0};
    std::atomic<bool> failed{false};
    std::string firstError;
    std::mutex errorLock;
    auto work = [&] {
        std::vector<std::uint8_t> pixels;
        for (std::size_t n = next++; n < regions.size() && !failed && !interruptedBy; n = next++) {
            const MaskRegion& region = regions[n];
            pixels.resize(regionImageBytes(region));
            extractRegionImage(mask.pixels.get(), picture, mask.width, region, pixels.data());
            const fs::path path = dir / regionImagePath(n);
            std::string reason;
            if (!encodePng(path.string(), pixels.data(), region.width, region.height, reason)) {
                std::lock_guard<std::mutex> hold(errorLock);
                if (!failed.exchange(true)) firstError = path.string() + ": " + reason;
            }
            ++done;
            // Big regions leave large buffers behind; keep only small ones.
            if (pixels.capacity() > (std::size_t{1} << 24)) std::vector<std::uint8_t>().swap(pixels);
        }
    };
    std::vector<std::thread> workers;
    for (unsigned j = 0; j < jobs; ++j) workers.emplace_back(work);
    while (done < regions.size() && !failed && !interruptedBy) {
        progress.show("split: " + withThousands(done) + " of " + withThousands(regions.size()) +
                      " region images written");
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    for (std::thread& worker : workers) worker.join();
    if (failed) error = firstError;
    return !failed;
}

int fail(const std::string& line) {
    printError(line);
    return 1;
}

int interrupted() {
    printError("regiontool split: interrupted; nothing written");
    return 128 + interruptedBy;
}

}  // namespace

int splitCommand(const Arguments& args) {
    Options options;
    if (const int status = parseOptions(args, options); status >= 0) return status;
    const fs::path output = fs::path(options.output).lexically_normal();
    const fs::path target = output.has_filename() ? output : output.parent_path();

    // Everything that can be known wrong is found before anything is written.
    const TargetState state = targetState(target);
    if (state == TargetState::NotADirectory) return fail(options.output + ": exists and is not a directory");
    if (state == TargetState::NotEmpty && !options.force)
        return fail(options.output + ": exists and is not empty (--force replaces it)");
    if (!options.font.empty()) {
        std::ifstream font(options.font, std::ios::binary);
        if (!font || !fs::is_regular_file(options.font)) return fail(options.font + ": cannot be read as a font file");
    }
    struct Input {
        explicit Input(const std::string& file) : path(&file) {}
        const std::string* path;
        std::uint32_t width = 0, height = 0;
        RgbaImage image;
        std::string reason;
        bool ok = false;
    };
    Input mask(options.mask), picture(options.picture);
    std::vector<Input*> inputs{&mask};
    if (!options.picture.empty()) inputs.push_back(&picture);
    for (Input* input : inputs) {
        std::string reason;
        if (!readPngSize(*input->path, input->width, input->height, reason)) return fail(*input->path + ": " + reason);
    }
    if (!options.picture.empty() && (picture.width != mask.width || picture.height != mask.height))
        return fail(options.picture + ": is " + std::to_string(picture.width) + " x " + std::to_string(picture.height) +
                    " but the mask " + options.mask + " is " + std::to_string(mask.width) + " x " +
                    std::to_string(mask.height));

    Progress progress;

    // The mask and the picture decode side by side when there are cores for it.
    auto decode = [](Input* input) { input->ok = decodePng(*input->path, input->image, input->reason); };
    if (options.jobs > 1 && inputs.size() > 1) {
        std::thread other(decode, &picture);
        decode(&mask);
        other.join();
    } else {
        for (Input* input : inputs) decode(input);
    }
    for (Input* input : inputs)
        if (!input->ok) return fail(*input->path + ": " + input->reason);
    if (interruptedBy) return interrupted();

    const MaskSplit split = splitMask(mask.image.pixels.get(), mask.width, mask.height, options.rules);
    if (split.tooManyRegions)
        return fail(options.mask + ": more than " + withThousands(options.rules.maxRegions) +
                    " regions (distinct colours); is it a photo or anti-aliased? --min-pixels N drops colours "
                    "of fewer than N pixels");
    if (split.regions.empty())
        return fail(options.mask + ": no regions (every pixel is transparent or background" +
                    (options.rules.minPixels > 1
                         ? ", or of a colour of fewer than " + withThousands(options.rules.minPixels) + " pixels)"
                         : ")"));

    // Until now an interruption could simply end the process: nothing was
    // written. From here on it must remove the temporary directory first. A
    // signal the caller ignores stays ignored.
    for (const int signal : {SIGINT, SIGTERM})
        if (std::signal(signal, noteInterruption) == SIG_IGN) std::signal(signal, SIG_IGN);
    StagedDirectory staged(target);
    if (!staged.ok()) return fail(staged.error());
    std::error_code error;
    fs::create_directory(staged.path() / REGION_IMAGE_DIR, error);
    if (error) return fail((staged.path() / REGION_IMAGE_DIR).string() + ": cannot create: " + error.message());
    std::string reason;
    const std::uint8_t* pictureBytes = picture.ok ? picture.image.pixels.get() : mask.image.pixels.get();
    if (!writeRegionImages(staged.path(), mask.image, pictureBytes, split.regions, options.jobs, progress, reason)) {
        if (interruptedBy) return interrupted();
        return fail(reason);
    }
    if (interruptedBy) return interrupted();
    progress.clear();
    if (!writeList(staged.path() / REGION_LIST_FILE, mask.image, split.regions, reason) ||
        !writeCsv(staged.path() / "regions.csv", split.regions, reason))
        return fail(reason);
    if (!options.font.empty()) {
        fs::copy_file(options.font, staged.path() / LABEL_FONT_FILE, error);
        if (error) return fail(options.font + ": cannot be copied: " + error.message());
    }
    if (interruptedBy) return interrupted();
    if (!staged.commit(options.force)) return fail(staged.error());

    if (options.font.empty())
        printError((target / LABEL_FONT_FILE).string() +
                   ": not made (no --font); labels show no characters until a TrueType font is put there");
    std::cout << options.output << ": " << withThousands(split.regions.size())
              << (split.regions.size() == 1 ? " region" : " regions") << " from a " << mask.width << " x "
              << mask.height << " mask";
    if (split.droppedColours > 0)
        std::cout << "; " << withThousands(split.droppedColours)
                  << (split.droppedColours == 1 ? " colour (" : " colours (") << withThousands(split.droppedPixels)
                  << (split.droppedPixels == 1 ? " pixel)" : " pixels)") << " under "
                  << withThousands(options.rules.minPixels) << " pixels dropped";
    std::cout << std::endl;
    return 0;
}

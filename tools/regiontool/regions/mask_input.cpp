/*
 * Loads a mask, with or without a picture of the same size, and turns the text of the mask options
 * into rules. The background rule is copied into the sieve's rules, so the mask rules have to be
 * parsed before the sieve options. Failures come back as finished error lines, except that
 * exceptions from decoding pass through to the caller. The remaining helpers run the optional
 * sieve on the decoded mask and word the messages about its colours.
 */
#include "regions/mask_input.h"

#include <algorithm>
#include <exception>
#include <system_error>
#include <thread>
#include <vector>

#include "cli/numbers.h"
#include "cli/thousands.h"
#include "formats/colours.h"

std::optional<std::string> readMaskAndPicture(const std::string& maskPath, const std::string& picturePath,
                                              bool parallel, RgbaImage& mask, RgbaImage& picture) {
    // Points to the caller's path and image and owns neither. Each decode writes only to its own
    // Input, so two can run at once as long as the vector does not grow.
    struct Input {
        Input(const std::string* path, RgbaImage* image) : path(path), image(image) {}
        const std::string* path;
        RgbaImage* image;
        std::uint32_t width = 0, height = 0;
        std::string reason;
        bool ok = false;
    };
    std::vector<Input> inputs{Input(&maskPath, &mask)};
    if (!picturePath.empty()) inputs.emplace_back(&picturePath, &picture);
    // Both sizes are read before either image is decoded, so a picture that does not match is
    // refused without that work.
    for (Input& input : inputs)
        if (!readPngSize(*input.path, input.width, input.height, input.reason))
            return *input.path + ": " + input.reason;
    if (inputs.size() > 1 && (inputs[1].width != inputs[0].width || inputs[1].height != inputs[0].height))
        return picturePath + ": is " + std::to_string(inputs[1].width) + " x " + std::to_string(inputs[1].height) +
               " but the mask " + maskPath + " is " + std::to_string(inputs[0].width) + " x " +
               std::to_string(inputs[0].height);

    // At the sizes just compared: the region writer reads the picture by the mask's size.
    auto decode = [](Input* input) {
        input->ok = decodePngOfSize(*input->path, input->width, input->height, *input->image, input->reason);
    };
    if (parallel && inputs.size() > 1) {
        // What the other thread throws (no memory) is thrown again here.
        std::exception_ptr thrown;
        std::thread other;
        try {
            other = std::thread([&] {
                try {
                    decode(&inputs[1]);
                } catch (...) {
                    thrown = std::current_exception();
                }
            });
        } catch (const std::system_error&) {
            decode(&inputs[1]);
        }
        try {
            decode(&inputs[0]);
        } catch (...) {
            // Destroying a std::thread that is still joinable ends the program, and the other
            // thread still uses `inputs` and `thrown`, so it has to finish before this exception
            // leaves.
            if (other.joinable()) other.join();
            throw;
        }
        if (other.joinable()) other.join();
        // Read only after the join, when the other thread can no longer be writing it.
        if (thrown) std::rethrow_exception(thrown);
    } else {
        for (Input& input : inputs) decode(&input);
    }
    // Goes by input order, not by which finished first: if both fail, the mask's error is the one
    // returned.
    for (const Input& input : inputs)
        if (!input.ok) return *input.path + ": " + input.reason;
    return std::nullopt;
}

// An empty text means the option was not given and leaves that rule as it was. On an error `rules`
// may already be partly changed.
std::optional<std::string> parseMaskRules(const std::string& background, const std::string& minPixels,
                                          SplitRules& rules) {
    if (!background.empty()) {
        rules.background = parseColour(background, false);
        if (!rules.background) return "--background '" + background + "' is not #RRGGBB";
    }
    if (!minPixels.empty()) {
        const auto count = parseCount(minPixels);
        if (!count) return "--min-pixels '" + minPixels + "' is not a whole number from 1";
        rules.minPixels = *count;
    }
    return std::nullopt;
}

std::string tooManyRegionsLine(const std::string& maskPath, const SplitRules& rules, bool raisable) {
    return maskPath + ": more than " + counted(rules.maxRegions, "region", "regions") +
           " (distinct colours); is it a photo or anti-aliased? --min-pixels N drops colours of fewer than N pixels" +
           (raisable ? "; --max-regions N allows more regions" : "");
}

// With no sieve text `sieve` is left alone, and the diagonal flag by itself is refused since it
// would have no effect.
std::optional<std::string> parseSieveOptions(const std::string& sieveText, bool diagonal, const SplitRules& rules,
                                             std::optional<SieveRules>& sieve) {
    if (sieveText.empty()) {
        if (diagonal) return std::string("--connect-diagonal is for --sieve");
        return std::nullopt;
    }
    const auto minPixels = parseCount(sieveText);
    if (!minPixels) return "--sieve '" + sieveText + "' is not a whole number from 1";
    sieve = SieveRules{*minPixels, diagonal, rules.background};
    return std::nullopt;
}

// Without sieve rules the mask and `result` stay untouched. Otherwise the mask's own pixels are
// worked on, and callers go on with that same buffer.
std::optional<std::string> sieveAsAsked(const std::string& maskPath, RgbaImage& mask,
                                        const std::optional<SieveRules>& sieve, unsigned jobs, SieveResult& result) {
    if (!sieve) return std::nullopt;
    result = sieveMask(mask.pixels.get(), mask.width, mask.height, *sieve, jobs);
    if (result.tooFragmented)
        return maskPath + ": more than " + withThousands(MAX_SIEVE_RUNS) +
               " runs of equal pixels for --sieve; is it a photo or noise rather than regions?";
    return std::nullopt;
}

// Searches the region's top row from the left, since its left edge may come from a lower row: with
// left 3 and the colour first met at x = 5, the answer is "5," and the top row. The mask must
// still hold colours, so this has to run before they are replaced by numbers. If nothing matches,
// the corner of the region's box is given.
std::string firstPixelOf(const RgbaImage& mask, const MaskRegion& region) {
    const std::uint8_t* row = mask.pixels.get() + std::size_t{region.top} * mask.width * 4;
    for (std::uint32_t x = region.left; x < region.left + region.width; ++x)
        if (std::equal(region.colour.begin(), region.colour.end(), row + std::size_t{x} * 4))
            return std::to_string(x) + "," + std::to_string(region.top);
    return std::to_string(region.left) + "," + std::to_string(region.top);
}

/*
 * Encodes region images as PNG files on worker threads. The workers share one loop: draw the next
 * region number from an atomic counter, cut that region's pixels into a buffer of the worker's
 * own, encode them. They look for a failure, an exception or an interruption before taking up
 * another region. Meanwhile the calling thread shows progress, and it joins the workers before it
 * reports the outcome.
 */
#include "regions/region_image_writer.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>

#include "cli/interruption.h"
#include "cli/thousands.h"
#include "mapdata/map_files.h"

// `jobs` must be at least 1: with 0 no worker starts and nothing would bring the progress loop to
// its end. An interruption gives no error line, so the caller has to ask interruption() itself.
std::optional<std::string> writeRegionImages(const std::filesystem::path& dir, const std::string& dirName,
                                             const RgbaImage& mask, const std::uint8_t* picture,
                                             const std::vector<MaskRegion>& regions, unsigned jobs,
                                             Progress& progress) {
    std::atomic<std::size_t> next{0}, done{0};
    std::atomic<bool> failed{false};
    std::string firstError;
    std::mutex errorLock;
    std::exception_ptr thrown;
    auto encode = [&] {
        std::vector<std::uint8_t> pixels;
        for (std::size_t n = next++; n < regions.size() && !failed && !interruption(); n = next++) {
            const MaskRegion& region = regions[n];
            // A region in no place still has an image the viewer loads: one
            // transparent pixel.
            const bool placed = region.width > 0;
            pixels.resize(placed ? regionImageBytes(region) : 4);
            if (placed)
                extractRegionImage(mask.pixels.get(), picture, mask.width, region, pixels.data());
            else
                std::fill(pixels.begin(), pixels.end(), 0);
            std::string reason;
            if (!encodePng((dir / regionImagePath(n)).string(), pixels.data(), placed ? region.width : 1,
                           placed ? region.height : 1, reason)) {
                std::lock_guard<std::mutex> hold(errorLock);
                // Only the worker that turns `failed` from false to true writes the line, so later
                // failures do not replace it.
                if (!failed.exchange(true))
                    firstError = (std::filesystem::path(dirName) / regionImagePath(n)).string() + ": " + reason;
            }
            ++done;
            // Big regions leave large buffers behind; keep only small ones.
            if (pixels.capacity() > (std::size_t{1} << 24)) std::vector<std::uint8_t>().swap(pixels);
        }
    };
    // What a worker throws (no memory for a region) stops them all and is
    // thrown again here.
    auto work = [&] {
        try {
            encode();
        } catch (...) {
            std::lock_guard<std::mutex> hold(errorLock);
            if (!thrown) thrown = std::current_exception();
            failed = true;
        }
    };
    std::vector<std::thread> workers;
    try {
        workers.reserve(jobs);
        for (unsigned j = 0; j < jobs; ++j) workers.emplace_back(work);
    } catch (const std::system_error&) {
        // Fewer threads than asked: the same work, slower; none at all, here.
        if (workers.empty()) work();
    }
    while (done < regions.size() && !failed && !interruption()) {
        progress.show("split: " + withThousands(done) + " of " + withThousands(regions.size()) +
                      " region images written");
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // The workers use this function's locals by reference, so they must have ended before it
    // returns, or reads `firstError` and `thrown` without the lock.
    for (std::thread& worker : workers) worker.join();
    // An exception sets `failed` too but leaves no error line, so it has to be looked at first.
    if (thrown) std::rethrow_exception(thrown);
    if (failed) return firstError;
    return std::nullopt;
}

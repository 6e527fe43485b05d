/*
 * Takes each region's image from the map into the staged site, learns its size, decodes it on
 * demand and drops the copy afterwards. copyAndReadSizes has to come first, since decode reads the
 * copy and checks against the size it recorded; release follows once the pixels are done with.
 * Failures go two ways: failImage marks a single image and lets the run continue, while endRun
 * keeps a line that stops it. Both take the same lock, as images are handled on several threads.
 * report reads the reasons without that lock, so it belongs after the threads have finished.
 */
#include "web/site_images.h"

#include <algorithm>
#include <utility>

#include "cli/errors.h"
#include "cli/parallel.h"
#include "cli/system_failure.h"
#include "formats/png_file.h"
#include "mapdata/map_files.h"
#include "output/file_identity.h"
#include "pngimage/png_decode.h"
#include "web/web_layout.h"

namespace fs = std::filesystem;

namespace {

// The line for an image whose header readPngSize refused, with the
// decoder's reason, as the viewer gives it. An image of more than
// MAX_DECODED_PIXELS has a side longer than COMMON_TEXTURE_SIDE, so the
// decoder too stops at the header, before any pixel.
std::string headerFailureReason(const fs::path& path, const std::string& headerReason) {
    // The decoder is run only for its wording. Should it accept the file after all, the header's
    // reason stands, so an image refused by its header still fails.
    const DecodedPng decoded = decodePngFile(path.string(), COMMON_TEXTURE_SIDE);
    return decoded.ok() ? headerReason : decoded.error;
}

}  // namespace

// Each SiteImage keeps a pointer into `regions`, so that vector must outlive this object and must
// not grow or be reordered meanwhile.
SiteImages::SiteImages(fs::path mapDir, fs::path site, std::string siteName, std::vector<WebRegion>& regions)
    : mapDir_(std::move(mapDir)), site_(std::move(site)), siteName_(std::move(siteName)) {
    images_.reserve(regions.size());
    for (WebRegion& region : regions) {
        images_.emplace_back();
        images_.back().region = &region;
    }
}

// The region's image in the map, and its copy in the site (what is read).
fs::path SiteImages::sourceOf(const SiteImage& image) const { return mapDir_ / regionImagePath(image.region->number); }
fs::path SiteImages::copyOf(const SiteImage& image) const {
    return site_ / sitePath(IMAGE_COPY_PATH, {{'n', image.region->number}});
}

// Marks `image` failed for `reason`: a map of a million missing images
// holds the one reason once.
void SiteImages::failImage(SiteImage& image, const std::string& reason) {
    std::lock_guard<std::mutex> hold(lock_);
    // The index offered is the one a new reason would get. The first reason gets 0, a different
    // one 1, and the first again finds 0 and adds nothing.
    const auto found = reasonIndex_.emplace(reason, static_cast<std::uint32_t>(reasons_.size()));
    if (found.second) reasons_.push_back(reason);
    image.failed = true;
    image.failure = found.first->second;
}

// `decoded` stays true after the pixels are gone, so it still tells that the image loaded once.
void SiteImages::release(SiteImage& image) const {
    image.pixels.reset();
    forget(image);
}

void SiteImages::forget(const SiteImage& image) const {
    std::error_code ignored;
    // A copy that is already gone, or was never made, is no error here.
    fs::remove(copyOf(image), ignored);
}

std::optional<std::string> SiteImages::runError() {
    std::lock_guard<std::mutex> hold(lock_);
    if (runError_.empty()) return std::nullopt;
    return runError_;
}

void SiteImages::endRun(const std::string& line) {
    std::lock_guard<std::mutex> hold(lock_);
    // Threads may fail at nearly the same time: the first line kept is the one the user gets, and
    // later ones are dropped.
    if (runError_.empty()) runError_ = line;
    ended_ = true;
}

std::optional<std::string> SiteImages::copyAndReadSizes(unsigned jobs) {
    forEachOnThreads(images_.size(), jobs, [&](std::size_t i) {
        // Once the run has ended the remaining images are passed over quickly, while those already
        // being read finish on their own.
        if (!ended_) readSize(images_[i]);
    });
    return runError();
}

void SiteImages::readSize(SiteImage& image) {
    const fs::path copied = copyOf(image);
    const MapFileCopy copy = copyMapFile(mapDir_.string(), regionImagePath(image.region->number), copied.string());
    // A failed write or read ends the run, since it says nothing about the image itself. A refused
    // or unreadable file costs only its own image.
    if (copy.result == MapFileCopy::WriteFailed) {
        endRun((fs::path(siteName_) / sitePath(IMAGE_COPY_PATH, {{'n', image.region->number}})).string() +
               ": cannot be written: " + copy.reason);
        return;
    }
    if (copy.result == MapFileCopy::ReadFailed) {
        endRun(sourceOf(image).string() + ": cannot be read: " + copy.reason);
        return;
    }
    if (copy.result == MapFileCopy::Refused) {
        failImage(image, copy.reason + ", which a published map never follows");
        return;
    }
    if (copy.result == MapFileCopy::Unreadable) {
        failImage(image, copy.reason);
        return;
    }
    std::string reason;
    // A missing file has no copy, so the test stops before readPngSize. Otherwise this call fills
    // in the width and height that decode and report rely on.
    if (copy.result == MapFileCopy::Missing || !readPngSize(copied.string(), image.width, image.height, reason)) {
        if (const int error = pngSystemError()) {
            endRun(readFailureLine(sourceOf(image).string(), error));
            forget(image);
            return;
        }
        if (copy.result == MapFileCopy::Missing) {
            // The viewer's words for a missing file, asked once.
            std::call_once(missingAsked_,
                           [&] { missingReason_ = headerFailureReason(sourceOf(image), "no such file"); });
            failImage(image, missingReason_);
        } else {
            // The reason is asked of the copy, the same bytes whose header was just refused.
            failImage(image, headerFailureReason(copied, reason));
        }
        forget(image);
    }
}

void SiteImages::decode(SiteImage& image) {
    // The copy, whose header was read already: nothing changes it meanwhile.
    DecodedPng decoded = decodePngFile(copyOf(image).string(), std::max(image.width, image.height));
    // Checked before the image is judged: a system failure must not be put down to the PNG, which
    // may be sound.
    if (isSystemFailure(decoded.systemError)) {
        endRun(readFailureLine(sourceOf(image).string(), decoded.systemError));
        forget(image);
        return;
    }
    // The pixels must match the header's size exactly, because bytes() and the row plan were
    // worked out from it.
    if (!decoded.ok() || decoded.width != image.width || decoded.height != image.height) {
        failImage(image, decoded.ok() ? "its size changed while reading" : decoded.error);
        forget(image);
        return;
    }
    image.decoded = true;
    image.pixels = std::move(decoded.pixels);
}

void SiteImages::report() {
    for (SiteImage& image : images_) {
        if (image.failed) {
            printError(imageFailureLine(sourceOf(image).string(), reasons_[image.failure]));
        } else {
            // Only images that did not fail give their region a size, taken from the header, so
            // one that was never decoded gets its size too. A failed one leaves its region's size
            // as it was.
            image.region->width = image.width;
            image.region->height = image.height;
        }
    }
}

#pragma once
// The region images a site is drawn from. Each one is the map's own file,
// copied into the staged site first (never a link, a pipe or a device), and
// all that follows reads the copy: its size from the header, its pixels when
// the tiles need them, so that what the page gets is what was decoded. The
// copy goes once the tiles are done with it. An image that does not load
// has its reason kept once however many images share it, to be said as the
// viewer says it.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "web/web_region.h"

// One region's image on its way through the rows of tiles.
struct SiteImage {
    WebRegion* region = nullptr;
    std::uint32_t width = 0, height = 0;  // from the image's header
    bool failed = false;
    bool decoded = false;                    // it loaded once, so it is published
    std::uint32_t failure = 0;               // why it failed, in SiteImages' reasons
    std::unique_ptr<std::uint8_t[]> pixels;  // width x height RGBA, while decoded
    std::uint64_t bytes() const { return std::uint64_t{width} * height * 4; }
};

class SiteImages {
public:
    // The images of `regions`, from the map directory `mapDir` into the
    // staged site `site` (`siteName` as the user typed it).
    SiteImages(std::filesystem::path mapDir, std::filesystem::path site, std::string siteName,
               std::vector<WebRegion>& regions);

    std::vector<SiteImage>& all() { return images_; }
    const std::vector<SiteImage>& all() const { return images_; }

    // Copies every image into the site and reads its header, on up to
    // `jobs` threads. The error line when a copy cannot be written or the
    // system fails to read an image.
    std::optional<std::string> copyAndReadSizes(unsigned jobs);
    // Decodes the image into its pixels; marks it failed when it is no
    // sound PNG. When the system fails to read it (an I/O error, no memory)
    // the run must end: runError() says so.
    void decode(SiteImage& image);
    // The line that ends the run: a copy that cannot be written, an image
    // the system could not read. Nothing while all is well.
    std::optional<std::string> runError();
    // Gives back the image's pixels and removes its copy.
    void release(SiteImage& image) const;
    // Says on stderr why each image that failed did not load, and gives
    // each region that loaded its size.
    void report();

private:
    std::filesystem::path sourceOf(const SiteImage& image) const;
    std::filesystem::path copyOf(const SiteImage& image) const;
    void readSize(SiteImage& image);
    void failImage(SiteImage& image, const std::string& reason);
    void forget(const SiteImage& image) const;
    // Keeps `line` as runError() unless an earlier one is kept.
    void endRun(const std::string& line);

    std::filesystem::path mapDir_, site_;
    std::string siteName_;
    std::vector<SiteImage> images_;
    std::mutex lock_;
    std::string runError_;  // the first failure that ends the run
    std::atomic<bool> ended_{false};  // once runError_ is kept
    std::vector<std::string> reasons_;
    std::unordered_map<std::string, std::uint32_t> reasonIndex_;
    std::once_flag missingAsked_;
    std::string missingReason_;
};

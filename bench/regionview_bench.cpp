// Measures start-up, frame time and memory of the viewer's own code against
// floors measured side by side in the same run, on synthetic maps of 500,
// 2,000 and 8,000 regions (128 x 128 RGBA images with real content), and
// the zoom frame of a map of 50,000 smaller regions to show how it scales
// (with --smoke, maps of a few dozen to a few hundred regions, few frames).
//
// usage: regionview_bench [--smoke] MAPS_DIR (makes the maps there once)
//        regionview_bench --startup DIR KIND (internal: one start-up in DIR, prints its seconds)
//        regionview_bench --peak-rss DIR    (internal: start-up in DIR, prints peak RSS in KiB)

#include <sys/wait.h>
#include <unistd.h>
#include <SFML/Graphics.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iomanip>
#include <iostream>
#include <map>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "bench_scale.h"
#include "mapdata/label_font.h"
#include "mapdata/map_files.h"
#include "mapdata/map_scene.h"
#include "mapdata/map_state.h"
#include "mapdata/region_list.h"
#include "mapdata/region_list_loader.h"
#include "mapdata/texture_cache.h"
#include "pngimage/png_decode.h"
#include "test_support.h"
#include "viewer/frame_heap.h"
#include "viewer/kept_frame.h"
#include "viewer/viewer.h"
#include "viewer/zoom.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr unsigned IMAGE_SIZE = 128;
constexpr unsigned SPACING = 120;  // neighbours overlap a little, as real regions do
// The 50,000-region map: images of 32 x 32, so that it loads in seconds.
constexpr std::size_t LARGE_MAP_REGIONS = 50000;
constexpr unsigned SMALL_IMAGE_SIZE = 32;
constexpr unsigned SMALL_SPACING = 30;
// --smoke's maps and frames, far fewer.
constexpr std::size_t SMOKE_LARGE_MAP_REGIONS = 400;
constexpr int SMOKE_FRAMES = 3;

BenchScale benchScale;

struct Random {
    std::uint64_t state;
    std::uint32_t next() {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<std::uint32_t>(state >> 33);
    }
};

unsigned columnsFor(std::size_t regions) {
    return static_cast<unsigned>(std::ceil(std::sqrt(static_cast<double>(regions))));
}

// A map of `regions` blobs on a grid: gradients, rings and noise, with a
// transparent outside, so the images decode like real ones.
void makeMap(const fs::path& dir, std::size_t regions, unsigned imageSize = IMAGE_SIZE, unsigned spacing = SPACING) {
    fs::create_directories(dir / REGION_IMAGE_DIR);
    Random random{0xB0A710ADull + regions};
    const unsigned columns = columnsFor(regions);
    std::vector<RegionEntry> entries;
    for (std::size_t n = 0; n < regions; ++n) {
        sf::Image image;
        image.create(imageSize, imageSize, sf::Color::Transparent);
        const auto base = random.next();
        const float half = static_cast<float>(imageSize) / 2;
        const float radius = half * (50.f + static_cast<float>(base % 14)) / 64.f;
        for (unsigned y = 0; y < imageSize; ++y)
            for (unsigned x = 0; x < imageSize; ++x) {
                const float dx = static_cast<float>(x) - half, dy = static_cast<float>(y) - half;
                const float d = std::sqrt(dx * dx + dy * dy);
                if (d > radius) continue;
                const auto noise = static_cast<sf::Uint8>(random.next() & 15);
                const auto ring = static_cast<sf::Uint8>((static_cast<int>(d) / 6) % 2 ? 30 : 0);
                image.setPixel(x, y,
                               sf::Color(static_cast<sf::Uint8>((base & 0x7F) + x / 2 + noise),
                                         static_cast<sf::Uint8>(((base >> 8) & 0x7F) + y / 2 + ring),
                                         static_cast<sf::Uint8>(((base >> 16) & 0x7F) + noise), 255));
            }
        image.saveToFile((dir / regionImagePath(n)).string());
        entries.push_back(
            {static_cast<std::uint32_t>(n % columns) * spacing, static_cast<std::uint32_t>(n / columns) * spacing});
    }
    const std::uint32_t extent = columns * spacing + (imageSize - spacing);
    writeFile(dir / REGION_LIST_FILE, *encodeRegionList(extent, extent, entries));
    copyTestFont(dir);
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

double secondsOf(const std::function<void()>& work) {
    const auto start = Clock::now();
    work();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The viewer's own start-up stages, in its order.
void ownStartup() {
    loadRegionList();
    loadLabelFont(labelFont, LABEL_FONT_FILE);
    cacheRegionTextures();
    buildMap();
}

// The floor: every image loaded once into a reserved vector by the graphics
// library's own loader, on one thread, nothing else.
void floorStartup(std::size_t regions) {
    std::vector<sf::Texture> textures;
    textures.reserve(regions);
    for (std::size_t n = 0; n < regions; ++n) textures.emplace_back().loadFromFile(regionImagePath(n));
}

// The floor of the decoder the viewer uses: every image decoded by libpng
// and made a texture, on one thread, nothing else.
void libpngFloorStartup(std::size_t regions) {
    const unsigned largest = sf::Texture::getMaximumSize();
    std::vector<sf::Texture> textures;
    textures.reserve(regions);
    for (std::size_t n = 0; n < regions; ++n) {
        sf::Texture& texture = textures.emplace_back();
        const DecodedPng image = decodePngFile(regionImagePath(n), largest);
        if (image.ok() && texture.create(image.width, image.height)) texture.update(image.pixels.get());
    }
}

// Median frame times of two ways of drawing, frames alternating between
// them so that drift on a shared machine hits both alike.
std::pair<double, double> frameSeconds(sf::RenderWindow& window, const std::function<void()>& first,
                                       const std::function<void()>& second, int frames) {
    std::vector<double> a, b;
    auto frame = [&](const std::function<void()>& draw) {
        return secondsOf([&] {
            window.clear(CLEAR_COLOR);
            draw();
            window.display();
        });
    };
    for (int i = 0; i < 3; ++i) frame(first), frame(second);  // warm caches up
    for (int i = 0; i < frames; ++i) {
        a.push_back(frame(first));
        b.push_back(frame(second));
    }
    return {median(a), median(b)};
}

// Each kind of whole frame (display included) in turn, so that drift on a
// shared machine hits all alike; the median time of each.
std::vector<double> framesInTurn(const std::vector<std::function<void()>>& kinds, int frames) {
    std::vector<std::vector<double>> times(kinds.size());
    // Warm caches up, and take the kept frames past their first whole ones.
    for (int i = 0; i < 3; ++i)
        for (const auto& kind : kinds) kind();
    for (int i = 0; i < frames; ++i)
        for (std::size_t k = 0; k < kinds.size(); ++k) times[k].push_back(secondsOf(kinds[k]));
    std::vector<double> medians;
    for (const auto& t : times) medians.push_back(median(t));
    return medians;
}

struct FrameCosts {
    double plain, copyFloor, idle, hover, full;  // measured in turn
    double zoom, zoomPlain, zoomFloor;           // measured in turn
    // The first frame's two parts, each drawn without the other: the
    // images (labels emptied) and the labels (images emptied), in turn with
    // their copy floor. Any drawing of the map pays at least the larger.
    double imagesOnly, labelsOnly, partsFloor;
};

// The copy floor: clearing the window, drawing one window-sized texture
// and displaying it, the least any kept frame costs.
class CopyFloor {
public:
    explicit CopyFloor(sf::RenderWindow& window)
        : window_(window),
          pixels_(sf::FloatRect(0.f, 0.f, static_cast<float>(window.getSize().x),
                                static_cast<float>(window.getSize().y))) {
        windowSized_.create(window.getSize().x, window.getSize().y);
    }
    void operator()() {
        const sf::View view = window_.getView();
        window_.clear(CLEAR_COLOR);
        window_.setView(pixels_);
        window_.draw(sf::Sprite(windowSized_), sf::RenderStates(sf::BlendNone));
        window_.setView(view);
        window_.display();
    }

private:
    sf::RenderWindow& window_;
    const sf::View pixels_;
    sf::Texture windowSized_;
};

// One wheel step at `pointer` and the frame after it, in and out by turns
// so that the view stays put.
std::function<void()> zoomFramesByTurns(sf::RenderWindow& window, KeptFrame& frame, sf::Vector2i pointer) {
    return [&window, &frame, pointer, in = true]() mutable {
        sf::Event::MouseWheelScrollEvent wheel{};
        wheel.delta = in ? 1.f : -1.f;
        wheel.x = pointer.x;
        wheel.y = pointer.y;
        in = !in;
        applyWheelRule(wheel, window);
        frame.draw(window, pointer);
        window.display();
    };
}

// The viewer's own frame step with the whole map in view: with the pointer
// at rest, crossing into the next region every frame, and after one wheel
// event; against a plain draw of every pair, and against the floor of any
// kept frame, clearing and drawing one window-sized texture.
FrameCosts measureKeptFrames(sf::RenderWindow& window, std::size_t regions, int frames) {
    FrameCosts c{};
    const sf::View view = window.getView();

    auto plain = [&] {
        window.clear(CLEAR_COLOR);
        for (std::size_t i = 0; i < regionSprites.size(); ++i) {
            window.draw(regionSprites[i]);
            window.draw(regionLabels[i]);
        }
        window.display();
    };
    CopyFloor floor(window);
    // The centres of two neighbours in the middle of the map.
    const unsigned columns = columnsFor(regions);
    auto centre = [&](std::size_t n) {
        return window.mapCoordsToPixel({static_cast<float>(n % columns * SPACING + IMAGE_SIZE / 2),
                                        static_cast<float>(n / columns * SPACING + IMAGE_SIZE / 2)});
    };
    const std::size_t middle = regions / 2 - columns / 2;
    const sf::Vector2i rest = centre(middle), across[2] = {centre(middle), centre(middle + 1)};
    KeptFrame resting, crossing, zooming;
    int side = 0;
    auto idle = [&] {
        resting.draw(window, rest);
        window.display();
    };
    auto hover = [&] {
        crossing.draw(window, across[side ^= 1]);
        window.display();
    };
    // The first frame: the whole map drawn from scratch.
    auto full = [&] {
        drawFullFrame(window, rest);
        window.display();
    };
    // Each kept frame's first frames, then the time a new window is given to
    // settle before its frames are kept.
    resting.draw(window, rest);
    crossing.draw(window, rest);
    zooming.draw(window, rest);
    window.display();
    sf::sleep(sf::seconds(KeptFrame::SETTLE_SECONDS));
    const auto inTurn = framesInTurn({plain, floor, idle, hover, full}, frames);
    c.plain = inTurn[0], c.copyFloor = inTurn[1], c.idle = inTurn[2], c.hover = inTurn[3], c.full = inTurn[4];
    if (resting.lastWork().full || resting.lastWork().pairsDrawn != 0 || crossing.lastWork().full ||
        crossing.lastWork().pairsDrawn == 0)
        std::cout << "warning: the " << regions << "-region frames did not redraw what they should" << std::endl;

    const auto zoomInTurn = framesInTurn({zoomFramesByTurns(window, zooming, rest), plain, floor}, frames);
    c.zoom = zoomInTurn[0], c.zoomPlain = zoomInTurn[1], c.zoomFloor = zoomInTurn[2];
    if (!zooming.lastWork().full) std::cout << "warning: a zoom frame was not drawn whole" << std::endl;
    window.setView(view);
    zoomLevel = 1.f;

    std::vector<sf::String> labelTexts;
    std::vector<sf::IntRect> imageRects;
    for (const sf::Text& label : regionLabels) labelTexts.push_back(label.getString());
    for (const sf::Sprite& sprite : regionSprites) imageRects.push_back(sprite.getTextureRect());
    auto setParts = [&](bool images, bool labels) {
        for (std::size_t i = 0; i < regionSprites.size(); ++i) {
            regionLabels[i].setString(labels ? labelTexts[i] : sf::String());
            regionSprites[i].setTextureRect(images ? imageRects[i] : sf::IntRect());
        }
    };
    std::vector<double> images, labels, floors;
    for (int i = 0; i < 3; ++i) {  // by turns, so that drift hits all alike
        setParts(true, false);
        const auto imagesInTurn = framesInTurn({full, floor}, frames / 3);
        setParts(false, true);
        const auto labelsInTurn = framesInTurn({full, floor}, frames / 3);
        images.push_back(imagesInTurn[0]);
        labels.push_back(labelsInTurn[0]);
        floors.push_back(imagesInTurn[1]);
        floors.push_back(labelsInTurn[1]);
    }
    setParts(true, true);
    c.imagesOnly = median(images), c.labelsOnly = median(labels), c.partsFloor = median(floors);
    return c;
}

// The zoom frame of a large map, whole map in view, against the copy floor
// measured in turn: medians in seconds.
std::pair<double, double> largeMapZoom(const fs::path& dir, std::size_t regions, sf::RenderWindow& window,
                                       int frames) {
    const fs::path previous = fs::current_path();
    fs::current_path(dir);
    resetMapState();
    ownStartup();
    resolutionX = resolutionY = columnsFor(regions) * SMALL_SPACING + (SMALL_IMAGE_SIZE - SMALL_SPACING);
    window.setView(mapView());
    zoomLevel = 1.f;
    const sf::View view = window.getView();
    KeptFrame zooming;
    const auto inTurn = framesInTurn({zoomFramesByTurns(window, zooming, {512, 400}), CopyFloor(window)}, frames);
    window.setView(view);
    zoomLevel = 1.f;
    resetMapState();
    fs::current_path(previous);
    return {inTurn[0], inTurn[1]};
}

// Peak RSS of a fresh process in `dir`: after start-up, and after the
// window's first frames.
std::pair<long, long> peakRssKiB(const fs::path& self, const fs::path& dir, bool pages = true) {
    const std::string command = self.string() + " --peak-rss " + dir.string() + (pages ? "" : " --no-pages");
    FILE* pipe = popen(command.c_str(), "r");
    long startup = -1, frames = -1;
    if (pipe) {
        if (std::fscanf(pipe, "%ld %ld", &startup, &frames) != 2) startup = frames = -1;
        pclose(pipe);
    }
    return {startup, frames};
}

// The one figure a child run of this program prints, or NaN when it fails.
double childFigure(const std::string& command) {
    FILE* pipe = popen(command.c_str(), "r");
    double figure = std::nan("");
    if (pipe) {
        if (std::fscanf(pipe, "%lf", &figure) != 1) figure = std::nan("");
        pclose(pipe);
    }
    return figure;
}

// The median whole frame of a new viewer process on the map in `dir`, the
// heap kept between frames or not.
double freshFrameSeconds(const fs::path& self, const fs::path& dir, bool keep) {
    return childFigure(self.string() + " --fresh-frames " + dir.string() + (keep ? "" : " --no-keep"));
}

// One start-up of `kind` (own, no-pages, floor or libpng-floor) in a new
// process, in seconds.
double startupSeconds(const fs::path& self, const fs::path& dir, const std::string& kind) {
    return childFigure(self.string() + " --startup " + dir.string() + " " + kind);
}

long ownPeakRssKiB() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
    return -1;
}

struct Result {
    std::size_t regions;
    double startup, startupFloor, startupLibpngFloor;
    double frame, framePlain;
    double zoomed, visibleOnly;
    FrameCosts kept;
    std::size_t visible;
    std::size_t pages;
    double atlasOverhead;  // page pixels that hold no image, against the images' pixels
    long peakKiB, baselineKiB;
    long startupPeakKiB, startupBaselineKiB;
    long noPagesPeakKiB, noPagesStartupPeakKiB;  // every image a texture of its own
    double startupNoPages;
    double pixelBytes;
};

Result measure(const fs::path& self, const fs::path& dir, std::size_t regions, sf::RenderWindow& window) {
    Result r{};
    r.regions = regions;
    const fs::path previous = fs::current_path();
    fs::current_path(dir);

    // Each start-up in a process of its own, as a user's viewer starts: in
    // one process, later runs would reuse the memory earlier ones freed and
    // skip the page faults a new process pays for it.
    const int reps = benchScale.smoke ? 1 : regions > 4000 ? 3 : 5;
    std::vector<double> own, floor, libpngFloor, noPages;
    for (int i = 0; i < reps; ++i) {  // interleaved, so drift hits all alike
        own.push_back(startupSeconds(self, dir, "own"));
        noPages.push_back(startupSeconds(self, dir, "no-pages"));
        floor.push_back(startupSeconds(self, dir, "floor"));
        libpngFloor.push_back(startupSeconds(self, dir, "libpng-floor"));
    }
    r.startup = median(own);
    r.startupNoPages = median(noPages);
    r.startupFloor = median(floor);
    r.startupLibpngFloor = median(libpngFloor);

    resetMapState();
    ownStartup();
    r.pages = regionAtlas.pages().size();
    r.atlasOverhead = regionAtlas.imagePixels() == 0 ? 0
                                                      : static_cast<double>(regionAtlas.overheadPixels()) /
                                                            static_cast<double>(regionAtlas.imagePixels());
    resolutionX = resolutionY = columnsFor(regions) * SPACING + (IMAGE_SIZE - SPACING);
    window.setView(mapView());
    zoomLevel = 1.f;
    sf::Mouse::setPosition({512, 400}, window);
    const int frames = benchScale.smoke ? SMOKE_FRAMES : regions > 4000 ? 15 : 31;
    std::tie(r.frame, r.framePlain) = frameSeconds(
        window, [&] { drawMap(window); },
        [&] {
            for (std::size_t i = 0; i < regionSprites.size(); ++i) {
                window.draw(regionSprites[i]);
                window.draw(regionLabels[i]);
            }
        },
        frames);
    r.kept = measureKeptFrames(window, regions, frames);

    // Zoomed so that about 2 % of the regions show.
    sf::View zoomed = mapView();
    const float factor = std::sqrt(0.02f);
    zoomed.zoom(factor);
    zoomLevel = factor;
    window.setView(zoomed);

    const sf::FloatRect area(zoomed.getCenter() - zoomed.getSize() / 2.f, zoomed.getSize());
    std::vector<sf::Sprite> allSprites, visibleSprites;
    std::vector<sf::Text> allLabels, visibleLabels;
    allSprites.swap(regionSprites);
    allLabels.swap(regionLabels);
    for (std::size_t i = 0; i < allSprites.size(); ++i)
        if (area.intersects(allSprites[i].getGlobalBounds()) || area.intersects(allLabels[i].getGlobalBounds())) {
            visibleSprites.push_back(allSprites[i]);
            visibleLabels.push_back(allLabels[i]);
        }
    r.visible = visibleSprites.size();
    // The same drawMap over the whole map and over a map of only those regions.
    std::tie(r.zoomed, r.visibleOnly) = frameSeconds(
        window,
        [&] {
            regionSprites.swap(allSprites);
            regionLabels.swap(allLabels);
            drawMap(window);
            regionSprites.swap(allSprites);
            regionLabels.swap(allLabels);
        },
        [&] {
            regionSprites.swap(visibleSprites);
            regionLabels.swap(visibleLabels);
            drawMap(window);
            regionSprites.swap(visibleSprites);
            regionLabels.swap(visibleLabels);
        },
        frames);
    resetMapState();
    fs::current_path(previous);

    const fs::path empty = dir.parent_path() / "empty";
    copyTestFont(empty);
    std::tie(r.startupBaselineKiB, r.baselineKiB) = peakRssKiB(self, empty);
    std::tie(r.startupPeakKiB, r.peakKiB) = peakRssKiB(self, dir);
    std::tie(r.noPagesStartupPeakKiB, r.noPagesPeakKiB) = peakRssKiB(self, dir, false);
    r.pixelBytes = static_cast<double>(regions) * IMAGE_SIZE * IMAGE_SIZE * 4;
    return r;
}

}  // namespace

int main(int argc, char** argv) {
    benchScale = takeScale(argc, argv);
    if ((argc == 3 || argc == 4) && std::string(argv[1]) == "--peak-rss") {
        // The whole program's peak: after start-up (with a GL context, as
        // the viewer has), then after the window's first frames; with
        // --no-pages, every image in a texture of its own, as before pages.
        fs::current_path(argv[2]);
        if (argc == 4 && std::string(argv[3]) == "--no-pages") atlasPageLimit = 0;
        { sf::Context context; }
        ownStartup();
        std::cout << ownPeakRssKiB() << " ";
        sf::RenderWindow window(sf::VideoMode(WINDOW_WIDTH, WINDOW_HEIGHT, 32), WINDOW_TITLE);
        window.setView(mapView());
        keepFrameHeap();  // as the viewer does before its frames
        // The viewer's frames: whole ones first, then partial ones as the
        // pointer moves across the map.
        KeptFrame frames;
        for (int frame = 0; frame < 8; ++frame) {
            frames.draw(window, {100 + 100 * frame, 80 * frame});
            window.display();
            if (frame == 0) sf::sleep(sf::seconds(KeptFrame::SETTLE_SECONDS));
        }
        std::cout << ownPeakRssKiB() << std::endl;
        return 0;
    }
    if ((argc == 3 || argc == 4) && std::string(argv[1]) == "--fresh-frames") {
        // Whole frames in a new viewer process, as a user's first zooms
        // are; with --no-keep, the heap is handed back after every frame.
        fs::current_path(argv[2]);
        ownStartup();
        sf::RenderWindow window(sf::VideoMode(WINDOW_WIDTH, WINDOW_HEIGHT, 32), WINDOW_TITLE);
        showWholeMap(window);
        if (argc == 3) keepFrameHeap();
        std::vector<double> times;
        for (int frame = 0; frame < 15; ++frame)
            times.push_back(secondsOf([&] {
                drawFullFrame(window, {-1, -1});
                window.display();
            }));
        std::cout << std::setprecision(9) << median(times) << std::endl;
        return 0;
    }
    if (argc == 4 && std::string(argv[1]) == "--startup") {
        // The GL's own set-up first, untimed: every kind pays it alike.
        fs::current_path(argv[2]);
        { sf::Context context; }
        const std::string kind = argv[3];
        loadRegionList();  // only for the floors' count, untimed
        const std::size_t regions = regionEntries.size();
        resetMapState();
        double seconds = 0;
        if (kind == "own" || kind == "no-pages") {
            if (kind == "no-pages") atlasPageLimit = 0;
            seconds = secondsOf(ownStartup);
        } else if (kind == "floor") {
            seconds = secondsOf([&] { floorStartup(regions); });
        } else if (kind == "libpng-floor") {
            seconds = secondsOf([&] { libpngFloorStartup(regions); });
        } else {
            return 2;
        }
        std::cout << std::setprecision(9) << seconds << std::endl;
        return 0;
    }
    if (argc != 2) {
        std::cerr << "usage: regionview_bench [--smoke] MAPS_DIR" << std::endl;
        return 2;
    }
    const fs::path self = fs::canonical("/proc/self/exe");
    const fs::path maps = fs::absolute(argv[1]);
    // The ratios are named after the full scale's maps, whatever the scale.
    const std::vector<std::size_t> sizes = benchScale.smoke ? std::vector<std::size_t>{20, 50, 100}
                                                            : std::vector<std::size_t>{500, 2000, 8000};
    const std::size_t midRegions = sizes[1], mostRegions = sizes[2];
    const std::size_t largeRegions = benchScale.smoke ? SMOKE_LARGE_MAP_REGIONS : LARGE_MAP_REGIONS;
    const int largeFrames = benchScale.smoke ? SMOKE_FRAMES : 15, freshRuns = benchScale.smoke ? 1 : 3;
    for (std::size_t regions : sizes) {
        const fs::path dir = maps / std::to_string(regions);
        if (!fs::exists(dir / REGION_LIST_FILE)) {
            std::cout << "making the " << regions << "-region map in " << dir.string() << std::endl;
            makeMap(dir, regions);
        }
    }

    const fs::path largeDir = maps / std::to_string(largeRegions);
    if (!fs::exists(largeDir / REGION_LIST_FILE)) {
        std::cout << "making the " << largeRegions << "-region map in " << largeDir.string() << std::endl;
        makeMap(largeDir, largeRegions, SMALL_IMAGE_SIZE, SMALL_SPACING);
    }

    sf::RenderWindow window(sf::VideoMode(WINDOW_WIDTH, WINDOW_HEIGHT, 32), WINDOW_TITLE);
    keepFrameHeap();  // as the viewer does before its frames
    std::map<std::size_t, Result> results;
    for (std::size_t regions : sizes) results[regions] = measure(self, maps / std::to_string(regions), regions, window);
    const auto [largeZoom, largeFloor] = largeMapZoom(largeDir, largeRegions, window, largeFrames);
    const fs::path mostDir = maps / std::to_string(mostRegions);
    std::vector<double> keptHeap, givenBack;
    for (int i = 0; i < freshRuns; ++i) {  // interleaved, so drift hits both alike
        keptHeap.push_back(freshFrameSeconds(self, mostDir, true));
        givenBack.push_back(freshFrameSeconds(self, mostDir, false));
    }

    auto ms = [](double s) { return s * 1000; };
    std::cout << std::fixed << std::setprecision(2);
    std::cout
        << "\nregions | start-up ms: own / floor = ratio | full frame ms: drawMap / plain = ratio"
           " | zoomed frame ms (visible): drawMap / visible only = ratio | peak MiB above baseline / pixels = ratio\n";
    for (const auto& [regions, r] : results) {
        const double aboveMiB = static_cast<double>(r.peakKiB - r.baselineKiB) / 1024;
        const double pixelMiB = r.pixelBytes / (1024 * 1024);
        std::cout << std::setw(7) << regions << " | " << ms(r.startup) << " / " << ms(r.startupFloor) << " = "
                  << r.startup / r.startupFloor << " | " << ms(r.frame) << " / " << ms(r.framePlain) << " = "
                  << r.frame / r.framePlain << " | (" << r.visible << ") " << ms(r.zoomed) << " / " << ms(r.visibleOnly)
                  << " = " << r.zoomed / r.visibleOnly << " | " << aboveMiB << " / " << pixelMiB << " = "
                  << aboveMiB / pixelMiB << "\n";
    }
    const Result& r = results.at(midRegions);
    std::cout << "\nbaseline (empty map) peak RSS: " << static_cast<double>(r.baselineKiB) / 1024 << " MiB\n";
    for (const auto& [regions, m] : results)
        std::cout << regions << " regions: peak after start-up alone, above its baseline / pixels = "
                  << static_cast<double>(m.startupPeakKiB - m.startupBaselineKiB) * 1024 / m.pixelBytes
                  << " (the rest of the peak comes with drawing frames)\n";
    std::cout << "\nstart-up on " << std::thread::hardware_concurrency()
              << " cores, ms: own / SFML floor / libpng floor\n";
    for (const auto& [regions, m] : results)
        std::cout << std::setw(7) << regions << " | " << ms(m.startup) << " / " << ms(m.startupFloor) << " / "
                  << ms(m.startupLibpngFloor) << " | startup_vs_floor " << m.startup / m.startupFloor
                  << ", startup_vs_libpng_floor " << m.startup / m.startupLibpngFloor << "\n";
    const Result& large = results.at(mostRegions);
    std::cout << "ratio startup_vs_floor " << r.startup / r.startupFloor << "\n";
    std::cout << "ratio startup_vs_libpng_floor " << r.startup / r.startupLibpngFloor << "\n";
    std::cout << "ratio startup_vs_floor_8000 " << large.startup / large.startupFloor << "\n";
    std::cout << "ratio startup_vs_libpng_floor_8000 " << large.startup / large.startupLibpngFloor << "\n";
    std::cout << "ratio full_frame_vs_plain_draw " << r.frame / r.framePlain << "\n";
    std::cout << "ratio zoomed_frame_vs_visible_only " << r.zoomed / r.visibleOnly << "\n";
    std::cout << "ratio peak_rss_vs_pixels " << static_cast<double>(r.peakKiB - r.baselineKiB) * 1024 / r.pixelBytes
              << std::endl;
    for (const auto& [regions, m] : results)
        std::cout << regions << " regions, every image a texture of its own (as before pages): start-up "
                  << ms(m.startupNoPages) << " ms (startup_vs_libpng_floor " << m.startupNoPages / m.startupLibpngFloor
                  << "), peak_rss_vs_pixels " << static_cast<double>(m.noPagesPeakKiB - m.baselineKiB) * 1024 / m.pixelBytes
                  << "; with pages " << static_cast<double>(m.peakKiB - m.baselineKiB) * 1024 / m.pixelBytes << "\n";

    std::cout << "\nregions | kept frames, whole map in view, ms: plain draw | copy floor | idle frame | hover frame"
                 " | zoom frame / its plain draw\n";
    for (const auto& [regions, m] : results) {
        const FrameCosts& c = m.kept;
        std::cout << std::setw(7) << regions << " | " << ms(c.plain) << " | " << ms(c.copyFloor) << " | " << ms(c.idle)
                  << " = " << c.idle / c.plain << " of plain, " << c.idle / c.copyFloor << " of floor | " << ms(c.hover)
                  << " = " << c.hover / c.plain << " of plain | " << ms(c.zoom) << " / " << ms(c.zoomPlain) << " = "
                  << c.zoom / c.zoomPlain << "\n";
    }
    const FrameCosts& big = results.at(mostRegions).kept;
    const std::string most = " (" + std::to_string(mostRegions) + " regions)";
    std::cout << "ratio idle_frame_vs_plain_draw " << big.idle / big.plain << most << "\n";
    std::cout << "ratio hover_frame_vs_plain_draw " << big.hover / big.plain << most << "\n";
    std::cout << "ratio idle_frame_vs_copy_floor " << big.idle / big.copyFloor << most << "\n";
    std::cout << "ratio zoom_frame_vs_plain_draw " << big.zoom / big.zoomPlain << most << std::endl;

    std::cout << "\nregions | whole map in view, ms: copy floor | first frame = of floor | zoom frame (its own floor)"
                 " = of floor | pair-by-pair draw = of floor | atlas pages, unused and padding / image pixels\n";
    for (const auto& [regions, m] : results) {
        const FrameCosts& c = m.kept;
        std::cout << std::setw(7) << regions << " | " << ms(c.copyFloor) << " | " << ms(c.full) << " = "
                  << c.full / c.copyFloor << " | " << ms(c.zoom) << " (" << ms(c.zoomFloor)
                  << ") = " << c.zoom / c.zoomFloor << " | " << ms(c.plain) << " = " << c.plain / c.copyFloor
                  << " | " << m.pages << ", " << m.atlasOverhead * 100 << " %\n";
    }
    std::cout << "\nregions | the first frame's parts, whole map in view, ms: copy floor | images alone = of floor"
                 " | labels alone = of floor\n";
    for (const auto& [regions, m] : results) {
        const FrameCosts& c = m.kept;
        std::cout << std::setw(7) << regions << " | " << ms(c.partsFloor) << " | " << ms(c.imagesOnly) << " = "
                  << c.imagesOnly / c.partsFloor << " | " << ms(c.labelsOnly) << " = " << c.labelsOnly / c.partsFloor
                  << "\n";
    }
    const FrameCosts& mid = results.at(midRegions).kept;
    std::cout << "ratio images_alone_vs_copy_floor " << big.imagesOnly / big.partsFloor << most << "\n";
    std::cout << "ratio labels_alone_vs_copy_floor " << big.labelsOnly / big.partsFloor << most << "\n";
    std::cout << "ratio images_alone_vs_copy_floor_2000 " << mid.imagesOnly / mid.partsFloor << "\n";
    std::cout << "ratio full_frame_vs_copy_floor " << big.full / big.copyFloor << most << "\n";
    std::cout << "ratio zoom_frame_vs_copy_floor " << big.zoom / big.zoomFloor << most << "\n";
    std::cout << "ratio full_frame_vs_copy_floor_2000 " << mid.full / mid.copyFloor << "\n";
    std::cout << "ratio zoom_frame_vs_copy_floor_2000 " << mid.zoom / mid.zoomFloor << "\n";
    std::cout << largeRegions << " regions (" << SMALL_IMAGE_SIZE << " x " << SMALL_IMAGE_SIZE
              << " images): zoom frame " << ms(largeZoom) << " ms, copy floor " << ms(largeFloor) << " ms"
              << std::endl;
    std::cout << mostRegions << " regions, whole frames of a new viewer process, ms: heap kept between frames "
              << ms(median(keptHeap)) << ", handed back after each " << ms(median(givenBack)) << "\n";
    std::cout << "ratio fresh_frame_kept_vs_handed_back_heap " << median(keptHeap) / median(givenBack) << std::endl;
    return 0;
}

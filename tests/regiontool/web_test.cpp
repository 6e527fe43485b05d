// regiontool web as a user runs it: a map directory in, a site out. The
// tiles against the map composed the viewer's way; bad input refused with
// SITE untouched.
#include <gtest/gtest.h>

#include <SFML/Graphics/Image.hpp>
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "gl_support.h"
#include "png_bytes.h"
#include "test_support.h"
#include "tool_run.h"

namespace fs = std::filesystem;

namespace {

ToolRun regiontool(const std::string& args) { return runTool(REGIONTOOL_PATH, args); }

constexpr std::uint32_t UNPLACED_XY = 0xFFFFFFFFu;
const sf::Color BACKGROUND(0, 40, 255);

// A region of the test map: where it goes and its image; no image is a
// missing file.
struct TestRegion {
    RegionEntry at;
    sf::Image image;
};

void writeMap(const fs::path& dir, std::uint32_t width, std::uint32_t height, const std::vector<TestRegion>& regions) {
    std::vector<RegionEntry> entries;
    for (std::size_t n = 0; n < regions.size(); ++n) {
        entries.push_back(regions[n].at);
        if (regions[n].image.getSize().x == 0) continue;
        fs::create_directories(dir / "region");
        ASSERT_TRUE(regions[n].image.saveToFile((dir / "region" / ("region" + std::to_string(n) + ".png")).string()));
    }
    writeFile(dir / "regionlist.dat",
              regionListBytes(static_cast<std::uint32_t>(entries.size()), width, height, entries));
}

// Pixels from a formula, so that every one differs and any misplacement shows.
sf::Image pattern(unsigned width, unsigned height, unsigned seed, bool varyAlpha) {
    sf::Image image;
    image.create(width, height);
    for (unsigned y = 0; y < height; ++y)
        for (unsigned x = 0; x < width; ++x)
            image.setPixel(x, y,
                           sf::Color(static_cast<sf::Uint8>(x * 7 + seed), static_cast<sf::Uint8>(y * 5 + seed * 3),
                                     static_cast<sf::Uint8>((x + y) * 3), varyAlpha ? (x * 9 + y * 4) % 256 : 255));
    return image;
}

// The map as the viewer draws it without labels: the background, then every
// placed region's image in list order, alpha-blended, rounded to nearest;
// and which region is on top (its number + 1) where its pixel is not
// transparent.
struct Composed {
    sf::Image pixels;
    std::vector<std::uint32_t> owners;
};

Composed composeLikeTheViewer(std::uint32_t width, std::uint32_t height, const std::vector<TestRegion>& regions) {
    Composed map;
    map.pixels.create(width, height, BACKGROUND);
    map.owners.assign(std::size_t{width} * height, 0);
    for (std::size_t n = 0; n < regions.size(); ++n) {
        const TestRegion& r = regions[n];
        if (r.at.x == UNPLACED_XY || r.at.y == UNPLACED_XY) continue;
        for (unsigned y = 0; y < r.image.getSize().y; ++y)
            for (unsigned x = 0; x < r.image.getSize().x; ++x) {
                const std::uint64_t mx = std::uint64_t{r.at.x} + x, my = std::uint64_t{r.at.y} + y;
                if (mx >= width || my >= height) continue;
                const sf::Color s = r.image.getPixel(x, y);
                if (s.a == 0) continue;
                const sf::Color d = map.pixels.getPixel(unsigned(mx), unsigned(my));
                const double a = s.a / 255.0;
                auto mix = [a](int from, int to) { return sf::Uint8(std::lround(from * a + to * (1 - a))); };
                map.pixels.setPixel(unsigned(mx), unsigned(my), sf::Color(mix(s.r, d.r), mix(s.g, d.g), mix(s.b, d.b)));
                map.owners[my * width + mx] = static_cast<std::uint32_t>(n + 1);
            }
    }
    return map;
}

// The numbers in a hit file, in order: the tile's rows of runs.
std::vector<std::vector<std::uint32_t>> hitRows(const fs::path& file) {
    const std::string text = readFile(file);
    std::vector<std::vector<std::uint32_t>> rows;
    int depth = 0;
    for (std::size_t i = text.find('['); i < text.size(); ++i) {
        const char c = text[i];
        if (c == '[' && ++depth == 2) rows.emplace_back();
        if (c == ']') --depth;
        if (depth == 2 && std::isdigit(static_cast<unsigned char>(c)) && !std::isdigit(text[i - 1])) {
            rows.back().push_back(static_cast<std::uint32_t>(std::stoul(text.substr(i))));
        }
    }
    return rows;
}

// The numbers of the array after the hit rows: the boxes of the regions on
// top in the tile, [number, x, y, width, height, ...].
std::vector<std::uint32_t> hitBoxes(const fs::path& file) {
    const std::string text = readFile(file);
    std::vector<std::uint32_t> numbers;
    const std::size_t start = text.find("]],[") + 3, end = text.find(']', start);
    for (std::size_t i = start + 1; i < end; ++i)
        if (std::isdigit(static_cast<unsigned char>(text[i])) && !std::isdigit(text[i - 1]))
            numbers.push_back(static_cast<std::uint32_t>(std::stoul(text.substr(i))));
    return numbers;
}

// The label cell's text, without line breaks.
std::string labelCell(const fs::path& site, unsigned level, unsigned x, unsigned y) {
    std::string text =
        readFile(site / "labels" / std::to_string(level) / (std::to_string(x) + "-" + std::to_string(y) + ".js"));
    text.erase(std::remove(text.begin(), text.end(), '\n'), text.end());
    return text;
}

sf::Image loadTile(const fs::path& site, unsigned level, unsigned x, unsigned y) {
    sf::Image tile;
    const fs::path file = site / "tiles" / std::to_string(level) / std::to_string(x) / (std::to_string(y) + ".png");
    EXPECT_TRUE(tile.loadFromFile(file.string())) << file;
    EXPECT_EQ(tile.getSize(), sf::Vector2u(256, 256)) << file;
    return tile;
}

TEST(Web, LevelsAndTilesFromTheWholeMapInOneTileTo1To1) {
    struct SizeCase {
        std::uint32_t width, height;
        std::vector<std::pair<unsigned, unsigned>> tiles;  // columns and rows of each level
    };
    const SizeCase cases[] = {
        {1, 1, {{1, 1}}},
        {256, 200, {{1, 1}}},
        {300, 200, {{1, 1}, {2, 1}}},
        {600, 256, {{1, 1}, {2, 1}, {3, 1}}},
        {1000, 600, {{1, 1}, {2, 2}, {4, 3}}},
    };
    for (const SizeCase& c : cases) {
        ScratchDir dir;
        writeMap("map", c.width, c.height, {{{0, 0}, pattern(1, 1, 0, false)}});
        const ToolRun web = regiontool("web map -o site");
        ASSERT_EQ(web.status, 0) << web.err;
        std::size_t all = 0;
        for (std::size_t level = 0; level < c.tiles.size(); ++level) {
            const auto [columns, rows] = c.tiles[level];
            for (unsigned x = 0; x < columns; ++x)
                for (unsigned y = 0; y < rows; ++y)
                    EXPECT_TRUE(fs::is_regular_file("site/tiles/" + std::to_string(level) + "/" + std::to_string(x) +
                                                    "/" + std::to_string(y) + ".png"))
                        << c.width << " x " << c.height << ": level " << level << " tile " << x << "," << y;
            all += columns * rows;
        }
        std::size_t pngs = 0, hits = 0;
        for (const auto& entry : fs::recursive_directory_iterator("site/tiles")) pngs += entry.is_regular_file();
        for (const auto& entry : fs::directory_iterator("site/hit")) hits += entry.is_regular_file();
        EXPECT_EQ(pngs, all) << c.width << " x " << c.height << ": no other tiles";
        EXPECT_EQ(hits, c.tiles.back().first * c.tiles.back().second) << c.width << " x " << c.height;
        EXPECT_EQ(web.out, "site: 1 placed region on a " + std::to_string(c.width) + " x " + std::to_string(c.height) +
                               " map, " + std::to_string(all) + (all == 1 ? " tile" : " tiles") + " in " +
                               std::to_string(c.tiles.size()) + (c.tiles.size() == 1 ? " level" : " levels") +
                               "; open site/index.html\n");
    }
}

// Overlapping regions with and without alpha, one across a tile border, one
// over the map's edges, one unplaced, one without an image.
std::vector<TestRegion> overlappingRegions() {
    return {
        {{10, 20}, pattern(120, 100, 1, false)},
        {{100, 60}, pattern(80, 80, 2, true)},
        {{UNPLACED_XY, 3}, pattern(30, 30, 3, false)},
        {{270, 240}, pattern(60, 50, 4, false)},
        {{5, 5}, sf::Image()},
        {{230, 10}, pattern(40, 40, 5, true)},
        {{120, 90}, pattern(20, 200, 6, false)},
    };
}

TEST(Web, OneToOneTilesAreTheMapComposedTheViewersWayAndTheHitFilesItsTopmostRegions) {
    ScratchDir dir;
    const std::uint32_t width = 300, height = 270;
    const auto regions = overlappingRegions();
    writeMap("map", width, height, regions);
    const ToolRun web = regiontool("web map -o site --jobs 3");
    ASSERT_EQ(web.status, 0) << web.err;
    const Composed map = composeLikeTheViewer(width, height, regions);

    // Level 1 is 1:1, in 2 x 2 tiles; past the map's edge, the background.
    for (unsigned ty = 0; ty < 2; ++ty)
        for (unsigned tx = 0; tx < 2; ++tx) {
            const sf::Image tile = loadTile("site", 1, tx, ty);
            const std::string hit = "site/hit/" + std::to_string(tx) + "-" + std::to_string(ty) + ".js";
            const auto rows = hitRows(hit);
            ASSERT_EQ(rows.size(), 256u);
            // The boxes of the regions on top somewhere in the tile, and
            // where one of them is not opaque, their own pixels to tint.
            std::set<std::uint32_t> onTop;
            for (unsigned y = 0; y < 256; ++y)
                for (unsigned x = 0; x < 256; ++x)
                    if (tx * 256 + x < width && ty * 256 + y < height)
                        if (const std::uint32_t owner = map.owners[(ty * 256 + y) * width + tx * 256 + x])
                            onTop.insert(owner - 1);
            std::vector<std::uint32_t> boxes;
            for (const std::uint32_t n : onTop) {
                const TestRegion& r = regions[n];
                boxes.insert(boxes.end(), {n, r.at.x, r.at.y, r.image.getSize().x, r.image.getSize().y});
            }
            EXPECT_EQ(hitBoxes(hit), boxes) << hit;
            const bool translucent = onTop.count(5) > 0;  // region 5's alpha varies
            const std::string topFile = "site/top/" + std::to_string(tx) + "-" + std::to_string(ty) + ".png";
            ASSERT_EQ(fs::exists(topFile), translucent) << topFile;
            const std::string script = readFile(hit);
            EXPECT_EQ(script.substr(script.size() - 5), translucent ? ",1);\n" : ",0);\n") << hit;
            if (translucent) {
                sf::Image top;
                ASSERT_TRUE(top.loadFromFile(topFile));
                int wrongTop = 0;
                for (unsigned y = 0; y < 256; ++y)
                    for (unsigned x = 0; x < 256; ++x) {
                        const unsigned mx = tx * 256 + x, my = ty * 256 + y;
                        const std::uint32_t owner = mx < width && my < height ? map.owners[my * width + mx] : 0;
                        const TestRegion* r = owner ? &regions[owner - 1] : nullptr;
                        const sf::Color want =
                            r ? r->image.getPixel(mx - r->at.x, my - r->at.y) : sf::Color(0, 0, 0, 0);
                        if (top.getPixel(x, y) != want && wrongTop++ < 3)
                            ADD_FAILURE() << "top pixel at map " << mx << "," << my;
                    }
            }
            int wrong = 0, wrongOwners = 0;
            for (unsigned y = 0; y < 256; ++y) {
                std::vector<std::uint32_t> owners;
                for (std::size_t i = 0; i + 1 < rows[y].size(); i += 2)
                    owners.insert(owners.end(), rows[y][i], rows[y][i + 1]);
                ASSERT_EQ(owners.size(), 256u) << "hit rows cover the tile";
                for (unsigned x = 0; x < 256; ++x) {
                    const unsigned mx = tx * 256 + x, my = ty * 256 + y;
                    const bool onMap = mx < width && my < height;
                    const sf::Color want = onMap ? map.pixels.getPixel(mx, my) : BACKGROUND;
                    const std::uint32_t owner = onMap ? map.owners[my * width + mx] : 0;
                    if (tile.getPixel(x, y) != want && wrong++ < 3)
                        ADD_FAILURE() << "tile " << tx << "," << ty << " at map " << mx << "," << my;
                    if (owners[x] != owner && wrongOwners++ < 3)
                        ADD_FAILURE() << "owner at " << mx << "," << my << ": " << owners[x] << ", not " << owner;
                }
            }
        }
    // Level 0 is the map halved: each pixel the average of four.
    const sf::Image whole = loadTile("site", 0, 0, 0);
    for (unsigned y = 0; y < 135; y += 7)
        for (unsigned x = 0; x < 150; x += 5) {
            int sum[3] = {0, 0, 0};
            for (unsigned k = 0; k < 4; ++k) {
                const sf::Color c = map.pixels.getPixel(2 * x + k % 2, 2 * y + k / 2);
                sum[0] += c.r, sum[1] += c.g, sum[2] += c.b;
            }
            const sf::Color got = whole.getPixel(x, y);
            EXPECT_NEAR(got.r, sum[0] / 4.0, 1) << x << "," << y;
            EXPECT_NEAR(got.g, sum[1] / 4.0, 1) << x << "," << y;
            EXPECT_NEAR(got.b, sum[2] / 4.0, 1) << x << "," << y;
        }
}

TEST(Web, TheSiteHoldsThePageLeafletWithItsLicenceTheRegionsAndTheFont) {
    ScratchDir dir;
    writeMap("map", 300, 270, overlappingRegions());
    copyTestFont("map");
    const ToolRun web = regiontool("web map -o site --title '</script> \"Map\" & more'");
    ASSERT_EQ(web.status, 0) << web.err;
    for (const char* file :
         {"index.html", "regionmap/core.js", "regionmap/labels.js", "regionmap.css", "leaflet/leaflet.js",
          "leaflet/leaflet.css"})
        EXPECT_GT(fs::file_size(fs::path("site") / file), 100u) << file;
    const std::string licence = readFile("site/leaflet/LICENSE");
    EXPECT_NE(licence.find("Vladimir Agafonkin"), std::string::npos);
    EXPECT_NE(licence.find("BSD-2-clause"), std::string::npos);
    EXPECT_EQ(readFile("site/stdfont.ttf"), readFile(TEST_FONT_PATH));

    std::string data = readFile("site/data/map.js");
    data.erase(std::remove(data.begin(), data.end(), '\n'), data.end());
    // The title as a string that cannot end the script or break out of it.
    EXPECT_NE(data.find(R"("title": "\u003c/script\u003e \"Map\" \u0026 more")"), std::string::npos) << data;
    // And as HTML text in the page itself, which needs no script to name it.
    const std::string page = readFile("site/index.html");
    const std::string html = "&lt;/script&gt; &quot;Map&quot; &amp; more";
    for (const std::string& wanted : {"<title>" + html + "</title>", "<meta name=\"description\" content=\"" + html,
                                      ">" + html + "</h1>", "aria-label=\"" + html + "\""})
        EXPECT_NE(page.find(wanted), std::string::npos) << wanted << "\n" << page;
    EXPECT_EQ(page.find("{{"), std::string::npos) << page;
    EXPECT_EQ(page.find("</script> \""), std::string::npos) << page;
    EXPECT_NE(data.find("\"width\": 300, \"height\": 270"), std::string::npos) << data;
    EXPECT_NE(data.find("\"font\": \"stdfont.ttf\""), std::string::npos) << data;
    // The page starts from the map's size and style alone: the regions
    // come by cell.
    EXPECT_NE(data.find("\"labels\": \"fit\", \"labelLevels\": 1, \"firstLabelLevel\": 0"), std::string::npos) << data;
    EXPECT_EQ(data.find("\"regions\""), std::string::npos) << data;
    // Placed regions only, each label at its place (a quarter of the image
    // in from its corner) with the zoom it fits from, relative to the whole
    // map's view: region 6's one digit, 40 map pixels high there and 26
    // wide, needs 1.73 times that scale to fit in the 15 pixels right of
    // its place; region 4's label, of an image that cannot be loaded,
    // always shows.
    EXPECT_EQ(labelCell("site", 0, 0, 0),
              "regionLabels(0,0,0,[0,40,45,0.534,1,120,80,0.667,3,285,252,1.053,4,5,5,0,"
              "5,240,20,1.334,6,125,140,1.734],{});");
    // With every label, as the viewer draws them: no zooms to work out.
    ASSERT_EQ(regiontool("web map -o every --labels all").status, 0);
    std::string every = readFile("every/data/map.js");
    EXPECT_NE(every.find("\"labels\": \"all\""), std::string::npos) << every;
    EXPECT_EQ(labelCell("every", 0, 0, 0),
              "regionLabels(0,0,0,[0,40,45,0,1,120,80,0,3,285,252,0,4,5,5,0,5,240,20,0,6,125,140,0],{});");
    // No file per region: the tint comes from the tiles.
    EXPECT_FALSE(fs::exists("site/region"));
    EXPECT_FALSE(fs::exists("site/.images"));
}

TEST(Web, WithoutTitleThePageIsNamedAfterTheMapDirectory) {
    ScratchDir dir;
    writeMap("counties", 300, 270, overlappingRegions());
    const struct {
        const char* dir;
        const char* title;
    } cases[] = {{"counties", "counties"}, {"counties/", "counties"}, {"./counties/.", "counties"}};
    for (const auto& c : cases) {
        fs::remove_all("site");
        const ToolRun web = regiontool(std::string("web ") + c.dir + " -o site");
        ASSERT_EQ(web.status, 0) << c.dir << ": " << web.err;
        EXPECT_NE(readFile("site/index.html").find(std::string("<title>") + c.title + "</title>"), std::string::npos)
            << c.dir;
        EXPECT_NE(readFile("site/data/map.js").find(std::string("\"title\": \"") + c.title + "\""), std::string::npos)
            << c.dir;
    }
}

TEST(Web, EachLabelIsWrittenOnceAtTheLevelOfTheZoomItShowsFromInTheCellOfItsPlace) {
    ScratchDir dir;
    // 1100 x 300: tiles in 4 levels, labels in 3, of cells 2048, 1024 and 512
    // pixels square. Region 0's label fits from zoom 0.534, region 1's from
    // 1.334, region 2's from 2.667 and region 3's never (at region 0's place).
    writeMap("map", 1100, 300,
             {{{10, 10}, pattern(100, 100, 1, false)},
              {{1030, 100}, pattern(40, 40, 2, false)},
              {{600, 200}, pattern(20, 20, 3, false)},
              {{34, 34}, pattern(4, 4, 4, false)}});
    ASSERT_EQ(regiontool("web map -o site").status, 0);
    EXPECT_NE(readFile("site/data/map.js").find("\"labelLevels\": 3, \"firstLabelLevel\": 0"), std::string::npos);
    const struct {
        unsigned level, x, y;
        const char* text;
    } cells[] = {
        // level, column, row, the cell's file
        {0, 0, 0, "regionLabels(0,0,0,[0,35,35,0.534]);"},      {1, 0, 0, "regionLabels(1,0,0,[]);"},
        {1, 1, 0, "regionLabels(1,1,0,[1,1040,110,1.334]);"},   {2, 0, 0, "regionLabels(2,0,0,[],{});"},
        {2, 1, 0, "regionLabels(2,1,0,[2,605,205,2.667],{});"}, {2, 2, 0, "regionLabels(2,2,0,[],{});"},
    };
    std::size_t files = 0;
    for (const auto& c : cells) {
        EXPECT_EQ(labelCell("site", c.level, c.x, c.y), c.text);
        ++files;
    }
    std::size_t written = 0;
    for (const auto& entry : fs::recursive_directory_iterator("site/labels")) written += entry.is_regular_file();
    EXPECT_EQ(written, files) << "one file per cell, no more";

    // Regions placed far past the map's edges: their labels go in the edge
    // cells, and working out which labels show spans no such distance.
    writeMap("far", 300, 300,
             {{{0, 0}, pattern(10, 10, 1, false)},
              {{4294967000u, 5}, pattern(10, 10, 2, false)},
              {{5, 4294967200u}, pattern(10, 10, 3, false)}});
    const ToolRun far = regiontool("web far -o far-site");
    ASSERT_EQ(far.status, 0) << far.err;
    EXPECT_EQ(labelCell("far-site", 0, 0, 0), "regionLabels(0,0,0,[0,2,2,5,1,4294967002,7,5,2,7,4294967202,5],{});");
}

TEST(Web, ImagesThatCannotBeLoadedAreEmptyRegionsWithOneLineEach) {
    ScratchDir dir;
    writeMap("map", 100, 100,
             {{{0, 0}, pattern(10, 10, 1, false)},
              {{20, 20}, sf::Image()},
              {{40, 40}, pattern(10, 10, 2, false)},
              {{60, 60}, pattern(10, 10, 3, false)}});
    dir.write("map/region/region2.png", "not a PNG at all");
    const std::string whole = readFile("map/region/region3.png");
    dir.write("map/region/region3.png", whole.substr(0, whole.size() - 30));
    const ToolRun web = regiontool("web map -o site");
    ASSERT_EQ(web.status, 0) << web.err;
    std::vector<std::string> lines;
    std::istringstream err(web.err);
    for (std::string line; std::getline(err, line);) lines.push_back(line);
    ASSERT_EQ(lines.size(), 3u) << web.err;
    for (std::size_t i = 0; i < 3; ++i) {
        const std::string start =
            "Failed to load image \"map/region/region" + std::to_string(i + 1) + ".png\". Reason: ";
        EXPECT_EQ(lines[i].substr(0, start.size()), start);
        EXPECT_GT(lines[i].size(), start.size()) << "a reason";
    }
    EXPECT_EQ(labelCell("site", 0, 0, 0), "regionLabels(0,0,0,[0,2,2,5,1,20,20,0,2,40,40,0,3,60,60,0],{});");
    const sf::Image tile = loadTile("site", 0, 0, 0);
    EXPECT_EQ(tile.getPixel(65, 65), BACKGROUND);  // the cut image draws nothing
}

TEST(Web, BadInputIsRefusedInOneLineAndSiteIsUntouched) {
    struct ErrorCase {
        const char* args;
        int status;
        std::string err;  // the first line of stderr; the usage follows it for usage errors
    };
    const std::string usage =
        "usage: regiontool web DIR -o SITE [--title TEXT] [--jobs N] [--labels fit|all] [--force]\nsee 'regiontool "
        "web --help'\n";
    const ErrorCase cases[] = {
        {"web nowhere -o site", 1, "nowhere: no such directory"},
        {"web nolist -o site", 1, "nolist/regionlist.dat: no such file"},
        {"web listdir -o site", 1, "listdir/regionlist.dat: not a regular file"},
        {"web huge -o site", 1,
         "huge/regionlist.dat: the map is 16385 x 16384, more than the 268,435,456 pixels (16384 x 16384, or as "
         "many in another shape) web cuts into tiles"},
        {"web flat -o site", 1, "flat/regionlist.dat: the map is 0 x 5, without a pixel"},
        {"web map -o full", 1, "full: exists and is not empty (--force replaces it)"},
        {"web map -o full/", 1, "full/: exists and is not empty (--force replaces it)"},
        {"web map -o file.txt --force", 1, "file.txt: exists and is not a directory"},
        {"web map -o map --force", 1, "map: is the input map, which replacing it would delete"},
        {"web outer/map -o outer/ --force", 1, "outer/: holds the input outer/map, which replacing it would delete"},
        {"web map -o missing/parent/site", 1,
         "missing/parent/site: cannot be made in missing/parent: no such directory"},
        {"web map", 2, "regiontool: -o SITE is needed"},
        {"web -o site", 2, "regiontool: DIR is needed"},
        {"web map -o site --jobs 0", 2, "regiontool: --jobs '0' is not a whole number from 1"},
        {"web map -o site --zoom 3", 2, "regiontool: unknown option '--zoom'"},
        {"web map -o site --labels some", 2, "regiontool: --labels 'some' is neither fit nor all"},
    };
    ScratchDir dir;
    writeMap("map", 64, 64, {{{0, 0}, pattern(8, 8, 1, false)}});
    writeMap("outer/map", 64, 64, {{{0, 0}, pattern(8, 8, 1, false)}});
    fs::create_directories("nolist/region");
    fs::create_directories("listdir/regionlist.dat");
    writeFile("huge/regionlist.dat", regionListBytes(0, 16385, 16384, {}));
    writeFile("flat/regionlist.dat", regionListBytes(0, 0, 5, {}));
    dir.write("full/index.html", "an earlier site");
    dir.write("file.txt", "a file");
    for (const ErrorCase& c : cases) {
        const auto before = snapshot(dir.path());
        const ToolRun web = regiontool(c.args);
        EXPECT_EQ(web.status, c.status) << c.args;
        EXPECT_EQ(web.err, c.err + "\n" + (c.status == 2 ? usage : "")) << c.args;
        EXPECT_EQ(web.out, "") << c.args;
        EXPECT_EQ(snapshot(dir.path()), before) << c.args << ": the file system changed";
    }
}

TEST(Web, ForceReplacesAFullSiteWholeAndLeavesNothingBeside) {
    ScratchDir dir;
    writeMap("map", 64, 64, {{{0, 0}, pattern(8, 8, 1, false)}});
    dir.write("site/index.html", "an earlier site");
    dir.write("site/data/map.js", "an earlier site");
    dir.write("site/tiles/9/9/9.png", "stale");
    // What earlier versions wrote: a file per region, the page in one script.
    dir.write("site/region/region0.png", "stale");
    dir.write("site/regionmap.js", "stale");
    ASSERT_EQ(regiontool("web map -o site --force").status, 0);
    EXPECT_NE(readFile("site/index.html"), "an earlier site");
    EXPECT_FALSE(fs::exists("site/tiles/9"));
    EXPECT_FALSE(fs::exists("site/region"));
    EXPECT_FALSE(fs::exists("site/regionmap.js"));
    EXPECT_TRUE(fs::exists("site/tiles/0/0/0.png"));
    // An empty directory is taken without --force.
    fs::create_directory("empty");
    EXPECT_EQ(regiontool("web map -o empty").status, 0);
    EXPECT_TRUE(fs::exists("empty/index.html"));
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir.path())) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"empty", "map", "site"}));
}

// Maps made to hurt: each is published, or refused, within bounds of time
// and memory that only a broken web would pass (GNU time measures the
// largest resident size; the bounds are generous for loaded machines and
// sanitized builds).
TEST(Web, HostileMapsAreBoundedBeforeTheyStart) {
    ScratchDir dir;
    // A font that is a link to another file: the map's own files only.
    writeMap("linkedfont", 64, 64, {{{0, 0}, pattern(8, 8, 1, false)}});
    fs::create_symlink(fs::absolute("secret.txt"), "linkedfont/stdfont.ttf");
    dir.write("secret.txt", "a key the user keeps");
    // A region image that is a link, and one that is a pipe.
    writeMap("linkedimage", 64, 64, {{{0, 0}, pattern(8, 8, 1, false)}, {{8, 8}, pattern(8, 8, 2, false)}});
    fs::remove("linkedimage/region/region1.png");
    fs::create_symlink(fs::absolute("secret.txt"), "linkedimage/region/region1.png");
    // A table of regions that is a link: its columns would be published.
    writeMap("linkedtable", 64, 64, {{{0, 0}, pattern(8, 8, 1, false)}});
    dir.write("secret.csv", "region,colour,secret\n0,#102030,a key the user keeps\n");
    fs::create_symlink(fs::absolute("secret.csv"), "linkedtable/regions.csv");
    // 28 bytes: a map 1 pixel wide and 268,435,456 high, two million tiles.
    writeFile("thin/regionlist.dat", regionListBytes(1, 1, 268435456, {{0, 0}}));
    // One 16384 x 16384 region image, 4 MB as a PNG, a GiB decoded.
    {
        const std::uint32_t side = 16384;
        const std::string row(1 + side / 8, '\0');  // filter byte, then 1-bit grey
        std::string raw;
        raw.reserve(row.size() * side);
        for (std::uint32_t y = 0; y < side; ++y) raw += row;
        writeFile("giant/region/region0.png", PNG_SIGNATURE + pngChunk("IHDR", ihdrData(side, side, 1, 0, false)) +
                                                  pngChunk("IDAT", zlibOf(raw)) + pngChunk("IEND", ""));
        writeFile("giant/regionlist.dat", regionListBytes(1, side, side, {{0, 0}}));
        // Three of them over one row of tiles: 3 GiB decoded at once,
        // refused from the headers before any is decoded.
        fs::create_directories("heavy/region");
        for (const char* n : {"0", "1", "2"})
            fs::copy_file("giant/region/region0.png", std::string("heavy/region/region") + n + ".png");
        writeFile("heavy/regionlist.dat", regionListBytes(3, side, side, {{0, 0}, {0, 0}, {0, 0}}));
    }
    // 100,000 regions without an image.
    {
        std::vector<RegionEntry> entries;
        for (std::uint32_t n = 0; n < 100000; ++n) entries.push_back({n * 7919 % 4096, n * 104729 % 4096});
        writeFile("long/regionlist.dat", regionListBytes(100000, 4096, 4096, entries));
    }
    const struct {
        const char* map;
        int status;
        const char* seconds;    // the time bound, for timeout
        long megabytes;         // the memory bound
        std::string firstLine;  // of stderr
    } cases[] = {
        {"linkedfont", 0, "120", 400,
         "linkedfont/stdfont.ttf: not published: a symbolic link, which a published map never follows"},
        {"linkedimage", 0, "120", 400,
         "Failed to load image \"linkedimage/region/region1.png\". Reason: a symbolic link, which a published map "
         "never follows"},
        {"linkedtable", 0, "120", 400,
         "linkedtable/regions.csv: not published: a symbolic link, which a published map never follows"},
        {"thin", 1, "20", 200,
         "thin/regionlist.dat: the map is 1 x 268435456, which takes 2,097,151 tiles, more than the 65,536 a site "
         "can have"},
        {"giant", 0, "900", 3000, ""},
        {"heavy", 1, "120", 400,
         "heavy: the region images reaching row 0 of 1:1 tiles take 3,072 MiB decoded, more than the 2,048 MiB web "
         "holds at once"},
        {"long", 0, "900", 1500, "Failed to load image \"long/region/region0.png\". Reason: "},
    };
    for (const auto& c : cases) {
        const std::string site = std::string(c.map) + "-site";
        const ToolRun run =
            runTool("timeout", std::string("-s KILL ") + c.seconds + " /usr/bin/time -f 'peak %M' -o " + c.map +
                                   ".time " + REGIONTOOL_PATH + " web " + c.map + " -o " + site);
        EXPECT_EQ(run.status, c.status) << c.map << "\n" << run.err.substr(0, 500);
        EXPECT_EQ(run.err.substr(0, c.firstLine.size()), c.firstLine) << c.map;
        const std::string timeLine = readFile(std::string(c.map) + ".time");
        const auto peak = timeLine.rfind("peak ");
        ASSERT_NE(peak, std::string::npos) << c.map << ": " << timeLine;
        EXPECT_LT(std::stol(timeLine.substr(peak + 5)) / 1024, c.megabytes) << c.map << ": MB at most";
        if (c.status == 0) {
            EXPECT_TRUE(fs::exists(site + "/data/map.js")) << c.map;
        }
    }
    // Nothing of the linked files is published.
    EXPECT_FALSE(fs::exists("linkedfont-site/stdfont.ttf"));
    EXPECT_NE(readFile("linkedfont-site/data/map.js").find("\"font\": null"), std::string::npos);
    EXPECT_EQ(readFile("linkedtable-site/data/map.js").find("a key the user keeps"), std::string::npos);
    EXPECT_FALSE(fs::exists("linkedimage-site/region"));
    EXPECT_FALSE(fs::exists("linkedimage-site/.images"));
    EXPECT_FALSE(fs::exists("thin-site"));
    EXPECT_TRUE(fs::exists("giant-site/tiles/6/63/63.png"));
}

}  // namespace

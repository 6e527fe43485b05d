/*
 * Feeds tables of regions into the shared map state, builds the map, and compares the resulting
 * sprites and labels with hand-worked pairs. The label font and every region are in place before
 * buildMap runs, since the build takes no arguments and works from that state. Sprites and labels
 * are parallel lists: the same index in both belongs to the same placed region.
 */
#include <gtest/gtest.h>

#include "gl_support.h"
#include "map_state_fixture.h"
#include "mapdata/map_scene.h"
#include "mapdata/map_state.h"
#include "test_support.h"

namespace {

struct SceneRegion {
    std::uint32_t x, y;
    unsigned width, height;  // 0 x 0: the image failed to load
};

struct ScenePair {
    std::string label;
    std::size_t texture;  // region number whose texture the sprite shows
    sf::Vector2f spritePosition;
    // The sprite's position plus a quarter of the texture's size, rounded down on each axis: a
    // 1023 x 517 image at (10, 20) puts its label at 10 + 255 = 265 and 20 + 129 = 149.
    sf::Vector2f labelPosition;
};

struct SceneCase {
    const char* name;
    std::vector<SceneRegion> regions;
    std::vector<ScenePair> pairs;
};

// GoogleTest finds this by argument lookup and prints the case's name in its messages instead of
// the struct's raw bytes.
void PrintTo(const SceneCase& c, std::ostream* os) { *os << c.name; }

// Very large coordinates are compared after rounding to float. Near 4294967296 neighbouring floats
// lie hundreds apart, so a label offset of 2 vanishes there and label and sprite share the same x.
std::vector<SceneCase> sceneCases() {
    return {
        {"no_entries", {}, {}},
        {"all_unplaced", {{UNPLACED, UNPLACED, 4, 4}, {UNPLACED, 3, 4, 4}, {3, UNPLACED, 4, 4}}, {}},
        {"label_is_the_region_number_after_an_unplaced_entry",
         {{UNPLACED, 7, 8, 8}, {10, 20, 8, 8}},
         {{"1", 1, {10, 20}, {12, 22}}}},
        {"one_unplaced_coordinate_is_enough",
         {{5, UNPLACED, 8, 8}, {UNPLACED - 1, 0, 8, 8}},
         {{"1", 1, {4294967296.f, 0}, {4294967296.f, 2}}}},
        {"quarter_offsets_round_down",
         {{100, 200, 3, 3}, {10, 20, 1023, 517}},
         {{"0", 0, {100, 200}, {100, 200}}, {"1", 1, {10, 20}, {265, 149}}}},
        {"top_bit_coordinates_stay_positive",
         {{2147483648u, 16777217u, 4, 4}},
         {{"0", 0, {2147483648.f, 16777216.f}, {2147483648.f, 16777216.f}}}},  // 16777217 + 1 rounds back down
        {"empty_texture_keeps_its_label_at_the_corner", {{30, 40, 0, 0}}, {{"0", 0, {30, 40}, {30, 40}}}},
        {"same_position_twice", {{7, 7, 4, 4}, {7, 7, 4, 4}}, {{"0", 0, {7, 7}, {8, 8}}, {"1", 1, {7, 7}, {8, 8}}}},
    };
}

class SceneBuilder : public MapStateTest, public ::testing::WithParamInterface<SceneCase> {};

TEST_P(SceneBuilder, MakesOnePairPerPlacedEntryInEntryOrder) {
    const SceneCase& c = GetParam();
    ASSERT_TRUE(labelFont.loadFromFile(TEST_FONT_PATH));
    for (const SceneRegion& r : c.regions) addRegion(r.x, r.y, r.width, r.height);

    buildMap();

    // Both sizes are asserted, not just expected, because the loop below indexes the two lists by
    // the table's length.
    ASSERT_EQ(regionSprites.size(), c.pairs.size());
    ASSERT_EQ(regionLabels.size(), c.pairs.size());
    for (std::size_t i = 0; i < c.pairs.size(); ++i) {
        const ScenePair& want = c.pairs[i];
        const sf::Sprite& sprite = regionSprites[i];
        const sf::Text& label = regionLabels[i];
        // Looked up by region number, not by i: an unplaced region keeps its texture but gets no
        // pair, so the two numberings drift apart after it.
        const sf::Texture& texture = regionTextures[want.texture];
        SCOPED_TRACE("pair " + std::to_string(i));

        EXPECT_EQ(sprite.getTexture(), &texture) << "the list element itself, not a copy";
        EXPECT_EQ(sprite.getTextureRect(),
                  sf::IntRect(0, 0, static_cast<int>(texture.getSize().x), static_cast<int>(texture.getSize().y)));
        EXPECT_EQ(sprite.getPosition(), want.spritePosition);
        EXPECT_EQ(sprite.getColor(), sf::Color::White);

        EXPECT_EQ(label.getFont(), &labelFont);
        EXPECT_EQ(label.getString().toAnsiString(), want.label);
        EXPECT_EQ(label.getCharacterSize(), 40u);
        EXPECT_EQ(label.getFillColor(), sf::Color(0, 0, 0, 255));
        EXPECT_EQ(label.getPosition(), want.labelPosition);
        EXPECT_EQ(label.getOrigin(), sf::Vector2f(0, 0));

        if (texture.getSize() == sf::Vector2u(0, 0)) {
            const sf::FloatRect bounds = sprite.getGlobalBounds();
            EXPECT_EQ(bounds.width, 0.f);
            EXPECT_EQ(bounds.height, 0.f);
        }
    }
}

// The names become part of the test names, so they must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, SceneBuilder, ::testing::ValuesIn(sceneCases()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

// The tile tables: "tileinfo" curves and roost kinds, the corner-material codes of tile names,
// and the legacy "texturelist".
#include <gtest/gtest.h>
#include <math.h>

#include <string>
#include <vector>

#include "services/vfs.h"
#include "terrain/terrain.h"
#include "terrain_fixtures.h"

namespace {

Terrain field;

class Tiles : public ::testing::Test {
 protected:
  void SetUp() override {
    clear_messages();
    memset(&field, 0, sizeof(field));  // no rendering method: no textures are made
  }
  // Parses text as a "tileinfo" (or "texturelist") file.
  void parse(const std::string &text, bool legacy = false) {
    std::string path = make_temp_folder("tiles") + "/tileinfo";
    ASSERT_TRUE(write_file_bytes(path, text));
    VfsFile *file = vfs_open(path.c_str(), "rb");
    ASSERT_NE(file, nullptr);
    if (legacy)
      texturelist_parse(&field, file);
    else
      tileinfo_parse(&field, file);
    vfs_close(file);
  }
};

TEST_F(Tiles, CurvesAreSortedClampedAndEnded) {
  parse("texture @a.png\n"
        "addtile\n"
        "  friction 0.8 20\r\n"
        "friction 1.2 5\n"
        "friction -1 0\n"
        "roll_resist 3 9 30\n"
        "roll_resist -2 7 10\n"
        "addtile\n"
        "friction 2 2\n");  // after the last "addtile": no tile
  ASSERT_EQ(field.tile_count, 2);
  // Tile 0 has no points: constant 1.0 and (5, 15), each one point at 1 ft/s.
  EXPECT_EQ(field.friction_value[0][0], 1.0f);
  EXPECT_EQ(field.friction_speed[0][0], 1.0f);
  EXPECT_EQ(field.friction_speed[0][1], 0.0f);
  EXPECT_EQ(field.roll_resist_coef[0][0][0], 5.0f);
  EXPECT_EQ(field.roll_resist_coef[0][0][1], 15.0f);
  // Tile 1: sorted by speed, negative values 0, speed 0 kept as 2^-20 so it ends nothing.
  const float values[] = {0.0f, 1.2f, 0.8f, 1.0f}, speeds[] = {9.5367431640625e-07f, 5, 20, 0};
  for (int i = 0; i < 4; i++) {
    EXPECT_EQ(field.friction_value[1][i], values[i]) << i;
    EXPECT_EQ(field.friction_speed[1][i], speeds[i]) << i;
  }
  EXPECT_EQ(field.roll_resist_coef[1][0][0], 0.0f);
  EXPECT_EQ(field.roll_resist_coef[1][0][1], 7.0f);
  EXPECT_EQ(field.roll_resist_speed[1][0], 10.0f);
  EXPECT_EQ(field.roll_resist_speed[1][1], 30.0f);
  EXPECT_EQ(field.roll_resist_coef[1][2][0], 5.0f);
  EXPECT_EQ(field.roll_resist_speed[1][2], 0.0f);
}

TEST_F(Tiles, LimitsAndBadLinesAreWarnedAbout) {
  std::string text;
  for (int i = 0; i < 9; i++) text += "friction 1 " + std::to_string(i + 1) + "\n";
  text += "friction 1\nroll_resist 1 2\nbogus thing\n";
  for (int i = 0; i < 5; i++) text += "roost count=1\n";
  parse(text + "addtile\n");
  EXPECT_TRUE(message_seen("tileinfo warning: too many friction points"));
  EXPECT_TRUE(message_seen("tileinfo warning: bad friction parameters"));
  EXPECT_TRUE(message_seen("tileinfo warning: bad roll_resist parameters"));
  EXPECT_TRUE(message_seen("tileinfo warning: Unknown identifier 'bogus'"));
  EXPECT_TRUE(message_seen("tileinfo warning: too many roost types"));
  EXPECT_EQ(field.friction_speed[0][7], 8.0f);
  EXPECT_EQ(field.roost_types[0][3].kind, 1);
  // Only 256 tiles fit.
  std::string many;
  for (int i = 0; i < 300; i++) many += "addtile\n";
  parse(many);
  EXPECT_EQ(field.tile_count, 256);
}

TEST_F(Tiles, RoostKindsFromKeyWords) {
  parse("roost count=7.5 \"slip_threshold=2 \" fade_a=-256 fade_r=100 r=300 vscale=0.5\n"
        "roost splash=1 count=\"3 4\" size= bogus=1\n"
        "addtile\n");
  const RoostType &a = field.roost_types[0][0];
  EXPECT_EQ(a.kind, 1);
  EXPECT_EQ(a.count, 7.5f);
  EXPECT_EQ(a.slip_threshold, 2.0f);
  EXPECT_EQ(a.fade[3], -2);  // -256 per second is -2 per tick
  EXPECT_EQ(a.fade[0], 0);   // 100 per second truncates to 0 per tick
  EXPECT_EQ(a.colour[0], 300 & 255);
  EXPECT_EQ(a.vertical_scale, 0.5f);
  EXPECT_EQ(a.drag, 0.5f);  // untouched defaults
  EXPECT_EQ(a.fade[1], 0);
  const RoostType &b = field.roost_types[0][1];
  EXPECT_EQ(b.kind, 2);
  EXPECT_EQ(b.count, 3.0f);  // the quoted "3 4" stays one word
  EXPECT_FALSE(message_seen("unknown roost parameter '4'"));
  EXPECT_EQ(b.size, 0.0f);
  EXPECT_TRUE(message_seen("tileinfo warning: bad size"));
  EXPECT_TRUE(message_seen("tileinfo warning: unknown roost parameter 'bogus=1'"));
  EXPECT_EQ(field.roost_types[0][2].kind, 0);
}

TEST_F(Tiles, RelationsFromNames) {
  const char *names[] = {"dirt.png", "grass.png", "dirt-grass-0110.png", "dirt-alt2.png",
                         "dirt-rock-0110.png", "dirt-grass.png", "mud-grass-1111.png"};
  struct Case {
    int name;
    TileRelation code;
  };
  const Case cases[] = {{0, -1}, {1, -1}, {2, (0 << 16) | (1 << 8) | 6}, {3, 0},
                        {4, -256}, {6, -1}};
  for (const Case &c : cases)
    EXPECT_EQ(tile_relation_from_name(names[c.name], names, 7), c.code) << names[c.name];
  // Through "tileinfo": the codes land in the table, and a broken code names no materials.
  parse("texture @t/dirt.png\naddtile\ntexture @t/grass.png\naddtile\n"
        "texture @t/dirt-grass-0110.png\naddtile\ntexture @t/dirt-rock-1000.png\naddtile\n");
  EXPECT_EQ(field.tile_relations[0], 0);
  EXPECT_EQ(field.tile_relations[1], (1 << 16) | (1 << 8));
  EXPECT_EQ(field.tile_relations[2], 0x000106);
  EXPECT_EQ(field.tile_relations[3], -256);
  int materials[4];
  ASSERT_TRUE(tile_corner_materials(&field, 2, materials));
  EXPECT_EQ(materials[0], 0);  // (-x, -z)
  EXPECT_EQ(materials[1], 1);
  EXPECT_EQ(materials[2], 1);
  EXPECT_EQ(materials[3], 0);  // (+x, +z)
  EXPECT_FALSE(tile_corner_materials(&field, 3, materials));
  EXPECT_FALSE(tile_corner_materials(&field, 4, materials));
  EXPECT_FALSE(tile_corner_materials(&field, -1, materials));
}

TEST_F(Tiles, LegacyTextureList) {
  parse("  2.5 4 9  stones.png\r\n\n   \nplain.png\n", true);
  ASSERT_EQ(field.tile_count, 2);
  for (int i = 0; i < 8; i++) EXPECT_EQ(field.friction_value[0][i], 2.5f);
  EXPECT_EQ(field.friction_speed[0][0], 1.0f);
  EXPECT_EQ(field.friction_speed[0][1], 0.0f);
  EXPECT_EQ(field.roll_resist_coef[0][3][0], 4.0f);
  EXPECT_EQ(field.roll_resist_coef[0][3][1], 9.0f);
  EXPECT_EQ(field.friction_value[1][0], 1.0f);
  EXPECT_EQ(field.roll_resist_coef[1][0][0], 5.0f);
  EXPECT_EQ(field.roll_resist_coef[1][0][1], 15.0f);
  EXPECT_EQ(field.roost_types[1][0].kind, 1);
  EXPECT_EQ(field.roost_types[1][1].kind, 0);
}

// The list names its tiles without the data prefix, and the relations read those names.
TEST_F(Tiles, LegacyTextureListRelatesBareNames) {
  parse("dirt.png\ngrass.png\ndirt-grass-0110.png\n", true);
  ASSERT_EQ(field.tile_count, 3);
  EXPECT_EQ(field.tile_relations[0], 0);
  EXPECT_EQ(field.tile_relations[2], 0x000106);
}

}  // namespace

// Every number a tile kind keeps, for checking that none is NaN or infinite.
static std::vector<float> tile_numbers(const Terrain &t, int tile) {
  std::vector<float> v;
  for (int i = 0; i < 8; i++) {
    v.insert(v.end(), {t.friction_value[tile][i], t.friction_speed[tile][i],
                       t.roll_resist_coef[tile][i][0], t.roll_resist_coef[tile][i][1],
                       t.roll_resist_speed[tile][i]});
  }
  for (const RoostType &r : t.roost_types[tile]) {
    v.insert(v.end(), {r.count, r.dig, r.slip_threshold, r.slow_angle, r.fast_angle, r.slow_speed,
                       r.fast_speed, r.size, r.grow, r.drag, r.vertical_scale, r.randomize});
  }
  return v;
}

TEST_F(Tiles, HostileNumbersAndNamesNeverReachTheTables) {
  parse("texture ../../etc/passwd\n"
        "friction nan 5\n"          // line 2
        "friction 1 inf\n"          // line 3
        "friction 0.5 10\n"
        "roll_resist 1 -inf 3\n"    // line 5
        "roll_resist 1e999 1 3\n"   // line 6: beyond a float, inf for sscanf
        "roost count=nan size=inf drag=1e999 r=nan dig=2 texture=/etc/passwd\n"
        "roost count=1e39 size=-1e39 grow=3.4028235e38 dig=3\n"  // finite, beyond a float
        "addtile\n"
        "texture @fine.png\n"
        "roost texture=\"@a/../../b.png\"\n"
        "addtile\n");
  ASSERT_EQ(field.tile_count, 2);
  for (int tile = 0; tile < 2; tile++)
    for (float v : tile_numbers(field, tile)) ASSERT_TRUE(isfinite(v)) << tile;
  EXPECT_EQ(field.friction_value[0][0], 0.5f);   // the one good point
  EXPECT_EQ(field.friction_speed[0][1], 0.0f);   // and no other
  EXPECT_EQ(field.roll_resist_speed[0][0], 1.0f);  // no good roll_resist point: the default
  const RoostType &r = field.roost_types[0][0];
  EXPECT_EQ(r.count, 10.0f);  // the defaults stay
  EXPECT_EQ(r.size, 0.25f);
  EXPECT_EQ(r.drag, 0.5f);
  EXPECT_EQ(r.colour[0], 255);
  EXPECT_EQ(r.dig, 2.0f);
  const RoostType &beyond = field.roost_types[0][1];
  EXPECT_EQ(beyond.count, 10.0f);
  EXPECT_EQ(beyond.size, 0.25f);
  EXPECT_EQ(beyond.grow, 4.0f);  // the default
  EXPECT_EQ(beyond.dig, 3.0f);
  for (int line : {2, 3, 5, 6}) {
    std::string text = "tileinfo line " + std::to_string(line) + ": ignoring ";
    EXPECT_TRUE(message_seen(text.c_str())) << text;
  }
  EXPECT_TRUE(message_seen("tileinfo warning: count is not a finite number"));
  EXPECT_TRUE(message_seen("tileinfo warning: r is not a finite number"));
  for (const char *name : {"../../etc/passwd", "/etc/passwd", "@a/../../b.png"}) {
    std::string text = std::string("Warning: ignoring file name '") + name + "'";
    EXPECT_TRUE(message_seen(text.c_str())) << text;
  }
}

TEST_F(Tiles, LegacyLinesWithHostileNumbersOrNamesKeepTheirPlace) {
  parse("nan 1 2 dirt.png\n"
        "1 -3 inf grass.png\n"
        "0.7 -2 4 ../../../etc/passwd\n"
        "/etc/shadow\n",
        true);
  // Dropping a line would renumber the tile map, so every line stays a tile.
  ASSERT_EQ(field.tile_count, 4);
  EXPECT_EQ(field.friction_value[0][0], 1.0f);
  EXPECT_EQ(field.roll_resist_coef[0][0][1], 15.0f);
  EXPECT_EQ(field.roll_resist_coef[1][0][0], 5.0f);
  EXPECT_EQ(field.friction_value[2][0], 0.7f);
  EXPECT_EQ(field.roll_resist_coef[2][0][0], 0.0f);  // limited to 0, as "tileinfo" limits it
  EXPECT_EQ(field.roll_resist_coef[2][0][1], 4.0f);
  for (int tile = 0; tile < 4; tile++)
    for (float v : tile_numbers(field, tile)) ASSERT_TRUE(isfinite(v)) << tile;
  EXPECT_TRUE(message_seen("texturelist line 1: ignoring"));
  EXPECT_TRUE(message_seen("texturelist line 2: ignoring"));
  EXPECT_TRUE(message_seen("Warning: ignoring file name '@../../../etc/passwd'"));
  EXPECT_TRUE(message_seen("Warning: ignoring file name '@/etc/shadow'"));
}

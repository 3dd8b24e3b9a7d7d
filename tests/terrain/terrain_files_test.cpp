// Loading and saving the ground files: round trips, the raw and PNG height forms, and every
// broken input a track folder can hold.
#include <gtest/gtest.h>
#include <math.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>

#include <string>
#include <vector>

#include "services/image.h"
#include "services/vfs.h"
#include "terrain/terrain.h"
#include "terrain_fixtures.h"

namespace {

Terrain field, loaded;

class Files : public ::testing::Test {
 protected:
  void SetUp() override {
    lighting_read("/nonexistent/lighting");
    clear_messages();
  }
  void TearDown() override {
    terrain_free(&field);
    terrain_free(&loaded);
  }
};

const int kK = 7, kN = 257;

TEST_F(Files, FlatFieldRoundTripsExactly) {
  ASSERT_TRUE(terrain_create_flat(&field, kK, 2.5f));
  for (int i = 0; i < kN * kN; i++) field.heights[i] = 12.5f;
  for (int i = 0; i < (1 << (2 * kK)); i++) field.tile_map[i] = 0;
  std::string folder = make_temp_folder("flat");
  ASSERT_TRUE(terrain_save_to(&field, folder.c_str()));
  write_file_bytes(folder + "/tileinfo", "texture @a.png\naddtile\n");
  ASSERT_TRUE(terrain_load_grid(&loaded, folder.c_str()));
  EXPECT_EQ(loaded.size_exponent, kK);
  EXPECT_EQ(loaded.spacing, 2.5f);
  EXPECT_EQ(memcmp(field.heights, loaded.heights, kN * kN * sizeof(float)), 0);
  EXPECT_EQ(memcmp(field.shading, loaded.shading, kN * kN * 3), 0);
  EXPECT_EQ(read_file_bytes(folder + "/terrain.hf"), "7 2.500000 12.500000 12.500000\n");
}

TEST_F(Files, ShapedFieldRoundTripsWithinOneHeightUnit) {
  ASSERT_TRUE(terrain_create_flat(&field, kK, 2.0f));
  for (int row = 0; row < kN; row++)
    for (int col = 0; col < kN; col++)
      field.heights[row * kN + col] = 3.0f + 10.0f * sinf(col * 0.05f) * cosf(row * 0.031f) + 0.01f * col;
  for (int i = 0; i < kN * kN * 3; i++) field.shading[i] = (uint8_t)(i % 128);
  for (int i = 0; i < (1 << (2 * kK)); i++) field.tile_map[i] = (uint8_t)(i % 3);
  std::string folder = make_temp_folder("shaped");
  ASSERT_TRUE(terrain_save_to(&field, folder.c_str()));
  write_file_bytes(folder + "/tileinfo", "addtile\naddtile\naddtile\n");
  ASSERT_TRUE(terrain_load_grid(&loaded, folder.c_str()));
  float unit = (field.max_height - field.min_height) / 65535.0f;
  float worst = 0;
  for (int i = 0; i < kN * kN; i++) worst = fmaxf(worst, fabsf(field.heights[i] - loaded.heights[i]));
  EXPECT_LE(worst, unit + 1e-5f);
  EXPECT_EQ(memcmp(field.shading, loaded.shading, kN * kN * 3), 0);
  EXPECT_EQ(memcmp(field.tile_map, loaded.tile_map, 1 << (2 * kK)), 0);
  // The same through the doubled "shading.ppm" alone: halved back to what was stored.
  remove((folder + "/shadingx2.ppm").c_str());
  terrain_free(&loaded);
  ASSERT_TRUE(terrain_load_grid(&loaded, folder.c_str()));
  EXPECT_EQ(memcmp(field.shading, loaded.shading, kN * kN * 3), 0);
  // What outside tools make of the files.
  const std::string terrain = shell_quoted(folder + "/terrain.png");
  EXPECT_EQ(run_command("identify -format '%w %h %z %[colorspace]' " + terrain), "257 257 16 Gray");
  EXPECT_EQ(run_command("identify -format '%w %h %z' " + shell_quoted(folder + "/shading.ppm")),
            "257 257 8");
  int status = 0;
  run_command("pngcheck -q " + terrain, &status);
  EXPECT_EQ(status, 0);
}

TEST_F(Files, RawSamplesAfterTheHeader) {
  std::vector<unsigned short> samples(kN * kN);
  for (int i = 0; i < kN * kN; i++) samples[i] = (unsigned short)(i * 7);
  std::string folder = write_track("raw", kK, "7 2 -10 100\n:", sample_bytes(samples));
  ASSERT_TRUE(terrain_load_grid(&loaded, folder.c_str()));
  for (int i : {0, 1, 300, kN * kN - 1})
    EXPECT_NEAR(loaded.heights[i], -10 + 110 * samples[i] / 65535.0f, 1e-4f);
  EXPECT_EQ(loaded.shading[0], 127);  // "shading.ppm" halved
}

TEST_F(Files, HeaderValuesTheGroundCannotUseAreRefused) {
  // Besides values out of range: numbers each finite whose height range (max - min), extent
  // (spacing x 2^(k+1)) or reciprocal spacing is not, which would make every height or query
  // non-finite.
  const char *headers[] = {"6 2 0 10",      "13 2 0 10",         "-1 2 0 10",  "7 0 0 10",
                           "7 -2 0 10",     "7 2 5 1",           "7 2",        "seven 2 0 10",
                           "7 2 -3e38 3e38", "7 2 -1e34 1e34",   "7 1e37 0 10", "7 1e39 0 10",
                           "7 1e-40 0 10"};
  for (const char *header : headers) {
    clear_messages();
    std::string folder = write_track("header", kK, header);
    EXPECT_FALSE(terrain_load_grid(&loaded, folder.c_str())) << header;
    EXPECT_TRUE(message_seen("Bad height field parameters")) << header;
    EXPECT_EQ(loaded.heights, nullptr);
  }
  // A range just inside the limit still loads, with every height finite.
  std::string folder = write_track("header-wide", kK, "7 2 -1e33 1e33 :",
                                   sample_bytes(std::vector<unsigned short>(kN * kN, 65535)));
  ASSERT_TRUE(terrain_load_grid(&loaded, folder.c_str()));
  for (int i = 0; i < kN * kN; i++) ASSERT_TRUE(isfinite(loaded.heights[i])) << i;
}

TEST_F(Files, ShortFilesFailInsteadOfReadingPastTheirEnd) {
  std::string folder = write_track("short", kK, "7 2 0 10 :", std::string(1000, '\1'));
  EXPECT_FALSE(terrain_load_grid(&loaded, folder.c_str()));
  EXPECT_TRUE(message_seen("Error reading heights"));
  folder = write_track("shortmap", kK, "7 2 0 10\n");
  write_file_bytes(folder + "/tilemap", std::string(100, '\0'));
  EXPECT_FALSE(terrain_load_grid(&loaded, folder.c_str()));
  EXPECT_TRUE(message_seen("Error reading tilemap"));
}

TEST_F(Files, HeightImagesMissingSmallOrBroken) {
  // No image: flat at the minimum.
  std::string folder = write_track("noimage", kK, "7 2 4 10\n");
  ASSERT_TRUE(terrain_load_grid(&loaded, folder.c_str()));
  EXPECT_EQ(loaded.heights[12345], 4.0f);
  terrain_free(&loaded);
  // A 2 x 3 image: its last column and row stand for the rest of the field.
  const unsigned short small[6] = {0, 65535, 13107, 26214, 39321, 52428};
  ASSERT_TRUE(image_write_png_gray16((folder + "/terrain.png").c_str(), small, 2, 3));
  ASSERT_TRUE(terrain_load_grid(&loaded, folder.c_str()));
  EXPECT_FLOAT_EQ(loaded.heights[0], 4.0f);
  EXPECT_FLOAT_EQ(loaded.heights[200], 10.0f);            // row 0, col 200 -> (1, 0)
  EXPECT_NEAR(loaded.heights[200 * kN + 0], 7.6f, 1e-4f);  // row 200 -> row 2
  EXPECT_NEAR(loaded.heights[kN * kN - 1], 8.8f, 1e-4f);
  terrain_free(&loaded);
  // A file that is there but no PNG: still flat, but said.
  write_file_bytes(folder + "/terrain.png", "not a picture at all");
  ASSERT_TRUE(terrain_load_grid(&loaded, folder.c_str()));
  EXPECT_EQ(loaded.heights[0], 4.0f);
  EXPECT_TRUE(message_seen("terrain.png': the ground is left flat"));
}

TEST_F(Files, TileTablesAndMaps) {
  // Entries beyond the table read as its last tile.
  std::string folder = write_track("tiles", kK, "7 2 0 1\n");
  write_file_bytes(folder + "/tileinfo", "addtile\naddtile\n");
  std::string map((size_t)1 << (2 * kK), '\1');
  map[5] = (char)200;
  write_file_bytes(folder + "/tilemap", map);
  ASSERT_TRUE(terrain_load_grid(&loaded, folder.c_str()));
  EXPECT_EQ(loaded.tile_count, 2);
  EXPECT_EQ(loaded.tile_map[5], 1);
  terrain_free(&loaded);
  // A table without tiles has nothing for the map to point at.
  write_file_bytes(folder + "/tileinfo", "friction 1 1\n");
  EXPECT_FALSE(terrain_load_grid(&loaded, folder.c_str()));
  EXPECT_TRUE(message_seen("Error reading tileinfo"));
  // Without "tileinfo" the legacy "texturelist"; without either the load fails.
  remove((folder + "/tileinfo").c_str());
  write_file_bytes(folder + "/texturelist", "a.png\nb.png\n");
  ASSERT_TRUE(terrain_load_grid(&loaded, folder.c_str()));
  EXPECT_EQ(loaded.tile_count, 2);
  terrain_free(&loaded);
  remove((folder + "/texturelist").c_str());
  clear_messages();
  EXPECT_FALSE(terrain_load_grid(&loaded, folder.c_str()));
  EXPECT_TRUE(message_seen("Can't open 'texturelist'"));
}

TEST_F(Files, ShadingAndShadowImages) {
  std::string folder = write_track("images", kK, "7 2 0 1\n");
  write_file_bytes(folder + "/shadingx2.ppm", ppm_bytes(3, 2, std::vector<uint8_t>(18, 9)));
  EXPECT_FALSE(terrain_load_grid(&loaded, folder.c_str()));
  EXPECT_TRUE(message_seen("Bad shading dimensions (3x2)"));
  write_file_bytes(folder + "/shadingx2.ppm", ppm_bytes(kN, kN, std::vector<uint8_t>(kN * kN * 3, 200)));
  std::string pgm = "P5\n257 257\n255\n";
  for (int i = 0; i < kN * kN; i++) pgm.push_back((char)(i % 256));
  write_file_bytes(folder + "/shadows.pgm", pgm);
  ASSERT_TRUE(terrain_load_grid(&loaded, folder.c_str()));
  EXPECT_EQ(loaded.shading[7], 200);  // as stored
  EXPECT_EQ(loaded.shadow_amount[0], 255);  // 0 = shadowed in the file
  EXPECT_EQ(loaded.shadow_amount[300], 255 - 300 % 256);
  terrain_free(&loaded);
  write_file_bytes(folder + "/shadows.pgm", "P5\n2 2\n255\n\1\2\3\4");
  EXPECT_FALSE(terrain_load_grid(&loaded, folder.c_str()));
  write_file_bytes(folder + "/shadows.pgm", "P5\n257 257\n255\nshort");
  clear_messages();
  EXPECT_FALSE(terrain_load_grid(&loaded, folder.c_str()));
  EXPECT_TRUE(message_seen("Error reading shadows"));
}

TEST_F(Files, MissingFilesAreNamed) {
  std::string folder = make_temp_folder("missing");
  EXPECT_FALSE(terrain_load_grid(&loaded, folder.c_str()));
  EXPECT_TRUE(message_seen("Can't open 'terrain.hf'"));  // the log file has the whole path
  EXPECT_EQ(track_file_open(folder.c_str(), "nothing", "rb", 0), nullptr);
  // Saving into a folder that cannot be made reports the first file.
  ASSERT_TRUE(terrain_create_flat(&field, kK, 2.0f));
  clear_messages();
  EXPECT_FALSE(terrain_save_to(&field, "/proc/no-such-track"));
  EXPECT_TRUE(message_seen("Can't open 'terrain.hf'"));
}

}  // namespace

namespace {

TEST_F(Files, ASaveThatFailsPartWayLeavesTheOldTrack) {
  ASSERT_TRUE(terrain_create_flat(&field, kK, 2.0f));
  for (int i = 0; i < kN * kN; i++) field.heights[i] = 5;
  std::string folder = make_temp_folder("save");
  ASSERT_TRUE(terrain_save_to(&field, folder.c_str()));
  std::string dir = folder + "/";
  const char *names[] = {"terrain.hf", "terrain.png", "shading.ppm", "tilemap"};
  std::vector<std::string> before;
  for (const char *name : names) before.push_back(read_file_bytes(dir + name));
  ASSERT_FALSE(before[1].empty());
  // A shaped ground's picture, saved elsewhere, gives the size the picture takes.
  for (int i = 0; i < kN * kN; i++) field.heights[i] = 5 + 3 * sinf(i * 0.37f);
  std::string elsewhere = make_temp_folder("save-whole");
  ASSERT_TRUE(terrain_save_to(&field, elsewhere.c_str()));
  long picture = (long)read_file_bytes(elsewhere + "/terrain.png").size();
  // Under a limit on file sizes only a few bytes short of the picture (its last bytes then fail
  // as late as the close), or far below it, the save fails, and every file of the track stays as
  // it was, with no temporary file left over.
  for (long limit : {picture - 3, 4096L}) {
    SCOPED_TRACE(limit);
    ASSERT_GT(limit, 64);
    struct rlimit saved, small;
    ASSERT_EQ(0, getrlimit(RLIMIT_FSIZE, &saved));
    small = saved;
    small.rlim_cur = (rlim_t)limit;
    void (*saved_handler)(int) = signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(0, setrlimit(RLIMIT_FSIZE, &small));
    int ok = terrain_save_to(&field, folder.c_str());
    ASSERT_EQ(0, setrlimit(RLIMIT_FSIZE, &saved));
    signal(SIGXFSZ, saved_handler);
    EXPECT_FALSE(ok);
    for (int k = 0; k < 4; k++) EXPECT_EQ(before[k], read_file_bytes(dir + names[k])) << names[k];
    EXPECT_EQ("", temporaries_left(dir));
  }
}

}  // namespace

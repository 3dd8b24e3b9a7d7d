// What start-up derives before the window opens: the render settings from the user settings,
// and the track and demo lists from the data folder.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <string>

#include "frontend/startup.h"
#include "frontend/track_list.h"
#include "services/model.h"
#include "services/settings.h"
#include "sim/spray.h"
#include "support/test_files.h"
#include "terrain/terrain.h"
#include "ui/settings.h"

namespace {

// Settings and derived values are globals, so each case has to set up whatever it relies on before
// deriving.
TEST(DerivedRenderSettings, FollowTheGraphicsSettings) {
  struct Case {
    int preset;
    double model_detail;  // overrides the preset's Model Geometric Detail
    float tolerance, scale, bias;
    // The expected scales fit 2 - detail / 50 from 50 up and the cube of that below: 75 gives 0.5,
    // 25 gives 1.5 cubed, 0 gives 2 cubed.
    int lowest_level, texture_size, texture_level;
  } cases[] = {
      {kPresetCompatibility, 50, 0.125f / 70, 1, 0, 1, 64, 1},
      {kPresetHighDetail, 75, 0.125f / 90, 0.5f, 0, 0, 256, 0},
      {kPresetHighFps, 25, 0.125f / 50, 1.5f * 1.5f * 1.5f, 12.5f, 3, 64, 3},
      {kPresetNormal, 0, 0.125f / 70, 8, 50, 1, 128, 1},
  };
  for (const Case &c : cases) {
    apply_graphics_preset(c.preset);
    // Must come after the preset, which sets this value too and would overwrite it.
    setting_model_detail.value = c.model_detail;
    derive_render_settings();
    EXPECT_FLOAT_EQ(c.tolerance, terrain_lod_tolerance) << c.preset;
    EXPECT_FLOAT_EQ(c.scale, lod_scale) << c.preset;
    EXPECT_FLOAT_EQ(c.bias, lod_bias) << c.preset;
    EXPECT_EQ(c.lowest_level, ground_texture_lowest_level) << c.preset;
    EXPECT_EQ(c.texture_size, ground_texture_size) << c.preset;
    EXPECT_EQ(c.texture_level, texture_detail) << c.preset;
  }
  // Read after the loop, so this is the value the last case left, the Normal preset.
  EXPECT_EQ(1000, roost_frequency);
  apply_graphics_preset(kPresetCompatibility);
}

// A failed ASSERT returns from this helper only; the calling test runs on, though marked as
// failed.
void put(const std::string &root, const std::string &name, const std::string &bytes) {
  std::string path = root + "/" + name;
  // The search starts past root, which must already exist, and stops before the file name:
  // "demos/plain.zrdemo" makes only "demos". mkdir's result is ignored because an earlier call may
  // have made the folder.
  for (size_t slash = path.find('/', root.size() + 1); slash != std::string::npos;
       slash = path.find('/', slash + 1))
    mkdir(path.substr(0, slash).c_str(), 0755);
  ASSERT_TRUE(write_file_bytes(path, bytes)) << path;
}

// The data folder must be chosen before the game's file index is first built, once per test
// process (each test runs in its own).
TEST(TrackAndDemoLists, FoldersWithAHeightFieldSortedByLongName) {
  std::string data = make_temp_folder("kestrax-tracks");
  put(data, "b/terrain.hf", "x");
  put(data, "b/desc", "Zeta Valley\r\nsecond line");
  put(data, "a/terrain.hf.gz", "x");
  put(data, "a/desc", "alpha park");
  put(data, "c/terrain.hf", "x");
  put(data, "c/terrain.hf.gz", "x");  // both forms: still one track
  put(data, "d/terrain.hf", "x");      // no desc: the folder names it
  put(data, "e/terrain.hf", "x");
  // An empty first line counts as an empty name; the folder name steps in only when desc is
  // absent.
  put(data, "e/desc", "\nnot the first line");
  put(data, "f/notes.txt", "not a track");
  put(data, "demos/sunday.race.zrdemo", "ZR05");
  put(data, "demos/plain.zrdemo", "ZR05");
  put(data, "demos/skip.txt", "");
  setenv("ZR_HOME", data.c_str(), 1);

  ASSERT_EQ(1, build_track_list());
  ASSERT_EQ(5, track_count);
  // Sorted by long name without case: the empty name leads, and "alpha park" precedes "Zeta
  // Valley", which a byte comparison would reverse.
  const char *folders[] = {"e", "a", "c", "d", "b"};
  const char *names[] = {"", "alpha park", "c", "d", "Zeta Valley"};
  for (int i = 0; i < 5; i++) {
    EXPECT_STREQ(folders[i], track_folders[i]) << i;
    EXPECT_STREQ(names[i], track_long_names[i]) << i;
  }
  EXPECT_EQ(5, setting_track.count);
  preselect_track("d");
  EXPECT_EQ(3, setting_track.selected);
  // An unknown folder leaves the earlier selection, index 3, in place.
  preselect_track("nowhere");
  EXPECT_EQ(3, setting_track.selected);

  build_demo_list();
  ASSERT_EQ(2, demo_count);
  EXPECT_STREQ("demos/plain.zrdemo", demo_files[0]);
  EXPECT_STREQ("plain", demo_names[0]);
  // Only the last extension is cut, so the inner ".race" stays.
  EXPECT_STREQ("sunday.race", demo_names[1]);
  EXPECT_STREQ("sunday.race", demo_rows[1].label);
  // A null label follows the last row.
  EXPECT_EQ(nullptr, demo_rows[2].label);
}

TEST(TrackAndDemoLists, NamesCompareWithoutCaseShorterFirst) {
  // "hill" equals the start of "hills", so length decides.
  EXPECT_LT(compare_track_names("Hill", "hills"), 0);
  EXPECT_EQ(0, compare_track_names("RABBIT hill", "rabbit HILL"));
  EXPECT_GT(compare_track_names("b", "A"), 0);
}

}  // namespace

// The default track as the game finds it: by data name, out of the base archive the build packs,
// through terrain_load with a GL context (when there is a display) and the gates and lighting
// readers. Its own executable, so the data folder is this build's bin/ from the first file on.
#include <gtest/gtest.h>
#include <stdlib.h>


#include "platform/window.h"
#include "terrain/terrain.h"
#include "terrain_fixtures.h"
#include "support/test_display.h"

namespace {

class TrackArchive : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { setenv("ZR_HOME", KX_BIN_DIR, 1); }
  void TearDown() override {
    timing_gates_free();
    terrain_free(track_terrain);
  }
};

TEST_F(TrackArchive, GroundAndGatesLoadByDataName) {
  ASSERT_TRUE(terrain_load_grid(track_terrain, "@rabbithill"));
  EXPECT_EQ(track_terrain->tile_count, 18);
  EXPECT_NE(track_terrain->tile_images[0], nullptr);  // the tile pictures come out of the archive
  EXPECT_EQ(track_terrain->tile_image_width[0], 128);
  ASSERT_TRUE(timing_gates_load("@rabbithill/timing_gates"));
  EXPECT_GE(starting_gate_count, 20);
  EXPECT_GT(first_lap_timed, 0);
  EXPECT_TRUE(lighting_read("@rabbithill/lighting"));
  EXPECT_GT(fog_density, 0.0f);
}

TEST_F(TrackArchive, TerrainLoadWithAContext) {
  ASSERT_TRUE(test_display_available()) << "no display: the suites run under xvfb-run";
  Window *window = window_open_gl("terrain test", 320, 240, 32, 0, 24, 0, 0);
  ASSERT_NE(window, nullptr);
  clear_messages();
  ASSERT_TRUE(terrain_load(track_terrain, "@rabbithill", kRenderingSoftware));
  EXPECT_TRUE(message_seen("Terrain texture rendering with TexSubImage"));
  EXPECT_EQ(track_terrain->rendering_method, kRenderingSoftware);
  EXPECT_NE(track_terrain->roost_types[0][0].texture, 0u);  // "@roost.png"
  ASSERT_TRUE(timing_gates_load("@rabbithill/timing_gates"));
  lighting_load("@rabbithill/lighting");
  for (int face = 0; face < kSkyFaces; face++) EXPECT_NE(sky_textures[face], 0u) << face;
  EXPECT_NE(sky_env_texture, 0u);
  terrain_free(track_terrain);
  window_close_gl(window);
}

}  // namespace

// The whole scene of the default track near the start, from the chase camera and from the
// rider's eyes, saved as pictures and checked for the sky above and textured ground below.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <GL/gl.h>

#include <string>
#include <vector>

#include "frontend/bike_setup.h"
#include "frontend/cameras.h"
#include "platform/window.h"
#include "race/race_harness.h"
#include "race/race_tick.h"
#include "render/scene.h"
#include "services/gl_caps.h"
#include "services/image.h"
#include "sim/bike.h"
#include "support/test_display.h"
#include "support/test_files.h"
#include "terrain/terrain.h"
#include "terrain/track.h"

namespace {

const int kWidth = 1280, kHeight = 720;

std::vector<unsigned char> read_frame() {
  std::vector<unsigned char> pixels((size_t)kWidth * kHeight * 3);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, kWidth, kHeight, GL_RGB, GL_UNSIGNED_BYTE, pixels.data());
  return pixels;
}

std::string output_path(const char *name) {
  const char *root = getenv("KX_TEST_OUTPUT");
  return std::string(root ? root : "/tmp") + "/" + name;
}

// Distinct colours (reduced to 5 bits a channel) among the pixels of rows y0..y1 (from the top).
int colour_variety(const std::vector<unsigned char> &p, int y0, int y1) {
  std::vector<char> seen(1 << 15, 0);
  int count = 0;
  for (int y = y0; y < y1; y++) {
    const unsigned char *row = &p[(size_t)(kHeight - 1 - y) * kWidth * 3];
    for (int x = 0; x < kWidth; x++) {
      int key = (row[x * 3] >> 3) << 10 | (row[x * 3 + 1] >> 3) << 5 | (row[x * 3 + 2] >> 3);
      if (!seen[key]) seen[key] = 1, count++;
    }
  }
  return count;
}

class SceneTest : public ::testing::Test {
 protected:
  static Window *window;
  static FrameInfo *frame;
  static int slot;

  static void SetUpTestSuite() {
    if (!test_display_available()) return;
    setenv("ZR_HOME", KX_BIN_DIR, 1);
    setenv("XDG_DATA_HOME", make_temp_folder("scene-home").c_str(), 1);
    window = open_test_window("scene test", kWidth, kHeight, &frame);
    if (!window) return;
    gl_probe_capabilities();
    glEnable(GL_CULL_FACE);
    if (!race_harness_open("rabbithill", "crf450(2011)", "7", apply_bike_setup)) return;
    int lineup[kMaxBikes] = {1, 2, 2, 2};
    if (!race_harness_setup(lineup, 0, 3, 0)) return;
    for (int s = 0; s < kMaxBikes; s++)
      if (bike_table[s] && bike_kinds[s] == BIKE_LOCAL) slot = s;
    race_harness_run(64, nullptr, nullptr);
  }
  static void TearDownTestSuite() {
    race_harness_close();
    if (window) {
      frame_end(window);
      window_close_gl(window);
    }
  }
  void SetUp() override {
    if (!window || slot < 0) GTEST_SKIP() << "no display or no race";
  }

  // Draws a view, saves it and checks what every race view shows: a textured sky in the top
  // rows and the ground, not one flat colour, in the bottom ones.
  void check_view(const char *name) {
    std::vector<unsigned char> pixels = read_frame();
    ASSERT_TRUE(image_write_png_rgb_bottom_up(output_path(name).c_str(), pixels.data(), kWidth,
                                              kHeight));
    EXPECT_GT(colour_variety(pixels, 0, 60), 8) << name << ": the sky box";
    EXPECT_GT(colour_variety(pixels, kHeight - 200, kHeight), 40) << name << ": the ground";
    EXPECT_GT(track_terrain->drawn_vertex_count, 1000) << name;
    EXPECT_GT(billboards_drawn, 0) << name;
  }
};

Window *SceneTest::window;
FrameInfo *SceneTest::frame;
int SceneTest::slot = -1;

TEST_F(SceneTest, ChaseAndFirstPersonViewsOfTheStart) {
  set_projection(kWidth, kHeight);
  Bike *bike = bike_table[slot];
  ChaseCameraInput input = {};
  const float centre[3] = {0, 2.52f, 0.52f};
  ASSERT_TRUE(chase_camera_follow(bike, centre, &input));
  input.own_bike = 1;
  float eye[3], rotation[9];
  chase_camera_pose(&input, track_terrain, eye, rotation);
  // A few frames, so the near ring of ground textures fills in around the viewer.
  for (int i = 0; i < 100; i++) render_scene(eye, rotation, -1);
  check_view("scene_chase.png");
  for (int i = 0; i < 100; i++) render_on_bike_view(bike_rider_body(bike), slot);
  check_view("scene_first_person.png");
}

}  // namespace

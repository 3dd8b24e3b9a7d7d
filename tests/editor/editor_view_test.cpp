// The editor's top view of the default track under the suite's display: the ground from above,
// the panel on the left and the brush around the pointer, saved as a player sees it.
#include <GL/gl.h>
#include <gtest/gtest.h>
#include <math.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "editor/editor.h"
#include "editor/editor_local.h"
#include "frontend/bike_setup.h"
#include "platform/window.h"
#include "race/race_harness.h"
#include "render/scene.h"
#include "services/font.h"
#include "services/gl_caps.h"
#include "services/image.h"
#include "support/test_display.h"
#include "support/test_files.h"
#include "terrain/terrain.h"
#include "terrain/track.h"

namespace {

const int kWidth = 1280, kHeight = 720;

TEST(EditorView, TheTopViewShowsTheGroundThePanelAndTheBrush) {
  ASSERT_TRUE(test_display_available()) << "no display";
  setenv("ZR_HOME", KX_BIN_DIR, 1);
  setenv("XDG_DATA_HOME", make_temp_folder("editor-view-home").c_str(), 1);
  FrameInfo *frame = nullptr;
  Window *window = open_test_window("editor view", kWidth, kHeight, &frame);
  ASSERT_NE(nullptr, window);
  gl_probe_capabilities();
  load_fonts();
  ASSERT_TRUE(race_harness_open("rabbithill", "crf450(2011)", "7", apply_bike_setup));
  ASSERT_TRUE(race_harness_setup(nullptr, 0, 1, 0));
  screen_width = kWidth;
  screen_height = kHeight;
  set_projection(kWidth, kHeight);
  editor_open(track_terrain);
  editor_zoom.value = 1;  // half the field across the window height
  cursor_x = 900, cursor_y = 360;
  for (int i = 0; i < 60; i++) editor_draw();

  std::vector<unsigned char> p((size_t)kWidth * kHeight * 3);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, kWidth, kHeight, GL_RGB, GL_UNSIGNED_BYTE, p.data());
  std::string out = std::string(getenv("KX_TEST_OUTPUT")) + "/editor.png";
  ASSERT_TRUE(image_write_png_rgb_bottom_up(out.c_str(), p.data(), kWidth, kHeight));
  auto at = [&](int x, int y) { return &p[((size_t)(kHeight - 1 - y) * kWidth + x) * 3]; };
  // The brush's white circle of Radius 64 pixels around the pointer.
  int white = 0;
  for (int a = 0; a < 360; a += 5) {
    int x = 900 + (int)(64 * cosf(a * 3.14159f / 180)), y = 360 + (int)(64 * sinf(a * 3.14159f / 180));
    for (int dy = -1; dy <= 1; dy++)
      for (int dx = -1; dx <= 1; dx++) {
        const unsigned char *c = at(x + dx, y + dy);
        if (c[0] > 240 && c[1] > 240 && c[2] > 240) {
          white++;
          dx = dy = 2;
        }
      }
  }
  EXPECT_GT(white, 50);
  // The ground has many colours; the panel (its left 225 pixels) is darkened beside it.
  double panel = 0, ground = 0;
  for (int y = 600; y < 700; y++)
    for (int x = 0; x < 200; x++) panel += at(x, y)[0] + at(x, y)[1] + at(x, y)[2];
  for (int y = 600; y < 700; y++)
    for (int x = 400; x < 600; x++) ground += at(x, y)[0] + at(x, y)[1] + at(x, y)[2];
  EXPECT_LT(panel, ground * 0.8);
  EXPECT_GT(track_terrain->drawn_vertex_count, 100);
  editor_close();
  race_harness_close();
  frame_end(window);
  window_close_gl(window);
}

}  // namespace

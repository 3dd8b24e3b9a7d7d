// The widget kit's page transform and the geometry its drawing stores, with a GL context: the
// pen and pixel scale of a page letterboxed either way, and a slider's hit rectangle and track.
#include <GL/gl.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include "platform/window.h"
#include "services/font.h"
#include "services/view_camera.h"
#include "support/test_display.h"
#include "support/test_files.h"
#include "ui/widgets.h"

namespace {

TEST(WidgetDrawing, PagesLetterboxAndSlidersStoreWhereTheyWereDrawn) {
  ASSERT_TRUE(test_display_available()) << "no display: the suites run under xvfb-run";
  setenv("ZR_HOME", KX_BIN_DIR, 1);
  FrameInfo *frame = nullptr;
  Window *window = open_test_window("widgets", 320, 240, &frame);
  ASSERT_NE(nullptr, window);
  load_fonts();
  struct Case {
    float hw, hh;
    int width, height;
    float pen_x, pen_y, scale;
  } cases[] = {
      // Twice as wide as high: bars left and right, 512 / 32 pixels a unit, the left bar
      // (2 - 4/3) x 32 / 2 units wide added to x.
      {2, 1, 1024, 512, 1 + (2 - 4.0f / 3) * 32 / 2, -2, 16},
      // Square: bars above and below, 3 x 600 / (4 x 32) pixels a unit, the top bar
      // (1 - 3/4) x 2 x 32 / 3 units taken from y.
      {1, 1, 600, 600, 1, -2 - (1 - 0.75f) * 2 * 32 / 3, 3 * 600.0f / 128},
  };
  for (const Case &c : cases) {
    view_half_width = c.hw;
    view_half_height = c.hh;
    screen_width = c.width;
    screen_height = c.height;
    float pen[2], scale[2];
    ui_begin_page(32, 1, -2, pen, scale);
    EXPECT_FLOAT_EQ(c.pen_x, pen[0]) << c.width;
    EXPECT_FLOAT_EQ(c.pen_y, pen[1]) << c.width;
    EXPECT_FLOAT_EQ(c.scale, scale[0]) << c.width;
    EXPECT_FLOAT_EQ(-c.scale, scale[1]) << c.width;

    SliderWidget slider = make_slider("Volume", 4, 1, 0, 10);
    ui_slider(&slider, 0, pen, scale, 20, 0, 0.5f);
    SliderLayout layout = ui_slider_layout(&slider, 20, 0.5f);
    EXPECT_EQ((int)((pen[0] + layout.track_start) * scale[0]), slider.track_x0);
    EXPECT_EQ((int)((pen[0] + 20) * scale[0]), slider.track_x1);
    EXPECT_EQ((int)(pen[0] * scale[0]), slider.rect.x0);
    EXPECT_EQ((int)((pen[1] + 1) * scale[1]), slider.rect.y0);
    EXPECT_EQ((int)(pen[1] * scale[1]), slider.rect.y1);
    // A widget moved down a row is hit a row lower.
    ui_move(pen, 0, -1.375f);
    ButtonWidget button = make_button("Next");
    ui_button(&button, 1, pen, scale, 5, 0.5f);
    EXPECT_EQ((int)((c.pen_y - 1.375f) * scale[1]), button.rect.y1);
    ui_end();
  }
  GLint depth = -1;
  glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &depth);
  EXPECT_EQ(1, depth) << "every page popped its matrix";
  frame_end(window);
  window_close_gl(window);
}

}  // namespace

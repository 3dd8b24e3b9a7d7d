// The race HUD drawn over a cleared frame of the default track's race: the tachometer with its
// needle and gear, the pit board with its text, the status lines and the final results board
// with its bands and penalty line, probed at the places the HUD's transforms put them; and the
// texts and gaps the HUD computes.
#include <GL/gl.h>
#include <gtest/gtest.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "platform/window.h"
#include "race/race_harness.h"
#include "race/race_progress.h"
#include "race/race_setup.h"
#include "race/race_tick.h"
#include "render/hud.h"
#include "render/scene.h"
#include "services/font.h"
#include "services/image.h"
#include "services/small.h"
#include "services/texture.h"
#include "services/view_camera.h"
#include "sim/bike.h"
#include "sim/lap_progress.h"
#include "sim/physics_world.h"
#include "support/test_display.h"
#include "support/test_files.h"
#include "terrain/terrain.h"
#include "ui/bike_setup.h"

namespace {

const int kWidth = 1024, kHeight = 768;

struct Rgb {
  int r, g, b;
};

class HudFrame : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(test_display_available()) << "no display: the suites run under xvfb-run";
    std::string home = make_temp_folder("hud-home");
    setenv("XDG_DATA_HOME", home.c_str(), 1);
    setenv("ZR_HOME", KX_BIN_DIR, 1);
    window = open_test_window("hud", kWidth, kHeight, &frame);
    ASSERT_NE(nullptr, window);
    ASSERT_EQ(kWidth, frame->width);
    set_projection(kWidth, kHeight);  // the scene's own 110 degree view
    load_fonts();
    hud_tach_texture = texture_get("!@tach.png");
    hud_shifter_texture = texture_get("!@shifter.png");
    hud_pitboard_texture = texture_get("!@pitboard.png");
    ASSERT_TRUE(race_harness_open("rabbithill", "crf450(2011)", "7", apply_bike_setup));
    opened = true;
  }
  void TearDown() override {
    if (opened) race_harness_close();
    if (window) {
      frame_end(window);
      window_close_gl(window);
    }
  }
  // The pixel where the view point (x, y) at distance 1 lands, from the top left.
  static void to_pixel(float x, float y, int *px, int *py) {
    *px = (int)((x / view_half_width + 1) / 2 * kWidth);
    *py = (int)((1 - y / view_half_height) / 2 * kHeight);
  }
  Rgb at(float x, float y) const {
    int px, py;
    to_pixel(x, y, &px, &py);
    const unsigned char *p = &shot[((size_t)(kHeight - 1 - py) * kWidth + px) * 3];
    return {p[0], p[1], p[2]};
  }
  // Pixels in the box of view points (x0, y0)..(x1, y1) for which test holds.
  template <typename Test>
  int count_in(float x0, float y0, float x1, float y1, Test test) const {
    int ax, ay, bx, by, n = 0;
    to_pixel(x0, y0, &ax, &ay);
    to_pixel(x1, y1, &bx, &by);
    for (int y = std::min(ay, by); y <= std::max(ay, by); y++)
      for (int x = std::min(ax, bx); x <= std::max(ax, bx); x++) {
        const unsigned char *p = &shot[((size_t)(kHeight - 1 - y) * kWidth + x) * 3];
        n += test(Rgb{p[0], p[1], p[2]});
      }
    return n;
  }
  Window *window = nullptr;
  FrameInfo *frame = nullptr;
  bool opened = false;
  std::vector<unsigned char> shot;
};

::testing::AssertionResult near(Rgb want, Rgb got, int tolerance) {
  if (abs(want.r - got.r) <= tolerance && abs(want.g - got.g) <= tolerance &&
      abs(want.b - got.b) <= tolerance)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "want (" << want.r << ", " << want.g << ", " << want.b
                                       << ") got (" << got.r << ", " << got.g << ", " << got.b
                                       << ")";
}

TEST_F(HudFrame, TachometerGearAndPitBoardWhereTheyBelong) {
  int lineup[kMaxBikes] = {PARTICIPANT_ROBOT, PARTICIPANT_HUMAN, PARTICIPANT_ROBOT};
  ASSERT_TRUE(race_harness_setup(lineup, 0, 3, 0));
  ASSERT_EQ(1, viewed_bike);
  Bike *bike = bike_table[viewed_bike];
  ASSERT_NE(nullptr, bike);
  // Upright needle (8000 rpm) in third gear, one second after set-up.
  bike->engine_speed = 8000 * 2 * (float)M_PI / 60;
  bike->gear = 2;
  race_clock.tick = 128;
  draw_fps = draw_time = 1;
  frame_time_max = 1.0 / 60;
  message_log_print("Trackhand joined");

  glClearColor(0.2f, 0.35f, 0.55f, 1);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  hud_draw_rider(viewed_bike);
  hud_draw_overlay_text(viewed_bike);
  shot.resize((size_t)kWidth * kHeight * 3);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, kWidth, kHeight, GL_RGB, GL_UNSIGNED_BYTE, shot.data());
  std::string path = std::string(getenv("KX_TEST_OUTPUT") ? getenv("KX_TEST_OUTPUT") : "/tmp") +
                     "/hud.png";
  EXPECT_EQ(1, image_write_png_rgb_bottom_up(path.c_str(), shot.data(), kWidth, kHeight)) << path;
  EXPECT_EQ(0.0, frame_time_max) << "the frame rate was taken";

  const float hw = view_half_width, hh = view_half_height;
  // The tachometer: a dial of side 2s at the bottom right, s = hh x 0.2334, its needle red.
  const float s = hh * 0.23340251273656992f;
  const float cx = hw - s, cy = -hh + s;
  EXPECT_TRUE(near({191, 0, 0}, at(cx, cy + 0.5f * s), 1)) << "the needle, upright at 8000 rpm";
  EXPECT_TRUE(near({191, 0, 0}, at(cx, cy + 0.7f * s), 1));
  EXPECT_FALSE(near({191, 0, 0}, at(cx - 0.5f * s, cy), 40)) << "no needle to the left";
  Rgb background = {51, 89, 140};
  EXPECT_TRUE(near(background, at(cx - 1.1f * s, cy), 1)) << "left of the dial";
  EXPECT_FALSE(near(background, at(cx - 0.9f * s, cy), 8)) << "the dial";
  // The gear: the atlas cell of "3" (top right of the 3 x 3 atlas) across the middle third of
  // the dial, a dark disc with a yellow digit.
  EXPECT_TRUE(near({20, 20, 24}, at(cx - 0.2f * s, cy), 8)) << "inside the disc, left of the digit";
  int yellow = count_in(cx - s / 3, cy - s / 3, cx + s / 3, cy + s / 3,
                        [](Rgb p) { return p.r > 200 && p.g > 150 && p.b < 110; });
  EXPECT_GT(yellow, 100) << "the gear digit";

  // The pit board at the bottom left, S = hh x 0.6227 a side, texture rows 0.1875..0.875 on
  // y 0.8125..0.125: the orange stripe at row 0.818 lies at board y 0.1820.
  const float board = hh * 0.6227179039811686f;
  EXPECT_TRUE(near({232, 110, 20}, at(-hw + 0.9f * board, -hh + 0.182f * board), 12))
      << "the board's stripe";
  EXPECT_TRUE(near({246, 246, 240}, at(-hw + 0.9f * board, -hh + 0.5f * board), 4))
      << "the board's face";
  EXPECT_TRUE(near(background, at(-hw + 0.5f * board, -hh + 0.9f * board), 1)) << "above it";
  // Its first line, the number plate's text in black from (0.371, 0.680), one glyph 0.0703 tall.
  auto dark = [](Rgb p) { return p.r < 80 && p.g < 80 && p.b < 80; };
  EXPECT_GT(count_in(-hw + 0.375f * board, -hh + 0.685f * board, -hw + 0.41f * board,
                     -hh + 0.745f * board, dark),
            20)
      << "the number 7";
  EXPECT_EQ(0, count_in(-hw + 0.75f * board, -hh + 0.685f * board, -hw + 0.8f * board,
                        -hh + 0.745f * board, dark))
      << "nothing after a one-digit number";

  // The status lines at the top left, rows 1/25 of the view's half height tall: white ink.
  auto white = [](Rgb p) { return p.r > 230 && p.g > 230 && p.b > 230; };
  const float row = 2 * hh / 50;
  EXPECT_GT(count_in(-hw, hh - row, -hw + 6 * row, hh, white), 30) << "FPS - 60";
  EXPECT_GT(count_in(-hw, hh - 3 * row, -hw + 6 * row, hh - 2 * row, white), 30)
      << "the message line";
}

// The final results of a three-lap race over a cleared frame: four rows, the third unfinished;
// the second finished row banded, the row whose last real pass was before its row tick named
// in a red penalty line below the total time, the status lines moved right of the board.
TEST_F(HudFrame, ResultsBoardBandsEverySecondFinishedRowAndNamesTheCutter) {
  int lineup[kMaxBikes] = {PARTICIPANT_ROBOT, PARTICIPANT_HUMAN, PARTICIPANT_ROBOT,
                           PARTICIPANT_ROBOT};
  ASSERT_TRUE(race_harness_setup(lineup, 0, 3, 0));
  // Laps end at steps first_lap_length - 1 + k normal_lap_length: three laps take this many.
  const int kFinished = first_lap_length + 2 * normal_lap_length;
  const int order[4] = {2, 1, 0, 3}, steps[4] = {kFinished, kFinished, 20, kFinished};
  for (int r = 0; r < 4; r++) {
    Bike *bike = bike_table[order[r]];
    ASSERT_NE(nullptr, bike);
    for (int step = 0; step < steps[r]; step++) bike_set_gate_tick(bike, step, 1000 + 100 * step + 10 * r);
    bike_reset_progress(bike, steps[r]);
    bike->finished = r != 2;
    final_order[r] = {order[r], steps[r], bike_gate_tick(bike, steps[r] - 1)};
  }
  final_order[3].last_pass_tick += 256;  // cut the track: two seconds added
  final_order_count = 4;
  results_final = 1;
  draw_fps = 1;
  frame_time_max = 1.0 / 60;

  glClearColor(0.2f, 0.35f, 0.55f, 1);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  hud_draw_overlay_text(viewed_bike);
  shot.resize((size_t)kWidth * kHeight * 3);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, kWidth, kHeight, GL_RGB, GL_UNSIGNED_BYTE, shot.data());
  std::string path = std::string(getenv("KX_TEST_OUTPUT") ? getenv("KX_TEST_OUTPUT") : "/tmp") +
                     "/hud_results.png";
  EXPECT_EQ(1, image_write_png_rgb_bottom_up(path.c_str(), shot.data(), kWidth, kHeight)) << path;
  results_final = 0;
  final_order_count = 0;

  // The text page: 50 lines to the view's height, line 0 at the top left.
  const float line = 2 * view_half_height / 50;
  auto page = [&](float x0, float y0, float x1, float y1, auto test) {
    return count_in(-view_half_width + x0 * line, view_half_height - line + y0 * line,
                    -view_half_width + x1 * line, view_half_height - line + y1 * line, test);
  };
  // The board's rows from page y -1.75 down, one a line; a band is a quarter of white over the
  // background (51, 89, 140).
  auto banded = [](Rgb p) { return abs(p.r - 102) <= 2 && abs(p.g - 130) <= 2 && abs(p.b - 169) <= 2; };
  auto bare = [](Rgb p) { return abs(p.r - 51) <= 1 && abs(p.g - 89) <= 1 && abs(p.b - 140) <= 1; };
  for (int k = 0; k < 4; k++) {
    float y = -1.75f - (float)k;
    int band = page(0.5f, y + 0.15f, 16.5f, y + 0.85f, banded);
    int plain = page(0.5f, y + 0.15f, 16.5f, y + 0.85f, bare);
    if (k == 1)
      EXPECT_GT(band, plain * 2) << "the second finished row is banded";
    else
      EXPECT_GT(plain, band * 2) << "finished row " << k + 1 << " (none after the third)";
  }
  // "Total Race Time" below the three rows, then at half scale one red line per cutter.
  auto red = [](Rgb p) { return p.r > 200 && p.g < 40 && p.b < 40; };
  auto ink = [](Rgb p) { return p.r > 150; };
  EXPECT_GT(page(0.5f, -4.65f, 16, -3.85f, ink), 30) << "the total race time";
  EXPECT_GT(page(0.2f, -6.7f, 16, -6.3f, red), 30) << "the penalty line";
  EXPECT_EQ(0, page(0.2f, -7.2f, 16, -6.8f, red)) << "one line only: the others did not cut";
  EXPECT_EQ(0, page(0.2f, -4.65f, 16, 0.75f, red));
  // The frame rate, right of the board.
  auto white = [](Rgb p) { return p.r > 230 && p.g > 230 && p.b > 230; };
  EXPECT_GT(page(17.6f, 0.1f, 23, 0.9f, white), 30) << "FPS right of the board";
}

TEST(HudTexts, RaceLengthsTimesAndGaps) {
  struct Length {
    int time_limit, laps;
    const char *text;
  } lengths[] = {{0, 5, "5 laps"},
                 {-1, 3, "3 laps"},
                 {128 * 600, 0, "10 minutes"},
                 {128 * 90, -2, "2 minutes"},  // 1.5 minutes rounds up
                 {128 * 300, 2, "5 minutes + 2 laps"}};
  for (const Length &l : lengths) {
    race_clock.time_limit = l.time_limit;
    race_clock.laps = l.laps;
    char text[64];
    format_race_length(text, sizeof text);
    EXPECT_STREQ(l.text, text) << l.time_limit << " " << l.laps;
  }
  struct Time {
    double seconds;
    int tenths;
    const char *text;
  } times[] = {{0, 0, "0:00.000"},       {61.2345, 0, "1:01.234"}, {61.2345, 1, "1:01.2"},
               {599.99, 1, "9:59.9"},    {3600.5, 0, "60:00.500"}, {INFINITY, 1, "0:00.0"},
               {NAN, 0, "0:00.000"}};
  for (const Time &t : times) {
    char text[32];
    format_race_time(text, sizeof text, t.seconds, t.tenths);
    EXPECT_STREQ(t.text, text) << t.seconds;
  }
  // Rows on the same gate compare their ticks; the leader's gap is its lead, positive.
  RunningOrderRow rows[3] = {{0, 5, 1000}, {1, 5, 1320}, {2, 5, 1321}};
  EXPECT_EQ(320, hud_row_gap(rows, 3, 0));
  EXPECT_EQ(-320, hud_row_gap(rows, 3, 1));
  EXPECT_EQ(-1, hud_row_gap(rows, 3, 2));
  EXPECT_EQ(0, hud_row_gap(rows, 1, 0));
  RunningOrderRow unstarted[2] = {{0, 0, 0}, {1, 0, 0}};
  EXPECT_EQ(0, hud_row_gap(unstarted, 2, 1)) << "no time yet";
}

TEST(HudTexts, TheBandNamesRidersAboutToLapTheWatchedOne) {
  std::string home = make_temp_folder("hud-band-home");
  setenv("XDG_DATA_HOME", home.c_str(), 1);
  setenv("ZR_HOME", KX_BIN_DIR, 1);
  ASSERT_TRUE(race_harness_open("rabbithill", "crf450(2011)", "7", apply_bike_setup));
  int lineup[kMaxBikes] = {PARTICIPANT_ROBOT, PARTICIPANT_ROBOT, PARTICIPANT_ROBOT};
  ASSERT_TRUE(race_harness_setup(lineup, 0, 3, 0));
  // Laps of three timed steps after a first lap of four. The watched rider (row 2) passed step
  // 5 at tick 1000 and has passed six; the riders in rows 0 and 1 have passed nine, a lap more,
  // and passed that same place at their last pass.
  first_lap_length = 4;
  normal_lap_length = 3;
  Bike *watched = bike_table[2];
  bike_set_gate_tick(watched, 5, 1000);
  running_order_count = 3;
  running_order[2] = {2, 6, 1000};
  struct Case {
    int row0_tick, row1_tick, watched_tick;
    std::string band;
  } cases[] = {
      {1320, 1000 + 410, 1000, " A (2.5) "},      // 2.5 s listed, 3.2 s not
      {1320, 1100, 1000, " A (2.5)  B (0.8) "},   // both, in row order
      {1000, 1000, 1000, ""},                     // at the same moment: not ahead
      {1320, 1100, 1000 + 15 * 128 + 1, ""},      // the watched pass over 15 s old
      {900, 1384, 1000, " B (3.0) "},             // before it, and exactly 3 s
  };
  // The robots' numbers are drawn at set-up: A and B stand for those of rows 0 and 1.
  auto numbers = [](std::string text) {
    for (size_t at; (at = text.find('A')) != std::string::npos;)
      text.replace(at, 1, bike_number_text(bike_table[0]));
    for (size_t at; (at = text.find('B')) != std::string::npos;)
      text.replace(at, 1, bike_number_text(bike_table[1]));
    return text;
  };
  for (const Case &c : cases) {
    running_order[0] = {0, 9, c.row0_tick};
    running_order[1] = {1, 9, c.row1_tick};
    running_order[2].last_pass_tick = c.watched_tick;
    char band[1024];
    EXPECT_EQ(!c.band.empty(), hud_lapping_band(2, band, (int)sizeof band)) << c.band;
    EXPECT_EQ(numbers(c.band), band);
  }
  // Before the first lap is done nobody laps the watched rider.
  running_order[2].gates_passed = 3;
  char band[1024];
  EXPECT_EQ(0, hud_lapping_band(2, band, (int)sizeof band));
  race_harness_close();
}

}  // namespace

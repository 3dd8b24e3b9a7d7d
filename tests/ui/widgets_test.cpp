// The widget kit without a window: hit rectangles, the input of choices, sliders and text
// fields, setting by text, and the slider's layout with the generated text font.
#include <gtest/gtest.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "services/font.h"
#include "ui/widgets.h"

namespace {

// Key codes for the test: the named keys get codes no typed character has.
enum { kLeft = 0x1100, kRight, kEnter, kKeypadEnter, kMouseLeft };

class WidgetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    named_keys = NamedKeys{};
    named_keys.left = kLeft;
    named_keys.right = kRight;
    named_keys.enter = kEnter;
    named_keys.keypad_enter = kKeypadEnter;
    named_keys.cursor_left = kMouseLeft;
    cursor_x = cursor_y = -100;
  }
};

TEST_F(WidgetTest, RectanglesTruncateTowardZeroAndHitStrictlyInside) {
  // Pen (2.5, -3) with 20 pixels a unit: x 50..(2.5 + 7.3) 20 = 196, y (-2) -20 = 40..60.
  const float pen[2] = {2.5f, -3}, scale[2] = {20, -20};
  WidgetRect r = ui_widget_rect(pen, scale, 7.3f);
  EXPECT_EQ(50, r.x0);
  EXPECT_EQ(40, r.y0);
  EXPECT_EQ(196, r.x1);
  EXPECT_EQ(60, r.y1);
  const float odd_pen[2] = {0.33f, -0.5f}, odd_scale[2] = {13.7f, -13.7f};
  WidgetRect t = ui_widget_rect(odd_pen, odd_scale, 1);
  EXPECT_EQ(4, t.x0);    // 4.521
  EXPECT_EQ(-6, t.y0);   // -6.85, toward zero
  EXPECT_EQ(18, t.x1);   // 18.221
  EXPECT_EQ(6, t.y1);    // 6.85

  struct Probe {
    int x, y, inside;
  } probes[] = {{51, 41, 1}, {195, 59, 1}, {50, 50, 0}, {196, 50, 0},
                {100, 40, 0}, {100, 60, 0}, {49, 50, 0}};
  for (const Probe &p : probes) {
    cursor_x = p.x;
    cursor_y = p.y;
    EXPECT_EQ(p.inside, ui_mouse_in_rect(&r)) << p.x << "," << p.y;
  }
  // A cleared rectangle contains no point, also not (-1, -1) or (0, 0).
  WidgetRect cleared = r;
  ui_rect_clear(&cleared);
  WidgetRect *list[] = {&cleared, &r, nullptr};
  cursor_x = cursor_y = 0;
  EXPECT_EQ(0, ui_mouse_in_rect(&cleared));
  cursor_x = cursor_y = -1;
  EXPECT_EQ(0, ui_mouse_in_rect(&cleared));
  cursor_x = 100;
  cursor_y = 50;
  EXPECT_EQ(1, ui_widget_under_mouse(list));
  WidgetRect *empty[] = {nullptr};
  EXPECT_EQ(-1, ui_widget_under_mouse(empty));
  EXPECT_EQ(-1, ui_widget_under_mouse(nullptr));
}

TEST_F(WidgetTest, ButtonsAndChoicesStepAndWrap) {
  static const char *const items[] = {"a", "b", "c"};
  ChoiceWidget choice = make_choice("C", items, 3, 0);
  choice.rect = {10, 10, 50, 30};
  ButtonWidget button = make_button("B");
  button.rect = choice.rect;
  struct Case {
    int start, key, pointer_inside, result, selected, pressed;
  } cases[] = {
      {0, kRight, 0, 1, 1, 0},        {2, kRight, 0, 3, 0, 0},  // the last wraps: result count
      {0, kLeft, 0, -1, 2, 0},        {1, kLeft, 0, 0, 0, 0},
      {0, kEnter, 0, 1, 1, 1},        {0, kKeypadEnter, 0, 1, 1, 1},
      {0, kKeySpaceChar, 0, 1, 1, 1}, {1, kMouseLeft, 1, 2, 2, 1},
      {1, kMouseLeft, 0, 1, 1, 0},    {1, 'x', 0, 1, 1, 0},
      {1, kDragKey, 1, 1, 1, 0},
  };
  for (const Case &c : cases) {
    choice.selected = c.start;
    cursor_x = c.pointer_inside ? 20 : 60;
    cursor_y = 20;
    EXPECT_EQ(c.result, ui_choice_input(&choice, c.key)) << c.start << " key " << c.key;
    EXPECT_EQ(c.selected, choice.selected) << c.start << " key " << c.key;
    EXPECT_EQ(c.pressed, ui_button_pressed(&button, c.key)) << "key " << c.key;
  }
  EXPECT_EQ(1, ui_choice_set_by_name(&choice, "b"));
  EXPECT_EQ(1, choice.selected);
  EXPECT_EQ(0, ui_choice_set_by_name(&choice, "B"));
  EXPECT_EQ(0, ui_choice_set_by_name(&choice, "b "));
  EXPECT_EQ(1, choice.selected);
  EXPECT_STREQ("b", ui_choice_text(&choice));
  choice.selected = 7;
  EXPECT_STREQ("", ui_choice_text(&choice));
}

TEST_F(WidgetTest, SliderKeysStepAndThePointerSnapsToTheGrid) {
  SliderWidget s = make_slider("S", 5, 1, 0, 50);
  s.rect = {0, 0, 400, 20};
  s.track_x0 = 200;
  s.track_x1 = 300;
  cursor_y = 10;
  ui_slider_input(&s, kRight);
  EXPECT_EQ(6, s.value);
  ui_slider_input(&s, kLeft);
  ui_slider_input(&s, kLeft);
  EXPECT_EQ(4, s.value);
  struct Case {
    int x, key;
    double value;
  } cases[] = {
      {250, kMouseLeft, 25},  // halfway
      {231, kDragKey, 16},    // 31 px = 15.5 units: rounds up
      {228, kMouseLeft, 14},  // 14 units
      {190, kMouseLeft, 0},   // in the slack left of the track: clamped to min
      {315, kMouseLeft, 50},  // 15 px past the end still counts
      {184, kMouseLeft, 50},  // on the caption, more than 15 px left: nothing changes
      {316, kMouseLeft, 50},
      {260, 'a', 50},         // not a pointer key
  };
  for (const Case &c : cases) {
    cursor_x = c.x;
    ui_slider_input(&s, c.key);
    EXPECT_EQ(c.value, s.value) << "x " << c.x;
  }
  // Outside the rectangle the track's slack does not matter.
  cursor_x = 250;
  cursor_y = 25;
  ui_slider_input(&s, kMouseLeft);
  EXPECT_EQ(50, s.value);

  // A fractional grid: steps of 0.0625 from 0 to 0.5, the value stored in single precision.
  SliderWidget f = make_slider("F", 0.25, 0.0625, 0, 0.5);
  f.rect = {0, 0, 400, 20};
  f.track_x0 = 100;
  f.track_x1 = 200;
  cursor_y = 10;
  cursor_x = 133;  // 0.165 -> 2.64 steps -> 3 steps = 0.1875
  ui_slider_input(&f, kMouseLeft);
  EXPECT_EQ(0.1875, f.value);
  SliderWidget third = make_slider("T", 0, 0.01, 0.33, 0.5);
  ui_slider_input(&third, kRight);  // below min to start with: clamped up on the next input
  EXPECT_EQ((double)0.33f, third.value);
}

TEST_F(WidgetTest, SlidersNeverHoldNoNumber) {
  cursor_y = 10;
  // A track of no width: the pointer gives no place.
  SliderWidget narrow = make_slider("N", 3, 1, 0, 10);
  narrow.rect = {0, 0, 100, 20};
  narrow.track_x0 = narrow.track_x1 = 50;
  for (int x : {40, 50, 60}) {
    cursor_x = x;
    ui_slider_input(&narrow, kMouseLeft);
    EXPECT_EQ(3, narrow.value) << x;
  }
  // Equal ends, and a step of 0.
  SliderWidget flat = make_slider("E", 2, 1, 2, 2);
  flat.rect = {0, 0, 100, 20};
  flat.track_x0 = 10;
  flat.track_x1 = 90;
  cursor_x = 70;
  ui_slider_input(&flat, kMouseLeft);
  EXPECT_EQ(2, flat.value);
  EXPECT_EQ(0, ui_slider_fraction(&flat));
  SliderWidget no_step = make_slider("Z", 1, 0, 0, 8);
  no_step.rect = flat.rect;
  no_step.track_x0 = 10;
  no_step.track_x1 = 90;
  cursor_x = 30;
  ui_slider_input(&no_step, kMouseLeft);
  EXPECT_EQ(2, no_step.value);
  // Typed text: no number, nan and inf.
  SliderWidget laps = make_slider("Laps", 5, 1, 0, 50);
  struct Case {
    const char *text;
    int result;
    double value;
  } cases[] = {{"abc", 0, 5},   {"", 0, 5},        {"nan", 0, 5},   {"75", 1, 50},
               {"-3", 1, 0},    {" 12.5xyz", 1, 12.5}, {"inf", 1, 50}, {"-inf", 1, 0},
               {"1e400", 1, 50}, {"7", 1, 7}};
  for (const Case &c : cases) {
    EXPECT_EQ(c.result, ui_slider_set_from_text(&laps, c.text)) << c.text;
    EXPECT_EQ(c.value, laps.value) << c.text;
  }
  // A value already outside the range draws its fill clamped.
  laps.value = 80;
  EXPECT_EQ(1, ui_slider_fraction(&laps));
  laps.value = -1;
  EXPECT_EQ(0, ui_slider_fraction(&laps));
  laps.value = 12.5;
  EXPECT_FLOAT_EQ(0.25f, ui_slider_fraction(&laps));
}

TEST_F(WidgetTest, TextFieldsEditAtTheCursor) {
  char buffer[6];
  TextEntryWidget e = make_text_entry("T", 5, buffer);
  struct Step {
    int insert, cursor;
    const char *before;
    int key;
    const char *after;
    int cursor_after;
  } steps[] = {
      {1, 0, "", 'a', "a", 1},
      {1, 1, "ac", 'b', "abc", 2},
      {1, 2, "abcde", 'x', "abxcd", 3},  // full in insert mode: the last character drops
      {0, 5, "abcde", 'x', "abcde", 5},  // full in overwrite mode at the end: nothing taken
      {0, 1, "abcde", 'x', "axcde", 2},
      {1, 0, "abc", kKeyBackspaceChar, "abc", 0},  // at the start: nothing
      {1, 2, "abc", kKeyBackspaceChar, "ac", 1},
      {1, 3, "abc", kKeyDeleteChar, "abc", 3},     // at the end: nothing
      {1, 0, "abc", kKeyDeleteChar, "bc", 0},
      {1, 0, "abc", kLeft, "abc", 0},
      {1, 3, "abc", kRight, "abc", 3},
      {1, 1, "abc", kRight, "abc", 2},
      {1, 1, "abc", 7, "abc", 1},        // a control character
      {1, 1, "abc", 0x1234, "abc", 1},   // beyond 255
      {1, 1, "abc", 200, "abc", 1},      // not printable in the C locale
      {1, 1, "abc", ' ', "a bc", 2},
  };
  for (const Step &s : steps) {
    memset(buffer, 0, sizeof buffer);
    strcpy(buffer, s.before);
    e.insert_mode = s.insert;
    e.cursor = s.cursor;
    ui_text_entry_input(&e, s.key);
    EXPECT_STREQ(s.after, buffer) << s.before << " key " << s.key;
    EXPECT_EQ(s.cursor_after, e.cursor) << s.before << " key " << s.key;
    for (size_t i = strlen(buffer); i < sizeof buffer; i++)
      EXPECT_EQ(0, buffer[i]) << s.before << " key " << s.key << " byte " << i;
  }
  memset(buffer, 'q', sizeof buffer);
  e.cursor = 4;
  EXPECT_EQ(1, ui_text_entry_set(&e, "toolongtext"));
  EXPECT_EQ(std::string("toolo"), std::string(buffer, 5));
  EXPECT_EQ(0, buffer[5]);
  EXPECT_EQ(4, e.cursor);
  ui_text_entry_set(&e, "ab");
  EXPECT_EQ(std::string("ab\0\0\0\0", 6), std::string(buffer, 6));
}

TEST(WidgetLayout, TheSliderNumberBoxFitsItsWidestNumber) {
  // Before the file layer first looks: each case runs in a process of its own.
  setenv("ZR_HOME", KX_BIN_DIR, 1);
  std::string characters;
  for (int c = '!'; c <= '~'; c++) characters += (char)c;
  scan_font_image(&text_font, "@font.png", characters.c_str());
  ASSERT_GT(measure_text("0"), 0) << "the generated text font";
  const float b = widget_border;
  SliderWidget small = make_slider("Volume", 10, 1, 0, 10);
  SliderWidget wide = make_slider("Big", 10, 1, 0, 123456);
  SliderLayout a = ui_slider_layout(&small, 20, 0.6f);
  SliderLayout c = ui_slider_layout(&wide, 20, 0.6f);
  EXPECT_FLOAT_EQ(measure_text("1000.00"), a.number_width);
  EXPECT_FLOAT_EQ(measure_text("123456.00"), c.number_width);
  EXPECT_FLOAT_EQ(12 - a.number_width - 3 * b, a.caption_width);
  EXPECT_LT(c.caption_width, a.caption_width);
  EXPECT_FLOAT_EQ(12 + b, a.track_start);
  EXPECT_FLOAT_EQ(a.track_start, c.track_start);
}

}  // namespace

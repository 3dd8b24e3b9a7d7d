// The widget kit's input and setting by text, and the geometry the drawing shares with them (the
// GL drawing sits beside them in widget_draw.cpp).
#include "ui/widgets.h"

#include <ctype.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "services/small.h"

// Applies keys, the pointer and setting text to the widget records, and owns the pointer, window
// size and styles that input and drawing share. Pointer input tests the rectangles and track ends
// stored by the latest draw, so a widget has to be drawn before it can be clicked. Slider values
// from keys, the pointer or text all pass through one clamp, while choices wrap around and text
// fields stay within their buffer.
NamedKeys named_keys;
int cursor_x;
int cursor_y;
int screen_width;
int screen_height;

const WidgetStyle style_toggle_on = {{0.2f, 0.2f, 0.2f, 0.25f}, {0.9f, 0.9f, 0.9f, 0.8f}};
const WidgetStyle style_toggle_off = {{0.3f, 0.3f, 0.3f, 0.25f}, {0.9f, 0.9f, 0.9f, 0.8f}};
const WidgetStyle style_normal = {{0.5f, 0.5f, 0.5f, 0.25f}, {0.9f, 0.9f, 0.9f, 0.8f}};
// Inverts the normal look: light box, black text. Sliders fill their track with the text colour,
// so a highlighted one fills in black.
const WidgetStyle style_highlighted = {{0.9f, 0.9f, 0.9f, 0.8f}, {0, 0, 0, 1}};
const WidgetStyle style_green = {{0, 1, 0, 0.3f}, {0.9f, 0.9f, 0.9f, 0.8f}};
const WidgetStyle style_green_strong = {{0, 1, 0, 0.8f}, {0.9f, 0.9f, 0.9f, 1}};
const WidgetStyle style_caption = {{0, 0, 0, 0.25f}, {0.9f, 0.9f, 0.9f, 1}};
const WidgetStyle style_available = {{0, 1, 0, 0.5f}, {0.9f, 0.9f, 0.9f, 1}};
const WidgetStyle style_unavailable = {{1, 0, 0, 0.5f}, {0, 0, 0, 1}};

void ui_rect_clear(WidgetRect *rect) { *rect = kClearedRect; }

int ui_mouse_in_rect(const WidgetRect *rect) {
  return rect->x0 < cursor_x && cursor_x < rect->x1 && rect->y0 < cursor_y && cursor_y < rect->y1;
}

int ui_widget_under_mouse(WidgetRect *const *rects) {
  if (!rects) return -1;
  for (int i = 0; rects[i]; i++)
    if (ui_mouse_in_rect(rects[i])) return i;
  return -1;
}

int ui_button_pressed(const ButtonWidget *button, int key) {
  if (key == named_keys.enter || key == named_keys.keypad_enter || key == kKeySpaceChar) return 1;
  return key == named_keys.cursor_left && ui_mouse_in_rect(&button->rect);
}

WidgetRect ui_widget_rect(const float pen[2], const float pixel_scale[2], float width) {
  // The top edge comes from pen y + 1 because the y scale is negative. Pen (2, -3), scale (20,
  // -20) and width 10 give x 40..240 and y 40..60.
  return {(int)(pen[0] * pixel_scale[0]), (int)((pen[1] + 1) * pixel_scale[1]),
          (int)((pen[0] + width) * pixel_scale[0]), (int)(pen[1] * pixel_scale[1])};
}

int ui_choice_input(ChoiceWidget *choice, int key) {
  int step = 0;
  if (key == named_keys.enter || key == named_keys.keypad_enter || key == kKeySpaceChar ||
      key == named_keys.right)
    step = 1;
  else if (key == named_keys.cursor_left && ui_mouse_in_rect(&choice->rect))
    step = 1;
  else if (key == named_keys.left)
    step = -1;
  // With three items, stepping on from 2 returns 3 and selects 0, and stepping back from 0 returns
  // -1 and selects 2. An unrelated key steps by 0 but still passes through the wrap.
  int stepped = choice->selected + step;
  int wrapped = stepped;
  if (wrapped < 0) wrapped = choice->count - 1;
  if (wrapped >= choice->count) wrapped = 0;
  choice->selected = wrapped;
  return stepped;
}

// The slider's clamp: the value and both bounds in single precision. A value that is no number
// keeps the old one, so a setting (and the config file after it) never holds one.
static void slider_store(SliderWidget *slider, double v) {
  float value = (float)v, lo = (float)slider->min, hi = (float)slider->max;
  if (isnan(value)) return;
  // An infinite value is pulled to a finite bound here; the test below drops one that remains
  // because the bound itself is infinite.
  if (value < lo) value = lo;
  if (value > hi) value = hi;
  if (isnan(value) || isinf(value)) return;
  slider->value = value;
}

void ui_slider_input(SliderWidget *slider, int key) {
  double v;
  if (key == named_keys.left) {
    v = slider->value - slider->step;
  } else if (key == named_keys.right) {
    v = slider->value + slider->step;
  } else if ((key == named_keys.cursor_left || key == kDragKey) &&
             ui_mouse_in_rect(&slider->rect) && slider->track_x0 - 15 <= cursor_x &&
             cursor_x <= slider->track_x1 + 15) {
    // A track of no width (a slider drawn too narrow) gives no place to point at.
    double span = slider->track_x1 - slider->track_x0;
    if (!(span > 0)) return;
    double range = slider->max - slider->min;
    double along = (cursor_x - slider->track_x0) / span * range;
    // Adding 0.5 before floor rounds to the nearest step. On a track 200..400 with range 0..50 and
    // step 5, the pointer at 288 gives along = 22, then floor(4.9) = 4 and a value of 20. Places
    // just outside the track are clamped by slider_store.
    v = slider->step > 0 ? slider->min + slider->step * floor(along / slider->step + 0.5)
                         : slider->min + along;
  } else {
    return;
  }
  slider_store(slider, v);
}

void ui_text_entry_input(TextEntryWidget *entry, int key) {
  char *text = entry->text;
  int length = (int)strlen(text);
  if (key == named_keys.left || key == named_keys.right) {
    int c = entry->cursor + (key == named_keys.left ? -1 : 1);
    entry->cursor = c < 0 ? 0 : (c > length ? length : c);
    return;
  }
  int at = entry->cursor;
  if (key == kKeyBackspaceChar) {
    if (at <= 0 || at > length) return;
    // The count includes the terminator: in "abcd" with the cursor at 2, "cd" and its zero move
    // left, giving "acd".
    memmove(text + at - 1, text + at, (size_t)(length - at + 1));
    entry->cursor = at - 1;
    return;
  }
  if (key == kKeyDeleteChar) {
    if (at < 0 || at >= length) return;
    memmove(text + at, text + at + 1, (size_t)(length - at));
    return;
  }
  // The range test must come first, since isprint is undefined for other codes.
  if (key < 0 || key > 255 || !isprint(key)) return;
  int max = entry->max_length;
  if (at < 0 || at >= max) return;
  if (entry->insert_mode) {
    // In a full field the last character drops out: with max_length 3, typing 1 at the start of
    // "999" gives "199".
    memmove(text + at + 1, text + at, (size_t)(max - 1 - at));
    text[max] = 0;
  }
  // When overwriting at the end of the text this replaces the terminator, and the zeroed rest of
  // the buffer ends the string instead.
  text[at] = (char)key;
  entry->cursor = at + 1;
}

const char *ui_choice_text(const ChoiceWidget *choice) {
  int i = choice->selected;
  if (i < 0 || i >= choice->count || !choice->items || !choice->items[i]) return "";
  return choice->items[i];
}

int ui_choice_set_by_name(ChoiceWidget *choice, const char *name) {
  for (int i = 0; i < choice->count; i++) {
    // Null items are skipped, and the first of equal names wins.
    if (choice->items[i] && strcmp(choice->items[i], name) == 0) {
      choice->selected = i;
      return 1;
    }
  }
  return 0;
}

int ui_slider_set_from_text(SliderWidget *slider, const char *text) {
  char *end;
  double v = strtod_l(text, &end, c_number_locale());
  // Text after the number is ignored, so "12abc" counts as 12. A nan is refused here so that the
  // caller gets 0, as slider_store would drop it silently.
  if (end == text || isnan(v)) return 0;
  slider_store(slider, v);
  return 1;
}

int ui_text_entry_set(TextEntryWidget *entry, const char *text) {
  int max = entry->max_length;
  int n = (int)strnlen(text, (size_t)max);
  memcpy(entry->text, text, (size_t)n);
  // At least one byte is cleared, which terminates even a cut text: with max_length 3, "12345"
  // keeps "123" and zeroes one byte.
  memset(entry->text + n, 0, (size_t)(max + 1 - n));
  return 1;
}

float ui_slider_fraction(const SliderWidget *slider) {
  double range = slider->max - slider->min;
  // Written as a negated comparison so that a nan also gives 0, as in the test below.
  if (!(range > 0)) return 0;
  double f = (slider->value - slider->min) / range;
  if (!(f >= 0)) return 0;
  return f > 1 ? 1.0f : (float)f;
}

// The widget kit: the records that both draw an option and hold its value (they are the user
// settings), their hit rectangles, the named keys and the input tests the menus use.
#pragma once

struct AxisHandle;

// Hit rectangle in window pixels, origin top-left, y down; a point is inside when it lies
// strictly between both pairs. (-1, -1, -1, -1) is cleared and contains no point.
struct WidgetRect {
  int x0, y0, x1, y1;
};
constexpr WidgetRect kClearedRect = {-1, -1, -1, -1};

// A button, a label or a list row.
struct ButtonWidget {
  const char *label;
  WidgetRect rect;
};

// A setting whose value is an index: selected (0..count - 1) into items.
struct ChoiceWidget {
  const char *label;
  const char *const *items;
  int count;
  int selected;
  WidgetRect rect;
};

// A number setting in min..max moved in steps of step.
struct SliderWidget {
  const char *label;
  double value;
  double step;
  double min;
  double max;
  WidgetRect rect;
  int track_x0, track_x1;  // window x of the track's ends at the last draw
};

// A text setting: text holds max_length + 1 bytes, zero from the end of the text on.
struct TextEntryWidget {
  const char *label;
  int max_length;
  char *text;
  int cursor;       // 0..length of the text
  int insert_mode;  // 1 inserts typed characters, 0 overwrites
  WidgetRect rect;
};

// A control binding: a key (key_name, key_code) or an axis (axis_name, axis) read from
// axis_low (control 0) to axis_high (control 1), as fractions of full travel.
struct BindingWidget {
  const char *label;
  const char *key_name;  // null = not a key
  int key_code;          // resolved from key_name at start-up, 0 until then
  const char *axis_name; // null = not an axis
  AxisHandle *axis;      // opened from axis_name at start-up
  float axis_low, axis_high;
  WidgetRect rect;
};

// Record initialisers with cleared rectangles.
constexpr ButtonWidget make_button(const char *label) { return {label, kClearedRect}; }
constexpr ChoiceWidget make_choice(const char *label, const char *const *items, int count,
                                   int selected) {
  return {label, items, count, selected, kClearedRect};
}
constexpr SliderWidget make_slider(const char *label, double value, double step, double min,
                                   double max) {
  return {label, value, step, min, max, kClearedRect, 0, 0};
}
constexpr TextEntryWidget make_text_entry(const char *label, int max_length, char *text) {
  return {label, max_length, text, 0, 1, kClearedRect};
}
constexpr BindingWidget make_binding(const char *label, const char *key_name) {
  return {label, key_name, 0, nullptr, nullptr, 0, 1, kClearedRect};
}

// The keys the kit and the menus compare against, looked up by name at start-up (0 until
// then): "up", "down", "left", "right", "enter", "keypad enter", "esc", "pause",
// "cursor-left", "cursor-right", "page up", "page down".
struct NamedKeys {
  int up, down, left, right, enter, keypad_enter, esc, pause;
  int cursor_left, cursor_right, page_up, page_down;
};
extern NamedKeys named_keys;

// Fixed key codes of the kit: typed characters, and the pseudo key the frame loop hands to
// widget input while the pointer moves with the left button held.
enum {
  kKeyBackspaceChar = 8,
  kKeyTabChar = 9,
  kDragKey = 16,
  kKeySpaceChar = 32,
  kKeyDeleteChar = 127,
};

// The pointer in window pixels, read once per frame by the frame loop (0 without a cursor).
extern int cursor_x;
extern int cursor_y;

// Sets the four fields to -1, so that a widget not drawn this frame cannot be hit.
void ui_rect_clear(WidgetRect *rect);

// 1 when (cursor_x, cursor_y) lies strictly inside rect, else 0.
int ui_mouse_in_rect(const WidgetRect *rect);

// Index of the first rectangle of the null-terminated list that contains the pointer, else -1
// (also for a null or empty list).
int ui_widget_under_mouse(WidgetRect *const *rects);

// 1 when key activates the button: enter, keypad enter or space, or cursor-left with the
// pointer inside its rectangle; else 0.
int ui_button_pressed(const ButtonWidget *button, int key);

// Screen text: pushes the GL matrix so that the view height holds lines rows of glyph height
// 1, row 0 at the top-left corner. Ended by ui_end.
void ui_begin_text(float lines);

// Pops the matrix ui_begin_text pushed.
void ui_end();

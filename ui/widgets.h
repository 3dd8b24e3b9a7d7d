// The widget kit: the records that both draw an option and hold its value (they are the user
// settings), their hit rectangles, the named keys, the immediate-mode drawing of each widget and
// the input functions the menus and the editor hand keys to.
//
// Page units: one widget row is 1 unit tall, x grows to the right and y upwards, a row drawn at
// pen y = p covers p..p + 1, so successive rows go to negative y. A caller keeps a pen (page
// units from the window's top-left corner) and a pixel scale (pixels per unit in x, and its
// negative in y), both from ui_begin_page; pen times pixel scale gives window pixels, y down.
// Every draw call stores the widget's hit rectangle and then draws at the current GL transform;
// input always tests the rectangle of the last frame.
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

// The window's client size of the last drawn frame (pixels), written by the frame loop.
extern int screen_width;
extern int screen_height;

// The border band around every box, and the width the menu pages give their title boxes
// (page units).
constexpr float widget_border = 0.125f;
constexpr float widget_title_width = 15;

// Colours 0..1 and the styles of a widget: the colour of its box and of its text.
struct Colour4 {
  float r, g, b, a;
};
struct WidgetStyle {
  Colour4 box;
  Colour4 text;
};
extern const WidgetStyle style_toggle_on;     // a list row that is on, not highlighted
extern const WidgetStyle style_toggle_off;    // a list row that is off, not highlighted
extern const WidgetStyle style_normal;        // a widget that is not highlighted
extern const WidgetStyle style_highlighted;   // under the menu cursor, a focused text field
extern const WidgetStyle style_green;         // marked rows of the menu pages
extern const WidgetStyle style_green_strong;  // strongly marked rows
extern const WidgetStyle style_caption;       // captions of choices, sliders, text fields; titles
extern const WidgetStyle style_available;     // the text "Available"
extern const WidgetStyle style_unavailable;   // the text "Not Available"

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

// Hit rectangle of a widget drawn at pen with the given width (page units) and pixel scale:
// window pixels, each edge truncated toward zero.
WidgetRect ui_widget_rect(const float pen[2], const float pixel_scale[2], float width);

// Steps selected: enter, keypad enter, space and right forward, cursor-left forward when the
// pointer is inside the rectangle, left back; other keys change nothing. Returns the index after
// the step and before wrapping (-1 or count tell that the choice wrapped), then wraps.
int ui_choice_input(ChoiceWidget *choice, int key);

// Left / right step the value by step; cursor-left or kDragKey with the pointer inside the
// rectangle and within 15 pixels of the track set it from the pointer's place, snapped to the
// nearest multiple of step above min. The new value is taken in single precision and clamped to
// min..max; a value that comes out as no number (a track of no width, a step of 0) is dropped.
void ui_slider_input(SliderWidget *slider, int key);

// Left / right move the cursor, backspace (8) and delete (127) remove a character, printable
// characters (codes up to 255) are inserted or overwrite at the cursor while it is below
// max_length.
void ui_text_entry_input(TextEntryWidget *entry, int key);

// The text of the selected item; "" when the index lies outside the list.
const char *ui_choice_text(const ChoiceWidget *choice);

// Selects the item whose text equals name exactly: 1, else 0 and nothing changes.
int ui_choice_set_by_name(ChoiceWidget *choice, const char *name);

// Parses one number (C locale, whatever the user's); 0 and no change when there is none or it
// is no number (nan), else 1 with the value clamped as ui_slider_input clamps it.
int ui_slider_set_from_text(SliderWidget *slider, const char *text);

// Copies at most max_length characters of text and zeroes the rest of the buffer; the cursor is
// not moved. Returns 1.
int ui_text_entry_set(TextEntryWidget *entry, const char *text);

// Drawing; all of it needs the GL context of the current frame. highlighted is nonzero for the
// widget under the menu cursor; align places text in its box (0 left, 0.5 centred, 1 right);
// split is the caption's share of a choice, slider or text field.

// Pushes the GL matrix and shows a 4:3 page page_height units tall, letterboxed into the view;
// pen becomes page position (x, y) in window page units and pixel_scale the pixels per unit.
void ui_begin_page(float page_height, float x, float y, float pen[2], float pixel_scale[2]);

// Screen text: pushes the GL matrix so that the view height holds lines rows of glyph height
// 1, row 0 at the top-left corner. Ended by ui_end.
void ui_begin_text(float lines);

// Pops the matrix ui_begin_page or ui_begin_text pushed.
void ui_end();

// Translates the GL matrix by (dx, dy) and moves the pen with it.
void ui_move(float pen[2], float dx, float dy);

// A flat alpha-blended rectangle in page units (texturing off; blending off afterwards).
void ui_fill_rect(float r, float g, float b, float a, float x0, float y0, float x1, float y1);

// A bordered box at least width wide (wider when the text is) with text placed by align.
void ui_text_box(const char *text, const Colour4 *text_colour, const Colour4 *box, float width,
                 float align);

// The block cursor of a text field at index cursor of text: opaque grey from the width of the
// text before it over one character (a space at the end); nothing beyond the end.
void ui_text_cursor(const char *text, int cursor);

void ui_label(ButtonWidget *label, int highlighted_ignored, const float pen[2],
              const float pixel_scale[2], float width, float align, const Colour4 *text,
              const Colour4 *box);
void ui_button(ButtonWidget *button, int highlighted, const float pen[2],
               const float pixel_scale[2], float width, float align);
// A list row: highlighted, else on (bit 0 of flags) or off.
void ui_toggle(ButtonWidget *row, int highlighted, const float pen[2], const float pixel_scale[2],
               float width, float align, int flags);
void ui_choice(ChoiceWidget *choice, int highlighted, const float pen[2],
               const float pixel_scale[2], float width, float align, float split);
// Caption, number and track; also stores the track's window x ends for pointer input.
void ui_slider(SliderWidget *slider, int highlighted, const float pen[2],
               const float pixel_scale[2], float width, float align, float split);
void ui_text_entry(TextEntryWidget *entry, int focused, const float pen[2],
                   const float pixel_scale[2], float width, float align, float split);

// The widths the slider drawing gives its parts (page units; pure arithmetic, no GL): the
// number box nw, sized for the text of max(max, 1000), the caption box and the track's start
// t0 (it ends at width).
struct SliderLayout {
  float number_width;
  float caption_width;
  float track_start;
};
SliderLayout ui_slider_layout(const SliderWidget *slider, float width, float split);

// The fill of a slider's track: (value - min) / (max - min) clamped to 0..1, 0 for an empty
// range.
float ui_slider_fraction(const SliderWidget *slider);

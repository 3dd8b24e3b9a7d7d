// The widget kit's drawing: the page and screen-text transforms, flat rectangles, bordered text
// boxes and the widgets built from them. Each widget stores its hit rectangle before it draws.
#include <GL/gl.h>
#include <stdio.h>
#include <string.h>

#include "services/font.h"
#include "services/view_camera.h"
#include "ui/widgets.h"

// Draws the menu widgets in immediate-mode GL and records where each one lands in window pixels. A
// caller opens a page or a text screen, shifts the matrix and the pen together from row to row,
// draws widgets, and closes with ui_end, which undoes the one matrix push of the opening call. Hit
// rectangles come from the pen and pixel scale, not from the matrix, so the two must stay in step
// or clicks miss what is shown. Choices, sliders and text fields are put together from text boxes,
// which are themselves flat rectangles with text on top.
void ui_begin_page(float page_height, float x, float y, float pen[2], float pixel_scale[2]) {
  float w = view_half_width, h = view_half_height, p = page_height;
  glMatrixMode(GL_MODELVIEW);
  glPushMatrix();
  glLoadIdentity();
  float s;
  if (w > h * 4 / 3) {
    // Wider than 4:3: bars at the left and right.
    glTranslatef(-4 * h / 3, h, -1);
    // The page's p units fill the view height 2h. With w = 2, h = 1, p = 30 and a 1200 by 600
    // window, a unit is 20 pixels and the left bar adds (2 - 4/3) * 30 / 2 = 10 units to pen[0],
    // or 200 pixels.
    s = 2 * h / p;
    pixel_scale[0] = (float)screen_height / p;
    pen[0] = x + (w - 4 * h / 3) * p / (2 * h);
    pen[1] = y;
  } else {
    glTranslatef(-w, 3 * w / 4, -1);
    // The page is 4p/3 units wide and fills the view width 2w. With w = h = 1, p = 30 and a 600 by
    // 600 window, a unit is 15 pixels and the top bar lowers pen[1] by 0.25 * 20 = 5 units, or 75
    // pixels.
    s = 1.5f * w / p;
    pixel_scale[0] = 3 * (float)screen_width / (4 * p);
    pen[0] = x;
    pen[1] = y - (h - 3 * w / 4) * 2 * p / (3 * w);
  }
  pixel_scale[1] = -pixel_scale[0];
  glScalef(s, s, s);
  glTranslatef(x, y, 0);
}

void ui_begin_text(float lines) {
  float w = view_half_width, h = view_half_height;
  float a = 2 * h / lines;
  glMatrixMode(GL_MODELVIEW);
  glPushMatrix();
  glLoadIdentity();
  // Down by one row height from the top edge, because a row occupies y 0..1 above its origin.
  glTranslatef(-w, h - a, -1);
  glScalef(a, a, a);
}

void ui_end() {
  glMatrixMode(GL_MODELVIEW);
  glPopMatrix();
}

void ui_move(float pen[2], float dx, float dy) {
  glTranslatef(dx, dy, 0);
  pen[0] += dx;
  pen[1] += dy;
}

void ui_fill_rect(float r, float g, float b, float a, float x0, float y0, float x1, float y1) {
  glDisable(GL_TEXTURE_2D);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  // Counter-clockwise whichever corners are given, so that face culling keeps it.
  float left = x0 < x1 ? x0 : x1, right = x0 < x1 ? x1 : x0;
  float bottom = y0 < y1 ? y0 : y1, top = y0 < y1 ? y1 : y0;
  glColor4f(r, g, b, a);
  glBegin(GL_QUADS);
  glVertex2f(left, top);
  glVertex2f(left, bottom);
  glVertex2f(right, bottom);
  glVertex2f(right, top);
  glEnd();
  // Texturing and blending are both left off, whatever they were before, so later drawing has to
  // enable what it needs.
  glDisable(GL_BLEND);
}

// The four border bands and then the whole box around x0..x1, y 0..1: blended, the band is
// covered twice and shows stronger than the inside.
static void box_with_border(const Colour4 *c, float x0, float x1) {
  const float b = widget_border;
  ui_fill_rect(c->r, c->g, c->b, c->a, x0 - b, 1 + b, x1 + b, 1);
  ui_fill_rect(c->r, c->g, c->b, c->a, x0 - b, 0, x1 + b, -b);
  // The side bands stop at y 0 and 1 because the top and bottom bands already cover the corners,
  // which would otherwise blend three times.
  ui_fill_rect(c->r, c->g, c->b, c->a, x0 - b, 1, x0, 0);
  ui_fill_rect(c->r, c->g, c->b, c->a, x1, 1, x1 + b, 0);
  // With a box alpha of 0.25 the band reaches 1 - 0.75 * 0.75 = 0.4375 coverage against 0.25
  // inside.
  ui_fill_rect(c->r, c->g, c->b, c->a, x0 - b, 1 + b, x1 + b, -b);
}

void ui_text_box(const char *text, const Colour4 *text_colour, const Colour4 *box, float width,
                 float align) {
  float tw = measure_text(text);
  float bw = width > tw ? width : tw;
  box_with_border(box, 0, bw);
  glPushMatrix();
  // Text 4 wide in a box 10 wide moves by 3 when centred. Text wider than the requested width
  // leaves no spare room, so align then has no effect.
  glTranslatef((bw - tw) * align, 0, 0);
  draw_text(text_colour->r, text_colour->g, text_colour->b, text_colour->a, text);
  glPopMatrix();
}

void ui_text_cursor(const char *text, int cursor) {
  int length = (int)strlen(text);
  if (cursor < 0 || cursor > length) return;
  char before[1024];
  // Longer text is cut to the 1023 characters that fit beside the terminator.
  int n = cursor < (int)sizeof before - 1 ? cursor : (int)sizeof before - 1;
  memcpy(before, text, (size_t)n);
  before[n] = 0;
  char at[2] = {cursor < length ? text[cursor] : ' ', 0};
  float x0 = measure_text(before);
  float x1 = x0 + measure_text(at);
  glDisable(GL_TEXTURE_2D);
  glDisable(GL_BLEND);
  glColor4f(0.5f, 0.5f, 0.5f, 1);
  glBegin(GL_QUADS);
  glVertex2f(x0, 1);
  glVertex2f(x0, 0);
  glVertex2f(x1, 0);
  glVertex2f(x1, 1);
  glEnd();
}

void ui_label(ButtonWidget *label, int, const float pen[2], const float pixel_scale[2],
              float width, float align, const Colour4 *text, const Colour4 *box) {
  label->rect = ui_widget_rect(pen, pixel_scale, width);
  ui_text_box(label->label, text, box, width, align);
}

void ui_button(ButtonWidget *button, int highlighted, const float pen[2],
               const float pixel_scale[2], float width, float align) {
  const WidgetStyle &style = highlighted ? style_highlighted : style_normal;
  ui_label(button, highlighted, pen, pixel_scale, width, align, &style.text, &style.box);
}

void ui_toggle(ButtonWidget *row, int highlighted, const float pen[2], const float pixel_scale[2],
               float width, float align, int flags) {
  // The highlight wins over the on/off state, so a highlighted row looks the same either way.
  const WidgetStyle &style =
      highlighted ? style_highlighted : ((flags & 1) ? style_toggle_on : style_toggle_off);
  ui_label(row, highlighted, pen, pixel_scale, width, align, &style.text, &style.box);
}

// The caption box of a choice or text field, then the matrix pushed and moved to its value's box
// (whose width is returned); the caller pops.
static float caption_then_value(const char *label, float width, float align, float split) {
  const float b = widget_border, cw = width * split;
  ui_text_box(label, &style_caption.text, &style_caption.box, cw - b, align);
  glPushMatrix();
  glTranslatef(cw + b, 0, 0);
  // The borders of the two boxes meet exactly at cw. For width 20 and split 0.5 the caption spans
  // 0..9.875 and the value 10.125..20.
  return (1 - split) * width - b;
}

void ui_choice(ChoiceWidget *choice, int highlighted, const float pen[2],
               const float pixel_scale[2], float width, float align, float split) {
  // Spans the full width, so a click on the caption counts as well as one on the value.
  choice->rect = ui_widget_rect(pen, pixel_scale, width);
  const WidgetStyle &style = highlighted ? style_highlighted : style_normal;
  float value_width = caption_then_value(choice->label, width, align, split);
  ui_text_box(ui_choice_text(choice), &style.text, &style.box, value_width, align);
  glPopMatrix();
}

SliderLayout ui_slider_layout(const SliderWidget *slider, float width, float split) {
  const float b = widget_border;
  // Sizing for the limit instead of the current value keeps the number box from changing width
  // while the slider moves; the floor of 1000 gives sliders with smaller limits the same column.
  float widest = (float)slider->max > 1000.0f ? (float)slider->max : 1000.0f;
  char number[64];
  snprintf(number, sizeof number, "%.2f", widest);
  SliderLayout layout;
  layout.number_width = measure_text(number);
  // Three borders: the caption's right one and both of the number box. For width 20, split 0.5 and
  // a number 3 wide, the caption ends at 6.625, the number spans 6.875..9.875 and the track starts
  // at 10.125.
  layout.caption_width = width * split - layout.number_width - 3 * b;
  layout.track_start = width * split + b;
  return layout;
}

void ui_slider(SliderWidget *slider, int highlighted, const float pen[2],
               const float pixel_scale[2], float width, float align, float split) {
  slider->rect = ui_widget_rect(pen, pixel_scale, width);
  const WidgetStyle &style = highlighted ? style_highlighted : style_normal;
  const float b = widget_border;
  SliderLayout layout = ui_slider_layout(slider, width, split);
  float nw = layout.number_width, t0 = layout.track_start;
  ui_text_box(slider->label, &style_caption.text, &style_caption.box, layout.caption_width,
              align);
  char value[64];
  snprintf(value, sizeof value, "%.2f", slider->value);
  glPushMatrix();
  glTranslatef(width * split - nw - b, 0, 0);
  ui_text_box(value, &style_caption.text, &style_caption.box, nw, 1);
  glPopMatrix();
  // ui_slider_input turns the pointer's place into a value with these ends, so they must describe
  // the same track that is drawn here.
  slider->track_x0 = (int)((pen[0] + t0) * pixel_scale[0]);
  slider->track_x1 = (int)((pen[0] + width) * pixel_scale[0]);
  box_with_border(&style.box, t0, width);
  const Colour4 &fill = style.text;
  // A value of 25 in 0..100 on a track from 10 to 20 fills up to 12.5.
  float fill_end = t0 + (width - t0) * ui_slider_fraction(slider);
  ui_fill_rect(fill.r, fill.g, fill.b, fill.a, t0, 1, fill_end, 0);
}

void ui_text_entry(TextEntryWidget *entry, int focused, const float pen[2],
                   const float pixel_scale[2], float width, float align, float split) {
  entry->rect = ui_widget_rect(pen, pixel_scale, width);
  const WidgetStyle &style = focused ? style_highlighted : style_normal;
  // The argument is evaluated first, so the caption is drawn and the matrix moved before this box
  // appears. The matching pop is at the end of this function.
  box_with_border(&style.box, 0, caption_then_value(entry->label, width, align, split));
  // Drawn before the text, because the block is opaque and would hide the character under it.
  if (focused) ui_text_cursor(entry->text, entry->cursor);
  draw_text(style.text.r, style.text.g, style.text.b, style.text.a, entry->text);
  glPopMatrix();
}

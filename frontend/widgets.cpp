// The widget kit's input tests and screen-text transform (the widget drawing sits beside them).
#include "frontend/widgets.h"

#include <GL/gl.h>

#include "render/scene.h"

// Tests the shared pointer position and key codes against widgets, and brackets screen text
// between a matrix push and its pop.
NamedKeys named_keys;
int cursor_x;
int cursor_y;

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

void ui_begin_text(float lines) {
  float w = view_half_width, h = view_half_height;
  float a = 2 * h / lines;
  glMatrixMode(GL_MODELVIEW);
  glPushMatrix();
  glLoadIdentity();
  // Moves down one row from the top edge, so that glyphs rising from y = 0 fill row 0. With a half
  // height of 1 and 20 lines, a is 0.1 and row 0 spans 0.9 to 1.
  glTranslatef(-w, h - a, -1);
  glScalef(a, a, a);
}

void ui_end() {
  // Selected again because drawing in between may have changed the mode, and glPopMatrix pops the
  // current mode's stack.
  glMatrixMode(GL_MODELVIEW);
  glPopMatrix();
}

// The standings page of a points series: its four items, the next event and the table of
// totals and round results in blocks of eight rounds.
#include <GL/gl.h>
#include <math.h>
#include <stdio.h>

#include "frontend/menu_local.h"
#include "race/series.h"
#include "services/font.h"

namespace {

const float kLinePitch = 1.125f;
const int kRoundsPerBlock = 8;

// Where the page's units land on the window. The page is scaled so that every block fits, and
// a series of thousands of rounds makes its rows and cells far smaller than a pixel: a text or
// shading whose rectangle holds no pixel centre produces no fragment, so it is left out, the
// picture stays as it was, and a frame costs what the window can show, not what the series
// holds.
struct PixelGrid {
  float origin[2], scale[2];
};

// 1 when a..b (window pixels, either order) holds a pixel centre i + 0.5, 0 <= i < size. The
// margin covers the rounding of GL's own transform: nothing that could reach a pixel is dropped.
int spans_centre(float a, float b, int size) {
  const float margin = 1.0f / 64;
  float lo = ceilf((a < b ? a : b) - margin - 0.5f), hi = floorf((a < b ? b : a) + margin - 0.5f);
  return (lo > 0 ? lo : 0) <= (hi < size - 1 ? hi : size - 1);
}

int reaches_pixel_rows(const PixelGrid &g, float y0, float y1) {
  return spans_centre((g.origin[1] + y0) * g.scale[1], (g.origin[1] + y1) * g.scale[1],
                      screen_height);
}

// 1 when the page rectangle x0..x1, y0..y1 holds a pixel centre of the window.
int reaches_pixel(const PixelGrid &g, float x0, float y0, float x1, float y1) {
  return reaches_pixel_rows(g, y0, y1) &&
         spans_centre((g.origin[0] + x0) * g.scale[0], (g.origin[0] + x1) * g.scale[0],
                      screen_width);
}

// Text on a line at page (x, y), inside a text run: its glyphs fill x .. x + its width and
// y .. y + 1.
void text_at(const PixelGrid &g, float x, float y, const Colour4 &c, const char *text) {
  if (!reaches_pixel(g, x, y, x + measure_text(text), y + 1)) return;
  standings_drawn++;
  text_run_add(c.r, c.g, c.b, c.a, x, y, text);
}

enum TablePass { kShadings, kTexts };

// The table in blocks of eight rounds from pen y = top down, in two passes over the same
// places: every other row's shading first, then every text in one run. No text overlaps the
// shading of another row, so the picture is the one drawing row by row gives, at a fraction of
// the GL calls.
void draw_table(const Series &s, const PixelGrid &g, const StandingsRow *rows, int count,
                int rounds, float width, float top, TablePass pass) {
  const Colour4 white = {1, 1, 1, 1}, tint = {0.6f, 0.7f, 0.9f, 1};
  const float cell = 6.5f, number_x = 1, total_x = 4;
  const int blocks = rounds > 0 ? (rounds + kRoundsPerBlock - 1) / kRoundsPerBlock : 1;
  char text[1024];
  float y = top;
  for (int block = 0; block < blocks; block++) {
    int first = block * kRoundsPerBlock;
    int in_block = rounds - first < kRoundsPerBlock ? rounds - first : kRoundsPerBlock;
    float table_width = total_x + 3.5f + cell * (float)in_block;
    float left = (width - table_width) / 2;
    if (pass == kTexts && reaches_pixel_rows(g, y, y + 1)) {
      text_at(g, left + number_x, y, white, "No.");
      text_at(g, left + total_x, y, white, "Total");
      for (int r = 0; r < in_block; r++) {
        snprintf(text, sizeof text, "Rd %d", first + r + 1);
        text_at(g, left + total_x + 3.5f + cell * (float)r, y, white, text);
      }
    }
    for (int row = 0; row < count; row++) {
      y -= kLinePitch;
      // The row's shading holds its texts: a row between two pixel rows draws nothing.
      if (!reaches_pixel_rows(g, y - 0.0625f, y + 1.0625f)) continue;
      if (pass == kShadings) {
        if (row % 2 == 0 && reaches_pixel(g, left, y - 0.0625f, left + table_width, y + 1.0625f)) {
          standings_drawn++;
          ui_fill_rect(1, 1, 1, 0.1f, left, y + 1.0625f, left + table_width, y - 0.0625f);
        }
        continue;
      }
      const int rider = rows[row].rider;
      if (rider < s.robot_count) {
        snprintf(text, sizeof text, "%d", s.robot_numbers[rider]);
        text_at(g, left + number_x, y, white, text);
      } else {
        text_at(g, left + number_x, y, tint, setting_number.text);
      }
      snprintf(text, sizeof text, "%d", rows[row].total);
      text_at(g, left + total_x, y, white, text);
      for (int r = 0; r < in_block; r++) {
        series_round_cell(&s, first + r, rider, text, sizeof text);
        text_at(g, left + total_x + 3.5f + cell * (float)r, y, white, text);
      }
    }
    y -= kLinePitch * 1.5f;
  }
}

}  // namespace

int standings_drawn;

const char *series_event_name_in_progress() {
  if (series_in_progress < 0 || series_in_progress >= series_count) return nullptr;
  const Series &s = series_list[series_in_progress];
  if (series_event_in_progress < 0 || series_event_in_progress >= s.event_count) return nullptr;
  return s.events[series_event_in_progress].name;
}

void draw_series_standings() {
  draw_menu_background();
  if (series_selected < 0 || series_selected >= series_count) return;
  const Series &s = series_list[series_selected];
  const int riders = s.robot_count + 1;
  const int rounds = series_round_count(&s);
  const int blocks = rounds > 0 ? (rounds + kRoundsPerBlock - 1) / kRoundsPerBlock : 1;
  // The page grows with the field so that every block fits on the screen.
  float lines = 12 + (float)blocks * (riders + 1.5f) * kLinePitch;
  float height = lines > 32 ? lines : 32;
  PixelGrid grid;
  float *origin = grid.origin;
  ui_begin_page(height, 0, 0, origin, grid.scale);
  const float *scale = grid.scale;
  const float width = height * 4 / 3;
  const float item_width = 15;
  const float x = (width - item_width) / 2;
  ButtonWidget *items[4] = {&button_back_to_series_list, &button_enter_next_event,
                            &button_practice_next_event, &button_reset_points};
  float y = -1.5f;
  glPushMatrix();
  glTranslatef(x, y, 0);
  ui_text_box(s.name, &style_caption.text, &style_caption.box, widget_title_width, 0.5f);
  glPopMatrix();
  y -= 2;
  for (int i = 0; i < 4; i++, y -= 1 + 3 * widget_border) {
    const float pen[2] = {origin[0] + x, origin[1] + y};
    glPushMatrix();
    glTranslatef(x, y, 0);
    int hl = i == menu_cursor;
    if (i == 1) {
      const WidgetStyle &style = hl ? style_green_strong : style_green;
      ui_label(items[i], hl, pen, scale, item_width, 0.5f, &style.text, &style.box);
    } else {
      ui_button(items[i], hl, pen, scale, item_width, 0.5f);
    }
    glPopMatrix();
  }
  char text[1024];
  if (s.completed_events < s.event_count)
    snprintf(text, sizeof text, "Next Event: %.900s", s.events[s.completed_events].name);
  else
    snprintf(text, sizeof text, "%.900s Final Standings", s.name);
  glPushMatrix();
  glTranslatef(0, y - 0.25f, 0);
  draw_text_centered(1, 1, 1, 1, 0, width, text);
  glPopMatrix();
  y -= 1.75f;

  StandingsRow rows[kSeriesMaxRiders];
  int count = series_standings(&s, rows);
  standings_drawn = 0;
  draw_table(s, grid, rows, count, rounds, width, y, kShadings);
  text_run_begin();
  draw_table(s, grid, rows, count, rounds, width, y, kTexts);
  text_run_end();
  ui_end();
}

// Menu pages and their drawing: the translucent backdrop, each page's items in their order with
// the one under the cursor highlighted, the pages' extra texts, and the loading screen.
#include <GL/gl.h>
#include <stdio.h>
#include <string.h>

#include "frontend/capture.h"
#include "frontend/console.h"
#include "frontend/menu_local.h"
#include "frontend/startup.h"
#include "frontend/track_list.h"
#include "platform/log.h"
#include "race/net_client.h"
#include "race/series.h"
#include "services/font.h"
#include "services/gl_caps.h"
#include "services/small.h"
#include "services/view_camera.h"
#include "sim/bike.h"
#include "sim/physics_world.h"

// Draws the open menu page over the finished frame, and the loading screen.
// menu_draw_current_screen picks the page's function, which opens a kit page, places the items of
// menu_page at fixed positions and closes it with ui_end. Drawing also serves the pointer: it
// refreshes the hit rectangles that hovering is tested against, so an item that is not drawn needs
// its rectangle cleared. An item's index ties its position, the highlight from menu_cursor and the
// page's key handling together, so the index numbers written out here must follow the order of the
// page's items.
unsigned title_texture;

namespace {

const char kVersionText[] = "2011-11-21 snapshot";
const Colour4 kBackdrop = {0.2f, 0.2f, 0.2f, 0.5f};
// Positions are in page units with y running down from 0 to -32; the 4:3 shape makes the page
// about 42.67 wide.
const float kPageHeight = 32;
const float kPageWidth = kPageHeight * 4 / 3;
// One unit for the row's text and three borders, so neighbouring boxes keep a gap.
const float kRowPitch = 1 + 3 * widget_border;
const float kFirstRow = -3.25f;

// The kit page being drawn: the pen at page position (0, 0) and the pixel scale.
struct Page {
  float origin[2];
  float scale[2];
};

// Runs draw with the GL transform and the pen at page position (x, y).
template <typename Draw>
void at(const Page &page, float x, float y, Draw draw) {
  // The GL transform moves what is drawn and the pen moves the hit rectangle, so both need the
  // same offset: from an origin of (10, 5), position (2, -3) gives the pen (12, 2). The push and
  // pop let draw scale or translate without affecting the next item.
  glPushMatrix();
  glTranslatef(x, y, 0);
  const float pen[2] = {page.origin[0] + x, page.origin[1] + y};
  draw(pen);
  glPopMatrix();
}

void draw_item(const Page &page, const PageItem &item, int index, float x, float y, float width,
               int row_flags = 0) {
  // The index must be the item's place on the whole page, not in its column, since menu_cursor
  // counts that way.
  const int hl = index == menu_cursor;
  at(page, x, y, [&](const float pen[2]) {
    // The kind decides which type the widget pointer is cast to, so it has to match the widget
    // stored in the item.
    switch (item.kind) {
      case kItemButton: ui_button((ButtonWidget *)item.widget, hl, pen, page.scale, width, 0.5f);
        break;
      case kItemStart: {
        const WidgetStyle &style = hl ? style_green_strong : style_green;
        ui_label((ButtonWidget *)item.widget, hl, pen, page.scale, width, 0.5f, &style.text,
                 &style.box);
        break;
      }
      case kItemRow: {
        ButtonWidget *row = (ButtonWidget *)item.widget;
        // A row without a label is an empty place in the list. Clearing its rectangle keeps the
        // pointer from hitting the entry that stood there on a fuller list page.
        if (!row->label) {
          ui_rect_clear(&row->rect);
          break;
        }
        // The series are a list to pick from; the other lists mark the entry in force.
        if (current_menu == MENU_POINTS_SERIES)
          ui_button(row, hl, pen, page.scale, width, 0);
        else
          ui_toggle(row, hl, pen, page.scale, width, 0, row_flags);
        break;
      }
      case kItemChoice:
        ui_choice((ChoiceWidget *)item.widget, hl, pen, page.scale, width, 0, item.split);
        break;
      case kItemSlider:
        ui_slider((SliderWidget *)item.widget, hl, pen, page.scale, width, 0, item.split);
        break;
      case kItemText:
        ui_text_entry((TextEntryWidget *)item.widget, hl, pen, page.scale, width, 0, item.split);
        break;
      case kItemBinding:
        draw_binding_row((BindingWidget *)item.widget, hl, pen, page.scale, width, 0, item.split);
        break;
    }
  });
}

// Items first..last one row pitch apart from (x, y) down.
void draw_column(const Page &page, int first, int last, float x, float y, float width) {
  // The loop stops at the page's item count, so a last beyond it is harmless. Rows count from
  // first: with first 2, item 5 stands three pitches below y.
  MenuPage items = menu_page(current_menu);
  for (int i = first; i <= last && i < items.count; i++)
    draw_item(page, items.items[i], i, x, y - (i - first) * kRowPitch, width);
}

// The backdrop, a kit page of kPageHeight and the title (none for null).
Page begin_page(const char *title, float height = kPageHeight) {
  // The backdrop goes first so that the page lies on top of it. The page is still open on return,
  // and the caller has to finish it with ui_end.
  draw_menu_background();
  Page page;
  ui_begin_page(height, 0, 0, page.origin, page.scale);
  if (title) {
    float width = height * 4 / 3;
    at(page, (width - widget_title_width) / 2, -1.5f, [&](const float *) {
      ui_text_box(title, &style_caption.text, &style_caption.box, widget_title_width, 0.5f);
    });
  }
  return page;
}

// A text centred between x0 and x1 on the row at y.
void centred_text(const Page &page, const Colour4 &c, float x0, float x1, float y,
                  const char *text, float size = 1) {
  at(page, 0, y, [&](const float *) {
    // The scale also applies to x, so the limits are divided by it first: at size 0.75, x0 = 3 is
    // passed as 4 and lands on 3 again.
    glScalef(size, size, 1);
    draw_text_centered(c.r, c.g, c.b, c.a, x0 / size, x1 / size, text);
  });
}

void draw_version_text() {
  glMatrixMode(GL_MODELVIEW);
  glPushMatrix();
  glLoadIdentity();
  // A sixteenth of the half height makes the text one thirty-second of the screen high, the size
  // of a line on a 32-unit page. The identity matrix makes the corner independent of any page that
  // is open.
  float s = view_half_height / 16;
  glTranslatef(view_half_width, -view_half_height, -1);
  glScalef(s, s, s);
  glTranslatef(-0.25f, 0.25f, 0);
  draw_text_right_shadowed(0.75f, 0.75f, 0.75f, 1, 0, kVersionText);
  glPopMatrix();
}

void draw_main_menu_screen() {
  Page page = begin_page(nullptr);
  draw_column(page, 0, kMainMenuItems - 1, (kPageWidth - 15) / 2, -13, 15);
  ui_end();
  // The notice is opaque until game_clock reaches 9, fades during the next second and is gone at
  // 10: at 9.4 alpha is 0.6.
  float alpha = 10 - (float)game_clock;
  if (alpha <= 0) return;
  if (alpha > 1) alpha = 1;
  ui_begin_text(40);
  float width = 40 * view_half_width / view_half_height;
  glTranslatef(0, -37, 0);
  draw_text_centered(1, 1, 1, alpha, 0, width,
                     "Although this software depicts real objects and places, it is not");
  glTranslatef(0, -1, 0);
  draw_text_centered(1, 1, 1, alpha, 0, width,
                     "endorsed by or affiliated with any of the subjects depicted.");
  ui_end();
}

void draw_new_race_screen() {
  Page page = begin_page("New Race");
  draw_column(page, 0, 6, 0.75f, kFirstRow, 13.5f);
  MenuPage items = menu_page(MENU_NEW_RACE);
  // Items 0 to 6 are the left column, so gate n is item 7 + n. The gates fill columns of twenty:
  // gate 23 is item 30, in the right column on its fourth row.
  for (int gate = 0; gate < kGateChoices; gate++) {
    float x = gate < 20 ? 14.75f : 28.5f;
    draw_item(page, items.items[7 + gate], 7 + gate, x, kFirstRow - (gate % 20) * kRowPitch,
              13.25f);
  }
  ui_end();
}

// A paged list page. Twenty rows and the items around them one under the other would run off
// the bottom of the page, so the items before Prev Page share the first row with it (Prev Page
// at its right end), the rows follow 1.25 apart, and Next Page stands under the rows at the
// right, below Prev Page. row_on marks the row drawn as on (-1 = none).
const float kListWidth = 34;
const float kListX = (kPageWidth - kListWidth) / 2;
const float kListRowPitch = 1 + 2 * widget_border;
const float kPageButtonWidth = 8;
const float kListLeadWidth = 10;  // the first item of the first row

void draw_list(const Page &page, int first_row, int row_on, int show_prev, int show_next) {
  // The items are expected in this order: the leading ones, Prev Page just before first_row,
  // kListRows rows, then Next Page.
  MenuPage items = menu_page(current_menu);
  const int prev = first_row - 1;
  const float page_button_x = kListX + kListWidth - kPageButtonWidth;
  draw_item(page, items.items[0], 0, kListX, kFirstRow, kListLeadWidth);
  // Playback Race's second item, Playback Mode, takes the room between.
  const float gap = 0.5f;
  // With first_row 2 nothing stands between and the loop does not run; with 3 it draws item 1. The
  // room is 34 - 10 - 8 less two gaps of 0.5, which is 15 units.
  for (int i = 1; i < prev; i++)
    draw_item(page, items.items[i], i, kListX + kListLeadWidth + gap, kFirstRow,
              page_button_x - gap - (kListX + kListLeadWidth + gap));
  // A button that is not shown gets an empty rectangle, or the pointer could still select it where
  // it last stood.
  if (show_prev)
    draw_item(page, items.items[prev], prev, page_button_x, kFirstRow, kPageButtonWidth);
  else
    ui_rect_clear(page_item_rect(items.items[prev]));
  float y = kFirstRow - kRowPitch;
  for (int r = 0; r < kListRows; r++, y -= kListRowPitch)
    draw_item(page, items.items[first_row + r], first_row + r, kListX, y, kListWidth,
              r == row_on);
  // After the loop y is one list pitch below the last row. Adding that pitch back and taking off a
  // full one puts Next Page a normal row's distance under the list.
  const PageItem &next = items.items[first_row + kListRows];
  if (show_next)
    draw_item(page, next, first_row + kListRows, page_button_x,
              y + kListRowPitch - kRowPitch, kPageButtonWidth);
  else
    ui_rect_clear(page_item_rect(next));
}

void draw_list_chooser_screen() {
  Page page = begin_page(chooser_title);
  int on = -1;
  // The selection becomes a row of the page on show: with twenty rows, entry 27 on page 1 is row
  // 7. An entry on another page gives a number outside the rows, such as -15 for entry 5, and so
  // marks none.
  if (chooser_target) on = chooser_target->selected - kListRows * chooser_page;
  draw_list(page, 2, on, 1, 1);
  ui_end();
}

void draw_playback_screen() {
  Page page = begin_page("Playback Race");
  draw_list(page, 3, -1, 1, 1);
  ui_end();
}

void draw_series_list_screen() {
  menu_series_rows_sync();
  Page page = begin_page("Points Series");
  int pages = list_page_count(series_count);
  // Counting from 0, the first of three pages has only Next Page, the second has both buttons and
  // the third has only Prev Page.
  draw_list(page, 2, -1, series_list_page > 0, series_list_page < pages - 1);
  ui_end();
}

void draw_time_trial_screen() {
  Page page = begin_page("Time Trial");
  draw_column(page, 0, 4, (kPageWidth - 24) / 2, kFirstRow, 24);
  ui_end();
}

// The first column is the wider one: its captions ("Wheel Graphics", "Braking Torque (Front)")
// need the room beside their values; the second holds only four Yes/No choices.
void draw_bike_setup_screen() {
  Page page = begin_page("Bike Setup");
  draw_column(page, 0, 19, 0.5f, kFirstRow, 23);
  // Item 20 starts level with item 15, so the four choices stand beside items 15 to 18.
  draw_column(page, 20, 23, 24, kFirstRow - 15 * kRowPitch, 18.25f);
  ui_end();
}

void draw_suspension_screen() {
  Page page = begin_page("Suspension and Gearing");
  const float x = 4, width = 26;
  draw_column(page, 0, 16, x, kFirstRow, width);
  // The model is looked up again in each drawing, so the figures follow the chosen bike. When it
  // is not found, the sliders stand alone.
  const BikeModel *model = find_bike_model(ui_choice_text(&setting_bike));
  if (model) {
    const Colour4 grey = {0.5f, 0.5f, 0.5f, 0.8f};
    char text[64];
    // The item number puts a figure beside its slider, so the numbers below must move with the
    // sliders if the page is reordered.
    auto show = [&](int item, const char *t) {
      centred_text(page, grey, x + width + 0.5f, x + width + 8.5f, kFirstRow - item * kRowPitch,
                   t);
    };
    // The adjustments are percentages and the conversions take fractions: 5 becomes 0.05. The
    // sprocket adjustments skip this because they are whole or part teeth added to the model's
    // count.
    auto s = [](const SliderWidget &w) { return (float)(w.value * 0.01); };
    snprintf(text, sizeof text, "%.3f kg/mm",
             fork_spring_rate_kg_mm(model, s(setting_fork_spring_rate_adjustment)));
    show(3, text);
    snprintf(text, sizeof text, "%.2f mm", fork_preload_mm(model, s(setting_fork_preload_adjustment)));
    show(4, text);
    snprintf(text, sizeof text, "%.2f mm",
             fork_oil_level_mm(model, s(setting_fork_oil_level_adjustment)));
    show(5, text);
    snprintf(text, sizeof text, "%.2f kg/mm",
             shock_spring_rate_kg_mm(model, s(setting_shock_spring_rate_adjustment)));
    show(8, text);
    snprintf(text, sizeof text, "%.2f mm",
             shock_preload_mm(model, s(setting_shock_preload_adjustment)));
    show(9, text);
    snprintf(text, sizeof text, "%.2f teeth",
             model_front_sprocket(model) + setting_front_sprocket_adjustment.value);
    show(10, text);
    snprintf(text, sizeof text, "%.2f teeth",
             model_rear_sprocket(model) + setting_rear_sprocket_adjustment.value);
    show(11, text);
  }
  ui_end();
}

void draw_advanced_stability_screen() {
  Page page = begin_page("Advanced Stability Setup");
  draw_column(page, 0, 12, (kPageWidth - 26) / 2, kFirstRow, 26);
  ui_end();
}

// The twenty binding rows stand as one table, 1.25 apart: at the full row pitch the last would
// reach the version text at the bottom of the page.
void draw_controls_screen() {
  Page page = begin_page("Customize Controls");
  const float x = (kPageWidth - 26) / 2;
  MenuPage items = menu_page(MENU_CUSTOMIZE_CONTROLS);
  draw_item(page, items.items[0], 0, x, kFirstRow, 26);
  // With a border of 0.125 the first binding row is at -4.625 and the twentieth at -28.375; the
  // full pitch would put that one at -30.75.
  for (int i = 1; i < items.count; i++)
    draw_item(page, items.items[i], i, x, kFirstRow - kRowPitch - (i - 1) * kListRowPitch, 26);
  ui_end();
}

void draw_graphics_setup_screen() {
  Page page = begin_page("Graphics/Sound Setup");
  // Wide enough for "Advanced Graphics Setup" beside the widest preset label.
  const float x = (kPageWidth - 28) / 2, width = 28, label_x = 14;
  // The first two items are kept narrow to leave room on their right for the preset caption.
  draw_column(page, 0, 1, x, kFirstRow, label_x - 0.5f);
  static const char *const kPresetNames[4] = {"Compatibility", "High FPS", "Normal",
                                              "High Detail"};
  int preset = graphics_preset_in_force();
  char text[64];
  snprintf(text, sizeof text, "Current Settings: %s", preset >= 0 ? kPresetNames[preset] : "Custom");
  at(page, x + label_x, kFirstRow, [&](const float *) {
    ui_text_box(text, &style_caption.text, &style_caption.box, width - label_x, 0.5f);
  });
  // Item 2 lands on row 2, so item and row numbers agree down to 13, and the notes below start
  // from row 14.
  draw_column(page, 2, 13, x, kFirstRow - 2 * kRowPitch, width);
  float y = kFirstRow - 14 * kRowPitch - 0.5f;
  const Colour4 red = {1, 0, 0, 1}, white = {1, 1, 1, 1};
  const float mid = kPageWidth / 2;
  centred_text(page, red, mid - 12.5f, mid + 12.5f, y,
               "Some settings will not take effect until next restart");
  const char *lines[4] = {"Driver info:", gl_vendor_text, gl_renderer_text, gl_version_text};
  // The lines are 0.75 apart to match their text size. A driver string that is null is drawn as an
  // empty line.
  for (int i = 0; i < 4; i++)
    centred_text(page, white, mid - 12.5f, mid + 12.5f, y - 1 - 0.75f * i,
                 lines[i] ? lines[i] : "", 0.75f);
  ui_end();
}

void draw_advanced_graphics_screen() {
  Page page = begin_page("Advanced Graphics Setup");
  const float x = 5, width = 24;
  draw_column(page, 0, 10, x, kFirstRow, width);
  auto availability = [&](int item, int available) {
    const WidgetStyle &style = available ? style_available : style_unavailable;
    at(page, x + width + 1, kFirstRow - item * kRowPitch, [&](const float *) {
      ui_text_box(available ? "Available" : "Not Available", &style.text, &style.box, 6, 0.5f);
    });
  };
  // Only choice 2 depends on the framebuffer support; with another choice this reads Available
  // even without it.
  availability(5, !(setting_render_texture.selected == 2 && !fbo_available));
  availability(6, shaders_available);
  ui_end();
}

void draw_multiplayer_screen() {
  Page page = begin_page("Multiplayer");
  // Set in each drawing, so the caption follows a connection that ends while the page is open.
  button_connect.label = net_socket != -1 ? "Disconnect" : "Connect";
  const float x = (kPageWidth - 30) / 2;
  draw_column(page, 0, 3, x, kFirstRow, 30);
  if (net_socket != -1 && net_state == NET_RACING) {
    int rows = 0;
    // This test has to stay the same as the one in the drawing loop below, or the rows drawn would
    // not fit the layout computed for them.
    for (const NetRider &r : net_riders) rows += r.kind == 1 || r.kind == 5;
    const RiderTableLayout t = rider_table_layout(rows);
    const float columns[5] = {0.25f, 3, 6.5f, 9.5f, 17};
    static const char *const kHeadings[5] = {"Slot", "Ping", "No.", "Bike", "Name"};
    auto cell = [&](int block, int column, float y, const char *text) {
      // Column offsets shrink with the text, so the columns keep their proportions at a smaller
      // scale.
      at(page, t.x[block] + columns[column] * t.scale, y, [&](const float *) {
        glScalef(t.scale, t.scale, 1);
        draw_text(1, 1, 1, 1, text);
      });
    };
    for (int b = 0; b < t.blocks; b++) {
      // The last block may be short: five riders in two blocks give 3 and 2. The panel is cut to
      // that number, and with no riders it holds just the headings.
      int in_block = rows - b * t.rows_per_block;
      if (in_block > t.rows_per_block) in_block = t.rows_per_block;
      ui_fill_rect(0, 0, 0, 0.25f, t.x[b], t.top + t.scale, t.x[b] + t.width,
                   t.top - t.pitch * (float)in_block - 0.25f * t.scale);
      for (int c = 0; c < 5; c++) cell(b, c, t.top, kHeadings[c]);
    }
    int row = 0;
    for (int slot = 0; slot < 160; slot++) {
      const NetRider &r = net_riders[slot];
      if (r.kind != 1 && r.kind != 5) continue;
      const int b = row / t.rows_per_block;
      // The added 1 leaves the first line of a block to the headings. With three rows to a block,
      // row 3 starts the second block.
      const float y = t.top - t.pitch * (float)(row % t.rows_per_block + 1);
      row++;
      char text[32];
      snprintf(text, sizeof text, "%d", slot);
      cell(b, 0, y, text);
      // The ping is held in steps, and this gives milliseconds: with a step of 0.01 s, 12 steps
      // would show as 120.
      snprintf(text, sizeof text, "%d", (int)(r.ping * physics_step * 1000));
      cell(b, 1, y, text);
      cell(b, 2, y, r.number);
      cell(b, 3, y, r.model ? r.model : "");
      cell(b, 4, y, r.name ? r.name : "");
    }
  }
  ui_end();
}

void draw_console_screen() {
  glMatrixMode(GL_MODELVIEW);
  glPushMatrix();
  glLoadIdentity();
  glTranslatef(0, 0, -1);
  ui_fill_rect(0, 0, 0, 0.75f, -view_half_width, view_half_height, view_half_width,
               -view_half_height);
  glPopMatrix();
  Page page;
  ui_begin_page(53, 0, 0, page.origin, page.scale);
  const float width = 53.0f * 4 / 3;
  for (int i = 0; i < 50; i++) {
    const char *text;
    // While the log is scrolled back, the bottom line gives way to a row of marks showing that
    // newer lines follow.
    if (i == 49 && console_scroll > 0) {
      text = "^    ^    ^    ^    ^";
    } else {
      int line = ((message_log_next - console_scroll - 50 + i) % kMessageLogLines +
                  kMessageLogLines) % kMessageLogLines;
      text = message_log_lines[line];
    }
    at(page, 0.5f, -1.0f - i, [&](const float *) { draw_text(0.75f, 0.75f, 0.75f, 1, text); });
  }
  MenuPage items = menu_page(MENU_CONSOLE);
  draw_item(page, items.items[0], 0, 0.5f, -51.5f, width - 1);
  ui_end();
}

void draw_quit_screen() {
  draw_menu_background();
  Page page;
  ui_begin_page(25, 0, 0, page.origin, page.scale);
  const Colour4 white = {1, 1, 1, 1};
  const float mid = 25.0f * 4 / 3 / 2;
  centred_text(page, white, mid - 12.5f, mid + 12.5f, -1, "Kestrax");
  centred_text(page, white, mid - 12.5f, mid + 12.5f, -5,
               "Press any key to exit or ESC to keep playing");
  ui_end();
}

}  // namespace

RiderTableLayout rider_table_layout(int rows) {
  // Below the Server field, down to clear of the version text; across the page but its edges.
  const float top = kFirstRow - 4 * kRowPitch - 0.5f, bottom = -30.5f;
  const float full_width = 30, gap = 1.5f, room = kPageWidth - 1;
  RiderTableLayout best = {};
  // One block and two are both tried and the larger text wins; a tie keeps one block. With a row
  // border of 0.125, 40 riders get a scale of about 0.47 in one block, limited by height, and
  // about 0.67 in two, limited by width, so two are used.
  for (int blocks = 1; blocks <= 2; blocks++) {
    RiderTableLayout t;
    t.blocks = blocks;
    // Rounded up so that an odd rider still has a row: 5 in two blocks need 3. The minimum of 1
    // keeps the caller's division by this number valid when there are no riders.
    t.rows_per_block = rows > 0 ? (rows + blocks - 1) / blocks : 1;
    // Each row 1.125 of the text's size, and a quarter row of panel under the last.
    float scale = (top - bottom) / (1.125f * (float)t.rows_per_block + 0.25f);
    float across = (room - gap * (float)(blocks - 1)) / (full_width * (float)blocks);
    if (scale > across) scale = across;
    if (scale > 1) scale = 1;
    t.scale = scale;
    t.pitch = 1.125f * scale;
    t.top = top;
    t.width = full_width * scale;
    float total = t.width * (float)blocks + gap * (float)(blocks - 1);
    // The blocks are centred as a group. With one block x[1] is filled in too but lies outside
    // blocks.
    for (int b = 0; b < 2; b++) t.x[b] = (kPageWidth - total) / 2 + (t.width + gap) * (float)b;
    if (blocks == 1 || t.scale > best.scale) best = t;
  }
  return best;
}

int graphics_preset_in_force() {
  int found = -1;
  for (int i = 0; i < kPresetCount; i++) {
    const GraphicsPreset &p = graphics_presets[i];
    // The values must agree exactly, so moving one of these settings off its preset gives -1,
    // shown as Custom. If two presets were alike, the later would be reported.
    if (setting_ground_detail.value == p.ground_detail &&
        setting_ground_texture_detail.value == p.ground_texture_levels &&
        setting_ground_texture_dim.selected == p.ground_texture_resolution &&
        setting_ground_mipmaps.selected == p.ground_mipmaps &&
        setting_render_texture.selected == p.rendering_method &&
        setting_use_shader.selected == p.use_shader &&
        setting_model_detail.value == p.model_detail &&
        setting_model_texture_detail.value == p.model_texture_detail &&
        setting_roost_density.value == p.roost_density &&
        setting_lens_flare.selected == p.lens_flares)
      found = i;
  }
  return found;
}

void binding_value_text(const BindingWidget *binding, char *text, int size) {
  // The order is the precedence: a capture in progress hides the old binding, and a key name is
  // shown before an axis name. The precision limits leave room for the direction within the 1100
  // characters the row drawing provides.
  if (binding == capture_binding)
    snprintf(text, (size_t)size, "<<PRESS A KEY>>");
  else if (binding->key_name)
    snprintf(text, (size_t)size, "%.1023s", binding->key_name);
  else if (binding->axis_name)
    snprintf(text, (size_t)size, "%.1000s %s", binding->axis_name,
             binding->axis_high >= 0 ? "(Positive)" : "(Negative)");
  else
    snprintf(text, (size_t)size, "None");
}

void draw_binding_row(BindingWidget *binding, int highlighted, const float pen[2],
                      const float pixel_scale[2], float width, float align, float split) {
  // Taken before the transform moves to the value box, and with the full width, so the caption
  // reacts to the pointer as well as the value.
  binding->rect = ui_widget_rect(pen, pixel_scale, width);
  char value[1100];
  binding_value_text(binding, value, sizeof value);
  // Both boxes give up one border at the split: for width 26, split 0.5 and a border of 0.125, the
  // caption ends at 12.875 and the value starts at 13.125.
  const float b = widget_border, caption = width * split;
  ui_text_box(binding->label, &style_caption.text, &style_caption.box, caption - b, align);
  glPushMatrix();
  glTranslatef(caption + b, 0, 0);
  const WidgetStyle &style = highlighted ? style_highlighted : style_normal;
  ui_text_box(value, &style.text, &style.box, width - caption - b, align);
  glPopMatrix();
}

void draw_menu_background() {
  glMatrixMode(GL_MODELVIEW);
  glPushMatrix();
  glLoadIdentity();
  glTranslatef(0, 0, -1);
  // The depth test is left off on return, so the page items drawn next are not hidden by the
  // scene's depth values.
  glDisable(GL_DEPTH_TEST);
  ui_fill_rect(kBackdrop.r, kBackdrop.g, kBackdrop.b, kBackdrop.a, -view_half_width,
               view_half_height, view_half_width, -view_half_height);
  glPopMatrix();
  draw_version_text();
}

void menu_draw_current_screen() {
  if (current_menu == MENU_NONE) return;
  // Set here for all pages, since the console does not go through draw_menu_background. With the
  // alpha test on, faint parts of translucent boxes and text could be dropped.
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_ALPHA_TEST);
  switch (current_menu) {
    case MENU_MAIN: draw_main_menu_screen(); break;
    case MENU_NEW_RACE: draw_new_race_screen(); break;
    case MENU_LIST_CHOOSER: draw_list_chooser_screen(); break;
    case MENU_PLAYBACK_RACE: draw_playback_screen(); break;
    case MENU_POINTS_SERIES: draw_series_list_screen(); break;
    case MENU_SERIES_STANDINGS: draw_series_standings(); break;
    case MENU_TIME_TRIAL: draw_time_trial_screen(); break;
    case MENU_BIKE_SETUP: draw_bike_setup_screen(); break;
    case MENU_SUSPENSION_GEARING: draw_suspension_screen(); break;
    case MENU_ADVANCED_STABILITY: draw_advanced_stability_screen(); break;
    case MENU_CUSTOMIZE_CONTROLS: draw_controls_screen(); break;
    case MENU_GRAPHICS_SOUND: draw_graphics_setup_screen(); break;
    case MENU_ADVANCED_GRAPHICS: draw_advanced_graphics_screen(); break;
    case MENU_MULTIPLAYER: draw_multiplayer_screen(); break;
    case MENU_CONSOLE: draw_console_screen(); break;
    case MENU_QUIT: draw_quit_screen(); break;
    default: break;
  }
}

void draw_loading_screen(const char *message) {
  glMatrixMode(GL_MODELVIEW);
  glPushMatrix();
  glLoadIdentity();
  glTranslatef(0, 0, -1);
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_ALPHA_TEST);
  // An opaque fill, unlike the page backdrops: nothing of an earlier picture shows beside the
  // title.
  ui_fill_rect(0, 0, 0, 1, -view_half_width, view_half_height, view_half_width,
               -view_half_height);
  if (title_texture) {
    // The picture is a square as high as the view and centred, so a wide window keeps black at
    // both sides.
    const float h = view_half_height;
    glDisable(GL_BLEND);
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, title_texture);
    // Decal mode shows the texture without tinting it by the current colour. Modulate is put back
    // afterwards for drawing that relies on the colour, such as tinted text.
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_DECAL);
    glColor4f(1, 1, 1, 1);
    glBegin(GL_QUADS);
    // Texture row 0 goes to the top corners, so the image's first stored row is the upper edge.
    glTexCoord2f(0, 0);
    glVertex2f(-h, h);
    glTexCoord2f(0, 1);
    glVertex2f(-h, -h);
    glTexCoord2f(1, 1);
    glVertex2f(h, -h);
    glTexCoord2f(1, 0);
    glVertex2f(h, h);
    glEnd();
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glDisable(GL_TEXTURE_2D);
  }
  glPopMatrix();
  // A null message counts as empty: nothing is logged and no text is drawn, so the title view does
  // not fill the log frame after frame.
  if (message && message[0]) {
    log_printf("%s\n", message);
    ui_begin_text(25);
    draw_text(1, 1, 1, 1, message);
    ui_end();
  }
  draw_version_text();
}

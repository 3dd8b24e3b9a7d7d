// What the menu drawing and the menu keys share: each page's items in their order (the widget
// each one is and how it is drawn), the buttons that belong to no setting, and the state of the
// paged lists.
#pragma once

#include "frontend/menu.h"
#include "ui/settings.h"

// How an item of a page is drawn and takes keys.
enum PageItemKind {
  kItemButton,   // ButtonWidget, ui_button
  kItemStart,    // ButtonWidget drawn as a green label
  kItemRow,      // ButtonWidget of a paged list, ui_toggle (ui_button on Points Series)
  kItemChoice,   // ChoiceWidget
  kItemSlider,   // SliderWidget
  kItemText,     // TextEntryWidget
  kItemBinding,  // BindingWidget, draw_binding_row
};
struct PageItem {
  PageItemKind kind;
  void *widget;
  float split;  // the caption's share of a choice, slider, text field or binding row
};
enum { kMaxPageItems = 48 };
struct MenuPage {
  const PageItem *items;
  int count;
};

// The items of page (0..kMenuPages - 1) in item order; count 0 for a page without items.
MenuPage menu_page(int page);

// The hit rectangle of the item's widget.
WidgetRect *page_item_rect(const PageItem &item);

// Buttons that are no setting.
extern ButtonWidget button_back_main, button_back_bike_setup, button_back_graphics;
extern ButtonWidget button_start, button_cancel, button_prev_page, button_next_page;
extern ButtonWidget button_suspension, button_advanced_stability, button_advanced_graphics;
extern ButtonWidget button_presets[4], button_switch_mode;
extern ButtonWidget button_connect, button_request_restart;
extern ButtonWidget button_back_to_series_list, button_enter_next_event,
    button_practice_next_event, button_reset_points;

// The list chooser: the rows of its current page, its title, the choice it sets and the page
// it returns to.
enum { kListRows = 20 };
extern ButtonWidget chooser_rows[kListRows];
extern const char *chooser_title;
extern ChoiceWidget *chooser_target;
extern int chooser_return_menu;
extern int chooser_page;

// The rows of the Points Series list, labelled from series_list_rows.
extern ButtonWidget series_rows[kListRows];

// Gives series_rows the labels of series_list_rows.
void menu_series_rows_sync();

// The Multiplayer page's server history being browsed (-1 = none) and the address copy the
// client connects to.
extern int server_history_index;
extern char server_address_text[kServerNameSize];

// The number of pages of a list of count entries (at least 1).
int list_page_count(int count);

// Where the Multiplayer page's rider table stands, in units of its 32-unit page: the headings
// at pen y top and rows riders below them, in one block or, when that lets the text stay
// larger, two blocks side by side; the text and the row pitch are scaled by scale (at most 1,
// smaller only when the rows would otherwise run off the page).
struct RiderTableLayout {
  int blocks;          // 1 or 2
  int rows_per_block;  // riders in each block but the last
  float scale;
  float pitch;  // from one row to the next
  float top;    // pen y of the headings
  float width;  // of one block
  float x[2];   // left edge of each block
};
RiderTableLayout rider_table_layout(int rows);

// The preset column whose ten settings all equal the current ones (a later match wins), or -1.
int graphics_preset_in_force();

// The value text of a Customize Controls row: "<<PRESS A KEY>>" while captured, the key name,
// the axis name with its direction, or "None".
void binding_value_text(const BindingWidget *binding, char *text, int size);

// The name of the series event being raced (the HUD introduction shows it), or null.
const char *series_event_name_in_progress();

// One row of the Customize Controls page.
void draw_binding_row(BindingWidget *binding, int highlighted, const float pen[2],
                      const float pixel_scale[2], float width, float align, float split);

// The standings page of series_selected.
void draw_series_standings();

// The texts and row shadings of the table that the last draw_series_standings drew: the ones
// that reach a pixel of the window (the benchmark reports it and the tests bound it).
extern int standings_drawn;

// The start positions of series' next event (ParticipantKind codes): the first event robots in
// series order with the human behind them, later ones by the previous event's finishing order
// along the start tables.
struct Series;
void series_event_lineup(const Series *series, int out[kMaxBikes]);

// The lineup of a demo playback of demo_name ("@" + data name) and whether it records: nobody
// for "Playback Only"; for "Race Against" the player on the first Human gate (gate 1 when
// none), recording as Record Demo says unless the demo is the one recording would overwrite.
int playback_lineup(const char *demo_name, int out[kMaxBikes]);

// Rotates lineup by rotate_lineup places and gives the 40 gate choices its first 40 entries, so
// that the next New Race starts everyone that many gates further out.
void rotate_gate_choices();

// Starts the next event of series_selected: 1, or 0 when the series has no event left.
int series_start_next_event();

// Starts capturing a key or axis for binding.
void begin_binding_capture(BindingWidget *binding);

// Menu key handling: the routing of keys to the open page, the main menu and the quit page.
#include "frontend/menu.h"

#include "frontend/console.h"

int current_menu = MENU_NONE;
int menu_cursor;
int menu_keys_ignored;
int quit_requested;
BindingWidget *capture_binding;
const char **capture_axis_names;
AxisHandle **capture_axes;
int lineup[kMaxBikes];
int rotate_lineup;

ButtonWidget main_menu_buttons[kMainMenuItems] = {
    make_button("New Race"),
    make_button("Playback Race"),
    make_button("Points Series"),
    make_button("Time Trial"),
    make_button("Multiplayer"),
    make_button("Bike Setup"),
    make_button("Graphics/Sound Setup"),
    make_button("Customize Controls"),
    make_button("Quit"),
};

static WidgetRect *const main_menu_rects[kMainMenuItems + 1] = {
    &main_menu_buttons[0].rect, &main_menu_buttons[1].rect, &main_menu_buttons[2].rect,
    &main_menu_buttons[3].rect, &main_menu_buttons[4].rect, &main_menu_buttons[5].rect,
    &main_menu_buttons[6].rect, &main_menu_buttons[7].rect, &main_menu_buttons[8].rect,
    nullptr,
};

WidgetRect *const *menu_hover_lists[kMenuPages] = {main_menu_rects};

static void open_page(int page) {
  current_menu = page;
  menu_cursor = 0;
}

// Up and down move the cursor over items 0..last.
static void move_cursor(int key, int last) {
  if (key == named_keys.down) menu_cursor++;
  if (key == named_keys.up) menu_cursor--;
  if (menu_cursor > last) menu_cursor = last;
  if (menu_cursor < 0) menu_cursor = 0;
}

void menu_main_key(int key) {
  static const int kPages[kMainMenuItems - 1] = {
      MENU_NEW_RACE,    MENU_PLAYBACK_RACE, MENU_POINTS_SERIES,   MENU_TIME_TRIAL,
      MENU_MULTIPLAYER, MENU_BIKE_SETUP,    MENU_GRAPHICS_SOUND, MENU_CUSTOMIZE_CONTROLS,
  };
  move_cursor(key, kMainMenuItems - 1);
  if (!ui_button_pressed(&main_menu_buttons[menu_cursor], key)) return;
  if (menu_cursor < kMainMenuItems - 1) {
    open_page(kPages[menu_cursor]);
    return;
  }
  // The key that chose Quit must not also answer the quit page.
  open_page(MENU_QUIT);
  menu_keys_ignored = 1;
}

void menu_new_race_key(int) {}
void menu_list_chooser_key(int) {}
void menu_playback_key(int) {}
void menu_series_list_key(int) {}
void menu_series_event_key(int) {}
void menu_time_trial_key(int) {}
void menu_graphics_key(int) {}
void menu_multiplayer_key(int) {}

// The pages whose keys are handled here rather than by a page function of their own.
static void bike_setup_key(int) {}
static void suspension_key(int) {}
static void advanced_stability_key(int) {}
static void customize_controls_key(int) {}
static void advanced_graphics_key(int) {}

void menu_key_dispatch(int key) {
  if (menu_keys_ignored) return;
  switch (current_menu) {
    case MENU_MAIN: menu_main_key(key); break;
    case MENU_NEW_RACE: menu_new_race_key(key); break;
    case MENU_LIST_CHOOSER: menu_list_chooser_key(key); break;
    case MENU_PLAYBACK_RACE: menu_playback_key(key); break;
    case MENU_POINTS_SERIES: menu_series_list_key(key); break;
    case MENU_SERIES_STANDINGS: menu_series_event_key(key); break;
    case MENU_TIME_TRIAL: menu_time_trial_key(key); break;
    case MENU_BIKE_SETUP: bike_setup_key(key); break;
    case MENU_SUSPENSION_GEARING: suspension_key(key); break;
    case MENU_ADVANCED_STABILITY: advanced_stability_key(key); break;
    case MENU_CUSTOMIZE_CONTROLS: customize_controls_key(key); break;
    case MENU_GRAPHICS_SOUND: menu_graphics_key(key); break;
    case MENU_ADVANCED_GRAPHICS: advanced_graphics_key(key); break;
    case MENU_MULTIPLAYER: menu_multiplayer_key(key); break;
    case MENU_CONSOLE: chat_line_key(key); break;
    // Any real key ends the program; moving the pointer with the button still held from the
    // click on Quit is no answer.
    case MENU_QUIT:
      if (key != kDragKey) quit_requested = 1;
      break;
    default: break;
  }
}

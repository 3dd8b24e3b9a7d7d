// Menu key handling: the routing of keys to the open page, each page's cursor and actions, the
// race, demo, series and time-trial starts, the server connection and the key-binding capture.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "frontend/capture.h"
#include "frontend/console.h"
#include "frontend/menu_local.h"
#include "frontend/track_list.h"
#include "platform/fatal.h"
#include "platform/input.h"
#include "platform/log.h"
#include "platform/window.h"
#include "race/demo.h"
#include "race/net_client.h"
#include "race/net_client_local.h"
#include "race/race_setup.h"
#include "race/series.h"
#include "services/settings.h"
#include "services/small.h"
#include "sim/bike.h"
#include "sim/physics_world.h"
#include "sim/spray.h"
#include "ui/bike_setup.h"
#include "ui/bindings.h"

int current_menu = MENU_NONE;
int menu_cursor;
int menu_keys_ignored;
int quit_requested;
BindingWidget *capture_binding;
const char **capture_axis_names;
AxisHandle **capture_axes;
int lineup[kMaxBikes];
int rotate_lineup;
int server_history_index = -1;
char server_address_text[kServerNameSize];
int join_return_page = MENU_NONE;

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

namespace {

// The start positions of a series event after the first, by finishing order (last first).
const int kSmallSeriesStarts[16] = {6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30, 32, 34, 0};
const int kLargeSeriesStarts[40] = {10, 9,  11, 8,  12, 7,  13, 6,  14, 5,  15, 4,  16, 3,
                                    17, 2,  18, 1,  19, 0,  20, 21, 22, 23, 24, 25, 26, 27,
                                    28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39};

// The page of a join that ended before its race, or of a race refused at a restart, that the
// player has yet to see (MENU_NONE = none). It waits while a page of his own is open, so that
// nothing he is doing there is cut short, and opens when that page closes.
static int follow_page = MENU_NONE;

void open_page(int page) {
  current_menu = page;
  menu_cursor = 0;
}

void close_menu() { open_page(MENU_NONE); }

// A local race, demo or series event leaves the server: no join is left to come back from.
void leave_server() {
  join_return_page = MENU_NONE;
  follow_page = MENU_NONE;
  net_disconnect();
}

// Up and down move the cursor over items 0..last.
void move_cursor(int key, int last) {
  if (key == named_keys.down) menu_cursor++;
  if (key == named_keys.up) menu_cursor--;
  if (menu_cursor > last) menu_cursor = last;
  if (menu_cursor < 0) menu_cursor = 0;
}

// The open page's item under the cursor after the cursor keys.
const PageItem &cursor_item(int key) {
  MenuPage page = menu_page(current_menu);
  move_cursor(key, page.count - 1);
  return page.items[menu_cursor];
}

// Hands key to the item's widget: 1 when a button was pressed, or a choice or slider changed.
int item_input(const PageItem &item, int key) {
  switch (item.kind) {
    case kItemChoice: {
      ChoiceWidget *choice = (ChoiceWidget *)item.widget;
      int before = choice->selected;
      ui_choice_input(choice, key);
      return choice->selected != before;
    }
    case kItemSlider: {
      SliderWidget *slider = (SliderWidget *)item.widget;
      double before = slider->value;
      ui_slider_input(slider, key);
      return slider->value != before;
    }
    case kItemText: ui_text_entry_input((TextEntryWidget *)item.widget, key); return 0;
    case kItemBinding: return 0;
    default: return ui_button_pressed((ButtonWidget *)item.widget, key);
  }
}

// The key that opens the list chooser from a choice: a button press on its rectangle.
int opens_chooser(const ChoiceWidget *choice, int key) {
  ButtonWidget as_button = {choice->label, choice->rect};
  return ui_button_pressed(&as_button, key);
}

void open_chooser(ChoiceWidget *choice, const char *title) {
  chooser_return_menu = current_menu;
  chooser_title = title;
  chooser_target = choice;
  open_page(MENU_LIST_CHOOSER);
  chooser_page = 0;
  for (int r = 0; r < kListRows; r++)
    chooser_rows[r].label = r < choice->count ? choice->items[r] : nullptr;
}

// A choice that opens the chooser on a press and otherwise steps: 1 when it was edited.
int choice_or_chooser(ChoiceWidget *choice, const char *title, int key) {
  if (opens_chooser(choice, key)) {
    open_chooser(choice, title);
    return 1;
  }
  int before = choice->selected;
  ui_choice_input(choice, key);
  return choice->selected != before;
}

// The paged lists: the cursor moved over items 0..last, skipping rows without an entry (rows
// first_row.. first_row + 19) and, with page_buttons_hide, Prev Page on the first page and Next
// Page on the last (a skipped Next Page turns the movement back up).
struct ListPage {
  ButtonWidget *rows;
  int first_row;
  int prev_item, next_item;
  int page, pages;
  int page_buttons_hide;
};

int list_item_skipped(const ListPage &list, int item) {
  if (item >= list.first_row && item < list.first_row + kListRows)
    return list.rows[item - list.first_row].label == nullptr;
  if (!list.page_buttons_hide) return 0;
  if (item == list.prev_item) return list.page == 0;
  if (item == list.next_item) return list.page == list.pages - 1;
  return 0;
}

void move_list_cursor(const ListPage &list, int key) {
  int direction = key == named_keys.down ? 1 : key == named_keys.up ? -1 : 0;
  if (!direction) return;
  int last = list.next_item;
  int item = menu_cursor + direction;
  for (int guard = 0; guard < 2 * (last + 1); guard++) {
    if (item > last) {
      item = last;
      direction = -1;
    }
    if (item <= 0) {
      item = 0;
      break;
    }
    if (!list_item_skipped(list, item)) break;
    item += direction;
  }
  menu_cursor = item;
}

// Page p of a list of count labels into rows.
void fill_rows(ButtonWidget *rows, const char *const *labels, int count, int page) {
  for (int r = 0; r < kListRows; r++) {
    int entry = kListRows * page + r;
    rows[r].label = entry < count ? labels[entry] : nullptr;
  }
}

// Prev Page (-1) and Next Page (+1) within the list's pages.
int step_page(int page, int step, int count) {
  int pages = list_page_count(count);
  page += step;
  if (page > pages - 1) page = pages - 1;
  if (page < 0) page = 0;
  return page;
}

// The local bike: the watched one when this machine drives it, else null (the settings then
// wait for the next race).
Bike *local_bike() {
  if (viewed_bike < 0 || viewed_bike >= kMaxBikes || bike_kinds[viewed_bike] != BIKE_LOCAL)
    return nullptr;
  return bike_table[viewed_bike];
}

void apply_setup_to_local_bike() {
  if (Bike *bike = local_bike()) apply_bike_setup(bike);
}

int ticks_of_minutes(double minutes) { return (int)(minutes * 60 / physics_step); }

}  // namespace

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

void menu_new_race_key(int key) {
  const PageItem &item = cursor_item(key);
  if (menu_cursor == 2) {
    choice_or_chooser(&setting_track, "Choose Track", key);
    return;
  }
  if (!item_input(item, key) || (item.kind != kItemButton && item.kind != kItemStart)) return;
  if (menu_cursor == 0) {
    open_page(MENU_MAIN);
    return;
  }
  close_menu();
  for (int i = 0; i < kMaxBikes; i++) lineup[i] = i < kGateChoices ? setting_slots[i].selected : 0;
  leave_server();
  setup_race(lineup, 0, setting_record.selected, ticks_of_minutes(setting_minutes.value),
             (int)setting_laps.value, setting_skill.selected);
  rotate_gate_choices();
}

void rotate_gate_choices() {
  // A negative count turns the other way.
  int rotated[kMaxBikes];
  for (int i = 0; i < kMaxBikes; i++)
    rotated[((i + rotate_lineup) % kMaxBikes + kMaxBikes) % kMaxBikes] = lineup[i];
  memcpy(lineup, rotated, sizeof lineup);
  for (int i = 0; i < kGateChoices; i++) setting_slots[i].selected = lineup[i];
}

void menu_list_chooser_key(int key) {
  ChoiceWidget *target = chooser_target;
  int count = target ? target->count : 0;
  ListPage list = {chooser_rows, 2, 1, 22, chooser_page, list_page_count(count), 0};
  move_list_cursor(list, key);
  const PageItem &item = menu_page(MENU_LIST_CHOOSER).items[menu_cursor];
  if (!item_input(item, key)) return;
  if (menu_cursor == 1 || menu_cursor == 22) {
    chooser_page = step_page(chooser_page, menu_cursor == 1 ? -1 : 1, count);
    if (target) fill_rows(chooser_rows, target->items, count, chooser_page);
    return;
  }
  if (menu_cursor >= 2 && menu_cursor < 22 && target)
    target->selected = kListRows * chooser_page + menu_cursor - 2;
  open_page(chooser_return_menu >= 0 ? chooser_return_menu : MENU_MAIN);
}

void menu_playback_key(int key) {
  ListPage list = {demo_rows, 3, 2, 23, demo_page, list_page_count(demo_count), 0};
  move_list_cursor(list, key);
  const PageItem &item = menu_page(MENU_PLAYBACK_RACE).items[menu_cursor];
  if (!item_input(item, key) || item.kind == kItemChoice) return;
  if (menu_cursor == 0) {
    open_page(MENU_MAIN);
    return;
  }
  if (menu_cursor == 2 || menu_cursor == 23) {
    demo_page = step_page(demo_page, menu_cursor == 2 ? -1 : 1, demo_count);
    fill_rows(demo_rows, demo_names, demo_count, demo_page);
    return;
  }
  int entry = kListRows * demo_page + menu_cursor - 3;
  if (entry < 0 || entry >= demo_count) return;
  static char name[1100];
  snprintf(name, sizeof name, "@%s", demo_files[entry]);
  int record = playback_lineup(name, lineup);
  demo_path = name;
  close_menu();
  leave_server();
  setup_race(lineup, 1, record, 0, 10, setting_skill.selected);
  demo_path = nullptr;
}

int playback_lineup(const char *demo_name, int out[kMaxBikes]) {
  for (int i = 0; i < kMaxBikes; i++) out[i] = PARTICIPANT_EMPTY;
  if (setting_playback_mode.selected != 1) return 0;
  int gate = 0;
  for (int i = 0; i < kGateChoices; i++)
    if (setting_slots[i].selected == PARTICIPANT_HUMAN) {
      gate = i;
      break;
    }
  out[gate] = PARTICIPANT_HUMAN;
  int record = setting_record.selected;
  if (record && strcmp(demo_name, "@demos/default.zrdemo") == 0) {
    message_log_print("Can't record and play from same file - recording disabled");
    record = 0;
  }
  return record;
}

void menu_series_list_key(int key) {
  menu_series_rows_sync();
  ListPage list = {series_rows, 2, 1, 22, series_list_page, list_page_count(series_count), 1};
  move_list_cursor(list, key);
  const PageItem &item = menu_page(MENU_POINTS_SERIES).items[menu_cursor];
  if (!item_input(item, key)) return;
  if (menu_cursor == 0) {
    open_page(MENU_MAIN);
    return;
  }
  if (menu_cursor == 1 || menu_cursor == 22) {
    series_list_page = step_page(series_list_page, menu_cursor == 1 ? -1 : 1, series_count);
    for (int r = 0; r < kListRows; r++) {
      int entry = kListRows * series_list_page + r;
      series_list_rows[r] = entry < series_count ? series_list[entry].name : nullptr;
    }
    menu_series_rows_sync();
    return;
  }
  int entry = kListRows * series_list_page + menu_cursor - 2;
  if (entry < 0 || entry >= series_count) return;
  series_selected = entry;
  open_page(MENU_SERIES_STANDINGS);
}

void menu_series_rows_sync() {
  for (int r = 0; r < kListRows; r++) series_rows[r].label = series_list_rows[r];
}

void series_event_lineup(const Series *series, int out[kMaxBikes]) {
  const Series &s = *series;
  const int robots = s.robot_count;
  for (int i = 0; i < kMaxBikes; i++) out[i] = PARTICIPANT_EMPTY;
  if (s.completed_events == 0) {
    for (int k = 0; k < robots; k++) out[k] = PARTICIPANT_ROBOT_NUMBER + s.robot_numbers[k];
    out[robots] = PARTICIPANT_HUMAN;
    return;
  }
  const SeriesEvent &previous = s.events[s.completed_events - 1];
  const int *table = robots < 15 ? kSmallSeriesStarts : kLargeSeriesStarts;
  const int table_size = robots < 15 ? 16 : 40;
  int next = 0;
  for (int value = robots; value >= 0; value--)
    for (int rider = 0; rider <= robots; rider++) {
      int position = previous.finishing_position[rider];
      if (position > robots) position = robots;
      if (position != value) continue;
      // Riders past the table's end (a series of more than 39 robots) take the positions
      // after it in order.
      int start = next < table_size ? table[next] : next;
      next++;
      if (start >= kMaxBikes) continue;
      out[start] = rider < robots ? PARTICIPANT_ROBOT_NUMBER + s.robot_numbers[rider]
                                  : PARTICIPANT_HUMAN;
    }
}

int series_start_next_event() {
  if (series_selected < 0 || series_selected >= series_count) return 0;
  const Series &s = series_list[series_selected];
  if (s.completed_events >= s.event_count) return 0;
  const SeriesEvent &event = s.events[s.completed_events];
  series_event_lineup(&s, lineup);
  if (event.track >= 0 && event.track < setting_track.count) setting_track.selected = event.track;
  leave_server();
  setup_race(lineup, 0, setting_record.selected, ticks_of_minutes(event.minutes), event.laps,
             s.robot_skill);
  return 1;
}

void menu_series_event_key(int key) {
  const PageItem &item = cursor_item(key);
  if (!item_input(item, key)) return;
  switch (menu_cursor) {
    case 0: open_page(MENU_POINTS_SERIES); break;
    case 1:
      if (series_selected == series_in_progress) break;
      close_menu();
      if (series_start_next_event()) {
        series_in_progress = series_selected;
        series_event_in_progress = series_list[series_selected].completed_events;
      }
      break;
    case 2:
      close_menu();
      series_start_next_event();
      break;
    case 3:
      if (series_selected >= 0 && series_selected < series_count)
        series_list[series_selected].completed_events = 0;
      break;
  }
}

void menu_time_trial_key(int key) {
  const PageItem &item = cursor_item(key);
  if (menu_cursor == 2) {
    choice_or_chooser(&setting_track, "Choose Track", key);
    return;
  }
  if (!item_input(item, key) || item.kind == kItemChoice || item.kind == kItemSlider) return;
  if (menu_cursor == 0) {
    open_page(MENU_MAIN);
    return;
  }
  close_menu();
  leave_server();
  setup_race(nullptr, 0, 0, 0, 1000, setting_skill.selected);
}

void menu_graphics_key(int key) {
  const PageItem &item = cursor_item(key);
  if (!item_input(item, key) || item.kind != kItemButton) return;
  if (menu_cursor == 0) open_page(MENU_MAIN);
  if (menu_cursor == 1) open_page(MENU_ADVANCED_GRAPHICS);
  if (menu_cursor >= 2 && menu_cursor <= 5) apply_graphics_preset(menu_cursor - 2);
  if (menu_cursor == 7) {
    int mode = setting_video_mode.selected;
    if (mode < 0 || mode >= kMaxVideoModes) return;
    int switched;
    if (mode == 1)
      switched = window_request_mode(game_window, xres, yres, 0);
    else
      switched = window_request_mode(game_window, video_mode_sizes[mode].width,
                                     video_mode_sizes[mode].height, 0x200);
    // A mode the system refused is not the window's: the one in use stays recorded.
    if (switched) current_video_mode = mode;
  }
}

namespace {

void connect_key() {
  if (net_socket == -1) {
    const char *text = setting_server_name.text;
    if (text[0] && strcmp(text, server_name_history[0]) != 0) {
      memmove(server_name_history[1], server_name_history[0],
              sizeof server_name_history - sizeof server_name_history[0]);
      snprintf(server_name_history[0], kServerNameSize, "%s", text);
      server_history_index = -1;
    }
    snprintf(server_address_text, sizeof server_address_text, "%s", text);
    net_server_address = server_address_text;
    join_return_page = MENU_MULTIPLAYER;
    follow_page = MENU_NONE;  // a new join: the last one's end is no news any more
    close_menu();
    return;
  }
  join_return_page = MENU_NONE;  // the player leaves, from this page
  if (net_state != NET_CONTACTING) {
    net_state = NET_LEAVING;
    return;
  }
  message_log_print("Disconnected\n");
  net_reset_connection();
}

void request_restart() {
  if (net_socket != -1 && net_state == NET_RACING) {
    uint8_t packet[13] = {13};
    put_u32(packet + 1, (uint32_t)net_own_slot);
    put_u32(packet + 5, net_cookie);
    packet[9] = 1;
    if (net_send_datagram(packet, sizeof packet)) message_log_print("Requesting restart\n");
  }
  close_menu();
}

// Page up and page down on the Server field browse the history of connected servers.
void browse_server_history(int key) {
  TextEntryWidget &field = setting_server_name;
  if (key == named_keys.page_up) {
    int index = server_history_index + 1;
    if (index > kServerHistory - 1) index = kServerHistory - 1;
    if (index == 0 && strcmp(server_name_history[0], field.text) == 0) index = 1;
    if (index >= kServerHistory || !server_name_history[index][0]) {
      server_history_index = index - 1;
    } else {
      server_history_index = index;
      ui_text_entry_set(&field, server_name_history[index]);
    }
  } else if (key == named_keys.page_down) {
    if (server_history_index <= 0) {
      server_history_index = -1;
    } else {
      server_history_index--;
      ui_text_entry_set(&field, server_name_history[server_history_index]);
    }
  } else {
    return;
  }
  int length = (int)strlen(field.text);
  if (field.cursor > length) field.cursor = length;
}

}  // namespace

void menu_follow_join() {
  // A race the client refuses at a restart ends the stay on the server as a refused join does:
  // the old race is over, so the Multiplayer page comes back rather than a race that no longer
  // runs. A join under way keeps the page it came from.
  if (net_refused_race) {
    net_refused_race = 0;
    if (join_return_page == MENU_NONE) join_return_page = MENU_MULTIPLAYER;
  }
  if (join_return_page != MENU_NONE) {
    if (!net_server_address || net_state == NET_LEAVING) {
      follow_page = join_return_page;
      join_return_page = MENU_NONE;
    } else if (net_state == NET_RACING) {
      join_return_page = MENU_NONE;
    }
  }
  if (follow_page == MENU_NONE) return;
  // The console is an overlay on the race, not a page of the menus: it gives way, and keeps its
  // line and history for the next time the Chat key opens it.
  if (current_menu == MENU_NONE || current_menu == MENU_CONSOLE) open_page(follow_page);
  if (current_menu == follow_page) follow_page = MENU_NONE;
}

void menu_multiplayer_key(int key) {
  const PageItem &item = cursor_item(key);
  if (menu_cursor == 3) {
    browse_server_history(key);
    ui_text_entry_input(&setting_server_name, key);
    return;
  }
  if (!item_input(item, key)) return;
  if (menu_cursor == 0) open_page(MENU_MAIN);
  if (menu_cursor == 1) connect_key();
  if (menu_cursor == 2) request_restart();
}

void begin_binding_capture(BindingWidget *binding) {
  capture_binding = binding;
  capture_axis_names = input_axis_names(game_window);
  if (debug_level) log_printf("Watching pots\n");
  int count = 0;
  while (capture_axis_names && capture_axis_names[count]) count++;
  free(capture_axes);
  capture_axes = (AxisHandle **)checked_alloc(sizeof(AxisHandle *) * (size_t)(count + 1));
  for (int i = 0; i < count; i++) {
    const char *name = capture_axis_names[i];
    AxisHandle *axis = axis_open(game_window, name);
    capture_axes[i] = axis;
    if (axis) {
      int value = axis_read(axis);
      if (value > 16384 || value < -16384) {
        axis_close(axis);
        capture_axes[i] = nullptr;
        if (debug_level) log_printf("\t%s Ignored (not centered)\n", name);
        continue;
      }
    }
    if (debug_level) log_printf("\t%s %s\n", name, axis ? "Ok" : "Failed");
  }
  capture_axes[count] = nullptr;
}

namespace {

void bike_setup_key(int key) {
  if (key == '*' && menu_cursor == 10) {
    open_page(MENU_ADVANCED_STABILITY);
    return;
  }
  const PageItem &item = cursor_item(key);
  Bike *bike = local_bike();
  switch (menu_cursor) {
    case 0:
    case 1:
    case 2:
      if (!item_input(item, key)) return;
      open_page(menu_cursor == 0   ? MENU_MAIN
                : menu_cursor == 1 ? MENU_SUSPENSION_GEARING
                                   : MENU_ADVANCED_STABILITY);
      return;
    case 3:
      if (item_input(item, key)) {
        rebuild_bike_graphics_list();
        net_resend_client_info = 1;
      }
      return;
    case 4:
    case 5:
      item_input(item, key);
      net_resend_client_info = 1;
      return;
    case 6:
    case 7:
    case 8:
    case 9: {
      static const char *const kTitles[4] = {"Choose Riding Gear", "Choose Helmet",
                                             "Choose Bike Graphics", "Choose Wheel Graphics"};
      if (choice_or_chooser((ChoiceWidget *)item.widget, kTitles[menu_cursor - 6], key))
        net_resend_client_info = 1;
      return;
    }
    case 10: {
      int before = (int)setting_stability.value;
      item_input(item, key);
      if ((int)setting_stability.value != before) apply_stability_preset((int)setting_stability.value);
      apply_setup_to_local_bike();
      return;
    }
    case 11:
    case 12:
    case 13:
    case 14:
      item_input(item, key);
      apply_setup_to_local_bike();
      return;
    default: break;
  }
  item_input(item, key);
  if (!bike) return;
  switch (menu_cursor) {
    case 15: bike_set_arcade_physics(bike, net_no_arcade ? 0 : setting_arcade.selected); break;
    case 16: bike_set_front_antilock(bike, setting_front_brake.selected); break;
    case 17: bike_set_rear_antilock(bike, setting_rear_brake.selected); break;
    case 18: {
      static const int kCodes[3] = {0, 3, 2};
      int s = setting_stop_wheelies.selected;
      bike_set_stop_wheelies(bike, s >= 0 && s < 3 ? kCodes[s] : 0);
      break;
    }
    case 19: bike_set_auto_shift(bike, setting_auto_shift.selected); break;
    case 20: bike_set_dab_when_stopped(bike, setting_auto_dab.selected); break;
    default: break;
  }
}

void suspension_key(int key) {
  const PageItem &item = cursor_item(key);
  if (menu_cursor == 0) {
    if (item_input(item, key)) open_page(MENU_BIKE_SETUP);
    return;
  }
  item_input(item, key);
  apply_setup_to_local_bike();
}

void advanced_stability_key(int key) {
  typedef void (*Setter)(Bike *, float);
  static const Setter kSetters[12] = {
      bike_set_leveling,           bike_set_roll_damping,          bike_set_roll_limit_angle,
      bike_set_roll_limit_factor,  bike_set_steering_damping,      bike_set_steering_strength,
      bike_set_max_steering_force, bike_set_direct_steering,       bike_set_slow_damping_speed,
      bike_set_slow_damping_factor, bike_set_landing_damping_falloff,
      bike_set_landing_damping_factor,
  };
  const PageItem &item = cursor_item(key);
  if (menu_cursor == 0) {
    if (item_input(item, key)) open_page(MENU_BIKE_SETUP);
    return;
  }
  if (!item_input(item, key)) return;
  Bike *bike = local_bike();
  if (!bike) return;
  float value = (float)((SliderWidget *)item.widget)->value;
  if (menu_cursor == 3) value *= (float)(3.14159265358979323846 / 180);
  kSetters[menu_cursor - 1](bike, value);
}

void customize_controls_key(int key) {
  const PageItem &item = cursor_item(key);
  if (menu_cursor == 0) {
    if (item_input(item, key)) open_page(MENU_MAIN);
    return;
  }
  BindingWidget *binding = (BindingWidget *)item.widget;
  ButtonWidget row = {binding->label, binding->rect};
  if (key == named_keys.enter || key == named_keys.keypad_enter ||
      (key == named_keys.cursor_left && ui_mouse_in_rect(&row.rect)))
    begin_binding_capture(binding);
}

void advanced_graphics_key(int key) {
  const PageItem &item = cursor_item(key);
  int changed = item_input(item, key);
  if (menu_cursor == 0 && changed) open_page(MENU_GRAPHICS_SOUND);
  if (menu_cursor == 9) roost_frequency = (int)setting_roost_density.value;
}

}  // namespace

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

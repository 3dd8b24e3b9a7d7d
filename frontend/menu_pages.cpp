// The menu pages' items in their order, the buttons that are no setting, and the per-page hit
// rectangle lists the pointer hovers over.
#include <initializer_list>

#include "frontend/console.h"
#include "frontend/menu_local.h"
#include "frontend/track_list.h"

// Builds one table per menu page, listing its widgets in order with the kind and caption share
// that drawing and key handling need. A static constructor appends the items page by page, then
// derives a null-ended list of hit rectangles from each filled table. Nothing is added after that;
// menu_page hands out a view into the finished tables. The tables hold pointers, not copies, so a
// widget listed on several pages, such as the Back button or the track choice, is one record with
// one rectangle. The order of the add calls is the item order.
ButtonWidget button_back_main = make_button("Back to Main Menu");
ButtonWidget button_back_bike_setup = make_button("Back to Bike Setup Menu");
ButtonWidget button_back_graphics = make_button("Back to Graphics/Sound Menu");
ButtonWidget button_start = make_button("Start");
ButtonWidget button_cancel = make_button("Cancel");
ButtonWidget button_prev_page = make_button("Prev Page");
ButtonWidget button_next_page = make_button("Next Page");
ButtonWidget button_suspension = make_button("Suspension and Gearing");
ButtonWidget button_advanced_stability = make_button("Advanced Stability Setup");
ButtonWidget button_advanced_graphics = make_button("Advanced Graphics Setup");
ButtonWidget button_presets[4] = {
    make_button("Use Compatibility Settings"),
    make_button("Use High FPS Settings"),
    make_button("Use Normal Settings"),
    make_button("Use High Detail Settings"),
};
ButtonWidget button_switch_mode = make_button("Switch To Selected Mode Now");
ButtonWidget button_connect = make_button("Connect");
ButtonWidget button_request_restart = make_button("Request Restart");
ButtonWidget button_back_to_series_list = make_button("Back to Points Series List");
ButtonWidget button_enter_next_event = make_button("Enter Next Event");
ButtonWidget button_practice_next_event = make_button("Practice Next Event");
ButtonWidget button_reset_points = make_button("Reset Points");

ButtonWidget chooser_rows[kListRows];
const char *chooser_title = "";
ChoiceWidget *chooser_target;
// -1 lies outside 0..kMenuPages - 1, so no return page is set at start; menu_page answers an empty
// page for it.
int chooser_return_menu = -1;
int chooser_page;
ButtonWidget series_rows[kListRows];

namespace {

struct PageTable {
  PageItem items[kMaxPageItems];
  int count;
};
// Has no initializer, so it is zeroed before any constructor runs: each count starts at 0 and add
// can append at once.
PageTable page_tables[kMenuPages];
// One place more than a table can hold, so that even a page with 48 items has room for the closing
// null.
WidgetRect *hover_rects[kMenuPages][kMaxPageItems + 1];

// Sliders give their caption more room: the number box takes part of it.
void add(int page, PageItemKind kind, void *widget, float split = -1) {
  // page is used as an index unchecked; it must be 0..kMenuPages - 1.
  PageTable &table = page_tables[page];
  // A negative split asks for the default of the kind; an explicit share, such as 0.33 for the
  // track choice, is kept as it is.
  if (split < 0) split = kind == kItemSlider ? 0.7f : 0.5f;
  // An item beyond kMaxPageItems is dropped without notice. New Race comes closest among the pages
  // with fixed contents: 7 items and the 40 gate choices make 47 of 48, so raise the limit before
  // adding more than one item there.
  if (table.count < kMaxPageItems) table.items[table.count++] = PageItem{kind, widget, split};
}

// rows must have at least kListRows entries. All 20 are added however long the list is, so the
// items after them keep their index: on the list chooser Cancel is 0, Prev Page 1, the rows 2 to
// 21 and Next Page 22.
void add_rows(int page, ButtonWidget *rows) {
  for (int i = 0; i < kListRows; i++) add(page, kItemRow, &rows[i]);
}

// Fills the tables before main runs; the widgets are all static records.
struct PageBuilder {
  PageBuilder() {
    for (int i = 0; i < kListRows; i++) {
      // The rows start without a caption, since their labels depend on the list being shown;
      // menu_series_rows_sync gives series_rows theirs.
      chooser_rows[i] = make_button(nullptr);
      series_rows[i] = make_button(nullptr);
    }
    for (ButtonWidget &b : main_menu_buttons) add(MENU_MAIN, kItemButton, &b);

    add(MENU_NEW_RACE, kItemButton, &button_back_main);
    add(MENU_NEW_RACE, kItemStart, &button_start);
    add(MENU_NEW_RACE, kItemChoice, &setting_track, 0.33f);
    add(MENU_NEW_RACE, kItemChoice, &setting_record);
    add(MENU_NEW_RACE, kItemChoice, &setting_skill);
    add(MENU_NEW_RACE, kItemSlider, &setting_minutes);
    add(MENU_NEW_RACE, kItemSlider, &setting_laps);
    // The loop variable must be a reference: add stores its address, and the address of a copy
    // would dangle once the loop moves on.
    for (ChoiceWidget &gate : setting_slots) add(MENU_NEW_RACE, kItemChoice, &gate, 0.4f);

    add(MENU_LIST_CHOOSER, kItemButton, &button_cancel);
    add(MENU_LIST_CHOOSER, kItemButton, &button_prev_page);
    add_rows(MENU_LIST_CHOOSER, chooser_rows);
    add(MENU_LIST_CHOOSER, kItemButton, &button_next_page);

    add(MENU_PLAYBACK_RACE, kItemButton, &button_back_main);
    add(MENU_PLAYBACK_RACE, kItemChoice, &setting_playback_mode);
    add(MENU_PLAYBACK_RACE, kItemButton, &button_prev_page);
    add_rows(MENU_PLAYBACK_RACE, demo_rows);
    add(MENU_PLAYBACK_RACE, kItemButton, &button_next_page);

    add(MENU_POINTS_SERIES, kItemButton, &button_back_main);
    add(MENU_POINTS_SERIES, kItemButton, &button_prev_page);
    add_rows(MENU_POINTS_SERIES, series_rows);
    add(MENU_POINTS_SERIES, kItemButton, &button_next_page);

    // draw_series_standings keeps its own array of these four buttons and compares menu_cursor
    // with the index in it, drawing index 1 as the green label. A change of order or number here
    // has to be made there too.
    add(MENU_SERIES_STANDINGS, kItemButton, &button_back_to_series_list);
    add(MENU_SERIES_STANDINGS, kItemStart, &button_enter_next_event);
    add(MENU_SERIES_STANDINGS, kItemButton, &button_practice_next_event);
    add(MENU_SERIES_STANDINGS, kItemButton, &button_reset_points);

    add(MENU_TIME_TRIAL, kItemButton, &button_back_main);
    add(MENU_TIME_TRIAL, kItemStart, &button_start);
    add(MENU_TIME_TRIAL, kItemChoice, &setting_track, 0.33f);
    add(MENU_TIME_TRIAL, kItemSlider, &setting_ghost_fade_distance);
    add(MENU_TIME_TRIAL, kItemChoice, &setting_time_trial_abort, 0.67f);

    const int b = MENU_BIKE_SETUP;
    add(b, kItemButton, &button_back_main);
    add(b, kItemButton, &button_suspension);
    add(b, kItemButton, &button_advanced_stability);
    add(b, kItemChoice, &setting_bike, 0.33f);
    add(b, kItemText, &setting_name, 0.33f);
    add(b, kItemText, &setting_number, 0.33f);
    // The list holds pointers, so the loop variable is already the address to store; the temporary
    // list itself may vanish after the loop.
    for (ChoiceWidget *c : {&setting_rider_texture, &setting_head_texture, &setting_bike_texture,
                            &setting_wheel_texture})
      add(b, kItemChoice, c, 0.33f);
    for (SliderWidget *s : {&setting_stability, &setting_auto_clutch_rpms, &setting_brake_torque,
                            &setting_rear_brake_torque, &setting_max_dab_speed})
      add(b, kItemSlider, s);
    for (ChoiceWidget *c :
         {&setting_arcade, &setting_front_brake, &setting_rear_brake, &setting_stop_wheelies,
          &setting_auto_shift, &setting_auto_dab, &setting_sticky_dab, &setting_reverse_steering,
          &setting_lean_indicator})
      add(b, kItemChoice, c, 0.67f);

    add(MENU_SUSPENSION_GEARING, kItemButton, &button_back_bike_setup);
    for (SliderWidget *s :
         {&setting_fork_compression_adjustment, &setting_fork_rebound_adjustment,
          &setting_fork_spring_rate_adjustment, &setting_fork_preload_adjustment,
          &setting_fork_oil_level_adjustment, &setting_shock_compression_adjustment,
          &setting_shock_rebound_adjustment, &setting_shock_spring_rate_adjustment,
          &setting_shock_preload_adjustment, &setting_front_sprocket_adjustment,
          &setting_rear_sprocket_adjustment, &setting_rider_yspring, &setting_rider_ydamping,
          &setting_rider_zspring, &setting_rider_zdamping, &setting_rider_mass_distribution})
      add(MENU_SUSPENSION_GEARING, kItemSlider, s);

    add(MENU_ADVANCED_STABILITY, kItemButton, &button_back_bike_setup);
    for (SliderWidget *s :
         {&setting_leveling, &setting_roll_damping, &setting_roll_limit_angle,
          &setting_roll_limit_factor, &setting_steering_damping, &setting_steering_strength,
          &setting_max_steering_force, &setting_direct_steering, &setting_slow_damping_speed,
          &setting_slow_damping_factor, &setting_land_damping_falloff,
          &setting_land_damping_factor})
      add(MENU_ADVANCED_STABILITY, kItemSlider, s);

    add(MENU_CUSTOMIZE_CONTROLS, kItemButton, &button_back_main);
    // The pointers in binding_list are read here, during static initialization, so the list must
    // hold them by then.
    for (BindingWidget *binding : binding_list) add(MENU_CUSTOMIZE_CONTROLS, kItemBinding, binding);

    const int g = MENU_GRAPHICS_SOUND;
    add(g, kItemButton, &button_back_main);
    add(g, kItemButton, &button_advanced_graphics);
    for (ButtonWidget &preset : button_presets) add(g, kItemButton, &preset);
    add(g, kItemChoice, &setting_video_mode, 0.33f);
    add(g, kItemButton, &button_switch_mode);
    add(g, kItemChoice, &setting_hide_rider, 0.67f);
    add(g, kItemChoice, &setting_rigid_camera, 0.67f);
    for (SliderWidget *s : {&setting_fov, &setting_first_person_height,
                            &setting_first_person_angle, &setting_volume})
      add(g, kItemSlider, s);

    const int a = MENU_ADVANCED_GRAPHICS;
    add(a, kItemButton, &button_back_graphics);
    add(a, kItemSlider, &setting_ground_detail);
    add(a, kItemSlider, &setting_ground_texture_detail);
    add(a, kItemChoice, &setting_ground_texture_dim, 0.6f);
    add(a, kItemChoice, &setting_ground_mipmaps, 0.6f);
    add(a, kItemChoice, &setting_render_texture, 0.6f);
    add(a, kItemChoice, &setting_use_shader, 0.6f);
    add(a, kItemSlider, &setting_model_detail);
    add(a, kItemSlider, &setting_model_texture_detail);
    add(a, kItemSlider, &setting_roost_density);
    add(a, kItemChoice, &setting_lens_flare, 0.6f);

    add(MENU_MULTIPLAYER, kItemButton, &button_back_main);
    add(MENU_MULTIPLAYER, kItemButton, &button_connect);
    add(MENU_MULTIPLAYER, kItemButton, &button_request_restart);
    add(MENU_MULTIPLAYER, kItemText, &setting_server_name, 0.2f);

    add(MENU_CONSOLE, kItemText, &chat_line, 0.03f);

    // Runs last because it copies the finished tables. A page without items is skipped and keeps a
    // null entry in menu_hover_lists, so a reader has to check for null before walking a list.
    for (int page = 0; page < kMenuPages; page++) {
      const PageTable &table = page_tables[page];
      if (table.count == 0) continue;
      for (int i = 0; i < table.count; i++) hover_rects[page][i] = page_item_rect(table.items[i]);
      // The null marks the end of the list, which carries no count of its own.
      hover_rects[page][table.count] = nullptr;
      menu_hover_lists[page] = hover_rects[page];
    }
  }
};
// Stands below the buttons and row arrays because objects of one file are initialized in the order
// of their definitions; the constructor assigns the rows and must come after them.
PageBuilder page_builder;

}  // namespace

// Although defined after page_builder, it keeps what the constructor stored: without an
// initializer it is only zeroed, and that happens before any constructor. An initializer evaluated
// at run time would wipe the lists.
WidgetRect *const *menu_hover_lists[kMenuPages];

// A page outside the range gives null items, while a valid page without items gives a non-null
// pointer and count 0, so callers should go by count.
MenuPage menu_page(int page) {
  if (page < 0 || page >= kMenuPages) return MenuPage{nullptr, 0};
  return MenuPage{page_tables[page].items, page_tables[page].count};
}

// The widget pointer is untyped, so kind alone decides the cast and must match the type given to
// add. The button, start and row kinds are all ButtonWidget and share the default case.
WidgetRect *page_item_rect(const PageItem &item) {
  switch (item.kind) {
    case kItemChoice: return &((ChoiceWidget *)item.widget)->rect;
    case kItemSlider: return &((SliderWidget *)item.widget)->rect;
    case kItemText: return &((TextEntryWidget *)item.widget)->rect;
    case kItemBinding: return &((BindingWidget *)item.widget)->rect;
    default: return &((ButtonWidget *)item.widget)->rect;
  }
}

// Rounds up to whole pages: 20 entries give 39 / 20 = 1, 21 give 40 / 20 = 2, and 0 or less falls
// to the 1. The 20 is kListRows written out, so both must change together.
int list_page_count(int count) { return count + 19 >= 20 ? (count + 19) / 20 : 1; }

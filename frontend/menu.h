// The menu pages: which page is open, its cursor, the keys each page takes, the key-binding
// capture, the lineup the race pages hand to race set-up, and the page drawing.
#pragma once

#include "race/race_tick.h"
#include "ui/widgets.h"

struct AxisHandle;

// The open page in current_menu.
enum MenuId {
  MENU_NONE = -1,
  MENU_MAIN = 0,
  MENU_NEW_RACE = 1,
  MENU_LIST_CHOOSER = 2,
  MENU_PLAYBACK_RACE = 3,
  MENU_POINTS_SERIES = 4,
  MENU_SERIES_STANDINGS = 5,
  MENU_TIME_TRIAL = 6,
  MENU_BIKE_SETUP = 7,
  MENU_SUSPENSION_GEARING = 8,
  MENU_ADVANCED_STABILITY = 9,
  MENU_CUSTOMIZE_CONTROLS = 10,
  MENU_GRAPHICS_SOUND = 11,
  MENU_ADVANCED_GRAPHICS = 12,
  MENU_MULTIPLAYER = 13,
  MENU_CONSOLE = 16,
  MENU_QUIT = 18,
  kMenuPages = 19,
};

// Written by the step loop (Esc, Chat, the start of each step) and the page keys: the open
// page, the selected item on it, the flag that makes the dispatcher ignore the rest of a step's
// keys after a page change, and the request to end the program (read by the frame loop).
extern int current_menu;
extern int menu_cursor;
extern int menu_keys_ignored;
extern int quit_requested;

// The binding being captured (null = none), the platform's axis names and one axis handle per
// name opened for the capture (an entry null when unusable; the list null when none).
extern BindingWidget *capture_binding;
extern const char **capture_axis_names;
extern AxisHandle **capture_axes;

// The start positions handed to race set-up (ParticipantKind codes) and "--rotate-lineup".
extern int lineup[kMaxBikes];
extern int rotate_lineup;

// The title picture of the loading screen (0 = none), loaded at start-up.
extern unsigned title_texture;

// The main menu's nine buttons, New Race to Quit, in item order.
enum { kMainMenuItems = 9 };
extern ButtonWidget main_menu_buttons[kMainMenuItems];

// Per page, the hit rectangles of its items in item order, null-terminated; null for a page
// without pointer hovering.
extern WidgetRect *const *menu_hover_lists[kMenuPages];

// The page a join in progress came from (MENU_NONE = no join, or one that reached the race):
// set by Connect on the Multiplayer page and by start-up with "--connect" (the main menu),
// cleared when the player leaves the server by a menu action.
extern int join_return_page;

// Run after each step's keys and after each step of the network client: when a join ends
// before its race (the client leaving or reset, the reason already in the message log), opens
// the page the join came from, so the player reads why and goes on from there; when the client
// refuses the next race at a restart, opens the Multiplayer page in the same way. The page
// opens over the race or in place of the console; while another page is open it waits until
// that page closes, and it is not opened again when the player has gone to it himself.
void menu_follow_join();

// Hands a pressed key to the open page; nothing while menu_keys_ignored is set. On the quit page
// every key sets quit_requested.
void menu_key_dispatch(int key);

// The pages' keys.
void menu_main_key(int key);
void menu_new_race_key(int key);
void menu_list_chooser_key(int key);
void menu_playback_key(int key);
void menu_series_list_key(int key);
void menu_series_event_key(int key);
void menu_time_trial_key(int key);
void menu_graphics_key(int key);
void menu_multiplayer_key(int key);

// Draws the open page over the frame (nothing for MENU_NONE).
void menu_draw_current_screen();

// The translucent page backdrop with the version text.
void draw_menu_background();

// The full loading screen with message (empty: only the picture); between frame_begin and
// frame_end.
void draw_loading_screen(const char *message);

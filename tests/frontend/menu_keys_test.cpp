// The main menu's cursor and pages, and the way out through the quit page.
#include <gtest/gtest.h>

#include "frontend/menu.h"
#include "test_keys.h"

namespace {

// Puts the menu's global state back to the main page before a test, so that keys sent through
// menu_key_dispatch start from item 0. No window is opened here: results are read from
// current_menu, menu_cursor and quit_requested, and a test that needs a button's place writes its
// rectangle by hand.
class MainMenu : public ::testing::Test {
 protected:
  // Tests with several cases call this again between them, because the page and cursor are globals
  // that the last case leaves changed.
  void SetUp() override {
    set_test_named_keys();
    current_menu = MENU_MAIN;
    menu_cursor = 0;
    menu_keys_ignored = 0;
    quit_requested = 0;
  }
  // With times 0 no key is sent, which is how the loop over the items reaches item 0.
  void press(int key, int times = 1) {
    for (int i = 0; i < times; i++) menu_key_dispatch(key);
  }
};

TEST_F(MainMenu, TheCursorStaysOnTheNineItems) {
  press(named_keys.up);
  EXPECT_EQ(0, menu_cursor);
  // Twenty downs are more than the eight needed to reach the last item, so the cursor must stop at
  // 8 and not wrap to the top.
  press(named_keys.down, 20);
  EXPECT_EQ(8, menu_cursor);
  EXPECT_EQ(MENU_MAIN, current_menu);
}

TEST_F(MainMenu, EachItemOpensItsPageWithTheCursorAtTheTop) {
  const int pages[] = {MENU_NEW_RACE,    MENU_PLAYBACK_RACE, MENU_POINTS_SERIES,
                       MENU_TIME_TRIAL,  MENU_MULTIPLAYER,   MENU_BIKE_SETUP,
                       MENU_GRAPHICS_SOUND, MENU_CUSTOMIZE_CONTROLS};
  // Stops before item 8, Quit, which has a test of its own.
  for (int item = 0; item < 8; item++) {
    SetUp();
    press(named_keys.down, item);
    // Odd items are opened with the space bar and even ones with Enter, so both keys are covered.
    press(item % 2 ? ' ' : named_keys.enter);
    EXPECT_EQ(pages[item], current_menu) << item;
    EXPECT_EQ(0, menu_cursor);
  }
  // A click counts only inside the button.
  SetUp();
  // The button covers x 10 to 100 and y 10 to 30: the pointer at (5, 20) is left of it, and at
  // (50, 20) inside.
  main_menu_buttons[0].rect = WidgetRect{10, 10, 100, 30};
  cursor_x = 5, cursor_y = 20;
  press(named_keys.cursor_left);
  EXPECT_EQ(MENU_MAIN, current_menu);
  cursor_x = 50;
  press(named_keys.cursor_left);
  EXPECT_EQ(MENU_NEW_RACE, current_menu);
  // The rectangle is a global, so it is cleared again lest a later test's pointer hit it.
  main_menu_buttons[0].rect = kClearedRect;
}

TEST_F(MainMenu, QuitAsksFirstThenAnyKeyEndsTheGame) {
  press(named_keys.down, 8);
  press(named_keys.enter);
  EXPECT_EQ(MENU_QUIT, current_menu);
  // Opening the quit page raises this flag. Without it the same keystroke that chose Quit would
  // also confirm it.
  EXPECT_EQ(1, menu_keys_ignored);
  // The rest of the step's keys (the typed Enter that follows the key) do not answer it.
  press(13);
  EXPECT_EQ(0, quit_requested);
  // Cleared by hand to stand for the start of the next step, after which a key counts as an
  // answer.
  menu_keys_ignored = 0;
  // Moving the pointer with the button held is no answer either.
  press(kDragKey);
  EXPECT_EQ(0, quit_requested);
  press('q');
  EXPECT_EQ(1, quit_requested);
}

TEST_F(MainMenu, ThePointerPicksTheItemUnderIt) {
  for (int i = 0; i < kMainMenuItems; i++)
    main_menu_buttons[i].rect = WidgetRect{100, 40 * i, 300, 40 * i + 30};
  // Buttons are 30 high and 40 apart, so item 6 covers y 240 to 270. The pointer at y 255 is on
  // it, while 270 is its lower edge and belongs to no item.
  cursor_x = 200, cursor_y = 40 * 6 + 15;
  EXPECT_EQ(6, ui_widget_under_mouse(menu_hover_lists[MENU_MAIN]));
  cursor_y = 40 * 6 + 30;  // on the edge: outside
  EXPECT_EQ(-1, ui_widget_under_mouse(menu_hover_lists[MENU_MAIN]));
  for (ButtonWidget &b : main_menu_buttons) ui_rect_clear(&b.rect);
  // y 15 lay inside item 0 (0 to 30) until the rectangles were cleared, so a miss here shows that
  // a cleared button cannot be hit.
  cursor_y = 15;
  EXPECT_EQ(-1, ui_widget_under_mouse(menu_hover_lists[MENU_MAIN]));
}

}  // namespace

// The pages behind the main menu: where a sequence of keys leads, the cursor it leaves and the
// setting it changes.
#include <math.h>
#include <netinet/in.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "frontend/capture.h"
#include "frontend/menu_local.h"
#include "race/race_setup.h"
#include "race/net_client.h"
#include "race/net_socket.h"
#include "race/series.h"
#include "services/small.h"
#include "sim/bike.h"
#include "sim/physics_world.h"

namespace {

// Sends whole key sequences written as strings, so that a test can walk from the main menu into a
// page and change a setting there.
class MenuPages : public ::testing::Test {
 protected:
  void SetUp() override {
    set_test_named_keys();
    // Keeps the pointer away from rectangles at window coordinates, so that only the keys act.
    cursor_x = cursor_y = -100;
    current_menu = MENU_MAIN;
    menu_cursor = 0;
    menu_keys_ignored = 0;
  }
  // Keys by letter: d down, u up, r right, l left, e enter, * and other characters as typed.
  void press(const char *keys) {
    for (const char *k = keys; *k; k++) {
      // A character without a case below is sent as it stands. The letters that have one cannot be
      // typed into a text field this way, so the server name is tested with k.
      int key = *k;
      switch (*k) {
        case 'd': key = named_keys.down; break;
        case 'u': key = named_keys.up; break;
        case 'r': key = named_keys.right; break;
        case 'l': key = named_keys.left; break;
        case 'e': key = named_keys.enter; break;
        case 'P': key = named_keys.page_up; break;
        case 'N': key = named_keys.page_down; break;
        default: break;
      }
      menu_key_dispatch(key);
    }
  }
};

TEST_F(MenuPages, KeySequencesReachTheirPageCursorAndSetting) {
  // Adjacent strings join into one sequence; the split only marks where a page opens. For example
  // "dddeddde" goes down to item 3, opens Time Trial, goes down to its item 3 and presses Enter,
  // which leaves both page and cursor as they are.
  struct Case {
    const char *keys;
    int page;
    int cursor;
    const char *setting;  // a choice's item text or a slider's value after the keys, "" = none
    // Untyped because it may point to a choice, a slider or a text field. The loop tells them
    // apart by address and takes whatever it does not recognise for a choice, so a row with
    // another slider or text field must also be added to that test. Null skips the value check.
    const void *widget;
  } cases[] = {
      {"e", MENU_NEW_RACE, 0, "", nullptr},
      // Down past Gate 40 stops there.
      {"edddddddddddddddddddddddddddddddddddddddddddddddddddddddddd", MENU_NEW_RACE, 46, "",
       nullptr},
      {"eddddr", MENU_NEW_RACE, 4, "Amateur", &setting_skill},
      {"edddddddr", MENU_NEW_RACE, 7, "Human", &setting_slots[0]},
      {"edddddde", MENU_NEW_RACE, 6, "", nullptr},
      {"ee", MENU_MAIN, 0, "", nullptr},
      {"dddeddde", MENU_TIME_TRIAL, 3, "", nullptr},
      {"dddedddr", MENU_TIME_TRIAL, 3, "11", &setting_ghost_fade_distance},
      {"dddedddde", MENU_TIME_TRIAL, 4, "No", &setting_time_trial_abort},
      {"dddddedddddddddd*", MENU_ADVANCED_STABILITY, 0, "", nullptr},
      {"ddddde" "de", MENU_SUSPENSION_GEARING, 0, "", nullptr},
      {"ddddde" "de" "e", MENU_BIKE_SETUP, 0, "", nullptr},
      {"ddddde" "dddddddddddddddr", MENU_BIKE_SETUP, 15, "No", &setting_arcade},
      {"ddddde" "ddddddddddddddddddr", MENU_BIKE_SETUP, 18, "Yes", &setting_stop_wheelies},
      {"dddddde" "de", MENU_ADVANCED_GRAPHICS, 0, "", nullptr},
      {"dddddde" "de" "e", MENU_GRAPHICS_SOUND, 0, "", nullptr},
      {"dddddde" "dde", MENU_GRAPHICS_SOUND, 2, "Software", &setting_render_texture},
      {"dddddde" "ddddde", MENU_GRAPHICS_SOUND, 5, "Hardware/Direct", &setting_render_texture},
      {"dddddde" "de" "dddddddddl", MENU_ADVANCED_GRAPHICS, 9, "990",
       &setting_roost_density},
      {"ddddddde" "e", MENU_MAIN, 0, "", nullptr},
      {"dde", MENU_POINTS_SERIES, 0, "", nullptr},
      // One page of series: neither page button can be reached.
      {"dded", MENU_POINTS_SERIES, 0, "", nullptr},
      {"dddde" "ddd", MENU_MULTIPLAYER, 3, "", nullptr},
      {"dddde" "dddk", MENU_MULTIPLAYER, 3, "k", &setting_server_name},
  };
  for (const Case &c : cases) {
    SetUp();
    // These starting values are one step from the expected ones: right takes the fade distance
    // from 10 to 11, left takes the roost density from 1000 to 990. Without them a row would
    // depend on the rows before it.
    setting_skill.selected = 0;
    setting_slots[0].selected = 0;
    setting_ghost_fade_distance.value = 10;
    setting_time_trial_abort.selected = 1;
    setting_arcade.selected = 1;
    setting_stop_wheelies.selected = 0;
    setting_roost_density.value = 1000;
    setting_server_name.text[0] = 0;
    setting_server_name.cursor = 0;
    press(c.keys);
    EXPECT_EQ(c.page, current_menu) << c.keys;
    EXPECT_EQ(c.cursor, menu_cursor) << c.keys;
    if (!c.widget) continue;
    std::string value;
    // Slider values are cut to whole numbers, so that 990 compares as "990" without decimals.
    if (c.widget == &setting_ghost_fade_distance || c.widget == &setting_roost_density)
      value = std::to_string((int)((const SliderWidget *)c.widget)->value);
    else if (c.widget == &setting_server_name)
      value = setting_server_name.text;
    else
      value = ui_choice_text((const ChoiceWidget *)c.widget);
    // The value is a std::string, so this compares the text and not the pointers.
    EXPECT_EQ(c.setting, value) << c.keys;
  }
}

TEST_F(MenuPages, TheListChooserPagesAndSkipsMissingRows) {
  // Static because setting_track still points to these names after the test returns.
  static const char *names[25];
  static char texts[25][8];
  for (int i = 0; i < 25; i++) {
    snprintf(texts[i], sizeof texts[i], "t%d", i);
    names[i] = texts[i];
  }
  setting_track.items = names;
  setting_track.count = 25;
  setting_track.selected = 0;
  press("edde");
  ASSERT_EQ(MENU_LIST_CHOOSER, current_menu);
  EXPECT_STREQ("Choose Track", chooser_title);
  // A page holds twenty rows, so the 25 tracks fill one page and leave five for the next.
  EXPECT_STREQ("t19", chooser_rows[19].label);
  // Down to Next Page: the second page holds five rows.
  press("dddddddddddddddddddddddd");
  // The rows are items 2 to 21 and Next Page is item 22. The sequence has more downs than that, so
  // the cursor must stop there.
  EXPECT_EQ(22, menu_cursor);
  press("e");
  EXPECT_EQ(1, chooser_page);
  EXPECT_STREQ("t24", chooser_rows[4].label);
  EXPECT_EQ(nullptr, chooser_rows[5].label);
  // Up from Next Page skips the fifteen empty rows.
  press("u");
  // Item 6 is row 4, the last one filled; on the second page that is track 20 + 4 = 24, which the
  // next Enter chooses.
  EXPECT_EQ(6, menu_cursor);
  press("e");
  EXPECT_EQ(MENU_NEW_RACE, current_menu);
  EXPECT_EQ(24, setting_track.selected);
  // Cancel leaves the choice.
  press("dde" "e");
  EXPECT_EQ(MENU_NEW_RACE, current_menu);
  EXPECT_EQ(24, setting_track.selected);
}

TEST_F(MenuPages, TheServerHistoryIsBrowsedWithPageUpAndDown) {
  memset(server_name_history, 0, sizeof server_name_history);
  // An index of -1 means that the field shows no history entry.
  server_history_index = -1;
  ui_text_entry_set(&setting_server_name, "typed");
  current_menu = MENU_MULTIPLAYER;
  menu_cursor = 3;
  // An empty history leaves the field.
  press("P");
  EXPECT_STREQ("typed", setting_server_name.text);
  EXPECT_EQ(-1, server_history_index);
  // Entry 0 is the newest, and higher entries are older.
  snprintf(server_name_history[0], kServerNameSize, "typed");
  snprintf(server_name_history[1], kServerNameSize, "older:19800");
  setting_server_name.cursor = 5;
  // Entry 0 equals the field: the first page up skips to entry 1.
  press("P");
  EXPECT_STREQ("older:19800", setting_server_name.text);
  EXPECT_EQ(1, server_history_index);
  press("P");  // nothing older
  EXPECT_EQ(1, server_history_index);
  press("N");
  EXPECT_STREQ("typed", setting_server_name.text);
  EXPECT_EQ(0, server_history_index);
  press("N");
  // Entry 0 and the typed name are the same text here, so only the index shows that the second
  // page down left the history.
  EXPECT_EQ(-1, server_history_index);
  EXPECT_STREQ("typed", setting_server_name.text);
}

TEST_F(MenuPages, ConnectingPutsTheServerFirstInTheHistory) {
  memset(server_name_history, 0, sizeof server_name_history);
  // Every entry is filled, so the new name finds no free place: the others must move down one, s14
  // from entry 14 to 15.
  for (int i = 0; i < kServerHistory; i++)
    snprintf(server_name_history[i], kServerNameSize, "s%d", i);
  ui_text_entry_set(&setting_server_name, "new.host");
  current_menu = MENU_MULTIPLAYER;
  menu_cursor = 1;
  press("e");
  EXPECT_EQ(MENU_NONE, current_menu);
  EXPECT_STREQ("new.host", server_name_history[0]);
  EXPECT_STREQ("s0", server_name_history[1]);
  EXPECT_STREQ("s14", server_name_history[15]);
  EXPECT_STREQ("new.host", net_server_address);
  // Reset because this global would otherwise carry the address into later tests.
  net_server_address = nullptr;
}

TEST_F(MenuPages, RestartAndDisconnectSpeakToTheServer) {
  int server = net_open_udp_socket();
  ASSERT_GE(server, 0);
  sockaddr_in bound = {};
  bound.sin_family = AF_INET;
  bound.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The port is left at zero, so the system picks a free one; getsockname then reads it back for
  // the client to send to.
  ASSERT_EQ(0, bind(server, (sockaddr *)&bound, sizeof bound));
  socklen_t length = sizeof bound;
  getsockname(server, (sockaddr *)&bound, &length);
  net_server_addr = NetAddress{16, bound};
  net_socket = net_open_udp_socket();
  net_state = NET_RACING;
  net_own_slot = 7;
  net_cookie = 0x01020304;
  current_menu = MENU_MULTIPLAYER;
  menu_cursor = 2;
  press("e");
  EXPECT_EQ(MENU_NONE, current_menu);
  uint8_t packet[64];
  NetAddress from;
  int got = -1;
  // Polls up to 100 times, 10 ms apart, so a packet has about a second to arrive before the test
  // fails.
  for (int i = 0; i < 100 && got < 0; i++) {
    got = net_receive_from(server, packet, sizeof packet, &from);
    if (got < 0) usleep(10000);
  }
  // After the first byte come the slot 7 and the cookie 0x01020304, each as four bytes with the
  // low byte first.
  const uint8_t expected[13] = {13, 7, 0, 0, 0, 4, 3, 2, 1, 1, 0, 0, 0};
  // Stops the test on a wrong length, since the comparison below would otherwise read bytes that
  // were never received.
  ASSERT_EQ(13, got);
  EXPECT_EQ(0, memcmp(expected, packet, 13));
  // Disconnect while racing: the client leaves by itself.
  current_menu = MENU_MULTIPLAYER;
  menu_cursor = 1;
  press("e");
  EXPECT_EQ(NET_LEAVING, net_state);
  EXPECT_NE(-1, net_socket);
  // Still contacting: closed at once, nothing sent.
  net_state = NET_CONTACTING;
  // Neither page nor cursor is set again, so this Enter needs the page still open on item 1 after
  // the first disconnect.
  press("e");
  EXPECT_EQ(-1, net_socket);
  EXPECT_EQ(nullptr, net_server_address);
  // The newest line is the one before message_log_next. Adding kMessageLogLines first keeps the
  // index from going negative when the next line is 0. Only the twelve letters of the word are
  // compared, so any text after them is ignored.
  EXPECT_STREQ("Disconnected",
               std::string(message_log_lines[(message_log_next + kMessageLogLines - 1) %
                                             kMessageLogLines]).substr(0, 12).c_str());
  // The restart packet was already taken out above, so a packet found now would come from one of
  // the two disconnects.
  EXPECT_EQ(-1, net_receive_from(server, packet, sizeof packet, &from));
  net_close_socket(server);
}

TEST_F(MenuPages, AVideoModeTheSystemRefusesIsNotTheModeInUse) {
  // No window here: every switch is refused, as a system may refuse a mode.
  current_video_mode = 1;
  // The setting asks for mode 0 while mode 1 is in use, so recording the mode despite the refusal
  // would show as 0.
  setting_video_mode.selected = 0;
  current_menu = MENU_GRAPHICS_SOUND;
  menu_cursor = 7;
  press("e");
  EXPECT_EQ(1, current_video_mode);
  EXPECT_EQ(MENU_GRAPHICS_SOUND, current_menu);
}

// The Bike Setup pages over a race in which this machine rides the watched bike.
class BikeSetupInARace : public MenuPages {
 protected:
  void SetUp() override {
    MenuPages::SetUp();
    ASSERT_EQ(1, physics_world_create());
    bike = create_bike("crf450(2011)", 0, "1", nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(nullptr, bike);
    // The table entry, its kind and viewed_bike must name the same slot, here 3, for the menu to
    // treat this as the player's bike.
    bike_table[3] = bike;
    bike_kinds[3] = BIKE_LOCAL;
    viewed_bike = 3;
  }
  void TearDown() override {
    // The slot is emptied before the bike is destroyed, so the table never holds a pointer to a
    // dead bike.
    bike_table[3] = nullptr;
    bike_kinds[3] = BIKE_REMOTE;
    viewed_bike = 0;
    destroy_bike(bike);
  }
  // Opens page with the cursor on item.
  void on(int page, int item) {
    current_menu = page;
    menu_cursor = item;
  }
  Bike *bike = nullptr;
};

TEST_F(BikeSetupInARace, EveryAdvancedStabilitySliderReachesItsOwnSetting) {
  // In item order; the angle is set in degrees and reaches the bike in radians.
  float Bike::*const fields[12] = {
      &Bike::leveling,           &Bike::roll_damping,          &Bike::roll_limit_angle,
      &Bike::roll_limit_factor,  &Bike::steering_damping,      &Bike::steering_strength,
      &Bike::max_steering_force, &Bike::direct_steering,       &Bike::slow_damping_speed,
      &Bike::slow_damping_factor, &Bike::landing_damping_falloff,
      &Bike::landing_damping_factor,
  };
  MenuPage page = menu_page(MENU_ADVANCED_STABILITY);
  // Item 0 has no field in the list; items 1 to 12 match fields 0 to 11.
  ASSERT_EQ(13, page.count);
  for (int item = 1; item <= 12; item++) {
    SliderWidget *slider = (SliderWidget *)page.items[item].widget;
    // Starting at the minimum leaves room for the step to the right.
    slider->value = slider->min;
    // Marks all twelve with -1, so that a slider wired to the wrong field, or to more than one, is
    // caught.
    for (float Bike::*field : fields) bike->*field = -1;
    on(MENU_ADVANCED_STABILITY, item);
    press("r");
    // Item 3 is the roll limit angle: a slider at 90 would have to arrive as about 1.5708.
    float want = (float)slider->value * (item == 3 ? (float)(M_PI / 180) : 1.0f);
    for (int f = 0; f < 12; f++) {
      if (f == item - 1)
        EXPECT_FLOAT_EQ(want, bike->*fields[f]) << slider->label;
      else
        EXPECT_EQ(-1, bike->*fields[f]) << slider->label << " set field " << f;
    }
  }
}

TEST_F(BikeSetupInARace, BikeSetupChangesReachTheLocalBikeOnly) {
  setting_brake_torque.value = 100;
  on(MENU_BIKE_SETUP, 12);
  press("r");
  EXPECT_FLOAT_EQ((float)setting_brake_torque.value, bike->front_brake_torque);
  // Without this the check above could pass although the key had changed nothing.
  EXPECT_NE(100, setting_brake_torque.value);
  // Stability derives the twelve and the bike takes them.
  setting_stability.value = 50;
  on(MENU_BIKE_SETUP, 10);
  press("r");
  // Roll damping stands for the twelve derived settings: the key moved only Stability, yet the
  // bike must match the derived value.
  EXPECT_FLOAT_EQ((float)setting_roll_damping.value, bike->roll_damping);
  // Suspension and Gearing too.
  setting_rider_yspring.value = setting_rider_yspring.min;
  // Spoils the bike's value, so that finding the setting there again proves this page passes the
  // brake torque on as well.
  bike->front_brake_torque = -1;
  on(MENU_SUSPENSION_GEARING, 12);
  press("r");
  EXPECT_FLOAT_EQ((float)setting_brake_torque.value, bike->front_brake_torque);
  // A robot's bike under the camera is not the player's: it keeps its own.
  bike_kinds[3] = BIKE_ROBOT;
  bike->front_brake_torque = -1;
  bike->leveling = -1;
  on(MENU_BIKE_SETUP, 12);
  press("r");
  on(MENU_ADVANCED_STABILITY, 1);
  setting_leveling.value = setting_leveling.min;
  press("r");
  EXPECT_EQ(-1, bike->front_brake_torque);
  EXPECT_EQ(-1, bike->leveling);
}

TEST_F(MenuPages, ChangingTheBikeRebuildsItsGraphicsListCyclingBackDoesNot) {
  static const char *const kBikes[2] = {"first", "second"};
  // The bike list and its texture prefixes are globals shared with other tests, so they are kept
  // here and put back at the end.
  const char *const *saved_items = setting_bike.items;
  int saved_count = setting_bike.count, saved_selected = setting_bike.selected;
  setting_bike = make_choice("Bike", kBikes, 2, 0);
  const char *saved_prefixes[2] = {bike_texture_prefixes[0], bike_texture_prefixes[1]};
  bike_texture_prefixes[0] = "first-";
  bike_texture_prefixes[1] = "second-";
  static const char *const kOld[3] = {"default", "red", "blue"};
  setting_bike_texture.items = kOld;
  setting_bike_texture.count = 3;
  setting_bike_texture.selected = 2;
  net_resend_client_info = 0;
  current_menu = MENU_BIKE_SETUP;
  menu_cursor = 3;
  press("r");
  EXPECT_EQ(1, setting_bike.selected);
  // The old index 2 belonged to the first bike's list, so a new bike starts from entry 0, and the
  // server is to be told of the change.
  EXPECT_EQ(0, setting_bike_texture.selected);
  EXPECT_EQ(1, net_resend_client_info);
  // One bike only: the step comes back to it, and nothing is rebuilt.
  setting_bike.count = 1;
  setting_bike.selected = 0;
  setting_bike_texture.items = kOld;
  setting_bike_texture.count = 3;
  setting_bike_texture.selected = 2;
  press("r");
  EXPECT_EQ(0, setting_bike.selected);
  EXPECT_EQ(2, setting_bike_texture.selected);
  // Compares the pointer: the very same list is still in place, so it was not rebuilt.
  EXPECT_EQ(kOld, setting_bike_texture.items);
  setting_bike.items = saved_items;
  setting_bike.count = saved_count;
  setting_bike.selected = saved_selected;
  bike_texture_prefixes[0] = saved_prefixes[0];
  bike_texture_prefixes[1] = saved_prefixes[1];
}

TEST(MenuLineups, TheNextNewRaceStartsEveryoneOneGateFurtherOut) {
  for (int i = 0; i < kMaxBikes; i++) lineup[i] = i < kGateChoices ? i % 5 : 0;
  lineup[39] = PARTICIPANT_HUMAN;
  rotate_lineup = 1;
  rotate_gate_choices();
  // The line-up is a ring: moving one gate outward brings the last entry round to gate 1, while
  // the old entries 0 and 1 move to gates 2 and 3.
  EXPECT_EQ(PARTICIPANT_EMPTY, setting_slots[0].selected);  // entry 159
  EXPECT_EQ(0, setting_slots[1].selected);
  EXPECT_EQ(1, setting_slots[2].selected);
  // The human moves from entry 39 to 40, past the last gate the page offers, but is kept in the
  // line-up.
  EXPECT_EQ(PARTICIPANT_HUMAN, lineup[40]);
  // The opposite direction undoes the step and brings the human back to entry 39.
  rotate_lineup = -1;
  rotate_gate_choices();
  EXPECT_EQ(PARTICIPANT_HUMAN, lineup[39]);
  rotate_lineup = 0;
}

TEST(MenuLineups, SeriesEventsStartInSeriesOrderThenByTheLastResult) {
  SeriesEvent events[2] = {};
  Series s = {};
  s.robot_count = 10;
  s.event_count = 2;
  s.events = events;
  for (int k = 0; k < 10; k++) s.robot_numbers[k] = 20 + k;
  int out[kMaxBikes];
  series_event_lineup(&s, out);
  // A robot appears in the line-up as 1000 plus its number, so robot 0 with number 20 is 1020.
  // Before any result the robots stand in series order with the human right after them.
  for (int k = 0; k < 10; k++) EXPECT_EQ(1000 + 20 + k, out[k]) << k;
  EXPECT_EQ(PARTICIPANT_HUMAN, out[10]);
  EXPECT_EQ(PARTICIPANT_EMPTY, out[11]);
  // The human won; robot k finished k + 1 positions behind, robot 9 not placed.
  events[0].finishing_position[10] = 0;
  for (int k = 0; k < 10; k++) events[0].finishing_position[k] = k + 1;
  events[0].finishing_position[9] = 10;
  s.completed_events = 1;
  series_event_lineup(&s, out);
  // Last finisher on gate 7, the next on gate 9, two gates apart; the winner on gate 27.
  EXPECT_EQ(1029, out[6]);
  // Gate n is entry n - 1. With eleven riders, position p lands on entry 6 + 2 * (10 - p):
  // position 10 on 6, position 9 on 8, position 1 on 24 and the winner on 26.
  EXPECT_EQ(1028, out[8]);
  EXPECT_EQ(1020, out[24]);
  EXPECT_EQ(PARTICIPANT_HUMAN, out[26]);
  EXPECT_EQ(PARTICIPANT_EMPTY, out[0]);
  // The event being raced is the one the HUD names.
  events[1].name = "Round 1 Moto 2";
  series_list = &s;
  series_count = 1;
  series_in_progress = 0;
  series_event_in_progress = 1;
  EXPECT_STREQ("Round 1 Moto 2", series_event_name_in_progress());
  // -1 means that no series is being raced, and then there is no name to give.
  series_in_progress = -1;
  EXPECT_EQ(nullptr, series_event_name_in_progress());
  // The series lives on this function's stack, so the global must let go of it before the test
  // returns.
  series_list = nullptr;
  series_count = 0;
}

TEST(MenuLineups, RacingAgainstADemoPutsThePlayerOnTheFirstHumanGate) {
  int out[kMaxBikes];
  for (ChoiceWidget &gate : setting_slots) gate.selected = PARTICIPANT_ROBOT;
  struct Case {
    // The first four values are the input and the rest the expected result. A human_gate of -1
    // puts no human on any gate, and an expected gate of -1 means the whole line-up stays empty.
    int mode, human_gate, record;
    const char *demo;
    int gate, records;
    const char *message;
  } cases[] = {
      {0, 5, 1, "@demos/a.zrdemo", -1, 0, nullptr},
      {1, 5, 1, "@demos/a.zrdemo", 5, 1, nullptr},
      {1, -1, 0, "@demos/a.zrdemo", 0, 0, nullptr},
      {1, 3, 1, "@demos/default.zrdemo", 3, 0,
       "Can't record and play from same file - recording disabled"},
      {1, 3, 0, "@demos/default.zrdemo", 3, 0, nullptr},
  };
  for (const Case &c : cases) {
    setting_playback_mode.selected = c.mode;
    setting_record.selected = c.record;
    // Robots fill the other gates, so an empty entry in the result shows that they are left out of
    // a race against a demo.
    for (ChoiceWidget &gate : setting_slots) gate.selected = PARTICIPANT_ROBOT;
    if (c.human_gate >= 0) setting_slots[c.human_gate].selected = PARTICIPANT_HUMAN;
    // Taken before the call, because a new message goes into the line this number points to; if it
    // has not moved afterwards, nothing was logged.
    int before = message_log_next;
    EXPECT_EQ(c.records, playback_lineup(c.demo, out)) << c.demo;
    for (int i = 0; i < kMaxBikes; i++)
      EXPECT_EQ(i == c.gate ? PARTICIPANT_HUMAN : PARTICIPANT_EMPTY, out[i]) << i;
    if (c.message)
      EXPECT_STREQ(c.message, message_log_lines[before % kMessageLogLines]);
    else
      EXPECT_EQ(before, message_log_next);
  }
  for (ChoiceWidget &gate : setting_slots) gate.selected = PARTICIPANT_EMPTY;
  setting_playback_mode.selected = 0;
  setting_record.selected = 0;
}

}  // namespace

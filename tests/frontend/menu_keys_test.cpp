// The main menu's cursor and pages, and the way out through the quit page.
#include <gtest/gtest.h>

#include "frontend/menu.h"

namespace {

class MainMenu : public ::testing::Test {
 protected:
  void SetUp() override {
    named_keys = NamedKeys{};
    named_keys.up = 0x1148;
    named_keys.down = 0x1150;
    named_keys.enter = 0x101c;
    named_keys.keypad_enter = 0x111c;
    named_keys.cursor_left = 0x2000;
    current_menu = MENU_MAIN;
    menu_cursor = 0;
    menu_keys_ignored = 0;
    quit_requested = 0;
  }
  void press(int key, int times = 1) {
    for (int i = 0; i < times; i++) menu_key_dispatch(key);
  }
};

TEST_F(MainMenu, TheCursorStaysOnTheNineItems) {
  press(named_keys.up);
  EXPECT_EQ(0, menu_cursor);
  press(named_keys.down, 20);
  EXPECT_EQ(8, menu_cursor);
  EXPECT_EQ(MENU_MAIN, current_menu);
}

TEST_F(MainMenu, EachItemOpensItsPageWithTheCursorAtTheTop) {
  const int pages[] = {MENU_NEW_RACE,    MENU_PLAYBACK_RACE, MENU_POINTS_SERIES,
                       MENU_TIME_TRIAL,  MENU_MULTIPLAYER,   MENU_BIKE_SETUP,
                       MENU_GRAPHICS_SOUND, MENU_CUSTOMIZE_CONTROLS};
  for (int item = 0; item < 8; item++) {
    SetUp();
    press(named_keys.down, item);
    press(item % 2 ? ' ' : named_keys.enter);
    EXPECT_EQ(pages[item], current_menu) << item;
    EXPECT_EQ(0, menu_cursor);
  }
  // A click counts only inside the button.
  SetUp();
  main_menu_buttons[0].rect = WidgetRect{10, 10, 100, 30};
  cursor_x = 5, cursor_y = 20;
  press(named_keys.cursor_left);
  EXPECT_EQ(MENU_MAIN, current_menu);
  cursor_x = 50;
  press(named_keys.cursor_left);
  EXPECT_EQ(MENU_NEW_RACE, current_menu);
  main_menu_buttons[0].rect = kClearedRect;
}

TEST_F(MainMenu, QuitAsksFirstThenAnyKeyEndsTheGame) {
  press(named_keys.down, 8);
  press(named_keys.enter);
  EXPECT_EQ(MENU_QUIT, current_menu);
  EXPECT_EQ(1, menu_keys_ignored);
  // The rest of the step's keys (the typed Enter that follows the key) do not answer it.
  press(13);
  EXPECT_EQ(0, quit_requested);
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
  cursor_x = 200, cursor_y = 40 * 6 + 15;
  EXPECT_EQ(6, ui_widget_under_mouse(menu_hover_lists[MENU_MAIN]));
  cursor_y = 40 * 6 + 30;  // on the edge: outside
  EXPECT_EQ(-1, ui_widget_under_mouse(menu_hover_lists[MENU_MAIN]));
  for (ButtonWidget &b : main_menu_buttons) ui_rect_clear(&b.rect);
  cursor_y = 15;
  EXPECT_EQ(-1, ui_widget_under_mouse(menu_hover_lists[MENU_MAIN]));
}

}  // namespace

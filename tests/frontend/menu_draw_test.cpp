// The menu pages drawn as the frame loop draws them over the title picture: where their items
// land, what the pages say, and the pictures of the main menu and the New Race page.
#include <GL/gl.h>
#include <gtest/gtest.h>
#include <math.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "frontend/menu_local.h"
#include "frontend/track_list.h"
#include "platform/window.h"
#include "race/series.h"
#include "render/scene.h"
#include "services/font.h"
#include "services/image.h"
#include "services/small.h"
#include "services/texture.h"
#include "services/view_camera.h"
#include "support/test_display.h"
#include "support/test_files.h"

namespace {

const int kWidth = 1024, kHeight = 768;

class MenuDrawing : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!test_display_available()) GTEST_SKIP() << "no display";
    std::string home = make_temp_folder("menu-home");
    setenv("XDG_DATA_HOME", home.c_str(), 1);
    setenv("ZR_HOME", KX_BIN_DIR, 1);
    window = open_test_window("menus", kWidth, kHeight, &frame);
    ASSERT_NE(nullptr, window);
    screen_width = kWidth;
    screen_height = kHeight;
    set_projection(kWidth, kHeight);
    load_fonts();
    title_texture = texture_get("!@title.ppm");
    ASSERT_NE(1, build_track_list() == 0);
    menu_cursor = 0;
  }
  void TearDown() override {
    current_menu = MENU_NONE;
    if (!window) return;
    frame_end(window);
    window_close_gl(window);
  }
  // The title-mode frame with page open, read back top row first.
  void draw(int page) {
    current_menu = page;
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    draw_loading_screen("");
    menu_draw_current_screen();
    shot.resize((size_t)kWidth * kHeight * 3);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, kWidth, kHeight, GL_RGB, GL_UNSIGNED_BYTE, shot.data());
  }
  void save(const char *name) {
    std::string path =
        std::string(getenv("KX_TEST_OUTPUT") ? getenv("KX_TEST_OUTPUT") : "/tmp") + "/" + name;
    EXPECT_EQ(1, image_write_png_rgb_bottom_up(path.c_str(), shot.data(), kWidth, kHeight));
  }
  // Brightness 0..765 of the pixel at window (x, y), y down.
  int brightness(int x, int y) const {
    const unsigned char *p = &shot[((size_t)(kHeight - 1 - y) * kWidth + (size_t)x) * 3];
    return p[0] + p[1] + p[2];
  }
  Window *window = nullptr;
  FrameInfo *frame = nullptr;
  std::vector<unsigned char> shot;
};

TEST_F(MenuDrawing, TheMainMenuStandsOverTheTitleWithItsItemsInOneColumn) {
  game_clock = 5;
  draw(MENU_MAIN);
  save("menu_main.png");
  // Nine buttons one above the other, inside the window, the same width.
  for (int i = 0; i < kMainMenuItems; i++) {
    const WidgetRect &r = main_menu_buttons[i].rect;
    EXPECT_GT(r.x0, 0) << i;
    EXPECT_LT(r.x1, kWidth) << i;
    EXPECT_LT(r.y1, kHeight) << i;
    if (i > 0) {
      EXPECT_GT(r.y0, main_menu_buttons[i - 1].rect.y1) << i;
      EXPECT_EQ(r.x0, main_menu_buttons[0].rect.x0) << i;
    }
  }
  // The hover list follows them.
  const WidgetRect &quit = main_menu_buttons[8].rect;
  cursor_x = (quit.x0 + quit.x1) / 2;
  cursor_y = (quit.y0 + quit.y1) / 2;
  EXPECT_EQ(8, ui_widget_under_mouse(menu_hover_lists[MENU_MAIN]));
}

TEST_F(MenuDrawing, TheNewRacePageShowsTheFortyGatesBesideItsFirstColumn) {
  draw(MENU_NEW_RACE);
  save("menu_new_race.png");
  MenuPage page = menu_page(MENU_NEW_RACE);
  ASSERT_EQ(47, page.count);
  const WidgetRect *gate1 = page_item_rect(page.items[7]);
  const WidgetRect *gate21 = page_item_rect(page.items[27]);
  const WidgetRect *laps = page_item_rect(page.items[6]);
  EXPECT_GT(gate1->x0, laps->x1);
  EXPECT_GT(gate21->x0, gate1->x1);
  EXPECT_EQ(gate1->y0, gate21->y0);
  EXPECT_LT(page_item_rect(page.items[46])->y1, kHeight);
}

TEST_F(MenuDrawing, ListPagesLeaveMissingRowsBlankAndHideThePageButtonsAtTheEnds) {
  static const char *const kItems[3] = {"alpha", "beta", "gamma"};
  ChoiceWidget short_list = make_choice("Track", kItems, 3, 1);
  chooser_target = &short_list;
  chooser_title = "Choose Track";
  for (int r = 0; r < kListRows; r++) chooser_rows[r].label = r < 3 ? kItems[r] : nullptr;
  draw(MENU_LIST_CHOOSER);
  EXPECT_NE(-1, chooser_rows[2].rect.x0);
  EXPECT_EQ(-1, chooser_rows[3].rect.x0);
  chooser_target = nullptr;
  draw(MENU_POINTS_SERIES);
  // One page of series: neither Prev Page nor Next Page.
  EXPECT_EQ(-1, button_prev_page.rect.x0);
  EXPECT_EQ(-1, button_next_page.rect.x0);
}

TEST_F(MenuDrawing, TheStandingsPageListsTheSeriesItemsAndEveryRider) {
  series_track_index = track_index_of;
  series_load_all();
  ASSERT_GT(series_count, 0);
  series_selected = 0;
  menu_cursor = 1;
  draw(MENU_SERIES_STANDINGS);
  for (const ButtonWidget *b : {&button_back_to_series_list, &button_enter_next_event,
                                &button_practice_next_event, &button_reset_points}) {
    EXPECT_GT(b->rect.x0, 0) << b->label;
    EXPECT_LT(b->rect.y1, kHeight) << b->label;
  }
  EXPECT_GT(button_reset_points.rect.y0, button_enter_next_event.rect.y1);
}

TEST_F(MenuDrawing, TheDisclaimerFadesDuringTheTenthSecond) {
  // The disclaimer lines sit on rows 37 and 38 of 40, centred: sum the brightness there.
  auto disclaimer = [&](double clock) {
    game_clock = clock;
    draw(MENU_MAIN);
    long sum = 0;
    for (int y = kHeight * 37 / 40; y < kHeight * 39 / 40; y++)
      for (int x = kWidth / 4; x < kWidth * 3 / 4; x++) sum += brightness(x, y);
    return sum;
  };
  long gone = disclaimer(10), half = disclaimer(9.5), full = disclaimer(9);
  EXPECT_GT(full, half);
  EXPECT_GT(half, gone);
  EXPECT_EQ(gone, disclaimer(30));
}

TEST(MenuTexts, BindingRowsNameTheKeyOrTheAxisAndItsDirection) {
  BindingWidget key = make_binding("Throttle", "x");
  BindingWidget up = make_binding("Throttle", nullptr), down = up, none = up;
  up.axis_name = down.axis_name = "pad axis 1";
  up.axis_low = 0.0625f, up.axis_high = 0.9375f;
  down.axis_low = -0.0625f, down.axis_high = -0.9375f;
  char text[1100];
  struct Case {
    const BindingWidget *binding;
    const char *text;
  } cases[] = {{&key, "x"}, {&up, "pad axis 1 (Positive)"}, {&down, "pad axis 1 (Negative)"},
               {&none, "None"}};
  for (const Case &c : cases) {
    binding_value_text(c.binding, text, sizeof text);
    EXPECT_STREQ(c.text, text);
  }
  capture_binding = &key;
  binding_value_text(&key, text, sizeof text);
  EXPECT_STREQ("<<PRESS A KEY>>", text);
  capture_binding = nullptr;
}

TEST(MenuTexts, TheGraphicsPageNamesThePresetInForceUntilOneSettingChanges) {
  for (int column = 0; column < kPresetCount; column++) {
    apply_graphics_preset(column);
    // Compatibility and Normal differ only in the texture resolution.
    EXPECT_EQ(column, graphics_preset_in_force()) << column;
  }
  setting_lens_flare.selected = !setting_lens_flare.selected;
  EXPECT_EQ(-1, graphics_preset_in_force());
}

}  // namespace

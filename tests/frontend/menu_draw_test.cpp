// The menu pages drawn as the frame loop draws them over the title picture: where their items
// land, what the pages say, and the pictures of the main menu and the New Race page.
#include <GL/gl.h>
#include <gtest/gtest.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "frontend/menu_local.h"
#include "frontend/standings_fixture.h"
#include "frontend/track_list.h"
#include "platform/window.h"
#include "race/net_client.h"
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

// A window of the given size with the game's view over it and the fonts, the title and the
// track list loaded.
class MenuWindow {
 protected:
  void open(int width, int height) {
    if (!test_display_available()) GTEST_SKIP() << "no display";
    std::string home = make_temp_folder("menu-home");
    setenv("XDG_DATA_HOME", home.c_str(), 1);
    setenv("ZR_HOME", KX_BIN_DIR, 1);
    win_width = width;
    win_height = height;
    window = open_test_window("menus", win_width, win_height, &frame);
    ASSERT_NE(nullptr, window);
    screen_width = win_width;
    screen_height = win_height;
    set_projection((float)win_width, (float)win_height);
    load_fonts();
    title_texture = texture_get("!@title.ppm");
    ASSERT_NE(1, build_track_list() == 0);
    menu_cursor = 0;
  }
  void close() {
    current_menu = MENU_NONE;
    if (!window) return;
    frame_end(window);
    window_close_gl(window);
    window = nullptr;
  }
  // The title-mode frame with page open, read back top row first.
  void draw(int page) {
    current_menu = page;
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    draw_loading_screen("");
    menu_draw_current_screen();
    shot.resize((size_t)win_width * win_height * 3);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, win_width, win_height, GL_RGB, GL_UNSIGNED_BYTE, shot.data());
  }
  void save(const char *name) {
    std::string path =
        std::string(getenv("KX_TEST_OUTPUT") ? getenv("KX_TEST_OUTPUT") : "/tmp") + "/" + name;
    EXPECT_EQ(1, image_write_png_rgb_bottom_up(path.c_str(), shot.data(), win_width, win_height));
  }
  // Brightness 0..765 of the pixel at window (x, y), y down.
  int brightness(int x, int y) const {
    const unsigned char *p = &shot[((size_t)(win_height - 1 - y) * win_width + (size_t)x) * 3];
    return p[0] + p[1] + p[2];
  }
  int win_width = 0, win_height = 0;  // the window's size in pixels
  Window *window = nullptr;
  FrameInfo *frame = nullptr;
  std::vector<unsigned char> shot;
};

class MenuDrawing : public ::testing::Test, public MenuWindow {
 protected:
  void SetUp() override { open(1024, 768); }
  void TearDown() override { close(); }
};

TEST_F(MenuDrawing, TheMainMenuStandsOverTheTitleWithItsItemsInOneColumn) {
  game_clock = 5;
  draw(MENU_MAIN);
  save("menu_main.png");
  // Nine buttons one above the other, inside the window, the same width.
  for (int i = 0; i < kMainMenuItems; i++) {
    const WidgetRect &r = main_menu_buttons[i].rect;
    EXPECT_GT(r.x0, 0) << i;
    EXPECT_LT(r.x1, win_width) << i;
    EXPECT_LT(r.y1, win_height) << i;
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
  EXPECT_LT(page_item_rect(page.items[46])->y1, win_height);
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
    EXPECT_LT(b->rect.y1, win_height) << b->label;
  }
  EXPECT_GT(button_reset_points.rect.y0, button_enter_next_event.rect.y1);
}

TEST_F(MenuDrawing, TheStandingsPageDrawsWhatTheWindowShowsWhateverTheSeriesHolds) {
  title_texture = 0;
  menu_cursor = 1;
  Series *saved = series_list;
  int saved_count = series_count;
  // Small series show every text and shading of the table: each block's headings, the number,
  // total and round cells of each rider and every other row's shading. The pictures are kept
  // for comparing the page's look.
  struct Small {
    int riders, rounds, motos, completed;
    const char *picture;
  } smalls[] = {{12, 10, 3, 25, "menu_standings_three_motos.png"},
                {20, 3, 2, 3, "menu_standings_two_motos.png"},
                {8, 5, 1, 4, "menu_standings_one_moto.png"}};
  for (const Small &c : smalls) {
    StandingsSeries made(c.riders, c.rounds, c.motos);
    made.series.completed_events = c.completed;
    series_compute_round_placings(&made.series);
    series_list = &made.series;
    series_count = 1;
    series_selected = 0;
    draw(MENU_SERIES_STANDINGS);
    save(c.picture);
    int all = 0;
    for (int first = 0; first < c.rounds; first += 8) {
      int in_block = c.rounds - first < 8 ? c.rounds - first : 8;
      all += 2 + in_block + c.riders * (2 + in_block) + (c.riders + 1) / 2;
    }
    EXPECT_EQ(all, standings_drawn) << c.picture;
  }
  // A full field over 16 rounds, and over as many as a series may hold: the page is as tall as
  // every block, so most rows and cells fall between pixel centres and draw nothing. What is
  // drawn is bound by the window: through each pixel row pass at most two rows, each with at
  // most eleven texts and a shading (or a block's headings).
  for (int rounds : {16, 10000}) {
    StandingsSeries huge(kSeriesMaxRiders, rounds, 1);
    series_list = &huge.series;
    series_count = 1;
    draw(MENU_SERIES_STANDINGS);
    if (rounds == 16) {
      EXPECT_GT(standings_drawn, win_height);
    }
    EXPECT_LE(standings_drawn, 2 * 12 * win_height) << rounds;
  }
  series_list = saved;
  series_count = saved_count;
}

TEST_F(MenuDrawing, SeriesRowsAreButtonsAndTheQuitPageSpeaksFromTheTop) {
  // Over black, so that a box's colour is its style's alone.
  title_texture = 0;
  menu_cursor = -1;
  static const char *const kNames[2] = {"one", "two"};
  for (int r = 0; r < kListRows; r++) series_list_rows[r] = r < 2 ? kNames[r] : nullptr;
  draw(MENU_POINTS_SERIES);
  // Inside the box, clear of the text: a series row is drawn as the button above it is.
  auto box = [&](const WidgetRect &r, int right) {
    return brightness(right ? r.x1 - 3 : r.x0 + 3, (r.y0 + r.y1) / 2);
  };
  EXPECT_EQ(box(button_back_main.rect, 0), box(series_rows[0].rect, 1));
  // The list chooser's rows are toggles, darker when off.
  static const char *const kItems[2] = {"alpha", "beta"};
  ChoiceWidget choice = make_choice("Track", kItems, 2, 0);
  chooser_target = &choice;
  for (int r = 0; r < kListRows; r++) chooser_rows[r].label = r < 2 ? kItems[r] : nullptr;
  draw(MENU_LIST_CHOOSER);
  EXPECT_LT(box(chooser_rows[1].rect, 1), box(button_cancel.rect, 0));
  chooser_target = nullptr;
  for (int r = 0; r < kListRows; r++) series_list_rows[r] = nullptr;
  // The quit page's two lines stand at the top of a 25-line page, nothing at mid-screen.
  draw(MENU_QUIT);
  auto band = [&](int first_line, int lines) {
    long sum = 0;
    for (int y = win_height * first_line / 25; y < win_height * (first_line + lines) / 25; y++)
      for (int x = 0; x < win_width; x++) sum += brightness(x, y) > 600;
    return sum;
  };
  EXPECT_GT(band(0, 1), 50);
  EXPECT_GT(band(4, 1), 50);
  EXPECT_EQ(0, band(8, 9));
}

TEST_F(MenuDrawing, TheDisclaimerFadesDuringTheTenthSecond) {
  // The disclaimer lines sit on rows 37 and 38 of 40, centred: sum the brightness there.
  auto disclaimer = [&](double clock) {
    game_clock = clock;
    draw(MENU_MAIN);
    long sum = 0;
    for (int y = win_height * 37 / 40; y < win_height * 39 / 40; y++)
      for (int x = win_width / 4; x < win_width * 3 / 4; x++) sum += brightness(x, y);
    return sum;
  };
  long gone = disclaimer(10), half = disclaimer(9.5), full = disclaimer(9);
  EXPECT_GT(full, half);
  EXPECT_GT(half, gone);
  EXPECT_EQ(gone, disclaimer(30));
}

// Every page drawn with the most it can hold, at 4:3 and at 16:9.
struct WindowShape {
  int width, height;
};

class EveryMenuPage : public ::testing::TestWithParam<WindowShape>, public MenuWindow {
 protected:
  void SetUp() override {
    open(GetParam().width, GetParam().height);
    if (!window) return;
    fill_lists();
  }
  void TearDown() override {
    net_socket = -1;
    net_state = 0;
    for (NetRider &r : net_riders) r = NetRider{};
    series_list = saved_series;
    series_count = saved_series_count;
    chooser_target = nullptr;
    close();
  }
  // 25 demos, 25 tracks to choose from, 45 series (the middle page shown), a standings page of
  // a real series, and 64 riders on a server.
  void fill_lists() {
    for (int i = 0; i < 25; i++) {
      snprintf(demo_texts[i], sizeof demo_texts[i], "2026-12-18 rabbithill holeshot %02d", i);
      demo_list[i] = demo_texts[i];
      snprintf(track_texts[i], sizeof track_texts[i], "Rabbit Hill Supercross Practice %02d", i);
      track_list[i] = track_texts[i];
    }
    demo_names = demo_files = demo_list;
    demo_count = 25;
    demo_page = 0;
    for (int r = 0; r < kListRows; r++) demo_rows[r].label = demo_list[r];
    tracks = make_choice("Track", track_list, 25, 3);
    chooser_target = &tracks;
    chooser_title = "Choose Track";
    chooser_page = 0;
    for (int r = 0; r < kListRows; r++) chooser_rows[r].label = track_list[r];

    series_track_index = track_index_of;
    series_load_all();
    saved_series = series_list;
    saved_series_count = series_count;
    ASSERT_GT(series_count, 0);
    for (int i = 0; i < 45; i++) {
      many_series[i] = series_list[0];
      snprintf(series_texts[i], sizeof series_texts[i], "Outdoor Nationals Round %02d", i);
      many_series[i].name = series_texts[i];
    }
    series_list = many_series;
    series_count = 45;
    series_list_page = 1;
    for (int r = 0; r < kListRows; r++) series_list_rows[r] = series_texts[20 + r];
    series_selected = 0;

    net_socket = 1 << 20;  // only looked at for being open
    net_state = NET_RACING;
    for (int slot = 0; slot < 64; slot++) {
      NetRider &r = net_riders[slot];
      r.kind = slot == 5 ? 1 : 5;
      r.model = "crf450(2011)";
      snprintf(r.number, sizeof r.number, "%d", 100 + slot);
      r.name = "Somebody Quite Long-Named";
      r.ping = 40;
    }
  }
  // The page height a page is laid out in.
  static float page_height(int page) { return page == MENU_CONSOLE ? 53 : 32; }
  // Pixels per page unit of a page of that height, as the kit's page transform gives them.
  float pixels_per_unit(float height) const {
    if (win_width * 3 > win_height * 4) return (float)win_height / height;
    return 3.0f * (float)win_width / (4.0f * height);
  }
  // The version text's rectangle at the bottom right corner of the view.
  WidgetRect version_text_rect() const {
    float unit = (float)win_height / 32;
    float right = (float)win_width - 0.25f * unit, bottom = (float)win_height - 0.25f * unit;
    return WidgetRect{(int)(right - measure_text("2011-11-21 snapshot") * unit),
                      (int)(bottom - unit), (int)right, (int)bottom};
  }
  ChoiceWidget tracks;
  char demo_texts[25][64], track_texts[25][64], series_texts[45][64];
  const char *demo_list[25], *track_list[25];
  Series many_series[45];
  Series *saved_series = nullptr;
  int saved_series_count = 0;
};

bool overlap(const WidgetRect &a, const WidgetRect &b) {
  return a.x0 < b.x1 && b.x0 < a.x1 && a.y0 < b.y1 && b.y0 < a.y1;
}

TEST_P(EveryMenuPage, ItemsLieInsideTheWindowApartWithTheirCaptionsInTheirBoxes) {
  const int pages[] = {MENU_MAIN,          MENU_NEW_RACE,           MENU_LIST_CHOOSER,
                       MENU_PLAYBACK_RACE, MENU_POINTS_SERIES,      MENU_SERIES_STANDINGS,
                       MENU_TIME_TRIAL,    MENU_BIKE_SETUP,         MENU_SUSPENSION_GEARING,
                       MENU_ADVANCED_STABILITY, MENU_CUSTOMIZE_CONTROLS, MENU_GRAPHICS_SOUND,
                       MENU_ADVANCED_GRAPHICS,  MENU_MULTIPLAYER,   MENU_CONSOLE};
  const WidgetRect version = version_text_rect();
  const bool four_three = win_width * 3 == win_height * 4;
  for (int page : pages) {
    game_clock = 20;
    draw(page);
    if (four_three && page == MENU_PLAYBACK_RACE) save("menu_playback.png");
    if (four_three && page == MENU_BIKE_SETUP) save("menu_bike_setup.png");
    MenuPage items = menu_page(page);
    const float unit = pixels_per_unit(page_height(page));
    const int border = (int)ceilf(widget_border * unit);
    std::vector<const WidgetRect *> drawn;
    for (int i = 0; i < items.count; i++) {
      const PageItem &item = items.items[i];
      const WidgetRect &r = *page_item_rect(item);
      if (r.x0 == -1) continue;
      drawn.push_back(&r);
      const std::string where = "page " + std::to_string(page) + " item " + std::to_string(i);
      // The box with its border inside the window and clear of the version text (which the
      // console's darkened view does not show).
      EXPECT_GE(r.x0 - border, 0) << where;
      EXPECT_GE(r.y0 - border, 0) << where;
      EXPECT_LE(r.x1 + border, win_width) << where;
      EXPECT_LE(r.y1 + border, win_height) << where;
      WidgetRect box = {r.x0 - border, r.y0 - border, r.x1 + border, r.y1 + border};
      if (page != MENU_CONSOLE) {
        EXPECT_FALSE(overlap(box, version)) << where;
      }
      if (page == MENU_SERIES_STANDINGS) continue;  // a page of its own height
      // Texts that run past their box push into the next box or out of the item.
      const float width = (float)(r.x1 - r.x0) / unit, slack = 2 / unit;
      const float b = widget_border;
      switch (item.kind) {
        case kItemChoice: {
          const ChoiceWidget *c = (const ChoiceWidget *)item.widget;
          EXPECT_LE(measure_text(c->label), width * item.split - b + slack) << where << " "
                                                                             << c->label;
          EXPECT_LE(measure_text(ui_choice_text(c)), (1 - item.split) * width - b + slack)
              << where << " " << ui_choice_text(c);
          break;
        }
        case kItemSlider: {
          const SliderWidget *sl = (const SliderWidget *)item.widget;
          SliderLayout layout = ui_slider_layout(sl, width, item.split);
          EXPECT_LE(measure_text(sl->label), layout.caption_width + slack) << where << " "
                                                                            << sl->label;
          EXPECT_GT(width - layout.track_start, 2) << where << " " << sl->label;
          break;
        }
        case kItemText: {
          const TextEntryWidget *t = (const TextEntryWidget *)item.widget;
          EXPECT_LE(measure_text(t->label), width * item.split - b + slack) << where;
          break;
        }
        case kItemBinding: {
          const BindingWidget *bw = (const BindingWidget *)item.widget;
          char value[1100];
          binding_value_text(bw, value, sizeof value);
          EXPECT_LE(measure_text(bw->label), width * item.split - b + slack) << where;
          EXPECT_LE(measure_text(value), (1 - item.split) * width - b + slack) << where;
          break;
        }
        default: {
          const ButtonWidget *button = (const ButtonWidget *)item.widget;
          EXPECT_LE(measure_text(button->label), width + slack) << where << " "
                                                                << button->label;
          break;
        }
      }
    }
    for (size_t i = 0; i < drawn.size(); i++)
      for (size_t j = i + 1; j < drawn.size(); j++)
        EXPECT_FALSE(overlap(*drawn[i], *drawn[j])) << "page " << page << ": " << i << ", " << j;
  }
  // The full lists show both page buttons, and every row.
  draw(MENU_PLAYBACK_RACE);
  EXPECT_NE(-1, button_next_page.rect.x0);
  EXPECT_NE(-1, demo_rows[19].rect.x0);
  draw(MENU_POINTS_SERIES);
  EXPECT_NE(-1, button_prev_page.rect.x0);
  EXPECT_NE(-1, button_next_page.rect.x0);
}

INSTANTIATE_TEST_SUITE_P(FourThreeAndSixteenNine, EveryMenuPage,
                         ::testing::Values(WindowShape{1024, 768}, WindowShape{1280, 720}),
                         [](const ::testing::TestParamInfo<WindowShape> &shape) {
                           return std::to_string(shape.param.width) + "x" +
                                  std::to_string(shape.param.height);
                         });

TEST(MenuTexts, TheRiderTableKeepsAFullServerOnThePage) {
  // Down from under the Server field to clear of the version text, across a 32-unit page.
  const float page_width = 32.0f * 4 / 3;
  for (int rows : {0, 1, 17, 18, 40, 64, 160}) {
    RiderTableLayout t = rider_table_layout(rows);
    EXPECT_GE(t.blocks * t.rows_per_block, rows) << rows;
    float last_bottom = t.top - t.pitch * (float)t.rows_per_block - 0.25f * t.scale;
    EXPECT_GE(last_bottom, -30.75f) << rows;
    EXPECT_GE(t.x[0], 0) << rows;
    EXPECT_LE(t.x[t.blocks - 1] + t.width, page_width) << rows;
    if (t.blocks == 2) {
      EXPECT_LT(t.x[0] + t.width, t.x[1]) << rows;
    }
    EXPECT_LE(t.scale, 1) << rows;
  }
  // A table that fits keeps its full size; a full server of 64 stays legible, in two blocks.
  EXPECT_EQ(1, rider_table_layout(17).scale);
  RiderTableLayout full = rider_table_layout(64);
  EXPECT_EQ(2, full.blocks);
  EXPECT_GT(full.scale, 0.5f);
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

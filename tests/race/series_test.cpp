// Points series: the shipped definitions, broken definitions left out, standings files read back
// with their limits, round placings with their tie-breaks and the standings cells, and a raced
// event recorded into the standings file.
#include "race/series.h"

#include <gtest/gtest.h>
#include <string.h>

#include <string>

#include "race/race_progress.h"
#include "race/race_setup.h"
#include "race/race_tick.h"
#include "race_fixture.h"
#include "services/vfs.h"
#include "sim/bike.h"
#include "support/test_files.h"

namespace {

const int kUse = (use_race_environment(), 0);

int only_rabbithill(const char *folder) { return strcmp(folder, "rabbithill") == 0 ? 0 : -1; }

std::string points(int first, int step, int nonzero) {
  std::string text;
  for (int i = 0; i < 160; i++) text += std::to_string(i < nonzero ? first - step * i : 0) + " ";
  return text + "\n";
}

// Three robots (numbers 20, 21, 22) and the human; one round of two motos with moto points
// 10, 7, 4, 1 and round points 20, 15, 10, 5 on the closing moto.
std::string two_moto_series(const char *skill = "Amateur") {
  return std::string("\"Two Motos\"\n3 ") + skill + "\n20 21 22\n2\n" +
         "\"Moto 1\" rabbithill 5 2\n" + points(10, 3, 4) + points(0, 0, 0) +
         "Moto2 \"rabbithill\" 5 2\n" + points(10, 3, 4) + points(20, 5, 4);
}

class SeriesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    series_track_index = only_rabbithill;
    run_command("mkdir -p '" + home_file("") + "'");
  }
  void TearDown() override {
    series_free(&series);
    series_in_progress = series_event_in_progress = -1;
  }
  // Parses text as the definition "name" (a file of the home folder, so its standings sit there).
  int parse(const std::string &text, const std::string &standings = "", const char *name = "t.series") {
    EXPECT_TRUE(write_file_bytes(home_file(name), text));
    std::string results = home_file(std::string(name) + "_standings");
    if (standings.empty())
      remove(results.c_str());
    else
      EXPECT_TRUE(write_file_bytes(results, standings));
    VfsFile *file = vfs_open(home_file(name).c_str(), "rb");
    EXPECT_NE(nullptr, file);
    series_free(&series);
    int ok = series_parse(file, name, &series);
    vfs_close(file);
    return ok;
  }
  std::string cell(int round, int rider) {
    char text[64];
    series_round_cell(&series, round, rider, text, sizeof text);
    return text;
  }
  Series series = {};
};

TEST_F(SeriesTest, TheShippedSeriesLoad) {
  series_load_all();
  ASSERT_EQ(3, series_count);
  struct {
    const char *name;
    int skill, robots, events, rounds;
  } expected[] = {{"Rabbit Hill Cup", 1, 19, 6, 3},
                  {"Rabbit Hill Nationals", 2, 29, 6, 2},
                  {"Rabbit Hill Sprint", 0, 9, 3, 3}};
  for (int i = 0; i < 3; i++) {
    const Series &s = series_list[i];
    EXPECT_STREQ(expected[i].name, s.name);
    EXPECT_STREQ(expected[i].name, series_list_rows[i]);
    EXPECT_EQ(expected[i].skill, s.robot_skill) << s.name;
    EXPECT_EQ(expected[i].robots, s.robot_count) << s.name;
    EXPECT_EQ(expected[i].events, s.event_count) << s.name;
    EXPECT_EQ(expected[i].rounds, series_round_count(&s)) << s.name;
    EXPECT_EQ(0, s.completed_events) << s.name;
  }
  EXPECT_EQ(nullptr, series_list_rows[3]);
  EXPECT_EQ(-1, series_in_progress);
}

TEST_F(SeriesTest, BrokenDefinitionsAreLeftOutAndAnUnknownSkillIsExpert) {
  EXPECT_TRUE(parse(two_moto_series("Wizard")));
  EXPECT_EQ(2, series.robot_skill);
  EXPECT_STREQ("Two Motos", series.name);
  EXPECT_STREQ("Moto2", series.events[1].name);
  std::string good = two_moto_series();
  const std::string broken[] = {
      good.substr(0, good.find("21 22")),                          // robot numbers cut short
      std::string(good).replace(good.find("rabbithill"), 10, "nowhere"),  // not an installed track
      std::string(good).replace(good.find("3 Amateur"), 1, "159"),  // 160 robots and the human
      std::string(good).replace(good.find("3 Amateur"), 1, "-1"),
      good.substr(0, good.size() - 40),  // the last round points cut short
      // Points whose sums would overflow, and races set-up cannot hold.
      std::string(good).replace(good.find("10 7 4"), 2, "2147483647"),
      std::string(good).replace(good.find("20 15 10"), 2, "100001"),
      std::string(good).replace(good.find("10 7 4"), 2, "-2147483648"),
      std::string(good).replace(good.find("rabbithill 5 2"), 14, "rabbithill 2147483647 2"),
      std::string(good).replace(good.find("rabbithill 5 2"), 14, "rabbithill 5 2147483647"),
      std::string(good).replace(good.find("rabbithill 5 2"), 14, "rabbithill 5 -1"),
  };
  for (const std::string &text : broken) EXPECT_FALSE(parse(text)) << text.substr(0, 80);
  // The largest points there may be still sum over every event.
  EXPECT_TRUE(parse(std::string(good).replace(good.find("20 15 10"), 2, "100000")));
  // Empty quoted texts read as empty, and what follows them as it stands.
  std::string empty = std::string(good).replace(good.find("\"Moto 1\""), 8, "\"\"");
  ASSERT_TRUE(parse(empty.replace(0, 11, "\"\"")));
  EXPECT_STREQ("", series.name);
  EXPECT_STREQ("", series.events[0].name);
  EXPECT_EQ(0, series.events[0].track);
  EXPECT_EQ(5, series.events[0].minutes);
}

TEST_F(SeriesTest, RoundsArePlacedWithTheirTieBreaksAndShownInTheirCells) {
  // Motos: robot 0 first then second, robot 1 second then first: 17 points each, robot 1 wins
  // the round on the last moto. Robot 2 and the human tie on 5; the human was better last.
  ASSERT_TRUE(parse(two_moto_series(), "1 2 3 4 \n"));
  EXPECT_EQ(1, series.completed_events);
  EXPECT_EQ("- (1-)", cell(0, 0));
  EXPECT_EQ("- (4-)", cell(0, 3));

  ASSERT_TRUE(parse(two_moto_series(), "1 2 3 4 \n2 1 4 3 \n"));
  EXPECT_EQ(2, series.completed_events);
  EXPECT_EQ("15 (1-2)", cell(0, 0));
  EXPECT_EQ("20 (2-1)", cell(0, 1));
  EXPECT_EQ("5 (3-4)", cell(0, 2));
  EXPECT_EQ("10 (4-3)", cell(0, 3));
  StandingsRow rows[kSeriesMaxRiders];
  ASSERT_EQ(4, series_standings(&series, rows));
  const int order[] = {1, 0, 3, 2}, totals[] = {20, 15, 10, 5};
  for (int i = 0; i < 4; i++) {
    EXPECT_EQ(order[i], rows[i].rider);
    EXPECT_EQ(totals[i], rows[i].total);
    EXPECT_EQ(i, rows[i].placing);
  }
}

TEST_F(SeriesTest, LaterRoundsPlaceRidersWhoScoredNothing) {
  // Three single-moto rounds; moto points 10 and 7 for the first two places, none for the
  // others; round points 20, 15, 10, 5.
  std::string text = "\"Rounds\"\n3 Expert\n20 21 22\n3\n";
  for (int round = 1; round <= 3; round++)
    text += "Round rabbithill 5 2\n" + points(10, 3, 2) + points(20, 5, 4);
  const struct {
    const char *standings;
    int placing[4];  // in the last round recorded: robots 0, 1, 2, then the human
  } cases[] = {
      {"1 2 3 4 \n", {0, 1, 2, 3}},
      {"1 2 3 4 \n4 3 2 1 \n", {3, 2, 1, 0}},
      {"1 2 3 4 \n4 3 2 1 \n3 4 1 2 \n", {2, 3, 0, 1}},
      // Robot 2 and the human both score nothing: the better finishing position wins the tie,
      // and among riders not placed in the moto the lower rider index.
      {"1 2 3 4 \n2 1 4 3 \n", {1, 0, 3, 2}},
      {"1 2 3 4 \n2 1 3 4 \n", {1, 0, 2, 3}},
      {"1 2 3 4 \n2 1 4 4 \n", {1, 0, 2, 3}},
  };
  for (const auto &c : cases) {
    ASSERT_TRUE(parse(text, c.standings));
    const SeriesEvent &last = series.events[series.completed_events - 1];
    for (int r = 0; r < 4; r++) EXPECT_EQ(c.placing[r], last.round_placing[r]) << c.standings << r;
  }
}

TEST_F(SeriesTest, ARobotLastInEveryMotoOfTheSecondRoundDoesNotLeadTheNationals) {
  // The shipped 30-rider series: two rounds of three motos, where places 21 to 30 score nothing.
  // Round 1: rider i finishes i + 1st in every moto. Round 2: robot 0 finishes 30th in every
  // moto and the others move up one place.
  std::string first, second;
  for (int r = 0; r < 30; r++) {
    first += std::to_string(r + 1) + " ";
    second += std::to_string(r == 0 ? 30 : r) + " ";
  }
  std::string standings;
  for (int moto = 0; moto < 3; moto++) standings += first + "\n";
  for (int moto = 0; moto < 3; moto++) standings += second + "\n";
  ASSERT_TRUE(write_file_bytes(home_file("rabbithill-nationals.series_standings"), standings));
  series_load_all();
  remove(home_file("rabbithill-nationals.series_standings").c_str());
  ASSERT_EQ(3, series_count);
  const Series &nationals = series_list[1];
  ASSERT_STREQ("Rabbit Hill Nationals", nationals.name);
  ASSERT_EQ(6, nationals.completed_events);
  const SeriesEvent &round2 = nationals.events[5];
  EXPECT_EQ(29, round2.round_placing[0]);
  for (int r = 1; r < 30; r++) EXPECT_EQ(r - 1, round2.round_placing[r]) << r;
  StandingsRow rows[kSeriesMaxRiders];
  ASSERT_EQ(30, series_standings(&nationals, rows));
  // Robot 1: 22 + 25 points; robot 0: 25 + nothing.
  EXPECT_EQ(1, rows[0].rider);
  EXPECT_EQ(47, rows[0].total);
  for (int i = 0; i < 30; i++) {
    if (rows[i].rider == 0) {
      EXPECT_EQ(25, rows[i].total);
    }
  }
}

TEST_F(SeriesTest, StandingsFilesEndAtTheirFirstBadLine) {
  const struct {
    const char *standings;
    int completed;
  } cases[] = {
      {"1 2 3 4 \n2 1 4\n", 1},                  // a line short of riders
      {"1 2 3 9 \n", 0},                         // a position outside the field
      {"0 1 2 3 \n", 0},                         // positions count from 1
      {"1 2 3 4 \n2 1 4 3 \n1 2 3 4 \n", 2},     // more lines than events
      {"", 0},
  };
  for (const auto &c : cases) {
    ASSERT_TRUE(parse(two_moto_series(), c.standings));
    EXPECT_EQ(c.completed, series.completed_events) << c.standings;
  }
}

TEST_F(SeriesTest, ARacedEventIsRecordedIntoTheStandingsFile) {
  ASSERT_TRUE(parse(two_moto_series()));
  // Robots 21 and 20 and the human on the grid; robot 22 did not start.
  Lineup lineup({1000 + 21, 1000 + 20, 1});
  setup_race(lineup.codes, 0, 0, 0, 2, 0);
  int human = -1;
  for (int slot = 0; slot < 3; slot++)
    if (bike_kinds[slot] == BIKE_LOCAL) human = slot;
  ASSERT_GE(human, 0);
  ASSERT_STREQ("21", bike_number_text(bike_table[0]));
  // The final order: the human first, then robot 20, then robot 21.
  final_order[0] = RunningOrderRow{human, 29, 100};
  final_order[1] = RunningOrderRow{1, 29, 200};
  final_order[2] = RunningOrderRow{0, 28, 300};
  final_order_count = 3;
  results_final = 1;

  Series list[1] = {series};
  series_list = list;
  series_count = 1;
  series_in_progress = 0;
  series_event_in_progress = 0;
  series_record_event_result();
  series = list[0];
  series_list = nullptr;
  series_count = 0;
  EXPECT_EQ(1, series.completed_events);
  EXPECT_EQ(-1, series_in_progress);
  EXPECT_EQ("2 3 4 1 \n", read_file_bytes(home_file("t.series_standings")));

  // An event recorded out of turn changes nothing.
  series_list = &series;
  series_count = 1;
  series_in_progress = 0;
  series_event_in_progress = 0;
  series_record_event_result();
  series_list = nullptr;
  series_count = 0;
  EXPECT_EQ(1, series.completed_events);
  EXPECT_EQ(-1, series_event_in_progress);
  results_final = 0;
  final_order_count = 0;
}

}  // namespace

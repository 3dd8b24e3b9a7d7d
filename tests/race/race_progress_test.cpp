// Races whose gate passes the tests decide: the running order, the end of the race, cut-track
// penalties with lost laps, the final order and the exact bytes of "results.txt"; the laps of a
// timed race and the off-course allowance.
#include "race/race_progress.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "race/race_setup.h"
#include "race/race_tick.h"
#include "race_fixture.h"
#include "sim/bike.h"
#include "sim/lap_progress.h"
#include "support/test_files.h"
#include "terrain/terrain.h"

namespace {

const int kUse = (use_race_environment(), 0);

// The generated track: 15 gates in the first lap (the chute's gate untimed), 14 in every later
// one; two laps end at step 28.
constexpr int kFirst = 15, kNormal = 14, kSteps = kFirst + kNormal;
constexpr int kStart = 1280;  // the gate drop at 10 s

void set_schedule(Bike *bike, const std::vector<int> &ticks) {
  bike_reset_progress(bike, 0);
  for (int k = 0; k < (int)ticks.size(); k++) bike_set_gate_tick(bike, k, ticks[k]);
  bike->gates_passed = (int)ticks.size();
  bike->finished = 0;
}

// Gate ticks of a rider taking per ticks for every step, from the drop.
std::vector<int> steady(int per, int steps = kSteps) {
  std::vector<int> t;
  for (int k = 0; k < steps; k++) t.push_back(kStart + per * (k + 1));
  return t;
}

class FiveRiders : public ::testing::Test {
 protected:
  void SetUp() override {
    Lineup robots({2, 2, 2, 2, 2});
    setup_race(robots.codes, 0, 0, 0, 2, 0);
    ASSERT_EQ(first_lap_length, kFirst) << "the generated track changed";
    ASSERT_EQ(normal_lap_length, kNormal);
    const char *names[5][2] = {
        {"11", "alpha"}, {"22", "bravo"}, {"33", "charlie"}, {"44", "delta"}, {"55", "echo"}};
    for (int i = 0; i < 5; i++) {
      bike[i] = bike_table[i];
      ASSERT_NE(bike[i], nullptr);
      snprintf(bike[i]->number_text, sizeof bike[i]->number_text, "%s", names[i][0]);
      bike[i]->model.name = names[i][1];
    }
    race_clock.start_tick = kStart;
  }
  std::vector<int> order_slots(const RunningOrderRow *rows, int count) {
    std::vector<int> slots;
    for (int i = 0; i < count; i++) slots.push_back(rows[i].slot);
    return slots;
  }
  Bike *bike[5];
};

TEST_F(FiveRiders, OrderPenaltiesAndTheResultsFile) {
  // alpha 10 s a gate; bravo 1300 ticks; delta 1400 and two gates short at first.
  set_schedule(bike[0], steady(1280));
  set_schedule(bike[1], steady(1300));
  // charlie misses gate 5 and gains 900 ticks on the stretch.
  std::vector<int> c = steady(1280);
  c[5] = -1;
  for (int k = 6; k < kSteps; k++) c[k] -= 900;
  set_schedule(bike[2], c);
  std::vector<int> d = steady(1400);
  set_schedule(bike[3], std::vector<int>(d.begin(), d.end() - 2));
  // echo skips gates 16 to 26 of its second lap, 500 ticks from gate 15 to gate 27.
  std::vector<int> e = steady(1280, 16);
  for (int k = 16; k <= 26; k++) e.push_back(-1);
  e.push_back(e[15] + 500);
  e.push_back(e[27] + 1280);
  set_schedule(bike[4], e);

  race_update_order_and_results();
  // By gates, then the earlier last pass: echo's shortcut leads on the road.
  EXPECT_EQ(order_slots(running_order, running_order_count), (std::vector<int>{4, 2, 0, 1, 3}));
  // delta is still out there: a stuck robot holds the results back offline.
  EXPECT_EQ(results_final, 0);
  EXPECT_EQ(read_file_bytes(home_file("results.txt")), "");

  set_schedule(bike[3], d);
  long before = (long)time(nullptr);
  race_update_order_and_results();
  long after = (long)time(nullptr);
  ASSERT_EQ(results_final, 1);
  // The others' mean for gates 4 to 6 (alpha 2560, bravo 2600, delta 2800, echo 2560) is 2630,
  // + 128 allowed, charlie took 1660: 1098 ticks. echo's 15 to 27 (alpha 15360, bravo 15600,
  // charlie 15360, delta 16800: 15780 + 128) less its 500 is 15408 ticks, five of its best laps
  // of 3060; it loses its second lap, the first must stay, and 12348 ticks go on its time.
  EXPECT_EQ(cut_track_penalty(bike[2]), 1098);
  EXPECT_EQ(cut_track_penalty(bike[4]), 15408);
  EXPECT_EQ(order_slots(final_order, final_order_count), (std::vector<int>{0, 2, 1, 3, 4}));
  EXPECT_EQ(final_order[1].last_pass_tick, c[28] + 1098);
  EXPECT_EQ(final_order[4].gates_passed, kFirst);
  EXPECT_EQ(final_order[4].last_pass_tick, e[28] + 12348);

  std::string text = read_file_bytes(home_file("results.txt"));
  long date = 0;
  ASSERT_EQ(sscanf(text.c_str(), "Time=0.00|Laps=2|Track=rabbithill|Date=%ld\r\n", &date), 1);
  EXPECT_GE(date, before);
  EXPECT_LE(date, after);
  std::string expected =
      " No. |         Bike | Laps | Total Time | BLap |  Best Time\r\n"
      "  11 |        alpha |    2 |   4:50.000 |    2 |   2:20.000\r\n"
      "  33 |      charlie |    2 |   4:51.546 |    2 |   2:20.000\r\n"
      "  22 |        bravo |    2 |   4:54.531 |    2 |   2:22.187\r\n"
      "  44 |        delta |    2 |   5:17.187 |    2 |   2:33.125\r\n"
      "  55 |         echo |    1 |   4:30.375 |    2 |   0:23.906\r\n";
  // Then per rider its gates and their times from the drop, one line per lap.
  std::vector<int> a = steady(1280), b = steady(1300);
  for (const std::vector<int> *ticks : {&a, &c, &b, &d, &e}) {
    expected += "\r\n29\r\n";
    for (int k = 0; k < kSteps; k++) {
      char value[32];
      if ((*ticks)[k] < 0)
        snprintf(value, sizeof value, "%8d", -1);
      else
        snprintf(value, sizeof value, "%8.3f", ((*ticks)[k] - kStart) / 128.0);
      expected += value;
      expected += k == kFirst - 1 || k == kSteps - 1 ? "\r\n" : " ";
    }
  }
  size_t header_end = text.find("\r\n") + 2;
  EXPECT_EQ(text.substr(header_end), expected);
  // Every line ends CR LF.
  for (size_t i = 0; i < text.size(); i++) {
    if (text[i] == '\n') {
      EXPECT_EQ(text[i - 1], '\r') << i;
    }
  }
  // The first gate line as the file has it.
  EXPECT_NE(text.find("\r\n29\r\n  10.000   20.000   30.000"), std::string::npos);
  EXPECT_NE(text.find("  50.000       -1   62.969"), std::string::npos);
  // Frozen now: nothing is refreshed until the next set-up.
  set_schedule(bike[1], steady(100));
  race_update_order_and_results();
  EXPECT_EQ(order_slots(running_order, running_order_count), (std::vector<int>{4, 2, 0, 1, 3}));
}

TEST_F(FiveRiders, AFailedWriteOrRenameKeepsTheOldResults) {
  std::string results = home_file("results.txt");
  mkdir(home_file("").c_str(), 0755);
  ASSERT_TRUE(write_file_bytes(results, "the last race's results\r\n"));
  // A disk that fills up: no file may grow past 64 bytes, so the write fails part way (stdio
  // sees it only when it flushes at the end).
  struct rlimit saved;
  ASSERT_EQ(0, getrlimit(RLIMIT_FSIZE, &saved));
  void (*saved_handler)(int) = signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = saved;
  small.rlim_cur = 64;
  ASSERT_EQ(0, setrlimit(RLIMIT_FSIZE, &small));
  int written = write_race_results();
  ASSERT_EQ(0, setrlimit(RLIMIT_FSIZE, &saved));
  signal(SIGXFSZ, saved_handler);
  EXPECT_EQ(0, written);
  EXPECT_EQ("the last race's results\r\n", read_file_bytes(results));
  EXPECT_EQ("", temporaries_left(home_file(""))) << "no temporary file is left";

  // A rename that fails (a folder stands where the file goes): what stands there stays.
  ASSERT_EQ(0, remove(results.c_str()));
  ASSERT_EQ(0, mkdir(results.c_str(), 0755));
  ASSERT_TRUE(write_file_bytes(results + "/inside", "kept"));
  EXPECT_EQ(0, write_race_results());
  EXPECT_EQ("kept", read_file_bytes(results + "/inside"));
  EXPECT_EQ("", temporaries_left(home_file("")));
  ASSERT_EQ(0, remove((results + "/inside").c_str()));
  ASSERT_EQ(0, remove(results.c_str()));
  // And with room to write, the file is replaced.
  EXPECT_EQ(1, write_race_results());
  EXPECT_EQ(0u, read_file_bytes(results).find("Time="));
}

TEST_F(FiveRiders, TiesGoToTheLowerSlotAndStretchesWithoutDataAllowAMinute) {
  for (int i = 0; i < 5; i++) set_schedule(bike[i], i == 3 ? steady(1280, 3) : steady(1280, 4));
  race_update_order_and_results();
  EXPECT_EQ(order_slots(running_order, running_order_count), (std::vector<int>{0, 1, 2, 4, 3}));
  EXPECT_EQ(average_section_ticks(1, 3), 2560);
  EXPECT_EQ(average_section_ticks(-1, 0), kStart + 1280);  // the first stretch from tick 0
  EXPECT_EQ(average_section_ticks(10, 12), 7680);
  // A rider who skipped a gate but was slower than the others over the stretch pays nothing.
  std::vector<int> slow = steady(1280, 4);
  slow[2] = -1;
  slow[3] += 200;
  set_schedule(bike[4], slow);
  EXPECT_EQ(cut_track_penalty(bike[4]), 0);
}

TEST_F(FiveRiders, ATimedRaceDecidesItsLapsWhenTheTimeRunsOut) {
  race_clock.time_limit = 10 * 60 * 128;
  race_clock.laps = 2;
  race_clock.halfway_lap = race_clock.final_lap = kLapUndecided;
  set_schedule(bike[0], steady(2000, kFirst + 2 * kNormal + 3));  // 3 laps done, on its 4th
  for (int i = 1; i < 5; i++) set_schedule(bike[i], steady(3000, 5));
  race_clock.tick = race_clock.time_limit / 2 - 1;
  race_update_order_and_results();
  EXPECT_EQ(race_clock.halfway_lap, kLapUndecided);
  race_clock.tick++;
  race_update_order_and_results();
  EXPECT_EQ(race_clock.halfway_lap, 4);
  EXPECT_EQ(race_clock.final_lap, kLapUndecided);
  race_clock.tick = race_clock.time_limit;
  race_update_order_and_results();
  EXPECT_EQ(race_clock.final_lap, 3 + 2 + 1);
  // A gate time arriving late shows the leader had closed its fourth lap before the time ran
  // out: the final lap moves one on, once per refresh.
  race_update_order_and_results();
  EXPECT_EQ(race_clock.final_lap, 6);
  bike_set_gate_tick(bike[0], lap_end_step(4), race_clock.time_limit - 10);
  bike[0]->gates_passed = lap_end_step(4) + 1;
  race_update_order_and_results();
  EXPECT_EQ(race_clock.final_lap, 7);
}

TEST_F(FiveRiders, ARiderIsOffCourseOnceTheLeadersSectionTimeIsExceeded) {
  set_schedule(bike[0], steady(1000, 6));  // the leader: 1000 ticks a section
  set_schedule(bike[1], steady(1000, 3));  // has not ridden gate 3 yet
  race_update_order_and_results();
  int last = bike_gate_tick(bike[1], 2);
  // Allowed: 1000 ticks x 1.5 + 10 s.
  int allowed = (int)(1000 * 1.5 + 10 * 128);
  race_clock.tick = last + allowed - 1;
  EXPECT_EQ(race_is_off_course(bike[1]), 0);
  race_clock.tick = last + allowed;
  EXPECT_EQ(race_is_off_course(bike[1]), 1);
  // The leader is never off course: nobody ahead has ridden its next section.
  race_clock.tick = bike_gate_tick(bike[0], 5) + 100000;
  EXPECT_EQ(race_is_off_course(bike[0]), 0);
}

}  // namespace

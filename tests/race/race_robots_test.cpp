// Robots racing the generated track on the lines it ships with: a field of mixed personalities
// finishes a race, and a robot pushed off its line finds a line again and finishes.
#include <gtest/gtest.h>
#include <math.h>
#include <stdio.h>

#include <string>
#include <utility>

#include "race/race_harness.h"
#include "race/race_progress.h"
#include "race/race_setup.h"
#include "race/race_tick.h"
#include "race_fixture.h"
#include "sim/bike.h"
#include "sim/lap_progress.h"
#include "sim/robot_follow.h"
#include "sim/robot_lines.h"
#include "support/test_files.h"

namespace {

const int kUse = (use_race_environment(), 0);

int lines_loaded() {
  int n = 0;
  for (int s = 0; s < line_section_count; s++) {
    for (const LineRecord &slot : line_sections[s].slots) n += line_in_use(&slot);
  }
  return n;
}

// The sanitizer build runs a tenth as fast: there the field rides one lap.
#if defined(__SANITIZE_ADDRESS__)
const int kRaceLaps = 1;
#else
const int kRaceLaps = 3;
#endif

TEST(RaceRobots, EightRobotsOfMixedPersonalitiesFinishARace) {
  learn_lines = 0;
  // Roster numbers across the three personalities.
  Lineup field({1000 + 20, 1000 + 45, 1000 + 70, 1000 + 95, 1000 + 30, 1000 + 55, 1000 + 80,
                1000 + 90});
  ASSERT_TRUE(race_harness_setup(field.codes, 0, kRaceLaps, 2));
  ASSERT_GT(lines_loaded(), 20) << "the track ships no lines";
  int names[kPersonalityCount] = {};
  for (int i = 0; i < 8; i++) {
    ASSERT_EQ(bike_kinds[i], BIKE_ROBOT);
    names[bike_table[i]->personality]++;
  }
  EXPECT_GT(names[1] * names[2] * names[3], 0) << "not every personality rides";
  const int cap = 128 * 60 * 10 * kRaceLaps;
  int ran = race_harness_run(cap, nullptr, nullptr);
  int finished = 0;
  for (int i = 0; i < 8; i++) {
    const Bike *b = bike_table[i];
    printf("robot %s (%s): %d laps, last %.1f s\n", b->number_text,
           personality_table[b->personality].name, bike_laps_completed(b), bike_lap_time(b, -1));
    finished += bike_laps_completed(b) == kRaceLaps;
  }
  ASSERT_LT(ran, cap) << "the race did not end";
  EXPECT_EQ(results_final, 1);
  // A robot caught in a pile-up may be counted out, but the field rides the race.
  EXPECT_GE(finished, 5);
  std::string results = read_file_bytes(home_file("results.txt"));
  char laps[16];
  snprintf(laps, sizeof laps, "|    %d |", kRaceLaps);
  EXPECT_NE(results.find(laps), std::string::npos) << results;
}

TEST(RaceRobots, ARobotPushedOffItsLineRejoinsALineAndFinishes) {
  learn_lines = 0;
  Lineup one({PARTICIPANT_ROBOT});
  ASSERT_TRUE(race_harness_setup(one.codes, 0, 1, 1));
  Bike *bike = bike_table[0];
  // Ride until the robot is well under way, then carry it 25 ft to the side of its line.
  int ran = 0;
  while (bike->gates_passed < 4 && ran < 128 * 300) ran += race_harness_run(128, nullptr, nullptr);
  ASSERT_GE(bike->gates_passed, 4);
  const dReal *v = dBodyGetLinearVel(bike_frame_body(bike));
  float vx = (float)v[0], vz = (float)v[2], len = sqrtf(vx * vx + vz * vz);
  ASSERT_GT(len, 5);
  translate_bike(bike, -25 * vz / len, 3, 25 * vx / len);
  const int cap = 128 * 60 * 10;
  int rest = race_harness_run(cap, nullptr, nullptr);
  ASSERT_LT(rest, cap) << "stuck after " << bike->gates_passed << " gates";
  EXPECT_EQ(bike->finished, 1);
  EXPECT_EQ(bike_laps_completed(bike), 1);
}

// A robot picking a line never takes an empty slot. Its first pick comes 5 s into the race,
// when an empty slot would count as long rested; the first section's one line (in its last
// slot, the empty ones before it) was just taken by another robot and starts far from this one,
// so that line scores nothing: the robot takes it all the same.
TEST(RaceRobots, ARobotNeverPicksAnEmptySlot) {
  learn_lines = 0;
  Lineup one({PARTICIPANT_ROBOT});
  ASSERT_TRUE(race_harness_setup(one.codes, 0, 1, 1));
  Bike *bike = bike_table[0];
  bike_kinds[0] = BIKE_LOCAL;  // no auto pilot yet
  race_harness_run(5 * 128, nullptr, nullptr);
  ASSERT_LT(race_clock.tick, race_clock.start_tick);
  LineRecord *slots = line_sections[0].slots;
  int last = -1;
  for (int i = 0; i < kLineSlots; i++) last = line_in_use(&slots[i]) ? i : last;
  ASSERT_GE(last, 0) << "the first section ships no line";
  std::swap(slots[last], slots[kLineSlots - 1]);
  for (int i = 0; i < kLineSlots - 1; i++) slots[i].point_count = 0;
  LineRecord &line = slots[kLineSlots - 1];
  for (int i = 0; i < line.point_count; i++) line.points[i].x += 150;
  line.last_picked_tick = race_clock.tick;
  bike_kinds[0] = BIKE_ROBOT;
  race_harness_run(1, nullptr, nullptr);
  int n = bike->robot_line ? bike->robot_line->count : 0;
  EXPECT_GT(n, 0);
  EXPECT_TRUE(bike->robot_point_index >= 0 && bike->robot_point_index < n);
  EXPECT_EQ(bike->followed_line_ids[0], line.line_id);
}

TEST(RaceRobots, ARobotWithoutLinesStandsWithItsBrakesOn) {
  learn_lines = 0;
  std::string file = home_file("rabbithill/lines_novice"), empty = "ct03 28\n";
  for (int s = 0; s < 28; s++) empty += "0\n";
  run_command("mkdir -p '" + home_file("rabbithill") + "'");
  ASSERT_TRUE(write_file_bytes(file, empty));
  Lineup one({PARTICIPANT_ROBOT});
  ASSERT_TRUE(race_harness_setup(one.codes, 0, 1, 0));
  Bike *bike = bike_table[0];
  const dReal *p = dBodyGetPosition(bike_frame_body(bike));
  float x = (float)p[0], z = (float)p[2];
  race_harness_run(race_clock.start_tick + 10 * 128, nullptr, nullptr);
  p = dBodyGetPosition(bike_frame_body(bike));
  EXPECT_LT(hypotf((float)p[0] - x, (float)p[2] - z), 1);
  EXPECT_EQ(bike->front_brake, 1);
  EXPECT_EQ(bike->rear_brake, 1);
  EXPECT_EQ(bike->throttle, 0);
  EXPECT_EQ(bike->gates_passed, 0);
  remove(file.c_str());
}

}  // namespace

// Race set-up from a lineup on the generated track: who gets which slot and robot, where the
// bikes stand, when the track is loaded again, the line memory read and kept; and the
// false-start hold, which only the local rider of an online race gets.
#include "race/race_setup.h"

#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

#include <set>
#include <string>
#include <vector>

#include "race/net_client.h"
#include "race/race_harness.h"
#include "race/race_progress.h"
#include "race/race_tick.h"
#include "race_fixture.h"
#include "services/small.h"
#include "services/texture.h"
#include "shapes/shape.h"
#include "sim/bike.h"
#include "sim/robot_follow.h"
#include "sim/robot_lines.h"
#include "support/test_files.h"
#include "terrain/terrain.h"
#include "terrain/track.h"
#include "ui/bike_setup.h"

namespace {

const int kUse = (use_race_environment(), 0);

int bikes_in_race() {
  int n = 0;
  for (Bike *bike : bike_table) n += bike != nullptr;
  return n;
}

std::vector<std::string> robot_numbers(int count) {
  std::vector<std::string> out;
  for (int i = 0; i < count; i++)
    out.push_back(bike_table[i] ? bike_number_text(bike_table[i]) : "");
  return out;
}

TEST(RaceSetup, TheLineupDecidesTheSlots) {
  Lineup nobody({});
  viewed_bike = 7;
  setup_race(nobody.codes, 0, 0, 0, 3, 0);
  // Nobody at all: one robot in slot 0, watched.
  EXPECT_EQ(bikes_in_race(), 1);
  EXPECT_EQ(bike_kinds[0], BIKE_ROBOT);
  EXPECT_EQ(viewed_bike, 0);

  Lineup humans({PARTICIPANT_HUMAN, PARTICIPANT_HUMAN, PARTICIPANT_HUMAN});
  setup_race(humans.codes, 0, 0, 0, 3, 0);
  EXPECT_EQ(bikes_in_race(), 1);  // only the first human counts
  EXPECT_EQ(bike_kinds[0], BIKE_LOCAL);

  Lineup mixed({PARTICIPANT_ROBOT, 6, PARTICIPANT_HUMAN, -3, PARTICIPANT_ROBOT_NUMBER + 42});
  setup_race(mixed.codes, 0, 0, 0, 3, 0);
  EXPECT_EQ(viewed_bike, 2);
  EXPECT_EQ(bikes_in_race(), 3);  // codes no rule covers leave their slots empty
  EXPECT_EQ(bike_table[1], nullptr);
  EXPECT_EQ(bike_table[3], nullptr);
  EXPECT_STREQ(bike_number_text(bike_table[4]), "42");
  EXPECT_EQ(bike_kinds[4], BIKE_ROBOT);
  // Robot 42 is row 22: an orka on a 250.
  EXPECT_EQ(bike_table[4]->personality, 1);
  EXPECT_NE(strstr(bike_model_name(bike_table[4]), "250"), nullptr);
  EXPECT_EQ(race_clock.final_lap, 3);
  EXPECT_EQ(race_clock.halfway_lap, 2);
}

TEST(RaceSetup, TwoStrokeRobotsRideTheTwentyOneTwentyFivesFirst) {
  Lineup field({});
  for (int i = 0; i < 25; i++) field.codes[i] = PARTICIPANT_ROBOT_2_STROKE;
  setup_race(field.codes, 0, 0, 0, 3, 0);
  std::set<std::string> numbers;
  for (int i = 0; i < 25; i++) {
    ASSERT_NE(bike_table[i], nullptr);
    numbers.insert(bike_number_text(bike_table[i]));
    bool small = strstr(bike_model_name(bike_table[i]), "125") != nullptr;
    EXPECT_EQ(small, i < 20) << i << " " << bike_model_name(bike_table[i]);
  }
  EXPECT_EQ(numbers.size(), 25u);  // no robot twice
}

TEST(RaceSetup, TheSameClockTickGivesTheSameRobots) {
  Lineup field({2, 2, 2, 2, 2, 2});
  race_clock.tick = 4321;
  setup_race(field.codes, 0, 0, 0, 3, 0);
  std::vector<std::string> first = robot_numbers(6);
  int first_drop = race_clock.start_tick;
  race_clock.tick = 4321;
  setup_race(field.codes, 0, 0, 0, 3, 0);
  EXPECT_EQ(robot_numbers(6), first);
  EXPECT_EQ(race_clock.start_tick, first_drop);
  // The gate drops between 13 and 15 s after set-up.
  EXPECT_GE(race_clock.start_tick, 13 * 128);
  EXPECT_LT(race_clock.start_tick, 15 * 128);
  race_clock.tick = 4322;
  setup_race(field.codes, 0, 0, 0, 3, 0);
  EXPECT_NE(robot_numbers(6), first);
  // Practice robots are testers of untried lines.
  practice_mode = 1;
  setup_race(field.codes, 0, 0, 0, 3, 0);
  EXPECT_STREQ(personality_table[bike_table[0]->personality].name, "tester");
  practice_mode = 0;
}

// A harness race raced, closed and opened again is set up as the first race of the process:
// the same robots and the same gate drop (a benchmark's cases or a tool's runs in one process
// each ride the same race, whatever raced before).
TEST(RaceSetup, AHarnessOpenedAgainSetsUpTheSameRace) {
  Lineup field({2, 2, 2, 2, 2, 2});
  std::vector<std::string> numbers[2];
  int drops[2];
  for (int run = 0; run < 2; run++) {
    race_harness_close();
    ASSERT_TRUE(race_harness_open("rabbithill", "crf450(2011)", "7", apply_bike_setup));
    ASSERT_TRUE(race_harness_setup(field.codes, 0, 3, 0));
    numbers[run] = robot_numbers(6);
    drops[run] = race_clock.start_tick;
    race_harness_run(race_clock.start_tick + 256, nullptr, nullptr);
  }
  EXPECT_EQ(numbers[1], numbers[0]);
  EXPECT_EQ(drops[1], drops[0]);
}

TEST(RaceSetup, BikesStandInRowsBehindTheStartingGates) {
  Lineup field({2});
  setup_race(field.codes, 0, 0, 0, 3, 0);  // the track's gates are known once it is loaded
  int count = starting_gate_count + 2;
  for (int i = 0; i < count; i++) field.codes[i] = PARTICIPANT_ROBOT;
  setup_race(field.codes, 0, 0, 0, 3, 0);
  ASSERT_GT(starting_gate_count, 4);
  for (int slot : {0, 3, starting_gate_count, starting_gate_count + 1}) {
    SCOPED_TRACE(slot);
    int g = slot % starting_gate_count, row = slot / starting_gate_count;
    float yaw = starting_gate_yaw[g];
    float x = starting_gate_pos[g][0] + 10 * sinf(yaw) * (row + 1 / 16.0f);
    float z = starting_gate_pos[g][2] + 10 * cosf(yaw) * (row + 1 / 16.0f);
    Bike *bike = bike_table[slot];
    ASSERT_NE(bike, nullptr);
    // The model's frame stands a few feet from its origin; the bike faces the gate's heading.
    const dReal *p = dBodyGetPosition(bike_frame_body(bike));
    EXPECT_LT(hypot(p[0] - x, p[2] - z), 6);
    const dReal *r = dBodyGetRotation(bike_frame_body(bike));
    EXPECT_NEAR(atan2(r[2], r[10]), yaw, 0.01);
    // Standing on the ground, not in it.
    EXPECT_GT(p[1], terrain_height_at(track_terrain, (float)p[0], (float)p[2]));
    EXPECT_LT(p[1], terrain_height_at(track_terrain, (float)p[0], (float)p[2]) + 5);
  }
  for (int g = 0; g < starting_gate_count; g++) EXPECT_EQ(starting_gate_bar[g], 1.0f);
}

// A rider on any of the 160 grid places (those past the line's first rows are reached online)
// rides straight at his gate: no statue of the track may stand in his way, nor where his bike
// stands. The way is a bike's width across, from a bike's length behind his place to the gate;
// every sphere of every statue's shape is kept out of it. The gates' own bars are the gates.
TEST(RaceSetup, NothingStandsBetweenAGridPlaceAndItsGate) {
  Lineup field({});
  field.codes[kMaxBikes - 1] = PARTICIPANT_HUMAN;  // the last place, in the last row
  setup_race(field.codes, 0, 0, 0, 3, 0);
  ASSERT_GT(starting_gate_count, 0);
  ASSERT_NE(bike_table[kMaxBikes - 1], nullptr);
  const float kHalfWidth = 1.5f, kBikeLength = 8;
  int gates = starting_gate_count, last_row = (kMaxBikes - 1) / gates, checked = 0;
  for (int place = 0; place < kMaxBikes; place++) {
    int g = place % gates, row = place / gates;
    float sx = sinf(starting_gate_yaw[g]), cz = cosf(starting_gate_yaw[g]);  // gate to the riders
    float gx = starting_gate_pos[g][0], gz = starting_gate_pos[g][2];
    float behind = 10 * (row + 1 / 16.0f);
    if (place == kMaxBikes - 1) {  // set-up put the bike there, facing its gate
      const dReal *p = dBodyGetPosition(bike_frame_body(bike_table[place]));
      EXPECT_LT(hypot(p[0] - (gx + behind * sx), p[2] - (gz + behind * cz)), 6);
      EXPECT_EQ(row, last_row);
    }
    float clearance = 1e30f;  // ft between the way and the nearest sphere
    int nearest = -1;
    for (int i = first_track_statue; i < statue_list->count; i++) {
      const Statue &statue = grow_array_get<Statue>(statue_list, i);
      const Shape *shape = statue.shape;
      if (!shape) continue;
      const ShapeSphere *spheres = shape->source ? shape->source->spheres : shape->spheres;
      for (int k = 0; k < shape->count; k++) {
        const float *c = spheres[k].centre, *m = statue.orientation;
        float wx = statue.x + (statue.facing != 0 ? c[0] : m[0] * c[0] + m[1] * c[1] + m[2] * c[2]);
        float wz = statue.z + (statue.facing != 0 ? c[2] : m[6] * c[0] + m[7] * c[1] + m[8] * c[2]);
        float along = (wx - gx) * sx + (wz - gz) * cz;
        along = fminf(fmaxf(along, 0), behind + kBikeLength);
        float gap = hypotf(wx - (gx + along * sx), wz - (gz + along * cz)) - spheres[k].radius;
        if (gap < clearance) clearance = gap, nearest = i;
        checked++;
      }
    }
    if (nearest < 0) continue;
    const Statue &statue = grow_array_get<Statue>(statue_list, nearest);
    EXPECT_GT(clearance, kHalfWidth)
        << get_shape_name(statue.shape) << " at " << statue.x << " " << statue.z
        << " stands in the way of place " << place << " (gate " << g << ", row " << row << ")";
  }
  EXPECT_GT(checked, 0);
}

TEST(RaceSetup, TheTrackIsLoadedOnlyWhenItMustBe) {
  Lineup field({2});
  setup_race(field.codes, 0, 0, 0, 3, 0);
  int generation = texture_generation;
  setup_race(field.codes, 0, 0, 0, 3, 0);
  EXPECT_EQ(texture_generation, generation);
  force_track_reload = 1;
  setup_race(field.codes, 0, 0, 0, 3, 0);
  EXPECT_EQ(texture_generation, generation + 1);
  EXPECT_EQ(force_track_reload, 0);
  EXPECT_STREQ(track_dir, "rabbithill");
  EXPECT_EQ(bikes_in_race(), 1);
}

// A lines file for the generated track (28 sections) with lines lines in section 0.
std::string lines_file(int sections, int lines) {
  std::string text = "ct03 " + std::to_string(sections) + "\n" + std::to_string(lines) + "\n";
  for (int i = 0; i < lines; i++) {
    text += "2 300 600 0 1000000 1000000 0 0 0\n";
    // Parallel lines 4 ft apart: none crosses another.
    text += "[" + std::to_string(4 * i) + " 0 0] 20 0\n[" + std::to_string(4 * i) + " 0 50] 20 0\n";
  }
  for (int s = 1; s < sections; s++) text += "0\n";
  return text;
}

int lines_in(int section) {
  int n = 0;
  for (const LineRecord &slot : line_sections[section].slots) n += line_in_use(&slot);
  return n;
}

TEST(RaceSetup, TheSkillsLinesAreReadThinnedAndKept) {
  run_command("mkdir -p '" + home_file("rabbithill") + "'");
  std::string novice = home_file("rabbithill/lines_novice");
  std::string expert = home_file("rabbithill/lines_expert");
  ASSERT_TRUE(write_file_bytes(novice, lines_file(28, 3)));
  ASSERT_TRUE(write_file_bytes(expert, lines_file(27, 3)));  // another track's section count
  Lineup field({2});
  setup_race(field.codes, 0, 0, 0, 3, 2);
  EXPECT_EQ(lines_file_index, 2);
  EXPECT_EQ(lines_in(0), 0);
  setup_race(field.codes, 0, 0, 0, 3, 0);
  EXPECT_EQ(lines_file_index, 0);
  EXPECT_EQ(lines_in(0), 3);
  // A crowded first-lap section gives up its slowest line at set-up.
  ASSERT_TRUE(write_file_bytes(novice, lines_file(28, 44)));
  setup_race(field.codes, 0, 0, 0, 3, 0);
  EXPECT_EQ(lines_in(0), 43);
  // Without learning the file stays as it was; with it, the next set-up writes what is loaded.
  EXPECT_EQ(read_file_bytes(novice), lines_file(28, 44));
  learn_lines = 1;
  setup_race(field.codes, 0, 0, 0, 3, 1);
  learn_lines = 0;
  std::string kept = read_file_bytes(novice);
  EXPECT_EQ(kept.substr(0, 11), "ct03 28\n43\n");
}

// An online race of this client in slot 0 (grid position 0) and a remote rider in slot 1.
class OnlineRace : public ::testing::Test {
 protected:
  void SetUp() override {
    set_up_online_race(0);
    local = bike_table[0];
    remote = bike_table[1];
    memset(message_log_lines, 0, sizeof message_log_lines);
  }
  void TearDown() override { go_offline(); }
  static bool penalty_told() {
    for (int i = 0; i < kMessageLogLines; i++) {
      if (strstr(message_log_lines[i], "15 second false start penalty")) return true;
    }
    return false;
  }
  // Runs the race to tick, the rider holding its brakes until brakes_off, then letting go.
  void run_to(int tick) {
    while (race_clock.tick < tick) {
      race_harness_run(
          1,
          [](Bike *bike, void *user) {
            float brake = *(int *)user ? 0.0f : 1.0f;
            bike_set_front_brake(bike, brake);
            bike_set_rear_brake(bike, brake);
            bike_set_clutch(bike, 1);
            bike_set_sit_dab(bike, 0);
          },
          &brakes_off);
    }
  }
  // Puts the local bike distance ft (along x) from where it stood on the gate.
  void move_from_spot(float distance) {
    const dReal *p = dBodyGetPosition(bike_frame_body(local));
    double dy = p[1] - false_start_spot[1], dz = p[2] - false_start_spot[2];
    double dx = sqrt(distance * distance - dy * dy - dz * dz);
    translate_bike(local, (float)(false_start_spot[0] + dx - p[0]), 0, 0);
  }
  int brakes_off = 0;
  Bike *local = nullptr, *remote = nullptr;
};

TEST_F(OnlineRace, RollingThreeFeetBeforeTheDropHoldsTheLocalRider) {
  ASSERT_NE(local, nullptr);
  ASSERT_NE(remote, nullptr);
  EXPECT_EQ(race_clock.start_tick, 1000);
  EXPECT_EQ(track_terrain->edit_lock, 1);
  run_to(400);
  translate_bike(remote, 10, 0, 0);  // a remote rider is not judged here
  move_from_spot(2.9f);
  run_to(401);
  EXPECT_EQ(false_start_ticks, 0);
  move_from_spot(3.05f);
  run_to(402);
  // Detected in tick 401: held until 15 s after the drop.
  EXPECT_EQ(false_start_ticks, 1000 - 401 + 15 * 128);
  EXPECT_TRUE(penalty_told());
  brakes_off = 1;
  run_to(403);
  EXPECT_EQ(false_start_ticks, 1000 - 401 + 15 * 128 - 1);
  EXPECT_EQ(bike_get_throttle(local), 0);
  EXPECT_EQ(local->front_brake, 1);
  EXPECT_EQ(local->rear_brake, 1);
  EXPECT_EQ(bike_get_clutch(local), 0);
  EXPECT_EQ(local->sit_dab, 1);
}

TEST_F(OnlineRace, AFalseStartAtTheDropStillCounts) {
  run_to(1000);
  translate_bike(local, 0, 0, 4);
  run_to(1001);
  EXPECT_EQ(false_start_ticks, 15 * 128);
  // After the drop, moving is riding.
  false_start_ticks = 0;
  translate_bike(local, 0, 0, 4);
  run_to(1002);
  EXPECT_EQ(false_start_ticks, 0);
}

// On a field without starting gates the local rider stands at its grid position along the
// middle, not at its slot; the remote rider is parked out of the way.
TEST_F(OnlineRace, WithoutStartingGatesTheGridPositionPlacesTheLocalRider) {
  int gates = starting_gate_count;
  starting_gate_count = 0;
  net_grid_position = 3;
  Lineup field({PARTICIPANT_HUMAN, PARTICIPANT_REMOTE});
  setup_race(field.codes, 0, 0, 0, 3, 0);
  starting_gate_count = gates;
  float middle = track_terrain->extent / 2;
  const dReal *p = dBodyGetPosition(bike_frame_body(bike_table[0]));
  EXPECT_LT(hypot(p[0] - (middle + 15), p[2] - middle), 4);
  p = dBodyGetPosition(bike_frame_body(bike_table[1]));
  EXPECT_LT(hypot(p[0] - 50, p[2] - 25), 4);
}

// A negative grid position from a server never indexes the starting gates: the rider starts
// from its slot's place instead.
TEST_F(OnlineRace, ANegativeGridPositionStartsFromTheSlot) {
  net_grid_position = -7;
  Lineup field({PARTICIPANT_HUMAN, PARTICIPANT_REMOTE});
  setup_race(field.codes, 0, 0, 0, 3, 0);
  ASSERT_TRUE(bike_table[0]);
  EXPECT_TRUE(isfinite(dBodyGetPosition(bike_frame_body(bike_table[0]))[0]));
}

// Online only the server's track is raced: a folder name that set-up refuses leaves no race,
// never the menu's track.
TEST_F(OnlineRace, AServerTrackSetUpRefusesIsNotReplacedByTheMenusTrack) {
  net_server_track = "../rabbithill";
  Lineup field({PARTICIPANT_HUMAN, PARTICIPANT_REMOTE});
  setup_race(field.codes, 0, 0, 0, 3, 0);
  EXPECT_FALSE(track_dir);
  EXPECT_FALSE(bike_table[0]);
}

TEST(RaceSetup, OfflineNobodyIsHeldForAFalseStart) {
  Lineup field({PARTICIPANT_HUMAN});
  setup_race(field.codes, 0, 0, 0, 3, 0);
  race_harness_run(100, nullptr, nullptr);
  translate_bike(bike_table[0], 5, 0, 0);
  race_harness_run(2, nullptr, nullptr);
  EXPECT_EQ(false_start_ticks, 0);
}

}  // namespace

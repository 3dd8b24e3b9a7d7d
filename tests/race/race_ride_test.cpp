// A scripted rider on the generated track through the whole race tick: every gate pass where
// the gate stands, two laps and the finish with the results file, the lines its run teaches,
// and a time trial that times its laps, keeps the fast one and rides beside its ghost.
#include <gtest/gtest.h>
#include <math.h>
#include <stdio.h>
#include <string.h>

#include <string>
#include <utility>
#include <vector>

#include "race/demo.h"
#include "race/race_harness.h"
#include "race/race_progress.h"
#include "race/race_setup.h"
#include "race/race_tick.h"
#include "race_fixture.h"
#include "scripted_rider.h"
#include "sim/bike.h"
#include "sim/bike_frame.h"
#include "sim/lap_progress.h"
#include "sim/physics_world.h"
#include "sim/robot_lines.h"
#include "support/frame_compare.h"
#include "support/test_files.h"
#include "terrain/terrain.h"

namespace {

const int kUse = (use_race_environment(), 0);

// The scripted rider, and what the test sees of each tick from outside the race.
struct Observer {
  ScriptedRider rider;
  int seen_gates = 0;
  int misplaced_passes = 0;
  std::vector<int> ticks_before;  // the gate ticks as they were before the last tick
  int laps_closed = 0;
};

std::vector<int> gate_ticks(const Bike *bike) {
  std::vector<int> out;
  for (int k = 0; k < bike->gate_ticks->count; k++) out.push_back(bike_gate_tick(bike, k));
  return out;
}

// Before each tick: a pass the last tick recorded must have its front wheel inside the gate of
// that position and not behind it, seen from above.
void observe(Bike *bike, void *user) {
  Observer *o = (Observer *)user;
  if (bike->gates_passed > o->seen_gates) {
    int p = bike->gates_passed - 1;
    const TimingGate &g = timing_gate_array[lap_sequence_entry(p) % kUntimedGate];
    const dReal *w = dBodyGetPosition(bike->bodies[kBodyFrontWheel]);
    float dx = (float)w[0] - g.centre[0], dz = (float)w[2] - g.centre[2];
    if (dx * dx + dz * dz > g.radius * g.radius || dx * g.direction[0] + dz * g.direction[2] < 0)
      o->misplaced_passes++;
  }
  o->seen_gates = bike->gates_passed;
  o->ticks_before = gate_ticks(bike);
  scripted_rider_controls(bike, &o->rider);
}

int sections_with_lines() {
  int n = 0;
  for (int s = 0; s < line_section_count; s++) {
    int used = 0;
    for (const LineRecord &slot : line_sections[s].slots) used += line_in_use(&slot);
    n += used > 0;
  }
  return n;
}

TEST(RaceRide, AScriptedRiderRidesTwoLapsFinishesAndTeachesItsLines) {
  learn_lines = 1;
  // The track ships robot lines; this rider learns into a memory of its own, empty at first.
  std::string empty = "ct03 28\n";
  for (int s = 0; s < 28; s++) empty += "0\n";
  run_command("mkdir -p '" + home_file("rabbithill") + "'");
  ASSERT_TRUE(write_file_bytes(home_file("rabbithill/lines_amateur"), empty));
  Lineup rider({PARTICIPANT_HUMAN});
  ASSERT_TRUE(race_harness_setup(rider.codes, 0, 2, 1));
  Bike *bike = bike_table[0];
  ASSERT_EQ(bike_kinds[0], BIKE_LOCAL);
  Observer o;
  int ran = race_harness_run(120000, observe, &o);
  printf("finished after %.1f s of racing\n", (race_clock.tick - race_clock.start_tick) / 128.0);
  ASSERT_LT(ran, 120000) << "the rider did not finish; " << bike->gates_passed << " gates";
  ASSERT_EQ(results_final, 1);
  EXPECT_EQ(bike->finished, 1);
  EXPECT_EQ(o.misplaced_passes, 0);
  const int steps = first_lap_length + normal_lap_length;
  EXPECT_EQ(bike_gates_passed(bike), steps);
  EXPECT_EQ(bike_laps_completed(bike), 2);
  std::vector<int> ticks = gate_ticks(bike);
  ASSERT_EQ((int)ticks.size(), steps);
  for (int k = 0; k < steps; k++) {
    EXPECT_GT(ticks[k], k ? ticks[k - 1] : race_clock.start_tick) << k;
  }
  // The race ends with the pass of the finish, and the laps are the stretches between.
  EXPECT_EQ(ticks[steps - 1], race_clock.tick - 1);
  int lap1 = ticks[first_lap_length - 1] - race_clock.start_tick,
      lap2 = ticks[steps - 1] - ticks[first_lap_length - 1];
  EXPECT_FLOAT_EQ(bike_lap_time(bike, 1), lap1 / 128.0f);
  EXPECT_FLOAT_EQ(bike_lap_time(bike, 2), lap2 / 128.0f);
  EXPECT_FLOAT_EQ(bike_lap_time(bike, -1), lap2 / 128.0f);
  EXPECT_GT(lap2, 60 * 128);  // two thirds of a mile at about 20 mph
  EXPECT_LT(lap2, 300 * 128);

  // The results file has the rider with its total and best lap.
  std::string results = read_file_bytes(home_file("results.txt"));
  int total_ms = (int)((float)((ticks[steps - 1] - race_clock.start_tick) / 128.0) * 1000.0f);
  int best_ms = (int)((float)(lap2 / 128.0) * 1000.0f);
  char row[128];
  snprintf(row, sizeof row, "   7 | crf450(2011) |    2 | %3d:%02d.%03d |    2 | %3d:%02d.%03d\r\n",
           total_ms / 60000, total_ms / 1000 % 60, total_ms % 1000, best_ms / 60000,
           best_ms / 1000 % 60, best_ms % 1000);
  EXPECT_NE(results.find(row), std::string::npos) << results;

  // Each timed pass from the second on offered the section behind the one just ridden: 27 of
  // the 28 sections (the last one's pass would come after the finish).
  EXPECT_EQ(line_section_count, 28);
  EXPECT_EQ(sections_with_lines(), 27);
  const LineRecord &first = line_sections[1].slots[0];
  ASSERT_GT(first.point_count, 4);
  EXPECT_EQ(first.section_time, ticks[2] - ticks[1]);
  EXPECT_EQ(first.pair_time, ticks[3] - ticks[1]);

  // The next set-up keeps them in the skill's file and reads them back.
  ASSERT_TRUE(race_harness_setup(rider.codes, 0, 2, 1));
  std::string file = read_file_bytes(home_file("rabbithill/lines_amateur"));
  EXPECT_EQ(file.substr(0, 8), "ct03 28\n");
  EXPECT_EQ(sections_with_lines(), 27);
  EXPECT_EQ(line_sections[1].slots[0].pair_time, ticks[3] - ticks[1]);
  learn_lines = 0;
}

// A rider who holds the throttle open from the moment he is on the grid, his bike driving against
// its bar, and lets go as the gate drops: his bar falls with the others, and he rides off.
// kind is the rider the bike has after the drop: the scripted rider a second later, or a robot.
float ridden_from_the_grid_after_revving(int kind) {
  Lineup one({kind == BIKE_ROBOT ? PARTICIPANT_ROBOT : PARTICIPANT_HUMAN});
  if (!race_harness_setup(one.codes, 0, 1, 1)) return -1;
  Bike *bike = bike_table[0];
  bike_kinds[0] = BIKE_LOCAL;
  const dReal *p = dBodyGetPosition(bike_frame_body(bike));
  float x = (float)p[0], z = (float)p[2];
  auto rev = [](Bike *b, void *) {
    bike_set_clutch(b, 1);
    bike_set_throttle(b, 1);
    bike_set_front_brake(b, 0);
    bike_set_rear_brake(b, 0);
    bike_set_steering(b, 0);
  };
  race_harness_run(race_clock.start_tick - race_clock.tick, rev, nullptr);
  // Against the bar, not past it.
  p = dBodyGetPosition(bike_frame_body(bike));
  float crept = hypotf((float)p[0] - x, (float)p[2] - z);
  EXPECT_GT(crept, 0.5f);
  EXPECT_LT(crept, 4);
  bike_kinds[0] = kind;
  ScriptedRider rider;  // throttle closed and brakes on for a second, then away
  rider.start_delay = 128;
  race_harness_run(10 * 128, scripted_rider_controls, &rider);
  p = dBodyGetPosition(bike_frame_body(bike));
  return hypotf((float)p[0] - x, (float)p[2] - z);
}

TEST(RaceRide, ARiderWhoRevsAgainstHisBarRidesOffOnceHeLetsGo) {
  learn_lines = 0;
  for (int kind : {BIKE_LOCAL, BIKE_ROBOT}) {
    float ridden = ridden_from_the_grid_after_revving(kind);
    EXPECT_GT(ridden, 100) << (kind == BIKE_ROBOT ? "robot" : "scripted rider");
    for (int g = 0; g < starting_gate_count; g++) EXPECT_EQ(starting_gate_bar[g], 0) << g;
  }
}

// Every rider holds the throttle through the drop, and the clutch of a human is in unless he
// pulls it: his bike drives at its bar from the moment he is on the grid. The bar still falls
// as the others do, and he leaves with the field on his bike. From gate 20 among the New Race
// robots, from a robot's gate there, from both ends of the line and from the second row.
struct HeldThrottle {
  int down_after = -1;  // ticks from the drop until his bar lay flat
  int fell = 0;         // crashed or off the bike while riding the chute
  float ridden = 0;     // ft from his grid place 10 s after the drop
};

void hold_the_throttle(Bike *bike, void *) {
  bike_set_clutch(bike, 1);
  bike_set_throttle(bike, 1);
  bike_set_front_brake(bike, 0);
  bike_set_rear_brake(bike, 0);
  bike_set_steering(bike, 0);
}

HeldThrottle start_holding_the_throttle(const Lineup &lineup, int slot) {
  HeldThrottle out;
  if (!race_harness_setup(lineup.codes, 0, 1, 1) || !bike_table[slot]) return out;
  Bike *bike = bike_table[slot];
  const dReal *p = dBodyGetPosition(bike_frame_body(bike));
  float x = (float)p[0], z = (float)p[2];
  int gate = slot % starting_gate_count;
  // Riding straight at full throttle he is out of the chute 5 s after the drop; the furniture of
  // the finish straight beyond is no place for that, and no business of the gate's.
  const int chute = race_clock.start_tick + 5 * 128;
  while (race_clock.tick <= race_clock.start_tick + 10 * 128) {
    race_harness_run(1, hold_the_throttle, nullptr);
    int after = race_clock.tick - 1 - race_clock.start_tick;
    if (out.down_after < 0 && after >= 0 && !(starting_gate_bar[gate] > 0)) out.down_after = after;
    if (race_clock.tick <= chute) out.fell |= bike->crash_state != 0 || bike->off_bike_ticks > 0;
  }
  p = dBodyGetPosition(bike_frame_body(bike));
  out.ridden = hypotf((float)p[0] - x, (float)p[2] - z);
  return out;
}

TEST(RaceRide, ARiderWhoHoldsTheThrottleThroughTheDropLeavesWithTheField) {
  learn_lines = 0;
  const int R = PARTICIPANT_ROBOT, H = PARTICIPANT_HUMAN;
  struct {
    int slot;
    std::vector<std::pair<int, int>> lineup;  // (slot, code)
  } cases[] = {
      {19, {{17, R}, {18, R}, {19, H}, {20, R}, {21, R}, {22, R}}},  // New Race: gate 20
      {17, {{17, H}, {18, R}, {19, R}, {20, R}, {21, R}, {22, R}}},  // a robot's gate
      {0, {{0, H}}},
      {23, {{23, H}}},
      {30, {{30, H}}},  // the second row, nobody ahead
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.slot);
    Lineup lineup({});
    for (const auto &entry : c.lineup) lineup.codes[entry.first] = entry.second;
    HeldThrottle held = start_holding_the_throttle(lineup, c.slot);
    EXPECT_GE(held.down_after, 0);
    EXPECT_LE(held.down_after, 64);
    EXPECT_GT(held.ridden, 100);
    EXPECT_EQ(held.fell, 0);
  }
}

// The blocks of a demo file with one rider: what follows its four header lines, in 39 bytes.
std::string demo_blocks(const std::string &demo) {
  size_t at = 0;
  for (int line = 0; line < 4 && at != std::string::npos; line++) at = demo.find('\n', at) + 1;
  return at == 0 ? "" : demo.substr(at);
}

// Rides the time trial on until its next lap closes: the rider passes the finish again (and at
// once starts the next lap from it).
void ride_a_lap(Observer *o) {
  Bike *bike = bike_table[0];
  int start = bike_gate_tick(bike, first_lap_length - 1), until = race_clock.tick + 400 * 128;
  while (bike_gate_tick(bike, first_lap_length - 1) == start && race_clock.tick < until)
    race_harness_run(1, observe, o);
}

TEST(RaceRide, ATimeTrialTimesItsLapsAndKeepsTheFastLap) {
  std::string last = home_file("rabbithill/lastlap.zrdemo"),
              fast = home_file("rabbithill/fastlap.zrdemo");
  run_command("mkdir -p '" + home_file("rabbithill") + "'; rm -f '" + fast + "' '" + last + "'");
  ASSERT_TRUE(race_harness_setup(nullptr, 0, 1000, 0));
  ASSERT_EQ(time_trial_mode, 1);
  Bike *bike = bike_table[0];
  ASSERT_NE(bike, nullptr);
  // Set on the second-to-last gate of the first lap, long after the gate drop.
  EXPECT_EQ(bike_gates_passed(bike), first_lap_length - 2);
  EXPECT_EQ(race_clock.tick, 300 * 128);
  Observer o;
  o.rider.cruise_speed = 26;
  o.seen_gates = bike->gates_passed;
  // Up to the first pass of the finish: it starts the first timed lap and times nothing.
  while (bike_laps_completed(bike) < 1 && race_clock.tick < 300 * 128 + 60 * 128)
    race_harness_run(1, observe, &o);
  ASSERT_EQ(bike_laps_completed(bike), 1);
  EXPECT_EQ(time_trial_last_lap, 0);
  EXPECT_EQ(time_trial_best_lap, 0);
  EXPECT_EQ(bike_gates_passed(bike), first_lap_length);
  EXPECT_EQ(bike_gate_tick(bike, first_lap_length - 1), race_clock.tick);
  // No lap has been ridden: no fast lap and no ghost; the lap now begun is recorded.
  EXPECT_EQ(read_file_bytes(fast), "");
  EXPECT_EQ(bike_table[1], nullptr);
  EXPECT_NE(demo_record_file, nullptr);
  // A whole lap.
  int lap_start = bike_gate_tick(bike, first_lap_length - 1);
  ride_a_lap(&o);
  // The lap closed and the next one began at once on the same gate, one tick later.
  ASSERT_GT(time_trial_last_lap, 0);
  int finish_tick = bike_gate_tick(bike, first_lap_length - 1) - 1;
  EXPECT_EQ(time_trial_last_lap, finish_tick - lap_start);
  EXPECT_EQ(time_trial_best_lap, time_trial_last_lap);
  EXPECT_EQ(o.ticks_before[first_lap_length - 1], lap_start);
  EXPECT_EQ(o.misplaced_passes, 0);
  // The first lap became the fast lap, whole: its header and one block a tick of the lap.
  std::string first_lap = read_file_bytes(fast);
  char header[64];
  snprintf(header, sizeof header, "ZR05 1 0 1000 %d\nrabbithill\ncrf450(2011)|",
           race_clock.start_tick);
  EXPECT_EQ(first_lap.substr(0, strlen(header)), header);
  std::string blocks = demo_blocks(first_lap);
  EXPECT_EQ(blocks.size() % 39, 0u);
  EXPECT_NEAR((double)(blocks.size() / 39), time_trial_last_lap, 2);
  EXPECT_EQ("", temporaries_left(fast.substr(0, fast.rfind('/') + 1)));  // none left beside it
  // The next lap has that lap's ghost beside it, a tick of the fast lap for each tick.
  ASSERT_NE(bike_table[1], nullptr);
  EXPECT_EQ(bike_kinds[1], BIKE_REMOTE);
  race_harness_run(200, observe, &o);
  uint8_t ghost[kBikeFrameBytes];
  pack_bike_frame(bike_table[1], ghost);
  ASSERT_GE(blocks.size(), 200u * 39);
  EXPECT_EQ(frame_fields_apart(ghost, (const uint8_t *)blocks.data() + 199 * 39), "");

  // A slower lap keeps the fast-lap demo, and the best time.
  int best = time_trial_best_lap;
  o.rider.cruise_speed = 22;
  ride_a_lap(&o);
  EXPECT_GT(time_trial_last_lap, best);
  EXPECT_EQ(time_trial_best_lap, best);
  EXPECT_TRUE(read_file_bytes(fast) == first_lap);
  // A faster one takes its place.
  o.rider.cruise_speed = 30;
  ride_a_lap(&o);
  ASSERT_LT(time_trial_last_lap, best);
  EXPECT_EQ(time_trial_best_lap, time_trial_last_lap);
  std::string fastest = read_file_bytes(fast);
  EXPECT_NEAR((double)(demo_blocks(fastest).size() / 39), time_trial_last_lap, 2);
  EXPECT_LT(fastest.size(), first_lap.size());
  EXPECT_EQ(o.misplaced_passes, 0);
  // A restart puts the rider back on the second-to-last gate without a lap time.
  race_harness_run(300, observe, &o);
  restart_time_trial();
  EXPECT_EQ(bike_gates_passed(bike), first_lap_length - 2);
  EXPECT_EQ(time_trial_last_lap, 0);
  EXPECT_GT(time_trial_best_lap, 0);
  const dReal *p = dBodyGetPosition(bike_frame_body(bike));
  const TimingGate &g = timing_gate_array[lap_sequence_entry(first_lap_length - 2) % kUntimedGate];
  EXPECT_LT(hypot(p[0] - g.centre[0], p[2] - g.centre[2]), 5);
  // ... and passes that gate as soon as its front wheel reaches it.
  for (int t = 0; t < 256 && bike_gates_passed(bike) < first_lap_length - 1; t++)
    race_harness_run(1, observe, &o);
  EXPECT_EQ(bike_gates_passed(bike), first_lap_length - 1);
}

}  // namespace

// Gate passing and line learning, on a course of gates along a line that a bike is moved
// through by hand: the search with its skipped and re-taken gates, the lap barrier, the finish,
// the lines a human rider's run teaches and the results booked for robots.
#include "physics_environment.h"
#include "sim/gate_passing.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "sim/bike.h"
#include "sim/lap_progress.h"
#include "sim/physics_world.h"
#include "sim/robot_lines.h"
#include "terrain/terrain.h"

namespace {

// Gates 0..3 at x = 100, 200, 300, 400 on z = 500, passed going +x. The first lap is gates
// 0, 1, 2 (untimed), 3; every later lap the same again: 3 timed sections per lap.
const int kFirstLap[] = {0, 1, 2 + kUntimedGate, 3};
const int kNormalLap[] = {0, 1, 2 + kUntimedGate, 3};
constexpr float kLineZ = 500;

float gate_x(int gate) { return 100.0f * (gate + 1); }

struct Course : public ::testing::Test {
  void SetUp() override {
    timing_gate_count = 4;
    timing_gate_array = (TimingGate *)calloc(4, sizeof(TimingGate));
    for (int g = 0; g < 4; g++) {
      timing_gate_array[g] = TimingGate{{gate_x(g), 0, kLineZ}, {1, 0, 0}, 15, 0};
    }
    lap_sequence = (int *)malloc(sizeof(int) * 8);
    memcpy(lap_sequence, kFirstLap, sizeof kFirstLap);
    memcpy(lap_sequence + 4, kNormalLap, sizeof kNormalLap);
    first_lap_length = normal_lap_length = 4;
    first_lap_timed = normal_lap_timed = 3;
    robot_lines_resize(6);
    bike_race_hooks = BikeRaceHooks{this, hook_tick, nullptr, hook_final_lap, hook_leader};
    gate_pass_refresh = count_refresh;
    gate_pass_refresh_user = this;
    bike = create_bike("crf450(2011)", 0, "7", nullptr, nullptr, nullptr, nullptr);
    reset_bike_pose(bike);
  }
  void TearDown() override {
    destroy_bike(bike);
    robot_lines_resize(0);
    timing_gates_free();
    bike_race_hooks = BikeRaceHooks{};
    gate_pass_refresh = nullptr;
  }
  static int hook_tick(void *user) { return ((Course *)user)->tick; }
  static int hook_final_lap(void *user) { return ((Course *)user)->final_lap; }
  static const Bike *hook_leader(void *user) { return ((Course *)user)->leader; }
  static void count_refresh(void *user) { ((Course *)user)->refreshes++; }

  // Moves the bike so that its front wheel stands at (x, z).
  void put_front_wheel(float x, float z = kLineZ) {
    const dReal *p = dBodyGetPosition(bike->bodies[kBodyFrontWheel]);
    translate_bike(bike, x - (float)p[0], 0, z - (float)p[2]);
  }
  // One tick with the front wheel just beyond gate g.
  void tick_in_gate(int g, int records = 1) {
    put_front_wheel(gate_x(g) + 1);
    update_bike_gates_and_lines(bike, records);
    tick++;
  }
  // One tick with the front wheel away from every gate.
  void tick_away(int records = 1) {
    put_front_wheel(-1000);
    update_bike_gates_and_lines(bike, records);
    tick++;
  }
  // Rides from gate `from` to gate `to` over ticks ticks along the line (offset dz ft aside),
  // sampling on the way, the last tick inside gate `to`.
  void ride(int from, int to, int ticks, float dz = 0, int records = 1) {
    float x0 = gate_x(from) + 0.5f, x1 = gate_x(to) + 0.5f;
    if (to <= from) x0 = 0;  // back to the start of the line for the next lap
    for (int i = 1; i <= ticks; i++) {
      put_front_wheel(x0 + (x1 - x0) * i / ticks, kLineZ + (i < ticks ? dz : 0));
      update_bike_gates_and_lines(bike, records);
      tick++;
    }
  }
  std::vector<int> ticks_recorded() const {
    std::vector<int> out;
    for (int k = 0; k < bike->gate_ticks->count; k++) out.push_back(bike_gate_tick(bike, k));
    return out;
  }
  int lines_in(int section) const {
    int n = 0;
    for (const LineRecord &slot : line_sections[section].slots) n += line_in_use(&slot);
    return n;
  }

  Bike *bike = nullptr;
  int tick = 1;
  int final_lap = kLapNever;
  const Bike *leader = nullptr;
  int refreshes = 0;
  static constexpr int kLapNever = 1000000;
};

TEST_F(Course, GatesArePassedInOrderWithTheirTicks) {
  for (int lap = 0; lap < 2; lap++) {
    for (int g = 0; g < 4; g++) {
      tick_away();
      tick_in_gate(g);
      tick_in_gate(g);  // standing in the gate passes it only once
    }
  }
  EXPECT_EQ(bike_gates_passed(bike), 8);
  EXPECT_EQ(ticks_recorded(), (std::vector<int>{2, 5, 8, 11, 14, 17, 20, 23}));
  EXPECT_EQ(refreshes, 8);
  EXPECT_EQ(bike_laps_completed(bike), 2);
  EXPECT_EQ(count_timing_gates(8), 6);
  EXPECT_EQ(bike_lap_ticks(bike, 2, 0), 23 - 11);
  EXPECT_EQ(bike_lap_ticks(bike, 1, 1), 11 - 1);
  EXPECT_EQ(bike->finished, 0);
}

TEST_F(Course, AMissedGateCanBeFetchedButNotTheLastOfALap) {
  tick_in_gate(0);
  tick_in_gate(2);  // gate 1 skipped
  EXPECT_EQ(ticks_recorded(), (std::vector<int>{1, -1, 2}));
  EXPECT_EQ(bike_gates_passed(bike), 3);
  tick_in_gate(1);  // back for it
  EXPECT_EQ(ticks_recorded(), (std::vector<int>{1, 3, 2}));
  EXPECT_EQ(bike_gates_passed(bike), 2);
  tick_in_gate(2);
  EXPECT_EQ(bike_gates_passed(bike), 3);
  // The next gate ends the lap: the first gate of the next lap does not count before it.
  tick_in_gate(0);
  tick_in_gate(1);
  EXPECT_EQ(bike_gates_passed(bike), 3);
  tick_in_gate(3);
  EXPECT_EQ(ticks_recorded(), (std::vector<int>{1, 3, 4, 7}));
}

TEST_F(Course, ARiderFinishesAtTheFinalLapOrAfterTheLeader) {
  final_lap = 1;
  for (int g = 0; g < 4; g++) tick_in_gate(g);
  EXPECT_EQ(bike->finished, 1);
  // A finished bike passes nothing more.
  tick_in_gate(0);
  EXPECT_EQ(bike_gates_passed(bike), 4);

  // A leader past the final lap's end finishes every bike at the end of its own lap.
  bike_reset_progress(bike, 0);
  EXPECT_EQ(bike->finished, 0);
  final_lap = 3;
  Bike *other = create_bike("crf450(2011)", 1, "8", nullptr, nullptr, nullptr, nullptr);
  other->gates_passed = 3 + 2 * 4 + 1;  // beyond the end of lap 3
  leader = other;
  for (int g = 0; g < 3; g++) tick_in_gate(g);
  EXPECT_EQ(bike->finished, 0);
  tick_in_gate(3);
  EXPECT_EQ(bike->finished, 1);
  destroy_bike(other);
}

TEST_F(Course, AHumansRunTeachesOneLinePerSectionOnce) {
  // Lap 1 and the first gates of lap 2, 100 ticks between gates.
  auto run = [&](float dz, int records) {
    reset_bike_pose(bike);  // as a new race leaves it: no progress, empty path buffers
    tick = 1;
    ride(0, 0, 100, dz, records);
    ride(0, 1, 100, dz, records);
    ride(1, 2, 100, dz, records);
    ride(2, 3, 100, dz, records);
    ride(3, 0, 100, dz, records);
    ride(0, 1, 100, dz, records);
  };
  run(0, 1);
  // The passes at ticks 100, 200, 400, 500, 600 (gate 2 untimed); a line is offered for the
  // section before the last one at each timed pass from the second on.
  EXPECT_EQ(ticks_recorded(), (std::vector<int>{100, 200, 300, 400, 500, 600}));
  for (int s : {0, 1, 2, 3}) EXPECT_EQ(lines_in(s), 1) << s;
  EXPECT_EQ(lines_in(4), 0);
  const LineRecord &first = line_sections[0].slots[0], &second = line_sections[1].slots[0];
  // Section 0 runs from tick 0 to the first gate; its pair through section 1 to the second.
  EXPECT_EQ(first.section_time, 100);
  EXPECT_EQ(first.pair_time, 200);
  // Section 1 from gate 0 to gate 1 and on through the untimed gate 2 to gate 3.
  EXPECT_EQ(second.section_time, 100);
  EXPECT_EQ(second.pair_time, 300);
  // Four samples a second: ticks 32, 64, 96 before the first gate.
  EXPECT_EQ(first.point_count, 3);
  EXPECT_EQ(second.point_count, 3);                     // 128, 160, 192
  EXPECT_EQ(line_sections[2].slots[0].point_count, 6);  // 224 .. 384 over the untimed gate
  EXPECT_LE(first.points[0].speed, 0);                  // moved by hand: no wheel on the ground

  // The same run again gives the same lines: rejected as duplicates.
  run(0, 1);
  for (int s : {0, 1, 2, 3}) EXPECT_EQ(lines_in(s), 1) << s;
  // Another way through is a second line; a run that is not this machine's rider's (a replay)
  // offers nothing.
  run(5, 1);
  for (int s : {0, 1, 2, 3}) EXPECT_EQ(lines_in(s), 2) << s;
  run(9, 0);
  for (int s : {0, 1, 2, 3}) EXPECT_EQ(lines_in(s), 2) << s;
}

TEST_F(Course, ACrashCancelsOnlyTheSectionItHappenedIn) {
  tick = 1;
  ride(0, 0, 100);
  ride(0, 1, 100);
  bike->crash_state = 1;  // falls in section 2 (between gate 1 and gate 3)
  ride(1, 2, 100);
  ride(2, 3, 100);
  ride(3, 0, 100);
  ride(0, 1, 100);
  EXPECT_EQ(lines_in(0), 1);
  EXPECT_EQ(lines_in(1), 1);
  EXPECT_EQ(lines_in(2), 0);
  EXPECT_EQ(lines_in(3), 1);
  EXPECT_EQ(bike->crash_state, 0);
}

// A tested line in database section section with id given.
int add_line(int section, int slot) {
  LineRecord &r = line_sections[section].slots[slot];
  r.points = (LinePoint *)calloc(2, sizeof(LinePoint));
  r.point_count = 2;
  r.pair_time = r.section_time = 500;
  r.line_id = ++line_id_counter;
  return r.line_id;
}

TEST_F(Course, ARobotBooksRunsAndFailuresAgainstTheLinesItFollowed) {
  bike->personality = 1;
  // Its own line: one point where its frame stands in gate g, at a speed it keeps to.
  auto on_line_at = [&](int g) {
    put_front_wheel(gate_x(g) + 1);
    const dReal *p = dBodyGetPosition(bike->bodies[kBodyFrame]);
    LinePoint here = {(float)p[0], (float)p[1], (float)p[2], 30, 0};
    bike->robot_line->count = 0;
    grow_array_append(bike->robot_line, &here);
  };
  tick_in_gate(0);
  on_line_at(1);
  bike->followed_line_ids[0] = add_line(0, 0);
  bike->followed_line_ids[2] = add_line(2, 3);
  tick = 50;
  tick_in_gate(1);  // on its line: a run of section 0
  const LineRecord &r0 = line_sections[0].slots[0];
  EXPECT_EQ(r0.runs, 1);
  EXPECT_EQ(r0.best_section_time, 1);  // tick 0 to the first gate at tick 1
  EXPECT_EQ(r0.best_pair_time, 50);
  EXPECT_EQ(r0.pair_time_sum, 50);
  EXPECT_EQ(r0.failures, 0);
  // Lost its line by the next timed gate: a failure for the section it was riding (2), and it
  // follows nothing any more.
  bike->robot_line->count = 0;
  tick_in_gate(2);
  tick_in_gate(3);
  EXPECT_EQ(line_sections[2].slots[3].failures, 1);
  EXPECT_EQ(line_sections[2].slots[3].runs, 0);
  for (int id : bike->followed_line_ids) EXPECT_EQ(id, 0);
  // A crash while following nothing books nothing, not even on an empty slot (id 0).
  bike->crash_state = 1;
  tick_away();
  for (int s = 0; s < 6; s++) {
    for (const LineRecord &slot : line_sections[s].slots) {
      if (!line_in_use(&slot)) {
        EXPECT_EQ(slot.failures, 0) << s;
      }
    }
  }
  EXPECT_EQ(bike->crash_state, 2);
  // A crash within a second of a gate fails the line behind the gate as well: after the fifth
  // pass the robot rides section 4 and has just left section 3.
  on_line_at(0);
  tick_in_gate(0);
  bike->followed_line_ids[0] = add_line(4, 0);
  bike->followed_line_ids[3] = add_line(3, 0);
  bike->crash_state = 1;
  tick += 10;
  tick_away();
  EXPECT_EQ(line_sections[4].slots[0].failures, 1);
  EXPECT_EQ(line_sections[3].slots[0].failures, 1);
}

TEST_F(Course, ProgressIsCutBackAndStepsAreBounded) {
  for (int g = 0; g < 4; g++) tick_in_gate(g);
  bike->finished = 1;
  bike->crash_state = 2;
  bike_reset_progress(bike, 2);
  EXPECT_EQ(bike_gates_passed(bike), 2);
  EXPECT_EQ(bike->gate_ticks->count, 2);
  EXPECT_EQ(bike->finished, 0);
  EXPECT_EQ(bike->crash_state, 0);
  bike_set_gate_tick(bike, 5, 77);
  EXPECT_EQ(ticks_recorded(), (std::vector<int>{1, 2, -1, -1, -1, 77}));
  // A step from outside (a server's gate time) cannot make the list take all the memory.
  bike_set_gate_tick(bike, 0x7fffffff, 1);
  bike_set_gate_tick(bike, -1, 1);
  EXPECT_EQ(bike->gate_ticks->count, 6);
}

}  // namespace

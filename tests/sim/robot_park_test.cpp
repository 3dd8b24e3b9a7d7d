// Finished robots parking beside the gate after the finish, on a small course whose return leg
// runs 35 ft to one side of that gate and its start straight 35 ft to the other: each
// finisher's line ends at a place of its own, clear of every racing line of the course.
#include "physics_environment.h"

#include <gtest/gtest.h>
#include <math.h>
#include <stdlib.h>

#include <vector>

#include "sim/bike.h"
#include "sim/collision.h"
#include "sim/gate_passing.h"
#include "sim/lap_progress.h"
#include "sim/robot_follow.h"
#include "sim/robot_lines.h"
#include "terrain/terrain.h"

namespace {

// Seen from above: the finish F at (400, 500) and the gate A after it at (700, 500), both passed
// going +x; beyond A the course turns round and comes back along z = 535 through B (400, 535)
// and C (100, 535), turns again and runs along z = 500 to F. A lap is A, B, C, F, all timed, and
// gates are 30 ft wide. The race starts on a straight along z = 465 that joins the course 40 ft
// before A. Every section holds three lines, 6 ft apart across the course.
constexpr float kOutZ = 500, kBackZ = 535, kStartZ = 465, kGateRadius = 15;
constexpr int kFinishers = 12;

struct Way {
  std::vector<LinePoint> points;
  void line_to(float x, float z) {
    LinePoint from = points.back();
    float d = hypotf(x - from.x, z - from.z);
    int steps = (int)ceilf(d / 10);
    for (int i = 1; i <= steps; i++) {
      float u = (float)i / (float)steps;
      points.push_back({from.x + (x - from.x) * u, 0, from.z + (z - from.z) * u, 40, 0});
    }
  }
  // A half turn about (cx, cz) from the angle a0 to a1 (radians, x = cos, z = sin).
  void turn(float cx, float cz, float r, float a0, float a1) {
    for (int i = 1; i <= 12; i++) {
      float a = a0 + (a1 - a0) * (float)i / 12;
      points.push_back({cx + r * cosf(a), 0, cz + r * sinf(a), 40, 0});
    }
  }
};

// The way of each section of a lap, offset ft to the right of the direction of travel.
Way section_way(int section, float offset) {
  const float pi = 3.14159265f, mid = (kOutZ + kBackZ) / 2, r = (kBackZ - kOutZ) / 2;
  Way w;
  if (section == 0) {  // the start straight to A
    w.points.push_back({300, 0, kStartZ + offset, 40, 0});
    w.line_to(660, kStartZ + offset);
    w.line_to(695, kOutZ + offset);
    return w;
  }
  switch (section % 4) {
    case 0:  // F to A
      w.points.push_back({400, 0, kOutZ + offset, 40, 0});
      w.line_to(695, kOutZ + offset);
      break;
    case 1:  // A to B, round the far turn
      w.points.push_back({705, 0, kOutZ + offset, 40, 0});
      w.line_to(730, kOutZ + offset);
      w.turn(730, mid, r - offset, -pi / 2, pi / 2);
      w.line_to(405, kBackZ - offset);
      break;
    case 2:  // B to C
      w.points.push_back({395, 0, kBackZ - offset, 40, 0});
      w.line_to(105, kBackZ - offset);
      break;
    default:  // C to F, round the near turn
      w.points.push_back({95, 0, kBackZ - offset, 40, 0});
      w.line_to(70, kBackZ - offset);
      w.turn(70, mid, r - offset, pi / 2, 3 * pi / 2);
      w.line_to(395, kOutZ + offset);
      break;
  }
  return w;
}

struct ParallelCourse : public ::testing::Test {
  void SetUp() override {
    timing_gate_count = 4;
    timing_gate_array = (TimingGate *)calloc(4, sizeof(TimingGate));
    timing_gate_array[0] = TimingGate{{700, 0, kOutZ}, {1, 0, 0}, kGateRadius, 0};    // A
    timing_gate_array[1] = TimingGate{{400, 0, kBackZ}, {-1, 0, 0}, kGateRadius, 0};  // B
    timing_gate_array[2] = TimingGate{{100, 0, kBackZ}, {-1, 0, 0}, kGateRadius, 0};  // C
    timing_gate_array[3] = TimingGate{{400, 0, kOutZ}, {1, 0, 0}, kGateRadius, 0};    // F
    lap_sequence = (int *)malloc(sizeof(int) * 8);
    for (int i = 0; i < 8; i++) lap_sequence[i] = i % 4;
    first_lap_length = normal_lap_length = 4;
    first_lap_timed = normal_lap_timed = 4;
    robot_lines_resize(8);
    // Section s leads to the gate of lap position s.
    for (int s = 0; s < 8; s++) {
      for (int slot = 0; slot < 3; slot++) {
        Way w = section_way(s, 6.0f * (float)(slot - 1));
        LineRecord &r = line_sections[s].slots[slot];
        r.point_count = (int)w.points.size();
        r.points = (LinePoint *)calloc(w.points.size(), sizeof(LinePoint));
        for (size_t i = 0; i < w.points.size(); i++) r.points[i] = w.points[i];
        r.section_time = r.pair_time = 1000 + slot;
        r.line_id = ++line_id_counter;
      }
    }
    bike_race_hooks = BikeRaceHooks{this, hook_tick, nullptr, hook_final_lap, nullptr};
    robot_race_hooks = RobotRaceHooks{this, nullptr, nullptr, hook_slots, hook_bike};
    for (int i = 0; i < kFinishers; i++) {
      bikes.push_back(create_bike("crf450(2011)", i, "7", nullptr, nullptr, nullptr, nullptr));
      reset_bike_pose(bikes.back());
    }
  }
  void TearDown() override {
    for (Bike *bike : bikes) destroy_bike(bike);
    robot_lines_resize(0);
    timing_gates_free();
    bike_race_hooks = BikeRaceHooks{};
    robot_race_hooks = RobotRaceHooks{};
  }
  static int hook_tick(void *user) { return ((ParallelCourse *)user)->tick; }
  static int hook_final_lap(void *) { return 1; }
  static int hook_slots(void *user) { return (int)((ParallelCourse *)user)->bikes.size(); }
  static Bike *hook_bike(void *user, int slot) { return ((ParallelCourse *)user)->bikes[slot]; }

  // The robot rides through F at the end of its first lap, on the line of the finish straight
  // that keeps nearest the return leg.
  void finish(Bike *bike) {
    bike->personality = 1;
    const LineRecord &line = line_sections[4].slots[2];
    bike->robot_line->count = 0;
    for (int i = 0; i < line.point_count; i++) grow_array_append(bike->robot_line, &line.points[i]);
    bike->robot_point_index = 1;
    for (int p = 0; p < 3; p++) bike_set_gate_tick(bike, p, 100 * (p + 1));
    bike->gates_passed = 3;
    const dReal *w = dBodyGetPosition(bike->bodies[kBodyFrontWheel]);
    translate_bike(bike, 401 - (float)w[0], 0, line.points[0].z - (float)w[2]);
    update_bike_gates_and_lines(bike, 0);
    tick += 128;
  }

  std::vector<Bike *> bikes;
  int tick = 1000;
};

// Horizontal distance from p to the nearest line of any section.
float distance_to_lines(const LinePoint &p) {
  float nearest = INFINITY;
  for (int s = 0; s < line_section_count; s++) {
    for (const LineRecord &slot : line_sections[s].slots) {
      for (int i = 0; i + 1 < slot.point_count; i++) {
        const LinePoint &a = slot.points[i], &b = slot.points[i + 1];
        float sx = b.x - a.x, sz = b.z - a.z, ss = sx * sx + sz * sz;
        float t = ss > 0 ? ((p.x - a.x) * sx + (p.z - a.z) * sz) / ss : 0;
        t = t < 0 ? 0 : (t > 1 ? 1 : t);
        nearest = fminf(nearest, hypotf(p.x - a.x - t * sx, p.z - a.z - t * sz));
      }
    }
  }
  return nearest;
}

TEST_F(ParallelCourse, FinishersParkApartAndClearOfEveryLine) {
  std::vector<LinePoint> places;
  for (Bike *bike : bikes) {
    finish(bike);
    ASSERT_EQ(bike->finished, 1);
    ASSERT_GT(bike->robot_line->count, 0);
    const LinePoint &end = grow_array_get<LinePoint>(bike->robot_line, bike->robot_line->count - 1);
    SCOPED_TRACE(places.size());
    // Beside A, before it: the robot rides there from the finish.
    EXPECT_GT(end.x, 400);
    EXPECT_LT(end.x, 700);
    EXPECT_GT(distance_to_lines(end), 8) << "parked at " << end.x << ", " << end.z;
    double reach = 2 * bike_collision_bound(bike).radius;
    for (const LinePoint &other : places) {
      EXPECT_GT(hypotf(end.x - other.x, end.z - other.z), reach)
          << "parked at " << end.x << ", " << end.z << " beside " << other.x << ", " << other.z;
    }
    places.push_back(end);
  }
}

}  // namespace

// Finished robots parking beside the gate after the finish, on a small course whose return leg
// runs 35 ft to one side of that gate and its start straight 35 ft to the other: each
// finisher's line ends at a place of its own, clear of every racing line of the course, also
// where the gate has no room for them, nor the way from the finish; one held up on its way goes
// on to a place of its own; and the search for the places is made once a race, looks only at
// what stands near them and follows what the editor moves.
#include "physics_environment.h"

#include <gtest/gtest.h>
#include <math.h>
#include <stdlib.h>

#include <deque>
#include <vector>

#include "shapes/shape.h"
#include "sim/bike.h"
#include "sim/collision.h"
#include "sim/gate_passing.h"
#include "sim/lap_progress.h"
#include "sim/robot_follow.h"
#include "sim/robot_lines.h"
#include "sim/robot_local.h"
#include "terrain/terrain.h"
#include "terrain/track.h"

namespace {

// Seen from above: the finish F at (400, 500) and the gate A after it at (700, 500), both passed
// going +x; beyond A the course runs on to x = 730 (or further), turns round and comes back
// along z = 535 through B (400, 535)
// and C (100, 535), turns again and runs along z = 500 to F. A lap is A, B, C, F, all timed, and
// gates are 30 ft wide. The race starts on a straight along z = 465 that joins the course 40 ft
// before A. Every section holds three lines, 6 ft apart across the course. F may stand nearer
// A; on the course of one gate, F is the only gate and a lap the whole loop.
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

// The way of each section of a lap (F at finish_x, the far turn at far_x), offset ft to the
// right of the direction of travel.
Way section_way(int section, float offset, float finish_x, float far_x = 730) {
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
      w.points.push_back({finish_x, 0, kOutZ + offset, 40, 0});
      w.line_to(695, kOutZ + offset);
      break;
    case 1:  // A to B, round the far turn
      w.points.push_back({705, 0, kOutZ + offset, 40, 0});
      w.line_to(far_x, kOutZ + offset);
      w.turn(far_x, mid, r - offset, -pi / 2, pi / 2);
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
      w.line_to(finish_x - 5, kOutZ + offset);
      break;
  }
  return w;
}

// The course of one gate: F, a lap the whole loop from F round to F, and a start straight along
// z = 465 that joins the course before F.
Way one_gate_way(int section, float offset) {
  Way w;
  if (section == 0) {
    w.points.push_back({100, 0, kStartZ + offset, 40, 0});
    w.line_to(360, kStartZ + offset);
    w.line_to(395, kOutZ + offset);
    return w;
  }
  w.points.push_back({400, 0, kOutZ + offset, 40, 0});
  for (int leg = 0; leg < 4; leg++) {
    Way part = section_way(4 + leg, offset, 400);
    w.points.insert(w.points.end(), part.points.begin(), part.points.end());
  }
  return w;
}

struct ParallelCourse : public ::testing::Test {
  void SetUp() override {
    bike_race_hooks = BikeRaceHooks{this, hook_tick, nullptr, hook_final_lap, hook_leader};
    robot_race_hooks = RobotRaceHooks{this, nullptr, nullptr, hook_slots, hook_bike};
    for (int i = 0; i < kFinishers; i++) {
      bikes.push_back(create_bike("crf450(2011)", i, "7", nullptr, nullptr, nullptr, nullptr));
      reset_bike_pose(bikes.back());
    }
    statue_list = grow_array_create(sizeof(Statue), 16);
    billboard_list = grow_array_create(sizeof(Billboard), kClodBillboards + 16);
    for (int i = 0; i < kClodBillboards; i++) grow_array_append(billboard_list, nullptr);
    robot_park_reset();
  }
  void TearDown() override {
    for (Bike *bike : bikes) destroy_bike(bike);
    take_course_away();
    grow_array_free(statue_list);
    grow_array_free(billboard_list);
    statue_list = billboard_list = nullptr;
    bike_race_hooks = BikeRaceHooks{};
    robot_race_hooks = RobotRaceHooks{};
  }
  static int hook_tick(void *user) { return ((ParallelCourse *)user)->tick; }
  static int hook_final_lap(void *user) { return ((ParallelCourse *)user)->final_lap; }
  static const Bike *hook_leader(void *user) { return ((ParallelCourse *)user)->leader; }
  static int hook_slots(void *user) { return (int)((ParallelCourse *)user)->bikes.size(); }
  static Bike *hook_bike(void *user, int slot) { return ((ParallelCourse *)user)->bikes[slot]; }

  // The four gates with F at finish_x and the far turn at far_x, or the course of one gate.
  void lay_out_course(float finish_x, int one_gate = 0, float far_x = 730) {
    int gates = one_gate ? 1 : 4, lap = gates;
    timing_gate_count = gates;
    timing_gate_array = (TimingGate *)calloc(4, sizeof(TimingGate));
    timing_gate_array[gates - 1] = TimingGate{{finish_x, 0, kOutZ}, {1, 0, 0}, kGateRadius, 0};
    if (!one_gate) {
      timing_gate_array[0] = TimingGate{{700, 0, kOutZ}, {1, 0, 0}, kGateRadius, 0};    // A
      timing_gate_array[1] = TimingGate{{400, 0, kBackZ}, {-1, 0, 0}, kGateRadius, 0};  // B
      timing_gate_array[2] = TimingGate{{100, 0, kBackZ}, {-1, 0, 0}, kGateRadius, 0};  // C
    }
    lap_sequence = (int *)malloc(sizeof(int) * 8);
    for (int i = 0; i < 2 * lap; i++) lap_sequence[i] = i % lap;
    first_lap_length = normal_lap_length = lap;
    first_lap_timed = normal_lap_timed = lap;
    robot_lines_resize(2 * lap);
    // Section s leads to the gate of lap position s.
    for (int s = 0; s < 2 * lap; s++) {
      for (int slot = 0; slot < 3; slot++) {
        float offset = 6.0f * (float)(slot - 1);
        Way w = one_gate ? one_gate_way(s, offset) : section_way(s, offset, finish_x, far_x);
        LineRecord &r = line_sections[s].slots[slot];
        r.point_count = (int)w.points.size();
        r.points = (LinePoint *)calloc(w.points.size(), sizeof(LinePoint));
        for (size_t i = 0; i < w.points.size(); i++) r.points[i] = w.points[i];
        r.section_time = r.pair_time = 1000 + slot;
        r.line_id = ++line_id_counter;
      }
    }
  }
  void take_course_away() {
    robot_lines_resize(0);
    timing_gates_free();
  }

  // The robot rides through F at the end of its lap-th lap, on the line of the section after it
  // that keeps nearest the return leg.
  void finish(Bike *bike, int lap = 1) {
    bike->personality = 1;
    int last = first_lap_length - 1 + normal_lap_length * (lap - 1);
    int section = line_section_index(count_timing_gates(last + 1));
    const LineRecord &line = line_sections[section].slots[2];
    bike->robot_line->count = 0;
    for (int i = 0; i < line.point_count; i++) grow_array_append(bike->robot_line, &line.points[i]);
    bike->robot_point_index = 1;
    for (int p = 0; p < last; p++) bike_set_gate_tick(bike, p, 100 * (p + 1));
    bike->gates_passed = last;
    const TimingGate &f = timing_gate_array[lap_sequence_entry(last)];
    const dReal *w = dBodyGetPosition(bike->bodies[kBodyFrontWheel]);
    translate_bike(bike, f.centre[0] + 1 - (float)w[0], 0, line.points[0].z - (float)w[2]);
    update_bike_gates_and_lines(bike, 0);
    tick += 128;
  }

  // A statue whose bound is radius ft, or a billboard size ft high and twice as wide, at (x, z).
  void put_statue(float x, float z, float radius) {
    Statue s = {};
    shapes.push_back(Shape{});
    shapes.back().bounding_radius = radius;
    s.shape = &shapes.back();
    s.x = x, s.z = z;
    grow_array_append(statue_list, &s);
  }
  void put_billboard(float x, float z, float size) {
    Billboard b = {};
    b.x = x, b.z = z, b.size = size, b.aspect = 2;
    grow_array_append(billboard_list, &b);
  }

  // A new race: nobody has finished.
  void start_again() {
    for (Bike *bike : bikes) {
      bike_reset_progress(bike, 0);
      bike->finished = 0;
    }
    robot_park_reset();
  }

  std::vector<Bike *> bikes;
  std::deque<Shape> shapes;
  int tick = 1000;
  int final_lap = 1;
  const Bike *leader = nullptr;  // the first in the running order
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
  lay_out_course(400);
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

// Horizontal distance from (x, z) to the rest of a robot's line, from the point it rides to.
float distance_to_the_rest_of_its_line(const Bike *bike, float x, float z) {
  const GrowArray *line = bike->robot_line;
  float nearest = 1e9f;
  for (int i = bike->robot_point_index > 0 ? bike->robot_point_index - 1 : 0; i + 1 < line->count;
       i++) {
    const LinePoint &a = grow_array_get<LinePoint>(line, i);
    const LinePoint &b = grow_array_get<LinePoint>(line, i + 1);
    float sx = b.x - a.x, sz = b.z - a.z, ss = sx * sx + sz * sz;
    float u = ss > 0 ? fminf(fmaxf(((x - a.x) * sx + (z - a.z) * sz) / ss, 0), 1) : 0;
    nearest = fminf(nearest, hypotf(x - a.x - u * sx, z - a.z - u * sz));
  }
  return nearest;
}

// A finisher's way to its place leads past no finisher before it: with a rider who finished
// standing in the lane the robot would ride down, short of its place, the robot is sent
// elsewhere, and its way keeps more than two bikes' bounds from him.
TEST_F(ParallelCourse, NoFinisherIsSentPastOneStandingOnItsWay) {
  lay_out_course(400);
  Bike *robot = bikes[0], *rider = bikes[1];
  finish(robot);
  const GrowArray *line = robot->robot_line;
  ASSERT_GT(line->count, 2);
  float bound = (float)bike_collision_bound(robot).radius, x = 0, z = 0;
  int found = 0;
  // The first point of its way, from 11 ft short of the place (nearer would take the place
  // itself) back, that lies clear of the racing lines.
  for (float short_of = 11; short_of < 60 && !found; short_of += 1) {
    float back = 0;
    for (int i = line->count - 1; i > 0 && back < short_of; i--) {
      const LinePoint &a = grow_array_get<LinePoint>(line, i - 1);
      const LinePoint &b = grow_array_get<LinePoint>(line, i);
      float step = hypotf(b.x - a.x, b.z - a.z);
      float u = step > 0 ? fminf((short_of - back) / step, 1) : 1;
      x = b.x + (a.x - b.x) * u, z = b.z + (a.z - b.z) * u;
      back += step;
    }
    const LinePoint spot = {x, 0, z, 0, 0};
    found = back >= short_of && distance_to_lines(spot) > 2 * bound;
  }
  ASSERT_TRUE(found) << "the way runs near the lines all along";
  start_again();
  rider->personality = 0;
  rider->finished = 1;
  const dReal *c = dBodyGetPosition(rider->bodies[kBodyFrame]);
  translate_bike(rider, x - (float)c[0], 0, z - (float)c[2]);
  finish(robot);
  EXPECT_GT(distance_to_the_rest_of_its_line(robot, x, z), 2 * bound)
      << "sent past the rider standing at " << x << ", " << z;
}

// The places beside A where the park lays finishers out: lanes 11 ft apart from 6 ft beyond
// its span, 15 a side, each with 8 places 11 ft apart from 20 ft before it back toward F.
template <typename Each>
void for_each_place_beside_a(Each each) {
  for (int side = 1; side >= -1; side -= 2) {
    for (int lane = 0; lane < 15; lane++) {
      for (int depth = 0; depth < 8; depth++) {
        LinePoint p = {700 - 20 - 11.0f * (float)depth, 0,
                       kOutZ + (float)side * (kGateRadius + 6 + 11.0f * (float)lane), 0, 0};
        each(p, side, lane, depth);
      }
    }
  }
}

// Every finisher's line ends more than twice a bike's bound from every other's, more than a
// bike's length off every racing line, and clear of every statue and billboard by its bound;
// the way there passes no statue nearer than its bound.
void expect_parked_apart_and_clear(const std::vector<Bike *> &bikes) {
  for (size_t i = 0; i < bikes.size(); i++) {
    const Bike *bike = bikes[i];
    SCOPED_TRACE(i);
    ASSERT_EQ(bike->finished, 1);
    ASSERT_GT(bike->robot_line->count, 0);
    const LinePoint &end = grow_array_get<LinePoint>(bike->robot_line, bike->robot_line->count - 1);
    float bound = (float)bike_collision_bound(bike).radius;
    EXPECT_GT(distance_to_lines(end), 8) << "parked at " << end.x << ", " << end.z;
    for (size_t j = 0; j < i; j++) {
      const LinePoint &other =
          grow_array_get<LinePoint>(bikes[j]->robot_line, bikes[j]->robot_line->count - 1);
      EXPECT_GT(hypotf(end.x - other.x, end.z - other.z), 2 * bound)
          << "parked at " << end.x << ", " << end.z << " beside " << other.x << ", " << other.z;
    }
    for (int k = 0; k < statue_list->count; k++) {
      const Statue &s = grow_array_get<Statue>(statue_list, k);
      ASSERT_GT(hypotf(end.x - s.x, end.z - s.z), s.shape->bounding_radius + bound)
          << "parked at " << end.x << ", " << end.z << " on a statue";
      ASSERT_GT(distance_to_the_rest_of_its_line(bike, s.x, s.z), s.shape->bounding_radius + bound)
          << "parked at " << end.x << ", " << end.z << ", its way through a statue at " << s.x
          << ", " << s.z;
    }
    for (int k = kClodBillboards; k < billboard_list->count; k++) {
      const Billboard &b = grow_array_get<Billboard>(billboard_list, k);
      ASSERT_GT(hypotf(end.x - b.x, end.z - b.z), b.size * b.aspect / 2 + bound)
          << "parked at " << end.x << ", " << end.z << " in a crowd";
    }
  }
}

// Where the gate the finishers' lines lead to has no room for them all, they park beside the
// way from the finish instead, each apart from the others and off the lines.
TEST_F(ParallelCourse, FinishersFindRoomWhereTheGateHasNone) {
  struct Course {
    const char *name;
    float finish_x;
    int one_gate;
    void (*fill)(ParallelCourse *course);  // what stands beside A
    float far_x;
  };
  const Course courses[] = {
      {"A 60 ft past the finish", 640, 0, nullptr, 730},
      {"a course of one gate", 400, 1, nullptr, 730},
      // Statues on every place beside A but three that can be reached past the others.
      {"three places for twelve finishers", 400, 0,
       [](ParallelCourse *course) {
         int left = 3;
         for_each_place_beside_a([&](const LinePoint &p, int side, int, int depth) {
           if (left > 0 && side < 0 && depth == 7 && distance_to_lines(p) >= 10) {
             left--;
             return;
           }
           course->put_statue(p.x, p.z, 1);
         });
       },
       730},
      // Spectators, billboards 12 ft wide, on every clear place beside A.
      {"crowds beside the gate", 400, 0,
       [](ParallelCourse *course) {
         for_each_place_beside_a([&](const LinePoint &p, int, int, int) {
           if (distance_to_lines(p) >= 10) course->put_billboard(p.x, p.z, 6);
         });
       },
       730},
      // Statues on every clear place beside A and on a 9-ft grid out to 200 ft each side of the
      // way from F to A, each 8 ft or more from every line: the room lies further on, beside the
      // course past A, which runs on 400 ft before it turns.
      {"no room beside the gate nor beside the way", 400, 0,
       [](ParallelCourse *course) {
         for_each_place_beside_a([&](const LinePoint &p, int, int, int) {
           if (distance_to_lines(p) >= 10) course->put_statue(p.x, p.z, 1);
         });
         for (float x = 400; x <= 700; x += 9) {
           for (float z = kOutZ - 200; z <= kOutZ + 200; z += 9) {
             const LinePoint p = {x, 0, z, 0, 0};
             if (distance_to_lines(p) >= 8) course->put_statue(x, z, 1);
           }
         }
       },
       1130},
  };
  for (const Course &c : courses) {
    SCOPED_TRACE(c.name);
    lay_out_course(c.finish_x, c.one_gate, c.far_x);
    statue_list->count = 0;
    billboard_list->count = kClodBillboards;
    if (c.fill) c.fill(this);
    start_again();
    for (Bike *bike : bikes) finish(bike);
    expect_parked_apart_and_clear(bikes);
    take_course_away();
  }
}

// Moves every body of the bike but its frame away from the frame by share of its distance:
// the collision bound grows with the pose, by some thousandths of a foot for a share of 0.001,
// as it differs from bike to bike in a race.
void spread_bike(Bike *bike, float share) {
  const dReal *c = dBodyGetPosition(bike->bodies[kBodyFrame]);
  for (dBodyID body : bike->bodies) {
    if (body == bike->bodies[kBodyFrame]) continue;
    const dReal *p = dBodyGetPosition(body);
    dBodySetPosition(body, p[0] + (p[0] - c[0]) * share, p[1] + (p[1] - c[1]) * share,
                     p[2] + (p[2] - c[2]) * share);
  }
}

// Twelve finishers at one gate, each bike's bound a little larger than the one before it, in a
// race of two laps whose winner finishes first and every third finisher after him a lap down:
// the park's places are worked out at the first finish and taken from for the rest, each later
// finisher looking only at the statues near the park, once, for its own way there; 2000 statues
// far from the park are never looked at.
TEST_F(ParallelCourse, TheParkIsWorkedOutOnceARaceOverWhatStandsNearIt) {
  lay_out_course(400);
  final_lap = 2;
  leader = bikes[0];
  for (size_t i = 0; i < bikes.size(); i++) spread_bike(bikes[i], 0.0005f * (float)i);
  for (size_t i = 1; i < bikes.size(); i++) {
    double before = bike_collision_bound(bikes[i - 1]).radius;
    double bound = bike_collision_bound(bikes[i]).radius;
    ASSERT_GT(bound, before);
    ASSERT_LT(bound, before + 0.01) << "the bounds differ by more than thousandths";
  }
  // A few hay bales beside A, off the lines, for the search to look at.
  const int near = 4;
  for (int i = 0; i < near; i++) put_statue(600 + 20.0f * (float)i, 440, 2);
  RobotParkWork near_only = {}, with_far = {};
  for (int far = 0; far <= 1; far++) {
    SCOPED_TRACE(far ? "with 2000 statues far away" : "without");
    if (far) {
      for (int i = 0; i < 2000; i++)
        put_statue(15.0f * (float)(i % 40), 1200 + 15.0f * (float)(i / 40), 2);
    }
    start_again();
    RobotParkWork start = robot_park_work, after_first = {};
    for (size_t i = 0; i < bikes.size(); i++) {
      finish(bikes[i], i % 3 == 2 ? 1 : 2);
      ASSERT_EQ(bikes[i]->finished, 1);
      if (i == 0) after_first = robot_park_work;
    }
    RobotParkWork &work = far ? with_far : near_only;
    work.plans = robot_park_work.plans - start.plans;
    work.obstacle_checks = robot_park_work.obstacle_checks - start.obstacle_checks;
    work.segment_checks = robot_park_work.segment_checks - start.segment_checks;
    EXPECT_EQ(work.plans, 1);
    EXPECT_GT(work.obstacle_checks, 0);
    EXPECT_LE(robot_park_work.obstacle_checks - after_first.obstacle_checks,
              near * (long long)(bikes.size() - 1))
        << "the finishers after the first searched the park again";
    expect_parked_apart_and_clear(bikes);
  }
  EXPECT_EQ(with_far.obstacle_checks, near_only.obstacle_checks);
  EXPECT_EQ(with_far.segment_checks, near_only.segment_checks);
}

// The editor moves statues, billboards and gates where they stand, in the same lists, while a race
// runs behind its view: the next finisher's place follows what was moved. Two finishers are sent
// to their places once; in the same race again, what the row moves is moved after the first
// finish, onto the second finisher's place or so that the gate's span covers it.
TEST_F(ParallelCourse, TheParkFollowsWhatTheEditorMovesInPlace) {
  struct Move {
    const char *name;
    void (*move)(const LinePoint &second);
  };
  const Move moves[] = {
      {"a statue onto the place",
       [](const LinePoint &p) {
         Statue &s = grow_array_get<Statue>(statue_list, 0);
         s.x = p.x, s.z = p.z;
       }},
      {"a billboard onto the place",
       [](const LinePoint &p) {
         Billboard &b = grow_array_get<Billboard>(billboard_list, kClodBillboards);
         b.x = p.x, b.z = p.z;
       }},
      {"the gate widened over it",
       [](const LinePoint &p) { timing_gate_array[0].radius = fabsf(p.z - kOutZ) + 1; }},
  };
  for (const Move &m : moves) {
    SCOPED_TRACE(m.name);
    lay_out_course(400);
    statue_list->count = 0;
    billboard_list->count = kClodBillboards;
    put_statue(100, 150, 1);
    put_billboard(100, 300, 6);
    start_again();
    finish(bikes[0]);
    finish(bikes[1]);
    const LinePoint second =
        grow_array_get<LinePoint>(bikes[1]->robot_line, bikes[1]->robot_line->count - 1);
    start_again();
    finish(bikes[0]);
    m.move(second);
    finish(bikes[1]);
    const LinePoint end =
        grow_array_get<LinePoint>(bikes[1]->robot_line, bikes[1]->robot_line->count - 1);
    float bound = (float)bike_collision_bound(bikes[1]).radius;
    const Statue &s = grow_array_get<Statue>(statue_list, 0);
    const Billboard &b = grow_array_get<Billboard>(billboard_list, kClodBillboards);
    EXPECT_GT(hypotf(end.x - s.x, end.z - s.z), s.shape->bounding_radius + bound)
        << "parked at " << end.x << ", " << end.z << " on the statue";
    EXPECT_GT(hypotf(end.x - b.x, end.z - b.z), b.size * b.aspect / 2 + bound)
        << "parked at " << end.x << ", " << end.z << " in the crowd";
    EXPECT_GT(fabsf(end.z - kOutZ), timing_gate_array[0].radius)
        << "parked at " << end.x << ", " << end.z << " in the gate's span";
    take_course_away();
  }
}

// A finisher held up short of its place behind a rider who stopped on its way goes on to a place
// of its own rather than staying: on the racing line it would stand in the way of the riders
// still racing, and off the lines it may stand where a finisher after it is sent. Its new way
// keeps clear of the rider, and its place lies apart from him and off every line.
TEST_F(ParallelCourse, AFinisherHeldUpOnItsWayGoesOnToAPlaceOfItsOwn) {
  const struct {
    const char *name;
    float off_lines;  // ft at least from every line where the robot is held
    float ahead;      // ft along its way from the robot to the rider
  } rows[] = {{"on the racing line", 0, 20}, {"off the lines", 8, 15}};
  Bike *robot = bikes[0], *rider = bikes[1];
  lay_out_course(400);
  for (const auto &row : rows) {
    SCOPED_TRACE(row.name);
    start_again();
    finish(robot);
    const GrowArray *line = robot->robot_line;
    ASSERT_GT(line->count, 4);
    // Where the robot is held: past the finish, on the line or off the lines as the row asks;
    // and where the rider stands, further along its way.
    int held = -1;
    for (int i = 2; i < line->count - 1 && held < 0; i++) {
      const LinePoint &p = grow_array_get<LinePoint>(line, i);
      float room = distance_to_lines(p);
      if (row.off_lines > 0 ? room >= row.off_lines : room < 1) held = i;
    }
    ASSERT_GE(held, 0);
    const LinePoint at = grow_array_get<LinePoint>(line, held);
    LinePoint stop = at;
    float along = 0;
    for (int i = held + 1; i < line->count && along < row.ahead; i++) {
      const LinePoint &a = grow_array_get<LinePoint>(line, i - 1);
      stop = grow_array_get<LinePoint>(line, i);
      along += hypotf(stop.x - a.x, stop.z - a.z);
    }
    ASSERT_GE(along, row.ahead) << "the way ends too soon";
    const LinePoint place = grow_array_get<LinePoint>(line, line->count - 1);
    for (Bike *bike : {robot, rider}) {
      const LinePoint &to = bike == robot ? at : stop;
      const dReal *c = dBodyGetPosition(bike->bodies[kBodyFrame]);
      translate_bike(bike, to.x - (float)c[0], 0, to.z - (float)c[2]);
    }
    rider->personality = 0;
    rider->finished = 1;
    robot->robot_point_index = held + 1;
    robot->robot_advance_tick = tick;
    tick += 4 * 128;
    robot_step(robot);
    float bound = (float)bike_collision_bound(robot).radius;
    ASSERT_GT(line->count, robot->robot_point_index) << "stopped where it was held";
    const LinePoint &end = grow_array_get<LinePoint>(line, line->count - 1);
    EXPECT_GT(distance_to_the_rest_of_its_line(robot, stop.x, stop.z), 2 * bound)
        << "its way runs through the rider at " << stop.x << ", " << stop.z << " to " << end.x
        << ", " << end.z << " (sent to " << place.x << ", " << place.z << " before)";
    EXPECT_GT(hypotf(end.x - stop.x, end.z - stop.z), 2 * bound);
    EXPECT_GT(distance_to_lines(end), 8) << "sent to " << end.x << ", " << end.z;
    rider->personality = 1;
  }
}

}  // namespace

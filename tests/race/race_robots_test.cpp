// Robots racing the generated track on the lines it ships with: a field of mixed personalities
// finishes a race, a robot pushed off its line finds a line again and finishes, and finishers
// come to rest apart, off the racing lines, also where the park beside the gate has no room.
#include <gtest/gtest.h>
#include <math.h>
#include <stdio.h>

#include <string>
#include <utility>

#include "race/race_harness.h"
#include "race/race_progress.h"
#include "race/race_setup.h"
#include "race/race_tick.h"
#include "park_fixture.h"
#include "platform/grow_array.h"
#include "race_fixture.h"
#include "sim/bike.h"
#include "sim/collision.h"
#include "sim/lap_progress.h"
#include "sim/robot_follow.h"
#include "sim/robot_lines.h"
#include "support/test_files.h"
#include "terrain/terrain.h"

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

// Sets the whole bike at rest with its frame's centre at c, its forward (-z) axis along f and
// its up (y) axis toward u, the other bodies where they stand from the frame now.
void pose_bike(Bike *bike, const double c[3], const double f[3], const double u[3]) {
  double z[3] = {-f[0], -f[1], -f[2]}, zz = sqrt(z[0] * z[0] + z[1] * z[1] + z[2] * z[2]);
  for (double &v : z) v /= zz;
  double d = u[0] * z[0] + u[1] * z[1] + u[2] * z[2];
  double y[3] = {u[0] - d * z[0], u[1] - d * z[1], u[2] - d * z[2]};
  double yy = sqrt(y[0] * y[0] + y[1] * y[1] + y[2] * y[2]);
  for (double &v : y) v /= yy;
  double x[3] = {y[1] * z[2] - y[2] * z[1], y[2] * z[0] - y[0] * z[2], y[0] * z[1] - y[1] * z[0]};
  const dReal *now = dBodyGetRotation(bike_frame_body(bike));
  const dReal *p0 = dBodyGetPosition(bike_frame_body(bike));
  double centre[3] = {p0[0], p0[1], p0[2]};
  dReal r[12] = {};  // the wanted rotation times the frame's now, transposed
  for (int i = 0; i < 3; i++) {
    double want[3] = {x[i], y[i], z[i]};
    for (int j = 0; j < 3; j++) {
      for (int k = 0; k < 3; k++) r[4 * i + j] += want[k] * now[4 * j + k];
    }
  }
  for (dBodyID body : bike->bodies) {
    const dReal *p = dBodyGetPosition(body), *q = dBodyGetRotation(body);
    double e[3] = {p[0] - centre[0], p[1] - centre[1], p[2] - centre[2]};
    dReal m[12] = {};
    for (int i = 0; i < 3; i++) {
      for (int j = 0; j < 3; j++) {
        for (int k = 0; k < 3; k++) m[4 * i + j] += r[4 * i + k] * q[4 * k + j];
      }
    }
    dBodySetRotation(body, m);
    dBodySetPosition(body, c[0] + r[0] * e[0] + r[1] * e[1] + r[2] * e[2],
                     c[1] + r[4] * e[0] + r[5] * e[1] + r[6] * e[2],
                     c[2] + r[8] * e[0] + r[9] * e[1] + r[10] * e[2]);
    dBodySetLinearVel(body, 0, 0, 0);
    dBodySetAngularVel(body, 0, 0, 0);
  }
}

double frame_distance(const Bike *a, const Bike *b) {
  const dReal *p = dBodyGetPosition(bike_frame_body(a)), *q = dBodyGetPosition(bike_frame_body(b));
  return sqrt((p[0] - q[0]) * (p[0] - q[0]) + (p[1] - q[1]) * (p[1] - q[1]) +
              (p[2] - q[2]) * (p[2] - q[2]));
}

// Two robots that lost their lines in the pack lean on each other in an X, rear wheels
// together, each holding the other up (a pair seen so on the way to the second gate stayed
// hooked for minutes, and the results waited for them). Both in recovery, heading for the same
// points. Recovery gives a robot 40 s to get going before it restarts: within that both are
// apart and riding their line again, and both finish.
TEST(RaceRobots, TwoRobotsHookedTogetherInRecoveryComeApartAndRideOn) {
  learn_lines = 0;
  Lineup two({PARTICIPANT_ROBOT, PARTICIPANT_ROBOT});
  ASSERT_TRUE(race_harness_setup(two.codes, 0, 1, 1));
  Bike *a = bike_table[0], *b = bike_table[1];
  // A rides until its line runs past the second gate; B then takes A's line.
  int ran = 0;
  while (a->gates_passed < 2 && ran < 128 * 300) ran += race_harness_run(32, nullptr, nullptr);
  ASSERT_GE(a->gates_passed, 2);
  // Where A is, just past the gate, the pair as it stood: B 0.9 ft on and 0.4 ft lower, the two
  // frames 60 degrees apart.
  const dReal *at = dBodyGetPosition(bike_frame_body(a));
  const double ca[3] = {at[0], at[1] + 0.2, at[2]}, cb[3] = {ca[0] + 0.1, ca[1] - 0.4, ca[2] - 0.9};
  const double fa[3] = {0.67, 0.16, -0.72}, ua[3] = {-0.42, 0.88, -0.20};
  const double fb[3] = {-0.26, 0.04, -0.97}, ub[3] = {0.45, 0.89, -0.08};
  pose_bike(a, ca, fa, ua);
  pose_bike(b, cb, fb, ub);
  b->robot_line->count = 0;
  for (int i = 0; i < a->robot_line->count; i++)
    ASSERT_TRUE(grow_array_append(b->robot_line, grow_array_at(a->robot_line, i)));
  // Both head for the line's point nearest to them (a point behind would only turn them round).
  int nearest = 0;
  for (int i = 0; i < a->robot_line->count; i++) {
    const LinePoint &p = grow_array_get<LinePoint>(a->robot_line, i);
    const LinePoint &q = grow_array_get<LinePoint>(a->robot_line, nearest);
    if (hypot(p.x - ca[0], p.z - ca[2]) < hypot(q.x - ca[0], q.z - ca[2])) nearest = i;
  }
  for (Bike *bike : {a, b}) {
    bike->robot_point_index = nearest;
    bike->robot_recovery_level = 3;
    bike->robot_advance_tick = race_clock.tick;
    bike->touching_slot = -1;  // what they touched riding here before counts for nothing
  }
  int start = race_clock.tick, touched = 0, apart_at = -1;
  while (race_clock.tick - start < 40 * 128 && apart_at < 0 && !results_final) {
    race_tick();
    touched += a->last_bike_contact_tick == race_clock.tick - 1;
    int riding = 1;
    for (const Bike *bike : {a, b}) {
      const dReal *v = dBodyGetLinearVel(bike_frame_body(bike));
      riding &= bike->robot_recovery_level == 0 && bike->off_bike_ticks == 0 &&
                v[0] * v[0] + v[1] * v[1] + v[2] * v[2] > 100;
    }
    if (riding && frame_distance(a, b) > 10) apart_at = race_clock.tick;
  }
  ASSERT_GT(touched, 3 * 128) << "the two do not lean on each other";
  EXPECT_GE(apart_at, 0) << "still together, " << frame_distance(a, b) << " ft apart, 40 s on";
  const int cap = 128 * 60 * 10;
  ASSERT_LT(race_harness_run(cap, nullptr, nullptr), cap) << "the race did not end";
  EXPECT_EQ(bike_laps_completed(a), 1);
  EXPECT_EQ(bike_laps_completed(b), 1);
}

// A robot that has finished rolls out and comes to rest off the racing line, so the riders
// still racing pass where it stops: more than a bike length from every line of the section it
// stands in.
TEST(RaceRobots, AFinishedRobotComesToRestOffTheLines) {
  learn_lines = 0;
  Lineup one({PARTICIPANT_ROBOT});
  ASSERT_TRUE(race_harness_setup(one.codes, 0, 1, 0));
  Bike *bike = bike_table[0];
  const int cap = 128 * 60 * 10;
  ASSERT_LT(race_harness_run(cap, nullptr, nullptr), cap) << "the race did not end";
  ASSERT_EQ(bike->finished, 1);
  int finish = race_clock.tick, rest = -1;
  while (race_clock.tick - finish < 90 * 128 && rest < 0) {
    race_tick();
    const dReal *v = dBodyGetLinearVel(bike_frame_body(bike));
    int line_left = bike->robot_line ? bike->robot_line->count : 0;
    if (v[0] * v[0] + v[1] * v[1] + v[2] * v[2] < 0.25 && line_left == 0) rest = race_clock.tick;
  }
  ASSERT_GE(rest, 0) << "still rolling 90 s after the finish";
  const dReal *p = dBodyGetPosition(bike_frame_body(bike));
  int section = line_section_index(count_timing_gates(bike->gates_passed));
  ASSERT_TRUE(section >= 0 && section < line_section_count);
  double nearest = 1e9;
  for (const LineRecord &slot : line_sections[section].slots) {
    for (int i = 0; line_in_use(&slot) && i < slot.point_count; i++)
      nearest = fmin(nearest, hypot(slot.points[i].x - p[0], slot.points[i].z - p[2]));
  }
  EXPECT_GT(nearest, 8) << "stopped at " << p[0] << ", " << p[2];
}

// The field of count robots 90 s after the race: every robot at rest where it stopped, none
// recovering, restarted onto its line or lifted clear of another bike, none on a racing line,
// and no two standing closer than their collision bounds.
void expect_finishers_at_rest_apart_and_off_the_lines(int count) {
  for (int i = 0; i < count; i++) {
    const Bike *bike = bike_table[i];
    SCOPED_TRACE(bike->number_text);
    const dReal *p = dBodyGetPosition(bike_frame_body(bike));
    const dReal *v = dBodyGetLinearVel(bike_frame_body(bike));
    EXPECT_EQ(bike->finished, 1);
    EXPECT_LT(sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]), 0.5);
    EXPECT_EQ(bike->robot_recovery_level, 0);
    EXPECT_EQ(bike->clear_of_slot, -1);
    EXPECT_GT(distance_to_racing_lines(p[0], p[2]), 8) << "at " << p[0] << ", " << p[2];
    CollisionBound a = bike_collision_bound(bike);
    for (int j = i + 1; j < count; j++) {
      CollisionBound b = bike_collision_bound(bike_table[j]);
      double d = sqrt((a.centre[0] - b.centre[0]) * (a.centre[0] - b.centre[0]) +
                      (a.centre[1] - b.centre[1]) * (a.centre[1] - b.centre[1]) +
                      (a.centre[2] - b.centre[2]) * (a.centre[2] - b.centre[2]));
      EXPECT_GE(d, a.radius + b.radius) << "and " << bike_table[j]->number_text;
    }
  }
}

// Eight robots race a lap on one of the park's courses (park_fixture.h) and stand in the park 90 s
// after the race.
void race_eight_robots_into_the_park(ParkCourse course) {
  learn_lines = 0;
  Lineup field({PARTICIPANT_ROBOT, PARTICIPANT_ROBOT, PARTICIPANT_ROBOT, PARTICIPANT_ROBOT,
                PARTICIPANT_ROBOT, PARTICIPANT_ROBOT, PARTICIPANT_ROBOT, PARTICIPANT_ROBOT});
  ASSERT_TRUE(race_harness_setup(field.codes, 0, 1, 0));
  if (course != kDefaultCourse) {
    ASSERT_GT(lay_out_park_course(course), 0);
  }
  const int cap = 128 * 60 * 10;
  ASSERT_LT(race_harness_run(cap, nullptr, nullptr), cap) << "the race did not end";
  for (int t = 0; t < 90 * 128; t++) race_tick();
  expect_finishers_at_rest_apart_and_off_the_lines(8);
}

TEST(RaceRobots, FinishersStandApartAndOffTheRacingLinesAfterTheRace) {
  race_eight_robots_into_the_park(kDefaultCourse);
}

// The same where the park has little room: a hay bale on every place beside the gate that is
// clear of the racing lines, so that the finishers park beside the way from the finish instead;
// hay bales besides on both sides of the way's first 400 ft, or on one side, so that they find
// room further on or on the other side; and the finish 54 ft before the gate the finishers'
// lines lead to.
TEST(RaceRobots, FinishersFindRoomWhereTheParkHasLittle) {
  // The course stays made on the loaded track: the next race loads it afresh.
  struct Reload {
    ~Reload() { force_track_reload = 1; }
  } reload;
  const struct {
    const char *name;
    ParkCourse course;
  } courses[] = {
      {"a hay bale on every clear place beside the gate", kParkFull},
      {"no room beside the way either", kNoRoomBesideTheWay},
      {"room on one side of the way", kRoomOnOneSide},
      {"the finish 54 ft before the gate", kFinishNearTheGate},
  };
  for (const auto &c : courses) {
    SCOPED_TRACE(c.name);
    force_track_reload = 1;
    race_eight_robots_into_the_park(c.course);
  }
}

// Two finishers at rest in the park, one standing inside the other's bound: as a pair lifted
// clear of each other was left (frames 1.8 ft apart side by side, the pair test passing them
// over), or as one that stopped short of its place beside another (5 ft apart, their bodies
// clear, their bounds meeting). They come apart within 20 s, neither rider thrown nor bike
// flung, and stand at rest apart.
TEST(RaceRobots, TwoFinishersLeftInsideEachOtherComeApartGently) {
  learn_lines = 0;
  const struct {
    const char *name;
    double aside;
    int lifted_clear;
  } cases[] = {
      {"left lifted clear of each other", 1.8, 1},
      {"stopped beside each other", 5, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    Lineup two({PARTICIPANT_ROBOT, PARTICIPANT_ROBOT});
    ASSERT_TRUE(race_harness_setup(two.codes, 0, 1, 0));
    const int cap = 128 * 60 * 10;
    ASSERT_LT(race_harness_run(cap, nullptr, nullptr), cap) << "the race did not end";
    for (int t = 0; t < 60 * 128; t++) race_tick();
    Bike *a = bike_table[0], *b = bike_table[1];
    ASSERT_EQ(a->finished + b->finished, 2);
    // B upright beside A's frame, heading where A heads (A's forward axis, -z, seen from above).
    const dReal *at = dBodyGetPosition(bike_frame_body(a)), *r = dBodyGetRotation(bike_frame_body(a));
    double fx = -r[2], fz = -r[10], len = hypot(fx, fz);
    const double forward[3] = {fx / len, 0, fz / len}, up[3] = {0, 1, 0};
    const double cb[3] = {at[0] - c.aside * forward[2], at[1] + 0.1, at[2] + c.aside * forward[0]};
    pose_bike(b, cb, forward, up);
    if (c.lifted_clear) a->clear_of_slot = b->slot;
    CollisionBound ba = bike_collision_bound(a), bb = bike_collision_bound(b);
    ASSERT_LT(frame_distance(a, b), ba.radius + bb.radius);
    int start = race_clock.tick, apart = -1;
    double fastest = 0;
    while (race_clock.tick - start < 30 * 128) {
      race_tick();
      for (const Bike *bike : {a, b}) {
        ASSERT_EQ(bike->off_bike_ticks, 0) << bike->number_text << " thrown off";
        const dReal *v = dBodyGetLinearVel(bike_frame_body(bike));
        fastest = fmax(fastest, sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]));
      }
      ba = bike_collision_bound(a), bb = bike_collision_bound(b);
      if (apart < 0 && a->clear_of_slot < 0 && b->clear_of_slot < 0 &&
          frame_distance(a, b) >= ba.radius + bb.radius)
        apart = race_clock.tick;
    }
    ASSERT_GE(apart, 0) << "still inside each other, " << frame_distance(a, b) << " ft apart";
    EXPECT_LT(apart - start, 20 * 128);
    EXPECT_LT(fastest, 8) << "a bike flung";
    ba = bike_collision_bound(a), bb = bike_collision_bound(b);
    EXPECT_GE(frame_distance(a, b), ba.radius + bb.radius);
    for (const Bike *bike : {a, b}) {
      const dReal *v = dBodyGetLinearVel(bike_frame_body(bike));
      EXPECT_LT(sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]), 0.5) << bike->number_text;
    }
  }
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

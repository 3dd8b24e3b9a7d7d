// Robot riding from the controls it writes: the throttle blips and the launch at the gate within
// each personality's bounds, the first-gear clutch ramp, the speed cap behind another rider
// (also one below the robot on a descent), and the recovery (riding slowly back to the line,
// walking after 19 s, the restart after 40 s). One robot on a flat field; its line lies far
// ahead, out of reach of the advance, unless a case says otherwise.
#include <gtest/gtest.h>
#include <math.h>

#include <functional>
#include <vector>

#include "bike_world.h"
#include "services/settings.h"
#include "sim/bike.h"
#include "sim/robot_follow.h"
#include "sim/robot_lines.h"
#include "sim/robot_local.h"
#include "sim/robot_steer.h"

namespace {

const int kStarter = 8 * 128;  // the starter's tick
const int kDrop = 10 * 128;    // the gate drop

int at(double seconds) { return (int)lround(seconds * 128); }

struct RobotField {
  TestField field{6, 4, [](float, float) { return 0.0f; }};
  BikeWorld world{&field};
  Bike *robot = nullptr;
  Bike *other = nullptr;  // a second rider, when a case places one
  RobotRaceHooks saved_hooks = robot_race_hooks;
  int saved_sections = line_section_count;

  explicit RobotField(const char *personality = "orka") {
    world.start_tick = kDrop;
    robot_race_hooks = RobotRaceHooks{this, starter, nullptr, slots, in_slot};
    line_section_count = 0;  // no database: the robot keeps the line it is given
    robot = world.add_bike("crf450(2011)", 0, 0);
    bike_set_personality(robot, personality);
    // A straight line toward -z from 100 ft ahead, recorded at 40 ft/s on the ground.
    for (int i = 0; i < 50; i++) {
      LinePoint p = {0, 0, -100.0f - 4 * i, 40, 0};
      grow_array_append(robot->robot_line, &p);
    }
    robot->robot_point_index = 0;
  }
  ~RobotField() {
    robot_race_hooks = saved_hooks;
    line_section_count = saved_sections;
  }
  static int starter(void *) { return kStarter; }
  static int slots(void *user) { return (int)((RobotField *)user)->world.bikes.size(); }
  static Bike *in_slot(void *user, int slot) {
    RobotField *f = (RobotField *)user;
    Bike *bike = f->world.bikes[slot];
    return bike == f->robot || bike == f->other ? bike : nullptr;
  }
  void step_at(int tick) {
    world.tick = tick;
    robot_step(robot);
  }
};

void set_frame_velocity(Bike *bike, float x, float y, float z) {
  dBodySetLinearVel(bike->bodies[kBodyFrame], x, y, z);
}

// Engine speed (rad/s) of an rpm.
float rad_per_s(float rpm) { return rpm * 2 * (float)M_PI / 60; }

// On the flat 20 s into the race, the robot pointing -z and moving at (vx, 0, vz) ft/s: another
// rider x ft to the side and z ft along (negative: ahead), pointing yaw (0: -z, pi/2: +x) and
// moving at (other_vx, 0, other_vz); one tick of riding.
struct Meeting {
  float vx, vz, x, z, yaw, other_vx, other_vz;
};

void meet_rider(RobotField &f, const Meeting &m) {
  f.world.tick = kDrop + at(20);
  f.robot->robot_advance_tick = f.world.tick;
  f.robot->rear_contact.depth = f.robot->front_contact.depth = 0.01f;
  set_frame_velocity(f.robot, m.vx, 0, m.vz);
  f.other = f.world.add_bike("crf450(2011)", 0, 0, m.yaw);
  const dReal *p = dBodyGetPosition(f.robot->bodies[kBodyFrame]);
  const dReal *q = dBodyGetPosition(f.other->bodies[kBodyFrame]);
  translate_bike(f.other, (float)(p[0] + m.x - q[0]), (float)(p[1] - q[1]),
                 (float)(p[2] + m.z - q[2]));
  set_frame_velocity(f.other, m.other_vx, 0, m.other_vz);
  robot_steer_and_throttle(f.robot);
}

// At 20 ft/s toward -z: another rider pointing -z, x ft to the side and z ft along, moving at
// vz ft/s along z.
void ride_onto_rider(RobotField &f, float x, float z, float vz) {
  meet_rider(f, {0, -20, x, z, 0, 0, vz});
}

const float kAny = NAN;  // a control the case does not look at

struct Controls {
  float throttle, clutch, front_brake, rear_brake, sit_dab;
};

TEST(RobotRiding, EachSituationGivesItsControls) {
  const struct Case {
    const char *what;
    std::function<void(RobotField &)> act;
    Controls want;
  } cases[] = {
      // The gate: second gear, clutch out, brakes on, feet down; the throttle blips or rests.
      {"blipping before the starter",
       [](RobotField &f) {
         f.robot->robot_launch_value = -1.5f;  // a blip that lasts until 1.5 s
         f.step_at(at(1));
       },
       {1, 0, 1, 1, 1}},
      {"resting before the starter",
       [](RobotField &f) {
         f.robot->robot_launch_value = 1.5f;
         f.step_at(at(1));
       },
       {0, 0, 1, 1, 1}},
      {"waiting after the starter", [](RobotField &f) { f.step_at(kStarter + 1); },
       {0, 0, 1, 1, 1}},
      {"revving for the drop",
       [](RobotField &f) {
         f.robot->robot_launch_value = 9;  // its moment to rev came at 9 s
         f.step_at(at(9.5));
       },
       {1, 0, 1, 1, 1}},
      {"launching 1/16 s after its moment",
       [](RobotField &f) {
         f.robot->robot_launch_value = 10.25f;
         f.step_at(at(10.3125));
       },
       {1, 0.25f, 0, 0, 0.75f}},
      // The clutch in first gear on the ground: out below the downshift mark less 1000 rpm,
      // in at the mark; in any higher gear always in.
      {"first gear, 1000 rpm below the mark",
       [](RobotField &f) {
         f.robot->rear_contact.depth = 0.01f;
         f.robot->gear = 0;
         f.robot->engine_speed = rad_per_s(f.robot->model.downshift_rpm - 1000);
         robot_pedals(f.robot, 0, 20);
       },
       {1, 0, 0, 0, kAny}},
      {"first gear, 500 rpm below the mark",
       [](RobotField &f) {
         f.robot->rear_contact.depth = 0.01f;
         f.robot->gear = 0;
         f.robot->engine_speed = rad_per_s(f.robot->model.downshift_rpm - 500);
         robot_pedals(f.robot, 0, 20);
       },
       {1, 0.5f, 0, 0, kAny}},
      {"first gear at the mark",
       [](RobotField &f) {
         f.robot->rear_contact.depth = 0.01f;
         f.robot->gear = 0;
         f.robot->engine_speed = rad_per_s(f.robot->model.downshift_rpm);
         robot_pedals(f.robot, 0, 20);
       },
       {1, 1, 0, 0, kAny}},
      {"second gear, engine idle",
       [](RobotField &f) {
         f.robot->rear_contact.depth = 0.01f;
         f.robot->gear = 1;
         f.robot->engine_speed = 0;
         robot_pedals(f.robot, 0, 20);
       },
       {1, 1, 0, 0, kAny}},
      // Riding down a steep descent at 14 ft/s toward a line recorded at 40 ft/s: open road
      // gives throttle; a stopped rider across the robot's path 3 ft below it (and half a foot
      // behind it seen from above) is ahead of it and brings it to a stop.
      {"descending on an open track",
       [](RobotField &f) {
         f.world.tick = kDrop + at(20);
         f.robot->robot_advance_tick = f.world.tick;
         f.robot->rear_contact.depth = f.robot->front_contact.depth = 0.01f;
         set_frame_velocity(f.robot, 0, -10, -10);
         robot_steer_and_throttle(f.robot);
       },
       {kAny, kAny, 0, 0, 0}},
      {"descending onto a rider below",
       [](RobotField &f) {
         f.world.tick = kDrop + at(20);
         f.robot->robot_advance_tick = f.world.tick;
         f.robot->rear_contact.depth = f.robot->front_contact.depth = 0.01f;
         set_frame_velocity(f.robot, 0, -10, -10);
         f.other = f.world.add_bike("crf450(2011)", 0, 0);
         const dReal *p = dBodyGetPosition(f.robot->bodies[kBodyFrame]);
         float to[3] = {(float)p[0], (float)p[1] - 3, (float)p[2] + 0.5f};
         const dReal *q = dBodyGetPosition(f.other->bodies[kBodyFrame]);
         translate_bike(f.other, to[0] - (float)q[0], to[1] - (float)q[1], to[2] - (float)q[2]);
         // Barely moving, heading across the robot's path and down.
         set_frame_velocity(f.other, -0.01f, -0.01f, 0);
         robot_steer_and_throttle(f.robot);
       },
       {0, kAny, 1, 1, 0}},
      // On the flat at 20 ft/s: a rider stopped 8 ft ahead and 3 ft to the side, heading the
      // same way, overlaps the robot's path on its parallel line and brings it to a stop.
      {"riding onto a stopped rider beside its line",
       [](RobotField &f) { ride_onto_rider(f, 3, -8, -0.01f); }, {0, kAny, 1, 1, 0}},
      // A rider that drifts or rolls back toward the robot gives no direction of travel to
      // share with it: it is ahead where it lies ahead of the robot, dead ahead or beside its
      // line, and the robot stops for it; one just behind the robot leaves the road open.
      {"riding onto a rider dead ahead drifting back",
       [](RobotField &f) { ride_onto_rider(f, 0, -8, 0.01f); }, {0, kAny, 1, 1, 0}},
      {"riding onto a rider beside its line drifting back",
       [](RobotField &f) { ride_onto_rider(f, 3, -8, 0.01f); }, {0, kAny, 1, 1, 0}},
      {"riding onto a rider rolling back at 3 ft/s",
       [](RobotField &f) { ride_onto_rider(f, 0, -10, 3); }, {0, kAny, 1, 1, 0}},
      {"passing a rider stopped just behind it",
       [](RobotField &f) { ride_onto_rider(f, 1, 6, -0.01f); }, {1, kAny, 0, 0, 0}},
      // At rest the robot's own motion gives no direction: it goes where its bike points, and a
      // rider stopped there holds it, whichever way either of them drifts.
      {"at rest, drifting aside, behind a rider stopped where it points",
       [](RobotField &f) {
         ride_onto_rider(f, 0, -6, 0.01f);
         set_frame_velocity(f.robot, 0.01f, 0, 0);
         robot_steer_and_throttle(f.robot);
       },
       {0, kAny, kAny, kAny, 0}},
      // A nearly stopped bike's drift says nothing of where it goes: its footprint lies along
      // where it points, the robot's own and the other rider's alike. At rest and drifting aside,
      // the robot sees a rider stopped 7 ft where it points, and brakes as it does drifting
      // toward it (to its own drift speed: 0.01); a still rider 5 ft to the side of where it
      // points, level with its front wheel, leaves it on the throttle.
      {"at rest, drifting aside, behind a rider stopped 7 ft where it points",
       [](RobotField &f) { meet_rider(f, {0.01f, 0, 0, -7, 0, 0, 0}); },
       {0, kAny, 0.01f, 0.01f, 0}},
      {"at rest, drifting aside, beside a rider stopped off where it points",
       [](RobotField &f) { meet_rider(f, {0.01f, 0, 5, -2, 0, 0, 0}); }, {1, kAny, 0, 0, 0}},
      // At 20 ft/s, a rider stopped 4.5 ft beside the robot's line: turned toward the line, its
      // front wheel reaches into the robot's path; pointing along it, drifting away from the
      // line, it leaves room.
      {"riding onto a rider stopped beside its line, pointing across it",
       [](RobotField &f) { meet_rider(f, {0, -20, 4.5f, -10, -(float)M_PI / 2, 0, -0.01f}); },
       {0, kAny, 1, 1, 0}},
      {"passing a rider stopped beside its line, pointing along it, drifting across",
       [](RobotField &f) { meet_rider(f, {0, -20, 4.5f, -10, 0, 0.01f, 0}); }, {1, kAny, 0, 0, 0}},
      // Recovery, after the start: back to the line slowly with the feet down below 10 ft/s;
      // after 19 s without advancing the rider walks the bike; after 40 s it restarts at a
      // point of the line chosen by the race tick, riding again.
      {"recovering 5 s after the last advance",
       [](RobotField &f) {
         int tick = kDrop + at(30);
         f.robot->robot_recovery_level = 1;
         f.robot->robot_advance_tick = tick - at(5);
         f.robot->rear_contact.depth = 0.01f;
         f.step_at(tick);
       },
       {1, kAny, 0, 0, 1}},
      {"walking 20 s after the last advance",
       [](RobotField &f) {
         int tick = kDrop + at(30);
         f.robot->robot_recovery_level = 1;
         f.robot->robot_advance_tick = tick - at(20);
         f.robot->rear_contact.depth = 0.01f;
         f.step_at(tick);
       },
       {0, 0, 0, 0, 1}},
      {"restarting 41 s after the last advance",
       [](RobotField &f) {
         int tick = kDrop + at(45);
         f.robot->robot_recovery_level = 1;
         f.robot->robot_advance_tick = tick - at(41);
         f.robot->rear_contact.depth = 0.01f;
         f.step_at(tick);
         EXPECT_EQ(f.robot->robot_recovery_level, 3);
         EXPECT_EQ(f.robot->robot_point_index, tick % 50);
         EXPECT_EQ(f.robot->robot_advance_tick, tick);
       },
       {1, kAny, 0, 0, 1}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    RobotField f;
    c.act(f);
    const Controls &w = c.want;
    const float got[] = {f.robot->throttle, f.robot->clutch, f.robot->front_brake,
                         f.robot->rear_brake, f.robot->sit_dab};
    const float want[] = {w.throttle, w.clutch, w.front_brake, w.rear_brake, w.sit_dab};
    const char *names[] = {"throttle", "clutch", "front brake", "rear brake", "sit/dab"};
    for (int k = 0; k < 5; k++) {
      if (!isnan(want[k])) {
        EXPECT_NEAR(got[k], want[k], 1e-4f) << names[k];
      }
    }
  }
}

// The speed a robot may keep behind another rider straight ahead of it, both heading -z.
TEST(RobotRiding, TheSpeedCapBehindARiderFollowsItAndKeepsItsDistance) {
  const struct {
    float gap, leader_speed, seconds_after_drop, own_speed, target, cap;
  } cases[] = {
      {8, 10, 1, 30, 40, 10},     // at the gate: no closer than 12 ft, at the leader's speed
      {8, 10, 60, 30, 40, 8.5f},  // later it keeps back: 0.85 of it at 16.8 ft and closer
      {8, 10, 1, 30, 5, 5},       // never above its own target
      {100, 10, 1, 30, 40, 40},   // far ahead with room to brake: no cap yet
      {8, -10, 1, 30, 40, 0},     // a rider coming the other way has no speed along the path
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.gap);
    SCOPED_TRACE(c.seconds_after_drop);
    RobotField f;
    f.other = f.world.add_bike("crf450(2011)", 0, -c.gap);
    f.world.tick = kDrop + at(c.seconds_after_drop);
    set_frame_velocity(f.robot, 0, 0, -c.own_speed);
    set_frame_velocity(f.other, 0, 0, -c.leader_speed);
    VelocityFrame frame = robot_velocity_frame(f.robot);
    // Upright: the turn it leans into is a straight line, far to the side.
    float cap = robot_follow_speed_cap(f.robot, 1e6f, frame, c.own_speed, c.target, f.other);
    EXPECT_NEAR(cap, c.cap, 0.01f);
  }
}

// From set-up to two seconds after the drop: blips of 0.25 to 0.75 s every 2 to 2.5 s, then a
// launch within the personality's delay after the drop.
TEST(RobotRiding, BlipsAndLaunchDelaysStayWithinEachPersonalitysBounds) {
  const struct {
    const char *name;
    float delay_min, delay_max;
  } personalities[] = {{"orka", 0.2f, 0.4f}, {"vantel", 0.2f, 0.4f}, {"dosk", 0, 0.1f}};
  const float tick = 1.0f / 128;
  for (const auto &p : personalities) {
    for (int run = 0; run < 5; run++) {
      SCOPED_TRACE(p.name);
      SCOPED_TRACE(run);
      RobotField f(p.name);
      std::vector<int> blips, rests;  // lengths in ticks, of the runs ended before the starter
      int run_start = 0, on = 0, launch = -1;
      for (int t = 0; t < kDrop + at(2); t++) {
        f.step_at(t);
        if (t < kStarter) {
          int now_on = f.robot->throttle > 0.5f;
          if (now_on != on && t > 0) (on ? blips : rests).push_back(t - run_start), run_start = t;
          on = now_on;
        }
        if (launch < 0 && f.robot->clutch > 0) launch = t;
      }
      ASSERT_GE(blips.size(), 2u);
      for (int b : blips) {
        EXPECT_GE(b * tick, 0.25f - tick);
        EXPECT_LE(b * tick, 0.75f + tick);
      }
      // The first rest comes from the first draw (up to 2 s).
      for (size_t i = 1; i < rests.size(); i++) {
        EXPECT_GE(rests[i] * tick, 2 - tick);
        EXPECT_LE(rests[i] * tick, 2.5f + tick);
      }
      ASSERT_GE(launch, kDrop);
      float delay = (launch - kDrop) * tick;
      EXPECT_GE(delay, p.delay_min - tick);
      EXPECT_LE(delay, p.delay_max + tick);
    }
  }
}

}  // namespace

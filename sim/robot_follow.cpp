// Robot line following: advancing along the current line, picking and joining the next
// section's line, the start at the gate, and recovery when the robot has lost its line.
#include "sim/robot_follow.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "platform/log.h"
#include "services/random.h"
#include "services/settings.h"
#include "sim/collision.h"
#include "sim/lap_progress.h"
#include "sim/robot_analysis.h"
#include "sim/robot_local.h"
#include "sim/robot_steer.h"
#include "terrain/terrain.h"

RobotRaceHooks robot_race_hooks;

const Personality personality_table[kPersonalityCount] = {
    {"empty", 0, 0, 0, 0, 0},     {"orka", 0, 0, 1, 0.2f, 0.4f},  {"vantel", 2, 1, 10, 0.2f, 0.4f},
    {"dosk", 1, 0, 10, 0, 0.1f},  {"tester", 3, 3, 1, 0.2f, 0.4f},
};

constexpr RiderAids kRobotAids =
    kAidStopWheelies | kAidStopStoppies | kAidFrontAntilock | kAidRearAntilock | kAidAutoShift;
constexpr float kReach = 60;           // ft: how far ahead the point index may run
constexpr float kRecoveryReach = 30;   // ft, at recovery level 3
constexpr float kPassDistance = 4;     // ft: a point this close is always passed
constexpr int kPickAhead = 10;         // points before the line's end the next line is picked
constexpr int kKeptBehind = 30;        // points kept behind the point index at a pick
constexpr int kLeadIn = 5;             // copies of the first point before a robot's first line
constexpr int kFirstAdvanceTick = 30 * kTicksPerSecond;
constexpr int kLostTicks = 40 * kTicksPerSecond;
constexpr int kWalkTicks = 19 * kTicksPerSecond;
constexpr int kHookedTicks = 5 * kTicksPerSecond;
constexpr float kStandClear = 1;  // ft

// ---- The current line ---------------------------------------------------------------------------

static float horizontal_distance2(const LinePoint &p, const dReal *c) {
  float dx = p.x - (float)c[0], dz = p.z - (float)c[2];
  return dx * dx + dz * dz;
}

static void empty_current_line(Bike *bike) {
  if (bike->robot_line) bike->robot_line->count = 0;
  bike->robot_point_index = 0;
}

static void advance(Bike *bike, int tick) {
  int n = robot_line_length(bike), i = bike->robot_point_index;
  if (i < 0 || i >= n) return;
  // A finished robot's line ends at its place in the park: it rides up to it (robot_step).
  if (bike->finished && i == n - 1) return;
  dBodyID frame = bike->bodies[kBodyFrame];
  const dReal *c = dBodyGetPosition(frame);
  const LinePoint &p = robot_line_point(bike, i);
  float reach = bike->robot_recovery_level >= 3 ? kRecoveryReach : kReach;
  float d2 = horizontal_distance2(p, c);
  if (!(d2 < reach * reach)) return;
  if (i > 0 && d2 > kPassDistance * kPassDistance) {
    // A point whose segment runs back against the bike stays ahead until the bike gets there.
    const LinePoint &q = robot_line_point(bike, i - 1);
    float sx = p.x - q.x, sy = p.y - q.y, sz = p.z - q.z;
    dVector3 z;
    body_axis(frame, 2, z);
    if (sx * sx + sy * sy + sz * sz > 1 && -(sx * z[0] + sz * z[2]) < 0) return;
  }
  bike->robot_advance_tick = tick;
  if (++bike->robot_point_index >= n) empty_current_line(bike);
  if (bike->robot_recovery_level > 0) bike->robot_recovery_level--;
}

float robot_line_progress(const Bike *bike) {
  int n = robot_line_length(bike);
  if (n <= 0) return 0;
  int index = bike->robot_point_index;
  if (index > n) index = n;
  if (index <= 0) return 0;
  dBodyID frame = bike->bodies[kBodyFrame];
  const dReal *c = dBodyGetPosition(frame);
  dVector3 z;
  body_axis(frame, 2, z);
  auto ahead_of_bike = [&](int i) {
    const LinePoint &p = robot_line_point(bike, i);
    return -((p.x - c[0]) * z[0] + (p.y - c[1]) * z[1] + (p.z - c[2]) * z[2]);
  };
  double next = 0;
  for (int i = index - 1; i >= 0; i--) {
    double s = ahead_of_bike(i);
    if (s >= 0) {
      next = s;
      continue;
    }
    if (i == index - 1) return (float)index;
    double u = next - s > 0 ? -s / (next - s) : 0;
    float progress = (float)(i + 1) + (float)clampd(u, 0, 1);
    return isfinite(progress) ? progress : (float)(i + 1);
  }
  return 0;
}

// ---- Picking the next line ----------------------------------------------------------------------

// The race tick of the last gate position the second rider passed, and the robot's lead there
// in ticks (0 unless the robot heads the order with someone behind it).
static int lead_ticks(const Bike *bike) {
  const Bike *leader = bike_race_hooks.leader ? bike_race_hooks.leader(bike_race_hooks.user)
                                              : nullptr;
  const Bike *second =
      robot_race_hooks.second ? robot_race_hooks.second(robot_race_hooks.user) : nullptr;
  if (leader != bike || !second) return 0;
  int position = second->gates_passed - 1;
  int theirs = bike_gate_tick(second, position), mine = bike_gate_tick(bike, position);
  return theirs > 0 && mine > 0 && theirs > mine ? theirs - mine : 0;
}

static float uniform() { return (float)(random_next() & 0x7fffffff) * (1.0f / 2147483648.0f); }

// How well a slot's line carries on from the end of the current line (0 to 10).
static float join_match(const Bike *bike, const LineRecord &slot) {
  int n = robot_line_length(bike);
  if (n < 3) {
    if (!line_in_use(&slot)) return 0;
    const dReal *c = dBodyGetPosition(bike->bodies[kBodyFrame]);
    const LinePoint &p = slot.points[0];
    float dx = p.x - (float)c[0], dy = p.y - (float)c[1], dz = p.z - (float)c[2];
    float m = clampf((100 - sqrtf(dx * dx + dy * dy + dz * dz)) / 96, 0, 1);
    return 10 * m * m * m;
  }
  if (!line_in_use(&slot) || slot.point_count < 2) return 0;
  float o[3];
  const LinePoint &a = robot_line_point(bike, n - 3), &b = robot_line_point(bike, n - 2),
                  &e = robot_line_point(bike, n - 1);
  circle_through_points(o, &a, &b, &e);
  auto radius = [&](const LinePoint &p) { return hypotf(p.x - o[0], p.z - o[2]); };
  float r = radius(e), d0 = radius(slot.points[0]), d1 = radius(slot.points[1]);
  float ma = clampf((15 - (fabsf(e.speed) - fabsf(slot.points[0].speed))) / 5, 0, 1);
  float mb = clampf((5 - fabsf(r - d0)) / 3.5f, 0, 1);
  float mc = clampf((3 - fabsf(d1 - d0)) / 2, 0, 1);
  float bc = mb * mc;
  float match = ma * bc * bc * bc;
  return isfinite(match) ? match : 0;
}

// Replaces points a + 1 .. b - 1 of the line by a cubic from point a (or the bike, for a = 0)
// to point b, so the robot rides smoothly onto the new line.
static void join_lines(Bike *bike, int a, int b) {
  int n = robot_line_length(bike);
  if (a < 0 || b <= a + 1 || b >= n) return;
  LinePoint &pa = robot_line_point(bike, a), &pb = robot_line_point(bike, b);
  if (pa.speed < 0 || pb.speed < 0) return;
  float span = (float)(b - a);
  float p0[3], t0[3], p1[3] = {pb.x, pb.y, pb.z}, t1[3];
  dBodyID frame = bike->bodies[kBodyFrame];
  if (a >= 1) {
    const LinePoint &pp = robot_line_point(bike, a - 1);
    p0[0] = pa.x, p0[1] = pa.y, p0[2] = pa.z;
    t0[0] = (pa.x - pp.x) * span, t0[1] = (pa.y - pp.y) * span, t0[2] = (pa.z - pp.z) * span;
  } else {
    const dReal *c = dBodyGetPosition(frame);
    dVector3 z;
    body_axis(frame, 2, z);
    for (int k = 0; k < 3; k++) {
      p0[k] = (float)c[k];
      t0[k] = (float)-z[k] * 7.5f * span;
    }
  }
  if (b + 1 < n) {
    const LinePoint &pn = robot_line_point(bike, b + 1);
    t1[0] = (pn.x - pb.x) * span, t1[1] = (pn.y - pb.y) * span, t1[2] = (pn.z - pb.z) * span;
  } else {
    // A one-point line gives no direction of its own: arrive along the chord.
    for (int k = 0; k < 3; k++) t1[k] = p1[k] - p0[k];
  }
  float lean_a = pa.lean, lean_b = pb.lean, speed_a = pa.speed, speed_b = pb.speed;
  for (int i = a + 1; i < b; i++) {
    float u = (float)(i - a) / span, u2 = u * u, u3 = u2 * u;
    LinePoint &q = robot_line_point(bike, i);
    float out[3];
    for (int k = 0; k < 3; k++) {
      out[k] = p0[k] + t0[k] * u + (3 * (p1[k] - p0[k]) - 2 * t0[k] - t1[k]) * u2 +
               (2 * (p0[k] - p1[k]) + t0[k] + t1[k]) * u3;
    }
    q.x = out[0], q.y = out[1], q.z = out[2];
    q.lean = lean_a + (lean_b - lean_a) * u;
    q.speed = fminf(q.speed, speed_a + (speed_b - speed_a) * u);
  }
}

// Appends the winner's points to the current line (the oldest points behind the robot go).
static void take_line(Bike *bike, const LineRecord &winner) {
  GrowArray *line = bike->robot_line;
  int drop = bike->robot_point_index - kKeptBehind;
  if (drop > 0) {
    memmove(line->data, (char *)line->data + (size_t)drop * sizeof(LinePoint),
            (size_t)(line->count - drop) * sizeof(LinePoint));
    line->count -= drop;
    bike->robot_point_index = kKeptBehind;
  }
  if (line->count == 0) {
    for (int i = 0; i < kLeadIn; i++) grow_array_append(line, &winner.points[0]);
  }
  int before = line->count;
  for (int i = 0; i < winner.point_count; i++) {
    if (!grow_array_append(line, &winner.points[i])) break;
  }
  int a = before - kLeadIn > bike->robot_point_index ? before - kLeadIn : bike->robot_point_index;
  join_lines(bike, a, before);
}

// Picks and joins the next section's line; 0 when that section has no line at all.
static int pick_next_line(Bike *bike, int tick) {
  int section = line_section_index(bike->robot_pick_section);
  if (section < 0 || section >= line_section_count) return 0;
  LineRecord *slots = line_sections[section].slots;
  int first_in_use = -1;
  for (int i = 0; i < kLineSlots && first_in_use < 0; i++) {
    if (line_in_use(&slots[i])) first_in_use = i;
  }
  if (first_in_use < 0) return 0;

  const Personality &who = personality_table[bike->personality];
  int rule = (float)(lead_ticks(bike) * physics_step) > who.lead_time ? who.leading_rule
                                                                        : who.base_rule;
  static int cost[kLineSlots][kLineSlots];
  static unsigned char choice[(kRobotPickSections - 1) * kLineSlots * kLineSlots];
  line_chain_costs(choice, cost, bike->robot_pick_section, kRobotPickSections, rule);
  float best[kLineSlots], least = (float)kLineChainImpossible;
  for (int s = 0; s < kLineSlots; s++) {
    int b = kLineChainImpossible;
    for (int j = 0; j < kLineSlots; j++) b = cost[s][j] < b ? cost[s][j] : b;
    best[s] = (float)b;
    least = fminf(least, best[s]);
  }
  float clock = (float)(tick * physics_step);
  float prefer = clampf((clock - 40) * 0.05f, 0, 1);
  int chosen = rule <= 2 ? *chosen_line_slot(rule, section) : 0;
  // An empty slot is never a candidate: its weight (raised for section 0 like every other)
  // and its never-picked rest would otherwise let it win and leave the robot without a line.
  int winner = first_in_use;
  float top = 0, top_weight = 0, top_match = 0;
  for (int s = 0; s < kLineSlots; s++) {
    if (!line_in_use(&slots[s])) continue;
    float weight = best[s] > 0 ? least / best[s] : 1;
    if (chosen != 0 && slots[s].line_id == chosen) weight += (1 - weight) * prefer;
    if (section == 0) weight = 0.8f + 0.2f * weight;
    float match = join_match(bike, slots[s]);
    float since = (float)((double)(tick - slots[s].last_picked_tick) * physics_step);
    float score = weight * clampf(since / 3, 0, 1) + match;
    if (score > top) winner = s, top = score, top_weight = weight, top_match = match;
  }
  const LineRecord &won = slots[winner];
  if (debug_level > 0) {
    log_printf("auto pilot: picking %d score = %f match = %f last_picked = %f\n", winner,
               top_weight, top_match, (tick - won.last_picked_tick) * physics_step);
  }
  // Other robots picking now shun this line and the lines that end where it ends.
  const LinePoint &end = won.points[won.point_count - 1];
  for (LineRecord &slot : line_sections[section].slots) {
    if (&slot == &won || !line_in_use(&slot)) continue;
    const LinePoint &e = slot.points[slot.point_count - 1];
    float dx = e.x - end.x, dy = e.y - end.y, dz = e.z - end.z;
    if (dx * dx + dy * dy + dz * dz < 9) slot.last_picked_tick = tick;
  }
  slots[winner].last_picked_tick = tick;
  bike->followed_line_ids[bike->robot_pick_section % 4] = won.line_id;
  int first_pick = bike->robot_pick_section == 0;
  bike->robot_pick_section++;
  take_line(bike, won);
  if (first_pick) {
    const LinePoint first = robot_line_point(bike, 0);
    int n = robot_line_length(bike), i = 0;
    while (i < n) {
      const LinePoint &q = robot_line_point(bike, i);
      float dx = q.x - first.x, dy = q.y - first.y, dz = q.z - first.z;
      if (dx * dx + dy * dy + dz * dz > 100) break;
      i++;
    }
    bike->robot_point_index = i < n ? i : n - 1;
    bike->robot_advance_tick = kFirstAdvanceTick;
  }
  return 1;
}

// ---- The start --------------------------------------------------------------------------------

static int second_gear(const Bike *bike) { return bike->model.gear_ratios[1] > 0 ? 1 : 0; }

// At the gate: clutch out, brakes on, feet down, in second gear, with the given throttle.
static void hold_at_gate(Bike *bike, float throttle) {
  bike_set_auto_shift(bike, 0);
  bike_set_sit_dab(bike, 1);
  bike_set_clutch(bike, 0);
  bike_set_front_brake(bike, 1);
  bike_set_rear_brake(bike, 1);
  bike_set_steering(bike, 0);
  bike->gear = second_gear(bike);
  bike_set_throttle(bike, throttle);
}

float robot_launch(Bike *bike, float t) {
  float c = clampf(4 * t, 0, 1);
  bike_set_auto_shift(bike, c >= 0.75f);
  if (c < 0.75f) bike->gear = second_gear(bike);
  bike_set_throttle(bike, 1);
  bike_set_sit_dab(bike, 1 - c);
  bike_set_clutch(bike, c);
  bike_set_front_brake(bike, 0);
  bike_set_rear_brake(bike, 0);
  bike_set_steering(bike, 0);
  return c;
}

// The start procedure while the gate is still up or just down; 1 when it set the controls.
static int start_procedure(Bike *bike, int tick) {
  float now = (float)(tick * physics_step);
  float drop = (float)(bike_start_tick() * physics_step);
  float starter = (float)(robot_starter_tick() * physics_step);
  if (!(now < drop + 5)) return 0;
  float &r = bike->robot_launch_value;
  if (r == 0) r = (float)(random_next() & 0x7fffffff) * (1.0f / 1073741824.0f);
  if (now < starter) {
    // Blips of the throttle for 0.25 to 0.75 s every 2 to 2.5 s.
    if (r < 0) {
      hold_at_gate(bike, 1);
      if (now > -r) r = fminf(now + 2 + 0.5f * uniform(), starter);
    } else {
      hold_at_gate(bike, 0);
      if (now > r) r = -(now + 0.25f + 0.5f * uniform());
    }
    return 1;
  }
  if (r <= starter) r = starter + 0.125f + 0.375f * uniform();
  if (r < drop) {
    if (now < r) {
      hold_at_gate(bike, 0);
      return 1;
    }
    const Personality &who = personality_table[bike->personality];
    r = drop + who.launch_delay_min + (who.launch_delay_max - who.launch_delay_min) * uniform();
  }
  if (now < r) {
    hold_at_gate(bike, 1);
    return 1;
  }
  if (now < r + 2) {
    robot_launch(bike, now - r);
    return 1;
  }
  return 0;
}

// ---- Recovery -----------------------------------------------------------------------------------

// The rider walks the bike along (dx, dz): the front wheel pulled along at 5 ft/s, the frame
// held up.
static void walk_bike(Bike *bike, float dx, float dz) {
  float len = sqrtf(dx * dx + dz * dz);
  float velocity[3] = {0, 0, 0};
  if (len > 0) velocity[0] = 5 * dx / len, velocity[2] = 5 * dz / len;
  pull_body_velocity(bike->bodies[kBodyFrontWheel], kG * bike->total_mass, velocity);
  dBodyAddForce(bike->bodies[kBodyFrame], 0, 16 * bike->total_mass, 0);
  dJointID steering = bike->joints[kJointSteering];
  float angle = (float)(dJointGetHingeAngle(steering) + dJointGetHingeAngleRate(steering));
  bike_set_steering(bike, clampf(-0.25f * angle, -1, 1));
  bike_set_sit_dab(bike, 1);
  bike_set_clutch(bike, 0);
  bike_set_throttle(bike, 0);
  bike_set_front_brake(bike, 0);
  bike_set_rear_brake(bike, 0);
}

static void recover(Bike *bike, int tick) {
  int n = robot_line_length(bike);
  if (tick - bike->robot_advance_tick > kLostTicks) {
    bike->robot_recovery_level = 3;
    bike->robot_point_index = tick % n;
    bike->robot_advance_tick = tick;
  }
  const LinePoint &p = robot_line_point(bike, bike->robot_point_index);
  int k = (int)floorf(robot_line_progress(bike));
  int jump = robot_jump_ahead(bike, k);
  dBodyID frame = bike->bodies[kBodyFrame];
  if (tick - bike->robot_advance_tick <= kWalkTicks) {
    // Ride slowly toward the point.
    float v = (float)body_speed(frame);
    dVector3 w, local;
    frame_local_angular_velocity(bike, w);
    bike_set_sit_dab(bike, 0);
    float lean = body_lean_angle(frame);
    dBodyGetPosRelPoint(frame, p.x, p.y, p.z, local);
    float x = (float)local[0], z = (float)local[2];
    float limit = 0.5f, target = 15;
    if (v < 10) {
      bike_set_sit_dab(bike, 1);
      limit = 1.0f / 6;
      if (fabsf(lean) > 1.0f / 6) target = 5;
    } else if (v < 20) {
      limit = 0.5f * (1.0f / 3 + (2.0f / 3) * (v - 10) / 10);
    }
    float wanted = fabsf(x) <= -z ? clampf(0.5f * x / z, -limit, limit) : (x >= 0 ? -limit : limit);
    if (-z < 4 * fabsf(x) || (jump >= k && jump <= k + 8)) bike->robot_recovery_level = 3;
    float steer = 2 * ((float)w[2] - clampf(4 * (wanted - lean), -4, 4));
    bike_set_steering(bike, clampf(steer, -1, 1));
    robot_pedals(bike, v, target);
    return;
  }
  const dReal *c = dBodyGetPosition(frame);
  walk_bike(bike, p.x - (float)c[0], p.z - (float)c[2]);
}

// ---- Hooked bikes -------------------------------------------------------------------------------

// Two bikes that lean on each other, or whose parts have hooked into each other, hold together
// whatever their riders do: riding toward the point pushes the pair on at a crawl and walking
// lifts them both, and a restart only gives the robot another point to head for. A robot in
// recovery that has touched the same bike for 5 s lifts its bike clear of it: the pair test
// leaves the two apart until they stand clear of each other.
static void lift_clear_of_hooked_bike(Bike *bike, int tick) {
  if (bike->clear_of_slot >= 0) {
    const Bike *other = robot_race_hooks.bike_in_slot
                            ? robot_race_hooks.bike_in_slot(robot_race_hooks.user,
                                                            bike->clear_of_slot)
                            : nullptr;
    CollisionBound mine = bike_collision_bound(bike);
    // A finisher walking clear of the bike stops a foot beyond touching distance.
    if (bike->finished) mine.radius += kStandClear;
    if (!other || !collision_bounds_overlap(mine, bike_collision_bound(other)))
      bike->clear_of_slot = -1;
    return;
  }
  // A finished robot is off the course: nothing it touches there holds up a race.
  if (bike->finished || bike->robot_recovery_level == 0 || bike->touching_slot < 0) return;
  if (tick - bike->touching_last_tick > 1 || tick - bike->touching_since_tick < kHookedTicks)
    return;
  bike->clear_of_slot = bike->touching_slot;
  bike->touching_slot = -1;
}

// ---- After the finish ---------------------------------------------------------------------------

constexpr float kAtRestSpeed = 1;      // ft/s
constexpr int kAtRestTicks = 3 * kTicksPerSecond;
constexpr float kArrivedDistance = 2;  // ft from its place
constexpr float kArrivingDistance = 10;
constexpr float kMissedDistance = 3;   // ft aside: places lie 11 ft apart
constexpr float kOffTheLines = 8;      // ft from every racing line: a bike length
constexpr float kFinisherDabSpeed = 5;  // ft/s
constexpr float kNearby = 16;          // ft: bikes farther apart have bounds that cannot meet

static const Bike *bike_in_slot(int slot) {
  return robot_race_hooks.bike_in_slot ? robot_race_hooks.bike_in_slot(robot_race_hooks.user, slot)
                                       : nullptr;
}

// Whether the robot has come to its place, the end of its line: there, or past it (1); or past
// it more than kMissedDistance aside (2), where it would stand in a neighbour's place.
static int arrived(const Bike *bike) {
  const LinePoint &end = robot_line_point(bike, robot_line_length(bike) - 1);
  dBodyID frame = bike->bodies[kBodyFrame];
  const dReal *c = dBodyGetPosition(frame);
  float d2 = horizontal_distance2(end, c);
  if (d2 < kArrivedDistance * kArrivedDistance) return 1;
  dVector3 z;
  body_axis(frame, 2, z);
  float ahead = -((end.x - (float)c[0]) * (float)z[0] + (end.z - (float)c[2]) * (float)z[2]);
  if (!(d2 < kArrivingDistance * kArrivingDistance && ahead <= 0)) return 0;
  return d2 < kMissedDistance * kMissedDistance ? 1 : 2;
}

// The way a finished robot at rest walks its bike: away from the bike it was lifted clear of,
// or else away from every finished bike at rest whose bound comes within a foot of its own (a
// place missed or a robot held up short of its own beside a neighbour), each pushing the harder
// the deeper they meet. 0 when it stands clear of them all.
static int walk_clear_direction(const Bike *bike, float *dx, float *dz) {
  const dReal *c = dBodyGetPosition(bike->bodies[kBodyFrame]);
  *dx = *dz = 0;
  if (const Bike *other = bike->clear_of_slot >= 0 ? bike_in_slot(bike->clear_of_slot) : nullptr) {
    const dReal *o = dBodyGetPosition(other->bodies[kBodyFrame]);
    *dx = (float)(c[0] - o[0]), *dz = (float)(c[2] - o[2]);
    if (!(*dx * *dx + *dz * *dz > 0.01f)) {
      dVector3 z;
      body_axis(bike->bodies[kBodyFrame], 2, z);
      *dx = (float)-z[0], *dz = (float)-z[2];
    }
    return 1;
  }
  if (!robot_race_hooks.bike_slots) return 0;
  CollisionBound mine = {};
  int slots = robot_race_hooks.bike_slots(robot_race_hooks.user), pushed = 0, bound = 0;
  for (int slot = 0; slot < slots; slot++) {
    const Bike *other = bike_in_slot(slot);
    if (!other || other == bike || !other->finished) continue;
    dBodyID frame = other->bodies[kBodyFrame];
    const dReal *o = dBodyGetPosition(frame);
    if ((o[0] - c[0]) * (o[0] - c[0]) + (o[2] - c[2]) * (o[2] - c[2]) > kNearby * kNearby ||
        body_speed(frame) >= kAtRestSpeed)
      continue;
    if (!bound) mine = bike_collision_bound(bike), bound = 1;
    CollisionBound theirs = bike_collision_bound(other);
    float ox = (float)(mine.centre[0] - theirs.centre[0]);
    float oz = (float)(mine.centre[2] - theirs.centre[2]);
    float d = hypotf(ox, oz), reach = (float)(mine.radius + theirs.radius) + kStandClear;
    if (!(d < reach) || !(d > 0.01f)) continue;
    *dx += ox / d * (reach - d), *dz += oz / d * (reach - d);
    pushed = 1;
  }
  return pushed && *dx * *dx + *dz * *dz > 0.0001f;
}

// A finished robot rides the rest of its line to its place in the park (robot_park.cpp) and
// stops there for good on arrival. Held up short of it for 3 s with its rider on, circling for
// 12 s without passing a point of its line, or past it by more than 3 ft aside, it goes on from
// where it is to a place of its own; where it finds none, it stops for good off the racing lines
// (or there, past its place), and on a racing line it rides on once it can. It never recovers,
// restarts or lifts clear: a finisher at rest stays at rest. One that has stopped while still
// lifted clear of a bike, or inside the bound of a finished bike at rest, walks its bike away
// until they stand apart, so that no two are left standing inside each other. 1 when this set
// the controls; 0 while the robot rides on.
static int ride_after_finish(Bike *bike, int tick) {
  bike->robot_recovery_level = 0;
  int n = robot_line_length(bike);
  dBodyID frame = bike->bodies[kBodyFrame];
  const dReal *c = dBodyGetPosition(frame);
  if (n > 0 && bike->robot_point_index >= 0 && bike->robot_point_index < n) {
    if (!rider_on_bike(bike) || body_speed(frame) >= kAtRestSpeed) bike->robot_advance_tick = tick;
    int come = arrived(bike);
    if (come == 2 && robot_park_again(bike)) {
      bike->robot_advance_tick = tick;
    } else if (come) {
      empty_current_line(bike);
    } else if (tick - bike->robot_advance_tick > kAtRestTicks ||
               robot_park_circling(bike, tick)) {
      if (robot_park_again(bike) ||
          robot_near_racing_line((float)c[0], (float)c[2], kOffTheLines))
        bike->robot_advance_tick = tick;
      else
        empty_current_line(bike);
    }
  }
  if (robot_line_length(bike) > 0) return 0;
  float dx, dz;
  if (!rider_on_bike(bike) || !walk_clear_direction(bike, &dx, &dz)) {
    robot_stand(bike);
    return 1;
  }
  walk_bike(bike, dx, dz);
  return 1;
}

// ---- The tick -----------------------------------------------------------------------------------

// Whether race set-up's lines gave the robots anything to ride; told once per loaded file.
static void note_no_lines() {
  static const LineSection *noted;
  static int noted_count = -1;
  if (noted == line_sections && noted_count == line_id_counter) return;
  noted = line_sections;
  noted_count = line_id_counter;
  log_printf("auto pilot: no robot lines for %s: robots stand at their gates\n",
             track_dir ? track_dir : "this track");
}

void robot_step(Bike *bike) {
  if (bike->personality <= 0 || bike->personality >= kPersonalityCount) return;
  bike->aids |= kRobotAids;
  int tick = bike_race_tick();
  lift_clear_of_hooked_bike(bike, tick);
  if (bike->finished && ride_after_finish(bike, tick)) return;
  advance(bike, tick);
  int n = robot_line_length(bike), section_empty = line_section_count <= 0;
  if ((n == 0 || bike->robot_point_index >= n - kPickAhead) && line_section_count > 0 &&
      !bike->finished)
    section_empty = !pick_next_line(bike, tick);
  n = robot_line_length(bike);
  if (bike->robot_point_index < 0 || bike->robot_point_index >= n) {
    if (bike->robot_pick_section == 0 && section_empty) note_no_lines();
    robot_stand(bike);
    return;
  }
  if (start_procedure(bike, tick)) return;
  if (bike->robot_recovery_level == 0)
    robot_steer_and_throttle(bike);
  else
    recover(bike, tick);
  // A finisher creeping to its place or held up short of it keeps its feet down: at a walk the
  // bike would topple, and one lying on its side never gets going again.
  if (bike->finished && body_speed(bike->bodies[kBodyFrame]) < kFinisherDabSpeed)
    bike_set_sit_dab(bike, 1);
}

// ---- Target points ------------------------------------------------------------------------------

// The next gate's centre; without a course, a point straight ahead of the bike.
static int next_gate_centre(const Bike *bike, float out[3]) {
  int entry = lap_sequence_entry(bike->gates_passed);
  int gate = entry >= kUntimedGate ? entry - kUntimedGate : entry;
  if (entry < 0 || gate < 0 || gate >= timing_gate_count) {
    dVector3 ahead;
    dBodyGetRelPointPos(bike->bodies[kBodyFrame], 0, 0, -10, ahead);
    for (int k = 0; k < 3; k++) out[k] = (float)ahead[k];
    return 1;
  }
  for (int k = 0; k < 3; k++) out[k] = timing_gate_array[gate].centre[k];
  return 1;
}

// The in-use slot of database section section with the shortest section time, or null.
static const LineRecord *fastest_line(int section) {
  if (section < 0 || section >= line_section_count) return nullptr;
  const LineRecord *best = nullptr;
  for (const LineRecord &slot : line_sections[section].slots) {
    if (line_in_use(&slot) && (!best || slot.section_time < best->section_time)) best = &slot;
  }
  return best;
}

static void copy_point(const LinePoint &p, float out[3]) {
  out[0] = p.x, out[1] = p.y, out[2] = p.z;
}

static int human_target(const Bike *bike, float out[3], int ahead) {
  int timed = count_timing_gates(bike->gates_passed) + ahead;
  const LineRecord *line = fastest_line(line_section_index(timed));
  if (!line || line->point_count < 2 || ahead > 1) return next_gate_centre(bike, out);
  const dReal *c = dBodyGetPosition(bike->bodies[kBodyFrame]);
  int nearest = 0;
  float nearest2 = 0;
  for (int i = 0; i < line->point_count; i++) {
    const LinePoint &p = line->points[i];
    float dx = p.x - (float)c[0], dy = p.y - (float)c[1], dz = p.z - (float)c[2];
    float d2 = dx * dx + dy * dy + dz * dz;
    if (i == 0 || d2 < nearest2) nearest = i, nearest2 = d2;
  }
  if (nearest == line->point_count - 1) return human_target(bike, out, ahead + 1);
  int at = nearest + 4;
  if (at < line->point_count) {
    copy_point(line->points[at], out);
    return 1;
  }
  const LineRecord *next = fastest_line(line_section_index(timed + 1));
  if (!next) {
    copy_point(line->points[nearest], out);
    return 1;
  }
  at -= line->point_count;
  copy_point(next->points[at < next->point_count ? at : next->point_count - 1], out);
  return 1;
}

int next_target_point(const Bike *bike, float out[3], int sections_ahead) {
  if (bike->personality == 0) return human_target(bike, out, sections_ahead);
  int n = robot_line_length(bike), i = bike->robot_point_index;
  if (i >= 0 && i < n) {
    copy_point(robot_line_point(bike, i), out);
    return 1;
  }
  return next_gate_centre(bike, out);
}

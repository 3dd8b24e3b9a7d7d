// Robot steering and speed: the target speed off the line with its caps, the aim point, the
// lean the turn needs and the steering that rolls the bike to it, and the pedals.
#include "sim/robot_steer.h"

#include <math.h>
#include <string.h>

#include "sim/robot_follow.h"
#include "sim/robot_local.h"
#include "terrain/terrain.h"

constexpr float kMinSpeed = 1.0f / 64;    // ft/s: a bike at rest still divides by this
constexpr float kMinTan = 1e-6f;          // an upright bike leans into a very wide turn
constexpr float kMaxLeanRadius = 1e6f;    // ft
constexpr float kMaxGripAngle = 1.1780972f;  // 3 pi / 8
constexpr int kGripPoints = 5;            // line points k + 4 down to k tested for grip
constexpr int kGripHold = 16;             // ticks (1/8 s) the throttle keeps falling after a cut
constexpr float kThrottleRate = 1.0f / 32;  // per tick
constexpr float kNearlyStopped = 1;       // ft/s: a bike slower gives no direction of travel
constexpr float kParkPathAhead = 20;      // ft of a finisher's way looked along
constexpr float kHalfFootprint = 2;       // ft: half a footprint's width

VelocityFrame robot_velocity_frame(const Bike *bike) {
  VelocityFrame f;
  dBodyID frame = bike->bodies[kBodyFrame];
  const dReal *p = dBodyGetPosition(frame), *v = dBodyGetLinearVel(frame);
  double speed = length3(v);
  for (int k = 0; k < 3; k++) f.centre[k] = (float)p[k];
  if (speed > 0 && isfinite(speed)) {
    for (int k = 0; k < 3; k++) f.forward[k] = (float)(v[k] / speed);
  } else {
    speed = 0;
    f.forward[0] = f.forward[1] = 0;
    f.forward[2] = -1;
  }
  f.speed = (float)speed;
  f.right[0] = -f.forward[2];
  f.right[1] = 0;
  f.right[2] = f.forward[0];
  for (int k = 0; k < 3; k++) f.third[k] = -f.forward[k];
  return f;
}

static float dotf(const float *a, const float *b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

float turn_radius_to_point(const float target[3], float lean_radius, const VelocityFrame &frame) {
  float d[3] = {target[0] - frame.centre[0], target[1] - frame.centre[1],
                target[2] - frame.centre[2]};
  float x = dotf(d, frame.right), y = -dotf(d, frame.third);
  if (!(y > 0)) return x >= 0 ? 10 : -10;
  // Seen from the turn the bike leans into (centre C, to its side), the target is pushed on
  // beyond the lean circle so that the radius asked for curves toward it.
  float cx = lean_radius, tx = x - cx, ty = y;
  float dist = sqrtf(tx * tx + ty * ty);
  float qx = cx, qy = 0;
  if (dist > 0) {
    qx = cx + fabsf(lean_radius) * tx / dist;
    qy = fabsf(lean_radius) * ty / dist;
  }
  float x2 = x + 2 * (x - qx), y2 = y + 2 * (y - qy);
  if (fabsf(x2) < 1e-6f) x2 = x2 < 0 ? -1e-6f : 1e-6f;
  return (x2 * x2 + y2 * y2) / (2 * x2);
}

void bike_footprint_corners(float out[4][3], const float centre[3], const VelocityFrame &frame,
                            float a, float b, float c, float d) {
  for (int i = 0; i < 4; i++) {
    float side = i < 2 ? a : c, along = (i == 0 || i == 3) ? b : d;
    out[i][0] = centre[0] + frame.right[0] * side + frame.third[0] * along;
    out[i][1] = 0;
    out[i][2] = centre[2] + frame.right[2] * side + frame.third[2] * along;
  }
}

static float clampf01(float v) { return clampf(v, 0, 1); }

float robot_follow_speed_cap(Bike *bike, float lean_radius, const VelocityFrame &frame,
                             float speed, float target_speed, const Bike *other) {
  float t = (float)((bike_race_tick() - bike_start_tick()) * physics_step);
  if (t > 100) t = 100;
  float k = clampf01((t - 3) / 2) * clampf01((120 - t) / 100);
  float follow = 12 + 8 * k;
  dBodyID body = other->bodies[kBodyFrame];
  const dReal *op = dBodyGetPosition(body), *ov = dBodyGetLinearVel(body);
  float c[3], dv[3], vel[3];
  for (int i = 0; i < 3; i++) {
    c[i] = frame.centre[i] + frame.right[i] * lean_radius;
    dv[i] = (float)op[i] - c[i];
    vel[i] = (float)ov[i];
  }
  float dd = dotf(dv, dv);
  if (dd > 0) {
    float along = dotf(vel, dv) / dd;
    for (int i = 0; i < 3; i++) vel[i] -= along * dv[i];
  }
  float leader = dotf(vel, frame.third) < 0 ? sqrtf(dotf(vel, vel)) : 0;
  float gap[3] = {(float)op[0] - frame.centre[0], (float)op[1] - frame.centre[1],
                  (float)op[2] - frame.centre[2]};
  float distance = sqrtf(dotf(gap, gap));
  if (distance >= follow) {
    if (leader < target_speed) {
      float tau = (speed - leader) / 5;  // the time to slow to the leader's speed at 5 ft/s^2
      float x = (-2.5f * tau * tau + speed * tau) - (leader * tau + distance);
      if (x > -follow) {
        target_speed += (leader - target_speed) * clampf01((x + follow) / 3);
        // Slowed by another rider: the run says nothing about the line.
        memset(bike->followed_line_ids, 0, sizeof bike->followed_line_ids);
      }
    }
    return target_speed;
  }
  return fminf((1 - 0.25f * k) * leader, target_speed);
}

// Whether corner p lies inside the footprint r (seen from above): on the same side of all four
// edges.
static int inside_footprint(const float p[3], const float r[4][3]) {
  int left = 0, right = 0;
  for (int i = 0; i < 4; i++) {
    const float *a = r[i], *b = r[(i + 1) % 4];
    float cross = (b[0] - a[0]) * (p[2] - a[2]) - (b[2] - a[2]) * (p[0] - a[0]);
    left += cross > 0;
    right += cross < 0;
  }
  return left == 4 || right == 4;
}

// Whether two footprints overlap: an edge of one crosses an edge of the other, or one holds a
// corner of the other. Edge i against edge i alone would miss two bikes side by side on parallel
// lines, which then ride into each other.
static int footprint_edges_cross(const float a[4][3], const float b[4][3]) {
  for (int i = 0; i < 4; i++) {
    LinePoint p1 = {a[i][0], 0, a[i][2], 0, 0}, p2 = {a[(i + 1) % 4][0], 0, a[(i + 1) % 4][2], 0, 0};
    for (int j = 0; j < 4; j++) {
      LinePoint q1 = {b[j][0], 0, b[j][2], 0, 0};
      LinePoint q2 = {b[(j + 1) % 4][0], 0, b[(j + 1) % 4][2], 0, 0};
      if (segments_cross_xz(&p1, &p2, &q1, &q2) && segments_cross_xz(&q1, &q2, &p1, &p2))
        return 1;
    }
  }
  return inside_footprint(a[0], b) || inside_footprint(b[0], a);
}

// The frame a bike's footprint is laid in: its velocity frame, or, while it is nearly at rest,
// that frame turned to where its bike points. A drift of a hundredth of a foot a second says
// nothing of where a bike goes next, and an 8 ft footprint laid across the bike by it reaches
// barely past its front wheel while reaching out to the side onto the next line.
static VelocityFrame footprint_frame(const Bike *bike, const VelocityFrame &moving) {
  if (!(moving.speed < kNearlyStopped)) return moving;
  dVector3 z;
  body_axis(bike->bodies[kBodyFrame], 2, z);
  float len = hypotf((float)z[0], (float)z[2]);
  if (!(len > 0)) return moving;  // pointing straight up or down: no better direction
  VelocityFrame f = moving;
  f.forward[0] = (float)-z[0] / len, f.forward[1] = 0, f.forward[2] = (float)-z[2] / len;
  f.right[0] = -f.forward[2], f.right[1] = 0, f.right[2] = f.forward[0];
  for (int k = 0; k < 3; k++) f.third[k] = -f.forward[k];
  return f;
}

// Horizontal distance from (x, z) to the segment a..b.
static float point_segment_distance(float x, float z, float ax, float az, float bx, float bz) {
  float sx = bx - ax, sz = bz - az, ss = sx * sx + sz * sz;
  float t = ss > 0 ? clampf(((x - ax) * sx + (z - az) * sz) / ss, 0, 1) : 0;
  return hypotf(x - ax - t * sx, z - az - t * sz);
}

// Horizontal distance from the segment a..b to a footprint r (0 where they meet).
static float footprint_distance(float ax, float az, float bx, float bz, const float r[4][3]) {
  LinePoint a = {ax, 0, az, 0, 0}, b = {bx, 0, bz, 0, 0};
  float p[3] = {ax, 0, az};
  if (inside_footprint(p, r)) return 0;
  float d = INFINITY;
  for (int i = 0; i < 4; i++) {
    const float *c = r[i], *e = r[(i + 1) % 4];
    LinePoint q1 = {c[0], 0, c[2], 0, 0}, q2 = {e[0], 0, e[2], 0, 0};
    if (segments_cross_xz(&a, &b, &q1, &q2) && segments_cross_xz(&q1, &q2, &a, &b)) return 0;
    d = fminf(d, point_segment_distance(c[0], c[2], ax, az, bx, bz));
    d = fminf(d, point_segment_distance(ax, az, c[0], c[2], e[0], e[2]));
    d = fminf(d, point_segment_distance(bx, bz, c[0], c[2], e[0], e[2]));
  }
  return d;
}

// Whether the next kParkPathAhead ft of a finished robot's way, from where it stands, keep half
// its footprint's width off another bike's footprint theirs, or, where it stands nearer, come no
// nearer to it less a foot. A finisher at rest knows where it goes next: a bike at rest that its
// way passes clear of does not keep it from setting off, whatever the two footprints laid along
// where the bikes point say (two finishers at rest pointing at each other would wait for each
// other for good, and one stopped beside a bike parked by the course would stay there). Once
// under way, its footprint lies along where it goes.
static int way_passes_clear(const Bike *bike, const float centre[3], const float theirs[4][3]) {
  int n = robot_line_length(bike), i = bike->robot_point_index;
  if (n <= 0 || i < 0 || i >= n) return 0;
  float clear = fminf(kHalfFootprint,
                      footprint_distance(centre[0], centre[2], centre[0], centre[2], theirs) - 1);
  float ax = centre[0], az = centre[2], along = 0;
  for (; i < n && along < kParkPathAhead; i++) {
    const LinePoint &b = robot_line_point(bike, i);
    if (footprint_distance(ax, az, b.x, b.z, theirs) < clear) return 0;
    along += hypotf(b.x - ax, b.z - az);
    ax = b.x, az = b.z;
  }
  return 1;
}

// Whether other, a finished robot at rest short of its place, waits for bike, a finished robot
// also at rest: of two finishers held up by each other, the one in the lower slot goes first.
static int waits_for(const Bike *other, const Bike *bike) {
  return other->finished && other->personality != 0 && robot_line_length(other) > 0 &&
         other->slot > bike->slot;
}

// The nearest other bike whose footprint meets the robot's and which lies ahead, or null.
static const Bike *rider_ahead(const Bike *bike, const VelocityFrame &moving) {
  if (!robot_race_hooks.bike_in_slot || !robot_race_hooks.bike_slots) return nullptr;
  // The robot's own direction: its direction of travel, or where its bike points while it is
  // nearly at rest and its motion gives no direction. Its footprint lies along the same.
  VelocityFrame own = footprint_frame(bike, moving);
  const float *heading = own.forward;
  float mine[4][3], centre[3] = {own.centre[0], 0, own.centre[2]};
  bike_footprint_corners(mine, centre, own, -2, -4 - own.speed, 2, 4);
  int slots = robot_race_hooks.bike_slots(robot_race_hooks.user);
  const Bike *nearest = nullptr;
  float nearest2 = 0;
  for (int slot = 0; slot < slots; slot++) {
    const Bike *other = robot_race_hooks.bike_in_slot(robot_race_hooks.user, slot);
    if (!other || other == bike) continue;
    VelocityFrame of = robot_velocity_frame(other);
    float dx = of.centre[0] - own.centre[0], dz = of.centre[2] - own.centre[2];
    float d2 = dx * dx + dz * dz;
    // Corners lie within 6 ft + speed of their centre: farther bikes cannot meet.
    float reach = 12 + own.speed + of.speed;
    if (d2 > reach * reach) continue;
    // Ahead along both directions of travel, climbs and drops included: a rider on the far side
    // of a crest lies below the robot. A bike nearly at rest, or moving against the robot (one
    // rolling back after a fall, or turned round), has no direction to share: the two would
    // cancel and leave it ahead of nobody, so it is ahead by where it lies along the robot's
    // own direction.
    float dy = of.centre[1] - own.centre[1];
    float along[3] = {heading[0], heading[1], heading[2]};
    if (!(of.speed < kNearlyStopped) && dotf(heading, of.forward) >= 0) {
      for (int k = 0; k < 3; k++) along[k] += of.forward[k];
    }
    if (dx * along[0] + dy * along[1] + dz * along[2] <= 0) continue;
    if (nearest && d2 >= nearest2) continue;
    float theirs[4][3], oc[3] = {of.centre[0], 0, of.centre[2]};
    bike_footprint_corners(theirs, oc, footprint_frame(other, of), -2, -4 - of.speed, 2, 4);
    if (!footprint_edges_cross(mine, theirs)) continue;
    if (bike->finished && own.speed < kNearlyStopped && of.speed < kNearlyStopped &&
        (way_passes_clear(bike, own.centre, theirs) || waits_for(other, bike)))
      continue;
    nearest = other;
    nearest2 = d2;
  }
  return nearest;
}

// The vertical force (lbf) the ground pushed a wheel up with in the last world step.
static float wheel_load(const WheelContact &contact) {
  return contact.depth > 0 ? (float)contact.feedback.f1[1] : 0;
}

static float length3f(const float *v) { return sqrtf(dotf(v, v)); }

// Clamps the wanted lean theta to what the ground's grip allows at (x, z); 1 when it changed.
static int clamp_to_grip(const Bike *bike, float x, float z, float lean, float *theta) {
  const Terrain *t = track_terrain;
  if (!t || !t->heights) return 0;
  float n[3];
  terrain_normal_at(t, x, z, n);
  dVector3 local;
  dBodyVectorFromWorld(bike->bodies[kBodyFrame], n[0], n[1], n[2], local);
  float phi = local[1] != 0 ? atanf((float)(local[0] / local[1])) : 0;
  int tile = terrain_tile_at(t, x, z);
  float mu = tile >= 0 && tile < kMaxTiles ? t->friction_value[tile][0] : 1;
  float alpha = fminf(atanf(mu), kMaxGripAngle);
  float low = lean - phi - alpha, high = lean - phi + alpha;
  float was = *theta;
  *theta = clampf(*theta, low, high);
  return *theta != was;
}

void robot_steer_and_throttle(Bike *bike) {
  int tick = bike_race_tick();
  if (tick - bike->robot_advance_tick > 3 * kTicksPerSecond) {
    bike->robot_recovery_level = 3;
    return;
  }
  int n = robot_line_length(bike);
  if (n <= 0) return;
  bike_set_sit_dab(bike, 0);
  dBodyID frame = bike->bodies[kBodyFrame];
  VelocityFrame vf = robot_velocity_frame(bike);
  float p = robot_line_progress(bike);
  int k = (int)floorf(p);
  float v = vf.speed, v_div = fmaxf(v, kMinSpeed);
  const LinePoint &pk = robot_line_point(bike, k), &pk1 = robot_line_point(bike, k + 1);
  float target = fabsf(pk.speed) + (fabsf(pk1.speed) - fabsf(pk.speed)) * (p - (float)k);

  int jump = robot_jump_ahead(bike, k);
  float to_k[3] = {pk.x - vf.centre[0], pk.y - vf.centre[1], pk.z - vf.centre[2]};
  float time_to_jump = jump >= 0 ? (float)(jump - k) * 0.25f + length3f(to_k) / v_div : 1e6f;

  float lean = body_lean_angle(frame);
  float load = (wheel_load(bike->front_contact) + wheel_load(bike->rear_contact)) /
                   (kG * bike->total_mass) - 1;
  if (!(load > 1)) load = 1;
  float tan_lean = tanf(lean);
  if (fabsf(tan_lean) < kMinTan) tan_lean = tan_lean < 0 ? -kMinTan : kMinTan;
  float lean_radius = clampf(-v * v / (kG * load * tan_lean), -kMaxLeanRadius, kMaxLeanRadius);
  float max_roll = (float)kPiD / load, gain = 4;

  if (const Bike *ahead = rider_ahead(bike, vf))
    target = robot_follow_speed_cap(bike, lean_radius, vf, v, target, ahead);

  float aim[3];
  if (bike->gates_passed == 0) {
    robot_line_position(bike, p + 4, aim);
  } else {
    int straight = 0;
    for (int i = k + 1; i <= k + 6 && i < n; i++) {
      const LinePoint &q = robot_line_point(bike, i);
      float dx = q.x - vf.centre[0], dz = q.z - vf.centre[2];
      float ahead = dx * vf.forward[0] + dz * vf.forward[2];
      float side = dx * vf.right[0] + dz * vf.right[2];
      if (!(ahead > 0) || fabsf(side) > ahead / 8) break;
      straight++;
    }
    float f = clampf01((20 - (float)straight) / 17);
    gain = 4 * f;
    max_roll *= f;
    if (time_to_jump >= 2) {
      robot_line_position(bike, p + (straight > 4 && fabsf(lean) < (float)kPiD / 8 ? 3 : 2), aim);
    } else {
      // Close to a jump the robot aims along the take-off.
      float b = clampf01(2 * (2 - time_to_jump));
      const LinePoint &a3 = robot_line_point(bike, k + 3);
      const LinePoint &j0 = robot_line_point(bike, jump), &j3 = robot_line_point(bike, jump + 3);
      float along[3] = {vf.centre[0] + j3.x - j0.x, vf.centre[1] + j3.y - j0.y,
                        vf.centre[2] + j3.z - j0.z};
      aim[0] = a3.x + (along[0] - a3.x) * b;
      aim[1] = a3.y + (along[1] - a3.y) * b;
      aim[2] = a3.z + (along[2] - a3.z) * b;
    }
  }
  float radius = turn_radius_to_point(aim, lean_radius, vf);
  float theta = atanf(-v * v / (kG * load * radius));

  int cut = 0;
  for (int i = k + kGripPoints - 1; i >= k; i--) {
    if (i < 0 || i >= n) continue;
    const LinePoint &q = robot_line_point(bike, i);
    cut |= clamp_to_grip(bike, q.x, q.z, lean, &theta);
  }
  const WheelContact &front = bike->front_contact;
  const dReal *wp = dBodyGetPosition(bike->bodies[kBodyFrontWheel]);
  const dReal *wv = dBodyGetLinearVel(bike->bodies[kBodyFrontWheel]);
  cut |= clamp_to_grip(bike, (float)(wp[0] + wv[0] / 4), (float)(wp[2] + wv[2] / 4), lean, &theta);
  if (cut) {
    target = fminf(target, sqrtf(tanf(fabsf(theta)) * load * fabsf(radius) * kG));
    bike->robot_traction_tick = tick;
  }

  float slip = length3f(front.point_velocity);
  float u = clampf01((16 - slip) / 16);
  if (v < 7.5f) {
    theta = 0;
    u = 1;
  } else if (v < 10) {
    float h = clampf01((v - 7.5f) * 0.4f);
    theta *= h;
    u = 1 - (1 - u) * h;
  }
  if (time_to_jump < 3) {
    float g = clampf01((3 - time_to_jump) / 2);
    u += (1 - u) * g;
    target += (fmaxf(v, fabsf(pk.speed) + 2) - target) * g;
    float limit = (float)kPiD / 2 - 1.3744469f * g;
    theta = clampf(theta, -limit, limit);
    float q = clampf01((3 - time_to_jump) / 3);
    max_roll += ((float)kPiD / 8 - max_roll) * q;
  }

  float e = (theta - lean) * gain;
  if ((e < 0 && lean >= 0) || (e >= 0 && lean < 0)) max_roll *= 2;
  e = clampf(e, -max_roll, max_roll);
  dVector3 w;
  frame_local_angular_velocity(bike, w);
  float d = clampf(e - (float)w[2], -0.125f, 0.125f);
  float steer = steering_controller(bike, front_slip_angle(bike));
  if (front.depth > 0) {
    float blend = clampf01((4 - slip) / 4);
    steer += (4 * ((float)w[2] - (e - d)) - steer) * blend;
  }
  bike_set_steering(bike, clampf(steer, -1, 1));

  robot_pedals(bike, v, target);
  float t = u * bike->throttle;
  float memory = bike->robot_throttle_memory;
  if (tick - bike->robot_traction_tick >= kGripHold)
    t = clampf(t, memory - kThrottleRate, 1);
  else
    t = clampf(t, 0, memory + kThrottleRate);
  bike->robot_throttle_memory = t;
  bike_set_throttle(bike, rider_on_bike(bike) ? clampf(t, 0, 1) : 0);
}

void robot_pedals(Bike *bike, float speed, float target_speed) {
  int on = rider_on_bike(bike);
  if (!(bike->rear_contact.depth > 0)) {
    bike_set_front_brake(bike, 0);
    bike_set_rear_brake(bike, 0);
    dVector3 w;
    frame_local_angular_velocity(bike, w);
    float q = (float)w[0];
    float front_y = (float)dBodyGetPosition(bike->bodies[kBodyFrontWheel])[1];
    float rear_y = (float)dBodyGetPosition(bike->bodies[kBodyRearWheel])[1];
    if ((front_y >= rear_y || q >= 0) && q >= -(float)kPiD / 4) {
      // Nose up in the air: no throttle, and the rear brake brings the nose down.
      bike_set_throttle(bike, 0);
      if (front_y > rear_y + 1 && q >= -(float)kPiD / 8) {
        bike_set_clutch(bike, 0);
        bike_set_rear_brake(bike, 1);
      } else {
        bike_set_clutch(bike, 0.125f);
      }
    } else {
      // Nose going down: the spinning rear wheel lifts it.
      bike_set_throttle(bike, on ? 1 : 0);
      bike_set_clutch(bike, 0.125f);
    }
    return;
  }
  float throttle, brake = 0;
  if (speed < target_speed - 1) {
    throttle = 1;
  } else if (speed < target_speed) {
    throttle = target_speed - speed;
  } else {
    throttle = 0;
    brake = clampf(speed - target_speed, 0, 1);
  }
  bike_set_throttle(bike, on ? throttle : 0);
  bike_set_front_brake(bike, brake);
  bike_set_rear_brake(bike, brake);
  float clutch = 1;
  if (bike->gear == 0) {
    float rpm = bike->engine_speed * 60 / (2 * (float)kPiD);
    float mark = bike->model.downshift_rpm;
    clutch = clampf((rpm - (mark - 1000)) / 1000, 0, 1);
  }
  bike_set_clutch(bike, clutch);
}

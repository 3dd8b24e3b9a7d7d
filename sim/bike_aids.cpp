// The low-speed aids: walking the bike backwards, putting the feet down as it stops, and the
// balance assist that keeps a slow bike upright and turns a stopped one toward the track.
#include <math.h>

#include "sim/bike_local.h"
#include "sim/physics_world.h"
#include "sim/robot_follow.h"
#include "sim/shape_contact.h"
#include "terrain/terrain.h"

// Slow bikes are moved and steadied by motors and forces on their bodies, in two steps that share
// sit_dab. The low-speed step raises it, and may also overwrite the brakes; the balance step does
// nothing for a mounted rider while it is zero. For feet put down by the first to count in the
// same tick, it must run before the second. A negative blame_timer makes the help stronger, and a
// positive one withholds the righting forces.
static const double kPi = M_PI;

static int touches(const WheelContact *contact) { return contact->depth > 0; }

float bike_dab_speed(const Bike *bike) {
  return bike->blame_timer <= -512 ? fmaxf(bike->max_dab_speed, 75) : bike->max_dab_speed;
}

// The rider walks the bike backwards in steps of 128 ticks, turning it by the steering.
static void back_up_aid(Bike *bike) {
  int tick = bike_race_tick();
  // The factor is 2 pi / 127, so phase rises from 0 to about 1 in mid-step and returns to 0 at
  // tick 127, joining steps smoothly. The double remainder keeps negative ticks in range: -1
  // becomes 127.
  double phase = (1 - cos(0.049473900056532176 * (double)(((tick % 128) + 128) % 128))) / 2;
  int first_step = (bike_start_tick() + 128) & ~127;
  // first_step is the next multiple of 128 after the start, 384 for a start at 300. Until then the
  // bike moves only in the first 128 of each 512 ticks.
  if (tick < first_step && (tick & 0x180) != 0) phase = 0;
  bike->sit_dab = rider_on_bike(bike) ? 1.0f : 0.0f;
  dBodyID frame = bike->bodies[kBodyFrame];
  dVector3 z;
  body_axis(frame, 2, z);
  float target[3] = {(float)(4 * phase * z[0]), (float)(4 * phase * z[1]),
                     (float)(4 * phase * z[2])};
  pull_body_velocity(frame, 2000, target);
  const dReal up[3] = {0, 1, 0};
  add_frame_world_motor(bike, up, -bike->steer * phase * kPi / 2, 2000);
}

// With Dab When Stopped the feet come down as the bike slows and the brakes hold it at rest.
static void dab_aid(Bike *bike) {
  dBodyID frame = bike->bodies[kBodyFrame];
  double speed = body_speed(frame);
  double top = bike_dab_speed(bike);
  if (speed > top) return;
  // A rider pulling away nearly upright, within pi / 16, keeps the feet up.
  if (bike->throttle != 0 && bike->clutch != 0 && speed >= kSlowSpeed &&
      fabs(body_lean_angle(frame)) <= 0.19634954)
    return;
  // With a top of 30, a speed of 15 puts the feet half down; a stronger input from the rider wins
  // below.
  float down = (float)clampd(1 - speed / top, 0, 1);
  bike->sit_dab = rider_on_bike(bike) ? clampf(fmaxf(bike->sit_dab, down), 0, 1) : 0.0f;
  if (speed < kSlowSpeed && (bike->throttle == 0 || bike->clutch == 0) &&
      touches(&bike->front_contact) && touches(&bike->rear_contact)) {
    // The rider's brake inputs are overwritten here, so they must be set again before they count.
    bike->front_brake = bike->rear_brake = 1;
    const float zero[3] = {0, 0, 0};
    pull_body_velocity(frame, 1000, zero);
  }
}

void step_low_speed_aids(Bike *bike) {
  if (bike->back_up > 0 && body_speed(bike->bodies[kBodyFrame]) < kSlowSpeed) back_up_aid(bike);
  else if (bike->aids & kAidDabWhenStopped) dab_aid(bike);
}

static void raise_dab_blend(Bike *bike) {
  bike->dab_blend = fminf(bike->dab_blend + 8 * (float)physics_step, 1);
}

// Turns a stopped, leaning bike toward the point it should head for. Returns 1 when it swings
// the bike round on its feet (nothing more is done this tick), 0 to go on to the upright torque.
static int turn_in_place(Bike *bike) {
  if (bike_check_finished(bike)) return 0;
  if (!(bike->aids & kAidDabWhenStopped) || bike->back_up > 0.125f) return 0;
  dBodyID frame = bike->bodies[kBodyFrame];
  float target[3];
  next_target_point(bike, target, 0);
  const dReal *p = dBodyGetPosition(frame);
  double d[3] = {target[0] - p[0], target[1] - p[1], target[2] - p[2]};
  dVector3 z;
  body_axis(frame, 2, z);
  double bx = z[0], bz = z[2], bb = bx * bx + bz * bz;
  // A bike standing almost on end has no usable heading, and normalising it could divide by zero.
  if (bb <= 1.0 / 1024) return 0;
  double len = sqrt(bb);
  bx /= len;
  bz /= len;
  // Body z points backwards, so a target ahead gives a negative value here.
  double behind = d[0] * bx + d[2] * bz;
  double right = d[0] * bz - d[2] * bx;
  double rate = bike->blame_timer < 0 ? kPi : kPi / 2;
  double limit = 320 * bike->total_mass;
  const dReal up[3] = {0, 1, 0};
  double velocity = right >= 0 ? -rate : rate;
  // Unless the target lies within about 14 degrees of straight ahead, the bike swings at full
  // strength, with upward forces taking load off its touching wheels.
  if (behind >= 0 || fabs(right) >= -0.25 * behind) {
    add_frame_world_motor(bike, up, velocity, limit);
    double lift = 32 * bike->total_mass;
    if (touches(&bike->front_contact)) dBodyAddForce(bike->bodies[kBodyFrontWheel], 0, lift, 0);
    if (touches(&bike->rear_contact)) dBodyAddForce(bike->bodies[kBodyRearWheel], 0, lift, 0);
    return 1;
  }
  // Nearer to straight ahead the limit fades: 8 ahead and 1 aside gives half. Here behind is
  // negative, so the division is sound.
  add_frame_world_motor(bike, up, velocity, fabs(right / (0.25 * behind)) * limit);
  return 0;
}

// The lean a bike may have at speed S before the upright torque acts.
static double allowed_lean(const Bike *bike, double speed, double top) {
  double angle = bike->roll_limit_angle, f;
  // Standing still allows no lean. On the slow branch the allowance rises steeply: a fifth of top
  // speed already gives 73 percent of the angle, before the final 1.25.
  if (speed == 0) f = 0;
  else if (speed > top) f = 2 * kPi;
  else if (speed <= kBalanceSpeed)
    f = angle * (1 - pow(1 - clampd(speed * speed / (top * top), 0, 1), 32));
  else f = angle + (2 * kPi - angle) * clampd((speed * speed - 225) / (top * top - 225), 0, 1);
  return 1.25 * f;
}

static void upright_torque(Bike *bike, double speed, double lambda, double top) {
  dBodyID frame = bike->bodies[kBodyFrame];
  const dReal *ww = dBodyGetAngularVel(frame);
  dVector3 w;
  dBodyVectorFromWorld(frame, ww[0], ww[1], ww[2], w);
  double wz = w[2];
  double rate = lambda >= 0 ? -kPi / 8 : kPi / 8;
  if ((bike->aids & kAidDabWhenStopped) && bike->blame_timer < 0) rate *= 3;
  double lean = fabs(lambda);
  // 5.092958 is 16 / pi, so the wanted roll rate fades to zero as the bike comes upright, which
  // avoids rocking.
  if (lean < kPi / 16) rate *= lean * 5.092958;
  double g = 0;
  // The push acts only while the roll is slower than wanted. Applied 4 above the frame's origin, a
  // sideways force g turns it by -4g about z, hence the opposite sign.
  if (rate > 0 && wz < rate) g = -400;
  else if (rate < 0 && wz > rate) g = 400;
  if (lean < kPi / 32) g *= lean * 10.185916;
  double against = clampd(2 * ((rate >= 0 ? -bike->steer : bike->steer) - 0.5), 0, 1);
  double beyond = clampd((lean - allowed_lean(bike, speed, top)) / 0.25, 0, 1);
  // Either reason alone can give the full push, and halves combine to 0.75. Lean counts fully 0.25
  // rad past the allowance, steering at full lock.
  g *= beyond + against * (1 - beyond);
  if (g == 0) return;
  dVector3 u;
  body_axis(frame, 1, u);
  if (u[1] >= 0.707) {
    dBodyAddForceAtRelPos(frame, 0, fabs(g) / 8, 0, 0, 4, 0);
    dBodyAddRelForceAtRelPos(frame, g, 0, 0, 0, 4, 0);
  } else {
    dBodyAddForceAtRelPos(frame, 0, fabs(g), 0, 0, 4, 0);
  }
}

void step_balance_assist(Bike *bike) {
  if (!rider_on_bike(bike)) {
    raise_dab_blend(bike);
    return;
  }
  if (bike->sit_dab == 0) return;
  dBodyID frame = bike->bodies[kBodyFrame];
  // With the front wheel up, help continues only if the rider is close to the ground, so a jumping
  // bike is left alone.
  if (!touches(&bike->front_contact)) {
    const dReal *r = dBodyGetPosition(bike->bodies[kBodyRider]);
    float centre[3] = {(float)r[0], (float)r[1], (float)r[2]};
    float point[3], normal[3], depth;
    if (!query_sphere_terrain(track_terrain, centre, bike->model.rider_position[1] + 1, point,
                              normal, &depth))
      return;
  }
  double top = bike_dab_speed(bike);
  const dReal *v = dBodyGetLinearVel(frame);
  double ss = dot3(v, v);
  if (ss > top * top) return;
  double speed = sqrt(ss);
  double lambda = body_lean_angle(frame);
  // At higher speeds both wheels must touch and the lean must reach 3 pi / 16.
  if (speed > kBalanceSpeed &&
      !(touches(&bike->front_contact) && touches(&bike->rear_contact) && fabs(lambda) >= 0.5890486))
    return;
  raise_dab_blend(bike);
  if ((bike->aids & kAidArcade) || bike->blame_timer > 0) return;
  if (speed < kSlowSpeed && fabs(lambda) > kPi / 8 && fabs(lambda) < 1.0995574 &&
      timing_gate_count > 0 && bike->gates_passed > 0 && !bike->finished) {
    if (turn_in_place(bike)) return;
  }
  upright_torque(bike, speed, lambda, top);
}

// The rider side of a bike's tick: the rider's soft mount, fork and shock as spring-dampers on
// joint motors, normal and arcade steering, the steering damper and the order of the whole step.
#include <math.h>
#include <string.h>

#include "sim/bike_local.h"
#include "sim/crash.h"
#include "sim/physics_world.h"

static const double kPi = M_PI;

// Measures the body's up axis against the horizontal right of its heading, so pitch alone reads as
// no lean. Left lean is positive: 30 degrees to the right gives side 0.5, acos 1.047 and a result
// of -0.524. The range is -pi/2..pi/2, so an upside-down body reads 0 like an upright one.
float body_lean_angle(dBodyID body) {
  dVector3 f, u;
  body_axis(body, 2, f);
  for (int k = 0; k < 3; k++) f[k] = -f[k];
  body_axis(body, 1, u);
  double h = sqrt(f[0] * f[0] + f[2] * f[2]);
  if (!(h > 0)) return 0;  // heading straight up or down: no roll to measure
  double side = (u[0] * -f[2] + u[2] * f[0]) / h;
  return (float)(acos(clampd(side, -1, 1)) - kPi / 2);
}

// The force grows from 0 at a velocity difference of 0.25 ft/s to full strength at 1.5 ft/s; 1
// ft/s gives 0.6 * strength. A vertical difference counts toward the length but is not corrected.
void pull_body_velocity(dBodyID body, float strength, const float target[3]) {
  const dReal *v = dBodyGetLinearVel(body);
  double d[3] = {v[0] - target[0], v[1] - target[1], v[2] - target[2]};
  double dd = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
  if (!(dd >= 0.0625)) return;
  double len = sqrt(dd);
  double k = clampd((len - 0.25) * 0.8, 0, 1);
  dBodyAddForce(body, -d[0] / len * k * strength, 0, -d[2] / len * k * strength);
}

// The steering axis (fork lower toward fork upper) of the model, unit length, in frame axes.
static void steering_axis(const Bike *bike, double out[3]) {
  const BikeModel *m = &bike->model;
  double s[3], len = 0;
  for (int k = 0; k < 3; k++) {
    s[k] = m->fork_upper_position[k] - m->fork_lower_position[k];
    len += s[k] * s[k];
  }
  len = sqrt(len);
  for (int k = 0; k < 3; k++) out[k] = s[k] / len;
}

// Positive torque turns the wheel left, as the axis points up. The frame takes the opposite
// torque, so the pair adds no net turn to the bike.
void apply_steering_torque(Bike *bike, float torque) {
  double s[3];
  steering_axis(bike, s);
  dVector3 a;
  dBodyVectorToWorld(bike->bodies[kBodyFrame], s[0], s[1], s[2], a);
  dBodyAddTorque(bike->bodies[kBodyFrontWheel], a[0] * torque, a[1] * torque, a[2] * torque);
  dBodyAddTorque(bike->bodies[kBodyFrame], -a[0] * torque, -a[1] * torque, -a[2] * torque);
}

// Compares the wheel's travel with the fork's heading in the plane square to the steering axis;
// travel to the right gives a negative angle. At 1 ft/s or less the direction means little and the
// result is 0.
float front_slip_angle(const Bike *bike) {
  double s[3];
  steering_axis(bike, s);
  const dReal *vw = dBodyGetLinearVel(bike->bodies[kBodyFrontWheel]);
  dVector3 v;
  dBodyVectorFromWorld(bike->bodies[kBodyForkUpper], vw[0], vw[1], vw[2], v);
  double a = v[0];
  double b = v[1] * -s[2] + v[2] * s[1];
  if (!(a * a + b * b > 1)) return 0;
  return (float)-atan2(a, -b);
}

// Takes value toward 0 by band, never past it.
static double dead_band(double value, double band) {
  if (value >= 0) return value - band > 0 ? value - band : 0;
  return value + band < 0 ? value + band : 0;
}

// Turns the angle error into a wanted hinge rate and the miss in that rate into a command within
// -2/3..2/3, which the caller scales. With the hinge at rest at 0 and a target of 0.1: e =
// 0.06875, wanted rate 0.55, command 0.275.
float steering_controller(const Bike *bike, float target_angle) {
  dJointID steering = bike->joints[kJointSteering];
  double theta = dJointGetHingeAngle(steering);
  double omega = dJointGetHingeAngleRate(steering);
  double e = dead_band(clampd(target_angle - theta, -0.25, 0.25), 1.0 / 32);
  double r = dead_band(8 * e - omega, 1.0 / 2400);
  return (float)clampd(r / 2, -2.0 / 3, 2.0 / 3);
}

// Forces between the bike's own bodies should cancel. What is left of them, summed about the
// frame's centre, is applied to the frame with the opposite sign. The feedback is what ODE wrote
// during the last step.
void cancel_frame_feedback(Bike *bike) {
  if (bike_race_tick() <= 1 || !rider_on_bike(bike)) return;
  const dReal *p = dBodyGetPosition(bike->bodies[kBodyFrame]);
  dReal force[3] = {0, 0, 0}, torque[3] = {0, 0, 0};
  for (int j = 0; j < kBikeJoints; j++) {
    dBodyID b0 = dJointGetBody(bike->joints[j], 0), b1 = dJointGetBody(bike->joints[j], 1);
    // Leaves before anything is applied, so a detached joint cannot cause a partial correction.
    if (!b0 || !b1) return;
    const dJointFeedback *fb = &bike->joint_feedback[j];
    const dReal *p0 = dBodyGetPosition(b0), *p1 = dBodyGetPosition(b1);
    dReal r0[3] = {p0[0] - p[0], p0[1] - p[1], p0[2] - p[2]};
    dReal r1[3] = {p1[0] - p[0], p1[1] - p[1], p1[2] - p[2]};
    dReal m0[3], m1[3];
    cross3(m0, r0, fb->f1);
    cross3(m1, r1, fb->f2);
    for (int k = 0; k < 3; k++) {
      force[k] += fb->f1[k] + fb->f2[k];
      torque[k] += fb->t1[k] + fb->t2[k] + m0[k] + m1[k];
    }
  }
  dBodyAddForce(bike->bodies[kBodyFrame], -force[0], -force[1], -force[2]);
  dBodyAddTorque(bike->bodies[kBodyFrame], -torque[0], -torque[1], -torque[2]);
}

void add_frame_world_motor(Bike *bike, const dReal axis[3], double velocity, double fmax) {
  dJointID motor = dJointCreateAMotor(ode_world, step_joint_group);
  dJointAttach(motor, bike->bodies[kBodyFrame], nullptr);
  dJointSetAMotorNumAxes(motor, 1);
  dJointSetAMotorAxis(motor, 0, 0, axis[0], axis[1], axis[2]);
  dJointSetAMotorParam(motor, dParamVel, velocity);
  dJointSetAMotorParam(motor, dParamFMax, fmax);
}

// A one-tick soft contact between rider and frame at point, pushing the rider along normal by
// depth with stiffness kp and damping kd.
static void add_rider_joint(Bike *bike, const dReal point[3], const dReal normal[3], int flip,
                            double depth, double kp, double kd) {
  dReal n[3] = {flip ? -normal[0] : normal[0], flip ? -normal[1] : normal[1],
                flip ? -normal[2] : normal[2]};
  add_soft_contact(bike->bodies[kBodyRider], bike->bodies[kBodyFrame], point, n, depth, kp, kd);
}

// The rider held near its rest point by a fore-aft and a vertical soft joint and the
// mount's suspension. Only while mounted: a thrown rider must fly free of the seat.
static void hold_rider(Bike *bike) {
  if (!rider_on_bike(bike)) return;
  dBodyID frame = bike->bodies[kBodyFrame];
  dVector3 q, y, z;
  rider_seat_position(bike, q);
  const dReal *p = dBodyGetPosition(bike->bodies[kBodyRider]);
  dReal d[3] = {q[0] - p[0], q[1] - p[1], q[2] - p[2]};
  body_axis(frame, 1, y);
  body_axis(frame, 2, z);
  // v is positive when the rider is below the rest point and f when the rider is ahead of it,
  // since the frame's z axis points back.
  double v = dot3(d, y), f = dot3(d, z), s = bike->sit_dab;
  double m = bike->model.rider_mass * kReferenceRiderFactor;

  // Positive lean moves the rider back: with v = 0, a lean of 0.5 gives t = -0.5, half a foot
  // behind the rest point.
  double t = clampd(v * (0.5 + 0.5 * s) - bike->lean, -0.75, 0.75);
  double e = f - t;
  double kp = 2500, kd = 2500;
  // Within 0.75 ft the spring stiffens with the error and has no damping of its own; beyond that
  // the joint becomes a hard stop.
  if (!(f < -0.75 || f > 0.75)) {
    kp = 100 * fabs(e) + 600 * bike->rider_forward_spring;
    kd = 0;
  }
  if (kp * m > 0) add_rider_joint(bike, p, z, e < 0, fabs(e), kp * m, kd * m);

  // Balances at v = 0.5 * s - 0.125: an eighth of a foot above the rest point when sit_dab is 0,
  // 0.375 ft below it when it is 1.
  double g = v + 0.125 - 0.5 * s;
  kp = kd = 2500;
  if (!(v > 0.5 || v < -0.75)) {
    kp = 400 * bike->rider_vertical_spring;
    kd = 100 * bike->rider_vertical_damping;
  }
  if ((kp + kd) * m > 0) add_rider_joint(bike, p, y, g < 0, fabs(g), kp * m, kd * m);

  dJointID mount = bike->joints[kJointRiderMount];
  dJointSetHinge2Param(mount, dParamSuspensionERP, 0);
  // With ERP 0 the suspension has no spring and acts as a damper of strength 1 / CFM, so more
  // rider_forward_damping means a smaller CFM.
  dJointSetHinge2Param(mount, dParamSuspensionCFM,
                       1 / ((30 * bike->rider_forward_damping + 5) * m));
}

// The fork's spring, damping and air spring on the slider motor.
static void drive_fork(Bike *bike) {
  dJointID slider = bike->joints[kJointForkSlider];
  double x = dJointGetSliderPosition(slider), u = dJointGetSliderPositionRate(slider);
  double c = u >= 0 ? bike->fork_rebound : bike->fork_compression;
  double travel = bike->model.fork_travel;
  double air = travel + bike->fork_oil_level;
  // x is 0 when extended and -travel when bottomed. The clamp keeps air - k at fork_oil_level or
  // more, so the air spring stays finite while that level is above 0.
  double k = clampd(-x, 0, travel);
  double force = (bike->fork_preload - x) * bike->fork_spring_rate - u * c +
                 82.46169 * (air / (air - k) - 1);
  // Fades the force in over the first 1/32 of travel, so a fully extended fork pushes with
  // nothing.
  force *= clampd(-32 * x / travel, 0, 1);
  // A target speed far out of reach makes the motor push with its full FMax, which turns it into a
  // source of plain force.
  dJointSetSliderParam(slider, dParamVel, force >= 0 ? 1000 : -1000);
  dJointSetSliderParam(slider, dParamFMax, fabs(force));
}

// The shock's spring and damping through its linkage, on the swingarm hinge motor.
static void drive_shock(Bike *bike) {
  dJointID hinge = bike->joints[kJointSwingarm];
  const BikeModel *m = &bike->model;
  double a = dJointGetHingeAngle(hinge), w = dJointGetHingeAngleRate(hinge);
  double A = m->swingarm_travel;
  double r0 = m->shock_leverage_start, r1 = m->shock_leverage_end;
  double q = -a / A;
  double leverage = r0 + (r1 - r0) * q / A;
  double displacement = r0 * q + 0.5 * (r1 - r0) / A * q * q;
  double damping = -w * (w >= 0 ? bike->shock_rebound : bike->shock_compression);
  // Leverage is squared for damping, once to turn hinge rate into shock speed and once to turn
  // force into torque; the spring term needs it once.
  double force = (damping * leverage * leverage +
                  (displacement + bike->shock_preload) * bike->shock_spring_rate * leverage) *
                 clampd(-32 * a / A, 0, 1);
  dJointSetHingeParam(hinge, dParamVel, force >= 0 ? 1000 : -1000);
  dJointSetHingeParam(hinge, dParamFMax, fabs(force));
}

static void arcade_steering(Bike *bike) {
  dBodyID frame = bike->bodies[kBodyFrame];
  double lambda = body_lean_angle(frame);
  double c = clampd((bike->roll_damping - 40) * 0.025, 0, 1);
  double target = -bike->steer * kPi / 4;
  double g = lambda - target;
  // Saturates at an error of 1/16 rad: 1.5 rad/s with roll_damping at 40 or less, 1 rad/s at 80 or
  // more.
  double rate = (1.5 - 0.5 * c) * fmin(fabs(g), 0.0625) * 16;
  if (lambda >= target) rate = -rate;
  dVector3 z;
  body_axis(frame, 2, z);
  add_frame_world_motor(bike, z, rate, 1000);

  float command = steering_controller(bike, front_slip_angle(bike) - 0.5f * bike->steer);
  apply_steering_torque(bike, command * bike->steering_strength);

  dVector3 v;
  // Drag at a point 20 ft behind the frame works like a tail, swinging the bike into line with its
  // travel.
  dBodyGetRelPointVel(frame, 0, 0, 20, v);
  dBodyAddForceAtRelPos(frame, -0.25 * v[0], -0.25 * v[1], -0.25 * v[2], 0, 0, 20);
}

// The lean the steering path aims for per unit of steering at speed S.
static double lean_gain(const Bike *bike, double speed) {
  double top = bike->max_dab_speed, angle = bike->roll_limit_angle;
  // Tested first, so a standing bike gets 0 even when max_dab_speed is 0.
  if (speed == 0) return 0;
  if (speed >= top) return 2 * kPi;
  if (speed <= kBalanceSpeed) {
    double x = 1 - speed * speed / (top * top);
    return angle * (1 - x * x * x * x);
  }
  return angle + (2 * kPi - angle) *
                     clampd((speed * speed - 225) / (top * top - 225), 0, 1);
}

static double steering_path_torque(const Bike *bike, double speed, double lambda, double wz) {
  double e = (-bike->steer * lean_gain(bike, speed) - lambda) * 2.5;
  int toward_upright = (lambda >= 0 && e < 0) || (lambda < 0 && e >= 0);
  double limit = toward_upright ? 9.817477 : 3.926991;
  e = clampd(e, -limit, limit);
  // There is no torque while wz is within 0.125 rad/s of the wanted rate, and full torque from
  // 0.375 on. The sign is that of countersteering: to lean further left, the bars are pushed
  // right.
  double r = e - clampd(e - wz, -0.125, 0.125);
  double u = clampd(4 * (wz - r), -1, 1);
  return bike->steering_strength * u;
}

static void normal_steering(Bike *bike) {
  dBodyID frame = bike->bodies[kBodyFrame];
  double q = bike->steering_strength * bike->steer * bike->direct_steering;
  double r;
  double spin = dJointGetHingeAngleRate(bike->joints[kJointFrontAxle]);
  if (!(bike->front_contact.depth > 0) || spin <= kPi / 4) {
    // Airborne or barely rolling: hold the bars straight and arm the landing damping.
    bike->landing_damping = bike->landing_damping_factor;
    r = -50 * dJointGetHingeAngle(bike->joints[kJointSteering]);
    if (!(bike->aids & kAidDirectSteering)) q = 0;
  } else {
    const dReal *ww = dBodyGetAngularVel(frame);
    dVector3 w;
    dBodyVectorFromWorld(frame, ww[0], ww[1], ww[2], w);
    double wz = w[2];
    double rd = wz * bike->roll_damping * bike->landing_damping;
    if (bike->landing_damping > 1) {
      if (bike->landing_damping_falloff == 0) {
        bike->landing_damping = 1;
      } else {
        // Linear decay over landing_damping_falloff seconds: a factor of 3 with a falloff of 0.5
        // loses 4 per second until it reaches 1.
        float fall = (bike->landing_damping_factor - 1) * (float)physics_step /
                     bike->landing_damping_falloff;
        bike->landing_damping = fmaxf(bike->landing_damping - fall, 1);
      }
    }
    double speed = body_speed(frame);
    double lambda = body_lean_angle(frame);
    double lv = bike->leveling * lambda;
    if (speed < bike->slow_damping_speed) {
      double k = bike->slow_damping_factor +
                 (1 - bike->slow_damping_factor) *
                     clampd(speed / bike->slow_damping_speed, 0, 1);
      lv *= k;
      rd *= k;
    }
    // Applies only while the roll carries the bike further over, so coming back up is not held
    // back.
    if ((wz < 0) == (lambda < 0) && fabs(lambda) > bike->roll_limit_angle)
      rd *= (fabs(lambda) - bike->roll_limit_angle) * bike->roll_limit_factor + 1;
    r = rd + lv;
    if (bike->direct_steering < 1) {
      double p = steering_path_torque(bike, speed, lambda, wz);
      q = p + (q - p) * bike->direct_steering;
    }
  }
  // Collision blame weakens the restoring torque, and past 192 ticks reverses it.
  double b = bike->blame_timer;
  if (b > 192) r = -r * clampd((b - 192) / 64, 0, 1);
  else if (b > 0) {
    // b = 96 leaves a limit of 100 and b = 192 leaves 0; at 224 the branch above gives -0.5 * r.
    // The change of sign thus passes through 0 without a jump.
    double limit = 200 * clampd((192 - b) / 192, 0, 1);
    r = clampd(r, -limit, limit);
  }
  apply_steering_torque(
      bike, (float)clampd(1.5 * (r + q), -bike->max_steering_force, bike->max_steering_force));
}

// Damps every turn of the front wheel that is not about its own axle.
static void steering_damper(Bike *bike) {
  dBodyID wheel = bike->bodies[kBodyFrontWheel];
  const dReal *w = dBodyGetAngularVel(wheel);
  dVector3 a;
  body_axis(wheel, 0, a);
  double along = dot3(a, w);
  double k = bike->steering_damping;
  dReal t[3];
  // Taking out the spin about the axle keeps the damper from braking the wheel.
  for (int i = 0; i < 3; i++) t[i] = (a[i] * along - w[i]) * k;
  dBodyAddTorque(wheel, t[0], t[1], t[2]);
  dBodyAddTorque(bike->bodies[kBodyFrame], -t[0], -t[1], -t[2]);
}

// Separation is checked before the stages that ask rider_on_bike, so a change it makes takes
// effect in the same tick. With simulate 0 the pending forces and torques are wiped, and only the
// crash check has run.
void step_bike_rider(Bike *bike, int simulate) {
  int tick = bike_race_tick();
  if (bike->crash_state == 0 && (double)(tick - bike_start_tick()) * physics_step > 2 &&
      body_speed(bike->bodies[kBodyFrame]) < kSlowSpeed)
    bike->crash_state = 1;
  if (!simulate) {
    for (int i = 0; i < kBikeBodies; i++) {
      dBodySetForce(bike->bodies[i], 0, 0, 0);
      dBodySetTorque(bike->bodies[i], 0, 0, 0);
    }
    return;
  }
  // Moves one per tick toward 0 from either side; values within 1 snap to 0, so a fraction cannot
  // swing back and forth.
  if (bike->blame_timer < -1) bike->blame_timer += 1;
  else if (bike->blame_timer > 1) bike->blame_timer -= 1;
  else bike->blame_timer = 0;

  check_rider_separation(bike);
  if (!rider_on_bike(bike)) step_off_bike_rider(bike);
  // Saved after step_off_bike_rider, so what that call sets is kept, while changes made by the
  // stages up to the restore last for this tick only.
  float sit_dab = bike->sit_dab, front_brake = bike->front_brake, rear_brake = bike->rear_brake;
  step_low_speed_aids(bike);
  hold_rider(bike);
  drive_fork(bike);
  drive_shock(bike);
  if (rider_on_bike(bike)) {
    if (bike->aids & kAidArcade) arcade_steering(bike);
    else normal_steering(bike);
  }
  step_drivetrain(bike);
  steering_damper(bike);
  cancel_frame_feedback(bike);
  step_balance_assist(bike);
  bike->sit_dab = sit_dab;
  bike->front_brake = front_brake;
  bike->rear_brake = rear_brake;
  step_fallen_rider_feet(bike);
  const dReal *v = dBodyGetLinearVel(bike->bodies[kBodyRider]);
  // A ring of the last four ticks; the second modulo keeps the index in 0..3 for a negative tick,
  // so -1 uses slot 3.
  float *slot = bike->rider_velocity_history[((tick % 4) + 4) % 4];
  for (int k = 0; k < 3; k++) slot[k] = (float)v[k];
}

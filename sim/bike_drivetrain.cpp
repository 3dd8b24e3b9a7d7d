// The drivetrain: engine torque from the model's tables, a clutch that is a torsion spring with
// slip damping, the gearbox with automatic shifting, and the brakes as hinge motors.
#include <math.h>

#include "sim/bike_local.h"
#include "sim/physics_world.h"

// Advances one bike's engine, clutch, gearbox and brakes by a physics step. The step settles the
// gear first, then interpolates engine torque and winds a spring between engine and rear wheel;
// that spring's torque drives the wheel, reacts on the frame and loads the engine. Engine speed
// and the wound clutch angle stay on the bike, so a step continues from the last. Brakes are set
// at the end as motor limits on the axle joints, which take effect when the physics world is
// stepped.
static const float kRadPerSecToRpm = 9.549296f;

float bike_engine_rpm(const Bike *bike) { return bike->engine_speed * kRadPerSecToRpm; }

// Overall reduction of gear g: engine turns per rear wheel turn.
static float overall_ratio(const Bike *bike, int g) {
  return bike->model.primary_ratio * bike->model.gear_ratios[g] * bike->final_drive;
}

// Clamps the index, so engine_torque can ask for bin i + 1 while it sits on the last bin.
static float table_at(const float *table, int i) {
  return table[i < 0 ? 0 : (i > kBikeTorqueBins - 1 ? kBikeTorqueBins - 1 : i)];
}

static int touches(const WheelContact *contact) { return contact->depth > 0; }

static float squared_slip(const WheelContact *contact) {
  const float *v = contact->point_velocity;
  return v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
}

float engine_torque(const Bike *bike) {
  // One bin covers 500 rpm: 3250 rpm gives x = 6.5, halfway between bins 6 and 7.
  float x = bike->engine_speed * kRadPerSecToRpm * 0.002f;
  // An engine speed that is not a number reads the first bin rather than an undefined one.
  x = isnan(x) ? 0.0f : clampf(x, 0, kBikeTorqueBins - 1);
  int i = (int)floorf(x);
  float t = x - (float)i;
  const BikeModel *m = &bike->model;
  float closed = table_at(m->torque_closed, i) +
                 (table_at(m->torque_closed, i + 1) - table_at(m->torque_closed, i)) * t;
  float open = table_at(m->torque_open, i) +
               (table_at(m->torque_open, i + 1) - table_at(m->torque_open, i)) * t;
  float torque = closed + (open - closed) * bike->throttle;
  if ((bike->aids & kAidStopWheelies) && torque > 0 && !touches(&bike->front_contact) &&
      touches(&bike->rear_contact)) {
    // Nose-up pitch rate about the frame's own x axis.
    dBodyID frame = bike->bodies[kBodyFrame];
    const dReal *ww = dBodyGetAngularVel(frame);
    dVector3 w;
    dBodyVectorFromWorld(frame, ww[0], ww[1], ww[2], w);
    // Zero is above this limit, so drive is cut even at a steady pitch and returns only once the
    // nose falls faster than 0.03125 rad/s.
    if (w[0] > -0.03125) torque = 0;
  }
  return torque;
}

static void auto_shift(Bike *bike, float wheel_spin) {
  if (!(bike->aids & kAidAutoShift)) return;
  if (!(dJointGetHingeAngle(bike->joints[kJointSwingarm]) < -0.01)) return;
  if (bike_race_tick() % 32 != 0) return;
  // The limit is squared, so a slip speed above 2 holds the gear: a sliding wheel's spin does not
  // reflect road speed.
  if (touches(&bike->rear_contact) && squared_slip(&bike->rear_contact) > 4) return;
  float rpm = overall_ratio(bike, bike->gear) * wheel_spin * kRadPerSecToRpm;
  int gear = bike->gear;
  if (rpm < bike->model.downshift_rpm) gear--;
  else if (rpm > bike->model.upshift_rpm) gear++;
  gear = gear < 0 ? 0 : (gear > kBikeGears - 1 ? kBikeGears - 1 : gear);
  while (gear > 0 && !(bike->model.gear_ratios[gear] > 0)) gear--;
  bike->gear = gear;
}

static void set_brake(dJointID axle, float torque) {
  dJointSetHingeParam(axle, dParamVel, 0);
  dJointSetHingeParam(axle, dParamFMax, torque);
}

void step_drivetrain(Bike *bike) {
  const BikeModel *m = &bike->model;
  dJointID rear_axle = bike->joints[kJointRearAxle];
  float w = (float)dJointGetHingeAngleRate(rear_axle);
  float a = (float)dJointGetHingeAngle(rear_axle);
  auto_shift(bike, w);

  float torque = engine_torque(bike);
  float ratio = overall_ratio(bike, bike->gear);
  const float pi = (float)M_PI;
  // Both angles wrap, so the difference is taken the short way round: 3.0 minus -3.0 is 6.0, which
  // becomes about -0.28.
  float twist = bike->clutch_wind - a;
  if (twist > pi) twist -= 2 * pi;
  else if (twist < -pi) twist += 2 * pi;

  // The automatic clutch opens fully at auto_clutch_rpm and closes over the next 2000 rpm.
  float rpm = bike->engine_speed * kRadPerSecToRpm;
  float limit = bike->auto_clutch_rpm;
  // With a limit of 1500, 2500 rpm allows at most 0.5, or less if the rider's clutch is lower.
  float c = rpm <= limit + 2000 ? fminf(clampf((rpm - limit) / 2000, 0, 1), bike->clutch)
                                : bike->clutch;
  float slip = clampf((bike->engine_speed - ratio * w) * m->clutch_damping, -500, 500);
  float tau = m->clutch_stiffness * twist + slip;
  if (tau < 0) c = bike->clutch;  // engine braking is not limited by the automatic clutch
  tau = clampf(tau, -1000000, 1000000);
  // Engagement limits the wind-up: 45 degrees at c = 1 and none at c = 0, where the stored angle
  // snaps to the wheel's.
  float wind = c * pi / 4;
  if (twist > wind) bike->clutch_wind = a + wind;
  else if (twist < -wind) bike->clutch_wind = a - wind;

  // Half engagement passes only a quarter of tau.
  float drive = c * c * tau;
  dBodyAddRelTorque(bike->bodies[kBodyRearWheel], -drive, 0, 0);
  dBodyAddRelTorque(bike->bodies[kBodyFrame], drive, 0, 0);
  bike->engine_speed += (float)physics_step * (torque - drive / ratio) / bike->engine_inertia;
  bike->clutch_wind += (float)physics_step * bike->engine_speed / ratio;
  bike->clutch_wind = remainderf(bike->clutch_wind, 2 * pi);

  int front_touches = touches(&bike->front_contact);
  int rear_touches = touches(&bike->rear_contact);
  float front = bike->front_brake_torque * bike->front_brake;
  if ((bike->aids & kAidFrontAntilock) && front_touches && squared_slip(&bike->front_contact) > 4)
    front = 0;
  if ((bike->aids & kAidStopStoppies) && front_touches && !rear_touches) front = 0;
  set_brake(bike->joints[kJointFrontAxle], front);
  float rear = bike->rear_brake_torque * bike->rear_brake;
  if ((bike->aids & kAidRearAntilock) && rear_touches && squared_slip(&bike->rear_contact) > 4)
    rear = 0;
  // Written on every step, zero included, because a joint parameter keeps its value until it is
  // overwritten.
  set_brake(rear_axle, rear);
}

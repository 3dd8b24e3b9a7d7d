// The scripted rider: a heading controller toward the next gate and a speed controller.
#include "scripted_rider.h"

#include <math.h>

#include "race/race_tick.h"
#include "sim/bike.h"
#include "terrain/terrain.h"

static float clamp1(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }

void scripted_rider_controls(Bike *bike, void *user) {
  const ScriptedRider *rider = (const ScriptedRider *)user;
  bike_set_clutch(bike, 1);
  if (race_clock.tick < race_clock.start_tick + rider->start_delay) {
    bike_set_throttle(bike, 0);
    bike_set_front_brake(bike, 1);
    bike_set_rear_brake(bike, 1);
    bike_set_steering(bike, 0);
    return;
  }
  int entry = lap_sequence_entry(bike->gates_passed);
  if (entry < 0) return;
  const TimingGate &gate = timing_gate_array[entry % kUntimedGate];
  dBodyID frame = bike_frame_body(bike);
  const dReal *p = dBodyGetPosition(frame), *r = dBodyGetRotation(frame),
              *v = dBodyGetLinearVel(frame);
  // Aim a little beyond the centre along the gate's direction, shifted aside by the offset.
  float dx = gate.direction[0], dz = gate.direction[2];
  float len = sqrtf(dx * dx + dz * dz);
  if (len > 0) dx /= len, dz /= len;
  float tx = gate.centre[0] + 4 * dx - rider->aim_offset * dz;
  float tz = gate.centre[2] + 4 * dz + rider->aim_offset * dx;
  // Headings measured from -z, positive turning right (toward +x).
  float heading = atan2f(-(float)r[2], (float)r[10]);
  float bearing = atan2f(tx - (float)p[0], -(tz - (float)p[2]));
  float error = bearing - heading;
  while (error > (float)M_PI) error -= 2 * (float)M_PI;
  while (error < -(float)M_PI) error += 2 * (float)M_PI;
  float speed = sqrtf((float)(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]));
  bike_set_steering(bike, clamp1(2.0f * error, -1, 1));
  // Slow for a sharp turn ahead.
  float wanted = rider->cruise_speed * clamp1(1.2f - fabsf(error), 0.4f, 1);
  bike_set_throttle(bike, clamp1(0.15f * (wanted - speed), 0, 0.8f));
  float brake = clamp1(0.2f * (speed - wanted - 3), 0, 1);
  bike_set_front_brake(bike, brake);
  bike_set_rear_brake(bike, brake);
}

// A bike's whole state at once: the model pose and reset, moving and turning the whole bike,
// switching its bodies off and on, saving its velocities; and the race clock as bikes see it.
#include <string.h>

#include "sim/bike_local.h"

// Works on a bike's rigid bodies as one group, always looping over the same body indices. A reset
// first puts every body in the unrotated model pose at rest, then clears the ride and robot state,
// and only then seats the rider and records the positions, since both read the poses just set. The
// tick readers go through the hooks here, which start empty and read as 0 until filled.
BikeRaceHooks bike_race_hooks = {};

int bike_race_tick() {
  return bike_race_hooks.race_tick ? bike_race_hooks.race_tick(bike_race_hooks.user) : 0;
}

int bike_start_tick() {
  return bike_race_hooks.start_tick ? bike_race_hooks.start_tick(bike_race_hooks.user) : 0;
}

// Any index not listed falls to the default and gets the rider's position.
static const float *model_body_position(const BikeModel *m, int body) {
  switch (body) {
    case kBodyFrame: return m->frame_position;
    case kBodyFrontWheel: return m->front_wheel.centre;
    case kBodyRearWheel: return m->rear_wheel.centre;
    case kBodyForkUpper: return m->fork_upper_position;
    case kBodyForkLower: return m->fork_lower_position;
    case kBodySwingarm: return m->swingarm_position;
    default: return m->rider_position;
  }
}

void place_bike_bodies(Bike *bike) {
  dMatrix3 identity;
  dRFromAxisAndAngle(identity, 1, 0, 0, 0);
  for (int i = 0; i < kBikeBodies; i++) {
    dBodyID body = bike->bodies[i];
    const float *p = model_body_position(&bike->model, i);
    dBodySetPosition(body, p[0], p[1], p[2]);
    dBodySetRotation(body, identity);
    dBodySetLinearVel(body, 0, 0, 0);
    dBodySetAngularVel(body, 0, 0, 0);
    // Clears the force and torque accumulators too, or a push added before the reset would act in
    // the next world step.
    dBodySetForce(body, 0, 0, 0);
    dBodySetTorque(body, 0, 0, 0);
  }
}

// The model pose is unrotated, so rider minus frame there is already an offset in the frame's own
// axes; the frame's current pose carries it into the world, however the bike leans.
void rider_seat_position(const Bike *bike, dReal out[3]) {
  const BikeModel *m = &bike->model;
  dBodyGetRelPointPos(bike->bodies[kBodyFrame], m->rider_position[0] - m->frame_position[0],
                      m->rider_position[1] - m->frame_position[1],
                      m->rider_position[2] - m->frame_position[2], out);
}

void attach_rider(Bike *bike) {
  dBodyID rider = bike->bodies[kBodyRider], frame = bike->bodies[kBodyFrame];
  dVector3 seat;
  rider_seat_position(bike, seat);
  // The library measures the mount's anchors and axes from the poses at attachment, so the
  // rider must sit in its seat first.
  dBodySetPosition(rider, seat[0], seat[1], seat[2]);
  dBodySetRotation(rider, dBodyGetRotation(frame));
  dJointAttach(bike->joints[kJointRiderMount], rider, frame);
}

void reset_bike_pose(Bike *bike) {
  place_bike_bodies(bike);
  bike->gates_passed = 0;
  bike->gear = 0;
  bike->last_shift_input = 0;
  GrowArray *buffers[4] = {bike->gate_ticks, bike->path_samples_a, bike->path_samples_b,
                           bike->robot_line};
  // Emptied by count alone, so the arrays stay allocated for reuse.
  for (GrowArray *buffer : buffers) {
    if (buffer) buffer->count = 0;
  }
  bike->robot_recovery_level = 0;
  bike->robot_pick_section = 0;
  bike->throttle = bike->clutch = bike->front_brake = bike->rear_brake = 0;
  bike->steer = bike->sit_dab = bike->back_up = bike->lean = 0;
  bike->dab_blend = 0;
  bike->clutch_wind = 0;
  bike->engine_speed = 0;
  bike->robot_launch_value = 0;
  bike->robot_throttle_memory = 0;
  bike->robot_point_index = 0;
  bike->robot_advance_tick = 0;
  bike->personality = 0;
  bike->robot_traction_tick = -1000000;
  memset(bike->followed_line_ids, 0, sizeof bike->followed_line_ids);
  bike->blame_timer = 0;
  // Not 0, which is a real tick: collide_bike_pair would take it for a contact already made at
  // tick 0 and turn on force_mode.
  bike->last_bike_contact_tick = -1;
  bike->touching_slot = -1;
  bike->touching_since_tick = bike->touching_last_tick = 0;
  // -1 names no slot; 0 would let this bike pass through the one in slot 0.
  bike->clear_of_slot = -1;
  bike->line_cancel_bits = 0;
  bike->finished = 0;
  bike->crash_state = 0;
  bike->landing_damping = 1;
  bike->off_bike_ticks = 0;
  memset(bike->rider_velocity_history, 0, sizeof bike->rider_velocity_history);
  if (bike->joints[kJointRiderMount]) attach_rider(bike);
  // Taken after attach_rider, which may have moved the rider.
  for (int i = 0; i < kBikeBodies; i++) {
    const dReal *p = dBodyGetPosition(bike->bodies[i]);
    for (int k = 0; k < 3; k++) bike->last_frame_positions[i][k] = (float)p[k];
  }
  memset(bike->joint_feedback, 0, sizeof bike->joint_feedback);
}

void translate_bike(Bike *bike, float dx, float dy, float dz) {
  for (int i = 0; i < kBikeBodies; i++) {
    const dReal *p = dBodyGetPosition(bike->bodies[i]);
    dBodySetPosition(bike->bodies[i], p[0] + dx, p[1] + dy, p[2] + dz);
  }
}

// Turns about the world origin, not the bike's centre, and replaces each rotation instead of
// adding to it, so the bodies should still be unrotated. A quarter turn about y takes a body at
// (2, 1, 0) to (0, 1, -2).
void rotate_bike(Bike *bike, float axis_x, float axis_y, float axis_z, float angle) {
  dMatrix3 r;
  dRFromAxisAndAngle(r, axis_x, axis_y, axis_z, angle);
  for (int i = 0; i < kBikeBodies; i++) {
    dBodyID body = bike->bodies[i];
    const dReal *p = dBodyGetPosition(body);
    dVector3 q;
    // Rows of a dMatrix3 are four apart. The result goes to q because p points at the body's live
    // position.
    for (int k = 0; k < 3; k++) q[k] = r[4 * k] * p[0] + r[4 * k + 1] * p[1] + r[4 * k + 2] * p[2];
    dBodySetRotation(body, r);
    dBodySetPosition(body, q[0], q[1], q[2]);
  }
}

// All go together, since ODE wakes a disabled body that is jointed to an enabled one.
void disable_bike_bodies(Bike *bike) {
  for (int i = 0; i < kBikeBodies; i++) dBodyDisable(bike->bodies[i]);
}

void enable_bike_bodies(Bike *bike) {
  for (int i = 0; i < kBikeBodies; i++) dBodyEnable(bike->bodies[i]);
}

// There is one saved set per bike: a second save overwrites the first.
void save_bike_velocities(Bike *bike) {
  for (int i = 0; i < kBikeBodies; i++) {
    const dReal *v = dBodyGetLinearVel(bike->bodies[i]);
    const dReal *w = dBodyGetAngularVel(bike->bodies[i]);
    for (int k = 0; k < 3; k++) {
      bike->saved_linear_velocities[i][k] = (float)v[k];
      bike->saved_angular_velocities[i][k] = (float)w[k];
    }
  }
}

void restore_bike_velocities(Bike *bike) {
  for (int i = 0; i < kBikeBodies; i++) {
    const float *v = bike->saved_linear_velocities[i];
    const float *w = bike->saved_angular_velocities[i];
    dBodySetLinearVel(bike->bodies[i], v[0], v[1], v[2]);
    dBodySetAngularVel(bike->bodies[i], w[0], w[1], w[2]);
  }
}

// The one rigid-body world every bike lives in, its per-tick joint group and the fixed step.
#pragma once

#include <ode/ode.h>

// One tick of simulated time: 1/128 s. Every force, joint softness and integration here is
// written for this step.
constexpr double physics_step = 1.0 / 128.0;

// The world with gravity (0, -32, 0) ft/s^2 and the group that holds every contact and
// one-tick joint; both are made by start-up (or a test) through physics_world_create and read by
// the simulation. Null until then. Race control empties step_joint_group after each world step.
extern dWorldID ode_world;
extern dJointGroupID step_joint_group;

// ERP and CFM of a one-tick contact joint with spring constant kp and damping kd over
// physics_step: ERP = h kp / (h kp + kd), CFM = 1 / (h kp + kd). Returns 0 (nothing written)
// when h kp + kd is not above 0: such a pair has no softness and makes no joint.
int contact_softness(double kp, double kd, dReal *erp, dReal *cfm);

// A one-tick frictionless soft contact in step_joint_group at point, with normal and depth as
// given (the normal is not made unit length: its length scales the push), softened by kp and kd
// and attached to (body1, body2). Nothing when the pair has no softness (contact_softness).
void add_soft_contact(dBodyID body1, dBodyID body2, const dReal point[3], const dReal normal[3],
                      double depth, double kp, double kd);

// Initialises the dynamics library (dInitODE2) and makes ode_world and step_joint_group.
// Returns 1, or 0 when the library is not the double-precision build the simulation needs
// (logged). Calling it again while the world exists does nothing and returns 1.
int physics_world_create();

// Destroys the joint group and the world and closes the library (dCloseODE). Every body and
// joint made in the world must be destroyed first. Does nothing when there is no world.
void physics_world_destroy();

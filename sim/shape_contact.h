// Contacts of sphere-set shapes (shapes/shape.h) with the ground, each other and wheels.
#pragma once

#include <ode/ode.h>

#include "shapes/shape.h"

struct Terrain;
struct WheelContact;

// Contacts are one-tick contact joints in step_joint_group (ode_world and step_joint_group must
// exist), softened by the stiffness kp and damping kd given per contact kind. A null body is the
// static world: a shape without a body (a statue) is immovable. The shapes passed must be copies
// made by instance_shape (a cached shape touches nothing).

// The deepest penetration of the sphere (centre, radius ft) into the ground triangles of
// terrain: 1 with point, unit normal (ground toward the sphere) and depth > 0, else 0 and
// nothing written.
int query_sphere_terrain(const Terrain *terrain, const float centre[3], float radius,
                         float point[3], float normal[3], float *depth);

// Places the shape at the pose and makes one ground contact joint per sphere that touches the
// ground (friction of the sphere, kp 2500, kd 250) when body is given. 1 when any sphere touches.
int add_shape_terrain_contacts(Shape *shape, dBodyID body, const float position[3],
                               const float rotation[9], const Terrain *terrain);

// Every sphere of a against every sphere of b (both in file order, a outermost) after a test of
// their bounding spheres; a pair with a sphere too far from the other shape to reach any of
// its spheres is known apart untested. force_mode 0 makes contact joints; otherwise forces go
// straight onto the enabled bodies (at most 1000 lbf per pair). 1 when any pair overlaps.
int add_shape_shape_contacts(Shape *a, dBodyID body_a, const float position_a[3],
                             const float rotation_a[9], Shape *b, dBodyID body_b,
                             const float position_b[3], const float rotation_b[9],
                             int force_mode);

// The shape at its pose against the tube of the wheel of wheel (its body is the wheel body), by
// one tube sphere per shape sphere on the ring nearest to it (friction 1, kp 25000, kd 2500).
// When the wheel found no ground and no other shape this tick (depth and obstacle_depth 0), the
// deepest of these contacts is recorded in wheel: point, point velocity, the normal from the
// shape toward the wheel, cleared feedback and obstacle_depth; depth stays 0, so nothing takes
// the wheel for standing on the ground. The caller clears obstacle_depth at each tick's start.
// 1 when any sphere touches the tube.
int add_shape_wheel_contacts(Shape *shape, dBodyID body, const float position[3],
                             const float rotation[9], WheelContact *wheel, int force_mode);

// The sphere pair (centres in world coordinates): 1 when they overlap (the sum of the radii
// above the distance). With a body on either side it then makes one joint (force_mode 0:
// attached body b first, pushing b along the normal from a toward b and a against it; friction,
// kp and kd the smaller of the two spheres') or adds the spring force to the enabled bodies.
// record, when given, gets the contact as seen from a: point, body a's velocity there, the
// normal from a toward b, depth and cleared feedback. Coincident centres push b straight up.
int add_shape_contact_joints(const ShapeSphere *a, dBodyID body_a, const ShapeSphere *b,
                             dBodyID body_b, int force_mode, WheelContact *record);

// One sphere against the ground as one joint (kp 2500, kd 250, friction mu) attached to body and
// the static world: 1 on contact (no joint without a body), else 0. The second form also sets
// the first friction direction to normal x direction (when that is not zero) and mu2 for the
// second. Nothing in the game calls them; they serve vehicles other than bikes.
int add_sphere_terrain_contact_plain(const Terrain *terrain, const float centre[3], float radius,
                                     float mu, dBodyID body);
int add_sphere_terrain_contact(const Terrain *terrain, const float centre[3], float radius,
                               float mu, float mu2, const float direction[3], dBodyID body);

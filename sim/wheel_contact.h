// Wheel tori against the height field: the per-wheel contact record, the ground search and the
// geometric kernels (torus, sphere, circle, line-plane) that every hand-made contact rests on.
#pragma once

#include <ode/ode.h>

struct Terrain;

// The contact state of one wheel (Bike::front_contact and Bike::rear_contact). The bike fills the
// first four fields when it is assembled; add_wheel_terrain_contact (and, without ground, the
// shape-against-wheel contacts) rewrite the rest every tick; the dynamics, the spray, the aids and
// the drawing read them. Geometry in feet, world frame, y up. depth is ground only: a wheel that
// touches no ground but a statue or another bike keeps depth 0 and has that contact in point,
// point_velocity and normal (from the shape toward the wheel) with its depth in obstacle_depth.
struct WheelContact {
  dBodyID body;              // the wheel's rigid body
  float axle[3];             // axle direction in the wheel body's own frame; need not be unit
  float ring_radius;         // R: wheel centre to the circle through the middle of the tyre
  float tube_radius;         // r: radius of the tyre tube around that circle
  float point[3];            // point of the deepest penetration
  float point_velocity[3];   // ft/s, velocity of the wheel's material at point
  float normal[3];           // unit, from the ground toward the wheel
  float depth;               // ft, penetration depth; 0 = the wheel touches nothing
  dJointFeedback feedback;   // forces of this tick's contact joint, valid after the world step
  float obstacle_depth;      // ft, > 0 when the contact above is with a shape, not the ground;
                             // cleared by the collision pass before the ground contact
};

// A kernel of the ground search: the signed penetration of some solid (described by user) into
// one triangle (three vertices, counter-clockwise seen from above). Positive = penetration; point
// and normal (toward the solid, any length) are written whenever the result is positive.
typedef float (*TriangleKernel)(float point[3], float normal[3], const float triangle[3][3],
                                const void *user);

// The ground search shared by wheels and spheres: visits the two triangles of every cell of the
// square of half-side reach around centre (x, z), rows outer, columns inner, first triangle
// first; cells beyond the grid continue at the nearest border height. Keeps the strictly deepest
// positive result of kernel, turns a downward normal horizontal (or straight up when almost
// vertical) and makes it unit. Returns 1 and writes point, normal and depth (> 0), or 0 and
// writes nothing. A centre that is not finite, or a terrain without heights, touches nothing.
int search_ground_triangles(const Terrain *terrain, const float centre[3], float reach,
                            TriangleKernel kernel, const void *user, float point[3],
                            float normal[3], float *depth);

// A height (ft) that no ground vertex read by search_ground_triangles for centre and reach
// exceeds (the highest of a block one vertex wider than the search's), or -infinity when the
// search reads nothing (no heights, or a centre or reach that is not finite). Every triangle
// the search visits lies at or below it.
float ground_search_top(const Terrain *terrain, const float centre[3], float reach);

// How far (ft) the contact kernels' single-precision results near centre may stray from exact
// arithmetic, with wide room to spare: 2^-8 ft, and 2^-16 of the largest coordinate (some 128
// roundings of it). A test that proves a contact impossible keeps this much clear of it. (A
// coordinate that is not a number is left out; the tests fail on such a centre anyway.)
float ground_slack(const float centre[3]);

// The deepest penetration of the wheel torus of contact (body pose, axle, R, r) into the ground
// of terrain. Returns 1 and writes point, unit normal (ground toward wheel) and depth (> 0 ft),
// or 0 and writes nothing. Does not change the contact record.
int query_wheel_terrain(const Terrain *terrain, const WheelContact *contact, float point[3],
                        float normal[3], float *depth);

// Makes this tick's ground contact of one wheel: fills contact's point, point velocity, normal
// and depth (depth 0 and no joint when it touches nothing), creates one contact joint between the
// wheel body and the static world in step_joint_group with friction from the tile under the
// contact times friction_scale (1, or less for arcade grip) and softness from the tube's
// compression, and pushes the wheel body with the tile's rolling resistance. Returns 1 when a
// joint was made, else 0. Needs ode_world and step_joint_group.
int add_wheel_terrain_contact(const Terrain *terrain, WheelContact *contact, float friction_scale);

// Signed penetration (ft) of the torus with centre c, axle axis (any non-zero length), ring
// radius ring_r and tube radius tube_r into triangle: positive = penetration, zero or negative =
// apart. point and normal (from the triangle toward the torus, not necessarily unit) are written
// in every case. A degenerate triangle or a zero axis gives -1e30 (apart).
float torus_triangle_penetration(float point[3], float normal[3], const float c[3],
                                 const float axis[3], float ring_r, float tube_r,
                                 const float triangle[3][3]);

// Distance (ft) from the ring (centre c, axis, radius ring_r) to the nearest point of the
// boundary of triangle, whose normal is tri_normal ((V1 - V0) x (V2 - V0)); writes that boundary
// point (or, for an edge touching the ring itself, the tube surface point) and a normal from the
// triangle toward the ring (edges) or along the axle away from a corner (corners), not
// necessarily unit. tube_r places the point on the tube in the touching case.
float torus_triangle_edges(float point[3], float normal[3], const float c[3],
                           const float axis[3], float ring_r, float tube_r,
                           const float triangle[3][3], const float tri_normal[3]);

// Signed penetration (ft) of the sphere with centre s and radius into triangle, as
// torus_triangle_penetration: positive = penetration; point (on the sphere's surface) and unit
// normal (triangle toward sphere) are written in every case. A degenerate triangle gives -1e30.
float sphere_triangle_penetration(float point[3], float normal[3], const float s[3],
                                  float radius, const float triangle[3][3]);

// Writes to out the point of the circle (centre c, axis, radius) nearest to p. For p on the axis
// (within radius * 1e-6 squared) a fixed direction across the axis is taken.
void nearest_point_on_circle(float out[3], const float c[3], const float axis[3], float radius,
                             const float p[3]);

// Crossing of the whole line (point line_p, direction line_d) with the plane (point plane_p,
// normal plane_n, any length). Returns 1 and writes the crossing to out, or 0 and writes line_p
// when the line runs parallel to the plane.
int intersect_line_plane(float out[3], const float line_p[3], const float line_d[3],
                         const float plane_p[3], const float plane_n[3]);

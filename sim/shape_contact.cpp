// Contacts of sphere-set shapes: spheres against the ground triangles, against each other and
// against a wheel's tube, as one-tick contact joints or, between bikes already in contact, as
// direct forces.
#include <math.h>
#include <string.h>

#include "services/vector.h"
#include "sim/physics_world.h"
#include "sim/shape_contact.h"
#include "sim/wheel_contact.h"
#include "sim/wheel_contact_local.h"

namespace {

// Softness of sphere contacts with the ground, whatever the spheres' own values.
constexpr float kGroundStiffness = 2500, kGroundDamping = 250;
// The stand-in spheres of a wheel's tube.
constexpr float kTubeFriction = 1, kTubeStiffness = 25000, kTubeDamping = 2500;
// Direct forces between bikes are limited to this (lbf) per sphere pair.
constexpr float kMaxPairForce = 1000;
// Centres closer than this (ft) count as coincident: no direction can be read from them.
constexpr float kCoincident = 1e-12f;
// Shapes of up to this many spheres have the spheres that may reach the other shape listed.
constexpr int kNearList = 256;

struct SphereQuery {
  const float *centre;
  float radius;
};

float sphere_kernel(float point[3], float normal[3], const float triangle[3][3],
                    const void *user) {
  const SphereQuery *q = (const SphereQuery *)user;
  return sphere_triangle_penetration(point, normal, q->centre, q->radius, triangle);
}

// The spheres of a copy at the pose: world centres from the source's local ones. 0 for a shape
// that is not a copy (its own centres are the only local ones and must stay). The centres are
// a function of the source and the pose alone, so a copy already placed at the same pose, bit
// for bit, holds them already.
int place_shape(Shape *shape, const float p[3], const float r[9]) {
  if (!shape || !shape->source || shape->source->count != shape->count) return 0;
  float pose[12];
  memcpy(pose, p, 3 * sizeof(float));
  memcpy(pose + 3, r, 9 * sizeof(float));
  if (shape->placed && memcmp(pose, shape->placed_pose, sizeof pose) == 0) return 1;
  for (int i = 0; i < shape->count; i++) {
    const float *c = shape->source->spheres[i].centre;
    float *w = shape->spheres[i].centre;
    for (int k = 0; k < 3; k++)
      w[k] = r[3 * k] * c[0] + r[3 * k + 1] * c[1] + r[3 * k + 2] * c[2] + p[k];
  }
  memcpy(shape->placed_pose, pose, sizeof pose);
  shape->placed = 1;
  return 1;
}

// How far (ft) a placed sphere may stand beyond where exact arithmetic puts it, with room to
// spare: its centre from a single-precision rotation (whose rows are unit to about 2^-23) and
// position, a few roundings of the coordinates (2^-23 of their size each), and the bounding
// radius and the pair test's own squares rounded likewise. 2^-8 ft covers shapes up to far
// beyond any size a part or a statue has, and 2^-16 of the largest coordinate covers 128
// roundings of it.
float placement_slack(const float a[3], const float b[3]) {
  float big = 0;
  for (int k = 0; k < 3; k++) big = larger(larger(fabsf(a[k]), fabsf(b[k])), big);
  return 0.00390625f + big * 1.52587890625e-05f;
}

// Whether a sphere (world centre) may overlap anything within reach ft of origin: no when it
// stands at least its radius, reach and slack away. A number that is not one may reach.
int may_reach(const ShapeSphere *s, const float origin[3], float reach, float slack) {
  float d[3];
  vec3_sub(d, s->centre, origin);
  float limit = s->radius + reach + slack;
  return !(vec3_length_sq(d) >= limit * limit);
}

void point_velocity(dBodyID body, const float p[3], float out[3]) {
  if (!body) {
    vec3_set(out, 0, 0, 0);
    return;
  }
  dVector3 v;
  dBodyGetPointVel(body, p[0], p[1], p[2], v);
  vec3_set(out, (float)v[0], (float)v[1], (float)v[2]);
}

// Places contact at point with normal and depth and makes it a one-tick joint between body1
// and body2 (null: the static world).
void make_contact_joint(dContact *contact, const float point[3], const float normal[3],
                        float depth, dBodyID body1, dBodyID body2) {
  for (int k = 0; k < 3; k++) {
    contact->geom.pos[k] = point[k];
    contact->geom.normal[k] = normal[k];
  }
  contact->geom.depth = depth;
  dJointID joint = dJointCreateContact(ode_world, step_joint_group, contact);
  dJointAttach(joint, body1, body2);
}

// A sphere contact with the static world: normal and depth from the ground query.
void add_ground_joint(dBodyID body, const float point[3], const float normal[3], float depth,
                      float mu) {
  dContact contact;
  memset(&contact, 0, sizeof contact);
  contact.surface.mode = dContactSoftERP | dContactSoftCFM | dContactApprox1;
  contact.surface.mu = mu;
  contact_softness(kGroundStiffness, kGroundDamping, &contact.surface.soft_erp,
                   &contact.surface.soft_cfm);
  make_contact_joint(&contact, point, normal, depth, body, nullptr);
}

}  // namespace

int query_sphere_terrain(const Terrain *terrain, const float centre[3], float radius,
                         float point[3], float normal[3], float *depth) {
  if (!terrain) return 0;
  // Every triangle the search visits lies at or below its highest vertex: a sphere whose
  // lowest point stands above that by more than the slack is more than its radius from each of
  // them (from the face, an edge's foot or a corner alike), so no kernel result is positive.
  if (centre[1] - radius - ground_slack(centre) > ground_search_top(terrain, centre, radius))
    return 0;
  SphereQuery q{centre, radius};
  return search_ground_triangles(terrain, centre, radius, sphere_kernel, &q, point, normal,
                                 depth);
}

int add_shape_terrain_contacts(Shape *shape, dBodyID body, const float position[3],
                               const float rotation[9], const Terrain *terrain) {
  if (!place_shape(shape, position, rotation)) return 0;
  // Every sphere lies within the bounding radius of the origin, and its search reads vertices
  // within the block of that radius around the origin: a shape whose bounding sphere stands
  // clear of that block's highest vertex has every sphere clear of the ground its own query
  // would read (as query_sphere_terrain tells them apart, one by one).
  // The block's top stands above each sphere's own too, so a sphere clear of it by the slack
  // of its query is one that query would pass over.
  if (!terrain) return 0;
  float slack = ground_slack(position) + placement_slack(position, position);
  float lowest = position[1] - shape->bounding_radius;
  float top = ground_search_top(terrain, position, shape->bounding_radius);
  if (lowest - slack > top) return 0;
  int touched = 0;
  for (int i = 0; i < shape->count; i++) {
    const ShapeSphere *s = &shape->spheres[i];
    if (s->centre[1] - s->radius - ground_slack(s->centre) > top) continue;
    float point[3], normal[3], depth;
    if (!query_sphere_terrain(terrain, s->centre, s->radius, point, normal, &depth)) continue;
    touched = 1;
    if (body) add_ground_joint(body, point, normal, depth, s->friction);
  }
  return touched;
}

int add_shape_contact_joints(const ShapeSphere *a, dBodyID body_a, const ShapeSphere *b,
                             dBodyID body_b, int force_mode, WheelContact *record) {
  float d[3];
  vec3_sub(d, b->centre, a->centre);
  float reach = a->radius + b->radius, dd = vec3_length_sq(d);
  if (!(reach * reach > dd)) return 0;  // touching exactly is apart; NaN too
  if (!body_a && !body_b) return 1;
  float length = sqrtf(dd), depth = reach - length;
  float normal[3], point[3];
  if (length > kCoincident) {
    vec3_scale(normal, d, 1 / length);
    vec3_add_scaled(point, a->centre, normal, a->radius - depth / 2);
  } else {
    // One centre on the other: no direction between them, so b is pushed up out of a.
    vec3_set(normal, 0, 1, 0);
    vec3_copy(point, a->centre);
  }
  if (record) {
    vec3_copy(record->point, point);
    point_velocity(body_a, point, record->point_velocity);
    vec3_copy(record->normal, normal);
    record->depth = depth;
    memset(&record->feedback, 0, sizeof record->feedback);
  }
  float kp = fminf(a->stiffness, b->stiffness), kd = fminf(a->damping, b->damping);
  if (!force_mode) {
    dContact contact;
    memset(&contact, 0, sizeof contact);
    // Two spheres whose softer values are 0 each have no constraint to make.
    if (!contact_softness(kp, kd, &contact.surface.soft_erp, &contact.surface.soft_cfm)) return 1;
    contact.surface.mode = dContactSoftERP | dContactSoftCFM | dContactApprox1;
    contact.surface.mu = fminf(a->friction, b->friction);
    make_contact_joint(&contact, point, normal, depth, body_b, body_a);
    return 1;
  }
  float va[3], vb[3];
  point_velocity(body_a, point, va);
  point_velocity(body_b, point, vb);
  float w = depth * kp + (vec3_dot(va, normal) - vec3_dot(vb, normal)) * kd;
  if (!(w >= -kMaxPairForce)) w = -kMaxPairForce;  // NaN too
  if (w > kMaxPairForce) w = kMaxPairForce;
  if (body_b && dBodyIsEnabled(body_b))
    dBodyAddForceAtPos(body_b, normal[0] * w, normal[1] * w, normal[2] * w, point[0], point[1],
                       point[2]);
  if (body_a && dBodyIsEnabled(body_a))
    dBodyAddForceAtPos(body_a, -normal[0] * w, -normal[1] * w, -normal[2] * w, point[0],
                       point[1], point[2]);
  return 1;
}

int add_shape_shape_contacts(Shape *a, dBodyID body_a, const float position_a[3],
                             const float rotation_a[9], Shape *b, dBodyID body_b,
                             const float position_b[3], const float rotation_b[9],
                             int force_mode) {
  if (!a || !b) return 0;
  float d[3];
  vec3_sub(d, position_b, position_a);
  float reach = a->bounding_radius + b->bounding_radius;
  if (!(vec3_length_sq(d) < reach * reach)) return 0;
  if (!place_shape(a, position_a, rotation_a) || !place_shape(b, position_b, rotation_b)) return 0;
  // Every sphere of b lies within b's bounding radius of its origin (to the slack), so a sphere
  // of a that stands farther than its radius, that bounding radius and the slack from b's
  // origin overlaps none of b's spheres, and the same the other way round: the pairs left out
  // below would all have tested apart, made nothing and left the order of the rest unchanged.
  float slack = placement_slack(position_a, position_b);
  // The first sphere of a that may reach b comes first: most shape pairs have none.
  int first = 0;
  while (first < a->count && !may_reach(&a->spheres[first], position_b, b->bounding_radius, slack))
    first++;
  if (first == a->count) return 0;
  int near_b[kNearList], near_count = 0;
  int listed = b->count <= kNearList;  // larger shapes test every sphere of b
  for (int j = 0; listed && j < b->count; j++) {
    if (may_reach(&b->spheres[j], position_a, a->bounding_radius, slack)) near_b[near_count++] = j;
  }
  if (listed && near_count == 0) return 0;
  int touched = 0;
  for (int i = first; i < a->count; i++) {
    if (!may_reach(&a->spheres[i], position_b, b->bounding_radius, slack)) continue;
    int n = listed ? near_count : b->count;
    for (int k = 0; k < n; k++) {
      int j = listed ? near_b[k] : k;
      touched |= add_shape_contact_joints(&a->spheres[i], body_a, &b->spheres[j], body_b,
                                          force_mode, nullptr);
    }
  }
  return touched;
}

int add_shape_wheel_contacts(Shape *shape, dBodyID body, const float position[3],
                             const float rotation[9], WheelContact *wheel, int force_mode) {
  if (!shape || !wheel || !wheel->body) return 0;
  const dReal *wp = dBodyGetPosition(wheel->body);
  float centre[3] = {(float)wp[0], (float)wp[1], (float)wp[2]};
  float d[3];
  vec3_sub(d, centre, position);
  float reach = wheel->tube_radius + wheel->ring_radius + shape->bounding_radius;
  if (!(vec3_length_sq(d) < reach * reach)) return 0;
  // The axle in the world as the ground contact takes it: the body point at the axle vector.
  dVector3 tip;
  dBodyGetRelPointPos(wheel->body, wheel->axle[0], wheel->axle[1], wheel->axle[2], tip);
  float axis[3] = {(float)tip[0] - centre[0], (float)tip[1] - centre[1],
                   (float)tip[2] - centre[2]};
  if (!place_shape(shape, position, rotation)) return 0;
  int touched = 0;
  WheelContact best, scratch;
  memset(&best, 0, sizeof best);
  memset(&scratch, 0, sizeof scratch);
  // Every tube sphere stands on the ring, within R of the centre: a shape sphere farther than
  // its radius, R + r and the slack from the centre meets none of them.
  float slack = placement_slack(centre, position);
  for (int i = 0; i < shape->count; i++) {
    const ShapeSphere *s = &shape->spheres[i];
    if (!may_reach(s, centre, wheel->tube_radius + wheel->ring_radius, slack)) continue;
    ShapeSphere tube;
    nearest_point_on_circle(tube.centre, centre, axis, wheel->ring_radius, s->centre);
    tube.radius = wheel->tube_radius;
    tube.friction = kTubeFriction;
    tube.stiffness = kTubeStiffness;
    tube.damping = kTubeDamping;
    scratch.depth = 0;
    if (!add_shape_contact_joints(&tube, wheel->body, s, body, force_mode, &scratch)) continue;
    touched = 1;
    if (scratch.depth > best.depth) best = scratch;
  }
  // The first shape that meets an airborne wheel this tick keeps the record; a later one only
  // makes its joints.
  if (best.depth > 0 && wheel->depth == 0 && wheel->obstacle_depth == 0) {
    // The record promises a normal from what the wheel touches toward the wheel, and its depth
    // means ground under the tyre to the aids, the drivetrain and the spray: the contact with a
    // shape keeps its own depth apart.
    vec3_copy(wheel->point, best.point);
    vec3_copy(wheel->point_velocity, best.point_velocity);
    vec3_scale(wheel->normal, best.normal, -1);
    memset(&wheel->feedback, 0, sizeof wheel->feedback);
    wheel->obstacle_depth = best.depth;
  }
  return touched;
}

int add_sphere_terrain_contact_plain(const Terrain *terrain, const float centre[3], float radius,
                                     float mu, dBodyID body) {
  float point[3], normal[3], depth;
  if (!query_sphere_terrain(terrain, centre, radius, point, normal, &depth)) return 0;
  if (body) add_ground_joint(body, point, normal, depth, mu);
  return 1;
}

int add_sphere_terrain_contact(const Terrain *terrain, const float centre[3], float radius,
                               float mu, float mu2, const float direction[3], dBodyID body) {
  float point[3], normal[3], depth;
  if (!query_sphere_terrain(terrain, centre, radius, point, normal, &depth)) return 0;
  if (!body) return 1;
  dContact contact;
  memset(&contact, 0, sizeof contact);
  contact.surface.mode = dContactSoftERP | dContactSoftCFM | dContactApprox1;
  contact.surface.mu = mu;
  contact_softness(kGroundStiffness, kGroundDamping, &contact.surface.soft_erp,
                   &contact.surface.soft_cfm);
  float fdir[3];
  vec3_cross(fdir, normal, direction);
  float length = vec3_length(fdir);
  if (length > 0 && isfinite(length)) {
    for (int k = 0; k < 3; k++) contact.fdir1[k] = fdir[k] / length;
    contact.surface.mu2 = mu2;
    contact.surface.mode |= dContactMu2 | dContactFDir1;
  }
  make_contact_joint(&contact, point, normal, depth, body, nullptr);
  return 1;
}

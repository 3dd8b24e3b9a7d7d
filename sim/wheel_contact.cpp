// The ground under a wheel or a sphere, and the wheel's one-tick contact joint with its
// friction, softness and rolling resistance from the tile under it.
#include "sim/wheel_contact.h"

#include <math.h>

#include "services/vector.h"
#include "sim/physics_world.h"
#include "sim/wheel_contact_local.h"
#include "terrain/terrain.h"

namespace {

// Cells further than this from the field (in cells) are not searched: a body that far out has
// left every track, and float cell numbers must stay well inside int and exact.
constexpr float kCellLimit = 1 << 20;

// A downward normal whose horizontal part is shorter than this (squared, 2^-10) stands up.
constexpr float kFlatNormal = 0.0009765625f;

// A contact slipping slower than this (squared, 2^-10, in (ft/s)^2) takes its friction
// direction from the axle instead.
constexpr float kSlowSlip = 0.0009765625f;

float clamp_cell(float v) {
  if (!(v >= -kCellLimit)) return -kCellLimit;  // NaN too
  return v > kCellLimit ? kCellLimit : v;
}

int clamp_int(int v, int hi) { return v < 0 ? 0 : v > hi ? hi : v; }

// Ground vertex (i, j) in the world; heights beyond the border repeat the border's.
void ground_vertex(float out[3], const Terrain *terrain, int i, int j) {
  int n = terrain->vertex_count;
  float h = terrain->heights[clamp_int(j, n - 1) * n + clamp_int(i, n - 1)];
  vec3_set(out, (float)i * terrain->spacing, h, (float)j * terrain->spacing);
}

void set_triangle(float t[3][3], const float v0[3], const float v1[3], const float v2[3]) {
  vec3_copy(t[0], v0);
  vec3_copy(t[1], v1);
  vec3_copy(t[2], v2);
}

// Tile column or row under world coordinate v: v (1/c) 0.5 truncated, inside 0..tiles - 1.
int tile_coordinate(float v, float spacing, int tiles) {
  float t = v * (1.0f / spacing) * 0.5f;
  if (!(t >= 0)) return 0;  // NaN too
  if (t >= (float)(tiles - 1)) return tiles - 1;
  return (int)t;
}

// Where key lies on a curve of kCurvePoints speeds (ascending; a speed of 0 ends it): the two
// points to blend and the fraction of the second. squared compares and blends squared speeds.
void curve_position(const float speed[kCurvePoints], float key, int squared, int *lo, int *hi,
                    float *fraction) {
  int i = 0;
  while (i < kCurvePoints) {
    float s = squared ? speed[i] * speed[i] : speed[i];
    if (speed[i] == 0 || s > key) break;
    i++;
  }
  *fraction = 0;
  if (i == 0) {
    *lo = *hi = 0;
  } else if (i == kCurvePoints || speed[i] == 0) {
    *lo = *hi = i - 1;
  } else {
    *lo = i - 1;
    *hi = i;
    float s0 = squared ? speed[i - 1] * speed[i - 1] : speed[i - 1];
    float s1 = squared ? speed[i] * speed[i] : speed[i];
    float f = (key - s0) / (s1 - s0);
    // Equal or broken speeds from a track file must not make a fraction that is not a number.
    *fraction = f > 0 ? (f < 1 ? f : 1) : 0;
  }
}

float finite_or_zero(float v) { return isfinite(v) ? v : 0; }

// The wheel's world centre and axle, taken to single precision.
void wheel_pose(const WheelContact *contact, float centre[3], float axis[3]) {
  const dReal *p = dBodyGetPosition(contact->body);
  dVector3 tip;
  dBodyGetRelPointPos(contact->body, contact->axle[0], contact->axle[1], contact->axle[2], tip);
  vec3_set(centre, (float)p[0], (float)p[1], (float)p[2]);
  vec3_set(axis, (float)tip[0] - centre[0], (float)tip[1] - centre[1], (float)tip[2] - centre[2]);
}

struct Torus {
  const float *centre, *axis;
  float ring_r, tube_r;
  float slack;  // ground_slack at the centre
  float best;   // the search's best depth so far (0 before any), as torus_kernel follows it
};

// Whether the wheel stands clear of triangle in a way that proves torus_triangle_penetration
// no deeper than t->best (at least 0) without running it, so that the search, which keeps
// only a strictly deeper result, would not take it: the centre C is above the triangle's plane
// by more than R and the slack, and farther than R + r - best and the slack from every point
// of the triangle (or aside of the wheel plane, below). With best 0 read "apart" for "no
// deeper than best" below, and r - best for r.
//
// The lowest ring point is within R of C, so it stands above the plane too (by more than the
// slack, which covers the kernel's roundings): the kernel takes neither the crossing cases nor
// the sunk case, which all need it at or below the plane. What is left measures the tube
// against the triangle: the foot of the lowest ring point on the plane inside the face, or the
// nearest point of an edge or a corner. Each is a point of the triangle, more than R + r from
// C, and every ring point is within R of C, so each such distance exceeds r and the depth
// r - distance is below zero.
//
// The flat edge normals point out of the triangle only for the vertex order of the ground,
// whose normal points up: any other triangle is left to the kernel.
//
// The distance to the triangle is bounded from below by the height of C over its highest
// vertex and the distance of C, seen from above, outside the triangle's edges: every point of
// the triangle is at least that far below and that far aside.
int torus_clear_of(const Torus *t, const float tri[3][3]) {
  float e1[3], e2[3], n[3], rel[3];
  vec3_sub(e1, tri[1], tri[0]);
  vec3_sub(e2, tri[2], tri[0]);
  vec3_cross(n, e1, e2);
  if (!(n[1] > 0)) return 0;
  vec3_sub(rel, t->centre, tri[0]);
  float above = vec3_dot(rel, n), lift = t->ring_r + t->slack;
  if (!(above > 0 && above * above > lift * lift * vec3_length_sq(n))) return 0;  // NaN: 0
  const float *c = t->centre;
  // Or every vertex stands aside of the wheel plane, on one side, by more than r and the
  // slack: so does the whole triangle, while the ring lies in that plane, and each of the
  // distances above exceeds r again.
  const float *a = t->axis;
  // The face and edge cases never measure deeper than r itself.
  float tube = t->tube_r - t->best;
  if (!(tube > 0)) return 1;
  float aside = tube + t->slack, limit = aside * aside * vec3_length_sq(a);
  int left = 0, right = 0;
  for (int i = 0; i < 3; i++) {
    float off[3];
    vec3_sub(off, tri[i], c);
    float along = vec3_dot(off, a);
    if (along * along > limit) {
      left += along < 0;
      right += along > 0;
    }
  }
  if (left == 3 || right == 3) return 1;
  float top = larger(tri[0][1], larger(tri[1][1], tri[2][1]));
  float below = c[1] > top ? c[1] - top : 0;
  float aside_sq = 0;
  for (int i = 0; i < 3; i++) {
    const float *v = tri[i], *w = tri[(i + 1) % 3];
    // The edge's horizontal outward normal, as the kernel's flat edge test takes it.
    float mx = -(w[2] - v[2]), mz = w[0] - v[0];
    float out = (c[0] - v[0]) * mx + (c[2] - v[2]) * mz;
    float mm = mx * mx + mz * mz;
    if (out > 0 && mm > 0) aside_sq = larger(out * out / mm, aside_sq);
  }
  float reach = t->ring_r + tube + t->slack;
  return below * below + aside_sq > reach * reach;
}

// The torus kernel of the wheel search. user is the search's Torus, not const: it follows the
// search's best depth with the search's own rule for taking a result.
float torus_kernel(float point[3], float normal[3], const float triangle[3][3],
                   const void *user) {
  Torus *t = (Torus *)user;
  // Most triangles under the reach square are beside or beyond the tyre's footprint.
  if (torus_clear_of(t, triangle)) return -1;
  float depth = torus_triangle_penetration(point, normal, t->centre, t->axis, t->ring_r,
                                           t->tube_r, triangle);
  if (depth > t->best && isfinite(depth) && vec3_finite(point) && vec3_finite(normal))
    t->best = depth;
  return depth;
}

// Softness of a wheel contact: stiffer as the tube is pressed flat. m is depth over tube radius,
// at most 1.
void wheel_softness(float m, dReal *erp, dReal *cfm) {
  float m3 = m * m * m;
  float kp = 24000 * m3 + 1000;
  float kd = 2300 * m3 + 200;
  contact_softness(kp, kd, erp, cfm);
}

void add_rolling_resistance(const Terrain *terrain, const WheelContact *contact, int tile,
                            float m) {
  const dReal *lv = dBodyGetLinearVel(contact->body);
  float v[3] = {(float)lv[0], (float)lv[1], (float)lv[2]};
  float vt[3];
  vec3_add_scaled(vt, v, contact->normal, -vec3_dot(v, contact->normal));
  float s = vec3_length(vt);
  if (!isfinite(s)) return;
  int lo, hi;
  float f;
  curve_position(terrain->roll_resist_speed[tile], s, 0, &lo, &hi, &f);
  const float *ca = terrain->roll_resist_coef[tile][lo];
  const float *cb = terrain->roll_resist_coef[tile][hi];
  float a = ca[0] + (cb[0] - ca[0]) * f;
  float b = ca[1] + (cb[1] - ca[1]) * f;
  float resistance = finite_or_zero(a + (b - a) * m);
  // Above 1 ft/s a constant drag against the motion; below it fades with the speed, so a wheel
  // at rest is not pushed about.
  float scale = s > 1 ? resistance / s : resistance;
  dBodyAddForce(contact->body, -vt[0] * scale, -vt[1] * scale, -vt[2] * scale);
}

}  // namespace

namespace {

// The cells the ground search visits around centre: columns i0 to i1 - 1, rows j0 to j1 - 1.
// 0 when it visits none for want of heights or of a finite centre and reach.
int search_cells(const Terrain *terrain, const float centre[3], float reach, int *i0, int *i1,
                 int *j0, int *j1) {
  if (!terrain || !terrain->heights || terrain->vertex_count < 1 || !(terrain->spacing > 0)) {
    return 0;
  }
  if (!vec3_finite(centre) || !isfinite(reach)) return 0;
  float c = terrain->spacing;
  *i0 = (int)clamp_cell(floorf((centre[0] - reach) / c));
  *i1 = (int)clamp_cell(ceilf((centre[0] + reach) / c));
  *j0 = (int)clamp_cell(floorf((centre[2] - reach) / c));
  *j1 = (int)clamp_cell(ceilf((centre[2] + reach) / c));
  return 1;
}

}  // namespace

float ground_slack(const float centre[3]) {
  float big = larger(fabsf(centre[0]), larger(fabsf(centre[1]), fabsf(centre[2])));
  return 0.00390625f + big * 1.52587890625e-05f;
}

float ground_search_top(const Terrain *terrain, const float centre[3], float reach) {
  if (!terrain || !terrain->heights || terrain->vertex_count < 1 || !(terrain->spacing > 0)) {
    return -INFINITY;
  }
  if (!vec3_finite(centre) || !isfinite(reach)) return -INFINITY;
  // A block of vertices around the search's own, one more on every side: truncation and a
  // multiplication by the inverse land within one of its floor and ceiling of a quotient.
  float inverse = 1.0f / terrain->spacing;
  int i0 = (int)clamp_cell((centre[0] - reach) * inverse) - 1;
  int i1 = (int)clamp_cell((centre[0] + reach) * inverse) + 2;
  int j0 = (int)clamp_cell((centre[2] - reach) * inverse) - 1;
  int j1 = (int)clamp_cell((centre[2] + reach) * inverse) + 2;
  int n = terrain->vertex_count;
  // Beyond the border the heights repeat the border's, so the clamped block holds them all.
  int c0 = clamp_int(i0, n - 1), c1 = clamp_int(i1, n - 1);
  int r0 = clamp_int(j0, n - 1), r1 = clamp_int(j1, n - 1);
  float top = -INFINITY;
  for (int row = r0; row <= r1; row++) {
    const float *h = terrain->heights + (size_t)row * n;
    // A height that is not a number spoils only its own triangles, which never win.
    for (int col = c0; col <= c1; col++) top = h[col] > top ? h[col] : top;
  }
  return top;
}

int search_ground_triangles(const Terrain *terrain, const float centre[3], float reach,
                            TriangleKernel kernel, const void *user, float point[3],
                            float normal[3], float *depth) {
  int i0, i1, j0, j1;
  if (!search_cells(terrain, centre, reach, &i0, &i1, &j0, &j1)) return 0;
  float best = 0;
  for (int j = j0; j < j1; j++) {
    for (int i = i0; i < i1; i++) {
      float a[3], b[3], d[3], e[3];
      ground_vertex(a, terrain, i, j);
      ground_vertex(b, terrain, i, j + 1);
      ground_vertex(d, terrain, i + 1, j + 1);
      ground_vertex(e, terrain, i + 1, j);
      float tris[2][3][3];
      if (((i + j) & 1) == 0) {  // diagonal (i, j) to (i + 1, j + 1)
        set_triangle(tris[0], a, b, d);
        set_triangle(tris[1], d, e, a);
      } else {  // diagonal (i, j + 1) to (i + 1, j)
        set_triangle(tris[0], a, b, e);
        set_triangle(tris[1], d, e, b);
      }
      for (int k = 0; k < 2; k++) {
        float p[3], n[3];
        float dk = kernel(p, n, tris[k], user);
        // Only a finite contact may win: nothing that is not a number reaches the solver.
        if (dk > best && isfinite(dk) && vec3_finite(p) && vec3_finite(n)) {
          best = dk;
          vec3_copy(point, p);
          vec3_copy(normal, n);
        }
      }
    }
  }
  if (!(best > 0)) return 0;
  // Below an overhanging edge the normal would pull the body down into the ground: keep its
  // horizontal push, or push straight up when there is none.
  if (normal[1] < 0) {
    if (normal[0] * normal[0] + normal[2] * normal[2] >= kFlatNormal) {
      normal[1] = 0;
    } else {
      vec3_set(normal, 0, 1, 0);
    }
  }
  float len = vec3_length(normal);
  if (len > 0 && isfinite(len)) {
    vec3_scale(normal, normal, 1 / len);
  } else {
    vec3_set(normal, 0, 1, 0);
  }
  *depth = best;
  return 1;
}

int query_wheel_terrain(const Terrain *terrain, const WheelContact *contact, float point[3],
                        float normal[3], float *depth) {
  float centre[3], axis[3];
  wheel_pose(contact, centre, axis);
  Torus torus = {centre,    axis, contact->ring_radius, contact->tube_radius,
                 ground_slack(centre), 0};
  return search_ground_triangles(terrain, centre, contact->ring_radius + contact->tube_radius,
                                 torus_kernel, &torus, point, normal, depth);
}

int add_wheel_terrain_contact(const Terrain *terrain, WheelContact *contact, float friction_scale) {
  float point[3], normal[3], depth;
  if (!query_wheel_terrain(terrain, contact, point, normal, &depth)) {
    contact->depth = 0;
    return 0;
  }
  vec3_copy(contact->point, point);
  vec3_copy(contact->normal, normal);
  contact->depth = depth;
  dVector3 pv;
  dBodyGetPointVel(contact->body, point[0], point[1], point[2], pv);
  vec3_set(contact->point_velocity, (float)pv[0], (float)pv[1], (float)pv[2]);

  int tiles = 1 << terrain->size_exponent;
  int column = tile_coordinate(point[0], terrain->spacing, tiles);
  int row = tile_coordinate(point[2], terrain->spacing, tiles);
  int tile = terrain->tile_map ? terrain->tile_map[row * tiles + column] : 0;

  int lo, hi;
  float f;
  curve_position(terrain->friction_speed[tile], vec3_length_sq(contact->point_velocity), 1, &lo,
                 &hi, &f);
  const float *values = terrain->friction_value[tile];
  float mu = finite_or_zero((values[lo] + (values[hi] - values[lo]) * f) * friction_scale);

  float m = depth / contact->tube_radius;
  if (!(m < 1)) m = 1;

  dContact joint_info = {};
  joint_info.surface.mode = dContactSoftERP | dContactSoftCFM | dContactApprox1;
  joint_info.surface.mu = mu;
  wheel_softness(m, &joint_info.surface.soft_erp, &joint_info.surface.soft_cfm);
  for (int k = 0; k < 3; k++) {
    joint_info.geom.pos[k] = point[k];
    joint_info.geom.normal[k] = normal[k];
  }
  joint_info.geom.depth = depth;

  // Friction's first direction runs across the slip; a wheel not slipping takes it along the
  // ground across the axle.
  float fdir[3];
  vec3_cross(fdir, normal, contact->point_velocity);
  if (!(vec3_length_sq(fdir) >= kSlowSlip)) {
    dVector3 axle;
    dBodyVectorToWorld(contact->body, contact->axle[0], contact->axle[1], contact->axle[2], axle);
    float axle_world[3] = {(float)axle[0], (float)axle[1], (float)axle[2]};
    vec3_cross(fdir, normal, axle_world);
  }
  float fl = vec3_length(fdir);
  if (fl > 0 && isfinite(fl)) {
    for (int k = 0; k < 3; k++) joint_info.fdir1[k] = fdir[k] / fl;
    joint_info.surface.mode |= dContactFDir1;
  }

  dJointID joint = dJointCreateContact(ode_world, step_joint_group, &joint_info);
  dJointAttach(joint, contact->body, nullptr);
  dJointSetFeedback(joint, &contact->feedback);

  add_rolling_resistance(terrain, contact, tile, m);
  return 1;
}

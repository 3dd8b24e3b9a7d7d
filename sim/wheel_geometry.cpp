// Contact kernels: a wheel torus or a sphere against one ground triangle, and their helpers.
#include <math.h>

#include "services/vector.h"
#include "sim/wheel_contact.h"
#include "sim/wheel_contact_local.h"

namespace {

// What a kernel reports for a triangle it cannot measure (no area, no axle): far apart.
constexpr float kApart = -1e30f;

// Below this a ring point counts as lying on the edge itself (2^-20 ft).
constexpr float kTouching = 9.5367431640625e-07f;

// Newton steps on the edge quartic stop where its slope is flatter than this (2^-30).
constexpr float kFlatSlope = 9.313225746154785e-10f;

struct Edges {
  float e[3][3];  // edge vectors V(i+1) - Vi
  float m[3][3];  // outward edge normals Ei x n
};

void make_edges(Edges *edges, const float tri[3][3], const float n[3]) {
  for (int i = 0; i < 3; i++) {
    vec3_sub(edges->e[i], tri[(i + 1) % 3], tri[i]);
    vec3_cross(edges->m[i], edges->e[i], n);
  }
}

int outside_edge(const Edges *edges, const float tri[3][3], int i, const float p[3]) {
  float d[3];
  vec3_sub(d, p, tri[i]);
  return vec3_dot(d, edges->m[i]) > 0;
}

int inside_edges(const Edges *edges, const float tri[3][3], const float p[3]) {
  for (int i = 0; i < 3; i++) {
    if (outside_edge(edges, tri, i, p)) return 0;
  }
  return 1;
}

void triangle_normal(float n[3], const float tri[3][3]) {
  float a[3], b[3];
  vec3_sub(a, tri[1], tri[0]);
  vec3_sub(b, tri[2], tri[0]);
  vec3_cross(n, a, b);
}

// The triangle's normal, or 0 when it has no usable one (no area, or not finite).
int usable_normal(float n[3], const float tri[3][3]) {
  triangle_normal(n, tri);
  float nn = vec3_length_sq(n);
  return nn > 0 && isfinite(nn);
}

void make_unit(float out[3], const float a[3]) { vec3_scale(out, a, 1.0f / vec3_length(a)); }

float distance_to_ring(const float c[3], const float axis[3], float ring_r, const float p[3]) {
  float q[3], d[3];
  nearest_point_on_circle(q, c, axis, ring_r, p);
  vec3_sub(d, p, q);
  return vec3_length(d);
}

// The terms of the edge quartic for one edge (see torus_triangle_edges).
struct EdgeQuartic {
  float ee, ew, ea, ww, wa, aa, rr;
};

// Value and slope at t of R^2 g^2 - h^2 rho^2 with h = t ee - ew, g = h - eA (t eA - wA) / AA and
// rho^2 the squared distance of the edge point from the axle line (whose slope is 2 g).
void quartic_at(const EdgeQuartic *q, float t, float *value, float *slope) {
  float h = t * q->ee - q->ew;
  float g = h - q->ea * (t * q->ea - q->wa) / q->aa;
  float axial = t * q->ea - q->wa;
  float rho_sq = t * t * q->ee - 2 * t * q->ew + q->ww - axial * axial / q->aa;
  float g_slope = q->ee - q->ea * q->ea / q->aa;
  *value = q->rr * g * g - h * h * rho_sq;
  *slope = 2 * q->rr * g * g_slope - 2 * h * q->ee * rho_sq - h * h * 2 * g;
}

// Newton's method from t: at most four accepted steps, each one lowering |quartic|.
float refine_edge_parameter(const EdgeQuartic *q, float t) {
  float value, slope;
  quartic_at(q, t, &value, &slope);
  for (int accepted = 0; accepted < 4; accepted++) {
    if (!(fabsf(slope) >= kFlatSlope)) break;
    float next = t - value / slope;
    float next_value, next_slope;
    quartic_at(q, next, &next_value, &next_slope);
    if (!(fabsf(next_value) <= fabsf(value))) break;
    t = next;
    value = next_value;
    slope = next_slope;
  }
  return t < 0 ? 0 : t > 1 ? 1 : t;
}

// The point of edge i nearest to the ring and its distance; +inf for an edge of no length.
float nearest_on_edge(float x[3], const float c[3], const float axis[3], float ring_r,
                      const float v[3], const float e[3]) {
  EdgeQuartic q;
  float w[3];
  vec3_sub(w, c, v);
  q.ee = vec3_dot(e, e);
  q.ew = vec3_dot(e, w);
  q.ea = vec3_dot(e, axis);
  q.ww = vec3_dot(w, w);
  q.wa = vec3_dot(w, axis);
  q.aa = vec3_dot(axis, axis);
  q.rr = ring_r * ring_r;
  if (!(q.ee > 0)) {
    vec3_copy(x, v);
    return INFINITY;
  }
  float tc = q.ew / q.ee;
  float u[3];
  vec3_cross(u, e, axis);
  vec3_cross(u, u, axis);
  float uu = vec3_length_sq(u);
  float delta;
  if (uu < ring_r * 1e-6f) {
    delta = 0.001f * ring_r;  // the edge runs along the axle
  } else {
    vec3_scale(u, u, ring_r / sqrtf(uu));
    delta = fabsf(vec3_dot(u, e)) / q.ee;
  }
  float best = INFINITY;
  for (int k = 0; k < 2; k++) {
    float t = refine_edge_parameter(&q, k == 0 ? tc - delta : tc + delta);
    float p[3];
    vec3_add_scaled(p, v, e, t);
    float d = distance_to_ring(c, axis, ring_r, p);
    if (k == 0 || d < best) {
      best = d;
      vec3_copy(x, p);
    }
  }
  return best;
}

// A distance (ft) that no point of the edge from v along e comes nearer the ring than, in
// exact arithmetic: its distance from the centre less R, and, with both ends on one side of
// the wheel plane, the nearer end's distance from that plane (the ring lies in it). The
// distance nearest_on_edge measures is that of a point on the edge, to within roundings far
// below ground_slack. 0 when it cannot tell (not finite).
float edge_distance_floor(const float c[3], const float axis[3], float ring_r, const float v[3],
                          const float e[3]) {
  float w[3], to_c[3];
  vec3_sub(w, c, v);
  float ee = vec3_dot(e, e), t = ee > 0 ? vec3_dot(w, e) / ee : 0;
  t = t > 0 ? (t < 1 ? t : 1) : 0;
  vec3_add_scaled(to_c, w, e, -t);
  float floor = vec3_length(to_c) - ring_r;
  float aa = vec3_length_sq(axis);
  if (aa > 0) {
    float from = -vec3_dot(w, axis), to = from + vec3_dot(e, axis);
    if ((from > 0 && to > 0) || (from < 0 && to < 0)) {
      float side = (fabsf(from) < fabsf(to) ? fabsf(from) : fabsf(to)) / sqrtf(aa);
      floor = larger(side, floor);
    }
  }
  return floor > 0 ? floor : 0;  // NaN: 0
}

// The contact of a ring point touching an edge line: the normal across the edge on the
// triangle's side, the point on the tube surface. Falls back to tri_normal when the edge and
// the ring's tangent are parallel.
void edge_touch_contact(float point[3], float normal[3], const float c[3], const float axis[3],
                        float tube_r, const float on_ring[3], const float e[3],
                        const float tri_normal[3]) {
  float radial[3], t[3], n[3];
  vec3_sub(radial, on_ring, c);
  vec3_cross(t, radial, axis);
  if (vec3_dot(t, tri_normal) < 0) vec3_scale(t, t, -1);
  vec3_cross(n, e, t);
  if (!(vec3_length_sq(n) >= kTouching)) vec3_copy(n, tri_normal);
  make_unit(normal, n);
  vec3_add_scaled(point, on_ring, normal, -tube_r);
}

// Case of a ring crossing the triangle's plane beside the face (x, the crossing under the
// centre, lies outside it): the first edge outside x that passes through the wheel plane inside
// the ring touches the tyre. 1 with point and unit normal, else 0.
int ridge_contact(float point[3], float normal[3], const float c[3], const float axis[3],
                  float ring_r, float tube_r, const float triangle[3][3], const float n[3],
                  const Edges *edges, const float x[3]) {
  int behind[3];
  for (int k = 0; k < 3; k++) {
    float rel[3];
    vec3_sub(rel, triangle[k], c);
    behind[k] = vec3_dot(rel, axis) <= 0;
  }
  for (int i = 0; i < 3; i++) {
    if (!outside_edge(edges, triangle, i, x) || behind[i] == behind[(i + 1) % 3]) continue;
    float y[3], from_c[3], q[3];
    intersect_line_plane(y, triangle[i], edges->e[i], c, axis);
    vec3_sub(from_c, y, c);
    if (!(vec3_length_sq(from_c) < ring_r * ring_r)) continue;
    nearest_point_on_circle(q, c, axis, ring_r, y);
    // The tangent at the crossing itself (not at the ring point) sets the normal; an edge
    // through the wheel centre has none and takes the face normal.
    float t[3], m[3];
    vec3_cross(t, from_c, axis);
    if (vec3_dot(t, n) < 0) vec3_scale(t, t, -1);
    vec3_cross(m, edges->e[i], t);
    if (!(vec3_length_sq(m) > 0) || !vec3_finite(m)) vec3_copy(m, n);
    make_unit(normal, m);
    vec3_add_scaled(point, q, normal, -tube_r);
    return 1;
  }
  return 0;
}

}  // namespace

void nearest_point_on_circle(float out[3], const float c[3], const float axis[3], float radius,
                             const float p[3]) {
  float aa = vec3_length_sq(axis);
  float v[3];
  vec3_sub(v, p, c);
  if (aa > 0) vec3_add_scaled(v, v, axis, -vec3_dot(v, axis) / aa);
  // A point on the axle has no nearest ring point: take a fixed direction across the axle,
  // trying the eight corner patterns of the box 0..radius in turn.
  for (int pattern = 0; vec3_length_sq(v) < radius * 1e-6f && pattern < 8; pattern++) {
    vec3_set(v, pattern & 1 ? radius : 0, pattern & 2 ? radius : 0, pattern & 4 ? radius : 0);
    if (aa > 0) vec3_add_scaled(v, v, axis, -vec3_dot(v, axis) / aa);
  }
  float vv = vec3_length_sq(v);
  if (vv > 0) {
    vec3_add_scaled(out, c, v, radius / sqrtf(vv));
  } else {
    vec3_copy(out, c);  // no radius (or no axle) to speak of
  }
}

int intersect_line_plane(float out[3], const float line_p[3], const float line_d[3],
                         const float plane_p[3], const float plane_n[3]) {
  float dn = vec3_dot(line_d, plane_n);
  if (dn != 0) {
    float to_plane[3];
    vec3_sub(to_plane, plane_p, line_p);
    float t = vec3_dot(to_plane, plane_n) / dn;
    if (isfinite(t)) {
      vec3_add_scaled(out, line_p, line_d, t);
      return 1;
    }
  }
  vec3_copy(out, line_p);
  return 0;
}

float torus_triangle_edges(float point[3], float normal[3], const float c[3],
                           const float axis[3], float ring_r, float tube_r,
                           const float triangle[3][3], const float tri_normal[3]) {
  float aa = vec3_length_sq(axis);
  // A corner's distance is measured to the wheel's disc: a vertex beside the tyre touches the
  // side wall. The corners are measured first but take their turn after the edges.
  float corner[3], nearest_corner = INFINITY;
  for (int k = 0; k < 3; k++) {
    float q[3], onto[3], d[3];
    vec3_sub(q, triangle[k], c);
    if (aa > 0) vec3_add_scaled(q, q, axis, -vec3_dot(q, axis) / aa);
    float qq = vec3_length_sq(q);
    if (qq > ring_r * ring_r) vec3_scale(q, q, ring_r / sqrtf(qq));
    vec3_set(onto, c[0] + q[0], c[1] + q[1], c[2] + q[2]);
    vec3_sub(d, onto, triangle[k]);
    corner[k] = vec3_length(d);
    if (corner[k] < nearest_corner) nearest_corner = corner[k];
  }
  float slack = ground_slack(c);
  float best = INFINITY;
  int winner = -1;  // 0..2 an edge, 3..5 a vertex
  float best_x[3] = {c[0], c[1], c[2]};
  float e[3][3];
  for (int i = 0; i < 3; i++) {
    vec3_sub(e[i], triangle[(i + 1) % 3], triangle[i]);
    // An edge that cannot come nearer than an earlier edge, or as near as a corner, cannot
    // win (the earliest of the nearest does), and leaving it out leaves the winner.
    float least = edge_distance_floor(c, axis, ring_r, triangle[i], e[i]) - slack;
    if (least >= best || least > nearest_corner) continue;
    float x[3] = {0, 0, 0};
    float d = nearest_on_edge(x, c, axis, ring_r, triangle[i], e[i]);
    if (d < best) {
      best = d;
      winner = i;
      vec3_copy(best_x, x);
    }
  }
  for (int k = 0; k < 3; k++) {
    if (corner[k] < best) {
      best = corner[k];
      winner = 3 + k;
    }
  }
  if (winner < 0) {  // nothing measurable (not finite)
    vec3_copy(point, c);
    vec3_set(normal, 0, 1, 0);
    return INFINITY;
  }
  if (winner < 3) {
    float q[3];
    nearest_point_on_circle(q, c, axis, ring_r, best_x);
    if (best > kTouching) {
      vec3_sub(normal, q, best_x);
      vec3_copy(point, best_x);
    } else {
      edge_touch_contact(point, normal, c, axis, tube_r, q, e[winner], tri_normal);
    }
  } else {
    const float *v = triangle[winner - 3];
    float side[3];
    vec3_sub(side, v, c);
    vec3_copy(point, v);
    vec3_scale(normal, axis, vec3_dot(side, axis) > 0 ? -1.0f : 1.0f);
  }
  return best;
}

float torus_triangle_penetration(float point[3], float normal[3], const float c[3],
                                 const float axis[3], float ring_r, float tube_r,
                                 const float triangle[3][3]) {
  float n[3];
  float aa = vec3_length_sq(axis);
  if (!usable_normal(n, triangle) || !(aa > 0) || !isfinite(aa)) {
    vec3_copy(point, c);
    vec3_set(normal, 0, 1, 0);
    return kApart;
  }
  float nn = vec3_length_sq(n);
  // D: in the wheel plane, away from the triangle's side; it points at the lowest ring point.
  float b[3], d[3];
  vec3_cross(b, n, axis);
  vec3_cross(d, b, axis);
  if (vec3_dot(d, n) > 0) vec3_scale(d, d, -1);
  float dd = vec3_length_sq(d);
  if (!(dd > nn * aa * aa * 1e-12f)) {
    // The axle stands along the normal (a wheel lying flat): every ring point is equally low,
    // so any direction across the axle serves.
    float across[3] = {0, 0, 0};
    int k = fabsf(axis[0]) <= fabsf(axis[1]) ? (fabsf(axis[0]) <= fabsf(axis[2]) ? 0 : 2)
                                              : (fabsf(axis[1]) <= fabsf(axis[2]) ? 1 : 2);
    across[k] = 1;
    vec3_cross(b, axis, across);
    vec3_cross(d, b, axis);
    dd = vec3_length_sq(d);
  }
  float d_unit[3], low[3], high[3], rel[3];
  vec3_scale(d_unit, d, 1.0f / sqrtf(dd));
  vec3_add_scaled(low, c, d_unit, ring_r);
  vec3_add_scaled(high, c, d_unit, -ring_r);
  vec3_sub(rel, low, triangle[0]);
  float s_low = vec3_dot(rel, n);
  vec3_sub(rel, high, triangle[0]);
  float s_high = vec3_dot(rel, n);

  Edges edges;
  make_edges(&edges, triangle, n);
  float n_unit[3];
  make_unit(n_unit, n);

  if (s_low > 0) {
    // The whole ring is above the plane: its lowest point over the face.
    if (inside_edges(&edges, triangle, low)) {
      float foot[3], q[3], gap[3];
      vec3_add_scaled(foot, low, n, -s_low / nn);
      nearest_point_on_circle(q, c, axis, ring_r, foot);
      vec3_copy(normal, n_unit);
      vec3_add_scaled(point, q, n_unit, -tube_r);
      vec3_sub(gap, low, foot);
      return tube_r - vec3_length(gap);
    }
  } else if (s_high > 0) {
    // The ring crosses the plane.
    float x[3];
    intersect_line_plane(x, c, d, triangle[0], n);
    if (inside_edges(&edges, triangle, x)) {
      float foot[3], q[3], gap[3];
      vec3_add_scaled(foot, low, n, -s_low / nn);
      nearest_point_on_circle(q, c, axis, ring_r, low);
      vec3_copy(normal, n_unit);
      vec3_add_scaled(point, q, n_unit, -tube_r);
      vec3_sub(gap, low, foot);
      return vec3_length(gap) + tube_r;
    }
    // The ring crosses the plane beside the face: an edge that passes through the disc.
    if (ridge_contact(point, normal, c, axis, ring_r, tube_r, triangle, n, &edges, x)) {
      return tube_r - kTouching;
    }
  } else {
    // The whole ring is at or below the plane: sunk in, if the centre is over the face.
    Edges flat;
    const float up[3] = {0, 1, 0};
    make_edges(&flat, triangle, up);
    if (inside_edges(&flat, triangle, c)) {
      vec3_copy(point, low);
      vec3_copy(normal, up);
      return 2 * ring_r;
    }
  }
  float dist = torus_triangle_edges(point, normal, c, axis, ring_r, tube_r, triangle, n);
  return tube_r - dist;
}

float sphere_triangle_penetration(float point[3], float normal[3], const float s[3],
                                  float radius, const float triangle[3][3]) {
  float n[3];
  if (!usable_normal(n, triangle)) {
    vec3_copy(point, s);
    vec3_set(normal, 0, 1, 0);
    return kApart;
  }
  Edges edges;
  make_edges(&edges, triangle, n);
  float n_unit[3];
  make_unit(n_unit, n);
  int outside[3], any_outside = 0;
  for (int i = 0; i < 3; i++) {
    outside[i] = outside_edge(&edges, triangle, i, s);
    any_outside |= outside[i];
  }
  if (any_outside) {
    // The nearest point of the triangle lies on its boundary: on an edge the centre is outside
    // of (only such an edge's foot can be nearest), else at a corner.
    for (int i = 0; i < 3; i++) {
      if (!outside[i]) continue;
      float rel[3];
      vec3_sub(rel, s, triangle[i]);
      float t = vec3_dot(rel, edges.e[i]) / vec3_length_sq(edges.e[i]);
      if (!(t >= 0 && t <= 1)) continue;
      float foot[3], q[3];
      vec3_add_scaled(foot, triangle[i], edges.e[i], t);
      vec3_sub(q, s, foot);
      float ql = vec3_length(q);
      if (ql > 0) {
        vec3_scale(normal, q, 1.0f / ql);
      } else {
        vec3_copy(normal, n_unit);
      }
      vec3_add_scaled(point, s, normal, -radius);
      return radius - ql;
    }
    int nearest = 0;
    float nearest_d = INFINITY;
    for (int k = 0; k < 3; k++) {
      float q[3];
      vec3_sub(q, s, triangle[k]);
      float dk = vec3_length(q);
      if (dk < nearest_d) {
        nearest_d = dk;
        nearest = k;
      }
    }
    float q[3];
    vec3_sub(q, s, triangle[nearest]);
    if (nearest_d > 0 && isfinite(nearest_d)) {
      vec3_scale(normal, q, 1.0f / nearest_d);
    } else {
      vec3_copy(normal, n_unit);
    }
    vec3_add_scaled(point, s, normal, -radius);
    return radius - nearest_d;
  }
  float rel[3];
  vec3_sub(rel, s, triangle[0]);
  float depth = radius - vec3_dot(rel, n_unit);
  vec3_copy(normal, n_unit);
  vec3_add_scaled(point, s, n_unit, -radius);
  if (depth > 2 * radius) {
    // The centre is more than a radius under the plane: only a sphere over the face's
    // footprint counts, so a sphere under a neighbouring slope is not pulled through.
    Edges flat;
    const float up[3] = {0, 1, 0};
    make_edges(&flat, triangle, up);
    if (!inside_edges(&flat, triangle, s)) return 0;
  }
  return depth;
}

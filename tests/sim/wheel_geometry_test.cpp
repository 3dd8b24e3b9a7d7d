// The contact kernels against answers worked out by hand and against the dynamics library's own
// sphere-triangle collider.
#include <gtest/gtest.h>
#include <math.h>
#include <ode/ode.h>

#include "sim/wheel_contact.h"

namespace {

struct Vec {
  float x, y, z;
};

void expect_near_vec(const float got[3], Vec want, float tolerance, const char *what) {
  EXPECT_NEAR(got[0], want.x, tolerance) << what;
  EXPECT_NEAR(got[1], want.y, tolerance) << what;
  EXPECT_NEAR(got[2], want.z, tolerance) << what;
}

void expect_unit_along(const float got[3], Vec want, float tolerance, const char *what) {
  float len = sqrtf(got[0] * got[0] + got[1] * got[1] + got[2] * got[2]);
  float wl = sqrtf(want.x * want.x + want.y * want.y + want.z * want.z);
  ASSERT_GT(len, 0) << what;
  float unit[3] = {got[0] / len, got[1] / len, got[2] / len};
  expect_near_vec(unit, {want.x / wl, want.y / wl, want.z / wl}, tolerance, what);
}

void set_triangle(float tri[3][3], Vec a, Vec b, Vec c) {
  const Vec v[3] = {a, b, c};
  for (int k = 0; k < 3; k++) {
    tri[k][0] = v[k].x;
    tri[k][1] = v[k].y;
    tri[k][2] = v[k].z;
  }
}

// A wide flat triangle in y = 0, wound counter-clockwise seen from above like the ground's.
void ground_triangle(float tri[3][3]) {
  set_triangle(tri, {-100, 0, -100}, {-100, 0, 100}, {100, 0, 0});
}

constexpr float kR = 1.0f;   // ring radius
constexpr float kr = 0.3f;   // tube radius
constexpr float kTouch = 9.5367431640625e-07f;

struct TorusOnPlaneCase {
  const char *name;
  Vec axis, centre;
  float depth;
  Vec normal, point;
};

TEST(TorusTriangle, RestingOnAPlaneMatchesTheGeometry) {
  const float lean = 0.4f, c = cosf(lean), s = sinf(lean);
  const TorusOnPlaneCase cases[] = {
      // Upright, tube pressed in by 0.1: the tyre's lowest point is 0.1 under the ground.
      {"upright", {1, 0, 0}, {2, kR + kr - 0.1f, 3}, 0.1f, {0, 1, 0}, {2, -0.1f, 3}},
      // Leaning by 0.4 rad about z: the lowest ring point moves sideways by R sin(lean).
      {"leaning", {c, s, 0}, {0, kR * c + kr - 0.05f, 0}, 0.05f, {0, 1, 0},
       {kR * s, -0.05f, 0}},
      // Hanging 0.02 above the ground: negative, no contact.
      {"hanging", {1, 0, 0}, {0, kR + kr + 0.02f, 0}, -0.02f, {0, 1, 0}, {0, 0.02f, 0}},
      // Pressed past the tube: the ring itself is 0.05 under the ground.
      {"rim down", {1, 0, 0}, {0, kR - 0.05f, 0}, kr + 0.05f, {0, 1, 0}, {0, -0.05f - kr, 0}},
      // Entirely sunk with its centre over the face: depth 2R straight up, at the lowest ring
      // point.
      {"sunk", {0, 0, 1}, {1, -1.5f, 1}, 2 * kR, {0, 1, 0}, {1, -2.5f, 1}},
      // Lying flat (axle along the normal): every ring point is equally low.
      {"lying flat", {0, 1, 0}, {5, 0.1f, -5}, kr - 0.1f, {0, 1, 0}, {-1000, 0.1f - kr, -1000}},
      // Lying flat on a non-unit axle, sunk: the same as any other sunk wheel.
      {"lying flat sunk", {0, -3, 0}, {5, -0.5f, -5}, 2 * kR, {0, 1, 0}, {-1000, -0.5f, -1000}},
  };
  float tri[3][3];
  ground_triangle(tri);
  for (const TorusOnPlaneCase &k : cases) {
    float point[3], normal[3];
    const float centre[3] = {k.centre.x, k.centre.y, k.centre.z};
    const float axis[3] = {k.axis.x, k.axis.y, k.axis.z};
    float depth = torus_triangle_penetration(point, normal, centre, axis, kR, kr, tri);
    EXPECT_NEAR(depth, k.depth, 2e-6f) << k.name;
    expect_unit_along(normal, k.normal, 1e-6f, k.name);
    if (k.point.x == -1000) {
      // Lying flat the point is some ring point: at height y, R from the axle.
      EXPECT_NEAR(point[1], k.point.y, 2e-6f) << k.name;
      float dx = point[0] - centre[0], dz = point[2] - centre[2];
      EXPECT_NEAR(sqrtf(dx * dx + dz * dz), kR, 2e-6f) << k.name;
    } else {
      expect_near_vec(point, k.point, 2e-6f, k.name);
    }
  }
}

// Ground that ends in an edge along x at z = 0 (the face lies at z >= 0); the wheel stands in
// the plane x = 0 just beside it.
void ledge_triangle(float tri[3][3]) { set_triangle(tri, {-2, 0, 0}, {0, 0, 4}, {2, 0, 0}); }

TEST(TorusTriangle, BesideALedgeTheEdgeTouchesTheTube) {
  float tri[3][3];
  ledge_triangle(tri);
  const float axis[3] = {1, 0, 0};
  // Ring wholly above the plane and its lowest point off the face: the edge at (0, 0, 0) is
  // sqrt(0.2^2 + 1.1^2) from the centre, so it lies that minus R from the ring.
  const float centre[3] = {0, 1.1f, -0.2f};
  float point[3], normal[3];
  float depth = torus_triangle_penetration(point, normal, centre, axis, kR, kr, tri);
  float reach = sqrtf(0.2f * 0.2f + 1.1f * 1.1f);
  EXPECT_NEAR(depth, kr - (reach - kR), 1e-5f);
  // The edge runs along the axle, where Newton's steps only halve their distance to the
  // (double) root: four steps leave the point a little off to the side of the wheel plane.
  expect_near_vec(point, {0, 0, 0}, 1e-3f, "edge point");
  expect_unit_along(normal, {0, 1.1f, -0.2f}, 1e-2f, "toward the centre");
}

TEST(TorusTriangle, ARidgeThroughTheDiscGivesTheFixedDepthAcrossTheEdge) {
  float tri[3][3];
  ledge_triangle(tri);
  const float axis[3] = {1, 0, 0};
  // The ring dips 0.2 under the plane beside the face, so the edge crosses the disc at
  // Y = (0, 0, 0), inside the ring; the normal runs from Y toward the wheel's centre.
  const float centre[3] = {0, 0.8f, -0.2f};
  float point[3], normal[3];
  float depth = torus_triangle_penetration(point, normal, centre, axis, kR, kr, tri);
  EXPECT_FLOAT_EQ(depth, kr - kTouch);
  float len = sqrtf(0.8f * 0.8f + 0.2f * 0.2f);
  Vec n = {0, 0.8f / len, -0.2f / len};
  expect_near_vec(normal, n, 1e-6f, "normal");
  // The ring point nearest Y, then the tube radius further out.
  Vec ring = {0, 0.8f - n.y * kR, -0.2f - n.z * kR};
  expect_near_vec(point, {ring.x, ring.y - n.y * kr, ring.z - n.z * kr}, 1e-5f, "point");
}

TEST(TorusTriangle, ACornerAgainstTheSideWallPushesAlongTheAxle) {
  // A face reaching in from +x whose corner stands 0.1 from the wheel's disc, inside the ring.
  float tri[3][3];
  set_triangle(tri, {0.1f, 0.5f, 0}, {3, 0.5f, 1}, {3, 0.5f, -1});
  const float centre[3] = {0, 1, 0}, axis[3] = {1, 0, 0};
  float point[3], normal[3];
  float depth = torus_triangle_penetration(point, normal, centre, axis, kR, kr, tri);
  EXPECT_NEAR(depth, kr - 0.1f, 1e-6f);
  expect_near_vec(point, {0.1f, 0.5f, 0}, 0, "the corner");
  expect_unit_along(normal, {-1, 0, 0}, 0, "away from the corner");
}

TEST(TorusTriangleEdges, NewtonFindsTheQuarticsRootsOnAnEdgeBesideTheRing) {
  // Edge 0 runs along z at x = a (beside the wheel plane x = 0) and y = b. Where it passes the
  // ring, rho^2 = b^2 + z^2 = R^2, i.e. z = +-0.8 for b = 0.6; there the quartic
  // h^2 (R^2 - rho^2) vanishes and the edge is a from the ring. The other edges and corners are
  // far away. The axle is deliberately not unit length.
  const float a = 0.05f, b = 0.6f;
  float tri[3][3];
  set_triangle(tri, {a, b, -3}, {a, b, 3}, {a + 5, b + 5, 0});
  const float centre[3] = {0, 0, 0}, axis[3] = {2, 0, 0};
  float n[3];
  float e1[3] = {tri[1][0] - tri[0][0], tri[1][1] - tri[0][1], tri[1][2] - tri[0][2]};
  float e2[3] = {tri[2][0] - tri[0][0], tri[2][1] - tri[0][1], tri[2][2] - tri[0][2]};
  n[0] = e1[1] * e2[2] - e1[2] * e2[1];
  n[1] = e1[2] * e2[0] - e1[0] * e2[2];
  n[2] = e1[0] * e2[1] - e1[1] * e2[0];
  float point[3], normal[3];
  float d = torus_triangle_edges(point, normal, centre, axis, kR, kr, tri, n);
  EXPECT_NEAR(d, a, 1e-6f);
  EXPECT_NEAR(point[0], a, 1e-6f);
  EXPECT_NEAR(point[1], b, 1e-6f);
  EXPECT_NEAR(fabsf(point[2]), 0.8f, 1e-5f);
  expect_unit_along(normal, {-1, 0, 0}, 1e-5f, "toward the ring");
}

TEST(TorusTriangle, BrokenInputGivesApartAndNumbers) {
  const float centre[3] = {0, 1, 0}, axis[3] = {1, 0, 0}, no_axis[3] = {0, 0, 0};
  float flat[3][3], degenerate[3][3], line[3][3];
  ground_triangle(flat);
  set_triangle(degenerate, {1, 0, 1}, {1, 0, 1}, {3, 0, 0});
  set_triangle(line, {0, 0, 0}, {1, 0, 1}, {2, 0, 2});
  struct {
    const char *name;
    const float (*tri)[3];
    const float *axis;
  } cases[] = {{"two equal corners", degenerate, axis},
               {"corners on a line", line, axis},
               {"no axle", flat, no_axis}};
  for (const auto &k : cases) {
    float point[3], normal[3];
    float depth = torus_triangle_penetration(point, normal, centre, k.axis, kR, kr, k.tri);
    EXPECT_LT(depth, 0) << k.name;
    for (int i = 0; i < 3; i++) {
      EXPECT_TRUE(isfinite(point[i]) && isfinite(normal[i])) << k.name;
    }
  }
}

TEST(NearestPointOnCircle, ProjectsOrFallsBackOnTheAxle) {
  const float c[3] = {1, 2, 3}, axis[3] = {0, 0, 5};
  float out[3];
  const float p[3] = {1 + 3, 2 + 4, 10};
  nearest_point_on_circle(out, c, axis, 2, p);
  expect_near_vec(out, {1 + 1.2f, 2 + 1.6f, 3}, 1e-6f, "projected");
  // On the axle the first usable corner pattern (R, 0, 0) gives the direction.
  const float on_axis[3] = {1, 2, -7};
  nearest_point_on_circle(out, c, axis, 2, on_axis);
  expect_near_vec(out, {3, 2, 3}, 1e-6f, "on the axle");
  // With (almost) no radius no corner pattern is long enough; the search must still end.
  nearest_point_on_circle(out, c, axis, 1e-9f, on_axis);
  expect_near_vec(out, {1, 2, 3}, 1e-6f, "tiny radius");
}

TEST(IntersectLinePlane, CrossesOrReportsParallel) {
  const float lp[3] = {0, 5, 0}, ld[3] = {1, -1, 0}, pp[3] = {0, 1, 0}, pn[3] = {0, 2, 0};
  float out[3];
  EXPECT_EQ(intersect_line_plane(out, lp, ld, pp, pn), 1);
  expect_near_vec(out, {4, 1, 0}, 1e-6f, "crossing");
  const float along[3] = {1, 0, 1};
  EXPECT_EQ(intersect_line_plane(out, lp, along, pp, pn), 0);
  expect_near_vec(out, {0, 5, 0}, 0, "parallel");
  // Beyond the direction's own length, both ways.
  const float back[3] = {0, 0.5f, 0};
  EXPECT_EQ(intersect_line_plane(out, lp, back, pp, pn), 1);
  expect_near_vec(out, {0, 1, 0}, 1e-6f, "backwards");
}

// A right triangle in y = 0: corners (0,0,0), (0,0,10), (10,0,0), wound like the ground.
void right_triangle(float tri[3][3]) { set_triangle(tri, {0, 0, 0}, {0, 0, 10}, {10, 0, 0}); }

struct SphereCase {
  const char *name;
  Vec centre;
  float radius, depth;
  Vec normal;
};

TEST(SphereTriangle, FaceEdgeAndCornerMatchTheGeometry) {
  const float s2 = sqrtf(0.5f);
  const SphereCase cases[] = {
      {"face", {2, 0.7f, 3}, 1, 0.3f, {0, 1, 0}},
      {"below the face, within 2r", {2, -0.5f, 3}, 1, 1.5f, {0, 1, 0}},
      {"under the face, deeper than 2r", {2, -1.5f, 3}, 1, 2.5f, {0, 1, 0}},
      // Outside edge 0 (x < 0): nearest point (0, 0, 4).
      {"edge 0", {-0.3f, 0.4f, 4}, 1, 0.5f, {-0.6f, 0.8f, 0}},
      // Outside the hypotenuse (edge 1) only, beside its middle. Edge 0's foot parameter lies
      // inside 0..1 here too, but edge 0 is not what the sphere touches.
      {"hypotenuse", {5 + 0.3f * s2, 0.4f, 5 + 0.3f * s2}, 1, 0.5f, {0.6f * s2, 0.8f, 0.6f * s2}},
      // Beyond corner (10, 0, 0).
      {"corner", {10.3f, 0.4f, -0.1f}, 1, 1 - sqrtf(0.09f + 0.16f + 0.01f), {0.3f, 0.4f, -0.1f}},
      {"apart", {2, 1.5f, 3}, 1, -0.5f, {0, 1, 0}},
  };
  float tri[3][3];
  right_triangle(tri);
  for (const SphereCase &k : cases) {
    const float s[3] = {k.centre.x, k.centre.y, k.centre.z};
    float point[3], normal[3];
    float depth = sphere_triangle_penetration(point, normal, s, k.radius, tri);
    EXPECT_NEAR(depth, k.depth, 1e-6f) << k.name;
    expect_unit_along(normal, k.normal, 1e-6f, k.name);
    // The point is the sphere's deepest point along the normal.
    expect_near_vec(point,
                    {s[0] - k.radius * normal[0], s[1] - k.radius * normal[1],
                     s[2] - k.radius * normal[2]},
                    1e-6f, k.name);
  }
}

TEST(SphereTriangle, DeepUnderAnotherFaceIsNoContact) {
  // A steep face: deep under its plane but outside its footprint, the sphere is under some
  // other ground and must not be pulled through this one.
  float tri[3][3];
  set_triangle(tri, {0, 0, 0}, {0, 10, 1}, {1, 0, 0});
  const float s[3] = {0.3f, 1, 5};
  float point[3], normal[3];
  EXPECT_EQ(sphere_triangle_penetration(point, normal, s, 0.5f, tri), 0);
  float degenerate[3][3];
  set_triangle(degenerate, {0, 0, 0}, {0, 0, 0}, {1, 0, 0});
  EXPECT_LT(sphere_triangle_penetration(point, normal, s, 0.5f, degenerate), 0);
  for (int i = 0; i < 3; i++) EXPECT_TRUE(isfinite(point[i]) && isfinite(normal[i]));
}

// The dynamics library's own colliders as the oracle on the same triangle: a plane where the
// sphere's centre lies over the face, and the three edges as segments (capsules of no radius)
// elsewhere, the deepest of them winning.
TEST(SphereTriangle, AgreesWithTheLibrarysColliders) {
  const Vec v[3] = {{0, 0, 0}, {0, 1, 10}, {10, 2, 0}};  // the plane y = 0.2 x + 0.1 z
  float tri[3][3];
  set_triangle(tri, v[0], v[1], v[2]);
  const float nx = -0.2f, ny = 1, nz = -0.1f, nl = sqrtf(nx * nx + ny * ny + nz * nz);
  dGeomID plane = dCreatePlane(nullptr, nx / nl, ny / nl, nz / nl, 0);
  dGeomID edges[3];
  for (int i = 0; i < 3; i++) {
    Vec a = v[i], b = v[(i + 1) % 3];
    dReal d[3] = {b.x - a.x, b.y - a.y, b.z - a.z};
    dReal len = sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    edges[i] = dCreateCapsule(nullptr, 1e-9, len);
    dGeomSetPosition(edges[i], (a.x + b.x) / 2, (a.y + b.y) / 2, (a.z + b.z) / 2);
    dMatrix3 r;
    dRFromZAxis(r, d[0], d[1], d[2]);  // a capsule lies along its own z axis
    dGeomSetRotation(edges[i], r);
  }
  dGeomID ball = dCreateSphere(nullptr, 1);
  int compared = 0;
  for (float x = -0.9f; x <= 10.9f; x += 0.7f) {
    for (float z = -0.9f; z <= 10.9f; z += 0.7f) {
      for (float lift = 0.2f; lift < 1; lift += 0.35f) {
        // Over the point (x, z) of the plane, lifted along its normal.
        float s[3] = {x + lift * nx / nl, 0.2f * x + 0.1f * z + lift * ny / nl,
                      z + lift * nz / nl};
        float point[3], normal[3];
        float depth = sphere_triangle_penetration(point, normal, s, 1, tri);
        dGeomSetPosition(ball, s[0], s[1], s[2]);
        // Over the face when (x, z) lies inside the triangle's footprint (by barycentric
        // coordinates: the lift along the normal leaves the foot at (x, z)).
        float det = (v[1].x - v[0].x) * (v[2].z - v[0].z) - (v[2].x - v[0].x) * (v[1].z - v[0].z);
        float b1 = ((x - v[0].x) * (v[2].z - v[0].z) - (v[2].x - v[0].x) * (z - v[0].z)) / det;
        float b2 = ((v[1].x - v[0].x) * (z - v[0].z) - (x - v[0].x) * (v[1].z - v[0].z)) / det;
        int over_face = b1 >= 0 && b2 >= 0 && b1 + b2 <= 1;
        dContactGeom best = {};
        best.depth = -1;
        dContactGeom c;
        if (over_face) {
          if (dCollide(ball, plane, 1, &c, sizeof c) == 1) best = c;
        } else {
          for (dGeomID edge : edges) {
            if (dCollide(ball, edge, 1, &c, sizeof c) == 1 && c.depth > best.depth) best = c;
          }
        }
        if (best.depth <= 1e-4) {
          EXPECT_LE(depth, 1e-4f) << x << " " << z << " " << lift;
          continue;
        }
        const char *where = over_face ? "face" : "edge or corner";
        EXPECT_NEAR(depth, best.depth, 1e-4) << where << " " << x << " " << z << " " << lift;
        for (int i = 0; i < 3; i++) {
          // The library's normals point into its first geom: from the triangle to the ball.
          EXPECT_NEAR(normal[i], best.normal[i], 1e-4) << where << " " << x << " " << z;
        }
        compared++;
      }
    }
  }
  EXPECT_GT(compared, 100);
  dGeomDestroy(ball);
  dGeomDestroy(plane);
  for (dGeomID edge : edges) dGeomDestroy(edge);
}

}  // namespace

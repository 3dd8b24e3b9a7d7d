// Sphere-set shapes' contacts checked against the dynamics library's own colliders (sphere against sphere, sphere
// against a triangle mesh of the same ground) and against the rules of the wheel record.
#include <gtest/gtest.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>

#include <random>
#include <string>

#include "bike_world.h"
#include "physics_environment.h"
#include "sim/physics_world.h"
#include "sim/shape_contact.h"
#include "support/test_files.h"

namespace {

const float kIdentity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};

std::string shape_file(const char *tag, const std::string &text) {
  std::string path = make_temp_folder(tag) + "/shape.shp";
  EXPECT_TRUE(write_file_bytes(path, text));
  return path;
}

// A copy of a shape of the given spheres (x y z r friction kp kd each), read from a file.
Shape *make_shape(const char *tag, const std::string &spheres, int count) {
  std::string path = shape_file(tag, std::to_string(count) + "\n" + spheres);
  Shape *shape = instance_shape(path.c_str());
  EXPECT_NE(shape, nullptr);
  return shape;
}

ShapeSphere sphere_at(float x, float y, float z, float r, float kp = 2500, float kd = 250) {
  ShapeSphere s = {{x, y, z}, r, 0.5f, kp, kd};
  return s;
}

dBodyID make_body(float x, float y, float z) {
  dBodyID body = dBodyCreate(ode_world);
  dMass m;
  dMassSetSphereTotal(&m, 1, 0.5);
  dBodySetMass(body, &m);
  dBodySetPosition(body, x, y, z);
  return body;
}

TEST(SpherePair, AgreesWithTheLibrarysSphereCollider) {
  std::mt19937 random(7);
  std::uniform_real_distribution<float> coordinate(-2, 2), radius(0.1f, 1.5f);
  dGeomID ga = dCreateSphere(nullptr, 1), gb = dCreateSphere(nullptr, 1);
  dBodyID body = make_body(0, 0, 0);
  int overlaps = 0;
  for (int i = 0; i < 400; i++) {
    ShapeSphere a = sphere_at(coordinate(random), coordinate(random), coordinate(random),
                              radius(random));
    ShapeSphere b = sphere_at(coordinate(random), coordinate(random), coordinate(random),
                              radius(random));
    dGeomSphereSetRadius(ga, a.radius);
    dGeomSphereSetRadius(gb, b.radius);
    dGeomSetPosition(ga, a.centre[0], a.centre[1], a.centre[2]);
    dGeomSetPosition(gb, b.centre[0], b.centre[1], b.centre[2]);
    dContactGeom c;
    // The library's normal points into its first geom: from a toward b when b comes first.
    int library = dCollide(gb, ga, 1, &c, sizeof c);
    WheelContact record = {};
    int ours = add_shape_contact_joints(&a, body, &b, nullptr, 0, &record);
    dJointGroupEmpty(step_joint_group);
    if (library && c.depth < 1e-5) continue;  // touching within rounding: either answer
    ASSERT_EQ(ours, library) << i;
    if (!ours) continue;
    overlaps++;
    EXPECT_NEAR(record.depth, c.depth, 1e-5) << i;
    for (int k = 0; k < 3; k++) {
      EXPECT_NEAR(record.normal[k], c.normal[k], 1e-5) << i;
      EXPECT_NEAR(record.point[k], c.pos[k], 1e-5) << i;
    }
  }
  EXPECT_GT(overlaps, 50);
  dGeomDestroy(ga);
  dGeomDestroy(gb);
  dBodyDestroy(body);
}

TEST(SpherePair, EdgeCasesOfTheOverlap) {
  dBodyID body = make_body(0, 0, 0);
  ShapeSphere a = sphere_at(0, 0, 0, 1), b = sphere_at(0, 0, 2, 1);
  WheelContact record = {};
  EXPECT_EQ(add_shape_contact_joints(&a, body, &b, nullptr, 0, &record), 0)
      << "touching exactly is apart";
  // Statues have no bodies: their overlap is reported but makes nothing.
  b.centre[2] = 1.5f;
  EXPECT_EQ(add_shape_contact_joints(&a, nullptr, &b, nullptr, 0, nullptr), 1);
  // One centre on the other: a finite push straight up.
  ShapeSphere c = sphere_at(0, 0, 0, 0.5f);
  ASSERT_EQ(add_shape_contact_joints(&a, body, &c, nullptr, 0, &record), 1);
  EXPECT_FLOAT_EQ(record.depth, 1.5f);
  EXPECT_EQ(record.normal[1], 1);
  EXPECT_TRUE(isfinite(record.point[0]) && isfinite(record.point[1]));
  EXPECT_EQ(dBodyGetNumJoints(body), 1);
  dJointGroupEmpty(step_joint_group);
  // Spheres that are each soft enough but whose softer values are both 0 make no joint.
  ShapeSphere stiff_only = sphere_at(0, 0, 1, 1, 2500, 0);
  ShapeSphere damped_only = sphere_at(0, 0, 0, 1, 0, 250);
  EXPECT_EQ(add_shape_contact_joints(&damped_only, body, &stiff_only, nullptr, 0, nullptr), 1);
  EXPECT_EQ(dBodyGetNumJoints(body), 0);
  dBodyDestroy(body);
}

TEST(SpherePair, ForceModeNeverExceedsTheLimit) {
  dBodyID a_body = make_body(0, 0, 0), b_body = make_body(0, 0, 1);
  dBodySetLinearVel(a_body, 0, 0, 200);
  dBodySetLinearVel(b_body, 0, 0, -200);
  ShapeSphere a = sphere_at(0, 0, 0, 3, 1e6f, 1e5f), b = sphere_at(0, 0, 1, 3, 1e6f, 1e5f);
  ASSERT_EQ(add_shape_contact_joints(&a, a_body, &b, b_body, 1, nullptr), 1);
  EXPECT_EQ(dBodyGetNumJoints(a_body), 0);
  const dReal *fa = dBodyGetForce(a_body), *fb = dBodyGetForce(b_body);
  EXPECT_DOUBLE_EQ(fb[2], 1000);  // b pushed away from a, at the limit
  EXPECT_DOUBLE_EQ(fa[2], -1000);
  // A disabled body takes no force.
  dBodySetForce(b_body, 0, 0, 0);
  dBodyDisable(b_body);
  add_shape_contact_joints(&a, a_body, &b, b_body, 1, nullptr);
  EXPECT_EQ(dBodyGetForce(b_body)[2], 0);
  dBodyDestroy(a_body);
  dBodyDestroy(b_body);
}

float ridge(float x, float z) {
  return 0.3f * x + 0.8f * sinf(z * 0.4f) + (x > 12 ? (x - 12) * 0.6f : 0);
}

TEST(SphereTerrain, AgreesWithTheLibrarysTrianglesOfTheSameGround) {
  TestField field(7, 2, ridge);
  const Terrain *t = field.terrain;
  // Every triangle of cells 3..9 as a one-triangle mesh of the library, in the ground's own
  // split; the deepest of their contacts is what the ground search must find.
  std::vector<float> vertices;
  std::vector<dTriIndex> indices;
  auto vertex = [&](int i, int j) {
    vertices.push_back(i * t->spacing);
    vertices.push_back(t->heights[j * t->vertex_count + i]);
    vertices.push_back(j * t->spacing);
    return (dTriIndex)(vertices.size() / 3 - 1);
  };
  for (int j = 3; j < 10; j++) {
    for (int i = 3; i < 10; i++) {
      dTriIndex a = vertex(i, j), b = vertex(i, j + 1);
      dTriIndex d = vertex(i + 1, j + 1), e = vertex(i + 1, j);
      // Counter-clockwise seen from above, so the library sees the upper side as the outside.
      const dTriIndex tris[2][3] = {{a, b, ((i + j) & 1) ? e : d}, {d, e, ((i + j) & 1) ? b : a}};
      for (const auto &tri : tris)
        for (dTriIndex v : tri) indices.push_back(v);
    }
  }
  int triangles = (int)indices.size() / 3;
  std::vector<dTriMeshDataID> data(triangles);
  std::vector<dGeomID> meshes(triangles);
  for (int k = 0; k < triangles; k++) {
    data[k] = dGeomTriMeshDataCreate();
    dGeomTriMeshDataBuildSingle(data[k], vertices.data(), 3 * sizeof(float),
                                (int)vertices.size() / 3, &indices[3 * k], 3,
                                3 * sizeof(dTriIndex));
    meshes[k] = dCreateTriMesh(nullptr, data[k], nullptr, nullptr, nullptr);
  }
  dGeomID ball = dCreateSphere(nullptr, 1);
  int compared = 0;
  // Off the grid's lines, so that no foot of a perpendicular falls exactly on an edge (where
  // the face and the edge give the same depth with slightly different normals).
  for (float x = 9.05f; x <= 16; x += 0.9f) {
    for (float z = 9.1f; z <= 16; z += 0.83f) {
      for (float sink : {0.2f, 0.5f}) {
        float centre[3] = {x, terrain_height_at(t, x, z) + 1 - sink, z};
        dGeomSetPosition(ball, centre[0], centre[1], centre[2]);
        std::vector<dContactGeom> found;
        dContactGeom best = {};
        for (dGeomID mesh : meshes) {
          dContactGeom c;
          if (dCollide(mesh, ball, 1, &c, sizeof c) != 1) continue;
          found.push_back(c);
          if (c.depth > best.depth) best = c;
        }
        float point[3], normal[3], depth;
        int ours = query_sphere_terrain(t, centre, 1, point, normal, &depth);
        ASSERT_EQ(ours, best.depth > 0) << x << " " << z;
        if (!ours) continue;
        EXPECT_NEAR(depth, best.depth, 1e-4) << x << " " << z;
        // The normal is that of a deepest triangle (two may tie within rounding). The library's
        // normal points into its first geom, the mesh: from the ball down.
        bool matched = false;
        for (const dContactGeom &c : found) {
          if (c.depth < best.depth - 1e-4) continue;
          bool same = true;
          for (int k = 0; k < 3; k++) same = same && fabs(normal[k] + c.normal[k]) < 1e-3;
          matched = matched || same;
        }
        EXPECT_TRUE(matched) << x << " " << z;
        compared++;
      }
    }
  }
  EXPECT_GT(compared, 100);
  dGeomDestroy(ball);
  for (int k = 0; k < triangles; k++) {
    dGeomDestroy(meshes[k]);
    dGeomTriMeshDataDestroy(data[k]);
  }
}

// A wheel body with its contact record: ring 1 ft, tube 0.3 ft, axle along x.
struct TestWheel {
  WheelContact contact = {};
  TestWheel(float x, float y, float z) {
    contact.body = make_body(x, y, z);
    contact.axle[0] = 1;
    contact.ring_radius = 1;
    contact.tube_radius = 0.3f;
  }
  ~TestWheel() { dBodyDestroy(contact.body); }
};

TEST(ShapeWheel, AContactWithoutGroundKeepsTheRecordsSenseAndLeavesItOffTheGround) {
  Shape *bale = make_shape("shp-bale", "0 0.7 0 0.7 0.8 2500 250\n", 1);
  ASSERT_NE(bale, nullptr);
  // The wheel rolls into the bale from +z: its tyre's front overlaps the bale's sphere.
  TestWheel wheel(0, 1.3f, 1.9f);
  const float at[3] = {0, 0, 0};
  ASSERT_EQ(add_shape_wheel_contacts(bale, nullptr, at, kIdentity, &wheel.contact, 0), 1);
  EXPECT_EQ(dBodyGetNumJoints(wheel.contact.body), 1);
  EXPECT_EQ(wheel.contact.depth, 0) << "nothing may take the wheel for standing on ground";
  EXPECT_GT(wheel.contact.obstacle_depth, 0);
  // From the bale toward the wheel, as a ground normal points from the ground to the wheel.
  const float toward_wheel[3] = {0, 1.3f - 0.7f, 1.9f};
  float dot = 0;
  for (int k = 0; k < 3; k++) dot += wheel.contact.normal[k] * toward_wheel[k];
  EXPECT_GT(dot, 0);
  // A second, deeper bale on the wheel's other side in the same tick makes its joint, but the
  // record keeps the first contact.
  const WheelContact first = wheel.contact;
  const float beyond[3] = {0, 0, 3.7f};
  ASSERT_EQ(add_shape_wheel_contacts(bale, nullptr, beyond, kIdentity, &wheel.contact, 0), 1);
  EXPECT_EQ(dBodyGetNumJoints(wheel.contact.body), 2);
  EXPECT_EQ(wheel.contact.obstacle_depth, first.obstacle_depth);
  for (int k = 0; k < 3; k++) {
    EXPECT_EQ(wheel.contact.normal[k], first.normal[k]);
    EXPECT_EQ(wheel.contact.point[k], first.point[k]);
  }
  EXPECT_EQ(wheel.contact.depth, 0);
  dJointGroupEmpty(step_joint_group);

  // A wheel on the ground keeps its ground contact; the bale's joint is still made.
  TestWheel grounded(0, 1.3f, 1.9f);
  grounded.contact.depth = 0.05f;
  grounded.contact.normal[1] = 1;
  ASSERT_EQ(add_shape_wheel_contacts(bale, nullptr, at, kIdentity, &grounded.contact, 0), 1);
  EXPECT_EQ(grounded.contact.depth, 0.05f);
  EXPECT_EQ(grounded.contact.normal[1], 1);
  EXPECT_EQ(grounded.contact.obstacle_depth, 0);
  EXPECT_EQ(dBodyGetNumJoints(grounded.contact.body), 1);
  dJointGroupEmpty(step_joint_group);

  // Out of reach of the tube: nothing.
  TestWheel far(0, 1.3f, 4);
  EXPECT_EQ(add_shape_wheel_contacts(bale, nullptr, at, kIdentity, &far.contact, 0), 0);
  free(bale);
}

TEST(ShapeShape, PosesPlaceTheSpheresAndStatuesOnlyReport) {
  Shape *a = make_shape("shp-a", "0 0 1 0.5 0.5 2500 250\n", 1);
  Shape *b = make_shape("shp-b", "0 0 0 0.5 0.5 2500 250\n", 1);
  ASSERT_TRUE(a && b);
  // a turned a quarter about y: its sphere at local z = 1 lands at world x = 1 (+ 5).
  const float turn[9] = {0, 0, 1, 0, 1, 0, -1, 0, 0};
  const float pa[3] = {5, 0, 0}, pb[3] = {6.9f, 0, 0}, pc[3] = {5, 0, 1.9f};
  EXPECT_EQ(add_shape_shape_contacts(a, nullptr, pa, turn, b, nullptr, pb, kIdentity, 0), 1);
  EXPECT_NEAR(a->spheres[0].centre[0], 6, 1e-6);
  EXPECT_EQ(add_shape_shape_contacts(a, nullptr, pa, turn, b, nullptr, pc, kIdentity, 0), 0);
  // A cached shape is never moved.
  Shape *cached = a->source;
  EXPECT_EQ(add_shape_shape_contacts(cached, nullptr, pa, turn, b, nullptr, pb, kIdentity, 0), 0);
  EXPECT_EQ(cached->spheres[0].centre[2], 1);
  free(a);
  free(b);
}

// A shape's sphere at a pose, as the contacts place it.
void place_by_hand(float out[3], const float c[3], const float p[3], const float r[9]) {
  for (int k = 0; k < 3; k++)
    out[k] = r[3 * k] * c[0] + r[3 * k + 1] * c[1] + r[3 * k + 2] * c[2] + p[k];
}

// Two many-sphere shapes in random poses around each other: as many joints as sphere pairs
// overlap, every pair tested by hand, whatever pairs the contacts leave untested.
TEST(ShapeShape, EveryOverlappingPairMakesItsJoint) {
  std::mt19937 random(11);
  std::uniform_real_distribution<float> unit(0, 1);
  // Every sphere on the shell of the bounding sphere, so that each one can just reach a
  // sphere of the other shape at the edge of its reach.
  std::string text;
  for (int i = 0; i < 12; i++) {
    float c[3] = {2 * unit(random) - 1, 2 * unit(random) - 1, 2 * unit(random) - 1};
    float length = sqrtf(c[0] * c[0] + c[1] * c[1] + c[2] * c[2]);
    char line[96];
    snprintf(line, sizeof line, "%.6f %.6f %.6f 0.3 0.5 2500 250\n", c[0] / length,
             c[1] / length, c[2] / length);
    text += line;
  }
  Shape *a = make_shape("shp-many-a", text, 12), *b = make_shape("shp-many-b", text, 12);
  ASSERT_TRUE(a && b);
  dBodyID body_a = make_body(0, 0, 0), body_b = make_body(0, 0, 0);
  int overlapping_poses = 0;
  for (int trial = 0; trial < 500; trial++) {
    float pa[3] = {1000 + unit(random), 20 * unit(random), 800}, pb[3];
    for (int k = 0; k < 3; k++) pb[k] = pa[k] + 4 * unit(random) - 2;
    float ra[9], rb[9];
    for (float *r : {ra, rb}) {
      dMatrix3 m;
      dRFromAxisAndAngle(m, unit(random) - 0.5f, unit(random) - 0.5f, unit(random) - 0.5f,
                         6.3f * unit(random));
      for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++) r[3 * i + j] = (float)m[4 * i + j];
    }
    int pairs = 0;
    float d[3] = {pb[0] - pa[0], pb[1] - pa[1], pb[2] - pa[2]};
    float bound = a->bounding_radius + b->bounding_radius;
    if (d[0] * d[0] + d[1] * d[1] + d[2] * d[2] < bound * bound) {
      for (int i = 0; i < a->count; i++) {
        for (int j = 0; j < b->count; j++) {
          float wa[3], wb[3];
          place_by_hand(wa, a->source->spheres[i].centre, pa, ra);
          place_by_hand(wb, b->source->spheres[j].centre, pb, rb);
          float e[3] = {wb[0] - wa[0], wb[1] - wa[1], wb[2] - wa[2]};
          float reach = a->spheres[i].radius + b->spheres[j].radius;
          pairs += reach * reach > e[0] * e[0] + e[1] * e[1] + e[2] * e[2];
        }
      }
    }
    int touched = add_shape_shape_contacts(a, body_a, pa, ra, b, body_b, pb, rb, 0);
    EXPECT_EQ(touched, pairs > 0) << "trial " << trial;
    EXPECT_EQ(dBodyGetNumJoints(body_b), pairs) << "trial " << trial;
    dJointGroupEmpty(step_joint_group);
    overlapping_poses += pairs > 0;
  }
  EXPECT_GT(overlapping_poses, 100);
  EXPECT_LT(overlapping_poses, 450);
  dBodyDestroy(body_a);
  dBodyDestroy(body_b);
  free(a);
  free(b);
}

}  // namespace

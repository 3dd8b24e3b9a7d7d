// The robot's turn toward its aim point: the radius of the circle it must ride, and that a bike
// at rest or upright never turns it into a number that is not finite.
#include <gtest/gtest.h>
#include <math.h>

#include "sim/robot_steer.h"

namespace {

// A bike at the origin heading -z (right is +x), as a bike at rest sees itself.
VelocityFrame at_rest() {
  VelocityFrame f = {{0, 0, 0}, {0, 0, -1}, {1, 0, 0}, {0, 0, 1}, 0};
  return f;
}

TEST(RobotSteer, TurnRadiusTowardAPoint) {
  VelocityFrame f = at_rest();
  struct Case {
    float x, z, lean_radius, radius;
  } cases[] = {
      {3, 5, 0, 10},     // behind the bike: a fixed turn to the side of the target
      {-3, 0, 0, -10},   // level with it
      // Upright (lean radius 0): the target is pushed out to three times its distance, and the
      // radius is that of the circle through the bike, tangent to its heading, through it.
      {3, -4, 0, (81.0f + 144) / 18},
      {-3, -4, 0, -(81.0f + 144) / 18},
  };
  for (const Case &c : cases) {
    float target[3] = {c.x, 0, c.z};
    EXPECT_NEAR(turn_radius_to_point(target, c.lean_radius, f), c.radius, 1e-3f * fabsf(c.radius))
        << c.x << " " << c.z;
  }
  // Leaning into exactly the circle through the target, the bike keeps that radius.
  float target[3] = {10, 0, -10};  // on the circle of radius 10 about (10, 0)
  EXPECT_NEAR(turn_radius_to_point(target, 10, f), 10, 1e-3f);
  // Straight ahead, upright or leaning into the widest turn: finite, however large.
  const float leans[] = {0, 1e6f, -1e6f, 1e-6f};
  for (float w : leans) {
    float ahead[3] = {0, 0, -20};
    float r = turn_radius_to_point(ahead, w, f);
    EXPECT_TRUE(std::isfinite(r)) << w;
    EXPECT_GT(fabsf(r), 1000) << w;
  }
}

TEST(RobotSteer, FootprintCornersRunFromBehindToAhead) {
  VelocityFrame f = at_rest();
  float centre[3] = {100, 7, 200}, c[4][3];
  bike_footprint_corners(c, centre, f, -2, -14, 2, 4);
  // Third row +z: b = -14 is 14 ft ahead (-z), d = 4 ft behind; a left, c right.
  const float want[4][2] = {{98, 186}, {98, 204}, {102, 204}, {102, 186}};
  for (int i = 0; i < 4; i++) {
    EXPECT_FLOAT_EQ(c[i][0], want[i][0]) << i;
    EXPECT_FLOAT_EQ(c[i][2], want[i][1]) << i;
  }
}

}  // namespace

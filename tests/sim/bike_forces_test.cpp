// The rider step's pieces in isolation: the forces and motors one tick leaves on the bodies for
// the next world step, against the worked figures of the drivetrain and the aids.
#include <gtest/gtest.h>
#include <math.h>

#include "bike_world.h"
#include "physics_environment.h"
#include "sim/bike_local.h"
#include "sim/physics_world.h"

namespace {

// A bike floating at its model pose with its accumulators clear, its wheels marked as touching
// or not, and a race clock the test sets.
struct LooseBike : ::testing::Test {
  Bike *bike = nullptr;
  int tick = 0;
  BikeRaceHooks saved = {};

  static int hook_tick(void *user) { return ((LooseBike *)user)->tick; }

  void SetUp() override {
    saved = bike_race_hooks;
    bike_race_hooks = BikeRaceHooks{this, hook_tick, nullptr, nullptr, nullptr};
    bike = create_bike("crf450(2011)", 0, "1", nullptr, nullptr, nullptr, nullptr);
    touch(1, 1);
  }
  void TearDown() override {
    dJointGroupEmpty(step_joint_group);
    destroy_bike(bike);
    bike_race_hooks = saved;
  }
  void touch(int front, int rear) {
    bike->front_contact.depth = front ? 0.1f : 0;
    bike->rear_contact.depth = rear ? 0.1f : 0;
  }
  const dReal *force(int body) { return dBodyGetForce(bike->bodies[body]); }
  const dReal *torque(int body) { return dBodyGetTorque(bike->bodies[body]); }
};

TEST_F(LooseBike, AutomaticClutchIsHalfEngagedAt6000Rpm) {
  // At rest the wheel neither turns nor has turned: the spring's twist is the wind itself.
  bike->clutch = 1;
  bike->engine_speed = 6000 / 9.549296f;
  bike->clutch_wind = 0.01f;
  step_drivetrain(bike);
  // Worked by hand: 6000 rpm is 628.319 rad/s, whose slip torque 0.75 x 628.319 = 471.239 lbf ft
  // stays under the 500 cap; the spring's 7500 x 0.01 adds 75, so 546.239. The half-engaged
  // clutch passes a quarter of it, 136.560, to the rear wheel and back on the frame.
  EXPECT_NEAR(torque(kBodyRearWheel)[0], -136.560, 1e-3);
  EXPECT_NEAR(torque(kBodyFrame)[0], 136.560, 1e-3);
  // Fully engaged from 7000 rpm on.
  dBodySetTorque(bike->bodies[kBodyRearWheel], 0, 0, 0);
  bike->engine_speed = 7000 / 9.549296f;
  bike->clutch_wind = 0.01f;
  step_drivetrain(bike);
  EXPECT_NEAR(torque(kBodyRearWheel)[0], -(75 + 500), 1e-3);
}

TEST_F(LooseBike, EngineTableReadsAndWheelieCut) {
  bike->throttle = 1;
  bike->engine_speed = 12500 / 9.549296f;
  EXPECT_NEAR(engine_torque(bike), -10, 1e-3);  // past the 450's rev limit
  bike->engine_speed = 30000 / 9.549296f;
  EXPECT_NEAR(engine_torque(bike), -34, 1e-3);  // read at bin 49
  bike->engine_speed = NAN;
  EXPECT_NEAR(engine_torque(bike), 5, 1e-6);    // not a number reads as 0 rpm
  bike->engine_speed = 6500 / 9.549296f;
  EXPECT_NEAR(engine_torque(bike), 34.6, 1e-3);
  bike->throttle = 0.5f;
  EXPECT_NEAR(engine_torque(bike), -5 + 0.5 * (34.6 + 5), 1e-3);  // closed reads -5 there
  // Wheeling (front up, rear down, not pitching down): no drive, engine braking stays.
  bike->throttle = 1;
  bike_set_stop_wheelies(bike, 3);
  touch(0, 1);
  EXPECT_EQ(engine_torque(bike), 0);
  bike->throttle = 0;
  EXPECT_NEAR(engine_torque(bike), -5, 1e-3);
  bike->throttle = 1;
  dBodySetAngularVel(bike->bodies[kBodyFrame], -0.1, 0, 0);  // pitching nose-down
  EXPECT_NEAR(engine_torque(bike), 34.6, 1e-3);
  dBodySetAngularVel(bike->bodies[kBodyFrame], 0, 0, 0);
  touch(1, 1);
  EXPECT_NEAR(engine_torque(bike), 34.6, 1e-3);
}

TEST_F(LooseBike, BrakesReleaseForAntilockAndStoppies) {
  auto front_fmax = [&] {
    return dJointGetHingeParam(bike->joints[kJointFrontAxle], dParamFMax);
  };
  auto rear_fmax = [&] { return dJointGetHingeParam(bike->joints[kJointRearAxle], dParamFMax); };
  bike->front_brake = 1;
  bike->rear_brake = 0.5f;
  step_drivetrain(bike);
  EXPECT_EQ(front_fmax(), 250);
  EXPECT_EQ(rear_fmax(), 125);
  touch(1, 0);  // the rear wheel up: stoppie prevention lets the front go
  step_drivetrain(bike);
  EXPECT_EQ(front_fmax(), 0);
  touch(1, 1);
  bike->front_contact.point_velocity[2] = 2.5f;  // sliding: the front antilock lets go
  bike->rear_contact.point_velocity[2] = 2.5f;   // rear antilock is off by default
  step_drivetrain(bike);
  EXPECT_EQ(front_fmax(), 0);
  EXPECT_EQ(rear_fmax(), 125);
  bike_set_rear_antilock(bike, 1);
  step_drivetrain(bike);
  EXPECT_EQ(rear_fmax(), 0);
}

TEST_F(LooseBike, UprightTorqueOfTheWorkedCase) {
  // Standing on both wheels, leaning 0.25 rad to the left, feet down, bars straight, no roll
  // rate: the full 400 lbf sideways on the frame point (0, 4, 0) and 50 lbf up.
  rotate_bike(bike, 0, 0, 1, 0.25f);
  bike->sit_dab = 1;
  step_balance_assist(bike);
  dVector3 side;
  dBodyVectorToWorld(bike->bodies[kBodyFrame], 400, 0, 0, side);
  EXPECT_NEAR(force(kBodyFrame)[0], side[0], 1e-6);
  EXPECT_NEAR(force(kBodyFrame)[1], side[1] + 50, 1e-6);
  EXPECT_NEAR(force(kBodyFrame)[2], side[2], 1e-6);
  EXPECT_NEAR(bike->dab_blend, 8 * physics_step, 1e-6);
  // Upright there is nothing to do; above the dab speed no assist at all.
  dBodySetForce(bike->bodies[kBodyFrame], 0, 0, 0);
  reset_bike_pose(bike);
  bike->sit_dab = 1;
  step_balance_assist(bike);
  EXPECT_EQ(force(kBodyFrame)[0], 0);
  rotate_bike(bike, 0, 0, 1, 0.25f);
  dBodySetLinearVel(bike->bodies[kBodyFrame], 0, 0, -31);
  bike->sit_dab = 1;
  bike->dab_blend = 0;
  step_balance_assist(bike);
  EXPECT_EQ(force(kBodyFrame)[0], 0);
  EXPECT_EQ(bike->dab_blend, 0);
}

TEST_F(LooseBike, DabAidPutsTheFeetDownAndHoldsTheBike) {
  bike_set_dab_when_stopped(bike, 1);
  float d = bike_dab_speed(bike);
  dBodySetLinearVel(bike->bodies[kBodyFrame], 0, 0, -d / 2);
  step_low_speed_aids(bike);
  EXPECT_GE(bike->sit_dab, 0.5f);
  EXPECT_EQ(bike->front_brake, 0);  // still rolling: no brakes yet
  dBodySetLinearVel(bike->bodies[kBodyFrame], 0, 0, 0);
  step_low_speed_aids(bike);
  EXPECT_EQ(bike->sit_dab, 1);
  EXPECT_EQ(bike->front_brake, 1);
  EXPECT_EQ(bike->rear_brake, 1);
  // Inside the rider step the override lasts that tick only.
  bike->sit_dab = 0;
  bike->front_brake = bike->rear_brake = 0.25f;
  step_bike_rider(bike, 1);
  EXPECT_EQ(bike->front_brake, 0.25f);
  EXPECT_EQ(bike->rear_brake, 0.25f);
  EXPECT_EQ(bike->sit_dab, 0);
  EXPECT_EQ(dJointGetHingeParam(bike->joints[kJointFrontAxle], dParamFMax), 250);
  // Protected by a negative blame the dab speed is at least 75 ft/s.
  bike->blame_timer = -600;
  EXPECT_EQ(bike_dab_speed(bike), 75);
}

TEST_F(LooseBike, WithoutSimulationOnlyTheAccumulatorsAreCleared) {
  dBodyAddForce(bike->bodies[kBodyFrame], 1, 2, 3);
  dBodyAddTorque(bike->bodies[kBodyRider], 4, 5, 6);
  bike->throttle = 1;
  bike->engine_speed = 100;
  step_bike_rider(bike, 0);
  for (int b = 0; b < kBikeBodies; b++) {
    for (int k = 0; k < 3; k++) {
      EXPECT_EQ(force(b)[k], 0);
      EXPECT_EQ(torque(b)[k], 0);
    }
  }
  EXPECT_EQ(bike->engine_speed, 100);
  // The crash rule still runs: a stopped bike more than 2 s after the start has crashed.
  tick = 257;
  step_bike_rider(bike, 0);
  EXPECT_EQ(bike->crash_state, 1);
}

TEST_F(LooseBike, FeedbackIsCancelledFromTheThirdTickOn) {
  for (int j = 0; j < kBikeJoints; j++) {
    bike->joint_feedback[j].f1[1] = 10;
    bike->joint_feedback[j].f2[1] = 5;
  }
  for (tick = 0; tick <= 2; tick++) {
    dBodySetForce(bike->bodies[kBodyFrame], 0, 0, 0);
    cancel_frame_feedback(bike);
    EXPECT_EQ(force(kBodyFrame)[1], tick <= 1 ? 0 : -6 * 15) << "tick " << tick;
  }
  // Nor while the mount is let go.
  dJointAttach(bike->joints[kJointRiderMount], nullptr, nullptr);
  dBodySetForce(bike->bodies[kBodyFrame], 0, 0, 0);
  cancel_frame_feedback(bike);
  EXPECT_EQ(force(kBodyFrame)[1], 0);
}

TEST_F(LooseBike, SuspensionMotorsFollowTheSpringAndTheStop) {
  bike_set_fork(bike, 1, 1, 0.5f, 0.5f, 0.5f);
  step_bike_rider(bike, 1);
  // Fully extended: no force from either spring.
  EXPECT_EQ(dJointGetSliderParam(bike->joints[kJointForkSlider], dParamFMax), 0);
  EXPECT_EQ(dJointGetHingeParam(bike->joints[kJointSwingarm], dParamFMax), 0);
  // Compressed by a sixteenth of the fork's travel: full spring and air force, extending.
  float travel = bike->model.fork_travel;
  dBodyID lower = bike->bodies[kBodyForkLower];
  dVector3 axis;
  dJointGetSliderAxis(bike->joints[kJointForkSlider], axis);
  const dReal *p = dBodyGetPosition(lower);
  double x = -travel / 16;
  dBodySetPosition(lower, p[0] - axis[0] * x, p[1] - axis[1] * x, p[2] - axis[2] * x);
  ASSERT_NEAR(dJointGetSliderPosition(bike->joints[kJointForkSlider]), x, 1e-9);
  step_bike_rider(bike, 1);
  // Worked by hand for the 450 at mid settings (travel 1 ft, oil level 1/3 ft, preload 1/24 ft,
  // spring 631.6508 lbf/ft): the spring is squeezed by 1/24 + 1/16 ft, 65.7969 lbf; the air
  // column of 4/3 ft squeezed to 1.27083 ft pushes 4.0555 lbf more.
  EXPECT_NEAR(dJointGetSliderParam(bike->joints[kJointForkSlider], dParamFMax), 69.8523, 1e-3);
  EXPECT_EQ(dJointGetSliderParam(bike->joints[kJointForkSlider], dParamVel), 1000);
}

}  // namespace

TEST(BikeAids, BackingUpWalksTheBikeBackAndTurnsIt) {
  for (float steer : {0.0f, 1.0f}) {
    SCOPED_TRACE(steer);
    TestField field(7, 2, [](float, float) { return 10.0f; });
    BikeWorld world(&field);
    world.start_tick = 0;
    Bike *bike = world.add_bike("crf450(2011)", 100, 100);
    bike->sit_dab = 1;
    world.run(128);
    const dReal *p = dBodyGetPosition(bike->bodies[kBodyFrame]);
    double x0 = p[0], z0 = p[2], h0 = frame_heading(bike);
    bike->back_up = 1;
    bike->steer = steer;
    world.run(4 * 128);
    double moved = hypot(p[0] - x0, p[2] - z0);
    double turned = frame_heading(bike) - h0;
    printf("walked %.2f ft (%.2f backwards along z), turned %.3f rad\n", moved, p[2] - z0,
           turned);
    EXPECT_GT(moved, 2);
    if (steer == 0) {
      EXPECT_GT(p[2] - z0, 2);  // backwards is +z
      EXPECT_LT(fabs(turned), 0.01);
    } else {
      EXPECT_GT(fabs(turned), 0.2);
    }
  }
}

// Bikes ridden on generated fields through the race's tick order: standing, rolling down a
// slope, the engine against its tables, the top speed of every gear, a run through the gears
// and steering, checked against what the models' numbers and plain statics predict.
#include <gtest/gtest.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>

#include <string>

#include "bike_world.h"
#include "physics_environment.h"
#include "sim/physics_world.h"

namespace {

constexpr double kGravity = 32;
constexpr double kRpmToRadPerSec = M_PI / 30;

float flat(float, float) { return 10; }

const dReal *position(const Bike *bike, int body) { return dBodyGetPosition(bike->bodies[body]); }

double distance_xz(const dReal *a, const double *b) { return hypot(a[0] - b[0], a[2] - b[2]); }

// The weight on each wheel from the contact joints' reports, lbf.
double wheel_load(const WheelContact &contact) { return contact.feedback.f1[1]; }

TEST(BikeRide, StandingBikeCarriesItsWeightOnBothWheels) {
  TestField field(7, 2, flat);
  BikeWorld world(&field);
  Bike *bike = world.add_bike("crf450(2011)", 100, 100);
  world.run(256);
  // Statics: the contacts carry the whole weight, split by where the centre of mass stands
  // between the two contact points.
  double mass = 0, moment = 0;
  for (int b = 0; b < kBikeBodies; b++) {
    dMass m;
    dBodyGetMass(bike->bodies[b], &m);
    mass += m.mass;
    moment += m.mass * position(bike, b)[2];
  }
  double zc = moment / mass;
  double zf = bike->front_contact.point[2], zr = bike->rear_contact.point[2];
  double front = wheel_load(bike->front_contact), rear = wheel_load(bike->rear_contact);
  double weight = mass * kGravity;
  printf("weight %.1f front %.1f rear %.1f (statics %.1f / %.1f)\n", weight, front, rear,
         weight * (zr - zc) / (zr - zf), weight * (zc - zf) / (zr - zf));
  EXPECT_NEAR(front + rear, weight, 0.01 * weight);
  EXPECT_NEAR(front, weight * (zr - zc) / (zr - zf), 0.02 * weight);
  EXPECT_NEAR(rear, weight * (zc - zf) / (zr - zf), 0.02 * weight);
  // The tyres sink until their softness carries that load; the suspension sags within its
  // travel (front 217 lbf, rear 230 lbf, tyres about 0.113 and 0.115 ft, fork about 0.24 ft and
  // swingarm about 0.14 rad by hand).
  double fork = dJointGetSliderPosition(bike->joints[kJointForkSlider]);
  double arm = dJointGetHingeAngle(bike->joints[kJointSwingarm]);
  printf("sink %.4f / %.4f fork %.4f arm %.4f\n", bike->front_contact.depth,
         bike->rear_contact.depth, fork, arm);
  EXPECT_NEAR(bike->front_contact.depth, 0.113, 0.113 * 0.25);
  EXPECT_NEAR(bike->rear_contact.depth, 0.115, 0.115 * 0.25);
  EXPECT_NEAR(fork, -0.24, 0.24 * 0.25);
  EXPECT_NEAR(arm, -0.14, 0.14 * 0.25);
}

TEST(BikeRide, DroppedFromAFootItLandsOnItsWheels) {
  // Fresh from a reset every body moves exactly alike while it falls, the stops engaged and
  // every joint at rest: the case the solver must not give up on.
  TestField field(7, 2, flat);
  BikeWorld world(&field);
  Bike *bike = world.add_bike("crf450(2011)", 100, 100);
  bike->sit_dab = 1;
  translate_bike(bike, 0, 1.01f, 0);
  double top = position(bike, kBodyFrame)[1];
  int touched = -1;
  double rebound = 0;
  for (int t = 0; t < 3 * 128; t++) {
    world.step();
    if (touched < 0 && bike->front_contact.depth > 0) touched = t;
    if (touched >= 0) rebound = fmax(rebound, position(bike, kBodyFrame)[1]);
  }
  // It touches after falling a foot (sqrt(2 / 32) s, 32 ticks) and never bounces back up.
  EXPECT_NEAR(touched, 32, 2);
  EXPECT_LT(rebound, top - 0.9);
  EXPECT_GT(bike->front_contact.depth, 0.05);
  EXPECT_GT(bike->rear_contact.depth, 0.05);
  EXPECT_LT(frame_speed(bike), 0.05);
  EXPECT_LT(fabs(body_lean_angle(bike->bodies[kBodyFrame])), 0.01);
}

TEST(BikeRide, SetDownItStaysWithoutCreeping) {
  TestField field(7, 2, flat);
  BikeWorld world(&field);
  Bike *bike = world.add_bike("crf450(2011)", 100, 100);
  apply_new_rider_setup(bike);  // the feet come down when stopped
  double set_front[3], set_rear[3];
  for (int k = 0; k < 3; k++) {
    set_front[k] = position(bike, kBodyFrontWheel)[k];
    set_rear[k] = position(bike, kBodyRearWheel)[k];
  }
  world.run(128);
  double settled[kBikeBodies][3];
  for (int b = 0; b < kBikeBodies; b++) {
    for (int k = 0; k < 3; k++) settled[b][k] = position(bike, b)[k];
  }
  double creep = 0, lean = 0;
  for (int second = 1; second < 30; second++) {
    world.run(128);
    for (int b = 0; b < kBikeBodies; b++) {
      const dReal *p = position(bike, b);
      creep = fmax(creep, sqrt(pow(p[0] - settled[b][0], 2) + pow(p[1] - settled[b][1], 2) +
                               pow(p[2] - settled[b][2], 2)));
    }
    lean = fmax(lean, fabs(body_lean_angle(bike->bodies[kBodyFrame])));
  }
  // The front tyre stays where it was set. The sag shortens the wheelbase (the raked fork
  // moves the frame forward, the swingarm swings the axle on its arc), so the rear tyre rolls a
  // little forward while the bike settles, and then nothing moves.
  EXPECT_LT(distance_xz(position(bike, kBodyFrontWheel), set_front), 0.02);
  EXPECT_LT(distance_xz(position(bike, kBodyRearWheel), set_rear), 0.08);
  EXPECT_LT(creep, 0.01);
  EXPECT_LT(lean, 0.01);
}

// Radius the wheel rolls on. The contact is made at the unloaded tyre's lowest point (the tyre
// sinks into the ground instead of flattening), so that is where the tread grips: R + r from
// the axle, whatever the sink.
double rolling_radius(const WheelContact &c) { return c.ring_radius + c.tube_radius; }

// Acceleration (ft/s^2) of a bike rolling freely down a slope of angle a against a rolling
// resistance of r lbf per wheel: the pull g sin(a) less the resistance, shared with the spin of
// the two wheels.
double expected_roll_acceleration(const Bike *bike, double a, double r) {
  dMass front, rear;
  dBodyGetMass(bike->bodies[kBodyFrontWheel], &front);
  dBodyGetMass(bike->bodies[kBodyRearWheel], &rear);
  double m = bike->total_mass;
  double rf = rolling_radius(bike->front_contact), rr = rolling_radius(bike->rear_contact);
  double effective = m + front.I[0] / (rf * rf) + rear.I[0] / (rr * rr);
  return (m * kGravity * sin(a) - 2 * r) / effective;
}

TEST(BikeRide, RollsDownASlopeAndBrakesHoldIt) {
  const double slope = 10 * M_PI / 180;
  for (float resistance : {0.0f, 10.0f}) {
    SCOPED_TRACE(resistance);
    TestField field(8, 2, [&](float, float z) { return (float)(z * tan(slope)); }, 1,
                    resistance);
    BikeWorld world(&field);
    Bike *bike = world.add_bike("crf450(2011)", 100, 900, 0, (float)slope);
    bike->front_brake = bike->rear_brake = 0;
    world.run(128);
    double v1 = frame_speed(bike);
    world.run(256);
    double v3 = frame_speed(bike);
    double measured = (v3 - v1) / 2;
    double expected = expected_roll_acceleration(bike, slope, resistance);
    printf("slope %.0f lbf: measured %.3f expected %.3f ft/s^2 (g sin a = %.3f) lean %.4f\n",
           resistance, measured, expected, kGravity * sin(slope),
           body_lean_angle(bike->bodies[kBodyFrame]));
    EXPECT_NEAR(measured, expected, 0.03 * expected);
  }
  // Both brakes on: the bike settles on the slope and stays.
  TestField field(8, 2, [&](float, float z) { return (float)(z * tan(slope)); });
  BikeWorld world(&field);
  Bike *bike = world.add_bike("crf450(2011)", 100, 900, 0, (float)slope);
  bike->front_brake = bike->rear_brake = 1;
  world.run(128);
  double held[3];
  for (int k = 0; k < 3; k++) held[k] = position(bike, kBodyFrame)[k];
  world.run(5 * 128);
  printf("held: moved %.5f ft\n", distance_xz(position(bike, kBodyFrame), held));
  EXPECT_LT(distance_xz(position(bike, kBodyFrame), held), 0.02);
  EXPECT_LT(frame_speed(bike), 0.01);
}

TEST(BikeRide, EngineIdlesAndRevsToTheModelsLimitWithTheClutchOpen) {
  // On the ground through the whole tick, for the first model.
  TestField field(7, 2, flat);
  BikeWorld world(&field);
  Bike *bike = world.add_bike("crf450(2011)", 100, 100);
  bike->sit_dab = 1;  // the rider holds the bike up with his feet
  bike->clutch = 0;
  world.run(5 * 128);
  EXPECT_NEAR(bike_engine_rpm(bike), 1500, 5);
  bike->throttle = 1;
  world.run(5 * 128);
  EXPECT_NEAR(bike_engine_rpm(bike), 12000, 10);
  EXPECT_LT(frame_speed(bike), 0.05);  // an open clutch drives nothing

  // Every model: closed throttle settles where the closed table reaches 0 (1500 rpm), full
  // throttle where the open table reaches its rev limit.
  for (int i = 0; bike_model_list[i]; i++) {
    const BikeModel *m = bike_model_list[i];
    SCOPED_TRACE(m->name);
    Bike *b = create_bike(m->name, 0, "1", nullptr, nullptr, nullptr, nullptr);
    int limit = 0;
    while (m->torque_open[limit] > 0 || limit < 5) limit++;
    b->clutch = 0;
    for (int t = 0; t < 5 * 128; t++) step_drivetrain(b);
    EXPECT_NEAR(bike_engine_rpm(b), 1500, 5);
    b->throttle = 1;
    for (int t = 0; t < 5 * 128; t++) step_drivetrain(b);
    EXPECT_NEAR(bike_engine_rpm(b), limit * 500, 10);
    destroy_bike(b);
  }
}

// Rides a bike in one gear at full throttle until its speed stops rising; returns the speed.
double top_speed_in_gear(const char *model, int gear, double *rpm, double *predicted) {
  TestField field(9, 4, flat);
  BikeWorld world(&field);
  Bike *bike = world.add_bike(model, 2048, 4000);
  bike_set_stop_wheelies(bike, 3);
  bike->gear = gear;
  bike->clutch = 1;
  bike->throttle = 1;
  double last = -1;
  for (int second = 0; second < 90; second++) {
    world.run(128);
    // The field is flat: carry the bike back before it runs off the end.
    if (position(bike, kBodyFrame)[2] < 500) translate_bike(bike, 0, 0, 3000);
    double v = frame_speed(bike);
    if (fabs(v - last) < 0.02) break;
    last = v;
  }
  *rpm = bike_engine_rpm(bike);
  int limit = 0;
  while (bike->model.torque_open[limit] > 0 || limit < 5) limit++;
  double ratio = bike->model.primary_ratio * bike->model.gear_ratios[gear] * bike->final_drive;
  *predicted = limit * 500 * kRpmToRadPerSec / ratio * rolling_radius(bike->rear_contact);
  printf("%s gear %d: %.2f ft/s at %.0f rpm (gearing says %.2f) lean %.3f z %.0f\n", model,
         gear + 1, frame_speed(bike), *rpm, *predicted, body_lean_angle(bike->bodies[kBodyFrame]),
         position(bike, kBodyFrame)[2]);
  return frame_speed(bike);
}

TEST(BikeRide, TopSpeedInEachGearFollowsTheGearingAndTheRevLimit) {
  struct Case {
    const char *model;
    int gears, limit_rpm;
  } cases[] = {{"crf450(2011)", 5, 12000}, {"yz125", 6, 13000}, {"rs50yz", 6, 13500}};
  for (const Case &c : cases) {
    for (int gear = 0; gear < c.gears; gear++) {
      double rpm, predicted;
      double v = top_speed_in_gear(c.model, gear, &rpm, &predicted);
      EXPECT_NEAR(rpm, c.limit_rpm, 0.01 * c.limit_rpm) << c.model << " gear " << gear + 1;
      EXPECT_NEAR(v, predicted, 0.02 * predicted) << c.model << " gear " << gear + 1;
    }
  }
}

TEST(BikeRide, FullThrottleThroughTheGears) {
  TestField field(9, 4, flat);
  BikeWorld world(&field);
  Bike *bike = world.add_bike("crf450(2011)", 2048, 4000);
  apply_new_rider_setup(bike);
  bike->clutch = 1;
  world.run(128);
  bike->throttle = 1;
  int top_gear = 0;
  double worst_lean = 0, worst_heading = 0;
  for (int t = 0; t < 15 * 128; t++) {
    world.step();
    top_gear = bike->gear > top_gear ? bike->gear : top_gear;
    worst_lean = fmax(worst_lean, fabs(body_lean_angle(bike->bodies[kBodyFrame])));
    worst_heading = fmax(worst_heading, fabs(frame_heading(bike)));
  }
  printf("after 15 s: %.1f ft/s (%.0f mph) in gear %d at %.0f rpm, %.0f ft covered\n",
         frame_speed(bike), frame_speed(bike) * 15 / 22, bike->gear + 1, bike_engine_rpm(bike),
         4000 - position(bike, kBodyFrame)[2]);
  // Automatic shifting takes it up through all five gears to a speed the gearing and the
  // arcade drag allow, straight and upright, the rider still aboard.
  EXPECT_EQ(top_gear, 4);
  EXPECT_GT(frame_speed(bike), 120);
  EXPECT_LT(frame_speed(bike), 150);
  EXPECT_LT(worst_lean, 0.05);
  EXPECT_LT(worst_heading, 0.05);
  EXPECT_EQ(bike->off_bike_ticks, 0);
  EXPECT_GT(bike->front_contact.depth, 0);
}

TEST(BikeRide, SteeringTurnsBothWays) {
  for (float steer : {0.5f, -0.5f}) {
    SCOPED_TRACE(steer);
    TestField field(9, 4, flat);
    BikeWorld world(&field);
    Bike *bike = world.add_bike("crf450(2011)", 2048, 4000);
    apply_new_rider_setup(bike);
    bike->clutch = 1;
    bike->throttle = 0.5f;
    world.run(3 * 128);
    double h0 = frame_heading(bike);
    EXPECT_NEAR(h0, 0, 1e-3);
    EXPECT_GT(frame_speed(bike), 25);
    // Steering right leans the bike into a right turn, left into a left one.
    bike->steer = steer;
    world.run(2 * 128);
    double turned = frame_heading(bike) - h0;
    double lean = body_lean_angle(bike->bodies[kBodyFrame]);
    printf("steer %+.1f: turned %.3f rad, lean %.3f at %.1f ft/s\n", steer, turned, lean,
           frame_speed(bike));
    EXPECT_GT(turned * steer, 0.5 * 0.5);
    EXPECT_LT(lean * steer, -0.2 * 0.5);
    EXPECT_LT(fabs(lean), 0.6);
    // Let go and it straightens up and rides on.
    bike->steer = 0;
    world.run(2 * 128);
    EXPECT_LT(fabs(body_lean_angle(bike->bodies[kBodyFrame])), 0.1);
    EXPECT_GT(bike->front_contact.depth, 0);
    EXPECT_GT(bike->rear_contact.depth, 0);
    EXPECT_GT(frame_speed(bike), 25);
  }
}

bool bike_is_finite(const Bike *bike) {
  for (int b = 0; b < kBikeBodies; b++) {
    const dReal *p = dBodyGetPosition(bike->bodies[b]), *v = dBodyGetLinearVel(bike->bodies[b]);
    const dReal *w = dBodyGetAngularVel(bike->bodies[b]);
    for (int k = 0; k < 3; k++) {
      if (!isfinite(p[k]) || !isfinite(v[k]) || !isfinite(w[k])) return false;
    }
  }
  return isfinite(bike->engine_speed) && isfinite(bike->clutch_wind);
}

TEST(BikeRide, EveryModelStandsAndComesApart) {
  TestField field(7, 2, flat);
  for (int i = 0; bike_model_list[i]; i++) {
    SCOPED_TRACE(bike_model_list[i]->name);
    BikeWorld world(&field);
    Bike *bike = world.add_bike(bike_model_list[i]->name, 100, 100);
    apply_new_rider_setup(bike);
    world.run(3 * 128);
    EXPECT_TRUE(bike_is_finite(bike));
    EXPECT_GT(bike->front_contact.depth, 0.05);
    EXPECT_GT(bike->rear_contact.depth, 0.05);
    EXPECT_LT(fabs(body_lean_angle(bike->bodies[kBodyFrame])), 0.01);
    EXPECT_LT(frame_speed(bike), 0.05);
    EXPECT_LT(bike->front_contact.depth, bike->front_contact.tube_radius);
  }
}

TEST(BikeRide, AThrownRiderFliesFreeOfTheSeat) {
  TestField field(7, 2, flat);
  BikeWorld world(&field);
  Bike *bike = world.add_bike("crf450(2011)", 100, 100);
  bike->sit_dab = 1;
  world.run(128);
  // The crash as the fallen-rider code makes it inside the rider step: the mount let go, the
  // count started, and none of this tick's holding joints made.
  dJointGroupEmpty(step_joint_group);
  dJointAttach(bike->joints[kJointRiderMount], nullptr, nullptr);
  bike->off_bike_ticks = 512;
  dBodyID rider = bike->bodies[kBodyRider];
  dBodySetLinearVel(rider, 6, 12, 8);
  dBodySetAngularVel(rider, 0, 0, 0);
  double p0[3];
  for (int k = 0; k < 3; k++) p0[k] = dBodyGetPosition(rider)[k];
  const int ticks = 24;
  for (int i = 0; i < ticks; i++) {
    world.step();
    // Nothing holds the rider to the seat: while it flies, only the tethers of the fallen rider
    // hold it to the bars (the fork), and no joint joins it to the frame.
    EXPECT_FALSE(dAreConnected(rider, bike->bodies[kBodyFrame])) << i;
  }
  const dReal *p = dBodyGetPosition(rider);
  EXPECT_GT(p[1], p0[1] + 1);
  EXPECT_EQ(bike->off_bike_ticks, 512) << "still flying: the count waits";
  EXPECT_TRUE(bike_is_finite(bike));
}

TEST(BikeRide, ABikeLyingFlatStaysFinite) {
  // On its side the wheels' axles stand along the ground normal.
  TestField field(7, 2, flat);
  BikeWorld world(&field);
  Bike *bike = world.add_bike("crf450(2011)", 100, 100);
  rotate_bike(bike, 0, 0, 1, (float)(M_PI / 2));
  const dReal *p = position(bike, kBodyFrame);
  translate_bike(bike, (float)(100 - p[0]), (float)(field.height(100, 100) + 1.5 - p[1]), 0);
  bike->engine_speed = 1e30f;  // and an engine far beyond any table: the clutch wraps it
  world.run(4 * 128);
  EXPECT_TRUE(bike_is_finite(bike));
  EXPECT_LT(position(bike, kBodyFrame)[1], field.height(100, 100) + 2);
  EXPECT_LE(fabs(bike->clutch_wind), M_PI);
}

TEST(BikeRide, RepeatedCurveSpeedsAndALostWheelStayFinite) {
  // A tile whose curve points repeat a speed, as a hand-edited "tileinfo" may have them.
  TestField field(7, 2, flat);
  Terrain *t = field.terrain;
  t->friction_speed[0][0] = t->friction_speed[0][1] = 5;
  t->friction_value[0][0] = 1;
  t->friction_value[0][1] = 0.5f;
  t->roll_resist_speed[0][0] = t->roll_resist_speed[0][1] = 5;
  t->roll_resist_coef[0][1][0] = t->roll_resist_coef[0][1][1] = 3;
  BikeWorld world(&field);
  Bike *bike = world.add_bike("crf450(2011)", 100, 400);
  apply_new_rider_setup(bike);
  bike->clutch = 1;
  bike->throttle = 0.5f;
  world.run(4 * 128);
  EXPECT_TRUE(bike_is_finite(bike));
  EXPECT_GT(frame_speed(bike), 10);
  // A wheel that has lost its position touches nothing (and converts no such number to a cell).
  dBodySetPosition(bike->bodies[kBodyFrontWheel], NAN, NAN, NAN);
  EXPECT_EQ(add_wheel_terrain_contact(t, &bike->front_contact, 1), 0);
  EXPECT_EQ(bike->front_contact.depth, 0);
  dJointGroupEmpty(step_joint_group);
}

// The generated default track, as the data generator leaves it in the build's data folder.
std::string rabbithill_folder() { return std::string(KX_BIN_DIR) + "/../gen/data/rabbithill"; }

TEST(BikeRide, RidesFromTheStartGatesOfTheGeneratedTrack) {
  std::string folder = rabbithill_folder();
  Terrain *terrain = (Terrain *)calloc(1, sizeof(Terrain));
  if (!terrain_load_grid(terrain, folder.c_str())) {
    free(terrain);
    FAIL() << "no generated track at " << folder << " (the build makes it)";
  }
  ASSERT_EQ(timing_gates_load((folder + "/timing_gates").c_str()), 1);
  ASSERT_GT(starting_gate_count, 4);
  {
    BikeWorld world(terrain);
    // Five bikes abreast on the first gates, pointed by their gates' headings.
    const char *models[] = {"crf450(2011)", "kx250f(2009)", "cr125", "yz125", "rs50yz"};
    for (int i = 0; i < 5; i++) {
      Bike *bike = world.add_bike(models[i], starting_gate_pos[i][0], starting_gate_pos[i][2],
                                  -starting_gate_yaw[i]);
      apply_new_rider_setup(bike);
      bike->clutch = 1;
    }
    world.run(2 * 128);
    for (Bike *bike : world.bikes) bike->throttle = 0.7f;
    world.run(8 * 128);
    for (Bike *bike : world.bikes) {
      SCOPED_TRACE(bike->model.name);
      const dReal *p = position(bike, kBodyFrame);
      double ground = terrain_height_at(terrain, (float)p[0], (float)p[2]);
      printf("%s: %.1f ft/s, %.1f ft above the ground, lean %.3f\n", bike->model.name,
             frame_speed(bike), p[1] - ground, body_lean_angle(bike->bodies[kBodyFrame]));
      EXPECT_TRUE(bike_is_finite(bike));
      EXPECT_GT(p[1] - ground, 0.5);  // on its wheels, not through the ground
      EXPECT_LT(p[1] - ground, 20);
      EXPECT_GT(frame_speed(bike), 10);
    }
  }
  timing_gates_free();
  terrain_free(terrain);
  free(terrain);
}

}  // namespace

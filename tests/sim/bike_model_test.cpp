// The built-in models, the assembly of a bike and the record's accessors: checked against the
// tables' own figures and against closed-form masses and inertias.
#include <gtest/gtest.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <memory>
#include <string>

#include "bike_world.h"
#include "platform/quit.h"
#include "physics_environment.h"
#include "services/small.h"
#include "sim/physics_world.h"
#include "sim/robot_follow.h"

namespace {

// 1 when the message ring holds a line containing text.
bool message_logged(const char *text) {
  // The scan covers the whole ring without regard to where the newest line sits, so a match says
  // nothing of order or age. That is why tests call clear_messages first.
  for (int i = 0; i < kMessageLogLines; i++) {
    // strstr matches a piece of a line, so a test can give just the fixed start of a warning and
    // leave out the file name that follows it.
    if (strstr(message_log_lines[i], text)) return true;
  }
  return false;
}

// Zeroed lines read as empty strings, in which no non-empty text is found. Without this, a message
// left by an earlier case or test could satisfy, or spoil, a later check.
void clear_messages() { memset(message_log_lines, 0, sizeof message_log_lines); }

// Gives the bike back through destroy_bike when the pointer goes out of scope, which also covers a
// test that returns early from a failed ASSERT.
struct BikeDeleter {
  void operator()(Bike *bike) const { destroy_bike(bike); }
};
typedef std::unique_ptr<Bike, BikeDeleter> BikePtr;

// The four null names leave the appearance at the model's own; only the tests of appearance names
// pass anything there.
BikePtr make_bike(const char *model, const char *number = "7") {
  return BikePtr(create_bike(model, 0, number, nullptr, nullptr, nullptr, nullptr));
}

// The order matters: the first test pins bike_model_list to it, and the curve-sharing test below
// picks models out by index, such as 22 and 23 for the two yz250f entries.
const char *const kModelNames[kBikeModelCount] = {
    "crf450(2011)", "kx450f(2011)", "rmz450(2011)", "yz450f(2011)", "450sxf(2011)",
    "350sxf(2011)", "crf250(2009)", "kx250f(2009)", "rmz250(2009)", "yz250f(2009)",
    "crf250(2008)", "kx250f(2008)", "rmz250(2008)", "yz250f(2008)", "cr125",
    "kx125",        "rm125",        "yz125",        "125sx",        "crf250(2007)",
    "kx250f(2007)", "rmz250(2007)", "yz250f(2007)", "yz250f_se(2006)", "rs50cr",
    "rs50kx",       "rs50rm",       "rs50yz"};

TEST(BikeModels, ListHoldsTheModelsInOrderAndLookupIsExact) {
  for (int i = 0; i < kBikeModelCount; i++) {
    ASSERT_NE(bike_model_list[i], nullptr);
    EXPECT_STREQ(bike_model_list[i]->name, kModelNames[i]);
    EXPECT_EQ(find_bike_model(kModelNames[i]), bike_model_list[i]);
  }
  // The list holds one entry more than the count, a null that ends it, so code may walk it without
  // knowing kBikeModelCount.
  EXPECT_EQ(bike_model_list[kBikeModelCount], nullptr);
  // Lookup takes the whole name in its exact case, and a null name gives null instead of being
  // read. The fallback to another model belongs to create_bike, not to this function.
  EXPECT_EQ(find_bike_model("CRF450(2011)"), nullptr);
  EXPECT_EQ(find_bike_model("crf450"), nullptr);
  EXPECT_EQ(find_bike_model(nullptr), nullptr);
}

// What the model table states of each full-throttle curve: the peak (lbf ft at rpm) and the
// rev limit, the first bin at or below 0. Where the table gives a range for a group, the peak
// must fall inside it.
struct CurveFigures {
  const char *name;
  float peak_min, peak_max;
  int peak_rpm_min, peak_rpm_max;
  int limit_rpm;
};
// Rows are found by name, so their order is free. Where a peak is known exactly its minimum and
// maximum are equal; the other rows give a range for torque, rpm or both.
const CurveFigures kCurves[] = {
    {"crf450(2011)", 34.6f, 34.6f, 6500, 6500, 12000},
    {"kx450f(2011)", 35.8f, 35.8f, 6500, 6500, 12000},
    {"rmz450(2011)", 36.1f, 36.1f, 7000, 7000, 12000},
    {"yz450f(2011)", 33, 33, 7000, 7000, 12000},
    {"450sxf(2011)", 35.4f, 35.4f, 7500, 7500, 12500},
    {"350sxf(2011)", 27.7f, 27.7f, 8000, 8000, 12000},
    {"crf250(2009)", 20.39f, 20.39f, 8500, 8500, 14000},
    {"kx250f(2009)", 19.5f, 20.5f, 8000, 8500, 14000},
    {"rmz250(2009)", 19.5f, 20.5f, 8000, 8500, 14000},
    {"yz250f(2009)", 19.5f, 20.5f, 8000, 8500, 14000},
    {"crf250(2008)", 18.3f, 19.9f, 8000, 9500, 13500},
    {"kx250f(2008)", 18.3f, 19.9f, 8000, 9500, 13500},
    {"rmz250(2008)", 18.3f, 19.9f, 8000, 9500, 13500},
    {"yz250f(2008)", 18.3f, 19.9f, 8000, 9500, 13500},
    {"cr125", 15.9664f, 15.9664f, 10000, 10000, 13000},
    {"kx125", 15.9f, 17.4f, 9500, 10500, 13000},
    {"rm125", 15.9f, 17.4f, 9500, 10500, 14000},
    {"yz125", 15.9f, 17.4f, 9500, 10500, 13000},
    {"125sx", 15.9f, 17.4f, 9500, 10500, 13000},
    {"crf250(2007)", 18.3f, 19.9f, 8000, 9500, 13500},
    {"kx250f(2007)", 18.3f, 19.9f, 8000, 9500, 13500},
    {"rmz250(2007)", 18.3f, 19.9f, 8000, 9500, 13500},
    {"yz250f(2007)", 18.3f, 19.9f, 8000, 9500, 13500},
    {"yz250f_se(2006)", 18.3f, 19.9f, 8000, 9500, 13500},
    {"rs50cr", 4.3123f, 4.3123f, 9500, 9500, 13500},
    {"rs50kx", 4.3123f, 4.3123f, 9500, 9500, 13500},
    {"rs50rm", 4.3123f, 4.3123f, 9500, 9500, 13500},
    {"rs50yz", 4.3123f, 4.3123f, 9500, 9500, 13500},
};

TEST(BikeModels, FullThrottleCurvesHaveTheirPeaksAndRevLimits) {
  for (const CurveFigures &c : kCurves) {
    SCOPED_TRACE(c.name);
    const BikeModel *m = find_bike_model(c.name);
    ASSERT_NE(m, nullptr);
    bool fifty = strcmp(m->class_tag, "50") == 0;
    // Bins are 500 rpm apart, so the flat start runs over bins 0 to 9 (up to 4500 rpm) for the 50s
    // and bins 0 to 4 (up to 2000 rpm) for the rest.
    int flat_bins = fifty ? 10 : 5;
    for (int b = 0; b < flat_bins; b++) EXPECT_EQ(m->torque_open[b], fifty ? 1.0f : 5.0f);
    // A limit of -1 means no bin at or below 0 has been found yet. A curve that never got there
    // would give -500 rpm below and fail the check.
    int peak = 0, limit = -1;
    for (int b = 0; b < kBikeTorqueBins; b++) {
      // The strict comparison keeps the first of several equal bins, so a flat top is judged by
      // its lowest rpm.
      if (m->torque_open[b] > m->torque_open[peak]) peak = b;
      if (limit < 0 && m->torque_open[b] <= 0) limit = b;
    }
    EXPECT_GE(m->torque_open[peak], c.peak_min - 1e-4f);
    EXPECT_LE(m->torque_open[peak], c.peak_max + 1e-4f);
    EXPECT_GE(peak * 500, c.peak_rpm_min);
    EXPECT_LE(peak * 500, c.peak_rpm_max);
    // For crf450(2011) the first bin at or below 0 must be 24, and 24 x 500 gives the table's
    // 12000 rpm.
    EXPECT_EQ(limit * 500, c.limit_rpm);
    // Past the limit the engine only brakes, harder with every bin.
    for (int b = limit + 1; b < kBikeTorqueBins; b++) {
      // Equal neighbours pass here: the curve may level out past the limit but must not rise
      // again, or an over-revving engine would brake less the faster it turned.
      EXPECT_LE(m->torque_open[b], m->torque_open[b - 1]);
      EXPECT_LE(m->torque_open[b], 0);
    }
    // Closed throttle: 2, 2, 1, 0 and braking beyond 1500 rpm, -23 (-11.5 for the 50s) at the
    // top.
    EXPECT_EQ(m->torque_closed[0], 2);
    // Bin 2 is 1000 rpm and bin 3 is 1500 rpm, where the closed throttle neither drives nor
    // brakes.
    EXPECT_EQ(m->torque_closed[2], 1);
    EXPECT_EQ(m->torque_closed[3], 0);
    EXPECT_EQ(m->torque_closed[49], fifty ? -11.5f : -23.0f);
    for (int b = 4; b < kBikeTorqueBins; b++) EXPECT_LT(m->torque_closed[b], 0);
  }
}

TEST(BikeModels, OnlyTheStatedModelsShareAFullThrottleCurve) {
  for (int i = 0; i < kBikeModelCount; i++) {
    for (int j = i + 1; j < kBikeModelCount; j++) {
      // Index 22 is yz250f(2007) and 23 is yz250f_se(2006); from 24 on come the four rs50 models.
      // A model inserted before these shifts the indices and this line must follow.
      bool shared = (i == 22 && j == 23) || (i >= 24 && j >= 24);
      // The curves are compared byte for byte, so a difference in a single bin, however small,
      // makes two curves distinct.
      bool same = memcmp(bike_model_list[i]->torque_open, bike_model_list[j]->torque_open,
                         sizeof bike_model_list[i]->torque_open) == 0;
      EXPECT_EQ(same, shared) << kModelNames[i] << " / " << kModelNames[j];
    }
  }
}

TEST(BikeModels, GearsArtAndSharedValues) {
  const BikeModel *crf = find_bike_model("crf450(2011)");
  // A ratio that is not positive marks a gear the model lacks. Gears count from 0, so slot 5 is
  // the sixth, and the shifting test below relies on this model stopping at gear 4.
  EXPECT_EQ(crf->gear_ratios[5], -1);
  EXPECT_STREQ(crf->frame_model_name, "@crf450_frame.qm");
  EXPECT_STREQ(crf->bike_texture_name, "@crf450.png");
  EXPECT_STREQ(crf->front_plate_model_name, "@crf450_front_plate.qm");
  // This model has no art of its own for these parts: its frame, swingarm, side plates and texture
  // are all named after the yz125.
  const BikeModel *rs = find_bike_model("rs50yz");
  EXPECT_STREQ(rs->frame_model_name, "@yz125_frame.qm");
  EXPECT_STREQ(rs->swingarm_model_name, "@yz125_swingarm.qm");
  EXPECT_STREQ(rs->side_plates_model_name, "@yz125_side_plates.qm");
  EXPECT_STREQ(rs->bike_texture_name, "@yz125.png");
  EXPECT_STREQ(find_bike_model("yz250f_se(2006)")->bike_texture_name, "@yz250f_se.png");
  EXPECT_STREQ(find_bike_model("yz250f_se(2006)")->frame_model_name, "@yz250f_frame.qm");
  EXPECT_FLOAT_EQ(find_bike_model("350sxf(2011)")->engine_inertia, 0.0068359375f);
  // max_rpm is a table value apart from the torque curve's limit. It lies below the limit bin for
  // rm125 (13750 against 14000) and above it for rs50rm (13750 against 13500).
  EXPECT_EQ(find_bike_model("rm125")->max_rpm, 13750);
  EXPECT_EQ(find_bike_model("rs50rm")->max_rpm, 13750);
  EXPECT_EQ(find_bike_model("kx125")->max_rpm, 12750);
  for (int i = 0; i < kBikeModelCount; i++) {
    const BikeModel *m = bike_model_list[i];
    EXPECT_STREQ(m->rider_shape_name, "@generic_rider.shp");
    // Equal leverage at both ends of the travel means the shock works at one constant ratio.
    EXPECT_EQ(m->shock_leverage_start, m->shock_leverage_end);
    EXPECT_GT(m->gear_ratios[4], 0) << m->name;
  }
}

// Closed-form mass and inertia about the axle of a wheel: a hub sphere and 16 rim spheres on
// the ring (each with its own sphere inertia plus the parallel-axis term).
double wheel_mass(const WheelSpec &w) { return w.hub_mass + w.rim_mass; }
double wheel_axle_inertia(const WheelSpec &w) {
  // The rim's mass is shared equally by the 16 spheres, and ring_radius is the distance from the
  // axle to their centres.
  double rim = w.rim_mass / 16;
  // A solid sphere has 2/5 m r^2 about its own centre. The hub sits on the axle and needs no
  // offset term, while each rim sphere adds its mass times the squared ring radius.
  return 0.4 * w.hub_mass * w.hub_radius * w.hub_radius +
         16 * (0.4 * rim * w.tube_radius * w.tube_radius + rim * w.ring_radius * w.ring_radius);
}

TEST(BikeAssembly, MassesMatchClosedForms) {
  for (int i = 0; i < kBikeModelCount; i++) {
    SCOPED_TRACE(kModelNames[i]);
    BikePtr bike = make_bike(kModelNames[i]);
    const BikeModel &m = bike->model;
    // The rider counts in full here although the mass is split between two bodies below. The fork
    // and swingarm masses are given per side, hence the factors of 2.
    double expected = m.frame_mass + m.rider_mass + wheel_mass(m.front_wheel) +
                      wheel_mass(m.rear_wheel) + 2 * m.fork_mass + 2 * m.swingarm_arm_mass;
    EXPECT_NEAR(bike->total_mass, expected, 1e-4);
    dMass mass[kBikeBodies];
    for (int b = 0; b < kBikeBodies; b++) {
      dBodyGetMass(bike->bodies[b], &mass[b]);
      // ODE takes a body's position as its centre of mass, so a mass with an offset centre would
      // put the body's dynamics out of place.
      for (int k = 0; k < 3; k++) EXPECT_EQ(mass[b].c[k], 0) << "body " << b;
    }
    // Two thirds of the rider's mass start out on the frame body and one third on the rider body.
    // bike_set_mass_distribution can move the split later.
    EXPECT_NEAR(mass[kBodyFrame].mass, m.frame_mass + 2.0 / 3 * m.rider_mass, 1e-5);
    EXPECT_NEAR(mass[kBodyRider].mass, m.rider_mass / 3.0, 1e-5);
    EXPECT_EQ(memcmp(&mass[kBodyForkUpper], &mass[kBodyForkLower], sizeof(dMass)), 0);
    EXPECT_NEAR(mass[kBodySwingarm].mass, 2 * m.swingarm_arm_mass, 1e-6);
    // I[0] is the inertia about the body's x axis, which is the axle. It decides how fast a wheel
    // spins up under drive or brake torque.
    EXPECT_NEAR(mass[kBodyFrontWheel].I[0], wheel_axle_inertia(m.front_wheel), 1e-6);
    EXPECT_NEAR(mass[kBodyRearWheel].I[0], wheel_axle_inertia(m.rear_wheel), 1e-6);
  }
  // The first model by hand: 13.959 slug (446.7 lbf), front axle inertia 0.316 slug ft^2.
  BikePtr bike = make_bike("crf450(2011)");
  // The two hand figures are tied by a gravity of 32 ft/s^2: 446.7 / 32 = 13.959.
  EXPECT_NEAR(bike->total_mass, 13.959, 0.001);
  dMass front;
  dBodyGetMass(bike->bodies[kBodyFrontWheel], &front);
  EXPECT_NEAR(front.I[0], 0.316, 0.001);
}

TEST(BikeAssembly, UnknownModelNamesFallBackWithAMessage) {
  struct Case {
    const char *wanted, *chosen;
  } cases[] = {{"crf250", "kx250f(2009)"}, {"rm125x", "cr125"}, {"nonsense", "kx250f(2009)"}};
  for (const Case &c : cases) {
    // Starting from an empty ring ties the message that is found to this case's own bike.
    clear_messages();
    BikePtr bike = make_bike(c.wanted);
    EXPECT_STREQ(bike_model_name(bike.get()), c.chosen);
    std::string line = std::string("bike info for '") + c.wanted + "' not found using '" +
                       c.chosen + "' instead";
    EXPECT_TRUE(message_logged(line.c_str())) << line;
  }
  // This clear is essential: the three fallbacks above have just logged lines containing "not
  // found", which would fail the check that an exact name stays silent.
  clear_messages();
  BikePtr exact = make_bike("cr125");
  EXPECT_FALSE(message_logged("not found"));
}

TEST(BikeAssembly, NewBikeIsAtRestWithDefaults) {
  BikePtr bike = make_bike("kx450f(2011)", "1234567890");
  Bike *b = bike.get();
  // Ten digits went in and seven come back: a longer number is cut, not refused.
  EXPECT_STREQ(bike_number_text(b), "1234567");
  EXPECT_EQ(b->throttle + b->clutch + b->front_brake + b->rear_brake + b->steer + b->sit_dab +
                b->back_up + b->lean,
            0);
  EXPECT_EQ(b->gear, 0);
  EXPECT_EQ(b->engine_speed, 0);
  EXPECT_EQ(b->off_bike_ticks, 0);
  EXPECT_EQ(b->crash_state, 0);
  EXPECT_EQ(b->landing_damping, 1);
  EXPECT_EQ(b->robot_traction_tick, -1000000);
  EXPECT_EQ(b->last_bike_contact_tick, -1);
  // Body 0 of the mount is the rider and body 1 the frame. Both attached means the rider is on the
  // bike; when thrown off, the joint is left without bodies.
  EXPECT_EQ(dJointGetBody(b->joints[kJointRiderMount], 0), b->bodies[kBodyRider]);
  EXPECT_EQ(dJointGetBody(b->joints[kJointRiderMount], 1), b->bodies[kBodyFrame]);
  // Equality, not a bit test: aids that are not named here, such as rear antilock and automatic
  // shifting, must start switched off.
  EXPECT_EQ(b->aids, kAidDirectSteering | kAidStopStoppies | kAidFrontAntilock);
  EXPECT_FLOAT_EQ(b->final_drive, 50.0f / 13);
  EXPECT_FLOAT_EQ(b->fork_oil_level, b->model.fork_oil_level_min);
  // The default is also the top of the range that bike_set_max_dab_speed allows, 7 to 30.
  EXPECT_FLOAT_EQ(b->max_dab_speed, 30);
  // Gate ticks are stored as four-byte ints and appended by address, so another element size would
  // make the readers of this array step wrongly.
  EXPECT_EQ(b->gate_ticks->element_size, 4);
  EXPECT_EQ(b->robot_line->element_size, kLinePointBytes);
  // The model pose: every body where the model puts it, upright.
  const dReal *p = dBodyGetPosition(b->bodies[kBodyRider]);
  EXPECT_NEAR(p[1], 4.5, 1e-9);
  EXPECT_NEAR(p[2], 4.12, 1e-6);
  // Both joints read 0 in the model pose, which is full extension; compression reads as a negative
  // position. The suspension forces are measured from this zero, so joints attached in another
  // pose would shift them.
  EXPECT_NEAR(dJointGetSliderPosition(b->joints[kJointForkSlider]), 0, 1e-9);
  EXPECT_NEAR(dJointGetHingeAngle(b->joints[kJointSwingarm]), 0, 1e-9);
}

TEST(BikeAssembly, AppearanceNamesOutsideTheDataFoldersAreIgnored) {
  // Between them these names cover a climb out of the folder at the start and in the middle, a
  // backslash, an absolute path with and without the '@', and a name with no '@' at all.
  const char *bad[] = {"@../../etc/passwd", "/etc/passwd", "@a\\..\\b.png", "@/abs.png",
                       "plain.png", "@bikes/../../x.png"};
  for (const char *name : bad) {
    clear_messages();
    Bike *bike = create_bike("cr125", 0, "5", name, name, name, name);
    EXPECT_TRUE(message_logged("Warning: ignoring appearance")) << name;
    // The bike is still built when a name is refused; it merely goes without that texture, which
    // is why creation is expected to succeed here.
    EXPECT_EQ(bike->bike_texture, 0u);
    destroy_bike(bike);
  }
  clear_messages();
  // Dashes in a name and a subfolder after the '@' are both accepted. The skin's word between its
  // dashes, "red", turns @cr125_frame.qm into @cr125_frame-red.qm, the name looked for below.
  Bike *bike = create_bike("cr125", 0, "5", "@rider_body-alt1.png", nullptr,
                           "@bikes/cr125-red-stripes.png", nullptr);
  EXPECT_FALSE(message_logged("Warning: ignoring appearance"));
  // The variant models are missing here, so the skin's folder is tried as well.
  EXPECT_TRUE(
      message_logged("Warning: Can't load @cr125_frame-red.qm or @bikes/cr125_frame-red.qm"));
  destroy_bike(bike);
}

// A game that is quitting reads no more models: what it did not read is no fault of a file, and
// nothing is said of it, with a skin's variant or without.
TEST(BikeAssembly, AQuittingGameSaysNothingOfModelsItDidNotRead) {
  clear_messages();
  // This flag is global. The checks up to its reset are EXPECTs, which do not return early, so it
  // cannot stay set for later tests.
  quit_signal_received = 1;
  EXPECT_EQ(load_bike_part_model("@kx250f_frame.qm", nullptr, 1), nullptr);
  EXPECT_EQ(load_bike_part_model("@kx250f_frame.qm", "@kx250f-red-stripes.png", 1), nullptr);
  EXPECT_EQ(load_bike_part_model("@kx250f_frame.qm", "@bikes/kx250f-red-stripes.png", 1), nullptr);
  quit_signal_received = 0;
  EXPECT_FALSE(message_logged("Warning: Can't load"));
  // These test folders hold no models: not quitting, the game says so.
  EXPECT_EQ(load_bike_part_model("@kx250f_frame.qm", nullptr, 1), nullptr);
  // The same call with the flag clear does warn, which shows that the silence above came from
  // quitting and not from a loader that never reports.
  EXPECT_TRUE(message_logged("Warning: Can't load @kx250f_frame.qm"));
}

TEST(BikeAssembly, SkinVariantAndSuffixNames) {
  struct Case {
    // The piece from the skin's first dash up to its second is put before the file's extension,
    // and the ending replaces that extension: "@crf450.png" with "-alt1" and ".foo" becomes
    // "@crf450-alt1.foo".
    const char *file, *skin, *ending, *expected;
  } cases[] = {
      {"@crf450_frame.qm", "@bikes/crf450-red-stripes.png", ".qm", "@crf450_frame-red.qm"},
      {"@crf450.png", "@crf450-alt1-x.png", ".foo", "@crf450-alt1.foo"},
      {"@crf450_frame.qm", "@bikes/crf450-red.png", ".qm", nullptr},  // one dash
      {"@crf450_frame", "@a-b-c.png", ".qm", nullptr},                // no extension
      {"@dir.v/frame", "@a-b-c.png", ".qm", nullptr},                 // '/' after the '.'
      {"@f.qm", "@x-y-/z.png", ".qm", nullptr},  // the dashes are not in the file part
  };
  for (const Case &c : cases) {
    // The caller owns the returned string. Null means no variant name can be formed, and since
    // free accepts null the cleanup below needs no test.
    char *got = skin_variant_model_path(c.file, c.skin, c.ending);
    if (c.expected) {
      ASSERT_NE(got, nullptr) << c.file << " " << c.skin;
      EXPECT_STREQ(got, c.expected);
    } else {
      EXPECT_EQ(got, nullptr) << c.file << " " << c.skin << " gave " << got;
    }
    free(got);
  }
  // The old suffix is cut off and the new one added, so the result may be longer than the input
  // and comes as a fresh string to be freed.
  char *name = replace_name_suffix("@wheels.png", ".png", "_norm.seq");
  EXPECT_STREQ(name, "@wheels_norm.seq");
  free(name);
  EXPECT_EQ(replace_name_suffix("@wheels.png", ".ppm", "_norm.seq"), nullptr);
  // The name is shorter than the suffix it should end in. The length has to be compared first, or
  // the search for the ending would start before the string.
  EXPECT_EQ(replace_name_suffix("png", ".png", "x"), nullptr);
}

TEST(BikeAccessors, SettingsAreClampedWhereTheyAreStored) {
  BikePtr bike = make_bike("crf450(2011)");
  Bike *b = bike.get();
  struct Case {
    // Each row pairs a setter with the address of the field it must write, so a setter that stores
    // into the wrong field fails as surely as one that clamps wrongly.
    void (*set)(Bike *, float);
    float *field;
    float lo, hi;
  } cases[] = {
      {bike_set_roll_damping, &b->roll_damping, 0, 200},
      {bike_set_leveling, &b->leveling, 0, 200},
      {bike_set_roll_limit_factor, &b->roll_limit_factor, 0, 64},
      {bike_set_roll_limit_angle, &b->roll_limit_angle, 0, (float)M_PI},
      {bike_set_steering_damping, &b->steering_damping, 0, 100},
      {bike_set_steering_strength, &b->steering_strength, 0, 200},
      {bike_set_max_steering_force, &b->max_steering_force, 0, 1000},
      {bike_set_direct_steering, &b->direct_steering, 0, 1},
      {bike_set_slow_damping_speed, &b->slow_damping_speed, 0, 100},
      {bike_set_slow_damping_factor, &b->slow_damping_factor, 1, 10},
      {bike_set_landing_damping_falloff, &b->landing_damping_falloff, 0, 1},
      {bike_set_landing_damping_factor, &b->landing_damping_factor, 1, 3},
      {bike_set_auto_clutch_rpm, &b->auto_clutch_rpm, 0, 5000},
      {bike_set_front_brake_torque, &b->front_brake_torque, 0, 500},
      {bike_set_rear_brake_torque, &b->rear_brake_torque, 0, 500},
      {bike_set_max_dab_speed, &b->max_dab_speed, 7, 30},
      {bike_set_throttle, &b->throttle, 0, 1},
      {bike_set_clutch, &b->clutch, 0, 1},
      {bike_set_front_brake, &b->front_brake, 0, 1},
      {bike_set_rear_brake, &b->rear_brake, 0, 1},
      {bike_set_steering, &b->steer, -1, 1},
      {bike_set_sit_dab, &b->sit_dab, 0, 1},
      {bike_set_back_up, &b->back_up, 0, 1},
      {bike_set_lean, &b->lean, -1, 1},
  };
  for (const Case &c : cases) {
    // A step of 100 past either end is out of range for every row, even those whose range is only
    // 0 to 1.
    c.set(b, c.hi + 100);
    EXPECT_FLOAT_EQ(*c.field, c.hi);
    c.set(b, c.lo - 100);
    EXPECT_FLOAT_EQ(*c.field, c.lo);
    // A value inside the range must be stored unscaled: the dab speed, for one, takes 18.5 as it
    // stands.
    float mid = 0.5f * (c.lo + c.hi);
    c.set(b, mid);
    EXPECT_FLOAT_EQ(*c.field, mid);
  }
  // Thrown off, the rider can still work the clutch, brakes and bars, nothing else.
  b->off_bike_ticks = 512;
  // The loop above left throttle, dab and back-up at 0.5, so the zeros below show that their
  // setters write 0 while the rider is off, not that the call is ignored.
  for (const Case &c : cases) c.set(b, c.hi);
  EXPECT_EQ(b->throttle, 0);
  EXPECT_EQ(b->sit_dab, 0);
  EXPECT_EQ(b->back_up, 0);
  EXPECT_EQ(b->lean, 0);
  EXPECT_EQ(b->clutch, 1);
  EXPECT_EQ(b->steer, 1);
}

TEST(BikeAccessors, AidBitsChangeOnlyTheirOwn) {
  BikePtr bike = make_bike("crf450(2011)");
  Bike *b = bike.get();
  b->aids = 0;
  // The argument is a pair of bits: the lowest switches wheelie prevention and the next stoppie
  // prevention. 3 sets both, and 2 then clears the first while keeping the second.
  bike_set_stop_wheelies(b, 3);
  EXPECT_EQ(b->aids, kAidStopWheelies | kAidStopStoppies);
  bike_set_stop_wheelies(b, 2);
  EXPECT_EQ(b->aids, kAidStopStoppies);
  bike_set_front_antilock(b, 3);
  bike_set_rear_antilock(b, 1);
  bike_set_auto_shift(b, 1);
  bike_set_dab_when_stopped(b, 1);
  bike_set_arcade_physics(b, 5);
  // Six aids are on: stoppie prevention, both antilocks, automatic shifting, dabbing when stopped
  // and arcade physics. The two low bits, wheelie prevention and direct steering, are clear.
  EXPECT_EQ(b->aids, 0xfc);
  bike_set_front_antilock(b, 2);  // only the lowest bit counts
  bike_set_stop_wheelies(b, 0);
  // Falling from 0xfc to 0xf0 clears exactly two bits: front antilock, because the 2 has a clear
  // lowest bit, and stoppie prevention.
  EXPECT_EQ(b->aids, 0xf0);
}

TEST(BikeAccessors, ShiftingIsEdgeTriggeredAndSkipsAbsentGears) {
  BikePtr bike = make_bike("crf450(2011)");  // five speeds
  Bike *b = bike.get();
  struct Step {
    // A shift happens when the input changes to 1 or -1; a held input does nothing more. Going
    // straight from 1 to -1 counts as a change, 2 and -2 do not shift, and the gear stops at 4 (no
    // sixth) and at 0.
    int input, gear;
  } steps[] = {{1, 1}, {1, 1}, {1, 1}, {0, 1}, {1, 2}, {0, 2}, {1, 3}, {0, 3}, {1, 4},
               {0, 4}, {1, 4}, {-1, 3}, {-1, 3}, {2, 3}, {-2, 3}, {0, 3}, {-1, 2}, {0, 2},
               {-1, 1}, {0, 1}, {-1, 0}, {0, 0}, {-1, 0}};
  for (const Step &s : steps) {
    bike_request_shift(b, s.input);
    EXPECT_EQ(bike_get_gear(b), s.gear) << "after input " << s.input;
  }
  b->off_bike_ticks = 1;
  // The last input was -1, so this 1 is a new press that would give gear 1. Only the rider being
  // off the bike keeps it at 0.
  bike_request_shift(b, 1);
  EXPECT_EQ(b->gear, 0);
}

TEST(BikeAccessors, GearingSuspensionAndDisplayUnits) {
  BikePtr bike = make_bike("cr125");
  Bike *b = bike.get();
  const BikeModel *m = &b->model;
  // The arguments are teeth added to the model's 13 front and 52 rear: 14 and 50 here.
  bike_set_sprockets(b, 1, -2);
  EXPECT_FLOAT_EQ(b->final_drive, 50.0f / 14);
  // The offsets count from the model, not from the last call, so the rear is back at 52. The front
  // would be 13 - 20 = -7 and is held at 3 teeth, which keeps the division valid.
  bike_set_sprockets(b, -20, 0);
  EXPECT_FLOAT_EQ(b->final_drive, 52.0f / 3);
  // The damping factors are held to at most 2, so 3 gives twice the base. The last three are
  // positions between the model's minimum and maximum: -1 counts as 0, 2 as 1, and 0.5 is halfway.
  bike_set_fork(b, 3, 0.5f, -1, 2, 0.5f);
  EXPECT_FLOAT_EQ(b->fork_compression, 2 * m->fork_compression_base);
  EXPECT_FLOAT_EQ(b->fork_rebound, 0.5f * m->fork_rebound_base);
  EXPECT_FLOAT_EQ(b->fork_spring_rate, m->fork_spring_rate_min);
  EXPECT_FLOAT_EQ(b->fork_preload, m->fork_preload_max);
  EXPECT_FLOAT_EQ(b->fork_oil_level, 0.5f * (m->fork_oil_level_min + m->fork_oil_level_max));
  bike_set_shock(b, 1, 2, 1, 0);
  EXPECT_FLOAT_EQ(b->shock_compression, m->shock_compression_base);
  EXPECT_FLOAT_EQ(b->shock_rebound, 2 * m->shock_rebound_base);
  EXPECT_FLOAT_EQ(b->shock_spring_rate, m->shock_spring_rate_max);
  EXPECT_FLOAT_EQ(b->shock_preload, m->shock_preload_min);
  bike_set_rider_springs(b, 2, -1);
  bike_set_rider_dampers(b, 0.25f, 0.75f);
  EXPECT_EQ(b->rider_vertical_spring, 1);
  EXPECT_EQ(b->rider_forward_spring, 0);
  EXPECT_EQ(b->rider_vertical_damping, 0.25f);
  EXPECT_EQ(b->rider_forward_damping, 0.75f);
  // kg/mm of one fork spring is half of both springs' lbf/ft times 0.45359237 / 304.8.
  EXPECT_NEAR(fork_spring_rate_kg_mm(m, 0), m->fork_spring_rate_min / 2 * 0.45359237 / 304.8,
              1e-6);
  // There is only one shock spring, so the rate is converted without the halving used for the
  // fork.
  EXPECT_NEAR(shock_spring_rate_kg_mm(m, 1), m->shock_spring_rate_max * 0.45359237 / 304.8,
              1e-5);
  // The tables are in feet and a foot is 304.8 mm: 1/12 ft gives 25.4 mm here, and the 127 mm oil
  // level below is 5 in.
  EXPECT_NEAR(fork_preload_mm(m, 1), 25.4, 0.01);  // 1 in
  EXPECT_NEAR(fork_oil_level_mm(m, 0), 127.0, 0.01);
  EXPECT_NEAR(shock_preload_mm(m, 2), 0.0275 * 304.8, 1e-4);
  EXPECT_EQ(model_front_sprocket(m), 13);
  EXPECT_EQ(model_rear_sprocket(m), 52);
}

TEST(BikeAccessors, MassDistributionKeepsEveryBodyMassive) {
  BikePtr bike = make_bike("crf450(2011)");
  Bike *b = bike.get();
  const BikeModel *m = &b->model;
  for (float x : {-1.0f, 0.0f, 1.0f / 3, 0.5f, 1.0f, 1.9f, 10.0f, NAN}) {
    // Values outside 0 to 1 and NaN go in as they are, so the setter has to bring them into range
    // itself.
    bike_set_mass_distribution(b, x);
    dMass frame, rider;
    dBodyGetMass(b->bodies[kBodyFrame], &frame);
    dBodyGetMass(b->bodies[kBodyRider], &rider);
    // A body with zero, negative or NaN mass would break the ODE step, and a NaN fails this
    // comparison too. The bound holds both bodies to roughly a hundredth of the rider's mass or
    // more.
    EXPECT_GT(frame.mass, 0.009 * m->rider_mass) << x;
    EXPECT_GT(rider.mass, 0.009 * m->rider_mass) << x;
    // Only the split changes: what one body loses the other gains, so the bike weighs the same at
    // any setting.
    EXPECT_NEAR(frame.mass + rider.mass, m->frame_mass + m->rider_mass, 1e-5) << x;
  }
  bike_set_mass_distribution(b, 0.5f);
  dMass rider;
  dBodyGetMass(b->bodies[kBodyRider], &rider);
  EXPECT_NEAR(rider.mass, 0.5 * m->rider_mass, 1e-6);
}

TEST(BikeAccessors, PersonalitiesByName) {
  BikePtr bike = make_bike("crf450(2011)");
  const char *names[] = {"orka", "vantel", "dosk", "tester"};
  // Rows count from 1 while the names array counts from 0, hence the row - 1; "vantel" is row 2,
  // as the last check confirms.
  for (int row = 1; row <= 4; row++) {
    bike_set_personality(bike.get(), names[row - 1]);
    EXPECT_EQ(bike->personality, row);
  }
  // The loop left the personality at 4, so reading 1 shows that a name outside the four selects
  // row 1 instead of keeping the old choice.
  bike_set_personality(bike.get(), "empty");
  EXPECT_EQ(bike->personality, 1);
  bike_set_personality(bike.get(), "Dosk");
  EXPECT_EQ(bike->personality, 1);
  EXPECT_STREQ(personality_table[2].name, "vantel");
}

// Race hooks over fixed values for the finish rule.
struct FinishRace {
  int final_lap;
  const Bike *leader;
};
// The hooks get the FinishRace back through their user pointer, so the test can change the leader
// between calls without installing the hooks again.
int finish_final_lap(void *user) { return ((FinishRace *)user)->final_lap; }
const Bike *finish_leader(void *user) { return ((FinishRace *)user)->leader; }

// Replaces the bike's whole gate record. Setting count to 0 keeps the array's storage for reuse,
// and gates_passed has to agree with the new count because the finish rule works from both.
void set_gate_ticks(Bike *bike, std::initializer_list<int> ticks) {
  bike->gate_ticks->count = 0;
  for (int t : ticks) grow_array_append(bike->gate_ticks, &t);
  bike->gates_passed = bike->gate_ticks->count;
}

TEST(BikeAccessors, FinishFollowsTheLeaderAcrossTheLine) {
  BikePtr leader = make_bike("crf450(2011)"), rider = make_bike("cr125");
  // The lap lengths and hooks are globals shared with other tests. The checks that follow are
  // EXPECTs, so the restore at the end is reached even when one fails.
  int saved_first = first_lap_length, saved_normal = normal_lap_length;
  BikeRaceHooks saved_hooks = bike_race_hooks;
  // Laps of 3 then 2 gates; two laps: the finish is pass (2 - 1) * 2 + 3 - 1 = 4.
  first_lap_length = 3;
  normal_lap_length = 2;
  FinishRace race{2, nullptr};
  bike_race_hooks = BikeRaceHooks{&race, nullptr, nullptr, finish_final_lap, finish_leader};
  EXPECT_EQ(bike_check_finished(rider.get()), 0);  // no running order yet

  race.leader = leader.get();
  // Passes count from 0: four ticks fill passes 0 to 3, and the finish, pass 4, needs a fifth.
  set_gate_ticks(leader.get(), {100, 200, 300, 400});  // not past pass 4 yet
  set_gate_ticks(rider.get(), {110, 210, 310, 410});
  EXPECT_EQ(bike_check_finished(rider.get()), 0);
  set_gate_ticks(leader.get(), {100, 200, 300, 400, 500});
  EXPECT_EQ(bike_gate_tick(leader.get(), 4), 500);
  // A pass beyond those recorded, or a negative one, reads as -1, the same value that marks an
  // untimed pass.
  EXPECT_EQ(bike_gate_tick(leader.get(), 5), -1);
  EXPECT_EQ(bike_gate_tick(leader.get(), -1), -1);
  // The rider's lap began at pass 2 + ((4 - 3) / 2) * 2 = 2, before the leader finished.
  EXPECT_EQ(bike_check_finished(rider.get()), 0);
  // A lap begun at pass 4 (tick 510, after the leader's 500) is the rider's last.
  set_gate_ticks(rider.get(), {110, 210, 310, 410, 510});
  // With five passes the lap began at pass 2 + ((5 - 3) / 2) * 2 = 4. Its tick, 510, is later than
  // the leader's 500, so the rider is done.
  EXPECT_EQ(bike_check_finished(rider.get()), 1);
  EXPECT_EQ(rider->finished, 1);
  set_gate_ticks(rider.get(), {});
  EXPECT_EQ(bike_check_finished(rider.get()), 1);  // finished stays finished
  // An untimed finish pass of the leader decides nothing.
  set_gate_ticks(leader.get(), {100, 200, 300, 400, -1});
  Bike *other = rider.get();
  // The flag has to be cleared by hand: once set it answers 1 before any gate is looked at, which
  // would hide the case being tested.
  other->finished = 0;
  set_gate_ticks(other, {110, 210, 310, 410, 510});
  EXPECT_EQ(bike_check_finished(other), 0);

  // The hooks point at a local variable of this test, so they must be put back before it goes out
  // of scope.
  bike_race_hooks = saved_hooks;
  first_lap_length = saved_first;
  normal_lap_length = saved_normal;
}

}  // namespace

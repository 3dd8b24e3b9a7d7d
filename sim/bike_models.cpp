// The 28 built-in bike models, built at compile time from per-class values and per-model rows.
#include <string.h>

#include "sim/bike.h"

namespace {

// A bin is 500 rpm wide, so bins 0 to 4 reach 2000 rpm. derived_open_curve starts its stretched
// rise here and scales only what lies above 5, so a measured curve used as a shape must also read
// 5 at bin 4.
constexpr int kFlatBins = 4;  // every full-size curve is 5 lbf ft from 0 to 2000 rpm

// Full-throttle curves measured for one model of each class. The other models of a class are
// drawn from these (derived_open_curve).
constexpr float kCrf450Open[kBikeTorqueBins] = {
    5, 5, 5, 5, 5, 8, 11, 14.1f, 22.2f, 22.5f, 28.1f, 32.7f, 33.5f, 34.6f, 34, 33.2f, 32.2f,
    31.1f, 29.3f, 27.3f, 26.2f, 24.7f, 22, 20, 0, -10, -11, -12, -13, -14, -15, -16, -17, -18,
    -19, -20, -21, -22, -23, -24, -25, -26, -27, -28, -29, -30, -31, -32, -33, -34};
// Peaks at 20.39 in bin 17 (8500 rpm) and first reaches 0 in bin 28 (14000 rpm). kShape250 repeats
// these numbers by hand, so the two must change together.
constexpr float kCrf250Open[kBikeTorqueBins] = {
    5, 5, 5, 5, 5, 6.4f, 7.9f, 9.4f, 10.8f, 12.3f, 13.8f, 15.3f, 16.3f, 17.76f, 19.1f, 19.9f,
    20.27f, 20.39f, 20.23f, 19.99f, 19.21f, 18.69f, 18.23f, 17.21f, 16.61f, 15.92f, 15.21f,
    13.97f, 0, -1, -2, -2, -3, -3, -4, -4, -5, -5, -6, -6, -7, -7, -8, -8, -9, -9, -10, -10, -11,
    -11};
// Peaks at 15.9664 in bin 20 (10000 rpm). Bins 26 and 27 are both 0, and kShape125 takes the first
// of them, 13000 rpm, as the limit.
constexpr float kCr125Open[kBikeTorqueBins] = {
    5, 5, 5, 5, 5, 5.7f, 6.4f, 7.2f, 7.9f, 8.6f, 9.4538f, 10.2177f, 10.3292f, 10.6658f, 11.4046f,
    12.465f, 13.2616f, 14.1498f, 14.7643f, 15.8116f, 15.9664f, 15.9064f, 15.7563f, 15.117f,
    12.7364f, 2.1008f, 0, 0, -1, -1, -2, -2, -3, -3, -4, -4, -5, -5, -6, -6, -7, -7, -8, -8, -9,
    -9, -10, -10, -11, -11};
// Starts at 1 rather than 5, so it does not fit derived_open_curve, whose rise begins at 5; the
// 50s use it whole through measured().
constexpr float kRs50Open[kBikeTorqueBins] = {
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1.1008f, 1.9099f, 1.7507f, 2.02f, 2.1008f, 2.3109f, 2.823f,
    3.5838f, 4.1433f, 4.3123f, 3.729f, 3.6014f, 3.772f, 3.5623f, 2.6698f, 1.6807f, 0.808f, 0,
    -0.5f, -0.5f, -1, -1, -1.5f, -1.5f, -2, -2, -2.5f, -2.5f, -3, -3, -3.5f, -3.5f, -4, -4,
    -4.5f, -4.5f, -5, -5, -5.5f, -5.5f};

// The shape of a measured curve: its peak and the bin where it first reaches 0 (the rev limit).
struct CurveShape {
  const float *bins;
  // Must equal bins[peak_bin]: the rise divides by peak - 5 and the fall by peak, so a mismatch
  // would make a derived curve miss its requested peak.
  float peak;
  int peak_bin;
  // The limit bin of a derived curve is mapped onto this one. Values past it are not read for
  // derived curves, which take their tail from tail_value.
  int limit_bin;
};
constexpr CurveShape kShape450{kCrf450Open, 34.6f, 13, 24};
constexpr CurveShape kShape250{kCrf250Open, 20.39f, 17, 28};
constexpr CurveShape kShape125{kCr125Open, 15.9664f, 20, 26};

// How a curve falls past its rev limit, d bins beyond it (d >= 1), following the measured
// curve of the class: the 450s jump to -10 and lose 1 per bin, the 250s and 125s lose 1 every
// second bin (the 125s staying at 0 one bin longer).
enum Tail { kTail450, kTail250, kTail125 };
// For d = 1, 2, 3, 4 this gives -10, -11, -12, -13 for the 450s, -1, -2, -2, -3 for the 250s and
// 0, -1, -1, -2 for the 125s. The repeated values come from integer division.
constexpr float tail_value(Tail tail, int d) {
  if (tail == kTail450) return -10.0f - (float)(d - 1);
  if (tail == kTail250) return -(1.0f + (float)(d / 2));
  return (float)-(d / 2);
}

// The measured curve read at a fractional bin, linearly between bins.
constexpr float curve_at(const float *bins, double x) {
  // Truncation equals the floor here because the callers pass no x below kFlatBins.
  int i = (int)x;
  // Must come before bins[i + 1] is read, as the last bin has no right-hand neighbour.
  if (i >= kBikeTorqueBins - 1) return bins[kBikeTorqueBins - 1];
  double t = x - i;
  return (float)(bins[i] + (bins[i + 1] - bins[i]) * t);
}

// A full-throttle curve for a model known only by its peak (peak lbf ft at peak_bin) and its
// rev-limit bin, drawn from the measured curve of its class: flat 5 lbf ft to 2000 rpm; the
// rise from 2000 rpm to the peak is the measured rise stretched along the rpm axis to end at
// peak_bin and scaled so that it climbs from 5 to peak; the fall from the peak to the limit is
// the measured fall stretched to end at limit_bin and scaled by peak / measured peak; 0 at the
// limit bin, then the class's tail.
struct Curve {
  // Held in a struct because a function cannot return a plain array.
  float bins[kBikeTorqueBins];
};
// Expects kFlatBins < peak_bin < limit_bin, since both differences are divisors. Rise and fall
// meet at the peak: at b = peak_bin the rise reads the shape's own peak and so gives peak, as the
// fall formula would.
constexpr Curve derived_open_curve(const CurveShape &shape, Tail tail, float peak, int peak_bin,
                                   int limit_bin) {
  Curve c{};
  for (int b = 0; b < kBikeTorqueBins; b++) {
    float v = 0;
    if (b <= kFlatBins) {
      v = 5;
    } else if (b <= peak_bin) {
      // With peak_bin 14 on the 450 shape, bin 9 reads the measured curve at x = 4 + 5 * 9 / 10 =
      // 8.5, halfway between 22.2 and 22.5, which is 22.35.
      double x = kFlatBins + (double)(b - kFlatBins) * (shape.peak_bin - kFlatBins) /
                                 (peak_bin - kFlatBins);
      // Only the part above 5 is scaled, so the rise joins the flat section without a step. For
      // the same bin and a peak of 36.1: 5 + 17.35 * 31.1 / 29.6 = 23.23.
      v = (float)(5 + (curve_at(shape.bins, x) - 5.0) * (peak - 5.0) / (shape.peak - 5.0));
    } else if (b < limit_bin) {
      // With peak_bin 14 and limit_bin 24, bin 19 reads x = 13 + 5 * 11 / 10 = 18.5, which is 28.3
      // on the 450 shape.
      double x = shape.peak_bin + (double)(b - peak_bin) * (shape.limit_bin - shape.peak_bin) /
                                      (limit_bin - peak_bin);
      // Scaled from 0 and not from 5, because the fall heads for 0 at the limit: 28.3 * 36.1 /
      // 34.6 = 29.53.
      v = (float)(curve_at(shape.bins, x) * (double)peak / shape.peak);
    } else if (b == limit_bin) {
      // Kept apart from the tail, which is defined from d = 1 on; tail_value(kTail450, 0) would
      // give -9 here.
      v = 0;
    } else {
      v = tail_value(tail, b - limit_bin);
    }
    c.bins[b] = v;
  }
  return c;
}

// Copies a raw table so that measured and derived curves have the same type in ModelRow. The
// pointer must lead to kBikeTorqueBins values, as the parameter carries no length.
constexpr Curve measured(const float *bins) {
  Curve c{};
  for (int b = 0; b < kBikeTorqueBins; b++) c.bins[b] = bins[b];
  return c;
}

// Closed-throttle (engine braking) curves, one per engine kind: 2, 2, 1, 0 and then falling.
enum ClosedKind { kClosedFourStroke, kClosed125, kClosed50 };
// The three kinds share bins 0 to 3. After that the four-stroke curve is pure formula, while the
// 125 and 50 curves read the table up to bin 21 and then go on by formula.
constexpr Curve closed_curve(ClosedKind kind) {
  // Covers bins 0 to 21, that is 0 to 10500 rpm.
  constexpr float k125Start[22] = {2,     2,    1,     0,  -1,    -1.2f, -1.4f, -1.6f,
                                   -1.8f, -2,   -2.25f, -2.5f, -2.75f, -3, -3.33f, -3.67f,
                                   -4,    -5,   -6,    -7,  -8,    -9};
  Curve c{};
  for (int b = 0; b < kBikeTorqueBins; b++) {
    float v = 0;
    if (kind == kClosedFourStroke) {
      // Falls by 1 every second bin: -1 in bins 4 and 5, -2 in bins 6 and 7, -9 in bin 20.
      v = b < 4 ? k125Start[b] : -(1.0f + (float)((b - 4) / 2));
    } else if (b < 22) {
      // The 50s brake half as hard as the 125s, from the same first four bins.
      v = (kind == kClosed50 && b >= 4) ? k125Start[b] * 0.5f : k125Start[b];
    } else {
      float step = (float)((b - 22) / 2);
      // Carries on from the table: the 125 goes from -9 in bin 21 to -10 in bin 22, the 50 from
      // -4.5 to -5. After that they lose 1 and 0.5 every second bin.
      v = kind == kClosed125 ? -(10.0f + step) : -(5.0f + 0.5f * step);
    }
    c.bins[b] = v;
  }
  return c;
}

// Values shared by the models of one class.
struct ClassSpec {
  const char *tag;
  float frame_mass, fork_mass, arm_mass;
  float fork_spring_min, fork_spring_max, fork_rebound_base;
  float shock_spring_min, shock_spring_max, shock_rebound_base;
  // engine_inertia here and max_rpm below are defaults that a ModelRow can replace; the other
  // numbers reach the model unchanged.
  float engine_inertia, clutch_stiffness, clutch_damping;
  float downshift_rpm, upshift_rpm, max_rpm;
  // In the unit where 150 lb is 4.6875, so pounds divided by 32; the 450 class's 5.46875 is 175
  // lb.
  float rider_mass;
  ClosedKind closed;
};
// Filled by position in ClassSpec's field order, like the three specs below, so a field added in
// the middle shifts the meaning of the numbers after it.
constexpr ClassSpec k450{"450f",     4.735f,      0.703125f, 0.5025f,       483.817657f,
                         779.484009f, 32,         2083.10376f, 4434.995117f, 650,
                         0.00885009765625f, 7500, 0.75f,     6000,          10500,
                         12000,      5.46875f,    kClosedFourStroke};
constexpr ClassSpec k250{"250f",     4.24f,       0.703125f, 0.504375f,     510.696411f,
                         698.847717f, 30,         2217.497559f, 4031.813965f, 600,
                         0.0048828125f, 7500,     0.75f,     8000,          12500,
                         13250,      4.6875f,     kClosedFourStroke};
// Springs, rebound bases, engine inertia, clutch and rider mass match k250; the bike's own masses,
// the shift speeds, max_rpm and the closed-throttle curve differ.
constexpr ClassSpec k125{"125",      3.65375f,    0.739688f, 0.541875f,     510.696411f,
                         698.847717f, 30,         2217.497559f, 4031.813965f, 600,
                         0.0048828125f, 7500,     0.75f,     9400,          12000,
                         12750,      4.6875f,     kClosed125};
// Matches k125 apart from the tag, frame mass, engine inertia, the two clutch values and the
// closed-throttle curve.
constexpr ClassSpec k50{"50",       3.34125f,    0.739688f, 0.541875f,     510.696411f,
                        698.847717f, 30,         2217.497559f, 4031.813965f, 600,
                        0.0011935764f, 1200,     1,         9400,          12000,
                        12750,      4.6875f,     kClosed50};

// The seven bike-group art names of a stem S: "@S_frame.qm", the bike texture, and so on.
struct BikeArt {
  const char *frame, *texture, *fork_upper, *fork_lower, *swingarm, *side_plates, *front_plate;
};
// The preprocessor joins adjacent string literals, so stem must be a literal, not a variable. The
// texture is passed separately because models can share meshes and differ in paint:
// yz250f_se(2006) uses the yz250f stem with its own texture.
#define KX_BIKE_ART(stem, texture)                                                      \
  BikeArt {                                                                             \
    "@" stem "_frame.qm", texture, "@" stem "_fork_upper.qm", "@" stem "_fork_lower.qm", \
        "@" stem "_swingarm.qm", "@" stem "_side_plates.qm", "@" stem "_front_plate.qm"  \
  }

// One row of the model table: what differs per model.
struct ModelRow {
  // The key find_bike_model searches by, so it must be unique: a second row with the same name
  // would not be found.
  const char *name;
  const ClassSpec *cls;
  BikeArt art;
  float primary_ratio, front_sprocket, rear_sprocket;
  // A row with five ratios puts -1 in the last slot.
  float gears[kBikeGears];
  float max_rpm;         // 0 = the class's
  float engine_inertia;  // 0 = the class's
  Curve open;
};

// Four pairs mirrored in x and one point on the centre line. The models all point at this one
// array, so an edit reaches all of them.
constexpr float kSkinPoints[9][3] = {
    {-1.456f, 0.875f, 0.01f},  {1.456f, 0.875f, 0.01f},  {-0.556f, 0.875f, 0.01f},
    {0.556f, 0.875f, 0.01f},   {-0.269f, -2.208f, 0.01f}, {0.269f, -2.208f, 0.01f},
    {-0.269f, -0.88f, 0.01f},  {0.269f, -0.88f, 0.01f},  {0, -0.88f, 0.01f}};

constexpr void set3(float out[3], float x, float y, float z) {
  out[0] = x;
  out[1] = y;
  out[2] = z;
}

// Combines three sources: fixed values that the models share (geometry, travel, limb points), the
// class values through row.cls, and the row's own ratios, open curve and art. Its results
// initialise a constexpr table, so an out-of-range index in the curve helpers stops the build
// instead of reading stray memory.
constexpr BikeModel make_model(const ModelRow &row) {
  const ClassSpec &c = *row.cls;
  BikeModel m{};
  m.name = row.name;
  m.class_tag = c.tag;
  // Front is toward smaller z: this wheel sits at z 1.11 and the rear one at z 6. A body's heading
  // is therefore its -z axis, which the rider code relies on.
  set3(m.front_wheel.centre, 0, 1.09f, 1.11f);
  m.front_wheel.ring_radius = 0.833333f;
  m.front_wheel.tube_radius = 0.333333f;
  m.front_wheel.rim_mass = 0.40625f;
  m.front_wheel.hub_radius = 0.5f;
  m.front_wheel.hub_mass = 0.15625f;
  set3(m.rear_wheel.centre, 0, 1.04f, 6);
  m.rear_wheel.ring_radius = 0.75f;
  m.rear_wheel.tube_radius = 0.333333f;
  m.rear_wheel.rim_mass = 0.46875f;
  m.rear_wheel.hub_radius = 0.5f;
  m.rear_wheel.hub_mass = 0.3125f;
  set3(m.frame_position, 0, 1.98f, 3.6f);
  m.frame_mass = c.frame_mass;
  set3(m.frame_box, 0.833333f, 1.666667f, 1.666667f);
  // Together with fork_lower_position this sets the steering axis: the difference (0, 1.13, 0.57)
  // leans back by about 26.8 degrees. Moving either part changes the steering torque and slip
  // angle in bike_rider.cpp.
  set3(m.fork_upper_position, 0, 2.9f, 2.16f);
  set3(m.swingarm_position, 0, 1.34f, 4.99f);
  set3(m.swingarm_pivot, 0, 1.58f, 4.17f);
  set3(m.fork_lower_position, 0, 1.77f, 1.59f);
  m.fork_leg_spacing = 0.833333f;
  m.fork_length = 3;
  m.fork_mass = c.fork_mass;
  m.fork_spring_rate_min = c.fork_spring_min;
  m.fork_spring_rate_max = c.fork_spring_max;
  m.fork_preload_min = 0;
  m.fork_preload_max = 0.083333f;
  // The min value is the larger number because drive_fork adds the level to the travel as air
  // length, and less air stiffens faster. At full travel a level of 0.416667 gives 82.46169 * 2.4
  // = 197.9, and 0.25 gives 82.46169 * 4 = 329.8.
  m.fork_oil_level_min = 0.416667f;
  m.fork_oil_level_max = 0.25f;
  m.fork_compression_base = 60;
  m.fork_rebound_base = c.fork_rebound_base;
  // drive_fork divides by this, so it may not be 0. Bike frames also store the fork position as a
  // fraction of it, so a new value changes how stored frames read.
  m.fork_travel = 1;
  m.swingarm_arm_mass = c.arm_mass;
  m.shock_spring_rate_min = c.shock_spring_min;
  m.shock_spring_rate_max = c.shock_spring_max;
  m.shock_preload_min = 0;
  m.shock_preload_max = 0.0275f;
  m.shock_compression_base = 800;
  m.shock_rebound_base = c.shock_rebound_base;
  // The same holds for the swingarm: drive_shock divides by it, and frames quantise the hinge
  // angle over it.
  m.swingarm_travel = 0.55f;
  // Start and end are equal, so the leverage in drive_shock stays at 0.615385 over the whole
  // travel.
  m.shock_leverage_start = 0.615385f;
  m.shock_leverage_end = 0.615385f;
  m.primary_ratio = row.primary_ratio;
  m.front_sprocket = row.front_sprocket;
  m.rear_sprocket = row.rear_sprocket;
  for (int g = 0; g < kBikeGears; g++) m.gear_ratios[g] = row.gears[g];
  // 0 in the row means the class value; 350sxf(2011) is the one row that sets its own.
  m.engine_inertia = row.engine_inertia > 0 ? row.engine_inertia : c.engine_inertia;
  m.clutch_stiffness = c.clutch_stiffness;
  m.clutch_damping = c.clutch_damping;
  Curve closed = closed_curve(c.closed);
  for (int b = 0; b < kBikeTorqueBins; b++) {
    m.torque_closed[b] = closed.bins[b];
    m.torque_open[b] = row.open.bins[b];
  }
  m.downshift_rpm = c.downshift_rpm;
  m.upshift_rpm = c.upshift_rpm;
  // The rm125 and rs50rm rows raise their class's 12750 to 13750.
  m.max_rpm = row.max_rpm > 0 ? row.max_rpm : c.max_rpm;
  set3(m.rider_slide_axis, 0, 1.0f / 12, 1.0f / 12);
  // The seat is the offset from frame_position, here (0, 2.52, 0.52), so changing the frame point
  // alone also shifts the seat on the frame.
  set3(m.rider_position, 0, 4.5f, 4.12f);
  // Format-4 frames hold the slide as a fraction between these limits: 0 is -0.667, 0.5 is -0.083
  // and 1 is 0.5. Changing them moves the rider in old demos.
  m.rider_slide_min = -2.0f / 3;
  m.rider_slide_max = 0.5f;
  m.rider_mass = c.rider_mass;
  m.frame_model_name = row.art.frame;
  m.frame_shape_name = "@generic_frame.shp";
  m.bike_texture_name = row.art.texture;
  m.fork_upper_model_name = row.art.fork_upper;
  m.fork_upper_shape_name = "@generic_fork_upper.shp";
  m.fork_lower_model_name = row.art.fork_lower;
  m.fork_lower_shape_name = "@generic_fork_lower.shp";
  m.swingarm_model_name = row.art.swingarm;
  m.swingarm_shape_name = "@generic_swingarm.shp";
  m.front_wheel_model_name = "@front_wheel.qm";
  m.front_wheel_shape_name = "@front_wheel.shp";
  m.rear_wheel_model_name = "@rear_wheel.qm";
  m.rear_wheel_shape_name = "@rear_wheel.shp";
  m.wheel_texture_name = "@wheels.png";
  m.head_model_name = "@rider_head.qm";
  m.helmet_texture_name = "@rider_head.png";
  m.rider_body_model_name = "@rider_body.qm";
  m.rider_body_fp_model_name = "@rider_body_fp.qm";
  m.rider_shape_name = "@generic_rider.shp";
  m.riding_gear_texture_name = "@rider_body.png";
  m.side_plates_model_name = row.art.side_plates;
  m.front_plate_model_name = row.art.front_plate;
  m.rider_plate_model_name = "@rider_plate.qm";
  set3(m.look_point, 0, 0.808383f, -0.943369f);
  // Index 0 is the side with negative x and index 1 its mirror image; the hip, grip and peg points
  // below keep the same order.
  set3(m.shoulder_points[0], -0.556f, 0.580375f, -0.654514f);
  set3(m.shoulder_points[1], 0.556f, 0.580375f, -0.654514f);
  set3(m.hip_points[0], -0.269f, -0.570887f, 0.670607f);
  set3(m.hip_points[1], 0.269f, -0.570887f, 0.670607f);
  set3(m.grip_points[0], -1.097f, 1.145f, 0.753f);
  set3(m.grip_points[1], 1.097f, 1.145f, 0.753f);
  set3(m.peg_points[0], -0.6f, -0.557f, 0.584f);
  set3(m.peg_points[1], 0.6f, -0.557f, 0.584f);
  m.upper_arm_length = 0.9f;
  m.forearm_length = 1.15f;
  m.thigh_length = 1.328f;
  m.shin_length = 1.701f;
  m.skin_points = kSkinPoints;
  return m;
}

// Derived curves: peak lbf ft, peak bin (rpm / 500) and rev-limit bin.
constexpr Curve curve450(float peak, int peak_rpm, int limit_rpm) {
  // Integer division drops the remainder, so both speeds should be multiples of 500: 6500 gives
  // bin 13, and so would 6700.
  return derived_open_curve(kShape450, kTail450, peak, peak_rpm / 500, limit_rpm / 500);
}
// For curve250(20.1f, 8000, 14000) the bins are 16 and 28. Bin 10 then reads the measured curve at
// 4 + 6 * 13 / 12 = 10.5, which is 14.55, and becomes 5 + 9.55 * 15.1 / 15.39 = 14.37.
constexpr Curve curve250(float peak, int peak_rpm, int limit_rpm) {
  return derived_open_curve(kShape250, kTail250, peak, peak_rpm / 500, limit_rpm / 500);
}
// With 10000 and 13000 the bins are those of the measured 125, so kx125 and 125sx change only in
// height, not along the rpm axis.
constexpr Curve curve125(float peak, int peak_rpm, int limit_rpm) {
  return derived_open_curve(kShape125, kTail125, peak, peak_rpm / 500, limit_rpm / 500);
}

#define KX_GEARS_450A 1.8f, 1.470588f, 1.235294f, 1.05f, 0.909091f, -1
#define KX_GEARS_CRF250 2.142857f, 1.75f, 1.45f, 1.227273f, 1.041667f, -1
#define KX_GEARS_KX250 2.142857f, 1.785714f, 1.444444f, 1.2f, 1.052632f, -1
#define KX_GEARS_RMZ250 2.153846f, 1.764706f, 1.470588f, 1.238095f, 1.090909f, -1
#define KX_GEARS_RS50 3.090909f, 2, 1.5f, 1.2f, 1.045455f, 0.956522f

// The rows must number kBikeModelCount: a spare entry would be zeroed, and its null name would
// reach strcmp in find_bike_model.
constexpr BikeModel kBikeModels[kBikeModelCount] = {
    make_model({"crf450(2011)", &k450, KX_BIKE_ART("crf450", "@crf450.png"), 2.73913f, 13, 48,
                {KX_GEARS_450A}, 0, 0, measured(kCrf450Open)}),
    make_model({"kx450f(2011)", &k450, KX_BIKE_ART("kx450f", "@kx450f.png"), 2.727273f, 13, 50,
                {1.75f, 1.411765f, 1.1875f, 1, 0.875f, -1}, 0, 0, curve450(35.8f, 6500, 12000)}),
    make_model({"rmz450(2011)", &k450, KX_BIKE_ART("rmz450", "@rmz450.png"), 2.625f, 13, 50,
                {KX_GEARS_450A}, 0, 0, curve450(36.1f, 7000, 12000)}),
    make_model({"yz450f(2011)", &k450, KX_BIKE_ART("yz450f", "@yz450f.png"), 2.652174f, 13, 48,
                {1.928571f, 1.533333f, 1.277778f, 1.090909f, 0.952381f, -1}, 0, 0,
                curve450(33, 7000, 12000)}),
    make_model({"450sxf(2011)", &k450, KX_BIKE_ART("450sxf", "@450sxf.png"), 2.551724f, 14, 52,
                {2.125f, 1.631579f, 1.3f, 1.086957f, 0.923077f, -1}, 0, 0,
                curve450(35.4f, 7500, 12500)}),
    make_model({"350sxf(2011)", &k450, KX_BIKE_ART("350sxf", "@350sxf.png"), 3.041667f, 14, 50,
                {2, 1.625f, 1.333333f, 1.142857f, 0.954545f, -1}, 0, 0.0068359375f,
                curve450(27.7f, 8000, 12000)}),
    make_model({"crf250(2009)", &k250, KX_BIKE_ART("crf250", "@crf250.png"), 3.166667f, 13, 51,
                {KX_GEARS_CRF250}, 0, 0, measured(kCrf250Open)}),
    make_model({"kx250f(2009)", &k250, KX_BIKE_ART("kx250f", "@kx250f.png"), 3.35f, 13, 48,
                {KX_GEARS_KX250}, 0, 0, curve250(20.1f, 8000, 14000)}),
    make_model({"rmz250(2009)", &k250, KX_BIKE_ART("rmz250", "@rmz250.png"), 3.210526f, 13, 48,
                {KX_GEARS_RMZ250}, 0, 0, curve250(19.8f, 8500, 14000)}),
    make_model({"yz250f(2009)", &k250, KX_BIKE_ART("yz250f", "@yz250f.png"), 3.352941f, 13, 48,
                {KX_GEARS_CRF250}, 0, 0, curve250(20.2f, 8500, 14000)}),
    make_model({"crf250(2008)", &k250, KX_BIKE_ART("crf250", "@crf250.png"), 3.166667f, 13, 51,
                {KX_GEARS_CRF250}, 0, 0, curve250(19.9f, 8500, 13500)}),
    make_model({"kx250f(2008)", &k250, KX_BIKE_ART("kx250f", "@kx250f.png"), 3.35f, 13, 48,
                {KX_GEARS_KX250}, 0, 0, curve250(19.4f, 9000, 13500)}),
    make_model({"rmz250(2008)", &k250, KX_BIKE_ART("rmz250", "@rmz250.png"), 3.210526f, 13, 48,
                {KX_GEARS_RMZ250}, 0, 0, curve250(18.9f, 9500, 13500)}),
    make_model({"yz250f(2008)", &k250, KX_BIKE_ART("yz250f", "@yz250f.png"), 3.352941f, 13, 48,
                {KX_GEARS_CRF250}, 0, 0, curve250(19.6f, 8000, 13500)}),
    make_model({"cr125", &k125, KX_BIKE_ART("cr125", "@cr125.png"), 3.15f, 13, 52,
                {2.357143f, 1.866667f, 1.578947f, 1.294118f, 1.133333f, -1}, 0, 0,
                measured(kCr125Open)}),
    make_model({"kx125", &k125, KX_BIKE_ART("kx125", "@kx125.png"), 3.2f, 13, 51,
                {2.384615f, 1.857143f, 1.529412f, 1.294118f, 1.125f, 1}, 0, 0,
                curve125(16.6f, 10000, 13000)}),
    make_model({"rm125", &k125, KX_BIKE_ART("rm125", "@rm125.png"), 3.368421f, 12, 50,
                {2.071429f, 1.6875f, 1.444444f, 1.2f, 1.052632f, 0.95f}, 13750, 0,
                curve125(17.4f, 10500, 14000)}),
    make_model({"yz125", &k125, KX_BIKE_ART("yz125", "@yz125.png"), 3.368421f, 13, 48,
                {2.384615f, 1.933333f, 1.588235f, 1.352941f, 1.2f, 1.095238f}, 0, 0,
                curve125(16.2f, 9500, 13000)}),
    make_model({"125sx", &k125, KX_BIKE_ART("125sx", "@125sx.png"), 3.043478f, 13, 50,
                {2.461539f, 2, 1.647059f, 1.4f, 1.210526f, 1.090909f}, 0, 0,
                curve125(17.0f, 10000, 13000)}),
    make_model({"crf250(2007)", &k250, KX_BIKE_ART("crf250", "@crf250.png"), 3.166667f, 13, 51,
                {KX_GEARS_CRF250}, 0, 0, curve250(19.2f, 9000, 13500)}),
    make_model({"kx250f(2007)", &k250, KX_BIKE_ART("kx250f", "@kx250f.png"), 3.35f, 13, 48,
                {KX_GEARS_KX250}, 0, 0, curve250(18.3f, 9500, 13500)}),
    make_model({"rmz250(2007)", &k250, KX_BIKE_ART("rmz250", "@rmz250.png"), 3.210526f, 13, 48,
                {KX_GEARS_RMZ250}, 0, 0, curve250(18.6f, 8500, 13500)}),
    make_model({"yz250f(2007)", &k250, KX_BIKE_ART("yz250f", "@yz250f.png"), 3.352941f, 13, 48,
                {KX_GEARS_CRF250}, 0, 0, curve250(18.8f, 8000, 13500)}),
    make_model({"yz250f_se(2006)", &k250, KX_BIKE_ART("yz250f", "@yz250f_se.png"), 3.352941f,
                13, 48, {KX_GEARS_CRF250}, 0, 0, curve250(18.8f, 8000, 13500)}),
    make_model({"rs50cr", &k50, KX_BIKE_ART("cr125", "@cr125.png"), 3.714286f, 12, 55,
                {KX_GEARS_RS50}, 0, 0, measured(kRs50Open)}),
    make_model({"rs50kx", &k50, KX_BIKE_ART("kx125", "@kx125.png"), 3.714286f, 12, 55,
                {KX_GEARS_RS50}, 0, 0, measured(kRs50Open)}),
    make_model({"rs50rm", &k50, KX_BIKE_ART("rm125", "@rm125.png"), 3.714286f, 12, 55,
                {KX_GEARS_RS50}, 13750, 0, measured(kRs50Open)}),
    make_model({"rs50yz", &k50, KX_BIKE_ART("yz125", "@yz125.png"), 3.714286f, 12, 55,
                {KX_GEARS_RS50}, 0, 0, measured(kRs50Open)}),
};

}  // namespace

// Written out by hand in table order, so a new model needs an entry here as well as a row. The
// final nullptr ends the loop in find_bike_model.
const BikeModel *const bike_model_list[kBikeModelCount + 1] = {
    &kBikeModels[0],  &kBikeModels[1],  &kBikeModels[2],  &kBikeModels[3],  &kBikeModels[4],
    &kBikeModels[5],  &kBikeModels[6],  &kBikeModels[7],  &kBikeModels[8],  &kBikeModels[9],
    &kBikeModels[10], &kBikeModels[11], &kBikeModels[12], &kBikeModels[13], &kBikeModels[14],
    &kBikeModels[15], &kBikeModels[16], &kBikeModels[17], &kBikeModels[18], &kBikeModels[19],
    &kBikeModels[20], &kBikeModels[21], &kBikeModels[22], &kBikeModels[23], &kBikeModels[24],
    &kBikeModels[25], &kBikeModels[26], &kBikeModels[27], nullptr};

// The match is exact and case-sensitive and includes the year, so "crf250" alone finds nothing. A
// null or unknown name gives nullptr. The result points into static storage, so callers must not
// free it.
const BikeModel *find_bike_model(const char *name) {
  if (!name) return nullptr;
  for (int i = 0; bike_model_list[i]; i++) {
    if (strcmp(bike_model_list[i]->name, name) == 0) return bike_model_list[i];
  }
  return nullptr;
}

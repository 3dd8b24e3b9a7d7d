// The bike art: per art stem the frame, fork upper, fork lower, swingarm, side plates and front
// plate models with the bike texture, and the four bike-part shapes. Every part is built in the
// model pose of the built-in geometry (feet, y up, facing -z) and stored in its body's own frame,
// so that the parts meet at the steering head, the fork slider, the swingarm pivot and the axles.
#include <stdio.h>

#include "tools/art.h"

namespace {

// The model pose shared by every built-in bike.
const V3 kFrontAxle = {0, 1.09f, 1.11f};
const V3 kRearAxle = {0, 1.04f, 6.0f};
const V3 kFramePos = {0, 1.98f, 3.6f};
const V3 kSteeringHead = {0, 2.9f, 2.16f};  // the fork upper body
const V3 kForkLowerPos = {0, 1.77f, 1.59f};
const V3 kSwingarmPos = {0, 1.34f, 4.99f};
const V3 kSwingarmPivot = {0, 1.58f, 4.17f};
const float kForkHalfSpacing = 0.4166667f;
const float kArmX = 0.4166667f;  // half the frame box's x side

// The steering axis (up along the fork) and the direction ahead of it, square to it.
const V3 kAxis = normalized(kSteeringHead - kForkLowerPos);
const V3 kAhead = normalized(cross(kAxis, v3(1, 0, 0)));

// A point of the fork: x across, t along the steering axis from the head, f ahead of it.
V3 fork_point(float x, float t, float f) {
  return kSteeringHead + kAxis * t + kAhead * f + v3(x, 0, 0);
}

// The bike texture: 256 x 256 in cells of 32.
const int kTex = 256, kCell = 32;
UvRect cell(int column, int row) { return uv_cell(column, row, kCell, kTex); }
const UvRect kMain = cell(0, 0), kSecond = cell(1, 0), kBlack = cell(2, 0), kSeat = cell(3, 0);
const UvRect kFrameColour = cell(4, 0), kCase = cell(5, 0), kDark = cell(6, 0), kSteel = cell(7, 0);
const UvRect kStanchion = cell(0, 1), kForkOuter = cell(1, 1), kGrip = cell(2, 1),
             kGrille = cell(3, 1);
const UvRect kSilencer = cell(4, 1), kSpring = cell(5, 1), kHeader = cell(6, 1),
             kPlate = cell(7, 1);
const UvRect kShroudArt = uv_cell(0, 2, kCell, kTex, 8, 2);
const UvRect kPanelArt = uv_cell(0, 4, kCell, kTex, 4, 2);
const UvRect kTankArt = uv_cell(4, 4, kCell, kTex, 4, 2);

struct Stem {
  const char *name;     // art stem: "@<name>_frame.qm" and so on
  const char *texture;  // texture file name without the "@"
  float main[3], second[3], frame[3], plate[3], spring[3];
  bool two_stroke;
};

const Stem kStems[] = {
    {"crf450",
     "crf450.png",
     {0.80f, 0.06f, 0.06f},
     {0.95f, 0.95f, 0.95f},
     {0.72f, 0.72f, 0.74f},
     {0.80f, 0.06f, 0.06f},
     {0.85f, 0.1f, 0.1f},
     false},
    {"kx450f",
     "kx450f.png",
     {0.35f, 0.78f, 0.12f},
     {0.08f, 0.08f, 0.08f},
     {0.10f, 0.42f, 0.08f},
     {0.08f, 0.08f, 0.08f},
     {0.35f, 0.78f, 0.12f},
     false},
    {"rmz450",
     "rmz450.png",
     {0.98f, 0.82f, 0.05f},
     {0.10f, 0.25f, 0.75f},
     {0.70f, 0.70f, 0.72f},
     {0.10f, 0.25f, 0.75f},
     {0.98f, 0.82f, 0.05f},
     false},
    {"yz450f",
     "yz450f.png",
     {0.06f, 0.22f, 0.78f},
     {0.95f, 0.95f, 0.95f},
     {0.16f, 0.26f, 0.62f},
     {0.06f, 0.22f, 0.78f},
     {0.9f, 0.85f, 0.2f},
     false},
    {"450sxf",
     "450sxf.png",
     {1.00f, 0.45f, 0.00f},
     {0.95f, 0.95f, 0.95f},
     {1.00f, 0.45f, 0.00f},
     {0.12f, 0.12f, 0.12f},
     {1.0f, 0.45f, 0.0f},
     false},
    {"350sxf",
     "350sxf.png",
     {1.00f, 0.45f, 0.00f},
     {0.12f, 0.12f, 0.12f},
     {1.00f, 0.45f, 0.00f},
     {0.12f, 0.12f, 0.12f},
     {1.0f, 0.45f, 0.0f},
     false},
    {"crf250",
     "crf250.png",
     {0.80f, 0.06f, 0.06f},
     {0.95f, 0.95f, 0.95f},
     {0.72f, 0.72f, 0.74f},
     {0.80f, 0.06f, 0.06f},
     {0.85f, 0.1f, 0.1f},
     false},
    {"kx250f",
     "kx250f.png",
     {0.35f, 0.78f, 0.12f},
     {0.95f, 0.95f, 0.95f},
     {0.10f, 0.42f, 0.08f},
     {0.08f, 0.08f, 0.08f},
     {0.35f, 0.78f, 0.12f},
     false},
    {"rmz250",
     "rmz250.png",
     {0.98f, 0.82f, 0.05f},
     {0.10f, 0.25f, 0.75f},
     {0.70f, 0.70f, 0.72f},
     {0.10f, 0.25f, 0.75f},
     {0.98f, 0.82f, 0.05f},
     false},
    {"yz250f",
     "yz250f.png",
     {0.06f, 0.22f, 0.78f},
     {0.95f, 0.95f, 0.95f},
     {0.16f, 0.26f, 0.62f},
     {0.06f, 0.22f, 0.78f},
     {0.9f, 0.85f, 0.2f},
     false},
    {"cr125",
     "cr125.png",
     {0.80f, 0.06f, 0.06f},
     {0.95f, 0.95f, 0.95f},
     {0.72f, 0.72f, 0.74f},
     {0.80f, 0.06f, 0.06f},
     {0.85f, 0.1f, 0.1f},
     true},
    {"kx125",
     "kx125.png",
     {0.35f, 0.78f, 0.12f},
     {0.08f, 0.08f, 0.08f},
     {0.10f, 0.42f, 0.08f},
     {0.08f, 0.08f, 0.08f},
     {0.35f, 0.78f, 0.12f},
     true},
    {"rm125",
     "rm125.png",
     {0.98f, 0.82f, 0.05f},
     {0.10f, 0.25f, 0.75f},
     {0.70f, 0.70f, 0.72f},
     {0.10f, 0.25f, 0.75f},
     {0.98f, 0.82f, 0.05f},
     true},
    {"yz125",
     "yz125.png",
     {0.06f, 0.22f, 0.78f},
     {0.95f, 0.95f, 0.95f},
     {0.16f, 0.26f, 0.62f},
     {0.06f, 0.22f, 0.78f},
     {0.9f, 0.85f, 0.2f},
     true},
    {"125sx",
     "125sx.png",
     {1.00f, 0.45f, 0.00f},
     {0.95f, 0.95f, 0.95f},
     {1.00f, 0.45f, 0.00f},
     {0.12f, 0.12f, 0.12f},
     {1.0f, 0.45f, 0.0f},
     true},
};

// The special edition shares the yz250f models and has a texture of its own.
const Stem kSpecialEdition = {"yz250f",
                              "yz250f_se.png",
                              {0.95f, 0.95f, 0.95f},
                              {0.06f, 0.22f, 0.78f},
                              {0.12f, 0.12f, 0.14f},
                              {0.06f, 0.06f, 0.08f},
                              {0.06f, 0.22f, 0.78f},
                              false};

// Materials: shininess and grey specular colour.
ArtPart &plastic(ArtModel &m) { return m.part(30, 0.35f); }
ArtPart &painted(ArtModel &m) { return m.part(45, 0.5f); }
ArtPart &metal(ArtModel &m) { return m.part(70, 0.75f); }
ArtPart &rubber(ArtModel &m) { return m.part(6, 0.08f); }
ArtPart &chrome(ArtModel &m) { return m.part(-1, 1, 0.3f); }

// A loft along a straight or gently bending spine, sections of (half width, half height) with
// their y axes up.
void spine_loft(ArtPart &part, const std::vector<V3> &centres, const std::vector<float> &widths,
                const std::vector<float> &heights, float e, int ring, UvRect rect,
                V3 up = v3(0, 1, 0)) {
  std::vector<Section> sections;
  for (size_t i = 0; i < centres.size(); i++) {
    V3 dir = centres[i + 1 < centres.size() ? i + 1 : i] - centres[i > 0 ? i - 1 : i];
    sections.push_back(section(centres[i], dir, up, widths[i], heights[i], e));
  }
  loft(part, sections, ring, rect);
}

// Both sides: fn(side) with side -1 (left) and +1 (right).
template <typename F>
void both_sides(F fn) {
  fn(-1.0f);
  fn(1.0f);
}

// The exhaust header of a four-stroke, or the expansion chamber of a two-stroke, and the
// silencer: the pipe is drawn lit and once more as chrome.
void exhaust(ArtPart &pipe, ArtPart &can, const Stem &stem) {
  if (stem.two_stroke) {
    tube(pipe,
         {v3(0.02f, 2.05f, 2.86f), v3(0.06f, 1.95f, 2.55f), v3(0.14f, 1.55f, 2.38f),
          v3(0.24f, 1.12f, 2.6f), v3(0.32f, 1.02f, 3.25f), v3(0.38f, 1.38f, 3.95f),
          v3(0.43f, 1.9f, 4.45f), v3(0.45f, 2.08f, 4.62f)},
         {0.07f, 0.1f, 0.15f, 0.17f, 0.15f, 0.08f, 0.055f, 0.055f}, 14, kHeader);
    spine_loft(can,
               {v3(0.45f, 2.05f, 4.55f), v3(0.45f, 2.12f, 4.75f), v3(0.45f, 2.5f, 5.9f),
                v3(0.45f, 2.55f, 6.05f)},
               {0.06f, 0.12f, 0.12f, 0.07f}, {0.06f, 0.12f, 0.12f, 0.07f}, 2, 16, kSilencer);
  } else {
    tube(pipe,
         {v3(0.05f, 2.5f, 2.78f), v3(0.14f, 2.36f, 2.6f), v3(0.3f, 1.98f, 2.6f),
          v3(0.38f, 1.66f, 2.92f), v3(0.41f, 1.7f, 3.55f), v3(0.43f, 1.92f, 4.2f),
          v3(0.45f, 2.06f, 4.6f)},
         {0.065f, 0.07f, 0.07f, 0.07f, 0.07f, 0.075f, 0.08f}, 12, kHeader);
    spine_loft(can,
               {v3(0.45f, 2.02f, 4.5f), v3(0.45f, 2.1f, 4.72f), v3(0.45f, 2.55f, 6.1f),
                v3(0.45f, 2.58f, 6.3f)},
               {0.08f, 0.155f, 0.15f, 0.09f}, {0.08f, 0.155f, 0.15f, 0.09f}, 2, 18, kSilencer);
  }
}

// The frame's tubes: head tube, twin spars down to the pivot plates, down tube and cradle.
void frame_tubes(ArtModel &m) {
  ArtPart &tubes = painted(m);
  rod(tubes, fork_point(0, -0.3f, 0), fork_point(0, 0.3f, 0), 0.11f, 14, kFrameColour, v3(0, 0, 1));
  both_sides([&](float s) {
    tube(tubes,
         {v3(s * 0.1f, 3.06f, 2.32f), v3(s * 0.29f, 2.97f, 2.85f), v3(s * 0.31f, 2.6f, 3.7f),
          v3(s * 0.29f, 2.06f, 4.08f), v3(s * 0.27f, 1.4f, 4.22f)},
         {0.08f, 0.09f, 0.09f, 0.085f, 0.08f}, 10, kFrameColour);
    box(tubes, v3(s * 0.27f, 1.62f, 4.17f), 0.045f, 0.32f, 0.22f, kFrameColour);
    tube(tubes,
         {v3(0, 1.12f, 2.5f), v3(s * 0.16f, 0.95f, 2.74f), v3(s * 0.19f, 0.92f, 3.55f),
          v3(s * 0.25f, 1.2f, 4.12f)},
         {0.065f, 0.065f, 0.065f, 0.065f}, 10, kFrameColour);
  });
  tube(tubes, {v3(0, 2.72f, 2.06f), v3(0, 1.85f, 2.32f), v3(0, 1.12f, 2.5f)},
       {0.08f, 0.08f, 0.075f}, 10, kFrameColour, v3(0, 0, 1));
}

// The engine: cases with their side covers, and the finned cylinder.
void engine(ArtModel &m, const Stem &stem) {
  ArtPart &cases = painted(m);
  spine_loft(cases,
             {v3(0, 1.45f, 2.7f), v3(0, 1.45f, 2.85f), v3(0, 1.48f, 3.5f), v3(0, 1.52f, 3.9f),
              v3(0, 1.55f, 4.02f)},
             {0.2f, 0.25f, 0.26f, 0.24f, 0.15f}, {0.3f, 0.42f, 0.45f, 0.36f, 0.25f}, 4, 16, kCase);
  both_sides([&](float s) {
    V3 c = s > 0 ? v3(0, 1.42f, 3.45f) : v3(0, 1.45f, 3.15f);
    float r = s > 0 ? 0.3f : 0.24f;
    loft(cases,
         {section(v3(s * 0.22f, c.y, c.z), v3(s, 0, 0), v3(0, 1, 0), r, r),
          section(v3(s * 0.3f, c.y, c.z), v3(s, 0, 0), v3(0, 1, 0), r * 0.95f, r * 0.95f),
          section(v3(s * 0.33f, c.y, c.z), v3(s, 0, 0), v3(0, 1, 0), r * 0.7f, r * 0.7f)},
         16, kCase);
  });
  // The cylinder, finned, leaning forward out of the cases; a four-stroke has a tall head.
  ArtPart &cylinder = painted(m);
  V3 base = v3(0, 1.85f, 3.12f), top = stem.two_stroke ? v3(0, 2.42f, 2.98f) : v3(0, 2.55f, 2.95f);
  std::vector<V3> centres;
  std::vector<float> widths, depths;
  int fins = stem.two_stroke ? 11 : 8;
  for (int i = 0; i <= 2 * fins; i++) {
    centres.push_back(lerp(base, top, (float)i / (2 * fins)));
    float fin = i % 2 ? 1.0f : 0.0f;
    widths.push_back((stem.two_stroke ? 0.19f : 0.18f) + fin * 0.05f);
    depths.push_back((stem.two_stroke ? 0.2f : 0.21f) + fin * 0.05f);
  }
  spine_loft(cylinder, centres, widths, depths, 6, 16, kDark, v3(0, 0, -1));
  if (!stem.two_stroke)
    box(cylinder, v3(0, 2.62f, 2.93f), v3(1, 0, 0), normalized(top - base),
        normalized(cross(v3(1, 0, 0), normalized(top - base))), 0.17f, 0.08f, 0.2f, kCase);
  else
    rod(cylinder, top, top + normalized(top - base) * 0.12f, 0.05f, 8, kSteel, v3(0, 0, 1));
}

// The plastics, the seat and the radiators.
void bodywork(ArtModel &m) {
  ArtPart &shell = plastic(m);
  spine_loft(shell,
             {v3(0, 3.02f, 2.45f), v3(0, 3.1f, 2.7f), v3(0, 3.12f, 3.1f), v3(0, 3.15f, 3.45f)},
             {0.2f, 0.3f, 0.3f, 0.22f}, {0.16f, 0.22f, 0.22f, 0.14f}, 2.5f, 18, kMain);
  both_sides([&](float s) {
    // Radiator shroud: the wide wing ahead of the rider's knees, with the stem's graphic.
    std::vector<float> zy = {2.6f,  3.15f, 3.38f, 3.32f, 3.48f, 3.05f,
                             3.02f, 2.4f,  2.68f, 2.22f, 2.55f, 2.58f};
    std::vector<float> uv;
    for (size_t i = 0; i < zy.size(); i += 2) {
      uv.push_back(s > 0 ? -zy[i] : zy[i]);
      uv.push_back(zy[i + 1]);
    }
    slab(shell, v3(s * 0.4f, 0, 0), v3(0, 0, s > 0 ? -1.0f : 1.0f), v3(0, 1, 0), uv, 0.05f,
         kShroudArt);
    // Side panel under the seat: the number plate's ground.
    std::vector<float> panel = {4.45f, 3.18f, 5.72f, 3.24f, 5.64f,
                                2.6f,  4.76f, 2.44f, 4.42f, 2.72f};
    uv.clear();
    for (size_t i = 0; i < panel.size(); i += 2) {
      uv.push_back(s > 0 ? -panel[i] : panel[i]);
      uv.push_back(panel[i + 1]);
    }
    slab(shell, v3(s * 0.35f, 0, 0), v3(0, 0, s > 0 ? -1.0f : 1.0f), v3(0, 1, 0), uv, 0.04f,
         kPanelArt);
  });
  // The rear fender sweeps up and back from under the seat.
  spine_loft(shell,
             {v3(0, 3.12f, 4.9f), v3(0, 3.2f, 5.8f), v3(0, 3.33f, 6.6f), v3(0, 3.47f, 7.28f)},
             {0.3f, 0.31f, 0.27f, 0.17f}, {0.035f, 0.035f, 0.033f, 0.03f}, 2, 16, kTankArt);
  box(shell, v3(0, 0.97f, 3.3f), 0.23f, 0.03f, 0.62f, kBlack);  // skid plate

  ArtPart &soft = rubber(m);
  spine_loft(soft,
             {v3(0, 3.2f, 3.12f), v3(0, 3.3f, 3.5f), v3(0, 3.31f, 4.3f), v3(0, 3.33f, 5.3f),
              v3(0, 3.3f, 5.88f)},
             {0.15f, 0.22f, 0.24f, 0.2f, 0.13f}, {0.06f, 0.1f, 0.11f, 0.1f, 0.07f}, 3, 18, kSeat);
  both_sides([&](float s) {
    box(soft, v3(s * 0.27f, 2.56f, 2.64f), 0.05f, 0.32f, 0.17f, kGrille);  // radiators
  });
}

// Subframe, footpegs, pedals and the shock.
void hardware(ArtModel &m) {
  ArtPart &steel = metal(m);
  both_sides([&](float s) {
    tube(steel,
         {v3(s * 0.28f, 2.8f, 3.85f), v3(s * 0.22f, 3.0f, 5.0f), v3(s * 0.18f, 3.06f, 5.85f)},
         {0.05f, 0.05f, 0.045f}, 8, kSteel);
    tube(steel, {v3(s * 0.28f, 2.05f, 4.15f), v3(s * 0.22f, 2.95f, 5.3f)}, {0.045f, 0.045f}, 8,
         kSteel);
    box(steel, v3(s * 0.41f, 1.45f, 4.18f), 0.11f, 0.05f, 0.07f, kSteel);    // peg mounts
    box(steel, v3(s * 0.62f, 1.42f, 4.18f), 0.13f, 0.035f, 0.085f, kSteel);  // footpegs
  });
  rod(steel, v3(0.38f, 1.52f, 4.12f), v3(0.52f, 1.36f, 3.68f), 0.03f, 6, kSteel);    // brake pedal
  rod(steel, v3(-0.34f, 1.7f, 3.92f), v3(-0.52f, 1.57f, 3.72f), 0.028f, 6, kSteel);  // shifter
  // The shock: body, reservoir and a coil spring in the stem's colour.
  V3 shock_top = v3(0, 2.92f, 4.4f), shock_bottom = v3(0, 1.66f, 4.55f);
  rod(steel, shock_top, shock_bottom, 0.065f, 10, kSteel, v3(0, 0, 1));
  rod(steel, v3(0.12f, 2.85f, 4.35f), v3(0.12f, 2.35f, 4.42f), 0.06f, 10, kSteel, v3(0, 0, 1));
  std::vector<V3> coil;
  std::vector<float> wire;
  V3 axis = normalized(shock_top - shock_bottom), side = v3(1, 0, 0), back = cross(side, axis);
  for (int i = 0; i <= 96; i++) {
    float f = i / 96.0f, a = f * 6.2831853f * 8;
    coil.push_back(lerp(shock_bottom + axis * 0.15f, shock_top - axis * 0.25f, f) +
                   side * (0.12f * cosf(a)) + back * (0.12f * sinf(a)));
    wire.push_back(0.028f);
  }
  ArtPart &spring = painted(m);
  tube(spring, coil, wire, 6, kSpring);
}

ArtModel build_frame(const Stem &stem) {
  ArtModel m;
  frame_tubes(m);
  engine(m, stem);
  bodywork(m);
  hardware(m);
  ArtPart &pipe = metal(m);
  exhaust(pipe, metal(m), stem);
  // Chrome parts come last: the pipe once more, for the reflection pass.
  ArtPart scratch;
  exhaust(chrome(m), scratch, stem);
  translate_model(m, -kFramePos);
  return m;
}

ArtModel build_fork_upper() {
  ArtModel m;
  ArtPart &clamps = metal(m);
  box(clamps, fork_point(0, 0.34f, 0.1f), v3(1, 0, 0), kAxis, kAhead, 0.54f, 0.04f, 0.17f, kSteel);
  box(clamps, fork_point(0, -0.34f, 0.1f), v3(1, 0, 0), kAxis, kAhead, 0.54f, 0.05f, 0.18f, kSteel);
  rod(clamps, fork_point(0, 0.36f, 0), fork_point(0, 0.42f, 0), 0.06f, 8, kDark, v3(0, 0, 1));
  both_sides([&](float s) {
    rod(clamps, fork_point(s * 0.18f, 0.36f, 0.05f), v3(s * 0.18f, 3.52f, 2.45f), 0.05f, 8, kDark,
        v3(0, 0, 1));
    rod(clamps, fork_point(s * kForkHalfSpacing, 0.48f, 0.1f),
        fork_point(s * kForkHalfSpacing, 0.54f, 0.1f), 0.09f, 12, kSteel, v3(0, 0, 1));
    // Brake lever on the right, clutch on the left, each ahead of its grip on a perch.
    rod(clamps, v3(s * 0.74f, 3.99f, 2.8f), v3(s * 1.13f, 4.03f, 2.7f), 0.022f, 6, kSteel);
    box(clamps, v3(s * 0.72f, 4.02f, 2.84f), 0.06f, 0.04f, 0.05f, kDark);
  });
  tube(clamps,
       {v3(-1.2f, 4.062f, 2.936f), v3(-0.78f, 3.98f, 2.85f), v3(-0.45f, 3.72f, 2.62f),
        v3(-0.2f, 3.56f, 2.5f), v3(0.2f, 3.56f, 2.5f), v3(0.45f, 3.72f, 2.62f),
        v3(0.78f, 3.98f, 2.85f), v3(1.2f, 4.062f, 2.936f)},
       {0.045f, 0.045f, 0.045f, 0.047f, 0.047f, 0.045f, 0.045f, 0.045f}, 10, kSteel, v3(0, 1, 0));
  box(clamps, v3(0, 3.52f, 2.46f), 0.3f, 0.04f, 0.06f, kDark);

  ArtPart &tubes = painted(m);
  both_sides([&](float s) {
    rod(tubes, fork_point(s * kForkHalfSpacing, 0.48f, 0.1f),
        fork_point(s * kForkHalfSpacing, -1.02f, 0.1f), 0.115f, 14, kForkOuter, v3(0, 0, 1));
  });

  ArtPart &shell = plastic(m);
  rod(shell, v3(-0.23f, 3.6f, 2.5f), v3(0.23f, 3.6f, 2.5f), 0.065f, 12, kMain);
  // The front number plate board, leaning back with the fork, its face ahead.
  V3 centre = fork_point(0, 0.25f, 0.42f);
  slab(shell, centre, v3(-1, 0, 0), kAxis,
       {-0.36f, -0.4f, 0.36f, -0.4f, 0.43f, 0.3f, 0.3f, 0.44f, -0.3f, 0.44f, -0.43f, 0.3f}, 0.04f,
       kPlate);

  ArtPart &grips = rubber(m);
  both_sides([&](float s) {
    V3 a = v3(s * 0.8f, 3.984f, 2.854f), b = v3(s * 1.19f, 4.06f, 2.934f);
    rod(grips, a, b, 0.066f, 10, kGrip);
  });
  translate_model(m, -kSteeringHead);
  return m;
}

ArtModel build_fork_lower() {
  ArtModel m;
  ArtPart &legs = metal(m);
  both_sides([&](float s) {
    rod(legs, fork_point(s * kForkHalfSpacing, -0.72f, 0.1f),
        fork_point(s * kForkHalfSpacing, -1.92f, 0.1f), 0.085f, 14, kStanchion, v3(0, 0, 1));
  });
  ArtPart &feet = painted(m);
  both_sides([&](float s) {
    box(feet, fork_point(s * kForkHalfSpacing, -2.0f, 0.12f), v3(1, 0, 0), kAxis, kAhead, 0.075f,
        0.18f, 0.12f, kDark);
  });
  rod(feet, kFrontAxle + v3(-0.5f, 0, 0), kFrontAxle + v3(0.5f, 0, 0), 0.06f, 10, kSteel);
  box(feet, kFrontAxle + v3(-0.29f, 0.3f, 0.26f), 0.04f, 0.12f, 0.1f, kDark);  // brake caliper

  ArtPart &shell = plastic(m);
  both_sides([&](float s) {
    box(shell, fork_point(s * kForkHalfSpacing, -1.45f, 0.2f), v3(1, 0, 0), kAxis, kAhead, 0.09f,
        0.38f, 0.03f, kMain);                                             // fork guards
    box(shell, v3(s * 0.3f, 2.26f, 1.72f), 0.08f, 0.03f, 0.09f, kBlack);  // fender mounts
  });
  // The front fender follows the tyre and lifts into a beak ahead of it.
  std::vector<Section> fender;
  for (int i = 0; i <= 14; i++) {
    float deg = -60 + i * 10.0f, a = deg * 3.14159265f / 180;
    float r = 1.3f + (deg > 30 ? (deg - 30) / 50 * 0.22f : 0);
    V3 out = v3(0, cosf(a), -sinf(a)), along = v3(0, -sinf(a), -cosf(a));
    float half = deg < -30 ? 0.2f : deg > 50 ? 0.2f - (deg - 50) * 0.002f : 0.25f;
    fender.push_back(section(kFrontAxle + out * r, along, out, half, 0.028f, 2.5f));
  }
  loft(shell, fender, 14, kMain);
  translate_model(m, -kForkLowerPos);
  return m;
}

ArtModel build_swingarm() {
  ArtModel m;
  ArtPart &arms = metal(m);
  V3 run = kRearAxle - kSwingarmPivot;
  both_sides([&](float s) {
    std::vector<V3> centres;
    std::vector<float> widths, heights;
    const float at[] = {-0.05f, 0.1f, 0.5f, 0.9f, 1.07f};
    const float tall[] = {0.13f, 0.16f, 0.13f, 0.1f, 0.09f};
    for (int i = 0; i < 5; i++) {
      centres.push_back(kSwingarmPivot + run * at[i] + v3(s * kArmX, 0, 0));
      widths.push_back(0.1f);
      heights.push_back(tall[i]);
    }
    spine_loft(arms, centres, widths, heights, 4, 12, kCase);
    box(arms, kRearAxle + v3(s * kArmX, 0, 0), 0.11f, 0.08f, 0.1f, kSteel);
  });
  box(arms, v3(0, 1.45f, 4.62f), 0.33f, 0.08f, 0.12f, kCase);
  rod(arms, kRearAxle + v3(-0.55f, 0, 0), kRearAxle + v3(0.55f, 0, 0), 0.055f, 10, kSteel);
  ArtPart &dark = painted(m);
  rod(dark, kSwingarmPivot + v3(-0.53f, 0, 0), kSwingarmPivot + v3(0.53f, 0, 0), 0.075f, 12, kDark);
  box(dark, kRearAxle + v3(0.27f, 0.14f, -0.3f), 0.04f, 0.1f, 0.1f, kDark);  // brake caliper
  // The chain, inside the left arm, from the engine sprocket round the rear sprocket.
  std::vector<V3> chain;
  std::vector<float> link;
  V3 front = v3(-0.29f, 1.55f, 3.98f);
  for (int i = 0; i <= 40; i++) {  // along the top, then half way round the rear sprocket
    float b = 3.14159265f * (i - 20) / 20.0f;
    chain.push_back(i <= 20
                        ? lerp(front + v3(0, 0.2f, 0), kRearAxle + v3(-0.29f, 0.33f, 0), i / 20.0f)
                        : kRearAxle + v3(-0.29f, 0.33f * cosf(b), 0.33f * sinf(b)));
    link.push_back(0.025f);
  }
  for (int i = 1; i <= 20; i++) {
    chain.push_back(lerp(kRearAxle + v3(-0.29f, -0.33f, 0), front + v3(0, -0.2f, 0), i / 20.0f));
    link.push_back(0.025f);
  }
  tube(dark, chain, link, 5, kDark);
  ArtPart &guide = rubber(m);
  box(guide, kSwingarmPivot + run * 0.3f + v3(-kArmX, 0.15f, 0), v3(1, 0, 0),
      normalized(cross(run, v3(1, 0, 0))), normalized(run), 0.1f, 0.03f, 0.5f, kBlack);
  translate_model(m, -kSwingarmPos);
  return m;
}

// The number plates: squares the number texture fills, just proud of their boards.
ArtModel build_side_plates() {
  ArtModel m;
  ArtPart &plates = m.part(20, 0.2f);
  const UvRect whole = {0, 0, 1, 1};
  both_sides([&](float s) {
    float x = s * 0.385f, z0 = s > 0 ? 5.35f : 4.8f, z1 = s > 0 ? 4.8f : 5.35f;
    quad(plates, v3(x, 2.6f, z0), v3(x, 2.6f, z1), v3(x, 3.15f, z1), v3(x, 3.15f, z0), whole);
  });
  translate_model(m, -kFramePos);
  return m;
}

ArtModel build_front_plate() {
  ArtModel m;
  ArtPart &plate = m.part(20, 0.2f);
  V3 c = fork_point(0, 0.27f, 0.42f + 0.035f), right = v3(-1, 0, 0);
  quad(plate, c - right * 0.3f - kAxis * 0.28f, c + right * 0.3f - kAxis * 0.28f,
       c + right * 0.3f + kAxis * 0.32f, c - right * 0.3f + kAxis * 0.32f, UvRect{0, 0, 1, 1});
  translate_model(m, -kSteeringHead);
  return m;
}

void paint_bike_texture(Canvas &c, const Stem &stem) {
  auto swatch = [&](int column, int row, const float *rgb, float noise, int seed) {
    fill_noise(c, column * kCell, row * kCell, (column + 1) * kCell, (row + 1) * kCell, rgb, noise,
               seed);
  };
  const float black[3] = {0.07f, 0.07f, 0.08f}, seat[3] = {0.1f, 0.1f, 0.11f};
  const float case_grey[3] = {0.62f, 0.63f, 0.64f}, dark[3] = {0.2f, 0.2f, 0.22f};
  const float steel[3] = {0.78f, 0.78f, 0.8f}, gold[3] = {0.85f, 0.66f, 0.25f};
  const float outer[3] = {0.18f, 0.18f, 0.2f}, grille[3] = {0.25f, 0.25f, 0.27f};
  const float silencer[3] = {0.8f, 0.8f, 0.82f}, header[3] = {0.55f, 0.42f, 0.3f};
  swatch(0, 0, stem.main, 0.02f, 1);
  swatch(1, 0, stem.second, 0.02f, 2);
  swatch(2, 0, black, 0.03f, 3);
  swatch(3, 0, seat, 0.04f, 4);
  for (int y = 0; y < kCell; y += 4)  // the seat cover's ribs
    for (int x = 3 * kCell; x < 4 * kCell; x++) c.set(x, y, black);
  swatch(4, 0, stem.frame, 0.03f, 5);
  swatch(5, 0, case_grey, 0.05f, 6);
  swatch(6, 0, dark, 0.05f, 7);
  swatch(7, 0, steel, 0.04f, 8);
  swatch(0, 1, gold, 0.03f, 9);
  swatch(1, 1, outer, 0.03f, 10);
  swatch(2, 1, black, 0.1f, 11);
  swatch(3, 1, grille, 0.02f, 12);
  for (int y = kCell; y < 2 * kCell; y += 3)
    for (int x = 3 * kCell; x < 4 * kCell; x++) c.set(x, y, black);
  swatch(4, 1, silencer, 0.04f, 13);
  swatch(5, 1, stem.spring, 0.02f, 14);
  swatch(6, 1, header, 0.06f, 15);
  swatch(7, 1, stem.plate, 0.02f, 16);
  // Shroud graphic (256 x 64): the main colour crossed by a band of the second and a dark line.
  for (int y = 64; y < 128; y++) {
    for (int x = 0; x < 256; x++) {
      float d = (x - 1.6f * (127 - y)) / 256.0f;
      const float *colour = stem.main;
      if (d > 0.25f && d < 0.45f) colour = stem.second;
      if (d > 0.48f && d < 0.53f) colour = black;
      float n = (hash01(x, y, 17) - 0.5f) * 0.02f;
      float v[3] = {colour[0] + n, colour[1] + n, colour[2] + n};
      c.set(x, y, v);
    }
  }
  // Side panel (128 x 64): the plate ground inside a rim of the main colour.
  for (int y = 128; y < 192; y++) {
    for (int x = 0; x < 128; x++) {
      bool rim = x < 10 || x >= 118 || y < 136 || y >= 186;
      c.set(x, y, rim ? stem.main : stem.plate);
    }
  }
  // Tank and fender (128 x 64): the main colour with a stripe of the second along the middle.
  for (int y = 128; y < 192; y++) {
    for (int x = 128; x < 256; x++) {
      bool stripe = x >= 180 && x < 204;
      c.set(x, y, stripe ? stem.second : stem.main);
    }
  }
  const float spare[3] = {0.5f, 0.5f, 0.5f};
  c.fill(0, 192, 256, 256, spare);
}

std::vector<ArtSphere> spheres_in(const std::vector<ArtSphere> &world, V3 body, float friction,
                                  float stiffness, float damping) {
  std::vector<ArtSphere> out;
  for (ArtSphere s : world) {
    s.c = s.c - body;
    s.friction = friction;
    s.stiffness = stiffness;
    s.damping = damping;
    out.push_back(s);
  }
  return out;
}

// The collision spheres of the bike parts, fitted to the models above. The frame's lowest sphere
// leaves the engine about a foot of ground clearance, as the real cases have.
bool write_bike_shapes(const std::string &out) {
  std::vector<ArtSphere> frame = {
      {v3(0, 1.27f, 2.9f), 0.38f},       {v3(0, 1.27f, 3.72f), 0.38f},
      {v3(0, 2.1f, 3.05f), 0.36f},       {v3(0, 2.95f, 2.22f), 0.28f},
      {v3(0, 3.05f, 2.85f), 0.38f},      {v3(-0.3f, 2.75f, 2.85f), 0.26f},
      {v3(0.3f, 2.75f, 2.85f), 0.26f},   {v3(0, 3.12f, 3.85f), 0.3f},
      {v3(0, 3.08f, 4.6f), 0.3f},        {v3(0, 3.0f, 5.3f), 0.36f},
      {v3(0, 3.32f, 6.35f), 0.25f},      {v3(0, 3.42f, 7.0f), 0.2f},
      {v3(-0.62f, 1.42f, 4.18f), 0.12f}, {v3(0.62f, 1.42f, 4.18f), 0.12f},
      {v3(0.45f, 2.35f, 5.5f), 0.2f}};
  std::vector<ArtSphere> fork_upper = {{v3(0, 3.5f, 2.45f), 0.3f},
                                       {v3(-1.1f, 4.05f, 2.91f), 0.14f},
                                       {v3(1.1f, 4.05f, 2.91f), 0.14f},
                                       {v3(-0.6f, 3.85f, 2.72f), 0.14f},
                                       {v3(0.6f, 3.85f, 2.72f), 0.14f},
                                       {fork_point(0, 0.25f, 0.42f), 0.3f},
                                       {fork_point(-kForkHalfSpacing, -0.6f, 0.1f), 0.14f},
                                       {fork_point(kForkHalfSpacing, -0.6f, 0.1f), 0.14f}};
  std::vector<ArtSphere> fork_lower = {{kFrontAxle + v3(0, 1.3f, 0), 0.2f},
                                       {kFrontAxle + v3(0, 1.32f * 0.5f, -1.32f * 0.866f), 0.18f},
                                       {fork_point(-kForkHalfSpacing, -2.0f, 0.12f), 0.13f},
                                       {fork_point(kForkHalfSpacing, -2.0f, 0.12f), 0.13f},
                                       {fork_point(-kForkHalfSpacing, -1.4f, 0.1f), 0.11f},
                                       {fork_point(kForkHalfSpacing, -1.4f, 0.1f), 0.11f}};
  std::vector<ArtSphere> swingarm;
  for (float s : {-1.0f, 1.0f})
    for (float f : {0.12f, 0.42f, 0.72f, 1.0f})
      swingarm.push_back({lerp(kSwingarmPivot, kRearAxle, f) + v3(s * kArmX, 0, 0), 0.14f});
  return write_shp(out + "generic_frame.shp", spheres_in(frame, kFramePos, 0.6f, 5000, 500)) &&
         write_shp(out + "generic_fork_upper.shp",
                   spheres_in(fork_upper, kSteeringHead, 0.6f, 5000, 500)) &&
         write_shp(out + "generic_fork_lower.shp",
                   spheres_in(fork_lower, kForkLowerPos, 0.6f, 5000, 500)) &&
         write_shp(out + "generic_swingarm.shp",
                   spheres_in(swingarm, kSwingarmPos, 0.6f, 5000, 500));
}

bool write_texture(const std::string &out, const Stem &stem) {
  Canvas canvas(kTex, kTex, 3);
  paint_bike_texture(canvas, stem);
  return write_png(out + stem.texture, canvas);
}

}  // namespace

bool make_bike_art(const std::string &out) {
  for (const Stem &stem : kStems) {
    std::string base = out + stem.name;
    if (!write_qm(base + "_frame.qm", build_frame(stem)) ||
        !write_qm(base + "_fork_upper.qm", build_fork_upper()) ||
        !write_qm(base + "_fork_lower.qm", build_fork_lower()) ||
        !write_qm(base + "_swingarm.qm", build_swingarm()) ||
        !write_qm(base + "_side_plates.qm", build_side_plates()) ||
        !write_qm(base + "_front_plate.qm", build_front_plate()) || !write_texture(out, stem)) {
      fprintf(stderr, "gen_model_art: can't write the %s art\n", stem.name);
      return false;
    }
  }
  if (!write_texture(out, kSpecialEdition) || !write_bike_shapes(out)) {
    fprintf(stderr, "gen_model_art: can't write the bike shapes\n");
    return false;
  }
  return true;
}

// The Rabbit Hill course: a lap of about two thirds of a mile laid as a smooth centre line
// through waypoints, graded into rolling grassland with a hill, with banked turns, a rhythm
// section, a tabletop, a double and a wide start chute; then the ground heights and tile map.
#include <math.h>
#include <string.h>

#include <vector>

#include "terrain/terrain.h"
#include "tools/rabbithill.h"

namespace {

const float kPi = 3.14159265358979f;

struct Waypoint {
  float x, z;
};

// The loop in riding order, starting on the finish straight where the start chute joins it. x to
// the east, z to the south, feet; the field is 1536 ft square.
const Waypoint kLoop[] = {
    {700, 1330},  {980, 1334},  {1140, 1310}, {1230, 1230},  // finish straight, turn 1 (left)
    {1270, 1100}, {1300, 900},  {1310, 640},  {1290, 420},   // north straight: rhythm, tabletop
    {1230, 290},  {1110, 230},                               // turn 2 (left)
    {900, 226},   {640, 240},   {470, 270},                  // west straight: the double
    {330, 352},   {258, 452},   {300, 560},                  // up Rabbit Hill, hairpin on top
    {440, 590},   {620, 570},                                // down the hill
    {780, 580},   {900, 640},   {1040, 700},                 // whoops, sweeping right
    {1130, 780},  {1140, 900},  {1080, 990},                 // right-hand hairpin
    {950, 1010},  {820, 960},   {700, 930},                  // back west
    {600, 990},   {610, 1110},  {645, 1250},                 // turn left, final turn (left)
};
const int kLoopPoints = (int)(sizeof(kLoop) / sizeof(kLoop[0]));

// Waypoint indices that features are placed from.
const int kNorthStraight = 4, kWestStraight = 9, kInteriorStraight = 19;

const float kChuteStart = 290, kChuteEnd = 740, kChuteZ = 1330;
const float kGateX = 340;  // where the riders stand

float smooth01(float t) {
  t = t < 0 ? 0 : (t > 1 ? 1 : t);
  return t * t * (3 - 2 * t);
}

// The grassland before any grading: gentle rolls, the hill the track is named for, and banks
// rising toward the field's edges.
float natural_height(float x, float z) {
  float rolls = 7.0f * fractal_noise(x / 420.0f + 3.1f, z / 420.0f + 7.7f, 4, 5);
  float bumps = 0.5f * fractal_noise(x / 28.0f, z / 28.0f, 2, 6);
  float dx = x - 300, dz = z - 440;
  float hill = 25.0f * expf(-(dx * dx + dz * dz) / (2.0f * 165.0f * 165.0f));
  float edge = fminf(fminf(x, 1536 - x), fminf(z, 1536 - z));
  float bank = 9.0f * (1.0f - smooth01(edge / 160.0f));
  return rolls + bumps + hill + bank;
}

// Centripetal Catmull-Rom through the closed waypoint list, resampled every foot.
std::vector<CourseSample> lay_loop(std::vector<float> *knot_s) {
  std::vector<float> px, pz;
  std::vector<int> knot_at;
  const int kSteps = 64;
  for (int i = 0; i < kLoopPoints; i++) {
    const Waypoint &p0 = kLoop[(i + kLoopPoints - 1) % kLoopPoints], &p1 = kLoop[i];
    const Waypoint &p2 = kLoop[(i + 1) % kLoopPoints], &p3 = kLoop[(i + 2) % kLoopPoints];
    auto knot = [](const Waypoint &a, const Waypoint &b) {
      return sqrtf(hypotf(b.x - a.x, b.z - a.z));
    };
    float t0 = 0, t1 = t0 + knot(p0, p1), t2 = t1 + knot(p1, p2), t3 = t2 + knot(p2, p3);
    knot_at.push_back((int)px.size());
    for (int k = 0; k < kSteps; k++) {
      float t = t1 + (t2 - t1) * (float)k / kSteps;
      auto lerp = [](float a, float b, float ta, float tb, float t) {
        return (tb - t) / (tb - ta) * a + (t - ta) / (tb - ta) * b;
      };
      float a1x = lerp(p0.x, p1.x, t0, t1, t), a1z = lerp(p0.z, p1.z, t0, t1, t);
      float a2x = lerp(p1.x, p2.x, t1, t2, t), a2z = lerp(p1.z, p2.z, t1, t2, t);
      float a3x = lerp(p2.x, p3.x, t2, t3, t), a3z = lerp(p2.z, p3.z, t2, t3, t);
      float b1x = lerp(a1x, a2x, t0, t2, t), b1z = lerp(a1z, a2z, t0, t2, t);
      float b2x = lerp(a2x, a3x, t1, t3, t), b2z = lerp(a2z, a3z, t1, t3, t);
      px.push_back(lerp(b1x, b2x, t1, t2, t));
      pz.push_back(lerp(b1z, b2z, t1, t2, t));
    }
  }
  int m = (int)px.size();
  std::vector<float> cum(m + 1, 0);
  for (int i = 0; i < m; i++)
    cum[i + 1] = cum[i] + hypotf(px[(i + 1) % m] - px[i], pz[(i + 1) % m] - pz[i]);
  for (int i = 0; i < kLoopPoints; i++) knot_s->push_back(cum[knot_at[i]]);
  float length = cum[m];
  int count = (int)floorf(length);
  std::vector<CourseSample> out(count);
  int seg = 0;
  for (int i = 0; i < count; i++) {
    float s = length * (float)i / (float)count;
    while (cum[seg + 1] < s) seg++;
    float f = (s - cum[seg]) / (cum[seg + 1] - cum[seg]);
    CourseSample &c = out[i];
    memset(&c, 0, sizeof(c));
    c.x = px[seg] + (px[(seg + 1) % m] - px[seg]) * f;
    c.z = pz[seg] + (pz[(seg + 1) % m] - pz[seg]) * f;
    c.s = s;
  }
  return out;
}

// Directions and smoothed curvature of a path of 1 ft samples.
void orient(std::vector<CourseSample> &path, int closed) {
  int n = (int)path.size();
  auto at = [&](int i) -> CourseSample & {
    return path[closed ? ((i % n) + n) % n : (i < 0 ? 0 : (i >= n ? n - 1 : i))];
  };
  for (int i = 0; i < n; i++) {
    float dx = at(i + 1).x - at(i - 1).x, dz = at(i + 1).z - at(i - 1).z;
    float len = hypotf(dx, dz);
    path[i].dx = dx / len;
    path[i].dz = dz / len;
  }
  // Turning per foot from the heading change over four samples (about 4 ft).
  float step = n > 1 ? path[1].s - path[0].s : 1.0f;
  std::vector<float> raw(n);
  for (int i = 0; i < n; i++) {
    float a0 = atan2f(at(i - 2).dz, at(i - 2).dx), a1 = atan2f(at(i + 2).dz, at(i + 2).dx);
    float d = a1 - a0;
    while (d > kPi) d -= 2 * kPi;
    while (d < -kPi) d += 2 * kPi;
    raw[i] = d / (4 * step);
  }
  const int kWindow = 14;
  for (int i = 0; i < n; i++) {
    float sum = 0;
    int used = 0;
    for (int k = -kWindow; k <= kWindow; k++) {
      int j = i + k;
      if (closed) j = ((j % n) + n) % n;
      else if (j < 0 || j >= n) continue;
      sum += raw[j];
      used++;
    }
    path[i].curvature = sum / (float)used;
  }
}

// Longitudinal jump and roller profiles, in ft above the graded ground, at distance u into a
// feature. Flights below are v^2 sin(2 lip angle) / g back to lip height, g = 32 ft/s^2.
float ramp_up(float u, float length, float height, float bend) {  // concave face up to its lip
  float t = u / length;
  return height * powf(t < 0 ? 0 : (t > 1 ? 1 : t), bend);
}
float ramp_down(float u, float length, float height) {  // rounded crest, smooth run-out
  float t = u / length;
  t = t < 0 ? 0 : (t > 1 ? 1 : t);
  return height * (1 - smooth01(t));
}

struct Feature {
  float start;  // s of the feature's first foot
  int kind;     // 0 rollers, 1 tabletop, 2 double, 3 whoops
};

// Rollers: seven 3 ft humps 22 ft apart, rideable at speed by pumping or doubling.
float rollers(float u) {
  const float kWave = 22, kHeight = 3.0f;
  if (u < 0 || u > 7 * kWave) return 0;
  return kHeight * (0.5f - 0.5f * cosf(2 * kPi * u / kWave));
}

// Tabletop: a 5 ft face over 16 ft (21 degrees at the lip), a 45 ft flat top, a 24 ft landing.
// A rider at 30 mph flies 41 ft and lands on the top; 35 to 40 mph (56 to 73 ft) reach the
// landing.
float tabletop(float u) {
  const float kFace = 16, kTop = 45, kLanding = 24, kHeight = 5;
  if (u < 0 || u > kFace + kTop + kLanding) return 0;
  if (u < kFace) return ramp_up(u, kFace, kHeight, 1.25f);
  if (u < kFace + kTop) return kHeight;
  return ramp_down(u - kFace - kTop, kLanding, kHeight);
}

// Double: a 6 ft take-off over 18 ft (20 degrees at the lip), its back side, a gap, and a 7 ft
// landing mound whose crest is 52 ft beyond the lip, with a 3 ft top and a 30 ft landing face.
// A rider flies 53 ft at 35 mph, 69 ft at 40 mph and 88 ft at 45 mph: the landing catches
// 35 to 45 mph; slower riders case the landing's back.
float double_jump(float u) {
  const float kFace = 18, kBack = 14, kGap = 52, kHeight = 6, kLandHeight = 7;
  const float kLandBack = 16, kLandTop = 3, kLanding = 30;
  float lip = kFace, crest = lip + kGap;
  if (u < 0) return 0;
  if (u < lip) return ramp_up(u, kFace, kHeight, 1.1f);
  if (u < lip + kBack) return ramp_down(u - lip, kBack, kHeight);
  if (u < crest - kLandBack) return 0;
  if (u < crest) return kLandHeight * smooth01((u - (crest - kLandBack)) / kLandBack);
  if (u < crest + kLandTop) return kLandHeight;
  if (u < crest + kLandTop + kLanding) return ramp_down(u - crest - kLandTop, kLanding, kLandHeight);
  return 0;
}

// Whoops: eight 2 ft bumps 14 ft apart; skimmed at speed, ridden through slowly.
float whoops(float u) {
  const float kWave = 14, kHeight = 2.0f;
  if (u < 0 || u > 8 * kWave) return 0;
  return kHeight * (0.5f - 0.5f * cosf(2 * kPi * u / kWave));
}

float feature_height(const std::vector<Feature> &features, float s, float lap) {
  float h = 0;
  for (const Feature &f : features) {
    float u = s - f.start;
    if (u < -lap / 2) u += lap;
    if (u > lap / 2) u -= lap;
    if (f.kind == 0) h += rollers(u);
    if (f.kind == 1) h += tabletop(u);
    if (f.kind == 2) h += double_jump(u);
    if (f.kind == 3) h += whoops(u);
  }
  return h;
}

// Grades the loop: the ground under the centre line smoothed over 100 ft, the features on top,
// banking and widening from curvature.
void grade_loop(Course *course, const std::vector<float> &knot_s) {
  std::vector<CourseSample> &loop = course->loop;
  int n = (int)loop.size();
  std::vector<float> ground(n);
  for (int i = 0; i < n; i++) ground[i] = natural_height(loop[i].x, loop[i].z);
  std::vector<Feature> features = {
      {knot_s[kNorthStraight] + 70, 0},
      {knot_s[kNorthStraight] + 330, 1},
      {knot_s[kWestStraight] + 120, 2},
      {knot_s[kInteriorStraight] + 30, 3},
  };
  const int kWindow = 50;
  for (int i = 0; i < n; i++) {
    float sum = 0;
    for (int k = -kWindow; k <= kWindow; k++) sum += ground[((i + k) % n + n) % n];
    CourseSample &c = loop[i];
    c.height = sum / (2 * kWindow + 1) + feature_height(features, c.s, course->lap_length);
    float turn = fabsf(c.curvature);
    // The final turn runs flat onto the finish straight, where the start chute joins it level.
    float from_merge = fminf(c.s, course->lap_length - c.s);
    c.bank = fminf(turn * 320.0f, 6.5f) * smooth01((from_merge - 30.0f) / 90.0f);
    c.half_width = 14.0f + fminf(turn * 150.0f, 3.0f);
  }
}

// Height of the graded surface at lateral offset d (ft, > 0 to the rider's right).
float surface_height(const CourseSample &c, float d) {
  float outside = c.curvature > 0 ? -d : d;  // a right turn banks its left side up
  float f = (outside / c.half_width + 1) * 0.5f;
  f = f < 0 ? 0 : (f > 1 ? 1 : f);
  return c.height + c.bank * f * f;
}

// The start chute: straight and flat, 100 ft wide at the gates, narrowing into the loop's width
// where it joins the finish straight.
void lay_chute(Course *course) {
  std::vector<CourseSample> &chute = course->chute;
  int count = (int)(kChuteEnd - kChuteStart) + 1;
  chute.resize(count);
  float start_height = natural_height(kGateX, kChuteZ);
  // Its end meets the loop's surface exactly where the loop runs past it (still banked from the
  // final turn).
  const CourseSample *join = &course->loop[0];
  float best = 1e30f;
  for (const CourseSample &c : course->loop) {
    float d2 = (c.x - kChuteEnd) * (c.x - kChuteEnd) + (c.z - kChuteZ) * (c.z - kChuteZ);
    if (d2 < best) best = d2, join = &c;
  }
  float end_height =
      surface_height(*join, (kChuteEnd - join->x) * -join->dz + (kChuteZ - join->z) * join->dx);
  for (int i = 0; i < count; i++) {
    CourseSample &c = chute[i];
    memset(&c, 0, sizeof(c));
    c.x = kChuteStart + (float)i;
    c.z = kChuteZ;
    c.dx = 1;
    c.dz = 0;
    c.s = (float)i;
    float f = (float)i / (float)(count - 1);
    c.height = start_height + (end_height - start_height) * smooth01(f);
    float narrow = smooth01((c.x - 420) / 220);
    c.half_width = 50 - 36 * narrow;
  }
  course->chute_gate_s = kGateX - kChuteStart;
  course->chute_check_s = 580 - kChuteStart;
}

// Per grid vertex and path: the nearest centre-line sample within reach.
struct Nearest {
  float distance2;
  int index;  // -1 none
};

void find_nearest(const std::vector<CourseSample> &path, const Terrain *t,
                  std::vector<Nearest> *out) {
  int n = t->vertex_count;
  out->assign((size_t)n * n, Nearest{1e30f, -1});
  for (int i = 0; i < (int)path.size(); i++) {
    const CourseSample &c = path[i];
    float reach = c.half_width + 45.0f;
    int c0 = (int)floorf((c.x - reach) / t->spacing), c1 = (int)ceilf((c.x + reach) / t->spacing);
    int r0 = (int)floorf((c.z - reach) / t->spacing), r1 = (int)ceilf((c.z + reach) / t->spacing);
    for (int row = r0 < 0 ? 0 : r0; row <= r1 && row < n; row++) {
      for (int col = c0 < 0 ? 0 : c0; col <= c1 && col < n; col++) {
        float dx = (float)col * t->spacing - c.x, dz = (float)row * t->spacing - c.z;
        float d2 = dx * dx + dz * dz;
        Nearest &best = (*out)[(size_t)row * n + col];
        if (d2 < best.distance2 && d2 <= reach * reach) best = Nearest{d2, i};
      }
    }
  }
}

// The ragged edge between dirt and grass, a foot or so either way.
float edge_wobble(float x, float z) { return 2.6f * (fractal_noise(x / 9.0f, z / 9.0f, 3, 71) - 0.5f); }

}  // namespace

void build_course(Course *course, Terrain *t) {
  std::vector<float> knot_s;
  course->loop = lay_loop(&knot_s);
  course->lap_length = (float)course->loop.size();
  orient(course->loop, 1);
  grade_loop(course, knot_s);
  lay_chute(course);
  // Timing gates: the finish line on the finish straight, the others evenly around the lap.
  const int kGates = 14;
  const float kFinish = 150;
  course->gate_s.clear();
  for (int i = 1; i < kGates; i++)
    course->gate_s.push_back(fmodf(kFinish + course->lap_length * (float)i / kGates, course->lap_length));
  course->gate_s.push_back(kFinish);

  std::vector<Nearest> nearest[2];
  const std::vector<CourseSample> *paths[2] = {&course->loop, &course->chute};
  for (int p = 0; p < 2; p++) find_nearest(*paths[p], t, &nearest[p]);
  int n = t->vertex_count;
  std::vector<uint8_t> dirt((size_t)n * n, 0);
  for (int row = 0; row < n; row++) {
    for (int col = 0; col < n; col++) {
      float x = (float)col * t->spacing, z = (float)row * t->spacing;
      float natural = natural_height(x, z);
      float h = natural;
      // Where the chute and the loop meet, the path whose edge is farther away (the one the
      // vertex lies deeper inside) shapes the ground.
      const CourseSample *c = nullptr;
      float d = 0, beyond = 1e30f;
      for (int p = 0; p < 2; p++) {
        const Nearest &near = nearest[p][(size_t)row * n + col];
        if (near.index < 0) continue;
        const CourseSample &cp = (*paths[p])[near.index];
        float dp = (x - cp.x) * -cp.dz + (z - cp.z) * cp.dx;
        // Past the open end of the chute the along-track distance counts too.
        float along = fabsf((x - cp.x) * cp.dx + (z - cp.z) * cp.dz) - 1.0f;
        float out = fabsf(dp) - cp.half_width;
        if (along > 0) out = fmaxf(out, along);
        if (out < beyond) {
          beyond = out;
          c = &cp;
          d = dp;
        }
      }
      if (c) {
        if (beyond <= 0) {
          h = surface_height(*c, d);
        } else {
          float side = fmaxf(-c->half_width, fminf(c->half_width, d));
          float edge = surface_height(*c, side);
          // Slopes off the track stay below about 37 degrees, however high the fill.
          float shoulder = fminf(42.0f, 6.0f + 2.0f * fabsf(edge - natural));
          float f = beyond / shoulder;
          h = f >= 1 ? natural : edge + (natural - edge) * smooth01(f);
        }
        dirt[(size_t)row * n + col] = beyond <= edge_wobble(x, z);
      }
      t->heights[(size_t)row * n + col] = h;
    }
  }
  int side = 1 << t->size_exponent;
  for (int tz = 0; tz < side; tz++) {
    for (int tx = 0; tx < side; tx++) {
      auto grass = [&](int c, int r) { return dirt[(size_t)(2 * r) * n + 2 * c] ? 0 : 1; };
      int mask = grass(tx, tz) << 3 | grass(tx + 1, tz) << 2 | grass(tx, tz + 1) << 1 |
                 grass(tx + 1, tz + 1);
      t->tile_map[(size_t)tz * side + tx] = (uint8_t)(mask == 0 ? 0 : (mask == 15 ? 1 : 2 + mask));
    }
  }
}

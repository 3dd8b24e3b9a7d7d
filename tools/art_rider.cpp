// The rider art: the skinned rider body (nine bones, authored in the rest pose of the rider
// drawing: arms straight out along x, legs hanging along -y), the first-person body, the back
// number plate, the helmet, their two textures and the rider's collision shape.
#include <stdio.h>

#include "tools/art.h"

namespace {

// Bones of the rider drawing and their rest pivots (ft, the rider model's own frame).
enum {
  kLeftForearm,
  kRightForearm,
  kLeftUpperArm,
  kRightUpperArm,
  kLeftShin,
  kRightShin,
  kLeftThigh,
  kRightThigh,
  kTorso
};
const float kShoulderX = 0.556f, kElbowX = 1.456f, kArmY = 0.875f, kRestZ = 0.01f;
const float kHipX = 0.269f, kHipY = -0.88f, kKneeY = -2.208f, kFootY = -3.909f;
const float kHandX = kElbowX + 1.15f;  // the grip: one forearm length past the elbow

float clamp01(float v) { return v < 0 ? 0 : v > 1 ? 1 : v; }

// Arms: the shoulder end blends into the torso, the elbow between upper arm and forearm.
void arm_weights(V3 p, float w[kArtBones]) {
  float ax = fabsf(p.x);
  float fore = clamp01((ax - (kElbowX - 0.07f)) / 0.14f);
  float torso = clamp01((kShoulderX + 0.07f - ax) / 0.14f);
  bool left = p.x < 0;
  w[kTorso] = torso;
  w[left ? kLeftUpperArm : kRightUpperArm] = (1 - torso) * (1 - fore);
  w[left ? kLeftForearm : kRightForearm] = (1 - torso) * fore;
}

// Legs: the top of the thigh blends into the torso, the knee between thigh and shin.
void leg_weights(V3 p, float w[kArtBones]) {
  float shin = clamp01((kKneeY + 0.07f - p.y) / 0.14f);
  float torso = clamp01((p.y - (kHipY - 0.1f)) / 0.16f);
  bool left = p.x < 0;
  w[kTorso] = torso;
  w[left ? kLeftThigh : kRightThigh] = (1 - torso) * (1 - shin);
  w[left ? kLeftShin : kRightShin] = (1 - torso) * shin;
}

void torso_weights(V3, float w[kArtBones]) { w[kTorso] = 1; }

// The riding-gear texture: 256 x 256.
const int kTex = 256;
UvRect region(int x0, int y0, int x1, int y1) {
  float i = 2.0f / kTex;
  return UvRect{x0 / (float)kTex + i, y0 / (float)kTex + i, x1 / (float)kTex - i,
                y1 / (float)kTex - i};
}
const UvRect kJersey = region(0, 0, 128, 128), kSleeve = region(128, 0, 256, 64),
             kPants = region(128, 64, 256, 128), kGlove = region(0, 128, 32, 160),
             kBoot = region(32, 128, 64, 160), kSole = region(64, 128, 96, 160),
             kBrace = region(96, 128, 128, 160);

// A limb along axis dir (unit) through stations at distances along it from start, each with
// half extents (a across, b the other way).
void limb(ArtPart &part, V3 start, V3 dir, V3 up, const std::vector<float> &at,
          const std::vector<float> &a, const std::vector<float> &b, UvRect rect) {
  std::vector<Section> sections;
  for (size_t i = 0; i < at.size(); i++)
    sections.push_back(section(start + dir * at[i], dir, up, a[i], b[i], 2.2f));
  loft(part, sections, 14, rect);
}

void build_arm(ArtPart &cloth, float side, bool upper) {
  size_t first = cloth.vertices.size();
  V3 dir = v3(side, 0, 0);
  if (upper)
    limb(cloth, v3(side * 0.42f, kArmY, kRestZ), dir, v3(0, 1, 0), {0, 0.3f, 0.8f, 1.1f},
         {0.17f, 0.165f, 0.145f, 0.135f}, {0.16f, 0.155f, 0.14f, 0.13f}, kSleeve);
  limb(cloth, v3(side * (kElbowX - 0.08f), kArmY, kRestZ), dir, v3(0, 1, 0), {0, 0.3f, 0.85f, 1.1f},
       {0.14f, 0.145f, 0.12f, 0.11f}, {0.135f, 0.14f, 0.115f, 0.105f}, kSleeve);
  set_weights(cloth, first, arm_weights);
}

void build_glove(ArtPart &part, float side) {
  size_t first = part.vertices.size();
  limb(part, v3(side * (kHandX - 0.2f), kArmY, kRestZ), v3(side, 0, 0), v3(0, 1, 0),
       {0, 0.08f, 0.24f, 0.36f}, {0.1f, 0.125f, 0.13f, 0.08f}, {0.1f, 0.115f, 0.12f, 0.08f},
       kGlove);
  set_weights(part, first, arm_weights);
}

void build_leg(ArtPart &cloth, ArtPart &boots, float side) {
  size_t first = cloth.vertices.size();
  V3 down = v3(0, -1, 0), hip = v3(side * kHipX, kHipY + 0.16f, kRestZ);
  limb(cloth, hip, down, v3(0, 0, 1), {0, 0.4f, 1.0f, 1.58f}, {0.2f, 0.215f, 0.19f, 0.17f},
       {0.23f, 0.25f, 0.21f, 0.18f}, kPants);
  limb(cloth, v3(side * kHipX, kKneeY + 0.06f, kRestZ), down, v3(0, 0, 1), {0, 0.4f, 0.75f},
       {0.16f, 0.155f, 0.15f}, {0.165f, 0.16f, 0.155f}, kPants);
  set_weights(cloth, first, leg_weights);
  // Knee brace over the front of the knee, tall motocross boots, the foot ahead of the ankle
  // with its sole level with the end of the shin (the footpeg).
  size_t boot_first = boots.vertices.size();
  box(boots, v3(side * kHipX, kKneeY, kRestZ - 0.15f), 0.13f, 0.22f, 0.07f, kBrace);
  limb(boots, v3(side * kHipX, kKneeY - 0.5f, kRestZ), down, v3(0, 0, 1), {0, 0.5f, 1.05f, 1.16f},
       {0.175f, 0.17f, 0.16f, 0.16f}, {0.185f, 0.18f, 0.175f, 0.17f}, kBoot);
  box(boots, v3(side * kHipX, kFootY + 0.1f, kRestZ - 0.14f), 0.14f, 0.09f, 0.34f, kBoot);
  box(boots, v3(side * kHipX, kFootY + 0.005f, kRestZ - 0.14f), 0.15f, 0.012f, 0.37f, kSole);
  set_weights(boots, boot_first, leg_weights);
}

// The jersey over the chest and the pants' seat below it; the torso bone carries both.
void build_torso(ArtPart &cloth) {
  size_t first = cloth.vertices.size();
  std::vector<Section> jersey;
  const float ys[] = {-0.45f, -0.1f, 0.3f, 0.62f, 0.86f, 0.98f, 1.08f};
  const float hw[] = {0.37f, 0.38f, 0.45f, 0.5f, 0.44f, 0.26f, 0.15f};
  const float hd[] = {0.26f, 0.27f, 0.3f, 0.3f, 0.25f, 0.2f, 0.14f};
  for (int i = 0; i < 7; i++)
    jersey.push_back(
        section(v3(0, ys[i], kRestZ - 0.02f), v3(0, 1, 0), v3(0, 0, 1), hw[i], hd[i], 2.4f));
  loft(cloth, jersey, 20, kJersey);
  std::vector<Section> seat;
  const float py[] = {-1.1f, -0.82f, -0.52f, -0.36f};
  const float pw[] = {0.33f, 0.37f, 0.36f, 0.35f};
  const float pd[] = {0.24f, 0.27f, 0.26f, 0.25f};
  for (int i = 0; i < 4; i++)
    seat.push_back(section(v3(0, py[i], kRestZ), v3(0, 1, 0), v3(0, 0, 1), pw[i], pd[i], 2.4f));
  loft(cloth, seat, 20, kPants);
  set_weights(cloth, first, torso_weights);
}

ArtModel build_rider(bool first_person) {
  ArtModel m;
  m.bones = kArtBones;
  ArtPart &cloth = m.part(12, 0.15f);
  ArtPart &boots = m.part(35, 0.4f);
  ArtPart &gloves = m.part(10, 0.1f);
  // The first-person body leaves out what would fill the rider's own view: torso and upper arms.
  if (!first_person) build_torso(cloth);
  for (float side : {-1.0f, 1.0f}) {
    build_arm(cloth, side, !first_person);
    build_leg(cloth, boots, side);
    build_glove(gloves, side);
  }
  return m;
}

// The number plate on the jersey's back, curved with it between y 0.15 and 0.65.
ArtModel build_rider_plate() {
  ArtModel m;
  m.bones = kArtBones;
  ArtPart &plate = m.part(20, 0.2f);
  const int columns = 8, rows = 4;
  const float half = 0.24f, y0 = 0.15f, y1 = 0.65f, e = 2.4f;
  auto back = [&](float x, float y) {
    float f = (y - 0.3f) / 0.32f;  // the jersey widens from 0.45 to 0.5 ft here
    float hw = 0.45f + 0.05f * clamp01(f), hd = 0.3f;
    float z = hd * powf(1 - powf(fabsf(x) / hw, e), 1 / e);
    return v3(x, y, kRestZ - 0.02f + z + 0.025f);
  };
  for (int r = 0; r < rows; r++) {
    for (int c = 0; c < columns; c++) {
      float xa = -half + 2 * half * c / columns, xb = -half + 2 * half * (c + 1) / columns;
      float ya = y0 + (y1 - y0) * r / rows, yb = y0 + (y1 - y0) * (r + 1) / rows;
      UvRect cell = {(float)c / columns, 1 - (float)(r + 1) / rows, (float)(c + 1) / columns,
                     1 - (float)r / rows};
      quad(plate, back(xa, ya), back(xb, ya), back(xb, yb), back(xa, yb), cell);
    }
  }
  set_weights(plate, 0, torso_weights);
  return m;
}

// The helmet in the head frame: origin at the rider's look point, +z to the back of the head.
ArtModel build_head() {
  const int kHelmetTex = 128;
  auto hr = [&](int x0, int y0, int x1, int y1) {
    float i = 2.0f / kHelmetTex;
    return UvRect{x0 / (float)kHelmetTex + i, y0 / (float)kHelmetTex + i,
                  x1 / (float)kHelmetTex - i, y1 / (float)kHelmetTex - i};
  };
  const UvRect shell_art = hr(0, 0, 128, 64), lens = hr(0, 64, 32, 96), strap = hr(32, 64, 64, 96),
               peak = hr(64, 64, 96, 96), trim = hr(96, 64, 128, 96);
  ArtModel m;
  ArtPart &shell = m.part(60, 0.6f);
  std::vector<Section> dome;
  const V3 centre = v3(0, 0.1f, 0.03f);
  for (int i = 0; i <= 10; i++) {
    float z = -0.49f + 0.98f * i / 10, k = sqrtf(fmaxf(0.0004f, 1 - (z / 0.49f) * (z / 0.49f)));
    dome.push_back(section(centre + v3(0, 0, z), v3(0, 0, 1), v3(0, 1, 0), 0.41f * k, 0.44f * k));
  }
  loft(shell, dome, 24, shell_art);
  // The chin bar juts forward and down; the peak sticks out over the goggles.
  std::vector<Section> chin;
  chin.push_back(section(v3(0, -0.12f, -0.25f), v3(0, -0.25f, -1), v3(0, 1, 0), 0.3f, 0.13f));
  chin.push_back(section(v3(0, -0.18f, -0.5f), v3(0, -0.25f, -1), v3(0, 1, 0), 0.2f, 0.1f));
  chin.push_back(section(v3(0, -0.22f, -0.63f), v3(0, -0.25f, -1), v3(0, 1, 0), 0.09f, 0.06f));
  loft(shell, chin, 16, trim);
  std::vector<Section> visor;
  visor.push_back(section(v3(0, 0.44f, -0.2f), v3(0, 0.1f, -1), v3(0, 1, 0), 0.3f, 0.02f));
  visor.push_back(section(v3(0, 0.45f, -0.55f), v3(0, 0.1f, -1), v3(0, 1, 0), 0.31f, 0.02f));
  visor.push_back(section(v3(0, 0.48f, -0.8f), v3(0, 0.1f, -1), v3(0, 1, 0), 0.24f, 0.015f));
  loft(shell, visor, 12, peak);
  ArtPart &goggles = m.part(90, 0.9f);
  box(goggles, v3(0, 0.12f, -0.43f), v3(1, 0, 0), v3(0, 1, 0), v3(0, 0, 1), 0.27f, 0.085f, 0.06f,
      lens);
  std::vector<Section> band;
  for (int i = 0; i <= 24; i++) {
    float a = 6.2831853f * i / 24;
    V3 p = centre + v3(0.412f * sinf(a), 0.02f, -0.492f * cosf(a));
    V3 t = v3(0.412f * cosf(a), 0, 0.492f * sinf(a));
    band.push_back(section(p, t, v3(0, 1, 0), 0.015f, 0.05f));
  }
  loft(goggles, band, 6, strap, false, false);
  return m;
}

void paint_riding_gear(Canvas &c) {
  const float navy[3] = {0.08f, 0.12f, 0.35f}, yellow[3] = {0.98f, 0.82f, 0.1f};
  const float white[3] = {0.93f, 0.93f, 0.93f}, grey[3] = {0.42f, 0.43f, 0.46f};
  const float black[3] = {0.06f, 0.06f, 0.07f};
  // Jersey (128 x 128): s round the body from the left side (0.25 back, 0.5 right, 0.75 front),
  // t from the waist (top rows) up to the collar (bottom rows).
  for (int y = 0; y < 128; y++) {
    for (int x = 0; x < 128; x++) {
      float s = x / 128.0f, t = y / 128.0f;
      const float *colour = navy;
      float side = fminf(fabsf(s - 0.0f), fminf(fabsf(s - 0.5f), fabsf(s - 1.0f)));
      if (side < 0.05f) colour = white;
      if (t > 0.72f) colour = yellow;  // the shoulder yoke and collar
      if (t > 0.42f && t < 0.5f && fabsf(s - 0.75f) < 0.2f) colour = yellow;  // chest band
      float n = (hash01(x, y, 31) - 0.5f) * 0.03f;
      float v[3] = {colour[0] + n, colour[1] + n, colour[2] + n};
      c.set(x, y, v);
    }
  }
  // Sleeves (128 x 64): t from the shoulder to the cuff; a yellow cuff band.
  for (int y = 0; y < 64; y++)
    for (int x = 128; x < 256; x++) c.set(x, y, y > 50 ? yellow : (y > 44 ? white : navy));
  // Pants (128 x 64): grey with a yellow stripe down the outside of each leg.
  for (int y = 64; y < 128; y++) {
    for (int x = 128; x < 256; x++) {
      float s = (x - 128) / 128.0f;
      bool stripe = fabsf(s - 0.0f) < 0.06f || fabsf(s - 1.0f) < 0.06f || fabsf(s - 0.5f) < 0.06f;
      c.set(x, y, stripe ? yellow : grey);
    }
  }
  c.fill(0, 128, 32, 160, black);  // gloves
  for (int x = 0; x < 32; x += 8) c.fill(x, 140, x + 3, 148, yellow);
  c.fill(32, 128, 64, 160, white);  // boots, with black buckle straps
  for (int y = 132; y < 160; y += 7) c.fill(32, y, 64, y + 2, black);
  c.fill(64, 128, 96, 160, black);   // soles
  c.fill(96, 128, 128, 160, black);  // knee braces
  c.fill(0, 160, 256, 256, grey);
}

void paint_helmet(Canvas &c) {
  const float white[3] = {0.95f, 0.95f, 0.95f}, yellow[3] = {0.98f, 0.82f, 0.1f};
  const float navy[3] = {0.08f, 0.12f, 0.35f}, lens[3] = {0.15f, 0.2f, 0.3f};
  const float black[3] = {0.05f, 0.05f, 0.06f};
  for (int y = 0; y < 64; y++) {
    for (int x = 0; x < 128; x++) {
      // s runs round the shell from its left side; bands sweep from front to back.
      float s = x / 128.0f;
      float wave = 0.5f + 0.12f * sinf(s * 6.2831853f * 2);
      float t = y / 64.0f;
      const float *colour = white;
      if (fabsf(t - wave) < 0.08f) colour = yellow;
      if (fabsf(t - wave - 0.14f) < 0.03f) colour = navy;
      c.set(x, y, colour);
    }
  }
  c.fill(0, 64, 32, 96, lens);
  c.fill(32, 64, 64, 96, yellow);
  c.fill(64, 64, 96, 96, navy);
  c.fill(96, 64, 128, 96, white);
  c.fill(0, 96, 128, 128, black);
}

}  // namespace

bool make_rider_art(const std::string &out) {
  Canvas gear(kTex, kTex, 3), helmet(128, 128, 3);
  paint_riding_gear(gear);
  paint_helmet(helmet);
  // The rider's shape on the rider body: hips, middle, shoulders and head.
  std::vector<ArtSphere> rider = {{v3(0, -0.57f, 0.67f), 0.42f, 0.6f, 2500, 250},
                                  {v3(0, 0.0f, 0.0f), 0.45f, 0.6f, 2500, 250},
                                  {v3(0, 0.55f, -0.62f), 0.42f, 0.6f, 2500, 250},
                                  {v3(0, 0.92f, -0.92f), 0.45f, 0.6f, 2500, 250}};
  if (!write_qm(out + "rider_body.qm", build_rider(false)) ||
      !write_qm(out + "rider_body_fp.qm", build_rider(true)) ||
      !write_qm(out + "rider_plate.qm", build_rider_plate()) ||
      !write_qm(out + "rider_head.qm", build_head()) || !write_png(out + "rider_body.png", gear) ||
      !write_png(out + "rider_head.png", helmet) || !write_shp(out + "generic_rider.shp", rider)) {
    fprintf(stderr, "gen_model_art: can't write the rider art\n");
    return false;
  }
  return true;
}

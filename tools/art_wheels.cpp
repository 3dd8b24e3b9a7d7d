// The wheel art: the front and rear wheel models (knobby tyre, rim, spokes, hub, brake disc and
// on the rear the sprocket) in their wheel body's frame, axle along x, the "wheels.png" texture
// and the two wheel shapes. The tyres reach the tyre radii of the built-in geometry.
#include <stdio.h>

#include "tools/art.h"

namespace {

const int kTex = 128, kCell = 32;
UvRect cell(int column, int row) { return uv_cell(column, row, kCell, kTex); }
const UvRect kTread = cell(0, 0), kSidewall = cell(1, 0), kRim = cell(2, 0), kSpoke = cell(3, 0);
const UvRect kHub = cell(0, 1), kDisc = cell(1, 1), kSprocket = cell(2, 1), kKnob = cell(3, 1);

struct WheelSize {
  float tyre_centre, tyre_radial, tyre_half_width;  // the tyre carcass section
  float rim_inner, rim_outer, rim_half_width;
  float hub_half_width, flange_x;
  float disc_x, disc_inner, disc_outer;  // disc_x < 0: the disc is on the left
  bool sprocket;
};

// Front: 0.833 ring + 0.333 tube = 1.167 ft outside; rear: 0.75 + 0.333 = 1.083 ft.
const WheelSize kFront = {0.99f, 0.135f, 0.13f,  0.84f, 0.885f, 0.09f,
                          0.3f,  0.19f,  -0.24f, 0.26f, 0.44f,  false};
const WheelSize kRear = {0.905f, 0.135f, 0.19f, 0.745f, 0.79f, 0.12f,
                         0.33f,  0.22f,  0.25f, 0.2f,   0.36f, true};

// A closed ring section in the (x, r) plane, counter-clockwise.
std::vector<float> ring_section(float rc, float hr, float hw, int points, float e) {
  std::vector<float> xr;
  for (int i = 0; i < points; i++) {
    float a = 6.2831853f * i / points, c = cosf(a), s = sinf(a);
    float px = (c < 0 ? -1 : 1) * powf(fabsf(c), 2 / e),
          pr = (s < 0 ? -1 : 1) * powf(fabsf(s), 2 / e);
    xr.push_back(hw * px);
    xr.push_back(rc + hr * pr);
  }
  return xr;
}

// An annulus at x from inner to outer radius, thickness along x.
std::vector<float> annulus(float x, float thickness, float inner, float outer) {
  return {x - thickness / 2, inner, x + thickness / 2, inner,
          x + thickness / 2, outer, x - thickness / 2, outer};
}

// The steps of a wheel's round shapes; the far variant, seen from 32 ft on where a wheel is some
// twenty pixels across, has fewer of them and no knobs or sprocket teeth (a knob would be a
// third of a pixel there).
struct WheelSteps {
  int round, section, hub, disc, spoke_sides, knobs, teeth;
};
const WheelSteps kNearSteps = {48, 20, 24, 40, 4, 44, 48};
const WheelSteps kFarSteps = {24, 10, 12, 20, 3, 0, 0};

ArtModel build_wheel(const WheelSize &w, const WheelSteps &steps) {
  ArtModel m;
  const V3 o = v3(0, 0, 0);
  ArtPart &tyre = m.part(6, 0.12f);
  revolve(tyre, o,
          ring_section(w.tyre_centre, w.tyre_radial, w.tyre_half_width, steps.section, 2.6f),
          steps.round, kSidewall, true, true);
  float top = w.tyre_centre + w.tyre_radial;
  const int knobs = steps.knobs;
  for (int i = 0; i < knobs; i++) {
    float a = 6.2831853f * (i + 0.5f) / knobs;
    V3 out = v3(0, cosf(a), sinf(a)), along = v3(0, -sinf(a), cosf(a));
    // Centre knobs alternate with pairs of shoulder knobs, as on a motocross tyre.
    float xs[2] = {0, 0};
    int count = 1;
    if (i % 2) {
      xs[0] = -w.tyre_half_width * 0.62f;
      xs[1] = w.tyre_half_width * 0.62f;
      count = 2;
    }
    for (int k = 0; k < count; k++) {
      float drop = count == 2 ? 0.03f : 0;  // the shoulder curves away from the tread
      box(tyre, out * (top - drop + 0.008f) + v3(xs[k], 0, 0), v3(1, 0, 0), out, along,
          w.tyre_half_width * 0.3f, 0.03f, 0.045f, kKnob);
    }
  }
  ArtPart &alloy = m.part(60, 0.7f);
  revolve(alloy, o,
          {-w.rim_half_width, w.rim_inner, w.rim_half_width, w.rim_inner, w.rim_half_width,
           w.rim_outer + 0.015f, w.rim_half_width * 0.75f, w.rim_outer, -w.rim_half_width * 0.75f,
           w.rim_outer, -w.rim_half_width, w.rim_outer + 0.015f},
          steps.round, kRim, false, true);
  float hx = w.hub_half_width, fx = w.flange_x;
  revolve(alloy, o, {-hx,         0.06f, hx,         0.06f, hx,         0.12f, fx,          0.14f,
                     fx,          0.21f, fx - 0.03f, 0.21f, fx - 0.03f, 0.15f, -fx + 0.03f, 0.15f,
                     -fx + 0.03f, 0.21f, -fx,        0.21f, -fx,        0.14f, -hx,         0.12f},
          steps.hub, kHub, false, true);
  const int spokes = 32;
  for (int i = 0; i < spokes; i++) {
    float side = i % 2 ? 1.0f : -1.0f, a = 6.2831853f * i / spokes;
    float b = a + side * 0.32f;  // tangential lacing: each spoke leans round the wheel
    V3 hub = v3(side * (fx - 0.015f), 0.195f * cosf(a), 0.195f * sinf(a));
    V3 rim = v3(side * 0.045f, (w.rim_inner + 0.005f) * cosf(b), (w.rim_inner + 0.005f) * sinf(b));
    rod(alloy, hub, rim, 0.012f, steps.spoke_sides, kSpoke, v3(1, 0, 0));
  }
  ArtPart &steel = m.part(80, 0.8f);
  revolve(steel, o, annulus(w.disc_x, 0.014f, w.disc_inner, w.disc_outer), steps.disc, kDisc,
          false, true);
  float carrier = w.disc_x + (w.disc_x < 0 ? 0.02f : -0.02f);
  revolve(steel, o, annulus(carrier, 0.02f, 0.12f, w.disc_inner + 0.01f), steps.hub, kHub, false,
          true);
  if (w.sprocket) {
    ArtPart &teeth = m.part(50, 0.6f);
    revolve(teeth, o, annulus(-0.29f, 0.025f, 0.16f, 0.31f), steps.disc, kSprocket, false, true);
    for (int i = 0; i < steps.teeth; i++) {
      float a = 6.2831853f * i / steps.teeth;
      V3 out = v3(0, cosf(a), sinf(a)), along = v3(0, -sinf(a), cosf(a));
      box(teeth, v3(-0.29f, 0, 0) + out * 0.323f, v3(1, 0, 0), out, along, 0.0125f, 0.016f, 0.011f,
          kSprocket);
    }
  }
  return m;
}

void paint_wheels(Canvas &c) {
  auto swatch = [&](int column, int row, float r, float g, float b, float noise, int seed) {
    const float rgb[3] = {r, g, b};
    fill_noise(c, column * kCell, row * kCell, (column + 1) * kCell, (row + 1) * kCell, rgb, noise,
               seed);
  };
  swatch(0, 0, 0.08f, 0.08f, 0.08f, 0.05f, 1);
  swatch(1, 0, 0.11f, 0.11f, 0.12f, 0.06f, 2);
  // A pale band on the sidewall where the maker's lettering would be.
  const float letter[3] = {0.3f, 0.3f, 0.3f};
  for (int y = 14; y < 18; y++)
    for (int x = kCell; x < 2 * kCell; x += 2) c.set(x, y, letter);
  swatch(2, 0, 0.74f, 0.74f, 0.76f, 0.04f, 3);
  swatch(3, 0, 0.82f, 0.82f, 0.84f, 0.03f, 4);
  swatch(0, 1, 0.55f, 0.56f, 0.58f, 0.04f, 5);
  swatch(1, 1, 0.6f, 0.6f, 0.62f, 0.05f, 6);
  // Drilled disc: dark holes in rows across the ring (t runs outwards on the disc).
  const float hole[3] = {0.12f, 0.12f, 0.12f};
  for (int y = kCell + 8; y < 2 * kCell - 8; y += 8)
    for (int x = kCell + (y / 8 % 2) * 2; x < 2 * kCell; x += 4) c.set(x, y, hole);
  swatch(2, 1, 0.8f, 0.6f, 0.15f, 0.04f, 7);
  swatch(3, 1, 0.05f, 0.05f, 0.05f, 0.05f, 8);
  const float spare[3] = {0.5f, 0.5f, 0.5f};
  c.fill(0, 2 * kCell, kTex, kTex, spare);
}

// The wheel shapes: spheres of the tube radius round the ring, for bike-to-bike contacts.
std::vector<ArtSphere> wheel_spheres(float ring) {
  std::vector<ArtSphere> spheres;
  for (int i = 0; i < 12; i++) {
    float a = 6.2831853f * i / 12;
    spheres.push_back({v3(0, ring * cosf(a), ring * sinf(a)), 0.333333f, 0.8f, 5000, 500});
  }
  return spheres;
}

}  // namespace

bool make_wheel_art(const std::string &out) {
  Canvas texture(kTex, kTex, 3);
  paint_wheels(texture);
  // "_lod5": the variant the model drawing takes from 2^5 = 32 ft on.
  if (!write_qm(out + "front_wheel.qm", build_wheel(kFront, kNearSteps)) ||
      !write_qm(out + "rear_wheel.qm", build_wheel(kRear, kNearSteps)) ||
      !write_qm(out + "front_wheel_lod5.qm", build_wheel(kFront, kFarSteps)) ||
      !write_qm(out + "rear_wheel_lod5.qm", build_wheel(kRear, kFarSteps)) ||
      !write_png(out + "wheels.png", texture) ||
      !write_shp(out + "front_wheel.shp", wheel_spheres(0.833333f)) ||
      !write_shp(out + "rear_wheel.shp", wheel_spheres(0.75f))) {
    fprintf(stderr, "gen_model_art: can't write the wheel art\n");
    return false;
  }
  return true;
}

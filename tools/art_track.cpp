// The track furniture: the start gate (model, PPM texture and shape), statues for the trackside
// (hay bale, plastic barrier block, banner) with their shapes and textures, and billboard
// pictures (two trees and a crowd) with transparent surroundings.
#include <stdio.h>

#include "tools/art.h"

namespace {

UvRect pixels(int x0, int y0, int x1, int y1, int w, int h) {
  return UvRect{(x0 + 2.0f) / w, (y0 + 2.0f) / h, (x1 - 2.0f) / w, (y1 - 2.0f) / h};
}

// The start gate in its dropped position: a plate hinged at the statue's origin, lying on the
// ground toward the riders (+z). The race raises it by turning the statue about its x axis, so
// the spheres lie just under the plate: a dropped gate is a low step to ride over.
bool write_start_gate(const std::string &out) {
  const int w = 128, h = 128;
  const UvRect face = pixels(0, 0, 128, 64, w, h), steel = pixels(0, 64, 64, 128, w, h),
               hinge = pixels(64, 64, 128, 128, w, h);
  ArtModel m;
  ArtPart &plate = m.part(40, 0.5f);
  box(plate, v3(0, 0.04f, 1.5f), 1.68f, 0.03f, 1.45f, face);
  ArtPart &tubes = m.part(60, 0.7f);
  rod(tubes, v3(-1.78f, 0.06f, 0), v3(1.78f, 0.06f, 0), 0.07f, 12, hinge);
  rod(tubes, v3(-1.74f, 0.06f, 2.96f), v3(1.74f, 0.06f, 2.96f), 0.055f, 10, steel);
  for (float x : {-1.72f, 1.72f})
    rod(tubes, v3(x, 0.06f, 0), v3(x, 0.06f, 2.98f), 0.055f, 10, steel);
  for (float x : {-0.6f, 0.6f})  // stiffeners under the plate
    box(tubes, v3(x, 0.02f, 1.5f), 0.04f, 0.03f, 1.4f, steel);

  Canvas c(w, h, 3);
  const float grey[3] = {0.55f, 0.56f, 0.58f}, yellow[3] = {0.95f, 0.8f, 0.1f};
  const float black[3] = {0.08f, 0.08f, 0.08f}, dark[3] = {0.25f, 0.25f, 0.27f};
  fill_noise(c, 0, 0, 128, 64, grey, 0.06f, 41);
  for (int y = 2; y < 64; y += 6)  // tread pattern
    for (int x = (y / 6 % 2) * 3 + 1; x < 110; x += 6) c.set(x, y, dark);
  // Hazard stripes across the free end (s runs from the hinge to the end the riders face).
  for (int y = 0; y < 64; y++)
    for (int x = 110; x < 128; x++) c.set(x, y, ((x + y) / 7) % 2 ? yellow : black);
  fill_noise(c, 0, 64, 64, 128, grey, 0.04f, 42);
  fill_noise(c, 64, 64, 128, 128, dark, 0.04f, 43);
  std::vector<ArtSphere> spheres;
  for (float x : {-1.3f, -0.45f, 0.45f, 1.3f})
    for (float z : {0.45f, 1.5f, 2.55f})
      spheres.push_back({v3(x, -0.2f, z), 0.3f, 0.5f, 20000, 2000});
  return write_qm(out + "startgate.qm", m) && write_ppm(out + "startgate.ppm", c) &&
         write_shp(out + "startgate.shp", spheres);
}

// A rectangular straw bale standing on the ground, 3 ft long across x, with two twine bands.
bool write_hay_bale(const std::string &out) {
  const UvRect straw = {0.02f, 0.02f, 0.98f, 0.73f}, twine = {0.02f, 0.77f, 0.98f, 0.98f};
  ArtModel m;
  ArtPart &bale = m.part(4, 0.05f);
  std::vector<Section> body;
  const float xs[] = {-1.5f, -1.44f, 0, 1.44f, 1.5f};
  const float za[] = {0.7f, 0.74f, 0.77f, 0.74f, 0.7f}, yb[] = {0.62f, 0.66f, 0.68f, 0.66f, 0.62f};
  for (int i = 0; i < 5; i++)
    body.push_back(section(v3(xs[i], 0.68f, 0), v3(1, 0, 0), v3(0, 1, 0), za[i], yb[i], 5));
  loft(bale, body, 24, straw);
  for (float x : {-0.75f, 0.75f}) {
    std::vector<Section> band = {
        section(v3(x - 0.03f, 0.68f, 0), v3(1, 0, 0), v3(0, 1, 0), 0.765f, 0.675f, 5),
        section(v3(x + 0.03f, 0.68f, 0), v3(1, 0, 0), v3(0, 1, 0), 0.765f, 0.675f, 5)};
    loft(bale, band, 24, twine, false, false);
  }
  Canvas c(128, 128, 3);
  for (int y = 0; y < 128; y++) {
    for (int x = 0; x < 128; x++) {
      // Straw: streaks along t with a little grain.
      float streak = hash01(x / 2, 0, 51) * 0.5f + hash01(x, y / 6, 52) * 0.5f;
      float v[3] = {0.72f + 0.2f * streak, 0.6f + 0.18f * streak, 0.28f + 0.12f * streak};
      if (y >= 96) v[0] = 0.55f, v[1] = 0.2f, v[2] = 0.12f;  // twine
      c.set(x, y, v);
    }
  }
  std::vector<ArtSphere> spheres;
  for (float x : {-0.95f, 0.0f, 0.95f}) spheres.push_back({v3(x, 0.68f, 0), 0.7f, 0.8f, 2500, 250});
  return write_qm(out + "haybale.qm", m) && write_png(out + "haybale.png", c) &&
         write_shp(out + "haybale.shp", spheres);
}

// A plastic barrier block, 6 ft long across x, tapering to its top, in red and white sections.
bool write_barrier_block(const std::string &out) {
  ArtModel m;
  ArtPart &block = m.part(35, 0.4f);
  std::vector<Section> body;
  const float ys[] = {0, 0.3f, 1.9f, 2.4f, 2.5f};
  const float xa[] = {3.0f, 3.0f, 2.9f, 2.8f, 2.6f}, zb[] = {1.0f, 0.98f, 0.62f, 0.52f, 0.4f};
  for (int i = 0; i < 5; i++)
    body.push_back(section(v3(0, ys[i], 0), v3(0, 1, 0), v3(0, 0, 1), xa[i], zb[i], 6));
  loft(block, body, 32, UvRect{0.01f, 0.02f, 0.99f, 0.98f});
  Canvas c(256, 64, 3);
  const float red[3] = {0.85f, 0.1f, 0.08f}, white[3] = {0.94f, 0.94f, 0.94f};
  for (int y = 0; y < 64; y++)
    for (int x = 0; x < 256; x++) c.set(x, y, (x / 10) % 2 ? white : red);
  std::vector<ArtSphere> spheres;
  for (float x : {-2.2f, -1.1f, 0.0f, 1.1f, 2.2f})
    spheres.push_back({v3(x, 1.0f, 0), 1.0f, 0.7f, 10000, 1000});
  return write_qm(out + "tuffblock.qm", m) && write_png(out + "tuffblock.png", c) &&
         write_shp(out + "tuffblock.shp", spheres);
}

// 5 x 7 block letters for the banner.
const char *glyph(char letter) {
  switch (letter) {
    case 'K':
      return "10001100101010011000101001001010001";
    case 'E':
      return "11111100001000011110100001000011111";
    case 'S':
      return "01111100001000001110000010000111110";
    case 'T':
      return "11111001000010000100001000010000100";
    case 'R':
      return "11110100011000111110101001001010001";
    case 'A':
      return "01110100011000111111100011000110001";
    case 'X':
      return "10001100010101000100010101000110001";
    default:
      return "00000000000000000000000000000000000";
  }
}

// A trackside banner between two posts, 10 ft wide and 2.4 ft tall, readable from both sides.
bool write_banner(const std::string &out) {
  ArtModel m;
  ArtPart &cloth = m.part(8, 0.1f);
  slab(cloth, v3(0, 2.1f, 0), v3(1, 0, 0), v3(0, 1, 0),
       {-4.9f, -1.2f, 4.9f, -1.2f, 4.9f, 1.2f, -4.9f, 1.2f}, 0.04f,
       UvRect{0.005f, 0.01f, 0.995f, 0.49f});
  ArtPart &posts = m.part(60, 0.7f);
  for (float x : {-5.0f, 5.0f})
    rod(posts, v3(x, 0, 0), v3(x, 3.6f, 0), 0.12f, 10, UvRect{0.02f, 0.6f, 0.2f, 0.98f},
        v3(0, 0, 1));
  Canvas c(256, 128, 3);
  const float navy[3] = {0.06f, 0.1f, 0.3f}, yellow[3] = {0.98f, 0.82f, 0.1f};
  const float white[3] = {0.95f, 0.95f, 0.95f}, steel[3] = {0.7f, 0.7f, 0.72f};
  c.fill(0, 0, 256, 64, navy);
  for (int y = 0; y < 64; y++)  // chequered ends
    for (int x = 0; x < 256; x++)
      if (x < 20 || x >= 236) c.set(x, y, ((x / 5) + (y / 5)) % 2 ? white : navy);
  const char *word = "KESTRAX";
  int scale = 5, left = (256 - 7 * 6 * scale + scale) / 2, top = (64 - 7 * scale) / 2;
  for (int i = 0; word[i]; i++) {
    const char *g = glyph(word[i]);
    for (int gy = 0; gy < 7; gy++)
      for (int gx = 0; gx < 5; gx++)
        if (g[gy * 5 + gx] == '1')
          c.fill(left + (i * 6 + gx) * scale, top + gy * scale, left + (i * 6 + gx + 1) * scale,
                 top + (gy + 1) * scale, yellow);
  }
  c.fill(0, 64, 256, 128, steel);
  std::vector<ArtSphere> spheres;
  for (float x : {-4.5f, -2.7f, -0.9f, 0.9f, 2.7f, 4.5f})
    spheres.push_back({v3(x, 1.4f, 0), 0.9f, 0.6f, 2500, 250});
  for (float x : {-5.0f, 5.0f}) spheres.push_back({v3(x, 2.6f, 0), 0.3f, 0.6f, 10000, 1000});
  return write_qm(out + "banner.qm", m) && write_png(out + "banner.png", c) &&
         write_shp(out + "banner.shp", spheres);
}

// Coverage of a pixel by a filled shape, from 4 x 4 samples.
template <typename Inside>
float coverage(int x, int y, Inside inside) {
  int hits = 0;
  for (int sy = 0; sy < 4; sy++)
    for (int sx = 0; sx < 4; sx++) hits += inside(x + (sx + 0.5f) / 4, y + (sy + 0.5f) / 4);
  return hits / 16.0f;
}

// A conifer: a trunk and five layered tiers, darker toward their edges.
bool write_pine(const std::string &out) {
  Canvas c(128, 256, 4);
  const float trunk[3] = {0.35f, 0.23f, 0.12f};
  for (int y = 0; y < 256; y++)
    for (int x = 0; x < 128; x++)
      c.blend(x, y, trunk,
              coverage(x, y, [](float px, float py) { return fabsf(px - 64) < 7 && py > 200; }));
  for (int tier = 0; tier < 5; tier++) {
    float top = 8 + tier * 38.0f, bottom = top + 70, half = 22 + tier * 9.0f;
    for (int y = (int)top; y < (int)bottom && y < 256; y++) {
      for (int x = 0; x < 128; x++) {
        float a = coverage(x, y, [&](float px, float py) {
          float f = (py - top) / (bottom - top);
          return fabsf(px - 64) < half * f + 1 && py > top;
        });
        float edge = fabsf(x - 64) / (half + 1), shade = hash01(x, y, 60 + tier) * 0.12f;
        float v[3] = {0.08f + shade, 0.32f - 0.12f * edge + shade, 0.1f + shade * 0.5f};
        c.blend(x, y, v, a);
      }
    }
  }
  return write_png(out + "tree_pine.png", c);
}

// A broad-leaved tree: a trunk under a crown of overlapping round clumps.
bool write_round_tree(const std::string &out) {
  Canvas c(256, 256, 4);
  const float trunk[3] = {0.38f, 0.26f, 0.14f};
  for (int y = 0; y < 256; y++)
    for (int x = 0; x < 256; x++)
      c.blend(x, y, trunk, coverage(x, y, [](float px, float py) {
                return py > 130 && fabsf(px - 128) < 10 + (py - 130) * 0.05f;
              }));
  const float clumps[][3] = {{128, 80, 62}, {80, 105, 45},  {176, 105, 45}, {104, 50, 40},
                             {154, 52, 42}, {128, 125, 48}, {60, 70, 30},   {196, 72, 30}};
  for (const auto &k : clumps) {
    for (int y = 0; y < 256; y++) {
      for (int x = 0; x < 256; x++) {
        float a = coverage(x, y, [&](float px, float py) {
          return (px - k[0]) * (px - k[0]) + (py - k[1]) * (py - k[1]) < k[2] * k[2];
        });
        if (a <= 0) continue;
        // Lit from the top left, with leafy grain.
        float light = 0.5f - ((x - k[0]) + (y - k[1])) / (4 * k[2]);
        float g = hash01(x / 2, y / 2, 70) * 0.15f;
        float v[3] = {0.12f + 0.1f * light + g * 0.5f, 0.35f + 0.15f * light + g,
                      0.1f + 0.05f * light};
        c.blend(x, y, v, a);
      }
    }
  }
  return write_png(out + "tree_round.png", c);
}

// Spectators: three rows of figures in assorted shirts, the back rows smaller and higher.
bool write_crowd(const std::string &out) {
  Canvas c(256, 128, 4);
  const float shirts[][3] = {{0.8f, 0.1f, 0.1f}, {0.1f, 0.3f, 0.8f},  {0.95f, 0.95f, 0.95f},
                             {0.1f, 0.6f, 0.2f}, {0.95f, 0.8f, 0.1f}, {0.15f, 0.15f, 0.15f},
                             {1.0f, 0.5f, 0.1f}, {0.5f, 0.2f, 0.6f}};
  const float skins[][3] = {{0.95f, 0.78f, 0.65f}, {0.78f, 0.57f, 0.42f}, {0.5f, 0.35f, 0.25f}};
  for (int row = 0; row < 3; row++) {
    float scale = 0.7f + 0.15f * row, base = 60 + row * 34.0f;
    int count = 16 - row * 3;
    for (int i = 0; i < count; i++) {
      float cx = (i + 0.5f + (row % 2) * 0.4f) * 256 / count;
      const float *shirt = shirts[(int)(hash01(i, row, 80) * 8) % 8];
      const float *skin = skins[(int)(hash01(i, row, 81) * 3) % 3];
      float head = 6 * scale, body_w = 10 * scale, body_h = 30 * scale;
      float lift = hash01(i, row, 82) * 6;
      for (int y = 0; y < 128; y++) {
        for (int x = 0; x < 256; x++) {
          float hy = base - body_h - head - lift;
          float a = coverage(x, y, [&](float px, float py) {
            return (px - cx) * (px - cx) + (py - hy) * (py - hy) < head * head;
          });
          c.blend(x, y, skin, a);
          float b = coverage(x, y, [&](float px, float py) {
            return fabsf(px - cx) < body_w && py > hy + head * 0.8f && py < base + 40;
          });
          c.blend(x, y, shirt, b);
        }
      }
    }
  }
  return write_png(out + "crowd.png", c);
}

}  // namespace

bool make_track_art(const std::string &out) {
  if (!write_start_gate(out) || !write_hay_bale(out) || !write_barrier_block(out) ||
      !write_banner(out) || !write_pine(out) || !write_round_tree(out) || !write_crowd(out)) {
    fprintf(stderr, "gen_model_art: can't write the track objects\n");
    return false;
  }
  return true;
}

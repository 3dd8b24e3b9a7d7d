// What lies on the ground of Rabbit Hill and what the HUD shows of it: the decals (tyre marks
// worn into the berms, stones kicked onto the edges, the lime-marked start box behind the gates)
// with their pictures, and the track map seen from above.
#include <math.h>
#include <stdio.h>

#include <string>
#include <vector>

#include "terrain/terrain.h"
#include "tools/rabbithill.h"

namespace {

uint8_t byte_of(float v) {
  if (!(v > 0)) return 0;
  return v >= 255 ? 255 : (uint8_t)(v + 0.5f);
}

float smooth01(float t) {
  t = t < 0 ? 0 : (t > 1 ? 1 : t);
  return t * t * (3 - 2 * t);
}

// Ruts of a few tyres through a berm, running along y: dark, rubbed-in streaks that wander a
// little and fade out at both ends. w x h RGBA.
std::vector<uint8_t> tyre_marks_picture(int w, int h) {
  std::vector<uint8_t> out((size_t)w * h * 4);
  const int kRuts = 3;
  for (int y = 0; y < h; y++) {
    float v = ((float)y + 0.5f) / (float)h;
    float ends = smooth01(v / 0.2f) * smooth01((1 - v) / 0.2f);
    for (int x = 0; x < w; x++) {
      float u = ((float)x + 0.5f) / (float)w;
      float mark = 0;
      for (int r = 0; r < kRuts; r++) {
        float centre = 0.22f + 0.28f * (float)r + 0.08f * (value_noise(v * 3, (float)r * 7, 81) - 0.5f);
        float half = 0.07f + 0.03f * value_noise(v * 5, (float)r * 5 + 2, 82);
        float across = fabsf(u - centre) / half;
        float depth = (0.55f + 0.45f * value_noise(v * 9, (float)r * 3 + 1, 83)) * ends;
        mark = fmaxf(mark, (1 - smooth01(across)) * depth);
      }
      float grain = fractal_noise(u * 8, v * 32, 3, 84);
      uint8_t *p = &out[((size_t)y * w + x) * 4];
      p[0] = byte_of(72 + 30 * grain);
      p[1] = byte_of(50 + 22 * grain);
      p[2] = byte_of(34 + 14 * grain);
      p[3] = byte_of(190 * mark);
    }
  }
  return out;
}

// A handful of grey stones with a soft shadow, lit from the top left. side x side RGBA.
std::vector<uint8_t> stones_picture(int side) {
  std::vector<uint8_t> out((size_t)side * side * 4);
  const int kStones = 5;
  for (int y = 0; y < side; y++) {
    for (int x = 0; x < side; x++) {
      float u = ((float)x + 0.5f) / (float)side, v = ((float)y + 0.5f) / (float)side;
      float cover = 0, shadow = 0, light = 0;
      for (int s = 0; s < kStones; s++) {
        float cx = 0.15f + 0.7f * hash_unit((uint32_t)s, 1, 94);
        float cy = 0.15f + 0.7f * hash_unit((uint32_t)s, 2, 94);
        float r = 0.06f + 0.08f * hash_unit((uint32_t)s, 3, 91);
        float dx = (u - cx) / r, dy = (v - cy) / r;
        float lump = 1 + 0.25f * (value_noise(atan2f(dy, dx) * 2 + 9, (float)s, 92) - 0.5f);
        float d = sqrtf(dx * dx + dy * dy) / lump;
        float in = 1 - smooth01((d - 0.85f) / 0.15f);
        if (in > cover) {
          cover = in;
          light = 0.75f + 0.25f * (-dx - dy) * 0.5f;
        }
        float sx = dx - 0.25f, sy = dy - 0.25f;
        shadow = fmaxf(shadow, 1 - smooth01((sqrtf(sx * sx + sy * sy) - 0.8f) / 0.4f));
      }
      float grain = value_noise(u * 40, v * 40, 93);
      uint8_t *p = &out[((size_t)y * side + x) * 4];
      float tone = (150 + 40 * grain) * light;
      p[0] = byte_of(cover * tone + (1 - cover) * 40);
      p[1] = byte_of(cover * tone + (1 - cover) * 32);
      p[2] = byte_of(cover * (tone - 8) + (1 - cover) * 24);
      p[3] = byte_of(255 * cover + 110 * shadow * (1 - cover));
    }
  }
  return out;
}

// The start box: ground packed by the waiting riders, framed in lime, with a tick per gate from
// the front line (y large: the picture's y runs the way the riders go). w x h RGBA, gates
// evenly across x.
std::vector<uint8_t> start_box_picture(int w, int h, int gates) {
  std::vector<uint8_t> out((size_t)w * h * 4);
  const int kLine = 3;
  for (int y = 0; y < h; y++) {
    for (int x = 0; x < w; x++) {
      int frame = x < kLine || x >= w - kLine || y < kLine || y >= h - kLine;
      float gate = ((float)x + 0.5f) / (float)w * (float)gates;
      int tick = y >= h * 2 / 3 && fabsf(gate - floorf(gate) - 0.5f) * (float)w / (float)gates < 1.5f;
      float grain = fractal_noise((float)x / 6.0f, (float)y / 6.0f, 3, 95);
      uint8_t *p = &out[((size_t)y * w + x) * 4];
      if (frame || tick) {
        p[0] = byte_of(236 + 14 * grain);
        p[1] = byte_of(234 + 14 * grain);
        p[2] = byte_of(222 + 14 * grain);
        p[3] = byte_of(200 + 40 * grain);
      } else {
        p[0] = byte_of(96 + 20 * grain);
        p[1] = byte_of(72 + 16 * grain);
        p[2] = byte_of(50 + 12 * grain);
        p[3] = byte_of(70 + 30 * grain);
      }
    }
  }
  return out;
}

// One line of the "decals" file: the picture's height runs along (dx, dz), its width across.
void add_decal(std::string *text, float x, float z, float dx, float dz, float size, float aspect,
               const char *picture) {
  char line[160];
  snprintf(line, sizeof line, "[%f %f] %f %f %f @rabbithill/%s\n", x, z, atan2f(dx, dz), size,
           aspect, picture);
  *text += line;
}

}  // namespace

int write_track_decals(const Course &course, const std::string &track, int gates, float pitch) {
  std::string text;
  // Tyre marks where the berms are banked up: on the outside half, every 14 ft along the turn.
  float last = -1e9f;
  for (const CourseSample &c : course.loop) {
    if (c.bank < 3.0f || c.s - last < 14.0f) continue;
    last = c.s;
    float outside = c.curvature > 0 ? -1.0f : 1.0f;  // to the rider's right
    float offset = outside * c.half_width * (0.35f + 0.2f * hash_unit((uint32_t)c.s, 1, 97));
    add_decal(&text, c.x - c.dz * offset, c.z + c.dx * offset, c.dx, c.dz, 18, 0.4f,
              "tyre-marks.png");
  }
  // Stones thrown just past the edges, a few feet out, at hashed places along the lap.
  for (int i = 0; i < 48; i++) {
    const CourseSample &c = course.loop[(size_t)(hash_unit((uint32_t)i, 1, 98) * (float)course.loop.size())];
    float side = hash_unit((uint32_t)i, 2, 98) < 0.5f ? -1.0f : 1.0f;
    float offset = side * (c.half_width + 0.5f + 3.0f * hash_unit((uint32_t)i, 3, 98));
    float turn = 6.2831853f * hash_unit((uint32_t)i, 4, 98);
    add_decal(&text, c.x - c.dz * offset, c.z + c.dx * offset, sinf(turn), cosf(turn),
              2.5f + 2.0f * hash_unit((uint32_t)i, 5, 98), 1, "stones.png");
  }
  // The start box: from 2 ft in front of the gate line to 12 ft behind it, a gate's pitch for
  // each gate, so that its ticks lie under the riders.
  const CourseSample &line = course.chute[(size_t)course.chute_gate_s];
  const float kDepth = 14;
  float back = 5;  // the box's centre behind the line
  add_decal(&text, line.x - line.dx * back, line.z - line.dz * back, line.dx, line.dz, kDepth,
            (float)gates * pitch / kDepth, "start-box.png");

  FILE *f = fopen((track + "/decals").c_str(), "wb");
  if (!f) return 0;
  int ok = fwrite(text.data(), 1, text.size(), f) == text.size();
  ok = (fclose(f) == 0) && ok;
  ok &= write_png(track + "/tyre-marks.png", tyre_marks_picture(64, 256).data(), 64, 256, 4);
  ok &= write_png(track + "/stones.png", stones_picture(64).data(), 64, 64, 4);
  ok &= write_png(track + "/start-box.png", start_box_picture(512, 64, gates).data(),
                  512, 64, 4);
  return ok;
}

std::vector<uint8_t> track_map_picture(const Terrain *terrain, int side) {
  int tiles = 1 << terrain->size_exponent;
  // How much of each map pixel is dirt: the dirt corners of the tiles under it.
  std::vector<float> dirt((size_t)side * side, 0);
  for (int tz = 0; tz < tiles; tz++) {
    for (int tx = 0; tx < tiles; tx++) {
      int tile = terrain->tile_map[(size_t)tz * tiles + tx];
      int grass = tile == 0 ? 0 : tile == 1 ? 4 : __builtin_popcount((unsigned)(tile - 2) & 15);
      dirt[(size_t)(tz * side / tiles) * side + tx * side / tiles] += (4 - grass) / 4.0f;
    }
  }
  float per_pixel = (float)tiles * tiles / ((float)side * side);
  for (float &d : dirt) d /= per_pixel;
  auto on_track = [&](int x, int y) {
    return x >= 0 && y >= 0 && x < side && y < side && dirt[(size_t)y * side + x] >= 0.5f;
  };
  std::vector<uint8_t> out((size_t)side * side * 4, 0);
  for (int y = 0; y < side; y++) {
    for (int x = 0; x < side; x++) {
      uint8_t *p = &out[((size_t)y * side + x) * 4];
      if (!on_track(x, y)) continue;
      int edge = !on_track(x - 1, y) || !on_track(x + 1, y) || !on_track(x, y - 1) ||
                 !on_track(x, y + 1);
      if (edge) {
        p[0] = 64, p[1] = 44, p[2] = 28, p[3] = 255;
      } else {
        p[0] = 232, p[1] = 208, p[2] = 166, p[3] = 220;
      }
    }
  }
  return out;
}

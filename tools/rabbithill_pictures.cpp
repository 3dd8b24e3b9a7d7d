// Pictures of the generated track: wrapping dirt, grass and transition tiles, the sky box faces
// and environment map lit by the track's sun, and the dirt clod of the roost spray.
#include <math.h>
#include <png.h>
#include <stdio.h>
#include <string.h>

#include "tools/rabbithill.h"

float hash_unit(uint32_t a, uint32_t b, uint32_t seed) {
  uint32_t h = a * 0x8da6b343u ^ b * 0xd8163841u ^ seed * 0xcb1ab31fu;
  h ^= h >> 15;
  h *= 0x2c1b3c6du;
  h ^= h >> 12;
  h *= 0x297a2d39u;
  h ^= h >> 15;
  return (float)(h >> 8) * (1.0f / 16777216.0f);
}

static float smooth01(float t) {
  t = t < 0 ? 0 : (t > 1 ? 1 : t);
  return t * t * (3 - 2 * t);
}

static float fade(float t) { return t * t * t * (t * (t * 6 - 15) + 10); }

static float lattice_noise(float x, float y, int period, uint32_t seed) {
  float fx = floorf(x), fy = floorf(y);
  int ix = (int)fx, iy = (int)fy;
  float u = fade(x - fx), v = fade(y - fy);
  auto at = [&](int i, int j) {
    if (period > 0) {
      i = ((i % period) + period) % period;
      j = ((j % period) + period) % period;
    }
    return hash_unit((uint32_t)i, (uint32_t)j, seed);
  };
  float a = at(ix, iy), b = at(ix + 1, iy), c = at(ix, iy + 1), d = at(ix + 1, iy + 1);
  return a + (b - a) * u + (c - a) * v + (a - b - c + d) * u * v;
}

float value_noise(float x, float y, uint32_t seed) { return lattice_noise(x, y, 0, seed); }

float periodic_noise(float x, float y, int period, uint32_t seed) {
  return lattice_noise(x, y, period, seed);
}

float fractal_noise(float x, float y, int octaves, uint32_t seed) {
  float sum = 0, amplitude = 0.5f, total = 0;
  for (int i = 0; i < octaves; i++) {
    sum += amplitude * value_noise(x, y, seed + (uint32_t)i * 1013u);
    total += amplitude;
    x *= 2.0f;
    y *= 2.0f;
    amplitude *= 0.5f;
  }
  return sum / total;
}

// Octaves of periodic noise over a tile's visible square v in [0, 1): base cells per period,
// doubling.
static float tile_noise(float vx, float vy, int cells, int octaves, uint32_t seed) {
  float sum = 0, amplitude = 0.5f, total = 0;
  for (int i = 0; i < octaves; i++) {
    int period = cells << i;
    sum += amplitude * periodic_noise(vx * period, vy * period, period, seed + (uint32_t)i * 77u);
    total += amplitude;
    amplitude *= 0.55f;
  }
  return sum / total;
}

int write_png(const std::string &path, const uint8_t *pixels, int w, int h, int channels) {
  FILE *f = fopen(path.c_str(), "wb");
  if (!f) return 0;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!png || !info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    fclose(f);
    return 0;
  }
  png_init_io(png, f);
  png_set_IHDR(png, info, w, h, 8, channels == 4 ? PNG_COLOR_TYPE_RGBA : PNG_COLOR_TYPE_RGB,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  std::vector<png_bytep> rows(h);
  for (int y = 0; y < h; y++) rows[y] = (png_bytep)(pixels + (size_t)y * w * channels);
  png_set_rows(png, info, rows.data());
  png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
  png_destroy_write_struct(&png, &info);
  return fclose(f) == 0;
}

int write_ppm(const std::string &path, const uint8_t *pixels, int w, int h) {
  FILE *f = fopen(path.c_str(), "wb");
  if (!f) return 0;
  fprintf(f, "P6\n%d %d\n255\n", w, h);
  size_t bytes = (size_t)w * h * 3;
  int ok = fwrite(pixels, 1, bytes, f) == bytes;
  return fclose(f) == 0 && ok;
}

static uint8_t byte_of(float v) {
  if (!(v > 0)) return 0;
  return v >= 255 ? 255 : (uint8_t)(v + 0.5f);
}


// Pebbles: at most one per cell of a cells x cells lattice over the tile, repeating with the
// tile. Returns how much of a pebble covers (vx, vy), 0..1, and its own brightness.
static float pebble(float vx, float vy, int cells, uint32_t seed, float *tone) {
  float gx = vx * cells, gy = vy * cells;
  int cx = (int)floorf(gx), cy = (int)floorf(gy);
  float cover = 0;
  for (int j = -1; j <= 1; j++) {
    for (int i = -1; i <= 1; i++) {
      int px = ((cx + i) % cells + cells) % cells, py = ((cy + j) % cells + cells) % cells;
      if (hash_unit((uint32_t)px, (uint32_t)py, seed) > 0.4f) continue;
      float ox = (float)(cx + i) + 0.2f + 0.6f * hash_unit((uint32_t)px, (uint32_t)py, seed + 1);
      float oy = (float)(cy + j) + 0.2f + 0.6f * hash_unit((uint32_t)px, (uint32_t)py, seed + 2);
      float r = 0.12f + 0.2f * hash_unit((uint32_t)px, (uint32_t)py, seed + 3);
      float d = hypotf(gx - ox, gy - oy) / r;
      float c = 1 - smooth01((d - 0.7f) / 0.3f);
      if (c > cover) {
        cover = c;
        // Lit from one side, so each pebble reads as a small rounded stone.
        *tone = 0.85f + 0.3f * hash_unit((uint32_t)px, (uint32_t)py, seed + 4) +
                0.25f * ((ox - gx) + (oy - gy)) / r;
      }
    }
  }
  return cover;
}

// Dirt: packed brown earth with small stones. Mostly fine detail: the tile repeats every 3 ft,
// so broad blotches would show the repeat across the field.
static void dirt_texel(float vx, float vy, float rgb[3]) {
  float broad = tile_noise(vx, vy, 3, 3, 11);
  float fine = tile_noise(vx, vy, 16, 3, 12);
  float shade = 0.92f + 0.12f * (broad - 0.5f) + 0.26f * (fine - 0.5f);
  float base[3] = {128, 96, 66};
  for (int k = 0; k < 3; k++) rgb[k] = base[k] * shade;
  float tone = 1;
  float stone = pebble(vx, vy, 16, 13, &tone);
  float colour[3] = {160, 146, 124};
  for (int k = 0; k < 3; k++) rgb[k] += (colour[k] * tone - rgb[k]) * stone;
}

// Grass: green with blade-sized speckle and a few small dry tufts.
static void grass_texel(float vx, float vy, float rgb[3]) {
  float broad = tile_noise(vx, vy, 3, 3, 21);
  float blades = tile_noise(vx, vy, 32, 2, 22);
  float dry = tile_noise(vx, vy, 6, 2, 23);
  float shade = 0.84f + 0.12f * (broad - 0.5f) + 0.5f * (blades - 0.5f);
  float green[3] = {64, 104, 38}, straw[3] = {112, 112, 52};
  float d = smooth01((dry - 0.6f) / 0.15f) * 0.35f;
  for (int k = 0; k < 3; k++) rgb[k] = (green[k] + (straw[k] - green[k]) * d) * shade;
}

std::vector<uint8_t> tile_picture(int side, int mask) {
  std::vector<uint8_t> out((size_t)side * side * 3);
  float corner[4] = {(mask & 8) ? 1.0f : 0.0f, (mask & 4) ? 1.0f : 0.0f,
                     (mask & 2) ? 1.0f : 0.0f, (mask & 1) ? 1.0f : 0.0f};
  for (int y = 0; y < side; y++) {
    for (int x = 0; x < side; x++) {
      // The visible square runs from 1/16 to 15/16 of the picture: v is 0..1 across it and the
      // noise repeats with period 1 in v, so the border holds the neighbour's continuation.
      float vx = (((float)x + 0.5f) / (float)side - 0.0625f) / 0.875f;
      float vy = (((float)y + 0.5f) / (float)side - 0.0625f) / 0.875f;
      float wx = vx - floorf(vx), wy = vy - floorf(vy);
      float dirt[3], grass[3];
      dirt_texel(wx, wy, dirt);
      grass_texel(wx, wy, grass);
      // Grass share from the corners; clamped at the visible edges so the border repeats the
      // edge's mix instead of wrapping to the far corner.
      float cx = vx < 0 ? 0 : (vx > 1 ? 1 : vx), cy = vy < 0 ? 0 : (vy > 1 ? 1 : vy);
      float m = corner[0] * (1 - cx) * (1 - cy) + corner[1] * cx * (1 - cy) +
                corner[2] * (1 - cx) * cy + corner[3] * cx * cy;
      float edge = tile_noise(wx, wy, 4, 3, 31) - 0.5f;
      float g = (mask == 0) ? 0 : (mask == 15 ? 1 : smooth01((m - 0.5f + 0.45f * edge) / 0.08f));
      // Dirt right at the grass edge is darker: roots and shade.
      float rim = 1.0f - 0.25f * (1.0f - fabsf(2 * g - 1)) * (mask != 0 && mask != 15);
      uint8_t *p = &out[((size_t)y * side + x) * 3];
      for (int k = 0; k < 3; k++) p[k] = byte_of((dirt[k] + (grass[k] - dirt[k]) * g) * rim);
    }
  }
  return out;
}

static void normalise3(float v[3]) {
  float len = sqrtf(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  if (len > 0) v[0] /= len, v[1] /= len, v[2] /= len;
}

void sky_colour(const float dir_in[3], const float sun[3], uint8_t rgb[3]) {
  float dir[3] = {dir_in[0], dir_in[1], dir_in[2]};
  normalise3(dir);
  float up = dir[1];
  float zenith[3] = {62, 112, 196}, horizon[3] = {186, 206, 228}, ground[3] = {128, 134, 118};
  float c[3];
  if (up >= 0) {
    float t = powf(up, 0.55f);
    for (int k = 0; k < 3; k++) c[k] = horizon[k] + (zenith[k] - horizon[k]) * t;
    // Clouds on a plane far above: fair-weather cumulus thinning toward the horizon.
    if (up > 0.02f) {
      float px = dir[0] / up * 0.9f, pz = dir[2] / up * 0.9f;
      float cloud = fractal_noise(px + 17.3f, pz - 4.1f, 5, 41);
      float cover = smooth01((cloud - 0.52f) / 0.18f) * smooth01(up / 0.25f);
      float lit = 0.86f + 0.14f * fractal_noise(px * 2.1f, pz * 2.1f, 3, 42);
      for (int k = 0; k < 3; k++) c[k] += (240 * lit - c[k]) * cover;
    }
  } else {
    float t = smooth01(-up / 0.12f);
    for (int k = 0; k < 3; k++) c[k] = horizon[k] + (ground[k] - horizon[k]) * t;
  }
  float cosang = dir[0] * sun[0] + dir[1] * sun[1] + dir[2] * sun[2];
  if (cosang > 0) {
    float glow = powf(cosang, 60.0f) * 90.0f + powf(cosang, 1200.0f) * 255.0f;
    c[0] += glow;
    c[1] += glow * 0.96f;
    c[2] += glow * 0.85f;
  }
  for (int k = 0; k < 3; k++) rgb[k] = byte_of(c[k]);
}

// The cube corner each face's texel (0, 0) and its two edge directions, as the scene draws the
// box: s runs across, t down.
std::vector<uint8_t> sky_face(int face, int side, const float sun[3]) {
  static const float kOrigin[5][3] = {{-1, 1, -1}, {1, 1, -1}, {1, 1, 1}, {-1, 1, 1}, {-1, 1, 1}};
  static const float kAcross[5][3] = {{2, 0, 0}, {0, 0, 2}, {-2, 0, 0}, {0, 0, -2}, {2, 0, 0}};
  static const float kDown[5][3] = {{0, -2, 0}, {0, -2, 0}, {0, -2, 0}, {0, -2, 0}, {0, 0, -2}};
  std::vector<uint8_t> out((size_t)side * side * 3);
  for (int y = 0; y < side; y++) {
    for (int x = 0; x < side; x++) {
      float s = ((float)x + 0.5f) / (float)side, t = ((float)y + 0.5f) / (float)side;
      float dir[3];
      for (int k = 0; k < 3; k++) dir[k] = kOrigin[face][k] + kAcross[face][k] * s + kDown[face][k] * t;
      sky_colour(dir, sun, &out[((size_t)y * side + x) * 3]);
    }
  }
  return out;
}

// Angular map: texel (0.5 + phi hx, 0.5 + phi hz) looks along a direction phi x 2 pi from
// straight up, (hx, hz) its horizontal heading.
std::vector<uint8_t> sky_environment(int side, const float sun[3]) {
  std::vector<uint8_t> out((size_t)side * side * 3);
  for (int y = 0; y < side; y++) {
    for (int x = 0; x < side; x++) {
      float hx = ((float)x + 0.5f) / (float)side - 0.5f;
      float hz = ((float)y + 0.5f) / (float)side - 0.5f;
      float phi = sqrtf(hx * hx + hz * hz);
      if (phi > 0.5f) phi = 0.5f;
      float angle = phi * 6.2831853f;
      float r = sqrtf(hx * hx + hz * hz);
      float dir[3] = {r > 0 ? hx / r * sinf(angle) : 0, cosf(angle), r > 0 ? hz / r * sinf(angle) : 0};
      uint8_t *p = &out[((size_t)y * side + x) * 3];
      sky_colour(dir, sun, p);
      if (dir[1] < -0.05f) {  // ground seen in a reflection: grass and dirt, darker
        float g = fractal_noise(hx * 9, hz * 9, 3, 51);
        p[0] = byte_of(70 + 40 * g);
        p[1] = byte_of(86 + 30 * g);
        p[2] = byte_of(48 + 20 * g);
      }
    }
  }
  return out;
}

std::vector<uint8_t> roost_picture(int side) {
  std::vector<uint8_t> out((size_t)side * side * 4);
  for (int y = 0; y < side; y++) {
    for (int x = 0; x < side; x++) {
      float u = ((float)x + 0.5f) / (float)side * 2 - 1, v = ((float)y + 0.5f) / (float)side * 2 - 1;
      float r = sqrtf(u * u + v * v);
      float angle = atan2f(v, u);
      // A lumpy outline: the radius varies with direction by periodic noise around the circle.
      float edge = 0.62f + 0.22f * periodic_noise((angle + 3.14159265f) / 6.2831853f * 7, 0.5f, 7, 61);
      float inside = 1 - smooth01((r - edge) / 0.12f);
      float grain = fractal_noise(u * 6 + 10, v * 6 + 10, 3, 62);
      float light = 0.78f + 0.22f * (-u * 0.5f - v * 0.6f) + 0.2f * (grain - 0.5f);
      uint8_t *p = &out[((size_t)y * side + x) * 4];
      p[0] = byte_of(232 * light);
      p[1] = byte_of(222 * light);
      p[2] = byte_of(210 * light);
      p[3] = byte_of(255 * inside);
    }
  }
  return out;
}

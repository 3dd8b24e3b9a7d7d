// Pictures for the model art: a canvas with a few painting helpers, deterministic noise, and the
// writers (the game's own RGB PNG writer; RGBA PNG through libpng; binary PPM).
#include <png.h>
#include <stdio.h>

#include "services/image.h"
#include "tools/art.h"

// Clamps to 0..1 and rounds to the nearest step: 0.5 becomes 127.5 + 0.5 = 128.
static unsigned char to_byte(float v) {
  if (v <= 0) return 0;
  if (v >= 1) return 255;
  return (unsigned char)(v * 255 + 0.5f);
}

// Pixels outside the canvas are ignored, so shapes may run over its edges. Alpha is stored only on
// a four-channel canvas.
void Canvas::set(int x, int y, const float rgb[3], float alpha) {
  if (x < 0 || y < 0 || x >= w || y >= h) return;
  unsigned char *p = at(x, y);
  for (int k = 0; k < 3; k++) p[k] = to_byte(rgb[k]);
  if (channels == 4) p[3] = to_byte(alpha);
}

void Canvas::blend(int x, int y, const float rgb[3], float a) {
  if (x < 0 || y < 0 || x >= w || y >= h || a <= 0) return;
  if (a > 1) a = 1;
  unsigned char *p = at(x, y);
  // Mixes in the 0..1 range: a stored 255 painted with 0 at a = 0.25 gives 191.
  for (int k = 0; k < 3; k++) p[k] = to_byte(p[k] / 255.0f * (1 - a) + rgb[k] * a);
  // Alpha keeps the strongest coverage and does not add up: painting twice at 0.5 leaves 128.
  if (channels == 4 && to_byte(a) > p[3]) p[3] = to_byte(a);
}

// x1 and y1 are exclusive, so neighbouring rectangles can share a border value without
// overlapping.
void Canvas::fill(int x0, int y0, int x1, int y1, const float rgb[3]) {
  for (int y = y0; y < y1; y++)
    for (int x = x0; x < x1; x++) set(x, y, rgb);
}

// Unsigned arithmetic wraps by definition, so negative coordinates work and the same inputs give
// the same value. Dividing the low 24 bits by 2^24 - 1 makes both 0 and 1 reachable.
float hash01(int x, int y, int seed) {
  unsigned h = (unsigned)x * 374761393u + (unsigned)y * 668265263u + (unsigned)seed * 2246822519u;
  h = (h ^ (h >> 13)) * 1274126177u;
  h ^= h >> 16;
  return (h & 0xffffff) / 16777215.0f;
}

void fill_noise(Canvas &c, int x0, int y0, int x1, int y1, const float rgb[3], float amount,
                int seed) {
  for (int y = y0; y < y1; y++) {
    for (int x = x0; x < x1; x++) {
      // One offset serves all three channels, so the noise shifts brightness by at most half of
      // amount either way.
      float n = (hash01(x, y, seed) - 0.5f) * amount;
      float v[3] = {rgb[0] + n, rgb[1] + n, rgb[2] + n};
      c.set(x, y, v);
    }
  }
}

static bool write_png_rgba(const std::string &path, const Canvas &canvas) {
  FILE *f = fopen(path.c_str(), "wb");
  if (!f) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, NULL, NULL, NULL);
  png_infop info = png ? png_create_info_struct(png) : NULL;
  // libpng reports errors by jumping back to this setjmp, which then cleans up and returns false.
  // Testing info first keeps png_jmpbuf away from a null png.
  if (!info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, info ? &info : NULL);
    fclose(f);
    return false;
  }
  png_init_io(png, f);
  png_set_IHDR(png, info, canvas.w, canvas.h, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < canvas.h; y++)
    png_write_row(png, (png_const_bytep)&canvas.px[(size_t)y * canvas.w * 4]);
  png_write_end(png, NULL);
  png_destroy_write_struct(&png, &info);
  // Closing flushes buffered data, so a full disk may only show up here.
  return fclose(f) == 0;
}

bool write_png(const std::string &path, const Canvas &canvas) {
  if (canvas.channels == 4) return write_png_rgba(path, canvas);
  // The game's writer takes rows bottom first, as GL reads them back.
  std::vector<unsigned char> flipped(canvas.px.size());
  size_t row = (size_t)canvas.w * 3;
  // Row y lands in row h - 1 - y; with four rows, row 0 goes to row 3.
  for (int y = 0; y < canvas.h; y++)
    std::copy(canvas.px.begin() + y * row, canvas.px.begin() + (y + 1) * row,
              flipped.begin() + (canvas.h - 1 - y) * row);
  return image_write_png_rgb_bottom_up(path.c_str(), flipped.data(), canvas.w, canvas.h) != 0;
}

bool write_ppm(const std::string &path, const Canvas &canvas) {
  FILE *f = fopen(path.c_str(), "wb");
  if (!f) return false;
  fprintf(f, "P6\n%d %d\n255\n", canvas.w, canvas.h);
  // PPM holds no alpha, so only the first three bytes of each pixel are written while the step
  // follows the channel count.
  for (size_t i = 0; i < (size_t)canvas.w * canvas.h; i++)
    fwrite(&canvas.px[i * canvas.channels], 1, 3, f);
  return fclose(f) == 0;
}

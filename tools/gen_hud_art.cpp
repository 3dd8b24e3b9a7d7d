// gen_hud_art: draws the game's fonts and its HUD and title pictures into the data folder.
//
//   gen_hud_art <truetype-font-folder> <output-folder>
//
// Writes font.png (the 94 glyphs "!".."~" in marker-delimited cells), numbers.png and
// numbers-condensed.png (the digits of the number plates), tach.png (the tachometer dial),
// shifter.png (a 3 x 3 atlas of gear digits, 1 to 6), pitboard.png and title.ppm. Glyphs come from
// the DejaVu fonts through FreeType with fixed options (no hinting) and every shape is drawn with
// fixed supersampling, so the files are the same on every run; the PNGs carry no time chunk.
#include <ft2build.h>
#include FT_FREETYPE_H
#include <math.h>
#include <png.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "services/image.h"

namespace {

const double kPi = 3.14159265358979323846;

struct Colour {
  float r, g, b, a;
};

// An RGBA canvas in premultiplied floats, y down.
struct Canvas {
  int w = 0, h = 0;
  std::vector<float> p;
  Canvas(int width, int height) : w(width), h(height), p((size_t)width * height * 4, 0.0f) {}
  float *at(int x, int y) { return &p[((size_t)y * w + x) * 4]; }
  // Lays colour over pixel (x, y) with coverage c (0..1).
  void blend(int x, int y, Colour colour, float c) {
    if (x < 0 || y < 0 || x >= w || y >= h || c <= 0) return;
    float a = colour.a * std::min(c, 1.0f);
    float *d = at(x, y);
    d[0] = colour.r * a + d[0] * (1 - a);
    d[1] = colour.g * a + d[1] * (1 - a);
    d[2] = colour.b * a + d[2] * (1 - a);
    d[3] = a + d[3] * (1 - a);
  }
};

Colour rgb(int r, int g, int b, float a = 1) { return {r / 255.0f, g / 255.0f, b / 255.0f, a}; }

// Fills the shape inside(x, y) (pixel coordinates, pixel centres at +0.5) within the box with
// 4 x 4 samples per pixel.
template <typename Inside>
void fill(Canvas &canvas, Colour colour, double x0, double y0, double x1, double y1,
          Inside inside) {
  int ix0 = std::max(0, (int)floor(x0)), iy0 = std::max(0, (int)floor(y0));
  int ix1 = std::min(canvas.w, (int)ceil(x1) + 1), iy1 = std::min(canvas.h, (int)ceil(y1) + 1);
  for (int y = iy0; y < iy1; y++) {
    for (int x = ix0; x < ix1; x++) {
      int hits = 0;
      for (int sy = 0; sy < 4; sy++)
        for (int sx = 0; sx < 4; sx++) hits += inside(x + (sx + 0.5) / 4, y + (sy + 0.5) / 4);
      if (hits) canvas.blend(x, y, colour, hits / 16.0f);
    }
  }
}

// Fills the whole canvas with a colour that depends on the row (t = 0 top .. 1 bottom).
template <typename Shade>
void fill_rows(Canvas &canvas, Shade shade) {
  for (int y = 0; y < canvas.h; y++) {
    Colour c = shade((y + 0.5) / canvas.h);
    for (int x = 0; x < canvas.w; x++) canvas.blend(x, y, c, 1);
  }
}

void disc(Canvas &canvas, Colour colour, double cx, double cy, double r) {
  fill(canvas, colour, cx - r, cy - r, cx + r, cy + r,
       [&](double x, double y) { return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r; });
}

void ring(Canvas &canvas, Colour colour, double cx, double cy, double r0, double r1) {
  fill(canvas, colour, cx - r1, cy - r1, cx + r1, cy + r1, [&](double x, double y) {
    double d = (x - cx) * (x - cx) + (y - cy) * (y - cy);
    return d >= r0 * r0 && d <= r1 * r1;
  });
}

void rect(Canvas &canvas, Colour colour, double x0, double y0, double x1, double y1) {
  fill(canvas, colour, x0, y0, x1, y1,
       [&](double x, double y) { return x >= x0 && x < x1 && y >= y0 && y < y1; });
}

// A line of width w with round ends.
void line(Canvas &canvas, Colour colour, double ax, double ay, double bx, double by, double w) {
  double r = w / 2, dx = bx - ax, dy = by - ay, length2 = dx * dx + dy * dy;
  fill(canvas, colour, std::min(ax, bx) - r, std::min(ay, by) - r, std::max(ax, bx) + r,
       std::max(ay, by) + r, [&](double x, double y) {
         double t = length2 > 0 ? ((x - ax) * dx + (y - ay) * dy) / length2 : 0;
         t = std::min(1.0, std::max(0.0, t));
         double ex = ax + t * dx - x, ey = ay + t * dy - y;
         return ex * ex + ey * ey <= r * r;
       });
}

struct Point {
  double x, y;
};

void polygon(Canvas &canvas, Colour colour, const std::vector<Point> &points) {
  double x0 = 1e9, y0 = 1e9, x1 = -1e9, y1 = -1e9;
  for (const Point &p : points) {
    x0 = std::min(x0, p.x);
    y0 = std::min(y0, p.y);
    x1 = std::max(x1, p.x);
    y1 = std::max(y1, p.y);
  }
  fill(canvas, colour, x0, y0, x1, y1, [&](double x, double y) {
    bool in = false;
    for (size_t i = 0, j = points.size() - 1; i < points.size(); j = i++) {
      const Point &a = points[i], &b = points[j];
      if ((a.y > y) != (b.y > y) && x < (b.x - a.x) * (y - a.y) / (b.y - a.y) + a.x) in = !in;
    }
    return in;
  });
}

// Coverage of rendered text, 0..1 per pixel, with its ink box and pen metrics.
struct Mask {
  int w = 0, h = 0;
  std::vector<float> c;
  int baseline = 0;  // row of the baseline inside the mask
  int advance = 0;   // pen advance of the whole text
};

FT_Library freetype;

FT_Face open_face(const std::string &folder, const char *file) {
  FT_Face face;
  std::string path = folder + "/" + file;
  if (FT_New_Face(freetype, path.c_str(), 0, &face)) {
    fprintf(stderr, "gen_hud_art: can't load %s\n", path.c_str());
    exit(1);
  }
  return face;
}

void load_glyph(FT_Face face, unsigned char c) {
  if (FT_Load_Char(face, c, FT_LOAD_RENDER | FT_LOAD_NO_HINTING)) {
    fprintf(stderr, "gen_hud_art: no glyph for '%c'\n", c);
    exit(1);
  }
}

// Renders text at the face's current size into a mask holding all its ink, letters spaced by
// extra pixels.
Mask text_mask(FT_Face face, const char *text, int spacing = 0) {
  struct Placed {
    int x, top, w, h, pitch;
    std::vector<unsigned char> bits;
  };
  std::vector<Placed> glyphs;
  long pen = 0;  // 26.6
  int x_min = 1 << 30, x_max = -(1 << 30), top = -(1 << 30), bottom = 1 << 30;
  for (const char *s = text; *s; s++) {
    load_glyph(face, (unsigned char)*s);
    FT_GlyphSlot g = face->glyph;
    Placed placed;
    placed.x = (int)((pen + 32) >> 6) + g->bitmap_left;
    placed.top = g->bitmap_top;
    placed.w = (int)g->bitmap.width;
    placed.h = (int)g->bitmap.rows;
    placed.pitch = g->bitmap.pitch;
    placed.bits.assign(g->bitmap.buffer, g->bitmap.buffer + (size_t)placed.h * abs(placed.pitch));
    if (placed.w && placed.h) {
      x_min = std::min(x_min, placed.x);
      x_max = std::max(x_max, placed.x + placed.w);
      top = std::max(top, placed.top);
      bottom = std::min(bottom, placed.top - placed.h);
    }
    glyphs.push_back(placed);
    pen += g->advance.x + spacing * 64;
  }
  Mask mask;
  if (x_max <= x_min) return mask;
  mask.w = x_max - x_min;
  mask.h = top - bottom;
  mask.baseline = top;
  mask.advance = (int)((pen - spacing * 64 + 32) >> 6);
  mask.c.assign((size_t)mask.w * mask.h, 0.0f);
  for (const Placed &g : glyphs)
    for (int y = 0; y < g.h; y++)
      for (int x = 0; x < g.w; x++) {
        float v = g.bits[(size_t)y * g.pitch + x] / 255.0f;
        float &d = mask.c[(size_t)(top - g.top + y) * mask.w + (g.x - x_min + x)];
        d = std::min(1.0f, d + v);
      }
  return mask;
}

// The mask grown by radius pixels (the outline of outlined text).
Mask dilate(const Mask &m, int radius) {
  Mask out = m;
  out.w = m.w + 2 * radius;
  out.h = m.h + 2 * radius;
  out.baseline = m.baseline + radius;
  out.c.assign((size_t)out.w * out.h, 0.0f);
  for (int y = 0; y < out.h; y++)
    for (int x = 0; x < out.w; x++) {
      float best = 0;
      for (int dy = -radius; dy <= radius; dy++)
        for (int dx = -radius; dx <= radius; dx++) {
          if (dx * dx + dy * dy > radius * radius) continue;
          int sx = x - radius + dx, sy = y - radius + dy;
          if (sx < 0 || sy < 0 || sx >= m.w || sy >= m.h) continue;
          best = std::max(best, m.c[(size_t)sy * m.w + sx]);
        }
      out.c[(size_t)y * out.w + x] = best;
    }
  return out;
}

// Lays the mask with its top-left at (x, y); shade gives the colour at each mask row (0..1).
template <typename Shade>
void draw_mask(Canvas &canvas, const Mask &m, int x, int y, Shade shade) {
  for (int j = 0; j < m.h; j++) {
    Colour colour = shade((j + 0.5) / m.h);
    for (int i = 0; i < m.w; i++) canvas.blend(x + i, y + j, colour, m.c[(size_t)j * m.w + i]);
  }
}

void draw_mask(Canvas &canvas, const Mask &m, int x, int y, Colour colour) {
  draw_mask(canvas, m, x, y, [&](double) { return colour; });
}

// Text centred on (cx, cy) by its ink box.
void text_centred(Canvas &canvas, FT_Face face, int size, const char *text, double cx, double cy,
                  Colour colour) {
  FT_Set_Pixel_Sizes(face, 0, size);
  Mask m = text_mask(face, text);
  draw_mask(canvas, m, (int)lround(cx - m.w / 2.0), (int)lround(cy - m.h / 2.0), colour);
}

// 8-bit straight-alpha bytes of the canvas; fully transparent pixels take the matte colour so
// that filtering at shape edges does not pull in a foreign colour.
std::vector<unsigned char> to_bytes(const Canvas &canvas, int channels, Colour matte) {
  std::vector<unsigned char> out((size_t)canvas.w * canvas.h * channels);
  for (size_t i = 0; i < (size_t)canvas.w * canvas.h; i++) {
    const float *s = &canvas.p[i * 4];
    float a = s[3];
    const float matte_rgb[3] = {matte.r, matte.g, matte.b};
    for (int c = 0; c < 3; c++) {
      // RGB pictures are the canvas laid over the matte; RGBA ones keep their own colour.
      float v = channels == 3 ? s[c] + matte_rgb[c] * (1 - a) : a > 0 ? s[c] / a : matte_rgb[c];
      out[i * channels + c] = (unsigned char)lround(std::min(1.0f, std::max(0.0f, v)) * 255);
    }
    if (channels == 4) out[i * 4 + 3] = (unsigned char)lround(std::min(1.0f, a) * 255);
  }
  return out;
}

void write_png_rgba(const std::string &path, const std::vector<unsigned char> &rgba, int w, int h) {
  FILE *f = fopen(path.c_str(), "wb");
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, NULL, NULL, NULL);
  png_infop info = png ? png_create_info_struct(png) : NULL;
  if (!f || !info || setjmp(png_jmpbuf(png))) {
    fprintf(stderr, "gen_hud_art: can't write %s\n", path.c_str());
    exit(1);
  }
  png_init_io(png, f);
  png_set_IHDR(png, info, w, h, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < h; y++) png_write_row(png, (png_const_bytep)&rgba[(size_t)y * w * 4]);
  png_write_end(png, NULL);
  png_destroy_write_struct(&png, &info);
  if (fclose(f) != 0) {
    fprintf(stderr, "gen_hud_art: can't write %s\n", path.c_str());
    exit(1);
  }
}

// RGB pictures go through the game's own writer, which takes rows bottom first.
void write_png_rgb(const std::string &path, const std::vector<unsigned char> &rgb, int w, int h) {
  std::vector<unsigned char> flipped(rgb.size());
  for (int y = 0; y < h; y++)
    memcpy(&flipped[(size_t)y * w * 3], &rgb[(size_t)(h - 1 - y) * w * 3], (size_t)w * 3);
  if (!image_write_png_rgb_bottom_up(path.c_str(), flipped.data(), w, h)) {
    fprintf(stderr, "gen_hud_art: can't write %s\n", path.c_str());
    exit(1);
  }
}

void write_ppm(const std::string &path, const std::vector<unsigned char> &rgb, int w, int h) {
  FILE *f = fopen(path.c_str(), "wb");
  bool ok = f && fprintf(f, "P6\n%d %d\n255\n", w, h) > 0 &&
            fwrite(rgb.data(), 1, rgb.size(), f) == rgb.size();
  if (!f || fclose(f) != 0 || !ok) {
    fprintf(stderr, "gen_hud_art: can't write %s\n", path.c_str());
    exit(1);
  }
}

// ---- Fonts ----

const unsigned char kMarker[4] = {255, 0, 255, 255};

// The cells of one strip image: for every character its cell's left edge, band top and width.
struct Cell {
  int x, y, w;
};

// Packs cells of the given widths into bands of height band across width, left to right; the
// band count, or 0 when they need more than max_bands.
int pack_cells(const std::vector<int> &widths, int width, int band, int max_bands,
               std::vector<Cell> *cells) {
  cells->clear();
  int x = 0, y = 0, bands = 1;
  for (int w : widths) {
    if (x + w > width) {
      x = 0;
      y += band;
      if (++bands > max_bands) return 0;
    }
    cells->push_back({x, y, w});
    x += w;
  }
  return bands;
}

// Writes the markers: the top-left pixel, each cell's right edge in its band's top row, and the
// top row of every band after the first (and of the row after the last band) in column 0.
void put_markers(std::vector<unsigned char> &rgba, int w, int h, const std::vector<Cell> &cells,
                 int band, int bands) {
  auto mark = [&](int x, int y) {
    if (x < w && y < h) memcpy(&rgba[((size_t)y * w + x) * 4], kMarker, 4);
  };
  mark(0, 0);
  for (const Cell &c : cells) mark(c.x + c.w, c.y);
  for (int b = 1; b <= bands; b++) mark(0, b * band);
}

// One glyph's coverage copied into the canvas at (x, y) for its bitmap's top-left.
void put_glyph(Canvas &canvas, FT_GlyphSlot g, int x, int y, int clip_x0, int clip_y0, int clip_x1,
               int clip_y1) {
  for (int j = 0; j < (int)g->bitmap.rows; j++)
    for (int i = 0; i < (int)g->bitmap.width; i++) {
      int px = x + i, py = y + j;
      if (px < clip_x0 || px >= clip_x1 || py < clip_y0 || py >= clip_y1) continue;
      canvas.blend(px, py, {1, 1, 1, 1},
                   g->bitmap.buffer[(size_t)j * g->bitmap.pitch + i] / 255.0f);
    }
}

// The text font: cells as wide as each glyph's advance (widened to hold all its ink) plus a
// column each side, as tall as the face's ascent plus descent with three rows above (the first
// holds the markers) and three below, at the largest size that fits. The empty margins keep
// neighbouring cells from bleeding into a glyph in the smaller mip levels.
void make_text_font(FT_Face face, const std::string &out) {
  const int kW = 512, kH = 512;
  std::string characters;
  for (int c = '!'; c <= '~'; c++) characters += (char)c;
  for (int size = 72; size >= 8; size--) {
    FT_Set_Pixel_Sizes(face, 0, size);
    int ascent = (int)ceil((double)face->ascender * size / face->units_per_EM);
    int descent = (int)ceil((double)-face->descender * size / face->units_per_EM);
    const int kPadTop = 3, kPadBottom = 3, kPadSide = 1;
    int band = ascent + descent + kPadTop + kPadBottom;
    std::vector<int> widths, shifts;
    for (char c : characters) {
      load_glyph(face, (unsigned char)c);
      FT_GlyphSlot g = face->glyph;
      int advance = (int)((g->advance.x + 32) >> 6);
      int left = std::min(0, g->bitmap_left);
      int right = std::max(advance, g->bitmap_left + (int)g->bitmap.width);
      widths.push_back(right - left + 2 * kPadSide);
      shifts.push_back(kPadSide - left);
    }
    std::vector<Cell> cells;
    int bands = pack_cells(widths, kW - 1, band, (kH - 1) / band, &cells);
    if (!bands) continue;
    Canvas canvas(kW, kH);
    for (size_t i = 0; i < characters.size(); i++) {
      load_glyph(face, (unsigned char)characters[i]);
      FT_GlyphSlot g = face->glyph;
      const Cell &c = cells[i];
      int baseline = c.y + kPadTop + ascent;
      put_glyph(canvas, g, c.x + shifts[i] + g->bitmap_left, baseline - g->bitmap_top, c.x, c.y + 1,
                c.x + c.w, c.y + band);
    }
    std::vector<unsigned char> rgba = to_bytes(canvas, 4, {1, 1, 1, 0});
    put_markers(rgba, kW, kH, cells, band, bands);
    write_png_rgba(out + "/font.png", rgba, kW, kH);
    printf("gen_hud_art: font.png at %d px, %d bands of %d rows\n", size, bands, band);
    return;
  }
  fprintf(stderr, "gen_hud_art: the glyphs do not fit\n");
  exit(1);
}

// A digit font: ten cells of cell_w x image height, each digit centred by its ink horizontally
// and all on one baseline that centres the digits' height vertically.
void make_digit_font(FT_Face face, const std::string &path, int image_w, int cell_w, int em_w,
                     int em_h) {
  const int kH = 128;
  FT_Set_Pixel_Sizes(face, em_w, em_h);
  load_glyph(face, '0');
  int digit_height = face->glyph->bitmap_top;
  int baseline = (kH - digit_height) / 2 + digit_height;
  Canvas canvas(image_w, kH);
  std::vector<Cell> cells;
  for (int d = 0; d < 10; d++) {
    load_glyph(face, (unsigned char)('0' + d));
    FT_GlyphSlot g = face->glyph;
    if ((int)g->bitmap.width > cell_w - 4) {
      fprintf(stderr, "gen_hud_art: digit %d is too wide for %s\n", d, path.c_str());
      exit(1);
    }
    int x = d * cell_w + (cell_w - (int)g->bitmap.width) / 2;
    put_glyph(canvas, g, x, baseline - g->bitmap_top, d * cell_w, 1, (d + 1) * cell_w, kH);
    cells.push_back({d * cell_w, 0, cell_w});
  }
  std::vector<unsigned char> rgba = to_bytes(canvas, 4, {1, 1, 1, 0});
  put_markers(rgba, image_w, kH, cells, kH, 0);
  write_png_rgba(path, rgba, image_w, kH);
}

// ---- HUD pictures ----

// Dial angle of an engine speed, radians clockwise from straight up: -135 degrees at 0 rpm,
// upright at 8000, +135 at 16000 (where the game's needle points).
double tach_angle(double rpm) { return (rpm / 16000 * 270 - 135) * kPi / 180; }

void make_tach(FT_Face bold, const std::string &out) {
  const int kS = 512;
  const double c = kS / 2.0, R = kS / 2.0;
  Canvas canvas(kS, kS);
  auto at = [&](double angle, double r, double *x, double *y) {
    *x = c + sin(angle) * r * R;
    *y = c - cos(angle) * r * R;
  };
  disc(canvas, rgb(28, 28, 32), c, c, 0.995 * R);
  ring(canvas, rgb(150, 152, 160), c, c, 0.925 * R, 0.975 * R);
  // The bezel catches the light from above.
  fill(canvas, rgb(255, 255, 255, 0.45f), c - R, c - R, c + R, c + R, [&](double x, double y) {
    double d = hypot(x - c, y - c) / R;
    return d >= 0.935 && d <= 0.965 && y < c - 0.35 * R;
  });
  disc(canvas, rgb(236, 234, 226), c, c, 0.925 * R);
  // Red zone from 13000 rpm.
  fill(canvas, rgb(205, 24, 24), c - R, c - R, c + R, c + R, [&](double x, double y) {
    double d = hypot(x - c, y - c) / R, a = atan2(x - c, c - y);
    return d >= 0.80 && d <= 0.90 && a >= tach_angle(13000) && a <= tach_angle(16000);
  });
  for (int rpm = 0; rpm <= 16000; rpm += 500) {
    bool major = rpm % 1000 == 0;
    double a = tach_angle(rpm), x0, y0, x1, y1;
    at(a, major ? 0.74 : 0.83, &x0, &y0);
    at(a, 0.90, &x1, &y1);
    line(canvas, rpm >= 13000 ? rgb(120, 0, 0) : rgb(20, 20, 22), x0, y0, x1, y1,
         major ? 0.026 * R : 0.012 * R);
  }
  for (int k = 0; k <= 16; k++) {
    char label[8];
    snprintf(label, sizeof label, "%d", k);
    double x, y;
    at(tach_angle(k * 1000), 0.62, &x, &y);
    text_centred(canvas, bold, 30, label, x, y, k >= 13 ? rgb(190, 10, 10) : rgb(20, 20, 22));
  }
  text_centred(canvas, bold, 22, "x1000 rpm", c, c + 0.56 * R, rgb(70, 70, 74));
  text_centred(canvas, bold, 18, "KESTRAX", c, c + 0.78 * R, rgb(150, 30, 30));
  write_png_rgba(out + "/tach.png", to_bytes(canvas, 4, rgb(28, 28, 32)), kS, kS);
}

// Gear g (0-based) sits in cell (g mod 3, g div 3); the cell is drawn over the middle third of
// the dial, so its hub also covers the needle's base.
void make_shifter(FT_Face bold, const std::string &out) {
  const int kS = 512;
  const double cell = kS / 3.0;
  Canvas canvas(kS, kS);
  for (int i = 0; i < 9; i++) {
    double cx = (i % 3 + 0.5) * cell, cy = (i / 3 + 0.5) * cell;
    disc(canvas, rgb(20, 20, 24), cx, cy, 0.41 * cell);
    ring(canvas, rgb(160, 162, 170), cx, cy, 0.36 * cell, 0.41 * cell);
    if (i < 6) {
      char digit[2] = {(char)('1' + i), 0};
      text_centred(canvas, bold, 96, digit, cx, cy, rgb(255, 214, 40));
    }
  }
  write_png_rgba(out + "/shifter.png", to_bytes(canvas, 4, rgb(20, 20, 24)), kS, kS);
}

// The board shows texture rows 3/16 to 7/8; the game writes its lines in black from 37% of the
// width (the two lower lines from 19%), so the upper left holds a chequered flag.
void make_pitboard(const std::string &out) {
  const int kS = 512;
  Canvas canvas(kS, kS);
  rect(canvas, rgb(34, 34, 38), 0, 0, kS, kS);
  const double top = 0.1875 * kS, bottom = 0.875 * kS, border = 14;
  rect(canvas, rgb(246, 246, 240), border, top + border, kS - border, bottom - border);
  rect(canvas, rgb(232, 110, 20), border, bottom - border - 22, kS - border, bottom - border - 8);
  const double bolt[4][2] = {
      {26, top + 26}, {kS - 26, top + 26}, {26, bottom - 26}, {kS - 26, bottom - 26}};
  for (const auto &b : bolt) {
    disc(canvas, rgb(150, 150, 150), b[0], b[1], 6);
    disc(canvas, rgb(90, 90, 90), b[0], b[1], 3);
  }
  const double fx = 40, fy = top + 30, square = 18;
  line(canvas, rgb(60, 60, 60), fx - 4, fy - 4, fx - 4, fy + 5 * square, 5);
  for (int row = 0; row < 4; row++)
    for (int col = 0; col < 6; col++)
      rect(canvas, (row + col) % 2 ? rgb(255, 255, 255) : rgb(16, 16, 16), fx + col * square,
           fy + row * square, fx + (col + 1) * square, fy + (row + 1) * square);
  line(canvas, rgb(16, 16, 16), fx, fy, fx + 6 * square, fy, 1.5);
  line(canvas, rgb(16, 16, 16), fx + 6 * square, fy, fx + 6 * square, fy + 4 * square, 1.5);
  line(canvas, rgb(16, 16, 16), fx, fy + 4 * square, fx + 6 * square, fy + 4 * square, 1.5);
  write_png_rgb(out + "/pitboard.png", to_bytes(canvas, 3, rgb(0, 0, 0)), kS, kS);
}

Colour mix(Colour a, Colour b, double t) {
  t = std::min(1.0, std::max(0.0, t));
  return {(float)(a.r + (b.r - a.r) * t), (float)(a.g + (b.g - a.g) * t),
          (float)(a.b + (b.b - a.b) * t), (float)(a.a + (b.a - a.a) * t)};
}

// A rider on a motocross bike in the air, nose up: shapes in bike coordinates (x forward,
// y up, wheel base about 1.5) placed at (x, y) with scale s and pitch.
void draw_bike(Canvas &canvas, Colour colour, double bx, double by, double s, double pitch) {
  auto p = [&](double x, double y) {
    return Point{bx + s * (x * cos(pitch) - y * sin(pitch)),
                 by - s * (x * sin(pitch) + y * cos(pitch))};
  };
  auto seg = [&](double x0, double y0, double x1, double y1, double w) {
    Point a = p(x0, y0), b = p(x1, y1);
    line(canvas, colour, a.x, a.y, b.x, b.y, w * s);
  };
  auto poly = [&](std::initializer_list<Point> bike_points) {
    std::vector<Point> points;
    for (const Point &q : bike_points) points.push_back(p(q.x, q.y));
    polygon(canvas, colour, points);
  };
  for (double wx : {-0.75, 0.75}) {
    Point w = p(wx, 0);
    ring(canvas, colour, w.x, w.y, 0.27 * s, 0.36 * s);
    seg(wx - 0.05, 0, wx + 0.05, 0, 0.08);
  }
  seg(0.75, 0, 0.45, 0.85, 0.09);    // fork
  seg(-0.75, 0, -0.05, 0.32, 0.09);  // swing arm
  poly({{-0.10, 0.25}, {0.40, 0.55}, {0.45, 0.80}, {-0.25, 0.62}, {-0.70, 0.62}, {-0.80, 0.55}});
  poly({{0.35, 0.78}, {0.62, 0.70}, {0.72, 0.74}, {0.50, 0.86}});  // front number plate
  seg(0.40, 0.92, 0.55, 0.88, 0.06);                               // handlebar
  seg(-0.20, 0.72, 0.10, 1.20, 0.20);                              // torso
  seg(0.10, 1.15, 0.45, 0.92, 0.09);                               // arm
  seg(-0.20, 0.72, 0.15, 0.55, 0.13);                              // thigh
  seg(0.15, 0.55, 0.05, 0.28, 0.11);                               // shin
  Point helmet = p(0.20, 1.38);
  disc(canvas, colour, helmet.x, helmet.y, 0.17 * s);
  poly({{0.25, 1.42}, {0.48, 1.40}, {0.42, 1.33}});  // helmet peak
}

void make_title(FT_Face bold, FT_Face oblique, const std::string &out) {
  const int kS = 512;
  const double horizon = 0.66 * kS;
  Canvas canvas(kS, kS);
  Colour zenith = rgb(14, 24, 64), middle = rgb(64, 92, 160), glow = rgb(250, 168, 88);
  fill_rows(canvas, [&](double t) {
    double y = t * kS;
    return y < 0.38 * kS ? mix(zenith, middle, y / (0.38 * kS))
                         : mix(middle, glow, (y - 0.38 * kS) / (horizon - 0.38 * kS));
  });
  const double sun_x = 0.76 * kS, sun_y = 0.60 * kS;
  for (int i = 8; i >= 1; i--) disc(canvas, rgb(255, 214, 150, 0.06f), sun_x, sun_y, 40 + i * 9);
  disc(canvas, rgb(255, 232, 170), sun_x, sun_y, 38);
  auto hills = [&](Colour colour, double base, double a1, double f1, double a2, double f2) {
    std::vector<Point> points = {{0, (double)kS}};
    for (int x = 0; x <= kS; x += 4)
      points.push_back({(double)x, base - a1 * sin(x * f1 + 1.3) - a2 * sin(x * f2 + 0.4)});
    points.push_back({(double)kS, (double)kS});
    polygon(canvas, colour, points);
  };
  hills(rgb(104, 74, 112), horizon - 6, 16, 0.011, 9, 0.031);
  hills(rgb(66, 48, 78), horizon + 18, 12, 0.017, 6, 0.043);
  // The dirt: a track with ruts and a jump face on the left.
  std::vector<Point> ground = {{0, (double)kS},         {0, 0.80 * kS},
                               {0.10 * kS, 0.79 * kS},  {0.30 * kS, 0.68 * kS},
                               {0.36 * kS, 0.70 * kS},  {0.46 * kS, 0.80 * kS},
                               {(double)kS, 0.80 * kS}, {(double)kS, (double)kS}};
  polygon(canvas, rgb(122, 78, 42), ground);
  for (int i = 0; i < 5; i++) {
    double y = 0.84 * kS + i * 16;
    line(canvas, rgb(92, 58, 30), 0, y, kS, y + 10 + i * 4, 3 + i);
  }
  draw_bike(canvas, rgb(12, 10, 14), 0.62 * kS, 0.60 * kS, 0.10 * kS, 0.30);
  // The name: outlined, shaded from gold to orange, with a drop shadow.
  Mask name;
  for (int size = 112; size > 40; size -= 2) {  // as large as fits with room for the outline
    FT_Set_Pixel_Sizes(oblique, 0, size);
    name = text_mask(oblique, "KESTRAX", 2);
    if (name.w <= 0.88 * kS) break;
  }
  Mask outline = dilate(name, 5);
  int nx = (kS - name.w) / 2, ny = (int)(0.17 * kS);
  draw_mask(canvas, outline, nx - 5 + 6, ny - 5 + 7, rgb(0, 0, 0, 0.45f));
  draw_mask(canvas, outline, nx - 5, ny - 5, rgb(20, 14, 10));
  draw_mask(canvas, name, nx, ny,
            [&](double t) { return mix(rgb(255, 236, 120), rgb(240, 110, 20), t); });
  FT_Set_Pixel_Sizes(bold, 0, 28);
  Mask tagline = text_mask(bold, "MOTOCROSS", 9);
  Mask tag_outline = dilate(tagline, 2);
  int tx = (kS - tagline.w) / 2, ty = ny + name.h + 22;
  draw_mask(canvas, tag_outline, tx - 2, ty - 2, rgb(20, 14, 10, 0.8f));
  draw_mask(canvas, tagline, tx, ty, rgb(255, 255, 255));
  write_ppm(out + "/title.ppm", to_bytes(canvas, 3, rgb(0, 0, 0)), kS, kS);
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: gen_hud_art <truetype-font-folder> <output-folder>\n");
    return 2;
  }
  std::string fonts = argv[1], out = argv[2];
  if (FT_Init_FreeType(&freetype)) {
    fprintf(stderr, "gen_hud_art: can't start FreeType\n");
    return 1;
  }
  FT_Face sans_bold = open_face(fonts, "DejaVuSans-Bold.ttf");
  FT_Face oblique = open_face(fonts, "DejaVuSans-BoldOblique.ttf");
  FT_Face condensed = open_face(fonts, "DejaVuSansCondensed-Bold.ttf");
  make_text_font(sans_bold, out);
  make_digit_font(condensed, out + "/numbers.png", 1024, 64, 100, 143);
  make_digit_font(condensed, out + "/numbers-condensed.png", 512, 42, 64, 143);
  make_tach(sans_bold, out);
  make_shifter(sans_bold, out);
  make_pitboard(out);
  make_title(sans_bold, oblique, out);
  FT_Done_Face(sans_bold);
  FT_Done_Face(oblique);
  FT_Done_Face(condensed);
  FT_Done_FreeType(freetype);
  return 0;
}

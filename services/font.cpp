// The three fonts: scanning strip images, measuring and drawing text, rasterising number plates.
#include "services/font.h"

#include <GL/gl.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "services/image.h"
#include "services/texture.h"

// Cuts strip images into glyph boxes and advances, which then serve two separate paths. For GL
// text, load_fonts uploads one font as a texture, and the draw functions work out a pen position,
// open a quad batch, emit the glyphs and close it. For plates, the digit fonts stay in memory and
// rasterize_text blends their pixels into the caller's buffer. Both paths read the global fonts,
// so nothing shows until load_fonts has run. measure_text and emit_text must move the pen by the
// same rules, or centred and right-aligned text drifts.
Font text_font;
Font digit_font;
Font digit_font_condensed;

static const float kNoGlyphAdvance = 2.0f / 3.0f;

static int is_marker(const unsigned char *pixels, int w, int x, int y,
                     const unsigned char marker[4]) {
  return !memcmp(pixels + ((size_t)y * w + x) * 4, marker, 4);
}

// The first marker column at or after from in row y, w when none.
static int marker_column(const unsigned char *pixels, int w, int y, int from,
                         const unsigned char marker[4]) {
  for (int x = from; x < w; x++)
    if (is_marker(pixels, w, x, y, marker)) return x;
  return w;
}

// The first marker row at or after from in column 0, h when none.
static int marker_row(const unsigned char *pixels, int w, int h, int from,
                      const unsigned char marker[4]) {
  for (int y = from; y < h; y++)
    if (is_marker(pixels, w, 0, y, marker)) return y;
  return h;
}

void scan_font_image(Font *font, const char *file, const char *characters) {
  free(font->pixels);
  // This zeroes the texture name too, so a caller that owns a texture must delete it before
  // scanning again.
  memset(font, 0, sizeof *font);
  for (int i = 0; i < 256; i++) font->advances[i] = kNoGlyphAdvance;
  unsigned char *pixels;
  int w, h;
  if (!image_read_rgba(file, &pixels, &w, &h)) return;
  unsigned char marker[4];
  // The marker is copied out because the pixel it comes from is itself cleared below.
  memcpy(marker, pixels, 4);
  int x0 = 0, y0 = 0;
  int x1 = marker_column(pixels, w, 0, 1, marker);
  int y1 = marker_row(pixels, w, h, 1, marker);
  for (const unsigned char *c = (const unsigned char *)characters; *c; c++) {
    // Whatever lies right of a band's last marker is not a cell. With markers at 0, 10 and 25 in a
    // 64 wide image, the cells are 0..10 and 10..25, and the next character goes to the following
    // band.
    if (x1 == w) {  // this band is used up: the next one (or the first again)
      y0 = y1 == h ? 0 : y1;
      x0 = 0;
      x1 = marker_column(pixels, w, y0, 1, marker);
      y1 = marker_row(pixels, w, h, y0 + 1, marker);
    }
    float *box = font->boxes[*c];
    box[0] = (float)x0 / w;
    box[1] = (float)y0 / h;
    box[2] = (float)x1 / w;
    box[3] = (float)y1 / h;
    // A cell 10 pixels wide in a band 20 high advances 0.5. The height is never 0, since the
    // search for y1 starts one row below y0.
    font->advances[*c] = (float)(x1 - x0) / (y1 - y0);
    x0 = x1;
    x1 = marker_column(pixels, w, y0, x0 + 1, marker);
  }
  // A font whose list lacks "-" keeps the 2/3 default for its space.
  font->advances[' '] = font->advances['-'];
  static const unsigned char kClear[4] = {255, 255, 255, 0};
  // Only the top rows of bands are cleaned, so a marker-coloured pixel inside a glyph survives.
  // This waits until the scan is over, which may return to the first band, and comes before the
  // mips so that the marker colour is not averaged into smaller levels.
  for (int y = 0; y < h; y++) {
    if (y != 0 && !is_marker(pixels, w, 0, y, marker)) continue;
    for (int x = 0; x < w; x++)
      if (is_marker(pixels, w, x, y, marker)) memcpy(pixels + ((size_t)y * w + x) * 4, kClear, 4);
  }
  image_build_mips_rgba(pixels, w, h);
  font->pixels = pixels;
  font->width = w;
  font->height = h;
}

void load_fonts() {
  // "!" to "~" is 94 characters, plus the terminator that ends the scan.
  char characters[95];
  for (int c = '!'; c <= '~'; c++) characters[c - '!'] = (char)c;
  characters[94] = '\0';
  // Must precede the scan, which would wipe the name and leak the texture.
  if (text_font.texture) glDeleteTextures(1, &text_font.texture);
  scan_font_image(&text_font, "@font.png", characters);
  scan_font_image(&digit_font, "@numbers.png", "0123456789");
  scan_font_image(&digit_font_condensed, "@numbers-condensed.png", "0123456789");
  if (text_font.pixels) {
    text_font.texture = texture_upload(text_font.pixels, text_font.width, text_font.height, 4);
    free(text_font.pixels);
    // Cleared so that the free in the next scan does not release the buffer twice.
    text_font.pixels = NULL;
  }
}

// The pen after a tab at x: the next multiple of 8 space advances (x itself when spaces are
// empty, which would make every stop 0).
static float tab_stop(float x) {
  // With a space advance of 0.5 the stops lie 4 apart: x = 5 goes to 8, and x = 4, already on a
  // stop, also goes to 8.
  float stop = 8 * text_font.advances[' '];
  if (stop <= 0) return x;
  return floorf(x / stop) * stop + stop;
}

float measure_text(const char *text) {
  float x = 0;
  for (const unsigned char *c = (const unsigned char *)text; *c; c++) {
    if (*c == '\t') {
      x = tab_stop(x);
    } else if (*c == '\n' || *c == '\r') {
      x = 0;
    } else {
      x += text_font.advances[*c];
    }
  }
  return x;
}

// Quads of text with the pen starting at (x, y), inside a glBegin(GL_QUADS).
static void emit_text(const char *text, float x, float y) {
  float left = x;
  for (const unsigned char *c = (const unsigned char *)text; *c; c++) {
    if (*c == '\t') {
      // Stops count from the start of the line, not from the origin, which keeps the width equal
      // to what measure_text finds from 0.
      x = left + tab_stop(x - left);
    } else if (*c == '\n') {
      y -= 1;
      x = left;
    } else if (*c == '\r') {
      x = left;
    } else if (*c == ' ') {
      x += text_font.advances[' '];
    } else {
      // A byte without a glyph has an all-zero box, so its quad samples only the image's top-left
      // corner, cleared by the scan, and the pen still moves 2/3.
      const float *box = text_font.boxes[*c];
      float advance = text_font.advances[*c];
      glTexCoord2f(box[0], box[1]);
      glVertex2f(x, y + 1);
      glTexCoord2f(box[0], box[3]);
      glVertex2f(x, y);
      glTexCoord2f(box[2], box[3]);
      glVertex2f(x + advance, y);
      glTexCoord2f(box[2], box[1]);
      glVertex2f(x + advance, y + 1);
      x += advance;
    }
  }
}

// 1 between text_run_begin and text_run_end when the font has a texture.
static int text_run_open;

void text_run_begin() {
  // The flag lets the add and end calls do nothing when no batch was opened. All state is set
  // before glBegin, because GL accepts no enable or bind until glEnd.
  text_run_open = text_font.texture != 0;
  if (!text_run_open) return;
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glEnable(GL_TEXTURE_2D);
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
  glBindTexture(GL_TEXTURE_2D, text_font.texture);
  glBegin(GL_QUADS);
}

void text_run_add(float r, float g, float b, float a, float x, float y, const char *text) {
  if (!text_run_open) return;
  glColor4f(r, g, b, a);
  emit_text(text, x, y);
}

void text_run_end() {
  if (text_run_open) glEnd();
  text_run_open = 0;
}

// One bind and one batch for the text at x_shift, with its shadow first when shadow_alpha >= 0.
static void draw_batch(float r, float g, float b, float a, float x_shift, float shadow_alpha,
                       const char *text) {
  text_run_begin();
  if (!text_run_open) return;
  // The shadow goes first so that the text blends over it. A negative alpha stands for no shadow,
  // as 0 is a valid alpha.
  if (shadow_alpha >= 0) text_run_add(0, 0, 0, shadow_alpha, x_shift + 1.0f / 16, -1.0f / 16, text);
  text_run_add(r, g, b, a, x_shift, 0, text);
  text_run_end();
}

void draw_text(float r, float g, float b, float a, const char *text) {
  draw_batch(r, g, b, a, 0, -1, text);
}

void draw_text_white(const char *text) { draw_batch(1, 1, 1, 1, 0, -1, text); }

void draw_text_shadowed(float r, float g, float b, float a, const char *text) {
  draw_batch(r, g, b, a, 0, a / 2, text);
}

void draw_text_shadowed_white(const char *text) { draw_batch(1, 1, 1, 1, 0, 0.5f, text); }

void draw_text_centered(float r, float g, float b, float a, float x0, float x1, const char *text) {
  // Width 4 between 0 and 10 puts the pen at 3; width 14 puts it at -2, overhanging both sides
  // equally. Text of several lines is placed by its last line, and all lines share that left edge.
  draw_batch(r, g, b, a, x0 + (x1 - x0 - measure_text(text)) / 2, -1, text);
}

void draw_text_centered_shadowed(float r, float g, float b, float a, float x0, float x1,
                                 const char *text) {
  draw_batch(r, g, b, a, x0 + (x1 - x0 - measure_text(text)) / 2, a / 2, text);
}

void draw_text_right_shadowed(float r, float g, float b, float a, float x, const char *text) {
  draw_batch(r, g, b, a, x - measure_text(text), a / 2, text);
}

// A glyph's rectangle in the font image, each edge truncated to a pixel.
struct GlyphRect {
  int left, top, width, height;
};

static GlyphRect glyph_rect(const Font *font, unsigned char c) {
  const float *box = font->boxes[c];
  GlyphRect rect;
  rect.left = (int)(box[0] * font->width);
  rect.top = (int)(box[1] * font->height);
  // Subtracting truncated edges, not truncating the width, makes neighbouring cells meet without
  // gap or overlap. A byte without a glyph gives an empty rectangle and takes no room here, unlike
  // in drawn text.
  rect.width = (int)(box[2] * font->width) - rect.left;
  rect.height = (int)(box[3] * font->height) - rect.top;
  return rect;
}

static void measure_digits(const Font *font, const char *text, int *total, int *height) {
  *total = *height = 0;
  for (const unsigned char *c = (const unsigned char *)text; *c; c++) {
    GlyphRect rect = glyph_rect(font, *c);
    *total += rect.width;
    if (rect.height > *height) *height = rect.height;
  }
}

// Blends one source pixel into dst; the source's share of alpha is f squared.
static void blend_pixel(unsigned char *dst, const unsigned char *src, const float colour[3],
                        float a) {
  // Expects a and the colour within 0..1, which keeps the results in byte range. An opaque source
  // at a = 0.5 over an opaque pixel gives alpha 0.25 + 0.5 = 0.75, stored as 191.
  float f = src[3] / 255.0f * a;
  for (int i = 0; i < 3; i++)
    dst[i] = (unsigned char)((dst[i] / 255.0f * (1 - f) + src[i] / 255.0f * colour[i] * f) * 255);
  dst[3] = (unsigned char)((f * f + dst[3] / 255.0f * (1 - f)) * 255);
}

void rasterize_text(unsigned char *pixels, int w, int h, float r, float g, float b, float a,
                    const char *text) {
  const Font *font = &digit_font;
  if (!font->pixels) return;
  int total, height;
  measure_digits(font, text, &total, &height);
  // Integer arithmetic: for w = 128 the limit is 144, so a total of 145 switches fonts. The new
  // font must be measured again, since the centring below uses its sizes.
  if (total > 9 * w / 8 && digit_font_condensed.pixels) {
    font = &digit_font_condensed;
    measure_digits(font, text, &total, &height);
  }
  const float colour[3] = {r, g, b};
  // Either start may be negative: a total of 140 in w = 128 starts at -6, and the bounds checks
  // below drop the columns that fall outside. Shorter glyphs line up with the tallest along the
  // top.
  int x = w / 2 - total / 2, y = h / 2 - height / 2;
  for (const unsigned char *c = (const unsigned char *)text; *c; c++) {
    GlyphRect rect = glyph_rect(font, *c);
    for (int j = 0; j < rect.height; j++) {
      int dy = y + j, sy = rect.top + j;
      if (dy < 0 || dy >= h || sy < 0 || sy >= font->height) continue;
      for (int i = 0; i < rect.width; i++) {
        int dx = x + i, sx = rect.left + i;
        if (dx < 0 || dx >= w || sx < 0 || sx >= font->width) continue;
        blend_pixel(pixels + ((size_t)dy * w + dx) * 4,
                    font->pixels + ((size_t)sy * font->width + sx) * 4, colour, a);
      }
    }
    x += rect.width;
  }
}

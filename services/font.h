// Bitmap fonts and text: strip images scanned into glyph boxes, text drawn as textured quads one
// unit tall, measured, and rasterised into RGBA buffers for the number plates.
//
// A strip image marks its glyph cells with pixels of a marker colour (its top-left pixel, all
// four bytes): in the top row of each band at every cell's right edge (the marker column begins
// the next cell), and down the left column at the top row of every band after the first. Cells
// are taken left to right, band after band, one per character of the font's list.
#pragma once

struct Font {
  unsigned int texture;   // GL texture, 0 = none
  unsigned char *pixels;  // RGBA MipChain, owned; null once uploaded for the text font
  int width;              // image size in pixels
  int height;
  float boxes[256][4];  // per byte: left, top, right, bottom as fractions of the image size
  float advances[256];  // per byte: glyph width in units of its height
};

// The text font ("@font.png", "!".."~", a texture) and the two digit fonts ("@numbers.png" and
// "@numbers-condensed.png", "0".."9", pixels only). Filled by load_fonts.
extern Font text_font;
extern Font digit_font;
extern Font digit_font_condensed;

// Scans the three fonts and uploads the text font (clamped, then its pixels are freed). Missing
// images leave a font empty: its text draws nothing. Needs the GL context current.
void load_fonts();

// Fills font from the strip image file (read with image_read_rgba) whose cells hold characters
// in order: boxes and advances (2/3 and no box for bytes without a glyph; space advances like
// "-"), the markers cleared to transparent white and the mip chain built. An unreadable image
// leaves the font empty. Frees pixels the font held before.
void scan_font_image(Font *font, const char *file, const char *characters);

// Width of text in units of the text font (glyph height 1): tabs stop every 8 space advances,
// a line feed or carriage return starts again at 0, so the width is that of the last line.
float measure_text(const char *text);

// Draws text in the text font at the current GL transform with colour r, g, b, a (0..1): pen at
// (0, 0) on the first line's baseline, glyphs rising to y = 1, each line feed one unit down.
// Leaves alpha blending and texturing (modulate) on; the caller sets transform and depth state.
// Nothing when the text font has no texture.
void draw_text(float r, float g, float b, float a, const char *text);
void draw_text_white(const char *text);
// A black copy at alpha a/2 offset by (1/16, -1/16) under the text.
void draw_text_shadowed(float r, float g, float b, float a, const char *text);
void draw_text_shadowed_white(const char *text);  // shadow (0, 0, 0, 0.5), text opaque white
// Centred between x0 and x1, or right-aligned at x (units of the current transform).
void draw_text_centered(float r, float g, float b, float a, float x0, float x1, const char *text);
void draw_text_centered_shadowed(float r, float g, float b, float a, float x0, float x1,
                                 const char *text);
void draw_text_right_shadowed(float r, float g, float b, float a, float x, const char *text);

// Many texts as one GL batch, for a page that shows hundreds of them: text_run_begin sets the
// state draw_text leaves, each text_run_add draws text as draw_text would with the pen moved to
// (x, y) of the current transform, and text_run_end closes the batch. Nothing else may be drawn,
// nor the transform changed, in between. Nothing when the text font has no texture.
void text_run_begin();
void text_run_add(float r, float g, float b, float a, float x, float y, const char *text);
void text_run_end();

// Draws digits from the digit font (the condensed one when they would be wider than 9/8 of w)
// centred into the RGBA buffer pixels of w x h, blended in colour r, g, b, a (0..1). Nothing when
// the digit font is empty.
void rasterize_text(unsigned char *pixels, int w, int h, float r, float g, float b, float a,
                    const char *text);

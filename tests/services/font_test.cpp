// Font strips scanned into glyph boxes (hand-made strips and the generated fonts of the base
// archive), text measuring, and number-plate rasterising.
#include "services/font.h"

#include <gtest/gtest.h>
#include <math.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "services/image.h"
#include "services/image_fixture.h"

namespace {

const unsigned char kMarker[4] = {255, 0, 255, 255};

class FontTest : public ImageTest {
 protected:
  void TearDown() override {
    for (Font *font : {&text_font, &digit_font, &digit_font_condensed}) {
      free(font->pixels);
      memset(font, 0, sizeof *font);
    }
    ImageTest::TearDown();
  }
  // A transparent w x h strip with markers at the given pixels and one opaque grey pixel at
  // (2, 1), saved as a Q7 file (which image_read_rgba reads when the name is no PNG).
  std::string strip(int w, int h, const std::vector<std::pair<int, int>> &markers) {
    std::vector<unsigned char> rgba((size_t)w * h * 4, 0);
    for (const auto &m : markers) memcpy(&rgba[((size_t)m.second * w + m.first) * 4], kMarker, 4);
    memset(&rgba[((size_t)1 * w + 2) * 4], 128, 4);
    std::string path = root + "/strip.q7";
    put(path, encode_predictive(rgba, w, h, 4));
    return path;
  }
  static void expect_box(const Font &font, unsigned char c, float l, float t, float r, float b) {
    EXPECT_FLOAT_EQ(l, font.boxes[c][0]) << c;
    EXPECT_FLOAT_EQ(t, font.boxes[c][1]) << c;
    EXPECT_FLOAT_EQ(r, font.boxes[c][2]) << c;
    EXPECT_FLOAT_EQ(b, font.boxes[c][3]) << c;
  }
  static const unsigned char *pixel(const Font &font, int x, int y) {
    return font.pixels + ((size_t)y * font.width + x) * 4;
  }
};

TEST_F(FontTest, OneBandStripAndItsMarkers) {
  Font font = {};
  scan_font_image(&font, strip(64, 16, {{0, 0}, {10, 0}, {30, 0}}).c_str(), "ABC");
  ASSERT_NE(nullptr, font.pixels);
  expect_box(font, 'A', 0, 0, 10 / 64.0f, 1);
  EXPECT_FLOAT_EQ(10 / 16.0f, font.advances['A']);
  expect_box(font, 'B', 10 / 64.0f, 0, 30 / 64.0f, 1);
  EXPECT_FLOAT_EQ(20 / 16.0f, font.advances['B']);
  // No marker after column 30: the band is used up and, with no second band, C gets A's cell.
  expect_box(font, 'C', 0, 0, 10 / 64.0f, 1);
  expect_box(font, 'Z', 0, 0, 0, 0);
  EXPECT_FLOAT_EQ(2 / 3.0f, font.advances['Z']);
  EXPECT_FLOAT_EQ(2 / 3.0f, font.advances[' ']) << "space takes the advance of '-'";
  for (int x : {0, 10, 30}) {
    const unsigned char *p = pixel(font, x, 0);
    EXPECT_EQ(std::vector<unsigned char>({255, 255, 255, 0}), std::vector<unsigned char>(p, p + 4))
        << "marker at " << x;
  }
  EXPECT_EQ(128, pixel(font, 2, 1)[3]) << "glyph pixels stay";
  free(font.pixels);
}

TEST_F(FontTest, BandsFollowTheRowMarkers) {
  // Two bands of 10 rows; row 0 marks edges at 8 and 16, row 10 at 12.
  Font font = {};
  scan_font_image(&font, strip(32, 20, {{0, 0}, {8, 0}, {16, 0}, {0, 10}, {12, 10}}).c_str(),
                  "ab-d");
  expect_box(font, 'a', 0, 0, 8 / 32.0f, 0.5f);
  expect_box(font, 'b', 8 / 32.0f, 0, 16 / 32.0f, 0.5f);
  expect_box(font, '-', 0, 0.5f, 12 / 32.0f, 1);
  EXPECT_FLOAT_EQ(12 / 10.0f, font.advances['-']);
  EXPECT_FLOAT_EQ(12 / 10.0f, font.advances[' ']);
  expect_box(font, 'd', 0, 0, 8 / 32.0f, 0.5f);  // after the last band: the first again
  EXPECT_EQ(0, pixel(font, 12, 10)[3]) << "markers in a band row are cleared";
  EXPECT_EQ(0, pixel(font, 0, 10)[3]);

  // Scanning again frees the old pixels; a missing image leaves the font empty.
  scan_font_image(&font, (root + "/missing.png").c_str(), "ab");
  EXPECT_EQ(nullptr, font.pixels);
  expect_box(font, 'a', 0, 0, 0, 0);
}

TEST_F(FontTest, MeasuringTabsAndLines) {
  text_font.advances['a'] = 1;
  text_font.advances['b'] = 1;
  text_font.advances['c'] = 0.75f;
  text_font.advances[' '] = 0.5f;
  EXPECT_FLOAT_EQ(4.75f, measure_text("ab\tc"));  // the tab stop after 2 is 4
  EXPECT_FLOAT_EQ(8.0f, measure_text("abab\t"));
  EXPECT_FLOAT_EQ(0.75f, measure_text("abab\nc"));
  EXPECT_FLOAT_EQ(1.5f, measure_text("ab\r a"));
  text_font.advances[' '] = 0;  // a font without spaces: tabs do not move
  EXPECT_FLOAT_EQ(2.0f, measure_text("a\tb"));
}

// A digit font whose '1' is a 4 x 4 opaque red block and '2' a 4 x 4 half-transparent white
// block, and a condensed one of 2 x 4 green blocks.
void make_digit_fonts() {
  for (Font *font : {&digit_font, &digit_font_condensed}) {
    free(font->pixels);
    memset(font, 0, sizeof *font);
  }
  digit_font.width = 8;
  digit_font.height = 4;
  digit_font.pixels = (unsigned char *)calloc(8 * 4 * 4, 1);
  for (int y = 0; y < 4; y++)
    for (int x = 0; x < 8; x++) {
      unsigned char *p = digit_font.pixels + (y * 8 + x) * 4;
      if (x < 4) {
        p[0] = 255;
        p[3] = 255;
      } else {
        p[0] = p[1] = p[2] = 255;
        p[3] = 128;
      }
    }
  const float one[4] = {0, 0, 0.5f, 1}, two[4] = {0.5f, 0, 1, 1};
  memcpy(digit_font.boxes['1'], one, sizeof one);
  memcpy(digit_font.boxes['2'], two, sizeof two);
  digit_font_condensed.width = 4;
  digit_font_condensed.height = 4;
  digit_font_condensed.pixels = (unsigned char *)calloc(4 * 4 * 4, 1);
  for (int i = 0; i < 16; i++) {
    digit_font_condensed.pixels[i * 4 + 1] = 255;
    digit_font_condensed.pixels[i * 4 + 3] = 255;
  }
  const float c1[4] = {0, 0, 0.5f, 1}, c2[4] = {0.5f, 0, 1, 1};
  memcpy(digit_font_condensed.boxes['1'], c1, sizeof c1);
  memcpy(digit_font_condensed.boxes['2'], c2, sizeof c2);
}

std::vector<unsigned char> blank(int w, int h) {
  std::vector<unsigned char> buffer((size_t)w * h * 4, 255);
  for (size_t i = 3; i < buffer.size(); i += 4) buffer[i] = 0;
  return buffer;
}

TEST_F(FontTest, RasterisingCentresBlendsAndCondenses) {
  make_digit_fonts();
  std::vector<unsigned char> plate = blank(16, 8);
  rasterize_text(plate.data(), 16, 8, 1, 1, 1, 1, "12");
  // Total width 8, height 4: the text starts at (16/2 - 4, 8/2 - 2) = (4, 2).
  auto at = [&](int x, int y) { return &plate[((size_t)y * 16 + x) * 4]; };
  EXPECT_EQ(0, at(3, 2)[3]) << "left of the text";
  EXPECT_EQ(std::vector<unsigned char>({255, 0, 0, 255}),
            std::vector<unsigned char>(at(4, 2), at(4, 2) + 4));
  EXPECT_EQ(0, at(4, 1)[3]) << "above the text";
  // Half-transparent source on transparent white: colour stays white, alpha is f squared.
  // Worked by hand: (128/255)^2 x 255 = 64.25, truncated.
  EXPECT_EQ(64, at(8, 3)[3]);
  EXPECT_EQ(255, at(8, 3)[0]);
  EXPECT_EQ(0, at(12, 3)[3]) << "right of the text";

  // Wider than 9/8 of the buffer: the condensed digits, green, 4 wide in all.
  std::vector<unsigned char> narrow = blank(6, 4);
  rasterize_text(narrow.data(), 6, 4, 1, 1, 1, 1, "12");
  EXPECT_EQ(255, narrow[((size_t)0 * 6 + 1) * 4 + 1]);
  EXPECT_EQ(0, narrow[((size_t)0 * 6 + 1) * 4 + 0]);
  EXPECT_EQ(0, narrow[((size_t)0 * 6 + 0) * 4 + 3]);

  // A buffer smaller than the glyphs clips them; characters without a glyph draw nothing.
  std::vector<unsigned char> tiny = blank(2, 2);
  rasterize_text(tiny.data(), 2, 2, 1, 1, 1, 0.5f, "1x1");
  EXPECT_EQ(63, tiny[3]) << "f = 0.5, alpha f squared, truncated";
}

TEST_F(FontTest, GeneratedFontsInTheBaseArchive) {
  setenv("ZR_HOME", KX_BIN_DIR, 1);
  vfs_reset();
  std::string characters;
  for (int c = '!'; c <= '~'; c++) characters += (char)c;
  Font font = {};
  scan_font_image(&font, "@font.png", characters.c_str());
  ASSERT_NE(nullptr, font.pixels) << "font.png in " KX_BIN_DIR "/zzzz.saf";
  EXPECT_EQ(0, font.width & (font.width - 1)) << "a power of two: uploaded without fitting";
  EXPECT_EQ(0, font.height & (font.height - 1));
  for (unsigned char c : characters) {
    const float *box = font.boxes[c];
    EXPECT_LT(box[0], box[2]) << c;
    EXPECT_LT(box[1], box[3]) << c;
    EXPECT_GT(font.advances[c], 0.1f) << c;
    EXPECT_LT(font.advances[c], 1.5f) << c;
    // Every cell holds ink, and the cells do not repeat.
    int ink = 0;
    for (int y = (int)(box[1] * font.height); y < (int)(box[3] * font.height); y++)
      for (int x = (int)(box[0] * font.width); x < (int)(box[2] * font.width); x++)
        ink += pixel(font, x, y)[3] > 128;
    EXPECT_GT(ink, 3) << c;
  }
  EXPECT_NE(font.boxes['A'][0], font.boxes['B'][0]);
  EXPECT_FLOAT_EQ(font.advances['-'], font.advances[' ']);
  // "i" is narrower than "M", as in the face it was drawn from.
  EXPECT_LT(font.advances['i'], font.advances['M']);
  free(font.pixels);

  scan_font_image(&digit_font, "@numbers.png", "0123456789");
  scan_font_image(&digit_font_condensed, "@numbers-condensed.png", "0123456789");
  ASSERT_NE(nullptr, digit_font.pixels);
  ASSERT_NE(nullptr, digit_font_condensed.pixels);
  for (const char *number : {"7", "23", "118"}) {
    std::vector<unsigned char> plate = blank(128, 128);
    rasterize_text(plate.data(), 128, 128, 1, 1, 1, 1, number);
    int x_min = 128, x_max = -1;
    for (int y = 0; y < 128; y++)
      for (int x = 0; x < 128; x++)
        if (plate[((size_t)y * 128 + x) * 4 + 3] > 128) {
          x_min = std::min(x_min, x);
          x_max = std::max(x_max, x);
        }
    SCOPED_TRACE(number);
    ASSERT_LE(x_min, x_max) << "ink on the plate";
    EXPECT_LT(abs((x_min + x_max) / 2 - 64), 8) << "centred";
    EXPECT_GT(x_min, 0) << "three digits switch to the condensed font and fit";
  }
}

}  // namespace

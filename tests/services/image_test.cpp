// The image readers and writers against files made by ImageMagick and netpbm, the Q6/Q7 format
// against an encoder written from its definition, the mip reduction, and broken files.
#include "services/image.h"

#include <gtest/gtest.h>
#include <png.h>
#include <stdlib.h>
#include <zlib.h>

#include <sstream>
#include <string>
#include <vector>

#include "services/image_fixture.h"
#include "services/small.h"
#include "support/inflate_count.h"
#include "support/png_bytes.h"

namespace {

// Reads a whole Q6/Q7/PPM file through image_read_rgb_file (3 channels).
int read_rgb(const std::string &path, unsigned char **pixels, int *w, int *h) {
  VfsFile *file = vfs_open(path.c_str(), "rb");
  if (!file) return 0;
  int ok = image_read_rgb_file(file, pixels, w, h);
  vfs_close(file);
  return ok;
}

int read_pgm(const std::string &path, unsigned char **pixels, int *w, int *h) {
  VfsFile *file = vfs_open(path.c_str(), "rb");
  if (!file) return 0;
  int ok = image_read_pgm(file, pixels, w, h);
  vfs_close(file);
  return ok;
}

// The last line the message log got.
std::string last_message() {
  return message_log_lines[(message_log_next + kMessageLogLines - 1) % kMessageLogLines];
}

TEST_F(ImageTest, PredictiveExampleAndWrap) {
  // The 2 x 2 Q7 of the format's description and a residual that wraps past 255.
  std::string q7 = "Q7\n2 2\n";
  const unsigned char residuals[16] = {10, 20, 30, 255, 5, 5, 5, 0, 1, 1, 1, 0, 2, 2, 2, 0};
  q7.append((const char *)residuals, 16);
  put(root + "/example.q7", q7);
  unsigned char *pixels;
  int w, h;
  ASSERT_EQ(1, image_read_rgba((root + "/example.q7").c_str(), &pixels, &w, &h));
  const std::vector<unsigned char> expected = {10, 20, 30, 255, 15, 25, 35, 255,
                                               11, 21, 31, 255, 18, 28, 38, 255};
  EXPECT_EQ(expected, level0(pixels, 2, 2, 4));
  free(pixels);

  const char wrap[] = "Q6\n2 1\n\xfa\x00\x00\x0a\x00\x00";
  put(root + "/wrap.q6", std::string(wrap, sizeof wrap - 1));
  ASSERT_EQ(1, read_rgb(root + "/wrap.q6", &pixels, &w, &h));
  EXPECT_EQ(4, pixels[3]);  // predicted 250 from the left, plus 10
  free(pixels);
}

TEST_F(ImageTest, PredictiveRoundTripsInEveryChannelCombination) {
  const int sizes[][2] = {{1, 1}, {2, 2}, {3, 2}, {5, 7}, {16, 1}, {1, 9}, {33, 17}};
  for (const auto &size : sizes) {
    int w = size[0], h = size[1];
    std::vector<unsigned char> rgba = test_pixels(w, h, (unsigned)(w * 100 + h));
    for (int file_channels : {3, 4}) {
      std::string path = root + "/rt" + std::to_string(file_channels);
      put(path, encode_predictive(rgba, w, h, file_channels, "a comment line"));
      SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h) + " Q" +
                   std::to_string(file_channels + 3));
      unsigned char *pixels;
      int rw, rh;
      ASSERT_EQ(1, read_rgb(path, &pixels, &rw, &rh));
      EXPECT_EQ(w, rw);
      EXPECT_EQ(h, rh);
      EXPECT_EQ(keep_channels(rgba, 3), level0(pixels, w, h, 3));
      free(pixels);
      // Read with 4 channels: a Q6 comes back with the alpha it predicts, 0.
      ASSERT_EQ(1, image_read_rgba(path.c_str(), &pixels, &rw, &rh));
      std::vector<unsigned char> expected = rgba;
      if (file_channels == 3)
        for (size_t i = 3; i < expected.size(); i += 4) expected[i] = 0;
      EXPECT_EQ(expected, level0(pixels, w, h, 4));
      free(pixels);
      // The header alone gives the size, comment lines and all.
      rw = rh = 0;
      EXPECT_EQ(1, image_read_size(path.c_str(), &rw, &rh));
      EXPECT_EQ(w, rw);
      EXPECT_EQ(h, rh);
    }
  }
}

TEST_F(ImageTest, MipReduction) {
  // 3 x 3 RGB: the 1 x 1 level comes from the top-left 2 x 2 block, the chain holds 9 + 1.
  EXPECT_EQ(10u, image_chain_pixels(3, 3));
  EXPECT_EQ(2u + 1u, image_chain_pixels(2, 1));
  EXPECT_EQ(8u * 2 + 4 + 2 + 1, image_chain_pixels(8, 2));
  std::vector<unsigned char> rgb(10 * 3, 0);
  for (int i = 0; i < 27; i++) rgb[i] = (unsigned char)(i * 9);
  image_build_mips_rgb(rgb.data(), 3, 3);
  for (int c = 0; c < 3; c++)
    EXPECT_EQ((rgb[c] + rgb[3 + c] + rgb[9 + c] + rgb[12 + c]) / 4, rgb[27 + c]) << c;

  struct Case {
    const char *what;
    unsigned char block[16];
    int flags;
    unsigned char expected[4];
  } cases[] = {
      {"alpha-weighted colour",
       {255, 0, 0, 255, 0, 0, 255, 0, 0, 255, 0, 85, 0, 0, 0, 0},
       0,
       {191, 63, 0, 85}},
      {"alpha by maximum",
       {255, 0, 0, 255, 0, 0, 255, 0, 0, 255, 0, 85, 0, 0, 0, 0},
       kMipMaxAlpha,
       {191, 63, 0, 255}},
      {"all opaque: plain mean",
       {10, 20, 30, 255, 11, 21, 31, 255, 12, 22, 32, 255, 13, 23, 33, 255},
       0,
       {11, 21, 31, 255}},
      {"all transparent: plain mean",
       {100, 0, 0, 0, 200, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
       0,
       {75, 0, 0, 0}},
  };
  for (const Case &c : cases) {
    unsigned char chain[5 * 4];
    memcpy(chain, c.block, 16);
    image_mip_next_level(chain, 2, 2, 4, c.flags);
    EXPECT_EQ(std::vector<unsigned char>(c.expected, c.expected + 4),
              std::vector<unsigned char>(chain + 16, chain + 20))
        << c.what;
  }
  // One row: pairs along it, an odd last pixel ignored.
  unsigned char row[(3 + 1) * 4] = {0, 0, 0, 255, 100, 100, 100, 255, 9, 9, 9, 9};
  image_mip_next_level(row, 3, 1, 4, 0);
  EXPECT_EQ(50, row[12]);
  EXPECT_EQ(255, row[15]);
}

// Netpbm files written by ImageMagick and netpbm, with comments, in every form the readers take.
TEST_F(ImageTest, NetpbmFilesFromRealTools) {
  const int w = 13, h = 7;
  std::vector<unsigned char> rgba = test_pixels(w, h, 5);
  std::vector<unsigned char> rgb = keep_channels(rgba, 3), gray = keep_channels(rgba, 1);
  std::string rgb_raw = raw("src.rgb", rgb), gray_raw = raw("src.gray", gray);
  const std::string size = "-size " + std::to_string(w) + "x" + std::to_string(h) + " -depth 8 ";
  struct Case {
    const char *name;
    std::string make;  // command line producing the file
    bool colour;
  } cases[] = {
      {"p6.ppm", KX_CONVERT " " + size + "rgb:" + rgb_raw + " -set comment 'made by a test' ",
       true},
      {"p3.ppm", KX_CONVERT " " + size + "rgb:" + rgb_raw + " -set comment 'plain' -compress none ",
       true},
      {"p6-16.ppm", KX_CONVERT " " + size + "rgb:" + rgb_raw + " -depth 16 ", true},
      {"p5.pgm", KX_CONVERT " " + size + "gray:" + gray_raw + " -set comment 'gray' ", false},
      {"p2.pgm", KX_CONVERT " " + size + "gray:" + gray_raw + " -compress none ", false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = root + "/" + c.name;
    int status;
    run_command(c.make + "'" + path + "'", &status);
    ASSERT_EQ(0, status);
    if (c.make.find("comment") != std::string::npos) {
      EXPECT_NE(std::string::npos, read_file_bytes(path).find("\n#")) << "a comment line";
    }
    unsigned char *pixels;
    int rw, rh;
    if (c.colour) {
      ASSERT_EQ(1, read_rgb(path, &pixels, &rw, &rh));
      EXPECT_EQ(rgb, level0(pixels, w, h, 3));
    } else {
      ASSERT_EQ(1, read_pgm(path, &pixels, &rw, &rh));
      EXPECT_EQ(gray, level0(pixels, w, h, 1));
    }
    EXPECT_EQ(w, rw);
    EXPECT_EQ(h, rh);
    free(pixels);
    if (c.colour) {
      rw = rh = 0;
      EXPECT_EQ(1, image_read_size(path.c_str(), &rw, &rh));
      EXPECT_EQ(w, rw);
      EXPECT_EQ(h, rh);
    }
  }
  // A maximum below 255 (netpbm's pnmdepth): samples scale by 255 / maximum, truncated.
  std::string scaled = root + "/max100.ppm";
  int status;
  run_command(KX_CONVERT " " + size + "rgb:" + rgb_raw + " ppm:- | pnmdepth 100 > '" + scaled +
                  "' && grep -q . '" + scaled + "'",
              &status);
  ASSERT_EQ(0, status);
  // On its standard input: the netpbm wrapper passes a file name on unquoted.
  std::istringstream plain(run_command("pnmtoplainpnm < '" + scaled + "'"));
  std::string magic;
  int pw, ph, maximum;
  plain >> magic >> pw >> ph >> maximum;
  ASSERT_EQ("P3", magic);
  ASSERT_EQ(100, maximum);
  std::vector<int> samples;
  for (int value; plain >> value;) samples.push_back(value * 255 / 100);
  ASSERT_EQ((size_t)w * h * 3, samples.size());
  unsigned char *pixels;
  int rw, rh;
  ASSERT_EQ(1, read_rgb(scaled, &pixels, &rw, &rh));
  for (size_t i = 0; i < samples.size(); i++) ASSERT_EQ(samples[i], pixels[i]) << i;
  free(pixels);
}

// PNGs of every colour type and depth from ImageMagick, checked against its own decoding.
TEST_F(ImageTest, PngColourTypesFromImageMagick) {
  const int w = 11, h = 6;
  std::vector<unsigned char> rgba = test_pixels(w, h, 9);
  // Few colours and binary alpha, so that palette images are exact.
  std::vector<unsigned char> few = rgba;
  for (size_t i = 0; i < few.size(); i += 4) {
    for (int c = 0; c < 3; c++) few[i + c] = (unsigned char)((few[i + c] >> 6) * 85);
    few[i + 3] = few[i + 3] > 127 ? 255 : 0;
  }
  std::vector<unsigned char> opaque_few = few;
  for (size_t i = 3; i < opaque_few.size(); i += 4) opaque_few[i] = 255;
  std::vector<unsigned char> gray = keep_channels(rgba, 1), gray4 = gray;
  for (unsigned char &v : gray4) v = (unsigned char)(v / 17 * 17);
  std::vector<unsigned char> gray1 = gray;
  for (unsigned char &v : gray1) v = v > 127 ? 255 : 0;
  std::vector<unsigned char> gray_alpha;
  for (size_t i = 0; i < rgba.size(); i += 4)
    gray_alpha.insert(gray_alpha.end(), {rgba[i], rgba[i + 3]});
  const std::string size = "-size " + std::to_string(w) + "x" + std::to_string(h) + " -depth 8 ";
  struct Case {
    const char *what;
    std::string source;  // raw input for convert: format:path
    std::string output;  // options and output prefix
    int channels;
  } cases[] = {
      {"RGB 8", "rgb:" + raw("a.rgb", keep_channels(rgba, 3)), "PNG24:", 3},
      {"RGBA 8", "rgba:" + raw("b.rgba", rgba), "PNG32:", 4},
      {"RGB 16", "rgb:" + raw("c.rgb", keep_channels(rgba, 3)), "PNG48:", 3},
      {"RGBA 16", "rgba:" + raw("d.rgba", rgba), "PNG64:", 4},
      {"gray 8", "gray:" + raw("e.gray", gray), "-define png:color-type=0 -define png:bit-depth=8 ",
       3},
      {"gray 4", "gray:" + raw("f.gray", gray4),
       "-define png:color-type=0 -define png:bit-depth=4 ", 3},
      {"gray 1", "gray:" + raw("g.gray", gray1),
       "-define png:color-type=0 -define png:bit-depth=1 ", 3},
      {"gray 16", "gray:" + raw("h.gray", gray),
       "-define png:color-type=0 -define png:bit-depth=16 ", 3},
      {"gray alpha", "graya:" + raw("i.ga", gray_alpha), "-define png:color-type=4 ", 4},
      {"palette with tRNS", "rgba:" + raw("j.rgba", few), "PNG8:", 4},
      {"palette", "rgba:" + raw("k.rgba", opaque_few), "-alpha off PNG8:", 3},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::string path = root + "/case.png";
    convert(size + c.source + " " + c.output + "'" + path + "'");
    std::string check = run_command("pngcheck -v '" + path + "' 2>&1");
    unsigned char *pixels;
    int rw, rh, channels;
    ASSERT_EQ(1, image_read_png_rgba(path.c_str(), &pixels, &rw, &rh, &channels)) << check;
    EXPECT_EQ(w, rw);
    EXPECT_EQ(h, rh);
    EXPECT_EQ(c.channels, channels) << check;
    std::vector<unsigned char> expected = decode(path, channels == 4 ? "rgba" : "rgb");
    EXPECT_EQ(expected, level0(pixels, w, h, channels)) << check;
    free(pixels);
    rw = rh = 0;
    EXPECT_EQ(1, image_read_size(path.c_str(), &rw, &rh));
    EXPECT_EQ(w, rw);
    EXPECT_EQ(h, rh);
  }
}

// An RGB image with a transparency chunk (one colour transparent) comes back with 4 channels;
// written with libpng itself since the tools choose their own colour types.
TEST_F(ImageTest, RgbWithTransparencyChunkGetsAlpha) {
  std::string path = root + "/trns.png";
  FILE *f = fopen(path.c_str(), "wb");
  ASSERT_NE(nullptr, f);
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, NULL, NULL, NULL);
  png_infop info = png_create_info_struct(png);
  png_init_io(png, f);
  png_set_IHDR(png, info, 2, 1, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_color_16 transparent = {};
  transparent.red = 10;
  transparent.green = 20;
  transparent.blue = 30;
  png_set_tRNS(png, info, NULL, 0, &transparent);
  png_write_info(png, info);
  unsigned char row[6] = {10, 20, 30, 40, 50, 60};
  png_write_row(png, row);
  png_write_end(png, NULL);
  png_destroy_write_struct(&png, &info);
  fclose(f);
  unsigned char *pixels;
  int w, h, channels;
  ASSERT_EQ(1, image_read_png_rgba(path.c_str(), &pixels, &w, &h, &channels));
  EXPECT_EQ(4, channels);
  EXPECT_EQ(std::vector<unsigned char>({10, 20, 30, 0, 40, 50, 60, 255}), level0(pixels, 2, 1, 4));
  free(pixels);
}

TEST_F(ImageTest, CustomMipLayoutAndMarkers) {
  // 256 x 384 marked "[mip_custom]": each pixel says where it came from.
  const int w = 256, h = 384;
  std::vector<unsigned char> rgb((size_t)w * h * 3);
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) {
      unsigned char *p = &rgb[((size_t)y * w + x) * 3];
      p[0] = (unsigned char)x;
      p[1] = (unsigned char)y;
      p[2] = (unsigned char)(y >> 8);
    }
  std::string path = root + "/custom.png";
  convert("-size 256x384 -depth 8 rgb:" + raw("custom.rgb", rgb) +
          " -set comment '[mip_custom]' PNG24:'" + path + "'");
  unsigned char *pixels;
  int rw, rh, channels;
  ASSERT_EQ(1, image_read_png_rgba(path.c_str(), &pixels, &rw, &rh, &channels));
  ASSERT_EQ(256, rw);
  ASSERT_EQ(256, rh);
  struct Level {
    int size, x, y;  // where the level sits in the image
  } levels[] = {{256, 0, 0}, {128, 0, 256}, {64, 128, 256}, {32, 128, 320}, {16, 128, 352}};
  const unsigned char *level = pixels;
  for (const Level &l : levels) {
    for (int j = 0; j < l.size; j += 7)
      for (int i = 0; i < l.size; i += 5) {
        const unsigned char *p = level + ((size_t)j * l.size + i) * 3;
        ASSERT_EQ((unsigned char)(l.x + i), p[0]) << l.size;
        ASSERT_EQ((unsigned char)(l.y + j), p[1]) << l.size;
        ASSERT_EQ((unsigned char)((l.y + j) >> 8), p[2]) << l.size;
      }
    level += (size_t)l.size * l.size * 3;
  }
  free(pixels);

  // A height whose double is not divisible by 3: a warning, and the image as level 0.
  std::vector<unsigned char> small = test_pixels(4, 5, 3);
  convert("-size 4x5 -depth 8 rgba:" + raw("bad.rgba", small) +
          " -set comment '[mip_custom]' PNG32:'" + root + "/bad.png'");
  ASSERT_EQ(1, image_read_png_rgba((root + "/bad.png").c_str(), &pixels, &rw, &rh, &channels));
  EXPECT_EQ(5, rh);
  EXPECT_EQ(small, level0(pixels, 4, 5, 4));
  // On screen by its last path part, so the line holds it wherever the folder lies; whole in the
  // log file.
  EXPECT_EQ("Warning: Invalid height for custom MIP map in 'bad.png'", last_message());
  EXPECT_NE(std::string::npos,
            log_text().find("Warning: Invalid height for custom MIP map in '" + root + "/bad.png'"));
  free(pixels);

  // One pixel wide: the third level would lie right of the image; it is built instead.
  std::vector<unsigned char> column = test_pixels(1, 6, 4);
  convert("-size 1x6 -depth 8 rgba:" + raw("column.rgba", column) +
          " -set comment '[mip_custom]' PNG32:'" + root + "/column.png'");
  ASSERT_EQ(1, image_read_png_rgba((root + "/column.png").c_str(), &pixels, &rw, &rh, &channels));
  EXPECT_EQ(4, rh);
  EXPECT_EQ(std::vector<unsigned char>(&column[16], &column[24]),
            std::vector<unsigned char>(pixels + 16, pixels + 24))
      << "level 1 from rows 4 and 5";
  free(pixels);

  // "[mip_max_alpha]": a reduced pixel keeps the largest alpha of its block.
  const std::vector<unsigned char> dots = {255, 255, 255, 255, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  convert("-size 2x2 -depth 8 rgba:" + raw("dots.rgba", dots) +
          " -set comment 'x [mip_max_alpha] y' PNG32:'" + root + "/dots.png'");
  ASSERT_EQ(1, image_read_png_rgba((root + "/dots.png").c_str(), &pixels, &rw, &rh, &channels));
  EXPECT_EQ(255, pixels[16 + 3]);
  free(pixels);
}

TEST_F(ImageTest, Gray16FromAnyPng) {
  const int w = 9, h = 4;
  std::vector<unsigned char> gray = keep_channels(test_pixels(w, h, 21), 1);
  std::vector<unsigned char> gray16;  // big-endian, as the tools read raw 16-bit samples
  for (size_t i = 0; i < gray.size(); i++)
    gray16.insert(gray16.end(), {gray[i], (unsigned char)(i * 7)});
  std::vector<unsigned char> gray_rgb;
  for (unsigned char v : gray) gray_rgb.insert(gray_rgb.end(), {v, v, v});
  const std::string size = "-size " + std::to_string(w) + "x" + std::to_string(h) + " ";
  struct Case {
    const char *what;
    std::string make;
    bool sixteen;  // expect the 16-bit samples rather than v x 257
  } cases[] = {
      {"gray 16",
       size + "-depth 16 -endian MSB gray:" + raw("a.g16", gray16) + " -define png:color-type=0 ",
       true},
      {"gray 8", size + "-depth 8 gray:" + raw("b.gray", gray) + " -define png:color-type=0 ",
       false},
      {"gray RGB", size + "-depth 8 rgb:" + raw("c.rgb", gray_rgb) + " PNG24:", false},
      {"gray RGBA 16",
       size + "-depth 8 rgb:" + raw("d.rgb", gray_rgb) + " -alpha on PNG64:", false},
      {"gray palette",
       size + "-depth 8 gray:" + raw("e.gray", gray) + " -colors 16 -type Palette PNG8:", false},
      // The palette's transparency (a tRNS chunk) is dropped with the colour.
      {"gray palette with transparency",
       size + "-depth 8 gray:" + raw("f.gray", gray) +
           " -colors 16 -alpha on -channel A -fx 'i<3?0:1' +channel PNG8:",
       false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::string path = root + "/g.png";
    convert(c.make + "'" + path + "'");
    unsigned short *samples;
    int rw, rh;
    ASSERT_EQ(1, image_read_png_gray16(path.c_str(), &samples, &rw, &rh));
    ASSERT_EQ(w, rw);
    ASSERT_EQ(h, rh);
    // Compare with ImageMagick's reading of the same file (palette colours may be reduced).
    std::vector<unsigned char> tool = decode(path, "gray", 16);
    ASSERT_EQ((size_t)w * h * 2, tool.size());
    for (int i = 0; i < w * h; i++) {
      unsigned expected = tool[2 * i] << 8 | tool[2 * i + 1];
      if (!c.sixteen) {
        EXPECT_EQ(tool[2 * i], tool[2 * i + 1]) << "an 8-bit source";
      }
      ASSERT_EQ(expected, samples[i]) << i;
    }
    free(samples);
  }
  // A colourful palette image is turned to gray, not written past its rows.
  convert("-size 64x64 -seed 1 plasma:fractal -colors 32 PNG8:'" + root + "/plasma.png'");
  unsigned short *samples;
  int rw, rh;
  ASSERT_EQ(1, image_read_png_gray16((root + "/plasma.png").c_str(), &samples, &rw, &rh));
  EXPECT_EQ(64, rw);
  free(samples);
}

// A PNG whose header claims another size, with its CRC made right.
std::string with_size(std::string png, unsigned w, unsigned h) {
  for (int i = 0; i < 4; i++) {
    png[16 + i] = (char)(w >> (24 - 8 * i));
    png[20 + i] = (char)(h >> (24 - 8 * i));
  }
  unsigned crc = (unsigned)crc32(0, (const unsigned char *)png.data() + 12, 17);
  for (int i = 0; i < 4; i++) png[29 + i] = (char)(crc >> (24 - 8 * i));
  return png;
}

TEST_F(ImageTest, BrokenFilesFailCleanly) {
  convert("-size 8x8 xc:red PNG24:'" + root + "/ok.png'");
  std::string ok = read_file_bytes(root + "/ok.png");
  ASSERT_GT(ok.size(), 40u);
  struct Case {
    const char *what;
    std::string bytes;
    int reader;  // 0 RGB file, 1 PGM, 2 PNG, 3 gray16
    int sized;   // image_read_size still gives the size (the header itself is sound)
  } cases[] = {
      {"maximum 0", "P6\n2 2\n0\n" + std::string(12, 'x'), 0, 0},
      {"maximum above 16 bits", "P2\n1 1\n70000\n5\n", 1, 0},
      {"width beyond the bound", "P6\n100000 2\n255\n", 0, 0},
      {"area beyond the bound", "P5\n16384 16384\n255\n", 1, 0},
      {"truncated samples", "P6\n4 4\n255\n" + std::string(20, 'x'), 0, 1},
      {"no width", "P6\n# only a comment\n", 0, 0},
      {"predictive beyond the bound", "Q7\n100000 100000\n", 0, 0},
      {"truncated predictive", "Q6\n3 3\n" + std::string(10, 'x'), 0, 1},
      {"bad signature", "\x89PNX" + ok.substr(4), 2, 0},
      {"truncated PNG", ok.substr(0, ok.size() / 2), 2, 0},  // cut before its image data
      {"PNG wider than the bound", with_size(ok, 20000, 8), 2, 0},
      {"PNG area beyond the bound", with_size(ok, 16384, 16384), 3, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::string path = root + "/broken";
    put(path, c.bytes);
    unsigned char *pixels = nullptr;
    unsigned short *samples = nullptr;
    int w, h, channels;
    int result = c.reader == 0   ? read_rgb(path, &pixels, &w, &h)
                 : c.reader == 1 ? read_pgm(path, &pixels, &w, &h)
                 : c.reader == 2 ? image_read_png_rgba(path.c_str(), &pixels, &w, &h, &channels)
                                 : image_read_png_gray16(path.c_str(), &samples, &w, &h);
    EXPECT_EQ(0, result);
    EXPECT_EQ(c.sized, image_read_size(path.c_str(), &w, &h));
  }
}

// A picture decompresses no more than its header's rows: image data after the last row (a
// 1 x 1 picture may carry a gigabyte) are skipped unread by zlib, while image data that stop
// before the last row, or a file without its end chunk, are still refused.
TEST_F(ImageTest, ImageDataPastTheLastRowAreNotDecompressed) {
  const long kMiB = 1 << 20;
  struct Case {
    const char *what;
    std::string bytes;
    int gray;   // read as 16-bit gray, else as RGBA
    int loads;
  } cases[] = {
      {"a MiB after the one row", png_with_rows(1, 1, 1, kMiB), 0, 1},
      {"a MiB after the rows, no end chunk", png_with_rows(1, 1, 1, kMiB, false), 0, 0},
      {"16-bit gray, a MiB after the rows", png_with_rows(3, 2, 2, kMiB, true, 0), 1, 1},
      {"three rows short", png_with_rows(4, 8, 5, 0), 0, 0},
      {"16-bit gray, three rows short", png_with_rows(4, 8, 5, 0, true, 0), 1, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::string path = root + "/long.png";
    put(path, c.bytes);
    ASSERT_LT(c.bytes.size(), 64u << 10) << "the fixture itself is small";
    long long before = inflated_bytes();
    unsigned char *pixels = nullptr;
    unsigned short *samples = nullptr;
    int w = 0, h = 0, channels = 0;
    int result = c.gray ? image_read_png_gray16(path.c_str(), &samples, &w, &h)
                        : image_read_png_rgba(path.c_str(), &pixels, &w, &h, &channels);
    EXPECT_EQ(c.loads, result);
    EXPECT_LT(inflated_bytes() - before, 64 << 10) << "bytes decompressed";
    if (result) {
      EXPECT_EQ(c.gray ? 0x5a5a : 90, c.gray ? samples[w * h - 1] : pixels[3]);
    }
    free(pixels);
    free(samples);
  }
}

// The peak of the process's address space in KiB (VmPeak), which an allocation raises even when
// its pages are never touched.
static long peak_kib() {
  std::string status = read_file_bytes("/proc/self/status");
  size_t at = status.find("VmPeak:");
  return at == std::string::npos ? -1 : atol(status.c_str() + at + 7);
}

TEST_F(ImageTest, HugeChunksAndShortTextSamplesAreRefusedBeforeTheyCost) {
  convert("-size 8x8 xc:red PNG24:'" + root + "/ok.png'");
  std::string ok = read_file_bytes(root + "/ok.png");
  ASSERT_GT(ok.size(), 40u);
  // After the signature and IHDR (33 bytes): a text chunk declaring about 2 GiB, then nothing.
  std::string huge = ok.substr(0, 33) + std::string("\x7f\xf0\x00\x00tEXtComment", 15) +
                     std::string(64, 'x');
  put(root + "/huge.png", huge);
  long before = peak_kib();
  ASSERT_GT(before, 0);
  unsigned char *pixels = nullptr;
  int w, h, channels;
  EXPECT_EQ(0, image_read_png_rgba((root + "/huge.png").c_str(), &pixels, &w, &h, &channels));
  EXPECT_LT(peak_kib() - before, 256 * 1024) << "no allocation near the declared size";

  // A text PPM or PGM that ends before its samples do is refused, as the binary forms are.
  for (const char *text : {"P3\n2 2\n255\n1 2 3 4 5 6 7 8 9\n", "P2\n2 2\n255\n1 2 3\n"}) {
    SCOPED_TRACE(text);
    put(root + "/short", text);
    EXPECT_EQ(0, text[1] == '3' ? read_rgb(root + "/short", &pixels, &w, &h)
                                : read_pgm(root + "/short", &pixels, &w, &h));
  }
  EXPECT_EQ(2, log_lines_with("Image data end early"));
  // A complete one still reads, an unreadable sample counting as -1 (255 at maximum 255).
  put(root + "/full", "P3\n1 1\n255\n10 x 30\n");
  ASSERT_EQ(1, read_rgb(root + "/full", &pixels, &w, &h));
  EXPECT_EQ(10, pixels[0]);
  free(pixels);
}

TEST_F(ImageTest, WritersMakeValidPngsThatReadBack) {
  const int w = 17, h = 5;
  std::vector<unsigned short> samples((size_t)w * h);
  for (size_t i = 0; i < samples.size(); i++) samples[i] = (unsigned short)(i * 2741 + 13);
  std::string gray_path = root + "/height.png";
  ASSERT_EQ(1, image_write_png_gray16(gray_path.c_str(), samples.data(), w, h));
  int status;
  std::string check = run_command("pngcheck '" + gray_path + "' 2>&1", &status);
  EXPECT_EQ(0, status) << check;
  unsigned short *back;
  int rw, rh;
  ASSERT_EQ(1, image_read_png_gray16(gray_path.c_str(), &back, &rw, &rh));
  EXPECT_EQ(samples, std::vector<unsigned short>(back, back + (size_t)w * h));
  free(back);
  std::vector<unsigned char> tool = decode(gray_path, "gray", 16);  // big-endian
  ASSERT_EQ((size_t)w * h * 2, tool.size());
  for (int i = 0; i < w * h; i++) ASSERT_EQ(samples[i], tool[2 * i] << 8 | tool[2 * i + 1]);

  std::vector<unsigned char> rgb = keep_channels(test_pixels(w, h, 8), 3);
  std::string rgb_path = root + "/shot.png";
  ASSERT_EQ(1, image_write_png_rgb_bottom_up(rgb_path.c_str(), rgb.data(), w, h));
  check = run_command("pngcheck '" + rgb_path + "' 2>&1", &status);
  EXPECT_EQ(0, status) << check;
  std::vector<unsigned char> top_down = decode(rgb_path, "rgb");
  ASSERT_EQ(rgb.size(), top_down.size());
  for (int y = 0; y < h; y++)
    EXPECT_EQ(
        0, memcmp(&top_down[(size_t)y * w * 3], &rgb[(size_t)(h - 1 - y) * w * 3], (size_t)w * 3))
        << "row " << y;
  unsigned char *pixels;
  int channels;
  ASSERT_EQ(1, image_read_png_rgba(rgb_path.c_str(), &pixels, &rw, &rh, &channels));
  EXPECT_EQ(top_down, level0(pixels, w, h, 3));
  free(pixels);

  put(root + "/file", "x");
  EXPECT_EQ(0,
            image_write_png_rgb_bottom_up((root + "/file/inside.png").c_str(), rgb.data(), w, h));
}

}  // namespace

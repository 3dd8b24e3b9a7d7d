// The texture manager's work on plain data: fitting and level dropping, the border colour vote,
// repeat names, the ".seq" reader and its clock, and the image cache with its generations.
#include "services/texture.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "services/image.h"
#include "services/image_fixture.h"
#include "services/load_failures.h"
#include "services/settings.h"
#include "services/small.h"
#include "services/texture_local.h"
#include "support/inflate_count.h"
#include "support/png_bytes.h"

namespace {

class TextureCpuTest : public ImageTest {
 protected:
  void TearDown() override {
    texture_caches_reset();
    texture_generation = 0;
    texture_detail = 0;
    debug_level = 0;
    ImageTest::TearDown();
  }
  // A full RGB chain of w x h whose level 0 encodes each pixel's position.
  static std::vector<unsigned char> position_chain(int w, int h) {
    std::vector<unsigned char> chain(image_chain_pixels(w, h) * 3);
    for (int y = 0; y < h; y++)
      for (int x = 0; x < w; x++) {
        unsigned char *p = &chain[((size_t)y * w + x) * 3];
        p[0] = (unsigned char)x;
        p[1] = (unsigned char)y;
        p[2] = (unsigned char)(x >> 8 | (y >> 8) << 4);
      }
    image_build_mips_rgb(chain.data(), w, h);
    return chain;
  }
  static std::string last_message() {
    return message_log_lines[(message_log_next + kMessageLogLines - 1) % kMessageLogLines];
  }
};

TEST_F(TextureCpuTest, LevelDroppingKeepsBothSidesAbove128) {
  struct Case {
    int w, h, detail, kept_w, kept_h;
  } cases[] = {{1024, 512, 2, 256, 128},
               {256, 128, 2, 256, 128},
               {512, 512, 10, 128, 128},
               {1024, 1024, 0, 1024, 1024},
               {2048, 256, 3, 1024, 128}};
  for (const Case &c : cases) {
    std::vector<unsigned char> chain(image_chain_pixels(c.w, c.h) * 3);
    int w = c.w, h = c.h;
    const unsigned char *kept = texture_drop_levels(chain.data(), &w, &h, 3, c.detail);
    EXPECT_EQ(c.kept_w, w) << c.w << "x" << c.h << " detail " << c.detail;
    EXPECT_EQ(c.kept_h, h);
    // The kept level is where the chain holds that size.
    size_t offset = 0;
    for (int lw = c.w, lh = c.h; lw != w; lw /= 2, lh /= 2) offset += (size_t)lw * lh * 3;
    EXPECT_EQ(chain.data() + offset, kept);
  }
}

TEST_F(TextureCpuTest, ImageFitDropsThenResamples) {
  // Powers of two and nothing to drop: the same buffer back.
  std::vector<unsigned char> chain = position_chain(256, 128);
  unsigned char *same = (unsigned char *)malloc(chain.size());
  memcpy(same, chain.data(), chain.size());
  int w = 256, h = 128;
  EXPECT_EQ(same, image_fit(same, &w, &h, 3, 4));
  free(same);

  // Dropping: a new buffer holding exactly the kept levels.
  chain = position_chain(512, 256);
  unsigned char *big = (unsigned char *)malloc(chain.size());
  memcpy(big, chain.data(), chain.size());
  w = 512;
  h = 256;
  unsigned char *fitted = image_fit(big, &w, &h, 3, 1);
  ASSERT_EQ(256, w);
  ASSERT_EQ(128, h);
  EXPECT_EQ(0, memcmp(fitted, chain.data() + 512 * 256 * 3, image_chain_pixels(256, 128) * 3));
  free(fitted);

  // 300 x 200 becomes 512 x 256 by nearest neighbour.
  chain = position_chain(300, 200);
  unsigned char *odd = (unsigned char *)malloc(chain.size());
  memcpy(odd, chain.data(), chain.size());
  w = 300;
  h = 200;
  fitted = image_fit(odd, &w, &h, 3, 0);
  ASSERT_EQ(512, w);
  ASSERT_EQ(256, h);
  for (int y = 0; y < 256; y += 3)
    for (int x = 0; x < 512; x += 5) {
      const unsigned char *p = fitted + ((size_t)y * 512 + x) * 3;
      ASSERT_EQ((unsigned char)(x * 300 / 512), p[0]);
      ASSERT_EQ((unsigned char)(y * 200 / 256), p[1]);
    }
  free(fitted);
}

TEST_F(TextureCpuTest, BorderColourIsTheCommonestEdgeBin) {
  // A 4 x 4 image: the edges hold 8 greens against 4 reds (corners count twice), the inside
  // is blue and does not vote.
  std::vector<unsigned char> image(16 * 3, 0);
  auto set = [&](int x, int y, int r, int g, int b) {
    unsigned char *p = &image[(y * 4 + x) * 3];
    p[0] = (unsigned char)r;
    p[1] = (unsigned char)g;
    p[2] = (unsigned char)b;
  };
  for (int i = 0; i < 16; i++) set(i % 4, i / 4, 0, 0, 255);
  for (int x = 0; x < 4; x++) {
    set(x, 0, 0, 250, 0);
    set(x, 3, 0, 250, 0);
  }
  set(0, 1, 255, 0, 0);
  set(3, 1, 255, 0, 0);
  set(0, 2, 255, 0, 0);
  set(3, 2, 255, 0, 0);
  float colour[4];
  texture_border_colour(image.data(), 4, 4, colour);
  EXPECT_FLOAT_EQ(0, colour[0]);
  EXPECT_FLOAT_EQ(6 / 7.0f, colour[1]);  // floor(7 x 250 / 255) = 6
  EXPECT_FLOAT_EQ(0, colour[2]);
  EXPECT_FLOAT_EQ(0, colour[3]);
}

TEST_F(TextureCpuTest, RepeatNames) {
  struct Case {
    const char *name;
    int s, t;
  } cases[] = {{"@dirt-repeat.png", 1, 1}, {"@fence-hrepeat.png", 1, 0},
               {"@pole-vrepeat.q6", 0, 1}, {"@repeat.png", 0, 0},
               {"@a-repeat", 0, 0},        {"@tiles/x-repeat.y.png", 1, 1}};
  for (const Case &c : cases) {
    int s, t;
    texture_repeat_flags(c.name, &s, &t);
    EXPECT_EQ(c.s, s) << c.name;
    EXPECT_EQ(c.t, t) << c.name;
  }
}

// A ".seq" animation: the header, the sequence and the frames given.
std::string seq_file(const std::string &header, const std::string &frames) {
  return "ANIM1\n" + header + "\n" + frames;
}

std::string q7_frame(int w, int h, unsigned seed) {
  return encode_predictive(test_pixels(w, h, seed), w, h, 4);
}

TEST_F(TextureCpuTest, AnimationClockFollowsTheSequence) {
  std::string frames = q7_frame(2, 2, 1) + "\n" + q7_frame(2, 2, 2);
  put(root + "/once.seq", seq_file("4 2 32 0\n0 1 0 1", frames));
  AnimTexture *anim = anim_read((root + "/once.seq").c_str());
  ASSERT_NE(nullptr, anim);
  EXPECT_EQ(test_pixels(2, 2, 2), level0(anim->frames[1].pixels, 2, 2, 4));
  anim->start_tick = 100;
  const int ticks[][2] = {{50, 0},  {100, 0}, {131, 0}, {132, 1},   {163, 1},
                          {164, 0}, {195, 0}, {196, 1}, {100000, 1}};
  for (const auto &t : ticks) EXPECT_EQ(t[1], anim_frame_at(anim, t[0])) << "tick " << t[0];
  anim->loop = 1;
  EXPECT_EQ(0, anim_frame_at(anim, 100 + 4 * 32));
  EXPECT_EQ(1, anim_frame_at(anim, 100 + 5 * 32));
  anim_free(anim);
}

TEST_F(TextureCpuTest, BrokenAnimationsAreRejected) {
  std::string two = q7_frame(2, 2, 1) + q7_frame(2, 2, 2);
  std::string png = "@frame.png", png4 = "@frame4.png";
  convert("-size 2x2 xc:blue PNG24:'" + data + "frame.png'");
  convert("-size 4x4 xc:blue PNG32:'" + data + "frame4.png'");
  // A PNG outside every data folder, named whole: never opened.
  std::string outside = root + "/outside.png";
  convert("-size 2x2 xc:blue PNG24:'" + outside + "'");
  struct Case {
    const char *what;
    std::string file;
    std::string message;  // "-": rejected without a message
  } cases[] = {
      {"no steps", seq_file("0 2 32 0", two), "-"},
      {"period 0", seq_file("2 2 0 1\n0 1", two), "Bad period in .seq"},
      {"period below 0", seq_file("2 2 -5 1\n0 1", two), "Bad period in .seq"},
      {"frame index past the frames", seq_file("2 2 8 1\n0 2", two),
       "Frame index 2 out of range in .seq"},
      {"negative frame index", seq_file("2 2 8 1\n-1 0", two),
       "Frame index -1 out of range in .seq"},
      {"huge counts", seq_file("2000000000 2000000000 8 1\n0 1", two),
       "Too many steps or frames in .seq"},
      // Numbers past 32 bits do not wrap into range (2^32 + 1 is not 1, 2^32 + 8 not 8).
      {"frame count past 32 bits", seq_file("1 4294967297 8 1\n0", two),
       "Too many steps or frames in .seq"},
      {"step count past 64 bits", seq_file("99999999999999999999999 2 8 1\n0 1", two),
       "Too many steps or frames in .seq"},
      {"period past 32 bits", seq_file("2 2 4294967304 1\n0 1", two), "Bad period in .seq"},
      {"frame index past 32 bits", seq_file("2 2 8 1\n4294967296 1", two),
       "Frame index 4294967296 out of range in .seq"},
      {"short sequence", seq_file("3 2 8 1\n0 1", ""), "-"},
      {"unknown frame word", seq_file("2 2 8 1\n0 1", "JPG x\n"), "Error reading .seq frame 0"},
      {"frames end early", seq_file("2 2 8 1\n0 1", q7_frame(2, 2, 1)), "EOF while reading .seq"},
      // Names that are no data names staying inside are refused; the screen names them short.
      {"missing PNG", seq_file("1 1 8 1\n0", "PNG   @none.png  \n"), "Can't read none.png"},
      {"absolute PNG", seq_file("1 1 8 1\n0", "PNG " + outside + "\n"), "Can't read outside.png"},
      {"PNG by a path", seq_file("1 1 8 1\n0", "PNG ../outside.png\n"),
       "Can't read outside.png"},
      {"climbing out", seq_file("1 1 8 1\n0", "PNG @../outside.png\n"),
       "Can't read ../outside.png"},
      {"system file", seq_file("1 1 8 1\n0", "PNG /etc/passwd\n"), "Can't read passwd"},
      {"size mismatch", seq_file("2 2 8 1\n0 1", q7_frame(2, 2, 1) + "PNG " + png4 + "\n"),
       "Width/height mismatch reading .seq"},
      {"depth mismatch", seq_file("2 2 8 1\n0 1", q7_frame(2, 2, 1) + "PNG " + png + "\n"),
       "Depth mismatch reading .seq"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    put(root + "/bad.seq", c.file);
    strcpy(message_log_lines[(message_log_next + kMessageLogLines - 1) % kMessageLogLines], "-");
    EXPECT_EQ(nullptr, anim_read((root + "/bad.seq").c_str()));
    EXPECT_EQ(c.message, last_message());
  }
  // The log file names the refused file whole.
  EXPECT_NE(std::string::npos, log_text().find("Can't read " + outside + "\n"));
  // A PNG frame named with blanks around it is found.
  put(root + "/good.seq", seq_file("1 1 8 1\n0", "PNG   " + png + "  \n"));
  AnimTexture *anim = anim_read((root + "/good.seq").c_str());
  ASSERT_NE(nullptr, anim);
  EXPECT_EQ(3, anim->frames[0].channels);
  anim_free(anim);
}

// The frames are held to frame 0 from their headers before any is decoded: a frame of 8192 x
// 8192 after a 1 x 1 costs neither frame's decoding (zlib inflates nothing), and a good
// animation of the same frames still decodes them all.
TEST_F(TextureCpuTest, FramesAreHeldToFrameZeroBeforeAnyIsDecoded) {
  put(data + "one.png", png_with_rows(1, 1, 1, 0));
  put(data + "huge.png", png_with_rows(8192, 8192, 1, 0));  // only its header is sound
  put(root + "/mixed.seq", seq_file("2 3 8 1\n0 2", "PNG @one.png\nPNG @one.png\nPNG @huge.png\n"));
  long long before = inflated_bytes();
  EXPECT_EQ(nullptr, anim_read((root + "/mixed.seq").c_str()));
  EXPECT_EQ("Width/height mismatch reading .seq", last_message());
  EXPECT_EQ(0, inflated_bytes() - before) << "bytes decompressed";

  put(root + "/same.seq", seq_file("2 2 8 1\n0 1", "PNG @one.png\nPNG @one.png\n"));
  before = inflated_bytes();
  AnimTexture *anim = anim_read((root + "/same.seq").c_str());
  ASSERT_NE(nullptr, anim);
  EXPECT_GT(inflated_bytes() - before, 0);
  EXPECT_EQ(2, anim->frame_count);
  EXPECT_EQ(90, anim->frames[1].pixels[3]);
  anim_free(anim);
}

// bytes in one zlib stream.
std::string zlib_bytes(const std::string &bytes) {
  uLongf size = compressBound(bytes.size());
  std::string packed(size, '\0');
  compress2((Bytef *)&packed[0], &size, (const Bytef *)bytes.data(), bytes.size(), 9);
  packed.resize(size);
  return packed;
}

// A ".seq" may name one PNG for every frame, in every letter case: the file is read once, its
// header and its pixels, however many frames name it (a text chunk makes the header's reading
// count too). A PNG frame that fails is not read again for the next animation of the track load.
TEST_F(TextureCpuTest, FramesNamingOnePngReadItOnce) {
  std::string png = png_with_rows(4, 4, 4, 0);
  std::string text = std::string("Comment\0\0", 9) + zlib_bytes(std::string(1 << 16, 'x'));
  png.insert(8 + 25, png_chunk("zTXt", text));  // after the signature and the header chunk
  put(data + "frame.png", png);
  put(data + "cut.png", png_with_rows(4, 4, 2, 0));
  const char *spellings[] = {"frame.png", "FRAME.PNG", "Frame.png", "./frame.png", "frame.PNG"};
  std::string frames, sequence;
  for (int i = 0; i < 20; i++) {
    frames += std::string("PNG @") + spellings[i % 5] + "\n";
    sequence += std::to_string(i) + " ";
  }
  put(root + "/one.seq", seq_file("20 20 8 1\n" + sequence, frames));
  put(root + "/cut.seq", seq_file("2 2 8 1\n0 1", "PNG @cut.png\nPNG @CUT.png\n"));
  vfs_reset();  // the index, which finds the other letter cases, now holds the new files
  unsigned char *pixels;
  int w, h, channels;
  long long before = inflated_bytes();
  ASSERT_TRUE(image_read_png_rgba("@frame.png", &pixels, &w, &h, &channels));
  long long one = inflated_bytes() - before;
  free(pixels);

  before = inflated_bytes();
  AnimTexture *anim = anim_read((root + "/one.seq").c_str());
  ASSERT_NE(nullptr, anim);
  EXPECT_LT(inflated_bytes() - before, 2 * one) << "bytes decompressed";
  ASSERT_EQ(20, anim->frame_count);
  for (int i = 0; i < 20; i++) EXPECT_EQ(90, anim->frames[i].pixels[i % 16 * 4]) << i;
  anim_free(anim);

  load_failures_begin();
  EXPECT_EQ(nullptr, anim_read((root + "/cut.seq").c_str()));
  before = inflated_bytes();
  EXPECT_EQ(nullptr, anim_read((root + "/cut.seq").c_str()));
  EXPECT_EQ(0, inflated_bytes() - before) << "bytes decompressed";
  EXPECT_EQ("Can't read cut.png", last_message());
  load_failures_end();
}

// A picture that fails in a track load is charged the size its header declared as the failed
// read found it, and is not read again for it. Stored compressed with a 12 MiB chunk that is
// read through, each reading shows: a cut picture is read once, one whose rows end early twice
// (the second time for the reason). With four more declaring 16 megapixels each, the failures
// pass the 64 megapixels those of a load may declare, and no further picture is decoded in it.
TEST_F(TextureCpuTest, APictureThatFailsIsNotReadAgainForItsSize) {
  const long long chunk = 12 << 20;
  const std::string aside = png_chunk("prVt", std::string((size_t)chunk, 'p'));
  std::string cut = png_with_rows(8, 8, 8, 0, false);
  cut.insert(kPngHeaderEnd, aside);
  const struct {
    const char *name;
    std::string bytes;
    int reads;
  } cases[] = {{"cut", cut, 1}, {"short", png_with_chunks(png_with_rows(8, 8, 4, 0), aside), 2}};
  load_failures_begin();
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    put(data + c.name + ".png.gz", gzipped(c.bytes));
    long long before = inflated_bytes();
    unsigned char *pixels;
    int w, h;
    EXPECT_EQ(0, image_get((std::string("@") + c.name + ".png").c_str(), &pixels, &w, &h));
    long long spent = inflated_bytes() - before;
    EXPECT_GE(spent, c.reads * chunk) << "bytes inflated";
    EXPECT_LT(spent, c.reads * chunk + chunk / 2) << "bytes inflated";
  }
  for (int i = 0; i < 4; i++) {
    std::string name = "vast" + std::to_string(i) + ".png";
    put(data + name, png_with_rows(4096, 4096, 4, 0, false));
    unsigned char *pixels;
    int w, h;
    EXPECT_EQ(0, image_get(("@" + name).c_str(), &pixels, &w, &h));
  }
  put(data + "fine.png", png_with_rows(4, 4, 4, 0));
  unsigned char *pixels;
  int w, h;
  EXPECT_EQ(0, image_get("@fine.png", &pixels, &w, &h)) << "past the failures' bound";
  EXPECT_EQ(1, log_lines_with("Pictures that failed to load declare 64 megapixels"));
  load_failures_end();
  EXPECT_EQ(1, image_get("@fine.png", &pixels, &w, &h)) << "in the next load";
}

// Compressed pictures read their chunks through to step over them: one load's pictures read
// 256 MiB of chunks at most, however many files hold them. Of 30 cut pictures each with 12 MiB
// of chunk, 21 are read through and the others refused at their chunk; the next load reads again.
TEST_F(TextureCpuTest, CompressedPicturesOfALoadReadThroughABoundOfChunks) {
  const long long chunk = 12 << 20;
  std::string cut = png_with_rows(8, 8, 8, 0, false);
  cut.insert(kPngHeaderEnd, png_chunk("prVt", std::string((size_t)chunk, '\0')));
  const std::string packed = gzipped(cut);
  for (int i = 0; i < 30; i++) put(data + "aside" + std::to_string(i) + ".png.gz", packed);
  const std::string refusal =
      "libpng error: prVt: compressed pictures of the track read through 256 MiB of chunks already";
  unsigned char *pixels;
  int w, h;
  load_failures_begin();
  long long before = inflated_bytes();
  for (int i = 0; i < 30; i++)
    EXPECT_EQ(0, image_get(("@aside" + std::to_string(i) + ".png").c_str(), &pixels, &w, &h));
  long long spent = inflated_bytes() - before;
  load_failures_end();
  EXPECT_GE(spent, 21 * chunk) << "bytes inflated";
  EXPECT_LT(spent, 22 * chunk) << "bytes inflated";
  EXPECT_EQ(9, log_lines_with(refusal));
  load_failures_begin();
  before = inflated_bytes();
  EXPECT_EQ(0, image_get("@aside29.png", &pixels, &w, &h));
  EXPECT_GE(inflated_bytes() - before, chunk) << "read through in the next load";
  load_failures_end();
}

// What a texture would hold, read before anything is decoded: a still fitted to powers of two,
// an animation every frame at frame 0's size; nothing for a file the loader would refuse.
TEST_F(TextureCpuTest, PixelsOfATextureFromItsHeadersAlone) {
  put(data + "odd.q7", encode_predictive(test_pixels(3, 5, 5), 3, 5, 4));
  convert("-size 3x5 xc:blue PNG24:'" + data + "odd.png'");
  put(data + "q7.seq", seq_file("4 3 8 1\n0 1 2 1", q7_frame(2, 4, 1) + q7_frame(2, 4, 2) +
                                                        q7_frame(2, 4, 3)));
  put(data + "png.seq", seq_file("1 2 8 1\n0", "PNG  @odd.png \nPNG @odd.png\n"));
  put(data + "past.seq", seq_file("2 2 8 1\n0 2", q7_frame(2, 4, 1) + q7_frame(2, 4, 2)));
  put(data + "huge.seq", seq_file("2000000000 2000000000 8 1\n0 1", q7_frame(2, 4, 1)));
  put(data + "outside.seq", seq_file("1 1 8 1\n0", "PNG /etc/passwd\n"));
  put(data + "junk.q7", "Q7 no size");
  const struct {
    const char *name;
    long long pixels;
  } cases[] = {{"@odd.q7", 4 * 8},     {"@odd.png", 4 * 8},   {"@q7.seq", 3 * 2 * 4},
               {"@png.seq", 2 * 3 * 5}, {"@past.seq", 0},      {"@huge.seq", 0},
               {"@outside.seq", 0},     {"@junk.q7", 0},       {"@none.png", 0}};
  for (const auto &c : cases) EXPECT_EQ(c.pixels, texture_read_pixels(c.name)) << c.name;
}

TEST_F(TextureCpuTest, ImageCacheNamesDetailAndGenerations) {
  std::vector<unsigned char> rgba = test_pixels(512, 512, 3);
  put(data + "art.q6", encode_predictive(rgba, 512, 512, 3));
  put(data + "other.q7", encode_predictive(test_pixels(4, 4, 4), 4, 4, 4));
  put(data + "odd.q7", encode_predictive(test_pixels(3, 5, 5), 3, 5, 4));

  texture_detail = 1;
  unsigned char *pixels, *again;
  int w, h;
  ASSERT_EQ(1, image_get("@art.q6", &pixels, &w, &h));
  EXPECT_EQ(256, w) << "one level dropped";
  EXPECT_EQ(255, pixels[3]) << "widened to RGBA, opaque";
  EXPECT_STREQ("@art.q6", image_name(pixels));
  // "!" after the plain name: the cached copy at reduced detail.
  ASSERT_EQ(1, image_get("!@art.q6", &again, &w, &h));
  EXPECT_EQ(pixels, again);
  ASSERT_EQ(1, image_get("@ART.q6", &again, &w, &h));
  EXPECT_EQ(pixels, again);
  EXPECT_EQ("Warning: case mismatch on '@ART.q6'", last_message());
  ASSERT_EQ(1, image_get("@odd.q7", &again, &w, &h));
  EXPECT_EQ(4, w);
  EXPECT_EQ(8, h);
  EXPECT_EQ(0, image_get("@missing.png", &again, &w, &h));

  // Generation 1 loads "other"; generation 2 asks for nothing of it: the purge drops it, while
  // the generation-0 images stay.
  texture_generation = 1;
  unsigned char *other;
  ASSERT_EQ(1, image_get("@other.q7", &other, &w, &h));
  texture_generation = 2;
  debug_level = 1;
  textures_purge_stale();
  EXPECT_EQ("deleting image @other.q7", last_message());
  EXPECT_EQ(nullptr, image_name(other));
  EXPECT_STREQ("@art.q6", image_name(pixels));
  EXPECT_EQ(2, image_cache->count);
}

}  // namespace

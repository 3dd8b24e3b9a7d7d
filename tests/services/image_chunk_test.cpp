// The PNG reader's walk over a file's chunks: what it steps over unread whatever its size, what
// it reads through in a compressed file, the markers it finds in text of every kind, the reason
// a refused picture leaves in the log; and the picture readers of a track load giving up once
// the game is asked to quit.
#include <gtest/gtest.h>
#include <png.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "platform/quit.h"
#include "services/image.h"
#include "services/image_fixture.h"
#include "support/inflate_count.h"
#include "support/png_bytes.h"

namespace {

const long kMiB = 1 << 20;

std::string text_chunk(const std::string &keyword, const std::string &text) {
  return png_chunk("tEXt", keyword + '\0' + text);
}

std::string ztxt_chunk(const std::string &keyword, const std::string &text) {
  return png_chunk("zTXt", keyword + '\0' + '\0' + deflated(text));
}

std::string itxt_chunk(const std::string &keyword, const std::string &text, bool compressed) {
  std::string flags = {(char)compressed, '\0'};
  return png_chunk(
      "iTXt", keyword + '\0' + flags + "en" + '\0' + '\0' + (compressed ? deflated(text) : text));
}

// The peak of the process's address space in KiB (VmPeak), which an allocation raises even when
// its pages are never touched.
long peak_kib() {
  std::string status = read_file_bytes("/proc/self/status");
  size_t at = status.find("VmPeak:");
  return at == std::string::npos ? -1 : atol(status.c_str() + at + 7);
}

// Every ancillary chunk the game does not use is stepped over: nothing of it is inflated and it
// is never held whole, whatever its size (libpng's progressive reader gathered a large one from
// every block it was fed, and refused one of 4 MiB or more).
TEST_F(ImageTest, UnusedChunksAreSteppedOverUnreadWhateverTheirSize) {
  const std::string zeros(4 * kMiB - 256, '\0');
  const std::string icc = "icc" + std::string(2, '\0') + deflated(std::string(kMiB, '\0'));
  struct Case {
    const char *what;
    std::string chunks;  // put in after the header
    bool text;           // the markers are looked for in it (within the text budget)
    bool gray;           // also read as 16-bit gray
  } cases[] = {
      {"four zTXt of 4 MiB each", std::string(), true, true},
      {"a compressed iTXt of 4 MiB and a plain one",
       itxt_chunk("Comment", zeros, true) + itxt_chunk("Title", "plain", false), true, true},
      {"a colour profile", png_chunk("iCCP", icc), false, true},
      {"a 16 MiB private chunk", png_chunk("prVt", std::string(16 * kMiB, 'p')), false, false},
      {"a 16 MiB tEXt", text_chunk("Comment", std::string(16 * kMiB, 't')), true, false},
      {"a 5 MiB sPLT",
       png_chunk("sPLT", "p" + std::string(1, '\0') + "\x08" + std::string(5 * kMiB, '\0')), false,
       false},
  };
  for (int i = 0; i < 4; i++) cases[0].chunks += ztxt_chunk("Comment", zeros);
  const long rgba_data = 2 * (1 + 2 * 4), gray_data = 2 * (1 + 2 * 2);  // filter byte and row
  // Each of up to four compressed texts its own 16 KiB and a byte, and the file's 256 KiB.
  const long text_budget = 4 * ((16 << 10) + 1) + (256 << 10);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::string path = root + "/chunks.png";
    put(path, png_with_chunks(png_with_rows(2, 2, 2, 0), c.chunks));
    long peak = peak_kib();
    long long before = inflated_bytes();
    unsigned char *pixels = nullptr;
    int w = 0, h = 0, channels = 0;
    ASSERT_EQ(1, image_read_png_rgba(path.c_str(), &pixels, &w, &h, &channels));
    EXPECT_EQ(90, pixels[2 * 2 * 4 - 1]);
    free(pixels);
    long long inflated = inflated_bytes() - before;
    if (c.text) {
      EXPECT_LE(inflated, rgba_data + text_budget) << "the image data and the text budget";
    } else {
      EXPECT_EQ(rgba_data, inflated) << "only the image data";
    }
    EXPECT_LT(peak_kib() - peak, 4 * 1024) << "no chunk held whole";

    before = inflated_bytes();
    ASSERT_EQ(1, image_read_png_header(path.c_str(), &w, &h, &channels));
    EXPECT_EQ(2, h);
    EXPECT_EQ(0, inflated_bytes() - before) << "a header read inflates nothing";
    if (!c.gray) continue;
    put(path, png_with_chunks(png_with_rows(2, 2, 2, 0, true, 0), c.chunks));
    before = inflated_bytes();
    unsigned short *samples = nullptr;
    ASSERT_EQ(1, image_read_png_gray16(path.c_str(), &samples, &w, &h));
    EXPECT_EQ(0x5a5a, samples[3]);
    free(samples);
    EXPECT_EQ(gray_data, inflated_bytes() - before) << "only the image data";
  }
  // A compressed file is stepped through by reading.
  std::string packed = png_with_chunks(png_with_rows(2, 2, 2, 0), cases[3].chunks);
  gzFile gz = gzopen((root + "/packed.png.gz").c_str(), "wb1");
  ASSERT_NE(nullptr, gz);
  ASSERT_EQ((int)packed.size(), gzwrite(gz, packed.data(), (unsigned)packed.size()));
  ASSERT_EQ(Z_OK, gzclose(gz));
  unsigned char *pixels = nullptr;
  int w, h, channels;
  ASSERT_EQ(1, image_read_png_rgba((root + "/packed.png").c_str(), &pixels, &w, &h, &channels));
  EXPECT_EQ(90, pixels[3]);
  free(pixels);
}

// A compressed file cannot seek, so its ancillary chunks, its image data past the last row and
// what its image data chunks hold beyond what the rows can take are read through: 16 MiB of them
// at most. A chunk that would take them past that refuses the picture before any more of it is
// read, whatever it declares and whether the file holds it whole or ends inside it; the header
// read stops there too. Empty image data chunks and empty deflate blocks make no rows (the two
// gigabyte pictures are valid, and 2.1 and 1.6 MB in their files): a thousand of either read.
TEST_F(ImageTest, ACompressedFileIsReadThroughNoFurtherThanItsBound) {
  const std::string picture = png_with_rows(8, 8, 8, 0);
  std::string declared = png_chunk("prVt", "");
  declared.replace(0, 4, std::string("\x40\0\0\0", 4));  // 1 GiB of data, of which 24 MiB follow
  declared.resize(8);
  declared += std::string(24 * kMiB, '\0');
  const std::string refusal = "of a compressed file pass 16 MiB";
  struct Case {
    const char *what;
    std::string packed;  // the file, gzipped
    bool reads, header_reads;
    long long most;  // bytes a read may inflate (the gzip reader's included)
  } cases[] = {
      {"a 16 MiB private chunk",
       gzipped(png_with_chunks(picture, png_chunk("prVt", std::string(16 * kMiB, 'p')))), true,
       true, 17 * kMiB},
      {"a 16 MiB private chunk in a 1 x 1 picture",
       gzipped(png_with_chunks(png_with_rows(1, 1, 1, 0),
                               png_chunk("prVt", std::string(16 * kMiB, 'p')))),
       true, true, 17 * kMiB},
      {"a 10 MiB tEXt and a 7 MiB private chunk",
       gzipped(png_with_chunks(picture, text_chunk("Comment", std::string(10 * kMiB, 't')) +
                                            png_chunk("prVt", std::string(7 * kMiB, 'p')))),
       false, false, 11 * kMiB},
      {"a chunk of 1 GiB, the file ending 24 MiB into it",
       gzipped(picture.substr(0, kPngHeaderEnd) + declared), false, false, 64 << 10},
      {"a 24 MiB private chunk after the image data",
       gzipped(png_with_chunks(picture, "", png_chunk("prVt", std::string(24 * kMiB, 'p')))),
       false, true, kMiB},
      {"24 MiB of image data past the last row",
       gzipped(png_with_chunks(picture, "", png_chunk("IDAT", std::string(24 * kMiB, '\0')))),
       false, true, kMiB},
      {"89 million empty image data chunks before the first that holds rows",
       gzipped_with_empty_chunks(picture, 89000000), false, true, 17 * kMiB},
      {"image data that open with 1 GiB of empty stored blocks",
       gzipped_with_empty_blocks(picture, (1 << 30) / 5), false, true, 17 * kMiB},
      {"a thousand empty image data chunks", gzipped_with_empty_chunks(picture, 1000), true, true,
       kMiB},
      {"image data that open with a thousand empty stored blocks",
       gzipped_with_empty_blocks(picture, 1000), true, true, kMiB},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    put(root + "/packed.png.gz", c.packed);
    std::string path = root + "/packed.png";
    int refusals = log_lines_with(refusal);
    long long before = inflated_bytes();
    unsigned char *pixels = nullptr;
    int w, h, channels;
    EXPECT_EQ(c.reads, image_read_png_rgba(path.c_str(), &pixels, &w, &h, &channels) == 1);
    if (c.reads && pixels) {
      EXPECT_EQ(90, pixels[3]);
    }
    free(pixels);
    EXPECT_LE(inflated_bytes() - before, c.most) << "bytes inflated";
    EXPECT_EQ(refusals + !c.reads, log_lines_with(refusal));
    before = inflated_bytes();
    EXPECT_EQ(c.header_reads, image_read_png_header(path.c_str(), &w, &h, &channels) == 1);
    EXPECT_LE(inflated_bytes() - before, c.most) << "bytes inflated by the header read";
  }
}

// The chunks of a PNG after its signature, as type and data.
struct Chunk {
  std::string type, data;
};

std::vector<Chunk> chunks_of(const std::string &png) {
  std::vector<Chunk> chunks;
  for (size_t at = 8; at + 12 <= png.size();) {
    size_t length = 0;
    for (int i = 0; i < 4; i++) length = length << 8 | (unsigned char)png[at + i];
    chunks.push_back({png.substr(at + 4, 4), png.substr(at + 8, length)});
    at += 12 + length;
  }
  return chunks;
}

// zlib's inflation of a whole stream.
std::string inflated(const std::string &stream) {
  z_stream z = {};
  inflateInit(&z);
  z.next_in = (Bytef *)stream.data();
  z.avail_in = (uInt)stream.size();
  std::string out;
  unsigned char buffer[1 << 16];
  int result = Z_OK;
  while (result == Z_OK) {
    z.next_out = buffer;
    z.avail_out = sizeof buffer;
    result = inflate(&z, Z_NO_FLUSH);
    out.append((const char *)buffer, sizeof buffer - z.avail_out);
  }
  inflateEnd(&z);
  return result == Z_STREAM_END ? out : std::string();
}

// Pictures whose rows are stored uncompressed, as ImageMagick writes them at compression level
// 0, read pixel for pixel from a compressed file, their image data in its chunks or in chunks of
// one byte. What image data chunks hold beyond their rows stored in the largest stored blocks in
// one chunk counts against what a compressed picture may read through, and no less: with each
// one's rows so stored in two chunks (12 bytes of header and CRC beyond them) and a private chunk
// taking its ancillary chunks to 16 MiB with them, it reads; with a byte more, it is refused.
// Interlaced passes, bit depths and a palette each make rows of their own size.
TEST_F(ImageTest, StoredRowsReadInChunksOfAnySizeAndCountOnlyPastThemselves) {
  const std::string refusal =
      "libpng error: IDAT: image data beyond what the rows need of a compressed file pass 16 MiB";
  struct Case {
    const char *what;
    int w, h;
    const char *format;  // of the raw input: "rgba", "rgb" or "gray"
    const char *output;  // convert's options and output prefix
  } cases[] = {
      {"RGBA 8", 11, 6, "rgba", "PNG32:"},
      {"interlaced gray 1", 11, 6, "gray",
       "-interlace PNG -define png:color-type=0 -define png:bit-depth=1 "},
      {"interlaced 4-bit palette", 13, 7, "rgba",
       "-interlace PNG -define png:color-type=3 -define png:bit-depth=4 "},
      {"interlaced RGBA of 5 x 1, three passes empty", 5, 1, "rgba", "-interlace PNG PNG32:"},
      {"interlaced RGB 16 in two stored blocks", 150, 90, "rgb", "-interlace PNG PNG48:"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // Every channel 0 or 255, so that a 4-bit palette and 1-bit gray hold the pixels exactly.
    std::vector<unsigned char> rgba = test_pixels(c.w, c.h, 5);
    for (unsigned char &v : rgba) v = v > 127 ? 255 : 0;
    std::vector<unsigned char> input =
        keep_channels(rgba, !strcmp(c.format, "rgba") ? 4 : !strcmp(c.format, "rgb") ? 3 : 1);
    std::string path = root + "/written.png";
    convert("-size " + std::to_string(c.w) + "x" + std::to_string(c.h) + " -depth 8 " + c.format +
            ":" + raw("stored.raw", input) + " -define png:compression-level=0 " + c.output + "'" +
            path + "'");
    const std::string written = read_file_bytes(path);
    // Its chunks before and after the image data (the end chunk last), and the image data.
    std::string before_data, image_data, after_data, one_byte_chunks;
    const std::string end = png_chunk("IEND", "");
    long long ancillary = 0;
    for (const Chunk &chunk : chunks_of(written)) {
      if (chunk.type == "IDAT") {
        image_data += chunk.data;
        for (char byte : chunk.data) one_byte_chunks += png_chunk("IDAT", std::string(1, byte));
      } else if (chunk.type != "IEND") {
        if (chunk.type[0] & 0x20) ancillary += (long long)chunk.data.size();
        std::string &side = image_data.empty() ? before_data : after_data;
        side += png_chunk(chunk.type.c_str(), chunk.data);
      }
    }
    const std::string rows = inflated(image_data);
    ASSERT_FALSE(rows.empty());
    ASSERT_GE(image_data.size(), rows.size()) << "rows stored as they are";
    // The rows stored again in two chunks, last of all but the end, after a private chunk.
    const std::string stream = deflated(rows, 0);
    const std::string two_chunks = png_chunk("IDAT", stream.substr(0, stream.size() / 2)) +
                                   png_chunk("IDAT", stream.substr(stream.size() / 2));
    auto stored = [&](long long past_bound) {
      std::string aside((size_t)((16 << 20) - ancillary - 12 + past_bound), 'p');
      return written.substr(0, 8) + before_data + after_data + png_chunk("prVt", aside) +
             two_chunks + end;
    };
    const struct {
      const char *what;
      std::string bytes;
      bool reads;
    } files[] = {
        {"as written", written, true},
        {"in chunks of one byte",
         written.substr(0, 8) + before_data + one_byte_chunks + after_data + end, true},
        {"stored in two chunks, at the bound", stored(0), true},
        {"stored in two chunks, a byte past the bound", stored(1), false},
    };
    std::vector<unsigned char> expected;
    for (const auto &file : files) {
      SCOPED_TRACE(file.what);
      put(root + "/stored.png.gz", gzipped(file.bytes));
      int refusals = log_lines_with(refusal);
      unsigned char *pixels = nullptr;
      int w = 0, h = 0, channels = 0;
      ASSERT_EQ(file.reads, image_read_png_rgba((root + "/stored.png").c_str(), &pixels, &w, &h,
                                                &channels) == 1);
      EXPECT_EQ(refusals + !file.reads, log_lines_with(refusal));
      if (!file.reads) continue;
      if (expected.empty()) expected = decode(path, channels == 4 ? "rgba" : "rgb");
      EXPECT_EQ(expected, level0(pixels, w, h, channels));
      free(pixels);
    }
  }
}

// A 2 x 2 RGBA picture with one opaque pixel: its 1 x 1 level has alpha 255 when the picture
// is marked "[mip_max_alpha]", else the mean, 63.
std::string picture_with(const std::string &before, const std::string &after = "") {
  std::string rows = std::string(1, '\0') + std::string(4, '\xff') + std::string(4, '\0') +
                     std::string(1, '\0') + std::string(8, '\0');
  std::string header = {0, 0, 0, 2, 0, 0, 0, 2, 8, 6, 0, 0, 0};
  return "\x89PNG\r\n\x1a\n" + png_chunk("IHDR", header) + before +
         png_chunk("IDAT", deflated(rows)) + after + png_chunk("IEND", "");
}

// The markers are found in text of every kind, by the rules libpng kept text by, with the chunks
// the game does not use stepped over.
TEST_F(ImageTest, MarkersAreFoundInTextOfEveryKind) {
  const std::string marker = "[mip_max_alpha]";
  std::string bad_crc = text_chunk("Comment", marker);
  bad_crc.back() ^= 1;
  std::string cut_stream = deflated(marker + std::string(1000, 'x'));
  cut_stream.resize(cut_stream.size() - 6);
  std::string many;
  for (int i = 0; i < 125; i++) many += i % 2 ? ztxt_chunk("k", "x") : text_chunk("k", "x");
  // Comments too long to be searched whole; each takes what it may of the file's share.
  std::string long_ones;
  for (int i = 0; i < 4; i++) long_ones += ztxt_chunk("Comment", std::string(300 << 10, 'x'));
  struct Case {
    const char *what;
    std::string before, after;
    bool marked;
  } cases[] = {
      {"tEXt", text_chunk("Comment", "a " + marker + " b"), "", true},
      {"tEXt after the image data", "", text_chunk("Comment", marker), true},
      {"zTXt", ztxt_chunk("Comment", std::string(300, 'y') + marker), "", true},
      {"plain iTXt", itxt_chunk("Comment", marker, false), "", true},
      {"compressed iTXt", "", itxt_chunk("Comment", marker, true), true},
      {"across two blocks of a long tEXt",
       text_chunk("Comment", std::string(16380, 'x') + marker + std::string(100, 'z')), "", true},
      {"after a zero byte of the text", text_chunk("Comment", "ab" + std::string(1, '\0') + marker),
       "", false},
      {"in the keyword", text_chunk(marker, "text"), "", false},
      {"a CRC that fails", bad_crc, "", false},
      {"zTXt of another method",
       png_chunk("zTXt", "k" + std::string(1, '\0') + "\x01" + deflated(marker)), "", false},
      {"zTXt whose stream is cut", png_chunk("zTXt", "k" + std::string(2, '\0') + cut_stream), "",
       false},
      {"the 126th text chunk", many, text_chunk("Comment", marker), true},
      {"the 127th text chunk", many + png_chunk("sPLT", "p" + std::string(1, '\0') + "\x08"),
       text_chunk("Comment", marker), false},
      {"compressed text past the budget",
       ztxt_chunk("Comment", std::string(300 << 10, 'x') + marker), "", false},
      {"a short zTXt after a long one",
       ztxt_chunk("Comment", std::string(250 << 10, 'x')) +
           ztxt_chunk("Comment", std::string(10 << 10, 'y') + marker),
       "", true},
      {"a short zTXt after four too long", long_ones,
       ztxt_chunk("Comment", std::string(10 << 10, 'y') + marker), true},
      {"a zTXt past its own share once the file's is spent", long_ones,
       ztxt_chunk("Comment", std::string(20 << 10, 'y') + marker), false},
      {"after a 5 MiB private chunk", png_chunk("prVt", std::string(5 * kMiB, 'p')),
       text_chunk("Comment", marker), true},
      {"after a 5 MiB tEXt", text_chunk("Comment", std::string(5 * kMiB, 't')),
       text_chunk("Comment", marker), true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::string path = root + "/marked.png";
    put(path, picture_with(c.before, c.after));
    unsigned char *pixels = nullptr;
    int w, h, channels;
    ASSERT_EQ(1, image_read_png_rgba(path.c_str(), &pixels, &w, &h, &channels));
    EXPECT_EQ(c.marked ? 255 : 63, pixels[4 * 4 + 3]);
    free(pixels);
  }
  // ImageMagick writes a long comment as zTXt.
  std::string path = root + "/long_comment.png";
  convert("-size 2x2 -depth 8 rgba:" + raw("dots.rgba", std::vector<unsigned char>(16, 0)) +
          " -fill white -draw 'point 0,0' -set comment '" + marker + std::string(200, '.') +
          "' PNG32:'" + path + "'");
  ASSERT_NE(std::string::npos, read_file_bytes(path).find("zTXt"));
  unsigned char *pixels = nullptr;
  int w, h, channels;
  ASSERT_EQ(1, image_read_png_rgba(path.c_str(), &pixels, &w, &h, &channels));
  EXPECT_EQ(255, pixels[4 * 4 + 3]);
  free(pixels);
}

// 8-bit gray rows of an RGB picture (w x h bytes, or fewer after an error) as libpng's own
// sequential reader gives them with the gray reader's conversion: its default weights, which the
// file's colour space chunks set. Only plain C data live across libpng's setjmp.
int libpng_gray(FILE *f, unsigned char *out, png_uint_32 size) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, NULL, NULL, NULL);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, NULL);
    return 0;
  }
  png_init_io(png, f);
  png_read_info(png, info);
  png_set_rgb_to_gray_fixed(png, 1, -1, -1);
  png_read_update_info(png, info);
  png_uint_32 w = png_get_image_width(png, info), h = png_get_image_height(png, info);
  if (w * h != size) png_error(png, "another size");
  for (png_uint_32 y = 0; y < h; y++) png_read_row(png, out + y * w, NULL);
  png_destroy_read_struct(&png, &info, NULL);
  return 1;
}

std::vector<unsigned short> libpng_gray16(const std::string &path, int w, int h) {
  std::vector<unsigned char> gray((size_t)w * h);
  FILE *f = fopen(path.c_str(), "rb");
  int ok = f && libpng_gray(f, gray.data(), (png_uint_32)(w * h));
  if (f) fclose(f);
  std::vector<unsigned short> samples;
  if (ok)
    for (unsigned char v : gray) samples.push_back((unsigned short)(v * 257));
  return samples;
}

// The gray reader hands libpng the gamma and chromaticities of a colour picture, which change
// its gray, while it steps over a chunk too large for libpng.
TEST_F(ImageTest, GrayOfAColourPictureKeepsItsColourSpace) {
  const int w = 7, h = 5;
  std::string rows;
  unsigned state = 3;
  for (int y = 0; y < h; y++) {
    rows += '\0';
    for (int i = 0; i < w * 3; i++) rows += (char)((state = state * 1103515245u + 12345u) >> 24);
  }
  auto be32 = [](unsigned v) {
    return std::string{(char)(v >> 24), (char)(v >> 16), (char)(v >> 8), (char)v};
  };
  std::string chrm;
  for (unsigned v : {31270u, 32900u, 70000u, 30000u, 20000u, 70000u, 14000u, 5000u})
    chrm += be32(v);
  std::string header = be32(w) + be32(h) + std::string{8, 2, 0, 0, 0};
  std::string colour_space = png_chunk("gAMA", be32(45455)) + png_chunk("cHRM", chrm);
  auto picture = [&](const std::string &extra) {
    return "\x89PNG\r\n\x1a\n" + png_chunk("IHDR", header) + colour_space + extra +
           png_chunk("IDAT", deflated(rows)) + png_chunk("IEND", "");
  };
  put(root + "/plain.png", picture(""));
  std::vector<unsigned short> expected = libpng_gray16(root + "/plain.png", w, h);
  ASSERT_EQ((size_t)w * h, expected.size());
  put(root + "/big.png", picture(png_chunk("prVt", std::string(5 * kMiB, 'p'))));
  unsigned short *samples = nullptr;
  int rw, rh;
  ASSERT_EQ(1, image_read_png_gray16((root + "/big.png").c_str(), &samples, &rw, &rh));
  EXPECT_EQ(expected, std::vector<unsigned short>(samples, samples + (size_t)w * h));
  free(samples);
}

// The rows of a w x h 8-bit RGBA picture: filter byte 0 and noise, the filter of row bad_row
// (if any) 7, which no filter is.
std::string noisy_rows(int w, int h, int bad_row = -1) {
  std::string rows;
  unsigned state = 7;
  for (int y = 0; y < h; y++) {
    rows += (char)(y == bad_row ? 7 : 0);
    for (int i = 0; i < w * 4; i++) rows += (char)((state = state * 1103515245u + 12345u) >> 24);
  }
  return rows;
}

// A w x h picture of depth and colour type whose chunks after the header are body, then the
// end chunk.
std::string picture_of(int w, int h, int depth, int colour, const std::string &body) {
  std::string header;
  for (int v : {w, h})
    for (int shift = 24; shift >= 0; shift -= 8) header += (char)(v >> shift & 255);
  header += std::string{(char)depth, (char)colour, 0, 0, 0};
  return "\x89PNG\r\n\x1a\n" + png_chunk("IHDR", header) + body + png_chunk("IEND", "");
}

std::string rgba_picture(int w, int h, const std::string &image_data) {
  return picture_of(w, h, 8, 6, png_chunk("IDAT", image_data));
}

// A zlib stream holding data in one stored block, the last one when final, then tail.
std::string stored_stream(const std::string &data, bool final, const std::string &tail = "") {
  size_t n = data.size();
  return std::string("\x78\x01", 2) + (char)final + (char)(n & 255) + (char)(n >> 8) +
         (char)(~n & 255) + (char)(~n >> 8 & 255) + data + tail;
}

// A refused picture leaves the reason in the log that the reader before the progressive one
// gave: zlib's own complaint, "Not enough image data", or libpng's error; a cut netpbm or
// predictive picture says how much of it was there.
TEST_F(ImageTest, RefusedPicturesLogTheirReason) {
  const std::string rows = noisy_rows(4, 8), packed = deflated(rows);
  std::string bad_header = packed, preset = packed;
  bad_header[1] ^= 1;
  preset.replace(0, 2, std::string("\x78\xbb\x00\x00\x00\x01", 6));
  std::string bad_crc = rgba_picture(4, 8, packed);
  bad_crc[bad_crc.size() - 13] ^= 1;
  std::string bad_block = std::string("\x78\x01\x07", 3) + std::string(40, '\0');
  std::string resumed = rgba_picture(4, 8, packed);
  resumed.insert(resumed.size() - 12,
                 png_chunk("PLTE", std::string(12, 'c')) + png_chunk("IDAT", packed));
  // Image data in two chunks, as most writers make them. The rows are also those of an 8 x 8
  // 16-bit gray picture, for the gray reading.
  const size_t half = packed.size() / 2;
  const std::string first = png_chunk("IDAT", packed.substr(0, half));
  const std::string second = png_chunk("IDAT", packed.substr(half));
  std::string bad_first_crc = first, bad_checksum = packed;
  bad_first_crc.back() ^= 1;
  bad_checksum.back() ^= 1;
  const std::string rows_begun = rows.substr(0, 3 * (1 + 4 * 4));
  const std::string no_type = "\x07" + std::string(40, '\0');
  struct Case {
    const char *what;
    std::string bytes;
    const char *line;
    bool gray = false;  // read as 16-bit gray
  } cases[] = {
      {"image data that end early, then the end chunk", png_with_rows(4, 8, 5, 0),
       "libpng error: Not enough image data"},
      {"a compressed stream cut short", rgba_picture(4, 8, packed.substr(0, packed.size() / 2)),
       "libpng error: Not enough image data"},
      {"a bad zlib header", rgba_picture(4, 8, bad_header),
       "libpng error: IDAT: incorrect header check"},
      {"a preset dictionary", rgba_picture(4, 8, preset),
       "libpng error: IDAT: missing LZ dictionary"},
      {"a block of no type", rgba_picture(4, 8, bad_block),
       "libpng error: IDAT: invalid block type"},
      {"a bad filter past the first block read",
       rgba_picture(256, 256, deflated(noisy_rows(256, 256, 40))),
       "libpng error: bad adaptive filter value"},
      {"a failing CRC in the image data", bad_crc, "libpng error: IDAT: CRC error"},
      {"a file cut short", rgba_picture(4, 8, packed).substr(0, 60), "libpng error: Read Error"},
      {"image data resumed after another chunk", resumed, "libpng error: Too many IDATs found"},
      {"image data resumed after a text chunk",
       picture_of(4, 8, 8, 6, first + text_chunk("Comment", "x") + second),
       "libpng error: Not enough image data"},
      {"image data resumed after a private chunk",
       picture_of(4, 8, 8, 6,
                  png_chunk("IDAT", packed) + png_chunk("prVt", "x") + png_chunk("IDAT", "x")),
       "libpng error: Too many IDATs found"},
      {"gray image data resumed after a gamma chunk",
       picture_of(8, 8, 16, 0,
                  first + png_chunk("gAMA", std::string("\0\0\xb1\x8f", 4)) + second),
       "libpng error: Not enough image data", true},
      {"a failing CRC in the first of two image data chunks",
       picture_of(4, 8, 8, 6, bad_first_crc + second), "libpng error: IDAT: CRC error"},
      {"a block of no type in the second of two image data chunks",
       picture_of(4, 8, 8, 6,
                  png_chunk("IDAT", stored_stream(rows_begun, false)) + png_chunk("IDAT", no_type)),
       "libpng error: IDAT: invalid block type"},
      {"a checksum that fails after the last row",
       picture_of(4, 8, 8, 6, first + png_chunk("IDAT", bad_checksum.substr(half))),
       "libpng error: IDAT: ADLER32 checksum mismatch"},
      {"a block of no type right after the last row",
       rgba_picture(4, 8, stored_stream(rows, false, no_type)),
       "libpng error: IDAT: invalid block type"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::string path = root + "/refused.png";
    put(path, c.bytes);
    int lines = log_lines_with("libpng error"), reasons = log_lines_with(c.line);
    unsigned char *pixels = nullptr;
    unsigned short *samples = nullptr;
    int w, h, channels;
    EXPECT_EQ(0, c.gray ? image_read_png_gray16(path.c_str(), &samples, &w, &h)
                        : image_read_png_rgba(path.c_str(), &pixels, &w, &h, &channels));
    EXPECT_EQ(lines + 1, log_lines_with("libpng error")) << "one line";
    EXPECT_EQ(reasons + 1, log_lines_with(c.line)) << "naming the reason";
  }
  // libpng's progressive reader says so of every fault zlib finds: the log, of the checksum only.
  EXPECT_EQ(1, log_lines_with("ADLER32"));

  struct Cut {
    std::string bytes;
    const char *line;
  } cuts[] = {
      {"P6\n4 4\n255\n" + std::string(20, 'x'), "Image data end early: 20 of 48 samples"},
      {"P6\n2 2\n1000\n" + std::string(7, 'x'), "Image data end early: 3 of 12 samples"},
      {"P5\n3 3\n255\n" + std::string(4, 'x'), "Image data end early: 4 of 9 samples"},
      {"Q7\n3 3\n" + std::string(10, 'x'), "Image data end early: 10 of 36 samples"},
  };
  for (const Cut &c : cuts) {
    SCOPED_TRACE(c.line);
    put(root + "/cut", c.bytes);
    VfsFile *file = vfs_open((root + "/cut").c_str(), "rb");
    ASSERT_NE(nullptr, file);
    unsigned char *pixels = nullptr;
    int w, h;
    EXPECT_EQ(0, c.bytes[1] == '5' ? image_read_pgm(file, &pixels, &w, &h)
                                   : image_read_rgb_file(file, &pixels, &w, &h));
    vfs_close(file);
    EXPECT_EQ(1, log_lines_with(c.line));
  }
}

// Once the game is asked to quit, every picture reader of a track load gives up, so that the
// load ends within moments; until then each reads its picture.
TEST_F(ImageTest, ReadersGiveUpOnceTheGameIsAskedToQuit) {
  std::vector<unsigned char> rgba = test_pixels(5, 3, 11);
  std::string p6 = "P6\n5 3\n255\n", p3 = "P3\n5 3\n255\n", wide = "P6\n5 3\n65535\n";
  for (unsigned char v : keep_channels(rgba, 3)) {
    p6 += (char)v;
    p3 += std::to_string(v) + " ";
    wide += std::string{(char)v, 0};
  }
  struct Case {
    const char *what;
    std::string bytes;
  } cases[] = {
      {"P6", p6},
      {"P3", p3},
      {"P6 of 16-bit samples", wide},
      {"P5", "P5\n5 1\n255\nabcde"},
      {"Q6", encode_predictive(rgba, 5, 3, 3)},
      {"Q7", encode_predictive(rgba, 5, 3, 4)},
      {"PNG", png_with_rows(5, 3, 3, 0)},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::string path = root + "/picture";
    put(path, c.bytes);
    for (int quitting : {0, 1}) {
      quit_signal_received = quitting;
      unsigned char *pixels = nullptr;
      int w = 0, h = 0, channels;
      int ok;
      if (c.bytes[0] == '\x89') {
        ok = image_read_png_rgba(path.c_str(), &pixels, &w, &h, &channels);
      } else {
        VfsFile *file = vfs_open(path.c_str(), "rb");
        ASSERT_NE(nullptr, file);
        ok = c.bytes[1] == '5' ? image_read_pgm(file, &pixels, &w, &h)
                               : image_read_rgb_file(file, &pixels, &w, &h);
        vfs_close(file);
      }
      quit_signal_received = 0;
      EXPECT_EQ(!quitting, ok) << (quitting ? "quitting" : "not quitting");
      free(pixels);
    }
  }
  EXPECT_EQ(0, log_lines_with("libpng error")) << "a quit is no fault of the picture";
}

}  // namespace

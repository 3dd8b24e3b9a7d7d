// Helpers for the image, texture and font tests: a Q6/Q7 encoder written from the format's
// definition, deterministic test pictures, and ImageMagick runs that make and decode files.
#pragma once

#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "services/vfs_fixture.h"

// The real ImageMagick, not a stand-in that may sit earlier on the PATH.
#define KX_CONVERT "/usr/bin/convert"

// Encodes w x h pixels of 4 channels (RGBA) as a Q6 (file_channels 3, alpha ignored) or Q7 file,
// with an optional comment line before the width.
inline std::string encode_predictive(const std::vector<unsigned char> &rgba, int w, int h,
                                     int file_channels, const char *comment = nullptr) {
  std::string out = file_channels == 4 ? "Q7\n" : "Q6\n";
  if (comment) out += std::string("# ") + comment + "\n";
  out += std::to_string(w) + " " + std::to_string(h) + "\n";
  // The decoder predicts all four channels; for Q6 it sees alpha 0 throughout.
  std::vector<int> decoded((size_t)w * h * 4, 0);
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++)
      for (int c = 0; c < 4; c++) {
        auto at = [&](int px, int py) { return decoded[((size_t)py * w + px) * 4 + c]; };
        int p;
        if (y == 0)
          p = x == 0 ? 0 : at(x - 1, 0);
        else if (x == 0)
          p = at(0, y - 1);
        else {
          p = at(x - 1, y) + at(x, y - 1) - at(x - 1, y - 1);
          p = p < 0 ? 0 : p > 255 ? 255 : p;
        }
        int value = c < file_channels ? rgba[((size_t)y * w + x) * 4 + c] : 0;
        decoded[((size_t)y * w + x) * 4 + c] = value;
        if (c < file_channels) out += (char)(unsigned char)(value - p);
      }
  return out;
}

// Deterministic RGBA pixels with smooth areas and noise, so that predictions are both right and
// wrong.
inline std::vector<unsigned char> test_pixels(int w, int h, unsigned seed) {
  std::vector<unsigned char> p((size_t)w * h * 4);
  unsigned state = seed;
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++)
      for (int c = 0; c < 4; c++) {
        state = state * 1103515245u + 12345u;
        int smooth = (x * 37 + y * 11 + c * 60) & 255;
        p[((size_t)y * w + x) * 4 + c] =
            (unsigned char)((state >> 16) % 4 == 0 ? state >> 24 : smooth);
      }
  return p;
}

// Keeps channels of every RGBA pixel.
inline std::vector<unsigned char> keep_channels(const std::vector<unsigned char> &rgba,
                                                int channels) {
  std::vector<unsigned char> out;
  for (size_t i = 0; i < rgba.size(); i += 4) out.insert(out.end(), &rgba[i], &rgba[i] + channels);
  return out;
}

class ImageTest : public VfsTest {
 protected:
  // Runs ImageMagick's convert with arguments (a command line written by the test).
  void convert(const std::string &arguments) {
    int status = 0;
    std::string output = run_command(KX_CONVERT " " + arguments + " 2>&1", &status);
    ASSERT_EQ(0, status) << arguments << "\n" << output;
  }
  // Writes raw pixels (format "rgba", "rgb" or "gray") to a file for convert to read; returns
  // its path quoted for a command line ("rgb:" + raw(...) is one word).
  std::string raw(const std::string &name, const std::vector<unsigned char> &bytes) {
    std::string path = root + "/" + name;
    write_file_bytes(path, std::string(bytes.begin(), bytes.end()));
    return shell_quoted(path);
  }
  // ImageMagick's own decoding of a file as raw samples of format ("rgba", "rgb", "gray"), 16-bit
  // samples big-endian.
  std::vector<unsigned char> decode(const std::string &path, const std::string &format,
                                    int depth = 8) {
    std::string bytes = run_command(KX_CONVERT " '" + path + "' -depth " + std::to_string(depth) +
                                    " -endian MSB " + format + ":-");
    return std::vector<unsigned char>(bytes.begin(), bytes.end());
  }
  static std::vector<unsigned char> level0(const unsigned char *pixels, int w, int h,
                                           int channels) {
    return std::vector<unsigned char>(pixels, pixels + (size_t)w * h * channels);
  }
};

// Helpers of the terrain suites: small track folders written byte by byte, and a look into the
// on-screen message log for the lines a failing load leaves.
#pragma once

#include <string.h>

#include <string>
#include <vector>

#include "services/small.h"
#include "support/test_files.h"
#include "terrain/terrain.h"

// Forgets every message line, so a test sees only its own.
inline void clear_messages() { memset(message_log_lines, 0, sizeof(message_log_lines)); }

// 1 when some message line contains text.
inline bool message_seen(const char *text) {
  for (int i = 0; i < kMessageLogLines; i++)
    if (strstr(message_log_lines[i], text)) return true;
  return false;
}

// "P6" with every vertex's three bytes.
inline std::string ppm_bytes(int w, int h, const std::vector<uint8_t> &rgb) {
  return "P6\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n" +
         std::string(rgb.begin(), rgb.end());
}

// A folder holding the files a terrain needs for size exponent k: the given header (and raw
// block when raw is not empty), a shading.ppm of 128s, one tile in "tileinfo" and a tile map of
// zeros. Each part can be overwritten afterwards.
inline std::string write_track(const char *tag, int k, const std::string &header,
                               const std::string &raw = "") {
  std::string folder = make_temp_folder(tag);
  int n = (1 << (k + 1)) + 1;
  write_file_bytes(folder + "/terrain.hf", header + raw);
  write_file_bytes(folder + "/shading.ppm", ppm_bytes(n, n, std::vector<uint8_t>(n * n * 3, 255)));
  write_file_bytes(folder + "/tileinfo", "texture @nothing.png\naddtile\n");
  write_file_bytes(folder + "/tilemap", std::string((size_t)1 << (2 * k), '\0'));
  return folder;
}

// Little-endian 16-bit samples as bytes.
inline std::string sample_bytes(const std::vector<unsigned short> &samples) {
  std::string out;
  for (unsigned short v : samples) {
    out.push_back((char)(v & 255));
    out.push_back((char)(v >> 8));
  }
  return out;
}

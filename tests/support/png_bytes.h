// PNG files built byte by byte with zlib, for pictures no image tool would write: image data
// that run on past the rows the header declares, stop before them, or lose their end chunk, and
// chunks of any kind and size put in among the others.
#pragma once

#include <zlib.h>

#include <string>

// A PNG chunk: length, type, data and the CRC over type and data.
inline std::string png_chunk(const char *type, const std::string &data) {
  std::string out;
  auto put32 = [&](unsigned long v) {
    for (int shift = 24; shift >= 0; shift -= 8) out += (char)(v >> shift & 255);
  };
  put32(data.size());
  std::string body = std::string(type, 4) + data;
  out += body;
  put32(crc32(0, (const Bytef *)body.data(), (uInt)body.size()));
  return out;
}

// An 8-bit RGBA (colour 6) or 16-bit gray (colour 0) PNG of w x h whose compressed image data
// hold rows of the w x h rows (filter byte 0, pixels of value 90) and then extra zero bytes,
// in one complete zlib stream cut into IDAT chunks of 64 KiB; the end chunk only when iend.
inline std::string png_with_rows(int w, int h, int rows, long extra, bool iend = true,
                                 int colour = 6) {
  int depth = colour == 6 ? 8 : 16, bytes_per_pixel = colour == 6 ? 4 : 2;
  std::string raw;
  for (int y = 0; y < rows; y++)
    raw += '\0' + std::string((size_t)w * bytes_per_pixel, (char)90);
  raw += std::string((size_t)extra, '\0');
  uLongf size = compressBound(raw.size());
  std::string packed(size, '\0');
  compress2((Bytef *)&packed[0], &size, (const Bytef *)raw.data(), raw.size(), 9);
  packed.resize(size);
  std::string header;
  for (unsigned long v : {(unsigned long)w, (unsigned long)h})
    for (int shift = 24; shift >= 0; shift -= 8) header += (char)(v >> shift & 255);
  header += std::string{(char)depth, (char)colour, 0, 0, 0};
  std::string png = "\x89PNG\r\n\x1a\n" + png_chunk("IHDR", header);
  for (size_t at = 0; at < packed.size(); at += 65536)
    png += png_chunk("IDAT", packed.substr(at, 65536));
  if (iend) png += png_chunk("IEND", "");
  return png;
}

// The chunks of a PNG from png_with_rows stand at fixed places: its header chunk ends here, and
// its end chunk (when it has one) takes the last 12 bytes.
enum { kPngHeaderEnd = 8 + 25 };

// png with chunks put in right after its header chunk, and after before the end chunk.
inline std::string png_with_chunks(const std::string &png, const std::string &before,
                                   const std::string &after = "") {
  return png.substr(0, kPngHeaderEnd) + before +
         png.substr(kPngHeaderEnd, png.size() - 12 - kPngHeaderEnd) + after +
         png.substr(png.size() - 12);
}

// data deflated in one zlib stream.
inline std::string deflated(const std::string &data, int level = 9) {
  uLongf size = compressBound(data.size());
  std::string packed(size, '\0');
  compress2((Bytef *)&packed[0], &size, (const Bytef *)data.data(), data.size(), level);
  packed.resize(size);
  return packed;
}

// data as one gzip member, as "gzip -1" writes it.
inline std::string gzipped(const std::string &data) {
  z_stream z = {};
  deflateInit2(&z, 1, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
  std::string packed(deflateBound(&z, data.size()), '\0');
  z.next_in = (Bytef *)data.data();
  z.avail_in = (uInt)data.size();
  z.next_out = (Bytef *)&packed[0];
  z.avail_out = (uInt)packed.size();
  deflate(&z, Z_FINISH);
  packed.resize(z.total_out);
  deflateEnd(&z);
  return packed;
}

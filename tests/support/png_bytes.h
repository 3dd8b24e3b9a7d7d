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

// The CRC-32 crc continued over unit count times, without holding the repeated bytes.
inline uLong crc32_repeated(uLong crc, const std::string &unit, long long count) {
  uLong doubled = crc32(0, (const Bytef *)unit.data(), (uInt)unit.size());
  z_off_t length = (z_off_t)unit.size();
  for (; count > 0; count >>= 1) {
    if (count & 1) crc = crc32_combine(crc, doubled, length);
    doubled = crc32_combine(doubled, doubled, length);
    length *= 2;
  }
  return crc;
}

// head, then unit count times, then tail, as one gzip member deflated at level 9 (about a
// thousand to one for repeated bytes), without ever holding the repeated bytes: a group of units
// is deflated once between full flushes, so that it refers to nothing outside itself, and its
// deflated bytes are repeated.
inline std::string gzipped_repeated(const std::string &head, const std::string &unit,
                                    long long count, const std::string &tail) {
  z_stream z = {};
  deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
  auto run = [&z](const std::string &in, int flush) {
    std::string out;
    z.next_in = (Bytef *)in.data();
    z.avail_in = (uInt)in.size();
    unsigned char buffer[1 << 16];
    int result;
    do {
      z.next_out = buffer;
      z.avail_out = sizeof buffer;
      result = deflate(&z, flush);
      out.append((const char *)buffer, sizeof buffer - z.avail_out);
    } while (z.avail_out == 0 || (flush == Z_FINISH && result != Z_STREAM_END));
    return out;
  };
  long long group = (4 << 20) / (long long)unit.size() + 1;
  if (group > count) group = count;
  std::string units, rest;
  for (long long i = 0; i < group; i++) units += unit;
  for (long long i = 0; group > 0 && i < count % group; i++) rest += unit;
  std::string packed("\x1f\x8b\x08\0\0\0\0\0\x02\x03", 10);
  packed += run(head, Z_FULL_FLUSH);
  const std::string segment = run(units, Z_FULL_FLUSH);
  for (long long i = 0; group > 0 && i < count / group; i++) packed += segment;
  packed += run(rest + tail, Z_FINISH);
  deflateEnd(&z);
  uLong crc = crc32(0, (const Bytef *)head.data(), (uInt)head.size());
  crc = crc32_repeated(crc, unit, count);
  crc = crc32(crc, (const Bytef *)tail.data(), (uInt)tail.size());
  unsigned long long size = head.size() + unit.size() * (unsigned long long)count + tail.size();
  for (unsigned long v : {(unsigned long)crc, (unsigned long)(size & 0xffffffff)})
    for (int shift = 0; shift < 32; shift += 8) packed += (char)(v >> shift & 255);
  return packed;
}

// A PNG from png_with_rows with count empty image data chunks before its own, gzipped: valid,
// libpng's reader takes it, and 12 bytes a chunk pack to about 12 KB a million.
inline std::string gzipped_with_empty_chunks(const std::string &png, long long count) {
  return gzipped_repeated(png.substr(0, kPngHeaderEnd), png_chunk("IDAT", ""), count,
                          png.substr(kPngHeaderEnd));
}

// A PNG from png_with_rows whose image data, in one chunk (64 KiB of them at most), open with
// count empty stored deflate blocks of 5 bytes each, gzipped: valid too.
inline std::string gzipped_with_empty_blocks(const std::string &png, long long count) {
  auto get32 = [&png](size_t at) {
    unsigned long v = 0;
    for (int i = 0; i < 4; i++) v = v << 8 | (unsigned char)png[at + i];
    return v;
  };
  const std::string zlib = png.substr(kPngHeaderEnd + 8, get32(kPngHeaderEnd));
  const std::string empty("\0\0\0\xff\xff", 5);
  unsigned long long length = zlib.size() + empty.size() * (unsigned long long)count;
  std::string head = png.substr(0, kPngHeaderEnd);
  for (int shift = 24; shift >= 0; shift -= 8) head += (char)(length >> shift & 255);
  head += "IDAT" + zlib.substr(0, 2);
  uLong crc = crc32(0, (const Bytef *)head.data() + head.size() - 6, 6);
  crc = crc32_repeated(crc, empty, count);
  std::string tail = zlib.substr(2);
  crc = crc32(crc, (const Bytef *)tail.data(), (uInt)tail.size());
  for (int shift = 24; shift >= 0; shift -= 8) tail += (char)(crc >> shift & 255);
  tail += png.substr(kPngHeaderEnd + 12 + zlib.size());
  return gzipped_repeated(head, empty, count, tail);
}

// The gzip member reader (RFC 1952): our own header parse, raw inflate through a 1 KiB window,
// and the trailer's CRC-32 and length checked when the deflate stream ends.
#include <string.h>

#include "platform/log.h"
#include "services/vfs_local.h"

enum { kFlagText = 1, kFlagHeaderCrc = 2, kFlagExtra = 4, kFlagName = 8, kFlagComment = 16 };

// Reads the next slice of the member into the empty input buffer; returns the bytes read, 0 when
// the member (or the file) has no more.
static unsigned fill_input(VfsFile *file) {
  unsigned want = kGzipInputSize;
  unsigned left = file->compressed_size - file->compressed_consumed;
  if (left < want) want = left;
  unsigned got = want ? (unsigned)fread(file->input, 1, want, file->file) : 0;
  file->compressed_consumed += got;
  file->inflate.next_in = file->input;
  file->inflate.avail_in = got;
  return got;
}

// Skips a zero-terminated header field starting at *at; 0 when it does not end inside n bytes.
static int skip_text(const unsigned char *bytes, unsigned n, unsigned *at) {
  const void *zero = memchr(bytes + *at, 0, n - *at);
  if (!zero) return 0;
  *at = (unsigned)((const unsigned char *)zero - bytes) + 1;
  return 1;
}

int gzip_start(VfsFile *file) {
  file->compressed_consumed = 0;
  file->gzip_end = 0;
  file->gzip_error = 0;
  unsigned n = fill_input(file);
  const unsigned char *b = file->input;
  if (n < 10 || b[0] != 31 || b[1] != 139 || b[2] != 8 || b[3] >= 32) return 0;
  int flags = b[3];
  unsigned at = 10;  // after the time, the extra flags and the operating system
  if (flags & kFlagExtra) {
    if (n - at < 2) return 0;
    unsigned extra = b[at] | (unsigned)b[at + 1] << 8;
    at += 2;
    if (n - at < extra) return 0;
    at += extra;
  }
  if ((flags & kFlagName) && !skip_text(b, n, &at)) return 0;
  if ((flags & kFlagComment) && !skip_text(b, n, &at)) return 0;
  if (flags & kFlagHeaderCrc) {
    if (n - at < 2) return 0;
    at += 2;  // not checked: the deflate data and the trailer are
  }
  file->inflate.next_in = file->input + at;
  file->inflate.avail_in = n - at;
  file->inflate.zalloc = Z_NULL;
  file->inflate.zfree = Z_NULL;
  file->inflate.opaque = Z_NULL;
  if (inflateInit2(&file->inflate, -MAX_WBITS) != Z_OK) return 0;
  file->gzip_started = 1;
  file->inflate.next_out = file->window;
  file->inflate.avail_out = kGzipWindowSize;
  file->window_read = 0;
  file->gzip_crc = (uint32_t)crc32(0L, Z_NULL, 0);
  file->gzip_out_total = 0;
  return 1;
}

// Ends the data after a fault: the output of the inflate call that found it is dropped, so
// nothing suspect reaches the caller, and the fault is logged once.
static void stop_on_fault(VfsFile *file, const char *what) {
  file->window_read = (int)(file->inflate.next_out - file->window);
  file->gzip_end = 1;
  file->gzip_error = 1;
  log_printf("Compressed file '%.900s' %s\n", file->name, what);
}

// After the end of the deflate stream: 1 when the 8-byte trailer holds the CRC-32 and the
// length of what was inflated, 0 when it does not, -1 when the member ends inside it.
static int trailer_matches(VfsFile *file) {
  unsigned char trailer[8];
  unsigned have = 0;
  while (have < sizeof trailer) {
    if (file->inflate.avail_in == 0 && fill_input(file) == 0) return -1;
    unsigned take = file->inflate.avail_in;
    if (take > sizeof trailer - have) take = sizeof trailer - have;
    memcpy(trailer + have, file->inflate.next_in, take);
    file->inflate.next_in += take;
    file->inflate.avail_in -= take;
    have += take;
  }
  uint32_t crc = trailer[0] | (uint32_t)trailer[1] << 8 | (uint32_t)trailer[2] << 16 |
                 (uint32_t)trailer[3] << 24;
  uint32_t length = trailer[4] | (uint32_t)trailer[5] << 8 | (uint32_t)trailer[6] << 16 |
                    (uint32_t)trailer[7] << 24;
  return crc == file->gzip_crc && length == file->gzip_out_total;
}

// One inflate call into the free part of the window, with the bookkeeping of its output and its
// end or fault.
static void inflate_step(VfsFile *file) {
  unsigned input_got = 1;
  if (file->inflate.avail_in == 0) input_got = fill_input(file);
  unsigned char *out_before = file->inflate.next_out;
  int result = inflate(&file->inflate, Z_NO_FLUSH);
  unsigned produced = (unsigned)(file->inflate.next_out - out_before);
  if (produced) {
    file->gzip_crc = (uint32_t)crc32(file->gzip_crc, out_before, produced);
    file->gzip_out_total += produced;
  }
  if (result == Z_STREAM_END) {
    int match = trailer_matches(file);
    if (match > 0)
      file->gzip_end = 1;
    else
      stop_on_fault(file, match < 0 ? "ends early" : "fails its CRC-32 or length check");
  } else if (result == Z_BUF_ERROR || (result == Z_OK && produced == 0 && input_got == 0)) {
    // No progress is possible: the member's bytes ran out before the deflate stream ended.
    stop_on_fault(file, input_got == 0 ? "ends early" : "is corrupt");
  } else if (result != Z_OK) {
    stop_on_fault(file, "is corrupt");
  }
}

int gzip_read(VfsFile *file, void *destination, int count) {
  unsigned char *out = (unsigned char *)destination;
  int delivered = 0;
  while (delivered < count) {
    int waiting = (int)(file->inflate.next_out - file->window) - file->window_read;
    if (waiting > 0) {
      int take = waiting < count - delivered ? waiting : count - delivered;
      memcpy(out + delivered, file->window + file->window_read, (size_t)take);
      file->window_read += take;
      delivered += take;
      continue;
    }
    if (file->gzip_end) break;
    if (file->inflate.avail_out == 0) {  // drained and full: start the window over
      file->window_read = 0;
      file->inflate.next_out = file->window;
      file->inflate.avail_out = kGzipWindowSize;
    }
    inflate_step(file);
  }
  return delivered;
}

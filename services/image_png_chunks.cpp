// The walk over a PNG file's chunks: what libpng is handed, the text chunks searched for the mip
// markers, and the second look at image data that fell short.
//
// A chunk is 4 bytes of data length (big-endian, at most 2^31 - 1), 4 bytes of type, the data
// and a CRC over type and data. A lower-case first letter marks an ancillary chunk, which a
// reader may leave out.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "platform/quit.h"
#include "services/image_png_local.h"
#include "services/load_failures.h"
#include "services/small.h"
#include "services/vfs.h"

enum { kPngBlock = 16384 };

static png_uint_32 get32(const unsigned char *p) {
  return (png_uint_32)p[0] << 24 | (png_uint_32)p[1] << 16 | (png_uint_32)p[2] << 8 | p[3];
}

static int is_type(const unsigned char *type, const char *name) { return !memcmp(type, name, 4); }

// Reads count bytes at the file's read position, which *offset follows. 1 when all were there.
static int read_at(VfsFile *file, long long *offset, void *buffer, size_t count) {
  unsigned char *p = (unsigned char *)buffer;
  while (count > 0) {
    int want = count > kPngBlock ? kPngBlock : (int)count;
    int got = vfs_read(file, p, want);
    if (got <= 0) return 0;
    *offset += got;
    p += got;
    count -= (size_t)got;
  }
  return 1;
}

// Steps over count bytes: a seek where the file allows one (a plain or archived file), else
// reading them. 1 when all were there; 0 for a short file or once the quit flag is set.
static int skip_at(VfsFile *file, long long *offset, long long count) {
  long long target = *offset + count;
  if (target < 0x7fffffff && vfs_seek(file, (int)target)) {
    *offset = target;
    return 1;
  }
  unsigned char block[kPngBlock];
  while (count > 0) {
    if (quit_signal_received) return 0;
    size_t n = count > kPngBlock ? (size_t)kPngBlock : (size_t)count;
    if (!read_at(file, offset, block, n)) return 0;
    count -= (long long)n;
  }
  return 1;
}

static void check_quit(PngRead *s) {
  if (!quit_signal_received) return;
  s->quit = 1;
  png_error(s->png, "quitting");
}

static void read_or_fail(PngRead *s, void *buffer, size_t count) {
  if (read_at(s->file, &s->offset, buffer, count)) return;
  s->read_failed = 1;
  png_error(s->png, "Read Error");
}

static void skip_or_fail(PngRead *s, long long count) {
  if (skip_at(s->file, &s->offset, count)) return;
  check_quit(s);
  s->read_failed = 1;
  png_error(s->png, "Read Error");
}

// The markers in a text as libpng keeps it: up to its first zero byte. The text comes block
// by block; the last bytes of each are kept so that a marker across two blocks is found.
struct MarkerSearch {
  unsigned char tail[16];
  size_t tail_length;
  int ended;  // a zero byte ended the text
  int found;  // kPngMip... flags
};

static const struct {
  const char *text;
  int flag;
} kMarkers[] = {{"[mip_max_alpha]", kPngMipMaxAlpha}, {"[mip_custom]", kPngMipCustom}};

static const size_t kMarkerCarry = 14;  // the longest marker less one byte

static void find_markers(MarkerSearch *m, const unsigned char *p, size_t n) {
  for (const auto &marker : kMarkers)
    if (memmem(p, n, marker.text, strlen(marker.text))) m->found |= marker.flag;
}

static void search_markers(MarkerSearch *m, const unsigned char *p, size_t n) {
  if (m->ended) return;
  const unsigned char *zero = (const unsigned char *)memchr(p, 0, n);
  if (zero) {
    n = (size_t)(zero - p);
    m->ended = 1;
  }
  unsigned char joint[2 * kMarkerCarry];
  size_t head = n < kMarkerCarry ? n : kMarkerCarry;
  memcpy(joint, m->tail, m->tail_length);
  memcpy(joint + m->tail_length, p, head);
  size_t joint_length = m->tail_length + head;
  find_markers(m, joint, joint_length);
  find_markers(m, p, n);
  const unsigned char *end = n > kMarkerCarry ? p + n : joint + joint_length;
  size_t available = n > kMarkerCarry ? n : joint_length;
  m->tail_length = available < kMarkerCarry ? available : kMarkerCarry;
  memmove(m->tail, end - m->tail_length, m->tail_length);
}

// Where a text chunk's reading stands. tEXt: keyword, zero, text. zTXt: keyword (1 to 79
// bytes), zero, compression method 0, deflated text. iTXt: keyword (1 to 79), zero, a flag
// (0 plain, 1 deflated with method 0), the method, a language tag and a translated keyword
// each ended by a zero, then the text. These are the rules libpng reads them by: a chunk that
// breaks one, whose deflated text does not end within the limit, or whose CRC fails, is set
// aside whole, markers and all.
enum {
  kTextKey,
  kTextMethod,
  kTextFlag,
  kTextFlagMethod,
  kTextLanguage,
  kTextKeyword,
  kTextBody,
  kTextBad
};

struct TextChunk {
  char kind;  // 't', 'z' or 'i'
  int state;
  int key_length;
  int compressed;
  int stream_ended;
  long may_inflate;  // what its text may inflate to (kPngTextChunkOwn and the file's share)
  long inflated;
  MarkerSearch search;
};

static void text_inflate(PngRead *s, TextChunk *t, const unsigned char *p, size_t n) {
  z_stream *z = &s->text_stream;
  if (!s->text_stream_open) {
    memset(z, 0, sizeof *z);
    // Window size from the stream's own header, as libpng inflates.
    if (inflateInit2(z, 0) != Z_OK) {
      t->state = kTextBad;
      return;
    }
    s->text_stream_open = 1;
  }
  z->next_in = (Bytef *)p;
  z->avail_in = (uInt)n;
  unsigned char out[kPngBlock];
  while (z->avail_in > 0 && !t->stream_ended) {
    // One byte past what the text may take tells a text that does not fit.
    long left = t->may_inflate - t->inflated;
    if (left < 0) {
      t->state = kTextBad;
      return;
    }
    z->next_out = out;
    z->avail_out = left < (long)sizeof out ? (uInt)left + 1 : (uInt)sizeof out;
    uInt room = z->avail_out;
    int result = inflate(z, Z_NO_FLUSH);
    size_t made = room - z->avail_out;
    t->inflated += (long)made;
    if (t->inflated > t->may_inflate || (result != Z_OK && result != Z_STREAM_END)) {
      t->state = kTextBad;
      return;
    }
    search_markers(&t->search, out, made);
    if (result == Z_STREAM_END) t->stream_ended = 1;
  }
}

// One block of a text chunk's data.
static void text_bytes(PngRead *s, TextChunk *t, const unsigned char *p, size_t n) {
  size_t i = 0;
  for (; i < n && t->state != kTextBody && t->state != kTextBad; i++) {
    unsigned char c = p[i];
    switch (t->state) {
      case kTextKey:
        if (c) {
          if (++t->key_length > 79 && t->kind != 't') t->state = kTextBad;
        } else if (t->kind != 't' && t->key_length == 0) {
          t->state = kTextBad;
        } else {
          t->state = t->kind == 't' ? kTextBody : t->kind == 'z' ? kTextMethod : kTextFlag;
        }
        break;
      case kTextMethod:
        t->compressed = 1;
        t->state = c == 0 ? kTextBody : kTextBad;
        break;
      case kTextFlag:
        t->compressed = c;
        t->state = c > 1 ? kTextBad : kTextFlagMethod;
        break;
      case kTextFlagMethod:
        t->state = t->compressed && c != 0 ? kTextBad : kTextLanguage;
        break;
      case kTextLanguage:
        if (!c) t->state = kTextKeyword;
        break;
      case kTextKeyword:
        if (!c) t->state = kTextBody;
        break;
    }
  }
  if (t->state != kTextBody || i == n) return;
  if (t->compressed)
    text_inflate(s, t, p + i, n - i);
  else
    search_markers(&t->search, p + i, n - i);
}

static void text_stream_close(PngRead *s) {
  if (s->text_stream_open) inflateEnd(&s->text_stream);
  s->text_stream_open = 0;
}

// What a text chunk inflated beyond its own kPngTextChunkOwn comes out of the file's share.
static void text_charge(PngRead *s, const TextChunk *t) {
  long beyond = t->inflated - kPngTextChunkOwn;
  if (beyond > 0) s->text_shared += beyond;
  if (s->text_shared > kPngTextInflateMax) s->text_shared = kPngTextInflateMax;
}

// Reads a text chunk (its header already read) for the markers, libpng's way (see TextChunk).
static void scan_text(PngRead *s, const unsigned char *type, png_uint_32 length) {
  TextChunk t = {};
  t.kind = (char)type[0];
  t.state = kTextKey;
  t.may_inflate = kPngTextChunkOwn + (kPngTextInflateMax - s->text_shared);
  uLong crc = crc32(crc32(0, NULL, 0), type, 4);
  unsigned char block[kPngBlock];
  png_uint_32 left = length;
  while (left > 0 && t.state != kTextBad) {
    check_quit(s);
    size_t n = left > kPngBlock ? (size_t)kPngBlock : left;
    read_or_fail(s, block, n);
    crc = crc32(crc, block, (uInt)n);
    left -= (png_uint_32)n;
    text_bytes(s, &t, block, n);
  }
  text_stream_close(s);
  text_charge(s, &t);
  if (t.state == kTextBad) {
    skip_or_fail(s, (long long)left + 4);
    return;
  }
  unsigned char stored[4];
  read_or_fail(s, stored, 4);
  if (get32(stored) != crc || t.state != kTextBody) return;
  if (t.compressed && !t.stream_ended) return;
  s->markers |= t.search.found;
}

// Hands libpng a whole chunk (header read already) in one piece, so that it never gathers one
// from many small pieces (which copies what it has at every piece).
static void hand_whole(PngRead *s, const unsigned char *head, png_uint_32 length) {
  size_t size = 12 + (size_t)length;
  if (size > s->chunk_size) {
    free(s->chunk);
    s->chunk = (unsigned char *)checked_alloc(size);
    s->chunk_size = size;
  }
  memcpy(s->chunk, head, 8);
  read_or_fail(s, s->chunk + 8, size - 8);
  png_process_data(s->png, s->info, s->chunk, size);
}

// A compressed file is read through where another is sought. What a read goes through only to
// get past it, ancillary chunks and image data that make no rows (what names them), is charged
// to what it may read through before any of those bytes are read.
static void charge_read_through(PngRead *s, const unsigned char *type, const char *what,
                                long long bytes) {
  if (!s->compressed) return;
  if (bytes > s->read_through_max - s->read_through) {
    s->read_through_passed = 1;
    char message[128];
    if (s->read_through_max < kPngReadThroughMax)
      snprintf(message, sizeof message,
               "%.4s: compressed pictures of the track read through %d MiB of chunks already",
               (const char *)type, kLoadReadThroughBytes >> 20);
    else
      snprintf(message, sizeof message, "%.4s: %s of a compressed file pass %d MiB",
               (const char *)type, what, kPngReadThroughMax >> 20);
    png_error(s->png, message);
  }
  s->read_through += bytes;
}

int png_rows_done(PngRead *s) {
  if (!s->have_info || (s->use & kPngHeaderOnly)) return 0;
  return s->interlaced == PNG_INTERLACE_NONE ? png_get_current_row_number(s->png) >= s->height
                                             : png_get_current_pass_number(s->png) > 6;
}

// Bytes of the filtered rows the image data inflate to: per row a filter byte and the packed
// pixels, per pass for an interlaced picture (a pass without columns or rows has no bytes).
static unsigned long long image_data_size(const PngRead *s) {
  int samples = s->colour == PNG_COLOR_TYPE_RGB          ? 3
                : s->colour == PNG_COLOR_TYPE_GRAY_ALPHA ? 2
                : s->colour == PNG_COLOR_TYPE_RGB_ALPHA  ? 4
                                                         : 1;
  unsigned long long bits = (unsigned long long)samples * s->depth;
  auto row = [bits](png_uint_32 pixels) { return 1 + (pixels * bits + 7) / 8; };
  if (!s->interlaced) return s->height * row(s->width);
  unsigned long long total = 0;
  for (int pass = 0; pass < 7; pass++) {
    png_uint_32 columns = PNG_PASS_COLS(s->width, pass), rows = PNG_PASS_ROWS(s->height, pass);
    if (columns && rows) total += rows * row(columns);
  }
  return total;
}

// The most the image data chunks need hold for the rows: the filtered rows in the least compact
// deflate, stored blocks of at most 65535 bytes after 5 of header each, in a zlib stream of 2
// bytes of header and 4 of checksum, in one chunk of 12 bytes of length, type and CRC. An
// encoder that stores its rows in one chunk writes that; one that compresses them writes less,
// and the headers and CRCs of more chunks come out of what it leaves.
static long long image_data_room(const PngRead *s) {
  unsigned long long rows = image_data_size(s);
  return (long long)(2 + rows + 5 * ((rows + 65534) / 65535) + 4 + 12);
}

// Bytes of image data chunks read before the last row: what they hold beyond image_data_room
// makes no rows (empty chunks, empty deflate blocks, data after the compressed stream ended),
// and is read only to get past it.
static void hold_image_data(PngRead *s, const unsigned char *type, long long bytes) {
  long long room = s->image_data_room - s->image_data_held;
  if (bytes > room)
    charge_read_through(s, type, "image data beyond what the rows need",
                        room > 0 ? bytes - room : bytes);
  s->image_data_held += bytes;
}

// Hands libpng an image data chunk as it is read, block by block.
static void hand_image_data(PngRead *s, unsigned char *head, png_uint_32 length) {
  png_process_data(s->png, s->info, head, 8);  // the header callback runs at the first one
  if ((s->use & kPngHeaderOnly) && s->have_info) return;
  if (!s->image_data_room) s->image_data_room = image_data_room(s);
  long long left = (long long)length + 4, header = 8;
  unsigned char block[kPngBlock];
  int charged = 0;
  while (left > 0) {
    check_quit(s);
    size_t n = left > kPngBlock ? (size_t)kPngBlock : (size_t)left;
    // Past the last row libpng only checks the data, which are read to get past them.
    if (!charged && png_rows_done(s)) {
      charge_read_through(s, head + 4, "image data past the last row", header + left);
      charged = 1;
    }
    // The chunk's header (read already) counts with its first block.
    if (!charged) hold_image_data(s, head + 4, header + (long long)n);
    header = 0;
    read_or_fail(s, block, n);
    long long data = left - 4;
    s->image_data_fed += data < (long long)n ? (data > 0 ? data : 0) : (long long)n;
    left -= (long long)n;
    png_process_data(s->png, s->info, block, n);
  }
}

enum { kChunkSkip, kChunkHand, kChunkImage, kChunkText, kChunkRefuse };

static int letters_only(const unsigned char *type) {
  for (int i = 0; i < 4; i++)
    if (!((type[i] >= 'A' && type[i] <= 'Z') || (type[i] >= 'a' && type[i] <= 'z'))) return 0;
  return 1;
}

static int chunk_use(PngRead *s, const unsigned char *type, png_uint_32 length) {
  // A length or type libpng refuses is handed to it for its own message.
  if (length > PNG_UINT_31_MAX || !letters_only(type)) return kChunkRefuse;
  if (is_type(type, "IDAT")) return kChunkImage;
  // Whatever stands before the header, and every critical chunk, is libpng's to judge.
  if (!s->have_header || !(type[0] & 0x20)) return kChunkHand;
  if (is_type(type, "tRNS")) return kChunkHand;
  if (is_type(type, "gAMA") || is_type(type, "cHRM") || is_type(type, "sRGB") ||
      is_type(type, "iCCP")) {
    // They change only the conversion of colour to gray: its weights and its gamma.
    int colour = png_get_color_type(s->png, s->info) & PNG_COLOR_MASK_COLOR;
    return (s->use & kPngUseColourSpace) && colour ? kChunkHand : kChunkSkip;
  }
  int text = is_type(type, "tEXt") || is_type(type, "zTXt") || is_type(type, "iTXt");
  if (!text && !is_type(type, "sPLT")) return kChunkSkip;
  // libpng keeps the first kPngChunkCacheMax - 2 of these and sets the rest aside: a marker
  // past them was never seen, and still is not.
  if (++s->text_chunks > kPngChunkCacheMax - 2) return kChunkSkip;
  if (!text || !(s->use & kPngUseMarkers) || s->markers == kPngMarkers) return kChunkSkip;
  return kChunkText;
}

void png_walk(PngRead *s) {
  png_process_data(s->png, s->info, s->signature, sizeof s->signature);
  s->offset = sizeof s->signature;
  while (!s->ended && !((s->use & kPngHeaderOnly) && s->have_info)) {
    check_quit(s);
    unsigned char head[8];
    read_or_fail(s, head, 8);
    png_uint_32 length = get32(head);
    const unsigned char *type = head + 4;
    int use = chunk_use(s, type, length);
    if (use != kChunkImage && s->image_data_start) s->image_data_ended = 1;
    if (use != kChunkRefuse && (type[0] & 0x20))
      charge_read_through(s, type, "ancillary chunks", length);
    switch (use) {
      case kChunkRefuse:
        png_process_data(s->png, s->info, head, 8);
        png_error(s->png, "invalid chunk");
      case kChunkImage:
        // The image data stand together: once another chunk came after them they have ended,
        // whether that chunk went to libpng or was stepped over.
        if (s->image_data_ended) png_error(s->png, "Too many IDATs found");
        if (!s->image_data_start) s->image_data_start = s->offset - 8;
        hand_image_data(s, head, length);
        break;
      case kChunkHand:
        if (length <= kPngChunkMax) {
          hand_whole(s, head, length);
          if (is_type(type, "IHDR")) s->have_header = 1;
        } else if (s->have_header && (type[0] & 0x20)) {
          skip_or_fail(s, (long long)length + 4);  // as libpng sets aside one it cannot hold
        } else {
          char message[64];
          snprintf(message, sizeof message, "%.4s: chunk data is too large", (const char *)type);
          png_error(s->png, message);
        }
        break;
      case kChunkText:
        scan_text(s, type, length);
        break;
      default:
        skip_or_fail(s, (long long)length + 4);
    }
  }
}

void png_walk_release(PngRead *s) {
  text_stream_close(s);
  free(s->chunk);
  s->chunk = NULL;
  s->chunk_size = 0;
}

// The second look at image data: zlib alone over what libpng was handed.
struct DataLook {
  z_stream z;
  unsigned long long made, needed;  // bytes of filtered rows inflated, and what the rows take
  int first;                        // nothing was inflated yet
  const char *message;              // zlib's complaint; null for data that end early
};

// zlib's complaint in the words the sequential reader logged, libpng's for the stream's checksum.
static const char *zlib_complaint(const z_stream *z) {
  if (z->msg && !strcmp(z->msg, "incorrect data check")) return "ADLER32 checksum mismatch";
  return z->msg ? z->msg : "damaged LZ stream";
}

// Inflates n bytes of image data into no more room than the rows still take, as libpng does:
// the call that fills the last row goes on as far as libpng's went, so a checksum or a block
// that is wrong right after the rows is met here too. 1 when the look is over, with *fault set
// when the data show one; 0 while more data are wanted.
static int look_inflate(DataLook *d, unsigned char *p, size_t n, int *fault) {
  // libpng looks at the window size itself before zlib sees the stream.
  if (d->first && p[0] >> 4 > 7) {
    d->message = "invalid window size (libpng)";
    *fault = 1;
    return 1;
  }
  d->first = 0;
  unsigned char out[kPngBlock];
  d->z.next_in = p;
  d->z.avail_in = (uInt)n;
  while (d->z.avail_in > 0) {
    unsigned long long room = d->needed - d->made;
    if (room > sizeof out) room = sizeof out;
    d->z.next_out = out;
    d->z.avail_out = (uInt)room;
    int result = inflate(&d->z, Z_NO_FLUSH);
    d->made += room - d->z.avail_out;
    if (result == Z_STREAM_END) {
      *fault = d->made < d->needed;
      return 1;
    }
    if (result == Z_NEED_DICT) {
      d->message = "missing LZ dictionary";
      *fault = 1;
      return 1;
    }
    // The rows are all there and zlib stopped for want of room: the fault lies elsewhere.
    if (d->made >= d->needed && (result == Z_OK || result == Z_BUF_ERROR)) {
      if (d->z.avail_in > 0) return 1;
      continue;
    }
    if (result != Z_OK) {
      d->message = zlib_complaint(&d->z);
      *fault = 1;
      return 1;
    }
  }
  return 0;
}

// Inflates the image data chunks of file again from the first (at start), at most fed bytes of
// them. 1 with reason set when they show a fault; 0 when they hold no fault up to there.
static int image_data_fault_in(VfsFile *file, long long start, long long fed,
                               unsigned long long needed, char *reason, size_t size) {
  DataLook d = {};
  d.needed = needed;
  d.first = 1;
  long long offset = 0;
  // The way to the first one was read through once already, within the walk's bounds.
  if (!skip_at(file, &offset, start) || inflateInit2(&d.z, 0) != Z_OK) return 0;
  int fault = 0, over = 0;
  unsigned char head[8], block[kPngBlock];
  for (int chunk = 0; !over; chunk++) {
    if (!read_at(file, &offset, head, 8)) break;
    if (!is_type(head + 4, "IDAT")) {
      fault = chunk > 0;  // the image data chunks end before the rows do
      break;
    }
    if (fed <= 0) break;  // libpng stopped before this chunk, for a reason of its own
    long long left = get32(head);
    while (left > 0 && !over) {
      if (quit_signal_received || fed <= 0) {
        over = 1;
        break;
      }
      size_t n = left > kPngBlock ? (size_t)kPngBlock : (size_t)left;
      if (n > (unsigned long long)fed) n = (size_t)fed;
      if (!read_at(file, &offset, block, n)) break;
      left -= (long long)n;
      fed -= (long long)n;
      over = look_inflate(&d, block, n, &fault);
    }
    // Each chunk's data end in its CRC, which libpng checked.
    if (!over && (left > 0 || !skip_at(file, &offset, 4))) break;
  }
  inflateEnd(&d.z);
  if (fault && d.message) snprintf(reason, size, "IDAT: %s", d.message);
  if (fault && !d.message) snprintf(reason, size, "Not enough image data");
  return fault;
}

const char *png_image_data_fault(const PngRead *s, char *reason, size_t size) {
  if (quit_signal_received) return NULL;
  VfsFile *file = vfs_open(s->name, "rb");
  if (!file) return NULL;
  int fault = image_data_fault_in(file, s->image_data_start, s->image_data_fed,
                                  image_data_size(s), reason, size);
  // The way to the image data was read through a second time.
  if (s->compressed) load_read_through_charge(s->read_through);
  vfs_close(file);
  return fault ? reason : NULL;
}

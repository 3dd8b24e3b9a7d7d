// What the PNG reader shares with its walk over a file's chunks (services/image_png_chunks.cpp):
// the state of one read, which libpng's callbacks and the walk fill in.
//
// libpng is handed only the chunks that change what the game gets: the critical ones, the
// transparency chunk, and (for the gray reader of a colour picture) the colour space chunks that
// set its gray weights and gamma. The walk reads text chunks itself for the mip markers and
// steps over every other ancillary chunk without holding it, so a chunk of any size costs only
// the time to step over it, and no compressed text or colour profile is inflated by libpng.
#pragma once

#include <png.h>
#include <stddef.h>
#include <zlib.h>

struct VfsFile;

enum {
  kPngMipMaxAlpha = 1,  // a text chunk says "[mip_max_alpha]"
  kPngMipCustom = 2,    // ... "[mip_custom]"
  kPngMarkers = kPngMipMaxAlpha | kPngMipCustom,
};

// What a read asks of the walk (PngRead.use).
enum {
  kPngUseMarkers = 1,      // text chunks are searched for the markers
  kPngUseColourSpace = 2,  // gAMA, cHRM, sRGB and iCCP reach libpng when the picture is in colour
  kPngHeaderOnly = 4,      // stop at the image data: only the header and what stands before
};

// Limits on what the ancillary chunks of a file may take: bytes of one chunk libpng is handed
// (a larger ancillary one is stepped over, as libpng would set it aside), and the text and sPLT
// chunks libpng keeps: the first kPngChunkCacheMax - 2 of a file, the rest set aside unread.
enum { kPngChunkMax = 4 << 20, kPngChunkCacheMax = 128 };

// What compressed text may inflate while it is searched for the markers. A marker stands in a
// comment of a few hundred characters, where a forged file inflates gigabytes. Each chunk may
// inflate kPngTextChunkOwn of its own, whatever came before it, so that one long comment hides
// no marker in a short one after it; what chunks inflate beyond that comes out of
// kPngTextInflateMax, shared by the file. A text that would pass what it may take is set aside
// as too long. So one chunk inflates at most 272 KiB, and one file (126 text chunks at most)
// at most 256 KiB + 126 x 16 KiB, about 2.2 MiB.
enum { kPngTextChunkOwn = 16 << 10, kPngTextInflateMax = 256 << 10 };

// A file that cannot seek (a compressed one) is read through to step over a chunk. Its
// ancillary chunks that are read so, stepped over, searched for the markers or handed to
// libpng, its image data past the last row (which libpng only checks), and what its image data
// chunks hold before the last row beyond what the rows can take (their headers and CRCs, and
// data past the size of the rows stored uncompressed: empty chunks and empty deflate blocks make
// no rows) may hold kPngReadThroughMax bytes together, and no more than what the track load that
// is open leaves of its kLoadReadThroughBytes (load_failures.h), which each read is charged: a
// chunk that would pass either refuses the picture before any more of it is read. 16 MiB
// inflate in a few hundredths of a second, where a file of 1 MB may declare a gigabyte of zeros
// or hold 80 million empty chunks.
enum { kPngReadThroughMax = 16 << 20 };

// What a read holds while libpng may jump out of it, and what its callbacks and the walk fill
// in. The image data go through libpng's progressive reader: once every row is filled it
// inflates no further, where the sequential reader's end of image inflates the whole rest of
// the compressed stream (a 1 x 1 picture may carry a gigabyte of it).
struct PngRead {
  const char *name;
  VfsFile *file;
  png_structp png;
  png_infop info;
  unsigned char signature[8];  // the file's first bytes, checked before libpng starts
  unsigned char *pixels;       // the buffer being filled, freed after an error
  // Called once the header chunks are in: sets the transforms, allocates pixels and sets
  // row_bytes (what each row of level 0 takes there); png_error on a refusal.
  void (*prepare)(PngRead *s);
  size_t row_bytes;
  png_uint_32 width, height;
  int depth, colour, interlaced, channels;
  int ended;      // libpng reached the end chunk
  int complete;   // ... with every row of the image filled
  int have_info;  // the header callback ran: the image data had begun
  int warned;
  char error[200];  // libpng's message when it refused the file

  // The walk.
  int use;                   // kPngUse... and kPngHeaderOnly
  int have_header;           // libpng has the IHDR chunk
  long long offset;          // bytes of the file read or stepped over
  int compressed;            // the file cannot seek (read_through counts)
  long long read_through;    // bytes of ancillary chunks read in place of a seek
  long long read_through_max;  // what they may hold: kPngReadThroughMax or the load's rest
  int read_through_passed;   // the read was refused for passing read_through_max
  long long image_data_start;  // where the first image data chunk begins, 0 before it
  int image_data_ended;      // another chunk came after the image data
  long long image_data_fed;  // bytes of image data (without CRCs) handed to libpng
  long long image_data_held;  // bytes of image data chunks read before the last row, all told
  long long image_data_room;  // what they may hold for the rows; 0 before the first chunk
  int read_failed;           // the file ended early
  int quit;                  // the read stopped for the quit flag
  int text_chunks;           // text and sPLT chunks met, as libpng counts them for its cache
  int markers;               // kPngMip... from text chunks whose CRC held
  long text_shared;          // of kPngTextInflateMax, what text chunks have taken so far
  unsigned char *chunk;      // a chunk handed whole, and its buffer's size
  size_t chunk_size;
  z_stream text_stream;      // a compressed text being inflated, while text_stream_open
  int text_stream_open;
};

// Hands libpng the file from its signature on, chunk by chunk, until the end chunk (or, with
// kPngHeaderOnly, until the image data begin). Runs under the caller's setjmp: png_error on a
// file that ends early ("Read Error"), on a chunk too large to hand on, on image data that
// resume after another chunk ("Too many IDATs found"), on ancillary chunks or image data that
// make no rows beyond what a compressed file may read through, or once the game is asked to
// quit (a load then gets to its end within moments).
void png_walk(PngRead *s);

// 1 once libpng has every row of the image (of its last pass, when interlaced); not for a read
// of the header alone.
int png_rows_done(PngRead *s);

// Releases what the walk holds; called by the read's cleanup, after an error too.
void png_walk_release(PngRead *s);

// Why the image data of a refused read fell short, as the sequential reader said it: zlib's
// complaint ("IDAT: incorrect header check", "IDAT: ADLER32 checksum mismatch"), also when it
// comes with the last row, or "Not enough image data" when the compressed stream or the image
// data chunks end first. Only the image data libpng was handed are inflated again, from the
// first image data chunk on. Null when they inflate without fault (libpng's own message then
// stands) or the game is quitting; the text goes into reason (size bytes).
const char *png_image_data_fault(const PngRead *s, char *reason, size_t size);

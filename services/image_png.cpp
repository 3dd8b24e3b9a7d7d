// PNG reading and writing through libpng on top of the virtual file layer.
//
// libpng reports errors by longjmp back to the setjmp of the function that runs it, so those
// functions hold only plain C data: everything they must clean up after a jump lives in a state
// record reached through a pointer that is set before setjmp and never changed.
#include <png.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "platform/log.h"
#include "services/image.h"
#include "services/image_png_local.h"
#include "services/load_failures.h"
#include "services/replacing_file.h"
#include "services/small.h"
#include "services/vfs.h"

static void image_png_write_cb(png_structp png, png_bytep data, size_t length) {
  VfsFile *file = (VfsFile *)png_get_io_ptr(png);
  if (length > 0x7fffffff || vfs_write(file, data, (int)length) != (int)length)
    png_error(png, "Write Error");
}

static void image_png_flush_cb(png_structp png) {
  if (!vfs_flush((VfsFile *)png_get_io_ptr(png))) png_error(png, "Write Error");
}

// libpng's own allocations while reading: the pixels go into our buffer and the walk hands it no
// ancillary chunk above kPngChunkMax, so no legitimate one comes near that; anything larger is
// refused here, whatever a file declares.
static png_voidp png_bounded_malloc(png_structp, png_alloc_size_t size) {
  return size > (png_alloc_size_t)kPngChunkMax ? NULL : malloc(size);
}

static void png_bounded_free(png_structp, png_voidp pointer) { free(pointer); }

// libpng's error is kept for the log line of the refusal; the read then jumps back to its
// setjmp.
static void png_error_kept(png_structp png, png_const_charp message) {
  PngRead *s = (PngRead *)png_get_error_ptr(png);
  snprintf(s->error, sizeof s->error, "%s", message);
  png_longjmp(png, 1);
}

// libpng's warnings go to standard error as libpng would write them, the first of each picture
// only: past the last row every further block of image data warns again.
static void png_warning_once(png_structp png, png_const_charp message) {
  PngRead *s = (PngRead *)png_get_error_ptr(png);
  if (s->warned) return;
  s->warned = 1;
  fprintf(stderr, "libpng warning: %s\n", message);
}

static void png_read_cleanup(PngRead *s, int keep_pixels) {
  load_read_through_charge(s->read_through);
  s->read_through = 0;
  if (s->png) png_destroy_read_struct(&s->png, s->info ? &s->info : NULL, NULL);
  png_walk_release(s);
  if (!keep_pixels) {
    free(s->pixels);
    s->pixels = NULL;
  }
  if (s->file) vfs_close(s->file);
  s->file = NULL;
}

// Opens name, checks the signature and makes the libpng structures. 0 (all released) on failure.
static int png_read_open(PngRead *s, const char *name, int use) {
  memset(s, 0, sizeof *s);
  s->name = name;
  s->use = use;
  s->file = vfs_open(name, "rb");
  if (!s->file) return 0;
  // A file that cannot be asked is taken for one that cannot seek: it is bounded either way.
  VfsFileId id;
  s->compressed = !vfs_file_id(s->file, &id) || id.compressed;
  long long load_left = load_read_through_left();
  s->read_through_max = kPngReadThroughMax;
  if (load_left >= 0 && load_left < s->read_through_max) s->read_through_max = load_left;
  if (vfs_read(s->file, s->signature, 8) != 8 || png_sig_cmp(s->signature, 0, 8)) {
    png_read_cleanup(s, 0);
    return 0;
  }
  s->png = png_create_read_struct_2(PNG_LIBPNG_VER_STRING, s, png_error_kept, png_warning_once,
                                    NULL, png_bounded_malloc, png_bounded_free);
  if (s->png) s->info = png_create_info_struct(s->png);
  if (!s->info) {
    png_read_cleanup(s, 0);
    return 0;
  }
  // Sizes from the file are bounded before they size anything; the area is checked after IHDR.
  png_set_user_limits(s->png, kImageMaxSide, kImageMaxSide);
  // No ancillary chunk may make libpng allocate more than this (the allocator above holds it to
  // that too), and the count of cached chunks (text, sPLT, unknown) is bounded.
  png_set_chunk_malloc_max(s->png, kPngChunkMax);
  png_set_chunk_cache_max(s->png, kPngChunkCacheMax);
  return 1;
}

static void png_header_cb(png_structp png, png_infop info) {
  PngRead *s = (PngRead *)png_get_progressive_ptr(png);
  // libpng would call it again for image data that resume after another chunk, which the walk
  // refuses first: the rows and their buffer are set already.
  if (s->have_info) png_error(png, "Too many IDATs found");
  png_get_IHDR(png, info, &s->width, &s->height, &s->depth, &s->colour, &s->interlaced, NULL, NULL);
  if (s->use & kPngHeaderOnly) {
    s->have_info = 1;  // the caller checks the size
    return;
  }
  if (!image_size_ok((int)s->width, (int)s->height)) png_error(png, "image too large");
  s->prepare(s);
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  // A transform combination we did not expect must not overrun the rows.
  if (png_get_rowbytes(png, info) != s->row_bytes) png_error(png, "unexpected row size");
  s->have_info = 1;
}

static void png_row_cb(png_structp png, png_bytep row, png_uint_32 number, int) {
  PngRead *s = (PngRead *)png_get_progressive_ptr(png);
  if (row && number < s->height)
    png_progressive_combine_row(png, s->pixels + number * s->row_bytes, row);
}

// The end chunk: the image is whole when its last row (of the last pass, when interlaced) was
// reached; a compressed stream that ends early does not say so by itself.
static void png_end_cb(png_structp png, png_infop) {
  PngRead *s = (PngRead *)png_get_progressive_ptr(png);
  s->ended = 1;
  s->complete = png_rows_done(s);
}

// Decodes the file with prepare as its header step (none for a header alone). 1 when every row
// was filled (or the header is in); 0 after a libpng error or a short image (the caller cleans
// up and reports).
static int png_decode(PngRead *s, void (*prepare)(PngRead *s)) {
  s->prepare = prepare;
  if (setjmp(png_jmpbuf(s->png))) return 0;
  png_set_progressive_read_fn(s->png, s, png_header_cb, png_row_cb, png_end_cb);
  png_walk(s);
  return (s->use & kPngHeaderOnly) ? s->have_info : s->complete;
}

// The log line of a refused picture, in libpng's words as its own handler wrote them: the
// image data's true fault when they fell short (see png_image_data_fault), else libpng's error.
// A picture refused for what it would read through is not read again for a reason: the bound
// is its reason, and a second look would read as far again. Nothing once the game is quitting:
// the read stopped, nothing is wrong with the file.
static void png_report_refusal(const PngRead *s) {
  if (s->quit) return;
  char reason[256];
  const char *why = NULL;
  if (s->have_info && !s->read_failed && !s->read_through_passed)
    why = png_image_data_fault(s, reason, sizeof reason);
  if (!why) why = s->error[0] ? s->error : "Not enough image data";
  log_printf("libpng error: %s\n", why);
  fprintf(stderr, "libpng error: %s\n", why);
}

// The channels the RGB(A) reader delivers for an image of this colour type: 4 when it has alpha
// or a transparency chunk, else 3.
static int rgba_channels(png_structp png, png_infop info, int colour) {
  if (colour & PNG_COLOR_MASK_ALPHA) return 4;
  return png_get_valid(png, info, PNG_INFO_tRNS) ? 4 : 3;
}

static void prepare_rgba(PngRead *s) {
  png_structp png = s->png;
  s->channels = rgba_channels(png, s->info, s->colour);
  if (png_get_valid(png, s->info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png);
  s->pixels = image_alloc_chain((int)s->width, (int)s->height, s->channels);
  if (s->colour == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
  if (s->colour == PNG_COLOR_TYPE_GRAY && s->depth < 8) png_set_expand_gray_1_2_4_to_8(png);
  if (s->depth == 16) png_set_strip_16(png);
  if (s->colour == PNG_COLOR_TYPE_GRAY || s->colour == PNG_COLOR_TYPE_GRAY_ALPHA)
    png_set_gray_to_rgb(png);
  s->row_bytes = (size_t)s->width * s->channels;
}

// The header of a picture: the chunks before its image data, nothing inflated. Its failures go
// to standard error only, as libpng's own handler wrote them: a size asked for is no refusal.
int image_read_png_header(const char *name, int *w, int *h, int *channels) {
  PngRead state;
  if (!png_read_open(&state, name, kPngHeaderOnly)) return 0;
  int ok = png_decode(&state, NULL);
  if (ok && !image_size_ok((int)state.width, (int)state.height)) ok = 0;
  if (ok) {
    *w = (int)state.width;
    *h = (int)state.height;
    *channels = rgba_channels(state.png, state.info, state.colour);
  } else if (state.error[0] && !state.quit) {
    fprintf(stderr, "libpng error: %s\n", state.error);
  }
  png_read_cleanup(&state, 0);
  return ok;
}

int image_read_png_size(const char *name, int *w, int *h) {
  int channels;
  return image_read_png_header(name, w, h, &channels);
}

// Copies the levels of a "[mip_custom]" image (src, w x full_h) into the chain dst of w x h0:
// each level below the previous one, or to its right at the previous one's top row once the
// previous one reached the bottom edge. A level that would reach outside the image (a very narrow
// one) and all after it are built by the normal reduction instead.
static void copy_custom_mips(const unsigned char *src, int w, int full_h, int channels,
                             unsigned char *dst, int h0) {
  int x = 0, y = 0, lw = w, lh = h0, pw = 0, ph = 0;
  unsigned char *level = dst;
  for (;;) {
    if (x + lw > w || y + lh > full_h) {
      log_printf("Warning: custom MIP levels run outside the image; building them\n");
      // The level before this one is complete (level 0 always fits): reduce from it.
      unsigned char *previous = level - (size_t)pw * ph * channels;
      image_build_mips(previous, pw, ph, channels, 0);
      return;
    }
    for (int r = 0; r < lh; r++)
      memcpy(level + (size_t)r * lw * channels, src + ((size_t)(y + r) * w + x) * channels,
             (size_t)lw * channels);
    level += (size_t)lw * lh * channels;
    if (lw == 1 && lh == 1) return;
    pw = lw;
    ph = lh;
    if (y + lh >= full_h) {
      x += lw;
    } else {
      y += lh;
    }
    lw = lw > 1 ? lw / 2 : 1;
    lh = lh > 1 ? lh / 2 : 1;
  }
}

int image_read_png_rgba(const char *name, unsigned char **pixels, int *w, int *h, int *channels) {
  *w = *h = 0;
  PngRead state;
  if (!png_read_open(&state, name, kPngUseMarkers)) return 0;
  if (!png_decode(&state, prepare_rgba)) {
    // The size its header declared, when the read got past it and the size is one the readers
    // take: a caller charging the failure need not read the file again for it.
    png_uint_32 width = state.have_header ? png_get_image_width(state.png, state.info) : 0;
    png_uint_32 height = state.have_header ? png_get_image_height(state.png, state.info) : 0;
    if (image_size_ok((int)width, (int)height)) {
      *w = (int)width;
      *h = (int)height;
    }
    png_report_refusal(&state);
    png_read_cleanup(&state, 0);
    return 0;
  }
  int width = (int)state.width, height = (int)state.height, ch = state.channels;
  int flags = state.markers;
  png_read_cleanup(&state, 1);
  unsigned char *chain = state.pixels;
  if (flags & kPngMipCustom) {
    if ((2 * height) % 3 == 0) {
      int h0 = 2 * height / 3;
      unsigned char *custom = image_alloc_chain(width, h0, ch);
      copy_custom_mips(chain, width, height, ch, custom, h0);
      free(chain);
      *pixels = custom;
      *w = width;
      *h = h0;
      *channels = ch;
      return 1;
    }
    char line[1024], shown[kMessageLogLineSize];
    snprintf(line, sizeof line, "Warning: Invalid height for custom MIP map in '%.950s'", name);
    snprintf(shown, sizeof shown, "Warning: Invalid height for custom MIP map in '%.70s'",
             message_file_name(name));
    message_log_print_apart(shown, line);
    flags &= ~kPngMipCustom;
  }
  image_build_mips(chain, width, height, ch, (flags & kPngMipMaxAlpha) ? kMipMaxAlpha : 0);
  *pixels = chain;
  *w = width;
  *h = height;
  *channels = ch;
  return 1;
}

static void prepare_gray16(PngRead *s) {
  png_structp png = s->png;
  s->pixels = (unsigned char *)checked_alloc((size_t)s->width * s->height * 2);
  if (s->colour == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
  if (s->colour == PNG_COLOR_TYPE_GRAY && s->depth < 8) png_set_expand_gray_1_2_4_to_8(png);
  if (s->depth == 16) png_set_swap(png);
  // A palette's transparency becomes alpha when it is expanded: stripped like any other alpha.
  if ((s->colour & PNG_COLOR_MASK_ALPHA) ||
      (s->colour == PNG_COLOR_TYPE_PALETTE && png_get_valid(png, s->info, PNG_INFO_tRNS)))
    png_set_strip_alpha(png);
  // A palette image is RGB once expanded: it is turned to gray like RGB, so that its rows fit.
  if (s->colour & PNG_COLOR_MASK_COLOR) png_set_rgb_to_gray_fixed(png, 1, -1, -1);
  s->row_bytes = (size_t)s->width * (s->depth < 16 ? 1 : 2);
}

int image_read_png_gray16(const char *name, unsigned short **samples, int *w, int *h) {
  PngRead state;
  if (!png_read_open(&state, name, kPngUseColourSpace)) return 0;
  if (!png_decode(&state, prepare_gray16)) {
    png_report_refusal(&state);
    png_read_cleanup(&state, 0);
    return 0;
  }
  int width = (int)state.width, height = (int)state.height, narrow = state.depth < 16;
  png_read_cleanup(&state, 1);
  unsigned char *bytes = state.pixels;
  if (narrow) {
    // The 8-bit rows are packed at the start of the buffer: widen in place from the end, last
    // row first, so that no row is overwritten before it is read.
    for (int y = height - 1; y >= 0; y--) {
      unsigned char *row = bytes + (size_t)y * width * 2;
      const unsigned char *narrow_row = bytes + (size_t)y * width;
      for (int x = width - 1; x >= 0; x--) {
        unsigned char v = narrow_row[x];
        row[2 * x] = v;
        row[2 * x + 1] = v;
      }
    }
  }
  *samples = (unsigned short *)bytes;
  *w = width;
  *h = height;
  return 1;
}

struct PngWrite {
  VfsFile *file;
  png_structp png;
  png_infop info;
  png_bytep *rows;
};

static int png_write_body(PngWrite *s, int w, int h, int depth, int colour, int transforms) {
  if (setjmp(png_jmpbuf(s->png))) return 0;
  png_set_write_fn(s->png, s->file, image_png_write_cb, image_png_flush_cb);
  png_set_IHDR(s->png, s->info, (png_uint_32)w, (png_uint_32)h, depth, colour, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_rows(s->png, s->info, s->rows);
  png_write_png(s->png, s->info, transforms, NULL);
  return 1;
}

// Writes rows (already arranged top row first) as a PNG; 1 on success. The picture is written
// beside its name and renamed over it once whole, so a full disk or a size limit that cuts it
// short leaves no picture that stops part-way (and whatever stood under the name before).
static int png_write_stream(VfsFile *file, png_bytep *rows, int w, int h, int depth, int colour,
                            int transforms) {
  PngWrite state = {};
  state.rows = rows;
  state.file = file;
  state.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, NULL, NULL, NULL);
  if (state.png) state.info = png_create_info_struct(state.png);
  int ok = state.info && png_write_body(&state, w, h, depth, colour, transforms);
  if (state.png) png_destroy_write_struct(&state.png, state.info ? &state.info : NULL);
  return ok;
}

static int png_write_rows(const char *name, png_bytep *rows, int w, int h, int depth, int colour,
                          int transforms) {
  ReplacingFile out;
  if (!saving_file_open(name, &out)) return 0;
  if (!png_write_stream(out.file, rows, w, h, depth, colour, transforms)) {
    replacing_file_abandon(&out);
    return 0;
  }
  return replacing_file_commit(&out);
}

// The rows of 16-bit gray samples, top-down; freed by the caller.
static png_bytep *gray16_rows(const unsigned short *samples, int w, int h) {
  png_bytep *rows = (png_bytep *)checked_alloc(sizeof(png_bytep) * h);
  for (int y = 0; y < h; y++) rows[y] = (png_bytep)(samples + (size_t)y * w);
  return rows;
}

int image_write_png_gray16(const char *name, const unsigned short *samples, int w, int h) {
  if (!image_size_ok(w, h)) return 0;
  png_bytep *rows = gray16_rows(samples, w, h);
  int ok = png_write_rows(name, rows, w, h, 16, PNG_COLOR_TYPE_GRAY, PNG_TRANSFORM_SWAP_ENDIAN);
  free(rows);
  return ok;
}

int image_write_png_gray16_to(VfsFile *file, const unsigned short *samples, int w, int h) {
  if (!image_size_ok(w, h)) return 0;
  png_bytep *rows = gray16_rows(samples, w, h);
  int ok = png_write_stream(file, rows, w, h, 16, PNG_COLOR_TYPE_GRAY, PNG_TRANSFORM_SWAP_ENDIAN);
  free(rows);
  return ok && vfs_flush(file);
}

int image_write_png_rgb_bottom_up(const char *name, const unsigned char *pixels, int w, int h) {
  if (!image_size_ok(w, h)) return 0;
  png_bytep *rows = (png_bytep *)checked_alloc(sizeof(png_bytep) * h);
  for (int y = 0; y < h; y++) rows[y] = (png_bytep)(pixels + (size_t)(h - 1 - y) * w * 3);
  int ok = png_write_rows(name, rows, w, h, 8, PNG_COLOR_TYPE_RGB, PNG_TRANSFORM_IDENTITY);
  free(rows);
  return ok;
}

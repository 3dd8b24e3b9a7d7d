// Image readers and writers: PPM/PGM, the predictive Q6/Q7 formats, PNG through libpng (8-bit
// RGB(A) with mip chains and the text-chunk markers, 16-bit gray height fields) and mip chains.
//
// A MipChain is one malloc'ed block: level 0 as packed 8-bit pixels of 3 (RGB) or 4 (RGBA)
// channels, rows in file order and pixels left to right, followed by level 1, 2, ... each
// max(w/2, 1) x max(h/2, 1) of the one before, down to and including a 1 x 1 level. Readers
// allocate the whole chain even when they fill only level 0. Every returned buffer belongs to
// the caller, who frees it with free().
#pragma once

#include <stddef.h>

struct VfsFile;

enum {
  // Bounds on sizes read from files, checked before anything is allocated: each side at most
  // kImageMaxSide, the area at most kImageMaxPixels (a full RGBA chain of that is about 358 MB).
  kImageMaxSide = 16384,
  kImageMaxPixels = 1 << 26,
  kMipMaxAlpha = 1,  // image_mip_next_level flag: alpha of a reduced pixel is the maximum, not mean
};

// 1 when w x h is a size the readers accept: both sides 1..kImageMaxSide and the area at most
// kImageMaxPixels; else 0.
int image_size_ok(int w, int h);

// Pixels of a whole MipChain of w x h (the sum over the levels), 0 when image_size_ok fails.
size_t image_chain_pixels(int w, int h);

// A new uninitialised MipChain of w x h with channels bytes per pixel; the size must pass
// image_size_ok. Running out of memory ends the program.
unsigned char *image_alloc_chain(int w, int h, int channels);

// Reads the first word of an open file ("%15s"): "P3"/"P6" go to image_read_ppm_body, "Q6"/"Q7"
// to image_read_predictive_body with 3 channels. 1 with an RGB MipChain, 0 for any other word or a
// failed read (nothing left allocated).
int image_read_rgb_file(VfsFile *file, unsigned char **pixels, int *w, int *h);

// The rest of a PPM after its magic word ("P3" text or "P6" binary); samples are scaled to
// 0..255 by their maximum value. 1 with an RGB MipChain; 0 for a bad file, a maximum of 0 or
// above 65535, a size out of bounds, data that end early (logged with the samples that were
// there), or once quit_signal_received is set (looked at every row).
int image_read_ppm_body(const char *word, VfsFile *file, unsigned char **pixels, int *w, int *h);

// The rest of a Q6 (RGB) or Q7 (RGBA) image after its magic word, delivered with channels (3 or 4)
// bytes per pixel in a MipChain: a Q7 read as 3 channels drops alpha, a Q6 read as 4 has alpha 0.
// 1 on success; 0 for another word, unreadable or out-of-bounds sizes, truncated data (logged as
// for PPM), or once quit_signal_received is set (looked at every row).
int image_read_predictive_body(const char *word, VfsFile *file, unsigned char **pixels, int *w,
                               int *h, int channels);

// A whole PGM ("P5" or "P2", magic read here) as 8-bit gray, one byte per pixel, no chain. 1 on
// success, 0 as for image_read_ppm_body.
int image_read_pgm(VfsFile *file, unsigned char **pixels, int *w, int *h);

// A PNG by name (plain path or "@" data name) as 8-bit RGB or RGBA in a MipChain; *channels is 4
// when the image has alpha or a transparency chunk, else 3. A text chunk (tEXt, zTXt or iTXt)
// containing "[mip_max_alpha]" reduces alpha by maximum; "[mip_custom]" takes the lower levels
// from the image itself (level 0 the top two thirds). Compressed text is searched within 16 KiB
// of inflated text a chunk and 256 KiB more shared by the file; other ancillary chunks are
// stepped over unread, whatever their size, but for a compressed file (which cannot seek), whose
// ancillary chunks, image data past the last row and image data beyond what the rows need (the
// chunks' headers and CRCs, and data past the rows' size stored uncompressed) may hold 16 MiB in
// all, and in a track load no more than its pictures have left of 256 MiB (load_failures.h). 1
// on success, 0 on any failure (nothing left allocated), logged as "libpng error: <reason>": a
// file that ends before its end chunk, or whose image data end before its last row or resume
// after another chunk. On failure *w and *h hold the size the file's header declared when the
// read got past it and the readers take that size, else 0. Image data after the last row are
// not decompressed. Once quit_signal_received is set, every read fails, with nothing logged.
int image_read_png_rgba(const char *name, unsigned char **pixels, int *w, int *h, int *channels);

// The size of a PNG by name from its header alone, nothing inflated. 1 with *w and *h (within the
// readers' bounds); 0 when it is no PNG, its header is unreadable or the size is out of bounds.
int image_read_png_size(const char *name, int *w, int *h);

// The same with the channels image_read_png_rgba would deliver (4 with alpha or a transparency
// chunk, else 3), from the chunks before the image data.
int image_read_png_header(const char *name, int *w, int *h, int *channels);

// The level-0 size an image file declares, read from its header alone and in the order the
// texture manager tries the readers: Q6/Q7, P3/P6, else PNG. An image whose pixels are
// damaged can still report its size; one whose header is unreadable or out of bounds gives 0.
int image_read_size(const char *name, int *w, int *h);

// The size in the header of a Q6, Q7, P3 or P6 image whose magic word has just been read from
// file: 1 with *w and *h, 0 when the header is unreadable or out of bounds, -1 when word names
// none of these formats (nothing then read).
int image_read_header_size(const char *word, VfsFile *file, int *w, int *h);

// Any PNG (gray, gray-alpha, palette, RGB, RGBA, any depth) by name as 16-bit gray: w x h
// little-endian samples, rows top-down, no chain; 8-bit sources widen v to v x 257, colour is
// turned to gray with libpng's default weights. 1 on success, 0 on failure (as for
// image_read_png_rgba).
int image_read_png_gray16(const char *name, unsigned short **samples, int *w, int *h);

// The PNG writers take a plain path or a data name and replace the file whole: written beside
// it (under a temporary name, replacing_file.h) and renamed over it only once every byte reached
// the disk. 1 on success; 0 when any write, flush, close or the rename failed, with nothing new
// left under either name.

// Writes a 16-bit gray PNG from w x h little-endian samples, rows top-down.
int image_write_png_gray16(const char *name, const unsigned short *samples, int w, int h);

// The same picture written into file, open for writing (a ReplacingFile's, for a save that puts
// several files in place together). 1 when every byte was written and flushed.
int image_write_png_gray16_to(VfsFile *file, const unsigned short *samples, int w, int h);

// Writes an 8-bit RGB PNG from w x h packed RGB pixels stored bottom row first (as glReadPixels
// returns them).
int image_write_png_rgb_bottom_up(const char *name, const unsigned char *pixels, int w, int h);

// An image by name as RGBA in a buffer of whole MipChain size: a 4-channel PNG with its chain; a
// 3-channel PNG widened to alpha 255 in level 0 only (the caller builds the lower levels); else a
// Q6/Q7 file read with 4 channels. 1 on success, 0 on failure.
int image_read_rgba(const char *name, unsigned char **pixels, int *w, int *h);

// Writes the level after the w x h level at pixels (channels 3 or 4) directly behind it:
// floor(w/2) x floor(h/2), a side of 1 staying 1; odd last rows and columns do not contribute.
// RGBA colour is weighted by alpha; flags kMipMaxAlpha takes the maximum alpha instead of the
// mean. Nothing for a 1 x 1 level.
void image_mip_next_level(unsigned char *pixels, int w, int h, int channels, int flags);

// The same for an RGBA level of one row or one column of n pixels (n > 1).
void image_mip_row(unsigned char *pixels, int n, int flags);

// Fill a whole chain in place from its level 0 (flags 0).
void image_build_mips_rgb(unsigned char *pixels, int w, int h);
void image_build_mips_rgba(unsigned char *pixels, int w, int h);

// Fills every level after level 0 of a w x h chain with image_mip_next_level (channels, flags).
void image_build_mips(unsigned char *pixels, int w, int h, int channels, int flags);

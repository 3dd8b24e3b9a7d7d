// Image readers for netpbm and the predictive Q6/Q7 formats, and the mip chain reduction.
#include "services/image.h"

#include <stdlib.h>
#include <string.h>

#include "platform/log.h"
#include "platform/quit.h"
#include "services/small.h"
#include "services/vfs.h"

int image_size_ok(int w, int h) {
  if (w < 1 || w > kImageMaxSide || h < 1 || h > kImageMaxSide) return 0;
  return (long long)w * h <= kImageMaxPixels;
}

size_t image_chain_pixels(int w, int h) {
  if (!image_size_ok(w, h)) return 0;
  size_t total = 0;
  for (;;) {
    total += (size_t)w * h;
    if (w == 1 && h == 1) return total;
    w = w > 1 ? w / 2 : 1;
    h = h > 1 ? h / 2 : 1;
  }
}

unsigned char *image_alloc_chain(int w, int h, int channels) {
  return (unsigned char *)checked_alloc(image_chain_pixels(w, h) * channels);
}

// Sizes come from files; one log line names what was refused.
static int size_accepted(int w, int h) {
  if (image_size_ok(w, h)) return 1;
  log_printf("Image size %d x %d is out of range\n", w, h);
  return 0;
}

// Comment lines (white space, '#' and the rest of the line) may stand before every header number.
static void skip_comments(VfsFile *file) {
  char hash[2];
  while (vfs_scanf(file, " %1[#]%*[^\n]", hash) == 1) {
  }
}

// A header number after optional comments; -1 when none can be read.
static int read_header_number(VfsFile *file) {
  int value = -1;
  skip_comments(file);
  if (vfs_scanf(file, "%d", &value) != 1) return -1;
  return value;
}

void image_build_mips(unsigned char *pixels, int w, int h, int channels, int flags) {
  while (w > 1 || h > 1) {
    image_mip_next_level(pixels, w, h, channels, flags);
    pixels += (size_t)w * h * channels;
    w = w > 1 ? w / 2 : 1;
    h = h > 1 ? h / 2 : 1;
  }
}

void image_build_mips_rgb(unsigned char *pixels, int w, int h) {
  image_build_mips(pixels, w, h, 3, 0);
}

void image_build_mips_rgba(unsigned char *pixels, int w, int h) {
  image_build_mips(pixels, w, h, 4, 0);
}

// One RGBA pixel from sources whose alphas sum to t over count (2 or 4) pixels: colour weighted
// by alpha except when all are transparent or all opaque, where the plain mean is exact.
static void reduce_rgba(const unsigned char *const *src, int count, int flags, unsigned char *out) {
  int t = 0, max_alpha = 0;
  for (int i = 0; i < count; i++) {
    t += src[i][3];
    if (src[i][3] > max_alpha) max_alpha = src[i][3];
  }
  int plain = t == 0 || t == 255 * count;
  for (int c = 0; c < 3; c++) {
    int sum = 0;
    for (int i = 0; i < count; i++) sum += plain ? src[i][c] : src[i][c] * src[i][3];
    out[c] = (unsigned char)(plain ? sum / count : sum / t);
  }
  out[3] = (unsigned char)((flags & kMipMaxAlpha) ? max_alpha : t / count);
}

void image_mip_row(unsigned char *pixels, int n, int flags) {
  unsigned char *out = pixels + (size_t)n * 4;
  for (int i = 0; i < n / 2; i++) {
    const unsigned char *src[2] = {pixels + (size_t)i * 8, pixels + (size_t)i * 8 + 4};
    reduce_rgba(src, 2, flags, out + (size_t)i * 4);
  }
}

void image_mip_next_level(unsigned char *pixels, int w, int h, int channels, int flags) {
  if (w <= 1 && h <= 1) return;
  if (channels == 4 && (w == 1 || h == 1)) {
    image_mip_row(pixels, w == 1 ? h : w, flags);
    return;
  }
  unsigned char *out = pixels + (size_t)w * h * channels;
  if (w == 1 || h == 1) {  // 3 channels along a line: means of pairs
    int n = w == 1 ? h : w;
    for (int i = 0; i < n / 2; i++)
      for (int c = 0; c < 3; c++)
        out[i * 3 + c] = (unsigned char)((pixels[i * 6 + c] + pixels[i * 6 + 3 + c]) / 2);
    return;
  }
  int nw = w / 2, nh = h / 2;
  size_t row = (size_t)w * channels;
  for (int y = 0; y < nh; y++) {
    for (int x = 0; x < nw; x++) {
      const unsigned char *a = pixels + (2 * y) * row + (size_t)(2 * x) * channels;
      unsigned char *o = out + ((size_t)y * nw + x) * channels;
      if (channels == 4) {
        const unsigned char *src[4] = {a, a + 4, a + row, a + row + 4};
        reduce_rgba(src, 4, flags, o);
      } else {
        for (int c = 0; c < 3; c++)
          o[c] = (unsigned char)((a[c] + a[3 + c] + a[row + c] + a[row + 3 + c]) / 4);
      }
    }
  }
}

// Scales a sample to 0..255 the way the netpbm readers always have: sample x 255 / maximum,
// kept in a byte (so an unreadable text sample of -1 at maximum 255 reads as 255).
static unsigned char scale_sample(long long sample, int maximum) {
  if (maximum == 255) return (unsigned char)sample;
  return (unsigned char)(sample * 255 / maximum);
}

static int short_samples(size_t read, size_t count) {
  log_printf("Image data end early: %zu of %zu samples\n", read, count);
  return 0;
}

// Reads up to count bytes; the bytes stored.
static size_t read_some(VfsFile *file, unsigned char *buffer, size_t count) {
  size_t done = 0;
  while (done < count) {
    size_t want = count - done < 0x40000000 ? count - done : 0x40000000;
    int got = vfs_read(file, buffer + done, (int)want);
    if (got <= 0) break;
    done += (size_t)got;
  }
  return done;
}

// Reads count samples of a netpbm body into out: text ("%d" after optional comments) or binary
// (one byte per sample, or two big-endian bytes when the maximum is above 255), a row of
// row_samples at a time. 0 for data that end early, or once the game is asked to quit (a track
// load then gets to its end within moments).
static int read_netpbm_samples(VfsFile *file, int text, int maximum, unsigned char *out,
                               size_t count, size_t row_samples) {
  if (text) {
    for (size_t i = 0; i < count; i++) {
      if (i % row_samples == 0 && quit_signal_received) return 0;
      // An unreadable sample counts as -1, but data that end early are a cut file.
      int value = -1;
      skip_comments(file);
      if (vfs_scanf(file, "%d", &value) < 0) return short_samples(i, count);
      out[i] = scale_sample(value, maximum);
    }
    return 1;
  }
  vfs_getc(file);  // exactly one separator: the data may begin with a byte that looks blank
  int wide = maximum > 255;
  unsigned char buffer[4096];
  for (size_t done = 0; done < count;) {
    if (quit_signal_received) return 0;
    size_t n = count - done < row_samples ? count - done : row_samples;
    if (!wide) {
      size_t got = read_some(file, out + done, n);
      if (got < n) return short_samples(done + got, count);
      if (maximum != 255)
        for (size_t i = done; i < done + n; i++) out[i] = scale_sample(out[i], maximum);
      done += n;
      continue;
    }
    // Samples of two bytes go through a buffer, a part of the row at a time.
    if (n > sizeof buffer / 2) n = sizeof buffer / 2;
    size_t got = read_some(file, buffer, n * 2);
    for (size_t i = 0; i < got / 2; i++)
      out[done + i] = scale_sample(buffer[2 * i] << 8 | buffer[2 * i + 1], maximum);
    if (got < n * 2) return short_samples(done + got / 2, count);
    done += n;
  }
  return 1;
}

// Width, height and maximum of a netpbm header; 0 when any is unreadable, the maximum is 0
// (the scaling divides by it) or above the format's 65535, or the size is out of bounds.
static int read_netpbm_header(VfsFile *file, int *w, int *h, int *maximum) {
  *w = read_header_number(file);
  *h = read_header_number(file);
  *maximum = read_header_number(file);
  if (*w < 0 || *h < 0 || *maximum < 0) return 0;
  if (*maximum == 0 || *maximum > 65535) {
    log_printf("Image maximum value %d is out of range\n", *maximum);
    return 0;
  }
  return size_accepted(*w, *h);
}

int image_read_ppm_body(const char *word, VfsFile *file, unsigned char **pixels, int *w, int *h) {
  int text = !strcmp(word, "P3");
  if (!text && strcmp(word, "P6")) return 0;
  int width, height, maximum;
  if (!read_netpbm_header(file, &width, &height, &maximum)) return 0;
  unsigned char *chain = image_alloc_chain(width, height, 3);
  if (!read_netpbm_samples(file, text, maximum, chain, (size_t)width * height * 3,
                           (size_t)width * 3)) {
    free(chain);
    return 0;
  }
  image_build_mips(chain, width, height, 3, 0);
  *pixels = chain;
  *w = width;
  *h = height;
  return 1;
}

int image_read_pgm(VfsFile *file, unsigned char **pixels, int *w, int *h) {
  char word[16];
  if (vfs_scanf(file, "%15s", word) != 1) return 0;
  int text = !strcmp(word, "P2");
  if (!text && strcmp(word, "P5")) return 0;
  int width, height, maximum;
  if (!read_netpbm_header(file, &width, &height, &maximum)) return 0;
  unsigned char *gray = (unsigned char *)checked_alloc((size_t)width * height);
  if (!read_netpbm_samples(file, text, maximum, gray, (size_t)width * height, (size_t)width)) {
    free(gray);
    return 0;
  }
  *pixels = gray;
  *w = width;
  *h = height;
  return 1;
}

// Q6/Q7 prediction of one channel at (x, y) from the already decoded neighbours (4 channels per
// pixel in both rows).
static int predict(const unsigned char *row, const unsigned char *above, int x, int y, int c) {
  if (y == 0) return x == 0 ? 0 : row[(x - 1) * 4 + c];
  if (x == 0) return above[c];
  int p = row[(x - 1) * 4 + c] + above[x * 4 + c] - above[(x - 1) * 4 + c];
  return p < 0 ? 0 : p > 255 ? 255 : p;
}

int image_read_predictive_body(const char *word, VfsFile *file, unsigned char **pixels, int *w,
                               int *h, int channels) {
  int file_channels = !strcmp(word, "Q7") ? 4 : !strcmp(word, "Q6") ? 3 : 0;
  if (!file_channels || (channels != 3 && channels != 4)) return 0;
  int width = read_header_number(file);
  int height = read_header_number(file);
  if (width < 0 || height < 0 || !size_accepted(width, height)) return 0;
  vfs_getc(file);  // the one character after the height
  unsigned char *chain = image_alloc_chain(width, height, channels);
  unsigned char *residuals = (unsigned char *)checked_alloc((size_t)width * file_channels);
  unsigned char *rows = (unsigned char *)checked_alloc((size_t)width * 8);
  unsigned char *above = rows, *row = rows + (size_t)width * 4;
  int ok = 1;
  size_t row_samples = (size_t)width * file_channels;
  for (int y = 0; y < height && ok; y++) {
    // Given up once the game is asked to quit, as the other readers of a track load are.
    if (quit_signal_received) {
      ok = 0;
      break;
    }
    size_t got = read_some(file, residuals, row_samples);
    if (got < row_samples) {
      ok = short_samples((size_t)y * row_samples + got, (size_t)height * row_samples);
      break;
    }
    for (int x = 0; x < width; x++) {
      unsigned char *out = chain + ((size_t)y * width + x) * channels;
      for (int c = 0; c < 4; c++) {
        int residual = c < file_channels ? residuals[x * file_channels + c] : 0;
        row[x * 4 + c] = (unsigned char)(predict(row, above, x, y, c) + residual);
        if (c < channels) out[c] = row[x * 4 + c];
      }
    }
    unsigned char *t = above;
    above = row;
    row = t;
  }
  free(rows);
  free(residuals);
  if (!ok) {
    free(chain);
    return 0;
  }
  image_build_mips(chain, width, height, channels, 0);
  *pixels = chain;
  *w = width;
  *h = height;
  return 1;
}

int image_read_rgb_file(VfsFile *file, unsigned char **pixels, int *w, int *h) {
  char word[16];
  if (vfs_scanf(file, "%15s", word) != 1) return 0;
  if (!strcmp(word, "P3") || !strcmp(word, "P6"))
    return image_read_ppm_body(word, file, pixels, w, h);
  if (!strcmp(word, "Q6") || !strcmp(word, "Q7"))
    return image_read_predictive_body(word, file, pixels, w, h, 3);
  return 0;
}

int image_read_header_size(const char *word, VfsFile *file, int *w, int *h) {
  if (strcmp(word, "Q6") && strcmp(word, "Q7") && strcmp(word, "P3") && strcmp(word, "P6"))
    return -1;
  int width = read_header_number(file), height = read_header_number(file), maximum = 1;
  if (word[0] == 'P') maximum = read_header_number(file);
  if (width < 0 || height < 0 || maximum <= 0 || maximum > 65535 || !image_size_ok(width, height))
    return 0;
  *w = width;
  *h = height;
  return 1;
}

int image_read_size(const char *name, int *w, int *h) {
  VfsFile *file = vfs_open(name, "rb");
  if (!file) return 0;
  char word[16];
  int known = -1;
  if (vfs_scanf(file, "%15s", word) == 1) known = image_read_header_size(word, file, w, h);
  vfs_close(file);
  return known < 0 ? image_read_png_size(name, w, h) : known;
}

int image_read_rgba(const char *name, unsigned char **pixels, int *w, int *h) {
  unsigned char *png;
  int width, height, channels;
  if (image_read_png_rgba(name, &png, &width, &height, &channels)) {
    if (channels == 4) {
      *pixels = png;
    } else {
      unsigned char *rgba = image_alloc_chain(width, height, 4);
      size_t n = (size_t)width * height;
      for (size_t i = 0; i < n; i++) {
        memcpy(rgba + i * 4, png + i * 3, 3);
        rgba[i * 4 + 3] = 255;
      }
      free(png);
      *pixels = rgba;
    }
    *w = width;
    *h = height;
    return 1;
  }
  VfsFile *file = vfs_open(name, "rb");
  if (!file) return 0;
  char word[16];
  int ok = vfs_scanf(file, "%15s", word) == 1 && (!strcmp(word, "Q6") || !strcmp(word, "Q7")) &&
           image_read_predictive_body(word, file, pixels, w, h, 4);
  vfs_close(file);
  return ok;
}

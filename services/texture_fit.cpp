// Level arithmetic of the texture manager on plain data: powers of two, level dropping,
// nearest-neighbour fitting, the border colour vote and the repeat names.
#include <stdlib.h>
#include <string.h>

#include "services/image.h"
#include "services/small.h"
#include "services/texture.h"
#include "services/texture_local.h"

// Prepares a chain of levels, stored finest first in one buffer, for upload at power-of-two sizes.
// image_fit masks the repeat bits off the sizes, skips the finest levels by advancing a pointer,
// then resamples only if a side is still no power of two. The functions share no state and work on
// the caller's buffers.
int is_power_of_two(int n) { return n > 0 && (n & (n - 1)) == 0; }

int next_power_of_two(int n) {
  int p = 1;
  while (p < n) p <<= 1;
  return p;
}

void texture_repeat_flags(const char *name, int *repeat_s, int *repeat_t) {
  // The dash must stand directly before the word, so "-hrepeat." does not also match here.
  int both = strstr(name, "-repeat.") != NULL;
  *repeat_s = both || strstr(name, "-hrepeat.") != NULL;
  *repeat_t = both || strstr(name, "-vrepeat.") != NULL;
}

void texture_border_colour(const unsigned char *pixels, int w, int h, float colour[4]) {
  int bins[512] = {};
  auto vote = [&](int x, int y) {
    const unsigned char *p = pixels + ((size_t)y * w + x) * 3;
    // Each channel falls in 0 to 7, and 7 needs the full 255. For example (255, 128, 0) gives 7,
    // 3, 0 and bin 472, which the divisions below split back into 7, 3, 0.
    bins[(p[0] * 7 / 255) * 64 + (p[1] * 7 / 255) * 8 + p[2] * 7 / 255]++;
  };
  for (int x = 0; x < w; x++) {
    vote(x, 0);
    vote(x, h - 1);
  }
  for (int y = 0; y < h; y++) {
    vote(0, y);
    vote(w - 1, y);
  }
  int best = 0;
  for (int i = 1; i < 512; i++)
    if (bins[i] > bins[best]) best = i;
  colour[0] = (best / 64) / 7.0f;
  colour[1] = (best / 8 % 8) / 7.0f;
  colour[2] = (best % 8) / 7.0f;
  colour[3] = 0;
}

const unsigned char *texture_drop_levels(const unsigned char *pixels, int *w, int *h, int channels,
                                         int detail) {
  // With detail 2, 1024 x 256 drops once to 512 x 128 and stops there.
  for (int dropped = 0; dropped<detail && * w> 128 && *h > 128; dropped++) {
    pixels += (size_t)*w * *h * channels;
    *w = *w > 1 ? *w / 2 : 1;
    *h = *h > 1 ? *h / 2 : 1;
  }
  return pixels;
}

unsigned char *texture_resample_pow2(const unsigned char *pixels, int w, int h, int channels,
                                     int *new_w, int *new_h) {
  int nw = next_power_of_two(w), nh = next_power_of_two(h);
  unsigned char *chain = image_alloc_chain(nw, nh, channels);
  for (int y = 0; y < nh; y++) {
    // The index stays below h: for 100 rows fitted to 128, row 127 reads row 99.
    const unsigned char *row = pixels + (size_t)((long long)y * h / nh) * w * channels;
    unsigned char *out = chain + (size_t)y * nw * channels;
    for (int x = 0; x < nw; x++)
      memcpy(out + (size_t)x * channels, row + (size_t)((long long)x * w / nw) * channels,
             channels);
  }
  image_build_mips(chain, nw, nh, channels, 0);
  *new_w = nw;
  *new_h = nh;
  return chain;
}

unsigned char *image_fit(unsigned char *pixels, int *width, int *height, int channels, int detail) {
  int w = *width & ~kTextureRepeatBit, h = *height & ~kTextureRepeatBit;
  const unsigned char *kept = texture_drop_levels(pixels, &w, &h, channels, detail);
  unsigned char *result;
  if (!is_power_of_two(w) || !is_power_of_two(h)) {
    result = texture_resample_pow2(kept, w, h, channels, &w, &h);
  } else if (kept != pixels) {
    // kept points inside the caller's block and cannot be freed by itself, so the remaining levels
    // move to their own block.
    size_t bytes = image_chain_pixels(w, h) * channels;
    result = (unsigned char *)checked_alloc(bytes);
    memcpy(result, kept, bytes);
  } else {
    return pixels;
  }
  // Freed only now, because kept reads from this buffer until the copy is done.
  free(pixels);
  *width = w;
  *height = h;
  return result;
}

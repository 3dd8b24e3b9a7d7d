// Ground texture composition: the far patches over the whole field and the near ring of six
// levels of 4 x 4 textures that follows the viewer, each composed while the game runs from the
// tile pictures, the decals on it and the baked shading; on the processor (method 1) or drawn
// by the graphics card into the back buffer (2) or a framebuffer object (3). Also the low-detail
// shading textures the card composes with.
#include <GL/gl.h>
#include <GL/glext.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "platform/log.h"
#include "services/gl_caps.h"
#include "services/image.h"
#include "services/small.h"
#include "services/texture.h"
#include "terrain/terrain.h"
#include "terrain/terrain_local.h"

// The workaround for one graphics chip's decals: -1 until the first update decides it.
static int big_decal_workaround = -1;

// Separates the methods that draw on the card from the processor one. The low-detail refresh asks
// it too, because the processor path reads the baked shading array directly and has no use for
// those textures.
static int hardware_method(const Terrain *t) {
  return t->rendering_method == kRenderingCopy || t->rendering_method == kRenderingFramebuffer;
}

// Levels lie back to back, so the walk skips w * h * channels bytes a step while halving the
// sides, neither below 1. From an 8 x 2 picture of 4 channels, level 2 skips 64 and then 16 bytes
// and leaves 2 x 1 in width and height, which are both input and output. A level past the end
// stops at 1 x 1.
const uint8_t *mip_chain_level(const uint8_t *pixels, int *width, int *height, int channels,
                               int level) {
  int w = *width, h = *height;
  for (int i = 0; i < level && (w > 1 || h > 1); i++) {
    pixels += (size_t)w * h * channels;
    w = w > 1 ? w / 2 : 1;
    h = h > 1 ? h / 2 : 1;
  }
  *width = w;
  *height = h;
  return pixels;
}

// ---- Processor composition ------------------------------------------------------------------

// The tile pictures of the area, nearest-sampled from the picture's central 7/8.
static void compose_tiles(Terrain *t, uint8_t *image, int col0, int row0, int tiles) {
  int size = t->texture_size;
  int side = 1 << t->size_exponent;
  for (int j = 0; j < tiles; j++) {
    // Both edges come from the same integer formula, so one tile's end is the next one's start and
    // the image has neither gaps nor overlaps when size is no multiple of tiles.
    int y0 = j * size / tiles, y1 = (j + 1) * size / tiles;
    for (int i = 0; i < tiles; i++) {
      int x0 = i * size / tiles, x1 = (i + 1) * size / tiles;
      // With more tiles than pixels some spans are empty: 64 tiles on 32 pixels give tile 0 the
      // span 0 to 0 and tile 1 the span 0 to 1. Skipping them also keeps dw and dh from being 0 in
      // the divisions below.
      if (x1 <= x0 || y1 <= y0) continue;
      // The map is stored row by row, 2^size_exponent tiles to a row. Nothing here checks the
      // range, so the caller must pass an area that lies inside the field.
      int tile = t->tile_map[(long)(row0 + j) * side + (col0 + i)];
      const uint8_t *pixels = t->tile_images[tile];
      int w = t->tile_image_width[tile], h = t->tile_image_height[tile];
      // A tile without a picture leaves its pixels as ground_compose_image cleared them, black.
      if (!pixels || w < 1 || h < 1) continue;
      int dw = x1 - x0, dh = y1 - y0;
      // The coarsest level whose step per pixel is still at most one texel.
      while (w * 7 > dw * 8 && h * 7 > dh * 8 && w >= 2 && h >= 2) {
        pixels += (size_t)w * h * 4;
        w /= 2;
        h /= 2;
      }
      // 16.16 steps that spread 14/16 of the side over the span. The product needs 64 bits, since
      // a side of 4096 times 14, shifted by 16, no longer fits an int.
      int step_u = (int)(((long long)w * 14 << 16) / 16 / dw);
      int step_v = (int)(((long long)h * 14 << 16) / 16 / dh);
      // Starts 1/16 into the picture plus half a step, so samples fall at pixel centres. For h =
      // 64 and a step of 0.875 the first row is read at 4.4375.
      int v = (h << 16) / 16 + step_v / 2;
      for (int y = y0; y < y1; y++, v += step_v) {
        const uint8_t *src_row = pixels + (size_t)((v >> 16) < h ? (v >> 16) : h - 1) * w * 4;
        uint8_t *dst = image + ((size_t)y * size + x0) * 3;
        int u = (w << 16) / 16 + step_u / 2;
        for (int x = x0; x < x1; x++, u += step_u, dst += 3) {
          const uint8_t *s = src_row + ((u >> 16) < w ? (u >> 16) : w - 1) * 4;
          dst[0] = s[0];
          dst[1] = s[1];
          dst[2] = s[2];
        }
      }
    }
  }
  t->compose_work += tiles * tiles;
}

static inline int clamp_int(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }

// One texel of the sampler at 16.16 coordinates (u, v): nearest or bilinear, clamped to the edge.
static inline void sample_nearest(const DecalSampler *s, long long u, long long v, int out[4]) {
  int x = clamp_int((int)(u >> 16), 0, s->width - 1);
  int y = clamp_int((int)(v >> 16), 0, s->height - 1);
  const uint8_t *p = s->texels + ((size_t)y * s->width + x) * 4;
  for (int c = 0; c < 4; c++) out[c] = p[c];
}

static inline void sample_bilinear(const DecalSampler *s, long long u, long long v, int out[4]) {
  // Texel centres lie at half coordinates, so half a texel comes off before splitting into index
  // and fraction. At u = 2.5 this gives texel 2 alone, at u = 3.0 an even mix of 2 and 3. At u = 0
  // the index is -1 with fraction 128, and the clamping below turns both neighbours into texel 0.
  u -= 1 << 15;
  v -= 1 << 15;
  int fx = (int)((u >> 8) & 255), fy = (int)((v >> 8) & 255);
  int x0 = (int)(u >> 16), y0 = (int)(v >> 16);
  int xa = clamp_int(x0, 0, s->width - 1), xb = clamp_int(x0 + 1, 0, s->width - 1);
  int ya = clamp_int(y0, 0, s->height - 1), yb = clamp_int(y0 + 1, 0, s->height - 1);
  const uint8_t *p00 = s->texels + ((size_t)ya * s->width + xa) * 4;
  const uint8_t *p10 = s->texels + ((size_t)ya * s->width + xb) * 4;
  const uint8_t *p01 = s->texels + ((size_t)yb * s->width + xa) * 4;
  const uint8_t *p11 = s->texels + ((size_t)yb * s->width + xb) * 4;
  for (int c = 0; c < 4; c++) {
    int top = p00[c] * (256 - fx) + p10[c] * fx;
    int bottom = p01[c] * (256 - fx) + p11[c] * fx;
    // The weights of each axis sum to 256, so the total is scaled by 65536 and the shift by 16
    // undoes it exactly: four equal texels come back unchanged.
    out[c] = (top * (256 - fy) + bottom * fy) >> 16;
  }
}

// Fills the pixels of an RGB image whose centres lie inside the triangle, blending the sampler's
// picture by its alpha. Left and top borders count as inside, right and bottom ones as outside, so
// two triangles sharing an edge never blend the same pixel twice, which would show as a line
// through a translucent decal. The corners may lie outside the image and in either winding order.
void ground_raster_triangle(uint8_t *image, int size, const float corners[3][2],
                            const DecalSampler *s) {
  float ymin = corners[0][1], ymax = ymin;
  for (int i = 1; i < 3; i++) {
    if (corners[i][1] < ymin) ymin = corners[i][1];
    if (corners[i][1] > ymax) ymax = corners[i][1];
  }
  // Rows are taken by their centres: a triangle from y = 1.2 to 3.5 starts at row 1. The limits
  // differ on purpose, size for the first row and -1 for the last, so that a triangle wholly
  // outside the image gives an empty loop.
  int y_first = (int)ceilf(grid_limit(ymin - 0.5f, 0.0f, (float)size));
  int y_last = (int)floorf(grid_limit(ymax - 0.5f, -1.0f, (float)size - 1.0f));
  // Bilinear when the picture is magnified along either image axis.
  long long ax = (long long)s->du_dx * s->du_dx + (long long)s->dv_dx * s->dv_dx;
  long long ay = (long long)s->du_dy * s->du_dy + (long long)s->dv_dy * s->dv_dy;
  // The steps are 16.16, so their squares carry 32 fraction bits and one squared texel is 1 << 32.
  // A step of half a texel is 32768, its square 1 << 30, and the bilinear sampler is chosen.
  const long long one = 1LL << 32;
  int bilinear = ax < one || ay < one;
  for (int y = y_first; y <= y_last; y++) {
    float cy = (float)y + 0.5f;
    float xl = 1e30f, xr = -1e30f;
    for (int e = 0; e < 3; e++) {
      const float *a = corners[e], *b = corners[(e + 1) % 3];
      // Half-open in y: an edge counts where one end is at or above the row's centre line and the
      // other strictly below it. A corner exactly on the line is then not counted twice, and
      // horizontal edges drop out before the division by their zero height.
      if ((a[1] <= cy && b[1] > cy) || (b[1] <= cy && a[1] > cy)) {
        float x = a[0] + (cy - a[1]) * (b[0] - a[0]) / (b[1] - a[1]);
        if (x < xl) xl = x;
        if (x > xr) xr = x;
      }
    }
    // Rows without a crossing still hold the starting values 1e30 and -1e30 and are dropped here,
    // as are those of no width.
    if (!(xr > xl)) continue;
    // Takes the centres from xl up to but not including xr: for 2.5 to 5.5 these are pixels 2, 3
    // and 4, and pixel 5 is left to a neighbour that begins at 5.5.
    int x_first = (int)ceilf(grid_limit(xl - 0.5f, 0.0f, (float)size));
    int x_last = (int)ceilf(grid_limit(xr - 0.5f, 0.0f, (float)size)) - 1;
    // The start is worked out from the image's pixel (0, 0) instead of from the triangle's edge,
    // so both halves of a decal read the same texel positions and the picture runs on across their
    // diagonal.
    long long u = s->u0 + (long long)x_first * s->du_dx + (long long)y * s->du_dy;
    long long v = s->v0 + (long long)x_first * s->dv_dx + (long long)y * s->dv_dy;
    uint8_t *d = image + ((size_t)y * size + x_first) * 3;
    for (int x = x_first; x <= x_last; x++, u += s->du_dx, v += s->dv_dx, d += 3) {
      int c[4];
      if (bilinear)
        sample_bilinear(s, u, v, c);
      else
        sample_nearest(s, u, v, c);
      int a = c[3];
      // Clear texels leave the ground as it is and opaque ones are copied exactly. Between them
      // the mix is by alpha / 255: 200 over 100 at alpha 128 gives 38300 / 255 = 150.
      if (a == 0) continue;
      for (int k = 0; k < 3; k++)
        d[k] = a == 255 ? (uint8_t)c[k] : (uint8_t)((c[k] * a + d[k] * (255 - a)) / 255);
    }
  }
}

// Converts to 16.16 and limits the result, as casting a double outside the int range is undefined.
// The negated first test also catches NaN. With limits of 2^31 - 1 either way, the sum of two
// squared steps in ground_raster_triangle still fits a signed 64-bit number.
static int to_fixed(double v) {
  double f = v * 65536.0;
  if (!(f > -2147483647.0)) return -2147483647;
  return f < 2147483647.0 ? (int)f : 2147483647;
}

// The decals over the area, each as two triangles of its rectangle.
static void compose_decals(Terrain *t, uint8_t *image, int col0, int row0, int tiles) {
  double tile = t->tile_size;
  double wx0 = col0 * tile, wz0 = row0 * tile;
  // The list is either an index bucket or one of the terrain's query lists, which later queries
  // reuse, so it is not to be freed or kept. It ascends by decal number, so a later decal is
  // painted over an earlier one. Buckets are coarse: decals that miss the area are in it too, and
  // the rasterizer's limits discard them.
  GrowArray *list = decals_in_rect(t, (float)wx0, (float)wz0, (float)((col0 + tiles) * tile),
                                   (float)((row0 + tiles) * tile));
  if (!list) return;
  t->compose_work += list->count;
  int size = t->texture_size;
  double per_foot = size / (tiles * tile);  // image pixels per foot
  for (int n = 0; n < list->count; n++) {
    int index = grow_array_get<int>(list, n);
    if (index < 0 || index >= t->decal_list->count) continue;
    const Decal *d = &grow_array_get<Decal>(t->decal_list, index);
    if (!d->pixels || !(d->size > 0) || !(d->aspect > 0) || d->width < 1 || d->height < 1)
      continue;
    // Width and height vectors in image pixels, and the corner of texel (0, 0).
    double wx = d->aspect * d->size * d->cos_angle * per_foot;
    double wy = -d->aspect * d->size * d->sin_angle * per_foot;
    double hx = d->size * d->sin_angle * per_foot, hy = d->size * d->cos_angle * per_foot;
    // Half of both side vectors back from the centre. At angle 0, size 10, aspect 2 and 4 pixels
    // per foot the vectors are (80, 0) and (0, 40), so a centre 25 ft into the area on both axes,
    // pixel (100, 100), puts the corner at (60, 80).
    double ox = (d->x - wx0) * per_foot - 0.5 * (wx + hx);
    double oy = (d->z - wz0) * per_foot - 0.5 * (wy + hy);
    // Texels per image pixel: the inverse of the rectangle's map, in units of the picture.
    double det = wx * hy - wy * hx;
    // The determinant is the decal's area in square pixels, 3200 in the example above. The negated
    // test turns away NaN as well as a decal too small to invert.
    if (!(fabs(det) > 1e-12)) continue;
    double a_x = hy / det, a_y = -hx / det;  // d(width fraction)/dx, /dy
    double b_x = -wy / det, b_y = wx / det;  // d(height fraction)/dx, /dy
    // The first level whose steps are both below 2 texels, halving until a side falls below 2.
    int w = d->width, h = d->height, level = 0;
    // A picture of 1024 x 512 over 80 x 40 pixels steps 12.8, 6.4, 3.2 and then 1.6 texels, so
    // level 3 is used. The halving works on the copies sw and sh, because mip_chain_level needs
    // the full sides to find the level.
    for (int sw = w, sh = h; sw >= 2 && sh >= 2; level++) {
      double step_x = hypot(a_x * sw, b_x * sh), step_y = hypot(a_y * sw, b_y * sh);
      if (step_x < 2 && step_y < 2) break;
      sw /= 2;
      sh /= 2;
    }
    DecalSampler s;
    s.width = w;
    s.height = h;
    s.texels = mip_chain_level(d->pixels, &s.width, &s.height, 4, level);
    double fw = s.width, fh = s.height;
    // Texel coordinates at the centre of image pixel (0, 0).
    double u0 = (a_x * (0.5 - ox) + a_y * (0.5 - oy)) * fw;
    double v0 = (b_x * (0.5 - ox) + b_y * (0.5 - oy)) * fh;
    // The start needs 64 bits: a decal much larger than the area can begin far outside it, and its
    // coordinate at pixel (0, 0) is then beyond what a 16.16 int holds.
    s.u0 = (long long)llround(u0 * 65536.0);
    s.v0 = (long long)llround(v0 * 65536.0);
    s.du_dx = to_fixed(a_x * fw);
    s.du_dy = to_fixed(a_y * fw);
    s.dv_dx = to_fixed(b_x * fh);
    s.dv_dy = to_fixed(b_y * fh);
    float p[4][2] = {{(float)ox, (float)oy},
                     {(float)(ox + wx), (float)(oy + wy)},
                     {(float)(ox + wx + hx), (float)(oy + wy + hy)},
                     {(float)(ox + hx), (float)(oy + hy)}};
    // Both triangles use the diagonal from corner 0 to corner 2 with identical coordinates. The
    // rasterizer's half-open edges rely on that to cover the rectangle without gaps or pixels
    // blended twice.
    float first[3][2] = {{p[0][0], p[0][1]}, {p[1][0], p[1][1]}, {p[2][0], p[2][1]}};
    float second[3][2] = {{p[0][0], p[0][1]}, {p[2][0], p[2][1]}, {p[3][0], p[3][1]}};
    ground_raster_triangle(image, size, first, &s);
    ground_raster_triangle(image, size, second, &s);
  }
}

// Every pixel times the shading, sampled bilinearly in 24.8 fixed point: value x shading / 128.
static void compose_shading(Terrain *t, uint8_t *image, int col0, int row0, int tiles) {
  int size = t->texture_size;
  int n = t->vertex_count;
  // The largest position, 24.8, that still has a neighbour: its whole part is n - 2, so line1 and
  // the entries at k + 3 stay inside the n x n shading array.
  int limit = (n - 2) * 256 + 255;
  for (int y = 0; y < size; y++) {
    int gz = clamp_int(2 * row0 * 256 + (int)((long long)y * 2 * tiles * 256 / size), 0, limit);
    int rz = gz >> 8, fz = gz & 255;
    const uint8_t *line0 = t->shading + (size_t)rz * n * 3;
    const uint8_t *line1 = line0 + (size_t)n * 3;
    uint8_t *d = image + (size_t)y * size * 3;
    for (int x = 0; x < size; x++, d += 3) {
      int gx = clamp_int(2 * col0 * 256 + (int)((long long)x * 2 * tiles * 256 / size), 0, limit);
      int cx = gx >> 8, fx = gx & 255;
      const uint8_t *a = line0 + cx * 3, *b = line1 + cx * 3;
      for (int k = 0; k < 3; k++) {
        int top = a[k] * (256 - fx) + a[k + 3] * fx;
        int bottom = b[k] * (256 - fx) + b[k + 3] * fx;
        int shade = (top * (256 - fz) + bottom * fz) >> 16;
        // A shading of 128 leaves the colour alone, less darkens and more brightens: 200 at
        // shading 192 would be 300 and is held at 255.
        int v = d[k] * shade / 128;
        d[k] = (uint8_t)(v > 255 ? 255 : v);
      }
    }
  }
}

// The processor's whole composition, into size x size RGB pixels. The order matters: clearing
// gives tiles without pictures their black, decals blend over the tiles, and the shading comes
// last so that it falls on the decals as well.
void ground_compose_image(Terrain *t, uint8_t *image, int col0, int row0, int tiles) {
  int size = t->texture_size;
  memset(image, 0, (size_t)size * size * 3);
  compose_tiles(t, image, col0, row0, tiles);
  compose_decals(t, image, col0, row0, tiles);
  compose_shading(t, image, col0, row0, tiles);
}

// Level 0 and every 2 x 2 average below it, uploaded into texture.
static void upload_with_mips(unsigned texture, uint8_t *pixels, int size) {
  glBindTexture(GL_TEXTURE_2D, texture);
  // Rows here are tightly packed RGB, and the small levels are not multiples of 4 bytes: a side of
  // 2 makes 6. The usual alignment of 4 is put back at the end for other uploads.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, size, size, GL_RGB, GL_UNSIGNED_BYTE, pixels);
  for (int level = 1, side = size; side > 1; level++) {
    int half = side / 2;
    for (int y = 0; y < half; y++) {
      for (int x = 0; x < half; x++) {
        // The smaller level is written over the start of the larger one. This works because the
        // output never gets ahead of the pixels still to be read, but the caller's image is used
        // up afterwards.
        const uint8_t *a = pixels + ((size_t)(2 * y) * side + 2 * x) * 3;
        const uint8_t *b = a + (size_t)side * 3;
        uint8_t *out = pixels + ((size_t)y * half + x) * 3;
        for (int k = 0; k < 3; k++) out[k] = (uint8_t)((a[k] + a[k + 3] + b[k] + b[k + 3]) >> 2);
      }
    }
    side = half;
    glTexSubImage2D(GL_TEXTURE_2D, level, 0, 0, side, side, GL_RGB, GL_UNSIGNED_BYTE, pixels);
  }
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
}

// ---- Composition on the graphics card -------------------------------------------------------

// A place in the area, in tiles from its first column and row, to the drawing plane at z = -1.
static void area_vertex(float column, float row, int tiles) {
  // Maps the area onto -1 to 1, which the frustum of compose_on_card shows across the full
  // viewport at this depth: column 2 of 4 tiles lands at 0. Row 0 goes to the bottom, the first
  // row of a texture, as in the processor's image.
  glVertex3f(2.0f * column / (float)tiles - 1.0f, 2.0f * row / (float)tiles - 1.0f, -1.0f);
}

static void draw_tiles_gl(Terrain *t, int col0, int row0, int tiles) {
  int side = 1 << t->size_exponent;
  glDisable(GL_BLEND);
  glEnable(GL_TEXTURE_2D);
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
  glColor4f(1, 1, 1, 1);
  unsigned bound = ~0u;
  for (int j = 0; j < tiles; j++) {
    for (int i = 0; i < tiles; i++) {
      unsigned texture = t->tile_textures[t->tile_map[(long)(row0 + j) * side + col0 + i]];
      if (!texture) continue;  // stays black, as on the processor
      // Neighbouring tiles often share a picture, so binding is skipped when it would change
      // nothing. It has to happen before glBegin, as OpenGL allows no binding inside a primitive.
      if (texture != bound) glBindTexture(GL_TEXTURE_2D, bound = texture);
      glBegin(GL_QUADS);
      // 0.0625 to 0.9375 is the same central 7/8 of the picture that compose_tiles samples.
      glTexCoord2f(0.0625f, 0.0625f);
      area_vertex((float)i, (float)j, tiles);
      glTexCoord2f(0.9375f, 0.0625f);
      area_vertex((float)(i + 1), (float)j, tiles);
      glTexCoord2f(0.9375f, 0.9375f);
      area_vertex((float)(i + 1), (float)(j + 1), tiles);
      glTexCoord2f(0.0625f, 0.9375f);
      area_vertex((float)i, (float)(j + 1), tiles);
      glEnd();
    }
  }
  t->compose_work += tiles * tiles;
}

static void draw_decals_gl(Terrain *t, int col0, int row0, int tiles) {
  float tile = t->tile_size;
  GrowArray *list = decals_in_rect(t, col0 * tile, row0 * tile, (col0 + tiles) * tile,
                                   (row0 + tiles) * tile);
  if (!list) return;
  t->compose_work += list->count;
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
  glColor4f(1, 1, 1, 1);
  for (int n = 0; n < list->count; n++) {
    int index = grow_array_get<int>(list, n);
    if (index < 0 || index >= t->decal_list->count) continue;
    const Decal *d = &grow_array_get<Decal>(t->decal_list, index);
    if (!d->texture || !(d->size > 0) || !(d->aspect > 0)) continue;
    glBindTexture(GL_TEXTURE_2D, d->texture);
    // In tiles of the area: the width and height vectors and the corner of texel (0, 0).
    float wx = d->aspect * d->size * d->cos_angle / tile, wz = -d->aspect * d->size * d->sin_angle / tile;
    float hx = d->size * d->sin_angle / tile, hz = d->size * d->cos_angle / tile;
    // The area's first column and row are taken off after dividing by the tile size, so the corner
    // is in the units area_vertex expects. Parts beyond the area are clipped by the card.
    float ox = d->x / tile - (float)col0 - 0.5f * (wx + hx);
    float oz = d->z / tile - (float)row0 - 0.5f * (wz + hz);
    int pieces = 1;
    // Cuts a large decal into a grid of quads no more than 256 ft high, or 1024 pieces a side at
    // the most. A size of 1000 ft gives 4 pieces, 16 quads in all. Their corners are fractions of
    // the same vectors, so the decal's outline and picture stay the same.
    if (big_decal_workaround == 1)
      while (d->size / (float)pieces > 256.0f && pieces < 1024) pieces *= 2;
    float inv = 1.0f / (float)pieces;
    glBegin(GL_QUADS);
    for (int b = 0; b < pieces; b++) {
      for (int a = 0; a < pieces; a++) {
        float s0 = a * inv, s1 = (a + 1) * inv, r0 = b * inv, r1 = (b + 1) * inv;
        const float corner[4][2] = {{s0, r0}, {s1, r0}, {s1, r1}, {s0, r1}};
        for (const float *c : corner) {
          glTexCoord2f(c[0], c[1]);
          area_vertex(ox + wx * c[0] + hx * c[1], oz + wz * c[0] + hz * c[1], tiles);
        }
      }
    }
    glEnd();
  }
}

// The side in texels of low-detail block b along one axis of a field of cells cells.
static int low_detail_side(int cells, int b) {
  // A block owns 448 cells and carries 32 more on both sides, 512 in all. The last block may be
  // smaller: with 1024 cells, block 2 needs 1024 - 896 + 64 = 192 texels and gets 256.
  int need = cells - 448 * b + 64;
  int side = 1;
  while (side < need && side < 512) side *= 2;
  return side;
}

static void draw_shading_gl(Terrain *t, int col0, int row0, int tiles) {
  int b = t->low_detail_per_side;
  if (!t->low_detail_textures || b < 1) return;
  glEnable(GL_BLEND);
  // This blend adds source times destination to itself, so the frame becomes twice the product,
  // the card's counterpart of the processor's value x shading / 128.
  glBlendFunc(GL_DST_COLOR, GL_SRC_COLOR);
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
  int c_first = 2 * col0, c_end = 2 * (col0 + tiles);
  int r_first = 2 * row0, r_end = 2 * (row0 + tiles);
  for (int r = r_first; r < r_end;) {
    // The area is cut where blocks meet, since one quad can read just one texture. Cells 384 to
    // 512 become 384 to 448 from block 0 and 448 to 512 from block 1. The last block takes
    // whatever remains, so the loop gets to r_end.
    int bz = clamp_int(r / 448, 0, b - 1);
    int r_next = bz == b - 1 ? r_end : (448 * (bz + 1) < r_end ? 448 * (bz + 1) : r_end);
    float tz = bz == b - 1 ? t->low_detail_texel : 1.0f / 512.0f;
    for (int c = c_first; c < c_end;) {
      int bx = clamp_int(c / 448, 0, b - 1);
      int c_next = bx == b - 1 ? c_end : (448 * (bx + 1) < c_end ? 448 * (bx + 1) : c_end);
      float tx = bx == b - 1 ? t->low_detail_texel : 1.0f / 512.0f;
      glBindTexture(GL_TEXTURE_2D, t->low_detail_textures[bz * b + bx]);
      // Skips the 32 border texels and half a texel more, so that grid point c falls on the centre
      // of its own texel. Filtering at a block's rim then reads the neighbour's shading from the
      // border and no seam appears.
      float u0 = ((float)(c - 448 * bx) + 32.5f) * tx, u1 = ((float)(c_next - 448 * bx) + 32.5f) * tx;
      float v0 = ((float)(r - 448 * bz) + 32.5f) * tz, v1 = ((float)(r_next - 448 * bz) + 32.5f) * tz;
      float x0 = (float)(c - c_first) * 0.5f, x1 = (float)(c_next - c_first) * 0.5f;
      float y0 = (float)(r - r_first) * 0.5f, y1 = (float)(r_next - r_first) * 0.5f;
      glBegin(GL_QUADS);
      glTexCoord2f(u0, v0);
      area_vertex(x0, y0, tiles);
      glTexCoord2f(u1, v0);
      area_vertex(x1, y0, tiles);
      glTexCoord2f(u1, v1);
      area_vertex(x1, y1, tiles);
      glTexCoord2f(u0, v1);
      area_vertex(x0, y1, tiles);
      glEnd();
      c = c_next;
    }
    r = r_next;
  }
}

static void compose_on_card(Terrain *t, unsigned texture, int col0, int row0, int tiles) {
  int size = t->texture_size;
  int fbo = t->rendering_method == kRenderingFramebuffer;
  if (fbo) {
    gl_entry.glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, t->framebuffer);
    gl_entry.glFramebufferTexture2DEXT(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_2D,
                                       texture, 0);
    GLenum status = gl_entry.glCheckFramebufferStatusEXT(GL_FRAMEBUFFER_EXT);
    // An unusable framebuffer is reported and unbound before returning, so later drawing goes to
    // the window again. The texture keeps the picture it had.
    if (status != GL_FRAMEBUFFER_COMPLETE_EXT) {
      char line[64];
      snprintf(line, sizeof line, "Framebuffer error %x", (unsigned)status);
      message_log_print(line);
      gl_entry.glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
      return;
    }
  }
  // Culling and the clear colour are put back at the end and depth writes are switched on. Depth
  // test, fog, lighting, alpha test, viewport and both matrices stay as set here, so whatever
  // draws next must set its own.
  GLboolean culling = glIsEnabled(GL_CULL_FACE);
  glDepthMask(GL_FALSE);
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_FOG);
  glDisable(GL_LIGHTING);
  glDisable(GL_ALPHA_TEST);
  glDisable(GL_CULL_FACE);
  glViewport(0, 0, size, size);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  // Half a unit to either side at distance 0.5 is one unit at distance 1, which is why area_vertex
  // can use -1 to 1 at z = -1.
  glFrustum(-0.5, 0.5, -0.5, 0.5, 0.5, 2.0);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  // Tiles without a picture stay black, as on the processor, whatever the frame held before.
  GLfloat clear[4];
  glGetFloatv(GL_COLOR_CLEAR_VALUE, clear);
  // glClear ignores the viewport, so the scissor keeps it to the square being composed; in method
  // 2 the rest of the back buffer is left alone.
  glEnable(GL_SCISSOR_TEST);
  glScissor(0, 0, size, size);
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  glDisable(GL_SCISSOR_TEST);
  glClearColor(clear[0], clear[1], clear[2], clear[3]);
  draw_tiles_gl(t, col0, row0, tiles);
  draw_decals_gl(t, col0, row0, tiles);
  draw_shading_gl(t, col0, row0, tiles);
  glDisable(GL_BLEND);
  if (fbo) {
    // The texture must stop being the drawing target before its smaller levels are built from it.
    gl_entry.glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
    glBindTexture(GL_TEXTURE_2D, texture);
    if (gl_entry.glGenerateMipmapEXT) gl_entry.glGenerateMipmapEXT(GL_TEXTURE_2D);
  } else {
    glBindTexture(GL_TEXTURE_2D, texture);
    // Copies level 0 out of the lower left corner of the frame. The smaller levels depend on the
    // automatic generation that set_mipmapped_filter switches on where the card offers it.
    glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, size, size);
  }
  if (culling) glEnable(GL_CULL_FACE);
  glDepthMask(GL_TRUE);
}

// The processor's pictures of tiles and decals for a composition method 2 had to hand over.
static void fetch_cpu_pictures(Terrain *t) {
  for (int i = 0; i < t->tile_count; i++) {
    // Pictures already fetched are passed over, so calling this for one texture after another does
    // not ask for them again. A picture that can't be had stays null, and the processor's
    // composition leaves it out.
    if (t->tile_images[i] || !t->tile_textures[i]) continue;
    const char *name = texture_name(t->tile_textures[i]);
    unsigned char *pixels = nullptr;
    if (name && image_get(name, &pixels, &t->tile_image_width[i], &t->tile_image_height[i]))
      t->tile_images[i] = pixels;
  }
  if (!t->decal_list) return;
  for (int i = 0; i < t->decal_list->count; i++) {
    Decal *d = &grow_array_get<Decal>(t->decal_list, i);
    if (d->pixels || !d->texture) continue;
    const char *name = texture_name(d->texture);
    unsigned char *pixels = nullptr;
    if (name && image_get(name, &pixels, &d->width, &d->height)) d->pixels = pixels;
  }
}

// Composes tiles x tiles tiles from (col0, row0) into an existing texture by the terrain's
// rendering method. The texture must already have its storage, since the processor path and the
// copy replace parts of it and never allocate.
void ground_compose_texture(Terrain *t, unsigned texture, int col0, int row0, int tiles) {
  if (!t->heights || !texture || tiles < 1) return;
  int size = t->texture_size;
  int software = t->rendering_method == kRenderingSoftware;
  if (t->rendering_method == kRenderingCopy) {
    // The copy reads the back buffer: a window smaller than the texture has no pixels there.
    GLint viewport[4] = {0, 0, 0, 0};
    glGetIntegerv(GL_VIEWPORT, viewport);
    // compose_on_card leaves a viewport of size x size at the origin, which still passes this test
    // when another texture follows in the same frame.
    if (viewport[0] + viewport[2] < size || viewport[1] + viewport[3] < size) {
      fetch_cpu_pictures(t);
      software = 1;
    }
  }
  if (software) {
    // The scratch image is shared by these compositions and overwritten by the upload's smaller
    // levels, so nothing in it lasts beyond this call.
    ground_compose_image(t, t->scratch_image, col0, row0, tiles);
    upload_with_mips(texture, t->scratch_image, size);
    return;
  }
  if (hardware_method(t)) compose_on_card(t, texture, col0, row0, tiles);
}

// ---- The near ring and the far patches ------------------------------------------------------

static void decide_workaround() {
  // Decided once, at the first update that has ground to compose, so the renderer's name must be
  // known by then.
  if (big_decal_workaround >= 0) return;
  big_decal_workaround = gl_renderer_text && strstr(gl_renderer_text, "ATI Radeon X1270") ? 1 : 0;
  if (big_decal_workaround) log_printf("Working around ATI Radeon X1270 bug\n");
}

// Moves level's window from origin (oc, or) to (nc, nr): the texture objects rotate so that the
// entries that stay keep their pictures; the ones that scrolled in are to be composed.
static void shift_level(Terrain *t, int level, int dc, int dr) {
  unsigned objects[4][4];
  int state[4][4], stamp[4][4];
  // The arrays are copied first because the rotation reads entries it has already overwritten.
  memcpy(objects, t->near_ring[level], sizeof objects);
  memcpy(state, t->near_state[level], sizeof state);
  memcpy(stamp, t->near_stamp[level], sizeof stamp);
  for (int i = 0; i < 4; i++) {
    for (int j = 0; j < 4; j++) {
      // The & 3 wraps the textures round so that none is lost. With dc = 1, columns 0 to 2 take
      // over old columns 1 to 3, and column 3 gets the texture of old column 0 with state 0, to be
      // composed anew. A jump of 4 or more leaves no entry inside and clears the level.
      t->near_ring[level][i][j] = objects[(i + dr) & 3][(j + dc) & 3];
      int si = i + dr, sj = j + dc;
      int inside = si >= 0 && si < 4 && sj >= 0 && sj < 4;
      t->near_state[level][i][j] = inside ? state[si][sj] : 0;
      t->near_stamp[level][i][j] = inside ? stamp[si][sj] : 0;
    }
  }
}

static void compose_near(Terrain *t, int level, int i, int j) {
  int c0 = near_ring_origin(t, level, t->viewer_cell[0]);
  int r0 = near_ring_origin(t, level, t->viewer_cell[1]);
  int positions = 1 << (t->size_exponent - level);
  if (c0 + j >= positions || r0 + i >= positions) return;
  // An entry of this level spans 2^level tiles, i counting rows and j columns. At level 3 position
  // 5 begins at tile 40 and covers 8 tiles.
  ground_compose_texture(t, t->near_ring[level][i][j], (c0 + j) << level, (r0 + i) << level,
                         1 << level);
  t->near_state[level][i][j] = 1;
  t->near_stamp[level][i][j] = 0;
}

// Brings the ground textures up to date for the viewer's position. Dirty far patches are all
// composed in this call, but at most one near texture is, which spreads the near ring's cost over
// many frames.
void ground_textures_update(Terrain *t) {
  if (!t->heights || !t->far_patches) return;
  decide_workaround();
  // A far patch is 64 tiles wide, so the field must have a size_exponent of at least 6. With 4
  // patches a side, patch 5 starts at tile column 64 and row 64.
  int patches = 1 << (t->size_exponent - 6);
  for (int p = 0; p < patches * patches; p++) {
    if (!bit_get(t->far_patch_dirty, p)) continue;
    ground_compose_texture(t, t->far_patches[p], (p % patches) * 64, (p / patches) * 64, 64);
    t->far_patch_dirty[p >> 3] &= (uint8_t)~(1 << (p & 7));
  }
  // Cleared after the far patches, so on return it counts the near texture's tiles and listed
  // decals alone.
  t->compose_work = 0;
  int old_cell[2] = {t->viewer_cell[0], t->viewer_cell[1]};
  // -1000000 in both cells means no earlier position. The shifts below then come out far larger
  // than the window, and the near entries are all marked for composing.
  int none = old_cell[0] == -1000000 && old_cell[1] == -1000000;
  float limit = (float)(t->vertex_count + 1);
  // Limited to just outside the field, so the conversion to int stays defined however far away the
  // viewer is.
  t->viewer_cell[0] = (int)floorf(grid_limit(t->viewer_pos[0] / t->spacing, -limit, limit));
  t->viewer_cell[1] = (int)floorf(grid_limit(t->viewer_pos[2] / t->spacing, -limit, limit));
  // Shifting comes before composing, because compose_near places its entry by the new viewer cell
  // and the states must already belong to that window. Levels below the lowest used one are
  // shifted too, so they stay in step.
  for (int level = 0; level < kNearLevels; level++) {
    int oc = none ? -1000000 : near_ring_origin(t, level, old_cell[0]);
    int orow = none ? -1000000 : near_ring_origin(t, level, old_cell[1]);
    int dc = near_ring_origin(t, level, t->viewer_cell[0]) - oc;
    int dr = near_ring_origin(t, level, t->viewer_cell[1]) - orow;
    if (dc || dr) shift_level(t, level, dc, dr);
  }
  int lowest = ground_texture_lowest_level < 0 ? 0 : ground_texture_lowest_level;
  // Entries without a picture for their place come first, coarsest level first, since one of those
  // covers the most ground.
  for (int level = kNearLevels - 1; level >= lowest; level--)
    for (int i = 0; i < 4; i++)
      for (int j = 0; j < 4; j++)
        if (t->near_state[level][i][j] == 0) return compose_near(t, level, i, j);
  int best = 0, bl = -1, bi = 0, bj = 0;
  for (int level = lowest; level < kNearLevels; level++)
    for (int i = 0; i < 4; i++)
      for (int j = 0; j < 4; j++) {
        int stamp = t->near_stamp[level][i][j];
        // Otherwise the stale entry with the smallest positive stamp is redone: 7 at level 3 goes
        // before 12 at level 0. Equal stamps go to the finer level, as it is met first.
        if (stamp > 0 && (bl < 0 || stamp < best)) best = stamp, bl = level, bi = i, bj = j;
      }
  if (bl >= 0) compose_near(t, bl, bi, bj);
}

// ---- Placeholders and the low-detail shading ------------------------------------------------

static void set_mipmapped_filter(const Terrain *t) {
  // Works on the texture currently bound. A method 2 card without automatic mipmaps gets no change
  // and keeps the caller's filter, as nothing would renew the smaller levels after a copy.
  if (t->rendering_method == kRenderingSoftware) {
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_NEAREST);
  } else if (t->rendering_method == kRenderingFramebuffer) {
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_NEAREST);
    if (gl_entry.glGenerateMipmapEXT) gl_entry.glGenerateMipmapEXT(GL_TEXTURE_2D);
  } else if (gl_ext_generate_mipmap) {
    // With this set, OpenGL rebuilds the smaller levels whenever level 0 changes, and so after the
    // glCopyTexSubImage2D of compose_on_card.
    glTexParameteri(GL_TEXTURE_2D, GL_GENERATE_MIPMAP_SGIS, GL_TRUE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_NEAREST);
  }
}

// Uploads every level of an RGB chain of w x h into the bound texture (glTexImage2D).
static void upload_chain(const uint8_t *pixels, int w, int h, int sub) {
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  for (int level = 0;; level++) {
    // Replacing needs a texture created earlier with the same sides; otherwise storage is
    // allocated level by level. Both run down to 1 x 1, for instance 8 x 2, 4 x 1, 2 x 1, 1 x 1,
    // since a mipmapped filter needs the complete chain.
    if (sub)
      glTexSubImage2D(GL_TEXTURE_2D, level, 0, 0, w, h, GL_RGB, GL_UNSIGNED_BYTE, pixels);
    else
      glTexImage2D(GL_TEXTURE_2D, level, GL_RGB, w, h, 0, GL_RGB, GL_UNSIGNED_BYTE, pixels);
    if (w == 1 && h == 1) break;
    pixels += (size_t)w * h * 3;
    w = w > 1 ? w / 2 : 1;
    h = h > 1 ? h / 2 : 1;
  }
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
}

// A new clamped, linearly magnified texture holding every level of an RGB chain; 0 on failure.
static unsigned new_ground_texture(const uint8_t *chain, int w, int h, GLint min_filter) {
  GLuint id = 0;
  glGenTextures(1, &id);
  if (!id) return 0;
  glBindTexture(GL_TEXTURE_2D, id);
  // Clamping keeps linear filtering at the border from mixing in texels of the opposite edge.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, min_filter);
  upload_chain(chain, w, h, 0);
  // The texture is still bound on return, which ground_create_placeholder relies on when it sets
  // the filter.
  return id;
}

// Makes a chequered texture of the composition's size, with storage for all levels, that later
// compositions write into. With square = 8, pixel (8, 0) is light and (8, 8) black again. Returns
// 0 for a size or square below 1 or if no texture can be made.
unsigned ground_create_placeholder(Terrain *t, int square, int brightness) {
  int size = t->texture_size;
  if (size < 1 || square < 1) return 0;
  uint8_t *chain = image_alloc_chain(size, size, 3);
  uint8_t white = (uint8_t)clamp_int(brightness, 0, 255);
  for (int y = 0; y < size; y++)
    for (int x = 0; x < size; x++)
      memset(chain + ((size_t)y * size + x) * 3, ((x / square) ^ (y / square)) & 1 ? white : 0, 3);
  image_build_mips_rgb(chain, size, size);
  // Starts with GL_NEAREST, which reads level 0 alone, so the texture is usable even where
  // set_mipmapped_filter changes nothing.
  GLuint id = new_ground_texture(chain, size, size, GL_NEAREST);
  if (id) set_mipmapped_filter(t);
  free(chain);
  return id;
}

// The shading of block (bx, bz) with its 32-cell borders, clamped into the field, as an RGB
// chain of side sx x sz.
static uint8_t *low_detail_image(const Terrain *t, int bx, int bz, int sx, int sz) {
  int n = t->vertex_count;
  uint8_t *chain = image_alloc_chain(sx, sz, 3);
  for (int j = 0; j < sz; j++) {
    // Texel 32 is the block's own first row, matching the offset in draw_shading_gl. Block 1
    // begins at row 416, inside block 0, while block 0 begins at -32 and repeats row 0 across its
    // outer border.
    int row = clamp_int(448 * bz - 32 + j, 0, n - 1);
    for (int i = 0; i < sx; i++) {
      int col = clamp_int(448 * bx - 32 + i, 0, n - 1);
      memcpy(chain + ((size_t)j * sx + i) * 3, t->shading + ((size_t)row * n + col) * 3, 3);
    }
  }
  image_build_mips_rgb(chain, sx, sz);
  return chain;
}

void ground_build_low_detail(Terrain *t) {
  int b = t->low_detail_per_side;
  if (!t->low_detail_textures || b < 1) return;
  int cells = 1 << (t->size_exponent + 1);
  // The last block's side can differ from 512, so its texel size is kept for draw_shading_gl. One
  // value serves both axes because the field is square.
  t->low_detail_texel = 1.0f / (float)low_detail_side(cells, b - 1);
  for (int bz = 0; bz < b; bz++) {
    for (int bx = 0; bx < b; bx++) {
      int sx = low_detail_side(cells, bx), sz = low_detail_side(cells, bz);
      uint8_t *chain = low_detail_image(t, bx, bz, sx, sz);
      t->low_detail_textures[bz * b + bx] =
          new_ground_texture(chain, sx, sz, GL_LINEAR_MIPMAP_NEAREST);
      free(chain);
    }
  }
}

// Uploads changed shading blocks again, at most count of them per call, or every dirty one if
// count is 0 or less. It also marks the ground textures over them, which ground_textures_update
// then recomposes with the new shading.
void ground_refresh_low_detail(Terrain *t, int count) {
  int b = t->low_detail_per_side;
  if (!hardware_method(t) || !t->low_detail_textures || !t->low_detail_dirty || b < 1) return;
  int cells = 1 << (t->size_exponent + 1);
  int patches = 1 << (t->size_exponent - 6);
  int refreshed = 0;
  for (int visit = 0; visit < b * b; visit++) {
    // The position is kept between calls, so blocks take turns and one that keeps changing cannot
    // hold up the others. A call looks at each block once at most.
    int block = t->low_detail_next;
    t->low_detail_next = (block + 1) % (b * b);
    if (!bit_get(t->low_detail_dirty, block)) continue;
    t->low_detail_dirty[block >> 3] &= (uint8_t)~(1 << (block & 7));
    int bx = block % b, bz = block / b;
    // The block's own cells without its borders. A far patch is 128 cells wide, hence the shift by
    // 7: block 1 covers cells 448 to 895 and marks patches 3 to 6.
    int x0 = 448 * bx, z0 = 448 * bz, x1 = x0 + 447, z1 = z0 + 447;
    for (int pz = clamp_int(z0 >> 7, 0, patches - 1); pz <= clamp_int(z1 >> 7, 0, patches - 1); pz++)
      for (int px = clamp_int(x0 >> 7, 0, patches - 1); px <= clamp_int(x1 >> 7, 0, patches - 1);
           px++)
        bit_set(t->far_patch_dirty, pz * patches + px);
    ground_mark_near_ring(t, x0, z0, x1, z1);
    int sx = low_detail_side(cells, bx), sz = low_detail_side(cells, bz);
    uint8_t *chain = low_detail_image(t, bx, bz, sx, sz);
    glBindTexture(GL_TEXTURE_2D, t->low_detail_textures[block]);
    // Replaces the levels in place; low_detail_side gives the same sides as when
    // ground_build_low_detail made the texture, as long as the field's size is unchanged.
    upload_chain(chain, sx, sz, 1);
    free(chain);
    if (count > 0 && ++refreshed >= count) return;
  }
}

// The fast blend spans are portable code with the plain spans' results, so every machine has
// them: there is no processor feature to test.
void cpu_detect_mmx() { mmx_available = 1; }

// Decals: pictures laid on the ground, composed into the ground textures. The "decals" file, the
// 8 x 8 bucket index the composition asks for the decals over an area, and the marking of the
// ground textures a decal lies on.
//
// "decals" (text, one entry per decal): "[ x z ] angle size aspect name" with x, z the centre
// (ft), angle (rad), size (ft), aspect (width / size) and the picture's data name.
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "platform/log.h"
#include "platform/quit.h"
#include "services/replacing_file.h"
#include "services/image.h"
#include "services/load_failures.h"
#include "services/small.h"
#include "services/texture.h"
#include "services/vfs.h"
#include "terrain/terrain.h"
#include "terrain/terrain_local.h"

// Decals beyond this many feet from the origin, or this large, are taken for broken numbers: no
// field comes near it, and the composition's fixed point must not overflow.
static const float kDecalLimit = 1e7f;

// The decals' pictures together hold at most this many pixels at level 0, each counted once
// and as the texture manager fits it (sides rounded up to powers of two). The default track's
// three pictures hold 53 248 and a track maker's few large ones fit hundreds of times over, while
// a file naming a dozen of the largest pictures an image may be (8192 x 8192, about 358 MB each
// with its levels) cannot take gigabytes and half a minute to load. A picture that fails to load
// counts as its header declares too: decoding it up to its fault costs about what a sound one
// does, and a file of hundreds of broken pictures must stop at the bound as well.
static const long long kDecalPicturePixels = 1 << 24;

enum { kDecalNameSize = 1024 };  // names in the file are words of at most 1023 characters

static Decal *decal_at(Terrain *t, int i) { return &grow_array_get<Decal>(t->decal_list, i); }

// Half extents of the decal's bounding box along x and z.
static void decal_half_extents(const Decal *d, float *hx, float *hz) {
  float c = fabsf(d->cos_angle), s = fabsf(d->sin_angle);
  *hx = c * d->aspect * d->size * 0.5f + s * d->size * 0.5f;
  *hz = c * d->size * 0.5f + s * d->aspect * d->size * 0.5f;
}

static int bucket_of(float v, float extent) {
  float f = grid_limit(v / extent * 8.0f, 0.0f, 7.0f);
  return (int)f;
}

static int clamp_to(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }

// The cell index of a world coordinate, limited so the conversion is always defined.
static int cell_of(const Terrain *t, float v) {
  float lim = (float)t->vertex_count + 1.0f;
  return (int)grid_limit(v / t->spacing, -lim, lim);
}

void decal_mark_dirty(Terrain *t, int decal) {
  if (!t->decal_list || decal < 0 || decal >= t->decal_list->count) return;
  const Decal *d = decal_at(t, decal);
  float hx, hz;
  decal_half_extents(d, &hx, &hz);
  int x0 = cell_of(t, d->x - hx), x1 = cell_of(t, d->x + hx);
  int z0 = cell_of(t, d->z - hz), z1 = cell_of(t, d->z + hz);
  if (t->far_patch_dirty) {
    int patches = 1 << (t->size_exponent - 6);
    for (int pz = clamp_to(z0 >> 7, 0, patches - 1); pz <= clamp_to(z1 >> 7, 0, patches - 1); pz++)
      for (int px = clamp_to(x0 >> 7, 0, patches - 1); px <= clamp_to(x1 >> 7, 0, patches - 1);
           px++)
        bit_set(t->far_patch_dirty, pz * patches + px);
  }
  ground_mark_near_ring(t, x0, z0, x1, z1);
}

// The bucket range of a world rectangle.
static void bucket_range(const Terrain *t, float x0, float z0, float x1, float z1, int *bx0,
                         int *bz0, int *bx1, int *bz1) {
  *bx0 = bucket_of(x0, t->extent);
  *bx1 = bucket_of(x1, t->extent);
  *bz0 = bucket_of(z0, t->extent);
  *bz1 = bucket_of(z1, t->extent);
}

static GrowArray *bucket(Terrain *t, int bx, int bz) {
  GrowArray *&cell = t->decal_buckets.cells[bz * 8 + bx];
  if (!cell) cell = grow_array_create(sizeof(int), 16);
  if (!cell) out_of_memory();
  return cell;
}

// Enters decal into (insert) or takes its first occurrence out of every bucket of its bounding
// box, marking its ground for recomposition.
static void index_decal(Terrain *t, int decal, int insert) {
  if (!t->decal_list || decal < 0 || decal >= t->decal_list->count) return;
  decal_mark_dirty(t, decal);
  const Decal *d = decal_at(t, decal);
  float hx, hz;
  decal_half_extents(d, &hx, &hz);
  int bx0, bz0, bx1, bz1;
  bucket_range(t, d->x - hx, d->z - hz, d->x + hx, d->z + hz, &bx0, &bz0, &bx1, &bz1);
  for (int bz = bz0; bz <= bz1; bz++) {
    for (int bx = bx0; bx <= bx1; bx++) {
      GrowArray *list = bucket(t, bx, bz);
      int at = 0;
      while (at < list->count && grow_array_get<int>(list, at) < decal) at++;
      int found = at < list->count && grow_array_get<int>(list, at) == decal;
      if (!insert) {
        if (found) grow_array_remove(list, at);
        continue;
      }
      while (at < list->count && grow_array_get<int>(list, at) == decal) at++;
      if (!grow_array_append(list, &decal)) out_of_memory();
      int *v = (int *)list->data;
      memmove(v + at + 1, v + at, sizeof(int) * (size_t)(list->count - 1 - at));
      v[at] = decal;
    }
  }
}

void decal_index_insert(Terrain *t, int decal) { index_decal(t, decal, 1); }
void decal_index_remove(Terrain *t, int decal) { index_decal(t, decal, 0); }

void decal_index_rebuild(Terrain *t) {
  for (GrowArray *cell : t->decal_buckets.cells)
    if (cell) cell->count = 0;
  if (!t->decal_list) return;
  for (int i = 0; i < t->decal_list->count; i++) decal_index_insert(t, i);
}

// out = the ascending union of a and b, one copy of equal entries.
static void merge_lists(const GrowArray *a, const GrowArray *b, GrowArray *out) {
  out->count = 0;
  int i = 0, j = 0;
  const int *va = (const int *)a->data, *vb = (const int *)b->data;
  while (i < a->count || j < b->count) {
    int v;
    if (j >= b->count || (i < a->count && va[i] < vb[j])) {
      v = va[i++];
    } else if (i >= a->count || vb[j] < va[i]) {
      v = vb[j++];
    } else {
      v = va[i++];
      j++;
    }
    if (!grow_array_append(out, &v)) out_of_memory();
  }
}

GrowArray *decals_in_rect(Terrain *t, float x0, float z0, float x1, float z1) {
  if (!t->decal_list) return nullptr;
  for (GrowArray *&q : t->decal_query) {
    if (!q) q = grow_array_create(sizeof(int), 16);
    if (!q) out_of_memory();
  }
  int bx0, bz0, bx1, bz1;
  bucket_range(t, x0, z0, x1, z1, &bx0, &bz0, &bx1, &bz1);
  if (bx0 == bx1 && bz0 == bz1) return bucket(t, bx0, bz0);
  GrowArray *result = t->decal_query[0];
  result->count = 0;
  int turn = 0;
  for (int bz = bz0; bz <= bz1; bz++) {
    for (int bx = bx0; bx <= bx1; bx++) {
      GrowArray *next = t->decal_query[turn ^ 1];
      merge_lists(result, bucket(t, bx, bz), next);
      result = next;
      turn ^= 1;
    }
  }
  return result;
}

// ---- The "decals" file ----------------------------------------------------------------------

// The pictures the decals being loaded have asked for, each the file its name reaches however
// it is spelt (vfs_file_id: "@x", "@./x", "@X" and a leading "!" are one picture when the file
// layer finds one file for them), with whether it loaded; and the pixels the pictures have cost
// the bound, those that failed at their header's size as if they had loaded, so that a file of
// many broken pictures stops at the bound as one of sound ones does.
struct DecalPicture {
  VfsFileId source;
  int loaded;
};

struct DecalPictures {
  GrowArray *seen;  // of DecalPicture
  long long pixels;
};

static const DecalPicture *picture_seen(const DecalPictures *pictures, const VfsFileId *source) {
  for (int i = 0; i < pictures->seen->count; i++) {
    const DecalPicture *p = &grow_array_get<DecalPicture>(pictures->seen, i);
    if (vfs_file_id_equal(&p->source, source)) return p;
  }
  return nullptr;
}

enum { kPictureLoaded, kPictureMissing, kPicturePastBound };

// The picture of a decal as this rendering method composes it, asked for by the plain spelling
// of its name. A picture no earlier decal asked for is sized from its file's header first, and
// one that would take the pictures past kDecalPicturePixels is not loaded at all.
static int decal_picture(const Terrain *t, const char *name, Decal *d, DecalPictures *pictures) {
  char spelt[kDecalNameSize + 2];
  const char *request = track_name_plain(name, spelt, sizeof spelt);
  if (!request) return kPictureMissing;
  const char *plain = request + (request[0] == '!');  // "!" names the same file
  VfsFileId source;
  if (!vfs_name_id(plain, &source)) return kPictureMissing;
  const DecalPicture *seen = picture_seen(pictures, &source);
  if (seen && !seen->loaded) return kPictureMissing;
  long long pixels = seen ? 0 : texture_read_pixels(plain);
  if (pixels > kDecalPicturePixels - pictures->pixels) return kPicturePastBound;
  int textured =
      t->rendering_method == kRenderingCopy || t->rendering_method == kRenderingFramebuffer;
  int loaded = seen || pixels > 0;
  if (loaded && textured) {
    d->texture = texture_get(request);
    loaded = d->texture != 0;
  } else if (loaded) {
    unsigned char *image = nullptr;
    loaded = image_get(request, &image, &d->width, &d->height);
    d->pixels = image;
  }
  // A picture cut short by the quit flag may be sound: it is not held against its file.
  if (!seen && !quit_signal_received) {
    DecalPicture picture = {source, loaded};
    if (!grow_array_append(pictures->seen, &picture)) out_of_memory();
    pictures->pixels += pixels;
  }
  return loaded ? kPictureLoaded : kPictureMissing;
}

// The numbers of one entry are usable: finite, inside the limits, with a size and aspect above
// 0 (a flat decal would have infinite texel steps).
static int decal_numbers_ok(const float v[5]) {
  for (int i = 0; i < 5; i++)
    if (!isfinite(v[i]) || fabsf(v[i]) > kDecalLimit) return 0;
  return v[3] > 0 && v[4] > 0 && v[3] * v[4] <= kDecalLimit;
}

void decals_load(Terrain *t, const char *folder) {
  VfsFile *file = track_file_open(folder, "decals", "rb", 0);
  if (!file) return;
  t->decal_list = grow_array_create(sizeof(Decal), 16);
  if (!t->decal_list) out_of_memory();
  for (GrowArray *&cell : t->decal_buckets.cells) cell = nullptr;
  DecalPictures pictures = {grow_array_create(sizeof(DecalPicture), 16), 0};
  if (!pictures.seen) out_of_memory();
  // Pictures that fail are remembered by the texture manager too, for the rest of the load.
  load_failures_begin();
  float v[5];
  char name[kDecalNameSize];
  int entry = 0, past_bound = 0;
  while (vfs_scanf(file, " [ %f %f ] %f %f %f %1023s", &v[0], &v[1], &v[2], &v[3], &v[4], name) ==
         6) {
    entry++;
    // The game is quitting: the rest of the pictures would only hold up its shutdown.
    if (quit_signal_received) {
      log_printf("%s/decals: quitting, entry %d and after left out\n", folder, entry);
      break;
    }
    if (!decal_numbers_ok(v)) {
      log_printf("%s/decals: entry %d has an unusable number, skipped\n", folder, entry);
      continue;
    }
    if (!vfs_name_stays_inside(name[0] == '@' ? name + 1 : name)) {
      log_printf("%s/decals: entry %d names '%.900s', skipped\n", folder, entry, name);
      continue;
    }
    Decal d;
    memset(&d, 0, sizeof d);
    d.x = v[0];
    d.z = v[1];
    d.angle = v[2];
    d.size = v[3];
    d.aspect = v[4];
    d.sin_angle = sinf(d.angle);
    d.cos_angle = cosf(d.angle);
    int got = decal_picture(t, name, &d, &pictures);
    if (got == kPicturePastBound) {
      past_bound++;
      continue;
    }
    if (got != kPictureLoaded) {
      // A picture the quit flag stopped may be sound: the next entry ends the loop.
      if (!quit_signal_received)
        log_printf("%s/decals: can't load '%.900s', decal skipped\n", folder, name);
      continue;
    }
    if (!grow_array_append(t->decal_list, &d)) out_of_memory();
  }
  vfs_close(file);
  load_failures_end();
  grow_array_free(pictures.seen);
  if (past_bound) {
    char line[kMessageLogLineSize];
    snprintf(line, sizeof line, "%d decal%s left out: their pictures pass %lld megapixels in all",
             past_bound, past_bound == 1 ? "" : "s", kDecalPicturePixels >> 20);
    message_log_print(line);
  }
  decal_index_rebuild(t);
}

static int write_decals(Terrain *t, VfsFile *file) {
  int ok = 1;
  for (int i = 0; i < t->decal_list->count; i++) {
    const Decal *d = decal_at(t, i);
    const char *name = d->pixels ? image_name(d->pixels) : texture_name(d->texture);
    if (!name) name = "null";
    if (vfs_printf(file, "[%f %f] %f %f %f %s\n", d->x, d->z, d->angle, d->size, d->aspect,
                   name) < 0)
      ok = 0;
  }
  return ok;
}

int decals_save(Terrain *t, const char *folder) {
  if (!t->decal_list) return 1;
  if (folder[0] == '@') {
    char name[2048];
    snprintf(name, sizeof name, "%s/decals", folder + 1);
    ReplacingFile out;
    if (!replacing_file_open(name, &out)) {
      message_log_print("Can't open 'decals'");
      return 0;
    }
    if (!write_decals(t, out.file)) {
      replacing_file_abandon(&out);
      message_log_print("Error writing 'decals'");
      return 0;
    }
    if (replacing_file_commit(&out)) return 1;
    message_log_print("Error writing 'decals'");
    return 0;
  }
  VfsFile *file = track_file_open(folder, "decals", "wb", 0);
  if (!file) {
    message_log_print("Can't open 'decals'");
    return 0;
  }
  int ok = write_decals(t, file);
  vfs_close(file);
  if (!ok) message_log_print("Error writing 'decals'");
  return ok;
}

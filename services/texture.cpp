// The texture and image caches, the loaders behind texture_get and image_get, the GL upload and
// the purge of what the current race no longer uses.
#include "services/texture.h"

#include <GL/gl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include "platform/log.h"
#include "platform/quit.h"
#include "platform/window.h"
#include "services/font.h"
#include "services/image.h"
#include "services/load_failures.h"
#include "services/settings.h"
#include "services/small.h"
#include "services/texture_local.h"
#include "services/vfs.h"

int texture_generation;
int texture_memory_bytes;
GrowArray *texture_cache;
GrowArray *image_cache;

static char *copy_name(const char *name) {
  size_t length = strlen(name) + 1;
  char *copy = (char *)checked_alloc(length);
  memcpy(copy, name, length);
  return copy;
}

// Index of the cached name: exact match first, then ignoring case (after a warning, so that a
// file is never loaded twice for names differing in case). -1 when not cached.
typedef const char *(*EntryName)(const GrowArray *cache, int index);
static int cache_find(const GrowArray *cache, const char *name, EntryName name_at) {
  for (int i = 0; i < cache->count; i++)
    if (!strcmp(name_at(cache, i), name)) return i;
  for (int i = 0; i < cache->count; i++) {
    if (strcasecmp(name_at(cache, i), name)) continue;
    char line[1024];
    snprintf(line, sizeof line, "Warning: case mismatch on '%.900s'", name);
    message_log_print(line);
    return i;
  }
  return -1;
}

static const char *texture_name_at(const GrowArray *cache, int i) {
  return grow_array_get<TextureEntry *>(cache, i)->name;
}

static const char *image_name_at(const GrowArray *cache, int i) {
  return grow_array_get<ImageEntry *>(cache, i)->name;
}

// Opens an image file and reads its magic word; *source tells which file the name reached. Null
// when it cannot be opened (logged at a non-zero debug_level) or holds no word.
static VfsFile *open_with_magic(const char *name, char word[16], VfsFileId *source) {
  VfsFile *file = vfs_open(name, "rb");
  if (!file) {
    if (debug_level) log_printf("Can't open texture \"%.900s\"\n", name);
    return NULL;
  }
  if (!vfs_file_id(file, source) || vfs_scanf(file, "%15s", word) != 1) {
    vfs_close(file);
    return NULL;
  }
  return file;
}

// The level-0 pixels of a still picture of w x h once it is fitted to powers of two.
static long long fitted_pixels(int w, int h) {
  long long fitted_w = 1, fitted_h = 1;
  while (fitted_w < w) fitted_w *= 2;
  while (fitted_h < h) fitted_h *= 2;
  return fitted_w * fitted_h;
}

// The level-0 pixels texture_get would hold for the file open after its magic word, from
// headers alone; closes the file. 0 when no reader knows its header.
static long long declared_pixels(VfsFile *file, const char *word, const char *name) {
  int frames = 1, w = 0, h = 0, known = 0;
  if (!strcmp(word, "ANIM1")) {
    // Frames go up as they are, so they count at their own size.
    known = anim_read_size(file, &frames, &w, &h) ? 1 : -1;
  }
  vfs_close(file);
  if (known < 0 || (!known && !image_read_size(name, &w, &h))) return 0;
  if (known) return (long long)frames * w * h;
  return fitted_pixels(w, h);
}

// The magic word a PNG file's signature reads as: its first four bytes, up to the carriage return.
static int is_png_word(const char *word) { return !strcmp(word, "\x89PNG"); }

// A picture of a track load is decoded unless it failed earlier in the load under any name, or
// the load's failed pictures have already cost it their bound.
static int worth_decoding(const VfsFileId *source) {
  return !load_failure_known(source, kLoadPicture) && !load_failures_past_bound();
}

// No reader took the picture: the load remembers it, charged what its header declares. A PNG
// (word, its magic word) had its header read by the reader that refused it, which gave its size
// as png_w x png_h (0 when the read did not get past it): the file is not read again for it.
static void picture_failed(const char *name, const VfsFileId *source, const char *word, int png_w,
                           int png_h) {
  if (quit_signal_received) return;
  if (is_png_word(word)) {
    load_failure_note(source, kLoadPicture, png_w > 0 ? fitted_pixels(png_w, png_h) : 0);
    return;
  }
  char again_word[16];
  VfsFileId again;
  VfsFile *file = open_with_magic(name, again_word, &again);
  load_failure_note(source, kLoadPicture, file ? declared_pixels(file, again_word, name) : 0);
}

// A still image read after its magic word: Q7 with 4 channels, Q6 and PPM with 3.
static int read_still(const char *word, VfsFile *file, unsigned char **pixels, int *w, int *h,
                      int *channels) {
  if (!strcmp(word, "Q7") || !strcmp(word, "Q6")) {
    *channels = word[1] == '7' ? 4 : 3;
    return image_read_predictive_body(word, file, pixels, w, h, *channels);
  }
  if (!strcmp(word, "P3") || !strcmp(word, "P6")) {
    *channels = 3;
    return image_read_ppm_body(word, file, pixels, w, h);
  }
  return 0;
}

unsigned int texture_create(const unsigned char *pixels, int width, int height, int channels,
                            int repeat_s, int repeat_t) {
  GLuint id = 0;
  glGenTextures(1, &id);
  glBindTexture(GL_TEXTURE_2D, id);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, repeat_s ? GL_REPEAT : GL_CLAMP);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, repeat_t ? GL_REPEAT : GL_CLAMP);
  for (int i = 0; i < 64 && glGetError() != GL_NO_ERROR; i++) {
  }
  // A GL without edge clamping says so with an error; it then gets no filtering between levels.
  int edge_failed = 0;
  if (!repeat_s) {
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    edge_failed |= glGetError() != GL_NO_ERROR;
  }
  if (!repeat_t) {
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    edge_failed |= glGetError() != GL_NO_ERROR;
  }
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER,
                  edge_failed ? GL_NEAREST_MIPMAP_NEAREST : GL_LINEAR_MIPMAP_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  float border[4] = {0, 0, 0, 0};
  if (channels == 3) texture_border_colour(pixels, width, height, border);
  glTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_BORDER_COLOR, border);
  GLint alignment;
  glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);  // RGB rows of odd widths are not 4-byte aligned
  GLenum format = channels == 4 ? GL_RGBA : GL_RGB;
  const unsigned char *p = pixels;
  for (int level = 0;; level++) {
    int w = width >> level > 1 ? width >> level : 1;
    int h = height >> level > 1 ? height >> level : 1;
    glTexImage2D(GL_TEXTURE_2D, level, channels, w, h, 0, format, GL_UNSIGNED_BYTE, p);
    texture_memory_bytes += w * h * channels;
    p += (size_t)w * h * channels;
    if (w == 1 && h == 1) break;
  }
  glPixelStorei(GL_UNPACK_ALIGNMENT, alignment);
  glBindTexture(GL_TEXTURE_2D, 0);
  return id;
}

unsigned int texture_upload(const unsigned char *pixels, int width, int height, int channels) {
  return texture_create(pixels, width & ~kTextureRepeatBit, height & ~kTextureRepeatBit, channels,
                        width & kTextureRepeatBit, height & kTextureRepeatBit);
}

unsigned int texture_upload_fitted(const unsigned char *pixels, int width, int height, int channels,
                                   int detail) {
  int repeat_s = width & kTextureRepeatBit, repeat_t = height & kTextureRepeatBit;
  int w = width & ~kTextureRepeatBit, h = height & ~kTextureRepeatBit;
  unsigned char *resampled = NULL;
  if (!is_power_of_two(w) || !is_power_of_two(h))
    pixels = resampled = texture_resample_pow2(pixels, w, h, channels, &w, &h);
  pixels = texture_drop_levels(pixels, &w, &h, channels, detail);
  unsigned int id = texture_create(pixels, w, h, channels, repeat_s, repeat_t);
  free(resampled);
  return id;
}

// Loads and uploads the texture behind name (without "!"); *anim gets an animation when it is
// one. 0 when no reader accepts the file.
static unsigned int load_texture(const char *name, int detail, int *w, int *h, AnimTexture **anim) {
  char word[16];
  VfsFileId source;
  VfsFile *file = open_with_magic(name, word, &source);
  if (!file) return 0;
  if (!worth_decoding(&source)) {
    vfs_close(file);
    return 0;
  }
  int repeat_s, repeat_t;
  texture_repeat_flags(name, &repeat_s, &repeat_t);
  int bits_s = repeat_s ? kTextureRepeatBit : 0, bits_t = repeat_t ? kTextureRepeatBit : 0;
  unsigned int id = 0;
  unsigned char *pixels;
  int channels;
  if (read_still(word, file, &pixels, w, h, &channels)) {
    id = texture_upload_fitted(pixels, *w | bits_s, *h | bits_t, channels, detail);
    free(pixels);
  } else if (!strcmp(word, "ANIM1") && (*anim = anim_read(name)) != NULL) {
    // Frames go up as they are: they must already be powers of two.
    const AnimFrame *frame = &(*anim)->frames[(*anim)->shown_frame];
    *w = frame->width;
    *h = frame->height;
    id = (*anim)->id = texture_create(frame->pixels, *w, *h, frame->channels, repeat_s, repeat_t);
  }
  vfs_close(file);
  if (id) return id;
  if (!image_read_png_rgba(name, &pixels, w, h, &channels)) {
    picture_failed(name, &source, word, *w, *h);
    return 0;
  }
  id = texture_upload_fitted(pixels, *w | bits_s, *h | bits_t, channels, detail);
  free(pixels);
  return id;
}

long long texture_read_pixels(const char *name) {
  char word[16];
  VfsFileId source;
  VfsFile *file = open_with_magic(name, word, &source);
  if (!file) return 0;
  if (load_failure_known(&source, kLoadPicture)) {
    vfs_close(file);
    return 0;
  }
  return declared_pixels(file, word, name);
}

// The context the cached textures were made in is going: they are deleted while it is still
// current and forgotten, so that the next request of a name loads its file again into the
// context current then (a cached id would name nothing there, or another texture). The images
// are plain memory and stay.
static void textures_context_closing(void *) {
  for (int i = texture_cache ? texture_cache->count - 1 : -1; i >= 0; i--) {
    TextureEntry *entry = grow_array_get<TextureEntry *>(texture_cache, i);
    glDeleteTextures(1, &entry->id);
    free(entry->name);
    free(entry);
    grow_array_remove(texture_cache, i);
  }
  for (int i = anim_list ? anim_list->count - 1 : -1; i >= 0; i--) {
    anim_free(grow_array_get<AnimTexture *>(anim_list, i));
    grow_array_remove(anim_list, i);
  }
}

unsigned int texture_get(const char *name) {
  if (!texture_cache) {
    texture_cache = grow_array_create(sizeof(TextureEntry *), 16);
    anim_list = grow_array_create(sizeof(AnimTexture *), 16);
    if (!texture_cache || !anim_list) out_of_memory();
    window_on_context_close(textures_context_closing, nullptr);
  }
  int detail = texture_detail;
  if (name[0] == '!') {
    detail = 0;
    name++;
  }
  int index = cache_find(texture_cache, name, texture_name_at);
  if (index >= 0) {
    TextureEntry *entry = grow_array_get<TextureEntry *>(texture_cache, index);
    if (entry->generation != 0 && entry->generation != texture_generation) {
      texture_memory_bytes += entry->bytes;
      entry->generation = texture_generation;
    }
    return entry->id;
  }
  int before = texture_memory_bytes, w = 0, h = 0;
  AnimTexture *anim = NULL;
  unsigned int id = load_texture(name, detail, &w, &h, &anim);
  if (!id) return 0;
  if (!is_power_of_two(w) || !is_power_of_two(h))
    log_printf("Warning: Non power of 2 texture '%.950s'\n", name);
  TextureEntry *entry = (TextureEntry *)checked_alloc(sizeof *entry);
  entry->id = id;
  entry->generation = texture_generation;
  entry->bytes = texture_memory_bytes - before;
  entry->name = copy_name(name);
  // A texture that cannot be cached would be loaded again on every request: drop it instead.
  int cached = grow_array_append(texture_cache, &entry);
  if (cached && anim && !grow_array_append(anim_list, &anim)) {
    grow_array_remove(texture_cache, texture_cache->count - 1);
    cached = 0;
  }
  if (!cached) {
    log_printf("Out of memory caching texture \"%.900s\"\n", name);
    glDeleteTextures(1, &id);
    anim_free(anim);
    free(entry->name);
    free(entry);
    return 0;
  }
  return id;
}

// The fitted RGBA chain of an image file; 0 when no reader accepts it.
static int load_image(const char *name, int detail, unsigned char **pixels, int *w, int *h) {
  char word[16];
  VfsFileId source;
  VfsFile *file = open_with_magic(name, word, &source);
  if (!file) return 0;
  if (!worth_decoding(&source)) {
    vfs_close(file);
    return 0;
  }
  int channels = 0;
  int ok = read_still(word, file, pixels, w, h, &channels);
  vfs_close(file);
  if (!ok && !image_read_png_rgba(name, pixels, w, h, &channels)) {
    picture_failed(name, &source, word, *w, *h);
    return 0;
  }
  *pixels = image_fit(*pixels, w, h, channels, detail);
  if (channels == 3) {
    size_t n = image_chain_pixels(*w, *h);
    unsigned char *rgba = (unsigned char *)checked_alloc(n * 4);
    for (size_t i = 0; i < n; i++) {
      memcpy(rgba + i * 4, *pixels + i * 3, 3);
      rgba[i * 4 + 3] = 255;
    }
    free(*pixels);
    *pixels = rgba;
  }
  return 1;
}

int image_get(const char *name, unsigned char **pixels, int *width, int *height) {
  if (!image_cache) {
    image_cache = grow_array_create(sizeof(ImageEntry *), 16);
    if (!image_cache) out_of_memory();
  }
  int detail = texture_detail;
  if (name[0] == '!') {
    detail = 0;
    name++;
  }
  int index = cache_find(image_cache, name, image_name_at);
  if (index >= 0) {
    ImageEntry *entry = grow_array_get<ImageEntry *>(image_cache, index);
    if (entry->generation != 0) entry->generation = texture_generation;
    *pixels = entry->pixels;
    *width = entry->width;
    *height = entry->height;
    return 1;
  }
  unsigned char *chain;
  int w, h;
  if (!load_image(name, detail, &chain, &w, &h)) return 0;
  ImageEntry *entry = (ImageEntry *)checked_alloc(sizeof *entry);
  entry->width = w;
  entry->height = h;
  entry->channels = 4;
  entry->pixels = chain;
  entry->generation = texture_generation;
  entry->bytes = w * h * 4;
  entry->name = copy_name(name);
  if (!grow_array_append(image_cache, &entry)) {
    log_printf("Out of memory caching image \"%.900s\"\n", name);
    free(entry->name);
    free(entry->pixels);
    free(entry);
    return 0;
  }
  *pixels = chain;
  *width = w;
  *height = h;
  return 1;
}

// Makes the outermost pixels of every level whose sides are both at least 1 (halving without
// clamping) transparent white, so that clamped sampling never smears the text to the edges.
static void clear_level_edges(unsigned char *pixels, int w, int h) {
  static const unsigned char kClear[4] = {255, 255, 255, 0};
  for (; w >= 1 && h >= 1; pixels += (size_t)w * h * 4, w >>= 1, h >>= 1) {
    for (int x = 0; x < w; x++) {
      memcpy(pixels + (size_t)x * 4, kClear, 4);
      memcpy(pixels + ((size_t)(h - 1) * w + x) * 4, kClear, 4);
    }
    for (int y = 0; y < h; y++) {
      memcpy(pixels + (size_t)y * w * 4, kClear, 4);
      memcpy(pixels + ((size_t)y * w + w - 1) * 4, kClear, 4);
    }
  }
}

unsigned int texture_from_text(const char *text, int width, int height) {
  int w = width & ~kTextureRepeatBit, h = height & ~kTextureRepeatBit;
  if (!image_size_ok(w, h)) return 0;
  unsigned char *chain = image_alloc_chain(w, h, 4);
  for (size_t i = 0; i < (size_t)w * h; i++) {
    chain[i * 4] = chain[i * 4 + 1] = chain[i * 4 + 2] = 255;
    chain[i * 4 + 3] = 0;
  }
  rasterize_text(chain, w, h, 1, 1, 1, 1, text);
  image_build_mips(chain, w, h, 4, 0);
  clear_level_edges(chain, w, h);
  unsigned int id =
      texture_create(chain, w, h, 4, width & kTextureRepeatBit, height & kTextureRepeatBit);
  free(chain);
  return id;
}

const char *texture_name(unsigned int id) {
  if (!texture_cache) return NULL;
  for (int i = 0; i < texture_cache->count; i++) {
    TextureEntry *entry = grow_array_get<TextureEntry *>(texture_cache, i);
    if (entry->id == id) return entry->name;
  }
  return NULL;
}

const char *image_name(const unsigned char *pixels) {
  if (!image_cache) return NULL;
  for (int i = 0; i < image_cache->count; i++) {
    ImageEntry *entry = grow_array_get<ImageEntry *>(image_cache, i);
    if (entry->pixels == pixels) return entry->name;
  }
  return NULL;
}

static int stale(int generation) { return generation != 0 && generation != texture_generation; }

void textures_purge_stale() {
  char line[1024];
  for (int i = texture_cache ? texture_cache->count - 1 : -1; i >= 0; i--) {
    TextureEntry *entry = grow_array_get<TextureEntry *>(texture_cache, i);
    if (!stale(entry->generation)) continue;
    if (debug_level) {
      snprintf(line, sizeof line, "deleting tid %d (%.900s)", (int)entry->id, entry->name);
      message_log_print(line);
    }
    glDeleteTextures(1, &entry->id);
    free(entry->name);
    free(entry);
    grow_array_remove(texture_cache, i);
  }
  for (int i = image_cache ? image_cache->count - 1 : -1; i >= 0; i--) {
    ImageEntry *entry = grow_array_get<ImageEntry *>(image_cache, i);
    if (!stale(entry->generation)) continue;
    if (debug_level) {
      snprintf(line, sizeof line, "deleting image %.900s", entry->name);
      message_log_print(line);
    }
    free(entry->pixels);
    free(entry->name);
    free(entry);
    grow_array_remove(image_cache, i);
  }
  for (int i = anim_list ? anim_list->count - 1 : -1; i >= 0; i--) {
    AnimTexture *anim = grow_array_get<AnimTexture *>(anim_list, i);
    if (texture_name(anim->id)) continue;
    if (debug_level) {
      snprintf(line, sizeof line, "deleting anim %d for tid %d", i, (int)anim->id);
      message_log_print(line);
    }
    anim_free(anim);
    grow_array_remove(anim_list, i);
  }
}

void texture_caches_reset() {
  for (int i = 0; texture_cache && i < texture_cache->count; i++) {
    TextureEntry *entry = grow_array_get<TextureEntry *>(texture_cache, i);
    free(entry->name);
    free(entry);
  }
  for (int i = 0; image_cache && i < image_cache->count; i++) {
    ImageEntry *entry = grow_array_get<ImageEntry *>(image_cache, i);
    free(entry->pixels);
    free(entry->name);
    free(entry);
  }
  for (int i = 0; anim_list && i < anim_list->count; i++)
    anim_free(grow_array_get<AnimTexture *>(anim_list, i));
  grow_array_free(texture_cache);
  grow_array_free(image_cache);
  grow_array_free(anim_list);
  texture_cache = image_cache = anim_list = NULL;
}

// Internals of the texture manager shared by its sources and its tests: the cache records, the
// level arithmetic and fitting on plain data, and the ".seq" animation reader.
#pragma once

#include "platform/grow_array.h"

struct VfsFile;

struct TextureEntry {
  unsigned int id;
  int generation;  // 0 = permanent
  int bytes;       // texture memory its upload counted
  char *name;      // requested name without a leading "!"; owned
};

struct ImageEntry {
  int width;
  int height;
  int channels;           // always 4
  unsigned char *pixels;  // RGBA MipChain, owned
  int generation;
  int bytes;  // width x height x 4
  char *name;
};

struct AnimFrame {
  int width;
  int height;
  int channels;           // 3 or 4
  unsigned char *pixels;  // MipChain, owned
};

// One allocation holds the record, its frames and its sequence.
struct AnimTexture {
  unsigned int id;
  int step_count;  // entries of the sequence
  int frame_count;
  int shown_frame;  // index of the frame now in the texture
  int period;       // race ticks per step, at least 1
  int loop;         // non-zero: the sequence repeats
  int start_tick;
  int stopped;
  AnimFrame *frames;
  int *sequence;  // frame index per step, each 0..frame_count - 1
};

enum {
  kAnimMaxSteps = 65536,  // bounds on the counts of a ".seq" header
  kAnimMaxFrames = 4096,
  kAnimMaxBytes = 1 << 28,  // pixels of all frames of one animation together
};

// The caches, GrowArrays of record pointers in load order; null until the first load.
extern GrowArray *texture_cache;
extern GrowArray *image_cache;
extern GrowArray *anim_list;

int is_power_of_two(int n);
int next_power_of_two(int n);  // the smallest power of two >= n (n >= 1)

// Repeat requests of a texture name.
void texture_repeat_flags(const char *name, int *repeat_s, int *repeat_t);

// The border colour of a 3-channel level 0: the fullest of 512 bins (floor(7 v / 255) per
// channel) over the first and last rows and columns (corners twice), as (r/7, g/7, b/7, 0); bins
// are visited red-major from (0, 0, 0) and a later bin wins only when strictly fuller.
void texture_border_colour(const unsigned char *pixels, int w, int h, float colour[4]);

// Skips up to detail finest levels of a chain while both sides exceed 128; returns the first
// kept level and its size in *w, *h.
const unsigned char *texture_drop_levels(const unsigned char *pixels, int *w, int *h, int channels,
                                         int detail);

// A new chain of level 0 resampled to the next powers of two by nearest neighbour, lower levels
// reduced from it; its size in *new_w, *new_h.
unsigned char *texture_resample_pow2(const unsigned char *pixels, int w, int h, int channels,
                                     int *new_w, int *new_h);

// Reads the animated texture in the file name, which begins with the word "ANIM1"; null (after a
// message for a bad frame) when the file is broken. Bounds: step and frame counts above 0 and at
// most kAnimMaxSteps and kAnimMaxFrames (a number that does not fit an int does not wrap into
// them), a period of at least 1, sequence entries inside the frames, all frames within
// kAnimMaxBytes. Every frame is held to frame 0's size and channels from the headers before any
// is decoded. Frames naming one PNG file, however spelt, have its header read and its pixels
// decoded once; a PNG that fails is remembered for the open track load (load_failures.h). Null
// without a message once quit_signal_received is set.
AnimTexture *anim_read(const char *name);

// The frame count and frame size of the animation in file after its "ANIM1" word, from the
// counts, the sequence and frame 0's header alone (every frame has frame 0's size). 1 with the
// three set; 0 when anim_read would refuse the header or frame 0's is unreadable.
int anim_read_size(VfsFile *file, int *frames, int *w, int *h);

// Frees an animation and its frames' pixels.
void anim_free(AnimTexture *anim);

// The frame an animation shows at tick now (now >= 0).
int anim_frame_at(const AnimTexture *anim, int now);

// Frees every cache and its entries without touching GL (for tests that start over).
void texture_caches_reset();

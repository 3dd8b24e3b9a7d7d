// The texture manager: image files turned into OpenGL textures and CPU-side RGBA images, each
// loaded once per name and cached with the resource generation that last asked for it; animated
// ".seq" textures; text rendered into textures (number plates).
//
// Names: a leading "!" asks for full detail (no level dropped) and is not part of the cached name;
// "-hrepeat." in a texture name repeats horizontally, "-vrepeat." vertically, "-repeat." both
// ways, any other texture is clamped. Sizes passed between the functions below may carry the
// repeat request in kTextureRepeatBit, masked off before use.
#pragma once

enum { kTextureRepeatBit = 0x10000 };

// The resource generation: 0 at start; race set-up increments it before it requests the next
// race's resources and calls textures_purge_stale after. Everything loaded before the first
// increment (fonts, menu and HUD art) has generation 0 and is never purged.
extern int texture_generation;

// Bytes of texture levels uploaded (and re-requested for a new generation) so far. Race set-up
// resets it; the track loader logs it.
extern int texture_memory_bytes;

// The GL texture of an image file (Q7, Q6, P3/P6, "ANIM1" animation, else PNG), loaded, fitted to
// powers of two with texture_detail finest levels dropped (none for "!" names) and cached on
// first use. 0 when the file is missing (logged at a non-zero debug_level) or unreadable. While a
// track load is open (load_failures.h), a file that failed as a picture earlier in it gives 0 at
// once under any name, and once its failed pictures have passed their bound no new file is
// decoded.
unsigned int texture_get(const char *name);

// The level-0 pixels texture_get would hold for name (without "!"), read from headers alone,
// nothing decoded: a still image fitted to powers of two, an animation its frames times their
// size. 0 when the file is missing, no reader knows its header or it failed as a picture
// earlier in the open track load.
long long texture_read_pixels(const char *name);

// A cached RGBA MipChain of the image file (fitted as texture_get does), owned by the cache: valid
// until a purge drops it. 1 with *pixels, *width and *height; 0 on failure (in a track load, as
// for texture_get).
int image_get(const char *name, unsigned char **pixels, int *width, int *height);

// Uploads every level of a MipChain of 3 or 4 channels (level 0 of width x height down to 1 x 1)
// as a new texture, repeating or clamped on each axis; mipmapped, linearly magnified. The caller
// keeps its buffer. Returns the GL id. Needs the GL context current.
unsigned int texture_create(const unsigned char *pixels, int width, int height, int channels,
                            int repeat_s, int repeat_t);

// texture_create with the repeat requests taken from kTextureRepeatBit of width and height.
unsigned int texture_upload(const unsigned char *pixels, int width, int height, int channels);

// Fits a MipChain to powers of two (nearest-neighbour, lower levels rebuilt), drops up to detail
// finest levels while both sides stay above 128, then texture_create with the repeat bits of
// width and height. The caller keeps its buffer.
unsigned int texture_upload_fitted(const unsigned char *pixels, int width, int height, int channels,
                                   int detail);

// The same fitting on the CPU: drops up to detail finest levels (while both sides exceed 128),
// then resamples to powers of two. Returns a new MipChain (pixels is freed) and updates *width
// and *height, or pixels itself when nothing changes.
unsigned char *image_fit(unsigned char *pixels, int *width, int *height, int channels, int detail);

// A texture of width x height (with repeat bits) holding text in the digit font drawn white on
// transparent, its outermost pixels transparent on every level. 0 for a size out of bounds.
unsigned int texture_from_text(const char *text, int width, int height);

// The cached file name of a texture id or an image's pixels, NULL when not cached.
const char *texture_name(unsigned int id);
const char *image_name(const unsigned char *pixels);

// The animation clock, in race ticks: shows each animated texture's frame for tick now
// (nothing when now < 0), re-uploading a frame only when it changes.
void texture_anims_update(int now);

// Restarts the animation of texture id from tick now; ids without an animation are ignored.
void texture_anim_start(unsigned int id, int now);

// Stops the animation of texture id on the frame it shows.
void texture_anim_stop(unsigned int id);

// Deletes every texture and image whose generation is neither 0 nor texture_generation, and the
// animations whose texture is gone.
void textures_purge_stale();

// Animated textures: the "ANIM1" ".seq" reader and the clock that swaps frames into the texture.
//
// After the word "ANIM1": "%d %d %d %d" step count S, frame count F, period (race ticks per
// step) and loop flag; S frame indices ("%d "); then F frames, each the word "Q7" followed by an
// inline Q7 image, or "PNG" followed on the rest of its line by the data name of a PNG ("@" and
// a name that stays inside the data). Every frame has frame 0's size and channel count.
#include <GL/gl.h>
#include <ctype.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "services/image.h"
#include "services/small.h"
#include "services/texture.h"
#include "services/texture_local.h"
#include "services/vfs.h"

GrowArray *anim_list;

void anim_free(AnimTexture *anim) {
  if (!anim) return;
  for (int i = 0; i < anim->frame_count; i++) free(anim->frames[i].pixels);
  free(anim);
}

static void seq_message(const char *format, int number) {
  char line[128];
  snprintf(line, sizeof line, format, number);
  message_log_print(line);
}

// The PNG a frame names, on the rest of the line after its word "PNG", trimmed; kept in line.
static const char *frame_png_name(VfsFile *file, char line[1024]) {
  if (!vfs_gets(file, line, 1024)) line[0] = '\0';
  char *name = line;
  while (*name && isspace((unsigned char)*name)) name++;
  size_t length = strlen(name);
  while (length && isspace((unsigned char)name[length - 1])) name[--length] = '\0';
  return name;
}

// The name comes from the file: only a data name that stays inside the data is opened.
static int frame_png_safe(const char *name) {
  return name[0] == '@' && vfs_name_stays_inside(name + 1);
}

// Reads frame number index: an inline Q7 or a PNG named on the rest of the line. 0 after a
// message when it cannot be read.
static int read_frame(VfsFile *file, int index, AnimFrame *frame) {
  char word[16];
  if (vfs_scanf(file, "%15s", word) != 1) {
    message_log_print("EOF while reading .seq");
    return 0;
  }
  if (!strcmp(word, "Q7")) {
    frame->channels = 4;
    if (image_read_predictive_body(word, file, &frame->pixels, &frame->width, &frame->height, 4))
      return 1;
  } else if (!strcmp(word, "PNG")) {
    char line[1024];
    const char *name = frame_png_name(file, line);
    if (frame_png_safe(name) &&
        image_read_png_rgba(name, &frame->pixels, &frame->width, &frame->height, &frame->channels))
      return 1;
    char text[1024], shown[kMessageLogLineSize];
    snprintf(text, sizeof text, "Can't read %.900s", name);
    snprintf(shown, sizeof shown, "Can't read %.100s", message_file_name(name));
    message_log_print_apart(shown, text);
    return 0;
  }
  seq_message("Error reading .seq frame %d", index);
  return 0;
}

int anim_read_size(VfsFile *file, int *frames, int *w, int *h) {
  int steps, count, period, loop;
  if (vfs_scanf(file, "%d %d %d %d", &steps, &count, &period, &loop) != 4) return 0;
  if (steps <= 0 || count <= 0 || steps > kAnimMaxSteps || count > kAnimMaxFrames || period < 1)
    return 0;
  for (int i = 0; i < steps; i++) {
    int index;
    if (vfs_scanf(file, "%d ", &index) != 1 || index < 0 || index >= count) return 0;
  }
  // Every frame must have frame 0's size, so its header tells them all.
  char word[16];
  if (vfs_scanf(file, "%15s", word) != 1) return 0;
  int ok = 0;
  if (!strcmp(word, "Q7")) {
    ok = image_read_header_size(word, file, w, h) == 1;
  } else if (!strcmp(word, "PNG")) {
    char line[1024];
    const char *name = frame_png_name(file, line);
    ok = frame_png_safe(name) && image_read_png_size(name, w, h);
  }
  if (ok) *frames = count;
  return ok;
}

AnimTexture *anim_read(VfsFile *file) {
  int steps, frames, period, loop;
  if (vfs_scanf(file, "%d %d %d %d", &steps, &frames, &period, &loop) != 4) return NULL;
  if (steps <= 0 || frames <= 0) return NULL;
  // Counts size one allocation, and the period divides the clock: bad ones reject the file.
  if (steps > kAnimMaxSteps || frames > kAnimMaxFrames) {
    message_log_print("Too many steps or frames in .seq");
    return NULL;
  }
  if (period < 1) {
    message_log_print("Bad period in .seq");
    return NULL;
  }
  size_t size = sizeof(AnimTexture) + sizeof(AnimFrame) * frames + sizeof(int) * steps;
  AnimTexture *anim = (AnimTexture *)checked_alloc(size);
  memset(anim, 0, size);
  anim->frames = (AnimFrame *)(anim + 1);
  anim->sequence = (int *)(anim->frames + frames);
  anim->step_count = steps;
  anim->period = period;
  anim->loop = loop;
  for (int i = 0; i < steps; i++) {
    if (vfs_scanf(file, "%d ", &anim->sequence[i]) != 1) {
      anim_free(anim);
      return NULL;
    }
    if (anim->sequence[i] < 0 || anim->sequence[i] >= frames) {
      seq_message("Frame index %d out of range in .seq", anim->sequence[i]);
      anim_free(anim);
      return NULL;
    }
  }
  size_t total_bytes = 0;
  for (int i = 0; i < frames; i++) {
    AnimFrame *frame = &anim->frames[i];
    if (!read_frame(file, i, frame)) {
      anim_free(anim);
      return NULL;
    }
    anim->frame_count = i + 1;
    // Many frames may name one large PNG: the whole animation has a memory budget.
    total_bytes += image_chain_pixels(frame->width, frame->height) * frame->channels;
    if (total_bytes > kAnimMaxBytes) {
      message_log_print("Frames too large reading .seq");
      anim_free(anim);
      return NULL;
    }
    const AnimFrame *first = &anim->frames[0];
    const char *mismatch = frame->width != first->width || frame->height != first->height
                               ? "Width/height mismatch reading .seq"
                           : frame->channels != first->channels ? "Depth mismatch reading .seq"
                                                                : NULL;
    if (mismatch) {
      message_log_print(mismatch);
      anim_free(anim);
      return NULL;
    }
  }
  anim->shown_frame = anim->sequence[0];
  return anim;
}

int anim_frame_at(const AnimTexture *anim, int now) {
  long long elapsed = (long long)now - anim->start_tick;
  long long step = (elapsed > 0 ? elapsed : 0) / anim->period;
  if (anim->loop) {
    step %= anim->step_count;
  } else if (step > anim->step_count - 1) {
    step = anim->step_count - 1;
  }
  return anim->sequence[step];
}

// Replaces the texture's levels with frame f, halving without clamping: levels of a non-square
// texture past the point where one side reaches 0 keep what they had.
static void show_frame(AnimTexture *anim, int f) {
  const AnimFrame *frame = &anim->frames[f];
  GLenum format = frame->channels == 4 ? GL_RGBA : GL_RGB;
  GLint alignment;
  glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glBindTexture(GL_TEXTURE_2D, anim->id);
  const unsigned char *p = frame->pixels;
  for (int level = 0, w = frame->width, h = frame->height; w > 0 && h > 0;
       level++, w >>= 1, h >>= 1) {
    glTexSubImage2D(GL_TEXTURE_2D, level, 0, 0, w, h, format, GL_UNSIGNED_BYTE, p);
    p += (size_t)w * h * frame->channels;
  }
  glBindTexture(GL_TEXTURE_2D, 0);
  glPixelStorei(GL_UNPACK_ALIGNMENT, alignment);
  anim->shown_frame = f;
}

void texture_anims_update(int now) {
  if (now < 0 || !anim_list) return;
  for (int i = 0; i < anim_list->count; i++) {
    AnimTexture *anim = grow_array_get<AnimTexture *>(anim_list, i);
    if (anim->stopped) continue;
    int f = anim_frame_at(anim, now);
    if (f != anim->shown_frame) show_frame(anim, f);
  }
}

static AnimTexture *find_anim(unsigned int id) {
  if (!anim_list) return NULL;
  for (int i = 0; i < anim_list->count; i++) {
    AnimTexture *anim = grow_array_get<AnimTexture *>(anim_list, i);
    if (anim->id == id) return anim;
  }
  return NULL;
}

void texture_anim_start(unsigned int id, int now) {
  if (AnimTexture *anim = find_anim(id)) {
    anim->start_tick = now;
    anim->stopped = 0;
  }
}

void texture_anim_stop(unsigned int id) {
  if (AnimTexture *anim = find_anim(id)) anim->stopped = 1;
}

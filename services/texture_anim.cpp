// Animated textures: the "ANIM1" ".seq" reader and the clock that swaps frames into the texture.
//
// After the word "ANIM1": four decimal numbers, step count S, frame count F, period (race ticks
// per step) and loop flag; S frame indices; then F frames, each the word "Q7" followed by an
// inline Q7 image, or "PNG" followed on the rest of its line by the data name of a PNG ("@" and
// a name that stays inside the data). Every frame has frame 0's size and channel count.
#include <GL/gl.h>
#include <ctype.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "platform/quit.h"
#include "services/image.h"
#include "services/load_failures.h"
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

static void seq_message(const char *format, long long number) {
  char line[128];
  snprintf(line, sizeof line, format, number);
  message_log_print(line);
}

// A number of the header or the sequence. The file's own reader wraps numbers in 32 bits (a
// frame count of 2^32 + 1 would read as 1), so the digits are read as text: a number beyond
// what a long long holds reads as its largest of that sign, and the range checks refuse it. 0
// when no number stands there.
static int read_number(VfsFile *file, long long *value) {
  char text[64];
  if (vfs_scanf(file, " %63[-+0-9]", text) != 1) return 0;
  char *end;
  *value = strtoll(text, &end, 10);
  if (end == text || *end) return 0;
  if (strlen(text) == sizeof text - 1) *value = text[0] == '-' ? LLONG_MIN : LLONG_MAX;
  return 1;
}

struct AnimHeader {
  int steps, frames, period, loop;
};

// The counts and the sequence after the word "ANIM1", checked (the sequence stored when
// sequence is not null). 0 when they cannot be read or do not fit, after a message (when report
// is set) for counts out of bounds, a bad period or a frame index outside the frames.
static int read_anim_header(VfsFile *file, AnimHeader *header, int *sequence, int report) {
  long long steps, frames, period, loop;
  if (!read_number(file, &steps) || !read_number(file, &frames) || !read_number(file, &period) ||
      !read_number(file, &loop))
    return 0;
  if (steps <= 0 || frames <= 0) return 0;
  // Counts size one allocation, and the period divides the clock: bad ones reject the file.
  if (steps > kAnimMaxSteps || frames > kAnimMaxFrames) {
    if (report) message_log_print("Too many steps or frames in .seq");
    return 0;
  }
  if (period < 1 || period > INT_MAX) {
    if (report) message_log_print("Bad period in .seq");
    return 0;
  }
  header->steps = (int)steps;
  header->frames = (int)frames;
  header->period = (int)period;
  header->loop = loop != 0;
  for (int i = 0; i < header->steps; i++) {
    long long index;
    if (!read_number(file, &index)) return 0;
    if (index < 0 || index >= frames) {
      if (report) seq_message("Frame index %lld out of range in .seq", index);
      return 0;
    }
    if (sequence) sequence[i] = (int)index;
  }
  return 1;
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

static void cant_read_message(const char *name) {
  char text[1024], shown[kMessageLogLineSize];
  snprintf(text, sizeof text, "Can't read %.900s", name);
  snprintf(shown, sizeof shown, "Can't read %.100s", message_file_name(name));
  message_log_print_apart(shown, text);
}

// The PNG files the frames of one animation name, each file once however its name is spelt (a
// ".seq" may name one picture for thousands of frames): which file it is, its header, and the
// frame that holds its decoded pixels (-1 before the decoding reaches it).
struct FramePng {
  VfsFileId source;
  int width, height, channels;
  int decoded;
};

struct FramePngs {
  FramePng *list;  // room for one per frame
  int count;
};

static FramePng *frame_png_find(FramePngs *pngs, const VfsFileId *source) {
  for (int i = 0; pngs && i < pngs->count; i++)
    if (vfs_file_id_equal(&pngs->list[i].source, source)) return &pngs->list[i];
  return NULL;
}

// Which file a frame's PNG name reaches: 1 with *source, 0 when it does not open or failed as a
// picture earlier in the track load.
static int frame_png_source(const char *name, VfsFileId *source) {
  return frame_png_safe(name) && vfs_name_id(name, source) &&
         !load_failure_known(source, kLoadPicture);
}

// Decodes a frame's PNG, or copies the frame decoded from the same file before it. 0 when it
// does not read (remembered for the rest of the track load).
static int read_frame_png(const char *name, AnimTexture *anim, int index, FramePngs *pngs) {
  AnimFrame *frame = &anim->frames[index];
  VfsFileId source;
  if (!frame_png_source(name, &source)) return 0;
  FramePng *png = frame_png_find(pngs, &source);
  if (png && png->decoded >= 0) {
    const AnimFrame *same = &anim->frames[png->decoded];
    size_t bytes = image_chain_pixels(same->width, same->height) * same->channels;
    *frame = *same;
    frame->pixels = (unsigned char *)checked_alloc(bytes);
    memcpy(frame->pixels, same->pixels, bytes);
    return 1;
  }
  if (!image_read_png_rgba(name, &frame->pixels, &frame->width, &frame->height,
                           &frame->channels)) {
    load_failure_note(&source, kLoadPicture, png ? (long long)png->width * png->height : 0);
    return 0;
  }
  if (png) png->decoded = index;
  return 1;
}

// Reads frame number index: an inline Q7 or a PNG named on the rest of the line. 0 after a
// message when it cannot be read.
static int read_frame(VfsFile *file, AnimTexture *anim, int index, FramePngs *pngs) {
  AnimFrame *frame = &anim->frames[index];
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
    if (read_frame_png(name, anim, index, pngs)) return 1;
    if (!quit_signal_received) cant_read_message(name);
    return 0;
  }
  // A frame the quit flag stopped is no fault of the file.
  if (!quit_signal_received) seq_message("Error reading .seq frame %lld", index);
  return 0;
}

// Skips count bytes of the file; 0 when it ends first.
static int skip_bytes(VfsFile *file, long long count) {
  char buffer[65536];
  while (count > 0) {
    int n = count < (long long)sizeof buffer ? (int)count : (int)sizeof buffer;
    if (vfs_read(file, buffer, n) != n) return 0;
    count -= n;
  }
  return 1;
}

// The header of the PNG a frame names, read once per file when pngs is given (the others copy
// it). 0 when it does not open, its header does not read or it failed earlier in the track load.
static int read_frame_png_header(const char *name, AnimFrame *frame, FramePngs *pngs) {
  VfsFileId source;
  if (!frame_png_source(name, &source)) return 0;
  if (const FramePng *png = frame_png_find(pngs, &source)) {
    frame->width = png->width;
    frame->height = png->height;
    frame->channels = png->channels;
    return 1;
  }
  if (!image_read_png_header(name, &frame->width, &frame->height, &frame->channels)) {
    load_failure_note(&source, kLoadPicture, 0);
    return 0;
  }
  if (pngs)
    pngs->list[pngs->count++] = {source, frame->width, frame->height, frame->channels, -1};
  return 1;
}

// The size and channels of frame number index from its header alone, nothing decoded: an
// inline Q7's header (its pixel bytes are skipped when skip is set), or the header of the PNG
// it names (each file's once, with pngs). 0 when the decoding would refuse the header, after the
// same message when report is set.
static int read_frame_header(VfsFile *file, int index, AnimFrame *frame, int skip, int report,
                             FramePngs *pngs) {
  char word[16];
  if (vfs_scanf(file, "%15s", word) != 1) {
    if (report) message_log_print("EOF while reading .seq");
    return 0;
  }
  if (!strcmp(word, "Q7")) {
    frame->channels = 4;
    // The pixels follow the one character after the height.
    if (image_read_header_size(word, file, &frame->width, &frame->height) == 1 &&
        (!skip || skip_bytes(file, 1 + (long long)frame->width * frame->height * 4)))
      return 1;
  } else if (!strcmp(word, "PNG")) {
    char line[1024];
    const char *name = frame_png_name(file, line);
    if (read_frame_png_header(name, frame, pngs)) return 1;
    if (report && !quit_signal_received) cant_read_message(name);
    return 0;
  }
  if (report) seq_message("Error reading .seq frame %lld", index);
  return 0;
}

// The message for a frame that differs from frame 0, or null when it does not.
static const char *frame_mismatch(const AnimFrame *frame, const AnimFrame *first) {
  if (frame->width != first->width || frame->height != first->height)
    return "Width/height mismatch reading .seq";
  return frame->channels != first->channels ? "Depth mismatch reading .seq" : NULL;
}

// Every frame against frame 0 from the headers alone, before any is decoded: one frame of
// another size (or one that would take the frames past kAnimMaxBytes) must not cost the
// decoding of all before it. 0 after a message when a frame is refused, and without one once
// the game is asked to quit.
static int frames_agree(VfsFile *file, const AnimHeader *header, FramePngs *pngs) {
  AnimFrame first = {}, frame = {};
  for (int i = 0; i < header->frames; i++) {
    if (quit_signal_received) return 0;
    if (!read_frame_header(file, i, i ? &frame : &first, 1, 1, pngs)) return 0;
    if (i == 0) {
      // Many frames may name one large PNG: the whole animation has a memory budget.
      size_t bytes = image_chain_pixels(first.width, first.height) * first.channels;
      if (bytes * (size_t)header->frames > kAnimMaxBytes) {
        message_log_print("Frames too large reading .seq");
        return 0;
      }
      continue;
    }
    if (const char *mismatch = frame_mismatch(&frame, &first)) {
      message_log_print(mismatch);
      return 0;
    }
  }
  return 1;
}

// Opens an animation file and reads its word "ANIM1"; null when it is none.
static VfsFile *open_anim(const char *name) {
  VfsFile *file = vfs_open(name, "rb");
  char word[16];
  if (file && vfs_scanf(file, "%15s", word) == 1 && !strcmp(word, "ANIM1")) return file;
  if (file) vfs_close(file);
  return NULL;
}

int anim_read_size(VfsFile *file, int *frames, int *w, int *h) {
  AnimHeader header;
  AnimFrame first = {};
  // Every frame must have frame 0's size, so its header tells them all.
  if (!read_anim_header(file, &header, NULL, 0) ||
      !read_frame_header(file, 0, &first, 0, 0, NULL))
    return 0;
  *frames = header.frames;
  *w = first.width;
  *h = first.height;
  return 1;
}

// The frames of an animation whose headers agree, decoded on a second reading of the file. Null
// after a message when one does not read.
static AnimTexture *read_frames(const char *name, const AnimHeader &header, FramePngs *pngs) {
  VfsFile *file = open_anim(name);
  if (!file) return NULL;
  size_t size = sizeof(AnimTexture) + sizeof(AnimFrame) * header.frames +
                sizeof(int) * header.steps;
  AnimTexture *anim = (AnimTexture *)checked_alloc(size);
  memset(anim, 0, size);
  anim->frames = (AnimFrame *)(anim + 1);
  anim->sequence = (int *)(anim->frames + header.frames);
  AnimHeader again;
  if (!read_anim_header(file, &again, anim->sequence, 1) ||
      memcmp(&again, &header, sizeof header)) {
    vfs_close(file);
    anim_free(anim);
    return NULL;
  }
  anim->step_count = header.steps;
  anim->period = header.period;
  anim->loop = header.loop;
  for (int i = 0; i < header.frames; i++) {
    AnimFrame *frame = &anim->frames[i];
    int ok = !quit_signal_received && read_frame(file, anim, i, pngs);
    if (ok) anim->frame_count = i + 1;
    // The file may have changed since its headers were read: the frames are held to them again.
    const char *mismatch = ok && i ? frame_mismatch(frame, &anim->frames[0]) : NULL;
    if (mismatch) message_log_print(mismatch);
    if (!ok || mismatch) {
      vfs_close(file);
      anim_free(anim);
      return NULL;
    }
  }
  vfs_close(file);
  anim->shown_frame = anim->sequence[0];
  return anim;
}

AnimTexture *anim_read(const char *name) {
  AnimHeader header;
  VfsFile *file = open_anim(name);
  int counted = file && read_anim_header(file, &header, NULL, 1);
  FramePngs pngs = {NULL, 0};
  if (counted) pngs.list = (FramePng *)checked_alloc(sizeof(FramePng) * header.frames);
  int agree = counted && frames_agree(file, &header, &pngs);
  if (file) vfs_close(file);
  AnimTexture *anim = agree ? read_frames(name, header, &pngs) : NULL;
  free(pngs.list);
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

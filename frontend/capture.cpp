// Screenshots, the "--record-video" stream and the video-mode list.
#include "frontend/capture.h"

#include <GL/gl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "frontend/frame_loop.h"
#include "platform/fatal.h"
#include "platform/log.h"
#include "platform/window.h"
#include "services/image.h"
#include "services/small.h"
#include "services/vfs.h"
#include "ui/settings.h"

VideoModeSize video_mode_sizes[kMaxVideoModes];
int current_video_mode;
int screenshot_counter;

// The number a data name gives as "screenshot" followed by decimal digits (whatever follows),
// or -1. Numbers are capped so that a crafted name cannot overflow the counter.
static int screenshot_number(const char *name) {
  static const char kPrefix[] = "screenshot";
  if (strncmp(name, kPrefix, sizeof kPrefix - 1) != 0) return -1;
  const char *p = name + sizeof kPrefix - 1;
  if (*p < '0' || *p > '9') return -1;
  long number = 0;
  for (; *p >= '0' && *p <= '9'; p++)
    if (number < 100000000) number = number * 10 + (*p - '0');
  return (int)number;
}

// The number of this run's next screenshot: the first one of a run follows the highest number
// already in the data folders, later ones count on from there.
static int next_screenshot_number() {
  if (screenshot_counter > 0) return screenshot_counter++;
  int highest = 0;
  for (const char *const *names = vfs_list_names(); names && *names; names++) {
    int n = screenshot_number(*names);
    if (n > highest) highest = n;
  }
  screenshot_counter = highest + 2;
  return highest + 1;
}

void save_screenshot() {
  int number = next_screenshot_number();
  char name[64];
  snprintf(name, sizeof name, "@screenshot%03d.png", number);
  int width = screen_width > 0 ? screen_width : 0;
  int height = screen_height > 0 ? screen_height : 0;
  unsigned char *pixels = width && height ? (unsigned char *)malloc((size_t)width * height * 3) : nullptr;
  int saved = 0;
  if (pixels) {
    glReadPixels(0, 0, width, height, GL_RGB, GL_UNSIGNED_BYTE, pixels);
    saved = image_write_png_rgb_bottom_up(name, pixels, width, height);
    free(pixels);
  }
  char line[96];
  if (saved)
    snprintf(line, sizeof line, "Saved \"%s\"", name + 1);
  else
    snprintf(line, sizeof line, "Can't save \"%s\"", name + 1);
  message_log_print(line);
  if (!saved) log_printf("%s\n", line);
}

// The stream keeps the size of its first frame: a player who resizes the window mid-recording
// would otherwise leave a stream whose later frames no reader can take. A larger window is cut
// to the first frame's size (keeping its top-left), a smaller one is padded with black.
static int video_width, video_height;
static int video_stream_broken;

void record_video_frame() {
  if (video_stream_broken || screen_width <= 0 || screen_height <= 0) return;
  if (!video_width) {
    video_width = screen_width;
    video_height = screen_height;
  }
  int read_width = screen_width < video_width ? screen_width : video_width;
  int read_height = screen_height < video_height ? screen_height : video_height;
  size_t row_bytes = (size_t)video_width * 3;
  unsigned char *read = (unsigned char *)malloc((size_t)read_width * read_height * 3);
  unsigned char *row = (unsigned char *)calloc(1, row_bytes);
  if (!read || !row) {
    free(read);
    free(row);
    return;  // this frame is skipped, as with any allocation failure
  }
  // The top read_height rows of the window, read bottom row first.
  glReadPixels(0, screen_height - read_height, read_width, read_height, GL_RGB, GL_UNSIGNED_BYTE,
               read);
  int ok = fprintf(stdout, "P6\n%d %d\n255\n", video_width, video_height) > 0;
  for (int y = 0; ok && y < video_height; y++) {
    memset(row, 0, row_bytes);
    if (y < read_height)
      memcpy(row, read + (size_t)(read_height - 1 - y) * read_width * 3, (size_t)read_width * 3);
    ok = fwrite(row, 1, row_bytes, stdout) == row_bytes;
  }
  if (ok) ok = fflush(stdout) == 0;
  free(read);
  free(row);
  if (!ok) {
    // A reader that went away ends the stream; the game goes on.
    video_stream_broken = 1;
    log_printf("The video stream on standard output could not be written; recording stops\n");
  }
}

void build_video_mode_list() {
  const DisplayMode *modes = display_modes_list();
  int depth = modes[0].bits;
  int count = 2;
  for (const DisplayMode *m = modes; m->width; m++)
    if (m->bits == depth && count < kMaxVideoModes) count++;
  // One block for the item pointers and their texts, kept for the run.
  enum { kTextBytes = 24 };
  static char *block;
  free(block);
  block = (char *)malloc((size_t)count * (sizeof(char *) + kTextBytes));
  if (!block) {
    close_outputs_for_exit();
    message_box("Error", "Out of virtual memory");
    exit(1);
  }
  const char **items = (const char **)block;
  char *texts = block + (size_t)count * sizeof(char *);
  items[0] = "Default Fullscreen";
  items[1] = "Windowed";
  video_mode_sizes[0] = VideoModeSize{0, 0};
  video_mode_sizes[1] = VideoModeSize{0, 0};
  int item = 2;
  for (const DisplayMode *m = modes; m->width && item < count; m++) {
    if (m->bits != depth) continue;
    char *text = texts + (size_t)item * kTextBytes;
    snprintf(text, kTextBytes, "%dx%d", m->width, m->height);
    items[item] = text;
    video_mode_sizes[item] = VideoModeSize{m->width, m->height};
    item++;
  }
  setting_video_mode.items = items;
  setting_video_mode.count = count;
  if (setting_video_mode.selected < 0 || setting_video_mode.selected >= count)
    setting_video_mode.selected = 0;
}

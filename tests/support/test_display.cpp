// Test windows on the suite's X display.
#include "support/test_display.h"

#include <GL/gl.h>
#include <stdlib.h>

#include <vector>

#include <SDL.h>

#include "platform/window.h"
#include "platform/window_local.h"

int test_display_available() {
  const char *display = getenv("DISPLAY");
  if (!display || !*display) return 0;
  if (!video_start()) return 0;
  // Gives back the video subsystem that the probe started, so the check leaves no hold on it.
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
  return 1;
}

Window *open_test_window(const char *title, int width, int height, FrameInfo **frame) {
  Window *window = window_open_gl(title, width, height, 32, 0, 16, 0, 0);
  if (!window) return nullptr;
  *frame = frame_begin(window);
  // 100 tries with 10 ms between them make up the one second limit.
  for (int tries = 0; !*frame && tries < 100; tries++) {
    SDL_Delay(10);
    *frame = frame_begin(window);
  }
  if (!*frame) {
    window_close_gl(window);
    return nullptr;
  }
  return window;
}

int pixels_drawn_over_blue(int width, int height) {
  std::vector<unsigned char> p((size_t)width * height * 3);
  // The default alignment of 4 pads rows: at width 5, a 15-byte row would take 16 bytes and
  // overrun the tightly packed buffer.
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, width, height, GL_RGB, GL_UNSIGNED_BYTE, p.data());
  int n = 0;
  // One differing channel is enough, so (0, 0, 254) counts as drawn.
  for (size_t i = 0; i < p.size(); i += 3) n += p[i] != 0 || p[i + 1] != 0 || p[i + 2] != 255;
  return n;
}

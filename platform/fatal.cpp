// Fatal-path helpers: closing the outputs and the message box.
#include "platform/fatal.h"

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <SDL.h>

#include "platform/audio.h"
#include "platform/window.h"

Window *game_window;
AudioDevice *audio_device;

void close_outputs_for_exit() {
  if (audio_device) {
    AudioDevice *device = audio_device;
    audio_device = nullptr;
    audio_close(device);
  }
  if (game_window) {
    Window *window = game_window;
    game_window = nullptr;
    window_close_gl(window);
  }
}

void message_box(const char *caption, const char *format, ...) {
  char text[1024];
  va_list args;
  va_start(args, format);
  vsnprintf(text, sizeof text, format, args);
  va_end(args);
  fprintf(stderr, "%s: %s%s", caption, text, text[0] && text[strlen(text) - 1] == '\n' ? "" : "\n");
  fflush(stderr);
  // A box needs a display to show on, and someone to press OK: headless runs and tests
  // ("[messagebox:no]") only get standard error.
  const char *display = getenv("DISPLAY");
  const char *wayland = getenv("WAYLAND_DISPLAY");
  if (((display && *display) || (wayland && *wayland)) && option_bool("messagebox", 1))
    SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, caption, text, nullptr);
}

// The game window on SDL: the GL context, frames under the window lock, fullscreen and windowed
// switching, and the pump that turns SDL's events into the window's stamped input events. SDL
// wants its events read on the thread that made the window, so the pump runs on the game's
// thread: inside the event calls and while sleep_for waits, never inside a frame; inside a frame
// window_collect_input only lets SDL take and stamp the input, which the next pump hands over.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <SDL.h>

#include "platform/clock.h"
#include "platform/clock_local.h"
#include "platform/input_local.h"
#include "platform/keys.h"
#include "platform/log.h"
#include "platform/window.h"
#include "platform/window_local.h"

Window *window_record_create(const char *title) {
  Window *window = (Window *)calloc(1, sizeof(Window));
  if (!window) return nullptr;
  window->title = strdup(title ? title : "");
  if (!window->title) {
    free(window);
    return nullptr;
  }
  window->owner = pthread_self();
  pthread_mutex_init(&window->window_lock, nullptr);
  pthread_mutex_init(&window->input_lock, nullptr);
  return window;
}

void window_record_free(Window *window) {
  if (!window) return;
  if (window->devices.first) input_devices_close(window);
  grow_array_free(window->axis_names);
  pthread_mutex_destroy(&window->window_lock);
  pthread_mutex_destroy(&window->input_lock);
  free(window->title);
  free(window);
}

// Runs a mode change with the suspended flag set, so that no frame starts halfway through.
static void set_suspended(Window *window, int suspended) {
  pthread_mutex_lock(&window->window_lock);
  window->suspended = suspended;
  pthread_mutex_unlock(&window->window_lock);
}

static void desktop_size(Window *window, int *width, int *height, int *known) {
  SDL_DisplayMode mode;
  int display = window->sdl_window ? SDL_GetWindowDisplayIndex(window->sdl_window) : 0;
  *known = SDL_GetDesktopDisplayMode(display < 0 ? 0 : display, &mode) == 0;
  *width = *known ? mode.w : 640;
  *height = *known ? mode.h : 480;
}

// Fullscreen at the listed mode nearest above width x height. Returns 0 when the system
// refused, and the window then stays as the system left it.
static int go_fullscreen(Window *window, int width, int height) {
  int desktop_width, desktop_height, known;
  desktop_size(window, &desktop_width, &desktop_height, &known);
  int chosen_width, chosen_height;
  display_mode_choose(display_modes_list(), width, height, desktop_width, desktop_height,
                      &chosen_width, &chosen_height);
  window->fullscreen_width = chosen_width;
  window->fullscreen_height = chosen_height;
  const char *failure = nullptr;
  SDL_ClearError();
  if (known && chosen_width == desktop_width && chosen_height == desktop_height) {
    // The desktop's own mode: no mode change at all.
    if (SDL_SetWindowFullscreen(window->sdl_window, SDL_WINDOW_FULLSCREEN_DESKTOP) != 0)
      failure = SDL_GetError();
  } else {
    SDL_DisplayMode wanted = {}, closest;
    wanted.w = chosen_width;
    wanted.h = chosen_height;
    int display = SDL_GetWindowDisplayIndex(window->sdl_window);
    if (!SDL_GetClosestDisplayMode(display < 0 ? 0 : display, &wanted, &closest))
      failure = "the display has no such mode";
    else if (SDL_SetWindowDisplayMode(window->sdl_window, &closest) != 0 ||
             SDL_SetWindowFullscreen(window->sdl_window, SDL_WINDOW_FULLSCREEN) != 0)
      failure = SDL_GetError();
  }
  if (failure) {
    log_printf("Can't switch the display to %dx%d: %s\n", chosen_width, chosen_height, failure);
    return 0;
  }
  window->fullscreen = 1;
  SDL_ShowWindow(window->sdl_window);
  SDL_RaiseWindow(window->sdl_window);
  return 1;
}

// Windowed with a client area of width x height (the desktop's size for 0).
static int go_windowed(Window *window, int width, int height) {
  if (SDL_SetWindowFullscreen(window->sdl_window, 0) != 0) {
    log_printf("Can't leave fullscreen: %s\n", SDL_GetError());
    return 0;
  }
  window->fullscreen = 0;
  if (width <= 0 || height <= 0) {
    int known;
    desktop_size(window, &width, &height, &known);
  }
  SDL_SetWindowSize(window->sdl_window, width, height);
  SDL_ShowWindow(window->sdl_window);
  return 1;
}

// SDL's drivers that draw where nobody sees it; taken only when asked for by name.
static int off_screen_driver(const char *name) {
  return name && (strcmp(name, "offscreen") == 0 || strcmp(name, "dummy") == 0);
}

int video_start() {
  const char *asked = getenv("SDL_VIDEODRIVER");
  for (int attempt = 0;; attempt++) {
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) == 0) {
      const char *driver = SDL_GetCurrentVideoDriver();
      if (!off_screen_driver(driver) || (asked && *asked)) return 1;
      SDL_QuitSubSystem(SDL_INIT_VIDEO);
      SDL_SetError("the display refused the connection");
    }
    if (attempt >= 50) return 0;
    SDL_Delay(20);
  }
}

static int apply_mode(Window *window, int width, int height, int flags) {
  set_suspended(window, 1);
  int done = (flags & kWindowFullscreen) ? go_fullscreen(window, width, height)
                                         : go_windowed(window, width, height);
  set_suspended(window, 0);
  return done;
}

int window_request_mode(Window *window, int width, int height, int flags) {
  if (!window || !window->sdl_window) return 0;
  if (!window->resizable) return 1;
  if (window->frame_open) {
    window->mode_pending = 1;
    window->mode_width = width;
    window->mode_height = height;
    window->mode_flags = flags;
    return 1;
  }
  return apply_mode(window, width, height, flags);
}

void *window_hwnd(Window *window) { return window ? window->sdl_window : nullptr; }

static void post_at(Window *window, const GameEvent &event, long long stamp_ms) {
  window_post_event(window, event.code, event.pressed, (int)(stamp_ms / 1000),
                    (int)(stamp_ms % 1000) * 1000);
}

void window_pump(Window *window) {
  if (!window || !window->sdl_window || window->closing || window->frame_open) return;
  if (!pthread_equal(pthread_self(), window->owner)) return;
  if (window->mode_pending) {
    window->mode_pending = 0;
    apply_mode(window, window->mode_width, window->mode_height, window->mode_flags);
  }
  SDL_Event event;
  while (SDL_PollEvent(&event)) {
    long long now_ms = time_now_ms();
    long long stamp_ms = stamp_from_sdl(event.common.timestamp, SDL_GetTicks64(), now_ms);
    if (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
      pthread_mutex_lock(&window->window_lock);
      window->client_width = event.window.data1;
      window->client_height = event.window.data2;
      pthread_mutex_unlock(&window->window_lock);
      log_printf("WM_SIZE message %dx%d\n", event.window.data1, event.window.data2);
    }
    if (event.type == SDL_DROPFILE || event.type == SDL_DROPTEXT) SDL_free(event.drop.file);
    input_devices_take_sdl_event(window, &event, stamp_ms);
    GameEvent out[kMaxGameEventsPerSdlEvent];
    int count = translate_sdl_event(&window->translator, &event, out);
    for (int i = 0; i < count; i++) post_at(window, out[i], out[i].stamp_now ? now_ms : stamp_ms);
  }
  translator_end_pump(&window->translator);
}

void window_collect_input(Window *window) {
  if (!window || !window->sdl_window || window->closing) return;
  if (!pthread_equal(pthread_self(), window->owner)) return;
  // SDL stamps an event when its pump takes it from the display connection, so this pump is what
  // gives the event its moment; the events stay in SDL's queue until window_pump hands them
  // over, which keeps mode changes and window sizes out of the frame.
  SDL_PumpEvents();
}

static void sleep_pump(void *user) { window_pump((Window *)user); }

// The colour channel sizes for the open flags' colour depth.
static void colour_sizes(int bits, int *red, int *green, int *blue) {
  if (bits == 15) {
    *red = *green = *blue = 5;
  } else if (bits > 0 && bits <= 16) {
    *red = 5;
    *green = 6;
    *blue = 5;
  } else {
    *red = *green = *blue = 8;
  }
}

static void set_gl_attributes(int colour_bits, int alpha_bits, int depth_bits, int stencil_bits,
                              int accumulation_bits) {
  int red, green, blue;
  colour_sizes(colour_bits, &red, &green, &blue);
  int accumulation = accumulation_bits / 4;
  SDL_GL_ResetAttributes();
  // The game draws in immediate mode with fixed-function state next to its shaders.
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  SDL_GL_SetAttribute(SDL_GL_RED_SIZE, red);
  SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, green);
  SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, blue);
  SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, alpha_bits);
  SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, depth_bits);
  SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, stencil_bits);
  SDL_GL_SetAttribute(SDL_GL_ACCUM_RED_SIZE, accumulation);
  SDL_GL_SetAttribute(SDL_GL_ACCUM_GREEN_SIZE, accumulation);
  SDL_GL_SetAttribute(SDL_GL_ACCUM_BLUE_SIZE, accumulation);
  SDL_GL_SetAttribute(SDL_GL_ACCUM_ALPHA_SIZE, accumulation);
}

static void log_options_once() {
  static int logged;
  if (logged) return;
  logged = 1;
  option_bool("fullscreen", 0);  // read for the log's sake; the open flags decide
  int threaded = option_bool("threaded", 0);
  log_printf("Options:\n");
  log_printf("%10s [%s]\n", "threaded:", threaded ? "on" : "off");
  if (threaded) log_printf("Window events are read on the game's thread here\n");
}

// Makes the SDL window and its context. Returns 0 after a log line.
static int create_sdl_window(Window *window, int fullscreen, int alpha_bits, int depth_bits,
                             int stencil_bits, int accumulation_bits) {
  log_printf("Choosing pixel format\n");
  set_gl_attributes(window->colour_bits, alpha_bits, depth_bits, stencil_bits, accumulation_bits);
  int width = window->request_width, height = window->request_height;
  if (width <= 0 || height <= 0) {
    int known;
    desktop_size(window, &width, &height, &known);
  }
  log_printf("Creating window\n");
  window->sdl_window =
      SDL_CreateWindow(window->title, SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, width,
                       height, SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_HIDDEN);
  if (!window->sdl_window) {
    log_printf("Can't create window!\n");
    log_printf("%s\n", SDL_GetError());
    return 0;
  }
  SDL_GetWindowSize(window->sdl_window, &window->client_width, &window->client_height);
  // A display that refuses the fullscreen mode still gets a window: hidden, the game would
  // wait for a drawable frame that never comes.
  if (!fullscreen || !go_fullscreen(window, window->request_width, window->request_height)) {
    SDL_ShowWindow(window->sdl_window);
    SDL_RaiseWindow(window->sdl_window);
  }
  log_printf("Creating OpenGL context\n");
  window->gl_context = SDL_GL_CreateContext(window->sdl_window);
  if (!window->gl_context) {
    log_printf("Couldn't create OpenGL context\n");
    log_printf("%s\n", SDL_GetError());
    return 0;
  }
  SDL_GL_MakeCurrent(window->sdl_window, window->gl_context);
  return 1;
}

struct ContextCloseHook {
  void (*hook)(void *user);
  void *user;
};
static ContextCloseHook context_close_hooks[16];
static int context_close_hook_count;

void window_on_context_close(void (*hook)(void *user), void *user) {
  if (!hook) return;
  for (int i = 0; i < context_close_hook_count; i++)
    if (context_close_hooks[i].hook == hook && context_close_hooks[i].user == user) return;
  if (context_close_hook_count >= 16) {
    log_printf("Too many GL caches to tell of a closed context\n");
    return;
  }
  context_close_hooks[context_close_hook_count++] = ContextCloseHook{hook, user};
}

// Everything but the record: context, devices, system window, SDL's services.
static void close_system_parts(Window *window) {
  window->closing = 1;
  clock_set_sleep_pump(nullptr, nullptr);
  if (window->gl_context) {
    SDL_GL_MakeCurrent(window->sdl_window, window->gl_context);
    for (int i = 0; i < context_close_hook_count; i++)
      context_close_hooks[i].hook(context_close_hooks[i].user);
    log_printf("Deleting OpenGL context\n");
    SDL_GL_MakeCurrent(window->sdl_window, nullptr);
    SDL_GL_DeleteContext(window->gl_context);
    window->gl_context = nullptr;
  }
  if (window->devices.first) {
    log_printf("Closing input devices\n");
    input_devices_close(window);
  }
  if (window->joystick_service) SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
  window->joystick_service = 0;
  if (window->sdl_window) {
    // Destroying a fullscreen window gives the display its desktop mode back.
    log_printf("Destroying window\n");
    SDL_DestroyWindow(window->sdl_window);
    window->sdl_window = nullptr;
  }
}

Window *window_open_gl(const char *title, int width, int height, int flags, int alpha_bits,
                       int depth_bits, int stencil_bits, int accumulation_bits) {
  display_modes_list();
  log_options_once();
  SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "1");
  // SDL's video service and the GL library, once up, stay up for the rest of the run: the game
  // closes its window only on the way out, and SDL unloads the GL driver with the last GL window,
  // which would drop the driver before the leak checker can name the driver's own leftovers (and
  // load it again for a window opened later).
  static int video_started;
  if (!video_started) {
    if (!video_start()) {
      log_printf("Can't open the display: %s\n", SDL_GetError());
      return nullptr;
    }
    if (SDL_GL_LoadLibrary(nullptr) != 0) log_printf("%s\n", SDL_GetError());
    video_started = 1;
  }
  Window *window = window_record_create(title);
  if (!window) {
    log_printf("Out of memory\n");
    return nullptr;
  }
  window->request_width = width;
  window->request_height = height;
  window->colour_bits = flags & 0xff;
  window->resizable = 1;
  window->threaded = 0;
  if (!create_sdl_window(window, flags & kWindowFullscreen, alpha_bits, depth_bits, stencil_bits,
                         accumulation_bits)) {
    close_system_parts(window);
    window_record_free(window);
    return nullptr;
  }
  cursor_device_add(window);
  window->joystick_service = joystick_roll_call(window);
  static int aliases_added;  // aliases are process-wide; a window opened again adds none
  if (!aliases_added) {
    aliases_added = 1;
    alias_add("cursor-left", "Mouse Left");
    alias_add("cursor-middle", "Mouse Middle");
    alias_add("cursor-right", "Mouse Right");
  }
  SDL_StartTextInput();
  clock_set_sleep_pump(sleep_pump, window);
  return window;
}

void window_close_gl(Window *window) {
  if (!window) return;
  // A fatal path may close the window in the middle of a frame.
  if (window->frame_open) {
    window->frame_open = 0;
    pthread_mutex_unlock(&window->window_lock);
  }
  close_system_parts(window);
  window_record_free(window);
  log_printf("Window shutdown complete\n");
}

FrameInfo *frame_begin(Window *window) {
  if (!window || !window->gl_context || window->frame_open) return nullptr;
  if (!window_flags_drawable(SDL_GetWindowFlags(window->sdl_window))) return nullptr;
  pthread_mutex_lock(&window->window_lock);
  if (window->suspended) {
    pthread_mutex_unlock(&window->window_lock);
    return nullptr;
  }
  int width = 0, height = 0;
  SDL_GL_GetDrawableSize(window->sdl_window, &width, &height);
  if (width <= 0 || height <= 0) {
    width = window->client_width;
    height = window->client_height;
  }
  window->frame = FrameInfo{nullptr, width, height, 0, 0};
  window->frame_open = 1;
  return &window->frame;
}

int frame_end(Window *window) {
  if (!window || !window->frame_open) return 0;
  int swapped = 0;
  if (window->gl_context) {
    // The swap may wait for the display; input that arrives meanwhile is stamped after it.
    window_collect_input(window);
    SDL_GL_SwapWindow(window->sdl_window);
    window_collect_input(window);
    swapped = 1;
  }
  window->frame_open = 0;
  pthread_mutex_unlock(&window->window_lock);
  return swapped;
}

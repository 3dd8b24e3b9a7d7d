// The display modes of the Video Mode choice, and which of them a fullscreen request gets.
#include <stdlib.h>

#include <SDL.h>

#include "platform/log.h"
#include "platform/window.h"
#include "platform/window_local.h"

// Turns the modes SDL reports for display 0 into a list ended by an all-zero entry, and picks from
// such a list the mode that holds a requested size with the least excess. display_modes_list reads
// the system once and keeps the result, unless an override list is set, which goes first.
// display_modes_build and display_mode_choose use only their arguments, so they work on lists from
// elsewhere too.
static int depth_accepted(int bits) {
  return bits == 8 || bits == 15 || bits == 16 || bits == 24 || bits == 32;
}

// Refresh rate is not compared, so 1920x1080x32 at 60 Hz and at 144 Hz count as one mode.
static int same_mode(const SystemMode &a, const SystemMode &b) {
  return a.width == b.width && a.height == b.height && a.bits == b.bits;
}

// A mode met before, whether it was listed or ignored: the log names each mode once.
static int mode_seen(const SystemMode *desktop, const SystemMode *modes, int i) {
  if (desktop && same_mode(*desktop, modes[i])) return 1;
  for (int j = 0; j < i; j++)
    if (same_mode(modes[j], modes[i])) return 1;
  return 0;
}

// The desktop mode, when given and accepted, comes first. The caller owns the block; null means
// memory ran out.
DisplayMode *display_modes_build(const SystemMode *desktop, const SystemMode *modes, int count) {
  // Two entries beyond count: one for the desktop mode, one for the terminator.
  DisplayMode *list = (DisplayMode *)calloc((size_t)count + 2, sizeof(DisplayMode));
  if (!list) return nullptr;
  int n = 0;
  if (desktop) {
    int accepted = depth_accepted(desktop->bits);
    log_printf("Registry mode is %dx%dx%d@%dhz%s\n", desktop->width, desktop->height,
               desktop->bits, desktop->refresh, accepted ? "" : " (ignored)");
    if (accepted) list[n++] = DisplayMode{desktop->width, desktop->height, desktop->bits};
  }
  for (int i = 0; i < count; i++) {
    const SystemMode &mode = modes[i];
    if (mode_seen(desktop, modes, i)) continue;
    int accepted = depth_accepted(mode.bits);
    log_printf("Found mode %dx%dx%d@%dhz%s\n", mode.width, mode.height, mode.bits, mode.refresh,
               accepted ? "" : " (ignored)");
    if (accepted) list[n++] = DisplayMode{mode.width, mode.height, mode.bits};
  }
  list[n] = DisplayMode{0, 0, 0};
  return list;
}

void display_mode_choose(const DisplayMode *list, int width, int height, int desktop_width,
                         int desktop_height, int *chosen_width, int *chosen_height) {
  *chosen_width = desktop_width;
  *chosen_height = desktop_height;
  // The desktop size already stored stays the answer here, and also when no mode is large enough.
  if (width <= 0 || height <= 0 || !list) return;
  long long best = -1;
  for (const DisplayMode *mode = list; mode->width || mode->height || mode->bits; mode++) {
    if (mode->width < width || mode->height < height) continue;
    // For 800x600, a 1024x768 mode has excess 392 and 1280x720 has 600, so 1024x768 wins.
    long long excess = (long long)mode->width + mode->height - width - height;
    // On a tie the earlier entry stays.
    if (best >= 0 && excess >= best) continue;
    best = excess;
    *chosen_width = mode->width;
    *chosen_height = mode->height;
  }
}

static const DisplayMode *override_list;

// Only the pointer is kept, so the list must outlive its use; null brings back the system's list.
void display_modes_override(const DisplayMode *list) { override_list = list; }

static SystemMode system_mode(const SDL_DisplayMode &mode) {
  return SystemMode{mode.w, mode.h, (int)SDL_BITSPERPIXEL(mode.format), mode.refresh_rate};
}

// Asks SDL for the modes of the first display; a list of only the zero entry without one.
static DisplayMode *read_system_modes() {
  int started = 0;
  if (!SDL_WasInit(SDL_INIT_VIDEO)) {
    if (!video_start()) {
      log_printf("Can't list display modes: %s\n", SDL_GetError());
      return display_modes_build(nullptr, nullptr, 0);
    }
    started = 1;
  }
  SDL_DisplayMode desktop_mode;
  int have_desktop = SDL_GetDesktopDisplayMode(0, &desktop_mode) == 0;
  SystemMode desktop = have_desktop ? system_mode(desktop_mode) : SystemMode{0, 0, 0, 0};
  int count = SDL_GetNumDisplayModes(0);
  if (count < 0) count = 0;
  SystemMode *modes = (SystemMode *)calloc((size_t)count + 1, sizeof(SystemMode));
  int listed = 0;
  // Without memory the loop is skipped and only the desktop mode can be listed. A mode that can't
  // be read leaves no gap, since listed advances only on success.
  for (int i = 0; modes && i < count; i++) {
    SDL_DisplayMode mode;
    if (SDL_GetDisplayMode(0, i, &mode) == 0) modes[listed++] = system_mode(mode);
  }
  DisplayMode *list = display_modes_build(have_desktop ? &desktop : nullptr, modes, listed);
  free(modes);
  if (started) SDL_QuitSubSystem(SDL_INIT_VIDEO);
  return list;
}

const DisplayMode *display_modes_list() {
  static const DisplayMode kEmpty[1] = {{0, 0, 0}};
  static DisplayMode *system_list;
  if (override_list) return override_list;
  // A failed read leaves the pointer null, so the next call tries again.
  if (!system_list) system_list = read_system_modes();
  return system_list ? system_list : kEmpty;
}

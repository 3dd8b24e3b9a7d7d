// Kept apart from the platform headers: Xlib's own Window type would clash with the game's.
#include "screen_capture.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xutil.h>

// Coordinates count from the window's top left corner; on failure the result is 0 and *rgb keeps
// its old value.
int screen_pixel(void *sdl_window, int x, int y, unsigned long *rgb) {
  SDL_SysWMinfo info;
  // SDL reads this version to learn the struct's layout and refuses the query if it is not filled
  // in.
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo((SDL_Window *)sdl_window, &info) || info.subsystem != SDL_SYSWM_X11)
    return 0;
  // Waits until the server has handled the requests already sent on SDL's connection, so the pixel
  // includes them; False leaves queued events for SDL.
  XSync(info.info.x11.display, False);
  XImage *image =
      XGetImage(info.info.x11.display, info.info.x11.window, x, y, 1, 1, AllPlanes, ZPixmap);
  if (!image) return 0;
  *rgb = XGetPixel(image, 0, 0) & 0xffffff;
  XDestroyImage(image);
  return 1;
}

int screen_size(int *width, int *height) {
  // A busy X server now and then refuses a new connection for a moment: ask again.
  Display *display = nullptr;
  // At most 50 tries with 20 ms after each failure, so about one second of waiting before giving
  // up with 0.
  for (int attempt = 0; !display && attempt < 50; attempt++) {
    display = XOpenDisplay(nullptr);
    if (!display) SDL_Delay(20);
  }
  if (!display) return 0;
  *width = DisplayWidth(display, DefaultScreen(display));
  *height = DisplayHeight(display, DefaultScreen(display));
  XCloseDisplay(display);
  return 1;
}

int screen_send_key(void *sdl_window, const char *keysym, int press) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo((SDL_Window *)sdl_window, &info) || info.subsystem != SDL_SYSWM_X11)
    return 0;
  // Window ids are valid across the whole server, so a second connection can address SDL's window.
  Display *display = XOpenDisplay(nullptr);
  if (!display) return 0;
  XKeyEvent event = {};
  event.type = press ? KeyPress : KeyRelease;
  event.display = display;
  event.window = info.info.x11.window;
  event.root = DefaultRootWindow(display);
  event.time = CurrentTime;
  event.same_screen = True;
  // No modifier state is set, so "A" arrives as the plain key "a".
  event.keycode = XKeysymToKeycode(display, XStringToKeysym(keysym));
  // Keycode 0 means no key carries that keysym, and nothing is sent.
  int ok = event.keycode != 0 &&
           XSendEvent(display, event.window, True, press ? KeyPressMask : KeyReleaseMask,
                      (XEvent *)&event) != 0;
  XSync(display, False);
  XCloseDisplay(display);
  return ok;
}

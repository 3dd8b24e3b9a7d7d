// The game window with its OpenGL context: frames, display modes and the timestamped input
// events of the window and its devices. Key codes and names are in platform/keys.h, devices and
// axes in platform/input.h.
#pragma once

struct Window;

enum {
  kWindowFullscreen = 0x200,  // open flag and mode request flag: fullscreen instead of windowed
  kEventRingSize = 256,       // events a window keeps between two reads
};

// What frame_begin hands out: the client area of this frame in pixels. pixels is null, stride
// and reserved are 0 for an OpenGL window.
struct FrameInfo {
  void *pixels;
  int width;
  int height;
  int stride;
  int reserved;
};

// A display mode; lists end with an all-zero entry.
struct DisplayMode {
  int width;
  int height;
  int bits;
};

// One input event: a key code (platform/keys.h), 1 press or 0 release, stamped on the clock of
// time_now with the moment it happened.
struct InputEvent {
  int code;
  int pressed;
  int seconds;
  int microseconds;
};

// Opens the game's window with a current OpenGL context (compatibility profile, double
// buffered). flags: the low byte is the colour depth in bits (32 and 24 ask for 8 bits per
// channel, 16 and 15 for 5/6/5 and 5/5/5), kWindowFullscreen opens fullscreen at the listed mode
// nearest above width x height (the desktop mode for 0 x 0); windowed, a width or height of 0
// takes the desktop's. The other arguments are the alpha, depth, stencil and accumulation bits.
// Also finds the input devices. Returns null after a log line when it cannot be opened.
Window *window_open_gl(const char *title, int width, int height, int flags, int alpha_bits,
                       int depth_bits, int stencil_bits, int accumulation_bits);

// Deletes the GL context, closes the devices and the window and frees the record. Null is
// ignored.
void window_close_gl(Window *window);

// A cache of GL objects made in a window's context registers here: window_close_gl calls
// hook(user) with that context still current, just before deleting it, so that the cache deletes
// or forgets every object it holds (ids of a deleted context name nothing, or another context's
// objects). A pair registered again is not added twice; up to 16 pairs. Main thread only.
void window_on_context_close(void (*hook)(void *user), void *user);

// Starts a frame: null (and nothing held) while the window is hidden, minimised or switching
// modes; otherwise the window lock is held until frame_end and the returned record (owned by the
// window) gives this frame's client size. Events are not handed over while a frame is open, but
// window_collect_input stamps them (see there).
FrameInfo *frame_begin(Window *window);

// Presents the frame and releases the window lock; only after a frame_begin that returned a
// FrameInfo. Input that arrives is collected just before and just after the buffer swap.
// Returns 1 when the buffers were swapped, 0 for a window without OpenGL.
int frame_end(Window *window);

// Lets the system's input queue take the input that has arrived, stamped with this moment, also
// while a frame is open; the events are handed over with those stamps by the next event call.
// Input is stamped only when something collects it, so whatever spends long inside a frame
// calls this between its parts (the frame loop does between its drawing passes). Costs a few
// microseconds; does nothing off the window's thread or for null.
void window_collect_input(Window *window);

// Switches to fullscreen (flags & kWindowFullscreen) at the listed mode nearest above width x
// height (the desktop mode when none is large enough or either is 0), or to windowed mode with
// that client size (0 for either: the desktop's). Returns 1 when the switch was made, 0 (with a
// log line) when the system refused it. Asked during a frame, it waits for the next event pump
// and returns 1.
int window_request_mode(Window *window, int width, int height, int flags);

// The display modes: the desktop mode first, then every other mode of 8, 15, 16, 24 or 32 bits
// once, ended by an all-zero entry. Built on the first call and kept for the run; only the
// zero entry when there is no display.
const DisplayMode *display_modes_list();

// The system window behind window (an SDL_Window *), for drivers that need one; null for null.
void *window_hwnd(Window *window);

// Takes the oldest waiting event when it is stamped no later than seconds + microseconds.
// Pumps the window's events first; with nothing to take, polls the active devices once more.
// Returns 1 when an event was taken into *code and *pressed.
int event_next_before(Window *window, int *code, int *pressed, int seconds, int microseconds);

// Takes the oldest waiting event with its stamp. Returns 1 when one was taken.
int event_next_timed(Window *window, int *code, int *pressed, int *seconds, int *microseconds);

// Takes the oldest waiting event. Returns 1 when one was taken.
int event_next(Window *window, int *code, int *pressed);

// Queues an event stamped seconds + microseconds. When kEventRingSize events wait, a press is
// dropped; a release is kept in place of the oldest waiting press (so no control stays held);
// either way the overflow is logged.
void window_post_event(Window *window, int code, int pressed, int seconds, int microseconds);

// Queues an event stamped now.
void window_post_event_now(Window *window, int code, int pressed);

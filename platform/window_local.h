// Platform-internal: the window record, its event ring, SDL event translation, display-mode
// choice and the key-code table behind the keyboard. The decision code here takes plain data,
// so it is tested without a display.
#pragma once

#include <pthread.h>
#include <stdint.h>

#include <SDL.h>

#include "platform/grow_array.h"
#include "platform/input.h"
#include "platform/window.h"

// One queued event: the key code with the top bit set for a release, and its stamp.
struct EventSlot {
  uint32_t code;
  int seconds;
  int microseconds;
};

// The window's event queue; events leave in the order they were put.
struct EventRing {
  int head;
  int count;
  EventSlot slots[kEventRingSize];
};

// What event_ring_put did.
enum {
  kRingDroppedNew = 0,     // full: the new event (a press) was dropped
  kRingStored = 1,         // stored
  kRingReplacedOlder = 2,  // full: an older event made room for the new release
};

// Puts an event at the tail. When the ring is full a press is dropped, and a release takes the
// place of the oldest waiting press (of the oldest event when none waits); *dropped_code then
// gets the code that was lost (release bit cleared). Returns one of the values above.
int event_ring_put(EventRing *ring, int code, int pressed, int seconds, int microseconds,
                   int *dropped_code);

// Takes the head event into the outputs (any may be null). Returns 1, or 0 when empty.
int event_ring_take(EventRing *ring, int *code, int *pressed, int *seconds, int *microseconds);

// Takes the head event only when its stamp is not later than seconds + microseconds.
int event_ring_take_before(EventRing *ring, int *code, int *pressed, int seconds, int microseconds);

// Turns SDL's input events into game events: keyboard keys through the set-1 code table, the
// control characters 8, 9, 13, 27 and 127 from their keys (SDL's text never carries them),
// Latin-1 text, the three mouse buttons, and one close event for SDL's pair of window-close and
// quit.
struct EventTranslator {
  int close_seen;  // a window close came in this pump: the quit that follows it is the same click
};

struct GameEvent {
  int code;
  int pressed;
  int stamp_now;  // 1: stamp with the moment of reading (the close button), 0: the event's own
};

enum { kMaxGameEventsPerSdlEvent = 32 };

// Fills out with the game events of one SDL event and returns how many (0 for events that are
// not input). translator_end_pump must follow every pump.
int translate_sdl_event(EventTranslator *translator, const SDL_Event *event,
                        GameEvent out[kMaxGameEventsPerSdlEvent]);
void translator_end_pump(EventTranslator *translator);

// The game's key code (0x1000 + set-1 scan code) of an SDL scancode, 0 for keys it has none for.
int key_code_from_sdl_scancode(int sdl_scancode);

// The SDL scancode of a set-1 scan code (0..0x1ff), SDL_SCANCODE_UNKNOWN when there is none.
int sdl_scancode_from_scan_code(int scan_code);

// Milliseconds of the platform clock at which an SDL event stamped sdl_stamp (SDL ticks, 32
// bits) happened, given both clocks read together at the moment of reading (now_ms, sdl_now):
// never later than now_ms.
long long stamp_from_sdl(uint32_t sdl_stamp, uint64_t sdl_now, long long now_ms);

// A display mode as the system reports it.
struct SystemMode {
  int width;
  int height;
  int bits;
  int refresh;
};

// Builds the mode list (malloc'ed, ended by a zero entry, or null when memory runs out) from the
// desktop mode (null when unknown) and the system's modes, logging each as it goes.
DisplayMode *display_modes_build(const SystemMode *desktop, const SystemMode *modes, int count);

// The fullscreen size for a request of width x height: among the listed modes at least that
// large, the one with the least excess width + height (the first on a tie); the desktop size
// when none is large enough or either is 0.
void display_mode_choose(const DisplayMode *list, int width, int height, int desktop_width,
                         int desktop_height, int *chosen_width, int *chosen_height);

// Replaces the list display_modes_list returns (for tests: a mode list the display lacks); null
// goes back to the system's list.
void display_modes_override(const DisplayMode *list);

// 1 when a window with these SDL window flags has something to draw on.
int window_flags_drawable(uint32_t sdl_flags);

struct Window {
  char *title;
  int request_width, request_height, colour_bits;
  int resizable, threaded, fullscreen;
  int client_width, client_height;        // as last reported by the system
  int fullscreen_width, fullscreen_height;  // the display mode in use when fullscreen
  pthread_t owner;                        // the thread that opened it: the only one that pumps
  pthread_mutex_t window_lock;            // frame_begin..frame_end, and the suspended flag
  pthread_mutex_t input_lock;             // the event ring
  int suspended;                          // switching modes: no frame is drawn
  int closing;
  int frame_open;                         // between frame_begin and frame_end (owner thread)
  EventRing ring;
  InputDeviceList devices;
  GrowArray *axis_names;                  // const char *, ended by null
  EventTranslator translator;
  int mode_pending, mode_width, mode_height, mode_flags;  // a request made during a frame
  int joystick_service;                   // holds SDL's joystick subsystem
  SDL_Window *sdl_window;
  SDL_GLContext gl_context;
  FrameInfo frame;
};

// A window record without a system window (the part that input and events need), or null when
// memory runs out. Freed with window_record_free.
Window *window_record_create(const char *title);
void window_record_free(Window *window);

// Reads the system's pending events into the ring (window events, keys, buttons, devices).
// Does nothing off the owner thread, while a frame is open or without a system window.
void window_pump(Window *window);

// Starts SDL's video on the user's display (like SDL_InitSubSystem with SDL_INIT_VIDEO, and
// ended the same way). A busy X server now and then refuses a new connection for a moment
// (EAGAIN), and SDL then quietly takes an off-screen stand-in whose window nobody sees; such a
// start is undone and tried again, up to a second, unless SDL_VIDEODRIVER asks for that driver.
// Returns 0 with SDL's error set when no display can be reached.
int video_start();

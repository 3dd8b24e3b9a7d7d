// The real window on a display (Xvfb with Mesa in the test run): frames, the GL context, mode
// requests, and events from SDL's own queue. Every case fails when there is no display.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <set>
#include <sstream>
#include <string>

#include <SDL.h>
#include <SDL_opengl.h>

#include "platform/clock.h"
#include "platform/input.h"
#include "platform/keys.h"
#include "platform/keys_local.h"
#include "platform/window.h"
#include "platform/window_local.h"
#include "screen_capture.h"
#include "support/test_display.h"

namespace {

class WindowDisplay : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(test_display_available()) << "no display: the suites run under xvfb-run";
  }
  void TearDown() override {
    window_close_gl(window);
    display_modes_override(nullptr);
  }
  void open(int width = 320, int height = 240) {
    window = window_open_gl("Kestrax test", width, height, 32, 0, 16, 0, 0);
    ASSERT_NE(nullptr, window);
  }
  // Pumps and takes events for up to a second, until one with code arrives.
  int wait_for(int code, int *pressed, long long *stamp_ms) {
    for (int tries = 0; tries < 500; tries++) {
      int got, got_pressed, seconds, microseconds;
      while (event_next_timed(window, &got, &got_pressed, &seconds, &microseconds)) {
        if (got != code) continue;
        *pressed = got_pressed;
        *stamp_ms = seconds * 1000LL + microseconds / 1000;
        return 1;
      }
      sleep_for(0, 2000, nullptr, nullptr);
    }
    return 0;
  }
  // The client size frame_begin reports once it settles on width x height, or the last seen.
  std::pair<int, int> frame_size_after_pumping(int width, int height) {
    std::pair<int, int> size = {0, 0};
    for (int tries = 0; tries < 200; tries++) {
      int code, pressed;
      while (event_next(window, &code, &pressed)) {
      }
      if (FrameInfo *frame = frame_begin(window)) {
        size = {frame->width, frame->height};
        frame_end(window);
        if (size.first == width && size.second == height) break;
      }
      sleep_for(0, 5000, nullptr, nullptr);
    }
    return size;
  }
  Window *window = nullptr;
};

// The platform clock and SDL's tick count, read one after the other. A stamp is the platform
// clock at the pump less SDL's count of the event's age, and SDL counts from its own start,
// rounding towards zero (so up, in part of each second): a stamp can lie 2 ms from what the
// platform clock read at the event's moment. Both clocks read around the event and around the
// pump bound it exactly, however long the test is held up in between.
struct Moment {
  long long ms;
  long long ticks;
};
Moment moment_now() { return {time_now_ms(), (long long)SDL_GetTicks64()}; }

// The earliest and the latest stamp of an event that SDL stamped between the moments sent and
// seen, and that the pump took between before_read and after_read: the event's tick count lies
// between the first two tick counts, the pump's clock reading and tick count between the last
// two.
long long earliest_stamp(const Moment &sent, const Moment &before_read, const Moment &after_read) {
  return before_read.ms - (after_read.ticks - sent.ticks);
}
long long latest_stamp(const Moment &seen, const Moment &before_read, const Moment &after_read) {
  return after_read.ms - (before_read.ticks - seen.ticks);
}

// Clears to (0.2, 0.4, 0.6) and draws, in the game's fixed-function way, a red quad over the
// left half; returns the frame's size.
std::pair<int, int> draw_test_frame(FrameInfo *frame) {
  glViewport(0, 0, frame->width, frame->height);
  glClearColor(0.2f, 0.4f, 0.6f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glColor3f(1, 0, 0);
  glBegin(GL_QUADS);
  glVertex2f(-1, -1);
  glVertex2f(0, -1);
  glVertex2f(0, 1);
  glVertex2f(-1, 1);
  glEnd();
  return {frame->width, frame->height};
}

TEST_F(WindowDisplay, ClearsDrawsInImmediateModeSwapsAndReadsBack) {
  open();
  FrameInfo *frame = frame_begin(window);
  ASSERT_NE(nullptr, frame);
  EXPECT_EQ(std::make_pair(320, 240), draw_test_frame(frame));
  EXPECT_EQ(nullptr, frame->pixels);
  unsigned char left[4] = {}, right[4] = {};
  glReadPixels(40, 120, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, left);
  glReadPixels(280, 120, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, right);
  EXPECT_EQ(GL_NO_ERROR, (int)glGetError());
  EXPECT_EQ(255, left[0]);
  EXPECT_EQ(0, left[1]);
  EXPECT_EQ(0, left[2]);
  EXPECT_NEAR(51, right[0], 1);
  EXPECT_NEAR(102, right[1], 1);
  EXPECT_NEAR(153, right[2], 1);
  GLint depth_bits = 0;
  glGetIntegerv(GL_DEPTH_BITS, &depth_bits);
  EXPECT_GE(depth_bits, 16);
  EXPECT_EQ(1, frame_end(window));

  // What the swap put on the screen, read back from the X server, which presents it a little
  // later. Other tests' windows may cover this one meanwhile, so it is raised and drawn again
  // until the screen shows it.
  unsigned long shown_right = 0, shown_left = 0;
  for (int frames = 0; frames < 20; frames++) {
    for (int tries = 0; tries < 10 && shown_right != 0x336699; tries++) {
      sleep_for(0, 10000, nullptr, nullptr);
      ASSERT_EQ(1, screen_pixel(window_hwnd(window), 280, 120, &shown_right));
      ASSERT_EQ(1, screen_pixel(window_hwnd(window), 40, 120, &shown_left));
    }
    if (shown_right == 0x336699 && shown_left == 0xff0000) break;
    SDL_RaiseWindow((SDL_Window *)window_hwnd(window));
    ASSERT_NE(nullptr, frame = frame_begin(window));
    draw_test_frame(frame);
    frame_end(window);
  }
  EXPECT_EQ(0x336699ul, shown_right);
  EXPECT_EQ(0xff0000ul, shown_left);
}

TEST_F(WindowDisplay, ContextOffersTheExtensionsTheGameUses) {
  open();
  const char *extensions = (const char *)glGetString(GL_EXTENSIONS);
  ASSERT_NE(nullptr, extensions);
  std::set<std::string> offered;
  std::istringstream words(extensions);
  for (std::string word; words >> word;) offered.insert(word);
  for (const char *wanted : {"GL_ARB_multitexture", "GL_ARB_vertex_shader", "GL_ARB_fragment_shader",
                             "GL_SGIS_generate_mipmap", "GL_EXT_framebuffer_object"})
    EXPECT_TRUE(offered.count(wanted)) << wanted;
}

TEST_F(WindowDisplay, CloseButtonGivesExactlyOneCloseEvent) {
  open();
  SDL_Event event = {};
  event.type = SDL_WINDOWEVENT;
  event.window.event = SDL_WINDOWEVENT_CLOSE;
  event.window.windowID = SDL_GetWindowID((SDL_Window *)window_hwnd(window));
  ASSERT_EQ(1, SDL_PushEvent(&event));
  event = {};
  event.type = SDL_QUIT;
  ASSERT_EQ(1, SDL_PushEvent(&event));
  int closes = 0, code, pressed;
  for (int tries = 0; tries < 20; tries++) {
    while (event_next(window, &code, &pressed))
      if (code == kKeyClose) closes += pressed ? 1 : 100;
    sleep_for(0, 2000, nullptr, nullptr);
  }
  EXPECT_EQ(1, closes);
}

TEST_F(WindowDisplay, HiddenWindowGivesNoFrameAndHoldsNoLock) {
  open();
  SDL_Window *sdl = (SDL_Window *)window_hwnd(window);
  SDL_HideWindow(sdl);
  EXPECT_EQ(nullptr, frame_begin(window));
  ASSERT_EQ(0, pthread_mutex_trylock(&window->window_lock));
  pthread_mutex_unlock(&window->window_lock);
  SDL_ShowWindow(sdl);
  FrameInfo *frame = frame_begin(window);
  ASSERT_NE(nullptr, frame);
  EXPECT_EQ(EBUSY, pthread_mutex_trylock(&window->window_lock));
  frame_end(window);
}

TEST_F(WindowDisplay, WindowedRequestsResizeAlsoWhenMadeDuringAFrame) {
  open();
  EXPECT_EQ(1, window_request_mode(window, 400, 300, 0));
  EXPECT_EQ(std::make_pair(400, 300), frame_size_after_pumping(400, 300));
  ASSERT_NE(nullptr, frame_begin(window));
  EXPECT_EQ(1, window_request_mode(window, 360, 270, 0));  // waits for the next pump
  frame_end(window);
  EXPECT_EQ(std::make_pair(360, 270), frame_size_after_pumping(360, 270));
}

TEST_F(WindowDisplay, RefusedModeChangeReportsFailure) {
  open();
  // A listed mode the display cannot show.
  const DisplayMode fake[] = {{8192, 8192, 24}, {0, 0, 0}};
  display_modes_override(fake);
  EXPECT_EQ(0, window_request_mode(window, 8000, 8000, kWindowFullscreen));
  display_modes_override(nullptr);
  EXPECT_NE(0, frame_size_after_pumping(320, 240).first);  // not left suspended
}

TEST_F(WindowDisplay, ModeListStartsWithTheDesktopMode) {
  const DisplayMode *modes = display_modes_list();
  ASSERT_NE(0, modes[0].width);
  // The screen's size as the X server itself gives it (SDL's video started again in one process
  // now and then reports a stand-in display instead).
  int width = 0, height = 0;
  ASSERT_EQ(1, screen_size(&width, &height));
  EXPECT_EQ(width, modes[0].width);
  EXPECT_EQ(height, modes[0].height);
}

// Events are read while the game sleeps, so their stamps are close to the moment they came.
TEST_F(WindowDisplay, SleepingPumpsEventsWithTimelyStamps) {
  open();
  int code, pressed;
  while (event_next(window, &code, &pressed)) {
  }
  SDL_Event event = {};
  event.type = SDL_KEYDOWN;
  event.key.state = SDL_PRESSED;
  event.key.keysym.scancode = SDL_SCANCODE_RCTRL;
  Moment before_push = moment_now();
  ASSERT_EQ(1, SDL_PushEvent(&event));
  Moment pushed = moment_now();
  sleep_for(0, 30000, nullptr, nullptr);
  Moment slept = moment_now();
  EXPECT_EQ(1, window->ring.count);
  int seconds, microseconds;
  ASSERT_EQ(1, event_next_timed(window, &code, &pressed, &seconds, &microseconds));
  EXPECT_EQ(0x111d, code);
  long long stamp_ms = seconds * 1000LL + microseconds / 1000;
  // Pumped at some moment of the sleep.
  EXPECT_GE(stamp_ms, earliest_stamp(before_push, pushed, slept));
  EXPECT_LE(stamp_ms, latest_stamp(pushed, pushed, slept));
}

// A frame that keeps the game busy does not move its input later: the stamp is the moment SDL
// got the event, not the moment the game read it.
TEST_F(WindowDisplay, StampIsTheMomentOfTheEventNotOfTheRead) {
  open();
  int code, pressed;
  while (event_next(window, &code, &pressed)) {
  }
  SDL_Event event = {};
  event.type = SDL_KEYUP;
  event.key.state = SDL_RELEASED;
  event.key.keysym.scancode = SDL_SCANCODE_SPACE;
  Moment before_push = moment_now();
  ASSERT_EQ(1, SDL_PushEvent(&event));
  Moment pushed = moment_now();
  while (time_now_ms() < pushed.ms + 40) {
  }
  int seconds, microseconds;
  Moment before_read = moment_now();
  ASSERT_EQ(1, event_next_timed(window, &code, &pressed, &seconds, &microseconds));
  Moment after_read = moment_now();
  EXPECT_EQ(0x1039, code);
  EXPECT_EQ(0, pressed);
  long long stamp_ms = seconds * 1000LL + microseconds / 1000;
  EXPECT_GE(stamp_ms, earliest_stamp(before_push, before_read, after_read));
  EXPECT_LE(stamp_ms, latest_stamp(pushed, before_read, after_read));
}

TEST_F(WindowDisplay, SystemKeyNamesAreAsciiAndReadBack) {
  open();
  key_names_set_system_source(nullptr, nullptr);
  for (int code = kKeyFirst; code <= kKeyLast; code++) {
    const char *name = key_name_from_code(window, code);
    ASSERT_NE(nullptr, name);
    for (const char *p = name; *p; p++) ASSERT_TRUE(*p >= 32 && *p <= 126) << name;
    int back = 0;
    EXPECT_EQ(1, key_code_from_name(window, &back, name));
    EXPECT_EQ(code, back) << "'" << name << "'";
  }
}

TEST_F(WindowDisplay, VirtualStickButtonIsStampedNoLaterThanNow) {
  SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
  ASSERT_EQ(0, SDL_InitSubSystem(SDL_INIT_JOYSTICK));
  SDL_VirtualJoystickDesc desc = {};
  desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
  desc.naxes = 2;
  desc.nbuttons = 2;
  desc.name = "Kx Display Pad";
  int index = SDL_JoystickAttachVirtualEx(&desc);
  ASSERT_GE(index, 0) << SDL_GetError();
  open();
  int code = 0;
  ASSERT_EQ(1, key_code_from_name(window, &code, "KxDisplayPad.key[1]"));
  SDL_Joystick *stick = SDL_JoystickFromInstanceID(SDL_JoystickGetDeviceInstanceID(index));
  ASSERT_NE(nullptr, stick);
  Moment before = moment_now();
  SDL_JoystickSetVirtualButton(stick, 1, 1);
  int pressed = 0;
  long long stamp_ms = 0;
  ASSERT_EQ(1, wait_for(code, &pressed, &stamp_ms));
  Moment after = moment_now();
  EXPECT_EQ(1, pressed);
  // SDL stamps the button when a pump updates the sticks, after it was set.
  EXPECT_GE(stamp_ms, earliest_stamp(before, before, after));
  EXPECT_LE(stamp_ms, after.ms);
  window_close_gl(window);
  window = nullptr;
  SDL_JoystickDetachVirtual(index);
  SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
}

TEST_F(WindowDisplay, InputDuringALongFrameIsStampedAtItsMoment) {
  open();
  int code, pressed;
  while (event_next(window, &code, &pressed)) {
  }
  // A frame of about 160 ms: a press and a release of A and then of B, 40 ms apart, each sent
  // while the frame is open, with the drawing collecting input between its parts.
  ASSERT_NE(nullptr, frame_begin(window));
  struct Sent {
    const char *keysym;
    int press;
    Moment sent, seen;
  } sent[4] = {{"a", 1, {}, {}}, {"a", 0, {}, {}}, {"b", 1, {}, {}}, {"b", 0, {}, {}}};
  for (Sent &s : sent) {
    int before = SDL_PeepEvents(nullptr, 1000, SDL_PEEKEVENT, SDL_KEYDOWN, SDL_KEYUP);
    s.sent = moment_now();
    ASSERT_TRUE(screen_send_key(window_hwnd(window), s.keysym, s.press));
    // A drawing pass, then the collection between passes; until SDL holds the key.
    int held = 0;
    for (int tries = 0; tries < 20000 && !held; tries++) {
      sleep_for(0, 1000, nullptr, nullptr);
      window_collect_input(window);
      held = SDL_PeepEvents(nullptr, 1000, SDL_PEEKEVENT, SDL_KEYDOWN, SDL_KEYUP) > before;
    }
    s.seen = moment_now();
    ASSERT_TRUE(held) << s.keysym;
    sleep_for(0, 40000, nullptr, nullptr);  // a long pass that collects nothing
  }
  frame_end(window);

  const int codes[2] = {key_code_from_sdl_scancode(SDL_SCANCODE_A),
                        key_code_from_sdl_scancode(SDL_SCANCODE_B)};
  int taken = 0, codes_taken[4], pressed_taken[4], seconds, microseconds;
  long long stamps[4];
  Moment before_read = moment_now();
  while (taken < 4 && event_next_timed(window, &code, &pressed, &seconds, &microseconds)) {
    if (code != codes[0] && code != codes[1]) continue;
    codes_taken[taken] = code;
    pressed_taken[taken] = pressed;
    stamps[taken++] = seconds * 1000LL + microseconds / 1000;
  }
  Moment after_read = moment_now();
  ASSERT_EQ(4, taken);
  long long previous_step = -1;
  for (int i = 0; i < 4; i++) {
    EXPECT_EQ(codes[i / 2], codes_taken[i]) << i;
    EXPECT_EQ(sent[i].press, pressed_taken[i]) << i;
    // Stamped between the moment it was sent and the collection that saw it, not when the frame
    // ended; so each lands in a later step (1/128 s) than the one before.
    EXPECT_GE(stamps[i], earliest_stamp(sent[i].sent, before_read, after_read)) << i;
    EXPECT_LE(stamps[i], latest_stamp(sent[i].seen, before_read, after_read)) << i;
    long long step = stamps[i] * 128 / 1000;
    EXPECT_GT(step, previous_step) << i;
    previous_step = step;
  }
}

}  // namespace

// The event ring, the event calls of a window and the translation of SDL's events, all without a
// display: the SDL events are made up here.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "platform/input.h"
#include "platform/keys.h"
#include "platform/window.h"
#include "platform/window_local.h"

namespace {

// Follows input events through their stages, each tested apart: translate_sdl_event turns one SDL
// event into code and pressed pairs, event_ring_put queues events with a seconds and microseconds
// stamp, and event_ring_take or a window's event_next calls hand them out oldest first. Posting to
// a window fills its ring, and asking an empty ring for an event first polls the active devices.
// The translator keeps state between events until translator_end_pump. A Taken is one event as it
// left the ring.
struct Taken {
  int code, pressed, seconds, microseconds;
};

// Leaves the ring empty, so a test can fill the same ring again afterwards.
std::vector<Taken> drain(EventRing *ring) {
  std::vector<Taken> out;
  Taken t;
  while (event_ring_take(ring, &t.code, &t.pressed, &t.seconds, &t.microseconds)) out.push_back(t);
  return out;
}

TEST(EventRing, KeepsOrderAndDropsTheNewPressWhenFull) {
  EventRing ring = {};
  const int kDeviceButton = 0x7fff0000 + 5;  // the highest identifier, next to the release bit
  for (int i = 0; i < kEventRingSize; i++) {
    // Multiples of three are both even and odd, so the highest code goes in as a release (i = 0)
    // and as a press (i = 3) and must come out unchanged both times.
    int code = i % 3 == 0 ? kDeviceButton : 0x1000 + i;
    ASSERT_EQ(kRingStored, event_ring_put(&ring, code, i % 2, 7, i * 1000, nullptr));
  }
  int dropped = 0;
  // A full ring refuses a new press and reports its code through the last argument; the events
  // already waiting keep their places and values, as the loop below checks.
  EXPECT_EQ(kRingDroppedNew, event_ring_put(&ring, 0x1039, 1, 8, 0, &dropped));
  EXPECT_EQ(0x1039, dropped);
  std::vector<Taken> taken = drain(&ring);
  ASSERT_EQ((size_t)kEventRingSize, taken.size());
  for (int i = 0; i < kEventRingSize; i++) {
    EXPECT_EQ(i % 3 == 0 ? kDeviceButton : 0x1000 + i, taken[i].code) << i;
    EXPECT_EQ(i % 2, taken[i].pressed) << i;
    EXPECT_EQ(i * 1000, taken[i].microseconds) << i;
  }
  // An empty ring answers 0, and the output pointers may be null here.
  EXPECT_EQ(0, event_ring_take(&ring, nullptr, nullptr, nullptr, nullptr));
}

// The throttle was pressed and taken; while the game is busy the ring fills; the throttle's
// release must still arrive, or the bike rides on by itself.
TEST(EventRing, ReleaseIntoFullRingTakesThePlaceOfTheOldestPress) {
  EventRing ring = {};
  event_ring_put(&ring, 0x1010, 0, 1, 0, nullptr);  // another key's release comes first
  // One release and kEventRingSize - 1 presses fill the ring exactly, so the next put has to make
  // room.
  for (int i = 1; i < kEventRingSize; i++) event_ring_put(&ring, 'a', 1, 1, i, nullptr);
  int dropped = 0;
  // The victim is the oldest press, not the oldest event: the release of 0x1010 at the front
  // survives, and the new release joins at the back.
  EXPECT_EQ(kRingReplacedOlder, event_ring_put(&ring, 0x111d, 0, 2, 0, &dropped));
  EXPECT_EQ('a', dropped);
  std::vector<Taken> taken = drain(&ring);
  ASSERT_EQ((size_t)kEventRingSize, taken.size());
  EXPECT_EQ(0x1010, taken.front().code);
  EXPECT_EQ(0, taken.front().pressed);
  EXPECT_EQ(2, taken[1].microseconds);  // the first press ('a' at 1 us) made room
  EXPECT_EQ(0x111d, taken.back().code);
  EXPECT_EQ(0, taken.back().pressed);

  // Only releases waiting: the oldest goes.
  for (int i = 0; i < kEventRingSize; i++) event_ring_put(&ring, 0x1000 + i, 0, 3, 0, nullptr);
  // With no press to give up, 0x1000 at the front is lost and 0x1001 becomes the oldest.
  EXPECT_EQ(kRingReplacedOlder, event_ring_put(&ring, 0x11ff, 0, 4, 0, &dropped));
  EXPECT_EQ(0x1000, dropped);
  taken = drain(&ring);
  EXPECT_EQ(0x1001, taken.front().code);
  EXPECT_EQ(0x11ff, taken.back().code);
}

TEST(EventRing, TakeBeforeTakesStampsUpToTheMoment) {
  // The moment itself is included, and seconds count before microseconds: 9.999000 comes before
  // 10.000000 although its microsecond part is larger.
  struct {
    int seconds, microseconds;  // the event's stamp
    int before_seconds, before_microseconds;
    int taken;
  } cases[] = {
      {10, 500000, 10, 500000, 1}, {10, 500000, 10, 499999, 0}, {9, 999000, 10, 0, 1},
      {11, 0, 10, 999999, 0},      {10, 0, 10, 0, 1},
  };
  for (const auto &c : cases) {
    EventRing ring = {};
    event_ring_put(&ring, 0x1039, 1, c.seconds, c.microseconds, nullptr);
    int code = 0, pressed = 0;
    EXPECT_EQ(c.taken, event_ring_take_before(&ring, &code, &pressed, c.before_seconds,
                                              c.before_microseconds))
        << c.seconds << "." << c.microseconds << " before " << c.before_seconds << "."
        << c.before_microseconds;
    // An event that is too late stays in the ring for a later call.
    EXPECT_EQ(c.taken ? 0 : 1, ring.count);
  }
}

// Hooks are plain functions, so the count lives outside the fixture; SetUp sets it back to zero
// for each test.
int poll_calls;
// Posts a press of the device's button 1, whose code is the device identifier plus the button
// number.
void fake_poll(InputDevice *device) {
  poll_calls++;
  window_post_event(device->window, device->id + 1, 1, 20, 0);
}
// The hooks are filled by position, and the polling one is the fifth.
const InputDeviceHooks kPollingHooks = {nullptr, nullptr, nullptr, nullptr, fake_poll, nullptr};

class WindowEvents : public ::testing::Test {
 protected:
  void SetUp() override {
    window = window_record_create("events");
    ASSERT_NE(nullptr, window);
    poll_calls = 0;
  }
  void TearDown() override { window_record_free(window); }
  // The identifier is taken before the device joins the list. A second device called "poller" then
  // gets a different one, because device_id_from_name steps past those in use. After
  // input_device_add the device belongs to the window's list, and no test frees it.
  InputDevice *add_polling_device(int active) {
    InputDevice *device = (InputDevice *)calloc(1, sizeof(InputDevice));
    strcpy(device->name, "poller");
    device->id = device_id_from_name(window, device->name);
    device->button_count = 2;
    device->active = active;
    device->hooks = &kPollingHooks;
    input_device_add(window, device);
    return device;
  }
  Window *window = nullptr;
};

// A key pressed and released inside one step comes out as a press and then a release, each
// with its own stamp; a step that ends between them takes only the press.
TEST_F(WindowEvents, PressAndReleaseWithinOneStepKeepTheirStamps) {
  window_post_event(window, 0x1039, 1, 100, 2000);
  window_post_event(window, 0x1039, 0, 100, 6000);
  int code = 0, pressed = 0, seconds = 0, microseconds = 0;
  // The step ends at 100.005000: the press at 100.002000 is inside it, the release at 100.006000
  // is not. A second call for the same step therefore finds nothing, although the ring still holds
  // the release.
  EXPECT_EQ(1, event_next_before(window, &code, &pressed, 100, 5000));
  EXPECT_EQ(0x1039, code);
  EXPECT_EQ(1, pressed);
  EXPECT_EQ(0, event_next_before(window, &code, &pressed, 100, 5000));
  // event_next_timed has no time limit, so it hands out the release that the step left behind,
  // together with its stamp.
  EXPECT_EQ(1, event_next_timed(window, &code, &pressed, &seconds, &microseconds));
  EXPECT_EQ(0, pressed);
  EXPECT_EQ(100, seconds);
  EXPECT_EQ(6000, microseconds);
  EXPECT_EQ(0, event_next(window, &code, &pressed));
}

TEST_F(WindowEvents, EmptyRingPollsOnlyActiveDevices) {
  int code = 0, pressed = 0;
  // An inactive device has the same polling hook, so a poll that ignored the active field would
  // show in poll_calls.
  add_polling_device(0);
  EXPECT_EQ(0, event_next(window, &code, &pressed));
  EXPECT_EQ(0, poll_calls);
  InputDevice *device = add_polling_device(1);
  // The event posted by the poll is returned by the very call that polled; the caller does not
  // have to ask twice.
  EXPECT_EQ(1, event_next(window, &code, &pressed));
  EXPECT_EQ(device->id + 1, code);
  EXPECT_EQ(1, poll_calls);
  // The ring is not empty: no poll.
  window_post_event_now(window, 'k', 1);
  // The count stays at 1 because the waiting 'k' is handed out before any device is asked.
  EXPECT_EQ(1, event_next(window, &code, &pressed));
  EXPECT_EQ('k', code);
  EXPECT_EQ(1, poll_calls);
}

SDL_Event key_event(Uint32 type, SDL_Scancode scancode) {
  SDL_Event event = {};
  event.type = type;
  event.key.keysym.scancode = scancode;
  event.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
  return event;
}

SDL_Event text_event(const char *text) {
  SDL_Event event = {};
  event.type = SDL_TEXTINPUT;
  // snprintf cuts a text that is longer than SDL's fixed array and still ends it with a zero.
  snprintf(event.text.text, sizeof event.text.text, "%s", text);
  return event;
}

// The state field stays zero even for a press, so the translation has to take pressed or released
// from the event type.
SDL_Event button_event(Uint32 type, Uint8 button) {
  SDL_Event event = {};
  event.type = type;
  event.button.button = button;
  return event;
}

SDL_Event window_close_event() {
  SDL_Event event = {};
  event.type = SDL_WINDOWEVENT;
  event.window.event = SDL_WINDOWEVENT_CLOSE;
  return event;
}

SDL_Event quit_event() {
  SDL_Event event = {};
  event.type = SDL_QUIT;
  return event;
}

// The buffer has room for the most game events one SDL event can make; only the returned count of
// entries is filled. Stamps are left out of the result.
std::vector<std::pair<int, int>> translate(EventTranslator *translator, const SDL_Event &event) {
  GameEvent out[kMaxGameEventsPerSdlEvent];
  int count = translate_sdl_event(translator, &event, out);
  std::vector<std::pair<int, int>> result;
  for (int i = 0; i < count; i++) result.push_back({out[i].code, out[i].pressed});
  return result;
}

TEST(EventTranslation, SdlEventsBecomeGameEvents) {
  using Events = std::vector<std::pair<int, int>>;
  // Keys such as Backspace, Tab and Enter give two events on a press, the key and its control
  // character, but one on release. A letter key gives just its key code, since its character
  // arrives as a separate text event. In texts, e-acute becomes the single code 0xe9, while the
  // euro sign, beyond 0xff, and an incomplete UTF-8 sequence give nothing.
  struct {
    SDL_Event event;
    Events expected;
  } cases[] = {
      {key_event(SDL_KEYDOWN, SDL_SCANCODE_RCTRL), {{0x111d, 1}}},
      {key_event(SDL_KEYUP, SDL_SCANCODE_RCTRL), {{0x111d, 0}}},
      {key_event(SDL_KEYDOWN, SDL_SCANCODE_BACKSPACE), {{0x100e, 1}, {8, 1}}},
      {key_event(SDL_KEYUP, SDL_SCANCODE_BACKSPACE), {{0x100e, 0}}},
      {key_event(SDL_KEYDOWN, SDL_SCANCODE_TAB), {{0x100f, 1}, {9, 1}}},
      {key_event(SDL_KEYDOWN, SDL_SCANCODE_RETURN), {{0x101c, 1}, {13, 1}}},
      {key_event(SDL_KEYDOWN, SDL_SCANCODE_KP_ENTER), {{0x111c, 1}, {13, 1}}},
      {key_event(SDL_KEYDOWN, SDL_SCANCODE_ESCAPE), {{0x1001, 1}, {27, 1}}},
      {key_event(SDL_KEYDOWN, SDL_SCANCODE_DELETE), {{0x1153, 1}, {127, 1}}},
      {key_event(SDL_KEYDOWN, SDL_SCANCODE_A), {{0x101e, 1}}},
      {key_event(SDL_KEYDOWN, SDL_SCANCODE_UNKNOWN), {}},
      {text_event("a"), {{'a', 1}}},
      {text_event("G\xc3\xa9\xe2\x82\xac!"), {{'G', 1}, {0xe9, 1}, {'!', 1}}},  // G e-acute euro !
      {text_event("\xc3"), {}},
      {button_event(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT), {{0x2000, 1}}},
      {button_event(SDL_MOUSEBUTTONUP, SDL_BUTTON_MIDDLE), {{0x2001, 0}}},
      {button_event(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_RIGHT), {{0x2002, 1}}},
      {button_event(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_X1), {}},
  };
  for (const auto &c : cases) {
    // A new translator for each case keeps the state left by one event from changing the next
    // result.
    EventTranslator translator = {};
    EXPECT_EQ(c.expected, translate(&translator, c.event)) << "SDL event type " << c.event.type;
  }
}

// SDL answers a click on the close button with a window close and then a quit.
TEST(EventTranslation, CloseButtonGivesExactlyOneCloseEvent) {
  using Events = std::vector<std::pair<int, int>>;
  const Events close = {{kKeyClose, 1}};
  EventTranslator translator = {};
  EXPECT_EQ(close, translate(&translator, window_close_event()));
  // The quit that follows a window close in the same pump is swallowed, or the game would be asked
  // to close twice.
  EXPECT_EQ(Events{}, translate(&translator, quit_event()));
  // Ending the pump forgets the earlier close, so the next quit counts as a request of its own.
  translator_end_pump(&translator);
  // A quit of its own (a signal) asks to close too, in later pumps as well.
  EXPECT_EQ(close, translate(&translator, quit_event()));
  translator_end_pump(&translator);
  EXPECT_EQ(close, translate(&translator, window_close_event()));
  translator_end_pump(&translator);
  EXPECT_EQ(close, translate(&translator, quit_event()));

  GameEvent out[kMaxGameEventsPerSdlEvent];
  SDL_Event event = window_close_event();
  // No pump ended since the quit above, and the window close still gives an event: a close holds
  // back a later quit, but a quit does not hold back a later close.
  ASSERT_EQ(1, translate_sdl_event(&translator, &event, out));
  EXPECT_EQ(1, out[0].stamp_now);
}

TEST(EventTranslation, SdlStampsBecomeClockStampsNeverInTheFuture) {
  // The age of an event on SDL's clock is taken off the present time: 1010 - 1000 = 10 ms, so
  // 50000 becomes 49990. Across the wrap, 0x100000005 - 0xfffffffe is 7 ms. A stamp 10 ms ahead
  // would give a negative age and is held at the present time.
  struct {
    uint32_t sdl_stamp;
    uint64_t sdl_now;
    long long now_ms;
    long long expected;
  } cases[] = {
      {1000, 1010, 50000, 49990},
      {0xfffffffeu, 0x100000005ull, 50000, 49993},  // SDL's 32-bit stamps wrapped
      {1020, 1010, 50000, 50000},                   // stamped after the moment of reading
  };
  for (const auto &c : cases)
    EXPECT_EQ(c.expected, stamp_from_sdl(c.sdl_stamp, c.sdl_now, c.now_ms)) << c.sdl_stamp;
}

TEST(EventTranslation, OnlyShownUnminimisedWindowsAreDrawable) {
  // Being shown is required, so no flags at all means not drawable, and being minimised overrules
  // being shown.
  struct {
    uint32_t flags;
    int drawable;
  } cases[] = {
      {SDL_WINDOW_SHOWN | SDL_WINDOW_OPENGL, 1},
      {SDL_WINDOW_SHOWN | SDL_WINDOW_MINIMIZED, 0},
      {SDL_WINDOW_HIDDEN, 0},
      {0, 0},
  };
  for (const auto &c : cases) EXPECT_EQ(c.drawable, window_flags_drawable(c.flags)) << c.flags;
}

}  // namespace

// The step loop from the player's side: keys and axes through the bindings into the own bike's
// controls (axis ranges, reversed steering, sticky sit/dab, the clutch ramp, the shift
// thresholds), and Esc on the quit page. Events go into a window record's queue as the window
// would post them; no display is needed.
#include <gtest/gtest.h>
#include <math.h>
#include <stdlib.h>

#include <vector>

#include "editor/editor.h"

#include "frontend/command_line.h"
#include "frontend/frame_loop.h"
#include "frontend/frame_loop_local.h"
#include "frontend/menu.h"
#include "platform/input.h"
#include "platform/keys.h"
#include "platform/window.h"
#include "platform/window_local.h"
#include "race/net_client.h"
#include "race/race_progress.h"
#include "race/race_tick.h"
#include "sim/bike.h"
#include "sim/physics_world.h"
#include "terrain/terrain.h"
#include "ui/settings.h"
#include "ui/widgets.h"

namespace {

// Key codes the test binds; any codes of the keyboard range do.
enum { kLeft = 0x1001, kRight, kThrottle, kClutch, kDab, kUpshift, kDownshift, kEsc, kOther };

// One axis whose value the test sets.
int axis_value;
int read_axis(InputDevice *, int) { return axis_value; }
const InputDeviceHooks kAxisHooks = {nullptr, nullptr, nullptr, read_axis, nullptr, nullptr};

class StepLoop : public ::testing::Test {
 protected:
  void SetUp() override {
    static int world = physics_world_create();
    ASSERT_EQ(1, world);
    window = window_record_create("step loop test");
    ASSERT_NE(nullptr, window);
    run_options_defaults(&options);
    context = FrameLoopContext{window, &options, {nullptr, nullptr}, nullptr};
    struct {
      BindingWidget *binding;
      int code;
    } keys[] = {{&binding_left, kLeft},       {&binding_right, kRight},
                {&binding_throttle, kThrottle}, {&binding_clutch, kClutch},
                {&binding_dab, kDab},         {&binding_upshift, kUpshift},
                {&binding_downshift, kDownshift}};
    for (auto &k : keys) {
      *k.binding = BindingWidget{};
      k.binding->key_code = k.code;
    }
    named_keys = NamedKeys{};
    named_keys.esc = kEsc;
    frame_loop_reset();
    step_loop_begin(&context);
    bike = create_bike("crf450(2011)", 0, "1", nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(nullptr, bike);
    bike_table[0] = bike;
    bike_kinds[0] = BIKE_LOCAL;
    viewed_bike = 0;
    frame_loop.own_bike_viewed = 1;
    frame_loop.paused = 1;  // the controls reach the bike; the race itself does not run
    track_dir = "test";
    current_menu = MENU_NONE;
    quit_requested = 0;
    setting_reverse_steering.selected = 0;
    setting_sticky_dab.selected = 0;
    device.hooks = &kAxisHooks;
    axis = AxisHandle{&device, 0};
  }
  void TearDown() override {
    for (BindingWidget *b : binding_list) b->axis = nullptr;
    bike_table[0] = nullptr;
    destroy_bike(bike);
    if (step_joint_group) dJointGroupEmpty(step_joint_group);
    track_dir = nullptr;
    window_record_free(window);
  }
  // One step that takes the given (code, pressed) events.
  void step(std::initializer_list<std::pair<int, int>> events = {}) {
    for (auto &e : events) window_post_event_now(window, e.first, e.second);
    run_step(&context, 0, 1);
  }
  Window *window = nullptr;
  RunOptions options;
  FrameLoopContext context;
  Bike *bike = nullptr;
  InputDevice device = {};
  AxisHandle axis;
};

TEST_F(StepLoop, KeysSteerAndReversedSteeringTurnsThemRound) {
  step({{kLeft, 1}});
  EXPECT_EQ(1.0f, bike->steer) << "Left steers +1";
  step({{kLeft, 0}, {kRight, 1}});
  EXPECT_EQ(-1.0f, bike->steer);
  step({{kLeft, 1}});
  EXPECT_EQ(0.0f, bike->steer) << "both held cancel";
  setting_reverse_steering.selected = 1;
  step({{kLeft, 0}});
  EXPECT_EQ(1.0f, bike->steer) << "Right, reversed";
  // A press and a release in one step leave the control as the release left it.
  step({{kRight, 0}, {kThrottle, 1}, {kThrottle, 0}});
  EXPECT_EQ(0.0f, bike->throttle);
  EXPECT_EQ(0.0f, bike->steer);
}

TEST_F(StepLoop, AxisRangesMapOntoTheControl) {
  binding_throttle.axis = &axis;
  struct Case {
    float low, high;
    int raw;
    float throttle;
  } cases[] = {
      {0.0625f, 0.9375f, 0, 0.0f},         // below the low end
      {0.0625f, 0.9375f, 16384, 0.5f},     // (0.5 - 0.0625) / 0.875
      {0.0625f, 0.9375f, 30720, 1.0f},     // 0.9375 and up: full
      {0.0625f, 0.9375f, 32767, 1.0f},
      {-0.0625f, -0.9375f, -16384, 0.5f},  // an axis captured pushed the other way
      {-0.0625f, -0.9375f, 16384, 0.0f},
      {0.5f, 0.5f, 16384, 0.0f},           // a range of no width reads as released
  };
  for (const Case &c : cases) {
    binding_throttle.axis_low = c.low;
    binding_throttle.axis_high = c.high;
    axis_value = c.raw;
    step();
    EXPECT_FLOAT_EQ(c.throttle, bike->throttle) << c.low << " " << c.high << " " << c.raw;
  }
}

TEST_F(StepLoop, StickySitDabLatchesOnEachPress) {
  step({{kDab, 1}});
  EXPECT_EQ(1.0f, bike->sit_dab);
  step({{kDab, 0}});
  EXPECT_EQ(0.0f, bike->sit_dab) << "not sticky: follows the key";
  setting_sticky_dab.selected = 1;
  const int presses[][2] = {{1, 1}, {0, 1}, {1, 0}, {0, 0}, {1, 1}};  // pressed, latched value
  for (const auto &p : presses) {
    step({{kDab, p[0]}});
    EXPECT_EQ((float)p[1], bike->sit_dab) << "key " << p[0];
  }
}

TEST_F(StepLoop, TheClutchFreesAtOnceAndEngagesOverAQuarterSecond) {
  bike_set_clutch(bike, 1);
  step({{kClutch, 1}});
  EXPECT_EQ(0.0f, bike_get_clutch(bike));
  step({{kClutch, 0}});
  EXPECT_FLOAT_EQ(1.0f / 32, bike_get_clutch(bike)) << "4 x 1/128 s a step";
  for (int i = 1; i < 31; i++) step();
  EXPECT_FLOAT_EQ(31.0f / 32, bike_get_clutch(bike));
  step();
  step();
  EXPECT_EQ(1.0f, bike_get_clutch(bike)) << "32 steps, and it stays engaged";
  // A lever on an axis: 7/8 of the way or more frees it fully, half way holds it at 3/7.
  binding_clutch.axis = &axis;
  binding_clutch.axis_low = 0;
  binding_clutch.axis_high = 1;
  axis_value = 28672;  // 0.875
  step();
  EXPECT_EQ(0.0f, bike_get_clutch(bike));
  axis_value = 16384;  // 0.5: 1 - 8/7 x 0.5 = 3/7, reached from below at 1/32 a step
  for (int i = 0; i < 13; i++) step();
  EXPECT_FLOAT_EQ(13.0f / 32, bike_get_clutch(bike));
  step();
  EXPECT_FLOAT_EQ(3.0f / 7, bike_get_clutch(bike));
}

TEST_F(StepLoop, ShiftsNeedMoreThanHalfAndOneRequestAPress) {
  bike->gear = 1;
  step({{kUpshift, 1}});
  EXPECT_EQ(2, bike->gear);
  step();
  EXPECT_EQ(2, bike->gear) << "held: one shift";
  step({{kUpshift, 0}, {kDownshift, 1}});
  EXPECT_EQ(1, bike->gear);
  step({{kDownshift, 0}});
  // On an axis the request needs more than half: exactly half is no shift.
  binding_upshift.axis = &axis;
  binding_upshift.axis_low = 0;
  binding_upshift.axis_high = 1;
  axis_value = 16384;  // 0.5
  step();
  EXPECT_EQ(1, bike->gear);
  axis_value = 16400;
  step();
  EXPECT_EQ(2, bike->gear);
}

TEST_F(StepLoop, EscOnTheQuitPageKeepsPlayingAndAnyOtherKeyQuits) {
  current_menu = MENU_QUIT;
  step({{kEsc, 1}, {kEsc, 0}});
  EXPECT_EQ(MENU_NONE, current_menu);
  EXPECT_EQ(0, quit_requested);
  // Esc again opens the main menu; the quit page answers any other key by quitting.
  step({{kEsc, 1}});
  EXPECT_EQ(MENU_MAIN, current_menu);
  current_menu = MENU_QUIT;
  step({{kOther, 0}});
  EXPECT_EQ(0, quit_requested) << "a release is no answer";
  step({{kOther, 1}});
  EXPECT_EQ(1, quit_requested);
  // Quit chosen on the main menu: the rest of that step's keys do not answer the quit page, the
  // next step's (of the same frame) do.
  quit_requested = 0;
  current_menu = MENU_MAIN;
  menu_cursor = 8;
  step({{kKeySpaceChar, 1}, {kOther, 1}});
  EXPECT_EQ(MENU_QUIT, current_menu);
  EXPECT_EQ(0, quit_requested);
  step({{kOther, 1}});
  EXPECT_EQ(1, quit_requested);
}

TEST_F(StepLoop, ACapturedKeyIsSpelledAsTheDefaultsAreAndFoundAgainByThatName) {
  struct Case {
    int code;
    const char *name;
  } cases[] = {{0x1000 + 0x1e, "a"}, {0x1000 + 0x11d, "right ctrl"}, {0x1000 + 0x148, "up"},
               {0x1000 + 0x1d5, "0x1d5"}};
  for (const Case &c : cases) {
    capture_binding = &binding_throttle;
    step({{c.code, 1}});
    EXPECT_EQ(nullptr, capture_binding) << c.name;
    EXPECT_STREQ(c.name, binding_throttle.key_name);
    EXPECT_EQ(c.code, binding_throttle.key_code) << c.name;
    int code = 0;
    EXPECT_EQ(1, key_code_from_name(window, &code, binding_throttle.key_name)) << c.name;
    EXPECT_EQ(c.code, code) << c.name;
  }
}

// Key codes of the bindings that act as keys only.
enum { kPause = 0x1101, kStep, kPrevious, kNext, kBound = 0x1020 };

void bind_keys() {
  binding_pause = BindingWidget{};
  binding_pause.key_code = kPause;
  binding_step = BindingWidget{};
  binding_step.key_code = kStep;
  binding_prev = BindingWidget{};
  binding_prev.key_code = kPrevious;
  binding_next = BindingWidget{};
  binding_next.key_code = kNext;
}

TEST_F(StepLoop, TabCyclesTheCamerasWithTheEditorBetweenOnlyWhenEnabled) {
  struct Case {
    int editor;
    std::vector<int> modes;  // after each Tab, from first-person
  } cases[] = {
      {0, {CAMERA_CHASE, CAMERA_FREE, CAMERA_FIRST_PERSON}},
      {1, {CAMERA_EDITOR, CAMERA_CHASE, CAMERA_FREE, CAMERA_FIRST_PERSON}},
  };
  for (const Case &c : cases) {
    editor_enabled = c.editor;
    frame_loop.camera_mode = CAMERA_FIRST_PERSON;
    for (size_t i = 0; i < c.modes.size(); i++) {
      step({{kKeyTabChar, 1}, {kKeyTabChar, 0}});
      EXPECT_EQ(c.modes[i], frame_loop.camera_mode) << "editor " << c.editor << ", Tab " << i + 1;
    }
  }
  editor_enabled = 0;
  // The title stays the title: there is nothing to look at.
  track_dir = nullptr;
  frame_loop.camera_mode = CAMERA_TITLE;
  step({{kKeyTabChar, 1}});
  EXPECT_EQ(CAMERA_TITLE, frame_loop.camera_mode);
}

TEST_F(StepLoop, PreviousAndNextBikeFollowTheRunningOrderAndTheSpyRule) {
  bind_keys();
  running_order_count = 3;
  const int slots[3] = {0, 4, 7};
  for (int r = 0; r < 3; r++) running_order[r].slot = slots[r];
  enum { kOffline = -1 };
  struct Case {
    const char *what;
    int own, viewed, spy, grid;  // grid: kOffline, or the online grid position
    int key, expected;
  } cases[] = {
      {"own bike offline: no peeking", 1, 0, 0, kOffline, kNext, 0},
      {"own bike offline, spy on", 1, 0, 1, kOffline, kNext, 4},
      {"own bike in the online race", 1, 0, 0, 0, kNext, 0},
      {"own bike spectating online", 1, 0, 0, 160, kNext, 4},
      {"watching: previous", 0, 4, 0, kOffline, kPrevious, 0},
      {"watching: next", 0, 4, 0, kOffline, kNext, 7},
      {"the leader keeps the leader", 0, 0, 0, kOffline, kPrevious, 0},
      {"the last keeps the last", 0, 7, 0, kOffline, kNext, 7},
      {"a slot not in the order counts as past the end", 0, 9, 0, kOffline, kPrevious, 7},
  };
  for (const Case &c : cases) {
    frame_loop.own_bike_viewed = c.own;
    viewed_bike = c.viewed;
    spy_mode = c.spy;
    net_socket = c.grid == kOffline ? -1 : 99;  // only whether a socket is open matters here
    net_grid_position = c.grid == kOffline ? 160 : c.grid;
    step({{c.key, 1}, {c.key, 0}});
    EXPECT_EQ(c.expected, viewed_bike) << c.what;
  }
  net_socket = -1;
  net_grid_position = 160;
  spy_mode = 0;
  running_order_count = 0;
  viewed_bike = 0;
}

TEST_F(StepLoop, PauseTogglesOfflineAndStepRunsOneTickWhilePaused) {
  bind_keys();
  int tick = race_clock.tick;
  step();
  EXPECT_EQ(tick, race_clock.tick) << "paused: no tick";
  step({{kStep, 1}, {kStep, 0}});
  EXPECT_EQ(tick + 1, race_clock.tick) << "Step: one tick";
  step({{kPause, 1}, {kPause, 0}});
  EXPECT_EQ(0, frame_loop.paused);
  EXPECT_EQ(tick + 2, race_clock.tick) << "running again in the same step";
  step({{kStep, 1}, {kStep, 0}});
  EXPECT_EQ(tick + 3, race_clock.tick) << "Step is no extra tick while running";
  step({{kPause, 1}});
  EXPECT_EQ(1, frame_loop.paused);
  EXPECT_EQ(tick + 3, race_clock.tick);
  // With a server set the race is never paused: the flag is cleared in every step.
  net_server_address = "127.0.0.1:1";
  step({{kPause, 0}, {kPause, 1}});
  EXPECT_EQ(0, frame_loop.paused);
  net_disconnect();
}

TEST_F(StepLoop, AMenuFreezesThePlayersOwnOfflineRaceOnly) {
  struct Case {
    const char *what;
    int own, menu;
    int ticks;
    float throttle;
  } cases[] = {
      {"own race behind a menu: frozen", 1, MENU_MAIN, 0, 0.0f},
      {"watching another rider: the race runs behind the menu", 0, MENU_MAIN, 1, 0.0f},
      {"own race, no menu", 1, MENU_NONE, 1, 1.0f},
  };
  frame_loop.paused = 0;
  for (const Case &c : cases) {
    bike_set_throttle(bike, 0);
    frame_loop.own_bike_viewed = c.own;
    current_menu = c.menu;
    int tick = race_clock.tick;
    step({{kThrottle, 1}});
    EXPECT_EQ(tick + c.ticks, race_clock.tick) << c.what;
    EXPECT_EQ(c.throttle, bike->throttle) << c.what;
    step({{kThrottle, 0}});
  }
  current_menu = MENU_NONE;
}

TEST_F(StepLoop, ABindingCaptureTakesANamedKeyOrEndsOnEsc) {
  binding_pause = BindingWidget{};
  binding_pause.key_code = 0x1050;
  capture_binding = &binding_pause;
  capture_axis_names = nullptr;
  capture_axes = nullptr;
  step({{'a', 1}});  // a typed character has no name: passed over
  EXPECT_EQ(&binding_pause, capture_binding);
  EXPECT_EQ(0x1050, binding_pause.key_code);
  step({{kBound, 1}});
  EXPECT_EQ(nullptr, capture_binding);
  EXPECT_EQ(kBound, binding_pause.key_code);
  EXPECT_STREQ("d", binding_pause.key_name);  // spelled as the config writes it
  // Esc cancels: the binding keeps its key, and no menu opens.
  capture_binding = &binding_pause;
  step({{kEsc, 1}});
  EXPECT_EQ(nullptr, capture_binding);
  EXPECT_EQ(kBound, binding_pause.key_code);
  EXPECT_EQ(MENU_NONE, current_menu);
}

// Two pad axes whose values the test sets.
int pad_values[2];
int read_pad(InputDevice *, int axis) { return pad_values[axis]; }
const InputDeviceHooks kPadHooks = {nullptr, nullptr, nullptr, read_pad, nullptr, nullptr};

TEST_F(StepLoop, ABindingCaptureTakesTheAxisMovedFurthestPastHalf) {
  InputDevice pad = {};
  pad.hooks = &kPadHooks;
  static const char *names[] = {"pad axis 0", "pad axis 1", nullptr};
  binding_throttle.key_code = kThrottle;
  capture_binding = &binding_throttle;
  capture_axis_names = names;
  capture_axes = (AxisHandle **)malloc(3 * sizeof(AxisHandle *));
  for (int i = 0; i < 2; i++) {
    capture_axes[i] = (AxisHandle *)malloc(sizeof(AxisHandle));
    *capture_axes[i] = AxisHandle{&pad, i};
  }
  capture_axes[2] = nullptr;
  pad_values[0] = 9830;    // 0.3
  pad_values[1] = -13107;  // -0.4: neither is past half
  step();
  ASSERT_EQ(&binding_throttle, capture_binding);
  pad_values[1] = -24576;  // -0.75: the furthest, pulled the negative way
  step();
  EXPECT_EQ(nullptr, capture_binding);
  EXPECT_EQ(nullptr, capture_axes);
  EXPECT_EQ(0, binding_throttle.key_code);
  EXPECT_STREQ("pad axis 1", binding_throttle.axis_name);
  ASSERT_NE(nullptr, binding_throttle.axis);
  EXPECT_EQ(1, binding_throttle.axis->axis);
  EXPECT_FLOAT_EQ(-0.0625f, binding_throttle.axis_low);
  EXPECT_FLOAT_EQ(-0.9375f, binding_throttle.axis_high);
  // The captured axis drives the control from now on: -0.75 is (0.75 - 0.0625) / 0.875 of it.
  step();
  EXPECT_FLOAT_EQ((0.75f - 0.0625f) / 0.875f, bike->throttle);
  axis_close(binding_throttle.axis);
  binding_throttle.axis = nullptr;
}

}  // namespace

// Device identifiers and names, axes, and the device roll call over SDL's virtual joysticks,
// which need no display.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/input.h"
#include "platform/input_local.h"
#include "platform/keys.h"
#include "platform/log_local.h"
#include "platform/window_local.h"

namespace {

// Tests devices first with fake hooks and then with SDL's virtual joysticks. A device joins a
// window's list with a name and an identifier; axis_open finds it by name, calls its open hook for
// the first handle, and axis_close calls the close hook after the last. joystick_roll_call builds
// the same kind of devices from what SDL reports, and input_devices_take_sdl_event feeds them.
// These counters show how often each hook ran.
struct FakeAxes {
  int opens, closes, reads;
};

int fake_open(InputDevice *device) {
  ((FakeAxes *)device->data)->opens++;
  return 1;
}
void fake_close(InputDevice *device) { ((FakeAxes *)device->data)->closes++; }
// Adding the axis number to 100 shows which axis was asked for: 101 means axis 1.
int fake_read(InputDevice *device, int axis) {
  ((FakeAxes *)device->data)->reads++;
  return 100 + axis;
}
const InputDeviceHooks kFakeAxisHooks = {nullptr, fake_open, fake_close, fake_read, nullptr, nullptr};

class Devices : public ::testing::Test {
 protected:
  void SetUp() override {
    window = window_record_create("input");
    ASSERT_NE(nullptr, window);
  }
  void TearDown() override { window_record_free(window); }
  // An id of 0 asks for one derived from the name; any other value is used as it stands, which
  // lets a test occupy chosen identifiers. The device goes to the window's list, while data stays
  // with the test and has to outlive the hooks' use of it.
  InputDevice *add(const char *name, int id, int axes, FakeAxes *data) {
    InputDevice *device = (InputDevice *)calloc(1, sizeof(InputDevice));
    snprintf(device->name, sizeof device->name, "%s", name);
    device->id = id ? id : device_id_from_name(window, name);
    device->axis_count = axes;
    device->hooks = &kFakeAxisHooks;
    device->data = data;
    input_device_add(window, device);
    return device;
  }
  Window *window = nullptr;
};

TEST_F(Devices, IdentifiersHashTheNameAndStepPastUsedOnes) {
  FakeAxes data = {};
  // Characters at even positions sum into the low byte part, odd ones are weighted by 256.
  EXPECT_EQ(0x62610000, device_id_from_name(window, "ab"));
  EXPECT_EQ(0x00010000, device_id_from_name(window, ""));  // hash 0 is no identifier
  // Even positions add 'a' and 'c', odd ones 'b' and 'd'; "cbad" only swaps the two even
  // characters, so its hash is equal and the next identifier, 0x10000 higher, is given.
  InputDevice *first = add("abcd", 0, 0, &data);
  // "cbad" has the same sums at even and at odd positions: a forced collision.
  EXPECT_EQ(first->id + 0x10000, device_id_from_name(window, "cbad"));
  // The bytes 0xff and 0x7f hash to 0xff + 0x7f * 256 = 0x7fff. That needs them read as unsigned,
  // since a signed 0xff would count as -1.
  add("taken", 0x7fff0000, 0, &data);
  add("taken too", 0x00010000, 0, &data);
  // Hash 0x7fff is used; stepping wraps past 0 and past the used 0x10000.
  EXPECT_EQ(0x00020000, device_id_from_name(window, "\xff\x7f"));
}

TEST_F(Devices, NamesLoseBlanksAndDotsAndStayShortEnoughToParse) {
  struct {
    const char *system;
    const char *expected;
  } cases[] = {
      {"Ctrl.Pad 2", "CtrlPad2"},
      {"  ", "Joystick"},
      {nullptr, "Joystick"},
  };
  for (const auto &c : cases) {
    // One byte more than the longest name, for the closing zero.
    char name[kDeviceNameMax + 1];
    device_name_make(input_device_list(window), c.system, name);
    EXPECT_STREQ(c.expected, name);
  }
  FakeAxes data = {};
  std::string long_name(70, 'p');
  char name[kDeviceNameMax + 1];
  device_name_make(input_device_list(window), long_name.c_str(), name);
  EXPECT_EQ(std::string(63, 'p'), name);
  // The name has to be in the list before the next call, because the number is added only to a
  // name already in use.
  add(name, 0, 2, &data);
  device_name_make(input_device_list(window), long_name.c_str(), name);
  // The base is cut to 61 characters so that "#2" still fits into 63.
  EXPECT_EQ(std::string(61, 'p') + "#2", name);
  // Cut between characters, not inside one: 31 two-byte characters and a half one.
  std::string wide;
  for (int i = 0; i < 40; i++) wide += "\xc3\xa9";
  device_name_make(input_device_list(window), wide.c_str(), name);
  // 31 characters of two bytes make 62; a 63rd byte would be the first half of the next character.
  EXPECT_EQ(62u, strlen(name));

  // The axis names of the longest names open the device again.
  std::string axis_name = std::string(63, 'p') + " axis 1";
  AxisHandle *axis = axis_open(window, axis_name.c_str());
  ASSERT_NE(nullptr, axis);
  EXPECT_EQ(101, axis_read(axis));
  axis_close(axis);
}

TEST_F(Devices, AxesOpenByEitherSpellingAndCloseWithTheLast) {
  // One FakeAxes serves the device for the whole test, so its counters add up over the three
  // handles.
  FakeAxes data = {};
  InputDevice *stick = add("Joystick1", 0, 2, &data);
  alias_add("joystick-a-y", "Joystick1.axis[1]");  // as the roll call adds it
  AxisHandle *dotted = axis_open(window, "Joystick1.axis[1]");
  AxisHandle *spaced = axis_open(window, "Joystick1 axis 1");
  AxisHandle *aliased = axis_open(window, "joystick-a-y");
  ASSERT_NE(nullptr, dotted);
  ASSERT_NE(nullptr, aliased);
  ASSERT_NE(nullptr, spaced);
  EXPECT_EQ(dotted->device, spaced->device);
  EXPECT_EQ(dotted->axis, spaced->axis);
  // Two axes means that 0 and 1 are valid. A bad number, an unknown device and a name without an
  // axis all give null and leave the open count alone, as the single open below confirms.
  EXPECT_EQ(nullptr, axis_open(window, "Joystick1 axis 2"));
  EXPECT_EQ(nullptr, axis_open(window, "Joystick1.axis[-1]"));
  EXPECT_EQ(nullptr, axis_open(window, "Joystick2 axis 0"));
  EXPECT_EQ(nullptr, axis_open(window, "Joystick1"));
  // Three handles share one opening of the device.
  EXPECT_EQ(1, data.opens);
  EXPECT_EQ(101, axis_read(spaced));
  axis_close(dotted);
  // Two handles still use the device, so closing the first must not reach the close hook.
  EXPECT_EQ(0, data.closes);
  axis_close(spaced);
  axis_close(aliased);
  EXPECT_EQ(1, data.closes);
  EXPECT_EQ(0, stick->open_count);
}

TEST_F(Devices, CloseClosesOpenDevicesAndEmptiesTheList) {
  FakeAxes data = {};
  add("one", 0, 1, &data);
  add("two", 0, 1, &data);
  // Only "one" is opened, so a single close below also shows that the unopened device is left
  // alone.
  AxisHandle *left_open = axis_open(window, "one axis 0");  // the window closes its device
  input_devices_close(window);
  EXPECT_EQ(1, data.closes);
  // The handle itself is not released with the devices. It is freed directly, since axis_close
  // works through a device that has just left the list.
  free(left_open);
  EXPECT_EQ(nullptr, input_device_list(window)->first);
}

// SDL's virtual joysticks stand in for attached sticks.
class RollCall : public Devices {
 protected:
  // The options variable is saved together with whether it existed, so that teardown can tell an
  // empty value from an unset one.
  void SetUp() override {
    Devices::SetUp();
    const char *options = getenv("ZEMT_OPTIONS");
    had_options = options != nullptr;
    saved_options = options ? options : "";
    // SDL counts the starts of a subsystem. This one keeps joysticks available for attaching
    // before the roll call and for detaching after the roll call's own start is given back.
    ASSERT_EQ(0, SDL_InitSubSystem(SDL_INIT_JOYSTICK)) << SDL_GetError();
  }
  // The order matters: the devices close their sticks while the subsystem runs, the roll call's
  // start is returned if it took one, the virtual sticks are detached, and the fixture's own start
  // is returned last.
  void TearDown() override {
    input_devices_close(window);
    if (took_service) SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
    // Detaching a stick moves the indexes after it down, so the loop runs from the end to miss
    // none.
    for (int i = SDL_NumJoysticks() - 1; i >= 0; i--)
      if (SDL_JoystickIsVirtual(i)) SDL_JoystickDetachVirtual(i);
    SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
    if (had_options)
      setenv("ZEMT_OPTIONS", saved_options.c_str(), 1);
    else
      unsetenv("ZEMT_OPTIONS");
    log_reset();
    Devices::TearDown();
  }
  void set_options(const char *options) {
    setenv("ZEMT_OPTIONS", options, 1);
    log_reset();
  }
  // The SDL device index of the nth (0-based) attached stick called name, or -1.
  int stick_index(const char *name, int nth) {
    for (int i = 0; i < SDL_NumJoysticks(); i++) {
      const char *stick = SDL_JoystickNameForIndex(i);
      // nth counts down only when the name matches, thanks to the order of the conditions: with
      // nth 1 the first match lowers it to 0 and the second is returned.
      if (stick && strcmp(stick, name) == 0 && nth-- == 0) return i;
    }
    return -1;
  }
  std::string saved_options;
  int had_options = 0;
  // Gives SDL's device index, or a negative number on failure. Sticks have to be attached before
  // the roll call to be found by it.
  int attach(const char *name, int axes, int buttons) {
    SDL_VirtualJoystickDesc desc = {};
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.naxes = (Uint16)axes;
    desc.nbuttons = (Uint16)buttons;
    desc.name = name;
    return SDL_JoystickAttachVirtualEx(&desc);
  }
  InputDevice *find(const char *name) {
    return input_device_find_name(input_device_list(window), name);
  }
  int took_service = 0;
};

TEST_F(RollCall, IdenticalSticksGetNumberedNamesAndTheirAxesAreListed) {
  ASSERT_GE(attach("Kx Test Pad", 2, 4), 0) << SDL_GetError();
  ASSERT_GE(attach("Kx Test Pad", 2, 4), 0) << SDL_GetError();
  ASSERT_GE(attach("Kx Buttons Only", 0, 3), 0) << SDL_GetError();
  ASSERT_GE(attach("Kx Nothing", 0, 0), 0) << SDL_GetError();
  took_service = joystick_roll_call(window);
  ASSERT_EQ(1, took_service);
  // Blanks are dropped from the names, and the second stick of the same name gets "#2", so saved
  // axis names can tell the two apart.
  InputDevice *first = find("KxTestPad"), *second = find("KxTestPad#2");
  ASSERT_NE(nullptr, first);
  ASSERT_NE(nullptr, second);
  EXPECT_NE(first->id, second->id);
  EXPECT_EQ(2, first->axis_count);
  EXPECT_EQ(4, first->button_count);
  EXPECT_NE(nullptr, find("KxButtonsOnly"));
  // A stick with neither axes nor buttons is not made a device.
  EXPECT_EQ(nullptr, find("KxNothing"));

  std::vector<std::string> names;
  // The list of names ends with a null pointer.
  for (const char **name = input_axis_names(window); *name; name++) names.push_back(*name);
  for (const char *expected :
       {"KxTestPad axis 0", "KxTestPad axis 1", "KxTestPad#2 axis 0", "KxTestPad#2 axis 1"})
    EXPECT_NE(names.end(), std::find(names.begin(), names.end(), expected)) << expected;
  // Two pads with two axes each; the stick with buttons alone adds no axis name.
  EXPECT_EQ(4u, names.size());

  // A stick axis reads what the stick reports, kept inside -32767..32767.
  AxisHandle *axis = axis_open(window, "KxTestPad#2.axis[0]");
  ASSERT_NE(nullptr, axis);
  // SDL finds a stick by instance identifier only while it is open, so this comes after axis_open.
  SDL_Joystick *stick =
      SDL_JoystickFromInstanceID(SDL_JoystickGetDeviceInstanceID(stick_index("Kx Test Pad", 1)));
  ASSERT_NE(nullptr, stick);
  SDL_JoystickSetVirtualAxis(stick, 0, -32768);
  // A virtual axis value reaches readers with the next update, so each new value needs one.
  SDL_JoystickUpdate();
  EXPECT_EQ(-32767, axis_read(axis));
  SDL_JoystickSetVirtualAxis(stick, 0, 1234);
  SDL_JoystickUpdate();
  EXPECT_EQ(1234, axis_read(axis));
  axis_close(axis);
}

TEST_F(RollCall, ButtonsMakeEventsOnlyOnceNamedAndKeepTheirStamps) {
  ASSERT_GE(attach("Kx Wheel", 1, 2), 0) << SDL_GetError();
  took_service = joystick_roll_call(window);
  InputDevice *wheel = find("KxWheel");
  ASSERT_NE(nullptr, wheel);
  SDL_Event event = {};
  event.type = SDL_JOYBUTTONDOWN;
  event.jbutton.which = SDL_JoystickGetDeviceInstanceID(stick_index("Kx Wheel", 0));
  event.jbutton.button = 1;
  event.jbutton.state = SDL_PRESSED;
  // The press makes no event because no button of the device has been named yet, but it is
  // remembered: the release at 4567 below counts as a change.
  input_devices_take_sdl_event(window, &event, 3000);
  int code = 0, pressed = 0, seconds = 0, microseconds = 0;
  EXPECT_EQ(0, event_next(window, &code, &pressed));

  int named = 0;
  // Looking up a button name makes the device active, and its events go to the ring from here on.
  ASSERT_EQ(1, key_code_from_name(window, &named, "KxWheel button 1"));
  event.type = SDL_JOYBUTTONUP;
  event.jbutton.state = SDL_RELEASED;
  input_devices_take_sdl_event(window, &event, 4567);
  event.type = SDL_JOYBUTTONDOWN;
  event.jbutton.state = SDL_PRESSED;
  input_devices_take_sdl_event(window, &event, 5000);
  input_devices_take_sdl_event(window, &event, 5001);  // no change: no event
  ASSERT_EQ(1, event_next_timed(window, &code, &pressed, &seconds, &microseconds));
  EXPECT_EQ(named, code);
  EXPECT_EQ(0, pressed);
  // The 4567 ms passed in are split into 4 s and 567000 microseconds.
  EXPECT_EQ(4, seconds);
  EXPECT_EQ(567000, microseconds);
  ASSERT_EQ(1, event_next(window, &code, &pressed));
  EXPECT_EQ(1, pressed);
  EXPECT_EQ(0, event_next(window, &code, &pressed));
}

TEST_F(RollCall, RelativeMouseReadsTheMovementSinceTheLastRead) {
  // The options are set before the roll call, which is where the mouse becomes a device in this
  // test.
  set_options("[messagebox:no][dinputsticksonly:off]");
  took_service = joystick_roll_call(window);
  // "mouse-x" is an alias, while "Mouse axis 2" spells out the device and the axis number; axis 2
  // carries the wheel.
  AxisHandle *x = axis_open(window, "mouse-x");
  AxisHandle *wheel = axis_open(window, "Mouse axis 2");
  ASSERT_NE(nullptr, x);
  ASSERT_NE(nullptr, wheel);
  SDL_Event event = {};
  event.type = SDL_MOUSEMOTION;
  event.motion.xrel = 5;
  input_devices_take_sdl_event(window, &event, 0);
  event.motion.xrel = -2;
  input_devices_take_sdl_event(window, &event, 0);
  // Cleared before reuse, because SDL_Event is a union and the motion fields would show through as
  // wheel fields.
  event = {};
  event.type = SDL_MOUSEWHEEL;
  event.wheel.y = -1;
  input_devices_take_sdl_event(window, &event, 0);
  // The movements add up, 5 - 2 = 3, and reading takes the sum away, so a second read gives 0.
  EXPECT_EQ(3, axis_read(x));
  EXPECT_EQ(0, axis_read(x));
  // One wheel step counts as 120.
  EXPECT_EQ(-120, axis_read(wheel));
  // Relative axes are not offered for binding.
  EXPECT_EQ(nullptr, input_axis_names(window)[0]);
  int code = 0;
  ASSERT_EQ(1, key_code_from_name(window, &code, "mouse-right"));
  // The code leads back to the device's own button name, not to the alias it was looked up by.
  EXPECT_STREQ("Mouse button 1", key_name_from_code(window, code));
  axis_close(x);
  axis_close(wheel);
}

}  // namespace

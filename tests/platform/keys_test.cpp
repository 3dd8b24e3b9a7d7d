// Key names in both directions, the scan-code table behind the keyboard, aliases and device
// button names. The system's names are injected, so nothing here depends on the layout.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <map>
#include <string>

#include "platform/input.h"
#include "platform/input_local.h"
#include "platform/keys.h"
#include "platform/keys_local.h"
#include "platform/window_local.h"

namespace {

// Checks that names and codes lead to each other for keys, mouse buttons and device buttons. Key
// names come from two places, the system source and a built-in table, with the system's first;
// names that fit neither may be hex scan codes or aliases. The system source is replaced by one
// that reads this map, so a test chooses the names by filling it. The map has to stay alive while
// the names are in use, because the source hands out pointers into its strings.
std::map<int, std::string> injected_names;

// Fills the slots by scan code without the 0x1000 base, so 0x1c is the key 0x101c. Slots not in
// the map are left as they came, and 1 reports success.
int injected_source(void *, const char *names[kScanCodeCount]) {
  for (auto &entry : injected_names) names[entry.first] = entry.second.c_str();
  return 1;
}

class KeyNames : public ::testing::Test {
 protected:
  // An empty map leaves the built-in names alone in force, whatever an earlier test injected.
  void SetUp() override { use_system_names({}); }
  void TearDown() override { use_system_names({}); }
  // The source is set again after every change of the map, since names taken from it before point
  // into strings that the assignment replaced.
  void use_system_names(std::map<int, std::string> names) {
    injected_names = std::move(names);
    key_names_set_system_source(injected_source, nullptr);
  }
  // Returns 0 for an unknown name, which works because no name tested here has the code 0.
  int code_of(const char *name, Window *window = nullptr) {
    int code = 0;
    return key_code_from_name(window, &code, name) ? code : 0;
  }
};

TEST_F(KeyNames, NamesGiveTheirCodes) {
  // Letter case is ignored and an underscore counts as a blank, so "_" alone is Space. A hex
  // number is a scan code up to 0x1ff, added to 0x1000, and a trailing character makes it invalid.
  // Built-in spelling counts: "Esc" is known, "Escape" is not.
  struct {
    const char *name;
    int code;  // 0: unknown
  } cases[] = {
      {"right ctrl", 0x111d}, {"Right_Ctrl", 0x111d}, {"RIGHT CTRL", 0x111d},
      {"x", 0x102d},          {"0x45", 0x1045},       {"0x1ff", 0x11ff},
      {"0x200", 0},           {"0x45z", 0},           {"Pause", 0x1045},
      {"Num Lock", 0x1145},   {"Space", 0x1039},      {" ", 0x1039},
      {"_", 0x1039},          {"`", 0x1029},          {"\\", 0x102b},
      {"Close", 0xdead},      {"mouse_left", 0x2000}, {"Mouse Right", 0x2002},
      {"keypad_enter", 0x111c}, {"Keypad .", 0x1053},
      {"Esc", 0x1001},        {"Escape", 0},          {"", 0},
      {"F11", 0x1057},        {"nonsense", 0},
  };
  for (const auto &c : cases) EXPECT_EQ(c.code, code_of(c.name)) << "'" << c.name << "'";
}

TEST_F(KeyNames, CodesGiveTheirNames) {
  // A key without a name gets its scan code in hex, 0x115b giving "0x15b", while codes outside the
  // keys, mouse buttons and Close have no name. 65 is a typed character, not a key.
  struct {
    int code;
    const char *name;  // null: no name
  } cases[] = {
      {0x101c, "Enter"},  {0x1039, "Space"},        {0x1029, "`"},
      {0x115b, "0x15b"},  {0x1000, "0x0"},          {0xdead, "Close"},
      {0x2001, "Mouse Middle"}, {65, nullptr},      {0x1200, nullptr},
      {0x3000, nullptr},  {0x12340005, nullptr},
  };
  for (const auto &c : cases) {
    const char *name = key_name_from_code(nullptr, c.code);
    if (!c.name)
      EXPECT_EQ(nullptr, name) << std::hex << c.code;
    else
      EXPECT_STREQ(c.name, name) << std::hex << c.code;
  }
}

// Whatever names the system gives, every key's name leads back to that key: saved bindings
// always open again.
TEST_F(KeyNames, EveryKeyNameReadsBackAsItsKey) {
  for (int pass = 0; pass < 2; pass++) {
    // The second pass makes names collide: "A" moves to 0x10 although the built-in table has it at
    // 0x1e. Without the system's names coming first, one key's name would lead to another key.
    if (pass == 1) use_system_names({{0x1c, "Return"}, {0x1e, "Q"}, {0x10, "A"}, {0x45, "Pause"}});
    for (int code = kKeyFirst; code <= kKeyLast; code++) {
      const char *name = key_name_from_code(nullptr, code);
      ASSERT_NE(nullptr, name);
      EXPECT_EQ(code, code_of(name)) << "pass " << pass << " '" << name << "'";
    }
  }
}

// A layout that swaps letters (the system's names) wins over the built-in names, and the
// built-in spelling of a key the system names differently still works.
TEST_F(KeyNames, SystemNamesComeBeforeBuiltInNames) {
  use_system_names({{0x1c, "Return"}, {0x1e, "Q"}, {0x10, "A"}});
  EXPECT_STREQ("Return", key_name_from_code(nullptr, 0x101c));
  EXPECT_EQ(0x101c, code_of("return"));
  // No system name is "Enter", so the built-in table still answers for it.
  EXPECT_EQ(0x101c, code_of("Enter"));
  EXPECT_EQ(0x1010, code_of("A"));
  EXPECT_EQ(0x101e, code_of("q"));
  EXPECT_STREQ("Q", key_name_from_code(nullptr, 0x101e));
}

TEST(KeyTable, SdlScancodesGiveSetOneCodes) {
  // Pause and Num Lock differ only in the 0x100 part, 0x1045 against 0x1145, as do the two Ctrl
  // keys. The last two rows lie just outside SDL's range on either side and must give 0 instead of
  // reading past the table.
  struct {
    int sdl;
    int code;
  } cases[] = {
      {SDL_SCANCODE_ESCAPE, 0x1001},   {SDL_SCANCODE_A, 0x101e},     {SDL_SCANCODE_X, 0x102d},
      {SDL_SCANCODE_RCTRL, 0x111d},    {SDL_SCANCODE_LCTRL, 0x101d}, {SDL_SCANCODE_PAUSE, 0x1045},
      {SDL_SCANCODE_NUMLOCKCLEAR, 0x1145}, {SDL_SCANCODE_KP_ENTER, 0x111c},
      {SDL_SCANCODE_RETURN, 0x101c},   {SDL_SCANCODE_UP, 0x1148},    {SDL_SCANCODE_DELETE, 0x1153},
      {SDL_SCANCODE_KP_PERIOD, 0x1053}, {SDL_SCANCODE_KP_DIVIDE, 0x1135},
      {SDL_SCANCODE_GRAVE, 0x1029},    {SDL_SCANCODE_F12, 0x1058},   {SDL_SCANCODE_RALT, 0x1138},
      {SDL_SCANCODE_NONUSHASH, 0x102b}, {SDL_SCANCODE_UNKNOWN, 0},
      {-1, 0},                         {SDL_NUM_SCANCODES, 0},
  };
  for (const auto &c : cases) EXPECT_EQ(c.code, key_code_from_sdl_scancode(c.sdl)) << c.sdl;
}

// Every key the game has a name for can be typed, and the table's two directions agree.
TEST(KeyTable, EveryBuiltInKeyHasAnSdlKey) {
  for (int i = 0; i < kBuiltinKeyNameCount; i++) {
    int scan = kBuiltinKeyNames[i].scan_code;
    int sdl = sdl_scancode_from_scan_code(scan);
    // An assertion, because the next check would mean nothing for a key without an SDL scancode.
    ASSERT_NE(SDL_SCANCODE_UNKNOWN, sdl) << kBuiltinKeyNames[i].name;
    EXPECT_EQ(kKeyFirst + scan, key_code_from_sdl_scancode(sdl)) << kBuiltinKeyNames[i].name;
  }
  for (int sdl = 0; sdl < SDL_NUM_SCANCODES; sdl++) {
    int code = key_code_from_sdl_scancode(sdl);
    if (!code) continue;
    ASSERT_GE(code, kKeyFirst);
    ASSERT_LE(code, kKeyLast);
    // Codes are compared rather than SDL scancodes, so two SDL keys may share one code without
    // failing the round trip.
    EXPECT_EQ(code, key_code_from_sdl_scancode(sdl_scancode_from_scan_code(code - kKeyFirst)));
  }
}

TEST(Aliases, FirstAliasWinsAndLookupIsExact) {
  // Aliases are not tied to a window or a fixture and outlast the test, hence a name that no other
  // test uses.
  EXPECT_EQ(1, alias_add("kx-test-throttle", "Right Ctrl"));
  EXPECT_EQ(0, alias_add("kx-test-throttle", "Left Ctrl"));
  EXPECT_STREQ("Right Ctrl", alias_lookup("kx-test-throttle"));
  const char *other = "KX-TEST-THROTTLE";
  // A text that is no alias comes back as the same pointer, so callers can pass any name through
  // the lookup. The capitals make it a different name here.
  EXPECT_EQ(other, alias_lookup(other));
  int code = 0;
  // The alias is resolved first and its target then looked up as a key name, which ends at 0x111d.
  EXPECT_EQ(1, key_code_from_name(nullptr, &code, "kx-test-throttle"));
  EXPECT_EQ(0x111d, code);
}

TEST(Interning, EqualTextsShareOneCopy) {
  // Two strings with buffers of their own, so equal pointers below can come only from interning.
  // The copy also differs from a's buffer and does not depend on a staying alive.
  std::string a = "kx interned", b = "kx interned";
  const char *first = name_intern(a.c_str());
  EXPECT_EQ(first, name_intern(b.c_str()));
  EXPECT_NE(first, name_intern("kx interned 2"));
  EXPECT_STREQ("kx interned", first);
  EXPECT_NE(a.c_str(), first);
}

struct FakeData {
  int activations;
};

// Counts the calls, so a test can tell one activation from several.
int fake_activate(InputDevice *device) {
  ((FakeData *)device->data)->activations++;
  return 1;
}

const InputDeviceHooks kFakeButtonHooks = {fake_activate, nullptr, nullptr,
                                           nullptr,       nullptr, nullptr};

// A window record with one device of button_count buttons named from system_name.
class DeviceButtons : public KeyNames {
 protected:
  // The base fixture resets the key names before the window exists, and teardown goes the other
  // way round.
  void SetUp() override {
    KeyNames::SetUp();
    window = window_record_create("keys");
    ASSERT_NE(nullptr, window);
  }
  void TearDown() override {
    window_record_free(window);
    KeyNames::TearDown();
  }
  // Each step needs the one before: the name is made unique against the list, the identifier is
  // derived from that name, and only then does the device join the list.
  InputDevice *add_device(const char *system_name, int button_count, FakeData *data) {
    InputDevice *device = (InputDevice *)calloc(1, sizeof(InputDevice));
    device_name_make(input_device_list(window), system_name, device->name);
    device->id = device_id_from_name(window, device->name);
    device->button_count = button_count;
    device->hooks = &kFakeButtonHooks;
    device->data = data;
    input_device_add(window, device);
    return device;
  }
  Window *window = nullptr;
};

TEST_F(DeviceButtons, ButtonNamesGiveCodesAndActivateTheDevice) {
  FakeData data = {};
  // More than 256 buttons on purpose: 255 still has a name, but 256 is refused although the device
  // has it. Device names, unlike key names, must match in letter case.
  InputDevice *pad = add_device("Pad", 300, &data);
  struct {
    const char *name;
    int button;  // -1: unknown
  } cases[] = {
      {"Pad.key[3]", 3},   {"Pad button 3", 3},    {"Pad button 255", 255},
      {"Pad.key[256]", -1}, {"Pad button -1", -1}, {"Pad.key[x]", -1},
      {"Other button 1", -1}, {"pad button 1", -1},
  };
  for (const auto &c : cases)
    EXPECT_EQ(c.button < 0 ? 0 : pad->id + c.button, code_of(c.name, window)) << c.name;
  EXPECT_EQ(1, pad->active);
  // Several names of the same device were looked up, yet it was activated once.
  EXPECT_EQ(1, data.activations);
  EXPECT_STREQ("Pad button 3", key_name_from_code(window, pad->id + 3));
  // The next identifier belongs to no device, so there is no name; the mask keeps the sum within
  // the identifier bits.
  EXPECT_EQ(nullptr, key_name_from_code(window, (pad->id + 0x10000) & kDeviceIdMask));
}

TEST_F(DeviceButtons, ButtonsOfOverlongDeviceNamesReadBack) {
  FakeData data = {};
  std::string long_name(90, 'w');
  InputDevice *first = add_device(long_name.c_str(), 4, &data);
  // The 90 letters are cut, and the second device gets a number, so the two names stay different.
  InputDevice *second = add_device(long_name.c_str(), 4, &data);
  for (InputDevice *device : {first, second}) {
    const char *name = key_name_from_code(window, device->id + 2);
    ASSERT_NE(nullptr, name);
    // The full button name is longer than the device name it contains, and it still has to lead to
    // the right one of two nearly equal devices.
    EXPECT_EQ(device->id + 2, code_of(name, window)) << name;
  }
}

}  // namespace

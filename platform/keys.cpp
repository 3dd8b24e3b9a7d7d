// Key names in both directions, aliases and the interned-name pool.
#include "platform/keys.h"

#include <ctype.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <SDL.h>

#include "platform/grow_array.h"
#include "platform/input_local.h"
#include "platform/keys_local.h"
#include "platform/log.h"
#include "platform/window_local.h"

// Translates key and button names to codes and codes back to names, searching the special names
// first, then the system's key names, then the built-in table. Both directions load the system's
// names on demand, and a name built in a local buffer goes through the interned pool, so the
// pointer handed out outlives the buffer. A name passes through its alias once, then through an
// exact and a loose table search, then is tried as a hexadecimal scan code and last as a device
// button. The pool, the aliases and the system names are statics shared by all windows.
const BuiltinKeyName kBuiltinKeyNames[] = {
    {0x01, "Esc"}, {0x0b, "0"}, {0x02, "1"}, {0x03, "2"}, {0x04, "3"}, {0x05, "4"}, {0x06, "5"},
    {0x07, "6"}, {0x08, "7"}, {0x09, "8"}, {0x0a, "9"}, {0x1e, "A"}, {0x30, "B"}, {0x2e, "C"},
    {0x20, "D"}, {0x12, "E"}, {0x21, "F"}, {0x22, "G"}, {0x23, "H"}, {0x17, "I"}, {0x24, "J"},
    {0x25, "K"}, {0x26, "L"}, {0x31, "M"}, {0x32, "N"}, {0x18, "O"}, {0x19, "P"}, {0x10, "Q"},
    {0x13, "R"}, {0x1f, "S"}, {0x14, "T"}, {0x16, "U"}, {0x2f, "V"}, {0x11, "W"}, {0x2d, "X"},
    {0x15, "Y"}, {0x2c, "Z"}, {0x0c, "-"}, {0x0d, "="}, {0x1a, "["}, {0x1b, "]"}, {0x27, ";"},
    {0x28, "'"}, {0x29, "`"}, {0x2b, "\\"}, {0x33, ","}, {0x34, "."}, {0x35, "/"},
    {0x0e, "Backspace"}, {0x0f, "Tab"}, {0x1c, "Enter"}, {0x1d, "Left Ctrl"},
    {0x2a, "Left Shift"}, {0x36, "Right Shift"}, {0x39, "Space"}, {0x39, " "},
    {0x3a, "Caps Lock"}, {0x11d, "Right Ctrl"}, {0x152, "Insert"}, {0x153, "Delete"},
    {0x147, "Home"}, {0x14f, "End"}, {0x149, "Page Up"}, {0x151, "Page Down"}, {0x148, "Up"},
    {0x150, "Down"}, {0x14b, "Left"}, {0x14d, "Right"}, {0x3b, "F1"}, {0x3c, "F2"},
    {0x3d, "F3"}, {0x3e, "F4"}, {0x3f, "F5"}, {0x40, "F6"}, {0x41, "F7"}, {0x42, "F8"},
    {0x43, "F9"}, {0x44, "F10"}, {0x57, "F11"}, {0x58, "F12"}, {0x45, "Pause"},
    {0x145, "Num Lock"}, {0x135, "Keypad /"}, {0x37, "Keypad *"}, {0x4a, "Keypad -"},
    {0x47, "Keypad 7"}, {0x48, "Keypad 8"}, {0x49, "Keypad 9"}, {0x4e, "Keypad +"},
    {0x4b, "Keypad 4"}, {0x4c, "Keypad 5"}, {0x4d, "Keypad 6"}, {0x4f, "Keypad 1"},
    {0x50, "Keypad 2"}, {0x51, "Keypad 3"}, {0x11c, "Keypad Enter"}, {0x52, "Keypad 0"},
    {0x53, "Keypad ."},
};
const int kBuiltinKeyNameCount = (int)(sizeof kBuiltinKeyNames / sizeof kBuiltinKeyNames[0]);

struct SpecialName {
  int code;
  const char *name;
};
static const SpecialName kSpecialNames[] = {
    {kKeyClose, "Close"},
    {kKeyMouseLeft, "Mouse Left"},
    {kKeyMouseMiddle, "Mouse Middle"},
    {kKeyMouseRight, "Mouse Right"},
};

// The interned names, sorted by byte comparison (const char * each).
static GrowArray *interned;

// {name, replacement} pairs, both interned, in the order they were added.
struct Alias {
  const char *name;
  const char *replacement;
};
static GrowArray *aliases;

// The system's name of each scan code (interned, null when it has none), read on first use.
static const char *system_names[kScanCodeCount];
// Stays 0 while the source cannot answer, so the next lookup asks again.
static int system_names_read;
// Null selects sdl_key_names.
static KeyNameSource system_source;
static void *system_source_user;

const char *name_intern(const char *text) {
  if (!interned && !(interned = grow_array_create((int)sizeof(char *), 256))) return nullptr;
  int low = 0, high = interned->count;
  // Entries before low sort before text and entries from high on sort after it, so a failed search
  // leaves low at the insertion point. With "A" and "C" stored, "B" ends at low = 1.
  while (low < high) {
    int middle = (low + high) / 2;
    int order = strcmp(grow_array_get<const char *>(interned, middle), text);
    if (order == 0) return grow_array_get<const char *>(interned, middle);
    if (order < 0)
      low = middle + 1;
    else
      high = middle;
  }
  char *copy = strdup(text);
  if (!copy) return nullptr;
  // The append only makes room and raises count; the pointer it puts at the end is overwritten by
  // the shift below unless it already belongs there.
  if (!grow_array_append(interned, &copy)) {
    free(copy);
    return nullptr;
  }
  char **items = (char **)interned->data;
  // count includes the new slot, so count - 1 - low old entries move up by one. With low 1 and
  // count now 3, one pointer moves from slot 1 to slot 2. The ranges overlap, hence memmove.
  memmove(items + low + 1, items + low, (size_t)(interned->count - 1 - low) * sizeof(char *));
  items[low] = copy;
  return copy;
}

// Takes an unsigned char because tolower is undefined for negative values other than EOF.
static int loose_char(unsigned char c) {
  if (c == '_') return ' ';
  return tolower(c);
}

int name_compare_loose(const char *a, const char *b) {
  const unsigned char *p = (const unsigned char *)a, *q = (const unsigned char *)b;
  for (;; p++, q++) {
    int x = loose_char(*p), y = loose_char(*q);
    if (x != y) return x - y;
    // x equals y here, so a zero means both names ended together. A shorter name already differed
    // above: "F1" against "F10" gives 0 - '0', a negative result.
    if (!x) return 0;
  }
}

int alias_add(const char *name, const char *replacement) {
  const char *existing = alias_lookup(name);
  // alias_lookup hands back the very pointer it was given when there is no alias, so comparing
  // pointers is enough.
  if (existing != name) {
    log_printf("Second alias for '%s' ('%s') ignored\n", name, replacement);
    return 0;
  }
  const char *stored_name = name_intern(name);
  const char *stored_replacement = name_intern(replacement);
  if (!aliases) aliases = grow_array_create((int)sizeof(Alias), 16);
  Alias alias = {stored_name, stored_replacement};
  if (!stored_name || !stored_replacement || !aliases || !grow_array_append(aliases, &alias)) {
    log_printf("Can't alias %s to %s -- out of memory\n", name, replacement);
    return 0;
  }
  return 1;
}

// Follows one step only: a replacement that is itself an alias is not looked up again.
const char *alias_lookup(const char *name) {
  if (!aliases) return name;
  for (int i = 0; i < aliases->count; i++) {
    const Alias &alias = grow_array_get<Alias>(aliases, i);
    if (strcmp(alias.name, name) == 0) return alias.replacement;
  }
  return name;
}

// The names SDL gives the keys of the current layout. Only ASCII names are taken: the config
// file is ASCII, and the built-in name is there for the rest.
static int sdl_key_names(void *, const char *names[kScanCodeCount]) {
  if (!SDL_WasInit(SDL_INIT_VIDEO)) return 0;
  // Static because the caller reads these texts after this function has returned.
  static char kept[kScanCodeCount][32];
  for (int scan = 0; scan < kScanCodeCount; scan++) {
    names[scan] = nullptr;
    int sdl = sdl_scancode_from_scan_code(scan);
    if (sdl == SDL_SCANCODE_UNKNOWN) continue;
    // Going through the key code rather than the scan code makes the name follow the current
    // layout.
    const char *name = SDL_GetKeyName(SDL_GetKeyFromScancode((SDL_Scancode)sdl));
    int ascii = name && *name;
    // A null or empty name starts with ascii at 0, so the loop never reads through a null pointer.
    for (const char *p = name; ascii && *p; p++)
      if ((unsigned char)*p < 32 || (unsigned char)*p > 126) ascii = 0;
    if (!ascii) continue;
    // SDL reuses one buffer for the names of character keys.
    snprintf(kept[scan], sizeof kept[scan], "%s", name);
    names[scan] = kept[scan];
  }
  return 1;
}

void key_names_set_system_source(KeyNameSource source, void *user) {
  system_source = source;
  system_source_user = user;
  system_names_read = 0;
  // Names handed out earlier stay valid, since their texts live in the interned pool.
  for (const char *&name : system_names) name = nullptr;
}

static void read_system_names() {
  if (system_names_read) return;
  const char *names[kScanCodeCount] = {};
  KeyNameSource source = system_source ? system_source : sdl_key_names;
  // A refusal leaves the flag and the table as they were.
  if (!source(system_source_user, names)) return;
  for (int scan = 0; scan < kScanCodeCount; scan++)
    system_names[scan] = names[scan] && names[scan][0] ? name_intern(names[scan]) : nullptr;
  system_names_read = 1;
}

// Looks name up in the three tables, exactly (loose = 0) or loosely. Returns the code or 0.
static int table_lookup(const char *name, int loose) {
  for (const SpecialName &special : kSpecialNames)
    if ((loose ? name_compare_loose(special.name, name) : strcmp(special.name, name)) == 0)
      return special.code;
  // The system's names come before the built-in ones, so the layout decides: if the system calls
  // scan code 0x2c "Y", that name gives 0x102c, not the built-in 0x1015.
  for (int scan = 0; scan < kScanCodeCount; scan++) {
    const char *system = system_names[scan];
    if (system && (loose ? name_compare_loose(system, name) : strcmp(system, name)) == 0)
      return kKeyFirst + scan;
  }
  for (int i = 0; i < kBuiltinKeyNameCount; i++) {
    const char *builtin = kBuiltinKeyNames[i].name;
    if ((loose ? name_compare_loose(builtin, name) : strcmp(builtin, name)) == 0)
      return kKeyFirst + kBuiltinKeyNames[i].scan_code;
  }
  return 0;
}

// "<device>.key[<n>]" or "<device> button <n>": the device's code for button n, activating the
// device. 0 when the name is no such button.
static int device_button_lookup(Window *window, const char *name) {
  if (!window) return 0;
  char device_name[kDeviceNameMax + 1];
  int button = -1;
  // The width 63 is kDeviceNameMax and leaves a byte for the terminator; change them together.
  // "Pad button 3" has no '.', so the first pattern stores only a name and the second one
  // overwrites it.
  if (sscanf(name, "%63[^.].key[%d]", device_name, &button) != 2 &&
      sscanf(name, "%63s button %d", device_name, &button) != 2)
    return 0;
  InputDevice *device = input_device_find_name(input_device_list(window), device_name);
  // The index must fit in the low byte, because key_name_from_code gets it back with code & 0xff.
  // Checking before the activation keeps a bad name from switching a device on.
  if (!device || button < 0 || button >= 256 || button >= device->button_count) return 0;
  input_device_activate(device);
  return device->id + button;
}

int key_code_from_name(Window *window, int *code, const char *name) {
  if (!name) return 0;
  name = alias_lookup(name);
  read_system_names();
  int found = table_lookup(name, 0);
  // The loose pass starts only after all tables failed exactly, so an exact built-in name beats a
  // loose system name.
  if (!found) found = table_lookup(name, 1);
  if (!found) {
    unsigned scan = 0;
    int length = 0;
    // %n stores the length read, so trailing text is refused: "0x1c" gives 0x101c, while "0x1cz"
    // stops at length 4 on 'z'. The limit 0x1ff keeps the code within kKeyLast.
    if (sscanf(name, "0x%x%n", &scan, &length) == 1 && name[length] == 0 && scan <= 0x1ff)
      found = kKeyFirst + (int)scan;
  }
  // Comes last because a match also activates the device.
  if (!found) found = device_button_lookup(window, name);
  if (!found) return 0;
  *code = found;
  return 1;
}

const char *key_name_from_code(Window *window, int code) {
  // These codes lie outside the key range and have no device bits, so the branch below would
  // return null for them.
  for (const SpecialName &special : kSpecialNames)
    if (special.code == code) return special.name;
  char text[1100];
  if (code < kKeyFirst || code > kKeyLast) {
    if (!window || (code & kDeviceIdMask) == 0) return nullptr;
    InputDevice *device = input_device_find_id(input_device_list(window), code & kDeviceIdMask);
    if (!device) return nullptr;
    snprintf(text, sizeof text, "%.1000s button %d", device->name, code & 0xff);
    return name_intern(text);
  }
  int scan = code - kKeyFirst;
  read_system_names();
  if (system_names[scan]) return system_names[scan];
  // The first row with the scan code wins: 0x39 gives "Space", not the later " ".
  for (int i = 0; i < kBuiltinKeyNameCount; i++)
    if (kBuiltinKeyNames[i].scan_code == scan) return kBuiltinKeyNames[i].name;
  // key_code_from_name reads this form back: code 0x1054 without a system name becomes "0x54".
  snprintf(text, sizeof text, "0x%x", (unsigned)scan);
  return name_intern(text);
}

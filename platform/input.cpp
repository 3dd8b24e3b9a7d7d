// A window's input devices: identifiers, names, axes and the cursor device.
#include "platform/input.h"

#include <ctype.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <SDL.h>

#include "platform/input_local.h"
#include "platform/keys.h"
#include "platform/log.h"
#include "platform/window_local.h"

// Keeps a window's input devices in a linked list, newest first, and works each one through its
// table of hooks. Names lead to devices: axis_open resolves an alias, splits the name into device
// and axis, and returns a handle for axis_read. A device's open hook runs for its first handle and
// its close hook after its last, counted in open_count. The list owns its devices, and
// input_devices_close closes and frees them.
InputDeviceList *input_device_list(Window *window) { return window ? &window->devices : nullptr; }

InputDevice *input_device_find_name(const InputDeviceList *list, const char *name) {
  if (!list) return nullptr;
  for (InputDevice *device = list->first; device; device = device->next)
    if (strcmp(device->name, name) == 0) return device;
  return nullptr;
}

InputDevice *input_device_find_id(const InputDeviceList *list, int id) {
  if (!list) return nullptr;
  for (InputDevice *device = list->first; device; device = device->next)
    if (device->id == id) return device;
  return nullptr;
}

// Derives the id from the name's bytes, so a name gives the same id in each run unless another
// device holds it. For "ab", even is 97 and odd 98, so 97 + 98 * 256 = 0x6261 and the id is
// 0x62610000. Returns 0 when no id is free.
int device_id_from_name(Window *window, const char *name) {
  unsigned even = 0, odd = 0;
  for (int i = 0; name[i]; i++) {
    unsigned char c = (unsigned char)name[i];
    if (i % 2 == 0)
      even = (even + c) & 0xffff;
    else
      odd = (odd + c) & 0xff;
  }
  unsigned id = ((even + odd * 256) & 0x7fff) << 16;
  const InputDeviceList *list = input_device_list(window);
  for (int step = 0; step <= 65535; step++) {
    // 0 is the failure result, so it is never given out as an id.
    if (id != 0 && !input_device_find_id(list, (int)id)) return (int)id;
    // Steps only the upper half; the low 16 bits stay zero.
    id = (id + 0x10000) & (unsigned)kDeviceIdMask;
  }
  return 0;
}

// Passes ownership to the window: input_devices_close releases the device with free, so it must
// come from malloc or calloc.
int input_device_add(Window *window, InputDevice *device) {
  device->window = window;
  device->next = window->devices.first;
  window->devices.first = device;
  return 1;
}

// The length of text cut to at most max bytes without ending inside a UTF-8 character.
static int utf8_cut(const char *text, int length, int max) {
  if (length <= max) return length;
  // text[cut] is the first byte left out. If it is a continuation byte the cut splits a character,
  // so it moves back to that character's lead byte.
  int cut = max;
  while (cut > 0 && ((unsigned char)text[cut] & 0xc0) == 0x80) cut--;
  return cut;
}

void device_name_make(const InputDeviceList *list, const char *system_name,
                      char out[kDeviceNameMax + 1]) {
  // A name longer than the axis and button names parse would make bindings that never open
  // again, so it is cut here, where it is made, together with any "#<n>" suffix.
  char clean[256];
  int length = 0;
  for (const char *p = system_name ? system_name : ""; *p && length < (int)sizeof clean - 1; p++) {
    // parse_axis_name ends a device name at a dot or at white space, so neither may stay in it:
    // "USB Pad 2.0" becomes "USBPad20".
    if (*p == '.' || isspace((unsigned char)*p)) continue;
    clean[length++] = *p;
  }
  clean[length] = 0;
  if (!length) length = snprintf(clean, sizeof clean, "Joystick");
  int cut = utf8_cut(clean, length, kDeviceNameMax);
  snprintf(out, kDeviceNameMax + 1, "%.*s", cut, clean);
  // A second "Pad" becomes "Pad#2". Each try starts again from clean, so suffixes do not pile up,
  // and the base is shortened to leave the suffix room.
  for (int n = 2; input_device_find_name(list, out) && n < 100000; n++) {
    char suffix[16];
    int suffix_length = snprintf(suffix, sizeof suffix, "#%d", n);
    cut = utf8_cut(clean, length, kDeviceNameMax - suffix_length);
    snprintf(out, kDeviceNameMax + 1, "%.*s%s", cut, clean, suffix);
  }
}

// A missing hook counts as success. After a failed hook the device stays inactive, so a later call
// tries again.
int input_device_activate(InputDevice *device) {
  if (device->active) return 1;
  if (device->hooks->activate && !device->hooks->activate(device)) return 0;
  device->active = 1;
  return 1;
}

// Reads "<device>.axis[<n>]" or "<device> axis <n>". Returns 1 with the parts filled in.
static int parse_axis_name(const char *name, char device_name[kDeviceNameMax + 1], int *axis) {
  // The width 63 must not exceed kDeviceNameMax, or sscanf would write past device_name.
  return sscanf(name, "%63[^.].axis[%d]", device_name, axis) == 2 ||
         sscanf(name, "%63s axis %d", device_name, axis) == 2;
}

AxisHandle *axis_open(Window *window, const char *name) {
  if (!window || !name) return nullptr;
  // With the cursor's aliases, "cursor-x" turns into "cursor.axis[0]" and so opens axis 0 of the
  // device "cursor".
  name = alias_lookup(name);
  char device_name[kDeviceNameMax + 1];
  int axis = -1;
  if (!parse_axis_name(name, device_name, &axis)) return nullptr;
  InputDevice *device = input_device_find_name(&window->devices, device_name);
  if (!device || axis < 0 || axis >= device->axis_count) return nullptr;
  AxisHandle *handle = (AxisHandle *)malloc(sizeof(AxisHandle));
  if (!handle) return nullptr;
  // Called with the handle already allocated, so running out of memory can't leave the device open
  // without a handle. The count rises only after the hook succeeds.
  if (device->open_count == 0 && device->hooks->open && !device->hooks->open(device)) {
    free(handle);
    return nullptr;
  }
  device->open_count++;
  handle->device = device;
  handle->axis = axis;
  return handle;
}

void axis_close(AxisHandle *axis) {
  if (!axis) return;
  InputDevice *device = axis->device;
  if (device->open_count > 0 && --device->open_count == 0 && device->hooks->close)
    device->hooks->close(device);
  free(axis);
}

// Gives 0 for a null handle or a device without a read hook, which a caller can't tell from a real
// reading of 0.
int axis_read(AxisHandle *axis) {
  if (!axis || !axis->device->hooks->read) return 0;
  return axis->device->hooks->read(axis->device, axis->axis);
}

void input_devices_poll(InputDeviceList *list) {
  if (!list) return;
  for (InputDevice *device = list->first; device; device = device->next)
    if (device->active && device->hooks->poll) device->hooks->poll(device);
}

void input_devices_close(Window *window) {
  // All open devices are closed before the first is freed. Axis handles are not freed here and
  // still point at their devices, so axis_close must come before this call.
  for (InputDevice *device = window->devices.first; device; device = device->next) {
    if (device->open_count > 0) {
      if (device->hooks->close) device->hooks->close(device);
      device->open_count = 0;
    }
  }
  while (InputDevice *device = window->devices.first) {
    // Unlinked first, since next can't be read once the device is freed.
    window->devices.first = device->next;
    if (device->hooks->free) device->hooks->free(device);
    free(device);
  }
}

// The result ends with a null entry and points into the array's own block, so adding a name may
// make it invalid.
const char **input_axis_names(Window *window) {
  static const char *none[1] = {nullptr};
  if (!window || !window->axis_names || window->axis_names->count == 0) return none;
  return (const char **)window->axis_names->data;
}

void input_axis_name_add(Window *window, const char *name) {
  // Interned names are compared by pointer below, so the duplicate check relies on equal texts
  // sharing one pointer.
  const char *stored = name_intern(name);
  if (!stored) return;
  GrowArray *names = window->axis_names;
  if (!names && !(names = window->axis_names = grow_array_create((int)sizeof(char *), 16))) return;
  // The list always ends with a null entry, which the new name takes over.
  for (int i = 0; i < names->count; i++)
    if (grow_array_get<const char *>(names, i) == stored) return;
  // The first name needs two appends: the list grows to {null}, then {null, null}, then becomes
  // {name, null}. Since the name is written last, a failed append still leaves a null at the end.
  if (names->count == 0 && !grow_array_append(names, nullptr)) return;
  if (!grow_array_append(names, nullptr)) return;
  grow_array_get<const char *>(names, names->count - 2) = stored;
}

// The cursor: where the pointer is in the window's client area, also outside it.
static int cursor_read(InputDevice *device, int axis) {
  Window *window = device->window;
  if (!window->sdl_window) return 0;
  int x, y, left, top;
  SDL_GetGlobalMouseState(&x, &y);
  SDL_GetWindowPosition(window->sdl_window, &left, &top);
  // Both positions are in desktop coordinates. A pointer at x 500 with the window's left edge at
  // 600 reads -100.
  return axis == 0 ? x - left : y - top;
}

static int cursor_succeed(InputDevice *) { return 1; }

static const InputDeviceHooks kCursorHooks = {
    cursor_succeed, cursor_succeed, nullptr, cursor_read, nullptr, nullptr,
};

int cursor_device_add(Window *window) {
  // Zeroed memory makes the device start inactive with no open handles.
  InputDevice *device = (InputDevice *)calloc(1, sizeof(InputDevice));
  if (!device) return 0;
  snprintf(device->name, sizeof device->name, "cursor");
  device->id = device_id_from_name(window, device->name);
  device->axis_count = 2;
  device->hooks = &kCursorHooks;
  input_device_add(window, device);
  static int aliases_added;  // process-wide, like every alias
  if (!aliases_added) {
    aliases_added = 1;
    alias_add("cursor-x", "cursor.axis[0]");
    alias_add("cursor-y", "cursor.axis[1]");
  }
  return 1;
}

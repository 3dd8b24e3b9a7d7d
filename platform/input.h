// Input devices of a window (the mouse cursor, joysticks, the relative mouse), their axes and
// the names of the axes a player may bind.
#pragma once

struct Window;
struct InputDevice;

// What one kind of device does. Every hook gets the device it belongs to.
struct InputDeviceHooks {
  int (*activate)(InputDevice *device);        // start reporting buttons; 1 on success
  int (*open)(InputDevice *device);            // first axis opened; 1 on success
  void (*close)(InputDevice *device);          // last axis closed
  int (*read)(InputDevice *device, int axis);  // the axis value now
  void (*poll)(InputDevice *device);           // queue pending button events
  void (*free)(InputDevice *device);           // release the kind's own state (data)
};

enum {
  kDeviceNameMax = 63,  // longest device name; the axis and button names parse no more
  kDeviceIdMask = 0x7fff0000,
};

// One device in a window's list. The name is unique among the window's devices and holds no
// blank and no '.', so that "<name> axis <n>" and "<name>.axis[<n>]" always read back.
struct InputDevice {
  char name[kDeviceNameMax + 1];
  int id;            // 15-bit identifier in bits 16..30; device button codes are id + button
  int open_count;    // open axes
  int active;        // 1 once a button was named as a key: its buttons make events
  int button_count;
  int axis_count;
  const InputDeviceHooks *hooks;
  void *data;        // the kind's own state, released by the free hook
  Window *window;    // set by input_device_add
  InputDevice *next;
};

// A window's devices, newest first.
struct InputDeviceList {
  InputDevice *first;
};

// An opened axis: absolute axes read -32767..32767, relative axes the movement since the last
// read, the cursor the client coordinate in pixels.
struct AxisHandle {
  InputDevice *device;
  int axis;
};

// Opens the axis named "<device>.axis[<n>]" or "<device> axis <n>" (after its alias), or null
// when the device or index is unknown or the device cannot be opened. Freed by axis_close.
AxisHandle *axis_open(Window *window, const char *name);

// Closes and frees the handle; the device's last open axis closes the device. Null is ignored.
void axis_close(AxisHandle *axis);

// The axis value now (see AxisHandle for the units).
int axis_read(AxisHandle *axis);

// The interned names "<device> axis <n>" of every absolute joystick axis, ended by null. Owned
// by the window, valid until it closes.
const char **input_axis_names(Window *window);

// The window's device list (owned by the window).
InputDeviceList *input_device_list(Window *window);

// Runs the poll hook of every active device in the list.
void input_devices_poll(InputDeviceList *list);

// Closes every device with open axes, then frees every device; the list is empty afterwards.
void input_devices_close(Window *window);

// A free identifier for a device called name: a hash of the name in bits 16..30, stepped by
// 0x10000 past 0 and past identifiers the window's devices already use. 0 when none is free.
int device_id_from_name(Window *window, const char *name);

// Puts device (malloc'ed, with its name, id and hooks filled in) at the head of the window's
// list; the window frees it at close. Returns 1.
int input_device_add(Window *window, InputDevice *device);

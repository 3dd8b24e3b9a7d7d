// Platform-internal: the device kinds behind platform/input.h and how a window finds them.
#pragma once

#include <SDL.h>

#include "platform/input.h"

// Makes a device name from the system's name of a device: blanks and '.' removed, cut to fit
// kDeviceNameMax with room for a "#<n>" suffix, and "#2", "#3", ... appended until no device of
// list has it. out holds kDeviceNameMax + 1 bytes. An empty result becomes "Joystick".
void device_name_make(const InputDeviceList *list, const char *system_name,
                      char out[kDeviceNameMax + 1]);

// The device of the list with exactly this name or identifier, or null.
InputDevice *input_device_find_name(const InputDeviceList *list, const char *name);
InputDevice *input_device_find_id(const InputDeviceList *list, int id);

// Makes the device report its buttons (activate hook, once). Returns 1 when it does.
int input_device_activate(InputDevice *device);

// Adds the "cursor" device: the pointer position in the window's client area. 1 on success.
int cursor_device_add(Window *window);

// Finds the joysticks (and, with "dinputsticksonly" off, the relative mouse) and adds them, then
// the device aliases. Returns 1 when it took SDL's joystick service, which the window gives back
// (SDL_QuitSubSystem) after freeing its devices.
int joystick_roll_call(Window *window);

// Hands one SDL event to the devices it concerns (joystick buttons, mouse motion and buttons),
// stamped at stamp_ms on the platform clock.
void input_devices_take_sdl_event(Window *window, const SDL_Event *event, long long stamp_ms);

// Appends name (interned) to the window's axis-name list unless it is there already.
void input_axis_name_add(Window *window, const char *name);

// The devices found at window open: joysticks through SDL's joystick service and, when asked
// for, the mouse as a relative device. SDL reads the devices and queues their button changes as
// stamped events; the window's pump hands them here.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <SDL.h>

#include "platform/input_local.h"
#include "platform/keys.h"
#include "platform/log.h"
#include "platform/window_local.h"

enum { kMaxAxes = 100, kMaxButtons = 500, kAxisLimit = 0x7fff };

struct JoystickData {
  SDL_Joystick *joystick;
  SDL_JoystickID instance;
  unsigned char buttons[kMaxButtons];  // last known state of each button
};

// SDL reads every opened stick all the time: activating and opening need nothing more.
static int device_ready(InputDevice *) { return 1; }

static int joystick_read(InputDevice *device, int axis) {
  JoystickData *data = (JoystickData *)device->data;
  int value = SDL_JoystickGetAxis(data->joystick, axis);
  return value < -kAxisLimit ? -kAxisLimit : value;
}

static void joystick_free(InputDevice *device) {
  JoystickData *data = (JoystickData *)device->data;
  log_printf("Killing %s\n", device->name);
  if (data) SDL_JoystickClose(data->joystick);
  free(data);
  device->data = nullptr;
}

// SDL polls the sticks itself while the window pumps its events, so there is nothing to poll.
static const InputDeviceHooks kJoystickHooks = {
    device_ready, device_ready, nullptr, joystick_read, nullptr, joystick_free,
};

// The mouse as a relative device: axes x, y and the wheel (120 a notch), buttons left, right
// and middle. It shares the pointer with the desktop rather than capturing it.
struct MouseData {
  int motion[3];
  unsigned char buttons[3];
};

static int mouse_read(InputDevice *device, int axis) {
  MouseData *data = (MouseData *)device->data;
  int value = data->motion[axis];
  data->motion[axis] = 0;
  return value;
}

static void mouse_free(InputDevice *device) {
  log_printf("Killing %s\n", device->name);
  free(device->data);
  device->data = nullptr;
}

static const InputDeviceHooks kMouseHooks = {
    device_ready, device_ready, nullptr, mouse_read, nullptr, mouse_free,
};

// A new device record with its unique name and identifier, or null when memory runs out.
static InputDevice *device_new(Window *window, const char *system_name) {
  InputDevice *device = (InputDevice *)calloc(1, sizeof(InputDevice));
  if (!device) return nullptr;
  device_name_make(&window->devices, system_name, device->name);
  device->id = device_id_from_name(window, device->name);
  return device;
}

// Sets up SDL joystick index. Returns 0 when memory ran out (the roll call ends), else 1.
static int joystick_add(Window *window, int index) {
  const char *system_name = SDL_JoystickNameForIndex(index);
  char guid[40];
  SDL_JoystickGetGUIDString(SDL_JoystickGetDeviceGUID(index), guid, sizeof guid);
  log_printf("%s (%s)\n", system_name ? system_name : "", guid);
  SDL_Joystick *joystick = SDL_JoystickOpen(index);
  if (!joystick) {
    log_printf("Can't create \"%s\"\n", system_name ? system_name : "");
    return 1;
  }
  int axes = SDL_JoystickNumAxes(joystick), buttons = SDL_JoystickNumButtons(joystick);
  if (axes <= 0 && buttons <= 0) {
    log_printf("Ignoring Dunsel device\n");
    SDL_JoystickClose(joystick);
    return 1;
  }
  if (axes < 0) axes = 0;
  if (buttons < 0) buttons = 0;
  log_printf("%d axes, %d keys\n", axes, buttons);
  if (axes > kMaxAxes) {
    log_printf("Wow! This thing has a lot of axes!\nThe first ignored axis is called \"%s\"\n",
               "axis 100");
    axes = kMaxAxes;
  }
  if (buttons > kMaxButtons) {
    log_printf("Wow! This thing has a lot of buttons!\nThe first ignored button is called \"%s\"\n",
               "button 500");
    buttons = kMaxButtons;
  }
  InputDevice *device = device_new(window, system_name);
  JoystickData *data = (JoystickData *)calloc(1, sizeof(JoystickData));
  if (!device || !data) {
    log_printf("Out of memory\n");
    free(device);
    free(data);
    SDL_JoystickClose(joystick);
    return 0;
  }
  data->joystick = joystick;
  data->instance = SDL_JoystickInstanceID(joystick);
  for (int i = 0; i < buttons; i++) data->buttons[i] = SDL_JoystickGetButton(joystick, i);
  device->axis_count = axes;
  device->button_count = buttons;
  device->hooks = &kJoystickHooks;
  device->data = data;
  // SDL reports every stick axis as absolute, already in -32768..32767.
  for (int i = 0; i < axes; i++) {
    log_printf("axis %d is %s\n", i, "absolute");
    char name[256];
    snprintf(name, sizeof name, "%.200s axis %d", device->name, i);
    log_printf("Adding axis \"%s\"\n", name);
    input_axis_name_add(window, name);
  }
  input_device_add(window, device);
  return 1;
}

static int mouse_add(Window *window) {
  log_printf("%s (%s)\n", "Mouse", "system mouse");
  InputDevice *device = device_new(window, "Mouse");
  MouseData *data = (MouseData *)calloc(1, sizeof(MouseData));
  if (!device || !data) {
    log_printf("Out of memory\n");
    free(device);
    free(data);
    return 0;
  }
  log_printf("%d axes, %d keys\n", 3, 3);
  for (int i = 0; i < 3; i++) log_printf("axis %d is %s\n", i, "relative");
  device->axis_count = 3;
  device->button_count = 3;
  device->hooks = &kMouseHooks;
  device->data = data;
  input_device_add(window, device);
  return 1;
}

static const char *const kDeviceAliases[][2] = {
    {"mouse-x", "Mouse.axis[0]"},          {"mouse-y", "Mouse.axis[1]"},
    {"mouse-left", "Mouse.key[0]"},        {"mouse-right", "Mouse.key[1]"},
    {"mouse-middle", "Mouse.key[2]"},      {"joystick-a-x", "Joystick1.axis[0]"},
    {"joystick-a-y", "Joystick1.axis[1]"}, {"joystick-a-1", "Joystick1.key[0]"},
    {"joystick-a-2", "Joystick1.key[1]"},  {"joystick-b-x", "Joystick2.axis[0]"},
    {"joystick-b-y", "Joystick2.axis[1]"}, {"joystick-b-1", "Joystick2.key[0]"},
    {"joystick-b-2", "Joystick2.key[1]"},
};

int joystick_roll_call(Window *window) {
  int took_service = 0;
  if (!option_bool("dinput", 1)) {
    log_printf("DirectInput disabled\n");
  } else if (SDL_InitSubSystem(SDL_INIT_JOYSTICK) != 0) {
    log_printf("Can't open direct input library\n");
  } else {
    int sticks_only = option_bool("dinputsticksonly", 1);
    log_printf("DirectInput roll call...\n");
    int more = 1;
    for (int i = 0; more && i < SDL_NumJoysticks(); i++) more = joystick_add(window, i);
    if (more && !sticks_only) mouse_add(window);
    log_printf("End of DirectInput roll call\n");
    took_service = 1;
  }
  // Bindings may name these even when no such device is attached. Aliases are process-wide.
  static int aliases_added;
  if (!aliases_added) {
    aliases_added = 1;
    for (const auto &alias : kDeviceAliases) alias_add(alias[0], alias[1]);
  }
  return took_service;
}

static InputDevice *joystick_device(Window *window, SDL_JoystickID instance) {
  for (InputDevice *device = window->devices.first; device; device = device->next)
    if (device->hooks == &kJoystickHooks && ((JoystickData *)device->data)->instance == instance)
      return device;
  return nullptr;
}

static InputDevice *mouse_device(Window *window) {
  for (InputDevice *device = window->devices.first; device; device = device->next)
    if (device->hooks == &kMouseHooks) return device;
  return nullptr;
}

// A button's new state: remembered, and an event when the device reports its buttons.
static void button_change(InputDevice *device, unsigned char *state, int button, int pressed,
                          long long stamp_ms) {
  if (button < 0 || button >= device->button_count || state[button] == pressed) return;
  state[button] = (unsigned char)pressed;
  if (device->active)
    window_post_event(device->window, device->id + button, pressed, (int)(stamp_ms / 1000),
                      (int)(stamp_ms % 1000) * 1000);
}

void input_devices_take_sdl_event(Window *window, const SDL_Event *event, long long stamp_ms) {
  switch (event->type) {
    case SDL_JOYBUTTONDOWN:
    case SDL_JOYBUTTONUP: {
      InputDevice *device = joystick_device(window, event->jbutton.which);
      if (!device) return;
      button_change(device, ((JoystickData *)device->data)->buttons, event->jbutton.button,
                    event->jbutton.state == SDL_PRESSED, stamp_ms);
      return;
    }
    case SDL_MOUSEMOTION:
    case SDL_MOUSEWHEEL:
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
      InputDevice *device = mouse_device(window);
      if (!device) return;
      MouseData *data = (MouseData *)device->data;
      if (event->type == SDL_MOUSEMOTION) {
        data->motion[0] += event->motion.xrel;
        data->motion[1] += event->motion.yrel;
      } else if (event->type == SDL_MOUSEWHEEL) {
        data->motion[2] += event->wheel.y * 120;
      } else {
        static const int kButtonOf[] = {-1, 0, 2, 1};  // SDL left, middle, right
        int button = event->button.button < 4 ? kButtonOf[event->button.button] : -1;
        button_change(device, data->buttons, button, event->type == SDL_MOUSEBUTTONDOWN,
                      stamp_ms);
      }
      return;
    }
    default:
      return;
  }
}

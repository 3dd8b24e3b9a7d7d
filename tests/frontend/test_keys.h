// The named keys as the platform's key codes give them, for the tests that press keys on the
// menus and the console without a window.
#pragma once

#include "ui/widgets.h"

inline void set_test_named_keys() {
  named_keys = NamedKeys{};
  named_keys.up = 0x1148;
  named_keys.down = 0x1150;
  named_keys.left = 0x114b;
  named_keys.right = 0x114d;
  named_keys.enter = 0x101c;
  named_keys.keypad_enter = 0x111c;
  named_keys.page_up = 0x1149;
  named_keys.page_down = 0x1151;
  named_keys.cursor_left = 0x2000;
}

// Key codes and their names: one integer space for every key, button and window event, names in
// both directions, name aliases and the interned-name pool of the platform layer.
#pragma once

struct Window;

// KeyCode values (plain ints):
//   0..255            a typed character
//   0x1000 + scan     a keyboard key; scan is the PC set-1 scan code with 0x100 for extended keys
//   0x2000..0x2002    the left, middle and right mouse buttons
//   0xdead            the window's close button
//   id + button       a device button: the device identifier (bits 16..30) plus the button index
enum {
  kKeyFirst = 0x1000,
  kKeyLast = 0x11ff,
  kKeyMouseLeft = 0x2000,
  kKeyMouseMiddle = 0x2001,
  kKeyMouseRight = 0x2002,
  kKeyClose = 0xdead,
};

// Resolves a key or button name into *code: the alias of the name first, then exact and then
// loose matches against the special names ("Close", "Mouse Left", ...), the system's key names
// and the built-in names; then "0x%x" (a scan code up to 0x1ff); then a device button written
// "<device>.key[<n>]" or "<device> button <n>" with n below 256 and the device's button count,
// which also makes that device report its buttons from now on. window may be null (no devices).
// Returns 1 when the name is known, else 0 (and *code is left alone).
int key_code_from_name(Window *window, int *code, const char *name);

// The name of code: the special names, "<device> button <n>" for device buttons, and for keys
// the system's name, else the built-in name, else "0x%x" of the scan code. The text is interned
// (valid for the whole run). Null for codes without a name (typed characters, unknown devices).
const char *key_name_from_code(Window *window, int code);

// Makes name stand for replacement in every later key and axis lookup. Returns 1, or 0 when name
// already has an alias (the first one stays, with a log line) or memory runs out.
int alias_add(const char *name, const char *replacement);

// The replacement of name (whole names compared exactly), or name itself when it has none.
const char *alias_lookup(const char *name);

// The pool's stored copy of text: equal texts give the same pointer, kept until the process
// ends. Null when memory runs out.
const char *name_intern(const char *text);

// Compares two names loosely: letters without case, and '_' counting as a blank. Returns 0 when
// they are equal so, else a negative or positive value like strcmp.
int name_compare_loose(const char *a, const char *b);

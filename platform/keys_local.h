// Platform-internal: where the system's key names come from, and the built-in name table.
#pragma once

enum { kScanCodeCount = 512 };

// Fills names[scan code] for the 512 scan codes with the system's key names (null or "" for a
// key without one; the texts need only live until the call returns). Returns 1 when it filled
// them, 0 when the system cannot say yet (no display open): the names are asked again later.
typedef int (*KeyNameSource)(void *user, const char *names[kScanCodeCount]);

// Uses source for the system's key names from now on and forgets the names read so far; a null
// source goes back to the system's (the names SDL gives the keys of the current layout).
void key_names_set_system_source(KeyNameSource source, void *user);

// The built-in names {scan code, name}, in their lookup order.
struct BuiltinKeyName {
  int scan_code;
  const char *name;
};
extern const BuiltinKeyName kBuiltinKeyNames[];
extern const int kBuiltinKeyNameCount;

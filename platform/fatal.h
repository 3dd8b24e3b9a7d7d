// What every fatal path of the program needs: the game's window and sound output, to be closed
// before the message box, and the message box itself.
#pragma once

#include "platform/log.h"

struct Window;
struct AudioDevice;

// The game's one window and sound output: written by start-up when they open and by shutdown
// when they close; null while closed.
extern Window *game_window;
extern AudioDevice *audio_device;

// Closes audio_device and game_window when open, and clears both. For fatal paths, before the
// message box; safe to call twice.
void close_outputs_for_exit();

// A modal box with the formatted text (at most 1023 characters) and an OK button; the text also
// goes to standard error. Without a display, or with the ZEMT_OPTIONS setting "[messagebox:no]"
// (headless runs and tests), only standard error gets it.
void message_box(const char *caption, const char *format, ...) KX_PRINTF(2, 3);

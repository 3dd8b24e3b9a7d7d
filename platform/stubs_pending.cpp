// Placeholders until the window and audio modules exist.
#include "platform/audio.h"
#include "platform/window.h"

void window_close_gl(Window *) {}
void audio_close(AudioDevice *) {}

// Platform-internal hooks of the clock.
#pragma once

// Registers a function that sleep_for calls between its sleep slices (the window's message pump),
// or none with a null pump. Only sleeps on the registering thread call it, since the window's
// events may be read on no other thread; other threads sleep in one piece.
void clock_set_sleep_pump(void (*pump)(void *user), void *user);

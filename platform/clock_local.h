// Platform-internal hooks of the clock.
#pragma once

// Registers a function that sleep_for calls between its sleep slices (the window's message pump),
// or none with a null pump.
void clock_set_sleep_pump(void (*pump)(void *user), void *user);

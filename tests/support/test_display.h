// Windows for tests that draw: whether there is an X display, and a window with its first frame
// begun.
#pragma once

struct Window;
struct FrameInfo;

// 1 when an X display is there and SDL's video can start on it, else 0. The suites always run
// under a virtual display, so a case that finds none fails.
int test_display_available();

// Opens a width x height window with a GL context (16-bit depth) and begins its first frame,
// waiting up to a second for the window to become drawable. Returns the window with *frame set,
// or null (nothing left open). The caller ends the frame and closes the window.
Window *open_test_window(const char *title, int width, int height, FrameInfo **frame);

// The pixels of the window's width x height frame that the drawing changed from the blue
// (0, 0, 255) the caller cleared it to, read back from the current GL context.
int pixels_drawn_over_blue(int width, int height);

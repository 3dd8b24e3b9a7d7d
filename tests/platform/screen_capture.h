// Reads what the X server shows of a window, apart from GL, to see what a swap presented, and
// sends it input as another X client would.
#pragma once

// The pixel (x, y from the top left of the client area) of the X window behind an SDL window,
// as 0xRRGGBB, into *rgb. Returns 0 when the window is not an X11 one or cannot be read.
int screen_pixel(void *sdl_window, int x, int y, unsigned long *rgb);

// The size of the X server's default screen, as the server gives it. Returns 0 without one.
int screen_size(int *width, int *height);

// Sends one key press (or release) of keysym ("a") to the X window behind an SDL window from a
// connection of its own, as the X server delivers input while the game is busy. 1 when sent.
int screen_send_key(void *sdl_window, const char *keysym, int press);

// Reads what the X server shows of a window, apart from GL, to see what a swap presented.
#pragma once

// The pixel (x, y from the top left of the client area) of the X window behind an SDL window,
// as 0xRRGGBB, into *rgb. Returns 0 when the window is not an X11 one or cannot be read.
int screen_pixel(void *sdl_window, int x, int y, unsigned long *rgb);

// The size of the X server's default screen, as the server gives it. Returns 0 without one.
int screen_size(int *width, int *height);

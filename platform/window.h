// The game window with its OpenGL context (interface owned by the window module).
#pragma once

struct Window;

// Deletes the GL context, closes the window and frees the record.
void window_close_gl(Window *window);

// The track editor: its top view, its keys and its pointer tools.
#pragma once

struct Terrain;

// "--editor": Tab reaches the editor view, and each track load reads the editor state.
extern int editor_enabled;

// The track loader's hooks: the editor opens on every newly loaded terrain while editor_enabled
// is set, and closes before the track goes.
void editor_track_open(void *user, Terrain *terrain);
void editor_track_close(void *user);

// Draws the editor view and its panel into the current frame.
void editor_draw();

// A key event in editor mode (code, 1 pressed / 0 released); 1 when the editor used it.
int editor_key_event(int code, int pressed);

// Once per step in editor mode: the pointer's brush, gradient and object tools.
void editor_pointer_update();

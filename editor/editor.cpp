// The editor's place in the game: "--editor", and its state opened and closed with the track.
#include "editor/editor.h"

#include "editor/editor_local.h"

int editor_enabled;

void editor_track_open(void *, Terrain *terrain) {
  if (editor_enabled) editor_open(terrain);
}

void editor_track_close(void *) { editor_close(); }

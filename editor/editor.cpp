// The track editor. Not written yet: its view draws nothing and it takes no keys.
#include "editor/editor.h"

int editor_enabled;

void editor_draw() {}

int editor_key_event(int, int) { return 0; }

void editor_pointer_update() {}

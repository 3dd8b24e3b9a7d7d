// Key-binding texts and the stability presets. Not written yet: the stability settings keep
// their defaults (those of Stability 100).
#include "frontend/bindings.h"

int apply_stability_preset(int) { return 0; }

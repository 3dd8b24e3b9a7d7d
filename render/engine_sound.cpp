// The engine sound. Not written yet: no buffer is ever made, so every bike is silent.
#include "render/engine_sound.h"

EngineSound engine_sounds[kMaxBikes];

void engine_sound_synthesize(Bike *, EngineSound *, float) {}

void sound_tables_free() {}

// The engine sound of every bike, synthesised from recorded engine cycles.
#pragma once

#include "race/race_tick.h"

struct Bike;
struct Sound;

// The engine sound of one bike slot: its looping buffer (null without one) and the synthesis
// state kept beside it.
struct EngineSound {
  Sound *sound;
};
extern EngineSound engine_sounds[kMaxBikes];

// Writes the due samples of bike's engine into sound's buffer and sets its rate, volume
// (volume 0..1 of full) and pan from the listener (view_camera).
void engine_sound_synthesize(Bike *bike, EngineSound *sound, float volume);

// Frees every cached engine-sound table.
void sound_tables_free();

// The engine sound of every bike, synthesised while the game runs. A definition (".braap" text
// file, or a built-in one) names a sound table: a grid of short recordings of engine cycles at
// several engine speeds (rows) and loads (columns). At every firing the four recordings around
// the engine's rpm and load start playing, each stretched so that one recorded cycle lasts one
// firing period, mixed by bilinear weights; the sum passes a 16-tap comb filter that models the
// exhaust pipe and goes into the bike's looping 8-bit buffer 4410 samples ahead of the play
// position. Rate, volume and pan follow the bike's Doppler shift, distance and direction from
// view_camera. All synthesis runs at a nominal 44100 Hz.
//
// ".braap" lines (a '#' ends a line's content; the first form that matches wins):
//   pipe <length ft> [spread ft] [gain] [first tap] [last tap]
//   minrpm <rpm> | lowtorque <lbf ft> | hightorque <lbf ft>
//   bias <up to 100 rpm offsets> | scale <up to 100 rpm factors>   (cycled, one per firing)
//   soundtable <table file name>
// A SOUNDTABLE file: "SOUNDTABLE <rows> <columns>", one rpm per row, one load (0..1) per column,
// then per cell (rows outer): optional remap ints ended by -1, the recording's cycle count and
// its sample file (raw signed 16-bit little-endian mono).
#pragma once

#include "race/race_tick.h"

struct Bike;
struct Sound;
struct VfsFile;
struct ViewCamera;

enum {
  kEngineRingSize = 32768,  // samples of the ring and bytes of the sound buffer
  kEngineTaps = 16,
  kEngineRpmList = 100,  // most bias or scale entries
  kEngineVoices = 4,
  kEngineLead = 4410,       // samples written ahead of the play position
  kEngineMaxBurst = 8820,   // most samples one call makes
  kSoundTableMaxSide = 64,  // most rows or columns a table file may have
};

constexpr float kEngineRate = 44100.0f;
constexpr float speed_of_sound = 1140.63f;  // ft/s

// One recording of a sound table: cycles engine cycles in sample_count samples (-1..1).
struct SoundTableCell {
  const float *samples;  // belongs to the sample cache (or the built-ins); never freed here
  int sample_count;
  int cycles;       // >= 1
  unsigned *remap;  // order of the recorded cycles, null = in turn; owned by the table
  int remap_count;
  float rpm;   // of the cell's row
  float load;  // of the cell's column
};

// The recordings of one table file, rows x columns cells row-major, cached by name.
struct SoundTable {
  SoundTable *next;
  char *name;
  SoundTableCell *cells;
  int rows, columns;
};

// How one bike's engine sounds; copied into its EngineSound, so changes stay per bike.
struct EngineSoundDef {
  const SoundTable *table;
  float firings_per_revolution;   // 0.5 four-stroke, 1 two-stroke
  float low_torque, high_torque;  // lbf ft that map to load 0 and 1
  float min_rpm;
  int tap_delays[kEngineTaps];  // ring offsets: kEngineRingSize - delay in samples
  float tap_gains[kEngineTaps];
  float bias[kEngineRpmList];   // rpm offsets, one per cycle in turn
  float scale[kEngineRpmList];  // rpm factors, one per cycle in turn
  int bias_count, scale_count;  // >= 1
};

// A recording now playing: position and step in samples with 10 fraction bits.
struct EngineVoice {
  const float *samples;
  int sample_count;
  float gain;
  unsigned position, step;
};

// The engine sound of one bike slot: its looping buffer (null without an audio device) and the
// synthesis state kept beside it. Set up by engine_sound_load; audible is written by demo
// playback (1 while a demo rider's frames arrive, else 0).
struct EngineSound {
  Sound *sound;
  EngineSoundDef definition;
  float ring[kEngineRingSize];  // past output; index = byte offset in the buffer
  float cycle_frequency;        // Hz, firings per second of the current cycle
  float audible;
  float previous_rpm;
  int write_index;
  unsigned phase;  // 2^24 = one cycle
  unsigned cycle_counter;
  EngineVoice voices[kEngineVoices];
};
extern EngineSound engine_sounds[kMaxBikes];

// Sets up sound for bike (null: a four-stroke with no bike): a new buffer when audio_device is
// open (an old one is freed), the initial state, and the definition from the ".braap" file
// beside the texture name (null: the bike's graphics texture), else the bike class's default
// file, else the built-in one. Only a data name ("@...", staying inside the data) is looked for.
void engine_sound_load(EngineSound *sound, Bike *bike, const char *texture_name);

// The bike class's default definition file ("@default50.braap", "@default125.braap",
// "@default250f.braap", "@default450f.braap"), opened for reading; null for another class or
// when it is missing.
VfsFile *engine_sound_open_default(Bike *bike);

// The comb taps first..last (clamped to 0..15) of a pipe of length ft whose taps run down to
// length - min(length, spread), sharing gain; one tap gets all of it when first = last. Other
// taps keep their values.
void engine_sound_set_pipe_taps(EngineSoundDef *definition, float length, float spread, float gain,
                                int first, int last);

// Writes the samples due in bike's buffer (at most kEngineMaxBurst) and sets its rate, volume
// (volume 0..1 of full, times the audible factor and the distance drop) and pan from
// view_camera.
void engine_sound_synthesize(Bike *bike, EngineSound *sound, float volume);

// The synthesis of n samples at the ring's write index for an engine going from the previous
// rpm to rpm with torque (lbf ft); advances the write index and remembers rpm.
void engine_sound_generate(EngineSound *sound, float rpm, float torque, int n);

// Rate (Hz), volume (0..32767) and pan (-32767..32767, positive to the camera's right) of a
// source at position with velocity heard from camera, at volume 0..1 times audible.
struct EngineMix {
  int rate, volume, pan;
};
EngineMix engine_sound_mix(const float position[3], const float velocity[3],
                           const ViewCamera *camera, float volume, float audible);

// Frees every cached sound table with its remap lists and empties the cache; the sample data
// stays. Definitions that named a freed table must be loaded again before they play.
void sound_tables_free();

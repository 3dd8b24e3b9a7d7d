// The software mixer behind the wave output and the readback driver (internal to the sound
// module): 8-bit mono voices at 32 volume levels, fixed-point resampling, the loudest voices up
// to a limit, level changes held back to the next zero crossing.
#pragma once

#include <stdint.h>

#include "platform/audio_local.h"

enum { kMixerLevels = 32 };

struct MixerVoice;
struct Mixer;

// One side of a voice: its place in the level bucket and its read position.
struct VoiceChannel {
  MixerVoice *owner;
  VoiceChannel *next, *previous;  // links of the bucket of target_level
  uint32_t position;              // index into the samples
  uint32_t fraction;              // of one sample, in 2^-32 units
  int target_level;               // 0..31, from volume and pan
  int current_level;              // 0..31, what the last sample was mixed at
};

// A sound of the mixer drivers. Its head makes it a Sound.
struct MixerVoice {
  Sound head;
  Mixer *mixer;                          // null once the output closed
  MixerVoice *next_voice, *prev_voice;   // every live voice of the mixer
  VoiceChannel left, right;              // right is used with stereo output only
  int output_rate, rate;                 // Hz; the samples are stored at output_rate
  int volume, pan;                       // 0..0x7fff, -0x8000..0x7fff
  int loop, playing, stereo, restart, finished;
  SampleData *data;
};

// One mixer per driver. The driver owns the buffers: left and right hold samples_per_block ints
// (right only when stereo), output samples_per_block bytes, twice that when stereo.
struct Mixer {
  unsigned char *output;
  int *left_accumulator, *right_accumulator;
  int voice_limit;  // most voices heard at once, >= 1
  int stereo;
  int output_rate;  // Hz, > 0
  int samples_per_block;
  VoiceChannel *buckets[2][kMixerLevels];  // [0] left, [1] right, by target level
  MixerVoice *voices;                      // every live voice
  const AudioDriver *driver;               // stamped into every voice's head
  void *owner;                             // the driver's device
};

// Prepares mixer with the driver's buffers. Returns 1, or 0 (logged) for a rate, block size or
// voice limit below 1.
int mixer_init(Mixer *mixer, int output_rate, int samples_per_block, int stereo,
               int voice_limit, int *left, int *right, unsigned char *output,
               const AudioDriver *driver, void *owner);

// Cuts every live voice loose when the output closes: unlinked, no longer playing, its calls
// answering 0 until mixer_sound_free frees it.
void mixer_detach_voices(Mixer *mixer);

// A stopped voice of length (> 0) bytes of data at rate Hz (>= 0, 0: already at the output
// rate), resampled to length x output rate / rate by nearest sample. Null on failure.
MixerVoice *mixer_sound_create(Mixer *mixer, int length, const unsigned char *data, int rate);
// A stopped copy sharing the samples, with loop, rate, volume and pan. Null on failure.
MixerVoice *mixer_sound_duplicate(MixerVoice *voice);
// Unlinks and frees the voice; the samples go with their last voice. Null is ignored.
void mixer_sound_free(MixerVoice *voice);
// Restarts the voice at the next zero crossing (linking it when stopped). 1, 0 when detached.
int mixer_sound_play(MixerVoice *voice);
// Fades the voice out at the next zero crossing; it unlinks at the end of that block.
int mixer_sound_stop(MixerVoice *voice);
// Playback rate in Hz; negative is refused (0), 0 holds the voice still.
int mixer_sound_set_rate(MixerVoice *voice, int hz);
int mixer_sound_set_volume(MixerVoice *voice, int volume);
int mixer_sound_set_pan(MixerVoice *voice, int pan);
int mixer_sound_set_loop(MixerVoice *voice, int loop);
// Bytes from the start of the stored samples while playing and not restarting, else 0.
int mixer_sound_get_position(MixerVoice *voice);
// The ring copy of sound_write into the voice's samples.
int mixer_sound_write(MixerVoice *voice, int length, const unsigned char *data, int offset);

// Mixes one voice side into accumulator for n samples, heard or moving silently.
void mixer_mix_voice(VoiceChannel *channel, int *accumulator, int n, int audible);
// Fills the output buffer with the next block.
void mixer_mix_block(Mixer *mixer);

// Value added for sample u at level 1..31 (the level table).
int mixer_level_value(int level, int u);

// Internals shared by the sound front end and its drivers.
#pragma once

#include "platform/audio.h"

// Head of every driver's device record: the driver that opened it.
struct AudioDevice {
  const AudioDriver *driver;
};

// Head of every driver's sound record. The front end forwards a sound's calls to the driver
// that made it, so a sound that outlives its device still reaches code that can free it.
struct Sound {
  const AudioDriver *driver;
};

// Samples shared by a sound and its duplicates: 8-bit unsigned mono, 128 = silence. Freed by
// the driver that made it when references reaches 0.
struct SampleData {
  int references;
  int length;              // bytes, > 0
  unsigned char *samples;  // length bytes
};

// The ring copy behind sound_write, into samples of ring_length (> 0) bytes: offset is taken
// modulo ring_length; of more than ring_length bytes only the last ring_length are written,
// where they would have landed. Returns 1, or 0 (nothing written) for a negative length.
int sample_ring_write(unsigned char *samples, int ring_length, int length,
                      const unsigned char *data, int offset);

// The three drivers, each filled in its own file.
extern const AudioDriver openal_driver;
extern const AudioDriver waveout_driver;
extern const AudioDriver readback_driver;

// The library the stream driver loads; tests point it at a name that does not load.
extern const char *openal_library_name;

// Linear level 0..0x7fff to hundredths of a decibel (-10000 = silence .. 0 = full), by the
// 1025-entry table of 2000 log10(k / 1024) with linear steps between entries. Above 0x7fff
// gives 0, below 0 gives -10000.
int level_to_centibels(int linear);

// The stream driver's pan law in hundredths of a decibel: pan (clamped to -0x7fff..0x7fff)
// attenuates the far side, and volume is scaled so a centred sound plays at half amplitude on
// both sides and a fully panned one at full amplitude on its side.
void stream_levels(int volume, int pan, int *centibels_volume, int *centibels_pan);

// Queued 1/64 s fragments for a mix-ahead in milliseconds: ms x 64 / 1000, kept in 1..32.
int waveout_queued_fragments(int mixahead_ms);

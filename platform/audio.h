// Sound output: one front end forwarding to one of three drivers (the OpenAL stream driver, the
// SDL wave output fed by the software mixer, the offline readback mixer), and the game's sounds.
#pragma once

struct Window;

// The open sound output; opaque, one at a time.
struct AudioDevice;

// One sound: 8-bit unsigned mono samples (128 = silence) with a rate, a volume 0..0x7fff, a pan
// -0x8000..0x7fff (left..right) and a loop flag. Opaque.
struct Sound;

// The sixteen operations every driver fills, in this slot order. A driver that does not offer
// an operation still fills the slot (open refuses with null, render_block returns null).
struct AudioDriver {
  AudioDevice *(*open)(Window *window);                                          // 0
  AudioDevice *(*open_readback)(Window *window, int rate, int samples_per_block);  // 1
  void (*close)(AudioDevice *device);                                              // 2
  int (*update)(AudioDevice *device);                                              // 3
  const unsigned char *(*render_block)(AudioDevice *device);                       // 4
  Sound *(*sound_create)(AudioDevice *device, int length, const unsigned char *data,
                         int rate);                                                // 5
  Sound *(*sound_duplicate)(Sound *sound);                                         // 6
  void (*sound_free)(Sound *sound);                                                // 7
  int (*sound_play)(Sound *sound);                                                 // 8
  int (*sound_stop)(Sound *sound);                                                 // 9
  int (*sound_set_rate)(Sound *sound, int hz);                                     // 10
  int (*sound_set_volume)(Sound *sound, int volume);                               // 11
  int (*sound_set_pan)(Sound *sound, int pan);                                     // 12
  int (*sound_set_loop)(Sound *sound, int loop);                                   // 13
  int (*sound_get_position)(Sound *sound);                                         // 14
  int (*sound_write)(Sound *sound, int length, const unsigned char *data, int offset);  // 15
};

// Opens the sound output: the OpenAL stream driver when the setting "dsnd" is on (default) and
// it opens, else the wave output when "waveout" is on (default), else none. window is passed
// through and may be null. Returns the device, or null when a device is already open or no
// driver opens (the game then runs silently). Close with audio_close.
AudioDevice *audio_open(Window *window);

// Opens the offline readback mixer: stereo 8-bit at rate Hz (> 0), samples_per_block (> 0)
// frames per audio_render_block. Null when a device is already open or on failure.
AudioDevice *audio_open_readback(Window *window, int rate, int samples_per_block);

// Closes the device opened last and leaves no driver current; any other pointer (null
// included) is ignored. Sounds still alive stay valid handles that play nothing: free them
// with sound_free.
void audio_close(AudioDevice *device);

// Once per frame, after the sounds were adjusted. Returns 1, or 0 with no device open.
int audio_update(AudioDevice *device);

// Readback only: mixes the next block and returns samples_per_block frames of interleaved
// left/right unsigned 8-bit samples, valid until the next call or audio_close. Null for the
// other drivers.
const unsigned char *audio_render_block(AudioDevice *device);

// A new stopped sound of length (> 0) bytes copied from data, at rate Hz (0: the samples are
// at the driver's default rate and sound_set_rate sets it; the mixer drivers resample other
// rates to their output rate once, here). Volume full, pan centre, loop off. Null on failure
// or when device is not the open device. Freed with sound_free.
Sound *sound_create(AudioDevice *device, int length, const unsigned char *data, int rate);

// A new stopped sound sharing the samples of sound (writes to either reach both), with its
// loop flag, volume and pan. Null on failure.
Sound *sound_duplicate(Sound *sound);

// Frees the sound (stopping it); the samples go with the last sound sharing them. Safe before
// or after audio_close; null is ignored.
void sound_free(Sound *sound);

// Plays from the start (restarting a playing sound), looping when the loop flag is set. 1 when
// it plays, 0 when it cannot (the output closed).
int sound_play(Sound *sound);

// Stops the sound. 1, or 0 when the output closed.
int sound_stop(Sound *sound);

// Playback rate in Hz. The mixer drivers step the samples by hz / output rate (0 holds the
// sound still); the stream driver changes only sounds made at rate 0, whose samples count as
// 22050 Hz (hz 0 plays them at that rate). 1 when applied; 0 for a negative rate, a sound of a
// fixed rate under the stream driver, or a closed output.
int sound_set_rate(Sound *sound, int hz);

// Volume, linear 0..0x7fff (clamped). 1, or 0 when the output closed.
int sound_set_volume(Sound *sound, int volume);

// Pan -0x8000 (left) .. 0x7fff (right), clamped; ignored by mono output. 1, or 0 when closed.
int sound_set_pan(Sound *sound, int pan);

// Loop flag (non-zero loops); takes effect at the next sound_play. 1, or 0 when closed.
int sound_set_loop(Sound *sound, int loop);

// Bytes from the start of the samples at the play position while playing, else 0.
int sound_get_position(Sound *sound);

// Copies length (>= 0) bytes of data into the samples as into a ring: starting at offset (taken
// modulo the sound's length) and wrapping at the end. When length exceeds the sound's length,
// only the last bytes are kept, where they would have landed. 1 when written, 0 for a negative
// length or a closed output.
int sound_write(Sound *sound, int length, const unsigned char *data, int offset);

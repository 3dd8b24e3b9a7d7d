// The sound front end, which forwards every call to the driver that opened the output, and the
// offline readback driver that mixes one block per simulation step for "--record-audio".
#include "platform/audio.h"

#include <stdlib.h>
#include <string.h>

#include "platform/audio_local.h"
#include "platform/log.h"
#include "platform/mixer.h"

// The driver of the open output and its device; both null while closed.
static const AudioDriver *current_driver;
// Set and cleared together with current_driver, so a non-null device that equals this one also
// proves that current_driver can be called.
static AudioDevice *current_device;

// Copies in at most two pieces, up to the end of the ring and then from its start. With a ring of
// 8, offset 6 and length 5, two bytes go to 6 and 7 and three to 0 to 2.
int sample_ring_write(unsigned char *samples, int ring_length, int length,
                      const unsigned char *data, int offset) {
  // Rejecting an empty ring here keeps the remainder below from dividing by zero. Null data is
  // accepted only with length 0, which succeeds without copying.
  if (length < 0 || ring_length <= 0 || (length > 0 && !data)) return 0;
  if (length == 0) return 1;
  offset %= ring_length;
  // The remainder keeps the sign of offset: -3 in a ring of 8 stays -3 and becomes 5 here.
  if (offset < 0) offset += ring_length;
  if (length > ring_length) {
    // Skips the bytes that later ones would overwrite. Ring 8, offset 6, length 10: skip is 2, the
    // offset becomes (6 + 2) % 8 = 0 and 8 bytes remain. The sum is taken in long long because
    // offset + skip could overflow an int.
    int skip = length - ring_length;
    data += skip;
    offset = (int)(((long long)offset + skip) % ring_length);
    length = ring_length;
  }
  int first = ring_length - offset < length ? ring_length - offset : length;
  memcpy(samples + offset, data, (size_t)first);
  // Copies nothing when the data fits before the end of the ring, as first then equals length.
  memcpy(samples, data + first, (size_t)(length - first));
  return 1;
}

AudioDevice *audio_open(Window *window) {
  if (current_driver) return nullptr;
  // Index-parallel with kSetting and tried in this order; a new driver needs an entry in both
  // arrays and a higher loop bound.
  static const AudioDriver *const kOrder[] = {&openal_driver, &waveout_driver};
  static const char *const kSetting[] = {"dsnd", "waveout"};
  for (int i = 0; i < 2; i++) {
    if (!option_bool(kSetting[i], 1)) continue;
    AudioDevice *device = kOrder[i]->open(window);
    if (device) {
      current_driver = kOrder[i];
      current_device = device;
      return device;
    }
  }
  return nullptr;
}

AudioDevice *audio_open_readback(Window *window, int rate, int samples_per_block) {
  if (current_driver) return nullptr;
  AudioDevice *device = readback_driver.open_readback(window, rate, samples_per_block);
  if (device) {
    current_driver = &readback_driver;
    current_device = device;
  }
  return device;
}

void audio_close(AudioDevice *device) {
  if (!device || device != current_device) return;
  // The driver is kept in a local because both globals are cleared before it closes the device.
  // While close runs, the front end already counts as closed and device calls are refused.
  const AudioDriver *driver = current_driver;
  current_driver = nullptr;
  current_device = nullptr;
  driver->close(device);
}

int audio_update(AudioDevice *device) {
  if (!device || device != current_device) return 0;
  return current_driver->update(device);
}

const unsigned char *audio_render_block(AudioDevice *device) {
  if (!device || device != current_device) return nullptr;
  return current_driver->render_block(device);
}

Sound *sound_create(AudioDevice *device, int length, const unsigned char *data, int rate) {
  if (!device || device != current_device) return nullptr;
  return current_driver->sound_create(device, length, data, rate);
}

// From here on calls go through the sound's own driver and are not checked against current_device,
// so they still work on a sound whose output has closed. A null sound gives null or 0.
Sound *sound_duplicate(Sound *sound) { return sound ? sound->driver->sound_duplicate(sound) : nullptr; }

void sound_free(Sound *sound) {
  if (sound) sound->driver->sound_free(sound);
}

int sound_play(Sound *sound) { return sound ? sound->driver->sound_play(sound) : 0; }
int sound_stop(Sound *sound) { return sound ? sound->driver->sound_stop(sound) : 0; }
int sound_set_rate(Sound *sound, int hz) { return sound ? sound->driver->sound_set_rate(sound, hz) : 0; }

int sound_set_volume(Sound *sound, int volume) {
  return sound ? sound->driver->sound_set_volume(sound, volume) : 0;
}

int sound_set_pan(Sound *sound, int pan) { return sound ? sound->driver->sound_set_pan(sound, pan) : 0; }
int sound_set_loop(Sound *sound, int loop) { return sound ? sound->driver->sound_set_loop(sound, loop) : 0; }
int sound_get_position(Sound *sound) { return sound ? sound->driver->sound_get_position(sound) : 0; }

int sound_write(Sound *sound, int length, const unsigned char *data, int offset) {
  return sound ? sound->driver->sound_write(sound, length, data, offset) : 0;
}

// The readback driver: the mixer on the game thread, one block per call.

struct ReadbackDevice {
  // Must stay the first member: the driver casts between AudioDevice and ReadbackDevice pointers,
  // which needs both to share one address.
  AudioDevice head;
  Mixer mixer;
  void *buffers;  // left and right accumulators, then the output
};

static AudioDevice *readback_open(Window *) { return nullptr; }

static AudioDevice *readback_open_readback(Window *, int rate, int samples_per_block) {
  log_printf("Opening readback audio...\n");
  // Checked before the cast to size_t, where a negative count would turn into a huge size.
  if (rate < 1 || samples_per_block < 1) {
    log_printf("Bad readback format (%d Hz, %d samples)\n", rate, samples_per_block);
    return nullptr;
  }
  size_t n = (size_t)samples_per_block;
  ReadbackDevice *device = (ReadbackDevice *)calloc(1, sizeof(ReadbackDevice));
  // One allocation holds all three buffers. With 4-byte ints and 512 samples it is 4096 bytes of
  // accumulators plus 1024 of output. The ints come first so that they are aligned; the output
  // bytes can start anywhere.
  void *buffers = malloc(n * 2 * sizeof(int) + 2 * n);
  // Either allocation may have failed alone; free ignores null, so both can be released without
  // asking which.
  if (!device || !buffers) {
    free(device);
    free(buffers);
    log_printf("Malloc failed\n");
    return nullptr;
  }
  int *left = (int *)buffers;
  int *right = left + n;
  unsigned char *output = (unsigned char *)(right + n);
  // The mixer works in the buffers handed over here, but they stay owned by this driver, which
  // frees them on failure and in readback_close.
  if (!mixer_init(&device->mixer, rate, samples_per_block, 1, option_int("sound-channels", 16),
                  left, right, output, &readback_driver, device)) {
    free(device);
    free(buffers);
    return nullptr;
  }
  device->head.driver = &readback_driver;
  device->buffers = buffers;
  log_printf("Audio opened!\n");
  return &device->head;
}

static void readback_close(AudioDevice *head) {
  ReadbackDevice *device = (ReadbackDevice *)head;
  // Sounds may outlive the device, so the voices are detached while the mixer, which lives inside
  // the device record, still exists.
  mixer_detach_voices(&device->mixer);
  free(device->buffers);
  free(device);
}

// Nothing to do per frame, since mixing happens in readback_render_block.
static int readback_update(AudioDevice *) { return 1; }

static const unsigned char *readback_render_block(AudioDevice *head) {
  ReadbackDevice *device = (ReadbackDevice *)head;
  // Mixing is driven by the caller and not by a clock, so the number of calls decides how much
  // audio is produced.
  mixer_mix_block(&device->mixer);
  return device->mixer.output;
}

static Sound *readback_sound_create(AudioDevice *head, int length, const unsigned char *data,
                                    int rate) {
  MixerVoice *voice = mixer_sound_create(&((ReadbackDevice *)head)->mixer, length, data, rate);
  // The null test comes first because the address of a member must not be taken through a null
  // pointer. Handing out head lets the functions below cast the Sound back to its voice.
  return voice ? &voice->head : nullptr;
}

static Sound *readback_sound_duplicate(Sound *sound) {
  MixerVoice *voice = mixer_sound_duplicate((MixerVoice *)sound);
  return voice ? &voice->head : nullptr;
}

// The casts here and below hold only for sounds made by the mixer, which is why the front end
// picks the driver from the sound itself.
static void readback_sound_free(Sound *sound) { mixer_sound_free((MixerVoice *)sound); }
static int readback_sound_play(Sound *sound) { return mixer_sound_play((MixerVoice *)sound); }
static int readback_sound_stop(Sound *sound) { return mixer_sound_stop((MixerVoice *)sound); }

static int readback_sound_set_rate(Sound *sound, int hz) {
  return mixer_sound_set_rate((MixerVoice *)sound, hz);
}

static int readback_sound_set_volume(Sound *sound, int volume) {
  return mixer_sound_set_volume((MixerVoice *)sound, volume);
}

static int readback_sound_set_pan(Sound *sound, int pan) {
  return mixer_sound_set_pan((MixerVoice *)sound, pan);
}

static int readback_sound_set_loop(Sound *sound, int loop) {
  return mixer_sound_set_loop((MixerVoice *)sound, loop);
}

static int readback_sound_get_position(Sound *sound) {
  return mixer_sound_get_position((MixerVoice *)sound);
}

static int readback_sound_write(Sound *sound, int length, const unsigned char *data, int offset) {
  return mixer_sound_write((MixerVoice *)sound, length, data, offset);
}

// Filled by position, so the order must match the slots of AudioDriver. Play and stop, for
// example, have the same signature, and swapping them would still compile.
const AudioDriver readback_driver = {
    readback_open,           readback_open_readback,      readback_close,
    readback_update,         readback_render_block,       readback_sound_create,
    readback_sound_duplicate, readback_sound_free,        readback_sound_play,
    readback_sound_stop,     readback_sound_set_rate,     readback_sound_set_volume,
    readback_sound_set_pan,  readback_sound_set_loop,     readback_sound_get_position,
    readback_sound_write,
};

// The wave output: an SDL audio device fed by the software mixer from a thread of its own, one
// 1/64 s fragment at a time, keeping the configured mix-ahead queued.
#include <stdlib.h>
#include <string.h>

#include <atomic>

#include <SDL.h>

#include "platform/audio_local.h"
#include "platform/clock.h"
#include "platform/log.h"
#include "platform/mixer.h"

enum { kFragmentsPerSecond = 64, kMaxQueuedFragments = 32 };

struct WaveDevice {
  AudioDevice head;
  SDL_AudioDeviceID output;
  int channels;           // of the output: 2, or 1 when the device has only one
  int fragment_bytes;     // one fragment of samples x channels bytes
  int queued_fragments;   // the mix-ahead, 1..32
  int fragments_written;  // by the audio thread
  Mixer mixer;            // every access under lock
  void *buffers;          // the mixer's accumulators and output
  SDL_mutex *lock;
  SDL_Thread *thread;
  std::atomic<int> close_request;  // set by close, cleared by the thread as it ends
};

// The open wave output, null while closed.
static WaveDevice *wave_device;

int waveout_queued_fragments(int mixahead_ms) {
  int fragments = (int)((long long)mixahead_ms * kFragmentsPerSecond / 1000);
  return fragments < 1 ? 1 : fragments > kMaxQueuedFragments ? kMaxQueuedFragments : fragments;
}

// Waits until the fragment queued mix-ahead fragments ago has left the queue, in 15 ms sleeps.
// A device that takes nothing for about a second is emptied and waited for again.
static void wait_for_queue(WaveDevice *device) {
  Uint32 limit = (Uint32)(device->queued_fragments * device->fragment_bytes);
  long long since = time_now_ms();
  while (SDL_GetQueuedAudioSize(device->output) > limit) {
    if (device->close_request) return;
    if (time_now_ms() - since >= 1000) {
      SDL_ClearQueuedAudio(device->output);
      log_printf("Audio thread: Timeout on fragment %d\n", device->fragments_written);
      since = time_now_ms();
      continue;
    }
    SDL_Delay(15);
  }
}

static int audio_thread(void *user) {
  WaveDevice *device = (WaveDevice *)user;
  log_printf("Audio thread begin\n");
  while (!device->close_request) {
    device->fragments_written++;
    SDL_LockMutex(device->lock);
    mixer_mix_block(&device->mixer);
    SDL_UnlockMutex(device->lock);
    if (SDL_QueueAudio(device->output, device->mixer.output, (Uint32)device->fragment_bytes) != 0)
      log_printf("Audio thread: Write error\n");
    if (device->fragments_written >= device->queued_fragments) wait_for_queue(device);
  }
  log_printf("Audio thread end\n");
  device->close_request = 0;
  return 0;
}

// Releases what open made, in reverse order; the thread must have ended.
static void release_device(WaveDevice *device) {
  if (device->lock) SDL_DestroyMutex(device->lock);
  if (device->output) {
    SDL_PauseAudioDevice(device->output, 1);
    SDL_ClearQueuedAudio(device->output);
    SDL_CloseAudioDevice(device->output);
  }
  free(device->buffers);
  free(device);
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

// The default device's name and whether it has two channels; 0 when there is no device.
static int probe_default_device(int *channels) {
  char *name = nullptr;
  SDL_AudioSpec spec;
  *channels = 2;
  if (SDL_GetDefaultAudioInfo(&name, &spec, 0) == 0) {
    *channels = spec.channels >= 2 ? 2 : 1;
    log_printf("Found a %s\n", name ? name : "default audio device");
    SDL_free(name);
    return 1;
  }
  // Drivers that cannot describe their default device still open one.
  if (SDL_GetNumAudioDevices(0) == 0) return 0;
  const char *first = SDL_GetAudioDeviceName(0, 0);
  log_printf("Found a %s\n", first ? first : SDL_GetCurrentAudioDriver());
  return 1;
}

static AudioDevice *waveout_open(Window *) {
  log_printf("Opening waveOut audio...\n");
  if (wave_device) {
    log_printf("Audio already open\n");
    return nullptr;
  }
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    log_printf("No audio device\n");
    return nullptr;
  }
  int channels;
  if (!probe_default_device(&channels)) {
    log_printf("No audio device\n");
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return nullptr;
  }
  WaveDevice *device = (WaveDevice *)calloc(1, sizeof(WaveDevice));
  if (!device) {
    log_printf("malloc() failed\n");
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return nullptr;
  }
  device->head.driver = &waveout_driver;
  int voices = option_int("sound-channels", 16);
  int rate = option_int("sound-rate", 22050);
  int samples = rate / kFragmentsPerSecond;
  device->queued_fragments = waveout_queued_fragments(option_int("sound-mixahead", 125));
  device->channels = channels;
  device->fragment_bytes = samples * channels;
  log_printf("Waveout rate: %d\n", rate);
  log_printf("Waveout channels: %d\n", voices);
  log_printf("Waveout mixahead: %d\n", device->queued_fragments * 1000 / kFragmentsPerSecond);

  SDL_AudioSpec want, have;
  SDL_zero(want);
  want.freq = rate;
  want.format = AUDIO_U8;
  want.channels = (Uint8)channels;
  // The device pulls about one fragment at a time, so the queue holds the mix-ahead.
  want.samples = 64;
  while (want.samples < samples) want.samples = (Uint16)(want.samples * 2);
  device->output = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
  if (!device->output) {
    log_printf("Can't open waveOut\n");
    release_device(device);
    return nullptr;
  }
  size_t n = (size_t)samples;
  device->buffers = malloc(n * 2 * sizeof(int) + n * 2);
  if (!device->buffers) {
    log_printf("malloc() failed\n");
    release_device(device);
    return nullptr;
  }
  int *left = (int *)device->buffers;
  int *right = left + n;
  unsigned char *output = (unsigned char *)(right + n);
  if (!mixer_init(&device->mixer, rate, samples, channels == 2, voices, left, right, output,
                  &waveout_driver, device)) {
    release_device(device);
    return nullptr;
  }
  device->lock = SDL_CreateMutex();
  if (!device->lock) {
    log_printf("Can't create mutex\n");
    release_device(device);
    return nullptr;
  }
  device->thread = SDL_CreateThread(audio_thread, "kx audio", device);
  if (!device->thread) {
    log_printf("Can't create thread\n");
    release_device(device);
    return nullptr;
  }
  SDL_PauseAudioDevice(device->output, 0);
  wave_device = device;
  log_printf("Audio opened!\n");
  return &device->head;
}

static void waveout_close(AudioDevice *head) {
  WaveDevice *device = (WaveDevice *)head;
  if (!device || device != wave_device) {
    log_printf("Can't close audio, not open\n");
    return;
  }
  log_printf("Closing audio\n");
  // The thread ends and is joined before the device goes, so it never mixes into freed buffers
  // nor logs after the log closed.
  device->close_request = 1;
  SDL_WaitThread(device->thread, nullptr);
  mixer_detach_voices(&device->mixer);
  wave_device = nullptr;
  release_device(device);
}

static AudioDevice *waveout_open_readback(Window *, int, int) { return nullptr; }
static int waveout_update(AudioDevice *) { return 1; }
static const unsigned char *waveout_render_block(AudioDevice *) { return nullptr; }

static SDL_mutex *voice_lock(Sound *sound) {
  return ((WaveDevice *)((MixerVoice *)sound)->mixer->owner)->lock;
}

static Sound *waveout_sound_create(AudioDevice *head, int length, const unsigned char *data,
                                   int rate) {
  WaveDevice *device = (WaveDevice *)head;
  SDL_LockMutex(device->lock);
  MixerVoice *voice = mixer_sound_create(&device->mixer, length, data, rate);
  SDL_UnlockMutex(device->lock);
  return voice ? &voice->head : nullptr;
}

static Sound *waveout_sound_duplicate(Sound *sound) {
  if (!((MixerVoice *)sound)->mixer) return nullptr;
  SDL_mutex *lock = voice_lock(sound);
  SDL_LockMutex(lock);
  MixerVoice *voice = mixer_sound_duplicate((MixerVoice *)sound);
  SDL_UnlockMutex(lock);
  return voice ? &voice->head : nullptr;
}

static void waveout_sound_free(Sound *sound) {
  if (!((MixerVoice *)sound)->mixer) {  // the output closed: nothing mixes it any more
    mixer_sound_free((MixerVoice *)sound);
    return;
  }
  SDL_mutex *lock = voice_lock(sound);
  SDL_LockMutex(lock);
  mixer_sound_free((MixerVoice *)sound);
  SDL_UnlockMutex(lock);
}

// Runs one mixer operation on the voice under the audio lock; 0 once the output closed.
template <typename Operation>
static int locked(Sound *sound, Operation operation) {
  MixerVoice *voice = (MixerVoice *)sound;
  if (!voice->mixer) return 0;
  SDL_mutex *lock = voice_lock(sound);
  SDL_LockMutex(lock);
  int result = operation(voice);
  SDL_UnlockMutex(lock);
  return result;
}

static int waveout_sound_play(Sound *sound) { return locked(sound, mixer_sound_play); }
static int waveout_sound_stop(Sound *sound) { return locked(sound, mixer_sound_stop); }

static int waveout_sound_set_rate(Sound *sound, int hz) {
  return locked(sound, [hz](MixerVoice *voice) { return mixer_sound_set_rate(voice, hz); });
}

static int waveout_sound_set_volume(Sound *sound, int volume) {
  return locked(sound, [volume](MixerVoice *voice) { return mixer_sound_set_volume(voice, volume); });
}

static int waveout_sound_set_pan(Sound *sound, int pan) {
  return locked(sound, [pan](MixerVoice *voice) { return mixer_sound_set_pan(voice, pan); });
}

static int waveout_sound_set_loop(Sound *sound, int loop) {
  return locked(sound, [loop](MixerVoice *voice) { return mixer_sound_set_loop(voice, loop); });
}

static int waveout_sound_get_position(Sound *sound) {
  return locked(sound, mixer_sound_get_position);
}

static int waveout_sound_write(Sound *sound, int length, const unsigned char *data, int offset) {
  return locked(sound, [=](MixerVoice *voice) {
    return mixer_sound_write(voice, length, data, offset);
  });
}

const AudioDriver waveout_driver = {
    waveout_open,           waveout_open_readback,      waveout_close,
    waveout_update,         waveout_render_block,       waveout_sound_create,
    waveout_sound_duplicate, waveout_sound_free,        waveout_sound_play,
    waveout_sound_stop,     waveout_sound_set_rate,     waveout_sound_set_volume,
    waveout_sound_set_pan,  waveout_sound_set_loop,     waveout_sound_get_position,
    waveout_sound_write,
};

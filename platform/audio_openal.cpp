// The stream driver: OpenAL, loaded by name at run time so the game runs without it. Each
// sound is a pair of looping sources, one at the listener's left and one at his right, on a
// buffer mapped for writing while it plays, so the engine sound's ring is written straight
// ahead of the play cursor.
#include <dlfcn.h>
#include <math.h>
#include <stdlib.h>

#include "platform/audio_local.h"
#include "platform/log.h"

// The few AL and ALC types and values used here, as the library's interface defines them.
struct ALCdevice;
struct ALCcontext;
typedef unsigned int ALuint;
typedef int ALint;
typedef int ALenum;
typedef int ALsizei;
typedef float ALfloat;
typedef char ALboolean;
typedef unsigned int ALbitfield;

enum : ALenum {
  kAlNone = 0,
  kAlNoError = 0,
  kAlTrue = 1,
  kAlSourceRelative = 0x202,
  kAlPitch = 0x1003,
  kAlPosition = 0x1004,
  kAlLooping = 0x1007,
  kAlBuffer = 0x1009,
  kAlGain = 0x100A,
  kAlSourceState = 0x1010,
  kAlPlaying = 0x1012,
  kAlByteOffset = 0x1026,
  kAlFormatMono8 = 0x1100,
  kAlcDeviceSpecifier = 0x1005,
  kAlcMonoSources = 0x1010,
};
// Buffer mapping: the buffer stays mapped for writing while sources play it.
static const ALbitfield kMapWrite = 0x2, kMapPersistent = 0x4;
static const int kDefaultRate = 22050;
// Two sources a sound, for every engine of a full grid with room to spare.
static const int kSourcesWanted = 512;

// Entry points, fetched from the library at open and cleared at close.
struct OpenalApi {
  ALCdevice *(*alcOpenDevice)(const char *name);
  char (*alcCloseDevice)(ALCdevice *device);
  ALCcontext *(*alcCreateContext)(ALCdevice *device, const int *attributes);
  void (*alcDestroyContext)(ALCcontext *context);
  char (*alcMakeContextCurrent)(ALCcontext *context);
  const char *(*alcGetString)(ALCdevice *device, int name);
  void *(*alGetProcAddress)(const char *name);
  ALboolean (*alIsExtensionPresent)(const char *name);
  ALenum (*alGetError)();
  void (*alDistanceModel)(ALenum model);
  void (*alGenSources)(ALsizei n, ALuint *sources);
  void (*alDeleteSources)(ALsizei n, const ALuint *sources);
  void (*alGenBuffers)(ALsizei n, ALuint *buffers);
  void (*alDeleteBuffers)(ALsizei n, const ALuint *buffers);
  void (*alSourcei)(ALuint source, ALenum parameter, ALint value);
  void (*alSourcef)(ALuint source, ALenum parameter, ALfloat value);
  void (*alSource3f)(ALuint source, ALenum parameter, ALfloat x, ALfloat y, ALfloat z);
  void (*alGetSourcei)(ALuint source, ALenum parameter, ALint *value);
  void (*alSourcePlayv)(ALsizei n, const ALuint *sources);
  void (*alSourceStopv)(ALsizei n, const ALuint *sources);
  void (*alBufferStorageSOFT)(ALuint buffer, ALenum format, const void *data, ALsizei size,
                              ALsizei frequency, ALbitfield flags);
  void *(*alMapBufferSOFT)(ALuint buffer, ALsizei offset, ALsizei length, ALbitfield access);
  void (*alUnmapBufferSOFT)(ALuint buffer);
  void (*alFlushMappedBufferSOFT)(ALuint buffer, ALsizei offset, ALsizei length);
  // Batches changes so that both sources of a sound take them in the same mix; may be null.
  void (*alDeferUpdatesSOFT)();
  void (*alProcessUpdatesSOFT)();
};

static OpenalApi al;
static void *al_library;

const char *openal_library_name = "libopenal.so.1";

// Samples shared by a sound and its duplicates: the mapped AL buffer.
struct OpenalSamples {
  SampleData data;  // samples point into the mapping; null once the output closed
  ALuint buffer;
  int rate;         // Hz of the buffer
};

struct OpenalDevice;

struct OpenalSound {
  Sound head;
  OpenalDevice *device;  // null once the output closed
  OpenalSound *next, *previous;
  ALuint sources[2];  // left, right; 0 once released
  OpenalSamples *samples;
  int volume, pan, loop;
  int frequency_control;  // made at rate 0: the rate may change
  int rate;               // Hz asked for, 0 = the buffer's
};

struct OpenalDevice {
  AudioDevice head;
  ALCdevice *output;
  ALCcontext *context;
  OpenalSound *sounds;  // every live sound
};

static OpenalDevice *openal_device;

// Hundredths of a decibel per 1/1024 of full level, built once.
static short level_table[1025];
static int level_table_built;

int level_to_centibels(int linear) {
  if (!level_table_built) {
    level_table[0] = -10000;
    for (int k = 1; k < 1024; k++) level_table[k] = (short)(2000.0 * log10(k / 1024.0));
    level_table[1024] = 0;
    level_table_built = 1;
  }
  if (linear > 0x7fff) return 0;
  if (linear < 0) return -10000;
  int index = linear / 32, rest = linear % 32;
  return level_table[index] + (((level_table[index + 1] - level_table[index]) * rest) >> 5);
}

void stream_levels(int volume, int pan, int *centibels_volume, int *centibels_pan) {
  volume = volume < 0 ? 0 : volume > 0x7fff ? 0x7fff : volume;
  pan = pan < -0x7fff ? -0x7fff : pan > 0x7fff ? 0x7fff : pan;
  *centibels_pan = pan < 0 ? level_to_centibels(pan + 0x7fff) : -level_to_centibels(0x7fff - pan);
  int magnitude = pan < 0 ? -pan : pan;
  *centibels_volume = level_to_centibels((magnitude / 2 + 0x4000) * volume / 0x8000);
}

// Changes to both sources of a sound between these take effect in the same mix, so the two
// play in step: the same start, the same pitch from the same sample on.
static void begin_changes() {
  if (al.alDeferUpdatesSOFT) al.alDeferUpdatesSOFT();
}
static void end_changes() {
  if (al.alProcessUpdatesSOFT) al.alProcessUpdatesSOFT();
}

// The left and right amplitudes (0..1) of the pan law for volume and pan.
static void side_amplitudes(int volume, int pan, double *left, double *right) {
  int centibels_volume, centibels_pan;
  stream_levels(volume, pan, &centibels_volume, &centibels_pan);
  double gain = pow(10.0, centibels_volume / 2000.0);
  *left = gain * (centibels_pan > 0 ? pow(10.0, -centibels_pan / 2000.0) : 1.0);
  *right = gain * (centibels_pan < 0 ? pow(10.0, centibels_pan / 2000.0) : 1.0);
}

// The library pans a mono source by its direction with a law of its own; a source placed
// fully to one side plays on that side alone, so each side's amplitude is its source's gain.
static void apply_levels(OpenalSound *sound) {
  double left, right;
  side_amplitudes(sound->volume, sound->pan, &left, &right);
  al.alSourcef(sound->sources[0], kAlGain, (ALfloat)left);
  al.alSourcef(sound->sources[1], kAlGain, (ALfloat)right);
}

static int al_ok(const char *what) {
  ALenum error = al.alGetError();
  if (error == kAlNoError) return 1;
  log_printf("OpenAL: %s failed (0x%x)\n", what, (unsigned)error);
  return 0;
}

static void unload_library() {
  if (al_library) dlclose(al_library);
  al_library = nullptr;
  al = OpenalApi();
}

// Fetches the entry points; 0 (logged) when one is missing.
static int load_entry_points() {
#define KX_AL_LOAD(name)                                                \
  do {                                                                  \
    al.name = reinterpret_cast<decltype(al.name)>(dlsym(al_library, #name)); \
    if (!al.name) {                                                     \
      log_printf("OpenAL: %s missing\n", #name);                       \
      return 0;                                                         \
    }                                                                   \
  } while (0)
  KX_AL_LOAD(alcOpenDevice);
  KX_AL_LOAD(alcCloseDevice);
  KX_AL_LOAD(alcCreateContext);
  KX_AL_LOAD(alcDestroyContext);
  KX_AL_LOAD(alcMakeContextCurrent);
  KX_AL_LOAD(alcGetString);
  KX_AL_LOAD(alGetProcAddress);
  KX_AL_LOAD(alIsExtensionPresent);
  KX_AL_LOAD(alGetError);
  KX_AL_LOAD(alDistanceModel);
  KX_AL_LOAD(alGenSources);
  KX_AL_LOAD(alDeleteSources);
  KX_AL_LOAD(alGenBuffers);
  KX_AL_LOAD(alDeleteBuffers);
  KX_AL_LOAD(alSourcei);
  KX_AL_LOAD(alSourcef);
  KX_AL_LOAD(alSource3f);
  KX_AL_LOAD(alGetSourcei);
  KX_AL_LOAD(alSourcePlayv);
  KX_AL_LOAD(alSourceStopv);
#undef KX_AL_LOAD
  return 1;
}

// The buffer-mapping entry points, offered under the extension's released or preview name.
static int load_mapping() {
  if (!al.alIsExtensionPresent("AL_SOFT_map_buffer") &&
      !al.alIsExtensionPresent("AL_SOFTX_map_buffer")) {
    log_printf("OpenAL: no buffer mapping\n");
    return 0;
  }
  al.alBufferStorageSOFT =
      reinterpret_cast<decltype(al.alBufferStorageSOFT)>(al.alGetProcAddress("alBufferStorageSOFT"));
  al.alMapBufferSOFT =
      reinterpret_cast<decltype(al.alMapBufferSOFT)>(al.alGetProcAddress("alMapBufferSOFT"));
  al.alUnmapBufferSOFT =
      reinterpret_cast<decltype(al.alUnmapBufferSOFT)>(al.alGetProcAddress("alUnmapBufferSOFT"));
  al.alFlushMappedBufferSOFT = reinterpret_cast<decltype(al.alFlushMappedBufferSOFT)>(
      al.alGetProcAddress("alFlushMappedBufferSOFT"));
  if (!al.alBufferStorageSOFT || !al.alMapBufferSOFT || !al.alUnmapBufferSOFT ||
      !al.alFlushMappedBufferSOFT) {
    log_printf("OpenAL: buffer mapping entry points missing\n");
    return 0;
  }
  if (al.alIsExtensionPresent("AL_SOFT_deferred_updates")) {
    al.alDeferUpdatesSOFT =
        reinterpret_cast<decltype(al.alDeferUpdatesSOFT)>(al.alGetProcAddress("alDeferUpdatesSOFT"));
    al.alProcessUpdatesSOFT = reinterpret_cast<decltype(al.alProcessUpdatesSOFT)>(
        al.alGetProcAddress("alProcessUpdatesSOFT"));
    if (!al.alDeferUpdatesSOFT || !al.alProcessUpdatesSOFT)
      al.alDeferUpdatesSOFT = nullptr, al.alProcessUpdatesSOFT = nullptr;
  }
  return 1;
}

static AudioDevice *openal_open(Window *) {
  log_printf("Opening OpenAL audio...\n");
  if (openal_device) {
    log_printf("Audio already open\n");
    return nullptr;
  }
  al_library = dlopen(openal_library_name, RTLD_NOW | RTLD_LOCAL);
  if (!al_library) {
    log_printf("Can't load %s\n", openal_library_name);
    return nullptr;
  }
  if (!load_entry_points()) {
    unload_library();
    return nullptr;
  }
  ALCdevice *output = al.alcOpenDevice(nullptr);
  if (!output) {
    log_printf("OpenAL: no audio device\n");
    unload_library();
    return nullptr;
  }
  const int attributes[] = {kAlcMonoSources, kSourcesWanted, 0};
  ALCcontext *context = al.alcCreateContext(output, attributes);
  int usable = context && al.alcMakeContextCurrent(context);
  if (!usable) log_printf("OpenAL: can't make a context\n");
  if (!usable || !load_mapping()) {
    if (context) {
      al.alcMakeContextCurrent(nullptr);
      al.alcDestroyContext(context);
    }
    al.alcCloseDevice(output);
    unload_library();
    return nullptr;
  }
  // Sounds are placed only to pan them: no distance attenuation.
  al.alDistanceModel(kAlNone);
  OpenalDevice *device = (OpenalDevice *)calloc(1, sizeof(OpenalDevice));
  if (!device) {
    log_printf("malloc() failed\n");
    al.alcMakeContextCurrent(nullptr);
    al.alcDestroyContext(context);
    al.alcCloseDevice(output);
    unload_library();
    return nullptr;
  }
  device->head.driver = &openal_driver;
  device->output = output;
  device->context = context;
  openal_device = device;
  const char *name = al.alcGetString(output, kAlcDeviceSpecifier);
  log_printf("Found a %s\n", name ? name : "OpenAL device");
  log_printf("Audio opened!\n");
  return &device->head;
}

// Deletes the sources of a sound; the AL buffer stays with its samples.
static void release_source(OpenalSound *sound) {
  al.alSourceStopv(2, sound->sources);
  for (ALuint source : sound->sources) al.alSourcei(source, kAlBuffer, 0);
  al.alDeleteSources(2, sound->sources);
  sound->sources[0] = sound->sources[1] = 0;
}

static void release_buffer(OpenalSamples *samples) {
  if (!samples->buffer) return;
  al.alUnmapBufferSOFT(samples->buffer);
  al.alDeleteBuffers(1, &samples->buffer);
  samples->buffer = 0;
  samples->data.samples = nullptr;
}

static void unlink_sound(OpenalSound *sound) {
  if (sound->previous)
    sound->previous->next = sound->next;
  else
    sound->device->sounds = sound->next;
  if (sound->next) sound->next->previous = sound->previous;
  sound->next = sound->previous = nullptr;
}

static void link_sound(OpenalDevice *device, OpenalSound *sound) {
  sound->device = device;
  sound->previous = nullptr;
  sound->next = device->sounds;
  if (device->sounds) device->sounds->previous = sound;
  device->sounds = sound;
}

static void openal_close(AudioDevice *head) {
  OpenalDevice *device = (OpenalDevice *)head;
  if (!device || device != openal_device) return;
  // Sounds outlive the device as empty handles: sources first, then the buffers they played.
  for (OpenalSound *sound = device->sounds; sound; sound = sound->next) release_source(sound);
  OpenalSound *next;
  for (OpenalSound *sound = device->sounds; sound; sound = next) {
    next = sound->next;
    release_buffer(sound->samples);
    sound->device = nullptr;
    sound->next = sound->previous = nullptr;
  }
  al.alcMakeContextCurrent(nullptr);
  al.alcDestroyContext(device->context);
  al.alcCloseDevice(device->output);
  unload_library();
  openal_device = nullptr;
  free(device);
}

static AudioDevice *openal_open_readback(Window *, int, int) { return nullptr; }
static int openal_update(AudioDevice *) { return 1; }
static const unsigned char *openal_render_block(AudioDevice *) { return nullptr; }

// The two sources of a sound with its settings; 0 (logged) on failure.
static int make_source(OpenalSound *sound) {
  al.alGetError();
  al.alGenSources(2, sound->sources);
  if (!al_ok("alGenSources")) {
    sound->sources[0] = sound->sources[1] = 0;
    return 0;
  }
  for (int side = 0; side < 2; side++) {
    ALuint source = sound->sources[side];
    al.alSourcei(source, kAlBuffer, (ALint)sound->samples->buffer);
    al.alSourcei(source, kAlSourceRelative, kAlTrue);
    al.alSource3f(source, kAlPosition, side ? 1.0f : -1.0f, 0.0f, 0.0f);
    if (sound->frequency_control && sound->rate > 0)
      al.alSourcef(source, kAlPitch, (ALfloat)sound->rate / (ALfloat)sound->samples->rate);
  }
  apply_levels(sound);
  if (!al_ok("source set-up")) {
    for (ALuint source : sound->sources) al.alSourcei(source, kAlBuffer, 0);
    al.alDeleteSources(2, sound->sources);
    sound->sources[0] = sound->sources[1] = 0;
    return 0;
  }
  return 1;
}

static Sound *openal_sound_create(AudioDevice *head, int length, const unsigned char *data,
                                  int rate) {
  OpenalDevice *device = (OpenalDevice *)head;
  if (length <= 0 || !data || rate < 0) {
    log_printf("OpenAL: bad sound (length %d, rate %d)\n", length, rate);
    return nullptr;
  }
  OpenalSamples *samples = (OpenalSamples *)calloc(1, sizeof(OpenalSamples));
  OpenalSound *sound = (OpenalSound *)calloc(1, sizeof(OpenalSound));
  if (!samples || !sound) {
    free(samples);
    free(sound);
    log_printf("OpenAL: out of memory for a sound\n");
    return nullptr;
  }
  samples->rate = rate ? rate : kDefaultRate;
  al.alGetError();
  al.alGenBuffers(1, &samples->buffer);
  if (!al_ok("alGenBuffers")) {
    free(samples);
    free(sound);
    return nullptr;
  }
  al.alBufferStorageSOFT(samples->buffer, kAlFormatMono8, data, length, samples->rate,
                         kMapWrite | kMapPersistent);
  void *mapped = al_ok("alBufferStorageSOFT")
                     ? al.alMapBufferSOFT(samples->buffer, 0, length, kMapWrite | kMapPersistent)
                     : nullptr;
  if (!mapped) {
    al.alGetError();
    al.alDeleteBuffers(1, &samples->buffer);
    free(samples);
    free(sound);
    log_printf("OpenAL: can't map a sound buffer\n");
    return nullptr;
  }
  samples->data.references = 1;
  samples->data.length = length;
  samples->data.samples = (unsigned char *)mapped;
  sound->head.driver = &openal_driver;
  sound->samples = samples;
  sound->volume = 0x7fff;
  sound->frequency_control = rate == 0;
  if (!make_source(sound)) {
    release_buffer(samples);
    free(samples);
    free(sound);
    return nullptr;
  }
  link_sound(device, sound);
  return &sound->head;
}

static Sound *openal_sound_duplicate(Sound *head) {
  OpenalSound *original = (OpenalSound *)head;
  if (!original->device) return nullptr;
  OpenalSound *sound = (OpenalSound *)calloc(1, sizeof(OpenalSound));
  if (!sound) {
    log_printf("OpenAL: out of memory for a sound\n");
    return nullptr;
  }
  *sound = *original;
  sound->next = sound->previous = nullptr;
  if (!make_source(sound)) {
    free(sound);
    return nullptr;
  }
  sound->samples->data.references++;
  link_sound(original->device, sound);
  return &sound->head;
}

static void openal_sound_free(Sound *head) {
  OpenalSound *sound = (OpenalSound *)head;
  if (sound->device) {
    release_source(sound);
    unlink_sound(sound);
  }
  if (--sound->samples->data.references == 0) {
    if (sound->device) release_buffer(sound->samples);
    free(sound->samples);
  }
  free(sound);
}

static int openal_sound_play(Sound *head) {
  OpenalSound *sound = (OpenalSound *)head;
  if (!sound->device) return 0;
  al.alGetError();
  al.alSourceStopv(2, sound->sources);
  for (ALuint source : sound->sources) al.alSourcei(source, kAlLooping, sound->loop ? kAlTrue : 0);
  al.alSourcePlayv(2, sound->sources);
  return al_ok("alSourcePlayv");
}

static int openal_sound_stop(Sound *head) {
  OpenalSound *sound = (OpenalSound *)head;
  if (!sound->device) return 0;
  al.alSourceStopv(2, sound->sources);
  return 1;
}

static int openal_sound_set_rate(Sound *head, int hz) {
  OpenalSound *sound = (OpenalSound *)head;
  // Only a sound made at the default rate has its rate under control.
  if (!sound->device || hz < 0 || !sound->frequency_control) return 0;
  sound->rate = hz;
  ALfloat pitch = hz == 0 ? 1.0f : (ALfloat)hz / (ALfloat)sound->samples->rate;
  begin_changes();
  for (ALuint source : sound->sources) al.alSourcef(source, kAlPitch, pitch);
  end_changes();
  return 1;
}

static int openal_sound_set_volume(Sound *head, int volume) {
  OpenalSound *sound = (OpenalSound *)head;
  if (!sound->device) return 0;
  sound->volume = volume < 0 ? 0 : volume > 0x7fff ? 0x7fff : volume;
  begin_changes();
  apply_levels(sound);
  end_changes();
  return 1;
}

static int openal_sound_set_pan(Sound *head, int pan) {
  OpenalSound *sound = (OpenalSound *)head;
  if (!sound->device) return 0;
  sound->pan = pan < -0x7fff ? -0x7fff : pan > 0x7fff ? 0x7fff : pan;
  begin_changes();
  apply_levels(sound);
  end_changes();
  return 1;
}

static int openal_sound_set_loop(Sound *head, int loop) {
  OpenalSound *sound = (OpenalSound *)head;
  if (!sound->device) return 0;
  sound->loop = loop ? 1 : 0;
  return 1;
}

static int openal_sound_get_position(Sound *head) {
  OpenalSound *sound = (OpenalSound *)head;
  if (!sound->device) return 0;
  ALint state = 0, offset = 0;
  al.alGetSourcei(sound->sources[0], kAlSourceState, &state);
  if (state != kAlPlaying) return 0;
  al.alGetSourcei(sound->sources[0], kAlByteOffset, &offset);
  return offset;
}

static int openal_sound_write(Sound *head, int length, const unsigned char *data, int offset) {
  OpenalSound *sound = (OpenalSound *)head;
  if (!sound->device) return 0;
  SampleData *samples = &sound->samples->data;
  if (!sample_ring_write(samples->samples, samples->length, length, data, offset)) return 0;
  al.alFlushMappedBufferSOFT(sound->samples->buffer, 0, samples->length);
  return 1;
}

const AudioDriver openal_driver = {
    openal_open,           openal_open_readback,      openal_close,
    openal_update,         openal_render_block,       openal_sound_create,
    openal_sound_duplicate, openal_sound_free,        openal_sound_play,
    openal_sound_stop,     openal_sound_set_rate,     openal_sound_set_volume,
    openal_sound_set_pan,  openal_sound_set_loop,     openal_sound_get_position,
    openal_sound_write,
};

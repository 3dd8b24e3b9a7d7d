// Sound output through interchangeable drivers (interface owned by the audio module).
#pragma once

struct AudioDevice;

// Closes the device and leaves no driver current.
void audio_close(AudioDevice *device);

// Demo files and the frame history. Not written yet: no demo opens, none is recorded, and the
// history holds no frames.
#include "race/demo.h"

#include <string.h>

const char *demo_path;
int accurate_skip;
VfsFile *demo_record_file;
VfsFile *demo_play_file;
const char *demo_track;
int demo_version;
int demo_rider_count;
DemoRider demo_riders[kDemoMaxRiders];

int demo_open_for_playback() { return 0; }

void demo_open_for_recording() {}

void demo_close_recording() {}

void demo_write_online_frames() {}

int demo_bike_frame_size(int version) { return version == 4 ? 26 : (version == 5 ? 39 : 0); }

void demo_seek_playback(float) {}

void frame_history_at(int, int, uint8_t out[39]) { memset(out, 0, 39); }

void frame_history_reset() {}

void frame_history_add(int, int, const uint8_t *) {}

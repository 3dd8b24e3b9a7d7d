// Screenshots, capture streams and video modes. Not written yet: the mode list keeps its two
// fixed items and nothing is captured.
#include "frontend/capture.h"

VideoModeSize video_mode_sizes[kMaxVideoModes];
int current_video_mode;

void build_video_mode_list() {}

void save_screenshot() {}

void record_video_frame() {}

// Screenshots, the "--record-video" stream and the video-mode list.
#pragma once

// One {width, height} per item of setting_video_mode (0 x 0 for "Default Fullscreen" and
// "Windowed"), and the item in use (1 = windowed), set at start-up and by a mode switch.
struct VideoModeSize {
  int width;
  int height;
};
enum { kMaxVideoModes = 64 };
extern VideoModeSize video_mode_sizes[kMaxVideoModes];
extern int current_video_mode;

// Fills setting_video_mode from the display modes; once at start-up, before the config file.
void build_video_mode_list();

// Saves the current view as the next "@screenshot%03d.png".
void save_screenshot();

// Writes the drawn frame as one PPM image to standard output ("--record-video").
void record_video_frame();

// The installed tracks and the recorded demos, as the menus list them.
#pragma once

#include "ui/widgets.h"

// The tracks: folder names and long names (the first line of each folder's "desc", else the
// folder), index-parallel, sorted by long name ignoring case. Read by race set-up, the series,
// the multiplayer client and the Track choice (whose items are track_long_names).
extern const char **track_folders;
extern const char **track_long_names;
extern int track_count;

// The demos under "demos/": data names (without "@") and display names, index-parallel in data
// name order; the page shown on Playback Race and its 20 rows.
enum { kDemoRows = 20 };
extern const char **demo_files;
extern const char **demo_names;
extern int demo_count;
extern int demo_page;
extern ButtonWidget demo_rows[kDemoRows];

// Orders two long names: letters compared lower-cased, a shorter prefix first. Negative, 0 or
// positive like strcmp.
int compare_track_names(const char *a, const char *b);

// Builds the track list from the data names (every folder holding "terrain.hf" or
// "terrain.hf.gz") and makes it the Track choice. 0 when there is no track.
int build_track_list();

// Builds the demo list and fills the rows of its first page.
void build_demo_list();

// The index of the installed track whose folder is folder, or -1 (also for null).
int track_index_of(const char *folder);

// Selects the track whose folder is folder in the Track choice; nothing when none matches.
void preselect_track(const char *folder);

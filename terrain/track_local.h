// Internals shared by the track's source files.
#pragma once

// "@" + track_dir + "/" + file, allocated with checked_alloc (the caller frees it); null while
// there is no track_dir.
char *track_folder_path(const char *file);

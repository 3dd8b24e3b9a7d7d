// Bike setups: the 49 settings of the bike-setup block that "@config" and the setup files
// under "@setups/" hold, read line by line, written in their fixed order, and pushed into a bike.
#pragma once

struct Bike;
struct VfsFile;

// One setting of a settings file: its key, how its value is read and written ("%d", the item's
// text, "%f", the text; a bike choice also rebuilds its graphics list, stability also derives
// the twelve stability settings) and the record it is.
enum SettingKind {
  kSettingInt,
  kSettingChoice,
  kSettingSlider,
  kSettingText,
  kSettingBike,
  kSettingStability
};
struct SettingKey {
  const char *key;
  SettingKind kind;
  void *setting;
};

// Offers value to the setting of keys (count entries) whose key equals key exactly: 1 when there
// is one (an unreadable value or unknown item leaves the setting), else 0.
int apply_setting_line(const SettingKey *keys, int count, const char *key, const char *value);

// Writes every entry of keys as a line "key=value".
void write_setting_lines(VfsFile *file, const SettingKey *keys, int count);

// Offers one line of a bike-setup block to the settings: 1 when key is one of the 49 bike-setup
// keys (the setting has then been offered value), else 0.
int apply_setup_line(const char *key, const char *value);

// Writes the 49 bike-setup lines to file (open for writing).
void write_bike_setup(VfsFile *file);

// Reads the setup file "@setups/<name>" (lines of other keys are skipped): 1, or 0 when it
// cannot be opened. Writes one through a temporary file renamed into place: 1, or 0 (logged and
// shown as a message line) when it could not be written. A name that would leave the setups
// folder is refused (0).
int read_bike_setup_file(const char *name);
int write_bike_setup_file(const char *name);

// Makes the Bike Graphics choice the variants of the selected bike's texture, at "default".
void rebuild_bike_graphics_list();

// Pushes the bike-setup settings into bike through its setters (race set-up for the local bike,
// the Bike Setup pages after every change).
void apply_bike_setup(Bike *bike);

// One line of a settings file into line (size bytes): 1 with key (the text before the first
// '=') and value (the rest without the carriage returns and line feeds at its end) pointing
// into line; 0 for a line to skip (no '=', or longer than line holds: skipped whole); -1 at the
// end of the file.
int read_setting_line(VfsFile *file, char *line, int size, char **key, char **value);

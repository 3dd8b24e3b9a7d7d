// The config file "@config": the user settings read once at start-up and written once at exit,
// as lines of key, "=", value, the bike-setup block (frontend/bike_setup.h) in their middle.
#pragma once

// Reads "@config" into the settings; a missing file leaves every setting as it is. Unknown
// keys, lines without '=', lines too long to read whole, unknown item texts and unreadable
// numbers are skipped, each setting keeping its value; numbers are clamped to their ranges.
void load_config();

// Writes "@config" from the settings through a temporary file renamed into place. 1 when it
// was written; else 0, the old file stays and the failure is logged and shown as a message line.
int save_config();

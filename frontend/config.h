// The config file "@config": the user settings read once at start-up and written once at exit.
#pragma once

// Reads "@config" into the settings; a missing file leaves every setting as it is.
void load_config();

// Writes "@config" from the settings; nothing happens when the file cannot be created.
void save_config();

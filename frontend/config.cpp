// The config file. Not written yet: the settings keep their defaults and are not stored.
#include "frontend/config.h"

void load_config() {}

void save_config() {}

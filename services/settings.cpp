// Storage of the front-end settings that the services read (see services/settings.h).
#include "services/settings.h"

int texture_detail;
int debug_level;

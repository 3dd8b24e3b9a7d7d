// Placeholder until the file system lands.
#include "services/vfs.h"
const char *base_archive_digest;
const char *const *vfs_list_names() { return nullptr; }
int startup_check_data() { return 0; }

// Kestrax: start-up checks the game data; the rest of the program hangs off this entry.
#include <stdio.h>
#include <stdlib.h>

#include "base_archive_digest.h"
#include "platform/fatal.h"
#include "services/vfs.h"

int main(int, char **) {
  base_archive_digest = kBaseArchiveDigest;
  if (!startup_check_data()) {
    close_outputs_for_exit();
    message_box("Problem starting Kestrax", "Can't find game data\n");
    return 1;
  }
  return 0;
}

// A file copied whole into the staging folder, through the game's own whole-file writer.
#include "tools/copy_file.h"

#include <stdio.h>

#include "services/replacing_file.h"
#include "services/vfs.h"

int copy_file(const std::string &from, const std::string &to) {
  FILE *in = fopen(from.c_str(), "rb");
  if (!in) return 0;
  ReplacingFile out;
  if (!saving_file_open(to.c_str(), &out)) {
    fclose(in);
    return 0;
  }
  char buffer[65536];
  size_t n;
  int ok = 1;
  while (ok && (n = fread(buffer, 1, sizeof buffer, in)) > 0)
    ok = vfs_write(out.file, buffer, (int)n) == (int)n;
  ok = ok && !ferror(in);
  fclose(in);
  if (!ok) {
    replacing_file_abandon(&out);
    return 0;
  }
  return replacing_file_commit(&out);
}

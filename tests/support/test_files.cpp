// File helpers shared by the test suites.
#include "support/test_files.h"

#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

std::string make_temp_folder(const char *tag) {
  const char *root = getenv("KX_TEST_OUTPUT");
  std::string base = root && *root ? root : "/tmp";
  mkdir(base.c_str(), 0755);
  std::string pattern = base + "/" + tag + "-XXXXXX";
  char *made = mkdtemp(&pattern[0]);
  return made ? std::string(made) : std::string();
}

std::string read_file_bytes(const std::string &path) {
  std::string bytes;
  FILE *f = fopen(path.c_str(), "rb");
  if (!f) return bytes;
  char buffer[65536];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) bytes.append(buffer, n);
  fclose(f);
  return bytes;
}

bool write_file_bytes(const std::string &path, const std::string &bytes) {
  FILE *f = fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return fclose(f) == 0 && ok;
}

std::string run_command(const std::string &command, int *status) {
  std::string output;
  FILE *pipe = popen(command.c_str(), "r");
  if (!pipe) {
    if (status) *status = -1;
    return output;
  }
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
  int rc = pclose(pipe);
  if (status) *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  return output;
}

std::string run_tool_into_temp_folder(const std::string &tool, const std::string &arguments,
                                      const char *tag, int *status, std::string *output) {
  std::string folder = make_temp_folder(tag);
  std::string line = "'" + tool + "' " + arguments + (arguments.empty() ? "" : " ");
  *output = run_command(line + "'" + folder + "' 2>&1", status);
  return folder;
}

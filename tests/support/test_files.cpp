// File helpers shared by the test suites.
#include "support/test_files.h"

#include <ctype.h>
#include <dirent.h>
#include <ftw.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

namespace {

// The folders this process made, removed when it exits so that test-output/ does not grow with
// every run. A child forked by a test that exits on its own must not remove its parent's.
std::vector<std::string> *made_folders;
// A forked child inherits both the list and the exit handler; comparing its own pid with this one
// tells it apart from the maker.
pid_t made_by;

// Returning 0 keeps nftw walking, so an entry that cannot be removed does not stop the rest.
int remove_entry(const char *path, const struct stat *, int, struct FTW *) {
  remove(path);
  return 0;
}

// FTW_DEPTH visits a folder after its contents, when remove() can find it empty. FTW_PHYS does not
// follow links, so an alias made by spaceless_alias goes without touching what it points to.
void remove_made_folders() {
  if (!made_folders || getpid() != made_by) return;
  for (const std::string &folder : *made_folders)
    nftw(folder.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS);
}

// The first call registers the exit handler. The list is on the heap and not freed, so it still
// exists when that handler runs.
void remember_folder(const char *made) {
  if (!made_folders) {
    made_folders = new std::vector<std::string>;
    made_by = getpid();
    atexit(remove_made_folders);
  }
  made_folders->push_back(made);
}

}  // namespace

std::string make_temp_folder(const char *tag) {
  const char *root = getenv("KX_TEST_OUTPUT");
  std::string base = root && *root ? root : "/tmp";
  // The result is ignored because the folder usually exists already. Only the last level is
  // created; if the base is still unusable, mkdtemp fails and the caller gets an empty string.
  mkdir(base.c_str(), 0755);
  std::string pattern = base + "/" + tag + "-XXXXXX";
  char *made = mkdtemp(&pattern[0]);
  if (!made) return std::string();
  remember_folder(made);
  return std::string(made);
}

std::string shell_quoted(const std::string &path) {
  std::string out = "'";
  // Nothing can be escaped inside single quotes, so a quote closes the string, adds an escaped
  // quote and opens it again: it's becomes 'it'\''s'.
  for (char c : path) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// Falls back to path itself when no link can be made. A relative path would resolve from the
// link's own folder, so pass an absolute one.
std::string spaceless_alias(const std::string &path) {
  if (path.find_first_of(" \t\n") == std::string::npos) return path;
  char pattern[] = "/tmp/kx-alias-XXXXXX";
  char *made = mkdtemp(pattern);
  if (!made) return path;
  remember_folder(made);
  std::string link = std::string(made) + "/l";
  return symlink(path.c_str(), link.c_str()) == 0 ? link : path;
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
  // Buffered bytes may fail only when flushed at close, so both results count; fclose comes first
  // so that it runs after a short write too.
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
  // A shell that did not exit normally, such as one ended by a signal, gives -1.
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

std::string folder_names(const std::string &folder) {
  std::vector<std::string> names;
  if (DIR *dir = opendir(folder.c_str())) {
    while (struct dirent *item = readdir(dir)) {
      std::string name = item->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    closedir(dir);
  }
  std::sort(names.begin(), names.end());
  std::string text;
  for (const std::string &name : names) text += name + "\n";
  return text;
}

std::string temporaries_left(const std::string &folder) {
  std::string listing = folder_names(folder), left;
  for (size_t at = 0, end; (end = listing.find('\n', at)) != std::string::npos; at = end + 1) {
    std::string name = listing.substr(at, end - at);
    // The length test keeps size() - 4 from wrapping on shorter names.
    if (name.size() >= 4 && name.compare(name.size() - 4, 4, ".new") == 0) left += name + "\n";
  }
  return left;
}

std::string letter_case(const std::string &name, int k) {
  std::string out = name;
  // bit advances at letters only, so other characters use up no bit of k: "a1b" with k = 2 gives
  // "a1B".
  for (size_t i = 0, bit = 0; i < out.size(); i++)
    if (isalpha((unsigned char)out[i]) && (k >> bit++ & 1)) out[i] = (char)toupper(out[i]);
  return out;
}

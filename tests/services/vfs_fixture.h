// A fresh home folder and data folder for each test, with the file system and the log rebuilt
// over them, and small helpers to make files and read them back through the file layer.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "platform/log_local.h"
#include "services/vfs.h"
#include "services/vfs_local.h"
#include "support/test_files.h"

class VfsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char *xdg = getenv("XDG_DATA_HOME");
    saved_xdg = xdg ? xdg : "";
    root = make_temp_folder("vfs");
    ASSERT_FALSE(root.empty());
    home = root + "/xdg/Kestrax/";
    data = root + "/data/";
    create_folders_along(data.c_str());
    log_path = root + "/log.txt";
    setenv("XDG_DATA_HOME", (root + "/xdg").c_str(), 1);
    setenv("ZR_HOME", (root + "/data").c_str(), 1);
    setenv("ZEMT_LOGFILE", log_path.c_str(), 1);
    log_reset();
    vfs_reset();
  }
  void TearDown() override {
    vfs_reset();
    log_reset();
    unsetenv("ZEMT_LOGFILE");
    unsetenv("ZR_HOME");
    setenv("XDG_DATA_HOME", saved_xdg.c_str(), 1);
  }

  // Writes bytes to path, creating the folders along it.
  static void put(const std::string &path, const std::string &bytes) {
    create_folders_along(path.c_str());
    ASSERT_TRUE(write_file_bytes(path, bytes)) << path;
  }

  // Everything vfs_read gives for name; *opened tells whether it opened at all.
  static std::string read_all(const std::string &name, bool *opened = nullptr) {
    std::string bytes;
    VfsFile *file = vfs_open(name.c_str(), "rb");
    if (opened) *opened = file != nullptr;
    if (!file) return bytes;
    char buffer[3000];
    int n;
    while ((n = vfs_read(file, buffer, sizeof buffer)) > 0) bytes.append(buffer, (size_t)n);
    vfs_close(file);
    return bytes;
  }

  // Runs a Python program (written to a file beside the test's folders) and returns its output.
  std::string python(const std::string &program, int *status = nullptr) {
    std::string script = root + "/script.py";
    write_file_bytes(script, program);
    return run_command("/usr/bin/python3 '" + script + "'", status);
  }

  std::string log_text() { return read_file_bytes(log_path); }

  // Lines of the log that contain text.
  int log_lines_with(const std::string &text) {
    std::string log = log_text();
    int n = 0;
    for (size_t at = 0; (at = log.find(text, at)) != std::string::npos; at += text.size()) n++;
    return n;
  }

  std::string root, home, data, log_path, saved_xdg;
};

// Deterministic test bytes: text runs that compress well mixed with noise that does not.
inline std::string sample_bytes(int count, unsigned seed = 1) {
  std::string bytes;
  unsigned state = seed;
  while ((int)bytes.size() < count) {
    state = state * 1103515245u + 12345u;
    if ((state >> 16) % 3 == 0)
      bytes += "the quick brown fox " + std::to_string(bytes.size()) + "\n";
    else
      bytes += (char)(state >> 24);
  }
  bytes.resize((size_t)count);
  return bytes;
}

// What the data generators' tests share: running a generator into a fresh folder, listing what
// it wrote, and reading the built base archive through the game's own file layer.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <sstream>
#include <string>
#include <vector>

#include "services/vfs.h"
#include "services/vfs_local.h"
#include "support/test_files.h"

// Runs the generator tool (a file name in the tools folder) with arguments (quoted for the shell,
// may be empty) into a new folder named after tag, expects it to succeed, and returns the folder.
inline std::string generate_data(const char *tool, const char *arguments, const char *tag) {
  int status;
  std::string output;
  std::string folder = run_tool_into_temp_folder(std::string(KX_TOOLS_DIR "/") + tool, arguments,
                                                 tag, &status, &output);
  EXPECT_EQ(0, status) << output;
  return folder;
}

// Every file below folder, as paths relative to it, sorted.
inline std::vector<std::string> files_in(const std::string &folder) {
  std::vector<std::string> names;
  std::istringstream list(run_command("cd '" + folder + "' && find . -type f | LC_ALL=C sort"));
  for (std::string name; std::getline(list, name);)
    if (name.size() > 2) names.push_back(name.substr(2));
  return names;
}

// Cases that read the built game data: the file layer searches the game's own folder.
class GeneratedDataTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("ZR_HOME", KX_BIN_DIR, 1);
    vfs_reset();
  }
  void TearDown() override {
    unsetenv("ZR_HOME");
    vfs_reset();
  }
};

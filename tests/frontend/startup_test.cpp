// The kestrax program at start-up: it refuses to run without its data and starts with them.
#include <gtest/gtest.h>

#include <string>

#include "support/test_files.h"

namespace {

// Runs bin/kestrax with the given data folder, a fresh home folder and arguments, and with
// the environment's settings when given; returns its standard error. Standard output goes
// where output (a shell redirection) sends it. "--open-home" ends the run right after the data
// check, so the game starts and stops without a window; a stand-in opener on PATH keeps the
// desktop out of it.
std::string run_kestrax(const std::string &data_folder, int *status, const std::string &args = "",
                        const std::string &environment = "",
                        const std::string &output = ">/dev/null") {
  std::string home = make_temp_folder("kestrax-home");
  write_file_bytes(home + "/xdg-open", "#!/bin/sh\nexit 0\n");
  std::string command = "cd '" + home + "' && chmod +x xdg-open && PATH='" + home +
                        "':\"$PATH\" ZR_HOME='" + data_folder + "' XDG_DATA_HOME='" + home +
                        "' " + environment + " '" KX_BIN_DIR "/kestrax' " + args + " 2>&1 " +
                        output;
  return run_command(command, status);
}

TEST(KestraxStartup, WithoutGameDataItSaysSoAndFails) {
  int status = -1;
  std::string errors = run_kestrax(make_temp_folder("kestrax-empty"), &status);
  EXPECT_EQ(1, status);
  EXPECT_NE(std::string::npos, errors.find("Can't find game data")) << errors;
}

TEST(KestraxStartup, WithTheBuiltDataItStarts) {
  int status = -1;
  std::string errors = run_kestrax(KX_BIN_DIR, &status, "--open-home");
  EXPECT_EQ(0, status) << errors;
  EXPECT_EQ(std::string::npos, errors.find("Can't find game data")) << errors;
}

// The log on standard output, as a user asks for it from a shell: its lines go into the file
// the shell opened, which keeps what stood in it with ">>".
TEST(KestraxStartup, TheLogGoesWhereTheShellSentStandardOutput) {
  std::string run_log = make_temp_folder("kestrax-stdout") + "/run.log";
  for (std::string redirect : {">", ">>"}) {
    SCOPED_TRACE(redirect);
    ASSERT_TRUE(write_file_bytes(run_log, "earlier\n"));
    int status = -1;
    std::string errors = run_kestrax(KX_BIN_DIR, &status, "--open-home",
                                     "ZEMT_LOGFILE=/dev/stdout", redirect + shell_quoted(run_log));
    EXPECT_EQ(0, status) << errors;
    std::string log = read_file_bytes(run_log);
    EXPECT_EQ(redirect == ">>", log.compare(0, 8, "earlier\n") == 0) << log;
    EXPECT_NE(std::string::npos, log.find("] Logfile \"/dev/stdout\" opened\n")) << log;
    EXPECT_NE(std::string::npos, log.find("] ZEMT 0.31\n")) << log;
  }
}

}  // namespace

// The start-up data check: the generated base archive and its built-in digest, missing and
// altered archives, and the log file it names.
#include <stdlib.h>

#include <algorithm>
#include <string>

#include "base_archive_digest.h"
#include "platform/log.h"
#include "services/vfs_fixture.h"

namespace {

// Runs the start-up check against archives placed in temporary home and data folders and compares
// its result with the expected digest. The digest is a global pointer, set before each test and
// cleared afterwards, which a test may redirect to its own archive. Folder changes go through the
// environment, followed by a file system reset.
class StartupCheckTest : public VfsTest {
 protected:
  void SetUp() override {
    VfsTest::SetUp();
    base_archive_digest = kBaseArchiveDigest;
  }
  void TearDown() override {
    base_archive_digest = nullptr;
    VfsTest::TearDown();
  }
  // Points the data folder somewhere else and starts the file system over.
  void use_data_folder(const std::string &folder) {
    // The variable is set before the reset so that the restarted file system sees the new folder.
    setenv("ZR_HOME", folder.c_str(), 1);
    vfs_reset();
  }
  // The string is taken by value, so the caller's archive stays intact for the next case.
  static std::string flip_byte(std::string bytes, size_t at) {
    bytes[at] = (char)(bytes[at] ^ 0x01);
    return bytes;
  }
};

TEST_F(StartupCheckTest, GeneratedArchivePassesAndNamesTheLogFile) {
  // With -r the digest comes first on the line; RIPEMD-160's 20 bytes make 40 hex digits.
  std::string digest = run_command("head -c 1048576 '" KX_BIN_DIR "/zzzz.saf' | openssl dgst -ripemd160 -r");
  EXPECT_EQ(std::string(kBaseArchiveDigest), digest.substr(0, 40)) << "the built-in digest";

  unsetenv("ZEMT_LOGFILE");
  log_reset();
  use_data_folder(KX_BIN_DIR);
  EXPECT_EQ(1, startup_check_data());
  log_printf("after the check\n");
  std::string log = read_file_bytes(home + "lastlog.txt");
  EXPECT_NE(std::string::npos, log.find("after the check")) << log;
}

TEST_F(StartupCheckTest, MissingOrAlteredArchivesFail) {
  std::string base = read_file_bytes(KX_BIN_DIR "/zzzz.saf");
  ASSERT_FALSE(base.empty());
  // The last byte that counts: offset 1048575 for an archive of 1 MiB or more, otherwise the
  // file's own last byte.
  size_t inside = std::min<size_t>(base.size() - 1, (1 << 20) - 1);
  struct Case {
    const char *what;
    std::string home_copy, data_copy;  // empty: no archive there
    int result;
  } cases[] = {
      {"no archive anywhere", "", "", 0},
      {"a copy in the data folder", "", base, 1},
      {"a copy in the home folder", base, "", 1},
      {"one byte changed", "", flip_byte(base, inside), 0},
      {"first byte changed", "", flip_byte(base, 0), 0},
      {"cut short inside the first MiB", "", base.substr(0, std::min<size_t>(base.size(), 1 << 20) - 1), 0},
      {"bad home copy, good data copy", flip_byte(base, 0), base, 1},
  };
  int i = 0;
  for (const Case &c : cases) {
    // The increment here pairs case0 with home1, and fresh folders keep one case's archive out of
    // the next.
    std::string folder = root + "/case" + std::to_string(i++) + "/";
    std::string case_home = root + "/home" + std::to_string(i) + "/";
    create_folders_along(folder.c_str());
    setenv("XDG_DATA_HOME", case_home.c_str(), 1);
    if (!c.home_copy.empty()) put(case_home + "Kestrax/zzzz.saf", c.home_copy);
    if (!c.data_copy.empty()) put(folder + "zzzz.saf", c.data_copy);
    use_data_folder(folder);
    EXPECT_EQ(c.result, startup_check_data()) << c.what;
  }
}

TEST_F(StartupCheckTest, OnlyTheFirstMebibyteCounts) {
  std::string big = sample_bytes(3 << 19);  // 1.5 MiB
  put(data + "zzzz.saf", big);
  std::string digest =
      run_command("head -c 1048576 '" + data + "zzzz.saf' | openssl dgst -ripemd160 -r").substr(0, 40);
  // Only the pointer is stored, so digest must outlive the checks below.
  base_archive_digest = digest.c_str();
  vfs_reset();
  EXPECT_EQ(1, startup_check_data());
  // Offset 1310720 lies past the first 1048576 bytes, so the result stays 1.
  put(data + "zzzz.saf", flip_byte(big, (5 << 18)));  // 1.25 MiB in
  EXPECT_EQ(1, startup_check_data());
  // Offset 1048575 is the last byte counted; flipping it in the unaltered original changes the
  // digest.
  put(data + "zzzz.saf", flip_byte(big, (1 << 20) - 1));
  EXPECT_EQ(0, startup_check_data());
}

}  // namespace

// The generated engine sounds: the same bytes on every run and in the base archive, and
// recordings that sox reads as clean mono sound (no offset, no clipping) and hears louder on the
// throttle than off it.
#include <gtest/gtest.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "services/vfs.h"
#include "support/test_files.h"
#include "tools/generated_data.h"

namespace {

// Each test generates the sounds into a folder of its own tag and walks the files found there. One
// compares two runs byte by byte with each other and with the archive; the other has sox measure
// the recordings in pairs.
std::string generate(const char *tag) { return generate_data("gen_engine_sounds", "", tag); }

// A figure of sox's "stats" for a raw recording.
double sox_stat(const std::string &path, const char *label) {
  // Raw data has no header, so the format is spelled out; sox prints its stats to stderr, hence
  // the redirect.
  std::string out =
      run_command("sox -t raw -r 44100 -e signed -b 16 -L -c 1 '" + path + "' -n stats 2>&1");
  size_t at = out.find(label);
  // NAN fails every comparison made on it below, so a file sox can't read fails the test.
  if (at == std::string::npos) return NAN;
  return atof(out.c_str() + at + strlen(label));
}

using EngineSoundsTool = GeneratedDataTest;

TEST_F(EngineSoundsTool, SameBytesEveryRunAndInTheArchive) {
  std::string first = generate("engine-sounds1"), second = generate("engine-sounds2");
  std::vector<std::string> names = files_in(first);
  ASSERT_EQ(names, files_in(second));
  for (const char *d :
       {"default50.braap", "default125.braap", "default250f.braap", "default450f.braap"})
    EXPECT_NE(names.end(), std::find(names.begin(), names.end(), std::string(d))) << d;
  for (const std::string &name : names) {
    SCOPED_TRACE(name);
    std::string bytes = read_file_bytes(first + "/" + name);
    ASSERT_FALSE(bytes.empty());
    EXPECT_EQ(bytes, read_file_bytes(second + "/" + name));
    VfsFile *file = vfs_open(("@" + name).c_str(), "rb");
    ASSERT_NE(nullptr, file);
    // One spare byte makes an archived file that is longer than the generated one show up as
    // different.
    std::string archived(bytes.size() + 1, '\0');
    archived.resize((size_t)vfs_read(file, &archived[0], (int)archived.size()));
    vfs_close(file);
    EXPECT_TRUE(archived == bytes) << "the archive holds another version";
  }
}

TEST_F(EngineSoundsTool, RecordingsAreCleanAndLouderOnTheThrottle) {
  int status;
  run_command("command -v sox >/dev/null", &status);
  if (status != 0) GTEST_SKIP() << "sox is not installed";
  std::string folder = generate("engine-sounds3");
  int cells = 0;
  for (const std::string &name : files_in(folder)) {
    // The length check comes first because size() - 6 would wrap around on a shorter name.
    if (name.size() < 6 || name.compare(name.size() - 6, 6, "_1.raw") != 0) continue;
    SCOPED_TRACE(name);
    std::string loud = folder + "/" + name;
    // For example, a_1.raw is paired with a_0.raw.
    std::string quiet = loud.substr(0, loud.size() - 6) + "_0.raw";
    EXPECT_NEAR(0, sox_stat(loud, "DC offset"), 0.01);
    EXPECT_LT(sox_stat(loud, "Pk lev dB"), -1.0);
    EXPECT_GT(sox_stat(loud, "RMS lev dB"), sox_stat(quiet, "RMS lev dB"));
    cells++;
  }
  // Without this minimum of 28, a folder with no _1.raw files would pass unmeasured.
  EXPECT_GE(cells, 4 * 7);
}

}  // namespace

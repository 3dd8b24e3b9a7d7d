// Writing data names, names that would leave the home folder, renames, link loops in a data
// folder and showing the home folder.
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/clock.h"
#include "services/replacing_file.h"
#include "services/vfs_fixture.h"

namespace {

class VfsWriteTest : public VfsTest {};

bool exists(const std::string &path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

TEST_F(VfsWriteTest, WritingConfigCreatesTheHomeFolder) {
  ASSERT_FALSE(exists(home));
  VfsFile *file = vfs_open("@config", "wb");
  ASSERT_NE(nullptr, file);
  EXPECT_EQ(1, vfs_puts(file, "volume 7\n"));
  EXPECT_EQ(1, vfs_putc(file, '#'));
  EXPECT_EQ(3, vfs_write(file, "abc", 3));
  EXPECT_EQ(5, vfs_printf(file, "%d|%s", 42, "x\n"));
  vfs_close(file);
  EXPECT_EQ("volume 7\n#abc42|x\n", read_file_bytes(home + "config"));
  EXPECT_EQ("volume 7\n#abc42|x\n", read_all("@config")) << "found again though not indexed";

  file = vfs_open("@demos/nested/run.zrdemo", "wb");
  ASSERT_NE(nullptr, file);
  vfs_close(file);
  EXPECT_TRUE(exists(home + "demos/nested/run.zrdemo"));
}

TEST_F(VfsWriteTest, DataNamesThatClimbOrAreAbsoluteAreNotWritten) {
  const char *names[] = {"@../escaped", "@demos/../../escaped", "@..", "@/tmp/escaped",
                         "@..\\escaped", "@demos\\..\\..\\escaped", "@\\escaped"};
  for (const char *name : names) {
    EXPECT_EQ(nullptr, vfs_open(name, "wb")) << name;
    EXPECT_EQ(nullptr, vfs_open(name, "r+b")) << name;
  }
  EXPECT_FALSE(exists(root + "/xdg/escaped"));
  EXPECT_FALSE(exists(root + "/escaped"));
  EXPECT_FALSE(exists(home + "tmp"));

  // Names that merely contain dots are fine, and so is a plain path the program chose itself.
  VfsFile *file = vfs_open("@demos/..x/a..b/.hidden", "wb");
  EXPECT_NE(nullptr, file);
  vfs_close(file);
  file = vfs_open((root + "/xdg/../plain.txt").c_str(), "wb");
  EXPECT_NE(nullptr, file);
  vfs_close(file);
  EXPECT_TRUE(exists(root + "/plain.txt"));
}

TEST_F(VfsWriteTest, RenameStaysInTheHomeFolderAndKeepsExistingFiles) {
  put(home + "demos/default.zrdemo", "new run");
  put(home + "demos/best.zrdemo", "older run");
  EXPECT_EQ(0, vfs_rename("@demos/default.zrdemo", "@demos/best.zrdemo"));
  EXPECT_EQ("older run", read_file_bytes(home + "demos/best.zrdemo"));
  EXPECT_EQ(1, vfs_rename("@demos/default.zrdemo", "@demos/fresh.zrdemo"));
  EXPECT_EQ("new run", read_file_bytes(home + "demos/fresh.zrdemo"));
  EXPECT_FALSE(exists(home + "demos/default.zrdemo"));
  EXPECT_EQ(0, vfs_rename("@demos/fresh.zrdemo", "@../../fresh.zrdemo"));
  EXPECT_EQ(0, vfs_rename("@../outside", "@inside"));
  EXPECT_TRUE(exists(home + "demos/fresh.zrdemo"));

  put(root + "/plain-a", "a");
  EXPECT_EQ(1, vfs_rename((root + "/plain-a").c_str(), (root + "/plain-b").c_str()));
  EXPECT_EQ("a", read_file_bytes(root + "/plain-b"));
}

// A file that is to appear only where none is: its temporary file empties no other file, and a
// file that took its name before the commit is kept.
TEST_F(VfsWriteTest, ANewFileNeverReplacesOne) {
  std::string path = home + "track/pic.png";
  put(home + "track/pic.png.new", "someone's");
  ReplacingFile out;
  ASSERT_TRUE(new_file_open(path.c_str(), &out));
  EXPECT_EQ(4, vfs_write(out.file, "mine", 4));
  EXPECT_TRUE(replacing_file_commit(&out));
  EXPECT_EQ("mine", read_file_bytes(path));
  EXPECT_EQ("someone's", read_file_bytes(home + "track/pic.png.new"));

  ASSERT_TRUE(new_file_open(path.c_str(), &out));
  EXPECT_EQ(5, vfs_write(out.file, "later", 5));
  EXPECT_FALSE(replacing_file_commit(&out));
  EXPECT_EQ("mine", read_file_bytes(path));
  EXPECT_EQ("2\n", run_command("ls '" + home + "track' | wc -l")) << "a temporary file is left";
}

TEST_F(VfsWriteTest, LinkLoopsInADataFolderDoNotHangTheScan) {
  put(data + "tracks/hill/terrain.hf", "hill");
  put(data + "other/file.txt", "other");
  ASSERT_EQ(0, symlink(data.c_str(), (data + "tracks/hill/loop").c_str()));
  ASSERT_EQ(0, symlink("../..", (data + "tracks/hill/up").c_str()));
  ASSERT_EQ(0, symlink("../other", (data + "tracks/alias").c_str()));  // no loop: followed
  ASSERT_EQ(0, symlink("nowhere", (data + "dangling").c_str()));
  ASSERT_EQ(0, mkfifo((data + "pipe").c_str(), 0600));
  ASSERT_EQ(1, file_index_build());
  std::vector<std::string> listed;
  for (const char *const *p = vfs_list_names(); *p; p++) listed.push_back(*p);
  EXPECT_EQ((std::vector<std::string>{"other/file.txt", "tracks/alias/file.txt", "tracks/hill/terrain.hf"}),
            listed);
  EXPECT_EQ("other", read_all("@tracks/alias/file.txt"));
}

TEST_F(VfsWriteTest, HomeFolderOpensThroughXdgOpenWithoutAShell) {
  // A home path full of shell syntax reaches the viewer as one argument, untouched.
  std::string odd = root + "/x y;$(touch pwned)'\"";
  setenv("XDG_DATA_HOME", odd.c_str(), 1);
  vfs_reset();
  std::string bin = root + "/bin";
  std::string record = root + "/xdg-open.args";
  put(bin + "/xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$1\" > '" + record + ".part'\nmv '" +
                             record + ".part' '" + record + "'\n");
  chmod((bin + "/xdg-open").c_str(), 0755);
  std::string saved_path = getenv("PATH") ? getenv("PATH") : "";
  setenv("PATH", (bin + ":" + saved_path).c_str(), 1);
  home_folder_open();
  setenv("PATH", saved_path.c_str(), 1);
  struct stat st;
  EXPECT_EQ(0, stat((odd + "/Kestrax").c_str(), &st)) << "the home folder is created";
  for (int i = 0; i < 500 && !exists(record); i++) sleep_for(0, 10000, nullptr, nullptr);
  EXPECT_EQ("1\n" + odd + "/Kestrax\n", read_file_bytes(record));
  EXPECT_FALSE(exists(root + "/pwned"));
  EXPECT_FALSE(exists("pwned"));
}

}  // namespace

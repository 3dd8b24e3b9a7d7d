// Writing data names, names that would leave the home folder, links planted where files are
// written, renames, link loops in a data folder and showing the home folder.
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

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

  // A folder below the home folder's top that is a link is not renamed in, nor a link at the
  // new name replaced.
  put(root + "/outside/keep", "keep");
  ASSERT_EQ(0, symlink((root + "/outside").c_str(), (home + "demos/linked").c_str()));
  EXPECT_EQ(0, vfs_rename("@demos/fresh.zrdemo", "@demos/linked/fresh.zrdemo"));
  EXPECT_EQ(0, vfs_rename("@demos/linked/keep", "@demos/keep"));
  ASSERT_EQ(0, symlink((root + "/outside/keep").c_str(), (home + "demos/taken.zrdemo").c_str()));
  EXPECT_EQ(0, vfs_rename("@demos/fresh.zrdemo", "@demos/taken.zrdemo"));
  EXPECT_EQ("keep\n", run_command("ls '" + root + "/outside'"));
  EXPECT_EQ("keep", read_file_bytes(root + "/outside/keep"));
  EXPECT_TRUE(exists(home + "demos/fresh.zrdemo"));
}

// The names in folder, sorted, one a line.
std::string listing(const std::string &folder) {
  return run_command("ls -A '" + folder + "'");
}

// Every way the file layer writes a file, with symbolic links where an unpacked track archive
// could have put them: at the temporary name, at the final name, and a folder link inside the
// track folder. The home folder itself is a link the user made, which is followed. A write
// never goes through a planted link: the linked file keeps its bytes, nothing appears beside it,
// and the write lands as a regular file of mode 0666 less the umask, or fails where a folder on
// its way is a link.
TEST_F(VfsWriteTest, NoWriterFollowsALinkPlantedBelowTheHomeFolder) {
  std::string real_home = root + "/real-home/", outside = root + "/outside";
  create_folders_along(real_home.c_str());
  create_folders_along((root + "/xdg/").c_str());
  ASSERT_EQ(0, symlink(real_home.c_str(), (root + "/xdg/Kestrax").c_str()));
  put(outside + "/precious", "precious");
  mode_t saved_umask = umask(022);

  using Write = std::function<int(const std::string &name, const std::string &bytes)>;
  auto through_replacing = [&](ReplacingFile *out, int opened, const std::string &bytes) {
    if (!opened) return 0;
    vfs_write(out->file, bytes.data(), (int)bytes.size());
    return replacing_file_commit(out);
  };
  auto through_vfs = [&](VfsFile *file, const std::string &bytes) {
    if (!file) return 0;
    vfs_write(file, bytes.data(), (int)bytes.size());
    return vfs_close_written(file);
  };
  const struct {
    const char *what;
    bool beside;  // written under a temporary name beside the final one first
    Write write;
  } writers[] = {
      {"replacing_file_open", true,
       [&](const std::string &name, const std::string &bytes) {
         ReplacingFile out;
         return through_replacing(&out, replacing_file_open(name.c_str(), &out), bytes);
       }},
      {"saving_file_open, data name", true,
       [&](const std::string &name, const std::string &bytes) {
         ReplacingFile out;
         return through_replacing(&out, saving_file_open(("@" + name).c_str(), &out), bytes);
       }},
      {"saving_file_open, path in the home folder", true,
       [&](const std::string &name, const std::string &bytes) {
         ReplacingFile out;
         std::string path = std::string(search_folder(0)) + name;
         return through_replacing(&out, saving_file_open(path.c_str(), &out), bytes);
       }},
      {"vfs_open wb, data name", false,
       [&](const std::string &name, const std::string &bytes) {
         return through_vfs(vfs_open(("@" + name).c_str(), "wb"), bytes);
       }},
      {"vfs_open wb, path in the home folder", false,
       [&](const std::string &name, const std::string &bytes) {
         std::string path = std::string(search_folder(0)) + name;
         return through_vfs(vfs_open(path.c_str(), "wb"), bytes);
       }},
  };
  const std::string track = real_home + "rabbithill";
  for (const auto &w : writers) {
    SCOPED_TRACE(w.what);
    for (bool at_final : {false, true}) {
      if (!at_final && !w.beside) continue;  // written under its own name
      run_command("rm -rf '" + track + "'");
      put(track + "/tileinfo", "the track's own");
      // The temporary name the writer tries first.
      std::string temp =
          "." + std::to_string(getpid()) + "-" + std::to_string(temporary_serial) + ".new";
      std::string planted = track + "/lines_novice" + (at_final ? "" : temp);
      ASSERT_EQ(0, symlink((outside + "/precious").c_str(), planted.c_str()));
      int ok = w.write("rabbithill/lines_novice", "learnt lines");
      EXPECT_EQ("precious", read_file_bytes(outside + "/precious")) << "at final " << at_final;
      EXPECT_EQ("precious\n", listing(outside));
      EXPECT_NE(0, ok) << "at final " << at_final;
      struct stat st;
      ASSERT_EQ(0, lstat((track + "/lines_novice").c_str(), &st));
      EXPECT_TRUE(S_ISREG(st.st_mode)) << "at final " << at_final;
      EXPECT_EQ(0644u, st.st_mode & 07777);
      EXPECT_EQ("learnt lines", read_file_bytes(track + "/lines_novice"));
      EXPECT_EQ("lines_novice\ntileinfo\n", listing(track));
    }

    // A folder link inside the track folder is never entered for writing.
    run_command("rm -rf '" + track + "'");
    put(track + "/tileinfo", "the track's own");
    ASSERT_EQ(0, symlink(outside.c_str(), (track + "/sub").c_str()));
    EXPECT_EQ(0, w.write("rabbithill/sub/lines_novice", "learnt lines"));
    EXPECT_EQ("precious\n", listing(outside));
    EXPECT_EQ("sub\ntileinfo\n", listing(track));
  }
  // The folders the writers made follow the umask too.
  run_command("rm -rf '" + track + "'");
  ReplacingFile out;
  ASSERT_TRUE(replacing_file_open("rabbithill/edinfo", &out));
  EXPECT_TRUE(replacing_file_commit(&out));
  struct stat st;
  ASSERT_EQ(0, stat(track.c_str(), &st));
  EXPECT_EQ(0755u, st.st_mode & 07777);
  umask(saved_umask);
}

// Two games on one home folder that save one file at once, each writer committing in turn while
// the other's bytes are still coming: every writer told "saved" had its own whole file put in
// place, the last one stays, and no temporary file is left.
TEST_F(VfsWriteTest, TwoWritersOfOneFileEachPutTheirOwnFileInPlace) {
  for (bool a_first : {true, false}) {
    SCOPED_TRACE(a_first ? "a commits first" : "b commits first");
    ReplacingFile a, b;
    ASSERT_TRUE(replacing_file_open("config", &a));
    ASSERT_TRUE(replacing_file_open("config", &b));
    vfs_puts(a.file, "AAA");
    vfs_puts(b.file, "BBB");
    ReplacingFile &first = a_first ? a : b, &second = a_first ? b : a;
    ASSERT_TRUE(vfs_flush(second.file));  // half written, on disk
    EXPECT_EQ(1, replacing_file_commit(&first));
    EXPECT_EQ(a_first ? "AAA" : "BBB", read_file_bytes(home + "config"));
    vfs_puts(second.file, "+");
    EXPECT_EQ(1, replacing_file_commit(&second));
    EXPECT_EQ(a_first ? "BBB+" : "AAA+", read_file_bytes(home + "config"));
    EXPECT_EQ("config\n", listing(home));
  }
}

// A save cut short by a crash leaves its temporary file: the next save in that folder removes
// the ones whose writer is gone, keeps a live writer's, and the index never lists one as data.
TEST_F(VfsWriteTest, TemporaryFilesOfWritersGoneAreRemovedAndNeverServed) {
  const std::string pid = std::to_string(getpid());
  const std::vector<std::string> gone = {
      "config.99999999-3.new",  // beyond any process id Linux gives
      "results.txt." + pid + "-" + std::to_string(temporary_serial + 5) + ".new",  // not made yet
  };
  const std::vector<std::string> kept = {
      "config." + std::to_string(getppid()) + "-1.new",  // a live writer's
      "demos/default.zrdemo.99999999-1.new",            // in another folder
  };
  // Names that only look like one.
  const std::vector<std::string> data = {".1-2.new", "a.1.new", "b.-2.new", "c.1-2.new.png",
                                         "v.new",    "x.1-.new"};
  for (const std::string &name : gone) put(home + name, "cut short");
  for (const std::string &name : kept) put(home + name, "cut short");
  for (const std::string &name : data) put(home + name, "data");
  ASSERT_EQ(1, file_index_build());
  std::vector<std::string> listed;
  for (const char *const *p = vfs_list_names(); *p; p++) listed.push_back(*p);
  EXPECT_EQ(data, listed);

  ReplacingFile out;
  ASSERT_TRUE(replacing_file_open("config", &out));
  vfs_puts(out.file, "saved");
  ASSERT_TRUE(replacing_file_commit(&out));
  EXPECT_EQ("saved", read_file_bytes(home + "config"));
  for (const std::string &name : gone) EXPECT_FALSE(exists(home + name)) << name;
  for (const std::string &name : kept) EXPECT_TRUE(exists(home + name)) << name;
  for (const std::string &name : data) EXPECT_TRUE(exists(home + name)) << name;
}

// Without a home folder the data folder is the first search folder, but no data name is
// written there: the data folder is the installation, and a file there would shadow the
// archive's for every user.
TEST_F(VfsWriteTest, WithoutAHomeFolderNoDataNameIsWritten) {
  const char *user_home = getenv("HOME");
  std::string saved_home = user_home ? user_home : "";
  unsetenv("XDG_DATA_HOME");
  unsetenv("HOME");
  vfs_reset();
  EXPECT_EQ(nullptr, vfs_home_folder());
  EXPECT_EQ(data, search_folder(0));
  ReplacingFile out;
  EXPECT_FALSE(replacing_file_open("config", &out));
  EXPECT_FALSE(saving_file_open("@rabbithill/edinfo", &out));
  EXPECT_EQ(nullptr, vfs_open("@demos/default.zrdemo", "wb"));
  put(data + "demos/default.zrdemo", "demo");
  EXPECT_EQ(0, vfs_rename("@demos/default.zrdemo", "@demos/kept.zrdemo"));
  if (user_home) setenv("HOME", saved_home.c_str(), 1);
  EXPECT_EQ("demos\n", listing(data));
  EXPECT_EQ("default.zrdemo\n", listing(data + "demos"));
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

// Writing data names, names that would leave the home folder, links planted where files are
// written, renames, link loops in a data folder and showing the home folder.
#include <fcntl.h>
#include <grp.h>
#include <limits.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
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

// The temporary name that writer would give its serial'th save of the file leaf.
std::string temporary_name(const std::string &leaf, long writer, unsigned serial) {
  char stem[NAME_MAX + 1];
  EXPECT_NE(0, temporary_stem(leaf.c_str(), NAME_MAX, stem, sizeof stem)) << leaf;
  return stem + std::to_string(writer) + "-" + std::to_string(serial) + ".new";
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
      std::string temp = temporary_name("lines_novice", getpid(), temporary_serial);
      std::string planted = track + "/" + (at_final ? "lines_novice" : temp);
      ASSERT_EQ(0, symlink((outside + "/precious").c_str(), planted.c_str()));
      int ok = w.write("rabbithill/lines_novice", "learnt lines");
      EXPECT_EQ("precious", read_file_bytes(outside + "/precious")) << "at final " << at_final;
      EXPECT_EQ("precious\n", folder_names(outside));
      EXPECT_NE(0, ok) << "at final " << at_final;
      struct stat st;
      ASSERT_EQ(0, lstat((track + "/lines_novice").c_str(), &st));
      EXPECT_TRUE(S_ISREG(st.st_mode)) << "at final " << at_final;
      EXPECT_EQ(0644u, st.st_mode & 07777);
      EXPECT_EQ("learnt lines", read_file_bytes(track + "/lines_novice"));
      // A link at a temporary name is not the game's to remove.
      EXPECT_EQ("lines_novice\n" + (at_final ? "" : temp + "\n") + "tileinfo\n", folder_names(track));
    }

    // A folder link inside the track folder is never entered for writing.
    run_command("rm -rf '" + track + "'");
    put(track + "/tileinfo", "the track's own");
    ASSERT_EQ(0, symlink(outside.c_str(), (track + "/sub").c_str()));
    EXPECT_EQ(0, w.write("rabbithill/sub/lines_novice", "learnt lines"));
    EXPECT_EQ("precious\n", folder_names(outside));
    EXPECT_EQ("sub\ntileinfo\n", folder_names(track));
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
    EXPECT_EQ("config\n", folder_names(home));
  }
}

// A save cut short by a crash leaves its temporary file: the next save of that file removes the
// ones no writer holds, whatever process id they carry, and nothing else: neither another
// file's leftovers nor a link, folder or pipe under such a name, nor a player's own files that
// merely look like leftovers. The index never lists a temporary file as data.
TEST_F(VfsWriteTest, TemporaryFilesOfWritersGoneAreRemovedAndNeverServed) {
  const std::vector<std::string> gone = {
      temporary_name("config", 99999999, 3),  // beyond any process id Linux gives
      temporary_name("config", getpid(), temporary_serial + 5),  // this process's, not made yet
      temporary_name("config", getppid(), 1),  // a running process's, which holds no lock on it
  };
  const std::vector<std::string> kept = {
      temporary_name("results.txt", 99999999, 1),        // another file's
      "demos/" + temporary_name("config", 99999999, 1),  // in another folder
      "x.0123abcd.1-2.new",                              // nobody's
  };
  const std::string link = temporary_name("config", 99999999, 7),
                    folder = temporary_name("config", 99999999, 8),
                    pipe = temporary_name("config", 99999999, 9);
  // Names that only look like one, a player's own files among them.
  std::vector<std::string> data = {
      ".1-2.new",          "a.1.new",          "b.-2.new",           "c.1-2.new.png",
      "v.new",             "x.1-.new",         "notes.2023-12.new",  "photo.31999-06.new",
      "config.2023-12.new", "config.99999999-3.new", "x.0123ABCD.1-2.new", "x.0123abc.1-2.new",
      "x.0123abcd.1-2.new.png", "x.0123abcd.-2.new"};
  std::sort(data.begin(), data.end());
  for (const std::string &name : gone) put(home + name, "cut short");
  for (const std::string &name : kept) put(home + name, "cut short");
  for (const std::string &name : data) put(home + name, "data");
  put(root + "/outside", "outside");
  ASSERT_EQ(0, symlink((root + "/outside").c_str(), (home + link).c_str()));
  ASSERT_EQ(0, mkdir((home + folder).c_str(), 0755));
  ASSERT_EQ(0, mkfifo((home + pipe).c_str(), 0600));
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
  for (const std::string &name : kept) EXPECT_EQ("cut short", read_file_bytes(home + name)) << name;
  for (const std::string &name : data) EXPECT_EQ("data", read_file_bytes(home + name)) << name;
  struct stat st;
  EXPECT_TRUE(lstat((home + link).c_str(), &st) == 0 && S_ISLNK(st.st_mode));
  EXPECT_EQ("outside", read_file_bytes(root + "/outside"));
  EXPECT_TRUE(lstat((home + folder).c_str(), &st) == 0 && S_ISDIR(st.st_mode));
  EXPECT_TRUE(lstat((home + pipe).c_str(), &st) == 0 && S_ISFIFO(st.st_mode));
}

// Another game saving the same file from a process whose id this one cannot see (in a sandbox's
// namespace of its own, or on another machine sharing the home folder): its temporary file is
// left alone while it writes, even when its process id names no running process, and its own
// save then puts its file in place. Killed mid-write, it leaves a file that the next save
// removes, even under the id of a running process.
TEST_F(VfsWriteTest, ALiveWritersTemporaryFileIsKeptWhateverProcessIdItCarries) {
  for (bool killed : {false, true}) {
    SCOPED_TRACE(killed ? "the other game is killed" : "the other game saves");
    int to_child[2], from_child[2];
    ASSERT_EQ(0, pipe(to_child));
    ASSERT_EQ(0, pipe(from_child));
    pid_t child = fork();
    ASSERT_LE(0, child);
    if (child == 0) {
      // The other game: opens its save, writes half of it, says where, and waits.
      close(to_child[1]);
      close(from_child[0]);
      ReplacingFile out;
      int ok = replacing_file_open("config", &out);
      ok = ok && vfs_puts(out.file, "the other game's") && vfs_flush(out.file);
      std::string temp = ok ? strrchr(out.temp_path, '/') + 1 : "";
      if (write(from_child[1], temp.c_str(), temp.size() + 1) != (ssize_t)temp.size() + 1) ok = 0;
      char go = 0;
      if (read(to_child[0], &go, 1) != 1) go = 0;
      _exit(ok && go == 'c' && replacing_file_commit(&out) ? 0 : 1);
    }
    close(to_child[0]);
    close(from_child[1]);
    std::string temp;
    char c;
    while (read(from_child[0], &c, 1) == 1 && c) temp += c;
    close(from_child[0]);
    // The id it carries, as this game sees it: one no process has, or a running one's.
    std::string id = "." + std::to_string(child) + "-";
    size_t at = temp.rfind(id);
    if (at == std::string::npos) kill(child, SIGKILL);
    ASSERT_NE(std::string::npos, at) << temp;
    std::string seen = temp.substr(0, at + 1) +
                       std::to_string(killed ? (long)getppid() : 99999999L) +
                       temp.substr(at + id.size() - 1);
    if (killed) {
      kill(child, SIGKILL);
      waitpid(child, nullptr, 0);
    }
    EXPECT_EQ(0, rename((home + temp).c_str(), (home + seen).c_str())) << temp;

    ReplacingFile out;
    ASSERT_TRUE(replacing_file_open("config", &out));
    vfs_puts(out.file, "this game's");
    EXPECT_EQ(1, replacing_file_commit(&out));
    EXPECT_EQ("this game's", read_file_bytes(home + "config"));
    EXPECT_NE(killed, exists(home + seen)) << seen;
    if (!killed) {
      EXPECT_EQ(0, rename((home + seen).c_str(), (home + temp).c_str()));
      EXPECT_EQ(1, write(to_child[1], "c", 1));
      int status = -1;
      waitpid(child, &status, 0);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "its save failed";
      EXPECT_EQ("the other game's", read_file_bytes(home + "config"));
    }
    close(to_child[1]);
    EXPECT_EQ("config\n", folder_names(home));
  }
}

// Runs body in a child process as a user who is not root (nobody, when the test runs as root,
// after giving it the test's folders) and returns the child's exit status.
int run_as_a_user(const std::string &folder, const std::function<int()> &body) {
  pid_t child = fork();
  if (child == 0) {
    if (geteuid() == 0) {
      const uid_t nobody = 65534;
      std::string line = "chown -R " + std::to_string(nobody) + ":" + std::to_string(nobody) +
                         " " + shell_quoted(folder);
      if (system(line.c_str()) != 0 || setgroups(0, nullptr) != 0 || setgid(nobody) != 0 ||
          setuid(nobody) != 0)
        _exit(2);
    }
    _exit(body());
  }
  int status = -1;
  if (child > 0) waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A leftover the game may only read (cut short under a umask such as 0277), or one another
// program holds a read lease on, is removed like any other once nobody holds its lock, and the
// lease is not broken by the cleanup.
TEST_F(VfsWriteTest, ALeftoverThatMayOnlyBeReadIsRemoved) {
  const std::string leftover = home + temporary_name("config", 99999999, 3);
  put(leftover, "cut short");
  ASSERT_EQ(0, chmod(leftover.c_str(), 0400));
  int status = run_as_a_user(root, [] {
    ReplacingFile out;
    if (!replacing_file_open("config", &out)) return 3;
    vfs_puts(out.file, "saved");
    return replacing_file_commit(&out) ? 0 : 4;
  });
  ASSERT_EQ(0, status) << "the save failed";
  EXPECT_EQ("saved", read_file_bytes(home + "config"));
  EXPECT_FALSE(exists(leftover));

  // Another program reading the leftover under a read lease.
  put(leftover, "cut short");
  int ready[2], done[2];
  ASSERT_EQ(0, pipe(ready));
  ASSERT_EQ(0, pipe(done));
  pid_t reader = fork();
  ASSERT_LE(0, reader);
  if (reader == 0) {
    signal(SIGIO, SIG_IGN);  // a broken lease is told by this signal; the answer says it
    int fd = open(leftover.c_str(), O_RDONLY);
    char held = fd >= 0 && fcntl(fd, F_SETLEASE, F_RDLCK) == 0 ? 'y' : 'n';
    char go = 0;
    if (write(ready[1], &held, 1) != 1 || read(done[0], &go, 1) != 1) _exit(2);
    _exit(fcntl(fd, F_GETLEASE) == F_RDLCK ? 0 : 1);
  }
  char held = 0;
  ASSERT_EQ(1, read(ready[0], &held, 1));
  if (held == 'y') {
    ReplacingFile out;
    ASSERT_TRUE(replacing_file_open("config", &out));
    vfs_puts(out.file, "saved again");
    EXPECT_TRUE(replacing_file_commit(&out));
    EXPECT_FALSE(exists(leftover));
  }
  EXPECT_EQ(1, write(done[1], "c", 1));
  int lease = -1;
  waitpid(reader, &lease, 0);
  for (int fd : {ready[0], ready[1], done[0], done[1]}) close(fd);
  if (held != 'y') GTEST_SKIP() << "this file system gives no leases";
  EXPECT_TRUE(WIFEXITED(lease) && WEXITSTATUS(lease) == 0) << "the reader's lease was broken";
}

// A name as long as the file system takes (255 bytes) is saved whatever the writer's process
// id: the temporary name keeps only as much of it as fits, never half a UTF-8 letter, with a
// hash of the whole name, so a save still removes its own leftovers and no other's where two
// long names begin alike.
TEST_F(VfsWriteTest, NamesAsLongAsTheFileSystemTakesAreSaved) {
  std::string letters;  // "x" and 127 two-byte letters: a cut at an odd byte would split one
  for (int i = 0; i < 127; i++) letters += "\xc3\xa9";
  const std::vector<std::string> names = {std::string(251, 'a'), std::string(255, 'a'),
                                          "x" + letters};
  for (const std::string &name : names) put(home + temporary_name(name, 99999999, 1), "cut short");
  for (size_t i = 0; i < names.size(); i++) {
    const std::string &name = names[i];
    SCOPED_TRACE(name.size());
    ReplacingFile out;
    ASSERT_TRUE(replacing_file_open(name.c_str(), &out)) << strerror(errno);
    std::string temp = strrchr(out.temp_path, '/') + 1;
    size_t stem = vfs_temporary_stem_length(temp.c_str(), nullptr, nullptr);
    ASSERT_LT(10u, stem);
    size_t kept = stem - 10;  // before ".<hash>."
    EXPECT_EQ(name.substr(0, kept), temp.substr(0, kept));
    EXPECT_NE(0x80, name[kept] & 0xc0) << "a whole letter is kept";
    vfs_puts(out.file, "saved");
    ASSERT_EQ(1, replacing_file_commit(&out));
    EXPECT_EQ("saved", read_file_bytes(home + name));
    for (size_t j = 0; j < names.size(); j++)
      EXPECT_EQ(j > i, exists(home + temporary_name(names[j], 99999999, 1))) << j;
  }
  // The longest process id and serial still fit beside every length of name.
  for (int n = 1; n <= NAME_MAX; n++)
    EXPECT_GE(NAME_MAX, (int)temporary_name(std::string(n, 'a'), 4294967295L, 4294967295u).size());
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
  EXPECT_EQ("demos\n", folder_names(data));
  EXPECT_EQ("default.zrdemo\n", folder_names(data + "demos"));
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

// The game's writers on the default track with symbolic links where a track folder unpacked
// from an archive could carry them: at a writer's temporary name, and as the track folder
// itself. No writer follows one: the linked file keeps its bytes, nothing appears beside it, and
// the file lands in the home folder as a regular file of mode 0666 less the umask, or, where a
// folder on the way is a link, the write fails and says which link stopped it. The folders at
// the top of the home folder, which a player may keep on another disk, are followed.
#include <gtest/gtest.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "editor/editor.h"
#include "frontend/config.h"
#include "frontend/console.h"
#include "race/demo.h"
#include "race/race_fixture.h"
#include "race/race_harness.h"
#include "race/race_progress.h"
#include "race/race_tick.h"
#include "services/vfs.h"
#include "services/small.h"
#include "services/vfs_local.h"
#include "sim/robot_lines.h"
#include "support/test_files.h"
#include "terrain/terrain.h"
#include "ui/bike_setup.h"
#include "ui/widgets.h"

namespace {

const int kUse = (use_race_environment(), 0);

struct Writer {
  const char *what;
  std::string name;  // the file written, in the home folder
  bool beside;       // written under a temporary name beside it first, not in place
  std::function<int()> write;  // 1 said written, 0 said failed, -1 said nothing
};

// The temporary name that writer would give its serial'th save of name (a path in the home
// folder).
std::string temporary_name(const std::string &name, long writer, unsigned serial) {
  size_t slash = name.rfind('/');
  std::string folder = slash == std::string::npos ? "" : name.substr(0, slash + 1);
  char stem[NAME_MAX + 1];
  EXPECT_NE(0, temporary_stem(name.c_str() + folder.size(), NAME_MAX, stem, sizeof stem));
  return folder + stem + std::to_string(writer) + "-" + std::to_string(serial) + ".new";
}

// The temporary name the next whole-file writer of name tries first.
std::string next_temporary_name(const std::string &name) {
  return temporary_name(name, getpid(), temporary_serial);
}

// The message lines printed since the ring stood at mark (message_log_next then).
std::vector<std::string> messages_since(int mark) {
  std::vector<std::string> lines;
  for (int i = mark; i != message_log_next; i = (i + 1) % kMessageLogLines)
    lines.push_back(message_log_lines[i]);
  return lines;
}

// 1 when one of lines says that a write into folder's files stopped at the link folder.
bool says_link_refused(const std::vector<std::string> &lines, const std::string &folder) {
  const std::string start = "Can't write '" + folder + "/";
  const std::string end = "': '" + folder + "' is a link, which the game never writes through";
  for (const std::string &line : lines)
    if (line.compare(0, start.size(), start) == 0 && line.size() > end.size() &&
        line.compare(line.size() - end.size(), end.size(), end) == 0)
      return true;
  return false;
}

// A key of the editor, open on the loaded track with the pointer over the map.
int editor_key(int key) {
  editor_enabled = 1;
  screen_width = screen_height = 600;
  cursor_x = cursor_y = 300;
  editor_track_open(nullptr, track_terrain);
  editor_key_event(key, 1);
  editor_key_event(key, 0);
  editor_track_close(nullptr);
  editor_enabled = 0;
  return -1;  // the editor tells its status line only
}

class WrittenFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(race_harness_setup(nullptr, 0, 1, 0));  // a time trial on rabbithill
    ASSERT_EQ(1, time_trial_mode);
    outside = make_temp_folder("written-outside");
    ASSERT_TRUE(write_file_bytes(outside + "/precious", "precious"));
    saved_umask = umask(022);
  }
  void TearDown() override { umask(saved_umask); }

  // The ground picture the scene names (copied beside "track.pov" when the track folder in the
  // home folder lacks one), relative to the home folder, from a first export, whose scene and
  // pictures are then removed.
  std::string exported_picture() {
    std::string track = track_dir;
    editor_key('p');
    std::string scene = read_file_bytes(home_file(track + "/track.pov"));
    size_t at = scene.find("height_field {");
    at = at == std::string::npos ? at : scene.find('"', at);
    if (at == std::string::npos) return "";
    std::string picture = track + "/" + scene.substr(at + 1, scene.find('"', at + 1) - at - 1);
    run_command("rm -rf '" + home_file(track + "/track.pov") + "' '" +
                home_file(track + "/track.pov.d") + "'");
    return picture;
  }

  // Every writer of the loaded track's folder and of the home folder's top.
  std::vector<Writer> writers() {
    std::string picture = exported_picture();
    EXPECT_NE("", picture);
    std::string track = track_dir;
    return {
        {"robot lines", track + "/lines_novice", true,
         [] {
           learn_lines = 1;
           int ok = save_robot_lines("lines_novice");
           learn_lines = 0;
           return ok;
         }},
        {"the editor's edinfo", track + "/edinfo", true, [] { return editor_key('s'); }},
        {"the editor's ground picture", track + "/terrain.png", true,
         [] { return editor_key('s'); }},
        {"the POV-Ray scene", track + "/track.pov", true, [] { return editor_key('p'); }},
        {"the export's ground copy", picture, true, [] { return editor_key('p'); }},
        {"the config", "config", true, [] { return save_config(); }},
        {"results.txt", "results.txt", true, [] { return write_race_results(); }},
        {"the time trial's demo", track + "/lastlap.zrdemo", false,
         [] {
           demo_open_for_recording();
           int ok = demo_record_file != nullptr;
           demo_close_recording();
           return ok;
         }},
    };
  }

  void expect_outside_untouched() {
    EXPECT_EQ("precious", read_file_bytes(outside + "/precious"));
    EXPECT_EQ("precious\n", folder_names(outside));
  }

  std::string outside;
  mode_t saved_umask = 0;
};

TEST_F(WrittenFiles, ALinkAtTheTemporaryNameIsNeverWrittenThrough) {
  for (const Writer &w : writers()) {
    SCOPED_TRACE(w.what);
    std::string temp = w.beside ? next_temporary_name(w.name) : w.name;
    run_command("rm -rf '" + home_file("rabbithill") + "' && mkdir -p '" +
                home_file(temp.substr(0, temp.rfind('/') + 1)) + "'");
    remove(home_file(temp).c_str());
    ASSERT_EQ(0, symlink((outside + "/precious").c_str(), home_file(temp).c_str()));
    EXPECT_NE(0, w.write());
    expect_outside_untouched();
    struct stat st;
    ASSERT_EQ(0, lstat(home_file(w.name).c_str(), &st));
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(0644u, st.st_mode & 07777);
    EXPECT_NE("precious", read_file_bytes(home_file(w.name)));
  }
}

TEST_F(WrittenFiles, ATrackFolderThatIsALinkIsNotWrittenIn) {
  for (const Writer &w : writers()) {
    if (w.name.compare(0, 11, "rabbithill/") != 0) continue;
    SCOPED_TRACE(w.what);
    run_command("rm -rf '" + home_file("rabbithill") + "'");
    ASSERT_EQ(0, symlink(outside.c_str(), home_file("rabbithill").c_str()));
    int mark = message_log_next;
    EXPECT_NE(1, w.write());
    EXPECT_TRUE(says_link_refused(messages_since(mark), "rabbithill"));
    expect_outside_untouched();
    remove(home_file("rabbithill").c_str());
  }
}

// Copies every file of the track folder from, as the game reads it, into the plain folder to.
void copy_track(const std::string &from, const std::string &to) {
  for (const char *const *name = vfs_list_names(); *name; name++) {
    if (std::string(*name).compare(0, from.size() + 1, from + "/") != 0) continue;
    std::string bytes;
    VfsFile *file = vfs_open((std::string("@") + *name).c_str(), "rb");
    char buffer[65536];
    for (int n; file && (n = vfs_read(file, buffer, sizeof buffer)) > 0;) bytes.append(buffer, n);
    vfs_close(file);
    std::string path = to + "/" + (*name + from.size() + 1);
    run_command("mkdir -p '" + path.substr(0, path.rfind('/')) + "'");
    ASSERT_TRUE(write_file_bytes(path, bytes)) << path;
  }
}

// Sets the race up on the track folder track instead of the default track.
void race_on(const char *track) {
  race_harness_close();
  ASSERT_TRUE(race_harness_open(track, "crf450(2011)", "7", apply_bike_setup));
  ASSERT_TRUE(race_harness_setup(nullptr, 0, 1, 0));
}

// A player who keeps his tracks, bike setups and demos on another disk, each of those folders in
// the home folder a link to it: every writer lands there. The track's own folder, a level
// further down, is still never written through where it is a link, and the refusal names it.
TEST_F(WrittenFiles, FoldersAtTheTopOfTheHomeFolderMayBeLinksToAnotherDisk) {
  std::string disk = make_temp_folder("written-disk");
  run_command("mkdir -p '" + home_file("") + "'");
  for (const char *top : {"tracks", "setups", "demos"}) {
    run_command("mkdir -p '" + disk + "/" + top + "'");
    ASSERT_EQ(0, symlink((disk + "/" + top).c_str(), home_file(top).c_str()));
  }
  copy_track("rabbithill", disk + "/tracks/hill");
  race_on("tracks/hill");
  ASSERT_STREQ("tracks/hill", track_dir);
  std::vector<Writer> all = writers();
  all.push_back(
      {"a bike setup", "setups/mine", true, [] { return write_bike_setup_file("mine"); }});
  all.push_back({"a race's demo, saved under a name", "demos/sunday.zrdemo", false, [] {
                   time_trial_mode = 0;
                   demo_open_for_recording();
                   int ok = demo_record_file != nullptr;
                   snprintf(demo_save_name, sizeof demo_save_name, "sunday.zrdemo");
                   demo_close_recording();
                   time_trial_mode = 1;
                   return ok;
                 }});
  for (const Writer &w : all) {
    SCOPED_TRACE(w.what);
    bool moved = w.name.find('/') != std::string::npos;
    std::string landed = moved ? disk + "/" + w.name : home_file(w.name);
    remove(landed.c_str());
    int mark = message_log_next;
    EXPECT_NE(0, w.write());
    std::string said;
    for (const std::string &line : messages_since(mark)) said += line + "\n";
    struct stat st;
    ASSERT_EQ(0, lstat(landed.c_str(), &st)) << landed << "\n" << said;
    EXPECT_TRUE(S_ISREG(st.st_mode));
  }
  for (const char *top : {"tracks", "setups", "demos"}) {
    struct stat st;
    EXPECT_TRUE(lstat(home_file(top).c_str(), &st) == 0 && S_ISLNK(st.st_mode)) << top;
  }

  // The track's own folder as a link.
  ASSERT_EQ(0, rename((disk + "/tracks/hill").c_str(), (disk + "/hill").c_str()));
  ASSERT_EQ(0, symlink("../hill", (disk + "/tracks/hill").c_str()));
  std::string before = run_command("cd '" + disk + "/hill' && ls -lR --time-style=full-iso");
  for (const Writer &w : all) {
    if (w.name.compare(0, 12, "tracks/hill/") != 0) continue;
    SCOPED_TRACE(w.what);
    int mark = message_log_next;
    EXPECT_NE(1, w.write());
    EXPECT_TRUE(says_link_refused(messages_since(mark), "tracks/hill"));
  }
  EXPECT_EQ(before, run_command("cd '" + disk + "/hill' && ls -lR --time-style=full-iso"));
  for (const char *top : {"tracks", "setups", "demos"}) remove(home_file(top).c_str());
  race_on("rabbithill");
}

// A player's own files whose names read "<anything>.<digits>-<digits>.new", at the top of the
// home folder, in the track folder and in his folder of bike setups on another disk behind a
// link: no save removes one. Each save removes only what a save of its own file left behind
// and no writer holds, and leaves another file's leftovers alone.
TEST_F(WrittenFiles, NoSaveRemovesAPlayersFileNamedLikeALeftover) {
  std::string disk = make_temp_folder("written-setups");
  run_command("mkdir -p '" + home_file("") + "' && rm -rf '" + home_file("setups") + "'");
  ASSERT_EQ(0, symlink(disk.c_str(), home_file("setups").c_str()));
  const std::vector<std::string> players = {
      "notes.2023-12.new",          "photo.31999-06.new",
      "rabbithill/edinfo.2024-01.new", "rabbithill/readme.30001-2.new",
      "setups/draft.1999-12.new",    "setups/plan.31000-1.new"};
  std::vector<Writer> all = writers();
  all.push_back({"\"/writesetup\"", "setups/mine", true, [] {
                   submit_chat_line("/writesetup mine");
                   return -1;
                 }});
  run_command("mkdir -p '" + home_file("rabbithill") + "'");
  for (const std::string &name : players) ASSERT_TRUE(write_file_bytes(home_file(name), name));
  // Another file's leftover beside them.
  const std::string other = temporary_name("rabbithill/tileinfo", 99999999, 1);
  ASSERT_TRUE(write_file_bytes(home_file(other), "cut short"));
  for (const Writer &w : all) {
    if (!w.beside) continue;
    SCOPED_TRACE(w.what);
    const std::string leftover = temporary_name(w.name, 99999999, 1);
    ASSERT_TRUE(write_file_bytes(home_file(leftover), "cut short"));
    int mark = message_log_next;
    EXPECT_NE(0, w.write());
    std::string said;
    for (const std::string &line : messages_since(mark)) said += line + "\n";
    EXPECT_FALSE(access(home_file(leftover).c_str(), F_OK) == 0) << leftover << "\n" << said;
    for (const std::string &name : players)
      EXPECT_EQ(name, read_file_bytes(home_file(name))) << name;
  }
  EXPECT_EQ("cut short", read_file_bytes(home_file(other)));
  EXPECT_EQ("draft.1999-12.new\nmine\nplan.31000-1.new\n", folder_names(disk));
  remove(home_file("setups").c_str());
}

}  // namespace

// The game's writers on the default track with symbolic links where a track folder unpacked
// from an archive could carry them: at a writer's temporary name, and as the track folder
// itself. No writer follows one: the linked file keeps its bytes, nothing appears beside it, and
// the file lands in the home folder as a regular file of mode 0666 less the umask, or, where a
// folder on the way is a link, the write fails.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "editor/editor.h"
#include "frontend/config.h"
#include "race/demo.h"
#include "race/race_fixture.h"
#include "race/race_harness.h"
#include "race/race_progress.h"
#include "race/race_tick.h"
#include "services/vfs.h"
#include "sim/robot_lines.h"
#include "support/test_files.h"
#include "terrain/terrain.h"
#include "ui/widgets.h"

namespace {

const int kUse = (use_race_environment(), 0);

std::string listing(const std::string &folder) { return run_command("ls -A '" + folder + "'"); }

struct Writer {
  const char *what;
  std::string name;  // the file written, in the home folder
  std::string temp;  // the name it is written under first (the name itself: written in place)
  std::function<int()> write;  // 1 said written, 0 said failed, -1 said nothing
};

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
  // home folder lacks one), relative to the home folder, from a first export.
  std::string exported_picture() {
    editor_key('p');
    std::string scene = read_file_bytes(home_file("rabbithill/track.pov"));
    size_t at = scene.find("height_field {");
    at = at == std::string::npos ? at : scene.find('"', at);
    if (at == std::string::npos) return "";
    std::string picture = "rabbithill/" + scene.substr(at + 1, scene.find('"', at + 1) - at - 1);
    run_command("rm -rf '" + home_file("rabbithill") + "'");
    return picture;
  }

  std::vector<Writer> writers() {
    std::string picture = exported_picture();
    EXPECT_NE("", picture);
    return {
        {"robot lines", "rabbithill/lines_novice", "rabbithill/lines_novice.new",
         [] {
           learn_lines = 1;
           int ok = save_robot_lines("lines_novice");
           learn_lines = 0;
           return ok;
         }},
        {"the editor's edinfo", "rabbithill/edinfo", "rabbithill/edinfo.new",
         [] { return editor_key('s'); }},
        {"the editor's ground picture", "rabbithill/terrain.png", "rabbithill/terrain.png.new",
         [] { return editor_key('s'); }},
        {"the POV-Ray scene", "rabbithill/track.pov", "rabbithill/track.pov.new",
         [] { return editor_key('p'); }},
        {"the export's ground copy", picture, picture + ".new",
         [] { return editor_key('p'); }},
        {"the config", "config", "config.new", [] { return save_config(); }},
        {"results.txt", "results.txt", "results.txt.new", [] { return write_race_results(); }},
        {"the time trial's demo", "rabbithill/lastlap.zrdemo", "rabbithill/lastlap.zrdemo",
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
    EXPECT_EQ("precious\n", listing(outside));
  }

  std::string outside;
  mode_t saved_umask = 0;
};

TEST_F(WrittenFiles, ALinkAtTheTemporaryNameIsNeverWrittenThrough) {
  for (const Writer &w : writers()) {
    SCOPED_TRACE(w.what);
    run_command("rm -rf '" + home_file("rabbithill") + "' && mkdir -p '" +
                home_file(w.temp.substr(0, w.temp.rfind('/') + 1)) + "'");
    remove(home_file(w.temp).c_str());
    ASSERT_EQ(0, symlink((outside + "/precious").c_str(), home_file(w.temp).c_str()));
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
    EXPECT_NE(1, w.write());
    expect_outside_untouched();
    remove(home_file("rabbithill").c_str());
  }
}

}  // namespace

// The settings' files: "@config" written in its key order and read back whole, its odd lines,
// bike-setup files, binding texts and the stability presets.
#include <gtest/gtest.h>
#include <math.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sstream>
#include <string>
#include <vector>

#include "frontend/config.h"
#include "render/hud.h"
#include "render/scene.h"
#include "services/small.h"
#include "services/vfs.h"
#include "support/test_files.h"
#include "ui/bike_setup.h"
#include "ui/bindings.h"
#include "ui/settings.h"

namespace {

// Each case runs in its own process: a fresh home folder before the file layer first looks.
class SettingsFiles : public ::testing::Test {
 protected:
  // The folder tree is made here by hand because several cases write a "config" file before
  // anything is saved. Both environment variables are set before the case makes its first call
  // into the settings code, so no lookup can happen against the real home.
  void SetUp() override {
    std::string root = make_temp_folder("settings-home");
    setenv("XDG_DATA_HOME", root.c_str(), 1);
    setenv("ZR_HOME", KX_BIN_DIR, 1);
    home = root + "/Kestrax/";
    mkdir(home.c_str(), 0755);
  }
  // Reads the file from disk on each call, so a text kept from an earlier call stays as it was
  // while a later save changes the file.
  std::string config_text() { return read_file_bytes(home + "config"); }
  // Nothing is reset before the read: a setting the text does not name keeps the value it had,
  // which the cases that load several times in a row rely on. A failed write ends only this
  // helper, not the case that called it.
  void load(const std::string &text) {
    ASSERT_TRUE(write_file_bytes(home + "config", text));
    load_config();
  }
  std::string home;
};

// The newline that ends the last line adds no empty entry, so "a\nb\n" gives two lines and the
// size can be compared with a count of keys.
std::vector<std::string> lines_of(const std::string &text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// At least two digits, padded with a zero: 5 gives "slot05" and 17 gives "slot17".
std::string numbered(const char *prefix, int i) {
  char text[64];
  snprintf(text, sizeof text, "%s%02d", prefix, i);
  return text;
}

// Every key in the order the file keeps them.
std::vector<std::string> expected_keys() {
  std::vector<std::string> keys = {"xres", "yres", "draw_fps", "draw_time", "draw_ping", "spy",
                                   "record", "skill", "minutes", "laps"};
  for (int i = 0; i < 40; i++) keys.push_back(numbered("slot", i));
  // The order matters for reading as well as for writing. A "bike" line resets the bike's graphics
  // and a "stability" line derives other settings, so the texture keys and the damping and
  // steering keys have to come after them; otherwise reading the file would overwrite the values
  // it had just set.
  for (const char *k :
       {"ghost_fade_distance", "time_trial_abort", "bike", "name", "number", "rider_texture",
        "head_texture", "bike_texture", "wheel_texture", "stability", "leveling", "roll_damping",
        "roll_limit_angle", "roll_limit_factor", "steering_damping", "steering_strength",
        "max_steering_force", "direct_steering", "slow_damping_speed", "slow_damping_factor",
        "land_damping_falloff", "land_damping_factor", "arcade", "front_brake", "rear_brake",
        "stop_wheelies", "auto_shift", "auto_dab", "sticky_dab", "reverse_steering",
        "lean_indicator", "auto_clutch_rpms", "brake_torque", "rear_brake_torque",
        "max_dab_speed", "front_sprocket_adjustment", "rear_sprocket_adjustment",
        "fork_compression_adjustment", "fork_rebound_adjustment", "fork_spring_rate_adjustment",
        "fork_preload_adjustment", "fork_oil_level_adjustment", "shock_compression_adjustment",
        "shock_rebound_adjustment", "shock_spring_rate_adjustment", "shock_preload_adjustment",
        "rider_yspring", "rider_ydamping", "rider_zspring", "rider_zdamping",
        "rider_mass_distribution", "video_mode", "server_name"})
    keys.push_back(k);
  for (int i = 0; i < 16; i++) keys.push_back(numbered("server_name_hist", i));
  for (const char *k :
       {"ground_detail", "ground_texture_detail", "ground_texture_dim", "ground_mipmaps",
        "render_texture", "use_shader", "roost_density", "lens_flare", "hide_rider",
        "rigid_camera", "model_detail", "model_texture_detail", "fov", "first_person_height",
        "first_person_angle", "volume", "playback_mode", "billboard_optimize_lookahead",
        "throttle_key", "front_brake_key", "rear_brake_key", "left_key", "right_key",
        "clutch_key", "upshift_key", "downshift_key", "dab_key", "back_up_key",
        "lean_forward_key", "lean_backward_key", "pause_key", "step_key", "rewind_key",
        "skip_key", "prev_key", "next_key", "console_key", "screenshot_key"})
    keys.push_back(k);
  return keys;
}

TEST_F(SettingsFiles, TheDefaultsAreWrittenInKeyOrder) {
  // Nothing has been loaded or changed in this process, so what is written are the built-in
  // defaults.
  ASSERT_EQ(1, save_config());
  std::vector<std::string> lines = lines_of(config_text());
  std::vector<std::string> keys = expected_keys();
  // The sizes must agree before the loop, which indexes both lists with the same i.
  ASSERT_EQ(keys.size(), lines.size());
  for (size_t i = 0; i < keys.size(); i++)
    EXPECT_EQ(keys[i], lines[i].substr(0, lines[i].find('='))) << "line " << i;
  // Each sample ends in its newline, so the whole value has to match and not just its beginning.
  // Sliders are written with six decimals, plain integers such as xres without any, and an empty
  // text still gets its line.
  std::string text = config_text();
  for (const char *line :
       {"xres=640\n", "draw_ping=1\n", "record=No\n", "laps=5.000000\n", "slot17=Robot\n",
        "slot19=Human\n", "slot20=Robot\n", "slot23=Empty\n", "bike=450sxf(2011)\n",
        "name=Trackhand\n", "number=999\n", "stability=100.000000\n",
        "land_damping_falloff=0.250000\n", "front_brake=Antilock\n",
        "rider_mass_distribution=0.330000\n", "video_mode=Default Fullscreen\n",
        "server_name_hist15=\n", "fov=110.000000\n", "billboard_optimize_lookahead=8\n",
        "dab_key=(k)right ctrl\n", "rewind_key=(k)\\\n", "screenshot_key=(k)s\n"})
    EXPECT_NE(std::string::npos, text.find(line)) << line;
}

// Moves every setting to its other value: a second call brings each back, so that a file
// written in one state and read in the other must set every key to be written again the same.
void flip_every_setting() {
  // Counts the calls in this process. The first call is odd and picks the first of each pair of
  // values below, the second is even and picks the other.
  static int flips;
  flips++;
  // These integers are toggled from whatever they hold: xres goes from 640 to 641 and back to 640.
  for (int *v : {&xres, &yres, &draw_fps, &draw_time, &draw_ping, &spy_mode,
                 &billboard_optimize_lookahead})
    *v ^= 1;
  SliderWidget *sliders[] = {
      &setting_minutes, &setting_laps, &setting_ghost_fade_distance, &setting_stability,
      &setting_leveling, &setting_roll_damping, &setting_roll_limit_angle,
      &setting_roll_limit_factor, &setting_steering_damping, &setting_steering_strength,
      &setting_max_steering_force, &setting_direct_steering, &setting_slow_damping_speed,
      &setting_slow_damping_factor, &setting_land_damping_falloff, &setting_land_damping_factor,
      &setting_auto_clutch_rpms, &setting_brake_torque, &setting_rear_brake_torque,
      &setting_max_dab_speed, &setting_front_sprocket_adjustment,
      &setting_rear_sprocket_adjustment, &setting_fork_compression_adjustment,
      &setting_fork_rebound_adjustment, &setting_fork_spring_rate_adjustment,
      &setting_fork_preload_adjustment, &setting_fork_oil_level_adjustment,
      &setting_shock_compression_adjustment, &setting_shock_rebound_adjustment,
      &setting_shock_spring_rate_adjustment, &setting_shock_preload_adjustment,
      &setting_rider_yspring, &setting_rider_ydamping, &setting_rider_zspring,
      &setting_rider_zdamping, &setting_rider_mass_distribution, &setting_ground_detail,
      &setting_ground_texture_detail, &setting_roost_density, &setting_model_detail,
      &setting_model_texture_detail, &setting_fov, &setting_first_person_height,
      &setting_first_person_angle, &setting_volume};
  for (SliderWidget *s : sliders) {
    // Two values a step apart inside the range, away from the defaults.
    double a = s->min + s->step, b = s->max - s->step;
    // A slider running from 0 to 100 in steps of 5 would get 5 on an odd call and 95 on an even
    // one. Both lie within the range, so clamping on reading cannot alter them.
    s->value = flips % 2 ? a : b;
  }
  ChoiceWidget *choices[] = {
      &setting_record, &setting_skill, &setting_time_trial_abort, &setting_bike,
      &setting_arcade, &setting_front_brake, &setting_rear_brake, &setting_stop_wheelies,
      &setting_auto_shift, &setting_auto_dab, &setting_sticky_dab, &setting_reverse_steering,
      &setting_lean_indicator, &setting_video_mode, &setting_ground_texture_dim,
      &setting_ground_mipmaps, &setting_render_texture, &setting_use_shader, &setting_lens_flare,
      &setting_hide_rider, &setting_rigid_camera, &setting_playback_mode};
  // A choice with a single item gets 0 both times and would not change, so the bike list must have
  // been filled before this runs.
  for (ChoiceWidget *c : choices) c->selected = flips % 2 ? c->count - 1 : 0;
  // Neighbouring gates get different entries, and each gate moves on by one per call: gate 4 has
  // entry 0 after the first call and entry 1 after the second.
  for (int i = 0; i < kGateChoices; i++) setting_slots[i].selected = (i + flips) % 5;
  ui_text_entry_set(&setting_name, flips % 2 ? "Rider One" : "Second=Rider");
  ui_text_entry_set(&setting_number, flips % 2 ? "12" : "3");
  ui_text_entry_set(&setting_server_name, flips % 2 ? "race.example:6000" : "");
  for (int i = 0; i < kServerHistory; i++) {
    std::string entry = (flips % 2 ? "host" : "other") + std::to_string(i);
    // One less than the array size leaves room for the terminating zero, so this is the longest
    // name that snprintf() below stores uncut.
    if (i == 3) entry = std::string(kServerNameSize - 1, flips % 2 ? 'h' : 'o');  // full length
    snprintf(server_name_history[i], kServerNameSize, "%s", entry.c_str());
  }
  for (int i = 0; i < kBindingCount; i++) {
    // Each binding changes between a key and an axis from call to call: binding 0 is "keypad 5"
    // first and joy1-x next, binding 1 is joy0-y first and "q" next. Reading a file from the other
    // state therefore has to replace one kind with the other. The axis bounds are exact both as
    // floats and with six decimals.
    if ((i + flips) % 2)
      parse_key_binding(binding_list[i], flips % 2 ? "(k)keypad 5" : "q");
    else
      parse_key_binding(binding_list[i], flips % 2 ? "(0.5,-1)joy0-y" : "(-0.25,0.75)joy1-x");
  }
}

TEST_F(SettingsFiles, EveryKeyIsReadBackAsItWasWritten) {
  settings_fill_bike_choice();
  // With only one bike in the list, flipping could not change the "bike" line and the count of
  // equal lines below would be off.
  ASSERT_GT(setting_bike.count, 1) << "the built-in models";
  flip_every_setting();
  ASSERT_EQ(1, save_config());
  std::string first = config_text();
  // The settings are left in this second state on purpose. When the first file is loaded over it,
  // a key the reader skips keeps its second value and shows up as a difference in the last
  // comparison.
  flip_every_setting();
  ASSERT_EQ(1, save_config());
  std::string other = config_text();
  // Every line differs between the two states, but for the three appearance lists of one item.
  std::vector<std::string> a = lines_of(first), b = lines_of(other);
  ASSERT_EQ(a.size(), b.size());
  int same = 0;
  for (size_t i = 0; i < a.size(); i++) same += a[i] == b[i];
  // The four texture choices are not among those flip_every_setting() touches, so their lines are
  // the same in both files. A higher count means that some other setting was not flipped or not
  // written.
  EXPECT_EQ(4, same) << "rider, head, bike and wheel textures";
  ASSERT_TRUE(write_file_bytes(home + "config", first));
  load_config();
  ASSERT_EQ(1, save_config());
  EXPECT_EQ(first, config_text());
}

TEST_F(SettingsFiles, OddLinesKeepTheSettingsTheyCannotSet) {
  settings_fill_bike_choice();
  // Longer than the reader's line: its tail must not be read as a line of its own.
  std::string long_line = std::string(1023, 'a') + "fov=5\n";
  load("laps=75\n"
       "fov=wide\n"
       "record=yes\n"
       "skill=Expert\r\n"
       "playback_mode=Race Against \n"
       "no equals sign\n"
       "unknown_key=3\n"
       "=5\n"
       "Laps=7\n" +
       long_line +
       "ground_texture_distance=4\n"
       "xres=abc\n"
       "yres=600\n"
       "slot40=Human\n"
       "slot5=Human\n"
       "slot05=Robot (4 stroke)\n"
       "minutes=12.5\n"
       "volume=-3\n"
       "lean_forward_key=(0.5,0.5)joy0-x\n"
       "left_key=(k)a\n"
       "server_name_hist02=" + std::string(kServerNameSize - 1, 's') + "\n"
       "server_name_hist03=" + std::string(kServerNameSize, 't') + "\n"
       "server_name=" + std::string(200, 'n') + "\n");
  // 75 is brought down to 50. The later "Laps=7" does not count as "laps", or the value would be
  // 7.
  EXPECT_EQ(50, setting_laps.value);
  EXPECT_EQ(110, setting_fov.value) << "no number, and the long line not read as a second one";
  EXPECT_EQ(0, setting_record.selected);
  // The carriage return before the newline is not part of the value, so a file with Windows line
  // ends still finds "Expert".
  EXPECT_EQ(2, setting_skill.selected);
  EXPECT_EQ(0, setting_playback_mode.selected);
  EXPECT_EQ(640, xres);
  EXPECT_EQ(600, yres);
  EXPECT_EQ(0, setting_slots[4].selected);
  EXPECT_EQ(4, setting_slots[5].selected);
  EXPECT_EQ(12.5, setting_minutes.value);
  // Numbers below the range are clamped too: -3 becomes 0.
  EXPECT_EQ(0, setting_volume.value);
  EXPECT_STREQ("n", binding_lean_forward.key_name) << "an empty range is refused";
  EXPECT_STREQ("a", binding_left.key_name);
  // The two history lines differ by one character. The first just fits; the second leaves no room
  // for the terminating zero and is dropped whole, so its entry stays empty. The server name below
  // behaves differently: its 200 characters are cut to 127.
  EXPECT_EQ(std::string(kServerNameSize - 1, 's'), server_name_history[2]);
  EXPECT_STREQ("", server_name_history[3]);
  EXPECT_EQ(std::string(127, 'n'), setting_server_name.text);

  // An old file: the framebuffer choice picks the hardware method.
  for (const char *fbo : {"No", "Yes"}) {
    // Put back for each pass, so that "Yes" does not start from what "No" picked.
    setting_render_texture.selected = 0;
    load(std::string("use_fbo=") + fbo + "\n");
    EXPECT_STREQ(fbo[0] == 'N' ? "Hardware/Copy" : "Hardware/Direct",
                 ui_choice_text(&setting_render_texture));
  }
  // A binding with neither key nor axis writes no line, and reading leaves it be.
  binding_screenshot.key_name = nullptr;
  ASSERT_EQ(1, save_config());
  EXPECT_EQ(std::string::npos, config_text().find("screenshot_key"));
  load("xres=800\n");
  EXPECT_EQ(nullptr, binding_screenshot.key_name);
  EXPECT_EQ(800, xres);
}

TEST_F(SettingsFiles, ABikeLineResetsItsGraphicsAndStabilityDerivesTheRest) {
  settings_fill_bike_choice();
  // The name is given without its year and still finds the full entry, crf250(2008).
  load("bike=crf250\n");
  EXPECT_STREQ("crf250(2008)", ui_choice_text(&setting_bike));
  EXPECT_EQ(0, setting_bike_texture.selected);
  EXPECT_STREQ("default", ui_choice_text(&setting_bike_texture));

  // Only the stability is in this file, so the values checked here come from its preset; they are
  // the ones in the row for 0 in the StabilityPresets table.
  load("stability=0\n");
  EXPECT_EQ(90, setting_roll_limit_angle.value);
  EXPECT_EQ(0, setting_roll_limit_factor.value);
  EXPECT_EQ(1, setting_direct_steering.value);
  EXPECT_EQ(40, setting_roll_damping.value);
  // Explicit values after it win.
  load("stability=0\nroll_damping=66\n");
  // The file's own 66 replaces the derived 40, while the roll limit angle, which the file does not
  // name, keeps the derived 90.
  EXPECT_EQ(66, setting_roll_damping.value);
  EXPECT_EQ(90, setting_roll_limit_angle.value);
}

TEST_F(SettingsFiles, SetupFilesHoldTheBlockAndStayInTheirFolder) {
  settings_fill_bike_choice();
  setting_brake_torque.value = 310;
  ui_text_entry_set(&setting_number, "42");
  ASSERT_EQ(1, write_bike_setup_file("fast"));
  std::string text = read_file_bytes(home + "setups/fast");
  // These are the keys from "bike" to "rider_mass_distribution" in expected_keys(), 49 in a row;
  // the race, video and control keys around them stay out of a setup.
  EXPECT_EQ(49u, lines_of(text).size());
  EXPECT_EQ(0u, text.find("bike=450sxf(2011)\n"));
  EXPECT_NE(std::string::npos, text.find("brake_torque=310.000000\n"));
  // Both settings are moved away from what was saved, so the checks after the read pass only if
  // the file brought them back.
  setting_brake_torque.value = 250;
  ui_text_entry_set(&setting_number, "1");
  ASSERT_EQ(1, read_bike_setup_file("fast"));
  EXPECT_EQ(310, setting_brake_torque.value);
  EXPECT_STREQ("42", setting_number.text);
  EXPECT_EQ(0, read_bike_setup_file("missing"));
  // Names that hold a slash, are empty or mean the parent folder are refused before they can reach
  // outside "setups".
  for (const char *bad : {"../config", "a/b", "", ".."})
    EXPECT_EQ(0, write_bike_setup_file(bad)) << bad;
  // "../config" seen from the setups folder would be the settings file itself. This case never
  // saves the settings, so any bytes here would come from that write.
  EXPECT_EQ(0u, read_file_bytes(home + "config").size());
}

TEST_F(SettingsFiles, AFailedWriteKeepsTheOldFileAndSaysSo) {
  // A disk that fills up while the temporary file is written (no file may grow past 16 bytes;
  // the file layer opens only regular files, so a link to /dev/full would not even open):
  // nothing may replace the old settings.
  ASSERT_TRUE(write_file_bytes(home + "config", "xres=1024\n"));
  struct rlimit saved;
  ASSERT_EQ(0, getrlimit(RLIMIT_FSIZE, &saved));
  // Going over the file size limit raises SIGXFSZ, which ends the process by default. Ignored, it
  // lets the write fail with an error that the code under test can handle.
  void (*saved_handler)(int) = signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = saved;
  // Only the soft limit is lowered. The hard limit stays, so the process may raise the soft one
  // again afterwards.
  small.rlim_cur = 16;
  ASSERT_EQ(0, setrlimit(RLIMIT_FSIZE, &small));
  int shown = message_log_next;
  // The result is kept and checked only after the limit and the handler are restored: a failed
  // check here would leave the case with both still in place.
  int saved_ok = save_config();
  ASSERT_EQ(0, setrlimit(RLIMIT_FSIZE, &saved));
  signal(SIGXFSZ, saved_handler);
  EXPECT_EQ(0, saved_ok);
  EXPECT_EQ("xres=1024\n", config_text());
  EXPECT_NE(shown, message_log_next) << "a message line";
  // The newest line is the one before message_log_next in a ring of 1000. Adding 999 steps back by
  // one without going negative: 5 gives 4, and 0 gives 999.
  EXPECT_NE(nullptr, strstr(message_log_lines[(message_log_next + 999) % 1000], "config"));
  EXPECT_EQ("", temporaries_left(home)) << "the temporary file is gone";
  // The same save works once the limit is gone. It writes 640 because the file with 1024 was never
  // loaded, only left alone.
  EXPECT_EQ(1, save_config());
  EXPECT_NE(std::string::npos, config_text().find("xres=640\n"));
}

TEST(BindingTexts, KeysAndAxesAsTheFileWritesThem) {
  // A text that is not a complete "(k)" prefix or "(low,high)" range is taken whole as a key name,
  // so "(k" is written back as "(k)(k". The bounds may run downwards, as in (0,-1), and a range
  // with nothing after it gives an empty axis name, not a null one.
  struct Case {
    const char *text;
    const char *key;
    const char *axis;
    float low, high;
    const char *written;
  } cases[] = {
      {"(k)x", "x", nullptr, 0, 1, "(k)x"},
      {"x", "x", nullptr, 0, 1, "(k)x"},
      {"  (k)right ctrl", "right ctrl", nullptr, 0, 1, "(k)right ctrl"},
      {"right ctrl", "right ctrl", nullptr, 0, 1, "(k)right ctrl"},
      {"(k", "(k", nullptr, 0, 1, "(k)(k"},
      {"(kleft", "(kleft", nullptr, 0, 1, "(k)(kleft"},
      {"(0,1)joy0-x", nullptr, "joy0-x", 0, 1, "(0.000000,1.000000)joy0-x"},
      {"(0,-1)joy0-x", nullptr, "joy0-x", 0, -1, "(0.000000,-1.000000)joy0-x"},
      {"(-0.5, 0.25)joy1-rz", nullptr, "joy1-rz", -0.5f, 0.25f,
       "(-0.500000,0.250000)joy1-rz"},
      {"(0,1)", nullptr, "", 0, 1, "(0.000000,1.000000)"},
      {"(1)joy0-x", "(1)joy0-x", nullptr, 0, 1, "(k)(1)joy0-x"},
      {"(a,b)joy0-x", "(a,b)joy0-x", nullptr, 0, 1, "(k)(a,b)joy0-x"},
  };
  for (const Case &c : cases) {
    BindingWidget b = make_binding("T", "z");
    // A code left from the earlier key must not survive the new text: parsing has to set it back
    // to 0.
    b.key_code = 77;
    EXPECT_EQ(1, parse_key_binding(&b, c.text)) << c.text;
    EXPECT_STREQ(c.key, b.key_name) << c.text;
    EXPECT_STREQ(c.axis, b.axis_name) << c.text;
    EXPECT_EQ(0, b.key_code) << c.text;
    EXPECT_EQ(c.low, b.axis_low) << c.text;
    EXPECT_EQ(c.high, b.axis_high) << c.text;
    char written[128];
    format_key_binding(&b, written, (int)sizeof written);
    EXPECT_STREQ(c.written, written) << c.text;
  }
  // A range that is empty, or becomes empty or infinite as the floats it is kept in (and the
  // "%f" text it is saved as), would make the control divide by zero: refused, binding kept.
  for (const char *text :
       {"(0.5,0.5)joy0-x", "(nan,1)joy0-x", "(0,nan)joy0-y", "(0,1e-46)joy0-x",
        "(0,1e-7)joy0-x", "(1e39,2e39)joy0-x", "(-1e39,1)joy0-x", "(-inf,inf)joy0-x",
        "(0,inf)joy0-x", "(0.1,0.1000000001)joy0-x"}) {
    BindingWidget b = make_binding("T", "z");
    // As floats, 1e-46 becomes 0, 1e39 becomes infinite and 0.1000000001 equals 0.1. 1e-7 is still
    // a float of its own, but "%f" would save it as 0.000000, leaving an empty range in the file.
    EXPECT_EQ(0, parse_key_binding(&b, text)) << text;
    EXPECT_STREQ("z", b.key_name) << text;
    EXPECT_EQ(nullptr, b.axis_name) << text;
  }
  BindingWidget none = make_binding("T", nullptr);
  char written[16] = "junk";
  // With neither key nor axis the result is 0 and the buffer is emptied, so the old "junk" cannot
  // be taken for a binding.
  EXPECT_EQ(0, format_key_binding(&none, written, (int)sizeof written));
  EXPECT_STREQ("", written);
}

TEST(StabilityPresets, ColumnsAndTheLineBetweenThem) {
  // Values outside 0 to 100 act like the nearer end: -20 gives the row of 0 and 250 that of 100.
  // Between columns the settings are blended while the returned column is a whole number: 90
  // already reports column 4, like 100, but its roll damping is 77.5 on the way to 80 and its
  // direct steering 0.5 on the way to 0.
  struct Case {
    int stability, column;
    double roll_damping, roll_limit_angle, roll_limit_factor, direct_steering, slow_factor,
        land_falloff, land_factor;
  } cases[] = {
      {0, 0, 40, 90, 0, 1, 1, 0, 1},
      {-20, 0, 40, 90, 0, 1, 1, 0, 1},
      {20, 1, 50, 45, 5, 1, 1, 0.125, 1.5},
      {50, 2, 65, 42.5, 21, 1, 1.75, 0.25, 2},
      {90, 4, 77.5, 35, 32, 0.5, 2, 0.25, 2},
      {100, 4, 80, 35, 32, 0, 2, 0.25, 2},
      {250, 4, 80, 35, 32, 0, 2, 0.25, 2},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(c.column, apply_stability_preset(c.stability)) << c.stability;
    EXPECT_FLOAT_EQ(c.roll_damping, setting_roll_damping.value) << c.stability;
    EXPECT_FLOAT_EQ(c.roll_limit_angle, setting_roll_limit_angle.value) << c.stability;
    EXPECT_FLOAT_EQ(c.roll_limit_factor, setting_roll_limit_factor.value) << c.stability;
    EXPECT_FLOAT_EQ(c.direct_steering, setting_direct_steering.value) << c.stability;
    EXPECT_FLOAT_EQ(c.slow_factor, setting_slow_damping_factor.value) << c.stability;
    EXPECT_FLOAT_EQ(c.land_falloff, setting_land_damping_falloff.value) << c.stability;
    EXPECT_FLOAT_EQ(c.land_factor, setting_land_damping_factor.value) << c.stability;
    // These five are the same for every stability in the table, so they are checked after each
    // call against one set of values.
    struct Fixed {
      const SliderWidget *slider;
      double value;
    } fixed[] = {{&setting_leveling, 20},           {&setting_steering_damping, 45},
                 {&setting_steering_strength, 75},  {&setting_max_steering_force, 400},
                 {&setting_slow_damping_speed, 40}};
    for (const Fixed &f : fixed) EXPECT_EQ(f.value, f.slider->value) << f.slider->label;
  }
}

}  // namespace

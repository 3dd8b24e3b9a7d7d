// gen_robot_lines: records the robot lines of the default track through the game's own line
// learning. A rider rides rabbithill in the headless race with learning on, lap after lap on
// varied lines, so every line is a real run of the real bike; then robots ride practice races
// on those lines and book their runs and failures, which the robots' line choice costs.
//
//   gen_robot_lines <data-folder> <scratch-home> <skill>
//
// Reads the track and bike art from <data-folder> (the staging folder of the base archive) and
// writes the lines file of Robot Skill <skill> (0 "lines_novice", 1 "lines_amateur", 2
// "lines_expert") into <data-folder>/rabbithill/; the three skills run side by side, each with
// a scratch home of its own. The same inputs give the same bytes on every run: the race is
// deterministic and starts from no lines.
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "frontend/bike_setup.h"
#include "race/race_harness.h"
#include "race/race_progress.h"
#include "race/race_setup.h"
#include "race/race_tick.h"
#include "services/vfs.h"
#include "sim/bike.h"
#include "sim/lap_progress.h"
#include "sim/robot_lines.h"
#include "terrain/terrain.h"

namespace {

const char kTrack[] = "rabbithill";
const char kModel[] = "crf450(2011)";
// Recording races: the first rides several laps from the first gate; each later one rides one
// lap from a gate further along the line, so the robots at every gate find a start near them.
const int kRaces = 4;
const int kLaps = 3;           // laps of the first recording race
const int kStartGateStep = 2;  // gates between the later races' starts
const int kPracticeLaps = 2;   // laps of each robots' practice race
const int kPracticeRobots = 4;
const int kPracticeRaces = 1;
const int kRaceCap = 128 * 60 * 12;    // ticks a recording race may take
const int kPracticeCap = 128 * 60 * 4;  // ticks of practice

// The recording rider: heads for a point beside each gate centre and a little beyond it, at a
// speed that eases for sharp turns. Each lap moves the aim across the gate, so each lap rides
// a line of its own (the line memory rejects repeats).
struct Recorder {
  float cruise = 30;  // ft/s
  int race = 0;
};

float clamp(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }

void set_controls(Bike *bike, float steer, float throttle, float brake) {
  bike_set_clutch(bike, 1);
  bike_set_steering(bike, clamp(steer, -1, 1));
  bike_set_throttle(bike, throttle);
  bike_set_front_brake(bike, brake);
  bike_set_rear_brake(bike, brake);
}

void record_controls(Bike *bike, void *user) {
  const Recorder *r = (const Recorder *)user;
  // Half a second after the gate drops the rider goes.
  if (race_clock.tick < race_clock.start_tick + 64) return set_controls(bike, 0, 0, 1);
  int entry = lap_sequence_entry(bike->gates_passed);
  if (entry < 0) return;
  const TimingGate &gate = timing_gate_array[entry % kUntimedGate];
  int lap = laps_for_steps(bike->gates_passed);
  // Offsets step across the gate's width lap by lap and race by race.
  static const float kOffsets[] = {0, -1.5f, 1.5f, -3, 3, -0.75f, 0.75f, 2.25f, -2.25f};
  float offset = kOffsets[(lap + 3 * r->race) % 9] * fminf(1, gate.radius / 6);
  float gx = gate.direction[0], gz = gate.direction[2];
  float len = sqrtf(gx * gx + gz * gz);
  if (len > 0) gx /= len, gz /= len;
  float tx = gate.centre[0] + 6 * gx - offset * gz, tz = gate.centre[2] + 6 * gz + offset * gx;
  dBodyID frame = bike_frame_body(bike);
  const dReal *p = dBodyGetPosition(frame), *m = dBodyGetRotation(frame);
  const dReal *v = dBodyGetLinearVel(frame);
  float fx = -(float)m[2], fz = -(float)m[10];  // the frame's forward axis
  float dx = tx - (float)p[0], dz = tz - (float)p[2];
  float turn = atan2f(fx * dz - fz * dx, fx * dx + fz * dz);  // positive: target to the right
  float speed = sqrtf((float)(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]));
  float wanted = r->cruise * clamp(1.25f - 1.1f * fabsf(turn), 0.35f, 1);
  set_controls(bike, 1.8f * turn, clamp(0.12f * (wanted - speed), 0, 0.85f),
               clamp(0.25f * (speed - wanted - 2), 0, 1));
}

int lines_stored() {
  int n = 0;
  for (int s = 0; s < line_section_count; s++) {
    for (const LineRecord &slot : line_sections[s].slots) n += line_in_use(&slot);
  }
  return n;
}

int copy_file(const std::string &from, const std::string &to) {
  FILE *in = fopen(from.c_str(), "rb");
  if (!in) return 0;
  FILE *out = fopen(to.c_str(), "wb");
  if (!out) {
    fclose(in);
    return 0;
  }
  char buffer[65536];
  size_t n;
  int ok = 1;
  while ((n = fread(buffer, 1, sizeof buffer, in)) > 0) ok &= fwrite(buffer, 1, n, out) == n;
  fclose(in);
  return (fclose(out) == 0) && ok;
}

}  // namespace

int main(int argc, char **argv) {
  setvbuf(stdout, nullptr, _IOLBF, 0);
  int skill = argc == 4 ? atoi(argv[3]) : -1;
  if (skill < 0 || skill > 2) {
    fprintf(stderr, "usage: gen_robot_lines <data-folder> <scratch-home> <skill 0..2>\n");
    return 2;
  }
  std::string data = argv[1], home = argv[2];
  const char *name = lines_files[skill];
  std::string made = data + "/" + kTrack + "/" + name, learned = home + "/Kestrax/" + kTrack + "/" + name;
  // Lines from an earlier run, in the data or the scratch home, would be learned on: start
  // from none.
  remove(made.c_str());
  remove(learned.c_str());
  setenv("XDG_DATA_HOME", home.c_str(), 1);
  setenv("ZR_HOME", data.c_str(), 1);
  if (!race_harness_open(kTrack, kModel, "1", apply_bike_setup)) {
    fprintf(stderr, "gen_robot_lines: no world\n");
    return 1;
  }
  learn_lines = 1;
  static const float kCruise[3] = {26, 31, 36};  // ft/s, Novice to Expert
  for (int race = 0; race < kRaces; race++) {
    int lineup[kMaxBikes] = {};
    lineup[race * kStartGateStep] = PARTICIPANT_HUMAN;
    if (!race_harness_setup(lineup, 0, race == 0 ? kLaps : 1, skill)) {
      fprintf(stderr, "gen_robot_lines: %s does not load\n", kTrack);
      return 1;
    }
    Recorder recorder;
    recorder.cruise = kCruise[skill];
    recorder.race = race;
    int ran = race_harness_run(kRaceCap, record_controls, &recorder);
    printf("%s: race %d %s after %.0f s, %d lines\n", name, race,
           results_final ? "finished" : "stopped", ran / 128.0, lines_stored());
  }
  // Robots testing the lines book their runs and failures against them.
  practice_mode = 1;
  for (int race = 0; race < kPracticeRaces; race++) {
    int lineup[kMaxBikes] = {};
    for (int i = 0; i < kPracticeRobots; i++) lineup[i] = PARTICIPANT_ROBOT;
    race_harness_setup(lineup, 0, kPracticeLaps, skill);
    int ran = race_harness_run(kPracticeCap, nullptr, nullptr);
    int runs = 0, failures = 0;
    for (int s = 0; s < line_section_count; s++) {
      for (const LineRecord &slot : line_sections[s].slots) runs += slot.runs, failures += slot.failures;
    }
    printf("%s: practice %d %s after %.0f s, %d runs and %d failures booked\n", name, race,
           results_final ? "finished" : "stopped", ran / 128.0, runs, failures);
  }
  practice_mode = 0;
  save_robot_lines(name);
  race_harness_close();
  if (!copy_file(learned, made)) {
    fprintf(stderr, "gen_robot_lines: cannot copy %s\n", learned.c_str());
    return 1;
  }
  return 0;
}

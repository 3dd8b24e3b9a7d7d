// gen_robot_lines: records the robot lines of the default track through the game's own line
// learning. A rider rides rabbithill in the headless race with learning on, the way a track
// maker would: along the course's centre line at the speed its grip allows, lap after lap a
// little to one side or the other so every section has several lines, on each class the robots
// ride, and once from every place of the grid so every robot finds a start where it stands.
// Then robots ride practice races on those lines and book their runs and failures, which the
// robots' line choice costs.
//
//   gen_robot_lines <data-folder> <scratch-folder> <skill>...
//
// Reads the track and bike art from <data-folder> (the staging folder of the base archive) and
// writes the lines file of each Robot Skill <skill> given (0 "lines_novice", 1 "lines_amateur",
// 2 "lines_expert") into <data-folder>/rabbithill/. Several skills are recorded side by side,
// each in a process of its own with the scratch home <scratch-folder>/home_<skill>. The same
// inputs give the same bytes on every run: the race is deterministic and starts from no lines.
// Every race says so as it ends (which of how many), since a skill takes minutes. Fails (exit
// status 1, with the reason) when the track has no timed section, a race cannot be set up, a
// section is left without a line or the file cannot be written.
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "race/race_harness.h"
#include "race/race_progress.h"
#include "race/race_setup.h"
#include "race/race_tick.h"
#include "services/vfs.h"
#include "sim/bike.h"
#include "sim/lap_progress.h"
#include "sim/robot_lines.h"
#include "terrain/terrain.h"
#include "tools/copy_file.h"
#include "tools/rabbithill.h"
#include "ui/bike_setup.h"

namespace {

const char kTrack[] = "rabbithill";
// The classes the robots ride, a recording race on each by turns.
const char *const kClasses[] = {"crf250", "kx125"};
const int kClassCount = 2;
// Lap races: each lap rides its own offset, a share of the half width to the right of the
// centre line, and each race starts on the next, so that the first lap (ridden once a race)
// gets a line at every offset too; the lap races go by class in turn.
const float kLapOffsets[] = {0, -0.3f, 0.3f, 0.15f, -0.15f, -0.45f};
const int kLapRaces = 6;
const int kLapsPerRace = 3;
const int kGridPlaces = 40;  // a start line from each place of a full grid
// Practice: small fields spread across the gate, so the robots seldom touch (a touch forgets
// the lines they follow, and the run is not booked).
const int kPracticeRaces = 4;
const int kPracticeRobots = 6;
const int kPracticeSpacing = 4;  // grid places between two robots
const int kPracticeLaps = 4;
const int kRaceCap = 128 * 60 * 10;     // ticks a recording lap race may take
const int kStartCap = 128 * 60;         // ticks of a start race
const int kPracticeCap = 128 * 60 * 10;  // ticks of a practice race
const int kRaceCount = kLapRaces + (kGridPlaces - 1) + kPracticeRaces;
const float kG = 32;                    // ft/s^2

// How hard a skill rides: the grip it counts on in a turn, its top speed, and how light it lets
// the bike get over a crest (v^2 times the crest's curvature, in g: above 1 the wheels leave the
// ground). The robots ride a line at nearly its own speed and land long jumps badly, so the
// lines keep low over the crests and are quicker in the turns; a Novice's and an Expert's lines
// keep both wheels down over the rollers, where their robots crashed in the pack of the first
// lap.
struct Skill {
  float grip, top, lift;
};
const Skill kSkills[3] = {{0.46f, 58, 1.0f}, {0.52f, 62, 1.15f}, {0.66f, 72, 1.0f}};

float clamp(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }

// The speed the rider allows at each 1 ft sample of a path: the grip limit of the turn (the
// bank helping), the crest limit over rollers, whoops and jump lips, the top speed, and braking
// and acceleration that a bike can make between them.
std::vector<float> speed_plan(const std::vector<CourseSample> &path, int closed, const Skill &k) {
  int n = (int)path.size();
  auto at = [&](int i) -> const CourseSample & {
    if (closed) return path[((i % n) + n) % n];
    return path[i < 0 ? 0 : (i >= n ? n - 1 : i)];
  };
  std::vector<float> v(n);
  for (int i = 0; i < n; i++) {
    float curve = 0, crest = 0;
    for (int j = -8; j <= 8; j++) curve = fmaxf(curve, fabsf(at(i + j).curvature));
    for (int j = -6; j <= 6; j++) {
      float h2 = (at(i + j + 4).height - 2 * at(i + j).height + at(i + j - 4).height) / 16;
      crest = fmaxf(crest, -h2);
    }
    const CourseSample &c = at(i);
    float tilt = c.half_width > 0 ? c.bank / (2 * c.half_width) : 0;
    float limit = k.top;
    if (curve > 1e-4f)
      limit = fminf(limit, sqrtf(kG / curve * (k.grip + tilt) / fmaxf(0.2f, 1 - k.grip * tilt)));
    if (crest > 1e-4f) limit = fminf(limit, sqrtf(k.lift * kG / crest));
    v[i] = fmaxf(limit, 12);
  }
  float brake = 0.55f * k.grip * kG, drive = 14;
  for (int pass = 0; pass < (closed ? 2 : 1); pass++) {
    for (int i = n - 1; i >= 0; i--) {
      float next = closed ? v[(i + 1) % n] : (i + 1 < n ? v[i + 1] : v[i]);
      v[i] = fminf(v[i], sqrtf(next * next + 2 * brake));
    }
    for (int i = 0; i < n; i++) {
      float prev = closed ? v[(i + n - 1) % n] : (i > 0 ? v[i - 1] : 12);
      v[i] = fminf(v[i], sqrtf(prev * prev + 2 * drive));
    }
  }
  return v;
}

struct Plan {
  Course course;
  std::vector<float> loop_speed, chute_speed;
};

// The rider: on the chute from its grid place, then round the loop, aiming a speed-dependent
// distance ahead on the centre line shifted aside by its offset.
struct Rider {
  const Plan *plan;
  int on_loop = 0;
  int index = 0;        // sample of the path nearest the bike
  float offset = 0;     // ft right of the centre line, as ridden now
  float grid_share = 0;  // the grid place's share of the chute's room, -1 (left) to 1 (right)
  int started = 0;
  int race = 0;
};

void set_controls(Bike *bike, float steer, float throttle, float brake) {
  bike_set_clutch(bike, 1);
  bike_set_steering(bike, clamp(steer, -1, 1));
  bike_set_throttle(bike, clamp(throttle, 0, 1));
  bike_set_front_brake(bike, clamp(brake, 0, 1));
  bike_set_rear_brake(bike, clamp(brake, 0, 1));
}

int nearest_sample(const std::vector<CourseSample> &path, int closed, int from, int to, float x,
                   float z) {
  int n = (int)path.size(), best = from;
  float best2 = 1e30f;
  for (int i = from; i <= to; i++) {
    int j = closed ? ((i % n) + n) % n : (i < 0 ? 0 : (i >= n ? n - 1 : i));
    float dx = path[j].x - x, dz = path[j].z - z, d2 = dx * dx + dz * dz;
    if (d2 < best2) best2 = d2, best = j;
  }
  return best;
}

// The lean (rad) one unit of steering asks for at speed (ft/s), as the bike's steering has it.
float lean_per_steer(const Bike *bike, float speed) {
  float top = bike->max_dab_speed, angle = bike->roll_limit_angle, pi = (float)M_PI;
  if (speed <= 0) return 0;
  if (speed >= top) return 2 * pi;
  if (speed <= kBalanceSpeed) {
    float x = 1 - speed * speed / (top * top);
    return angle * (1 - x * x * x * x);
  }
  return angle + (2 * pi - angle) * clamp((speed * speed - 225) / (top * top - 225), 0, 1);
}

void ride(Bike *bike, void *user) {
  Rider *r = (Rider *)user;
  const Course &course = r->plan->course;
  // A moment after the gate drops the rider goes.
  if (race_clock.tick < race_clock.start_tick + 40) return set_controls(bike, 0, 0, 1);
  dBodyID frame = bike_frame_body(bike);
  const dReal *p = dBodyGetPosition(frame), *m = dBodyGetRotation(frame);
  const dReal *v = dBodyGetLinearVel(frame);
  float x = (float)p[0], z = (float)p[2];
  const std::vector<CourseSample> &path = r->on_loop ? course.loop : course.chute;
  int n = (int)path.size();
  if (!r->started) {
    r->started = 1;
    r->index = nearest_sample(path, 0, 0, n - 1, x, z);
    const CourseSample &c = path[r->index];
    float grid_offset = (x - c.x) * -c.dz + (z - c.z) * c.dx;
    r->offset = grid_offset;
    r->grid_share = grid_offset / fmaxf(1, fmaxf(fabsf(grid_offset), c.half_width - 5));
  } else {
    r->index = nearest_sample(path, r->on_loop, r->index - 4, r->index + 30, x, z);
  }
  if (!r->on_loop && r->index >= n - 3) {
    r->on_loop = 1;
    r->index = nearest_sample(course.loop, 1, 0, (int)course.loop.size() - 1, x, z);
    return ride(bike, user);
  }
  float speed = sqrtf((float)(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]));
  float ahead = 8 + 0.3f * speed;
  int t = r->index + (int)ahead;
  const CourseSample &aim = r->on_loop ? course.loop[t % n] : path[t < n ? t : n - 1];
  auto room = [](const CourseSample &c) { return fmaxf(0, c.half_width - 5); };
  float aside;
  if (r->on_loop) {
    // A lap's own share of the half width, eased into from wherever the rider is.
    int lap = laps_for_steps(bike->gates_passed);
    int k = (lap + r->race) % (int)(sizeof kLapOffsets / sizeof kLapOffsets[0]);
    float wanted = kLapOffsets[k] * room(aim);
    float slew = fmaxf(speed, 1) / 128 * 0.1f;  // 0.1 ft aside per ft travelled
    r->offset += clamp(wanted - r->offset, -slew, slew);
    aside = clamp(r->offset, -room(aim), room(aim));
  } else {
    // The grid place's share of the chute's width, all the way through the neck and onto the
    // loop, so a full field funnels in side by side across the whole width and no two places
    // ride one line.
    aside = r->grid_share * room(aim);
    r->offset = r->grid_share * room(path[r->index]);
  }
  float tx = aim.x - aside * aim.dz, tz = aim.z + aside * aim.dx;
  float fx = -(float)m[2], fz = -(float)m[10];  // the frame's forward axis
  float dx = tx - x, dz = tz - z;
  float turn = atan2f(fx * dz - fz * dx, fx * dx + fz * dz);  // positive: target to the right
  // The slowest the plan allows over the next third of a second of riding.
  const std::vector<float> &plan = r->on_loop ? r->plan->loop_speed : r->plan->chute_speed;
  float wanted = 1e9f;
  for (int i = 0; i <= (int)(0.35f * speed) + 2; i++) {
    int j = r->index + i;
    wanted = fminf(wanted, r->on_loop ? plan[j % n] : plan[j < n ? j : n - 1]);
  }
  // The field funnels in on the chute, the middle of the grid ahead: the places farther out
  // ride a little slower, so the field reaches the neck in a wedge instead of a line abreast.
  if (!r->on_loop) wanted = fminf(wanted, 45 - 8 * fabsf(r->grid_share));
  // Steering sets the lean the bike aims for: toward the aim point, plus the lean the centre
  // line's own turn needs at this speed (the lean per unit of steering the bike's own).
  int mid = r->index + (int)(ahead / 2);
  float bend = r->on_loop ? course.loop[mid % n].curvature : path[mid < n ? mid : n - 1].curvature;
  float gain = lean_per_steer(bike, speed);
  float feed = gain > 0.5f ? atanf(speed * speed * bend / kG) / gain : 0;
  float steer = 1.8f * turn / (1 + speed / 60) + feed;
  set_controls(bike, steer, 0.25f + 0.2f * (wanted - speed), 0.3f * (speed - wanted - 1.5f));
}

int lines_stored(int *thinnest) {
  int n = 0;
  *thinnest = kLineSlots;
  for (int s = 0; s < line_section_count; s++) {
    int here = 0;
    for (const LineRecord &slot : line_sections[s].slots) here += line_in_use(&slot);
    n += here;
    if (here < *thinnest) *thinnest = here;
  }
  return n;
}

// One recording race of the local rider on model from grid place, laps laps (0: only until
// the start section's line is offered, at the second timed pass).
int record(const Plan &plan, const char *model, int place, int laps, int race, int skill,
           const char *name) {
  race_harness_set_local_rider(model, "1");
  int lineup[kMaxBikes] = {};
  lineup[place] = PARTICIPANT_HUMAN;
  if (!race_harness_setup(lineup, 0, laps > 0 ? laps : 1, skill)) {
    fprintf(stderr, "gen_robot_lines: %s does not load\n", kTrack);
    return 0;
  }
  Rider rider;
  rider.plan = &plan;
  rider.race = race;
  Bike *bike = bike_table[place];
  if (laps > 0) {
    int ran = race_harness_run(kRaceCap, ride, &rider);
    int thinnest;
    int stored = lines_stored(&thinnest);
    printf("%s: race %d of %d: %s laps from place %d %s after %.0f s:", name, race + 1, kRaceCount,
           model, place, results_final ? "finished" : "stopped", ran / 128.0);
    for (int lap = 1; lap <= bike_laps_completed(bike); lap++) printf(" %.1f", bike_lap_time(bike, lap));
    printf(" s; %d lines\n", stored);
    return 1;
  }
  // The start alone is ridden: the gate drops a second after the set-up, not 13 to 15 s.
  race_clock.start_tick = race_clock.tick + 128;
  int t = 0;
  for (; t < kStartCap && count_timing_gates(bike->gates_passed) < 2; t++)
    race_harness_run(1, ride, &rider);
  int thinnest;
  printf("%s: race %d of %d: %s start from place %d after %.0f s; %d lines\n", name, race + 1,
         kRaceCount, model, place, t / 128.0, lines_stored(&thinnest));
  return 1;
}

// Records the lines of one skill with its own scratch home; 0 when it fails (said on stderr).
int record_skill(const std::string &data, const std::string &home, int skill) {
  const char *name = lines_files[skill];
  std::string made = data + "/" + kTrack + "/" + name;
  std::string learned = home + "/Kestrax/" + kTrack + "/" + name;
  // Lines from an earlier run, in the data or the scratch home, would be learned on: start
  // from none.
  remove(made.c_str());
  remove(learned.c_str());
  setenv("XDG_DATA_HOME", home.c_str(), 1);
  setenv("ZR_HOME", data.c_str(), 1);
  printf("%s: recording %d races on %s\n", name, kRaceCount, kTrack);
  if (!race_harness_open(kTrack, kClasses[0], "1", apply_bike_setup)) {
    fprintf(stderr, "gen_robot_lines: no world\n");
    return 0;
  }
  learn_lines = 1;
  // The course as the track generator laid it, on a flat field of the loaded track's size.
  int lineup[kMaxBikes] = {PARTICIPANT_HUMAN};
  if (!race_harness_setup(lineup, 0, 1, skill) || !track_terrain) {
    fprintf(stderr, "gen_robot_lines: %s does not load\n", kTrack);
    return 0;
  }
  // Without a timed section there is nothing to learn, and an empty lines file would ship.
  if (line_section_count < 1) {
    fprintf(stderr, "gen_robot_lines: %s has no timed section to record lines on\n", kTrack);
    return 0;
  }
  static Terrain field;
  if (!terrain_create_flat(&field, track_terrain->size_exponent, track_terrain->spacing)) {
    fprintf(stderr, "gen_robot_lines: no field to lay the course out on\n");
    return 0;
  }
  static Plan plan;
  build_course(&plan.course, &field);
  terrain_free(&field);
  plan.loop_speed = speed_plan(plan.course.loop, 1, kSkills[skill]);
  plan.chute_speed = speed_plan(plan.course.chute, 0, kSkills[skill]);

  int race = 0;
  for (int i = 0; i < kLapRaces; i++, race++) {
    if (!record(plan, kClasses[i % kClassCount], 0, kLapsPerRace, race, skill, name)) return 0;
  }
  for (int place = 1; place < kGridPlaces; place++, race++) {
    if (!record(plan, kClasses[place % kClassCount], place, 0, race, skill, name)) return 0;
  }
  int thinnest;
  printf("%s: %d lines after the starts\n", name, lines_stored(&thinnest));
  // Robots testing the lines book their runs and failures against them.
  practice_mode = 1;
  int runs = 0, failures = 0, ready = 0, stored = 0;
  for (int p = 0; p < kPracticeRaces; p++, race++) {
    int field[kMaxBikes] = {};
    for (int i = 0; i < kPracticeRobots; i++) field[2 * p + kPracticeSpacing * i] = PARTICIPANT_ROBOT;
    if (!race_harness_setup(field, 0, kPracticeLaps, skill)) {
      fprintf(stderr, "gen_robot_lines: practice race %d of %s does not set up\n", p, name);
      return 0;
    }
    int ran = race_harness_run(kPracticeCap, nullptr, nullptr);
    printf("%s: race %d of %d: practice %d %s after %.0f s\n", name, race + 1, kRaceCount, p,
           results_final ? "finished" : "stopped", ran / 128.0);
  }
  stored = lines_stored(&thinnest);
  for (int s = 0; s < line_section_count; s++) {
    for (const LineRecord &slot : line_sections[s].slots) {
      runs += slot.runs, failures += slot.failures;
      ready += line_in_use(&slot) && slot.runs >= 5;
    }
  }
  printf("%s: %d runs and %d failures booked, %d of %d lines with 5 runs\n", name, runs, failures,
         ready, stored);
  practice_mode = 0;
  int saved = save_robot_lines(name);
  race_harness_close();
  if (!saved) {
    fprintf(stderr, "gen_robot_lines: cannot write %s\n", learned.c_str());
    return 0;
  }
  if (thinnest < 1) {
    fprintf(stderr, "gen_robot_lines: a section of %s has no line\n", name);
    return 0;
  }
  if (!copy_file(learned, made)) {
    fprintf(stderr, "gen_robot_lines: cannot copy %s\n", learned.c_str());
    return 0;
  }
  printf("%s: written\n", name);
  return 1;
}

}  // namespace

int main(int argc, char **argv) {
  setvbuf(stdout, nullptr, _IOLBF, 0);
  int skills[3], count = argc - 3;
  for (int i = 0; i < count && count <= 3; i++) {
    char *end;
    long skill = strtol(argv[3 + i], &end, 10);
    skills[i] = *end || end == argv[3 + i] || skill < 0 || skill > 2 ? -1 : (int)skill;
    for (int j = 0; j < i && skills[i] >= 0; j++)
      if (skills[j] == skills[i]) skills[i] = -1;
    if (skills[i] < 0) count = 0;
  }
  if (count < 1 || count > 3) {
    fprintf(stderr, "usage: gen_robot_lines <data-folder> <scratch-folder> <skill 0..2>...\n");
    return 2;
  }
  std::string data = argv[1], scratch = argv[2];
  mkdir(scratch.c_str(), 0777);
  // Each skill in a process of its own: the race is one set of globals, and the skills take
  // minutes each.
  pid_t children[3];
  for (int i = 0; i < count; i++) {
    std::string home = scratch + "/home_" + std::to_string(skills[i]);
    mkdir(home.c_str(), 0777);
    if (count == 1) return record_skill(data, home, skills[i]) ? 0 : 1;
    fflush(stdout);
    children[i] = fork();
    if (children[i] < 0) {
      fprintf(stderr, "gen_robot_lines: cannot start the recording of %s\n",
              lines_files[skills[i]]);
      for (int j = 0; j < i; j++) waitpid(children[j], nullptr, 0);
      return 1;
    }
    if (children[i] == 0) {
      int ok = record_skill(data, home, skills[i]);
      fflush(stdout);
      fflush(stderr);
      _exit(ok ? 0 : 1);
    }
  }
  int failed = 0;
  for (int i = 0; i < count; i++) {
    int status;
    if (waitpid(children[i], &status, 0) != children[i] || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0) {
      fprintf(stderr, "gen_robot_lines: the recording of %s failed\n", lines_files[skills[i]]);
      failed = 1;
    }
  }
  return failed;
}

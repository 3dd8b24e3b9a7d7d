// Race set-up: throwing the previous race away and building a new one from a lineup, the robot
// roster it draws robots from, and the restart of a time-trial attempt.
#pragma once

struct Bike;

// ParticipantKind codes of a lineup entry (one per start position).
enum ParticipantKind {
  PARTICIPANT_EMPTY = 0,  // a demo rider while the played demo has riders left
  PARTICIPANT_HUMAN = 1,  // this machine's controls; only the first one counts
  PARTICIPANT_ROBOT = 2,
  PARTICIPANT_ROBOT_2_STROKE = 3,  // a robot on a "125"
  PARTICIPANT_ROBOT_4_STROKE = 4,  // a robot on a "250"
  PARTICIPANT_REMOTE = 5,
  PARTICIPANT_ROBOT_NUMBER = 1000,  // + the robot's roster number
};

// "--practice": robots ride as testers of untried lines (set by the command line).
extern int practice_mode;

// Set by the console: the next set-up loads the track again even when it is the loaded one.
extern int force_track_reload;

// The robots' line files by Robot Skill 0..2, and the index of the one whose lines are loaded
// (-1 = none).
extern const char *const lines_files[3];
extern int lines_file_index;

// One robot of the built-in roster: number-plate text, personality, bike model and the four
// appearance textures (data names, null = the model's own).
struct RobotRosterRow {
  const char *number;
  const char *personality;
  const char *model;
  const char *riding_gear;
  const char *helmet;
  const char *bike_graphics;
  const char *wheel_graphics;
};
enum { kRosterSize = 80 };

// The 80 robots, numbers "20" to "99" in row order.
const RobotRosterRow *robot_roster();

// The four older bike names and the models they now mean ("crf250" -> "crf250(2008)", ...).
extern const char *const bike_name_aliases[4][2];

// name, or the current model of an older name (null stays null).
const char *resolve_bike_name(const char *name);

// Builds a new race: lineup (kMaxBikes ParticipantKind codes, null = a time trial), play_demo
// and record_demo flags, time_limit in ticks (0 = laps only), laps, robot skill 0..2 (the lines
// file). Reports nothing; when the track cannot be loaded the old race is gone and no bikes are
// made. Draws its loading screens through race_presentation.
void setup_race(const int *lineup, int play_demo, int record_demo, int time_limit, int laps,
                int skill);

// Puts the single time-trial rider back before the finish of the first lap for a new attempt:
// ghosts and demos gone, the rider on the second-to-last gate of the first lap.
void restart_time_trial();

// Places bike standing on the ground at (x, z) facing heading (rad; 0 faces -z): from the model
// pose, turned and raised in 0.25 ft steps from the ground height until its parts touch
// nothing. 1 when placed, 0 when it still touched after 4096 steps (left at the last try).
int place_bike_on_ground(Bike *bike, float x, float z, float heading);

// Points series: the championships of events (motos) against a fixed field of robots, defined in
// ".series" files, grouped into rounds, with the finishing positions of the raced events kept in
// a "_standings" file beside each definition.
#pragma once

struct VfsFile;

enum { kSeriesMaxRiders = 160, kSeriesListRows = 20 };

// One event (moto). Positions and placings are per rider (robots in the series' order, then the
// human, whose index is the robot count), 0-based; a rider not placed has the robot count.
struct SeriesEvent {
  const char *name;
  int track;  // index of the track among the installed tracks
  int minutes;
  int laps;
  int moto_points[kSeriesMaxRiders];   // by finishing position, index 0 = first place
  int round_points[kSeriesMaxRiders];  // by round placing; entry 0 not 0: the event closes a round
  int finishing_position[kSeriesMaxRiders];
  int round_placing[kSeriesMaxRiders];  // valid for an event that closes a round
};

struct Series {
  const char *name;            // interned
  const char *standings_name;  // "@" + the definition's data name + "_standings"
  int event_count;
  SeriesEvent *events;
  int completed_events;
  int robot_skill;  // 0 Novice, 1 Amateur, 2 Expert
  int robot_count;  // robot_count + 1 <= 160
  int robot_numbers[kSeriesMaxRiders - 1];
  // The rounds, worked out once from the events by series_index_rounds: round r is the events
  // round_first[r] .. round_first[r + 1] - 1 (round_count + 1 entries; null before indexing).
  int round_count;
  int *round_first;
};

// Built once by series_load_all and kept for the run; the menus write the selection and the
// in-progress values (-1 = none) before they start an event.
extern Series *series_list;
extern int series_count;
extern int series_selected;
extern int series_in_progress;
extern int series_event_in_progress;
extern const char *series_list_rows[kSeriesListRows];  // labels of the list page, null = empty
extern int series_list_page;

// The installed tracks, for the event's track folders: the front end sets it before
// series_load_all. Returns the track's index, or -1 when folder is not an installed track.
extern int (*series_track_index)(const char *folder);

// Loads every ".series" definition of the data names with its standings; once at start-up. A
// definition with any error is left out (the debug log shows what was read).
void series_load_all();

// Parses one definition from file (name is its data name without "@", for the standings file)
// into out, reading its standings too. 1 when it parses; 0 leaves out empty.
int series_parse(VfsFile *file, const char *name, Series *out);

// Frees what series_parse allocated and clears the record.
void series_free(Series *series);

// Reads the "_standings" file of series: the completed events and their positions. A missing
// file means none completed.
void series_read_standings(Series *series);

// Computes the round placings of the completed events again.
void series_compute_round_placings(Series *series);

// Records the result of the event being raced, when there is one (race set-up, the race end and
// shutdown call it), and writes the standings afresh.
void series_record_event_result();

// One row of the standings table.
struct StandingsRow {
  int rider;
  int total;    // round points of every completed round
  int placing;  // placing in the latest completed round (0-based), kSeriesMaxRiders when none
};

// heap_sort comparator over StandingsRow: more points first, then the better placing in the latest
// completed round (then the lower rider index, so the order is the same on every machine).
int compare_standings(const void *a, const void *b);

// The rows of every rider of series, sorted for the table; returns the count (robot count + 1).
int series_standings(const Series *series, StandingsRow rows[kSeriesMaxRiders]);

// Works out the rounds of series' events into round_count and round_first (freed by
// series_free): each event that closes a round ends one, and so does the last event. Called by
// series_parse; a series put together otherwise calls it once its events are in place.
void series_index_rounds(Series *series);

// The number of rounds of series and the events of round r: the first event and the count
// (event_count and 0 for a round that does not exist). Constant time: they read the index of
// series_index_rounds, without which there are no rounds.
int series_round_count(const Series *series);
void series_round_events(const Series *series, int round, int *first, int *count);

// The text of rider's cell for round r: "-" before the round is raced, "- (%d-)" for a two-moto
// round whose first moto is raced, else the round points with the positions or the placing.
void series_round_cell(const Series *series, int round, int rider, char *out, int size);

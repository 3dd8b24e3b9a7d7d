// Points series: definitions and standings files, round placings and the recorded results.
#include "race/series.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "platform/log.h"
#include "race/race_progress.h"
#include "race/race_tick.h"
#include "services/replacing_file.h"
#include "services/settings.h"
#include "services/small.h"
#include "services/vfs.h"
#include "sim/bike.h"

// Turns series definitions into a list in memory, keeps the finishing positions of the raced
// events in a standings file, and derives round placings, tables and cell texts from them. Loading
// parses a definition, indexes its rounds and then reads its standings, which need the events and
// the file name to be in place. Only finishing positions are stored; round placings are computed
// again after a read and after a recorded result. The list and the in-progress indices are shared
// globals, and a result is recorded only while that pair names the next event due.
Series *series_list;
int series_count;
int series_selected;
int series_in_progress = -1;
int series_event_in_progress = -1;
const char *series_list_rows[kSeriesListRows];
int series_list_page;
int (*series_track_index)(const char *folder);

// At the limits, 10000 events of 100000 points sum to 1000000000, below the 2147483647 that a
// 32-bit int holds.
constexpr int kSeriesMaxPoints = 100000;

static const char *const kSkillWords[] = {"Novice", "Amateur", "Expert"};

static int rider_count(const Series *series) { return series->robot_count + 1; }

// A text field: a string in double quotes (blanks before it skipped), else one word. 1 when read.
static int read_text_field(VfsFile *file, char text[1024]) {
  text[0] = 0;
  vfs_scanf(file, " ");
  // The width of 1023 leaves the last byte of the buffer for the terminating null.
  int quoted = vfs_scanf(file, "\"%1023[^\"]", text);
  if (quoted == 1) {
    vfs_scanf(file, "\"");
    return 1;
  }
  // An empty quoted text: the opening quote matched and the closing one stopped the text.
  if (quoted == 0) {
    text[0] = 0;
    return vfs_scanf(file, "\"") == 0;
  }
  return vfs_scanf(file, "%1023s", text) == 1;
}

// Points of one place: at most kSeriesMaxPoints either way, so that the sums over every event
// of a series (at most 10000) stay inside an int. 1 when read and in range.
static int read_points(VfsFile *file, int *points) {
  return vfs_scanf(file, "%d", points) == 1 && *points >= -kSeriesMaxPoints &&
         *points <= kSeriesMaxPoints;
}

// The early returns come before the events array is allocated, so they have nothing to free; once
// events are being read, a failure goes through series_free instead.
int series_parse(VfsFile *file, const char *name, Series *out) {
  *out = Series{};
  char text[1024];
  if (!read_text_field(file, text)) return 0;
  if (debug_level) log_printf("series %s (%s)\n", name, text);
  char skill[1024];
  int robots = 0;
  if (vfs_scanf(file, "%d %1023s", &robots, skill) != 2) return 0;
  // The human takes one place in the field, so at most 159 robots fit; the same limit bounds the
  // writes into robot_numbers.
  if (robots < 0 || robots + 1 > kSeriesMaxRiders) return 0;
  out->robot_count = robots;
  out->robot_skill = 2;  // an unknown word means Expert
  // The comparison is exact, so a word in another case, such as "novice", also ends up as 2.
  for (int i = 0; i < 3; i++)
    if (!strcmp(skill, kSkillWords[i])) out->robot_skill = i;
  for (int i = 0; i < robots; i++)
    if (vfs_scanf(file, "%d", &out->robot_numbers[i]) != 1) return 0;
  int events = 0;
  if (vfs_scanf(file, "%d", &events) != 1 || events < 0 || events > 10000) return 0;
  out->name = intern_string(text);
  // A series without events still gets one zeroed record, so the requested size is never 0.
  out->events = (SeriesEvent *)checked_alloc(sizeof(SeriesEvent) * (events ? events : 1));
  memset(out->events, 0, sizeof(SeriesEvent) * (events ? events : 1));
  for (int e = 0; e < events; e++) {
    SeriesEvent *event = &out->events[e];
    char track[1024];
    int ok = read_text_field(file, text) && read_text_field(file, track);
    // Without the series_track_index hook the track is -1 and the event fails, so the hook must be
    // set before any definition with events is parsed.
    event->track = ok && series_track_index ? series_track_index(track) : -1;
    ok = ok && event->track >= 0 && vfs_scanf(file, "%d %d", &event->minutes, &event->laps) == 2;
    // The division bounds minutes so that minutes * 7680 ticks does not exceed kRaceMaxTicks.
    ok = ok && event->minutes >= 0 && event->minutes <= kRaceMaxTicks / (60 * 128) &&
         event->laps >= 0 && event->laps <= kRaceMaxLaps;
    // Both tables hold 160 numbers in the file whatever the size of the field, so an event with
    // fewer fails to parse.
    for (int i = 0; ok && i < kSeriesMaxRiders; i++)
      ok = read_points(file, &event->moto_points[i]);
    for (int i = 0; ok && i < kSeriesMaxRiders; i++)
      ok = read_points(file, &event->round_points[i]);
    if (!ok) {
      series_free(out);
      return 0;
    }
    event->name = intern_string(text);
    if (debug_level) log_printf("  event %s (%s)\n", track, text);
  }
  // The count stays 0 until every event has been read; the round index and the standings reader
  // below both rely on it.
  out->event_count = events;
  size_t n = strlen(name);
  // The 12 extra bytes are "@" (1), "_standings" (10) and the terminating null (1): "mx.series"
  // has 9 characters and needs 21 bytes.
  char *standings = (char *)checked_alloc(n + 12);
  snprintf(standings, n + 12, "@%s_standings", name);
  out->standings_name = standings;
  series_index_rounds(out);
  series_read_standings(out);
  return 1;
}

// The series name is interned and therefore not freed here. Clearing the record leaves null
// pointers, so a second call frees nothing.
void series_free(Series *series) {
  free(series->round_first);
  free(series->events);
  free((void *)series->standings_name);
  *series = Series{};
}

// Parses one standings line: a position from 1 for every rider. 0 when the line is short or
// holds a position outside the field.
static int parse_standings_line(const char *line, const Series *series, SeriesEvent *event) {
  const char *p = line;
  for (int rider = 0; rider < rider_count(series); rider++) {
    char *end;
    long position = strtol(p, &end, 10);
    // strtol leaves end at p when it finds no number, so a blank or short line stops here.
    if (end == p) return 0;
    // The -1 makes the caller log the line, while a short one ends the results silently. Repeated
    // positions are accepted, since unplaced riders share the last one.
    if (position < 1 || position > rider_count(series)) return -1;
    event->finishing_position[rider] = (int)position - 1;
    p = end;
  }
  return 1;
}

void series_read_standings(Series *series) {
  series->completed_events = 0;
  VfsFile *file = vfs_open(series->standings_name, "rb");
  if (file) {
    // A line holds at most 160 numbers of a few digits; a longer one is not a standings line.
    char line[4096];
    while (vfs_gets(file, line, sizeof line)) {
      // A last line without a newline is still accepted; only one that filled all 4095 characters
      // is refused.
      if (!strchr(line, '\n') && strlen(line) == sizeof line - 1) break;
      if (series->completed_events >= series->event_count) {
        log_printf("%s: more results than events; the rest is ignored\n", series->standings_name);
        break;
      }
      int got = parse_standings_line(line, series, &series->events[series->completed_events]);
      if (got < 0)
        log_printf("%s: a position outside the field; results end there\n",
                   series->standings_name);
      if (got <= 0) break;
      // Counted only once the whole line has parsed, so positions left by a broken line stay
      // outside the completed events.
      series->completed_events++;
    }
    vfs_close(file);
  }
  series_compute_round_placings(series);
}

void series_compute_round_placings(Series *series) {
  int riders = rider_count(series);
  long sums[kSeriesMaxRiders] = {};
  for (int e = 0; e < series->completed_events; e++) {
    SeriesEvent *event = &series->events[e];
    // Sums run on through the motos of a round until an event with round points closes it.
    for (int r = 0; r < riders; r++) sums[r] += event->moto_points[event->finishing_position[r]];
    if (event->round_points[0] == 0) continue;
    // A placed rider's sum starts the next round from -1000000, where a rider who scores
    // nothing in that round stays: who is placed is kept apart from the sums.
    bool placed[kSeriesMaxRiders] = {};
    for (int placing = 0; placing < riders; placing++) {
      int best = -1;
      for (int r = 0; r < riders; r++) {
        if (placed[r]) continue;
        // Equal sums go to the better finisher of the closing moto: with 25 + 20 against 20 + 25,
        // both 45, the second rider is placed ahead. If the positions are equal too, the lower
        // rider index keeps the place.
        if (best < 0 || sums[r] > sums[best] ||
            (sums[r] == sums[best] &&
             event->finishing_position[r] < event->finishing_position[best]))
          best = r;
      }
      if (best < 0) break;
      event->round_placing[best] = placing;
      placed[best] = true;
      sums[best] = -1000000;
    }
  }
}

void series_load_all() {
  for (int i = 0; i < series_count; i++) series_free(&series_list[i]);
  free(series_list);
  series_list = nullptr;
  series_count = 0;
  int capacity = 0;
  for (const char *const *names = vfs_list_names(); names && *names; names++) {
    size_t n = strlen(*names);
    // ".series" is 7 characters long; the length test keeps the suffix pointer from starting
    // before the name.
    if (n < 7 || strcmp(*names + n - 7, ".series") != 0) continue;
    char data_name[1024];
    snprintf(data_name, sizeof data_name, "@%s", *names);
    VfsFile *file = vfs_open(data_name, "rb");
    if (!file) continue;
    Series series;
    int ok = series_parse(file, *names, &series);
    vfs_close(file);
    if (!ok) continue;
    // Capacity grows 8, 16, 32 and so on, so the array is not reallocated for every series.
    if (series_count == capacity) {
      capacity = capacity ? capacity * 2 : 8;
      Series *grown = (Series *)realloc(series_list, sizeof(Series) * capacity);
      if (!grown) out_of_memory();
      series_list = grown;
    }
    // The plain struct copy hands the events, round index and standings name over to the list, so
    // the local record must not be freed.
    series_list[series_count++] = series;
  }
  series_selected = 0;
  series_in_progress = -1;
  series_event_in_progress = -1;
  // The rows borrow the interned names of the first page, and rows past the last series are null.
  for (int i = 0; i < kSeriesListRows; i++)
    series_list_rows[i] = i < series_count ? series_list[i].name : nullptr;
  series_list_page = 0;
}

static void write_standings(const Series *series) {
  ReplacingFile out;
  // The + 1 skips the "@" that marks a data name. If opening or committing fails, the result stays
  // in memory and only the log tells.
  if (!replacing_file_open(series->standings_name + 1, &out)) {
    log_printf("Can't write %s\n", series->standings_name);
    return;
  }
  for (int e = 0; e < series->completed_events; e++) {
    // Positions are written from 1, and parse_standings_line subtracts that 1 again.
    for (int r = 0; r < rider_count(series); r++)
      vfs_printf(out.file, "%d ", series->events[e].finishing_position[r] + 1);
    vfs_printf(out.file, "\n");
  }
  if (!replacing_file_commit(&out)) log_printf("Can't write %s\n", series->standings_name);
}

void series_record_event_result() {
  if (series_in_progress < 0 || series_in_progress >= series_count) return;
  Series *series = &series_list[series_in_progress];
  // The result may only fill the first event not yet completed; anything else would leave a gap or
  // overwrite a line, so the in-progress pair is dropped.
  if (series->completed_events != series_event_in_progress ||
      series->completed_events >= series->event_count) {
    series_in_progress = series_event_in_progress = -1;
    return;
  }
  SeriesEvent *event = &series->events[series->completed_events];
  // Before the results are final, the running order at this moment stands in for them.
  const RunningOrderRow *rows = results_final ? final_order : running_order;
  int count = results_final ? final_order_count : running_order_count;
  // Every rider starts as unplaced, with the last index of the field: with 3 robots that is 3,
  // written to the file as 4.
  for (int r = 0; r < rider_count(series); r++) event->finishing_position[r] = series->robot_count;
  int placing = 0;
  for (int i = 0; i < count; i++) {
    int slot = rows[i].slot;
    if (slot < 0 || slot >= kMaxBikes || !bike_table[slot]) continue;
    Bike *bike = bike_table[slot];
    // From an unfinished race the human is placed only after finishing without a cut-track
    // penalty; robots are taken in running order as they stand.
    if (bike_kinds[slot] == BIKE_LOCAL &&
        (results_final || (bike_check_finished(bike) && cut_track_penalty(bike) == 0)))
      event->finishing_position[series->robot_count] = placing++;
    const char *plate = bike_number_text(bike);
    for (int k = 0; plate && k < series->robot_count; k++) {
      char number[16];
      // Robots are recognised by comparing the plate text with their series number. A bike that
      // matches nobody uses up no placing: for a stranger, a robot and the human in that order,
      // the robot gets 0 and the human 1.
      snprintf(number, sizeof number, "%d", series->robot_numbers[k]);
      if (!strcmp(plate, number)) {
        event->finishing_position[k] = placing++;
        break;
      }
    }
  }
  series->completed_events++;
  series_compute_round_placings(series);
  // Clearing the pair makes a later call return at once, so the same race cannot be recorded
  // twice.
  series_in_progress = series_event_in_progress = -1;
  write_standings(series);
}

// A negative result sorts x first, so 50 points come before 45. The rider index as last key means
// that two different riders never compare equal.
int compare_standings(const void *a, const void *b) {
  const StandingsRow *x = (const StandingsRow *)a, *y = (const StandingsRow *)b;
  if (x->total != y->total) return x->total > y->total ? -1 : 1;
  if (x->placing != y->placing) return x->placing < y->placing ? -1 : 1;
  return x->rider - y->rider;
}

// An event closes its round when its first round-points entry is not 0; the last event closes
// the round it is in whatever it holds.
static int closes_round(const Series *series, int event) {
  return series->events[event].round_points[0] != 0 || event + 1 == series->event_count;
}

void series_index_rounds(Series *series) {
  // The old index is released first, so this may run again on the same series; round_first must
  // then be null or an earlier index.
  free(series->round_first);
  int rounds = 0;
  for (int e = 0; e < series->event_count; e++) rounds += closes_round(series, e);
  // The extra entry holds the end of the last round, which lets the length of any round be taken
  // as a difference.
  series->round_first = (int *)checked_alloc(sizeof(int) * (size_t)(rounds + 1));
  series->round_first[0] = 0;
  // With 5 events of which 1 and 3 carry round points, round_first becomes 0, 2, 4, 5 and there
  // are 3 rounds.
  for (int e = 0, r = 0; e < series->event_count; e++)
    if (closes_round(series, e)) series->round_first[++r] = e + 1;
  series->round_count = rounds;
}

int series_round_count(const Series *series) {
  return series->round_first ? series->round_count : 0;
}

void series_round_events(const Series *series, int round, int *first, int *count) {
  if (!series->round_first || round < 0 || round >= series->round_count) {
    *first = series->event_count;
    *count = 0;
    return;
  }
  *first = series->round_first[round];
  *count = series->round_first[round + 1] - *first;
}

int series_standings(const Series *series, StandingsRow rows[kSeriesMaxRiders]) {
  int riders = rider_count(series);
  // The placing starts past any real one, so before the first completed round all riders tie and
  // stay in index order.
  for (int r = 0; r < riders; r++) rows[r] = StandingsRow{r, 0, kSeriesMaxRiders};
  for (int e = 0; e < series->completed_events; e++) {
    const SeriesEvent *event = &series->events[e];
    // An event without round points adds nothing, even when it is the last of the series and ends
    // a round in the index.
    if (event->round_points[0] == 0) continue;
    for (int r = 0; r < riders; r++) {
      rows[r].total += event->round_points[event->round_placing[r]];
      // Overwritten at each closing event, so the latest completed round remains for breaking
      // ties.
      rows[r].placing = event->round_placing[r];
    }
  }
  heap_sort(rows, riders, sizeof(StandingsRow), compare_standings);
  return riders;
}

void series_round_cell(const Series *series, int round, int rider, char *out, int size) {
  int first, count;
  series_round_events(series, round, &first, &count);
  int last = first + count - 1;
  const SeriesEvent *events = series->events;
  // The count is tested first because an empty round puts last before first, where there may be no
  // event to read.
  if (count <= 0 || last >= series->completed_events || events[last].round_points[0] == 0) {
    if (count == 2 && first < series->completed_events)
      snprintf(out, size, "- (%d-)", events[first].finishing_position[rider] + 1);
    else
      snprintf(out, size, "-");
    return;
  }
  int points = events[last].round_points[events[last].round_placing[rider]];
  // For example, 45 round points with motos finished at 0 and 2 give "45 (1-3)".
  if (count == 2)
    snprintf(out, size, "%d (%d-%d)", points, events[first].finishing_position[rider] + 1,
             events[last].finishing_position[rider] + 1);
  else if (count == 3)
    snprintf(out, size, "%d (%d-%d-%d)", points, events[first].finishing_position[rider] + 1,
             events[first + 1].finishing_position[rider] + 1,
             events[last].finishing_position[rider] + 1);
  else
    snprintf(out, size, "%d (%d)", points, events[last].round_placing[rider] + 1);
}

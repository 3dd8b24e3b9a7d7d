// Race progress: the running order after every gate pass, the half-way and final laps of a
// timed race, the end of the race with its cut-track penalties, the final order and
// "results.txt". Laps and lap times of one bike are in sim/lap_progress.h.
#pragma once

#include "race/race_tick.h"

// One row of the running order: sorted by gates passed (descending), then the tick of the last
// gate pass, then the slot; row 0 is the leader. In the final order the tick carries the
// cut-track penalty and gates_passed may have lost penalty laps.
struct RunningOrderRow {
  int slot;
  int gates_passed;
  int last_pass_tick;
};

// Rebuilt by every refresh until results_final; emptied by race set-up and shutdown.
extern RunningOrderRow running_order[kMaxBikes];
extern int running_order_count;

// Built once, when the race is found over.
extern RunningOrderRow final_order[kMaxBikes];
extern int final_order_count;

// 1 once the race is over and both orders are frozen; cleared by race set-up and a demo seek.
extern int results_final;

// heap_sort comparator over RunningOrderRow: more gates passed first, then the earlier last
// pass, then the lower slot.
int compare_running_order(const void *a, const void *b);

// Mean ticks the riders of the running order took from step start to step end (start may be
// -1: from tick 0): over the first lap directly, over the repeating lap averaged per rider over
// every lap ridden; 7680 (60 s) when nobody has a value.
int average_section_ticks(int start, int end);

// The cut-track penalty of bike in ticks: for every run of missed steps, what the others needed
// for the stretch plus 1 s, less what the bike took.
int cut_track_penalty(const Bike *bike);

// The refresh after a gate pass, a set-up, a time-trial lap or received gate times: running
// order, half-way and final lap, and when every rider has finished the penalties, the final
// order, "results.txt" and the series result. Nothing once results_final is set.
void race_update_order_and_results();

// Writes "@results.txt" from the final order (CRLF lines), through a temporary file renamed
// into place. 1 when written.
int write_race_results();

// The leader's bike (running-order row 0), or null.
Bike *race_leader();

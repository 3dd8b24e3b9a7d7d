// Points series: the championships of events against a fixed field of robots.
#pragma once

// Loads every ".series" definition with its standings; once at start-up.
void series_load_all();

// Records the result of the event being raced, when there is one (race set-up, the race end and
// shutdown call it).
void series_record_event_result();

// Small services used everywhere: heap sort, the on-screen message log, allocation that never
// fails, the string pool and the appearance (texture variant) lists.
#pragma once

#include <locale.h>
#include <stddef.h>

#include "platform/grow_array.h"

// Sorts count elements of size bytes in place, ascending: compare(a, b) > 0 when a belongs after
// b. Not stable, so comparators that need a fixed order end with their own tie-break.
void heap_sort(void *base, int count, int size, int (*compare)(const void *a, const void *b));

enum { kMessageLogLines = 1000, kMessageLogLineSize = 128, kMessageLogShown = 5 };

// The on-screen message ring, written by message_log_print and read by the HUD and the console.
// message_log_visible (0..5) and message_log_expiry are lowered by the frame loop, which drops
// one shown line once game_clock passes the expiry.
extern char message_log_lines[kMessageLogLines][kMessageLogLineSize];
extern int message_log_next;
extern int message_log_visible;
extern double message_log_expiry;

// Seconds of simulated game time; written only by the frame loop, read by the message log and
// the multiplayer time-outs.
extern double game_clock;

// Writes text to the log file (as one line) and into the message ring, cut to 127 characters
// there. Shows one more line (at most five) and keeps the shown lines for 2 s.
void message_log_print(const char *text);

// Like message_log_print, but the log file takes log_text (the whole message, full paths and
// all) while the ring takes text.
void message_log_print_apart(const char *text, const char *log_text);

// How an on-screen line names a file: a data name without its "@", any other name by its last
// path part, so that a deep home or data folder never pushes the reason off the 127 characters.
// Points into name.
const char *message_file_name(const char *name);

// Allocates size bytes; never returns null. Out of memory closes the sound and the window, shows
// "Error" / "Out of virtual memory" and exits with code 1.
void *checked_alloc(size_t size);

// The orderly stop for running out of memory, shared by every allocation that must not fail.
[[noreturn]] void out_of_memory();

// The pool's shared copy of text, read-only, never freed; equal texts give the same pointer.
const char *intern_string(const char *text);

// The four appearance lists: data names ("@" + data name, entry 0 null) and labels (entry 0
// "default"), index-parallel GrowArrays of const char *. Built by list_texture_variants.
extern GrowArray *rider_texture_paths, *rider_texture_labels;
extern GrowArray *head_texture_paths, *head_texture_labels;
extern GrowArray *bike_texture_paths, *bike_texture_labels;
extern GrowArray *wheel_texture_paths, *wheel_texture_labels;

// Refills *paths and *labels (created when null) with the ".png" data files whose base name
// begins with prefix, skipping "_norm.png" and "_spec.png" companions, in vfs_list_names order.
void list_texture_variants(GrowArray **paths, GrowArray **labels, const char *prefix);

// The C locale, so that numbers in files and typed into sliders are written and read with a
// point whatever locale a library has set for the process: for strtod_l, or uselocale around a
// whole file. Made on first use, never freed.
locale_t c_number_locale();

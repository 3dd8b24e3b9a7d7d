// The platform clock: milliseconds since the machine started, and sleeping to a deadline.
#pragma once

// Fills the current moment of the monotonic clock (seconds since boot, microseconds a multiple
// of 1000). Always returns 1.
int time_now(int *seconds, int *microseconds);

// Waits at least seconds + microseconds (a negative duration counts as 0). The last millisecond
// is spent yielding so the wake-up is not late by a scheduler tick. Stores how late it woke in
// late_seconds / late_microseconds (either may be null). Returns 1.
int sleep_for(int seconds, int microseconds, int *late_seconds, int *late_microseconds);

// The clock in whole milliseconds, for stamps and intervals.
long long time_now_ms();

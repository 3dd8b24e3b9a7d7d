// Monotonic millisecond clock. CLOCK_MONOTONIC_RAW counts from boot and never jumps, and SDL's own
// tick counter is based on the same clock, so event stamps convert onto it without drift.
#include "platform/clock.h"

#include <pthread.h>
#include <sched.h>
#include <time.h>

#include <atomic>

#include "platform/clock_local.h"

// Written by the window's thread when it opens and closes, read by every sleeper.
static std::atomic<void (*)(void *user)> sleep_pump;
static std::atomic<void *> sleep_pump_user;
static std::atomic<pthread_t> sleep_pump_thread;

long long time_now_ms() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC_RAW, &ts);
  return (long long)ts.tv_sec * 1000 + ts.tv_nsec / 1000000;
}

int time_now(int *seconds, int *microseconds) {
  long long ms = time_now_ms();
  *seconds = (int)(ms / 1000);
  *microseconds = (int)(ms % 1000) * 1000;
  return 1;
}

void clock_set_sleep_pump(void (*pump)(void *user), void *user) {
  sleep_pump = nullptr;
  sleep_pump_thread = pthread_self();
  sleep_pump_user = user;
  sleep_pump = pump;
}

int sleep_for(int seconds, int microseconds, int *late_seconds, int *late_microseconds) {
  long long duration_us = (long long)seconds * 1000000 + microseconds;
  if (duration_us < 0) duration_us = 0;
  struct timespec start;
  clock_gettime(CLOCK_MONOTONIC_RAW, &start);
  long long start_us = (long long)start.tv_sec * 1000000 + start.tv_nsec / 1000;
  long long deadline_us = start_us + duration_us;
  void (*pump)(void *user) = sleep_pump.load();
  if (pump && !pthread_equal(pthread_self(), sleep_pump_thread.load())) pump = nullptr;

  // Sleep all but the last millisecond in small slices, so that whoever pumps input (the window)
  // can stamp events close to the moment they happened.
  long long now_us = start_us;
  for (;;) {
    long long left = deadline_us - now_us;
    if (left <= 1000) break;
    long long slice = left - 1000;
    if (pump && slice > 2000) slice = 2000;
    struct timespec req = {(time_t)(slice / 1000000), (long)(slice % 1000000) * 1000};
    nanosleep(&req, nullptr);
    if (pump) pump(sleep_pump_user.load());
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC_RAW, &ts);
    now_us = (long long)ts.tv_sec * 1000000 + ts.tv_nsec / 1000;
  }
  while (now_us < deadline_us) {
    sched_yield();
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC_RAW, &ts);
    now_us = (long long)ts.tv_sec * 1000000 + ts.tv_nsec / 1000;
  }
  long long late = now_us - deadline_us;
  if (late_seconds) *late_seconds = (int)(late / 1000000);
  if (late_microseconds) *late_microseconds = (int)(late % 1000000);
  return 1;
}

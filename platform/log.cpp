// Log file and ZEMT_OPTIONS settings of the platform layer.
#include "platform/log.h"

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <mutex>

#include "platform/clock.h"
#include "platform/log_local.h"

static FILE *log_file;
static int log_started;
static const char *last_error = "Unknown";
static int atexit_registered;
// One writer at a time: the audio and window threads log a few lines of their own.
static std::mutex log_mutex;

static int options_read;
static char *options_text;

void log_format_stamp(char *buffer, int size, long long ms) {
  long long hundredths = ms / 10;
  long long seconds = hundredths / 100;
  snprintf(buffer, (size_t)size, "[%lld:%02d:%02d.%02d] ", seconds / 3600, (int)(seconds / 60 % 60),
           (int)(seconds % 60), (int)(hundredths % 100));
}

// Writes a complete line (stamp already in it) and flushes. Caller holds log_mutex.
static void write_line(const char *line, size_t length) {
  if (!log_file) return;
  fwrite(line, 1, length, log_file);
  fflush(log_file);
}

static void write_stamped(const char *text) {
  char line[4096];
  log_format_stamp(line, sizeof line, time_now_ms());
  size_t stamp = strlen(line);
  int n = snprintf(line + stamp, sizeof line - stamp, "%s", text);
  // A line cut at the buffer's end loses its line feed; without one the next line would run on.
  if (n >= (int)(sizeof line - stamp)) line[sizeof line - 2] = '\n';
  write_line(line, strlen(line));
}

static void open_log(const char *name) {
  const char *mode = "w";
  if (name[0] == '>' && name[1] == '>') {
    mode = "a";
    name += 2;
  } else if (name[0] == '>') {
    name += 1;
  }
  log_file = fopen(name, mode);
  if (!log_file) return;  // logging stays off for the run, silently
  if (!atexit_registered) {
    atexit(log_close);
    atexit_registered = 1;
  }
  char text[1200];
  snprintf(text, sizeof text, "Logfile \"%.1000s\" opened\n", name);
  write_stamped(text);
  write_stamped("ZEMT 0.31\n");
}

int log_printf(const char *format, ...) {
  std::lock_guard<std::mutex> lock(log_mutex);
  char text[4096];
  va_list args;
  va_start(args, format);
  int n = vsnprintf(text, sizeof text, format, args);
  va_end(args);
  if (n < 0) return 0;
  if (n >= (int)sizeof text) text[sizeof text - 2] = '\n';  // cut: still a whole line

  if (!log_started) {
    log_started = 1;
    const char *env = getenv("ZEMT_LOGFILE");
    static const char kOffer[] = "ZEMT_LOGFILE=";
    if (strncmp(text, kOffer, sizeof kOffer - 1) == 0) {
      const char *offered = text + sizeof kOffer - 1;
      open_log(env ? env : offered);
      return 0;  // the offer itself is not a log line
    }
    if (env) open_log(env);
  }
  if (!log_file) return 0;
  write_stamped(text);
  return n;
}

void log_error(const char *text) {
  log_printf("Error: %s\n", text);
  last_error = text;
}

const char *last_error_text() { return last_error; }

void log_close() {
  std::lock_guard<std::mutex> lock(log_mutex);
  if (log_file) fclose(log_file);
  log_file = nullptr;
}

void log_reset() {
  log_close();
  std::lock_guard<std::mutex> lock(log_mutex);
  log_started = 0;
  last_error = "Unknown";
  free(options_text);
  options_text = nullptr;
  options_read = 0;
}

// Finds "[name:" in ZEMT_OPTIONS; returns the text after the colon, or null.
static const char *find_option(const char *name) {
  if (!options_read) {
    options_read = 1;
    const char *env = getenv("ZEMT_OPTIONS");
    options_text = strdup(env ? env : "");
  }
  if (!options_text) return nullptr;
  char key[64];
  snprintf(key, sizeof key, "[%.60s:", name);
  const char *hit = strstr(options_text, key);
  return hit ? hit + strlen(key) : nullptr;
}

int option_bool(const char *name, int fallback) {
  const char *value = find_option(name);
  if (!value) return fallback;
  if (!strncmp(value, "yes]", 4) || !strncmp(value, "on]", 3)) return 1;
  if (!strncmp(value, "no]", 3) || !strncmp(value, "off]", 4)) return 0;
  log_printf("unrecognized setting for %s\n", name);
  return fallback;
}

struct OptionRange {
  const char *name;
  int low, high;
};

// A zero or absurd size here would divide by zero or starve the mixer.
static const OptionRange kOptionRanges[] = {
    {"sound-channels", 1, 256},
    {"sound-rate", 4000, 192000},
    {"sound-mixahead", 1, 2000},
};

int option_int(const char *name, int fallback) {
  const char *value = find_option(name);
  if (!value) return fallback;
  const char *p = value;
  int negative = 0;
  if (*p == '-' || *p == '+') negative = *p++ == '-';
  if (*p < '0' || *p > '9') {
    log_printf("unrecognized setting for %s\n", name);
    return fallback;
  }
  long long v = 0;
  while (*p >= '0' && *p <= '9') {
    if (v < 1000000000) v = v * 10 + (*p - '0');
    p++;
  }
  if (negative) v = -v;
  for (const OptionRange &range : kOptionRanges) {
    if (strcmp(range.name, name) != 0) continue;
    if (v < range.low || v > range.high) {
      long long clamped = v < range.low ? range.low : range.high;
      log_printf("setting for %s out of range, using %lld\n", name, clamped);
      v = clamped;
    }
  }
  return (int)v;
}

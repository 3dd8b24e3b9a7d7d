// The program's one log file and the low-level settings read from ZEMT_OPTIONS.
#pragma once

#define KX_PRINTF(fmt, args) __attribute__((format(printf, fmt, args)))

// Appends one line stamped "[h:mm:ss.hh] " with the platform clock; the caller supplies the line
// feed. The first call chooses the file: ZEMT_LOGFILE, or the name a first message
// "ZEMT_LOGFILE=<name>" offers (that message itself is not written); with neither, the run writes
// no log at all. A name starting ">>" appends, ">" or none starts the file afresh. No file is
// written through a link: the offered file gets a new file in place of whatever stood there; a
// named one is appended to, or replaced by a new file, where it is a regular file, and written
// as it stands where it is a pipe or a terminal (through a link too); a link to a file keeps the
// log off. "/dev/stdout", "/dev/stderr", "/dev/fd/N" and "/proc/self/fd/N" name the process's
// own descriptors as the program was started with them (log_keep_start_descriptor): the log
// writes to that descriptor itself, whatever it leads to (a file is never emptied, whichever
// prefix), and is off when it was not open for writing at the start. Every line is
// formatted in one buffer and written and flushed at once, so lines of the audio thread never
// interleave inside a line. Text from outside the program must be passed as a "%s" argument,
// never as the format. Returns the number of characters of the caller's text, or 0 when
// nothing is logged.
int log_printf(const char *format, ...) KX_PRINTF(1, 2);

// Looks up, before the program opens anything of its own, the descriptor that ZEMT_LOGFILE names
// when it names one of the process's own ("/dev/stdout", "/dev/fd/3", ...), and keeps a
// close-on-exec copy of it for the log. Called first thing in main; without it such a name
// keeps the log off, since by the first line that number may be the program's own connection
// to the display or a file it reads. Calling it again drops the copy kept before.
void log_keep_start_descriptor();

// Logs "Error: <text>" and remembers the text (which must stay valid: a literal) as the last
// error.
void log_error(const char *text);

// The last text given to log_error, "Unknown" before the first.
const char *last_error_text();

// Closes the log file; registered with atexit when the file opens. Later lines are dropped.
void log_close();

// Formats the line stamp of a moment given in milliseconds of the platform clock into buffer
// (at least 32 bytes): "[%d:%02d:%02d.%02d] ".
void log_format_stamp(char *buffer, int size, long long milliseconds);

// A yes/no setting "[name:yes]" of ZEMT_OPTIONS: "yes" or "on" give 1, "no" or "off" give 0,
// anything else logs "unrecognized setting for <name>" and gives the default. The first
// occurrence of a name counts; a missing one gives the default.
int option_bool(const char *name, int fallback);

// An integer setting "[name:123]" of ZEMT_OPTIONS, read as a decimal number after the colon.
// No digits: logged and the default. The sizes the sound drivers divide by ("sound-rate",
// "sound-channels", "sound-mixahead") are clamped into a working range, with a log line.
int option_int(const char *name, int fallback);

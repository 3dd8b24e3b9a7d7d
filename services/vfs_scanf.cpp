// vfs_scanf: the program's own scanf over a VfsFile, one byte at a time through its pushback, so
// the byte that ends a conversion is the next one read.
#include <float.h>
#include <math.h>
#include <stdint.h>
#include <string.h>

#include "platform/log.h"
#include "services/vfs.h"
#include "services/vfs_local.h"

enum { kNoWidth = 1000000 };  // how far a conversion without a width may read

static int is_blank(int c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The next byte, left in the pushback so that it is still the next one; -1 at the end.
static int peek(VfsFile *file) {
  int c = vfs_getc(file);
  if (c >= 0) file->pushback = c;
  return c;
}

// Takes the byte that peek showed (it is already counted in the position).
static void consume(VfsFile *file) { file->pushback = -1; }

// Skips blanks; returns the first other byte (left unread), or -1 at the end.
static int skip_blanks(VfsFile *file) {
  int c;
  while ((c = peek(file)) >= 0 && is_blank(c)) consume(file);
  return c;
}

// Bytes of the data consumed so far, the pushback not counted.
static unsigned consumed_mark(const VfsFile *file) {
  return file->position - (file->pushback >= 0 ? 1u : 0u);
}

static int digit_value(int c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'z') return c - 'a' + 10;
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  return 99;
}

// Stores a 32-bit result through the next pointer, in the size the flags name.
static void store_int(va_list *args, int flags, uint32_t bits) {
  int32_t value = (int32_t)bits;  // two's complement, as the wrapping arithmetic meant
  if (flags & kScanChar)
    *va_arg(*args, signed char *) = (signed char)value;
  else if (flags & kScanShort)
    *va_arg(*args, short *) = (short)value;
  else if (flags & kScanLongLong)
    *va_arg(*args, long long *) = value;
  else if (flags & kScanLong)
    *va_arg(*args, long *) = value;
  else
    *va_arg(*args, int *) = value;
}

int vfs_scan_int(VfsFile *file, va_list *args, int base, int width, int flags) {
  if (width <= 0) width = kNoWidth;
  int c = peek(file);
  if (c < 0) return -1;
  int used = 0, negative = 0, any = 0;
  if (c == '-' || c == '+') {
    negative = c == '-';
    consume(file);
    used++;
  }
  if (base == 0) {
    c = used < width ? peek(file) : -1;
    if (c >= '1' && c <= '9') {
      base = 10;
    } else if (c == '0') {
      consume(file);
      used++;
      any = 1;
      c = used < width ? peek(file) : -1;
      if (c == 'x' || c == 'X') {
        consume(file);
        used++;
        base = 16;
        any = 0;  // a hex digit must follow
      } else {
        base = 8;
      }
    } else {
      return 0;
    }
  }
  uint32_t value = 0;  // unsigned, so that long inputs wrap as the format expects
  while (used < width) {
    c = peek(file);
    int digit = c < 0 ? 99 : digit_value(c);
    if (digit >= base) break;
    consume(file);
    used++;
    value = value * (uint32_t)base + (uint32_t)digit;
    any = 1;
  }
  if (!any) return 0;
  if (negative) value = 0u - value;
  if (!(flags & kScanSuppress)) store_int(args, flags, value);
  return 1;
}

// 10^(2^i) for i = 0..12.
static const long double kPowersOfTen[] = {1e1L,   1e2L,   1e4L,   1e8L,    1e16L,   1e32L,  1e64L,
                                           1e128L, 1e256L, 1e512L, 1e1024L, 1e2048L, 1e4096L};

// 10^|exponent| in extended precision: 10^4096 once per whole 4096, then the set bits of the rest.
static long double power_of_ten(long long magnitude) {
  long double power = 1.0L;
  while (magnitude >= 4096 && !isinf(power)) {
    power *= kPowersOfTen[12];
    magnitude -= 4096;
  }
  for (int bit = 11; bit >= 0; bit--)
    if (magnitude & (1LL << bit)) power *= kPowersOfTen[bit];
  return power;
}

// Narrows to a float. A number beyond the float range becomes the largest float of its sign,
// logged once per file: an infinity read from a track file would reach positions and headings.
static float to_float(VfsFile *file, long double v) {
  if (isnan(v)) return NAN;
  if (v > FLT_MAX || v < -FLT_MAX) {
    if (!file->float_overflow_logged)
      log_printf("%.900s line %d: a number beyond the range of a float is read as %g\n",
                 file->name, vfs_line_number(file), v > 0 ? FLT_MAX : -FLT_MAX);
    file->float_overflow_logged = 1;
    return v > 0 ? FLT_MAX : -FLT_MAX;
  }
  return (float)v;
}

static double to_double(long double v) {
  if (isnan(v)) return NAN;
  if (v > DBL_MAX) return INFINITY;
  if (v < -DBL_MAX) return -INFINITY;
  return (double)v;
}

// A decimal number: [sign] digits with at most one point, then 'e' [sign] digits. 1 stored or
// matched, 0 no number, -1 end of input before anything.
static int scan_float(VfsFile *file, va_list *args, int width, int flags) {
  int c = skip_blanks(file);
  if (c < 0) return -1;
  int negative = 0;
  if (c == '-' || c == '+') {  // not counted in the width
    negative = c == '-';
    consume(file);
  }
  int limit = width > 0 ? width : INT32_MAX;
  int used = 0, digits = 0, point = 0;
  long double mantissa = 0.0L;
  long long exponent = 0;
  while (used < limit) {
    c = peek(file);
    if (c >= '0' && c <= '9') {
      // Past 10^30 the digits no longer change the extended mantissa; counting them in the
      // exponent keeps it finite, so no digit string makes 0 x infinity (NaN) below.
      if (mantissa < 1e30L) {
        mantissa = mantissa * 10 + (c - '0');
        if (point) exponent--;
      } else if (!point) {
        exponent++;
      }
      digits = 1;
    } else if (c == '.' && !point) {
      point = 1;
    } else {
      break;
    }
    consume(file);
    used++;
  }
  if (used < limit && ((c = peek(file)) == 'e' || c == 'E')) {
    consume(file);
    used++;
    int exponent_negative = 0;
    if (used < limit && ((c = peek(file)) == '-' || c == '+')) {
      exponent_negative = c == '-';
      consume(file);
      used++;
    }
    long long written = 0;  // saturates: past 10^4951 every result is 0 or infinite anyway
    while (used < limit && (c = peek(file)) >= '0' && c <= '9') {
      if (written < 100000000) written = written * 10 + (c - '0');
      consume(file);
      used++;
    }
    exponent += exponent_negative ? -written : written;
  }
  if (!digits && !point) return 0;
  long long magnitude = exponent < 0 ? -exponent : exponent;
  if (magnitude > 100000) magnitude = 100000;
  long double power = power_of_ten(magnitude);
  // A zero mantissa stays zero whatever the exponent (0e5000 is not 0 x infinity); a power that
  // overflowed makes the value 0 or infinite, never NaN.
  long double value = 0.0L;
  if (mantissa != 0) value = exponent < 0 ? mantissa * (1.0L / power) : mantissa * power;
  if (negative) value = -value;
  if (flags & kScanSuppress) return 1;
  if (flags & kScanLongLong)
    *va_arg(*args, long double *) = value;
  else if (flags & kScanLong)
    *va_arg(*args, double *) = to_double(value);
  else
    *va_arg(*args, float *) = to_float(file, value);
  return 1;
}

// Reads the set of a "%[" directive starting after the '['; returns the pattern after its ']',
// or null when the set is not closed.
static const char *parse_set(const char *p, unsigned char *in_set) {
  int negate = 0;
  if (*p == '^') {
    negate = 1;
    p++;
  }
  unsigned char members[256] = {0};
  const char *start = p;
  for (; *p && (*p != ']' || p == start); p++) {
    unsigned char low = (unsigned char)*p;
    if (p[1] == '-' && p[2] && p[2] != ']') {
      unsigned char high = (unsigned char)p[2];
      for (int c = low; c <= high; c++) members[c] = 1;
      p += 2;
    } else {
      members[low] = 1;
    }
  }
  if (*p != ']') return nullptr;
  for (int c = 0; c < 256; c++) in_set[c] = (unsigned char)(members[c] != negate);
  return p + 1;
}

// Stores up to limit bytes accepted by in_set (or by "not blank" when in_set is null) and a zero.
// 1 when a byte matched, 0 none, -1 end of input first.
static int scan_text(VfsFile *file, char *out, int limit, const unsigned char *in_set) {
  int c = peek(file);
  if (c < 0) return -1;
  int n = 0;
  while (n < limit && (c = peek(file)) >= 0 && (in_set ? in_set[c] : !is_blank(c))) {
    consume(file);
    if (out) out[n] = (char)c;
    n++;
  }
  if (n == 0) return 0;
  if (out) out[n] = 0;
  return 1;
}

// A stored "%s" or "%[" without a width could run past any buffer, so it is refused outright
// (the call ends there) and the pattern is logged once.
static int refuse_unbounded(const char *pattern) {
  static int logged;
  if (!logged) {
    logged = 1;
    log_printf("vfs_scanf: \"%%s\" or \"%%[\" without a width refused in \"%.200s\"\n", pattern);
  }
  return 0;
}

int vfs_vscanf(VfsFile *file, const char *pattern, va_list arguments) {
  va_list args;
  va_copy(args, arguments);
  unsigned start = consumed_mark(file);
  int count = 0;
  int result = 0;  // what the call returns once `done` is set
  int done = 0;
  for (const char *p = pattern; *p && !done; p++) {
    if (is_blank((unsigned char)*p)) {
      skip_blanks(file);
      continue;
    }
    if (*p != '%' || p[1] == '%') {
      if (*p == '%') p++;  // "%%" matches one '%', no blanks skipped
      int c = vfs_getc(file);
      if (c != (unsigned char)*p) {
        if (c >= 0) file->pushback = c;
        result = -1;
        done = 1;
      }
      continue;
    }
    int width = 0, flags = 0;
    for (p++; *p; p++) {
      if (*p >= '0' && *p <= '9') {
        if (width < 100000000) width = width * 10 + (*p - '0');
      } else if (*p == '*') {
        flags |= kScanSuppress;
      } else if (*p == 'h') {
        flags |= (flags & kScanShort) ? kScanChar : kScanShort;
      } else if (*p == 'l') {
        flags |= (flags & kScanLong) ? kScanLongLong : kScanLong;
      } else if (*p == 'L' || *p == 'q') {
        flags |= kScanLongLong;
      } else {
        break;
      }
    }
    int suppress = flags & kScanSuppress;
    int got;  // 1 converted, 0 no match, -1 end of input first
    switch (*p) {
      case 'd': case 'i': case 'o': case 'x': case 'X': {
        int base = *p == 'd' ? 10 : *p == 'i' ? 0 : *p == 'o' ? 8 : 16;
        skip_blanks(file);
        got = vfs_scan_int(file, &args, base, width, flags);
        break;
      }
      case 'f':
        got = scan_float(file, &args, width, flags);
        break;
      case 's':
        if (!suppress && width == 0) {
          got = refuse_unbounded(pattern);
          break;
        }
        skip_blanks(file);
        got = scan_text(file, suppress ? nullptr : va_arg(args, char *), width ? width : kNoWidth,
                        nullptr);
        break;
      case '[': {
        unsigned char in_set[256];
        const char *after = parse_set(p + 1, in_set);
        if (!after || (!suppress && width == 0)) {
          got = after ? refuse_unbounded(pattern) : 0;
          break;
        }
        p = after - 1;
        got = scan_text(file, suppress ? nullptr : va_arg(args, char *), width ? width : kNoWidth,
                        in_set);
        break;
      }
      case 'c': {
        char *out = suppress ? nullptr : va_arg(args, char *);
        int n = 0, limit = width ? width : 1;
        for (int c; n < limit && (c = vfs_getc(file)) >= 0; n++)
          if (out) out[n] = (char)c;
        got = n == limit ? 1 : -1;
        break;
      }
      case 'n':
        if (!suppress) store_int(&args, flags, consumed_mark(file) - start);
        continue;
      default:  // an unknown conversion, or the pattern ended inside the directive
        got = 0;
        break;
    }
    if (got > 0) {
      if (!suppress) count++;
    } else {
      result = got < 0 && count == 0 ? -1 : count;
      done = 1;
    }
    if (!*p) break;
  }
  va_end(args);
  return done ? result : count;
}

int vfs_scanf(VfsFile *file, const char *pattern, ...) {
  va_list args;
  va_start(args, pattern);
  int n = vfs_vscanf(file, pattern, args);
  va_end(args);
  return n;
}

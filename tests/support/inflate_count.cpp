// The counting inflate (see inflate_count.h).
#include "support/inflate_count.h"

#include <dlfcn.h>
#include <zlib.h>

namespace {
long long inflated;
}

extern "C" int inflate(z_streamp stream, int flush) {
  typedef int (*Inflate)(z_streamp, int);
  // RTLD_NEXT skips this definition; a plain lookup could find it again and recurse.
  static Inflate zlib_inflate = (Inflate)dlsym(RTLD_NEXT, "inflate");
  // total_out accumulates over the stream's life, so only the difference belongs to this call.
  uLong before = stream->total_out;
  int result = zlib_inflate(stream, flush);
  inflated += (long long)(stream->total_out - before);
  return result;
}

long long inflated_bytes() { return inflated; }

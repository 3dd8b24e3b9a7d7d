// The files a track load found unreadable, and what its failed pictures have cost.
#include "services/load_failures.h"

#include <stdlib.h>

#include "platform/grow_array.h"
#include "platform/log.h"
#include "platform/quit.h"
#include "services/small.h"
#include "services/vfs.h"

// One file that failed, and what as.
struct LoadFailure {
  VfsFileId id;
  LoadKind kind;
};

// Open loads (nesting depth), the files that failed in them, the pixels the failed pictures
// declared, and whether the bound was said to be passed. All reset by the outermost end.
static int open_loads;
static GrowArray *failed_files;  // of LoadFailure
static long long failed_pixels;
static int bound_reported;
static long long read_through;  // bytes of chunks the load's pictures read through

void load_failures_begin() { open_loads++; }

void load_failures_end() {
  if (open_loads <= 0 || --open_loads > 0) return;
  grow_array_free(failed_files);
  failed_files = nullptr;
  failed_pixels = 0;
  bound_reported = 0;
  read_through = 0;
}

int load_failure_known(const VfsFileId *id, LoadKind kind) {
  if (!open_loads || !failed_files) return 0;
  for (int i = 0; i < failed_files->count; i++) {
    const LoadFailure &failure = grow_array_get<LoadFailure>(failed_files, i);
    if (failure.kind == kind && vfs_file_id_equal(&failure.id, id)) return 1;
  }
  return 0;
}

void load_failure_note(const VfsFileId *id, LoadKind kind, long long pixels) {
  if (!open_loads || quit_signal_received || load_failure_known(id, kind)) return;
  if (!failed_files && !(failed_files = grow_array_create(sizeof(LoadFailure), 16)))
    out_of_memory();
  LoadFailure failure = {*id, kind};
  if (!grow_array_append(failed_files, &failure)) out_of_memory();
  if (pixels > 0) failed_pixels += pixels;
}

long long load_read_through_left() {
  if (!open_loads) return -1;
  return read_through < kLoadReadThroughBytes ? kLoadReadThroughBytes - read_through : 0;
}

void load_read_through_charge(long long bytes) {
  if (open_loads && bytes > 0) read_through += bytes;
}

int load_failures_past_bound() {
  if (!open_loads || failed_pixels <= kFailedPicturePixels) return 0;
  if (!bound_reported) {
    log_printf("Pictures that failed to load declare %lld megapixels: no more are read\n",
               failed_pixels >> 20);
    bound_reported = 1;
  }
  return 1;
}

// Internals of the virtual file system shared by its sources and its tests: the open-file record,
// the file index, the folder scan, the gzip reader and the integer reader of vfs_scanf.
#pragma once

#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <zlib.h>

#include "platform/grow_array.h"
#include "services/vfs.h"

enum {
  kVfsUnlimited = 0x7fffffff,   // the length of a file opened by path and of a compressed file
  kGzipInputSize = 16384,       // compressed bytes read at a time; the gzip header must fit
  kGzipWindowSize = 1024,       // decompressed bytes inflated at a time
  kVfsNameCut = 511,            // folder + name texts are cut to this many characters
};

// One indexed file: a loose file of a search folder or a member of a ".saf" archive.
struct VfsIndexEntry {
  char *container;  // full path of the loose file or of the archive holding the member
  char *name;       // data name without "@"; for a loose file it points into container
  int offset;       // where the data begin inside the container, 0 for a loose file
  int size;         // bytes of the file or member
  int source;       // priority, lower wins: search folder number, then one per archive
};

struct VfsFile {
  FILE *file;              // the container's stream
  int base_offset;         // where the data begin in the container
  unsigned length;         // bytes that may be read
  unsigned position;       // bytes taken so far (decompressed bytes for a compressed file)
  int pushback;            // one byte read ahead and already counted in position, or -1
  char *name;              // what the caller opened, for log lines; owned
  int line_feeds;          // line feeds taken from the data (the pushback's included); -1 after
                           // a seek into the middle, when the line is no longer known
  int float_overflow_logged;  // vfs_scanf said once that a "%f" number was too large
  int compressed;          // the data come through the gzip reader below
  int gzip_started;        // inflate is initialised and must be ended at close
  unsigned compressed_size;      // bytes of the member, 0xffffffff = to the end of the file
  unsigned compressed_consumed;  // of those, read into the input buffer so far
  int gzip_end;            // no more decompressed data: the stream ended or a fault stopped it
  int gzip_error;          // the data were cut short by a fault (logged once)
  uint32_t gzip_crc;       // CRC-32 and length (mod 2^32) of the output, checked at the end
  uint32_t gzip_out_total;
  z_stream inflate;
  int window_read;         // read position in window; inflate's output end is inflate.next_out
  unsigned char input[kGzipInputSize];
  unsigned char window[kGzipWindowSize];
};

// The index of every loose file and archive member, sorted by (name, source); built once by
// file_index_build and kept for the run. data_names lists its distinct names, null-terminated.
extern GrowArray *file_index;
extern const char **data_names;

// Adds the regular files under folder (recursively) to file_index with names taken after the
// first prefix_length characters of their paths. Symbolic links are followed, except to a folder
// that is being listed further up (a link loop), which is skipped. 0 when the folder cannot be
// listed or memory runs out.
int scan_folder(const char *folder, int prefix_length, int source);

// Reads and checks the gzip header at the file's stream position (within the first read of at
// most kGzipInputSize bytes and compressed_size) and starts raw inflate. 1 on success.
int gzip_start(VfsFile *file);

// Delivers up to count decompressed bytes into destination; fewer only at the end of the data.
// Truncated or corrupt deflate data and a CRC-32 or length mismatch in the trailer end the data
// with one log line and set gzip_error; the output of the inflate call that met the fault is
// dropped.
int gzip_read(VfsFile *file, void *destination, int count);

// fopen of a regular file only: a FIFO, device or folder is refused without blocking on it. The
// mode is a stdio mode ("rb", "wb", "ab", with '+'). Null on failure.
FILE *vfs_open_regular(const char *path, const char *mode);

// Creates every folder along path (each prefix ending before a '/'); errors are ignored, the
// open or the use that follows reports them.
void create_folders_along(const char *path);

// Enters, for writing in it, the folder of the home folder that holds name (a data name without
// "@" and with '/' separators, as path_join leaves it). The home folder is made when missing and
// may itself be a link the user made, and so may the folder at its top that name starts with,
// unless the index holds a track's height field in it. Every other folder along name is entered
// without following a link (an unpacked track archive can carry one that leads anywhere) and,
// with create, made when missing (0777 less the umask). The folder's descriptor, closed by the
// caller, with *leaf pointing at name's last part; -1 (errno set) when there is no home folder,
// name climbs out or ends in '/', or a folder along it is missing, a link (said on the message
// line, errno ELOOP) or no folder. Builds the file index when it is not there yet.
int home_folder_enter(const char *name, int create, const char **leaf);

// The part of the plain path after the home folder when the path lies inside it (runs of '/'
// count as one), newly allocated; null when it lies elsewhere or memory runs out.
char *home_relative_name(const char *path);

// Whole-file writes go through a temporary file "<stem><writer>-<serial>.new" beside the file
// they replace (replacing_file.h gives the scheme): the writer's process id and a serial of its
// own, after a stem that tells whose temporary file it is, "<kept>.<hash>.". The stem of the file
// named leaf, in a folder whose names take up to name_max bytes, written into out (size bytes,
// NAME_MAX + 1 are enough): its length, 0 when it does not fit.
int temporary_stem(const char *leaf, int name_max, char *out, size_t size);

// The length of the stem when item, a name inside a folder, reads as a temporary file's
// ("<anything>.<8 hex digits>.<digits>-<digits>.new", numbers of up to 10 digits, the writer's
// above 0), with the writer's id in *writer and its serial in *serial when given; else 0. The
// index serves none of them as data.
size_t vfs_temporary_stem_length(const char *item, long *writer, unsigned *serial);

// The serial of the next temporary file this process makes (replacing_file.h).
extern unsigned temporary_serial;

// Creates leaf in folder for writing (O_RDWR with read_too), exclusively and never through a
// link, mode 0666 less the umask; with fresh, whatever stood under leaf is removed first (a
// link itself, never what it points at; a file's other hard links keep their bytes). The
// descriptor, or -1 with errno set (EEXIST: a name that is taken, without fresh).
int create_file_at(int folder, const char *leaf, int fresh, int read_too);

// Renames from_leaf in folder from to to_leaf in folder to unless something (a link too) stands
// under to_leaf: 1 when renamed. A file system without the exclusive rename gets a hard link and
// the removal of the old name instead, which refuses a taken name as well (one without hard
// links, a look at the new name before a plain rename).
int rename_at_without_replacing(int from, const char *from_leaf, int to, const char *to_leaf);

// A VfsFile writing the descriptor of a file just created (name for log lines); the descriptor is
// the file's from then on. Null, with the descriptor closed, when memory runs out.
VfsFile *vfs_file_from_descriptor(int fd, const char *mode, const char *name);

// Flags of a scanf directive.
enum {
  kScanSuppress = 1,   // '*': match, store nothing, count nothing
  kScanShort = 2,      // 'h'
  kScanChar = 4,       // "hh"
  kScanLong = 8,       // 'l'
  kScanLongLong = 16,  // "ll", 'L' or 'q'
};

// Reads one integer in base (0 = from the input: 0x.. hex, 0.. octal, else decimal) with at most
// width characters (0 = no limit), the sign and a "0x" counted in the width, accumulating in
// wrapping 32-bit arithmetic; stores it through the next pointer of *args (int, or short, signed
// char, long or long long by flags) unless suppressed. 1 stored or matched, 0 no number, -1 end of
// input before anything.
int vfs_scan_int(VfsFile *file, va_list *args, int base, int width, int flags);

// Forgets the search folders, the index and the name list, so that a test can build them again
// with another environment. Files still open stay valid.
void vfs_reset();

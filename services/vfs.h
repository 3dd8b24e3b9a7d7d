// The virtual file system: search folders, the file index of loose files and ".saf" archive
// members, gzip members, and VfsFile, the one file handle of the game.
//
// Names: a plain path, or a data name "@name" looked up in the home folder, then the data folder,
// then among the archive members (a member "name.gz" is read decompressed). Writing a data name
// always goes to a plain file in the first search folder that takes it (the home folder).
#pragma once

#include <stdarg.h>

#define KX_SCANF(fmt, args) __attribute__((format(scanf, fmt, args)))
#define KX_VFS_PRINTF(fmt, args) __attribute__((format(printf, fmt, args)))

struct VfsFile;

// Search folder i (0 = the home folder "$XDG_DATA_HOME/Kestrax/", 1 = the data folder, ZR_HOME
// or the executable's folder), each ending in "/", or null when i is outside the list. Folders
// that cannot be found leave no gap. The list is built on the first call.
const char *search_folder(int index);

// A newly allocated a + b with every '\' turned into '/' and runs of '/' collapsed; null when
// either part is null or memory runs out. The caller frees it with free().
char *path_join(const char *a, const char *b);

// Builds the file index and the data-name list once; later calls return 1 at once. 0 when the
// name list cannot be allocated.
int file_index_build();

// Opens a plain path or a data name. Mode is a stdio mode; it reads when it holds 'r' and no
// '+', else it writes (creating the folders along the path). A data name with "..", a path
// component that climbs, or an absolute part is refused for writing. Null on any failure, with
// no message. Freed by vfs_close.
VfsFile *vfs_open(const char *name, const char *mode);
void vfs_close(VfsFile *file);

// Next byte 0..255, or -1 at the end of the data (also after a read error of a gzip member).
int vfs_getc(VfsFile *file);

// Reads up to a line feed (kept) or size - 1 bytes, then a terminating zero. Null when the data
// end before any byte.
char *vfs_gets(VfsFile *file, char *buffer, int size);

// Reads up to count bytes (the pushed-back byte first); returns the bytes stored.
int vfs_read(VfsFile *file, void *buffer, int count);

// The program's own scanf over the file's bytes (plain, archived or compressed). Conversions
// d i o x X f s c [ n %, flags * h l ll L q and widths. Returns the conversions stored, or -1
// when input ends before the first conversion or a literal does not match. "%s" and "%[" store
// at most their width (every caller gives one).
int vfs_scanf(VfsFile *file, const char *pattern, ...) KX_SCANF(2, 3);
int vfs_vscanf(VfsFile *file, const char *pattern, va_list args);

// Writes go straight to the underlying plain file; they never compress or move the read
// position. vfs_putc and vfs_puts return 1 on success, vfs_write the bytes written.
int vfs_putc(VfsFile *file, int byte);
int vfs_puts(VfsFile *file, const char *text);
int vfs_write(VfsFile *file, const void *data, int count);
int vfs_printf(VfsFile *file, const char *pattern, ...) KX_VFS_PRINTF(2, 3);
void vfs_flush(VfsFile *file);

// Moves to an absolute offset of the data: 1, or 0 for a compressed file or an offset at or
// beyond the length.
int vfs_seek(VfsFile *file, int offset);

// Renames a file; an "@" name means that name in the home folder. 1 on success.
int vfs_rename(const char *old_name, const char *new_name);

// The null-terminated, sorted list of distinct data names of the index (without "@"), built on
// first use and kept for the run; files written during the run are not in it.
const char *const *vfs_list_names();

// Creates the home folder and asks the desktop to show it ("--open-home").
void home_folder_open();

// The expected RIPEMD-160 of the base archive's first MiB, 40 hex digits; main sets it from the
// digest the build generated before calling startup_check_data.
extern const char *base_archive_digest;

// Names the log file "lastlog.txt" in the home folder and looks for a "zzzz.saf" whose first MiB
// has base_archive_digest in a search folder. 1 when one does, else 0.
int startup_check_data();

// The virtual file system: search folders, the file index of loose files and ".saf" archive
// members, gzip members, and VfsFile, the one file handle of the game.
//
// Names: a plain path, or a data name "@name" looked up in the home folder, then the data folder,
// then among the archive members (a member "name.gz" is read decompressed). Writing a data name
// goes to a plain file in the home folder only. The home folder and the folders at its top
// (demos, setups, a folder of tracks), which the player may keep elsewhere behind a link, are
// followed where they are links; a track's own folder and everything below the top are not,
// since a track folder unpacked from an archive may carry links, and the game writes nothing
// outside the home folder.
#pragma once

#include <stdarg.h>

#define KX_SCANF(fmt, args) __attribute__((format(scanf, fmt, args)))
#define KX_VFS_PRINTF(fmt, args) __attribute__((format(printf, fmt, args)))

struct VfsFile;

// Search folder i (0 = the home folder "$XDG_DATA_HOME/Kestrax/", else
// "$HOME/.local/share/Kestrax/"; 1 = the data folder, ZR_HOME + "/" when ZR_HOME is set and not
// empty, else the executable's folder), each ending in "/", or null when i is outside the list.
// A folder that cannot be determined leaves no gap; it need not exist on disk yet. The list is
// built on the first call and kept for the run.
const char *search_folder(int index);

// The home folder (search folder 0 when the user's folder is known), ending in "/", or null when
// there is none: the only folder data names are written in. It may not exist on disk yet.
const char *vfs_home_folder();

// A newly allocated a + b with every '\' turned into '/' and runs of '/' collapsed; null when
// either part is null or memory runs out. The caller frees it with free().
char *path_join(const char *a, const char *b);

// 1 when name, a data name without its "@" or a relative path, stays inside the folder it is
// looked up in: not empty, not absolute ('/' or '\\' first) and no ".." part (parts are split at
// '/' and '\\'). Every name that comes from a file or a peer passes this before it reaches a path.
int vfs_name_stays_inside(const char *name);

// The plain spelling of name (a data name without its "@", or a relative path) that names the
// same file: parts split at '/' and '\\', empty and "." parts left out, the rest joined by '/'
// ("./a//b\\.\\c" is "a/b/c"). 1 with it in out (size bytes, a zero included); 0 when name does
// not stay inside (vfs_name_stays_inside), nothing is left of it or it does not fit.
int vfs_name_plain(const char *name, char *out, int size);

// Builds the file index and the data-name list once; later calls return 1 at once. 0 when the
// name list cannot be allocated.
int file_index_build();

// Opens a plain path or a data name. Mode is a stdio mode; it reads when it holds 'r' and no
// '+', else it writes (creating the folders along the path). Reading a data name tries each
// search folder (name, then name + ".gz") and then the index, ignoring letter case there;
// reading a path that is missing tries path + ".gz". Writing a data name, or a plain path
// inside the home folder, goes to the home folder alone (no home folder: the open fails): a
// data name with a ".." component or an absolute one is refused; each folder along the name is
// entered without following a link, but for a folder at the top of the home folder that holds
// no track (missing ones are made, 0777 less the umask; a link refused is named on the message
// line, with errno ELOOP); and the file is never opened through a link: "w" removes whatever
// stood under the name and creates the file anew, exclusively (0666 less the umask), so a link
// or another name of the old file keeps its bytes; "a" and "r+" refuse a link at the name. Only
// regular files open (loose or archived): folders, FIFOs and devices are refused without
// blocking. Null on any failure, with no message but for a refused link. Freed by vfs_close.
VfsFile *vfs_open(const char *name, const char *mode);
void vfs_close(VfsFile *file);

// How many links on the way of a write the file layer has refused and named on the message line
// since the program started. A caller that reports its own failed writes compares the count
// from before its write: a refusal is told once, while an ELOOP of another cause (a folder at
// the top that is a link loop) still needs the caller's words.
unsigned vfs_refused_link_count();

// Closes a file that was written, freeing it either way: 1 when every byte written reached the
// file, 0 after any failed write, flush or close (a full disk or a size limit shows only when the
// last buffered bytes go out, as late as the close). Null gives 0.
int vfs_close_written(VfsFile *file);

// Opens for writing a stream the user named on the command line (a capture): a data name goes
// through vfs_open; a plain path is written whatever it is, a regular file created or emptied,
// a named pipe or a device as it stands (a named pipe waits here for its reader). Null on
// failure, with errno telling why.
VfsFile *vfs_open_stream(const char *name);

// Next byte 0..255, or -1 at the end of the data (also after a read error of a gzip member).
int vfs_getc(VfsFile *file);

// Reads up to a line feed (kept) or size - 1 bytes, then a terminating zero. Null when the data
// end before any byte.
char *vfs_gets(VfsFile *file, char *buffer, int size);

// Reads up to count bytes (the pushed-back byte first); returns the bytes stored.
int vfs_read(VfsFile *file, void *buffer, int count);

// The line (from 1) that the next unread byte stands on, for messages about a text file; 0 after
// a vfs_seek to a later offset, when it is no longer known.
int vfs_line_number(const VfsFile *file);

// The program's own scanf over the file's bytes (plain, archived or compressed), one byte at a
// time through the pushback, so the byte that ends a conversion is the next one read.
// Conversions d i o x X f s c [ n % (others, such as u e g, end the call), flags * h hh l ll L q
// and widths; %x takes no "0x"; integers wrap in 32 bits ('h' 16, "hh" 8) and are stored in the
// size the flags name; "%f" stores a float, 'l' a double, 'L', 'q' or "ll" a long double. A
// "%f" number never stores NaN or an infinity: one too small for any type reads as 0, and one
// beyond the float range as the largest float of its sign (logged once per file).
// Returns the conversions stored, or -1 when input ends before the first conversion or a literal
// (or "%%") does not match. A stored "%s" or "%[" must have a width (the buffer holds width + 1
// bytes): without one the call ends there, as for an unknown conversion, with one log line.
int vfs_scanf(VfsFile *file, const char *pattern, ...) KX_SCANF(2, 3);

// 1 when a float read with "%f" is an ordinary number: finite, and not the largest float that
// stands in for a number too large for one. Readers whose records must stay finite through sums
// and products (positions, sizes, curves) refuse the others.
inline int vfs_float_ok(float v) { return v > -3.40282347e38f && v < 3.40282347e38f; }
int vfs_vscanf(VfsFile *file, const char *pattern, va_list args);

// Writes go straight to the underlying plain file; they never compress or move the read
// position. vfs_putc and vfs_puts return 1 on success, vfs_write the bytes written.
int vfs_putc(VfsFile *file, int byte);
int vfs_puts(VfsFile *file, const char *text);
int vfs_write(VfsFile *file, const void *data, int count);
int vfs_printf(VfsFile *file, const char *pattern, ...) KX_VFS_PRINTF(2, 3);
// Pushes buffered writes to the file: 1 when every write so far reached it, 0 after any failed
// one (a full disk, a size limit).
int vfs_flush(VfsFile *file);

// Moves to an absolute offset of the data and drops the pushback: 1, or 0 (nothing changed) for
// a compressed file or an offset below 0 or at or beyond the length.
int vfs_seek(VfsFile *file, int offset);

// Renames a file; an "@" name means that name in the home folder, reached as vfs_open writes
// (only a folder at the top that holds no track may be a link). 1 on success; 0 when the new
// name exists already (it is kept, a link there too), when an "@" name climbs out with ".." or
// there is no home folder, or when the rename fails. Paths are cut to 511 characters.
int vfs_rename(const char *old_name, const char *new_name);

// The null-terminated, sorted list of distinct data names of the index (without "@"), built on
// first use and kept for the run; files written during the run are not in it.
const char *const *vfs_list_names();

// Creates the home folder and asks the desktop to show it ("--open-home") by starting xdg-open
// with the folder as its one argument; returns at once, without waiting for the viewer.
void home_folder_open();

// The expected RIPEMD-160 of the base archive's first MiB, 40 hex digits; main sets it from the
// digest the build generated before calling startup_check_data.
extern const char *base_archive_digest;

// Names the log file "lastlog.txt" in the home folder and looks for a "zzzz.saf" whose first MiB
// has base_archive_digest in a search folder. 1 when one does, else 0.
int startup_check_data();

// What tells the data of one file from another's whatever name reached them: the file holding
// them (device and inode), where they begin in it (an archive member's offset) and whether they
// are read through the gzip reader. Names that reach the same file by vfs_open's own search
// (another letter case in the index, "./" parts, a link) give equal identities.
struct VfsFileId {
  unsigned long long device, inode;
  long long offset;
  int compressed;
};

// The identity of the data an open file reads: 1, or 0 when its file cannot be asked.
int vfs_file_id(const VfsFile *file, VfsFileId *id);

// The identity of the data vfs_open(name, "rb") would read, the file opened and closed again: 1,
// or 0 when it does not open.
int vfs_name_id(const char *name, VfsFileId *id);

// 1 when a and b are the same data.
int vfs_file_id_equal(const VfsFileId *a, const VfsFileId *b);

// Files that are replaced whole or not at all ("results.txt", the fast-lap demo, the config,
// bike setups, robot lines, the editor's saves, every PNG written): written under a temporary
// name beside the final one, then renamed over it, so that a crash or a full disk mid-write
// never leaves a cut-short file in its place.
//
// Each writer's temporary file has a name of its own, so two games saving one file at once never
// write into each other's: each rename puts its own whole file in place, and the last one stays.
// The temporary name of a file named N (its last part, as bytes) is
//   "<N, or its first L - 35 bytes>.<hash>.<process id>-<serial>.new"
// where L is the longest name the folder's file system takes (NAME_MAX at most), N is cut only
// where it is longer than that (and then back to a whole UTF-8 letter), and hash is the first 4
// bytes of N's RIPEMD-160 digest in lower-case hex. The 35 bytes hold the rest at its longest
// (process id and serial 10 digits each), so a temporary name fits wherever its file's name fits,
// and the part before the process id tells whose temporary file it is even where N was cut. The
// file is created exclusively (another serial is tried where the name is taken, as by a writer
// of the same process id in another namespace). The writer holds a lock (flock) on its
// temporary file from its creation until the rename or the removal. Before it writes, a writer
// removes the temporary files of its own final name whose lock it can take, left by saves that
// ended before their commit (a crash, a kill) on any machine or in any process namespace;
// nothing else in the folder is ever removed, and the file index never serves a name of that
// form as data. The temporary file is never created through a symbolic link, and the rename
// happens in the folder that was opened for it, so a link planted at either name (a track folder
// unpacked from an archive can carry one) is never written through: a link at the final name is
// replaced by the file. Data names, and plain paths inside the home folder, are written in the
// home folder only, reached as vfs_open writes. Files get mode 0666 less the umask.
#pragma once

struct VfsFile;

struct ReplacingFile {
  VfsFile *file;    // open for writing, null when nothing could be opened
  char *temp_path;  // plain paths of the two names, for the caller's messages and folder
  char *final_path;
  int folder;         // descriptor of the folder that holds both names (while file or closed)
  int lock;           // a descriptor of the temporary file, open as long as folder: its lock
  int closed;         // replacing_file_close took the file: only the rename is left
};

// Opens a temporary file for the data name name (without "@"; a name with a ".." part or an
// absolute one is refused) beside it in the home folder. 1 with out->file open for writing, else
// 0 with out cleared and errno telling why (no home folder, or a folder along the name that is a
// link, said on the message line, ELOOP, or that cannot be made).
int replacing_file_open(const char *name, ReplacingFile *out);

// Opens name for writing whole: a data name ("@" + name) as replacing_file_open does, a plain
// path through a temporary file beside it in the same way (a path inside the home folder is taken
// as the data name it spells; one elsewhere, a tool's, in the folder it names).
// 1 with out->file open, else 0 with out cleared and errno set. Ended by replacing_file_commit or
// _abandon.
int saving_file_open(const char *name, ReplacingFile *out);

// Closes the file, so that every byte is known to be in it, without putting it in place yet: 1
// when it is, and replacing_file_commit then only renames it (a save of several files renames
// the last only once all are whole); 0 when a write failed, with the file abandoned.
int replacing_file_close(ReplacingFile *file);

// Closes the file and renames it over the final name (Linux rename replaces an existing file).
// 1 on success; when a write failed (a full disk) or the rename fails, the temporary file is
// removed, the old file stays and the result is 0, with errno telling why.
int replacing_file_commit(ReplacingFile *file);

// Closes and removes the temporary file, leaving the final one as it was.
void replacing_file_abandon(ReplacingFile *file);

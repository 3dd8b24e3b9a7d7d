// Files that are replaced whole or not at all ("results.txt", the fast-lap demo, the config,
// bike setups, robot lines, the editor's saves, every PNG written): written under a temporary
// name beside the final one, then renamed over it, so that a crash or a full disk mid-write
// never leaves a cut-short file in its place.
#pragma once

struct VfsFile;

struct ReplacingFile {
  VfsFile *file;    // open for writing, null when nothing could be opened
  char *temp_path;  // plain paths in the search folder that took the file
  char *final_path;
  int keep_existing;  // new_file_open: the commit never replaces a file at final_path
};

// Opens the temporary file for the data name name (without "@"; a name with a ".." part or
// an absolute one is refused) in the first search folder that takes it. 1 with out->file open
// for writing, else 0 with out cleared.
int replacing_file_open(const char *name, ReplacingFile *out);

// Opens name for writing whole: a data name ("@" + name) as replacing_file_open does, a plain
// path through path + ".new" beside it in the same way.
// 1 with out->file open, else 0 with out cleared. Ended by replacing_file_commit or _abandon.
int saving_file_open(const char *name, ReplacingFile *out);

// Opens the plain path path for a file that is to appear whole only where no file is yet (the
// POV-Ray export's copies beside a track's own files). The folders along it are made; the
// temporary file beside it gets a name of its own, created so that no existing file is opened or
// emptied, and replacing_file_commit puts it in place only when no file has taken path by then.
// 1 with out->file open, else 0 with out cleared.
int new_file_open(const char *path, ReplacingFile *out);

// Closes the file and renames it over the final name (Linux rename replaces an existing file).
// 1 on success; when a write failed (a full disk) or the rename fails, the temporary file is
// removed, the old file stays and the result is 0. A file of new_file_open is never renamed over
// an existing one: that is a failed rename too.
int replacing_file_commit(ReplacingFile *file);

// Closes and removes the temporary file, leaving the final one as it was.
void replacing_file_abandon(ReplacingFile *file);

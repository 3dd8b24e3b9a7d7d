// What a track load learns of the files that will not read, so that none of them costs it twice,
// and what its compressed pictures may read only to step over.
//
// While a load is open (load_failures_begin ... load_failures_end; loads nest, so a reader that
// opens its own inside the track's shares the track's), the loaders of pictures and models
// remember every file that failed by the data it is (vfs_file_id), whatever name or letter case
// reached it, and by the kind it failed as: no reader of that kind is asked for it again, while
// a picture named by mistake where a model belongs still reads as a picture. A picture that
// fails is charged the size its header declares: once the failures of one load have declared
// more than kFailedPicturePixels, no new picture is decoded until the load ends, so that no
// track, however many broken pictures it names, keeps its load decoding for long. The outermost
// end forgets it all: a file the player mends is read again by the next load (a "forcereload"
// or the next race). Main thread only.
#pragma once

struct VfsFileId;

// What the pictures that fail in one load may declare in all (their level-0 pixels): four
// 4096 x 4096 pictures, or one of the largest an image may be. Decoding a broken picture costs
// about what a sound one of its size does, so this holds the load's waste to about a second.
enum { kFailedPicturePixels = 1 << 26 };

// What a file failed to read as.
enum LoadKind { kLoadPicture, kLoadModel };

void load_failures_begin();
void load_failures_end();

// 1 when the data of id failed to read as kind earlier in the load that is open; 0 outside a
// load.
int load_failure_known(const VfsFileId *id, LoadKind kind);

// Remembers that the data of id did not read as kind (outside a load, nothing): a picture with
// the pixels its header declares, a model with 0. A read that the quit flag cut short says
// nothing of the file and is not remembered.
void load_failure_note(const VfsFileId *id, LoadKind kind, long long pixels);

// 1 while a load is open whose failed pictures have declared more than kFailedPicturePixels: no
// further picture is to be decoded in it (the first time, with a log line).
int load_failures_past_bound();

// What the compressed pictures of one load may read through in all, of chunks they step over (a
// file that cannot seek is read to step over a chunk): about a second of inflating, where a
// track of a few MB may declare gigabytes of chunks in as many files as it likes.
enum { kLoadReadThroughBytes = 256 << 20 };

// Bytes of chunks a picture may still read through in the load that is open: kLoadReadThroughBytes
// less what its pictures read through so far (0 once spent); -1 outside a load.
long long load_read_through_left();

// Charges bytes of chunks a picture read through to the load that is open; outside one, nothing.
void load_read_through_charge(long long bytes);

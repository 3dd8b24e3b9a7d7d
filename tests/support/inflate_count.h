// What zlib inflates in this process, counted in front of zlib itself: a test executable that
// lists support/inflate_count.cpp among its sources has its own inflate, which every caller
// reaches first (libpng included: the dynamic linker binds the library's calls to the
// executable's definition) and which passes each call on to zlib's.
#pragma once

// Bytes every inflate call of the process has produced so far.
long long inflated_bytes();

// Internals of the engine sound shared by its two source files: the built-in definitions and the
// readers of definition, table and sample files.
#pragma once

#include "render/engine_sound.h"

// The built-in definitions, made on first use: a four-stroke, a two-stroke and the class "50"
// two-stroke, over the built-in one-row tables.
enum BuiltinEngine { kBuiltinFourStroke, kBuiltinTwoStroke, kBuiltinClass50 };
const EngineSoundDef *builtin_engine_definition(BuiltinEngine which);

// Reads an open ".braap" file into definition (the pipe silenced first); the file stays open.
void read_engine_definition(VfsFile *file, EngineSoundDef *definition);

// The sound table of file name, from the cache or read and cached; null after its messages.
const SoundTable *load_sound_table(const char *name);

// 1 when name (from a file or a peer) is a data name that stays inside the data: "@" and no ".."
// or absolute part.
int engine_data_name_ok(const char *name);

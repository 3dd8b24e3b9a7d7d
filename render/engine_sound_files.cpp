// The engine sound's data: the built-in waveforms and definitions, the comb taps of a pipe, and
// the readers of ".braap" definitions, SOUNDTABLE files and raw sample files with their caches.
#include <float.h>
#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "platform/grow_array.h"
#include "render/engine_sound_local.h"
#include "services/small.h"
#include "services/vfs.h"

enum {
  kBuiltinSamples = 1024,
  kMaxRemapEntries = 65536,
  // A recording's positions carry 10 fraction bits in 32 bits.
  kMaxRecordingSamples = (1 << 22) - 1,
};

int engine_data_name_ok(const char *name) {
  return name && name[0] == '@' && vfs_name_stays_inside(name + 1);
}

// ---- Pipe taps -------------------------------------------------------------------------------

// Echo delay in samples of a pipe of length ft: there and back at the speed of sound, kept within
// the ring (a ring offset of 0 reads the sample one whole ring back).
static int pipe_delay(float length) {
  float d = 2.0f * kEngineRate * length / speed_of_sound;
  if (!(d > 0)) return 0;
  return d < (float)kEngineRingSize ? (int)d : kEngineRingSize;
}

void engine_sound_set_pipe_taps(EngineSoundDef *definition, float length, float spread, float gain,
                                int first, int last) {
  first = first < 0 ? 0 : (first > kEngineTaps - 1 ? kEngineTaps - 1 : first);
  last = last < first ? first : (last > kEngineTaps - 1 ? kEngineTaps - 1 : last);
  int n = last - first;
  float m = length < spread ? length : spread;
  if (n == 0) {
    definition->tap_delays[first] = kEngineRingSize - pipe_delay(length);
    definition->tap_gains[first] = gain;
    return;
  }
  float nn = (float)n * (float)n;
  for (int i = first; i <= last; i++) {
    float j = (float)(i - first);
    float l = length - m * (j + j * j / nn) / (float)(n + 1);
    definition->tap_delays[i] = kEngineRingSize - pipe_delay(l);
    definition->tap_gains[i] = gain / (float)(n + 1);
  }
}

// ---- Built-ins -------------------------------------------------------------------------------

static float builtin_waves[4][kBuiltinSamples];  // four-stroke, its quarter, two-stroke, quarter
static SoundTableCell builtin_cells[2][2];
static SoundTable builtin_tables[2];
static EngineSoundDef builtin_definitions[3];
static int builtins_made;

static void make_builtin_table(SoundTable *table, SoundTableCell cells[2], const char *name,
                               const float *quiet, const float *loud) {
  for (int c = 0; c < 2; c++) {
    cells[c].samples = c ? loud : quiet;
    cells[c].sample_count = kBuiltinSamples;
    cells[c].cycles = 1;
    cells[c].remap = nullptr;
    cells[c].remap_count = 0;
    cells[c].rpm = 0;
    cells[c].load = (float)c;
  }
  table->next = nullptr;
  table->name = (char *)name;
  table->cells = cells;
  table->rows = 1;
  table->columns = 2;
}

static void make_builtin_definition(EngineSoundDef *d, const SoundTable *table, float firings,
                                    float low, float high, float length, float spread, float gain) {
  memset(d, 0, sizeof *d);
  d->table = table;
  d->firings_per_revolution = firings;
  d->low_torque = low;
  d->high_torque = high;
  d->min_rpm = 1000;
  engine_sound_set_pipe_taps(d, length, spread, gain, 0, 15);
  d->bias[0] = 0;
  d->scale[0] = 1;
  d->bias_count = d->scale_count = 1;
}

static void make_builtins() {
  const float pi = 3.14159265f;
  for (int i = 0; i < kBuiltinSamples; i++) {
    float x = (float)i / 1023.0f;
    float four = (fabsf(sinf(3 * pi * x + 0.5246f)) - 0.5f) * 0.5f;
    float two = 0;
    if (x < 0.25f) {
      four += (1 - 4 * x) * sinf(16 * pi * x);
      two = (1 - 4 * x) * sinf(8 * pi * x);
    }
    builtin_waves[0][i] = four;
    builtin_waves[1][i] = four * 0.25f;
    builtin_waves[2][i] = two;
    builtin_waves[3][i] = two * 0.25f;
  }
  make_builtin_table(&builtin_tables[0], builtin_cells[0], "default_four_stroke", builtin_waves[1],
                     builtin_waves[0]);
  make_builtin_table(&builtin_tables[1], builtin_cells[1], "default_two_stroke", builtin_waves[3],
                     builtin_waves[2]);
  make_builtin_definition(&builtin_definitions[kBuiltinFourStroke], &builtin_tables[0], 0.5f, -2.5f,
                          2.5f, 5.0f, 0.9182071685791016f, -0.85f);
  make_builtin_definition(&builtin_definitions[kBuiltinTwoStroke], &builtin_tables[1], 1.0f, -3.5f,
                          3.5f, 1.75f, 0.3f, -0.75f);
  make_builtin_definition(&builtin_definitions[kBuiltinClass50], &builtin_tables[1], 1.0f, -3.5f,
                          1.5f, 1.75f, 0.3f, -0.75f);
  builtins_made = 1;
}

const EngineSoundDef *builtin_engine_definition(BuiltinEngine which) {
  if (!builtins_made) make_builtins();
  return &builtin_definitions[which];
}

// ---- Sample files ----------------------------------------------------------------------------

// One sample file read, kept for the whole run.
struct EngineSample {
  const char *name;  // interned
  float *samples;
  int count;
};
static GrowArray *engine_samples;  // of EngineSample

// The samples of a raw file of little-endian signed 16-bit values (an odd last byte dropped);
// null when it cannot be opened, is empty or is too long to play.
static const EngineSample *load_engine_sample(const char *name) {
  if (!engine_samples) {
    engine_samples = grow_array_create(sizeof(EngineSample), 16);
    if (!engine_samples) out_of_memory();
  }
  for (int i = 0; i < engine_samples->count; i++) {
    const EngineSample &s = grow_array_get<EngineSample>(engine_samples, i);
    if (strcmp(s.name, name) == 0) return &s;
  }
  if (!engine_data_name_ok(name)) return nullptr;
  VfsFile *file = vfs_open(name, "rb");
  if (!file) return nullptr;
  int capacity = 4096, count = 0, ok = 1;
  float *samples = (float *)checked_alloc(sizeof(float) * capacity);
  for (;;) {
    int lo = vfs_getc(file);
    if (lo < 0) break;
    int hi = vfs_getc(file);
    if (hi < 0) break;
    if (count == kMaxRecordingSamples) {
      ok = 0;
      break;
    }
    if (count == capacity) {
      capacity *= 2;
      float *grown = (float *)realloc(samples, sizeof(float) * capacity);
      if (!grown) out_of_memory();
      samples = grown;
    }
    samples[count++] = (float)(int16_t)(uint16_t)(lo | hi << 8) / 32768.0f;
  }
  vfs_close(file);
  if (!ok || count == 0) {
    free(samples);
    return nullptr;
  }
  EngineSample entry = {intern_string(name), samples, count};
  if (!grow_array_append(engine_samples, &entry)) out_of_memory();
  return &grow_array_get<EngineSample>(engine_samples, engine_samples->count - 1);
}

// ---- Sound tables ----------------------------------------------------------------------------

static SoundTable *sound_tables;

static void free_table(SoundTable *table) {
  for (int i = 0; i < table->rows * table->columns; i++) free(table->cells[i].remap);
  free(table);
}

static void report(const char *format, int row, int column, const char *name) {
  char line[640];
  if (name)
    snprintf(line, sizeof line, format, row, column, name);
  else
    snprintf(line, sizeof line, format, row, column);
  message_log_print(line);
}

// The remap list of one cell: ints up to a -1. 0 when the list does not read.
static int read_remap(VfsFile *file, SoundTableCell *cell) {
  int capacity = 0;
  for (;;) {
    int value;
    if (vfs_scanf(file, "%d", &value) != 1) return 0;
    if (value == -1) return 1;
    if (cell->remap_count == kMaxRemapEntries) return 0;
    if (cell->remap_count == capacity) {
      capacity = capacity ? capacity * 2 : 16;
      unsigned *grown = (unsigned *)realloc(cell->remap, sizeof(unsigned) * capacity);
      if (!grown) out_of_memory();
      cell->remap = grown;
    }
    cell->remap[cell->remap_count++] = (unsigned)value;
  }
}

// One cell: its remap list, cycle count and recording. 0 after the cell's message.
static int read_cell(VfsFile *file, SoundTableCell *cell, int row, int column) {
  if (!read_remap(file, cell)) {
    report("(%d, %d) Bad remap entry", row, column, nullptr);
    return 0;
  }
  float cycles;
  char sample_name[1024] = "";
  const EngineSample *sample = nullptr;
  if (vfs_scanf(file, "%f %1023s", &cycles, sample_name) == 2)
    sample = load_engine_sample(sample_name);
  if (!sample) {
    report("(%d, %d) Error reading '%.512s'", row, column, sample_name);
    return 0;
  }
  // A count below one cycle would divide the recording by nothing: it counts as one cycle.
  cell->cycles = cycles >= 1 && cycles < (float)kMaxRecordingSamples ? (int)cycles : 1;
  cell->samples = sample->samples;
  cell->sample_count = sample->count;
  for (int i = 0; i < cell->remap_count; i++) cell->remap[i] %= (unsigned)cell->cycles;
  return 1;
}

// Reads a table file into a new table; null after its messages.
static SoundTable *read_table(const char *name) {
  VfsFile *file = engine_data_name_ok(name) ? vfs_open(name, "rb") : nullptr;
  if (!file) return nullptr;
  int rows = 0, columns = 0;
  if (vfs_scanf(file, "SOUNDTABLE %d %d", &rows, &columns) != 2 || rows < 1 ||
      rows > kSoundTableMaxSide || columns < 1 || columns > kSoundTableMaxSide) {
    vfs_close(file);
    return nullptr;
  }
  size_t name_size = strlen(name) + 1, cells = (size_t)rows * (size_t)columns;
  SoundTable *table =
      (SoundTable *)checked_alloc(sizeof(SoundTable) + cells * sizeof(SoundTableCell) + name_size);
  memset(table, 0, sizeof(SoundTable) + cells * sizeof(SoundTableCell));
  table->cells = (SoundTableCell *)(table + 1);
  table->name = (char *)(table->cells + cells);
  memcpy(table->name, name, name_size);
  table->rows = rows;
  table->columns = columns;
  int ok = 1;
  float rpm[kSoundTableMaxSide], load[kSoundTableMaxSide];
  // Rows and columns stand at ordinary numbers only.
  for (int r = 0; ok && r < rows; r++)
    ok = vfs_scanf(file, "%f", &rpm[r]) == 1 && vfs_float_ok(rpm[r]);
  for (int c = 0; ok && c < columns; c++)
    ok = vfs_scanf(file, "%f", &load[c]) == 1 && vfs_float_ok(load[c]);
  for (int r = 0; ok && r < rows; r++) {
    for (int c = 0; ok && c < columns; c++) {
      SoundTableCell *cell = &table->cells[r * columns + c];
      cell->rpm = rpm[r];
      cell->load = load[c];
      ok = read_cell(file, cell, r, c);
    }
  }
  vfs_close(file);
  if (ok) return table;
  free_table(table);
  return nullptr;
}

const SoundTable *load_sound_table(const char *name) {
  for (SoundTable *t = sound_tables; t; t = t->next)
    if (strcmp(t->name, name) == 0) return t;
  SoundTable *table = read_table(name);
  if (!table) {
    char line[640];
    snprintf(line, sizeof line, "Error reading '%.512s'", name);
    message_log_print(line);
    return nullptr;
  }
  table->next = sound_tables;
  sound_tables = table;
  return table;
}

void sound_tables_free() {
  while (SoundTable *t = sound_tables) {
    sound_tables = t->next;
    free_table(t);
  }
}

// ---- Definition files ------------------------------------------------------------------------

// After the word at *line (leading blanks allowed, then a blank or the end): the rest; else null.
static const char *after_word(const char *line, const char *word) {
  while (*line == ' ' || *line == '\t') line++;
  size_t n = strlen(word);
  if (strncmp(line, word, n) != 0) return nullptr;
  char next = line[n];
  if (next != 0 && next != ' ' && next != '\t' && next != '\n' && next != '\r') return nullptr;
  return line + n;
}

// Up to kEngineRpmList numbers of text into list; the count read. A number that is no finite
// float ("nan", "inf", 1e39) ends the list as a word would.
static int read_number_list(const char *text, float *list) {
  int count = 0;
  while (count < kEngineRpmList) {
    char *end;
    double v = strtod(text, &end);
    if (end == text || !(fabs(v) < FLT_MAX)) break;
    list[count++] = (float)v;
    text = end;
  }
  return count;
}

static void trim_into(char *out, size_t size, const char *text) {
  while (*text == ' ' || *text == '\t') text++;
  size_t n = strlen(text);
  while (n > 0 &&
         (text[n - 1] == ' ' || text[n - 1] == '\t' || text[n - 1] == '\n' || text[n - 1] == '\r'))
    n--;
  if (n >= size) n = size - 1;
  memcpy(out, text, n);
  out[n] = 0;
}

// Every number a definition gives is a finite float: a NaN gain would fill the comb's ring with
// NaN for good, and the synthesiser's clamps hold any finite value. A pipe line's numbers end at
// the first that is not finite (the rest keep their defaults, as the console's "pipe" does); a
// field given no finite number keeps its value.
static void read_definition_line(char *line, EngineSoundDef *d) {
  if (char *hash = strchr(line, '#')) *hash = 0;
  float pipe[3] = {5.0f, 0.9182071685791016f, -0.85f}, value;
  int taps[2] = {0, 15};
  const char *rest;
  float read[3];
  int n = sscanf(line, "pipe %f %f %f %d %d", &read[0], &read[1], &read[2], &taps[0], &taps[1]);
  for (int i = 0; i < 3 && i < n; i++) {
    if (!vfs_float_ok(read[i])) {
      n = i;
      break;
    }
    pipe[i] = read[i];
  }
  if (n < 4) taps[0] = 0;
  if (n < 5) taps[1] = 15;
  if (n >= 1) {
    engine_sound_set_pipe_taps(d, pipe[0], pipe[1], pipe[2], taps[0], taps[1]);
  } else if (sscanf(line, "minrpm %f", &value) == 1) {
    if (vfs_float_ok(value)) d->min_rpm = value;
  } else if (sscanf(line, "lowtorque %f", &value) == 1) {
    if (vfs_float_ok(value)) d->low_torque = value;
  } else if (sscanf(line, "hightorque %f", &value) == 1) {
    if (vfs_float_ok(value)) d->high_torque = value;
  } else if ((rest = after_word(line, "bias"))) {
    d->bias_count = read_number_list(rest, d->bias);
  } else if ((rest = after_word(line, "scale"))) {
    d->scale_count = read_number_list(rest, d->scale);
  } else if ((rest = after_word(line, "soundtable"))) {
    char name[1024];
    trim_into(name, sizeof name, rest);
    if (const SoundTable *table = load_sound_table(name)) d->table = table;
  }
}

void read_engine_definition(VfsFile *file, EngineSoundDef *definition) {
  // A file that says nothing of its pipe has none.
  engine_sound_set_pipe_taps(definition, 1.0f, 1.0f, 0, 0, 15);
  char line[1024];
  while (vfs_gets(file, line, sizeof line)) read_definition_line(line, definition);
  if (definition->bias_count <= 0) {
    definition->bias[0] = 0;
    definition->bias_count = 1;
  }
  if (definition->scale_count <= 0) {
    definition->scale[0] = 1;
    definition->scale_count = 1;
  }
}

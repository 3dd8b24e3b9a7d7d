// The model cache: lookup by file name, the "_lod" variants found in the file index, the
// resource generation and the purge of models the current race no longer asks for.
#include "services/model.h"

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include "platform/log.h"
#include "platform/quit.h"
#include "platform/window.h"
#include "services/gl_caps.h"
#include "services/load_failures.h"
#include "services/model_local.h"
#include "services/settings.h"
#include "services/small.h"
#include "services/vfs.h"

int model_generation;
int models_triangles_drawn;
float lod_scale = 1;
float lod_bias;
int no_vertex_arrays;
GrowArray *model_cache;

static ModelPart *cache_at(int i) { return grow_array_get<ModelPart *>(model_cache, i); }

// The cached model of that name: exact first, then ignoring case after a warning, so that one
// file is never read twice under names differing in case. Null when not cached.
static ModelPart *cache_find(const char *name) {
  for (int i = 0; i < model_cache->count; i++)
    if (!strcmp(cache_at(i)->name, name)) return cache_at(i);
  for (int i = 0; i < model_cache->count; i++) {
    if (strcasecmp(cache_at(i)->name, name)) continue;
    char line[1024];
    snprintf(line, sizeof line, "Warning: case mismatch on '%.900s'", name);
    message_log_print(line);
    return cache_at(i);
  }
  return NULL;
}

// Puts a variant into the model's chain before the first variant at an equal or greater
// distance.
static void lod_insert(ModelPart *model, ModelPart *variant) {
  ModelPart **link = &model->next_lod;
  while (*link && (*link)->lod_distance < variant->lod_distance) link = &(*link)->next_lod;
  variant->next_lod = *link;
  *link = variant;
}

// The distance 2^number of a data name that continues the stem with "_lod" and a number; 0 when
// it does not, or when the number is not finite (a name such as "_lodinf" would otherwise put an
// infinite or undefined distance into every later comparison).
static float lod_distance_of(const char *rest) {
  char *end;
  double number = strtod(rest, &end);
  if (end == rest || !isfinite(number)) return 0;
  float distance = (float)exp2(number);
  return isfinite(distance) && distance > 0 ? distance : 0;
}

// Reads every "<stem>_lod<number>" file of the index as a variant of model (name "@<stem>.ext").
static void load_lods(ModelPart *model, const char *name) {
  const char *stem = name + 1;
  const char *dot = strrchr(stem, '.');
  size_t stem_length = dot ? (size_t)(dot - stem) : strlen(stem);
  char prefix[1024];
  if (stem_length + 5 > sizeof prefix) return;
  memcpy(prefix, stem, stem_length);
  memcpy(prefix + stem_length, "_lod", 5);
  size_t prefix_length = stem_length + 4;
  char last[1100] = "";
  for (const char *const *names = vfs_list_names(); names && *names && !quit_signal_received;
       names++) {
    const char *entry = *names;
    if (strncmp(entry, prefix, prefix_length)) continue;
    float distance = lod_distance_of(entry + prefix_length);
    if (distance <= 0) continue;
    size_t length = strlen(entry);
    if (length > 3 && !strcmp(entry + length - 3, ".gz")) length -= 3;
    if (length + 2 > sizeof last) continue;
    char data_name[1100];
    data_name[0] = '@';
    memcpy(data_name + 1, entry, length);
    data_name[length + 1] = '\0';
    // "x_lod5.qm" and "x_lod5.qm.gz" are one file to the reader: read it once.
    if (!strcmp(data_name, last)) continue;
    memcpy(last, data_name, length + 2);
    ModelPart *variant = model_read(data_name);
    if (!variant) continue;
    variant->lod_distance = distance;
    variant->generation = model_generation;
    lod_insert(model, variant);
  }
}

int model_part_wants_list(const ModelPart *part) {
  return part->bone_count == 0 && (gl_ext_fragment_shader || !model_part_is_chrome(part));
}

// Every part of the model and of its variants, the variants' first parts included.
static void each_part(ModelPart *model, void (*visit)(ModelPart *part)) {
  for (ModelPart *variant = model; variant; variant = variant->next_lod)
    for (ModelPart *part = variant; part; part = part->next) visit(part);
}

static void compile_if_wanted(ModelPart *part) {
  if (!part->display_list && model_part_wants_list(part)) model_part_compile(part);
}

// The context the display lists were compiled in is going: they are deleted while it is still
// current. The models stay (they are plain memory, and bikes and statues hold them); a model
// asked for again gets its lists compiled anew in the context current then, and is drawn from
// its arrays until it is.
static void models_context_closing(void *) {
  for (int i = 0; model_cache && i < model_cache->count; i++)
    each_part(cache_at(i), model_part_release);
}

ModelPart *model_get(const char *name) {
  if (!name) return NULL;
  if (!model_cache) {
    if (!(model_cache = grow_array_create(sizeof(ModelPart *), 16))) out_of_memory();
    window_on_context_close(models_context_closing, nullptr);
  }
  ModelPart *model = cache_find(name);
  if (model) {
    model->generation = model_generation;
    each_part(model, compile_if_wanted);
    return model;
  }
  // A file that did not read earlier in the track load is not read again, whatever its name.
  VfsFileId source;
  int opens = vfs_name_id(name, &source);
  if (opens && load_failure_known(&source, kLoadModel)) return NULL;
  model = model_read(name);
  if (!model) {
    if (opens) load_failure_note(&source, kLoadModel, 0);
    return NULL;
  }
  model->next_lod = NULL;
  model->lod_distance = 0;
  model->generation = model_generation;
  if (!grow_array_append(model_cache, &model)) out_of_memory();
  if (name[0] == '@') load_lods(model, name);
  return model;
}

float model_radius(const ModelPart *model) {
  float radius = 0;
  for (const ModelPart *variant = model; variant; variant = variant->next_lod)
    for (const ModelPart *part = variant; part; part = part->next)
      if (part->radius > radius) radius = part->radius;
  return radius;
}

int model_has_chrome(const ModelPart *model) { return model && model->chrome ? 1 : 0; }

const char *model_name(const ModelPart *model) { return model ? model->name : NULL; }

void model_parts_free(ModelPart *part) {
  while (part) {
    ModelPart *next = part->next;
    model_part_release(part);
    free(part);
    part = next;
  }
}

void model_lods_free(ModelPart *model) {
  if (!model) return;
  ModelPart *variant = model->next_lod;
  while (variant) {
    ModelPart *next = variant->next_lod;
    model_parts_free(variant);
    variant = next;
  }
  model->next_lod = NULL;
}

void models_purge_stale() {
  if (!model_cache) return;
  for (int i = model_cache->count - 1; i >= 0; i--) {
    ModelPart *model = cache_at(i);
    if (model->generation == 0 || model->generation == model_generation) continue;
    if (debug_level) log_printf("deleting model %.900s\n", model->name);
    model_lods_free(model);
    model_parts_free(model);
    grow_array_remove(model_cache, i);
  }
}

void model_cache_reset() {
  if (!model_cache) return;
  for (int i = 0; i < model_cache->count; i++) {
    model_lods_free(cache_at(i));
    model_parts_free(cache_at(i));
  }
  grow_array_free(model_cache);
  model_cache = NULL;
  model_generation = 0;
}

// Internals shared by the model files: the cache, the GL seam between reading and drawing, and
// the pure geometry behind the draw calls (level-of-detail choice, chrome coordinates).
#pragma once

#include "platform/grow_array.h"
#include "services/model.h"

// The model cache: ModelPart pointers (first parts) in the order they were read; null until the
// first model_get.
extern GrowArray *model_cache;

// Frees every cached model with its variants and display lists and forgets the cache; the
// generation restarts at 0. For tests and tools that start over.
void model_cache_reset();

// 1 for a chrome part (shininess -1).
inline int model_part_is_chrome(const ModelPart *part) { return part->shininess == -1.0f; }

// 1 for a part that is drawn from a display list: a rigid one, and a chrome one only while shader
// programs compute its reflection (without them its texture coordinates change every draw).
int model_part_wants_list(const ModelPart *part);

// Compiles the part's display list from model_part_draw_arrays when a GL context is current;
// without one (tools, tests) the part stays without a list and is drawn from its arrays.
void model_part_compile(ModelPart *part);

// Deletes the part's display list, if any.
void model_part_release(ModelPart *part);

// The variant of model to draw at distance ft from the camera: walks the level-of-detail chain,
// passing on to a variant of distance D while D - lod_bias <= 0 or
// (distance x lod_scale)^2 >= (D - lod_bias)^2.
ModelPart *model_choose_lod(ModelPart *model, float distance);

// Recomputes a chrome part's texture coordinates for an angular environment map: the view from
// eye reflected at each drawn vertex, taken to world space by the model's rotation (row-major,
// columns = model axes) at position, mapped to (0.5 + phi hx, 0.5 + phi hz) with phi the angle
// from straight up over 2 pi and (hx, hz) the reflection's horizontal direction.
void model_part_chrome_texcoords(ModelPart *part, const float eye[3], const float position[3],
                                 const float rotation[9]);

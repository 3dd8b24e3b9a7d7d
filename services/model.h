// Models: the triangle meshes of bike parts, riders, statues and start gates, read from ".qm"
// files (or the older headerless text format) with their "_lod" variants, cached by file name
// with a resource generation, skinned on the processor and drawn from display lists, vertex
// arrays or immediate calls, with a separate pass for chrome parts.
//
// The ".qm" file is text read with vfs_scanf (numbers separated by any white space):
//   "QM1", or "QM2" then the bone count B and one word that nothing uses;
//   per part: shininess s (-1 marks a chrome part), brightness k, red, green, blue, vertex count
//   V, triangle count T; V vertices of position (3), normal (3), u, v and with B > 0 B weights;
//   T triangles of three vertex indices from 0. Parts follow until a header no longer reads.
// The legacy format is V and T followed by V vertices (position, normal, u, v) and T triangles:
// one rigid part, white, shininess 32.
#pragma once

struct VfsFile;

// One mesh with one material. A model is the pointer to its first part; the parts are chained by
// next, and the first part's level-of-detail fields chain the model's coarser variants (each a
// model of its own) by distance, ascending. One allocation holds the record, its arrays and its
// name.
struct ModelPart {
  char *name;       // the file name the model was read under
  ModelPart *next;  // the model's next part, or null
  int generation;   // model_generation when last requested (first part)
  int chrome;       // 1 for a chrome part; on the first part also 1 when any part is chrome
  unsigned int display_list;  // GL list, 0 = none
  int vertex_count;
  int triangle_count;
  int bone_count;   // 0 = rigid
  float colour[4];  // specular colour; a chrome part keeps its brightness k in colour[3]
  float shininess;  // -1 marks a chrome part
  // Per vertex: positions, normals and tangents (3 floats each) and texture coordinates (u and
  // 1 - v as read). A skinned part holds two copies of positions, normals and tangents: the
  // first V entries are drawn, the second V are the rest pose read from the file.
  float *positions;
  float *normals;
  float *tangents;
  float *texcoords;
  float *weights;  // bone_count per vertex, vertex-major, summing to 1; null for rigid parts
  unsigned int *triangles;  // 3 vertex indices per triangle, each below vertex_count
  float lod_distance;       // ft; 0 for the full model
  ModelPart *next_lod;      // the next coarser variant, or null
  float radius;  // ft: the farthest vertex from the part's origin (of the rest pose when skinned)
};

// Bounds on counts read from model files, checked before anything is allocated; a part beyond
// them is refused with a log line.
enum {
  kModelMaxVertices = 1 << 20,
  kModelMaxTriangles = 1 << 21,
  kModelMaxBones = 64,
  kModelMaxWeights = 1 << 22,  // vertices x bones of one part
};

// The model resource generation: 0 at start; race set-up increments it (with the texture
// generation) before requesting the next race's models and calls models_purge_stale after.
extern int model_generation;

// Triangles drawn, a frame statistic: added to by every part drawn, reset by the scene at the
// start of each frame.
extern int models_triangles_drawn;

// Level-of-detail settings, written by the front end from "Model Geometric Detail" at start-up
// and on every change, and by the "--lod-scale" (0.000001..1000000) and "--lod-bias" options;
// the statue drawing reads them too. Defaults 1 and 0: every variant at its own distance.
extern float lod_scale;
extern float lod_bias;

// "--novertexarrays", written by the command line: models and the terrain draw in immediate mode
// where they would use vertex arrays. Default 0.
extern int no_vertex_arrays;

// The model for a file name (a plain path or an "@" data name), read on first use with its
// "_lod" variants; a cached model is found by exact name, else ignoring case (with a warning).
// Either way its generation becomes model_generation. Null when it cannot be read, and at once
// for a file that failed as a model earlier in the track load that is open (load_failures.h),
// under any name.
// The model belongs to the cache until models_purge_stale frees it.
ModelPart *model_get(const char *name);

// Reads a model file without the cache or variants: ".qm" (versions 1 and 2) or the legacy
// format. Null when the file is missing, of another version or has no readable part, and once
// quit_signal_received is set (the reading stops within a vertex). The caller frees it with
// model_parts_free. Display lists are compiled only while a GL context is current.
ModelPart *model_read(const char *name);

// Reads one part of a ".qm" file opened past its header, with bones weights per vertex (0 for a
// rigid part); name is stored in the part. Null at the end of the file or for a part that does
// not read whole (logged unless the header itself was missing). Free with model_parts_free.
ModelPart *model_part_read(VfsFile *file, const char *name, int bones);

// Draws the non-chrome parts of the model's level of detail for its distance from view_camera,
// stopping at the first chrome part. position (ft, 3) and rotation (row-major 3 x 3, columns =
// the model's axes in world coordinates) place the model in the world; eye (ft, 3) is passed
// through. With bones > 0, parts of that bone count are first skinned with pivots (rest pivots),
// offsets (posed pivots), 3 floats per bone each, and matrices (9 floats per bone: the x, y and
// z axis columns). The caller has set the GL matrix (none for a mesh skinned into world space).
// Null models are ignored.
void model_draw(ModelPart *model, const float eye[3], const float position[3],
                const float rotation[9], const float *pivots, const float *offsets,
                const float *matrices, int bones);

// The same arguments; draws only the chrome parts (wherever they stand), unlit colour k x the
// part's colour. Without shader programs their texture coordinates are first recomputed for an
// angular environment map of the view from eye.
void model_draw_chrome(ModelPart *model, const float eye[3], const float position[3],
                       const float rotation[9], const float *pivots, const float *offsets,
                       const float *matrices, int bones);

// model_draw and model_draw_chrome without skinning.
void model_draw_rigid(ModelPart *model, const float eye[3], const float position[3],
                      const float rotation[9]);
void model_draw_chrome_rigid(ModelPart *model, const float eye[3], const float position[3],
                             const float rotation[9]);

// The radius (ft) of a sphere about the model's origin that holds every vertex of its parts and
// of its level-of-detail variants as they are drawn rigidly; 0 for null.
float model_radius(const ModelPart *model);

// 1 when any part of the model is chrome, else 0 (also for null).
int model_has_chrome(const ModelPart *model);

// The file name the model was read under; null for a null model. Valid while the model lives.
const char *model_name(const ModelPart *model);

// One part drawn as triangles: through vertex arrays (tangents on texture unit 1 when shader
// programs are in use with more than one unit), through immediate calls, or (model_part_draw)
// from its display list when it has one, else immediate with no_vertex_arrays and arrays
// otherwise, adding its triangles to models_triangles_drawn. Need the GL context.
void model_part_draw_arrays(const ModelPart *part);
void model_part_draw_immediate(const ModelPart *part);
void model_part_draw(const ModelPart *part);

// Every triangle of the part and of the parts chained after it, each as a line loop: the
// editor's statue outlines, so a whole model when given its first part.
void model_draw_wireframe(const ModelPart *part);

// Skins the part from its rest copy into its drawn arrays, only when bones equals its bone
// count: position = sum of w (M_b (rest - pivot_b) + offset_b) over its bones of weight w > 0,
// normal and tangent = the normalised sum of w M_b (rest vector). Layout as for model_draw.
void model_part_skin(ModelPart *part, const float *pivots, const float *offsets,
                     const float *matrices, int bones);

// Recomputes the part's per-vertex tangents (unit length along the texture's u direction, or
// along the longer edge of triangles without a usable mapping) from its drawn positions and
// texture coordinates; a skinned part gets them in its rest copy too. A vertex in no triangle
// keeps a zero tangent.
void model_part_tangents(ModelPart *part);

// Writes the part as a POV-Ray mesh2 block (vertices, normals, uv as stored, faces) to an open
// file with vfs_printf.
void model_write_pov_mesh2(const ModelPart *part, VfsFile *file);

// Frees every cached model whose generation is neither 0 nor model_generation, with its
// variants, parts and display lists, walking the cache from its end.
void models_purge_stale();

// Free a part list (with its display lists) and a model's level-of-detail chain (each variant
// with its parts; the model itself is left). Null is ignored.
void model_parts_free(ModelPart *part);
void model_lods_free(ModelPart *model);

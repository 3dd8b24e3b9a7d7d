// The loaded track: the Terrain record with its height grid, tile tables and baked shading, the
// ground queries the simulation and the scene make, the timing gates and lap sequences, and the
// track's lighting. Lengths in feet, y up; vertex (col, row) stands at (col, row) x spacing.
#pragma once

#include <stdint.h>

#include "platform/grow_array.h"

struct VfsFile;

enum {
  kMaxTiles = 256,           // tile kinds of one track
  kCurvePoints = 8,          // points of a friction or rolling-resistance curve
  kRoostSlots = 4,           // dirt-spray kinds per tile
  kMinSizeExponent = 7,      // smallest k a track may have (the texture windows need k >= 7)
  kMaxSizeExponent = 12,     // largest k: 8193 x 8193 vertices
  kNearLevels = 6,           // near-ring levels of ground textures
  kScratchImageBytes = 4 << 20,
};

// How ground textures are composed: on the processor, into the back buffer and copied, or into
// a framebuffer object. 0 before a load.
enum RenderingMethod {
  kRenderingNone = 0,
  kRenderingSoftware = 1,
  kRenderingCopy = 2,
  kRenderingFramebuffer = 3,
};

// One dirt-spray kind of a tile, read from the "roost" lines of "tileinfo". The spray itself
// (what the fields do to the clods) belongs to the wheel spray.
struct RoostType {
  int kind;              // 0 none, 1 dirt roost, 2 splash
  unsigned texture;      // GL texture id, 0 = none
  float count;           // clods per tick
  float dig;
  float slip_threshold;  // ft/s of contact-point speed before roost flies
  float slow_angle;      // radians
  float fast_angle;      // radians
  float slow_speed;
  float fast_speed;
  float size;            // ft
  float grow;
  float drag;
  float vertical_scale;
  float randomize;
  uint8_t colour[4];     // r, g, b, a
  int8_t fade[4];        // change of r, g, b, a per tick
};

// (base << 16) | (other << 8) | mask: each corner of a tile is material other where its mask bit
// is set, else base. Bit 8 is the corner at (-x, -z), 4 at (+x, -z), 2 at (-x, +z), 1 at (+x, +z).
// -256 marks a transition tile whose other material is not in the table.
typedef int TileRelation;

// The 8 x 8 cells of decal indices over the field, row (z) major: each an ascending int list of
// the decals whose bounding box touches the cell (cell = floor(v / extent x 8), clamped).
struct DecalBuckets {
  GrowArray *cells[64];
};

// A picture laid on the ground (element of decal_list): a rectangle of width aspect x size along
// (cos angle, -sin angle) and height size along (sin angle, cos angle) in the (x, z) plane,
// centred on (x, z); the picture's x runs along the width, its y along the height.
struct Decal {
  const uint8_t *pixels;  // RGBA mip chain of the image cache (method 1 and no GL), else null
  int width, height;      // of pixels' level 0
  unsigned texture;       // methods 2 and 3 (owned by the texture cache), else 0
  float x, z;             // ft, centre
  float angle;            // rad
  float size;             // ft, above 0
  float aspect;           // width / size, above 0
  float sin_angle, cos_angle;
};

// The one terrain of the loaded track (see track_terrain). Everything that scales with the grid
// is allocated by terrain_load and released by terrain_free; the record itself is static and
// starts zeroed. n = vertex_count = 2^(k+1) + 1, k = size_exponent.
struct Terrain {
  float *heights;                 // n x n, row (z) outermost
  float *lod_metric;              // one per quadtree node
  float *lod_metric_next;         // the metric being built in slices
  unsigned *low_detail_textures;  // b x b shading textures (methods 2 and 3)
  uint8_t *shading;               // 3 per vertex, half scale: 128 = unchanged
  uint8_t *shadow_amount;         // 1 per vertex, 0 = lit, 255 = fully shadowed
  uint8_t *tile_map;              // 2^k x 2^k tile indices, row-major
  uint8_t *node_active;           // bit per quadtree node
  uint8_t *low_detail_dirty;      // bit per low-detail block
  uint8_t *far_patch_dirty;       // bit per far patch
  GrowArray *decal_list;          // of Decal; null when the track has no "decals" file
  DecalBuckets decal_buckets;
  GrowArray *decal_query[2];      // int lists used in turn by rectangle queries
  unsigned near_ring[kNearLevels][4][4];
  unsigned *far_patches;          // P x P texture ids, P = 2^(k-6)
  int near_state[kNearLevels][4][4];
  int near_stamp[kNearLevels][4][4];
  int texture_size;               // side of a ground texture in pixels; 128 when unloaded
  RenderingMethod rendering_method;
  unsigned framebuffer;           // method 3 only
  float extent;                   // (n - 1) x spacing
  float spacing;
  float tile_size;                // 2 x spacing
  float viewer_pos[3];
  float viewer_dir[3];
  float lod_tolerance;
  float max_height, min_height;
  float friction_value[kMaxTiles][kCurvePoints];
  float friction_speed[kMaxTiles][kCurvePoints];  // ft/s; 0 ends the curve
  float roll_resist_coef[kMaxTiles][kCurvePoints][2];
  float roll_resist_speed[kMaxTiles][kCurvePoints];
  RoostType roost_types[kMaxTiles][kRoostSlots];
  float low_detail_texel;
  int size_exponent;
  int vertex_count;
  int viewer_cell[2];             // -1000000 in both = none
  unsigned tile_textures[kMaxTiles];        // methods 2 and 3; owned by the texture cache
  const uint8_t *tile_images[kMaxTiles];    // method 1, RGBA mip chains of the image cache
  int tile_image_width[kMaxTiles], tile_image_height[kMaxTiles];
  TileRelation tile_relations[kMaxTiles];
  int tile_count;
  int drawn_vertex_count;
  int compose_work;
  int octant;
  int low_detail_per_side;
  // The level-of-detail metric builder: generations and the resumable position.
  int height_generation;
  int metric_generation;          // > 0 complete for that generation, < 0 building for -g
  int metric_budget;
  int metric_level, metric_column, metric_row;
  int metric_triangle;            // 1 once the node's first triangle is measured
  int metric_triangle_row;
  float metric_error;
  uint8_t scratch_image[kScratchImageBytes];
  int low_detail_next;
  int frame_stamp;
  int modified;                   // heights changed since loading
  int edit_lock;                  // deformation leaves heights alone (online races)
};

// The loaded track's terrain: points at the one static record for the whole run.
extern Terrain *track_terrain;

// Folder of the loaded or requested track (files are "@" + track_dir + "/" + name); written by
// the command line, race set-up and the track loader, null after a failed load.
extern const char *track_dir;

// Settings of the ground, written by the front end's derived render settings and the command
// line ("--detail", "--texture-detail", "--ground-texture-detail", "--nommx"); read at load and
// while drawing.
extern int ground_texture_size;          // pixels, a power of two 32..1024
extern float terrain_lod_tolerance;      // ft of height error per ft of distance, above 0
extern int ground_texture_lowest_level;  // finest near-ring level used, 0..10
extern int mmx_available;                // the fast blend spans may be used (same results)

// ---- Terrain record and files ----------------------------------------------------------------

// Loads the ground of the track folder folder ("@" + name, or a plain path) for rendering
// method 1, 2 or 3 (falling back to 1). 1 on success; 0 after messages in the message log, with
// the record put back to its unloaded state. A record that is still loaded is released first.
// Tile pictures, textures and GL objects are made here: the GL context must be current.
int terrain_load(Terrain *terrain, const char *folder, int method);

// The same load without any GL object, for tools and tests that need the ground, its tiles and
// its shading but no picture: rendering_method stays 0, tile pictures are CPU images, no texture
// (roost textures included) and no ground texture is made.
int terrain_load_grid(Terrain *terrain, const char *folder);

// Writes "terrain.hf", "terrain.png", "shading.ppm", "shadingx2.ppm", "tilemap" and "decals"
// into "@" + track_dir. 1 when every file could be opened.
int terrain_save(Terrain *terrain);

// terrain_save into folder ("@" + name or a plain path), for the editor's save and the track
// generator. Recomputes min_height and max_height.
int terrain_save_to(Terrain *terrain, const char *folder);

// Releases every buffer and texture of the record and puts it back to its unloaded state.
// Tile textures and images belong to their caches and are only forgotten.
void terrain_free(Terrain *terrain);

// Opens folder + "/" + name with vfs_open in mode ("rb" or "wb"); null on failure, after
// "Can't open '<path>'" in the message log when report is non-zero.
VfsFile *track_file_open(const char *folder, const char *name, const char *mode, int report);

// Makes an empty, flat terrain of size exponent k (kMinSizeExponent..kMaxSizeExponent) and
// spacing (ft, above 0) at height 0, with one tile (index 0) and the shading of the current
// lighting, and no GL object (as terrain_load_grid); 0 for a bad size. For generators and
// tests; release with terrain_free.
int terrain_create_flat(Terrain *terrain, int k, float spacing);

// Ground height (ft) at world (x, z), from the triangle under the point. Outside the field the
// border vertices continue outwards; NaN or huge coordinates give a border height.
float terrain_height_at(const Terrain *terrain, float x, float z);

// Upward normal of the ground triangle under (x, z), not normalised: y > 0 and the length is
// twice the triangle's area (spacing^2 on flat ground).
void terrain_normal_at(const Terrain *terrain, float x, float z, float normal[3]);

// A rotation (row-major 3 x 3, axes as columns: first, up, third) that stands on the ground of
// track_terrain at (x, z) facing heading yaw (radians). yaw >= 3.25 gives the identity;
// yaw <= -2 pi keeps the up axis vertical.
void terrain_aligned_orientation(float rotation[9], float x, float z, float yaw);

// Raises (amount > 0, ft) or lowers the ground around (x, z) over a 4 x 4 vertex patch, moving
// exactly amount in total inside the field; painted shading keeps its offset and the deformed
// ground darkens. With edit_lock only the darkening happens. NaN positions change nothing.
void terrain_deform(Terrain *terrain, float x, float z, float amount);

// Once per frame: advances the level-of-detail metric by 1000 samples of work and refreshes one
// low-detail shading block.
void terrain_frame_update(Terrain *terrain);

// After editing: finishes the metric, refreshes one low-detail block and forgets the viewer
// cell, so the ground textures are rebuilt around the next view.
void terrain_full_update(Terrain *terrain);

// Tile index under world (x, z), both clamped into the field (NaN counts as 0).
int terrain_tile_at(const Terrain *terrain, float x, float z);

// ---- Tile tables ------------------------------------------------------------------------------

// Reads a "tileinfo" file into the tile tables and tile_count (at most 256 tiles). Pictures are
// textures for rendering methods 2 and 3, else images of the image cache; roost textures are
// loaded unless rendering_method is 0 (no GL). Unknown keywords and bad values are warned about
// in the message log and skipped. Returns 1.
int tileinfo_parse(Terrain *terrain, VfsFile *file);

// Reads the legacy "texturelist" (one tile per line: [friction a b] name). Returns 1.
int texturelist_parse(Terrain *terrain, VfsFile *file);

// The TileRelation of a tile named name ("base-other-MMMM.png", "base-altN.png") among the base
// names of all tiles; -1 for a plain tile, -256 when the other material is not in the table.
TileRelation tile_relation_from_name(const char *name, const char *const *names, int count);

// The four corner materials of tile index tile, in mask order (-x-z, +x-z, -x+z, +x+z): 1 with
// materials[] filled; 0 for a tile outside the table or whose relation names no valid material
// (-256), so that no caller indexes with a broken code.
int tile_corner_materials(const Terrain *terrain, int tile, int materials[4]);

// Reads the 2^k x 2^k tile map; every entry is limited to tile_count - 1. 0 when the file is
// short or no tile is defined.
int tile_map_read(Terrain *terrain, VfsFile *file);

// Writes the tile map as raw bytes; 1 when all were written.
int tile_map_write(const Terrain *terrain, VfsFile *file);

// ---- Shading -------------------------------------------------------------------------------

// The race tick the shading dither is drawn from; written by race control every tick.
extern int shading_dither_tick;

// The shading bytes (half scale) of vertex (col, row), each clamped into the grid, from the sun
// and ambient of track_lighting, the vertex normal and its shadow amount. Stores nothing.
void terrain_shade_cell(const Terrain *terrain, int col, int row, uint8_t rgb[3]);

// Stores the computed shading of every vertex from (col0, row0) to (col1, row1) inclusive (each
// clamped into the grid); painted shading there is lost. Then marks the ground textures.
void terrain_reshade_rect(Terrain *terrain, int col0, int row0, int col1, int row1);

// Moves the painted offset (stored - computed) of vertex (col, row) toward target by weight,
// dithered by the tick so small weights accumulate. Weight 1 makes it exactly target.
void terrain_adjust_cell_shading(Terrain *terrain, int col, int row, float weight,
                                 const int target[3]);

// Marks what must be recomposed over cells (x0, z0)..(x1, z1).
void terrain_mark_textures_dirty(Terrain *terrain, int x0, int z0, int x1, int z1);

// ---- Level-of-detail mesh and ground textures (drawing side) ---------------------------------

// Advances the quadtree metric by budget units of work; 1 when complete for the current height
// generation.
int terrain_build_lod_metric(Terrain *terrain, int budget);
void terrain_refine_node(Terrain *terrain, int level, int column, int row);
void terrain_render_node(Terrain *terrain, int level, int column, int row);
void terrain_fan_immediate(Terrain *terrain, int level, int column, int row, int first, int count,
                           int texture_level);
void terrain_fan_arrays(Terrain *terrain, int level, int column, int row, int first, int count,
                        int texture_level);
void terrain_bind_ground_texture(Terrain *terrain, int level, int column, int row,
                                 int texture_level);
// Draws the ground for viewer_pos and viewer_dir: recomputes viewer_cell, forces the windows
// around the viewer active, refines, and draws back to front (the depth test may be GL_ALWAYS).
// Increments frame_stamp.
void terrain_draw(Terrain *terrain);

// Sets node_active to the nodes every view keeps: the coarse levels and the 4 x 4 windows around
// viewer_cell at every level, widened so the set stays a restricted quadtree.
void terrain_force_active_nodes(Terrain *terrain);

// The ground-texture level a node's fans use: the finest composed near-ring level (0..5) that
// covers the node's first tile and is at least the node's size, else 6 (the far patch).
int terrain_ground_texture_level(const Terrain *terrain, int level, int column, int row);

// While set, terrain_draw hands every fan here instead of to GL (and binds nothing): the fan's
// node, its ground-texture level and texture, and count vertices (centre first) as positions
// (3 floats each, ft) and texture coordinates (2 floats each). For tests and tools.
typedef void (*TerrainFanSink)(void *user, int level, int column, int row, int texture_level,
                               unsigned texture, const float *positions, const float *texcoords,
                               int count);
extern TerrainFanSink terrain_fan_sink;
extern void *terrain_fan_sink_user;

// Composes every dirty far patch, moves the near ring to viewer_pos (stored in viewer_cell) and
// composes at most one near texture: the first unfilled one from the coarsest level, else the
// stalest. Once per frame before terrain_draw, GL context current; methods 2 and 3 draw into the
// frame being prepared and leave the viewport and projection to the caller.
void ground_textures_update(Terrain *terrain);

// Composes tiles x tiles tiles from (tile_column, tile_row) into texture: tile pictures, decals,
// then shading, with every mip level. Method 2 falls back to the processor when the viewport is
// smaller than the texture. Adds the tiles and decals drawn to compose_work.
void ground_compose_texture(Terrain *terrain, unsigned texture, int tile_column, int tile_row,
                            int tiles);

// The processor's composition of that area into the RGB image (texture_size square, level 0
// only, rows from the area's first tile row) without uploading: for tests and the upload.
void ground_compose_image(Terrain *terrain, uint8_t *image, int tile_column, int tile_row,
                          int tiles);

// Refreshes up to count dirty low-detail blocks (0 = all), marking what lies on them for
// recomposition; methods 2 and 3.
void ground_refresh_low_detail(Terrain *terrain, int count);

// Makes the b x b low-detail shading textures at load (methods 2 and 3).
void ground_build_low_detail(Terrain *terrain);

// A new texture_size square checkerboard of squares of square pixels, white scaled by
// brightness / 255 (0..255) and black, with its mip levels; 0 on failure.
unsigned ground_create_placeholder(Terrain *terrain, int square, int brightness);

// Reads folder's "decals" (when present) into decal_list and its buckets, each decal with its
// picture (a texture for methods 2 and 3, else a CPU image). Entries with numbers that are not
// finite, a size or aspect not above 0, a name that leaves the data folders, or a picture that
// does not load are skipped with a log line; reading stops at the first entry that does not
// match. The pictures share one bound on their pixels, checked from each file's header before
// it is read: decals whose new picture would pass it are left out, with one message for them
// all. No file: no decal list.
void decals_load(Terrain *terrain, const char *folder);

// Writes decal_list to folder's "decals" (replaced whole for a data folder "@..."); 1 on
// success, 0 after a message.
int decals_save(Terrain *terrain, const char *folder);

// Marks the ground textures under decal index decal for recomposition.
void decal_mark_dirty(Terrain *terrain, int decal);

// Enters decal (an index of decal_list) into every bucket of its bounding box, lists kept
// ascending; remove takes its first occurrence out of them. Both mark its ground dirty.
void decal_index_insert(Terrain *terrain, int decal);
void decal_index_remove(Terrain *terrain, int decal);

// Empties the buckets and enters every decal again (after decals were deleted).
void decal_index_rebuild(Terrain *terrain);

// The ascending decal indices (one each) of the buckets over the world rectangle (ft); valid
// until the next call. Null without a decal list.
GrowArray *decals_in_rect(Terrain *terrain, float x0, float z0, float x1, float z1);
// Sets mmx_available: the fast blend spans are portable and always there.
void cpu_detect_mmx();

// ---- Track objects ---------------------------------------------------------------------------
// Statues, billboards, flaggers and loading the whole track: terrain/track.h.

// ---- Timing gates and lap sequences ----------------------------------------------------------

enum {
  kMaxStartingGates = 160,
  kMaxTimingGates = 256,
  kMaxLapEntries = 256,
  kUntimedGate = 100000,  // added to a lap entry that must be passed but is not timed
};

// A gate is passed when a bike's front wheel is within radius of centre and beyond it along
// direction.
struct TimingGate {
  float centre[3];     // ft
  float direction[3];  // travel direction, not necessarily unit length
  float radius;        // ft
  int flag;            // set by the scene for gates some racing bike is heading for
};

// The starting gates of the loaded track (timing_gates_load): position with y above the ground,
// heading in [-pi, pi], bar position (1 = up; race set-up and the race tick move it) and the
// index of the gate's statue.
extern int starting_gate_count;
extern float starting_gate_pos[kMaxStartingGates][3];
extern float starting_gate_yaw[kMaxStartingGates];
extern float starting_gate_bar[kMaxStartingGates];
extern int starting_gate_statue[kMaxStartingGates];

// The timing gates and the lap sequence: first_lap_length entries, then normal_lap_length
// entries repeated by every later lap; an entry is a gate index, + kUntimedGate when untimed.
// The *_timed counts are the entries below kUntimedGate of each part. All empty (0, null) when
// the track has no complete course; every user that divides by a lap count checks it first.
extern TimingGate *timing_gate_array;
extern int timing_gate_count;
extern int *lap_sequence;
extern int first_lap_length, normal_lap_length;
extern int first_lap_timed, normal_lap_timed;

// Set by the robot line memory before tracks load: timing_gates_load calls it with the number
// of timed sections (first_lap_timed + normal_lap_timed) after publishing a course, so the line
// database and the chosen-lines table are made empty for it; timing_gates_free calls it with 0.
extern void (*line_database_reset)(void *user, int sections);
extern void *line_database_user;

// Reads the "timing_gates" file at data name path into the globals above, adds a start-gate
// statue per starting gate and, for a complete course, makes the line database. A missing file
// leaves everything empty without a message. Returns 1 when a course was published.
int timing_gates_load(const char *path);

// Writes the gates to "@" + track_dir + "/timing_gates"; 1, or 0 after "Can't open
// 'timing_gates'" in the message log.
int timing_gates_save();

// timing_gates_save to the file path (a data name or a plain path).
int timing_gates_save_to(const char *path);

// Frees the gates and the lap sequence, empties the counts and lets the line database go.
void timing_gates_free();

// The lap-sequence entry a bike must pass next after passes gate passes (0 up): the first lap's
// entries, then the repeating part over and over. -1 when the track has no course.
int lap_sequence_entry(int passes);

// The line-database section of a bike after timed_passes timed passes: timed_passes on the first
// lap, then first_lap_timed + (timed_passes - first_lap_timed) mod normal_lap_timed. -1 when the
// track has no course or timed_passes is negative.
int line_section_index(int timed_passes);

// ---- Lighting ---------------------------------------------------------------------------------

// Sun, sun colour, ambient and global ambient of the loaded track; the sun vector is always a
// unit vector.
struct Lighting {
  float sun_vector[3];
  float sun_colour[3];
  float ambient[3];
  float global_ambient[3];
};

// A lens-flare light with up to 8 elements; kind 0 point light (position), 1 directional.
struct LightFlare {
  float position[3];
  float screen[2];      // sx, sy at distance 1 in front of the eye; the scene's, while in view
  float element_pair[8][2];
  float element_colour[8][3];
  float element_size[8];
  unsigned element_texture[8];
  int element_count;
  int kind;
  float visibility;     // 0..1, the scene's: how much of the flare was seen last frame
};

enum { kSkyNorth, kSkyEast, kSkySouth, kSkyWest, kSkyUp, kSkyFaces };

// Written by lighting_load; read by the shading, the scene and the editor.
extern Lighting track_lighting;
extern unsigned sky_textures[kSkyFaces];
extern unsigned sky_env_texture;
extern float fog_density;    // 0 = no fog
extern float fog_colour[4];  // keeps the last colour a file set
extern GrowArray *light_flare_list;

// Reads the track's "lighting" file at data name path: starts from the defaults, reads sun,
// ambient, sky, flares and fog, loads the sky textures (defaults "@sky-*.ppm" for the faces the
// file left out) and sets the GL fog. A missing file leaves the defaults and no sky.
void lighting_load(const char *path);

// lighting_load without textures or GL (for tools and tests): the values and the flares, every
// texture id 0. Returns 1 when the file was there.
int lighting_read(const char *path);

// The loaded track around its ground: loading and unloading the whole track folder, its statues
// and billboards with their files, the flaggers, the statue grid that the collision pass searches
// and the track digest that identifies the track's shape.
//
// Every list here is created empty by track_load and freed by track_unload; all main-thread.
// Order of the lists: billboards 0..kClodBillboards-1 are the dirt clods', then the flaggers',
// then from first_track_billboard the track's own; statues start with one start-gate statue per
// starting gate, then from first_track_statue the track's own.
#pragma once

#include <stdint.h>

#include "platform/grow_array.h"

struct ModelPart;
struct Shape;
struct Terrain;
struct VfsFile;

enum {
  kClodBillboards = 2000,  // the dirt clods' billboards, made first by every load
  kStatueGridSide = 8,     // the statue grid has 8 x 8 cells
  kStatueGridCells = kStatueGridSide * kStatueGridSide,
  kTrackNameSize = 1024,   // names in track files are words of at most 1023 characters
};

// A model with a collision shape standing on the ground (element of statue_list).
struct Statue {
  ModelPart *model;         // the first part, null = none (belongs to the model cache)
  Shape *shape;             // private copy, owned (freed by track_unload); null = never collides
  unsigned texture, normal_map, specular_map;  // texture ids, 0 = none
  float x, y, z;            // ft; y = ground height under (x, z) + y_offset
  float y_offset;           // ft above the ground, as in the "statues" file
  float angle;              // heading, rad; 3.25 or more turns it toward the camera
  float orientation[9];     // row-major, standing on the ground's slope; identity when facing
  float facing;             // 0 for a statue with a heading, else 2^angle
  int last_contact_tick;    // race tick of the last rider contact, 0 when added
};

// A camera-facing textured quad standing on its position (element of billboard_list).
struct Billboard {
  float x, y, z;      // ft; the quad's base; y = ground height + y_offset when added
  float size;         // ft, the quad's height
  float y_offset;     // ft above the ground, as in the file
  float aspect;       // width relative to height
  float sort_key;     // written by the scene's depth sort
  unsigned texture;   // 0 = not drawn
  uint8_t colour[4];  // r, g, b, a; 255 each unless the name carried "#rrggbb#"
};

// The flagger who starts the race: slides its billboard from start to end over slide_time
// seconds and shows textures 1 to 5 in turn (the scene decides). billboard -1 = none.
struct StarterFlagger {
  int billboard;
  unsigned textures[5];
  float start[3], end[3];  // y is a height above the ground
  float slide_time;        // s
};

// The flagger at the finish: textures 1 to 4 for racing, half-way, last lap and finished.
struct FinishFlagger {
  int billboard;
  unsigned textures[4];
};

// A flagger beside the course who shows down_texture while a fallen rider is heading for one of
// its gates (-1 = none, else a valid TimingGate index).
struct CourseFlagger {
  int billboard;
  unsigned texture, down_texture;
  int gates[4];
};

// RIPEMD-160 over the files that define the track's shape (see track_load).
struct TrackDigest {
  uint8_t bytes[20];
};

// ---- The loaded track ------------------------------------------------------------------------

// The long name shown for the loaded track: the installed track's long name for track_dir, else
// track_dir itself; null after a failed load.
extern const char *track_long_name;
extern TrackDigest track_digest;

extern GrowArray *billboard_list;        // of Billboard
extern GrowArray *billboard_draw_order;  // of int, two per billboard: the scene's sort buffer
extern GrowArray *statue_list;           // of Statue
extern GrowArray *course_flagger_list;   // of CourseFlagger
extern int first_track_billboard, first_track_statue;
extern StarterFlagger starter_flagger;
extern FinishFlagger finish_flagger;
extern unsigned track_map_texture;       // the folder's "map.png", 0 = none

// 8 x 8 cells over the field, row (z) major, each an ascending int list of the indices of the
// statues with a shape whose bounding square overlaps the cell.
extern GrowArray *statue_grid[kStatueGridCells];

// Two int lists that the collision pass merges neighbouring cells into, in turn. Made by the
// front end at start-up (or by the collision pass on first use) and kept for the run.
extern GrowArray *statue_grid_merge[2];

// What track loading needs from the front end and the modules above the track, filled in before
// the first load by whoever owns them. Every hook may be null: then no loading screen is drawn,
// the ground is composed in software (method 1), the long name is the folder name, no editor
// state is made and the clod billboards are not handed to anyone.
struct TrackLoadHooks {
  void *user;
  // Draws the loading screen with message into the frame of width x height pixels that
  // track_load has begun on game_window (projection included).
  void (*loading_screen)(void *user, int width, int height, const char *message);
  // The ground's rendering method for terrain_load: 1, 2 or 3 (the Terrain Rendering Method
  // setting); anything else counts as 1.
  int (*rendering_method)(void *user);
  // The long name of the installed track in folder, or null when none is installed there. The
  // text must stay valid while the track is loaded.
  const char *(*long_name)(void *user, const char *folder);
  // The editor's state for the newly loaded terrain, and its end before the track goes; called on
  // every load and unload, the editor deciding by its own "--editor" setting.
  void (*editor_open)(void *user, Terrain *terrain);
  void (*editor_close)(void *user);
  // Hands billboard index billboard (0..kClodBillboards-1) to dirt clod clod of the clod pool.
  void (*clod_billboard)(void *user, int clod, int billboard);
};
extern TrackLoadHooks track_load_hooks;

// Loads the track folder "@" + track_dir: ground, timing gates with their start-gate statues,
// clod billboards, flaggers, billboards, statues, lighting, map, statue grid, editor state and
// track_digest. 1 when loaded; 0 when track_dir is null or not a plain folder name, or when the
// ground fails to load (its messages are in the message log): then track_dir and
// track_long_name are null and nothing of the track is left. A loaded track is unloaded first.
// Needs the GL context.
int track_load();

// Frees everything track_load built (lists, grid, statue shapes, flares, gates, ground). Safe at
// any time: after a failed load, twice, or with no track. Textures, models and shapes stay in
// their caches.
void track_unload();

// 1 when a name read from a track file may reach the file layer: a data name ("@...") or a plain
// relative name, with no ".." part and no absolute path (a leading "!" of a texture name is
// allowed). Null counts as fine (no name).
int track_name_ok(const char *name);

// ---- Billboards ------------------------------------------------------------------------------

// Adds a billboard at (x, y_offset above the ground, z) of size ft and aspect, with the texture
// named texture (null = none; "#rrggbb#name" tints it). Returns its index, or -1 when no track
// is being loaded (no billboard_list).
int billboard_add(float x, float y_offset, float z, float size, float aspect,
                  const char *texture);

// Reads a "billboards" file at data name path and adds its billboards; 0 when it is missing.
int billboards_read(const char *path);

// Writes the track's own billboards (from first_track_billboard on, skipping those without a
// texture file) to "@" + track_dir + "/billboards"; 1, or 0 after "Can't open 'billboards'" in
// the message log.
int billboards_save();

// One line of a "billboards" file; the colour prefix is written unless r, g and b are all 255.
void billboard_write_line(VfsFile *file, float x, float y_offset, float z, float size,
                          float aspect, const uint8_t colour[4], const char *texture);

// ---- Statues -----------------------------------------------------------------------------------

// Adds a statue at (x, y_offset above the ground, z) with heading angle (rad) and the named
// model, texture and shape (each may be null; a texture is taken only with a model). A missing
// shape is reported and the statue stands without one. Returns its index, or -1 when no track is
// being loaded (no statue_list). Not entered into the grid.
int statue_add(float x, float y_offset, float z, float angle, const char *model,
               const char *texture, const char *shape);

// Reads a "statues" file at data name path and adds its statues; 0 when it is missing.
int statues_read(const char *path);

// Recomputes a statue's y and orientation after the ground under it changed.
void statue_reseat(Statue *statue);

// Writes the track's own statues (from first_track_statue on) to "@" + track_dir + "/statues";
// 1, or 0 after "Can't open 'statues'" in the message log.
int statues_save();

// One line of a "statues" file; null names are written as "null".
void statue_write_line(VfsFile *file, float x, float y_offset, float z, float angle,
                       const char *model, const char *texture, const char *shape);

// texture_get of name with its ending suffix replaced by replacement; 0 when name does not end
// with suffix or the texture does not load.
unsigned statue_try_texture_variant(const char *name, const char *suffix,
                                    const char *replacement);

// The grid cell (0..7) along one axis for world coordinate v (ft) on a field of extent ft: the
// middle three quarters of the field in 8 cells, everything outside in the border cells.
int statue_grid_cell(float v, float extent);

// Enters statue index statue (when it has a shape) into every cell its bounding square overlaps.
void statue_grid_insert(int statue);

// Empties the 64 cells and enters every statue again (after deleting or moving statues).
void statue_grid_rebuild();

// ---- Flaggers ----------------------------------------------------------------------------------

// Reads a "flaggers" file at data name path: the starter, the finish and the course flaggers,
// each making its billboard. Reading stops at the first record that does not match; a missing
// file leaves no flaggers. Returns 1 when the file was there.
int flaggers_read(const char *path);

// The view-dependent level-of-detail mesh of the ground. Empty until the mesh is built: the
// metric counts as complete so the frame loop and loading go on.
#include "terrain/terrain.h"

int terrain_build_lod_metric(Terrain *terrain, int budget) {
  (void)budget;
  terrain->metric_generation = terrain->height_generation;
  return 1;
}

void terrain_refine_node(Terrain *, int, int, int) {}
void terrain_render_node(Terrain *, int, int, int) {}
void terrain_fan_immediate(Terrain *, int, int, int, int, int, int) {}
void terrain_fan_arrays(Terrain *, int, int, int, int, int, int) {}
void terrain_bind_ground_texture(Terrain *, int, int, int, int) {}
void terrain_draw(Terrain *) {}

// Ground texture composition, low-detail shading blocks and decals. Empty until composition is
// built: no textures are made, no decals are read and nothing is drawn into the ground.
#include "terrain/terrain.h"

void ground_textures_update(Terrain *) {}
void ground_compose_texture(Terrain *, unsigned, int, int, int) {}
void ground_refresh_low_detail(Terrain *, int) {}
void ground_build_low_detail(Terrain *) {}
unsigned ground_create_placeholder(Terrain *, int, int) { return 0; }
void decals_load(Terrain *, const char *) {}
int decals_save(Terrain *, const char *) { return 1; }
void decal_mark_dirty(Terrain *, int) {}
void decal_index_insert(Terrain *, int) {}
void decal_index_remove(Terrain *, int) {}
void decal_index_rebuild(Terrain *) {}
GrowArray *decals_in_rect(Terrain *, float, float, float, float) { return nullptr; }
// The fast blend spans are portable code with the plain spans' results, so every machine has
// them: there is no processor feature to test.
void cpu_detect_mmx() { mmx_available = 1; }

// The GL edge of the terrain: choosing how ground textures are composed, releasing the record's
// textures and framebuffer, and the fog of the track's lighting.
#include <GL/gl.h>

#include "services/gl_caps.h"
#include "services/small.h"
#include "terrain/terrain.h"
#include "terrain/terrain_local.h"

void terrain_gl_choose_method(Terrain *t, int method) {
  int size = ground_texture_size < 32 ? 32 : (ground_texture_size > 1024 ? 1024 : ground_texture_size);
  if (method == kRenderingFramebuffer && gl_ext_framebuffer_object &&
      gl_entry.glGenFramebuffersEXT) {
    GLuint framebuffer = 0;
    gl_entry.glGenFramebuffersEXT(1, &framebuffer);
    if (framebuffer) {
      t->framebuffer = framebuffer;
      t->rendering_method = kRenderingFramebuffer;
      t->texture_size = size;
      message_log_print("Terrain texture rendering with framebuffer objects");
      return;
    }
  }
  t->texture_size = size < 256 ? size : 256;
  if (method == kRenderingCopy) {
    t->rendering_method = kRenderingCopy;
    message_log_print("Terrain texture rendering with CopyTexSubImage");
  } else {
    t->rendering_method = kRenderingSoftware;
    message_log_print("Terrain texture rendering with TexSubImage");
  }
}

static void delete_textures(unsigned *ids, int count) {
  for (int i = 0; i < count; i++) {
    if (!ids[i]) continue;
    GLuint id = ids[i];
    glDeleteTextures(1, &id);
    ids[i] = 0;
  }
}

// Only objects the record made are deleted, so a record loaded without GL makes no GL call.
void terrain_gl_release(Terrain *t) {
  if (t->framebuffer && gl_entry.glDeleteFramebuffersEXT) {
    GLuint framebuffer = t->framebuffer;
    gl_entry.glDeleteFramebuffersEXT(1, &framebuffer);
  }
  t->framebuffer = 0;
  delete_textures(&t->near_ring[0][0][0], kNearLevels * 16);
  if (t->far_patches && t->size_exponent >= 6) {
    int patches = 1 << (t->size_exponent - 6);
    delete_textures(t->far_patches, patches * patches);
  }
  if (t->low_detail_textures)
    delete_textures(t->low_detail_textures, t->low_detail_per_side * t->low_detail_per_side);
}

void lighting_apply_fog() {
  glFogi(GL_FOG_MODE, GL_EXP);
  glFogf(GL_FOG_DENSITY, fog_density);
  glFogfv(GL_FOG_COLOR, fog_colour);
}

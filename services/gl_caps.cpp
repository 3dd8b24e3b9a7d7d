// What the GL driver offers: its strings, the extensions that choose drawing paths and the
// extension entry points, fetched through SDL.
#include "services/gl_caps.h"

#include <SDL.h>
#include <string.h>

#include "platform/log.h"

const char *gl_vendor_text = "NULL";
const char *gl_renderer_text = "NULL";
const char *gl_version_text = "NULL";
const char *gl_extensions_text = "NULL";
int gl_ext_generate_mipmap;
int gl_ext_framebuffer_object;
int gl_ext_multitexture;
int gl_ext_fragment_shader;
int gl_ext_vertex_shader;
int gl_texture_units = 1;
GlEntryPoints gl_entry;

int gl_extension_listed(const char *list, const char *name) {
  size_t length = strlen(name);
  if (!list || !length) return 0;
  // Some names begin other, longer names: a hit counts only between blanks or the ends.
  for (const char *p = list; (p = strstr(p, name)) != NULL; p++) {
    int starts = p == list || p[-1] == ' ';
    int ends = p[length] == '\0' || p[length] == ' ';
    if (starts && ends) return 1;
  }
  return 0;
}

static const char *gl_text(GLenum which) {
  const char *text = (const char *)glGetString(which);
  return text ? text : "NULL";
}

void gl_probe_capabilities() {
  gl_vendor_text = gl_text(GL_VENDOR);
  gl_renderer_text = gl_text(GL_RENDERER);
  gl_version_text = gl_text(GL_VERSION);
  gl_extensions_text = gl_text(GL_EXTENSIONS);
  const char *list = gl_extensions_text;
  gl_ext_generate_mipmap = gl_extension_listed(list, "GL_SGIS_generate_mipmap");
  gl_ext_framebuffer_object = gl_extension_listed(list, "GL_EXT_framebuffer_object");
  gl_ext_multitexture = gl_extension_listed(list, "GL_ARB_multitexture");
  gl_ext_fragment_shader = gl_extension_listed(list, "GL_ARB_fragment_shader");
  gl_ext_vertex_shader = gl_extension_listed(list, "GL_ARB_vertex_shader");
  if (gl_ext_multitexture) {
    GLint units = 1;
    glGetIntegerv(GL_MAX_TEXTURE_UNITS_ARB, &units);
    gl_texture_units = units;
    log_printf("%d texture units\n", gl_texture_units);
  }
  // The GL library returns an address for any name, present or not; only a listed extension's
  // functions are taken, so that a null pointer reliably means "absent".
  int multitexture = gl_ext_multitexture;
  int framebuffer = gl_ext_framebuffer_object;
  int shader_objects = gl_extension_listed(list, "GL_ARB_shader_objects");
  int vertex_shader = gl_ext_vertex_shader;
#define KX_GL_FETCH(type, name, present) \
  gl_entry.name = present ? (type)SDL_GL_GetProcAddress(#name) : (type)NULL;
#define KX_GL_FETCH_MT(type, name) KX_GL_FETCH(type, name, multitexture)
#define KX_GL_FETCH_FBO(type, name) KX_GL_FETCH(type, name, framebuffer)
#define KX_GL_FETCH_SO(type, name) KX_GL_FETCH(type, name, shader_objects)
#define KX_GL_FETCH_VS(type, name) KX_GL_FETCH(type, name, vertex_shader)
  KX_GL_MULTITEXTURE_ENTRIES(KX_GL_FETCH_MT)
  KX_GL_FRAMEBUFFER_OBJECT_ENTRIES(KX_GL_FETCH_FBO)
  KX_GL_SHADER_OBJECTS_ENTRIES(KX_GL_FETCH_SO)
  KX_GL_VERTEX_SHADER_ENTRIES(KX_GL_FETCH_VS)
#undef KX_GL_FETCH_MT
#undef KX_GL_FETCH_FBO
#undef KX_GL_FETCH_SO
#undef KX_GL_FETCH_VS
#undef KX_GL_FETCH
}

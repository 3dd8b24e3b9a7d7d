// The OpenGL capability probe (driver strings, the extensions that choose drawing paths, the
// extension entry points) and the five shader programs that replace the fixed-function pipeline
// for lit, normal-mapped, specular-mapped and chrome surfaces.
#pragma once

#include <GL/gl.h>
#include <GL/glext.h>

// The driver's strings, "NULL" when it returns none. Written by gl_probe_capabilities, shown on
// the graphics setup page.
extern const char *gl_vendor_text;
extern const char *gl_renderer_text;
extern const char *gl_version_text;
extern const char *gl_extensions_text;

// 1 when the extension string holds that name as a whole word. gl_ext_fragment_shader is the
// flag of shader programs in use everywhere: the frame loop clears it and gl_ext_vertex_shader
// when "Use Shader Programs" is off (or shader_build_all failed); gl_ext_generate_mipmap is
// cleared when "Enable Ground Mipmaps" is off.
extern int gl_ext_generate_mipmap;     // "GL_SGIS_generate_mipmap"
extern int gl_ext_framebuffer_object;  // "GL_EXT_framebuffer_object"
extern int gl_ext_multitexture;        // "GL_ARB_multitexture"
extern int gl_ext_fragment_shader;     // "GL_ARB_fragment_shader"
extern int gl_ext_vertex_shader;       // "GL_ARB_vertex_shader"

// Texture units (GL_MAX_TEXTURE_UNITS_ARB), 1 until probed or without multitexturing.
extern int gl_texture_units;

// Program switches made by shader_use; a frame statistic reset by the scene each frame.
extern int shader_switch_count;

// The 136 extension entry points, by their published names, in four groups. Each group's
// functions are fetched only when its extension is listed (the GL library hands out addresses
// for any name), so a null pointer means the function is absent: call as
// gl_entry.glActiveTextureARB(GL_TEXTURE1_ARB).
#define KX_GL_MULTITEXTURE_ENTRIES(X) \
  X(PFNGLACTIVETEXTUREARBPROC, glActiveTextureARB) \
  X(PFNGLCLIENTACTIVETEXTUREARBPROC, glClientActiveTextureARB) \
  X(PFNGLMULTITEXCOORD1DARBPROC, glMultiTexCoord1dARB) \
  X(PFNGLMULTITEXCOORD1DVARBPROC, glMultiTexCoord1dvARB) \
  X(PFNGLMULTITEXCOORD1FARBPROC, glMultiTexCoord1fARB) \
  X(PFNGLMULTITEXCOORD1FVARBPROC, glMultiTexCoord1fvARB) \
  X(PFNGLMULTITEXCOORD1IARBPROC, glMultiTexCoord1iARB) \
  X(PFNGLMULTITEXCOORD1IVARBPROC, glMultiTexCoord1ivARB) \
  X(PFNGLMULTITEXCOORD1SARBPROC, glMultiTexCoord1sARB) \
  X(PFNGLMULTITEXCOORD1SVARBPROC, glMultiTexCoord1svARB) \
  X(PFNGLMULTITEXCOORD2DARBPROC, glMultiTexCoord2dARB) \
  X(PFNGLMULTITEXCOORD2DVARBPROC, glMultiTexCoord2dvARB) \
  X(PFNGLMULTITEXCOORD2FARBPROC, glMultiTexCoord2fARB) \
  X(PFNGLMULTITEXCOORD2FVARBPROC, glMultiTexCoord2fvARB) \
  X(PFNGLMULTITEXCOORD2IARBPROC, glMultiTexCoord2iARB) \
  X(PFNGLMULTITEXCOORD2IVARBPROC, glMultiTexCoord2ivARB) \
  X(PFNGLMULTITEXCOORD2SARBPROC, glMultiTexCoord2sARB) \
  X(PFNGLMULTITEXCOORD2SVARBPROC, glMultiTexCoord2svARB) \
  X(PFNGLMULTITEXCOORD3DARBPROC, glMultiTexCoord3dARB) \
  X(PFNGLMULTITEXCOORD3DVARBPROC, glMultiTexCoord3dvARB) \
  X(PFNGLMULTITEXCOORD3FARBPROC, glMultiTexCoord3fARB) \
  X(PFNGLMULTITEXCOORD3FVARBPROC, glMultiTexCoord3fvARB) \
  X(PFNGLMULTITEXCOORD3IARBPROC, glMultiTexCoord3iARB) \
  X(PFNGLMULTITEXCOORD3IVARBPROC, glMultiTexCoord3ivARB) \
  X(PFNGLMULTITEXCOORD3SARBPROC, glMultiTexCoord3sARB) \
  X(PFNGLMULTITEXCOORD3SVARBPROC, glMultiTexCoord3svARB) \
  X(PFNGLMULTITEXCOORD4DARBPROC, glMultiTexCoord4dARB) \
  X(PFNGLMULTITEXCOORD4DVARBPROC, glMultiTexCoord4dvARB) \
  X(PFNGLMULTITEXCOORD4FARBPROC, glMultiTexCoord4fARB) \
  X(PFNGLMULTITEXCOORD4FVARBPROC, glMultiTexCoord4fvARB) \
  X(PFNGLMULTITEXCOORD4IARBPROC, glMultiTexCoord4iARB) \
  X(PFNGLMULTITEXCOORD4IVARBPROC, glMultiTexCoord4ivARB) \
  X(PFNGLMULTITEXCOORD4SARBPROC, glMultiTexCoord4sARB) \
  X(PFNGLMULTITEXCOORD4SVARBPROC, glMultiTexCoord4svARB)

#define KX_GL_FRAMEBUFFER_OBJECT_ENTRIES(X) \
  X(PFNGLISRENDERBUFFEREXTPROC, glIsRenderbufferEXT) \
  X(PFNGLBINDRENDERBUFFEREXTPROC, glBindRenderbufferEXT) \
  X(PFNGLDELETERENDERBUFFERSEXTPROC, glDeleteRenderbuffersEXT) \
  X(PFNGLGENRENDERBUFFERSEXTPROC, glGenRenderbuffersEXT) \
  X(PFNGLRENDERBUFFERSTORAGEEXTPROC, glRenderbufferStorageEXT) \
  X(PFNGLGETRENDERBUFFERPARAMETERIVEXTPROC, glGetRenderbufferParameterivEXT) \
  X(PFNGLISFRAMEBUFFEREXTPROC, glIsFramebufferEXT) \
  X(PFNGLBINDFRAMEBUFFEREXTPROC, glBindFramebufferEXT) \
  X(PFNGLDELETEFRAMEBUFFERSEXTPROC, glDeleteFramebuffersEXT) \
  X(PFNGLGENFRAMEBUFFERSEXTPROC, glGenFramebuffersEXT) \
  X(PFNGLCHECKFRAMEBUFFERSTATUSEXTPROC, glCheckFramebufferStatusEXT) \
  X(PFNGLFRAMEBUFFERTEXTURE1DEXTPROC, glFramebufferTexture1DEXT) \
  X(PFNGLFRAMEBUFFERTEXTURE2DEXTPROC, glFramebufferTexture2DEXT) \
  X(PFNGLFRAMEBUFFERTEXTURE3DEXTPROC, glFramebufferTexture3DEXT) \
  X(PFNGLFRAMEBUFFERRENDERBUFFEREXTPROC, glFramebufferRenderbufferEXT) \
  X(PFNGLGETFRAMEBUFFERATTACHMENTPARAMETERIVEXTPROC, glGetFramebufferAttachmentParameterivEXT) \
  X(PFNGLGENERATEMIPMAPEXTPROC, glGenerateMipmapEXT)

#define KX_GL_SHADER_OBJECTS_ENTRIES(X) \
  X(PFNGLDELETEOBJECTARBPROC, glDeleteObjectARB) \
  X(PFNGLGETHANDLEARBPROC, glGetHandleARB) \
  X(PFNGLDETACHOBJECTARBPROC, glDetachObjectARB) \
  X(PFNGLCREATESHADEROBJECTARBPROC, glCreateShaderObjectARB) \
  X(PFNGLSHADERSOURCEARBPROC, glShaderSourceARB) \
  X(PFNGLCOMPILESHADERARBPROC, glCompileShaderARB) \
  X(PFNGLCREATEPROGRAMOBJECTARBPROC, glCreateProgramObjectARB) \
  X(PFNGLATTACHOBJECTARBPROC, glAttachObjectARB) \
  X(PFNGLLINKPROGRAMARBPROC, glLinkProgramARB) \
  X(PFNGLUSEPROGRAMOBJECTARBPROC, glUseProgramObjectARB) \
  X(PFNGLVALIDATEPROGRAMARBPROC, glValidateProgramARB) \
  X(PFNGLUNIFORM1FARBPROC, glUniform1fARB) \
  X(PFNGLUNIFORM2FARBPROC, glUniform2fARB) \
  X(PFNGLUNIFORM3FARBPROC, glUniform3fARB) \
  X(PFNGLUNIFORM4FARBPROC, glUniform4fARB) \
  X(PFNGLUNIFORM1IARBPROC, glUniform1iARB) \
  X(PFNGLUNIFORM2IARBPROC, glUniform2iARB) \
  X(PFNGLUNIFORM3IARBPROC, glUniform3iARB) \
  X(PFNGLUNIFORM4IARBPROC, glUniform4iARB) \
  X(PFNGLUNIFORM1FVARBPROC, glUniform1fvARB) \
  X(PFNGLUNIFORM2FVARBPROC, glUniform2fvARB) \
  X(PFNGLUNIFORM3FVARBPROC, glUniform3fvARB) \
  X(PFNGLUNIFORM4FVARBPROC, glUniform4fvARB) \
  X(PFNGLUNIFORM1IVARBPROC, glUniform1ivARB) \
  X(PFNGLUNIFORM2IVARBPROC, glUniform2ivARB) \
  X(PFNGLUNIFORM3IVARBPROC, glUniform3ivARB) \
  X(PFNGLUNIFORM4IVARBPROC, glUniform4ivARB) \
  X(PFNGLUNIFORMMATRIX2FVARBPROC, glUniformMatrix2fvARB) \
  X(PFNGLUNIFORMMATRIX3FVARBPROC, glUniformMatrix3fvARB) \
  X(PFNGLUNIFORMMATRIX4FVARBPROC, glUniformMatrix4fvARB) \
  X(PFNGLGETOBJECTPARAMETERFVARBPROC, glGetObjectParameterfvARB) \
  X(PFNGLGETOBJECTPARAMETERIVARBPROC, glGetObjectParameterivARB) \
  X(PFNGLGETINFOLOGARBPROC, glGetInfoLogARB) \
  X(PFNGLGETATTACHEDOBJECTSARBPROC, glGetAttachedObjectsARB) \
  X(PFNGLGETUNIFORMLOCATIONARBPROC, glGetUniformLocationARB) \
  X(PFNGLGETACTIVEUNIFORMARBPROC, glGetActiveUniformARB) \
  X(PFNGLGETUNIFORMFVARBPROC, glGetUniformfvARB) \
  X(PFNGLGETUNIFORMIVARBPROC, glGetUniformivARB) \
  X(PFNGLGETSHADERSOURCEARBPROC, glGetShaderSourceARB)

#define KX_GL_VERTEX_SHADER_ENTRIES(X) \
  X(PFNGLVERTEXATTRIB1DARBPROC, glVertexAttrib1dARB) \
  X(PFNGLVERTEXATTRIB1DVARBPROC, glVertexAttrib1dvARB) \
  X(PFNGLVERTEXATTRIB1FARBPROC, glVertexAttrib1fARB) \
  X(PFNGLVERTEXATTRIB1FVARBPROC, glVertexAttrib1fvARB) \
  X(PFNGLVERTEXATTRIB1SARBPROC, glVertexAttrib1sARB) \
  X(PFNGLVERTEXATTRIB1SVARBPROC, glVertexAttrib1svARB) \
  X(PFNGLVERTEXATTRIB2DARBPROC, glVertexAttrib2dARB) \
  X(PFNGLVERTEXATTRIB2DVARBPROC, glVertexAttrib2dvARB) \
  X(PFNGLVERTEXATTRIB2FARBPROC, glVertexAttrib2fARB) \
  X(PFNGLVERTEXATTRIB2FVARBPROC, glVertexAttrib2fvARB) \
  X(PFNGLVERTEXATTRIB2SARBPROC, glVertexAttrib2sARB) \
  X(PFNGLVERTEXATTRIB2SVARBPROC, glVertexAttrib2svARB) \
  X(PFNGLVERTEXATTRIB3DARBPROC, glVertexAttrib3dARB) \
  X(PFNGLVERTEXATTRIB3DVARBPROC, glVertexAttrib3dvARB) \
  X(PFNGLVERTEXATTRIB3FARBPROC, glVertexAttrib3fARB) \
  X(PFNGLVERTEXATTRIB3FVARBPROC, glVertexAttrib3fvARB) \
  X(PFNGLVERTEXATTRIB3SARBPROC, glVertexAttrib3sARB) \
  X(PFNGLVERTEXATTRIB3SVARBPROC, glVertexAttrib3svARB) \
  X(PFNGLVERTEXATTRIB4BVARBPROC, glVertexAttrib4bvARB) \
  X(PFNGLVERTEXATTRIB4DARBPROC, glVertexAttrib4dARB) \
  X(PFNGLVERTEXATTRIB4DVARBPROC, glVertexAttrib4dvARB) \
  X(PFNGLVERTEXATTRIB4FARBPROC, glVertexAttrib4fARB) \
  X(PFNGLVERTEXATTRIB4FVARBPROC, glVertexAttrib4fvARB) \
  X(PFNGLVERTEXATTRIB4IVARBPROC, glVertexAttrib4ivARB) \
  X(PFNGLVERTEXATTRIB4SARBPROC, glVertexAttrib4sARB) \
  X(PFNGLVERTEXATTRIB4SVARBPROC, glVertexAttrib4svARB) \
  X(PFNGLVERTEXATTRIB4UBVARBPROC, glVertexAttrib4ubvARB) \
  X(PFNGLVERTEXATTRIB4UIVARBPROC, glVertexAttrib4uivARB) \
  X(PFNGLVERTEXATTRIB4USVARBPROC, glVertexAttrib4usvARB) \
  X(PFNGLVERTEXATTRIB4NBVARBPROC, glVertexAttrib4NbvARB) \
  X(PFNGLVERTEXATTRIB4NIVARBPROC, glVertexAttrib4NivARB) \
  X(PFNGLVERTEXATTRIB4NSVARBPROC, glVertexAttrib4NsvARB) \
  X(PFNGLVERTEXATTRIB4NUBARBPROC, glVertexAttrib4NubARB) \
  X(PFNGLVERTEXATTRIB4NUBVARBPROC, glVertexAttrib4NubvARB) \
  X(PFNGLVERTEXATTRIB4NUIVARBPROC, glVertexAttrib4NuivARB) \
  X(PFNGLVERTEXATTRIB4NUSVARBPROC, glVertexAttrib4NusvARB) \
  X(PFNGLVERTEXATTRIBPOINTERARBPROC, glVertexAttribPointerARB) \
  X(PFNGLENABLEVERTEXATTRIBARRAYARBPROC, glEnableVertexAttribArrayARB) \
  X(PFNGLDISABLEVERTEXATTRIBARRAYARBPROC, glDisableVertexAttribArrayARB) \
  X(PFNGLBINDATTRIBLOCATIONARBPROC, glBindAttribLocationARB) \
  X(PFNGLGETACTIVEATTRIBARBPROC, glGetActiveAttribARB) \
  X(PFNGLGETATTRIBLOCATIONARBPROC, glGetAttribLocationARB) \
  X(PFNGLGETVERTEXATTRIBDVARBPROC, glGetVertexAttribdvARB) \
  X(PFNGLGETVERTEXATTRIBFVARBPROC, glGetVertexAttribfvARB) \
  X(PFNGLGETVERTEXATTRIBIVARBPROC, glGetVertexAttribivARB) \
  X(PFNGLGETVERTEXATTRIBPOINTERVARBPROC, glGetVertexAttribPointervARB)

struct GlEntryPoints {
#define KX_GL_ENTRY_FIELD(type, name) type name;
  KX_GL_MULTITEXTURE_ENTRIES(KX_GL_ENTRY_FIELD)
  KX_GL_FRAMEBUFFER_OBJECT_ENTRIES(KX_GL_ENTRY_FIELD)
  KX_GL_SHADER_OBJECTS_ENTRIES(KX_GL_ENTRY_FIELD)
  KX_GL_VERTEX_SHADER_ENTRIES(KX_GL_ENTRY_FIELD)
#undef KX_GL_ENTRY_FIELD
};
extern GlEntryPoints gl_entry;

// Reads the driver strings, sets the extension flags and gl_texture_units (logged) and fetches
// the entry points. Once, with the GL context current.
void gl_probe_capabilities();

// 1 when list (blank-separated words, may be null) holds name as a whole word.
int gl_extension_listed(const char *list, const char *name);

// The shader programs, chosen by a ShaderSlot: 0 fixed function, 1 lit, 2 env, 3 norm_lit,
// 4 norm_env, 5 norm_spec_lit.
enum ShaderSlot {
  kShaderFixed = 0,
  kShaderLit = 1,
  kShaderEnv = 2,
  kShaderNormLit = 3,
  kShaderNormEnv = 4,
  kShaderNormSpecLit = 5,
  kShaderSlotCount = 6,
};

// Compiles and links the five programs; 1 when all were built, 0 when either shader extension or
// an entry point is missing or a program failed (its info logs are logged and every program is
// deleted). On 0 the caller clears gl_ext_fragment_shader and gl_ext_vertex_shader. Leaves slot 0
// current.
int shader_build_all();

// Builds one program from its sources into *program, *vertex_shader and *fragment_shader
// (each stored as soon as it exists; name appears in the log lines). Non-empty info logs are
// logged. 1 on success; on failure every slot's objects and these three are deleted and zeroed.
int shader_build_program(GLhandleARB *program, GLhandleARB *vertex_shader,
                         GLhandleARB *fragment_shader, const char *vertex_source,
                         const char *fragment_source, const char *name);

// Makes slot current (glUseProgramObjectARB, counted in shader_switch_count); nothing for a slot
// outside 0..5 or the slot already current.
void shader_use(int slot);

// The slot now current (0 at start).
int shader_current();

// Sets "envmat" of the env and norm_env programs to rotation (row-major 3 x 3, the camera
// rotation whose columns are the camera's axes in world coordinates: it takes eye-space vectors
// to world space), then makes slot 0 current.
void shader_set_envmat(const float rotation[9]);

// The program handle of slot 1..5, 0 otherwise or when not built.
GLhandleARB shader_handle(int slot);

// Detaches and deletes every slot's shaders and programs and zeroes their handles.
void shader_delete_all();

// Packs a row-major 3 x 3 matrix into the column-major order of glUniformMatrix3fvARB.
void shader_pack_mat3(const float rotation[9], float column_major[9]);

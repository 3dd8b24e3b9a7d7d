// The five GLSL programs (lit, env, norm_lit, norm_env, norm_spec_lit) and the slot that is
// current. Lighting is light 0 (the sun, directional) per fragment in eye space, with the scene's
// exponential fog; the chrome programs look up an angular environment map in world space.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "platform/log.h"
#include "services/gl_caps.h"
#include "services/small.h"

// Builds the GLSL programs from shared shader texts and switches between them and the fixed
// pipeline. shader_build_all compiles and links one program per slot from 1 up, with the slot's
// defines choosing the variant, then assigns the texture units; if one fails, all are deleted and
// slot 0 is selected. Switches go through shader_use, which remembers the current slot, skips
// repeated requests and counts the others here. The chrome programs also need shader_set_envmat to
// give them their rotation.
int shader_switch_count;

// A handle of 0 means no program. Slot 0 keeps 0, and using program 0 in GL selects the fixed
// pipeline.
static GLhandleARB slot_program[kShaderSlotCount];
static GLhandleARB slot_vertex[kShaderSlotCount];
static GLhandleARB slot_fragment[kShaderSlotCount];
// Has to agree with the program in use in GL, since shader_use makes no GL call when the slot is
// unchanged.
static int current_slot;
// -1 stands for not looked up or not found, because 0 is a valid location. Each slot needs its own
// -1 here; an entry left out would start as 0.
static GLint envmat_location[kShaderSlotCount] = {-1, -1, -1, -1, -1, -1};

// Vertex stage of the lit programs; TANGENT adds the model tangent from texture set 1.
static const char kLitVertex[] = R"(
varying vec3 normal;
varying vec3 light;
varying vec3 viewer;
varying vec4 diffuse;
varying vec4 ambient;
#ifdef TANGENT
varying vec3 tangent;
#endif
void main() {
  normal = normalize(gl_NormalMatrix * gl_Normal);
  light = normalize(gl_LightSource[0].position.xyz);
  vec4 eye = gl_ModelViewMatrix * gl_Vertex;
  viewer = eye.xyz / eye.w;
  diffuse = gl_FrontMaterial.diffuse * gl_LightSource[0].diffuse;
  ambient = gl_FrontMaterial.ambient * gl_LightSource[0].ambient +
            gl_LightModel.ambient * gl_FrontMaterial.ambient;
  ambient.a = min(ambient.a, 1.0);
  gl_TexCoord[0] = gl_MultiTexCoord0;
#ifdef TANGENT
  tangent = normalize(gl_NormalMatrix * gl_MultiTexCoord1.xyz);
#endif
  gl_Position = ftransform();
}
)";

// Fragment stage of the lit programs: NORMAL_MAP perturbs the normal by "nmap", SPECULAR_MAP
// takes the highlight's colour and exponent from "smap".
static const char kLitFragment[] = R"(
uniform sampler2D tex;
varying vec3 normal;
varying vec3 light;
varying vec3 viewer;
varying vec4 diffuse;
varying vec4 ambient;
#ifdef NORMAL_MAP
uniform sampler2D nmap;
varying vec3 tangent;
#endif
#ifdef SPECULAR_MAP
uniform sampler2D smap;
#endif
void main() {
  vec3 n = normalize(normal);
#ifdef NORMAL_MAP
  vec3 t = normalize(tangent - n * dot(n, tangent));
  vec3 b = cross(n, t);
  vec3 bump = texture2D(nmap, gl_TexCoord[0].st).xyz * 2.0 - 1.0;
  n = normalize(t * bump.x + b * bump.y + n * bump.z);
#endif
  float ndl = dot(n, light);
  float rdl = max(dot(reflect(normalize(viewer), n), light), 0.0);
  if (ndl < 0.0) {
    ndl = 0.0;
    rdl = 0.0;
  }
  vec4 colour = ambient;
  colour.rgb += diffuse.rgb * ndl;
  colour *= texture2D(tex, gl_TexCoord[0].st);
#ifdef SPECULAR_MAP
  vec4 s = texture2D(smap, gl_TexCoord[0].st);
  float exponent = s.a * 128.0 + 0.125;
  if (exponent >= 127.875) exponent = gl_FrontMaterial.shininess;
  colour.rgb += s.rgb * gl_LightSource[0].specular.rgb * pow(rdl, exponent);
#else
  colour.rgb += gl_FrontMaterial.specular.rgb * gl_LightSource[0].specular.rgb *
                pow(rdl, gl_FrontMaterial.shininess);
#endif
  float z = gl_FragCoord.z / gl_FragCoord.w;
  float f = clamp(exp2(-1.4426950408889634 * gl_Fog.density * z), 0.0, 1.0);
  colour.rgb = mix(gl_Fog.color.rgb, colour.rgb, f);
  gl_FragColor = colour;
}
)";

// Vertex stage of the chrome programs; NORMAL_MAP also passes the tangent and texture
// coordinates, and keeps the viewer position undivided by w.
static const char kEnvVertex[] = R"(
varying vec3 normal;
varying vec3 viewer;
varying vec4 colour;
#ifdef NORMAL_MAP
varying vec3 tangent;
#endif
void main() {
  normal = normalize(gl_NormalMatrix * gl_Normal);
  vec4 eye = gl_ModelViewMatrix * gl_Vertex;
#ifdef NORMAL_MAP
  viewer = eye.xyz;
  tangent = normalize(gl_NormalMatrix * gl_MultiTexCoord1.xyz);
  gl_TexCoord[0] = gl_MultiTexCoord0;
#else
  viewer = eye.xyz / eye.w;
#endif
  colour = gl_Color;
  gl_Position = ftransform();
}
)";

// Fragment stage of the chrome programs: the reflected view direction, turned into world space
// by "envmat", picks the texel of an angular map (angle from straight up, 1/(2 pi) per radian).
static const char kEnvFragment[] = R"(
uniform sampler2D tex;
uniform mat3 envmat;
varying vec3 normal;
varying vec3 viewer;
varying vec4 colour;
#ifdef NORMAL_MAP
uniform sampler2D nmap;
varying vec3 tangent;
#endif
void main() {
  vec3 n = normalize(normal);
#ifdef NORMAL_MAP
  vec3 t = normalize(tangent - n * dot(n, tangent));
  vec3 b = cross(n, t);
  vec3 bump = texture2D(nmap, gl_TexCoord[0].st).xyz * 2.0 - 1.0;
  n = normalize(t * bump.x + b * bump.y + n * bump.z);
#endif
  vec3 v = normalize(envmat * reflect(viewer, n));
  vec2 st = normalize(v.xz) * acos(v.y) * 0.15915494309189535 + 0.5;
  gl_FragColor = texture2D(tex, st) * colour;
}
)";

struct ProgramSource {
  const char *name;
  // Each switch must end in a newline, as the shared text is appended directly after it.
  const char *defines;
  const char *vertex;
  const char *fragment;
};

// Rows are indexed by slot number, so their order must follow the slots. The name only labels log
// messages.
static const ProgramSource kPrograms[kShaderSlotCount] = {
    {"fixed", "", NULL, NULL},
    {"lit", "", kLitVertex, kLitFragment},
    {"env", "", kEnvVertex, kEnvFragment},
    {"norm_lit", "#define TANGENT\n#define NORMAL_MAP\n", kLitVertex, kLitFragment},
    {"norm_env", "#define NORMAL_MAP\n", kEnvVertex, kEnvFragment},
    {"norm_spec_lit", "#define TANGENT\n#define NORMAL_MAP\n#define SPECULAR_MAP\n", kLitVertex,
     kLitFragment},
};

// Tests the build and uniform functions together, so that code working on a built program can call
// them without further checks.
static int shader_entry_points_present() {
  return gl_entry.glCreateShaderObjectARB && gl_entry.glShaderSourceARB &&
         gl_entry.glCompileShaderARB && gl_entry.glCreateProgramObjectARB &&
         gl_entry.glAttachObjectARB && gl_entry.glLinkProgramARB &&
         gl_entry.glUseProgramObjectARB && gl_entry.glGetObjectParameterivARB &&
         gl_entry.glGetInfoLogARB && gl_entry.glDetachObjectARB && gl_entry.glDeleteObjectARB &&
         gl_entry.glGetUniformLocationARB && gl_entry.glUniform1iARB &&
         gl_entry.glUniformMatrix3fvARB;
}

// Logs an object's info log when it is not empty; the buffer is sized from the length the
// driver reports.
static void log_info(GLhandleARB object, const char *what, const char *name) {
  GLint length = 0;
  gl_entry.glGetObjectParameterivARB(object, GL_OBJECT_INFO_LOG_LENGTH_ARB, &length);
  // The reported length counts the terminating zero, so 1 means an empty log.
  if (length <= 1) return;
  char *text = (char *)checked_alloc((size_t)length + 1);
  GLsizei written = 0;
  gl_entry.glGetInfoLogARB(object, length, &written, text);
  // The spare byte allocated above makes index length valid, even if the driver reports as many
  // characters as it was offered.
  text[written < length ? written : length] = '\0';
  if (text[0]) log_printf("%s for %s:\n%s\n", what, name, text);
  free(text);
}

// The log is printed before the status is read, so warnings from a successful compile show up too.
static int compile_stage(GLhandleARB shader, const char *what, const char *name) {
  gl_entry.glCompileShaderARB(shader);
  log_info(shader, what, name);
  GLint status = 0;
  gl_entry.glGetObjectParameterivARB(shader, GL_OBJECT_COMPILE_STATUS_ARB, &status);
  return status != 0;
}

static void delete_objects(GLhandleARB *program, GLhandleARB *vertex, GLhandleARB *fragment) {
  // GL keeps a deleted shader alive while it is attached to a program, so both are detached first.
  // Zero handles are skipped and all three end as 0, which makes a second call on them harmless.
  if (*program && *vertex && *fragment) {
    gl_entry.glDetachObjectARB(*program, *vertex);
    gl_entry.glDetachObjectARB(*program, *fragment);
  }
  if (*vertex) gl_entry.glDeleteObjectARB(*vertex);
  if (*fragment) gl_entry.glDeleteObjectARB(*fragment);
  if (*program) gl_entry.glDeleteObjectARB(*program);
  *program = *vertex = *fragment = 0;
}

// Also runs in the middle of a build, when one program fails. Cached locations are dropped with
// their programs, since a new link may number uniforms differently. The current slot is not
// changed here; shader_build_all goes back to slot 0 itself.
void shader_delete_all() {
  if (!gl_entry.glDeleteObjectARB) return;
  for (int slot = 1; slot < kShaderSlotCount; slot++) {
    delete_objects(&slot_program[slot], &slot_vertex[slot], &slot_fragment[slot]);
    envmat_location[slot] = -1;
  }
}

// *program must be 0 on entry: it is set only once both stages compile, and after a failed compile
// delete_objects deletes whatever it holds. A failed compile or link also takes down the programs
// of all slots; missing entry points return 0 with everything untouched.
int shader_build_program(GLhandleARB *program, GLhandleARB *vertex_shader,
                         GLhandleARB *fragment_shader, const char *vertex_source,
                         const char *fragment_source, const char *name) {
  if (!shader_entry_points_present()) return 0;
  *vertex_shader = gl_entry.glCreateShaderObjectARB(GL_VERTEX_SHADER_ARB);
  *fragment_shader = gl_entry.glCreateShaderObjectARB(GL_FRAGMENT_SHADER_ARB);
  // NULL lengths mean zero-terminated text. GL copies the source, so the caller may free it
  // afterwards.
  gl_entry.glShaderSourceARB(*vertex_shader, 1, &vertex_source, NULL);
  gl_entry.glShaderSourceARB(*fragment_shader, 1, &fragment_source, NULL);
  int ok = compile_stage(*vertex_shader, "vertex shader status", name) &&
           compile_stage(*fragment_shader, "fragment shader status", name);
  if (ok) {
    *program = gl_entry.glCreateProgramObjectARB();
    gl_entry.glAttachObjectARB(*program, *vertex_shader);
    gl_entry.glAttachObjectARB(*program, *fragment_shader);
    gl_entry.glLinkProgramARB(*program);
    log_info(*program, "link status", name);
    GLint status = 0;
    gl_entry.glGetObjectParameterivARB(*program, GL_OBJECT_LINK_STATUS_ARB, &status);
    ok = status != 0;
  }
  if (ok) return 1;
  // If the handles belong to a slot, this already deletes and clears them, and the next call finds
  // only zeros.
  shader_delete_all();
  delete_objects(program, vertex_shader, fragment_shader);  // when they were not a slot's
  return 0;
}

// A program's full source: the version line, its switches, then the shared text.
static char *program_text(const ProgramSource *source, const char *body) {
  static const char kVersion[] = "#version 110\n";
  // For norm_env this is 13 characters of version line, 19 of switches, the body and 1 for the
  // terminating zero. The version line goes first because GLSL allows no other directive before
  // it.
  size_t size = strlen(kVersion) + strlen(source->defines) + strlen(body) + 1;
  char *text = (char *)checked_alloc(size);
  snprintf(text, size, "%s%s%s", kVersion, source->defines, body);
  return text;
}

static void set_sampler(int slot, const char *name, int unit) {
  // glUniform1iARB sets the uniform of the program in use, so the slot has to be current. A
  // sampler the linker dropped has location -1 and is skipped.
  shader_use(slot);
  GLint location = gl_entry.glGetUniformLocationARB(slot_program[slot], name);
  if (location >= 0) gl_entry.glUniform1iARB(location, unit);
}

int shader_build_all() {
  if (!gl_ext_fragment_shader || !gl_ext_vertex_shader || !shader_entry_points_present()) return 0;
  for (int slot = 0; slot < kShaderSlotCount; slot++) {
    // All slots are cleared before the first build because a failure deletes across every slot.
    // Old handles are only forgotten here, so programs still alive must go through
    // shader_delete_all beforehand.
    slot_program[slot] = slot_vertex[slot] = slot_fragment[slot] = 0;
    envmat_location[slot] = -1;
  }
  for (int slot = 1; slot < kShaderSlotCount; slot++) {
    const ProgramSource *source = &kPrograms[slot];
    char *vertex = program_text(source, source->vertex);
    char *fragment = program_text(source, source->fragment);
    int ok = shader_build_program(&slot_program[slot], &slot_vertex[slot], &slot_fragment[slot],
                                  vertex, fragment, source->name);
    free(vertex);
    free(fragment);
    if (!ok) {
      shader_use(0);
      return 0;
    }
  }
  // A program keeps its sampler values, so setting them once after linking is enough. "tex" needs
  // no call: linking starts it at 0, which is texture unit 0.
  set_sampler(kShaderNormLit, "nmap", 1);
  set_sampler(kShaderNormEnv, "nmap", 1);
  set_sampler(kShaderNormSpecLit, "nmap", 1);
  set_sampler(kShaderNormSpecLit, "smap", 2);
  shader_use(0);
  return 1;
}

void shader_use(int slot) {
  if (slot < 0 || slot >= kShaderSlotCount || slot == current_slot) return;
  // A slot without a built program holds 0, so choosing it gives the fixed pipeline.
  if (gl_entry.glUseProgramObjectARB) gl_entry.glUseProgramObjectARB(slot_program[slot]);
  current_slot = slot;
  shader_switch_count++;
}

int shader_current() { return current_slot; }

void shader_pack_mat3(const float rotation[9], float column_major[9]) {
  // Transposes from rows to the column order GL expects: rotation[5] (row 1, column 2) goes to
  // column_major[7].
  for (int r = 0; r < 3; r++)
    for (int c = 0; c < 3; c++) column_major[c * 3 + r] = rotation[r * 3 + c];
}

// Ends with slot 0 current whatever was selected before, so choose the slot to draw with after
// this call. Both chrome programs are set because each holds its own copy of the uniform. Starting
// from slot 0, a call adds 3 to shader_switch_count.
void shader_set_envmat(const float rotation[9]) {
  float packed[9];
  shader_pack_mat3(rotation, packed);
  static const int kChromeSlots[2] = {kShaderEnv, kShaderNormEnv};
  for (int slot : kChromeSlots) {
    shader_use(slot);
    if (!slot_program[slot] || !gl_entry.glGetUniformLocationARB) continue;
    // Looked up once per build and then reused; while the location stays -1 it is asked for again
    // at each call.
    if (envmat_location[slot] < 0)
      envmat_location[slot] = gl_entry.glGetUniformLocationARB(slot_program[slot], "envmat");
    if (envmat_location[slot] >= 0)
      gl_entry.glUniformMatrix3fvARB(envmat_location[slot], 1, GL_FALSE, packed);
  }
  shader_use(0);
}

// Gives 0 for slot 0, for numbers out of range and for slots without a program.
GLhandleARB shader_handle(int slot) {
  if (slot < 1 || slot >= kShaderSlotCount) return 0;
  return slot_program[slot];
}

// Model drawing: display lists compiled at load, vertex arrays and immediate calls, the material
// of each part, skinning before the draw and the chrome pass.
#include <SDL.h>
#include <math.h>

#include "services/gl_caps.h"
#include "services/model.h"
#include "services/model_local.h"
#include "services/view_camera.h"

// Draws a model as a chain of parts. Both model passes pick one level-of-detail variant by its
// distance from view_camera, then walk that variant's parts: the ordinary pass stops at the first
// chrome part, and the chrome pass skips those that are not. A skinned part has its arrays
// rewritten just before it is drawn, so those arrays hold the last pose given. Each part then goes
// out through its display list if it has one, otherwise through vertex arrays or immediate calls.
ViewCamera view_camera;
float view_half_width;
float view_half_height;

// Tangents ride on texture unit 1 for the normal-mapping programs.
static int tangents_wanted() {
  // The entry points are tested as well as the extension flag and the unit count, because the
  // callers go through these pointers without a check of their own.
  return gl_ext_fragment_shader && gl_texture_units > 1 && gl_entry.glActiveTextureARB &&
         gl_entry.glClientActiveTextureARB && gl_entry.glMultiTexCoord3fvARB;
}

void model_part_compile(ModelPart *part) {
  if (!SDL_GL_GetCurrentContext()) return;
  GLuint list = glGenLists(1);
  // glGenLists gives 0 on failure; the part then keeps no list and model_part_draw falls back to
  // the other paths.
  if (!list) return;
  glNewList(list, GL_COMPILE);
  // While a list is compiled, glDrawElements copies the vertex data into it and the client state
  // calls take effect at once. Later changes to the part's arrays therefore do not show in the
  // list, and the choice about tangents is fixed here too.
  model_part_draw_arrays(part);
  glEndList();
  part->display_list = list;
}

void model_part_release(ModelPart *part) {
  if (part->display_list) glDeleteLists(part->display_list, 1);
  // Zero means no list, so a second release does nothing and a later draw uses the arrays.
  part->display_list = 0;
}

void model_part_draw_arrays(const ModelPart *part) {
  glEnableClientState(GL_VERTEX_ARRAY);
  glVertexPointer(3, GL_FLOAT, 0, part->positions);
  glEnableClientState(GL_TEXTURE_COORD_ARRAY);
  glTexCoordPointer(2, GL_FLOAT, 0, part->texcoords);
  glEnableClientState(GL_NORMAL_ARRAY);
  glNormalPointer(GL_FLOAT, 0, part->normals);
  int tangents = tangents_wanted();
  if (tangents) {
    gl_entry.glActiveTextureARB(GL_TEXTURE1_ARB);
    gl_entry.glClientActiveTextureARB(GL_TEXTURE1_ARB);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glTexCoordPointer(3, GL_FLOAT, 0, part->tangents);
  }
  if (part->triangle_count > 0)
    glDrawElements(GL_TRIANGLES, 3 * part->triangle_count, GL_UNSIGNED_INT, part->triangles);
  // Unit 0 is selected again before the shared cleanup, since the texture coordinate array is
  // enabled per unit: otherwise the disable below would miss unit 0 and leave its array on.
  if (tangents) {
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    gl_entry.glActiveTextureARB(GL_TEXTURE0_ARB);
    gl_entry.glClientActiveTextureARB(GL_TEXTURE0_ARB);
  }
  glDisableClientState(GL_VERTEX_ARRAY);
  glDisableClientState(GL_TEXTURE_COORD_ARRAY);
  glDisableClientState(GL_NORMAL_ARRAY);
}

void model_part_draw_immediate(const ModelPart *part) {
  int tangents = tangents_wanted();
  glBegin(GL_TRIANGLES);
  for (int i = 0; i < 3 * part->triangle_count; i++) {
    unsigned int v = part->triangles[i];
    if (tangents) gl_entry.glMultiTexCoord3fvARB(GL_TEXTURE1_ARB, part->tangents + 3 * v);
    glNormal3fv(part->normals + 3 * v);
    glTexCoord2fv(part->texcoords + 2 * v);
    // glVertex3fv emits the vertex with the current normal and texture coordinates, so it has to
    // come last. Index 5 reads positions 15 to 17.
    glVertex3fv(part->positions + 3 * v);
  }
  glEnd();
}

void model_part_draw(const ModelPart *part) {
  models_triangles_drawn += part->triangle_count;
  // A list wins over no_vertex_arrays, which matters only for parts without one.
  if (part->display_list)
    glCallList(part->display_list);
  else if (no_vertex_arrays)
    model_part_draw_immediate(part);
  else
    model_part_draw_arrays(part);
}

void model_draw_wireframe(const ModelPart *part) {
  for (; part; part = part->next) {
    for (int i = 0; i < part->triangle_count; i++) {
      glBegin(GL_LINE_LOOP);
      for (int k = 0; k < 3; k++) glVertex3fv(part->positions + 3 * part->triangles[3 * i + k]);
      glEnd();
    }
  }
}

static float camera_distance(const float position[3]) {
  float d[3];
  for (int k = 0; k < 3; k++) d[k] = position[k] - view_camera.position[k];
  return sqrtf(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
}

void model_draw(ModelPart *model, const float eye[3], const float position[3],
                const float rotation[9], const float *pivots, const float *offsets,
                const float *matrices, int bones) {
  (void)eye;
  (void)rotation;
  if (!model) return;
  for (ModelPart *part = model_choose_lod(model, camera_distance(position)); part;
       part = part->next) {
    if (model_part_is_chrome(part)) break;  // chrome parts come last; the chrome pass has them
    glMaterialfv(GL_FRONT, GL_SPECULAR, part->colour);
    // GL takes 0..128; the floor keeps the highlight from covering the whole part.
    float shininess = part->shininess > 0.125f ? part->shininess : 0.125f;
    glMaterialf(GL_FRONT, GL_SHININESS, shininess < 128 ? shininess : 128);
    // Skinning reads the rest copy and overwrites the drawn copy, so it must precede the draw. It
    // leaves the part unchanged when bones differs from the part's own bone count.
    if (bones > 0) model_part_skin(part, pivots, offsets, matrices, bones);
    model_part_draw(part);
  }
}

void model_draw_chrome(ModelPart *model, const float eye[3], const float position[3],
                       const float rotation[9], const float *pivots, const float *offsets,
                       const float *matrices, int bones) {
  if (!model) return;
  for (ModelPart *part = model_choose_lod(model, camera_distance(position)); part;
       part = part->next) {
    if (!model_part_is_chrome(part)) continue;
    if (!gl_ext_fragment_shader) model_part_chrome_texcoords(part, eye, position, rotation);
    // For a chrome part the fourth colour value is its brightness, not an alpha: brightness 0.5
    // with red 0.8 gives red 0.4, and alpha stays 1.
    float k = part->colour[3];
    glColor4f(k * part->colour[0], k * part->colour[1], k * part->colour[2], 1);
    if (bones > 0) model_part_skin(part, pivots, offsets, matrices, bones);
    model_part_draw(part);
  }
}

void model_draw_rigid(ModelPart *model, const float eye[3], const float position[3],
                      const float rotation[9]) {
  // With a bone count of 0 the skinning step is skipped, so the null arrays are not read.
  model_draw(model, eye, position, rotation, NULL, NULL, NULL, 0);
}

void model_draw_chrome_rigid(ModelPart *model, const float eye[3], const float position[3],
                             const float rotation[9]) {
  model_draw_chrome(model, eye, position, rotation, NULL, NULL, NULL, 0);
}

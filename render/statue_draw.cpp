// The track's statues in a lit pass and an additive chrome pass, and the lens flares of the
// track's lights, seen or hidden by what the frame shows at each light's pixel.
#include <GL/gl.h>
#include <math.h>

#include "render/render_local.h"
#include "render/scene.h"
#include "services/gl_caps.h"
#include "services/model.h"
#include "terrain/terrain.h"
#include "terrain/track.h"

// ---- Statues ----------------------------------------------------------------------------------

// What the texture units hold during the statue passes, so no bind is repeated.
struct UnitState {
  unsigned bound[3];
  unsigned last_texture;
};

static void select_unit(int unit) {
  if (gl_entry.glActiveTextureARB) gl_entry.glActiveTextureARB(GL_TEXTURE0_ARB + unit);
}

// Keeps unit (1 or 2) holding map: bound and enabled when a map comes, rebound when another
// follows, emptied and disabled when it goes.
static void keep_unit(UnitState *s, int unit, unsigned map) {
  // Without a way to choose the unit, a map would land on unit 0 in place of the texture.
  if (s->bound[unit] == map || !gl_entry.glActiveTextureARB) return;
  select_unit(unit);
  glBindTexture(GL_TEXTURE_2D, map);
  texture_change_count++;
  if (map && !s->bound[unit]) glEnable(GL_TEXTURE_2D);
  if (!map) glDisable(GL_TEXTURE_2D);
  s->bound[unit] = map;
  select_unit(0);
}

static void draw_statue(Statue *statue, const float eye[3], int pass) {
  float dx = statue->x - eye[0], dy = statue->y - eye[1], dz = statue->z - eye[2];
  float d2 = dx * dx + dy * dy + dz * dz;
  float detail = scene_settings.model_detail;
  if (detail <= 10) {
    float reach = 20 * detail * detail;
    if (d2 > reach * reach) return;
  }
  float facing = statue->facing;
  if (facing != 0) {
    float d = sqrtf(d2);
    float lead = facing - lod_bias, far = d * lod_scale;
    float hx = -dx, hz = -dz;  // toward the eye
    float n = sqrtf(hx * hx + hz * hz);
    if (lead * lead < far * far && n > 0) {
      float *o = statue->orientation;
      // Columns: x = (hz, 0, -hx) / n, y = up, z = (hx, 0, hz) / n.
      o[0] = hz / n, o[1] = 0, o[2] = hx / n;
      o[3] = 0, o[4] = 1, o[5] = 0;
      o[6] = -hx / n, o[7] = 0, o[8] = hz / n;
    }
  }
  const float *o = statue->orientation;
  float position[3] = {statue->x, statue->y, statue->z};
  // Turned or not, a statue wholly outside the view draws nothing.
  if (!model_in_view(statue->model, position, o)) return;
  float m[16] = {o[0], o[3], o[6], 0, o[1], o[4], o[7], 0, o[2], o[5], o[8], 0, 0, 0, 0, 1};
  glPushMatrix();
  glTranslatef(statue->x, statue->y, statue->z);
  glMultMatrixf(m);
  glColor4f(1, 1, 1, 1);
  if (pass == 0)
    model_draw_rigid(statue->model, eye, position, o);
  else
    model_draw_chrome_rigid(statue->model, eye, position, o);
  glPopMatrix();
}

void render_statues(const float eye[3]) {
  int shaders = gl_ext_fragment_shader;
  if (shaders) shader_use(kShaderLit);
  glEnable(GL_LIGHTING);
  glEnable(GL_LIGHT0);
  float material[4] = {1, 1, 1, bike_draw_alpha};
  glMaterialfv(GL_FRONT, GL_AMBIENT_AND_DIFFUSE, material);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glEnable(GL_TEXTURE_2D);
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
  UnitState units = {{0, 0, 0}, 0};
  int count = statue_list ? statue_list->count : 0;
  for (int i = 0; i < count; i++) {
    Statue *s = &grow_array_get<Statue>(statue_list, i);
    if (!s->model || !s->texture) continue;
    if (s->texture != units.last_texture) {
      glBindTexture(GL_TEXTURE_2D, s->texture);
      texture_change_count++;
      units.last_texture = s->texture;
    }
    if (shaders) {
      keep_unit(&units, 1, s->normal_map);
      keep_unit(&units, 2, s->specular_map);
      shader_use(s->specular_map ? kShaderNormSpecLit : (s->normal_map ? kShaderNormLit : kShaderLit));
    }
    draw_statue(s, eye, 0);
  }
  if (shaders) {
    keep_unit(&units, 2, 0);
    keep_unit(&units, 1, 0);
    select_unit(0);
    shader_use(kShaderEnv);
  }
  glDisable(GL_LIGHTING);
  glBlendFunc(GL_ONE, GL_ONE);
  glBindTexture(GL_TEXTURE_2D, sky_env_texture);
  for (int i = 0; i < count; i++) {
    Statue *s = &grow_array_get<Statue>(statue_list, i);
    if (!s->model || !s->texture || !model_has_chrome(s->model)) continue;
    if (shaders) {
      keep_unit(&units, 1, s->normal_map);
      shader_use(s->normal_map ? kShaderNormEnv : kShaderEnv);
    }
    draw_statue(s, eye, 1);
  }
  keep_unit(&units, 1, 0);
  glDisable(GL_BLEND);
  if (shaders) shader_use(kShaderFixed);
}

// ---- Lens flares ------------------------------------------------------------------------------

float linear_depth(float z) { return (-1250.0f / (4999.75f * z - 5000.0f) - 0.25f) * 0.00020001f; }

static float clamp01(float v) { return v < 0 ? 0 : (v > 1 ? 1 : v); }

// The fade of a flare near one edge of the view: 1 inside, falling to 0 at the edge.
static float edge_fade(float s, float half, float m) {
  float f = 1;
  if (s < m - half)
    f = (s + half) / m;
  else if (s > half - m)
    f = (half - s) / m;
  return clamp01(f);
}

// How much of the flare is seen this frame (0 hidden), with its screen position stored.
static float flare_visibility(LightFlare *f, const float eye[3], const float rotation[9]) {
  float v[3];
  for (int k = 0; k < 3; k++) v[k] = f->kind == 0 ? f->position[k] - eye[k] : f->position[k];
  float ex = v[0] * rotation[0] + v[1] * rotation[3] + v[2] * rotation[6];
  float ey = v[0] * rotation[1] + v[1] * rotation[4] + v[2] * rotation[7];
  float ez = v[0] * rotation[2] + v[1] * rotation[5] + v[2] * rotation[8];
  float hw = view_half_width, hh = view_half_height;
  if (!(fabsf(ex) <= -ez * hw && fabsf(ey) <= -ez * hh)) return 0;
  float sx = -ex / ez, sy = -ey / ez;
  f->screen[0] = sx;
  f->screen[1] = sy;
  int px = (int)(clamp01((sx + hw) / (2 * hw)) * (float)view_pixel_width);
  int py = (int)(clamp01((sy + hh) / (2 * hh)) * (float)view_pixel_height);
  if (px < 0 || px >= view_pixel_width || py < 0 || py >= view_pixel_height) return 0;
  unsigned char rgb[3];
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(px, py, 1, 1, GL_RGB, GL_UNSIGNED_BYTE, rgb);
  if (!(rgb[0] > 223 && rgb[1] > 223 && rgb[2] > 223)) return 0;
  float z = 1;
  glReadPixels(px, py, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &z);
  float h = linear_depth(z);
  float needed = f->kind == 1 ? 0.4f : clamp01((-ez - 0.25f) * 0.00020001f);
  if (!(h >= needed)) return 0;
  float m = (hw < hh ? hw : hh) / 32;
  float fx = edge_fade(sx, hw, m), fy = edge_fade(sy, hh, m);
  return fx < fy ? fx : fy;
}

void render_lens_flares(const float eye[3], const float rotation[9]) {
  if (!scene_settings.lens_flares || !light_flare_list || light_flare_list->count == 0) return;
  for (int i = 0; i < light_flare_list->count; i++) {
    LightFlare *f = &grow_array_get<LightFlare>(light_flare_list, i);
    f->visibility = flare_visibility(f, eye, rotation);
  }
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE);
  glEnable(GL_TEXTURE_2D);
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
  for (int i = 0; i < light_flare_list->count; i++) {
    const LightFlare *f = &grow_array_get<LightFlare>(light_flare_list, i);
    if (f->visibility == 0) continue;
    float sx = f->screen[0], sy = f->screen[1];
    for (int e = 0; e < f->element_count && e < 8; e++) {
      float across = f->element_pair[e][0], along = f->element_pair[e][1];
      float x = along * sx + across * sy, y = along * sy - across * sx;
      float size = f->element_size[e];
      const float *c = f->element_colour[e];
      glBindTexture(GL_TEXTURE_2D, f->element_texture[e]);
      glColor4f(c[0] * f->visibility, c[1] * f->visibility, c[2] * f->visibility, 1);
      glBegin(GL_QUADS);
      glTexCoord2f(0, 1);
      glVertex3f(x - size, y + size, -1);
      glTexCoord2f(0, 0);
      glVertex3f(x - size, y - size, -1);
      glTexCoord2f(1, 0);
      glVertex3f(x + size, y - size, -1);
      glTexCoord2f(1, 1);
      glVertex3f(x + size, y + size, -1);
      glEnd();
    }
  }
}

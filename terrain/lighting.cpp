// The track's "lighting" file: sun and ambient light for the baked shading and the scene, the sky
// box and environment textures, lens-flare lights and the fog.
#include <math.h>
#include <stdio.h>
#include <string.h>

#include "platform/grow_array.h"
#include "services/small.h"
#include "services/texture.h"
#include "services/vfs.h"
#include "terrain/terrain.h"
#include "terrain/terrain_local.h"

// Until a track's lighting is read the ground is lit as the defaults light it, with the sun
// already a unit vector.
Lighting track_lighting = {{0.57735027f, 0.57735027f, 0.57735027f},
                           {1, 1, 1},
                           {0.5f, 0.5f, 0.5f},
                           {0.2f, 0.2f, 0.2f}};
unsigned sky_textures[kSkyFaces];
unsigned sky_env_texture;
float fog_density;
float fog_colour[4] = {1, 1, 1, 1};
GrowArray *light_flare_list;

static const Lighting kLightingDefaults = {
    {1, 1, 1}, {1, 1, 1}, {0.5f, 0.5f, 0.5f}, {0.2f, 0.2f, 0.2f}};

static const char *const kSkyKeys[kSkyFaces] = {"sky_n", "sky_e", "sky_s", "sky_w", "sky_u"};
static const char *const kSkyDefaults[kSkyFaces] = {"@sky-n.ppm", "@sky-e.ppm", "@sky-s.ppm",
                                                    "@sky-w.ppm", "@sky-u.ppm"};

static void flare_start(LightFlare *f) {
  memset(f, 0, sizeof(*f));
  f->kind = 1;
  for (int i = 0; i < 8; i++) {
    f->element_colour[i][0] = f->element_colour[i][1] = f->element_colour[i][2] = 1.0f;
    f->element_size[i] = 1.0f;
  }
}

// The shading and the scene need a unit sun: a missing file or a zero vector falls back to the
// default direction rather than an unnormalised or undefined one.
static void normalise_sun() {
  float *v = track_lighting.sun_vector;
  float len = sqrtf(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  if (!(len > 0) || !isfinite(len)) {
    v[0] = v[1] = v[2] = 1.0f;
    len = sqrtf(3.0f);
  }
  v[0] /= len;
  v[1] /= len;
  v[2] /= len;
}

static const char *lighting_path;  // the file being read, for messages

static unsigned load_texture(const char *name, int with_gl) {
  if (!track_name_checked(name)) return 0;
  return with_gl ? texture_get(name) : 0;
}

// Reads " [ %f %f %f ] " into out, keeping the values it did not match. A line with a number
// that is not finite changes nothing.
static void read_vector(const char *arg, float out[3], int line, const char *key) {
  float v[3] = {out[0], out[1], out[2]};
  sscanf(arg, " [ %f %f %f ] ", &v[0], &v[1], &v[2]);
  if (!track_numbers_finite(v, 3)) {
    track_entry_refused(lighting_path, line, key, "a number is not finite");
    return;
  }
  memcpy(out, v, sizeof(v));
}

// One keyword line; 0 for a keyword that ends the reading.
static int lighting_line(const char *key, const char *arg, int line, LightFlare *flare,
                         int with_gl) {
  Lighting &l = track_lighting;
  if (!strcmp(key, "sun_vector")) {
    read_vector(arg, l.sun_vector, line, key);
  } else if (!strcmp(key, "sun_color")) {
    read_vector(arg, l.sun_colour, line, key);
  } else if (!strcmp(key, "ambient")) {
    read_vector(arg, l.ambient, line, key);
  } else if (!strcmp(key, "global_ambient")) {
    read_vector(arg, l.global_ambient, line, key);
  } else if (!strcmp(key, "sky_env")) {
    sky_env_texture = load_texture(arg, with_gl);
  } else if (!strcmp(key, "flare_element")) {
    float v[6];  // pair, colour r g b, size
    char name[1024];
    int got = sscanf(arg, " [ %f %f ] [ %f %f %f ] %f %1023s", &v[0], &v[1], &v[2], &v[3], &v[4],
                     &v[5], name);
    if (got < 7 || flare->element_count >= 8) return 1;
    if (!track_numbers_finite(v, 6)) {
      track_entry_refused(lighting_path, line, key, "a number is not finite");
      return 1;
    }
    int e = flare->element_count++;
    flare->element_pair[e][0] = v[0];
    flare->element_pair[e][1] = v[1];
    memcpy(flare->element_colour[e], v + 2, 3 * sizeof(float));
    flare->element_size[e] = v[5];
    flare->element_texture[e] = load_texture(name, with_gl);
  } else if (!strcmp(key, "flare_point") || !strcmp(key, "flare_vector")) {
    float v[3] = {flare->position[0], flare->position[1], flare->position[2]};
    sscanf(arg, " [ %f %f %f ] ", &v[0], &v[1], &v[2]);
    if (!track_numbers_finite(v, 3)) {
      // The flare is dropped with its elements, as if it had never been finished.
      track_entry_refused(lighting_path, line, key, "a number is not finite");
      flare_start(flare);
      return 1;
    }
    memcpy(flare->position, v, sizeof(v));
    flare->kind = !strcmp(key, "flare_point") ? 0 : 1;
    grow_array_append(light_flare_list, flare);
    flare_start(flare);
  } else if (!strcmp(key, "fog")) {
    float v[4];  // colour, density
    if (sscanf(arg, " [ %f %f %f ] %f ", &v[0], &v[1], &v[2], &v[3]) == 4) {
      // GL refuses a negative density, which would leave the previous track's fog in place.
      if (!track_numbers_finite(v, 4) || v[3] < 0) {
        track_entry_refused(lighting_path, line, key,
                            "a number is not finite or the density is negative");
        return 1;
      }
      memcpy(fog_colour, v, 3 * sizeof(float));
      fog_density = v[3];
    }
  } else {
    for (int i = 0; i < kSkyFaces; i++) {
      if (strcmp(key, kSkyKeys[i])) continue;
      sky_textures[i] = load_texture(arg, with_gl);
      return 1;
    }
    char text[1100];
    snprintf(text, sizeof(text), "Error reading lighting: Unknown identifier '%.950s'\n", key);
    message_log_print(text);
    return 0;
  }
  return 1;
}

static int lighting_parse(const char *path, int with_gl) {
  grow_array_free(light_flare_list);
  light_flare_list = grow_array_create(sizeof(LightFlare), 16);
  if (!light_flare_list) out_of_memory();
  track_lighting = kLightingDefaults;
  memset(sky_textures, 0, sizeof(sky_textures));
  sky_env_texture = 0;
  fog_density = 0;
  VfsFile *file = vfs_open(path, "rb");
  if (!file) {
    normalise_sun();
    return 0;
  }
  static LightFlare flare;
  flare_start(&flare);
  lighting_path = path;
  char line[1024];
  while (vfs_gets(file, line, sizeof(line))) {
    int line_number = vfs_line_number(file) - (strchr(line, '\n') ? 1 : 0);
    char *p = line;
    while (*p == ' ' || *p == '\t') p++;
    if (!*p || *p == '\r' || *p == '\n') continue;
    char *key = p;
    p += strcspn(p, " \t\r\n");
    char *arg = p;
    if (*p == ' ' || *p == '\t') {
      *p = 0;
      arg = p + 1;
      while (*arg == ' ' || *arg == '\t') arg++;
    } else {
      *p = 0;
    }
    arg[strcspn(arg, "\r\n")] = 0;
    if (!lighting_line(key, arg, line_number, &flare, with_gl)) break;
  }
  normalise_sun();
  vfs_close(file);
  return 1;
}

int lighting_read(const char *path) { return lighting_parse(path, 0); }

void lighting_load(const char *path) {
  if (!lighting_parse(path, 1)) return;
  for (int i = 0; i < kSkyFaces; i++)
    if (!sky_textures[i]) sky_textures[i] = texture_get(kSkyDefaults[i]);
  if (!sky_env_texture) sky_env_texture = texture_get("@sky-env.ppm");
  lighting_apply_fog();
}

// The track as a scene for the POV-Ray ray tracer: "track.pov" declares the statues, the
// billboards and the ground, and leaves camera and light to the user's own scene. The statues'
// pictures and the ground's are copied beside it, so the folder renders on its own wherever the
// game's data lies.
//
// POV-Ray's axes are left-handed and the game's right-handed: each declared object ends with
// its z turned (scale <1,1,-1>), so a picture rendered with the camera at the game's (x, y, z)
// placed at <x, y, -z> shows the track as the game does, not mirrored.
#include <ctype.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "editor/editor_local.h"
#include "platform/grow_array.h"
#include "platform/log.h"
#include "services/model.h"
#include "services/replacing_file.h"
#include "services/texture.h"
#include "services/vfs.h"
#include "terrain/terrain.h"
#include "terrain/track.h"

std::string pov_identifier(const char *name) {
  if (*name == '@') name++;
  const char *slash = strrchr(name, '/');
  if (slash) name = slash;
  const char *dot = strrchr(name, '.');
  size_t length = dot ? (size_t)(dot - name) : strlen(name);
  std::string id;
  if (length && isdigit((unsigned char)name[0])) id += '_';
  for (size_t i = 0; i < length; i++)
    id += isalnum((unsigned char)name[i]) ? name[i] : '_';
  return id;
}

void pov_write_identifier(VfsFile *file, const char *name) {
  vfs_puts(file, pov_identifier(name).c_str());
}

// A picture name goes inside a quoted POV-Ray string: a quote would end it and let the rest of
// a crafted name be read as directives, so such names (and backslashes, braces, '#' and control
// characters) are not written at all.
int pov_picture_name_ok(const char *name) {
  for (const char *p = name; *p; p++)
    if (*p == '"' || *p == '\\' || *p == '#' || *p == '{' || *p == '}' || (unsigned char)*p < 32)
      return 0;
  return vfs_name_stays_inside(name);
}

// The distinct models of the statues, in list order, each with an identifier of its own: two
// names that make the same identifier get "_2", "_3", ... so that neither hides the other.
struct PovModel {
  const ModelPart *model;
  std::string name;
  std::string id;
};

static std::vector<PovModel> statue_models() {
  std::vector<PovModel> models;
  for (int i = 0; statue_list && i < statue_list->count; i++) {
    const Statue &s = grow_array_get<Statue>(statue_list, i);
    if (!s.model) continue;
    const char *name = model_name(s.model);
    std::string text = name ? name : "";
    bool known = false;
    for (const PovModel &m : models) known |= m.name == text;
    if (known) continue;
    std::string id = pov_identifier(text.c_str());
    if (id.empty()) id = "_model";
    std::string unique = id;
    for (int k = 2;; k++) {
      bool taken = false;
      for (const PovModel &m : models) taken |= m.id == unique;
      if (!taken) break;
      unique = id + "_" + std::to_string(k);
    }
    models.push_back(PovModel{s.model, text, unique});
  }
  return models;
}

static const std::string &model_id(const std::vector<PovModel> &models, const ModelPart *model) {
  const char *name = model_name(model);
  std::string text = name ? name : "";
  for (const PovModel &m : models)
    if (m.name == text) return m.id;
  return models.front().id;
}

// The scene's own files beside it, which no picture copy may take.
static const char *const kSceneFiles[] = {"track.pov", "terrain.png"};

// Reads until count bytes are in or the data end (a compressed file comes a window at a time).
static int read_up_to(VfsFile *file, char *buffer, int count) {
  int total = 0;
  for (int n; total < count && (n = vfs_read(file, buffer + total, count - total)) > 0;)
    total += n;
  return total;
}

// 1 when the data names a and b open and hold the same bytes.
static int same_bytes(const char *a, const char *b) {
  VfsFile *fa = vfs_open(a, "rb");
  VfsFile *fb = vfs_open(b, "rb");
  int same = fa && fb;
  char ba[16384], bb[16384];
  while (same) {
    int na = read_up_to(fa, ba, sizeof ba), nb = read_up_to(fb, bb, sizeof bb);
    same = na == nb && memcmp(ba, bb, na) == 0;
    if (na == 0) break;
  }
  if (fa) vfs_close(fa);
  if (fb) vfs_close(fb);
  return same;
}

// Copies the data name from to the plain path to, where no file may be yet (new_file_open): 1
// when the copy is in place and starts as a picture of type ("ppm" or "png") does.
static int copy_new_picture(const char *from, const char *to, const char *type) {
  VfsFile *in = vfs_open(from, "rb");
  if (!in) return 0;
  ReplacingFile out;
  if (!new_file_open(to, &out)) {
    vfs_close(in);
    return 0;
  }
  char buffer[65536];
  int count, total = 0, ok = 1, magic = 0;
  while (ok && (count = vfs_read(in, buffer, sizeof buffer)) > 0) {
    if (total == 0 && strcmp(type, "ppm") == 0)
      magic = count >= 2 && buffer[0] == 'P' && (buffer[1] == '6' || buffer[1] == '3');
    else if (total == 0)
      magic = count >= 4 && memcmp(buffer, "\x89PNG", 4) == 0;
    ok = vfs_write(out.file, buffer, count) == count;
    total += count;
  }
  vfs_close(in);
  if (!ok || !magic) {
    replacing_file_abandon(&out);
    return 0;
  }
  return replacing_file_commit(&out);
}

// Puts the statue picture texture (a data name, from an archive or a folder) beside
// "track.pov" in folder under plain, its name in the scene, so that the export folder renders on
// its own. The export replaces no file it did not write: a name the track's data already has
// (its own files, the robots' lines, the scene itself, in any search folder or archive) is left
// out unless it holds this very picture, and a copy only ever lands where no file is. 1 when the
// picture is there; pictures placed in this export are not looked at again.
static int place_picture(const char *texture, const char *plain, const char *type,
                         const char *folder, std::vector<std::string> *placed) {
  for (const std::string &done : *placed)
    if (done == plain) return 1;
  int taken = 0;
  for (const char *own : kSceneFiles) taken |= strcmp(plain, own) == 0;
  std::string data = std::string("@") + track_dir + "/" + plain;
  VfsFile *file = vfs_open(data.c_str(), "rb");
  int there = file != nullptr;
  if (file) vfs_close(file);
  if (there) taken |= !same_bytes(data.c_str(), texture);
  if (taken) {
    log_printf("Warning: picture '%.900s' left out: the track has a file of that name\n", plain);
    return 0;
  }
  std::string path = std::string(folder) + "/" + plain;
  struct stat st;
  // The same picture already beside the scene is an earlier export's copy.
  int ok = (there && lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) ||
           copy_new_picture(texture, path.c_str(), type);
  if (!ok) {
    log_printf("Warning: can't copy picture '%.900s' beside track.pov\n", plain);
    return 0;
  }
  placed->push_back(plain);
  return 1;
}

static void write_statues(VfsFile *file, const char *folder) {
  std::vector<PovModel> models = statue_models();
  if (models.empty() && (!statue_list || !statue_list->count)) return;
  for (const PovModel &m : models) {
    vfs_printf(file, "#declare %s = ", m.id.c_str());
    model_write_pov_mesh2(m.model, file);
  }
  std::vector<std::string> placed;
  vfs_printf(file, "#declare statues = union {\n");
  for (int i = 0; i < statue_list->count; i++) {
    const Statue &s = grow_array_get<Statue>(statue_list, i);
    if (!s.model) continue;
    vfs_printf(file, "\tobject {\n\t\t%s\n", model_id(models, s.model).c_str());
    const char *texture = s.texture ? texture_name(s.texture) : nullptr;
    if (texture && *texture) {
      const char *plain = texture[0] == '@' ? texture + 1 : texture;
      size_t n = strlen(plain);
      const char *type = n >= 5 && strcmp(plain + n - 4, ".ppm") == 0 ? "ppm" : "png";
      if (!pov_picture_name_ok(plain))
        log_printf("Warning: ignoring file name '%.900s'\n", plain);
      else if (place_picture(texture, plain, type, folder, &placed))
        vfs_printf(file,
                   "\t\ttexture { uv_mapping pigment { image_map { %s \"%s\"} } scale <1,-1,1> }\n",
                   type, plain);
    }
    const float *r = s.orientation;
    vfs_printf(file, "\t\tmatrix <%f,%f,%f,%f,%f,%f,%f,%f,%f,0,0,0>\n", r[0], r[3], r[6], r[1],
               r[4], r[7], r[2], r[5], r[8]);
    vfs_printf(file, "\t\ttranslate <%f,%f,%f>\n", s.x, s.y, s.z);
    vfs_printf(file, "\t}\n");
  }
  vfs_printf(file, "\tscale <1,1,-1>\n}\n");
}

static void write_billboards(VfsFile *file) {
  vfs_printf(file, "#declare billboards = union {\n");
  for (int i = 0; billboard_list && i < billboard_list->count; i++) {
    const Billboard &b = grow_array_get<Billboard>(billboard_list, i);
    const char *texture = b.texture ? texture_name(b.texture) : nullptr;
    if (!texture || !*texture) continue;
    vfs_printf(file, "object {\n\t%s()\n\ttranslate <%f,%f,%f>\n}\n",
               pov_identifier(texture).c_str(), b.x, b.y, b.z);
  }
  vfs_printf(file, "\tscale <1,1,-1>\n}\n");
}

// The ground's height picture that the scene reads, beside it in folder. A folder that lacks
// one (a track never saved in the editor keeps its ground in the base archive) gets a copy of
// the track's own, so that the export renders and the next load reads the same ground; one that
// is there is never written over. 1 when the picture is there.
static int place_ground_picture(const char *folder) {
  std::string path = std::string(folder) + "/terrain.png";
  std::string data = std::string("@") + track_dir + "/terrain.png";
  struct stat st;
  // A picture that came meanwhile is kept, and it is there.
  if ((lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) ||
      copy_new_picture(data.c_str(), path.c_str(), "png") ||
      (lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)))
    return 1;
  log_printf("Warning: can't copy 'terrain.png' beside track.pov\n");
  return 0;
}

int editor_export_pov() {
  const Terrain *t = editor.terrain ? editor.terrain : track_terrain;
  if (!track_dir || !t) return 0;
  char name[1024];
  snprintf(name, sizeof name, "%s/track.pov", track_dir);
  ReplacingFile out;
  if (!replacing_file_open(name, &out)) return 0;
  // The folder that took the scene takes its pictures.
  std::string folder = out.final_path;
  folder.resize(folder.rfind('/'));
  VfsFile *file = out.file;
  vfs_printf(file,
             "// Game coordinates with z turned for POV-Ray's left-handed axes: a camera at the "
             "game's (x, y, z) goes at <x, y, -z>.\n");
  write_statues(file, folder.c_str());
  write_billboards(file);
  vfs_printf(file, "#declare ground = height_field {\n\tpng \"terrain.png\"\n");
  vfs_printf(file, "\tscale <1, 1, -1>\n\ttranslate <0, 0, 1>\n\tscale <%f,%f,%f>\n", t->extent,
             t->max_height - t->min_height, t->extent);
  vfs_printf(file, "\ttranslate <0,%f,0>\n\tscale <1,1,-1>\n}\n", t->min_height);
  int ok = replacing_file_commit(&out);
  return place_ground_picture(folder.c_str()) && ok;
}

// The track as a scene for the POV-Ray ray tracer: "track.pov" declares the statues, the
// billboards and the ground, and leaves camera and light to the user's own scene. Every picture
// it reads, the ground's included, is copied into a folder of its own beside it, so the export
// renders on its own wherever the game's data lies, and the track's next load reads none of it.
//
// POV-Ray's axes are left-handed and the game's right-handed: each declared object ends with
// its z turned (scale <1,1,-1>), so a picture rendered with the camera at the game's (x, y, z)
// placed at <x, y, -z> shows the track as the game does, not mirrored.
#include <ctype.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "editor/editor_local.h"
#include "platform/grow_array.h"
#include "platform/log.h"
#include "services/model.h"
#include "services/replacing_file.h"
#include "services/small.h"
#include "services/texture.h"
#include "services/vfs.h"
#include "terrain/terrain.h"
#include "terrain/track.h"

// Every word POV-Ray 3.7 keeps for itself: its keywords, and the identifiers it declares for
// every scene (image_width, clock_delta, ...), which a scene must not declare again. None of
// them may name a mesh the scene declares or a macro it calls. Sorted byte-wise.
const char *const kPovReservedWords[] = {
    "aa_level", "aa_threshold", "abs", "absorption", "accuracy", "acos", "acosh", "adaptive",
    "adc_bailout", "agate", "agate_turb", "albedo", "all", "all_intersections", "alpha", "altitude",
    "always_sample", "ambient", "ambient_light", "angle", "anisotropy", "aoi", "aperture", "append",
    "arc_angle", "area_illumination", "area_light", "array", "asc", "ascii", "asin", "asinh",
    "assumed_gamma", "atan", "atan2", "atanh", "autostop", "average", "b_spline", "background",
    "bezier_spline", "bicubic_patch", "bitwise_and", "bitwise_or", "bitwise_xor", "black_hole",
    "blob", "blue", "blur_samples", "bmp", "bokeh", "bounded_by", "box", "boxed", "bozo", "break",
    "brick", "brick_size", "brightness", "brilliance", "bump_map", "bump_size", "bumps", "camera",
    "case", "caustics", "ceil", "cells", "charset", "checker", "chr", "circular", "clipped_by",
    "clock", "clock_delta", "clock_on", "collect", "color", "color_map", "colour", "colour_map",
    "component", "composite", "concat", "cone", "confidence", "conic_sweep", "conserve_energy",
    "contained_by", "control0", "control1", "coords", "cos", "cosh", "count", "crackle", "crand",
    "cube", "cubic", "cubic_spline", "cubic_wave", "cutaway_textures", "cylinder", "cylindrical",
    "datetime", "debug", "declare", "default", "defined", "degrees", "density", "density_file",
    "density_map", "dents", "deprecated", "df3", "difference", "diffuse", "dimension_size",
    "dimensions", "direction", "disc", "dispersion", "dispersion_samples", "dist_exp", "distance",
    "div", "double_illuminate", "dtag", "eccentricity", "else", "elseif", "emission", "end",
    "error", "error_bound", "evaluate", "exp", "expand_thresholds", "exponent", "exr", "exterior",
    "extinction", "face_indices", "facets", "fade_color", "fade_colour", "fade_distance",
    "fade_power", "falloff", "falloff_angle", "false", "fclose", "file_exists", "filter",
    "final_clock", "final_frame", "finish", "fisheye", "flatness", "flip", "floor", "focal_point",
    "fog", "fog_alt", "fog_offset", "fog_type", "fopen", "for", "form", "frame_number", "frequency",
    "fresnel", "function", "gamma", "gather", "gif", "global_lights", "global_settings", "gradient",
    "granite", "gray", "gray_threshold", "green", "hdr", "height_field", "hexagon", "hf_gray_16",
    "hierarchy", "hollow", "hypercomplex", "if", "ifdef", "iff", "ifndef", "image_height",
    "image_map", "image_pattern", "image_width", "importance", "include", "initial_clock",
    "initial_frame", "input_file_name", "inside", "inside_vector", "int", "interior",
    "interior_texture", "internal", "interpolate", "intersection", "intervals", "inverse", "ior",
    "irid", "irid_wavelength", "isosurface", "jitter", "jpeg", "julia", "julia_fractal", "lambda",
    "lathe", "leopard", "light_group", "light_source", "linear_spline", "linear_sweep", "ln",
    "load_file", "local", "location", "log", "look_at", "looks_like", "low_error_factor", "macro",
    "magnet", "major_radius", "mandel", "map_type", "marble", "material", "material_map", "matrix",
    "max", "max_extent", "max_gradient", "max_intersections", "max_iteration", "max_sample",
    "max_trace", "max_trace_level", "maximum_reuse", "media", "media_attenuation",
    "media_interaction", "merge", "mesh", "mesh2", "mesh_camera", "metallic", "method", "metric",
    "min", "min_extent", "minimum_reuse", "mm_per_unit", "mod", "mortar", "natural_spline",
    "nearest_count", "no", "no_bump_scale", "no_image", "no_radiosity", "no_reflection",
    "no_shadow", "noise_generator", "normal", "normal_indices", "normal_map", "normal_vectors",
    "now", "number_of_sides", "number_of_tiles", "number_of_waves", "object", "octaves", "off",
    "offset", "omega", "omnimax", "on", "once", "onion", "open", "orient", "orientation",
    "orthographic", "ovus", "panoramic", "parallel", "parametric", "pass_through", "pattern",
    "pavement", "perspective", "pgm", "phase", "phong", "phong_size", "photons", "pi", "pigment",
    "pigment_map", "pigment_pattern", "planar", "plane", "png", "point_at", "poly", "poly_wave",
    "polygon", "polynomial", "pot", "pow", "ppm", "precision", "precompute", "premultiplied",
    "pretrace_end", "pretrace_start", "prism", "prod", "projected_through", "pwr",
    "quadratic_spline", "quadric", "quartic", "quaternion", "quick_color", "quick_colour",
    "quilted", "radial", "radians", "radiosity", "radius", "rainbow", "ramp_wave", "rand", "range",
    "ratio", "read", "reciprocal", "recursion_limit", "red", "reflection", "reflection_exponent",
    "refraction", "render", "repeat", "rgb", "rgbf", "rgbft", "rgbt", "right", "ripples", "rotate",
    "roughness", "samples", "save_file", "scale", "scallop_wave", "scattering", "seed", "select",
    "shadowless", "sin", "sine_wave", "sinh", "sint16be", "sint16le", "sint32be", "sint32le",
    "sint8", "size", "sky", "sky_sphere", "slice", "slope", "slope_map", "smooth",
    "smooth_triangle", "solid", "sor", "spacing", "specular", "sphere", "sphere_sweep", "spherical",
    "spiral1", "spiral2", "spline", "split_union", "spotlight", "spotted", "sqr", "sqrt", "square",
    "srgb", "srgbf", "srgbft", "srgbt", "statistics", "steps", "str", "strcmp", "strength",
    "strlen", "strlwr", "strupr", "sturm", "substr", "subsurface", "sum", "superellipsoid",
    "switch", "sys", "t", "tan", "tanh", "target", "text", "texture", "texture_list", "texture_map",
    "tga", "thickness", "threshold", "tiff", "tightness", "tile2", "tiles", "tiling", "tolerance",
    "toroidal", "torus", "trace", "transform", "translate", "translucency", "transmit", "triangle",
    "triangle_wave", "triangular", "true", "ttf", "turb_depth", "turbulence", "type", "u",
    "u_steps", "uint16be", "uint16le", "uint8", "ultra_wide_angle", "undef", "union", "up",
    "use_alpha", "use_color", "use_colour", "use_index", "utf8", "uv_indices", "uv_mapping",
    "uv_vectors", "v", "v_steps", "val", "variance", "vaxis_rotate", "vcross", "vdot", "version",
    "vertex_vectors", "vlength", "vnormalize", "vrotate", "vstr", "vturbulence", "warning", "warp",
    "water_level", "waves", "while", "width", "wood", "wrinkles", "write", "x", "xyz", "y", "yes",
    "z",
};
const int kPovReservedWordCount = (int)(sizeof kPovReservedWords / sizeof *kPovReservedWords);

int pov_reserved_word(const char *word) {
  const char *const *end = kPovReservedWords + kPovReservedWordCount;
  const char *const *at = std::lower_bound(
      kPovReservedWords, end, word, [](const char *a, const char *b) { return strcmp(a, b) < 0; });
  return at != end && strcmp(*at, word) == 0;
}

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
  // A model at the top of a folder, "@cone.qm", would otherwise be a keyword; those in a track's
  // folder already start with the '_' of their '/'.
  if (pov_reserved_word(id.c_str())) id.insert(0, 1, '_');
  if (id.size() > kPovIdentifierMax) id.resize(kPovIdentifierMax);
  return id;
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

// The names the scene declares itself, which no model or picture may take.
static const char kStatuesId[] = "statues";
static const char kBillboardsId[] = "billboards";
static const char kGroundId[] = "ground";

enum PovNameKind { POV_MODEL, POV_PICTURE };

// The identifiers of one scene in one table, so that no two things share one: a model's mesh and
// a picture's macro are given theirs when first met, models first. Each keeps the identifier its
// file name makes unless the scene or a thing met before holds it; then it gets "_2", "_3", ...
// (cut to stay within POV-Ray's length), the first number that nothing holds either.
struct PovNames {
  std::map<std::pair<PovNameKind, std::string>, std::string> given;  // by kind and file name
  std::set<std::string> taken;  // every identifier of the scene, its own names included
  std::map<std::string, int> next_number;  // by identifier made, the number to try next
};

static PovNames scene_names() {
  PovNames names;
  names.taken = {kStatuesId, kBillboardsId, kGroundId};
  return names;
}

// The identifier of the model or picture of file name source; *first (when given) says whether
// this call gave it.
static std::string pov_name(PovNames *names, PovNameKind kind, const std::string &source,
                            bool *first = nullptr) {
  auto key = std::make_pair(kind, source);
  auto known = names->given.find(key);
  if (first) *first = known == names->given.end();
  if (known != names->given.end()) return known->second;
  std::string id = pov_identifier(source.c_str());
  if (id.empty()) id = kind == POV_MODEL ? "_model" : "_picture";
  std::string unique = id;
  int &k = names->next_number.emplace(id, 2).first->second;
  while (names->taken.count(unique) || pov_reserved_word(unique.c_str())) {
    std::string number = "_" + std::to_string(k++);
    unique = id.substr(0, kPovIdentifierMax - number.size()) + number;
  }
  names->taken.insert(unique);
  names->given.emplace(key, unique);
  return unique;
}

static std::string model_source(const ModelPart *model) {
  const char *name = model_name(model);
  return name ? name : "";
}

// The folder beside "track.pov" that holds every picture the scene reads, the ground's included.
// The track's load never looks inside it, so no copy there can stand in for a file of the track,
// whatever the picture is called: copies beside the scene once took the place of the robots'
// lines or the gates, and a copy of the ground would have kept the archive's ground from view.
static const char kPictureFolder[] = "track.pov.d";

// The ground picture's copy: the name the scene reads the heights from.
static const char kGroundCopy[] = "terrain.png";

// Reasons for the message log, where the export could not write in the home folder.
static void report_failure(const char *what, const char *reason) {
  // Names cut short, so that the reason stays on the on-screen line.
  char line[256];
  snprintf(line, sizeof line, "Can't write '%.40s/%.40s': %.100s", track_dir, what, reason);
  message_log_print(line);
}

static const char *errno_reason() { return errno ? strerror(errno) : "can't be written"; }

// A write the home folder did not take, with its reason, unless the file layer has named a link
// that stopped it on the message line already (a refusal since refusals_before).
static void report_not_written(const std::string &what, unsigned refusals_before) {
  if (vfs_refused_link_count() == refusals_before) report_failure(what.c_str(), errno_reason());
}

// A picture the export has placed, by the texture name it came from.
struct PlacedPicture {
  std::string texture;
  std::string copy;  // its name in kPictureFolder, empty when it was left out
};

// The copy's name for a picture: its data name flattened into one safe file name (letters,
// digits, '-', '_' and '.'; never a leading '.'), cut short, ending in the image type, and
// numbered when another picture of this export has that name already (the ground included).
static std::string copy_name(const char *plain, const char *type,
                             const std::vector<PlacedPicture> &placed) {
  std::string stem;
  for (const char *p = plain; *p && stem.size() < 100; p++)
    stem += isalnum((unsigned char)*p) || *p == '-' || *p == '_' || *p == '.' ? *p : '_';
  if (stem.empty() || stem[0] == '.') stem.insert(0, 1, '_');
  std::string ending = std::string(".") + type;
  if (stem.size() >= ending.size() && stem.compare(stem.size() - ending.size(), ending.size(),
                                                   ending) == 0)
    stem.resize(stem.size() - ending.size());
  std::string name = stem + ending;
  for (int k = 2;; k++) {
    bool taken = name == kGroundCopy;
    for (const PlacedPicture &done : placed) taken |= done.copy == name;
    if (!taken) return name;
    name = stem + "-" + std::to_string(k) + ending;
  }
}

enum CopyResult { COPY_LEFT_OUT = -1, COPY_NOT_WRITTEN = 0, COPY_DONE = 1 };

// Copies the data name from to the plain path to, replacing an earlier copy whole. COPY_DONE
// when it is in place; COPY_LEFT_OUT when from cannot be read or does not start as a picture of
// type ("ppm" or "png") does; COPY_NOT_WRITTEN when the home folder did not take it.
static CopyResult copy_picture(const char *from, const char *to, const char *type) {
  VfsFile *in = vfs_open(from, "rb");
  if (!in) return COPY_LEFT_OUT;
  ReplacingFile out;
  errno = 0;
  if (!saving_file_open(to, &out)) {
    vfs_close(in);
    return COPY_NOT_WRITTEN;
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
  if (!magic) {
    replacing_file_abandon(&out);
    return COPY_LEFT_OUT;
  }
  if (!ok) {
    replacing_file_abandon(&out);
    return COPY_NOT_WRITTEN;
  }
  errno = 0;
  return replacing_file_commit(&out) ? COPY_DONE : COPY_NOT_WRITTEN;
}

// The export's writing: the plain path of the track's folder in the home folder, the pictures
// placed so far, the identifiers given so far, and whether every write there went through.
struct PovExport {
  std::string folder;
  std::vector<PlacedPicture> placed;
  PovNames names;
  int written;
};

// Puts the statue picture texture (a data name, from a search folder or an archive) into the
// picture folder; returns its name there, or empty when it is left out (logged) or could not be
// written (then ex->written is 0, with the reason in the message log).
static std::string place_picture(PovExport *ex, const char *texture, const char *plain,
                                 const char *type) {
  for (const PlacedPicture &done : ex->placed)
    if (done.texture == texture) return done.copy;
  PlacedPicture picture{texture, copy_name(plain, type, ex->placed)};
  std::string path = ex->folder + "/" + kPictureFolder + "/" + picture.copy;
  unsigned refusals = vfs_refused_link_count();
  CopyResult result = copy_picture(texture, path.c_str(), type);
  if (result == COPY_NOT_WRITTEN) {
    report_not_written(std::string(kPictureFolder) + "/" + picture.copy, refusals);
    ex->written = 0;
  } else if (result == COPY_LEFT_OUT) {
    log_printf("Warning: picture '%.900s' left out: it can't be read as %s\n", plain, type);
  }
  if (result != COPY_DONE) picture.copy.clear();
  ex->placed.push_back(picture);
  return picture.copy;
}

static void write_statues(VfsFile *file, PovExport *ex) {
  if (!statue_list || !statue_list->count) return;
  // Each distinct model is declared once, before the statues that wear it.
  for (int i = 0; i < statue_list->count; i++) {
    const Statue &s = grow_array_get<Statue>(statue_list, i);
    if (!s.model) continue;
    bool first = false;
    std::string id = pov_name(&ex->names, POV_MODEL, model_source(s.model), &first);
    if (!first) continue;
    vfs_printf(file, "#declare %s = ", id.c_str());
    model_write_pov_mesh2(s.model, file);
  }
  vfs_printf(file, "#declare %s = union {\n", kStatuesId);
  for (int i = 0; i < statue_list->count; i++) {
    const Statue &s = grow_array_get<Statue>(statue_list, i);
    if (!s.model) continue;
    vfs_printf(file, "\tobject {\n\t\t%s\n",
               pov_name(&ex->names, POV_MODEL, model_source(s.model)).c_str());
    const char *texture = s.texture ? texture_name(s.texture) : nullptr;
    if (texture && *texture) {
      const char *plain = texture[0] == '@' ? texture + 1 : texture;
      size_t n = strlen(plain);
      const char *type = n >= 5 && strcmp(plain + n - 4, ".ppm") == 0 ? "ppm" : "png";
      if (!pov_picture_name_ok(plain))
        log_printf("Warning: ignoring file name '%.900s'\n", plain);
      else if (std::string copy = place_picture(ex, texture, plain, type); !copy.empty())
        vfs_printf(file,
                   "\t\ttexture { uv_mapping pigment { image_map { %s \"%s/%s\"} } scale <1,-1,1> "
                   "}\n",
                   type, kPictureFolder, copy.c_str());
    }
    const float *r = s.orientation;
    vfs_printf(file, "\t\tmatrix <%f,%f,%f,%f,%f,%f,%f,%f,%f,0,0,0>\n", r[0], r[3], r[6], r[1],
               r[4], r[7], r[2], r[5], r[8]);
    vfs_printf(file, "\t\ttranslate <%f,%f,%f>\n", s.x, s.y, s.z);
    vfs_printf(file, "\t}\n");
  }
  vfs_printf(file, "\tscale <1,1,-1>\n}\n");
}

// Each billboard calls its picture's macro, which the user's own scene defines.
static void write_billboards(VfsFile *file, PovExport *ex) {
  vfs_printf(file, "#declare %s = union {\n", kBillboardsId);
  for (int i = 0; billboard_list && i < billboard_list->count; i++) {
    const Billboard &b = grow_array_get<Billboard>(billboard_list, i);
    const char *texture = b.texture ? texture_name(b.texture) : nullptr;
    if (!texture || !*texture) continue;
    vfs_printf(file, "object {\n\t%s()\n\ttranslate <%f,%f,%f>\n}\n",
               pov_name(&ex->names, POV_PICTURE, texture).c_str(), b.x, b.y, b.z);
  }
  vfs_printf(file, "\tscale <1,1,-1>\n}\n");
}

// 1 when the picture folder, the plain path path, is a folder of its own and not a link that
// would take the copies out of the home folder, else 0 with the reason in the message log. A
// missing one is made with make, and passes without (it is made once its track folder is there).
static int picture_folder_ready(const std::string &path, int make) {
  struct stat st;
  errno = 0;
  if (lstat(path.c_str(), &st) != 0) {
    if (errno == ENOENT && !make) return 1;
    if (errno != ENOENT || mkdir(path.c_str(), 0777) != 0 || lstat(path.c_str(), &st) != 0) {
      report_failure(kPictureFolder, errno_reason());
      return 0;
    }
  }
  if (!S_ISDIR(st.st_mode)) {
    report_failure(kPictureFolder, "not a folder");
    return 0;
  }
  return 1;
}

int editor_export_pov() {
  const Terrain *t = editor.terrain ? editor.terrain : track_terrain;
  if (!track_dir || !t) return 0;
  // Only ever in the home folder: a track that lives in the data folder or an archive gets its
  // scene in the home folder's folder of that name, and where that cannot be written, none.
  const char *home = vfs_home_folder();
  char *folder = home && vfs_name_stays_inside(track_dir) ? path_join(home, track_dir) : nullptr;
  if (!folder) {
    report_failure("track.pov", home ? "the name leaves the home folder" : "no home folder");
    return 0;
  }
  PovExport ex{folder, {}, scene_names(), 1};
  free(folder);
  std::string scene = ex.folder + "/track.pov";
  std::string pictures = ex.folder + "/" + kPictureFolder;
  // A folder that will not take the pictures is refused before anything is written.
  if (!picture_folder_ready(pictures, 0)) return 0;
  ReplacingFile out;
  errno = 0;
  unsigned refusals = vfs_refused_link_count();
  if (!saving_file_open(scene.c_str(), &out)) {
    report_not_written("track.pov", refusals);
    return 0;
  }
  if (!picture_folder_ready(pictures, 1)) {
    replacing_file_abandon(&out);
    return 0;
  }
  // The ground as the track's load reads it, from the home folder or the base archive.
  std::string ground = std::string("@") + track_dir + "/terrain.png";
  std::string ground_copy = pictures + "/" + kGroundCopy;
  CopyResult ground_result = copy_picture(ground.c_str(), ground_copy.c_str(), "png");
  if (ground_result == COPY_NOT_WRITTEN) {
    report_not_written(std::string(kPictureFolder) + "/" + kGroundCopy, refusals);
    replacing_file_abandon(&out);
    return 0;
  }
  if (ground_result == COPY_LEFT_OUT) {
    // A ground kept in "terrain.hf" alone has no picture until the editor saves the track.
    char line[kMessageLogLineSize];
    snprintf(line, sizeof line, "Can't open '%.100s'", ground.c_str() + 1);
    message_log_print(line);
  }
  VfsFile *file = out.file;
  vfs_printf(file,
             "// Game coordinates with z turned for POV-Ray's left-handed axes: a camera at the "
             "game's (x, y, z) goes at <x, y, -z>.\n");
  write_statues(file, &ex);
  write_billboards(file, &ex);
  vfs_printf(file, "#declare %s = height_field {\n\tpng \"%s/%s\"\n", kGroundId,
             kPictureFolder, kGroundCopy);
  vfs_printf(file, "\tscale <1, 1, -1>\n\ttranslate <0, 0, 1>\n\tscale <%f,%f,%f>\n", t->extent,
             t->max_height - t->min_height, t->extent);
  vfs_printf(file, "\ttranslate <0,%f,0>\n\tscale <1,1,-1>\n}\n", t->min_height);
  if (!ex.written) {
    replacing_file_abandon(&out);
    return 0;
  }
  errno = 0;
  refusals = vfs_refused_link_count();
  if (!replacing_file_commit(&out)) {
    report_not_written("track.pov", refusals);
    return 0;
  }
  return ground_result == COPY_DONE;
}

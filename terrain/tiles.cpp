// Ground tiles: the "tileinfo" and legacy "texturelist" files that give every tile kind its
// picture, friction and rolling-resistance curves and dirt-spray kinds, the corner-material codes
// the editor paints transitions with, and the tile map.
#include <float.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "services/small.h"
#include "services/texture.h"
#include "services/vfs.h"
#include "terrain/terrain.h"
#include "terrain/terrain_local.h"

// Turns the text of a tile table into the record's per-tile arrays, then ties tiles together by
// name. Lines fill a PendingTile, commit_tile copies it to index tile_count, and relate_tiles runs
// last because a name may refer to a tile listed further down. Both parsers fetch pictures
// according to rendering_method, so the method has to be chosen before they run. The tile map
// comes after the table, since reading it limits every byte to the tiles that exist.
static const float kMinCurveSpeed = 9.5367431640625e-07f;  // 2^-20: speed 0 would end a curve

// A tile being described by the lines before its "addtile".
struct PendingTile {
  // Filled for the copy and framebuffer methods; the other methods fill image instead. The unused
  // one keeps the zero from pending_start.
  unsigned texture;
  const uint8_t *image;
  int image_width, image_height;
  float friction[kCurvePoints][2];     // value, speed
  int friction_count;
  float roll[kCurvePoints][3];         // a, b, speed
  int roll_count;
  RoostType roost[kRoostSlots];
  int roost_count;
  char name[1024];                     // the picture's name after its last '/'
};

// Copied into every slot by roost_defaults, so a parser sets it before its first pending_start.
static unsigned roost_default_texture;

// Kind 0 marks an unused slot. A "roost" line raises it to 1, and a nonzero "splash=" to 2.
static void roost_defaults(RoostType *r) {
  r->kind = 0;
  r->texture = roost_default_texture;
  r->count = 10.0f;
  r->dig = 1.0f;
  r->slip_threshold = 4.0f;
  r->slow_angle = 1.5707964f;
  r->fast_angle = 0.19634955f;
  r->slow_speed = 0.0f;
  r->fast_speed = 64.0f;
  r->size = 0.25f;
  r->grow = 4.0f;
  r->drag = 0.5f;
  r->vertical_scale = 1.0f;
  r->randomize = 15.0f;
  for (int i = 0; i < 4; i++) r->colour[i] = 255;
  r->fade[0] = r->fade[1] = r->fade[2] = 0;
  r->fade[3] = -2;
}

// Curves of a tile given no points: one point at speed 1 ft/s, the rest ending the curve.
static void default_curves(Terrain *t, int tile) {
  for (int i = 0; i < kCurvePoints; i++) {
    t->friction_value[tile][i] = 1.0f;
    t->friction_speed[tile][i] = i == 0 ? 1.0f : 0.0f;
    t->roll_resist_coef[tile][i][0] = 5.0f;
    t->roll_resist_coef[tile][i][1] = 15.0f;
    t->roll_resist_speed[tile][i] = i == 0 ? 1.0f : 0.0f;
  }
}

void tiles_reset(Terrain *t) {
  t->tile_count = 0;
  for (int tile = 0; tile < kMaxTiles; tile++) {
    default_curves(t, tile);
    for (int s = 0; s < kRoostSlots; s++) roost_defaults(&t->roost_types[tile][s]);
    // Base and other are both the tile itself, so every corner decodes to it whatever the mask:
    // tile 3 gives 0x30300.
    t->tile_relations[tile] = (tile << 16) | (tile << 8);
    t->tile_textures[tile] = 0;
    t->tile_images[tile] = nullptr;
    t->tile_image_width[tile] = t->tile_image_height[tile] = 0;
  }
}

// The slots need their defaults again after the memset, which would otherwise leave count, size
// and the rest at 0.
static void pending_start(PendingTile *p) {
  memset(p, 0, sizeof(*p));
  for (int s = 0; s < kRoostSlots; s++) roost_defaults(&p->roost[s]);
}

static void warn(const char *text) { message_log_print(text); }

// A double truncated to an int and kept in its low 8 bits, as colour and fade bytes are.
static int low_byte(double v) {
  // Converting a NaN or an out-of-range double to int is undefined, so the test is written to fail
  // for NaN too, and such values become 0.
  if (!(v > -2147483648.0 && v < 2147483648.0)) return 0;
  return (int)v & 255;
}

static const char *base_name(const char *name) {
  const char *slash = strrchr(name, '/');
  return slash ? slash + 1 : name;
}

// Loads a tile picture: an image for software composition (and for loads without GL), else a
// texture.
static void load_picture(const Terrain *t, const char *name, PendingTile *p) {
  // Stored before the name is checked, so a tile whose picture is refused still takes part in the
  // name relations.
  snprintf(p->name, sizeof(p->name), "%s", base_name(name));
  // The tile goes on without a picture instead of being dropped, which keeps the numbers of later
  // tiles in step with the tile map.
  if (!track_name_checked(name)) {
    p->texture = 0;
    p->image = nullptr;
    p->image_width = p->image_height = 0;
    return;
  }
  if (t->rendering_method == kRenderingCopy || t->rendering_method == kRenderingFramebuffer) {
    p->texture = texture_get(name);
  } else {
    unsigned char *pixels = nullptr;
    if (image_get(name, &pixels, &p->image_width, &p->image_height)) {
      p->image = pixels;
    } else {
      p->image = nullptr;
      p->image_width = p->image_height = 0;
    }
  }
}

// Sorts n points of size floats by their last float, ascending; equal speeds keep their order.
static void sort_points(float *points, int n, int size) {
  for (int i = 1; i < n; i++) {
    // Room for the widest point (a, b, speed), so size may be at most 3. The speed sits at index
    // size - 1.
    float key[3];
    memcpy(key, points + i * size, size * sizeof(float));
    int j = i - 1;
    while (j >= 0 && points[j * size + size - 1] > key[size - 1]) {
      memcpy(points + (j + 1) * size, points + j * size, size * sizeof(float));
      j--;
    }
    memcpy(points + (j + 1) * size, key, size * sizeof(float));
  }
}

// Copies the pending tile to the end of the table. The caller makes sure tile_count is below
// kMaxTiles, as nothing here checks it. names[tile] is kept for relate_tiles, which needs the
// whole list.
static void commit_tile(Terrain *t, PendingTile *p, char names[][1024]) {
  int tile = t->tile_count;
  t->tile_textures[tile] = p->texture;
  t->tile_images[tile] = p->image;
  t->tile_image_width[tile] = p->image_width;
  t->tile_image_height[tile] = p->image_height;
  // Points may be listed in any order in the file; the record holds them by rising speed.
  sort_points(&p->friction[0][0], p->friction_count, 2);
  sort_points(&p->roll[0][0], p->roll_count, 3);
  // Runs before the points are copied because it sets every speed after the first to 0. Points at
  // speeds 5 and 20 thus become 5, 20, 0, ..., and the 0 ends the curve. A curve with all
  // kCurvePoints points has no closing 0.
  default_curves(t, tile);
  if (p->friction_count > 0) t->friction_speed[tile][0] = 0;
  for (int i = 0; i < p->friction_count; i++) {
    t->friction_value[tile][i] = p->friction[i][0];
    t->friction_speed[tile][i] = p->friction[i][1];
  }
  if (p->roll_count > 0) t->roll_resist_speed[tile][0] = 0;
  for (int i = 0; i < p->roll_count; i++) {
    t->roll_resist_coef[tile][i][0] = p->roll[i][0];
    t->roll_resist_coef[tile][i][1] = p->roll[i][1];
    t->roll_resist_speed[tile][i] = p->roll[i][2];
  }
  memcpy(t->roost_types[tile], p->roost, sizeof(p->roost));
  memcpy(names[tile], p->name, sizeof(p->name));
  t->tile_count = tile + 1;
}

struct RoostKey {
  const char *key;
  int field;  // index into the float fields below, or one of the byte kinds
};

// The negative kinds stay clear of the float indices 0..11, and the colour and fade kinds have the
// channel 0..3 added. roost_word tests kKeyFade before kKeyColour because fade values also pass
// the colour test.
enum { kKeyTexture = -1, kKeySplash = -2, kKeyColour = 100, kKeyFade = 200 };

// The order of this array is what the numbers 0..11 in kRoostKeys refer to, so a field added in
// the middle means renumbering the table. The index is not checked.
static float *roost_float(RoostType *r, int field) {
  float *fields[] = {&r->count,      &r->dig,        &r->slip_threshold, &r->slow_angle,
                     &r->fast_angle, &r->slow_speed, &r->fast_speed,     &r->size,
                     &r->grow,       &r->drag,       &r->vertical_scale, &r->randomize};
  return fields[field];
}

// Each key ends in its only '=', so no key can be the beginning of another and the order of the
// entries does not affect matching.
static const RoostKey kRoostKeys[] = {
    {"texture=", kKeyTexture},       {"splash=", kKeySplash},      {"count=", 0},
    {"dig=", 1},                     {"slip_threshold=", 2},       {"slow_angle=", 3},
    {"fast_angle=", 4},              {"slow_speed=", 5},           {"fast_speed=", 6},
    {"size=", 7},                    {"grow=", 8},                 {"drag=", 9},
    {"vscale=", 10},                 {"randomize=", 11},           {"r=", kKeyColour + 0},
    {"g=", kKeyColour + 1},          {"b=", kKeyColour + 2},       {"a=", kKeyColour + 3},
    {"fade_r=", kKeyFade + 0},       {"fade_g=", kKeyFade + 1},    {"fade_b=", kKeyFade + 2},
    {"fade_a=", kKeyFade + 3},
};

// Applies one "key=value" word to the slot. The first key the word starts with decides the field,
// and text after a number is ignored.
static void roost_word(const Terrain *t, RoostType *r, const char *word) {
  for (const RoostKey &k : kRoostKeys) {
    size_t len = strlen(k.key);
    if (strncmp(word, k.key, len) != 0) continue;
    const char *value = word + len;
    if (k.field == kKeyTexture) {
      // The name is checked first even when no texture will be fetched, so a bad name is reported
      // under every method. A refused name leaves the default texture in place.
      if (track_name_checked(value) && t->rendering_method != kRenderingNone)
        r->texture = texture_get(value);
      return;
    }
    char *end;
    double v = strtod(value, &end);
    // The range is tested on the double because narrowing a value beyond a float is undefined.
    // Words without any number skip this test and are handled below.
    if (end != value && (!(v > -FLT_MAX && v < FLT_MAX) || !vfs_float_ok((float)v))) {
      // "nan", "inf" and numbers beyond a float keep the slot's value, as every track reader
      // refuses them: the spray would turn them into ints.
      char text[96];
      snprintf(text, sizeof(text), "tileinfo warning: %.*s is not a finite number\n",
               (int)(len - 1), k.key);
      warn(text);
      return;
    }
    // A value that is no number counts as 0 and is still stored after the warning: "count=abc"
    // sets count to 0. For "splash=" it is silent and leaves the kind alone.
    if (end == value) {
      v = 0;
      if (k.field != kKeySplash) {
        char text[64];
        snprintf(text, sizeof(text), "tileinfo warning: bad %.*s\n", (int)(len - 1), k.key);
        warn(text);
      }
    }
    if (k.field == kKeySplash) {
      if (v != 0) r->kind = 2;
    } else if (k.field >= kKeyFade) {
      // The factor is 1/128, truncated toward zero: fade_a=-256 gives -2, low byte 254, and -2
      // again as int8_t. Values between -128 and 128 come out as 0.
      r->fade[k.field - kKeyFade] = (int8_t)low_byte(v * 0.0078125);
    } else if (k.field >= kKeyColour) {
      // Values wrap instead of being limited: 300 is stored as 44.
      r->colour[k.field - kKeyColour] = (uint8_t)low_byte(v);
    } else {
      *roost_float(r, k.field) = (float)v;
    }
    return;
  }
  char text[96];
  snprintf(text, sizeof(text), "tileinfo warning: unknown roost parameter '%.40s'\n", word);
  warn(text);
}

// Splits a "roost" argument into words; a double quote starts a run (blanks included) that
// ends at the next double quote, both quotes dropped.
static void roost_line(const Terrain *t, RoostType *r, const char *arg) {
  static const char kSeparators[] = " \f\n\r\t\b";
  char word[1024];
  const char *p = arg;
  while (*p) {
    while (*p && strchr(kSeparators, *p)) p++;
    if (!*p) break;
    int len = 0, quoted = 0;
    // strchr also finds the terminating 0 of kSeparators, so *p is tested before it. A quote may
    // open inside a word: texture="my dirt.png" yields texture=my dirt.png. An unclosed quote runs
    // to the end of the line.
    while (*p && (quoted || !strchr(kSeparators, *p))) {
      if (*p == '"') {
        quoted = !quoted;
      } else if (len < (int)sizeof(word) - 1) {
        word[len++] = *p;
      }
      p++;
    }
    word[len] = 0;
    roost_word(t, r, word);
  }
}

// Sets every tile's TileRelation from its name among the names of all tiles.
static void relate_tiles(Terrain *t, char names[][1024]) {
  const char *list[kMaxTiles];
  for (int i = 0; i < t->tile_count; i++) list[i] = names[i];
  for (int i = 0; i < t->tile_count; i++) {
    // Only -1, meaning no relation, is replaced by the tile's own material. The other negative
    // code, -256, is stored as it is, and tile_corner_materials refuses it.
    TileRelation code = names[i][0] ? tile_relation_from_name(names[i], list, t->tile_count) : -1;
    t->tile_relations[i] = code == -1 ? (i << 16) | (i << 8) : code;
  }
}

// Handles one line of "tileinfo". Every key except "addtile" only changes the pending tile, and a
// bad or surplus entry is warned about and skipped without ending the parse.
static void tile_line(Terrain *t, PendingTile *p, const char *key, const char *arg, int line,
                      char names[][1024]) {
  if (!strcmp(key, "texture")) {
    load_picture(t, arg, p);
  } else if (!strcmp(key, "friction")) {
    float value, speed;
    if (sscanf(arg, "%f %f", &value, &speed) < 2) {
      warn("tileinfo warning: bad friction parameters\n");
    } else if (!isfinite(value) || !isfinite(speed)) {
      track_entry_refused("tileinfo", line, "friction point", "a number is not finite");
    } else if (p->friction_count >= kCurvePoints) {
      warn("tileinfo warning: too many friction points\n");
    } else {
      p->friction[p->friction_count][0] = value >= 0 ? value : 0;
      // A point given at speed 0 is kept just above it, or it would cut off the points sorted
      // after it.
      p->friction[p->friction_count][1] = speed >= kMinCurveSpeed ? speed : kMinCurveSpeed;
      p->friction_count++;
    }
  } else if (!strcmp(key, "roll_resist")) {
    float a, b, speed;
    if (sscanf(arg, "%f %f %f", &a, &b, &speed) < 3) {
      warn("tileinfo warning: bad roll_resist parameters\n");
    } else if (!isfinite(a) || !isfinite(b) || !isfinite(speed)) {
      track_entry_refused("tileinfo", line, "roll_resist point", "a number is not finite");
    } else if (p->roll_count >= kCurvePoints) {
      warn("tileinfo warning: too many roll_resist points\n");
    } else {
      p->roll[p->roll_count][0] = a >= 0 ? a : 0;
      p->roll[p->roll_count][1] = b >= 0 ? b : 0;
      p->roll[p->roll_count][2] = speed >= kMinCurveSpeed ? speed : kMinCurveSpeed;
      p->roll_count++;
    }
  } else if (!strcmp(key, "roost")) {
    if (p->roost_count >= kRoostSlots) {
      warn("tileinfo warning: too many roost types\n");
    } else {
      RoostType *r = &p->roost[p->roost_count++];
      // Set before the words are read, so that "splash=" can still change it to 2.
      r->kind = 1;
      roost_line(t, r, arg);
    }
  } else if (!strcmp(key, "addtile")) {
    if (t->tile_count < kMaxTiles) commit_tile(t, p, names);
    // Starts the next tile from defaults; otherwise it would inherit this one's picture, points
    // and roost slots.
    pending_start(p);
  } else {
    char text[1024];
    snprintf(text, sizeof(text), "tileinfo warning: Unknown identifier '%.950s'\n", key);
    warn(text);
  }
}

// Returns 1 even when no tile was added, so the caller checks tile_count. Settings after the last
// "addtile" are discarded. The static buffers keep the large name table off the stack, but they
// also mean that two parses cannot run at the same time.
int tileinfo_parse(Terrain *t, VfsFile *file) {
  static char names[kMaxTiles][1024];
  static PendingTile pending;
  static const char kBlanks[] = " \t\r\n";
  tiles_reset(t);
  roost_default_texture =
      t->rendering_method != kRenderingNone ? texture_get("@roost.png") : 0;
  pending_start(&pending);
  memset(names, 0, sizeof(names));
  char line[1024];
  int line_number = 0;
  while (t->tile_count < kMaxTiles && vfs_gets(file, line, sizeof(line))) {
    // The count has already moved past a line that ended in a newline, so 1 is taken off; a last
    // line without one needs no correction.
    line_number = vfs_line_number(file) - (strchr(line, '\n') ? 1 : 0);
    char *p = line;
    while (*p && strchr(kBlanks, *p)) p++;
    if (!*p) continue;
    char *key = p;
    while (*p && !strchr(kBlanks, *p)) p++;
    char *arg = p;
    if (*p) {
      *p = 0;
      arg = p + 1;
      while (*arg == ' ' || *arg == '\t') arg++;
    }
    // Also covers a key with no argument: for "addtile\r\n" the key is cut at '\r', arg points at
    // the '\n', and this makes it empty.
    arg[strcspn(arg, "\r\n")] = 0;
    tile_line(t, &pending, key, arg, line_number, names);
  }
  relate_tiles(t, names);
  return 1;
}

// Here every non-blank line is a whole tile: three optional numbers (friction, then the two
// rolling coefficients) and the picture's name.
int texturelist_parse(Terrain *t, VfsFile *file) {
  static char names[kMaxTiles][1024];
  static PendingTile pending;
  tiles_reset(t);
  roost_default_texture =
      t->rendering_method != kRenderingNone ? texture_get("@roost.png") : 0;
  memset(names, 0, sizeof(names));
  char line[1023];
  while (t->tile_count < kMaxTiles && vfs_gets(file, line, sizeof(line))) {
    char *p = line;
    while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n' || *p == '\f' || *p == '\v') p++;
    if (!*p) continue;
    float f = 1.0f, a = 5.0f, b = 15.0f;
    int used = 0;
    int line_number = vfs_line_number(file) - (strchr(line, '\n') ? 1 : 0);
    // %n is not counted in the result and is reached only after all three numbers. "0.8 4 12
    // mud.png" sets used to 9, where the name starts. With fewer numbers the whole line is the
    // name, and the defaults are put back because sscanf may already have overwritten f or a.
    if (sscanf(p, "%f %f %f %n", &f, &a, &b, &used) < 3) {
      f = 1.0f, a = 5.0f, b = 15.0f;
      used = 0;
    }
    char *name = p + used;
    // A line from a file written on another system may end in "\r\n"; neither is in the name.
    name[strcspn(name, "\r\n")] = 0;
    // Dropping the line would renumber every later tile of the tile map: numbers that are not
    // finite give the tile the curves of a line without numbers instead, and negative ones are
    // limited to 0 as "tileinfo" limits them.
    if (!isfinite(f) || !isfinite(a) || !isfinite(b)) {
      track_entry_refused("texturelist", line_number, "the tile's numbers",
                          "a number is not finite");
      f = 1.0f, a = 5.0f, b = 15.0f;
    }
    f = f >= 0 ? f : 0;
    a = a >= 0 ? a : 0;
    b = b >= 0 ? b : 0;
    pending_start(&pending);
    char data_name[1030];
    snprintf(data_name, sizeof(data_name), "@%s", name);
    load_picture(t, data_name, &pending);
    // The relations compare the names as the list gives them, without the data prefix.
    snprintf(pending.name, sizeof(pending.name), "%s", base_name(name));
    // Taken before commit_tile raises tile_count. The commit finds no points and writes the
    // default curves, which the loop below replaces with a single point at speed 1.
    int tile = t->tile_count;
    commit_tile(t, &pending, names);
    for (int i = 0; i < kCurvePoints; i++) {
      t->friction_value[tile][i] = f;
      t->friction_speed[tile][i] = i == 0 ? 1.0f : 0.0f;
      t->roll_resist_coef[tile][i][0] = a;
      t->roll_resist_coef[tile][i][1] = b;
      t->roll_resist_speed[tile][i] = i == 0 ? 1.0f : 0.0f;
    }
    // Gives the tile one active spray slot with default values, like a "roost" line without
    // parameters.
    t->roost_types[tile][0].kind = 1;
  }
  relate_tiles(t, names);
  return 1;
}

// Length of name's part up to its first '.', when other begins with it and a '.' follows there.
static int names_match(const char *part, int len, const char *other) {
  // Reading other[len] stays within the string, because the match before it proves other has at
  // least len characters. "grass" matches "grass.png" but neither "grassy.png" nor
  // "grass-dirt-0110.png".
  return strncmp(other, part, len) == 0 && other[len] == '.';
}

// The lowest index wins when several tiles share a name; -1 means none matched.
static int find_tile(const char *part, int len, const char *const *names, int count) {
  for (int i = 0; i < count; i++)
    if (names[i] && names_match(part, len, names[i])) return i;
  return -1;
}

// Reads names of the form base-other-mask. The result is base << 16 | other << 8 | mask, -1 when
// there is no dash or the base is not a listed tile, or -256 when only the other material is
// unknown.
TileRelation tile_relation_from_name(const char *name, const char *const *names, int count) {
  const char *dash = strchr(name, '-');
  if (!dash) return -1;
  int base = find_tile(name, (int)(dash - name), names, count);
  if (base < 0) return -1;
  const char *rest = dash + 1;
  // A name such as "grass-alt2.png" is a variant of the base, so all its corners are the base
  // material.
  if (!strncmp(rest, "alt", 3) && rest[3] >= '0' && rest[3] <= '9') return (base << 16) | (base << 8);
  const char *dash2 = strchr(rest, '-');
  int len = dash2 ? (int)(dash2 - rest) : (int)strlen(rest);
  int other = find_tile(rest, len, names, count);
  if (other < 0) return -256;
  int mask = 0;
  if (dash2) {
    for (int i = 1; i <= 4; i++) {
      // The terminating 0 fails this test as well, so a short mask never reads past the name.
      // Anything but four binary digits falls back to mask 0.
      if (dash2[i] != '0' && dash2[i] != '1') return (base << 16) | (other << 8);
      mask = mask * 2 + (dash2[i] - '0');
    }
  }
  // With "grass.png" as tile 0 and "dirt.png" as tile 2, "grass-dirt-0110.png" gives mask 6 and
  // the code 0x206.
  return (base << 16) | (other << 8) | mask;
}

// Unpacks a relation into four tile numbers. On 0 the materials array is left untouched.
int tile_corner_materials(const Terrain *t, int tile, int materials[4]) {
  if (tile < 0 || tile >= t->tile_count) return 0;
  TileRelation code = t->tile_relations[tile];
  if (code < 0) return 0;
  int base = code >> 16, other = (code >> 8) & 255, mask = code & 15;
  if (base >= t->tile_count || other >= t->tile_count) return 0;
  // The first mask digit in the name is bit 8 and belongs to materials[0]. Mask 6 gives base,
  // other, other, base.
  for (int i = 0; i < 4; i++) materials[i] = (mask & (8 >> i)) ? other : base;
  return 1;
}

// Needs the tile table and the grid's tile_map buffer in place. The file is bare bytes, one per
// tile: size exponent 8 means 256 x 256 = 65536 of them.
int tile_map_read(Terrain *t, VfsFile *file) {
  if (t->tile_count < 1) return 0;
  int side = 1 << t->size_exponent;
  long total = (long)side * side;
  long got = 0;
  while (got < total) {
    int chunk = total - got > (1 << 20) ? (1 << 20) : (int)(total - got);
    int n = vfs_read(file, t->tile_map + got, chunk);
    // A short read is not an error, as the loop asks for the rest; only a read giving nothing ends
    // it. A file that is too short fails, with the map partly overwritten.
    if (n <= 0) break;
    got += n;
  }
  if (got < total) return 0;
  // Bytes past the table are set to the last tile, so each entry is a valid index: with 10 tiles,
  // 200 becomes 9.
  uint8_t last = (uint8_t)(t->tile_count - 1);
  for (long i = 0; i < total; i++)
    if (t->tile_map[i] > last) t->tile_map[i] = last;
  return 1;
}

// Writes the same headerless layout that tile_map_read expects, in pieces of at most 1 MiB. The
// first short write returns 0, and reporting it is left to the caller.
int tile_map_write(const Terrain *t, VfsFile *file) {
  int side = 1 << t->size_exponent;
  long total = (long)side * side, done = 0;
  while (done < total) {
    int chunk = total - done > (1 << 20) ? (1 << 20) : (int)(total - done);
    if (vfs_write(file, t->tile_map + done, chunk) != chunk) return 0;
    done += chunk;
  }
  return 1;
}

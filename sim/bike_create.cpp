// Bike assembly: a bike's art, its seven bodies with their masses, its six joints, and the
// default settings; and taking it all apart again.
#include <GL/gl.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "platform/grow_array.h"
#include "platform/quit.h"
#include "services/gl_caps.h"
#include "services/model.h"
#include "services/small.h"
#include "services/texture.h"
#include "services/vfs.h"
#include "sim/bike_local.h"
#include "sim/physics_world.h"
#include "sim/shape_contact.h"

// A 128 x 128 RGBA number plate with its mip levels, as the texture manager counts it.
static const int kNumberPlateBytes = 87381;

// Appearance names come from demo files and from the race server, and reach texture and model
// file names: only data names that stay inside the data folders are taken.
static int appearance_name_ok(const char *name) {
  // Null means that no look was chosen and passes quietly; the caller then falls back to the
  // model's default art.
  if (!name) return 1;
  if (name[0] != '@' || !vfs_name_stays_inside(name + 1)) {
    char line[1024];
    snprintf(line, sizeof line, "Warning: ignoring appearance '%.900s'", name);
    message_log_print(line);
    return 0;
  }
  return 1;
}

// Returns a new string that the caller must free, or null when name does not end in ending. The
// comparison is case-sensitive.
char *replace_name_suffix(const char *name, const char *ending, const char *new_ending) {
  if (!name || !ending || !new_ending) return nullptr;
  size_t n = strlen(name), e = strlen(ending), ne = strlen(new_ending);
  if (e > n || strcmp(name + n - e, ending) != 0) return nullptr;
  char *out = (char *)checked_alloc(n - e + ne + 1);
  memcpy(out, name, n - e);
  // Copying ne + 1 bytes brings the terminator along.
  memcpy(out + n - e, new_ending, ne + 1);
  return out;
}

// Builds the path of a part shaped for a skin: the file's stem, then the skin's text from its
// first dash up to its second, then ending. File "@bike/frame.jm" with skin "@skins/mx-big-7.png"
// and ".qm" gives "@bike/frame-big.qm". The caller frees the result.
char *skin_variant_model_path(const char *file_name, const char *skin, const char *ending) {
  if (!file_name || !skin || !ending) return nullptr;
  const char *dot = strrchr(file_name, '.');
  // A last dot followed by a slash belongs to a folder, so the file has no extension to replace.
  if (!dot || strchr(dot, '/')) return nullptr;
  const char *slash = strrchr(skin, '/');
  const char *part = slash ? slash + 1 : skin;
  const char *first = strchr(part, '-');
  // Dashes are sought in the skin's last path part alone. With fewer than two of them the skin
  // names no variant, and the loader uses the plain model.
  if (!first) return nullptr;
  const char *second = strchr(first + 1, '-');
  if (!second) return nullptr;
  size_t stem = (size_t)(dot - file_name), variant = (size_t)(second - first);
  size_t e = strlen(ending);
  char *out = (char *)checked_alloc(stem + variant + e + 1);
  memcpy(out, file_name, stem);
  memcpy(out + stem, first, variant);
  memcpy(out + stem + variant, ending, e + 1);
  return out;
}

// A skin that names a variant is tried beside file_name first and then in the skin's own folder;
// if both fail the result is null, not the plain model, whose shape might not suit the skin.
// Otherwise file_name itself is loaded. The warn flag governs only that plain load.
ModelPart *load_bike_part_model(const char *file_name, const char *skin, int warn) {
  char line[1024];
  char *variant = skin ? skin_variant_model_path(file_name, skin, ".qm") : nullptr;
  if (variant) {
    ModelPart *model = model_get(variant);
    if (model) {
      free(variant);
      return model;
    }
    const char *slash = strrchr(skin, '/');
    if (!slash) {
      snprintf(line, sizeof line, "Warning: Can't load %.900s", variant);
      // While the program is quitting a failed load is no news, so the warnings here are held
      // back.
      if (!quit_signal_received) message_log_print(line);
      free(variant);
      return nullptr;
    }
    const char *bare = strrchr(variant, '/');
    // A variant without a folder still begins with '@', which must be dropped because the skin's
    // folder text is put in front. For skin "@skins/mx-big-7.png", "@bike/frame-big.qm" becomes
    // "@skins/frame-big.qm".
    bare = bare ? bare + 1 : (variant[0] == '@' ? variant + 1 : variant);
    size_t folder_len = (size_t)(slash + 1 - skin), bare_len = strlen(bare);
    char *in_folder = (char *)checked_alloc(folder_len + bare_len + 1);
    memcpy(in_folder, skin, folder_len);
    memcpy(in_folder + folder_len, bare, bare_len + 1);
    model = model_get(in_folder);
    if (!model && !quit_signal_received) {
      snprintf(line, sizeof line, "Warning: Can't load %.450s or %.450s", variant, in_folder);
      message_log_print(line);
    }
    free(in_folder);
    free(variant);
    return model;
  }
  if (!file_name) return nullptr;
  ModelPart *model = model_get(file_name);
  if (!model && warn && !quit_signal_received) {
    snprintf(line, sizeof line, "Warning: Can't load %.900s", file_name);
    message_log_print(line);
  }
  return model;
}

// The first of name's three companion maps ("<suffix>.seq", ".png", ".ppm" in place of its
// extension) that loads, or 0.
static unsigned companion_map(const char *name, const char *suffix) {
  if (!name) return 0;
  const char *dot = strrchr(name, '.');
  if (!dot) return 0;
  static const char *const kEndings[3] = {".seq", ".png", ".ppm"};
  for (int i = 0; i < 3; i++) {
    char ending[32];
    snprintf(ending, sizeof ending, "%s%s", suffix, kEndings[i]);
    // The text from the last dot is itself the ending to replace, so it is sure to match.
    // "@a/b.png" with "_norm" tries "@a/b_norm.seq", then "@a/b_norm.png", then "@a/b_norm.ppm".
    char *map_name = replace_name_suffix(name, dot, ending);
    unsigned id = map_name ? texture_get(map_name) : 0;
    free(map_name);
    if (id) return id;
  }
  return 0;
}

// A map made for the skin itself wins over the one shared by its variant. With the fragment shader
// extension present, too few texture units mean no map at all, so nothing is loaded that could not
// be bound.
static unsigned load_companion_map(const char *skin, const char *variant, const char *suffix,
                                   int units_needed) {
  if (gl_ext_fragment_shader && gl_texture_units < units_needed) return 0;
  unsigned id = companion_map(skin, suffix);
  return id ? id : companion_map(variant, suffix);
}

unsigned load_normal_map(const char *skin, const char *variant) {
  return load_companion_map(skin, variant, "_norm", 2);
}

unsigned load_specular_map(const char *skin, const char *variant) {
  // One unit more is needed than for normal maps, so under that extension a card with two units
  // gets normal maps but no specular ones.
  return load_companion_map(skin, variant, "_spec", 3);
}

// The model named name, or when there is none the first whose name contains "125" (for a name
// containing "125") or "250f", with a message.
static const BikeModel *choose_model(const char *name) {
  const BikeModel *model = find_bike_model(name);
  if (model) return model;
  const char *pattern = (name && strstr(name, "125")) ? "125" : "250f";
  // The first model stands when no name contains the pattern, so the null-terminated list must
  // hold at least one entry.
  model = bike_model_list[0];
  for (int i = 0; bike_model_list[i]; i++) {
    if (strstr(bike_model_list[i]->name, pattern)) {
      model = bike_model_list[i];
      break;
    }
  }
  char line[128];
  snprintf(line, sizeof line, "bike info for '%.20s' not found using '%.20s' instead",
           name ? name : "", model->name);
  message_log_print(line);
  return model;
}

// Fills the whole group from one skin. Calling it again with the default skin overwrites all six
// pointers, so parts of two skins do not mix.
static void load_bike_group(Bike *bike, const char *skin) {
  const BikeModel *m = &bike->model;
  bike->frame_model = load_bike_part_model(m->frame_model_name, skin, 1);
  bike->side_plates_model = load_bike_part_model(m->side_plates_model_name, skin, 1);
  bike->fork_upper_model = load_bike_part_model(m->fork_upper_model_name, skin, 1);
  bike->front_plate_model = load_bike_part_model(m->front_plate_model_name, skin, 1);
  bike->fork_lower_model = load_bike_part_model(m->fork_lower_model_name, skin, 1);
  bike->swingarm_model = load_bike_part_model(m->swingarm_model_name, skin, 1);
}

static void load_wheel_group(Bike *bike, const char *skin) {
  bike->front_wheel_model = load_bike_part_model(bike->model.front_wheel_model_name, skin, 1);
  bike->rear_wheel_model = load_bike_part_model(bike->model.rear_wheel_model_name, skin, 1);
}

static void load_rider_group(Bike *bike, const char *skin) {
  const BikeModel *m = &bike->model;
  // The plate and the fp body are optional: their absence gives no warning when the plain file is
  // tried, and does not trigger the fall-back to default riding gear.
  bike->rider_plate_model = load_bike_part_model(m->rider_plate_model_name, skin, 0);
  bike->rider_body_model = load_bike_part_model(m->rider_body_model_name, skin, 1);
  bike->rider_body_fp_model = load_bike_part_model(m->rider_body_fp_model_name, skin, 0);
}

static void load_helmet_group(Bike *bike, const char *skin) {
  bike->head_model = load_bike_part_model(bike->model.head_model_name, skin, 1);
}

static unsigned texture_or_zero(const char *name) { return name ? texture_get(name) : 0; }

// The normal and specular maps of one art group whose default texture is fallback and whose
// skin, as finally used, is skin.
static void load_group_maps(const char *fallback, const char *skin, unsigned *normal_map,
                            unsigned *specular_map) {
  // The extension ".foo" is a placeholder, since the map lookup cuts the name at its last dot.
  // When the skin names no variant, the default texture's own maps serve instead.
  char *made = skin_variant_model_path(fallback, skin, ".foo");
  const char *variant = made ? made : fallback;
  *normal_map = load_normal_map(skin, variant);
  *specular_map = load_specular_map(skin, variant);
  free(made);
}

// A bike's looks: shapes, textures, part models with their fall-backs, the number
// plate and the normal and specular maps.
static void load_bike_art(Bike *bike, const char *number_text, const char *riding_gear,
                          const char *helmet, const char *bike_graphics,
                          const char *wheel_graphics) {
  const BikeModel *m = &bike->model;
  // These instances belong to the bike and are freed in destroy_bike.
  bike->frame_shape = m->frame_shape_name ? instance_shape(m->frame_shape_name) : nullptr;
  bike->fork_upper_shape =
      m->fork_upper_shape_name ? instance_shape(m->fork_upper_shape_name) : nullptr;
  bike->fork_lower_shape =
      m->fork_lower_shape_name ? instance_shape(m->fork_lower_shape_name) : nullptr;
  bike->swingarm_shape = m->swingarm_shape_name ? instance_shape(m->swingarm_shape_name) : nullptr;
  bike->rider_shape = m->rider_shape_name ? instance_shape(m->rider_shape_name) : nullptr;
  bike->front_wheel_shape =
      m->front_wheel_shape_name ? instance_shape(m->front_wheel_shape_name) : nullptr;
  bike->rear_wheel_shape =
      m->rear_wheel_shape_name ? instance_shape(m->rear_wheel_shape_name) : nullptr;

  // The names must be checked before anything is loaded, because they form both texture and model
  // paths. A rejected name becomes null and leads to the default art further down.
  if (!appearance_name_ok(bike_graphics)) bike_graphics = nullptr;
  if (!appearance_name_ok(wheel_graphics)) wheel_graphics = nullptr;
  if (!appearance_name_ok(riding_gear)) riding_gear = nullptr;
  if (!appearance_name_ok(helmet)) helmet = nullptr;
  bike->bike_texture = texture_or_zero(bike_graphics);
  bike->wheel_texture = texture_or_zero(wheel_graphics);
  bike->riding_gear_texture = texture_or_zero(riding_gear);
  bike->helmet_texture = texture_or_zero(helmet);

  load_bike_group(bike, bike_graphics);
  load_wheel_group(bike, wheel_graphics);
  load_rider_group(bike, riding_gear);
  load_helmet_group(bike, helmet);

  // Texture and shape must match, so losing either one replaces both. Among the shapes only the
  // frame is tested; a missing side plate, for instance, keeps the chosen skin.
  if (!bike->bike_texture || !bike->frame_model) {
    // The local name is changed as well, because the normal and specular maps below are looked up
    // by the skin finally used.
    bike_graphics = m->bike_texture_name;
    bike->bike_texture = texture_or_zero(bike_graphics);
    load_bike_group(bike, bike_graphics);
  }
  // Both wheels share one texture, so one missing wheel model sends the pair back to the default.
  if (!bike->wheel_texture || !bike->front_wheel_model || !bike->rear_wheel_model) {
    wheel_graphics = m->wheel_texture_name;
    bike->wheel_texture = texture_or_zero(wheel_graphics);
    load_wheel_group(bike, wheel_graphics);
  }
  if (!bike->riding_gear_texture || !bike->rider_body_model) {
    riding_gear = m->riding_gear_texture_name;
    bike->riding_gear_texture = texture_or_zero(riding_gear);
    load_rider_group(bike, riding_gear);
  }
  if (!bike->helmet_texture || !bike->head_model) {
    helmet = m->helmet_texture_name;
    bike->helmet_texture = texture_or_zero(helmet);
    load_helmet_group(bike, helmet);
  }

  // Longer text is cut to the field's size, and the plate is drawn from the stored copy, so the
  // picture and bike_number_text agree.
  snprintf(bike->number_text, sizeof bike->number_text, "%s", number_text ? number_text : "");
  bike->number_plate_texture = texture_from_text(bike->number_text, 128, 128);

  load_group_maps(m->bike_texture_name, bike_graphics, &bike->bike_normal_map,
                  &bike->bike_specular_map);
  load_group_maps(m->wheel_texture_name, wheel_graphics, &bike->wheel_normal_map,
                  &bike->wheel_specular_map);
  load_group_maps(m->riding_gear_texture_name, riding_gear, &bike->riding_gear_normal_map,
                  &bike->riding_gear_specular_map);
  load_group_maps(m->helmet_texture_name, helmet, &bike->helmet_normal_map,
                  &bike->helmet_specular_map);
}

// The dynamics library wants every mass centred on its body's origin; sums of parts leave
// rounding there, so the centre is moved exactly onto the origin first.
static void set_centred_mass(dBodyID body, dMass *mass) {
  dMassTranslate(mass, -mass->c[0], -mass->c[1], -mass->c[2]);
  dBodySetMass(body, mass);
}

// The rim is approximated by 16 small spheres around the axle, which puts its mass at the ring
// radius and gives the wheel a realistic resistance to spinning. The total is hub_mass + rim_mass.
void set_wheel_mass(dBodyID body, const WheelSpec *wheel) {
  dMass hub, rim;
  dMassSetSphereTotal(&hub, wheel->hub_mass, wheel->hub_radius);
  dMassSetSphereTotal(&rim, wheel->rim_mass / 16, wheel->tube_radius);
  dMassTranslate(&rim, 0, wheel->ring_radius, 0);
  dMatrix3 turn;
  // Sixteen turns of pi / 8 make one full circle about the x axis, the axle.
  dRFromAxisAndAngle(turn, 1, 0, 0, M_PI / 8);
  for (int i = 0; i < 16; i++) {
    // The sphere is added before it is turned, so the first sits straight above the hub and the
    // last 15 pi / 8 further round.
    dMassAdd(&hub, &rim);
    dMassRotate(&rim, turn);
  }
  set_centred_mass(body, &hub);
}

static void set_body_masses(Bike *bike) {
  const BikeModel *m = &bike->model;
  dMass mass;
  // Two thirds of the rider ride with the frame and one third forms the rider body, the same split
  // bike_set_mass_distribution uses for NaN. A rider of 150 adds 100 here and 50 below.
  dMassSetBoxTotal(&mass, m->frame_mass + 2.0 / 3.0 * m->rider_mass, m->frame_box[0],
                   m->frame_box[1], m->frame_box[2]);
  set_centred_mass(bike->bodies[kBodyFrame], &mass);
  dMassSetSphereTotal(&mass, m->rider_mass / 3.0, 1);
  set_centred_mass(bike->bodies[kBodyRider], &mass);
  set_wheel_mass(bike->bodies[kBodyFrontWheel], &m->front_wheel);
  set_wheel_mass(bike->bodies[kBodyRearWheel], &m->rear_wheel);

  // Fork: two leg cylinders along the body y axis, tilted to the steering head's rake.
  dMass fork, leg;
  double leg_length = 2.0 / 3.0 * m->fork_length;
  double leg_radius = m->fork_leg_spacing / 8.0;
  // Direction 2 is the library's y axis. The two legs hold half of fork_mass apiece.
  dMassSetCylinderTotal(&fork, 0.5 * m->fork_mass, 2, leg_radius, leg_length);
  dMassTranslate(&fork, m->fork_leg_spacing / 2.0, 0, 0);
  dMassSetCylinderTotal(&leg, 0.5 * m->fork_mass, 2, leg_radius, leg_length);
  dMassTranslate(&leg, -m->fork_leg_spacing / 2.0, 0, 0);
  dMassAdd(&fork, &leg);
  double dy = m->fork_lower_position[1] - m->fork_upper_position[1];
  double dz = m->fork_lower_position[2] - m->fork_upper_position[2];
  dMatrix3 turn;
  // Turning the y axis about x by this angle lays it along the line between the fork's two
  // positions. They must differ in height, as dy is the divisor.
  dRFromAxisAndAngle(turn, 1, 0, 0, atan(dz / dy));
  dMassRotate(&fork, turn);
  // Upper and lower fork receive the same distribution, so fork_mass is the mass of either body,
  // and the pair weighs twice that.
  dMass copy = fork;
  set_centred_mass(bike->bodies[kBodyForkUpper], &fork);
  set_centred_mass(bike->bodies[kBodyForkLower], &copy);

  // Swingarm: two arms from the pivot to the rear axle, one on each side of the frame box.
  double ey = m->rear_wheel.centre[1] - m->swingarm_pivot[1];
  double ez = m->rear_wheel.centre[2] - m->swingarm_pivot[2];
  double ex = m->rear_wheel.centre[0] - m->swingarm_pivot[0];
  double arm_length = sqrt(ex * ex + ey * ey + ez * ez);
  double w = m->frame_box[0] / 4.0;
  dMass arm, other;
  // As with the fork halves, swingarm_arm_mass is per arm, so the body weighs twice as much.
  dMassSetBoxTotal(&arm, m->swingarm_arm_mass, w, w, arm_length);
  dMassTranslate(&arm, m->frame_box[0] / 2.0, 0, 0);
  dMassSetBoxTotal(&other, m->swingarm_arm_mass, w, w, arm_length);
  dMassTranslate(&other, -m->frame_box[0] / 2.0, 0, 0);
  dMassAdd(&arm, &other);
  // The box is built along z, and a positive turn about x lowers the z axis, hence the minus sign.
  // The axle must lie at a different z from the pivot, or ez would be zero.
  dRFromAxisAndAngle(turn, 1, 0, 0, -atan(ey / ez));
  dMassRotate(&arm, turn);
  set_centred_mass(bike->bodies[kBodySwingarm], &arm);
}

static void init_wheel_contact(WheelContact *contact, dBodyID body, const WheelSpec *wheel) {
  // A cleared contact has depth 0, which counts as not touching until a collision test fills it
  // in.
  memset(contact, 0, sizeof *contact);
  contact->body = body;
  contact->axle[0] = 1;
  contact->ring_radius = wheel->ring_radius;
  contact->tube_radius = wheel->tube_radius;
}

static dJointID make_hinge(dBodyID a, dBodyID b, const float anchor[3], double ax, double ay,
                           double az) {
  dJointID joint = dJointCreateHinge(ode_world, nullptr);
  // The bodies must be attached before the anchor and axis are set, because the library stores
  // both relative to the bodies. The axis need not have unit length.
  dJointAttach(joint, a, b);
  dJointSetHingeAnchor(joint, anchor[0], anchor[1], anchor[2]);
  dJointSetHingeAxis(joint, ax, ay, az);
  return joint;
}

// The fork's and the swingarm's top stops. At the model pose both joints stand exactly at full
// extension; with every relative velocity exactly zero, as after a reset, the dynamics library's
// solver meets an engaged stop with a zero residual and gives up the whole step (it then repeats
// that every tick: the bike falls through the ground). Setting the stops a millionth beyond the
// model pose leaves them disengaged at rest and changes nothing measurable.
static const double kTopStopMargin = 1e-6;  // ft for the slider, rad for the swingarm

// The six joints, made after every body stands at its model position: the library takes the
// hinge zero angles and the slider zero position from the poses at this moment.
static void make_bike_joints(Bike *bike) {
  const BikeModel *m = &bike->model;
  dBodyID *b = bike->bodies;
  bike->joints[kJointFrontAxle] =
      make_hinge(b[kBodyForkLower], b[kBodyFrontWheel], m->front_wheel.centre, 1, 0, 0);
  bike->joints[kJointRearAxle] =
      make_hinge(b[kBodySwingarm], b[kBodyRearWheel], m->rear_wheel.centre, 1, 0, 0);
  double sx = m->fork_upper_position[0] - m->fork_lower_position[0];
  double sy = m->fork_upper_position[1] - m->fork_lower_position[1];
  double sz = m->fork_upper_position[2] - m->fork_lower_position[2];
  dJointID steering =
      make_hinge(b[kBodyForkUpper], b[kBodyFrame], m->fork_upper_position, sx, sy, sz);
  // The steering turns 45 degrees to either side of the model pose.
  dJointSetHingeParam(steering, dParamLoStop, -M_PI / 4);
  dJointSetHingeParam(steering, dParamHiStop, M_PI / 4);
  bike->joints[kJointSteering] = steering;

  dJointID slider = dJointCreateSlider(ode_world, nullptr);
  dJointAttach(slider, b[kBodyForkUpper], b[kBodyForkLower]);
  // The axis runs from lower to upper fork, so the slider reads 0 at the model pose and goes
  // negative as the fork compresses, down to -fork_travel.
  dJointSetSliderAxis(slider, sx, sy, sz);
  // Without bounce, a fork reaching its stop is not thrown back by it.
  dJointSetSliderParam(slider, dParamBounce, 0);
  dJointSetSliderParam(slider, dParamLoStop, -m->fork_travel);
  dJointSetSliderParam(slider, dParamHiStop, kTopStopMargin);
  bike->joints[kJointForkSlider] = slider;

  dJointID swingarm = make_hinge(b[kBodySwingarm], b[kBodyFrame], m->swingarm_pivot, 1, 0, 0);
  dJointSetHingeParam(swingarm, dParamBounce, 0);
  // swingarm_travel is an angle in radians, measured from the model pose.
  dJointSetHingeParam(swingarm, dParamLoStop, -m->swingarm_travel);
  dJointSetHingeParam(swingarm, dParamHiStop, kTopStopMargin);
  bike->joints[kJointSwingarm] = swingarm;

  // The rider mount pivots about a point 50 ft ahead, so that turning about its second axis
  // moves the rider almost straight up and down.
  dJointID mount = dJointCreateHinge2(ode_world, nullptr);
  dJointAttach(mount, b[kBodyRider], b[kBodyFrame]);
  // At a distance of 50 ft, a rise of 1 ft is a turn of about 0.02 rad and shifts the rider along
  // the bike by only about 0.01 ft.
  dJointSetHinge2Anchor(mount, 0, m->rider_position[1], -50);
  const dReal axis1[3] = {0, 1, 1}, axis2[3] = {1, 0, 0};
  dJointSetHinge2Axes(mount, axis1, axis2);
  // Equal stops lock the turn about the first axis, leaving the second for the rider's up and down
  // movement.
  dJointSetHinge2Param(mount, dParamLoStop, 0);
  dJointSetHinge2Param(mount, dParamHiStop, 0);
  bike->joints[kJointRiderMount] = mount;

  for (int j = 0; j < kBikeJoints; j++)
    dJointSetFeedback(bike->joints[j], &bike->joint_feedback[j]);
}

static GrowArray *make_buffer(int element_size) {
  GrowArray *array = grow_array_create(element_size, 16);
  if (!array) out_of_memory();
  return array;
}

// The order is binding: bodies are placed before joints measure their zero positions, masses are
// set before they are summed, and settings and buffers exist before the pose is reset. The caller
// releases the result with destroy_bike.
Bike *create_bike(const char *model_name, int slot, const char *number_text,
                  const char *riding_gear, const char *helmet, const char *bike_graphics,
                  const char *wheel_graphics) {
  const BikeModel *model = choose_model(model_name);
  Bike *bike = (Bike *)checked_alloc(sizeof(Bike));
  // Zeroing clears the finished flag, the crash state and the pointers.
  memset(bike, 0, sizeof *bike);
  // The bike keeps its own copy of the model record, so the accessors need no lookup in the list.
  bike->model = *model;
  load_bike_art(bike, number_text, riding_gear, helmet, bike_graphics, wheel_graphics);
  bike->engine_inertia = model->engine_inertia;

  for (int i = 0; i < kBikeBodies; i++) bike->bodies[i] = dBodyCreate(ode_world);
  // Finite rotation is the library's more accurate update for fast-spinning bodies; the default
  // one loses accuracy at wheel speeds.
  dBodySetFiniteRotationMode(bike->bodies[kBodyFrontWheel], 1);
  dBodySetFiniteRotationMode(bike->bodies[kBodyRearWheel], 1);
  place_bike_bodies(bike);
  set_body_masses(bike);
  init_wheel_contact(&bike->front_contact, bike->bodies[kBodyFrontWheel], &model->front_wheel);
  init_wheel_contact(&bike->rear_contact, bike->bodies[kBodyRearWheel], &model->rear_wheel);
  make_bike_joints(bike);

  // Elements of 4 bytes match the int that bike_gate_tick reads back.
  bike->gate_ticks = make_buffer(4);
  bike->path_samples_a = make_buffer(kLinePointBytes);
  bike->path_samples_b = make_buffer(kLinePointBytes);
  bike->robot_line = make_buffer(kLinePointBytes);
  init_bike_settings(bike);
  // Summing the bodies counts both fork halves and the rider. Motor limits and lift in
  // turn_in_place scale with this total, so it must be refreshed if a body's mass changes in a way
  // that alters the sum.
  bike->total_mass = 0;
  for (int i = 0; i < kBikeBodies; i++) {
    dMass mass;
    dBodyGetMass(bike->bodies[i], &mass);
    bike->total_mass += (float)mass.mass;
  }
  reset_bike_pose(bike);
  bike->slot = slot;
  return bike;
}

// Null is accepted. The world must still exist, and the graphics context must be current for the
// plate's deletion.
void destroy_bike(Bike *bike) {
  if (!bike) return;
  for (int i = 0; i < kBikeBodies; i++) dBodyDestroy(bike->bodies[i]);
  // Destroying a body only detaches its joints, and these belong to no joint group, so they must
  // be destroyed one by one.
  for (int j = 0; j < kBikeJoints; j++) dJointDestroy(bike->joints[j]);
  GrowArray **buffers[4] = {&bike->gate_ticks, &bike->path_samples_a, &bike->path_samples_b,
                            &bike->robot_line};
  for (GrowArray **buffer : buffers) {
    grow_array_free(*buffer);
    *buffer = nullptr;
  }
  // Only a plate that was made was counted in the texture memory.
  if (bike->number_plate_texture) {
    glDeleteTextures(1, &bike->number_plate_texture);
    // The amount must equal what making the plate added, or the running total drifts with each
    // bike.
    texture_memory_bytes -= kNumberPlateBytes;
  }
  Shape *shapes[7] = {bike->frame_shape,    bike->fork_upper_shape,  bike->fork_lower_shape,
                      bike->swingarm_shape, bike->rider_shape,       bike->front_wheel_shape,
                      bike->rear_wheel_shape};
  // The shapes are the bike's own instances, and unset ones are null, which free accepts. Part
  // models and shared textures are not released here.
  for (Shape *shape : shapes) free(shape);
  free(bike);
}

// Values are written straight to the fields, past the clamping setters, so a changed default must
// be kept inside the matching setter's range by hand.
void init_bike_settings(Bike *bike) {
  const BikeModel *m = &bike->model;
  // Equals bike_set_sprockets with both offsets 0.
  bike->final_drive = fmaxf(m->rear_sprocket, 3) / fmaxf(m->front_sprocket, 3);
  bike->fork_compression = m->fork_compression_base;
  bike->fork_rebound = m->fork_rebound_base;
  // The midpoint is what bike_set_fork gives for a spring position of 0.5.
  bike->fork_spring_rate = 0.5f * (m->fork_spring_rate_min + m->fork_spring_rate_max);
  bike->fork_preload = 0.5f * (m->fork_preload_min + m->fork_preload_max);
  // Oil level starts at its minimum, position 0, unlike the springs and preloads.
  bike->fork_oil_level = m->fork_oil_level_min;
  bike->shock_compression = m->shock_compression_base;
  bike->shock_rebound = m->shock_rebound_base;
  bike->shock_spring_rate = 0.5f * (m->shock_spring_rate_min + m->shock_spring_rate_max);
  bike->shock_preload = 0.5f * (m->shock_preload_min + m->shock_preload_max);
  bike->rider_vertical_spring = 0.5f;
  bike->rider_vertical_damping = 0.5f;
  bike->rider_forward_spring = 0.5f;
  bike->rider_forward_damping = 0.5f;
  bike->roll_damping = 60;
  bike->leveling = 20;
  bike->roll_limit_factor = 10;
  bike->roll_limit_angle = (float)(M_PI / 4);
  bike->steering_damping = 45;
  bike->steering_strength = 75;
  bike->max_steering_force = 400;
  bike->direct_steering = 1;
  // Speed 0 and factor 1 are the lowest values their setters allow.
  bike->slow_damping_speed = 0;
  bike->slow_damping_factor = 1;
  bike->landing_damping_falloff = 0.25f;
  bike->landing_damping_factor = 2;
  bike->auto_clutch_rpm = 5000;
  bike->front_brake_torque = 250;
  bike->rear_brake_torque = 250;
  // The first term is the setter's own ceiling, so the default stays legal if kBalanceSpeed is
  // lowered.
  bike->max_dab_speed = fminf(15 + kBalanceSpeed, 30);
  // Automatic shifting, Dab When Stopped and arcade physics start off. The aid setters do not name
  // kAidDirectSteering in their masks, so they leave it as set here.
  bike->aids = kAidDirectSteering | kAidStopStoppies | kAidFrontAntilock;
}

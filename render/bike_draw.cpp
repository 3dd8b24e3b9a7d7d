// Bike and rider drawing: the lit parts grouped by texture set, the skinned rider, the head and
// the plates, then the additive chrome pass over the sky's environment map. The rider's lean-back
// is applied to a copy of its pose (rider_draw_frame), never to its body.
#include "render/bike_draw.h"

#include "render/scene.h"
#include "services/gl_caps.h"
#include "services/model.h"
#include "services/settings.h"
#include "sim/bike.h"
#include "sim/robot_lines.h"
#include "terrain/terrain.h"

namespace {

void active_unit(GLenum unit) {
  // The entry point is null where multitexturing is missing; the call is then skipped and the
  // single unit stays current.
  if (gl_entry.glActiveTextureARB) gl_entry.glActiveTextureARB(unit);
}

// Texture unit unit bound to texture with 2D texturing on, or emptied and off for 0.
void set_unit(GLenum unit, unsigned texture) {
  active_unit(unit);
  glBindTexture(GL_TEXTURE_2D, texture);
  if (texture)
    glEnable(GL_TEXTURE_2D);
  else
    glDisable(GL_TEXTURE_2D);
}

// The row-major rotation is transposed into OpenGL's column-major order, with the position as the
// fourth column: rotation[1], row 0 and column 1, lands in m[4].
void multiply_rotation(const float position[3], const float rotation[9]) {
  const GLfloat m[16] = {
      rotation[0], rotation[3], rotation[6], 0, rotation[1], rotation[4], rotation[7], 0,
      rotation[2], rotation[5], rotation[8], 0, position[0], position[1], position[2], 1};
  glMultMatrixf(m);
}

// What one draw_bike call draws, decided once for both passes.
struct DrawnBike {
  Bike *bike;
  // Borrowed from the caller of draw_bike, so the record must not outlive that call.
  const float *eye;
  int view_mode;
  int hide;          // first person with the rider on the bike
  ModelPart *rider;  // the rider body drawn, or null
  int posed;         // pose built
  RiderFrame frame;
  RiderPose pose;
  // Filled only in the normal view with a head model, the same condition under which the passes
  // draw the head.
  float head_position[3], head_rotation[9];
};

// Both tests come before the matrix push, so a skipped part leaves the matrix stack as it was.
void draw_rigid(ModelPart *model, dBodyID body, const float *eye, int chrome) {
  if (!model) return;
  if (chrome && !model_has_chrome(model)) return;
  float position[3], rotation[9];
  gl_push_body_matrix(body, position, rotation);
  if (chrome)
    model_draw_chrome_rigid(model, eye, position, rotation);
  else
    model_draw_rigid(model, eye, position, rotation);
  glPopMatrix();
}

// No matrix is pushed, because skinning already gives world positions. The pose must have been
// built by rider_pose, which lit_pass does before its first call.
void draw_posed(const DrawnBike &d, ModelPart *model, int chrome) {
  const float *rest = &d.bike->model.skin_points[0][0];
  const float *pivots = &d.pose.pivots[0][0], *matrices = &d.pose.matrices[0][0];
  if (chrome)
    model_draw_chrome(model, d.eye, d.frame.position, d.frame.rotation, rest, pivots, matrices,
                      kRiderBones);
  else
    model_draw(model, d.eye, d.frame.position, d.frame.rotation, rest, pivots, matrices,
               kRiderBones);
}

// The caller checks that there is a head model; this one has no null test.
void draw_head(const DrawnBike &d, int chrome) {
  glPushMatrix();
  multiply_rotation(d.head_position, d.head_rotation);
  if (chrome)
    model_draw_chrome_rigid(d.bike->head_model, d.eye, d.head_position, d.head_rotation);
  else
    model_draw_rigid(d.bike->head_model, d.eye, d.head_position, d.head_rotation);
  glPopMatrix();
}

// Parts that share a texture set are drawn together, so each set is bound once. This pass also
// builds the rider's pose, which chrome_pass reuses.
void lit_pass(DrawnBike &d) {
  Bike *b = d.bike;
  const float *eye = d.eye;
  bind_part_textures(b->bike_texture, b->bike_normal_map, b->bike_specular_map);
  draw_rigid(b->frame_model, b->bodies[kBodyFrame], eye, 0);
  draw_rigid(b->fork_upper_model, b->bodies[kBodyForkUpper], eye, 0);
  draw_rigid(b->fork_lower_model, b->bodies[kBodyForkLower], eye, 0);
  if (!d.hide) draw_rigid(b->swingarm_model, b->bodies[kBodySwingarm], eye, 0);
  bind_part_textures(b->wheel_texture, b->wheel_normal_map, b->wheel_specular_map);
  draw_rigid(b->front_wheel_model, b->bodies[kBodyFrontWheel], eye, 0);
  if (!d.hide) draw_rigid(b->rear_wheel_model, b->bodies[kBodyRearWheel], eye, 0);
  if (d.rider) {
    rider_pose(b, &d.frame, &d.pose);
    // The mark tells the plate below and the chrome pass that the pose holds real data; without a
    // rider body it stays 0 and both skip the posed parts.
    d.posed = 1;
    bind_part_textures(b->riding_gear_texture, b->riding_gear_normal_map,
                       b->riding_gear_specular_map);
    draw_posed(d, d.rider, 0);
  }
  if (d.view_mode == kBikeViewNormal && b->head_model) {
    bind_part_textures(b->helmet_texture, b->helmet_normal_map, b->helmet_specular_map);
    draw_head(d, 0);
  }
  bind_part_textures(b->number_plate_texture, 0, 0);
  draw_rigid(b->front_plate_model, b->bodies[kBodyForkUpper], eye, 0);
  draw_rigid(b->side_plates_model, b->bodies[kBodyFrame], eye, 0);
  if (d.view_mode == kBikeViewNormal && d.posed && b->rider_plate_model)
    draw_posed(d, b->rider_plate_model, 0);
}

// One group of the chrome pass: its environment binding before its first drawn member.
struct ChromeGroup {
  unsigned normal_map;
  int bound;
  // Binding waits for the first member that has chrome, so a group without any changes no state.
  // All members of a group must be drawn before the next group binds, because a bound group does
  // not bind its normal map again.
  bool take(const ModelPart *model) {
    if (!model || !model_has_chrome(model)) return false;
    if (!bound) bind_chrome_part_textures(normal_map);
    bound = 1;
    return true;
  }
};

void chrome_pass(DrawnBike &d) {
  Bike *b = d.bike;
  const float *eye = d.eye;
  glDisable(GL_LIGHTING);
  // Source and destination are added at full weight, so chrome brightens the colour already drawn
  // and the lit pass has to come first.
  glBlendFunc(GL_ONE, GL_ONE);
  if (gl_ext_fragment_shader) {
    // The lit pass may have left a specular map on unit 2, which the chrome bindings do not touch.
    set_unit(GL_TEXTURE2_ARB, 0);
    active_unit(GL_TEXTURE0_ARB);
  }
  // The environment map goes on unit 0 once for the whole pass; the group bindings change only
  // unit 1 and the program.
  glBindTexture(GL_TEXTURE_2D, sky_env_texture);
  ChromeGroup bike_group = {b->bike_normal_map, 0};
  if (bike_group.take(b->frame_model)) draw_rigid(b->frame_model, b->bodies[kBodyFrame], eye, 1);
  if (bike_group.take(b->fork_upper_model))
    draw_rigid(b->fork_upper_model, b->bodies[kBodyForkUpper], eye, 1);
  // When hide is set, this pass leaves out the lower fork and both wheels as well as the swingarm.
  if (!d.hide) {
    if (bike_group.take(b->fork_lower_model))
      draw_rigid(b->fork_lower_model, b->bodies[kBodyForkLower], eye, 1);
    if (bike_group.take(b->swingarm_model))
      draw_rigid(b->swingarm_model, b->bodies[kBodySwingarm], eye, 1);
    ChromeGroup wheels = {b->wheel_normal_map, 0};
    if (wheels.take(b->front_wheel_model))
      draw_rigid(b->front_wheel_model, b->bodies[kBodyFrontWheel], eye, 1);
    if (wheels.take(b->rear_wheel_model))
      draw_rigid(b->rear_wheel_model, b->bodies[kBodyRearWheel], eye, 1);
  }
  if (d.rider && d.posed) {
    ChromeGroup gear = {b->riding_gear_normal_map, 0};
    if (gear.take(d.rider)) draw_posed(d, d.rider, 1);
  }
  if (d.view_mode == kBikeViewNormal && b->head_model) {
    ChromeGroup helmet = {b->helmet_normal_map, 0};
    if (helmet.take(b->head_model)) draw_head(d, 1);
  }
  // Plates have no normal map, so the group binds the plain environment program.
  ChromeGroup plates = {0, 0};
  if (plates.take(b->front_plate_model))
    draw_rigid(b->front_plate_model, b->bodies[kBodyForkUpper], eye, 1);
  if (plates.take(b->side_plates_model))
    draw_rigid(b->side_plates_model, b->bodies[kBodyFrame], eye, 1);
  // take comes last in the condition because it binds as a side effect, which should happen only
  // when the plate will be drawn.
  if (d.view_mode == kBikeViewNormal && d.posed && plates.take(b->rider_plate_model))
    draw_posed(d, b->rider_plate_model, 1);
  // Unit 1 is emptied and the fixed program restored, so later drawing does not inherit the chrome
  // set-up.
  if (gl_ext_fragment_shader) {
    set_unit(GL_TEXTURE1_ARB, 0);
    active_unit(GL_TEXTURE0_ARB);
    shader_use(kShaderFixed);
  }
}

// The robot line the bike follows, as markers on its points (debug level 2).
void draw_line_markers(const Bike *bike) {
  const GrowArray *line = bike->robot_line;
  if (!line || line->count <= 0) return;
  glDisable(GL_TEXTURE_2D);
  glDisable(GL_BLEND);
  glBegin(GL_QUADS);
  for (int i = 0; i < line->count; i++) {
    const LinePoint &p = grow_array_get<LinePoint>(line, i);
    const float point[3] = {p.x, p.y, p.z};
    static const float white[3] = {1, 1, 1}, ground[3] = {0.5f, 0.5f, 0.5f},
                       air[3] = {0.5f, 0.5f, 1};
    // The point the robot is at now is white with its squares twice as far apart; of the others,
    // negative speeds are bluish and the rest grey.
    if (i == bike->robot_point_index)
      draw_line_point_marker(point, white, 0.25f);
    else
      draw_line_point_marker(point, p.speed >= 0 ? ground : air, 0.125f);
  }
  glEnd();
}

}  // namespace

void gl_push_body_matrix(dBodyID body, float position_out[3], float rotation_out[9]) {
  // ODE stores the rotation as three rows of four values, so the stride is 4 on reading and 3 on
  // writing: row 1, column 2 goes from r[6] to rotation_out[5].
  const dReal *p = dBodyGetPosition(body), *r = dBodyGetRotation(body);
  for (int k = 0; k < 3; k++) position_out[k] = (float)p[k];
  for (int row = 0; row < 3; row++)
    for (int col = 0; col < 3; col++) rotation_out[3 * row + col] = (float)r[4 * row + col];
  glPushMatrix();
  multiply_rotation(position_out, rotation_out);
}

void bind_part_textures(unsigned texture, unsigned normal_map, unsigned specular_map) {
  if (gl_ext_fragment_shader) {
    // A specular map counts only together with a normal map; alone it is ignored and the plain lit
    // program is used.
    int both = normal_map && specular_map;
    set_unit(GL_TEXTURE2_ARB, both ? specular_map : 0);
    set_unit(GL_TEXTURE1_ARB, normal_map);
    // set_unit leaves its unit active, so unit 0 is selected again before the base texture is
    // bound below.
    active_unit(GL_TEXTURE0_ARB);
    shader_use(both ? kShaderNormSpecLit : (normal_map ? kShaderNormLit : kShaderLit));
  }
  glBindTexture(GL_TEXTURE_2D, texture);
}

// Without shader programs there is nothing to do, since the environment map is already bound. A
// normal map only selects the other program and fills unit 1.
void bind_chrome_part_textures(unsigned normal_map) {
  if (!gl_ext_fragment_shader) return;
  set_unit(GL_TEXTURE1_ARB, normal_map);
  active_unit(GL_TEXTURE0_ARB);
  shader_use(normal_map ? kShaderNormEnv : kShaderEnv);
}

void draw_line_point_marker(const float point[3], const float colour[3], float offset) {
  const float x = point[0], y = point[1], z = point[2];
  glColor3f(0, 0, 0);
  // Once in each winding, so it shows from above and below.
  glVertex3f(x - 1.5f, y, z - 1.5f);
  glVertex3f(x - 1.5f, y, z + 1.5f);
  glVertex3f(x + 1.5f, y, z + 1.5f);
  glVertex3f(x + 1.5f, y, z - 1.5f);
  glVertex3f(x - 1.5f, y, z - 1.5f);
  glVertex3f(x + 1.5f, y, z - 1.5f);
  glVertex3f(x + 1.5f, y, z + 1.5f);
  glVertex3f(x - 1.5f, y, z + 1.5f);
  glColor3fv(colour);
  // The upper square is wound to face up and the lower one to face down, so each shows from its
  // own side even with back faces culled.
  glVertex3f(x - 1, y + offset, z - 1);
  glVertex3f(x - 1, y + offset, z + 1);
  glVertex3f(x + 1, y + offset, z + 1);
  glVertex3f(x + 1, y + offset, z - 1);
  glVertex3f(x - 1, y - offset, z - 1);
  glVertex3f(x + 1, y - offset, z - 1);
  glVertex3f(x + 1, y - offset, z + 1);
  glVertex3f(x - 1, y - offset, z + 1);
}

void draw_bike(Bike *bike, int view_mode, const float eye[3]) {
  if (!bike) return;
  // The alpha reaches the screen through the source-alpha blending set below, which fades the lit
  // parts; the chrome pass replaces that blending.
  const GLfloat material[4] = {1, 1, 1, bike_draw_alpha};
  glMaterialfv(GL_FRONT, GL_AMBIENT_AND_DIFFUSE, material);
  DrawnBike d = {};
  d.bike = bike;
  d.eye = eye;
  d.view_mode = view_mode;
  // Parts are hidden only in first person while the rider is on the bike; once off_bike_ticks is
  // not 0 they are drawn again.
  d.hide = view_mode != kBikeViewNormal && bike->off_bike_ticks == 0;
  // The first-person body falls back to the normal one when it is missing, but neither is drawn
  // for a bike without rider_body_model.
  if (view_mode != kBikeViewFirstPersonHidden && bike->rider_body_model)
    d.rider = view_mode == kBikeViewFirstPersonBody && bike->rider_body_fp_model
                  ? bike->rider_body_fp_model
                  : bike->rider_body_model;
  // Computed even without a rider body, because the head is placed from this frame too.
  rider_draw_frame(bike, &d.frame);
  if (view_mode == kBikeViewNormal && bike->head_model)
    rider_head_frame(bike, &d.frame, d.head_position, d.head_rotation);
  glEnable(GL_LIGHTING);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glEnable(GL_TEXTURE_2D);
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
  lit_pass(d);
  chrome_pass(d);
  // The markers come last because they rely on the chrome pass having turned lighting off; with it
  // on, glColor would not set their colours by default.
  if (debug_level == 2) draw_line_markers(bike);
}

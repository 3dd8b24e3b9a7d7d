// The collision pass before each world step: a bike's wheels and part shapes against the ground,
// the statues near it and the other bikes, with the crashes, crash state, statue stamps and blame
// that follow from the hits; and the soft tether joint of the fallen rider.
#include "sim/collision.h"

#include <math.h>
#include <string.h>

#include "platform/grow_array.h"
#include "services/small.h"
#include "sim/bike_local.h"
#include "sim/crash.h"
#include "sim/physics_world.h"
#include "sim/shape_contact.h"
#include "terrain/terrain.h"
#include "terrain/track.h"

namespace {

const float kIdentity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};

// Half the side of the square around the frame whose statue cells are searched (ft).
constexpr float kStatueReach = 6;
// A rider striking the ground upside down faster than this comes off (ft/s); one striking a
// statue or a bike faster than kHardHit relative to it.
constexpr float kUpsideDownSpeed = 5;
constexpr float kHardHit = 20;

// A body's pose taken to single precision.
struct Pose {
  float position[3];
  float rotation[9];
};

Pose body_pose(dBodyID body) {
  Pose pose;
  const dReal *p = dBodyGetPosition(body);
  const dReal *r = dBodyGetRotation(body);  // row-major 3 x 4
  for (int i = 0; i < 3; i++) {
    pose.position[i] = (float)p[i];
    for (int j = 0; j < 3; j++) pose.rotation[3 * i + j] = (float)r[4 * i + j];
  }
  return pose;
}

// The poses of a bike's bodies, each taken when a test first needs it. Nothing in the
// collision pass moves a body (contacts become joints or forces for the world step, and a
// rider thrown off is only let go), so a pose taken once holds for every test of the bike in
// the pass.
struct BikePoses {
  const Bike *bike;
  unsigned taken;  // a bit per body
  Pose of[kBikeBodies];
};

BikePoses poses_of(const Bike *bike) {
  BikePoses poses;
  poses.bike = bike;
  poses.taken = 0;
  return poses;
}

const Pose &pose_of(BikePoses *poses, int body) {
  if (!(poses->taken & 1u << body)) {
    poses->of[body] = body_pose(poses->bike->bodies[body]);
    poses->taken |= 1u << body;
  }
  return poses->of[body];
}

// One part shape on the ground of the track, posed by its body.
int shape_on_ground(Bike *bike, Shape *shape, int body) {
  if (!shape) return 0;
  Pose pose = body_pose(bike->bodies[body]);
  return add_shape_terrain_contacts(shape, bike->bodies[body], pose.position, pose.rotation,
                                    track_terrain);
}

// One of the bike's part shapes against shape S. The bounding test that opens
// add_shape_shape_contacts, made first as it makes it, spares the pose of a part far from S.
int part_against(Bike *bike, BikePoses *poses, Shape *part, int body, Shape *shape,
                 dBodyID shape_body, const float position[3], const float rotation[9],
                 int force_mode) {
  if (!part || !shape) return 0;
  const dReal *p = dBodyGetPosition(bike->bodies[body]);
  float d[3] = {position[0] - (float)p[0], position[1] - (float)p[1], position[2] - (float)p[2]};
  float reach = part->bounding_radius + shape->bounding_radius;
  if (!(d[0] * d[0] + d[1] * d[1] + d[2] * d[2] < reach * reach)) return 0;
  const Pose &pose = pose_of(poses, body);
  return add_shape_shape_contacts(part, bike->bodies[body], pose.position, pose.rotation, shape,
                                  shape_body, position, rotation, force_mode);
}

// out = the ascending union of the ascending lists a and b, without repeats.
void merge_cells(const GrowArray *a, const GrowArray *b, GrowArray *out) {
  out->count = 0;
  int i = 0, j = 0;
  while (i < a->count || j < b->count) {
    int va = i < a->count ? grow_array_get<int>(a, i) : 0;
    int vb = j < b->count ? grow_array_get<int>(b, j) : 0;
    int v;
    if (j >= b->count || (i < a->count && va < vb)) {
      v = va;
      i++;
    } else if (i >= a->count || vb < va) {
      v = vb;
      j++;
    } else {
      v = va;
      i++;
      j++;
    }
    if (!grow_array_append(out, &v)) out_of_memory();
  }
}

// The ascending statue indices of the cells around (x, z), each statue once.
const GrowArray *statues_near(float x, float z) {
  float e = track_terrain->extent;
  int c0 = statue_grid_cell(x - kStatueReach, e), c1 = statue_grid_cell(x + kStatueReach, e);
  int r0 = statue_grid_cell(z - kStatueReach, e), r1 = statue_grid_cell(z + kStatueReach, e);
  if (c0 == c1 && r0 == r1) return statue_grid[r0 * kStatueGridSide + c0];
  for (GrowArray *&list : statue_grid_merge) {
    if (!list) list = grow_array_create(sizeof(int), 16);
    if (!list) out_of_memory();
  }
  GrowArray *merged = statue_grid_merge[0], *spare = statue_grid_merge[1];
  merged->count = 0;
  for (int row = r0; row <= r1; row++) {
    for (int column = c0; column <= c1; column++) {
      const GrowArray *cell = statue_grid[row * kStatueGridSide + column];
      if (!cell) continue;
      merge_cells(merged, cell, spare);
      GrowArray *t = merged;
      merged = spare;
      spare = t;
    }
  }
  return merged;
}

int fast(const Bike *bike) { return body_speed(bike->bodies[kBodyFrame]) >= kSlowSpeed; }

void raise_blame(Bike *bike, float at_least) {
  if (bike->blame_timer < at_least) bike->blame_timer = at_least;
}

// A victim's protection deepens only when it already has one.
void deepen_protection(Bike *bike) {
  if (bike->blame_timer < 0 && bike->blame_timer > -640) bike->blame_timer = -640;
}

int bike_against_shape(Bike *bike, BikePoses *poses, Shape *shape, dBodyID body,
                       const float position[3], const float rotation[9]);

}  // namespace

int collide_bike_terrain(Bike *bike) {
  dBodyID frame = bike->bodies[kBodyFrame];
  float scale = 1;
  if (bike->aids & kAidArcade) {
    float lean = body_lean_angle(frame);
    scale = 1 - 0.375f * clampf(4 * fabsf(lean) / (float)M_PI, 0, 1);
  }
  bike->front_contact.obstacle_depth = 0;
  bike->rear_contact.obstacle_depth = 0;
  int touched = add_wheel_terrain_contact(track_terrain, &bike->front_contact, scale);
  touched |= add_wheel_terrain_contact(track_terrain, &bike->rear_contact, scale);
  touched |= shape_on_ground(bike, bike->frame_shape, kBodyFrame);
  int fork_upper = shape_on_ground(bike, bike->fork_upper_shape, kBodyForkUpper);
  int fork_lower = shape_on_ground(bike, bike->fork_lower_shape, kBodyForkLower);
  int swingarm = shape_on_ground(bike, bike->swingarm_shape, kBodySwingarm);
  int rider = shape_on_ground(bike, bike->rider_shape, kBodyRider);
  touched |= fork_upper | fork_lower | swingarm | rider;
  if (rider) {
    dBodyID body = bike->bodies[kBodyRider];
    dVector3 up;
    body_axis(body, 1, up);
    if (up[1] < 0 && body_speed(body) > kUpsideDownSpeed && rider_on_bike(bike) &&
        bike->blame_timer >= 0)
      throw_rider_off(bike);
  }
  if ((fork_upper | fork_lower | swingarm | rider) && bike->crash_state == 0) bike->crash_state = 1;
  return touched;
}

void collide_bike_with_world(Bike *bike) {
  collide_bike_terrain(bike);
  if (!statue_list || !track_terrain || !(track_terrain->extent > 0)) return;
  const dReal *p = dBodyGetPosition(bike->bodies[kBodyFrame]);
  const GrowArray *near = statues_near((float)p[0], (float)p[2]);
  if (!near) return;
  // A statue whose bounding sphere is apart from the bike's has no contact with any of its
  // parts: the sphere test settles it as it settles a pair of bikes.
  CollisionBound bound = bike_collision_bound(bike);
  BikePoses poses = poses_of(bike);
  for (int i = 0; i < near->count; i++) {
    int index = grow_array_get<int>(near, i);
    if (index < 0 || index >= statue_list->count) continue;
    Statue *statue = &grow_array_get<Statue>(statue_list, index);
    if (!statue->shape) continue;
    CollisionBound around = {{statue->x, statue->y, statue->z}, statue->shape->bounding_radius};
    if (!collision_bounds_overlap(bound, around)) continue;
    float position[3] = {statue->x, statue->y, statue->z};
    // A statue turned toward the camera collides in its unrotated pose.
    const float *rotation = statue->facing != 0 ? kIdentity : statue->orientation;
    int bits = bike_against_shape(bike, &poses, statue->shape, nullptr, position, rotation);
    // Statues live in statue_list, which the contacts never grow: the pointer stays valid.
    if (bits) statue->last_contact_tick = bike_race_tick();
  }
}

int bike_collision_hook(Bike *bike) {
  (void)bike;
  return 0;
}

namespace {

// collide_parts_with_shape with the bike's poses taken already.
int parts_against_shape(Bike *bike, BikePoses *poses, Shape *shape, dBodyID body,
                        const float position[3], const float rotation[9], int force_mode,
                        int network) {
  int bits = 0;
  if (!network &&
      add_shape_wheel_contacts(shape, body, position, rotation, &bike->front_contact, force_mode))
    bits |= kPartFrontWheel;
  if (add_shape_wheel_contacts(shape, body, position, rotation, &bike->rear_contact, force_mode))
    bits |= kPartRearWheel;
  if (part_against(bike, poses, bike->frame_shape, kBodyFrame, shape, body, position, rotation,
                   force_mode))
    bits |= kPartFrame;
  if (!network) {
    if (part_against(bike, poses, bike->fork_upper_shape, kBodyForkUpper, shape, body, position,
                     rotation, force_mode))
      bits |= kPartForkUpper;
    if (part_against(bike, poses, bike->fork_lower_shape, kBodyForkLower, shape, body, position,
                     rotation, force_mode))
      bits |= kPartForkLower;
  }
  if (part_against(bike, poses, bike->swingarm_shape, kBodySwingarm, shape, body, position, rotation,
                   force_mode))
    bits |= kPartSwingarm;
  if (part_against(bike, poses, bike->rider_shape, kBodyRider, shape, body, position, rotation,
                   force_mode))
    bits |= kPartRider;
  return bits;
}

// collide_bike_with_shape with the bike's poses taken already.
int bike_against_shape(Bike *bike, BikePoses *poses, Shape *shape, dBodyID body,
                       const float position[3], const float rotation[9]) {
  int bits = parts_against_shape(bike, poses, shape, body, position, rotation, 0, 0);
  if ((bits & kPartRider) && rider_on_bike(bike)) {
    const dReal *v = dBodyGetLinearVel(bike->bodies[kBodyRider]);
    dReal relative[3] = {v[0], v[1], v[2]};
    if (body) {
      const dReal *w = dBodyGetLinearVel(body);
      for (int k = 0; k < 3; k++) relative[k] -= w[k];
    }
    if (dot3(relative, relative) > kHardHit * kHardHit && bike->blame_timer >= 0)
      throw_rider_off(bike);
  }
  return bits;
}

}  // namespace

int collide_parts_with_shape(Bike *bike, Shape *shape, dBodyID body, const float position[3],
                             const float rotation[9], int force_mode, int network) {
  BikePoses poses = poses_of(bike);
  return parts_against_shape(bike, &poses, shape, body, position, rotation, force_mode, network);
}

int collide_bike_with_shape(Bike *bike, Shape *shape, dBodyID body, const float position[3],
                            const float rotation[9]) {
  BikePoses poses = poses_of(bike);
  return bike_against_shape(bike, &poses, shape, body, position, rotation);
}

constexpr int kTouchGapTicks = 128;  // a second: a stretch of touching goes on over shorter gaps

// Keeps the bike's record of the bike it has been touching: a touch of that bike carries the
// stretch on, another bike takes its place only once the stretch has broken off for a second.
static void note_touch(Bike *bike, const Bike *other, int tick) {
  if (bike->touching_slot != other->slot) {
    if (bike->touching_slot >= 0 && tick - bike->touching_last_tick <= kTouchGapTicks) return;
    bike->touching_slot = other->slot;
    bike->touching_since_tick = tick;
  }
  bike->touching_last_tick = tick;
}

int collide_bike_pair(Bike *a, Bike *b, int network) {
  int tick = bike_race_tick();
  // A robot lifting its bike clear of this one passes through it until the two stand apart.
  if (a->clear_of_slot == b->slot || b->clear_of_slot == a->slot) return 0;
  int force_mode = a->last_bike_contact_tick == tick || b->last_bike_contact_tick == tick;
  // A's shapes with the network flag each passes and the bit each sets in s.
  const struct {
    Shape *shape;
    int body, network, bit;
  } parts[] = {
      {a->front_wheel_shape, kBodyFrontWheel, 0, kPartFrontWheel},
      {a->rear_wheel_shape, kBodyRearWheel, network, kPartRearWheel},
      {a->frame_shape, kBodyFrame, network, kPartFrame},
      {a->fork_upper_shape, kBodyForkUpper, 0, kPartForkUpper},
      {a->fork_lower_shape, kBodyForkLower, 0, kPartForkLower},
      {a->swingarm_shape, kBodySwingarm, network, kPartSwingarm},
      {a->rider_shape, kBodyRider, network, kPartRider},
  };
  BikePoses a_poses = poses_of(a), b_poses = poses_of(b);
  // A part of a whose bounding sphere is apart from b's is apart from each of b's parts and
  // wheels, which all lie inside it: its tests are passed over as the pair's would be.
  CollisionBound b_bound = bike_collision_bound(b);
  int r = 0, s = 0;
  for (const auto &part : parts) {
    if (!part.shape) continue;
    const dReal *p = dBodyGetPosition(a->bodies[part.body]);
    CollisionBound around = {{p[0], p[1], p[2]}, part.shape->bounding_radius};
    if (!collision_bounds_overlap(around, b_bound)) continue;
    const Pose &pose = pose_of(&a_poses, part.body);
    int hit = parts_against_shape(b, &b_poses, part.shape, a->bodies[part.body], pose.position,
                                  pose.rotation, force_mode, part.network);
    r |= hit;
    if (hit) s |= part.bit;
  }
  if (!r) return 0;
  if (s & r & kPartFrontEnd) {
    if (fast(a)) raise_blame(a, 192);
    if (fast(b)) raise_blame(b, 192);
  } else if (s & kPartFrontEnd) {
    if (fast(a)) raise_blame(a, 256);
    deepen_protection(b);
  } else if (r & kPartFrontEnd) {
    if (fast(b)) raise_blame(b, 256);
    deepen_protection(a);
  }
  a->last_bike_contact_tick = b->last_bike_contact_tick = tick;
  note_touch(a, b, tick);
  note_touch(b, a, tick);
  memset(a->followed_line_ids, 0, sizeof a->followed_line_ids);
  memset(b->followed_line_ids, 0, sizeof b->followed_line_ids);
  return r;
}

namespace {

// The pair tests work on poses taken to single precision; this slack covers their rounding.
constexpr double kBoundSlack = 0.05;

void grow_bound(CollisionBound *bound, dBodyID body, double reach) {
  if (!body) return;
  const dReal *p = dBodyGetPosition(body);
  double d[3] = {p[0] - bound->centre[0], p[1] - bound->centre[1], p[2] - bound->centre[2]};
  double r = sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]) + reach;
  if (r > bound->radius) bound->radius = r;
}

}  // namespace

CollisionBound bike_collision_bound(const Bike *bike) {
  CollisionBound bound;
  const dReal *p = dBodyGetPosition(bike->bodies[kBodyFrame]);
  for (int k = 0; k < 3; k++) bound.centre[k] = p[k];
  bound.radius = 0;
  const struct {
    Shape *shape;
    int body;
  } parts[] = {
      {bike->frame_shape, kBodyFrame},           {bike->fork_upper_shape, kBodyForkUpper},
      {bike->fork_lower_shape, kBodyForkLower},  {bike->swingarm_shape, kBodySwingarm},
      {bike->rider_shape, kBodyRider},           {bike->front_wheel_shape, kBodyFrontWheel},
      {bike->rear_wheel_shape, kBodyRearWheel},
  };
  for (const auto &part : parts)
    if (part.shape) grow_bound(&bound, bike->bodies[part.body], part.shape->bounding_radius);
  grow_bound(&bound, bike->front_contact.body,
             bike->front_contact.tube_radius + bike->front_contact.ring_radius);
  grow_bound(&bound, bike->rear_contact.body,
             bike->rear_contact.tube_radius + bike->rear_contact.ring_radius);
  bound.radius += kBoundSlack;
  return bound;
}

int collision_bounds_overlap(const CollisionBound &a, const CollisionBound &b) {
  double d[3] = {b.centre[0] - a.centre[0], b.centre[1] - a.centre[1], b.centre[2] - a.centre[2]};
  double reach = a.radius + b.radius;
  // Written so that a NaN position counts as overlapping: the pair tests decide then.
  return !(d[0] * d[0] + d[1] * d[1] + d[2] * d[2] >= reach * reach);
}

void add_tether_contact(dBodyID body1, const float p1[3], dBodyID body2, const float p2[3],
                        float length) {
  dVector3 a, b;
  dBodyGetRelPointPos(body1, p1[0], p1[1], p1[2], a);
  dBodyGetRelPointPos(body2, p2[0], p2[1], p2[2], b);
  dReal d[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
  double dd = dot3(d, d);
  if (!(dd > (double)length * length)) return;
  // The normal keeps the distance as its length: the pull grows with the stretch.
  add_soft_contact(body1, body2, a, d, sqrt(dd) - length, 5000, 500);
}

// Wheel spray and dirt clods. The clods live in one fixed pool moved between two lists, so the
// spray allocates nothing; every random number is drawn in the order the spray has always used,
// also where the draw decides nothing, so seeded races stay the same.
#include "sim/spray.h"

#include "services/random.h"
#include "services/vector.h"
#include "sim/bike.h"
#include "sim/bike_local.h"
#include "sim/physics_world.h"
#include "terrain/terrain.h"
#include "terrain/track.h"

// The arc's "a quotient that is not a number counts as 1" and the splash's test for a wheel with
// no speed along the ground need IEEE comparisons of NaN.
#if defined(__FAST_MATH__) || (defined(__FINITE_MATH_ONLY__) && __FINITE_MATH_ONLY__)
#error "the wheel spray needs IEEE NaN semantics: build without -ffast-math"
#endif

int roost_frequency = 1000;
float erode_factor;

DirtClod *dirt_clod_free;
DirtClod *dirt_clod_active;

static DirtClod clod_pool[kDirtClods];
static int clod_pool_ready;

constexpr float kSizeUnit = 0.000980392156862745f;  // ft per unit of DirtClod::size (1/1020)
constexpr float kMaxDigDepth = 0.1f;                // ft of contact depth that still digs more
constexpr float kSlidingArc = 0.049087387f;         // pi/64: a sliding tyre throws straight back
constexpr float kGravity = 32.0f;

// The pool before any track handed out billboards: all idle, none shown.
static void ready_pool() {
  if (!clod_pool_ready) reset_dirt_clods();
}

void dirt_clod_take_billboard(int clod, int billboard) {
  ready_pool();
  if (clod < 0 || clod >= kDirtClods) return;
  clod_pool[clod].billboard = billboard;
}

static Billboard *clod_billboard(const DirtClod *clod) {
  if (!billboard_list || clod->billboard < 0 || clod->billboard >= billboard_list->count)
    return nullptr;
  return &grow_array_get<Billboard>(billboard_list, clod->billboard);
}

// The three forms of random number the spray draws.
// U31 is kept in double: in single precision its largest values would round up to 1.
static double random_u31() { return (double)(random_next() & 0x7FFFFFFFu) * (1.0 / 2147483648.0); }
static float random_u24() { return (float)(random_next() & 0xFFFFFFu) * 5.9604652e-08f; }
static float random_arc_fraction() { return (float)(random_next() & 0xFFFFFFu) / 16777215.0f; }

// randomize x (U24 - 0.5) per axis, drawn x, y, z in turn.
static void random_spread(float out[3], float randomize) {
  float x = random_u24() - 0.5f;
  float y = random_u24() - 0.5f;
  float z = random_u24() - 0.5f;
  vec3_set(out, randomize * x, randomize * y, randomize * z);
}

void emit_wheel_spray(Bike *bike, int simulated) {
  int n = roost_frequency / 100;
  if ((int)(random_next() % 100u) < roost_frequency % 100) n++;
  if (n <= 0) return;
  spray_from_wheel(&bike->front_contact, simulated, n, 0.3926991f);
  spray_from_wheel(&bike->rear_contact, simulated, n, 6.2831855f);
}

// Tile index (0..2^k - 1) along one axis for world coordinate v; NaN counts as 0.
static int tile_coordinate(float v, float inverse_spacing, int side) {
  float t = v * inverse_spacing * 0.5f;
  if (!(t > 0)) return 0;
  if (t > (float)(side - 1)) return side - 1;
  return (int)t;
}

static void velocity_at(dBodyID body, const float p[3], float out[3]) {
  dVector3 u;
  dBodyGetPointVel(body, p[0], p[1], p[2], u);
  vec3_set(out, (float)u[0], (float)u[1], (float)u[2]);
}

// A splash: m clods thrown 45 degrees up to the two sides of the wheel's travel along the ground,
// the side alternating with the clod and the tick. A wheel with no speed along the ground has no
// sides to throw to and splashes nothing.
static void splash(const RoostType *slot, int m, const float p[3], const float normal[3],
                   const float v[3], float depth) {
  float nt[3], along[3], b[3], d0[3], d1[3];
  vec3_scale(nt, normal, vec3_dot(v, normal));
  vec3_sub(along, v, nt);
  float length = vec3_length(along);
  if (!(length > 0)) return;
  vec3_scale(along, along, 1.0f / length);
  vec3_cross(b, normal, along);
  const float k = length * 0.70710677f;
  vec3_set(d0, (normal[0] + b[0]) * k, (normal[1] + b[1]) * k, (normal[2] + b[2]) * k);
  vec3_set(d1, (normal[0] - b[0]) * k, (normal[1] - b[1]) * k, (normal[2] - b[2]) * k);
  const float h = (float)physics_step;
  const int tick = bike_race_tick();
  for (int i = 0; i < m; i++) {
    const float *d = ((tick ^ i) & 1) ? d1 : d0;
    float position[3], r[3], velocity[3];
    vec3_add_scaled(position, p, d, (float)i * h / (float)m);
    random_spread(r, slot->randomize);
    float scale = slot->vertical_scale * (float)random_u31();
    vec3_add(velocity, d, r);
    vec3_scale(velocity, velocity, scale);
    spawn_dirt_clod(position, velocity, (depth < kMaxDigDepth ? depth : kMaxDigDepth) * slot->dig,
                    slot);
  }
}

// Roost: m clods from points carried back around the axle from the contact by up to the arc,
// each with the tyre's velocity there.
static void roost(const RoostType *slot, int m, dBodyID body, const float p[3], const float pv[3],
                  const float c[3], const float v[3], const float w[3], const float a[3],
                  float spread, float depth) {
  if (vec3_dot(pv, pv) < slot->slip_threshold * slot->slip_threshold) return;
  float arc;
  if (vec3_dot(v, pv) >= 0) {
    arc = kSlidingArc;  // the tyre's material moves with the wheel: sliding or locked
  } else {
    float slow2 = slot->slow_speed * slot->slow_speed;
    float f = (vec3_dot(w, w) - slow2) / (slot->fast_speed * slot->fast_speed - slow2);
    if (f != f) f = 1;  // equal speeds spinning at exactly that rate
    f = f < 0 ? 0 : (f > 1 ? 1 : f);
    arc = slot->slow_angle + (slot->fast_angle - slot->slow_angle) * f;
    if (arc > spread) arc = spread;
  }
  const float h = (float)physics_step;
  float e[3], axe[3];
  vec3_sub(e, p, c);
  vec3_cross(axe, a, e);
  const float ae = vec3_dot(a, e);
  for (int i = 0; i < m; i++) {
    float theta = arc * random_arc_fraction();
    float cs = cosf(theta), sn = sinf(theta);
    float q[3], u[3], position[3], r[3], velocity[3];
    for (int k = 0; k < 3; k++) q[k] = c[k] + e[k] * cs - axe[k] * sn + a[k] * ae * (1 - cs);
    velocity_at(body, q, u);
    vec3_add_scaled(position, q, u, (float)i * h / (float)m);
    random_spread(r, slot->randomize);
    vec3_add(velocity, u, r);
    vec3_scale(velocity, velocity, slot->vertical_scale);
    spawn_dirt_clod(position, velocity, (depth < kMaxDigDepth ? depth : kMaxDigDepth) * slot->dig,
                    slot);
  }
}

void spray_from_wheel(WheelContact *contact, int simulated, int n, float spread) {
  const Terrain *terrain = track_terrain;
  if (!terrain || !terrain->heights || !terrain->tile_map) return;
  dBodyID body = contact->body;
  if (!simulated) {
    if (!query_wheel_terrain(terrain, contact, contact->point, contact->normal, &contact->depth)) {
      contact->depth = 0;
      return;
    }
    velocity_at(body, contact->point, contact->point_velocity);
  }
  if (!(contact->depth > 0)) return;
  const int side = 1 << terrain->size_exponent;
  const float inverse_spacing = 1.0f / terrain->spacing;
  int column = tile_coordinate(contact->point[0], inverse_spacing, side);
  int row = tile_coordinate(contact->point[2], inverse_spacing, side);
  const RoostType *slots = terrain->roost_types[terrain->tile_map[row * side + column]];
  if (slots[0].kind == 0) return;

  float p[3], pv[3], c[3], v[3], w[3], a[3];
  vec3_copy(p, contact->point);
  vec3_copy(pv, contact->point_velocity);
  const dReal *pos = dBodyGetPosition(body), *lin = dBodyGetLinearVel(body);
  const dReal *ang = dBodyGetAngularVel(body), *rot = dBodyGetRotation(body);
  vec3_set(c, (float)pos[0], (float)pos[1], (float)pos[2]);
  vec3_set(v, (float)lin[0], (float)lin[1], (float)lin[2]);
  vec3_set(w, (float)ang[0], (float)ang[1], (float)ang[2]);
  vec3_set(a, (float)rot[0], (float)rot[4], (float)rot[8]);  // the body's x axis: the axle
  const float depth = contact->depth;
  for (int s = 0; s < kRoostSlots && slots[s].kind != 0; s++) {
    const RoostType *slot = &slots[s];
    float whole = floorf(slot->count);
    int chance = random_u31() < slot->count - whole ? 1 : 0;
    // Capped before it becomes an int: a count of billions is n, never an undefined conversion.
    int m = whole >= (float)n ? n : (whole < 0 ? 0 : (int)whole + chance);
    if (m > n) m = n;
    if (m <= 0) continue;
    if (slot->kind == 2)
      splash(slot, m, p, contact->normal, v, depth);
    else
      roost(slot, m, body, p, pv, c, v, w, a, spread, depth);
  }
}

int spawn_dirt_clod(const float position[3], const float velocity[3], float size,
                    const RoostType *roost) {
  ready_pool();
  DirtClod *clod = dirt_clod_free;
  if (!clod) return 0;
  dirt_clod_free = clod->next;
  vec3_copy(clod->position, position);
  vec3_copy(clod->velocity, velocity);
  float s = size > 0 ? (size < 0.25f ? size : 0.25f) : 0;
  int units = (int)(s * 1020.0f);
  clod->size = (uint8_t)(units < 0 ? 0 : (units > 255 ? 255 : units));
  clod->roost = roost;
  if (track_terrain)
    terrain_deform(track_terrain, position[0], position[2],
                   -(float)clod->size * erode_factor * kSizeUnit);
  if (Billboard *b = clod_billboard(clod)) {
    b->x = position[0];
    b->y = position[1];
    b->z = position[2];
    b->size = roost->size;
    b->texture = roost->texture;
    for (int k = 0; k < 4; k++) b->colour[k] = roost->colour[k];
  }
  clod->next = dirt_clod_active;
  dirt_clod_active = clod;
  return 1;
}

void update_dirt_clods() {
  const float h = (float)physics_step;
  DirtClod **link = &dirt_clod_active;
  while (DirtClod *clod = *link) {
    const RoostType *roost = clod->roost;
    vec3_add_scaled(clod->position, clod->position, clod->velocity, h);
    vec3_add_scaled(clod->velocity, clod->velocity, clod->velocity, -(h * roost->drag));
    clod->velocity[1] -= kGravity * h;
    Billboard *b = clod_billboard(clod);
    if (b) {
      b->x = clod->position[0];
      b->y = clod->position[1];
      b->z = clod->position[2];
      b->size += h * roost->grow;
      for (int k = 0; k < 4; k++) {
        int c = (int)b->colour[k] + roost->fade[k];
        b->colour[k] = (uint8_t)(c < 0 ? 0 : (c > 255 ? 255 : c));
      }
    }
    int landed =
        clod->velocity[1] < 0 && track_terrain &&
        terrain_height_at(track_terrain, clod->position[0], clod->position[2]) > clod->position[1];
    if (!landed) {
      link = &clod->next;
      continue;
    }
    if (b) b->texture = 0;
    terrain_deform(track_terrain, clod->position[0], clod->position[2],
                   (float)clod->size * erode_factor * kSizeUnit);
    *link = clod->next;
    clod->next = dirt_clod_free;
    dirt_clod_free = clod;
  }
}

void reset_dirt_clods() {
  if (!clod_pool_ready) {
    clod_pool_ready = 1;
    for (DirtClod &clod : clod_pool) clod.billboard = -1;
  }
  dirt_clod_active = nullptr;
  for (int i = 0; i < kDirtClods; i++) {
    clod_pool[i].next = i + 1 < kDirtClods ? &clod_pool[i + 1] : nullptr;
    if (Billboard *b = clod_billboard(&clod_pool[i])) b->texture = 0;
  }
  dirt_clod_free = &clod_pool[0];
}

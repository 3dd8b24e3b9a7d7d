// The generated model art: the same bytes on every run and in the base archive, every file a
// built-in bike asks for present and readable by the game's own readers, a rider skinned with the
// nine bones of the rider drawing, tyres at the wheel radii, shapes that fit their models, and a
// bike with its posed rider that povray renders.
#include <gtest/gtest.h>
#include <math.h>
#include <stdlib.h>

#include <sstream>
#include <string>
#include <vector>

#include "services/image.h"
#include "services/model.h"
#include "services/vfs.h"
#include "services/vfs_local.h"
#include "sim/bike.h"
#include "support/test_files.h"
#include "tools/generated_data.h"

namespace {

std::string generate(const char *tag) { return generate_data("gen_model_art", "", tag); }

using ModelArtTest = GeneratedDataTest;

struct Box {
  float lo[3] = {1e9f, 1e9f, 1e9f}, hi[3] = {-1e9f, -1e9f, -1e9f};
  void add(const ModelPart *model) {
    for (const ModelPart *p = model; p; p = p->next)
      for (int i = 0; i < p->vertex_count; i++)
        for (int k = 0; k < 3; k++) {
          lo[k] = fminf(lo[k], p->positions[3 * i + k]);
          hi[k] = fmaxf(hi[k], p->positions[3 * i + k]);
        }
  }
};

struct Sphere {
  float c[3], r, friction, stiffness, damping;
};

// The spheres of a shape file, read here independently of the simulation's reader.
std::vector<Sphere> read_spheres(const char *name) {
  std::vector<Sphere> spheres;
  VfsFile *file = vfs_open(name, "rb");
  EXPECT_NE(nullptr, file) << name;
  if (!file) return spheres;
  int count = 0;
  EXPECT_EQ(1, vfs_scanf(file, "%d", &count));
  for (int i = 0; i < count; i++) {
    Sphere s;
    EXPECT_EQ(7, vfs_scanf(file, "%f %f %f %f %f %f %f", &s.c[0], &s.c[1], &s.c[2], &s.r,
                           &s.friction, &s.stiffness, &s.damping));
    spheres.push_back(s);
  }
  vfs_close(file);
  return spheres;
}

TEST_F(ModelArtTest, SameBytesEveryRunAndInTheArchive) {
  std::string first = generate("model-art1"), second = generate("model-art2");
  std::vector<std::string> names = files_in(first);
  ASSERT_GT(names.size(), 100u);
  EXPECT_EQ(names, files_in(second));
  const char *const *index = vfs_list_names();
  for (const std::string &name : names) {
    SCOPED_TRACE(name);
    std::string bytes = read_file_bytes(first + "/" + name);
    ASSERT_FALSE(bytes.empty());
    EXPECT_EQ(bytes, read_file_bytes(second + "/" + name));
    bool listed = false;
    for (const char *const *n = index; *n && !listed; n++) listed = name == *n;
    EXPECT_TRUE(listed) << "not at the archive's root";
    VfsFile *file = vfs_open(("@" + name).c_str(), "rb");
    ASSERT_NE(nullptr, file);
    std::string archived(bytes.size() + 1, '\0');
    archived.resize((size_t)vfs_read(file, &archived[0], (int)archived.size()));
    vfs_close(file);
    EXPECT_TRUE(archived == bytes) << "the archive holds another version";
  }
}

void expect_model(const char *name, int bones) {
  ModelPart *model = model_read(name);
  ASSERT_NE(nullptr, model) << name;
  for (const ModelPart *p = model; p; p = p->next) {
    EXPECT_EQ(bones, p->bone_count) << name;
    EXPECT_GT(p->triangle_count, 0) << name;
  }
  model_parts_free(model);
}

void expect_picture(const char *name) {
  unsigned char *pixels = nullptr;
  int w = 0, h = 0, channels = 0;
  const char *dot = strrchr(name, '.');
  if (dot && !strcmp(dot, ".ppm")) {
    VfsFile *file = vfs_open(name, "rb");
    ASSERT_NE(nullptr, file) << name;
    EXPECT_EQ(1, image_read_rgb_file(file, &pixels, &w, &h)) << name;
    vfs_close(file);
  } else {
    EXPECT_EQ(1, image_read_png_rgba(name, &pixels, &w, &h, &channels)) << name;
  }
  free(pixels);
  // Sides the texture manager takes as they are.
  EXPECT_TRUE(w > 0 && (w & (w - 1)) == 0 && h > 0 && (h & (h - 1)) == 0) << name;
}

TEST_F(ModelArtTest, EveryBikeModelFindsItsArt) {
  for (int i = 0; bike_model_list[i]; i++) {
    const BikeModel *m = bike_model_list[i];
    SCOPED_TRACE(m->name);
    for (const char *name :
         {m->frame_model_name, m->fork_upper_model_name, m->fork_lower_model_name,
          m->swingarm_model_name, m->front_wheel_model_name, m->rear_wheel_model_name,
          m->head_model_name, m->side_plates_model_name, m->front_plate_model_name})
      expect_model(name, 0);
    for (const char *name :
         {m->rider_body_model_name, m->rider_body_fp_model_name, m->rider_plate_model_name})
      expect_model(name, 9);
    for (const char *name : {m->bike_texture_name, m->wheel_texture_name, m->helmet_texture_name,
                             m->riding_gear_texture_name})
      expect_picture(name);
    for (const char *name :
         {m->frame_shape_name, m->fork_upper_shape_name, m->fork_lower_shape_name,
          m->swingarm_shape_name, m->front_wheel_shape_name, m->rear_wheel_shape_name,
          m->rider_shape_name})
      EXPECT_FALSE(read_spheres(name).empty()) << name;
  }
  // The start gate and the trackside furniture.
  expect_model("@startgate.qm", 0);
  expect_picture("@startgate.ppm");
  EXPECT_FALSE(read_spheres("@startgate.shp").empty());
  for (const char *stem : {"haybale", "tuffblock", "banner"}) {
    expect_model(("@" + std::string(stem) + ".qm").c_str(), 0);
    expect_picture(("@" + std::string(stem) + ".png").c_str());
    EXPECT_FALSE(read_spheres(("@" + std::string(stem) + ".shp").c_str()).empty()) << stem;
  }
  for (const char *name : {"@tree_pine.png", "@tree_round.png", "@crowd.png"}) {
    unsigned char *pixels = nullptr;
    int w, h, channels = 0;
    ASSERT_EQ(1, image_read_png_rgba(name, &pixels, &w, &h, &channels)) << name;
    EXPECT_EQ(4, channels) << name;   // billboards need their transparent surroundings
    EXPECT_EQ(0, pixels[3]) << name;  // the top-left corner is clear
    free(pixels);
  }
}

// The bone that carries most of a vertex.
int main_bone(const ModelPart *p, int i) {
  int best = 0;
  for (int b = 1; b < 9; b++)
    if (p->weights[9 * i + b] > p->weights[9 * i + best]) best = b;
  return best;
}

TEST_F(ModelArtTest, RiderIsWeightedToTheBonesOfTheRestPose) {
  ModelPart *rider = model_read("@rider_body.qm");
  ASSERT_NE(nullptr, rider);
  int checked = 0;
  for (const ModelPart *p = rider; p; p = p->next) {
    for (int i = 0; i < p->vertex_count; i++) {
      const float *v = p->positions + 3 * i;
      int expected = -1;
      if (v[0] < -1.7f) expected = 0;                                 // left forearm and glove
      if (v[0] > 1.7f) expected = 1;                                  // right forearm and glove
      if (v[0] < -0.8f && v[0] > -1.25f) expected = 2;                // left upper arm
      if (v[1] < -2.6f) expected = v[0] < 0 ? 4 : 5;                  // shins and boots
      if (v[1] < -1.3f && v[1] > -1.9f) expected = v[0] < 0 ? 6 : 7;  // thighs
      if (fabsf(v[0]) < 0.3f && v[1] > -0.3f && v[1] < 0.7f) expected = 8;  // chest
      if (expected < 0) continue;
      EXPECT_EQ(expected, main_bone(p, i)) << v[0] << " " << v[1] << " " << v[2];
      checked++;
    }
  }
  EXPECT_GT(checked, 500);
  model_parts_free(rider);
}

float max_radius(const ModelPart *model) {
  float r = 0;
  for (const ModelPart *p = model; p; p = p->next)
    for (int i = 0; i < p->vertex_count; i++)
      r = fmaxf(r, hypotf(p->positions[3 * i + 1], p->positions[3 * i + 2]));
  return r;
}

TEST_F(ModelArtTest, TyresMeetTheGroundAndTheFrameClearsIt) {
  ModelPart *front = model_read("@front_wheel.qm"), *rear = model_read("@rear_wheel.qm");
  ModelPart *frame = model_read("@crf450_frame.qm");
  ASSERT_TRUE(front && rear && frame);
  // The ring plus tube radius of each wheel's torus: where the simulation meets the ground.
  EXPECT_NEAR(0.833333f + 0.333333f, max_radius(front), 0.02f);
  EXPECT_NEAR(0.75f + 0.333333f, max_radius(rear), 0.02f);
  Box box;
  box.add(frame);
  EXPECT_GT(box.lo[1] + 1.98f, 0.8f);  // frame body at y 1.98 ft in the model pose
  model_parts_free(front);
  model_parts_free(rear);
  model_parts_free(frame);
}

// Spheres of the shape lie within its models' bounds grown by margin, no sphere larger than the
// models, and the contact values in the range the contacts use.
void expect_fit(const char *shape, std::vector<ModelPart *> models, float margin = 0.3f) {
  SCOPED_TRACE(shape);
  Box box;
  for (ModelPart *m : models) {
    ASSERT_NE(nullptr, m);
    box.add(m);
  }
  std::vector<Sphere> spheres = read_spheres(shape);
  ASSERT_FALSE(spheres.empty());
  float biggest = 0;
  for (int k = 0; k < 3; k++) biggest = fmaxf(biggest, box.hi[k] - box.lo[k]);
  for (const Sphere &s : spheres) {
    for (int k = 0; k < 3; k++) {
      EXPECT_GE(s.c[k], box.lo[k] - margin) << "axis " << k;
      EXPECT_LE(s.c[k], box.hi[k] + margin) << "axis " << k;
    }
    EXPECT_GT(s.r, 0);
    EXPECT_LT(s.r, biggest);
    EXPECT_TRUE(s.friction >= 0.3f && s.friction <= 1.0f);
    EXPECT_TRUE(s.stiffness >= 1000 && s.stiffness <= 25000);
    EXPECT_TRUE(s.damping >= 100 && s.damping <= 2500);
  }
  for (ModelPart *m : models) model_parts_free(m);
}

TEST_F(ModelArtTest, ShapesFitTheirModels) {
  expect_fit("@generic_frame.shp",
             {model_read("@crf450_frame.qm"), model_read("@crf450_side_plates.qm")});
  expect_fit("@generic_fork_upper.shp",
             {model_read("@crf450_fork_upper.qm"), model_read("@crf450_front_plate.qm")});
  expect_fit("@generic_fork_lower.shp", {model_read("@crf450_fork_lower.qm")});
  expect_fit("@generic_swingarm.shp", {model_read("@crf450_swingarm.qm")});
  expect_fit("@front_wheel.shp", {model_read("@front_wheel.qm")});
  expect_fit("@rear_wheel.shp", {model_read("@rear_wheel.qm")});
  expect_fit("@startgate.shp", {model_read("@startgate.qm")});
  for (const char *stem : {"haybale", "tuffblock", "banner"})
    expect_fit(("@" + std::string(stem) + ".shp").c_str(),
               {model_read(("@" + std::string(stem) + ".qm").c_str())});

  // The rider's shape is on the rider body: carry the whole rest-pose mesh there by the torso
  // bone of a rider sitting in the model pose (pelvis to the hips' centre, spine to the
  // shoulders).
  ModelPart *rider = model_read("@rider_body.qm");
  ASSERT_NE(nullptr, rider);
  const float hip[3] = {0, -0.570887f, 0.670607f}, shoulder[3] = {0, 0.580375f, -0.654514f};
  float spine[3] = {0, shoulder[1] - hip[1], shoulder[2] - hip[2]};
  float length = hypotf(spine[1], spine[2]);
  float y[3] = {0, spine[1] / length, spine[2] / length}, z[3] = {0, -y[2], y[1]};
  float pivots[27], offsets[27], matrices[81];
  for (int b = 0; b < 9; b++) {
    const float rest[3] = {0, -0.88f, 0.01f};
    for (int k = 0; k < 3; k++) {
      pivots[3 * b + k] = rest[k];
      offsets[3 * b + k] = hip[k];
      matrices[9 * b + k] = k == 0 ? 1.0f : 0.0f;
      matrices[9 * b + 3 + k] = y[k];
      matrices[9 * b + 6 + k] = z[k];
    }
  }
  for (ModelPart *p = rider; p; p = p->next) model_part_skin(p, pivots, offsets, matrices, 9);
  expect_fit("@generic_rider.shp", {rider});
}

// The part shapes meet the ground every tick: in the model pose (wheels on the ground, nothing
// compressed) none may touch it, or a bike standing still would scrape.
TEST_F(ModelArtTest, PartShapesClearTheGroundStandingStill) {
  const struct {
    const char *shape;
    float body_y;  // the body's height in the model pose
  } parts[] = {{"@generic_frame.shp", 1.98f},
               {"@generic_fork_upper.shp", 2.9f},
               {"@generic_fork_lower.shp", 1.77f},
               {"@generic_swingarm.shp", 1.34f},
               {"@generic_rider.shp", 4.5f}};
  for (const auto &part : parts) {
    for (const Sphere &s : read_spheres(part.shape))
      EXPECT_GT(part.body_y + s.c[1] - s.r, 0.5f) << part.shape;
  }
}

TEST_F(ModelArtTest, PovrayRendersAGeneratedBikeWithItsRider) {
  int status = -1;
  run_command("command -v povray >/dev/null", &status);
  ASSERT_EQ(0, status) << "povray is not installed (scripts/packages.txt lists it)";
  // The scene lies in the data folder and names every file from there: povray's own buffers
  // overflow on the long names of a deep checkout.
  std::string data = generate("model-art-pov"), folder = data;
  std::string scene = folder + "/bike.pov", picture = folder + "/bike.png";
  std::string log = run_command("cd '" + data + "' && '" KX_TOOLS_DIR
                                "/art_preview' . bike crf450 crf450.png bike.pov "
                                "12 4 -2 0 2.5 3.5 2>&1",
                                &status);
  ASSERT_EQ(0, status) << log;
  log = run_command("cd '" + folder + "' && povray -D +W64 +H48 +Ibike.pov +Obike.png 2>&1",
                    &status);
  ASSERT_EQ(0, status) << log;
  // The same scene without the bike (sky and ground only, everything before the first model)
  // for comparison: the bike must fill where the camera looks and leave the sky alone.
  std::string text = read_file_bytes(scene);
  size_t ground = text.find("scale 2 } }\n");
  ASSERT_NE(std::string::npos, ground);
  std::string empty_scene = folder + "/empty.pov", empty_picture = folder + "/empty.png";
  ASSERT_TRUE(write_file_bytes(empty_scene, text.substr(0, ground + 12)));
  log = run_command("cd '" + folder + "' && povray -D +W64 +H48 +Iempty.pov +Oempty.png 2>&1",
                    &status);
  ASSERT_EQ(0, status) << log;
  unsigned char *with = nullptr, *without = nullptr;
  int w, h, channels, w2, h2, channels2;
  ASSERT_TRUE(image_read_png_rgba(picture.c_str(), &with, &w, &h, &channels));
  ASSERT_TRUE(image_read_png_rgba(empty_picture.c_str(), &without, &w2, &h2, &channels2));
  ASSERT_EQ(64, w);
  ASSERT_EQ(48, h);
  ASSERT_EQ(w * h * channels, w2 * h2 * channels2);
  auto differs = [&](int x, int y) {
    int d = 0;
    for (int c = 0; c < 3; c++) {
      size_t at = ((size_t)y * w + x) * channels + c;
      d += abs(with[at] - without[at]);
    }
    return d > 30;
  };
  int middle = 0, corner = 0;
  for (int y = 16; y < 32; y++)
    for (int x = 21; x < 43; x++) middle += differs(x, y);
  for (int y = 0; y < 4; y++)
    for (int x = 0; x < 4; x++) corner += differs(x, y);
  EXPECT_GT(middle, 16 * 22 * 3 / 4) << "the bike fills the middle of the picture";
  EXPECT_EQ(0, corner) << "the sky in the top corner is untouched";
  free(with);
  free(without);
}

}  // namespace

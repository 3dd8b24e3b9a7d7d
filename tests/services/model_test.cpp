// Model files on the processor: ".qm" versions 1 and 2 and the legacy format, refused counts and
// indices, level-of-detail variants and their choice by distance, the cache and its purge,
// skinning, tangents, chrome coordinates and the POV-Ray export (rendered by the real povray).
#include "services/model.h"

#include <gtest/gtest.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "platform/quit.h"
#include "services/image.h"
#include "services/model_local.h"
#include "services/settings.h"
#include "services/vfs_fixture.h"

namespace {

class ModelTest : public VfsTest {
 protected:
  void TearDown() override {
    model_cache_reset();
    lod_scale = 1;
    lod_bias = 0;
    debug_level = 0;
    VfsTest::TearDown();
  }
};

// A unit square in the x-y plane facing +z, u along +x and v along +y, as a part body.
const char *kSquare =
    "4 2\n"
    "0 0 0  0 0 1  0 0\n"
    "1 0 0  0 0 1  1 0\n"
    "1 1 0  0 0 1  1 1\n"
    "0 1 0  0 0 1  0 1\n"
    "0 1 2  0 2 3\n";

std::string square_part(const char *material) { return std::string(material) + " " + kSquare; }

TEST_F(ModelTest, ReadsVersionOnePartsWithTheirMaterials) {
  put(data + "two.qm",
      "QM1\n" + square_part("20 0.5 0.25 0.5 0.75") + square_part("-1 0.5 1 0.8 0.6"));
  ModelPart *model = model_read("@two.qm");
  ASSERT_NE(nullptr, model);
  EXPECT_STREQ("@two.qm", model_name(model));
  EXPECT_EQ(4, model->vertex_count);
  EXPECT_EQ(2, model->triangle_count);
  EXPECT_EQ(0, model->bone_count);
  EXPECT_EQ(nullptr, model->weights);
  EXPECT_FLOAT_EQ(20, model->shininess);
  EXPECT_FLOAT_EQ(0.25f, model->colour[0]);
  EXPECT_FLOAT_EQ(1, model->colour[3]);     // an ordinary part is opaque whatever k says
  EXPECT_FLOAT_EQ(1, model->texcoords[1]);  // v = 0 is stored as 1 - v
  EXPECT_FLOAT_EQ(0, model->texcoords[5]);
  EXPECT_EQ(3u, model->triangles[5]);
  EXPECT_EQ(1, model->chrome);  // the first part speaks for the model
  EXPECT_EQ(1, model_has_chrome(model));
  ModelPart *chrome = model->next;
  ASSERT_NE(nullptr, chrome);
  EXPECT_EQ(nullptr, chrome->next);
  EXPECT_FLOAT_EQ(-1, chrome->shininess);
  EXPECT_FLOAT_EQ(0.5f, chrome->colour[3]);  // brightness k
  EXPECT_EQ(0u, model->display_list);        // no GL context here
  model_parts_free(model);
}

TEST_F(ModelTest, VersionTwoCarriesNormalisedWeightsAndARestCopy) {
  std::string part =
      "32 1 1 1 1 3 1\n"
      "0 0 0  0 0 1  0 0  1 3 0 0\n"
      "1 0 0  0 0 1  1 0  0 0 0 0\n"
      "0 1 0  0 0 1  0 1  2 0 0 2\n"
      "0 1 2\n";
  put(data + "skin.qm", "QM2 4 rider\n" + part);
  ModelPart *model = model_read("@skin.qm");
  ASSERT_NE(nullptr, model);
  ASSERT_EQ(4, model->bone_count);
  const float *w = model->weights;
  EXPECT_FLOAT_EQ(0.25f, w[0]);
  EXPECT_FLOAT_EQ(0.75f, w[1]);
  for (int b = 0; b < 4; b++) EXPECT_FLOAT_EQ(0.25f, w[4 + b]);  // all zero: shared equally
  EXPECT_FLOAT_EQ(0.5f, w[8]);
  EXPECT_FLOAT_EQ(0.5f, w[11]);
  for (int k = 0; k < 9; k++) {
    EXPECT_EQ(model->positions[k], model->positions[9 + k]);
    EXPECT_EQ(model->normals[k], model->normals[9 + k]);
    EXPECT_EQ(model->tangents[k], model->tangents[9 + k]);
  }
  model_parts_free(model);

  // Nine bones give nine weights per vertex.
  std::string nine = "QM2 9 x\n1 1 1 1 1 1 0\n0 0 0 0 1 0 0 0 1 2 3 4 5 6 7 8 9\n";
  put(data + "nine.qm", nine);
  model = model_read("@nine.qm");
  ASSERT_NE(nullptr, model);
  EXPECT_EQ(9, model->bone_count);
  EXPECT_FLOAT_EQ(9.0f / 45, model->weights[8]);
  model_parts_free(model);
}

TEST_F(ModelTest, LegacyFilesAreOneWhitePartAlsoCompressed) {
  put(data + "old.qm", kSquare);
  ModelPart *model = model_read("@old.qm");
  ASSERT_NE(nullptr, model);
  EXPECT_EQ(nullptr, model->next);
  EXPECT_FLOAT_EQ(32, model->shininess);
  for (int k = 0; k < 4; k++) EXPECT_FLOAT_EQ(1, model->colour[k]);
  EXPECT_EQ(0, model->chrome);
  model_parts_free(model);

  // A gzip member cannot seek back over the sniffed bytes: the reader must open it again.
  put(root + "/old2.qm", kSquare);
  run_command("gzip -n '" + root + "/old2.qm' && mv '" + root + "/old2.qm.gz' '" + data + "'");
  model = model_read("@old2.qm");
  ASSERT_NE(nullptr, model);
  EXPECT_EQ(2, model->triangle_count);
  model_parts_free(model);
}

// Files that must not give a model, or give only the parts before the bad one.
TEST_F(ModelTest, BadInputIsRefusedCleanly) {
  const std::string good = square_part("8 1 1 1 1");
  struct Case {
    const char *what;
    std::string text;
    int parts;  // parts of the model read, 0 = no model
  } cases[] = {
      {"version 3", "QM3\n" + good, 0},
      {"no part", "QM1\n", 0},
      {"negative vertex count", "QM1\n8 1 1 1 1 -4 2\n", 0},
      {"vertex count beyond the bound", "QM1\n8 1 1 1 1 99999999 0\n", 0},
      {"triangle count beyond the bound", "QM1\n8 1 1 1 1 0 99999999\n", 0},
      {"bone count beyond the bound", "QM2 100000 x\n" + good, 0},
      {"negative bone count", "QM2 -3 x\n" + good, 0},
      {"index equal to the vertex count",
       "QM1\n" + good + "8 1 1 1 1 3 1 " + "0 0 0 0 0 1 0 0 1 0 0 0 0 1 0 0 " +
           "0 1 0 0 0 1 0 0 0 1 3\n",
       1},
      {"negative index",
       "QM1\n8 1 1 1 1 3 1 0 0 0 0 0 1 0 0 1 0 0 0 0 1 0 0 0 1 0 0 0 1 0 0 "
       "0 -1 2\n",
       0},
      {"truncated vertices", "QM1\n" + good + "8 1 1 1 1 3 1 0 0 0 0 0 1 0 0\n", 1},
      {"overflowing position",
       "QM1\n8 1 1 1 1 3 1 0 0 0 0 0 1 0 0 1e39 0 0 0 0 1 0 0 "
       "0 1 0 0 0 1 0 0 0 1 2\n",
       0},
      {"overflowing shininess", "QM1\n1e40 1 1 1 1 0 0\n", 0},
      {"overflowing weight", "QM2 2 x\n8 1 1 1 1 1 0 0 0 0 0 0 1 0 0 1e39 1\n", 0},
      {"half a header", "QM1\n" + good + "8 1 1\n", 1},
      {"legacy with a bad index", "3 1 0 0 0 0 0 1 0 0 1 0 0 0 0 1 0 0 0 1 0 0 0 1 0 0 0 1 7\n", 0},
      {"not a model at all", "hello world\n", 0},
  };
  for (const Case &c : cases) {
    put(data + "bad.qm", c.text);
    ModelPart *model = model_read("@bad.qm");
    int parts = 0;
    for (ModelPart *p = model; p; p = p->next) {
      parts++;
      for (int i = 0; i < 3 * p->triangle_count; i++)
        EXPECT_LT(p->triangles[i], (unsigned)p->vertex_count) << c.what;
    }
    EXPECT_EQ(c.parts, parts) << c.what;
    model_parts_free(model);
  }
}

// A reading the quit flag stops says nothing of the file: no model, and no line about its parts.
TEST_F(ModelTest, AReadingStoppedByQuittingSaysNothingOfTheFile) {
  put(data + "whole.qm", "QM1\n" + square_part("8 1 1 1 1"));
  quit_signal_received = 1;
  EXPECT_EQ(nullptr, model_read("@whole.qm"));
  quit_signal_received = 0;
  EXPECT_EQ(0, log_lines_with("whole.qm"));
  ModelPart *model = model_read("@whole.qm");
  EXPECT_NE(nullptr, model) << "the file is sound";
  model_parts_free(model);
}

TEST_F(ModelTest, LevelsOfDetailAreFoundAndChosenByDistance) {
  std::string body = "QM1\n" + square_part("8 1 1 1 1");
  put(data + "x.qm", body);
  put(data + "x_lod7.qm", body);
  put(data + "x_lod5.qm", body);
  put(data + "x_lod5.qm.gz", "");   // the same variant once more, compressed: read once
  put(data + "x_lodinf.qm", body);  // no finite distance: not a variant
  put(data + "x_lodabc.qm", body);  // no number
  put(data + "y_lod2.qm", body);    // another model's
  ModelPart *model = model_get("@x.qm");
  ASSERT_NE(nullptr, model);
  ModelPart *near = model->next_lod;
  ASSERT_NE(nullptr, near);
  ModelPart *far = near->next_lod;
  ASSERT_NE(nullptr, far);
  EXPECT_EQ(nullptr, far->next_lod);
  EXPECT_FLOAT_EQ(32, near->lod_distance);
  EXPECT_FLOAT_EQ(128, far->lod_distance);
  EXPECT_STREQ("@x_lod5.qm", near->name);

  struct {
    float scale, bias, distance;
    ModelPart *drawn;
  } cases[] = {
      {1, 0, 0, model},      {1, 0, 31.9f, model}, {1, 0, 32, near}, {1, 0, 127, near},
      {1, 0, 128, far},      {1, 0, 1e6f, far},    {2, 0, 16, near}, {2, 0, 64, far},
      {1, 16, 15.9f, model}, {1, 16, 16, near},    {1, 40, 0, near},  // 32 - 40 <= 0
  };
  for (const auto &c : cases) {
    lod_scale = c.scale;
    lod_bias = c.bias;
    EXPECT_EQ(c.drawn, model_choose_lod(model, c.distance))
        << "scale " << c.scale << " bias " << c.bias << " distance " << c.distance;
  }
}

TEST_F(ModelTest, CacheFindsNamesAndPurgesStaleModels) {
  put(data + "a.qm", "QM1\n" + square_part("8 1 1 1 1"));
  put(data + "b.qm", "QM1\n" + square_part("8 1 1 1 1"));
  put(data + "c.qm", "QM1\n" + square_part("8 1 1 1 1"));
  EXPECT_EQ(nullptr, model_get("@missing.qm"));
  ModelPart *a = model_get("@a.qm");  // generation 0, never purged while untouched
  ASSERT_NE(nullptr, a);
  EXPECT_EQ(a, model_get("@a.qm"));
  EXPECT_EQ(0, log_lines_with("case mismatch"));
  EXPECT_EQ(a, model_get("@A.QM"));
  EXPECT_EQ(1, log_lines_with("Warning: case mismatch on '@A.QM'"));

  model_generation = 1;
  ModelPart *b = model_get("@b.qm");
  model_generation = 2;
  ModelPart *c = model_get("@c.qm");
  ASSERT_NE(nullptr, b);
  ASSERT_NE(nullptr, c);
  debug_level = 1;
  models_purge_stale();
  EXPECT_EQ(1, log_lines_with("deleting model @b.qm"));
  EXPECT_EQ(2, model_cache->count);
  EXPECT_EQ(c, model_get("@c.qm"));

  // Asking again moves a generation-0 model into the current generation: it can now go stale.
  EXPECT_EQ(a, model_get("@a.qm"));
  EXPECT_EQ(2, a->generation);
  model_generation = 3;
  models_purge_stale();
  EXPECT_EQ(0, model_cache->count);
}

// A part of three vertices: one on bone 0, one on bone 1, one shared.
ModelPart *two_bone_part(const std::string &root_folder) {
  std::string text =
      "QM2 2 x\n8 1 1 1 1 3 1\n"
      "1 0 0  0 1 0  0 0  1 0\n"
      "2 0 0  0 1 0  1 0  0 1\n"
      "2 1 0  1 0 0  0 1  1 1\n"
      "0 1 2\n";
  write_file_bytes(root_folder + "skin.qm", text);
  return model_read("@skin.qm");
}

TEST_F(ModelTest, SkinningWithIdentityBonesGivesTheRestPose) {
  ModelPart *part = two_bone_part(data);
  ASSERT_NE(nullptr, part);
  const float pivots[6] = {0.3f, 0.1f, 0, 1, 2, 3};
  const float identity[18] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 1, 0, 0, 0, 1, 0, 0, 0, 1};
  for (int k = 0; k < 9; k++) part->positions[k] = 99;
  model_part_skin(part, pivots, pivots, identity, 2);
  for (int k = 0; k < 9; k++) {
    EXPECT_NEAR(part->positions[9 + k], part->positions[k], 1e-6) << k;
    EXPECT_NEAR(part->normals[9 + k], part->normals[k], 1e-6) << k;
  }
  // A bone count that differs from the part's leaves it alone.
  for (int k = 0; k < 9; k++) part->positions[k] = 99;
  model_part_skin(part, pivots, pivots, identity, 1);
  EXPECT_EQ(99, part->positions[0]);
  model_parts_free(part);
}

TEST_F(ModelTest, ARotatedBoneMovesOnlyItsWeightedVertices) {
  ModelPart *part = two_bone_part(data);
  ASSERT_NE(nullptr, part);
  // Bone 1 turns a quarter about z around its pivot (2, 0, 0) and moves by (0, 0, 5).
  const float pivots[6] = {0, 0, 0, 2, 0, 0};
  const float offsets[6] = {0, 0, 0, 2, 0, 5};
  const float matrices[18] = {1, 0, 0, 0,  1, 0, 0, 0, 1,   // bone 0: identity
                              0, 1, 0, -1, 0, 0, 0, 0, 1};  // x axis -> +y, y axis -> -x
  model_part_skin(part, pivots, offsets, matrices, 2);
  const float *p = part->positions, *n = part->normals;
  EXPECT_FLOAT_EQ(1, p[0]);  // vertex 0 belongs to bone 0 alone
  EXPECT_FLOAT_EQ(0, p[1]);
  EXPECT_FLOAT_EQ(0, p[2]);
  EXPECT_FLOAT_EQ(0, n[0]);
  EXPECT_FLOAT_EQ(1, n[1]);
  EXPECT_FLOAT_EQ(2, p[3]);  // vertex 1 sits on bone 1's pivot: only the offset moves it
  EXPECT_FLOAT_EQ(0, p[4]);
  EXPECT_FLOAT_EQ(5, p[5]);
  EXPECT_NEAR(-1, n[3], 1e-6);  // its normal (0, 1, 0) turned to (-1, 0, 0)
  EXPECT_NEAR(0, n[4], 1e-6);
  // Vertex 2 (2, 1, 0) is half on each: (2, 1, 0) and (1, 0, 5) averaged.
  EXPECT_FLOAT_EQ(1.5f, p[6]);
  EXPECT_FLOAT_EQ(0.5f, p[7]);
  EXPECT_FLOAT_EQ(2.5f, p[8]);
  // Its normal (1, 0, 0) and the turned (0, 1, 0), renormalised.
  EXPECT_NEAR(sqrtf(0.5f), n[6], 1e-6);
  EXPECT_NEAR(sqrtf(0.5f), n[7], 1e-6);
  model_parts_free(part);
}

TEST_F(ModelTest, TangentsAreUnitLengthAlongU) {
  // A fan of triangles around an apex, with a mapping that stretches and turns.
  std::string text =
      "QM1\n8 1 1 1 1 6 5\n"
      "0 0 1  0 0 1  0.5 0.5\n";
  for (int i = 0; i < 5; i++) {
    float a = i * 1.2566f;
    char line[200];
    snprintf(line, sizeof line, "%f %f 0  0 0 1  %f %f\n", cosf(a) * 2, sinf(a), 0.5f + cosf(a),
             0.5f + sinf(a) * 0.3f);
    text += line;
  }
  text += "0 1 2 0 2 3 0 3 4 0 4 5 0 5 1\n";
  put(data + "fan.qm", text);
  ModelPart *part = model_read("@fan.qm");
  ASSERT_NE(nullptr, part);
  float sign = part->tangents[0] > 0 ? 1.0f : -1.0f;
  for (int i = 0; i < part->vertex_count; i++) {
    const float *t = part->tangents + 3 * i;
    EXPECT_NEAR(1, sqrtf(t[0] * t[0] + t[1] * t[1] + t[2] * t[2]), 1e-5) << i;
    EXPECT_GT(sign * t[0], 0.5f) << i;  // one mapping, one direction along x everywhere
  }
  model_parts_free(part);

  // All three texture coordinates of triangle (0, 1, 2) equal: its longer edge (along y),
  // barely weighted, so that at the shared vertex 0 the well-mapped triangle (0, 3, 4) decides.
  put(data + "flat.qm",
      "QM1\n8 1 1 1 1 5 2\n"
      "0 0 0 0 0 1 0 0\n0 3 0 0 0 1 0 0\n1 0 0 0 0 1 0 0\n"
      "-1 0 0 0 0 1 -1 0\n0 -1 0 0 0 1 0 -1\n0 1 2 0 3 4\n");
  part = model_read("@flat.qm");
  ASSERT_NE(nullptr, part);
  EXPECT_NEAR(0, part->tangents[3], 1e-6);  // vertex 1: the edge direction
  EXPECT_NEAR(1, part->tangents[4], 1e-6);
  EXPECT_NEAR(1, fabsf(part->tangents[0]), 1e-5);  // vertex 0: the mapped triangle's x
  EXPECT_NEAR(0, part->tangents[1], 1e-5);
  model_parts_free(part);
}

TEST_F(ModelTest, ChromeCoordinatesStayFiniteStraightUpAndDown) {
  put(data + "up.qm", "QM1\n-1 1 1 1 1 1 0 0 0 0 0 1 0 0 0\n");
  ModelPart *part = model_read("@up.qm");
  ASSERT_NE(nullptr, part);
  const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  const float origin[3] = {0, 0, 0};
  const float above[3] = {0, 10, 0}, below[3] = {0, -10, 0}, side[3] = {-10, 0, 0};
  model_part_chrome_texcoords(part, above, origin, identity);  // reflects straight up
  EXPECT_FLOAT_EQ(0.5f, part->texcoords[0]);
  EXPECT_FLOAT_EQ(0.5f, part->texcoords[1]);
  model_part_chrome_texcoords(part, below, origin, identity);  // reflects straight down
  EXPECT_TRUE(isfinite(part->texcoords[0]) && isfinite(part->texcoords[1]));
  EXPECT_FLOAT_EQ(1.0f, part->texcoords[0]);
  // From the side, grazing: the horizon ring, a quarter out from the centre along +x.
  model_part_chrome_texcoords(part, side, origin, identity);
  EXPECT_NEAR(0.75f, part->texcoords[0], 1e-5);
  EXPECT_NEAR(0.5f, part->texcoords[1], 1e-5);
  model_parts_free(part);
}

TEST_F(ModelTest, PovMeshHasCommasBetweenEntriesOnly) {
  put(data + "pair.qm", "QM1\n8 1 1 1 1 2 0 0 0 0 0 0 1 0 0 1 2 3 0 1 0 0.5 0.25\n");
  ModelPart *part = model_read("@pair.qm");
  ASSERT_NE(nullptr, part);
  VfsFile *file = vfs_open((root + "/pair.inc").c_str(), "wb");
  ASSERT_NE(nullptr, file);
  model_write_pov_mesh2(part, file);
  vfs_close(file);
  EXPECT_EQ(
      "mesh2 {\n"
      "\tvertex_vectors {\n\t\t2\n\t\t<0.000000,0.000000,0.000000>,\n"
      "\t\t<1.000000,2.000000,3.000000>\n\t}\n"
      "\tnormal_vectors {\n\t\t2\n\t\t<0.000000,0.000000,1.000000>,\n"
      "\t\t<0.000000,1.000000,0.000000>\n\t}\n"
      "\tuv_vectors {\n\t\t2\n\t\t<0.000000,1.000000>,\n\t\t<0.500000,0.750000>\n\t}\n"
      "\tface_indices {\n\t\t0\n\t}\n"
      "}\n",
      read_file_bytes(root + "/pair.inc"));
  model_parts_free(part);
}

TEST_F(ModelTest, PovrayRendersTheExportedMesh) {
  int status = -1;
  run_command("command -v povray >/dev/null", &status);
  ASSERT_EQ(0, status) << "povray is not installed (scripts/packages.txt lists it)";
  // A cube of six two-sided faces, as the editor would export a statue.
  std::string text = "QM1\n16 1 1 1 1 8 12\n";
  for (int i = 0; i < 8; i++) {
    char line[100];
    float x = i & 1 ? 1 : -1, y = i & 2 ? 1 : -1, z = i & 4 ? 1 : -1;
    snprintf(line, sizeof line, "%g %g %g %g %g %g %d %d\n", x, y, z, x * 0.577f, y * 0.577f,
             z * 0.577f, i & 1, (i >> 1) & 1);
    text += line;
  }
  text += "0 1 3 0 3 2 4 6 7 4 7 5 0 4 5 0 5 1 2 3 7 2 7 6 0 2 6 0 6 4 1 5 7 1 7 3\n";
  put(data + "cube.qm", text);
  ModelPart *part = model_read("@cube.qm");
  ASSERT_NE(nullptr, part);
  std::string scene = root + "/scene.pov";
  VfsFile *file = vfs_open(scene.c_str(), "wb");
  ASSERT_NE(nullptr, file);
  vfs_printf(file,
             "camera { location <3, 4, -5> look_at <0, 0, 0> }\n"
             "light_source { <10, 20, -10> color rgb 1 }\n#declare _cube = ");
  model_write_pov_mesh2(part, file);
  vfs_printf(file, "object { _cube pigment { color rgb <0.8, 0.3, 0.2> } }\n");
  vfs_close(file);
  // povray takes no space in a path, quoted or not: it is given names without any.
  std::string here = spaceless_alias(root), out = here + "/scene.png";
  std::string log = run_command("cd '" + here + "' && povray -D +W32 +H24 +I'" +
                                    spaceless_alias(scene) + "' +O'" + out + "' 2>&1",
                                &status);
  ASSERT_EQ(0, status) << log;
  // The camera looks at the cube: its lit red shows in the middle of the picture and the black
  // of the empty background in the corners.
  unsigned char *pixels = nullptr;
  int w, h, channels;
  ASSERT_TRUE(image_read_png_rgba(out.c_str(), &pixels, &w, &h, &channels));
  ASSERT_EQ(32, w);
  ASSERT_EQ(24, h);
  auto at = [&](int x, int y) { return pixels + ((size_t)y * w + x) * channels; };
  for (int y = 10; y < 14; y++)
    for (int x = 14; x < 18; x++) {
      const unsigned char *p = at(x, y);
      EXPECT_GT(p[0], 60) << x << "," << y;
      EXPECT_GT(p[0], p[1] + 30) << x << "," << y;
      EXPECT_GT(p[0], p[2] + 30) << x << "," << y;
    }
  for (int corner : {0, 1, 2, 3}) {
    const unsigned char *p = at(corner & 1 ? w - 1 : 0, corner & 2 ? h - 1 : 0);
    EXPECT_EQ(0, p[0] + p[1] + p[2]) << "corner " << corner;
  }
  free(pixels);
  model_parts_free(part);
}

}  // namespace

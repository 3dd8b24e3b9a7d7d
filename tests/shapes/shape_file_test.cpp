// Shape files, good, short and hostile, the cache and the copies.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "shapes/shape.h"
#include "support/test_files.h"

namespace {

// Each test writes shape text to a file in a temporary folder and loads it through the real
// loader, checking the parsed fields or a null result. Loaded shapes stay in a cache keyed by
// path, so a test that needs a fresh load must use a path not loaded before.
std::string shape_file(const char *tag, const std::string &text) {
  std::string path = make_temp_folder(tag) + "/shape.shp";
  EXPECT_TRUE(write_file_bytes(path, text));
  return path;
}

// After the count, each line holds a centre (x, y, z), radius, friction, stiffness and damping.
// The first sphere reaches 1 + 0.5 = 1.5 from the origin and the second 5 + 1.5 = 6.5, so the
// second sets the bounding radius.
const char kTwoSpheres[] =
    "2\n"
    "1 0 0 0.5 0.7 2500 250\n"
    "0 -3 4 1.5 0.6 5000 500\n";

TEST(ShapeFile, ReadsSpheresAndTheBoundingRadius) {
  std::string path = shape_file("shp-good", kTwoSpheres);
  Shape *shape = load_shape(path.c_str());
  ASSERT_NE(shape, nullptr);
  EXPECT_EQ(shape->count, 2);
  EXPECT_STREQ(get_shape_name(shape), path.c_str());
  EXPECT_FLOAT_EQ(get_shape_radius(shape), 6.5f);  // |(0, -3, 4)| + 1.5
  EXPECT_FLOAT_EQ(shape->spheres[1].stiffness, 5000);
  EXPECT_EQ(shape->source, nullptr);
  // The cache answers by exact name; a copy keeps everything but its own block.
  EXPECT_EQ(load_shape(path.c_str()), shape);
  Shape *copy = instance_shape(path.c_str());
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->source, shape);
  EXPECT_NE(copy->spheres, shape->spheres);
  EXPECT_STREQ(copy->name, shape->name);
  EXPECT_FLOAT_EQ(copy->spheres[0].friction, 0.7f);
  // The caller owns a copy and releases it with one free, while the shape it came from stays in
  // the cache and is not freed here.
  free(copy);

  // A count of zero is a valid file, unlike a missing or negative count: it gives a shape with no
  // spheres and radius 0.
  std::string empty = shape_file("shp-empty", "0\n");
  Shape *none = load_shape(empty.c_str());
  ASSERT_NE(none, nullptr);
  EXPECT_EQ(none->count, 0);
  EXPECT_EQ(get_shape_radius(none), 0);
}

TEST(ShapeFile, LetterCaseMakesAnotherEntry) {
  std::string folder = make_temp_folder("shp-case");
  ASSERT_TRUE(write_file_bytes(folder + "/a.shp", kTwoSpheres));
  // One sphere against two in the other file, so the count shows which file an entry was read
  // from. A zero radius is accepted; only a negative one is refused.
  ASSERT_TRUE(write_file_bytes(folder + "/A.shp", "1 0 0 0 1 1 1 1\n"));
  Shape *lower = load_shape((folder + "/a.shp").c_str());
  Shape *upper = load_shape((folder + "/A.shp").c_str());
  ASSERT_NE(lower, nullptr);
  ASSERT_NE(upper, nullptr);
  EXPECT_NE(lower, upper);
  EXPECT_EQ(upper->count, 1);
}

TEST(ShapeFile, BrokenAndHostileFilesGiveNoShape) {
  const struct {
    const char *name, *text;
  } cases[] = {
      {"no count", "x\n"},
      {"negative count", "-1\n"},
      {"count that would exhaust memory", "2000000000\n1 0 0 0.5 0.7 2500 250\n"},
      {"count past the bound", "65537\n"},
      {"second sphere short", "2\n1 0 0 0.5 0.7 2500 250\n0 0 0 1 1 1\n"},
      {"negative radius", "1\n0 0 0 -1 0.7 2500 250\n"},
      {"negative friction", "1\n0 0 0 1 -0.7 2500 250\n"},
      {"negative stiffness", "1\n0 0 0 1 0.7 -2500 250\n"},
      {"neither stiffness nor damping", "1\n0 0 0 1 0.7 0 0\n"},
      {"a centre too large for a float", "1\n1e39 0 0 1 0.7 2500 250\n"},
      {"a radius too large for a float", "1\n0 0 0 1e39 0.7 2500 250\n"},
  };
  for (const auto &c : cases) {
    std::string path = shape_file("shp-bad", c.text);
    EXPECT_EQ(load_shape(path.c_str()), nullptr) << c.name;
    // Asked after the failed load, so a refused file must not leave an entry that could be copied.
    EXPECT_EQ(instance_shape(path.c_str()), nullptr) << c.name;
  }
  EXPECT_EQ(load_shape("/nonexistent/none.shp"), nullptr);
  EXPECT_EQ(load_shape(nullptr), nullptr);
}

TEST(ShapeFile, AFailedReadIsNotCachedSoTheMendedFileLoads) {
  std::string six = "6\n";
  for (int i = 0; i < 5; i++) six += "0 0 " + std::to_string(i) + " 0.5 0.7 2500 250\n";
  // The sixth sphere lacks its damping, so the read fails only after five good ones.
  std::string path = shape_file("shp-mended", six + "0 0 5 0.5 0.7 2500\n");
  EXPECT_EQ(load_shape(path.c_str()), nullptr);
  ASSERT_TRUE(write_file_bytes(path, six + "0 0 5 0.5 0.7 2500 250\n"));
  Shape *shape = load_shape(path.c_str());
  ASSERT_NE(shape, nullptr);
  EXPECT_EQ(shape->count, 6);
}

}  // namespace

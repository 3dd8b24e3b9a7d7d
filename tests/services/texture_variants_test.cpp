// The appearance lists built from the data file names.
#include <string.h>

#include "services/small.h"
#include "vfs_fixture.h"

namespace {

using TextureVariants = VfsTest;

const char *entry(GrowArray *list, int i) { return grow_array_get<const char *>(list, i); }

// The label is what stands between the prefix and ".png" in the base name, whatever the folder:
// "gear/wheels-red.png" gives "red". The "_norm" and "_spec" maps, the other prefix and the ".ppm"
// file drop out.
TEST_F(TextureVariants, PrefixedPngsWithoutCompanionMapsInIndexOrder) {
  put(data + "gear/wheels-red.png", "x");
  put(data + "gear/wheels-red_norm.png", "x");
  put(data + "wheels-red_spec.png", "x");
  put(data + "wheels-.png", "x");
  put(data + "other-blue.png", "x");
  put(data + "wheels-green.ppm", "x");
  put(data + "wheels-abc.png", "x");

  GrowArray *paths = nullptr, *labels = nullptr;
  list_texture_variants(&paths, &labels, "wheels-");
  // Three matches plus the leading default entry, which has a null path, so both lists must be
  // read at the same index.
  ASSERT_EQ(4, paths->count);
  ASSERT_EQ(4, labels->count);
  EXPECT_EQ(nullptr, entry(paths, 0));
  EXPECT_STREQ("default", entry(labels, 0));
  // vfs_list_names order: "gear/..." sorts before "wheels-..."
  EXPECT_STREQ("@gear/wheels-red.png", entry(paths, 1));
  EXPECT_STREQ("red", entry(labels, 1));
  EXPECT_STREQ("@wheels-.png", entry(paths, 2));
  EXPECT_STREQ("", entry(labels, 2));
  EXPECT_STREQ("@wheels-abc.png", entry(paths, 3));
  EXPECT_STREQ("abc", entry(labels, 3));

  // A rebuild refills the same lists rather than appending.
  list_texture_variants(&paths, &labels, "other-");
  // The default entry plus "blue"; appending to the four entries already there would give 6.
  ASSERT_EQ(2, labels->count);
  EXPECT_STREQ("blue", entry(labels, 1));
  grow_array_free(paths);
  grow_array_free(labels);
}

}  // namespace

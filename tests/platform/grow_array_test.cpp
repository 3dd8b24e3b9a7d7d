// GrowArray appends, growth and removal.
#include <gtest/gtest.h>

#include "platform/grow_array.h"

// Stores elements by copying them from an address, doubles the room when full, and closes the gap
// after a removal.
TEST(GrowArray, AppendsGrowsAndRemovesKeepingOrder) {
  GrowArray *array = grow_array_create(sizeof(int), 0);
  ASSERT_NE(nullptr, array);
  EXPECT_EQ(16, array->capacity);
  for (int i = 0; i < 100; i++) ASSERT_EQ(1, grow_array_append(array, &i));
  EXPECT_EQ(100, array->count);
  // Room doubles from 16 through 32 and 64 to 128.
  EXPECT_EQ(128, array->capacity);
  grow_array_remove(array, 0);
  // Index 50 holds 51 because removing the first element moved the rest down by one.
  grow_array_remove(array, 50);  // was 51
  grow_array_remove(array, array->count - 1);
  ASSERT_EQ(97, array->count);
  EXPECT_EQ(1, grow_array_get<int>(array, 0));
  EXPECT_EQ(50, grow_array_get<int>(array, 49));
  EXPECT_EQ(52, grow_array_get<int>(array, 50));
  EXPECT_EQ(98, grow_array_get<int>(array, 96));
  // A null source appends an element of zero bytes.
  ASSERT_EQ(1, grow_array_append(array, nullptr));
  EXPECT_EQ(0, grow_array_get<int>(array, 97));
  grow_array_free(array);
}

TEST(GrowArray, HoldsPointerSizedElements) {
  GrowArray *array = grow_array_create(sizeof(const char *), 2);
  const char *texts[] = {"a", "b", "c", "d", "e"};
  for (const char *t : texts) grow_array_append(array, &t);
  for (int i = 0; i < 5; i++) EXPECT_EQ(texts[i], grow_array_get<const char *>(array, i));
  grow_array_free(array);
}

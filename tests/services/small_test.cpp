// Heap sort, the message log, the string pool and checked allocation.
#include <gtest/gtest.h>
#include <stdint.h>
#include <string.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "services/small.h"

namespace {

// Tests four small services by comparing results with an independent answer or with state planted
// beforehand. Sorted rows are matched against std::sort or checked as a permutation, and log lines
// are read back from their slots. The log test sets the ring position, visible count and clock
// itself, so its later expectations build on each earlier print.
struct Row {
  int key;
  int slot;  // tie-break, like the running order's
};

// Slot settles equal keys, so distinct rows have exactly one correct order and an unstable sort
// can be compared row by row.
int compare_rows(const void *a, const void *b) {
  const Row *x = (const Row *)a, *y = (const Row *)b;
  if (x->key != y->key) return x->key > y->key ? 1 : -1;
  return x->slot - y->slot;
}

int compare_keys_only(const void *a, const void *b) {
  return ((const Row *)a)->key - ((const Row *)b)->key;
}

TEST(HeapSort, AgreesWithStdSortUsingTheTieBreak) {
  std::mt19937 random(7);
  // Keys run from 0 to 9, so 16 or more rows must contain ties.
  for (int count : {0, 1, 2, 3, 16, 17, 160, 1000}) {
    std::vector<Row> rows(count);
    for (int i = 0; i < count; i++) rows[i] = {(int)(random() % 10), i};
    std::shuffle(rows.begin(), rows.end(), random);
    std::vector<Row> expected = rows;
    std::sort(expected.begin(), expected.end(),
              [](const Row &a, const Row &b) { return compare_rows(&a, &b) < 0; });
    heap_sort(rows.data(), count, sizeof(Row), compare_rows);
    for (int i = 0; i < count; i++) {
      ASSERT_EQ(expected[i].key, rows[i].key) << count << " at " << i;
      ASSERT_EQ(expected[i].slot, rows[i].slot) << count << " at " << i;
    }
  }
}

TEST(HeapSort, OddElementSizesAndAllEqualKeysGiveAPermutation) {
  struct Odd {
    char bytes[7];
  };
  std::vector<Odd> items(50);
  for (int i = 0; i < 50; i++) {
    memset(items[i].bytes, 0, 7);
    // The tag sits in the seventh byte, so a swap moving only whole four-byte words would lose it.
    items[i].bytes[6] = (char)i;
  }
  heap_sort(items.data(), 50, sizeof(Odd), [](const void *, const void *) { return 0; });
  std::vector<int> seen;
  for (const Odd &o : items) seen.push_back(o.bytes[6]);
  std::sort(seen.begin(), seen.end());
  for (int i = 0; i < 50; i++) EXPECT_EQ(i, seen[i]);

  std::vector<Row> rows = {{3, 0}, {1, 1}, {3, 2}, {2, 3}};
  heap_sort(rows.data(), 4, sizeof(Row), compare_keys_only);
  EXPECT_EQ(1, rows[0].key);
  EXPECT_EQ(2, rows[1].key);
  EXPECT_EQ(3, rows[3].key);
}

TEST(MessageLog, RingWrapsAndShowsAtMostFiveLines) {
  // Two prints fill slots 998 and 999, then the position wraps to 0.
  message_log_next = 998;
  message_log_visible = 0;
  game_clock = 10.0;
  message_log_print("first\n");
  EXPECT_EQ(999, message_log_next);
  message_log_print("second");
  EXPECT_EQ(0, message_log_next);
  EXPECT_STREQ("first\n", message_log_lines[998]);
  EXPECT_STREQ("second", message_log_lines[999]);
  // These fill slots 0 to 3, making six prints, yet the visible count stops at 5.
  for (int i = 0; i < 4; i++) message_log_print("more");
  EXPECT_EQ(5, message_log_visible);
  EXPECT_DOUBLE_EQ(12.0, message_log_expiry);

  std::string long_text(300, 'x');
  message_log_print(long_text.c_str());
  // The 300 characters are cut to 127 in slot 4.
  EXPECT_EQ(127u, strlen(message_log_lines[4]));
}

TEST(StringPool, EqualTextsShareOneCopy) {
  char buffer[32] = "bike";
  const char *first = intern_string(buffer);
  EXPECT_NE(buffer, first);
  // A thousand other strings must not move the first copy.
  for (int i = 0; i < 1000; i++) intern_string(std::to_string(i).c_str());
  EXPECT_EQ(first, intern_string("bike"));
  EXPECT_STREQ("bike", first);
  EXPECT_NE(first, intern_string("bike2"));
}

TEST(CheckedAlloc, RunningOutOfMemoryStopsWithTheMessageAndCodeOne) {
  void *small = checked_alloc(16);
  EXPECT_NE(nullptr, small);
  free(small);
  // The death test runs the call in a child process, so the exit does not end the test run.
  EXPECT_EXIT(checked_alloc(SIZE_MAX / 4), ::testing::ExitedWithCode(1), "Out of virtual memory");
}

}  // namespace

// Test entry: every suite runs with a private home folder, an output folder and no message boxes,
// whether it is started by ctest or by hand, so no test touches the user's own data or waits for
// someone to press OK.
#include <gtest/gtest.h>
#include <stdlib.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

// In the sanitizer build a huge allocation must still come back null, as it does without the
// sanitizer, so the out-of-memory path can be tested when a suite is started by hand too.
extern "C" __attribute__((used)) const char *__asan_default_options() {
  return "allocator_may_return_null=1";
}

int main(int argc, char **argv) {
  setenv("XDG_DATA_HOME", KX_TEST_HOME, 1);
  setenv("KX_TEST_OUTPUT", KX_TEST_OUTPUT_DIR, 0);
  setenv("ZEMT_OPTIONS", "[messagebox:no]", 0);
  ::testing::InitGoogleTest(&argc, argv);
  int result = RUN_ALL_TESTS();
#if defined(__SANITIZE_ADDRESS__)
  // The leak check runs here, while the graphics library's worker threads still wait idle: at
  // exit its own handlers end them, and the check's thread tracer can crash on a thread that is
  // ending ("Tracer caught signal 11") after every case has passed.
  __lsan_do_leak_check();
#endif
  return result;
}

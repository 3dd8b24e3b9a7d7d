// The shared world of a sim test program; each program compiles its own copy of this file.
#include "physics_environment.h"

#include <gtest/gtest.h>
#include <stdarg.h>
#include <stdio.h>

#include "sim/physics_world.h"

int ode_messages = 0;

namespace {

void count_ode_message(int num, const char *msg, va_list ap) {
  ode_messages++;
#ifdef KX_ODE_MESSAGES_FAIL
  char text[256];
  vsnprintf(text, sizeof text, msg, ap);
  ADD_FAILURE() << "dynamics library message " << num << ": " << text;
#else
  (void)num;
  (void)msg;
  (void)ap;
#endif
}

class PhysicsEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    ASSERT_EQ(physics_world_create(), 1);
    dSetMessageHandler(count_ode_message);
  }
  void TearDown() override { physics_world_destroy(); }
};

::testing::Environment *const physics_environment =
    ::testing::AddGlobalTestEnvironment(new PhysicsEnvironment);

}  // namespace

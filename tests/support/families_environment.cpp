// Test programs that link the daemon's code run it as the daemon does: with
// the families installed in the factory, the routing and the port hooks.
#include <gtest/gtest.h>

#include "daemon/families.h"

namespace {

class families_environment : public ::testing::Environment {
 public:
  void SetUp() override { install_families(); }
};

[[maybe_unused]] ::testing::Environment* const installed =
    ::testing::AddGlobalTestEnvironment(new families_environment);

}  // namespace

// Entry point of every test executable: the library starts and stops as it does in the
// program, around all tests.
#include "ORB.Modules.h"

#include <gtest/gtest.h>

namespace {
class TLibraryEnvironment : public ::testing::Environment {
public:
    void SetUp() override { obInitializeModules(); }
    void TearDown() override { obFinalizeModules(); }
};
} // namespace

int main(int argc, char **argv) {
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new TLibraryEnvironment);
    return RUN_ALL_TESTS();
}

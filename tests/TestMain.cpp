// Entry point of every test executable: the library starts and stops as it does in the
// program, around all tests. A suite of a higher layer (QIRO_TEST_LAYER 1: graphics) also
// starts that layer's modules after the base library's; QIRO_TEST_LAYER 2 (UI) also the UI
// modules after the graphics ones; QIRO_TEST_LAYER 3 (the setup's wizard) also the setup's
// own controls after the UI modules, as the setup's start-up does.
#include "ORB.Modules.h"
#if QIRO_TEST_LAYER >= 1
#include "ORB.Graphics.Modules.h"
#endif
#if QIRO_TEST_LAYER >= 2
#include "ORB.UI.Modules.h"
#endif
#if QIRO_TEST_LAYER >= 3
#include "Setup.UI.Controls.h"
#endif

#include "Forms.h"

#include <gtest/gtest.h>

namespace {
class TLibraryEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        obInitializeModules();
#if QIRO_TEST_LAYER >= 1
        obInitializeGraphicsModules();
#endif
#if QIRO_TEST_LAYER >= 2
        obInitializeUIModules();
#endif
#if QIRO_TEST_LAYER >= 3
        InitializeSetupUIControls();
#endif
    }
    void TearDown() override {
#if QIRO_TEST_LAYER >= 3
        FinalizeSetupUIControls();
#endif
#if QIRO_TEST_LAYER >= 2
        obFinalizeUIModules();
#endif
#if QIRO_TEST_LAYER >= 1
        obFinalizeGraphicsModules();
#endif
        obFinalizeModules();
    }
};

// A form a test leaves on the screen is met by every later test's idle passes and modal loops:
// a later test then fails or crashes for a fault that is not its own. The test that left it
// fails instead.
class TFormsLeftCheck : public ::testing::EmptyTestEventListener {
public:
    void OnTestStart(const ::testing::TestInfo &) override { FBefore = FormCount(); }
    void OnTestEnd(const ::testing::TestInfo &) override {
        EXPECT_EQ(FormCount(), FBefore) << "forms the test left on the screen";
    }

private:
    static int32_t FormCount() { return Screen() ? Screen()->FormCount() : 0; }
    int32_t FBefore = 0;
};
} // namespace

int main(int argc, char **argv) {
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new TLibraryEnvironment);
    ::testing::UnitTest::GetInstance()->listeners().Append(new TFormsLeftCheck);
    return RUN_ALL_TESTS();
}

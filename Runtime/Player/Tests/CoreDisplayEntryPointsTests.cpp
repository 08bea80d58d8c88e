// Display records the shell fills and the engine hands out.
#include <gtest/gtest.h>

#include <vector>

#include "Runtime/Player/EngineEntryPoints.h"

namespace
{
// At namespace scope, so that the hook, a lambda without captures, can read it while the test
// changes it.
int s_DisplayCount = 0;

class CoreDisplayEntryPointsTest : public ::testing::Test
{
protected:
    // The hooks are shared by the process, so they are reset or later tests would call these
    // lambdas.
    void TearDown() override { ResetEngineShellHooks(); }
};

TEST_F(CoreDisplayEntryPointsTest, DisplayInfoIsRefreshedAndBoundedByTheDisplayCount)
{
    EngineShellHooks& hooks = GetEngineShellHooks();
    hooks.getDisplayCount = [] { return s_DisplayCount; };
    // The size depends on the index, so a record filled for the wrong display is noticed.
    hooks.getDisplayRenderingSize = [](int index, int* w, int* h) {
        *w = 100 * (index + 1);
        *h = 50 * (index + 1);
    };
    s_DisplayCount = 9; // more screens than records
    GetDisplayRecord(1)->values[0] = 7;
    const DisplayInfoRecord* second = GetDisplayInfo(1);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->renderingWidth, 200);
    EXPECT_EQ(second->renderingHeight, 100);
    EXPECT_EQ(second->values[0], 7) << "the shell's own fields stay";
    struct Case { int index; int count; bool present; };
    // An index must be below both the display count and the eight records: 7 of 9 is present, 8 of
    // 9 is not.
    const Case cases[] = {{7, 9, true}, {8, 9, false}, {-1, 9, false}, {1, 1, false}, {0, 1, true}, {0, 0, false}};
    for (const Case& c : cases)
    {
        s_DisplayCount = c.count;
        EXPECT_EQ(GetDisplayInfo(c.index) != nullptr, c.present) << "index " << c.index << " of " << c.count;
    }
    EXPECT_EQ(GetDisplayRecord(8), nullptr);
}
}

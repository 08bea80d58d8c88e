// Run whole, the Loading tests share one process: a loading thread one test leaves running
// races the next test's objects and files. A test that leaves the preload manager behind fails
// here, and the manager is stopped and released so the next test starts clean.
#include <gtest/gtest.h>

#include "Runtime/Loading/PreloadManager.h"

namespace
{
class PreloadManagerLeftBehind : public testing::EmptyTestEventListener
{
    void OnTestEnd(const testing::TestInfo& test) override
    {
        if (GetPreloadManagerIfExists() == nullptr)
            return;
        ADD_FAILURE() << test.test_suite_name() << "." << test.name()
                      << " left the preload manager behind; stop and release it in the tear-down";
        StopPreloadManager();
        ReleasePreloadManager();
    }
};

struct Install
{
    Install() { testing::UnitTest::GetInstance()->listeners().Append(new PreloadManagerLeftBehind); }
} s_Install;
}

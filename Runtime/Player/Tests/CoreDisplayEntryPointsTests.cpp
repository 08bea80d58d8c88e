// Display records and the display list the shell hands the engine.
#include <gtest/gtest.h>

#include <vector>

#include "Platform/Vantix/Tests/VantixTestSupport.h"
#include "Platform/Vantix/VantixArray.h"
#include "Runtime/Player/EngineEntryPoints.h"
#include "Runtime/Player/PlayerLoop.h"
#include "Platform/Vantix/VantixApi.h"

namespace DisplayStandIn
{
// What managed code receives from RecreateDisplayList.
struct Display : System::Object
{
    VANTIX_OBJECT(Display);
    static std::vector<void*>& Handles()
    {
        static std::vector<void*> s_Handles;
        return s_Handles;
    }
    static void RecreateDisplayList(System::Array<intptr_t>* handles)
    {
        Handles().clear();
        for (int32_t i = 0; i < handles->Length(); ++i)
            Handles().push_back(reinterpret_cast<void*>((*handles)[i]));
    }
};
}
VANTIX_DEFINE(DisplayStandIn::Display, System::Object, "ZavelEngine.dll", "ZavelEngine", "Display", Vantix::kTypePublic)
{
    VANTIX_METHOD(RecreateDisplayList);
}

namespace
{
int s_DisplayCount = 0;

class CoreDisplayEntryPointsTest : public VantixTest
{
protected:
    void TearDown() override
    {
        ResetEngineShellHooks();
        VantixTest::TearDown();
    }
};

TEST_F(CoreDisplayEntryPointsTest, DisplayInfoIsRefreshedAndBoundedByTheDisplayCount)
{
    EngineShellHooks& hooks = GetEngineShellHooks();
    hooks.getDisplayCount = [] { return s_DisplayCount; };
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
    const Case cases[] = {{7, 9, true}, {8, 9, false}, {-1, 9, false}, {1, 1, false}, {0, 1, true}, {0, 0, false}};
    for (const Case& c : cases)
    {
        s_DisplayCount = c.count;
        EXPECT_EQ(GetDisplayInfo(c.index) != nullptr, c.present) << "index " << c.index << " of " << c.count;
    }
    EXPECT_EQ(GetDisplayRecord(8), nullptr);
}

TEST_F(CoreDisplayEntryPointsTest, DisplayListReachesManagedCodeAndRaisesTheDeferredUpdate)
{
    ClearDeferredShellEvent(kShellEventDisplayListChanged);
    int screens[2];
    void* handles[2] = {&screens[0], &screens[1]};
    SendDisplayListToManaged(handles, 2);
    EXPECT_TRUE(IsDeferredShellEventRaised(kShellEventDisplayListChanged)) << "managed code hears of it at the next frame";
    ClearDeferredShellEvent(kShellEventDisplayListChanged);

    // The handles arrive as an IntPtr array, in order; an empty list is a list too.
    Vantix::RtMethod* recreate = rt_class_get_method_from_name(Vantix::ClassOf<DisplayStandIn::Display>(), "RecreateDisplayList", 1);
    ASSERT_NE(recreate, nullptr);
    DisplayStandIn::Display::Handles().clear();
    InvokeRecreateDisplayList(recreate, handles, 2);
    EXPECT_EQ(DisplayStandIn::Display::Handles(), (std::vector<void*>{handles[0], handles[1]}));
    InvokeRecreateDisplayList(recreate, handles, 0);
    EXPECT_TRUE(DisplayStandIn::Display::Handles().empty());
}
}

// The display list the shell hands the engine reaches managed code as native handles.
#include <gtest/gtest.h>

#include <vector>

#include "Managed/ZavelEngine/Tests/CoreTestSupport.h"
#include "Platform/Vantix/VantixApi.h"
#include "Platform/Vantix/VantixArray.h"
#include "Runtime/Player/EngineEntryPoints.h"
#include "Runtime/Player/PlayerLoop.h"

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
class CoreDisplayListTest : public CoreApiFixture
{
};

TEST_F(CoreDisplayListTest, DisplayListReachesManagedCodeAndRaisesTheDeferredUpdate)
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

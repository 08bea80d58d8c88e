// The display list the shell hands the engine reaches ZavelEngine.Display as native handles, and
// the deferred update reaches its callback.
#include <gtest/gtest.h>

#include <vector>

#include "Managed/ZavelEngine/Core/Display.h"
#include "Managed/ZavelEngine/Tests/CoreTestSupport.h"
#include "Managed/ZavelEngine/Tests/MathTestSupport.h"
#include "Platform/Vantix/VantixApi.h"
#include "Runtime/Player/EngineEntryPoints.h"
#include "Runtime/Player/PlayerLoop.h"

namespace
{
using ZavelEngine::Display;

class CoreDisplayListTest : public CoreApiFixture
{
protected:
    void TearDown() override
    {
        // Back to the one default display the program starts with.
        void* none[1] = {nullptr};
        InvokeRecreateDisplayList(Recreate(), none, 1);
        Display::onDisplaysUpdated() = nullptr;
        CoreApiFixture::TearDown();
    }
    static Vantix::RtMethod* Recreate() { return rt_class_get_method_from_name(Vantix::ClassOf<Display>(), "RecreateDisplayList", 1); }
};

int s_Updates = 0;

TEST_F(CoreDisplayListTest, DisplayListReachesManagedCodeAndRaisesTheDeferredUpdate)
{
    ClearDeferredShellEvent(kShellEventDisplayListChanged);
    int screens[2];
    void* handles[2] = {&screens[0], &screens[1]};
    SendDisplayListToManaged(handles, 2);
    EXPECT_TRUE(IsDeferredShellEventRaised(kShellEventDisplayListChanged)) << "managed code hears of it at the next frame";
    ClearDeferredShellEvent(kShellEventDisplayListChanged);

    // The handles arrive as an IntPtr array, in order; the first display becomes the main one.
    ASSERT_NE(Recreate(), nullptr);
    InvokeRecreateDisplayList(Recreate(), handles, 2);
    ASSERT_EQ(Display::displays()->Length(), 2);
    EXPECT_EQ((*Display::displays())[0]->NativeDisplay(), reinterpret_cast<intptr_t>(handles[0]));
    EXPECT_EQ((*Display::displays())[1]->NativeDisplay(), reinterpret_cast<intptr_t>(handles[1]));
    EXPECT_TRUE(Display::main() == (*Display::displays())[0]);

    // The update reaches the callback, and no callback is no error.
    Display::FireDisplaysUpdated();
    s_Updates = 0;
    Display::onDisplaysUpdated() = System::Delegate<void()>::From([] { ++s_Updates; });
    Vantix::RtMethod* fire = rt_class_get_method_from_name(Vantix::ClassOf<Display>(), "FireDisplaysUpdated", 0);
    ASSERT_NE(fire, nullptr);
    RtObject* exception = nullptr;
    rt_api_runtime_invoke(fire, nullptr, nullptr, &exception);
    EXPECT_EQ(exception, nullptr);
    EXPECT_EQ(s_Updates, 1);
}

// With no display reported the list is the one default display, also the main one; an empty
// list from the engine replaces the array and then fails on its first element.
TEST_F(CoreDisplayListTest, DefaultDisplayAndAnEmptyList)
{
    ASSERT_EQ(Display::displays()->Length(), 1);
    EXPECT_EQ((*Display::displays())[0]->NativeDisplay(), 0);
    EXPECT_TRUE(Display::main() == (*Display::displays())[0]);

    EXPECT_EQ(RaisedClass([] { Display::RecreateDisplayList(System::Array<intptr_t>::New(0)); }), "IndexOutOfRangeException");
    EXPECT_EQ(Display::displays()->Length(), 0);
}
} // namespace

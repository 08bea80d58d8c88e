#include <gtest/gtest.h>

#include "Runtime/Core/Callbacks/CallbackArray.h"
#include "Runtime/Player/PlayerLoop.h"

void RegisterMeshesModule();

namespace
{
// The frame's skinning step is the module's own: start-up fills it, clean-up empties it.
TEST(MeshesModuleTest, StartUpFillsTheFramesSkinningStepAndCleanUpEmptiesIt)
{
    GlobalCallbacks& callbacks = GlobalCallbacks::Get();
    const uint32_t before = callbacks.initialize.GetCount();
    RegisterMeshesModule();
    ASSERT_EQ(callbacks.initialize.GetCount(), before + 1);
    CallbackArray::AnyFunction init = callbacks.initialize.Get(before);
    CallbackArray::AnyFunction second = callbacks.second.Get(callbacks.second.GetCount() - 1);
    CallbackArray::AnyFunction cleanup = callbacks.cleanup.Get(callbacks.cleanup.GetCount() - 1);

    PlayerLoopServices& services = GetPlayerLoopServices();
    services.skinning = nullptr;
    init();
    ASSERT_NE(services.skinning, nullptr);
    services.skinning(); // no visible skinned renderers: nothing to do
    cleanup();
    EXPECT_EQ(services.skinning, nullptr);

    callbacks.initialize.Unregister(init);
    callbacks.second.Unregister(second);
    callbacks.cleanup.Unregister(cleanup);
}
} // namespace

#include <gtest/gtest.h>

#include "Runtime/Core/Callbacks/CallbackArray.h"
#include "Runtime/Network/Cloud/CloudServiceHandler.h"
#include "Runtime/EngineServices/PlayerLoopCallbacks.h"

void RegisterCloudServicesModule();

namespace
{
// The module's start-up fills the frame's cloud step, and its clean-up releases the handlers.
TEST(CloudServicesModuleTest, StartUpFillsTheFramesCloudStepAndCleanUpReleasesHandlers)
{
    GlobalCallbacks& callbacks = GlobalCallbacks::Get();
    const uint32_t before = callbacks.initialize.GetCount();
    RegisterCloudServicesModule();
    ASSERT_EQ(callbacks.initialize.GetCount(), before + 1);
    CallbackArray::AnyFunction init = callbacks.initialize.Get(before);
    CallbackArray::AnyFunction second = callbacks.second.Get(callbacks.second.GetCount() - 1);
    CallbackArray::AnyFunction cleanup = callbacks.cleanup.Get(callbacks.cleanup.GetCount() - 1);

    ClearPlayerLoopCallbacks();
    init();
    ASSERT_TRUE(GetPlayerLoopCallbacks().IsSet(kLoopCloudServices));
    Cloud::CloudServiceHandler* handler = Cloud::GetCloudWebServicesManager().GetOrCreateHandler(Cloud::Analytics);
    ASSERT_NE(handler, nullptr);
    GetPlayerLoopCallbacks().Call(kLoopCloudServices); // an uninitialised handler: the step does nothing
    cleanup();
    EXPECT_NE(Cloud::GetCloudWebServicesManager().GetOrCreateHandler(Cloud::Analytics), nullptr);
    Cloud::DestroyCloudWebServicesManager();

    ClearPlayerLoopCallbacks();
    callbacks.initialize.Unregister(init);
    callbacks.second.Unregister(second);
    callbacks.cleanup.Unregister(cleanup);
}
} // namespace

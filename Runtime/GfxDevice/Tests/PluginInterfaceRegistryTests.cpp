/*
 * Tests the registry through which plugins find interfaces by id and subscribe to device events.
 * The callbacks append their letter and the event number to one shared string, which shows who was
 * called and in what order. Registry and string outlive a single test, so the fixture resets the
 * registry before and after each one and clears the string first.
 */
#include "Runtime/GfxDevice/PluginInterfaceRegistry.h"
#include "Runtime/GfxDevice/Tests/GfxTestHelpers.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
    std::string s_Calls;
    void A(int e, int) { s_Calls += "A" + std::to_string(e); }
    void B(int e, int) { s_Calls += "B" + std::to_string(e); }
    void C(int e, int) { s_Calls += "C" + std::to_string(e); }

    struct PluginRegistryTest : ::testing::Test
    {
        void SetUp() override { ResetPluginInterfaceRegistry(); s_Calls.clear(); }
        void TearDown() override { ResetPluginInterfaceRegistry(); }
    };
}

TEST_F(PluginRegistryTest, FirstRegistrationWins)
{
    PluginInterfaces* reg = GetPluginInterfaces();
    int a = 0, b = 0;
    const PluginInterfaceGUID id = {1, 2};
    EXPECT_EQ(reg->GetInterface(id), nullptr);
    reg->RegisterInterface(id, &a);
    reg->RegisterInterface(id, &b);
    EXPECT_EQ(reg->GetInterface(id), &a);
    // The graphics interface is present after a reset without being registered here.
    EXPECT_NE(reg->GetInterface(kPluginGraphicsInterfaceGUID), nullptr);
}

TEST_F(PluginRegistryTest, CallbacksKeepTheirOrderAndTheRendererIsRecorded)
{
    auto* gfx = static_cast<PluginGraphicsInterface*>(GetPluginInterfaces()->GetInterface(kPluginGraphicsInterfaceGUID));
    ASSERT_NE(gfx, nullptr);
    gfx->RegisterDeviceEventCallback(&A);
    gfx->RegisterDeviceEventCallback(&B);
    gfx->RegisterDeviceEventCallback(&C);
    gfx->UnregisterDeviceEventCallback(&B);
    gfx->UnregisterDeviceEventCallback(&B); // unknown now: nothing changes
    RaiseGfxDeviceEvent(kGfxDeviceEventInitialize, 11);
    // The initialize event has the value 0, so each callback adds its letter and a 0.
    EXPECT_EQ(s_Calls, "A0C0");
    EXPECT_EQ(gfx->GetRenderer(), 11);
    RaiseGfxDeviceEvent(kGfxDeviceEventShutdown, 0);
    // Shutdown passes 0 but leaves the renderer from initialization in place.
    EXPECT_EQ(gfx->GetRenderer(), 11);
}

TEST_F(PluginRegistryTest, The65thCallbackIsRefused)
{
    auto* gfx = static_cast<PluginGraphicsInterface*>(GetPluginInterfaces()->GetInterface(kPluginGraphicsInterfaceGUID));
    // Registering the same function again takes another slot each time, so A alone fills the
    // table.
    for (int i = 0; i < kMaxDeviceEventCallbacks; ++i)
        gfx->RegisterDeviceEventCallback(&A);
    LogCapture log;
    gfx->RegisterDeviceEventCallback(&B);
    EXPECT_TRUE(log.Contains("Callback registration failed. Increase kMaxCallback."));
    RaiseGfxDeviceEvent(kGfxDeviceEventInitialize, 8);
    EXPECT_EQ(s_Calls.find('B'), std::string::npos);
}

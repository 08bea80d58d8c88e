#include <gtest/gtest.h>

#include <vector>

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Textures/WebCamTexture.h"
#include "TestSupport/GfxDevice/RecordingGfxDevice.h"

namespace
{
class NativeRecordingDevice : public RecordingGfxDevice
{
public:
    struct Registration
    {
        int id;
        intptr_t native;
        int dimension;
    };
    void RegisterNativeTexture(int id, intptr_t native, int dim) override
    {
        registrations.push_back({id, native, dim});
        RecordingGfxDevice::RegisterNativeTexture(id, native, dim);
    }
    std::vector<Registration> registrations;
};

class WebCamTextureTest : public ::testing::Test
{
protected:
    void SetUp() override { SetGfxDevice(&device); }
    void TearDown() override { SetGfxDevice(nullptr); }
    NativeRecordingDevice device;
};

TEST_F(WebCamTextureTest, EachFrameIsStoredFlaggedAndRegisteredUnderTheTexturesId)
{
    WebCamTexture webcam;
    WebCamTexture other;
    EXPECT_NE(webcam.GetTextureID(), other.GetTextureID());
    EXPECT_FALSE(webcam.GetDidUpdateThisFrame());

    for (uintptr_t frame : {uintptr_t(0x1000), uintptr_t(0x2000)})
    {
        webcam.SetDidUpdateThisFrame(false);
        WebCamTextureFrameArrived(frame, &webcam);
        EXPECT_EQ(webcam.GetNativeTexture(), frame);
        EXPECT_TRUE(webcam.GetDidUpdateThisFrame());
        ASSERT_FALSE(device.registrations.empty());
        EXPECT_EQ(device.registrations.back().id, webcam.GetTextureID());
        EXPECT_EQ(device.registrations.back().native, intptr_t(frame));
        EXPECT_EQ(device.registrations.back().dimension, 2);
        EXPECT_EQ(TextureIdMap::Get(webcam.GetTextureID()), intptr_t(frame));
    }
    EXPECT_EQ(device.registrations.size(), 2u);
    EXPECT_EQ(other.GetNativeTexture(), 0u);
    EXPECT_FALSE(other.GetDidUpdateThisFrame());
}

TEST_F(WebCamTextureTest, NoTargetOrNoDeviceLosesNothingElse)
{
    WebCamTextureFrameArrived(0x1000, nullptr);
    EXPECT_TRUE(device.registrations.empty());

    // Before the renderer is up the frame is kept; the device hears of it from the next frame.
    SetGfxDevice(nullptr);
    WebCamTexture webcam;
    WebCamTextureFrameArrived(0x3000, &webcam);
    EXPECT_EQ(webcam.GetNativeTexture(), 0x3000u);
    EXPECT_TRUE(webcam.GetDidUpdateThisFrame());
    EXPECT_EQ(TextureIdMap::Get(webcam.GetTextureID()), 0);
}

TEST_F(WebCamTextureTest, DestroyingTheTextureDropsItsNativeEntry)
{
    int id = 0;
    {
        WebCamTexture webcam;
        id = webcam.GetTextureID();
        WebCamTextureFrameArrived(0x4000, &webcam);
        ASSERT_EQ(TextureIdMap::Get(id), 0x4000);
    }
    EXPECT_EQ(TextureIdMap::Get(id), 0);
}
}

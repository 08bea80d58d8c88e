// A fixture for the render services' tests: the object and texture classes registered, a
// recording device with render textures allowed, and a captured log.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "TestSupport/GfxDevice/RecordingGfxDevice.h"

class RenderServicesTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;
    int LogCount(const std::string& text) const;
    // Destroys an engine object the test made, at tear-down when it still lives.
    void Track(int instanceID) { m_Created.push_back(instanceID); }

    RecordingGfxDevice m_Device;
    GraphicsCapabilities m_SavedCaps;
    std::vector<int> m_Created;
};

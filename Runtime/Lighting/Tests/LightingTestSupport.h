// Shared fixture of the lighting tests: the object model, texture and lighting classes
// registered, a recording device, and the log captured.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "TestSupport/GfxDevice/RecordingGfxDevice.h"

class Object;
namespace Zavel { class GameObject; }
using Zavel::GameObject;

class LightingTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    // An engine object of the class, destroyed at tear-down.
    Object* Make(int classID);
    template<class T> T* Make() { return static_cast<T*>(Make(T::kClassID)); }
    // An active game object with a transform and, when classID is not 0, a component of it.
    GameObject* MakeGameObject(const char* name, int componentClassID = 0);

    bool LogContains(const std::string& text) const;
    int LogCount() const;
    void ClearLog();

    RecordingGfxDevice m_Device;
    GraphicsCapabilities m_SavedCaps;
    std::vector<int> m_Created;
};

// The GUI tests' fixture: the module started as the engine starts it, but with listeners and
// managed callbacks of the test's own (no managed runtime), the fixed-advance text stand-in, a
// recording device, and every log message kept.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Runtime/IMGUI/GUIStyle.h"
#include "Runtime/IMGUI/IMGUIModule.h"
#include "Runtime/Objects/Behaviour.h"
#include "TestSupport/GfxDevice/RecordingGfxDevice.h"

class Texture2D;

// A behaviour stand-in listening for GUI events: its "OnGUI" is a C++ function.
struct TestListener
{
    BehaviourListNode node; // first: the node leads back to its listener
    int32_t mask = 1;
    bool useLayout = true;
    ControlIdList ids;
    // Every call: (layout flag, display, event type seen at the start of the call).
    std::vector<std::string>* journal = nullptr;
    std::string name;
    std::function<void(DisplayGUIContext&)> onGUI;
    // Raise this "exception" from the GUI body.
    bool throws = false;
};

class IMGUITest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    TestListener& AddListener(const std::string& name, std::function<void(DisplayGUIContext&)> onGUI = {});
    bool LogContains(const std::string& text) const;
    int LogCount(const std::string& text) const;
    Texture2D* MakeTexture(int width, int height);

    static GuiInputEvent MakeEvent(int type, Vector2f position = Vector2f(), int display = 0)
    {
        GuiInputEvent e(display);
        e.type = type;
        e.position = position;
        return e;
    }

    RecordingGfxDevice m_Device;
    std::vector<std::unique_ptr<TestListener>> m_Listeners;
    std::vector<std::string> m_Journal;
    std::vector<int> m_Created;
};

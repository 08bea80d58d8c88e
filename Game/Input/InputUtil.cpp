/*
 * Keeps the game's input facts in one static record and routes the rest to the input module or the
 * UI event system. Presses and releases are recorded in turn, and the swipe is worked out from the
 * pair. The drag threshold belongs to the event system while there is one; the stored copy serves
 * only without it.
 */
#include "Game/Input/InputUtil.h"

#include <climits>

#include "Game/Input/GameInputModule.h"
#include "Managed/ZavelEngine/Core/Component.h"
#include "Managed/ZavelEngine.UI/EventSystem/EventSystem.h"
#include "Managed/ZavelEngine/Diagnostics/Application.h"
#include "Managed/ZavelEngine/Input/SendMouseEvents.h"
#include "Platform/Vantix/VantixException.h"

namespace Game
{
namespace
{
// One record for the whole game, so that a reset is a single assignment of a fresh value.
struct InputFacts
{
    // Negative means that no threshold was given, and GetDragThreshold then throws.
    int32_t dragThreshold = -1;
    ZavelEngine::Vector2 pressedAt;
    ZavelEngine::Vector2 lastSwipe;
    float lastEventTime = 0.0f;
    bool pointerOverridden = false;
    ZavelEngine::Vector2 pointer;
};
InputFacts s_Input;

// A reference that fails the engine's object test comes back as null, so callers need only check
// Get().
Vantix::Ref<ZavelEngine::UI::EventSystem> CurrentEventSystem()
{
    Vantix::Ref<ZavelEngine::UI::EventSystem> system = ZavelEngine::UI::EventSystem::GetPrimary();
    return ZavelEngine::Object::OperatorBool(system) ? system : nullptr;
}
} // namespace

// The focus object is the input module's modal blocker: one slot, so a screen's focus also holds
// back presses elsewhere and the tutorial's clearing action releases it.
void InputUtil::SetFocusObject(Vantix::Ref<ZavelEngine::GameObject> go) { GameInputModule::SetBlocker(go); }
Vantix::Ref<ZavelEngine::GameObject> InputUtil::GetFocusObject() { return GameInputModule::GetBlocker(); }
bool InputUtil::IsInputAllowedFor(Vantix::Ref<ZavelEngine::GameObject> go) { return GameInputModule::IsInputAllowedFor(go); }

void InputUtil::SetDragEnabled(bool enabled)
{
    // INT_MAX lies beyond any real finger travel, so no press turns into a drag. Without an event
    // system the value is stored, and only GetDragThreshold reads it.
    if (CurrentEventSystem().Get() != nullptr)
        GameInputModule::SetDragThresholdEnabled(enabled);
    else
        s_Input.dragThreshold = enabled ? GameInputModule::DragThresholdPixels() : INT_MAX;
}

ZavelEngine::Vector2 InputUtil::GetPointerPosition()
{
    if (s_Input.pointerOverridden)
        return s_Input.pointer;
    const ZavelEngine::Vector3 p = ZavelEngine::Input::get_mousePosition();
    return ZavelEngine::Vector2(p.x, p.y);
}

void InputUtil::SetPointerPositionForTests(const ZavelEngine::Vector2* position)
{
    // Null ends the override, and the device position is read again.
    s_Input.pointerOverridden = position != nullptr;
    if (position != nullptr)
        s_Input.pointer = *position;
}

float InputUtil::GetDragThreshold()
{
    if (Vantix::Ref<ZavelEngine::UI::EventSystem> system = CurrentEventSystem(); system.Get() != nullptr)
        return static_cast<float>(system->GetDragThreshold());
    if (s_Input.dragThreshold < 0)
        Vantix::Throw<System::NullReferenceException>("No current event system");
    return static_cast<float>(s_Input.dragThreshold);
}

void InputUtil::SetDragThresholdSource(int32_t pixels) { s_Input.dragThreshold = pixels; }
ZavelEngine::Vector2 InputUtil::GetLastSwipe() { return s_Input.lastSwipe; }
float InputUtil::GetLastPointerEventTime() { return s_Input.lastEventTime; }

void InputUtil::RecordPress(ZavelEngine::Vector2 pressed, float time)
{
    s_Input.pressedAt = pressed;
    s_Input.lastEventTime = time;
}

void InputUtil::RecordRelease(ZavelEngine::Vector2 released, float time)
{
    // A press at (100, 200) released at (160, 180) gives a swipe of (60, -20). The press position
    // is not cleared, so each release is measured from the latest recorded press.
    s_Input.lastSwipe = ZavelEngine::Vector2(released.x - s_Input.pressedAt.x, released.y - s_Input.pressedAt.y);
    s_Input.lastEventTime = time;
}

void InputUtil::ResetForTests()
{
    // The blocker lives in GameInputModule, outside this record, so it needs its own clearing.
    s_Input = InputFacts();
    GameInputModule::ClearBlocker();
}

float StaticTuning::value1 = 0.0f;
int32_t StaticTuning::value2 = 0, StaticTuning::value3 = 0, StaticTuning::value4 = 0;
float StaticTuning::value5 = 0.0f, StaticTuning::value6 = 0.0f, StaticTuning::value7 = 0.0f;
int32_t StaticTuning::GetPlatform() { return ZavelEngine::Application::get_platform(); }
} // namespace Game

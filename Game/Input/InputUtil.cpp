#include "Game/Input/InputUtil.h"

#include "Managed/ZavelEngine/Diagnostics/Application.h"
#include "Platform/Vantix/VantixException.h"

namespace Game
{
namespace
{
struct InputFacts
{
    int32_t dragThreshold = -1;
    ZavelEngine::Vector2 pressedAt;
    ZavelEngine::Vector2 lastSwipe;
    float lastEventTime = 0.0f;
};
InputFacts s_Input;
} // namespace

float InputUtil::GetDragThreshold()
{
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
    s_Input.lastSwipe = ZavelEngine::Vector2(released.x - s_Input.pressedAt.x, released.y - s_Input.pressedAt.y);
    s_Input.lastEventTime = time;
}

void InputUtil::ResetForTests() { s_Input = InputFacts(); }

float StaticTuning::value1 = 0.0f;
int32_t StaticTuning::value2 = 0, StaticTuning::value3 = 0, StaticTuning::value4 = 0;
float StaticTuning::value5 = 0.0f, StaticTuning::value6 = 0.0f, StaticTuning::value7 = 0.0f;
int32_t StaticTuning::GetPlatform() { return ZavelEngine::Application::get_platform(); }
} // namespace Game

// The game's input facts other code reads: the UI's drag threshold, the last swipe and when the
// pointer last went down or up (the input module writes the last two). And a handful of
// tuning values a developer can set at run time.
#pragma once

#include "Managed/ZavelEngine/Math/Vector.h"
#include "Platform/Vantix/VantixObject.h"

namespace ZavelEngine
{
struct GameObject;
}

namespace Game
{
struct InputUtil
{
    // The current UI event system's drag threshold in pixels; NullReferenceException while no
    // event system is current. Tests without an event system give the threshold here instead.
    static float GetDragThreshold();
    static void SetDragThresholdSource(int32_t pixels);
    static ZavelEngine::Vector2 GetLastSwipe();
    static float GetLastPointerEventTime();
    // The input module's record of a completed press: release minus press position.
    static void RecordPress(ZavelEngine::Vector2 pressed, float time);
    static void RecordRelease(ZavelEngine::Vector2 released, float time);
    static void ResetForTests();

    // The input owner, the input module's modal blocker: while one is set, only it accepts
    // presses (null clears it).
    static void SetFocusObject(Vantix::Ref<ZavelEngine::GameObject> go);
    static Vantix::Ref<ZavelEngine::GameObject> GetFocusObject();
    static bool IsInputAllowedFor(Vantix::Ref<ZavelEngine::GameObject> go);
    // False makes nothing drag (a press that buys levels must not scroll); true restores the
    // threshold of 0.055 x the screen's dpi.
    static void SetDragEnabled(bool enabled);
    // The pointer (mouse or first touch) in screen pixels; tests may place it.
    static ZavelEngine::Vector2 GetPointerPosition();
    static void SetPointerPositionForTests(const ZavelEngine::Vector2* position);
};

struct StaticTuning
{
    static float value1;
    static int32_t value2, value3, value4;
    static float value5, value6, value7;
    static int32_t GetPlatform();
};
} // namespace Game

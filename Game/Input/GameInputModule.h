// The game's input rules around the UI's own pointer processing: input waits while the screen
// flow switches, a modal blocker takes every new press, the back key goes to the flow (or plays a
// refusal), and every single-finger press and release is announced on the message bus with the
// object under the finger.
//
// What the module reads of the device each frame comes through PointerFrame (touch count, phase,
// the object under the finger, the back key); the UI system's base processing is the virtual
// ProcessBase. The statics are one set for the whole game (main thread only; ResetForTests).
#pragma once

#include "Managed/ZavelEngine/Core/Behaviour.h"
#include "Managed/ZavelEngine/Math/Vector.h"

namespace Game
{
using Vantix::Ref;
using Vantix::StringRef;

// One frame of the device as the module sees it.
struct PointerFrame
{
    int32_t touchCount = 0;
    int32_t phase = -1; // of touch 0: 0 began, 1 moved, 2 stationary, 3 ended, 4 cancelled
    bool indirect = false;
    bool backReleased = false;
};

struct GameInputModule : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(GameInputModule);
    // The object under the finger this frame (the UI raycast's current object); set by the UI
    // side before Process.
    VANTIX_FIELD(Ref<ZavelEngine::GameObject>, objectUnderPointer, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(int32_t, baseProcessCount, Vantix::kFieldNotSerialized) = 0;

    static constexpr const char* kPointerDownMessage = "OnObjectPressed";
    static constexpr const char* kEmptyPointerDownMessage = "OnNothingPressed";
    static constexpr const char* kPointerUpMessage = "OnObjectReleased";
    static constexpr const char* kEmptyPointerUpMessage = "OnNothingReleased";
    static constexpr const char* kBypassConditionA = "inputBypassA";
    static constexpr const char* kBypassConditionB = "inputBypassB";
    static constexpr const char* kInputOverrideCondition = "inputOverride";
    static constexpr const char* kScreenInputCondition = "screenInput";
    static constexpr const char* kBackDeniedSound = "back_denied";
    static constexpr float kDragThresholdInches = 0.055f;
    static constexpr float kFallbackDpi = 120.0f;

    void Start();
    // One frame of the game's rules around the base processing.
    void Process(const PointerFrame& frame);
    // The UI system's own processing (events to the selected object, touches and mouse).
    VANTIX_VIRTUAL(void, ProcessBase, ()) { ++baseProcessCount; }

    static ZavelEngine::Vector2 GetPointerPosition();
    static float GetDpi();
    static int32_t DragThresholdPixels() { return static_cast<int32_t>(kDragThresholdInches * GetDpi()); }
    static void SetDragThresholdEnabled(bool enabled);
    static void SetBlocker(Ref<ZavelEngine::GameObject> blocker);
    static void ClearBlocker() { SetBlocker(nullptr); }
    static Ref<ZavelEngine::GameObject> GetBlocker();
    static bool IsInputAllowedFor(Ref<ZavelEngine::GameObject> object);
    static bool IsBlockerBypassed();
    static void SetBackKeyEnabled(bool value) { s_BackKeyEnabled = value; }
    static StringRef GetLastPressedScene();
    static void SetLastPressedScene(StringRef name);
    static ZavelEngine::Vector2 GetDragDelta() { return s_DragDelta; }
    static float GetPressTime() { return s_PressTime; }
    static float GetPressDuration() { return s_PressDuration; }
    static void OnPointerDown(Ref<ZavelEngine::GameObject> object);
    static void OnPointerUp(Ref<ZavelEngine::GameObject> object);
    static void ResetForTests();

private:
    static bool s_BackKeyEnabled;
    static ZavelEngine::Vector2 s_PressPosition;
    static float s_PressTime;
    static ZavelEngine::Vector2 s_DragDelta;
    static float s_PressDuration;
};
} // namespace Game

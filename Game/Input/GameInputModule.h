// The game's input module: the UI system's standalone module with the game's rules around its
// processing. Input waits while the screen flow switches, a modal blocker takes every new press,
// the back key goes to the flow (or plays a refusal), and every single-finger press and release
// is announced on the message bus with the object under the finger. A mouse stands in for the
// finger while no touch is down (a desktop has a mouse and reports no touches).
//
// The module reads the device through the base module's UIInput (tests put a scripted one in
// place). The statics are one set for the whole game (main thread only; ResetForTests).
#pragma once

#include "Managed/ZavelEngine.UI/EventSystem/InputModules.h"
#include "Managed/ZavelEngine/Math/Vector.h"

namespace Game
{
using Vantix::Ref;
using Vantix::StringRef;

struct GameInputModule : ZavelEngine::UI::StandaloneInputModule
{
    VANTIX_OBJECT(GameInputModule);

    static constexpr const char* kPointerDownMessage = "OnObjectPressed";
    static constexpr const char* kEmptyPointerDownMessage = "OnNothingPressed";
    static constexpr const char* kPointerUpMessage = "OnObjectReleased";
    static constexpr const char* kEmptyPointerUpMessage = "OnNothingReleased";
    static constexpr const char* kBypassConditionA = "inputBypassA";
    static constexpr const char* kBypassConditionB = "inputBypassB";
    static constexpr const char* kInputOverrideCondition = "inputOverride";
    static constexpr const char* kScreenInputCondition = "screenInput";
    static constexpr const char* kBackDeniedSound = "back_denied";
    static constexpr int32_t kBackKeyCode = 27;
    static constexpr float kDragThresholdInches = 0.055f;
    static constexpr float kFallbackDpi = 120.0f;

    VANTIX_OVERRIDE(void, Start, ());
    // One frame of the game's rules around the base processing.
    VANTIX_OVERRIDE(void, ProcessFrame, ());
    // The standalone module's own processing (events to the selected object, touches, the mouse).
    VANTIX_VIRTUAL(void, ProcessBase, ()) { StandaloneInputModule::ProcessFrameImpl(); }
    VANTIX_VIRTUAL(bool, BackKeyReleased, ());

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
    // This frame's single pointer (one direct touch, or the mouse's left button while no touch is
    // down) with its press and release; false when there is none to report.
    bool ReadSinglePointer(Ref<ZavelEngine::UI::PointerData>& pointer, bool& began, bool& ended);

    static bool s_BackKeyEnabled;
    static ZavelEngine::Vector2 s_PressPosition;
    static float s_PressTime;
    static ZavelEngine::Vector2 s_DragDelta;
    static float s_PressDuration;
};
} // namespace Game

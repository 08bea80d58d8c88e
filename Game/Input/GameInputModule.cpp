/*
 * Runs the game's pointer and back-key input on top of the standard input module. Each frame it
 * asks the flow controller whether input may pass, lets the base module process events unless a
 * blocker object holds them back, handles the back key, and then reads one pointer to announce
 * presses and releases on the message bus. The press data is static and shared by the whole game:
 * OnPointerDown writes the start, and OnPointerUp derives drag and duration from it.
 */
#include "Game/Input/GameInputModule.h"

#include "Game/Audio/SoundEffects.h"
#include "Game/Common/Singleton.h"
#include "Game/Core/GameLog.h"
#include "Game/Core/MessageBus.h"
#include "Game/Flow/FlowController.h"
#include "Game/Input/InputUtil.h"
#include "Managed/ZavelEngine/Core/Scene.h"
#include "Managed/ZavelEngine/Diagnostics/Application.h"
#include "Managed/ZavelEngine/Input/SendMouseEvents.h"
#include "Managed/ZavelEngine.UI/EventSystem/EventSystem.h"
#include "Managed/ZavelEngine.UI/EventSystem/InputModules.h"
#include "Platform/Vantix/VantixFormat.h"

namespace Game
{
namespace ZE = ZavelEngine;

namespace
{
// Static storage: scanned by the collector.
Ref<ZE::GameObject>& BlockerSlot()
{
    static Ref<ZE::GameObject> s_Blocker;
    return s_Blocker;
}
StringRef& LastSceneSlot()
{
    static StringRef s_Scene;
    return s_Scene;
}
Ref<FlowController> Flow() { return Singleton<FlowController>::GetInstance(); }
// Reads a named flow condition; a flow controller must exist by then.
bool Condition(const char* name) { return Flow()->GetCondition(Vantix::Str(name)); }
} // namespace

bool GameInputModule::s_BackKeyEnabled = true;
ZE::Vector2 GameInputModule::s_PressPosition;
float GameInputModule::s_PressTime = 0.0f;
ZE::Vector2 GameInputModule::s_DragDelta;
float GameInputModule::s_PressDuration = 0.0f;

void GameInputModule::ResetForTests()
{
    s_BackKeyEnabled = true;
    s_PressPosition = s_DragDelta = ZE::Vector2();
    s_PressTime = s_PressDuration = 0.0f;
    BlockerSlot() = nullptr;
    LastSceneSlot() = nullptr;
}

ZE::Vector2 GameInputModule::GetPointerPosition()
{
    const ZE::Vector3 p = ZE::Input::get_mousePosition();
    return ZE::Vector2(p.x, p.y);
}

// A screen that does not know its density reports 0 or less, and the fallback keeps sizes derived
// from it usable.
float GameInputModule::GetDpi()
{
    const float dpi = ZE::Screen::get_dpi();
    return dpi > 0.0f ? dpi : kFallbackDpi;
}

void GameInputModule::SetDragThresholdEnabled(bool enabled)
{
    // Off means the largest 32-bit integer, a distance in pixels that no pointer travels, so no
    // drag starts.
    ZE::UI::EventSystem::GetPrimary()->SetDragThreshold(enabled ? DragThresholdPixels() : 2147483647);
}

void GameInputModule::SetBlocker(Ref<ZE::GameObject> blocker) { BlockerSlot() = blocker; }

// A destroyed blocker counts as none.
Ref<ZE::GameObject> GameInputModule::GetBlocker()
{
    Ref<ZE::GameObject> b = BlockerSlot();
    return ZE::Object::OperatorBool(b) ? b : nullptr;
}

// Without a blocker everything may take input. With one, only that very object may; its children
// do not count.
bool GameInputModule::IsInputAllowedFor(Ref<ZE::GameObject> object)
{
    Ref<ZE::GameObject> b = GetBlocker();
    return b.Get() == nullptr || b.Get() == object.Get();
}

bool GameInputModule::IsBlockerBypassed() { return Condition(kBypassConditionA) || Condition(kBypassConditionB); }

// Turns the unset slot into an empty string, so callers need no null check.
StringRef GameInputModule::GetLastPressedScene()
{
    StringRef s = LastSceneSlot();
    return s.Get() != nullptr ? s : Vantix::Str("");
}

void GameInputModule::SetLastPressedScene(StringRef name) { LastSceneSlot() = name; }

void GameInputModule::StartImpl()
{
    ZE::Input::set_multiTouchEnabled(false);
    StandaloneInputModule::StartImpl();
    const float reported = ZE::Screen::get_dpi();
    const float dpi = GetDpi();
    if (reported <= 0.0f)
        GameLog::Info(Vantix::Format("Input: the screen reports no dpi; using {0}", dpi));
    GameLog::Info(Vantix::Format("Input: drag threshold {0} pixels", DragThresholdPixels()));
    SetDragThresholdEnabled(true);
}

bool GameInputModule::BackKeyReleasedImpl() { return ZE::Input::GetKeyUp(kBackKeyCode); }

// Returns false, leaving the pointer unset, for two or more touches or an indirect one. The mouse
// is read only when there are no touches, so a finger on the screen takes precedence over it.
bool GameInputModule::ReadSinglePointer(Ref<ZE::UI::PointerData>& pointer, bool& began, bool& ended)
{
    Ref<ZE::UI::UIInput> input = GetInput();
    const int32_t touches = input->TouchCount();
    if (touches > 0)
    {
        if (touches != 1)
            return false;
        const ZE::UI::TouchSample touch = input->GetTouch(0);
        if (touch.kind == 1) // an indirect touch
            return false;
        bool pressed = false, released = false;
        pointer = PointerFromTouch(touch, pressed, released);
        began = touch.phase == 0;
        ended = touch.phase == 3 || touch.phase == 4;
        return true;
    }
    Ref<ZE::UI::MouseButtonFrame> left = ReadMouse()->GetEntry(ZE::UI::PointerButton::Left)->frame;
    pointer = left->pointer;
    began = left->PressedNow();
    ended = left->ReleasedNow();
    return true;
}

void GameInputModule::ProcessFrameImpl()
{
    Ref<FlowController> flow = Flow();
    const bool overridden = Condition(kInputOverrideCondition);
    // While the flow is busy the whole frame is dropped, presses and releases included, unless the
    // override condition is set.
    if (flow->IsBusy() && !overridden)
        return;
    const bool blocked = GetBlocker().Get() != nullptr && !IsBlockerBypassed();
    const bool screenInput = Condition(kScreenInputCondition);
    if (!blocked || screenInput)
        ProcessBase();

    // The flow is asked again because the base pass above may have made it busy. With the override
    // set, the back key does nothing.
    if (!flow->IsBusy() && !overridden && BackKeyReleased())
    {
        // A bypassed blocker still counts here: pointer input gets through, but the back key only
        // plays the denied sound.
        if (GetBlocker().Get() == nullptr && s_BackKeyEnabled)
            flow->HandleBack();
        else
            SoundEffectPlayer::Play(Vantix::Str(kBackDeniedSound));
    }

    Ref<ZE::UI::PointerData> pointer;
    bool began = false, ended = false;
    if (!ReadSinglePointer(pointer, began, ended))
        return;
    Ref<ZE::GameObject> under = pointer->pointerCurrentRaycast.hitObject;
    // With a blocker up, a new press reaches the base module here only if it lands on the blocker.
    // Frames that start no press go through, so one already under way can finish.
    if (blocked && (under.Get() == GetBlocker().Get() || !began))
        ProcessBase();
    // Presses are announced even when the blocker kept them from the base module, so listeners
    // hear of them all the same.
    if (began)
        OnPointerDown(under);
    if (ended)
        OnPointerUp(under);
}

// Stores time, position and scene before it broadcasts, so listeners read the values of this
// press. A press on nothing has its own message and leaves the scene name empty.
void GameInputModule::OnPointerDown(Ref<ZE::GameObject> object)
{
    s_PressTime = ZE::Time::get_time();
    s_PressPosition = GetPointerPosition();
    InputUtil::RecordPress(s_PressPosition, s_PressTime); // the swipe readers' copy
    Ref<MessageBus> bus = Singleton<MessageBus>::GetInstance();
    if (!ZE::Object::OperatorBool(object))
    {
        SetLastPressedScene(Vantix::Str(""));
        bus->Broadcast(Vantix::Str(kEmptyPointerDownMessage));
        return;
    }
    SetLastPressedScene(ZE::SceneManagement::Scene::FromHandle(object->GetSceneHandle()).get_name());
    bus->Broadcast(Vantix::Str(kPointerDownMessage), Ref<System::Object>(object.Get()));
}

void GameInputModule::OnPointerUp(Ref<ZE::GameObject> object)
{
    const ZE::Vector2 released = GetPointerPosition();
    const float now = ZE::Time::get_time();
    s_DragDelta = ZE::Vector2::Subtract(released, s_PressPosition);
    s_PressDuration = now - s_PressTime;
    InputUtil::RecordRelease(released, now);
    SetLastPressedScene(Vantix::Str(""));
    Ref<MessageBus> bus = Singleton<MessageBus>::GetInstance();
    if (!ZE::Object::OperatorBool(object))
        bus->Broadcast(Vantix::Str(kEmptyPointerUpMessage));
    else
        bus->Broadcast(Vantix::Str(kPointerUpMessage), Ref<System::Object>(object.Get()));
}
} // namespace Game

VANTIX_DEFINE(Game::GameInputModule, ZavelEngine::UI::StandaloneInputModule, "Assembly-CSharp.dll", "Game", "GameInputModule", Vantix::kTypePublic) {}

// Fixture of the UI system tests: the managed engine API fixture with the UI library registered,
// game objects with rect transforms, a receiver component that records every event it gets and a
// scripted input device.
#pragma once

#include <string>
#include <vector>

#include "Managed/ZavelEngine.UI/EventSystem/InputModules.h"
#include "Managed/ZavelEngine/Core/RectTransform.h"
#include "Managed/ZavelEngine/Tests/CoreTestSupport.h"

namespace UITest
{
using namespace ZavelEngine::UI;
using Vantix::Ref;

// Every event a Recorder received, as "tag:event", in order.
std::vector<std::string>& Events();
// The events of one tag only.
std::vector<std::string> EventsOf(const std::string& tag);

// Receives every kind and records it; can be told to throw, or to run a hook on one event.
struct Recorder : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(Recorder);
    VANTIX_IMPLEMENTS(IPointerEnterReceiver);
    VANTIX_IMPLEMENTS(IPointerExitReceiver);
    VANTIX_IMPLEMENTS(IPointerDownReceiver);
    VANTIX_IMPLEMENTS(IPointerUpReceiver);
    VANTIX_IMPLEMENTS(IPointerClickReceiver);
    VANTIX_IMPLEMENTS(IDragCandidateReceiver);
    VANTIX_IMPLEMENTS(IBeginDragReceiver);
    VANTIX_IMPLEMENTS(IDragReceiver);
    VANTIX_IMPLEMENTS(IEndDragReceiver);
    VANTIX_IMPLEMENTS(IDropReceiver);
    VANTIX_IMPLEMENTS(IScrollReceiver);
    VANTIX_IMPLEMENTS(IUpdateSelectedReceiver);
    VANTIX_IMPLEMENTS(ISelectReceiver);
    VANTIX_IMPLEMENTS(IDeselectReceiver);
    VANTIX_IMPLEMENTS(IMoveReceiver);
    VANTIX_IMPLEMENTS(ISubmitReceiver);
    VANTIX_IMPLEMENTS(ICancelReceiver);
    VANTIX_FIELD(Vantix::StringRef, tag);
    VANTIX_FIELD(Vantix::StringRef, throwOn);  // the event name that raises
    VANTIX_FIELD(int32_t, clickStreakSeen) = 0;

    void Note(const char* event);
    void ReceivePointerEnter(Ref<PointerData>) { Note("enter"); }
    void ReceivePointerExit(Ref<PointerData>) { Note("exit"); }
    void ReceivePointerDown(Ref<PointerData>) { Note("down"); }
    void ReceivePointerUp(Ref<PointerData>) { Note("up"); }
    void ReceivePointerClick(Ref<PointerData> d)
    {
        clickStreakSeen = d->clickStreak;
        Note("click");
    }
    void ReceiveDragCandidate(Ref<PointerData>) { Note("candidate"); }
    void ReceiveBeginDrag(Ref<PointerData>) { Note("begindrag"); }
    void ReceiveDrag(Ref<PointerData>) { Note("drag"); }
    void ReceiveEndDrag(Ref<PointerData>) { Note("enddrag"); }
    void ReceiveDrop(Ref<PointerData>) { Note("drop"); }
    void ReceiveScroll(Ref<PointerData>) { Note("scroll"); }
    void ReceiveUpdateSelected(Ref<EventData>) { Note("updateselected"); }
    void ReceiveSelect(Ref<EventData>) { Note("select"); }
    void ReceiveDeselect(Ref<EventData>) { Note("deselect"); }
    void ReceiveMove(Ref<AxisData> d);
    void ReceiveSubmit(Ref<EventData>) { Note("submit"); }
    void ReceiveCancel(Ref<EventData>) { Note("cancel"); }
};

// Only clicks.
struct ClickOnly : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(ClickOnly);
    VANTIX_IMPLEMENTS(IPointerClickReceiver);
    VANTIX_FIELD(Vantix::StringRef, tag);
    void ReceivePointerClick(Ref<PointerData>);
};

// A device the test scripts frame by frame.
struct ScriptedInput : UIInput
{
    VANTIX_OBJECT(ScriptedInput);
    VANTIX_FIELD(ZavelEngine::Vector2, mouse);
    VANTIX_FIELD(ZavelEngine::Vector2, scroll);
    VANTIX_FIELD(int32_t, held) = 0; // bit per button
    VANTIX_FIELD(int32_t, down) = 0;
    VANTIX_FIELD(int32_t, up) = 0;
    VANTIX_FIELD(bool, touchSupported) = true;
    VANTIX_FIELD(ListRef<TouchSample>, touches);
    VANTIX_FIELD(float, horizontal) = 0;
    VANTIX_FIELD(float, vertical) = 0;
    VANTIX_FIELD(Vantix::StringRef, buttonDown); // the one named button that went down this frame
    VANTIX_FIELD(float, now) = 0;
    ScriptedInput();

    VANTIX_OVERRIDE(ZavelEngine::Vector2, MousePosition, ()) { return mouse; }
    VANTIX_OVERRIDE(ZavelEngine::Vector2, MouseScrollDelta, ()) { return scroll; }
    VANTIX_OVERRIDE(bool, MousePresent, ()) { return true; }
    VANTIX_OVERRIDE(bool, GetMouseButton, (int32_t b)) { return (held >> b) & 1; }
    VANTIX_OVERRIDE(bool, GetMouseButtonDown, (int32_t b)) { return (down >> b) & 1; }
    VANTIX_OVERRIDE(bool, GetMouseButtonUp, (int32_t b)) { return (up >> b) & 1; }
    VANTIX_OVERRIDE(bool, TouchSupported, ()) { return touchSupported; }
    VANTIX_OVERRIDE(int32_t, TouchCount, ()) { return touches->Count(); }
    VANTIX_OVERRIDE(TouchSample, GetTouch, (int32_t i)) { return touches->At(i); }
    VANTIX_OVERRIDE(float, GetAxisRaw, (Vantix::StringRef axis));
    VANTIX_OVERRIDE(bool, GetButtonDown, (Vantix::StringRef name));
    VANTIX_OVERRIDE(float, UnscaledTime, ()) { return now; }

    void Touch(int32_t finger, float x, float y, int32_t phase);
    // Clears what lasts one frame: button edges, touches that ended, the named button.
    void EndFrame();
};

// A raycaster that hits the objects the test lists, in that order, at the given distances.
struct ListRaycaster : Raycaster
{
    VANTIX_OBJECT(ListRaycaster);
    VANTIX_FIELD(ListRef<Ref<ZavelEngine::GameObject>>, targets);
    VANTIX_FIELD(ListRef<float>, distances);
    VANTIX_FIELD(Ref<ZavelEngine::Camera>, camera);
    VANTIX_FIELD(int32_t, sortPriority) = kLowestPriority;
    ListRaycaster();
    void Hit(Ref<ZavelEngine::GameObject> go, float distance);
    VANTIX_OVERRIDE(void, FindHits, (Ref<PointerData> pointer, ListRef<RaycastHitInfo> results));
    VANTIX_OVERRIDE(Ref<ZavelEngine::Camera>, GetRayCamera, ()) { return camera; }
    VANTIX_OVERRIDE(int32_t, get_sortOrderPriority, ()) { return sortPriority; }
};
} // namespace UITest

class UIFixture : public CoreApiFixture
{
protected:
    void SetUp() override;
    void TearDown() override;
    // A game object whose transform is a RectTransform, under `parent`.
    Zavel::GameObject* MakeRect(const char* name, Zavel::GameObject* parent = nullptr, bool active = true);
    Vantix::Ref<ZavelEngine::RectTransform> RectOf(Zavel::GameObject* go);
    Vantix::Ref<ZavelEngine::GameObject> Go(Zavel::GameObject* go) { return Wrapper<ZavelEngine::GameObject>(go); }
    Vantix::Ref<UITest::Recorder> Record(Zavel::GameObject* go, const char* tag, bool enabled = true);
};

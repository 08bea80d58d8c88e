/*
 * Implements the event records passed to UI handlers and registers their types. EventData keeps no
 * selection of its own and forwards to its owner system, while PointerData adds the press target
 * history and two raycast hits, one current and one from the press. Those hits supply the cameras
 * and the nested part of the pointer's text form. Liveness is tested through IsAlive or
 * SameEngineObject, so destroyed engine objects count as null, except in the hit record's
 * equality, which compares raw references.
 */
#include "Managed/ZavelEngine.UI/Core/UIComponent.h"

#include <string>

#include "Managed/ZavelEngine.UI/EventSystem/InputModules.h"
#include "Managed/ZavelEngine/Input/SendMouseEvents.h"
#include "Platform/Vantix/VantixFormat.h"

using namespace Vantix;

namespace ZavelEngine::UI
{
namespace
{
// One decimal per component: (3, 4.5) prints as (3.0, 4.5).
std::string VectorText(Vector2 v) { return Format("({0:F1}, {1:F1})", v.x, v.y)->ToUTF8(); }
std::string VectorText(Vector3 v) { return Format("({0:F1}, {1:F1}, {2:F1})", v.x, v.y, v.z)->ToUTF8(); }
} // namespace

// This and the two selection accessors dereference ownerSystem unchecked, so the data must belong
// to an event system before they are used.
Ref<InputModule> EventData::GetActiveModule() { return ownerSystem->GetActiveModule(); }
Ref<GameObject> EventData::GetSelection() { return ownerSystem->GetSelectedGameObject(); }
// Passes this event along with the new selection, so the owner system has the data that caused the
// change.
void EventData::SetSelection(Ref<GameObject> selection) { ownerSystem->SetSelectedGameObject(selection, Ref<EventData>(this)); }

bool RaycastHitInfo::IsComplete() const { return IsAlive(raycaster) && IsAlive(hitObject); }

void RaycastHitInfo::ClearAll()
{
    hitObject = nullptr;
    raycaster = nullptr;
    hitDistance = 0;
    appendIndex = 0;
    drawDepth = 0;
    sortingLayerId = 0;
    sortingOrder = 0;
    // The cleared normal points up rather than being zero. A cleared hit is still incomplete,
    // because both references are null.
    worldNormal = Vector3(0, 1, 0);
    worldPosition = Vector3::GetZero();
    screenPoint = Vector2::GetZero();
}

// The normal, world position and screen point take no part, so two hits that differ only in those
// are equal. Distance is compared exactly, and a destroyed object differs from null here.
bool RaycastHitInfo::operator==(const RaycastHitInfo& o) const
{
    return hitObject.Get() == o.hitObject.Get() && raycaster.Get() == o.raycaster.Get() && hitDistance == o.hitDistance &&
           appendIndex == o.appendIndex && drawDepth == o.drawDepth && sortingLayerId == o.sortingLayerId &&
           sortingOrder == o.sortingOrder;
}

StringRef RaycastHitInfo::ToString() const
{
    // Needed before the raycaster is dereferenced below; an incomplete hit has empty text.
    if (!IsComplete())
        return Str("");
    // Looks for a camera on the raycaster's own game object, not through GetRayCamera. When there
    // is none, the line reads "Null".
    Ref<Camera> camera = raycaster->get_gameObject()->GetComponent<Camera>();
    std::string s;
    s += "Name: " + ObjectName((hitObject)) + "\n";
    s += "module: " + ObjectName((raycaster)) + "\n";
    s += "module camera: " + ObjectName((camera)) + "\n";
    s += "distance: " + Format("{0}", hitDistance)->ToUTF8() + "\n";
    s += "index: " + Format("{0}", appendIndex)->ToUTF8() + "\n";
    s += "depth: " + Format("{0}", drawDepth)->ToUTF8() + "\n";
    s += "worldNormal: " + VectorText(worldNormal) + "\n";
    s += "worldPosition: " + VectorText(worldPosition) + "\n";
    s += "screenPosition: " + VectorText(screenPoint) + "\n";
    s += "module.sortOrderPriority: " + Format("{0}", raycaster->get_sortOrderPriority())->ToUTF8() + "\n";
    s += "module.renderOrderPriority: " + Format("{0}", raycaster->get_renderOrderPriority())->ToUTF8() + "\n";
    s += "sortingLayer: " + Format("{0}", sortingLayerId)->ToUTF8() + "\n";
    // The last entry has no line break, so PointerData::ToString adds its own after the current
    // raycast.
    s += "sortingOrder: " + Format("{0}", sortingOrder)->ToUTF8();
    return Str(s.c_str());
}

void PointerData::SetPressTarget(Ref<GameObject> target)
{
    // Setting the same target again must not overwrite the history. A destroyed target equals
    // null, so setting null over one also changes nothing.
    if (SameEngineObject(pressTarget, target))
        return;
    // Saved before the overwrite. Pressing A, then B, then setting null leaves lastPressTarget at
    // A after the second step and at B after the third.
    lastPressTarget = pressTarget;
    pressTarget = target;
}

// Follows the current raycast, so the answer can change as the pointer moves to another raycaster,
// whereas GetPressCamera reads the press raycast. Both give null when their raycaster is null or
// destroyed.
Ref<Camera> PointerData::GetEnterCamera()
{
    return IsAlive(pointerCurrentRaycast.raycaster) ? pointerCurrentRaycast.raycaster->GetRayCamera() : nullptr;
}

Ref<Camera> PointerData::GetPressCamera()
{
    return IsAlive(pointerPressRaycast.raycaster) ? pointerPressRaycast.raycaster->GetRayCamera() : nullptr;
}

StringRef PointerData::ToString()
{
    std::string s;
    s += "<b>Position</b>: " + VectorText(screenPoint) + "\n";
    s += "<b>delta</b>: " + VectorText(moveDelta) + "\n";
    s += std::string("<b>eligibleForClick</b>: ") + (clickEligible ? "True" : "False") + "\n";
    s += "<b>pointerEnter</b>: " + ObjectName((enterTarget)) + "\n";
    s += "<b>pointerPress</b>: " + ObjectName((pressTarget)) + "\n";
    s += "<b>lastPointerPress</b>: " + ObjectName((lastPressTarget)) + "\n";
    s += "<b>pointerDrag</b>: " + ObjectName((dragTarget)) + "\n";
    s += std::string("<b>Use Drag Threshold</b>: ") + (dragThresholdOn ? "True" : "False") + "\n";
    s += "<b>Current Raycast:</b>\n" + pointerCurrentRaycast.ToString()->ToUTF8() + "\n";
    s += "<b>Press Raycast:</b>\n" + pointerPressRaycast.ToString()->ToUTF8();
    return Str(s.c_str());
}
} // namespace ZavelEngine::UI

using namespace ZavelEngine::UI;

// Turns the C string into a managed one, so attributes can be written with literals, as Toggle
// does with "UI/Toggle" and 31.
ComponentMenuAttribute::ComponentMenuAttribute(const char* name, int32_t order)
{
    menuName = Vantix::Str(name);
    componentOrder = order;
}
VANTIX_DEFINE(ComponentMenuAttribute, System::Attribute, "ZavelEngine.UI.dll", "ZavelEngine.UI", "ComponentMenuAttribute", kTypePublic | kTypeSealed) {}
VANTIX_DEFINE(UIComponent, ZavelEngine::CodeBehaviour, "ZavelEngine.UI.dll", "ZavelEngine.UI", "UIComponent", kTypePublic | kTypeAbstract) {}
// The second argument repeats the base type, here and in the registrations below: PointerData and
// AxisData derive from EventData, which derives from ConsumableEventData. Keep it in step with the
// struct declarations.
VANTIX_DEFINE(ConsumableEventData, System::Object, "ZavelEngine.UI.dll", "ZavelEngine.UI", "ConsumableEventData", kTypePublic | kTypeAbstract) {}
VANTIX_DEFINE(EventData, ConsumableEventData, "ZavelEngine.UI.dll", "ZavelEngine.UI", "EventData", kTypePublic) {}
VANTIX_DEFINE(AxisData, EventData, "ZavelEngine.UI.dll", "ZavelEngine.UI", "AxisData", kTypePublic) {}
// Both records' text forms are their text conversion, so a log line of either shows them.
VANTIX_DEFINE_STRUCT(RaycastHitInfo, "ZavelEngine.UI.dll", "ZavelEngine.UI", "RaycastHitInfo")
{
    // The formatter receives an untyped pointer, so the cast holds only for the class it is
    // registered on. An incomplete hit formats as empty text.
    SetValueFormatter(b.Class(), [](const void* hit, const char*, std::string* out) { *out = static_cast<const RaycastHitInfo*>(hit)->ToString()->ToUTF8(); });
}
VANTIX_DEFINE(PointerData, EventData, "ZavelEngine.UI.dll", "ZavelEngine.UI", "PointerData", kTypePublic)
{
    // PointerData is a class, so its text form is exposed as a method instead of through a value
    // formatter.
    VANTIX_METHOD(ToString);
}

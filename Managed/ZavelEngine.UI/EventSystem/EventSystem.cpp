/*
 * Keeps the shared list of enabled raycasters, sorts what they hit, holds the current selection
 * and drives one input module per frame. Raycasters enter the registry on enable and leave on
 * disable; RaycastAllRaycasters lets the live ones append hits and orders them with CompareHits.
 * Input modules make the system rebuild its module list through CollectModules, and Update then
 * pre-updates that list, picks a module and runs it. The registry list and the primary slot are
 * process-wide statics, so Update does nothing on a system that isn't in that slot.
 */
#include "Managed/ZavelEngine.UI/EventSystem/EventSystem.h"

#include <cmath>
#include <string>

#include "Managed/ZavelEngine.UI/EventSystem/InputModules.h"
#include "Managed/ZavelEngine/Input/SendMouseEvents.h"
#include "Managed/ZavelEngine/Rendering/Rendering.h"
#include "Platform/Vantix/VantixFormat.h"
#include "Platform/Vantix/VantixInternalCalls.h"

using namespace Vantix;

namespace ZavelEngine::UI
{
namespace
{
// Main thread only; kept for the process.
Ref<EventSystem>& Primary()
{
    static Ref<EventSystem> s_Primary;
    return s_Primary;
}

float CameraDepth(Ref<Camera> camera)
{
    return VANTIX_ICALL(float (*)(Camera*), "ZavelEngine.Camera::get_depth()")(camera.Get());
}

// Compares rather than subtracts because kLowestPriority is the smallest int32_t: 1 -
// (-2147483648) would overflow and could flip the order.
int32_t CompareInts(int32_t a, int32_t b) { return a < b ? -1 : (a > b ? 1 : 0); }
} // namespace

// ---- raycasters -------------------------------------------------------------------------------

void Raycaster::OnEnableImpl()
{
    UIComponent::OnEnableImpl();
    RaycasterRegistry::Register(Ref<Raycaster>(this));
}

void Raycaster::OnDisableImpl()
{
    RaycasterRegistry::Unregister(Ref<Raycaster>(this));
    UIComponent::OnDisableImpl();
}

StringRef Raycaster::ToString()
{
    std::string s = "Name: " + ObjectName((get_gameObject())) + "\n";
    s += "eventCamera: " + ObjectName((GetRayCamera())) + "\n";
    s += "sortOrderPriority: " + Format("{0}", get_sortOrderPriority())->ToUTF8() + "\n";
    s += "renderOrderPriority: " + Format("{0}", get_renderOrderPriority())->ToUTF8();
    return Str(s.c_str());
}

ListRef<Ref<Raycaster>> RaycasterRegistry::GetAll()
{
    static ListRef<Ref<Raycaster>> s_All = New<System::Collections::Generic::List<Ref<Raycaster>>>();
    return s_All;
}

// Scans for the same object first, so registering twice keeps one entry at its earlier position.
void RaycasterRegistry::Register(Ref<Raycaster> raycaster)
{
    ListRef<Ref<Raycaster>> all = GetAll();
    for (int32_t i = 0; i < all->Count(); ++i)
        if (all->At(i).Get() == raycaster.Get())
            return;
    all->Add(raycaster);
}

// Stops at the first match, which is enough because Register keeps entries unique; a raycaster
// that isn't listed changes nothing.
void RaycasterRegistry::Unregister(Ref<Raycaster> raycaster)
{
    ListRef<Ref<Raycaster>> all = GetAll();
    for (int32_t i = 0; i < all->Count(); ++i)
        if (all->At(i).Get() == raycaster.Get())
        {
            all->RemoveAt(i);
            return;
        }
}

// ---- event system -----------------------------------------------------------------------------

EventSystem::EventSystem() { modules = New<System::Collections::Generic::List<Ref<InputModule>>>(); }

Ref<EventSystem> EventSystem::GetPrimary() { return Primary(); }
void EventSystem::SetPrimary(Ref<EventSystem> system) { Primary() = system; }

Ref<EventData> EventSystem::GetSharedEventData()
{
    if (sharedEventData.Get() == nullptr)
        sharedEventData = New<EventData>(Ref<EventSystem>(this));
    return sharedEventData;
}

// The guard covers both callbacks, so a receiver that selects something from its select or
// deselect handler gets the error and the outer change still completes.
void EventSystem::SetSelectedGameObject(Ref<GameObject> selection, Ref<EventData> data)
{
    if (selectionGuard)
    {
        Debug::LogError(Str(("Attempting to select " + ObjectName((selection)) + " while already selecting an object.").c_str()));
        return;
    }
    selectionGuard = true;
    if (SameEngineObject(selection, selectedObject))
    {
        // Lowered on this early exit too; left up, it would make later selections fail.
        selectionGuard = false;
        return;
    }
    // Sent before the field changes, so the old object is still the selected one while its
    // deselect handler runs.
    EventDispatch::Execute<IDeselectReceiver>(selectedObject, data, EventDispatch::deselectHandler());
    selectedObject = selection;
    EventDispatch::Execute<ISelectReceiver>(selectedObject, data, EventDispatch::selectHandler());
    selectionGuard = false;
}

// A negative result puts a in front. Different raycasters are ranked by camera depth, then sort
// and render priority, before the hits' own fields count. With sort priorities 5 for a and 2 for
// b, CompareInts(2, 5) gives -1 and a wins; the swapped arguments make larger values come first.
int32_t EventSystem::CompareHits(const RaycastHitInfo& a, const RaycastHitInfo& b)
{
    if (!SameEngineObject(a.raycaster, b.raycaster))
    {
        // Camera depth counts only when both raycasters are alive and have a live camera;
        // otherwise the choice falls to the priorities.
        Ref<Camera> ca = IsAlive(a.raycaster) ? a.raycaster->GetRayCamera() : nullptr;
        Ref<Camera> cb = IsAlive(b.raycaster) ? b.raycaster->GetRayCamera() : nullptr;
        if (IsAlive(ca) && IsAlive(cb))
        {
            const float da = CameraDepth(ca), db = CameraDepth(cb);
            if (da != db)
                return da < db ? 1 : -1;
        }
        const int32_t sa = IsAlive(a.raycaster) ? a.raycaster->get_sortOrderPriority() : Raycaster::kLowestPriority;
        const int32_t sb = IsAlive(b.raycaster) ? b.raycaster->get_sortOrderPriority() : Raycaster::kLowestPriority;
        if (sa != sb)
            return CompareInts(sb, sa);
        const int32_t ra = IsAlive(a.raycaster) ? a.raycaster->get_renderOrderPriority() : Raycaster::kLowestPriority;
        const int32_t rb = IsAlive(b.raycaster) ? b.raycaster->get_renderOrderPriority() : Raycaster::kLowestPriority;
        if (ra != rb)
            return CompareInts(rb, ra);
    }
    if (a.sortingLayerId != b.sortingLayerId)
        return CompareInts(SortingLayer::GetLayerValueFromID(b.sortingLayerId), SortingLayer::GetLayerValueFromID(a.sortingLayerId));
    if (a.sortingOrder != b.sortingOrder)
        return CompareInts(b.sortingOrder, a.sortingOrder);
    if (a.drawDepth != b.drawDepth)
        return CompareInts(b.drawDepth, a.drawDepth);
    if (CompareFloatsNaNFirst(a.hitDistance, b.hitDistance) != 0)
        return CompareFloatsNaNFirst(a.hitDistance, b.hitDistance);
    // The last tie-break keeps append order, since a list sort need not be stable.
    return CompareFloatsNaNFirst(a.appendIndex, b.appendIndex);
}

void EventSystem::RaycastAllRaycasters(Ref<PointerData> pointer, ListRef<RaycastHitInfo> results)
{
    // FindHits only appends, so hits from the previous cast must go first.
    results->Clear();
    ListRef<Ref<Raycaster>> all = RaycasterRegistry::GetAll();
    for (int32_t i = 0; i < all->Count(); ++i)
    {
        Ref<Raycaster> r = all->At(i);
        if (!IsAlive(r) || !r->IsActiveAndEnabled())
            continue;
        r->FindHits(pointer, results);
    }
    results->Sort(&CompareHits);
}

bool EventSystem::IsPointerOnObject(int32_t pointerKey)
{
    if (activeModule.Get() == nullptr)
        return false;
    return activeModule->IsPointerOnObject(pointerKey);
}

void EventSystem::CollectModules()
{
    GetComponents<InputModule>(modules);
    // Goes backwards so that RemoveAt doesn't shift an unvisited entry into a skipped index.
    for (int32_t i = modules->Count() - 1; i >= 0; --i)
    {
        Ref<InputModule> m = modules->At(i);
        if (!IsAlive(m) || !m->IsActiveAndEnabled())
            modules->RemoveAt(i);
    }
}

// Runs for modules that aren't active as well, so their activation tests have fresh input to
// compare.
void EventSystem::PreUpdateModules()
{
    for (int32_t i = 0; i < modules->Count(); ++i)
        if (Ref<InputModule> m = modules->At(i); IsAlive(m))
            m->PreUpdate();
}

// The field changes last: during both callbacks GetActiveModule still returns the old module. Null
// only deactivates.
void EventSystem::SwitchModule(Ref<InputModule> module)
{
    if (module.Get() == activeModule.Get())
        return;
    if (activeModule.Get() != nullptr)
        activeModule->OnDeactivated();
    if (module.Get() != nullptr)
        module->OnActivated();
    activeModule = module;
}

void EventSystem::Update()
{
    if (Primary().Get() != this)
        return;
    PreUpdateModules();
    bool changed = false;
    for (int32_t i = 0; i < modules->Count(); ++i)
    {
        Ref<InputModule> m = modules->At(i);
        if (IsAlive(m) && m->IsSupported() && m->WantsActivation())
        {
            if (activeModule.Get() != m.Get())
            {
                SwitchModule(m);
                changed = true;
            }
            break;
        }
    }
    // With nothing active and nothing asking, the first supported module is taken as the default.
    if (activeModule.Get() == nullptr)
    {
        for (int32_t i = 0; i < modules->Count(); ++i)
        {
            Ref<InputModule> m = modules->At(i);
            if (IsAlive(m) && m->IsSupported())
            {
                SwitchModule(m);
                return;
            }
        }
    }
    // A module switched in this frame starts processing on the next Update.
    if (!changed && IsAlive(activeModule))
        activeModule->ProcessFrame();
}

void EventSystem::OnEnableImpl()
{
    UIComponent::OnEnableImpl();
    if (!IsAlive(Primary()))
        Primary() = Ref<EventSystem>(this);
}

void EventSystem::OnDisableImpl()
{
    if (activeModule.Get() != nullptr)
    {
        activeModule->OnDeactivated();
        activeModule = nullptr;
    }
    // The slot then stays null until a system is enabled or SetPrimary is called, as other systems
    // don't claim it here.
    if (Primary().Get() == this)
        Primary() = nullptr;
    UIComponent::OnDisableImpl();
}

StringRef EventSystem::ToString()
{
    std::string s = "<b>Selected:</b>" + ObjectName((selectedObject)) + "\n\n\n";
    s += activeModule.Get() != nullptr ? activeModule->ToString()->ToUTF8() : std::string("No module");
    return Str(s.c_str());
}
} // namespace ZavelEngine::UI

using namespace ZavelEngine::UI;

VANTIX_DEFINE(Raycaster, UIComponent, "ZavelEngine.UI.dll", "ZavelEngine.UI", "Raycaster", kTypePublic | kTypeAbstract) {}
// Abstract plus sealed is how .NET metadata marks a static class.
VANTIX_DEFINE(RaycasterRegistry, System::Object, "ZavelEngine.UI.dll", "ZavelEngine.UI", "RaycasterRegistry", kTypePublic | kTypeAbstract | kTypeSealed) {}
VANTIX_DEFINE(EventSystem, UIComponent, "ZavelEngine.UI.dll", "ZavelEngine.UI", "EventSystem", kTypePublic)
{
    b.Attr(Vantix::Attr<ComponentMenuAttribute>("Event/Event System"));
}

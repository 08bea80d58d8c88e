// The scene-wide event system (picks and runs one input module a frame, holds the selection,
// casts pointers through every raycaster and orders the hits), the raycaster base and the
// registry of enabled raycasters. Only the primary event system (the first one enabled) works.
#pragma once

#include "Managed/ZavelEngine.UI/EventSystem/EventDispatch.h"
#include "Managed/ZavelEngine/Input/SendMouseEvents.h"
#include "Platform/Vantix/VantixAttributes.h"

namespace ZavelEngine::UI
{
struct Raycaster : UIComponent
{
    VANTIX_OBJECT(Raycaster);
    static constexpr int32_t kLowestPriority = -2147483647 - 1;
    // Appends this raycaster's hits for the pointer; never clears the list.
    VANTIX_ABSTRACT(void, FindHits, (Ref<PointerData> pointer, ListRef<RaycastHitInfo> results));
    VANTIX_ABSTRACT(Ref<Camera>, GetRayCamera, ());
    // Obsolete: "Please use sortOrderPriority and renderOrderPriority".
    VANTIX_VIRTUAL(int32_t, GetLegacyPriority, ()) { return 0; }
    VANTIX_VIRTUAL(int32_t, get_sortOrderPriority, ()) { return kLowestPriority; }
    VANTIX_VIRTUAL(int32_t, get_renderOrderPriority, ()) { return kLowestPriority; }
    VANTIX_OVERRIDE(void, OnEnable, ());
    VANTIX_OVERRIDE(void, OnDisable, ());
    StringRef ToString();
};

// The enabled raycasters in registration order. Main thread only; the list lives for the process.
struct RaycasterRegistry : System::Object
{
    VANTIX_OBJECT(RaycasterRegistry);
    static void Register(Ref<Raycaster> raycaster);
    static void Unregister(Ref<Raycaster> raycaster);
    // The live list itself, not a copy.
    static ListRef<Ref<Raycaster>> GetAll();
};

struct EventSystem : UIComponent
{
    VANTIX_OBJECT(EventSystem);
    VANTIX_FIELD(ListRef<Ref<InputModule>>, modules, Vantix::kFieldPrivate);
    VANTIX_FIELD(Ref<InputModule>, activeModule, Vantix::kFieldPrivate);
    VANTIX_FIELD(Ref<GameObject>, m_FirstSelected, Vantix::kFieldPrivate, Vantix::Attr<Vantix::SerializeField>(),
                 Vantix::Attr<Vantix::FormerlySerializedAsAttribute>("m_Selected"));
    VANTIX_FIELD(bool, m_sendNavigationEvents, Vantix::kFieldPrivate, Vantix::Attr<Vantix::SerializeField>()) = true;
    VANTIX_FIELD(int32_t, m_DragThreshold, Vantix::kFieldPrivate, Vantix::Attr<Vantix::SerializeField>()) = 5;
    VANTIX_FIELD(Ref<GameObject>, selectedObject, Vantix::kFieldPrivate);
    VANTIX_FIELD(bool, selectionGuard, Vantix::kFieldPrivate) = false;
    VANTIX_FIELD(Ref<EventData>, sharedEventData, Vantix::kFieldPrivate);

    EventSystem();

    static Ref<EventSystem> GetPrimary();
    static void SetPrimary(Ref<EventSystem> system);
    bool GetNavigationEnabled() const { return m_sendNavigationEvents; }
    void SetNavigationEnabled(bool v) { m_sendNavigationEvents = v; }
    int32_t GetDragThreshold() const { return m_DragThreshold; }
    void SetDragThreshold(int32_t v) { m_DragThreshold = v; }
    Ref<InputModule> GetActiveModule() const { return activeModule; }
    Ref<GameObject> GetFirstSelection() const { return m_FirstSelected; }
    void SetFirstSelection(Ref<GameObject> go) { m_FirstSelected = go; }
    Ref<GameObject> GetSelectedGameObject() const { return selectedObject; }
    bool IsChangingSelection() const { return selectionGuard; }
    Ref<EventData> GetSharedEventData();
    // Obsolete: "lastSelectedGameObject is no longer supported".
    Ref<GameObject> get_lastSelectedGameObject() { return nullptr; }
    ListRef<Ref<InputModule>> GetModules() const { return modules; }

    void SetSelectedGameObject(Ref<GameObject> selection, Ref<EventData> data);
    void SetSelectedGameObject(Ref<GameObject> selection) { SetSelectedGameObject(selection, GetSharedEventData()); }
    void RaycastAllRaycasters(Ref<PointerData> pointer, ListRef<RaycastHitInfo> results);
    static int32_t CompareHits(const RaycastHitInfo& a, const RaycastHitInfo& b);
    bool IsPointerOnObject(int32_t pointerKey = -1);
    void CollectModules();
    void PreUpdateModules();
    void SwitchModule(Ref<InputModule> module);

    void Update();
    VANTIX_OVERRIDE(void, OnEnable, ());
    VANTIX_OVERRIDE(void, OnDisable, ());
    StringRef ToString();
};
} // namespace ZavelEngine::UI

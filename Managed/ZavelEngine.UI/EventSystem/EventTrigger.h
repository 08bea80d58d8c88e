// A component that answers every UI event kind by invoking the serialized callbacks bound to
// that kind, so scene authors need no receiver code. Because it implements every receiver
// interface, its object takes every kind: a hierarchy dispatch stops at it.
#pragma once

#include "Managed/ZavelEngine.UI/EventSystem/EventDispatch.h"
#include "Managed/ZavelEngine/Diagnostics/Events.h"

namespace ZavelEngine::UI
{
// Stored in scene data; the numbering differs from the dispatch kinds.
enum class TriggerKind : int32_t
{
    PointerEnter = 0,
    PointerExit = 1,
    PointerDown = 2,
    PointerUp = 3,
    PointerClick = 4,
    Drag = 5,
    Drop = 6,
    Scroll = 7,
    UpdateSelected = 8,
    Select = 9,
    Deselect = 10,
    Move = 11,
    DragCandidate = 12,
    BeginDrag = 13,
    EndDrag = 14,
    Submit = 15,
    Cancel = 16,
};

// The serializable event of one binding: persistent and runtime listeners taking the record.
using TriggerCallback = Events::SerializedEventT<Ref<EventData>>;

struct TriggerBinding : System::Object
{
    VANTIX_OBJECT(TriggerBinding);
    VANTIX_FIELD(TriggerKind, eventID) = TriggerKind::PointerClick;
    VANTIX_FIELD(Ref<TriggerCallback>, callback);
    TriggerBinding() { callback = Vantix::New<TriggerCallback>(); }
};

struct EventTrigger : CodeBehaviour
{
    VANTIX_OBJECT(EventTrigger);
    VANTIX_IMPLEMENTS(IPointerEnterReceiver);
    VANTIX_IMPLEMENTS(IPointerExitReceiver);
    VANTIX_IMPLEMENTS(IDragReceiver);
    VANTIX_IMPLEMENTS(IDropReceiver);
    VANTIX_IMPLEMENTS(IPointerDownReceiver);
    VANTIX_IMPLEMENTS(IPointerUpReceiver);
    VANTIX_IMPLEMENTS(IPointerClickReceiver);
    VANTIX_IMPLEMENTS(ISelectReceiver);
    VANTIX_IMPLEMENTS(IDeselectReceiver);
    VANTIX_IMPLEMENTS(IScrollReceiver);
    VANTIX_IMPLEMENTS(IMoveReceiver);
    VANTIX_IMPLEMENTS(IUpdateSelectedReceiver);
    VANTIX_IMPLEMENTS(IDragCandidateReceiver);
    VANTIX_IMPLEMENTS(IBeginDragReceiver);
    VANTIX_IMPLEMENTS(IEndDragReceiver);
    VANTIX_IMPLEMENTS(ISubmitReceiver);
    VANTIX_IMPLEMENTS(ICancelReceiver);
    VANTIX_FIELD(ListRef<Ref<TriggerBinding>>, m_Delegates, Vantix::kFieldPrivate, Vantix::Attr<Vantix::SerializeField>(),
                 Vantix::Attr<Vantix::FormerlySerializedAsAttribute>("delegates"));
    // Obsolete, an error to use: "Please use triggers instead (ZavelUpgradable) -> triggers".
    // Never read or written by the component.
    VANTIX_FIELD(ListRef<Ref<TriggerBinding>>, delegates);

    // The trigger list, made empty on first read.
    ListRef<Ref<TriggerBinding>> get_triggers();
    void set_triggers(ListRef<Ref<TriggerBinding>> value) { m_Delegates = value; }
    void Fire(TriggerKind kind, Ref<EventData> data);

    VANTIX_VIRTUAL(void, ReceivePointerEnter, (Ref<PointerData> d)) { Fire(TriggerKind::PointerEnter, d); }
    VANTIX_VIRTUAL(void, ReceivePointerExit, (Ref<PointerData> d)) { Fire(TriggerKind::PointerExit, d); }
    VANTIX_VIRTUAL(void, ReceiveDrag, (Ref<PointerData> d)) { Fire(TriggerKind::Drag, d); }
    VANTIX_VIRTUAL(void, ReceiveDrop, (Ref<PointerData> d)) { Fire(TriggerKind::Drop, d); }
    VANTIX_VIRTUAL(void, ReceivePointerDown, (Ref<PointerData> d)) { Fire(TriggerKind::PointerDown, d); }
    VANTIX_VIRTUAL(void, ReceivePointerUp, (Ref<PointerData> d)) { Fire(TriggerKind::PointerUp, d); }
    VANTIX_VIRTUAL(void, ReceivePointerClick, (Ref<PointerData> d)) { Fire(TriggerKind::PointerClick, d); }
    VANTIX_VIRTUAL(void, ReceiveSelect, (Ref<EventData> d)) { Fire(TriggerKind::Select, d); }
    VANTIX_VIRTUAL(void, ReceiveDeselect, (Ref<EventData> d)) { Fire(TriggerKind::Deselect, d); }
    VANTIX_VIRTUAL(void, ReceiveScroll, (Ref<PointerData> d)) { Fire(TriggerKind::Scroll, d); }
    VANTIX_VIRTUAL(void, ReceiveMove, (Ref<AxisData> d)) { Fire(TriggerKind::Move, d); }
    VANTIX_VIRTUAL(void, ReceiveUpdateSelected, (Ref<EventData> d)) { Fire(TriggerKind::UpdateSelected, d); }
    VANTIX_VIRTUAL(void, ReceiveDragCandidate, (Ref<PointerData> d)) { Fire(TriggerKind::DragCandidate, d); }
    VANTIX_VIRTUAL(void, ReceiveBeginDrag, (Ref<PointerData> d)) { Fire(TriggerKind::BeginDrag, d); }
    VANTIX_VIRTUAL(void, ReceiveEndDrag, (Ref<PointerData> d)) { Fire(TriggerKind::EndDrag, d); }
    VANTIX_VIRTUAL(void, ReceiveSubmit, (Ref<EventData> d)) { Fire(TriggerKind::Submit, d); }
    VANTIX_VIRTUAL(void, ReceiveCancel, (Ref<EventData> d)) { Fire(TriggerKind::Cancel, d); }
};
} // namespace ZavelEngine::UI

VANTIX_ENUM(ZavelEngine::UI::TriggerKind, "ZavelEngine.UI.dll", "ZavelEngine.UI", "TriggerKind", PointerEnter, PointerExit, PointerDown,
            PointerUp, PointerClick, Drag, Drop, Scroll, UpdateSelected, Select, Deselect, Move, DragCandidate, BeginDrag, EndDrag, Submit,
            Cancel);

// The seventeen receiver interfaces (one per event kind) and the dispatcher that delivers an
// event to the receivers on one game object, or to the first object up the parent chain that has
// receivers. A receiver's exception is logged and never stops the others.
//
// Kinds: 0 enter, 1 exit, 2 down, 3 up, 4 click, 5 drag candidate, 6 begin drag, 7 drag,
// 8 end drag, 9 drop, 10 scroll, 11 update selected, 12 select, 13 deselect, 14 move, 15 submit,
// 16 cancel.
#pragma once

#include "Managed/ZavelEngine.UI/Core/UIComponent.h"
#include "Managed/ZavelEngine/Math/Transform.h"

namespace ZavelEngine::UI
{
// The marker every receiver interface extends; handler lists hold receivers as this type.
struct IEventReceiver : System::Object
{
    // Declares no operation: a receiver must be cast back to its specific interface before it can
    // be called.
    VANTIX_INTERFACE(IEventReceiver);
};

// Generates an interface with a single abstract operation. The record type given here must agree
// with the one the matching Call function in EventDispatch validates for.
#define ZAVEL_UI_RECEIVER(Interface, Operation, Record)      \
    struct Interface : IEventReceiver                        \
    {                                                        \
        VANTIX_INTERFACE(Interface);                         \
        VANTIX_ABSTRACT(void, Operation, (Ref<Record> data)); \
    }
ZAVEL_UI_RECEIVER(IPointerEnterReceiver, ReceivePointerEnter, PointerData);
ZAVEL_UI_RECEIVER(IPointerExitReceiver, ReceivePointerExit, PointerData);
ZAVEL_UI_RECEIVER(IPointerDownReceiver, ReceivePointerDown, PointerData);
ZAVEL_UI_RECEIVER(IPointerUpReceiver, ReceivePointerUp, PointerData);
ZAVEL_UI_RECEIVER(IPointerClickReceiver, ReceivePointerClick, PointerData);
ZAVEL_UI_RECEIVER(IDragCandidateReceiver, ReceiveDragCandidate, PointerData);
ZAVEL_UI_RECEIVER(IBeginDragReceiver, ReceiveBeginDrag, PointerData);
ZAVEL_UI_RECEIVER(IDragReceiver, ReceiveDrag, PointerData);
ZAVEL_UI_RECEIVER(IEndDragReceiver, ReceiveEndDrag, PointerData);
ZAVEL_UI_RECEIVER(IDropReceiver, ReceiveDrop, PointerData);
ZAVEL_UI_RECEIVER(IScrollReceiver, ReceiveScroll, PointerData);
// Selection, submit and cancel events carry only the base record, so their receivers can count on
// no pointer or axis data.
ZAVEL_UI_RECEIVER(IUpdateSelectedReceiver, ReceiveUpdateSelected, EventData);
ZAVEL_UI_RECEIVER(ISelectReceiver, ReceiveSelect, EventData);
ZAVEL_UI_RECEIVER(IDeselectReceiver, ReceiveDeselect, EventData);
ZAVEL_UI_RECEIVER(IMoveReceiver, ReceiveMove, AxisData);
ZAVEL_UI_RECEIVER(ISubmitReceiver, ReceiveSubmit, EventData);
ZAVEL_UI_RECEIVER(ICancelReceiver, ReceiveCancel, EventData);
#undef ZAVEL_UI_RECEIVER

// Typical use pairs a receiver interface with its accessor, as in
// Execute<IPointerClickReceiver>(target, data, pointerClickHandler()). The template argument
// selects which components qualify, and the function delivers the record to them. A new kind needs
// an interface, a Call function, an accessor and a registration.
struct EventDispatch : System::Object
{
    VANTIX_OBJECT(EventDispatch);

    // Calls the kind's operation on a receiver with the record (checking the record's type).
    template<class T>
    using DispatchFunction = void (*)(Ref<T> receiver, Ref<EventData> data);

    // The seventeen dispatch functions.
    static void CallPointerEnter(Ref<IPointerEnterReceiver> r, Ref<EventData> d);
    // All these functions take the base EventData, which gives every kind the same signature shape
    // and lets one Execute template serve them all.
    static void CallPointerExit(Ref<IPointerExitReceiver> r, Ref<EventData> d);
    static void CallPointerDown(Ref<IPointerDownReceiver> r, Ref<EventData> d);
    static void CallPointerUp(Ref<IPointerUpReceiver> r, Ref<EventData> d);
    static void CallPointerClick(Ref<IPointerClickReceiver> r, Ref<EventData> d);
    static void CallDragCandidate(Ref<IDragCandidateReceiver> r, Ref<EventData> d);
    static void CallBeginDrag(Ref<IBeginDragReceiver> r, Ref<EventData> d);
    static void CallDrag(Ref<IDragReceiver> r, Ref<EventData> d);
    static void CallEndDrag(Ref<IEndDragReceiver> r, Ref<EventData> d);
    static void CallDrop(Ref<IDropReceiver> r, Ref<EventData> d);
    static void CallScroll(Ref<IScrollReceiver> r, Ref<EventData> d);
    static void CallUpdateSelected(Ref<IUpdateSelectedReceiver> r, Ref<EventData> d);
    static void CallSelect(Ref<ISelectReceiver> r, Ref<EventData> d);
    static void CallDeselect(Ref<IDeselectReceiver> r, Ref<EventData> d);
    static void CallMove(Ref<IMoveReceiver> r, Ref<EventData> d);
    static void CallSubmit(Ref<ISubmitReceiver> r, Ref<EventData> d);
    static void CallCancel(Ref<ICancelReceiver> r, Ref<EventData> d);

    // The accessor of each kind's function.
    static DispatchFunction<IPointerEnterReceiver> pointerEnterHandler() { return &CallPointerEnter; }
    // The accessor's return type carries the receiver interface, so pairing it with the wrong
    // interface in Execute does not compile.
    static DispatchFunction<IPointerExitReceiver> pointerExitHandler() { return &CallPointerExit; }
    static DispatchFunction<IPointerDownReceiver> pointerDownHandler() { return &CallPointerDown; }
    static DispatchFunction<IPointerUpReceiver> pointerUpHandler() { return &CallPointerUp; }
    static DispatchFunction<IPointerClickReceiver> pointerClickHandler() { return &CallPointerClick; }
    static DispatchFunction<IDragCandidateReceiver> dragCandidateHandler() { return &CallDragCandidate; }
    static DispatchFunction<IBeginDragReceiver> beginDragHandler() { return &CallBeginDrag; }
    static DispatchFunction<IDragReceiver> dragHandler() { return &CallDrag; }
    static DispatchFunction<IEndDragReceiver> endDragHandler() { return &CallEndDrag; }
    static DispatchFunction<IDropReceiver> dropHandler() { return &CallDrop; }
    static DispatchFunction<IScrollReceiver> scrollHandler() { return &CallScroll; }
    static DispatchFunction<IUpdateSelectedReceiver> updateSelectedHandler() { return &CallUpdateSelected; }
    static DispatchFunction<ISelectReceiver> selectHandler() { return &CallSelect; }
    static DispatchFunction<IDeselectReceiver> deselectHandler() { return &CallDeselect; }
    static DispatchFunction<IMoveReceiver> moveHandler() { return &CallMove; }
    static DispatchFunction<ISubmitReceiver> submitHandler() { return &CallSubmit; }
    static DispatchFunction<ICancelReceiver> cancelHandler() { return &CallCancel; }

    // The record as T; another type raises ArgumentException naming both.
    template<class T>
    static Ref<T> ValidateEventData(Ref<EventData> data)
    {
        // Tested separately because a null record would also fail the cast below and be reported
        // as a wrong type.
        if (data.Get() == nullptr)
            Vantix::ThrowNullReference(); // its type is asked for
        Ref<T> typed = data.TryAs<T>();
        if (typed.Get() == nullptr)
            ThrowWrongRecord(data, Vantix::ClassOf<T>());
        return typed;
    }

    // Implements T and, when a behaviour, is active and enabled.
    template<class T>
    static bool IsEligibleReceiver(Ref<Component> component)
    {
        // The interface test comes first, so the enabled state matters only for components that
        // could receive the event.
        if (component.template TryAs<T>().Get() == nullptr)
            return false;
        // A disabled behaviour does not count as a receiver, so in a hierarchy dispatch the event
        // can pass on to a parent.
        if (Ref<Behaviour> b = component.template TryAs<Behaviour>(); b.Get() != nullptr)
            return b->get_isActiveAndEnabled();
        // A component that is not a behaviour has no enabled state to ask for, so implementing T
        // is enough.
        return true;
    }

    // Appends to the results without clearing them, in the order GetComponents delivers the
    // components. It only gathers; no receiver is called.
    template<class T>
    static void CollectHandlers(Ref<GameObject> target, ListRef<Ref<IEventReceiver>> results)
    {
        // Checked before the target, so a null list is reported even when the target is dead or
        // inactive.
        if (results.Get() == nullptr)
            Vantix::ThrowArgumentNull("results");
        // A dead or inactive target simply yields no receivers, which callers see as "not
        // handled".
        if (!IsAlive(target) || !target->get_activeInHierarchy())
            return;
        ListRef<Ref<Component>> components = ListReusePool<Ref<Component>>::Get();
        target->GetComponents<Component>(components);
        for (int32_t i = 0; i < components->Count(); ++i)
        {
            Ref<Component> c = components->At(i);
            // Eligibility is tested against T, but the entry is stored as the marker type, so one
            // pooled list type serves every kind.
            if (IsEligibleReceiver<T>(c))
                results->Add(c.template TryAs<IEventReceiver>());
        }
        ListReusePool<Ref<Component>>::Release(components);
    }

    // Delivers to every eligible receiver on this one object and tells whether there was one. The
    // record's consumed flag is not consulted, so consuming an event does not keep it from the
    // remaining receivers.
    template<class T>
    static bool Execute(Ref<GameObject> target, Ref<EventData> data, DispatchFunction<T> function)
    {
        // Each call takes its own list, so a receiver that dispatches again from inside its
        // callback does not disturb this loop.
        ListRef<Ref<IEventReceiver>> handlers = TakeHandlerList();
        // All receivers are gathered before the first is called. One that an earlier receiver
        // disables during this dispatch is therefore still called.
        CollectHandlers<T>(target, handlers);
        for (int32_t i = 0; i < handlers->Count(); ++i)
        {
            Ref<T> receiver = handlers->At(i).template TryAs<T>();
            if (receiver.Get() == nullptr)
            {
                // A skipped receiver stays in the list and still counts towards the result.
                LogWrongReceiver(handlers->At(i), Vantix::ClassOf<T>());
                continue;
            }
            // The try sits inside the loop, so a managed exception ends only the current
            // receiver's turn.
            try
            {
                // Raised inside the try, so a null function is logged once per receiver and is not
                // passed to the caller; with no receivers it is not noticed at all.
                if (function == nullptr)
                    Vantix::ThrowNullReference(); // as calling a null delegate would
                function(receiver, data);
            }
            catch (const Vantix::ManagedException& e)
            {
                Debug::LogException(Ref<System::Exception>(e.Object()));
            }
        }
        // Must be read before the list goes back, because the release empties it and the count
        // would become 0.
        const int32_t count = handlers->Count();
        ReturnHandlerList(handlers);
        // Means "receivers were found", not "they succeeded": with two receivers that both throw,
        // the result is still true.
        return count > 0;
    }

    // Offers the event to the root first, then to each parent, and stops at the first object with
    // receivers. If a label without a click receiver sits inside a button that has one, a click on
    // the label runs on the button and the button is returned.
    template<class T>
    static Ref<GameObject> ExecuteHierarchy(Ref<GameObject> root, Ref<EventData> data, DispatchFunction<T> function)
    {
        // One shared list is enough despite nested dispatches. Receivers run only within an
        // Execute that then returns true, after which the chain is not read again, so a nested
        // call may rebuild it. Code that goes on reading the chain after receivers have run would
        // break this.
        ListRef<Ref<Transform>> chain = ParentChain();
        BuildParentChain(root, chain);
        for (int32_t i = 0; i < chain->Count(); ++i)
        {
            Ref<GameObject> go = chain->At(i)->get_gameObject();
            // Finding receivers ends the walk even if they all threw, so a failing child does not
            // pass its event to a parent.
            if (Execute<T>(go, data, function))
                return go;
        }
        // Reached when no object on the chain had an eligible receiver, or when the root was dead
        // and the chain empty.
        return nullptr;
    }

    // Applies the same eligibility rules as Execute but calls nobody, so an inactive object or one
    // with only disabled receivers answers false.
    template<class T>
    static bool HasHandler(Ref<GameObject> go)
    {
        ListRef<Ref<IEventReceiver>> handlers = TakeHandlerList();
        CollectHandlers<T>(go, handlers);
        // Taken before the return for the same reason as the count in Execute: the release clears
        // the list.
        const bool found = handlers->Count() != 0;
        ReturnHandlerList(handlers);
        return found;
    }

    // Finds the object ExecuteHierarchy would deliver to in the current state, without running
    // anything. The root itself is a candidate.
    template<class T>
    static Ref<GameObject> GetEventHandler(Ref<GameObject> root)
    {
        if (!IsAlive(root))
            return nullptr;
        // Follows the parent links directly and leaves the shared chain alone, so a receiver can
        // call this in the middle of a hierarchy dispatch.
        for (Ref<Transform> t = root->get_transform(); IsAlive(t); t = t->get_parentInternal())
            if (Ref<GameObject> go = t->get_gameObject(); HasHandler<T>(go))
                return go;
        return nullptr;
    }

    // The root's transform and each parent up to the top, nearest first.
    static void BuildParentChain(Ref<GameObject> root, ListRef<Ref<Transform>> chain);
    // Also serves as the pool's release step, so it has to leave the list empty.
    static void ClearHandlerList(Ref<System::Collections::Generic::List<Ref<IEventReceiver>>> list);
    // The chain shared by every hierarchy dispatch (room for 30 levels).
    static ListRef<Ref<Transform>> ParentChain();

private:
    // Every list taken must be handed back through ReturnHandlerList and not touched afterwards,
    // since another dispatch may then be using it.
    static ListRef<Ref<IEventReceiver>> TakeHandlerList();
    static void ReturnHandlerList(ListRef<Ref<IEventReceiver>> list);
    // Marked as not returning, so ValidateEventData hands back a record only when the cast
    // succeeded.
    [[noreturn]] static void ThrowWrongRecord(Ref<EventData> data, Vantix::RtClass* expected);
    static void LogWrongReceiver(Ref<IEventReceiver> receiver, Vantix::RtClass* expected);
};
} // namespace ZavelEngine::UI

/*
 * Supplies the parts of event dispatch that do not depend on the receiver type. The header's
 * templates take a receiver list from the pool here, fill it, and call one of the small per-kind
 * functions, which check the record's type before calling the receiver. Hierarchy dispatch also
 * borrows a single shared parent list from here. A wrong record is thrown as an exception, while a
 * receiver of the wrong type is only logged. The end of the file registers the interfaces and the
 * dispatcher with the runtime.
 */
#include "Managed/ZavelEngine.UI/EventSystem/EventDispatch.h"

#include <string>

#include "Managed/ZavelEngine.UI/EventSystem/InputModules.h"

#include "Platform/Vantix/VantixFormat.h"
#include "Platform/Vantix/VantixMetadata.h"

using namespace Vantix;

namespace ZavelEngine::UI
{
namespace
{
// Joins namespace and name with a dot, or gives the bare name when the namespace is empty, so
// messages never start with a stray dot.
std::string ClassName(const RtClass* k) { return k->nameSpace.empty() ? k->name : k->nameSpace + "." + k->name; }
using HandlerList = System::Collections::Generic::List<Ref<IEventReceiver>>;

// Emptying a list as it goes back keeps the pool from holding on to receivers, and means the next
// taker starts with no entries.
void ClearOnRelease(Ref<HandlerList> list) { EventDispatch::ClearHandlerList(list); }

// Created once for the process; main thread only. A receiver may dispatch again while its own
// dispatch runs, so the pool grows to the deepest nesting.
ObjectReusePool<HandlerList>& HandlerPool()
{
    static ObjectReusePool<HandlerList> s_Pool(nullptr, &ClearOnRelease);
    return s_Pool;
}
} // namespace

ListRef<Ref<IEventReceiver>> EventDispatch::TakeHandlerList() { return HandlerPool().Get(); }
// The list is cleared by the release, so anything needed from it, such as its count, must be read
// beforehand.
void EventDispatch::ReturnHandlerList(ListRef<Ref<IEventReceiver>> list) { HandlerPool().Release(list); }
void EventDispatch::ClearHandlerList(Ref<HandlerList> list) { list->Clear(); }

ListRef<Ref<Transform>> EventDispatch::ParentChain()
{
    // The 30 is a starting capacity, not a limit; deeper hierarchies make the list grow.
    static ListRef<Ref<Transform>> s_Chain = New<System::Collections::Generic::List<Ref<Transform>>>(30);
    return s_Chain;
}

void EventDispatch::BuildParentChain(Ref<GameObject> root, ListRef<Ref<Transform>> chain)
{
    // Cleared before the root is tested, so a dead root leaves an empty chain instead of the
    // previous dispatch's objects.
    chain->Clear();
    if (!IsAlive(root))
        return;
    for (Ref<Transform> t = root->get_transform(); IsAlive(t); t = t->get_parentInternal())
        chain->Add(t);
}

void EventDispatch::ThrowWrongRecord(Ref<EventData> data, RtClass* expected)
{
    // The class is read from the object's own header, so the message names the record's real type
    // and not the static EventData.
    const std::string got = data.Get() == nullptr ? std::string("null") : ClassName(reinterpret_cast<RtObject*>(data.Get())->klass);
    ThrowFormat(ClassOf<System::ArgumentException>(), "Invalid type: %s passed to event expecting %s", got.c_str(),
                ClassName(expected).c_str());
}

// The receiver must not be null, because its class is read without a test. The error is logged and
// not thrown, which lets Execute carry on with the next receiver.
void EventDispatch::LogWrongReceiver(Ref<IEventReceiver> receiver, RtClass* expected)
{
    const std::string got = ClassName(reinterpret_cast<RtObject*>(receiver.Get())->klass);
    // The cast's own failure travels as the inner exception.
    System::Exception* cast = NewException(ClassOf<System::InvalidCastException>(), "Specified cast is not valid.");
    // The joined text is a temporary that lives until the end of this statement, so its character
    // pointer is valid only during the call.
    System::Exception* e = NewException(ClassOf<System::Exception>(),
                                        ("Type " + got + " recieved is not of type " + ClassName(expected) + ": receiver skipped").c_str());
    e->_innerException = Ref<System::Exception>(cast);
    Debug::LogException(Ref<System::Exception>(e));
}

// The record is validated before the receiver is entered, so a receiver never sees a record of the
// wrong type. Handing an AxisData to this function raises an ArgumentException; under Execute that
// happens anew for each receiver.
void EventDispatch::CallPointerEnter(Ref<IPointerEnterReceiver> r, Ref<EventData> d) { r->ReceivePointerEnter(ValidateEventData<PointerData>(d)); }
void EventDispatch::CallPointerExit(Ref<IPointerExitReceiver> r, Ref<EventData> d) { r->ReceivePointerExit(ValidateEventData<PointerData>(d)); }
void EventDispatch::CallPointerDown(Ref<IPointerDownReceiver> r, Ref<EventData> d) { r->ReceivePointerDown(ValidateEventData<PointerData>(d)); }
void EventDispatch::CallPointerUp(Ref<IPointerUpReceiver> r, Ref<EventData> d) { r->ReceivePointerUp(ValidateEventData<PointerData>(d)); }
void EventDispatch::CallPointerClick(Ref<IPointerClickReceiver> r, Ref<EventData> d) { r->ReceivePointerClick(ValidateEventData<PointerData>(d)); }
void EventDispatch::CallDragCandidate(Ref<IDragCandidateReceiver> r, Ref<EventData> d) { r->ReceiveDragCandidate(ValidateEventData<PointerData>(d)); }
void EventDispatch::CallBeginDrag(Ref<IBeginDragReceiver> r, Ref<EventData> d) { r->ReceiveBeginDrag(ValidateEventData<PointerData>(d)); }
void EventDispatch::CallDrag(Ref<IDragReceiver> r, Ref<EventData> d) { r->ReceiveDrag(ValidateEventData<PointerData>(d)); }
void EventDispatch::CallEndDrag(Ref<IEndDragReceiver> r, Ref<EventData> d) { r->ReceiveEndDrag(ValidateEventData<PointerData>(d)); }
void EventDispatch::CallDrop(Ref<IDropReceiver> r, Ref<EventData> d) { r->ReceiveDrop(ValidateEventData<PointerData>(d)); }
void EventDispatch::CallScroll(Ref<IScrollReceiver> r, Ref<EventData> d) { r->ReceiveScroll(ValidateEventData<PointerData>(d)); }
// This kind takes the base record, so there is nothing to narrow: the record is passed on
// unchecked, even when null.
void EventDispatch::CallUpdateSelected(Ref<IUpdateSelectedReceiver> r, Ref<EventData> d) { r->ReceiveUpdateSelected(d); }
void EventDispatch::CallSelect(Ref<ISelectReceiver> r, Ref<EventData> d) { r->ReceiveSelect(d); }
void EventDispatch::CallDeselect(Ref<IDeselectReceiver> r, Ref<EventData> d) { r->ReceiveDeselect(d); }
// The one kind that demands an AxisData; a PointerData is refused here although both derive from
// EventData.
void EventDispatch::CallMove(Ref<IMoveReceiver> r, Ref<EventData> d) { r->ReceiveMove(ValidateEventData<AxisData>(d)); }
// Like select and deselect, submit and cancel forward the base record without a type or null
// check.
void EventDispatch::CallSubmit(Ref<ISubmitReceiver> r, Ref<EventData> d) { r->ReceiveSubmit(d); }
void EventDispatch::CallCancel(Ref<ICancelReceiver> r, Ref<EventData> d) { r->ReceiveCancel(d); }
} // namespace ZavelEngine::UI

using namespace ZavelEngine::UI;

// The interface's own identifier is turned into its registered name, so the two cannot drift
// apart. The empty body adds no attributes.
#define ZAVEL_UI_DEFINE_RECEIVER(Interface) VANTIX_DEFINE_INTERFACE(Interface, "ZavelEngine.UI.dll", "ZavelEngine.UI", #Interface) {}
ZAVEL_UI_DEFINE_RECEIVER(IEventReceiver)
ZAVEL_UI_DEFINE_RECEIVER(IPointerEnterReceiver)
ZAVEL_UI_DEFINE_RECEIVER(IPointerExitReceiver)
ZAVEL_UI_DEFINE_RECEIVER(IPointerDownReceiver)
ZAVEL_UI_DEFINE_RECEIVER(IPointerUpReceiver)
ZAVEL_UI_DEFINE_RECEIVER(IPointerClickReceiver)
ZAVEL_UI_DEFINE_RECEIVER(IDragCandidateReceiver)
ZAVEL_UI_DEFINE_RECEIVER(IBeginDragReceiver)
ZAVEL_UI_DEFINE_RECEIVER(IDragReceiver)
ZAVEL_UI_DEFINE_RECEIVER(IEndDragReceiver)
ZAVEL_UI_DEFINE_RECEIVER(IDropReceiver)
ZAVEL_UI_DEFINE_RECEIVER(IScrollReceiver)
ZAVEL_UI_DEFINE_RECEIVER(IUpdateSelectedReceiver)
ZAVEL_UI_DEFINE_RECEIVER(ISelectReceiver)
ZAVEL_UI_DEFINE_RECEIVER(IDeselectReceiver)
ZAVEL_UI_DEFINE_RECEIVER(IMoveReceiver)
ZAVEL_UI_DEFINE_RECEIVER(ISubmitReceiver)
ZAVEL_UI_DEFINE_RECEIVER(ICancelReceiver)
#undef ZAVEL_UI_DEFINE_RECEIVER
VANTIX_DEFINE(EventDispatch, System::Object, "ZavelEngine.UI.dll", "ZavelEngine.UI", "EventDispatch", kTypePublic | kTypeSealed | kTypeAbstract) {}

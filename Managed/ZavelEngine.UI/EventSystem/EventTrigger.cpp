#include "Managed/ZavelEngine.UI/EventSystem/EventTrigger.h"

#include "Managed/ZavelEngine.UI/EventSystem/InputModules.h"

using namespace Vantix;

namespace ZavelEngine::UI
{
ListRef<Ref<TriggerBinding>> EventTrigger::get_triggers()
{
    if (m_Delegates.Get() == nullptr)
        m_Delegates = New<System::Collections::Generic::List<Ref<TriggerBinding>>>();
    return m_Delegates;
}

// Bindings added during the pass wait for the next event; bindings removed during it end the
// pass early rather than read past the end.
void EventTrigger::Fire(TriggerKind kind, Ref<EventData> data)
{
    ListRef<Ref<TriggerBinding>> bindings = get_triggers();
    const int32_t count = bindings->Count();
    for (int32_t i = 0; i < count && i < bindings->Count(); ++i)
    {
        Ref<TriggerBinding> b = bindings->At(i);
        if (b.Get() != nullptr && b->eventID == kind && b->callback.Get() != nullptr)
            b->callback->Invoke(data);
    }
}
} // namespace ZavelEngine::UI

using namespace ZavelEngine::UI;

VANTIX_DEFINE(TriggerBinding, System::Object, "ZavelEngine.UI.dll", "ZavelEngine.UI", "EventTrigger/Binding", kTypePublic)
{
    b.Attr<SerializableAttribute>();
}
VANTIX_DEFINE(EventTrigger, ZavelEngine::CodeBehaviour, "ZavelEngine.UI.dll", "ZavelEngine.UI", "EventTrigger", kTypePublic)
{
    b.Attr(Vantix::Attr<ComponentMenuAttribute>("Event/Event Trigger"));
    VANTIX_PROPERTY(triggers);
}

// Messages that arrive while the message popup is up wait here, oldest first; the popup's
// continue button shows them one after another.
#pragma once

#include "Game/Common/Singleton.h"
#include "Managed/ZavelEngine/Core/Behaviour.h"
#include "Platform/Vantix/VantixCollections.h"

namespace Game
{
// One queued message: cabbie id, title, body.
struct QueuedMessage : System::Object
{
    VANTIX_OBJECT(QueuedMessage);
    VANTIX_FIELD(Vantix::StringRef, cabbieId);
    VANTIX_FIELD(Vantix::StringRef, title);
    VANTIX_FIELD(Vantix::StringRef, body);
};

struct PopupQueue : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(PopupQueue);
    VANTIX_FIELD(Vantix::Ref<Vantix::Queue<Vantix::Ref<QueuedMessage>>>, messages);

    PopupQueue();
    void OnDestroy();
    static Vantix::Ref<PopupQueue> GetInstanceOrNull() { return ComponentSingleton<PopupQueue>::GetInstanceOrNull(); }

    void Enqueue(Vantix::StringRef cabbieId, Vantix::StringRef title, Vantix::StringRef body);
    bool HasQueued() const { return messages->Count() > 0; }
    // InvalidOperationException when empty.
    Vantix::Ref<QueuedMessage> Dequeue() { return messages->Dequeue(); }
};
} // namespace Game

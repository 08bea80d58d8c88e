/*
 * Registers the message queue as its component singleton and puts each incoming message, wrapped
 * in an object of its own, at the back of the queue.
 */
#include "Game/UI/Popups/PopupQueue.h"

namespace Game
{
PopupQueue::PopupQueue()
{
    ComponentSingleton<PopupQueue>::Construct(this);
    messages = Vantix::New<Vantix::Queue<Vantix::Ref<QueuedMessage>>>();
}

void PopupQueue::OnDestroy()
{
    // Only the registered instance clears the registration, so destroying another one leaves it in
    // place.
    if (ComponentSingleton<PopupQueue>::GetInstanceOrNull().Get() == this)
        ComponentSingleton<PopupQueue>::ClearInstance();
}

void PopupQueue::Enqueue(Vantix::StringRef cabbieId, Vantix::StringRef title, Vantix::StringRef body)
{
    Vantix::Ref<QueuedMessage> m = Vantix::New<QueuedMessage>();
    m->cabbieId = cabbieId;
    m->title = title;
    m->body = body;
    messages->Enqueue(m);
}
} // namespace Game

VANTIX_DEFINE(Game::QueuedMessage, System::Object, "Assembly-CSharp.dll", "Game", "QueuedMessage", Vantix::kTypePublic) {}
VANTIX_DEFINE(Game::PopupQueue, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "PopupQueue", Vantix::kTypePublic) {}

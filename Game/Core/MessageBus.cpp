/*
 * Delivers named messages to registered game objects and offers a back key press to registered
 * handlers. Both kinds of broadcast run through Deliver, which walks the receiver list and, at the
 * outermost level, also removes the dead entries. The shared depth counter tells nested deliveries
 * apart from the outermost one. The back handlers have their own list, which is cleaned on each
 * key press and on each registration.
 */
#include "Game/Core/MessageBus.h"

#include "Game/Common/GameUtil.h"
#include "Game/Common/Singleton.h"

namespace Game
{
namespace
{
bool Dead(const Ref<ZavelEngine::GameObject>& go) { return !ZavelEngine::Object::OperatorBool(go); }

// Restores the depth on every way out of a broadcast, also when a receiver's exception escapes:
// a depth left above zero would stop the bus from ever dropping dead receivers again.
class DepthScope
{
public:
    // Remembers the depth from before this broadcast; an outer depth of 0 marks the outermost one.
    explicit DepthScope(int32_t& depth) : m_Depth(depth), m_Outer(depth) { ++m_Depth; }
    ~DepthScope() { m_Depth = m_Outer; }
    int32_t Outer() const { return m_Outer; }

private:
    int32_t& m_Depth;
    int32_t m_Outer;
};
} // namespace

MessageBus::MessageBus()
{
    m_Receivers = Vantix::New<Vantix::List<Ref<ZavelEngine::GameObject>>>();
    m_BackHandlers = Vantix::New<Vantix::List<Ref<BackHandler>>>();
    // Comes last, so the bus is handed on with both lists already in place.
    Singleton<MessageBus>::Construct(this);
}

void MessageBus::AddListener(Ref<ZavelEngine::GameObject> receiver)
{
    if (Dead(receiver))
        return;
    // Compared by reference; an object listed twice would get each message twice.
    for (const Ref<ZavelEngine::GameObject>& r : *m_Receivers)
        if (r.Get() == receiver.Get())
            return;
    m_Receivers->Add(receiver);
}

void MessageBus::Broadcast(StringRef message, Ref<System::Object> argument, ZavelEngine::SendMessageOptions options)
{
    Deliver(message, true, 0, argument, options);
}

void MessageBus::BroadcastToScene(StringRef message, int32_t sceneHandle, Ref<System::Object> argument,
                                  ZavelEngine::SendMessageOptions options)
{
    Deliver(message, false, sceneHandle, argument, options);
}

void MessageBus::Deliver(StringRef message, bool anyScene, int32_t sceneHandle, Ref<System::Object> argument,
                         ZavelEngine::SendMessageOptions options)
{
    ListRef<Ref<ZavelEngine::GameObject>> receivers = m_Receivers;
    DepthScope scope(m_Depth);
    // The end is fixed before the first message, so a receiver added by a handler does not get the
    // message now being sent.
    const int32_t start = receivers->Count();
    int32_t count = start;
    // Dead entries are swapped to the end and cut off once the pass is over; receivers added
    // meanwhile lie beyond `start` and keep their place.
    for (int32_t i = 0; i < count;)
    {
        Ref<ZavelEngine::GameObject> entry = receivers->Get(i);
        if (!Dead(entry))
        {
            if (anyScene || entry->GetSceneHandle() == sceneHandle)
                entry->SendMessage(message, argument, options);
            ++i;
        }
        else if (scope.Outer() > 0)
            ++i;
        else
        {
            // i stays put because the swap brings an unvisited entry to it. In [A, dead, C] the
            // swap gives [A, C, dead], C is visited next at index 1 and the last entry is cut off.
            // The order of living receivers can change this way.
            --count;
            GameUtil::SwapItems(receivers, i, count);
        }
    }
    if (scope.Outer() == 0 && count != start)
        receivers->RemoveRange(count, start - count);
}

bool MessageBus::HandleBack(int32_t sceneHandle)
{
    ListRef<Ref<BackHandler>> handlers = m_BackHandlers;
    const int32_t start = handlers->Count();
    int32_t count = start;
    bool consumed = false;
    for (int32_t i = 0; i < count;)
    {
        Ref<BackHandler> entry = handlers->Get(i);
        // The handler itself is tested first, as its game object is asked for only when it is
        // alive.
        if (!ZavelEngine::Object::OperatorBool(entry) || Dead(entry->get_gameObject()))
        {
            --count;
            GameUtil::SwapItems(handlers, i, count);
            continue;
        }
        // After one handler consumes the press the others are no longer called, but the loop runs
        // on to sort out the remaining dead entries.
        if (!consumed && entry->get_gameObject()->GetSceneHandle() == sceneHandle)
            consumed = entry->HandleBack();
        ++i;
    }
    handlers->RemoveRange(count, start - count);
    return consumed;
}

void MessageBus::AddBackHandler(Ref<BackHandler> handler)
{
    if (!ZavelEngine::Object::OperatorBool(handler))
        return;
    // Dropping dead handlers here keeps the list from growing between key presses.
    m_BackHandlers->RemoveAll([](const Ref<BackHandler>& h) { return !ZavelEngine::Object::OperatorBool(h); });
    if (!m_BackHandlers->Contains(handler))
        m_BackHandlers->Add(handler);
}
} // namespace Game

VANTIX_DEFINE(Game::BackHandler, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "BackHandler", Vantix::kTypePublic) {}
VANTIX_DEFINE(Game::MessageBus, System::Object, "Assembly-CSharp.dll", "Game", "MessageBus", Vantix::kTypePublic) {}

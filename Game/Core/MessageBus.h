// The game's one-to-many notification channel: registered game objects receive named messages
// through the engine's per-object message delivery. Broadcasts may nest; only the outermost one
// drops receivers whose objects are gone, so a running broadcast never sees its list reordered.
// Main thread only.
#pragma once

#include "Managed/ZavelEngine/Core/Behaviour.h"
#include "Managed/ZavelEngine/Core/Component.h"
#include "Platform/Vantix/VantixCollections.h"

namespace Game
{
using Vantix::ListRef;
using Vantix::Ref;
using Vantix::StringRef;

// A component that may consume a press of the back key.
struct BackHandler : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(BackHandler);
    VANTIX_VIRTUAL(bool, HandleBack, ()) { return false; }
};

struct MessageBus : System::Object
{
    VANTIX_OBJECT(MessageBus);
    VANTIX_FIELD(ListRef<Ref<ZavelEngine::GameObject>>, m_Receivers, Vantix::kFieldPrivate);
    VANTIX_FIELD(ListRef<Ref<BackHandler>>, m_BackHandlers, Vantix::kFieldPrivate);
    VANTIX_FIELD(int32_t, m_Depth, Vantix::kFieldPrivate) = 0;

    MessageBus();

    void AddListener(Ref<ZavelEngine::GameObject> receiver);
    void Broadcast(StringRef message, Ref<System::Object> argument = nullptr,
                   ZavelEngine::SendMessageOptions options = ZavelEngine::SendMessageOptions::DontRequireReceiver);
    void BroadcastToScene(StringRef message, int32_t sceneHandle, Ref<System::Object> argument = nullptr,
                          ZavelEngine::SendMessageOptions options = ZavelEngine::SendMessageOptions::DontRequireReceiver);
    bool HandleBack(int32_t sceneHandle);
    void AddBackHandler(Ref<BackHandler> handler);

    int32_t GetDepth() const { return m_Depth; }
    int32_t GetReceiverCount() const { return m_Receivers->Count(); }

private:
    void Deliver(StringRef message, bool anyScene, int32_t sceneHandle, Ref<System::Object> argument,
                 ZavelEngine::SendMessageOptions options);
};
} // namespace Game

// Hears the tab bar's announcements: a closed tab's trigger takes its screen away through the
// flow (the bar never fires a close trigger itself), and the shop tab opens the trunk store at its
// shop. Main thread only.
#pragma once

#include "Managed/ZavelEngine/Core/Behaviour.h"

namespace Game
{
using Vantix::Ref;
using Vantix::StringRef;

struct TabRelay : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(TabRelay);
    // The open trigger whose screen opens scrolled to its shop.
    VANTIX_FIELD(StringRef, shopOpenTrigger);
    // The open trigger of the trunks, which share the store's screen with the shop: opened over
    // the shop, the store shows its trunks again.
    VANTIX_FIELD(StringRef, trunksOpenTrigger);

    // The trunk store's own message that rebuilds it, so a store already shown scrolls as well.
    static constexpr const char* kStoreStaleMessage = "OnTrunkStoreStale";

    void Start();
    // Message receivers (the tab bar's two messages, their argument the trigger).
    void OnTabClosed(Ref<System::Object> trigger);
    void OnTabOpened(Ref<System::Object> trigger);
};
} // namespace Game

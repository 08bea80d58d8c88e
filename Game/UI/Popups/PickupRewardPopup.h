// The popup a tapped bonus pickup opens over the city: the pickup tap hands the reward over in a
// flow variable and fires the popup's open trigger; the popup shows the amount in the collectible
// popup beside it, has the pickup spawner grant the reward at once, and leaves after a short look
// (or at a tap on it), telling the spawner the reward was closed.
#pragma once

#include "Game/Components/CollectiblePopup.h"
#include "Managed/ZavelEngine/Core/Behaviour.h"
#include "Managed/ZavelEngine/Core/Scene.h"

namespace Game
{
struct PickupRewardPopup : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(PickupRewardPopup);
    VANTIX_FIELD(Vantix::Ref<CollectiblePopup>, collectible);
    VANTIX_FIELD(float, showSeconds) = 1.6f;
    VANTIX_FIELD(float, shownFor, Vantix::kFieldNotSerialized) = 0.0f;
    VANTIX_FIELD(bool, showing, Vantix::kFieldNotSerialized) = false;
    VANTIX_FIELD(bool, refreshPending, Vantix::kFieldNotSerialized) = false;

    static constexpr const char* kOpenTrigger = "pickupReward";
    static constexpr const char* kCloseTrigger = "closePickupReward";
    // The pickup spawner's handlers.
    static constexpr const char* kGrantMessage = "OnRewardAccepted";
    static constexpr const char* kClosedMessage = "OnRewardClosed";

    // Each opening takes the reward's variable once, on the frame after the flow showed it.
    void OnEnable() { refreshPending = true; }
    void Update() { Step(ZavelEngine::Time::get_unscaledDeltaTime()); }
    void Step(float dt);
    // Shows the reward waiting in the flow variable and grants it; false when none waits.
    bool Refresh();
    void Close();
};
} // namespace Game

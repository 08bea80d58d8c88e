/*
 * Awake finds the popup context and Start adds the object to the message bus, so both must have
 * run before a tap is handled. A mouse message or a release message then leads to OnTap, which
 * draws the reward, collects the pickup and starts the popup's flow transition. The context's
 * currentPickup slot decides which pickup the popup describes.
 */
#include "Game/Components/PickupTapHandler.h"

#include "Game/Audio/SoundEffects.h"
#include "Game/Common/GameUtil.h"
#include "Game/Common/Singleton.h"
#include "Game/Components/BonusPickup.h"
#include "Game/Core/MessageBus.h"
#include "Game/Flow/FlowController.h"
#include "Game/World/LocationTravel.h"
#include "Game/World/Reward.h"
#include "Game/World/WorldComponents.h"
#include "Game/World/WorldDirector.h"
#include "Managed/ZavelEngine/Core/Scene.h"
#include "Managed/ZavelEngine/Physics/Physics.h"

namespace Game
{
namespace ZE = ZavelEngine;

// The pickup must already have its reward, as it is read without a check. The flags compare the
// exact class while the ids use a cast that also accepts subclasses: a reward derived from
// TrunkReward leaves isTrunk false but still fills trunkTypeId.
PickupRewardInfo PickupRewardInfo::FromPickup(Ref<BonusPickup> pickup)
{
    Ref<Reward> reward = pickup->reward;
    PickupRewardInfo info;
    info.amount = reward->GetAmount();
    info.description = reward->GetDescription();
    info.iconName = reward->GetIconName();
    Vantix::RtClass* k = reward->GetClass();
    info.isCash = k == Vantix::ClassOf<CashReward>();
    info.isPremium = k == Vantix::ClassOf<PremiumCurrencyReward>();
    info.isTrunk = k == Vantix::ClassOf<TrunkReward>();
    Ref<TrunkItemReward> item = reward.TryAs<TrunkItemReward>();
    info.itemId = item.Get() != nullptr ? item->GetItemId() : Vantix::Str("");
    Ref<TrunkReward> trunk = reward.TryAs<TrunkReward>();
    info.trunkTypeId = trunk.Get() != nullptr ? trunk->GetTrunkType() : Vantix::Str("");
    return info;
}

namespace
{
// An ordinary pickup's popup state is its scene's world director's shared state. No director:
// no context, and the tap fails.
Ref<PickupPopupContext> DirectorContext(Ref<WorldDirector> director)
{
    if (!ZE::Object::OperatorBool(director))
        return nullptr;
    return director->GetSharedState();
}
} // namespace

void PickupTapHandler::Awake()
{
    pickup = GetComponent<BonusPickup>();
    // A legendary pickup searches for its stage by type, whereas an ordinary one looks just among
    // the roots of the scene it belongs to.
    if (pickup->IsLegendary())
        context = ZE::Object::FindObjectOfType<LegendaryPickupStage>().As<PickupPopupContext>();
    else
        context = DirectorContext(SceneQuery::FindInSceneRoots<WorldDirector>(ScenePlacement::SceneOf(get_gameObject())));
}

void PickupTapHandler::Start() { Singleton<MessageBus>::GetInstance()->AddListener(get_gameObject()); }

void PickupTapHandler::OnObjectReleased(Ref<ZE::GameObject> tapped)
{
    // The search goes up through the parents, so a release on a child object counts too. Comparing
    // with this rejects a release over some other pickup.
    if (ZE::Object::OperatorBool(tapped) && tapped->GetComponentInParent<PickupTapHandler>().Get() == this)
        OnTap();
}

void PickupTapHandler::CollectPickup()
{
    // Colliders go off before the collection starts, so the object can't be hit again while it is
    // being collected.
    for (Ref<ZE::Collider> c : *GetComponentsInChildren<ZE::Collider>())
        c->set_enabled(false);
    pickup->Collect();
}

void PickupTapHandler::OnTap()
{
    // Both input routes end here, so a pickup that reports itself collected is dropped before a
    // second reward is drawn.
    if (pickup->IsCollected())
        return;
    pickup->ChooseReward();
    CollectPickup();
    SoundEffectPlayer::Play(Vantix::Str(kFirstSound));
    SoundEffectPlayer::Play(Vantix::Str(kSecondSound));
    if (pickup->IsLegendary())
        context->currentPickup = pickup;
    // An ordinary pickup is described from the slot as the context holds it; the city fills it
    // when it shows the popup. An empty slot falls back to this pickup rather than failing.
    Ref<BonusPickup> shown = ZE::Object::OperatorBool(context->currentPickup) ? context->currentPickup : pickup;
    Ref<FlowController> flow = Singleton<FlowController>::GetInstance();
    // The variable is set before the transition is triggered, so the data is in place for whatever
    // the transition opens. Rarity is read from the same pickup as the description, which keeps
    // the two in agreement.
    flow->SetVariableValue(Vantix::Str(kRewardInfoVariable), PickupRewardInfo::FromPickup(shown));
    flow->TriggerTransition(Vantix::Str(shown->IsRare() ? kRareTrigger : kRewardTrigger));
}
} // namespace Game

VANTIX_DEFINE(Game::PickupPopupContext, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "PickupPopupContext", Vantix::kTypePublic) {}
VANTIX_DEFINE(Game::LegendaryPickupStage, Game::PickupPopupContext, "Assembly-CSharp.dll", "Game", "LegendaryPickupStage", Vantix::kTypePublic) {}
VANTIX_DEFINE_STRUCT(Game::PickupRewardInfo, "Assembly-CSharp.dll", "Game", "PickupRewardInfo") {}
VANTIX_DEFINE(Game::PickupTapHandler, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "PickupTapHandler", Vantix::kTypePublic)
{
    VANTIX_METHOD(OnObjectReleased);
}

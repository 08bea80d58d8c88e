#include "Game/Components/CollectiblePopup.h"

#include "Game/Common/GameUtil.h"
#include "Game/Core/Localization.h"
#include "Game/Flow/FlowController.h"
#include "Game/UI/AnimatorTriggers.h"
#include "Game/UI/FlyToCounterEffects.h"
#include "Game/UI/Kit/RewardFlight.h"
#include "Game/UI/SceneReferences.h"
#include "Managed/ZavelEngine/Core/Scene.h"
#include "Managed/ZavelEngine/Math/Mathf.h"
#include "Managed/ZavelEngine/Math/Transform.h"

namespace Game
{
using ZavelEngine::Object;

void CollectiblePopup::Start()
{
    defaultColors = amountText->get_colorGradient();
    // The world controller lies among the roots of the popup's own scene.
    ZavelEngine::SceneManagement::Scene scene;
    scene.m_Handle = get_gameObject()->GetSceneHandle();
    world = SceneQuery::FindInSceneRoots<WorldController>(scene);
    popupRoot->SetActive(false);
    Ref<SceneReferences> refs = SceneReferences::Get();
    raysImage->SetSprite(refs->GetRaysSprite());
    labelText->set_font(refs->GetLabelFont());
    labelText->set_fontSharedMaterial(refs->GetLabelMaterial());
    iconImage3->SetSprite(refs->GetIconSprite3());
    iconImage1->SetSprite(refs->GetIconSprite1());
    iconImage2->SetSprite(refs->GetIconSprite2());
}

void CollectiblePopup::Collect(Ref<ZavelEngine::GameObject> other)
{
    if (!other->CompareTag(Vantix::Str(kCollectibleTag)))
        return;
    if (!Singleton<FlowController>::GetInstance()->GetCondition(Vantix::Str(kAllowedCondition)) || world->IsBusy())
        return;
    Ref<Pickup> pickup = other->GetComponent<Pickup>();
    const bool hasPickup = Object::OperatorBool(pickup);
    if (hasPickup && pickup->IsCollected())
        return;
    Open();
    world->NotifyCollected(0);
    if (hasPickup)
        ShowAmount(pickup->GetAmount(), pickup->IsSpecial());
}

void CollectiblePopup::Open()
{
    if (!popupRoot->get_activeSelf())
        popupRoot->SetActive(true);
    // Without its animator the popup still opens: a collection is never left half done.
    if (Object::OperatorBool(animator))
        animator->SetTrigger(Vantix::Str(kShowTrigger));
    const float angle = static_cast<float>(ZavelEngine::Random::RangeInt(0, 360));
    raysImage->get_transform()->set_localRotation(ZavelEngine::Quaternion::FromEulerDegrees(0.0f, 0.0f, angle));
}

int32_t CollectiblePopup::AmountDecimals(const Vantix::BigInteger& amount)
{
    return Vantix::BigInteger::Compare(amount, Vantix::BigInteger(kDecimalsLimit)) < 0 ? 2 : 0;
}

// The screens' one reward launcher (the HUD's) sits in the launcher slot the coin effects would
// take, so where they are missing the coins go through the reward fly sequencer to that launcher:
// as many items of the coins' kind from the effect origin, one after another.
void CollectiblePopup::LaunchThroughSequencer(const Vantix::BigInteger& amount)
{
    Ref<RewardFlightSequencer> sequencer = ComponentSingleton<RewardFlightSequencer>::GetInstanceOrNull();
    if (!Object::OperatorBool(sequencer) || spawnCount <= 0)
        return;
    Ref<PreparedRewardFlight> flight = Vantix::New<PreparedRewardFlight>();
    flight->request.startPosition = effectOrigin->get_position();
    flight->request.amount = amount;
    flight->request.kind = kEffectKind;
    flight->itemValues = Vantix::New<Vantix::List<int32_t>>();
    for (int32_t i = 0; i < spawnCount; ++i)
        flight->itemValues->Add(kEffectKind);
    sequencer->PlayPrepared(flight);
}

void CollectiblePopup::ShowAmount(Vantix::BigInteger amount, bool special)
{
    // A scene without the coin effects still shows the amount.
    Ref<FlyToCounterEffects> effects = FlyToCounterEffects::GetInstanceOrNull();
    const bool burst = Object::OperatorBool(effects);
    if (burst)
        effects->Spawn(kEffectKind, spawnCount, get_gameObject(), effectOrigin->get_position(), false, false, nullptr,
                       ZavelEngine::Vector3(0, 0, 0), 0.0f, 0.5f, 1.0f);
    else
        LaunchThroughSequencer(amount);
    if (Object::OperatorBool(amountAnimator))
        AnimatorTriggers::SetEnumTrigger(amountAnimator, CollectibleAmountTrigger::Show);
    amountText->set_colorGradient(special && burst ? effects->GetSpecialColors() : defaultColors);
    Ref<Localization> texts = Singleton<Localization>::GetInstance();
    Vantix::ArrayRef<Vantix::StringRef> pair = System::Array<Vantix::StringRef>::New(2);
    (*pair)[0] = Vantix::Str(kAmountToken);
    (*pair)[1] = texts->FormatMoney(amount, 7, AmountDecimals(amount), 3);
    amountText->SetText(texts->GetWithReplacements(Vantix::Str(kAmountTemplate), pair));
}
} // namespace Game

VANTIX_DEFINE(Game::CollectiblePopup, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "CollectiblePopup", Vantix::kTypePublic) {}

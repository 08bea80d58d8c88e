// The popup that shows the money of a collectible the taxi drives through: it opens when a
// collectible's collider enters (while the flow allows it and the world is not busy), sends a
// burst of coins to the money counter and shows the amount, in the special colours for a
// special collectible.
#pragma once

#include "Game/Components/Pickup.h"
#include "Game/World/PassengerSpawner.h"
#include "Game/World/WorldConstants.h"
#include "Managed/ZavelEngine/Animation/Animation.h"
#include "Managed/ZavelEngine/Physics/Physics.h"
#include "Managed/ZavelEngine.UI/Graphics/Image.h"
#include "Managed/ZavelEngine.UI/TextKit/KitTexts.h"

namespace Game
{
using Vantix::Ref;

// The amount text's animator triggers, named after these values.
enum class CollectibleAmountTrigger
{
    Show,
    Hide,
};
} // namespace Game
VANTIX_ENUM(Game::CollectibleAmountTrigger, "Assembly-CSharp.dll", "Game", "CollectibleAmountTrigger", Show, Hide);

namespace Game
{

struct CollectiblePopup : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(CollectiblePopup);
    VANTIX_FIELD(Ref<ZavelEngine::Animator>, animator);
    VANTIX_FIELD(Ref<ZavelEngine::GameObject>, popupRoot);
    VANTIX_FIELD(Ref<ZavelEngine::UI::Image>, raysImage);
    VANTIX_FIELD(Ref<ZavelEngine::UI::Image>, iconImage1);
    VANTIX_FIELD(Ref<ZavelEngine::UI::Image>, iconImage2);
    VANTIX_FIELD(Ref<ZavelEngine::UI::Image>, iconImage3);
    VANTIX_FIELD(Ref<TextKit::KitUiText>, labelText);
    VANTIX_FIELD(Ref<ZavelEngine::Animator>, amountAnimator);
    VANTIX_FIELD(Ref<TextKit::KitUiText>, amountText);
    VANTIX_FIELD(int32_t, spawnCount) = 30;
    VANTIX_FIELD(Ref<ZavelEngine::Transform>, effectOrigin);
    VANTIX_FIELD(Ref<WorldController>, world);
    VANTIX_FIELD(TextKit::KitColorGradient, defaultColors);

    static constexpr const char* kAllowedCondition = "collectiblePopupAllowed";
    static constexpr const char* kCollectibleTag = WorldTags::kCollectible;
    static constexpr const char* kShowTrigger = "Show";
    static constexpr const char* kAmountTemplate = "curve.plain";
    static constexpr const char* kAmountToken = "{value}";
    static constexpr int32_t kEffectKind = 6;
    // Amounts below this show two decimals, larger ones none.
    static constexpr int64_t kDecimalsLimit = 100000;

    void Start();
    void OnTriggerEnter(Ref<ZavelEngine::Collider> other) { Collect(other->get_gameObject()); }
    // What entered: a collectible (by its tag), with the pickup that tells its amount.
    void Collect(Ref<ZavelEngine::GameObject> other);
    // Without the coin effects in any scene, the coins fly through the reward fly sequencer.
    void LaunchThroughSequencer(const Vantix::BigInteger& amount);
    // Opens the popup over the amount: shows its root, plays its show trigger, turns the rays.
    void Open();
    void ShowAmount(Vantix::BigInteger amount, bool special);
    static int32_t AmountDecimals(const Vantix::BigInteger& amount);
};
} // namespace Game

/*
 * Lets the player rub the cover off a card by fading texels of a private copy of the cover
 * texture, and fills in the cabbie, currency or cash content underneath. Update turns touch or
 * mouse input into a point, and Scratch fades the texels near the stroke and measures how much
 * cover is left. Once the average alpha drops below the threshold, Reveal hides the cover and
 * tells the owner. Start must run before any scratching, since it sets the brush sizes and builds
 * the mask. The Show methods choose the state that Reveal later uses to pick an animator.
 */
#include "Game/UI/Kit/ScratchCard.h"

#include <algorithm>

#include "Game/Common/Singleton.h"
#include "Game/Core/GameClock.h"
#include "Game/Core/GameLog.h"
#include "Game/Core/Localization.h"
#include "Game/Core/MessageBus.h"
#include "Game/Economy/GameServices.h"
#include "Game/Economy/Rewards.h"
#include "Game/Input/GameInputModule.h"
#include "Game/MasterData/MasterDataManager.h"
#include "Game/UI/AnimatorTriggers.h"
#include "Game/UI/Kit/TrunkOpeningScreen.h"
#include "Game/World/ImageLoader.h"
#include "Game/World/Reward.h"
#include "Managed/ZavelEngine/Core/RectTransform.h"
#include "Managed/ZavelEngine/Core/Scene.h"
#include "Managed/ZavelEngine/Input/SendMouseEvents.h"
#include "Managed/ZavelEngine/Math/Mathf.h"
#include "Managed/ZavelEngine/Math/Transform.h"
#include "Managed/ZavelEngine/Rendering/Rendering.h"
#include "Managed/ZavelEngine/Rendering/Sprites.h"
#include "Managed/ZavelEngine/UI/Canvas.h"
#include "Managed/ZavelEngine.UI/Controls/Button.h"
#include "Managed/ZavelEngine.UI/Graphics/Image.h"
#include "Managed/ZavelEngine.UI/Graphics/Text.h"
#include "Managed/ZavelEngine.UI/TextKit/KitTexts.h"
#include "Platform/Vantix/VantixFormat.h"

namespace Game
{
namespace ZE = ZavelEngine;
using ZE::Object;
using Vantix::Str;

namespace
{
Ref<ScratchSettings> Scratching() { return Singleton<MasterDataManager>::GetInstance()->GetData()->GetTrunkSettings()->GetScratchSettings(); }
bool HasText(StringRef s) { return s.Get() != nullptr && s->length > 0; }
StringRef Replace(StringRef text, const char* token, StringRef value) { return text->Replace(Str(token).Get(), value.Get()); }
void SetActiveIfChanged(Ref<ZE::GameObject> go, bool on)
{
    // Skips a missing object and one already in the wanted state, so no needless activation change
    // is made.
    if (Object::OperatorBool(go) && go->get_activeSelf() != on)
        go->SetActive(on);
}
} // namespace

// ---- the surface ----

void ScratchCard::Start()
{
    Singleton<MessageBus>::GetInstance()->AddListener(get_gameObject());
    Ref<ScratchSettings> settings = Scratching();
    const float w = static_cast<float>(cover->GetSprite()->get_texture()->get_width());
    const float r = w * settings->brushFactor;
    // The cap of 0.99 keeps s below r, so the smallest brush radius stays above zero for a
    // positive r. With a 200 texel cover, factor 0.1 and spread 0.5, r is 20 and s is 10, giving
    // squared limits of 100 and 900.
    const float s = std::clamp(settings->brushSpread, 0.0f, 0.99f) * r;
    brushRadius = r;
    // Radii are kept squared because Scratch compares squared distances and so needs no square
    // root per texel.
    brushRadiusSquared = r * r;
    minRadiusSquared = (r - s) * (r - s);
    maxRadiusSquared = (r + s) * (r + s);
    currentRadiusSquared = r * r;
    fadeStep = settings->fadeStep;
    // Must be fetched before ResetMask, which hands the new mask to this renderer.
    coverRenderer = cover->get_gameObject()->GetComponent<ZE::CanvasRenderer>();
    ResetMask();
}

void ScratchCard::ResetMask()
{
    revealed = finished = false;
    // Without this, the first stroke on the fresh mask would be joined to the last point of the
    // old one.
    lastPoint = nullptr;
    // The card owns the mask it created, so the old one is destroyed before its reference is
    // replaced.
    if (Object::OperatorBool(mask))
        Object::Destroy(mask.As<Object>());
    Ref<ZE::Texture2D> source = cover->GetSprite()->get_texture();
    mask = ZE::Texture2D::Create(source->get_width(), source->get_height());
    // Colours come from the cover's own texture with every alpha raised to 1, so the mask starts
    // opaque. Fading then works on this copy and leaves the sprite's texture as it was.
    Vantix::ArrayRef<ZE::Color> pixels = source->GetPixels(0);
    for (int32_t i = 0; i < pixels->Length(); ++i)
        (*pixels)[i].a = 1.0f;
    mask->SetPixels(pixels, 0);
    mask->Apply();
    if (Object::OperatorBool(coverRenderer))
        coverRenderer->SetTexture(mask.As<ZE::Texture>());
}

void ScratchCard::OnDestroy()
{
    if (Object::OperatorBool(mask))
        Object::Destroy(mask.As<Object>());
    // Hands back the portrait that ShowCabbie loaded, using the same image and id.
    if (HasText(cabbieId) && Object::OperatorBool(cabbieImage))
        ImageLoader::ReleaseCabbieImage(cabbieImage, cabbieId);
}

void ScratchCard::Update()
{
    // Cleared every frame, so a frame without input does not scratch at the previous point.
    currentPoint = nullptr;
    if (finished)
        return;
    // Only touches that began in the card's own scene scratch it.
    StringRef touchScene = GameInputModule::GetLastPressedScene();
    StringRef ownScene = ZE::SceneManagement::Scene::FromHandle(get_gameObject()->GetSceneHandle()).get_name();
    if (touchScene->ToUTF8() != (ownScene.Get() != nullptr ? ownScene->ToUTF8() : std::string()))
        return;
    // The player reports touch support on a desktop too, whose mouse makes no touches: with no
    // finger down the held mouse button scratches, as it presses buttons.
    if (ZE::Input::GetTouchSupported() && ZE::Input::get_touchCount() > 0)
    {
        ZE::Touch touch = ZE::Input::GetTouch(0);
        // A first touch of type 1, or in phase 3 or 4, yields no point, and the mouse is not tried
        // in its place.
        if (touch.get_type() != 1 && touch.get_phase() != 3 && touch.get_phase() != 4)
            currentPoint = touch.get_position();
    }
    else if (ZE::Input::GetMouseButton(0))
    {
        ZE::Vector3 m = ZE::Input::get_mousePosition();
        currentPoint = ZE::Vector2(m.x, m.y);
    }
    if (currentPoint.hasValue)
        Scratch();
}

void ScratchCard::ScratchAt(ZE::Vector2 point)
{
    // Scratches at a given point without the scene and input checks of Update; a finished card
    // records the point but stays as it is.
    currentPoint = point;
    if (!finished)
        Scratch();
}

float ScratchCard::GetTexelScale()
{
    const int32_t width = mask->get_width();
    // Guards the division below.
    if (width == 0)
    {
        LogUtil::ErrorWithContext(Str("ScratchCard"), Str("The cover texture has no width"));
        return 1.0f;
    }
    Ref<ZE::RectTransform> rect = cover->get_transform().TryAs<ZE::RectTransform>();
    // Gives cover units per texel: a cover 300 wide with a mask of 150 texels gives 2.
    return rect.Get() != nullptr ? rect->get_rect().GetWidth() / static_cast<float>(width) : 1.0f;
}

ZE::Vector2 ScratchCard::GetCoverSize()
{
    Ref<ZE::RectTransform> rect = cover->get_transform().TryAs<ZE::RectTransform>();
    if (rect.Get() != nullptr)
        return ZE::Vector2(rect->get_rect().GetWidth(), rect->get_rect().GetHeight());
    return ZE::Vector2(static_cast<float>(mask->get_width()), static_cast<float>(mask->get_height()));
}

ZE::Vector3 ScratchCard::GetCoverPosition() { return cover->get_transform()->get_position(); }

float ScratchCard::GetBrushRadiusSquared()
{
    const int64_t now = GameClock::NowMilliseconds();
    // Keeps one radius for brushInterval seconds, converted here to milliseconds, so the brush
    // does not change size on every call.
    if (now < lastBrushChange + static_cast<int64_t>(Scratching()->brushInterval * 1000.0f))
        return currentRadiusSquared;
    lastBrushChange = now;
    // The draw is uniform over the squared radius, which favours larger brushes. Between 100 and
    // 900, half the draws exceed 500, a radius of about 22.4, although the plain radius is 20.
    currentRadiusSquared = ZE::Random::Range(minRadiusSquared, maxRadiusSquared);
    return currentRadiusSquared;
}

float ScratchCard::SegmentDistanceSquared(float px, float py, float ax, float ay, float bx, float by)
{
    const float l = (ax - bx) * (ax - bx) + (ay - by) * (ay - by);
    // Both ends coincide when the pointer has not moved. The plain point distance avoids dividing
    // by zero.
    if (l == 0.0f)
        return (px - ax) * (px - ax) + (py - ay) * (py - ay);
    // t is the position of the nearest point along the segment, clamped to its ends. For a = (0,
    // 0), b = (10, 0) and p = (13, 4), t is 1.3 clamped to 1, so q is (10, 0) and the result is 9
    // + 16 = 25.
    const float t = std::clamp(((px - ax) * (bx - ax) + (py - ay) * (by - ay)) / l, 0.0f, 1.0f);
    const float qx = ax + (bx - ax) * t, qy = ay + (by - ay) * t;
    return (px - qx) * (px - qx) + (py - qy) * (py - qy);
}

// Needs a current point and an existing mask. It visits every texel on each call, so its cost
// grows with the size of the cover texture.
void ScratchCard::Scratch()
{
    const ZE::Vector2 point = currentPoint.value;
    const int32_t width = mask->get_width(), height = mask->get_height();
    const float scale = GetTexelScale();
    Vantix::ArrayRef<ZE::Color> pixels = mask->GetPixels(0);
    const float radius2 = GetBrushRadiusSquared();
    const ZE::Vector3 centre = cover->get_transform()->get_position();
    const ZE::Vector2 size = GetCoverSize();
    // The texture grid covers the middle 80% of the cover on each axis.
    const float x0 = centre.x - 0.4f * size.x, y0 = centre.y - 0.4f * size.y;
    bool changed = false;
    double sum = 0.0;
    for (int32_t i = 0; i < height; ++i)
        for (int32_t j = 0; j < width; ++j)
        {
            ZE::Color& c = (*pixels)[j + width * i];
            const float x = x0 + 0.8f * scale * j, y = y0 + 0.8f * scale * i;
            // Measuring to the segment from the last point keeps a fast drag free of gaps. Without
            // a last point, the brush is a single disc.
            const float d2 = lastPoint.hasValue ? SegmentDistanceSquared(x, y, point.x, point.y, lastPoint.value.x, lastPoint.value.y)
                                                : (x - point.x) * (x - point.x) + (y - point.y) * (y - point.y);
            if (radius2 > d2)
            {
                // Each call takes one fadeStep off a texel under the brush, so a step of 0.25
                // clears it in four calls. Texels already at 0 do not count as a change, which
                // spares the upload below.
                const float a = std::clamp(c.a - fadeStep, 0.0f, 1.0f);
                changed = changed || a != c.a;
                c.a = a;
            }
            // Summed for every texel after fading, not just those under the brush, because the sum
            // measures the whole remaining cover.
            sum += c.a;
        }
    if (changed)
    {
        mask->SetPixels(pixels, 0);
        mask->Apply();
        if (Object::OperatorBool(coverRenderer))
            coverRenderer->SetTexture(mask.As<ZE::Texture>());
        if (Object::OperatorBool(owner))
            owner->OnScratch(point.x, point.y);
    }
    else if (Object::OperatorBool(coverRenderer))
        coverRenderer->SetTexture(mask.As<ZE::Texture>());
    // Compares the average alpha with the threshold; the 0.01 keeps the divisor above zero. On a
    // 100 by 100 mask with threshold 0.4, the card opens once the sum falls below about 4000.
    if (!revealed && Scratching()->revealThreshold > sum / (static_cast<double>(width) * height + 0.01))
        Reveal();
    // An exact comparison works because each alpha is clamped to 0. With a threshold of 0 the
    // average test cannot pass, so this branch is what finishes the card.
    if (sum == 0.0)
    {
        finished = true;
        if (Object::OperatorBool(owner))
            owner->OnCardRevealed(Ref<ScratchCard>(this));
    }
    // Stored last, because the loop above still needs the previous point as the start of the
    // stroke.
    lastPoint = point;
}

// ---- the content ----

void ScratchCard::SetState(int32_t s)
{
    state = s;
    if (Object::OperatorBool(cabbieContent))
        cabbieContent->SetActive(false);
    if (Object::OperatorBool(currencyContent))
        currencyContent->SetActive(false);
    if (s == 1 && Object::OperatorBool(cabbieContent))
        cabbieContent->SetActive(true);
    if ((s == 2 || s == 3) && Object::OperatorBool(currencyContent))
        currencyContent->SetActive(true);
}

void ScratchCard::ShowCabbie(Ref<Reward> item, bool showProgress, bool countThisCard)
{
    // Set before the checks below, so a card that fails one of them is still in the cabbie state.
    SetState(1);
    rewardItem = item;
    Ref<CabbieCardReward> cards = item.Get() != nullptr ? item.TryAs<CabbieCardReward>() : nullptr;
    if (cards.Get() == nullptr || !HasText(cards->GetCabbieId()))
    {
        LogUtil::ErrorWithContext(Str("ScratchCard"), Vantix::Format("{0} has no cabbie card to show", get_gameObject()->get_name()));
        return;
    }
    // A card shown again for another cabbie lets go of the portrait it held.
    if (HasText(cabbieId) && !System::String::Equals(cabbieId.Get(), cards->GetCabbieId().Get()) && Object::OperatorBool(cabbieImage))
        ImageLoader::ReleaseCabbieImage(cabbieImage, cabbieId);
    cabbieId = cards->GetCabbieId();
    if (!Object::OperatorBool(cabbieImage))
    {
        LogUtil::ErrorWithContext(Str("ScratchCard"), Vantix::Format("{0} has no cabbie image", get_gameObject()->get_name()));
        return;
    }
    // Reset so that a failed lookup does not leave the previous cabbie's framing and rarity in
    // use. The portrait is still loaded without a definition.
    definition = nullptr;
    if (!Singleton<MasterDataManager>::GetInstance()->GetData()->GetCabbieDefinitions()->TryGetValue(cabbieId, definition))
        LogUtil::ErrorWithContext(Str("ScratchCard"), Vantix::Format("No cabbie definition for {0}", cabbieId));
    // The image holds the picture until the card is destroyed.
    ImageLoader::LoadCabbieImage(cabbieImage, cabbieId, cabbieImage, nullptr);
    if (definition.Get() != nullptr)
        if (Ref<ZE::RectTransform> rect = cabbieImage->get_transform().TryAs<ZE::RectTransform>(); rect.Get() != nullptr)
        {
            // The definition frames its portrait: a scale, then offsets in the scaled units.
            const float s = definition->imageScale;
            ZE::Vector3 scale = rect->get_localScale();
            scale = ZE::Vector3(scale.x * s, scale.y * s, scale.z);
            rect->set_localScale(scale);
            if (definition->imageOffsets.Get() != nullptr && definition->imageOffsets->Length() >= 2)
                rect->set_anchoredPosition(ZE::Vector2(scale.x * (*definition->imageOffsets)[0], scale.y * (*definition->imageOffsets)[1]));
        }
    if (!Object::OperatorBool(cardAmountText))
    {
        LogUtil::ErrorWithContext(Str("ScratchCard"), Vantix::Format("{0} has no card amount text", get_gameObject()->get_name()));
        return;
    }
    cardAmountText->SetText(
        Replace(Singleton<Localization>::GetInstance()->Get(Str(kCardAmountKey)), kValueToken, Str(cards->GetAmount().ToString().c_str())));
    if (showProgress)
        ShowCardsProgress(countThisCard ? static_cast<int32_t>(cards->GetAmount().ToInt64()) : 0);
    nameLookup = Singleton<MasterDataManager>::GetInstance()->GetNameLookup();
    ShowNewBadge(cards->isNew);
    if (rarityStars.Get() != nullptr)
    {
        // A rarity the lookup does not rank shows no stars.
        const int32_t rank = definition.Get() != nullptr ? NameLookup::GetRarityRank(Vantix::Enum::ToString(definition->rarity)) : 0;
        // The first rank entries light up: rank 3 of 5 shows indexes 0, 1 and 2.
        for (int32_t j = 0; j < rarityStars->Length(); ++j)
            SetActiveIfChanged((*rarityStars)[j], j < rank);
    }
    // Hidden until Reveal switches them on.
    if (revealObjects.Get() != nullptr)
        for (Ref<ZE::GameObject> go : *revealObjects)
            SetActiveIfChanged(go, false);
}

void ScratchCard::ShowCardsProgress(int32_t extraCards)
{
    handle = GameServices::Get()->GetCabbieHandle(cabbieId);
    if (handle.Get() == nullptr)
    {
        LogUtil::ErrorWithContext(Str("ScratchCard"), Vantix::Format("No cabbie {0} to show progress for", cabbieId));
        return;
    }
    const int64_t have = handle->GetCardCount() + extraCards;
    // At the maximum level need is 0, so have < need fails and the card shows as ready. Otherwise
    // 12 cards plus 3 extra against a need of 20 fill the bar to 0.75.
    const int64_t need = handle->IsMaxLevel() ? 0 : handle->GetCardsRequired(0);
    const float fraction = need > 0 ? std::clamp(float(double(have) / double(need)), 0.0f, 1.0f) : 1.0f;
    if (Object::OperatorBool(cardsText))
    {
        StringRef text = Singleton<Localization>::GetInstance()->Get(Str(kCardsKey));
        text = Replace(text, kHaveToken, Localization::FormatFixedLong(have, 0));
        cardsText->SetText(Replace(text, kNeedToken, Localization::FormatFixedLong(need, 0)));
    }
    // A card still collecting fills its bar; a ready one (the maximum level included) leaves it.
    if (have < need && Object::OperatorBool(cardsBar))
        cardsBar->SetFill(fraction);
    SetActiveIfChanged(collectingObject, have < need);
    SetActiveIfChanged(readyObject, !(have < need));
}

void ScratchCard::ShowCurrency(Vantix::BigInteger value, int32_t currencyKind)
{
    // The undivided amount is kept; only the text shows it divided by 100. The integer division
    // drops the remainder, so 12350 is formatted as 123.
    amount = value;
    SetState(2);
    if (Object::OperatorBool(currencyIcon))
    {
        // A kind without art shows no icon rather than the last card's.
        StringRef artName;
        if (StringRef id = ArtNames::GetCurrencyArtId(currencyKind); id.Get() != nullptr)
        {
            artName = ArtNames::GetCurrencyArtName(id);
            if (!HasText(artName))
                LogUtil::ErrorWithContext(Str("ScratchCard"), Vantix::Format("No currency art under {0}", id));
        }
        currencyIcon->set_enabled(HasText(artName));
        if (HasText(artName))
            ImageLoader::LoadImageWithPrefix1(currencyIcon, artName);
    }
    if (Object::OperatorBool(amountText))
        amountText->SetText(Replace(Singleton<Localization>::GetInstance()->Get(Str(kCurrencyAmountKey)), kValueToken,
                                    Singleton<Localization>::GetInstance()->FormatBigNumber(value / Vantix::BigInteger(100), true, 2, 9, 0)));
}

// The amount is kept for cash too: the reward hand-off of a closed opening reads it.
void ScratchCard::ShowCash(Vantix::BigInteger value)
{
    amount = value;
    SetState(3);
    if (Object::OperatorBool(currencyIcon))
    {
        // Without a cash sprite the icon is hidden, so it cannot show an earlier currency's art.
        currencyIcon->set_enabled(Object::OperatorBool(cashSprite));
        if (Object::OperatorBool(cashSprite))
            currencyIcon->SetSprite(cashSprite);
    }
    if (Object::OperatorBool(amountText))
        amountText->SetText(Replace(Singleton<Localization>::GetInstance()->Get(Str(kCashAmountKey)), kValueToken,
                                    Singleton<Localization>::GetInstance()->FormatMoney(value, 7, 2, 3)));
}

void ScratchCard::ShowNewBadge(bool on)
{
    // Ignored outside the cabbie state, so SetState(1) has to come first, as it does in
    // ShowCabbie.
    if (state == 1)
        SetActiveIfChanged(newBadge, on);
}

void ScratchCard::Reveal()
{
    // Both flags are set before the owner is told, so a callback already sees the card as open;
    // RefreshIfSameCabbie, for one, requires both.
    revealed = finished = true;
    if (Object::OperatorBool(owner))
        owner->OnCardRevealed(Ref<ScratchCard>(this));
    // As the last sibling, the opened card is drawn over its neighbours.
    get_transform()->SetAsLastSibling();
    cover->get_gameObject()->SetActive(false);
    if (revealObjects.Get() != nullptr)
        for (Ref<ZE::GameObject> go : *revealObjects)
            SetActiveIfChanged(go, true);
    // Cash, state 3, has no reveal animator and opens without an animation.
    Ref<ZE::Animator> animator = state == 1 ? cabbieRevealAnimator : state == 2 ? currencyRevealAnimator : nullptr;
    if (Object::OperatorBool(animator))
    {
        animator->get_gameObject()->SetActive(true);
        AnimatorTriggers::SetEnumTrigger(animator, ScratchRevealTrigger::Reveal);
    }
}

void ScratchCard::RevealAfter(float seconds) { Invoke(Str(kRevealMethod), seconds); }

void ScratchCard::RefreshIfSameCabbie(Ref<ScratchCard> other)
{
    // This card must be open, but the other one need not be. Comparing a card with itself does
    // nothing.
    if (!revealed || !finished || other.Get() == this || rewardItem.Get() == nullptr || other->rewardItem.Get() == nullptr)
        return;
    if (state != 1 || other->state != 1 || !HasText(cabbieId) || !HasText(other->cabbieId) || cabbieId->ToUTF8() != other->cabbieId->ToUTF8())
        return;
    // With no extra cards, both show the handle's count as it stands, so two cards of one cabbie
    // agree.
    ShowCardsProgress(0);
    other->ShowCardsProgress(0);
}
} // namespace Game

// Reveal has to stay listed because RevealAfter schedules it by name.
VANTIX_DEFINE(Game::ScratchCard, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "ScratchCard", Vantix::kTypePublic)
{
    VANTIX_METHOD(Reveal);
    VANTIX_METHOD(ClearStroke);
    VANTIX_METHOD(ClearStrokeOnExit);
}

// One entry of a trunk list. Bound to a trunk record (Setup): the trunk's icon, name, a count
// badge and, while it is locked, its countdown; a tap opens a ready trunk or shows a locked one's
// details. Bound to a trunk type the player holds no record of (Setup with the type id): the number of pending
// trunks of the type and its opening time; a tap starts opening one when a place is free, else it
// shows the trunk's information. TrunkQueueBadge is the HUD's count of waiting trunks.
#pragma once

#include "Managed/ZavelEngine/Core/Behaviour.h"
#include "Platform/Vantix/VantixCollections.h"

namespace ZavelEngine
{
struct Sprite;
namespace UI
{
inline namespace Drawing { struct Image; }
inline namespace Controls { struct Selectable; }
} // namespace UI
} // namespace ZavelEngine
namespace TextKit
{
struct KitUiText;
}

namespace Game
{
using Vantix::Ref;
using Vantix::StringRef;
struct TrunkRecord;

struct TrunkSlotView : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(TrunkSlotView);
    VANTIX_FIELD(Ref<ZavelEngine::UI::Selectable>, button);
    VANTIX_FIELD(Ref<TextKit::KitUiText>, countdownText);
    VANTIX_FIELD(Ref<TextKit::KitUiText>, nameText);
    VANTIX_FIELD(Ref<ZavelEngine::GameObject>, waitingObject1);
    VANTIX_FIELD(Ref<ZavelEngine::GameObject>, waitingObject2);
    VANTIX_FIELD(Ref<ZavelEngine::GameObject>, readyObject1);
    VANTIX_FIELD(Ref<ZavelEngine::GameObject>, readyObject2);
    VANTIX_FIELD(Ref<ZavelEngine::GameObject>, readyHighlight);
    VANTIX_FIELD(Ref<ZavelEngine::UI::Image>, icon);
    VANTIX_FIELD(Ref<TextKit::KitUiText>, countText);
    VANTIX_FIELD(Ref<ZavelEngine::GameObject>, countBadge);
    // ---- the entry of a type without a record ----
    VANTIX_FIELD(Ref<TextKit::KitUiText>, openingTimeText);
    VANTIX_FIELD(Ref<ZavelEngine::GameObject>, emptyObject);
    VANTIX_FIELD(Ref<ZavelEngine::Sprite>, emptySpriteA);
    VANTIX_FIELD(Ref<ZavelEngine::Sprite>, emptySpriteB);
    VANTIX_FIELD(Ref<ZavelEngine::UI::Image>, imageA);
    VANTIX_FIELD(Ref<ZavelEngine::UI::Image>, imageB);
    VANTIX_FIELD(Ref<ZavelEngine::GameObject>, detailObject);
    VANTIX_FIELD(Ref<ZavelEngine::GameObject>, openNowObject);

    VANTIX_FIELD(Ref<TrunkRecord>, record, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(bool, ready, Vantix::kFieldNotSerialized) = false;
    VANTIX_FIELD(int32_t, index, Vantix::kFieldNotSerialized) = 0;
    VANTIX_FIELD(StringRef, typeId, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(float, lastOpeningSeconds, Vantix::kFieldNotSerialized) = -1.0f;
    VANTIX_FIELD(int32_t, count, Vantix::kFieldNotSerialized) = 0;

    static constexpr int32_t kBadgeCap = 99;
    static constexpr const char* kNameKey = "trunk.slot.name";
    static constexpr const char* kNameToken = "{name}";
    static constexpr const char* kOpeningTimeKey = "trunk.slot.opening";
    static constexpr const char* kOpeningTimeNoneKey = "trunk.slot.opening.none";
    static constexpr const char* kDurationToken = "{duration}";
    static constexpr const char* kCountPrefix = "x";
    static constexpr const char* kCountSuffix = "+";
    static constexpr const char* kInfoSound = "trunk_info";

    // A trunk record at `slot` of the game state's records; `pending` trunks of its type wait.
    void Setup(Ref<TrunkRecord> trunk, int32_t slot, int32_t pending);
    // A trunk type without a record, with `pending` trunks of it waiting from list index `slot`.
    void Setup(StringRef type, int32_t slot, int32_t pending);
    void RefreshStateObjects();
    void Start();
    void Update();
    void OnTap();
    // The slot's button becomes the only object that takes game input (a tutorial step): the
    // input module's blocker, which the tutorial's exclusive-input action clears again. (The
    // input utility's focus slot, which the district cards consult, is never cleared in this
    // game: a trunk button there would leave every district card refusing input.)
    void FocusButton();
    int32_t GetCount() const { return count; }

private:
    void ShowIconAndName(StringRef type);
    void ShowOpeningTime();
    void OnTypeTap();
};

struct TrunkQueueBadge : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(TrunkQueueBadge);
    VANTIX_FIELD(Ref<TextKit::KitUiText>, countText);
    VANTIX_FIELD(int32_t, oneDigitFontSize) = 40;
    VANTIX_FIELD(int32_t, twoDigitFontSize) = 32;
    VANTIX_FIELD(Ref<ZavelEngine::UI::Image>, firstIcon);
    VANTIX_FIELD(Ref<ZavelEngine::UI::Image>, secondIcon);
    VANTIX_FIELD(int32_t, shownCount, Vantix::kFieldNotSerialized) = -1;
    VANTIX_FIELD(int32_t, fontSize, Vantix::kFieldNotSerialized) = 0; // the count text's size for the shown count

    // Message receiver: the waiting trunk types.
    void ShowQueue(Ref<System::Object> typeIds);
};
} // namespace Game

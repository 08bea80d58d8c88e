// The popup a district card's information button opens: the district's picture and name, its
// level and next milestone with a bar, the bonus the next milestone brings, the marks of its
// milestones, and the bonus of its featured cabbie and of its tag. Three looks: owned, revealed
// but not owned, and unrevealed (the name hidden, the picture dark).
#pragma once

#include "Managed/ZavelEngine/Animation/Animation.h"
#include "Managed/ZavelEngine/Core/Behaviour.h"
#include "Managed/ZavelEngine/Math/Color.h"
#include "Managed/ZavelEngine.UI/Graphics/Image.h"
#include "Managed/ZavelEngine.UI/TextKit/KitTexts.h"

namespace Game
{
using Vantix::Ref;
using Vantix::StringRef;
struct SlidingFillBar;
struct TriStateSwitch;
struct InteractableTint;
struct DistrictDefinition;
struct DistrictFacade;
struct DistrictHandle;
struct LevelCurves;

// The serialized fields are the panel's wiring; the ones marked kFieldNotSerialized hold what
// Start looks up, plus the flag of PlayOnce. progressBar, milestoneContainer and milestonePrefab
// are used without an Alive check, so they must be set.
struct DistrictDetailPanel : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(DistrictDetailPanel);
    VANTIX_FIELD(Ref<ZavelEngine::UI::Image>, districtImage);
    VANTIX_FIELD(Ref<TextKit::KitUiText>, nameText);
    VANTIX_FIELD(Ref<TextKit::KitUiText>, levelText);
    // Holds the max-level text when no milestone is left, and the unowned text for a district that
    // is not owned.
    VANTIX_FIELD(Ref<TextKit::KitUiText>, nextMilestoneText);
    VANTIX_FIELD(Ref<SlidingFillBar>, progressBar);
    // Emptied before the marks are built, so whatever is placed under it is lost when the panel
    // starts.
    VANTIX_FIELD(Ref<ZavelEngine::GameObject>, milestoneContainer);
    VANTIX_FIELD(Ref<TriStateSwitch>, milestonePrefab);
    VANTIX_FIELD(Ref<ZavelEngine::Behaviour>, progressBehaviour); // disabled when the bar is full or not owned
    // Hidden for an owned and for an unrevealed district, which leaves it to the revealed look.
    VANTIX_FIELD(Ref<ZavelEngine::GameObject>, revealedOnlyObject);
    // Hidden for a district that is revealed but not owned.
    VANTIX_FIELD(Ref<ZavelEngine::GameObject>, unrevealedOrOwnedObject);
    // Shown for an owned district at its highest level, hidden otherwise.
    VANTIX_FIELD(Ref<ZavelEngine::GameObject>, maxLevelObject);
    VANTIX_FIELD(Ref<ZavelEngine::GameObject>, featuredCabbieObject);
    VANTIX_FIELD(Ref<ZavelEngine::GameObject>, bonusOnObject);
    VANTIX_FIELD(Ref<ZavelEngine::GameObject>, bonusOffObject);
    VANTIX_FIELD(Ref<ZavelEngine::UI::Image>, bonusImage);
    VANTIX_FIELD(Ref<TextKit::KitUiText>, captionText);
    VANTIX_FIELD(Ref<TextKit::KitUiText>, bonusText);
    VANTIX_FIELD(Ref<ZavelEngine::GameObject>, tagGroup);
    VANTIX_FIELD(Ref<ZavelEngine::GameObject>, tagMatchedObject);
    VANTIX_FIELD(Ref<ZavelEngine::GameObject>, tagNotMatchedObject);
    VANTIX_FIELD(Ref<ZavelEngine::UI::Image>, tagIcon);
    VANTIX_FIELD(Ref<TextKit::KitUiText>, tagNameText);
    VANTIX_FIELD(Ref<TextKit::KitUiText>, tagBonusText);
    VANTIX_FIELD(Ref<InteractableTint>, bonusTint);
    // Of the A and B pairs one is shown: B when the next milestone level equals the next recorded
    // threshold, A when they differ. Neither is shown once the speed table has run out or when the
    // district is not owned.
    VANTIX_FIELD(Ref<ZavelEngine::GameObject>, milestoneBonusA);
    VANTIX_FIELD(Ref<TextKit::KitUiText>, milestoneBonusTextA);
    VANTIX_FIELD(Ref<ZavelEngine::GameObject>, milestoneBonusB);
    VANTIX_FIELD(Ref<TextKit::KitUiText>, milestoneBonusTextB);
    VANTIX_FIELD(Ref<InteractableTint>, tagTint);
    VANTIX_FIELD(ZavelEngine::Color, ownedColor) = ZavelEngine::Color(1, 1, 1, 1);
    // Nearly black and about four fifths transparent. The other two colours share the same white
    // default, so those looks differ by material unless a colour is changed.
    VANTIX_FIELD(ZavelEngine::Color, unrevealedColor) = ZavelEngine::Color(0.1f, 0.1f, 0.1f, 0.196078f);
    VANTIX_FIELD(ZavelEngine::Color, revealedColor) = ZavelEngine::Color(1, 1, 1, 1);
    VANTIX_FIELD(Ref<ZavelEngine::Material>, ownedMaterial);
    VANTIX_FIELD(Ref<ZavelEngine::Material>, unrevealedMaterial);
    VANTIX_FIELD(Ref<ZavelEngine::Material>, revealedMaterial);
    // Moved to the placeholder's position when the district has neither a featured cabbie nor a
    // tag.
    VANTIX_FIELD(Ref<ZavelEngine::GameObject>, layoutObject);
    // Lends its position to layoutObject and is destroyed at the end of ShowBonusBlock.
    VANTIX_FIELD(Ref<ZavelEngine::GameObject>, placeholderObject);
    VANTIX_FIELD(Ref<ZavelEngine::Animator>, animator);

    // Set from the flow variable in Start; Close needs it again to release the picture.
    VANTIX_FIELD(StringRef, districtId, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(Ref<DistrictDefinition>, definition, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(Ref<DistrictFacade>, districts, Vantix::kFieldNotSerialized);
    // Null when the district is not owned.
    VANTIX_FIELD(Ref<DistrictHandle>, handle, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(Ref<LevelCurves>, levelCurves, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(bool, playedOnce, Vantix::kFieldNotSerialized) = false;

    static constexpr const char* kCloseTrigger = "closeDistrictDetails";
    static constexpr const char* kOnceTrigger = "playOnce";
    static constexpr const char* kNextBonusKey = "district_detail.next_bonus";
    static constexpr const char* kMaxLevelKey = "district_detail.max_level";
    static constexpr const char* kUnownedLevelKey = "district_detail.unowned_level";
    static constexpr const char* kUnrevealedNameKey = "district_detail.unrevealed_name";
    static constexpr const char* kCaptionKey = "district_detail.caption";
    static constexpr const char* kBonusKey = "district_detail.cabbie_bonus";
    // Joined in front of the tag to form its text key: "tag." and "harbour" give "tag.harbour".
    static constexpr const char* kTagNamePrefix = "tag.";
    // Shown in place of a value, both without a cabbie bonus and for a tag with an empty label.
    static constexpr const char* kEmptyBonusText = "-";
    // The bonus key's text ends in a fixed two-character ending that the panel leaves off.
    static constexpr const char* kBonusEnding = " x";
    static constexpr const char* kNeutralPicture = "bonus_neutral";
    static constexpr const char* kNoBonusPicture = "bonus_none";
    static constexpr const char* kBonusPicture = "bonus_on";
    static constexpr const char* kOnceSound = "detailOnce";

    void Start();
    void PlayOnce();
    void Close();

private:
    void ShowOwned();
    void ShowNotOwned();
    // Called from ShowOwned and reads the handle, so it too needs an owned district.
    void ShowMilestoneBonus();
    void BuildMilestoneList();
    void ShowBonusBlock();
    void SetPicture(Ref<ZavelEngine::Material> material, ZavelEngine::Color color);
};
} // namespace Game

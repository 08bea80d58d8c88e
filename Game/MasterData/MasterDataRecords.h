// The records of the game's design data, read from JSON by MasterDataManager. Each record is a
// plain data class: one field per value in declaration order (the JSON member has the field's
// name). A record with references to fill after reading overrides OnAfterRead; the loader calls
// it on every record it reads, and records call it on the records they hold.
#pragma once

#include "Game/Achievements/AchievementTracker.h"
#include "Managed/ZavelEngine/Math/Color.h"
#include "Platform/Vantix/VantixAttributes.h"
#include "Platform/Vantix/VantixBigInteger.h"
#include "Platform/Vantix/VantixCollections.h"
#include "Platform/Vantix/VantixEnum.h"
#include "Platform/Vantix/VantixNullable.h"
#include "Platform/Vantix/VantixString.h"

namespace Game
{
using Vantix::ArrayRef;
using Vantix::DictionaryRef;
using Vantix::ListRef;
using Vantix::Ref;
using Vantix::StringRef;
using BigInt = Vantix::BigInteger;
using OptionalColor = Vantix::Nullable<ZavelEngine::Color>;

// A root property whose value is a dictionary read from one document per entry, in a folder
// named after the property.
struct TableFolderAttribute : System::Attribute
{
    VANTIX_OBJECT(TableFolderAttribute);
};

// A member the rules read without a test for its absence: a document that leaves it out is
// named by master-data validation instead of failing each time the rules run.
struct RequiredMemberAttribute : System::Attribute
{
    VANTIX_OBJECT(RequiredMemberAttribute);
};

// A list of records that are found by their "id": a non-empty id listed twice is named by
// master-data validation (which of the two a lookup finds is no choice for the data to make).
struct UniqueIdsAttribute : System::Attribute
{
    VANTIX_OBJECT(UniqueIdsAttribute);
};

// Overrides the property name as the table's document name in the common folder.
struct TableNameAttribute : System::Attribute
{
    VANTIX_OBJECT(TableNameAttribute);
    VANTIX_FIELD(StringRef, name);
    TableNameAttribute() = default;
    explicit TableNameAttribute(const char* n) : name(Vantix::Str(n)) {}
};

struct MasterRecord : System::Object
{
    VANTIX_OBJECT(MasterRecord);
    VANTIX_VIRTUAL(void, OnAfterRead, ()) {}
};

// ---- system registry tables and links ----

struct FeatureTables : MasterRecord
{
    VANTIX_OBJECT(FeatureTables);
    VANTIX_FIELD((DictionaryRef<StringRef, StringRef>), firstTable);
    VANTIX_FIELD((DictionaryRef<StringRef, StringRef>), features);
    VANTIX_FIELD((DictionaryRef<StringRef, DictionaryRef<StringRef, StringRef>>), thirdTable);
    VANTIX_FIELD((DictionaryRef<StringRef, DictionaryRef<StringRef, StringRef>>), resources);
    FeatureTables();
    VANTIX_OVERRIDE(void, OnAfterRead, ());
};

struct VersionLinkTemplates : MasterRecord
{
    VANTIX_OBJECT(VersionLinkTemplates);
    VANTIX_FIELD(StringRef, first);
    VANTIX_FIELD(StringRef, second);
    VersionLinkTemplates();
    VANTIX_OVERRIDE(void, OnAfterRead, ());
    // The template with every version token replaced by the version number in decimal; an
    // empty template gives the empty text.
    StringRef FormatFirst(int32_t version) const;
    StringRef FormatSecond(int32_t version) const;
    bool HasBoth() const;
};

struct PlatformLinks : MasterRecord
{
    VANTIX_OBJECT(PlatformLinks);
    VANTIX_FIELD(Ref<VersionLinkTemplates>, first);
    VANTIX_FIELD(Ref<VersionLinkTemplates>, second); // the one this platform uses
    PlatformLinks();
    VANTIX_OVERRIDE(void, OnAfterRead, ());
};

// One analytics backend to feed: its class name and optional settings.
struct AnalyticsBackendDescriptor : MasterRecord
{
    VANTIX_OBJECT(AnalyticsBackendDescriptor);
    VANTIX_FIELD((DictionaryRef<StringRef, StringRef>), settings);
    VANTIX_FIELD(StringRef, typeName);
};

struct AnalyticsSettings : MasterRecord
{
    VANTIX_OBJECT(AnalyticsSettings);
    VANTIX_FIELD(ListRef<Ref<AnalyticsBackendDescriptor>>, backends);
    VANTIX_FIELD(bool, forwardEvents) = false;
    VANTIX_FIELD(bool, secondFlag) = false;
    VANTIX_OVERRIDE(void, OnAfterRead, ());
};

struct EnvironmentSettings : MasterRecord
{
    VANTIX_OBJECT(EnvironmentSettings);
    VANTIX_FIELD(Ref<FeatureTables>, featureTables);
    VANTIX_FIELD(Ref<PlatformLinks>, links);
    VANTIX_FIELD(int32_t, environmentKind) = 0; // 0, 1: development (logging on); 2, 3: release
    VANTIX_FIELD(bool, analyticsEnabled) = false;
    VANTIX_FIELD(bool, debugComponent) = false;
    VANTIX_FIELD(StringRef, serverAddress);
    VANTIX_FIELD(Ref<AnalyticsSettings>, analytics);
    VANTIX_FIELD(bool, debugFlag) = false;
    VANTIX_FIELD(bool, skipFlag) = false;
    void FillDefaults();
    VANTIX_OVERRIDE(void, OnAfterRead, ()) { FillDefaults(); }
};

// ---- flow ----

struct FlowTimedCondition
{
    VANTIX_STRUCT(FlowTimedCondition);
    VANTIX_FIELD(StringRef, name);
    VANTIX_FIELD(float, seconds) = 0;
};

struct FlowTransition : MasterRecord
{
    VANTIX_OBJECT(FlowTransition);
    VANTIX_FIELD(ArrayRef<StringRef>, requiredTrue);
    VANTIX_FIELD(StringRef, group);
    VANTIX_FIELD(ArrayRef<StringRef>, requiredFalse);
    VANTIX_FIELD((DictionaryRef<StringRef, bool>), setConditions);
    VANTIX_FIELD((DictionaryRef<StringRef, Ref<System::Object>>), setVariables); // JSON text, boolean or number
    VANTIX_FIELD(StringRef, target);
    VANTIX_FIELD(StringRef, trigger);
    // Fills missing arrays and tables; a group entry that carries anything besides the group
    // raises a serialization exception (the load fails).
    void Validate();
    VANTIX_OVERRIDE(void, OnAfterRead, ()) { Validate(); }
    // Every required-true condition of the flow controller is true and every required-false one
    // false (an absent condition reads false).
    bool AreConditionsMet() const;
};

struct FlowStateDefinition : MasterRecord
{
    VANTIX_OBJECT(FlowStateDefinition);
    VANTIX_FIELD((DictionaryRef<StringRef, bool>), enterConditions);
    VANTIX_FIELD((DictionaryRef<StringRef, bool>), exitConditions);
    VANTIX_FIELD(ListRef<StringRef>, heldConditions);
    VANTIX_FIELD(StringRef, loadingCondition);
    VANTIX_FIELD(ArrayRef<StringRef>, sceneKeys);
    VANTIX_FIELD(FlowTimedCondition, timedCondition);
    VANTIX_FIELD(ArrayRef<Ref<FlowTransition>>, transitions);
    VANTIX_FIELD(bool, unloadUnusedAssets) = false;
    // Missing condition tables, held conditions, scene keys and transitions become empty ones.
    void EnsureDefaults();
    VANTIX_OVERRIDE(void, OnAfterRead, ());
};

struct FlowMachineDefinition : MasterRecord
{
    VANTIX_OBJECT(FlowMachineDefinition);
    VANTIX_FIELD(StringRef, initialState);
    VANTIX_FIELD((DictionaryRef<StringRef, ArrayRef<Ref<FlowTransition>>>), transitionGroups);
    VANTIX_FIELD((DictionaryRef<StringRef, Ref<FlowStateDefinition>>), states);
    // Missing transition groups or states become empty dictionaries.
    void EnsureDefaults();
    VANTIX_OVERRIDE(void, OnAfterRead, ());
};

struct FlowSceneDefinition : MasterRecord
{
    VANTIX_OBJECT(FlowSceneDefinition);
    VANTIX_FIELD(bool, shared) = false;
    VANTIX_FIELD(StringRef, pathVariable);
    VANTIX_FIELD(StringRef, cacheGroup);
    VANTIX_FIELD(bool, setActive) = false;
    VANTIX_FIELD(StringRef, loadingCondition);
    VANTIX_FIELD(StringRef, scenePath);
    VANTIX_FIELD(bool, staticBatch) = false;
    VANTIX_FIELD(bool, keepCanvasOrder) = false;
    // A definition with neither a scene path nor a path variable raises a serialization
    // exception (the load fails).
    void Validate();
    VANTIX_OVERRIDE(void, OnAfterRead, ()) { Validate(); }
    // The scene path comes from the flow variable of that name.
    bool UsesVariable() const { return !System::String::IsNullOrEmpty(pathVariable.Get()); }
    // The scene's file name without folders and extension, from the scene path or the path
    // variable (read as text; a missing variable or one of another type raises). A path with
    // characters no path may hold raises an argument exception.
    StringRef GetScenePath() const;
};

struct FlowSettings : MasterRecord
{
    VANTIX_OBJECT(FlowSettings);
    VANTIX_FIELD((DictionaryRef<StringRef, int32_t>), sceneCacheSizes);
    VANTIX_FIELD((DictionaryRef<StringRef, Ref<FlowSceneDefinition>>), scenes);
    VANTIX_FIELD(ArrayRef<StringRef>, machineNames);
    static Ref<FlowSettings> Create();
    void EnsureDefaults();
    VANTIX_OVERRIDE(void, OnAfterRead, ()) { EnsureDefaults(); }
};

// ---- settings ----

struct TextAndNumber : MasterRecord
{
    VANTIX_OBJECT(TextAndNumber);
    VANTIX_FIELD(StringRef, text);
    VANTIX_FIELD(int32_t, number) = 0;
};

struct NewGameSettings : MasterRecord
{
    VANTIX_OBJECT(NewGameSettings);
    VANTIX_FIELD(StringRef, startingGroupId);
    VANTIX_FIELD(BigInt, startingCash); // a decimal text in the content, any size
    VANTIX_FIELD(StringRef, startingLocationId);
    VANTIX_FIELD(BigInt, startingPremium);
    VANTIX_FIELD(ListRef<StringRef>, startingTrunkTypes);
    VANTIX_FIELD(ListRef<Ref<TextAndNumber>>, startingCabbies);
    VANTIX_FIELD((DictionaryRef<StringRef, StringRef>), startingDistricts); // district id -> cabbie id, in order
    VANTIX_FIELD(float, startVolume1) = 100.0f;
    VANTIX_FIELD(float, startVolume2) = 100.0f;
};

struct GeneralListEntry : MasterRecord
{
    VANTIX_OBJECT(GeneralListEntry);
    VANTIX_FIELD(StringRef, first);
    VANTIX_FIELD(StringRef, second);
};

struct GeneralSettings : MasterRecord
{
    VANTIX_OBJECT(GeneralSettings);
    VANTIX_FIELD(StringRef, featuredCabbieA);
    VANTIX_FIELD(StringRef, featuredCabbieB);
    VANTIX_FIELD(StringRef, featuredCabbieC);
    VANTIX_FIELD(StringRef, linkAddress);
    VANTIX_FIELD(StringRef, supportAddress);       // the support mail's contact address
    VANTIX_FIELD(StringRef, secondSupportAddress); // the second support mail's
    VANTIX_FIELD(StringRef, reviewText);
    VANTIX_FIELD(StringRef, reviewLinkDefault);
    VANTIX_FIELD(StringRef, reviewLinkEarly);
    VANTIX_FIELD(StringRef, reviewLinkSeven);
    VANTIX_FIELD(StringRef, reviewLinkLater);
    VANTIX_FIELD(int32_t, reviewIntervalMinutes) = 0; // between two review prompts
    VANTIX_FIELD(StringRef, specialCabbieId);
    VANTIX_FIELD(StringRef, key);
    VANTIX_FIELD(BigInt, amount);
    VANTIX_FIELD(StringRef, firstExtraText);
    VANTIX_FIELD(StringRef, secondExtraText);
    VANTIX_FIELD(StringRef, popupText);          // stored in a popup request with the cabbie below
    VANTIX_FIELD(StringRef, popupCabbieId);      // its picture is loaded into the popup when defined
    VANTIX_FIELD(StringRef, screenId);
    VANTIX_FIELD(StringRef, screenText);
    VANTIX_FIELD(int32_t, screenSeconds) = 0;
    VANTIX_FIELD(float, unusedValue) = 0;
    VANTIX_FIELD(int32_t, cashThreshold) = 0;    // compared with the player's cash by a screen
    VANTIX_FIELD(StringRef, supportSubjectKey);
    VANTIX_FIELD(StringRef, supportBodyKey);
    VANTIX_FIELD(StringRef, firstLink);
    VANTIX_FIELD(StringRef, secondLink);
    VANTIX_FIELD(ListRef<Ref<GeneralListEntry>>, entries); // read by position
    // Game starts from which the HUD's boost meter unlocks.
    VANTIX_FIELD(int32_t, boostUnlockSessions) = 2;
    StringRef GetSpecialCabbieId() const { return specialCabbieId; }
};

struct OrderSettings : MasterRecord
{
    VANTIX_OBJECT(OrderSettings);
    VANTIX_FIELD(ListRef<StringRef>, orderedIds, Vantix::Attr<RequiredMemberAttribute>());
    VANTIX_FIELD(ListRef<StringRef>, groupIds);
    ListRef<StringRef> GetOrderedIds() const { return orderedIds; }
};

struct CabbieArtDefaults : MasterRecord
{
    VANTIX_OBJECT(CabbieArtDefaults);
    VANTIX_FIELD(StringRef, artName);
    VANTIX_FIELD(StringRef, altArtName);
};

struct LevelCurveRecord : MasterRecord
{
    VANTIX_OBJECT(LevelCurveRecord);
    VANTIX_FIELD(int32_t, displayKind) = 0; // 4: a plain value; anything else: a percentage
    VANTIX_FIELD(ListRef<float>, values);
    VANTIX_FIELD(StringRef, firstLabel);
    VANTIX_FIELD(StringRef, secondLabel);
    VANTIX_FIELD(StringRef, thirdLabel);
    VANTIX_FIELD(StringRef, fourthLabel);
    VANTIX_FIELD(StringRef, extraField); // carried by the documents, read by no rule
    VANTIX_FIELD(StringRef, nameKey);
    VANTIX_FIELD(StringRef, secondKey);
    VANTIX_FIELD(StringRef, thirdKey);
};

struct LevelCurveSettings : MasterRecord
{
    VANTIX_OBJECT(LevelCurveSettings);
    VANTIX_FIELD(ListRef<float>, defaultValues);
    VANTIX_FIELD((DictionaryRef<StringRef, Ref<LevelCurveRecord>>), tagRecords);
    VANTIX_OVERRIDE(void, OnAfterRead, ());
};

// ---- definitions (one document per id) ----

struct DistrictDefinition : MasterRecord
{
    VANTIX_OBJECT(DistrictDefinition);
    VANTIX_FIELD(StringRef, nameKey);
    VANTIX_FIELD(BigInt, price);
    VANTIX_FIELD(StringRef, imageName);
    VANTIX_FIELD(ListRef<StringRef>, extra);
    VANTIX_FIELD(ListRef<BigInt>, levelCosts, Vantix::Attr<RequiredMemberAttribute>());
    VANTIX_FIELD(ListRef<double>, levelDurations, Vantix::Attr<RequiredMemberAttribute>());
    VANTIX_FIELD(ListRef<StringRef>, tags);
    VANTIX_FIELD(StringRef, firstKey);
    VANTIX_FIELD(StringRef, secondKey);
    VANTIX_FIELD(int32_t, threshold) = 0;
    VANTIX_FIELD(StringRef, thirdKey);
    VANTIX_FIELD(int32_t, musicSet) = 0;
    BigInt GetPrice() const { return price; }
    ListRef<BigInt> GetLevelCosts() const { return levelCosts; }
};

// Rarity of a cabbie; read by name or number.
enum class CabbieRarity : int32_t
{
    Common = 0,
    Rare = 1,
    Epic = 2,
};

struct CabbieDefinition : MasterRecord
{
    VANTIX_OBJECT(CabbieDefinition);
    VANTIX_FIELD(StringRef, nameKey);
    VANTIX_FIELD(ListRef<StringRef>, tags);
    VANTIX_FIELD(ArrayRef<float>, levelValues);
    VANTIX_FIELD(ArrayRef<int32_t>, cardsRequired);
    VANTIX_FIELD(ArrayRef<BigInt>, levelUpCosts);
    VANTIX_FIELD(CabbieRarity, rarity) = CabbieRarity::Common;
    VANTIX_FIELD(StringRef, caption);
    VANTIX_FIELD(StringRef, imageName);
    VANTIX_FIELD(ArrayRef<float>, imageOffsets);
    VANTIX_FIELD(float, imageScale) = 1.0f;
    VANTIX_FIELD(bool, flag) = false;
    VANTIX_FIELD(OptionalColor, firstColor);
    VANTIX_FIELD(OptionalColor, secondColor);
    VANTIX_FIELD(StringRef, extraField); // carried by the documents, read by no rule
    VANTIX_FIELD(StringRef, artName);
    VANTIX_FIELD(StringRef, altArtName);
    // Where the dialogue's second portrait sits (anchored x, y); secondColor is its tint.
    VANTIX_FIELD(ArrayRef<float>, secondImageOffsets);
    StringRef GetNameKey() const { return nameKey; }
    CabbieRarity GetRarity() const { return rarity; }
    ArrayRef<float> GetImageOffsets() const { return imageOffsets; }
    float GetImageScale() const { return imageScale; }
    ArrayRef<float> GetSecondImageOffsets() const { return secondImageOffsets; }
    OptionalColor GetSecondImageTint() const { return secondColor; }
};

struct GroupDefinition : MasterRecord
{
    VANTIX_OBJECT(GroupDefinition);
    VANTIX_FIELD(StringRef, nameKey);
    VANTIX_FIELD(StringRef, firstLinkedGroupId);
    VANTIX_FIELD(StringRef, secondLinkedGroupId);
    VANTIX_FIELD(ListRef<StringRef>, cabbieIds);
    VANTIX_FIELD(ListRef<StringRef>, locationIds);
    VANTIX_FIELD(StringRef, firstImageName);
    VANTIX_FIELD(StringRef, secondImageName);
    VANTIX_FIELD(OptionalColor, firstColor);
    VANTIX_FIELD(OptionalColor, secondColor);
    // The group's cabbies.
    ListRef<StringRef> GetMemberIds() const { return cabbieIds; }
};

struct CatalogueEntry : MasterRecord
{
    VANTIX_OBJECT(CatalogueEntry);
    VANTIX_FIELD(BigInt, price);
    VANTIX_FIELD(StringRef, nameKey);
    VANTIX_FIELD(ListRef<StringRef>, districtIds, Vantix::Attr<RequiredMemberAttribute>());
    VANTIX_FIELD(int32_t, kind) = 0;
    VANTIX_FIELD(float, minSpawnInterval) = 0;
    VANTIX_FIELD(float, maxSpawnInterval) = 0;
    // Per-location tuning of the three pickup kinds: a float setting and an amount each, and the
    // third kind's alternative amount (its pickup object picks one of the two).
    VANTIX_FIELD(float, pickupSetting1) = 0;
    VANTIX_FIELD(float, pickupSetting2) = 0;
    VANTIX_FIELD(float, pickupSetting3) = 0;
    VANTIX_FIELD(BigInt, pickupAmount1);
    VANTIX_FIELD(BigInt, pickupAmount2);
    VANTIX_FIELD(BigInt, pickupAmount3);
    VANTIX_FIELD(BigInt, pickupAltAmount3);
    VANTIX_FIELD(StringRef, extraField); // carried by the documents, read by no rule
    VANTIX_FIELD(ListRef<StringRef>, discoverableIds);
    VANTIX_FIELD(BigInt, lastAmount);
    VANTIX_FIELD(float, spawnChance) = 0; // a passenger of kind 2
    VANTIX_FIELD(int32_t, maxWaiting) = 6;
    VANTIX_FIELD(float, kind0Chance) = 0.6f;
    VANTIX_FIELD(float, kind1Chance) = 0.25f;
    VANTIX_FIELD(float, idleChance) = 0.1f;
    // What a ride here pays: the rate times the passenger's value of its kind (0, 1, 2).
    VANTIX_FIELD(BigInt, fareRate) = BigInt(1);
    VANTIX_FIELD(ListRef<BigInt>, passengerValues);
    // What a cab earns at a gate of this location (passages, drive-throughs, hazards).
    VANTIX_FIELD(BigInt, gateAmount);
    BigInt GetGateAmount() const { return gateAmount; }
    // What a cab earns landing a jump of this location.
    VANTIX_FIELD(BigInt, jumpAmount);
    BigInt GetJumpAmount() const { return jumpAmount; }
    // What a traffic car hit here pays: plain, with a district show, launched (0 for a missing entry).
    VANTIX_FIELD(ListRef<BigInt>, crashRewards);
    BigInt GetCrashReward(int32_t outcome) const;
    // Seconds an ordinary passenger waits here (below 0: for ever).
    VANTIX_FIELD(float, passengerPatience) = 45.0f;
    // The passenger value of a kind; kinds past the list read its last entry, 1 without a list.
    BigInt GetPassengerValue(int32_t kind) const;
    // The location's districts, in order.
    ListRef<StringRef> GetMemberIds() const { return districtIds; }
};

// A timed reward container type.
struct TrunkDefinition : MasterRecord
{
    VANTIX_OBJECT(TrunkDefinition);
    VANTIX_FIELD(StringRef, artName);
    VANTIX_FIELD(StringRef, nameKey);
    VANTIX_FIELD(float, openSeconds) = 0;
    VANTIX_FIELD(int32_t, maxOpenNowCost) = 0;
    StringRef GetArtName() const { return artName; }
    StringRef GetNameKey() const { return nameKey; }
    // 0 or less opens at once.
    float GetOpenSeconds() const { return openSeconds; }
};

// A counted item of the container inventory.
struct TrunkItemDefinition : MasterRecord
{
    VANTIX_OBJECT(TrunkItemDefinition);
    VANTIX_FIELD(StringRef, nameKey);
    VANTIX_FIELD(StringRef, artName);
};

// A boost item: used, it multiplies all income for a time.
struct BoostItemDefinition : MasterRecord
{
    VANTIX_OBJECT(BoostItemDefinition);
    VANTIX_FIELD(StringRef, id);
    VANTIX_FIELD(StringRef, artName);
    VANTIX_FIELD(StringRef, nameKey);
    VANTIX_FIELD(StringRef, descriptionKey);
    VANTIX_FIELD(float, durationMinutes) = 0;
    VANTIX_FIELD(float, multiplier) = 1.0f;
    VANTIX_FIELD(int32_t, sortOrder) = 0;
};

// Three chances the trunk-opening code compares with random values.
struct ArtReferenceTuning : MasterRecord
{
    VANTIX_OBJECT(ArtReferenceTuning);
    VANTIX_FIELD(float, first) = 0;
    VANTIX_FIELD(float, second) = 0;
    VANTIX_FIELD(float, third) = 0;
};

// What an art name stands for: the sprite to load and, for a trunk, its contents (card counts
// by rarity, an amount range, a chance and tuning). Keyed by the art name and kIconSuffix.
struct ArtReference : MasterRecord
{
    VANTIX_OBJECT(ArtReference);
    VANTIX_FIELD(int32_t, count1) = 0;
    VANTIX_FIELD(int32_t, count2) = 0;
    VANTIX_FIELD(int32_t, count3) = 0;
    VANTIX_FIELD(int32_t, count4) = 0;
    VANTIX_FIELD(int32_t, count5) = 0;
    VANTIX_FIELD(int32_t, count6) = 0;
    VANTIX_FIELD(ArrayRef<float>, amountRange);
    VANTIX_FIELD(float, percentage) = 0;
    // Carried by the documents, read by no rule.
    VANTIX_FIELD(StringRef, extraField1);
    VANTIX_FIELD(StringRef, extraField2);
    VANTIX_FIELD(Ref<ArtReferenceTuning>, tuning);
    VANTIX_FIELD(StringRef, extraField3);
    VANTIX_FIELD(ListRef<StringRef>, entries);
    VANTIX_FIELD(StringRef, resourceName);
    VANTIX_FIELD(bool, flag) = false;
    // A second resource for the art (RewardCatalogue::GetIconResource); null when not given.
    VANTIX_FIELD(StringRef, iconResource);

    static constexpr const char* kIconSuffix = "_icon";
    StringRef GetResourceName() const { return resourceName; }
    // The six card counts in order; 0 for an index out of range.
    int32_t GetCount(int32_t index) const;
    // A value within the amount range for a draw in [0, 1); 0 with fewer than two bounds.
    float DrawAmount(float draw) const;
};

// Rows and art lists of the trunk display and screens, searched by id.
struct TrunkSecondaryRecord : MasterRecord
{
    VANTIX_OBJECT(TrunkSecondaryRecord);
    VANTIX_FIELD(StringRef, artName);
    VANTIX_FIELD(StringRef, nameKey);
    VANTIX_FIELD(int32_t, number) = 0;
    StringRef GetArtName() const { return artName; }
};

// A premium-currency shortfall the item of the id covers.
struct ThresholdRecord : MasterRecord
{
    VANTIX_OBJECT(ThresholdRecord);
    VANTIX_FIELD(StringRef, id);
    VANTIX_FIELD(int32_t, threshold) = 0;
    VANTIX_FIELD(int32_t, value) = 0;
};

struct TrunkListRecord : MasterRecord
{
    VANTIX_OBJECT(TrunkListRecord);
    VANTIX_FIELD(StringRef, id);
    VANTIX_FIELD(StringRef, text);
    VANTIX_FIELD(int32_t, amount) = 0;
    VANTIX_FIELD(StringRef, secondText);
};

struct ArtListRecord1 : MasterRecord
{
    VANTIX_OBJECT(ArtListRecord1);
    VANTIX_FIELD(StringRef, id);
    VANTIX_FIELD(StringRef, firstText);
    VANTIX_FIELD(StringRef, secondText);
    VANTIX_FIELD(StringRef, thirdText);
    VANTIX_FIELD(float, firstValue) = 0;
    VANTIX_FIELD(float, secondValue) = 0;
    VANTIX_FIELD(int32_t, number) = 0;
    VANTIX_FIELD(StringRef, fourthText);
    StringRef GetId() const { return id; }
};

struct ArtListRecord2 : MasterRecord
{
    VANTIX_OBJECT(ArtListRecord2);
    VANTIX_FIELD(StringRef, id);
    VANTIX_FIELD(StringRef, firstText);
    VANTIX_FIELD(StringRef, secondText);
    VANTIX_FIELD(float, value) = 0;
    VANTIX_FIELD(int32_t, number) = 0;
    VANTIX_FIELD(StringRef, thirdText);
    StringRef GetId() const { return id; }
};

// The scratch cards of the trunk opening: the brush (a share of the cover texture's width, its
// random spread, how often it changes), the alpha a scratched frame takes off, the mean cover
// alpha below which a card reveals itself, and the opening screen's effect and sound pacing.
struct ScratchSettings : System::Object
{
    VANTIX_OBJECT(ScratchSettings);
    VANTIX_FIELD(float, brushFactor) = 0.15f;
    VANTIX_FIELD(float, brushSpread) = 0.2f;
    VANTIX_FIELD(float, brushInterval) = 0.1f;
    VANTIX_FIELD(float, fadeStep) = 0.5f;
    VANTIX_FIELD(float, revealThreshold) = 0.4f;
    VANTIX_FIELD(float, effectInterval) = 0.1f;
    VANTIX_FIELD(float, soundInterval) = 0.25f;
    VANTIX_FIELD(float, revealAllDelay) = 0.3f;
};

struct TrunkSettings : MasterRecord
{
    VANTIX_OBJECT(TrunkSettings);
    VANTIX_FIELD(int32_t, maxOpening) = 1;
    // Cards a trunk of the type yields on top of its base total, per discovery.
    VANTIX_FIELD((DictionaryRef<StringRef, int32_t>), cardFactors);
    VANTIX_FIELD((DictionaryRef<StringRef, Ref<TrunkDefinition>>), trunkTypes);
    VANTIX_FIELD((DictionaryRef<StringRef, Ref<TrunkItemDefinition>>), items); // counted items a container can hold
    // Items that open a container at once.
    VANTIX_FIELD(ListRef<Ref<BoostItemDefinition>>, keyItems, Vantix::Attr<UniqueIdsAttribute>());
    VANTIX_FIELD(ListRef<Ref<BoostItemDefinition>>, boostItems, Vantix::Attr<UniqueIdsAttribute>());
    VANTIX_FIELD((DictionaryRef<StringRef, Ref<TrunkSecondaryRecord>>), secondaryTable);
    // Carried by the documents, read by no rule.
    VANTIX_FIELD(float, unusedValue) = 0;
    VANTIX_FIELD(int32_t, unusedNumber) = 0;
    VANTIX_FIELD(ListRef<Ref<TrunkListRecord>>, rewardRows, Vantix::Attr<UniqueIdsAttribute>());
    VANTIX_FIELD(ListRef<Ref<ArtListRecord1>>, artList1, Vantix::Attr<UniqueIdsAttribute>());
    VANTIX_FIELD(ListRef<Ref<ArtListRecord2>>, artList2, Vantix::Attr<UniqueIdsAttribute>());
    VANTIX_FIELD(StringRef, extraField1); // carried by the documents, read by no rule
    VANTIX_FIELD(StringRef, extraField2);
    VANTIX_FIELD(ListRef<Ref<ThresholdRecord>>, thresholdTable);
    // What each level above the first adds to an item's base value.
    VANTIX_FIELD(int32_t, levelStep) = 0;
    VANTIX_FIELD(Ref<ScratchSettings>, scratch); // the defaults when the data has none
    // How a type's opening is presented (0, 1 or 2: the opening screen's variants); absent is 0.
    VANTIX_FIELD((DictionaryRef<StringRef, int32_t>), presentationKinds);
    // Minutes a reward request takes off a counting-down trunk's time.
    VANTIX_FIELD(int32_t, speedUpMinutes) = 30;
    // The shop tiles' settings-wide texts: every cash chest's picture, every boost pack's picture
    // and name, and the description keys of the cost prompt and the information panel.
    VANTIX_FIELD(StringRef, cashChestArtName);
    VANTIX_FIELD(StringRef, boostPackArtName);
    VANTIX_FIELD(StringRef, boostPackNameKey);
    VANTIX_FIELD(StringRef, cashChestDescriptionKey); // with the payout for the value token
    VANTIX_FIELD(StringRef, boostPackDescriptionKey);
    VANTIX_FIELD(StringRef, boostPackRewardTextKey);
    Ref<ScratchSettings> GetScratchSettings();
    DictionaryRef<StringRef, Ref<TrunkSecondaryRecord>> GetSecondaryTable() const { return secondaryTable; }
    ListRef<Ref<ThresholdRecord>> GetThresholdTable() const { return thresholdTable; }
    int32_t GetLevelStep() const { return levelStep; }
    StringRef GetCashChestArtName() const { return cashChestArtName; }
    StringRef GetBoostPackArtName() const { return boostPackArtName; }
    StringRef GetBoostPackNameKey() const { return boostPackNameKey; }
    StringRef GetCashChestDescriptionKey() const { return cashChestDescriptionKey; }
    StringRef GetBoostPackDescriptionKey() const { return boostPackDescriptionKey; }
    StringRef GetBoostPackRewardTextKey() const { return boostPackRewardTextKey; }
    // The integer of a trunk type (its definition's open-now cost cap); an id that is not a
    // trunk type raises KeyNotFoundException.
    int32_t GetTrunkTypeValue(StringRef id) const;
    ListRef<Ref<ArtListRecord1>> GetArtList1() const { return artList1; }
    ListRef<Ref<ArtListRecord2>> GetArtList2() const { return artList2; }
    // The record of an id in the first or second art list; null when none has it.
    Ref<ArtListRecord1> FindArtList1(StringRef id) const;
    Ref<ArtListRecord2> FindArtList2(StringRef id) const;
    // The first reward row whose amount the value reaches, walking the rows in order; null when none.
    Ref<TrunkListRecord> FindRewardRow(const BigInt& value) const;
    // The first boost item with the id, or null.
    Ref<BoostItemDefinition> FindBoostItem(StringRef id) const;
    // Every item id the containers know: the counted items, the container types, then the key
    // items and the boost items in list order.
    ListRef<StringRef> GetAllItemIds() const;
    int32_t GetMaxOpening() const { return maxOpening; }
    DictionaryRef<StringRef, Ref<TrunkDefinition>> GetTrunkTypes() const { return trunkTypes; }
};

// One item of a reward: kind 1 pays cash, kind 0 premium currency, others nothing.
struct RewardCycleItem : MasterRecord
{
    VANTIX_OBJECT(RewardCycleItem);
    VANTIX_FIELD(int32_t, kind) = 0;
    VANTIX_FIELD(int64_t, amount) = 0;
};

// One goal of the reward cycle: reached when the measured value of its kind is at least the target.
struct RewardCycleEntry : MasterRecord
{
    VANTIX_OBJECT(RewardCycleEntry);
    VANTIX_FIELD(StringRef, id);
    VANTIX_FIELD(StringRef, nextId) = System::String::Empty(); // empty (or left out) ends the chain
    VANTIX_FIELD(int32_t, goalKind) = 0;
    VANTIX_FIELD(BigInt, goalTarget);
    VANTIX_FIELD(StringRef, titleKey);
    VANTIX_FIELD(StringRef, secondTitleKey);
    VANTIX_FIELD(StringRef, progressTextKey);
    VANTIX_FIELD(StringRef, fifthText);
    VANTIX_FIELD(ListRef<Ref<RewardCycleItem>>, items);
    VANTIX_FIELD(ArrayRef<float>, milestoneFractions); // shown along the goal's progress bar
    VANTIX_FIELD(StringRef, extraField);
    VANTIX_FIELD(StringRef, extraSecond);
    VANTIX_FIELD(StringRef, extraThird);
};

// A message shown on the home screen once its goal is claimed.
struct GoalMessageCard : MasterRecord
{
    VANTIX_OBJECT(GoalMessageCard);
    VANTIX_FIELD(StringRef, value); // passed on as it stands
    VANTIX_FIELD(StringRef, titleKey);
    VANTIX_FIELD(StringRef, bodyKey);
};

struct RewardCycleSettings : MasterRecord
{
    VANTIX_OBJECT(RewardCycleSettings);
    VANTIX_FIELD(StringRef, firstEntryId);
    VANTIX_FIELD(ListRef<Ref<RewardCycleEntry>>, entries, Vantix::Attr<UniqueIdsAttribute>());
    VANTIX_FIELD(ListRef<StringRef>, pool);
    // Goal entry id -> the cards its claim queues.
    VANTIX_FIELD((DictionaryRef<StringRef, ListRef<Ref<GoalMessageCard>>>), goalMessages);
    StringRef GetFirstEntryId() const { return firstEntryId; }
};

// Goal entry id -> the goals that follow its claim; a claim of a goal with follow-ups plays the
// claim sound.
struct GoalSettings : MasterRecord
{
    VANTIX_OBJECT(GoalSettings);
    VANTIX_FIELD((DictionaryRef<StringRef, ListRef<StringRef>>), followUps);
    DictionaryRef<StringRef, ListRef<StringRef>> GetFollowUps() const { return followUps; }
    // True when the goal has a follow-up list that is not empty.
    bool HasFollowUps(StringRef goalId) const;
};

// The pictures the rewarded advertisement screen picks from: names in the image loader's art folder.
struct AdArtSettings : MasterRecord
{
    VANTIX_OBJECT(AdArtSettings);
    VANTIX_FIELD(ListRef<StringRef>, artNames);
    ListRef<StringRef> GetArtNames() const { return artNames; }
};

// One prestige level: its bonus, the run earnings that do not count while it is the stored
// level, and the cumulative amount that reaches it.
struct PrestigeTier : MasterRecord
{
    VANTIX_OBJECT(PrestigeTier);
    VANTIX_FIELD(BigInt, bonus);
    VANTIX_FIELD(BigInt, threshold);
    VANTIX_FIELD(BigInt, requirement);
};

struct PrestigeSettings : MasterRecord
{
    VANTIX_OBJECT(PrestigeSettings);
    VANTIX_FIELD(ListRef<Ref<PrestigeTier>>, levels, Vantix::Attr<RequiredMemberAttribute>());
    VANTIX_FIELD(BigInt, bonusStep);
    VANTIX_FIELD(BigInt, requirementStep);
};

// The achievements the tracker follows.
struct AchievementSettings : MasterRecord
{
    VANTIX_OBJECT(AchievementSettings);
    VANTIX_FIELD(ListRef<Ref<AchievementDefinition>>, achievements, Vantix::Attr<UniqueIdsAttribute>());
};

// When the local notifications are rebuilt and how far ahead they are set.
struct NotificationSettings : MasterRecord
{
    VANTIX_OBJECT(NotificationSettings);
    VANTIX_FIELD(float, rebuildSeconds) = 60.0f;
    VANTIX_FIELD(int32_t, unusedCount) = 0;
    VANTIX_FIELD(float, unusedValue) = 0.0f;
    VANTIX_FIELD(int32_t, districtMinimumMinutes) = 30;
    VANTIX_FIELD(int32_t, containerReminderMinutes) = 120;
    VANTIX_FIELD(ListRef<int32_t>, reminderHours);
};

// How long an absence must be before the districts' earnings are caught up in one go.
struct CatchUpSettings : MasterRecord
{
    VANTIX_OBJECT(CatchUpSettings);
    VANTIX_FIELD(int32_t, StartMinutes) = 5;
    VANTIX_FIELD(float, ResumeMinutes) = 5.0f;
};

// The hourly rate a district's rate summary is measured against.
// One entry of the credits page: kind 0 a section (a title over lines shown as stored), 1 a
// heading, 2 a subheading.
struct CreditsEntry : MasterRecord
{
    VANTIX_OBJECT(CreditsEntry);
    VANTIX_FIELD(StringRef, titleKey);
    VANTIX_FIELD(ListRef<StringRef>, lines);
    VANTIX_FIELD(int32_t, kind) = 0;
};

struct CreditsSettings : MasterRecord
{
    VANTIX_OBJECT(CreditsSettings);
    VANTIX_FIELD(ListRef<Ref<CreditsEntry>>, entries);
    ListRef<Ref<CreditsEntry>> GetEntries() const { return entries; }
};

struct RateSettings : MasterRecord
{
    VANTIX_OBJECT(RateSettings);
    VANTIX_FIELD(double, referenceRate) = 1.0;
    double GetReferenceRate() const { return referenceRate; }
};

// The world's bonus: the factor the floating multiplier text shows ("2x").
struct BonusSettings : MasterRecord
{
    VANTIX_OBJECT(BonusSettings);
    VANTIX_FIELD(float, bonusMultiplier) = 2.0f;
    float GetBonusMultiplier() const { return bonusMultiplier; }
};

// Touch feedback: a tap spawns its effect only while tapEffectSetting is above 0; the effect's
// target sits tapEffectOffset screen pixels above the touch.
struct FeedbackSettings : MasterRecord
{
    VANTIX_OBJECT(FeedbackSettings);
    VANTIX_FIELD(int32_t, tapEffectSetting) = 1;
    VANTIX_FIELD(int32_t, tapEffectOffset) = 0;
    int32_t GetTapEffectSetting() const { return tapEffectSetting; }
    int32_t GetTapEffectOffset() const { return tapEffectOffset; }
};

// The stored boost charges and the boost they start.
struct BoostSettings : MasterRecord
{
    VANTIX_OBJECT(BoostSettings);
    VANTIX_FIELD(float, displayScale) = 1.0f;          // read by the screens only
    VANTIX_FIELD(float, refillMinutes) = 240.0f;       // one refill of the charges per period
    VANTIX_FIELD(int32_t, maxCharges) = 3;
    VANTIX_FIELD(float, durationMinutes) = 30.0f;
    VANTIX_FIELD(float, baseMultiplier) = 2.0f;
    VANTIX_FIELD(StringRef, displayArt);               // read by the screens only
    VANTIX_FIELD(float, bonusStep) = 0.5f;
    VANTIX_FIELD(float, displayExtra) = 0.0f;          // read by the screens only
    // Premium currency for one bonusStep more on the boost multiplier (the HUD's purchase panel).
    VANTIX_FIELD(int64_t, multiplierPrice) = 25;
    // The rewarded-advertisement screen waits this long for an advertisement, and this long
    // after one for its outcome.
    VANTIX_FIELD(float, adWaitSeconds) = 8.0f;
    VANTIX_FIELD(float, adDelaySeconds) = 1.0f;
};

// What a district milestone grants: cabbie cards, timed reward containers and premium currency.
struct MilestoneReward : MasterRecord
{
    VANTIX_OBJECT(MilestoneReward);
    VANTIX_FIELD(ListRef<Ref<TextAndNumber>>, cards);      // cabbie id, count
    VANTIX_FIELD(ListRef<Ref<TextAndNumber>>, containers); // container type id, count
    VANTIX_FIELD(int32_t, premium) = 0;
};

// District id -> threshold level -> the reward granted when the district reaches it.
struct MilestoneSettings : MasterRecord
{
    VANTIX_OBJECT(MilestoneSettings);
    VANTIX_FIELD((DictionaryRef<StringRef, DictionaryRef<int32_t, Ref<MilestoneReward>>>), districts);
    // The speed-up each reached milestone brings, by reached count.
    VANTIX_FIELD(ListRef<float>, speedTable);
    // The milestone marks a district's detail panel lists, by district id (their threshold levels).
    VANTIX_FIELD((DictionaryRef<StringRef, ListRef<int32_t>>), displayTable);
};

// The cipher keys of the save containers and of the secure value file: settings, never code.
// Each is 32 hexadecimal digits (16 bytes); Key raises naming the setting otherwise.
struct PersistenceSettings : MasterRecord
{
    VANTIX_OBJECT(PersistenceSettings);
    VANTIX_FIELD(StringRef, containerKey);
    VANTIX_FIELD(StringRef, secureStorageKey);
    ArrayRef<uint8_t> ContainerKey() const;
    ArrayRef<uint8_t> SecureStorageKey() const;
};

// One option set of the app-analytics SDK.
struct AnalyticsOptionSet : MasterRecord
{
    VANTIX_OBJECT(AnalyticsOptionSet);
    VANTIX_FIELD(StringRef, appId);
    VANTIX_FIELD(StringRef, senderNumber);
    VANTIX_FIELD(StringRef, apiKey);
    VANTIX_FIELD(StringRef, clientId);
};

// The SDK's two option sets: the test build (known by its bundle identifier) uses the first,
// every other build the second.
struct AnalyticsOptionSettings : MasterRecord
{
    VANTIX_OBJECT(AnalyticsOptionSettings);
    VANTIX_FIELD(StringRef, testBundleId);
    VANTIX_FIELD(Ref<AnalyticsOptionSet>, test);
    VANTIX_FIELD(Ref<AnalyticsOptionSet>, release);
};

} // namespace Game

#include "Game/MasterData/TuningRecords.h"

namespace Game
{
// ---- the district cards' looks ----

// `count` reward icons of the look `kind`.
struct CardRewardItem : MasterRecord
{
    VANTIX_OBJECT(CardRewardItem);
    VANTIX_FIELD(int32_t, count) = 0;
    VANTIX_FIELD(int32_t, kind) = 0;
};

// One step of a card's income shine: it sweeps for `duration` seconds after `pause` seconds of
// rest, blends its idle colour over `colourPeriod`, staggers over `phaseCount` cards, and sends
// reward items up when the district levels: `rewardItems` pairs of (count, item kind).
struct CardShineSettings : MasterRecord
{
    VANTIX_OBJECT(CardShineSettings);
    VANTIX_FIELD(float, duration) = 1.0f;
    VANTIX_FIELD(float, pause) = 4.0f;
    VANTIX_FIELD(float, colourPeriod) = 1.0f;
    VANTIX_FIELD(int32_t, phaseCount) = 1;
    VANTIX_FIELD(ListRef<Ref<CardRewardItem>>, rewardItems);
};

// The outline of a card's income text: its colour and offset.
struct CardColourStyle : MasterRecord
{
    VANTIX_OBJECT(CardColourStyle);
    VANTIX_FIELD(ZavelEngine::Color, color) = ZavelEngine::Color(0, 0, 0, 1);
    VANTIX_FIELD(float, distanceX) = 1.0f;
    VANTIX_FIELD(float, distanceY) = -1.0f;
};

// Where a district's picture sits on its card: moved by the offsets, scaled by `scale`.
struct DistrictArtRecord : MasterRecord
{
    VANTIX_OBJECT(DistrictArtRecord);
    VANTIX_FIELD(float, scale) = 1.0f;
    VANTIX_FIELD(float, offsetX) = 0.0f;
    VANTIX_FIELD(float, offsetY) = 0.0f;
};

// A card styles itself by its district's hourly income (hundredths an hour): each threshold list
// gives the index of the first threshold above the income.
struct CardStyleSettings : MasterRecord
{
    VANTIX_OBJECT(CardStyleSettings);
    VANTIX_FIELD(ListRef<BigInt>, backgroundThresholds);
    VANTIX_FIELD(ListRef<BigInt>, frameThresholds);
    VANTIX_FIELD(ListRef<BigInt>, textStyleThresholds);
    VANTIX_FIELD(ListRef<BigInt>, tierThresholds);
    VANTIX_FIELD(ListRef<BigInt>, shineThresholds);
    VANTIX_FIELD(ListRef<BigInt>, colourThresholds);
    VANTIX_FIELD(BigInt, highIncomeThreshold);
    VANTIX_FIELD(BigInt, lowIncomeThreshold);
    VANTIX_FIELD(ListRef<Ref<CardShineSettings>>, shineSettings);
    VANTIX_FIELD(ListRef<Ref<CardColourStyle>>, colourStyles);
    // The reward fly of a level-up: its direction (degrees from the right) and flight values.
    VANTIX_FIELD(float, rewardFlyAngle) = 90.0f;
    VANTIX_FIELD(float, rewardFlyPathParameter) = 0.0f;
    VANTIX_FIELD(float, rewardFlyDuration) = 0.5f;
    VANTIX_FIELD(float, rewardFlyFactor) = 1.0f;
    // By a district's image name.
    VANTIX_FIELD((DictionaryRef<StringRef, Ref<DistrictArtRecord>>), districtArt);
};

// The root of the design data: one field per table, loaded in declaration order (which fixes
// the order in which load failures and missing members are found).
struct MasterData : System::Object
{
    VANTIX_OBJECT(MasterData);
    VANTIX_FIELD(Ref<FlowSettings>, flowSettings);
    VANTIX_FIELD((DictionaryRef<StringRef, Ref<FlowMachineDefinition>>), flowMachineDefinitions, Vantix::Attr<TableFolderAttribute>());
    VANTIX_FIELD(Ref<EnvironmentSettings>, environmentSettings);
    VANTIX_FIELD(Ref<NewGameSettings>, newGameSettings);
    VANTIX_FIELD(Ref<PickupSettings>, pickupSettings);
    VANTIX_FIELD(Ref<DrivingSettings>, drivingSettings);
    VANTIX_FIELD(Ref<UiAnimationSettings>, uiAnimationSettings);
    VANTIX_FIELD(Ref<ReservedSettings>, reservedSettings1);
    VANTIX_FIELD(Ref<RewardEffectSettings>, rewardEffectSettings);
    VANTIX_FIELD(Ref<CameraSettings>, cameraSettings);
    VANTIX_FIELD(Ref<ReservedSettings>, reservedSettings2);
    VANTIX_FIELD(Ref<GeneralSettings>, generalSettings);
    VANTIX_FIELD(Ref<PlayTimeSettings>, playTimeSettings);
    VANTIX_FIELD(Ref<BoostSettings>, boostSettings);
    VANTIX_FIELD(Ref<AudioSettings>, audioSettings);
    VANTIX_FIELD(Ref<WorldEventSettings>, worldEventSettings);
    VANTIX_FIELD(Ref<TrunkSettings>, trunkSettings);
    VANTIX_FIELD(Ref<LevelCurveSettings>, levelCurveTables);
    VANTIX_FIELD(Ref<ScreenTimingSettings>, screenTimingSettings);
    VANTIX_FIELD(Ref<ScreenListSettings>, screenListSettings);
    VANTIX_FIELD(Ref<SpawnLimitSettings>, spawnLimitSettings);
    VANTIX_FIELD(Ref<OrderSettings>, orderSettings);
    VANTIX_FIELD(Ref<WorldTuningSettings>, worldTuningSettings);
    VANTIX_FIELD(Ref<CabbieArtDefaults>, cabbieArtDefaults);
    VANTIX_FIELD(Ref<ReservedSettings>, reservedSettings3);
    VANTIX_FIELD(Ref<CashThresholdSettings>, cashThresholdSettings);
    VANTIX_FIELD(Ref<PrestigeSettings>, prestigeSettings);
    VANTIX_FIELD(Ref<MilestoneSettings>, milestoneSettings);
    VANTIX_FIELD(Ref<PrestigeLimits>, prestigeLimits);
    VANTIX_FIELD(Ref<ScreenPrefabSettings>, screenPrefabSettings);
    VANTIX_FIELD(Ref<ScreenSpriteSettings>, screenSpriteSettings);
    VANTIX_FIELD(Ref<RewardCycleSettings>, rewardCycleSettings);
    VANTIX_FIELD(Ref<WorldTimingSettings>, worldTimingSettings);
    VANTIX_FIELD(Ref<ProgressScreenSettings>, progressScreenSettings);
    VANTIX_FIELD(Ref<HintSettings>, hintSettings);
    VANTIX_FIELD((DictionaryRef<StringRef, Ref<DistrictDefinition>>), districtDefinitions, Vantix::Attr<TableFolderAttribute>());
    VANTIX_FIELD((DictionaryRef<StringRef, Ref<GroupDefinition>>), groupDefinitions, Vantix::Attr<TableFolderAttribute>());
    VANTIX_FIELD((DictionaryRef<StringRef, Ref<CatalogueEntry>>), catalogueEntries, Vantix::Attr<TableFolderAttribute>());
    VANTIX_FIELD((DictionaryRef<StringRef, Ref<CabbieDefinition>>), cabbieDefinitions, Vantix::Attr<TableFolderAttribute>());
    VANTIX_FIELD((DictionaryRef<StringRef, Ref<ArtReference>>), artReferences, Vantix::Attr<TableFolderAttribute>());
    // Tables the game adds after the forty above, loaded after them.
    VANTIX_FIELD(Ref<CatchUpSettings>, catchUpSettings);
    VANTIX_FIELD(Ref<NotificationSettings>, notificationSettings);
    VANTIX_FIELD(Ref<AchievementSettings>, achievementSettings);
    VANTIX_FIELD(Ref<PersistenceSettings>, persistenceSettings);
    VANTIX_FIELD(Ref<AnalyticsOptionSettings>, analyticsOptions);
    VANTIX_FIELD(Ref<RateSettings>, rateSettings);
    VANTIX_FIELD(Ref<CreditsSettings>, creditsSettings);
    VANTIX_FIELD(Ref<BonusPickupSettings>, bonusPickupSettings);
    VANTIX_FIELD(Ref<WorldCameraSettings>, worldCameraSettings);
    VANTIX_FIELD(Ref<CardStyleSettings>, cardStyleSettings);
    VANTIX_FIELD(Ref<BonusSettings>, bonusSettings);
    VANTIX_FIELD(Ref<FeedbackSettings>, feedbackSettings);
    VANTIX_FIELD(Ref<GoalSettings>, goalSettings);
    VANTIX_FIELD(Ref<AdArtSettings>, adArtSettings);

    Ref<FlowSettings> GetFlowSettings() const { return flowSettings; }
    DictionaryRef<StringRef, Ref<FlowMachineDefinition>> GetFlowMachineDefinitions() const { return flowMachineDefinitions; }
    Ref<EnvironmentSettings> GetEnvironmentSettings() const { return environmentSettings; }
    Ref<NewGameSettings> GetNewGameSettings() const { return newGameSettings; }
    Ref<GeneralSettings> GetGeneralSettings() const { return generalSettings; }
    Ref<OrderSettings> GetOrderSettings() const { return orderSettings; }
    Ref<CabbieArtDefaults> GetCabbieArtDefaults() const { return cabbieArtDefaults; }
    Ref<LevelCurveSettings> GetLevelCurveTables() const { return levelCurveTables; }
    DictionaryRef<StringRef, Ref<DistrictDefinition>> GetDistrictDefinitions() const { return districtDefinitions; }
    DictionaryRef<StringRef, Ref<GroupDefinition>> GetGroupDefinitions() const { return groupDefinitions; }
    DictionaryRef<StringRef, Ref<CatalogueEntry>> GetCatalogueEntries() const { return catalogueEntries; }
    DictionaryRef<StringRef, Ref<CabbieDefinition>> GetCabbieDefinitions() const { return cabbieDefinitions; }
    Ref<TrunkSettings> GetTrunkSettings() const { return trunkSettings; }
    Ref<RewardCycleSettings> GetRewardCycleSettings() const { return rewardCycleSettings; }
    // Null when the reward cycle's table has none.
    DictionaryRef<StringRef, ListRef<Ref<GoalMessageCard>>> GetGoalMessages() const;
    Ref<CatchUpSettings> GetCatchUpSettings() const { return catchUpSettings; }
    Ref<NotificationSettings> GetNotificationSettings() const { return notificationSettings; }
    Ref<AchievementSettings> GetAchievementSettings() const { return achievementSettings; }
    Ref<PrestigeSettings> GetPrestigeSettings() const { return prestigeSettings; }
    Ref<PersistenceSettings> GetPersistenceSettings() const { return persistenceSettings; }
    Ref<MilestoneSettings> GetMilestoneSettings() const { return milestoneSettings; }
    Ref<BoostSettings> GetBoostSettings() const { return boostSettings; }
    Ref<PickupSettings> GetPickupSettings() const { return pickupSettings; }
    Ref<DrivingSettings> GetDrivingSettings() const { return drivingSettings; }
    Ref<UiAnimationSettings> GetUiAnimationSettings() const { return uiAnimationSettings; }
    Ref<ReservedSettings> GetReservedSettings1() const { return reservedSettings1; }
    Ref<RewardEffectSettings> GetRewardEffectSettings() const { return rewardEffectSettings; }
    Ref<CameraSettings> GetCameraSettings() const { return cameraSettings; }
    Ref<ReservedSettings> GetReservedSettings2() const { return reservedSettings2; }
    Ref<PlayTimeSettings> GetPlayTimeSettings() const { return playTimeSettings; }
    Ref<AudioSettings> GetAudioSettings() const { return audioSettings; }
    Ref<WorldEventSettings> GetWorldEventSettings() const { return worldEventSettings; }
    Ref<ScreenTimingSettings> GetScreenTimingSettings() const { return screenTimingSettings; }
    Ref<ScreenListSettings> GetScreenListSettings() const { return screenListSettings; }
    Ref<SpawnLimitSettings> GetSpawnLimitSettings() const { return spawnLimitSettings; }
    Ref<WorldTuningSettings> GetWorldTuningSettings() const { return worldTuningSettings; }
    Ref<ReservedSettings> GetReservedSettings3() const { return reservedSettings3; }
    Ref<CashThresholdSettings> GetCashThresholdSettings() const { return cashThresholdSettings; }
    Ref<PrestigeLimits> GetPrestigeLimits() const { return prestigeLimits; }
    Ref<ScreenPrefabSettings> GetScreenPrefabSettings() const { return screenPrefabSettings; }
    Ref<ScreenSpriteSettings> GetScreenSpriteSettings() const { return screenSpriteSettings; }
    Ref<WorldTimingSettings> GetWorldTimingSettings() const { return worldTimingSettings; }
    Ref<ProgressScreenSettings> GetProgressScreenSettings() const { return progressScreenSettings; }
    Ref<HintSettings> GetHintSettings() const { return hintSettings; }
    Ref<AnalyticsOptionSettings> GetAnalyticsOptions() const { return analyticsOptions; }
    DictionaryRef<StringRef, Ref<ArtReference>> GetArtReferences() const { return artReferences; }
    Ref<RateSettings> GetRateSettings() const { return rateSettings; }
    Ref<CreditsSettings> GetCreditsSettings() const { return creditsSettings; }
    Ref<BonusPickupSettings> GetBonusPickupSettings() const { return bonusPickupSettings; }
    Ref<WorldCameraSettings> GetWorldCameraSettings() const { return worldCameraSettings; }
    Ref<CardStyleSettings> GetCardStyleSettings() const { return cardStyleSettings; }
    Ref<BonusSettings> GetBonusSettings() const { return bonusSettings; }
    Ref<FeedbackSettings> GetFeedbackSettings() const { return feedbackSettings; }
    Ref<GoalSettings> GetGoalSettings() const { return goalSettings; }
    Ref<AdArtSettings> GetAdArtSettings() const { return adArtSettings; }
    // The art reference of an art name (the name and ArtReference::kIconSuffix); null when the
    // table has none.
    Ref<ArtReference> FindArtReference(StringRef artName) const;
};
} // namespace Game

VANTIX_ENUM(Game::CabbieRarity, "Assembly-CSharp.dll", "Game", "CabbieRarity", Common, Rare, Epic);

// Small components of the world's panels: texts about the current location (its level entry,
// its group, its definition, how far along the location list it is), a setter that pushes two
// objects into the flow and fires a trigger, and the district panel's buy-mode button.
#pragma once

#include "Game/Economy/GameServices.h"
#include "Game/Flow/FlowTrigger.h"
#include "Game/MasterData/MasterDataLookups.h"
#include "Game/World/WorldPanels.h"
#include "Managed/ZavelEngine/Core/Behaviour.h"
#include "Managed/ZavelEngine.UI/TextKit/KitTexts.h"

namespace Game
{
using Vantix::Ref;
using Vantix::StringRef;

struct LevelEntryLabel : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(LevelEntryLabel);
    VANTIX_FIELD(Ref<TextKit::KitText>, text);
    // The localised name of the level table entry `id`.
    void Show(StringRef id);
};

// The text as laid out, with the token replaced by the current location's group name.
struct LocationGroupLabel : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(LocationGroupLabel);
    VANTIX_FIELD(Ref<TextKit::KitText>, text);
    VANTIX_FIELD(StringRef, token) = Vantix::Str("{group}");
    VANTIX_FIELD(StringRef, textTemplate, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(Ref<GroupLookup>, groups, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(Ref<DefinitionIndex>, definitions, Vantix::kFieldNotSerialized);
    void Awake();
    void Start();
    void Refresh();
    void OnLocationEntered() { Refresh(); }
    void OnLanguageChanged() { Refresh(); }
};

// The same with the current location's own name.
struct LocationDefinitionLabel : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(LocationDefinitionLabel);
    VANTIX_FIELD(Ref<TextKit::KitText>, text);
    VANTIX_FIELD(StringRef, token) = Vantix::Str("{location}");
    VANTIX_FIELD(StringRef, textTemplate, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(Ref<DefinitionIndex>, definitions, Vantix::kFieldNotSerialized);
    void Awake();
    void Start();
    void Refresh();
    void OnLocationEntered() { Refresh(); }
    void OnLanguageChanged() { Refresh(); }
};

// "n of m": the current location's place in the location order and the number of locations.
struct LocationProgressLabel : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(LocationProgressLabel);
    VANTIX_FIELD(Ref<TextKit::KitText>, text);
    VANTIX_FIELD(StringRef, positionToken) = Vantix::Str("{n}");
    VANTIX_FIELD(StringRef, totalToken) = Vantix::Str("{m}");
    VANTIX_FIELD(bool, dirty, Vantix::kFieldNotSerialized) = false;
    static constexpr const char* kTextKey = "location_progress";
    void Start();
    void Update();
    void Refresh();
    void OnDiscoveryChanged() { dirty = true; }
    void OnLocationEntered() { Refresh(); }
    // 1-based place of `id` in `ordered` (all of them when absent).
    static int32_t PositionOf(Vantix::ListRef<StringRef> ordered, StringRef id);
};

struct FlowVariableSetter : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(FlowVariableSetter);
    VANTIX_FIELD(Ref<System::Object>, first);
    VANTIX_FIELD(Ref<System::Object>, second);
    VANTIX_FIELD(Ref<FlowTrigger>, trigger);
    static constexpr const char* kFirstKey = "panelFirst";
    static constexpr const char* kSecondKey = "panelSecond";
    static constexpr const char* kTrigger = "ShowPanelDetail";
    void Apply();
};

// Cycles the district panel's buy mode and shows its name.
struct DistrictModeButton : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(DistrictModeButton);
    VANTIX_FIELD(Ref<TextKit::KitText>, text);
    VANTIX_FIELD(Ref<InteractableTint>, tint);
    VANTIX_FIELD(Ref<DistrictFacade>, districts, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(bool, dirty, Vantix::kFieldNotSerialized) = false;
    static constexpr const char* kModeChangedMessage = "OnBuyModeChanged";
    void Start();
    void Cycle();
    void RefreshLabel();
    void OnDistrictsChanged() { dirty = true; }
    void OnPanelShown();
    void OnPanelLocked();

private:
    Ref<DistrictFacade> Districts();
};
} // namespace Game

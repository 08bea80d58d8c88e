/*
 * Fills the world panels' texts from master data and the current location id, and redraws them
 * when messages arrive. The labels with a token keep their laid-out text as a template, because
 * every redraw overwrites the text that held the token. Lookups are fetched in Awake, the template
 * is read in Start, and only then can Refresh write anything. Changes that may come in bursts set
 * a dirty flag, which is used up later in Update or when the panel is shown.
 */
#include "Game/World/LocationLabels.h"
#include "Game/World/WorldComponents.h"

#include "Game/Common/Singleton.h"
#include "Game/Core/Localization.h"
#include "Game/Core/MessageBus.h"
#include "Game/Economy/GameServices.h"
#include "Game/Flow/FlowController.h"
#include "Game/Flow/FlowTrigger.h"
#include "Game/MasterData/MasterDataLookups.h"
#include "Game/MasterData/MasterDataManager.h"

namespace Game
{
namespace
{
Ref<MasterData> Data() { return Singleton<MasterDataManager>::GetInstance()->GetData(); }
void Listen(Ref<ZavelEngine::GameObject> go) { Singleton<MessageBus>::GetInstance()->AddListener(go); }
StringRef Replace(StringRef text, StringRef token, StringRef value) { return text->Replace(token.Get(), value.Get()); }
} // namespace

// An unknown id, or an entry without a first label, leaves the text as it was.
void LevelEntryLabel::Show(StringRef id)
{
    Ref<LevelCurveRecord> record;
    if (!Data()->GetLevelCurveTables()->tagRecords->TryGetValue(id, record) || record->firstLabel.Get() == nullptr)
        return;
    text->SetText(Singleton<Localization>::GetInstance()->Get(record->firstLabel));
}

void LocationGroupLabel::Awake()
{
    groups = Singleton<MasterDataManager>::GetInstance()->GetGroupLookup();
    definitions = Singleton<MasterDataManager>::GetInstance()->GetDefinitionIndex();
}

void LocationGroupLabel::Start()
{
    Listen(get_gameObject());
    // Must be read before the first Refresh, which replaces the token. A template "Area: {group}"
    // with the group name "North" shows "Area: North", and the next location again starts from
    // "Area: {group}".
    textTemplate = text->get_text();
    Refresh();
}

void LocationGroupLabel::Refresh()
{
    // A message that arrives before Start has read the template is dropped; Start's own refresh
    // makes up for it.
    if (textTemplate.Get() == nullptr)
        return;
    StringRef group, name;
    // The name takes two steps, location id to group id and group id to name. If either fails, the
    // previous text stays.
    if (definitions->TryGetGroup(GameServices::Get()->GetCurrentLocationId(), group) && groups->TryGetGroupName(group, name))
        text->SetText(Replace(textTemplate, token, name));
}

void LocationDefinitionLabel::Awake() { definitions = Singleton<MasterDataManager>::GetInstance()->GetDefinitionIndex(); }

void LocationDefinitionLabel::Start()
{
    Listen(get_gameObject());
    textTemplate = text->get_text();
    Refresh();
}

void LocationDefinitionLabel::Refresh()
{
    // As in the group label, nothing is drawn until the template is known.
    if (textTemplate.Get() == nullptr)
        return;
    StringRef name;
    if (definitions->TryGetCatalogueName(GameServices::Get()->GetCurrentLocationId(), name))
        text->SetText(Replace(textTemplate, token, name));
}

// Counts entries up to and including the match. In the list a, b, c the id b gives 2, an unknown
// id gives 3, and an empty list gives 0.
int32_t LocationProgressLabel::PositionOf(Vantix::ListRef<StringRef> ordered, StringRef id)
{
    int32_t n = 0;
    for (StringRef each : *ordered)
    {
        ++n;
        if (System::String::Equals(each.Get(), id.Get()))
            break;
    }
    return n;
}

void LocationProgressLabel::Start()
{
    Listen(get_gameObject());
    Refresh();
}

void LocationProgressLabel::Update()
{
    if (!dirty)
        return;
    // Cleared before the redraw, so a change reported while it runs is drawn in the next Update.
    // Several changes between two Updates cost one redraw.
    dirty = false;
    Refresh();
}

void LocationProgressLabel::Refresh()
{
    // The position counts along the ordered ids while the total counts catalogue entries, so the
    // two tables have to cover the same locations for the text to add up.
    const int32_t position = PositionOf(Data()->GetOrderSettings()->GetOrderedIds(), GameServices::Get()->GetCurrentLocationId());
    const int32_t total = Data()->GetCatalogueEntries()->Count();
    // Token and value alternate: each even slot holds a token and the slot after it the text that
    // replaces it.
    Vantix::ArrayRef<StringRef> pairs = System::Array<StringRef>::New(4);
    (*pairs)[0] = positionToken;
    (*pairs)[1] = Localization::FormatFixed(position, 0);
    (*pairs)[2] = totalToken;
    (*pairs)[3] = Localization::FormatFixed(total, 0);
    text->SetText(Singleton<Localization>::GetInstance()->GetWithReplacements(Vantix::Str(kTextKey), pairs));
}

void FlowVariableSetter::Apply()
{
    Ref<FlowController> flow = Singleton<FlowController>::GetInstance();
    // Both variables are set before the trigger fires, so whatever the trigger starts already
    // finds them.
    flow->SetVariable(Vantix::Str(kFirstKey), first);
    flow->SetVariable(Vantix::Str(kSecondKey), second);
    trigger->Fire(Vantix::Str(kTrigger));
}

// Fetched on first use and kept, so no handler depends on Start having run before it.
Ref<DistrictFacade> DistrictModeButton::Districts()
{
    if (districts.Get() == nullptr)
        districts = GameServices::Get()->GetDistricts();
    return districts;
}

void DistrictModeButton::RefreshLabel() { text->SetText(Districts()->GetBuyModeLabel()); }

void DistrictModeButton::Start()
{
    RefreshLabel();
    Listen(get_gameObject());
    tint->SetInteractable(true);
}

void DistrictModeButton::Cycle()
{
    // The mode changes first, then the label, then the message, so listeners that ask for the mode
    // get the new one.
    Districts()->CycleBuyMode();
    RefreshLabel();
    Singleton<MessageBus>::GetInstance()->Broadcast(Vantix::Str(kModeChangedMessage));
}

void DistrictModeButton::OnPanelShown()
{
    // District changes only set the flag, and the work waits until the panel is shown. The flag
    // starts false because Start has already drawn the label.
    if (!dirty)
        return;
    dirty = false;
    tint->SetInteractable(true);
    RefreshLabel();
}

void DistrictModeButton::OnPanelLocked() { tint->SetInteractable(false); }
} // namespace Game

VANTIX_DEFINE(Game::LevelEntryLabel, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "LevelEntryLabel", Vantix::kTypePublic) {}
VANTIX_DEFINE(Game::LocationGroupLabel, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "LocationGroupLabel", Vantix::kTypePublic)
{
    VANTIX_METHOD(OnLocationEntered);
    VANTIX_METHOD(OnLanguageChanged);
}
VANTIX_DEFINE(Game::LocationDefinitionLabel, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "LocationDefinitionLabel", Vantix::kTypePublic)
{
    VANTIX_METHOD(OnLocationEntered);
    VANTIX_METHOD(OnLanguageChanged);
}
VANTIX_DEFINE(Game::LocationProgressLabel, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "LocationProgressLabel", Vantix::kTypePublic)
{
    VANTIX_METHOD(OnDiscoveryChanged);
    VANTIX_METHOD(OnLocationEntered);
}
VANTIX_DEFINE(Game::FlowVariableSetter, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "FlowVariableSetter", Vantix::kTypePublic)
{
    VANTIX_METHOD(Apply);
}
// The entries use the methods' exact names, so renaming a handler means changing its line here
// too.
VANTIX_DEFINE(Game::DistrictModeButton, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "DistrictModeButton", Vantix::kTypePublic)
{
    VANTIX_METHOD(Cycle);
    VANTIX_METHOD(OnDistrictsChanged);
    VANTIX_METHOD(OnPanelShown);
    VANTIX_METHOD(OnPanelLocked);
}

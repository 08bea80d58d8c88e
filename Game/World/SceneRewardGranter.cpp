/*
 * Carries server rewards from a request to the player's state and on to a popup. PollServerRewards
 * limits the request rate and has the answer go through OnServerAnswer to GrantRewards, which
 * dispatches records by kind to grant functions that report whether they accepted the record. One
 * success is enough to mark the state dirty and open the popup, whose text DescribeRewards builds
 * from the same records. The popup's picture is filled in later by RewardPopupImage, when the
 * popup's image callback runs.
 */
#include "Game/World/SceneRewardGranter.h"

#include "Game/Common/Singleton.h"
#include "Game/Core/GameClock.h"
#include "Game/Core/GameLog.h"
#include "Game/Core/Localization.h"
#include "Game/Economy/GameServices.h"
#include "Game/Economy/Trunks.h"
#include "Game/Flow/FlowController.h"
#include "Game/MasterData/MasterDataManager.h"
#include "Game/Server/ServerClient.h"
#include "Game/UI/Kit/UiUtil.h"
#include "Game/World/ImageLoader.h"
#include "Managed/ZavelEngine.UI/Graphics/Image.h"
#include "Game/World/Reward.h"
#include "Platform/Vantix/VantixFormat.h"

namespace Game
{
namespace
{
using BigInt = Vantix::BigInteger;

Ref<MasterData> Data() { return Singleton<MasterDataManager>::GetInstance()->GetData(); }
Ref<Localization> Texts() { return Singleton<Localization>::GetInstance(); }
bool IsEmpty(StringRef s) { return s.Get() == nullptr || s->length == 0; }

// The currency ids the server uses: cash 0, premium 1; null when the id is neither.
int32_t CurrencyOf(StringRef id)
{
    static Vantix::DictionaryRef<StringRef, int32_t> s_Ids = [] {
        Vantix::DictionaryRef<StringRef, int32_t> d = Vantix::New<Vantix::Dictionary<StringRef, int32_t>>();
        d->Set(Vantix::Str(RewardGranter::kCashId), 0);
        d->Set(Vantix::Str(RewardGranter::kPremiumId), 1);
        return d;
    }();
    // -1 stands for an unknown id and makes GrantCurrency refuse the record. The null check comes
    // first, so a null key never reaches the lookup.
    int32_t kind = -1;
    return id.Get() != nullptr && s_Ids->TryGetValue(id, kind) ? kind : -1;
}

bool IsTrunkItemId(StringRef id)
{
    // An id counts when either source knows it: the settings' item table, which may be absent, or
    // the reward catalogue.
    Ref<TrunkSettings> trunks = Data()->GetTrunkSettings();
    if (trunks->items.Get() != nullptr && trunks->items->ContainsKey(id))
        return true;
    return RewardCatalogue::GetAllIds()->Contains(id);
}
} // namespace

RewardGranter::RewardGranter() { Singleton<RewardGranter>::Construct(this); }

bool RewardGranter::PollServerRewards()
{
    const int64_t now = GameClock::NowMilliseconds();
    // With a last request at 100000, a poll at 129999 is turned away and one at 130000 asks again.
    if (now < lastRequestTime + kRequestInterval)
        return false;
    // Stored before the client is looked up, so a poll without a client uses up the interval too.
    lastRequestTime = now;
    Ref<ServerClient> client = Singleton<ServerClient>::GetInstance();
    if (client.Get() == nullptr)
        return true; // no server in this run: asked, and nothing comes back
    // The callback captures a reference, not a bare this, which keeps the granter reachable until
    // the answer arrives.
    Ref<RewardGranter> self(this);
    StringRef address = Data()->GetEnvironmentSettings()->serverAddress;
    client->Get<ServerRewardList>(Vantix::Format("{0}{1}", address, kRequestPath),
                                  ServerResponseCallback::From([self](bool ok, Ref<System::Object> answer) { self->OnServerAnswer(ok, answer); }),
                                  false);
    return true;
}

void RewardGranter::OnServerAnswer(bool ok, Ref<System::Object> answer)
{
    // A failed request and an answer of another type both end as a null list, which GrantRewards
    // logs as none pending.
    Ref<ServerRewardList> list = ok ? answer.TryAs<ServerRewardList>() : nullptr;
    GrantRewards(list.Get() != nullptr ? list->rewards : nullptr);
}

void RewardGranter::GrantRewards(ListRef<Ref<ServerRewardRecord>> records)
{
    if (records.Get() == nullptr)
    {
        GameLog::Write(0, Vantix::Str("Server rewards: none pending"));
        return;
    }
    bool granted = false;
    for (Ref<ServerRewardRecord> r : *records)
    {
        BigInt amount(0);
        // Missing or unreadable text counts as 0 and the record is skipped below; the reset
        // discards whatever a failed parse left in amount.
        if (!IsEmpty(r->amount) && !BigInt::TryParse(r->amount->ToUTF8(), amount))
            amount = BigInt(0);
        if (amount == BigInt(0))
            continue;
        switch (r->kind)
        {
        case 0:
            // The grant call has to stand left of ||: with granted first, short-circuiting would
            // skip the grants that follow the first success.
            granted = GrantCurrency(r->id, amount) || granted;
            break;
        case 1:
            granted = GrantTrunkItems(r->id, amount) || granted;
            break;
        case 2:
            granted = GrantCabbieCards(r->id, amount) || granted;
            break;
        default:
            continue;
        }
    }
    // Anything granted is saved and shown, also when a later record was refused (taking the last
    // record's answer alone would leave earlier grants unsaved).
    if (!granted)
        return;
    GameServices::Get()->MarkDirty();
    ShowRewardPopup(records);
}

bool RewardGranter::GrantCurrency(StringRef id, const BigInt& amount)
{
    Ref<GameServices> services = GameServices::Get();
    switch (CurrencyOf(id))
    {
    case 0:
        services->SetCash(services->GetCash() + amount);
        return true;
    case 1:
        services->SetPremiumCurrency(services->GetPremiumCurrency() + amount);
        return true;
    default:
        return false;
    }
}

bool RewardGranter::GrantCabbieCards(StringRef id, const BigInt& amount)
{
    // Cabbie ids that the master data does not list are refused here, so none of them reaches
    // AddCards.
    if (IsEmpty(id) || !Data()->GetCabbieDefinitions()->ContainsKey(id))
        return false;
    GameServices::Get()->GetCabbies()->AddCards(id, ClampAmount(amount));
    return true;
}

bool RewardGranter::GrantTrunkItems(StringRef id, const BigInt& amount)
{
    if (IsEmpty(id) || !IsTrunkItemId(id))
        return false;
    GameServices::Get()->GetTrunks()->AddItems(id, ClampAmount(amount));
    return true;
}

int32_t RewardGranter::ClampAmount(const BigInt& amount)
{
    // The range is tested on the big integer, so ToInt32 sees only values that fit. 5000000000
    // becomes 1073741823, and -5000000000 becomes -1073741824.
    if (BigInt(int64_t{kMaxCount}) < amount)
        return kMaxCount;
    if (amount < BigInt(int64_t{-kMaxCount - 1}))
        return -kMaxCount - 1;
    return amount.ToInt32();
}

// Currency lines put the id first, as in "cash x 500"; kinds 1 and 2 put the amount first, as in
// "3 x " followed by the localized name. The amount is the server's text as received, not the
// clamped number. A record with an empty id, or one of kind 1 or 2 whose id is not in the name
// tables, adds no line.
StringRef RewardGranter::DescribeRewards(ListRef<Ref<ServerRewardRecord>> records)
{
    Ref<MasterData> data = Data();
    Ref<TrunkSettings> trunks = data->GetTrunkSettings();
    std::string out;
    auto add = [&out](const std::string& line) {
        if (!out.empty())
            out += kLineSeparator;
        out += line;
    };
    for (Ref<ServerRewardRecord> r : *records)
    {
        if (IsEmpty(r->id))
            continue;
        const std::string amount = r->amount.Get() != nullptr ? r->amount->ToUTF8() : "";
        switch (r->kind)
        {
        case 2:
        {
            Ref<CabbieDefinition> cabbie;
            if (data->GetCabbieDefinitions()->TryGetValue(r->id, cabbie))
                add(amount + kSeparator + Texts()->Get(cabbie->nameKey)->ToUTF8());
            break;
        }
        case 1:
        {
            StringRef name;
            Ref<TrunkDefinition> type;
            const bool isType = trunks->trunkTypes.Get() != nullptr && trunks->trunkTypes->TryGetValue(r->id, type);
            if (isType)
                name = Texts()->Get(type->nameKey);
            Ref<TrunkSecondaryRecord> secondary;
            const bool isSecondary = trunks->secondaryTable.Get() != nullptr && trunks->secondaryTable->TryGetValue(r->id, secondary);
            // Looked up second, so the secondary table's name wins when both tables hold the id.
            if (isSecondary)
                name = Texts()->Get(secondary->nameKey);
            if (isType || isSecondary)
                add(amount + kSeparator + name->ToUTF8());
            break;
        }
        case 0:
            add(r->id->ToUTF8() + kSeparator + amount);
            break;
        default:
            break;
        }
    }
    return Vantix::Str(out.c_str());
}

Ref<PopupRequest> RewardGranter::ShowRewardPopup(ListRef<Ref<ServerRewardRecord>> records)
{
    Ref<PopupRequest> popup = Vantix::New<PopupRequest>();
    popup->title = Texts()->Get(Vantix::Str(kTitleKey));
    Vantix::ArrayRef<StringRef> pair = System::Array<StringRef>::New(2);
    (*pair)[0] = Vantix::Str(kLinesToken);
    (*pair)[1] = DescribeRewards(records);
    popup->message = Texts()->GetWithReplacements(Vantix::Str(kTextKey), pair);
    popup->confirmCaption = Texts()->Get(Vantix::Str(kButtonKey));
    Ref<RewardPopupImage> image = Vantix::New<RewardPopupImage>();
    // SetImage writes the featured cabbie back into this popup, so the helper needs it before the
    // callback can run.
    image->popup = popup;
    popup->imageSetup = System::Delegate<void(Ref<ZavelEngine::UI::Image>)>::Bind<&RewardPopupImage::SetImage>(image);
    Ref<FlowController> flow = Singleton<FlowController>::GetInstance();
    // The variable is set before the trigger so that the popup is in place when the transition
    // starts.
    flow->SetVariable(Vantix::Str(kPopupVariable), Ref<System::Object>(popup.Get()));
    flow->TriggerTransition(Vantix::Str(kPopupTrigger));
    return popup;
}
void RewardPopupImage::SetImage(Ref<ZavelEngine::UI::Image> image)
{
    StringRef featured = Data()->GetGeneralSettings()->featuredCabbieA;
    // Without a known featured cabbie the image stays as it was and no id is stored in the popup.
    if (IsEmpty(featured) || !Data()->GetCabbieDefinitions()->ContainsKey(featured))
        return;
    UiUtil::SetGraphicAlpha(image, 0.0f);
    // One shared callback for every popup: static storage, scanned by the collector.
    static ImageLoadedCallback shown = System::Delegate<void(ImageRef)>::From([](ImageRef loaded) { ShowLoaded(loaded); });
    ImageLoader::LoadCabbieImage(image, featured, nullptr, shown);
    popup->featuredCabbieId = featured;
}

void RewardPopupImage::ShowLoaded(Ref<ZavelEngine::UI::Image> image)
{
    // Loading can outlast the popup; a destroyed image tests false and is left alone.
    if (ZavelEngine::Object::OperatorBool(image))
        UiUtil::SetGraphicOpaque(image);
}
} // namespace Game

VANTIX_DEFINE(Game::RewardPopupImage, System::Object, "Assembly-CSharp.dll", "Game", "RewardPopupImage", Vantix::kTypePublic) {}
VANTIX_DEFINE(Game::ServerRewardRecord, System::Object, "Assembly-CSharp.dll", "Game", "ServerRewardRecord", Vantix::kTypePublic) {}
VANTIX_DEFINE(Game::ServerRewardList, System::Object, "Assembly-CSharp.dll", "Game", "ServerRewardList", Vantix::kTypePublic) {}
VANTIX_DEFINE(Game::RewardGranter, System::Object, "Assembly-CSharp.dll", "Game", "RewardGranter", Vantix::kTypePublic) {}

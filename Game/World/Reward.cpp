#include "Game/World/Reward.h"

#include "Game/Common/Singleton.h"
#include "Game/Core/GameLog.h"
#include "Game/Core/Localization.h"
#include "Game/Economy/GameServices.h"
#include "Game/Economy/Trunks.h"
#include "Game/MasterData/MasterDataManager.h"
#include "Platform/Vantix/VantixException.h"
#include "Platform/Vantix/VantixFormat.h"

namespace Game
{
namespace
{
Ref<Localization> Texts() { return Singleton<Localization>::GetInstance(); }
Ref<TrunkSettings> Trunks() { return Singleton<MasterDataManager>::GetInstance()->GetData()->GetTrunkSettings(); }

Vantix::ArrayRef<StringRef> TokenPair(const char* token, StringRef value)
{
    Vantix::ArrayRef<StringRef> a = System::Array<StringRef>::New(2);
    (*a)[0] = Vantix::Str(token);
    (*a)[1] = value;
    return a;
}
} // namespace

bool Reward::RefuseSecondGrant(const char* context)
{
    if (!granted)
        return false;
    LogUtil::ErrorWithContext(Vantix::Str(context), Vantix::Str("The reward was granted already"));
    return true;
}

RewardBundle::RewardBundle()
    : rewards(Vantix::New<Vantix::List<Ref<Reward>>>())
{
}

ListRef<Ref<Reward>> RewardBundle::GetRewards()
{
    ListRef<Ref<Reward>> copy = Vantix::New<Vantix::List<Ref<Reward>>>();
    for (Ref<Reward> r : *rewards)
        copy->Add(r);
    return copy;
}

Ref<Reward> RewardBundle::GetFirst() { return rewards->Get(0); }

void RewardBundle::GrantFirst()
{
    rewards->Get(0)->Grant();
    rewards->RemoveAt(0);
}

void RewardBundle::GrantImpl()
{
    if (RefuseSecondGrant("RewardBundle.Grant"))
        return;
    for (Ref<Reward> r : *rewards)
        r->Grant(); // a null reward raises NullReferenceException
    granted = true;
}

StringRef RewardBundle::GetTitleImpl() { return Texts()->Get(Vantix::Str(kTitleKey)); }
StringRef RewardBundle::GetDescriptionImpl() { return Vantix::Format("{0}", rewards->Count()); }

void TrunkItemReward::Init(StringRef id, int32_t count)
{
    amount = BigInt(count);
    itemId = id;
}

void TrunkItemReward::GrantImpl()
{
    if (RefuseSecondGrant("TrunkItemReward.Grant"))
        return;
    const int32_t count = amount.ToInt32(); // OverflowException before anything changes
    GameServices::Get()->GetTrunks()->AddItems(itemId, count);
    GameServices::Get()->MarkDirty();
    granted = true;
}

StringRef TrunkItemReward::GetSubtitleImpl()
{
    StringRef key = RewardCatalogue::GetKindNameKey(itemId);
    return key.Get() != nullptr ? Texts()->Get(key) : Vantix::Str("");
}

StringRef TrunkItemReward::GetDescriptionImpl()
{
    StringRef key = RewardCatalogue::GetNameKey(itemId);
    StringRef name = key.Get() != nullptr ? Texts()->Get(key) : Vantix::Str("");
    return Texts()->GetWithReplacements(Vantix::Str(kDescriptionKey), TokenPair(kNameToken, name));
}

StringRef TrunkItemReward::GetIconNameImpl() { return RewardCatalogue::GetIcon(itemId); }

void CashReward::GrantImpl()
{
    if (RefuseSecondGrant("CashReward.Grant"))
        return;
    Ref<GameServices> services = GameServices::Get();
    services->SetCash(services->GetCash() + amount);
    services->MarkDirty();
    granted = true;
}

StringRef CashReward::GetTitleImpl() { return Texts()->Get(Vantix::Str(kTitleKey)); }

StringRef CashReward::GetDescriptionImpl()
{
    return Texts()->GetWithReplacements(Vantix::Str(kDescriptionKey), TokenPair(kAmountToken, Texts()->FormatMoney(amount, 7, 2, 3)));
}

void TrunkReward::GrantImpl()
{
    if (RefuseSecondGrant("TrunkReward.Grant"))
        return;
    Ref<TrunkFacade> trunks = GameServices::Get()->GetTrunks();
    for (BigInt given(0); given < amount; given = given + BigInt(1))
        trunks->AddTrunk(trunkType);
    GameServices::Get()->MarkDirty();
    granted = true;
}

StringRef TrunkReward::GetTitleImpl() { return Texts()->Get(Vantix::Str(kTitleKey)); }

StringRef TrunkReward::GetDescriptionImpl()
{
    StringRef key = RewardCatalogue::GetNameKey(trunkType);
    if (key.Get() != nullptr)
        return Texts()->GetWithReplacements(Vantix::Str(kDescriptionKey), TokenPair(kNameToken, Texts()->Get(key)));
    return Texts()->FormatBigNumber(amount, false, 2, 7, 3);
}

StringRef TrunkReward::GetIconNameImpl() { return RewardCatalogue::GetIcon(trunkType); }

StringRef ArtNames::ToIconName(StringRef artName) { return Vantix::Format("{0}{1}", artName, Vantix::Str(ArtReference::kIconSuffix)); }

StringRef RewardCatalogue::GetNameKey(StringRef id)
{
    Ref<TrunkSettings> t = Trunks();
    Ref<TrunkSecondaryRecord> secondary;
    if (t->secondaryTable.Get() != nullptr && t->secondaryTable->TryGetValue(id, secondary))
        return secondary->nameKey;
    Ref<TrunkDefinition> type;
    if (t->trunkTypes.Get() != nullptr && t->trunkTypes->TryGetValue(id, type))
        return type->nameKey;
    if (Ref<ArtListRecord1> r = t->FindArtList1(id); r.Get() != nullptr)
        return r->firstText;
    if (Ref<ArtListRecord2> r = t->FindArtList2(id); r.Get() != nullptr)
        return r->firstText;
    return nullptr;
}

StringRef RewardCatalogue::GetKindNameKey(StringRef id)
{
    Ref<TrunkSettings> t = Trunks();
    if ((t->secondaryTable.Get() != nullptr && t->secondaryTable->ContainsKey(id)) || (t->trunkTypes.Get() != nullptr && t->trunkTypes->ContainsKey(id)))
        return Vantix::Str(kKindKeyTable);
    if (t->FindArtList1(id).Get() != nullptr)
        return Vantix::Str(kKindKeyList1);
    if (t->FindArtList2(id).Get() != nullptr)
        return Vantix::Str(kKindKeyList2);
    return nullptr;
}

StringRef RewardCatalogue::GetIcon(StringRef id)
{
    Ref<TrunkSettings> t = Trunks();
    StringRef artName;
    Ref<TrunkSecondaryRecord> secondary;
    Ref<TrunkDefinition> type;
    if (t->secondaryTable.Get() != nullptr && t->secondaryTable->TryGetValue(id, secondary))
        artName = secondary->artName;
    else if (t->trunkTypes.Get() != nullptr && t->trunkTypes->TryGetValue(id, type))
        artName = type->artName;
    else if (Ref<ArtListRecord1> r = t->FindArtList1(id); r.Get() != nullptr)
        return r->fourthText;
    else if (Ref<ArtListRecord2> r = t->FindArtList2(id); r.Get() != nullptr)
        return r->thirdText;
    else
        return nullptr;
    Ref<ArtReference> art = Singleton<MasterDataManager>::GetInstance()->GetData()->FindArtReference(artName);
    return art.Get() != nullptr ? art->GetResourceName() : StringRef();
}

ListRef<StringRef> RewardCatalogue::GetAllIds()
{
    Ref<TrunkSettings> t = Trunks();
    ListRef<StringRef> ids = Vantix::New<Vantix::List<StringRef>>();
    if (t->secondaryTable.Get() != nullptr)
        for (auto kv : *t->secondaryTable)
            ids->Add(kv.key);
    if (t->trunkTypes.Get() != nullptr)
        for (auto kv : *t->trunkTypes)
            ids->Add(kv.key);
    if (t->artList1.Get() != nullptr)
        for (Ref<ArtListRecord1> r : *t->artList1)
            ids->Add(r->id);
    if (t->artList2.Get() != nullptr)
        for (Ref<ArtListRecord2> r : *t->artList2)
            ids->Add(r->id);
    return ids;
}
} // namespace Game

VANTIX_DEFINE(Game::Reward, System::Object, "Assembly-CSharp.dll", "Game", "Reward", Vantix::kTypePublic) {}
VANTIX_DEFINE(Game::RewardBundle, Game::Reward, "Assembly-CSharp.dll", "Game", "RewardBundle", Vantix::kTypePublic) {}
VANTIX_DEFINE(Game::TrunkItemReward, Game::Reward, "Assembly-CSharp.dll", "Game", "TrunkItemReward", Vantix::kTypePublic) {}
VANTIX_DEFINE(Game::CashReward, Game::Reward, "Assembly-CSharp.dll", "Game", "CashReward", Vantix::kTypePublic) {}
VANTIX_DEFINE(Game::TrunkReward, Game::Reward, "Assembly-CSharp.dll", "Game", "TrunkReward", Vantix::kTypePublic) {}

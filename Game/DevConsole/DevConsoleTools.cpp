// The console's commands over the scene, the platform stand-ins and the feature components.
#include <string>

#include "Game/Common/Singleton.h"
#include "Game/Core/GameLog.h"
#include "Game/DevConsole/DevConsole.h"
#include "Game/Economy/GameServices.h"
#include "Game/Input/TouchSettings.h"
#include "Game/MasterData/MasterDataLookups.h"
#include "Game/MasterData/MasterDataManager.h"
#include "Game/Root/PersistentPrefabs.h"
#include "Game/Root/SystemRegistry.h"
#include "Game/Services/PlatformBridge.h"
#include "Game/Services/SocialPlatformService.h"
#include "Managed/ZavelEngine/Core/Scene.h"
#include "Managed/ZavelEngine/Social/Social.h"
#include "Managed/ZavelEngine.UI/Controls/ScrollRect.h"
#include "Platform/Vantix/VantixEnum.h"
#include "Platform/Vantix/VantixFormat.h"

namespace Game
{
namespace
{
void Info(Vantix::StringRef text) { GameLog::Info(text); }

// Turns a missing reporter into an exception with a clear message, so callers can use the result
// without a null test of their own.
Ref<CrashReportStarter> CrashReporter()
{
    Ref<CrashReportStarter> reporter = Singleton<CrashReportStarter>::GetInstance();
    if (reporter.Get() == nullptr)
        Vantix::Throw<System::NullReferenceException>("The crash reporter was not started");
    return reporter;
}

// The separator is left out while the text is still empty, not just before the first item. Null
// items count as empty text: null, "a", "b" gives "a, b", while "a", null, "b" gives "a, , b".
template<class C>
StringRef Join(C& items, const char* separator)
{
    std::string text;
    for (StringRef item : items)
        text += (text.empty() ? "" : separator) + (item.Get() != nullptr ? item->ToUTF8() : std::string());
    return Vantix::Str(text.c_str());
}
} // namespace

// Goes over the found objects once, counting them by scene and noting the names of those in the
// persistent scene or in none. The two name lists are logged first, and only when they hold
// something; the counts follow as one line.
void DevConsole::LogSceneCensus()
{
    if (!isEnabled)
        return;
    auto counts = Vantix::New<Vantix::Dictionary<StringRef, int32_t>>();
    // Sets, so objects sharing a name are listed once, whereas the counts include each object. The
    // number in the census can thus be larger than the list of names.
    auto unnamed = Vantix::New<Vantix::HashSet<StringRef>>();
    auto persistent = Vantix::New<Vantix::HashSet<StringRef>>();
    for (Ref<ZavelEngine::GameObject> go : *ZavelEngine::Object::FindObjectsOfType<ZavelEngine::GameObject>())
    {
        StringRef scene = ZavelEngine::SceneManagement::Scene::FromHandle(go->GetSceneHandle()).get_name();
        // Objects whose scene has no name are put under one substitute key, which also keeps a
        // null or empty string from being used as a dictionary key.
        if (System::String::IsNullOrEmpty(scene.Get()))
            scene = Vantix::Str(kUnnamedScene);
        int32_t n = 0;
        // For a scene met for the first time the lookup finds nothing and n stays 0, so the entry
        // starts at 1.
        counts->TryGetValue(scene, n);
        counts->Set(scene, n + 1);
        // The second test catches names made of blanks alone. Such objects join the unnamed list
        // but are still counted under their own scene name.
        if (scene->ToUTF8() == kUnnamedScene || scene->Trim()->length == 0)
            unnamed->Add(go->get_name());
        else if (scene->ToUTF8() == kPersistentScene)
            persistent->Add(go->get_name());
    }
    if (persistent->Count() > 0)
        Info(Vantix::Format("Persistent objects: {0}", Join(*persistent, ", ")));
    if (unnamed->Count() > 0)
        Info(Vantix::Format("Objects without a scene: {0}", Join(*unnamed, ", ")));
    auto lines = Vantix::New<Vantix::List<StringRef>>();
    for (auto kv : *counts)
        lines->Add(Vantix::Format("{0}: {1}", kv.key, kv.value));
    Info(Vantix::Format("Scene census: {0}", Join(*lines, "; ")));
}

void DevConsole::CallBannerStub()
{
    if (isEnabled)
        PlatformBridge::DebugAction();
}

void DevConsole::LogLocalPlayer()
{
    if (!isEnabled)
        return;
    Ref<ZavelEngine::SocialPlatforms::LocalPlayer> player = ZavelEngine::SocialPlatforms::SocialFacade::get_localUser();
    // The null test comes first because the signed-in state is asked of the player itself. Past
    // this point the name, id and age flag can be read.
    if (player.Get() == nullptr || !player->get_authenticated())
    {
        Info(Vantix::Str("The local player is not signed in"));
        return;
    }
    Info(Vantix::Format("Local player {0} ({1}), underage: {2}", player->userName, player->id, player->get_underage()));
}

void DevConsole::CrashReporterTest()
{
    if (!isEnabled)
        return;
    Info(Vantix::Str("Testing the crash reporter"));
    // The message above is written first, so the log shows that the test was started even if this
    // call throws.
    CrashReporter()->Test();
}

void DevConsole::ToggleToolsObject()
{
    if (!isEnabled)
        return;
    Ref<PersistentPrefabs> prefabs = Singleton<PersistentPrefabs>::GetInstance();
    if (prefabs.Get() == nullptr)
        Vantix::Throw<System::NullReferenceException>("No persistent prefabs");
    prefabs->ToggleCurvedWorldController();
}

// Gives a card to each cabbie first, so that the loop can look for drivers among them, then goes
// through the ordered ids, recording each discovery and unlocking its unowned members. The reveal
// queue is emptied last, which also drops reveals queued by the steps before.
void DevConsole::UnlockEverything()
{
    if (!isEnabled)
        return;
    AddCardsToAllCabbies(Vantix::BigInteger(1));
    Ref<GameServices> root = GameServices::Get();
    Ref<MasterDataManager> md = Singleton<MasterDataManager>::GetInstance();
    ListRef<StringRef> ordered = md->GetData()->GetOrderSettings()->GetOrderedIds();
    Ref<DiscoveryFacade> discoveries = root->GetDiscoveries();
    Ref<CabbieFacade> cabbies = root->GetCabbies();
    Ref<DistrictFacade> districts = root->GetDistricts();
    for (StringRef id : *ordered)
    {
        // Skips ids already recorded, so running the command again does not record them twice.
        if (!discoveries->IsRecorded(id))
            discoveries->Record(id);
        StringRef group = System::String::Empty();
        md->GetDefinitionIndex()->TryGetGroup(id, group);
        for (StringRef member : *discoveries->GetUnownedMembers(id))
        {
            // Searched afresh for each member, since the previous unlock may have given its cabbie
            // a district. The first one of the group without a district is taken; if there is
            // none, the id stays null and the district is unlocked with that.
            StringRef cabbie;
            for (Ref<CabbieHandle> h : *cabbies->GetHandlesOfGroup(group))
                if (!h->HasAssignedDistrict())
                {
                    cabbie = h->GetId();
                    break;
                }
            districts->UnlockDistrict(member, cabbie);
        }
    }
    // Set to the full number of ordered ids, to match the loop above, which has left each of them
    // recorded.
    root->GetStats()->SetDiscoveryRecord(ordered->Count());
    cabbies->ClearRevealQueue();
}

// Looks up the implementation registered under the variant's name and has the system registry swap
// the feature component for it. An empty variant, or a table without entries for this feature
// kind, ends the command without a message.
void DevConsole::SelectFeatureVariant(StringRef variant)
{
    if (!isEnabled || System::String::IsNullOrEmpty(variant.Get()))
        return;
    Ref<FeatureTables> tables = Singleton<MasterDataManager>::GetInstance()->GetData()->GetEnvironmentSettings()->featureTables;
    // The enum value's name is the key into the table, so renaming that value means renaming the
    // key in the master data as well.
    const char* kind = Vantix::EnumGetName(Vantix::ClassOf<FeatureKind>(), SystemRegistry::kPacedKind);
    DictionaryRef<StringRef, StringRef> variants;
    if (tables.Get() == nullptr || tables->thirdTable.Get() == nullptr || !tables->thirdTable->TryGetValue(Vantix::Str(kind), variants) ||
        variants.Get() == nullptr)
        return;
    // Logged before the lookup below throws, so the log names the variant that was asked for.
    if (!variants->ContainsKey(variant))
        Info(Vantix::Format("No feature variant {0}", variant));
    StringRef implementation = variants->Get(variant); // KeyNotFoundException for a missing variant
    if (System::String::IsNullOrEmpty(implementation.Get()))
        Info(Vantix::Format("Feature variant {0} names no implementation", variant));
    Info(Vantix::Format("Feature variant {0}: {1}", variant, implementation));
    Ref<SystemRegistry> registry = ComponentSingleton<SystemRegistry>::GetInstanceOrNull();
    if (registry.Get() == nullptr)
        Vantix::Throw<System::NullReferenceException>("The system registry does not exist yet.");
    registry->ReplaceFeatureComponent(implementation);
}

void DevConsole::ChangeDragFactor(float step)
{
    if (!isEnabled)
        return;
    TouchSettings::SetDragFactor(TouchSettings::GetDragFactor() + step);
    // Read back from the settings instead of computed here, so the log shows the value actually
    // stored.
    Info(Vantix::Format("Drag factor: {0}", TouchSettings::GetDragFactor()));
}

void DevConsole::RaiseDragFactor() { ChangeDragFactor(kDragFactorStep); }
void DevConsole::LowerDragFactor() { ChangeDragFactor(-kDragFactorStep); }

// The first view found supplies the starting value and all views receive the result, which also
// evens out differences: with rates of 0.1 and 0.3, a step of 0.05 sets both to 0.15. Views
// created later are not affected.
void DevConsole::ChangeScrollDeceleration(float step)
{
    if (!isEnabled)
        return;
    auto views = ZavelEngine::Object::FindObjectsOfType<ZavelEngine::UI::ScrollRect>();
    // Stays -1 when no scroll view is found, which is how the log line tells that nothing was
    // changed.
    float value = -1.0f;
    if (views->Length() > 0)
    {
        value = (*views)[0]->GetDecelerationRate() + step;
        for (Ref<ZavelEngine::UI::ScrollRect> view : *views)
            view->SetDecelerationRate(value);
    }
    Info(Vantix::Format("Scroll deceleration: {0}", value));
}

void DevConsole::RaiseScrollDeceleration() { ChangeScrollDeceleration(kScrollDecelerationStep); }
void DevConsole::LowerScrollDeceleration() { ChangeScrollDeceleration(-kScrollDecelerationStep); }
} // namespace Game

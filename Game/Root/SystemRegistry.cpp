/*
 * Keeps one feature component per kind on the registry's own game object and runs the paced kind
 * at intervals. Initialize supplies the configuration tables that GetOrCreateFeatureComponent
 * reads, so it has to come before the first creation. Update spends a token for a run, and
 * accepted videos, resets, reported activity and long idle times add tokens up to a cap.
 * AmbientFeature is a feature that plays a timed video and announces its end on the message bus.
 * Times are game-clock milliseconds, while the constants for delays are in seconds.
 */
#include "Game/Root/SystemRegistry.h"

#include <algorithm>

#include "Game/Common/Singleton.h"
#include "Game/Core/GameClock.h"
#include "Game/Core/GameLog.h"
#include "Game/Core/MessageBus.h"
#include "Game/MasterData/MasterDataManager.h"
#include "Game/Persistence/SecureStorage.h"
#include "Game/World/WorldNameRegistry.h"
#include "Managed/ZavelEngine/Core/Component.h"
#include "Managed/ZavelEngine/Core/Scene.h"
#include "Platform/Vantix/VantixFormat.h"
#include "Platform/Vantix/VantixMetadata.h"
#include "Platform/Vantix/VantixRuntime.h"

namespace Game
{
namespace
{
// The registry runs on the game clock: without it the clock is a null reference.
int64_t Now()
{
    if (!Singleton<GameClock>::HasInstance())
        Vantix::Throw<System::NullReferenceException>("The game clock does not exist yet.");
    return GameClock::NowMilliseconds();
}
} // namespace

SystemRegistry::SystemRegistry()
{
    m_Context = System::String::Empty();
    m_Components = Vantix::New<Vantix::Dictionary<int32_t, Ref<FeatureComponent>>>();
    ComponentSingleton<SystemRegistry>::Construct(this);
}

void SystemRegistry::Initialize(Ref<FeatureTables> tables)
{
    m_Tables = tables;
    // The world learns the configured feature texts, and in the second environment kind the
    // resource names as well.
    Vantix::ArrayRef<StringRef> configured = System::Array<StringRef>::New(tables->features->Count());
    int32_t i = 0;
    for (auto kv : *tables->features)
        (*configured)[i++] = kv.value;
    if (configured->Length() > 0)
        WorldNameRegistry::Register(configured);
    Ref<MasterDataManager> md = Singleton<MasterDataManager>::GetInstance();
    // Without a master data manager the environment is unknown, so only the feature texts are
    // registered.
    if (md.Get() != nullptr && md->GetData()->GetEnvironmentSettings()->environmentKind == 1 && tables->resources.Get() != nullptr)
    {
        Vantix::ListRef<StringRef> resources = Vantix::New<System::Collections::Generic::List<StringRef>>();
        // The resource table has two levels; missing inner tables and empty names are left out, so
        // the list may end up empty.
        for (auto outer : *tables->resources)
            if (outer.value.Get() != nullptr)
                for (auto inner : *outer.value)
                    if (!System::String::IsNullOrEmpty(inner.value.Get()))
                        resources->Add(inner.value);
        if (resources->Count() > 0)
            WorldNameRegistry::Register(resources->ToArray());
    }
}

// A null answer has two meanings: the kind was never asked for, or its creation failed and the
// null was stored. This lookup never creates anything.
Ref<FeatureComponent> SystemRegistry::GetComponent(int32_t kind)
{
    Ref<FeatureComponent> c;
    m_Components->TryGetValue(kind, c);
    return c;
}

// Creates a kind at most once. The outcome is stored even when it is null, so a failed kind is not
// tried again until ResetFeatureComponents clears the map or, for the paced kind,
// ReplaceFeatureComponent sets a new entry.
Ref<FeatureComponent> SystemRegistry::GetOrCreateFeatureComponent(int32_t kind)
{
    // The enum name serves as both the key into the feature table and the class name, so the three
    // must agree. A value without a name skips creation and stores nothing.
    const char* name = Vantix::EnumGetName(Vantix::ClassOf<FeatureKind>(), kind);
    Ref<FeatureComponent> result;
    if (name != nullptr && *name != 0)
    {
        if (m_Components->ContainsKey(kind))
            result = m_Components->Get(kind);
        else
        {
            StringRef config;
            if (m_Tables.Get() == nullptr || !m_Tables->features->TryGetValue(Vantix::Str(name), config))
            {
                DebugLog(Vantix::Format("Feature {0} has no configuration", kind));
                config = System::String::Empty();
            }
            if (!System::String::IsNullOrEmpty(config.Get()))
            {
                // The feature namespace is searched first, the global namespace only when that
                // finds nothing.
                Vantix::RtClass* klass = Vantix::FindClassAnywhere(kFeatureNamespace, name);
                if (klass == nullptr)
                    klass = Vantix::FindClassAnywhere("", name);
                if (klass != nullptr)
                {
                    try
                    {
                        result = get_gameObject()->AddComponent(ZavelEngine::TypeOf(klass)).As<FeatureComponent>();
                        // A context set by the last reset takes the place of the table's text, but
                        // the table must still hold a text for the component to be created at all.
                        if (result.Get() != nullptr)
                            result->configuration = System::String::IsNullOrEmpty(m_Context.Get()) ? config : m_Context;
                    }
                    catch (const Vantix::ManagedException& e)
                    {
                        // A managed exception while the component is added is logged and ends as a
                        // stored null, so the caller's frame goes on.
                        GameLog::Exception(e);
                        result = nullptr;
                    }
                }
            }
            m_Components->Set(kind, result);
        }
    }
    if (!ZavelEngine::Object::OperatorBool(result))
    {
        DebugLog(Vantix::Format("No feature component for kind {0}", kind));
        DebugLog(Vantix::Format("Feature kind missing: {0}", kind));
    }
    return result;
}

// Reads the paced component without creating it, so the answer is false until something else has
// made it.
bool SystemRegistry::IsFeatureComponentActive()
{
    Ref<SystemRegistry> registry = ComponentSingleton<SystemRegistry>::GetInstanceOrNull();
    if (registry.Get() == nullptr)
        Vantix::Throw<System::NullReferenceException>("The system registry does not exist yet.");
    Ref<FeatureComponent> c = registry->GetComponent(kPacedKind);
    return ZavelEngine::Object::OperatorBool(c) && c->active;
}

void SystemRegistry::RegisterActivity(bool delayNext)
{
    if (delayNext)
    {
        const int64_t now = Now();
        // Only a remaining wait within the minimum is restarted from now; a longer one is left as
        // it is.
        if (GameClock::MillisecondsToSeconds(m_NextAllowed - now) <= kMinimumDelaySeconds)
            m_NextAllowed = now + GameClock::SecondsToMilliseconds(kMinimumDelaySeconds);
    }
    AddToken();
}

void SystemRegistry::AddToken() { m_Tokens = std::min(m_Tokens + 1, kMaxTokens); }

// Drops every component, and the stored nulls with them, so failed kinds get another try. The
// paced kind is made again at once and the others when next asked for; the context must be set
// first because creation reads it.
void SystemRegistry::ResetFeatureComponents(StringRef context)
{
    m_Context = context.Get() != nullptr ? context : System::String::Empty();
    for (auto kv : *m_Components)
        if (ZavelEngine::Object::OperatorBool(kv.value))
            ZavelEngine::Object::Destroy(kv.value);
    m_Components->Clear();
    GetOrCreateFeatureComponent(kPacedKind);
    AddToken();
}

// Swaps the paced component for one of the named class. An empty or unknown name stores null,
// which GetOrCreateFeatureComponent takes as an existing entry, so the paced kind then stays off
// until a reset or another replacement.
void SystemRegistry::ReplaceFeatureComponent(StringRef implementation)
{
    Ref<FeatureComponent> old = GetComponent(kPacedKind);
    if (ZavelEngine::Object::OperatorBool(old))
        ZavelEngine::Object::Destroy(old);
    Ref<FeatureComponent> created;
    if (!System::String::IsNullOrEmpty(implementation.Get()))
    {
        const std::string name = implementation->ToUTF8();
        Vantix::RtClass* klass = Vantix::FindClassAnywhere(kFeatureNamespace, name.c_str());
        if (klass == nullptr)
            klass = Vantix::FindClassAnywhere("", name.c_str());
        // The name comes from the caller, so the class must prove to be a feature component before
        // it is added.
        if (klass != nullptr && Vantix::IsSubclassOrSame(klass, Vantix::ClassOf<FeatureComponent>()))
        {
            created = get_gameObject()->AddComponent(ZavelEngine::TypeOf(klass)).As<FeatureComponent>();
            StringRef config;
            if (m_Tables.Get() != nullptr)
                m_Tables->features->TryGetValue(Vantix::Str(Vantix::EnumGetName(Vantix::ClassOf<FeatureKind>(), kPacedKind)), config);
            created->configuration = config.Get() != nullptr ? config : System::String::Empty();
        }
        else
            DebugLog(Vantix::Format("No feature class {0}", implementation));
    }
    m_Components->Set(kPacedKind, created);
}

bool SystemRegistry::ShowFeatureComponent()
{
    Ref<FeatureComponent> c = GetComponent(kPacedKind);
    if (!ZavelEngine::Object::OperatorBool(c) || !c->active)
    {
        GameLog::Info(Vantix::Str("The feature component is not ready"));
        return false;
    }
    if (!c->TryShowRewardedAd())
        return false;
    // A token is earned only when the component accepts the request; a refusal leaves the count
    // alone.
    AddToken();
    return true;
}

void SystemRegistry::Update()
{
    const int64_t now = Now();
    // Once idle for longer than the limit, every frame adds a token until a run moves m_LastRun or
    // the cap is reached. Refilling before the check below lets a count of 0 become 1 and run in
    // the same frame.
    if (m_LastRun + GameClock::SecondsToMilliseconds(kRefillIdleSeconds) < now)
        AddToken();
    if (now < m_NextAllowed || m_Tokens <= 0)
        return;
    // Both times move before the run, so a run that throws still waits the full interval before
    // the next one.
    m_NextAllowed = now + GameClock::SecondsToMilliseconds(kRunIntervalSeconds);
    m_LastRun = now;
    Ref<FeatureComponent> c = GetOrCreateFeatureComponent(kPacedKind);
    if (ZavelEngine::Object::OperatorBool(c))
        c->Run();
    else
        DebugLog(Vantix::Str(kMissingFeatureText));
    // The token is spent even when no component exists, so a missing feature is looked up and
    // logged at the run interval and not in every frame.
    m_Tokens = m_Tokens - 1;
}

// ---- AmbientFeature ---------------------------------------------------------------------------
bool AmbientFeature::TryShowRewardedAdImpl()
{
    // Counts refused requests too, whereas videosShown counts only the videos that started.
    ++runs;
    if (playing)
    {
        GameLog::Info(Vantix::Str("A rewarded video is playing already"));
        return false;
    }
    playing = true;
    playedSeconds = 0.0f;
    ++videosShown;
    GameLog::Info(Vantix::Str("Rewarded video shown"));
    return true;
}

void AmbientFeature::Update() { Step(ZavelEngine::Time::get_unscaledDeltaTime()); }

// Adds up frame times until the video's length is reached. With videoSeconds at 2 and steps of
// 0.75, playedSeconds goes 0.75, 1.5, 2.25, and the third step finishes it.
void AmbientFeature::Step(float dt)
{
    if (!playing)
        return;
    playedSeconds += dt;
    if (playedSeconds < videoSeconds)
        return;
    // Cleared before the broadcasts, so a listener that asks for another video in its handler is
    // not refused as already playing.
    playing = false;
    ++videosFinished;
    GameLog::Info(Vantix::Str("Rewarded video finished"));
    Ref<MessageBus> bus = Singleton<MessageBus>::GetInstance();
    if (bus.Get() == nullptr)
        return;
    Ref<System::Object> finished(reinterpret_cast<System::Object*>(Vantix::Box(true)));
    // The reward goes out before the close message, and both carry the same boxed true.
    bus->Broadcast(Vantix::Str(kRewardedMessage), finished);
    bus->Broadcast(Vantix::Str(kClosedMessage), finished);
}

// Returns a reference, so callers switch the debug log by assigning to the result. It starts on.
bool& SystemRegistry::DebugSwitch()
{
    static bool s_On = true;
    return s_On;
}

Vantix::ListRef<Vantix::DictionaryRef<StringRef, StringRef>> SystemRegistry::DefaultEntries()
{
    StringRef userId;
    SecureStorage::TryGetUniqueUserId(userId); // "" when the keychain has none
    Vantix::ListRef<Vantix::DictionaryRef<StringRef, StringRef>> entries = Vantix::New<Vantix::List<Vantix::DictionaryRef<StringRef, StringRef>>>();
    for (int i = 0; i < 2; ++i)
    {
        Vantix::DictionaryRef<StringRef, StringRef> entry = Vantix::New<Vantix::Dictionary<StringRef, StringRef>>();
        entry->Add(Vantix::Str(kMediationNetworkKey), Vantix::Str(kMediationNetworks[i]));
        // The key for the user id differs per network, so the two arrays must keep the same order.
        entry->Add(Vantix::Str(kMediationUserKeys[i]), userId);
        entries->Add(entry);
    }
    return entries;
}

void SystemRegistry::DebugLog(StringRef message) { DebugLogWithContext(message, System::String::Empty()); }

void SystemRegistry::DebugLogWithContext(StringRef message, StringRef context)
{
    if (!DebugSwitch())
        return;
    Ref<MasterDataManager> md = Singleton<MasterDataManager>::GetInstance();
    // Silent until the master data manager exists, and in environment kinds of 2 and above; kinds
    // 0 and 1 do log.
    if (md.Get() == nullptr || md->GetData()->GetEnvironmentSettings()->environmentKind >= 2)
        return;
    StringRef part = System::String::IsNullOrEmpty(context.Get()) ? System::String::Empty() : Vantix::Format(" [{0}]", context);
    // At 1200 ms, message "ready" with context "shop" gives "1200 | ready [shop]"; an empty
    // context leaves out the brackets.
    GameLog::Info(Vantix::Format("{0} | {1}{2}", GameClock::NowMilliseconds(), message, part));
}
} // namespace Game

VANTIX_DEFINE(Game::FeatureComponent, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "FeatureComponent", Vantix::kTypePublic) {}
VANTIX_DEFINE(Game::SystemRegistry, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "SystemRegistry", Vantix::kTypePublic)
{
    VANTIX_METHOD(Update);
}
// Registered as Ambient in Game.Features, so a lookup by class name needs that name and not the
// C++ one.
VANTIX_DEFINE(Game::AmbientFeature, Game::FeatureComponent, "Assembly-CSharp.dll", "Game.Features", "Ambient", Vantix::kTypePublic)
{
    VANTIX_METHOD(Update);
}

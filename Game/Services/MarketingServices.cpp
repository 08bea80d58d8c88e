/*
 * Passes game events, levels, purchases and user ids on to an attribution tracker, a social SDK
 * and an offer wall network. AttributionService builds its name tables first, then creates a
 * lasting callback object, configures the tracker and reports the launch; TrackEvent later
 * translates through those tables. AttributionCallbacks hands over the push token once it exists
 * and logs the attribution results. AttributionService and OfferWallService normalize the same
 * kind of settings record before they read it. The tracking methods catch managed exceptions and
 * log them, so these do not reach the game code that reported the event.
 */
#include "Game/Services/MarketingServices.h"

#include <cstdlib>
#include <map>
#include <string>

#include "Game/Common/Singleton.h"
#include "Game/Core/GameLog.h"
#include "Game/Persistence/SecureStorage.h"
#include "Managed/ZavelEngine/Diagnostics/Logging.h"
#include "Managed/ZavelEngine/iOS/Notifications.h"
#include "Platform/Services/MarketingSdks.h"
#include "Platform/Vantix/VantixException.h"
#include "Platform/Vantix/VantixFormat.h"

namespace Game
{
namespace
{
constexpr int32_t kAdvertisingCategory = 10;

std::string Utf8(const StringRef& s)
{
    return s.Get() != nullptr ? s->ToUTF8() : std::string();
}

StringRef OrEmpty(const StringRef& s)
{
    return s.Get() != nullptr ? s : Vantix::Str("");
}

std::string UserId()
{
    Ref<SecureStorage> storage = Singleton<SecureStorage>::GetInstance();
    return storage.Get() != nullptr ? Utf8(storage->get_UniqueUserId()) : std::string();
}

// Normalizes a given record in place and makes a new one only for null, so the caller has to store
// the result back into its field.
Ref<PlatformIds> Fresh(Ref<PlatformIds> ids)
{
    if (ids.Get() == nullptr)
        ids = Vantix::New<PlatformIds>();
    ids->Normalize();
    return ids;
}

// Game event -> tracker event; four names map to themselves.
const std::pair<const char*, const char*> kEvents[] = {
    {"tutorial_complete", "af_tutorial_completion"}, {"purchase_done", "af_purchase"}, {"level_up", "af_level_achieved"},
    {"district_bought", "af_content_view"},           {"prestige", "af_achievement_unlocked"}, {"session_start", "session_start"},
    {"share", "share"},                               {"rate", "rate"},                         {"invite", "invite"},
};
// Per event: game parameter -> tracker parameter (3, 2, 1, 1, 1 and 4 entries).
struct ParameterMap
{
    const char* event;
    std::vector<std::pair<const char*, const char*>> names;
};
// Keyed by the game's event name, not the tracker's. Events without an entry here, such as
// prestige, are still sent, but with no values. A parameter that is not listed for its event is
// dropped.
const ParameterMap kParameters[] = {
    {"tutorial_complete", {{"step", "af_content_id"}, {"seconds", "af_duration"}, {"success", "af_success"}}},
    {"purchase_done", {{"price", "af_revenue"}, {"amount", "af_revenue"}}},
    {"level_up", {{"level", "level"}}},
    {"share", {{"channel", "channel"}}},
    {"rate", {{"stars", "stars"}}},
    {"invite", {{"channel", "channel"}, {"count", "count"}, {"source", "source"}, {"reward", "reward"}}},
};
// The push service's device token as lower-case hexadecimal text, the form the tracker takes;
// null while the service has none.
StringRef PushDeviceToken()
{
    Vantix::ArrayRef<uint8_t> bytes = ZavelEngine::iOS::NotificationServices::get_deviceToken();
    if (bytes.Get() == nullptr || bytes->Length() == 0)
        return nullptr;
    static const char kDigits[] = "0123456789abcdef";
    std::string text;
    text.reserve(static_cast<size_t>(bytes->Length()) * 2);
    for (int32_t i = 0; i < bytes->Length(); ++i)
    {
        // The high half of the byte goes first and leading zeros are kept, so each byte gives two
        // characters: 0x0A becomes "0a".
        text += kDigits[(*bytes)[i] >> 4];
        text += kDigits[(*bytes)[i] & 15];
    }
    return Vantix::Str(text.c_str());
}
} // namespace

// AttributionCallbacks::Update fetches the token through this pointer, so another source can be
// put in its place; null turns the token report off.
StringRef (*AttributionCallbacks::s_DeviceToken)() = &PushDeviceToken;

void PlatformIds::Normalize()
{
    first = OrEmpty(first);
    second = OrEmpty(second);
}

// Fills null texts and null sub-records, so that code after it can read trackerApp->first and the
// like without tests. A second run on the same record changes nothing, which matters because both
// AttributionService and OfferWallService::Initialize call it.
void MarketingSettings::Normalize()
{
    trackerDevKey = OrEmpty(trackerDevKey);
    trackerApp = Fresh(trackerApp);
    offerWallApp = Fresh(offerWallApp);
    offerWallPlacement = Fresh(offerWallPlacement);
    offerWallExtra = Fresh(offerWallExtra);
}

AttributionService::AttributionService(Ref<MarketingSettings> settings)
{
    m_Settings = settings;
    // The tables are filled outside the try block below, so TrackEvent can look names up even when
    // the tracker's setup fails.
    m_EventMap = Vantix::New<System::Collections::Generic::Dictionary<StringRef, StringRef>>();
    m_ParameterMaps = Vantix::New<System::Collections::Generic::Dictionary<StringRef, TextMap>>();
    for (const auto& [game, tracker] : kEvents)
        m_EventMap->Set(Vantix::Str(game), Vantix::Str(tracker));
    for (const ParameterMap& p : kParameters)
    {
        TextMap names = Vantix::New<System::Collections::Generic::Dictionary<StringRef, StringRef>>();
        for (const auto& [game, tracker] : p.names)
            names->Set(Vantix::Str(game), Vantix::Str(tracker));
        m_ParameterMaps->Set(Vantix::Str(p.event), names);
    }
    try
    {
        // The callback object is made before settings is tested, so it exists with null settings
        // too. In that case the exception skips the tracker calls below, including the launch
        // report.
        m_CallbackHost = ZavelEngine::GameObject::Create(Vantix::Str(kCallbackHostName));
        ZavelEngine::Object::DontDestroyOnLoad(m_CallbackHost);
        m_CallbackHost->AddComponent<AttributionCallbacks>();
        if (settings.Get() == nullptr)
            Vantix::ThrowArgumentNull("settings");
        settings->Normalize();
        // The keys, the user id and the name of the callback object are set before TrackAppLaunch,
        // so that the launch is reported with them in place.
        AttributionTracker::SetDevKey(Utf8(settings->trackerDevKey));
        AttributionTracker::SetAppId(Utf8(settings->trackerApp->first));
        AttributionTracker::SetDebug(settings->debug);
        AttributionTracker::SetCustomerUserId(UserId());
        AttributionTracker::SetCallbackHost(kCallbackHostName);
        AttributionTracker::TrackAppLaunch();
    }
    catch (const Vantix::ManagedException& e)
    {
        GameLog::Exception(e);
    }
}

void AttributionService::TrackEvent(StringRef name, TextMap parameters)
{
    try
    {
        StringRef trackerName;
        // An event without a table entry is ignored silently; most callers need not know which
        // events the tracker takes. A null name is tested first and never reaches the lookup.
        if (name.Get() == nullptr || !m_EventMap->TryGetValue(name, trackerName))
            return;
        if (trackerName.Get() == nullptr || trackerName->length == 0)
        {
            GameLog::Error(Vantix::Format("No tracker event name for {0}", name));
            return;
        }
        std::map<std::string, std::string> values;
        TextMap names;
        // Without parameters, or for an event with no parameter table, values stays empty and the
        // event is still sent.
        if (m_ParameterMaps->TryGetValue(name, names) && parameters.Get() != nullptr)
            for (auto kv : *parameters)
            {
                StringRef target;
                // Only listed parameters with a non-empty value pass. For purchase_done, price =
                // 4.99 and shop = main give just af_revenue = 4.99. When two parameters share a
                // target, as price and amount do, the one enumerated later overwrites the other.
                if (names->TryGetValue(kv.key, target) && kv.value.Get() != nullptr && kv.value->length > 0)
                    values[Utf8(target)] = Utf8(kv.value);
            }
        GameLog::Write(kAdvertisingCategory, Vantix::Format("Tracker event {0} with {1} value(s)", trackerName, static_cast<int32_t>(values.size())));
        AttributionTracker::TrackRichEvent(Utf8(trackerName), values);
    }
    catch (const Vantix::ManagedException& e)
    {
        ZavelEngine::Debug::LogException(Ref<System::Exception>(e.Object()));
    }
}

void AttributionService::TrackLevel(int32_t level)
{
    try
    {
        // Goes to the tracker directly with its own event and parameter names, so the tables used
        // by TrackEvent have no effect here.
        AttributionTracker::TrackRichEvent(kLevelEvent, {{kLevelParameter, std::to_string(level)}});
    }
    catch (const Vantix::ManagedException& e)
    {
        GameLog::Exception(e);
    }
}

void AttributionService::TrackPurchase(Ref<PurchasedProduct> product)
{
    try
    {
        // A null product raises inside the try block, so it ends as a logged exception and nothing
        // is sent. SocialService::TrackPurchase returns silently in the same case.
        if (product.Get() == nullptr)
            Vantix::ThrowArgumentNull("product");
        AttributionTracker::ValidateAndTrackPurchase(Utf8(product->productId), Utf8(product->localizedPrice),
                                                     Utf8(product->isoCurrencyCode), Utf8(product->transactionId), {});
    }
    catch (const Vantix::ManagedException& e)
    {
        ZavelEngine::Debug::LogException(Ref<System::Exception>(e.Object()));
    }
}

// Polls because the token may not be there yet: a null or empty token just means another try at
// the next call. Once one is registered, m_TokenSent ends the polling. The flag is set after
// RegisterUninstall, so an exception there leaves it clear.
void AttributionCallbacks::Update()
{
    if (m_TokenSent || s_DeviceToken == nullptr)
        return;
    StringRef token = s_DeviceToken();
    if (token.Get() == nullptr || token->length == 0)
        return;
    AttributionTracker::RegisterUninstall(Utf8(token));
    m_TokenSent = true;
}

void AttributionCallbacks::onConversionDataSuccess(StringRef message)
{
    ZavelEngine::Debug::Log(Vantix::Format("Attribution data: {0}", message));
}

void AttributionCallbacks::onConversionDataFail(StringRef message)
{
    ZavelEngine::Debug::Log(Vantix::Format("Attribution data failed: {0}", message));
}

SocialService::SocialService()
{
    try
    {
        // The first activation is passed to Init as a callback instead of following it directly,
        // since ActivateApp belongs after the initialization.
        SocialSdk::Init([] { SocialSdk::ActivateApp(); });
    }
    catch (const Vantix::ManagedException& e)
    {
        GameLog::Exception(e);
    }
}

void SocialService::ActivateApp()
{
    // Before the SDK is initialized this does nothing; the callback given to Init in the
    // constructor covers that first activation.
    if (SocialSdk::IsInitialized())
        SocialSdk::ActivateApp();
}

void SocialService::TrackPurchase(Ref<PurchasedProduct> product)
{
    try
    {
        if (!SocialSdk::IsInitialized() || product.Get() == nullptr)
            return;
        const std::string price = Utf8(product->localizedPrice);
        char* end = nullptr;
        // strtof reads a number at the start of the text and leaves end at the start when it finds
        // none; 0 is sent then. "12" gives 12.
        const float amount = std::strtof(price.c_str(), &end);
        SocialSdk::LogPurchase(end != price.c_str() ? amount : 0.0f, Utf8(product->isoCurrencyCode));
    }
    catch (const Vantix::ManagedException& e)
    {
        GameLog::Exception(e);
    }
}

OfferWallService::OfferWallService(Ref<MarketingSettings> settings, int32_t value)
{
    // Stored outside the try block, so the value is kept whether or not the network's platform
    // object exists. The constructor sets only the debug flag; connecting is left to Initialize.
    m_Value = value;
    try
    {
        if (OfferWallNetwork::PlatformObjectExists() && settings.Get() != nullptr)
            OfferWallNetwork::SetDebug(settings->debug);
    }
    catch (const Vantix::ManagedException& e)
    {
        GameLog::Exception(e);
    }
}

void OfferWallService::Initialize(Ref<MarketingSettings> settings)
{
    try
    {
        // Tested before settings, so where the platform object is missing even null settings pass
        // without a log entry.
        if (!OfferWallNetwork::PlatformObjectExists())
            return;
        if (settings.Get() == nullptr)
            Vantix::ThrowArgumentNull("settings");
        // Has to come before Connect, which reads through the three sub-records; any of them may
        // be null until then.
        settings->Normalize();
        // One text of each of the three sub-records: this platform's entries.
        OfferWallNetwork::Connect(Utf8(settings->offerWallApp->first), Utf8(settings->offerWallPlacement->first),
                                  Utf8(settings->offerWallExtra->first));
        OfferWallNetwork::SetUserId(UserId());
    }
    catch (const Vantix::ManagedException& e)
    {
        GameLog::Exception(e);
    }
}

int32_t OfferWallService::GetNetworkValue()
{
    try
    {
        if (OfferWallNetwork::PlatformObjectExists())
            return OfferWallNetwork::GetValue();
    }
    catch (const Vantix::ManagedException& e)
    {
        GameLog::Exception(e);
    }
    // Returned both when the platform object is missing and after a logged exception, so a caller
    // cannot tell these from a network value of 0.
    return 0;
}
} // namespace Game

VANTIX_DEFINE(Game::PlatformIds, System::Object, "Assembly-CSharp.dll", "Game", "PlatformIds", Vantix::kTypePublic) {}
VANTIX_DEFINE(Game::MarketingSettings, System::Object, "Assembly-CSharp.dll", "Game", "MarketingSettings", Vantix::kTypePublic) {}
VANTIX_DEFINE(Game::PurchasedProduct, System::Object, "Assembly-CSharp.dll", "Game", "PurchasedProduct", Vantix::kTypePublic) {}
VANTIX_DEFINE(Game::AttributionService, System::Object, "Assembly-CSharp.dll", "Game", "AttributionService", Vantix::kTypePublic) {}
VANTIX_DEFINE(Game::AttributionCallbacks, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "AttributionCallbacks",
              Vantix::kTypePublic)
{
    // These names are bound to the member functions, so a renamed handler has to be renamed here
    // as well. The handlers live on the object whose name the constructor of AttributionService
    // gives to the tracker.
    VANTIX_METHOD(onConversionDataSuccess);
    VANTIX_METHOD(onConversionDataFail);
}
VANTIX_DEFINE(Game::SocialService, System::Object, "Assembly-CSharp.dll", "Game", "SocialService", Vantix::kTypePublic) {}
VANTIX_DEFINE(Game::OfferWallService, System::Object, "Assembly-CSharp.dll", "Game", "OfferWallService", Vantix::kTypePublic) {}

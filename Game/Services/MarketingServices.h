// Adapters between the game and its outside marketing packages: an install-attribution tracker,
// a social-network SDK and an offer-wall network. Each takes its identifiers from a settings
// record, guards every outside call (a failing package is logged and the game goes on) and is
// created and called by the game framework on the main thread.
#pragma once

#include "Managed/ZavelEngine/Core/Behaviour.h"
#include "Platform/Vantix/VantixCollections.h"

namespace Game
{
using Vantix::Ref;
using Vantix::StringRef;

// Two texts for one platform (an application id and a key, for example).
struct PlatformIds : System::Object
{
    VANTIX_OBJECT(PlatformIds);
    VANTIX_FIELD(StringRef, first);
    VANTIX_FIELD(StringRef, second);
    void Normalize();
};

struct MarketingSettings : System::Object
{
    VANTIX_OBJECT(MarketingSettings);
    VANTIX_FIELD(StringRef, trackerDevKey);
    VANTIX_FIELD(Ref<PlatformIds>, trackerApp);   // first: store application id
    // The offer wall's connect texts (application key, secret, placement): `first` of each is
    // this platform's.
    VANTIX_FIELD(Ref<PlatformIds>, offerWallApp);
    VANTIX_FIELD(Ref<PlatformIds>, offerWallPlacement);
    VANTIX_FIELD(Ref<PlatformIds>, offerWallExtra);
    VANTIX_FIELD(bool, debug) = false;
    // Missing texts become "", missing sub-records fresh ones (after loading).
    void Normalize();
};

struct PurchasedProduct : System::Object
{
    VANTIX_OBJECT(PurchasedProduct);
    VANTIX_FIELD(StringRef, productId);
    VANTIX_FIELD(StringRef, localizedPrice); // decimal text, invariant culture
    VANTIX_FIELD(StringRef, isoCurrencyCode);
    VANTIX_FIELD(StringRef, transactionId);
};

using TextMap = Vantix::DictionaryRef<StringRef, StringRef>;

struct AttributionService : System::Object
{
    VANTIX_OBJECT(AttributionService);
    VANTIX_FIELD(Ref<MarketingSettings>, m_Settings, Vantix::kFieldPrivate);
    VANTIX_FIELD((Vantix::DictionaryRef<StringRef, StringRef>), m_EventMap, Vantix::kFieldPrivate);
    VANTIX_FIELD((Vantix::DictionaryRef<StringRef, TextMap>), m_ParameterMaps, Vantix::kFieldPrivate);
    VANTIX_FIELD(Ref<ZavelEngine::GameObject>, m_CallbackHost, Vantix::kFieldPrivate);

    static constexpr const char* kCallbackHostName = "AttributionCallbacks";
    static constexpr const char* kLevelEvent = "level_achieved";
    static constexpr const char* kLevelParameter = "level";

    // Configures the tracker with the settings and the unique user id, then reports a launch.
    explicit AttributionService(Ref<MarketingSettings> settings);
    // Events without an entry in the event map are not reported; empty values are left out.
    void TrackEvent(StringRef name, TextMap parameters);
    void TrackLevel(int32_t level);
    void TrackPurchase(Ref<PurchasedProduct> product);
};

// Registers the push device token with the tracker once it is known; writes two of the
// tracker's callback messages to the log.
struct AttributionCallbacks : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(AttributionCallbacks);
    VANTIX_FIELD(bool, m_TokenSent, Vantix::kFieldPrivate) = false;
    void Update();
    void onConversionDataSuccess(StringRef message);
    void onConversionDataFail(StringRef message);
    // The token source: the push service's token as hexadecimal text, or null while there is
    // none (tests replace it).
    static StringRef (*s_DeviceToken)();
};

struct SocialService : System::Object
{
    VANTIX_OBJECT(SocialService);
    SocialService();
    void ActivateApp();
    // Dropped until the SDK has finished initialising.
    void TrackPurchase(Ref<PurchasedProduct> product);
};

struct OfferWallService : System::Object
{
    VANTIX_OBJECT(OfferWallService);
    VANTIX_FIELD(int32_t, m_Value, Vantix::kFieldPrivate) = 0;
    OfferWallService(Ref<MarketingSettings> settings, int32_t value);
    void Initialize(Ref<MarketingSettings> settings);
    int32_t GetNetworkValue();
};
} // namespace Game

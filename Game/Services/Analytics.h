// The game's one analytics entry point: events, the user id and user properties go to the
// app-analytics SDK through its native bridge, and events are copied to the secondary backend
// (the analytics dispatcher). With the enabled flag clear the SDK is never configured and no
// event is copied. A primary-side failure is logged and the event dropped; a repeated key in the
// secondary copy is logged and its first value kept, so no analytics call throws into the game.
// Main thread only.
#pragma once

#include "Platform/Vantix/VantixArray.h"
#include "Platform/Vantix/VantixAttributes.h"
#include "Platform/Vantix/VantixString.h"

namespace Game
{
struct AnalyticsOptionSettings;
using Vantix::ArrayRef;
using Vantix::Ref;
using Vantix::StringRef;

// Marks a public field or property whose value is an analytics parameter of the given name.
struct AnalyticsParameterAttribute : System::Attribute
{
    VANTIX_OBJECT(AnalyticsParameterAttribute);
    VANTIX_FIELD(StringRef, name);
    AnalyticsParameterAttribute() = default;
    explicit AnalyticsParameterAttribute(const char* n) : name(Vantix::Str(n)) {}
};

struct Analytics : System::Object
{
    VANTIX_OBJECT(Analytics);
    VANTIX_FIELD(ArrayRef<Ref<System::Object>>, m_DefaultParameters, Vantix::kFieldPrivate);
    VANTIX_FIELD(bool, m_Enabled, Vantix::kFieldPrivate) = false;

    explicit Analytics(bool enabled);
    // Hands the SDK's option sets from the settings (null: none) and the running application's
    // bundle identifier to the native bridge; runs before the first Configure.
    static void InstallConfiguration(Ref<AnalyticsOptionSettings> settings);
    // Configures the SDK with the flag and the secure storage's user id (none when it has none).
    void Configure();
    void LogEvent(StringRef name);
    // `parameters`: name, value, name, value...
    void LogEvent(StringRef name, ArrayRef<Ref<System::Object>> parameters);
    static void SetUserId(StringRef id);
    static void SetUserProperties(ArrayRef<Ref<System::Object>> pairs);
    static void SetUserProperties(Ref<System::Object> state);
    void SetDefaultParameters(Ref<System::Object> state);
    ArrayRef<Ref<System::Object>> get_DefaultParameters() const { return m_DefaultParameters; }
    // The object's marked public fields, then its marked properties, as name, value, ...; empty
    // for none or on failure (logged).
    static ArrayRef<Ref<System::Object>> ToParameterArray(Ref<System::Object> source);

private:
    void SendPrimary(StringRef name, const ArrayRef<Ref<System::Object>>& parameters);
    void SendSecondary(StringRef name, const ArrayRef<Ref<System::Object>>& parameters);
};
} // namespace Game

// The economy's analytics events. They go through the game's analytics entry point, which sends
// them to the analytics SDK and copies them to the dispatcher's backends while forwarding is on;
// without the entry point (before start-up, in tests that leave it out) nothing is sent.
// Main thread only.
#pragma once

#include <initializer_list>
#include <utility>

#include "Game/Common/Singleton.h"
#include "Game/Services/Analytics.h"

namespace Game
{
inline void LogGameEvent(const char* name, std::initializer_list<std::pair<const char*, Ref<System::Object>>> pairs = {})
{
    Ref<Analytics> analytics = Singleton<Analytics>::GetInstance();
    if (analytics.Get() == nullptr)
        return;
    ArrayRef<Ref<System::Object>> parameters = System::Array<Ref<System::Object>>::New(static_cast<int32_t>(pairs.size() * 2));
    int32_t i = 0;
    for (const auto& [key, value] : pairs)
    {
        (*parameters)[i++] = Ref<System::Object>(Vantix::Str(key).Get());
        (*parameters)[i++] = value;
    }
    analytics->LogEvent(Vantix::Str(name), parameters);
}
} // namespace Game

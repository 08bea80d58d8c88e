// The record that configures the engine's cloud event dispatcher. The engine reads its eight
// fields directly, in declaration order, when the dispatcher starts: the order and widths are
// part of the binding. No getters, no checks, no defaults of its own: a record on which no setter
// ran reaches the engine as zeros, empty texts and an empty retry list.
#pragma once

#include "Managed/ZavelEngine/Diagnostics/Logging.h"

namespace ZavelEngine::Cloud::Service
{
struct CloudServiceConfig : System::Object
{
    VANTIX_OBJECT(CloudServiceConfig);
    VANTIX_FIELD(int32_t, m_MaxEventsPerRequest, Vantix::kFieldPrivate) = 0;
    VANTIX_FIELD(int32_t, m_MaxStoredDataAgeSeconds, Vantix::kFieldPrivate) = 0;
    VANTIX_FIELD(int32_t, m_MaxContinuousRequests, Vantix::kFieldPrivate) = 0;
    VANTIX_FIELD(int32_t, m_ContinuousRequestPauseSeconds, Vantix::kFieldPrivate) = 0;
    VANTIX_FIELD(StringRef, m_SessionHeaderKey, Vantix::kFieldPrivate);
    VANTIX_FIELD(StringRef, m_EventsKey, Vantix::kFieldPrivate);
    VANTIX_FIELD(StringRef, m_EventsUrl, Vantix::kFieldPrivate);
    VANTIX_FIELD(ArrayRef<int32_t>, m_RetryDelaysSeconds, Vantix::kFieldPrivate);

    void set_maxEventsPerRequest(int32_t v) { m_MaxEventsPerRequest = v; }
    void set_maxStoredDataAgeSeconds(int32_t v) { m_MaxStoredDataAgeSeconds = v; }
    void set_maxContinuousRequests(int32_t v) { m_MaxContinuousRequests = v; }
    void set_continuousRequestPauseSeconds(int32_t v) { m_ContinuousRequestPauseSeconds = v; }
    void set_sessionHeaderKey(StringRef v) { m_SessionHeaderKey = v; }
    void set_eventsKey(StringRef v) { m_EventsKey = v; }
    void set_eventsUrl(StringRef v) { m_EventsUrl = v; }
    void set_retryDelaysSeconds(ArrayRef<int32_t> v) { m_RetryDelaysSeconds = v; } // referenced, not copied
};
} // namespace ZavelEngine::Cloud::Service

/*
 * Lists the record's write-only properties for the runtime and pins its field layout at build
 * time.
 */
#include "Managed/ZavelEngine/Diagnostics/CloudServiceConfig.h"

#include <cstddef>

#include "Platform/Vantix/VantixMetadata.h"

using namespace Vantix;

VANTIX_DEFINE(ZavelEngine::Cloud::Service::CloudServiceConfig, System::Object, "ZavelEngine.dll", "ZavelEngine.Cloud.Service",
              "CloudServiceConfig", kTypePublic | kTypeSealed)
{
    VANTIX_PROPERTY(maxEventsPerRequest);
    VANTIX_PROPERTY(maxStoredDataAgeSeconds);
    VANTIX_PROPERTY(maxContinuousRequests);
    VANTIX_PROPERTY(continuousRequestPauseSeconds);
    VANTIX_PROPERTY(sessionHeaderKey);
    VANTIX_PROPERTY(eventsKey);
    VANTIX_PROPERTY(eventsUrl);
    VANTIX_PROPERTY(retryDelaysSeconds);
}

// The engine reads the fields at these offsets (after the 16-byte object header).
static_assert(offsetof(ZavelEngine::Cloud::Service::CloudServiceConfig, m_MaxEventsPerRequest) == 16);
// Four 4-byte fields fill bytes 16 to 31, so the fourth starts at 28 and the first reference at
// 32.
static_assert(offsetof(ZavelEngine::Cloud::Service::CloudServiceConfig, m_ContinuousRequestPauseSeconds) == 28);
static_assert(offsetof(ZavelEngine::Cloud::Service::CloudServiceConfig, m_SessionHeaderKey) == 32);
// Three 8-byte references from 32 on put the retry list at 56. Moving, widening or inserting a
// field before it stops the build here.
static_assert(offsetof(ZavelEngine::Cloud::Service::CloudServiceConfig, m_RetryDelaysSeconds) == 56);

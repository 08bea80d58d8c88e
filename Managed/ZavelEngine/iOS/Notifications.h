// ZavelEngine.iOS.LocalNotification and RemoteNotification: handle wrappers the engine makes
// without running a constructor, the native holder's pointer in the first field (zero once
// destroyed). Their finalizers release the holder. Their properties are not written yet: the
// game schedules its notifications through its own service.
#pragma once

#include <cstdint>

#include "Platform/Vantix/VantixObject.h"

namespace ZavelEngine::iOS
{
struct LocalNotification : System::Object
{
    VANTIX_OBJECT(LocalNotification);
    VANTIX_FIELD(intptr_t, m_Ptr, Vantix::kFieldPrivate) = 0;
    void Finalize();
};

struct RemoteNotification : System::Object
{
    VANTIX_OBJECT(RemoteNotification);
    VANTIX_FIELD(intptr_t, m_Ptr, Vantix::kFieldPrivate) = 0;
    void Finalize();
};
} // namespace ZavelEngine::iOS

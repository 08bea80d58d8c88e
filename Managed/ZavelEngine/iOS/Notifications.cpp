#include "Managed/ZavelEngine/iOS/Notifications.h"

#include "Platform/Vantix/VantixInternalCalls.h"

using namespace Vantix;

VANTIX_DEFINE(ZavelEngine::iOS::LocalNotification, System::Object, "ZavelEngine.dll", "ZavelEngine.iOS", "LocalNotification",
              kTypePublic | kTypeSealed) {}
VANTIX_DEFINE(ZavelEngine::iOS::RemoteNotification, System::Object, "ZavelEngine.dll", "ZavelEngine.iOS", "RemoteNotification",
              kTypePublic | kTypeSealed) {}

namespace ZavelEngine::iOS
{
void LocalNotification::Finalize()
{
    if (m_Ptr != 0)
        VANTIX_ICALL(void (*)(RtObject*), "ZavelEngine.iOS.LocalNotification::Destroy")(reinterpret_cast<RtObject*>(this));
}

void RemoteNotification::Finalize()
{
    if (m_Ptr != 0)
        VANTIX_ICALL(void (*)(RtObject*), "ZavelEngine.iOS.RemoteNotification::Destroy")(reinterpret_cast<RtObject*>(this));
}
} // namespace ZavelEngine::iOS

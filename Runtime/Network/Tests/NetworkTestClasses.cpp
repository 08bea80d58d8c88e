#include "Runtime/Network/Tests/NetworkTestClasses.h"

#include "Runtime/Loading/LoadingModule.h"
#include "Runtime/Network/Cloud/ConnectSettings.h"
#include "Runtime/Objects/ClassRegistry.h"
#include "Runtime/Objects/ObjectModule.h"

void EnsureNetworkTestClasses()
{
    static bool s_Built = false;
    if (s_Built)
        return;
    s_Built = true;
    ClassRegistry::StaticInitialize();
    QueueObjectModelClassRegistrations();
    QueueLoadingClassRegistrations();
    QueueNetworkClassRegistrations();
    RegisterQueuedObjectModelClasses();
}

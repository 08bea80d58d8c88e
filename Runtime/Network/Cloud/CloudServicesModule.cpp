#include "Runtime/Core/Callbacks/CallbackArray.h"
#include "Runtime/Network/Cloud/CloudServiceHandler.h"
#include "Runtime/EngineServices/PlayerLoopCallbacks.h"

namespace
{
// Block timers, upload polling and service-file downloads advance in the frame's cloud step; with
// no manager loaded there is nothing to step.
void UpdateCloudServices()
{
    if (CloudWebServicesManager* manager = GetCloudWebServicesManagerPtr())
        manager->Update(Cloud::CloudServiceHandler::Now());
}
void CloudServicesModuleInitialize() { GetPlayerLoopCallbacks().Set(kLoopCloudServices, &UpdateCloudServices); }
void CloudServicesModuleSecondCallback() {}
void CloudServicesModuleCleanup() { Cloud::DestroyCloudWebServicesManager(); }
} // namespace

void RegisterCloudServicesModule()
{
    GlobalCallbacks& callbacks = GlobalCallbacks::Get();
    callbacks.initialize.Register(&CloudServicesModuleInitialize);
    callbacks.second.Register(&CloudServicesModuleSecondCallback);
    callbacks.cleanup.Register(&CloudServicesModuleCleanup);
}

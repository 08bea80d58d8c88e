// Registration of the legacy networking: its three classes, the frame step of the network
// manager and the master-server client (after the behaviour updates), their quit steps, and the
// hook through which the scripting side registers each RPC method name it finds.
#include "Runtime/Core/Callbacks/CallbackArray.h"
#include "Runtime/Networking/MasterServerInterface.h"
#include "Runtime/Networking/NetworkManager.h"
#include "Runtime/Networking/NetworkScriptRPC.h"
#include "Runtime/Networking/NetworkingModule.h"
#include "Runtime/Networking/NetworkView.h"
#include "Runtime/Objects/ClassRegistry.h"
#include "Runtime/EngineServices/PlayerLoopServices.h"
#include "Runtime/EngineServices/PlayerStartupHooks.h"

// Hands over the callbacks of the three classes; the class ids and function addresses are all that
// is used here, and no manager object is created.
void QueueNetworkingClassRegistrations()
{
    ClassRegistry::QueueRegistration(NetworkManager::kClassID, &NetworkManager::RegisterClass, &NetworkManager::InitializeClass, nullptr,
                                     &NetworkManager::CleanupClass);
    ClassRegistry::QueueRegistration(NetworkView::kClassID, &NetworkView::RegisterClass, &NetworkView::InitializeClass, nullptr,
                                     &NetworkView::CleanupClass);
    ClassRegistry::QueueRegistration(MasterServerInterface::kClassID, &MasterServerInterface::RegisterClass,
                                     &MasterServerInterface::InitializeClass, nullptr, &MasterServerInterface::CleanupClass);
}

namespace
{
// Both objects are looked up every frame, so either may be absent without stopping the other's
// step. The network manager runs first.
void UpdateNetworkManagers()
{
    if (NetworkManager* manager = GetNetworkManagerPtr())
        manager->ProcessFrame();
    if (MasterServerInterface* master = GetMasterServerInterfacePtr())
        master->ProcessFrame();
}

void ShutdownNetworkOnQuit()
{
    if (NetworkManager* manager = GetNetworkManagerPtr())
        manager->ShutdownOnQuit();
    if (MasterServerInterface* master = GetMasterServerInterfacePtr())
        master->ShutdownOnQuit();
}

// Fills the two hook slots and installs the RPC name hook. NetworkingModuleCleanup has to undo all
// three, so a hook added here needs its counterpart there.
void NetworkingModuleInitialize()
{
    GetPlayerLoopServices().updateNetworkManagers = &UpdateNetworkManagers;
    GetPlayerStartupHooks().disconnectNetwork = &ShutdownNetworkOnQuit;
    InstallRPCNameRegistration();
}
void NetworkingModuleSecondCallback() {}
// A slot is cleared only if it still holds this module's function. If something else has replaced
// it since, that newer hook stays in place.
void NetworkingModuleCleanup()
{
    if (GetPlayerLoopServices().updateNetworkManagers == &UpdateNetworkManagers)
        GetPlayerLoopServices().updateNetworkManagers = nullptr;
    if (GetPlayerStartupHooks().disconnectNetwork == &ShutdownNetworkOnQuit)
        GetPlayerStartupHooks().disconnectNetwork = nullptr;
    RemoveRPCNameRegistration();
}
} // namespace

// Nothing is hooked up yet at this point: only the three callbacks are registered, and the slots
// are filled when the initialize callback runs.
void RegisterNetworkingModule()
{
    GlobalCallbacks& callbacks = GlobalCallbacks::Get();
    callbacks.initialize.Register(&NetworkingModuleInitialize);
    callbacks.second.Register(&NetworkingModuleSecondCallback);
    callbacks.cleanup.Register(&NetworkingModuleCleanup);
}

#include "Runtime/Core/Callbacks/CallbackArray.h"
#include "Runtime/Network/Web/WWWAssetBundleStream.h"
#include "Runtime/Network/Web/WebRequest.h"
#include "Runtime/EngineServices/PlayerLoopCallbacks.h"
#include "Runtime/EngineServices/PlayerLoopServices.h"

namespace
{
// Finished transfers hand their completions to the main thread, in the frame's web-request step.
void RunWebRequestCompletions() { WebRequestModule::RunMainThreadCompletions(); }
// The frame's download upkeep: downloads whose bundle data is all in become done.
void UpdateWWWDownloads() { WWWAssetBundleStream::StepAll(); }
void WebRequestModuleInitialize()
{
    WebRequestModule::Initialize();
    GetPlayerLoopCallbacks().Set(kLoopWebRequests, &RunWebRequestCompletions);
    GetPlayerLoopServices().updateWebDownloads = &UpdateWWWDownloads;
}
void WebRequestModuleSecondCallback() {}
void WebRequestModuleCleanup()
{
    if (GetPlayerLoopCallbacks().slots[kLoopWebRequests].plain == &RunWebRequestCompletions)
        GetPlayerLoopCallbacks().Set(kLoopWebRequests, nullptr);
    if (GetPlayerLoopServices().updateWebDownloads == &UpdateWWWDownloads)
        GetPlayerLoopServices().updateWebDownloads = nullptr;
    WebRequestModule::Shutdown();
    WWWAssetBundleStream::UnlinkAll();
}
} // namespace

// The shell's connection is handed over separately (WebRequestModule::ConnectShell): the shell
// sits above the engine, so the engine cannot name it.
void RegisterWebRequestModule()
{
    GlobalCallbacks& callbacks = GlobalCallbacks::Get();
    callbacks.initialize.Register(&WebRequestModuleInitialize);
    callbacks.second.Register(&WebRequestModuleSecondCallback);
    callbacks.cleanup.Register(&WebRequestModuleCleanup);
}

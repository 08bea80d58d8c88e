#include "Runtime/Core/Callbacks/CallbackArray.h"
#include "Runtime/Network/Web/WebRequest.h"

namespace
{
void WebRequestModuleInitialize() { WebRequestModule::Initialize(); }
void WebRequestModuleCleanup() { WebRequestModule::Shutdown(); }
} // namespace

// The shell's connection is handed over separately (WebRequestModule::ConnectShell): the shell
// sits above the engine, so the engine cannot name it.
void RegisterWebRequestModule()
{
    GlobalCallbacks& callbacks = GlobalCallbacks::Get();
    callbacks.initialize.Register(&WebRequestModuleInitialize);
    callbacks.cleanup.Register(&WebRequestModuleCleanup);
}

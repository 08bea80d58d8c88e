// Start-up of the scripting bridge's engine side: its classes for the class queue, and the hooks
// the object model and the persistent manager leave open for it (managed wrappers and their GC
// handles; script behaviours that learn their script before their data is read).
#pragma once

void QueueScriptingClassRegistrations();
// Installs both hooks; the module's initialisation calls it.
void InstallScriptingEngineHooks();
void RemoveScriptingEngineHooks();
void InitializeScriptingModule();
void CleanupScriptingModule();

// Connects the loading layer to the persistent manager: bundle loading's narrow persistence
// interface answered by the manager, companion files read whole as ResourceImages, and the
// manager's (and the whole-file images') file reads routed through the engine's virtual file
// system, so serialized files inside "archive:/" mounts and "mem:" folders open.
#pragma once

// Installs all of it; main thread, after CreatePersistentManager. False (reported) when there is
// no persistent manager. The installed objects live for the whole run, so files opened through
// them may outlive an uninstall.
bool InstallLoadingPersistence();
// Removes what InstallLoadingPersistence installed (hooks replaced since are left alone). Call
// before CleanupPersistentManager.
void UninstallLoadingPersistence();

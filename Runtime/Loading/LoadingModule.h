// Explicit registration of the loading module's engine classes (called by the generated class
// list at start-up, and by tests).
#pragma once

// Queues RuntimeInitializeOnLoadManager, PlayerSettings, AssetBundle, AssetBundleManifest and
// PreloadData with the class registry.
void QueueLoadingClassRegistrations();

// Internal calls of ZavelEngine.PlayerPrefs over the platform preference store, and the
// application facts the platform layer knows (version, bundle identifier, install mode, system
// language, reachability). The start-up list registers them.
#pragma once

void RegisterPreferenceInternalCalls();

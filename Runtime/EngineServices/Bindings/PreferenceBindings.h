// Internal calls of ZavelEngine.PlayerPrefs over the platform preference store (the start-up
// list registers them).
#pragma once

void RegisterPreferenceInternalCalls();

// Internal calls of ZavelEngine.SystemInfo, Screen, QualitySettings and TouchScreenKeyboard (the
// start-up list registers them).
#pragma once

void RegisterSystemBindingsInternalCalls();
void RegisterKeyboardBindingsInternalCalls();
// Forgets the cached memory size.
void ResetSystemBindingsForTests();

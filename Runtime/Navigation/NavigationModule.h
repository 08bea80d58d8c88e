// The navigation module's place in the engine's global start-up and shutdown lists.
#pragma once

// Navigation needs nothing at start-up or shutdown; its callbacks still take their entries.
void RegisterNavigationModule();

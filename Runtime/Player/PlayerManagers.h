// Connects the player loop and the start-up to the managers the player builds in its manager
// families (input, screen, GUI events, touches, the director, preferences). Start-up installs
// them; tests of the loop alone leave them out.
#pragma once

// Fills PlayerLoopServices, PlayerStartupHooks and the director's loop slots.
void InstallPlayerManagerServices();

// The player's own engine classes (time manager, build settings) and the wiring of the modules
// that the player loop calls through its callback table.
#pragma once

void QueuePlayerClassRegistrations();
// Fills the loop's slots from the modules linked into the program (3D and 2D physics). Start-up
// calls it after the class init callbacks; the hooks are read at call time, so a module that
// creates its world later still runs.
void FillPlayerLoopCallbacksFromModules();

// The lighting module's services to the graphics module's halo, flare and render-settings
// managers; installed with the module's start-up.
#pragma once

void InstallLightingServices();
void RemoveLightingServices();

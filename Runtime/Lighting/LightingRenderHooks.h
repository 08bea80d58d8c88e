// The lighting module's render-loop hooks (light culling, per-object lists, per-light shader
// values) and the renderer access the lighting manager needs; installed at module start-up.
#pragma once

void InstallLightingRenderHooks();
void RemoveLightingRenderHooks();

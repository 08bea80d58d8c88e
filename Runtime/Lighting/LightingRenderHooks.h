// The lighting module's render-loop hooks (light culling, per-object lists, per-light shader
// values) and the renderer access the lighting manager needs; installed at module start-up.
#pragma once

struct ActiveLights;
struct CullResults;

void InstallLightingRenderHooks();
// The lights culled for a view (null before culling or without lights).
const ActiveLights* LightingActiveLights(const CullResults& results);
void RemoveLightingRenderHooks();

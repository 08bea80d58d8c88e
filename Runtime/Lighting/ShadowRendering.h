// The render loop's shadow hooks: the main directional light's shadow map before the opaque
// queue, and the camera's cache of its surfaces.
#pragma once

class Camera;
struct CullResults;

void RenderShadowMapsHook(Camera& camera, CullResults& results);
void ClearShadowMapCacheHook(Camera& camera);
void DestroyShadowMapCacheHook(void* cache);

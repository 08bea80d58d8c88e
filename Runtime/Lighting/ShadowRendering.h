// The render loop's shadow hooks: the main directional light's shadow map before the opaque
// queue, and the camera's cache of its surfaces.
#pragma once

#include <vector>

#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Vector4.h"

class Camera;
class GfxDevice;
struct CullResults;
namespace Shaders { struct ShaderPassContext; }

// What the lit passes of one light read of its shadow map this frame.
struct LightShadowBinding
{
    int lightIndex = -1; // in the camera's active lights
    int texture = 0;     // the packed-depth map's texture id
    Matrix4x4f worldToShadow;
    Vector4f shadowData;
    int lightType = 0, shadowType = 0, projection = 1;
    bool screenSpace = false; // texture is the collected screen-space attenuation
};

// The frame's bindings kept with the camera's culled lights (null before light culling).
std::vector<LightShadowBinding>* LightingShadowBindings(const CullResults& results);
// The shadow values of the pass lighting `lightIndex`: its map, matrix and strength, or "no
// shadows" when the light has no map this frame.
void ApplyLightShadows(const CullResults& results, int lightIndex, GfxDevice& device, Shaders::ShaderPassContext& context);

void RenderShadowMapsHook(Camera& camera, CullResults& results);
void ClearShadowMapCacheHook(Camera& camera);
void DestroyShadowMapCacheHook(void* cache);
// Frees the screen-space shadow collector's shader and material (module clean-up, tests).
void ReleaseScreenSpaceShadowCollector();

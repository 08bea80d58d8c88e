// Shadows of the forward loop: while it walks its objects the opaque run gathers, per
// shadow-casting light, the bounds of the objects that receive that light's shadows; before
// drawing it has each light's map made (or taken from this frame's maps) and keeps what the lit
// passes read of it. Main thread.
//
//   per object: BoundsInShadowRange -> AddForwardShadowReceiver (main light, then local lights)
//   after the objects: FinishForwardShadowRecords (receiver bounds grown, lights out of range dropped)
//   drawing: RenderForwardShadowMap per record -> per lit pass SetShadowMapProperties
#pragma once

#include <cstdint>

#include "Runtime/Camera/Camera.h"
#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Math/Vector4.h"
#include "Runtime/Meshes/MeshTypes.h"

class GfxDevice;
class SharedLightData;
struct CullResults;
struct ShaderKeywordSet;
namespace Shaders { struct ShaderPassContext; }

// The region whose objects can receive shadows: the side of the shadow-distance plane the camera
// is on, or, for cascades fitted to a sphere, the sphere (a box whose centre lies within the
// inner radius counts without a further test).
struct ShadowCullingData
{
    Plane plane;
    bool useSphere = false;
    Vector3f sphereCenter{0, 0, 0};
    float sphereRadius = 0.0f;
    float sphereInnerRadiusSq = 0.0f;
};
bool BoundsInShadowRange(const ShadowCullingData& data, const AABB& box);
// The camera's region: objects nearer than the shadow distance along the view direction.
ShadowCullingData MakeCameraShadowCullingData(const Camera& camera, float shadowDistance);

// One shadow-casting light of a forward run: which light, the receivers' bounds and, once its
// map is made, the map and the values its receivers read.
struct ForwardShadowRecord
{
    int32_t lightIndex = -1;                 // in the cull results' lights
    const SharedLightData* light = nullptr;
    int32_t textureID = 0;                   // the map (0 until made)
    int32_t textureDimension = 0;
    int32_t textureWidth = 0, textureHeight = 0; // 0 when the map's size is unknown
    Matrix4x4f worldToShadow;
    Vector4f shadowData{1, 0, 0, 1};         // strength and fade ("_LightShadowData")
    Vector3f receiverMin{0, 0, 0}, receiverMax{0, 0, 0};
    bool stereoOnly = false;                 // a screen-space texture of this camera's eye pass
    int32_t passTexture = 0;                 // handed back to the pool when the run ends (0: none)
};

struct ForwardShadows
{
    ForwardShadowRecord main;                // light -1: no main shadow light met
    dynamic_array<ForwardShadowRecord> additional{kMemTempAlloc};
    float shadowDistance = 0.0f;
    Matrix4x4f worldToCamera;

    void Clear();
    // The record of a light (main or additional), or null.
    const ForwardShadowRecord* Find(int32_t lightIndex) const;
    bool Empty() const { return main.lightIndex < 0 && additional.empty(); }
};

// A receiver of the object's main light grows the main record (the first shadow-casting main
// light met becomes it); a receiver of another light grows or appends that light's record. A
// local light whose whole range lies past the shadow distance gets no record.
void AddForwardShadowReceiver(ForwardShadows& shadows, int32_t lightIndex, const SharedLightData& light, bool asMainLight, const AABB& box);
// Grows every record's receiver bounds by 0.01 on each side (the map is fitted to them).
void FinishForwardShadowRecords(ForwardShadows& shadows);

// Has the light's map made for this camera (the lighting module takes this frame's map when it
// has one) and keeps the map, its matrix and shadow values in the record. False (and the record
// without a map) when the light draws unshadowed.
bool RenderForwardShadowMap(Camera& camera, const CullResults& results, ForwardShadowRecord& record, bool softShadows,
                            Shaders::ShaderPassContext& context);
// What a lit pass reads of a light's map: "_ShadowMapTexture", "_LightPositionRange" (point
// lights), "zavel_LightmapFade" and "_LightShadowData", and the four texel offsets
// "_ShadowOffsets0..3" of the map's size.
void SetShadowMapProperties(const SharedLightData& light, const ForwardShadowRecord& record, GfxDevice& device,
                            Shaders::ShaderPassContext& context);
// The no-shadow keyword state (SHADOWS_OFF alone).
void ResetShadowKeywords(ShaderKeywordSet& keywords);
// The keywords of a directional light's hard shadows drawn into a shadow map: SHADOWS_DEPTH, with
// SHADOWS_SPLIT_SPHERES for the stable-fit projection and SHADOWS_NATIVE where the device has
// native shadow maps (SHADOWS_SINGLE_CASCADE is left as it is).
void SetDirectionalHardShadowKeywords(ShaderKeywordSet& keywords);
// The shadow keywords of `from` put back into `keywords` (the others stay).
void RestoreShadowKeywords(ShaderKeywordSet& keywords, const ShaderKeywordSet& from);

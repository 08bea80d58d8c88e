// What culling produces for one camera and frame: the culling parameters, the visible renderers
// in culling order, the per-object light lists and the lighting module's slot. Valid from the
// end of Camera::Cull until the camera's render releases the results.
#pragma once

#include <cstdint>

#include "Runtime/Camera/Camera.h"
#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Graphics/RenderLoopHooks.h"
#include "Runtime/Graphics/RendererScene.h"
#include "Runtime/Math/Vector4.h"
#include "Runtime/Meshes/MeshTypes.h"

class BaseRenderer;
class Shader;

enum { kMaxCullingPlanes = 10 };

enum LayerCullMode
{
    kLayerCullNone = 0,
    kLayerCullPlanar = 1,
    kLayerCullSpherical = 2,
};

struct CullingParameters
{
    bool isOrthographic = false;
    Vector3f lodPosition{0, 0, 0};
    float lodFieldOfView = 60.0f;
    float lodOrthoSize = 5.0f;
    int32_t cameraPixelHeight = 0;
    Plane cullingPlanes[kMaxCullingPlanes];
    int32_t cullingPlaneCount = 0;
    uint32_t cullingMask = 0xFFFFFFFFu;
    float layerFarCullDistances[32] = {};
    int32_t layerCullMode = kLayerCullNone;
    // The planes four at a time (x of four planes, then y, z and distance), the last plane
    // repeated to fill the final group: the box test treats four planes per step.
    Vector4f cullingPlanesTransposed[(kMaxCullingPlanes + 3) / 4][4];
    int32_t packedGroupCount = 0;
    Matrix4x4f worldToClipMatrix;
    Vector3f position{0, 0, 0};
    // Normal of the planar layer-distance planes: the far plane's (pointing back at the camera).
    Vector3f layerCullNormal{0, 0, -1};
    // Current LOD visibility bytes per LOD group (bit i = level i visible); null without LOD.
    const uint8_t* lodVisibility = nullptr;
    const float* lodFades = nullptr;
    size_t lodGroupCount = 0;
    // The request's own visibility test and its value (renders to a cube map pass one).
    CustomCullingCallback customCull = nullptr;
    int32_t customCullUserValue = 0;

    // Copies the planes in and packs them.
    void SetPlanes(const Plane* planes, int count);
};

struct VisibleRenderer
{
    Matrix4x4f worldMatrix;
    AABB worldAABB;
    AABB localAABB;
    int32_t transformType = 0;
    float lodFade = 0.0f;
    BaseRenderer* renderer = nullptr;
    // Set by the light lists when a light of the later runs touches the renderer.
    bool lateLights = false;
};

// One renderer list handed to scene culling: nodes and their boxes, parallel arrays.
struct CullingList
{
    const RendererSceneNode* nodes = nullptr;
    const AABB* boxes = nullptr;
    size_t count = 0;
};

enum SceneCullingListIndex
{
    kCullListScene = 0,
    kCullListSceneIntermediate = 1,
    kCullListCameraIntermediate = 2,
    kCullListTerrainTrees = 3,
    kCullListCount = 4,
};

struct CullResults
{
    CullResults();
    ~CullResults();
    CullResults(const CullResults&) = delete;
    CullResults& operator=(const CullResults&) = delete;

    CullingParameters parameters;
    CullingList lists[kCullListCount];
    // The terrains' mesh trees for this camera (kCullListTerrainTrees points here): persistent
    // renderers owned by the terrains, copied in as nodes each culling.
    dynamic_array<RendererSceneNode> terrainTreeNodes{kMemTempJobAlloc};
    dynamic_array<AABB> terrainTreeBounds{kMemTempJobAlloc};
    // Visible indices per list, in ascending order.
    dynamic_array<int32_t> visibleIndices[kCullListCount];
    dynamic_array<VisibleRenderer> visibleNodes{kMemDynamicArray};
    // Renderers whose game object wants "OnWillRenderObject".
    dynamic_array<BaseRenderer*> willRenderObject{kMemDynamicArray};
    ObjectLightLists objectLights;
    // The lighting module's culled lights for this view (RenderLoopHooks::cullLights).
    void* lighting = nullptr;
    // Set by the light culling: shadows are on, screen-space shadows are used and some directional
    // light casts shadows, so a forward frame renders the camera's depth texture for the
    // collector to read.
    bool screenSpaceShadowDepth = false;
    Shader* replacementShader = nullptr;
    int32_t replacementTagID = -1;
    int32_t renderingPath = kRenderPathForward;
    bool shadowCulling = false;
    bool cullingComplete = false;
};

// The CPU side the deferred loops share: the per-layer stencil bits of the geometry pass, the
// stencil reference of an object, the shadow-distance test and the object order, and the split of
// a camera's opaque objects into those a deferred pass draws and the forward leftovers. No device
// of this engine reports deferred shading support, so cameras render forward; these pieces are
// what a deferred loop builds on.
#pragma once

#include <cstdint>

#include "Runtime/Camera/RenderLoop.h"
#include "Runtime/Math/Vector3.h"

// Element 0: the mask of layers that need a bit; 1..32: the stencil bit of layer i - 1 or -1;
// 33: how many layers the mask has.
struct LayerStencilTable
{
    int32_t entries[34] = {};
    uint32_t Mask() const { return (uint32_t)entries[0]; }
    int BitOfLayer(int layer) const { return layer >= 0 && layer < 32 ? entries[layer + 1] : -1; }
    int LayerCount() const { return entries[33]; }
};

enum DeferredStencilBits : uint32_t
{
    kStencilLayerBits = 0x0F,
    kStencilLightVolume = 0x10,
    kStencilBeyondShadowDistance = 0x20,
    kStencilNotBaked = 0x40,
    kStencilDeferredObject = 0x80,
    kStencilGeometryWriteMask = 0xEF,
};

// The first four layers of the mask get bits 3, 2, 1, 0 in layer order; later ones none.
void BuildLayerStencilTable(LayerStencilTable& table, uint32_t layerMask);
// The bits of the layers a light with this culling mask does not light (0 for all layers).
uint32_t LightExcludedStencilBits(uint32_t lightCullingMask, const LayerStencilTable& table);
// The geometry pass's reference for one object.
uint32_t DeferredStencilReference(bool notBaked, bool beyondShadowDistance, int layer, const LayerStencilTable& table);
// True when the box lies wholly beyond the shadow distance along the view axis.
bool BeyondShadowDistance(float viewDepth, const Vector3f& extent, const Vector3f& viewAxis, float shadowDistance);

// The geometry pass's object order. Ties that the keys leave open fall to the visible node and
// the material slot, so the order is total and the same with any number of sort workers.
bool CompareDeferredRenderObjects(bool useDistanceBucket, const DrawCandidate& a, const DrawCandidate& b);
void SortDeferredRenderObjects(dynamic_array<DrawCandidate>& objects, bool useDistanceBucket);

// The legacy loop's order: the same keys, except that equal distances of one material put the
// larger sorting value first.
bool CompareLegacyRenderObjects(bool useDistanceBucket, const DrawCandidate& a, const DrawCandidate& b);
void SortLegacyRenderObjects(dynamic_array<DrawCandidate>& objects, bool useDistanceBucket);

// Objects whose shader has a pass of the DEFERRED light mode go to `deferred`, the others (their
// records unchanged) to `leftovers`; both keep the input order.
void SplitDeferredObjects(const dynamic_array<DrawCandidate>& objects, dynamic_array<DrawCandidate>& deferred,
                          dynamic_array<DrawCandidate>& leftovers, int lightMode = kPassDeferred);

// The legacy deferred loop: a normals-and-specular pass (PREPASSBASE passes) into a pooled texture
// sharing the target's depth, the light buffer, and a final pass (PREPASSFINAL passes) that reads
// it as "_LightBuffer". Lights are not drawn into it here, so the frame reads the unlit buffer:
// white, or black in HDR. Objects without a PREPASSBASE pass go to `leftovers`.
void RenderLegacyDeferredLoop(RenderLoop& loop, const dynamic_array<DrawCandidate>& opaqueObjects, dynamic_array<DrawCandidate>& leftovers);

// [SECTION] The light pass: how one light is drawn into the lighting buffer.
enum DeferredLightType { kDeferredLightSpot = 0, kDeferredLightDirectional = 1, kDeferredLightPoint = 2, kDeferredLightArea = 3 };

// 2 for area lights; a lightmapped light: 1 when mixed (lightmapping 1), else 2; otherwise 0.
int DeferredLightBakedMode(int type, bool actuallyLightmapped, int lightmapping);

struct DeferredLightPlan
{
    bool asQuad = false;        // a full-screen rectangle instead of the light's volume
    bool markVolume = false;    // a stencil pass marks the pixels inside the volume first
    uint32_t layerBits = 0;     // stencil bits of the layers the light does not light
    int passCount = 1;
    uint32_t references[2] = {0x80, 0x80};
    uint32_t readMask = 0x80;
    uint32_t writeMask = 0xFF;
    bool zeroMarkedBit = false; // after marking, the light pass clears bit 0x10 again
    int cullMode = 2;           // 1 front faces culled (volume seen from inside), 2 back faces
    int depthCompare = 4;       // 5 greater (inside the volume), 4 less-equal
};
DeferredLightPlan PlanDeferredLight(int type, int bakedMode, bool intersectsNear, bool intersectsFar, uint32_t cullingMask,
                                    const LayerStencilTable& table);
// The light's cookie/attenuation matrix (_LightMatrix0); area lights take none (identity).
Matrix4x4f DeferredLightMatrix(int type, const Matrix4x4f& worldToLocal, float cookieSize, float spotCotangent, float range);

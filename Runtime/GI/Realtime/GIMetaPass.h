// The GI meta pass: the albedo and emission of a system's renderers, drawn with their materials'
// "META" passes over the unit square of the system's realtime-lightmap space, read back, grown
// into the empty texels around them (dilation) and halved to the system's size. The solver reads
// the result per texel. Main thread, with a graphics device.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "Runtime/Math/Vector4.h"

class Material;
namespace Quarnelle
{
struct RuntimePass;
}
class EnlightenSceneMapping;
struct Hash128;

// One object drawn into a system's picture.
struct GIMetaObject
{
    int32_t instanceID = 0;                   // a MeshRenderer or a Terrain
    Vector4f lightmapST{1, 1, 0, 0};          // its realtime-lightmap UVs' scale (x, y) and offset (z, w) in the system
    float mainTextureScale[2] = {1, 1};       // terrains: the material's "_MainTex" while drawn
    float mainTextureOffset[2] = {0, 0};
};

// The meta objects of a system: its renderers in mapping order with their rectangles; a terrain
// chunk also carries its rectangle of the terrain's texture and takes the terrain's own
// real-time lightmap scale and offset into its rectangle (needs the terrain module).
std::vector<GIMetaObject> CollectSystemMetaObjects(const EnlightenSceneMapping& mapping, const Hash128& system);

enum GIMetaFlags : uint32_t
{
    kGIMetaAlbedo = 1,
    kGIMetaRealtimeEmission = 2,
    kGIMetaBakedEmission = 4,
    kGIMetaSwapVertexControl = 8, // vertex control (1, 0, 0, 0) instead of (0, 1, 0, 0)
};

// Material GI flags (the material's lightmap flags).
enum GIMaterialFlags : uint32_t
{
    kGIMaterialRealtimeEmissive = 1,
    kGIMaterialBakedEmissive = 2,
    kGIMaterialEmissionIsBlack = 4,
};

// Renders width x height (both even when halving) and, with post-processing, writes
// (width >> halvings) x (height >> halvings) RGBA texels to `destination` after the dilation
// passes; without it the width x height picture as rendered. `texelIds` (width x height, or
// null) keeps dilation inside each id's texels. False without a usable device (albedo reports
// it) or a render texture.
bool RenderGIAlbedo(int width, int height, const GIMetaObject* objects, size_t count, uint8_t* destination, int halvings,
                    int dilationPasses, uint32_t metaFlags, bool postProcess, const uint32_t* texelIds);
bool RenderGIEmission(int width, int height, const GIMetaObject* objects, size_t count, uint8_t* destination, int halvings,
                      int dilationPasses, uint32_t metaFlags, bool postProcess, const uint32_t* texelIds);

// The last pass of the material's active sub-shader with light mode "META", searching from the
// end, and its index; false (null and -1) without a shader or such a pass.
bool FindMetaPass(const Material& material, const Quarnelle::RuntimePass*& pass, int& index);
// The index FindMetaPass finds, or -1.
int GetMetaPassIndex(const Material& material);

// One dilation pass from `source` into `destination` (both width x height RGBA): a covered texel
// (alpha not 0) stays; an empty one takes its covered neighbours' colours weighted by alpha.
void DilateGIImage(const uint8_t* source, uint8_t* destination, int width, int height, const uint32_t* texelIds);
// Halves an RGBA image in place (2 x 2 averages, rows packed at half the width).
void HalveGIImage(uint8_t* image, int width, int height);
// Dilation passes, then halvings, into `destination`.
void PostProcessGIImage(const uint8_t* image, int width, int height, int halvings, int dilationPasses, const uint32_t* texelIds,
                        uint8_t* destination);

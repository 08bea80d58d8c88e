// The per-camera render loop: the dispatch that turns culling output into opaque and transparent
// draw candidates and runs the loops in order (opaque, skybox, transparent), and the forward loop
// that picks shader passes by light mode, sorts them with total orders and draws them through the
// draw-call batcher. Main thread; the pass sort runs as jobs.
#pragma once

#include <cstdint>

#include "Runtime/Camera/CameraMatrices.h"
#include "Runtime/Camera/Rectf.h"
#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Vector3.h"

class Camera;
class Material;
class Shader;
class RenderTexture;
struct CullResults;
struct VisibleRenderer;

enum { kOpaqueQueueEnd = 2501, kQueueRangeEnd = 5000, kTransparentQueueThreshold = 2500 };

// Light modes of shader passes.
enum PassLightMode
{
    kPassAlways = 0,
    kPassVertex = 1,
    kPassVertexLM = 2,
    kPassVertexLMRGBM = 3,
    kPassForwardBase = 4,
    kPassForwardAdd = 5,
    kPassPrepassBase = 6,
    kPassPrepassFinal = 7,
    kPassShadowCaster = 8,
    kPassShadowCollector = 9,
    kPassDeferred = 10,
    kPassMeta = 11,
};

// One per visible renderer and material slot.
struct DrawCandidate
{
    Material* material = nullptr;
    int16_t queue = 0;
    uint16_t subMeshIndex = 0;
    // Low 15 bits: sub-shader (0x7FFF none chosen); bit 15: odd negative scale.
    uint16_t subShaderWord = 0x7FFF;
    uint16_t materialIndex = 0;
    uint32_t lightmapIndices = 0xFFFFFFFFu;
    int32_t staticBatchIndex = 0;
    float distance = 0.0f;
    float viewDepth = 0.0f;
    const VisibleRenderer* visibleNode = nullptr;
    int32_t visibleIndex = 0;
    Shader* shader = nullptr;
    uint16_t sortingFudge = 0;
    uint32_t layeringValue = 0;
};

enum BuiltinRenderTextureType
{
    kBuiltinRTCurrentActive = 1,
    kBuiltinRTCameraTarget = 2,
    kBuiltinRTDepth = 3,
    kBuiltinRTDepthNormals = 4,
    kBuiltinRTCount = 15,
};

// A pass to draw: the object's index in its list and the pass key (bits 0-7 the pass index,
// bits 8-15 the light mode, bit 24 the object's first pass, bit 25 the object has several).
struct ForwardPassRecord
{
    uint32_t objectIndex = 0;
    uint32_t key = 0;
};
enum { kPassKeyFirstPass = 1u << 24, kPassKeySeveralPasses = 1u << 25 };

// The forward loop's working arrays (pass records, per-object light counts, sort keys), kept with
// the camera's render loop so that a frame allocates nothing per object once they have grown.
struct ForwardLoopScratch;

struct RenderLoop
{
    Camera* camera = nullptr;
    CullResults* cull = nullptr;
    Matrix4x4f worldToCamera;
    Rectf viewport;
    Vector3f position{0, 0, 0};
    bool sortByViewDepth = false;
    bool skipRenderables = false;
    bool hasReplacementShader = false;
    int queueRangeStart = 0;
    int queueRangeEnd = kOpaqueQueueEnd;
    dynamic_array<DrawCandidate> opaqueObjects{kMemDynamicArray};
    dynamic_array<DrawCandidate> transparentObjects{kMemDynamicArray};
    RenderTexture* builtinTextures[kBuiltinRTCount] = {};
    // Taken by a running forward loop (a nested one makes its own).
    ForwardLoopScratch* forwardScratch = nullptr;
    // The matrices and set-up flags of the camera's render in progress, for setting the camera up
    // again after the forward loop drew shadow maps (unset: the camera's own, target bound).
    bool hasSetup = false;
    CameraMatrices setup;
    int setupFlags = 0;
};

RenderLoop* CreateRenderLoop(Camera& camera);
void DestroyForwardLoopScratch(ForwardLoopScratch* scratch);
void DestroyRenderLoop(RenderLoop* loop);

// Fills the camera data and the two candidate lists from the cull results.
void BuildDrawCandidates(RenderLoop& loop, CullResults& cull);
void RenderLoopDispatch(RenderLoop& loop, int renderingPath, CullResults& cull, bool skipRenderables);
// What a deferred loop did not draw, through the forward loop (batches broken, no clear; the
// deferred shading path's fog off meanwhile), then into the depth-normals texture.
struct DeferredLoopOutputs;
void RenderForwardDeferredLeftovers(RenderLoop& loop, dynamic_array<DrawCandidate>& leftovers, const DeferredLoopOutputs& deferred, int renderingPath);
// After a deferred loop: forward-drawn objects also into the depth texture (not for leftovers) and
// the depth-normals texture, as the camera's depth-texture mode asks.
void UpdateDepthTexturesWithForwardObjects(RenderLoop& loop, const dynamic_array<DrawCandidate>& objects, const DeferredLoopOutputs& deferred,
                                           bool fromDeferred, bool restoreTarget);
void RenderForwardLoop(RenderLoop& loop, dynamic_array<DrawCandidate>& objects, bool opaque, bool forceBatchBreaks, bool clearTarget,
                       int cameraSetupFlags);


// The total orders of the forward loop. Opaque: front to back within layer and queue, grouped by
// state; transparent: back to front. Equal records cannot exist (the object index decides).
bool ForwardOpaqueLess(const ForwardPassRecord& a, const ForwardPassRecord& b, const DrawCandidate* objects, bool distanceSort);
bool ForwardTransparentLess(const ForwardPassRecord& a, const ForwardPassRecord& b, const DrawCandidate* objects);
// Sorts with jobs (the same order with any worker count).
void SortForwardPassRecords(dynamic_array<ForwardPassRecord>& records, const DrawCandidate* objects, bool opaque, bool distanceSort);

// Applies pass `pass` of the candidate's sub-shader: the material's own pass when that is its
// shader's active sub-shader, else the pass of the chosen shader and sub-shader (replacement)
// with the material's values. Answers the pass's vertex channels (Material::SetPass); null when
// nothing could be applied.
namespace Shaders { struct ShaderPassContext; }
namespace Quarnelle { struct RuntimePass; class RuntimeShader; }
class GfxDevice;
struct ChannelAssignment;
const ChannelAssignment* SetCandidatePass(const DrawCandidate& o, int pass, const Shaders::ShaderPassContext& context, GfxDevice& device);
// The flags of the pass SetCandidatePass applies (bit 0: its draws may be batched); the batching
// flag alone when the pass cannot be found.
uint32_t GetCandidatePassFlags(const DrawCandidate& o, int pass);

// Quality options a pass can require ("RequireOptions" tag); bit 0 is soft vegetation.
enum { kQualityOptionSoftVegetation = 1 };
int GetPassRequiredOptions(const Quarnelle::RuntimePass& pass);
bool PassAcceptedForForward(int optionMask, int requiredOptions, int lightMode, bool lightmapped, bool useRGBM, bool vertexLit,
                            bool hasAdditionalLights);
// The sub-shader the forward loop draws an object with: the shader's forward one, else (and on
// the vertex-lit path always) its vertex-lit one for the object's lightmapping, which makes the
// object vertex-lit; -1 when the shader has neither.
int ChooseForwardSubShader(const Quarnelle::RuntimeShader& shader, bool vertexLitPath, bool lightmapped, bool& vertexLit);

// What a forward-drawn object reads of the reflection probes around it ("zavel_SpecCube0/1" and
// their decode, box and position vectors).
struct ForwardReflectionBlend;
void SetReflectionProbeProperties(const ForwardReflectionBlend& blend, Shaders::ShaderPassContext& context, GfxDevice& device);

void SetBuiltinRenderTexture(RenderLoop& loop, int type, RenderTexture* texture);
RenderTexture* GetBuiltinRenderTexture(const RenderLoop& loop, int type);
void ReleaseBuiltinRenderTextures(RenderLoop& loop);

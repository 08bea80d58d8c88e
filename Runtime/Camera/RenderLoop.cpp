// Render-loop dispatch and the forward loop.
//
//   RenderLoopDispatch: BuildDrawCandidates -> opaque forward run (clears) -> skybox
//     -> transparent forward run -> per-frame pointers cleared
//   RenderForwardLoop: per object pick passes by light mode -> sort pass records (jobs) ->
//     draw in order: queue changes flush the batcher and call renderables; FORWARDBASE sets the
//     object's main light, FORWARDADD draws once per extra per-pixel light
#include "Runtime/Camera/RenderLoop.h"
#include "Runtime/Camera/DeferredShared.h"

#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/CameraRegistry.h"
#include "Runtime/Camera/CullResults.h"
#include "Runtime/Graphics/TempBufferPool.h"
#include "Runtime/Camera/DrawCallBatcher.h"
#include "Runtime/Camera/ForwardShadows.h"
#include "Runtime/Camera/RenderingCommandBuffer.h"
#include "Runtime/Core/Jobs/JobTypes.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Graphics/BaseRenderer.h"
#include "Runtime/Graphics/RenderLoopHooks.h"
#include "Runtime/Graphics/RendererPassProperties.h"
#include "Runtime/Loading/PlayerSettings.h"
#include "Runtime/Graphics/RenderSettings.h"
#include "Runtime/Camera/ReplacementPasses.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/BuiltinShaderParams.h"
#include "Runtime/EngineServices/BuildSettings.h"
#include "Runtime/EngineServices/Quality/QualitySettings.h"
#include "Runtime/Graphics/SharedLightData.h"
#include "Runtime/Shaders/ShaderKeywords.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Shaders/Quarnelle/TagRegistry.h"
#include "Runtime/Textures/BuiltinTextures.h"
#include "Runtime/Shaders/ScriptMapper.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/MaterialObject.h"
#include "Runtime/Shaders/Quarnelle/RuntimeShader.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"
#include "Runtime/Textures/RenderTexture.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <strings.h>

// =====================================================================================
// [SECTION] Life cycle and built-in textures
// =====================================================================================
RenderLoop* CreateRenderLoop(Camera& camera)
{
    // The loop borrows the camera by pointer, so the camera must outlive the loop's use of it,
    // while the caller owns the loop and gives it back through DestroyRenderLoop. No forward
    // scratch is made here: ScratchLoan allocates it when a forward run finds none.
    RenderLoop* loop = new RenderLoop();
    loop->camera = &camera;
    return loop;
}

void DestroyRenderLoop(RenderLoop* loop)
{
    // The scratch pointer lives inside the loop, so the scratch has to go before the loop does. A
    // null loop is accepted: this test skips the read and delete ignores null. Nothing here
    // returns the built-in textures; ReleaseBuiltinRenderTextures does that and needs the loop
    // alive.
    if (loop != nullptr)
        DestroyForwardLoopScratch(loop->forwardScratch);
    delete loop;
}

void SetBuiltinRenderTexture(RenderLoop& loop, int type, RenderTexture* texture)
{
    // Type 0 and out-of-range types are ignored without a report. The two kinds that
    // GetBuiltinRenderTexture answers before it reads the table gain nothing from a value stored
    // here.
    if (type > 0 && type < kBuiltinRTCount)
        loop.builtinTextures[type] = texture;
}

RenderTexture* GetBuiltinRenderTexture(const RenderLoop& loop, int type)
{
    // The active texture and the camera's target can change at any moment, so they are asked for
    // on each call instead of being read from the table.
    if (type == kBuiltinRTCurrentActive)
        return RenderTexture::GetActive();
    if (type == kBuiltinRTCameraTarget)
        return loop.camera != nullptr ? loop.camera->GetCurrentTargetTexture() : nullptr;
    // An invalid type and an empty slot both give null, so a caller cannot tell them apart.
    return type > 0 && type < kBuiltinRTCount ? loop.builtinTextures[type] : nullptr;
}

void ReleaseBuiltinRenderTextures(RenderLoop& loop)
{
    // The loops' pooled textures go back; the camera returns its own depth textures itself (a
    // deferred loop's combined depth-normals texture is the loop's).
    const RenderTexture* cameraDepth = loop.camera != nullptr ? loop.camera->GetDepthTexture() : nullptr;
    const RenderTexture* cameraDepthNormals = loop.camera != nullptr ? loop.camera->GetDepthNormalsTexture() : nullptr;
    for (int type = 0; type < kBuiltinRTCount; ++type)
    {
        // Taken by reference so that the null written at the end of the step reaches the table.
        // Slots holding the camera's own textures are emptied too, so no stale pointer stays
        // behind and a second call finds nothing to release.
        RenderTexture*& t = loop.builtinTextures[type];
        // Ownership needs both the slot and the pointer to match. A depth slot holding some other
        // texture than the camera's current one counts as pooled and goes back to the pool.
        const bool cameraOwned = (type == kBuiltinRTDepth && t == cameraDepth) || (type == kBuiltinRTDepthNormals && t == cameraDepthNormals);
        if (t != nullptr && !cameraOwned)
            GetTempBufferPool().ReleaseTempBuffer(t);
        t = nullptr;
    }
}

// =====================================================================================
// [SECTION] Draw candidates
// =====================================================================================
namespace
{
    int MaterialQueue(Material* material, Shader* shader)
    {
        // A custom queue of 0 or more wins; a negative one means the material has none. The
        // shader's queue comes next, taken from the error shader when there is no runtime, and
        // 2000 stands in when that is negative too. Custom 2450 gives 2450; custom -1 with a
        // shader queue of -1 gives 2000.
        if (material->GetCustomRenderQueue() >= 0)
            return material->GetCustomRenderQueue();
        Quarnelle::RuntimeShader* runtime = shader != nullptr ? shader->GetRuntime() : nullptr;
        const int queue = Shaders::GetShaderRenderQueue(runtime != nullptr ? runtime : Shaders::GetErrorShaderRuntime());
        return queue >= 0 ? queue : 2000;
    }

    // The replacement shader's sub-shader whose tag has the material's value of it: the
    // material's own override, else its shader's active sub-shader's; -1 for none.
    int ChooseReplacementSubShader(const Material& material, Shader* materialShader, Shader* replacement, int tagID)
    {
        // With no tag to match, every material is drawn with the replacement's sub-shader 0. With
        // a tag, a result of -1 makes BuildDrawCandidates leave that material out of the view
        // altogether.
        if (replacement == nullptr || tagID < 0)
            return 0;
        Quarnelle::RuntimeShader* other = replacement->GetRuntime();
        if (other == nullptr)
            return -1;
        int value = material.GetOwnTagValue(tagID);
        if (value < 0)
        {
            Quarnelle::RuntimeShader* own = materialShader != nullptr ? materialShader->GetRuntime() : nullptr;
            if (own == nullptr || own->GetSubShaderCount() == 0)
                return -1;
            // Only the active sub-shader is asked, since that is the one the material would
            // otherwise draw with. A tag found on one of its other sub-shaders does not count.
            const auto& ownTags = own->GetActiveSubShader().tags;
            auto it = ownTags.find(tagID);
            if (it == ownTags.end())
                return -1;
            value = it->second;
        }
        // The first sub-shader with the wanted value wins, so the order inside the replacement
        // shader decides between duplicates.
        for (size_t i = 0; i < other->GetSubShaderCount(); ++i)
        {
            const auto& tags = other->GetSubShader(i).tags;
            auto it = tags.find(tagID);
            if (it != tags.end() && it->second == value)
                return (int)i;
        }
        return -1;
    }

    // Under a replacement: the material's custom queue, else the chosen sub-shader's own queue,
    // else the replacement shader's.
    int ReplacementQueue(Material* material, Shader* replacement, int subShader)
    {
        // The replacement must not be null here, which the caller has already tested. The last
        // fallback is reached when the replacement has no runtime and no tag was asked for;
        // MaterialQueue then ends up with the error shader's queue or 2000.
        if (material->GetCustomRenderQueue() >= 0)
            return material->GetCustomRenderQueue();
        if (Quarnelle::RuntimeShader* runtime = replacement->GetRuntime())
            return runtime->GetSubShaderQueue(subShader);
        return MaterialQueue(material, replacement);
    }
}

void BuildDrawCandidates(RenderLoop& loop, CullResults& cull)
{
    // Copies the camera's matrix, viewport and position into the loop so that the whole run sorts
    // from one snapshot. The candidates keep pointers into cull.visibleNodes, so that array must
    // not be resized or reordered while the two lists are in use. The loop's own cull pointer is
    // dropped at the end of RenderLoopDispatch.
    Camera& camera = *loop.camera;
    loop.cull = &cull;
    loop.worldToCamera = camera.GetWorldToCameraMatrix();
    loop.viewport = camera.GetScreenViewportRect();
    loop.position = camera.GetPosition();
    const int sortMode = camera.GetTransparencySortMode();
    // Mode 2 forces sorting by depth along the view and mode 1 by distance from the camera. Any
    // other mode follows the projection: depth for an orthographic camera, distance for a
    // perspective one.
    loop.sortByViewDepth = sortMode == 2 ? true : sortMode == 1 ? false : camera.GetOrthographic();
    loop.hasReplacementShader = cull.replacementShader != nullptr;
    loop.opaqueObjects.clear();
    loop.transparentObjects.clear();

    const Matrix4x4f& w2c = loop.worldToCamera;
    int32_t lastMaterialID = 0;
    Material* lastMaterial = nullptr;
    Shader* lastShader = nullptr;
    int lastQueue = 0;
    for (size_t v = 0; v < cull.visibleNodes.size(); ++v)
    {
        const VisibleRenderer& node = cull.visibleNodes[v];
        BaseRenderer* renderer = node.renderer;
        if (renderer->GetCastShadows() == 3) // shadows only
            continue;
        const Vector3f& c = node.worldAABB.m_Center;
        // Only the third row of the view matrix is needed for the depth. Points in front of the
        // camera have negative z here, so 10 units ahead gives -10, and viewDepth below flips the
        // sign back.
        const float z = w2c.Get(2, 0) * c.x + w2c.Get(2, 1) * c.y + w2c.Get(2, 2) * c.z + w2c.Get(2, 3);
        // Both measures grow more negative with distance, so ascending order is back to front. At
        // 3 units from the camera the squared form gives -9, at 2 units -4.
        float distance = loop.sortByViewDepth ? z : -SqrMagnitude(loop.position - c);
        // A positive fudge makes the object count as farther away: -9 with a fudge of 1 becomes
        // -10, which draws earlier among transparent objects and later among opaque ones. In the
        // distance mode the fudge is therefore in squared units.
        distance -= renderer->GetSortingFudge();
        const int count = renderer->GetMaterialCount();
        for (int i = 0; i < count; ++i)
        {
            // Neighbouring renderers mostly share materials: resolve each id once in a row.
            const int32_t materialID = renderer->GetMaterialID(i);
            // The null test matters for the first material: its id may be 0, which equals the
            // starting value of lastMaterialID, and it must still be looked up.
            if (materialID != lastMaterialID || lastMaterial == nullptr)
            {
                lastMaterialID = materialID;
                // An id that finds no material falls back to the default one. If that is missing
                // as well, the slot is skipped below.
                lastMaterial = FindObjectOfType<Material>(materialID);
                if (lastMaterial == nullptr)
                    lastMaterial = Material::GetDefaultMaterial();
                lastShader = lastMaterial != nullptr ? lastMaterial->GetShader() : nullptr;
                lastQueue = lastMaterial != nullptr ? MaterialQueue(lastMaterial, lastShader) : 0;
            }
            Material* material = lastMaterial;
            if (material == nullptr)
                continue;
            Shader* shader = lastShader;
            int subShader = -1;
            if (cull.replacementShader != nullptr)
            {
                // The choice reads tags through the material's own shader, so the swap to the
                // replacement shader has to come after it.
                subShader = ChooseReplacementSubShader(*material, shader, cull.replacementShader, cull.replacementTagID);
                if (subShader < 0)
                    continue;
                shader = cull.replacementShader;
            }
            DrawCandidate d;
            d.material = material;
            // The queue is stored in 16 signed bits, and clamping first keeps an extreme value at
            // its end of the order instead of letting it wrap round to the other end.
            d.queue = (int16_t)std::clamp(cull.replacementShader != nullptr ? ReplacementQueue(material, shader, subShader) : lastQueue, -32768, 32767);
            d.subMeshIndex = (uint16_t)renderer->GetSubsetIndex(i);
            // The low 15 bits hold the sub-shader, with 0x7FFF for "not chosen yet", which
            // RenderForwardLoop resolves later. The top bit carries the transform flag that is
            // handed to SetWorldTransformSign. Sub-shader 2 with the flag gives 0x8002; no choice
            // and no flag gives 0x7FFF.
            d.subShaderWord = (uint16_t)((subShader < 0 ? 0x7FFF : (subShader & 0x7FFF)) | ((node.transformType & 4) ? 0x8000 : 0));
            d.materialIndex = (uint16_t)i;
            // Index 0 goes in the low half and index 1 in the high half. The 16-bit casts stop a
            // negative index from spreading its sign over the other half: 3 and -1 give
            // 0xFFFF0003.
            d.lightmapIndices = (uint32_t)(uint16_t)renderer->GetLightmapIndex(0) | ((uint32_t)(uint16_t)renderer->GetLightmapIndex(1) << 16);
            d.staticBatchIndex = renderer->GetStaticBatchIndex();
            d.distance = distance;
            d.viewDepth = -z;
            d.visibleNode = &node;
            d.visibleIndex = (int32_t)v;
            d.shader = shader;
            // Despite the field's name this is the canvas sort value; the renderer's sorting fudge
            // is already part of distance.
            d.sortingFudge = renderer->GetCanvasSortValue();
            // This value is compared before everything else in both orders, even before the queue.
            // A candidate whose queue is exactly kTransparentQueueThreshold still goes to the
            // opaque list.
            d.layeringValue = renderer->GetSortKey();
            (d.queue > kTransparentQueueThreshold ? loop.transparentObjects : loop.opaqueObjects).push_back(d);
        }
    }
}

// =====================================================================================
// [SECTION] Pass sorting
// =====================================================================================
namespace
{
    uint32_t FloatBits(float f)
    {
        // Copying the bytes is the defined way to read a float's bits; a pointer cast would break
        // the aliasing rules.
        uint32_t u;
        std::memcpy(&u, &f, 4);
        return u;
    }
    InstanceID IDOf(const Object* o) { return o != nullptr ? o->GetInstanceID() : 0; }
}

bool ForwardOpaqueLess(const ForwardPassRecord& ra, const ForwardPassRecord& rb, const DrawCandidate* objects, bool distanceSort)
{
    // MakePassSortKey packs these same tests in the same sequence, and the packed keys are what
    // SortPassRecordsWith sorts. A change to the order here has to be made there too.
    const DrawCandidate& a = objects[ra.objectIndex];
    const DrawCandidate& b = objects[rb.objectIndex];
    if (a.layeringValue != b.layeringValue)
        return a.layeringValue < b.layeringValue;
    if (a.queue != b.queue)
        return a.queue < b.queue;
    // Within one layering value and queue, the first passes of all objects come before any
    // object's further passes.
    const bool firstA = (ra.key & kPassKeyFirstPass) != 0, firstB = (rb.key & kPassKeyFirstPass) != 0;
    if (firstA != firstB)
        return firstA;
    if (distanceSort)
    {
        // The top byte of a float is its sign and the upper seven exponent bits, so it splits
        // distances into coarse bands, each spanning a factor of four. -1 gives 0xBF, -4 gives
        // 0xC0 and -100 gives 0xC2: nearer bands come first, while inside a band the state tests
        // below decide and keep equal state together.
        const uint32_t da = FloatBits(a.distance) >> 24, db = FloatBits(b.distance) >> 24;
        if (da != db)
            return da < db;
    }
    if (a.lightmapIndices != b.lightmapIndices)
        return a.lightmapIndices < b.lightmapIndices;
    // Descending, so objects with a positive static batch index come before those with 0, which
    // are not static-batched.
    if (a.staticBatchIndex != b.staticBatchIndex)
        return a.staticBatchIndex > b.staticBatchIndex;
    // Instance ids are compared rather than addresses, so the order does not depend on where the
    // objects happen to lie in memory. A null shader counts as id 0.
    if (a.shader != b.shader)
        return IDOf(a.shader) < IDOf(b.shader);
    if (a.material != b.material)
        return IDOf(a.material) < IDOf(b.material);
    if ((ra.key & 0xFF) != (rb.key & 0xFF))
        return (ra.key & 0xFF) < (rb.key & 0xFF);
    // The exact distance decides only between records of equal state. Distances are negative in
    // front of the camera, so the larger one is the nearer: -4 draws before -9.
    if (a.distance != b.distance)
        return a.distance > b.distance;
    if (a.sortingFudge != b.sortingFudge)
        return a.sortingFudge > b.sortingFudge;
    // The last tie-break makes the order total. Two records of one object differ in their pass
    // index, so they have been separated before this point.
    return ra.objectIndex < rb.objectIndex;
}

bool ForwardTransparentLess(const ForwardPassRecord& ra, const ForwardPassRecord& rb, const DrawCandidate* objects)
{
    // Blending depends on what is already drawn, so distance outranks lightmaps, batches, shaders
    // and materials here, unlike in the opaque order. MakePassSortKey mirrors this sequence as
    // well and must change with it.
    const DrawCandidate& a = objects[ra.objectIndex];
    const DrawCandidate& b = objects[rb.objectIndex];
    if (a.layeringValue != b.layeringValue)
        return a.layeringValue < b.layeringValue;
    if (a.queue != b.queue)
        return a.queue < b.queue;
    // Ascending negative distances run from far to near: -9 draws before -4.
    if (a.distance != b.distance)
        return a.distance < b.distance;
    if (a.sortingFudge != b.sortingFudge)
        return a.sortingFudge < b.sortingFudge;
    // At equal distance the material slots of a renderer keep their order, and this comes before
    // the first-pass test, so one slot's further passes are not moved behind the next slot's first
    // pass.
    if (a.materialIndex != b.materialIndex)
        return a.materialIndex < b.materialIndex;
    const bool firstA = (ra.key & kPassKeyFirstPass) != 0, firstB = (rb.key & kPassKeyFirstPass) != 0;
    if (firstA != firstB)
        return firstA;
    if (a.lightmapIndices != b.lightmapIndices)
        return a.lightmapIndices < b.lightmapIndices;
    if (a.staticBatchIndex != b.staticBatchIndex)
        return a.staticBatchIndex > b.staticBatchIndex;
    if (a.shader != b.shader)
        return IDOf(a.shader) < IDOf(b.shader);
    if (a.material != b.material)
        return IDOf(a.material) < IDOf(b.material);
    if ((ra.key & 0xFF) == (rb.key & 0xFF))
        return ra.objectIndex < rb.objectIndex;
    return (ra.key & 0xFF) < (rb.key & 0xFF);
}

namespace
{
    // The comparators' keys packed into words that compare as unsigned integers, in the same
    // order (sorting these is much cheaper than following every record to its object).
    struct PassSortKey
    {
        // Word 0 is the most significant. The record index is only the way back to the source
        // array and takes no part in the comparison; records of one object already differ through
        // the pass bits in the words.
        uint64_t w[5];
        uint32_t objectIndex;
        uint32_t record;
        bool operator<(const PassSortKey& o) const
        {
            for (int i = 0; i < 5; ++i)
                if (w[i] != o.w[i])
                    return w[i] < o.w[i];
            return objectIndex < o.objectIndex;
        }
    };

    // Flipping the sign bit turns signed order into unsigned order: -1 becomes 0x7FFFFFFF and 0
    // becomes 0x80000000.
    uint32_t Biased(int32_t v) { return (uint32_t)v ^ 0x80000000u; }
    uint64_t Biased16(int16_t v) { return (uint16_t)((uint16_t)v ^ 0x8000u); }
    // Ascending float order as unsigned bits (-0 and 0 compare equal, as the comparators' ==).
    uint32_t AscendingFloat(float f)
    {
        if (f == 0.0f)
            f = 0.0f;
        const uint32_t u = FloatBits(f);
        // A negative float's bits grow with its magnitude, so they are inverted; a positive one
        // gets the top bit so that it lies above every negative. -4 becomes 0x3F7FFFFF, -1 becomes
        // 0x407FFFFF and 1 becomes 0xBF800000.
        return (u & 0x80000000u) ? ~u : (u | 0x80000000u);
    }

    PassSortKey MakePassSortKey(const ForwardPassRecord& r, uint32_t record, const DrawCandidate* objects, bool opaque, bool distanceSort)
    {
        const DrawCandidate& o = objects[r.objectIndex];
        const uint64_t notFirst = (r.key & kPassKeyFirstPass) != 0 ? 0 : 1;
        const uint64_t pass = r.key & 0xFF;
        const uint64_t shader = Biased(IDOf(o.shader)), material = Biased(IDOf(o.material));
        // Inverting turns the ascending comparison into a descending one: index 5 becomes
        // 0x7FFFFFFA and sorts before index 0, which becomes 0x7FFFFFFF.
        const uint64_t staticDescending = (uint32_t)~Biased(o.staticBatchIndex);
        PassSortKey k;
        k.objectIndex = r.objectIndex;
        k.record = record;
        if (opaque)
        {
            // From the top: layering in 32 bits, queue in 16, the first-pass bit at bit 8 and the
            // distance band in the low byte. Queue 2000 in a first pass, with layering 0 and no
            // distance sorting, gives 0x87D00000. A field that grew past its width would spill
            // into the more important one above it.
            k.w[0] = ((uint64_t)o.layeringValue << 32) | (Biased16(o.queue) << 16) | (notFirst << 8) | (distanceSort ? FloatBits(o.distance) >> 24 : 0);
            k.w[1] = ((uint64_t)o.lightmapIndices << 32) | staticDescending;
            k.w[2] = (shader << 32) | material;
            // The pass index fills the top byte. Distance and canvas value are inverted because
            // the opaque comparator takes the larger one first.
            k.w[3] = (pass << 56) | ((uint64_t)(uint32_t)~AscendingFloat(o.distance) << 24) | ((uint64_t)(uint16_t)~o.sortingFudge << 8);
            // A word that is the same in every key costs nothing, because the compaction leaves it
            // out.
            k.w[4] = 0;
        }
        else
        {
            k.w[0] = ((uint64_t)o.layeringValue << 32) | (Biased16(o.queue) << 16);
            // Distance, canvas value and material slot fill this word completely, in 32, 16 and 16
            // bits. None of them is inverted: the transparent comparator takes the smaller one
            // first in all three.
            k.w[1] = ((uint64_t)AscendingFloat(o.distance) << 32) | ((uint64_t)o.sortingFudge << 16) | o.materialIndex;
            k.w[2] = (notFirst << 32) | o.lightmapIndices;
            k.w[3] = (staticDescending << 32) | shader;
            k.w[4] = (material << 32) | (pass << 24);
        }
        return k;
    }

    // The same order from only the bits in which a frame's keys differ: the bits every key
    // shares decide nothing. A scene of one material and queue varies in distance alone, and
    // its keys fit one word.
    struct CompactSortKey
    {
        // Holds the varying bits of all five words. The object index stays outside them as the
        // tie-break, just as in PassSortKey, so both key types give the same order.
        uint64_t bits;
        uint32_t objectIndex;
        uint32_t record;
        bool operator<(const CompactSortKey& o) const { return bits != o.bits ? bits < o.bits : objectIndex < o.objectIndex; }
    };

    // The words that differ somewhere, in key order: their bit span, its shift and its place.
    struct KeyCompaction
    {
        // Only the first count entries of these arrays are meaningful once the plan is made. Each
        // entry says which word to read, how far to shift it down, what to keep and where to put
        // it. The places may be used only when fits is set.
        uint64_t mask[5];
        int word[5];
        int shift[5];
        int place[5];
        int count;
        bool fits;
    };

    KeyCompaction PlanKeyCompaction(const uint64_t (&differing)[5])
    {
        // Works out how few bits the keys need. If word 0 differs in 0x30000 and word 1 in 0xFF00,
        // the widths are 2 and 8, ten bits in all: word 0 lands at bit 8 and word 1 at bit 0.
        KeyCompaction c;
        int width[5], used = 0;
        for (int w = 0; w < 5; ++w)
        {
            // The span from the lowest to the highest differing bit: inside it the bits keep
            // their order, outside it every key holds the same bits.
            const int low = differing[w] != 0 ? std::countr_zero(differing[w]) : 0;
            width[w] = differing[w] != 0 ? 64 - std::countl_zero(differing[w]) - low : 0;
            c.shift[w] = low;
            // Shifting a 64-bit value by 64 is undefined, so a word that varies over its full
            // width gets its mask separately.
            c.mask[w] = width[w] == 64 ? ~0ull : (1ull << width[w]) - 1;
            used += width[w];
        }
        // Beyond 64 bits the caller sorts the full keys instead, since the places worked out below
        // would lie past the end of the word.
        c.fits = used <= 64;
        c.count = 0;
        for (int w = 0; w < 5; ++w)
        {
            // The total shrinks word by word, so each place is the number of bits that all later
            // words need. That puts the most important word on top.
            used -= width[w];
            if (width[w] == 0)
                continue;
            // Earlier words above later ones.
            c.word[c.count] = w;
            // The arrays are squeezed in place. The write position never passes the word being
            // read, so no entry is overwritten before it has been used.
            c.shift[c.count] = c.shift[w];
            c.mask[c.count] = c.mask[w];
            c.place[c.count] = used;
            ++c.count;
        }
        return c;
    }

    CompactSortKey Compact(const PassSortKey& k, const KeyCompaction& c)
    {
        // Moves each varying span to its planned place. With a shift of 16, a mask of 3 and a
        // place of 8, a word holding 0x87D20000 contributes 0x200. If no bit varies, the result is
        // 0 and the object index alone decides.
        CompactSortKey out;
        out.bits = 0;
        for (int i = 0; i < c.count; ++i)
            out.bits |= ((k.w[c.word[i]] >> c.shift[i]) & c.mask[i]) << c.place[i];
        out.objectIndex = k.objectIndex;
        out.record = k.record;
        return out;
    }

    template<class Key> struct PassSortJob
    {
        // The job borrows the key array and hands each worker one range. The ranges do not
        // overlap, so the workers can sort in place without locking.
        Key* keys = nullptr;
        JobRange ranges[kMaxJobRanges];
        int rangeCount = 0;
    };

    template<class Key> void SortRangeJob(void* data, unsigned index)
    {
        PassSortJob<Key>& job = *static_cast<PassSortJob<Key>*>(data);
        Key* first = job.keys + job.ranges[index].start;
        std::sort(first, first + job.ranges[index].count);
    }

    // Ranges sorted apart, then merged: the order is total, so the result does not depend on
    // how the keys were split.
    template<class Key> void SortKeys(Key* keys, size_t count)
    {
        PassSortJob<Key> job;
        job.keys = keys;
        job.rangeCount = ConfigureJobRanges(job.ranges, count, 1024);
        // With a single range or none, the work is done on this thread and no job is scheduled.
        if (job.rangeCount <= 1)
        {
            std::sort(keys, keys + count);
            return;
        }
        JobFence fence;
        ScheduleJobForEach(fence, &SortRangeJob<Key>, &job, job.rangeCount);
        // The job data is on this function's stack and the merge reads what the workers write, so
        // the wait has to come before both the merge and the return.
        CompleteJobFence(fence);
        // After step i the first i + 1 ranges form one sorted run, which needs the ranges to
        // follow one another in the array. With ranges of 1024, 1024 and 500 keys, the first step
        // merges 2048 keys and the second adds the remaining 500.
        for (int i = 1; i < job.rangeCount; ++i)
        {
            Key* middle = keys + job.ranges[i].start;
            std::inplace_merge(keys, middle, middle + job.ranges[i].count);
        }
    }
}

// Working memory kept between forward runs so that it need not be allocated anew for each one. Its
// contents mean nothing from one run to the next: RenderForwardLoop clears or overwrites what it
// uses. DestroyRenderLoop stands above this definition, so it frees the scratch through
// DestroyForwardLoopScratch.
struct ForwardLoopScratch
{
    dynamic_array<ForwardPassRecord> records{kMemRenderer};
    // Number of per-pixel lights by candidate index. It stays 0 for vertex-lit objects and for
    // those that were skipped.
    dynamic_array<int32_t> pixelLights{kMemRenderer};
    dynamic_array<PassSortKey> keys{kMemRenderer};
    dynamic_array<CompactSortKey> compactKeys{kMemRenderer};
    dynamic_array<ForwardPassRecord> sorted{kMemRenderer};
    // 1 for objects that receive the shadows of this run.
    dynamic_array<uint8_t> receivesShadows{kMemRenderer};
    ForwardShadows shadows;
    // The view's lights as the getDeferredLights hook lists them; stays empty for a run without
    // shadows.
    dynamic_array<DeferredLightSource> lights{kMemRenderer};
};

void DestroyForwardLoopScratch(ForwardLoopScratch* scratch) { delete scratch; }

namespace
{
    void SortPassRecordsWith(dynamic_array<ForwardPassRecord>& records, const DrawCandidate* objects, bool opaque, bool distanceSort,
                             dynamic_array<PassSortKey>& keys, dynamic_array<CompactSortKey>& compact, dynamic_array<ForwardPassRecord>& sorted);

    // Lends the render loop's scratch to one forward loop and takes it back afterwards.
    class ScratchLoan
    {
    public:
        // Taking the pointer out of the loop keeps two runs from sharing one scratch: a forward
        // run started on the same loop while this one is drawing finds null and makes its own.
        explicit ScratchLoan(RenderLoop& loop) : m_Loop(loop), m_Scratch(loop.forwardScratch != nullptr ? loop.forwardScratch : new ForwardLoopScratch())
        {
            loop.forwardScratch = nullptr;
        }
        ~ScratchLoan()
        {
            // Whoever returns first fills the slot. If an outer run holds A and an inner one made
            // B, B goes back first; the outer run then finds the slot taken and deletes A, so
            // exactly one scratch is kept.
            if (m_Loop.forwardScratch == nullptr)
                m_Loop.forwardScratch = m_Scratch;
            else
                delete m_Scratch;
        }
        ForwardLoopScratch& operator*() const { return *m_Scratch; }

    private:
        RenderLoop& m_Loop;
        ForwardLoopScratch* m_Scratch;
    };
} // namespace

void SortForwardPassRecords(dynamic_array<ForwardPassRecord>& records, const DrawCandidate* objects, bool opaque, bool distanceSort)
{
    // For callers without a loop's scratch: the same sort, with temporary arrays that last for
    // this call only.
    dynamic_array<PassSortKey> keys(kMemTempJobAlloc);
    dynamic_array<CompactSortKey> compact(kMemTempJobAlloc);
    dynamic_array<ForwardPassRecord> sorted(kMemTempJobAlloc);
    SortPassRecordsWith(records, objects, opaque, distanceSort, keys, compact, sorted);
}

namespace
{
void SortPassRecordsWith(dynamic_array<ForwardPassRecord>& records, const DrawCandidate* objects, bool opaque, bool distanceSort,
                         dynamic_array<PassSortKey>& keys, dynamic_array<CompactSortKey>& compact, dynamic_array<ForwardPassRecord>& sorted)
{
    keys.resize_uninitialized(records.size());
    uint64_t differing[5] = {};
    for (size_t i = 0; i < records.size(); ++i)
    {
        keys[i] = MakePassSortKey(records[i], (uint32_t)i, objects, opaque, distanceSort);
        // Collects the bits in which any key differs from the first. That is enough, because two
        // keys that differ in a bit cannot both agree with the first one there. Keys 1010 and 1000
        // give 0010. An empty list never reaches this line, so keys[0] exists whenever it is read.
        for (int w = 0; w < 5; ++w)
            differing[w] |= keys[i].w[w] ^ keys[0].w[w];
    }
    sorted.resize_uninitialized(records.size());
    const KeyCompaction plan = PlanKeyCompaction(differing);
    if (plan.fits)
    {
        compact.resize_uninitialized(keys.size());
        for (size_t i = 0; i < keys.size(); ++i)
            compact[i] = Compact(keys[i], plan);
        SortKeys(compact.data(), compact.size());
        // Sorting moves only the small keys; each record is copied once, through the index its key
        // carried along.
        for (size_t i = 0; i < compact.size(); ++i)
            sorted[i] = records[compact[i].record];
    }
    else
    {
        SortKeys(keys.data(), keys.size());
        for (size_t i = 0; i < keys.size(); ++i)
            sorted[i] = records[keys[i].record];
    }
    // The result is copied back so that the caller's own array ends up sorted and the scratch
    // array can serve the next run.
    std::copy(sorted.begin(), sorted.end(), records.begin());
}
} // namespace

// =====================================================================================
// [SECTION] Forward loop
// =====================================================================================
bool PassAcceptedForForward(int optionMask, int requiredOptions, int lightMode, bool lightmapped, bool useRGBM, bool vertexLit,
                            bool hasAdditionalLights)
{
    // Each required option bit has to be present in the mask. A pass that requires nothing passes
    // this test whatever the mask holds.
    if ((requiredOptions & ~optionMask) != 0)
        return false;
    if (vertexLit)
    {
        // The three vertex modes exclude one another: an object without a lightmap uses the plain
        // one, and a lightmapped object uses either the RGBM one or the other, never both.
        switch (lightMode)
        {
        case kPassAlways: return true;
        case kPassVertex: return !lightmapped;
        case kPassVertexLM: return lightmapped && !useRGBM;
        case kPassVertexLMRGBM: return lightmapped && useRGBM;
        default: return false;
        }
    }
    // Additive passes are dropped for objects with at most one per-pixel light, because the base
    // pass has already drawn that one. Vertex modes are never drawn from a forward sub-shader.
    switch (lightMode)
    {
    case kPassAlways:
    case kPassForwardBase: return true;
    case kPassForwardAdd: return hasAdditionalLights;
    default: return false;
    }
}

namespace
{
    // The object's per-pixel lights from the culled lists: the first drawn in the base pass, one
    // additive pass for each further one.
    int PixelLightCount(const CullResults& cull, int visibleIndex)
    {
        const RenderLoopHooks& hooks = GetRenderLoopHooks();
        // Without the hook every object has no per-pixel light, so base passes still draw and
        // additive ones are left out.
        if (hooks.countPixelLights != nullptr)
            return hooks.countPixelLights(cull, visibleIndex);
        return 0;
    }

    int ObjectLight(const CullResults& cull, int visibleIndex, int n)
    {
        const ObjectLightLists& lists = cull.objectLights;
        // Object i owns the entries from offsets[i] up to offsets[i + 1], so the table needs one
        // offset more than there are objects. With offsets 0, 3, 5, object 1 finds its light 1 at
        // entry 4, while its light 2 would be entry 5 and gives -1.
        if ((size_t)visibleIndex + 1 >= lists.offsets.size())
            return -1;
        const int32_t begin = lists.offsets[(size_t)visibleIndex];
        const int32_t end = lists.offsets[(size_t)visibleIndex + 1];
        if (n < 0 || begin + n >= end || (size_t)(begin + n) >= lists.entries.size())
            return -1;
        return lists.entries[(size_t)(begin + n)].lightIndex;
    }

    // Whether two renderers' light lists start with the same eight lights (what a vertex-lit
    // pass reads of them).
    bool SameVertexLights(const CullResults& cull, int visibleA, int visibleB)
    {
        if (visibleA == visibleB)
            return true;
        for (int n = 0; n < 8; ++n)
        {
            const int a = ObjectLight(cull, visibleA, n), b = ObjectLight(cull, visibleB, n);
            if (a != b)
                return false;
            // Both lists ended at the same place without a difference, so the remaining slots are
            // equal too.
            if (a < 0)
                return true;
        }
        return true;
    }

    void SetupLight(const CullResults& cull, int lightIndex, int visibleIndex, ForwardLightPassKind kind, GfxDevice& device,
                    Shaders::ShaderPassContext& context)
    {
        const RenderLoopHooks& hooks = GetRenderLoopHooks();
        // A light index of -1 asks for a set-up without a main light. Without the hook the device
        // keeps whatever light values it had.
        if (hooks.setupForwardLight != nullptr)
            hooks.setupForwardLight(cull, lightIndex, visibleIndex, kind, device, context);
    }
}

const ChannelAssignment* SetCandidatePass(const DrawCandidate& o, int pass, const Shaders::ShaderPassContext& context, GfxDevice& device)
{
    Shaders::Material& core = o.material->GetCore();
    Quarnelle::RuntimeShader* runtime = o.shader != nullptr ? o.shader->GetRuntime() : nullptr;
    const int subIndex = o.subShaderWord & 0x7FFF;
    // The renderer's own property values go along with the pass, which is why RenderForwardLoop
    // applies the pass again when they change.
    const Shaders::ShaderPropertySheet* custom =
        o.visibleNode != nullptr && o.visibleNode->renderer != nullptr ? o.visibleNode->renderer->GetCustomProperties() : nullptr;
    // When the candidate would use the material's own shader and active sub-shader anyway, or has
    // no usable choice, the pass is applied without an explicit shader. GetCandidatePassFlags
    // makes the same decision; the two have to agree, or the batcher would get the flags of a
    // different pass.
    if (runtime == nullptr || subIndex == 0x7FFF || (o.shader == o.material->GetShader() && subIndex == runtime->GetActiveSubShaderIndex()))
        return ApplyPassWithRendererProperties(core, nullptr, -1, pass, custom, context, device);
    return ApplyPassWithRendererProperties(core, runtime, subIndex, pass, custom, context, device);
}

uint32_t GetCandidatePassFlags(const DrawCandidate& o, int pass)
{
    Shader* own = o.material != nullptr ? o.material->GetShader() : nullptr;
    Quarnelle::RuntimeShader* chosen = o.shader != nullptr ? o.shader->GetRuntime() : nullptr;
    int subIndex = o.subShaderWord & 0x7FFF;
    Quarnelle::RuntimeShader* runtime = chosen;
    // Follows SetCandidatePass: in the cases where that one leaves the choice to the material, the
    // flags come from the active sub-shader of the material's own shader.
    if (chosen == nullptr || subIndex == 0x7FFF || (o.shader == own && subIndex == chosen->GetActiveSubShaderIndex()))
    {
        runtime = own != nullptr ? own->GetRuntime() : nullptr;
        subIndex = runtime != nullptr ? runtime->GetActiveSubShaderIndex() : -1;
    }
    // Where no pass can be found, the answer is that batching is allowed, the same as for a pass
    // index out of range.
    if (runtime == nullptr || subIndex < 0 || size_t(subIndex) >= runtime->GetSubShaderCount())
        return DrawCallBatcher::kPassAllowsBatching;
    const auto& passes = runtime->GetSubShader(size_t(subIndex)).passes;
    return pass >= 0 && size_t(pass) < passes.size() ? passes[size_t(pass)]->flags : DrawCallBatcher::kPassAllowsBatching;
}

int GetPassRequiredOptions(const Quarnelle::RuntimePass& pass)
{
    // Soft vegetation is the only option a pass can require.
    return Quarnelle::PassRequiresSoftVegetation(pass) ? kQualityOptionSoftVegetation : 0;
}

int ChooseForwardSubShader(const Quarnelle::RuntimeShader& shader, bool vertexLitPath, bool lightmapped, bool& vertexLit)
{
    // Path sub-shaders: 0 vertex-lit, 1 vertex-lit lightmapped, 2 forward.
    vertexLit = false;
    // A shader without a forward sub-shader falls back to its vertex-lit one even on the forward
    // path, and vertexLit tells the caller so. For a lightmapped object that means path 1. The
    // result can still be negative, and RenderForwardLoop then skips the object.
    const int forward = vertexLitPath ? -1 : shader.GetPathSubShader(2);
    if (forward >= 0)
        return forward;
    vertexLit = true;
    return shader.GetPathSubShader(lightmapped ? 1 : 0);
}

namespace
{
    void SetProbeVector(GfxDevice& device, Shaders::ShaderPassContext& context, const char* name, float x, float y, float z, float w)
    {
        // The value is stored twice, once in the pass context's properties and once among the
        // device's built-in parameters, so the two stay in step.
        context.properties.SetVector(ShaderPropertyID(name), Shaders::Vector4f{x, y, z, w}, false);
        SetBuiltinVectorByName(device, name, x, y, z, w);
    }

    // The 27 coefficients of no light: what passes other than the base pass read.
    void SetZeroSH(GfxDevice& device)
    {
        // The table's indices never change: found by name once, not on every run.
        static const std::array<int, 7> indices = [] {
            // The order matters: the last name is the one whose w is set to 1 below. A name the
            // device does not know gets index -1 and is passed over.
            static const char* const kNames[] = {"zavel_SHAr", "zavel_SHAg", "zavel_SHAb", "zavel_SHBr", "zavel_SHBg", "zavel_SHBb", "zavel_SHC"};
            std::array<int, 7> found;
            for (size_t i = 0; i < found.size(); ++i)
                if (!FindBuiltinVector(kNames[i], found[i]))
                    found[i] = -1;
            return found;
        }();
        for (size_t i = 0; i < indices.size(); ++i)
            if (indices[i] >= 0)
            {
                // Writes straight into the device's parameter table, so draws still waiting in a
                // batch would see the change. RenderForwardLoop flushes before it calls this in
                // the middle of a run.
                float* v = device.GetBuiltinParamValues().vectors[indices[i]];
                v[0] = v[1] = v[2] = 0.0f;
                v[3] = i + 1 == indices.size() ? 1.0f : 0.0f;
            }
    }

    bool GetReflectionBlend(const CullResults& cull, int visibleIndex, ForwardReflectionBlend& out)
    {
        const RenderLoopHooks& hooks = GetRenderLoopHooks();
        // On false the output is left untouched. RenderForwardLoop asks once with index -1 for the
        // scene's default and leaves reflections alone for the whole run if that fails.
        if (hooks.getReflectionProbeBlend == nullptr)
            return false;
        hooks.getReflectionProbeBlend(cull, visibleIndex, out);
        return true;
    }

    bool GetLightScreenRect(const CullResults& cull, int lightIndex, float rect[4])
    {
        const RenderLoopHooks& hooks = GetRenderLoopHooks();
        // The rectangle is filled in only when this returns true, so callers must not read it
        // otherwise.
        return lightIndex >= 0 && hooks.getLightScreenRect != nullptr && hooks.getLightScreenRect(cull, lightIndex, rect);
    }

    // A light's rectangle in viewport units as a scissor in the device viewport's pixels.
    RectInt LightScissor(const RectInt& viewport, const float rect[4])
    {
        // Rounds to the nearest pixel. The clamp keeps the value within the range of an int, and a
        // value that is not finite becomes 0, because converting either to int would be undefined.
        auto pixel = [](float v) { return std::isfinite(v) ? (int)std::clamp(std::floor(v + 0.5f), -1e8f, 1e8f) : 0; };
        const float x0 = viewport.x + rect[0] * viewport.width, y0 = viewport.y + rect[1] * viewport.height;
        const float x1 = x0 + rect[2] * viewport.width, y1 = y0 + rect[3] * viewport.height;
        RectInt r;
        r.x = pixel(x0);
        r.y = pixel(y0);
        // The size comes from the rounded edges, not from a rounded width, so neighbouring
        // rectangles meet without a gap. Edges at 10.4 and 20.6 become 10 and 21, a width of 11. A
        // negative size ends at 0.
        r.width = std::max(pixel(x1) - r.x, 0);
        r.height = std::max(pixel(y1) - r.y, 0);
        return r;
    }
}

void SetReflectionProbeProperties(const ForwardReflectionBlend& blend, Shaders::ShaderPassContext& context, GfxDevice& device)
{
    static const char* const kNames[2][4] = {
        {"zavel_SpecCube0_HDR", "zavel_SpecCube0_BoxMax", "zavel_SpecCube0_BoxMin", "zavel_SpecCube0_ProbePosition"},
        {"zavel_SpecCube1_HDR", "zavel_SpecCube1_BoxMax", "zavel_SpecCube1_BoxMin", "zavel_SpecCube1_ProbePosition"}};
    static const char* const kCubes[2] = {"zavel_SpecCube0", "zavel_SpecCube1"};
    for (int i = 0; i < 2; ++i)
    {
        const ForwardReflectionProbe& p = blend.probes[i];
        // An unused probe slot gets the black cube, so the shader never samples a texture left
        // over from another object.
        const int texture = p.textureID != 0 ? p.textureID : BuiltinTextures::GetBlackCubeTextureID();
        context.properties.SetTextureIDAndDimension(ShaderPropertyID(kCubes[i]), texture, kTexDimCUBE);
        SetProbeVector(device, context, kNames[i][0], p.hdrDecode[0], p.hdrDecode[1], p.hdrDecode[2], p.hdrDecode[3]);
        // The probe's box is stored as centre and half size, while the shader gets its two
        // corners.
        const Vector3f max = p.center + p.extents, min = p.center - p.extents;
        SetProbeVector(device, context, kNames[i][1], max.x, max.y, max.z, 1.0f);
        // Probe 0's minimum carries the blend weight in w.
        SetProbeVector(device, context, kNames[i][2], min.x, min.y, min.z, i == 0 ? blend.weight : 1.0f);
        SetProbeVector(device, context, kNames[i][3], p.position.x, p.position.y, p.position.z, p.boxProjection);
    }
}

namespace
{
    // The last additive light draws only its share; the rest reaches the object another way.
    void ScaleLastPixelLight(const CullResults& cull, int visibleIndex, GfxDevice& device)
    {
        const RenderLoopHooks& hooks = GetRenderLoopHooks();
        if (hooks.getLastPixelLightFade == nullptr)
            return;
        const float fade = hooks.getLastPixelLightFade(cull, visibleIndex);
        int index = -1;
        // A fade of exactly 1 leaves nothing to scale, and one that is not finite is ignored
        // rather than multiplied into the colour.
        if (fade == 1.0f || !std::isfinite(fade) || !FindBuiltinVector("_LightColor0", index))
            return;
        // Scales the colour the device holds right now, so this must run after SetupLight for the
        // same light, and only once: a second call would scale again. A fade of 0.25 turns 0.8
        // into 0.2.
        float* color = device.GetBuiltinParamValues().vectors[index];
        for (int k = 0; k < 4; ++k)
            color[k] *= std::clamp(fade, 0.0f, 1.0f);
    }

    // The shadow-casting lights of this view by light index (null for lights without shadows).
    const DeferredLightSource* ShadowLight(const dynamic_array<DeferredLightSource>& lights, int lightIndex)
    {
        // The first entry with this index decides. If it casts no shadows or has no light object,
        // the search ends with null instead of going on.
        for (const DeferredLightSource& l : lights)
            if (l.lightIndex == lightIndex)
                return l.hasShadows && l.light != nullptr ? &l : nullptr;
        return nullptr;
    }

    // Where the forward loop's shadow maps took the device: back to the camera's target, matrices
    // and shader values.
    void SetupCameraAfterShadowMaps(RenderLoop& loop, int cameraSetupFlags, const RenderTargetSetup& target, const RectInt& viewport)
    {
        Camera& camera = *loop.camera;
        GfxDevice& device = GetGfxDevice();
        // A loop with its own set-up must get back exactly those matrices, because the camera's
        // current ones may differ from them.
        CameraMatrices matrices;
        if (loop.hasSetup)
            matrices = loop.setup;
        else
            camera.GetMatrices(matrices);
        // Within these loops the 0x80 bit only holds back the device ambient call in
        // RenderForwardLoop, so it is removed before the flags go to the camera.
        const int flags = (loop.hasSetup ? loop.setupFlags : Camera::kRenderFlagSetRenderTarget) | (cameraSetupFlags & ~0x80);
        // A render that bound its own target (a cube face, a caller's texture) gets that back.
        if (!(flags & Camera::kRenderFlagSetRenderTarget))
        {
            device.SetRenderTargets(target);
            device.SetViewport(viewport);
        }
        camera.SetupRender(matrices, flags);
    }
}

void RenderForwardLoop(RenderLoop& loop, dynamic_array<DrawCandidate>& objects, bool opaque, bool forceBatchBreaks, bool clearTarget,
                       int cameraSetupFlags)
{
    // Needs loop.cull and the queue range to be set, as RenderLoopDispatch does. The candidates
    // are not reordered, because the records, light counts and receiver flags all refer to them by
    // index; only their sub-shader choice is written back.
    Camera& camera = *loop.camera;
    CullResults& cull = *loop.cull;
    GfxDevice& device = GetGfxDevice();
    const bool vertexLitPath = cull.renderingPath == kRenderPathVertex;
    const QualitySettings* quality = GetQualitySettings();
    const int optionMask = quality != nullptr && quality->GetCurrent().softVegetation ? kQualityOptionSoftVegetation : 0;
    // RGBM lightmaps on devices of desktop levels with enough texture units.
    const GraphicsCapabilities& caps = GetGraphicsCaps();
    const bool useRGBM = caps.maxTexUnits >= 3 && caps.gles.level >= 6 && caps.gles.level <= 13;
    const RenderLoopHooks& hooks = GetRenderLoopHooks();
    // Shadows: an opaque run of a camera whose projection is not skewed, where lighting makes maps.
    // (Without quality settings the default level's distance.)
    const float shadowDistance =
        vertexLitPath ? 0.0f : std::min(camera.GetFar(), quality != nullptr ? quality->GetCurrent().shadowDistance : QualitySetting().shadowDistance);
    const Matrix4x4f& cameraProjection = loop.hasSetup ? loop.setup.projection : camera.GetProjectionMatrix();
    const bool shadowsOn = opaque && !vertexLitPath && cull.shadowCulling && shadowDistance > 0.0f && hooks.getDeferredLights != nullptr &&
                           hooks.setupDeferredLightShadows != nullptr && cameraProjection.Get(2, 0) == 0.0f && cameraProjection.Get(2, 1) == 0.0f;
    const BuildSettings* build = GetBuildSettingsPtr();
    // Without build settings local light shadows count as available, whereas the soft shadows
    // further down need build settings that say so.
    const bool localLightShadows = shadowsOn && (build == nullptr || build->hasLocalLightShadows);

    // Passes of every object.
    ScratchLoan scratch(loop);
    // The borrowed arrays still hold the previous run's data, so each is emptied before use. Light
    // counts and receiver flags get one entry per candidate, including those skipped below, so
    // that a record's object index is always valid in them.
    dynamic_array<ForwardPassRecord>& records = (*scratch).records;
    records.clear();
    records.reserve(objects.size() * 2);
    dynamic_array<int32_t>& pixelLights = (*scratch).pixelLights;
    pixelLights.clear();
    pixelLights.resize_initialized(objects.size(), 0);
    dynamic_array<uint8_t>& receives = (*scratch).receivesShadows;
    receives.clear();
    receives.resize_initialized(objects.size(), 0);
    ForwardShadows& shadows = (*scratch).shadows;
    shadows.Clear();
    shadows.shadowDistance = shadowDistance;
    shadows.worldToCamera = loop.hasSetup ? loop.setup.worldToCamera : camera.GetWorldToCameraMatrix();
    dynamic_array<DeferredLightSource>& lightTable = (*scratch).lights;
    lightTable.clear();
    ShadowCullingData shadowRegion;
    if (shadowsOn)
    {
        hooks.getDeferredLights(cull, lightTable);
        shadowRegion = MakeCameraShadowCullingData(camera, shadowDistance);
    }
    // A built pass knows its light mode; looking one up reads the tag registry.
    auto lightModeOf = [](const Quarnelle::RuntimePass& pass) { return pass.lightModeKnown ? pass.lightMode : Quarnelle::GetPassLightMode(pass); };
    for (size_t n = 0; n < objects.size(); ++n)
    {
        DrawCandidate& o = objects[n];
        // Only the first lightmap index is tested. 0xFFFE and 0xFFFF stand for no lightmap, so an
        // index of 3 is lightmapped and one of -1 is not.
        const bool lightmapped = (o.lightmapIndices & 0xFFFF) < 0xFFFE;
        Quarnelle::RuntimeShader* runtime = o.shader != nullptr ? o.shader->GetRuntime() : nullptr;
        // A candidate without a usable shader is drawn with the error shader. If that has no
        // sub-shaders either, the candidate gets no records and simply does not appear.
        if (runtime == nullptr)
            runtime = Shaders::GetErrorShaderRuntime();
        if (runtime == nullptr || runtime->GetSubShaderCount() == 0)
            continue;
        // A replacement chose its sub-shader; otherwise the shader's forward one draws, or its
        // vertex-lit one.
        bool vertexLit = vertexLitPath;
        int subIndex = o.subShaderWord & 0x7FFF;
        if (subIndex == 0x7FFF || subIndex >= (int)runtime->GetSubShaderCount())
        {
            subIndex = ChooseForwardSubShader(*runtime, vertexLitPath, lightmapped, vertexLit);
            if (subIndex < 0 || subIndex >= (int)runtime->GetSubShaderCount())
                continue;
            // Written back so that SetCandidatePass and GetCandidatePassFlags later use the same
            // sub-shader as the pass indices recorded here. The transform flag in the top bit is
            // kept: 0xFFFF with sub-shader 2 becomes 0x8002.
            o.subShaderWord = (uint16_t)((o.subShaderWord & 0x8000) | subIndex);
        }
        const int lights = vertexLit ? 0 : PixelLightCount(cull, o.visibleIndex);
        pixelLights[n] = lights;
        Quarnelle::RuntimeSubShader& sub = runtime->GetSubShader((size_t)subIndex);
        // Shadow receivers: the main light's map covers them, and a local light's map where the
        // build and the shader have local shadows.
        const BaseRenderer* renderer = o.visibleNode != nullptr ? o.visibleNode->renderer : nullptr;
        if (shadowsOn && renderer != nullptr && renderer->GetReceiveShadows() && BoundsInShadowRange(shadowRegion, o.visibleNode->worldAABB))
        {
            receives[n] = 1;
            // Light 0 is the one the base pass draws, so it is the only candidate for the main
            // shadow map.
            const int main = lights > 0 ? ObjectLight(cull, o.visibleIndex, 0) : -1;
            if (const DeferredLightSource* source = ShadowLight(lightTable, main))
                AddForwardShadowReceiver(shadows, main, *source->light, true, o.visibleNode->worldAABB);
            if (localLightShadows && sub.forwardAddShadows)
                for (int l = 1; l < lights; ++l)
                {
                    const int light = ObjectLight(cull, o.visibleIndex, l);
                    const DeferredLightSource* source = ShadowLight(lightTable, light);
                    // A light that already has the main map is not added a second time as an
                    // additional one.
                    if (source != nullptr && light != shadows.main.lightIndex)
                        AddForwardShadowReceiver(shadows, light, *source->light, false, o.visibleNode->worldAABB);
                }
        }
        // The record's key has eight bits for the pass index, so passes from 256 on are left out.
        const size_t passCount = std::min<size_t>(sub.passes.size(), 256);
        auto accepted = [&](size_t p) {
            const Quarnelle::RuntimePass& pass = *sub.passes[p];
            return PassAcceptedForForward(optionMask, GetPassRequiredOptions(pass), lightModeOf(pass), lightmapped, useRGBM, vertexLit, lights > 1);
        };
        // Only the difference between one pass and several matters, so the count stops at two.
        int acceptedCount = 0;
        for (size_t p = 0; p < passCount && acceptedCount < 2; ++p)
            acceptedCount += accepted(p) ? 1 : 0;
        const uint32_t several = acceptedCount > 1 ? kPassKeySeveralPasses : 0;
        bool first = true;
        for (size_t p = 0; p < passCount; ++p)
        {
            if (!accepted(p))
                continue;
            ForwardPassRecord r;
            r.objectIndex = (uint32_t)n;
            // The pass index is in bits 0 to 7 and the light mode in bits 8 to 15, where the draw
            // loop reads them back; the flags are added on top. Pass 2 with a light mode value of
            // 5 gives 0x502 before the flags. Only the first accepted pass is marked as first,
            // which need not be pass 0.
            r.key = (uint32_t)p | ((uint32_t)lightModeOf(*sub.passes[p]) << 8) | (first ? kPassKeyFirstPass : 0) | several;
            first = false;
            records.push_back(r);
        }
    }
    // Has to run after the last receiver was added and before any shadow map is drawn from these
    // records.
    FinishForwardShadowRecords(shadows);
    const int sortMode = camera.GetOpaqueSortMode();
    // Mode 1 forces distance sorting, mode 0 leaves it to the device's capabilities, and any other
    // mode turns it off. Transparent runs ignore the result, since their order is by distance
    // anyway.
    const bool distanceSort = sortMode == 1 || (sortMode == 0 && !caps.autoOpaqueSortingOff);
    SortPassRecordsWith(records, objects.data(), opaque, distanceSort, (*scratch).keys, (*scratch).compactKeys, (*scratch).sorted);

    // The scissor the additive passes change comes back at the end.
    const bool scissorWasOn = device.IsScissorEnabled();
    const RectInt scissorWas = device.GetScissorRect();
    // The run sets shadow keywords per pass; the caller gets its own back.
    Shaders::ShaderPassContext& context = Shaders::GetDefaultPassContext();
    const ShaderKeywordSet callerKeywords = context.keywords;
    ResetShadowKeywords(context.keywords);
    // Shaders fade shadows out from this camera's centre whether or not a map is drawn here.
    float lightFade[4];
    SetDeferredShadowFade(device, camera, lightFade);

    // The maps of the lights whose shadows are received, then the camera again.
    bool shadowsRendered = false;
    if (!shadows.Empty())
    {
        RenderTargetSetup target;
        target.colorCount = 1;
        // Rendering the shadow maps changes the device's targets and viewport, so both are noted
        // now; afterwards the device could only report the last map's.
        target.color[0] = device.GetActiveRenderColorSurface(0);
        target.depth = device.GetActiveRenderDepthSurface();
        const RectInt viewport = device.GetViewport();
        const QualitySetting* level = quality != nullptr ? &quality->GetCurrent() : nullptr;
        const bool soft = build != nullptr && build->hasShadows && build->hasSoftShadows && !GetGraphicsCaps().disableSoftShadows &&
                          level != nullptr && level->shadows > 1 && level->shadowDistance > 0.0f;
        // The results are gathered with |=, which does not short-circuit, so every map is drawn
        // even after an earlier one succeeded. If none succeeds, all objects draw as if they
        // received no shadows.
        if (shadows.main.lightIndex >= 0)
            shadowsRendered |= RenderForwardShadowMap(camera, cull, shadows.main, soft, context);
        for (ForwardShadowRecord& r : shadows.additional)
            shadowsRendered |= RenderForwardShadowMap(camera, cull, r, soft, context);
        // The camera's target has to be back before the clear below, which would otherwise hit a
        // shadow map. The keywords are reset too, because the maps were drawn with the same pass
        // context.
        SetupCameraAfterShadowMaps(loop, cameraSetupFlags, target, viewport);
        ResetShadowKeywords(context.keywords);
    }

    device.SetViewMatrix(loop.hasSetup ? loop.setup.worldToCamera : camera.GetWorldToCameraMatrix());
    if (clearTarget)
        camera.Clear();
    else
        device.ClearActiveSurfaceFlags();
    // Transparent runs and runs started with the 0x80 bit, such as the deferred leftovers, leave
    // the device's ambient colour as it is.
    if (opaque && !(cameraSetupFlags & 0x80) && hooks.displayDeviceAmbient != nullptr)
        if (const RenderSettings* settings = GetRenderSettings())
        {
            const float ambient[4] = {settings->m_AmbientSkyColor.r, settings->m_AmbientSkyColor.g, settings->m_AmbientSkyColor.b,
                                      settings->m_AmbientSkyColor.a};
            hooks.displayDeviceAmbient(ambient);
        }

    // Runs after the clear and before the first draw, so what these command buffers draw is
    // neither wiped nor drawn over the run's objects.
    camera.GetCommandBuffers().Execute(opaque ? kCameraEventBeforeForwardOpaque : kCameraEventBeforeForwardAlpha);
    DrawCallBatcher batcher(device);
    LightmapSTTracker lightmapST(batcher);
    // No SH and the scene's default reflection until an object sets its own.
    SetZeroSH(device);
    bool shIsZero = true;
    ForwardReflectionBlend lastReflection;
    const bool probes = GetReflectionBlend(cull, -1, lastReflection);
    if (probes)
        SetReflectionProbeProperties(lastReflection, context, device);
    ForwardReflectionBlend reflection;
    uint32_t reflectionObject = 0xFFFFFFFFu;

    const auto& renderables = GetCameraRegistry().GetRenderables();
    // Renderables are kept in queue order. The search starts at the run's first queue, and the
    // iterator only moves forward, so each one is called at most once per run.
    auto nextRenderable = renderables.lower_bound(loop.queueRangeStart);
    int lastQueue = loop.queueRangeStart;
    // -2 differs from every light index and also from -1, which stands for no light, so the first
    // comparison cannot match by chance.
    int lastBaseLight = -2;
    int lastBaseVisible = -1;
    bool lastReceives = false;
    // The last plain or vertex-lit set-up: its pass light mode, renderer and lightmaps.
    int lastOtherMode = -1;
    int lastOtherVisible = -1;
    uint32_t lastOtherLightmaps = 0;
    const auto sameBaseLights = GetRenderLoopHooks().sameForwardBaseLights;
    BatchStateKey lastKey;
    for (const ForwardPassRecord& r : records)
    {
        const DrawCandidate& o = objects[r.objectIndex];
        // Layering outranks the queue in the sort, so a later record can have a lower queue again.
        // Only a rise counts here, and renderables already called are not called a second time.
        // With renderables at 1000 and 2450, a first object at queue 2000 triggers only the one at
        // 1000.
        if (o.queue > lastQueue)
        {
            // Objects collected so far belong before the renderables, so they must reach the
            // device first.
            batcher.Flush();
            if (!loop.skipRenderables)
                for (; nextRenderable != renderables.end() && nextRenderable->first <= o.queue; ++nextRenderable)
                    nextRenderable->second->RenderRenderable(cull);
            lastQueue = o.queue;
        }
        const int pass = (int)(r.key & 0xFF);
        const int mode = (int)((r.key >> 8) & 0xFF);
        Shaders::Material& core = o.material->GetCore();
        auto setPass = [&]() { return SetCandidatePass(o, pass, context, device); };
        if (o.visibleNode->renderer != nullptr)
            lightmapST.Update(*o.visibleNode->renderer, o.visibleNode->renderer->GetStaticBatchIndex());
        // Only the base pass reads the object's SH (its light set-up sets them).
        if (mode != kPassForwardBase && !shIsZero)
        {
            // The values about to change are shared by all draws on the device. Draws still
            // waiting in the batch were set up with the old ones and have to go out first; the
            // other flushes in this loop have the same reason.
            batcher.Flush();
            SetZeroSH(device);
            shIsZero = true;
        }
        // Consecutive records of one object ask for its probes only once, and the device is
        // touched only if the blend really differs from the one last set.
        if (probes && r.objectIndex != reflectionObject)
        {
            reflectionObject = r.objectIndex;
            GetReflectionBlend(cull, o.visibleIndex, reflection);
            if (!(reflection == lastReflection))
            {
                batcher.Flush();
                lastReflection = reflection;
                SetReflectionProbeProperties(reflection, context, device);
            }
        }
        const bool receivesShadows = shadowsRendered && receives[r.objectIndex] != 0;
        if (mode == kPassForwardAdd)
        {
            // Light values, scissor and keywords change with every light, so these draws go out
            // one by one and cannot join a batch.
            batcher.Flush();
            const RectInt viewport = device.GetViewport();
            // Light 0 was drawn by the base pass, so the count starts at 1: an object with three
            // lights is drawn twice here.
            for (int l = 1; l < pixelLights[r.objectIndex]; ++l)
            {
                const int light = ObjectLight(cull, o.visibleIndex, l);
                SetupLight(cull, light, o.visibleIndex, kForwardLightAdd, device, context);
                // Must follow SetupLight, which gives the colour that is scaled here.
                if (l == pixelLights[r.objectIndex] - 1)
                    ScaleLastPixelLight(cull, o.visibleIndex, device);
                // Only a receiver reads the light's map.
                const ForwardShadowRecord* shadow = receivesShadows ? shadows.Find(light) : nullptr;
                if (shadow != nullptr)
                    SetShadowMapProperties(*shadow->light, *shadow, device, context);
                else
                    ResetShadowKeywords(context.keywords);
                float rect[4];
                const bool scissor = GetLightScreenRect(cull, light, rect);
                if (scissor)
                    device.SetScissorRect(LightScissor(viewport, rect));
                // If the pass cannot be applied, this light draws nothing, but the keyword and
                // scissor resets below still run for the next light.
                if (const ChannelAssignment* channels = setPass())
                {
                    batcher.SetCurrentPass(&core, pass, GetCandidatePassFlags(o, pass), channels);
                    batcher.DrawRendererNow(*o.visibleNode, o.subMeshIndex, pass);
                }
                ResetShadowKeywords(context.keywords);
                if (scissor)
                {
                    // Put back after every light, so that a following light without a rectangle is
                    // not cut to this one's.
                    if (scissorWasOn)
                        device.SetScissorRect(scissorWas);
                    else
                        device.DisableScissor();
                }
            }
            // The device now holds an additive light's values. Forgetting the pass sends the next
            // record through the full set-up even if it would otherwise count as unchanged.
            batcher.ForgetCurrentPass();
            lastOtherMode = -1;
            continue;
        }
        // Objects share a batch only with the same state, pass and, for the base pass, light.
        const BatchStateKey key = MakeBatchStateKey(o);
        if (BatchStateKeyDiffers(key, lastKey))
        {
            batcher.Flush();
            // The renderer's own values are part of the applied pass: apply it again for them.
            if (key.customProperties != lastKey.customProperties)
                batcher.ForgetCurrentPass();
            lastKey = key;
            // Both values apply to every draw on the device, so they are changed only after the
            // flush above. The sign comes from the top bit of the sub-shader word that
            // BuildDrawCandidates filled in.
            SetLODFade(device, o.visibleNode->lodFade);
            SetWorldTransformSign(device, (o.subShaderWord & 0x8000) != 0);
        }
        else
        {
            // Equal state: objects of several passes (or every object, when asked) still break the
            // batch unless static-batched, as do shaders that disable batching for LOD fades.
            const bool several = (r.key & kPassKeySeveralPasses) != 0;
            const int fadeMode = o.shader != nullptr && o.shader->GetRuntime() != nullptr ? o.shader->GetRuntime()->GetDisableBatching() : 0;
            // A disable-batching value of 1 breaks the batch every time, and a value of 2 only
            // while the object's LOD fade is not 0. Either applies to static-batched objects as
            // well.
            if ((o.staticBatchIndex == 0 && (several || forceBatchBreaks)) || fadeMode == 1 || (fadeMode == 2 && o.visibleNode->lodFade != 0.0f))
                batcher.Flush();
        }
        const int light = mode == kPassForwardBase && pixelLights[r.objectIndex] > 0 ? ObjectLight(cull, o.visibleIndex, 0) : -1;
        // The base pass sets up the object's own lights unless the last set-up serves it too.
        const bool baseLightsDiffer = mode == kPassForwardBase &&
                                      (shIsZero || lastBaseVisible < 0 || receivesShadows != lastReceives ||
                                       (o.visibleIndex != lastBaseVisible &&
                                        (sameBaseLights != nullptr ? !sameBaseLights(cull, lastBaseVisible, o.visibleIndex) : light != lastBaseLight)));
        // Plain passes set up the renderer's lightmaps, vertex-lit ones its vertex lights too,
        // unless the last such set-up was for the same.
        const bool vertexMode = mode == kPassVertex || mode == kPassVertexLM || mode == kPassVertexLMRGBM;
        const bool otherLightsDiffer = mode != kPassForwardBase &&
                                       (mode != lastOtherMode || (o.visibleIndex != lastOtherVisible &&
                                                                  (o.lightmapIndices != lastOtherLightmaps ||
                                                                   (vertexMode && !SameVertexLights(cull, lastOtherVisible, o.visibleIndex)))));
        if (!batcher.IsCurrentPass(&core, pass) || baseLightsDiffer || otherLightsDiffer)
        {
            batcher.Flush();
            if (mode == kPassForwardBase)
            {
                // The light and its keywords have to be in place before setPass, because the pass
                // is applied with this context. The keywords are reset right after it, so that the
                // next pass does not inherit them.
                SetupLight(cull, light, o.visibleIndex, kForwardLightBase, device, context);
                shIsZero = false;
                lastBaseVisible = o.visibleIndex;
                lastReceives = receivesShadows;
                // Base and other set-ups overwrite each other's light values, so each branch marks
                // the other's last set-up as no longer valid.
                lastOtherMode = -1;
                const ForwardShadowRecord* shadow = receivesShadows ? shadows.Find(light) : nullptr;
                if (shadow != nullptr)
                    SetShadowMapProperties(*shadow->light, *shadow, device, context);
                else
                    ResetShadowKeywords(context.keywords);
            }
            else
            {
                SetupLight(cull, -1, o.visibleIndex, vertexMode ? kForwardLightVertex : kForwardLightAlways, device, context);
                // The base pass's light values are no longer what the device holds.
                lastBaseVisible = -1;
                lastOtherMode = mode;
                lastOtherVisible = o.visibleIndex;
                lastOtherLightmaps = o.lightmapIndices;
            }
            lastBaseLight = light;
            const ChannelAssignment* applied = setPass();
            if (mode == kPassForwardBase)
                ResetShadowKeywords(context.keywords);
            // Without an applied pass there is nothing to draw this record with. Forgetting the
            // pass makes the next record apply its own instead of relying on this one.
            if (applied == nullptr)
            {
                batcher.ForgetCurrentPass();
                continue;
            }
            // The flags come from the same sub-shader choice as the pass just applied and tell the
            // batcher whether draws may be combined.
            batcher.SetCurrentPass(&core, pass, GetCandidatePassFlags(o, pass), applied);
        }
        // May only queue the draw; it is certain to be out after the next flush.
        batcher.Add(*o.visibleNode, o.subMeshIndex, pass);
    }
    lightmapST.Reset();
    // The last batch is still waiting here and must be drawn before the renderables of later
    // queues.
    batcher.Flush();
    // The end of the range is exclusive. A renderable exactly at kOpaqueQueueEnd is left to the
    // transparent run, whose search starts at that very queue, so it is neither lost nor called
    // twice by this loop.
    if (!loop.skipRenderables)
        for (; nextRenderable != renderables.end() && nextRenderable->first < loop.queueRangeEnd; ++nextRenderable)
            nextRenderable->second->RenderRenderable(cull);
    if (scissorWasOn)
        device.SetScissorRect(scissorWas);
    else
        device.DisableScissor();
    RestoreShadowKeywords(context.keywords, callerKeywords);
    // Restores the run's view matrix before the closing command buffers, in case something drawn
    // in between changed it.
    device.SetViewMatrix(loop.hasSetup ? loop.setup.worldToCamera : camera.GetWorldToCameraMatrix());
    camera.GetCommandBuffers().Execute(opaque ? kCameraEventAfterForwardOpaque : kCameraEventAfterForwardAlpha);
    // An eye's own screen-space textures are done with; the shared maps stay for the other eye.
    if (hooks.releaseShadowTexture != nullptr)
    {
        auto release = [&](ForwardShadowRecord& r) {
            // Setting the id to 0 marks the texture as returned, so it cannot be released twice.
            if (r.passTexture != 0)
                hooks.releaseShadowTexture(camera, r.passTexture);
            r.passTexture = 0;
        };
        if (shadows.main.lightIndex >= 0)
            release(shadows.main);
        for (ForwardShadowRecord& r : shadows.additional)
            release(r);
    }
}

// =====================================================================================
// [SECTION] Dispatch
// =====================================================================================
void RenderLoopDispatch(RenderLoop& loop, int renderingPath, CullResults& cull, bool skipRenderables)
{
    GfxDevice& device = GetGfxDevice();
    // The loops may change the device's wireframe switch; the camera leaves it as it found it.
    const bool wireframe = device.GetWireframe();
    // Both this switch and the candidates, with the cull pointer that BuildDrawCandidates stores,
    // must be in place before any loop runs.
    loop.skipRenderables = skipRenderables;
    BuildDrawCandidates(loop, cull);
    device.SetSRGBWrite(GetActiveColorSpace() == 1);

    // Cameras pick a deferred path only where the device supports it; what a deferred loop cannot
    // draw goes through the forward loop after it, over the depth it laid down.
    loop.queueRangeStart = 0;
    loop.queueRangeEnd = kOpaqueQueueEnd;
    DeferredLoopOutputs deferred;
    // The deferred path also needs its shading material; without it the opaque objects are drawn
    // by the forward loop instead.
    if (renderingPath == kRenderPathLegacyDeferred || (renderingPath == kRenderPathDeferred && GetDeferredShadingMaterial() != nullptr))
    {
        // The deferred loops put here the opaque candidates they do not draw themselves. The list
        // lives only until the leftovers have been drawn.
        dynamic_array<DrawCandidate> leftovers(kMemTempAlloc);
        if (renderingPath == kRenderPathDeferred)
            RenderDeferredShadingLoop(loop, loop.opaqueObjects, leftovers, deferred);
        else
            RenderLegacyDeferredLoop(loop, loop.opaqueObjects, leftovers, deferred);
        RenderForwardDeferredLeftovers(loop, leftovers, deferred, renderingPath);
    }
    else
        RenderForwardLoop(loop, loop.opaqueObjects, true, false, true, 0);

    // Comes after the opaque objects, so it fills the background around them, and before the
    // transparent ones, which blend over it.
    loop.camera->RenderSkybox();
    // Filters run at this point work on opaque objects and skybox, before any transparent object
    // has been drawn.
    loop.camera->RenderImageFilters(true);

    loop.queueRangeStart = kOpaqueQueueEnd;
    loop.queueRangeEnd = kQueueRangeEnd;
    // Draws without a clear, on top of what is already there. As this is not an opaque run, it
    // makes no shadow maps and sorts back to front.
    RenderForwardLoop(loop, loop.transparentObjects, false, false, false, 0);
    UpdateDepthTexturesWithForwardObjects(loop, loop.transparentObjects, deferred, false, false);
    // The cull results belong to the caller and may be gone after this call. The depth update
    // above still needs the pointer, so it is dropped only now.
    loop.cull = nullptr;
    if (device.GetWireframe() != wireframe)
        device.SetWireframe(wireframe);
}

void RenderForwardDeferredLeftovers(RenderLoop& loop, dynamic_array<DrawCandidate>& leftovers, const DeferredLoopOutputs& deferred, int renderingPath)
{
    if (leftovers.empty())
        return;
    // The deferred shading path applies its fog in its own passes: forward leftovers draw without.
    RenderSettings* settings = renderingPath == kRenderPathDeferred ? GetRenderSettings() : nullptr;
    const bool fog = settings != nullptr && settings->m_Fog;
    // Fog is a scene-wide setting, so it is turned off for this one run only, and turned on again
    // only if it was on before.
    if (fog)
        settings->SetUseFog(false);
    // Runs as an opaque pass without a clear, which would wipe the deferred result. Batches are
    // broken between objects that are not static-batched, and the 128 is the 0x80 bit that holds
    // back the device ambient.
    RenderForwardLoop(loop, leftovers, true, true, false, 128);
    if (fog)
        settings->SetUseFog(true);
    UpdateDepthTexturesWithForwardObjects(loop, leftovers, deferred, true, true);
}

void UpdateDepthTexturesWithForwardObjects(RenderLoop& loop, const dynamic_array<DrawCandidate>& objects, const DeferredLoopOutputs& deferred,
                                           bool fromDeferred, bool restoreTarget)
{
    // Without a deferred depth texture there is nothing to bring up to date, which makes this call
    // harmless after a purely forward frame.
    if (deferred.depthTexture == nullptr || objects.empty())
        return;
    Camera& camera = *loop.camera;
    GfxDevice& device = GetGfxDevice();
    // Read before any target changes, because the depth-normals draw below binds this same depth
    // surface to its own colour texture.
    RenderSurfaceBase* depthSurface = device.GetActiveRenderDepthSurface();
    // After the transparent objects the frame goes on in the image filters' output.
    const int setupFlags = restoreTarget ? int(Camera::kRenderFlagSetRenderTarget)
                                         : int(Camera::kRenderFlagSetRenderTarget | Camera::kRenderFlagFilterFinalOutput);
    auto bindColor = [&](RenderTexture* texture) {
        RenderTargetSetup s;
        s.colorCount = 1;
        s.color[0] = texture->GetColorSurface();
        s.depth = depthSurface;
        device.SetRenderTargets(s);
    };
    // Adds the transparent run's objects to the depth texture, but only where the camera wants one
    // and it is a resolved texture in depth format. Calls made for the deferred leftovers skip
    // this part.
    if (!fromDeferred && GetGraphicsCaps().hasNativeDepthTexture && (camera.GetDepthTextureMode() & kDepthTexDepthBit) &&
        deferred.depthIsResolved && deferred.depthTexture->GetColorFormat() == kRTFormatDepth)
    {
        RenderTexture::SetActive(deferred.depthTexture);
        RenderSceneDepthPass(camera, objects, nullptr, -1);
        // SetActive moved the device to the depth texture, so the camera's own target is set up
        // again before anything else draws.
        camera.SetupRenderWithCurrentMatrices(setupFlags);
    }
    // Depends on loop.cull being set, so this has to be called before RenderLoopDispatch drops
    // that pointer.
    if (deferred.depthNormalsTexture != nullptr && (camera.GetDepthTextureMode() & kDepthTexDepthNormalsBit) && loop.cull != nullptr)
    {
        ScriptMapper* mapper = GetScriptMapper();
        Shader* shader = mapper != nullptr ? mapper->FindShader("Hidden/Camera-DepthNormalTexture") : nullptr;
        // If the shader is missing or not supported, the texture keeps its deferred contents and
        // no target is switched.
        if (shader != nullptr && shader->IsSupported())
        {
            bindColor(deferred.depthNormalsTexture);
            RenderSceneShaderReplacement(camera, objects, shader, "RenderType");
            camera.SetupRenderWithCurrentMatrices(setupFlags);
        }
    }
}

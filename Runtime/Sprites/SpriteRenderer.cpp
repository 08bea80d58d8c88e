/*
 * Draws sprites by writing transformed, coloured vertices into the device's dynamic buffer on each
 * draw. DrawSubMesh handles one renderer, while DrawMultiple packs many into records that jobs
 * fill and issues one draw call per batch. Both take a reference on the sprite's shared mesh data
 * through GetSpriteRenderData and give it back, directly or through FreeRecord. The setters
 * refresh bounds and the property sheet that carries the textures. The vertex layout follows the
 * pass's channels, and ChannelMaskFor, SpriteStride and WriteSpriteVertices have to agree on it.
 */
#include "Runtime/Sprites/SpriteRenderer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <string>

#include "Runtime/Core/Callbacks/CallbackArray.h"
#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Core/Kernels/VertexKernels.h"
#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/Core/Memory/MemoryManager.h"
#include "Runtime/GfxDevice/AsyncGeometry.h"
#include "Runtime/GfxDevice/DynamicVBO.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Graphics/RendererIntermediate.h"
#include "Runtime/Loading/BuiltinResourceManager.h"
#include "Runtime/Loading/PlayerSettings.h"
#include "Runtime/Math/ColorSpace.h"
#include "Runtime/Meshes/VertexLayout.h"
#include "Runtime/Objects/ClassRegistry.h"
#include "Runtime/Objects/GameObject.h"
#include "Runtime/Objects/TransferEntryPoints.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"
#include "Runtime/Sprites/SpriteAnimationBinding.h"
#include "Runtime/Textures/Texture2D.h"

ZAVEL_IMPLEMENT_CLASS(SpriteRenderer)
ZAVEL_IMPLEMENT_TRANSFER_ENTRY_POINTS(SpriteRenderer)

namespace
{
constexpr uint32_t kSpriteBaseChannels = (1u << kShaderChannelVertex) | (1u << kShaderChannelColor) | (1u << kShaderChannelTexCoord0);
// Indices count from the start of the whole draw, so a batch of 32767 vertices keeps each of them
// within 16 bits.
constexpr int kMaxDrawVertices = 0x7fff;
constexpr int kSpritesPerRecord = 64;
constexpr int kRecordsPerDraw = 128;

PPtr<Material> s_DefaultMaterial;
SpriteBatchStats s_LastStats;

// Rounds to the nearest step: 0.5 gives 127.5 + 0.5, stored as 128.
uint8_t ToByte(float v)
{
    // NaN reads as 0; clamp before the conversion so it stays defined.
    const float c = v > 0.0f ? std::min(v, 1.0f) : 0.0f;
    return uint8_t(c * 255.0f + 0.5f);
}

// One job's sprites: read only by its job, which releases the references and frees it.
struct SpriteBatchRecord
{
    // Each filled entry owns the reference taken by GetSpriteRenderData, so the mesh data stays
    // alive until the job is done, even if the renderer changes its sprite meanwhile.
    SharedSpriteRenderData* data[kSpritesPerRecord];
    ColorRGBAf colors[kSpritesPerRecord];
    uint32_t masks[kSpritesPerRecord];
    Matrix4x4f matrices[kSpritesPerRecord];
    int32_t baseVertex = 0;
    int32_t count = 0;
    uint32_t vertexCount = 0, indexCount = 0;
    bool linear = false;
};

// Built with placement new in raw memory, so FreeRecord has to call the destructor itself and free
// under the same label. baseVertex is the number of vertices the draw already holds when the
// record is opened.
SpriteBatchRecord* NewRecord(int baseVertex, bool linear)
{
    void* memory = ZAVEL_MALLOC_ALIGNED(kMemTempJobAlloc, sizeof(SpriteBatchRecord), 16);
    auto* record = new (memory) SpriteBatchRecord();
    record->baseVertex = baseVertex;
    record->linear = linear;
    return record;
}

// `count` decides how many references are given back, so it must match the filled entries. The job
// calls this at its end, or DrawMultiple when no job ran; both together would release twice.
void FreeRecord(SpriteBatchRecord* record)
{
    for (int i = 0; i < record->count; ++i)
        record->data[i]->Release(kMemSprites);
    record->~SpriteBatchRecord();
    ZAVEL_FREE(kMemTempJobAlloc, record);
}

// The job: each sprite's vertices and rebased indices, one after another.
void FillBatchJob(GfxAsyncOutput* output, void* jobData)
{
    auto* record = static_cast<SpriteBatchRecord*>(jobData);
    // Without output memory nothing is written, but the record is still freed below.
    if (output->vertices != nullptr && output->indices != nullptr)
    {
        auto* vertices = static_cast<uint8_t*>(output->vertices);
        auto* indices = static_cast<uint16_t*>(output->indices);
        // The pointers begin at this record's own part of the chunk, while index values count from
        // the start of the draw. With baseVertex 100 and sprites of 4 and 6 vertices, the second
        // sprite's indices are raised by 104.
        int base = record->baseVertex;
        for (int i = 0; i < record->count; ++i)
        {
            const SharedSpriteRenderData& d = *record->data[i];
            vertices += WriteSpriteGeometry(vertices, indices, d, record->matrices[i], SpriteVertexColor(record->colors[i], record->linear),
                                            record->masks[i], base);
            indices += d.indices.size();
            base += int(d.vertices.size());
        }
    }
    FreeRecord(record);
}

bool IsLinear() { return GetActiveColorSpace() == 1; }

// Bytes of one written vertex: position, colour and uv, then the normal and the tangent.
uint32_t SpriteStride(uint32_t mask)
{
    // Position 12, colour 4 and uv 8 make 24 bytes. A normal adds 12 and a tangent 16, so the
    // stride is 24, 36 or 52. A tangent without a normal is not stored and adds nothing.
    const bool normals = (mask & (1u << kShaderChannelNormal)) != 0;
    return 24 + (normals ? 12 : 0) + (normals && (mask & (1u << kShaderChannelTangent)) != 0 ? 16 : 0);
}

// What the sprite vertices carry for the pass, and how the draw binds them: the pass's own slots
// when it names them (a tangent's slot is the program's), else the standard ones.
struct SpriteDrawChannels
{
    uint32_t mask;
    ChannelAssignment channels;
};
// When the pass's channels are not known, the mask falls back to position, colour and uv with the
// standard binding.
SpriteDrawChannels SpriteChannelsFor(const RendererDrawContext& context)
{
    const ChannelAssignment* pass = GetKnownPassChannels(context);
    const uint32_t mask = SpriteRenderer::ChannelMaskFor(pass != nullptr ? pass->sourceMask : 0);
    return SpriteDrawChannels{mask, pass != nullptr ? *pass : StandardChannelAssignment(mask)};
}

// Negates the x or y column, which mirrors around the sprite's own origin. It has to stand to the
// right of a world matrix to act before it.
Matrix4x4f FlipMatrix(bool flipX, bool flipY)
{
    Matrix4x4f m;
    m.SetIdentity();
    if (flipX)
        for (int r = 0; r < 4; ++r)
            m.Get(r, 0) = -m.Get(r, 0);
    if (flipY)
        for (int r = 0; r < 4; ++r)
            m.Get(r, 1) = -m.Get(r, 1);
    return m;
}
} // namespace

// =====================================================================================
// [SECTION] Vertex writing
// =====================================================================================
uint32_t SpriteVertexColor(const ColorRGBAf& c, bool linear)
{
    // Colour channels are converted before they are rounded to bytes; alpha is not converted.
    ColorRGBAf v = c;
    if (linear)
    {
        v.r = GammaToLinearSpace(v.r);
        v.g = GammaToLinearSpace(v.g);
        v.b = GammaToLinearSpace(v.b);
    }
    return Color32(ToByte(v.r), ToByte(v.g), ToByte(v.b), ToByte(v.a)).GetPacked();
}

// Picks the kernel whose output matches the stride for the same channels. Tangents without normals
// fall through to the plain kernel. The destination must hold one full stride per source vertex.
void WriteSpriteVertices(uint8_t* destination, const Matrix4x4f& matrix, size_t sourceBytes, const SpriteVertex* source, uint32_t color,
                         bool normals, bool tangents)
{
    if (sourceBytes == 0)
        return;
    const auto* begin = reinterpret_cast<const uint8_t*>(source);
    const uint8_t* end = begin + sourceBytes;
    if (normals && tangents)
        TransformSpriteVerticesWithNormalTangent(begin, end, matrix, destination, color);
    else if (normals)
        TransformSpriteVerticesWithNormal(begin, end, matrix, destination, color);
    else
        TransformSpriteVertices(begin, end, matrix, destination, color);
}

// Returns the bytes written, so a caller can step its vertex pointer to the next sprite; the index
// pointer it has to advance itself. Each index plus baseVertex must fit into 16 bits, because the
// cast would wrap it silently.
size_t WriteSpriteGeometry(uint8_t* vertices, uint16_t* indices, const SharedSpriteRenderData& data, const Matrix4x4f& matrix, uint32_t color,
                           uint32_t channelMask, int baseVertex)
{
    const bool normals = (channelMask & (1u << kShaderChannelNormal)) != 0;
    const bool tangents = normals && (channelMask & (1u << kShaderChannelTangent)) != 0;
    const size_t stride = SpriteStride(channelMask);
    WriteSpriteVertices(vertices, matrix, data.vertices.size() * sizeof(SpriteVertex), data.vertices.data(), color, normals, tangents);
    for (size_t i = 0; i < data.indices.size(); ++i)
        indices[i] = uint16_t(data.indices[i] + baseVertex);
    return stride * data.vertices.size();
}

// Figures of the latest DrawMultiple call. They are reset at its start, so a call that draws
// nothing leaves the reset values.
const SpriteBatchStats& GetLastSpriteBatchStats() { return s_LastStats; }

// =====================================================================================
// [SECTION] Component
// =====================================================================================
SpriteRenderer::SpriteRenderer(MemLabelId label) : Renderer(label, kRendererSprite) {}

// Position, colour and uv are present whatever the pass asks for. A tangent comes just together
// with a normal: a pass naming tangents alone gets the base layout.
uint32_t SpriteRenderer::ChannelMaskFor(uint32_t passChannels)
{
    uint32_t mask = kSpriteBaseChannels;
    if (passChannels & (1u << kShaderChannelNormal))
    {
        mask |= 1u << kShaderChannelNormal;
        if (passChannels & (1u << kShaderChannelTangent))
            mask |= 1u << kShaderChannelTangent;
    }
    return mask;
}

void SpriteRenderer::PostLoadActivate(int mode)
{
    Super::PostLoadActivate(mode);
    TransformChanged();
    // A sprite that did not arrive through SetSprite has not put its textures into the property
    // sheet yet, so that is done here.
    UpdateSpriteProperties();
}

void SpriteRenderer::ResetWithOwner()
{
    // One slot is enough, since DrawSubMesh refuses any further one. The default material may be
    // empty when its lookup found nothing.
    SetMaterialCount(1);
    SetMaterial(s_DefaultMaterial.GetInstanceID(), 0);
}

void SpriteRenderer::SetSprite(InstanceID sprite)
{
    // Compared by id, so setting the same sprite again costs nothing, but it does not refresh the
    // textures either.
    if (sprite == m_Sprite.GetInstanceID())
        return;
    m_Sprite = PPtr<Sprite>(sprite);
    TransformChanged();
    BoundsChanged();
    UpdateSpriteProperties();
}

void SpriteRenderer::SetFlipX(bool flip)
{
    // The flip is worked into the vertices at draw time, so a change leaves just the bounds out of
    // date.
    if (flip != m_FlipX)
        m_FlipX = flip, BoundsChanged();
}

void SpriteRenderer::SetFlipY(bool flip)
{
    if (flip != m_FlipY)
        m_FlipY = flip, BoundsChanged();
}

// Copies the sprite's textures into this renderer's own property sheet. Without a sprite, or
// before the property names can be registered, the sheet keeps its earlier values.
void SpriteRenderer::UpdateSpriteProperties()
{
    Sprite* sprite = m_Sprite.Get();
    if (sprite == nullptr || !FastPropertyName::RegistryExists())
        return;
    Shaders::ShaderPropertySheet& sheet = GetWritablePropertySheet();
    sheet.ReserveProperties(3);
    Texture2D* texture = sprite->GetRenderData().GetTexture();
    sheet.SetTextureIDAndDimension(ShaderPropertyID("_MainTex"), texture ? texture->GetTextureID() : 0, 2);
    // The first two components are the size of one texel taken from the GL dimensions, the last
    // two the data dimensions, which are read separately. A missing or zero-sized texture gives
    // zeros instead of a division by zero.
    const Vector4f texel = texture != nullptr && texture->GetGLWidth() > 0 && texture->GetGLHeight() > 0
                               ? Vector4f(1.0f / float(texture->GetGLWidth()), 1.0f / float(texture->GetGLHeight()),
                                          float(texture->GetDataWidth()), float(texture->GetDataHeight()))
                               : Vector4f(0, 0, 0, 0);
    sheet.SetVector(ShaderPropertyID("_MainTex_TexelSize"), Shaders::Vector4f{texel.x, texel.y, texel.z, texel.w}, false);
    Texture2D* alpha = sprite->GetRenderData().alphaTexture.Get();
    if (alpha != nullptr)
        sheet.SetTextureIDAndDimension(ShaderPropertyID("_AlphaTex"), alpha->GetTextureID(), 2);
    // Rehashes, and redraws any animated values over the new texture.
    PropertySheetChanged();
    // The keyword is set on the shared material itself.
    for (int i = 0; i < GetMaterialCount(); ++i)
        if (Material* m = GetMaterial(i))
        {
            if (alpha != nullptr)
                m->EnableKeyword("ETC1_EXTERNAL_ALPHA");
            else
                m->DisableKeyword("ETC1_EXTERNAL_ALPHA");
        }
}

void SpriteRenderer::UpdateLocalAABB()
{
    if (Sprite* sprite = m_Sprite.Get())
    {
        Vector3f centre, extents;
        // The flips matter for the box: a sprite reaching from -1 to 3 in x covers -3 to 1 when
        // mirrored.
        sprite->GetBounds(Vector2f(0, 0), m_FlipX, m_FlipY, centre, extents);
        m_LocalAABB = AABB(centre, extents);
    }
    else
        m_LocalAABB = AABB(Vector3f(0, 0, 0), Vector3f(0, 0, 0));
}

void SpriteRenderer::UpdateTransformInfo()
{
    Transform* t = GetRenderTransform();
    if (m_TransformDirty)
    {
        // The low three bits of the type are replaced by 2 and the others kept from the transform.
        // Without a transform the matrix is the identity.
        if (t != nullptr)
            m_TransformType = (t->GetLocalToWorldMatrix(m_WorldMatrix) & ~7) | 2;
        else
        {
            m_WorldMatrix.SetIdentity();
            m_TransformType = 2;
        }
    }
    if (m_BoundsDirty)
        UpdateLocalAABB();
    // Recomputed on each call, because it depends on both the matrix and the local box and either
    // may have changed.
    m_WorldAABB = TransformAABB(m_LocalAABB, m_WorldMatrix);
}

// Returns the data with one reference added, which the caller must release. Null means there is
// nothing to draw, either no sprite or an empty mesh, and then no reference was taken.
SharedSpriteRenderData* SpriteRenderer::GetSpriteRenderData() const
{
    Sprite* sprite = m_Sprite.Get();
    if (sprite == nullptr)
        return nullptr;
    SharedSpriteRenderData& d = sprite->GetRenderData().GetSharedData();
    if (d.vertices.empty() || d.indices.empty())
        return nullptr;
    d.AddRef();
    return &d;
}

void SpriteRenderer::DrawSubMesh(int subsetIndex, const RendererDrawContext& context)
{
    if (subsetIndex >= 1)
    {
        GameObject* go = GetGameObjectPtr();
        const std::string message = std::string(go ? go->GetName() : "") +
                                    " has more than 1 material attached to its SpriteRenderer. Use Debug Inspector to reset the SpriteRenderer's material list.";
        ReportLogMessage(message.c_str(), 0, __FILE__, __LINE__, kLogModeScriptingWarning, GetInstanceID());
        return;
    }
    GfxDevice* device = context.device;
    if (device == nullptr)
        return;
    SharedSpriteRenderData* data = GetSpriteRenderData();
    if (data == nullptr)
        return;
    const SpriteDrawChannels draw = SpriteChannelsFor(context);
    const uint32_t mask = draw.mask;
    const VertexChannelsLayout layout = CalculateSingleStreamLayout(mask);
    const uint32_t stride = SpriteStride(mask);
    DynamicVBO& vbo = device->GetDynamicVBO();
    DynamicVBOChunkHandle chunk;
    const uint32_t vertexCount = uint32_t(data->vertices.size()), indexCount = uint32_t(data->indices.size());
    // From here on each way out has to release the reference, also when the buffer has no room.
    if (!vbo.GetChunk(stride, vertexCount, indexCount, kPrimitiveTriangles, chunk))
    {
        data->Release(kMemSprites);
        return;
    }
    // Just the flip goes into the vertices here, not a world matrix as in DrawMultiple. The sprite
    // has the chunk to itself, so its indices need no offset.
    WriteSpriteGeometry(chunk.vertexData, chunk.indexData, *data, FlipMatrix(m_FlipX, m_FlipY), SpriteVertexColor(m_Color, IsLinear()), mask, 0);
    vbo.ReleaseChunk(chunk, vertexCount, indexCount);
    // The renderer's own property sheet went to the device with the pass.
    vbo.DrawChunk(chunk, draw.channels, mask, device->GetVertexDeclaration(layout));
    data->Release(kMemSprites);
}

// Splits the instances into batches, each one draw call filled by several jobs. The inner loop
// gathers sprites into records until the batch is full, then the records are submitted together
// and drawn as one chunk. Instances that are not sprite renderers or have no mesh are passed over.
void SpriteRenderer::DrawMultiple(const RendererBatchInstance* instances, int count, const RendererDrawContext& context)
{
    s_LastStats = SpriteBatchStats();
    if (context.device == nullptr || count <= 0)
        return;
    GfxDevice& device = *context.device;
    // Each instance's world matrix is applied to its vertices, so the whole batch shares this one
    // device matrix.
    device.SetWorldMatrix(Matrix4x4f());
    const SpriteDrawChannels draw = SpriteChannelsFor(context);
    const uint32_t mask = draw.mask;
    const VertexChannelsLayout layout = CalculateSingleStreamLayout(mask);
    const uint32_t stride = SpriteStride(mask);
    const bool linear = IsLinear();
    AsyncGeometry& async = device.GetAsyncGeometry();
    dynamic_array<SpriteBatchRecord*> records(kMemTempAlloc);
    dynamic_array<GfxAsyncDynamicCommand> commands(kMemTempAlloc);
    dynamic_array<GfxAsyncOutput> outputs(kMemTempAlloc);
    int next = 0;
    while (next < count)
    {
        records.clear();
        SpriteBatchRecord* open = nullptr;
        int vertexTotal = 0, indexTotal = 0;
        while (next < count)
        {
            auto* renderer = dynamic_cast<SpriteRenderer*>(instances[next].renderer);
            SharedSpriteRenderData* data = renderer ? renderer->GetSpriteRenderData() : nullptr;
            if (data == nullptr)
            {
                ++next;
                continue;
            }
            const int vertices = int(data->vertices.size());
            // A sprite that alone passes the limit still fits 16-bit indices: it is drawn by itself.
            if (vertexTotal + vertices > kMaxDrawVertices && vertexTotal != 0)
            {
                // `next` is not advanced, so this sprite opens the following batch and takes its
                // reference again there. At 32000 vertices, a sprite of 1000 more would make
                // 33000, past 32767.
                data->Release(kMemSprites);
                break;
            }
            bool opened = false;
            if (open == nullptr)
            {
                open = NewRecord(vertexTotal, linear);
                records.push_back(open);
                opened = true;
            }
            const int k = open->count++;
            open->data[k] = data;
            open->colors[k] = renderer->m_Color;
            open->masks[k] = mask;
            open->matrices[k] = instances[next].worldMatrix;
            // The flip stands on the right, so the sprite is mirrored in its own space before it
            // is placed in the world.
            if (renderer->m_FlipX || renderer->m_FlipY)
                open->matrices[k] = instances[next].worldMatrix * FlipMatrix(renderer->m_FlipX, renderer->m_FlipY);
            open->vertexCount += uint32_t(vertices);
            open->indexCount += uint32_t(data->indices.size());
            vertexTotal += vertices;
            indexTotal += int(data->indices.size());
            ++next;
            if (open->count == kSpritesPerRecord)
                open = nullptr;
            // The 128th record closes the batch along with its first sprite, so a draw holds at
            // most 127 * 64 + 1 = 8129 sprites.
            if (opened && records.size() == kRecordsPerDraw)
                break;
        }
        // Happens when the remaining instances had nothing to draw; `next` has then reached the
        // end.
        if (records.empty())
            break;
        const uint32_t fence = async.AllocateCommandID();
        commands.clear();
        outputs.clear();
        // Sized before any address is taken: the commands keep pointers to the elements, which
        // later growth could move.
        outputs.resize_initialized(records.size());
        for (size_t i = 0; i < records.size(); ++i)
        {
            GfxAsyncDynamicCommand command;
            command.id = fence;
            command.output = &outputs[i];
            command.jobData = records[i];
            command.vertexStride = stride;
            command.vertexCount = records[i]->vertexCount;
            command.indexCount = records[i]->indexCount;
            commands.push_back(command);
        }
        DynamicVBOChunkHandle chunk;
        async.ExecuteAsyncWithDynamicGeometry(&FillBatchJob, commands.data(), int(commands.size()), kPrimitiveTriangles, &chunk);
        if (chunk.vertexData == nullptr)
        {
            // No chunk (already reported): no job ran, so the records are freed here.
            for (SpriteBatchRecord* record : records)
                FreeRecord(record);
            async.SyncAsyncCommand(fence);
            // `next` already stands past these sprites, so they are left out of this call and the
            // loop goes on with the next batch.
            continue;
        }
        async.SyncAsyncCommand(fence);
        // The jobs free their records, so these pointers may be dangling by now; only their number
        // is still used.
        s_LastStats.records += int(records.size());
        ++s_LastStats.drawCalls;
        DynamicVBODrawParams params;
        params.stride = stride;
        params.vertexCount = uint32_t(vertexTotal);
        params.indexCount = uint32_t(indexTotal);
        device.GetDynamicVBO().DrawChunk(chunk, draw.channels, mask, device.GetVertexDeclaration(layout), &params);
    }
}

// =====================================================================================
// [SECTION] Class set-up
// =====================================================================================
Material* SpriteRenderer::GetDefaultSpriteMaterial() { return s_DefaultMaterial.Get(); }

void SpriteRenderer::LoadDefaultSpriteMaterial()
{
    // Looked up quietly: a resource file built without the sprite material leaves new sprite
    // renderers without one (they draw once a material is set) instead of failing each start.
    const InstanceID id = GetBuiltinResourceManager().Find(Material::kClassID, "Sprites-Default.mat");
    Object* o = id != 0 ? Object::FindOrLoadByInstanceID(id) : nullptr;
    // An object of another type under that name is not accepted; the handle then gets id 0, the
    // same as when nothing was found.
    s_DefaultMaterial = PPtr<Material>(o != nullptr && o->IsDerivedFrom(Material::kClassID) ? id : 0);
}

void SpriteRenderer::InitializeClass()
{
    CallbackArray& graphicsReady = GetEngineCallbacks()[kCallbackInitGraphicsEnd];
    // The check keeps a repeated call from registering the loader twice.
    if (!graphicsReady.ContainsTyped(&SpriteRenderer::LoadDefaultSpriteMaterial))
        graphicsReady.RegisterTyped(&SpriteRenderer::LoadDefaultSpriteMaterial);
    RegisterSpriteAnimationBinding();
}

// Undoes InitializeClass: the loader is unregistered, so it no longer runs on that callback, and
// the material handle is emptied.
void SpriteRenderer::CleanupClass()
{
    GetEngineCallbacks()[kCallbackInitGraphicsEnd].UnregisterTyped(&SpriteRenderer::LoadDefaultSpriteMaterial);
    CleanupSpriteAnimationBinding();
    s_DefaultMaterial = PPtr<Material>();
}

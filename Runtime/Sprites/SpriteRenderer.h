// SpriteRenderer (212): draws one Sprite at its game object's transform, tinted and optionally
// mirrored. Sprites are written on the CPU into the device's dynamic vertex buffer (never
// uploaded as meshes); a run of sprite renderers sharing a material is written by device jobs
// into one chunk per draw call, 64 sprites per job, at most 32767 vertices per draw so 16-bit
// indices hold. Main thread, except the jobs, which read only their record and the shared mesh
// blocks (copy-on-write) and release the references the main thread took.
#pragma once

#include <cstdint>

#include "Runtime/Graphics/Renderer.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Objects/PPtr.h"
#include "Runtime/Sprites/Sprite.h"

class GfxDevice;

class SpriteRenderer : public Renderer
{
    ZAVEL_DECLARE_OBJECT_CLASS(SpriteRenderer, Renderer, 212)
public:
    explicit SpriteRenderer(MemLabelId label);
    void PostLoadActivate(int mode) override;
    void ResetWithOwner() override;
    template<class TransferFunction> void Transfer(TransferFunction& transfer);

    static void InitializeClass();
    static void CleanupClass();

    void UpdateTransformInfo() override;
    void UpdateLocalAABB() override;
    void DrawSubMesh(int subsetIndex, const RendererDrawContext& context) override;
    bool CanDrawMultiple() const override { return true; }
    void DrawMultiple(const RendererBatchInstance* instances, int count, const RendererDrawContext& context) override;

    // No effect for the sprite already set; else marks the transform changed and refreshes the
    // texture properties.
    void SetSprite(InstanceID sprite);
    Sprite* GetSprite() const { return m_Sprite.Get(); }
    InstanceID GetSpriteID() const { return m_Sprite.GetInstanceID(); }
    const ColorRGBAf& GetColor() const { return m_Color; }
    void SetColor(const ColorRGBAf& color) { m_Color = color; }
    bool GetFlipX() const { return m_FlipX; }
    bool GetFlipY() const { return m_FlipY; }
    void SetFlipX(bool flip);
    void SetFlipY(bool flip);
    // _MainTex, _MainTex_TexelSize and _AlphaTex into the renderer's own sheet, and the alpha
    // keyword on its materials. Nothing without a sprite.
    void UpdateSpriteProperties();
    // The sprite's mesh with one more reference (the caller releases it with label Sprites);
    // null without a sprite or with an empty mesh.
    SharedSpriteRenderData* GetSpriteRenderData() const;

    // The material new sprite renderers get (null until graphics are up).
    static Material* GetDefaultSpriteMaterial();
    static void LoadDefaultSpriteMaterial();

    // Channels the sprite vertices carry for a pass: position, colour, uv, and normal/tangent
    // when asked for.
    static uint32_t ChannelMaskFor(uint32_t passChannels);

private:
    PPtr<Sprite> m_Sprite;
    ColorRGBAf m_Color{1, 1, 1, 1};
    bool m_FlipX = false;
    bool m_FlipY = false;
};

template<class TransferFunction> void SpriteRenderer::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.Transfer(m_Sprite, "m_Sprite");
    transfer.Transfer(m_Color, "m_Color");
    transfer.Align();
    transfer.Transfer(m_FlipX, "m_FlipX");
    transfer.Transfer(m_FlipY, "m_FlipY");
}

// The packed colour a sprite's vertices get: linear colour space converts r, g and b.
uint32_t SpriteVertexColor(const ColorRGBAf& color, bool linear);

// Writes each source vertex transformed by matrix (24, 36 or 52 bytes: position, [normal],
// colour, uv, [tangent]); tangents only with normals.
void WriteSpriteVertices(uint8_t* destination, const Matrix4x4f& matrix, size_t sourceBytes, const SpriteVertex* source,
                         uint32_t color, bool normals, bool tangents);
// One sprite's vertices and its indices (plus baseVertex); returns the bytes of vertices written.
size_t WriteSpriteGeometry(uint8_t* vertices, uint16_t* indices, const SharedSpriteRenderData& data, const Matrix4x4f& matrix,
                           uint32_t color, uint32_t channelMask, int baseVertex);

// Sprite renderer bookkeeping of the last multi-draw, for tests and the frame statistics.
struct SpriteBatchStats
{
    int drawCalls = 0;
    int records = 0;
};
const SpriteBatchStats& GetLastSpriteBatchStats();

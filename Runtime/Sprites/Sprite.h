// Sprite (213): a rectangle of a Texture2D and the mesh it is drawn with. The mesh lives in a
// reference-counted block shared with render jobs; every change goes through UnshareData, so a
// block a job holds is never written. Sprite space is texture pixels / pixels-per-unit with the
// pivot at the origin. Main thread, except that jobs read (and release) shared blocks.
#pragma once

#include <cstdint>

#include "Runtime/Camera/Rectf.h"
#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Core/Utilities/WeakPtr.h"
#include "Runtime/Math/Vector2.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Math/Vector4.h"
#include "Runtime/Objects/NamedObject.h"
#include "Runtime/Objects/PPtr.h"

class Texture2D;

// One vertex: only the position is stored; uv is recomputed after every load.
struct SpriteVertex
{
    Vector3f pos;
    Vector2f uv;

    static const char* GetTypeString() { return "SpriteVertex"; }
    template<class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        transfer.SetVersion(2);
        transfer.Transfer(pos, "pos", 0x200000);
        // Layout 1 also stored the texture coordinate.
        if constexpr (requires { transfer.StoredVersionAtMost(1); })
        {
            if (transfer.StoredVersionAtMost(1))
                transfer.Transfer(uv, "uv", 0x200000);
        }
    }
};
static_assert(sizeof(SpriteVertex) == 20, "the vertex kernels read 20-byte sprite vertices");

class SharedSpriteRenderData : public ThreadSharedObject
{
public:
    SharedSpriteRenderData() : vertices(kMemDynamicArray), indices(kMemDynamicArray) {}
    dynamic_array<SpriteVertex> vertices;
    dynamic_array<uint16_t> indices; // triangle list
};

// Bits of SpriteRenderData::settingsRaw.
enum SpriteSettingsBits : uint32_t
{
    kSpritePacked = 1u << 0,
    kSpritePackingModeRectangle = 1u << 1,
    kSpritePackingRotationShift = 2,
    kSpritePackingRotationMask = 0xFu << 2,
    kSpriteMeshTight = 1u << 6,
};

enum SpriteMeshType
{
    kSpriteMeshTypeFullRect = 0,
    kSpriteMeshTypeTight = 1,
};

enum SpritePackingRotation
{
    kSpriteRotationNone = 0,
    kSpriteRotationFlipHorizontal = 1,
    kSpriteRotationFlipVertical = 2,
    kSpriteRotation180 = 3,
    kSpriteRotation90 = 4,
};

class SpriteRenderData
{
public:
    SpriteRenderData();
    ~SpriteRenderData();
    SpriteRenderData(const SpriteRenderData&) = delete;
    SpriteRenderData& operator=(const SpriteRenderData&) = delete;

    // The mesh block (an empty one is made when missing).
    SharedSpriteRenderData& GetSharedData();
    // A block of our own before any change of the mesh.
    void UnshareData();
    // Null for id 0, a missing object or an object that is not a Texture2D.
    Texture2D* GetTexture() const;
    // Recomputes every vertex uv when they are dirty and the texture resolves.
    void GenerateUVs(const Vector2f& pivot, const Rectf& rect);
    int GetPackingRotation() const { return int((settingsRaw & kSpritePackingRotationMask) >> kSpritePackingRotationShift); }

    static const char* GetTypeString() { return "SpriteRenderData"; }
    template<class TransferFunction> void Transfer(TransferFunction& transfer);

    PPtr<Texture2D> texture;
    PPtr<Texture2D> alphaTexture;
    Rectf textureRect;
    Vector2f textureRectOffset;
    uint32_t settingsRaw = 0;
    Vector4f uvTransform{1, 0, 1, 0};
    bool uvDirty = true;
    SharedSpriteRenderData* sharedData = nullptr;
};

class Sprite : public NamedObject
{
    ZAVEL_DECLARE_OBJECT_CLASS(Sprite, NamedObject, 213)
public:
    explicit Sprite(MemLabelId label);
    ~Sprite() override;
    void PostLoadActivate(int mode) override;
    template<class TransferFunction> void Transfer(TransferFunction& transfer);

    // The caller has checked the rect against the texture and activates the sprite afterwards.
    void Initialize(Texture2D* texture, const Rectf& rect, const Vector2f& pivot, uint32_t extrude, SpriteMeshType meshType,
                    const Vector4f& border, float pixelsToUnits);

    SpriteRenderData& GetRenderData() { return m_RD; }
    const SpriteRenderData& GetRenderData() const { return m_RD; }
    const Rectf& GetRect() const { return m_Rect; }
    const Vector2f& GetOffset() const { return m_Offset; }
    const Vector4f& GetBorder() const { return m_Border; }
    float GetPixelsToUnits() const { return m_PixelsToUnits; }
    uint32_t GetExtrude() const { return m_Extrude; }
    bool IsPolygon() const { return m_IsPolygon; }
    // The normalized pivot the offset encodes.
    Vector2f GetPivot() const;
    // (left, bottom, right, top) pixels between the rect and the drawn texture rect.
    Vector4f GetPadding() const;
    // (xMin, yMin, xMax, yMax) of the texture rect in texture coordinates; (0, 0, 1, 1) without a texture.
    Vector4f GetOuterUV() const;
    // The same inside the nine-slice border.
    Vector4f GetInnerUV() const;
    // Centre and extents of the sprite's box moved by offset, mirrored per flag; z extent 0.1.
    void GetBounds(const Vector2f& offset, bool flipX, bool flipY, Vector3f& centre, Vector3f& extents) const;
    // Sets uvDirty on every live sprite (after textures were reloaded with new settings).
    static void InvalidateAllUVs();
    // After the textures were reloaded: every sprite's texture coordinates from its texture's
    // current size.
    static void RefreshAllUVs();
    // False (with a message) when the stored rect lies outside the texture.
    bool CheckRectInsideTexture() const;

    // Construction and loading entry for the managed sprite creation: checks the rect and
    // makes an initialized, activated sprite; null (with why) when the rect does not fit.
    static Sprite* Create(Texture2D* texture, const Rectf& rect, const Vector2f& pivot, float pixelsToUnits, uint32_t extrude,
                          SpriteMeshType meshType, const Vector4f& border, char* why, size_t whySize);

private:
    void GenerateQuadMesh();

    Rectf m_Rect;
    Vector2f m_Offset;
    Vector4f m_Border;
    SpriteRenderData m_RD;
    float m_PixelsToUnits = 100.0f;
    uint32_t m_Extrude = 0;
    bool m_IsPolygon = false;
};

template<class TransferFunction> void SpriteRenderData::Transfer(TransferFunction& transfer)
{
    transfer.Transfer(texture, "texture");
    transfer.Transfer(alphaTexture, "alphaTexture");
    if constexpr (TransferFunction::IsReading())
        UnshareData();
    SharedSpriteRenderData& d = GetSharedData();
    transfer.Transfer(d.vertices, "vertices");
    transfer.Transfer(d.indices, "indices");
    transfer.Align();
    if constexpr (TransferFunction::IsReading())
    {
        // A mesh whose indices name missing vertices is not drawn rather than read past.
        for (uint16_t i : d.indices)
            if (i >= d.vertices.size())
            {
                d.indices.clear();
                break;
            }
        uvDirty = true;
    }
    transfer.Transfer(textureRect, "textureRect");
    transfer.Transfer(textureRectOffset, "textureRectOffset", 0x200000);
    transfer.Transfer(settingsRaw, "settingsRaw");
    transfer.Transfer(uvTransform, "uvTransform", 0x200000);
}

template<class TransferFunction> void Sprite::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.Transfer(m_Rect, "m_Rect");
    transfer.Transfer(m_Offset, "m_Offset", 0x200000);
    transfer.Transfer(m_Border, "m_Border", 0x200000);
    transfer.Transfer(m_PixelsToUnits, "m_PixelsToUnits");
    transfer.Transfer(m_Extrude, "m_Extrude");
    transfer.Transfer(m_IsPolygon, "m_IsPolygon");
    transfer.Align();
    transfer.Transfer(m_RD, "m_RD");
    transfer.Align();
}

void QueueSpritesClassRegistrations();

/*
 * Builds a sprite's mesh and texture coordinates and answers geometry questions about it. Create
 * validates its input, then calls Initialize, which stores the settings and builds a tight mesh or
 * a quad, and PostLoadActivate, which checks the rect and computes the uvs. The uvs are derived
 * from the vertex positions through uvTransform, and uvDirty marks when that is due. Mesh writers
 * call UnshareData before GetSharedData, so that they write to a block of their own.
 */
#include "Runtime/Sprites/Sprite.h"

#include <cmath>
#include <cstdio>
#include <new>

#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/Core/Memory/MemoryManager.h"
#include "Runtime/Objects/ClassRegistry.h"
#include "Runtime/Objects/TransferEntryPoints.h"
#include "Runtime/Sprites/SpriteMeshGenerator.h"
#include "Runtime/Textures/SharedTextureData.h"
#include "Runtime/Textures/Texture2D.h"

ZAVEL_IMPLEMENT_CLASS(Sprite)
ZAVEL_IMPLEMENT_TRANSFER_ENTRY_POINTS(Sprite)

namespace
{
SharedSpriteRenderData* NewSharedData()
{
    void* memory = ZAVEL_MALLOC_ALIGNED(kMemSprites, sizeof(SharedSpriteRenderData), alignof(SharedSpriteRenderData));
    return new (memory) SharedSpriteRenderData();
}

bool HasPixelData(const Texture2D& t)
{
    const SharedTextureData* d = t.GetSharedData();
    return d != nullptr && d->GetWidth() != 0 && d->GetHeight() != 0;
}
} // namespace

// =====================================================================================
// [SECTION] Render data
// =====================================================================================
SpriteRenderData::SpriteRenderData() : sharedData(NewSharedData()) {}

SpriteRenderData::~SpriteRenderData()
{
    if (sharedData != nullptr)
        sharedData->Release(kMemSprites);
}

// The reference is good only until the next UnshareData, which may put another block in place;
// fetch it again after that call.
SharedSpriteRenderData& SpriteRenderData::GetSharedData()
{
    if (sharedData == nullptr)
        sharedData = NewSharedData();
    return *sharedData;
}

// Copy on write: a count of 1 means this object is the sole holder and can write in place.
// Otherwise the mesh is copied first and only then is the old block released, since that may free
// it.
void SpriteRenderData::UnshareData()
{
    if (sharedData == nullptr || sharedData->GetRefCount() == 1)
        return;
    SharedSpriteRenderData* copy = NewSharedData();
    copy->vertices = sharedData->vertices;
    copy->indices = sharedData->indices;
    sharedData->Release(kMemSprites);
    sharedData = copy;
}

Texture2D* SpriteRenderData::GetTexture() const { return texture.Get(); }

// Turns each position back into texture pixels with uvTransform (x and z scale, y and w shift) and
// divides by the texture size. With scale 100, shift 10 and a texture 200 wide, x = 0.4 gives
// pixel 50 and u = 0.25.
void SpriteRenderData::GenerateUVs(const Vector2f& pivot, const Rectf& rect)
{
    Texture2D* t = GetTexture();
    if (!uvDirty || t == nullptr)
        return;
    UnshareData();
    const float W = float(t->GetGLWidth()), H = float(t->GetGLHeight());
    // Returning here leaves uvDirty set, so a later call tries again.
    if (W <= 0 || H <= 0)
        return;
    // The shift is the pivot in texture pixels, so subtracting the pivot's distance from the rect
    // corner gives that corner: shift 20, width 40 and pivot 0.25 give 10. Adding
    // textureRectOffset gives the edges of the drawn area.
    const float originX = uvTransform.y - rect.width * pivot.x, originY = uvTransform.w - rect.height * pivot.y;
    const float left = originX + textureRectOffset.x, right = left + textureRect.width;
    const float bottom = originY + textureRectOffset.y, top = bottom + textureRect.height;
    const int rotation = GetPackingRotation();
    for (SpriteVertex& v : GetSharedData().vertices)
    {
        const float px = v.pos.x * uvTransform.x + uvTransform.y, py = v.pos.y * uvTransform.z + uvTransform.w;
        switch (rotation)
        {
        case kSpriteRotationNone: v.uv = Vector2f(px / W, py / H); break;
        // Mirrors within the drawn area: with left 10 and right 50, pixel 20 becomes 40.
        case kSpriteRotationFlipHorizontal: v.uv = Vector2f(left / W + right / W - px / W, py / H); break;
        case kSpriteRotationFlipVertical: v.uv = Vector2f(px / W, bottom / H + top / H - py / H); break;
        case kSpriteRotation180: v.uv = Vector2f(left / W + right / W - px / W, bottom / H + top / H - py / H); break;
        // A quarter turn swaps the axes: u comes from the y position and v from the x position,
        // each with the scale and shift of the texture axis it lands on.
        case kSpriteRotation90:
            v.uv = Vector2f((v.pos.y * uvTransform.x + uvTransform.y) / W, (v.pos.x * uvTransform.z + uvTransform.w) / H);
            break;
        default: break; // unknown rotations keep the stored uv
        }
    }
    uvDirty = false;
}

// =====================================================================================
// [SECTION] Sprite
// =====================================================================================
Sprite::Sprite(MemLabelId label) : NamedObject(label) {}

Sprite::~Sprite() = default;

void Sprite::PostLoadActivate(int mode)
{
    Super::PostLoadActivate(mode);
    if (!CheckRectInsideTexture())
    {
        // Refused: a mesh outside the texture would sample other sprites' pixels or garbage.
        m_RD.UnshareData();
        m_RD.GetSharedData().vertices.clear();
        m_RD.GetSharedData().indices.clear();
        return;
    }
    m_RD.GenerateUVs(GetPivot(), m_Rect);
}

// Edges may touch: x 32 with width 32 fits a texture 64 wide, width 33 does not.
bool Sprite::CheckRectInsideTexture() const
{
    Texture2D* t = m_RD.GetTexture();
    if (t == nullptr)
        return true;
    const int w = t->GetDataWidth(), h = t->GetDataHeight();
    if (w <= 0 || h <= 0)
        return true; // no pixel data to check against (e.g. a texture without a size yet)
    const Rectf& r = m_Rect;
    const bool finite = std::isfinite(r.x) && std::isfinite(r.y) && std::isfinite(r.width) && std::isfinite(r.height);
    if (finite && r.x >= 0 && r.y >= 0 && r.width > 0 && r.height > 0 && r.x + r.width <= float(w) && r.y + r.height <= float(h))
        return true;
    char message[320];
    std::snprintf(message, sizeof(message), "Sprite '%s': its rect (%g, %g, %g, %g) lies outside its %dx%d texture; the sprite is not drawn.",
                  GetName(), double(r.x), double(r.y), double(r.width), double(r.height), w, h);
    ErrorStringObject(message, GetInstanceID());
    return false;
}

// Inverse of the offset computed in Initialize: width 40 and pivot 0.25 store -10, and 0.5 - 10 /
// 40 gives 0.25 again.
Vector2f Sprite::GetPivot() const
{
    // A zero-sized rect has its pivot at the centre.
    return Vector2f(m_Rect.width != 0 ? 0.5f + m_Offset.x / m_Rect.width : 0.5f,
                    m_Rect.height != 0 ? 0.5f + m_Offset.y / m_Rect.height : 0.5f);
}

// The rect, offset and scale are stored before the mesh is built, because GenerateQuadMesh and the
// tight path read the members. The uvs stay unset or stale until GenerateUVs runs.
void Sprite::Initialize(Texture2D* texture, const Rectf& rect, const Vector2f& pivot, uint32_t extrude, SpriteMeshType meshType,
                        const Vector4f& border, float pixelsToUnits)
{
    m_Rect = rect;
    m_Offset = Vector2f(rect.x + rect.width * pivot.x - (rect.x + rect.width * 0.5f), rect.y + rect.height * pivot.y - (rect.y + rect.height * 0.5f));
    m_PixelsToUnits = pixelsToUnits;
    m_Extrude = extrude;
    m_Border = border;
    m_IsPolygon = false;
    m_RD.texture = PPtr<Texture2D>(texture);
    if (meshType == kSpriteMeshTypeTight && rect.width >= 32 && rect.height >= 32 && texture != nullptr && HasPixelData(*texture))
    {
        m_RD.UnshareData();
        SpriteMeshOutput out{m_RD.GetSharedData(), m_RD.uvTransform};
        Rectf trimmed;
        // trimmed is relative to the rect's corner, so the rect's position is added to get texture
        // pixels. On failure the texture rect is empty at that corner.
        if (GenerateSpriteMesh(*texture, m_Rect, m_Offset, m_Extrude, m_PixelsToUnits, out, trimmed))
            m_RD.textureRect = Rectf(trimmed.x + rect.x, trimmed.y + rect.y, trimmed.width, trimmed.height);
        else
            m_RD.textureRect = Rectf(rect.x, rect.y, 0, 0);
        m_RD.settingsRaw |= kSpriteMeshTight;
    }
    else
    {
        GenerateQuadMesh();
        m_RD.textureRect = m_Rect;
        // Bit 6 records the type asked for, not the mesh built: a tight request for a 16 by 64
        // rect ends up here as a quad and still sets it.
        m_RD.settingsRaw = (m_RD.settingsRaw & ~uint32_t(kSpriteMeshTight)) | (uint32_t(meshType) & 1u) << 6;
    }
    m_RD.textureRectOffset = Vector2f(m_RD.textureRect.x - rect.x, m_RD.textureRect.y - rect.y);
    m_RD.uvDirty = true;
}

// Corners are ordered top left, top right, bottom left, bottom right, in units around the pivot. A
// 200 by 100 rect with a centred pivot and scale 100 spans -1 to 1 and -0.5 to 0.5. The scale is a
// divisor and must not be zero.
void Sprite::GenerateQuadMesh()
{
    m_RD.UnshareData();
    const float hw = m_Rect.width * 0.5f, hh = m_Rect.height * 0.5f, k = m_PixelsToUnits;
    const Vector2f o = m_Offset;
    m_RD.uvTransform = Vector4f(k, m_Rect.x + hw + o.x, k, m_Rect.y + hh + o.y);
    SharedSpriteRenderData& d = m_RD.GetSharedData();
    // The new elements hold no defined values, so the loop must write both pos and uv.
    d.vertices.resize_uninitialized(4);
    const float xs[4] = {-hw, hw, -hw, hw}, ys[4] = {hh, hh, -hh, -hh};
    for (int i = 0; i < 4; ++i)
    {
        d.vertices[i].pos = Vector3f((xs[i] - o.x) / k, (ys[i] - o.y) / k, 0);
        d.vertices[i].uv = Vector2f(0, 0);
    }
    static const uint16_t kQuad[6] = {0, 1, 2, 2, 1, 3};
    d.indices.assign(kQuad, kQuad + 6);
}

Vector4f Sprite::GetPadding() const
{
    const Rectf& t = m_RD.textureRect;
    const Vector2f& d = m_RD.textureRectOffset;
    return Vector4f(d.x, d.y, m_Rect.width - (d.x + t.width), m_Rect.height - (d.y + t.height));
}

Vector4f Sprite::GetOuterUV() const
{
    Texture2D* tex = m_RD.GetTexture();
    if (tex == nullptr || tex->GetGLWidth() <= 0 || tex->GetGLHeight() <= 0)
        return Vector4f(0, 0, 1, 1);
    const float W = float(tex->GetGLWidth()), H = float(tex->GetGLHeight());
    const Rectf& t = m_RD.textureRect;
    return Vector4f(t.x / W, t.y / H, (t.x + t.width) / W, (t.y + t.height) / H);
}

// The border is measured from the full rect but the sum starts at the trimmed texture rect, so the
// margin already trimmed is taken off the border. With rect x 10, texture rect x 14 and left
// border 8, the offset is 4 and the inner edge is 14 + 8 - 4 = 18, which is 10 + 8.
Vector4f Sprite::GetInnerUV() const
{
    Texture2D* tex = m_RD.GetTexture();
    if (tex == nullptr || tex->GetGLWidth() <= 0 || tex->GetGLHeight() <= 0)
        return Vector4f(0, 0, 1, 1);
    const float W = float(tex->GetGLWidth()), H = float(tex->GetGLHeight());
    const Vector4f& b = m_Border;
    const Rectf& t = m_RD.textureRect;
    const Vector2f& d = m_RD.textureRectOffset;
    const Rectf& r = m_Rect;
    return Vector4f((t.x + b.x - d.x) / W, (t.y + b.y - d.y) / H, (t.x + t.width - (b.z - (r.width - (d.x + t.width)))) / W,
                    (t.y + t.height - (b.w - (r.height - (d.y + t.height)))) / H);
}

// Uses the full rect, not the trimmed mesh. v is added before mirroring and so is mirrored too: a
// box from 0 to 2 moved by 1 spans 1 to 3, and flipX makes it -3 to -1.
void Sprite::GetBounds(const Vector2f& v, bool flipX, bool flipY, Vector3f& centre, Vector3f& extents) const
{
    const float k = m_PixelsToUnits;
    float xMin = -m_Rect.width / k * 0.5f - m_Offset.x / k + v.x, xMax = m_Rect.width / k * 0.5f - m_Offset.x / k + v.x;
    float yMin = -m_Rect.height / k * 0.5f - m_Offset.y / k + v.y, yMax = m_Rect.height / k * 0.5f - m_Offset.y / k + v.y;
    if (flipX)
    {
        const float a = xMin;
        xMin = -xMax, xMax = -a;
    }
    if (flipY)
    {
        const float a = yMin;
        yMin = -yMax, yMax = -a;
    }
    centre = Vector3f((xMin + xMax) * 0.5f, (yMin + yMax) * 0.5f, 0);
    extents = Vector3f((xMax - xMin) * 0.5f, (yMax - yMin) * 0.5f, 0.1f);
}

void Sprite::InvalidateAllUVs()
{
    dynamic_array<Object*> sprites(kMemTempAlloc);
    Object::FindAllObjectsOfClass(kClassID, sprites, false);
    for (Object* o : sprites)
        static_cast<Sprite*>(o)->m_RD.uvDirty = true;
}

void Sprite::RefreshAllUVs()
{
    // GenerateUVs skips a sprite whose flag is clear, so all flags are set first. A sprite whose
    // texture does not resolve keeps its flag for a later call.
    InvalidateAllUVs();
    dynamic_array<Object*> sprites(kMemTempAlloc);
    Object::FindAllObjectsOfClass(kClassID, sprites, false);
    for (Object* o : sprites)
    {
        auto* s = static_cast<Sprite*>(o);
        s->m_RD.GenerateUVs(s->GetPivot(), s->m_Rect);
    }
}

// The why buffer is optional and is written only on failure.
Sprite* Sprite::Create(Texture2D* texture, const Rectf& rect, const Vector2f& pivot, float pixelsToUnits, uint32_t extrude,
                       SpriteMeshType meshType, const Vector4f& border, char* why, size_t whySize)
{
    const int w = texture ? texture->GetDataWidth() : 0, h = texture ? texture->GetDataHeight() : 0;
    // Empty, negative or non-finite rectangles and pixel scales would give meshes outside the
    // texture or divisions by zero: refused with the same message.
    const bool finite = std::isfinite(rect.x) && std::isfinite(rect.y) && std::isfinite(rect.width) && std::isfinite(rect.height);
    // The form !(x > 0) also refuses NaN, for which the comparison is false.
    if (texture == nullptr || !finite || rect.x < 0 || rect.y < 0 || !(rect.width > 0) || !(rect.height > 0) ||
        rect.x + rect.width > float(w) || rect.y + rect.height > float(h) || !(pixelsToUnits > 0) || !std::isfinite(pixelsToUnits))
    {
        if (why != nullptr && whySize != 0)
            std::snprintf(why, whySize, "Could not create sprite (%f, %f, %f, %f) from a %dx%d texture.", double(rect.x), double(rect.y),
                          double(rect.width), double(rect.height), w, h);
        return nullptr;
    }
    auto* sprite = static_cast<Sprite*>(ClassRegistry::CreateObject(kClassID, 0, kMemBaseObject, kCreateObjectDefault));
    if (sprite == nullptr)
    {
        if (why != nullptr && whySize != 0)
            std::snprintf(why, whySize, "Could not create sprite: the Sprite class is not registered.");
        return nullptr;
    }
    // Initialize must come before activation, which checks the stored rect and computes uvs from
    // the mesh.
    sprite->Initialize(texture, rect, pivot, extrude, meshType, border, pixelsToUnits);
    sprite->PostLoadActivate(4);
    return sprite;
}

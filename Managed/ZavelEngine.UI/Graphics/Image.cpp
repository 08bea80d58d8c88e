/*
 * Turns a sprite into the vertices and triangles of a UI element, and answers layout size queries
 * and pointer hits from that same sprite. The setters store a value and mark the vertices, or
 * everything, dirty when it differs; OnPopulateMeshImpl then picks a builder by draw mode and
 * fills the helper it is given. The sliced and tiled builders shrink borders through FitBorders,
 * and the hit test uses the same function to run the layout backwards, from a point in the rect to
 * a texel. Filled images cut their quads in place in one static scratch buffer, so two fills must
 * not be built at the same time.
 */
#include "Managed/ZavelEngine.UI/Graphics/Image.h"

#include <cmath>

#include "Managed/ZavelEngine/Diagnostics/Logging.h"
#include "Managed/ZavelEngine/Math/Mathf.h"
#include "Platform/Vantix/VantixException.h"
#include "Platform/Vantix/VantixFormat.h"

using namespace Vantix;

namespace ZavelEngine::UI
{
inline namespace Drawing
{
namespace
{
// Scratch quads of the filled mode, shared by every image (main thread only).
struct FillScratch
{
    // The corners run lower left, upper left, upper right, lower right. The radial cuts find a
    // corner's neighbours by index, so points and uvs must both keep this order.
    Vector3 points[4];
    Vector3 uvs[4];
};
FillScratch& Scratch()
{
    // Built on the first call and reused from then on. Its contents hold only until the next
    // filled image is built.
    static FillScratch s_Scratch;
    return s_Scratch;
}

Vector4 Divide(Vector4 v, float d) { return Vector4(v.x / d, v.y / d, v.z / d, v.w / d); }

// Tiles narrower than this would not advance the position (or take forever): such sprite data
// draws its centre as one stretched tile.
constexpr float kMinTileSize = 1e-3f;
// A bound on the tiles of one image, far above any screen's worth.
constexpr int32_t kMaxTiles = 16000;
} // namespace

// Repeats the defaults given to the fields in the header. If the two ever differ, the values here
// win, because the body runs after the field initialisers.
Image::Image()
{
    m_FillMethod = ImageFillKind::Radial360;
    m_FillAmount = 1.0f;
    m_FillClockwise = true;
    m_FillCenter = true;
    m_AlphaHitTestMinimumThreshold = 1.0f;
    SetUseLegacyMesh(false);
}

// The sprite decides the texture and the preferred size as well as the vertices, so everything is
// marked dirty rather than the vertices alone.
void Image::SetSprite(Ref<Sprite> value)
{
    if (SetReferenceIfChanged(m_Sprite, value))
        SetAllDirty();
}

// The override wins for as long as it is alive; when it is unset or destroyed, m_Sprite is drawn
// again. The result may itself be dead, which is why callers test it with IsAlive.
Ref<Sprite> Image::GetDrawnSprite() { return IsAlive(m_OverrideSprite) ? m_OverrideSprite : m_Sprite; }

void Image::SetOverrideSprite(Ref<Sprite> value)
{
    if (SetReferenceIfChanged(m_OverrideSprite, value))
        SetAllDirty();
}

void Image::SetImageType(ImageDrawMode value)
{
    if (SetIfChanged(m_Type, value))
        MarkVerticesDirty();
}
void Image::SetPreserveAspect(bool value)
{
    if (SetIfChanged(m_PreserveAspect, value))
        MarkVerticesDirty();
}
void Image::SetFillCentre(bool value)
{
    if (SetIfChanged(m_FillCenter, value))
        MarkVerticesDirty();
}
void Image::SetFillKind(ImageFillKind value)
{
    if (SetIfChanged(m_FillMethod, value))
    {
        MarkVerticesDirty();
        // An origin means something different for each fill kind: an edge, 0 or 1, for the linear
        // fills and a value from 0 to 3 for the radial ones. An origin of 3 kept from a radial
        // fill would have no meaning for Horizontal.
        m_FillOrigin = 0;
    }
}
void Image::SetFillAmount(float value)
{
    // The value is clamped before it is compared, so setting 1.2 on a full image compares 1 with 1
    // and causes no rebuild.
    if (SetIfChanged(m_FillAmount, Mathf::Clamp01(value)))
        MarkVerticesDirty();
}
void Image::SetFillClockwise(bool value)
{
    if (SetIfChanged(m_FillClockwise, value))
        MarkVerticesDirty();
}
// The range is not checked here. The linear fills treat every value but 1 as 0, and the radial
// fills wrap their corner numbers modulo 4.
void Image::SetFillOrigin(int32_t value)
{
    if (SetIfChanged(m_FillOrigin, value))
        MarkVerticesDirty();
}

// The sources are tried in order: the drawn sprite's texture, then the main texture of the
// material, then whatever the base class supplies. With a live sprite the material is not looked
// at.
Ref<Texture> Image::GetMainTextureImpl()
{
    Ref<Sprite> sprite = GetDrawnSprite();
    if (IsAlive(sprite))
        return sprite->get_texture();
    Ref<Material> material = GetMaterial();
    if (IsAlive(material))
        if (Ref<Texture> t = material->get_mainTexture(); IsAlive(t))
            return t;
    return Graphic::GetMainTextureImpl();
}

bool Image::HasBorder()
{
    Ref<Sprite> sprite = GetDrawnSprite();
    if (!IsAlive(sprite))
        return false;
    const Vector4 b = sprite->get_border();
    // A sum of squares is above zero as soon as one side is non-zero, whatever its sign: a border
    // of (0, 0, 0, 4) gives 16.
    return b.x * b.x + b.y * b.y + b.z * b.z + b.w * b.w > 0.0f;
}

// Gives the number of sprite pixels that make up one canvas unit. A sprite of 200 pixels per unit
// on a canvas with a reference of 100 gives 2, so 64 pixels are drawn 32 units wide. Without a
// sprite or a canvas the matching side stays at 100.
float Image::GetPixelsPerUnit()
{
    float spritePixelsPerUnit = 100.0f;
    if (IsAlive(m_Sprite))
        spritePixelsPerUnit = m_Sprite->get_pixelsPerUnit();
    float referencePixelsPerUnit = 100.0f;
    if (Ref<Canvas> canvas = GetCanvas(); IsAlive(canvas))
        referencePixelsPerUnit = canvas->get_referencePixelsPerUnit();
    return spritePixelsPerUnit / referencePixelsPerUnit;
}

void Image::SizeToContentImpl()
{
    Ref<Sprite> sprite = GetDrawnSprite();
    if (!IsAlive(sprite))
        return;
    const float ppu = GetPixelsPerUnit();
    const Rect r = sprite->get_rect();
    Ref<RectTransform> rect = GetRectTransform();
    // The anchors are first collapsed to one point. Only then is sizeDelta the size itself; with
    // spread anchors it would be added to the span between them.
    rect->set_anchorMax(rect->get_anchorMin());
    rect->set_sizeDelta(Vector2(r.GetWidth() / ppu, r.GetHeight() / ppu));
    SetAllDirty();
}

void Image::OnAfterDeserialize()
{
    // Loaded data does not pass through the setters, so their limits are applied again here. The
    // linear kinds allow origins 0 and 1, the radial ones 0 to 3: an origin of 2 is reset for
    // Vertical but kept for Radial90.
    if (m_FillOrigin < 0)
        m_FillOrigin = 0;
    else if ((m_FillMethod == ImageFillKind::Horizontal || m_FillMethod == ImageFillKind::Vertical) && m_FillOrigin > 1)
        m_FillOrigin = 0;
    else if (m_FillOrigin > 3)
        m_FillOrigin = 0;
    m_FillAmount = Mathf::Clamp01(m_FillAmount);
}

float Image::GetPreferredWidth()
{
    Ref<Sprite> sprite = GetDrawnSprite();
    if (!IsAlive(sprite))
        return 0;
    // The middle of a sliced or tiled sprite can stretch or repeat, so these modes ask for the
    // sprite's minimum size only. The other two ask for its full size in canvas units.
    if (m_Type == ImageDrawMode::Sliced || m_Type == ImageDrawMode::Tiled)
        return Sprites::DataUtility::GetMinSize(sprite).x / GetPixelsPerUnit();
    return sprite->get_rect().GetWidth() / GetPixelsPerUnit();
}

float Image::GetPreferredHeight()
{
    Ref<Sprite> sprite = GetDrawnSprite();
    if (!IsAlive(sprite))
        return 0;
    if (m_Type == ImageDrawMode::Sliced || m_Type == ImageDrawMode::Tiled)
        return Sprites::DataUtility::GetMinSize(sprite).y / GetPixelsPerUnit();
    return sprite->get_rect().GetHeight() / GetPixelsPerUnit();
}

bool Image::IsHitAtPoint(Vector2 screenPoint, Ref<Camera> eventCamera)
{
    // A threshold of 1, the default, turns the alpha test off and the whole rect counts as hit.
    // The test runs only for values below 1.
    if (m_AlphaHitTestMinimumThreshold >= 1.0f)
        return true;
    Ref<Sprite> sprite = GetDrawnSprite();
    if (!IsAlive(sprite))
        return true;
    Vector2 local;
    RectTransformUtility::ScreenPointToLocalPointInRectangle(GetRectTransform(), screenPoint, eventCamera, local);
    const Rect rect = GetSnappedRect();
    const Vector2 pivot = GetRectTransform()->get_pivot();
    // The local point is measured from the pivot; this moves its origin to the lower left corner
    // of the rect. With a pivot of 0.5 and a width of 200, an x of -100 becomes 0.
    local.x += pivot.x * rect.GetWidth();
    local.y += pivot.y * rect.GetHeight();
    local = MapToSpritePoint(local, rect);
    const Rect texRect = sprite->get_textureRect();
    Ref<Texture2D> texture = sprite->get_texture();
    // The point, now in sprite pixels, becomes a fraction of the sprite's area in the texture and
    // then a texture coordinate. With an area starting at 64 and 32 wide, an x of 16 gives 0.5,
    // then pixel 80, and in a texture 256 wide a u of 0.3125.
    const float nx = local.x / texRect.GetWidth();
    const float ny = local.y / texRect.GetHeight();
    const float u = Mathf::Lerp(texRect.GetX(), texRect.GetX() + texRect.GetWidth(), nx) / static_cast<float>(texture->get_width());
    const float v = Mathf::Lerp(texRect.GetY(), texRect.GetY() + texRect.GetHeight(), ny) / static_cast<float>(texture->get_height());
    try
    {
        // The alpha is filtered between neighbouring texels, and a value equal to the threshold
        // still counts as a hit.
        return texture->GetPixelBilinear(u, v).a >= m_AlphaHitTestMinimumThreshold;
    }
    catch (const ManagedException& e)
    {
        // Only the engine's own exception (an unreadable texture) is a hit; any other travels on.
        if (!e.Is<Vantix::ZavelException>())
            throw;
        Debug::LogError(Format("Using alphaHitTestMinimumThreshold greater than 0 on Image whose sprite texture cannot be read. {0} "
                               "Also make sure to disable sprite packing for this sprite.",
                               Str(e.Message().c_str())),
                        Ref<System::Object>(this));
        return true;
    }
}

// Undoes the layout of the mesh: takes a point measured from the lower left corner of the rect and
// returns the sprite pixel drawn there. Simple and filled images only need a scale per axis; the
// other two treat borders and middle separately.
Vector2 Image::MapToSpritePoint(Vector2 local, Rect rect)
{
    Ref<Sprite> sprite = GetDrawnSprite();
    const Rect spriteRect = sprite->get_rect();
    if (m_Type == ImageDrawMode::Simple || m_Type == ImageDrawMode::Filled)
        return Vector2(local.x * spriteRect.GetWidth() / rect.GetWidth(), local.y * spriteRect.GetHeight() / rect.GetHeight());
    const Vector4 border = sprite->get_border();
    const Vector4 fitted = FitBorders(Divide(border, GetPixelsPerUnit()), rect);
    // The first index is the axis, the second the low or high side, so one loop body serves both x
    // and y. b holds the borders in sprite pixels, f the borders as fitted into the rect.
    const float b[2][2] = {{border.x, border.z}, {border.y, border.w}};
    const float f[2][2] = {{fitted.x, fitted.z}, {fitted.y, fitted.w}};
    const float size[2] = {rect.GetWidth(), rect.GetHeight()};
    const float spriteSize[2] = {spriteRect.GetWidth(), spriteRect.GetHeight()};
    float p[2] = {local.x, local.y};
    for (int axis = 0; axis < 2; ++axis)
    {
        const float R = size[axis], S = spriteSize[axis];
        if (p[axis] <= f[axis][0])
            continue;
        // In the high border the distance to the far edge is kept. With R = 200, S = 32 and a
        // point at 195, 168 is subtracted and 27 remains, still 5 from the end. The sliced middle
        // is mapped in proportion instead: with borders of 8, a point at 100 lands on 16.
        if (R - p[axis] <= f[axis][1])
            p[axis] -= R - S;
        else if (m_Type == ImageDrawMode::Sliced)
            p[axis] = Mathf::Lerp(b[axis][0], S - b[axis][1], Mathf::InverseLerp(f[axis][0], R - f[axis][1], p[axis]));
        else
        {
            const float length = S - b[axis][0] - b[axis][1];
            const float a = p[axis] - f[axis][0];
            // Wraps the point into one tile and adds the low border back. With a middle 16 long
            // and a border of 8, an offset of 40 leaves 8 and gives pixel 16. A sprite without a
            // middle would divide by zero, so it yields the border itself.
            p[axis] = (length != 0 ? a - std::floor(a / length) * length : 0.0f) + b[axis][0];
        }
    }
    return Vector2(p[0], p[1]);
}

// ---- Mesh generation
void Image::OnPopulateMeshImpl(Ref<VertexHelper> vh)
{
    if (!IsAlive(GetDrawnSprite()))
    {
        Graphic::OnPopulateMeshImpl(vh);
        return;
    }
    // Only the simple and filled builders receive m_PreserveAspect; sliced and tiled images always
    // span the whole rect.
    switch (m_Type)
    {
    case ImageDrawMode::Simple: BuildSimpleMesh(vh, m_PreserveAspect); break;
    case ImageDrawMode::Sliced: BuildSlicedMesh(vh); break;
    case ImageDrawMode::Tiled: BuildTiledMesh(vh); break;
    case ImageDrawMode::Filled: BuildFilledMesh(vh, m_PreserveAspect); break;
    // A loaded mode outside the four adds nothing; the shared helper must not keep another
    // graphic's mesh for it.
    default: vh->Reset(); break;
    }
}

// Returns the box to draw as (left, bottom, right, top) in local space, after the optional aspect
// correction and without the sprite's transparent padding.
Vector4 Image::ComputeDrawingBox(bool preserveAspect)
{
    Ref<Sprite> sprite = GetDrawnSprite();
    const bool live = IsAlive(sprite);
    const Vector4 padding = live ? Sprites::DataUtility::GetPadding(sprite) : Vector4();
    const Vector2 size = live ? Vector2(sprite->get_rect().GetWidth(), sprite->get_rect().GetHeight()) : Vector2(0, 0);
    Rect r = GetSnappedRect();
    const float w = Mathf::Round(size.x);
    const float h = Mathf::Round(size.y);
    // The padding is turned into fractions of the sprite so that it scales with the rect. A sprite
    // 100 wide with 10 empty on the left and 20 on the right gives 0.1 and 0.8, which in a rect
    // 200 wide at x = 0 draws from 20 to 160.
    const Vector4 f(padding.x / w, padding.y / h, (w - padding.z) / w, (h - padding.w) / h);
    if (preserveAspect && size.x * size.x + size.y * size.y > 0.0f)
    {
        const float spriteRatio = size.x / size.y;
        const float rectRatio = r.GetWidth() / r.GetHeight();
        const Vector2 pivot = GetRectTransform()->get_pivot();
        // The tighter dimension is kept and the other shrinks, so the sprite fits inside the rect.
        // A 2:1 sprite in a 100 by 100 rect keeps its width and becomes 50 high.
        if (spriteRatio > rectRatio)
        {
            const float old = r.GetHeight();
            r.SetHeight(r.GetWidth() * (1.0f / spriteRatio));
            // The pivot shares out the space that was freed: 0 leaves the sprite at the bottom, 1
            // at the top, and 0.5 moves it up by half of the difference.
            r.SetY(r.GetY() + (old - r.GetHeight()) * pivot.y);
        }
        else
        {
            const float old = r.GetWidth();
            r.SetWidth(r.GetHeight() * spriteRatio);
            r.SetX(r.GetX() + (old - r.GetWidth()) * pivot.x);
        }
    }
    return Vector4(r.GetX() + r.GetWidth() * f.x, r.GetY() + r.GetHeight() * f.y, r.GetX() + r.GetWidth() * f.z, r.GetY() + r.GetHeight() * f.w);
}

Vector4 Image::FitBorders(Vector4 border, Rect rect)
{
    const float size[2] = {rect.GetWidth(), rect.GetHeight()};
    // These pointers lead into the by-value parameter, so scaling through them changes the copy
    // that is returned and not the caller's border.
    float* lows[2] = {&border.x, &border.y};
    float* highs[2] = {&border.z, &border.w};
    for (int axis = 0; axis < 2; ++axis)
    {
        const float combined = *lows[axis] + *highs[axis];
        // Both borders of an axis shrink by one factor when they do not fit: 30 and 30 in a width
        // of 40 become 20 and 20 and leave no middle. The zero test keeps the division below
        // defined.
        if (combined != 0 && size[axis] < combined)
        {
            const float scale = size[axis] / combined;
            *lows[axis] *= scale;
            *highs[axis] *= scale;
        }
    }
    return border;
}

void Image::AddQuadCorners(Ref<VertexHelper> vh, Vector2 posMin, Vector2 posMax, Color32 color, Vector2 uvMin, Vector2 uvMax)
{
    // Must be read before the vertices are appended: the triangles are numbered from this quad's
    // first vertex, and earlier quads may already be in the helper.
    const int32_t start = vh->GetVertexCount();
    vh->AppendVertex(Vector3(posMin.x, posMin.y, 0), color, Vector2(uvMin.x, uvMin.y));
    vh->AppendVertex(Vector3(posMin.x, posMax.y, 0), color, Vector2(uvMin.x, uvMax.y));
    vh->AppendVertex(Vector3(posMax.x, posMax.y, 0), color, Vector2(uvMax.x, uvMax.y));
    vh->AppendVertex(Vector3(posMax.x, posMin.y, 0), color, Vector2(uvMax.x, uvMin.y));
    vh->AppendTriangle(start, start + 1, start + 2);
    vh->AppendTriangle(start + 2, start + 3, start);
}

// Takes four corners in order around the quad and drops the z of the uvs. They are Vector3 so that
// RadialCutPoints can cut positions and uvs with the same code.
void Image::AddQuadPoints(Ref<VertexHelper> vh, const Vector3* points, Color32 color, const Vector3* uvs)
{
    const int32_t start = vh->GetVertexCount();
    for (int i = 0; i < 4; ++i)
        vh->AppendVertex(points[i], color, Vector2(uvs[i].x, uvs[i].y));
    vh->AppendTriangle(start, start + 1, start + 2);
    vh->AppendTriangle(start + 2, start + 3, start);
}

void Image::BuildSimpleMesh(Ref<VertexHelper> vh, bool preserveAspect)
{
    const Vector4 v = ComputeDrawingBox(preserveAspect);
    Ref<Sprite> sprite = GetDrawnSprite();
    const Vector4 uv = IsAlive(sprite) ? Sprites::DataUtility::GetOuterUV(sprite) : Vector4();
    const Color32 c = GetColor().ToColor32();
    // The triangles below use the fixed indices 0 to 3, which are right only because the helper
    // has just been emptied.
    vh->Reset();
    vh->AppendVertex(Vector3(v.x, v.y, 0), c, Vector2(uv.x, uv.y));
    vh->AppendVertex(Vector3(v.x, v.w, 0), c, Vector2(uv.x, uv.w));
    vh->AppendVertex(Vector3(v.z, v.w, 0), c, Vector2(uv.z, uv.w));
    vh->AppendVertex(Vector3(v.z, v.y, 0), c, Vector2(uv.z, uv.y));
    vh->AppendTriangle(0, 1, 2);
    vh->AppendTriangle(2, 3, 0);
}

void Image::BuildSlicedMesh(Ref<VertexHelper> vh)
{
    // Without borders the nine cells would collapse into the middle one, so a single stretched
    // quad is drawn.
    if (!HasBorder())
    {
        BuildSimpleMesh(vh, false);
        return;
    }
    Ref<Sprite> sprite = GetDrawnSprite();
    const Vector4 outer = Sprites::DataUtility::GetOuterUV(sprite);
    const Vector4 inner = Sprites::DataUtility::GetInnerUV(sprite);
    const Vector4 padding = Sprites::DataUtility::GetPadding(sprite);
    const Vector4 border = sprite->get_border();
    const Rect rect = GetSnappedRect();
    const float ppu = GetPixelsPerUnit();
    const Vector4 b = FitBorders(Divide(border, ppu), rect);
    const Vector4 p = Divide(padding, ppu);
    // Four points on the diagonal describe the whole grid: the x of one is combined with the y of
    // another for each cell corner. A rect 100 wide with borders of 10 and no padding gives x
    // values of 0, 10, 90 and 100.
    Vector2 pos[4] = {Vector2(p.x, p.y), Vector2(b.x, b.y), Vector2(rect.GetWidth() - b.z, rect.GetHeight() - b.w),
                      Vector2(rect.GetWidth() - p.z, rect.GetHeight() - p.w)};
    for (Vector2& q : pos)
    {
        q.x += rect.GetX();
        q.y += rect.GetY();
    }
    const Vector2 uv[4] = {Vector2(outer.x, outer.y), Vector2(inner.x, inner.y), Vector2(inner.z, inner.w), Vector2(outer.z, outer.w)};
    const Color32 c = GetColor().ToColor32();
    vh->Reset();
    for (int x = 0; x < 3; ++x)
        for (int y = 0; y < 3; ++y)
        {
            // Leaving out the middle cell draws a hollow frame; the other eight cells are not
            // affected.
            if (!m_FillCenter && x == 1 && y == 1)
                continue;
            AddQuadCorners(vh, Vector2(pos[x].x, pos[y].y), Vector2(pos[x + 1].x, pos[y + 1].y), c, Vector2(uv[x].x, uv[y].y),
                           Vector2(uv[x + 1].x, uv[y + 1].y));
        }
}

void Image::BuildTiledMesh(Ref<VertexHelper> vh)
{
    Ref<Sprite> sprite = GetDrawnSprite();
    const bool live = IsAlive(sprite);
    const Vector4 outer = live ? Sprites::DataUtility::GetOuterUV(sprite) : Vector4();
    const Vector4 inner = live ? Sprites::DataUtility::GetInnerUV(sprite) : Vector4();
    const Vector4 border = live ? sprite->get_border() : Vector4();
    const Vector2 size = live ? Vector2(sprite->get_rect().GetWidth(), sprite->get_rect().GetHeight()) : Vector2(100, 100);
    const Rect rect = GetSnappedRect();
    const float ppu = GetPixelsPerUnit();
    // One tile is the sprite's middle in canvas units: 64 pixels with borders of 8 and 8 at 2
    // pixels per unit make a tile 24 wide. A width of exactly zero is replaced below by the span
    // between the borders.
    float tileWidth = (size.x - border.x - border.z) / ppu;
    float tileHeight = (size.y - border.y - border.w) / ppu;
    const Vector4 b = FitBorders(Divide(border, ppu), rect);
    const Vector2 uvMin(inner.x, inner.y);
    const Vector2 uvMax(inner.z, inner.w);
    const float xMin = b.x, xMax = rect.GetWidth() - b.z, yMin = b.y, yMax = rect.GetHeight() - b.w;
    const Vector2 origin(rect.GetX(), rect.GetY());
    const Color32 c = GetColor().ToColor32();
    vh->Reset();
    if (tileWidth == 0.0f)
        tileWidth = xMax - xMin;
    if (tileHeight == 0.0f)
        tileHeight = yMax - yMin;
    // Degenerate sprite data (a negative or vanishing tile) would never end the loops; it is
    // drawn as one tile over the span instead.
    if (!(tileWidth >= kMinTileSize) || (xMax - xMin) / tileWidth > kMaxTiles)
        tileWidth = std::max(xMax - xMin, kMinTileSize);
    // The negated comparison also catches NaN, for which every ordering test is false. The max
    // keeps the step positive even when the borders leave no span.
    if (!(tileHeight >= kMinTileSize) || (yMax - yMin) / tileHeight > kMaxTiles)
        tileHeight = std::max(yMax - yMin, kMinTileSize);
    // All tile coordinates are measured from the corner of the rect; the offset to its real
    // position is added here alone.
    auto add = [&](float x1, float y1, float x2, float y2, Vector2 uv1, Vector2 uv2) {
        AddQuadCorners(vh, Vector2(x1 + origin.x, y1 + origin.y), Vector2(x2 + origin.x, y2 + origin.y), c, uv1, uv2);
    };
    if (m_FillCenter)
    {
        Vector2 clipped = uvMax;
        for (float y1 = yMin; y1 < yMax; y1 += tileHeight)
        {
            float y2 = y1 + tileHeight;
            if (y2 > yMax)
            {
                // The last row shows only the part of the tile that fits, so its uv is cut by the
                // same share. With a tile of 24 and 12 left, half of the uv range remains. This
                // must come before y2 is shortened, since y2 - y1 still has to be the full tile.
                clipped.y = uvMin.y + (uvMax.y - uvMin.y) * (yMax - y1) / (y2 - y1);
                y2 = yMax;
            }
            // The last tile of the previous row may have cut the x, so each row starts again from
            // the full uv. The y needs no such reset, as only the final row cuts it.
            clipped.x = uvMax.x;
            for (float x1 = xMin; x1 < xMax; x1 += tileWidth)
            {
                float x2 = x1 + tileWidth;
                if (x2 > xMax)
                {
                    clipped.x = uvMin.x + (uvMax.x - uvMin.x) * (xMax - x1) / (x2 - x1);
                    x2 = xMax;
                }
                add(x1, y1, x2, y2, uvMin, clipped);
            }
        }
    }
    if (!HasBorder())
        return;
    Vector2 clipped = uvMax;
    // The left and right borders repeat upwards with the same steps as the middle, so their joints
    // line up with its rows. Across, each is one strip between the outer and the inner uv.
    for (float y1 = yMin; y1 < yMax; y1 += tileHeight)
    {
        float y2 = y1 + tileHeight;
        if (y2 > yMax)
        {
            clipped.y = uvMin.y + (uvMax.y - uvMin.y) * (yMax - y1) / (y2 - y1);
            y2 = yMax;
        }
        add(0, y1, xMin, y2, Vector2(outer.x, uvMin.y), Vector2(uvMin.x, clipped.y));
        add(xMax, y1, rect.GetWidth(), y2, Vector2(uvMax.x, uvMin.y), Vector2(outer.z, clipped.y));
    }
    // The loop above may have cut the y; the bottom and top borders start again from the full uv
    // and repeat along x.
    clipped = uvMax;
    for (float x1 = xMin; x1 < xMax; x1 += tileWidth)
    {
        float x2 = x1 + tileWidth;
        if (x2 > xMax)
        {
            clipped.x = uvMin.x + (uvMax.x - uvMin.x) * (xMax - x1) / (x2 - x1);
            x2 = xMax;
        }
        add(x1, 0, x2, yMin, Vector2(uvMin.x, outer.y), Vector2(clipped.x, uvMin.y));
        add(x1, yMax, x2, rect.GetHeight(), Vector2(uvMin.x, uvMax.y), Vector2(clipped.x, outer.w));
    }
    // The corners are drawn once each and never repeated. Like the border strips, they are drawn
    // even when the middle is left out.
    add(0, 0, xMin, yMin, Vector2(outer.x, outer.y), Vector2(uvMin.x, uvMin.y));
    add(xMax, 0, rect.GetWidth(), yMin, Vector2(uvMax.x, outer.y), Vector2(outer.z, uvMin.y));
    add(0, yMax, xMin, rect.GetHeight(), Vector2(outer.x, uvMax.y), Vector2(uvMin.x, outer.w));
    add(xMax, yMax, rect.GetWidth(), rect.GetHeight(), Vector2(uvMax.x, uvMax.y), Vector2(outer.z, outer.w));
}

void Image::BuildFilledMesh(Ref<VertexHelper> vh, bool preserveAspect)
{
    vh->Reset();
    // An almost empty fill leaves the helper reset, so nothing is drawn and the previous mesh does
    // not stay behind.
    if (m_FillAmount < 0.001f)
        return;
    const Vector4 v = ComputeDrawingBox(preserveAspect);
    Ref<Sprite> sprite = GetDrawnSprite();
    const Vector4 outer = IsAlive(sprite) ? Sprites::DataUtility::GetOuterUV(sprite) : Vector4();
    float x0 = v.x, y0 = v.y, x1 = v.z, y1 = v.w;
    float tx0 = outer.x, ty0 = outer.y, tx1 = outer.z, ty1 = outer.w;
    const float amount = m_FillAmount;
    if (m_FillMethod == ImageFillKind::Horizontal)
    {
        // Position and uv are cut by the same share, so the sprite is uncovered rather than
        // squeezed. With a box from 0 to 200 and an amount of 0.25, origin 1 draws 150 to 200 and
        // origin 0 draws 0 to 50.
        const float fill = (tx1 - tx0) * amount;
        if (m_FillOrigin == 1)
        {
            x0 = x1 - (x1 - x0) * amount;
            tx0 = tx1 - fill;
        }
        else
        {
            x1 = x0 + (x1 - x0) * amount;
            tx1 = tx0 + fill;
        }
    }
    else if (m_FillMethod == ImageFillKind::Vertical)
    {
        // The same cut along y: origin 1 keeps the top edge and fills downwards, any other origin
        // fills up from the bottom.
        const float fill = (ty1 - ty0) * amount;
        if (m_FillOrigin == 1)
        {
            y0 = y1 - (y1 - y0) * amount;
            ty0 = ty1 - fill;
        }
        else
        {
            y1 = y0 + (y1 - y0) * amount;
            ty1 = ty0 + fill;
        }
    }
    FillScratch& s = Scratch();
    s.points[0] = Vector3(x0, y0, 0);
    s.points[1] = Vector3(x0, y1, 0);
    s.points[2] = Vector3(x1, y1, 0);
    s.points[3] = Vector3(x1, y0, 0);
    s.uvs[0] = Vector3(tx0, ty0, 0);
    s.uvs[1] = Vector3(tx0, ty1, 0);
    s.uvs[2] = Vector3(tx1, ty1, 0);
    s.uvs[3] = Vector3(tx1, ty0, 0);
    const Color32 c = GetColor().ToColor32();
    // The linear fills are already cut, and a full radial fill needs no cut, so one quad is enough
    // for either.
    if (amount >= 1.0f || m_FillMethod == ImageFillKind::Horizontal || m_FillMethod == ImageFillKind::Vertical)
    {
        AddQuadPoints(vh, s.points, c, s.uvs);
        return;
    }
    // Selects a part of the box, given as fractions, and rewrites every x and y of the scratch
    // quad. That is needed before each cut, because RadialCutQuad changes the points in place.
    auto setPart = [&](float fx0, float fx1, float fy0, float fy1) {
        s.points[0].x = s.points[1].x = Mathf::Lerp(x0, x1, fx0);
        s.points[2].x = s.points[3].x = Mathf::Lerp(x0, x1, fx1);
        s.points[0].y = s.points[3].y = Mathf::Lerp(y0, y1, fy0);
        s.points[1].y = s.points[2].y = Mathf::Lerp(y0, y1, fy1);
        s.uvs[0].x = s.uvs[1].x = Mathf::Lerp(tx0, tx1, fx0);
        s.uvs[2].x = s.uvs[3].x = Mathf::Lerp(tx0, tx1, fx1);
        s.uvs[0].y = s.uvs[3].y = Mathf::Lerp(ty0, ty1, fy0);
        s.uvs[1].y = s.uvs[2].y = Mathf::Lerp(ty0, ty1, fy1);
    };
    const int32_t origin = m_FillOrigin;
    switch (m_FillMethod)
    {
    case ImageFillKind::Radial90:
        if (RadialCutQuad(s.points, s.uvs, amount, m_FillClockwise, origin))
            AddQuadPoints(vh, s.points, c, s.uvs);
        break;
    case ImageFillKind::Radial180:
        for (int32_t side = 0; side < 2; ++side)
        {
            // Decides which half comes first in the sweep, since a clockwise sweep crosses them in
            // opposite order for opposite origins: from the bottom the left half is first, from
            // the top the right half.
            const int32_t even = origin > 1 ? 1 : 0;
            float fx0, fx1, fy0, fy1;
            if (origin == 0 || origin == 2)
            {
                fy0 = 0;
                fy1 = 1;
                fx0 = side == even ? 0.0f : 0.5f;
                fx1 = side == even ? 0.5f : 1.0f;
            }
            else
            {
                fx0 = 0;
                fx1 = 1;
                fy0 = side == even ? 0.5f : 0.0f;
                fy1 = side == even ? 1.0f : 0.5f;
            }
            setPart(fx0, fx1, fy0, fy1);
            // The two halves share the amount one after the other. Clockwise at 0.75 the first
            // gets 1.5, clamped to 1, and the second 0.5; counterclockwise swaps them. The corner
            // passed below is the midpoint of the origin's edge, which both halves touch.
            const float value = m_FillClockwise ? amount * 2 - side : amount * 2 - (1 - side);
            if (RadialCutQuad(s.points, s.uvs, Mathf::Clamp01(value), m_FillClockwise, ((side + origin + 3) % 4 + 4) % 4))
                AddQuadPoints(vh, s.points, c, s.uvs);
        }
        break;
    case ImageFillKind::Radial360:
        for (int32_t corner = 0; corner < 4; ++corner)
        {
            const float fx0 = corner < 2 ? 0.0f : 0.5f, fx1 = corner < 2 ? 0.5f : 1.0f;
            const float fy0 = corner == 0 || corner == 3 ? 0.0f : 0.5f, fy1 = corner == 0 || corner == 3 ? 0.5f : 1.0f;
            setPart(fx0, fx1, fy0, fy1);
            // k is the quadrant's place in the clockwise sweep. At an amount of 0.6, places 0 and
            // 1 are full, place 2 gets 0.4 and place 3 clamps to 0 and is skipped. Each quadrant
            // is cut around the corner opposite its own, which is the centre of the box.
            const int32_t k = ((corner + origin) % 4 + 4) % 4;
            const float value = m_FillClockwise ? amount * 4 - k : amount * 4 - (3 - k);
            if (RadialCutQuad(s.points, s.uvs, Mathf::Clamp01(value), m_FillClockwise, (corner + 2) % 4))
                AddQuadPoints(vh, s.points, c, s.uvs);
        }
        break;
    default: break;
    }
}

// Cuts the quad to a wedge around the given corner, positions and uvs alike, and returns whether
// there is anything to draw. On false the arrays are left as they were.
bool Image::RadialCutQuad(Vector3* points, Vector3* uvs, float fill, bool clockwise, int32_t corner)
{
    if (fill < 0.001f)
        return false;
    // From one corner to the next the sweep starts on the other axis, so odd corners flip the
    // direction.
    const bool inverted = (corner & 1) == 1 ? !clockwise : clockwise;
    if (!inverted && fill > 0.999f)
        return true;
    float angle = Mathf::Clamp01(fill);
    // An inverted wedge is measured from the opposite edge. A full one therefore ends up at angle
    // 0, where the cut leaves the quad whole.
    if (inverted)
        angle = 1.0f - angle;
    // A full fill spans a quarter turn: 0.5 becomes about 0.785 radians, the diagonal of a square.
    angle *= 1.5707964f;
    const float cos = std::cos(angle);
    const float sin = std::sin(angle);
    RadialCutPoints(points, cos, sin, inverted, corner);
    RadialCutPoints(uvs, cos, sin, inverted, corner);
    return true;
}

// Moves the corners of the quad onto a ray from corner i0, with i2 opposite. Dividing sine and
// cosine by the larger one stretches the ray to the far edges. Uninverted from corner 0 of a unit
// square at fill 0.25, the sine becomes 0.414; i1 and i2 both move to (1, 0.414), leaving a
// triangle above the bottom edge.
void Image::RadialCutPoints(Vector3* p, float cos, float sin, bool inverted, int32_t corner)
{
    const int32_t i0 = ((corner % 4) + 4) % 4, i1 = (i0 + 1) % 4, i2 = (i0 + 2) % 4, i3 = (i0 + 3) % 4;
    // For odd corners i1 lies along x and i3 along y from i0; for even corners it is the other way
    // round. The two branches are the same cut with these axes exchanged.
    if ((i0 & 1) == 1)
    {
        if (sin > cos)
        {
            cos /= sin;
            sin = 1;
            if (inverted)
            {
                p[i1].x = Mathf::Lerp(p[i0].x, p[i2].x, cos);
                p[i2].x = p[i1].x;
            }
        }
        else if (cos > sin)
        {
            sin /= cos;
            cos = 1;
            if (!inverted)
            {
                p[i2].y = Mathf::Lerp(p[i0].y, p[i2].y, sin);
                p[i3].y = p[i2].y;
            }
        }
        else
        {
            cos = 1;
            sin = 1;
        }
        // The interpolation can still read i2 here, because the branches above moved it only along
        // the other axis.
        if (!inverted)
            p[i3].x = Mathf::Lerp(p[i0].x, p[i2].x, cos);
        else
            p[i1].y = Mathf::Lerp(p[i0].y, p[i2].y, sin);
    }
    else
    {
        if (cos > sin)
        {
            sin /= cos;
            cos = 1;
            if (!inverted)
            {
                p[i1].y = Mathf::Lerp(p[i0].y, p[i2].y, sin);
                p[i2].y = p[i1].y;
            }
        }
        else if (sin > cos)
        {
            cos /= sin;
            sin = 1;
            if (inverted)
            {
                p[i2].x = Mathf::Lerp(p[i0].x, p[i2].x, cos);
                p[i3].x = p[i2].x;
            }
        }
        else
        {
            // At exactly 45 degrees the ray runs through the opposite corner, so both factors are
            // 1 and i2 stays where it is.
            cos = 1;
            sin = 1;
        }
        if (inverted)
            p[i3].y = Mathf::Lerp(p[i0].y, p[i2].y, sin);
        else
            p[i1].x = Mathf::Lerp(p[i0].x, p[i2].x, cos);
    }
}
} // namespace Drawing
} // namespace ZavelEngine::UI

using namespace ZavelEngine::UI;

VANTIX_DEFINE(Image, MaskedGraphic, "ZavelEngine.UI.dll", "ZavelEngine.UI", "Image", kTypePublic)
{
    b.Attr(Vantix::Attr<ComponentMenuAttribute>("UI/Image"));
}

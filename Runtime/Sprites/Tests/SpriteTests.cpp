// The sprite asset: quad meshes, texture coordinates, padding and UV queries, bounds, the
// copy-on-write mesh block and the stored form.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "Runtime/Objects/ClassRegistry.h"
#include "Runtime/Serialization/CacheReader.h"
#include "Runtime/Serialization/SafeReadTransfer.h"
#include "Runtime/Serialization/TypeTree.h"
#include "Runtime/Serialization/TypeTreeTransfer.h"
#include "Runtime/Serialization/StreamReadTransfer.h"
#include "Runtime/Serialization/StreamWriteTransfer.h"
#include "Runtime/Sprites/Tests/SpriteTestSupport.h"
#include "Runtime/Textures/Texture.h"
#include "TestSupport/Serialization/StreamBytes.h"
#include "TestSupport/Serialization/OldLayoutRead.h"

// Used by the texture reload test: the first call installs the callback that refreshes sprites,
// the second removes it.
void InitializeSpritesModuleForTests();
void CleanupSpritesModuleForTests();

namespace
{
class SpriteAssetTest : public SpriteTest
{
};

// The mesh edges are the rect's edges measured from the pivot and divided by the pixels per unit.
// The rect's place in the texture does not enter the positions.
TEST_F(SpriteAssetTest, AQuadSpansTheRectInUnitsAroundThePivot)
{
    struct Case
    {
        Rectf rect;
        Vector2f pivot;
        // Pixels per unit.
        float k;
        // Expected mesh edges in units, relative to the pivot.
        float left, right, bottom, top;
        // The pivot's distance from the rect's centre in pixels, (pivot - 0.5) x size. A pivot of
        // (0, 0) on 64 x 32 gives (-32, -16).
        Vector2f offset;
    };
    // In the third case the pivot is the top-right corner, so the mesh runs from -64 / 32 = -2 to
    // 0 and from -32 / 32 = -1 to 0. Its rect starts at (8, 8), which leaves these numbers
    // unchanged.
    const Case cases[] = {
        {Rectf(0, 0, 64, 32), Vector2f(0.5f, 0.5f), 100, -0.32f, 0.32f, -0.16f, 0.16f, Vector2f(0, 0)},
        {Rectf(0, 0, 64, 32), Vector2f(0, 0), 100, 0, 0.64f, 0, 0.32f, Vector2f(-32, -16)},
        {Rectf(8, 8, 64, 32), Vector2f(1, 1), 32, -2, 0, -1, 0, Vector2f(32, 16)},
    };
    Texture2D* texture = MakeTexture(128, 64);
    for (const Case& c : cases)
    {
        Sprite* s = MakeSprite(texture, c.rect, c.pivot, c.k);
        ASSERT_NE(nullptr, s);
        const SharedSpriteRenderData& d = s->GetRenderData().GetSharedData();
        // The loop below reads four vertices, so a different count must stop the test first.
        ASSERT_EQ(4u, d.vertices.size());
        // Top-left, top-right, bottom-left, bottom-right.
        const float xs[4] = {c.left, c.right, c.left, c.right}, ys[4] = {c.top, c.top, c.bottom, c.bottom};
        for (int i = 0; i < 4; ++i)
        {
            EXPECT_NEAR(xs[i], d.vertices[i].pos.x, 1e-6f) << i;
            EXPECT_NEAR(ys[i], d.vertices[i].pos.y, 1e-6f) << i;
            EXPECT_EQ(0.0f, d.vertices[i].pos.z);
        }
        // The two triangles share the edge between vertices 1 and 2.
        const uint16_t quad[6] = {0, 1, 2, 2, 1, 3};
        ASSERT_EQ(6u, d.indices.size());
        EXPECT_EQ(0, std::memcmp(quad, d.indices.data(), sizeof(quad)));
        EXPECT_EQ(c.offset, s->GetOffset());
        // Compared with a tolerance because the pivot is worked out from the offset: -32 / 64 +
        // 0.5 = 0.
        EXPECT_NEAR(c.pivot.x, s->GetPivot().x, 1e-6f);
        // Nothing is trimmed off a sprite made this way, so the texture rect is the sprite rect
        // and its offset is zero.
        EXPECT_EQ(c.rect, s->GetRenderData().textureRect);
        EXPECT_EQ(Vector2f(0, 0), s->GetRenderData().textureRectOffset);
        EXPECT_EQ(0u, s->GetRenderData().settingsRaw & kSpriteMeshTight);
    }
}

TEST_F(SpriteAssetTest, TextureCoordinatesFollowThePackingRotation)
{
    // A 64 x 32 texture, rect (16, 8, 32, 16), centre pivot, 16 pixels per unit: the quad corners
    // are the rect corners, so u runs 16/64 .. 48/64 and v 8/32 .. 24/32.
    struct Case
    {
        int rotation;
        // Expected coordinates per vertex, in the mesh's order: top-left, top-right, bottom-left,
        // bottom-right.
        float u[4], v[4];
    };
    const float l = 0.25f, r = 0.75f, b = 0.25f, t = 0.75f;
    // A horizontal flip swaps l and r, a vertical one swaps t and b, and 180 degrees does both.
    // For 90 degrees, vertex 0 lies at (-1, 0.5) units, so u = (0.5 x 16 + 32) / 64 = 0.625 and v
    // = (-1 x 16 + 16) / 32 = 0.
    const Case cases[] = {
        {kSpriteRotationNone, {l, r, l, r}, {t, t, b, b}},
        {kSpriteRotationFlipHorizontal, {r, l, r, l}, {t, t, b, b}},
        {kSpriteRotationFlipVertical, {l, r, l, r}, {b, b, t, t}},
        {kSpriteRotation180, {r, l, r, l}, {b, b, t, t}},
        // Rotated: u from the vertex's y, v from its x (the quad's x spans 32 pixels, y 16).
        {kSpriteRotation90, {(0.5f * 16 + 32) / 64, (0.5f * 16 + 32) / 64, (-0.5f * 16 + 32) / 64, (-0.5f * 16 + 32) / 64},
         {(-1.0f * 16 + 16) / 32, (1.0f * 16 + 16) / 32, (-1.0f * 16 + 16) / 32, (1.0f * 16 + 16) / 32}},
        {7, {9, 9, 9, 9}, {9, 9, 9, 9}}, // unknown: the stored uv stays
    };
    Texture2D* texture = MakeTexture(64, 32);
    for (const Case& c : cases)
    {
        Sprite* s = MakeSprite(texture, Rectf(16, 8, 32, 16), Vector2f(0.5f, 0.5f), 16);
        SpriteRenderData& rd = s->GetRenderData();
        // 9 lies outside the 0 to 1 range of the expected values, so a coordinate that was not
        // rewritten stands out.
        for (SpriteVertex& v : rd.GetSharedData().vertices)
            v.uv = Vector2f(9, 9);
        // Assigns the whole settings word, so bits outside the rotation field become zero too.
        rd.settingsRaw = uint32_t(c.rotation) << kSpritePackingRotationShift;
        // PostLoadActivate recomputes the coordinates from the vertex positions when this flag is
        // set, so the rotation has to be in place before the call.
        rd.uvDirty = true;
        s->PostLoadActivate(0);
        // The flag is cleared for the unknown rotation as well, even though its coordinates are
        // left as they were.
        EXPECT_FALSE(rd.uvDirty);
        for (int i = 0; i < 4; ++i)
        {
            EXPECT_FLOAT_EQ(c.u[i], rd.GetSharedData().vertices[i].uv.x) << c.rotation << " " << i;
            EXPECT_FLOAT_EQ(c.v[i], rd.GetSharedData().vertices[i].uv.y) << c.rotation << " " << i;
        }
    }
}

TEST_F(SpriteAssetTest, UVQueriesPaddingAndBoundsReadTheRects)
{
    Texture2D* texture = MakeTexture(64, 32);
    Sprite* s = MakeSprite(texture, Rectf(16, 8, 32, 16), Vector2f(0.25f, 0.5f), 16);
    // The border is given as left, bottom, right, top in pixels: 2, 3, 4, 5.
    Sprite* bordered = Sprite::Create(texture, Rectf(16, 8, 32, 16), Vector2f(0.5f, 0.5f), 16, 0, kSpriteMeshTypeFullRect, Vector4f(2, 3, 4, 5),
                                      nullptr, 0);
    Track(bordered);
    EXPECT_EQ(Vector4f(0, 0, 0, 0), s->GetPadding());
    const Vector4f outer = s->GetOuterUV();
    // The order is minimum u, minimum v, maximum u, maximum v: 16/64, 8/32, 48/64, 24/32.
    EXPECT_EQ(Vector4f(0.25f, 0.25f, 0.75f, 0.75f), outer);
    const Vector4f inner = bordered->GetInnerUV();
    // The inner rect is the sprite rect less its border: left 16 + 2 = 18, bottom 8 + 3 = 11,
    // right 48 - 4 = 44, top 24 - 5 = 19.
    EXPECT_FLOAT_EQ(18.0f / 64, inner.x);
    EXPECT_FLOAT_EQ(11.0f / 32, inner.y);
    EXPECT_FLOAT_EQ(44.0f / 64, inner.z);
    EXPECT_FLOAT_EQ(19.0f / 32, inner.w);
    // A trimmed texture rect inside the sprite rect shows as padding.
    bordered->GetRenderData().textureRect = Rectf(18, 9, 20, 10);
    bordered->GetRenderData().textureRectOffset = Vector2f(2, 1);
    // Left and bottom are the offset itself. Right is 32 - 2 - 20 = 10 and top is 16 - 1 - 10 = 5.
    EXPECT_EQ(Vector4f(2, 1, 10, 5), bordered->GetPadding());

    // Pivot a quarter across: x from -0.5 to 1.5 units, mirrored by flipX; z extent 0.1.
    struct Case
    {
        bool flipX, flipY;
        Vector3f centre;
    };
    // The pivot is centred vertically, so flipY leaves the centre at y 0 and the third case
    // matches the second.
    for (const Case& c : {Case{false, false, Vector3f(0.5f, 0, 0)}, Case{true, false, Vector3f(-0.5f, 0, 0)}, Case{true, true, Vector3f(-0.5f, 0, 0)}})
    {
        Vector3f centre, extents;
        s->GetBounds(Vector2f(0, 0), c.flipX, c.flipY, centre, extents);
        EXPECT_EQ(c.centre, centre) << c.flipX << c.flipY;
        // The extents are half sizes: 32 x 16 pixels at 16 per unit are 2 x 1 units. Flipping
        // moves the box but does not resize it.
        EXPECT_EQ(Vector3f(1, 0.5f, 0.1f), extents);
    }
    Vector3f centre, extents;
    s->GetBounds(Vector2f(1, 2), false, false, centre, extents);
    // The first argument shifts the box: (0.5, 0) + (1, 2) = (1.5, 2).
    EXPECT_EQ(Vector3f(1.5f, 2, 0), centre);

    // Without a texture the UV queries answer the whole texture.
    s->GetRenderData().texture = PPtr<Texture2D>();
    EXPECT_EQ(Vector4f(0, 0, 1, 1), s->GetOuterUV());
    EXPECT_EQ(Vector4f(0, 0, 1, 1), s->GetInnerUV());
}

TEST_F(SpriteAssetTest, TightMeshesFallBackToTheQuadWhenTooSmall)
{
    Texture2D* texture = MakeTexture(64, 64);
    // Asks for a tight mesh on a rect 31 pixels wide and 40 high.
    Sprite* narrow = Sprite::Create(texture, Rectf(0, 0, 31, 40), Vector2f(0.5f, 0.5f), 100, 0, kSpriteMeshTypeTight, Vector4f(), nullptr, 0);
    Track(narrow);
    EXPECT_EQ(4u, narrow->GetRenderData().GetSharedData().vertices.size());
    // The tight bit stays set although the mesh is the plain quad, so the bit tells what was
    // requested and not which shape was built.
    EXPECT_NE(0u, narrow->GetRenderData().settingsRaw & kSpriteMeshTight);

    // The creation check: the right and top edges must stay inside the texture.
    char why[128] = {};
    // The right edge is at 1 + 64 = 65, one pixel past the texture, while the top edge at 64 just
    // fits.
    EXPECT_EQ(nullptr, Sprite::Create(texture, Rectf(1, 0, 64, 64), Vector2f(), 100, 0, kSpriteMeshTypeFullRect, Vector4f(), why, sizeof(why)));
    EXPECT_STREQ("Could not create sprite (1.000000, 0.000000, 64.000000, 64.000000) from a 64x64 texture.", why);
    // The message buffer is optional: a refusal with a null buffer of size 0 still returns null.
    EXPECT_EQ(nullptr, Sprite::Create(texture, Rectf(0, 0, 8, 8), Vector2f(), 0, 0, kSpriteMeshTypeFullRect, Vector4f(), nullptr, 0))
        << "no pixels per unit: every position would divide by zero";
    // Zero width, zero height and both at once, each placed well inside the texture so that the
    // edge check cannot be what refuses them.
    for (const Rectf& empty : {Rectf(4, 4, 0, 8), Rectf(4, 4, 8, 0), Rectf(0, 0, 0, 0)})
        EXPECT_EQ(nullptr, Sprite::Create(texture, empty, Vector2f(), 100, 0, kSpriteMeshTypeFullRect, Vector4f(), why, sizeof(why)))
            << "a zero-sized rect has no pixels to draw";
}

TEST_F(SpriteAssetTest, AMeshHeldByAJobIsCopiedBeforeItChanges)
{
    Texture2D* texture = MakeTexture(64, 64);
    Sprite* s = MakeSprite(texture, Rectf(0, 0, 64, 64), Vector2f(0.5f, 0.5f));
    // The address is kept because the test is about identity: whether the sprite still uses the
    // same mesh block after a change.
    SharedSpriteRenderData* held = &s->GetRenderData().GetSharedData();
    held->AddRef(); // as the renderer does before handing the mesh to a job
    // Taken by value, as the held block is compared with it after the sprite has been rebuilt.
    const Vector3f before = held->vertices[0].pos;
    s->Initialize(texture, Rectf(0, 0, 32, 32), Vector2f(0, 0), 0, kSpriteMeshTypeFullRect, Vector4f(), 100);
    // With two references on the block the sprite must move to a new one. Editing in place would
    // change vertices under a running job.
    EXPECT_NE(held, &s->GetRenderData().GetSharedData());
    EXPECT_EQ(before, held->vertices[0].pos) << "the job's copy is untouched";
    // The sprite gave up its reference when it moved away, so only the one added above remains.
    EXPECT_EQ(1, held->GetRefCount());
    // This drops the last reference, so held must not be used from here on.
    held->Release(kMemSprites);
    // Sole owner: changed in place.
    SharedSpriteRenderData* own = &s->GetRenderData().GetSharedData();
    s->Initialize(texture, Rectf(0, 0, 16, 16), Vector2f(0, 0), 0, kSpriteMeshTypeFullRect, Vector4f(), 100);
    // With a single reference nobody else can see the change, so no copy is made and the address
    // stays the same.
    EXPECT_EQ(own, &s->GetRenderData().GetSharedData());
}

TEST_F(SpriteAssetTest, InvalidatingMarksEverySpritesCoordinatesDirty)
{
    Texture2D* texture = MakeTexture(16, 16);
    Sprite* a = MakeSprite(texture, Rectf(0, 0, 16, 16), Vector2f(0.5f, 0.5f));
    Sprite* b = MakeSprite(texture, Rectf(0, 0, 8, 8), Vector2f(0.5f, 0.5f));
    // A fresh sprite has current coordinates. Without this check the flags below could have been
    // set from the start.
    ASSERT_FALSE(a->GetRenderData().uvDirty);
    // Only marks the sprites; the coordinates are recomputed later, when a sprite is next
    // refreshed.
    Sprite::InvalidateAllUVs();
    EXPECT_TRUE(a->GetRenderData().uvDirty);
    EXPECT_TRUE(b->GetRenderData().uvDirty);
}

TEST_F(SpriteAssetTest, ATextureReloadRefreshesTheCoordinatesOfItsSprites)
{
    // Installs the textures-reloaded callback. Without it a reload would not reach the sprites,
    // and the second check of the right edge would still see the old value.
    InitializeSpritesModuleForTests();
    Texture2D* texture = MakeTexture(16, 16);
    Sprite* s = MakeSprite(texture, Rectf(0, 0, 8, 8), Vector2f(0.5f, 0.5f));
    // Finds the largest u in the mesh, which is the right edge of an unrotated sprite. The mesh is
    // fetched on each call, so the result reflects the latest refresh.
    const auto rightEdge = [s] {
        float u = 0;
        for (const SpriteVertex& v : s->GetRenderData().GetSharedData().vertices)
            u = std::max(u, v.uv.x);
        return u;
    };
    // 8 of 16 pixels.
    EXPECT_FLOAT_EQ(0.5f, rightEdge());
    // The texture grows to 32 wide: the same 8 pixels are a quarter of it once reloaded.
    ASSERT_TRUE(texture->Resize(32, 16, 4, 0));
    ReloadAllTextures(true, true, false);
    // The reload has already recomputed the coordinates by the time it returns; the flag is not
    // left for a later step.
    EXPECT_FALSE(s->GetRenderData().uvDirty);
    EXPECT_FLOAT_EQ(0.25f, rightEdge());
    CleanupSpritesModuleForTests();
    EXPECT_EQ(nullptr, GetTexturesReloadedCallback());
}

// The stored form, written by hand from the layout: name, rect, offset, border, pixels per unit,
// extrude, polygon flag, then the render data.
ByteWriter StoredSprite(int32_t textureID, std::vector<uint16_t> indices)
{
    // Values agree with each other so that a round trip can be compared byte for byte. 32 x 16
    // pixels at 16 per unit around a pivot of (0.25, 0.5) give x -0.5 to 1.5 and y -0.5 to 0.5.
    ByteWriter w;
    w.String("leaf");
    w.F32(16).F32(8).F32(32).F32(16);          // m_Rect
    // The pivot is recovered from the offset: -8 / 32 + 0.5 = 0.25.
    w.F32(-8).F32(0);                          // m_Offset: pivot (0.25, 0.5)
    w.F32(1).F32(2).F32(3).F32(4);             // m_Border
    w.F32(16).U32(2).U8(1).Align();            // m_PixelsToUnits, m_Extrude, m_IsPolygon
    w.I32(textureID).Put<int64_t>(0);          // texture (memory reads carry the instance id)
    w.I32(0).Put<int64_t>(0);                  // alphaTexture
    w.I32(4);                                  // vertices: the quad, positions only
    const float xs[4] = {-0.5f, 1.5f, -0.5f, 1.5f}, ys[4] = {0.5f, 0.5f, -0.5f, -0.5f};
    for (int i = 0; i < 4; ++i)
        w.F32(xs[i]).F32(ys[i]).F32(0);
    // The count and the indices come from the caller and are not checked here, which lets a test
    // store an index with no vertex behind it.
    w.I32(int32_t(indices.size()));
    for (uint16_t i : indices)
        w.U16(i);
    // Three 16-bit indices take 6 bytes, so the rect that follows needs padding before it. Six
    // indices take 12 and need none.
    w.Align();
    w.F32(16).F32(8).F32(32).F32(16);          // textureRect
    w.F32(0).F32(0);                           // textureRectOffset
    w.U32(0x40);                               // settingsRaw: tight mesh
    // Scale and origin for each axis: pixel x = 16 x + 24 and pixel y = 16 y + 16. The origin is
    // the pivot in the texture, 16 + 0.25 x 32 = 24 and 8 + 0.5 x 16 = 16.
    w.F32(16).F32(24).F32(16).F32(16);         // uvTransform
    return w.Align();
}

// Runs only the read itself. Callers invoke PostLoadActivate separately, which lets them check the
// state between the two steps.
void Read(Sprite& s, const std::vector<uint8_t>& bytes)
{
    MemoryCacherRead in(bytes.data(), bytes.size(), 64);
    StreamReadTransfer read;
    read.SetupRead(0, kMemBaseObject, &in, 0, bytes.size());
    s.TransferRead(read);
}

TEST_F(SpriteAssetTest, TheStoredFormReadsWritesBackAndRefusesIndicesPastTheVertices)
{
    Texture2D* texture = MakeTexture(64, 32);
    // Made through the registry instead of Sprite::Create, so the values checked below can only
    // come from the stream.
    auto* s = static_cast<Sprite*>(ClassRegistry::CreateObject(Sprite::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
    Track(s);
    const ByteWriter stored = StoredSprite(texture->GetInstanceID(), {0, 1, 2, 2, 1, 3});
    Read(*s, stored.bytes);
    EXPECT_STREQ("leaf", s->GetName());
    EXPECT_EQ(Rectf(16, 8, 32, 16), s->GetRect());
    EXPECT_EQ(Vector4f(1, 2, 3, 4), s->GetBorder());
    EXPECT_EQ(2u, s->GetExtrude());
    EXPECT_TRUE(s->IsPolygon());
    EXPECT_EQ(texture, s->GetRenderData().GetTexture());
    EXPECT_EQ(0x40u, s->GetRenderData().settingsRaw);
    EXPECT_NEAR(0.25f, s->GetPivot().x, 1e-6f);
    // The stored vertices carry positions only, so the coordinates are still to be computed after
    // the read.
    EXPECT_TRUE(s->GetRenderData().uvDirty);
    s->PostLoadActivate(0);
    EXPECT_FALSE(s->GetRenderData().uvDirty);
    // Vertex 0 at (-0.5, 0.5) units: pixel (16, 24) -> (0.25, 0.75).
    EXPECT_EQ(Vector2f(0.25f, 0.75f), s->GetRenderData().GetSharedData().vertices[0].uv);

    dynamic_array<uint8_t> written(kMemTempAlloc);
    {
        // The inner block ends the writer and its sink before the written bytes are examined.
        MemoryCacheWriter sink(written);
        StreamWriteTransfer write;
        write.SetupWrite(0, &sink);
        s->TransferWrite(write);
        write.CompleteWriting();
    }
    // The sizes must match before the comparison, which reads that many bytes from both buffers.
    // The coordinates computed since the read do not appear in the output, because they are not
    // stored.
    ASSERT_EQ(stored.bytes.size(), written.size());
    EXPECT_EQ(0, std::memcmp(stored.bytes.data(), written.data(), written.size()));

    // An index naming a vertex that is not there: the mesh is kept out of drawing.
    Read(*s, StoredSprite(texture->GetInstanceID(), {0, 1, 9}).bytes);
    // Already empty without PostLoadActivate, so the read itself rejects the bad index. A mesh
    // without indices is one the renderer does not draw.
    EXPECT_TRUE(s->GetRenderData().GetSharedData().indices.empty());

    // A rect outside its texture is refused on load with a message, and nothing draws.
    Texture2D* small = MakeTexture(32, 16);
    auto* outside = static_cast<Sprite*>(ClassRegistry::CreateObject(Sprite::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
    Track(outside);
    // The rect reaches to x 48 and y 24, beyond the 32 x 16 texture.
    Read(*outside, StoredSprite(small->GetInstanceID(), {0, 1, 2, 2, 1, 3}).bytes);
    // This check needs the texture's size, and its outcome is tested after activation, unlike that
    // of the index check above.
    outside->PostLoadActivate(0);
    EXPECT_TRUE(outside->GetRenderData().GetSharedData().indices.empty());
    EXPECT_TRUE(outside->GetRenderData().GetSharedData().vertices.empty());
    EXPECT_TRUE(LogContains("Sprite 'leaf': its rect (16, 8, 32, 16) lies outside its 32x16 texture"));

    // A texture that does not resolve leaves the coordinates dirty.
    auto* orphan = static_cast<Sprite*>(ClassRegistry::CreateObject(Sprite::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
    Track(orphan);
    // The id belongs to no object the test made, so there is no texture size to divide by.
    Read(*orphan, StoredSprite(987654, {0, 1, 2}).bytes);
    orphan->PostLoadActivate(0);
    EXPECT_TRUE(orphan->GetRenderData().uvDirty);
}

// The layout-1 vertex, which kept its texture coordinate, in a sprite as its writer laid it out.
struct OldSpriteVertex
{
    Vector3f pos;
    Vector2f uv;
    // The old structs report the type names of the sprite data they stand for, and their fields
    // use its field names. A reader that converts by name can then pair old fields with current
    // ones.
    static const char* GetTypeString() { return "SpriteVertex"; }
    template<class T> void Transfer(T& t)
    {
        // Marks this vertex as layout 1, the one with a stored texture coordinate.
        t.SetVersion(1);
        t.Transfer(pos, "pos", 0x200000);
        t.Transfer(uv, "uv", 0x200000);
    }
};
struct OldRenderData
{
    PPtr<Texture2D> texture, alphaTexture;
    dynamic_array<OldSpriteVertex> vertices{kMemTempAlloc};
    dynamic_array<uint16_t> indices{kMemTempAlloc};
    Rectf textureRect{0, 0, 4, 4};
    Vector2f textureRectOffset;
    uint32_t settingsRaw = 0;
    // The same form as in the hand-written sprite: 100 pixels per unit and the centre of the 4 x 4
    // rect at pixel 2 on both axes.
    Vector4f uvTransform{100, 2, 100, 2};
    static const char* GetTypeString() { return "SpriteRenderData"; }
    template<class T> void Transfer(T& t)
    {
        t.Transfer(texture, "texture");
        t.Transfer(alphaTexture, "alphaTexture");
        // The order of these calls is the order of the fields in the stored data, so it must not
        // be rearranged.
        t.Transfer(vertices, "vertices");
        t.Transfer(indices, "indices");
        t.Align();
        t.Transfer(textureRect, "textureRect");
        t.Transfer(textureRectOffset, "textureRectOffset", 0x200000);
        t.Transfer(settingsRaw, "settingsRaw");
        t.Transfer(uvTransform, "uvTransform", 0x200000);
    }
};
struct OldSprite
{
    std::string name = "old";
    Rectf rect{0, 0, 4, 4};
    Vector2f offset;
    Vector4f border;
    float pixelsToUnits = 100;
    uint32_t extrude = 0;
    bool polygon = false;
    OldRenderData rd;
    static const char* GetTypeString() { return "Sprite"; }
    template<class T> void Transfer(T& t)
    {
        t.Transfer(name, "m_Name");
        t.Align();
        t.Transfer(rect, "m_Rect");
        t.Transfer(offset, "m_Offset", 0x200000);
        t.Transfer(border, "m_Border", 0x200000);
        t.Transfer(pixelsToUnits, "m_PixelsToUnits");
        t.Transfer(extrude, "m_Extrude");
        t.Transfer(polygon, "m_IsPolygon");
        t.Align();
        t.Transfer(rd, "m_RD");
        t.Align();
    }
};

TEST_F(SpriteAssetTest, TheConvertingReaderKeepsTheTextureCoordinatesOfLayoutOneVertices)
{
    OldSprite old;
    // Chosen so that they do not follow from the positions: coordinates recomputed from the rect
    // would not match them. They are exact binary fractions, which permits comparing without a
    // tolerance.
    const float uvs[3][2] = {{0.25f, 0.5f}, {1, 0}, {0.125f, 0.75f}};
    for (int i = 0; i < 3; ++i)
    {
        OldSpriteVertex v;
        v.pos = Vector3f(float(i), 0, 0);
        v.uv = Vector2f(uvs[i][0], uvs[i][1]);
        old.rd.vertices.push_back(v);
        old.rd.indices.push_back(uint16_t(i));
    }
    auto* s = static_cast<Sprite*>(ClassRegistry::CreateObject(Sprite::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
    Track(s);
    // PostLoadActivate is not called afterwards, so the coordinates checked below are those the
    // conversion delivered.
    ReadThroughOldLayout(old, *s);
    const SharedSpriteRenderData& d = s->GetRenderData().GetSharedData();
    ASSERT_EQ(3u, d.vertices.size());
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ(Vector3f(float(i), 0, 0), d.vertices[i].pos);
        EXPECT_EQ(Vector2f(uvs[i][0], uvs[i][1]), d.vertices[i].uv) << i;
    }
    EXPECT_STREQ("old", s->GetName());
}
} // namespace

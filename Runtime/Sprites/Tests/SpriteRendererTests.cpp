// The sprite renderer: single draws, batched multi-draws split by record and vertex limits, the
// vertices written, the shader properties and keyword, bounds, the animation binding and the
// rect-transform hook.
#include <algorithm>
#include <cstring>
#include <vector>

#include "Runtime/Animation/AnimationBindingCache.h"
#include "Runtime/Animation/AnimationClip.h"
#include "Runtime/Animation/AnimationModule.h"
#include "Runtime/Core/Jobs/JobScheduler.h"
#include "Runtime/Objects/ClassRegistry.h"
#include "Runtime/Objects/GameObject.h"
#include "Runtime/Objects/Transform.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Shaders/MaterialObject.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"
#include "Runtime/Sprites/SpriteAnimationBinding.h"
#include "Runtime/Sprites/Tests/SpriteTestSupport.h"

// The rect-transform test calls these three directly: the initializer fills the hook table, the
// cleanup empties it again, and the test reads the table through the returned reference at both
// points.
const RectTransformHooks& GetRectTransformHooks();
void InitializeSpritesModuleForTests();
void CleanupSpritesModuleForTests();

namespace
{
// The helpers below build a mesh of a chosen size and read vertices and indices back out of the
// recorded buffers, so the tests compare the bytes handed to the device rather than renderer
// state.
class SpriteRendererTest : public SpriteTest
{
protected:
    // A sprite of `vertices` vertices (a fan of triangles over them) on an 8 x 8 texture.
    Sprite* MakeMeshSprite(int vertices)
    {
        // Sprite creation only ever yields a quad here, so its vertices and indices are replaced
        // in place in the shared mesh block. The texture plays no part in the positions.
        Sprite* s = MakeSprite(MakeTexture(8, 8), Rectf(0, 0, 8, 8), Vector2f(0.5f, 0.5f), 8);
        SharedSpriteRenderData& d = s->GetRenderData().GetSharedData();
        d.vertices.resize_initialized(size_t(vertices));
        // The position encodes the vertex number, so a vertex found in a recorded buffer can be
        // recognised. Vertex 1 is (1, 1, 0), which the batch test looks for.
        for (int i = 0; i < vertices; ++i)
            d.vertices[size_t(i)].pos = Vector3f(float(i), float(i % 7), 0);
        d.indices.clear();
        // n vertices give n - 2 triangles that all start at vertex 0. Four vertices give 0,1,2 and
        // 0,2,3, so 6 indices; a hundred give 294.
        for (int i = 1; i + 1 < vertices; ++i)
        {
            d.indices.push_back(0);
            d.indices.push_back(uint16_t(i));
            d.indices.push_back(uint16_t(i + 1));
        }
        return s;
    }
    // Returns the draw's first vertex as raw bytes, pointing into the recorded buffer. The stride
    // comes from the draw because the vertex layout changes with the channels written.
    const uint8_t* DrawnVertices(const RecordingGfxDevice::RecordedDraw& draw) const
    {
        const auto& buffer = static_cast<const RecordingGfxDevice::RecordedBuffer&>(*draw.vertexBuffer);
        // Indexed chunk draws carry the chunk's place in the buffer as the base vertex.
        return buffer.data.data() + size_t(draw.baseVertex + draw.firstVertex) * draw.stride;
    }
    // firstIndexByte counts bytes, unlike the vertex offsets, which count vertices. It is
    // therefore added before the cast to 16-bit indices.
    const uint16_t* DrawnIndices(const RecordingGfxDevice::RecordedDraw& draw) const
    {
        const auto& buffer = static_cast<const RecordingGfxDevice::RecordedBuffer&>(*draw.indexBuffer);
        return reinterpret_cast<const uint16_t*>(buffer.data.data() + draw.firstIndexByte);
    }
};

// The position is the first member of each vertex layout used here, so the stride alone finds it.
// The copy goes through memcpy because the buffer is plain bytes, not an array of vertex objects.
Vector3f PositionAt(const uint8_t* vertices, size_t index, size_t stride)
{
    Vector3f p;
    std::memcpy(&p, vertices + index * stride, sizeof(p));
    return p;
}

// One renderer is drawn many times over in a single call, with the same mesh and a different z per
// node. The test then checks where draws end, how many records were used, and that indices start
// again from zero in each draw.
TEST_F(SpriteRendererTest, AMultiDrawSplitsIntoRecordsAndDrawCallsByTheLimits)
{
    struct Case
    {
        int sprites, verticesEach;
        // Expected vertex count of each draw, in order. The entries add up to sprites x
        // verticesEach, for example 32516 + 3484 = 9000 x 4.
        std::vector<int> drawVertices;
        // Total over all the draws of the case, not per draw.
        int records;
    };
    // A full record holds 64 sprites: 300 = 4 x 64 + 44. In the second case 8129 = 127 x 64 + 1
    // sprites take 128 records and the other 871 take 14, which makes 142. In the third, 327
    // sprites take 6 records and the other 73 take 2, because a new draw starts a new record.
    const Case cases[] = {
        {300, 4, {1200}, 5},             // four full records and one of 44
        {9000, 4, {32516, 3484}, 142},   // the draw ends after sprite 8129, which opened record 128
        {400, 100, {32700, 7300}, 8},    // 327 sprites fit under 32767 vertices
    };
    // The expected numbers are the same with no scheduler created and with two workers, so
    // splitting the work into jobs must not change the result.
    for (int workers : {0, 2})
        for (const Case& c : cases)
        {
            if (workers != 0)
                JobScheduler::Create(workers);
            // The recording device keeps adding to this list, so draws of the previous case would
            // otherwise be counted in this one.
            m_Device.draws.clear();
            SpriteRenderer* r = MakeRenderer(MakeMeshSprite(c.verticesEach));
            std::vector<RendererBatchInstance> nodes(size_t(c.sprites));
            for (int i = 0; i < c.sprites; ++i)
            {
                nodes[size_t(i)].renderer = r;
                // The z translation is the only difference between the nodes, so a z read back
                // from a vertex names the sprite it came from.
                nodes[size_t(i)].worldMatrix.SetTranslate(Vector3f(0, 0, float(i)));
            }
            RendererDrawContext context;
            context.device = &m_Device;
            r->DrawMultiple(nodes.data(), int(nodes.size()), context);
            // The scheduler goes away before the first ASSERT below. A failing ASSERT returns from
            // the test at once and would leave the scheduler behind for the next test.
            if (workers != 0)
                JobScheduler::Destroy();
            // This has to stop the test, because the loop below indexes the recorded draws by the
            // expected count.
            ASSERT_EQ(c.drawVertices.size(), m_Device.draws.size()) << c.sprites;
            EXPECT_EQ(c.records, GetLastSpriteBatchStats().records) << c.sprites;
            // Number of sprites in the draws already checked. It turns a place within a draw into
            // a node number: in the second draw of the 9000 case the last sprite is 8129 + 870 =
            // 8999.
            int firstSprite = 0;
            for (size_t d = 0; d < c.drawVertices.size(); ++d)
            {
                const RecordingGfxDevice::RecordedDraw& draw = m_Device.draws[d];
                EXPECT_EQ(c.drawVertices[d], draw.vertexCount) << c.sprites << " draw " << d;
                // The division is exact because a sprite is not split between draws: 32516 / 4 =
                // 8129 and 32700 / 100 = 327.
                const int spritesInDraw = c.drawVertices[d] / c.verticesEach;
                EXPECT_EQ(spritesInDraw * 3 * (c.verticesEach - 2), draw.indexCount);
                // Position 12 bytes, packed colour 4 and texture coordinate 8. No normals are
                // written, since the context names no pass channels.
                EXPECT_EQ(24u, draw.stride);
                EXPECT_EQ(0xDu, draw.channelMask);
                // The node transforms are already baked into the vertices, so the draw goes out
                // with a default matrix. Passing a node's matrix as well would apply it twice.
                EXPECT_TRUE(draw.world == Matrix4x4f());
                // The last sprite of the draw: its own z, and indices rebased onto its vertices.
                const int last = spritesInDraw - 1;
                // Vertex 1 is read rather than vertex 0 because its x and y are not zero, so an
                // untouched buffer cannot pass for it.
                const Vector3f p = PositionAt(DrawnVertices(draw), size_t(last * c.verticesEach + 1), 24);
                EXPECT_EQ(Vector3f(1, 1, float(firstSprite + last)), p) << c.sprites << " draw " << d;
                const uint16_t* indices = DrawnIndices(draw);
                // The first index of the last sprite is vertex 0 of its fan, moved up by the
                // vertices before it in the same draw. In the 9000 case that is 8128 x 4 = 32512
                // in the first draw and 870 x 4 = 3480 in the second.
                EXPECT_EQ(last * c.verticesEach, indices[size_t(last * 3 * (c.verticesEach - 2))]);
                EXPECT_EQ(last * c.verticesEach + 2, indices[size_t(last * 3 * (c.verticesEach - 2) + 2)]);
                firstSprite += spritesInDraw;
            }
            // One reference is the sprite's own. If a job kept another, the next change to the
            // mesh would copy it instead of editing it in place.
            EXPECT_EQ(1, r->GetSprite()->GetRenderData().GetSharedData().GetRefCount()) << "every job released its reference";
        }
}

TEST_F(SpriteRendererTest, ASingleDrawWritesTheTintedMirroredQuad)
{
    // 64 x 32 pixels at the default 100 per unit around a centred pivot span x -0.32 to 0.32 and y
    // -0.16 to 0.16.
    SpriteRenderer* r = MakeRenderer(MakeSprite(MakeTexture(64, 32), Rectf(0, 0, 64, 32), Vector2f(0.5f, 0.5f)));
    r->SetColor(ColorRGBAf(1, 0, 0.5f, 1));
    r->SetFlipX(true);
    RendererDrawContext context;
    context.device = &m_Device;
    r->DrawSubMesh(0, context);
    ASSERT_EQ(1u, m_Device.draws.size());
    const RecordingGfxDevice::RecordedDraw& draw = m_Device.draws[0];
    EXPECT_EQ(4, draw.vertexCount);
    EXPECT_EQ(6, draw.indexCount);
    EXPECT_EQ(24u, draw.stride);
    // Vertex 0 is the top-left corner, mirrored to the right.
    EXPECT_EQ(Vector3f(0.32f, 0.16f, 0), PositionAt(DrawnVertices(draw), 0, 24));
    uint32_t color;
    // The colour follows the 12 bytes of position when no normal is written.
    std::memcpy(&color, DrawnVertices(draw) + 12, 4);
    // Half intensity rounds up: 0.5 x 255 = 127.5 becomes 128.
    EXPECT_EQ(Color32(255, 0, 128, 255).GetPacked(), color);
    // The index order is the same as for an unmirrored quad, so the flip changes positions only.
    const uint16_t quad[6] = {0, 1, 2, 2, 1, 3};
    EXPECT_EQ(0, std::memcmp(quad, DrawnIndices(draw), sizeof(quad)));

    // A second material slot is reported and draws nothing.
    m_Device.draws.clear();
    r->DrawSubMesh(1, context);
    EXPECT_TRUE(m_Device.draws.empty());
    EXPECT_TRUE(LogContains("sprite has more than 1 material attached to its SpriteRenderer."));

    // A mesh with vertices but no indices is not drawn, alone or in a batch.
    r->GetSprite()->GetRenderData().GetSharedData().indices.clear();
    r->DrawSubMesh(0, context);
    RendererBatchInstance node;
    node.renderer = r;
    r->DrawMultiple(&node, 1, context);
    EXPECT_TRUE(m_Device.draws.empty());
}

TEST_F(SpriteRendererTest, VerticesCarryNormalsAndTangentsFromTheMatrixAndLinearColours)
{
    // 8 pixels at 8 per unit make a quad one unit wide, with corners at -0.5 and 0.5.
    Sprite* s = MakeSprite(MakeTexture(8, 8), Rectf(0, 0, 8, 8), Vector2f(0.5f, 0.5f), 8);
    Matrix4x4f flip;
    // Stands in for a flipX: the writer is called directly, without a renderer or a device, and
    // learns about the mirroring only from the matrix.
    flip.SetScale(Vector3f(-1, 1, 1));
    // Mirrors the byte layout the writer produces with normals and tangents: position at 0, normal
    // at 12, colour at 24, texture coordinate at 28, tangent at 36. The member order must stay the
    // same as the writer's.
    struct Vertex
    {
        Vector3f position, normal;
        uint32_t color;
        Vector2f uv;
        float tangent[4];
    };
    static_assert(sizeof(Vertex) == 52, "the widest sprite vertex");
    // The writer is given no buffer sizes, so these arrays must hold the quad's 4 vertices and 6
    // indices.
    Vertex out[4];
    uint16_t indices[6];
    // Only the optional channels are requested. Position, colour and texture coordinate are part
    // of the result regardless, as the 52-byte vertices below show.
    const uint32_t mask = SpriteRenderer::ChannelMaskFor((1u << kShaderChannelNormal) | (1u << kShaderChannelTangent));
    // The return value is the number of vertex bytes written, 4 x 52 = 208. The last argument is
    // the first vertex number, added to each index.
    EXPECT_EQ(52u * 4, WriteSpriteGeometry(reinterpret_cast<uint8_t*>(out), indices, s->GetRenderData().GetSharedData(), flip, 0xFF00FF00u,
                                           mask, 10));
    // Vertex 0 is the top-left corner at (-0.5, 0.5), moved to the right by the mirror.
    EXPECT_EQ(Vector3f(0.5f, 0.5f, 0), out[0].position);
    EXPECT_EQ(Vector3f(0, 0, -1), out[0].normal);
    EXPECT_EQ(-1.0f, out[0].tangent[0]) << "flipX mirrors the tangent";
    EXPECT_EQ(-1.0f, out[0].tangent[3]);
    // The writer stores the packed colour as passed in. Clamping and colour space conversion
    // happen earlier, in SpriteVertexColor.
    EXPECT_EQ(0xFF00FF00u, out[3].color);
    // The quad's first index 0 becomes 10 and its last index 3 becomes 13.
    EXPECT_EQ(10, indices[0]);
    EXPECT_EQ(13, indices[5]);

    // Linear colour space: 0.5 grey becomes about 0.214 (55); alpha stays.
    EXPECT_EQ(Color32(55, 55, 55, 128).GetPacked(), SpriteVertexColor(ColorRGBAf(0.5f, 0.5f, 0.5f, 0.5f), true));
    EXPECT_EQ(Color32(128, 128, 128, 128).GetPacked(), SpriteVertexColor(ColorRGBAf(0.5f, 0.5f, 0.5f, 0.5f), false));
    EXPECT_EQ(Color32(0, 255, 0, 255).GetPacked(), SpriteVertexColor(ColorRGBAf(-3, 7, 0, 1), false)) << "clamped";
}

// The pass the render loop applied decides what the sprite vertices carry and how they bind:
// normals only when it reads them, tangents only with normals, at the program's tangent slot.
TEST_F(SpriteRendererTest, VerticesCarryTheNormalsAndTangentsThePassReads)
{
    // lit adds normals to plain and bumped adds tangents to lit, while tangentOnly goes back to
    // plain. Each differs from its base by a single bound channel.
    ChannelAssignment plain, lit, bumped, tangentOnly;
    plain.Bind(0, kShaderChannelVertex);
    plain.Bind(1, kShaderChannelColor);
    plain.Bind(4, kShaderChannelTexCoord0);
    lit = plain;
    lit.Bind(2, kShaderChannelNormal);
    bumped = lit;
    bumped.Bind(9, kShaderChannelTangent);
    tangentOnly = plain;
    tangentOnly.Bind(9, kShaderChannelTangent);
    struct Case
    {
        const char* what;
        const ChannelAssignment* channels;
        uint32_t stride, mask;
    };
    // Normals add 12 bytes to the 24 and tangents another 16. In the last row the tangent bit 0x80
    // stays in the mask although the stride remains 24, so no tangent bytes are written.
    const Case cases[] = {
        {"no pass channels", nullptr, 24, 0xD},
        {"position, colour and uv", &plain, 24, 0xD},
        {"normals", &lit, 36, 0xF},
        {"normals and tangents", &bumped, 52, 0x8F},
        {"tangents without normals", &tangentOnly, 24, 0x8D},
    };
    SpriteRenderer* r = MakeRenderer(MakeSprite(MakeTexture(8, 8), Rectf(0, 0, 8, 8), Vector2f(0.5f, 0.5f), 8));
    r->SetFlipX(true);
    // Two nodes with the same renderer must merge into one draw. Together with the single draw,
    // each case then records exactly two, which are held to the same stride and mask.
    RendererBatchInstance nodes[2];
    nodes[0].renderer = nodes[1].renderer = r;
    for (const Case& c : cases)
    {
        RendererDrawContext context;
        context.device = &m_Device;
        context.channels = c.channels;
        m_Device.draws.clear();
        r->DrawSubMesh(0, context);
        r->DrawMultiple(nodes, 2, context);
        ASSERT_EQ(2u, m_Device.draws.size()) << c.what;
        for (const RecordingGfxDevice::RecordedDraw& draw : m_Device.draws)
        {
            EXPECT_EQ(c.stride, draw.stride) << c.what;
            EXPECT_EQ(c.mask, draw.channelMask) << c.what;
            if (c.stride == 52)
            {
                // The tangent starts after position 12, normal 12, colour 4 and texture coordinate
                // 8, which is byte 36.
                float tangent[4];
                std::memcpy(tangent, DrawnVertices(draw) + 36, sizeof(tangent));
                EXPECT_EQ(-1.0f, tangent[0]) << "flipX mirrors the tangent";
                EXPECT_EQ(-1.0f, tangent[3]);
            }
        }
    }
}

// The sprite's texture and the animated values are read through the same property sheet. The test
// changes and releases one while checking that the other survives.
TEST_F(SpriteRendererTest, TheSpriteTextureOutlivesTheAnimatedValuesDrawnOverIt)
{
    // The name registry belongs to the process and may exist from an earlier test. It must be
    // there before the first property id is requested.
    if (!FastPropertyName::RegistryExists())
        FastPropertyName::InitRegistry();
    Texture2D* first = MakeTexture(64, 32);
    Texture2D* second = MakeTexture(16, 16);
    Sprite* a = MakeSprite(first, Rectf(0, 0, 64, 32), Vector2f(0.5f, 0.5f));
    Sprite* b = MakeSprite(second, Rectf(0, 0, 16, 16), Vector2f(0.5f, 0.5f));
    SpriteRenderer* r = MakeRenderer(a);
    r->SetSprite(a->GetInstanceID());
    const FastPropertyName mainTex = ShaderPropertyID("_MainTex");
    const FastPropertyName tint = ShaderPropertyID("_Tint");
    // The sheet is fetched anew on every call because the renderer may have none, or a different
    // one, after a change. -1 stands for a missing sheet as well as a missing entry.
    auto texture = [&] {
        const Shaders::TexEnv* t = r->GetCustomProperties() ? r->GetCustomProperties()->GetTexEnv(mainTex) : nullptr;
        return t ? t->textureID : -1;
    };
    auto tintRed = [&] {
        const int pos = r->GetCustomProperties() ? r->GetCustomProperties()->FindPosition(Shaders::kShaderPropVector, tint) : -1;
        return pos >= 0 ? r->GetCustomProperties()->GetVectorAt(pos).x : -1.0f;
    };
    // With equal ids the checks after the sprite change could not tell the new texture from the
    // old one.
    ASSERT_NE(first->GetTextureID(), second->GetTextureID());
    ASSERT_EQ(first->GetTextureID(), texture());

    r->SetAnimatedVectorComponent(tint, 0, 0.75f);
    EXPECT_EQ(first->GetTextureID(), texture());
    EXPECT_EQ(0.75f, tintRed());
    // A new sprite while animated: its texture is drawn, and so is the animated value.
    r->SetSprite(b->GetInstanceID());
    EXPECT_EQ(second->GetTextureID(), texture());
    EXPECT_EQ(0.75f, tintRed());

    r->ReleaseAnimatedPropertyBlock();
    EXPECT_EQ(second->GetTextureID(), texture()) << "releasing the animated values keeps the sprite's texture";
    // The entry is gone rather than reset to some default. The line above has shown that the sheet
    // itself still exists, so -1 here means that the tint is not found in it.
    EXPECT_EQ(-1.0f, tintRed());
}

TEST_F(SpriteRendererTest, SettingTheSpriteRefreshesTexturePropertiesAndTheAlphaKeyword)
{
    if (!FastPropertyName::RegistryExists())
        FastPropertyName::InitRegistry();
    // Both sprites use one texture, so moving between them changes the sprite but not the main
    // texture.
    Texture2D* texture = MakeTexture(64, 32);
    Sprite* a = MakeSprite(texture, Rectf(0, 0, 64, 32), Vector2f(0.5f, 0.5f));
    Sprite* b = MakeSprite(texture, Rectf(0, 0, 32, 32), Vector2f(0.5f, 0.5f));
    auto* material = static_cast<Material*>(ClassRegistry::CreateObject(Material::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
    Track(material);
    // Starting without a sprite gives the baseline checked below: no property sheet until a sprite
    // is set.
    SpriteRenderer* r = MakeRenderer(nullptr);
    r->SetMaterial(material->GetInstanceID(), 0);
    EXPECT_EQ(nullptr, r->GetCustomProperties());
    r->SetSprite(a->GetInstanceID());
    ASSERT_NE(nullptr, r->GetCustomProperties());
    // This reference is not used after ClearPropertySheet below, which leaves the renderer without
    // a sheet.
    const Shaders::ShaderPropertySheet& sheet = *r->GetCustomProperties();
    const int at = sheet.FindPosition(Shaders::kShaderPropVector, ShaderPropertyID("_MainTex_TexelSize"));
    // A negative position means not found, and it must not reach GetVectorAt.
    ASSERT_GE(at, 0);
    const Shaders::Vector4f texel = sheet.GetVectorAt(at);
    // The vector holds 1/width, 1/height, width and height, so x is 1/64 and w is 32.
    EXPECT_EQ(1.0f / 64, texel.x);
    EXPECT_EQ(32.0f, texel.w);

    // The same sprite again leaves the sheet alone.
    r->ClearPropertySheet();
    r->SetSprite(a->GetInstanceID());
    EXPECT_EQ(nullptr, r->GetCustomProperties());

    // An alpha texture turns the keyword on the shared material; taking it away turns it off.
    a->GetRenderData().alphaTexture = PPtr<Texture2D>(MakeTexture(4, 4));
    // The alpha texture was put into the sprite's data without telling the renderer. Setting the
    // current sprite again does nothing, as just shown, so the renderer has to leave a and come
    // back to notice it.
    r->SetSprite(b->GetInstanceID());
    r->SetSprite(a->GetInstanceID());
    const std::vector<std::string> on = material->GetShaderKeywords();
    EXPECT_NE(on.end(), std::find(on.begin(), on.end(), "ETC1_EXTERNAL_ALPHA"));
    a->GetRenderData().alphaTexture = PPtr<Texture2D>();
    // Clearing the sprite serves the same purpose as the detour through b above: the next
    // SetSprite is a real change.
    r->SetSprite(0);
    r->SetSprite(a->GetInstanceID());
    const std::vector<std::string> off = material->GetShaderKeywords();
    EXPECT_EQ(off.end(), std::find(off.begin(), off.end(), "ETC1_EXTERNAL_ALPHA"));
}

TEST_F(SpriteRendererTest, BoundsFollowTheSpriteAndTheFlipsAndNeverCarryTheMirrorBit)
{
    // With the pivot in the corner the local box runs from 0 to 0.64 in x and 0 to 0.32 in y. It
    // lies off centre, so mirroring visibly moves it.
    SpriteRenderer* r = MakeRenderer(MakeSprite(MakeTexture(64, 32), Rectf(0, 0, 64, 32), Vector2f(0, 0)));
    r->GetGameObjectPtr()->GetTransformPtr()->SetPosition(Vector3f(1, 2, 3));
    r->GetGameObjectPtr()->GetTransformPtr()->SetLocalScale(Vector3f(-1, 1, 1));
    // The position and scale were set on the transform, so the renderer is told of the change
    // first and then brings its cached transform data up to date. The checks below read that data.
    r->TransformChanged();
    r->UpdateTransformInfo();
    // Of the three low bits only the one worth 2 is set, even though the negative scale mirrors
    // the object.
    EXPECT_EQ(2, r->GetTransformType() & 7);
    const AABB world = r->GetWorldAABB();
    EXPECT_NEAR(0.68f, world.m_Center.x, 1e-5f); // x 0 .. 0.64 mirrored, then moved to 1
    EXPECT_NEAR(2.16f, world.m_Center.y, 1e-5f);
    // The mesh is flat, yet the box keeps a z extent of 0.1.
    EXPECT_NEAR(0.1f, world.m_Extent.z, 1e-6f);
    r->SetFlipX(true);
    // The flip mirrors the local box about the pivot, so its centre moves from 0.32 to -0.32. No
    // separate update call is needed after SetFlipX.
    EXPECT_NEAR(0.32f, r->GetLocalAABB().m_Center.x * -1, 1e-5f);
    r->SetSprite(0);
    EXPECT_EQ(Vector3f(0, 0, 0), r->GetLocalAABB().m_Extent);
}

TEST_F(SpriteRendererTest, AnimationCurvesAndRectTransformsReachTheSprite)
{
    Sprite* a = MakeSprite(MakeTexture(64, 32), Rectf(0, 0, 64, 32), Vector2f(0.25f, 0.5f), 32);
    SpriteRenderer* r = MakeRenderer(nullptr);
    SpriteRendererAnimationBinding binding;
    GenericBinding generic;
    // 77 here and 5 in word below are fillers. Reading 0 afterwards proves that the successful
    // calls wrote the value.
    generic.attribute = 77;
    // Both conditions must hold: the name m_Sprite with the flag false is refused, and so is
    // another name with the flag true.
    EXPECT_FALSE(binding.ParseAttribute("m_Sprite", false, generic));
    EXPECT_FALSE(binding.ParseAttribute("m_Color", true, generic));
    EXPECT_TRUE(binding.ParseAttribute("m_Sprite", true, generic));
    EXPECT_EQ(0u, generic.attribute);
    intptr_t word = 5;
    // Bind returns the class of object the curve's values refer to, here the sprite class, and
    // resets word.
    EXPECT_EQ(Sprite::kClassID, binding.Bind(*r, generic, word));
    EXPECT_EQ(0, word);
    CurveTarget target;
    target.object = r;
    // The value is an instance id, not a pointer. The setter goes through the renderer in
    // target.object, so the renderer's own getter sees the new sprite.
    binding.SetObjectReferenceValue(target, a->GetInstanceID());
    EXPECT_EQ(a, r->GetSprite());
    EXPECT_EQ(a->GetInstanceID(), binding.GetObjectReferenceValue(target));

    // The module's start-up installs the hook that sizes a rect transform from the sprite.
    InitializeSpritesModuleForTests();
    // The pointer is called right below, so a missing hook has to end the test here.
    ASSERT_NE(nullptr, GetRectTransformHooks().getSpriteRendererSprite);
    float w = 0, h = 0, ppu = 0, minX = 0, minY = 0;
    // Width and height come back in pixels, the minimum corner in units: x is -0.25 x 64 / 32 =
    // -0.5 and y is -0.5 x 32 / 32 = -0.5.
    EXPECT_TRUE(GetRectTransformHooks().getSpriteRendererSprite(r, w, h, ppu, minX, minY));
    EXPECT_EQ(64.0f, w);
    EXPECT_EQ(32.0f, h);
    EXPECT_EQ(32.0f, ppu);
    EXPECT_FLOAT_EQ(-0.5f, minX);
    EXPECT_FLOAT_EQ(-0.5f, minY);
    r->SetSprite(0);
    // Without a sprite the hook is still installed but reports failure, so a caller must check the
    // result before using the outputs.
    EXPECT_FALSE(GetRectTransformHooks().getSpriteRendererSprite(r, w, h, ppu, minX, minY));
    CleanupSpritesModuleForTests();
    EXPECT_EQ(nullptr, GetRectTransformHooks().getSpriteRendererSprite);
}

// The class's binding is handed to the animation module at class start-up and withdrawn at clean-up,
// so the module never keeps a freed binding.
TEST_F(SpriteRendererTest, TheClassBindingIsWithdrawnFromTheAnimationModuleAtCleanup)
{
    // The module has to exist before InitializeClass runs, since that call registers the binding
    // in the module's cache.
    CreateAnimationModule();
    ASSERT_NE(nullptr, AnimationBindingCache::Get());
    SpriteRenderer::InitializeClass();
    const IAnimationBinding* registered = AnimationBindingCache::Get()->GetCustomBinding(kSpriteRendererSpriteBinding);
    // The cast yields null both for a missing binding and for one of another type, so one check
    // covers the two.
    EXPECT_NE(nullptr, dynamic_cast<const SpriteRendererAnimationBinding*>(registered));
    SpriteRenderer::CleanupClass();
    EXPECT_EQ(nullptr, AnimationBindingCache::Get()->GetCustomBinding(kSpriteRendererSpriteBinding));
    SpriteRenderer::CleanupClass(); // nothing left to free
    DestroyAnimationModule();
    SpriteRenderer::InitializeClass(); // back to the state the registry set up
}
} // namespace

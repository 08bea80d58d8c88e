// Mesh effects over a graphic's quad and the raw image's mesh and native size.
#include <gtest/gtest.h>

#include "Managed/ZavelEngine.UI/Effects/MeshEffects.h"
#include "Managed/ZavelEngine.UI/Graphics/RawImage.h"
#include "Managed/ZavelEngine.UI/Tests/GraphicTestSupport.h"
#include "Platform/Vantix/VantixRoot.h"

namespace
{
using ZavelEngine::Color;
using ZavelEngine::Rect;
using ZavelEngine::Vector2;
using namespace ZavelEngine::UI;
using Vantix::Ref;

// Each test starts from one white image at half alpha, 20 by 10 and centred on its origin, so its
// corners lie at (±10, ±5) and the expected positions are those corners plus an offset.
class EffectsTest : public GraphicFixture
{
protected:
    void SetUp() override
    {
        GraphicFixture::SetUp();
        m_Element = MakeElement("image", MakeCanvas(), 20, 10);
        m_Image = AddGraphic<Image>(m_Element);
        m_Image->SetColor(Color(1, 1, 1, 0.5f)); // vertex alpha 127
    }
    // The quad after the effects, read from a helper the way the graphic builds it.
    Ref<VertexHelper> Build()
    {
        Ref<VertexHelper> vh = Populate(m_Image.Get());
        Vantix::ArrayRef<Ref<ZavelEngine::Component>> all = m_Image->GetComponents<ZavelEngine::Component>();
        // Modifiers run in the order GetComponents lists them, each working on what the previous
        // one left in the helper. No enabled flag is tested here, so a disabled effect is still
        // called and decides for itself what to do.
        for (int32_t i = 0; i < all->Length(); ++i)
            if (Ref<IMeshModifier> m = all->Data()[i].TryAs<IMeshModifier>(); m.Get() != nullptr)
                m->ModifyMesh(vh);
        return vh;
    }
    Zavel::GameObject* m_Element = nullptr;
    Vantix::Root<Image> m_Image;
};

TEST_F(EffectsTest, AShadowPutsAnOffsetCopyBeneathTheGeometry)
{
    Add<Shadow>(m_Element);
    Ref<VertexHelper> vh = Build();
    // The shadow turns the quad's 4 shared corners into two separate triangles, 6 vertices, and
    // then doubles them. Nothing is shared any more, so the indices simply count up from 0 to 11.
    ASSERT_EQ(12, vh->GetVertexCount());
    EXPECT_EQ((std::vector<int32_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}), IndicesOf(vh));
    const auto p = PositionsOf(vh);
    EXPECT_EQ(std::make_pair(-9.0f, -6.0f), p[0]);  // (-10, -5) moved by (1, -1)
    EXPECT_EQ(std::make_pair(-10.0f, -5.0f), p[6]); // the unchanged copy comes last
    EXPECT_EQ(0, vh->Colors()->At(0).r);
    // The shadow's own alpha of 127 is scaled by the vertex alpha of 127: 16129 / 255 gives 63 in
    // integer division.
    EXPECT_EQ(127 * 127 / 255, vh->Colors()->At(0).a);
    EXPECT_EQ(127, vh->Colors()->At(6).a);
}

TEST_F(EffectsTest, WithoutGraphicAlphaTheShadowKeepsItsOwnAlpha)
{
    Ref<Shadow> shadow = Add<Shadow>(m_Element);
    shadow->SetUseGraphicAlpha(false);
    // Vertex 0 belongs to the shadow copy; multiplied by the graphic's alpha it would be 63.
    EXPECT_EQ(127, Build()->Colors()->At(0).a);
}

TEST_F(EffectsTest, TheDistanceIsClampedAndAnEqualOneMarksNothing)
{
    Ref<Shadow> shadow = Add<Shadow>(m_Element);
    shadow->SetEffectDistance(Vector2(1000, -1000));
    EXPECT_EQ(600.0f, shadow->GetEffectDistance().x);
    EXPECT_EQ(-600.0f, shadow->GetEffectDistance().y);
    // The rebuild clears the dirty state left by the first setter call, so the next check sees the
    // second call alone.
    RunRebuild();
    // This equals the stored, clamped distance, not the 1000 that was asked for.
    shadow->SetEffectDistance(Vector2(600, -600));
    EXPECT_FALSE(m_Image->IsVerticesDirty());
    shadow->SetEffectDistance(Vector2(2, 2));
    EXPECT_TRUE(m_Image->IsVerticesDirty());
}

TEST_F(EffectsTest, AnOutlineDrawsFourDiagonalCopiesThenTheGeometry)
{
    Add<Outline>(m_Element);
    Ref<VertexHelper> vh = Build();
    // Five copies of 6 vertices each, so the copies begin at 0, 6, 12, 18 and 24.
    ASSERT_EQ(30, vh->GetVertexCount());
    const auto p = PositionsOf(vh);
    EXPECT_EQ(std::make_pair(-9.0f, -6.0f), p[0]);
    EXPECT_EQ(std::make_pair(-9.0f, -4.0f), p[6]);
    EXPECT_EQ(std::make_pair(-11.0f, -6.0f), p[12]);
    EXPECT_EQ(std::make_pair(-11.0f, -4.0f), p[18]);
    EXPECT_EQ(std::make_pair(-10.0f, -5.0f), p[24]);
}

TEST_F(EffectsTest, EffectsApplyInComponentOrderAndOnlyPositionAsUV1RunsWhileDisabled)
{
    Add<Shadow>(m_Element, false);
    Add<PositionAsUV1>(m_Element, false);
    Ref<VertexHelper> vh = Build();
    ASSERT_EQ(4, vh->GetVertexCount()); // the disabled shadow did nothing
    // The second UV set receives the vertex position; vertex 2 is the top right corner, (10, 5).
    EXPECT_EQ(20.0f / 2, vh->Uv1S()->At(2).x);
    EXPECT_EQ(10.0f / 2, vh->Uv1S()->At(2).y);
    // Shadow, then outline: the outline outlines the shadow too.
    Zavel::GameObject* other = MakeElement("other", m_Element, 4, 4);
    // Build reads its components from m_Image, so this points it at the new element.
    m_Image = AddGraphic<Image>(other);
    Add<Shadow>(other);
    Add<Outline>(other);
    // The quad's 6 triangle vertices become 12 with the shadow, and the outline makes five copies
    // of those. Effects that each saw only the bare quad would give 36.
    EXPECT_EQ(60, Build()->GetVertexCount());
}

TEST_F(EffectsTest, TheLegacyMeshPathGoesThroughAHelperAndBack)
{
    Ref<Shadow> shadow = Add<Shadow>(m_Element);
    Ref<ZavelEngine::Mesh> mesh = ZavelEngine::Mesh::Create();
    Populate(m_Image.Get())->WriteToMesh(mesh);
    // The mesh goes in with the plain quad's 4 vertices and is itself rewritten.
    shadow->ModifyMeshLegacy(mesh);
    EXPECT_EQ(12, mesh->get_vertexCount());
}

class RawImageTest : public GraphicFixture
{
protected:
    void SetUp() override
    {
        GraphicFixture::SetUp();
        m_Element = MakeElement("raw", MakeCanvas(), 40, 40);
        m_Raw = AddGraphic<RawImage>(m_Element);
    }
    Zavel::GameObject* m_Element = nullptr;
    Vantix::Root<RawImage> m_Raw;
};

TEST_F(RawImageTest, TheUVRectPicksThePartOfTheTextureDrawn)
{
    m_Raw->SetTexture(MakeTexture(256, 128));
    m_Raw->SetUVRect(Rect(0.25f, 0.25f, 0.5f, 0.5f));
    const auto uv = UVsOf(Populate(m_Raw.Get()));
    // The rect is x, y, width, height, so both upper bounds are 0.25 + 0.5 = 0.75. Corners run
    // bottom left, top left, top right, bottom right.
    EXPECT_EQ((std::vector<std::pair<float, float>>{{0.25f, 0.25f}, {0.25f, 0.75f}, {0.75f, 0.75f}, {0.75f, 0.25f}}), uv);
    // The UV rect leaves the geometry alone: the quad still fills the 40 by 40 element.
    EXPECT_EQ((std::vector<std::pair<float, float>>{{-20, -20}, {-20, 20}, {20, 20}, {20, -20}}), PositionsOf(Populate(m_Raw.Get())));
}

TEST_F(RawImageTest, NativeSizeRoundsHalvesToEven)
{
    struct Case
    {
        int w, h;
        Rect uv;
        float width, height;
    };
    // The size is texture size times UV size. In the second case 10 * 0.25 = 2.5 becomes 2, where
    // rounding halves up would give 3.
    const Case cases[] = {{256, 128, Rect(0, 0, 0.5f, 1), 128, 128}, {10, 10, Rect(0, 0, 0.3f, 0.25f), 3, 2}};
    for (const Case& c : cases)
    {
        m_Raw->SetTexture(MakeTexture(c.w, c.h));
        m_Raw->SetUVRect(c.uv);
        m_Raw->SizeToContent();
        EXPECT_EQ(c.width, RectOf(m_Element)->get_sizeDelta().x);
        EXPECT_EQ(c.height, RectOf(m_Element)->get_sizeDelta().y);
    }
}

TEST_F(RawImageTest, OnlyANewTextureMarksDirtyAndWithoutOneTheMaterialsOrTheWhiteTextureIsDrawn)
{
    EXPECT_EQ(Graphic::WhiteTexture().Get(), m_Raw->GetMainTexture().Get());
    EXPECT_EQ(4, Populate(m_Raw.Get())->GetVertexCount());
    Ref<ZavelEngine::Texture2D> t = MakeTexture(8, 8);
    m_Raw->SetTexture(t);
    RunRebuild();
    m_Raw->SetTexture(t);
    EXPECT_FALSE(m_Raw->IsVerticesDirty());
    EXPECT_FALSE(m_Raw->IsMaterialDirty());
    // Same size but another object: textures are compared by identity.
    m_Raw->SetTexture(MakeTexture(8, 8));
    EXPECT_TRUE(m_Raw->IsVerticesDirty());
    EXPECT_TRUE(m_Raw->IsMaterialDirty());

    // Without a texture of its own the material's main texture is drawn, before the white one.
    Ref<ZavelEngine::Material> material = UIDefaultMaterial();
    Ref<ZavelEngine::Texture2D> own = MakeTexture(16, 4);
    material->set_mainTexture(own);
    // The raw image's own texture would win over the material's, so it is dropped first.
    m_Raw->SetTexture(nullptr);
    m_Raw->SetMaterial(material);
    EXPECT_EQ(own.Get(), m_Raw->GetMainTexture().Get());
    m_Raw->SizeToContent();
    EXPECT_EQ(16, RectOf(m_Element)->get_sizeDelta().x) << "the native size follows the drawn texture";
    EXPECT_EQ(4, RectOf(m_Element)->get_sizeDelta().y);
}
} // namespace

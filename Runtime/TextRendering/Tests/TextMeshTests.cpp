// The text module's cache of laid-out meshes, its cursor questions, and TextMesh on a game
// object with a MeshRenderer.
#include <gtest/gtest.h>

#include "Runtime/Graphics/MeshRendering/MeshRenderer.h"
#include "Runtime/Meshes/Mesh.h"
#include "Runtime/EngineServices/Modules/ModuleInterfaces.h"
#include "Runtime/Shaders/MaterialObject.h"
#include "Runtime/TextRendering/ITextRendering.h"
#include "Runtime/TextRendering/Tests/TextTestSupport.h"
#include "Runtime/TextRendering/TextMesh.h"

using namespace TextRendering;

class TextMeshCacheTest : public TextTest
{
protected:
    TextMeshGeneratorEntry* Get(const char* text, Color32 color = Color32(255, 255, 255, 255), int anchor = 0, int alignment = 0,
                                int size = 0, int style = 0)
    {
        return GetITextRendering()->GetTextMeshGenerator(UTF16String(text), font, anchor, alignment, true, false, color, size, style, 0.0f,
                                                         4.0f, 1.0f, 1.0f);
    }
    void SetUp() override
    {
        TextTest::SetUp();
        font = MakeStaticFont(16);
    }
    Font* font = nullptr;
};

TEST_F(TextMeshCacheTest, SameTextAndSettingsShareOneLayout)
{
    ASSERT_NE(GetITextRendering(), nullptr);
    SetTextFrameCountForTests(10);
    TextMeshGeneratorEntry* first = Get("Fare");
    SetTextFrameCountForTests(11);
    EXPECT_EQ(Get("Fare"), first);
    EXPECT_EQ(first->lastUsedFrame, 11u);
    EXPECT_NE(Get("Fare", Color32(255, 0, 0, 255)), first) << "a colour alone makes a new layout";
    EXPECT_NE(Get("Fares"), first);
    EXPECT_EQ(GetTextMeshGeneratorCount(), 3u);
    ASSERT_NE(first->mesh, nullptr);
    EXPECT_EQ(first->mesh->GetVertexCount(), 20u);
    EXPECT_EQ(first->mesh->GetStateBits() & (kMeshStreamingHint | kMeshDynamic), kMeshStreamingHint)
        << "text meshes upload with the second buffer hint, as static buffers";
    EXPECT_EQ(first->textRect, Rectf(0, 0, 40, 16));
    EXPECT_EQ(first->cursorPositions.size(), 5u);

    GetITextRendering()->ClearTextMeshGenerators();
    EXPECT_EQ(GetTextMeshGeneratorCount(), 0u);
}

TEST_F(TextMeshCacheTest, UnusedLayoutsAreDroppedAfterFiveFrames)
{
    SetTextFrameCountForTests(0);
    TextMeshGeneratorEntry* idle = Get("idle");
    Get("busy");
    const InstanceID idleMesh = idle->mesh->GetInstanceID();
    for (int frame = 1; frame <= 12; ++frame)
    {
        SetTextFrameCountForTests(frame);
        if (frame % 5 == 0)
            Get("busy");
        CollectUnusedTextMeshGenerators();
        EXPECT_EQ(GetTextMeshGeneratorCount(), frame < 6 ? 2u : 1u) << "frame " << frame;
    }
    EXPECT_EQ(Object::FindLiveObjectLocked(idleMesh), nullptr) << "the layout's mesh goes with it";
}

TEST_F(TextMeshCacheTest, OverridesOnAStaticFontWarnOnceAndAreIgnored)
{
    TextMeshGeneratorEntry* e = Get("A", Color32(255, 255, 255, 255), 0, 0, 30, 1);
    EXPECT_EQ(e->fontSize, 0);
    EXPECT_EQ(e->fontStyle, 0);
    EXPECT_EQ(Get("A", Color32(255, 255, 255, 255), 0, 0, 30, 1), e);
    EXPECT_EQ(LogCount("Font size and style overrides are only supported for dynamic fonts."), 1);
}

TEST_F(TextMeshCacheTest, AnchorsAndCursorQuestions)
{
    // Alignment 3 takes the anchor's column.
    TextMeshGeneratorEntry* right = Get("AB", Color32(255, 255, 255, 255), 5, 3);
    EXPECT_EQ(right->alignment, 2);
    EXPECT_EQ(right->textRect.x, -20.0f);

    TextMeshGeneratorEntry* e = Get("AB\nA", Color32(255, 255, 255, 255), 4);
    e->textRect.height = 20.0f;
    EXPECT_EQ(GetEntryAnchorOffset(*e, Rectf(0, 0, 100, 50)), Vector2f(50, 15));
    e->anchor = 0;
    ITextRendering& module = *GetITextRendering();
    const Rectf r(100, 200, 300, 100);
    EXPECT_EQ(module.GetCursorPosition(*e, r, 1), Vector2f(110, 200));
    EXPECT_EQ(module.GetCursorPosition(*e, r, 99), Vector2f(110, 216)) << "past the end: after the last character";
    EXPECT_EQ(module.GetCursorPosition(*e, r, -3), Vector2f(100, 200));
    EXPECT_EQ(module.GetCursorIndexAtPosition(*e, r, Vector2f(50, 205)), 0) << "left of the first character";
    EXPECT_EQ(module.GetCursorIndexAtPosition(*e, r, Vector2f(114, 205)), 1);
    EXPECT_EQ(module.GetCursorIndexAtPosition(*e, r, Vector2f(104, 220)), 3) << "second line";
    EXPECT_EQ(module.GetCursorIndexAtPosition(*e, r, Vector2f(150, 900)), 4) << "below the last line: the last index";
}

class TextMeshComponentTest : public TextTest
{
protected:
    void SetUp() override
    {
        TextTest::SetUp();
        font = MakeStaticFont(16);
        font->m_PixelScale = 0.1f;
        material = static_cast<Material*>(Make(Material::kClassID));
        font->m_DefaultMaterial = PPtr<Material>(material->GetInstanceID());
    }
    TextMesh* MakeTextMesh(GameObject* go, const char* text, int anchor = 0, int alignment = 0)
    {
        auto* renderer = static_cast<MeshRenderer*>(Make(MeshRenderer::kClassID));
        renderer->SetMaterialCount(1);
        go->AttachComponent(*renderer);
        auto* t = static_cast<TextMesh*>(Make(TextMesh::kClassID));
        t->m_Text = text;
        t->m_Font = PPtr<Font>(font->GetInstanceID());
        t->m_Anchor = int16_t(anchor);
        t->m_Alignment = int16_t(alignment);
        go->AttachComponent(*t);
        t->PostLoadActivate(3);
        return t;
    }
    Font* font = nullptr;
    Material* material = nullptr;
};

TEST_F(TextMeshComponentTest, GivesItsMeshAndTheFontMaterialToTheRenderer)
{
    GameObject* go = MakeGameObject();
    TextMesh* t = MakeTextMesh(go, "AB");
    auto* renderer = static_cast<MeshRenderer*>(go->GetComponentByExactClassID(MeshRenderer::kClassID));
    Mesh* mesh = t->GetMesh();
    EXPECT_EQ(renderer->GetMaterialID(0), material->GetInstanceID());
    EXPECT_EQ(renderer->GetCachedMesh(), mesh);
    ASSERT_EQ(mesh->GetVertexCount(), 12u);
    // Character size 1 x pixel scale 0.1: a 10-pixel glyph is 1 unit wide, y mirrored.
    std::vector<Vector3f> p(12);
    mesh->GetVertices(p.data());
    EXPECT_NEAR(p[1].x - p[0].x, 1.0f, 1e-5f);
    EXPECT_NEAR(p[0].y, -1.2f, 1e-5f) << "the glyph top sits at the baseline shift (12 px) below the origin";
}

TEST_F(TextMeshComponentTest, AnchorPlacesTheTextAroundTheOrigin)
{
    struct Case
    {
        int anchor, alignment;
        float x, y; // translation in object units of the first vertex's pen position
    };
    // Text 20 x 16 pixels, f = 0.1: anchor 8 moves it by (-w f, h f), anchor 4 by half that.
    for (const Case& c : {Case{0, 0, 0.0f, 0.0f}, Case{8, 0, -2.0f, 1.6f}, Case{4, 0, -1.0f, 0.8f}, Case{0, 1, 1.0f, 0.0f}})
    {
        GameObject* go = MakeGameObject();
        TextMesh* t = MakeTextMesh(go, "AB", c.anchor, c.alignment);
        std::vector<Vector3f> p(12);
        t->GetMesh()->GetVertices(p.data());
        const float left = c.alignment == 1 ? p[0].x + 1.0f : p[0].x; // centred layouts start at -w/2
        EXPECT_NEAR(left, c.x, 1e-4f) << c.anchor << "/" << c.alignment;
        EXPECT_NEAR(p[0].y, c.y - 1.2f, 1e-4f) << c.anchor << "/" << c.alignment;
    }
}

TEST_F(TextMeshComponentTest, InactiveGameObjectMakesNoMesh)
{
    GameObject* go = MakeGameObject(false);
    auto* t = static_cast<TextMesh*>(Make(TextMesh::kClassID));
    t->m_Text = "AB";
    go->AttachComponent(*t);
    const size_t before = GetTextMeshGeneratorCount();
    t->PostLoadActivate(3);
    EXPECT_EQ(GetTextMeshGeneratorCount(), before);
}

TEST_F(TextMeshComponentTest, RefreshRegeneratesEveryTextMesh)
{
    GameObject* go = MakeGameObject();
    TextMesh* t = MakeTextMesh(go, "AB");
    t->m_Text = "ABC";
    RefreshAllTextMeshes();
    EXPECT_EQ(t->GetMesh()->GetVertexCount(), 16u);
}

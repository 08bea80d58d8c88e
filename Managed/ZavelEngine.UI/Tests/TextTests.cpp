// Text over the engine's text generator with a small bitmap font: settings, the glyph quads it
// copies, pixels per unit, preferred sizes and the font texture registry.
#include <gtest/gtest.h>

#include "Managed/ZavelEngine.UI/Graphics/Text.h"
#include "Managed/ZavelEngine.UI/TextKit/KitTexts.h"
#include "Managed/ZavelEngine.UI/Tests/GraphicTestSupport.h"
#include "Platform/Vantix/VantixRoot.h"
#include "Runtime/Objects/GameManager.h"
#include "Runtime/Scripting/CommonClassCallbacks.h"
#include "Runtime/Scripting/ScriptingManager.h"
#include "Runtime/TextRendering/Font.h"


namespace UITest
{
// Raises a font texture rebuild from inside the scheduler's graphic pass, as a text whose own
// generation grows the font texture would.
struct FontRebuildInPass : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(FontRebuildInPass);
    VANTIX_IMPLEMENTS(ZavelEngine::UI::IRebuildable);
    VANTIX_FIELD(Vantix::Ref<ZavelEngine::Font>, font);
    void Rebuild(ZavelEngine::UI::RebuildStage stage)
    {
        if (stage == ZavelEngine::UI::RebuildStage::BeforeRender)
            ZavelEngine::UI::FontTextureRegistry::OnFontTextureRebuilt(font);
    }
    Vantix::Ref<ZavelEngine::Transform> GetElementTransform() { return get_transform(); }
    void OnLayoutPassDone() {}
    void OnGraphicPassDone() {}
    bool IsElementDestroyed() { return !ZavelEngine::Object::IsNativeObjectAlive(Vantix::Ref<ZavelEngine::Object>(this)); }
};
} // namespace UITest
VANTIX_DEFINE(UITest::FontRebuildInPass, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "UITest", "FontRebuildInPass", Vantix::kTypePublic) {}

namespace
{
using ZavelEngine::Vector2;
using namespace ZavelEngine::UI;
using Vantix::Ref;

class TextTest : public GraphicFixture
{
protected:
    void SetUp() override
    {
        GraphicFixture::SetUp();
        m_Element = MakeElement("text", MakeCanvas(), 200, 50);
        m_Text = AddGraphic<Text>(m_Element);
    }
    // A bitmap font (not dynamic) of size 16: ' ', 'A', 'B', 'C' are 10 wide.
    ::Font* MakeFont()
    {
        auto* font = static_cast<::Font*>(MakeObject(::Font::kClassID));
        font->SetDefaultValues();
        font->m_FontSize = 16;
        font->m_LineSpacing = 16.0f;
        font->m_Ascent = 12.0f;
        for (int c : {int(' '), int('A'), int('B'), int('C')})
        {
            CharacterInfo info;
            info.index = c;
            info.vert = Rectf(0, 0, 10, -16);
            info.advance = 10.0f;
            font->m_CharacterRects.push_back(info);
        }
        font->PostLoadActivate(3);
        return font;
    }
    Ref<ZavelEngine::Font> FontWrapper(::Font* f) { return Wrapper<ZavelEngine::Font>(f); }
    Zavel::GameObject* m_Element = nullptr;
    Vantix::Root<Text> m_Text;
};

TEST_F(TextTest, SettingTheStringMarksWhatChanged)
{
    RunRebuild();
    m_Text->SetText(nullptr);
    EXPECT_FALSE(m_Text->IsVerticesDirty());
    m_Text->SetText(Vantix::Str("AB"));
    EXPECT_TRUE(m_Text->IsVerticesDirty());
    RunRebuild();
    m_Text->SetText(Vantix::Str("AB"));
    EXPECT_FALSE(m_Text->IsVerticesDirty());
    m_Text->SetText(nullptr);
    EXPECT_TRUE(m_Text->IsVerticesDirty());
    EXPECT_EQ(0, m_Text->GetText()->length);
}

TEST_F(TextTest, LoadedFontSettingsAreClamped)
{
    struct Case
    {
        int size, min, max;
        int wantSize, wantMin, wantMax;
    };
    for (const Case& c : {Case{500, 600, 5, 300, 300, 300}, Case{-3, 4, 2, 0, 0, 2}})
    {
        Ref<FontSettings> s = FontSettings::CreateDefault();
        s->m_FontSize = c.size;
        s->m_MinSize = c.min;
        s->m_MaxSize = c.max;
        s->OnAfterDeserialize();
        EXPECT_EQ(c.wantSize, s->m_FontSize);
        EXPECT_EQ(c.wantMin, s->m_MinSize);
        EXPECT_EQ(c.wantMax, s->m_MaxSize);
    }
    // Alignments outside the table pivot at the lower left.
    EXPECT_EQ(0.0f, Text::AnchorPivotFor(10).y);
    EXPECT_EQ(1.0f, Text::AnchorPivotFor(2).x);
}

TEST_F(TextTest, ABitmapFontTakesNoSizeAndScalesByItsOwnSize)
{
    m_Text->SetFont(FontWrapper(MakeFont()));
    m_Text->SetFontSize(8);
    EXPECT_EQ(2.0f, m_Text->GetPixelsPerUnit());
    const ZavelEngine::TextGenerationSettings s = m_Text->BuildGeneratorSettings(Vector2(10, 10));
    EXPECT_EQ(0, s.fontSize);
    EXPECT_EQ(0, s.resizeTextMinSize);
    EXPECT_EQ(0, s.resizeTextMaxSize);
    EXPECT_EQ(2.0f, s.scaleFactor);
}

TEST_F(TextTest, GlyphQuadsAreCopiedWithoutTheFinalLineBreak)
{
    m_Text->SetFont(FontWrapper(MakeFont()));
    m_Text->SetFontSize(16);
    m_Text->SetText(Vantix::Str("ABC"));
    Ref<VertexHelper> vh = Populate(m_Text.Get());
    EXPECT_EQ(16, m_Text->GetTextGenerator()->get_vertexCount());
    EXPECT_EQ(12, vh->GetVertexCount());
    EXPECT_EQ(18, vh->GetIndexCount());
    // Upper-left alignment: glyphs start at the rectangle's left edge, 10 units apart.
    const auto p = PositionsOf(vh);
    EXPECT_FLOAT_EQ(p[4].first - p[0].first, 10.0f);
    EXPECT_NEAR(-100.0f, p[0].first, 1e-3f);
    // Nothing drawn without a font: the helper is left as it was.
    m_Text->SetFont(nullptr);
    Ref<VertexHelper> untouched = Populate(m_Text.Get());
    EXPECT_EQ(0, untouched->GetVertexCount());
}

// A generation with nothing to draw still clears the helper: the previous glyphs must not stay.
TEST_F(TextTest, AnEmptyStringClearsWhatWasDrawnBefore)
{
    m_Text->SetFont(FontWrapper(MakeFont()));
    m_Text->SetFontSize(16);
    m_Text->SetText(Vantix::Str("AB"));
    Ref<VertexHelper> vh = Vantix::New<VertexHelper>();
    m_Text->OnPopulateMesh(vh);
    ASSERT_EQ(8, vh->GetVertexCount());
    m_Text->SetText(nullptr);
    m_Text->OnPopulateMesh(vh);
    EXPECT_EQ(0, vh->GetVertexCount());
    EXPECT_EQ(0, vh->GetIndexCount());
}

TEST_F(TextTest, PreferredWidthMeasuresTheWholeLine)
{
    m_Text->SetFont(FontWrapper(MakeFont()));
    m_Text->SetFontSize(16);
    m_Text->SetText(Vantix::Str("ABC"));
    EXPECT_FLOAT_EQ(30.0f, m_Text->GetPreferredWidth());
    EXPECT_EQ(-1.0f, m_Text->FlexibleWidth());
}

// A rebuild that arrives while the graphic pass runs regenerates the text at once: marking it
// dirty then would be refused by the running pass and leave the text stale until it next changes.
TEST_F(TextTest, AFontTextureRebuiltDuringTheGraphicPassRegeneratesAtOnce)
{
    Ref<ZavelEngine::Font> font = FontWrapper(MakeFont());
    m_Text->SetFont(font);
    m_Text->SetFontSize(16);
    m_Text->SetText(Vantix::Str("AB"));
    RunRebuild();
    ASSERT_FALSE(m_Text->IsVerticesDirty());
    Ref<UITest::FontRebuildInPass> trigger = Add<UITest::FontRebuildInPass>(MakeElement("trigger", m_Element, 1, 1));
    trigger->font = font;
    RebuildScheduler::QueueGraphicRebuild(trigger.TryAs<IRebuildable>());
    RunRebuild();
    EXPECT_FALSE(m_Text->IsVerticesDirty());
    EXPECT_EQ(12, m_Text->GetTextGenerator()->get_vertexCount()) << "generated again after the invalidation";
}

TEST_F(TextTest, TheRegistryFollowsEnabledTextsPerFont)
{
    Ref<ZavelEngine::Font> font = FontWrapper(MakeFont());
    m_Text->SetFont(font);
    Ref<Text> second = AddGraphic<Text>(MakeElement("second", m_Element, 10, 10));
    second->SetFont(font);
    EXPECT_EQ(1, FontTextureRegistry::TrackedFontCount());
    EXPECT_EQ(2, FontTextureRegistry::TextCountOf(font));
    FontTextureRegistry::Track(second);
    EXPECT_EQ(2, FontTextureRegistry::TextCountOf(font));
    // A rebuilt texture regenerates at the next pass.
    RunRebuild();
    ZavelEngine::Font::InvokeTextureRebuilt_Internal(font);
    EXPECT_TRUE(second->IsVerticesDirty());
    m_Text->set_enabled(false);
    second->set_enabled(false);
    EXPECT_EQ(0, FontTextureRegistry::TrackedFontCount());
}
// The engine tells scripts of a rebuilt font texture from native code. The player loads its
// built-in font (and so rebuilds its texture) before it loads the scripting manager; a text drawn
// in the font later still hears of the font's next rebuild and regenerates.
TEST_F(TextTest, AFontTextureRebuiltByTheEngineRegeneratesItsTextsInThePlayersOrder)
{
    // A process that has filled no class tables yet, and no scripting manager loaded.
    Scripting::RunCommonClassReleasers();
    GetManagerRegistry().Set(kCodeManagerSlot, nullptr);
    ::Font* native = MakeFont();
    native->InvokeTextureRebuilt();
    EXPECT_EQ(0, m_Log.Count("Unable to find")) << "nothing to find before the scripts are loaded";

    // The manager loads (its activation fills the class tables), then the UI draws in the font.
    GetManagerRegistry().Set(kCodeManagerSlot, m_Manager);
    m_Manager->PostLoadActivate(0);
    m_Text->SetFont(FontWrapper(native));
    m_Text->SetText(Vantix::Str("AB"));
    RunRebuild();
    ASSERT_FALSE(m_Text->IsVerticesDirty());
    native->InvokeTextureRebuilt();
    EXPECT_TRUE(m_Text->IsVerticesDirty());
    RunRebuild();
    EXPECT_FALSE(m_Text->IsVerticesDirty());
    EXPECT_EQ(0, m_Log.Count("Unable to find"));
}
} // namespace

namespace
{
// A dropdown's list entries are clones of its template: a cloned text keeps its font and settings.
TEST_F(TextTest, ACloneKeepsTheFontAndSettings)
{
    LoadImagesAsTheProgramDoes();
    Ref<ZavelEngine::Font> font = FontWrapper(MakeFont());
    m_Text->SetFont(font);
    m_Text->SetFontSize(21);
    m_Text->SetAlignment(3);
    m_Text->SetText(Vantix::Str("CAB"));
    Ref<ZavelEngine::GameObject> copy = ZavelEngine::Object::Instantiate(Go(m_Element));
    Ref<Text> cloned = copy->GetComponent<Text>();
    ASSERT_TRUE(IsAlive(cloned));
    EXPECT_FALSE(SameEngineObject(cloned, m_Text.Get()));
    EXPECT_TRUE(SameEngineObject(cloned->GetFont(), font));
    EXPECT_FALSE(cloned->GetFontSettings() == m_Text->GetFontSettings()) << "the settings are the clone's own";
    EXPECT_EQ(cloned->GetFontSize(), 21);
    EXPECT_EQ(cloned->GetAlignment(), 3);
    EXPECT_EQ(cloned->GetText()->ToUTF8(), "CAB");
}
} // namespace

// The kit text's shine: a band over the whole text (not over each glyph) that its offset moves
// from left to right, drawn only while shining; a change redraws the text.
TEST_F(TextTest, AKitTextsShineIsOneBandOverTheWholeText)
{
    Zavel::GameObject* element = MakeElement("kit", MakeCanvas(), 200, 50);
    Vantix::Root<TextKit::KitUiText> kit(AddGraphic<TextKit::KitUiText>(element));
    kit->SetFont(FontWrapper(MakeFont()));
    kit->GetFontSettings()->m_BestFit = false;
    kit->SetFontSize(16);
    kit->SetText(Vantix::Str("AAAAA")); // five glyphs of 10 units side by side
    // Which of the five glyphs have a vertex tinted by the band (its blue lowered).
    auto lit = [&] {
        Ref<VertexHelper> vh = Populate(kit.Get());
        std::vector<bool> glyphs(5, false);
        EXPECT_EQ(vh->GetVertexCount(), 20);
        for (int32_t i = 0; i < vh->GetVertexCount() && i < 20; ++i)
        {
            ZavelEngine::UIVertex v;
            vh->ReadVertex(v, i);
            if (v.color.b < 250)
                glyphs[size_t(i / 4)] = true;
        }
        return glyphs;
    };
    struct Case
    {
        bool shining;
        float offset;
        std::vector<bool> glyphs;
    } cases[] = {
        {false, -0.5f, {false, false, false, false, false}},
        {true, -0.5f, {false, true, true, true, false}},
        {true, -0.2f, {true, true, false, false, false}},
        {true, -0.8f, {false, false, false, true, true}},
        {true, -1.0f, {false, false, false, false, false}}, // past the right edge
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.offset);
        kit->set_shining(c.shining);
        kit->set_shineOffset(Vector2(c.offset, 0.25f));
        EXPECT_EQ(lit(), c.glyphs);
    }
    RunRebuild();
    const int32_t version = kit->GetVersion();
    kit->set_shineOffset(Vector2(-1.0f, 0.25f));
    EXPECT_FALSE(kit->IsVerticesDirty()) << "the same offset again draws nothing new";
    kit->set_shineOffset(Vector2(-0.3f, 0.25f));
    EXPECT_TRUE(kit->IsVerticesDirty());
    EXPECT_EQ(kit->GetVersion(), version + 1);
    EXPECT_FLOAT_EQ(kit->get_shineOffset().y, 0.25f);
}

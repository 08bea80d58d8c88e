// The managed font and text generator against the engine's text module: every call name
// resolves, a populate reaches the layout and its records come back into the generator's lists,
// and the failures scripts can cause raise their managed exceptions.
#include <gtest/gtest.h>

#include "Managed/ZavelEngine/Tests/CoreTestSupport.h"
#include "Managed/ZavelEngine/Text/TextRendering.h"
#include "Platform/Vantix/VantixApi.h"
#include "Platform/Vantix/VantixException.h"
#include "Platform/Vantix/VantixMetadata.h"
#include "Runtime/Objects/ClassRegistry.h"
#include "Runtime/TextRendering/Font.h"

void QueueTextRenderingClassRegistrations();
void QueueTexturesClassRegistrations();
void QueueMeshesClassRegistrations();

using Vantix::ManagedException;
using Vantix::Ref;
namespace ZE = ZavelEngine;

namespace
{
struct TextClasses : ::testing::Environment
{
    void SetUp() override
    {
        ClassRegistry::StaticInitialize();
        QueueTexturesClassRegistrations();
        QueueMeshesClassRegistrations();
        QueueTextRenderingClassRegistrations();
    }
};
[[maybe_unused]] ::testing::Environment* const s_TextClasses = ::testing::AddGlobalTestEnvironment(new TextClasses);

const char* const kTextCalls[] = {
    "ZavelEngine.Font::get_material()",
    "ZavelEngine.Font::HasCharacter(System.Char)",
    "ZavelEngine.Font::get_dynamic()",
    "ZavelEngine.Font::get_fontSize()",
    "ZavelEngine.TextGenerator::Init()",
    "ZavelEngine.TextGenerator::Dispose_cpp()",
    "ZavelEngine.TextGenerator::INTERNAL_CALL_Populate_Internal_cpp(ZavelEngine.TextGenerator,System.String,ZavelEngine.Font,"
    "ZavelEngine.Color&,System.Int32,System.Single,System.Single,ZavelEngine.FontStyle,System.Boolean,System.Boolean,System.Int32,"
    "System.Int32,System.Int32,System.Int32,System.Boolean,ZavelEngine.TextAnchor,System.Single,System.Single,System.Single,"
    "System.Single,System.Boolean,System.Boolean)",
    "ZavelEngine.TextGenerator::INTERNAL_get_rectExtents(ZavelEngine.Rect&)",
    "ZavelEngine.TextGenerator::get_vertexCount()",
    "ZavelEngine.TextGenerator::GetVerticesInternal(System.Object)",
    "ZavelEngine.TextGenerator::get_characterCount()",
    "ZavelEngine.TextGenerator::GetCharactersInternal(System.Object)",
    "ZavelEngine.TextGenerator::get_lineCount()",
    "ZavelEngine.TextGenerator::GetLinesInternal(System.Object)",
};

template<class F> std::string Raised(F f)
{
    try
    {
        f();
    }
    catch (const ManagedException& e)
    {
        return std::string(e.Object()->klass->name) + ": " + e.Message();
    }
    return "nothing";
}

int s_Rebuilt = 0;
} // namespace

class TextRenderingApi : public CoreApiFixture
{
protected:
    // A static font with 10-pixel glyphs for 'A'..'Z' and space, 16 pixels high.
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
    ZE::TextGenerationSettings Settings(::Font* font)
    {
        ZE::TextGenerationSettings s;
        s.font = Wrapper<ZE::Font>(font);
        s.color = ZE::Color(1, 1, 1, 1);
        s.lineSpacing = 1.0f;
        s.scaleFactor = 1.0f;
        s.horizontalOverflow = 1;
        s.verticalOverflow = 1;
        s.pivot = ZE::Vector2(0, 1);
        return s;
    }
};

TEST_F(TextRenderingApi, EveryCallNameResolves)
{
    for (const char* name : kTextCalls)
        EXPECT_NE(nullptr, rt_lookup_internal_call(name)) << name;
}

TEST_F(TextRenderingApi, PopulateFillsTheGeneratorsLists)
{
    ::Font* font = MakeFont();
    Ref<ZE::TextGenerator> generator = Vantix::New<ZE::TextGenerator>();
    ASSERT_TRUE(generator->Populate(Vantix::Str("AB"), Settings(font)));
    EXPECT_EQ(generator->get_vertexCount(), 12);
    EXPECT_EQ(generator->get_characterCount(), 3);
    EXPECT_EQ(generator->get_lineCount(), 1);
    auto verts = generator->get_verts();
    ASSERT_EQ(verts->Count(), 12);
    EXPECT_EQ(verts->Get(4).position.x, 10.0f);
    EXPECT_EQ(verts->Get(0).color.a, 255);
    auto chars = generator->get_characters();
    ASSERT_EQ(chars->Count(), 3);
    EXPECT_EQ(chars->Get(1).cursorPos.x, 10.0f);
    EXPECT_EQ(chars->Get(1).charWidth, 10.0f);
    EXPECT_EQ(generator->get_lines()->Get(0).height, 16);
    EXPECT_NEAR(generator->get_rectExtents().m_Width, 0.0f, 0.001f) << "no extents were given";

    // A list long enough keeps its array; the version moves on.
    auto kept = Vantix::New<System::Collections::Generic::List<ZE::UIVertex>>(64);
    for (int i = 0; i < 20; ++i)
        kept->Add(ZE::UIVertex());
    const auto* before = kept->_items.Get();
    const int32_t version = kept->_version;
    generator->GetVertices(kept);
    EXPECT_EQ(kept->_items.Get(), before);
    EXPECT_EQ(kept->Count(), 12);
    EXPECT_NE(kept->_version, version);

    // Without a font the result is invalid: the counts are 0 but the lists keep the last data.
    ZE::TextGenerationSettings none = Settings(font);
    none.font = nullptr;
    EXPECT_FALSE(generator->Populate(Vantix::Str("ABC"), none));
    EXPECT_EQ(generator->get_vertexCount(), 0);
    EXPECT_EQ(generator->get_verts()->Count(), 12);
    generator->Dispose();
}

TEST_F(TextRenderingApi, ScriptMistakesRaiseManagedExceptions)
{
    ::Font* font = MakeFont();
    Ref<ZE::TextGenerator> generator = Vantix::New<ZE::TextGenerator>();
    EXPECT_EQ(Raised([&] { generator->GetVertices(nullptr); }), "ArgumentException: The results list cannot be null");
    generator->Dispose();
    EXPECT_EQ(Raised([&] { generator->get_vertexCount(); }), "NullReferenceException: GetRef");
    EXPECT_EQ(Raised([&] { generator->GetLines(nullptr); }), "ArgumentException: The results list cannot be null")
        << "the list is checked first";

    Ref<ZE::Font> wrapper = Wrapper<ZE::Font>(font);
    EXPECT_TRUE(wrapper->HasCharacter(u'A'));
    EXPECT_FALSE(wrapper->HasCharacter(u'z'));
    EXPECT_FALSE(wrapper->get_dynamic());
    EXPECT_EQ(wrapper->get_fontSize(), 16);
    EXPECT_FALSE(bool(wrapper->get_material()));
    Object::DestroyAndFree(font);
    EXPECT_EQ(Raised([&] { wrapper->get_fontSize(); }), "NullReferenceException: ");
}

TEST_F(TextRenderingApi, TextureRebuildReachesScripts)
{
    ::Font* font = MakeFont();
    Ref<ZE::Font> wrapper = Wrapper<ZE::Font>(font);
    s_Rebuilt = 0;
    auto handler = System::Delegate<void(Ref<ZE::Font>)>::From([](Ref<ZE::Font>) { ++s_Rebuilt; });
    ZE::Font::add_textureRebuilt(handler);
    wrapper->set_textureRebuildCallback(System::Delegate<void()>::From([] { s_Rebuilt += 10; }));
    font->InvokeTextureRebuilt();
    ZE::Font::remove_textureRebuilt(handler);
    EXPECT_EQ(s_Rebuilt, 11);
}

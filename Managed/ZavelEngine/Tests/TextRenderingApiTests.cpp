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

// These are declared by hand because no included header is relied on for them; the environment
// below calls all three.
void QueueTextRenderingClassRegistrations();
void QueueTexturesClassRegistrations();
void QueueMeshesClassRegistrations();

using Vantix::ManagedException;
using Vantix::Ref;
namespace ZE = ZavelEngine;

namespace
{
// Registration is process-wide, so it sits in a global environment, whose SetUp runs once before
// the first test, and not in the fixture, whose SetUp runs again for every test.
struct TextClasses : ::testing::Environment
{
    void SetUp() override
    {
        // The registry is initialised before anything is queued, and the text classes are queued
        // last, after the texture and mesh classes.
        ClassRegistry::StaticInitialize();
        QueueTexturesClassRegistrations();
        QueueMeshesClassRegistrations();
        QueueTextRenderingClassRegistrations();
    }
};
// The variable exists to make the call run during static initialisation, before the tests start.
// The test framework takes ownership of the environment, so nothing here deletes it.
[[maybe_unused]] ::testing::Environment* const s_TextClasses = ::testing::AddGlobalTestEnvironment(new TextClasses);

// Lookup goes by the whole string, parameter types included, so a changed managed signature must
// be changed here too. The Populate entry is one name built from adjacent literals: a comma added
// between its pieces would split it into several names that do not resolve.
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

// Runs f and gives back "Class: message" for a managed exception, without the namespace, or
// "nothing" if f returns. One string lets a test check class and message together. Exceptions of
// other types are not caught here and fail the test.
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

// The handlers in the rebuild test are lambdas without captures, so their count has to live
// outside the test. The test resets it before use.
int s_Rebuilt = 0;
} // namespace

class TextRenderingApi : public CoreApiFixture
{
protected:
    // A static font with 10-pixel glyphs for 'A'..'Z' and space, 16 pixels high.
    ::Font* MakeFont()
    {
        // The leading :: picks the engine's font; ZE::Font is the managed class that wraps it.
        auto* font = static_cast<::Font*>(MakeObject(::Font::kClassID));
        font->SetDefaultValues();
        font->m_FontSize = 16;
        font->m_LineSpacing = 16.0f;
        font->m_Ascent = 12.0f;
        // Records are made for space, 'A', 'B' and 'C'. Text used in these tests has to keep to
        // those characters for the 10-pixel sums to hold.
        for (int c : {int(' '), int('A'), int('B'), int('C')})
        {
            CharacterInfo info;
            info.index = c;
            // The height is negative, so the glyph's rectangle runs from 0 to -16 while its size
            // is still 10 by 16.
            info.vert = Rectf(0, 0, 10, -16);
            info.advance = 10.0f;
            font->m_CharacterRects.push_back(info);
        }
        // Activation comes after the metrics and character records are filled in, so the font is
        // complete when it becomes usable.
        font->PostLoadActivate(3);
        return font;
    }
    // Font size, style and best fit are left at their defaults, which a static font accepts
    // without a warning; tests that want the warning set them on the copy they receive.
    ZE::TextGenerationSettings Settings(::Font* font)
    {
        ZE::TextGenerationSettings s;
        s.font = Wrapper<ZE::Font>(font);
        s.color = ZE::Color(1, 1, 1, 1);
        s.lineSpacing = 1.0f;
        s.scaleFactor = 1.0f;
        // With 1 in both directions the text is free to exceed the extents. None are given here,
        // yet "AB" still comes out as one line.
        s.horizontalOverflow = 1;
        s.verticalOverflow = 1;
        // A pivot x of 0 puts the start of the text at x = 0, which makes the expected positions
        // plain multiples of the 10-pixel advance.
        s.pivot = ZE::Vector2(0, 1);
        return s;
    }
};

TEST_F(TextRenderingApi, EveryCallNameResolves)
{
    // EXPECT and not ASSERT, so that one run lists every name that is missing.
    for (const char* name : kTextCalls)
        EXPECT_NE(nullptr, rt_lookup_internal_call(name)) << name;
}

TEST_F(TextRenderingApi, PopulateFillsTheGeneratorsLists)
{
    ::Font* font = MakeFont();
    Ref<ZE::TextGenerator> generator = Vantix::New<ZE::TextGenerator>();
    ASSERT_TRUE(generator->Populate(Vantix::Str("AB"), Settings(font)));
    // "AB" yields three character records, the two letters and one for the end of the text, with
    // four vertices apiece: 3 * 4 = 12.
    EXPECT_EQ(generator->get_vertexCount(), 12);
    EXPECT_EQ(generator->get_characterCount(), 3);
    EXPECT_EQ(generator->get_lineCount(), 1);
    auto verts = generator->get_verts();
    ASSERT_EQ(verts->Count(), 12);
    // Vertex 4 opens the second character's quad, so it lies one advance of 10 to the right of
    // 'A'. The colour channel below arrives as a byte: 1.0 in the settings becomes 255.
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
    // Twenty old entries are more than the 12 to come, so a final count of 12 shows that the fill
    // replaces the contents; appending would give 32.
    for (int i = 0; i < 20; ++i)
        kept->Add(ZE::UIVertex());
    // The array's address is taken to detect a reallocation, which a capacity of 64 makes
    // needless. The version has to change even so, because a list's enumerators use it to notice
    // that the contents moved under them.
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
    // Dispose has released the engine's result, so the call finds no native pointer and raises
    // before it can read through one.
    EXPECT_EQ(Raised([&] { generator->get_vertexCount(); }), "NullReferenceException: GetRef");
    EXPECT_EQ(Raised([&] { generator->GetLines(nullptr); }), "ArgumentException: The results list cannot be null")
        << "the list is checked first";

    // The wrapper is fetched while the font is alive; the last check needs a managed object that
    // outlives its engine object.
    Ref<ZE::Font> wrapper = Wrapper<ZE::Font>(font);
    EXPECT_TRUE(wrapper->HasCharacter(u'A'));
    EXPECT_FALSE(wrapper->HasCharacter(u'z'));
    EXPECT_FALSE(wrapper->get_dynamic());
    EXPECT_EQ(wrapper->get_fontSize(), 16);
    // MakeFont assigns no material, and the getter reports that as a null reference without
    // raising.
    EXPECT_FALSE(bool(wrapper->get_material()));
    // This frees the engine object but leaves the wrapper behind. The expected text ends in a
    // space because the exception's message is empty and Raised still adds its separator.
    Object::DestroyAndFree(font);
    EXPECT_EQ(Raised([&] { wrapper->get_fontSize(); }), "NullReferenceException: ");
}

TEST_F(TextRenderingApi, TextureRebuildReachesScripts)
{
    ::Font* font = MakeFont();
    Ref<ZE::Font> wrapper = Wrapper<ZE::Font>(font);
    s_Rebuilt = 0;
    // The two handlers add different amounts so that the total tells them apart: 1 from the static
    // event and 10 from the font's own callback give 11 when both run once.
    auto handler = System::Delegate<void(Ref<ZE::Font>)>::From([](Ref<ZE::Font>) { ++s_Rebuilt; });
    ZE::Font::AddTextureRebuilt(handler);
    wrapper->set_textureRebuildCallback(System::Delegate<void()>::From([] { s_Rebuilt += 10; }));
    font->InvokeTextureRebuilt();
    // The event is static and would keep the handler after this test, so it is removed by the same
    // delegate that was added.
    ZE::Font::RemoveTextureRebuilt(handler);
    EXPECT_EQ(s_Rebuilt, 11);
}

// The generator skips the engine when neither string nor settings changed. A new generation drops
// the cached vertex list, so whether the engine ran shows in the cache flag.
TEST_F(TextRenderingApi, PopulateRegeneratesOnlyWhenInputsChange)
{
    ::Font* font = MakeFont();
    Ref<ZE::TextGenerator> generator = Vantix::New<ZE::TextGenerator>();
    const ZE::TextGenerationSettings base = Settings(font);
    // A row alters a copy of the base settings and may change the string. Its flag says whether
    // the second Populate has to reach the engine.
    struct Case
    {
        const char* name;
        const char* text;
        void (*change)(ZE::TextGenerationSettings&);
        bool regenerates;
    };
    // Out-of-bounds generation is not among the compared inputs. Floats are compared with a
    // tolerance: 1 + 1e-7 lands on the next float above 1 and still counts as equal, while a font
    // size that differs by one does not.
    const Case cases[] = {
        {"same inputs", "AB", [](ZE::TextGenerationSettings&) {}, false},
        {"out-of-bounds flag", "AB", [](ZE::TextGenerationSettings& s) { s.generateOutOfBounds = true; }, false},
        {"scale factor within tolerance", "AB", [](ZE::TextGenerationSettings& s) { s.scaleFactor += 1e-7f; }, false},
        {"colour within tolerance", "AB", [](ZE::TextGenerationSettings& s) { s.color.g -= 1e-8f; }, false},
        {"font size by one", "AB", [](ZE::TextGenerationSettings& s) { s.fontSize += 1; }, true},
        {"scale factor", "AB", [](ZE::TextGenerationSettings& s) { s.scaleFactor = 2.0f; }, true},
        {"pivot", "AB", [](ZE::TextGenerationSettings& s) { s.pivot.x = 0.5f; }, true},
        {"update bounds", "AB", [](ZE::TextGenerationSettings& s) { s.updateBounds = true; }, true},
        {"other font", "AB", [](ZE::TextGenerationSettings& s) { s.font = nullptr; }, true},
        {"other string", "BA", [](ZE::TextGenerationSettings&) {}, true},
    };
    for (const Case& c : cases)
    {
        // Without this, a row could inherit the result of the row before it. Invalidate makes the
        // base generation a real one, and the cached read then sets the flag the check looks at.
        generator->Invalidate();
        ASSERT_TRUE(generator->Populate(Vantix::Str("AB"), base));
        generator->GetVerticesCached();
        ZE::TextGenerationSettings changed = base;
        c.change(changed);
        // The result is not asserted, because the row that removes the font makes this call return
        // false.
        generator->Populate(Vantix::Str(c.text), changed);
        EXPECT_EQ(!generator->m_CachedVerts, c.regenerates) << c.name;
    }

    // Invalidate forces the engine even with equal inputs; a failed generation is cached too.
    ASSERT_TRUE(generator->Populate(Vantix::Str("AB"), base));
    auto verts = generator->GetVerticesCached();
    // Emptying the cached list marks it: a second fill would bring back 12 vertices, so a count of
    // 0 proves that the cached call did not ask the engine again.
    verts->Clear();
    EXPECT_EQ(generator->GetVerticesCached().Get(), verts.Get());
    EXPECT_EQ(generator->GetVerticesCached()->Count(), 0) << "filled once per generation";
    generator->Invalidate();
    ASSERT_TRUE(generator->Populate(Vantix::Str("AB"), base));
    EXPECT_EQ(generator->GetVerticesCached().Get(), verts.Get()) << "the same list is reused";
    EXPECT_EQ(verts->Count(), 12);
    ZE::TextGenerationSettings none = base;
    none.font = nullptr;
    EXPECT_FALSE(generator->Populate(Vantix::Str("AB"), none));
    EXPECT_FALSE(generator->Populate(Vantix::Str("AB"), none));

    // Two nulls are the same string.
    ASSERT_TRUE(generator->Populate(nullptr, base));
    generator->GetVerticesCached();
    generator->Populate(nullptr, base);
    EXPECT_TRUE(generator->m_CachedVerts);
    generator->Dispose();
}

TEST_F(TextRenderingApi, StaticFontsDropSizeStyleAndBestFitWithAWarning)
{
    ::Font* font = MakeFont();
    ZE::TextGenerationSettings s = Settings(font);
    s.fontSize = 14;
    s.fontStyle = int32_t(ZE::FontStyle::Bold);
    // Validation works on a copy, so s keeps its size of 14, its bold style and later its best
    // fit, and passing it again warns again.
    ZE::TextGenerationSettings valid = ZE::TextGenerator::ValidatedSettings(s);
    EXPECT_EQ(valid.fontSize, 0);
    EXPECT_EQ(valid.fontStyle, 0);
    EXPECT_EQ(m_Log.Count("dynamic fonts"), 1);

    // Size and style share one warning and best fit has its own, so this call adds two to the one
    // already logged: 1 + 2 = 3.
    s.resizeTextForBestFit = true;
    valid = ZE::TextGenerator::ValidatedSettings(s);
    EXPECT_FALSE(valid.resizeTextForBestFit);
    EXPECT_EQ(m_Log.Count("dynamic fonts"), 3) << "size and best fit each warn";

    // The generator keeps the caller's settings: the same request again neither warns nor regenerates.
    Ref<ZE::TextGenerator> generator = Vantix::New<ZE::TextGenerator>();
    // Populate validates on its way to the engine and logs two more, 3 + 2 = 5. The repeat matches
    // the stored, unrepaired settings and returns before validation. Storing the repaired ones
    // would make s look changed every time.
    ASSERT_TRUE(generator->Populate(Vantix::Str("AB"), s));
    EXPECT_EQ(m_Log.Count("dynamic fonts"), 5);
    generator->Populate(Vantix::Str("AB"), s);
    EXPECT_EQ(m_Log.Count("dynamic fonts"), 5);

    ZE::TextGenerationSettings plain = Settings(font);
    ZE::TextGenerator::ValidatedSettings(plain);
    EXPECT_EQ(m_Log.Count("dynamic fonts"), 5) << "nothing to repair";
    generator->Dispose();
}

TEST_F(TextRenderingApi, VisibleCharactersAndPreferredSize)
{
    ::Font* font = MakeFont();
    Ref<ZE::TextGenerator> generator = Vantix::New<ZE::TextGenerator>();
    EXPECT_EQ(generator->GetVisibleCharacterCount(), 0) << "nothing generated";
    generator->Populate(Vantix::Str(""), Settings(font));
    EXPECT_EQ(generator->GetVisibleCharacterCount(), 0);
    generator->Populate(Vantix::Str("ABC"), Settings(font));
    // Three letters and the end record make 4 * 4 = 16 vertices; the visible count leaves the end
    // record out.
    ASSERT_EQ(generator->get_vertexCount(), 16);
    EXPECT_EQ(generator->GetVisibleCharacterCount(), 3);

    ZE::TextGenerationSettings boxed = Settings(font);
    boxed.horizontalOverflow = 0;
    boxed.verticalOverflow = 0;
    boxed.generationExtents = ZE::Vector2(100, 100);
    // Three advances of 10 give 30, although the box is 100 wide.
    EXPECT_NEAR(generator->GetPreferredWidth(Vantix::Str("ABC"), boxed), 30.0f, 0.01f);
    // The list is filled, then emptied as a marker. Had the second question generated again, the
    // cached read below would find vertices in it.
    generator->GetVerticesCached()->Clear();
    EXPECT_NEAR(generator->GetPreferredWidth(Vantix::Str("ABC"), boxed), 30.0f, 0.01f);
    EXPECT_EQ(generator->GetVerticesCached()->Count(), 0) << "asked twice, generated once";
    EXPECT_NEAR(generator->GetPreferredHeight(Vantix::Str("ABC"), boxed), 16.0f, 0.01f);
    generator->Dispose();
}

TEST_F(TextRenderingApi, GeneratorDefaultsAndDisposal)
{
    Ref<ZE::TextGenerator> generator = Vantix::New<ZE::TextGenerator>();
    // The lists start with room for 51 characters at four vertices apiece: 51 * 4 = 204.
    EXPECT_EQ(generator->m_Verts->Capacity(), 204);
    EXPECT_EQ(generator->m_Characters->Capacity(), 51);
    EXPECT_EQ(generator->m_Lines->Capacity(), 20);
    EXPECT_EQ(generator->GetVisibleCharacterCount(), 0);

    const ZE::UIVertex& v = ZE::UIVertex::simpleVert;
    EXPECT_EQ(v.normal.z, -1.0f);
    EXPECT_EQ(v.color.r, 255);
    EXPECT_EQ(v.color.a, 255);
    EXPECT_EQ(v.tangent.x, 1.0f);
    EXPECT_EQ(v.tangent.w, -1.0f);
    EXPECT_EQ(v.position.x, 0.0f);

    // Disposed through the class library's disposable interface, then finalised: freed once, and
    // later calls raise instead of reaching the freed result.
    auto* o = reinterpret_cast<RtObject*>(generator.Get());
    ASSERT_TRUE(Vantix::IsAssignableTo(o->klass, Vantix::CoreClass(Vantix::kCoreIDisposable)));
    RtObject* exc = nullptr;
    // The interface method is resolved to the generator's own implementation first. Invoke hands a
    // raised exception back through exc, so a failure would go unnoticed without the check that
    // follows.
    Vantix::Invoke(Vantix::GetVirtualMethod(o, Vantix::FindMethod(Vantix::CoreClass(Vantix::kCoreIDisposable), "Dispose", 0)), o, nullptr, &exc);
    EXPECT_EQ(exc, nullptr);
    EXPECT_EQ(generator->m_Ptr, nullptr);
    // Dispose left the pointer null, and that is what keeps the finaliser from freeing the same
    // result twice.
    generator->Finalize();
    EXPECT_EQ(Raised([&] { generator->get_vertexCount(); }), "NullReferenceException: GetRef");
}

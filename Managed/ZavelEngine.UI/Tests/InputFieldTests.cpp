// The input field over a bitmap font whose glyphs are all 10 units wide, so caret positions and the
// visible range can be worked out by hand. Typing, keys and the clipboard arrive as synthetic SDL
// window events through the shell's window input and the GUI event queue, as a player's would.
#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "Classes/ShellWindowInput.h"
#include "Classes/Zavel/ShellEngine.h"
#include "Managed/ZavelEngine.UI/Controls/InputField.h"
#include "Managed/ZavelEngine.UI/Tests/GraphicTestSupport.h"
#include "Platform/UIKit/Keyboard.h"
#include "Platform/Vantix/VantixMetadata.h"
#include "Platform/Vantix/VantixRoot.h"
#include "Runtime/EngineServices/Input/GUIEventManager.h"
#include "Runtime/EngineServices/Input/InputManager.h"
#include "Runtime/EngineServices/Input/WindowInput.h"
#include "Runtime/EngineServices/Platform/PlatformServices.h"
#include "Runtime/Objects/ClassRegistry.h"
#include "Runtime/TextRendering/Font.h"

using namespace UITest;
using namespace ZavelEngine::UI;
using Vantix::Ref;
using Vantix::Str;
using ZavelEngine::Vector2;

namespace
{
std::string Utf8(Vantix::StringRef s) { return s.Get() != nullptr ? s->ToUTF8() : std::string("<null>"); }

std::vector<std::string>& Changes()
{
    static std::vector<std::string> s_Changes;
    return s_Changes;
}
std::vector<std::string>& EndEdits()
{
    static std::vector<std::string> s_Ends;
    return s_Ends;
}

SDL_Event Blank(uint32_t type)
{
    SDL_Event e;
    std::memset(&e, 0, sizeof(e));
    e.type = type;
    return e;
}

// A canvas with a field (200 x 30) whose text child is 100 x 20: ten glyphs fit on a line. The
// field edits in place (no touch keyboard) unless a test says otherwise.
class InputFieldTest : public GraphicFixture
{
protected:
    void SetUp() override
    {
        GraphicFixture::SetUp();
        ZavelEngine::TouchScreenKeyboard::ForceSupportedForTests(0);
        input = static_cast<InputManager*>(MakeObject(InputManager::kClassID));
        input->SetDefaultValues();
        GetManagerRegistry().Set(kInputManagerSlot, input);
        Zavel::GameObject* events = MakeRect("events");
        system = Add<EventSystem>(events);
        Add<StandaloneInputModule>(events);
        Zavel::GameObject* canvas = MakeCanvas();
        fieldGo = MakeElement("field", canvas, 200, 30);
        textGo = MakeElement("text", fieldGo, 100, 20);
        text = AddGraphic<Text>(textGo);
        text->SetFont(Wrapper<ZavelEngine::Font>(MakeFont()));
        text->SetFontSize(16);
        field = Add<InputField>(fieldGo);
        field->SetTextGraphic(text.Get());
        field->GetValueChangedEvent()->AddListener(System::Delegate<void(Vantix::StringRef)>::From([](Vantix::StringRef s) { Changes().push_back(Utf8(s)); }));
        field->GetEndEditEvent()->AddListener(System::Delegate<void(Vantix::StringRef)>::From([](Vantix::StringRef s) { EndEdits().push_back(Utf8(s)); }));
        Changes().clear();
        EndEdits().clear();
        Step();
    }
    void TearDown() override
    {
        ClearDeferredWindowInput(); // a test may end with mouse events still waiting for a frame
        GetManagerRegistry().Set(kInputManagerSlot, nullptr);
        GetGUIEventManager().Clear();
        ResetWindowInputForTests();
        ZavelEngine::TouchScreenKeyboard::ForceSupportedForTests(-1);
        ResetPlatformServicesForTests(); // the touch keyboard's state
        GraphicFixture::TearDown();
    }
    // Glyphs 10 wide, 16 high: letters, digits and some punctuation.
    ::Font* MakeFont()
    {
        auto* font = static_cast<::Font*>(MakeObject(::Font::kClassID));
        font->SetDefaultValues();
        font->m_FontSize = 16;
        font->m_LineSpacing = 16.0f;
        font->m_Ascent = 12.0f;
        const std::string glyphs = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 .,-@'!*";
        for (char c : glyphs)
        {
            CharacterInfo info;
            info.index = int(c);
            info.vert = Rectf(0, 0, 10, -16);
            info.advance = 10.0f;
            font->m_CharacterRects.push_back(info);
        }
        font->PostLoadActivate(3);
        return font;
    }
    void Step()
    {
        // As the shell starts a frame: the mouse events that waited for it first.
        ApplyDeferredWindowInput();
        input->ProcessInput(0.1f);
        Frame(0.1f);
        input->EndFrameReset();
        GetGUIEventManager().Clear();
        RunRebuild();
    }
    // Selected, editing from the next late update on, the whole text selected.
    void StartEditing()
    {
        system->SetSelectedGameObject(Go(fieldGo));
        Step();
        ASSERT_TRUE(field->IsEditing());
    }
    void Type(const char* utf8)
    {
        SDL_Event e = Blank(SDL_TEXTINPUT);
        std::strncpy(e.text.text, utf8, sizeof(e.text.text) - 1);
        HandleWindowInputEvent(e);
    }
    void Key(SDL_Keycode key, uint16_t mod = KMOD_NONE)
    {
        SDL_Event e = Blank(SDL_KEYDOWN);
        e.key.keysym.sym = key;
        e.key.keysym.mod = mod;
        HandleWindowInputEvent(e);
        e.type = SDL_KEYUP;
        HandleWindowInputEvent(e);
    }
    // What the shell's frame does before the player's step: a keyboard the engine opened comes up.
    static void ShellFrame() { GetShellEngine().showDeferredKeyboard(); }
    std::string Value() { return Utf8(field->GetTextValue()); }
    std::string Shown() { return Utf8(text->GetText()); }
    std::pair<int, int> Selection() { return {field->GetSelectionAnchor(), field->GetSelectionFocus()}; }

    InputManager* input = nullptr;
    Zavel::GameObject* fieldGo = nullptr;
    Zavel::GameObject* textGo = nullptr;
    Vantix::Root<EventSystem> system;
    Vantix::Root<Text> text;
    Vantix::Root<InputField> field;
};

TEST_F(InputFieldTest, TypingEditingAndTheClipboardThroughWindowEvents)
{
    field->SetTextValue(Str("cab"));
    Changes().clear();
    StartEditing();
    EXPECT_EQ(Selection(), std::make_pair(3, 0)) << "editing starts with the whole text selected";

    // Typing replaces the selection; the caret follows.
    Type("taxi");
    Step();
    EXPECT_EQ(Value(), "taxi");
    EXPECT_EQ(Selection(), std::make_pair(4, 4));
    EXPECT_EQ(Changes(), (std::vector<std::string>{"t", "ta", "tax", "taxi"}));

    // Shift-home selects back to the start; control-c copies, end, control-v pastes.
    Key(SDLK_HOME, KMOD_SHIFT);
    Key(SDLK_c, KMOD_CTRL);
    Step();
    EXPECT_EQ(Selection(), std::make_pair(4, 0));
    EXPECT_EQ(Utf8(InputField::GetClipboard()), "taxi");
    Key(SDLK_END);
    Type(" ");
    Key(SDLK_v, KMOD_CTRL);
    Step();
    EXPECT_EQ(Value(), "taxi taxi");

    // Backspace, a word move left with the shortcut, delete forward.
    Key(SDLK_BACKSPACE);
    Key(SDLK_LEFT, KMOD_CTRL);
    Key(SDLK_DELETE);
    Step();
    EXPECT_EQ(Value(), "taxi ax");
    EXPECT_EQ(Selection(), std::make_pair(5, 5));

    // Cut: shift-right twice selects "ax", control-x takes it away.
    Key(SDLK_RIGHT, KMOD_SHIFT);
    Key(SDLK_RIGHT, KMOD_SHIFT);
    Key(SDLK_x, KMOD_CTRL);
    Step();
    EXPECT_EQ(Value(), "taxi ");
    EXPECT_EQ(Utf8(InputField::GetClipboard()), "ax");

    // Return ends editing and reports the final text once.
    Key(SDLK_RETURN);
    Step();
    EXPECT_FALSE(field->IsEditing());
    EXPECT_EQ(EndEdits(), (std::vector<std::string>{"taxi "}));
}

TEST_F(InputFieldTest, EscapeRestoresTheTextFromTheStartOfEditing)
{
    field->SetTextValue(Str("fare"));
    StartEditing();
    Type("x");
    Step();
    ASSERT_EQ(Value(), "x");
    Changes().clear();
    Key(SDLK_ESCAPE);
    Step();
    EXPECT_FALSE(field->IsEditing());
    EXPECT_TRUE(field->WasCancelled());
    EXPECT_EQ(Value(), "fare");
    EXPECT_EQ(Changes(), (std::vector<std::string>{"fare"}));
    EXPECT_EQ(EndEdits(), (std::vector<std::string>{"fare"}));
}

// The built-in rules and the presets that pick them.
TEST_F(InputFieldTest, ContentKindsAgainstCharacters)
{
    struct Case
    {
        ContentKind kind;
        const char16_t* text;
        int pos;       // the index the character goes to; the caret is there too
        int anchor;    // the selection's other end
        char16_t typed;
        char16_t expected; // 0: refused
    };
    const Case cases[] = {
        {ContentKind::WholeNumber, u"12", 2, 2, u'7', u'7'},
        {ContentKind::WholeNumber, u"-5", 0, 0, u'3', 0},       // in front of the minus
        {ContentKind::WholeNumber, u"12", 2, 2, u'-', 0},
        {ContentKind::WholeNumber, u"12", 2, 0, u'-', u'-'},    // a selection from the start
        {ContentKind::WholeNumber, u"12", 2, 2, u'.', 0},
        {ContentKind::FractionalNumber, u"12", 2, 2, u'.', u'.'},
        {ContentKind::FractionalNumber, u"1.2", 3, 3, u'.', 0},
        {ContentKind::FractionalNumber, u"1", 1, 1, u'x', 0},
        {ContentKind::LettersDigits, u"ab", 2, 2, u'Z', u'Z'},
        {ContentKind::LettersDigits, u"ab", 2, 2, u'-', 0},
        {ContentKind::PersonName, u"ann ", 4, 4, u'b', u'B'},   // after a space: upper case
        {ContentKind::PersonName, u"ax", 2, 2, u'B', u'b'},     // inside a word: lower case
        {ContentKind::PersonName, u"o'", 2, 2, u'B', u'B'},     // after an apostrophe: kept
        {ContentKind::PersonName, u"o'b", 3, 3, u'\'', 0},      // one apostrophe per name
        {ContentKind::PersonName, u"an ", 3, 3, u' ', 0},       // two spaces in a row
        {ContentKind::PersonName, u"o'", 2, 2, u' ', 0},        // a space after an apostrophe
        {ContentKind::PersonName, u"", 0, 0, u'a', u'A'},
        {ContentKind::PersonName, u"", 0, 0, u' ', 0},
        {ContentKind::PersonName, u"ab", 2, 2, u'1', 0},
        {ContentKind::PersonName, u"zo", 2, 2, u'\u00EB', u'\u00EB'}, // letters beyond ASCII are letters
        {ContentKind::PersonName, u"ann ", 4, 4, u'\u00E9', u'\u00C9'},
        {ContentKind::PersonName, u"ax", 2, 2, u'\u00C9', u'\u00E9'},
        {ContentKind::PersonName, u"ab", 2, 2, u'\u0663', 0},        // a digit of another script
        {ContentKind::PersonName, u"ab", 2, 2, u'\u2160', 0},        // a letter number
        {ContentKind::PersonName, u"ann ", 4, 4, u'\u01C5', u'\u01C5'}, // title case is neither
        {ContentKind::MailAddress, u"a@b", 3, 3, u'@', 0},
        {ContentKind::MailAddress, u"ab", 2, 2, u'@', u'@'},
        {ContentKind::MailAddress, u"a.", 2, 2, u'.', 0},
        {ContentKind::MailAddress, u"ab", 2, 2, u'+', u'+'},
        {ContentKind::MailAddress, u"ab", 2, 2, u' ', 0},
        {ContentKind::SecretDigits, u"12", 2, 2, u'a', 0},
        {ContentKind::PlainText, u"ab", 2, 2, u'%', u'%'},
    };
    for (const Case& c : cases)
    {
        field->SetContentKind(c.kind);
        Vantix::StringRef text = System::String::FromUTF16(c.text, int32_t(std::char_traits<char16_t>::length(c.text)));
        field->SetTextValue(text);
        field->SetSelectionAnchor(c.anchor);
        field->SetSelectionFocus(c.pos);
        EXPECT_EQ(int(field->FilterChar(text, c.pos, c.typed)), int(c.expected))
            << "kind " << int(c.kind) << " text '" << Utf8(text) << "' at " << c.pos << " typed '" << char(c.typed) << "'";
    }
    // A disabled field lets everything through its rule.
    field->SetContentKind(ContentKind::WholeNumber);
    field->set_enabled(false);
    EXPECT_EQ(field->CheckChar(Str("1"), 1, u'x'), u'x');
    field->set_enabled(true);

    // The presets, and leaving them.
    field->SetContentKind(ContentKind::SecretDigits);
    EXPECT_EQ(field->GetLineMode(), LineMode::OneLine);
    EXPECT_EQ(field->GetInputType(), EntryMode::MaskedEntry);
    EXPECT_EQ(field->GetKeyboardType(), 4);
    EXPECT_EQ(field->GetValidation(), CharRule::IntegerRule);
    field->SetKeyboardType(2);
    EXPECT_EQ(field->GetContentKind(), ContentKind::Manual);
    EXPECT_EQ(field->GetInputType(), EntryMode::MaskedEntry);
    EXPECT_EQ(field->GetValidation(), CharRule::IntegerRule);
    field->SetContentKind(ContentKind::AutocorrectText);
    field->SetLineMode(LineMode::ManyLinesReturnBreaks);
    EXPECT_EQ(field->GetContentKind(), ContentKind::AutocorrectText);
    field->SetContentKind(ContentKind::WholeNumber);
    field->SetLineMode(LineMode::ManyLinesReturnBreaks);
    EXPECT_EQ(field->GetContentKind(), ContentKind::Manual);
    field->SetCharacterLimit(-3);
    EXPECT_EQ(field->GetCharacterLimit(), 0);
}

// The end-edit and value-changed events are string events of two types of their own, also in the
// field metadata that reading stored data goes by.
TEST_F(InputFieldTest, TheTwoEventsHaveTypesOfTheirOwn)
{
    Vantix::RtClass* endEdit = Vantix::ClassOf<InputField::EndEditEvent>();
    Vantix::RtClass* changed = Vantix::ClassOf<InputField::ValueChangedEvent>();
    ASSERT_NE(endEdit, changed);
    for (Vantix::RtClass* k : {endEdit, changed})
        EXPECT_TRUE(Vantix::IsSubclassOrSame(k, Vantix::ClassOf<ZavelEngine::Events::SerializedEventT<Vantix::StringRef>>()));
    EXPECT_EQ(field->GetEndEditEvent()->GetClass(), endEdit);
    EXPECT_EQ(field->GetValueChangedEvent()->GetClass(), changed);
    std::map<std::string, Vantix::RtClass*> types;
    for (const Vantix::RtField* f : Vantix::ClassOf<InputField>()->fields)
        types[f->name] = f->type->klass;
    EXPECT_EQ(types["endEditEvent"], endEdit);
    EXPECT_EQ(types["valueChangedEvent"], changed);
}

// Typed characters go through the rule, and the limit, on the real path.
TEST_F(InputFieldTest, TypedCharactersAreFilteredAndLimited)
{
    field->SetContentKind(ContentKind::WholeNumber);
    field->SetCharacterLimit(4);
    StartEditing();
    Type("1a2-b345");
    Step();
    EXPECT_EQ(Value(), "1234");
    // At the limit nothing more goes in, but typing over a selection replaces it.
    Type("5");
    Step();
    EXPECT_EQ(Value(), "1234");
    Key(SDLK_LEFT, KMOD_SHIFT);
    Step();
    Changes().clear();
    Type("9");
    Step();
    EXPECT_EQ(Value(), "1239");
    EXPECT_EQ(Changes(), (std::vector<std::string>{"1239"}));
    // Under one line a tab does nothing; backspace at the start changes nothing.
    Changes().clear();
    Key(SDLK_HOME);
    Key(SDLK_BACKSPACE);
    Type("\t");
    Step();
    EXPECT_EQ(Value(), "1239");
    EXPECT_TRUE(Changes().empty());
}

TEST_F(InputFieldTest, ClipboardRulesForMaskedLockedAndControlCharacters)
{
    // A masked field copies nothing out and shows its mask.
    field->SetContentKind(ContentKind::Secret);
    field->SetTextValue(Str("pin12"));
    StartEditing();
    Step();
    EXPECT_EQ(Shown(), "*****");
    InputField::SetClipboard(Str("before"));
    Key(SDLK_c, KMOD_CTRL);
    Step();
    EXPECT_EQ(Utf8(InputField::GetClipboard()), "");

    // A locked field still copies on cut and still reports a change, but keeps its text.
    field->SetContentKind(ContentKind::PlainText);
    field->SetEditLocked(true);
    field->SetTextValue(Str("meter"));
    field->SelectEverything();
    Changes().clear();
    Key(SDLK_x, KMOD_CTRL);
    Step();
    EXPECT_EQ(Value(), "meter");
    EXPECT_EQ(Utf8(InputField::GetClipboard()), "meter");
    EXPECT_EQ(Changes(), (std::vector<std::string>{"meter"}));

    // Pasting skips control characters other than tab, line feed and carriage return.
    field->SetEditLocked(false);
    field->SetCaretIndex(5);
    const char16_t units[] = {u'a', 1, u'b'};
    InputField::SetClipboard(System::String::FromUTF16(units, 3));
    Key(SDLK_v, KMOD_CTRL);
    Step();
    EXPECT_EQ(Value(), "meterab");
}

TEST_F(InputFieldTest, CaretMovesAndWordStops)
{
    field->SetTextValue(Str("red cab go"));
    struct Case
    {
        int anchor, focus;
        const char* move;
        int expectAnchor, expectFocus;
    };
    const Case cases[] = {
        {2, 5, "right", 5, 5},       // a selection collapses to its right end, no further
        {2, 5, "left", 2, 2},
        {5, 5, "shift-right", 5, 6},
        {5, 5, "word-right", 8, 8},  // just after the next separator
        {9, 9, "word-right", 10, 10}, // from the last word: the end
        {1, 1, "word-left", 0, 0},   // focus - 2 is negative
        {6, 6, "word-left", 4, 4},
        {6, 6, "up", 0, 0},          // one line: up is the start
        {6, 6, "shift-down", 6, 10}, // and down the end
        {3, 3, "shift-home", 3, 0},
        {3, 3, "end", 10, 10},
        {0, 0, "left", 0, 0},        // clamped
    };
    for (const Case& c : cases)
    {
        field->SetSelectionAnchor(c.anchor);
        field->SetSelectionFocus(c.focus);
        const std::string m = c.move;
        if (m == "right")
            field->CaretRight(false, false);
        else if (m == "left")
            field->CaretLeft(false, false);
        else if (m == "shift-right")
            field->CaretRight(true, false);
        else if (m == "word-right")
            field->CaretRight(false, true);
        else if (m == "word-left")
            field->CaretLeft(false, true);
        else if (m == "up")
            field->CaretUp(false);
        else if (m == "shift-down")
            field->CaretDown(true);
        else if (m == "shift-home")
            field->CaretToStart(true);
        else if (m == "end")
            field->CaretToEnd(false);
        EXPECT_EQ(Selection(), std::make_pair(c.expectAnchor, c.expectFocus)) << c.move << " from " << c.anchor << "," << c.focus;
    }
}

// Ten glyphs fit: typing on scrolls by whole characters, home scrolls back and fills the range.
TEST_F(InputFieldTest, OneLineScrollsByWholeCharacters)
{
    StartEditing();
    Type("abcdefghijklm");
    Step();
    EXPECT_EQ(field->GetVisibleStart(), 3);
    EXPECT_EQ(field->GetVisibleEnd(), 13);
    EXPECT_EQ(Shown(), "defghijklm");
    Key(SDLK_HOME);
    Step();
    EXPECT_EQ(field->GetVisibleStart(), 0);
    EXPECT_EQ(field->GetVisibleEnd(), 10);
    EXPECT_EQ(Shown(), "abcdefghij");
    // Left of the range the caret stays; moving right inside it does not scroll.
    Key(SDLK_RIGHT);
    Step();
    EXPECT_EQ(field->GetVisibleStart(), 0);
}

// Lines of four glyphs (the text is 40 wide, 100 high) for the up and down moves.
TEST_F(InputFieldTest, UpAndDownFollowTheLaidOutLines)
{
    RectOf(textGo)->set_sizeDelta(Vector2(40, 100));
    field->SetLineMode(LineMode::ManyLinesReturnBreaks);
    field->SetTextValue(Str("abc\ndefg\nhi"));
    StartEditing();
    field->SetCaretIndex(6); // 'f' on the second line
    field->ForceLabelUpdate();
    field->CaretUp(false, true);
    EXPECT_EQ(field->GetCaretIndex(), 2) << "the first character of the line above at or right of the caret's x";
    field->SetCaretIndex(6);
    field->CaretDown(false, true);
    EXPECT_EQ(field->GetCaretIndex(), 11) << "the short last line: its end";
    field->SetCaretIndex(1);
    field->CaretUp(false, true);
    EXPECT_EQ(field->GetCaretIndex(), 0) << "up on the first line goes to the start";
    field->SetCaretIndex(10);
    field->CaretDown(false, true);
    EXPECT_EQ(field->GetCaretIndex(), 11) << "down on the last line goes to the end";
    field->SetCaretIndex(11);
    field->CaretUp(false, true);
    EXPECT_EQ(field->GetCaretIndex(), 6) << "up from the text's end keeps its x (after 'hi', over 'f')";
    // Return from the window (its key event carries the line feed) breaks the line here and
    // editing goes on; so does the keypad's Enter.
    field->SetCaretIndex(11);
    Key(SDLK_RETURN);
    Step();
    EXPECT_TRUE(field->IsEditing());
    EXPECT_EQ(Value(), "abc\ndefg\nhi\n");
    Key(SDLK_KP_ENTER);
    Type("j");
    Step();
    EXPECT_EQ(Value(), "abc\ndefg\nhi\n\nj");
}

// The caret quad sits at the caret; a selection gets one quad per line.
TEST_F(InputFieldTest, CaretAndSelectionMesh)
{
    field->SetBlinkRate(0);
    // The phone player draws no caret of its own while the keyboard shows its input line.
    field->SetHideMobileInput(true);
    field->SetTextValue(Str("abcd"));
    StartEditing();
    field->SetCaretIndex(2);
    field->ForceLabelUpdate();
    RunRebuild();
    Ref<ZavelEngine::Mesh> mesh = field->GetCaretMesh();
    Ref<VertexHelper> vh = Vantix::New<VertexHelper>();
    field->BuildCaretQuad(vh, Vector2(0, 0));
    ASSERT_EQ(vh->GetVertexCount(), 4);
    const auto caret = PositionsOf(vh);
    // Text rect x from -50; glyph 2 starts 20 in; one unit wide.
    EXPECT_NEAR(caret[0].first, -30.0f, 1e-3f);
    EXPECT_NEAR(caret[1].first, -29.0f, 1e-3f);
    EXPECT_GT(caret[2].second, caret[0].second);
    ASSERT_TRUE(field->GetCaretRenderer().Get() != nullptr) << "the caret object was made by the rebuild";

    // Select "bcd": one quad from glyph 1 to the end of glyph 3.
    field->SetSelectionAnchor(1);
    field->SetSelectionFocus(4);
    Ref<VertexHelper> sel = Vantix::New<VertexHelper>();
    field->BuildSelectionQuads(sel, Vector2(0.25f, 0));
    ASSERT_EQ(sel->GetVertexCount(), 4);
    EXPECT_EQ(sel->GetIndexCount(), 6);
    const auto quad = PositionsOf(sel);
    EXPECT_NEAR(quad[0].first, -40.0f + 0.25f, 1e-3f);
    EXPECT_NEAR(quad[1].first, -10.0f + 0.25f, 1e-3f);
    // No caret quad while a selection shows.
    field->FillCaretMesh(mesh);
    EXPECT_EQ(mesh->get_vertexCount(), 4);
}

// A caret object that the scene destroyed counts as none: the next caret rebuild makes a new one,
// and enabling the field again does not touch the dead renderer.
TEST_F(InputFieldTest, ADestroyedCaretObjectIsMadeAgain)
{
    field->SetBlinkRate(0);
    field->SetHideMobileInput(true);
    field->SetTextValue(Str("abcd"));
    StartEditing();
    RunRebuild();
    Ref<ZavelEngine::CanvasRenderer> first = field->GetCaretRenderer();
    ASSERT_TRUE(ZavelEngine::Object::OperatorBool(first));
    ZavelEngine::Object::DestroyImmediate(first->get_gameObject());
    ASSERT_FALSE(ZavelEngine::Object::OperatorBool(field->GetCaretRenderer()));
    field->ForceLabelUpdate();
    RunRebuild();
    Ref<ZavelEngine::CanvasRenderer> second = field->GetCaretRenderer();
    ASSERT_TRUE(ZavelEngine::Object::OperatorBool(second));
    EXPECT_NE(static_cast<void*>(first.Get()), static_cast<void*>(second.Get()));
    EXPECT_EQ(field->GetCaretMesh()->get_vertexCount(), 4) << "the caret quad is drawn again";

    ZavelEngine::Object::DestroyImmediate(second->get_gameObject());
    field->set_enabled(false);
    field->set_enabled(true);
    EXPECT_FALSE(ZavelEngine::Object::OperatorBool(field->GetCaretRenderer()));
}

// A press while editing places the caret by the glyphs' halves; a drag moves the focus.
TEST_F(InputFieldTest, PointerPressAndDragSelect)
{
    field->SetTextValue(Str("abcdef"));
    StartEditing();
    auto pointer = [&](float x) {
        Ref<PointerData> p = Vantix::New<PointerData>(system.Get());
        // The canvas covers the 200 x 200 screen: its centre (100, 100) is the text's origin.
        p->screenPoint = Vector2(100.0f + x, 100.0f);
        p->pressedButton = PointerButton::Left;
        return p;
    };
    field->ReceivePointerDown(pointer(-50.0f + 24.0f)); // glyph 2's left half
    EXPECT_EQ(Selection(), std::make_pair(2, 2));
    field->ReceivePointerDown(pointer(-50.0f + 26.0f)); // its right half
    EXPECT_EQ(Selection(), std::make_pair(3, 3));
    field->ReceiveBeginDrag(pointer(-50.0f + 26.0f));
    field->ReceiveDrag(pointer(-50.0f + 51.0f));
    EXPECT_EQ(Selection(), std::make_pair(3, 5));
    EXPECT_EQ(Utf8(field->SelectedText()), "de");
    field->ReceiveEndDrag(pointer(-50.0f + 51.0f));
}

// A press past the first or last line of a multi-line field lands at the text's start or end
// rather than on the nearest line's characters.
TEST_F(InputFieldTest, APressAboveOrBelowTheLinesGoesToTheEnds)
{
    RectOf(textGo)->set_sizeDelta(Vector2(40, 100));
    field->SetLineMode(LineMode::ManyLinesReturnBreaks);
    field->SetTextValue(Str("abc\ndefg\nhi"));
    StartEditing();
    field->ForceLabelUpdate();
    auto press = [&](float y) {
        Ref<PointerData> p = Vantix::New<PointerData>(system.Get());
        p->screenPoint = Vector2(100.0f, 100.0f + y);
        p->pressedButton = PointerButton::Left;
        field->ReceivePointerDown(p);
        return Selection();
    };
    EXPECT_EQ(press(60.0f), std::make_pair(0, 0)) << "above the first line's upper half-gap";
    EXPECT_EQ(press(-45.0f), std::make_pair(11, 11)) << "below the last line";
}

// Held left of a one-line field, a drag walks the focus one character left at once and then every
// 0.05 s of game time, until the drag ends.
TEST_F(InputFieldTest, DraggingLeftOfTheFieldScrollsTheSelectionUntilTheDragEnds)
{
    StartEditing();
    Type("abcdefghijklm");
    Step();
    ASSERT_EQ(field->GetVisibleStart(), 3);
    Ref<PointerData> p = Vantix::New<PointerData>(system.Get());
    p->pressedButton = PointerButton::Left;
    p->screenPoint = Vector2(100.0f, 100.0f); // the text's centre: glyph 5 of the shown range
    field->ReceivePointerDown(p);
    EXPECT_EQ(Selection(), std::make_pair(8, 8));
    field->ReceiveBeginDrag(p);
    p->screenPoint = Vector2(20.0f, 100.0f); // left of the text rect
    field->ReceiveDrag(p);
    EXPECT_EQ(Selection(), std::make_pair(8, 2)) << "the first shown character, then one more at once";
    Frame(0.03f);
    EXPECT_EQ(Selection(), std::make_pair(8, 2)) << "the wait is not over";
    Frame(0.03f);
    EXPECT_EQ(Selection(), std::make_pair(8, 1));
    field->ReceiveEndDrag(p);
    Frame(0.1f);
    Frame(0.1f);
    EXPECT_EQ(Selection(), std::make_pair(8, 1)) << "the drag ended: no more steps";
}

// With a touch keyboard the field copies the keyboard's text once a frame through its rule.
TEST_F(InputFieldTest, TouchKeyboardTextIsImportedThroughTheRule)
{
    ZavelEngine::TouchScreenKeyboard::ForceSupportedForTests(1);
    field->SetContentKind(ContentKind::WholeNumber);
    StartEditing();
    Step();
    ASSERT_TRUE(IsTouchKeyboardActive());
    SetTouchKeyboardText("12a");
    Step();
    EXPECT_EQ(Value(), "12");
    EXPECT_EQ(GetTouchKeyboardText(), "12") << "the keyboard is told the filtered text";
    // Typing in place does nothing on this road.
    field->TypeChar(u'5');
    EXPECT_EQ(Utf8(field->textValue), "12");
    SetTouchKeyboardActive(false);
    Step();
    EXPECT_FALSE(field->IsEditing());
    EXPECT_EQ(EndEdits(), (std::vector<std::string>{"12"}));
}

// The phone player's road: the field opens the on-screen keyboard, the shell's frame brings it up
// (its deferred keyboard step) and feeds it the window's keys; the field takes the text from it,
// and the keyboard's own input line shows the text and its cursor.
TEST_F(InputFieldTest, InThePlayerTheFrameBringsUpTheKeyboardThatTakesTheWindowKeys)
{
    ZavelEngine::TouchScreenKeyboard::ForceSupportedForTests(1);
    field->SetTextValue(Str("cab"));
    Changes().clear();
    StartEditing();
    ShellFrame();
    Step();
    Type(" 77");
    Key(SDLK_BACKSPACE);
    ShellFrame();
    Step();
    EXPECT_TRUE(field->IsEditing());
    EXPECT_EQ(Value(), "cab 7");
    EXPECT_EQ(Changes(), (std::vector<std::string>{"cab 7"}));
    KeyboardOverlay overlay;
    ASSERT_TRUE(KeyboardGetOverlay(overlay));
    EXPECT_EQ(overlay.text, "cab 7");
    EXPECT_EQ(overlay.cursor, 5u);
    EXPECT_TRUE(overlay.cursorVisible) << "the cursor shows solid after an edit";

    Key(SDLK_RETURN); // Done on a one-line keyboard
    ShellFrame();
    Step();
    EXPECT_FALSE(field->IsEditing());
    EXPECT_EQ(EndEdits(), (std::vector<std::string>{"cab 7"}));
}

// Keys the on-screen keyboard takes are its own: typing and Return in one frame end editing
// with all of the typed text, and Backspace changes the text once.
TEST_F(InputFieldTest, InThePlayerTheKeyboardsKeysDoNotEditTheFieldBesideIt)
{
    ZavelEngine::TouchScreenKeyboard::ForceSupportedForTests(1);
    field->SetTextValue(Str("cab"));
    StartEditing();
    ShellFrame();
    Step();
    Changes().clear();
    Key(SDLK_BACKSPACE);
    ShellFrame();
    Step();
    EXPECT_EQ(Changes(), (std::vector<std::string>{"ca"}));
    Type("b 7");
    Key(SDLK_RETURN);
    ShellFrame();
    Step();
    EXPECT_FALSE(field->IsEditing());
    EXPECT_EQ(EndEdits(), (std::vector<std::string>{"cab 7"}));
    EXPECT_EQ(Value(), "cab 7");
}
// The caret's blink rate and thickness carry the ranges an editor offers for them.
TEST(InputFieldSettings, CaretSettingsCarryTheirEditorRanges)
{
    std::map<std::string, std::pair<float, float>> ranges;
    for (const Vantix::RtField* f : Vantix::ClassOf<InputField>()->fields)
        if (auto* r = reinterpret_cast<ZavelEngine::RangeAttribute*>(
                Vantix::GetAttributeObject(f->attributes, Vantix::ClassOf<ZavelEngine::RangeAttribute>())))
            ranges[f->name] = {r->min, r->max};
    const std::map<std::string, std::pair<float, float>> expected{{"blinkRate", {0.0f, 4.0f}}, {"caretThickness", {1.0f, 5.0f}}};
    EXPECT_EQ(ranges, expected);
}
} // namespace

// The text editor's state and operations: cursor and selection moves by character, word, line,
// graphical line and paragraph, deletions, cut, copy and paste through the system copy buffer,
// mouse selection with word and paragraph snapping, scrolling and drawing.
#include <algorithm>
#include <string>

#include "Managed/ZavelEngine/Diagnostics/Logging.h"
#include "Managed/ZavelEngine/IMGUI/GUIUtility.h"
#include "Managed/ZavelEngine/Input/SendMouseEvents.h"
#include "Managed/ZavelEngine/Services/TextEditor.h"
#include "Platform/Vantix/VantixChar.h"
#include "Platform/Vantix/VantixRuntime.h"

using namespace Vantix;

namespace ZavelEngine
{
namespace
{
enum CharClass
{
    kLetterLike = 0,
    kSymbol = 1,
    kWhiteSpace = 3,
};

// The class library's tests, not the C library's: its classes depend on the locale.
bool IsLetterLike(char16_t c) { return System::Char::IsLetterOrDigit(c) || c == u'\''; }
bool IsWhiteSpace(char16_t c) { return System::Char::IsWhiteSpace(c); }
int ClassifyChar(char16_t c)
{
    if (IsWhiteSpace(c))
        return kWhiteSpace;
    return IsLetterLike(c) ? kLetterLike : kSymbol;
}

std::u16string Text(TextEditor* e)
{
    StringRef t = e->get_text();
    return t.Get() != nullptr ? std::u16string(t->View()) : std::u16string();
}

int32_t Length(TextEditor* e)
{
    StringRef t = e->get_text();
    return t.Get() != nullptr ? t->length : 0;
}

StringRef Make(const std::u16string& s) { return String::FromUTF16(s.data(), int32_t(s.size())); }

int32_t LastLineFeedAtOrBefore(const std::u16string& t, int32_t p)
{
    if (p < 0 || t.empty())
        return -1;
    p = std::min<int32_t>(p, int32_t(t.size()) - 1);
    const size_t found = t.rfind(u'\n', size_t(p));
    return found == std::u16string::npos ? -1 : int32_t(found);
}

int32_t IndexOfEndOfLine(const std::u16string& t, int32_t p)
{
    if (p >= int32_t(t.size()))
        return int32_t(t.size());
    const size_t found = t.find(u'\n', size_t(std::max(0, p)));
    return found == std::u16string::npos ? int32_t(t.size()) : int32_t(found);
}

int32_t FindEndOfClassification(const std::u16string& t, int32_t p, int dir)
{
    const int32_t len = int32_t(t.size());
    if (p < 0 || p >= len)
        return p;
    const int c = ClassifyChar(t[size_t(p)]);
    for (;;)
    {
        p += dir;
        if (p < 0)
            return 0;
        if (p >= len)
            return len;
        if (ClassifyChar(t[size_t(p)]) != c)
            return dir == 1 ? p : p + 1;
    }
}

int32_t FindStartOfNextWord(const std::u16string& t, int32_t p)
{
    const int32_t len = int32_t(t.size());
    if (p >= len)
        return p;
    const int c = ClassifyChar(t[size_t(p)]);
    if (c != kWhiteSpace)
    {
        ++p;
        while (p < len && ClassifyChar(t[size_t(p)]) == c)
            ++p;
    }
    else if (t[size_t(p)] == u'\t' || t[size_t(p)] == u'\n')
        return p + 1;
    if (p == len)
        return p;
    if (t[size_t(p)] != u' ')
        return p;
    while (p < len && IsWhiteSpace(t[size_t(p)]))
        ++p;
    return p;
}

int32_t FindEndOfPreviousWord(const std::u16string& t, int32_t p)
{
    if (p <= 0)
        return 0;
    int32_t q = p - 1;
    while (q > 0 && t[size_t(q)] == u' ')
        --q;
    const int c = ClassifyChar(t[size_t(q)]);
    if (c == kWhiteSpace)
        return q;
    while (q > 0 && ClassifyChar(t[size_t(q - 1)]) == c)
        --q;
    return q;
}

int32_t FindNextSeparator(const std::u16string& t, int32_t p)
{
    const int32_t len = int32_t(t.size());
    while (p < len && !IsLetterLike(t[size_t(p)]))
        ++p;
    while (p < len && IsLetterLike(t[size_t(p)]))
        ++p;
    return std::min(p, len);
}

int32_t FindPrevSeparator(const std::u16string& t, int32_t p)
{
    int32_t q = p - 1;
    while (q > 0 && !IsLetterLike(t[size_t(q)]))
        --q;
    while (q >= 0 && q < int32_t(t.size()) && IsLetterLike(t[size_t(q)]))
        --q;
    return q + 1;
}

Rect Local(const Rect& r) { return Rect(0, 0, r.m_Width, r.m_Height); }

void ClearCursorPos(TextEditor* e)
{
    e->hasHorizontalCursorPos = false;
    e->altCursorPos = -1;
}

Ref<GUIStyle> StyleOf(TextEditor* e) { return e->style.Get() != nullptr ? e->style : GUIStyle::none(); }

Vector2 PixelOf(TextEditor* e, int32_t index) { return StyleOf(e)->GetCursorPixelPosition(e->get_position(), e->content, index); }
int32_t IndexAt(TextEditor* e, Vector2 p) { return StyleOf(e)->GetCursorStringIndex(e->get_position(), e->content, p); }

int32_t GraphicalLineStart(TextEditor* e, int32_t p)
{
    const Vector2 point = PixelOf(e, p);
    return IndexAt(e, Vector2(0, point.y));
}

int32_t GraphicalLineEnd(TextEditor* e, int32_t p)
{
    Vector2 point = PixelOf(e, p);
    point.x += 5000;
    return IndexAt(e, point);
}

void GrabGraphicalCursorPos(TextEditor* e)
{
    if (!e->hasHorizontalCursorPos)
    {
        e->graphicalCursorPos = PixelOf(e, e->get_cursorIndex());
        e->graphicalSelectCursorPos = PixelOf(e, e->get_selectIndex());
        e->hasHorizontalCursorPos = false;
    }
}

int32_t Lower(TextEditor* e) { return std::min(e->get_cursorIndex(), e->get_selectIndex()); }
int32_t Upper(TextEditor* e) { return std::max(e->get_cursorIndex(), e->get_selectIndex()); }

void SetBoth(TextEditor* e, int32_t index)
{
    e->set_cursorIndex(index);
    e->set_selectIndex(e->get_cursorIndex());
}

// A pasted line break in a one-line field becomes a space; a Windows break first becomes one.
std::u16string FlattenLineBreaks(std::u16string text)
{
    for (size_t at; (at = text.find(u"\r\n")) != std::u16string::npos;)
        text.replace(at, 2, u"\n");
    std::replace(text.begin(), text.end(), u'\n', u' ');
    std::replace(text.begin(), text.end(), u'\r', u' ');
    return text;
}
} // namespace

Ref<TextEditor> TextEditor::Create() { return New<TextEditor>(); }

StringRef TextEditor::get_text()
{
    if (content.Get() == nullptr)
        content = GUIContent::Create();
    StringRef t = content->get_text();
    return t.Get() != nullptr ? t : String::Empty();
}

void TextEditor::set_text(StringRef value)
{
    if (content.Get() == nullptr)
        content = GUIContent::Create();
    content->set_text(value.Get() != nullptr ? value : String::Empty());
    set_cursorIndex(m_CursorIndex);
    set_selectIndex(m_SelectIndex);
}

void TextEditor::set_position(Rect value)
{
    if (m_Position.m_XMin == value.m_XMin && m_Position.m_YMin == value.m_YMin && m_Position.m_Width == value.m_Width &&
        m_Position.m_Height == value.m_Height)
        return;
    m_Position = value;
    UpdateScrollOffset();
}

void TextEditor::ClampTextIndex(int32_t& index) { index = std::clamp(index, 0, Length(this)); }

void TextEditor::set_cursorIndex(int32_t value)
{
    const int32_t old = m_CursorIndex;
    ClampTextIndex(value);
    m_CursorIndex = value;
    if (m_CursorIndex != old)
        m_RevealCursor = true;
}

void TextEditor::set_selectIndex(int32_t value)
{
    ClampTextIndex(value);
    m_SelectIndex = value;
}

StringRef TextEditor::get_SelectedText()
{
    const std::u16string t = Text(this);
    return Make(t.substr(size_t(Lower(this)), size_t(Upper(this) - Lower(this))));
}

void TextEditor::OnFocus()
{
    if (multiline)
        SetBoth(this, 0);
    else
        SelectAll();
    hasFocus = true;
}

void TextEditor::OnLostFocus()
{
    hasFocus = false;
    scrollOffset = Vector2();
}

void TextEditor::DetectFocusChange()
{
    const int32_t keyboard = GUIUtility::get_keyboardControl();
    if (hasFocus && controlID != keyboard)
        OnLostFocus();
    if (!hasFocus && controlID == keyboard)
        OnFocus();
}

bool TextEditor::HandleKeyEvent(Ref<Event> e)
{
    InitKeyActions();
    const int32_t modifiers = e->get_modifiers();
    e->set_modifiers(modifiers & ~32);
    TextEditOp action;
    const bool found = s_Keyactions()->TryGetValue(e, action);
    if (found)
        PerformOperation(action);
    e->set_modifiers(modifiers);
    return found;
}

bool TextEditor::PerformOperation(TextEditOp operation)
{
    m_RevealCursor = true;
    switch (operation)
    {
        case TextEditOp::MoveLeft: MoveLeft(); break;
        case TextEditOp::MoveRight: MoveRight(); break;
        case TextEditOp::MoveUp: MoveUp(); break;
        case TextEditOp::MoveDown: MoveDown(); break;
        case TextEditOp::MoveLineStart: MoveLineStart(); break;
        case TextEditOp::MoveLineEnd: MoveLineEnd(); break;
        case TextEditOp::MoveTextStart: MoveTextStart(); break;
        case TextEditOp::MoveTextEnd: MoveTextEnd(); break;
        case TextEditOp::MoveDisplayLineStart: MoveGraphicalLineStart(); break;
        case TextEditOp::MoveDisplayLineEnd: MoveGraphicalLineEnd(); break;
        case TextEditOp::MoveWordLeft: MoveWordLeft(); break;
        case TextEditOp::MoveWordRight: MoveWordRight(); break;
        case TextEditOp::MoveParagraphForward: MoveParagraphForward(); break;
        case TextEditOp::MoveParagraphBackward: MoveParagraphBackward(); break;
        case TextEditOp::MoveToNextRunStart: MoveToStartOfNextWord(); break;
        case TextEditOp::MoveToPreviousRunStart: MoveToEndOfPreviousWord(); break;
        case TextEditOp::SelectLeft: SelectLeft(); break;
        case TextEditOp::SelectRight: SelectRight(); break;
        case TextEditOp::SelectUp: SelectUp(); break;
        case TextEditOp::SelectDown: SelectDown(); break;
        case TextEditOp::SelectToTextStart: SelectTextStart(); break;
        case TextEditOp::SelectToTextEnd: SelectTextEnd(); break;
        case TextEditOp::ExpandSelectionToDisplayLineStart: ExpandSelectGraphicalLineStart(); break;
        case TextEditOp::ExpandSelectionToDisplayLineEnd: ExpandSelectGraphicalLineEnd(); break;
        case TextEditOp::SelectToDisplayLineStart: SelectGraphicalLineStart(); break;
        case TextEditOp::SelectToDisplayLineEnd: SelectGraphicalLineEnd(); break;
        case TextEditOp::SelectWordLeft: SelectWordLeft(); break;
        case TextEditOp::SelectWordRight: SelectWordRight(); break;
        case TextEditOp::SelectToPreviousRunStart: SelectToEndOfPreviousWord(); break;
        case TextEditOp::SelectToNextRunStart: SelectToStartOfNextWord(); break;
        case TextEditOp::SelectParagraphBackward: SelectParagraphBackward(); break;
        case TextEditOp::SelectParagraphForward: SelectParagraphForward(); break;
        case TextEditOp::Delete: return Delete();
        case TextEditOp::Backspace: return Backspace();
        case TextEditOp::DeleteRunBackward: return DeleteWordBack();
        case TextEditOp::DeleteRunForward: return DeleteWordForward();
        case TextEditOp::DeleteLineBackward: return DeleteLineBack();
        case TextEditOp::Cut: return Cut();
        case TextEditOp::Copy: Copy(); break;
        case TextEditOp::Paste: return Paste();
        case TextEditOp::SelectAll: SelectAll(); break;
        case TextEditOp::SelectNone: SelectNone(); break;
        default:
            Debug::Log(Str(("Unimplemented text edit operation: " + std::to_string(int32_t(operation))).c_str()).As<System::Object>());
            break;
    }
    return false;
}

void TextEditor::SelectAll()
{
    set_cursorIndex(0);
    set_selectIndex(Length(this));
    ClearCursorPos(this);
}

void TextEditor::SelectNone()
{
    set_selectIndex(m_CursorIndex);
    ClearCursorPos(this);
}

bool TextEditor::DeleteSelection()
{
    if (!get_hasSelection())
        return false;
    const std::u16string t = Text(this);
    const int32_t lo = Lower(this), hi = Upper(this);
    content->set_text(Make(t.substr(0, size_t(lo)) + t.substr(size_t(hi))));
    set_cursorIndex(lo);
    set_selectIndex(lo);
    ClearCursorPos(this);
    return true;
}

void TextEditor::ReplaceSelection(StringRef replace)
{
    const std::u16string insert(replace->View()); // null raises NullReferenceException
    DeleteSelection();
    const std::u16string t = Text(this);
    const int32_t at = m_CursorIndex;
    content->set_text(Make(t.substr(0, size_t(at)) + insert + t.substr(size_t(at))));
    set_cursorIndex(at + int32_t(insert.size()));
    set_selectIndex(m_CursorIndex);
    ClearCursorPos(this);
}

void TextEditor::Insert(char16_t c) { ReplaceSelection(String::FromUTF16(&c, 1)); }

void TextEditor::MoveCursorToPosition(Vector2 cursorPosition)
{
    set_selectIndex(IndexAt(this, Vector2(cursorPosition.x + scrollOffset.x, cursorPosition.y + scrollOffset.y)));
    Ref<Event> e = Event::get_current();
    if (e.Get() == nullptr || !e->get_shift())
        set_cursorIndex(m_SelectIndex);
    DetectFocusChange();
}

void TextEditor::SelectToPosition(Vector2 cursorPosition)
{
    const std::u16string t = Text(this);
    const int32_t len = int32_t(t.size());
    int32_t p = IndexAt(this, Vector2(cursorPosition.x + scrollOffset.x, cursorPosition.y + scrollOffset.y));
    if (!m_MouseDragSelectsWholeWords)
    {
        set_cursorIndex(p);
        return;
    }
    if (m_DblClickSnap == 0)
    {
        if (p >= m_DblClickInitPos)
        {
            if (p >= len)
                p = len - 1;
            set_cursorIndex(FindEndOfClassification(t, p, 1));
            set_selectIndex(FindEndOfClassification(t, m_DblClickInitPos - 1, -1));
        }
        else
        {
            set_cursorIndex(FindEndOfClassification(t, p, -1));
            set_selectIndex(FindEndOfClassification(t, m_DblClickInitPos, 1));
        }
        return;
    }
    if (p >= m_DblClickInitPos)
    {
        set_cursorIndex(p < len ? IndexOfEndOfLine(t, p) : len);
        set_selectIndex(LastLineFeedAtOrBefore(t, std::max(0, m_DblClickInitPos - 2)) + 1);
    }
    else
    {
        set_cursorIndex(p <= 0 ? 0 : LastLineFeedAtOrBefore(t, std::max(0, p - 2)) + 1);
        set_selectIndex(LastLineFeedAtOrBefore(t, m_DblClickInitPos));
    }
}

void TextEditor::MouseDragSelectsWholeWords(bool on)
{
    m_MouseDragSelectsWholeWords = on;
    m_DblClickInitPos = m_CursorIndex;
}

void TextEditor::SelectCurrentWord()
{
    ClearCursorPos(this);
    set_selectIndex(m_CursorIndex);
    const std::u16string t = Text(this);
    const int32_t len = int32_t(t.size());
    if (len == 0)
        return;
    int32_t cursor = std::min(m_CursorIndex, len - 1), select = std::min(m_SelectIndex, len - 1);
    if (cursor < select)
    {
        set_cursorIndex(FindEndOfClassification(t, cursor, -1));
        set_selectIndex(FindEndOfClassification(t, select, 1));
    }
    else
    {
        set_cursorIndex(FindEndOfClassification(t, cursor, 1));
        set_selectIndex(FindEndOfClassification(t, select, -1));
    }
    m_bJustSelected = true;
}

void TextEditor::SelectCurrentParagraph()
{
    ClearCursorPos(this);
    const std::u16string t = Text(this);
    if (m_CursorIndex < int32_t(t.size()))
        set_cursorIndex(IndexOfEndOfLine(t, m_CursorIndex) + 1);
    if (m_SelectIndex != 0)
        set_selectIndex(LastLineFeedAtOrBefore(t, m_SelectIndex - 1) + 1);
}

void TextEditor::UpdateScrollOffset()
{
    Ref<GUIStyle> s = StyleOf(this);
    const int32_t cursor = m_CursorIndex;
    graphicalCursorPos = s->GetCursorPixelPosition(Local(m_Position), content, cursor);
    const StyleOffset pad = s->get_padding();
    const Rect r(m_Position.m_XMin + float(pad.left), m_Position.m_YMin + float(pad.top), m_Position.m_Width - float(pad.left + pad.right),
                 m_Position.m_Height - float(pad.top + pad.bottom));
    const Vector2 size = s->CalcSize(content);
    const float contentWidth = size.x;
    const float contentHeight = s->CalcHeight(content, m_Position.m_Width);
    const float lineHeight = s->get_lineHeight();
    if (contentWidth < m_Position.m_Width)
        scrollOffset.x = 0;
    else if (m_RevealCursor)
    {
        if (graphicalCursorPos.x + 1 > scrollOffset.x + r.m_Width)
            scrollOffset.x = graphicalCursorPos.x - r.m_Width;
        if (graphicalCursorPos.x < scrollOffset.x + float(pad.left))
            scrollOffset.x = graphicalCursorPos.x - float(pad.left);
    }
    if (contentHeight < r.m_Height)
        scrollOffset.y = 0;
    else if (m_RevealCursor)
    {
        if (graphicalCursorPos.y + lineHeight > scrollOffset.y + r.m_Height + float(pad.top))
            scrollOffset.y = graphicalCursorPos.y - r.m_Height - float(pad.top) + lineHeight;
        if (graphicalCursorPos.y < scrollOffset.y + float(pad.top))
            scrollOffset.y = graphicalCursorPos.y - float(pad.top);
    }
    if (scrollOffset.y > 0 && r.m_Height > contentHeight - scrollOffset.y)
        scrollOffset.y = contentHeight - r.m_Height - float(pad.top) - float(pad.bottom);
    scrollOffset.y = std::max(0.0f, scrollOffset.y);
    m_RevealCursor = false;
}

void TextEditor::UpdateScrollOffsetIfNeeded()
{
    Ref<Event> e = Event::get_current();
    const int32_t type = e.Get() != nullptr ? e->get_type() : 8;
    if (type != 7 && type != 8)
        UpdateScrollOffset();
}

void TextEditor::DrawCursor(StringRef newText)
{
    const StringRef kept = get_text();
    int32_t c = m_CursorIndex;
    const StringRef composition = Input::get_compositionString();
    const int32_t compositionLength = composition.Get() != nullptr ? composition->length : 0;
    const std::u16string nt = newText.Get() != nullptr ? std::u16string(newText->View()) : std::u16string();
    if (compositionLength > 0)
    {
        const size_t at = std::min(size_t(c), nt.size());
        const size_t from = std::min(size_t(m_SelectIndex), nt.size());
        content->set_text(Make(nt.substr(0, at) + std::u16string(composition->View()) + nt.substr(from)));
        c += compositionLength;
    }
    else
        content->set_text(Make(nt));
    Ref<GUIStyle> s = StyleOf(this);
    graphicalCursorPos = s->GetCursorPixelPosition(Local(m_Position), content, c);
    const Vector2 offset = s->get_contentOffset();
    s->set_contentOffset(Vector2(offset.x - scrollOffset.x, offset.y - scrollOffset.y));
    s->set_Internal_clipOffset(scrollOffset);
    Input::set_compositionCursorPos(Vector2(graphicalCursorPos.x + m_Position.m_XMin - scrollOffset.x,
                                            graphicalCursorPos.y + m_Position.m_YMin + s->get_lineHeight() - scrollOffset.y));
    if (compositionLength > 0)
        s->DrawWithTextSelection(m_Position, content, controlID, m_CursorIndex, m_CursorIndex + compositionLength, true);
    else
        s->DrawWithTextSelection(m_Position, content, controlID, m_CursorIndex, m_SelectIndex);
    if (altCursorPos != -1)
        s->DrawCursor(m_Position, content, controlID, altCursorPos);
    s->set_contentOffset(offset);
    s->set_Internal_clipOffset(Vector2());
    content->set_text(kept);
}

void TextEditor::SaveBackup()
{
    oldText = get_text();
    oldPos = m_CursorIndex;
    oldSelectPos = m_SelectIndex;
}

bool TextEditor::Cut()
{
    if (isPasswordField)
        return false;
    Copy();
    return DeleteSelection();
}

void TextEditor::Copy()
{
    if (!get_hasSelection() || isPasswordField)
        return;
    GUIUtility::set_systemCopyBuffer(get_SelectedText());
}

bool TextEditor::Paste()
{
    StringRef buffer = GUIUtility::get_systemCopyBuffer();
    if (String::IsNullOrEmpty(buffer.Get()))
        return false;
    std::u16string text(buffer->View());
    if (!multiline)
        text = FlattenLineBreaks(text);
    ReplaceSelection(Make(text));
    return true;
}

// ---- moves ---------------------------------------------------------------------------------

void TextEditor::MoveLeft()
{
    if (get_hasSelection())
        SetBoth(this, Lower(this));
    else
    {
        set_cursorIndex(m_CursorIndex - 1);
        set_selectIndex(m_CursorIndex);
    }
    ClearCursorPos(this);
}

void TextEditor::MoveRight()
{
    ClearCursorPos(this);
    if (get_hasSelection())
        SetBoth(this, Upper(this));
    else
    {
        set_cursorIndex(m_CursorIndex + 1);
        DetectFocusChange();
        set_selectIndex(m_CursorIndex);
    }
}

void TextEditor::MoveUp()
{
    // The line above is found from the selection's far end, as the editor always has.
    SetBoth(this, Upper(this));
    GrabGraphicalCursorPos(this);
    graphicalCursorPos.y -= 1;
    SetBoth(this, IndexAt(this, graphicalCursorPos));
    if (m_CursorIndex <= 0)
        ClearCursorPos(this);
}

void TextEditor::MoveDown()
{
    SetBoth(this, Lower(this));
    GrabGraphicalCursorPos(this);
    graphicalCursorPos.y += StyleOf(this)->get_lineHeight() + 5;
    SetBoth(this, IndexAt(this, graphicalCursorPos));
    if (m_CursorIndex == Length(this))
        ClearCursorPos(this);
}

void TextEditor::MoveLineStart()
{
    const std::u16string t = Text(this);
    const int32_t from = Lower(this);
    SetBoth(this, from > 0 ? LastLineFeedAtOrBefore(t, from - 1) + 1 : 0);
}

void TextEditor::MoveLineEnd() { SetBoth(this, IndexOfEndOfLine(Text(this), Upper(this))); }
void TextEditor::MoveGraphicalLineStart() { SetBoth(this, GraphicalLineStart(this, Lower(this))); }
void TextEditor::MoveGraphicalLineEnd() { SetBoth(this, GraphicalLineEnd(this, Upper(this))); }
void TextEditor::MoveTextStart() { SetBoth(this, 0); }
void TextEditor::MoveTextEnd() { SetBoth(this, Length(this)); }

void TextEditor::MoveParagraphForward()
{
    set_cursorIndex(Upper(this));
    const std::u16string t = Text(this);
    if (m_CursorIndex < int32_t(t.size()))
        SetBoth(this, IndexOfEndOfLine(t, m_CursorIndex + 1));
}

void TextEditor::MoveParagraphBackward()
{
    set_cursorIndex(Lower(this));
    const std::u16string t = Text(this);
    if (m_CursorIndex > 1)
        SetBoth(this, LastLineFeedAtOrBefore(t, m_CursorIndex - 2) + 1);
    else
        SetBoth(this, 0);
}

void TextEditor::MoveWordRight()
{
    set_cursorIndex(Upper(this));
    set_cursorIndex(FindNextSeparator(Text(this), m_CursorIndex));
    set_selectIndex(m_CursorIndex);
    ClearCursorPos(this);
}

void TextEditor::MoveWordLeft()
{
    set_cursorIndex(Lower(this));
    set_cursorIndex(FindPrevSeparator(Text(this), m_CursorIndex));
    set_selectIndex(m_CursorIndex);
}

void TextEditor::MoveToStartOfNextWord()
{
    ClearCursorPos(this);
    if (get_hasSelection())
        MoveRight();
    else
        SetBoth(this, FindStartOfNextWord(Text(this), m_CursorIndex));
}

void TextEditor::MoveToEndOfPreviousWord()
{
    ClearCursorPos(this);
    if (get_hasSelection())
        MoveLeft();
    else
        SetBoth(this, FindEndOfPreviousWord(Text(this), m_CursorIndex));
}

// ---- selection -----------------------------------------------------------------------------

void TextEditor::SelectLeft()
{
    if (m_bJustSelected && m_CursorIndex > m_SelectIndex)
        std::swap(m_CursorIndex, m_SelectIndex);
    m_bJustSelected = false;
    set_cursorIndex(m_CursorIndex - 1);
}

void TextEditor::SelectRight()
{
    if (m_bJustSelected && m_CursorIndex < m_SelectIndex)
        std::swap(m_CursorIndex, m_SelectIndex);
    m_bJustSelected = false;
    set_cursorIndex(m_CursorIndex + 1);
}

void TextEditor::SelectUp()
{
    GrabGraphicalCursorPos(this);
    graphicalCursorPos.y -= 1;
    set_cursorIndex(IndexAt(this, graphicalCursorPos));
}

void TextEditor::SelectDown()
{
    GrabGraphicalCursorPos(this);
    graphicalCursorPos.y += StyleOf(this)->get_lineHeight() + 5;
    set_cursorIndex(IndexAt(this, graphicalCursorPos));
}

void TextEditor::SelectTextStart() { set_cursorIndex(0); }
void TextEditor::SelectTextEnd() { set_cursorIndex(Length(this)); }

void TextEditor::ExpandSelectGraphicalLineStart()
{
    ClearCursorPos(this);
    if (m_CursorIndex < m_SelectIndex)
        set_cursorIndex(GraphicalLineStart(this, m_CursorIndex));
    else
    {
        const int32_t old = m_CursorIndex;
        set_cursorIndex(GraphicalLineStart(this, m_SelectIndex));
        set_selectIndex(old);
    }
}

void TextEditor::ExpandSelectGraphicalLineEnd()
{
    ClearCursorPos(this);
    if (m_CursorIndex > m_SelectIndex)
        set_cursorIndex(GraphicalLineEnd(this, m_CursorIndex));
    else
    {
        const int32_t old = m_CursorIndex;
        set_cursorIndex(GraphicalLineEnd(this, m_SelectIndex));
        set_selectIndex(old);
    }
}

void TextEditor::SelectGraphicalLineStart()
{
    ClearCursorPos(this);
    set_cursorIndex(GraphicalLineStart(this, m_CursorIndex));
}

void TextEditor::SelectGraphicalLineEnd()
{
    ClearCursorPos(this);
    set_cursorIndex(GraphicalLineEnd(this, m_CursorIndex));
}

void TextEditor::SelectWordLeft()
{
    ClearCursorPos(this);
    const int32_t s = m_SelectIndex, c = m_CursorIndex;
    set_selectIndex(c);
    MoveWordLeft();
    set_selectIndex(s);
    if (s < c)
        set_cursorIndex(std::max(m_CursorIndex, s));
}

void TextEditor::SelectWordRight()
{
    ClearCursorPos(this);
    const int32_t s = m_SelectIndex, c = m_CursorIndex;
    set_selectIndex(c);
    MoveWordRight();
    set_selectIndex(s);
    if (c < s)
        set_cursorIndex(std::min(m_CursorIndex, s));
}

void TextEditor::SelectToEndOfPreviousWord()
{
    ClearCursorPos(this);
    set_cursorIndex(FindEndOfPreviousWord(Text(this), m_CursorIndex));
}

void TextEditor::SelectToStartOfNextWord()
{
    ClearCursorPos(this);
    set_cursorIndex(FindStartOfNextWord(Text(this), m_CursorIndex));
}

void TextEditor::SelectParagraphForward()
{
    ClearCursorPos(this);
    const std::u16string t = Text(this);
    const bool wasBelow = m_CursorIndex < m_SelectIndex;
    if (m_CursorIndex < int32_t(t.size()))
    {
        set_cursorIndex(IndexOfEndOfLine(t, m_CursorIndex + 1));
        if (wasBelow && m_CursorIndex > m_SelectIndex)
            set_cursorIndex(m_SelectIndex);
    }
}

void TextEditor::SelectParagraphBackward()
{
    ClearCursorPos(this);
    const std::u16string t = Text(this);
    const bool wasAbove = m_CursorIndex > m_SelectIndex;
    if (m_CursorIndex > 1)
    {
        set_cursorIndex(LastLineFeedAtOrBefore(t, m_CursorIndex - 2) + 1);
        if (wasAbove && m_CursorIndex < m_SelectIndex)
            set_cursorIndex(m_SelectIndex);
    }
    else
        SetBoth(this, 0);
}

// ---- deletions -----------------------------------------------------------------------------

bool TextEditor::Delete()
{
    if (get_hasSelection())
        return DeleteSelection();
    const std::u16string t = Text(this);
    if (m_CursorIndex >= int32_t(t.size()))
        return false;
    content->set_text(Make(t.substr(0, size_t(m_CursorIndex)) + t.substr(size_t(m_CursorIndex) + 1)));
    return true;
}

bool TextEditor::Backspace()
{
    if (get_hasSelection())
        return DeleteSelection();
    if (m_CursorIndex <= 0)
        return false;
    const std::u16string t = Text(this);
    const int32_t at = m_CursorIndex - 1;
    content->set_text(Make(t.substr(0, size_t(at)) + t.substr(size_t(m_CursorIndex))));
    SetBoth(this, at);
    ClearCursorPos(this);
    return true;
}

bool TextEditor::DeleteWordBack()
{
    if (get_hasSelection())
        return DeleteSelection();
    const std::u16string t = Text(this);
    const int32_t p = FindEndOfPreviousWord(t, m_CursorIndex);
    if (p == m_CursorIndex)
        return false;
    content->set_text(Make(t.substr(0, size_t(p)) + t.substr(size_t(m_CursorIndex))));
    SetBoth(this, p);
    return true;
}

bool TextEditor::DeleteWordForward()
{
    if (get_hasSelection())
        return DeleteSelection();
    const std::u16string t = Text(this);
    if (m_CursorIndex >= int32_t(t.size()))
        return false;
    const int32_t end = FindStartOfNextWord(t, m_CursorIndex);
    content->set_text(Make(t.substr(0, size_t(m_CursorIndex)) + t.substr(size_t(end))));
    return true;
}

bool TextEditor::DeleteLineBack()
{
    if (get_hasSelection())
        return DeleteSelection();
    const std::u16string t = Text(this);
    const int32_t start = m_CursorIndex > 0 ? LastLineFeedAtOrBefore(t, m_CursorIndex - 1) + 1 : 0;
    if (start == m_CursorIndex)
        return false;
    content->set_text(Make(t.substr(0, size_t(start)) + t.substr(size_t(m_CursorIndex))));
    SetBoth(this, start);
    return true;
}
} // namespace ZavelEngine

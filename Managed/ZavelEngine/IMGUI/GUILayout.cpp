// The layout-aware controls: the rectangle comes from the automatic layout (a dummy one in the
// layout pass), the behaviour from the plain control.
#include <algorithm>
#include <cmath>

#include "Managed/ZavelEngine/IMGUI/GUI.h"
#include "Managed/ZavelEngine/IMGUI/GUILayoutUtility.h"
#include "Managed/ZavelEngine/Input/SendMouseEvents.h"
#include "Managed/ZavelEngine/Services/TextEditor.h"
#include "Platform/Vantix/VantixException.h"
#include "Platform/Vantix/VantixRuntime.h"

using namespace Vantix;

namespace ZavelEngine
{
namespace
{
const int32_t kLayout = 8;

// The skin is looked up on each call and not cached, so a control called without a style follows
// whichever skin is current at that moment.
Ref<GUISkin> Skin() { return GUI::get_skin(); }

// False when there is no current event, so callers then take the branch that reads back an earlier
// layout.
bool InLayout()
{
    Ref<Event> e = Event::get_current();
    return e.Get() != nullptr && e->get_type() == kLayout;
}

// A grid asks for room for its widest and tallest cell in every position.
Rect GridRect(GUI::ContentArray contents, int32_t xCount, Ref<GUIStyle> style, GUILayoutOptions options)
{
    // Null contents count as zero cells, which leaves both rows and cell size at 0.
    const int32_t count = contents.Get() != nullptr ? contents->Length() : 0;
    // The lower bound of 1 keeps the division below valid when xCount is 0 or negative; the upper
    // bound avoids reserving columns that no cell fills. Ten cells with xCount 4 give 4 columns
    // and (10 + 3) / 4 = 3 rows; two cells with xCount 5 give 2 columns and 1 row.
    const int32_t columns = std::max(1, std::min(xCount, count));
    const int32_t rows = count > 0 ? (count + columns - 1) / columns : 0;
    float cellW = 0, cellH = 0;
    for (int32_t i = 0; i < count; ++i)
    {
        const Vector2 size = style->CalcSize((*contents)[i]);
        cellW = std::max(cellW, size.x);
        cellH = std::max(cellH, size.y);
    }
    const StyleOffset m = style->get_margin();
    // Margins of neighbouring cells overlap instead of adding up, so one gap is the larger of the
    // two sides.
    const float hSpace = float(std::max(m.left, m.right)), vSpace = float(std::max(m.top, m.bottom));
    // Gaps lie only between cells. Three columns of width 50 with margins 4 and 6 need 150 + 2 * 6
    // = 162.
    const float width = cellW * float(columns) + hSpace * float(std::max(0, columns - 1));
    const float height = cellH * float(rows) + vSpace * float(std::max(0, rows - 1));
    return GUILayoutUtility::GetRect(width, height, style, options);
}
} // namespace

void GUILayout::Label(StringRef text, Options options) { Label(GUIContent::Temp(text), Skin()->get_label(), options); }
void GUILayout::Label(Ref<GUIContent> content, Ref<GUIStyle> style, Options options)
{
    // The rectangle must be requested in every event, not just when drawing: the layout pass
    // records the request and later passes read results back in the same order. The same holds for
    // the controls below.
    GUI::Label(GUILayoutUtility::GetRect(content, style, options), content, style);
}

void GUILayout::Box(StringRef text, Options options) { Box(GUIContent::Temp(text), Skin()->get_box(), options); }
void GUILayout::Box(Ref<GUIContent> content, Ref<GUIStyle> style, Options options)
{
    GUI::Box(GUILayoutUtility::GetRect(content, style, options), content, style);
}

bool GUILayout::Button(StringRef text, Options options) { return Button(GUIContent::Temp(text), Skin()->get_button(), options); }
bool GUILayout::Button(Ref<GUIContent> content, Ref<GUIStyle> style, Options options)
{
    return GUI::Button(GUILayoutUtility::GetRect(content, style, options), content, style);
}

bool GUILayout::RepeatButton(StringRef text, Options options) { return RepeatButton(GUIContent::Temp(text), Skin()->get_button(), options); }
bool GUILayout::RepeatButton(Ref<GUIContent> content, Ref<GUIStyle> style, Options options)
{
    return GUI::RepeatButton(GUILayoutUtility::GetRect(content, style, options), content, style);
}

// Overloads without a length pass -1 as maxLength down to GUI::DoTextField.
StringRef GUILayout::TextField(StringRef text, Options options) { return DoTextField(text, -1, false, Skin()->get_textField(), options); }
StringRef GUILayout::TextField(StringRef text, int32_t maxLength, Ref<GUIStyle> style, Options options)
{
    return DoTextField(text, maxLength, false, style, options);
}

StringRef GUILayout::TextArea(StringRef text, Options options) { return DoTextField(text, -1, true, Skin()->get_textArea(), options); }
StringRef GUILayout::TextArea(StringRef text, int32_t maxLength, Ref<GUIStyle> style, Options options)
{
    return DoTextField(text, maxLength, true, style, options);
}

StringRef GUILayout::DoTextField(StringRef text, int32_t maxLength, bool multiline, Ref<GUIStyle> style, Options options)
{
    // The id is needed before measuring, because the size depends on whether this field has the
    // keyboard focus.
    const int32_t id = GUIUtility::GetControlID(0, 1);
    // While typing, the field measures the text with what the input method is composing.
    Ref<GUIContent> content = GUIContent::Temp(text);
    if (GUIUtility::get_keyboardControl() == id)
    {
        // With "ab" in the field and "c" being composed, the rectangle is measured for "abc", so
        // the field has room for the composition before it is committed.
        StringRef composition = Input::get_compositionString();
        if (!String::IsNullOrEmpty(composition.Get()))
            content = GUIContent::Temp(String::Concat(text.Get(), composition.Get()));
    }
    const Rect rect = GUILayoutUtility::GetRect(content, style, options);
    // The composition served only for measuring. The control must edit the plain text again,
    // otherwise the uncommitted characters would be returned to the caller as part of the value.
    if (GUIUtility::get_keyboardControl() == id)
        content = GUIContent::Temp(text);
    GUI::DoTextField(rect, id, content, multiline, maxLength, style);
    // The result is read from content after the call, so that changes GUI::DoTextField stored
    // there reach the caller.
    return content->get_text();
}

StringRef GUILayout::PasswordField(StringRef password, char16_t maskChar, Options options)
{
    return PasswordField(password, maskChar, -1, Skin()->get_textField(), options);
}

StringRef GUILayout::PasswordField(StringRef password, char16_t maskChar, int32_t maxLength, Ref<GUIStyle> style, Options options)
{
    // Measured as its mask, so the field does not reveal the length of wide letters.
    const std::u16string masked(size_t(password.Get() != nullptr ? password->length : 0), maskChar);
    // A password of 8 characters with the mask '*' is measured as eight asterisks, and a null one
    // as empty text. The real password is handed on only to the control itself.
    const Rect rect = GUILayoutUtility::GetRect(GUIContent::Temp(String::FromUTF16(masked.data(), int32_t(masked.size()))), style, options);
    return GUI::PasswordField(rect, password, maskChar, maxLength, style);
}

bool GUILayout::Toggle(bool value, StringRef text, Options options) { return Toggle(value, GUIContent::Temp(text), Skin()->get_toggle(), options); }
bool GUILayout::Toggle(bool value, Ref<GUIContent> content, Ref<GUIStyle> style, Options options)
{
    return GUI::Toggle(GUILayoutUtility::GetRect(content, style, options), value, content, style);
}

int32_t GUILayout::Toolbar(int32_t selected, ContentArray contents, Options options)
{
    return Toolbar(selected, contents, Skin()->get_button(), options);
}
int32_t GUILayout::Toolbar(int32_t selected, ContentArray contents, Ref<GUIStyle> style, Options options)
{
    // Passing the number of entries as xCount makes GridRect reserve a single row; without entries
    // it asks for a size of 0 by 0.
    const int32_t count = contents.Get() != nullptr ? contents->Length() : 0;
    return GUI::Toolbar(GridRect(contents, count, style, options), selected, contents, style);
}

int32_t GUILayout::SelectionGrid(int32_t selected, ContentArray contents, int32_t xCount, Options options)
{
    return SelectionGrid(selected, contents, xCount, Skin()->get_button(), options);
}
int32_t GUILayout::SelectionGrid(int32_t selected, ContentArray contents, int32_t xCount, Ref<GUIStyle> style, Options options)
{
    // GridRect and the grid get the same contents, xCount and style, so that the reserved space
    // matches the cells drawn in it.
    return GUI::SelectionGrid(GridRect(contents, xCount, style, options), selected, contents, xCount, style);
}

float GUILayout::HorizontalSlider(float value, float leftValue, float rightValue, Options options)
{
    return HorizontalSlider(value, leftValue, rightValue, Skin()->GetSlot(GUISkin::kHorizontalSlider),
                            Skin()->GetSlot(GUISkin::kHorizontalSliderThumb), options);
}
float GUILayout::HorizontalSlider(float value, float leftValue, float rightValue, Ref<GUIStyle> slider, Ref<GUIStyle> thumb,
                                  Options options)
{
    // The letters are never drawn. They are a sample that gives the slider a natural width in its
    // own style, while the options can still change it.
    const Rect rect = GUILayoutUtility::GetRect(GUIContent::Temp(Str("mmmm")), slider, options);
    return GUI::HorizontalSlider(rect, value, leftValue, rightValue, slider, thumb);
}

float GUILayout::VerticalSlider(float value, float topValue, float bottomValue, Options options)
{
    return VerticalSlider(value, topValue, bottomValue, Skin()->GetSlot(GUISkin::kVerticalSlider), Skin()->GetSlot(GUISkin::kVerticalSliderThumb),
                          options);
}
float GUILayout::VerticalSlider(float value, float topValue, float bottomValue, Ref<GUIStyle> slider, Ref<GUIStyle> thumb, Options options)
{
    // Line breaks serve as the sample here, since a vertical bar needs a natural height rather
    // than a width.
    const Rect rect = GUILayoutUtility::GetRect(GUIContent::Temp(Str("\n\n\n\n\n")), slider, options);
    return GUI::VerticalSlider(rect, value, topValue, bottomValue, slider, thumb);
}

float GUILayout::HorizontalScrollbar(float value, float size, float leftValue, float rightValue, Options options)
{
    return HorizontalScrollbar(value, size, leftValue, rightValue, Skin()->GetSlot(GUISkin::kHorizontalScrollbar), options);
}
float GUILayout::HorizontalScrollbar(float value, float size, float leftValue, float rightValue, Ref<GUIStyle> style, Options options)
{
    const Rect rect = GUILayoutUtility::GetRect(GUIContent::Temp(Str("mmmm")), style, options);
    return GUI::HorizontalScrollbar(rect, value, size, leftValue, rightValue, style);
}

float GUILayout::VerticalScrollbar(float value, float size, float topValue, float bottomValue, Options options)
{
    return VerticalScrollbar(value, size, topValue, bottomValue, Skin()->GetSlot(GUISkin::kVerticalScrollbar), options);
}
float GUILayout::VerticalScrollbar(float value, float size, float topValue, float bottomValue, Ref<GUIStyle> style, Options options)
{
    // Four line breaks against the five of the vertical slider, so with equal styles the scrollbar
    // asks for less height.
    const Rect rect = GUILayoutUtility::GetRect(GUIContent::Temp(Str("\n\n\n\n")), style, options);
    return GUI::VerticalScrollbar(rect, value, size, topValue, bottomValue, style);
}

// With neither content nor style the group only arranges its children and draws nothing itself.
Ref<GUILayoutGroup> GUILayout::BeginHorizontal(GUILayoutOptions options) { return BeginHorizontal(GUIContent::none(), GUIStyle::none(), options); }

Ref<GUILayoutGroup> GUILayout::BeginHorizontal(Ref<GUIContent> content, Ref<GUIStyle> style, GUILayoutOptions options)
{
    // The call is made in every pass, and each call needs a matching end call so that later
    // controls go back to the enclosing group.
    Ref<GUILayoutGroup> g = GUILayoutUtility::BeginLayoutGroup(style, options, ClassOf<GUILayoutGroup>());
    g->isVertical = false;
    // The comparison is by object identity: a different style object counts as a style even if it
    // looks empty. Either a style or some content is enough to draw the box, and it is drawn now
    // so that it lies behind the children.
    if (style.Get() != GUIStyle::none().Get() || content.Get() != GUIContent::none().Get())
        GUI::Box(g->rect, content, style);
    return g;
}

Ref<GUILayoutGroup> GUILayout::BeginVertical(GUILayoutOptions options) { return BeginVertical(GUIContent::none(), GUIStyle::none(), options); }

Ref<GUILayoutGroup> GUILayout::BeginVertical(Ref<GUIContent> content, Ref<GUIStyle> style, GUILayoutOptions options)
{
    Ref<GUILayoutGroup> g = GUILayoutUtility::BeginLayoutGroup(style, options, ClassOf<GUILayoutGroup>());
    g->isVertical = true;
    // Only the style decides here; content passed together with GUIStyle::none() draws no box.
    if (style.Get() != GUIStyle::none().Get())
        GUI::Box(g->rect, content, style);
    return g;
}

void GUILayout::BeginArea(Rect screenRect) { BeginArea(screenRect, GUIContent::none(), GUIStyle::none()); }

void GUILayout::BeginArea(Rect screenRect, Ref<GUIContent> content, Ref<GUIStyle> style)
{
    GUIUtility::CheckOnGUI();
    // An area is a free group: laid out on its own at the end of the layout pass.
    Ref<GUILayoutCache> c = GUILayoutUtility::current();
    Ref<GUILayoutGroup> g;
    // The layout pass creates the group and stores it in windows; other events fetch the stored
    // groups by position. Areas must therefore be opened in the same order in every event.
    if (InLayout())
    {
        g = GUILayoutGroup::Create();
        g->set_style(style);
        c->windows->Add(g);
        // Children are arranged from 0,0 because GUI::BeginGroup below already moves the origin to
        // the corner of the area. Without this the offset would be applied twice.
        g->resetCoords = true;
        // An equal minimum and maximum pin the size to the caller's rectangle. A non-zero maximum
        // also makes the measuring code set the group's stretch to 0.
        g->minWidth = g->maxWidth = screenRect.m_Width;
        g->minHeight = g->maxHeight = screenRect.m_Height;
        g->rect = Rect(screenRect.m_XMin, screenRect.m_YMin, g->rect.m_Width, g->rect.m_Height);
    }
    else
    {
        Ref<GUILayoutElement> next = c->windows->GetNext();
        // The entry found at this position may come from something other than a group if the calls
        // differ from those of the layout pass; stopping here prevents the cast below from
        // misreading it.
        if (!IsInstanceOf(reinterpret_cast<RtObject*>(next.Get()), ClassOf<GUILayoutGroup>()))
            Throw<System::ArgumentException>("GUILayout: Mismatched LayoutGroup in BeginArea");
        g = next.As<GUILayoutGroup>();
        // The same group is read again in each later event, so its children have to be handed out
        // from the first one.
        g->ResetCursor();
    }
    // From here to EndArea, this group is the one that receives the layout requests; being on the
    // stack lets EndLayoutGroup return to the group before it.
    c->layoutGroups->Add(g);
    c->topLevel = g;
    GUI::BeginGroup(Rect(screenRect.m_XMin, screenRect.m_YMin, screenRect.m_Width, screenRect.m_Height), content, style);
}

void GUILayout::EndArea()
{
    GUIUtility::CheckOnGUI();
    // BeginArea opened two things, the GUI group and the layout group, and both have to be closed.
    // Each BeginArea needs exactly one EndArea.
    GUI::EndGroup();
    GUILayoutUtility::EndLayoutGroup();
}

Vector2 GUILayout::BeginScrollView(Vector2 scrollPosition, Options options)
{
    Ref<GUISkin> skin = Skin();
    // The two false values mean that neither bar is forced to show.
    return BeginScrollView(scrollPosition, false, false, skin->GetSlot(GUISkin::kHorizontalScrollbar),
                           skin->GetSlot(GUISkin::kVerticalScrollbar), skin->GetSlot(GUISkin::kScrollView), options);
}

Vector2 GUILayout::BeginScrollView(Vector2 scrollPosition, bool alwaysShowHorizontal, bool alwaysShowVertical,
                                   Ref<GUIStyle> horizontalScrollbar, Ref<GUIStyle> verticalScrollbar, Ref<GUIStyle> background,
                                   Options options)
{
    GUIUtility::CheckOnGUI();
    // No options are passed here; they are applied by hand below, after the defaults they may
    // override.
    Ref<GUIScrollLayoutGroup> g =
        GUILayoutUtility::BeginLayoutGroup(background, nullptr, ClassOf<GUIScrollLayoutGroup>()).As<GUIScrollLayoutGroup>();
    if (InLayout())
    {
        g->resetCoords = true;
        g->isVertical = true;
        // By default a scroll view takes spare room on both axes. ApplyOptions must come
        // afterwards, or these values would overwrite a stretch chosen by the caller.
        g->stretchWidth = 1;
        g->stretchHeight = 1;
        g->verticalScrollbar = verticalScrollbar;
        g->horizontalScrollbar = horizontalScrollbar;
        // A vertical bar that is forced to show has its width held back from the children from the
        // first arrangement on.
        g->needsVerticalScrollbar = alwaysShowVertical;
        g->needsHorizontalScrollbar = alwaysShowHorizontal;
        if (options.Get() != nullptr)
            g->ApplyOptions(options);
    }
    // g->rect is the visible window and clientWidth by clientHeight is the content. A view 200
    // high over content 500 high can scroll by 300.
    return GUI::BeginScrollView(g->rect, scrollPosition, Rect(0, 0, g->clientWidth, g->clientHeight), alwaysShowHorizontal,
                                alwaysShowVertical, horizontalScrollbar, verticalScrollbar, background);
}

void GUILayout::EndScrollView()
{
    GUILayoutUtility::EndLayoutGroup();
    GUI::EndScrollView(true);
}

Rect GUILayout::Window(int32_t id, Rect screenRect, DelegateRef<void(int32_t)> func, StringRef text)
{
    // The caller's rectangle is passed on unchanged; the window takes no space in the current
    // layout group.
    return GUI::Window(id, screenRect, func, text);
}
} // namespace ZavelEngine

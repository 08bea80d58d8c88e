// Automatic layout groups of the immediate-mode GUI: a group stacks its children horizontally or
// vertically, measures them (widths first, then heights, so wrapped text knows its width) and
// shares its own rectangle out among them with margin collapsing, padding, spacing, stretching
// and half-to-even rounding.
#pragma once

#include "Managed/ZavelEngine/Text/GUILayoutElement.h"
#include "Platform/Vantix/VantixCollections.h"

namespace ZavelEngine
{
// The style of GUILayout spaces: children with it take part in sizes but not in margins.
Ref<GUIStyle> GUILayoutSpaceStyle();

struct GUILayoutGroup : GUILayoutElement
{
    VANTIX_OBJECT(GUILayoutGroup);
    using EntryList = System::Collections::Generic::List<Ref<GUILayoutElement>>;
    VANTIX_FIELD(Ref<EntryList>, entries);
    VANTIX_FIELD(bool, isVertical) = true;
    VANTIX_FIELD(bool, resetCoords) = false;
    VANTIX_FIELD(float, spacing) = 0;
    VANTIX_FIELD(bool, sameSize) = true;
    VANTIX_FIELD(bool, isWindow) = false;
    VANTIX_FIELD(int32_t, windowID) = -1;
    VANTIX_FIELD(int32_t, m_Cursor, Vantix::kFieldPrivate) = 0;
    VANTIX_FIELD(int32_t, m_StretchableCountX, Vantix::kFieldPrivate) = 100;
    VANTIX_FIELD(int32_t, m_StretchableCountY, Vantix::kFieldPrivate) = 100;
    VANTIX_FIELD(bool, m_UserSpecifiedWidth, Vantix::kFieldPrivate) = false;
    VANTIX_FIELD(bool, m_UserSpecifiedHeight, Vantix::kFieldPrivate) = false;
    VANTIX_FIELD(float, m_ChildMinWidth, Vantix::kFieldPrivate) = 100;
    VANTIX_FIELD(float, m_ChildMaxWidth, Vantix::kFieldPrivate) = 100;
    VANTIX_FIELD(float, m_ChildMinHeight, Vantix::kFieldPrivate) = 100;
    VANTIX_FIELD(float, m_ChildMaxHeight, Vantix::kFieldPrivate) = 100;
    VANTIX_FIELD(int32_t, m_MarginLeft, Vantix::kFieldPrivate) = 0;
    VANTIX_FIELD(int32_t, m_MarginRight, Vantix::kFieldPrivate) = 0;
    VANTIX_FIELD(int32_t, m_MarginTop, Vantix::kFieldPrivate) = 0;
    VANTIX_FIELD(int32_t, m_MarginBottom, Vantix::kFieldPrivate) = 0;

    static Ref<GUILayoutGroup> Create();
    // Sets up a freshly allocated group (subclasses call it from their own Create).
    void InitGroup();

    void Add(Ref<GUILayoutElement> entry) { entries->Add(entry); }
    void ResetCursor() { m_Cursor = 0; }
    // The next entry of a non-layout pass; ArgumentException past the end (layout is aborted).
    Ref<GUILayoutElement> GetNext();
    // The element's debug text, then each entry's on its own line, indented, between marks.
    Vantix::StringRef ToString();

    VANTIX_OVERRIDE(StyleOffset, GetMargin, ());
    VANTIX_OVERRIDE(void, ApplyStyleSettings, (Ref<GUIStyle> style));
    VANTIX_OVERRIDE(void, ApplyOptions, (GUILayoutOptions options));
    VANTIX_OVERRIDE(void, CalcWidth, ());
    VANTIX_OVERRIDE(void, CalcHeight, ());
    VANTIX_OVERRIDE(void, SetHorizontal, (float x, float width));
    VANTIX_OVERRIDE(void, SetVertical, (float y, float height));

    // The group's own steps, which the scroll group reuses around its own.
    void GroupCalcWidth();
    void GroupCalcHeight();
    void GroupSetHorizontal(float x, float width);
    void GroupSetVertical(float y, float height);
};

// The group of a scroll view: may be smaller than its content and keeps room for scroll bars.
struct GUIScrollLayoutGroup : GUILayoutGroup
{
    VANTIX_OBJECT(GUIScrollLayoutGroup);
    VANTIX_FIELD(float, calcMinWidth) = 0;
    VANTIX_FIELD(float, calcMaxWidth) = 0;
    VANTIX_FIELD(float, calcMinHeight) = 0;
    VANTIX_FIELD(float, calcMaxHeight) = 0;
    VANTIX_FIELD(float, clientWidth) = 0;
    VANTIX_FIELD(float, clientHeight) = 0;
    VANTIX_FIELD(bool, allowHorizontalScroll) = true;
    VANTIX_FIELD(bool, allowVerticalScroll) = true;
    VANTIX_FIELD(bool, needsHorizontalScrollbar) = false;
    VANTIX_FIELD(bool, needsVerticalScrollbar) = false;
    VANTIX_FIELD(Ref<GUIStyle>, horizontalScrollbar);
    VANTIX_FIELD(Ref<GUIStyle>, verticalScrollbar);

    static Ref<GUIScrollLayoutGroup> Create();
    VANTIX_OVERRIDE(void, CalcWidth, ());
    VANTIX_OVERRIDE(void, CalcHeight, ());
    VANTIX_OVERRIDE(void, SetHorizontal, (float x, float width));
    VANTIX_OVERRIDE(void, SetVertical, (float y, float height));
};

// Nearest integer, halves to the even one (0.5 -> 0, 1.5 -> 2, -0.5 -> 0).
float GUILayoutRound(float value);
} // namespace ZavelEngine

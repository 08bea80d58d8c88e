// The immediate-mode GUI's automatic layout entries, as far as word-wrapped content needs them:
// the entry base (its size limits, rectangle and style), the style's two measurements and the
// content record. The layout calls every entry's width pass, assigns widths, then calls the
// height passes. The style measures through the GUI module's internal calls, which raise
// MissingMethodException while the engine has no GUI module.
#pragma once

#include "Managed/ZavelEngine/Math/Geometry.h"
#include "Platform/Vantix/VantixObject.h"
#include "Platform/Vantix/VantixString.h"

namespace ZavelEngine
{
using Vantix::Ref;

struct GUIContent : System::Object
{
    VANTIX_OBJECT(GUIContent);
    VANTIX_FIELD(Vantix::StringRef, m_Text, Vantix::kFieldPrivate);
    VANTIX_FIELD(Ref<System::Object>, m_Image, Vantix::kFieldPrivate);
    VANTIX_FIELD(Vantix::StringRef, m_Tooltip, Vantix::kFieldPrivate);

    static Ref<GUIContent> Create(Vantix::StringRef text);
    Vantix::StringRef get_text() const { return m_Text; }
};

struct GUIStyle : System::Object
{
    VANTIX_OBJECT(GUIStyle);
    VANTIX_FIELD(void*, m_Ptr, Vantix::kFieldPrivate) = nullptr;

    // The narrowest and widest width the content can take in this style.
    void CalcMinMaxWidth(Ref<GUIContent> content, float& minWidth, float& maxWidth);
    // The content's height at the given width.
    float CalcHeight(Ref<GUIContent> content, float width);
};

struct GUILayoutEntry : System::Object
{
    VANTIX_OBJECT(GUILayoutEntry);
    VANTIX_FIELD(float, minWidth) = 0;
    VANTIX_FIELD(float, maxWidth) = 0;
    VANTIX_FIELD(float, minHeight) = 0;
    VANTIX_FIELD(float, maxHeight) = 0;
    VANTIX_FIELD(Rect, rect);
    VANTIX_FIELD(Ref<GUIStyle>, m_Style, Vantix::kFieldPrivate);

    VANTIX_VIRTUAL(void, CalcWidth, ()) {}
    VANTIX_VIRTUAL(void, CalcHeight, ()) {}
};

// The entry of content whose height depends on its width (word-wrapped text). A forced height
// of 0 is not forced.
struct GUIWordWrapEntry : GUILayoutEntry
{
    VANTIX_OBJECT(GUIWordWrapEntry);
    VANTIX_FIELD(Ref<GUIContent>, m_Content, Vantix::kFieldPrivate);
    VANTIX_FIELD(float, m_ForcedMinHeight, Vantix::kFieldPrivate) = 0;
    VANTIX_FIELD(float, m_ForcedMaxHeight, Vantix::kFieldPrivate) = 0;

    static Ref<GUIWordWrapEntry> Create(Ref<GUIStyle> style, Ref<GUIContent> content, float minWidth, float maxWidth,
                                        float forcedMinHeight, float forcedMaxHeight);
    VANTIX_OVERRIDE(void, CalcWidth, ());
    VANTIX_OVERRIDE(void, CalcHeight, ());
};
} // namespace ZavelEngine

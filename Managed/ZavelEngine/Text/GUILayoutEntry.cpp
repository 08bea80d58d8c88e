#include "Managed/ZavelEngine/Text/GUILayoutEntry.h"

#include "Managed/ZavelEngine/ZavelEngineRegistration.h"
#include "Platform/Vantix/VantixInternalCalls.h"
#include "Platform/Vantix/VantixMetadata.h"

using namespace Vantix;

namespace ZavelEngine
{
Ref<GUIContent> GUIContent::Create(StringRef text)
{
    Ref<GUIContent> c = New<GUIContent>();
    c->m_Text = text;
    return c;
}

void GUIStyle::CalcMinMaxWidth(Ref<GUIContent> content, float& minWidth, float& maxWidth)
{
    VANTIX_ICALL(void (*)(void*, RtObject*, float*, float*),
                 "ZavelEngine.GUIStyle::Internal_CalcMinMaxWidth(System.IntPtr,ZavelEngine.GUIContent,System.Single&,System.Single&)")(
        m_Ptr, reinterpret_cast<RtObject*>(content.Get()), &minWidth, &maxWidth);
}

float GUIStyle::CalcHeight(Ref<GUIContent> content, float width)
{
    return VANTIX_ICALL(float (*)(void*, RtObject*, float),
                        "ZavelEngine.GUIStyle::Internal_CalcHeight(System.IntPtr,ZavelEngine.GUIContent,System.Single)")(
        m_Ptr, reinterpret_cast<RtObject*>(content.Get()), width);
}

Ref<GUIWordWrapEntry> GUIWordWrapEntry::Create(Ref<GUIStyle> style, Ref<GUIContent> content, float minWidth, float maxWidth,
                                               float forcedMinHeight, float forcedMaxHeight)
{
    Ref<GUIWordWrapEntry> e = New<GUIWordWrapEntry>();
    e->m_Style = style;
    e->m_Content = content;
    e->minWidth = minWidth;
    e->maxWidth = maxWidth;
    e->m_ForcedMinHeight = forcedMinHeight;
    e->m_ForcedMaxHeight = forcedMaxHeight;
    // Forced heights stand from the start; the height pass leaves both alone when both are set.
    e->minHeight = forcedMinHeight;
    e->maxHeight = forcedMaxHeight;
    return e;
}

void GUIWordWrapEntry::CalcWidthImpl()
{
    if (minWidth != 0 && maxWidth != 0)
        return;
    float lo = 0, hi = 0;
    m_Style->CalcMinMaxWidth(m_Content, lo, hi);
    if (minWidth == 0)
        minWidth = lo;
    if (maxWidth == 0)
        maxWidth = hi;
}

void GUIWordWrapEntry::CalcHeightImpl()
{
    if (m_ForcedMinHeight != 0 && m_ForcedMaxHeight != 0)
        return;
    const float h = m_Style->CalcHeight(m_Content, rect.m_Width);
    minHeight = m_ForcedMinHeight != 0 ? m_ForcedMinHeight : h;
    maxHeight = m_ForcedMaxHeight != 0 ? m_ForcedMaxHeight : h;
}
} // namespace ZavelEngine

using namespace ZavelEngine;

VANTIX_DEFINE(GUIContent, System::Object, "ZavelEngine.dll", "ZavelEngine", "GUIContent", kTypePublic) {}
VANTIX_DEFINE(GUIStyle, System::Object, "ZavelEngine.dll", "ZavelEngine", "GUIStyle", kTypePublic | kTypeSealed) {}
VANTIX_DEFINE(GUILayoutEntry, System::Object, "ZavelEngine.dll", "ZavelEngine", "GUILayoutEntry", 0) {}
VANTIX_DEFINE(GUIWordWrapEntry, GUILayoutEntry, "ZavelEngine.dll", "ZavelEngine", "GUIWordWrapEntry", kTypeSealed) {}

void RegisterZavelEngineTextClasses()
{
    RegisterManagedClass<GUIContent>();
    RegisterManagedClass<GUIStyle>();
    RegisterManagedClass<GUILayoutEntry>();
    RegisterManagedClass<GUIWordWrapEntry>();
}

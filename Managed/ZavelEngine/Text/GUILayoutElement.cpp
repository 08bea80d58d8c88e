/*
 * Builds the contents, styles and layout elements of the immediate-mode GUI and registers their
 * managed classes. A style's data sits in a native record behind m_Ptr, and its measurements,
 * sizes and offsets are reached through internal calls found by name. An element gets its limits
 * first, then the style's stretch settings, then any options, so a later step can overwrite an
 * earlier one. For wrapped text the width pass must come before the height pass, which measures at
 * the width already stored in the rectangle. Temporary contents and the empty style are shared
 * static instances, so a change to one is seen by every holder.
 */
#include "Managed/ZavelEngine/Text/GUILayoutElement.h"

#include "Managed/ZavelEngine/Rendering/Rendering.h"
#include "Managed/ZavelEngine/ZavelEngineRegistration.h"
#include "Platform/Vantix/VantixInternalCalls.h"
#include "Platform/Vantix/VantixException.h"
#include "Platform/Vantix/VantixMetadata.h"
#include "Platform/Vantix/VantixRuntime.h"

#include <algorithm>
#include <cstdio>
#include <string>

using namespace Vantix;

namespace ZavelEngine
{
// The strings start as the empty string object rather than null; the image reference stays null.
Ref<GUIContent> GUIContent::Create()
{
    Ref<GUIContent> c = New<GUIContent>();
    c->m_Text = System::String::Empty();
    c->m_Tooltip = System::String::Empty();
    return c;
}

// The text is stored as given, so a null argument replaces the empty string set by Create().
Ref<GUIContent> GUIContent::Create(StringRef text)
{
    Ref<GUIContent> c = Create();
    c->m_Text = text;
    return c;
}

// Copies the three references, not what they point to. Later assignments to the fields of the
// source do not reach the copy, which is what lets an element keep content that came from Temp.
Ref<GUIContent> GUIContent::Copy(Ref<GUIContent> other)
{
    Ref<GUIContent> c = Create();
    c->m_Text = other->m_Text;
    c->m_Image = other->m_Image;
    c->m_Tooltip = other->m_Tooltip;
    return c;
}

namespace
{
// The shared instances (statics: the collector sees them), made together on first use.
// gc-visible: its one instance is static (s_Content)
struct ContentStatics
{
    // Text and image have an instance each, so a temporary text and a temporary image can be in
    // use together.
    Ref<GUIContent> text, image, textImage, none;
};
ContentStatics s_Content;
ContentStatics& Statics()
{
    // The last one made is the one tested: if an allocation raises part way, the next call makes
    // the whole set again.
    if (s_Content.none.Get() == nullptr)
    {
        s_Content.text = GUIContent::Create();
        s_Content.image = GUIContent::Create();
        s_Content.textImage = GUIContent::Create();
        s_Content.none = GUIContent::Create(System::String::Empty());
    }
    return s_Content;
}

// Made by GUIStyle::none() on first use and then shared.
Ref<GUIStyle> s_NoneStyle;

// The native record is four integers in the order left, right, top, bottom. They are copied, so
// the result does not follow later changes to the style; a null record gives four zeros.
StyleOffset ReadOffset(GUIStyle* style, int32_t index)
{
    auto* native = static_cast<const int32_t*>(VANTIX_ICALL(void* (*)(RtObject*, int32_t),
                                                            "ZavelEngine.GUIStyle::GetRectOffsetPtr(System.Int32)")(style, index));
    StyleOffset o;
    if (native != nullptr)
    {
        o.left = native[0];
        o.right = native[1];
        o.top = native[2];
        o.bottom = native[3];
    }
    return o;
}

void WriteOffset(GUIStyle* style, int32_t index, const StyleOffset& value)
{
    // Same field order as ReadOffset expects. The array lives only for the length of the call, so
    // the native side has to copy from it.
    const int32_t record[4] = {value.left, value.right, value.top, value.bottom};
    VANTIX_ICALL(void (*)(RtObject*, int32_t, const void*), "ZavelEngine.GUIStyle::AssignRectOffset(System.Int32,System.IntPtr)")(
        style, index, record);
}
} // namespace

// Rewrites the one shared text instance: after Temp("a") and then Temp("b"), both results are the
// same object and read "b". Anything that outlives the control call needs GUIContent::Copy.
Ref<GUIContent> GUIContent::Temp(StringRef text)
{
    Ref<GUIContent> c = Statics().text;
    c->m_Text = text;
    c->m_Tooltip = System::String::Empty();
    return c;
}

Ref<GUIContent> GUIContent::Temp(Ref<Texture> image)
{
    Ref<GUIContent> c = Statics().image;
    c->m_Image = image.As<System::Object>();
    c->m_Tooltip = System::String::Empty();
    return c;
}

// Lets go of the last text and texture so that these statics no longer keep them alive. The
// instances themselves stay, so references to them remain valid, but their text is now null rather
// than empty until the next Temp. The none instance is not touched.
void GUIContent::ClearStaticCache()
{
    ContentStatics& s = Statics();
    s.text->m_Text = nullptr;
    s.text->m_Tooltip = System::String::Empty();
    s.image->m_Image = nullptr;
    s.image->m_Tooltip = System::String::Empty();
    s.textImage->m_Text = nullptr;
    s.textImage->m_Image = nullptr;
}

Ref<GUIContent> GUIContent::none() { return Statics().none; }

// Looked up, not raised for: without the GUI module a style has no record until Create asks.
GUIStyle::GUIStyle()
{
    if (const void* init = LookupInternalCall("ZavelEngine.GUIStyle::Init"))
        reinterpret_cast<void (*)(RtObject*)>(const_cast<void*>(init))(this);
}

// The constructor has normally made the record already. Only when it found no Init is m_Ptr still
// null, and then this call raises instead of handing out a style without a record.
Ref<GUIStyle> GUIStyle::Create()
{
    Ref<GUIStyle> style = New<GUIStyle>();
    if (style->m_Ptr == nullptr)
        VANTIX_ICALL(void (*)(RtObject*), "ZavelEngine.GUIStyle::Init()")(style.Get());
    return style;
}

// If Create raises, the static stays null and the next call tries again. Setting a property on the
// result changes the style of every element that was made without one.
Ref<GUIStyle> GUIStyle::none()
{
    if (s_NoneStyle.Get() == nullptr)
        s_NoneStyle = Create();
    return s_NoneStyle;
}

void GUIStyle::Finalize()
{
    // A style made while the GUI module was absent has no record to release.
    if (m_Ptr == nullptr)
        return;
    // Looked up, not raised for: a finaliser may run after the module's calls are gone.
    if (const void* cleanup = LookupInternalCall("ZavelEngine.GUIStyle::Cleanup"))
        reinterpret_cast<void (*)(RtObject*)>(const_cast<void*>(cleanup))(this);
}

// The native side gets the record pointer rather than the wrapper, and writes both results
// straight into the caller's variables.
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

// A fixed height of 0 means none is set. Any other value settles the answer at once, and the two
// further calls are not made. Otherwise the text must wrap and the image position must not be 2.
bool GUIStyle::get_isHeightDependantOnWidth()
{
    return get_fixedHeight() == 0 && VANTIX_ICALL(int32_t (*)(RtObject*), "ZavelEngine.GUIStyle::get_wordWrap()")(this) != 0 &&
           VANTIX_ICALL(int32_t (*)(RtObject*), "ZavelEngine.GUIStyle::get_imagePosition()")(this) != 2;
}

// The indices 1 and 2 here and in the setters are kMargin and kPadding of GUIStyle::Offset;
// renumbering that enum would break the match.
StyleOffset GUIStyle::get_margin() { return ReadOffset(this, 1); }
StyleOffset GUIStyle::get_padding() { return ReadOffset(this, 2); }
void GUIStyle::set_margin(const StyleOffset& value) { WriteOffset(this, 1, value); }
void GUIStyle::set_padding(const StyleOffset& value) { WriteOffset(this, 2, value); }
float GUIStyle::get_fixedWidth() { return VANTIX_ICALL(float (*)(RtObject*), "ZavelEngine.GUIStyle::get_fixedWidth()")(this); }
float GUIStyle::get_fixedHeight() { return VANTIX_ICALL(float (*)(RtObject*), "ZavelEngine.GUIStyle::get_fixedHeight()")(this); }
void GUIStyle::set_fixedWidth(float v) { VANTIX_ICALL(void (*)(RtObject*, float), "ZavelEngine.GUIStyle::set_fixedWidth(System.Single)")(this, v); }
void GUIStyle::set_fixedHeight(float v) { VANTIX_ICALL(void (*)(RtObject*, float), "ZavelEngine.GUIStyle::set_fixedHeight(System.Single)")(this, v); }
// Booleans cross the internal calls as 32-bit integers: nonzero reads as true, and the setters
// send 1 or 0.
bool GUIStyle::get_stretchWidth() { return VANTIX_ICALL(int32_t (*)(RtObject*), "ZavelEngine.GUIStyle::get_stretchWidth()")(this) != 0; }
bool GUIStyle::get_stretchHeight() { return VANTIX_ICALL(int32_t (*)(RtObject*), "ZavelEngine.GUIStyle::get_stretchHeight()")(this) != 0; }
void GUIStyle::set_stretchWidth(bool v)
{
    VANTIX_ICALL(void (*)(RtObject*, int32_t), "ZavelEngine.GUIStyle::set_stretchWidth(System.Boolean)")(this, v ? 1 : 0);
}
void GUIStyle::set_stretchHeight(bool v)
{
    VANTIX_ICALL(void (*)(RtObject*, int32_t), "ZavelEngine.GUIStyle::set_stretchHeight(System.Boolean)")(this, v ? 1 : 0);
}

// Nothing checks the boxed value against the type. ApplyOptionsImpl unboxes by type alone, so size
// limits must come from Float and stretch weights from Int.
Ref<GUILayoutOption> GUILayoutOption::Create(int32_t type, Ref<System::Object> value)
{
    Ref<GUILayoutOption> o = New<GUILayoutOption>();
    o->type = type;
    o->value = value;
    return o;
}
Ref<GUILayoutOption> GUILayoutOption::Float(int32_t type, float value)
{
    return Create(type, Ref<System::Object>(reinterpret_cast<System::Object*>(Box(value))));
}
Ref<GUILayoutOption> GUILayoutOption::Int(int32_t type, int32_t value)
{
    return Create(type, Ref<System::Object>(reinterpret_cast<System::Object*>(Box(value))));
}

void GUILayoutElement::Init(float minW, float maxW, float minH, float maxH)
{
    minWidth = minW;
    maxWidth = maxW;
    minHeight = minH;
    maxHeight = maxH;
}

Ref<GUILayoutElement> GUILayoutElement::Create(float minW, float maxW, float minH, float maxH, Ref<GUIStyle> style)
{
    Ref<GUILayoutElement> e = New<GUILayoutElement>();
    e->Init(minW, maxW, minH, maxH);
    e->ApplyStyleSettings(style.Get() != nullptr ? style : GUIStyle::none());
    return e;
}

Ref<GUILayoutElement> GUILayoutElement::Create(float minW, float maxW, float minH, float maxH, Ref<GUIStyle> style,
                                           GUILayoutOptions options)
{
    // Tested before anything is allocated; unlike the overload above, this one does not fall back
    // to the empty style.
    if (style.Get() == nullptr)
        Throw<System::NullReferenceException>();
    Ref<GUILayoutElement> e = New<GUILayoutElement>();
    e->Init(minW, maxW, minH, maxH);
    e->ApplyStyleSettings(style);
    // Options go last so that they win over the arguments and the style: limits 0-100 with a fixed
    // width of 50 end as 50-50 with stretch 0.
    e->ApplyOptions(options);
    return e;
}

// Recomputes both stretch weights from the new style, so weights that came from options are lost;
// the limits stay as they are.
void GUILayoutElement::set_style(Ref<GUIStyle> style) { ApplyStyleSettings(style); }

// One counter for all elements, handed out by reference: whoever raises it while printing children
// must lower it by the same amount afterwards.
int32_t& GUILayoutElement::DebugIndent()
{
    static int32_t s_Indent = 0;
    return s_Indent;
}

std::string GUILayoutElement::DebugText()
{
    StringRef name = m_Style.Get() != nullptr ? m_Style->get_name() : StringRef();
    // Three cases: no style, a style with a name, and a style whose name is null, which prints as
    // nothing.
    const std::string styleName = m_Style.Get() == nullptr ? "(no style)" : name.Get() != nullptr ? name->ToUTF8() : std::string();
    char limits[256];
    // The rectangle holds origin and size, so the far edges are sums: x 10 with width 50 prints as
    // 10-60. Longer text is cut to fit the buffer.
    std::snprintf(limits, sizeof limits, " (x:%g-%g, y:%g-%g)   W: %g-%g stretch %d, H: %g-%g stretch %d", rect.m_XMin,
                  rect.m_XMin + rect.m_Width, rect.m_YMin, rect.m_YMin + rect.m_Height, minWidth, maxWidth, stretchWidth,
                  minHeight, maxHeight, stretchHeight);
    // A negative indent is taken as 0, since converted to size_t it would ask for a huge string.
    // The class name comes from the object's runtime class, so a derived element prints its own.
    return std::string(size_t(std::max(0, DebugIndent())), ' ') + styleName + (styleName.empty() ? "" : " ") +
           reinterpret_cast<RtObject*>(this)->klass->name + limits;
}

StringRef GUILayoutElement::ToString() { return Str(DebugText().c_str()); }

void GUILayoutElement::ApplyStyleSettingsImpl(Ref<GUIStyle> style)
{
    // A fixed size switches stretching off even when the style asks for it: fixed width 80 with
    // stretch on gives 0. The fixed size is not copied into the limits here.
    stretchWidth = style->get_fixedWidth() == 0 && style->get_stretchWidth() ? 1 : 0;
    stretchHeight = style->get_fixedHeight() == 0 && style->get_stretchHeight() ? 1 : 0;
    m_Style = style;
}

// Options apply in array order and each sees the limits left by the one before. Starting from 0-0,
// minimum 100 then maximum 60 ends as 60-60, while maximum 60 then minimum 100 ends as 100-100. A
// null array changes nothing.
void GUILayoutElement::ApplyOptionsImpl(GUILayoutOptions options)
{
    if (options.Get() == nullptr)
        return;
    for (int32_t i = 0; i < options->Length(); ++i)
    {
        const Ref<GUILayoutOption>& o = (*options)[i];
        switch (o->type)
        {
            case GUILayoutOption::kFixedWidth:
                minWidth = maxWidth = Unbox<float>(reinterpret_cast<RtObject*>(o->value.Get()));
                stretchWidth = 0;
                break;
            case GUILayoutOption::kFixedHeight:
                minHeight = maxHeight = Unbox<float>(reinterpret_cast<RtObject*>(o->value.Get()));
                stretchHeight = 0;
                break;
            case GUILayoutOption::kMinWidth:
                minWidth = Unbox<float>(reinterpret_cast<RtObject*>(o->value.Get()));
                // Keeps the minimum from passing the maximum. From 0-0, a minimum of 100 alone
                // gives 100-100. The stretch weight is kept, whereas a maximum clears it.
                if (maxWidth < minWidth)
                    maxWidth = minWidth;
                break;
            case GUILayoutOption::kMaxWidth:
                maxWidth = Unbox<float>(reinterpret_cast<RtObject*>(o->value.Get()));
                if (minWidth > maxWidth)
                    minWidth = maxWidth;
                stretchWidth = 0;
                break;
            case GUILayoutOption::kMinHeight:
                minHeight = Unbox<float>(reinterpret_cast<RtObject*>(o->value.Get()));
                if (maxHeight < minHeight)
                    maxHeight = minHeight;
                break;
            case GUILayoutOption::kMaxHeight:
                maxHeight = Unbox<float>(reinterpret_cast<RtObject*>(o->value.Get()));
                if (minHeight > maxHeight)
                    minHeight = maxHeight;
                stretchHeight = 0;
                break;
            // The weight is stored as given, so this option placed after a fixed or maximum width
            // turns stretching on again.
            case GUILayoutOption::kStretchWidth:
                stretchWidth = Unbox<int32_t>(reinterpret_cast<RtObject*>(o->value.Get()));
                break;
            case GUILayoutOption::kStretchHeight:
                stretchHeight = Unbox<int32_t>(reinterpret_cast<RtObject*>(o->value.Get()));
                break;
            // The alignment, equal-size and spacing types have no effect on a plain element.
            default:
                break;
        }
    }
}

// Sets the fields directly instead of going through ApplyStyleSettings: the stretch weights stay 0
// and the content is shared, not copied. The style must not be null, because both measuring passes
// call it.
Ref<GUIWrappedTextElement> GUIWrappedTextElement::Create(Ref<GUIStyle> style, Ref<GUIContent> content, float minWidth, float maxWidth,
                                               float forcedMinHeight, float forcedMaxHeight)
{
    Ref<GUIWrappedTextElement> e = New<GUIWrappedTextElement>();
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

Ref<GUIWrappedTextElement> GUIWrappedTextElement::Create(Ref<GUIStyle> style, Ref<GUIContent> content, GUILayoutOptions options)
{
    Ref<GUIWrappedTextElement> e = New<GUIWrappedTextElement>();
    e->ApplyStyleSettings(style.Get() != nullptr ? style : GUIStyle::none());
    // Copied because the caller may pass a shared Temp instance, which the next control would
    // rewrite before the height pass reads it.
    e->m_Content = GUIContent::Copy(content);
    e->ApplyOptions(options);
    // Read only after the options are applied. A fixed height of 40 makes both forced heights 40
    // and the height pass then measures nothing; without a height option both are 0 and both get
    // measured.
    e->m_ForcedMinHeight = e->minHeight;
    e->m_ForcedMaxHeight = e->maxHeight;
    return e;
}

// A limit of 0 counts as unset and is filled from the content: limits 0-200 with content measuring
// 30 to 400 become 30-200. The results go into the same fields, so nonzero measurements are kept
// and a later pass does not measure again.
void GUIWrappedTextElement::CalcWidthImpl()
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

// Needs the final width in the rectangle, so SetHorizontal has to run first. The forced heights
// are kept apart from the limits, so each pass measures afresh when the width changes: with only a
// forced maximum of 100 and a measured 48, the limits become 48-100.
void GUIWrappedTextElement::CalcHeightImpl()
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
VANTIX_DEFINE(GUIStyle, System::Object, "ZavelEngine.dll", "ZavelEngine", "GUIStyle", kTypePublic | kTypeSealed)
{
    VANTIX_METHOD(InternalOnAfterDeserialize);
}
VANTIX_DEFINE_STRUCT(StyleOffset, "ZavelEngine.dll", "ZavelEngine", "StyleOffset") {}
VANTIX_DEFINE(GUILayoutOption, System::Object, "ZavelEngine.dll", "ZavelEngine", "GUILayoutOption", kTypePublic | kTypeSealed) {}
VANTIX_DEFINE(GUILayoutElement, System::Object, "ZavelEngine.dll", "ZavelEngine", "GUILayoutElement", 0)
{
    VANTIX_METHOD(ToString);
}
VANTIX_DEFINE(GUIWrappedTextElement, GUILayoutElement, "ZavelEngine.dll", "ZavelEngine", "GUIWrappedTextElement", kTypeSealed) {}

void RegisterZavelEngineLayoutGroupClasses();

// Each class defined above needs its line here as well as its definition; the element base is
// registered before the wrapped-text element derived from it.
void RegisterZavelEngineTextClasses()
{
    RegisterZavelEngineLayoutGroupClasses();
    RegisterManagedClass<GUIContent>();
    RegisterManagedClass<GUIStyle>();
    RegisterManagedClass<StyleOffset>();
    RegisterManagedClass<GUILayoutOption>();
    RegisterManagedClass<GUILayoutElement>();
    RegisterManagedClass<GUIWrappedTextElement>();
}

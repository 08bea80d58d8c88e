// Script fields of type GUIStyle: the serializer walks its own form of a style; these copies move
// the module's native style records into and out of that form.
#include "Runtime/IMGUI/GUIStyle.h"
#include "Runtime/IMGUI/IMGUIModule.h"
#include "Runtime/Scripting/ScriptingInvocation.h"
#include "Runtime/Scripting/Serialization/ScriptFieldClasses.h"
#include "Runtime/Scripting/Serialization/ScriptFieldForms.h"

namespace
{
// The lookup by assembly, namespace and name runs on each call, and no result is kept here.
Vantix::RtClass* StyleClass() { return Scripting::FindClassInAssemblies("ZavelEngine.dll", "ZavelEngine", "GUIStyle"); }

// The native pointer arrives untyped and must point to a live GUIStyle, since the cast checks
// nothing. This function and StyleFromForm mirror each other field by field: a field added to only
// one of them is lost or left stale on a round trip.
void StyleToForm(const void* native, ScriptGUIStyleForm& form)
{
    const GUIStyle& style = *static_cast<const GUIStyle*>(native);
    form.name = style.name;
    // Both sides share the GUIStateIndex order, so index 4 is kStyleOnNormal in the record and in
    // the form.
    for (int i = 0; i < kStyleStateCount; ++i)
    {
        // Only the instance id is copied, with 0 for no texture; no texture is loaded or resolved
        // here.
        form.states[i].background.instanceID = style.states[i].background;
        const ColorRGBAf& c = style.states[i].textColor;
        form.states[i].textColor = {c.r, c.g, c.b, c.a};
    }
    for (int i = 0; i < kStyleOffsetCount; ++i)
    {
        const RectOffset& o = style.offsets[i];
        // The values are positional, in the order left, right, top, bottom: a border with left 1,
        // right 2, top 3 and bottom 4 becomes {1, 2, 3, 4}. Swapping two of them would still
        // compile.
        form.offsets[i].value = {o.left, o.right, o.top, o.bottom};
    }
    form.font.instanceID = style.font;
    form.fontSize = style.fontSize;
    form.fontStyle = style.fontStyle;
    form.alignment = style.alignment;
    form.wordWrap = style.wordWrap;
    form.richText = style.richText;
    form.clipping = style.clipping;
    form.imagePosition = style.imagePosition;
    form.contentOffset = {style.contentOffset.x, style.contentOffset.y};
    form.fixedWidth = style.fixedWidth;
    form.fixedHeight = style.fixedHeight;
    form.stretchWidth = style.stretchWidth;
    form.stretchHeight = style.stretchHeight;
}

// The clip offset is not serialized: the record keeps its own.
void StyleFromForm(const ScriptGUIStyleForm& form, void* native)
{
    // The existing record is overwritten in place, so its address stays the same for whoever holds
    // a pointer to it.
    GUIStyle& style = *static_cast<GUIStyle*>(native);
    style.name = form.name;
    for (int i = 0; i < kStyleStateCount; ++i)
    {
        style.states[i].background = form.states[i].background.instanceID;
        const ScriptStyleColor& c = form.states[i].textColor;
        style.states[i].textColor = ColorRGBAf(c.r, c.g, c.b, c.a);
    }
    for (int i = 0; i < kStyleOffsetCount; ++i)
    {
        const ScriptRectOffset& o = form.offsets[i].value;
        style.offsets[i].left = o.left;
        style.offsets[i].right = o.right;
        style.offsets[i].top = o.top;
        style.offsets[i].bottom = o.bottom;
    }
    style.font = form.font.instanceID;
    style.fontSize = form.fontSize;
    style.fontStyle = form.fontStyle;
    // Enum-like settings are plain integers and are copied without a range check, here and for
    // fontStyle, clipping and imagePosition.
    style.alignment = form.alignment;
    style.wordWrap = form.wordWrap;
    style.richText = form.richText;
    style.clipping = form.clipping;
    style.imagePosition = form.imagePosition;
    style.contentOffset = Vector2f(form.contentOffset.x, form.contentOffset.y);
    style.fixedWidth = form.fixedWidth;
    style.fixedHeight = form.fixedHeight;
    style.stretchWidth = form.stretchWidth;
    style.stretchHeight = form.stretchHeight;
}
} // namespace

namespace IMGUI
{
void InstallStyleSerialization(bool installed)
{
    // Stays default-constructed when installed is false.
    ScriptGUIStyleHooks hooks;
    if (installed)
    {
        hooks.styleClass = &StyleClass;
        hooks.toForm = &StyleToForm;
        hooks.fromForm = &StyleFromForm;
    }
    // Runs in both cases, so uninstalling passes the default hooks in place of the three functions
    // above.
    SetScriptGUIStyleHooks(hooks);
}
} // namespace IMGUI

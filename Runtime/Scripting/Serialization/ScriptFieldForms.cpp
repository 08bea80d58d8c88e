/*
 * Supplies the type names under which script field kinds are serialized and moves engine objects
 * between their managed wrappers and the forms the serializer works on. Two lookup functions turn
 * a kind into a type name, the second falling back on the first. The copy functions come in pairs,
 * one direction each, and reach the native object through the pointer stored right after the
 * wrapper's header. They allocate nothing, and when the wrapper or its native pointer is null they
 * leave the destination as it was.
 */
#include "Runtime/Scripting/Serialization/ScriptFieldForms.h"

#include <cstring>

#include "Platform/Vantix/VantixApi.h"
#include "Runtime/Scripting/ScriptingInvocation.h"
#include "Runtime/Scripting/Serialization/ScriptFieldClasses.h"

using namespace ScriptFields;

// Entry i is named by i / 4 and then i % 4, so entry 6 is "e12".
const char* const kScriptMatrixMemberNames[16] = {"e00", "e01", "e02", "e03", "e10", "e11", "e12", "e13",
                                                  "e20", "e21", "e22", "e23", "e30", "e31", "e32", "e33"};

// Color and Color32 share the name "ColorRGBA", so only the flags and the last number (1 against
// 2) tell their nodes apart.
ScriptValueTypeNode GetScriptValueTypeNode(int32_t kind)
{
    switch (kind)
    {
        case kScriptFieldVector3: return {"Vector3f", kIgnoreWithInspectorUndo, 1};
        case kScriptFieldVector2: return {"Vector2f", kIgnoreWithInspectorUndo, 1};
        case kScriptFieldVector4: return {"Vector4f", kIgnoreWithInspectorUndo, 1};
        case kScriptFieldRect: return {"Rectf", 0, 2};
        case kScriptFieldQuaternion: return {"Quaternionf", kIgnoreWithInspectorUndo, 1};
        case kScriptFieldMatrix4x4: return {"Matrix4x4f", 0, 1};
        case kScriptFieldBounds: return {"AABB", 0, 1};
        case kScriptFieldColor: return {"ColorRGBA", kIgnoreWithInspectorUndo, 1};
        case kScriptFieldColor32: return {"ColorRGBA", 0, 2};
        case kScriptFieldLayerMask: return {"BitField", 0, 2};
        // A kind without a node gets an empty name, not null, and ScriptFieldTypeName passes that
        // on.
        default: return {"", 0, 1};
    }
}

const char* ScriptFieldTypeName(int32_t kind)
{
    switch (kind)
    {
        case kScriptFieldString: return "string";
        case kScriptFieldSInt8: return "SInt8";
        case kScriptFieldUInt8: return "UInt8";
        case kScriptFieldSInt16: return "SInt16";
        case kScriptFieldUInt16: return "UInt16";
        case kScriptFieldSInt32: return "int";
        case kScriptFieldUInt32: return "unsigned int";
        case kScriptFieldSInt64: return "SInt64";
        case kScriptFieldUInt64: return "UInt64";
        case kScriptFieldFloat: return "float";
        case kScriptFieldDouble: return "double";
        case kScriptFieldAnimationCurve: return "AnimationCurve";
        case kScriptFieldGradient: return "GradientNEW";
        case kScriptFieldRectOffset: return "RectOffset";
        case kScriptFieldGUIStyle: return "GUIStyle";
        // The node is a temporary, but its name is a string literal and outlives it.
        default: return GetScriptValueTypeNode(kind).typeName;
    }
}

// A wrapper whose constructor made no native object keeps nothing to copy to or from.
void CopyCurveFromManaged(RtObject* managed, ScriptCurveForm& form)
{
    // With nothing to copy the form keeps its earlier content, so the caller must initialise it
    // first.
    if (managed != nullptr && NativeOf(managed) != nullptr)
        form.FromNative(*static_cast<AnimationCurve*>(NativeOf(managed)));
}

void CopyCurveToManaged(const ScriptCurveForm& form, RtObject* managed)
{
    // Writes into the native curve the wrapper already owns; the wrapper's pointer does not
    // change.
    if (managed != nullptr && NativeOf(managed) != nullptr)
        form.ToNative(*static_cast<AnimationCurve*>(NativeOf(managed)));
}

void CopyGradientFromManaged(RtObject* managed, Gradient& gradient)
{
    if (managed != nullptr && NativeOf(managed) != nullptr)
        gradient = *static_cast<Gradient*>(NativeOf(managed));
}

void CopyGradientToManaged(const Gradient& gradient, RtObject* managed)
{
    if (managed != nullptr && NativeOf(managed) != nullptr)
        *static_cast<Gradient*>(NativeOf(managed)) = gradient;
}

namespace
{
// A managed RectOffset either wraps a native record (its m_Ptr) or keeps the four sides as its
// own fields (the UI library's): reading the sides as a pointer would crash.
int32_t* ManagedRectOffsetSides(RtObject* managed, int32_t* offsets)
{
    // Succeeds only when all four fields exist. On null the array may be partly filled and must
    // not be used.
    RtClass* klass = rt_object_get_class(managed);
    const char* const names[4] = {"m_Left", "m_Right", "m_Top", "m_Bottom"};
    for (int i = 0; i < 4; ++i)
    {
        RtField* field = rt_class_get_field_from_name(klass, names[i]);
        if (field == nullptr)
            return nullptr;
        // The offset counts from the start of the object, header included, so callers add it to
        // the object pointer unadjusted.
        offsets[i] = int32_t(rt_field_get_offset(field));
    }
    return offsets;
}
} // namespace

void CopyRectOffsetFromManaged(RtObject* managed, ScriptRectOffset& value)
{
    if (managed == nullptr)
        return;
    int32_t offsets[4];
    // This test must come before NativeOf: with left 3 and right 5 stored at byte 16, NativeOf
    // would yield the non-null pointer 0x500000003.
    if (ManagedRectOffsetSides(managed, offsets) != nullptr)
    {
        // Same order as the names in ManagedRectOffsetSides, since both are matched by index.
        int32_t* sides[4] = {&value.left, &value.right, &value.top, &value.bottom};
        for (int i = 0; i < 4; ++i)
            std::memcpy(sides[i], reinterpret_cast<uint8_t*>(managed) + offsets[i], sizeof(int32_t));
        return;
    }
    // Relies on the native record starting with four 32-bit integers in the order left, right,
    // top, bottom.
    if (NativeOf(managed) != nullptr)
        value = *static_cast<ScriptRectOffset*>(NativeOf(managed));
}

void CopyRectOffsetToManaged(const ScriptRectOffset& value, RtObject* managed)
{
    if (managed == nullptr)
        return;
    int32_t offsets[4];
    if (ManagedRectOffsetSides(managed, offsets) != nullptr)
    {
        const int32_t sides[4] = {value.left, value.right, value.top, value.bottom};
        for (int i = 0; i < 4; ++i)
            std::memcpy(reinterpret_cast<uint8_t*>(managed) + offsets[i], &sides[i], sizeof(int32_t));
        return;
    }
    if (NativeOf(managed) != nullptr)
        *static_cast<ScriptRectOffset*>(NativeOf(managed)) = value;
}

void CopyGUIStyleFromManaged(RtObject* managed, ScriptGUIStyleForm& form)
{
    const ScriptGUIStyleHooks& hooks = GetScriptGUIStyleHooks();
    // The hooks are looked up on every call because the GUI module can install or clear them at
    // run time; without toForm the form stays unchanged.
    if (managed != nullptr && NativeOf(managed) != nullptr && hooks.toForm != nullptr)
        hooks.toForm(NativeOf(managed), form);
}

void CopyGUIStyleToManaged(const ScriptGUIStyleForm& form, RtObject* managed)
{
    const ScriptGUIStyleHooks& hooks = GetScriptGUIStyleHooks();
    if (managed != nullptr && NativeOf(managed) != nullptr && hooks.fromForm != nullptr)
        hooks.fromForm(form, NativeOf(managed));
}

// CopyGUIStyleToManaged does not run this, so it is a separate step for the caller.
void GUIStyleAfterDeserialize(RtObject* managed)
{
    if (managed == nullptr)
        return;
    // The search starts at the object's own class; a class without the method is skipped silently,
    // and an exception from it is logged.
    Vantix::RtMethod* method =
        Scripting::FindMethodInHierarchy(rt_object_get_class(managed), "InternalOnAfterDeserialize", kMethodSearchInstanceOnly);
    if (method != nullptr)
        InvokeNoArgsLogged(method, managed);
}

// Element shuttles: the conversion of a managed array's elements to a native buffer and back,
// one pair per field kind, shared by the passes that work on native values.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "Runtime/Scripting/Serialization/ScriptFieldForms.h"

namespace ScriptFields
{
template<int Kind>
constexpr bool kIsWrappedKind =
    Kind == kScriptFieldAnimationCurve || Kind == kScriptFieldGradient || Kind == kScriptFieldRectOffset || Kind == kScriptFieldGUIStyle;

template<int Kind>
using WrappedNative = std::conditional_t<
    Kind == kScriptFieldAnimationCurve, ScriptCurveForm,
    std::conditional_t<Kind == kScriptFieldGradient, Gradient,
                       std::conditional_t<Kind == kScriptFieldGUIStyle, ScriptGUIStyleForm, ScriptRectOffsetForm>>>;

template<int Kind>
void CopyWrappedToManaged(const WrappedNative<Kind>& value, RtObject* managed)
{
    if constexpr (Kind == kScriptFieldAnimationCurve)
        CopyCurveToManaged(value, managed);
    else if constexpr (Kind == kScriptFieldGradient)
        CopyGradientToManaged(value, managed);
    else if constexpr (Kind == kScriptFieldGUIStyle)
        CopyGUIStyleToManaged(value, managed);
    else
        CopyRectOffsetToManaged(value.value, managed);
}

template<int Kind>
void CopyWrappedFromManaged(RtObject* managed, WrappedNative<Kind>& value)
{
    if constexpr (Kind == kScriptFieldAnimationCurve)
        CopyCurveFromManaged(managed, value);
    else if constexpr (Kind == kScriptFieldGradient)
        CopyGradientFromManaged(managed, value);
    else if constexpr (Kind == kScriptFieldGUIStyle)
        CopyGUIStyleFromManaged(managed, value);
    else
        CopyRectOffsetFromManaged(managed, value.value);
}

template<int Kind>
struct ElementShuttle
{
    // Strings as UTF-8, references as instance ids (in the first four bytes), the wrapping
    // classes as their native values, everything else as the managed element's bytes.
    typedef std::conditional_t<kIsWrappedKind<Kind>, WrappedNative<Kind>,
                               std::conditional_t<Kind == kScriptFieldString, std::string, std::array<uint8_t, 64>>> Native;

    // Elements 0 .. count - 1 of the slot; a null element gives the native default.
    static void ToNative(const ArraySlot& slot, std::vector<Native>& buffer, const ScriptFieldClasses& classes)
    {
        const int32_t count = slot.array != nullptr && slot.count > 0 ? slot.count : 0;
        buffer.assign(size_t(count), Native());
        if (count == 0)
            return;
        uint8_t* data = ArrayData(slot.array);
        RtObject** refs = reinterpret_cast<RtObject**>(data);
        for (int32_t i = 0; i < count; ++i)
        {
            Native& element = buffer[size_t(i)];
            if constexpr (Kind == kScriptFieldString)
                ManagedStringToUTF8(refs[i], element);
            else if constexpr (Kind == kScriptFieldObjectReference)
            {
                int32_t id = refs[i] != nullptr && classes.instanceIDOfObject != nullptr ? classes.instanceIDOfObject(refs[i]) : 0;
                std::memcpy(element.data(), &id, 4);
            }
            else if constexpr (kIsWrappedKind<Kind>)
            {
                if (refs[i] != nullptr)
                    CopyWrappedFromManaged<Kind>(refs[i], element);
            }
            else
            {
                const size_t size = size_t(FixedStreamSizeOfKind(Kind));
                std::memcpy(element.data(), data + size_t(i) * size, size);
            }
        }
    }

    // Keeps the slot's array when its count matches the buffer, else puts a new array of the
    // element class in the slot; then converts every element into it.
    static void ToManaged(const std::vector<Native>& buffer, ArraySlot& slot, Vantix::RtClass* elementClass,
                          const ScriptFieldClasses& classes, int32_t options)
    {
        const int32_t count = int32_t(buffer.size());
        KeepOrReplaceArray(slot, elementClass, count);
        if (count == 0)
            return;
        uint8_t* data = ArrayData(slot.array);
        RtObject** refs = reinterpret_cast<RtObject**>(data);
        if constexpr (Kind == kScriptFieldString)
        {
            for (int32_t i = 0; i < count; ++i)
                refs[i] = NewManagedString(buffer[size_t(i)].data(), buffer[size_t(i)].size());
        }
        else if constexpr (Kind == kScriptFieldObjectReference)
        {
            for (int32_t i = 0; i < count; ++i)
            {
                int32_t id;
                std::memcpy(&id, buffer[size_t(i)].data(), 4);
                refs[i] = ObjectForTransfer(classes, id, options, elementClass);
            }
        }
        else if constexpr (kIsWrappedKind<Kind>)
        {
            for (int32_t i = 0; i < count; ++i)
            {
                if (refs[i] == nullptr)
                    refs[i] = NewObjectWithConstructor(elementClass);
                CopyWrappedToManaged<Kind>(buffer[size_t(i)], refs[i]);
            }
            if constexpr (Kind == kScriptFieldGUIStyle)
                for (int32_t i = 0; i < count; ++i)
                    GUIStyleAfterDeserialize(refs[i]);
        }
        else
        {
            const int32_t size = ElementSize(elementClass);
            const int32_t copy = size < FixedStreamSizeOfKind(Kind) ? size : FixedStreamSizeOfKind(Kind);
            for (int32_t i = 0; i < count; ++i)
                std::memcpy(data + size_t(i) * size_t(size), buffer[size_t(i)].data(), size_t(copy));
        }
    }
};
} // namespace ScriptFields

// Element shuttles: the conversion of a managed array's elements to a native buffer and back,
// one pair per field kind, shared by the passes that work on native values.
#pragma once

#include <array>
#include <string>

#include "Runtime/Scripting/ScriptingApi.h"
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
    // Strings as UTF-8, references as instance ids, the wrapping classes as their native values,
    // everything else as the managed element's bytes (exactly the kind's size).
    typedef std::conditional_t<
        kIsWrappedKind<Kind>, WrappedNative<Kind>,
        std::conditional_t<Kind == kScriptFieldString, std::string,
                           std::conditional_t<Kind == kScriptFieldObjectReference, int32_t,
                                              std::array<uint8_t, size_t(FixedStreamSizeOfKind(Kind))>>>>
        Native;
    // One field's temporary: TempAlloc, sized to exactly the element count.
    typedef dynamic_array<Native> Buffer;

    static Buffer MakeBuffer() { return Buffer(kMemTempAlloc); }

    // Empties the buffer and gives it `count` default elements with no spare capacity.
    static void Size(Buffer& buffer, int32_t count)
    {
        buffer.clear_dealloc();
        if (count <= 0)
            return;
        buffer.reserve(size_t(count));
        buffer.resize_initialized(size_t(count));
    }

    // Elements 0 .. count - 1 of the slot; a null element gives the native default.
    static void ToNative(const ArraySlot& slot, Buffer& buffer, const ScriptFieldClasses& classes)
    {
        int32_t count = slot.array != nullptr && slot.count > 0 ? slot.count : 0;
        if (count > ArrayLength(slot.array))
            count = ArrayLength(slot.array); // a list whose count runs past its items
        Size(buffer, count);
        if (count == 0)
            return;
        if constexpr (!kIsWrappedKind<Kind> && Kind != kScriptFieldString && Kind != kScriptFieldObjectReference)
            std::memcpy(buffer.data(), ArrayData(slot.array), size_t(count) * sizeof(Native));
        else
        {
            RtArray* array = reinterpret_cast<RtArray*>(slot.array);
            for (int32_t i = 0; i < count; ++i)
            {
                Native& element = buffer[size_t(i)];
                RtObject* managed = *Scripting::GetArrayElementRefAddress(array, size_t(i));
                if constexpr (Kind == kScriptFieldString)
                    ManagedStringToUTF8(managed, element);
                else if constexpr (Kind == kScriptFieldObjectReference)
                    element = managed != nullptr && classes.instanceIDOfObject != nullptr ? classes.instanceIDOfObject(managed) : 0;
                else if (managed != nullptr)
                    CopyWrappedFromManaged<Kind>(managed, element);
            }
        }
    }

    // Keeps the slot's array when its count matches the buffer, else puts a new array of the
    // element class in the slot; then converts every element into it.
    static void ToManaged(const Buffer& buffer, ArraySlot& slot, Vantix::RtClass* elementClass,
                          const ScriptFieldClasses& classes, int32_t options)
    {
        const int32_t count = int32_t(buffer.size());
        KeepOrReplaceArray(slot, elementClass, count);
        if (count == 0)
            return;
        RtArray* array = reinterpret_cast<RtArray*>(slot.array);
        if constexpr (Kind == kScriptFieldString)
        {
            for (int32_t i = 0; i < count; ++i)
                Scripting::SetArrayElementRef(array, size_t(i), NewManagedString(buffer[size_t(i)].data(), buffer[size_t(i)].size()));
        }
        else if constexpr (Kind == kScriptFieldObjectReference)
        {
            for (int32_t i = 0; i < count; ++i)
                Scripting::SetArrayElementRef(array, size_t(i), ObjectForTransfer(classes, buffer[size_t(i)], options, elementClass));
        }
        else if constexpr (kIsWrappedKind<Kind>)
        {
            for (int32_t i = 0; i < count; ++i)
            {
                RtObject* managed = Scripting::GetArrayElementRef(array, size_t(i));
                if (managed == nullptr)
                {
                    managed = NewObjectWithConstructor(elementClass);
                    Scripting::SetArrayElementRef(array, size_t(i), managed);
                }
                CopyWrappedToManaged<Kind>(buffer[size_t(i)], managed);
            }
            if constexpr (Kind == kScriptFieldGUIStyle)
                for (int32_t i = 0; i < count; ++i)
                    GUIStyleAfterDeserialize(Scripting::GetArrayElementRef(array, size_t(i)));
        }
        else
        {
            // A managed element laid out otherwise gets what fits of each value.
            uint8_t* data = ArrayData(slot.array);
            const int32_t size = ElementSize(elementClass);
            if (size == int32_t(sizeof(Native)))
            {
                std::memcpy(data, buffer.data(), size_t(count) * sizeof(Native));
                return;
            }
            const int32_t copy = size < int32_t(sizeof(Native)) ? size : int32_t(sizeof(Native));
            for (int32_t i = 0; i < count && copy > 0; ++i)
                std::memcpy(data + size_t(i) * size_t(size), buffer[size_t(i)].data(), size_t(copy));
        }
    }
};
} // namespace ScriptFields

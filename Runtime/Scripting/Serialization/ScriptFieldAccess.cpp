/*
 * Reads and writes the managed side of script fields: strings, arrays, lists, nested objects and
 * object references, addressed as raw memory inside a managed instance. Arrays and lists share one
 * path: `ArrayFieldAccessor` yields an `ArraySlot`, `KeepOrReplaceArray` fits it to the wanted
 * count, `ClassArrayElementIterator` walks class or struct elements, and `SetArray` stores the
 * result. Existing objects are reused where they fit, and missing ones are created through their
 * default constructor. Changes to a slot reach the field only through `SetArray`.
 */
#include "Runtime/Scripting/Serialization/ScriptFieldAccess.h"

#include <cstdlib>

#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/Scripting/ScriptingInvocation.h"

using Vantix::RtClass;
using Vantix::RtMethod;

namespace ScriptFields
{
void LogManagedException(RtObject* exception, int32_t instanceID)
{
    if (exception != nullptr)
        Scripting::LogException(exception, instanceID, std::string());
}

RtObject* NewObjectWithConstructor(RtClass* klass)
{
    if (klass == nullptr)
        return nullptr;
    RtObject* object = rt_api_object_new(klass);
    // An exception in the constructor is logged; the object is used all the same.
    Scripting::RunDefaultConstructorLogged(object);
    return object;
}

void InvokeNoArgsLogged(RtMethod* method, void* target)
{
    if (method == nullptr || target == nullptr)
        return;
    RtObject* exception = nullptr;
    rt_api_runtime_invoke(method, target, nullptr, &exception);
    LogManagedException(exception);
}

// `out` is emptied first, so a null string gives an empty result and never leaves the caller's old
// text. The UTF-8 buffer belongs to this function and is freed after the copy.
void ManagedStringToUTF8(RtObject* string, std::string& out)
{
    out.clear();
    if (string == nullptr)
        return;
    char* utf8 = rt_string_to_utf8(reinterpret_cast<RtString*>(string));
    if (utf8 == nullptr)
        return;
    out.assign(utf8); // up to the first zero byte (a U+0000 character)
    free(utf8);
}

RtObject* NewManagedString(const char* bytes, size_t size)
{
    // The length stops at the first zero byte or at `size`, whichever comes first, so the bytes
    // need no terminator. Null bytes give an empty managed string, not null.
    size_t n = bytes != nullptr ? strnlen(bytes, size) : 0;
    return reinterpret_cast<RtObject*>(rt_string_from_utf8(n != 0 ? bytes : "", static_cast<int32_t>(n)));
}

RtObject* ManagedStringForField(RtObject* existing, const char* bytes, size_t size)
{
    if (existing != nullptr && bytes != nullptr)
    {
        // One pass finds the end of the text (the first zero byte) and compares plain ASCII unit
        // by unit; other text is made anew.
        const size_t length = size_t(rt_string_length(reinterpret_cast<RtString*>(existing)));
        const uint16_t* units = rt_string_chars(reinterpret_cast<RtString*>(existing));
        size_t i = 0;
        for (; i < size && i < length; ++i)
        {
            const uint8_t b = static_cast<uint8_t>(bytes[i]);
            if (b == 0 || b >= 0x80 || units[i] != b)
                break;
        }
        // Reuse needs the whole existing string matched and the new text ending at the same place.
        // With "abc" in the field, the bytes "abc" plus a zero keep it, while "abcd" stops at i =
        // 3 with 'd' left over and makes a new string.
        if (i == length && (i == size || bytes[i] == 0))
            return existing;
    }
    return NewManagedString(bytes, size);
}

int32_t ElementSize(RtClass* elementClass)
{
    if (elementClass == nullptr)
        return 0;
    // Value types lie inline in the array, so their own size counts; for classes each element is
    // one reference.
    return rt_class_is_valuetype(elementClass) ? rt_class_value_size(elementClass) : int32_t(sizeof(void*));
}

RtObject* NewArray(RtClass* elementClass, int32_t count)
{
    return reinterpret_cast<RtObject*>(rt_array_new_of_element_class(elementClass, count < 0 ? 0 : count));
}

bool IsListClass(RtClass* klass)
{
    if (klass == nullptr || !rt_class_is_inflated(klass))
        return false;
    const char* name = rt_class_get_name(klass);
    // The name alone would also match a generic `List` of some other assembly, whose field layout
    // may differ; the core-library test rules that out, as the accessor relies on fixed offsets.
    return name != nullptr && std::strcmp(name, "List`1") == 0 && rt_class_get_image(klass) == rt_get_corlib();
}

bool IsArrayOrList(RtClass* klass)
{
    if (klass == nullptr)
        return false;
    if (rt_type_get_type(rt_class_get_type(klass)) == Vantix::kElemSzArray)
        return true;
    return IsListClass(klass);
}

namespace
{
// The item-array field of the list class: its second field in declaration order.
Vantix::RtField* ListItemsField(RtClass* listClass)
{
    // The iterator carries the position between calls, so the first call skips one field and the
    // second returns the wanted one.
    void* iter = nullptr;
    rt_class_get_fields(listClass, &iter);
    return rt_class_get_fields(listClass, &iter);
}
} // namespace

ArrayFieldAccessor::ArrayFieldAccessor(RtClass* fieldClass)
{
    if (IsListClass(fieldClass))
    {
        m_IsArray = false;
        Vantix::RtField* items = ListItemsField(fieldClass);
        if (items != nullptr)
        {
            m_ItemsOffset = int32_t(rt_field_get_offset(items));
            // The items field is itself typed as an array, so its element class is the list's: a
            // list of int holds an int[] and gives int.
            m_ElementClass = rt_class_get_element_class(rt_class_from_type(rt_field_get_type(items)));
        }
    }
    else
        m_ElementClass = rt_class_get_element_class(fieldClass);
}

// Without an instance only the class facts are worked out and no address is taken.
ArrayFieldAccessor::ArrayFieldAccessor(const SerializationCommandContext& context, const SerializationCommandArgs& args, bool createList)
    : ArrayFieldAccessor(args.fieldClass)
{
    if (context.instance == nullptr)
        return;
    m_FieldAddress = FieldAddress(args, context);
    if (!m_IsArray)
    {
        m_List = ReferenceAt(m_FieldAddress);
        if (m_List == nullptr && createList)
            m_List = NewObjectWithConstructor(args.fieldClass); // stored by SetArray only
    }
}

ArraySlot ArrayFieldAccessor::GetArray() const
{
    // Count -1 marks "no array", as distinct from an empty one with count 0; `KeepOrReplaceArray`
    // depends on the difference.
    ArraySlot slot = {nullptr, -1};
    if (m_FieldAddress == nullptr)
        return slot;
    if (m_IsArray)
    {
        slot.array = ReferenceAt(m_FieldAddress);
        if (slot.array != nullptr)
            slot.count = ArrayLength(slot.array);
        return slot;
    }
    if (m_List == nullptr)
        return slot;
    uint8_t* list = reinterpret_cast<uint8_t*>(m_List);
    slot.array = ReferenceAt(list + m_ItemsOffset);
    int32_t size = *reinterpret_cast<int32_t*>(list + m_ItemsOffset + 8);
    // A size the items cannot hold is never trusted as an element count.
    int32_t length = ArrayLength(slot.array);
    // With four items allocated, a stored size of 3 gives 3, a size of 9 gives 4 and a negative
    // size gives 0.
    slot.count = size < 0 ? 0 : (size > length ? length : size);
    return slot;
}

// For a list, the items, count and version are written before the list itself goes into the field,
// which is what makes a list newly created by the constructor reachable from the instance. The
// version step makes enumerators already running over the list notice the change. For a plain
// array the slot's count is not used, since the array knows its length.
void ArrayFieldAccessor::SetArray(const ArraySlot& slot)
{
    if (m_FieldAddress == nullptr)
        return;
    if (m_IsArray)
    {
        ReferenceAt(m_FieldAddress) = slot.array;
        return;
    }
    if (m_List == nullptr)
        return;
    uint8_t* list = reinterpret_cast<uint8_t*>(m_List);
    ReferenceAt(list + m_ItemsOffset) = slot.array;
    *reinterpret_cast<int32_t*>(list + m_ItemsOffset + 8) = slot.count < 0 ? 0 : slot.count;
    *reinterpret_cast<int32_t*>(list + m_ItemsOffset + 12) += 1; // the list's version
    ReferenceAt(m_FieldAddress) = m_List;
}

// The first member of the result is 1 for a class object and 0 for the address of an inline value.
// Without an instance, a class field gets a bare object whose constructor is not run and which no
// field refers to; a value type gets a null address.
NestedTarget GetOrCreateFieldObject(const SerializationCommandArgs& args, const SerializationCommandContext& context)
{
    bool isClass = args.typeKind == Vantix::kElemClass;
    if (context.instance == nullptr)
    {
        if (isClass)
            return {1, rt_api_object_new(args.fieldClass)};
        return {0, nullptr};
    }
    uint8_t* address = FieldAddress(args, context);
    if (!isClass)
        return {0, address};
    // A reference to the field's own slot, so the assignment below stores the new object in the
    // instance as well.
    RtObject*& field = ReferenceAt(address);
    if (field == nullptr)
        field = NewObjectWithConstructor(args.fieldClass);
    return {1, field};
}

ClassArrayElementIterator::ClassArrayElementIterator(const ArraySlot& slot, RtClass* elementClass)
    : m_Array(slot.array), m_Count(0), m_ElementClass(elementClass), m_ElementSize(ElementSize(elementClass)),
      m_ValueType(rt_class_is_valuetype(elementClass) != 0)
{
    int32_t length = ArrayLength(m_Array);
    // The count is held to the array's real length, so a walk up to it stays inside the elements.
    m_Count = slot.count < 0 ? 0 : (slot.count > length ? length : slot.count);
}

// The index is not checked here and must lie from 0 up to, but not including, the count. For
// 12-byte structs, index 3 is at byte 36 of the array data. A null class element is created and
// stored in the array at once.
NestedTarget ClassArrayElementIterator::Next(int32_t index)
{
    uint8_t* element = ArrayData(m_Array) + size_t(index) * size_t(m_ElementSize);
    if (m_ValueType)
        return {0, element};
    RtObject*& object = ReferenceAt(element);
    if (object == nullptr)
        object = NewObjectWithConstructor(m_ElementClass);
    return {1, object};
}

// Compares counts, not array lengths, so a list of 3 items with room for 4 keeps its items array
// when 3 are wanted. A null array (-1) with 0 wanted still gets a new empty array. A replacement
// starts with default elements; nothing is copied from the old one.
void KeepOrReplaceArray(ArraySlot& slot, RtClass* elementClass, int32_t count)
{
    if (slot.count == count)
        return;
    slot.array = NewArray(elementClass, count);
    slot.count = count;
}

// Id 0 means no object and is never looked up. With a null `fieldClass` the type test is left out
// and the object is returned as found.
RtObject* ObjectForTransfer(const ScriptFieldClasses& classes, int32_t instanceID, int32_t options, RtClass* fieldClass)
{
    if (instanceID == 0 || classes.objectForInstanceID == nullptr)
        return nullptr;
    RtObject* object = classes.objectForInstanceID(instanceID, options);
    // A field holds only what its type allows: a wrapper of another class (a field whose type
    // changed since the data was written, or a remap to an object of another class) gives null.
    if (object != nullptr && fieldClass != nullptr && !rt_class_is_subclass_of(rt_object_get_class(object), fieldClass, 1))
        return nullptr;
    return object;
}
} // namespace ScriptFields

void ResetScriptCurveDefaults(AnimationCurve& curve)
{
    curve.Assign(nullptr, nullptr);
    curve.SetPreInfinity(kScriptCurveDefaultInfinity);
    curve.SetPostInfinity(kScriptCurveDefaultInfinity);
}

// These kinds take one pointer in the managed instance, however much data they have in the stream;
// for the other kinds both sizes are the same.
int32_t ManagedSizeOfKind(int32_t kind)
{
    switch (kind)
    {
        case kScriptFieldString: case kScriptFieldAnimationCurve: case kScriptFieldGradient: case kScriptFieldRectOffset:
        case kScriptFieldGUIStyle: case kScriptFieldObjectReference: return int32_t(sizeof(void*));
        default: return FixedStreamSizeOfKind(kind);
    }
}

// Converting read of script fields: each field is looked up by name in the stored type tree and
// read, converted, or left as it is; containers, engine classes and references are rebuilt from
// whatever the stored data holds for them.
#include <array>
#include <string>
#include <vector>

#include "Runtime/Scripting/Serialization/ScriptFieldShuttle.h"
#include "Runtime/Serialization/SafeReadTransfer.h"

using namespace ScriptFields;

namespace
{
// The cast is unchecked, so the executors below may only run from a command range whose transfer
// really is a SafeReadTransfer.
SafeReadTransfer& SafeReader(SerializationCommandContext& context)
{
    return *static_cast<SafeReadTransfer*>(context.transfer);
}

// This test and the next rest on the order of the kind enumerators: a kind inserted between
// kScriptFieldSInt8 and kScriptFieldDouble is read as a primitive, one between kScriptFieldVector3
// and kScriptFieldLayerMask as a value type.
template<int Kind>
constexpr bool kIsPrimitiveKind = Kind >= kScriptFieldSInt8 && Kind <= kScriptFieldDouble;
template<int Kind>
constexpr bool kIsValueTypeKind = Kind >= kScriptFieldVector3 && Kind <= kScriptFieldLayerMask;

// A primitive at the current stored node, in its own width.
template<int Kind>
void ReadPrimitiveHere(SafeReadTransfer& transfer, uint8_t* data)
{
    // Only the width picks the case, so a signed or floating kind goes through the unsigned
    // integer of its size, a 4-byte float through uint32_t. Sizes other than 1, 2 and 4 take the
    // 8-byte branch.
    switch (FixedStreamSizeOfKind(Kind))
    {
        case 1: transfer.ReadCurrentValue(*reinterpret_cast<uint8_t*>(data)); break;
        case 2: transfer.ReadCurrentValue(*reinterpret_cast<uint16_t*>(data)); break;
        case 4: transfer.ReadCurrentValue(*reinterpret_cast<uint32_t*>(data)); break;
        default: transfer.ReadCurrentValue(*reinterpret_cast<uint64_t*>(data)); break;
    }
}

// Looks a primitive up with its type name compared: read, converted, or left alone.
template<int Kind>
void SafeReadPrimitive(SafeReadTransfer& transfer, const char* name, uint8_t* data)
{
    ConversionFunction conversion = nullptr;
    // The result is 0 for an absent field, positive when the stored type matches and negative when
    // it differs; in the last case a conversion may have been supplied.
    int found = transfer.FindField(name, ScriptFieldTypeName(Kind), &conversion, 0);
    if (found == 0)
        return;
    if (found > 0)
        ReadPrimitiveHere<Kind>(transfer, data);
    else if (conversion != nullptr)
        conversion(data, transfer);
    // Reached for every non-zero result, also when the type differs and nothing converts it: the
    // field was opened, so it must be closed, while data keeps its old value.
    transfer.EndField();
}

// Value types: the node by name (type not compared), each member by its own name.
template<int Kind>
void SafeReadValueType(SafeReadTransfer& transfer, const char* name, uint8_t* data)
{
    ScriptValueTypeNode node = GetScriptValueTypeNode(Kind);
    if (transfer.FindField(name, node.typeName, nullptr, kSafeReadAcceptOtherType) == 0)
        return;
    transfer.SetVersion(node.version);
    TransferScriptValueMembers(transfer, Kind, data);
    if constexpr (Kind == kScriptFieldLayerMask)
    {
        // Masks stored before layers 16 to 31 existed: bit 5 stood for all of them.
        uint32_t& bits = *reinterpret_cast<uint32_t*>(data);
        // Tested before EndField, while the mask's own node is still the current one. A version 1
        // mask of 0x21 becomes 0xFFFF0021, with bits 0 and 5 kept; a mask of 0x01 stays as it is.
        if (transfer.StoredVersionIs(1) && (bits & 0x20) != 0)
            bits |= 0xFFFF0000u;
    }
    transfer.EndField();
}

// A reference found under `name`: its instance id, or false when there is no such field.
bool SafeReadReferenceID(SafeReadTransfer& transfer, const char* name, int32_t& instanceID)
{
    // When this finds nothing, no field is open and instanceID is left unwritten, so the caller
    // must test the result before using the id.
    if (transfer.FindField(name, "PPtr<$>", nullptr, kSafeReadAcceptOtherType) == 0)
        return false;
    PPtrIDs ids;
    transfer.Transfer(ids.fileID, "m_FileID");
    transfer.Transfer(ids.pathID, "m_PathID");
    transfer.EndField();
    instanceID = ResolvePPtrIDs(ids, transfer.GetFlags());
    return true;
}

// A wrapping class's value by name into a default temporary; true when the field was there.
template<int Kind>
bool SafeReadWrapped(SafeReadTransfer& transfer, const char* name, WrappedNative<Kind>& value)
{
    if constexpr (Kind == kScriptFieldGradient)
    {
        // The ref only points at value, so what the transfer reads through it lands in the
        // caller's temporary.
        ScriptGradientRef ref = {&value};
        transfer.Transfer(ref, name);
    }
    else
        transfer.Transfer(value, name);
    // DidClose reports on the Transfer just made, so no other transfer may come between the two.
    return transfer.DidClose();
}

// Each kind gets its own instantiation with one branch compiled in. In every branch an absent
// field leaves the managed field as it was. There is no final else: a new kind that no branch
// covers still compiles, into an executor that reads nothing.
template<int Kind>
void SafeReadExec(const SerializationCommandArgs& args, SerializationCommandContext& context)
{
    SafeReadTransfer& transfer = SafeReader(context);
    uint8_t* address = FieldAddress(args, context);
    if constexpr (kIsPrimitiveKind<Kind>)
        SafeReadPrimitive<Kind>(transfer, args.fieldName, address);
    else if constexpr (kIsValueTypeKind<Kind>)
        SafeReadValueType<Kind>(transfer, args.fieldName, address);
    else if constexpr (Kind == kScriptFieldString)
    {
        // The stored type must be a string: any other type under the name (nothing converts to a
        // string) gives an empty one, even when it holds an array of chars.
        std::string text;
        ConversionFunction conversion = nullptr;
        // This first lookup only tests the type. A negative result without a conversion leaves
        // text empty, and that empty string is stored below.
        const int found = transfer.FindField(args.fieldName, "string", &conversion, 0);
        if (found == 0)
            return;
        if (found < 0 && conversion != nullptr)
            conversion(&text, transfer);
        // The field is closed before the Transfer below, which looks the name up itself and so has
        // to start from the parent node again.
        transfer.EndField();
        if (found > 0)
            transfer.Transfer(text, args.fieldName); // the same node again, now read
        ReferenceAt(address) = ManagedStringForField(ReferenceAt(address), text.data(), text.size());
    }
    else if constexpr (Kind == kScriptFieldObjectReference)
    {
        int32_t instanceID = 0;
        if (SafeReadReferenceID(transfer, args.fieldName, instanceID))
            ReferenceAt(address) = ObjectForTransfer(*args.classes, instanceID, transfer.GetFlags(), args.valueClass);
    }
    else if constexpr (kIsWrappedKind<Kind>)
    {
        // The value starts from its defaults and is copied over as a whole, so what the managed
        // object held before is not merged with the stored members.
        WrappedNative<Kind> value;
        if (!SafeReadWrapped<Kind>(transfer, args.fieldName, value))
            return; // absent: the object is not touched
        RtObject*& field = ReferenceAt(address);
        // An object is made only once the field is known to be stored, so a null field with no
        // stored data stays null. An existing object is kept and filled in place.
        if (field == nullptr)
            field = NewObjectWithConstructor(args.valueClass);
        CopyWrappedToManaged<Kind>(value, field);
        // The style is told only after the copy, when its new values are in the object.
        if constexpr (Kind == kScriptFieldGUIStyle)
            GUIStyleAfterDeserialize(field);
    }
}

// ---- arrays -----------------------------------------------------------------------------------

template<int Kind>
struct SafeElement
{
    typedef typename ElementShuttle<Kind>::Native Type;
};

template<int Kind>
const char* ElementTypeName()
{
    if constexpr (Kind == kScriptFieldObjectReference)
        return "PPtr<$>";
    else
        return ScriptFieldTypeName(Kind);
}

// Element i at the current stored "data" node.
template<int Kind>
void ReadElementHere(SafeReadTransfer& transfer, typename SafeElement<Kind>::Type& element)
{
    // The "data" node is already open, so the members are read directly; a further lookup of the
    // element by name would search among its own children.
    if constexpr (kIsPrimitiveKind<Kind>)
        ReadPrimitiveHere<Kind>(transfer, element.data());
    else if constexpr (kIsValueTypeKind<Kind>)
        TransferScriptValueMembers(transfer, Kind, element.data());
    else if constexpr (Kind == kScriptFieldObjectReference)
    {
        PPtrIDs ids;
        transfer.Transfer(ids.fileID, "m_FileID");
        transfer.Transfer(ids.pathID, "m_PathID");
        element = ResolvePPtrIDs(ids, transfer.GetFlags());
    }
    else if constexpr (Kind == kScriptFieldGradient)
    {
        ScriptGradientRef ref = {&element};
        ref.Transfer(transfer);
    }
    else if constexpr (kIsWrappedKind<Kind>)
        element.Transfer(transfer);
}

// The stored array of the current field into `elements`; the count is checked before it sizes
// anything and a negative one reads as empty.
template<int Kind>
void SafeReadArrayElements(SafeReadTransfer& transfer, typename ElementShuttle<Kind>::Buffer& elements)
{
    int32_t count = int32_t(elements.size());
    // On failure there is no array to close: the buffer stays as the caller made it, and the
    // caller still closes the field.
    if (!transfer.BeginArray("Array", "Array", count))
        return;
    if (count < 0)
        count = 0;
    ElementShuttle<Kind>::Size(elements, count);
    if (count > 0)
    {
        const char* typeName = ElementTypeName<Kind>();
        constexpr bool kCompare = kIsPrimitiveKind<Kind> || Kind == kScriptFieldString;
        const int flags = kCompare ? 0 : kSafeReadAcceptOtherType;
        // This lookup is a probe that settles how the whole array is read. 2 allows a fixed
        // stride, another non-zero result means a lookup for each element, and 0 leaves the
        // elements as Size made them. Strings skip the probe, and their value of 1 is not used
        // further.
        int found = Kind == kScriptFieldString ? 1 : transfer.FindField("data", typeName, nullptr, flags);
        if constexpr (Kind == kScriptFieldString)
        {
            // Strings are never of fixed size: each one by the reader's array position.
            for (std::string& text : elements)
                transfer.Transfer(text, "data");
        }
        else if (found == 2)
        {
            // One opened field serves the whole array here: the record is moved from element to
            // element by hand. With first at 100 and a stride of 12, element 2 is read at 124.
            SafeReadTransfer::PositionRecord* record = transfer.GetCurrentRecord();
            int64_t first = record->position;
            int64_t stride = record->cursor.GetByteSize();
            TypeTreeCursor firstChild = record->cursor.FirstChild();
            transfer.GetCurrentArray()->index = 0;
            for (size_t i = 0; i < elements.size(); ++i)
            {
                // Fetched again for each element, because reading the one before may have opened
                // fields of its own.
                record = transfer.GetCurrentRecord();
                record->position = record->scanPosition = first + int64_t(i) * stride;
                // The member search starts over at the first child, paired with the scan position
                // just set; otherwise it would go on from where the previous element's search
                // stopped.
                record->scanCursor = firstChild;
                // Raised before the read, so the index is i + 1 while element i is read and equals
                // the count at the end.
                transfer.GetCurrentArray()->index++;
                ReadElementHere<Kind>(transfer, elements[i]);
            }
            transfer.EndField();
        }
        else if (found != 0)
        {
            // The probe has opened the first element. It is closed and the index set back to 0 so
            // that the loop starts with that element again.
            transfer.EndField();
            transfer.GetCurrentArray()->index = 0;
            for (size_t i = 0; i < elements.size(); ++i)
            {
                ConversionFunction conversion = nullptr;
                int e = transfer.FindField("data", typeName, kCompare ? &conversion : nullptr, flags);
                // A missing element keeps the value Size gave it, and the loop goes on with the
                // next one.
                if (e == 0)
                    continue;
                if (e > 0)
                    ReadElementHere<Kind>(transfer, elements[i]);
                else if constexpr (kIsPrimitiveKind<Kind>)
                {
                    // Without a conversion the element keeps its value too, but its field is still
                    // closed below.
                    if (conversion != nullptr)
                        conversion(elements[i].data(), transfer);
                }
                transfer.EndField();
            }
        }
    }
    transfer.EndArray();
}

template<int Kind>
void SafeReadExecArray(const SerializationCommandArgs& args, SerializationCommandContext& context)
{
    SafeReadTransfer& transfer = SafeReader(context);
    ArraySlot& slot = *context.arraySlot;
    typename ElementShuttle<Kind>::Buffer elements = ElementShuttle<Kind>::MakeBuffer();
    // The type under the name is not compared; whether the field holds an array is left to
    // BeginArray.
    if (transfer.FindField(args.fieldName, "vector", nullptr, kSafeReadAcceptOtherType) == 0)
        return; // absent: the slot stays as it was
    SafeReadArrayElements<Kind>(transfer, elements);
    transfer.EndField();

    // The managed side is touched only here, after the whole stored array has been read and its
    // field closed.
    ElementShuttle<Kind>::ToManaged(elements, slot, args.valueClass, *args.classes, transfer.GetFlags());
}

void ExecArrayFieldSafeRead(const SerializationCommandArgs& args, SerializationCommandContext& context)
{
    ArrayFieldAccessor accessor(context, args);
    // A count of -1 marks "no array". If it is still there after the element executor has run,
    // nothing was read and the managed field is not written.
    ArraySlot slot = {nullptr, -1};
    if (context.instance != nullptr)
        slot = accessor.GetArray();
    // The slot lives in this call's frame, so the context may point to it only while the element
    // executor runs; the pointer is cleared straight afterwards.
    context.arraySlot = &slot;
    args.elementExecutor(args, context);
    context.arraySlot = nullptr;
    if (slot.count != -1)
        accessor.SetArray(slot);
}

void ExecClassArraySafeRead(const SerializationCommandArgs& args, SerializationCommandContext& context)
{
    SafeReadTransfer& transfer = SafeReader(context);
    const SerializationCommand* begin;
    const SerializationCommand* end;
    // The child commands are taken before the lookup, so they are claimed on the early returns as
    // well.
    TakeChildren(args, context, begin, end);
    ArraySlot& slot = *context.arraySlot;
    if (transfer.FindField(args.fieldName, args.elementClassName, nullptr, kSafeReadAcceptOtherType) == 0)
        return;
    int32_t count = slot.count;
    if (!transfer.BeginArray("Array", "Array", count))
    {
        transfer.EndField();
        return;
    }
    // A stored array without its "size" keeps the starting count, -1 for no array: empty.
    if (count < 0)
        count = 0;
    // The slot must have its final array before the iterator is built on it. Unlike the other
    // kinds, class elements are read straight into that array, with no native buffer between.
    KeepOrReplaceArray(slot, args.valueClass, count);
    ClassArrayElementIterator elements(slot, args.valueClass);
    if (elements.Count() > 0)
    {
        int found = transfer.FindField("data", "Generic Code", nullptr, kSafeReadAcceptOtherType);
        if (found == 2)
        {
            SafeReadTransfer::PositionRecord* record = transfer.GetCurrentRecord();
            int64_t first = record->position;
            int64_t stride = record->cursor.GetByteSize();
            TypeTreeCursor firstChild = record->cursor.FirstChild();
            transfer.GetCurrentArray()->index = 0;
            for (int32_t i = 0; i < elements.Count(); ++i)
            {
                record = transfer.GetCurrentRecord();
                // The child commands look their fields up below this record, so position, scan
                // position and scan cursor must all be at element i before they run. With first at
                // 64 and a stride of 20, element 3 starts at 124.
                record->position = record->scanPosition = first + int64_t(i) * stride;
                record->scanCursor = firstChild;
                transfer.GetCurrentArray()->index++;
                NestedTarget target = elements.Next(i);
                RunCommandRange(begin, end, context.transfer, target.isBoxed, target.instance, args.valueClass);
            }
            transfer.EndField();
        }
        else if (found != 0)
        {
            // As for plain elements, the probe is undone first, since the loop opens each stored
            // element itself.
            transfer.EndField();
            transfer.GetCurrentArray()->index = 0;
            for (int32_t i = 0; i < elements.Count(); ++i)
            {
                // The element is prepared first: a null class element gets its object even when
                // the stored element is missing.
                NestedTarget target = elements.Next(i);
                if (transfer.FindField("data", "Generic Code", nullptr, kSafeReadAcceptOtherType) == 0)
                    continue;
                RunCommandRange(begin, end, context.transfer, target.isBoxed, target.instance, args.valueClass);
                transfer.EndField();
            }
        }
    }
    transfer.EndArray();
    transfer.EndField();
}

void ExecNestedClassSafeRead(const SerializationCommandArgs& args, SerializationCommandContext& context)
{
    SafeReadTransfer& transfer = SafeReader(context);
    // The object is obtained before the lookup, so a null field can be given one even when nothing
    // is stored under its name, unlike a wrapped kind in SafeReadExec.
    NestedTarget target = GetOrCreateFieldObject(args, context);
    const SerializationCommand* begin;
    const SerializationCommand* end;
    TakeChildren(args, context, begin, end);
    if (transfer.FindField(args.fieldName, args.typeName, nullptr, kSafeReadAcceptOtherType) == 0)
        return;
    // Without an instance the children are skipped, but the field was opened and is still closed.
    if (target.instance != nullptr)
        RunCommandRange(begin, end, context.transfer, target.isBoxed, target.instance, args.fieldClass);
    transfer.EndField();
}

void ExecSerializationCallbackSafeRead(const SerializationCommandArgs& args, SerializationCommandContext& context)
{
    // A read fills the object, so only callbacks marked as coming after it run; the others are
    // passed over here.
    if (args.isAfter)
        InvokeNoArgsLogged(args.callbackMethod, context.instance);
}

template<int... K>
ScriptFieldExecutors MakeSafeReadExecutors(std::integer_sequence<int, K...>)
{
    // The empty initialiser leaves index 0 null, as K + 1 starts at 1. With a kind count of 5 the
    // sequence is 0 to 3 and entries 1 to 4 are filled.
    ScriptFieldExecutors e = {};
    ((e.field[K + 1] = &SafeReadExec<K + 1>, e.element[K + 1] = &SafeReadExecArray<K + 1>), ...);
    e.nestedClass = &ExecNestedClassSafeRead;
    e.arrayField = &ExecArrayFieldSafeRead;
    e.classArray = &ExecClassArraySafeRead;
    e.callback = &ExecSerializationCallbackSafeRead;
    return e;
}
} // namespace

const ScriptFieldExecutors& GetSafeReadExecutors()
{
    // Built once, on the first call, and shared by every later one.
    static const ScriptFieldExecutors s_Executors = MakeSafeReadExecutors(std::make_integer_sequence<int, kScriptFieldKindCount - 1>());
    return s_Executors;
}

SerializationCommandExecutor ScriptFields::ChooseFieldExecutorSafeRead(ScriptFieldKind kind)
{
    // The range test keeps the index inside the table. A kind outside it gives null, which the
    // caller has to expect.
    return kind > kScriptFieldNone && kind < kScriptFieldKindCount ? GetSafeReadExecutors().field[kind] : nullptr;
}

SerializationCommandExecutor ScriptFields::ChooseElementExecutorSafeRead(ScriptFieldKind kind)
{
    // Same range rule, but this executor works on context.arraySlot and so has to be run through
    // ExecArrayFieldSafeRead, which sets it.
    return kind > kScriptFieldNone && kind < kScriptFieldKindCount ? GetSafeReadExecutors().element[kind] : nullptr;
}

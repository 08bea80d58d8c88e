// Stream write of script fields: every value in native byte order, as the stream readers expect.
#include <string>

#include "Runtime/Scripting/Serialization/ScriptFieldShuttle.h"
#include "Runtime/Serialization/StreamWriteTransfer.h"

using namespace ScriptFields;

namespace
{
// Valid only for commands run with a StreamWriteTransfer, as TransferScriptFieldsWrite does; the
// context carries the pointer without its type.
StreamWriteTransfer& Writer(SerializationCommandContext& context)
{
    return *static_cast<StreamWriteTransfer*>(context.transfer);
}

// Puts raw bytes straight into the writer's cache, with no node name and no padding. Callers that
// need alignment must ask for it themselves.
void WriteBytes(StreamWriteTransfer& transfer, const void* data, size_t size)
{
    transfer.GetCache().Write(data, size);
}

// One value of a fixed-size kind from managed memory (matrices go row by row).
void WriteFixedValue(StreamWriteTransfer& transfer, int32_t kind, const uint8_t* data)
{
    if (kind == kScriptFieldMatrix4x4)
    {
        // Memory holds the matrix column by column, so the indices are swapped: row 1, column 2
        // goes to rows[1 * 4 + 2] = rows[6] and is taken from f[2 * 4 + 1] = f[9].
        const float* f = reinterpret_cast<const float*>(data);
        float rows[16];
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c)
                rows[r * 4 + c] = f[c * 4 + r];
        WriteBytes(transfer, rows, sizeof(rows));
        return;
    }
    WriteBytes(transfer, data, size_t(FixedStreamSizeOfKind(kind)));
}

// A null wrapper, or a class record without the lookup function, gives instance id 0, and the two
// ids are still written so the stream keeps its shape.
void WriteReference(StreamWriteTransfer& transfer, const ScriptFieldClasses& classes, RtObject* wrapper)
{
    int32_t instanceID = wrapper != nullptr && classes.instanceIDOfObject != nullptr ? classes.instanceIDOfObject(wrapper) : 0;
    // The ids depend on the writer's flags as well as on the instance id, so they are made per
    // transfer.
    PPtrIDs ids = MakePPtrIDs(instanceID, transfer.GetFlags());
    transfer.Transfer(ids.fileID, "m_FileID");
    transfer.Transfer(ids.pathID, "m_PathID");
}

// The text is converted into the caller's scratch string first, and the transfer then writes that
// native copy.
void WriteString(StreamWriteTransfer& transfer, RtObject* string, std::string& scratch)
{
    ManagedStringToUTF8(string, scratch);
    transfer.Transfer(scratch, "data");
}

// A wrapping class's value: the object's native value, or a new object's defaults when null.
void WriteWrapped(StreamWriteTransfer& transfer, int32_t kind, RtObject* object, Vantix::RtClass* klass, bool constructWhenNull)
{
    // Null array elements don't come this way: ElementShuttle::ToNative leaves them at the native
    // default and runs no constructor. A null field gets what the class's constructor sets up.
    if (object == nullptr && constructWhenNull)
        object = NewObjectWithConstructor(klass); // not stored: only its defaults are written
    switch (kind)
    {
        case kScriptFieldAnimationCurve:
        {
            ScriptCurveForm form;
            CopyCurveFromManaged(object, form);
            transfer.Transfer(form, "data");
            break;
        }
        case kScriptFieldGradient:
        {
            Gradient gradient;
            CopyGradientFromManaged(object, gradient);
            // The reference only points at the local gradient, so the gradient must be filled
            // before the transfer and outlive it.
            ScriptGradientRef ref = {&gradient};
            transfer.Transfer(ref, "data");
            break;
        }
        case kScriptFieldRectOffset:
        {
            ScriptRectOffsetForm form;
            CopyRectOffsetFromManaged(object, form.value);
            transfer.Transfer(form, "data");
            break;
        }
        case kScriptFieldGUIStyle:
        {
            ScriptGUIStyleForm form;
            CopyGUIStyleFromManaged(object, form);
            transfer.Transfer(form, "data");
            break;
        }
        default:
            break;
    }
}

template<int Kind>
void WriteExec(const SerializationCommandArgs& args, SerializationCommandContext& context)
{
    StreamWriteTransfer& transfer = Writer(context);
    // For strings, references and wrapping classes this is the address of a managed reference,
    // read through ReferenceAt. For the other kinds the value itself lies there.
    uint8_t* address = FieldAddress(args, context);
    if constexpr (Kind == kScriptFieldString)
    {
        std::string scratch;
        WriteString(transfer, ReferenceAt(address), scratch);
    }
    else if constexpr (Kind == kScriptFieldObjectReference)
        WriteReference(transfer, *args.classes, ReferenceAt(address));
    else if constexpr (Kind == kScriptFieldAnimationCurve || Kind == kScriptFieldGradient || Kind == kScriptFieldRectOffset ||
                       Kind == kScriptFieldGUIStyle)
        WriteWrapped(transfer, Kind, ReferenceAt(address), args.valueClass, true);
    else
    {
        WriteFixedValue(transfer, Kind, address);
        // Small values are padded after each single field, as TypeTreeExec describes it.
        if constexpr (Kind >= kScriptFieldSInt8 && Kind <= kScriptFieldUInt16)
            transfer.Align();
    }
}

// The value of a wrapping class from its native form.
template<int Kind>
void WriteWrappedNative(StreamWriteTransfer& transfer, WrappedNative<Kind>& value)
{
    // A gradient is transferred through ScriptGradientRef, as in WriteWrapped, so fields and array
    // elements share one stream form.
    if constexpr (Kind == kScriptFieldGradient)
    {
        ScriptGradientRef ref = {&value};
        transfer.Transfer(ref, "data");
    }
    else
        transfer.Transfer(value, "data");
}

// The count, then every element from one native buffer filled by the element shuttle.
template<int Kind>
void WriteExecArray(const SerializationCommandArgs& args, SerializationCommandContext& context)
{
    StreamWriteTransfer& transfer = Writer(context);
    // ExecArrayFieldWrite must have set the slot; outside its call the pointer is null.
    const ArraySlot& slot = *context.arraySlot;
    typename ElementShuttle<Kind>::Buffer buffer = ElementShuttle<Kind>::MakeBuffer();
    ElementShuttle<Kind>::ToNative(slot, buffer, *args.classes);
    // The count is taken from the buffer, not the slot, because ToNative cuts it to the real array
    // length. A list claiming 5 items over an array of 3 writes size 3 and three elements.
    int32_t count = int32_t(buffer.size());
    transfer.Transfer(count, "size");
    for (auto& element : buffer)
    {
        if constexpr (Kind == kScriptFieldString)
            transfer.Transfer(element, "data");
        else if constexpr (Kind == kScriptFieldObjectReference)
        {
            PPtrIDs ids = MakePPtrIDs(element, transfer.GetFlags());
            transfer.Transfer(ids.fileID, "m_FileID");
            transfer.Transfer(ids.pathID, "m_PathID");
        }
        else if constexpr (kIsWrappedKind<Kind>)
            WriteWrappedNative<Kind>(transfer, element); // a null element wrote its native default
        else
            WriteFixedValue(transfer, Kind, element.data());
    }
    // Elements are packed, and the padding comes once after the last: three SInt8 elements are
    // three adjacent bytes followed by one Align.
    if constexpr (Kind >= kScriptFieldSInt8 && Kind <= kScriptFieldUInt16)
        transfer.Align();
}

// A run of fixed-size fields whose bytes lie in the object as in the stream.
void WriteExecBlock(const SerializationCommandArgs& args, SerializationCommandContext& context)
{
    // The command keeps the offset of the first field of the run, and blockSize is the sum that
    // AppendValueCommand gathered. No alignment is needed, as block kinds have none.
    WriteBytes(Writer(context), FieldAddress(args, context), size_t(args.blockSize));
}

void ExecArrayFieldWrite(const SerializationCommandArgs& args, SerializationCommandContext& context)
{
    // Starts as an empty array, so a null instance writes a count of zero.
    ArraySlot slot = {nullptr, 0};
    if (context.instance != nullptr)
    {
        ArrayFieldAccessor accessor(context, args, false);
        slot = accessor.GetArray();
        if (slot.count < 0)
            slot = {nullptr, 0}; // no array: written as an empty one, the field stays null
    }
    context.arraySlot = &slot;
    args.elementExecutor(args, context);
    // The slot dies with this call but the context serves the following commands, so the pointer
    // is cleared.
    context.arraySlot = nullptr;
}

void ExecClassArrayWrite(const SerializationCommandArgs& args, SerializationCommandContext& context)
{
    const SerializationCommand* begin;
    const SerializationCommand* end;
    // The children are taken even when the array turns out empty, otherwise the outer loop would
    // run them against the outer object.
    TakeChildren(args, context, begin, end);
    ClassArrayElementIterator elements(*context.arraySlot, args.valueClass);
    int32_t count = elements.Count();
    // The count goes first, under the name "size", as for arrays of plain kinds.
    Writer(context).Transfer(count, "size");
    for (int32_t i = 0; i < count; ++i)
    {
        NestedTarget target = elements.Next(i);
        // The same range is run once per element. RunCommandRange makes a fresh iterator each
        // time, so begin and end stay usable.
        RunCommandRange(begin, end, context.transfer, target.isBoxed, target.instance, args.valueClass);
    }
}

void ExecNestedClassWrite(const SerializationCommandArgs& args, SerializationCommandContext& context)
{
    NestedTarget target = GetOrCreateFieldObject(args, context);
    const SerializationCommand* begin;
    const SerializationCommand* end;
    // Taken before the null test below, so the outer loop continues behind the children whether or
    // not there is an object to write.
    TakeChildren(args, context, begin, end);
    if (target.instance != nullptr)
        RunCommandRange(begin, end, context.transfer, target.isBoxed, target.instance, args.fieldClass);
}

// The list holds both callbacks for this visitor too. The one for after deserialization is passed
// over here, since only commands marked isBefore act while writing.
void ExecSerializationCallbackWrite(const SerializationCommandArgs& args, SerializationCommandContext& context)
{
    if (args.isBefore)
        InvokeNoArgsLogged(args.callbackMethod, context.instance);
}

} // namespace

// The writer's executors by name, one single-field and one array executor per kind.
#define ZAVEL_WRITE_EXECUTORS(Name)                                                                                       \
    void ScriptFields::WriteExec##Name(const SerializationCommandArgs& args, SerializationCommandContext& context)        \
    {                                                                                                                     \
        WriteExec<kScriptField##Name>(args, context);                                                                     \
    }                                                                                                                     \
    void ScriptFields::WriteExec##Name##Array(const SerializationCommandArgs& args, SerializationCommandContext& context) \
    {                                                                                                                     \
        WriteExecArray<kScriptField##Name>(args, context);                                                                \
    }
// The kind list produces both functions for each kind, and the table below is filled from the same
// list, so a kind added there reaches both.
ZAVEL_SCRIPT_FIELD_KINDS(ZAVEL_WRITE_EXECUTORS)
#undef ZAVEL_WRITE_EXECUTORS

namespace
{
ScriptFieldExecutors MakeWriteExecutors()
{
    ScriptFieldExecutors e = {};
#define ZAVEL_TABLE_ENTRY(Name)                                   \
    e.field[kScriptField##Name] = &ScriptFields::WriteExec##Name; \
    e.element[kScriptField##Name] = &ScriptFields::WriteExec##Name##Array;
    ZAVEL_SCRIPT_FIELD_KINDS(ZAVEL_TABLE_ENTRY)
#undef ZAVEL_TABLE_ENTRY
    e.nestedClass = &ExecNestedClassWrite;
    e.arrayField = &ExecArrayFieldWrite;
    e.classArray = &ExecClassArrayWrite;
    e.callback = &ExecSerializationCallbackWrite;
    // Setting this entry is what lets AppendValueCommand join neighbouring fixed-size fields for
    // the writer.
    e.block = &WriteExecBlock;
    return e;
}
} // namespace

const ScriptFieldExecutors& GetStreamWriteExecutors()
{
    // Built on the first call and shared afterwards; callers may keep the reference.
    static const ScriptFieldExecutors s_Executors = MakeWriteExecutors();
    return s_Executors;
}

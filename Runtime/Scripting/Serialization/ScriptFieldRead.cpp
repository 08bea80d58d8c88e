// Stream read of script fields in native byte order (the byte-swapped pass has its own list and
// executors, in ScriptFieldReadSwapped.cpp).
#include <string>

#include "Runtime/Scripting/Serialization/ScriptFieldShuttle.h"
#include "Runtime/Serialization/StreamReadTransfer.h"

using namespace ScriptFields;

namespace
{
template<class R>
R& Reader(SerializationCommandContext& context)
{
    return *static_cast<R*>(context.transfer);
}

// Reads `count` values of a fixed-size kind straight into managed memory laid out like the
// stream (matrices are stored transposed).
template<class R, int Kind>
void ReadFixedValues(R& transfer, uint8_t* data, int32_t count)
{
    constexpr size_t size = size_t(FixedStreamSizeOfKind(Kind));
    size_t bytes = size * size_t(count);
    if (bytes == 0)
        return;
    transfer.GetCache().Read(data, bytes);
    if constexpr (Kind == kScriptFieldMatrix4x4)
        for (int32_t m = 0; m < count; ++m)
        {
            float* f = reinterpret_cast<float*>(data + size_t(m) * 64);
            float rows[16];
            std::memcpy(rows, f, sizeof(rows));
            for (int r = 0; r < 4; ++r)
                for (int c = 0; c < 4; ++c)
                    f[c * 4 + r] = rows[r * 4 + c];
        }
}

// Alignment after 1- and 2-byte values, inline: the padding is read like any value, so data that
// ends inside it is reported as the stream reader's Align would report it.
template<class R>
inline void AlignAfterSmallValue(R& transfer)
{
    CacheReader& cache = transfer.GetCache();
    size_t pad = (size_t(0) - cache.GetPosition()) & 3;
    if (pad != 0)
    {
        uint8_t skipped[4];
        cache.Read(skipped, pad);
    }
}

template<class R>
int32_t ReadReferenceID(R& transfer)
{
    PPtrIDs ids;
    transfer.Transfer(ids.fileID, "m_FileID");
    transfer.Transfer(ids.pathID, "m_PathID");
    return ResolvePPtrIDs(ids, transfer.GetFlags());
}

// Least stream bytes one element of the kind takes; bounds counts read from the data.
int32_t MinimumElementSize(int32_t kind)
{
    switch (kind)
    {
        case kScriptFieldString: return 4;
        case kScriptFieldAnimationCurve: return 16;
        case kScriptFieldGradient: return 68;
        case kScriptFieldRectOffset: return 16;
        case kScriptFieldGUIStyle: return 348; // an empty name, no padding beyond the Aligns
        default: return FixedStreamSizeOfKind(kind);
    }
}

// A count read from the data that cannot be right (negative, or more elements than the bytes
// left can hold) is corruption: reported once, and read as an empty array.
template<class R>
int32_t ReadElementCount(R& transfer, int32_t minimumElementSize)
{
    int32_t count = 0;
    transfer.Transfer(count, "size");
    if (!IsPlausibleElementCount(count, minimumElementSize, transfer.GetCache().GetRemaining()))
    {
        if (count != 0)
            transfer.GetCache().ReportCorruption();
        return 0;
    }
    return count;
}

template<class R, int Kind>
void ReadWrapped(R& transfer, RtObject*& field, Vantix::RtClass* klass)
{
    if constexpr (Kind == kScriptFieldAnimationCurve)
    {
        ScriptCurveForm form;
        transfer.Transfer(form, "data");
        if (field == nullptr)
            field = NewObjectWithConstructor(klass);
        CopyCurveToManaged(form, field);
    }
    else if constexpr (Kind == kScriptFieldGradient)
    {
        Gradient gradient;
        ScriptGradientRef ref = {&gradient};
        transfer.Transfer(ref, "data");
        if (field == nullptr)
            field = NewObjectWithConstructor(klass);
        CopyGradientToManaged(gradient, field);
    }
    else if constexpr (Kind == kScriptFieldRectOffset)
    {
        ScriptRectOffsetForm form;
        transfer.Transfer(form, "data");
        if (field == nullptr)
            field = NewObjectWithConstructor(klass);
        CopyRectOffsetToManaged(form.value, field);
    }
    else if constexpr (Kind == kScriptFieldGUIStyle)
    {
        ScriptGUIStyleForm form;
        transfer.Transfer(form, "data");
        if (field == nullptr)
            field = NewObjectWithConstructor(klass);
        CopyGUIStyleToManaged(form, field);
        GUIStyleAfterDeserialize(field);
    }
}

template<class R, int Kind>
void ReadExec(const SerializationCommandArgs& args, SerializationCommandContext& context)
{
    R& transfer = Reader<R>(context);
    uint8_t* address = FieldAddress(args, context);
    if constexpr (Kind == kScriptFieldString)
    {
        // Short texts are read on the stack; the field keeps its string when the text is the same.
        uint32_t size = 0;
        transfer.TransferTypeless(&size, "data");
        char small[256];
        std::string large;
        char* bytes = small;
        if (size > sizeof(small))
        {
            large.resize(size);
            bytes = large.data();
        }
        transfer.TransferTypelessData(size, bytes);
        ReferenceAt(address) = ManagedStringForField(ReferenceAt(address), bytes, size);
    }
    else if constexpr (Kind == kScriptFieldObjectReference)
    {
        int32_t instanceID = ReadReferenceID(transfer);
        ReferenceAt(address) = ObjectForTransfer(*args.classes, instanceID, transfer.GetFlags(), args.valueClass);
    }
    else if constexpr (Kind == kScriptFieldAnimationCurve || Kind == kScriptFieldGradient || Kind == kScriptFieldRectOffset ||
                       Kind == kScriptFieldGUIStyle)
        ReadWrapped<R, Kind>(transfer, ReferenceAt(address), args.valueClass);
    else
    {
        ReadFixedValues<R, Kind>(transfer, address, 1);
        if constexpr (Kind >= kScriptFieldSInt8 && Kind <= kScriptFieldUInt16)
            AlignAfterSmallValue(transfer);
    }
}

// The count, the elements into one native buffer, then the buffer into the managed array
// through the element shuttle (which keeps the array when the count matches).
template<class R, int Kind>
void ReadExecArray(const SerializationCommandArgs& args, SerializationCommandContext& context)
{
    typedef ElementShuttle<Kind> Shuttle;
    R& transfer = Reader<R>(context);
    int32_t count = ReadElementCount(transfer, MinimumElementSize(Kind));
    typename Shuttle::Buffer buffer = Shuttle::MakeBuffer();
    Shuttle::Size(buffer, count);
    if constexpr (Kind == kScriptFieldString)
    {
        for (std::string& text : buffer)
            transfer.Transfer(text, "data");
    }
    else if constexpr (Kind == kScriptFieldObjectReference)
    {
        for (int32_t& id : buffer)
            id = ReadReferenceID(transfer);
    }
    else if constexpr (kIsWrappedKind<Kind>)
    {
        for (auto& value : buffer)
        {
            if constexpr (Kind == kScriptFieldGradient)
            {
                ScriptGradientRef ref = {&value};
                transfer.Transfer(ref, "data");
            }
            else
                transfer.Transfer(value, "data");
        }
    }
    else
    {
        // One block read (matrices are turned column-major after it).
        ReadFixedValues<R, Kind>(transfer, count != 0 ? buffer.data()->data() : nullptr, count);
        if constexpr (Kind >= kScriptFieldSInt8 && Kind <= kScriptFieldUInt16)
            transfer.Align();
    }
    Shuttle::ToManaged(buffer, *context.arraySlot, args.valueClass, *args.classes, transfer.GetFlags());
}

// A run of fixed-size fields whose bytes lie in the object as in the stream.
void ReadExecBlock(const SerializationCommandArgs& args, SerializationCommandContext& context)
{
    Reader<StreamReadTransfer>(context).GetCache().Read(FieldAddress(args, context), size_t(args.blockSize));
}

template<class R>
void ExecArrayFieldRead(const SerializationCommandArgs& args, SerializationCommandContext& context)
{
    ArrayFieldAccessor accessor(context, args);
    ArraySlot slot = {nullptr, -1};
    if (context.instance != nullptr)
        slot = accessor.GetArray();
    context.arraySlot = &slot;
    args.elementExecutor(args, context);
    context.arraySlot = nullptr;
    if (slot.count != -1)
        accessor.SetArray(slot);
}

void ExecNestedClassRead(const SerializationCommandArgs& args, SerializationCommandContext& context);
void ExecSerializationCallbackRead(const SerializationCommandArgs& args, SerializationCommandContext& context);

// Whether an element with these commands has any bytes in the stream: every command but a
// nested class (whose own commands follow it) and a callback reads at least one.
bool ElementTakesBytes(const SerializationCommand* begin, const SerializationCommand* end)
{
    for (const SerializationCommand* c = begin; c != end; ++c)
        if (c->executor != &ExecNestedClassRead && c->executor != &ExecSerializationCallbackRead)
            return true;
    return false;
}

template<class R>
void ExecClassArrayRead(const SerializationCommandArgs& args, SerializationCommandContext& context)
{
    const SerializationCommand* begin;
    const SerializationCommand* end;
    TakeChildren(args, context, begin, end);
    ArraySlot& slot = *context.arraySlot;
    int32_t count = ReadElementCount(Reader<R>(context), ElementTakesBytes(begin, end) ? 1 : 0);
    KeepOrReplaceArray(slot, args.valueClass, count);
    ClassArrayElementIterator elements(slot, args.valueClass);
    for (int32_t i = 0; i < elements.Count(); ++i)
    {
        NestedTarget target = elements.Next(i);
        RunCommandRange(begin, end, context.transfer, target.isBoxed, target.instance, args.valueClass);
    }
}

void ExecNestedClassRead(const SerializationCommandArgs& args, SerializationCommandContext& context)
{
    NestedTarget target = GetOrCreateFieldObject(args, context);
    const SerializationCommand* begin;
    const SerializationCommand* end;
    TakeChildren(args, context, begin, end);
    if (target.instance != nullptr)
        RunCommandRange(begin, end, context.transfer, target.isBoxed, target.instance, args.fieldClass);
}

void ExecSerializationCallbackRead(const SerializationCommandArgs& args, SerializationCommandContext& context)
{
    if (args.isAfter)
        InvokeNoArgsLogged(args.callbackMethod, context.instance);
}

template<class R, int... K>
ScriptFieldExecutors MakeReadExecutors(std::integer_sequence<int, K...>)
{
    ScriptFieldExecutors e = {};
    ((e.field[K + 1] = &ReadExec<R, K + 1>, e.element[K + 1] = &ReadExecArray<R, K + 1>), ...);
    e.nestedClass = &ExecNestedClassRead;
    e.arrayField = &ExecArrayFieldRead<R>;
    e.classArray = &ExecClassArrayRead<R>;
    e.callback = &ExecSerializationCallbackRead;
    e.block = &ReadExecBlock;
    return e;
}
} // namespace

const ScriptFieldExecutors& GetStreamReadExecutors()
{
    static const ScriptFieldExecutors s_Executors =
        MakeReadExecutors<StreamReadTransfer>(std::make_integer_sequence<int, kScriptFieldKindCount - 1>());
    return s_Executors;
}


// Byte-swapped read of script fields (data of the other byte order). The pass has a command list
// of its own, built with the same choices as the cached lists but never cached: every call builds
// it, runs it and frees it. Every value of 2, 4 or 8 bytes is read and reversed on its own, array
// elements one at a time; colour bytes keep their stored order.
#include <string>
#include <type_traits>
#include <vector>

#include "Runtime/Scripting/Serialization/ScriptFieldShuttle.h"
#include "Runtime/Serialization/PersistentReferenceMapper.h"
#include "Runtime/Serialization/StreamReadTransfer.h"

using Vantix::RtClass;
using Vantix::RtMethod;
using namespace ScriptFields;

namespace
{
// The cast is unchecked. It holds because TransferScriptFieldsReadSwapped starts the run with a
// SwappedStreamReadTransfer and the nested runs pass the same pointer on, so these executors must
// not go into a list run with another transfer type.
SwappedStreamReadTransfer& Reader(SerializationCommandContext& context)
{
    return *static_cast<SwappedStreamReadTransfer*>(context.transfer);
}

// One value of a fixed-size kind into `out`, laid out as managed memory holds it (matrices
// column-major). 2-, 4- and 8-byte units are reversed one by one.
template<int Kind>
void ReadValueSwapped(SwappedStreamReadTransfer& transfer, uint8_t* out)
{
    // No padding is consumed in this function. The callers align after 1- and 2-byte values: at
    // once for a single field, but for an array after its last element.
    if constexpr (Kind == kScriptFieldSInt8 || Kind == kScriptFieldUInt8)
        out[0] = transfer.ReadByte();
    else if constexpr (Kind == kScriptFieldSInt16 || Kind == kScriptFieldUInt16)
    {
        // The value is read into a local and copied with memcpy, here and in the branches below,
        // so that nothing is assumed about the alignment or the declared type of `out`.
        uint16_t v = transfer.ReadUInt16();
        std::memcpy(out, &v, 2);
    }
    else if constexpr (Kind == kScriptFieldSInt32 || Kind == kScriptFieldUInt32 || Kind == kScriptFieldLayerMask)
    {
        uint32_t v = transfer.ReadUInt32();
        std::memcpy(out, &v, 4);
    }
    else if constexpr (Kind == kScriptFieldSInt64 || Kind == kScriptFieldUInt64)
    {
        uint64_t v = transfer.ReadUInt64();
        std::memcpy(out, &v, 8);
    }
    else if constexpr (Kind == kScriptFieldDouble)
    {
        double v = transfer.ReadDouble();
        std::memcpy(out, &v, 8);
    }
    else if constexpr (Kind == kScriptFieldColor32)
    {
        // Swapped and swapped back: r, g, b, a stay in their stored order.
        uint32_t v = __builtin_bswap32(transfer.ReadUInt32());
        std::memcpy(out, &v, 4);
    }
    else if constexpr (Kind == kScriptFieldMatrix4x4)
    {
        // Stored row by row (e00, e01 ... e33); managed memory is column-major.
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c)
            {
                // Row 1, column 2 is the seventh float read and goes to float index 2 * 4 + 1 = 9,
                // which is byte offset 36.
                float v = transfer.ReadFloat();
                std::memcpy(out + size_t(c * 4 + r) * 4, &v, 4);
            }
    }
    else
    {
        // Float and the float-member value types, member by member in stored order.
        static_assert(FixedStreamSizeOfKind(Kind) % 4 == 0, "float members");
        // A kind of 12 bytes gives three reads, stored at offsets 0, 4 and 8. This suits kinds
        // whose stored member order is also their order in memory; a kind where the two differ
        // needs a branch of its own, as the matrix has.
        for (int i = 0; i < FixedStreamSizeOfKind(Kind) / 4; ++i)
        {
            float v = transfer.ReadFloat();
            std::memcpy(out + size_t(i) * 4, &v, 4);
        }
    }
}

// PPtr::TransferReadSwapped: swapped file id and path id, then the plain read's conversion.
int32_t ReadReferenceIDSwapped(SwappedStreamReadTransfer& transfer)
{
    // A reference takes 12 bytes, a 4-byte file id and then an 8-byte path id with no padding
    // between them. The result is an instance id; turning it into an object is left to the
    // callers.
    PPtrIDs ids;
    ids.fileID = transfer.ReadInt32();
    ids.pathID = transfer.ReadInt64();
    return ResolvePPtrIDs(ids, transfer.GetFlags());
}

// Lower bounds, used to judge a count against the bytes left before anything is sized by it. With
// 100 bytes left, at most 25 strings can be real. A bound set too high would reject good data, so
// these numbers must follow any change to the Transfer bodies of the forms.
int32_t MinimumElementSize(int32_t kind)
{
    switch (kind)
    {
        case kScriptFieldString: return 4;
        // A curve without keys: the 4-byte key count, then the two wrap modes and the rotation
        // order at 4 bytes each.
        case kScriptFieldAnimationCurve: return 16;
        case kScriptFieldGradient: return 68;
        case kScriptFieldRectOffset: return 16;
        // The sum is 4 for the name's length, 8 * 28 for the states, 4 * 16 for the offsets, 12
        // for the font, 12 for size, style and alignment, 4 for two aligned bools, 8 for clipping
        // and image position, 8 for the content offset, 8 for the fixed sizes and 4 for the last
        // two aligned bools.
        case kScriptFieldGUIStyle: return 348; // an empty name, no padding beyond the Aligns
        default: return FixedStreamSizeOfKind(kind);
    }
}

// A swapped count that cannot be right (negative, or more elements than the data left can
// hold) never sizes anything: the file is reported as corrupted and the array reads as empty.
int32_t ReadElementCountSwapped(SwappedStreamReadTransfer& transfer, int32_t minimumElementSize)
{
    // The count's own 4 bytes are consumed before the check, so the remaining size it is compared
    // with starts at the first element.
    int32_t count = transfer.ReadInt32();
    if (!IsPlausibleElementCount(count, minimumElementSize, transfer.GetCache().GetRemaining()))
    {
        // A zero count is not reported, whatever the check says of it, because it reads as an
        // empty array anyway. After a rejected count nothing is skipped: reading goes on right
        // behind the count.
        if (count != 0)
            transfer.GetCache().ReportCorruption();
        return 0;
    }
    return count;
}

// Reads one array's count and elements into the shuttle's buffer, one element at a time.
template<int Kind>
void ReadArrayElementsSwapped(SwappedStreamReadTransfer& transfer, typename ElementShuttle<Kind>::Buffer& buffer)
{
    int32_t count = ReadElementCountSwapped(transfer, MinimumElementSize(Kind));
    // The loops below run over the buffer, not up to `count`, so this call sets both the memory
    // used and the number of elements read. It must come after the plausibility check.
    ElementShuttle<Kind>::Size(buffer, count);
    if constexpr (Kind == kScriptFieldString)
    {
        // The alignment belongs inside the loop, since each text is padded by its own length. A
        // text of 5 bytes is followed by 3 bytes of padding, and without skipping them the next
        // length would be read from the wrong place.
        for (std::string& text : buffer)
        {
            transfer.TransferStringTemp(text);
            transfer.Align();
        }
    }
    else if constexpr (Kind == kScriptFieldObjectReference)
    {
        for (int32_t& id : buffer)
            id = ReadReferenceIDSwapped(transfer);
    }
    else if constexpr (Kind == kScriptFieldGradient)
    {
        // A Gradient is read through ScriptGradientRef, which points at the buffer's element, so
        // the values land there directly and its key counts are validated at the end of that
        // element's read. The other wrapped kinds have a Transfer body of their own.
        for (Gradient& value : buffer)
        {
            ScriptGradientRef ref = {&value};
            transfer.Transfer(ref, "data");
        }
    }
    else if constexpr (kIsWrappedKind<Kind>)
    {
        // No reversing is needed here: the forms' Transfer bodies run on the swapping transfer,
        // which reverses the basic values as it reads them.
        for (auto& value : buffer)
            transfer.Transfer(value, "data");
    }
    else
    {
        for (auto& value : buffer)
            ReadValueSwapped<Kind>(transfer, value.data());
        // Small elements are packed without gaps and padded once at the end: five 1-byte values
        // that start aligned take 5 bytes and then 3 of padding. Aligning inside the loop would
        // skip real elements.
        if constexpr (FixedStreamSizeOfKind(Kind) < 4)
            transfer.Align();
    }
}

// Reads a wrapped value into a native temporary, then copies it into the managed object. `field`
// is a reference to the slot in the owning object, so assigning it stores a newly made object
// there. An object already present is kept and overwritten, so other holders of it see the new
// values.
template<int Kind>
void ReadWrappedSwapped(SwappedStreamReadTransfer& transfer, RtObject*& field, RtClass* klass)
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
    else if constexpr (Kind == kScriptFieldGUIStyle)
    {
        ScriptGUIStyleForm form;
        transfer.Transfer(form, "data");
        if (field == nullptr)
            field = NewObjectWithConstructor(klass);
        CopyGUIStyleToManaged(form, field);
        // Must come after the copy, because the style's fonts and state wrappers are brought in
        // line with the record that the copy has just filled.
        GUIStyleAfterDeserialize(field);
    }
    else
    {
        // ReadSwappedExec passes four kinds, so what reaches this branch is the RectOffset. A
        // further wrapped kind needs its own branch above, or it would be read as a RectOffset.
        ScriptRectOffsetForm form;
        transfer.Transfer(form, "data");
        if (field == nullptr)
            field = NewObjectWithConstructor(klass);
        CopyRectOffsetToManaged(form.value, field);
    }
}

// The single-field executor of a kind.
template<int Kind>
void ReadSwappedExec(const SerializationCommandArgs& args, SerializationCommandContext& context)
{
    SwappedStreamReadTransfer& transfer = Reader(context);
    uint8_t* address = FieldAddress(args, context);
    if constexpr (Kind == kScriptFieldString)
    {
        std::string text;
        transfer.TransferStringTemp(text);
        transfer.Align();
        // The field's current string is passed along so that it can be kept when the text is the
        // same.
        ReferenceAt(address) = ManagedStringForField(ReferenceAt(address), text.data(), text.size());
    }
    else if constexpr (Kind == kScriptFieldObjectReference)
    {
        // The instance id is resolved to an object at once, with valueClass giving the declared
        // type of the field, as set by AppendFieldCommandReadSwapped.
        int32_t instanceID = ReadReferenceIDSwapped(transfer);
        ReferenceAt(address) = ObjectForTransfer(*args.classes, instanceID, transfer.GetFlags(), args.valueClass);
    }
    else if constexpr (Kind == kScriptFieldAnimationCurve || Kind == kScriptFieldGradient || Kind == kScriptFieldRectOffset ||
                       Kind == kScriptFieldGUIStyle)
        ReadWrappedSwapped<Kind>(transfer, ReferenceAt(address), args.valueClass);
    else
    {
        // Fixed-size kinds are written straight into the object's memory without a native buffer;
        // the padding that follows a 1- or 2-byte value is then skipped.
        ReadValueSwapped<Kind>(transfer, address);
        if constexpr (FixedStreamSizeOfKind(Kind) < 4)
            transfer.Align();
    }
}

// The array-element executor of a kind: the elements into the shuttle's buffer, then into the
// managed array (kept when its length matches).
template<int Kind>
void ReadSwappedExecArray(const SerializationCommandArgs& args, SerializationCommandContext& context)
{
    // Works only under ExecArrayFieldReadSwapped, which sets context.arraySlot for the duration of
    // the call. All elements are read into the native buffer before the managed array is touched.
    SwappedStreamReadTransfer& transfer = Reader(context);
    typename ElementShuttle<Kind>::Buffer buffer = ElementShuttle<Kind>::MakeBuffer();
    ReadArrayElementsSwapped<Kind>(transfer, buffer);
    ElementShuttle<Kind>::ToManaged(buffer, *context.arraySlot, args.valueClass, *args.classes, transfer.GetFlags());
}

// Brackets the element executor: it takes the field's current array, lets the executor read into
// the slot, and stores the result back. The slot is a local, so the pointer in the context is
// cleared again before this function returns.
void ExecArrayFieldReadSwapped(const SerializationCommandArgs& args, SerializationCommandContext& context)
{
    ArrayFieldAccessor accessor(context, args);
    // A count of -1 means that there is no array, unlike 0, which is an empty one. If it is still
    // -1 after the executor has run, nothing is stored and the field keeps its value.
    ArraySlot slot = {nullptr, -1};
    if (context.instance != nullptr)
        slot = accessor.GetArray();
    context.arraySlot = &slot;
    args.elementExecutor(args, context);
    context.arraySlot = nullptr;
    if (slot.count != -1)
        accessor.SetArray(slot);
}

void ExecNestedClassReadSwapped(const SerializationCommandArgs& args, SerializationCommandContext& context)
{
    NestedTarget target = GetOrCreateFieldObject(args, context);
    const SerializationCommand* begin;
    const SerializationCommand* end;
    // The children are taken before the instance is tested. They stand right behind this command
    // in the same list, so leaving them there would have the outer run execute them against the
    // outer object.
    TakeChildren(args, context, begin, end);
    if (target.instance != nullptr)
        RunCommandRange(begin, end, context.transfer, target.isBoxed, target.instance, args.fieldClass);
}

// OnAfterDeserialize runs after the fields; OnBeforeSerialize has nothing to do when reading.
void ExecSerializationCallbackReadSwapped(const SerializationCommandArgs& args, SerializationCommandContext& context)
{
    if (args.isAfter)
        InvokeNoArgsLogged(args.callbackMethod, context.instance);
}

// Whether an element with these commands has any bytes in the stream.
bool ElementTakesBytes(const SerializationCommand* begin, const SerializationCommand* end)
{
    // A nested class command reads nothing itself, but its children lie in the same range and are
    // tested in turn. An array field counts because it reads at least its element count. Any new
    // executor that reads no bytes has to be added to this test.
    for (const SerializationCommand* c = begin; c != end; ++c)
        if (c->executor != &ExecNestedClassReadSwapped && c->executor != &ExecSerializationCallbackReadSwapped)
            return true;
    return false;
}

void ExecClassArrayReadSwapped(const SerializationCommandArgs& args, SerializationCommandContext& context)
{
    const SerializationCommand* begin;
    const SerializationCommand* end;
    TakeChildren(args, context, begin, end);
    ArraySlot& slot = *context.arraySlot;
    // One byte per element is a weak bound, but it holds whatever fields the class has: with 100
    // bytes left, a count of 101 is rejected. Elements made up of callbacks alone take no bytes,
    // so they pass 0 and the data left cannot limit them.
    int32_t count = ReadElementCountSwapped(Reader(context), ElementTakesBytes(begin, end) ? 1 : 0);
    // The slot must hold its final array before the iterator is made over it. The same child
    // commands then run once per element, with that element as the instance.
    KeepOrReplaceArray(slot, args.valueClass, count);
    ClassArrayElementIterator elements(slot, args.valueClass);
    for (int32_t i = 0; i < elements.Count(); ++i)
    {
        NestedTarget target = elements.Next(i);
        RunCommandRange(begin, end, context.transfer, target.isBoxed, target.instance, args.valueClass);
    }
}

// K runs from 0 to kScriptFieldKindCount - 2, so K + 1 fills the entries from 1 up and entry 0
// stays null. The templates are instantiated for each of these kinds, so a new kind must compile
// in all of them.
template<int... K>
ScriptFieldExecutors MakeSwappedExecutors(std::integer_sequence<int, K...>)
{
    ScriptFieldExecutors e = {};
    ((e.field[K + 1] = &ReadSwappedExec<K + 1>, e.element[K + 1] = &ReadSwappedExecArray<K + 1>), ...);
    e.nestedClass = &ExecNestedClassReadSwapped;
    e.arrayField = &ExecArrayFieldReadSwapped;
    e.classArray = &ExecClassArrayReadSwapped;
    e.callback = &ExecSerializationCallbackReadSwapped;
    e.block = nullptr; // values are reversed one by one
    return e;
}
} // namespace

// The table is built on the first call and shared afterwards; the language makes that
// initialisation of a local static thread-safe.
const ScriptFieldExecutors& GetSwappedStreamReadExecutors()
{
    static const ScriptFieldExecutors s_Executors =
        MakeSwappedExecutors(std::make_integer_sequence<int, kScriptFieldKindCount - 1>());
    return s_Executors;
}

// ---------------------------------------------------------------------------------------------
// The swapped pass's own builder: the choices of the cached builders, in the same order.

SerializationCommandExecutor ScriptFields::ChooseFieldExecutorReadSwapped(ScriptFieldKind kind)
{
    // The range test guards the table index. A null result tells the builders that the kind has no
    // direct executor, and they go on to try the type as a nested class.
    return kind > kScriptFieldNone && kind < kScriptFieldKindCount ? GetSwappedStreamReadExecutors().field[kind] : nullptr;
}

SerializationCommandExecutor ScriptFields::ChooseElementExecutorReadSwapped(ScriptFieldKind kind)
{
    return kind > kScriptFieldNone && kind < kScriptFieldKindCount ? GetSwappedStreamReadExecutors().element[kind] : nullptr;
}

void ScriptFields::AppendSerializationCallbackCommandReadSwapped(const CommandListBuildContext& context, RtMethod* method, bool before,
                                                   SerializationCommandList& list)
{
    RtMethod* implementation = SerializationCallbackOf(context, method);
    // A class for which no implementation of the callback is found gets no command at all.
    if (implementation == nullptr)
        return;
    SerializationCommandArgs args;
    // Clears the members that are not set below, among them childCount: a callback command owns no
    // children.
    std::memset(&args, 0, sizeof(args));
    args.callbackMethod = implementation;
    args.isBefore = before ? 1 : 0;
    args.isAfter = before ? 0 : 1;
    args.classes = context.classes;
    AppendCommand(list, &ExecSerializationCallbackReadSwapped, args);
}

void ScriptFields::AppendClassArrayCommandReadSwapped(const CommandListBuildContext& context, const ScriptFieldInfo& info,
                                        SerializationCommandArgs& args, SerializationCommandList& list)
{
    if (!IsSerializableClass(*context.classes, info.elementClass))
        return;
    // info.depth was already raised by AppendArrayFieldCommandReadSwapped, so it is used as it is,
    // whereas the nested class case adds 1 itself.
    CommandListBuildContext nested = {info.elementClass, info.elementClass, context.classes, info.depth, context.visitor};
    // The element's commands go into a list of their own first, because their number must be in
    // args.childCount before the array command is appended. They are then appended directly behind
    // it, where TakeChildren expects them.
    SerializationCommandList elements(kMemTempAlloc);
    BuildCommandListReadSwapped(nested, elements, false);
    args.elementExecutor = &ExecClassArrayReadSwapped;
    args.childCount = static_cast<int32_t>(elements.commands.size());
    args.elementClassName = rt_class_get_name(info.elementClass);
    AppendCommand(list, &ExecArrayFieldReadSwapped, args);
    AppendCommands(list, elements);
}

void ScriptFields::AppendArrayFieldCommandReadSwapped(const CommandListBuildContext& context, const ScriptFieldInfo& fieldInfo,
                                        SerializationCommandList& list)
{
    ArrayFieldAccessor accessor(fieldInfo.fieldClass);
    ScriptFieldInfo info = fieldInfo;
    info.elementClass = accessor.ElementClass();
    info.elementKind = KindOfClass(info.elementClass);
    info.depth = fieldInfo.depth + 1;
    if (info.elementClass == nullptr)
        return;

    SerializationCommandArgs args = FillCommandArgs(info, *context.classes);
    args.valueClass = info.elementClass;
    args.valueKind = info.elementKind;
    bool refs = false;
    ScriptFieldKind kind = ChooseKind(*context.classes, info.elementClass, info.elementKind, info.name, context.listedClass,
                                      args.metaFlags, refs);
    // Kinds with an element executor are tried first. Engine value types are value types too, and
    // would otherwise be taken for script classes by the test below.
    if (SerializationCommandExecutor element = ChooseElementExecutorReadSwapped(kind))
    {
        args.elementExecutor = element;
        AppendCommand(list, &ExecArrayFieldReadSwapped, args);
        return;
    }
    if (info.elementKind == Vantix::kElemValueType || info.elementKind == Vantix::kElemClass)
        AppendClassArrayCommandReadSwapped(context, info, args, list);
}

void ScriptFields::AppendFieldCommandReadSwapped(const CommandListBuildContext& context, const ScriptFieldInfo& info, SerializationCommandList& list)
{
    // Tested first because a list type is itself a class and would otherwise fall through to the
    // nested class case.
    if (IsArrayOrList(info.fieldClass))
    {
        AppendArrayFieldCommandReadSwapped(context, info, list);
        return;
    }
    SerializationCommandArgs args = FillCommandArgs(info, *context.classes);
    args.valueClass = info.fieldClass;
    args.valueKind = info.typeKind;
    bool refs = false;
    ScriptFieldKind kind = ChooseKind(*context.classes, info.fieldClass, info.typeKind, info.name, context.listedClass,
                                      args.metaFlags, refs);
    if (SerializationCommandExecutor executor = ChooseFieldExecutorReadSwapped(kind))
    {
        AppendCommand(list, executor, args);
        return;
    }
    if ((info.typeKind == Vantix::kElemValueType || info.typeKind == Vantix::kElemClass) &&
        IsSerializableClass(*context.classes, info.fieldClass))
    {
        CommandListBuildContext nested = {info.fieldClass, info.fieldClass, context.classes, context.depth + 1, context.visitor};
        SerializationCommandList children(kMemTempAlloc);
        // The flag goes down into the child list and comes back up after the build, so that a
        // depth error reported at one level is not reported again by its parents or by later
        // fields.
        children.depthErrorReported = list.depthErrorReported;
        BuildCommandListReadSwapped(nested, children, false);
        list.depthErrorReported = list.depthErrorReported || children.depthErrorReported;
        // Counts the whole subtree, not just the direct fields. Without callbacks, a class with
        // two ints and a nested class of three ints gives 2 + 1 + 3 = 6.
        args.childCount = static_cast<int32_t>(children.commands.size());
        AppendCommand(list, &ExecNestedClassReadSwapped, args);
        AppendCommands(list, children);
    }
}

// Lists one object's commands: the before callback, the fields from the topmost script class down,
// then the after callback. For B derived from A that is before, A's fields, B's fields, after.
// baseLevel is true for the recursive calls on parents, so the callbacks appear once per object.
void BuildCommandListReadSwapped(const CommandListBuildContext& context, SerializationCommandList& list, bool baseLevel)
{
    const ScriptFieldClasses& classes = *context.classes;
    if (!baseLevel)
        AppendSerializationCallbackCommandReadSwapped(context, classes.onBeforeSerialize, true, list);

    RtClass* parent = rt_class_get_parent(context.listedClass);
    // The climb stops at the engine's own base classes, so their fields are not listed here.
    if (parent != nullptr && parent != classes.codeBehaviour && parent != classes.scriptableObject && parent != classes.object)
    {
        CommandListBuildContext base = context;
        base.listedClass = parent;
        BuildCommandListReadSwapped(base, list, true);
    }

    void* iter = nullptr;
    // The values are read by position, without names, so the fields must be visited in the same
    // order as when the data was written.
    while (Vantix::RtField* field = rt_class_get_fields(context.listedClass, &iter))
    {
        ScriptFieldInfo info;
        if (PrepareScriptFieldInfo(field, context.listedClass, context, list, info))
            AppendFieldCommandReadSwapped(context, info, list);
    }

    if (!baseLevel)
        AppendSerializationCallbackCommandReadSwapped(context, classes.onAfterDeserialize, false, list);
}

void TransferScriptFieldsReadSwapped(SwappedStreamReadTransfer& transfer, RtObject* instance, RtClass* scriptClass,
                                     SerializationCommandCacheSlot* cacheSlot, const ScriptFieldClasses* classes)
{
    if (scriptClass == nullptr)
        return;
    // The script cache is still asked for its lists (a class without a cache gets its cached
    // lists built and published), though none of them serves this pass.
    bool errorReported = false;
    // What this call leaves in errorReported is handed to the list below, so that a depth error
    // already reported is not reported a second time.
    GetSerializationCommandList(cacheSlot, scriptClass, kVisitorSwappedStreamRead, errorReported, classes);
    CommandListBuildContext context = {scriptClass, scriptClass, &ScriptFieldClassesOrDefault(classes), 0, kVisitorSwappedStreamRead};
    SerializationCommandList list(kMemTempAlloc);
    list.depthErrorReported = errorReported;
    BuildCommandListReadSwapped(context, list, false);
    RunCommandList(list, &transfer, 1, instance, scriptClass);
}

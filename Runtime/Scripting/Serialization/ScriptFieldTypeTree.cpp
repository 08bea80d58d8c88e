// Type tree of script fields: one node per serialized field with the layout the stream writer
// produces, described from the class alone (the instance only lends offsets).
#include <string>

#include "Runtime/Scripting/Serialization/ScriptFieldForms.h"
#include "Runtime/Serialization/TypeTreeTransfer.h"

using namespace ScriptFields;

namespace
{
// context.transfer is an untyped pointer, so this cast holds only while the type tree commands are
// run with a TypeTreeTransfer, which TransferScriptFieldsTypeTree passes in.
TypeTreeTransfer& Describer(SerializationCommandContext& context)
{
    return *static_cast<TypeTreeTransfer*>(context.transfer);
}

// The test is a range over the enum, so the order of the kinds matters. WriteExec uses the same
// range for its padding, and the two must agree or the described layout drifts from the written
// bytes.
constexpr bool IsAlignedKind(int kind)
{
    return kind >= kScriptFieldSInt8 && kind <= kScriptFieldUInt16;
}

// "PPtr<$" + the class name (without namespace) + ">", whatever the name's length.
std::string ReferenceTypeName(Vantix::RtClass* klass)
{
    // A null class still gives a well-formed name, "PPtr<$>".
    std::string name = "PPtr<$";
    if (klass != nullptr)
        name += rt_class_get_name(klass);
    name += ">";
    return name;
}

// The node of one value of a kind (a field, or an array's "data" element), without the
// alignment that follows 1- and 2-byte fields. `data` is where the value lies, or null.
void DescribeValue(TypeTreeTransfer& transfer, int kind, const char* name, uint8_t* data, uint32_t metaFlags,
                   Vantix::RtClass* valueClass)
{
    // Members of value types are described at their address; without data, at a scratch copy.
    alignas(16) uint8_t scratch[64] = {};
    switch (kind)
    {
        case kScriptFieldString:
        {
            // An empty local is enough here: the node describes the layout of a string and doesn't
            // depend on the text in the field.
            std::string temporary;
            transfer.BeginField(name, "string", &temporary, metaFlags);
            transfer.BeginArray("Array", "Array", nullptr, kHideInEditorMask);
            transfer.BeginField("data", "char", nullptr, 0);
            transfer.SetCurrentByteSize(1);
            transfer.EndField();
            transfer.EndArray();
            // Align comes after the character array but before EndField, so it falls inside the
            // string node. That is why strings are not among the kinds the callers align.
            transfer.Align();
            transfer.EndField();
            break;
        }
        case kScriptFieldObjectReference:
        {
            // The name is kept in a local because BeginField gets only a pointer to its
            // characters.
            std::string typeName = ReferenceTypeName(valueClass);
            int32_t temporary = 0;
            PPtrIDs ids;
            transfer.BeginField(name, typeName.c_str(), &temporary, metaFlags);
            // The file id comes before the path id, the order in which WriteReference and
            // WriteExecArray put them in the stream.
            transfer.Transfer(ids.fileID, "m_FileID", kHideInEditorMask);
            transfer.Transfer(ids.pathID, "m_PathID", kHideInEditorMask);
            transfer.EndField();
            break;
        }
        case kScriptFieldAnimationCurve:
        {
            ScriptCurveForm form;
            transfer.Transfer(form, name, metaFlags);
            break;
        }
        case kScriptFieldGradient:
        {
            Gradient gradient;
            ScriptGradientRef ref = {&gradient};
            transfer.Transfer(ref, name, metaFlags);
            break;
        }
        case kScriptFieldRectOffset:
        {
            ScriptRectOffsetForm form;
            transfer.Transfer(form, name, metaFlags);
            break;
        }
        case kScriptFieldGUIStyle:
        {
            ScriptGUIStyleForm form;
            transfer.Transfer(form, name, metaFlags);
            break;
        }
        case kScriptFieldVector3: case kScriptFieldVector2: case kScriptFieldVector4: case kScriptFieldRect:
        case kScriptFieldQuaternion: case kScriptFieldMatrix4x4: case kScriptFieldBounds: case kScriptFieldColor:
        case kScriptFieldColor32: case kScriptFieldLayerMask:
        {
            ScriptValueTypeNode node = GetScriptValueTypeNode(kind);
            // The members need a real address even when there is no object, so scratch stands in.
            // A matrix of sixteen floats takes exactly its 64 bytes. The enclosing node still gets
            // `data` itself, which may be null.
            uint8_t* at = data != nullptr ? data : scratch;
            transfer.BeginField(name, node.typeName, data, metaFlags | node.nodeFlags);
            if (node.version != 1)
                transfer.SetVersion(node.version);
            TransferScriptValueMembers(transfer, kind, at);
            transfer.EndField();
            break;
        }
        default:
            transfer.BeginField(name, ScriptFieldTypeName(kind), data, metaFlags);
            // The size comes from the same function that WriteFixedValue uses for its byte count,
            // so node and stream agree.
            transfer.SetCurrentByteSize(FixedStreamSizeOfKind(kind));
            transfer.EndField();
            break;
    }
}

template<int Kind>
void TypeTreeExec(const SerializationCommandArgs& args, SerializationCommandContext& context)
{
    TypeTreeTransfer& transfer = Describer(context);
    // The address is asked for only when there is an object. Elements of class arrays are
    // described with a null instance, and then the value has no address at all.
    uint8_t* data = context.instance != nullptr ? FieldAddress(args, context) : nullptr;
    // Strings, references and the wrapping classes are described from temporaries.
    bool inPlace = Kind != kScriptFieldString && Kind != kScriptFieldObjectReference && Kind != kScriptFieldAnimationCurve &&
                   Kind != kScriptFieldGradient && Kind != kScriptFieldRectOffset && Kind != kScriptFieldGUIStyle;
    DescribeValue(transfer, Kind, args.fieldName, inPlace ? data : nullptr, args.metaFlags, args.valueClass);
    // The padding follows the closed field node. Array elements come from DescribeValue directly
    // and so get no padding of their own.
    if constexpr (IsAlignedKind(Kind))
        transfer.Align();
}

// Describes one "data" element whatever the array holds. The slot in the context is not read, so
// null, empty and full arrays give the same tree.
template<int Kind>
void TypeTreeExecArray(const SerializationCommandArgs& args, SerializationCommandContext& context)
{
    TypeTreeTransfer& transfer = Describer(context);
    dynamic_array<uint8_t> temporary(kMemTempAlloc);
    transfer.BeginField(args.fieldName, "vector", &temporary, args.metaFlags);
    transfer.BeginArray("Array", "Array", nullptr, 0);
    DescribeValue(transfer, Kind, "data", nullptr, 0, args.valueClass);
    transfer.EndArray();
    if constexpr (Kind == kScriptFieldUInt8)
        transfer.Align(); // inside the vector node, after its array
    transfer.EndField();
    // One alignment for the whole array, after the vector node is closed, matching the single
    // Align at the end of WriteExecArray.
    if constexpr (IsAlignedKind(Kind))
        transfer.Align();
}

void ExecArrayFieldTypeTree(const SerializationCommandArgs& args, SerializationCommandContext& context)
{
    ArrayFieldAccessor accessor(context, args, false);
    // Null with a count of -1 stands for no array, which is what the element executor sees when
    // there is no instance.
    ArraySlot slot = {nullptr, -1};
    if (context.instance != nullptr)
        slot = accessor.GetArray();
    context.arraySlot = &slot;
    args.elementExecutor(args, context);
    // The slot is a local of this call while the context goes on to the next command, so the
    // pointer must not stay behind.
    context.arraySlot = nullptr;
}

void ExecClassArrayTypeTree(const SerializationCommandArgs& args, SerializationCommandContext& context)
{
    TypeTreeTransfer& transfer = Describer(context);
    const SerializationCommand* begin;
    const SerializationCommand* end;
    // The element's commands lie right behind this one in the same list. Taking them here lets the
    // outer loop go on after them.
    TakeChildren(args, context, begin, end);
    transfer.BeginField(args.fieldName, args.elementClassName, nullptr, args.metaFlags);
    transfer.BeginArray("Array", "Array", nullptr, 0);
    // One element, described without data.
    transfer.BeginField("data", "Generic Code", nullptr, 0);
    // With a null instance the children take the branch without data in TypeTreeExec, so one pass
    // describes the element class even for an empty array.
    RunCommandRange(begin, end, context.transfer, 1, nullptr, nullptr);
    transfer.EndField();
    transfer.EndArray();
    transfer.EndField();
}

void ExecNestedClassTypeTree(const SerializationCommandArgs& args, SerializationCommandContext& context)
{
    TypeTreeTransfer& transfer = Describer(context);
    NestedTarget target = GetOrCreateFieldObject(args, context);
    const SerializationCommand* begin;
    const SerializationCommand* end;
    TakeChildren(args, context, begin, end);
    transfer.BeginField(args.fieldName, args.typeName, nullptr, args.metaFlags);
    // Without an object the class is passed as null too, and the fields inside are described
    // without addresses.
    RunCommandRange(begin, end, context.transfer, target.isBoxed, target.instance, target.instance != nullptr ? args.fieldClass : nullptr);
    transfer.EndField();
}

// Describing runs no script code. The entry must still exist, because callback commands are
// appended for this visitor as well and the run loop calls each executor without a null test.
void ExecSerializationCallbackTypeTree(const SerializationCommandArgs&, SerializationCommandContext&) {}

template<int... K>
ScriptFieldExecutors MakeTypeTreeExecutors(std::integer_sequence<int, K...>)
{
    // Entries not filled below stay null. `block` is one of them: it keeps AppendValueCommand from
    // merging neighbouring fields, so each field keeps its own node.
    ScriptFieldExecutors e = {};
    ((e.field[K + 1] = &TypeTreeExec<K + 1>, e.element[K + 1] = &TypeTreeExecArray<K + 1>), ...);
    e.nestedClass = &ExecNestedClassTypeTree;
    e.arrayField = &ExecArrayFieldTypeTree;
    e.classArray = &ExecClassArrayTypeTree;
    e.callback = &ExecSerializationCallbackTypeTree;
    return e;
}
} // namespace

const ScriptFieldExecutors& GetTypeTreeExecutors()
{
    // The sequence starts at 0 and the table at K + 1, so a kind count of 5 would give K = 0 to 3
    // and fill entries 1 to 4. Entry 0 stays null. The static is built once, on first use.
    static const ScriptFieldExecutors s_Executors = MakeTypeTreeExecutors(std::make_integer_sequence<int, kScriptFieldKindCount - 1>());
    return s_Executors;
}

SerializationCommandExecutor ScriptFields::ChooseFieldExecutorTypeTree(ScriptFieldKind kind)
{
    // The range test guards the table index; a kind outside it gives null instead of a read past
    // the table.
    return kind > kScriptFieldNone && kind < kScriptFieldKindCount ? GetTypeTreeExecutors().field[kind] : nullptr;
}

SerializationCommandExecutor ScriptFields::ChooseElementExecutorTypeTree(ScriptFieldKind kind)
{
    return kind > kScriptFieldNone && kind < kScriptFieldKindCount ? GetTypeTreeExecutors().element[kind] : nullptr;
}

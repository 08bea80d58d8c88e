/*
 * Turns a script class into a flat list of commands, each an executor with its arguments, and runs
 * such a list over an object for one kind of transfer. Building walks the base classes first,
 * picks a value kind per field, and puts the commands of a nested class or class array right
 * behind their parent, which stores their number. Running steps an iterator that the executors
 * share, so a parent can take its children off it. Finished lists are kept per script class in an
 * atomic cache slot and are only read after publication. Visitors without a cached list get a
 * temporary one per transfer.
 */
#include "Runtime/Scripting/Serialization/SerializationCommands.h"

#include <cstring>

#include "Platform/Vantix/VantixAttributes.h"
#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/Core/Memory/MemoryManager.h"
#include "Runtime/Core/Threads/Thread.h"
#include "Runtime/Scripting/Serialization/ScriptFieldAccess.h"

using Vantix::RtClass;
using Vantix::RtField;
using Vantix::RtMethod;
using namespace ScriptFields;

// A null class gives 0, which matches no value case in ChooseKind, so callers may pass a missing
// element or underlying class.
int32_t ScriptFields::KindOfClass(RtClass* klass)
{
    return klass != nullptr ? rt_type_get_type(rt_class_get_type(klass)) : 0;
}

namespace
{

// Either class may be null and then the answer is no, so a class missing from the record simply
// matches nothing.
bool DerivesFrom(RtClass* klass, RtClass* base)
{
    return klass != nullptr && base != nullptr && rt_class_is_subclass_of(klass, base, 0);
}

// A class in the global namespace gives its bare name, without a leading "::".
std::string QualifiedName(RtClass* klass)
{
    const char* ns = rt_class_get_namespace(klass);
    const char* name = rt_class_get_name(klass);
    if (ns != nullptr && ns[0] != 0)
        return std::string(ns) + "::" + name;
    return name;
}

void ReportDepthLimit(const ScriptFieldClasses& classes, RtClass* listedClass)
{
    // The script asset is looked up only on the main thread; elsewhere the entry names no object.
    int32_t instanceID = 0;
    if (classes.scriptInstanceIDOfClass != nullptr && Thread::CurrentThreadIsMainThread())
        instanceID = classes.scriptInstanceIDOfClass(listedClass);
    std::string message = FormatLogString(
        "Serialization depth limit exceeded at '%s'. There may be an object composition cycle in one or more of your serialized classes.",
        QualifiedName(listedClass).c_str());
    ReportLogMessage(message.c_str(), 0, __FILE__, __LINE__, kLogModeError, instanceID);
}

} // namespace

// Decides whether a class may be expanded field by field, as a nested object or array element.
// Kinds with an executor of their own are picked by ChooseKind beforehand and don't need to pass
// this.
bool ScriptFields::IsSerializableClass(const ScriptFieldClasses& classes, RtClass* klass)
{
    if (klass == nullptr)
        return false;
    uint32_t flags = rt_class_get_flags(klass);
    // [Serializable] is a type flag; classes declared in C++ may carry it as the attribute.
    bool serializable = (flags & Vantix::kTypeSerializable) != 0 ||
                        rt_class_has_attribute(klass, Vantix::ClassOf<Vantix::SerializableAttribute>());
    // Abstract classes and interfaces have no instances of their own to create, and generic
    // classes are not expanded even when marked serializable.
    if (!serializable || (flags & (Vantix::kTypeAbstract | Vantix::kTypeInterface)) != 0 || rt_class_is_generic(klass))
        return false;
    Vantix::RtImage* image = rt_class_get_image(klass);
    // Core library types are turned away even if they carry the serializable flag, so their
    // internals don't end up in the stream.
    if (image == nullptr || image == rt_get_corlib())
        return false;
    // Without the image test in the record no class qualifies.
    return classes.isScriptImage != nullptr && classes.isScriptImage(image);
}

// The value kind of a field (or element) of this class and type code; kScriptFieldNone when no
// executor applies. Boolean and Char add their meta flags.
ScriptFieldKind ScriptFields::ChooseKind(const ScriptFieldClasses& c, RtClass* klass, int32_t typeKind, const char* fieldName,
                                         RtClass* declaringClass, uint32_t& metaFlags, bool& refs)
{
    // Reset first, since the callers go by it: it ends up true only for kinds that a
    // references-only visitor must still visit.
    refs = false;
    switch (typeKind)
    {
        // Boolean shares the executor of Byte, and Char that of UInt16. Only the flag added to
        // metaFlags tells them apart afterwards; for an array it lands on the array field's flags.
        case Vantix::kElemBoolean: metaFlags |= kScriptFieldBooleanMetaFlag; return kScriptFieldUInt8;
        case Vantix::kElemChar: metaFlags |= kScriptFieldCharMetaFlag; return kScriptFieldUInt16;
        case Vantix::kElemI1: return kScriptFieldSInt8;
        case Vantix::kElemU1: return kScriptFieldUInt8;
        case Vantix::kElemI2: return kScriptFieldSInt16;
        case Vantix::kElemU2: return kScriptFieldUInt16;
        case Vantix::kElemI4: return kScriptFieldSInt32;
        case Vantix::kElemU4: return kScriptFieldUInt32;
        case Vantix::kElemI8: return kScriptFieldSInt64;
        case Vantix::kElemU8: return kScriptFieldUInt64;
        case Vantix::kElemR4: return kScriptFieldFloat;
        case Vantix::kElemR8: return kScriptFieldDouble;
        case Vantix::kElemString: return kScriptFieldString;
        default: break;
    }
    // The cases above need only the type code, so a null class matters from here on.
    if (klass == nullptr)
        return kScriptFieldNone;
    // These types are recognised by class identity, not by name. An entry that is null in the
    // record is skipped.
    const std::pair<RtClass*, ScriptFieldKind> valueTypes[] = {
        {c.vector3, kScriptFieldVector3}, {c.vector2, kScriptFieldVector2}, {c.vector4, kScriptFieldVector4},
        {c.rect, kScriptFieldRect}, {c.quaternion, kScriptFieldQuaternion}, {c.matrix4x4, kScriptFieldMatrix4x4},
        {c.bounds, kScriptFieldBounds}, {c.color, kScriptFieldColor}, {c.color32, kScriptFieldColor32},
        {c.layerMask, kScriptFieldLayerMask}};
    for (const auto& v : valueTypes)
        if (v.first != nullptr && klass == v.first)
            return v.second;
    if (rt_class_is_enum(klass))
    {
        // An enum is stored as its underlying integer, and only int and byte are supported. An
        // enum based on short, for instance, logs the error and gets no kind.
        RtClass* underlying = klass->enumUnderlying;
        int32_t kind = KindOfClass(underlying);
        if (kind == Vantix::kElemI4)
            return kScriptFieldSInt32;
        if (kind == Vantix::kElemU1)
            return kScriptFieldUInt8;
        std::string message = FormatLogString("Unsupported enum type '%s' used for field '%s' in class '%s'",
                                              underlying != nullptr ? rt_class_get_name(underlying) : "?", fieldName,
                                              declaringClass != nullptr ? rt_class_get_name(declaringClass) : "?");
        ReportLogMessage(message.c_str(), 0, __FILE__, __LINE__, kLogModeError, 0);
        return kScriptFieldNone;
    }
    if (c.animationCurve != nullptr && klass == c.animationCurve)
        return kScriptFieldAnimationCurve;
    if (c.gradient != nullptr && klass == c.gradient)
        return kScriptFieldGradient;
    if (c.rectOffset != nullptr && klass == c.rectOffset)
        return kScriptFieldRectOffset;
    if (c.guiStyle != nullptr && klass == c.guiStyle)
    {
        // A GUIStyle is written by value, yet refs is set so that references-only lists keep it.
        refs = true;
        return kScriptFieldGUIStyle;
    }
    // Tested after the wrapping classes, so an exact match above wins over the general object
    // reference.
    if (typeKind == Vantix::kElemClass && DerivesFrom(klass, c.object))
    {
        refs = true;
        return kScriptFieldObjectReference;
    }
    return kScriptFieldNone;
}

namespace
{
// Applies the rules for which fields are listed. Type and depth rules come before visibility, so
// even a public field can be refused, and refusal at the depth limit is also where the error is
// logged.
bool IsSerializableScriptField(SerializationCommandList& list, RtClass* listedClass, ScriptFieldInfo& info,
                               const ScriptFieldClasses& classes)
{
    info.metaFlags = kScriptFieldMetaFlag;
    // Static, read-only and explicitly excluded fields are out whatever their visibility or
    // attributes.
    if ((info.attributes & (Vantix::kFieldStatic | Vantix::kFieldInitOnly | Vantix::kFieldNotSerialized)) != 0)
        return false;
    if (info.typeKind == Vantix::kElemClass)
    {
        if (DerivesFrom(info.fieldClass, classes.multicastDelegate))
            return false;
        // A class holding a field of its own type, such as a node with a `next` node, would expand
        // without end. Classes derived from the object class are exempt because they are stored as
        // ids. Longer cycles, A to B to A, are stopped by the depth limit below.
        if (info.fieldClass == listedClass && !DerivesFrom(listedClass, classes.object))
            return false;
    }
    // Only classes and arrays or lists are cut at the limit. A number or a struct at the same
    // depth is still listed, as neither can close a cycle by itself.
    if (info.depth >= kScriptFieldDepthLimit && (info.typeKind == Vantix::kElemClass || IsArrayOrList(info.fieldClass)))
    {
        if (!list.depthErrorReported)
        {
            ReportDepthLimit(classes, listedClass);
            // The flag keeps this list from logging the same problem for each further field at the
            // limit.
            list.depthErrorReported = true;
        }
        return false;
    }
    if (std::strchr(info.name, '.') != nullptr)
        return false;
    // The access level is a number in the low bits, not a set of flags, so it is masked and
    // compared as a whole.
    if ((info.attributes & 0xF) == Vantix::kFieldPublic)
        return true;
    // The attribute is looked up on the class whose fields are being listed, so each level of a
    // hierarchy is asked separately while BuildCommandList walks it.
    if (classes.serializePrivateVariables != nullptr && rt_class_has_attribute(listedClass, classes.serializePrivateVariables))
        return true;
    return classes.serializeField != nullptr && rt_field_has_attribute(info.field, classes.serializeField);
}

} // namespace

// Fills the whole record before judging it, so info is complete even when the answer is false. The
// element members keep their defaults here; AppendArrayFieldCommand sets them later.
bool ScriptFields::PrepareScriptFieldInfo(RtField* field, RtClass* listedClass, const CommandListBuildContext& context,
                            SerializationCommandList& list, ScriptFieldInfo& info)
{
    Vantix::RtType* type = rt_field_get_type(field);
    info = ScriptFieldInfo();
    info.field = field;
    info.fieldClass = rt_class_from_type(type);
    info.typeKind = rt_type_get_type(type);
    info.attributes = rt_field_get_flags(field);
    info.name = rt_field_get_name(field);
    info.depth = context.depth;
    return IsSerializableScriptField(list, listedClass, info, *context.classes);
}

SerializationCommandArgs ScriptFields::FillCommandArgs(const ScriptFieldInfo& info, const ScriptFieldClasses& classes)
{
    SerializationCommandArgs args;
    // Starts from zero so that childCount, blockSize, the element executor and the callback
    // members mean "none" unless a builder sets them.
    std::memset(&args, 0, sizeof(args));
    args.field = info.field;
    args.fieldName = info.name;
    args.typeName = info.fieldClass != nullptr ? rt_class_get_name(info.fieldClass) : "";
    args.fieldClass = info.fieldClass;
    args.typeKind = info.typeKind;
    args.fieldOffset = static_cast<int32_t>(rt_field_get_offset(info.field));
    args.metaFlags = info.metaFlags;
    // Only the address is kept, so the class record must live as long as any list built from it,
    // cached lists included.
    args.classes = &classes;
    return args;
}

void ScriptFields::AppendCommand(SerializationCommandList& list, SerializationCommandExecutor executor, const SerializationCommandArgs& args)
{
    SerializationCommand command;
    command.executor = executor;
    command.args = args;
    list.commands.push_back(command);
    // Any append ends the current run of mergeable fields. AppendValueCommand sets the index again
    // when its own command opens a new one.
    list.openBlock = -1;
}

void ScriptFields::AppendCommands(SerializationCommandList& list, const SerializationCommandList& from)
{
    for (const SerializationCommand& c : from.commands)
        list.commands.push_back(c);
    // The run must not continue over copied commands. A float after a nested class would otherwise
    // join a block inside that class and be handled with the nested object instead of the outer
    // one.
    list.openBlock = -1;
}

namespace
{
void Append(SerializationCommandList& list, SerializationCommandExecutor executor, const SerializationCommandArgs& args)
{
    AppendCommand(list, executor, args);
}
void AppendAll(SerializationCommandList& list, const SerializationCommandList& from)
{
    AppendCommands(list, from);
}

// A field of a block kind joins the open block when its bytes follow the block's in memory (and
// so in the stream, where such kinds are neither padded nor aligned); else it may open one.
void AppendValueCommand(SerializationCommandList& list, const ScriptFieldExecutors& executors, SerializationCommandExecutor executor,
                        SerializationCommandArgs args, ScriptFieldKind kind)
{
    // Going through Append also closes an open run, so a string between two floats keeps them
    // apart and the stream order stays that of the fields.
    if (executors.block == nullptr || !IsBlockKind(kind))
    {
        Append(list, executor, args);
        return;
    }
    int32_t size = FixedStreamSizeOfKind(kind);
    // The block may grow only while it is the last command; after anything else, joining would
    // move bytes ahead of it.
    if (list.openBlock >= 0 && size_t(list.openBlock) + 1 == list.commands.size())
    {
        SerializationCommand& open = list.commands[size_t(list.openBlock)];
        // Floats at offsets 16, 20 and 24: the first opens a block of 4 bytes, 16 + 4 = 20 joins
        // and makes 8, 16 + 8 = 24 joins and makes 12. A next field at 32 doesn't match 28 and
        // starts its own command.
        if (open.args.fieldOffset + open.args.blockSize == args.fieldOffset)
        {
            // The block executor is put in only when a second field joins; a lone field keeps the
            // executor of its kind.
            open.executor = executors.block;
            open.args.blockSize += size;
            return;
        }
    }
    args.blockSize = size;
    Append(list, executor, args);
    // Must follow Append, which resets the index. An index is kept rather than a pointer because
    // the list may move its commands as it grows.
    list.openBlock = int32_t(list.commands.size()) - 1;
}

} // namespace

// Returns the method to call for this class, or null when the class doesn't take part, the lookup
// fails or it yields only the method passed in. Null means that no callback command is added.
RtMethod* ScriptFields::SerializationCallbackOf(const CommandListBuildContext& context, RtMethod* method)
{
    const ScriptFieldClasses& classes = *context.classes;
    RtClass* klass = context.listedClass;
    if (method == nullptr || classes.serializationCallbackReceiver == nullptr ||
        !rt_class_is_subclass_of(klass, classes.serializationCallbackReceiver, 1))
        return nullptr;
    // The class's own implementation, found on a throw-away instance (no constructor run).
    RtObject* probe = rt_api_object_new(klass);
    if (probe == nullptr)
        return nullptr;
    // Virtual lookup needs an object, so the probe serves only to find the override and is not
    // used afterwards.
    RtMethod* implementation = rt_object_get_virtual_method(probe, method);
    if (implementation == nullptr || implementation == method)
        return nullptr;
    return implementation;
}

namespace
{
bool ReferencesOnly(uint16_t visitor)
{
    return (visitor & kVisitorReferencesOnly) != 0;
}

void AppendSerializationCallbackCommand(const CommandListBuildContext& context, RtMethod* method, bool before,
                                        SerializationCommandList& list)
{
    const ScriptFieldClasses& classes = *context.classes;
    RtMethod* implementation = SerializationCallbackOf(context, method);
    if (implementation == nullptr)
        return;
    SerializationCommandArgs args;
    // A callback command describes no field, so its name, offset and classes other than the record
    // stay zero.
    std::memset(&args, 0, sizeof(args));
    args.callbackMethod = implementation;
    args.isBefore = before ? 1 : 0;
    args.isAfter = before ? 0 : 1;
    args.classes = &classes;
    // Added for each visitor alike. The executor decides whether to act, going by isBefore and
    // isAfter, of which exactly one is set.
    Append(list, GetExecutorsForVisitor(context.visitor).callback, args);
}

void AppendClassArrayCommand(const CommandListBuildContext& context, const ScriptFieldInfo& info,
                             SerializationCommandArgs& args, SerializationCommandList& list)
{
    if (!IsSerializableClass(*context.classes, info.elementClass))
        return;
    // info.depth already counts the array level, as AppendArrayFieldCommand raised it, so it is
    // passed on unchanged.
    CommandListBuildContext nested = {info.elementClass, info.elementClass, context.classes, info.depth, context.visitor};
    SerializationCommandList elements(kMemTempAlloc);
    BuildCommandList(nested, elements, false);
    // For a references-only visitor an element class without references has nothing to visit, and
    // dropping the array saves walking its elements.
    if (ReferencesOnly(context.visitor) && elements.commands.empty())
        return;
    // Two executors work together: arrayField finds the array and fills the slot, then calls this
    // one, which takes the children and runs them per element.
    args.elementExecutor = GetExecutorsForVisitor(context.visitor).classArray;
    args.childCount = static_cast<int32_t>(elements.commands.size());
    args.elementClassName = rt_class_get_name(info.elementClass);
    Append(list, GetExecutorsForVisitor(context.visitor).arrayField, args);
    // The children must follow their parent directly and number exactly childCount, since that is
    // how the executors find them.
    AppendAll(list, elements);
}

void AppendArrayFieldCommand(const CommandListBuildContext& context, const ScriptFieldInfo& fieldInfo,
                             SerializationCommandList& list)
{
    const ScriptFieldExecutors& executors = GetExecutorsForVisitor(context.visitor);
    ArrayFieldAccessor accessor(fieldInfo.fieldClass);
    // Works on a copy, since the element class, element kind and raised depth belong to the
    // array's contents and not to the caller's record.
    ScriptFieldInfo info = fieldInfo;
    info.elementClass = accessor.ElementClass();
    info.elementKind = KindOfClass(info.elementClass);
    info.depth = fieldInfo.depth + 1;
    if (info.elementClass == nullptr)
        return;

    SerializationCommandArgs args = FillCommandArgs(info, *context.classes);
    // valueClass is the element's class here, while fieldClass remains that of the array or list
    // itself.
    args.valueClass = info.elementClass;
    args.valueKind = info.elementKind;
    bool refs = false;
    ScriptFieldKind kind = ChooseKind(*context.classes, info.elementClass, info.elementKind, info.name, context.listedClass,
                                      args.metaFlags, refs);
    SerializationCommandExecutor element = kind != kScriptFieldNone ? executors.element[kind] : nullptr;
    if (element != nullptr)
    {
        // Known element kinds that hold no references are left out of references-only lists;
        // returning here also keeps them from being tried as a class array.
        if (ReferencesOnly(context.visitor) && !refs)
            return;
        args.elementExecutor = element;
        Append(list, executors.arrayField, args);
        return;
    }
    // An array whose elements are themselves arrays has neither type code, so it adds no command.
    if (info.elementKind == Vantix::kElemValueType || info.elementKind == Vantix::kElemClass)
        AppendClassArrayCommand(context, info, args, list);
}

void AppendFieldCommand(const CommandListBuildContext& context, const ScriptFieldInfo& info, SerializationCommandList& list)
{
    // Must come first: a list is a class too and would otherwise be judged as a nested object.
    if (IsArrayOrList(info.fieldClass))
    {
        AppendArrayFieldCommand(context, info, list);
        return;
    }
    const ScriptFieldExecutors& executors = GetExecutorsForVisitor(context.visitor);
    SerializationCommandArgs args = FillCommandArgs(info, *context.classes);
    args.valueClass = info.fieldClass;
    args.valueKind = info.typeKind;
    bool refs = false;
    ScriptFieldKind kind = ChooseKind(*context.classes, info.fieldClass, info.typeKind, info.name, context.listedClass,
                                      args.metaFlags, refs);
    SerializationCommandExecutor executor = kind != kScriptFieldNone ? executors.field[kind] : nullptr;
    if (executor != nullptr)
    {
        if (!ReferencesOnly(context.visitor) || refs)
            AppendValueCommand(list, executors, executor, args, kind);
        // Returns even when nothing was appended, so a field with a known kind is not expanded as
        // a nested class.
        return;
    }
    if ((info.typeKind == Vantix::kElemValueType || info.typeKind == Vantix::kElemClass) &&
        IsSerializableClass(*context.classes, info.fieldClass))
    {
        // Each nested class is one level deeper, which is what finally stops a cycle of classes at
        // the depth limit.
        CommandListBuildContext nested = {info.fieldClass, info.fieldClass, context.classes, context.depth + 1, context.visitor};
        SerializationCommandList children(kMemTempAlloc);
        children.depthErrorReported = list.depthErrorReported;
        BuildCommandList(nested, children, false);
        // The nested list shares the outer list's report: a cycle is reported once per build.
        list.depthErrorReported = list.depthErrorReported || children.depthErrorReported;
        if (ReferencesOnly(context.visitor) && children.commands.empty())
            return;
        // Counts all descendants, not just direct members. A nested class with an int and a struct
        // of two strings gives int, struct, string, string: 4 here and 2 on the struct's own
        // command, if no callbacks are added.
        args.childCount = static_cast<int32_t>(children.commands.size());
        Append(list, executors.nestedClass, args);
        AppendAll(list, children);
    }
}
} // namespace

// Lists a class's fields with those of its bases first. The callback commands wrap the whole: one
// at the very front, one at the very end. baseLevel leaves them out for the recursive calls, so an
// object gets them once, not once per class in its hierarchy.
void BuildCommandList(const CommandListBuildContext& context, SerializationCommandList& list, bool baseLevel)
{
    const ScriptFieldClasses& classes = *context.classes;
    if (!baseLevel)
        AppendSerializationCallbackCommand(context, classes.onBeforeSerialize, true, list);

    RtClass* parent = rt_class_get_parent(context.listedClass);
    // The walk stops at the engine's own base classes, whose fields are not script fields.
    if (parent != nullptr && parent != classes.codeBehaviour && parent != classes.scriptableObject && parent != classes.object)
    {
        // Only the listed class changes. Depth stays the same because base fields lie in the same
        // object.
        CommandListBuildContext base = context;
        base.listedClass = parent;
        BuildCommandList(base, list, true);
    }

    void* iter = nullptr;
    // Fields are appended in the order the runtime returns them, and that order becomes the order
    // in the stream.
    while (RtField* field = rt_class_get_fields(context.listedClass, &iter))
    {
        ScriptFieldInfo info;
        if (PrepareScriptFieldInfo(field, context.listedClass, context, list, info))
            AppendFieldCommand(context, info, list);
    }

    if (!baseLevel)
        AppendSerializationCallbackCommand(context, classes.onAfterDeserialize, false, list);
}

namespace
{
// Works on a copy, so the visitor of the caller's context stays as it was.
CommandListBuildContext WithVisitor(const CommandListBuildContext& context, uint16_t visitor)
{
    CommandListBuildContext named = context;
    named.visitor = visitor;
    return named;
}
} // namespace

// Each visitor's named builders: the shared builder's choices and order with that visitor's
// executors, whatever visitor the caller's context names.
#define ZAVEL_DEFINE_VISITOR_BUILDERS(Suffix, visitor)                                                                        \
    void BuildCommandList##Suffix(const CommandListBuildContext& context, SerializationCommandList& list, bool baseLevel)      \
    {                                                                                                                         \
        BuildCommandList(WithVisitor(context, visitor), list, baseLevel);                                                     \
    }                                                                                                                         \
    void ScriptFields::AppendFieldCommand##Suffix(const CommandListBuildContext& context, const ScriptFieldInfo& info,         \
                                                  SerializationCommandList& list)                                             \
    {                                                                                                                         \
        AppendFieldCommand(WithVisitor(context, visitor), info, list);                                                        \
    }                                                                                                                         \
    void ScriptFields::AppendArrayFieldCommand##Suffix(const CommandListBuildContext& context, const ScriptFieldInfo& info,    \
                                                       SerializationCommandList& list)                                        \
    {                                                                                                                         \
        AppendArrayFieldCommand(WithVisitor(context, visitor), info, list);                                                   \
    }                                                                                                                         \
    void ScriptFields::AppendClassArrayCommand##Suffix(const CommandListBuildContext& context, const ScriptFieldInfo& info,    \
                                                       SerializationCommandArgs& args, SerializationCommandList& list)        \
    {                                                                                                                         \
        AppendClassArrayCommand(WithVisitor(context, visitor), info, args, list);                                             \
    }                                                                                                                         \
    void ScriptFields::AppendSerializationCallbackCommand##Suffix(const CommandListBuildContext& context, RtMethod* method,    \
                                                                  bool before, SerializationCommandList& list)                \
    {                                                                                                                         \
        AppendSerializationCallbackCommand(WithVisitor(context, visitor), method, before, list);                              \
    }

// Five visitors get named builders. The byte-swapped read has none here and goes through the
// shared builder with its visitor number in the context.
ZAVEL_DEFINE_VISITOR_BUILDERS(Write, kVisitorStreamWrite)
ZAVEL_DEFINE_VISITOR_BUILDERS(Read, kVisitorStreamRead)
ZAVEL_DEFINE_VISITOR_BUILDERS(SafeRead, kVisitorSafeRead)
ZAVEL_DEFINE_VISITOR_BUILDERS(TypeTree, kVisitorTypeTree)
ZAVEL_DEFINE_VISITOR_BUILDERS(RemapPPtrs, kVisitorRemapPPtrs)
#undef ZAVEL_DEFINE_VISITOR_BUILDERS

// The choices of the visitors whose executors live in the shared tables (the converting read,
// the type tree and the swapped read choose in their own files).
#define ZAVEL_DEFINE_VISITOR_CHOOSERS(Suffix, table)                                                          \
    SerializationCommandExecutor ScriptFields::ChooseFieldExecutor##Suffix(ScriptFieldKind kind)              \
    {                                                                                                         \
        return kind > kScriptFieldNone && kind < kScriptFieldKindCount ? table().field[kind] : nullptr;       \
    }                                                                                                         \
    SerializationCommandExecutor ScriptFields::ChooseElementExecutor##Suffix(ScriptFieldKind kind)            \
    {                                                                                                         \
        return kind > kScriptFieldNone && kind < kScriptFieldKindCount ? table().element[kind] : nullptr;     \
    }

ZAVEL_DEFINE_VISITOR_CHOOSERS(Write, GetStreamWriteExecutors)
ZAVEL_DEFINE_VISITOR_CHOOSERS(Read, GetStreamReadExecutors)
ZAVEL_DEFINE_VISITOR_CHOOSERS(RemapPPtrs, GetRemapPPtrsExecutors)
#undef ZAVEL_DEFINE_VISITOR_CHOOSERS

// ---------------------------------------------------------------------------------------------
// Running

void ScriptFields::RunCommandRange(const SerializationCommand* begin, const SerializationCommand* end, void* transfer, uint8_t isBoxed,
                     void* instance, RtClass* klass)
{
    if (begin == end)
        return;
    // Both first entries are begin: the start of the range and the next command to run.
    SerializationCommandIterator iterator = {begin, begin, end, int32_t(end - begin)};
    RunRemainingCommands(iterator, transfer, isBoxed, instance, klass);
}

// Runs from wherever the iterator stands to its end. One context serves the whole range, so what
// an executor leaves in it is seen by the next command; nested ranges get a context of their own.
void RunRemainingCommands(SerializationCommandIterator& iterator, void* transfer, uint8_t isBoxed, void* instance, RtClass* klass)
{
    SerializationCommandContext context = {isBoxed, instance, klass, &iterator, transfer, nullptr};
    while (iterator.next < iterator.end)
    {
        const SerializationCommand* command = iterator.next;
        // Advanced before the call, so the executor finds its children at iterator.next and can
        // move past them. Advancing afterwards would run the children a second time or hand the
        // parent itself out as a child.
        iterator.next = command + 1;
        iterator.remaining = int32_t(iterator.end - iterator.next);
        command->executor(command->args, context);
    }
}

void RunCommandList(const SerializationCommandList& list, void* transfer, uint8_t isBoxed, void* instance, RtClass* klass)
{
    if (list.commands.empty())
        return;
    RunCommandRange(list.commands.begin(), list.commands.end(), transfer, isBoxed, instance, klass);
}

// ---------------------------------------------------------------------------------------------
// Cache

namespace
{
// One cache slot is filled per entry. The byte-swapped read is not listed, so its transfers build
// a temporary list.
const uint16_t kCachedVisitors[] = {kVisitorStreamRead, kVisitorStreamWrite, kVisitorTypeTree, kVisitorRemapPPtrs, kVisitorSafeRead};
}

const ScriptFieldClasses& ScriptFieldClassesOrDefault(const ScriptFieldClasses* classes)
{
    return classes != nullptr ? *classes : *GetScriptFieldClasses();
}

// errorReported goes in and out: once one visitor's list has logged the depth error, the lists
// after it start with the flag set and stay quiet about the same class.
SerializationCommandCache* BuildSerializationCommandCache(RtClass* scriptClass, bool& errorReported, const ScriptFieldClasses* classes)
{
    const ScriptFieldClasses& record = ScriptFieldClassesOrDefault(classes);
    // Allocated with a label and constructed in place, so it must be released through
    // DestroySerializationCommandCache and not with delete.
    SerializationCommandCache* cache = new (ZAVEL_MALLOC(kMemManagedRuntime, sizeof(SerializationCommandCache))) SerializationCommandCache();
    for (uint16_t visitor : kCachedVisitors)
    {
        CommandListBuildContext context = {scriptClass, scriptClass, &record, 0, visitor};
        // Built in temporary memory first, because the final number of commands is known only
        // afterwards.
        SerializationCommandList built(kMemTempAlloc);
        built.depthErrorReported = errorReported;
        // The named builders end in the same shared code, and the context already carries the
        // matching visitor, so the branches differ only in the entry point used.
        if (visitor == kVisitorSafeRead)
            BuildCommandListSafeRead(context, built, false);
        else if (visitor == kVisitorTypeTree)
            BuildCommandListTypeTree(context, built, false);
        else
            BuildCommandList(context, built, false);
        SerializationCommandCache::Slot& slot = cache->slots[cache->count++];
        slot.visitor = visitor;
        // The label must be set before reserve, which makes the first allocation; the commands
        // outlive this call and can't stay in temporary memory.
        slot.list.commands.set_memory_label(kMemManagedRuntime);
        slot.list.commands.reserve(built.commands.size());
        AppendAll(slot.list, built);
        slot.list.depthErrorReported = built.depthErrorReported;
        errorReported = errorReported || built.depthErrorReported;
    }
    return cache;
}

void DestroySerializationCommandCache(SerializationCommandCache* cache)
{
    if (cache == nullptr)
        return;
    // The object was constructed in place, so its destructor is called by hand before the memory
    // goes back under the label it came from.
    cache->~SerializationCommandCache();
    MemFree(cache, kMemManagedRuntime);
}

// The result points into the cache and lives as long as it does. Null means no cache, or a visitor
// that isn't kept there.
const SerializationCommandList* FindSerializationCommandList(const SerializationCommandCache* cache, uint16_t visitor)
{
    if (cache == nullptr)
        return nullptr;
    for (int32_t i = 0; i < cache->count; ++i)
        if (cache->slots[i].visitor == visitor)
            return &cache->slots[i].list;
    return nullptr;
}

const SerializationCommandList* GetSerializationCommandList(SerializationCommandCacheSlot* cacheSlot, RtClass* scriptClass,
                                                            uint16_t visitor, bool& errorReported, const ScriptFieldClasses* classes)
{
    if (cacheSlot == nullptr)
        return nullptr;
    // Acquire makes the lists written by the publishing thread visible here before they are read.
    SerializationCommandCache* cache = cacheSlot->load(std::memory_order_acquire);
    // One pass is enough: either this thread's cache is published, or the exchange fails because
    // another one is already there.
    while (cache == nullptr)
    {
        // Several threads may build at the same time for one class. That costs work but needs no
        // lock, as only one result is kept.
        SerializationCommandCache* built = BuildSerializationCommandCache(scriptClass, errorReported, classes);
        SerializationCommandCache* expected = nullptr;
        if (cacheSlot->compare_exchange_strong(expected, built, std::memory_order_seq_cst))
            cache = built;
        else
        {
            // Another thread published first: its lists are the ones everybody uses.
            DestroySerializationCommandCache(built);
            // A failed exchange has put the published pointer into expected.
            cache = expected;
        }
    }
    // May still be null although the cache exists, for a visitor not in kCachedVisitors; the
    // caller then builds its own list.
    return FindSerializationCommandList(cache, visitor);
}

// ---------------------------------------------------------------------------------------------
// Entry

namespace
{
void TransferScriptFields(void* transfer, uint16_t visitor, RtObject* instance, RtClass* scriptClass,
                          SerializationCommandCacheSlot* cacheSlot, const ScriptFieldClasses* classes)
{
    // Without a class there is nothing to list, and the transfer is left untouched.
    if (scriptClass == nullptr)
        return;
    bool errorReported = false;
    const SerializationCommandList* list = GetSerializationCommandList(cacheSlot, scriptClass, visitor, errorReported, classes);
    if (list != nullptr)
    {
        // The top-level instance is a managed object and not a bare value, hence isBoxed is 1.
        RunCommandList(*list, transfer, 1, instance, scriptClass);
        return;
    }
    // Reached without a cache slot or with an uncached visitor. The context keeps a pointer to the
    // record, which is the caller's or the global one and not a temporary.
    CommandListBuildContext context = {scriptClass, scriptClass, &ScriptFieldClassesOrDefault(classes), 0, visitor};
    SerializationCommandList temporary(kMemTempAlloc);
    // If building the cache just logged the depth error, the temporary list doesn't log it again.
    temporary.depthErrorReported = errorReported;
    BuildCommandList(context, temporary, false);
    RunCommandList(temporary, transfer, 1, instance, scriptClass);
}
} // namespace

// The transfer loses its type on the way to the executors, which cast it back. The visitor number
// passed along must therefore match the transfer class, here and in the entry points below.
void TransferScriptFieldsWrite(StreamWriteTransfer& transfer, RtObject* instance, RtClass* scriptClass,
                               SerializationCommandCacheSlot* cacheSlot, const ScriptFieldClasses* classes)
{
    TransferScriptFields(&transfer, kVisitorStreamWrite, instance, scriptClass, cacheSlot, classes);
}
void TransferScriptFieldsRead(StreamReadTransfer& transfer, RtObject* instance, RtClass* scriptClass,
                              SerializationCommandCacheSlot* cacheSlot, const ScriptFieldClasses* classes)
{
    TransferScriptFields(&transfer, kVisitorStreamRead, instance, scriptClass, cacheSlot, classes);
}
void TransferScriptFieldsSafeRead(SafeReadTransfer& transfer, RtObject* instance, RtClass* scriptClass,
                                  SerializationCommandCacheSlot* cacheSlot, const ScriptFieldClasses* classes)
{
    TransferScriptFields(&transfer, kVisitorSafeRead, instance, scriptClass, cacheSlot, classes);
}
void TransferScriptFieldsTypeTree(TypeTreeTransfer& transfer, RtObject* instance, RtClass* scriptClass,
                                  SerializationCommandCacheSlot* cacheSlot, const ScriptFieldClasses* classes)
{
    TransferScriptFields(&transfer, kVisitorTypeTree, instance, scriptClass, cacheSlot, classes);
}
void TransferScriptFieldsRemapPPtrs(PPtrRemapTransfer& transfer, RtObject* instance, RtClass* scriptClass,
                                    SerializationCommandCacheSlot* cacheSlot, const ScriptFieldClasses* classes)
{
    TransferScriptFields(&transfer, kVisitorRemapPPtrs, instance, scriptClass, cacheSlot, classes);
}

// Maps a visitor number to its executor table. The whole number is compared, flag bits included.
const ScriptFieldExecutors& GetExecutorsForVisitor(uint16_t visitor)
{
    switch (visitor)
    {
        case kVisitorStreamRead: return GetStreamReadExecutors();
        case kVisitorSwappedStreamRead: return GetSwappedStreamReadExecutors();
        case kVisitorStreamWrite: return GetStreamWriteExecutors();
        case kVisitorSafeRead: return GetSafeReadExecutors();
        case kVisitorTypeTree: return GetTypeTreeExecutors();
        // Any number not named above gets the reference remapping table.
        default: return GetRemapPPtrsExecutors();
    }
}

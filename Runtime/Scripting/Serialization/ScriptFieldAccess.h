// Shared by the script-field executors of every pass: field addresses, managed strings, arrays
// and lists, nested objects, the per-pass executor tables and the native forms of the engine
// value types. Include only from the serializer's .cpp files.
#pragma once

#include <cstring>
#include <string>

#include "Platform/Vantix/VantixApi.h"
#include "Platform/Vantix/VantixMetadata.h"
#include "Runtime/Math/AnimationCurve.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Gradient.h"
#include "Runtime/Scripting/Serialization/ScriptFieldClasses.h"
#include "Runtime/Scripting/Serialization/SerializationCommands.h"

// One pass's executors: per kind for single fields and for array elements, and the four special
// ones. A null entry means the pass has no executor for that kind.
struct ScriptFieldExecutors
{
    SerializationCommandExecutor field[kScriptFieldKindCount];
    SerializationCommandExecutor element[kScriptFieldKindCount];
    SerializationCommandExecutor nestedClass;
    SerializationCommandExecutor arrayField;
    SerializationCommandExecutor classArray;
    SerializationCommandExecutor callback;
    // Passes that copy values as they lie (native stream read and write): one command for a run
    // of fields whose bytes are contiguous both in the object and in the stream; null otherwise.
    SerializationCommandExecutor block;
};

// Kinds whose managed bytes are their stream bytes and need no alignment after them.
constexpr bool IsBlockKind(int32_t kind)
{
    switch (kind)
    {
        case kScriptFieldSInt32: case kScriptFieldUInt32: case kScriptFieldFloat: case kScriptFieldSInt64:
        case kScriptFieldUInt64: case kScriptFieldDouble: case kScriptFieldVector3: case kScriptFieldVector2:
        case kScriptFieldVector4: case kScriptFieldRect: case kScriptFieldQuaternion: case kScriptFieldBounds:
        case kScriptFieldColor: case kScriptFieldColor32: case kScriptFieldLayerMask:
            return true;
        default:
            return false;
    }
}

const ScriptFieldExecutors& GetStreamWriteExecutors();
const ScriptFieldExecutors& GetStreamReadExecutors();
const ScriptFieldExecutors& GetSwappedStreamReadExecutors();
const ScriptFieldExecutors& GetSafeReadExecutors();
const ScriptFieldExecutors& GetTypeTreeExecutors();
const ScriptFieldExecutors& GetRemapPPtrsExecutors();
const ScriptFieldExecutors& GetExecutorsForVisitor(uint16_t visitor);

namespace ScriptFields
{
constexpr int32_t kObjectHeaderSize = 16;
constexpr int32_t kArrayDataOffset = 32;

inline uint8_t* FieldAddress(const SerializationCommandArgs& args, const SerializationCommandContext& context)
{
    return static_cast<uint8_t*>(context.instance) + args.fieldOffset - (context.isBoxed ? 0 : kObjectHeaderSize);
}
inline RtObject*& ReferenceAt(uint8_t* address) { return *reinterpret_cast<RtObject**>(address); }

// ---- managed objects and calls ------------------------------------------------------------------
// Logs a managed exception with its stack trace; the caller goes on.
void LogManagedException(RtObject* exception, int32_t instanceID = 0);
// A new object of the class with its parameterless constructor run (an exception is logged and
// the object is used all the same). Null only when the class cannot be instantiated.
RtObject* NewObjectWithConstructor(Vantix::RtClass* klass);
// Calls a method without arguments on an object (or on struct data in place); logs exceptions.
void InvokeNoArgsLogged(Vantix::RtMethod* method, void* target);

// ---- strings ------------------------------------------------------------------------------------
// UTF-8 of a managed string up to its first zero byte; empty for null.
void ManagedStringToUTF8(RtObject* string, std::string& out);
// A new managed string of the bytes up to the first zero byte.
RtObject* NewManagedString(const char* bytes, size_t size);
// The string a field reads from the bytes: `existing` itself when it already holds that text
// (strings are immutable: reading an object again makes no new one), else NewManagedString.
RtObject* ManagedStringForField(RtObject* existing, const char* bytes, size_t size);

// ---- arrays -------------------------------------------------------------------------------------
inline uint8_t* ArrayData(RtObject* array) { return reinterpret_cast<uint8_t*>(array) + kArrayDataOffset; }
inline int32_t ArrayLength(RtObject* array)
{
    return array != nullptr ? static_cast<int32_t>(rt_array_length(reinterpret_cast<RtArray*>(array))) : 0;
}
int32_t ElementSize(Vantix::RtClass* elementClass);
RtObject* NewArray(Vantix::RtClass* elementClass, int32_t count);

bool IsListClass(Vantix::RtClass* klass);
bool IsArrayOrList(Vantix::RtClass* klass);

// Access to an array- or List-typed field of the context's instance.
class ArrayFieldAccessor
{
public:
    // A null List field gets a new list (constructor run, stored only by SetArray) unless
    // createList is false (passes that only look).
    ArrayFieldAccessor(const SerializationCommandContext& context, const SerializationCommandArgs& args, bool createList = true);
    // Describes a field without an owner (the element class only).
    explicit ArrayFieldAccessor(Vantix::RtClass* fieldClass);
    ArraySlot GetArray() const;
    void SetArray(const ArraySlot& slot);
    Vantix::RtClass* ElementClass() const { return m_ElementClass; }
    bool IsPlainArray() const { return m_IsArray; }

private:
    uint8_t* m_FieldAddress = nullptr; // the owner's field
    RtObject* m_List = nullptr;        // List fields: the list in the field or a new one
    Vantix::RtClass* m_ElementClass = nullptr;
    int32_t m_ItemsOffset = 16;
    bool m_IsArray = true;
};

// {isBoxed, instance} of the nested class or struct a field holds; a null class field receives
// a new object (constructor run) when storing is on and there is an owner.
struct NestedTarget
{
    uint8_t isBoxed;
    void* instance;
};
NestedTarget GetOrCreateFieldObject(const SerializationCommandArgs& args, const SerializationCommandContext& context);

// Takes the command's children out of the caller's iterator.
inline void TakeChildren(const SerializationCommandArgs& args, SerializationCommandContext& context,
                         const SerializationCommand*& begin, const SerializationCommand*& end)
{
    SerializationCommandIterator& it = *context.iterator;
    begin = it.next;
    int32_t n = args.childCount;
    if (n > int32_t(it.end - it.next))
        n = int32_t(it.end - it.next);
    end = begin + n;
    it.next = end;
    it.remaining = int32_t(it.end - it.next);
}

// ---- building command lists ---------------------------------------------------------------------
// What the builders know of one field (or of an array field's elements).
struct ScriptFieldInfo
{
    Vantix::RtField* field;
    Vantix::RtClass* fieldClass;
    int32_t typeKind;
    uint32_t attributes;
    const char* name;
    uint32_t metaFlags;
    int32_t depth;
    Vantix::RtClass* elementClass;
    int32_t elementKind;
};

int32_t KindOfClass(Vantix::RtClass* klass);
// A [Serializable] class of a script image that can be instantiated.
bool IsSerializableClass(const ScriptFieldClasses& classes, Vantix::RtClass* klass);
// The value kind of a field (or element) of this class and type code; kScriptFieldNone when no
// executor applies. Boolean and Char add their meta flags; refs says whether it can hold
// object references.
ScriptFieldKind ChooseKind(const ScriptFieldClasses& classes, Vantix::RtClass* klass, int32_t typeKind, const char* fieldName,
                           Vantix::RtClass* declaringClass, uint32_t& metaFlags, bool& refs);
// Fills info for a field of listedClass; false when the field is not serialized.
bool PrepareScriptFieldInfo(Vantix::RtField* field, Vantix::RtClass* listedClass, const CommandListBuildContext& context,
                            SerializationCommandList& list, ScriptFieldInfo& info);
SerializationCommandArgs FillCommandArgs(const ScriptFieldInfo& info, const ScriptFieldClasses& classes);
void AppendCommand(SerializationCommandList& list, SerializationCommandExecutor executor, const SerializationCommandArgs& args);
void AppendCommands(SerializationCommandList& list, const SerializationCommandList& from);
// The listed class's own implementation of a serialization callback, or null.
Vantix::RtMethod* SerializationCallbackOf(const CommandListBuildContext& context, Vantix::RtMethod* method);

// The byte-swapped read's builder operations (see BuildCommandListReadSwapped).
SerializationCommandExecutor ChooseFieldExecutorReadSwapped(ScriptFieldKind kind);
SerializationCommandExecutor ChooseElementExecutorReadSwapped(ScriptFieldKind kind);
void AppendFieldCommandReadSwapped(const CommandListBuildContext& context, const ScriptFieldInfo& info, SerializationCommandList& list);
void AppendArrayFieldCommandReadSwapped(const CommandListBuildContext& context, const ScriptFieldInfo& info,
                                        SerializationCommandList& list);
void AppendClassArrayCommandReadSwapped(const CommandListBuildContext& context, const ScriptFieldInfo& info,
                                        SerializationCommandArgs& args, SerializationCommandList& list);
void AppendSerializationCallbackCommandReadSwapped(const CommandListBuildContext& context, Vantix::RtMethod* method, bool before,
                                                   SerializationCommandList& list);

// Each visitor's builder operations: the shared builder's choices and order, with that visitor's
// executors whatever visitor the context names (the swapped read's are above).
#define ZAVEL_DECLARE_VISITOR_BUILDERS(Suffix)                                                                            \
    SerializationCommandExecutor ChooseFieldExecutor##Suffix(ScriptFieldKind kind);                                      \
    SerializationCommandExecutor ChooseElementExecutor##Suffix(ScriptFieldKind kind);                                    \
    void AppendFieldCommand##Suffix(const CommandListBuildContext& context, const ScriptFieldInfo& info,                  \
                                    SerializationCommandList& list);                                                     \
    void AppendArrayFieldCommand##Suffix(const CommandListBuildContext& context, const ScriptFieldInfo& info,             \
                                         SerializationCommandList& list);                                                \
    void AppendClassArrayCommand##Suffix(const CommandListBuildContext& context, const ScriptFieldInfo& info,             \
                                         SerializationCommandArgs& args, SerializationCommandList& list);                \
    void AppendSerializationCallbackCommand##Suffix(const CommandListBuildContext& context, Vantix::RtMethod* method,     \
                                                    bool before, SerializationCommandList& list);
ZAVEL_DECLARE_VISITOR_BUILDERS(Write)
ZAVEL_DECLARE_VISITOR_BUILDERS(Read)
ZAVEL_DECLARE_VISITOR_BUILDERS(SafeRead)
ZAVEL_DECLARE_VISITOR_BUILDERS(TypeTree)
ZAVEL_DECLARE_VISITOR_BUILDERS(RemapPPtrs)
#undef ZAVEL_DECLARE_VISITOR_BUILDERS

// The kinds with executors of their own, in table order, for per-kind declarations.
#define ZAVEL_SCRIPT_FIELD_KINDS(X)                                                                                  \
    X(String) X(SInt8) X(UInt8) X(SInt16) X(UInt16) X(SInt32) X(UInt32) X(SInt64) X(UInt64) X(Float) X(Double)     \
    X(Vector3) X(Vector2) X(Vector4) X(Rect) X(Quaternion) X(Matrix4x4) X(Bounds) X(Color) X(Color32) X(LayerMask) \
    X(ObjectReference) X(AnimationCurve) X(Gradient) X(RectOffset) X(GUIStyle)

// The stream writer's executors: WriteExecString .. WriteExecGUIStyle and their Array forms.
#define ZAVEL_DECLARE_WRITE_EXECUTORS(Name)                                                            \
    void WriteExec##Name(const SerializationCommandArgs& args, SerializationCommandContext& context); \
    void WriteExec##Name##Array(const SerializationCommandArgs& args, SerializationCommandContext& context);
ZAVEL_SCRIPT_FIELD_KINDS(ZAVEL_DECLARE_WRITE_EXECUTORS)
#undef ZAVEL_DECLARE_WRITE_EXECUTORS

// Runs [begin, end) on a target.
void RunCommandRange(const SerializationCommand* begin, const SerializationCommand* end, void* transfer, uint8_t isBoxed,
                     void* instance, Vantix::RtClass* klass);

// Prepares element i of a class array: struct data in place, or the element object (a null
// element gets a new object stored into the array).
class ClassArrayElementIterator
{
public:
    ClassArrayElementIterator(const ArraySlot& slot, Vantix::RtClass* elementClass);
    int32_t Count() const { return m_Count; }
    NestedTarget Next(int32_t index);

private:
    RtObject* m_Array;
    int32_t m_Count;
    Vantix::RtClass* m_ElementClass;
    int32_t m_ElementSize;
    bool m_ValueType;
};

// Keeps the slot's array when its count equals `count`, else puts a new array of that many
// elements in the slot.
void KeepOrReplaceArray(ArraySlot& slot, Vantix::RtClass* elementClass, int32_t count);

// ---- engine objects that wrap a native one ------------------------------------------------------
inline void*& NativeOf(RtObject* wrapper) { return *reinterpret_cast<void**>(reinterpret_cast<uint8_t*>(wrapper) + kObjectHeaderSize); }

// The resolved wrapper of an instance id, or null when it is missing or of a class that the
// field cannot hold (stale data after a field changed type).
RtObject* ObjectForTransfer(const ScriptFieldClasses& classes, int32_t instanceID, int32_t options,
                            Vantix::RtClass* fieldClass);
} // namespace ScriptFields

// Native forms of the engine value types as script fields hold them (managed memory order).
struct ScriptRectOffset
{
    int32_t left = 0, right = 0, top = 0, bottom = 0;
};

// The serialized form of a script AnimationCurve: the native curve plus its rotation order,
// which the native curve does not keep (always written as its default).
enum { kScriptCurveDefaultInfinity = 2, kScriptCurveDefaultRotationOrder = 4 };

void ResetScriptCurveDefaults(AnimationCurve& curve);

// The build context's record (the engine's when none was given).
const ScriptFieldClasses& ScriptFieldClassesOrDefault(const ScriptFieldClasses* classes);

// Stream size of an element kind when it is fixed (0 for strings, curves and the like).
constexpr int32_t FixedStreamSizeOfKind(int32_t kind)
{
    switch (kind)
    {
        case kScriptFieldSInt8: case kScriptFieldUInt8: return 1;
        case kScriptFieldSInt16: case kScriptFieldUInt16: return 2;
        case kScriptFieldSInt32: case kScriptFieldUInt32: case kScriptFieldFloat: case kScriptFieldColor32: case kScriptFieldLayerMask: return 4;
        case kScriptFieldSInt64: case kScriptFieldUInt64: case kScriptFieldDouble: case kScriptFieldVector2: return 8;
        case kScriptFieldVector3: return 12;
        case kScriptFieldVector4: case kScriptFieldRect: case kScriptFieldQuaternion: case kScriptFieldColor: return 16;
        case kScriptFieldBounds: return 24;
        case kScriptFieldMatrix4x4: return 64;
        case kScriptFieldObjectReference: return 12;
        default: return 0;
    }
}
// Size of a kind's value in managed memory (references 8).
int32_t ManagedSizeOfKind(int32_t kind);

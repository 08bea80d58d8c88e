// Script field serialization: a script class's serialized fields compiled once per transfer
// pass into a flat list of typed commands, cached with the class and run against instances.
//
// A command list is built from the runtime's reflection data (which fields qualify, which
// executor each needs) and is read-only afterwards; running it is a linear walk with one
// indirect call per command. Nested serializable classes and the elements of class arrays are
// stored inline right after the command that owns them (its child count says how many).
//
// Threads: lists are built and run on the main thread and on the loading thread. The per-class
// cache is published once by compare-and-swap and never changes afterwards.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include <iterator> // dynamic_array.h uses std::distance without including it
#include "Runtime/Core/Containers/dynamic_array.h"

struct RtObject;
namespace Vantix
{
struct RtClass;
struct RtField;
struct RtMethod;
struct RtImage;
}

class StreamWriteTransfer;
class StreamReadTransfer;
class SwappedStreamReadTransfer;
class SafeReadTransfer;
class TypeTreeTransfer;
class PPtrRemapTransfer;

// Low byte: the pass; high byte 1: keep only commands that can meet object references.
enum TransferVisitorKind : uint16_t
{
    kVisitorStreamRead = 1,
    kVisitorSwappedStreamRead = 2,
    kVisitorStreamWrite = 3,
    kVisitorSafeRead = 5,
    kVisitorTypeTree = 6,
    kVisitorRemapPPtrs = 7 | 0x100,
    kVisitorReferencesOnly = 0x100,
};

// The value kinds that have executors of their own, in executor-table order.
enum ScriptFieldKind : int32_t
{
    kScriptFieldNone = 0,
    kScriptFieldString,
    kScriptFieldSInt8,
    kScriptFieldUInt8,
    kScriptFieldSInt16,
    kScriptFieldUInt16,
    kScriptFieldSInt32,
    kScriptFieldUInt32,
    kScriptFieldSInt64,
    kScriptFieldUInt64,
    kScriptFieldFloat,
    kScriptFieldDouble,
    kScriptFieldVector3,
    kScriptFieldVector2,
    kScriptFieldVector4,
    kScriptFieldRect,
    kScriptFieldQuaternion,
    kScriptFieldMatrix4x4,
    kScriptFieldBounds,
    kScriptFieldColor,
    kScriptFieldColor32,
    kScriptFieldLayerMask,
    kScriptFieldObjectReference,
    kScriptFieldAnimationCurve,
    kScriptFieldGradient,
    kScriptFieldRectOffset,
    kScriptFieldGUIStyle,
    kScriptFieldKindCount
};

// Meta flags the field commands carry into the type tree and the remap pass.
enum ScriptFieldMetaFlags : uint32_t
{
    kScriptFieldMetaFlag = 0x800,
    kScriptFieldBooleanMetaFlag = 0x100,
    kScriptFieldCharMetaFlag = 0x2000000,
};

// Fields of a class that is nested this deep are not listed (an object composition cycle).
enum { kScriptFieldDepthLimit = 8 };

struct SerializationCommandArgs;
struct SerializationCommandContext;
struct ScriptFieldClasses;
typedef void (*SerializationCommandExecutor)(const SerializationCommandArgs& args, SerializationCommandContext& context);

struct SerializationCommandArgs
{
    Vantix::RtField* field;
    const char* fieldName;       // owned by the runtime
    const char* typeName;        // name of the field type's class
    Vantix::RtClass* fieldClass;
    int32_t typeKind;            // element type code of the field's type
    int32_t fieldOffset;         // counting the 16-byte object header
    uint32_t metaFlags;
    Vantix::RtClass* valueClass; // array and List fields: the element class
    int32_t valueKind;
    const char* elementClassName;
    SerializationCommandExecutor elementExecutor;
    int32_t childCount;          // commands after this one that belong to it
    Vantix::RtMethod* callbackMethod;
    uint8_t isBefore;
    uint8_t isAfter;
    const ScriptFieldClasses* classes; // resolves references while the list runs
    int32_t blockSize;           // fixed-size fields read or written as one block: their bytes
};

struct SerializationCommand
{
    SerializationCommandExecutor executor;
    SerializationCommandArgs args;
};

struct SerializationCommandIterator
{
    const SerializationCommand* begin;
    const SerializationCommand* next;
    const SerializationCommand* end;
    int32_t remaining;
};

// {managed array or null, count}; count -1 means there is no array.
struct ArraySlot
{
    RtObject* array;
    int32_t count;
};

struct SerializationCommandContext
{
    uint8_t isBoxed;             // 1: instance is a managed object; 0: raw struct data
    void* instance;              // may be null (the type tree describes without data)
    Vantix::RtClass* klass;
    SerializationCommandIterator* iterator;
    void* transfer;              // the pass's transfer object
    ArraySlot* arraySlot;        // set while an array command calls its element executor
};

struct SerializationCommandList
{
    explicit SerializationCommandList(MemLabelId label = kMemDynamicArray) : commands(label) {}
    dynamic_array<SerializationCommand> commands;
    bool depthErrorReported = false;
    // While building: the command a following field may join (its bytes continue the block's
    // in memory and in the stream), or -1.
    int32_t openBlock = -1;
};

// One per script class: the five cached lists (read, write, type tree, remap, safe read).
struct SerializationCommandCache
{
    enum { kSlotCount = 9 };
    struct Slot
    {
        uint16_t visitor = 0;
        SerializationCommandList list;
    };
    int32_t count = 0;
    Slot slots[kSlotCount];
};

// Where a script class keeps its command cache (null until first needed); owned by the class's
// script cache, which destroys it with DestroySerializationCommandCache.
typedef std::atomic<SerializationCommandCache*> SerializationCommandCacheSlot;

struct ScriptFieldClasses;

// ---- entry operations ------------------------------------------------------------------------
// Serialize the script fields of one managed instance of scriptClass with one pass. cacheSlot
// may be null (a temporary list is built and freed). The classes record defaults to the one
// made from the common scripting classes table.
void TransferScriptFieldsWrite(StreamWriteTransfer& transfer, RtObject* instance, Vantix::RtClass* scriptClass,
                               SerializationCommandCacheSlot* cacheSlot, const ScriptFieldClasses* classes = nullptr);
void TransferScriptFieldsRead(StreamReadTransfer& transfer, RtObject* instance, Vantix::RtClass* scriptClass,
                              SerializationCommandCacheSlot* cacheSlot, const ScriptFieldClasses* classes = nullptr);
void TransferScriptFieldsReadSwapped(SwappedStreamReadTransfer& transfer, RtObject* instance, Vantix::RtClass* scriptClass,
                                     SerializationCommandCacheSlot* cacheSlot, const ScriptFieldClasses* classes = nullptr);
void TransferScriptFieldsSafeRead(SafeReadTransfer& transfer, RtObject* instance, Vantix::RtClass* scriptClass,
                                  SerializationCommandCacheSlot* cacheSlot, const ScriptFieldClasses* classes = nullptr);
void TransferScriptFieldsTypeTree(TypeTreeTransfer& transfer, RtObject* instance, Vantix::RtClass* scriptClass,
                                  SerializationCommandCacheSlot* cacheSlot, const ScriptFieldClasses* classes = nullptr);
void TransferScriptFieldsRemapPPtrs(PPtrRemapTransfer& transfer, RtObject* instance, Vantix::RtClass* scriptClass,
                                    SerializationCommandCacheSlot* cacheSlot, const ScriptFieldClasses* classes = nullptr);

// ---- cache -----------------------------------------------------------------------------------
// The cached list of the visitor, building and publishing the class's cache on first use; null
// when there is no slot or no list for that id (the byte-swapped pass is never cached).
const SerializationCommandList* GetSerializationCommandList(SerializationCommandCacheSlot* cacheSlot, Vantix::RtClass* scriptClass,
                                                            uint16_t visitor, bool& errorReported,
                                                            const ScriptFieldClasses* classes = nullptr);
SerializationCommandCache* BuildSerializationCommandCache(Vantix::RtClass* scriptClass, bool& errorReported,
                                                          const ScriptFieldClasses* classes = nullptr);
void DestroySerializationCommandCache(SerializationCommandCache* cache);
const SerializationCommandList* FindSerializationCommandList(const SerializationCommandCache* cache, uint16_t visitor);

// ---- building and running ----------------------------------------------------------------------
struct CommandListBuildContext
{
    Vantix::RtClass* listedClass; // whose own fields are being listed
    Vantix::RtClass* forClass;    // the class the list is for
    const ScriptFieldClasses* classes;
    int32_t depth;                // 0 for a script's own fields
    uint16_t visitor;
};

// Appends the program of one class for the context's visitor.
void BuildCommandList(const CommandListBuildContext& context, SerializationCommandList& list, bool baseLevel);
// Each visitor's builder (the lists the cache keeps for it): BuildCommandList with that visitor.
void BuildCommandListWrite(const CommandListBuildContext& context, SerializationCommandList& list, bool baseLevel);
void BuildCommandListRead(const CommandListBuildContext& context, SerializationCommandList& list, bool baseLevel);
void BuildCommandListSafeRead(const CommandListBuildContext& context, SerializationCommandList& list, bool baseLevel);
void BuildCommandListTypeTree(const CommandListBuildContext& context, SerializationCommandList& list, bool baseLevel);
void BuildCommandListRemapPPtrs(const CommandListBuildContext& context, SerializationCommandList& list, bool baseLevel);
// The byte-swapped read's own builder (never cached): the same choices as BuildCommandList.
void BuildCommandListReadSwapped(const CommandListBuildContext& context, SerializationCommandList& list, bool baseLevel);
void RunCommandList(const SerializationCommandList& list, void* transfer, uint8_t isBoxed, void* instance, Vantix::RtClass* klass);
void RunRemainingCommands(SerializationCommandIterator& iterator, void* transfer, uint8_t isBoxed, void* instance,
                          Vantix::RtClass* klass);

// Shared declarations of the object model: instance ids, the flag-word layout and the
// macros every engine class uses to declare its class id and its transfer entry points.
#pragma once

#include <cstdint>

#include "Runtime/Core/Memory/MemoryLabels.h"

typedef int InstanceID;
typedef int MemLabelId;

class Object;

// The six transfer visitors are defined by the serialization module; the object model only
// names them in the virtual entry points.
class StreamWriteTransfer;
class StreamReadTransfer;
class PPtrRemapTransfer;
class TypeTreeTransfer;
class SwappedStreamReadTransfer;
class SafeReadTransfer;

// Object flag word: bits 0-11 memory label, 12-13 zero, 14-19 hide flags, 20 persistent,
// 21-31 class id.
enum ObjectFlagBits : uint32_t
{
    kObjectLabelMask = 0xFFFu,
    kObjectHideFlagsShift = 14,
    kObjectHideFlagsMask = 0x3Fu << 14,
    kObjectPersistentBit = 1u << 20,
    kObjectClassIDShift = 21,
    kObjectClassIDMask = 0x7FFu << 21,
};

// Creation modes of ClassRegistry::CreateObject.
enum ObjectCreationMode
{
    kCreateObjectDefault = 0,        // register under the object-registry lock
    kCreateObjectFromNonMainThread = 1, // create only; the caller registers later
    kCreateObjectLockHeld = 2,       // the caller already holds the object-registry lock
};

#define ZAVEL_DECLARE_TRANSFER_ENTRY_POINTS                                   \
    void TransferWrite(StreamWriteTransfer& transfer) override;               \
    void TransferRead(StreamReadTransfer& transfer) override;                 \
    void TransferRemapPPtrs(PPtrRemapTransfer& transfer) override;            \
    void TransferTypeTree(TypeTreeTransfer& transfer) override;               \
    void TransferReadSwapped(SwappedStreamReadTransfer& transfer) override;   \
    void TransferSafeRead(SafeReadTransfer& transfer) override;

// Declares class id, class name, Super and the class-id query. Registration data (base,
// size, factory, abstract) comes from ZAVEL_IMPLEMENT_CLASS in the .cpp.
#define ZAVEL_DECLARE_OBJECT_CLASS(ClassName, SuperClassName, ClassIdValue)     \
public:                                                                        \
    typedef SuperClassName Super;                                              \
    static constexpr int kClassID = ClassIdValue;                              \
    static const char* GetClassStringStatic() { return #ClassName; }          \
    int GetDynamicClassID() const override { return kClassID; }               \
    static void RegisterClass();                                               \
    static Object* Produce(MemLabelId label, int mode);                        \
    ZAVEL_DECLARE_TRANSFER_ENTRY_POINTS

// Register function and factory. A class registers its base first when it is missing, so the
// queue order does not matter.
#define ZAVEL_IMPLEMENT_CLASS_COMMON(ClassName, Abstract, FactoryBody)          \
    Object* ClassName::Produce(MemLabelId label, int mode) { (void)mode; FactoryBody }      \
    void ClassName::RegisterClass()                                            \
    {                                                                          \
        if (ClassRegistry::FindClass(Super::kClassID) == nullptr)              \
            Super::RegisterClass();                                            \
        ClassRegistry::RegisterClass(kClassID, Super::kClassID, #ClassName,    \
            (int)sizeof(ClassName), &ClassName::Produce, Abstract);            \
    }

#define ZAVEL_IMPLEMENT_CLASS(ClassName)                                        \
    ZAVEL_IMPLEMENT_CLASS_COMMON(ClassName, false,                             \
        { return ConstructObject<ClassName>(label); })

#define ZAVEL_IMPLEMENT_ABSTRACT_CLASS(ClassName)                               \
    ZAVEL_IMPLEMENT_CLASS_COMMON(ClassName, true, { (void)label; return nullptr; })

// Marks a class that the build implements but keeps out of the class registry: the generated
// start-up class list then does not ask for a list that queues it. Expands to nothing.
#define ZAVEL_CLASS_NOT_QUEUED(ClassName)

// The script-field readers on untrusted bytes: the stream read in both byte orders and the
// converting read through the class's own type tree, into a class with every container and
// nested kind. Every input reads (values past the data as zeros) without touching memory it
// does not own or allocating from an unchecked count.
#include <cstdint>

#include "Platform/Vantix/VantixArray.h"
#include "Platform/Vantix/VantixAttributes.h"
#include "Platform/Vantix/VantixCollections.h"
#include "Platform/Vantix/VantixRuntime.h"
#include "Platform/Vantix/VantixString.h"
#include "Runtime/Scripting/Serialization/ScriptFieldClasses.h"
#include "Runtime/Scripting/Serialization/SerializationCommands.h"
#include "Runtime/Serialization/CacheReader.h"
#include "Runtime/Serialization/SafeReadTransfer.h"
#include "Runtime/Serialization/StreamReadTransfer.h"
#include "Runtime/Serialization/TypeTreeTransfer.h"

using namespace Vantix;

namespace FuzzFields
{
// Setup passes this type's class to the readers as classes.vector3. Script holds it three ways:
// inline, in an array and in a list.
struct Vector3
{
    VANTIX_STRUCT(Vector3);
    VANTIX_FIELD(float, x) = 0;
    VANTIX_FIELD(float, y) = 0;
    VANTIX_FIELD(float, z) = 0;
};
// Script reaches this class through a single reference and through an array of references. It is
// the one type here registered with kTypeSerializable.
struct Item : System::Object
{
    VANTIX_OBJECT(Item);
    VANTIX_FIELD(int32_t, value) = 0;
    VANTIX_FIELD(StringRef, label);
    VANTIX_FIELD(ArrayRef<uint8_t>, bytes);
};
// The root class of each read. The tree built in Setup follows its fields, so a field added here
// changes how existing inputs are read.
struct Script : System::Object
{
    VANTIX_OBJECT(Script);
    VANTIX_FIELD(bool, flag) = false;
    VANTIX_FIELD(int16_t, small) = 0;
    VANTIX_FIELD(int64_t, big) = 0;
    VANTIX_FIELD(StringRef, text);
    VANTIX_FIELD(Vector3, where);
    VANTIX_FIELD(ArrayRef<StringRef>, names);
    VANTIX_FIELD(ArrayRef<Vector3>, points);
    VANTIX_FIELD(ListRef<double>, samples);
    VANTIX_FIELD(Ref<Item>, item);
    VANTIX_FIELD(ArrayRef<Ref<Item>>, items);
    VANTIX_FIELD(ListRef<Vector3>, path);
};
} // namespace FuzzFields

VANTIX_DEFINE_STRUCT(FuzzFields::Vector3, "ZavelEngine.dll", "FuzzFields", "Vector3") {}
VANTIX_DEFINE(FuzzFields::Item, System::Object, "Assembly-CSharp.dll", "FuzzFields", "Item", kTypePublic | kTypeSerializable) {}
VANTIX_DEFINE(FuzzFields::Script, System::Object, "Assembly-CSharp.dll", "FuzzFields", "Script", kTypePublic) {}

namespace
{
// State shared by all inputs: the class table, the command cache slot and the type tree. The tree
// is filled once here and then only supplies its root to the converting read.
struct Setup
{
    ScriptFieldClasses classes;
    // The type-tree pass and all three reads pass this slot together with the Script class, so it
    // serves that one class.
    SerializationCommandCacheSlot cache{nullptr};
    TypeTree tree;
    Setup()
    {
        // The runtime is started and this thread attached before the class lookups below and
        // before any New call in the target.
        InitializeCore();
        AttachCurrentThread();
        RegisterBuiltinTypeConverters();
        classes.vector3 = ClassOf<FuzzFields::Vector3>();
        classes.multicastDelegate = CoreClass(kCoreMulticastDelegate);
        classes.isScriptImage = &IsScriptAssemblyImage;
        classes.objectForInstanceID = &ScriptFieldObjectForInstanceID;
        classes.instanceIDOfObject = &ScriptFieldInstanceIDOfObject;
        // The tree is described from the class alone, which is why the object argument below is
        // null.
        TypeTreeTransfer describe(tree, 0, nullptr, 0);
        // The converting read looks this node up by the same two names, so both places must change
        // together.
        describe.BeginField("Base", "CodeBehaviour", nullptr, 0);
        TransferScriptFieldsTypeTree(describe, nullptr, ClassOf<FuzzFields::Script>(), &cache, &classes);
        describe.EndField();
    }
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Built on the first input and kept, so later inputs skip the runtime start and the tree
    // building.
    static Setup s_Setup;
    RtClass* klass = ClassOf<FuzzFields::Script>();
    MemoryCacherRead source(data, size, 64);
    {
        // Each block makes its own object, so no value left by one read can show up in the next.
        Ref<FuzzFields::Script> target = New<FuzzFields::Script>();
        StreamReadTransfer reader;
        reader.SetupRead(0, kMemTempAlloc, &source, 0, size);
        // The object travels as a plain RtObject, so klass must be the class it was created from.
        TransferScriptFieldsRead(reader, reinterpret_cast<RtObject*>(target.Get()), klass, &s_Setup.cache, &s_Setup.classes);
        reader.GetCache().Finish();
    }
    {
        Ref<FuzzFields::Script> target = New<FuzzFields::Script>();
        SwappedStreamReadTransfer reader;
        // The same source is read again from offset 0 over the full size, so each reader sees the
        // whole input.
        reader.SetupRead(0, kMemTempAlloc, &source, 0, size);
        TransferScriptFieldsReadSwapped(reader, reinterpret_cast<RtObject*>(target.Get()), klass, &s_Setup.cache, &s_Setup.classes);
        reader.GetCache().Finish();
    }
    {
        Ref<FuzzFields::Script> target = New<FuzzFields::Script>();
        SafeReadTransfer reader;
        // The layout comes from the tree in Setup and not from the input, so the fuzzer varies the
        // values while the described fields stay those of Script.
        reader.SetupRead(s_Setup.tree.Root(), &source, 0, size, 0, kMemTempAlloc);
        // EndField belongs to a node that was found, so it stays inside this branch.
        if (reader.FindField("Base", "CodeBehaviour", nullptr, kSafeReadAcceptOtherType) != 0)
        {
            TransferScriptFieldsSafeRead(reader, reinterpret_cast<RtObject*>(target.Get()), klass, &s_Setup.cache, &s_Setup.classes);
            reader.EndField();
        }
    }
    return 0;
}

/*
 * Registers the managed test types with the runtime and implements the fixture that drives the
 * script-field serializer over them. The define blocks tie C++ structs to an image, namespace and
 * managed name, and their bodies add only what the struct declarations do not carry. SetUp gathers
 * the registered classes into one record, which Write, Read, ReadSwapped and BuildList hand to the
 * serializer, so none of them works before it. Two static stores outlive a single test, the pool
 * of native objects and the table of engine objects by id, and TearDown empties both.
 */
#include "Runtime/Scripting/Tests/Serialization/ScriptFieldTestClasses.h"

#include <cstdio>
#include <memory>
#include <vector>

#include "Platform/Vantix/VantixApi.h"
#include "Platform/Vantix/VantixEnum.h"
#include "Platform/Vantix/VantixRoot.h"
#include "Runtime/Math/AnimationCurve.h"
#include "Runtime/Math/Gradient.h"
#include "Runtime/Scripting/Serialization/ScriptFieldAccess.h"
#include "Runtime/Serialization/CacheReader.h"
#include "Runtime/Serialization/StreamReadTransfer.h"
#include "Runtime/Serialization/StreamWriteTransfer.h"

using namespace Vantix;

namespace
{
constexpr const char* kEngineImage = "ZavelEngine.dll";
constexpr const char* kScriptImage = "Assembly-CSharp.dll";
// 127 characters, so the name and its terminator already fill 128 bytes. One more character around
// it, such as a prefix or a closing bracket, no longer fits a buffer of that size. Keep the length
// when changing the text.
constexpr const char* kLongClassName =
    "AVeryLongEngineClassNameThatKeepsGoingWellPastOneHundredAndTwentyCharactersSoThatTheReferenceTypeNameCannotFitInto128BytesAtAll";

// Sole owner of the native objects. Each sits behind its own unique_ptr, so a growing vector moves
// the pointers but not the objects, and the raw addresses kept in m_Ptr stay valid.
struct Natives
{
    std::vector<std::unique_ptr<::AnimationCurve>> curves;
    std::vector<std::unique_ptr<::Gradient>> gradients;
    std::vector<std::unique_ptr<ScriptRectOffset>> offsets;
};
Natives& NativePool()
{
    static Natives s_Pool;
    return s_Pool;
}
} // namespace

void ResetFieldTestNatives()
{
    // Assigning an empty pool destroys every native made so far. A wrapper created earlier keeps
    // its old m_Ptr, which then dangles, so call this only when no test still uses one.
    NativePool() = Natives();
}

FieldTestsEngine::AnimationCurve::AnimationCurve()
{
    // The leading :: is needed: inside this constructor the plain name means the managed wrapper,
    // not the native class. The pool takes ownership first, then m_Ptr borrows the address of the
    // element just added.
    NativePool().curves.push_back(std::make_unique<::AnimationCurve>());
    m_Ptr = NativePool().curves.back().get();
}
FieldTestsEngine::Gradient::Gradient()
{
    NativePool().gradients.push_back(std::make_unique<::Gradient>());
    m_Ptr = NativePool().gradients.back().get();
}
FieldTestsEngine::RectOffset::RectOffset()
{
    NativePool().offsets.push_back(std::make_unique<ScriptRectOffset>());
    m_Ptr = NativePool().offsets.back().get();
}

namespace E = FieldTestsEngine;
VANTIX_DEFINE(E::Object, System::Object, kEngineImage, "FieldTestsEngine", "Object", kTypePublic)
{
    // Both members live in the EngineObjectWrapper base, where the Object struct declares no
    // fields for them, so they are described here by hand with offsets taken from that base. The
    // pointer gets only an offset and a size, with no managed name or type.
    b.Field<int32_t>("m_InstanceID", offsetof(EngineObjectWrapper, m_InstanceID), kFieldPrivate);
    b.Native(offsetof(EngineObjectWrapper, m_CachedPtr), sizeof(void*));
}
VANTIX_DEFINE(E::CodeBehaviour, E::Object, kEngineImage, "FieldTestsEngine", "CodeBehaviour", kTypePublic) {}
VANTIX_DEFINE(E::Texture, E::Object, kEngineImage, "FieldTestsEngine", "Texture", kTypePublic) {}
VANTIX_DEFINE(E::Texture2D, E::Texture, kEngineImage, "FieldTestsEngine", "Texture2D", kTypePublic) {}
VANTIX_DEFINE(E::Mesh, E::Object, kEngineImage, "FieldTestsEngine", "Mesh", kTypePublic) {}
VANTIX_DEFINE(E::LongNamed, E::Object, kEngineImage, "FieldTestsEngine", kLongClassName, kTypePublic) {}
VANTIX_DEFINE_STRUCT(E::Vector2, kEngineImage, "FieldTestsEngine", "Vector2") {}
VANTIX_DEFINE_STRUCT(E::Vector3, kEngineImage, "FieldTestsEngine", "Vector3") {}
VANTIX_DEFINE_STRUCT(E::Vector4, kEngineImage, "FieldTestsEngine", "Vector4") {}
VANTIX_DEFINE_STRUCT(E::Quaternion, kEngineImage, "FieldTestsEngine", "Quaternion") {}
VANTIX_DEFINE_STRUCT(E::Rect, kEngineImage, "FieldTestsEngine", "Rect") {}
VANTIX_DEFINE_STRUCT(E::Matrix4x4, kEngineImage, "FieldTestsEngine", "Matrix4x4") {}
VANTIX_DEFINE_STRUCT(E::Bounds, kEngineImage, "FieldTestsEngine", "Bounds") {}
VANTIX_DEFINE_STRUCT(E::Color, kEngineImage, "FieldTestsEngine", "Color") {}
VANTIX_DEFINE_STRUCT(E::Color32, kEngineImage, "FieldTestsEngine", "Color32") {}
VANTIX_DEFINE_STRUCT(E::LayerMask, kEngineImage, "FieldTestsEngine", "LayerMask") {}
VANTIX_DEFINE(E::AnimationCurve, System::Object, kEngineImage, "FieldTestsEngine", "AnimationCurve", kTypePublic)
{
    b.Native(offsetof(E::AnimationCurve, m_Ptr), sizeof(void*));
}
VANTIX_DEFINE(E::Gradient, System::Object, kEngineImage, "FieldTestsEngine", "Gradient", kTypePublic)
{
    b.Native(offsetof(E::Gradient, m_Ptr), sizeof(void*));
}
VANTIX_DEFINE(E::RectOffset, System::Object, kEngineImage, "FieldTestsEngine", "RectOffset", kTypePublic)
{
    b.Native(offsetof(E::RectOffset, m_Ptr), sizeof(void*));
}
VANTIX_DEFINE_INTERFACE(E::ISerializationCallbackReceiver, kEngineImage, "FieldTestsEngine", "ISerializationCallbackReceiver") {}


namespace FT = FieldTests;
int32_t FT::Rules::s_Shared = 0;
VANTIX_DEFINE(FT::Primitives, E::CodeBehaviour, kScriptImage, "FieldTests", "Primitives", kTypePublic) {}
VANTIX_DEFINE(FT::EngineValues, E::CodeBehaviour, kScriptImage, "FieldTests", "EngineValues", kTypePublic) {}
VANTIX_DEFINE(FT::Arrays, E::CodeBehaviour, kScriptImage, "FieldTests", "Arrays", kTypePublic) {}
VANTIX_DEFINE(FT::Item, System::Object, kScriptImage, "FieldTests", "Item", kTypePublic | kTypeSerializable) {}
VANTIX_DEFINE_STRUCT(FT::Point, kScriptImage, "FieldTests", "Point")
{
    // The struct macro takes no type flags, so Point is marked serializable by attribute, where
    // Item passes kTypeSerializable.
    b.Attr<SerializableAttribute>();
}
// Must stay without kTypeSerializable: Nested::loose and Rules::notSerializable depend on this
// class being left out.
VANTIX_DEFINE(FT::Loose, System::Object, kScriptImage, "FieldTests", "Loose", kTypePublic) {}
VANTIX_DEFINE(FT::Empty, System::Object, kScriptImage, "FieldTests", "Empty", kTypePublic | kTypeSerializable) {}
VANTIX_DEFINE(FT::Markers, E::CodeBehaviour, kScriptImage, "FieldTests", "Markers", kTypePublic) {}
VANTIX_DEFINE(FT::Nested, E::CodeBehaviour, kScriptImage, "FieldTests", "Nested", kTypePublic) {}
VANTIX_DEFINE(FT::CycleA, System::Object, kScriptImage, "FieldTests", "CycleA", kTypePublic | kTypeSerializable) {}
VANTIX_DEFINE(FT::CycleB, System::Object, kScriptImage, "FieldTests", "CycleB", kTypePublic | kTypeSerializable) {}
VANTIX_DEFINE(FT::Cycle, E::CodeBehaviour, kScriptImage, "FieldTests", "Cycle", kTypePublic) {}
VANTIX_DEFINE(FT::Rules, E::CodeBehaviour, kScriptImage, "FieldTests", "Rules", kTypePublic)
{
    VANTIX_STATIC(s_Shared);
    // A C++ identifier cannot contain a dot, so the member called dotted is registered by hand
    // under a managed name that does.
    b.Field<int32_t>("compiler.generated", offsetof(FT::Rules, dotted));
}
VANTIX_DEFINE(FT::PrivateByClass, E::CodeBehaviour, kScriptImage, "FieldTests", "PrivateByClass", kTypePublic)
{
    // The field secret is private and carries no SerializeField of its own, so this class-wide
    // attribute is the only mark on it.
    b.Attr<SerializePrivateVariables>();
}
VANTIX_DEFINE(FT::BaseScript, E::CodeBehaviour, kScriptImage, "FieldTests", "BaseScript", kTypePublic) {}
VANTIX_DEFINE(FT::DerivedScript, FT::BaseScript, kScriptImage, "FieldTests", "DerivedScript", kTypePublic) {}
VANTIX_DEFINE(FT::CallbackItem, System::Object, kScriptImage, "FieldTests", "CallbackItem", kTypePublic | kTypeSerializable) {}
VANTIX_DEFINE(FT::Callbacks, E::CodeBehaviour, kScriptImage, "FieldTests", "Callbacks", kTypePublic) {}
VANTIX_DEFINE(FT::WithLongReference, E::CodeBehaviour, kScriptImage, "FieldTests", "WithLongReference", kTypePublic) {}
VANTIX_DEFINE(FT::Converted, E::CodeBehaviour, kScriptImage, "FieldTests", "Converted", kTypePublic) {}
VANTIX_DEFINE(FT::OnlyValues, E::CodeBehaviour, kScriptImage, "FieldTests", "OnlyValues", kTypePublic) {}

// ---------------------------------------------------------------------------------------------
// Fixture

namespace
{
// Engine objects by instance id, rooted so the collector keeps them.
RootedMap<int32_t, Ref<System::Object>>& EngineObjects()
{
    static RootedMap<int32_t, Ref<System::Object>> s_Objects;
    return s_Objects;
}

// Uses find rather than operator[], so asking for an unknown id returns null without adding an
// empty entry. After Register(5, w) the id 5 gives w; after Forget(5) it gives null again. The
// second argument is ignored.
RtObject* ResolveTestObject(int32_t instanceID, int32_t)
{
    auto it = EngineObjects().find(instanceID);
    return it != EngineObjects().end() ? reinterpret_cast<RtObject*>(it->second.Get()) : nullptr;
}

bool IsTestScriptImage(RtImage* image)
{
    return image != nullptr && image->name == kScriptImage;
}
} // namespace

// Only the address matters: MakeEngineObject stores it in m_CachedPtr so that the wrapper has a
// non-null native pointer.
int ScriptFieldTest::s_LiveMarker = 0;

void ScriptFieldTest::SetUp()
{
    // Runs before every test, so both calls are repeated within one process. They come first
    // because the class lookups below need the runtime up and this thread attached.
    InitializeCore();
    AttachCurrentThread();
    classes.vector3 = ClassOf<E::Vector3>();
    classes.vector2 = ClassOf<E::Vector2>();
    classes.vector4 = ClassOf<E::Vector4>();
    classes.rect = ClassOf<E::Rect>();
    classes.quaternion = ClassOf<E::Quaternion>();
    classes.matrix4x4 = ClassOf<E::Matrix4x4>();
    classes.bounds = ClassOf<E::Bounds>();
    classes.color = ClassOf<E::Color>();
    classes.color32 = ClassOf<E::Color32>();
    classes.layerMask = ClassOf<E::LayerMask>();
    classes.animationCurve = ClassOf<E::AnimationCurve>();
    classes.gradient = ClassOf<E::Gradient>();
    classes.rectOffset = ClassOf<E::RectOffset>();
    classes.object = ClassOf<E::Object>();
    classes.codeBehaviour = ClassOf<E::CodeBehaviour>();
    classes.scriptableObject = nullptr;
    classes.serializationCallbackReceiver = ClassOf<E::ISerializationCallbackReceiver>();
    // Looked up on the interface stored just above, so that line must run first. The names and the
    // argument count of 0 have to match the abstract methods declared in the interface.
    classes.onBeforeSerialize = rt_class_get_method_from_name(classes.serializationCallbackReceiver, "OnBeforeSerialize", 0);
    classes.onAfterDeserialize = rt_class_get_method_from_name(classes.serializationCallbackReceiver, "OnAfterDeserialize", 0);
    classes.serializeField = ClassOf<SerializeField>();
    classes.serializePrivateVariables = ClassOf<SerializePrivateVariables>();
    classes.multicastDelegate = CoreClass(kCoreMulticastDelegate);
    classes.isScriptImage = &IsTestScriptImage;
    classes.objectForInstanceID = &ResolveTestObject;
    classes.instanceIDOfObject = &ScriptFieldInstanceIDOfObject;
}

void ScriptFieldTest::TearDown()
{
    // Drops the roots as well as the ids, so the next test can reuse an id without meeting an old
    // wrapper.
    EngineObjects().clear();
    ResetFieldTestNatives();
}

void ScriptFieldTest::Register(int32_t instanceID, RtObject* wrapper)
{
    // Registering an id twice replaces the earlier wrapper, which this table then no longer keeps
    // alive.
    EngineObjects()[instanceID] = Ref<System::Object>(reinterpret_cast<System::Object*>(wrapper));
}

void ScriptFieldTest::Forget(int32_t instanceID)
{
    EngineObjects().erase(instanceID);
}

dynamic_array<uint8_t> ScriptFieldTest::Write(void* instance, RtClass* klass, int32_t options)
{
    // Declared before the sink and the transfer so that it is destroyed after them, as the sink
    // writes into it. The transfer is completed before the bytes are returned.
    dynamic_array<uint8_t> bytes(kMemTempAlloc);
    MemoryCacheWriter sink(bytes);
    StreamWriteTransfer transfer;
    transfer.SetupWrite(options, &sink);
    TransferScriptFieldsWrite(transfer, static_cast<RtObject*>(instance), klass, nullptr, &classes);
    transfer.CompleteWriting();
    return bytes;
}

size_t ScriptFieldTest::Read(void* instance, RtClass* klass, const dynamic_array<uint8_t>& bytes, int32_t options)
{
    // The source reads from the caller's array, which must stay unchanged until Finish has run.
    // Comparing the returned count with bytes.size() shows whether the whole input was consumed.
    MemoryCacherRead source(bytes.data(), bytes.size(), 16);
    StreamReadTransfer transfer;
    transfer.SetupRead(options, kMemTempAlloc, &source, 0, bytes.size());
    TransferScriptFieldsRead(transfer, static_cast<RtObject*>(instance), klass, nullptr, &classes);
    return transfer.GetCache().Finish();
}

size_t ScriptFieldTest::ReadSwapped(void* instance, RtClass* klass, const dynamic_array<uint8_t>& bytes, int32_t options)
{
    // Differs from Read in two places that must change together: the transfer type and the entry
    // point. The input has to be in the opposite byte order, so on a little-endian machine an
    // int32 of 1 is passed as 00 00 00 01.
    MemoryCacherRead source(bytes.data(), bytes.size(), 16);
    SwappedStreamReadTransfer transfer;
    transfer.SetupRead(options, kMemTempAlloc, &source, 0, bytes.size());
    TransferScriptFieldsReadSwapped(transfer, static_cast<RtObject*>(instance), klass, nullptr, &classes);
    return transfer.GetCache().Finish();
}

SerializationCommandList ScriptFieldTest::BuildList(RtClass* klass, uint16_t visitor)
{
    SerializationCommandList list(kMemTempAlloc);
    // The context points at the fixture's own classes record and lives only for this call.
    CommandListBuildContext context = {klass, klass, &classes, 0, visitor};
    BuildCommandList(context, list, false);
    return list;
}

std::string HexOf(const dynamic_array<uint8_t>& bytes)
{
    std::string out;
    // Room for two hex digits and the terminator; a uint8_t never needs more than two.
    char b[4];
    for (size_t i = 0; i < bytes.size(); ++i)
    {
        std::snprintf(b, sizeof(b), "%02x", bytes[i]);
        out += b;
        // Groups four bytes, matching the 4-byte steps of Bytes::align. The bytes 1, 2, 3, 4, 255
        // give "01020304 ff", while exactly four bytes leave a trailing space. Empty input gives
        // an empty string.
        if (i % 4 == 3)
            out += ' ';
    }
    return out;
}

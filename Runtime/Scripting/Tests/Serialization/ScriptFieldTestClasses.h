// Managed classes for the script-field serializer tests: stand-ins for the engine's managed types
// (namespace "FieldTestsEngine", so they never meet the real ones) and script classes with one
// field of every kind the serializer knows.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "Platform/Vantix/VantixArray.h"
#include "Platform/Vantix/VantixAttributes.h"
#include "Platform/Vantix/VantixCollections.h"
#include "Platform/Vantix/VantixDelegate.h"
#include "Platform/Vantix/VantixEnum.h"
#include "Platform/Vantix/VantixObject.h"
#include "Platform/Vantix/VantixRuntime.h"
#include "Platform/Vantix/VantixString.h"
#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Scripting/Serialization/ScriptFieldClasses.h"
#include "Runtime/Scripting/Serialization/SerializationCommands.h"

using Vantix::ArrayRef;
using Vantix::ListRef;
using Vantix::Ref;
using Vantix::StringRef;

namespace FieldTestsEngine
{
// Engine-object wrappers.
struct Object : Vantix::EngineObjectWrapper
{
    VANTIX_OBJECT(Object);
};
struct CodeBehaviour : Object
{
    VANTIX_OBJECT(CodeBehaviour);
};
struct Texture : Object
{
    VANTIX_OBJECT(Texture);
};
struct Texture2D : Texture
{
    VANTIX_OBJECT(Texture2D);
};
struct Mesh : Object
{
    VANTIX_OBJECT(Mesh);
};
// Registered under a name longer than 120 characters.
struct LongNamed : Object
{
    VANTIX_OBJECT(LongNamed);
};

// Engine value types, laid out as the managed engine lays them out.
struct Vector2
{
    VANTIX_STRUCT(Vector2);
    VANTIX_FIELD(float, x) = 0;
    VANTIX_FIELD(float, y) = 0;
};
struct Vector3
{
    VANTIX_STRUCT(Vector3);
    VANTIX_FIELD(float, x) = 0;
    VANTIX_FIELD(float, y) = 0;
    VANTIX_FIELD(float, z) = 0;
};
struct Vector4
{
    VANTIX_STRUCT(Vector4);
    VANTIX_FIELD(float, x) = 0;
    VANTIX_FIELD(float, y) = 0;
    VANTIX_FIELD(float, z) = 0;
    VANTIX_FIELD(float, w) = 0;
};
struct Quaternion
{
    VANTIX_STRUCT(Quaternion);
    VANTIX_FIELD(float, x) = 0;
    VANTIX_FIELD(float, y) = 0;
    VANTIX_FIELD(float, z) = 0;
    VANTIX_FIELD(float, w) = 0;
};
struct Rect
{
    VANTIX_STRUCT(Rect);
    VANTIX_FIELD(float, m_XMin) = 0;
    VANTIX_FIELD(float, m_YMin) = 0;
    VANTIX_FIELD(float, m_Width) = 0;
    VANTIX_FIELD(float, m_Height) = 0;
};
// Column-major: mRC is row R, column C.
struct Matrix4x4
{
    VANTIX_STRUCT(Matrix4x4);
    VANTIX_FIELD(float, m00) = 0;
    VANTIX_FIELD(float, m10) = 0;
    VANTIX_FIELD(float, m20) = 0;
    VANTIX_FIELD(float, m30) = 0;
    VANTIX_FIELD(float, m01) = 0;
    VANTIX_FIELD(float, m11) = 0;
    VANTIX_FIELD(float, m21) = 0;
    VANTIX_FIELD(float, m31) = 0;
    VANTIX_FIELD(float, m02) = 0;
    VANTIX_FIELD(float, m12) = 0;
    VANTIX_FIELD(float, m22) = 0;
    VANTIX_FIELD(float, m32) = 0;
    VANTIX_FIELD(float, m03) = 0;
    VANTIX_FIELD(float, m13) = 0;
    VANTIX_FIELD(float, m23) = 0;
    VANTIX_FIELD(float, m33) = 0;
    float& At(int row, int column) { return (&m00)[column * 4 + row]; }
};
struct Bounds
{
    VANTIX_STRUCT(Bounds);
    VANTIX_FIELD(Vector3, m_Center);
    VANTIX_FIELD(Vector3, m_Extents);
};
struct Color
{
    VANTIX_STRUCT(Color);
    VANTIX_FIELD(float, r) = 0;
    VANTIX_FIELD(float, g) = 0;
    VANTIX_FIELD(float, b) = 0;
    VANTIX_FIELD(float, a) = 0;
};
struct Color32
{
    VANTIX_STRUCT(Color32);
    VANTIX_FIELD(uint8_t, r) = 0;
    VANTIX_FIELD(uint8_t, g) = 0;
    VANTIX_FIELD(uint8_t, b) = 0;
    VANTIX_FIELD(uint8_t, a) = 0;
};
struct LayerMask
{
    VANTIX_STRUCT(LayerMask);
    VANTIX_FIELD(int32_t, m_Mask) = 0;
};

// Classes whose first field points at a native object, made by their constructor.
struct AnimationCurve : System::Object
{
    VANTIX_OBJECT(AnimationCurve);
    AnimationCurve();
    void* m_Ptr = nullptr;
};
struct Gradient : System::Object
{
    VANTIX_OBJECT(Gradient);
    Gradient();
    void* m_Ptr = nullptr;
};
struct RectOffset : System::Object
{
    VANTIX_OBJECT(RectOffset);
    RectOffset();
    void* m_Ptr = nullptr;
};

struct ISerializationCallbackReceiver : System::Object
{
    VANTIX_INTERFACE(ISerializationCallbackReceiver);
    VANTIX_ABSTRACT(void, OnBeforeSerialize, ());
    VANTIX_ABSTRACT(void, OnAfterDeserialize, ());
};
} // namespace FieldTestsEngine

namespace FieldTests
{
enum class Gear : int32_t { Low = 1, High = 70000 };
enum class Lamp : uint8_t { Off = 0, On = 200 };
enum class Wide : int64_t { A = 1 };
} // namespace FieldTests
VANTIX_ENUM(FieldTests::Gear, "Assembly-CSharp.dll", "FieldTests", "Gear", Low, High);
VANTIX_ENUM(FieldTests::Lamp, "Assembly-CSharp.dll", "FieldTests", "Lamp", Off, On);
VANTIX_ENUM(FieldTests::Wide, "Assembly-CSharp.dll", "FieldTests", "Wide", A);

namespace FieldTests
{
namespace E = FieldTestsEngine;

// Every primitive kind, in the order the golden bytes list them.
struct Primitives : E::CodeBehaviour
{
    VANTIX_OBJECT(Primitives);
    VANTIX_FIELD(bool, flag) = false;
    VANTIX_FIELD(char16_t, letter) = 0;
    VANTIX_FIELD(int8_t, sbyteValue) = 0;
    VANTIX_FIELD(uint8_t, byteValue) = 0;
    VANTIX_FIELD(int16_t, shortValue) = 0;
    VANTIX_FIELD(uint16_t, ushortValue) = 0;
    VANTIX_FIELD(int32_t, intValue) = 0;
    VANTIX_FIELD(uint32_t, uintValue) = 0;
    VANTIX_FIELD(int64_t, longValue) = 0;
    VANTIX_FIELD(uint64_t, ulongValue) = 0;
    VANTIX_FIELD(float, floatValue) = 0;
    VANTIX_FIELD(double, doubleValue) = 0;
    VANTIX_FIELD(StringRef, text);
    VANTIX_FIELD(Gear, gear) = Gear::Low;
    VANTIX_FIELD(Lamp, lamp) = Lamp::Off;
};

// Every engine value type, the wrapping classes and two references.
struct EngineValues : E::CodeBehaviour
{
    VANTIX_OBJECT(EngineValues);
    VANTIX_FIELD(E::Vector3, v3);
    VANTIX_FIELD(E::Vector2, v2);
    VANTIX_FIELD(E::Vector4, v4);
    VANTIX_FIELD(E::Rect, rect);
    VANTIX_FIELD(E::Quaternion, rotation);
    VANTIX_FIELD(E::Matrix4x4, matrix);
    VANTIX_FIELD(E::Bounds, bounds);
    VANTIX_FIELD(E::Color, color);
    VANTIX_FIELD(E::Color32, color32);
    VANTIX_FIELD(E::LayerMask, mask);
    VANTIX_FIELD(Ref<E::AnimationCurve>, curve);
    VANTIX_FIELD(Ref<E::Gradient>, gradient);
    VANTIX_FIELD(Ref<E::RectOffset>, offset);
    VANTIX_FIELD(Ref<E::Texture2D>, texture);
    VANTIX_FIELD(Ref<E::Object>, anything);
};

// Arrays and lists of every kind.
struct Arrays : E::CodeBehaviour
{
    VANTIX_OBJECT(Arrays);
    VANTIX_FIELD(ArrayRef<bool>, flags);
    VANTIX_FIELD(ArrayRef<char16_t>, letters);
    VANTIX_FIELD(ArrayRef<int8_t>, sbytes);
    VANTIX_FIELD(ArrayRef<uint8_t>, bytes);
    VANTIX_FIELD(ArrayRef<int16_t>, shorts);
    VANTIX_FIELD(ArrayRef<uint16_t>, ushorts);
    VANTIX_FIELD(ArrayRef<int32_t>, ints);
    VANTIX_FIELD(ArrayRef<uint32_t>, uints);
    VANTIX_FIELD(ArrayRef<int64_t>, longs);
    VANTIX_FIELD(ArrayRef<uint64_t>, ulongs);
    VANTIX_FIELD(ArrayRef<float>, floats);
    VANTIX_FIELD(ArrayRef<double>, doubles);
    VANTIX_FIELD(ArrayRef<StringRef>, texts);
    VANTIX_FIELD(ArrayRef<Gear>, gears);
    VANTIX_FIELD(ArrayRef<Lamp>, lamps);
    VANTIX_FIELD(ArrayRef<E::Vector3>, v3s);
    VANTIX_FIELD(ArrayRef<E::Vector2>, v2s);
    VANTIX_FIELD(ArrayRef<E::Vector4>, v4s);
    VANTIX_FIELD(ArrayRef<E::Rect>, rects);
    VANTIX_FIELD(ArrayRef<E::Quaternion>, rotations);
    VANTIX_FIELD(ArrayRef<E::Matrix4x4>, matrices);
    VANTIX_FIELD(ArrayRef<E::Bounds>, boundses);
    VANTIX_FIELD(ArrayRef<E::Color>, colors);
    VANTIX_FIELD(ArrayRef<E::Color32>, colors32);
    VANTIX_FIELD(ArrayRef<E::LayerMask>, masks);
    VANTIX_FIELD(ArrayRef<Ref<E::Texture2D>>, textures);
    VANTIX_FIELD(ArrayRef<Ref<E::AnimationCurve>>, curves);
    VANTIX_FIELD(ArrayRef<Ref<E::Gradient>>, gradients);
    VANTIX_FIELD(ArrayRef<Ref<E::RectOffset>>, offsets);
    VANTIX_FIELD(ListRef<int32_t>, intList);
    VANTIX_FIELD(ListRef<StringRef>, textList);
    VANTIX_FIELD(ListRef<E::Vector3>, v3List);
    VANTIX_FIELD(ListRef<Ref<E::Texture2D>>, textureList);
};

// A serializable class and struct of the script assembly.
struct Item : System::Object
{
    VANTIX_OBJECT(Item);
    VANTIX_FIELD(int32_t, value) = 0;
    VANTIX_FIELD(StringRef, label);
    VANTIX_FIELD(Ref<E::Texture2D>, icon);
    VANTIX_FIELD(Ref<Item>, self); // its own class and no engine object: never serialized
};
struct Point
{
    VANTIX_STRUCT(Point);
    VANTIX_FIELD(float, x) = 0;
    VANTIX_FIELD(float, y) = 0;
};
// A class the script assembly does not mark serializable: never serialized inline.
struct Loose : System::Object
{
    VANTIX_OBJECT(Loose);
    VANTIX_FIELD(int32_t, value) = 0;
};
struct Empty : System::Object
{
    VANTIX_OBJECT(Empty);
};

// Elements without serialized fields, last in the data: they take no bytes.
struct Markers : E::CodeBehaviour
{
    VANTIX_OBJECT(Markers);
    VANTIX_FIELD(int32_t, number) = 0;
    VANTIX_FIELD(ArrayRef<Ref<Empty>>, empties);
};

struct Nested : E::CodeBehaviour
{
    VANTIX_OBJECT(Nested);
    VANTIX_FIELD(int32_t, before) = 0;
    VANTIX_FIELD(Ref<Item>, item);
    VANTIX_FIELD(Point, point);
    VANTIX_FIELD(ArrayRef<Ref<Item>>, items);
    VANTIX_FIELD(ListRef<Point>, points);
    VANTIX_FIELD(Ref<Loose>, loose);
    VANTIX_FIELD(Ref<Empty>, empty);
    VANTIX_FIELD(int32_t, after) = 0;
};

// A composition cycle through two classes: cut at the depth limit.
struct CycleB;
struct CycleA : System::Object
{
    VANTIX_OBJECT(CycleA);
    VANTIX_FIELD(int32_t, a) = 0;
    VANTIX_FIELD(Ref<CycleB>, next);
    VANTIX_FIELD(Point, where);
};
struct CycleB : System::Object
{
    VANTIX_OBJECT(CycleB);
    VANTIX_FIELD(int32_t, b) = 0;
    VANTIX_FIELD(Ref<CycleA>, next);
    VANTIX_FIELD(ArrayRef<int32_t>, list);
};
struct Cycle : E::CodeBehaviour
{
    VANTIX_OBJECT(Cycle);
    VANTIX_FIELD(Ref<CycleA>, root);
};

// Which fields qualify.
struct Rules : E::CodeBehaviour
{
    VANTIX_OBJECT(Rules);
    VANTIX_FIELD(int32_t, visible) = 0;
    VANTIX_FIELD(int32_t, hidden, Vantix::kFieldPrivate) = 0;
    VANTIX_FIELD(int32_t, marked, Vantix::kFieldPrivate, Vantix::Attr<Vantix::SerializeField>()) = 0;
    VANTIX_FIELD(int32_t, frozen, Vantix::kFieldInitOnly) = 0;
    VANTIX_FIELD(int32_t, skipped, Vantix::kFieldNotSerialized) = 0;
    VANTIX_FIELD((Vantix::DelegateRef<void()>), callback);
    VANTIX_FIELD(Ref<Rules>, self);
    VANTIX_FIELD(Ref<Loose>, notSerializable);
    VANTIX_FIELD(ListRef<ArrayRef<int32_t>>, listOfArrays);
    VANTIX_FIELD((Vantix::DictionaryRef<int32_t, int32_t>), map);
    VANTIX_FIELD(Wide, wide) = Wide::A;
    VANTIX_FIELD(Ref<System::Object>, untyped);
    static int32_t s_Shared;
    int32_t dotted = 0;
};
struct PrivateByClass : E::CodeBehaviour
{
    VANTIX_OBJECT(PrivateByClass);
    VANTIX_FIELD(int32_t, secret, Vantix::kFieldPrivate) = 0;
};

struct BaseScript : E::CodeBehaviour
{
    VANTIX_OBJECT(BaseScript);
    VANTIX_FIELD(int32_t, baseValue) = 0;
};
struct DerivedScript : BaseScript
{
    VANTIX_OBJECT(DerivedScript);
    VANTIX_FIELD(int32_t, derivedValue) = 0;
};

// Counts the serialization callbacks (and the field values they saw).
struct CallbackItem : System::Object
{
    VANTIX_OBJECT(CallbackItem);
    VANTIX_IMPLEMENTS(E::ISerializationCallbackReceiver);
    VANTIX_FIELD(int32_t, value) = 0;
    VANTIX_FIELD(int32_t, before, Vantix::kFieldNotSerialized) = 0;
    VANTIX_FIELD(int32_t, after, Vantix::kFieldNotSerialized) = 0;
    VANTIX_FIELD(int32_t, seenValue, Vantix::kFieldNotSerialized) = 0;
    void OnBeforeSerialize() { ++before; }
    void OnAfterDeserialize()
    {
        ++after;
        seenValue = value;
    }
};
struct Callbacks : E::CodeBehaviour
{
    VANTIX_OBJECT(Callbacks);
    VANTIX_IMPLEMENTS(E::ISerializationCallbackReceiver);
    VANTIX_FIELD(int32_t, first) = 0;
    VANTIX_FIELD(Ref<CallbackItem>, inner);
    VANTIX_FIELD(int32_t, last) = 0;
    VANTIX_FIELD(int32_t, before, Vantix::kFieldNotSerialized) = 0;
    VANTIX_FIELD(int32_t, after, Vantix::kFieldNotSerialized) = 0;
    VANTIX_FIELD(int32_t, innerAfterAtMyAfter, Vantix::kFieldNotSerialized) = 0;
    void OnBeforeSerialize() { ++before; }
    void OnAfterDeserialize()
    {
        ++after;
        innerAfterAtMyAfter = inner != nullptr ? inner->after : -1;
    }
};

struct WithLongReference : E::CodeBehaviour
{
    VANTIX_OBJECT(WithLongReference);
    VANTIX_FIELD(Ref<E::LongNamed>, target);
};

// The current layout of a script whose stored data has another one.
struct Converted : E::CodeBehaviour
{
    VANTIX_OBJECT(Converted);
    VANTIX_FIELD(int32_t, number) = 0;
    VANTIX_FIELD(int32_t, ratio) = -1;     // stored as float: no conversion, keeps its value
    VANTIX_FIELD(float, fromInt) = 0;      // stored as int: converted
    VANTIX_FIELD(float, fromDouble) = 0;   // stored as double: converted
    VANTIX_FIELD(int64_t, fromLong) = -1;  // stored as SInt64: read
    VANTIX_FIELD(int32_t, fromSInt64) = -1; // stored as SInt64: nothing converts from it
    VANTIX_FIELD(bool, flag) = false;      // stored as bool: converted to UInt8
    VANTIX_FIELD(StringRef, text);
    VANTIX_FIELD(StringRef, textFromInt);  // stored as int: empty
    VANTIX_FIELD(StringRef, textFromChars); // stored as a vector of chars: empty
    VANTIX_FIELD(E::Vector3, where);       // stored with x and y only
    VANTIX_FIELD(ArrayRef<int32_t>, widened); // stored as UInt16 elements: converted one by one
    VANTIX_FIELD(ArrayRef<int32_t>, fixed);   // stored with fixed-size int elements: read by position
    VANTIX_FIELD(ArrayRef<int32_t>, noArray); // stored under the name without an "Array"
    VANTIX_FIELD(ArrayRef<E::Vector3>, points);
    VANTIX_FIELD(ArrayRef<StringRef>, names);
    VANTIX_FIELD(ArrayRef<Ref<Item>>, items);
    VANTIX_FIELD(Ref<Item>, missingItem);  // not stored: still gets an object
    VANTIX_FIELD(Ref<E::Texture2D>, texture);
    VANTIX_FIELD(E::LayerMask, mask);
    VANTIX_FIELD(E::Color32, color);
    VANTIX_FIELD(Ref<E::RectOffset>, offset);
    VANTIX_FIELD(int32_t, added) = 7;      // not stored: keeps its initial value
};

struct OnlyValues : E::CodeBehaviour
{
    VANTIX_OBJECT(OnlyValues);
    VANTIX_FIELD(int32_t, number) = 0;
    VANTIX_FIELD(StringRef, text);
    VANTIX_FIELD(E::Vector3, where);
};
} // namespace FieldTests

// Native objects behind the wrapping classes, owned here so each test frees them.
void ResetFieldTestNatives();

// Fixture: the runtime up, the thread attached, a classes record of the stand-ins and a table of
// engine objects by instance id for reference resolution.
class ScriptFieldTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    // An engine-object wrapper of the class, registered under the id.
    template<class T>
    Ref<T> MakeEngineObject(int32_t instanceID)
    {
        Ref<T> wrapper = Vantix::New<T>();
        wrapper->m_InstanceID = instanceID;
        wrapper->m_CachedPtr = &s_LiveMarker;
        Register(instanceID, reinterpret_cast<RtObject*>(wrapper.Get()));
        return wrapper;
    }
    void Register(int32_t instanceID, RtObject* wrapper);
    void Forget(int32_t instanceID);

    dynamic_array<uint8_t> Write(void* instance, Vantix::RtClass* klass, int32_t options = 0);
    // Returns the bytes consumed.
    size_t Read(void* instance, Vantix::RtClass* klass, const dynamic_array<uint8_t>& bytes, int32_t options = 0);
    size_t ReadSwapped(void* instance, Vantix::RtClass* klass, const dynamic_array<uint8_t>& bytes, int32_t options = 0);
    SerializationCommandList BuildList(Vantix::RtClass* klass, uint16_t visitor);

    ScriptFieldClasses classes;
    static int s_LiveMarker;
};

// Little-endian byte builder for golden layouts written from the tables.
struct Bytes
{
    dynamic_array<uint8_t> data{kMemTempAlloc};
    Bytes& u8(uint8_t v) { data.push_back(v); return *this; }
    Bytes& u16(uint16_t v) { return raw(&v, 2); }
    Bytes& i32(int32_t v) { return raw(&v, 4); }
    Bytes& u32(uint32_t v) { return raw(&v, 4); }
    Bytes& i64(int64_t v) { return raw(&v, 8); }
    Bytes& f32(float v) { return raw(&v, 4); }
    Bytes& f64(double v) { return raw(&v, 8); }
    Bytes& str(const char* s)
    {
        int32_t n = int32_t(std::strlen(s));
        i32(n);
        raw(s, size_t(n));
        return align();
    }
    Bytes& align()
    {
        while (data.size() % 4 != 0)
            data.push_back(0);
        return *this;
    }
    Bytes& raw(const void* p, size_t n)
    {
        const uint8_t* b = static_cast<const uint8_t*>(p);
        for (size_t i = 0; i < n; ++i)
            data.push_back(b[i]);
        return *this;
    }
};

std::string HexOf(const dynamic_array<uint8_t>& bytes);

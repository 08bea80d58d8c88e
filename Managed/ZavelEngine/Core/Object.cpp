/*
 * Implements the managed side of engine objects: liveness and equality are decided here from the
 * instance id and the native pointer, while names, flags, cloning, destruction and searches are
 * forwarded to the engine by internal calls. References are unwrapped to raw pointers on the way
 * in and results wrapped again on the way out. NativePointerObject follows the same equality
 * pattern with its pointer as the identity. The definitions at the end register the classes and
 * the members that managed code can see by name.
 */
#include "Managed/ZavelEngine/Core/Object.h"

#include "Managed/ZavelEngine/Core/WrapperCasts.h"
#include "Platform/Vantix/VantixApi.h"
#include "Platform/Vantix/VantixException.h"
#include "Platform/Vantix/VantixInternalCalls.h"

#include <string>

using namespace Vantix;

namespace ZavelEngine
{
namespace
{
using ObjectArray = ArrayRef<Ref<Object>>;
// Retypes the engine's array in place: nothing is copied and no element is checked. The typed
// searches narrow the elements later, in Resources::ConvertObjects.
ObjectArray WrapArray(RtObject* a) { return ObjectArray(reinterpret_cast<System::Array<Ref<Object>>*>(a)); }
} // namespace

TypeRef TypeOf(RtClass* klass) { return Wrap<System::Object>(rt_type_get_object(klass)); }

// ---- identity -------------------------------------------------------------------------------
bool Object::CompareBaseObjects(Ref<Object> lhs, Ref<Object> rhs)
{
    // These are plain reference tests. A wrapper whose engine object is gone is still a non-null
    // reference, which is why the one-sided cases below need the liveness check.
    const bool lhsNull = lhs.Get() == nullptr;
    const bool rhsNull = rhs.Get() == nullptr;
    if (lhsNull && rhsNull)
        return true;
    // Null equals a dead wrapper: with lhs null and rhs's m_CachedPtr null the answer is true, and
    // with a live rhs it is false.
    if (lhsNull)
        return !IsNativeObjectAlive(rhs);
    if (rhsNull)
        return !IsNativeObjectAlive(lhs);
    // With two wrappers the ids alone decide and liveness plays no part: two wrappers with id 42
    // are equal even if one has lost its native pointer.
    return lhs.Get()->m_InstanceID == rhs.Get()->m_InstanceID;
}

// Dereferences o without a test, so callers must rule out null first, as CompareBaseObjects and
// OperatorBool do.
bool Object::IsNativeObjectAlive(Ref<Object> o) { return o->m_CachedPtr != nullptr; }

bool Object::Equals(Ref<System::Object> other)
{
    Ref<Object> self(this);
    // TryAs turns an object of another class into null, so it takes the same one-sided path as a
    // null argument.
    return CompareBaseObjects(self, other.TryAs<Object>());
}

// ---- engine state ---------------------------------------------------------------------------
StringRef Object::get_name()
{
    return Wrap<System::String>(VANTIX_ICALL(RtObject* (*)(RtObject*), "ZavelEngine.Object::get_name()")(this));
}
void Object::set_name(StringRef value)
{
    VANTIX_ICALL(void (*)(RtObject*, RtObject*), "ZavelEngine.Object::set_name(System.String)")(this, value.Get());
}
HideFlags Object::get_hideFlags()
{
    // The cast does not check the value, so combinations without a name of their own survive: 3
    // comes back as HideInHierarchy and HideInInspector together.
    return static_cast<HideFlags>(VANTIX_ICALL(int32_t (*)(RtObject*), "ZavelEngine.Object::get_hideFlags()")(this));
}
void Object::set_hideFlags(HideFlags value)
{
    VANTIX_ICALL(void (*)(RtObject*, int32_t), "ZavelEngine.Object::set_hideFlags(ZavelEngine.HideFlags)")(this, static_cast<int32_t>(value));
}
StringRef Object::ToString()
{
    return Wrap<System::String>(VANTIX_ICALL(RtObject* (*)(RtObject*), "ZavelEngine.Object::ToString()")(this));
}

// ---- cloning --------------------------------------------------------------------------------
void Object::CheckNullArgument(Ref<System::Object> arg, const char* message)
{
    // Tests the reference only. A wrapper whose engine object is gone passes this check and goes
    // on to the engine call.
    if (arg.Get() == nullptr)
        Throw<System::ArgumentException>(message);
}

Ref<Object> Object::Instantiate(Ref<Object> original)
{
    CheckNullArgument(original, "The Object you want to instantiate is null.");
    return Wrap<Object>(VANTIX_ICALL(RtObject* (*)(RtObject*), "ZavelEngine.Object::Internal_CloneSingle(ZavelEngine.Object)")(Raw(original)));
}

Ref<Object> Object::InstantiateAt(Ref<Object> original, Vector3Value position, QuaternionValue rotation)
{
    CheckNullArgument(original, "The Object you want to instantiate is null.");
    // The two structs go by address, as the & in the registered signature says. They point at this
    // call's own parameters, so they are valid only until it returns.
    return Wrap<Object>(VANTIX_ICALL(RtObject* (*)(RtObject*, Vector3Value*, QuaternionValue*),
                                     "ZavelEngine.Object::INTERNAL_CALL_Internal_InstantiateSingle(ZavelEngine.Object,ZavelEngine.Vector3&,"
                                     "ZavelEngine.Quaternion&)")(Raw(original), &position, &rotation));
}

// ---- destruction ----------------------------------------------------------------------------
void Object::Destroy(Ref<Object> obj, float t)
{
    VANTIX_ICALL(void (*)(RtObject*, float), "ZavelEngine.Object::Destroy(ZavelEngine.Object,System.Single)")(Raw(obj), t);
}
void Object::DestroyImmediate(Ref<Object> obj, bool allowDestroyingAssets)
{
    // The internal call takes the flag as a 32-bit integer, so the bool is widened explicitly to 1
    // or 0.
    VANTIX_ICALL(void (*)(RtObject*, int32_t), "ZavelEngine.Object::DestroyImmediate(ZavelEngine.Object,System.Boolean)")(
        Raw(obj), allowDestroyingAssets ? 1 : 0);
}
void Object::DestroyObject(Ref<Object> obj, float t)
{
    VANTIX_ICALL(void (*)(RtObject*, float), "ZavelEngine.Object::DestroyObject(ZavelEngine.Object,System.Single)")(Raw(obj), t);
}
void Object::DontDestroyOnLoad(Ref<Object> target)
{
    VANTIX_ICALL(void (*)(RtObject*), "ZavelEngine.Object::DontDestroyOnLoad(ZavelEngine.Object)")(Raw(target));
}
bool Object::DoesObjectWithInstanceIDExist(int32_t instanceID)
{
    return VANTIX_ICALL(int32_t (*)(int32_t), "ZavelEngine.Object::DoesObjectWithInstanceIDExist(System.Int32)")(instanceID) != 0;
}

// ---- search by type -------------------------------------------------------------------------
ArrayRef<Ref<Object>> Object::FindObjectsOfType(TypeRef type)
{
    return WrapArray(VANTIX_ICALL(RtObject* (*)(RtObject*), "ZavelEngine.Object::FindObjectsOfType(System.Type)")(type.Get()));
}
ArrayRef<Ref<Object>> Object::FindSceneObjectsOfType(TypeRef type)
{
    return WrapArray(VANTIX_ICALL(RtObject* (*)(RtObject*), "ZavelEngine.Object::FindSceneObjectsOfType(System.Type)")(type.Get()));
}
ArrayRef<Ref<Object>> Object::FindObjectsOfTypeIncludingAssets(TypeRef type)
{
    return WrapArray(
        VANTIX_ICALL(RtObject* (*)(RtObject*), "ZavelEngine.Object::FindObjectsOfTypeIncludingAssets(System.Type)")(type.Get()));
}
Ref<Object> Object::FindObjectOfType(TypeRef type)
{
    // Runs the full search, array included, although just the first element is used. With several
    // matches, the one returned depends on the order the engine delivers.
    ObjectArray found = FindObjectsOfType(type);
    if (found->Length() < 1) // a null array raises NullReferenceException here
        return nullptr;
    return (*found)[0];
}

StringRef Resources::FullTypeName(RtClass* klass)
{
    const char* ns = rt_class_get_namespace(klass);
    // The dot is added only for a non-empty namespace: "ZavelEngine" and "Object" give
    // "ZavelEngine.Object", while a class without a namespace gives its bare name.
    const std::string name = (ns != nullptr && ns[0] != 0 ? std::string(ns) + "." : std::string()) + rt_class_get_name(klass);
    return Str(name.c_str());
}

// ---- NativePointerObject --------------------------------------------------------------------
bool NativePointerObject::OperatorEquals(Ref<NativePointerObject> x, Ref<NativePointerObject> y)
{
    if (x.Get() == nullptr && y.Get() == nullptr)
        return true;
    // A null reference counts as a null pointer, so it equals a wrapper whose m_Ptr is null and no
    // other.
    if (x.Get() == nullptr)
        return y.Get()->m_Ptr == nullptr;
    if (y.Get() == nullptr)
        return x.Get()->m_Ptr == nullptr;
    return x.Get()->m_Ptr == y.Get()->m_Ptr;
}

bool NativePointerObject::Equals(Ref<System::Object> other)
{
    // An object of another class becomes null in TryAs, so the result is then true exactly when
    // this m_Ptr is null.
    return OperatorEquals(other.TryAs<NativePointerObject>(), Ref<NativePointerObject>(this));
}
} // namespace ZavelEngine

using namespace ZavelEngine;

VANTIX_DEFINE(ZavelEngine::Object, System::Object, "ZavelEngine.dll", "ZavelEngine", "Object", kTypePublic)
{
    // Both fields are declared in the base EngineObjectWrapper, so they are registered by hand
    // with their offsets in that struct. The offsets must follow its layout.
    b.Field<int32_t>("m_InstanceID", offsetof(EngineObjectWrapper, m_InstanceID));
    b.Field<void*>("m_CachedPtr", offsetof(EngineObjectWrapper, m_CachedPtr));
    VANTIX_METHOD(GetInstanceID);
    VANTIX_METHOD(GetHashCode);
    VANTIX_METHOD(Equals);
    VANTIX_METHOD(ToString);
    VANTIX_METHOD(CompareBaseObjects);
    VANTIX_PROPERTY(name);
    VANTIX_PROPERTY(hideFlags);
}

VANTIX_DEFINE(ZavelEngine::NativePointerObject, System::Object, "ZavelEngine.dll", "ZavelEngine", "NativePointerObject", kTypePublic)
{
    VANTIX_METHOD(Equals);
    VANTIX_METHOD(GetHashCode);
}

VANTIX_DEFINE(ZavelEngine::Resources, System::Object, "ZavelEngine.dll", "ZavelEngine", "Resources", kTypePublic | kTypeSealed) {}

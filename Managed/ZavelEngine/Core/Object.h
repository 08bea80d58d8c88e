// ZavelEngine.Object, the managed wrapper of every engine object, and the lighter
// ZavelEngine.NativePointerObject. A wrapper holds no engine state: the instance id and the
// native pointer are written by the engine when it binds the wrapper, and every operation on
// engine state is one internal call (VANTIX_ICALL: resolved by its full managed name on first use
// and kept; an unregistered name raises MissingMethodException instead of calling nothing).
#pragma once

#include <cstdint>

#include "Platform/Vantix/VantixArray.h"
#include "Platform/Vantix/VantixObject.h"
#include "Platform/Vantix/VantixString.h"

namespace ZavelEngine
{
using Vantix::Ref;
using TypeRef = Ref<System::Object>; // a System.Type object

// The System.Type object of a managed class.
TypeRef TypeOf(Vantix::RtClass* klass);
template<class T> TypeRef TypeOf() { return TypeOf(Vantix::ClassOf<T>()); }

// Values pass unchanged between managed code and the engine (the engine keeps the low 6 bits).
enum class HideFlags : int32_t
{
    None = 0,
    HideInHierarchy = 1,
    HideInInspector = 2,
    DontSaveInEditor = 4,
    NotEditable = 8,
    DontSaveInBuild = 16,
    DontUnloadUnusedAsset = 32,
    DontSave = 52,
    HideAndDontSave = 61,
};

struct Vector3Value // the layout of ZavelEngine.Vector3, for calls that take one by address
{
    float x, y, z;
};
struct QuaternionValue // the layout of ZavelEngine.Quaternion
{
    float x, y, z, w;
};

struct Object : Vantix::EngineObjectWrapper
{
    VANTIX_OBJECT(Object);

    // ---- identity: pure managed code, never crosses into the engine ----
    int32_t GetInstanceID() const { return m_InstanceID; }
    int32_t GetHashCode() const { return m_InstanceID; }
    void* GetCachedPtr() const { return m_CachedPtr; }
    // Equals(other): another wrapper compares by CompareBaseObjects; anything else (null
    // included) answers whether this wrapper is no longer alive.
    bool Equals(Ref<System::Object> other);
    static bool CompareBaseObjects(Ref<Object> lhs, Ref<Object> rhs);
    static bool IsNativeObjectAlive(Ref<Object> o);
    static bool OperatorEquals(Ref<Object> x, Ref<Object> y) { return CompareBaseObjects(x, y); }
    static bool OperatorNotEquals(Ref<Object> x, Ref<Object> y) { return !CompareBaseObjects(x, y); }
    static bool OperatorBool(Ref<Object> o) { return o.Get() != nullptr && IsNativeObjectAlive(o); }

    // ---- engine state ----
    Vantix::StringRef get_name();
    void set_name(Vantix::StringRef value);
    HideFlags get_hideFlags();
    void set_hideFlags(HideFlags value);
    Vantix::StringRef ToString();

    // ---- cloning ----
    static void CheckNullArgument(Ref<System::Object> arg, const char* message);
    static Ref<Object> Instantiate(Ref<Object> original);
    static Ref<Object> InstantiateAt(Ref<Object> original, Vector3Value position, QuaternionValue rotation);
    template<class T> static Ref<T> Instantiate(Ref<T> original) { return Instantiate(Ref<Object>(original)).template As<T>(); }

    // ---- destruction ----
    static void Destroy(Ref<Object> obj, float t);
    static void Destroy(Ref<Object> obj) { Destroy(obj, 0.0f); }
    static void DestroyImmediate(Ref<Object> obj, bool allowDestroyingAssets);
    static void DestroyImmediate(Ref<Object> obj) { DestroyImmediate(obj, false); }
    static void DestroyObject(Ref<Object> obj, float t);
    static void DestroyObject(Ref<Object> obj) { DestroyObject(obj, 0.0f); }
    static void DontDestroyOnLoad(Ref<Object> target);
    static bool DoesObjectWithInstanceIDExist(int32_t instanceID);

    // ---- search by type ----
    static Vantix::ArrayRef<Ref<Object>> FindObjectsOfType(TypeRef type);
    static Vantix::ArrayRef<Ref<Object>> FindSceneObjectsOfType(TypeRef type);
    static Vantix::ArrayRef<Ref<Object>> FindObjectsOfTypeIncludingAssets(TypeRef type);
    static Ref<Object> FindObjectOfType(TypeRef type);
    template<class T> static Ref<T> FindObjectOfType() { return FindObjectOfType(TypeOf<T>()).template As<T>(); }
    template<class T> static Vantix::ArrayRef<Ref<T>> FindObjectsOfType();
    template<class T> static Vantix::ArrayRef<Ref<T>> FindObjectsImplementing();
};

// Identified by a native pointer alone (no instance id).
struct NativePointerObject : System::Object
{
    VANTIX_OBJECT(NativePointerObject);
    VANTIX_FIELD(void*, m_Ptr, Vantix::kFieldPrivate) = nullptr;

    static bool OperatorEquals(Ref<NativePointerObject> x, Ref<NativePointerObject> y);
    bool Equals(Ref<System::Object> other);
    int32_t GetHashCode() const { return static_cast<int32_t>(reinterpret_cast<uintptr_t>(m_Ptr)); }
};

struct ResourceRequest;
struct AsyncOperation;

// Assets of the built-in resources, by path (forward slashes, any letter case).
struct Resources : System::Object
{
    VANTIX_OBJECT(Resources);

    static Ref<ZavelEngine::Object> Load(Vantix::StringRef path, TypeRef systemTypeInstance);
    static Ref<ZavelEngine::Object> Load(Vantix::StringRef path);
    template<class T> static Ref<T> Load(Vantix::StringRef path) { return Load(path, TypeOf<T>()).template As<T>(); }
    static Ref<ResourceRequest> LoadAsync(Vantix::StringRef path, TypeRef type);
    static Ref<ResourceRequest> LoadAsync(Vantix::StringRef path);
    template<class T> static Ref<ResourceRequest> LoadAsync(Vantix::StringRef path) { return LoadAsync(path, TypeOf<T>()); }
    static Vantix::ArrayRef<Ref<ZavelEngine::Object>> LoadAll(Vantix::StringRef path, TypeRef systemTypeInstance);
    static Vantix::ArrayRef<Ref<ZavelEngine::Object>> LoadAll(Vantix::StringRef path);
    template<class T> static Vantix::ArrayRef<Ref<T>> LoadAll(Vantix::StringRef path) { return ConvertObjects<T>(LoadAll(path, TypeOf<T>())); }
    static Vantix::ArrayRef<Ref<ZavelEngine::Object>> FindObjectsOfTypeAll(TypeRef type);
    static void UnloadAsset(Ref<ZavelEngine::Object> assetToUnload);
    static Ref<AsyncOperation> UnloadUnusedAssets();
    // A clone of the prefab stored under T's full type name, and its component T (Component.h).
    template<class T> static Ref<T> LoadPrefabComponent();
    // "Namespace.Name" of a managed class, as its type object writes itself.
    static Vantix::StringRef FullTypeName(Vantix::RtClass* klass);

    // Each element through the checked cast to T: nulls stay null, another class raises
    // InvalidCastException and the conversion ends.
    template<class T> static Vantix::ArrayRef<Ref<T>> ConvertObjects(Vantix::ArrayRef<Ref<ZavelEngine::Object>> objects)
    {
        if (objects.Get() == nullptr)
            return nullptr;
        Vantix::ArrayRef<Ref<T>> out = System::Array<Ref<T>>::New(objects->Length());
        for (int32_t i = 0; i < objects->Length(); ++i)
            (*out)[i] = (*objects)[i].template As<T>();
        return out;
    }
};

template<class T> Vantix::ArrayRef<Ref<T>> Object::FindObjectsOfType()
{
    return Resources::ConvertObjects<T>(FindObjectsOfType(TypeOf<T>()));
}
} // namespace ZavelEngine

VANTIX_ENUM(ZavelEngine::HideFlags, "ZavelEngine.dll", "ZavelEngine", "HideFlags", None, HideInHierarchy, HideInInspector,
            DontSaveInEditor, NotEditable, DontSaveInBuild, DontUnloadUnusedAsset, DontSave, HideAndDontSave);

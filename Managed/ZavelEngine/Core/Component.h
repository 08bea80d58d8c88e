// ZavelEngine.Component and ZavelEngine.GameObject: the scene-graph wrappers. Almost every
// operation is one internal call; the managed logic is in the overload defaults, the generic
// forms and the fast path by which GetComponent<T> gets its result written straight into a
// typed slot of the caller's stack record, with no cast and no boxing.
#pragma once

#include "Managed/ZavelEngine/Core/Object.h"
#include "Platform/Vantix/VantixCollections.h"

namespace ZavelEngine
{
// Declared ahead because Component names GameObject in its signatures before the full definition
// appears further down. Templates that call into GameObject need the full type, so their bodies
// come after it.
struct GameObject;
struct Transform; // the transform wrapper lives with the math types

// The engine takes the option and does not act on it.
enum class SendMessageOptions : int32_t
{
    RequireReceiver = 0,
    DontRequireReceiver = 1,
};

namespace Detail
{
// The internal calls behind the generic forms, typed loosely so the templates stay in the header.
RtObject* ComponentFastPath(RtObject* self, RtObject* type, void* afterSlot);
// Same contract as ComponentFastPath, but self is a game object. Both fast paths take the address
// just after the result slot, not the slot itself.
RtObject* GameObjectFastPath(RtObject* self, RtObject* type, void* afterSlot);
// Both result styles share this call. The array forms pass a null resultList and use the returned
// pointer; the list forms pass the caller's list and ignore the return value. The children and
// parent searches both set recursive, and reverse is what tells them apart: false for children,
// true for parents.
RtObject* GetComponentsInternal(RtObject* self, RtObject* type, bool useSearchTypeAsArrayReturnType, bool recursive,
                                bool includeInactive, bool reverse, RtObject* resultList);
// Returns nothing: the result is left in resultList, which is passed as a plain object so that a
// list of any element type fits.
void ComponentsForList(RtObject* self, RtObject* type, RtObject* resultList);
[[noreturn]] void ThrowNull();

// The cast helper record of the fast path: the engine writes the found component into the
// pointer-sized slot just before the address it is given, that is into `t`.
template<class T> struct CastHelper
{
    // Must stay the first member, directly before onePointerFurtherThanT. With 8-byte pointers t
    // lies at offset 0 and the next field at offset 8; the engine gets the address of offset 8,
    // steps back 8 and lands on t.
    T* t;
    // Holds no data that is read back. It exists so that its address can be passed as the point
    // just past t; a member placed between the two would send the engine's write to the wrong
    // place.
    intptr_t onePointerFurtherThanT;
};
} // namespace Detail

// Single-component lookups go to the engine with the component itself as self. The generic array
// forms, and the generic list forms for children and parents, are forwarded to the owning game
// object, so their search flags are kept in one place.
struct Component : Object
{
    VANTIX_OBJECT(Component);

    Ref<Transform> get_transform();
    Ref<GameObject> get_gameObject();

    Ref<Component> GetComponent(TypeRef type);
    Ref<Component> GetComponent(Vantix::StringRef typeName);
    template<class T> Ref<T> GetComponent()
    {
        // The braces zero the record, so t is null until the engine writes to it. If nothing is
        // written, the caller gets a null Ref rather than stack garbage.
        Detail::CastHelper<T> record{};
        TypeRef type = TypeOf<T>();
        // The returned pointer is ignored on purpose; the result arrives in record.t through the
        // address passed here.
        Detail::ComponentFastPath(this, type.Get(), &record.onePointerFurtherThanT);
        return Ref<T>(record.t);
    }
    Ref<Component> GetComponentInChildren(TypeRef type, bool includeInactive = false);
    template<class T> Ref<T> GetComponentInChildren(bool includeInactive = false)
    {
        // The search is made by runtime type and yields a Component, so this form needs a cast,
        // unlike GetComponent<T>, whose slot is already typed.
        return GetComponentInChildren(TypeOf<T>(), includeInactive).template As<T>();
    }
    Ref<Component> GetComponentInParent(TypeRef type);
    template<class T> Ref<T> GetComponentInParent() { return GetComponentInParent(TypeOf<T>()).template As<T>(); }

    Vantix::ArrayRef<Ref<Component>> GetComponents(TypeRef type);
    Vantix::ArrayRef<Ref<Component>> GetComponentsInChildren(TypeRef type, bool includeInactive = false);
    Vantix::ArrayRef<Ref<Component>> GetComponentsInParent(TypeRef type, bool includeInactive = false);
    // The list is taken as a plain object, so the compiler cannot check its element type against
    // searchType. The generic wrapper derives both from the same T; a direct caller has to keep
    // them in agreement.
    void GetComponentsForListInternal(TypeRef searchType, Ref<System::Object> resultList);
    void GetComponents(TypeRef type, Vantix::ListRef<Ref<Component>> results) { GetComponentsForListInternal(type, results); }
    // Declared without a body here because the body calls a member template of GameObject, which
    // is still incomplete at this point.
    template<class T> Vantix::ArrayRef<Ref<T>> GetComponents();
    template<class T> void GetComponents(Vantix::ListRef<Ref<T>> results) { GetComponentsForListInternal(TypeOf<T>(), results); }
    template<class T> Vantix::ArrayRef<Ref<T>> GetComponentsInChildren(bool includeInactive = false);
    template<class T> void GetComponentsInChildren(bool includeInactive, Vantix::ListRef<Ref<T>> results);
    // Passes false for includeInactive, the same value the array form takes by default.
    template<class T> void GetComponentsInChildren(Vantix::ListRef<Ref<T>> results) { GetComponentsInChildren<T>(false, results); }
    template<class T> Vantix::ArrayRef<Ref<T>> GetComponentsInParent(bool includeInactive = false);
    template<class T> void GetComponentsInParent(bool includeInactive, Vantix::ListRef<Ref<T>> results);
    template<class T> void GetComponentsInParent(Vantix::ListRef<Ref<T>> results) { GetComponentsInParent<T>(false, results); }

    Vantix::StringRef get_tag();
    void set_tag(Vantix::StringRef value);
    bool CompareTag(Vantix::StringRef tag);

    void SendMessageUpwards(Vantix::StringRef methodName, Ref<System::Object> value = nullptr,
                            SendMessageOptions options = SendMessageOptions::RequireReceiver);
    // Lets a caller give options without a value. The call inside has three arguments, which fits
    // just the longer overload, so it does not call itself.
    void SendMessageUpwards(Vantix::StringRef methodName, SendMessageOptions options) { SendMessageUpwards(methodName, nullptr, options); }
    void SendMessage(Vantix::StringRef methodName, Ref<System::Object> value = nullptr,
                     SendMessageOptions options = SendMessageOptions::RequireReceiver);
    void SendMessage(Vantix::StringRef methodName, SendMessageOptions options) { SendMessage(methodName, nullptr, options); }
    void BroadcastMessage(Vantix::StringRef methodName, Ref<System::Object> value = nullptr,
                          SendMessageOptions options = SendMessageOptions::RequireReceiver);
    void BroadcastMessage(Vantix::StringRef methodName, SendMessageOptions options) { BroadcastMessage(methodName, nullptr, options); }

private:
    // The forwarding templates call this first, so a component without a game object raises before
    // any search starts or any list is touched.
    Ref<GameObject> OwnGameObject(); // raises NullReferenceException when there is none
};


struct GameObject : Object
{
    VANTIX_OBJECT(GameObject);

    // The native game object is created and bound to this wrapper by the constructor.
    static Ref<GameObject> Create(Vantix::StringRef name = nullptr);
    static Ref<GameObject> CreateWithComponents(Vantix::StringRef name, Vantix::ArrayRef<TypeRef> components);

    Ref<Component> AddComponent(TypeRef componentType);
    // Uses TryAs, so a component that is not a T comes back as a null Ref instead of raising
    // InvalidCastException as As would.
    template<class T> Ref<T> AddComponent() { return AddComponent(TypeOf<T>()).template TryAs<T>(); }

    Ref<Component> GetComponent(TypeRef type);
    template<class T> Ref<T> GetComponent()
    {
        // Zeroed for the same reason as in Component::GetComponent<T>: a slot the engine leaves
        // alone must read as null.
        Detail::CastHelper<T> record{};
        TypeRef type = TypeOf<T>();
        Detail::GameObjectFastPath(this, type.Get(), &record.onePointerFurtherThanT);
        return Ref<T>(record.t);
    }
    Ref<Component> GetComponentInChildren(TypeRef type, bool includeInactive = false);
    template<class T> Ref<T> GetComponentInChildren(bool includeInactive = false)
    {
        return GetComponentInChildren(TypeOf<T>(), includeInactive).template As<T>();
    }
    Ref<Component> GetComponentInParent(TypeRef type);
    template<class T> Ref<T> GetComponentInParent() { return GetComponentInParent(TypeOf<T>()).template As<T>(); }

    Vantix::ArrayRef<Ref<Component>> GetComponents(TypeRef type);
    Vantix::ArrayRef<Ref<Component>> GetComponentsInChildren(TypeRef type, bool includeInactive = false);
    Vantix::ArrayRef<Ref<Component>> GetComponentsInParent(TypeRef type, bool includeInactive = false);
    template<class T> Vantix::ArrayRef<Ref<T>> GetComponents()
    {
        // The flags are, in order: search type as array type, not recursive, inactive included,
        // not reversed. The caller has no say over inactive components here, unlike in the
        // children and parent forms.
        return ArrayOf<T>(Detail::GetComponentsInternal(this, TypeOf<T>().Get(), true, false, true, false, nullptr));
    }
    template<class T> void GetComponents(Vantix::ListRef<Ref<T>> results)
    {
        // No array is handed back, so the array-type flag is false; the results go into the
        // caller's list.
        Detail::GetComponentsInternal(this, TypeOf<T>().Get(), false, false, true, false, ListOf(results));
    }
    template<class T> Vantix::ArrayRef<Ref<T>> GetComponentsInChildren(bool includeInactive = false)
    {
        return ArrayOf<T>(Detail::GetComponentsInternal(this, TypeOf<T>().Get(), true, true, includeInactive, false, nullptr));
    }
    template<class T> void GetComponentsInChildren(bool includeInactive, Vantix::ListRef<Ref<T>> results)
    {
        // Unlike the list form of GetComponents, this passes true for the array-type flag although
        // the returned pointer is dropped. Just the last argument differs from the array form
        // above.
        Detail::GetComponentsInternal(this, TypeOf<T>().Get(), true, true, includeInactive, false, ListOf(results));
    }
    template<class T> Vantix::ArrayRef<Ref<T>> GetComponentsInParent(bool includeInactive = false)
    {
        // The same call as for children except that reverse is true, which turns the walk from
        // descendants to ancestors.
        return ArrayOf<T>(Detail::GetComponentsInternal(this, TypeOf<T>().Get(), true, true, includeInactive, true, nullptr));
    }
    template<class T> void GetComponentsInParent(bool includeInactive, Vantix::ListRef<Ref<T>> results)
    {
        Detail::GetComponentsInternal(this, TypeOf<T>().Get(), true, true, includeInactive, true, ListOf(results));
    }

    Ref<Transform> get_transform();
    int32_t get_layer();
    void set_layer(int32_t value);
    void SetActive(bool value);
    bool get_activeSelf();
    bool get_activeInHierarchy();
    Vantix::StringRef get_tag();
    void set_tag(Vantix::StringRef value);
    bool CompareTag(Vantix::StringRef tag);
    Ref<GameObject> GetGameObject() { return Ref<GameObject>(this); }
    // The handle of the scene the game object lies in (0: none); SceneManagement.Scene wraps it.
    int32_t GetSceneHandle();

    static Ref<GameObject> FindGameObjectWithTag(Vantix::StringRef tag);
    static Ref<GameObject> FindWithTag(Vantix::StringRef tag) { return FindGameObjectWithTag(tag); }
    static Vantix::ArrayRef<Ref<GameObject>> FindGameObjectsWithTag(Vantix::StringRef tag);
    static Ref<GameObject> Find(Vantix::StringRef name);

    void SendMessage(Vantix::StringRef methodName, Ref<System::Object> value = nullptr,
                     SendMessageOptions options = SendMessageOptions::RequireReceiver);
    void SendMessage(Vantix::StringRef methodName, SendMessageOptions options) { SendMessage(methodName, nullptr, options); }
    // This and BroadcastMessage have no short overload taking options on GameObject, so a caller
    // who wants options passes nullptr for value explicitly.
    void SendMessageUpwards(Vantix::StringRef methodName, Ref<System::Object> value = nullptr,
                            SendMessageOptions options = SendMessageOptions::RequireReceiver);
    void BroadcastMessage(Vantix::StringRef methodName, Ref<System::Object> value = nullptr,
                          SendMessageOptions options = SendMessageOptions::RequireReceiver);

private:
    // Reinterprets the pointer without checking the element type. The caller must pass an array
    // that really holds T, which is why the generic array forms ask the engine to use the search
    // type as the array type.
    template<class T> static Vantix::ArrayRef<Ref<T>> ArrayOf(RtObject* a)
    {
        return Vantix::ArrayRef<Ref<T>>(reinterpret_cast<System::Array<Ref<T>>*>(a));
    }
    template<class L> static RtObject* ListOf(const L& list) { return reinterpret_cast<RtObject*>(list.Get()); }
    static Vantix::ArrayRef<Ref<Component>> ComponentArray(RtObject* a) { return ArrayOf<Component>(a); }
};

// From here on GameObject is complete, so the forwarding bodies can be defined.
template<class T> Vantix::ArrayRef<Ref<T>> Component::GetComponents() { return OwnGameObject()->template GetComponents<T>(); }
template<class T> Vantix::ArrayRef<Ref<T>> Component::GetComponentsInChildren(bool includeInactive)
{
    return OwnGameObject()->template GetComponentsInChildren<T>(includeInactive);
}
template<class T> void Component::GetComponentsInChildren(bool includeInactive, Vantix::ListRef<Ref<T>> results)
{
    OwnGameObject()->template GetComponentsInChildren<T>(includeInactive, results);
}
template<class T> Vantix::ArrayRef<Ref<T>> Component::GetComponentsInParent(bool includeInactive)
{
    return OwnGameObject()->template GetComponentsInParent<T>(includeInactive);
}
template<class T> void Component::GetComponentsInParent(bool includeInactive, Vantix::ListRef<Ref<T>> results)
{
    OwnGameObject()->template GetComponentsInParent<T>(includeInactive, results);
}

// Every T among the components of every game object the scene search finds, in order.
template<class T> Vantix::ArrayRef<Ref<T>> Object::FindObjectsImplementing()
{
    // The scene search is for GameObject, not T; T is tested on each component afterwards, so T
    // need not be a type that the search itself accepts.
    Vantix::ArrayRef<Ref<GameObject>> objects = Resources::ConvertObjects<GameObject>(FindObjectsOfType(TypeOf<GameObject>()));
    // The number of matches is unknown until the scan ends, so they are gathered in a list and
    // copied out.
    Vantix::ListRef<Ref<T>> found = Vantix::New<System::Collections::Generic::List<Ref<T>>>();
    for (int32_t i = 0; i < objects->Length(); ++i)
    {
        Vantix::ArrayRef<Ref<Component>> components = (*objects)[i]->template GetComponents<Component>();
        for (int32_t j = 0; j < components->Length(); ++j)
            if (Ref<T> t = (*components)[j].template TryAs<T>(); t.Get() != nullptr)
                found->Add(t);
    }
    // Sized to the exact count. Two game objects holding 3 and 2 components, of which 1 and 2 are
    // T, give an array of length 3: index 0 from the first object, 1 and 2 from the second. With
    // no match the result is an empty array, not null.
    Vantix::ArrayRef<Ref<T>> out = System::Array<Ref<T>>::New(found->Count());
    for (int32_t i = 0; i < found->Count(); ++i)
        (*out)[i] = found->At(i);
    return out;
}

// ---- attributes the engine asks the helper about -----------------------------------------
struct RequiredComponentsAttribute : System::Attribute
{
    VANTIX_OBJECT(RequiredComponentsAttribute);
    VANTIX_FIELD(TypeRef, m_Type0);
    VANTIX_FIELD(TypeRef, m_Type1);
    VANTIX_FIELD(TypeRef, m_Type2);
    RequiredComponentsAttribute() {}
    // Sets the first type and leaves m_Type1 and m_Type2 at their initial values.
    explicit RequiredComponentsAttribute(TypeRef t0) { m_Type0 = t0; }
    RequiredComponentsAttribute(TypeRef t0, TypeRef t1, TypeRef t2)
    {
        m_Type0 = t0;
        m_Type1 = t1;
        m_Type2 = t2;
    }
};
// Has no fields, so its presence on a class is all it can convey.
struct SingleInstanceComponentAttribute : System::Attribute
{
    VANTIX_OBJECT(SingleInstanceComponentAttribute);
};
struct RunInEditModeAttribute : System::Attribute
{
    VANTIX_OBJECT(RunInEditModeAttribute);
};

// Called by the engine by name about script classes.
struct AttributeHelperEngine : System::Object
{
    VANTIX_OBJECT(AttributeHelperEngine);
    // The attribute types the helper tests for, made once on first use; the helper's answers
    // do not read them.
    static Vantix::ArrayRef<TypeRef> SingleInstanceAttributeArray();
    static Vantix::ArrayRef<TypeRef> RunInEditModeAttributeArray();
    static Vantix::ArrayRef<Ref<RequiredComponentsAttribute>> RequiredComponentsAttributeArray();
    static bool CheckIsEditorScript(TypeRef type);
    static TypeRef GetParentTypeDisallowingMultipleInclusion(TypeRef type);
    static Vantix::ArrayRef<TypeRef> GetRequiredComponents(TypeRef type);
};

// The resource path is the full type name of T, so the prefab has to be stored under that name.
// Each successful call makes a new clone. If the clone has no T the result is a null Ref, but the
// clone has already been created.
template<class T> Ref<T> Resources::LoadPrefabComponent()
{
    Ref<ZavelEngine::Object> prefab = Load(FullTypeName(Vantix::ClassOf<T>()));
    Ref<GameObject> clone = ZavelEngine::Object::Instantiate(prefab).template As<GameObject>(); // ArgumentException, InvalidCastException
    // Checked here so that a null clone raises the managed exception before the member call below
    // uses it.
    if (clone.Get() == nullptr)
        Vantix::ThrowNullReference();
    return clone->template GetComponent<T>();
}
} // namespace ZavelEngine

// Repeats the enumerators by name, so one added to the enum has to be added here too.
VANTIX_ENUM(ZavelEngine::SendMessageOptions, "ZavelEngine.dll", "ZavelEngine", "SendMessageOptions", RequireReceiver, DontRequireReceiver);

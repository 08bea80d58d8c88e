/*
 * Implements components and game objects on top of the engine's internal calls. Component's
 * lookups by System type, and its tag accessors, first fetch the owning game object, raise if
 * there is none, and then ask it; its other calls hand the component itself to the engine. The
 * array lookups of both classes end in GetComponentsInternal, where flags choose the direction of
 * the search. The attribute helpers near the end read runtime metadata instead: they walk a script
 * class's base chain, stopping before CodeBehaviour, and report which attributes its classes
 * declare.
 */
#include "Managed/ZavelEngine/Core/Component.h"

#include "Managed/ZavelEngine/Core/Behaviour.h"

#include <vector>

#include "Managed/ZavelEngine/Core/WrapperCasts.h"
#include "Platform/Vantix/VantixApi.h"
#include "Platform/Vantix/VantixException.h"
#include "Platform/Vantix/VantixInternalCalls.h"
#include "Platform/Vantix/VantixMetadata.h"
#include "Platform/Vantix/VantixRoot.h"
#include "Platform/Vantix/VantixRuntime.h"

using namespace Vantix;

namespace ZavelEngine
{
namespace
{
// Changes only the static type: nothing is copied and no element is checked, so the array must
// really hold component references.
ArrayRef<Ref<Component>> Components(RtObject* a) { return ArrayRef<Ref<Component>>(reinterpret_cast<System::Array<Ref<Component>>*>(a)); }
} // namespace

namespace Detail
{
void ThrowNull() { ThrowNullReference(); }

RtObject* ComponentFastPath(RtObject* self, RtObject* type, void* afterSlot)
{
    // The internal call returns nothing and this function returns null in every case, so its
    // result does not tell whether a component was found. The engine is given afterSlot as the
    // address to work with.
    VANTIX_ICALL(void (*)(RtObject*, RtObject*, void*), "ZavelEngine.Component::GetComponentFastPath(System.Type,System.IntPtr)")(
        self, type, afterSlot);
    return nullptr;
}
// Same contract as the component version, with a game object as the receiver.
RtObject* GameObjectFastPath(RtObject* self, RtObject* type, void* afterSlot)
{
    VANTIX_ICALL(void (*)(RtObject*, RtObject*, void*), "ZavelEngine.GameObject::GetComponentFastPath(System.Type,System.IntPtr)")(
        self, type, afterSlot);
    return nullptr;
}
RtObject* GetComponentsInternal(RtObject* self, RtObject* type, bool useSearchTypeAsArrayReturnType, bool recursive, bool includeInactive,
                                bool reverse, RtObject* resultList)
{
    // The receiver is a plain pointer here, so no reference type raises for it; the check gives
    // callers the usual NullReferenceException. A null type is not checked and goes on to the
    // engine.
    if (self == nullptr)
        ThrowNullReference();
    // One entry serves three searches: recursive false looks at this object alone, recursive true
    // goes down through the children, and adding reverse turns it upwards through the parents.
    return VANTIX_ICALL(RtObject* (*)(RtObject*, RtObject*, int32_t, int32_t, int32_t, int32_t, RtObject*),
                        "ZavelEngine.GameObject::GetComponentsInternal(System.Type,System.Boolean,System.Boolean,System.Boolean,"
                        "System.Boolean,System.Object)")(self, type, Flag(useSearchTypeAsArrayReturnType), Flag(recursive),
                                                          Flag(includeInactive), Flag(reverse), resultList);
}
} // namespace Detail

// ---- Component ------------------------------------------------------------------------------
Ref<Transform> Component::get_transform()
{
    return Wrap<Transform>(VANTIX_ICALL(RtObject* (*)(RtObject*), "ZavelEngine.Component::get_transform()")(this));
}
Ref<GameObject> Component::get_gameObject()
{
    return Wrap<GameObject>(VANTIX_ICALL(RtObject* (*)(RtObject*), "ZavelEngine.Component::get_gameObject()")(this));
}
// Guard for the forwarding methods below: a component without a game object raises
// NullReferenceException here, before any lookup starts.
Ref<GameObject> Component::OwnGameObject()
{
    Ref<GameObject> go = get_gameObject();
    if (go.Get() == nullptr)
        ThrowNullReference();
    return go;
}
Ref<Component> Component::GetComponent(TypeRef type) { return OwnGameObject()->GetComponent(type); }
// Unlike the overload by type, this passes the component itself and skips OwnGameObject, so a
// missing game object is left for the engine to deal with.
Ref<Component> Component::GetComponent(StringRef typeName)
{
    return Wrap<Component>(
        VANTIX_ICALL(RtObject* (*)(RtObject*, RtObject*), "ZavelEngine.Component::GetComponent(System.String)")(this, Raw(typeName)));
}
Ref<Component> Component::GetComponentInChildren(TypeRef type, bool includeInactive)
{
    return OwnGameObject()->GetComponentInChildren(type, includeInactive);
}
Ref<Component> Component::GetComponentInParent(TypeRef type) { return OwnGameObject()->GetComponentInParent(type); }
ArrayRef<Ref<Component>> Component::GetComponents(TypeRef type) { return OwnGameObject()->GetComponents(type); }
ArrayRef<Ref<Component>> Component::GetComponentsInChildren(TypeRef type, bool includeInactive)
{
    return OwnGameObject()->GetComponentsInChildren(type, includeInactive);
}
ArrayRef<Ref<Component>> Component::GetComponentsInParent(TypeRef type, bool includeInactive)
{
    return OwnGameObject()->GetComponentsInParent(type, includeInactive);
}
// Returns nothing: the caller supplies the list that is to receive the components, and it crosses
// as a plain object.
void Component::GetComponentsForListInternal(TypeRef searchType, Ref<System::Object> resultList)
{
    VANTIX_ICALL(void (*)(RtObject*, RtObject*, RtObject*), "ZavelEngine.Component::GetComponentsForListInternal(System.Type,System.Object)")(
        this, Raw(searchType), Raw(resultList));
}
StringRef Component::get_tag() { return OwnGameObject()->get_tag(); }
void Component::set_tag(StringRef value) { OwnGameObject()->set_tag(value); }
bool Component::CompareTag(StringRef tag)
{
    // The comparison happens in the engine, without first fetching the tag through get_tag.
    return VANTIX_ICALL(int32_t (*)(RtObject*, RtObject*), "ZavelEngine.Component::CompareTag(System.String)")(this, Raw(tag)) != 0;
}
void Component::SendMessageUpwards(StringRef methodName, Ref<System::Object> value, SendMessageOptions options)
{
    // The options enum crosses as its 32-bit value; value may stay null for a method that takes no
    // argument.
    VANTIX_ICALL(void (*)(RtObject*, RtObject*, RtObject*, int32_t),
                 "ZavelEngine.Component::SendMessageUpwards(System.String,System.Object,ZavelEngine.SendMessageOptions)")(
        this, Raw(methodName), Raw(value), static_cast<int32_t>(options));
}
void Component::SendMessage(StringRef methodName, Ref<System::Object> value, SendMessageOptions options)
{
    VANTIX_ICALL(void (*)(RtObject*, RtObject*, RtObject*, int32_t),
                 "ZavelEngine.Component::SendMessage(System.String,System.Object,ZavelEngine.SendMessageOptions)")(
        this, Raw(methodName), Raw(value), static_cast<int32_t>(options));
}
void Component::BroadcastMessage(StringRef methodName, Ref<System::Object> value, SendMessageOptions options)
{
    VANTIX_ICALL(void (*)(RtObject*, RtObject*, RtObject*, int32_t),
                 "ZavelEngine.Component::BroadcastMessage(System.String,System.Object,ZavelEngine.SendMessageOptions)")(
        this, Raw(methodName), Raw(value), static_cast<int32_t>(options));
}

// ---- GameObject -----------------------------------------------------------------------------
namespace
{
// Attaches a new native object to a wrapper that already exists, so allocation has to come first.
void CreateNative(Ref<GameObject> self, StringRef name)
{
    VANTIX_ICALL(void (*)(RtObject*, RtObject*), "ZavelEngine.GameObject::Internal_CreateGameObject(ZavelEngine.GameObject,System.String)")(
        Raw(self), Raw(name));
}
} // namespace

Ref<GameObject> GameObject::Create(StringRef name)
{
    // Allocation alone yields a wrapper without a native object. CreateNative must follow before
    // the reference is handed out, or engine calls on it would have nothing to act on.
    Ref<GameObject> go = Vantix::New<GameObject>();
    CreateNative(go, name);
    return go;
}

// Adds the components in array order and passes duplicates on as they are. If adding the second of
// three types raises, the object keeps the first component, the third is never tried, and the
// caller gets no reference back.
Ref<GameObject> GameObject::CreateWithComponents(StringRef name, ArrayRef<TypeRef> components)
{
    Ref<GameObject> go = Create(name);
    for (int32_t i = 0; i < components->Length(); ++i) // a null array raises here, the game object stays
        go->AddComponent((*components)[i]);
    return go;
}

Ref<Component> GameObject::AddComponent(TypeRef componentType)
{
    return Wrap<Component>(VANTIX_ICALL(RtObject* (*)(RtObject*, RtObject*),
                                        "ZavelEngine.GameObject::Internal_AddComponentWithType(System.Type)")(this, Raw(componentType)));
}
Ref<Component> GameObject::GetComponent(TypeRef type)
{
    return Wrap<Component>(VANTIX_ICALL(RtObject* (*)(RtObject*, RtObject*), "ZavelEngine.GameObject::GetComponent(System.Type)")(this, Raw(type)));
}
Ref<Component> GameObject::GetComponentInChildren(TypeRef type, bool includeInactive)
{
    return Wrap<Component>(VANTIX_ICALL(RtObject* (*)(RtObject*, RtObject*, int32_t),
                                        "ZavelEngine.GameObject::GetComponentInChildren(System.Type,System.Boolean)")(this, Raw(type),
                                                                                                                  Flag(includeInactive)));
}
Ref<Component> GameObject::GetComponentInParent(TypeRef type)
{
    return Wrap<Component>(
        VANTIX_ICALL(RtObject* (*)(RtObject*, RtObject*), "ZavelEngine.GameObject::GetComponentInParent(System.Type)")(this, Raw(type)));
}
ArrayRef<Ref<Component>> GameObject::GetComponents(TypeRef type)
{
    // Not recursive, so only this object is searched. includeInactive is true so that an inactive
    // game object still reports its components.
    return Components(Detail::GetComponentsInternal(this, Raw(type), false, false, true, false, nullptr));
}
ArrayRef<Ref<Component>> GameObject::GetComponentsInChildren(TypeRef type, bool includeInactive)
{
    // Recursive without reverse: the search goes downwards, and the caller decides whether
    // inactive objects count.
    return Components(Detail::GetComponentsInternal(this, Raw(type), false, true, includeInactive, false, nullptr));
}
ArrayRef<Ref<Component>> GameObject::GetComponentsInParent(TypeRef type, bool includeInactive)
{
    // Differs from the children query only in reverse, which turns the walk towards the parents.
    return Components(Detail::GetComponentsInternal(this, Raw(type), false, true, includeInactive, true, nullptr));
}
Ref<Transform> GameObject::get_transform()
{
    return Wrap<Transform>(VANTIX_ICALL(RtObject* (*)(RtObject*), "ZavelEngine.GameObject::get_transform()")(this));
}
int32_t GameObject::get_layer() { return VANTIX_ICALL(int32_t (*)(RtObject*), "ZavelEngine.GameObject::get_layer()")(this); }
void GameObject::set_layer(int32_t value)
{
    VANTIX_ICALL(void (*)(RtObject*, int32_t), "ZavelEngine.GameObject::set_layer(System.Int32)")(this, value);
}
void GameObject::SetActive(bool value)
{
    VANTIX_ICALL(void (*)(RtObject*, int32_t), "ZavelEngine.GameObject::SetActive(System.Boolean)")(this, Flag(value));
}
bool GameObject::get_activeSelf() { return VANTIX_ICALL(int32_t (*)(RtObject*), "ZavelEngine.GameObject::get_activeSelf()")(this) != 0; }
bool GameObject::get_activeInHierarchy()
{
    return VANTIX_ICALL(int32_t (*)(RtObject*), "ZavelEngine.GameObject::get_activeInHierarchy()")(this) != 0;
}
StringRef GameObject::get_tag()
{
    return Wrap<System::String>(VANTIX_ICALL(RtObject* (*)(RtObject*), "ZavelEngine.GameObject::get_tag()")(this));
}
void GameObject::set_tag(StringRef value)
{
    VANTIX_ICALL(void (*)(RtObject*, RtObject*), "ZavelEngine.GameObject::set_tag(System.String)")(this, Raw(value));
}
bool GameObject::CompareTag(StringRef tag)
{
    return VANTIX_ICALL(int32_t (*)(RtObject*, RtObject*), "ZavelEngine.GameObject::CompareTag(System.String)")(this, Raw(tag)) != 0;
}
int32_t GameObject::GetSceneHandle()
{
    // The engine's signature takes a Scene by reference, and this integer stands in its place.
    // That holds only while a Scene is exactly one 32-bit handle: a larger struct would be written
    // past the local. Starting at 0 gives a defined answer if the engine writes nothing.
    int32_t handle = 0;
    VANTIX_ICALL(void (*)(RtObject*, int32_t*), "ZavelEngine.GameObject::INTERNAL_get_scene(ZavelEngine.SceneManagement.Scene&)")(this, &handle);
    return handle;
}
// The tag searches and Find are static, so their argument takes the first place, where the other
// calls pass the wrapper.
Ref<GameObject> GameObject::FindGameObjectWithTag(StringRef tag)
{
    return Wrap<GameObject>(VANTIX_ICALL(RtObject* (*)(RtObject*), "ZavelEngine.GameObject::FindGameObjectWithTag(System.String)")(Raw(tag)));
}
ArrayRef<Ref<GameObject>> GameObject::FindGameObjectsWithTag(StringRef tag)
{
    return ArrayOf<GameObject>(
        VANTIX_ICALL(RtObject* (*)(RtObject*), "ZavelEngine.GameObject::FindGameObjectsWithTag(System.String)")(Raw(tag)));
}
Ref<GameObject> GameObject::Find(StringRef name)
{
    return Wrap<GameObject>(VANTIX_ICALL(RtObject* (*)(RtObject*), "ZavelEngine.GameObject::Find(System.String)")(Raw(name)));
}
void GameObject::SendMessage(StringRef methodName, Ref<System::Object> value, SendMessageOptions options)
{
    VANTIX_ICALL(void (*)(RtObject*, RtObject*, RtObject*, int32_t),
                 "ZavelEngine.GameObject::SendMessage(System.String,System.Object,ZavelEngine.SendMessageOptions)")(
        this, Raw(methodName), Raw(value), static_cast<int32_t>(options));
}
void GameObject::SendMessageUpwards(StringRef methodName, Ref<System::Object> value, SendMessageOptions options)
{
    VANTIX_ICALL(void (*)(RtObject*, RtObject*, RtObject*, int32_t),
                 "ZavelEngine.GameObject::SendMessageUpwards(System.String,System.Object,ZavelEngine.SendMessageOptions)")(
        this, Raw(methodName), Raw(value), static_cast<int32_t>(options));
}
void GameObject::BroadcastMessage(StringRef methodName, Ref<System::Object> value, SendMessageOptions options)
{
    VANTIX_ICALL(void (*)(RtObject*, RtObject*, RtObject*, int32_t),
                 "ZavelEngine.GameObject::BroadcastMessage(System.String,System.Object,ZavelEngine.SendMessageOptions)")(
        this, Raw(methodName), Raw(value), static_cast<int32_t>(options));
}

// ---- AttributeHelperEngine ------------------------------------------------------------------
namespace
{
// A null type becomes a null class, which ends the base-chain loops below before their first step.
RtClass* ClassOfType(const TypeRef& type) { return type.Get() != nullptr ? rt_class_from_system_type(Raw(type)) : nullptr; }
TypeRef TypeOfClass(RtClass* k) { return k != nullptr ? TypeOf(k) : TypeRef(); }
// Looks only at the class's own attribute list. Inheritance is handled by the callers, which
// repeat the test for each base class.
bool Declares(const RtClass* k, RtClass* attribute) { return HasAttribute(k->attributes, attribute); }

// The required-components attributes a class itself declares, in declaration order. Rooted:
// an attribute declared without arguments is a new object that nothing else holds.
RootedVector<Ref<RequiredComponentsAttribute>> DeclaredRequirements(RtClass* k)
{
    RootedVector<Ref<RequiredComponentsAttribute>> out;
    RtClass* wanted = ClassOf<RequiredComponentsAttribute>();
    for (const RtAttribute& a : k->attributes)
    {
        // Classes derived from the attribute count as well, not just the attribute itself.
        if (!IsSubclassOrSame(a.klass, wanted))
            continue;
        // Declared without arguments: no instance, every type null.
        RtObject* o = a.instance != 0 ? GetGCHandleTarget(a.instance) : nullptr;
        out.push_back(o != nullptr ? Ref<RequiredComponentsAttribute>(reinterpret_cast<RequiredComponentsAttribute*>(o))
                                   : Vantix::New<RequiredComponentsAttribute>());
    }
    return out;
}
} // namespace

namespace
{
// One array per attribute type, made on first use and kept.
template<class Attribute> ArrayRef<TypeRef> OneTypeArray()
{
    // The initialiser runs once, even with several threads arriving together, and fills the array
    // before anyone receives it. Every caller then shares that array, so a write by one is seen by
    // all.
    static ArrayRef<TypeRef> s_Array = [] {
        ArrayRef<TypeRef> a = System::Array<TypeRef>::New(1);
        (*a)[0] = TypeOf<Attribute>();
        return a;
    }();
    return s_Array;
}
} // namespace

ArrayRef<TypeRef> AttributeHelperEngine::SingleInstanceAttributeArray() { return OneTypeArray<SingleInstanceComponentAttribute>(); }
ArrayRef<TypeRef> AttributeHelperEngine::RunInEditModeAttributeArray() { return OneTypeArray<RunInEditModeAttribute>(); }
ArrayRef<Ref<RequiredComponentsAttribute>> AttributeHelperEngine::RequiredComponentsAttributeArray()
{
    // Unlike the arrays above, this one holds attribute instances rather than types, and its
    // single element is not filled in here.
    static ArrayRef<Ref<RequiredComponentsAttribute>> s_Array = System::Array<Ref<RequiredComponentsAttribute>>::New(1);
    return s_Array;
}

// True if the class or one of its bases below CodeBehaviour declares the attribute. With Boss
// deriving from Enemy and the attribute on Enemy, Boss fails the test, Enemy passes it, and the
// answer for Boss is true. A null type gives false.
bool AttributeHelperEngine::CheckIsEditorScript(TypeRef type)
{
    RtClass* stop = ClassOf<CodeBehaviour>();
    // A class that does not derive from CodeBehaviour is followed to its root, where the null
    // parent ends the loop.
    for (RtClass* k = ClassOfType(type); k != nullptr && k != stop; k = rt_class_get_parent(k))
        if (Declares(k, ClassOf<RunInEditModeAttribute>()))
            return true;
    return false;
}

// Finds the base-most class that declares the single-instance attribute, so the restriction covers
// everything derived from it. For C deriving from B and B from A, with the attribute on both A and
// C, the chain is C, B, A and the answer is A. Without any declaration the result is null.
TypeRef AttributeHelperEngine::GetParentTypeDisallowingMultipleInclusion(TypeRef type)
{
    RtClass* stop = ClassOf<CodeBehaviour>();
    std::vector<RtClass*> chain; // most derived first
    for (RtClass* k = ClassOfType(type); k != nullptr && k != stop; k = rt_class_get_parent(k))
        chain.push_back(k);
    // Runs from the last element down to index 0. The test reads i before the decrement, so the
    // unsigned index is safe to count down and an empty chain skips the loop.
    for (size_t i = chain.size(); i-- > 0;)
        if (Declares(chain[i], ClassOf<SingleInstanceComponentAttribute>()))
            return TypeOfClass(chain[i]);
    return nullptr;
}

// Collects the required types of the class and its bases: the most derived class first, then
// attributes in declaration order, then each attribute's three types in field order. Duplicates
// are kept. The result is null, not an empty array, when no class in the chain declares the
// attribute.
ArrayRef<TypeRef> AttributeHelperEngine::GetRequiredComponents(TypeRef type)
{
    RtClass* stop = ClassOf<CodeBehaviour>();
    ListRef<TypeRef> list;
    for (RtClass* k = ClassOfType(type); k != nullptr && k != stop; k = rt_class_get_parent(k))
    {
        RootedVector<Ref<RequiredComponentsAttribute>> attributes = DeclaredRequirements(k);
        // Shortcut for a single attribute on the class directly below CodeBehaviour when nothing
        // was found further down. Its three types are returned as they stand, gaps included: a
        // requirement of A alone gives {A, null, null}. The same attribute on a class one level
        // lower, with none on its base, goes through the list and gives {A}. Callers must
        // therefore accept null entries and not take the length as the number of requirements.
        if (list.Get() == nullptr && attributes.size() == 1 && rt_class_get_parent(k) == stop)
        {
            ArrayRef<TypeRef> three = System::Array<TypeRef>::New(3);
            (*three)[0] = attributes[0]->m_Type0;
            (*three)[1] = attributes[0]->m_Type1;
            (*three)[2] = attributes[0]->m_Type2;
            return three;
        }
        for (const Ref<RequiredComponentsAttribute>& a : attributes)
        {
            // Created for the first attribute found, even one that names no type. A null list thus
            // means "no attribute", while an empty one means attributes without types, which ends
            // in an array of length 0.
            if (list.Get() == nullptr)
                list = Vantix::New<System::Collections::Generic::List<TypeRef>>();
            for (TypeRef t : {a->m_Type0, a->m_Type1, a->m_Type2})
                if (t.Get() != nullptr)
                    list->Add(t);
        }
    }
    if (list.Get() == nullptr)
        return nullptr;
    // Sized to the list's count, so on this path the array has no null entries.
    ArrayRef<TypeRef> out = System::Array<TypeRef>::New(list->Count());
    for (int32_t i = 0; i < list->Count(); ++i)
        (*out)[i] = list->At(i);
    return out;
}
} // namespace ZavelEngine

using namespace ZavelEngine;

// Only part of the class is listed; C++ code calls the remaining methods directly, without going
// through the metadata.
VANTIX_DEFINE(ZavelEngine::Component, ZavelEngine::Object, "ZavelEngine.dll", "ZavelEngine", "Component", kTypePublic)
{
    VANTIX_PROPERTY(gameObject);
    VANTIX_METHOD(CompareTag);
}
VANTIX_DEFINE(ZavelEngine::GameObject, ZavelEngine::Object, "ZavelEngine.dll", "ZavelEngine", "GameObject", kTypePublic | kTypeSealed)
{
    VANTIX_PROPERTY(layer);
    VANTIX_PROPERTY(activeSelf);
    VANTIX_PROPERTY(activeInHierarchy);
    VANTIX_PROPERTY(tag);
    VANTIX_METHOD(SetActive);
    VANTIX_METHOD(Find);
}
// Not sealed, unlike the two marker attributes that follow, so it can have subclasses;
// DeclaredRequirements accepts them.
VANTIX_DEFINE(ZavelEngine::RequiredComponentsAttribute, System::Attribute, "ZavelEngine.dll", "ZavelEngine", "RequiredComponentsAttribute",
              kTypePublic) {}
VANTIX_DEFINE(ZavelEngine::SingleInstanceComponentAttribute, System::Attribute, "ZavelEngine.dll", "ZavelEngine",
              "SingleInstanceComponentAttribute", kTypePublic | kTypeSealed) {}
VANTIX_DEFINE(ZavelEngine::RunInEditModeAttribute, System::Attribute, "ZavelEngine.dll", "ZavelEngine", "RunInEditModeAttribute",
              kTypePublic | kTypeSealed) {}
// Only the three type queries are published to the metadata. The accessors for the shared arrays
// are reachable from C++ alone.
VANTIX_DEFINE(ZavelEngine::AttributeHelperEngine, System::Object, "ZavelEngine.dll", "ZavelEngine", "AttributeHelperEngine", kTypeSealed)
{
    VANTIX_METHOD(CheckIsEditorScript);
    VANTIX_METHOD(GetParentTypeDisallowingMultipleInclusion);
    VANTIX_METHOD(GetRequiredComponents);
}

// The game's static helpers: paths and hierarchy texts, a planar distance, the operating
// system's major version, clamps of big integers to doubles, and list helpers.
#pragma once

#include <cstdint>
#include <type_traits>

#include "Managed/ZavelEngine/Core/Component.h"
#include "Managed/ZavelEngine/Core/Scene.h"
#include "Managed/ZavelEngine/Math/Transform.h"
#include "Managed/ZavelEngine/Math/Vector.h"
#include "Platform/Vantix/VantixBigInteger.h"
#include "Platform/Vantix/VantixCollections.h"
#include "Platform/Vantix/VantixEnum.h"
#include "Platform/Vantix/VantixException.h"
#include "Platform/Vantix/VantixReflection.h"
#include "Platform/Vantix/VantixTime.h"
#include "Game/World/WorldConstants.h"

namespace ZavelEngine
{
struct Animator;
}

namespace Game
{
using Vantix::Ref;
using Vantix::StringRef;

struct GameUtil
{
    static constexpr const char* kPathSeparator = "/";
    static constexpr const char* kVersionMarker = ".";
    static constexpr const char* kStaticBatchTag = WorldTags::kStaticBatch;
    static constexpr const char* kStaticBatchRootName = "StaticBatchRoot";

    // The target relative to the base folder, both absolute ("/a/b" and "/a/c/d" give "../c/d"),
    // escapes decoded; an empty base gives the target, an empty target the empty text. A path
    // that is not absolute raises UriFormatException.
    static StringRef MakeRelativePath(StringRef baseFolder, StringRef target);
    // A normal sample from the engine's random values.
    static float RandomGaussian(float mean, float deviation);
    // The game object of the first live component of the type, else null.
    static Ref<ZavelEngine::GameObject> FindGameObjectOfType(ZavelEngine::TypeRef type);
    // Combines the scene's objects tagged for static batching under a new root in that scene.
    static void CombineStaticObjects(ZavelEngine::SceneManagement::Scene scene);
    static float HorizontalDistance(const ZavelEngine::Vector3& a, const ZavelEngine::Vector3& b);
    // The major version in an operating-system description, -1 when it has none.
    static int32_t ParseOsMajorVersion(StringRef description);
    static int32_t GetOsMajorVersion();
    // "/root/child/object" for a game object.
    static StringRef GetHierarchyPath(Ref<ZavelEngine::GameObject> go);
    static double ToDoubleClamped(const Vantix::BigInteger& v);
    static double ClampToMaxDouble(double v);

    // The shared generator, seeded once from the tick count.
    static Ref<Vantix::Random> SharedRandom();
    // Fisher-Yates from the end; lists of 0 or 1 items draw nothing.
    template<class T>
    static void Shuffle(const Vantix::ListRef<T>& list, Ref<Vantix::Random> random = nullptr)
    {
        Ref<Vantix::Random> r = random.Get() != nullptr ? random : SharedRandom();
        for (int32_t n = list->Count(); n > 1;)
        {
            const int32_t k = r->Next(n);
            --n;
            T a = list->Get(k);
            list->Set(k, list->Get(n));
            list->Set(n, a);
        }
    }
    // The values of an enum, ordered by value.
    template<class E>
    static Vantix::ArrayRef<E> GetValues()
    {
        return Vantix::Enum::GetValues<E>();
    }
    // The value whose name is exactly the text (ordinal, case-sensitive), else the default;
    // numbers and lists of names are not accepted, unlike Enum.Parse. Never fails.
    template<class E>
    static E ParseEnum(StringRef text, E fallback)
    {
        if (text.Get() == nullptr || text->length == 0)
            return fallback;
        try
        {
            for (E v : *GetValues<E>())
            {
                StringRef name = Vantix::Enum::ToString(v);
                if (name.Get() != nullptr && name->Equals(text.Get()))
                    return v;
            }
        }
        catch (const Vantix::ManagedException&)
        {
        }
        return fallback;
    }
    // Drives an animator from a family of triggers named after the values of E: every value's
    // trigger is reset, then the one of `value` is set, so at most one of the family is pending.
    // A missing animator writes one error line and changes nothing.
    template<class E>
    static void SetEnumTrigger(Ref<ZavelEngine::Animator> animator, E value)
    {
        Vantix::ArrayRef<E> values = GetValues<E>();
        Vantix::ArrayRef<StringRef> names = System::Array<StringRef>::New(values->Length());
        for (int32_t i = 0; i < values->Length(); ++i)
            (*names)[i] = Vantix::Enum::ToString((*values)[i]);
        SetTriggerOfFamily(animator, names, Vantix::Enum::ToString(value));
    }
    // SetEnumTrigger's work once the names are known (in GetValues order).
    static void SetTriggerOfFamily(Ref<ZavelEngine::Animator> animator, Vantix::ArrayRef<StringRef> family, StringRef trigger);

    // True, with the attribute, when the member carries an attribute of class A (or a subclass).
    // `inherit` also searches the base classes of a class; the runtime keeps a field's, method's
    // or property's attributes on that member alone.
    template<class A, class Member>
    static bool TryGetAttribute(const Member* member, Ref<A>& attribute, bool inherit = true)
    {
        Ref<A> found;
        if constexpr (std::is_same_v<std::remove_cv_t<Member>, Vantix::RtClass>)
            found = Vantix::GetCustomAttribute<A>(Vantix::CheckNotNull(member), inherit);
        else
            found = Vantix::GetCustomAttribute<A>(Vantix::CheckNotNull(member));
        if (found.Get() == nullptr)
            return false;
        attribute = found;
        return true;
    }

    // The value when it is set; ArgumentNullException (naming the parameter when given) otherwise.
    template<class T>
    static T RequireNotNull(T value, const char* parameterName = nullptr)
    {
        if (value.Get() == nullptr)
        {
            if (parameterName != nullptr)
                Vantix::ThrowArgumentNull(parameterName);
            Vantix::Throw<System::ArgumentNullException>("Value cannot be null.");
        }
        return value;
    }
    // Every T on the roots of every loaded scene and below them, inactive objects included, in
    // the engine's order. The scene count is read again on each step.
    template<class T>
    static Vantix::ListRef<Ref<T>> FindAllInLoadedScenes()
    {
        Vantix::ListRef<Ref<T>> found = Vantix::New<System::Collections::Generic::List<Ref<T>>>();
        for (int32_t i = 0; i < ZavelEngine::SceneManagement::SceneManager::get_sceneCount(); ++i)
        {
            ZavelEngine::SceneManagement::Scene scene = ZavelEngine::SceneManagement::SceneManager::GetSceneAt(i);
            if (!scene.get_isLoaded())
                continue;
            for (Ref<ZavelEngine::GameObject> root : *scene.GetRootGameObjects())
                for (Ref<T> c : *root->template GetComponentsInChildren<T>(true))
                    found->Add(c);
        }
        return found;
    }

    // Destroys (at the end of the frame) each child game object that has a T. For T the game
    // object itself every child goes, and the children are detached so the count is 0 at once.
    template<class T>
    static void DestroyChildrenWith(Ref<ZavelEngine::GameObject> go)
    {
        if constexpr (std::is_same_v<T, ZavelEngine::GameObject>)
        {
            if (!ZavelEngine::Object::OperatorBool(go))
                return;
            Ref<ZavelEngine::Transform> parent = go->get_transform();
            for (int32_t i = parent->get_childCount() - 1; i >= 0; --i)
                ZavelEngine::Object::Destroy(parent->GetChild(i)->get_gameObject());
            parent->DetachChildren();
        }
        else
        {
            if (go.Get() == nullptr)
                Vantix::Throw<System::NullReferenceException>("The game object is null");
            Ref<ZavelEngine::Transform> parent = go->get_transform();
            for (int32_t i = parent->get_childCount() - 1; i >= 0; --i)
            {
                Ref<ZavelEngine::GameObject> child = parent->GetChild(i)->get_gameObject();
                if (child->template GetComponent<T>().Get() != nullptr)
                    ZavelEngine::Object::Destroy(child);
            }
        }
    }

    // Copies from `source` every writable property and then every field that the target's own
    // class declares (inherited members are not copied), when both are of exactly that class.
    // A property that fails is skipped; a field's failure propagates. The target as a T, or null
    // (nothing copied) when the classes differ.
    template<class T>
    static Ref<T> CopyComponentValues(Ref<ZavelEngine::Component> target, Ref<T> source)
    {
        if (!CopyDeclaredValues(target.template As<System::Object>(), source.template As<System::Object>()))
            return nullptr;
        return target.template TryAs<T>();
    }
    // A new T on the game object with the source's values copied onto it.
    template<class T>
    static Ref<T> AddComponentCopy(Ref<ZavelEngine::GameObject> go, Ref<T> source)
    {
        Ref<ZavelEngine::Component> added = Vantix::CheckNotNull(go.Get())->template AddComponent<T>().template As<ZavelEngine::Component>();
        return CopyComponentValues<T>(added, source);
    }
    // CopyComponentValues' walk: false when the run-time classes differ.
    static bool CopyDeclaredValues(Ref<System::Object> target, Ref<System::Object> source);

    template<class K, class V>
    static V GetOrAdd(const Vantix::DictionaryRef<K, V>& dict, const K& key, const V& value)
    {
        V found;
        if (dict->TryGetValue(key, found))
            return found;
        dict->Add(key, value);
        return value;
    }
    // GetOrAdd with a new V; the new value is made on every call, also when the key is present.
    template<class K, class V>
    static Ref<V> GetOrAddNew(const Vantix::DictionaryRef<K, Ref<V>>& dict, const K& key)
    {
        return GetOrAdd(dict, key, Vantix::New<V>());
    }

    // Exchanges the items at i and j through the indexer (both read first, then i, then j written).
    template<class T>
    static void SwapItems(const Vantix::ListRef<T>& list, int32_t i, int32_t j)
    {
        T a = list->Get(i);
        T b = list->Get(j);
        list->Set(i, b);
        list->Set(j, a);
    }
    template<class T>
    static void Swap(T& a, T& b)
    {
        T t = a;
        a = b;
        b = t;
    }

    // Each item's Clone, in index order, checked to be a T; a null list or item raises
    // NullReferenceException, a clone of another class InvalidCastException. The copy has the
    // source's count as its capacity.
    template<class T>
    static Vantix::ListRef<Ref<T>> CloneList(const Vantix::ListRef<Ref<T>>& source)
    {
        const int32_t count = Vantix::CheckNotNull(source.Get())->Count();
        Vantix::ListRef<Ref<T>> copy = Vantix::New<Vantix::List<Ref<T>>>(count);
        if (count < 1)
            return copy;
        for (int32_t i = 0; i < source->Count(); ++i)
            copy->Add(Vantix::CheckNotNull(source->Get(i).Get())->Clone().template As<T>());
        return copy;
    }
    // A new collection of the source's kind (a list, a set...) holding each item's Clone in
    // enumeration order, checked to be a T. The empty result is made first; a null source or item
    // then raises NullReferenceException, a clone of another class InvalidCastException.
    template<template<class...> class Collection, class T>
    static Vantix::Ref<Collection<Ref<T>>> CloneCollection(const Vantix::Ref<Collection<Ref<T>>>& source)
    {
        Vantix::Ref<Collection<Ref<T>>> copy = Vantix::New<Collection<Ref<T>>>();
        for (const Ref<T>& item : *Vantix::CheckNotNull(source.Get()))
            copy->Add(Vantix::CheckNotNull(item.Get())->Clone().template As<T>());
        return copy;
    }
    // A dictionary of the source's capacity and key comparer holding each key with its value's
    // Clone, checked to be a V; a null value raises NullReferenceException.
    template<class K, class V>
    static Vantix::DictionaryRef<K, Ref<V>> CloneDictionaryItems(const Vantix::DictionaryRef<K, Ref<V>>& source)
    {
        return CloneDictionary(source, [](const Ref<V>& v) { return Vantix::CheckNotNull(v.Get())->Clone().template As<V>(); });
    }
    // The same with the values copied by `copy` (for list values: CloneList).
    template<class K, class V, class Copy>
    static Vantix::DictionaryRef<K, V> CloneDictionary(const Vantix::DictionaryRef<K, V>& source, Copy copy)
    {
        Vantix::CheckNotNull(source.Get());
        Vantix::DictionaryRef<K, V> result = Vantix::New<Vantix::Dictionary<K, V>>(source->Count(), source->GetComparer());
        for (auto entry : *source)
            result->Add(entry.key, copy(entry.value));
        return result;
    }

    // The index of the first engine object with the same instance id as `object` (another managed
    // wrapper of the same engine object counts), -1 when none. A null object or item raises
    // NullReferenceException.
    template<class T>
    static int32_t IndexOfInstance(const Vantix::ListRef<Ref<T>>& list, const Ref<ZavelEngine::Object>& object)
    {
        const int32_t id = Vantix::CheckNotNull(object.Get())->GetInstanceID();
        if (Vantix::CheckNotNull(list.Get())->Count() < 1)
            return -1;
        for (int32_t i = 0; i < list->Count(); ++i)
            if (Vantix::CheckNotNull(list->Get(i).Get())->GetInstanceID() == id)
                return i;
        return -1;
    }
};

// Component searches over one scene's roots.
struct SceneQuery
{
    // The first component of type T that the search finds on a root of the scene (in the
    // engine's root order) or below it; null when none. A null root raises NullReferenceException.
    template<class T>
    static Ref<T> FindInSceneRoots(ZavelEngine::SceneManagement::Scene scene)
    {
        for (Ref<ZavelEngine::GameObject> root : *scene.GetRootGameObjects())
        {
            if (root.Get() == nullptr)
                Vantix::Throw<System::NullReferenceException>("A scene root is null");
            Ref<T> found = root->template GetComponentInChildren<T>(true);
            if (found.Get() != nullptr)
                return found;
        }
        return nullptr;
    }
};
} // namespace Game

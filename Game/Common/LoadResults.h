// Typed results of the game's loads: a resource request whose asset is read as T, and an object
// already loaded, read as T. A result of another class raises InvalidCastException; null stays null.
#pragma once

#include <cstddef>

#include "Managed/ZavelEngine/Core/Scene.h"
#include "Platform/Vantix/VantixGeneric.h"
#include "Platform/Vantix/VantixRuntime.h"

namespace Game
{
// Wraps an untyped load result in a managed object, so that callers read it as T and the cast is
// made at the moment of reading, not at construction. Both templates register one runtime class
// per type argument: StaticClass passes on the template's shared definition, the class of T and
// Describe, which reports the single field by name and offset.
Vantix::RtClass* ResourceLoadDefinition();
Vantix::RtClass* LoadedAssetDefinition();

template<class T>
struct ResourceLoad : System::Object
{
    using VantixSelf = ResourceLoad;
    using VantixParent = System::Object;

    // Asked again at each GetAsset call, so the answer follows the request's present state. It is
    // null after default construction.
    Vantix::Ref<ZavelEngine::ResourceRequest> m_Request;

    static Vantix::RtClass* StaticClass()
    {
        // A static local of a template member exists once per T, so instances for different types
        // do not share a registration.
        static Vantix::ClassSlot slot;
        return Vantix::RegisterGenericInstance<ResourceLoad>(slot, ResourceLoadDefinition(), {Vantix::ClassOf<T>()},
                                                             Vantix::CoreClass(Vantix::kCoreObject), &Describe);
    }
    static void Describe(Vantix::ClassBuilder<ResourceLoad>& b)
    {
        b.template Field<Vantix::Ref<ZavelEngine::ResourceRequest>>("m_Request", offsetof(ResourceLoad, m_Request), Vantix::kFieldPrivate);
    }

    ResourceLoad() = default;
    explicit ResourceLoad(Vantix::Ref<ZavelEngine::ResourceRequest> request) : m_Request(request) {}

    Vantix::Ref<ZavelEngine::ResourceRequest> GetRequest() const { return m_Request; }
    // A null request raises NullReferenceException.
    Vantix::Ref<T> GetAsset() const { return Vantix::CheckNotNull(m_Request.Get())->get_asset().template As<T>(); }
};

template<class T>
struct LoadedAsset : System::Object
{
    using VantixSelf = LoadedAsset;
    using VantixParent = System::Object;

    Vantix::Ref<System::Object> m_Asset;

    static Vantix::RtClass* StaticClass()
    {
        static Vantix::ClassSlot slot;
        return Vantix::RegisterGenericInstance<LoadedAsset>(slot, LoadedAssetDefinition(), {Vantix::ClassOf<T>()},
                                                            Vantix::CoreClass(Vantix::kCoreObject), &Describe);
    }
    static void Describe(Vantix::ClassBuilder<LoadedAsset>& b)
    {
        b.template Field<Vantix::Ref<System::Object>>("m_Asset", offsetof(LoadedAsset, m_Asset), Vantix::kFieldPrivate);
    }

    LoadedAsset() = default;
    explicit LoadedAsset(Vantix::Ref<System::Object> asset) : m_Asset(asset) {}

    // A default-built wrapper gives null here, whereas a ResourceLoad without a request raises an
    // exception.
    Vantix::Ref<T> Get() const { return m_Asset.template As<T>(); }
};
} // namespace Game

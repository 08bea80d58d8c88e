// A read-mostly cache of computed values, safe for readers on any thread without a lock: a value
// is computed on first request by the factory and kept for the cache's life. A published
// dictionary is never changed again; a writer copies it, adds the new entry and publishes the
// copy, so each new key copies the whole dictionary (it suits caches that fill once).
#pragma once

#include "Platform/Vantix/VantixCollections.h"
#include "Platform/Vantix/VantixDelegate.h"
#include "Platform/Vantix/VantixGeneric.h"
#include "Platform/Vantix/VantixRuntime.h"

namespace ZavelEngine
{
Vantix::RtClass* CopyOnWriteCacheDefinition();

template<class TKey, class TValue>
struct CopyOnWriteCache : System::Object
{
    using VantixSelf = CopyOnWriteCache;
    using VantixParent = System::Object;
    using Map = System::Collections::Generic::Dictionary<TKey, TValue>;
    using ValueFactory = Vantix::DelegateRef<TValue(TKey)>;
    using Pair = System::Collections::Generic::KeyValuePair<TKey, TValue>;

    Vantix::Ref<System::Object> m_Lock;
    ValueFactory m_Factory;
    Vantix::Ref<Map> m_Dictionary; // the current snapshot; null until the first value is added

    static Vantix::RtClass* StaticClass()
    {
        static Vantix::ClassSlot slot;
        return Vantix::RegisterGenericInstance<CopyOnWriteCache>(slot, CopyOnWriteCacheDefinition(),
                                                                 {Vantix::ClassOf<TKey>(), Vantix::ClassOf<TValue>()},
                                                                 Vantix::CoreClass(Vantix::kCoreObject), &Describe);
    }
    static void Describe(Vantix::ClassBuilder<CopyOnWriteCache>& b)
    {
        b.template Field<Vantix::Ref<System::Object>>("m_Lock", offsetof(CopyOnWriteCache, m_Lock), Vantix::kFieldPrivate);
        b.template Field<ValueFactory>("m_Factory", offsetof(CopyOnWriteCache, m_Factory), Vantix::kFieldPrivate);
        b.template Field<Vantix::Ref<Map>>("m_Dictionary", offsetof(CopyOnWriteCache, m_Dictionary), Vantix::kFieldPrivate);
    }

    explicit CopyOnWriteCache(ValueFactory factory) : m_Lock(Vantix::New<System::Object>()), m_Factory(factory) {}

    // The cached value, computed and added when missing. No lock when it is there.
    TValue Get(const TKey& key)
    {
        Map* snapshot = Snapshot();
        TValue value{};
        if (snapshot != nullptr && snapshot->TryGetValue(key, value))
            return value;
        return AddValue(key);
    }
    TValue operator[](const TKey& key) { return Get(key); }
    // Always true: a missing value is computed.
    bool TryGetValue(const TKey& key, TValue& value)
    {
        value = Get(key);
        return true;
    }
    bool ContainsKey(const TKey& key) const
    {
        Map* snapshot = Snapshot();
        return snapshot != nullptr && snapshot->ContainsKey(key);
    }
    int32_t Count() const
    {
        Map* snapshot = Snapshot();
        return snapshot != nullptr ? snapshot->Count() : 0;
    }
    // The keys and values of the current snapshot (empty lists before the first value).
    Vantix::ListRef<TKey> Keys() const { return Collect<0>(); }
    Vantix::ListRef<TValue> Values() const { return Collect<1>(); }
    // Enumeration: the pairs of the current snapshot, in its order.
    Vantix::ListRef<Pair> Entries() const { return Collect<2>(); }

    // The dictionary's writing members are not offered: NotImplementedException, nothing changes.
    [[noreturn]] void Set(const TKey&, const TValue&) { NotImplemented(); }
    [[noreturn]] void Add(const TKey&, const TValue&) { NotImplemented(); }
    [[noreturn]] bool Remove(const TKey&) { NotImplemented(); }
    [[noreturn]] void Clear() { NotImplemented(); }
    [[noreturn]] void Add(const Pair&) { NotImplemented(); }
    [[noreturn]] bool Remove(const Pair&) { NotImplemented(); }
    [[noreturn]] bool Contains(const Pair&) const { NotImplemented(); }
    [[noreturn]] void CopyTo(Vantix::ArrayRef<Pair>, int32_t) const { NotImplemented(); }
    bool IsReadOnly() const { NotImplemented(); }

private:
    // Readers take whichever snapshot is published, each complete (release on publish).
    Map* Snapshot() const { return __atomic_load_n(reinterpret_cast<Map* const*>(&m_Dictionary), __ATOMIC_ACQUIRE); }
    void Publish(Map* m) { __atomic_store_n(reinterpret_cast<Map**>(&m_Dictionary), m, __ATOMIC_RELEASE); }

    TValue AddValue(const TKey& key)
    {
        TValue value = m_Factory->Invoke(key); // outside the lock: two threads may compute one key
        Vantix::MonitorLock held(m_Lock);
        Map* current = Snapshot();
        Vantix::Ref<Map> next = Vantix::New<Map>();
        if (current != nullptr)
        {
            TValue stored{};
            if (current->TryGetValue(key, stored))
                return stored; // the first one added wins
            for (auto kv : *current)
                next->Set(kv.key, kv.value);
        }
        next->Set(key, value);
        Publish(next.Get());
        return value;
    }
    template<int Part>
    auto Collect() const
    {
        using Item = std::conditional_t<Part == 0, TKey, std::conditional_t<Part == 1, TValue, Pair>>;
        Vantix::ListRef<Item> out = Vantix::New<System::Collections::Generic::List<Item>>();
        if (Map* snapshot = Snapshot())
            for (auto kv : *snapshot)
            {
                if constexpr (Part == 0)
                    out->Add(kv.key);
                else if constexpr (Part == 1)
                    out->Add(kv.value);
                else
                    out->Add(Pair(kv.key, kv.value));
            }
        return out;
    }
    [[noreturn]] static void NotImplemented() { Vantix::Throw<System::NotImplementedException>("The cache is read-only."); }
};
} // namespace ZavelEngine

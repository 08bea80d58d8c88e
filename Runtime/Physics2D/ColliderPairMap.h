// Open-addressing map keyed by an ordered pair of 2D colliders (first = smaller instance id).
// The bucket order decides the order of the contact messages, so the table follows a fixed
// recipe: a power-of-two bucket count of at least 32, growth when the live count reaches half
// the buckets, shrinking when it falls below a fifth, quadratic probing (+1, +2, +3 ...) and
// the first four steps of Robert Jenkins' 32-bit integer hash over the two instance ids.
// Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class Collider2D;

struct ColliderPairKey
{
    Collider2D* first = nullptr;
    Collider2D* second = nullptr;
    bool operator==(const ColliderPairKey& o) const { return first == o.first && second == o.second; }
};

// Orders the pair by instance id (signed comparison).
ColliderPairKey MakeColliderPairKey(Collider2D* a, Collider2D* b);
uint32_t HashColliderPair(int32_t firstInstanceID, int32_t secondInstanceID);
// First bucket of a key in a table of `bucketCount` (a power of two) buckets.
size_t ColliderPairBucket(const ColliderPairKey& key, size_t bucketCount);

template<class Value>
class ColliderPairMap
{
public:
    static const size_t kMinBuckets = 32;

    ColliderPairMap() { Rehash(kMinBuckets); }

    size_t Size() const { return m_Live; }
    size_t BucketCount() const { return m_Buckets.size(); }
    bool Empty() const { return m_Live == 0; }

    Value* Find(const ColliderPairKey& key)
    {
        size_t i = Locate(key);
        return i == kNone ? nullptr : &m_Buckets[i].value;
    }

    // Inserts a value-initialised entry when the key is missing; returns it and whether it was new.
    Value& FindOrInsert(const ColliderPairKey& key, bool* inserted = nullptr)
    {
        size_t i = Locate(key);
        if (i != kNone)
        {
            if (inserted)
                *inserted = false;
            return m_Buckets[i].value;
        }
        i = InsertSlot(key);
        m_Buckets[i].state = kUsed;
        m_Buckets[i].key = key;
        m_Buckets[i].value = Value();
        ++m_Live;
        if (inserted)
            *inserted = true;
        if (m_Live * 2 >= m_Buckets.size())
        {
            Rehash(m_Buckets.size() * 2);
            i = Locate(key);
        }
        return m_Buckets[i].value;
    }

    bool Erase(const ColliderPairKey& key)
    {
        size_t i = Locate(key);
        if (i == kNone)
            return false;
        EraseAt(i);
        ShrinkIfSparse();
        return true;
    }

    // Visits live entries in bucket order; the visitor answers true to erase the entry. The
    // table only shrinks after the walk.
    template<class Visitor> void ForEach(Visitor visit)
    {
        for (size_t i = 0; i < m_Buckets.size(); ++i)
            if (m_Buckets[i].state == kUsed && visit(m_Buckets[i].key, m_Buckets[i].value))
                EraseAt(i);
        ShrinkIfSparse();
    }

    void Clear() { Rehash(kMinBuckets, false); }

    // Bucket index of a live key (tests use it to check the probing order), or SIZE_MAX.
    size_t BucketOf(const ColliderPairKey& key) const { return Locate(key); }

private:
    enum State : uint8_t { kEmpty, kUsed, kDeleted };
    struct Bucket
    {
        ColliderPairKey key;
        Value value{};
        State state = kEmpty;
    };
    static const size_t kNone = (size_t)-1;

    size_t Start(const ColliderPairKey& key) const { return ColliderPairBucket(key, m_Buckets.size()); }

    size_t Locate(const ColliderPairKey& key) const
    {
        size_t mask = m_Buckets.size() - 1;
        size_t i = Start(key);
        for (size_t step = 1; step <= m_Buckets.size(); ++step)
        {
            const Bucket& b = m_Buckets[i];
            if (b.state == kEmpty)
                return kNone;
            if (b.state == kUsed && b.key == key)
                return i;
            i = (i + step) & mask;
        }
        return kNone;
    }

    size_t InsertSlot(const ColliderPairKey& key) const
    {
        size_t mask = m_Buckets.size() - 1;
        size_t i = Start(key);
        for (size_t step = 1;; ++step)
        {
            if (m_Buckets[i].state != kUsed)
                return i;
            i = (i + step) & mask;
        }
    }

    void EraseAt(size_t i)
    {
        m_Buckets[i].state = kDeleted;
        m_Buckets[i].value = Value();
        --m_Live;
    }

    void ShrinkIfSparse()
    {
        size_t target = m_Buckets.size();
        while (target > kMinBuckets && m_Live * 5 < target)
            target /= 2;
        // The smaller table must stay below half full.
        while (target < m_Buckets.size() && m_Live * 2 >= target)
            target *= 2;
        if (target != m_Buckets.size())
            Rehash(target);
    }

    void Rehash(size_t buckets, bool keep = true)
    {
        std::vector<Bucket> old;
        old.swap(m_Buckets);
        m_Buckets.assign(buckets, Bucket());
        m_Live = 0;
        if (!keep)
            return;
        for (Bucket& b : old)
            if (b.state == kUsed)
            {
                size_t i = InsertSlot(b.key);
                m_Buckets[i] = b;
                ++m_Live;
            }
    }

    std::vector<Bucket> m_Buckets;
    size_t m_Live = 0;
};

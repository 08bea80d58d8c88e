// Helpers of the tests of the loading module's engine classes: the class registry with the
// object model and this module's classes, and small visitors for bodies that hold object
// references (the object model's references do not meet the serialization passes yet).
#pragma once

#include "Runtime/Serialization/PersistentReferenceMapper.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Objects/BaseObject.h"
#include "Runtime/Objects/ClassRegistry.h"
#include "Runtime/Objects/GameManager.h"

// Builds the class registry once per test program.
void EnsureLoadingClasses();

// Objects created by a test, destroyed at its end.
class LoadingObjectTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;
    template<class T> T* Make()
    {
        T* o = static_cast<T*>(ClassRegistry::CreateObject(T::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
        if (o != nullptr)
        {
            o->SetDefaultValues();
            m_Created.push_back(o->GetInstanceID());
        }
        return o;
    }
    dynamic_array<InstanceID> m_Created;
};

// The fake object stores' instance ids per (file, path id), both ways: even ids from 2, made on
// first use. The owner locks.
struct TestInstanceIDTable
{
    using Key = std::pair<std::string, int64_t>;
    std::map<Key, InstanceID> ids;
    std::map<InstanceID, Key> where;
    InstanceID next = 2;

    InstanceID IDFor(const std::string& path, int64_t pathID)
    {
        Key key(path, pathID);
        auto it = ids.find(key);
        if (it != ids.end())
            return it->second;
        InstanceID id = next;
        next += 2;
        ids[key] = id;
        where[id] = key;
        return id;
    }
    const Key* Find(InstanceID id) const
    {
        auto it = where.find(id);
        return it == where.end() ? nullptr : &it->second;
    }
    void Forget(InstanceID id)
    {
        auto it = where.find(id);
        if (it == where.end())
            return;
        ids.erase(it->second);
        where.erase(it);
    }
    void ForgetFile(const std::string& path)
    {
        for (auto it = where.begin(); it != where.end();)
        {
            if (it->second.first == path)
            {
                ids.erase(it->second);
                it = where.erase(it);
            }
            else
                ++it;
        }
    }
};

// An object seen by a visitor as the root "Base" of its class's type.
template<class T>
struct ObjectRoot
{
    T& object;
    const char* GetTypeString() const { return T::GetClassStringStatic(); }
    template<class TransferFunction> void Transfer(TransferFunction& transfer) { object.Transfer(transfer); }
};

template<class T> concept TestArrayLike = requires(T& t) { t.size(); t.resize(0); t[0]; };
template<class T> concept TestMapLike = requires(T& t) { typename T::key_type; typename T::mapped_type; t.insert(*t.begin()); };
template<class T> concept TestPairLike = requires(T& t) { t.first; t.second; };

// Byte-stream visitor: native primitives, strings and arrays as int32 count + elements, Align to
// 4. Records each field step as "name". A count beyond the data is rejected.
class ByteTransfer
{
public:
    explicit ByteTransfer(bool reading, int options = 0) : m_Reading(reading), m_Options(options) {}
    int GetFlags() const { return m_Options; }
    bool IsReading() const { return m_Reading; }
    bool IsWriting() const { return !m_Reading; }
    void SetVersion(int v) { version = v; }
    void Align()
    {
        if (m_Reading)
            m_Pos = (m_Pos + 3) & ~size_t(3);
        else
            while (bytes.size() % 4)
                bytes.push_back(0);
    }
    template<class T> void Transfer(T& value, const char* name, int = 0)
    {
        steps.push_back(name);
        Value(value);
    }
    // The reference hook: ids out of the instance id when writing, back when reading.
    void BeginPPtr(int32_t& instanceID, PPtrIDs& ids)
    {
        if (!m_Reading)
            ids = MakePPtrIDs(instanceID, m_Options);
    }
    void EndPPtr(int32_t& instanceID, const PPtrIDs& ids)
    {
        if (m_Reading)
            instanceID = ResolvePPtrIDs(ids, m_Options);
    }
    void Rewind() { m_Reading = true; m_Pos = 0; steps.clear(); }
    bool AtEnd() const { return m_Pos == bytes.size(); }

    std::vector<uint8_t> bytes;
    std::vector<std::string> steps;
    int version = 0;
    bool failed = false;

private:
    void Raw(void* p, size_t n)
    {
        if (!m_Reading)
        {
            bytes.insert(bytes.end(), (const uint8_t*)p, (const uint8_t*)p + n);
            return;
        }
        if (n > bytes.size() - m_Pos)
        {
            failed = true;
            memset(p, 0, n);
            return;
        }
        memcpy(p, bytes.data() + m_Pos, n);
        m_Pos += n;
    }
    int32_t Count(size_t size)
    {
        int32_t n = (int32_t)size;
        Raw(&n, 4);
        if (m_Reading && (n < 0 || (size_t)n > bytes.size() - m_Pos))
        {
            failed = true;
            n = 0;
        }
        return n;
    }
    void Value(std::string& s)
    {
        int32_t n = Count(s.size());
        if (m_Reading)
        {
            s.assign((const char*)bytes.data() + m_Pos, (size_t)n);
            m_Pos += (size_t)n;
        }
        else
            Raw(s.data(), s.size());
        Align();
    }
    template<class T> void Value(T& value)
    {
        if constexpr (std::is_arithmetic_v<T>)
            Raw(&value, sizeof(T));
        else if constexpr (TestMapLike<T>)
        {
            int32_t n = Count(value.size());
            if (m_Reading)
            {
                value.clear();
                for (int32_t i = 0; i < n; ++i)
                {
                    std::pair<typename T::key_type, typename T::mapped_type> e;
                    Transfer(e, "data");
                    value.insert(e);
                }
            }
            else
                for (auto& e : value)
                {
                    std::pair<typename T::key_type, typename T::mapped_type> copy(e.first, e.second);
                    Transfer(copy, "data");
                }
        }
        else if constexpr (TestArrayLike<T>)
        {
            int32_t n = Count(value.size());
            if (m_Reading)
                value.resize((size_t)n);
            for (size_t i = 0; i < (size_t)n; ++i)
                Transfer(value[i], "data");
        }
        else if constexpr (TestPairLike<T>)
        {
            Transfer(value.first, "first");
            Transfer(value.second, "second");
        }
        else
            value.Transfer(*this);
    }

    bool m_Reading;
    int m_Options;
    size_t m_Pos = 0;
};

// Reference-remapping visitor of the object model's protocol: records every reference it sees
// and maps ids through a table (writing them back).
class RecordingRemapTransfer
{
public:
    std::map<InstanceID, InstanceID> table;
    std::vector<InstanceID> seen;

    int GetFlags() const { return 0; }
    static constexpr bool IsReading() { return false; }
    static constexpr bool IsWriting() { return false; }
    bool IsRemapPPtrTransfer() const { return true; }
    bool IsWritingBack() const { return true; }
    int GetMetaFlags() const { return 0; }
    void SetVersion(int) {}
    void Align() {}
    void BeginPPtr(int32_t& instanceID, PPtrIDs&) { instanceID = GenerateInstanceID(instanceID, 0); }
    void EndPPtr(int32_t&, const PPtrIDs&) {}
    InstanceID GenerateInstanceID(InstanceID id, int)
    {
        seen.push_back(id);
        auto it = table.find(id);
        return it == table.end() ? id : it->second;
    }
    template<class T> void Transfer(T& value, const char*, int = 0)
    {
        if constexpr (std::is_arithmetic_v<T> || std::is_same_v<T, std::string>)
            return;
        else if constexpr (TestMapLike<T>)
        {
            for (auto& e : value)
                Transfer(e.second, "second");
        }
        else if constexpr (TestArrayLike<T>)
        {
            for (auto& e : value)
                Transfer(e, "data");
        }
        else if constexpr (TestPairLike<T>)
        {
            Transfer(value.first, "first");
            Transfer(value.second, "second");
        }
        else
            value.Transfer(*this);
    }
};

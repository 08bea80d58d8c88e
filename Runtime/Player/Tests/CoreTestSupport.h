// Shared fixture of the player-core tests: the class registry with the object model and the
// player's own classes (built once per process), a manual platform clock, a time manager and a
// delayed-call manager in their slots, and empty loop tables. Everything is put back in TearDown.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Runtime/Objects/BaseObject.h"
#include "Runtime/Objects/ClassRegistry.h"

class TimeManager;

class PlayerCoreTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    template<class T> T* Make()
    {
        T* o = static_cast<T*>(ClassRegistry::CreateObject(T::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
        o->SetDefaultValues();
        m_Created.push_back(o->GetInstanceID());
        return o;
    }
    // Puts a fresh time manager in its slot and points the delayed calls at it.
    TimeManager& InstallTimeManager();
    // Advances the platform clock (the manual one the fixture installs).
    void AdvanceClock(double seconds);

    std::vector<InstanceID> m_Created;
};

// Reads an object body from bytes with the stream reader; returns the bytes consumed.
template<class T> size_t ReadStreamBody(T& object, const std::vector<uint8_t>& bytes);

// Little-endian byte builder for hand-made fixtures.
struct Bytes
{
    std::vector<uint8_t> data;
    Bytes& U8(uint8_t v) { data.push_back(v); return *this; }
    Bytes& I32(int32_t v)
    {
        for (int i = 0; i < 4; ++i)
            data.push_back(uint8_t((uint32_t)v >> (8 * i)));
        return *this;
    }
    Bytes& F32(float f)
    {
        uint32_t u;
        static_assert(sizeof u == sizeof f);
        __builtin_memcpy(&u, &f, 4);
        return I32((int32_t)u);
    }
    Bytes& Str(const std::string& s)
    {
        I32((int32_t)s.size());
        data.insert(data.end(), s.begin(), s.end());
        return Align();
    }
    Bytes& Align()
    {
        while (data.size() % 4 != 0)
            data.push_back(0);
        return *this;
    }
};

// Messages reported through the log while a capture lives.
class CoreLogCapture
{
public:
    CoreLogCapture();
    ~CoreLogCapture();
    int Count(const std::string& part) const;
    std::vector<std::string> messages;
};

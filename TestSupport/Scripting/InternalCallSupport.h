// What the module tests of internal calls share: an engine-object wrapper laid out as the calls
// read it, the look-up of a registered call by its managed name, and a fixture that starts the
// managed runtime with only one module's calls registered.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "Platform/Vantix/VantixApi.h"
#include "Platform/Vantix/VantixInternalCalls.h"
#include "Platform/Vantix/VantixObject.h"
#include "Platform/Vantix/VantixRuntime.h"
#include "Runtime/Objects/BaseObject.h"

namespace InternalCallTest
{
// An engine-object wrapper of the layout the calls read: instance id at 16, native pointer at 24.
struct Wrapper
{
    alignas(16) unsigned char bytes[32] = {};
    explicit Wrapper(Object* o = nullptr)
    {
        const int32_t id = o ? o->GetInstanceID() : 0;
        std::memcpy(bytes + 16, &id, sizeof(id));
        std::memcpy(bytes + 24, &o, sizeof(o));
    }
    RtObject* Get() { return reinterpret_cast<RtObject*>(bytes); }
};

// The registered call of that name, as the given function type; a missing one fails the test.
template<class Fn> Fn Call(const char* name)
{
    const void* fn = rt_lookup_internal_call(name);
    EXPECT_NE(fn, nullptr) << name;
    return reinterpret_cast<Fn>(const_cast<void*>(fn));
}

// The module fixture Base with the managed runtime attached and, after Base's set-up, the
// module's internal calls (Register) as the only ones registered.
template<class Base, void (*Register)()> class Fixture : public Base
{
protected:
    void SetUp() override
    {
        static bool s_Core = false;
        if (!s_Core)
        {
            Vantix::InitializeCore();
            s_Core = true;
        }
        Vantix::AttachCurrentThread();
        Base::SetUp();
        Vantix::ResetInternalCalls();
        Register();
    }
};
} // namespace InternalCallTest

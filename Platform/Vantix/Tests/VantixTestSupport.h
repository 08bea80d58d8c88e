#pragma once
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "Platform/Vantix/VantixApi.h"
#include "Platform/Vantix/VantixException.h"
#include "Platform/Vantix/VantixRuntime.h"

// Every Vantix test runs with the core up and the calling thread attached.
class VantixTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Vantix::InitializeCore();
        Vantix::AttachCurrentThread();
    }
};

// What a call raised, for tables of expected failures: "Class: message", the class alone or the
// message alone; "nothing" when the call returned normally.
inline std::string Raised(const std::function<void()>& f, bool withClass = true, bool withMessage = true)
{
    try
    {
        f();
    }
    catch (const Vantix::ManagedException& e)
    {
        const std::string name = rt_class_get_name(e.Object()->klass);
        if (withClass && withMessage)
            return name + ": " + e.Message();
        return withClass ? name : e.Message();
    }
    return "nothing";
}
inline std::string RaisedClass(const std::function<void()>& f) { return Raised(f, true, false); }
inline std::string RaisedMessage(const std::function<void()>& f) { return Raised(f, false, true); }

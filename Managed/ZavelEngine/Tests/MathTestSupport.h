// Shared by the math tests: the runtime up with the math classes registered, exact float
// comparison (same bits; every NaN the same), boxing and "which exception was raised".
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Managed/ZavelEngine/Math/Vector.h"
#include "Managed/ZavelEngine/ZavelEngineRegistration.h"
#include "Platform/Vantix/VantixApi.h"
#include "Platform/Vantix/VantixException.h"
#include "Platform/Vantix/VantixRuntime.h"
#include "Runtime/Core/Callbacks/CallbackArray.h"
#include "Runtime/Core/Log/LogReport.h"

class ManagedMathTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Vantix::InitializeCore();
        Vantix::AttachCurrentThread();
        RegisterZavelEngineMathClasses();
    }
};

inline ::testing::AssertionResult SameFloat(const char* actualText, const char* expectedText, float actual, float expected)
{
    uint32_t a, e;
    std::memcpy(&a, &actual, 4);
    std::memcpy(&e, &expected, 4);
    if (a == e || (actual != actual && expected != expected))
        return ::testing::AssertionSuccess();
    char buf[160];
    std::snprintf(buf, sizeof buf, "%a (0x%08x) but expected %a (0x%08x)", static_cast<double>(actual), a, static_cast<double>(expected), e);
    return ::testing::AssertionFailure() << actualText << " is " << buf << " [" << expectedText << "]";
}
inline ::testing::AssertionResult SameVector3(const char* actualText, const char* expectedText, ZavelEngine::Vector3 actual,
                                              ZavelEngine::Vector3 expected)
{
    for (int i = 0; i < 3; ++i)
    {
        ::testing::AssertionResult r = SameFloat(actualText, expectedText, actual.GetItem(i), expected.GetItem(i));
        if (!r)
            return r << " component " << i;
    }
    return ::testing::AssertionSuccess();
}
#define EXPECT_SAME_FLOAT(actual, expected) EXPECT_PRED_FORMAT2(SameFloat, actual, expected)
#define EXPECT_SAME_VECTOR3(actual, expected) EXPECT_PRED_FORMAT2(SameVector3, actual, expected)

template<class T>
Vantix::Ref<System::Object> BoxOf(const T& value)
{
    return Vantix::Ref<System::Object>(reinterpret_cast<System::Object*>(Vantix::BoxRaw(Vantix::ClassOf<T>(), &value)));
}

// The class name of the managed exception the call raised; empty when none.
template<class F>
std::string RaisedClass(F f)
{
    try
    {
        f();
    }
    catch (const Vantix::ManagedException& e)
    {
        return rt_class_get_name(e.Class());
    }
    return "";
}
// "Class: message" of the managed exception the call raised; empty when none.
template<class F>
std::string Raised(F f)
{
    try
    {
        f();
    }
    catch (const Vantix::ManagedException& e)
    {
        return std::string(rt_class_get_name(e.Class())) + ": " + e.Message();
    }
    return "";
}

// Engine log messages reported while one of these lives (main thread).
class ReportedMessages
{
public:
    ReportedMessages()
    {
        // Once per process, and again after a test cleared the handlers.
        const CallbackArray& handlers = GetEngineCallbacks()[kCallbackLogMessage];
        bool present = false;
        for (uint32_t i = 0; i < handlers.GetCount(); ++i)
            present = present || handlers.Get(i) == reinterpret_cast<CallbackArray::AnyFunction>(&Record);
        if (!present)
            RegisterLogHandler(&Record);
        Current() = this;
    }
    ~ReportedMessages() { Current() = nullptr; }
    int Count(const std::string& part) const
    {
        int n = 0;
        for (const std::string& m : messages)
            n += m.find(part) != std::string::npos ? 1 : 0;
        return n;
    }
    std::vector<std::string> messages;
    std::vector<int> types;

private:
    static ReportedMessages*& Current()
    {
        static ReportedMessages* current = nullptr;
        return current;
    }
    static void Record(const char* message, const char*, int logType, bool)
    {
        if (ReportedMessages* r = Current())
        {
            r->messages.push_back(message != nullptr ? message : "");
            r->types.push_back(logType);
        }
    }
};

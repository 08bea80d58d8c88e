// Managed stack traces: class and method for every frame, file and line where the build has them.
#include <elfutils/libdwfl.h>

#include <string>

#include "Platform/Vantix/Tests/LineTables.h"
#include "Platform/Vantix/Tests/VantixTestSupport.h"
#include "Platform/Vantix/VantixCollections.h"
#include "Platform/Vantix/VantixException.h"
#include "Platform/Vantix/VantixMetadata.h"
#include "Platform/Vantix/VantixStackTrace.h"

using namespace Vantix;

namespace StackTest
{
struct Meter : System::Object
{
    VANTIX_OBJECT(Meter);
    VANTIX_FIELD(int32_t, fare) = 0;
    __attribute__((noinline)) void Charge(int32_t amount)
    {
        if (amount < 0)
            Throw<System::ArgumentException>("negative fare");
        fare += amount;
    }
    __attribute__((noinline)) void ChargeTwice(int32_t amount)
    {
        Charge(amount);
        Charge(amount);
        asm volatile(""); // keeps the frame a frame: no tail call
    }
};
} // namespace StackTest
VANTIX_DEFINE(StackTest::Meter, System::Object, "Assembly-CSharp.dll", "StackTest", "Meter", kTypePublic)
{
    VANTIX_METHOD(Charge);
}

TEST_F(VantixTest, ExceptionStackTraceNamesClassMethodAndLine)
{
    Ref<StackTest::Meter> m = New<StackTest::Meter>();
    std::string trace;
    try
    {
        m->ChargeTwice(-1);
        FAIL();
    }
    catch (const ManagedException& e)
    {
        trace = e.StackTrace();
        EXPECT_EQ(e.Object()->GetStackTrace()->ToUTF8(), trace); // the same text from the managed side
    }
    // Innermost first: the registered method with its managed parameter types, then its caller.
    const size_t charge = trace.find("  at StackTest.Meter.Charge (Int32)");
    const size_t twice = trace.find("  at StackTest.Meter.ChargeTwice (Int32)");
    ASSERT_NE(charge, std::string::npos) << trace;
    ASSERT_NE(twice, std::string::npos) << trace;
    EXPECT_LT(charge, twice);
    EXPECT_EQ(trace.find("Vantix.Raise"), std::string::npos) << trace; // the raising machinery is left out
    EXPECT_EQ(trace.find("testing"), std::string::npos) << trace;
    if (HasLineInfo())
    {
        EXPECT_NE(trace.find("StackTraceTests.cpp:"), std::string::npos) << trace;
    }

    // A rethrown exception keeps where it was raised.
    try
    {
        try
        {
            m->Charge(-5);
        }
        catch (const ManagedException& e)
        {
            Raise(e.Object());
        }
    }
    catch (const ManagedException& e)
    {
        EXPECT_EQ(e.StackTrace().find("  at StackTest.Meter.Charge (Int32)"), 0u) << e.StackTrace();
    }
}

TEST_F(VantixTest, FramesWithoutDebugInformationAreNamedFromTheSymbolTable)
{
    // libdw's own functions: a library with a symbol table and no debug information here. A
    // return address is looked up one byte back, so each case names the byte after the call.
    const struct
    {
        const char* name;
        const void* function;
        int offset;
    } cases[] = {
        {"dwfl_begin", reinterpret_cast<const void*>(&dwfl_begin), 0},
        {"dwfl_begin", reinterpret_cast<const void*>(&dwfl_begin), 3},
        {"dwfl_end", reinterpret_cast<const void*>(&dwfl_end), 1},
    };
    for (const auto& c : cases)
    {
        void* address = const_cast<char*>(static_cast<const char*>(c.function) + c.offset + 1);
        std::vector<StackFrameInfo> frames = SymbolizeStack(&address, 1);
        ASSERT_EQ(frames.size(), 1u) << c.name << " + " << c.offset;
        EXPECT_EQ(frames[0].methodName, c.name) << c.offset;
    }
}

TEST_F(VantixTest, CurrentStackTraceHasEveryFrame)
{
    std::vector<StackFrameInfo> frames = CaptureStackFrames();
    ASSERT_FALSE(frames.empty());
    EXPECT_EQ(frames[0].className, "VantixTest_CurrentStackTraceHasEveryFrame_Test");
    EXPECT_EQ(frames[0].methodName, "TestBody");
    for (const StackFrameInfo& f : frames)
        EXPECT_FALSE(f.methodName.empty());
    EXPECT_NE(CurrentStackTrace().find("CurrentStackTraceHasEveryFrame_Test.TestBody ()"), std::string::npos);
}

TEST_F(VantixTest, FunctionNamesParseIntoManagedParts)
{
    struct Case
    {
        const char* demangled;
        const char* ns;
        const char* cls;
        const char* method;
        const char* params;
    };
    const Case cases[] = {
        {"Game::Taxi::Drive(int, float)", "Game", "Taxi", "Drive", "Int32,Single"},
        {"Game::Taxi::Stop() const", "Game", "Taxi", "Stop", ""},
        {"Game::Meter::Fail() [clone .constprop.0]", "Game", "Meter", "Fail", ""},
        {"Game::Taxi::Drive(int) const [clone .isra.0] [clone .cold]", "Game", "Taxi", "Drive", "Int32"},
        {"FreeFunction(Vantix::Ref<System::String> const&, bool)", "", "", "FreeFunction", "String,Boolean"},
        {"void Vantix::Linq::Where<Vantix::Ref<Foo>, Pred>(Vantix::Ref<Foo> const&, Pred)", "Vantix", "Linq", "Where", "Foo,Pred"},
        {"Game::Taxi::Drive(int)::{lambda(int)#2}::operator()(int) const", "Game", "Taxi", "<Drive>b__2", "Int32"},
        {"(anonymous namespace)::Helper::Run(unsigned char*)", "", "Helper", "Run", "Byte"},
        {"Game::Money::operator+(Game::Money const&)", "Game", "Money", "operator+", "Money"},
        {"Game::Money::operator bool() const", "Game", "Money", "operator bool", ""},
        {"System::Collections::Generic::List<int>::Add(int const&)", "System.Collections.Generic", "List`1", "Add", "Int32"},
    };
    ClassOf<System::Collections::Generic::List<int32_t>>(); // a registered generic: its managed name
    for (const Case& c : cases)
    {
        StackFrameInfo f;
        ASSERT_TRUE(ParseFunctionName(c.demangled, f)) << c.demangled;
        std::string params;
        for (size_t i = 0; i < f.parameterTypes.size(); ++i)
            params += (i ? "," : "") + f.parameterTypes[i];
        EXPECT_EQ(f.nameSpace, c.ns) << c.demangled;
        EXPECT_EQ(f.className, c.cls) << c.demangled;
        EXPECT_EQ(f.methodName, c.method) << c.demangled;
        EXPECT_EQ(params, c.params) << c.demangled;
    }
}

// A handle freed twice must not be handed out twice: the exception carrier holds its object
// through one, and a shared slot lost the exception object of a rethrow.
TEST_F(VantixTest, HandleFreedTwiceIsReusedOnce)
{
    Ref<StackTest::Meter> a = New<StackTest::Meter>();
    Ref<StackTest::Meter> b = New<StackTest::Meter>();
    uint32_t h = NewGCHandle(reinterpret_cast<RtObject*>(a.Get()));
    FreeGCHandle(h);
    FreeGCHandle(h);
    uint32_t x = NewGCHandle(reinterpret_cast<RtObject*>(a.Get()));
    uint32_t y = NewGCHandle(reinterpret_cast<RtObject*>(b.Get()));
    EXPECT_NE(x, y);
    EXPECT_EQ(GetGCHandleTarget(x), reinterpret_cast<RtObject*>(a.Get()));
    EXPECT_EQ(GetGCHandleTarget(y), reinterpret_cast<RtObject*>(b.Get()));
    FreeGCHandle(x);
    FreeGCHandle(y);
}

// The common scripting classes table over a small engine assembly that has some of its classes
// and none of the "ZavelEngine.iOS" namespace.
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#include "Platform/Vantix/VantixApi.h"
#include "Platform/Vantix/VantixObject.h"
#include "Platform/Vantix/VantixRuntime.h"
#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/Scripting/CommonClassCallbacks.h"
#include "Runtime/Scripting/CommonScriptingClasses.h"

using namespace Vantix;

namespace CommonTableStandIns
{
// Takes the place of the managed class the table looks up for its mouse entries. The bodies stay
// empty because the tests compare method pointers and never run them.
struct SendMouseEvents : System::Object
{
    VANTIX_OBJECT(SendMouseEvents);
    static void DoSendMouseEvents(int32_t) {}
    static void SetMouseMoved() {}
};
// FireDisplaysUpdated lives on the base: method look-ups search base classes.
struct DisplayBase : System::Object
{
    VANTIX_OBJECT(DisplayBase);
    static void FireDisplaysUpdated() {}
};
// Declares only RecreateDisplayList itself. A look-up of FireDisplaysUpdated on this class
// therefore has to continue into DisplayBase, which is what the first test checks through
// displayFireDisplaysUpdated.
struct Display : DisplayBase
{
    VANTIX_OBJECT(Display);
    static void RecreateDisplayList(int32_t) {}
};
struct CommandBuffer : System::Object
{
    VANTIX_OBJECT(CommandBuffer);
};
// The same name in the core library and in the engine assembly: the core library's wins.
struct CoreLOD : System::Object
{
    VANTIX_OBJECT(CoreLOD);
};
struct EngineLOD : System::Object
{
    VANTIX_OBJECT(EngineLOD);
};
} // namespace CommonTableStandIns

// The strings, not the C++ type name, are what a look-up by image, namespace and name sees. They
// must match the table's entries exactly, while the struct name is free.
VANTIX_DEFINE(CommonTableStandIns::SendMouseEvents, System::Object, "ZavelEngine.dll", "ZavelEngine", "SendMouseEvents", kTypePublic)
{
    VANTIX_METHOD(DoSendMouseEvents);
    VANTIX_METHOD(SetMouseMoved);
}
// Registered in a namespace other than the one Display uses, so finding its method through Display
// shows that the search follows the base class and not a shared namespace.
VANTIX_DEFINE(CommonTableStandIns::DisplayBase, System::Object, "ZavelEngine.dll", "ZavelEngine.Test", "DisplayBase", kTypePublic)
{
    VANTIX_METHOD(FireDisplaysUpdated);
}
VANTIX_DEFINE(CommonTableStandIns::Display, CommonTableStandIns::DisplayBase, "ZavelEngine.dll", "ZavelEngine", "Display", kTypePublic)
{
    VANTIX_METHOD(RecreateDisplayList);
}
VANTIX_DEFINE(CommonTableStandIns::CommandBuffer, System::Object, "ZavelEngine.dll", "ZavelEngine.Rendering", "CommandBuffer", kTypePublic) {}
// CoreLOD and EngineLOD both register as "LOD" in "ZavelEngine" and differ only in their image.
// That is the clash the first test needs to see which image is preferred.
VANTIX_DEFINE(CommonTableStandIns::CoreLOD, System::Object, "mscorlib.dll", "ZavelEngine", "LOD", kTypePublic) {}
VANTIX_DEFINE(CommonTableStandIns::EngineLOD, System::Object, "ZavelEngine.dll", "ZavelEngine", "LOD", kTypePublic) {}

namespace
{
std::vector<std::string> g_Errors;
void CollectErrors(const char* message, const char*, int logType, bool)
{
    // Other log types are dropped, so the size of g_Errors is a count of errors alone. The second
    // test relies on that to count table builds.
    if (logType == 0) // errors
        g_Errors.push_back(message);
}

// Installed as the console hook so that the many expected misses print nothing through it.
int Quiet(int, const char*, va_list) { return 0; }

size_t CountContaining(const std::string& needle)
{
    // Adds one for a message that contains the text, however often it occurs in it. The result is
    // a number of messages, not of occurrences.
    size_t n = 0;
    for (const std::string& e : g_Errors)
        n += e.find(needle) != std::string::npos;
    return n;
}

// The entry list is a macro that takes one macro for classes and one for methods. Expanding an
// entry to +1 or +0 turns the whole list into a sum such as 0 +1 +0 +1, which the compiler can
// evaluate.
#define ZAVEL_COUNT_CLASS(...) +1
#define ZAVEL_COUNT_METHOD(...) +0
#define ZAVEL_COUNT_NONE(...) +0
constexpr int kClassEntries = 0 ZAVEL_COMMON_SCRIPTING_ENTRIES(ZAVEL_COUNT_CLASS, ZAVEL_COUNT_NONE);
// The counting macro moves to the method position here, so classes add nothing and methods add one
// each.
constexpr int kMethodEntries = 0 ZAVEL_COMMON_SCRIPTING_ENTRIES(ZAVEL_COUNT_NONE, ZAVEL_COUNT_CLASS);
// Leaves 121 - 48 = 73 class entries. Adding or removing an entry in the list stops the build here
// until both numbers are updated.
static_assert(kClassEntries + kMethodEntries == 121 && kMethodEntries == 48, "the record holds 121 entries, 48 of them methods");
// One pointer per entry and nothing else: an extra member or a field of another size would break
// the equality.
static_assert(sizeof(CommonScriptingClasses) == 121 * sizeof(void*));
} // namespace

class CommonScriptingClassesTest : public ::testing::Test
{
protected:
    // The order matters: the runtime starts first, then the classes register, then state left by
    // an earlier test is dropped, and the log handler comes last. A table built before the classes
    // were registered would miss them, and a handler installed earlier could collect messages that
    // no table build caused.
    void SetUp() override
    {
        InitializeCore();
        AttachCurrentThread();
        // mkdtemp replaces the X characters in place, so the pattern has to be a writable array
        // and not a pointer to a literal.
        char pattern[] = "/tmp/zavel_common_classes_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_Folder = pattern;
        const char* images[] = {"mscorlib.dll", "ZavelEngine.dll"};
        ASSERT_EQ(rt_write_managed_manifest(m_Folder.c_str(), images, 2), 1);
        ASSERT_EQ(rt_init(m_Folder.c_str(), m_Folder.c_str(), 0, nullptr), 1);
        // Classes register on first use.
        ClassOf<CommonTableStandIns::SendMouseEvents>();
        ClassOf<CommonTableStandIns::Display>();
        ClassOf<CommonTableStandIns::CommandBuffer>();
        ClassOf<CommonTableStandIns::CoreLOD>();
        ClassOf<CommonTableStandIns::EngineLOD>();
        // The table and its callback registration outlive a single test. Without both resets the
        // second test would not start from a null table, and its count of builds would depend on
        // which tests ran before it.
        ResetCommonScriptingClassesForTests();
        Scripting::ResetCommonClassCallbacksForTests();
        g_Errors.clear();
        ASSERT_TRUE(RegisterLogHandler(&CollectErrors));
        SetConsoleHook(&Quiet);
    }
    void TearDown() override
    {
        ResetCommonScriptingClassesForTests();
        Scripting::ResetCommonClassCallbacksForTests();
        // Drops the handler and hook set in SetUp, so messages from later fixtures do not end up
        // in g_Errors.
        ResetLogStateForTests();
        std::system(("rm -rf '" + m_Folder + "'").c_str());
    }
    std::string m_Folder;
};

TEST_F(CommonScriptingClassesTest, FillsFoundEntriesAndReportsEachRequiredMissOnce)
{
    const CommonScriptingClasses& t = GetCommonScriptingClasses();
    // The last argument, -1, does not select by parameter count: it finds DoSendMouseEvents, which
    // takes one parameter, as well as FireDisplaysUpdated, which takes none.
    EXPECT_EQ(t.doSendMouseEvents, rt_class_get_method_from_name(ClassOf<CommonTableStandIns::SendMouseEvents>(), "DoSendMouseEvents", -1));
    EXPECT_NE(t.setMouseMoved, nullptr);
    EXPECT_EQ(t.display, ClassOf<CommonTableStandIns::Display>());
    // The expected pointer is looked up on DisplayBase, so the entry has to be the inherited
    // method itself and not merely something that is not null.
    EXPECT_EQ(t.displayFireDisplaysUpdated, rt_class_get_method_from_name(ClassOf<CommonTableStandIns::DisplayBase>(), "FireDisplaysUpdated", -1));
    EXPECT_NE(t.displayRecreateDisplayList, nullptr);
    EXPECT_EQ(t.commandBuffer, ClassOf<CommonTableStandIns::CommandBuffer>());
    EXPECT_EQ(t.lod, ClassOf<CommonTableStandIns::CoreLOD>());

    // No "ZavelEngine.iOS" namespace: ten null entries, the four required classes and five
    // advertisement methods reported in record order, nothing for the optional class.
    EXPECT_EQ(t.adBannerView, nullptr);
    EXPECT_EQ(t.adInterstitialAdFireInterstitialWasViewed, nullptr);
    EXPECT_EQ(t.onDemandResourcesRequest, nullptr);
    // The small assembly lacks many other classes too, and their errors are in g_Errors as well.
    // Filtering by namespace leaves a list short enough to compare whole.
    std::vector<std::string> ios;
    for (const std::string& e : g_Errors)
        if (e.find("ZavelEngine.iOS") != std::string::npos)
            ios.push_back(e);
    const std::vector<std::string> expected = {
        "Unable to find type [ZavelEngine.dll]ZavelEngine.iOS.ADBannerView",
        "Unable to find method FireBannerFailedToLoad in [ZavelEngine.dll]ZavelEngine.iOS.ADBannerView",
        "Unable to find method FireBannerWasClicked in [ZavelEngine.dll]ZavelEngine.iOS.ADBannerView",
        "Unable to find method FireBannerWasLoaded in [ZavelEngine.dll]ZavelEngine.iOS.ADBannerView",
        "Unable to find type [ZavelEngine.dll]ZavelEngine.iOS.ADInterstitialAd",
        "Unable to find method FireInterstitialWasLoaded in [ZavelEngine.dll]ZavelEngine.iOS.ADInterstitialAd",
        "Unable to find method FireInterstitialWasViewed in [ZavelEngine.dll]ZavelEngine.iOS.ADInterstitialAd",
        "Unable to find type [ZavelEngine.dll]ZavelEngine.iOS.LocalNotification",
        "Unable to find type [ZavelEngine.dll]ZavelEngine.iOS.RemoteNotification",
    };
    // Comparing whole vectors checks the text, the order and the number at once: a repeated
    // message, or one for the optional class, would fail here.
    EXPECT_EQ(ios, expected);
    // Optional classes and the two serialization-callback methods are silent.
    EXPECT_EQ(CountContaining("Vector3"), 0u);
    EXPECT_EQ(CountContaining("OnAfterDeserialize"), 0u);
    EXPECT_EQ(CountContaining("OnBeforeSerialize"), 0u);
    EXPECT_EQ(CountContaining("ZavelEngine.iOS.OnDemandResourcesRequest"), 0u);
    // A method whose class is missing is reported as a missing method only.
    EXPECT_EQ(CountContaining("Unable to find type [ZavelEngine.dll]ZavelEngine.StackTraceUtility"), 0u);
    // The expected count is exactly one, so the missing class neither hides the method's error nor
    // makes it appear twice.
    EXPECT_EQ(CountContaining("Unable to find method SetProjectFolder in [ZavelEngine.dll]ZavelEngine.StackTraceUtility"), 1u);
}

TEST_F(CommonScriptingClassesTest, BuildsOnceRebuildsFromTheBuilderListAndAfterRelease)
{
    // Peek only returns the current table and does not build one, unlike the Get call that
    // follows.
    EXPECT_EQ(PeekCommonScriptingClasses(), nullptr);
    const CommonScriptingClasses* first = &GetCommonScriptingClasses();
    // The number of errors from one build serves as a build counter. Each build reports the same
    // misses again, so n builds leave n * perBuild messages.
    const size_t perBuild = g_Errors.size();
    ASSERT_GT(perBuild, 0u);
    EXPECT_EQ(&GetCommonScriptingClasses(), first);
    // The second access adds no message, so it returned the existing table without another
    // look-up.
    EXPECT_EQ(g_Errors.size(), perBuild);

    // The scripting manager's builder list rebuilds it (once: the callbacks were registered once).
    Scripting::RunCommonClassBuilders(nullptr);
    // Two builds so far: the first access and this run of the list. A builder registered twice
    // would have left 3 * perBuild.
    EXPECT_EQ(g_Errors.size(), 2 * perBuild);
    ASSERT_NE(PeekCommonScriptingClasses(), nullptr);
    EXPECT_EQ(PeekCommonScriptingClasses()->display, ClassOf<CommonTableStandIns::Display>());

    // Released, the next access builds a new table; the callbacks are not registered twice.
    Scripting::RunCommonClassReleasers();
    EXPECT_EQ(PeekCommonScriptingClasses(), nullptr);
    EXPECT_EQ(GetCommonScriptingClasses().display, ClassOf<CommonTableStandIns::Display>());
    // The third build comes from the access itself, since the releaser left no table behind.
    EXPECT_EQ(g_Errors.size(), 3 * perBuild);
    Scripting::RunCommonClassBuilders(nullptr);
    // This run shows whether the access after the release registered the builder again: with two
    // registrations the total would be 5 * perBuild and not 4.
    EXPECT_EQ(g_Errors.size(), 4 * perBuild);
}

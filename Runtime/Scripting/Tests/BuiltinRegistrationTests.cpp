// The generated start-up lists against what the build holds. The start-up path fills
// process-wide registries that the other tests of this binary set up for themselves, so the
// checks that run it do so in a child process of their own.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <unistd.h>
#include <set>
#include <string>
#include <vector>

#include "Platform/Vantix/VantixApi.h"
#include "Platform/Vantix/VantixInternalCalls.h"
#include "Runtime/Audio/AudioModule.h"
#include "Runtime/Core/Callbacks/CallbackArray.h"
#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/Objects/ClassRegistry.h"
#include "Runtime/Physics/MeshCollider.h"
#include "Runtime/Physics/PhysicsManager.h"
#include "Runtime/Physics/PrimitiveColliders.h"
#include "Runtime/Objects/ScriptingObjectHooks.h"
#include "Runtime/Scripting/CodeBehaviour.h"
#include "Runtime/Scripting/ScriptingManager.h"
#include "Runtime/Scripting/Startup/BuiltinRegistration.h"
#include "Runtime/Scripting/Startup/ClassQueueStub.h"

namespace
{
std::string ClassOfCall(const char* name)
{
    std::string s(name);
    s = s.substr(0, s.find("::"));
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return (char)std::tolower(c); });
    return s;
}

// The child's failures, on its standard error, which the parent shows when the child fails.
void PrintFailuresToStderr()
{
    const ::testing::TestResult* result = ::testing::UnitTest::GetInstance()->current_test_info()->result();
    for (int i = 0; i < result->total_part_count(); ++i)
    {
        const ::testing::TestPartResult& part = result->GetTestPartResult(i);
        if (part.failed())
            std::fprintf(stderr, "%s:%d: %s\n", part.file_name() ? part.file_name() : "", part.line_number(), part.message());
    }
}

// The messages logged while a start-up step runs (the child process's own).
std::vector<std::string> s_Logged;
void RecordLog(const char* message, const char*, int, bool) { s_Logged.emplace_back(message ? message : ""); }

// Runs `body` in a fresh copy of this test binary; the child's failed expectations fail it.
template<class Body> void InChildProcess(Body body)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            body();
            PrintFailuresToStderr();
            std::fflush(stderr);
            std::_Exit(::testing::Test::HasFailure() ? 1 : 0);
        },
        ::testing::ExitedWithCode(0), "");
}
} // namespace

TEST(BuiltinRegistration, InternalCallNamesAreWellFormedUniqueAndInClassOrder)
{
    ASSERT_GT(kBuiltinInternalCallCount, 0u);
    std::set<std::string> seen;
    for (size_t i = 0; i < kBuiltinInternalCallCount; ++i)
    {
        const std::string name = kBuiltinInternalCalls[i].name;
        SCOPED_TRACE(name);
        EXPECT_TRUE(seen.insert(name).second);
        EXPECT_EQ(name.find('('), std::string::npos);
        const size_t sep = name.find("::");
        ASSERT_NE(sep, std::string::npos);
        EXPECT_NE(name.find('.'), std::string::npos);
        EXPECT_LT(sep + 2, name.size());
        EXPECT_NE(kBuiltinInternalCalls[i].registrar, nullptr);
        if (i > 0)
        {
            EXPECT_LE(ClassOfCall(kBuiltinInternalCalls[i - 1].name), ClassOfCall(name.c_str()));
        }
    }
    std::set<int> ids;
    for (size_t i = 0; i < kBuiltinClassCount; ++i)
        EXPECT_TRUE(ids.insert(kBuiltinClasses[i].classID).second) << kBuiltinClasses[i].name;
}

TEST(BuiltinRegistration, TheStartUpPathRegistersEveryClassModuleAndInternalCallOfTheBuild)
{
    InChildProcess([] {
        EXPECT_EQ(Vantix::InternalCallCount(), 0u);
        InstallBuiltinRegistration();
        // Every listed name resolves, by itself and with a parameter list as managed code asks,
        // before the runtime starts.
        for (size_t i = 0; i < kBuiltinInternalCallCount; ++i)
        {
            const std::string name = kBuiltinInternalCalls[i].name;
            const void* fn = rt_lookup_internal_call(name.c_str());
            EXPECT_NE(fn, nullptr) << name;
            EXPECT_EQ(rt_lookup_internal_call((name + "(System.Int32)").c_str()), fn) << name;
        }
        EXPECT_EQ(Vantix::InternalCallCount(), kBuiltinInternalCallCount);
        char pattern[] = "/tmp/zavel-builtin-XXXXXX";
        const char* managed = mkdtemp(pattern);
        ASSERT_NE(managed, nullptr);
        const char* images[] = {"ZavelEngine.dll"};
        ASSERT_EQ(rt_write_managed_manifest(managed, images, 1), 1);
        ASSERT_TRUE(InitializeScriptingRuntime(managed, managed, 0, nullptr));
        std::filesystem::remove_all(managed);
        EXPECT_EQ(Vantix::InternalCallCount(), kBuiltinInternalCallCount);

        ClassRegistry::StaticInitialize();
        RegisterLogHandler(&RecordLog);
        RegisterBuiltinClasses();
        // Each class is queued once: a module that queues a class another module's list queues
        // too checks the queue first.
        for (const std::string& m : s_Logged)
            EXPECT_EQ(m.find("is already registered"), std::string::npos) << m;

        // Every class the libraries implement, unless its source keeps it out, plus Object.
        EXPECT_NE(ClassRegistry::FindClass(0), nullptr);
        size_t registered = 0;
        for (size_t i = 0; i < kBuiltinClassCount; ++i)
        {
            const BuiltinClassEntry& c = kBuiltinClasses[i];
            const ClassInfo* info = ClassRegistry::FindClass(c.classID);
            if (c.queuedBy == nullptr)
            {
                EXPECT_EQ(info, nullptr) << c.name << " is kept out of the registry by its source";
                continue;
            }
            ++registered;
            ASSERT_NE(info, nullptr) << c.name << " (" << c.source << ")";
            EXPECT_STREQ(info->name, c.name);
        }
        EXPECT_GT(registered, 30u);

        // Modules join the global lists when they are first raised, one entry per list each.
        GlobalCallbacks& callbacks = GlobalCallbacks::Get();
        EXPECT_EQ(callbacks.initialize.GetCount(), 0u);
        callbacks.RaiseInitialize();
        EXPECT_EQ(callbacks.initialize.GetCount(), kBuiltinModuleCount);
        EXPECT_EQ(callbacks.second.GetCount(), kBuiltinModuleCount);
        EXPECT_EQ(callbacks.cleanup.GetCount(), kBuiltinModuleCount);
        EXPECT_NE(GetIAudio(), nullptr);
        // The audio module's registration gave script behaviours their audio side.
        EXPECT_NE(GetCodeBehaviourAudioHooks().setFilterBypass, nullptr);
        EXPECT_NE(GetCodeBehaviourAudioHooks().deleteFilter, nullptr);
        // The scripting module's start-up installed the bridge's engine hooks.
        EXPECT_NE(GetScriptingObjectHooks().newGCHandle, nullptr);

        callbacks.RaiseCleanup();
        EXPECT_EQ(GetIAudio(), nullptr);
        EXPECT_EQ(GetScriptingObjectHooks().newGCHandle, nullptr);
        ClassRegistry::CallCleanupCallbacks();
        ShutdownScriptingRuntime();
    });
}

TEST(BuiltinRegistration, EachRegistrarRegistersExactlyTheNamesListedForIt)
{
    InChildProcess([] {
        std::vector<void (*)()> registrars;
        for (size_t i = 0; i < kBuiltinInternalCallCount; ++i)
            if (std::find(registrars.begin(), registrars.end(), kBuiltinInternalCalls[i].registrar) == registrars.end())
                registrars.push_back(kBuiltinInternalCalls[i].registrar);
        for (void (*registrar)() : registrars)
        {
            Vantix::ResetInternalCalls();
            registrar();
            size_t listed = 0;
            for (size_t i = 0; i < kBuiltinInternalCallCount; ++i)
            {
                if (kBuiltinInternalCalls[i].registrar != registrar)
                    continue;
                ++listed;
                EXPECT_NE(rt_lookup_internal_call(kBuiltinInternalCalls[i].name), nullptr) << kBuiltinInternalCalls[i].name;
            }
            // A name the registrar builds at run time would be registered but not listed.
            EXPECT_EQ(Vantix::InternalCallCount(), listed);
        }
    });
}

TEST(BuiltinRegistration, EachClassListQueuesItsClassesAndTheListOrderDoesNotMatter)
{
    InChildProcess([] {
        for (size_t q = 0; q < kBuiltinClassQueueCount; ++q)
        {
            ClassRegistry::StaticCleanup();
            ClassRegistry::StaticInitialize();
            kBuiltinClassQueues[q].function();
            ClassRegistry::RegisterAllQueued();
            for (size_t i = 0; i < kBuiltinClassCount; ++i)
            {
                if (kBuiltinClasses[i].queuedBy != nullptr && std::string(kBuiltinClasses[i].queuedBy) == kBuiltinClassQueues[q].name)
                {
                    EXPECT_NE(ClassRegistry::FindClass(kBuiltinClasses[i].classID), nullptr)
                        << kBuiltinClasses[i].name << " by " << kBuiltinClassQueues[q].name;
                }
            }
        }

        auto registeredIDs = [](bool reversed) {
            ClassRegistry::StaticCleanup();
            ClassRegistry::StaticInitialize();
            for (size_t q = 0; q < kBuiltinClassQueueCount; ++q)
                kBuiltinClassQueues[reversed ? kBuiltinClassQueueCount - 1 - q : q].function();
            ClassRegistry::RegisterAllQueued();
            std::vector<int> ids;
            for (int id = 0; id < ClassRegistry::kClassIDRange; ++id)
                if (ClassRegistry::FindClass(id) != nullptr)
                    ids.push_back(id);
            return ids;
        };
        const std::vector<int> forward = registeredIDs(false);
        EXPECT_EQ(registeredIDs(true), forward);
        EXPECT_EQ(forward.front(), 0); // Object
    });
}

namespace
{
struct StubBase
{
    static void InitializeClass() {}
    static void CleanupClass() {}
};
struct StubInherits : StubBase
{
    typedef StubBase Super;
};
struct StubOwn : StubBase
{
    typedef StubBase Super;
    static void InitializeClass() {}
    static void PostInitializeClass() {}
};
} // namespace

// A stub passes the callbacks a class declares itself; inherited ones are its base's to queue.
TEST(BuiltinRegistration, AStubQueuesOnlyTheClassCallbacksTheClassDeclaresItself)
{
    using namespace BuiltinClassQueue;
    EXPECT_EQ(OwnInitializeClass<StubBase>(), &StubBase::InitializeClass);
    EXPECT_EQ(OwnCleanupClass<StubBase>(), &StubBase::CleanupClass);
    EXPECT_EQ(OwnPostInitializeClass<StubBase>(), nullptr);
    EXPECT_EQ(OwnInitializeClass<StubInherits>(), nullptr);
    EXPECT_EQ(OwnCleanupClass<StubInherits>(), nullptr);
    EXPECT_EQ(OwnInitializeClass<StubOwn>(), &StubOwn::InitializeClass);
    EXPECT_EQ(OwnPostInitializeClass<StubOwn>(), &StubOwn::PostInitializeClass);
    EXPECT_EQ(OwnCleanupClass<StubOwn>(), nullptr);
    // What the physics list queues by hand for the same classes.
    EXPECT_EQ(OwnInitializeClass<Collider>(), &Collider::InitializeClass);
    EXPECT_EQ(OwnInitializeClass<BoxCollider>(), nullptr);
    EXPECT_EQ(OwnInitializeClass<MeshCollider>(), &MeshCollider::InitializeClass);
    EXPECT_EQ(OwnCleanupClass<PhysicsManager>(), &PhysicsManager::CleanupClass);
    EXPECT_EQ(OwnPostInitializeClass<PhysicsManager>(), nullptr);
}

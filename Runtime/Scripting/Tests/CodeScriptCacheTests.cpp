// The per-class method cache: the kind of script, the method table and its signature checks,
// sharing and release, and the registry under concurrent use.
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "Platform/Vantix/VantixMetadata.h"
#include "Runtime/Objects/MessageHandler.h"
#include "Runtime/Scripting/CodeScriptCache.h"
#include "Runtime/Scripting/CommonScriptingClasses.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/Scripting/ScriptingInvocation.h"
#include "Runtime/Scripting/Tests/ScriptBindingTestClasses.h"

using namespace Vantix;

namespace Fleet
{
// Receivers of a message whose parameter is an engine class (OnParticleCollision passes the
// GameObject it hit): the declared class must be that class or one of its bases.
struct HitByGameObject : ScriptingTest::CodeBehaviour
{
    VANTIX_OBJECT(HitByGameObject);
    void OnParticleCollision(Ref<ScriptingTest::GameObject>) {}
};
// Declares a base of the class that is sent. A GameObject fits such a parameter, so the method
// must be accepted.
struct HitByObject : ScriptingTest::CodeBehaviour
{
    VANTIX_OBJECT(HitByObject);
    void OnParticleCollision(Ref<ScriptingTest::EngineObject>) {}
};
// Declares an engine class that is neither GameObject nor one of its bases, so its collision
// method must be refused. It also carries a second faulty method, for the check of the parameter
// count.
struct HitByTransform : ScriptingTest::CodeBehaviour
{
    VANTIX_OBJECT(HitByTransform);
    void OnParticleCollision(Ref<ScriptingTest::Transform>) {}
    void OnRenderImage(Ref<System::Object>) {} // needs two textures
};

// The remote-call attribute of the engine assembly, and a script with remote calls.
struct RPC : System::Attribute
{
    VANTIX_OBJECT(RPC);
};
// Together the three methods cover the choices the registration has to make: an instance method
// with the attribute, one without it, and a static one with it.
struct Dispatcher : ScriptingTest::CodeBehaviour
{
    VANTIX_OBJECT(Dispatcher);
    void CallCab() {}
    void Idle() {}
    static void Broadcast() {}
};
// Adds a remote call of its own, so that the order between a class and its base can be seen.
struct BranchDispatcher : Dispatcher
{
    VANTIX_OBJECT(BranchDispatcher);
    void CallLimo() {}
};
} // namespace Fleet

VANTIX_DEFINE(Fleet::HitByGameObject, ScriptingTest::CodeBehaviour, "Assembly-CSharp.dll", "Fleet", "HitByGameObject", kTypePublic)
{
    VANTIX_METHOD(OnParticleCollision);
}
VANTIX_DEFINE(Fleet::HitByObject, ScriptingTest::CodeBehaviour, "Assembly-CSharp.dll", "Fleet", "HitByObject", kTypePublic)
{
    VANTIX_METHOD(OnParticleCollision);
}
VANTIX_DEFINE(Fleet::HitByTransform, ScriptingTest::CodeBehaviour, "Assembly-CSharp.dll", "Fleet", "HitByTransform", kTypePublic)
{
    VANTIX_METHOD(OnParticleCollision);
    VANTIX_METHOD(OnRenderImage);
}
// Unlike the scripts around it, the attribute is placed in the engine's assembly and namespace,
// where the table of common classes looks for it.
VANTIX_DEFINE(Fleet::RPC, System::Attribute, "ZavelEngine.dll", "ZavelEngine", "RPC", kTypePublic | kTypeSealed) {}
VANTIX_DEFINE(Fleet::Dispatcher, ScriptingTest::CodeBehaviour, "Assembly-CSharp.dll", "Fleet", "Dispatcher", kTypePublic)
{
    VANTIX_METHOD(CallCab).MethodAttr<Fleet::RPC>();
    VANTIX_METHOD(Idle);
    VANTIX_METHOD(Broadcast).MethodAttr<Fleet::RPC>(); // static: not a remote call
}
VANTIX_DEFINE(Fleet::BranchDispatcher, Fleet::Dispatcher, "Assembly-CSharp.dll", "Fleet", "BranchDispatcher", kTypePublic)
{
    VANTIX_METHOD(CallLimo).MethodAttr<Fleet::RPC>();
}

class CodeScriptCacheTests : public ScriptingFixture
{
protected:
    void SetUp() override
    {
        ScriptingFixture::SetUp();
        Fleet::RegisterClasses();
    }
    // The method table begins with the common slots, followed by one slot for each message in id
    // order. Message id 2, for example, lies at kScriptCommonSlotCount + 2. An unknown name gives
    // -1, which must not be used as a slot.
    static int MessageSlot(const char* name)
    {
        MessageHandler& handler = GetMessageHandler();
        for (int id = 0; id < handler.GetMessageCount(); ++id)
            if (strcmp(handler.MessageName(id), name) == 0)
                return kScriptCommonSlotCount + id;
        return -1;
    }
};

TEST_F(CodeScriptCacheTests, ScriptTypeOfEachKindOfClass)
{
    struct Case
    {
        RtClass* klass;
        int type;
    };
    const Case cases[] = {
        {ClassOf<Fleet::Cab>(), kScriptTypeCodeBehaviourDerived},
        {ClassOf<Fleet::FareTable>(), kScriptTypeScriptableObjectDerived},
        {ClassOf<Fleet::AbstractCab>(), kScriptTypeClassIsAbstract},
        {ClassOf<Fleet::Depot>(), kScriptTypeNothingDerived},
        {nullptr, kScriptTypeScriptMissing},
    };
    for (const Case& c : cases)
    {
        // Even a null or unusable class gets a cache, which carries the reason in its type.
        CodeScriptCache* cache = GetOrCreateCodeScriptCache(c.klass, nullptr);
        EXPECT_EQ(cache->scriptType, c.type) << (c.klass ? c.klass->name : "null");
        // The error types are the negative ones, so the sign alone decides both validity and
        // whether a method table was filled.
        EXPECT_EQ(IsValidScriptType(cache->scriptType), c.type >= 0);
        EXPECT_EQ(cache->methods.empty(), c.type < 0);
        // Each row gives its cache back, which is what lets the registry count reach zero below.
        CodeScriptCache::Release(cache);
    }
    EXPECT_EQ(GetCodeScriptCacheKey(nullptr), "ClassNotFound");
    // The key joins assembly, namespace and class with colons, and the assembly name loses its
    // ".dll" ending.
    EXPECT_EQ(GetCodeScriptCacheKey(ClassOf<Fleet::Cab>()), "Assembly-CSharp:Fleet:Cab");
    EXPECT_EQ(GetRegisteredScriptCacheCount(), 0u);
    EXPECT_EQ(GetScriptTypeErrorMessage(kScriptTypeClassIsAbstract, "Fleet.AbstractCab"),
              "The class named 'Fleet.AbstractCab' is abstract. The script class can't be abstract!");
    // An empty class name is replaced by 'Unknown', so the message still reads as a sentence.
    EXPECT_EQ(GetScriptTypeErrorMessage(kScriptTypeNothingDerived, ""),
              "The class named 'Unknown' is not derived from CodeBehaviour or ScriptableObject!");
}

TEST_F(CodeScriptCacheTests, MethodTableKeepsValidMethodsAndReportsTheRestOnce)
{
    // Made before the cache, because the faulty methods are reported while the table is being
    // built.
    LogRecorder log;
    CodeScriptCache* cache = GetOrCreateCodeScriptCache(ClassOf<Fleet::Cab>(), nullptr);
    ASSERT_EQ(cache->scriptType, kScriptTypeCodeBehaviourDerived);
    EXPECT_NE(cache->GetMethod(kScriptSlotUpdate), nullptr);
    EXPECT_NE(cache->GetMethod(kScriptSlotOnEnable), nullptr);
    // A coroutine Start lands in the coroutine slot only, without a message.
    EXPECT_EQ(cache->GetMethod(kScriptSlotStart), nullptr);
    EXPECT_NE(cache->GetMethod(kScriptSlotCoroutineStart), nullptr);
    EXPECT_EQ(cache->GetMethod(kScriptSlotLateUpdate), nullptr);
    EXPECT_EQ(cache->GetMethod(kScriptSlotAwake), nullptr);
    EXPECT_EQ(cache->GetMethod(kScriptSlotFixedUpdate), nullptr); // static
    EXPECT_EQ(log.Count("Script error (Cab): LateUpdate() can not take parameters."), 1);
    EXPECT_EQ(log.Count("Script error (Cab): Awake() can not be a coroutine."), 1);
    // No complaint about Start may appear: unlike Awake, it is allowed to be a coroutine.
    EXPECT_EQ(log.Count("Start()"), 0);

    // Message slots: the parameter must fit the message's parameter kind.
    EXPECT_NE(cache->GetMethod(MessageSlot("OnCollisionEnter")), nullptr);
    EXPECT_NE(cache->GetMethod(MessageSlot("OnCollisionStay")), nullptr);
    EXPECT_EQ(cache->GetMethod(MessageSlot("OnCollisionExit")), nullptr);
    EXPECT_EQ(log.Count("Script error: OnCollisionExit\nThis message parameter has to be of type: \nThe message will be ignored."), 1);
    // The three are LateUpdate, Awake and OnCollisionExit. The total shows that the static
    // FixedUpdate is left out without a word.
    EXPECT_EQ(log.messages.size(), 3u);

    // A second user shares the cache and no message is repeated.
    CodeScriptCache* again = GetOrCreateCodeScriptCache(ClassOf<Fleet::Cab>(), nullptr);
    EXPECT_EQ(again, cache);
    EXPECT_EQ(log.messages.size(), 3u);
    CodeScriptCache::Release(again);
    CodeScriptCache::Release(cache);
    EXPECT_EQ(GetRegisteredScriptCacheCount(), 0u);
}

TEST_F(CodeScriptCacheTests, DerivedOverrideWinsInTheTable)
{
    CodeScriptCache* cab = GetOrCreateCodeScriptCache(ClassOf<Fleet::Cab>(), nullptr);
    CodeScriptCache* limo = GetOrCreateCodeScriptCache(ClassOf<Fleet::LimoCab>(), nullptr);
    EXPECT_NE(limo, cab);
    ASSERT_NE(limo->GetMethod(kScriptSlotOnEnable), nullptr);
    // Cab has an OnEnable as well, so a slot that is merely filled would prove nothing; the
    // declaring class shows that the override was taken.
    EXPECT_EQ(Scripting::GetMethodDeclaringClass(limo->GetMethod(kScriptSlotOnEnable)), ClassOf<Fleet::LimoCab>());
    // LimoCab inherits Update unchanged, so both tables must hold the very same method.
    EXPECT_EQ(limo->GetMethod(kScriptSlotUpdate), cab->GetMethod(kScriptSlotUpdate));
    CodeScriptCache::Release(cab);
    CodeScriptCache::Release(limo);
}

TEST_F(CodeScriptCacheTests, LastReleaseRemovesTheCacheAndTheNextUserBuildsAgain)
{
    CodeScriptCache* first = GetOrCreateCodeScriptCache(ClassOf<Fleet::Cab>(), nullptr);
    CodeScriptCache* second = GetOrCreateCodeScriptCache(ClassOf<Fleet::Cab>(), nullptr);
    EXPECT_EQ(first->refCount.load(), 3); // two users and the registry
    CodeScriptCache::Release(first);
    // One user is left, so the cache must stay. The next release leaves only the registry's
    // reference, and the entry is removed.
    EXPECT_EQ(GetRegisteredScriptCacheCount(), 1u);
    CodeScriptCache::Release(second);
    EXPECT_EQ(GetRegisteredScriptCacheCount(), 0u);
    // Made only now, so the report from the first build is not counted and the single hit must
    // come from the rebuild.
    LogRecorder log;
    CodeScriptCache* third = GetOrCreateCodeScriptCache(ClassOf<Fleet::Cab>(), nullptr);
    EXPECT_EQ(log.Count("can not take parameters"), 1); // built again, so reported again
    CodeScriptCache::Release(third);
}

// Two classes whose keys share a hash must not share a cache: the registry compares the class.
TEST_F(CodeScriptCacheTests, ACacheOfAnotherClassUnderTheSameHashIsNotUsed)
{
    const std::string cabKey = GetCodeScriptCacheKey(ClassOf<Fleet::Cab>());
    // Stands in for a real hash collision: the cache is filed under Cab's key and hash, but its
    // class is Depot.
    CodeScriptCache* impostor = CodeScriptCache::Build(cabKey.c_str(), ClassOf<Fleet::Depot>(), nullptr);
    ASSERT_EQ(impostor->nameHash, HashCodeScriptCacheKey(cabKey));
    // This extra reference belongs to the test and is given back by the release at the end.
    CodeScriptCache::Retain(impostor); // the registry keeps the creator's reference
    CodeScriptCache* cab = GetOrCreateCodeScriptCache(ClassOf<Fleet::Cab>(), nullptr);
    EXPECT_NE(cab, impostor);
    EXPECT_EQ(cab->klass, ClassOf<Fleet::Cab>());
    EXPECT_EQ(cab->scriptType, kScriptTypeCodeBehaviourDerived);
    // The request for Cab must not have replaced the other entry. Both now stand under one hash
    // and are told apart by class.
    EXPECT_EQ(FindRegisteredScriptCache(impostor->nameHash, ClassOf<Fleet::Depot>()), impostor);
    EXPECT_EQ(GetRegisteredScriptCacheCount(), 2u);
    CodeScriptCache::Release(cab);
    CodeScriptCache::Release(impostor);
    EXPECT_EQ(GetRegisteredScriptCacheCount(), 0u);
}

// Threads taking and dropping the cache of one class: every cache handed out is alive and of
// that class, and nothing is left registered afterwards.
TEST_F(CodeScriptCacheTests, TakingAndReleasingFromManyThreadsNeverHandsOutAFreedCache)
{
    RtClass* cab = ClassOf<Fleet::Cab>();
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            // With four threads making 300 rounds each, the count often falls to the last user
            // just as another thread asks. A lookup that took a cache already being removed would
            // show up in the check below.
            for (int i = 0; i < 300; ++i)
            {
                CodeScriptCache* c = GetOrCreateCodeScriptCache(cab, nullptr);
                // While this thread holds the cache, the count covers at least its own reference
                // and the registry's, so a value under 2 means the cache was dropped too early.
                // The class and the Update slot show that the table is the right one and complete.
                if (c->klass != cab || c->refCount.load() < 2 || c->GetMethod(kScriptSlotUpdate) == nullptr)
                    wrong.fetch_add(1);
                CodeScriptCache::Release(c);
            }
        });
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(GetRegisteredScriptCacheCount(), 0u);
}

TEST_F(CodeScriptCacheTests, SignatureCheckNamesTheRequiredTypes)
{
    LogRecorder log;
    ScriptingMethod lateUpdate = Scripting::FindMethod(ClassOf<Fleet::Cab>(), "LateUpdate", 1, 0);
    RtClass* types[2] = {ClassOf<float>(), ClassOf<int32_t>()};
    // LateUpdate has one parameter and two are asked for. The count is judged first, so this
    // message speaks of the number and says nothing about types.
    EXPECT_FALSE(CheckScriptMethodParameters(lateUpdate, ClassOf<Fleet::Cab>(), types, 2, nullptr));
    EXPECT_EQ(log.Count("Script error (Cab): LateUpdate.\nThe function must have exactly 2 parameters.\nThe function will be ignored."), 1);
    // Now the count fits, but the first wanted type is float while the method takes an int32_t.
    // The message names the type by its managed name, Single.
    EXPECT_FALSE(CheckScriptMethodParameters(lateUpdate, ClassOf<Fleet::Cab>(), types, 1, nullptr));
    EXPECT_EQ(log.Count("Script error(Cab): LateUpdate.\nThe function parameters have to be of type: Single.\nThe function will be ignored."), 1);
    // Moving one entry along leaves int32_t as the only wanted type, which matches.
    EXPECT_TRUE(CheckScriptMethodParameters(lateUpdate, ClassOf<Fleet::Cab>(), types + 1, 1, nullptr));
}

TEST_F(CodeScriptCacheTests, EngineClassMessageParameterMustBeTheSentClassOrABase)
{
    const int slot = MessageSlot("OnParticleCollision");
    // Stops here if the message is unknown, since -1 would be used as a slot below.
    ASSERT_GE(slot, 0);
    struct Case
    {
        RtClass* klass;
        bool accepted;
    };
    const Case cases[] = {
        {ClassOf<Fleet::HitByGameObject>(), true},
        {ClassOf<Fleet::HitByObject>(), true},
        {ClassOf<Fleet::HitByTransform>(), false},
    };
    for (const Case& c : cases)
    {
        LogRecorder log;
        CodeScriptCache* cache = GetOrCreateCodeScriptCache(c.klass, nullptr);
        EXPECT_EQ(cache->GetMethod(slot) != nullptr, c.accepted) << c.klass->name;
        EXPECT_EQ(log.Count("Script error: OnParticleCollision\nThis message parameter has to be of type: GameObject\nThe message will be "
                            "ignored."),
                  c.accepted ? 0 : 1)
            << c.klass->name;
        CodeScriptCache::Release(cache);
    }

    // A validated slot refuses a wrong parameter count and names the count it wants.
    LogRecorder log;
    // The loop released its cache for this class, so this call builds it again and its errors are
    // logged anew, into the recorder made just above.
    CodeScriptCache* cache = GetOrCreateCodeScriptCache(ClassOf<Fleet::HitByTransform>(), nullptr);
    EXPECT_EQ(cache->GetMethod(kScriptSlotRenderImage), nullptr);
    EXPECT_EQ(log.Count("Script error (HitByTransform): OnRenderImage.\nThe function must have exactly 2 parameters.\nThe function will be "
                        "ignored."),
              1);
    CodeScriptCache::Release(cache);
}

namespace
{
// The hook is a plain function pointer without room for a context, so the names are collected
// here. The test has to clear the list before use.
std::vector<std::string> s_RemoteCalls;
void RecordRemoteCall(const char* name) { s_RemoteCalls.push_back(name); }
} // namespace

TEST_F(CodeScriptCacheTests, RemoteCallHookHearsEveryAttributedInstanceMethodOfEachBuild)
{
    ClassOf<Fleet::RPC>();
    BuildCommonScriptingClasses(nullptr); // the attribute class exists only from now on
    ASSERT_EQ(GetCommonScriptingClasses().rpc, ClassOf<Fleet::RPC>());
    s_RemoteCalls.clear();
    SetRPCMethodRegistrationCallback(&RecordRemoteCall);

    CodeScriptCache* branch = GetOrCreateCodeScriptCache(ClassOf<Fleet::BranchDispatcher>(), nullptr);
    // Idle is missing because it has no attribute, and Broadcast because it is static.
    EXPECT_EQ(s_RemoteCalls, (std::vector<std::string>{"CallLimo", "CallCab"})); // own methods, then the base's
    CodeScriptCache* again = GetOrCreateCodeScriptCache(ClassOf<Fleet::BranchDispatcher>(), nullptr);
    EXPECT_EQ(s_RemoteCalls.size(), 2u); // a shared cache is not built again

    // Taken out so that the next build runs without a hook. It also keeps later tests from adding
    // to the list.
    SetRPCMethodRegistrationCallback(nullptr);
    CodeScriptCache* base = GetOrCreateCodeScriptCache(ClassOf<Fleet::Dispatcher>(), nullptr);
    // This cache is newly built and CallCab has the attribute, so with the hook still set the list
    // would have grown to three.
    EXPECT_EQ(s_RemoteCalls.size(), 2u);
    CodeScriptCache::Release(branch);
    // The same cache as the one released before it, but with a reference of its own, so both
    // releases are needed.
    CodeScriptCache::Release(again);
    CodeScriptCache::Release(base);
}

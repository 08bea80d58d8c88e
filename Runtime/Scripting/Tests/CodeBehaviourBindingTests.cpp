// A script behaviour and its managed instance: binding through the script asset, connection of
// the wrapper, the warnings of unusable scripts and a constructor that throws.
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "Platform/Vantix/VantixMetadata.h"
#include "Runtime/Objects/ClassRegistry.h"
#include "Runtime/Objects/GameObject.h"
#include "Runtime/Objects/PersistentObjectProvider.h"
#include "Runtime/Scripting/CodeBehaviour.h"
#include "Runtime/Scripting/ScriptingInvocation.h"
#include "Runtime/Scripting/CodeScriptCache.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/Scripting/ScriptingManager.h"
#include "Runtime/Scripting/Tests/ScriptBindingTestClasses.h"
#include "Runtime/Serialization/SafeReadTransfer.h"
#include "Runtime/Serialization/ScriptBehaviourLoadHooks.h"
#include "Runtime/Serialization/StreamWriteTransfer.h"
#include "Runtime/Serialization/TypeTreeTransfer.h"

using namespace Vantix;

// Registers the Fleet classes before each test, so that scripts can find them by name. The
// behaviours made here get no game object, which matters for the missing-script warnings further
// down.
class CodeBehaviourBindingTests : public ScriptingFixture
{
protected:
    void SetUp() override
    {
        ScriptingFixture::SetUp();
        Fleet::RegisterClasses();
    }
    CodeScript* MakeScript(const char* className, const char* nameSpace = "Fleet")
    {
        // The asset receives only names; the class behind them can be asked for after activation.
        // A name without a class still gives a usable asset, which is how the missing-script cases
        // are made.
        CodeScript* script = Make<CodeScript>(className);
        script->Init("", className, nameSpace, "Assembly-CSharp.dll", false);
        script->PostLoadActivate(4);
        return script;
    }
    CodeBehaviour* MakeBehaviour(CodeScript* script)
    {
        CodeBehaviour* b = Make<CodeBehaviour>();
        b->SetScript(PPtr<CodeScript>(script));
        return b;
    }
};

TEST_F(CodeBehaviourBindingTests, TheScriptGivesTheBehaviourAConstructedInstance)
{
    CodeScript* script = MakeScript("Cab");
    EXPECT_EQ(script->GetClass(), ClassOf<Fleet::Cab>());
    EXPECT_EQ(script->GetScriptFullClassName(), "Fleet.Cab");
    CodeBehaviour* behaviour = MakeBehaviour(script);
    // The managed instance is the Fleet::Cab object itself, so the cast gives direct access to its
    // fields.
    auto* cab = reinterpret_cast<Fleet::Cab*>(behaviour->GetInstance());
    ASSERT_NE(cab, nullptr);
    EXPECT_EQ(cab->klass, ClassOf<Fleet::Cab>());
    EXPECT_EQ(cab->speed, 3); // the parameterless constructor ran
    // The link runs both ways: the instance holds the behaviour's address and id, and the
    // behaviour holds the instance through a garbage collector handle.
    EXPECT_EQ(cab->m_CachedPtr, behaviour);
    EXPECT_EQ(cab->m_InstanceID, behaviour->GetInstanceID());
    EXPECT_NE(behaviour->GetCachedGCHandle(), 0u);
    // Asking for the behaviour's wrapper must lead to the script instance, not to a second managed
    // object for the same behaviour.
    EXPECT_EQ(Scripting::GetOrCreateScriptingObject(behaviour), reinterpret_cast<ScriptingObjectPtr>(cab));
    EXPECT_EQ(behaviour->GetScriptCache(), script->GetScriptCache());
    EXPECT_NE(behaviour->GetMethod(kScriptSlotUpdate), nullptr);
    EXPECT_EQ(behaviour->GetScriptClassName(), "Cab");
    EXPECT_EQ(behaviour->GetScriptFullClassName(), "Fleet.Cab");

    // The same script again changes nothing; the instance survives a collection through its handle.
    cab->speed = 40;
    // The value 40 differs from the 3 the constructor sets, so an instance rebuilt by this call
    // would be noticed even if it landed at the same address.
    behaviour->SetScript(PPtr<CodeScript>(script));
    CollectGarbage();
    EXPECT_EQ(reinterpret_cast<Fleet::Cab*>(behaviour->GetInstance()), cab);
    EXPECT_EQ(cab->speed, 40);

    // Another script rebuilds: a new instance, and the old one reads as destroyed.
    CodeScript* limo = MakeScript("LimoCab");
    behaviour->SetScript(PPtr<CodeScript>(limo));
    EXPECT_EQ(cab->m_CachedPtr, nullptr);
    ASSERT_NE(behaviour->GetInstance(), nullptr);
    // The class is compared as well, because a pointer that is not null could still be the old
    // Cab.
    EXPECT_EQ(Scripting::GetObjectClass(behaviour->GetInstance()), ClassOf<Fleet::LimoCab>());
}

namespace
{
// A behaviour stored with two of its script fields under names they had before.
struct StoredCab
{
    // The stored 77 and 5 differ from the 3 and 0 of a fresh Cab, so each field shows afterwards
    // whether the read reached it.
    int32_t formerSpeed = 77;
    int32_t formerUpdates = 5;
    static const char* GetTypeString() { return "CodeBehaviour"; }
    template<class T> void Transfer(T& t)
    {
        t.Transfer(formerSpeed, "formerSpeed");
        t.Transfer(formerUpdates, "formerUpdates");
    }
};

// Clears the rename table in its destructor, so the entries also go when a failed ASSERT leaves
// the test early. Otherwise they would stay in force for the tests that follow.
struct RenameScope
{
    ~RenameScope() { ClearRenamedFields(); }
};
} // namespace

TEST_F(CodeBehaviourBindingTests, AConvertingReadTakesOldFieldNamesOfTheScriptClass)
{
    RenameScope renames;
    // Renames are looked up by class name. This entry belongs to the script class and must apply
    // to the script's fields; the next one is filed under the engine class and must not.
    RegisterRenamedField("Cab", "formerSpeed", "speed");
    RegisterRenamedField("CodeBehaviour", "formerUpdates", "updates"); // the behaviour's, not the script's
    CodeBehaviour* behaviour = MakeBehaviour(MakeScript("Cab"));
    auto* cab = reinterpret_cast<Fleet::Cab*>(behaviour->GetInstance());
    ASSERT_NE(cab, nullptr);

    StoredCab stored;
    TypeTree tree;
    // The type tree and the bytes both come from the same Transfer method, so the tree describes
    // exactly what is written below.
    BuildTypeTreeForStruct(stored, tree, 0);
    dynamic_array<uint8_t> bytes(kMemTempAlloc);
    MemoryCacheWriter sink(bytes);
    StreamWriteTransfer writer;
    writer.SetupWrite(0, &sink);
    writer.Transfer(stored, "Base");
    // Writing has to be completed before the byte array is handed to the reader, whose source is
    // set up with the array's final address and size.
    writer.CompleteWriting();
    MemoryCacherRead source(bytes.data(), bytes.size(), 64);
    SafeReadTransfer transfer;
    transfer.SetupRead(tree.Root(), &source, 0, bytes.size(), 0, kMemTempAlloc);
    // The read matches stored fields to script fields by name. The stored formerSpeed reaches
    // speed through the Cab entry and makes it 77, while formerUpdates finds no rename for Cab and
    // leaves updates at 0 instead of 5.
    behaviour->TransferSafeRead(transfer);

    // A stored field that nothing claims is passed over; it must not count as a read error.
    EXPECT_FALSE(transfer.GetCache().HasError());
    EXPECT_EQ(cab->speed, 77);
    EXPECT_EQ(cab->updates, 0);
}

TEST_F(CodeBehaviourBindingTests, BehavioursOfOneClassShareTheCacheUntilTheLastIsDestroyed)
{
    CodeScript* script = MakeScript("Cab");
    CodeBehaviour* a = MakeBehaviour(script);
    CodeBehaviour* b = MakeBehaviour(script);
    CodeScriptCache* cache = script->GetScriptCache();
    EXPECT_EQ(a->GetScriptCache(), cache);
    EXPECT_EQ(cache->refCount.load(), 4); // script, two behaviours, the registry
    // The instance is fetched first because the behaviour cannot be asked for it once it is freed.
    ScriptingObjectPtr instanceA = a->GetInstance();
    Object::DestroyAndFree(a);
    EXPECT_EQ(reinterpret_cast<EngineObjectWrapper*>(instanceA)->m_CachedPtr, nullptr);
    Object::DestroyAndFree(b);
    // Each destruction gives back one of the four references. After the script's only the
    // registry's own is left, and that one must not keep the cache registered.
    Object::DestroyAndFree(script);
    EXPECT_EQ(GetRegisteredScriptCacheCount(), 0u);
}

TEST_F(CodeBehaviourBindingTests, UnusableScriptsLeaveTheBehaviourWithoutInstanceAndWarn)
{
    struct Case
    {
        const char* className;
        const char* warning;
    };
    const Case cases[] = {
        {"AbstractCab", "The class named 'Fleet.AbstractCab' is abstract. The script class can't be abstract!"},
        {"Depot", "The class named 'Fleet.Depot' is not derived from CodeBehaviour or ScriptableObject!"},
        {"NoSuchCab", "The referenced script on this Behaviour is missing!"},
    };
    for (const Case& c : cases)
    {
        // A fresh recorder for each row, made before the script and the behaviour, so the count of
        // one covers everything that row logs and nothing from the row before.
        LogRecorder log;
        CodeScript* script = MakeScript(c.className);
        CodeBehaviour* behaviour = MakeBehaviour(script);
        EXPECT_EQ(behaviour->GetInstance(), nullptr) << c.className;
        // Without a usable class the behaviour also has no method table, so code that calls script
        // methods must expect null here.
        EXPECT_EQ(behaviour->GetMethods(), nullptr) << c.className;
        EXPECT_EQ(log.Count(c.warning), 1) << c.className;
    }
    // Asking again for the same missing script names the behaviour's game object.
    LogRecorder log;
    CodeScript* missing = MakeScript("NoSuchCab");
    // MakeBehaviour already sets the script once, and that first attempt logs the shorter text
    // seen in the last row above. Only the repeated call below gives the text with the game
    // object, hence a count of one. The name reads '<null>' because this behaviour has no game
    // object.
    CodeBehaviour* behaviour = MakeBehaviour(missing);
    behaviour->SetScript(PPtr<CodeScript>(missing));
    EXPECT_EQ(log.Count("The referenced script on this Behaviour (Game Object '<null>') is missing!"), 1);
}

TEST_F(CodeBehaviourBindingTests, AThrowingConstructorLeavesTheInstanceBoundAndIsLoggedOnce)
{
    // The recorder must exist before the behaviour is made, since the constructor runs, and
    // throws, while the script is being set.
    LogRecorder log;
    CodeScript* script = MakeScript("BrokenCab");
    CodeBehaviour* behaviour = MakeBehaviour(script);
    ASSERT_NE(behaviour->GetInstance(), nullptr);
    // The exception does not undo the binding: the instance still points to its behaviour and the
    // method table is in place.
    EXPECT_EQ(Scripting::GetCachedPtrFromWrapper(behaviour->GetInstance()), behaviour);
    EXPECT_EQ(log.Count("no fuel"), 1);
    EXPECT_NE(behaviour->GetMethods(), nullptr);
}

TEST_F(CodeBehaviourBindingTests, AScriptableObjectIsNamedByItself)
{
    CodeBehaviour* table = Make<CodeBehaviour>();
    // The class is given directly here, without a script asset in between, and the instance is
    // still built by its constructor, as baseFare shows.
    table->SetScriptingClass(ClassOf<Fleet::FareTable>());
    ASSERT_NE(table->GetInstance(), nullptr);
    EXPECT_EQ(reinterpret_cast<Fleet::FareTable*>(table->GetInstance())->baseFare, 250);
    EXPECT_EQ(table->GetScriptType(), kScriptTypeScriptableObjectDerived);
    // No game object exists that could supply a name, so the text read back must come from the
    // object itself.
    table->SetName("Tariffs");
    EXPECT_STREQ(table->GetName(), "Tariffs");
}

TEST_F(CodeBehaviourBindingTests, WrappersOfEngineObjectsAreMadeOnceAndFollowTheClassTable)
{
    GameObject* go = Make<GameObject>("Taxi");
    ScriptingObjectPtr wrapper = Scripting::GetOrCreateScriptingObject(go);
    ASSERT_NE(wrapper, nullptr);
    EXPECT_EQ(Scripting::GetObjectClass(wrapper), ClassOf<ScriptingTest::GameObject>());
    EXPECT_EQ(Scripting::GetOrCreateScriptingObject(go), wrapper);
    // The lookup by id must end at the wrapper already made, just as the lookup by object does.
    EXPECT_EQ(Scripting::GetScriptingObjectForInstanceID(go->GetInstanceID()), wrapper);
    EXPECT_EQ(Scripting::GetInstanceIDFromWrapper(wrapper), go->GetInstanceID());
    // A class without its own managed class gets its nearest wrapped base's.
    EXPECT_EQ(m_Manager->GetManagedClassForClassID(Behaviour::kClassID), ClassOf<ScriptingTest::Behaviour>());
    // CodeScript has no managed class of its own, so the search goes up its bases and ends at the
    // general EngineObject.
    EXPECT_EQ(m_Manager->GetManagedClassForClassID(CodeScript::kClassID), ClassOf<ScriptingTest::EngineObject>());
    EXPECT_EQ(m_Manager->FindClassID(ClassOf<ScriptingTest::GameObject>()), GameObject::kClassID);
    // The reverse lookup also accepts built-in value types and answers with their kind constants
    // instead of an engine class id.
    EXPECT_EQ(m_Manager->FindClassID(ClassOf<bool>()), kScriptingKindBoolean);
    EXPECT_EQ(m_Manager->FindClassID(ClassOf<float>()), kScriptingKindSingle);
    EXPECT_EQ(m_Manager->FindClassID(ClassOf<int32_t>()), kScriptingKindInt32);
    // A behaviour's wrapper is its script instance, never a plain wrapper.
    CodeBehaviour* behaviour = Make<CodeBehaviour>();
    // No script has been set, so there is no instance to return, and null must come back rather
    // than a substitute wrapper.
    EXPECT_EQ(Scripting::GetOrCreateScriptingObject(behaviour), nullptr);
    EXPECT_EQ(EngineClassIDForManagedClass(ClassOf<Fleet::Cab>()), CodeBehaviour::kClassID);
    // A scriptable object has the same engine class as a behaviour on the native side; only the
    // managed base differs.
    EXPECT_EQ(EngineClassIDForManagedClass(ClassOf<Fleet::FareTable>()), CodeBehaviour::kClassID);
    EXPECT_EQ(EngineClassIDForManagedClass(ClassOf<ScriptingTest::Transform>()), 4);
    // Depot derives from neither script base and has no engine class, which is reported as -1.
    EXPECT_EQ(EngineClassIDForManagedClass(ClassOf<Fleet::Depot>()), -1);
    Object::DestroyAndFree(go);
    // The managed wrapper outlives the engine object, so destruction must clear its pointer;
    // otherwise later use would reach freed memory.
    EXPECT_EQ(Scripting::GetCachedPtrFromWrapper(wrapper), nullptr);
}

TEST_F(CodeBehaviourBindingTests, CountedAttachmentAttachesOnceAndRefusesAFifthThread)
{
    std::vector<std::thread> threads;
    std::atomic<int> attached{0};
    std::atomic<int> refused{0};
    std::atomic<bool> release{false};
    std::atomic<int> ready{0};
    for (int i = 0; i < 5; ++i)
        threads.emplace_back([&] {
            if (Scripting::AttachCurrentThreadCounted(Scripting::GetDomain()) != nullptr)
            {
                attached.fetch_add(1);
                // Counted only after the attempt has been decided, so once ready reaches 5 each
                // thread has either attached or been refused.
                ready.fetch_add(1);
                // An attached thread keeps its place until all five have tried. If it detached at
                // once, the fifth thread could take the place set free and none would be refused.
                while (!release.load())
                    std::this_thread::yield();
                Scripting::DetachCurrentThreadCounted();
            }
            else
            {
                refused.fetch_add(1);
                ready.fetch_add(1);
            }
        });
    while (ready.load() < 5)
        std::this_thread::yield();
    // Released only now, with the result already fixed at four attached and one refused, whichever
    // thread came last.
    release.store(true);
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(attached.load(), 4);
    EXPECT_EQ(refused.load(), 1);
    // Attach, attach, detach, detach from one thread.
    std::thread one([&] {
        void* first = Scripting::AttachCurrentThreadCounted(Scripting::GetDomain());
        void* second = Scripting::AttachCurrentThreadCounted(Scripting::GetDomain());
        // The second attach on the same thread only raises its count and gives back the same
        // thread object.
        EXPECT_EQ(first, second);
        EXPECT_TRUE(Scripting::DetachCurrentThreadCounted());
        // The count went from 2 to 1, so the thread must still be attached; the next detach brings
        // it to 0 and ends the attachment.
        EXPECT_NE(Scripting::GetCurrentThread(), nullptr);
        EXPECT_TRUE(Scripting::DetachCurrentThreadCounted());
        EXPECT_EQ(Scripting::GetCurrentThread(), nullptr);
        // With nothing left to undo, a further detach reports false and does not take the count
        // below zero.
        EXPECT_FALSE(Scripting::DetachCurrentThreadCounted());
    });
    one.join();
}

TEST_F(CodeBehaviourBindingTests, StringsAndRaisedExceptions)
{
    EXPECT_EQ(Scripting::StringToUTF8(nullptr), "");
    // Ö and ß take two bytes each in UTF-8, so a conversion that treated each byte as one
    // character would not survive the round trip.
    EXPECT_EQ(Scripting::StringToUTF8(Scripting::NewString("Ölstraße")), "Ölstraße");
    try
    {
        Scripting::CheckNotNull(nullptr);
        // Reached only if no exception was thrown; without it the test would pass silently in that
        // case.
        FAIL();
    }
    catch (const ManagedException& e)
    {
        EXPECT_TRUE(e.Is<System::NullReferenceException>());
        EXPECT_EQ(e.Message(), "(null)");
    }
    try
    {
        Scripting::RaiseArgumentException("fare %d too low", 3);
    }
    catch (const ManagedException& e)
    {
        EXPECT_TRUE(e.Is<System::ArgumentException>());
        EXPECT_EQ(e.Message(), "fare 3 too low");
    }
    // LateUpdate has one parameter, at index 0. Index 1 is the first one past the end and must
    // give null instead of reading beyond the list.
    EXPECT_EQ(Scripting::GetMethodParameterType(Scripting::FindMethod(ClassOf<Fleet::Cab>(), "LateUpdate", 1, 0), 1), nullptr);
}

TEST_F(CodeBehaviourBindingTests, ReferencedObjectsForTheFieldSerializer)
{
    GameObject* go = Make<GameObject>("Depot");
    // Without the loading-thread flag the result must be the object's one shared wrapper, not a
    // separate one made for the transfer.
    ScriptingObjectPtr wrapper = GetScriptingObjectForTransfer(go->GetInstanceID(), 0);
    ASSERT_NE(wrapper, nullptr);
    EXPECT_EQ(wrapper, Scripting::GetOrCreateScriptingObject(go));
    // Reading on the loading thread finds live objects under the registry lock.
    EXPECT_EQ(GetScriptingObjectForTransfer(go->GetInstanceID(), 0x800000), wrapper);
    EXPECT_EQ(GetScriptingObjectForTransfer(0, 0x800000), nullptr);
    // An id that belongs to no object gives null, the same answer as the id 0 above.
    EXPECT_EQ(GetScriptingObjectForTransfer(go->GetInstanceID() - 1000, 0x800000), nullptr);
}

// What a field read asks of the persistent manager for an object that is not live yet.
class RecordingProvider : public PersistentObjectProvider
{
public:
    // The prefix tells the two requests apart, so the test can see which was made, for which id
    // and in which order.
    std::vector<std::string> calls;
    // The one object the provider can hand out. It is not owned here; the test that sets it also
    // deletes it.
    Object* pending = nullptr;
    Object* LoadObject(InstanceID id) override
    {
        calls.push_back("load:" + std::to_string(id));
        return nullptr;
    }
    Object* GetOrCreateObject(InstanceID id) override
    {
        calls.push_back("create:" + std::to_string(id));
        // Compared by id, so a request for another object gets null, as for a reference whose
        // target does not exist.
        return pending != nullptr && pending->GetInstanceID() == id ? pending : nullptr;
    }
    Object* FindReadPendingObject(InstanceID) override { return nullptr; }
    bool IsObjectLoadable(InstanceID) override { return true; }
    void MakeObjectUnpersistent(InstanceID, int) override {}
    InstanceID GetInstanceIDForPath(const char*, int64_t) override { return 0; }
};

// A reference read on the loading thread must not load (and integrate) the object there: it is
// only created in the pending table and integrated later on the main thread.
TEST_F(CodeBehaviourBindingTests, ALoadingThreadReadCreatesTheReferencedObjectWithoutLoadingIt)
{
    RecordingProvider provider;
    const InstanceID id = 1000002;
    // Creates the object the way a loading thread would: it exists but is not entered among the
    // live objects, which the lookup further down confirms.
    provider.pending = ClassRegistry::CreateObject(GameObject::kClassID, id, kMemBaseObject, kCreateObjectFromNonMainThread);
    ASSERT_NE(provider.pending, nullptr);
    SetPersistentObjectProvider(&provider);
    ScriptingObjectPtr wrapper = GetScriptingObjectForTransfer(id, 0x800000);
    ScriptingObjectPtr missing = GetScriptingObjectForTransfer(id + 2, 0x800000);
    // The provider lives on this test's stack, so it is taken out before the first ASSERT below
    // can return and leave a dangling pointer behind.
    SetPersistentObjectProvider(nullptr);

    // Comparing the whole list also rules out a load: exactly create:1000002 and create:1000004
    // are expected, with no "load:" entry between them.
    EXPECT_EQ(provider.calls, (std::vector<std::string>{"create:" + std::to_string(id), "create:" + std::to_string(id + 2)}));
    ASSERT_NE(wrapper, nullptr);
    EXPECT_EQ(Scripting::GetCachedPtrFromWrapper(wrapper), provider.pending);
    EXPECT_EQ(missing, nullptr);
    {
        // The lookup variant used here expects the registry lock to be held. The block gives it
        // back before the clean-up.
        ObjectRegistryAutoLock lock;
        EXPECT_EQ(Object::FindLiveObjectLocked(id), nullptr); // still not integrated
    }
    // The wrapper is cut off first, so it does not keep the address of an object about to be
    // deleted. The object was never registered, hence the delete call for unregistered objects.
    Scripting::SetCachedPtrInWrapper(wrapper, nullptr);
    Object::DeleteUnregistered(provider.pending);
}

// The persistent manager produces behaviours on its loading thread, which is not attached to the
// runtime: the installed hook attaches it (until it ends) and binds the behaviour there.
TEST_F(CodeBehaviourBindingTests, TheLoadHookBindsABehaviourOnAThreadThatWasNotAttached)
{
    CodeScript* script = MakeScript("Cab");
    CodeBehaviour* behaviour = Make<CodeBehaviour>();
    const ScriptBehaviourLoadHooks& hooks = GetScriptBehaviourLoadHooks();
    ASSERT_NE(hooks.prepareBehaviour, nullptr);
    std::thread loader([&] {
        // Confirms the starting point: the new thread is unknown to the runtime, so the attachment
        // seen after the hook must come from the hook.
        EXPECT_EQ(Scripting::GetCurrentThread(), nullptr);
        hooks.prepareBehaviour(*behaviour, script->GetInstanceID(), script);
        EXPECT_NE(Scripting::GetCurrentThread(), nullptr);
        EXPECT_EQ(hooks.scriptFullClassName(*behaviour), "Fleet.Cab");
    });
    // The instance is read on this thread only after the loader has ended, so there is no access
    // from two threads at once.
    loader.join();
    // The loader's stack is gone by now, so only the behaviour's own handle can keep the instance
    // alive through this collection.
    CollectGarbage();
    auto* cab = reinterpret_cast<Fleet::Cab*>(behaviour->GetInstance());
    ASSERT_NE(cab, nullptr);
    EXPECT_EQ(cab->speed, 3);
    EXPECT_EQ(behaviour->GetScriptReference().GetInstanceID(), script->GetInstanceID());
    // Other classes are left alone.
    GameObject* go = Make<GameObject>("Taxi");
    hooks.prepareBehaviour(*go, script->GetInstanceID(), script);
    // The hook is called with a game object and a valid script, and must do nothing: not even an
    // ordinary wrapper may have been made.
    EXPECT_EQ(go->GetCachedScriptingObject(), nullptr);
}

/*
 * Checks object identity, lookup, destruction, references and wrapper links through the public
 * object functions, and the instance id map on its own. The object tests share a fixture, and the
 * provider tests extend it with fakes that record calls or map file references. Several tests
 * install process-wide hooks, which have to be removed again before later tests run. The map tests
 * use made-up object pointers that are only compared, so they need no real objects.
 */
#include "Runtime/Objects/Tests/ObjectTestSupport.h"

#include <atomic>
#include <random>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "Runtime/Objects/InstanceIDMap.h"
#include "Runtime/Objects/NamedObject.h"
#include "Runtime/Objects/PPtr.h"
#include "Runtime/Objects/PersistentObjectProvider.h"

namespace
{
class BaseObjectTest : public ObjectModelTest {};

TEST_F(BaseObjectTest, RuntimeIDsCountDownAndTheReservedRangeStartsAtMinus10000)
{
    // Run-time ids go down in steps of two. The exact values require that nothing else took an id
    // earlier in this test.
    EXPECT_EQ(Make<GameObject>()->GetInstanceID(), -12);
    EXPECT_EQ(Make<GameObject>()->GetInstanceID(), -14);
    EXPECT_EQ(Make<GameObject>()->GetInstanceID(), -16);
    Object::ReserveRuntimeInstanceIDRange();
    EXPECT_EQ(Make<GameObject>()->GetInstanceID(), -10002);
    // Reserving again does not restart the range: the next id is -10004, not -10002 a second time.
    Object::ReserveRuntimeInstanceIDRange();
    EXPECT_EQ(Object::AllocateRuntimeInstanceID(), -10004);
}

TEST_F(BaseObjectTest, FlagWordHoldsLabelHideFlagsPersistenceAndClass)
{
    GameObject* go = Make<GameObject>();
    EXPECT_EQ(go->GetFlagWord() & 0xFFF, (uint32_t)kMemBaseObject);
    // A fresh object has bits 12 to 20 clear, above the label in the low 12 bits.
    EXPECT_EQ(go->GetFlagWord() & 0x1FF000, 0u);
    EXPECT_EQ(go->GetCachedClassID(), 1);
    go->SetHideFlags(0xff);
    // Only six bits of hide flags are kept, so 0xff reads back as 63.
    EXPECT_EQ(go->GetHideFlags(), 63);
    go->SetIsPersistent(true);
    EXPECT_TRUE(go->IsPersistent());
    // The label must survive the writes to the hide flags and the persistence bit, which share its
    // word.
    EXPECT_EQ(go->GetMemoryLabel(), kMemBaseObject);
    EXPECT_STREQ(go->GetClassName(), "GameObject");
    go->SetIsPersistent(false);
}

TEST_F(BaseObjectTest, LookupsAndDestruction)
{
    EXPECT_EQ(Object::FindOrLoadByInstanceID(0), nullptr);
    GameObject* go = Make<GameObject>();
    InstanceID id = go->GetInstanceID();
    EXPECT_EQ(Object::FindOrLoadByInstanceID(id), go);
    EXPECT_TRUE(Object::IsInstanceAvailable(id));
    Object::DestroyAndFree(go);
    EXPECT_EQ(Object::FindOrLoadByInstanceID(id), nullptr);
    EXPECT_FALSE(Object::IsInstanceAvailable(id));
    // Destroying null, or an id whose object is already gone, must do nothing.
    Object::DestroyAndFree(nullptr);
    Object::DestroyByInstanceID(id);
}

// A global log, because the listeners are plain functions. Each entry is the listener's letter,
// its user data, a colon and the event kind.
std::vector<std::string> g_Events;
void ListenerA(void* user, Object*, int kind) { g_Events.push_back("A" + std::to_string((intptr_t)user) + ":" + std::to_string(kind)); }
void ListenerB(void* user, Object*, int kind) { g_Events.push_back("B" + std::to_string((intptr_t)user) + ":" + std::to_string(kind)); }

TEST_F(BaseObjectTest, DestructionListenersRunLastAddedFirst)
{
    g_Events.clear();
    GameObject* go = Make<GameObject>();
    Object::AddEvent(go, &ListenerA, (void*)1);
    Object::AddEvent(go, &ListenerB, (void*)2);
    // The same callback may be added twice with different user data; removal and lookup match on
    // both.
    Object::AddEvent(go, &ListenerA, (void*)3);
    Object::RemoveEvent(go, &ListenerA, (void*)9); // same callback, other data: nothing
    EXPECT_TRUE(Object::HasEvent(go, &ListenerA, (void*)3));
    Object::RemoveEvent(go, &ListenerA, (void*)3);
    EXPECT_FALSE(Object::HasEvent(go, &ListenerA, (void*)3));
    Object::DestroyAndFree(go);
    // With A3 removed, B2 runs before A1 because it was added later. Both receive kind 2.
    EXPECT_EQ(g_Events, (std::vector<std::string>{"B2:2", "A1:2"}));
}

TEST_F(BaseObjectTest, ClassWalksFilterByDerivationAndSort)
{
    GameObject* go = MakeGameObject("a");
    MeshFilter* mf = Make<MeshFilter>();
    go->AttachComponent(*mf);
    dynamic_array<InstanceID> ids(kMemTempAlloc);
    Object::FindAllInstanceIDsOfClass(Component::kClassID, ids, true);
    // The transform and the mesh filter both match, since the walk for Component includes derived
    // classes.
    ASSERT_EQ(ids.size(), 2u);
    EXPECT_LT(ids[0], ids[1]);
    // Ids count down, so the transform, created before the mesh filter, has the higher id and
    // sorts last.
    EXPECT_EQ(ids[1], TransformOf(go)->GetInstanceID());
    dynamic_array<Object*> objects(kMemTempAlloc);
    Object::FindAllObjectsOfClass(GameObject::kClassID, objects, true);
    ASSERT_EQ(objects.size(), 1u);
    EXPECT_EQ(objects[0], go);
    InstanceID live[3] = {go->GetInstanceID(), 12345, 0};
    // Ids of live objects are set to 0 and others are kept: the game object's entry is cleared,
    // while 12345, which names no object, stays.
    Object::ClearLiveInstanceIDs(live, 3);
    EXPECT_EQ(live[0], 0);
    EXPECT_EQ(live[1], 12345);
}

// A persistent manager that serves one object and records what it is asked.
class FakeProvider : public PersistentObjectProvider
{
public:
    Object* served = nullptr;
    InstanceID servedID = 0;
    std::vector<std::string> calls;
    Object* LoadObject(InstanceID id) override
    {
        calls.push_back("load:" + std::to_string(id));
        if (id != servedID || served == nullptr)
            return nullptr;
        // The id is set before registration, because the registry takes it from the object. Later
        // lookups then find the object without another load.
        served->SetInstanceID(id);
        Object::InsertIntoRegistryLocked(served);
        return served;
    }
    Object* GetOrCreateObject(InstanceID id) override { return Object::FindLiveObjectLocked(id) ? Object::FindLiveObjectLocked(id) : LoadObject(id); }
    Object* FindReadPendingObject(InstanceID id) override { calls.push_back("pending:" + std::to_string(id)); return nullptr; }
    bool IsObjectLoadable(InstanceID id) override { return id == servedID; }
    void MakeObjectUnpersistent(InstanceID id, int mode) override { calls.push_back("unpersist:" + std::to_string(id) + ":" + std::to_string(mode)); }
    InstanceID GetInstanceIDForPath(const char*, int64_t pathID) override { return pathID == 0 ? 0 : (InstanceID)(pathID * 2); }
};

// Maps file references the way a persistent manager would: id = 1000 x file + 2 x path id.
class FakeMapper : public PersistentReferenceMapper
{
public:
    // The reverse mapping below restores an id only if its remainder is even and below 1000: file
    // 3 and path 7 give 3014, which splits back into 3 and 7.
    int32_t FileAndPathIDToInstanceID(int32_t fileID, int64_t pathID) override { return (InstanceID)(fileID * 1000 + pathID * 2); }
    PPtrIDs InstanceIDToFileAndPathID(int32_t id) override
    {
        PPtrIDs ids;
        ids.fileID = id / 1000;
        ids.pathID = (id % 1000) / 2;
        return ids;
    }
};

// Owns the provider and mapper that its tests install, so a test only has to pass their addresses.
class ProviderTest : public BaseObjectTest
{
protected:
    void TearDown() override
    {
        // The installed pointers refer to members of this fixture, so they are removed before the
        // base teardown and before the members are destroyed.
        SetPersistentObjectProvider(nullptr);
        SetPersistentReferenceMapper(nullptr);
        BaseObjectTest::TearDown();
    }
    FakeProvider provider;
    FakeMapper mapper;
};

TEST_F(ProviderTest, PositiveIDsWithoutLiveObjectsAreLoadedAndPersistentDestructionIsRecorded)
{
    SetPersistentObjectProvider(&provider);
    // The object is built with id 20 but is not yet findable by it; the lookup below has to go
    // through the provider's LoadObject.
    Object* go = ClassRegistry::CreateObject(1, 20, kMemBaseObject, kCreateObjectFromNonMainThread);
    provider.served = go;
    provider.servedID = 20;
    // Availability is answered by IsObjectLoadable, which records nothing, so no load appears in
    // the log for it.
    EXPECT_TRUE(Object::IsInstanceAvailable(20));
    EXPECT_EQ(Object::FindOrLoadByInstanceID(20), go);
    EXPECT_EQ(Object::FindOrLoadByInstanceID(-40), nullptr); // run-time ids are never loaded
    EXPECT_EQ(Object::FindLiveOrAwaitingObject(22, 1), nullptr);
    go->SetIsPersistent(true);
    Object::DestroyAndFree(go);
    // The single load comes from looking up 20, and -40 left no entry. The lookup of 22 asked for
    // a pending object, and destroying the persistent object reported id 20 with mode 1.
    EXPECT_EQ(provider.calls, (std::vector<std::string>{"load:20", "pending:22", "unpersist:20:1"}));
}

// The smallest type with a reference to serialize, used for both writing and reading back.
struct Holder
{
    PPtr<GameObject> ref;
    template<class T> void Transfer(T& t) { t.Transfer(ref, "ref"); }
};

TEST_F(ProviderTest, ReferencesMapThroughTheMapperOnlyForFiles)
{
    SetPersistentReferenceMapper(&mapper);
    // Option 0 keeps the instance id as it is, and option 1 sends it through the mapper.
    for (int options : {0, 1})
    {
        Holder h;
        h.ref.SetInstanceID(3014);
        MemoryTransfer w(false, options);
        h.Transfer(w);
        // A reference is a 4-byte file id followed directly by an 8-byte path id, without padding.
        ASSERT_EQ(w.bytes.size(), 12u);
        int32_t fileID;
        int64_t pathID;
        memcpy(&fileID, w.bytes.data(), 4);
        memcpy(&pathID, w.bytes.data() + 4, 8);
        // With the mapper 3014 becomes file 3 and path 7; without it the file field carries 3014
        // itself and the path is 0.
        EXPECT_EQ(fileID, options ? 3 : 3014);
        EXPECT_EQ(pathID, options ? 7 : 0);
        EXPECT_EQ(w.steps, (std::vector<std::string>{"ref:0", "m_FileID:1", "m_PathID:1"}));
        Holder r;
        // Switches the same buffer to reading from its start, to show that both forms lead back to
        // 3014.
        w.Rewind(true);
        r.Transfer(w);
        EXPECT_EQ(r.ref.GetInstanceID(), 3014);
    }
    // Without a mapper a file reference maps to nothing.
    SetPersistentReferenceMapper(nullptr);
    Holder h;
    h.ref.SetInstanceID(3014);
    MemoryTransfer w(false, 1);
    h.Transfer(w);
    // Even with an id set, all twelve bytes are zero: file 0 and path 0.
    EXPECT_EQ(std::vector<uint8_t>(w.bytes.begin(), w.bytes.end()), std::vector<uint8_t>(12, 0));
    EXPECT_STREQ(PPtr<GameObject>::GetTypeString(), "PPtr<GameObject>");
}

TEST_F(BaseObjectTest, ReferenceOfTheWrongClassResolvesToNull)
{
    GameObject* go = Make<GameObject>();
    // The id is live but belongs to a game object, so resolving it as a transform must give null
    // instead of a mistyped pointer.
    PPtr<Transform> wrong(go->GetInstanceID());
    EXPECT_EQ(wrong.Get(), nullptr);
    PPtr<GameObject> right(go->GetInstanceID());
    EXPECT_EQ(right.Get(), go);
}

// Readers on several threads look ids up without the lock while a writer inserts enough
// objects to rehash the table seven times, then erases half of them. Every lookup of an id
// inserted before the readers started must succeed, an id never inserted is never found, and
// a walk of the map (with a nested lookup inside it) only ever sees whole entries. Each reader
// scheme (the main thread without its fence, relying on other writers' process-wide barrier;
// every reader fencing) with the writer on the main thread and with a loading thread writing
// while the main thread reads too. Under the sanitizers a read of a freed table would show.
TEST(InstanceIDMapTest, LockFreeReadersSurviveConcurrentRehashing)
{
    // Puts the process-wide barrier setting back on every way out of the test. It is declared
    // before the maps, so it runs after they are gone.
    struct RestoreBarrier
    {
        ~RestoreBarrier() { InstanceIDMap::SetProcessWideBarrier(true); }
    } restore;
    std::vector<Object*> fake(4000);
    // Distinct non-null addresses that are never dereferenced, only stored and compared.
    for (size_t i = 0; i < fake.size(); ++i)
        fake[i] = reinterpret_cast<Object*>((i + 1) * 16);
    // Index 0 becomes id 2 and index 3999 becomes 8000. All ids are even, so each odd id the
    // readers try is known to be absent.
    auto idOf = [](size_t i) { return 2 * int(i + 1); };
    for (const bool barrier : {true, false})
        for (const bool writerOnMain : {true, false})
        {
            // No map is read while the scheme changes.
            InstanceIDMap::SetProcessWideBarrier(barrier);
            InstanceIDMap map(32);
            for (size_t i = 0; i < 16; ++i)
                map.Insert(idOf(i), fake[i]);

            std::atomic<bool> done{false};
            std::atomic<int> started{0}, misses{0}, strays{0}, torn{0}, walks{0};
            auto lookups = [&] {
                started.fetch_add(1);
                while (!done.load())
                    for (size_t i = 0; i < 16; ++i)
                    {
                        // The first 16 ids are inserted before the threads start and never erased,
                        // so any failure to find one is an error.
                        if (map.Find(idOf(i)) != fake[i])
                            misses.fetch_add(1);
                        if (map.Find(idOf(i) + 1) != nullptr)
                            strays.fetch_add(1);
                    }
            };
            auto writes = [&] {
                // Holds the writer until three readers are running, so that the growth of the
                // table overlaps with their lookups.
                while (started.load() < 3)
                    std::this_thread::yield();
                for (size_t i = 16; i < fake.size(); ++i)
                    map.Insert(idOf(i), fake[i]);
                // Erases the even indices from 16 on, leaving the odd ones and the 16 that the
                // readers rely on.
                for (size_t i = 16; i < fake.size(); i += 2)
                    map.Erase(idOf(i));
                // The reader loops end only on this flag, so it is set after the last write and
                // before any join.
                done = true;
            };
            std::thread a(lookups), b(lookups);
            std::thread walker([&] {
                started.fetch_add(1);
                while (!done.load())
                {
                    map.ForEach([&](InstanceID id, Object* o) {
                        // Id 10 must come with fake[4]. The range tests come first, so that a
                        // damaged id is counted instead of indexing outside the vector.
                        if (id <= 0 || id % 2 != 0 || size_t(id / 2) > fake.size() || o != fake[size_t(id / 2 - 1)])
                            torn.fetch_add(1);
                        // Runs once per walk, at id 2, and looks up id 4 from inside the walk to
                        // cover nested reads.
                        if (id == idOf(0) && map.Find(idOf(1)) != fake[1])
                            misses.fetch_add(1);
                    });
                    walks.fetch_add(1);
                    std::this_thread::yield();
                }
            });
            if (writerOnMain)
                writes();
            else
            {
                std::thread writer(writes);
                // The main thread reads while the loader writes, which covers its own reader path
                // in this arrangement.
                lookups();
                writer.join();
            }
            a.join();
            b.join();
            walker.join();
            const std::string where = std::string(barrier ? "barrier" : "fences") + (writerOnMain ? ", main writes" : ", loader writes");
            EXPECT_EQ(misses.load(), 0) << where;
            EXPECT_EQ(strays.load(), 0) << where;
            EXPECT_EQ(torn.load(), 0) << where;
            EXPECT_GT(walks.load(), 0) << where;
            // 16 fixed entries plus half of the other 3984 make 2008.
            EXPECT_EQ(map.Size(), 16u + (fake.size() - 16) / 2) << where;
            EXPECT_EQ(map.Find(idOf(17)), fake[17]);
            // Index 16 was the first one erased, while its neighbour 17 was kept.
            EXPECT_EQ(map.Find(idOf(16)), nullptr);
            EXPECT_FALSE(map.Insert(idOf(0), fake[5])); // an id already present keeps its object
            EXPECT_EQ(map.Find(idOf(0)), fake[0]);
        }
}

// Lookups walk the buckets themselves: they must agree with the table through growth, erased
// entries left inside probe chains, inserts over them and a clear. The keys that mark empty and
// erased buckets are never found.
TEST(InstanceIDMapTest, LookupsAgreeWithAModelThroughErasesAndGrowth)
{
    InstanceIDMap map(32);
    std::unordered_map<InstanceID, Object*> model;
    // A fixed seed makes the sequence of operations the same on each run.
    std::mt19937 rng(3);
    auto checkAll = [&](int step) {
        // Reaches beyond the inserted ids, which lie between -1500 and 1499, so absent ids are
        // checked as well as present ones.
        for (InstanceID id = -1600; id < 1600; ++id)
        {
            const auto it = model.find(id);
            ASSERT_EQ(map.Find(id), it == model.end() ? nullptr : it->second) << "id " << id << " step " << step;
        }
        ASSERT_EQ(map.Size(), model.size());
    };
    for (int step = 1; step <= 12000; ++step)
    {
        InstanceID id = InstanceID(rng() % 3000) - 1500;
        // -1 and -2 mark empty and erased buckets and cannot be keys, so they are replaced by 7.
        if (id == -1 || id == -2)
            id = 7;
        // Each step has its own address, so an entry left over from an earlier insert of the same
        // id would show as a mismatch.
        Object* o = reinterpret_cast<Object*>(uintptr_t(step) * 16);
        // About a third of the steps erase. The return values are compared too: erase reports
        // whether the id was there, and insert reports false for a duplicate, which keeps its old
        // object.
        if (rng() % 3 == 0)
            ASSERT_EQ(map.Erase(id), model.erase(id) == 1);
        else
            ASSERT_EQ(map.Insert(id, o), model.emplace(id, o).second);
        if (step % 3000 == 0)
            checkAll(step);
    }
    EXPECT_EQ(map.Find(-1), nullptr);
    EXPECT_EQ(map.Find(-2), nullptr);
    // The full check after clearing must find no id at all and a size of zero.
    map.Clear();
    model.clear();
    checkAll(0);
}

// The table starts at the bucket count asked for (4x that once, 16 MiB zeroed at start-up for the
// default) and still grows past half of it.
TEST(InstanceIDMapTest, StartsAtTheAskedBucketCountAndGrowsPastHalfOfIt)
{
    struct Case { size_t asked, buckets; };
    for (const Case c : {Case{32, 32}, Case{1024, 1024}, Case{InstanceIDMap::kInitialBuckets, 131072}})
    {
        InstanceIDMap map(c.asked);
        EXPECT_EQ(map.BucketCount(), c.buckets) << c.asked;
    }
    InstanceIDMap map(32);
    std::vector<InstanceID> ids;
    std::vector<Object*> objects;
    for (int i = 0; i < 40; ++i)
    {
        ids.push_back(2 * (i + 1));
        objects.push_back(reinterpret_cast<Object*>(uintptr_t(i + 1) * 16));
    }
    // Twenty entries are more than half of 32, so the batch has to grow the table to 64.
    map.InsertBatch(ids.data(), objects.data(), 20);
    EXPECT_EQ(map.BucketCount(), 64u);
    for (size_t i = 20; i < ids.size(); ++i)
        EXPECT_TRUE(map.Insert(ids[i], objects[i]));
    // Forty entries pass half of 64 but not half of 128, so the table grows exactly once more.
    EXPECT_EQ(map.BucketCount(), 128u);
    EXPECT_EQ(map.Size(), ids.size());
    for (size_t i = 0; i < ids.size(); ++i)
        EXPECT_EQ(map.Find(ids[i]), objects[i]);
}
}

#include "Runtime/Objects/ScriptingObjectHooks.h"

namespace
{
// Stands in for a managed wrapper, with the two fields that the hooks write.
struct FakeWrapper
{
    int instanceID = 0;
    Object* native = nullptr;
};
std::vector<std::string> g_GC;

TEST_F(BaseObjectTest, WrapperLinkIsClearedOnDestruction)
{
    ScriptingObjectHooks hooks;
    // The hooks are plain function pointers, so the lambdas capture nothing and log to a global.
    hooks.newGCHandle = [](void*) -> uint32_t { g_GC.push_back("new"); return 77; };
    hooks.freeGCHandle = [](uint32_t h) { g_GC.push_back("free:" + std::to_string(h)); };
    hooks.setWrapperInstanceID = [](void* w, int id) { static_cast<FakeWrapper*>(w)->instanceID = id; };
    hooks.setWrapperNativeObject = [](void* w, Object* o) { static_cast<FakeWrapper*>(w)->native = o; };
    SetScriptingObjectHooks(hooks);
    g_GC.clear();
    GameObject* go = Make<GameObject>();
    const InstanceID id = go->GetInstanceID();
    FakeWrapper wrapper{id, go};
    go->SetCachedScriptingObject(&wrapper);
    EXPECT_EQ(go->GetCachedGCHandle(), 77u);
    Object::DestroyAndFree(go);
    // Destruction clears the native pointer but leaves the instance id in the wrapper.
    EXPECT_EQ(wrapper.instanceID, id);
    EXPECT_EQ(wrapper.native, nullptr);
    // The handle given out when the wrapper was set, 77, is the one freed, and it is freed once.
    EXPECT_EQ(g_GC, (std::vector<std::string>{"new", "free:77"}));
    // Hooks are global, so the default set, with every pointer null, is put back for the tests
    // that follow.
    SetScriptingObjectHooks(ScriptingObjectHooks());
}
}

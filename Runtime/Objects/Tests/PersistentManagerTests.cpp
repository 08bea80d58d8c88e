// The persistent manager over files on disk: instance-id mapping, on-demand and bulk loads,
// integration, streams, queries, malformed files, companion files and the lock order.
#include "Runtime/Objects/Tests/ObjectTestSupport.h"

#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "Runtime/Core/IO/AsyncReadManager.h"
#include "Runtime/Loading/IntegrationQueue.h"
#include "Runtime/Loading/ResourceImage.h"
#include "Runtime/Objects/PostLoadQueue.h"
#include "Runtime/Serialization/PersistentManager.h"
#include "Runtime/Serialization/SerializationLog.h"
#include "Runtime/Serialization/Tests/SerializationTestHelpers.h"
#include "TestSupport/Serialization/FuzzSeeds.h"
#include "tools/ContentBuilder/Writer/SerializedFileWriter.h"

TEST(InstanceIDMapper, AllocatesFindsAndRemovesPairs)
{
    InstanceIDMapper m;
    EXPECT_EQ(2, m.GetOrAllocateInstanceID(0, 1));
    EXPECT_EQ(4, m.GetOrAllocateInstanceID(0, 7));
    EXPECT_EQ(6, m.GetOrAllocateInstanceID(1, 1));
    EXPECT_EQ(4, m.GetOrAllocateInstanceID(0, 7));
    EXPECT_EQ(0, m.GetOrAllocateInstanceID(-1, 7));
    SerializedFileIndexAndPathID where;
    ASSERT_TRUE(m.FindFileAndPathID(6, where));
    EXPECT_EQ(1, where.fileIndex);
    EXPECT_EQ(1, where.pathID);

    // The sequential range: computed ids, not in the maps, gone when cleared.
    m.SetRange(10002, 10012, 3);
    ASSERT_TRUE(m.FindFileAndPathID(10008, where));
    EXPECT_EQ(3, where.fileIndex);
    EXPECT_EQ(3, where.pathID);
    EXPECT_EQ(10006, m.GetOrAllocateInstanceID(3, 2));
    EXPECT_EQ(3u, m.GetMappedCount());
    // A path id beyond the range (a reference read from the file) is mapped, never wrapped
    // onto another object's id.
    InstanceID far = m.GetOrAllocateInstanceID(3, int64_t(1) << 40);
    EXPECT_TRUE(far < 10002 || far > 10012);
    ASSERT_TRUE(m.FindFileAndPathID(far, where));
    EXPECT_EQ(int64_t(1) << 40, where.pathID);
    m.ClearRange();
    EXPECT_FALSE(m.FindFileAndPathID(10008, where));

    dynamic_array<int32_t> removed(kMemTempAlloc);
    m.RemoveFile(5, removed);
    EXPECT_TRUE(removed.empty());
    m.RemoveFile(0, removed);
    EXPECT_EQ((std::vector<int32_t>{2, 4}), std::vector<int32_t>(removed.begin(), removed.end()));
    EXPECT_FALSE(m.FindFileAndPathID(2, where));
    m.RemoveInstanceID(6);
    EXPECT_FALSE(m.FindFileAndPathID(6, where));
}

namespace
{
// Companion reader as the loading layer installs it: a ResourceImage that is not valid is null.
class ResourceImageReader : public CompanionFileReader
{
public:
    ResourceImage* ReadWhole(const std::string& path) override
    {
        ResourceImage* image = new ResourceImage(path);
        if (image->IsValid())
            return image;
        delete image;
        return nullptr;
    }
    void Free(ResourceImage* image) override { delete image; }
};

// File operations that deliver fewer bytes than the length they told.
class ShortReads : public WholeFileOperations
{
public:
    bool GetLength(const std::string& path, uint64_t& length) override { return GetPosixWholeFileOperations().GetLength(path, length); }
    bool Read(const std::string& path, uint64_t position, uint64_t size, void* buffer, uint64_t& bytesRead) override
    {
        bool ok = GetPosixWholeFileOperations().Read(path, position, size, buffer, bytesRead);
        if (bytesRead > 0)
            --bytesRead;
        return ok;
    }
};
}

class PersistentManagerTest : public ObjectModelTest
{
protected:
    void SetUp() override
    {
        ObjectModelTest::SetUp();
        char pattern[] = "/tmp/zavel-pm-XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(pattern));
        m_Dir = pattern;
        CreatePersistentManager();
        SetCompanionFileReader(&m_Images);
    }
    void TearDown() override
    {
        ObjectModelTest::TearDown();
        SetCompanionFileReader(nullptr);
        SetWholeFileOperations(nullptr);
        CleanupPersistentManager();
        std::filesystem::remove_all(m_Dir);
    }
    std::string PathOf(const char* name) const { return m_Dir + "/" + name; }
    PersistentManager& PM() { return GetPersistentManager(); }

    // A chain of `count` game objects with transforms, each a child of the previous: game object
    // at path id 2k+1, its transform at 2k+2.
    dynamic_array<uint8_t> SceneBytes(int count, bool chain = true, SerializedFileWriter::Settings settings = SerializedFileWriter::Settings())
    {
        std::map<InstanceID, int64_t> pathOf;
        std::vector<GameObject*> gos;
        Transform* parent = nullptr;
        for (int k = 0; k < count; ++k)
        {
            GameObject* go = MakeGameObject(("Object" + std::to_string(k)).c_str(), parent);
            pathOf[go->GetInstanceID()] = 2 * k + 1;
            pathOf[TransformOf(go)->GetInstanceID()] = 2 * k + 2;
            TransformOf(go)->SetLocalPosition(Vector3f(float(k), 0, 0));
            gos.push_back(go);
            if (chain)
                parent = TransformOf(go);
        }
        struct Mapper : PersistentReferenceMapper
        {
            std::map<InstanceID, int64_t>* pathOf;
            int32_t FileAndPathIDToInstanceID(int32_t, int64_t) override { return 0; }
            PPtrIDs InstanceIDToFileAndPathID(int32_t id) override
            {
                PPtrIDs ids;
                auto it = pathOf->find(id);
                if (it != pathOf->end())
                    ids.pathID = it->second;
                return ids;
            }
        } mapper;
        mapper.pathOf = &pathOf;
        SetPersistentReferenceMapper(&mapper);
        SerializedFileWriter writer(settings);
        for (int k = 0; k < count; ++k)
        {
            writer.AddObject(2 * k + 1, 1, *gos[k]);
            writer.AddObject(2 * k + 2, 4, *TransformOf(gos[k]));
        }
        SetPersistentReferenceMapper(&PM());
        // The sources go away: what is loaded later comes from the file alone.
        for (size_t k = gos.size(); k-- > 0;)
        {
            Object::DestroyAndFree(TransformOf(gos[k]));
            Object::DestroyAndFree(gos[k]);
        }
        m_Created.clear();
        return writer.Finish();
    }
    std::string WriteBytes(const char* name, const dynamic_array<uint8_t>& bytes)
    {
        std::string path = PathOf(name);
        FILE* f = fopen(path.c_str(), "wb");
        EXPECT_NE(nullptr, f);
        if (bytes.size() != 0)
            fwrite(bytes.data(), 1, bytes.size(), f);
        fclose(f);
        return path;
    }
    std::string WriteScene(const char* name, int count, bool chain = true) { return WriteBytes(name, SceneBytes(count, chain)); }
    // Loaded objects are freed by the fixture.
    void Track(InstanceID id) { m_Created.push_back(id); }

    std::string m_Dir;
    ResourceImageReader m_Images;
};

TEST_F(PersistentManagerTest, DereferencingAnIDLoadsTheObjectAndWhatItRefersTo)
{
    std::string path = WriteScene("scene.assets", 3);
    InstanceID rootID = PM().GetInstanceIDForPath(path.c_str(), 1);
    EXPECT_EQ(2, rootID);  // the first id the mapper hands out
    GameObject* root = FindObjectOfType<GameObject>(rootID);
    ASSERT_NE(nullptr, root);
    // Everything reachable was created while reading, read and integrated in one go.
    EXPECT_EQ(0u, PM().GetPendingCount());
    EXPECT_STREQ("Object0", root->GetName());
    EXPECT_TRUE(root->IsPersistent());
    Transform* t = root->GetTransformPtr();
    ASSERT_NE(nullptr, t);
    ASSERT_EQ(1, t->GetChildrenCount());
    Transform& child = t->GetChild(0);
    EXPECT_EQ(t, child.GetParent());
    EXPECT_STREQ("Object1", child.GetGameObject().GetName());
    EXPECT_EQ(Vector3f(1, 0, 0), child.GetLocalPosition());
    ASSERT_EQ(1, child.GetChildrenCount());
    EXPECT_STREQ("Object2", child.GetChild(0).GetGameObject().GetName());
    EXPECT_EQ(1, PM().GetSerializedClassID(rootID));
    EXPECT_EQ(4, PM().GetSerializedClassID(t->GetInstanceID()));
    EXPECT_EQ(-1, PM().GetSerializedClassID(99998));
    std::set<int32_t> live;
    PM().CollectLiveInstanceIDsOfFile(path, live);
    EXPECT_EQ(6u, live.size());
    for (int32_t id : live)
        Track(id);
    // Path names fold ASCII case: the same file, the same ids.
    std::string upper = path;
    upper.replace(upper.size() - 6, 6, "ASSETS");
    EXPECT_EQ(rootID, PM().GetInstanceIDForPath(upper.c_str(), 1));
}

TEST_F(PersistentManagerTest, WholeFileLoadsReportProgressAndIntegrate)
{
    for (int flags : {0, int(kLoadFileSequentialRange)})
    {
        // Objects destroyed at the end of a round stay destroyed in their file: a new file each.
        std::string path = WriteScene(flags ? "sequential.assets" : "mapped.assets", 2);
        float progressOut = -1;
        std::vector<float> seen;
        std::vector<Object*> called;
        LoadProgress progress;
        progress.progressOut = &progressOut;
        progress.weight = 0.5f;
        progress.callbacks.push_back({[](Object* o, void* user) { static_cast<std::vector<Object*>*>(user)->push_back(o); }, &called});
        ASSERT_EQ(0, PM().LoadFileObjects(path, nullptr, nullptr, -1, flags, progress));
        EXPECT_EQ(4.0f, progress.total);
        EXPECT_FLOAT_EQ(0.5f, progressOut);
        EXPECT_EQ(4u, called.size());
        EXPECT_EQ(4u, PM().GetPendingCount());
        dynamic_array<InstanceID> pending(kMemTempAlloc);
        PM().GetPendingInstanceIDs(pending);
        EXPECT_EQ(4u, pending.size());
        // Nothing is live before integration; a read object can be taken alone.
        EXPECT_EQ(nullptr, Object::FindLiveObjectLocked(called[0]->GetInstanceID()));
        EXPECT_EQ(called[0], PM().FindReadPendingObject(called[0]->GetInstanceID()));
        PM().IntegrateLoadedObjects();
        EXPECT_EQ(0u, PM().GetPendingCount());
        for (Object* o : called)
        {
            EXPECT_EQ(o, Object::FindLiveObjectLocked(o->GetInstanceID()));
            EXPECT_EQ(flags == 0, o->IsPersistent());
            Track(o->GetInstanceID());
        }
        SerializedFileIndexAndPathID where;
        // Sequential ids are given up after the load; mapped ones stay findable.
        EXPECT_EQ(flags == 0, PM().FindFileAndPathID(called[0]->GetInstanceID(), where));
        GameObject* go = static_cast<GameObject*>(called[0]);
        ASSERT_EQ(1, go->GetTransformPtr()->GetChildrenCount());
        ObjectModelTest::TearDown();
        ObjectModelTest::SetUp();
    }
}

// The ids of the objects awaiting integration go onto the time-sliced integration's queue; the
// main thread takes each, in the order it was queued, under a tried integration lock.
TEST_F(PersistentManagerTest, PendingIDsAreIntegratedThroughTheQueueInOrder)
{
    std::string path = WriteScene("queued.assets", 3);
    LoadProgress progress;
    ASSERT_EQ(0, PM().LoadFileObjects(path, nullptr, nullptr, -1, 0, progress));
    dynamic_array<InstanceID> pending(kMemTempAlloc);
    PM().GetPendingInstanceIDs(pending);
    ASSERT_EQ(6u, pending.size());

    IntegrationQueues queues;
    ASSERT_TRUE(PM().QueuePendingInstanceIDs(queues.InstanceIDQueue()));
    EXPECT_EQ(24u, queues.InstanceIDQueue().GetFill());
    EXPECT_EQ(6u, PM().GetPendingCount()) << "queued, not yet taken";

    struct Target : IntegrationTarget
    {
        PersistentManager* pm;
        std::vector<InstanceID> ids;
        std::vector<Object*> objects;
        bool TryLockIntegration() override { return pm->TryLockIntegration(); }
        void TakeObjectAwaitingIntegration(InstanceID id) override
        {
            ids.push_back(id);
            objects.push_back(pm->TakeObjectAwaitingIntegration(id));
        }
        bool IsUploadComplete(uint64_t, uint64_t) override { return true; }
    } target;
    target.pm = &PM();
    EXPECT_TRUE(queues.Integrate(INT_MAX, target));
    EXPECT_EQ(std::vector<InstanceID>(pending.begin(), pending.end()), target.ids);
    EXPECT_EQ(0u, PM().GetPendingCount());
    for (size_t i = 0; i < target.ids.size(); ++i)
    {
        ASSERT_NE(nullptr, target.objects[i]);
        EXPECT_EQ(target.objects[i], Object::FindLiveObjectLocked(target.ids[i]));
        Track(target.ids[i]);
    }
    EXPECT_TRUE(queues.InstanceIDQueue().IsEmpty());
}

TEST_F(PersistentManagerTest, BackgroundReadObjectsAreTakenWithoutReadingAgainAndRecursionIsRefused)
{
    std::string path = WriteScene("scene.assets", 1);
    InstanceID ids[2] = {PM().GetInstanceIDForPath(path.c_str(), 1), PM().GetInstanceIDForPath(path.c_str(), 2)};
    LoadProgress progress;
    PM().LoadObjectsByInstanceID(ids, 2, progress);
    Object* go = PM().FindReadPendingObject(ids[0]);
    ASSERT_NE(nullptr, go);
    EXPECT_EQ(go, Object::FindOrLoadByInstanceID(ids[0]));  // taken, not read again
    EXPECT_EQ(go, Object::FindLiveObjectLocked(ids[0]));
    PM().IntegrateLoadedObjects();
    Track(ids[0]);
    Track(ids[1]);

    // A dereference while a file's objects are read (here from a per-object callback) is
    // refused with the recursion report.
    std::string other = WriteScene("other.assets", 1);
    struct Probe
    {
        InstanceID target;
        std::vector<Object*> results;
    } probe{PM().GetInstanceIDForPath(other.c_str(), 1), {}};
    ReportCapture reports;
    LoadProgress recursing;
    recursing.callbacks.push_back({[](Object*, void* user) {
                                       Probe* p = static_cast<Probe*>(user);
                                       p->results.push_back(GetPersistentManager().LoadObject(p->target));
                                   },
                                   &probe});
    std::string third = WriteScene("third.assets", 1);
    ASSERT_EQ(0, PM().LoadFileObjects(third, nullptr, nullptr, -1, 0, recursing));
    EXPECT_EQ((std::vector<Object*>{nullptr, nullptr}), probe.results);
    EXPECT_EQ(2, reports.Count("Recursive Serialization is not supported."));
    PM().IntegrateLoadedObjects();
    Track(PM().GetInstanceIDForPath(third.c_str(), 1));
    Track(PM().GetInstanceIDForPath(third.c_str(), 2));
}

TEST_F(PersistentManagerTest, DestroyedObjectsStayDestroyedAndKeepTheirFileOpen)
{
    std::string a = WriteScene("a.assets", 1);
    std::string b = WriteScene("b.assets", 1);
    InstanceID goA = PM().GetInstanceIDForPath(a.c_str(), 1);
    ASSERT_NE(nullptr, Object::FindOrLoadByInstanceID(goA));
    Track(goA);
    Track(PM().GetInstanceIDForPath(a.c_str(), 2));
    InstanceID transformB = PM().GetInstanceIDForPath(b.c_str(), 2);
    Object* tb = Object::FindOrLoadByInstanceID(transformB);
    ASSERT_NE(nullptr, tb);
    Track(PM().GetInstanceIDForPath(b.c_str(), 1));
    // Destroying b's game object first detaches its transform cleanly.
    Object::DestroyAndFree(Object::FindLiveObjectLocked(PM().GetInstanceIDForPath(b.c_str(), 1)));
    EXPECT_FALSE(PM().IsObjectLoadable(PM().GetInstanceIDForPath(b.c_str(), 1)));
    EXPECT_TRUE(PM().IsObjectLoadable(transformB));
    ASSERT_TRUE(PM().IsStreamLoaded(a));
    ASSERT_TRUE(PM().IsStreamLoaded(b));

    dynamic_array<int64_t> pathIDs(kMemTempAlloc);
    PM().GetPathIDsOfFile(b, pathIDs);
    EXPECT_EQ((std::vector<int64_t>{2}), std::vector<int64_t>(pathIDs.begin(), pathIDs.end()));

    // A file that is open but none of whose objects is loaded is the only one that closes: a
    // holds loaded objects, b a destroyed one.
    std::string c = WriteScene("c.assets", 1);
    EXPECT_EQ(1, PM().GetClassIDForPath(c, 1));
    ASSERT_TRUE(PM().IsStreamLoaded(c));
    LogCapture log;
    PM().UnloadUnusedStreams();
    EXPECT_NE(std::string::npos, log.Take().find("Unloading 1 Unused Serialized files (Serialized files now loaded: 2)"));
    EXPECT_FALSE(PM().IsStreamLoaded(c));
    EXPECT_TRUE(PM().IsStreamLoaded(a));
    EXPECT_TRUE(PM().IsStreamLoaded(b));
    // A closed file reopens under the same index on the next access.
    EXPECT_EQ(1, PM().GetClassIDForPath(c, 1));
    EXPECT_TRUE(PM().IsStreamLoaded(c));

    dynamic_array<int32_t> classIDs(kMemTempAlloc);
    pathIDs.clear();
    PM().GetPathIDsAndClassIDsOfFile(a, pathIDs, classIDs);
    EXPECT_EQ((std::vector<int32_t>{1, 4}), std::vector<int32_t>(classIDs.begin(), classIDs.end()));

    EXPECT_TRUE(PM().ForgetFileInstanceIDs(a));
    EXPECT_FALSE(PM().ForgetFileInstanceIDs(PathOf("never.assets")));
    SerializedFileIndexAndPathID where;
    EXPECT_FALSE(PM().FindFileAndPathID(goA, where));
}

TEST_F(PersistentManagerTest, ExternalStreamsRemapsAndLoadErrors)
{
    std::string scene = WriteScene("scene.assets", 1);
    ReportCapture reports;
    EXPECT_TRUE(PM().LoadExternalStream("archive:/cab/scene", scene, 0));
    EXPECT_TRUE(PM().IsExternalStream("archive:/cab/scene"));
    EXPECT_FALSE(PM().LoadExternalStream("archive:/cab/scene", scene, 0));
    EXPECT_EQ(1, reports.Count("Tryng to load a stream which is already loaded."));
    EXPECT_FALSE(PM().LoadExternalStream("archive:/cab/missing", PathOf("missing"), 0));
    EXPECT_EQ(1u, reports.messages.size());
    EXPECT_EQ("", PM().GetLoadError(PathOf("missing")));

    LogCapture log;
    ASSERT_NE(nullptr, PM().GetSerializedFile(scene));
    PM().UnloadUnusedStreams();
    EXPECT_NE(std::string::npos, log.Take().find("Unloading 1 Unused Serialized files (Serialized files now loaded: 1)"));
    PM().UnloadStream("archive:/cab/scene", false);
    EXPECT_FALSE(PM().IsExternalStream("archive:/cab/scene"));
    EXPECT_FALSE(PM().IsStreamLoaded("archive:/cab/scene"));

    // Version 16 is newer than this reader knows.
    dynamic_array<uint8_t> bytes = SceneBytes(1);
    bytes[11] = 16;
    std::string newer = WriteBytes("newer.assets", bytes);
    EXPECT_EQ("Failed to load '" + newer + "' because its serialized file version is higher than what this version of Zavel supports.",
              PM().GetLoadError(newer));
    EXPECT_EQ("", PM().GetLoadError(scene));

    PM().SetPathRemap("Data/Level", scene);
    PM().SetPathRemap("data/level", PathOf("other"));
    EXPECT_EQ(scene, PM().RemapPath("DATA/LEVEL"));
    PM().SetPathRemap("data/level", "");
    EXPECT_EQ(GetAbsoluteFilePath("data/level"), PM().RemapPath("data/level"));
}

// Counts, sizes and offsets of a file are checked by the reader; through the manager a broken
// file is a load error and never yields objects.
TEST_F(PersistentManagerTest, MalformedFilesGiveLoadErrorsAndNoObjects)
{
    dynamic_array<uint8_t> good = SceneBytes(2);
    struct Case
    {
        const char* name;
        void (*mutate)(dynamic_array<uint8_t>&);
    };
    const Case cases[] = {
        {"truncated.assets", [](dynamic_array<uint8_t>& b) { b.resize_uninitialized(b.size() / 2); }},
        {"metadata-size.assets", [](dynamic_array<uint8_t>& b) { b[0] = 0x7F; }},
        {"file-size.assets", [](dynamic_array<uint8_t>& b) { b[4] = 0x7F; }},
        {"data-offset.assets", [](dynamic_array<uint8_t>& b) { b[12] = 0x7F; }},
        {"empty.assets", [](dynamic_array<uint8_t>& b) { b.clear(); }},
    };
    ReportCapture reports;
    for (const Case& c : cases)
    {
        dynamic_array<uint8_t> bytes(good);
        c.mutate(bytes);
        std::string path = WriteBytes(c.name, bytes);
        InstanceID id = PM().GetInstanceIDForPath(path.c_str(), 1);
        EXPECT_EQ(nullptr, Object::FindOrLoadByInstanceID(id)) << c.name;
        EXPECT_FALSE(PM().IsObjectLoadable(id)) << c.name;
        EXPECT_EQ("Unknown error occurred while loading '" + path + "'.", PM().GetLoadError(path)) << c.name;
        LoadProgress progress;
        EXPECT_EQ(1, PM().LoadFileObjects(path, nullptr, nullptr, -1, 0, progress)) << c.name;
    }
    EXPECT_EQ(0u, PM().GetPendingCount());

    // Path ids too large for a sequential range fall back to mapped ids (reported).
    {
        GameObject* go = Make<GameObject>("Far");
        SerializedFileWriter writer;
        writer.AddObject(int64_t(1) << 40, 1, *go);
        std::string path = WriteBytes("far.assets", writer.Finish());
        LoadProgress progress;
        ASSERT_EQ(0, PM().LoadFileObjects(path, nullptr, nullptr, -1, kLoadFileSequentialRange, progress));
        EXPECT_EQ(1, reports.Count("too large for a sequential instance-id range"));
        dynamic_array<InstanceID> pending(kMemTempAlloc);
        PM().GetPendingInstanceIDs(pending);
        ASSERT_EQ(1u, pending.size());
        SerializedFileIndexAndPathID where;
        ASSERT_TRUE(PM().FindFileAndPathID(pending[0], where));
        EXPECT_EQ(int64_t(1) << 40, where.pathID);
        PM().IntegrateLoadedObjects();
        Track(pending[0]);
    }
}

TEST_F(PersistentManagerTest, CompanionFilesMustBeReadWhole)
{
    std::string path = WriteScene("scene.assets", 1);
    dynamic_array<uint8_t> payload(kMemTempAlloc);
    payload.resize_initialized(64, 7);
    WriteBytes("scene.assets.resG", payload);
    WriteBytes("scene.assets.resS", payload);  // never read by the manager

    // Read whole: the file opens.
    EXPECT_EQ(1, PM().GetClassIDForPath(path, 1));
    PM().UnloadStream(path, true);

    // A companion that cannot be read whole fails the open, and the file stays closed.
    ShortReads shortReads;
    SetWholeFileOperations(&shortReads);
    ReportCapture reports;
    EXPECT_EQ(-1, PM().GetClassIDForPath(path, 1));
    EXPECT_FALSE(PM().IsStreamLoaded(path));
    EXPECT_EQ(1, reports.Count("Could not read the resource file"));
    EXPECT_EQ("Unknown error occurred while loading '" + path + "'.", PM().GetLoadError(path));
    EXPECT_EQ(nullptr, Object::FindOrLoadByInstanceID(PM().GetInstanceIDForPath(path.c_str(), 1)));

    // Without a reader installed a companion cannot be read either.
    SetWholeFileOperations(nullptr);
    SetCompanionFileReader(nullptr);
    EXPECT_EQ(-1, PM().GetClassIDForPath(path, 1));
    SetCompanionFileReader(&m_Images);
    EXPECT_EQ(1, PM().GetClassIDForPath(path, 1));
}

// A loading thread reads whole files while the main thread integrates, dereferences and asks
// queries: the locks nest in one order, so both finish.
TEST_F(PersistentManagerTest, LoadingThreadAndMainThreadFinishTogether)
{
    const int kFiles = 4, kObjects = 1500;
    std::vector<std::string> paths;
    for (int f = 0; f < kFiles; ++f)
        paths.push_back(WriteScene(("scene" + std::to_string(f) + ".assets").c_str(), kObjects, false));
    std::vector<InstanceID> roots;
    for (const std::string& p : paths)
        roots.push_back(PM().GetInstanceIDForPath(p.c_str(), 1));

    std::atomic<bool> done{false};
    std::thread loader([&] {
        for (const std::string& p : paths)
        {
            LoadProgress progress;
            PM().LoadFileObjects(p, nullptr, nullptr, -1, 0, progress);
        }
        done = true;
    });
    size_t round = 0;
    while (!done)
    {
        PM().IntegrateLoadedObjects();
        Object::FindOrLoadByInstanceID(roots[round++ % roots.size()]);
        PM().IsStreamLoaded(paths[round % paths.size()]);
    }
    loader.join();
    PM().IntegrateLoadedObjects();
    for (const std::string& p : paths)
    {
        std::set<int32_t> live;
        PM().CollectLiveInstanceIDsOfFile(p, live);
        EXPECT_EQ(size_t(2 * kObjects), live.size()) << p;
        for (int32_t id : live)
            Track(id);
    }
    for (InstanceID root : roots)
    {
        GameObject* go = FindObjectOfType<GameObject>(root);
        ASSERT_NE(nullptr, go);
        EXPECT_EQ(go, &go->GetTransformPtr()->GetGameObject());
    }
}

// The main thread integrates while a loading thread holds the file lock with an object created
// but not read: integration waits for the file lock before it takes the integration lock, so the
// loading thread can still take the integration lock (the order file -> integration).
TEST_F(PersistentManagerTest, IntegrationTakesTheFileLockFirst)
{
    std::string path = WriteScene("scene.assets", 1);
    InstanceID transformID = PM().GetInstanceIDForPath(path.c_str(), 2);
    InstanceID goID = PM().GetInstanceIDForPath(path.c_str(), 1);
    std::atomic<bool> created{false};
    std::thread loader([&] {
        PM().Lock();
        PM().GetOrCreateObject(transformID);
        created = true;
        // Give the main thread time to enter the integration.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        PM().FindPendingObject(transformID);
        PM().Unlock();
    });
    while (!created)
        std::this_thread::yield();
    PM().IntegrateLoadedObjects();
    loader.join();
    EXPECT_NE(nullptr, Object::FindLiveObjectLocked(transformID));
    EXPECT_NE(nullptr, Object::FindLiveObjectLocked(goID));
    Track(goID);
    Track(transformID);
}

// Damaged object data (not only damaged headers) reaches the classes' bodies through the manager:
// every load ends with clean objects or none, never a crash or a stray read.
TEST_F(PersistentManagerTest, MutatedScenesLoadCleanlyOrNotAtAll)
{
    dynamic_array<uint8_t> good = SceneBytes(3);
    testing::internal::CaptureStdout();
    for (size_t at = 0; at < good.size(); ++at)
    {
        for (uint8_t mask : {uint8_t(0xFF), uint8_t(0x80)})
        {
            dynamic_array<uint8_t> bytes(good);
            bytes[at] ^= mask;
            std::string name = "mutated" + std::to_string(at) + "_" + std::to_string(mask) + ".assets";
            std::string path = WriteBytes(name.c_str(), bytes);
            PM().LoadFile(path);
            std::set<int32_t> live;
            PM().CollectLiveInstanceIDsOfFile(path, live);
            // Free what loaded, components first.
            for (int pass = 0; pass < 2; ++pass)
                for (int32_t id : live)
                    if (Object* o = Object::FindLiveObjectLocked(id))
                        if ((pass == 0) == o->IsDerivedFrom(Component::kClassID))
                            Object::DestroyAndFree(o);
            PM().UnloadStream(path, true);
            std::filesystem::remove(path);
        }
    }
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(0u, PM().GetPendingCount());
}

// The persistent-manager fuzz seeds (scenes of several versions and byte orders, written by the
// fuzz target's seed generator) load whole.
TEST_F(PersistentManagerTest, SceneSeedsLoad)
{
    ASSERT_EQ(4, WriteSceneSeeds(m_Dir));
    for (const char* name : {"scene_v15.assets", "scene_v15_be.assets", "scene_v9_notrees.assets", "scene_v6_be.assets"})
    {
        const std::string path = PathOf(name);
        ASSERT_EQ(0, PM().LoadFile(path)) << name;
        std::set<int32_t> live;
        PM().CollectLiveInstanceIDsOfFile(path, live);
        EXPECT_EQ(4u, live.size()) << name;
        for (int32_t id : live)
            Track(id);
        GameObject* root = FindObjectOfType<GameObject>(PM().GetInstanceIDForPath(path.c_str(), 1));
        ASSERT_NE(nullptr, root) << name;
        EXPECT_STREQ("Root", root->GetName());
        ASSERT_EQ(1, root->GetTransformPtr()->GetChildrenCount()) << name;
        EXPECT_EQ(Vector3f(1, 2, 3), root->GetTransformPtr()->GetChild(0).GetLocalPosition()) << name;
    }
}

TEST_F(PersistentManagerTest, PathNamesReservedRangesBuiltinResourcesAndReload)
{
    std::string scene = WriteScene("Scene.assets", 1);
    // Ids below the reserved range, then beyond it on both sides.
    for (int k = 1; k <= 18; ++k)
        PM().GetInstanceIDForPath(PathOf("ids.assets").c_str(), k);
    EXPECT_EQ(36, PM().GetMapper().GetCounter());
    PM().ReserveInstanceIDRanges();
    EXPECT_EQ(10002, PM().GetInstanceIDForPath(scene.c_str(), 1));
    EXPECT_EQ(-10002, Make<GameObject>()->GetInstanceID());
    PM().GetMapper().SetCounter(12000);
    PM().ReserveInstanceIDRanges();
    EXPECT_EQ(12000, PM().GetMapper().GetCounter());

    // The first spelling of a path is the one kept.
    std::string lower = m_Dir + "/scene.assets";
    int32_t index = PM().InsertPathName(lower, false);
    ASSERT_NE(-1, index);
    EXPECT_EQ(scene, PM().GetPathName(index));

    // Either built-in resources name, in any case, opens with the built-in option.
    PM().SetPathRemap("library/zavel default resources", scene);
    PM().SetPathRemap("library/other resources", scene);
    SerializedFile* builtin = PM().GetSerializedFile("Library/Zavel Default Resources");
    SerializedFile* other = PM().GetSerializedFile("library/other resources");
    ASSERT_NE(nullptr, builtin);
    ASSERT_NE(nullptr, other);
    EXPECT_NE(0, builtin->GetOptions() & kBuiltinResourcesFileOption);
    EXPECT_EQ(0, other->GetOptions() & kBuiltinResourcesFileOption);

    // Reload restores the stored data; objects without a file are refused.
    InstanceID goID = PM().GetInstanceIDForPath(scene.c_str(), 1);
    GameObject* go = FindObjectOfType<GameObject>(goID);
    ASSERT_NE(nullptr, go);
    Track(goID);
    Track(go->GetTransformPtr()->GetInstanceID());
    go->SetName("Renamed");
    EXPECT_TRUE(PM().ReloadFromDisk(go));
    EXPECT_STREQ("Object0", go->GetName());
    LogCapture log;
    EXPECT_FALSE(PM().ReloadFromDisk(Make<GameObject>()));
    EXPECT_NE(std::string::npos, log.Take().find("Trying to reload asset from disk that is not stored on disk"));
}

TEST_F(PersistentManagerTest, CleanupTakesTheAsyncReadManagerWithIt)
{
    CreateAsyncReadManager();
    CleanupPersistentManager();
    EXPECT_EQ(nullptr, GetPersistentManagerPtr());
    EXPECT_FALSE(HasAsyncReadManager());
    CreatePersistentManager(); // for the fixture's own cleanup
}

// A bulk load skips the registry for ids it found absent when it began. An id of the file that
// was live then must still resolve to the live object, not to a second one read from the file.
TEST_F(PersistentManagerTest, ReferencesOfABulkLoadFindObjectsLiveBeforeIt)
{
    std::string path = WriteScene("scene.assets", 3);
    // The middle pair's ids are held by live objects the engine made before the load.
    InstanceID goID = PM().GetInstanceIDForPath(path.c_str(), 3);
    InstanceID transformID = PM().GetInstanceIDForPath(path.c_str(), 4);
    GameObject* liveGo = static_cast<GameObject*>(ClassRegistry::CreateObject(1, goID, kMemBaseObject, 0));
    Transform* liveTransform = static_cast<Transform*>(ClassRegistry::CreateObject(4, transformID, kMemBaseObject, 0));
    ASSERT_NE(nullptr, liveGo);
    ASSERT_NE(nullptr, liveTransform);
    liveGo->SetDefaultValues();
    liveTransform->SetDefaultValues();
    liveGo->AddComponentInternal(*liveTransform);
    Object::InsertIntoRegistryLocked(liveGo);
    Object::InsertIntoRegistryLocked(liveTransform);
    Track(goID);
    Track(transformID);

    ASSERT_EQ(0, PM().LoadFile(path));
    std::set<int32_t> live;
    PM().CollectLiveInstanceIDsOfFile(path, live);
    EXPECT_EQ(6u, live.size());
    for (int32_t id : live)
        if (id != goID && id != transformID)
            Track(id);
    EXPECT_EQ(liveGo, Object::FindLiveObjectLocked(goID));
    EXPECT_EQ(liveTransform, Object::FindLiveObjectLocked(transformID));
    // Both neighbours of the middle transform were read from the file and point at the live one.
    Transform* first = FindObjectOfType<Transform>(PM().GetInstanceIDForPath(path.c_str(), 2));
    Transform* last = FindObjectOfType<Transform>(PM().GetInstanceIDForPath(path.c_str(), 6));
    ASSERT_NE(nullptr, first);
    ASSERT_NE(nullptr, last);
    ASSERT_EQ(1, first->GetChildrenCount());
    EXPECT_EQ(liveTransform, &first->GetChild(0));
    EXPECT_EQ(liveTransform, last->GetParent());
    EXPECT_EQ(0u, PM().GetPendingCount());
}

TEST_F(PersistentManagerTest, AnObjectCreatedBeforeItsFileWentIsIntegratedUnreadInsteadOfAskedForForever)
{
    std::string path = WriteScene("scene.assets", 2, false);
    InstanceID first = PM().GetInstanceIDForPath(path.c_str(), 1);
    InstanceID second = PM().GetInstanceIDForPath(path.c_str(), 3);
    Object* created = PM().GetOrCreateObject(first);
    ASSERT_NE(nullptr, created);
    ASSERT_NE(nullptr, PM().GetOrCreateObject(second));
    Track(first);
    Track(second);
    ASSERT_TRUE(PM().ForgetFileInstanceIDs(path));
    PM().IntegrateLoadedObjects(); // never returned before
    EXPECT_EQ(0u, PM().GetPendingCount());
    EXPECT_EQ(created, Object::FindLiveObjectLocked(first));
}

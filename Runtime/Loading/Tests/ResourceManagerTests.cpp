// The resource manager's tables (path lookup, dependency records, their stored form and the
// dependency preloads) and the built-in resources.
#include "Runtime/Loading/Tests/AssetBundleTestSupport.h"
#include "Runtime/Loading/Tests/ResourceTestClasses.h"

#include "Runtime/Loading/BuiltinResourceManager.h"
#include "Runtime/Loading/LoadOperation.h"
#include "Runtime/Loading/ResourceLoadOperation.h"
#include "Runtime/Loading/ResourceManager.h"
#include "Runtime/Objects/TransferEntryPoints.h"

ZAVEL_IMPLEMENT_CLASS(CodeScript)
ZAVEL_IMPLEMENT_EMPTY_TRANSFER_ENTRY_POINTS(CodeScript)
ZAVEL_IMPLEMENT_CLASS(Font)
ZAVEL_IMPLEMENT_EMPTY_TRANSFER_ENTRY_POINTS(Font)
ZAVEL_IMPLEMENT_CLASS(Texture2D)
ZAVEL_IMPLEMENT_EMPTY_TRANSFER_ENTRY_POINTS(Texture2D)
ZAVEL_IMPLEMENT_CLASS(Mesh)
ZAVEL_IMPLEMENT_EMPTY_TRANSFER_ENTRY_POINTS(Mesh)

void EnsureResourceTestClasses()
{
    if (ClassRegistry::FindClass(CodeScript::kClassID) != nullptr)
        return;
    CodeScript::RegisterClass();
    Font::RegisterClass();
    Texture2D::RegisterClass();
    Mesh::RegisterClass();
    // Registering is idempotent; this rebuilds the derivation table with the stand-ins.
    ClassRegistry::RegisterAllQueued();
}

namespace
{
const char* const kResources = "resources.assets";

std::vector<InstanceID> Assets(ResourceManager::Range r)
{
    std::vector<InstanceID> ids;
    for (auto it = r.first; it != r.second; ++it)
        ids.push_back(it->second.GetInstanceID());
    return ids;
}

ResourceManager_Dependency Record(InstanceID object, std::vector<InstanceID> deps)
{
    ResourceManager_Dependency r;
    r.m_Object = PPtr<Object>(object);
    for (InstanceID d : deps)
        r.m_Dependencies.push_back(PPtr<Object>(d));
    return r;
}
}

class ResourceTest : public BundleTest
{
protected:
    void SetUp() override
    {
        BundleTest::SetUp();
        EnsureResourceTestClasses();
        // Path ids 1-8; 4 and 8 are scripts. Every read is recorded in order.
        TestFileSpec spec;
        for (int64_t p = 1; p <= 8; ++p)
            spec.objects.push_back({p, p == 4 || p == 8 ? 115 : 150, [this, p](Object& o) {
                                        o.SetName(("r" + std::to_string(p)).c_str());
                                        m_ReadOrder.push_back(p);
                                    }});
        m_Store.Define(kResources, spec);
        m_Store.OpenStaticFile(kResources, kResources);
        m_Manager = Make<ResourceManager>();
        GetManagerRegistry().Set(kResourceManagerSlot, m_Manager);
    }
    InstanceID Id(int64_t p) { return m_Store.IDFor(kResources, p); }

    ResourceManager* m_Manager = nullptr;
    std::vector<int64_t> m_ReadOrder;
};

TEST_F(ResourceTest, PathsFoldOnlyAsciiLettersAndKeepStoredOrder)
{
    ASSERT_EQ(GetResourceManager(), m_Manager);
    m_Manager->AddResource("textures/stone", PPtr<Object>(Id(1)));
    m_Manager->AddResource("textures/stone", PPtr<Object>(Id(2)));
    m_Manager->AddResource("textures/stone2", PPtr<Object>(Id(3)));
    m_Manager->AddResource("textures/\xC3\x89t\xC3\xA9", PPtr<Object>(Id(5)));
    m_Manager->AddResource("textures", PPtr<Object>(Id(6)));

    EXPECT_EQ(Assets(m_Manager->FindAll("Textures/STONE")), (std::vector<InstanceID>{Id(1), Id(2)}));
    EXPECT_EQ(Assets(m_Manager->FindAll("textures/\xC3\x89t\xC3\xA9")), (std::vector<InstanceID>{Id(5)}));
    // A non-ASCII capital stays as it is: "É" does not fold to "é".
    EXPECT_TRUE(Assets(m_Manager->FindAll("textures/\xC3\xA9t\xC3\xA9")).empty());
    EXPECT_TRUE(Assets(m_Manager->FindAll("textures/ston")).empty());
    // Key order is byte order, a prefix first.
    EXPECT_EQ(Assets(m_Manager->GetAll()), (std::vector<InstanceID>{Id(6), Id(1), Id(2), Id(3), Id(5)}));
}

TEST_F(ResourceTest, StoredTablesReadBackWithTheRecordsSorted)
{
    m_Manager->AddResource("b", PPtr<Object>(Id(2)));
    m_Manager->AddResource("a", PPtr<Object>(Id(1)));
    m_Manager->m_DependentAssets = {Record(Id(5), {Id(6)}), Record(Id(1), {Id(2), Id(3)})};
    ByteTransfer t(false);
    m_Manager->Transfer(t);

    ResourceManager* read = Make<ResourceManager>();
    read->AddResource("stale", PPtr<Object>(Id(7)));
    t.Rewind();
    read->Transfer(t);
    EXPECT_TRUE(t.AtEnd());
    EXPECT_EQ(Assets(read->GetAll()), (std::vector<InstanceID>{Id(1), Id(2)}));
    ASSERT_EQ(read->m_DependentAssets.size(), 2u);
    EXPECT_EQ(read->m_DependentAssets[0].m_Object.GetInstanceID(), Id(1));
    ASSERT_NE(read->FindDependencyRecord(Id(5)), nullptr);
    EXPECT_EQ(read->FindDependencyRecord(Id(6)), nullptr);
}

TEST_F(ResourceTest, DependenciesAreCollectedDepthFirstAndCyclesEnd)
{
    // 1 needs 2 and 3; 2 needs 4 and 1; 3 needs 2.
    m_Manager->SetDependentAssets({Record(Id(3), {Id(2)}), Record(Id(1), {Id(2), Id(3)}), Record(Id(2), {Id(4), Id(1)})});
    dynamic_array<InstanceID> list(kMemTempAlloc);
    m_Manager->CollectDependencies(Id(1), list);
    EXPECT_EQ(std::vector<InstanceID>(list.begin(), list.end()), (std::vector<InstanceID>{Id(1), Id(2), Id(4), Id(3)}));
    list.clear();
    m_Manager->CollectDependencies(Id(7), list);
    EXPECT_EQ(std::vector<InstanceID>(list.begin(), list.end()), (std::vector<InstanceID>{Id(7)}));
}

TEST_F(ResourceTest, PreloadReadsTheScriptsOfTheWholeClosureFirst)
{
    // 1 needs 2 and 8; 2 needs 3 and 1 (a cycle); 3 needs 4. Scripts: 4 and 8.
    m_Manager->SetDependentAssets({Record(Id(1), {Id(2), Id(8)}), Record(Id(2), {Id(3), Id(1)}), Record(Id(3), {Id(4)})});
    m_Manager->PreloadDependencies(Id(1));
    EXPECT_EQ(m_ReadOrder, (std::vector<int64_t>{4, 8, 2, 3, 1}));

    // An asset without a record preloads nothing.
    m_ReadOrder.clear();
    m_Manager->PreloadDependencies(Id(6));
    EXPECT_TRUE(m_ReadOrder.empty());
}

// An asynchronous load by path lists what it matched with everything those need; a path that
// matches nothing gives an operation that is done at once and is never queued.
TEST_F(ResourceTest, LoadByPathListsTheMatchesWithTheirDependencies)
{
    m_Manager->AddResource("props/lamp", PPtr<Object>(Id(1)));
    m_Manager->AddResource("props/bench", PPtr<Object>(Id(5)));
    m_Manager->SetDependentAssets({Record(Id(1), {Id(2), Id(3)}), Record(Id(5), {Id(3), Id(6)})});
    struct Case
    {
        const char* path;
        std::vector<InstanceID> listed;
    } cases[] = {{"PROPS/Lamp", {Id(1), Id(2), Id(3)}},
                 // The container's order (paths sorted), each id once.
                 {"", {Id(5), Id(3), Id(6), Id(1), Id(2)}},
                 {"props/none", {}}};
    for (const Case& c : cases)
    {
        // The previous case's wait started the loading thread; stopped, it starts again only with
        // the next frame, so the list read below is still the operation's.
        GetPreloadManager()->Stop();
        LoadResourceOperation* op = CreateLoadResourceOperation(c.path);
        ASSERT_NE(op, nullptr);
        const dynamic_array<InstanceID>& ids = op->GetInstanceIDs();
        EXPECT_EQ(std::vector<InstanceID>(ids.begin(), ids.end()), c.listed) << c.path;
        if (c.listed.empty())
        {
            EXPECT_TRUE(op->IsDone());
            EXPECT_EQ(op->GetProgress(), 1.0f);
            EXPECT_FALSE(GetPreloadManager()->HasPendingOperations()) << "never queued";
        }
        else
        {
            EXPECT_FALSE(op->IsDone());
            EXPECT_TRUE(GetPreloadManager()->HasPendingOperations());
            EXPECT_TRUE(WaitUntilDone(op)) << c.path;
            EXPECT_EQ(op->GetProgress(), 1.0f);
        }
        op->Release();
    }
}

// [SECTION] Built-in resources
class BuiltinResourceTest : public BundleTest
{
protected:
    void SetUp() override
    {
        BundleTest::SetUp();
        EnsureResourceTestClasses();
        TestFileSpec spec;
        spec.objects = {{10102, Font::kClassID, nullptr}, {10103, Texture2D::kClassID, nullptr}, {10202, Mesh::kClassID, nullptr},
                        {11026, Texture2D::kClassID, nullptr}};
        m_Store.Define("builtin", spec);
        m_Store.OpenStaticFile(BuiltinResourceManager::kResourceFilePath, "builtin");
        InitializeBuiltinResources();
    }
    void TearDown() override
    {
        DestroyBuiltinResourceManager();
        BundleTest::TearDown();
    }
};

TEST_F(BuiltinResourceTest, ResourcesAreFoundByNameAndClassAndLoadedOnce)
{
    BuiltinResourceManager& m = GetBuiltinResourceManager();
    ASSERT_TRUE(m.IsReady());
    EXPECT_EQ(m.GetRowCount(), 66u);
    EXPECT_EQ(m.Find(28, "GameSkin/textfield hover.png"), m_Store.IDFor(BuiltinResourceManager::kResourceFilePath, 11026));
    EXPECT_EQ(m.Find(115, "GUISkin"), m_Store.IDFor(BuiltinResourceManager::kResourceFilePath, 12001));
    EXPECT_EQ(m.Find(21, "Arial.ttf"), m_Store.IDFor(BuiltinResourceManager::kResourceFilePath, 10100));

    Object* font = m.GetResource(Font::kClassID, "Arial.ttf");
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(font->GetDynamicClassID(), Font::kClassID);
    const int reads = m_Store.ReadCount();
    EXPECT_EQ(m.GetResource(Font::kClassID, "Arial.ttf"), font);
    EXPECT_EQ(m_Store.ReadCount(), reads);
    EXPECT_NE(m.GetResource(Mesh::kClassID, "Cube.fbx"), nullptr);
}

TEST_F(BuiltinResourceTest, WrongClassesNamesAndMissingObjectsGiveNullAndTheError)
{
    BuiltinResourceManager& m = GetBuiltinResourceManager();
    const struct
    {
        int classID;
        const char* name;
    } cases[] = {{Mesh::kClassID, "Arial.ttf"}, {Font::kClassID, "arial.ttf"}, {Mesh::kClassID, "Sphere.fbx"}, {Font::kClassID, "Nothing.ttf"}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        LogCapture log;
        EXPECT_EQ(m.GetResource(c.classID, c.name), nullptr);
        EXPECT_TRUE(log.Contains(std::string("The resource ") + c.name + " could not be loaded from the resource file!"));
    }
}

TEST_F(BuiltinResourceTest, CleanUpDestroysEveryLoadedResource)
{
    BuiltinResourceManager& m = GetBuiltinResourceManager();
    const InstanceID font = m.Find(Font::kClassID, "Arial.ttf");
    const InstanceID texture = m.Find(Texture2D::kClassID, "Arial.ttf");
    ASSERT_NE(m.GetResource(Font::kClassID, "Arial.ttf"), nullptr);
    ASSERT_NE(m.GetResource(Texture2D::kClassID, "Arial.ttf"), nullptr);
    m.DestroyLoadedResources();
    EXPECT_EQ(Object::FindLiveObjectLocked(font), nullptr);
    EXPECT_EQ(Object::FindLiveObjectLocked(texture), nullptr);
    EXPECT_EQ(m.GetRowCount(), 0u);
    EXPECT_FALSE(m.IsReady());
}

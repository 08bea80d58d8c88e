#include <gtest/gtest.h>

#include "Runtime/Loading/AssetBundle.h"
#include "Runtime/Loading/AssetBundleManifest.h"
#include "Runtime/Loading/PreloadData.h"
#include "Runtime/Loading/Tests/LoadingObjectTestSupport.h"
#include "Runtime/Loading/Tests/LoadingTestSupport.h"

namespace
{
// A converting read stand-in that answers the stored-version queries.
class VersionedTransfer : public ByteTransfer
{
public:
    explicit VersionedTransfer(int stored) : ByteTransfer(false), storedVersion(stored) {}
    bool StoredVersionIs(int v) const { return storedVersion == v; }
    int storedVersion;
};

AssetInfo Info(int index, int size, InstanceID asset)
{
    AssetInfo i;
    i.preloadIndex = index;
    i.preloadSize = size;
    i.asset = PPtr<Object>(asset);
    return i;
}

std::vector<InstanceID> Assets(AssetBundle::Range r)
{
    std::vector<InstanceID> ids;
    for (auto it = r.first; it != r.second; ++it)
        ids.push_back(it->second.asset.GetInstanceID());
    return ids;
}

class AssetBundleTest : public LoadingObjectTest
{
protected:
    void SetUp() override
    {
        LoadingObjectTest::SetUp();
        m_Bundle = Make<AssetBundle>();
        ASSERT_NE(m_Bundle, nullptr);
    }
    // Writes the bundle and reads it into a fresh one.
    AssetBundle* RoundTrip()
    {
        ByteTransfer t(false);
        m_Bundle->Transfer(t);
        t.Rewind();
        AssetBundle* back = Make<AssetBundle>();
        back->Transfer(t);
        EXPECT_FALSE(t.failed);
        EXPECT_TRUE(t.AtEnd());
        return back;
    }
    AssetBundle* m_Bundle = nullptr;
};

TEST_F(AssetBundleTest, FreshBundle)
{
    EXPECT_EQ(m_Bundle->m_RuntimeCompatibility, 1u);
    EXPECT_TRUE(m_Bundle->m_Container.empty());
    EXPECT_TRUE(m_Bundle->m_PreloadTable.empty());
    EXPECT_EQ(m_Bundle->GetHideFlags(), 61);
    EXPECT_EQ(m_Bundle->GetDynamicClassID(), 142);
    EXPECT_TRUE(m_Bundle->IsMarkedClass());
    EXPECT_STREQ(ClassRegistry::ClassNameForID(142), "AssetBundle");
    EXPECT_EQ(ClassRegistry::GetBaseClassID(142), NamedObject::kClassID);
}

TEST_F(AssetBundleTest, StoredBundleReadsBackAndAnswersLookups)
{
    m_Bundle->SetName("level");
    m_Bundle->m_PreloadTable = {PPtr<Object>(10), PPtr<Object>(12), PPtr<Object>(14)};
    m_Bundle->m_Container.emplace("assets/art/hero.png", Info(0, 2, 2));
    m_Bundle->m_Container.emplace("assets/art/hero.png", Info(2, 1, 4));
    m_Bundle->m_Container.emplace("assets/sound/theme.ogg", Info(0, 0, 6));
    m_Bundle->m_MainAsset = Info(1, 1, 2);
    m_Bundle->m_RuntimeCompatibility = 7;
    m_Bundle->m_AssetBundleName.Assign("level", kMemString);
    m_Bundle->m_Dependencies.emplace_back("shared", 6, kMemString);
    m_Bundle->m_IsStreamedSceneAssetBundle = false;

    AssetBundle* back = RoundTrip();
    EXPECT_EQ(back->m_RuntimeCompatibility, 7u);
    EXPECT_STREQ(back->GetName(), "level");
    EXPECT_EQ(back->m_MainAsset.preloadIndex, 1);
    ASSERT_EQ(back->m_Dependencies.size(), 1u);
    EXPECT_STREQ(back->m_Dependencies[0].c_str(), "shared");
    EXPECT_STREQ(back->m_AssetBundleName.c_str(), "level");

    struct Case
    {
        const char* name;
        std::vector<InstanceID> assets;
    };
    const Case cases[] = {
        {"Assets\\Art\\HERO.png", {2, 4}}, // full path, any case, either separator; stream order kept
        {"hero.png", {2, 4}},              // name with extension
        {"Hero", {2, 4}},                  // bare name through the file-name index
        {"theme", {6}},
        {"hero.jpg", {}},                  // extension that no key ends with
        {"art/hero.png", {}},              // a path must match whole
        {"", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Assets(back->GetPathRange(c.name)), c.assets) << c.name;
    EXPECT_EQ(Assets(back->GetAllAssetsRange()), (std::vector<InstanceID>{2, 4, 6}));
}

TEST_F(AssetBundleTest, PreloadCollectionAndRangesStayInsideTheTable)
{
    m_Bundle->m_PreloadTable = {PPtr<Object>(10), PPtr<Object>(12), PPtr<Object>(14)};
    m_Bundle->m_Container.emplace("a/x.png", Info(0, 2, 2));
    m_Bundle->m_Container.emplace("a/y.png", Info(2, 1, 2));
    m_Bundle->m_Container.emplace("a/z.png", Info(1, 0, 4));

    dynamic_array<InstanceID> out(kMemTempAlloc);
    EXPECT_TRUE(m_Bundle->CollectPreloadForAsset(2, out));
    EXPECT_EQ(std::vector<InstanceID>(out.begin(), out.end()), (std::vector<InstanceID>{10, 12, 14}));
    out.clear();
    EXPECT_TRUE(m_Bundle->CollectPreloadForAsset(4, out)); // matched, nothing to preload
    EXPECT_FALSE(m_Bundle->CollectPreloadForAsset(99, out));
    EXPECT_TRUE(out.empty());

    struct Case
    {
        int index, count;
        std::vector<InstanceID> appended;
        bool reported;
    };
    const Case cases[] = {
        {1, 2, {12, 14}, false}, {0, 0, {}, false}, {2, -5, {}, false},
        {2, 5, {14}, true},      {-1, 1, {}, true}, {3, 1, {}, true}, {1, 0x7fffffff, {12, 14}, true},
    };
    for (const Case& c : cases)
    {
        LogCapture log;
        out.clear();
        m_Bundle->AppendPreloadRange(c.index, c.count, out);
        EXPECT_EQ(std::vector<InstanceID>(out.begin(), out.end()), c.appended) << c.index << "+" << c.count;
        EXPECT_EQ(log.Contains("outside its preload table"), c.reported) << c.index << "+" << c.count;
    }
}

TEST_F(AssetBundleTest, SceneNamesOnlyForStreamedSceneBundles)
{
    m_Bundle->m_Container.emplace("assets/scenes/b.level", Info(0, 0, 2));
    m_Bundle->m_Container.emplace("assets/scenes/a.unity.level", Info(0, 0, 4));
    dynamic_array<std::string> names(kMemTempAlloc);
    m_Bundle->GetSceneNames(names);
    EXPECT_TRUE(names.empty());
    m_Bundle->m_IsStreamedSceneAssetBundle = true;
    m_Bundle->GetSceneNames(names);
    EXPECT_EQ(std::vector<std::string>(names.begin(), names.end()), (std::vector<std::string>{"a.unity", "b"}));
}

TEST_F(AssetBundleTest, OlderStoredLayouts)
{
    // Version 1: bare references, nothing else read.
    VersionedTransfer v1(1);
    int32_t count = 1, fileID = 8;
    int64_t pathID = 0;
    std::string name, key = "a/old.png";
    v1.Transfer(name, "");
    v1.Transfer(count, "");
    v1.Transfer(key, "");
    v1.Transfer(fileID, ""), v1.Transfer(pathID, "");
    fileID = 6;
    v1.Transfer(fileID, ""), v1.Transfer(pathID, "");
    v1.Rewind();
    m_Bundle->m_Container.emplace("stale", Info(3, 3, 3));
    m_Bundle->Transfer(v1);
    EXPECT_TRUE(v1.AtEnd());
    ASSERT_EQ(m_Bundle->m_Container.size(), 1u);
    const AssetInfo& info = m_Bundle->m_Container.begin()->second;
    EXPECT_EQ(info.preloadIndex, 0);
    EXPECT_EQ(info.preloadSize, 0);
    EXPECT_EQ(info.asset.GetInstanceID(), 8);
    EXPECT_EQ(m_Bundle->m_MainAsset.asset.GetInstanceID(), 6);
    EXPECT_EQ(m_Bundle->m_RuntimeCompatibility, 0u);
    EXPECT_EQ(Assets(m_Bundle->GetPathRange("old")), (std::vector<InstanceID>{8}));

    // Version 2: no compatibility field; the bundle keeps 0.
    AssetBundle* source = Make<AssetBundle>();
    source->m_Container.emplace("a/b.png", Info(0, 0, 2));
    VersionedTransfer v2(2);
    source->Transfer(v2);
    v2.Rewind();
    AssetBundle* back = Make<AssetBundle>();
    back->Transfer(v2);
    EXPECT_TRUE(v2.AtEnd());
    EXPECT_EQ(back->m_RuntimeCompatibility, 0u);
    EXPECT_EQ(back->m_Container.size(), 1u);
}

TEST_F(AssetBundleTest, RemapVisitsPreloadContainerAndMainAssetThenRebuildsTheIndex)
{
    m_Bundle->m_PreloadTable = {PPtr<Object>(10)};
    m_Bundle->m_Container.emplace("a/x.png", Info(0, 1, 2));
    m_Bundle->m_MainAsset = Info(0, 0, 4);
    RecordingRemapTransfer remap;
    remap.table[2] = 20;
    m_Bundle->Transfer(remap);
    EXPECT_EQ(remap.seen, (std::vector<InstanceID>{10, 2, 4}));
    EXPECT_EQ(Assets(m_Bundle->GetPathRange("x")), (std::vector<InstanceID>{20}));
}

// [SECTION] Manifest

class AssetBundleManifestTest : public LoadingObjectTest
{
protected:
    void SetUp() override
    {
        LoadingObjectTest::SetUp();
        m_Manifest = Make<AssetBundleManifest>();
        ASSERT_NE(m_Manifest, nullptr);
    }
    void AddName(int index, const char* name)
    {
        m_Manifest->GetNames().push_back(std::make_pair(index, SharedConstString(name, strlen(name), kMemString)));
    }
    AssetBundleManifest* m_Manifest = nullptr;
};

TEST_F(AssetBundleManifestTest, NamesHashesAndTheirRoundTrip)
{
    EXPECT_EQ(m_Manifest->GetHideFlags(), 61);
    EXPECT_EQ(m_Manifest->GetDynamicClassID(), 290);
    dynamic_array<std::string> all(kMemTempAlloc);
    m_Manifest->GetAllAssetBundles(all);
    EXPECT_TRUE(all.empty());

    AddName(0, "maps/b");
    AddName(1, "maps");
    AddName(2, "maps/a/x");
    AddName(3, "mapsa");
    AssetBundleInfo info;
    info.AssetBundleHash.hash.u.bytes[0] = 0xAB;
    info.AssetBundleDependencies = {1, 3};
    m_Manifest->GetInfos()[2] = info;
    m_Manifest->GetBundlesWithVariant() = {3};

    ByteTransfer t(false);
    m_Manifest->Transfer(t);
    t.Rewind();
    AssetBundleManifest* back = Make<AssetBundleManifest>();
    back->Transfer(t);
    EXPECT_TRUE(t.AtEnd());

    back->GetAllAssetBundles(all);
    EXPECT_EQ(std::vector<std::string>(all.begin(), all.end()), (std::vector<std::string>{"maps", "maps/a/x", "maps/b", "mapsa"}));
    EXPECT_EQ(back->GetAssetBundleIndex("MAPS\\A\\X"), 2);
    EXPECT_EQ(back->GetAssetBundleHash("Maps\\A\\x").u.bytes[0], 0xAB);
    EXPECT_EQ(back->GetInfos()[2].AssetBundleDependencies.size(), 2u);
    EXPECT_EQ(back->GetBundlesWithVariant().size(), 1u);

    {
        LogCapture log;
        EXPECT_EQ(back->GetAssetBundleHash("Nope").u.halves[0], 0u);
        EXPECT_TRUE(log.Contains("AssetBundle with name \"Nope\" doesn't exist in the AssetBundleManifest."));
        EXPECT_EQ(log.Count(), 1u);
    }
    {
        LogCapture log;
        Hash128 h = back->GetAssetBundleHash("maps");
        EXPECT_EQ(h.u.halves[0] | h.u.halves[1], 0u);
        EXPECT_EQ(log.Count(), 0u);
        EXPECT_EQ(back->GetInfos().count(1), 1u); // an empty info was inserted
    }
}

// A bundle build may store the names in any index order; reading keeps that order and every
// entry, and a name held at two indices answers the first one stored.
TEST_F(AssetBundleManifestTest, NamesKeepTheirStoredOrderThroughARoundTrip)
{
    AddName(7, "cars/taxi");
    AddName(2, "maps");
    AddName(5, "cars/taxi");
    AddName(2, "maps/old");
    ByteTransfer t(false);
    m_Manifest->Transfer(t);
    t.Rewind();
    AssetBundleManifest* back = Make<AssetBundleManifest>();
    back->Transfer(t);
    EXPECT_TRUE(t.AtEnd());
    std::vector<std::pair<int32_t, std::string>> names;
    for (const auto& n : back->GetNames())
        names.push_back(std::make_pair(n.first, std::string(n.second.c_str())));
    EXPECT_EQ(names, (std::vector<std::pair<int32_t, std::string>>{{7, "cars/taxi"}, {2, "maps"}, {5, "cars/taxi"}, {2, "maps/old"}}));
    EXPECT_EQ(back->GetAssetBundleIndex("Cars\\Taxi"), 7);
    EXPECT_EQ(back->GetAssetBundleIndex("maps/old"), 2);
}

// [SECTION] Preload data

TEST_F(AssetBundleManifestTest, PreloadDataKeepsNullReferencesAndItsDependencies)
{
    PreloadData* data = Make<PreloadData>();
    EXPECT_EQ(data->GetDynamicClassID(), 150);
    EXPECT_TRUE(data->IsMarkedClass());
    dynamic_array<InstanceID> ids(kMemTempAlloc);
    data->CopyAssetInstanceIDs(ids);
    EXPECT_TRUE(ids.empty());

    data->m_Assets = {PPtr<Object>(4), PPtr<Object>(0), PPtr<Object>(-8)};
    data->m_Dependencies = {"shared", "abc"};
    ByteTransfer t(false);
    data->Transfer(t);
    EXPECT_EQ(t.steps[0], "m_Name");
    t.Rewind();
    PreloadData* back = Make<PreloadData>();
    back->Transfer(t);
    EXPECT_TRUE(t.AtEnd());
    back->CopyAssetInstanceIDs(ids);
    EXPECT_EQ(std::vector<InstanceID>(ids.begin(), ids.end()), (std::vector<InstanceID>{4, 0, -8}));
    EXPECT_EQ(back->m_Dependencies, (std::vector<std::string>{"shared", "abc"}));

    RecordingRemapTransfer remap;
    back->Transfer(remap);
    EXPECT_EQ(remap.seen, (std::vector<InstanceID>{4, 0, -8}));
}
}

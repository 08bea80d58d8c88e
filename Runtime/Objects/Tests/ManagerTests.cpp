/*
 * Checks named objects, the manager registry, the loading of global managers, the default cursor
 * and the tag manager. Most data makes a round trip through MemoryTransfer: a test writes a
 * stream, rewinds it, lets the object read it and then asks what it kept. The loading test
 * installs a provider of its own that answers path ids from a map. That provider pointer and the
 * cursor state are global, so the tests that set them clear them again; the fixture clears the
 * registry.
 */
#include "Runtime/Objects/Tests/ObjectTestSupport.h"

#include "Runtime/Objects/GameManager.h"
#include "Runtime/Objects/NamedObject.h"
#include "Runtime/Objects/PersistentObjectProvider.h"
#include "Runtime/Objects/TagManager.h"
#include "Runtime/Serialization/CacheReader.h"
#include "Runtime/Serialization/SafeReadTransfer.h"
#include "Runtime/Serialization/StreamWriteTransfer.h"
#include "Runtime/Serialization/TypeTreeTransfer.h"
#include "TestSupport/Serialization/OldLayoutRead.h"

namespace
{
class ManagerTest : public ObjectModelTest {};

// A named asset class for the NamedObject body.
class TextAssetForTest : public NamedObject
{
public:
    explicit TextAssetForTest(MemLabelId label) : NamedObject(label) {}
};

TEST_F(ManagerTest, NamedObjectNameEncodingAndReuse)
{
    // A name is stored as a 4-byte length and its characters, padded to a multiple of 4: "abc"
    // takes 4 + 3 = 7 bytes, padded to 8, "" just the 4 of its length and "abcd" exactly 8.
    struct Case { const char* name; size_t bytes; };
    for (Case c : {Case{"abc", 8}, Case{"", 4}, Case{"abcd", 8}})
    {
        TextAssetForTest a(kMemBaseObject);
        a.SetName(c.name);
        MemoryTransfer w(false);
        a.Transfer(w);
        EXPECT_EQ(w.bytes.size(), c.bytes) << c.name;
        TextAssetForTest b(kMemBaseObject);
        w.Rewind(true);
        b.Transfer(w);
        EXPECT_STREQ(b.GetName(), c.name);
        EXPECT_EQ(b.GetNameString().GetLabel(), kMemString); // names read from a stream
    }
    TextAssetForTest a(kMemBaseObject);
    a.SetName("same");
    const char* before = a.GetName();
    a.SetName("same");
    // Compares addresses, not text: setting an equal name must leave the stored string where it
    // is.
    EXPECT_EQ(a.GetName(), before);
    a.SetName("other");
    EXPECT_STREQ(a.GetName(), "other");
    EXPECT_EQ(a.GetNameString().GetLabel(), kMemBaseObject);
}

TEST_F(ManagerTest, RegistrySlotsAndClassIDs)
{
    ManagerRegistry& r = GetManagerRegistry();
    EXPECT_EQ(r.classIDs[kTagManagerSlot], 78);
    for (int slot : {17, 18, 23})
        EXPECT_EQ(r.classIDs[slot], -1) << slot;
    TagManager* tags = Make<TagManager>();
    r.Set(kTagManagerSlot, tags);
    // One object sits in two slots, so destroying it has to empty both; stopping at the first
    // match would leave the second dangling.
    r.Set(kTimeManagerSlot, tags);
    EXPECT_EQ(GetTagManager(), tags);
    Object::DestroyAndFree(tags);
    EXPECT_FALSE(r.Has(kTagManagerSlot));
    EXPECT_EQ(r.Get(kTimeManagerSlot), nullptr);
    EXPECT_EQ(r.Get(99), nullptr);
    EXPECT_EQ(GetRuntimeModeFlag(), 1);
}

class ManagersFile : public PersistentObjectProvider
{
public:
    // Path id to instance id. The load hooks below return null, so a manager is found only if its
    // object is already alive.
    std::map<int64_t, InstanceID> byPathID;
    Object* LoadObject(InstanceID) override { return nullptr; }
    Object* GetOrCreateObject(InstanceID) override { return nullptr; }
    Object* FindReadPendingObject(InstanceID) override { return nullptr; }
    bool IsObjectLoadable(InstanceID) override { return false; }
    void MakeObjectUnpersistent(InstanceID, int) override {}
    // The count test keeps operator[] from adding an entry for an unknown path id; 0 stands for no
    // object. The file path is ignored.
    InstanceID GetInstanceIDForPath(const char*, int64_t pathID) override { return byPathID.count(pathID) ? byPathID[pathID] : 0; }
};

TEST_F(ManagerTest, GlobalManagerLoadingReportsTheFirstMissingSlot)
{
    ManagersFile file;
    SetPersistentObjectProvider(&file);
    std::string missing = LoadGlobalManagersNoGraphics("globalgamemanagers");
    EXPECT_EQ(missing, "Failed to load PlayerSettings (internal index #0).\r\nMost likely data file is corrupted, or built with mismatching\r\neditor and platform support versions.");
    EXPECT_EQ(LoadGlobalManagersWithGraphics("globalgamemanagers", "globalgamemanagers.assets", -1),
              "PreloadData is missing. It should always be there.");

    // All six present, then one of the wrong class at path id 11.
    file.byPathID[1] = Make<PlayerSettings>()->GetInstanceID();
    file.byPathID[2] = Make<InputManager>()->GetInstanceID();
    // Path ids run one ahead of the internal index in the report: PlayerSettings, index 0, is at
    // path id 1 and BuildSettings, index 10, at 11.
    file.byPathID[11] = Make<BuildSettings>()->GetInstanceID();
    file.byPathID[7] = Make<GraphicsSettings>()->GetInstanceID();
    file.byPathID[12] = Make<QualitySettings>()->GetInstanceID();
    file.byPathID[20] = Make<RuntimeInitializeOnLoadManager>()->GetInstanceID();
    EXPECT_EQ(LoadGlobalManagersNoGraphics("globalgamemanagers"), "");
    EXPECT_EQ(GetManagerRegistry().Get(kBuildSettingsSlot)->GetInstanceID(), file.byPathID[11]);
    // The id now leads to a live InputManager, so a check for null alone would pass; the class has
    // to be compared too, and a mismatch is reported like a missing object.
    file.byPathID[11] = file.byPathID[2];
    EXPECT_EQ(LoadGlobalManagersNoGraphics("globalgamemanagers"),
              "Failed to load BuildSettings (internal index #10).\r\nMost likely data file is corrupted, or built with mismatching\r\neditor and platform support versions.");
    EXPECT_STREQ(ClassRegistry::ClassNameForID(300), "RuntimeInitializeOnLoadManager");
    // The provider is a local, so the global pointer to it is cleared before it goes out of scope
    // and TearDown destroys the managers.
    SetPersistentObjectProvider(nullptr);
}

TEST_F(ManagerTest, DefaultCursor)
{
    DestroyCursorState();
    SetDefaultCursor(nullptr, 0, 0);
    ASSERT_NE(GetCursorState(), nullptr);
    EXPECT_FALSE(GetCursorState()->changed);
    GameObject* texture = Make<GameObject>();
    SetDefaultCursor(texture, 2, 3);
    EXPECT_TRUE(GetCursorState()->changed);
    EXPECT_EQ(GetCursorState()->currentTexture, texture->GetInstanceID());
    SetDefaultCursor(nullptr, 9, 9);
    // A null texture leaves the hot spot alone: it stays at 2 rather than 9.
    EXPECT_EQ(GetCursorState()->hotSpotX, 2);
    DestroyCursorState();
    EXPECT_EQ(GetCursorState(), nullptr);
}

// ---------------------------------------------------------------------------------------
// Tag manager
// ---------------------------------------------------------------------------------------
struct TagFile
{
    std::vector<std::string> tags;
    std::vector<std::string> layers;
    std::vector<SortingLayerEntry> sorting;
    // The stream carries no field names, so the order here has to be the order in which TagManager
    // reads. It is returned rewound, ready for reading.
    MemoryTransfer Write()
    {
        MemoryTransfer w(false);
        w.Transfer(tags, "tags");
        w.Transfer(layers, "layers");
        w.Transfer(sorting, "m_SortingLayers");
        w.Rewind(true);
        return w;
    }
};

class TagManagerTest : public ObjectModelTest
{
protected:
    TagManager* Read(TagFile file)
    {
        TagManager* tm = Make<TagManager>();
        MemoryTransfer r = file.Write();
        tm->Transfer(r);
        EXPECT_FALSE(r.failed);
        return tm;
    }
};

TEST_F(TagManagerTest, DefaultsAndLookups)
{
    TagManager* tm = Make<TagManager>();
    EXPECT_EQ(tm->StringToTag("Player"), 6);
    EXPECT_EQ(tm->StringToTag("Nope"), -1);
    EXPECT_EQ(tm->TagToString(4), "");
    EXPECT_EQ(tm->NameToLayer("Ignore Raycast"), 2);
    EXPECT_EQ(tm->LayerToName(3), "");
    LogCapture log;
    // Layers run from 0 to 31, so 32 is the first index out of range; unlike the unnamed layer 3,
    // it is logged as well.
    EXPECT_EQ(tm->LayerToName(32), "");
    EXPECT_EQ(CountOccurrences(log.Take(), "Layer index out of bounds"), 1);
    EXPECT_EQ(tm->SortingLayerNameToUniqueID("Default"), 0u);
}

TEST_F(TagManagerTest, ReadTagsAndLayers)
{
    TagFile f;
    // Empty tags are dropped and take no number, so the two left get 20000 and 20001 without a
    // gap.
    f.tags = {"", "first", "", "second"};
    f.layers.assign(40, "");
    // Indexes below 8 are built-in and keep their own names whatever the stream says; index 35 is
    // past the 32 layers and is dropped.
    f.layers[3] = "Renamed";
    f.layers[5] = "AlsoRenamed";
    // Water is also the built-in name of layer 4. Layer 8 still gets the name, but looking the
    // name up keeps giving 4, and the clash is logged.
    f.layers[8] = "Water";
    f.layers[9] = "Enemies";
    f.layers[31] = "Last";
    f.layers[35] = "Beyond";
    f.sorting = {{"Default", 0}};
    LogCapture log;
    TagManager* tm = Read(f);
    std::string out = log.Take();
    EXPECT_EQ(tm->StringToTag("first"), 20000);
    EXPECT_EQ(tm->StringToTag("second"), 20001);
    EXPECT_EQ(tm->LayerToName(3), "");
    EXPECT_EQ(tm->LayerToName(5), "UI");
    EXPECT_EQ(tm->LayerToName(8), "Water");
    EXPECT_EQ(tm->NameToLayer("Water"), 4);
    EXPECT_EQ(CountOccurrences(out, "Default GameObject BitMask: Water already registered"), 1);
    EXPECT_EQ(tm->NameToLayer("Enemies"), 9);
    EXPECT_EQ(tm->NameToLayer("Last"), 31);
    EXPECT_EQ(tm->NameToLayer("Beyond"), -1);

    // Written back: the user tags and all 32 layers.
    MemoryTransfer w(false);
    tm->Transfer(w);
    w.Rewind(true);
    std::vector<std::string> tags, layers;
    w.Transfer(tags, "tags");
    w.Transfer(layers, "layers");
    EXPECT_EQ(tags, (std::vector<std::string>{"first", "second"}));
    EXPECT_EQ(layers.size(), 32u);
    EXPECT_EQ(layers[9], "Enemies");
}

TEST_F(TagManagerTest, SortingLayerOrder)
{
    // An index is the entry's position less that of Default. With Default second, "a" is 0 - 1 =
    // -1 and "b" is 2 - 1 = 1. When Default is not stored it counts as first, so "a" becomes 1 and
    // "b" 2. The unknown id 1234 gives 0.
    struct Case { std::vector<SortingLayerEntry> stored; std::vector<std::pair<uint32_t, int>> expected; };
    Case cases[] = {
        {{{"a", 7}, {"Default", 0}, {"b", 9}}, {{7, -1}, {0, 0}, {9, 1}, {1234, 0}}},
        {{{"a", 7}, {"b", 9}}, {{7, 1}, {9, 2}, {0, 0}}},
    };
    for (const Case& c : cases)
    {
        TagFile f;
        f.sorting = c.stored;
        TagManager* tm = Read(f);
        for (auto [id, index] : c.expected)
            EXPECT_EQ(tm->SortingLayerUniqueIDToIndex(id), index) << id;
        EXPECT_TRUE(tm->IsSortingLayerUniqueIDValid(0));
        // Index 0 is the answer for Default and for unknown ids alike; this check tells them
        // apart.
        EXPECT_FALSE(tm->IsSortingLayerUniqueIDValid(1234));
        EXPECT_EQ(tm->SortingLayerNameToUniqueID("b"), 9u);
    }
}

// The version-1 layout: one string field per layer, "Builtin Layer %d" then "User Layer %d".
struct TagManagerVersion1
{
    std::vector<std::string> tags;
    std::map<int, std::string> layers; // index -> name; other layers are absent from the layout
    std::vector<SortingLayerEntry> sorting{{"Default", 0}};
    static const char* GetTypeString() { return "TagManager"; }
    template<class TF> void Transfer(TF& t)
    {
        t.SetVersion(1);
        t.Transfer(tags, "tags", 0x800);
        char name[32];
        for (auto& [index, value] : layers)
        {
            // Numbering runs on across the two kinds: 3 gives "Builtin Layer 3" and 8 gives "User
            // Layer 8", not 0.
            snprintf(name, sizeof(name), index < 8 ? "Builtin Layer %d" : "User Layer %d", index);
            t.Transfer(value, name);
            t.Align();
        }
        t.Transfer(sorting, "m_SortingLayers");
    }
};

TEST_F(TagManagerTest, VersionOneLayoutRegistersOnlyItsUserLayers)
{
    TagManagerVersion1 old;
    old.tags = {"cab"};
    old.layers = {{3, "Renamed"}, {5, "NotUI"}, {8, "Streets"}, {31, "Sky"}};
    TagManager* tm = Make<TagManager>();
    ReadThroughOldLayout(old, *tm);
    EXPECT_EQ(tm->StringToTag("cab"), 20000);
    EXPECT_EQ(tm->LayerToName(3), "") << "built-in layers never come from the file";
    EXPECT_EQ(tm->LayerToName(5), "UI");
    EXPECT_EQ(tm->NameToLayer("Streets"), 8);
    EXPECT_EQ(tm->LayerToName(31), "Sky");
    EXPECT_EQ(tm->LayerToName(9), "") << "absent from the layout";
}

TEST_F(TagManagerTest, TruncatedFileLeavesDefaults)
{
    TagFile f;
    f.tags = {"x"};
    MemoryTransfer r = f.Write();
    // Six bytes hold the 4-byte count and half of the name's 4-byte length. Reading that length
    // needs 4 + 4 = 8 bytes, so it fails and yields 0, and the manager has to keep its defaults.
    r.bytes.resize(6); // count says one tag, the name is cut short
    TagManager* tm = Make<TagManager>();
    tm->Transfer(r);
    EXPECT_TRUE(r.failed);
    EXPECT_EQ(tm->StringToTag("Untagged"), 0);
    EXPECT_EQ(tm->GetSortingLayers().size(), 1u);
}
}

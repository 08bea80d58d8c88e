/*
 * Checks the data side of navigation without a running manager: the callback list, the area table
 * and the transfer of navigation assets. RecordingVisitor stands in for a serializer. A test lets
 * an object write into it, may edit the recorded values, then copies the visitor, sets `reading`
 * and lets a second object read them back. The same paths key both passes, so a field that changes
 * its name or nesting between them is not restored. Object references are checked with the
 * engine's own remapping pass instead.
 */
#include "Runtime/Core/Callbacks/CallbackArray.h"
#include "Runtime/Navigation/NavMeshAreas.h"
#include "Runtime/Navigation/NavMeshData.h"
#include "Runtime/Navigation/NavMeshTile.h"
#include "Runtime/Navigation/Tests/NavTestTileBuilder.h"
#include "Runtime/Serialization/PPtrRemapTransfer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <type_traits>
#include <vector>

namespace
{
// Records every field path in visiting order; a reading pass restores what a writing pass stored.
struct RecordingVisitor
{
    // Direction of the pass: false stores field values in the maps, true takes them from there.
    bool reading = false;
    // Merely reported through ConvertEndianess. The visitor swaps nothing itself, so the object
    // being read has to convert its own bytes.
    bool swapped = false;
    // Holds versions and alignment marks beside the field paths, so tests that compare fields
    // filter them out.
    std::vector<std::string> order;
    // Raw bytes by full path, for example "m_NavMeshTiles[0].m_MeshData[3]" for one byte of a
    // tile.
    std::map<std::string, std::vector<unsigned char>> scalars;
    std::map<std::string, std::string> strings;
    // Element count of each container path; a reading pass needs it to resize before it visits the
    // elements.
    std::map<std::string, size_t> sizes;
    // Path of the enclosing struct with its trailing dot, empty at the top level.
    std::string prefix;

    bool IsReading() const { return reading; }
    bool ConvertEndianess() const { return swapped; }
    void Align() { order.push_back(prefix + "<align>"); }
    void SetVersion(int v) { order.push_back("version " + std::to_string(v)); }
    // A reference is recorded as its instance id in the path id.
    void BeginPPtr(int32_t& instanceID, PPtrIDs& ids)
    {
        if (!reading)
            ids.pathID = instanceID;
    }
    void EndPPtr(int32_t& instanceID, const PPtrIDs& ids)
    {
        if (reading)
            instanceID = static_cast<int32_t>(ids.pathID);
    }

    // Adds the name to the order and leaves the value to Visit. Container elements go straight to
    // Visit, so they get no order entry of their own, but the named fields inside them do.
    template<class T> void Transfer(T& field, const char* name, int = 0)
    {
        const std::string path = prefix + name;
        order.push_back(path);
        Visit(field, path);
    }

    // Picks the storage by type: numbers as bytes, strings whole, containers as a size and their
    // elements, and other types through their own Transfer.
    template<class T> void Visit(T& field, const std::string& path)
    {
        if constexpr (std::is_arithmetic_v<T>)
        {
            std::vector<unsigned char>& bytes = scalars[path];
            if (reading)
            {
                // A path that was not written gives an empty entry here, and the field then keeps
                // the value it had.
                if (bytes.size() == sizeof(T))
                    std::memcpy(&field, bytes.data(), sizeof(T));
            }
            else
            {
                bytes.resize(sizeof(T));
                std::memcpy(bytes.data(), &field, sizeof(T));
            }
        }
        else if constexpr (std::is_same_v<T, std::string>)
        {
            // Strings are matched before containers because std::string would pass the container
            // test as well and be split into characters.
            if (reading)
                field = strings[path];
            else
                strings[path] = field;
        }
        else if constexpr (requires { field.size(); field.resize(0); field[0]; })
        {
            // Resizes first, since the loop below runs over the field's own size in both
            // directions.
            if (reading)
                field.resize(sizes[path]);
            else
                sizes[path] = field.size();
            for (size_t i = 0; i < field.size(); ++i)
                Visit(field[i], path + "[" + std::to_string(i) + "]");
        }
        else
        {
            // The old prefix comes back after the nested fields, or the next sibling would be
            // recorded under this struct.
            const std::string saved = prefix;
            prefix = path + ".";
            field.Transfer(*this);
            prefix = saved;
        }
    }
};

// One counter per callback below, cleared before the list is invoked.
int g_Calls[3];
void CallA() { ++g_Calls[0]; }
void CallB() { ++g_Calls[1]; }
void CallC() { ++g_Calls[2]; }
} // namespace

// Checks that removal keeps the order of the rest, that it takes one entry at a time, and that a
// full list refuses more.
TEST(CallbackArray, RegisterUnregisterAndCapacity)
{
    CallbackArray list{}; // the engine lists live in zeroed static storage
    list.Register(CallA);
    list.Register(CallB);
    list.Register(CallC);
    list.Unregister(CallB);
    ASSERT_EQ(2u, list.GetCount());
    EXPECT_EQ(&CallA, list.Get(0));
    EXPECT_EQ(&CallC, list.Get(1));

    list.Register(CallA); // duplicates allowed, called twice
    std::memset(g_Calls, 0, sizeof(g_Calls));
    list.Invoke();
    EXPECT_EQ(2, g_Calls[0]);
    list.Unregister(CallA); // first occurrence only
    // The list was A, C, A; without its first A it is C, A.
    EXPECT_EQ(&CallC, list.Get(0));
    EXPECT_EQ(&CallA, list.Get(1));

    CallbackArray full{};
    full.Unregister(CallA); // empty: nothing happens
    // Even indices get CallB and odd ones CallA, so the last slot, 63, must hold CallA.
    for (int i = 0; i < 64; ++i)
        EXPECT_TRUE(full.Register(i % 2 ? CallA : CallB));
    EXPECT_FALSE(full.Register(CallC));
    EXPECT_EQ(64u, full.GetCount());
    EXPECT_EQ(&CallA, full.Get(63));
}

TEST(NavMeshAreas, DefaultsLookupAndBounds)
{
    NavMeshAreas areas;
    EXPECT_EQ(0, areas.GetAreaFromName("Walkable"));
    // Names are case sensitive, and -1 means not found.
    EXPECT_EQ(-1, areas.GetAreaFromName("walkable"));
    EXPECT_EQ(2, areas.GetAreaFromName("Jump"));
    EXPECT_FLOAT_EQ(2.0f, areas.GetAreaCost(2));
    EXPECT_EQ(0, areas.GetAreaFromName("Default")); // obsolete name, warned
    EXPECT_EQ(3, areas.GetAreaFromName(""));         // first unnamed area
    areas.SetAreaCost(31, 7.0f);
    // Index 31 is the last valid area; reading 32 answers 0 and does not reach past the table.
    EXPECT_FLOAT_EQ(7.0f, areas.GetAreaCost(31));
    EXPECT_FLOAT_EQ(0.0f, areas.GetAreaCost(32));
}

TEST(NavMeshAreas, TransferRoundTripRenamesDefault)
{
    NavMeshAreas a;
    a.SetAreaName(0, "Default");
    a.SetAreaCost(5, 3.5f);
    RecordingVisitor w;
    a.TransferFields(w);
    EXPECT_EQ("version 2", w.order[0]);
    EXPECT_EQ("areas", w.order[1]);
    EXPECT_EQ(32u, w.sizes["areas"]);
    EXPECT_EQ("Walkable", a.GetAreaName(0)); // every pass renames
    // The writing pass has already renamed the area, so the old name is put back into the record
    // to make the reading pass rename it too.
    w.strings["areas[0].name"] = "Default";

    NavMeshAreas b;
    // A cost other than the recorded 3.5, so the check below proves that the value was read.
    b.SetAreaCost(5, 1.0f);
    RecordingVisitor r = w;
    r.reading = true;
    b.TransferFields(r);
    EXPECT_EQ("Walkable", b.GetAreaName(0));
    EXPECT_FLOAT_EQ(3.5f, b.GetAreaCost(5));
}

// Checks the order of the top-level fields, then reads the record back with the tile blob in the
// other byte order.
TEST(NavMeshData, FieldOrderAndSwappedTiles)
{
    NavMeshData data;
    data.m_NavMeshParams = TestNavParams();
    const std::vector<unsigned char> blob = BuildQuadGridTile(QuadGridDesc{});
    data.m_NavMeshTiles.resize(2); // the second stays empty and is kept
    for (unsigned char c : blob)
        data.m_NavMeshTiles[0].m_MeshData.push_back(c);
    AutoOffMeshLinkData link;
    // Area 33 is past the 32 areas and comes out below as flag bit 1, which is 33 - 32.
    link.m_Area = 33;
    link.m_LinkDirection = 1;
    data.m_OffMeshLinks.push_back(link);

    RecordingVisitor w;
    data.TransferFields(w);
    const std::vector<std::string> top = { "m_NavMeshTiles", "m_NavMeshParams", "m_Heightmaps", "m_HeightMeshes",
                                           "m_OffMeshLinks" };
    std::vector<std::string> seen;
    // Nested fields contain a dot or a bracket, so dropping those and the alignment marks leaves
    // the top level.
    for (const std::string& s : w.order)
        if (s.find('.') == std::string::npos && s.find('[') == std::string::npos && s != "<align>")
            seen.push_back(s);
    EXPECT_EQ(top, seen);

    // Store the blob in the other byte order; a swapped read converts it back.
    std::vector<unsigned char> other = blob;
    // The data goes first: its swap reads the counts in the header, which must still be in native
    // order.
    ASSERT_TRUE(dtNavMeshDataSwapEndian(other.data(), other.size()));
    ASSERT_TRUE(dtNavMeshHeaderSwapEndian(other.data(), other.size()));
    // Each byte of the blob is a scalar of its own in the record, so it is replaced byte by byte.
    for (size_t i = 0; i < other.size(); ++i)
        w.scalars["m_NavMeshTiles[0].m_MeshData[" + std::to_string(i) + "]"] = { other[i] };
    NavMeshData back;
    RecordingVisitor r = w;
    r.reading = true;
    r.swapped = true;
    back.TransferFields(r);
    ASSERT_EQ(2u, back.m_NavMeshTiles.size());
    ASSERT_EQ(blob.size(), back.m_NavMeshTiles[0].m_MeshData.size());
    EXPECT_EQ(0, std::memcmp(blob.data(), back.m_NavMeshTiles[0].m_MeshData.data(), blob.size()));
    // The empty tile has no header to convert and must pass through the swapping read unharmed.
    EXPECT_EQ(0u, back.m_NavMeshTiles[1].m_MeshData.size());
    EXPECT_FLOAT_EQ(TestNavParams().walkableClimb, back.m_NavMeshParams.walkableClimb);

    const NavOffMeshConnectionParams p = MakeOffMeshParams(back.m_OffMeshLinks[0]);
    EXPECT_EQ(1u << 1, p.flags);
    EXPECT_EQ(-1.0f, p.costOverride);
}

// A heightmap names its terrain data by object reference: the remapping pass sees that reference,
// and only it, and writes the new id back.
TEST(NavMeshData, HeightmapTerrainDataIsTheRemappedReference)
{
    NavMeshData data;
    data.m_Heightmaps.resize(1);
    data.m_Heightmaps[0].terrainData.SetInstanceID(1234);
    struct Functor : GenerateIDFunctor
    {
        std::vector<int32_t> seen;
        // Notes the ids it is asked about and maps just 1234, so a stray reference would show up
        // in `seen`.
        int32_t GenerateInstanceID(int32_t id, uint32_t) override
        {
            seen.push_back(id);
            return id == 1234 ? 5678 : id;
        }
    } functor;
    PPtrRemapTransfer collect(0, &functor, false);
    data.TransferFields(collect);
    // Checked before the second pass, which uses the same functor and adds to `seen` again.
    EXPECT_EQ(functor.seen, std::vector<int32_t>{1234});
    EXPECT_EQ(data.m_Heightmaps[0].terrainData.GetInstanceID(), 1234) << "collecting changes nothing";
    PPtrRemapTransfer remap(0, &functor, true);
    data.TransferFields(remap);
    EXPECT_EQ(data.m_Heightmaps[0].terrainData.GetInstanceID(), 5678);
}

TEST(NavMeshData, ParamsMatchIgnoresCellSize)
{
    NavMeshParams a = TestNavParams(), b = a;
    b.cellSize = 9.0f;
    EXPECT_TRUE(NavMeshParamsMatch(a, b));
    // A difference of 2e-5 in the climb height already counts as a mismatch, while the cell size
    // may differ freely.
    b.walkableClimb = a.walkableClimb + 2e-5f;
    EXPECT_FALSE(NavMeshParamsMatch(a, b));
}

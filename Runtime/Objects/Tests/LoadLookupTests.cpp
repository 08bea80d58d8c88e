// The lookup tables a bulk load leans on: the instance-id mapper, the live map's batch insert
// and the common-strings index.
#include <gtest/gtest.h>

#include <climits>
#include <string_view>
#include <vector>

#include "Runtime/Objects/InstanceIDMap.h"
#include "Runtime/Serialization/InstanceIDMapper.h"
#include "Runtime/Serialization/TypeTree.h"

namespace
{
// Path ids come from files: any value maps, the extremes of int64 too, and a file's ids come
// off in path-id order whatever order they were mapped in.
TEST(InstanceIDMapper, AnyPathIDMapsAndAFileComesOffInPathOrder)
{
    const std::vector<int64_t> paths = {5, INT64_MIN, -3, INT64_MIN + 1, INT64_MAX, 0, int64_t(1) << 40};
    InstanceIDMapper m;
    m.Reserve(2, paths.size());
    std::vector<int32_t> ids;
    for (int64_t p : paths)
        ids.push_back(m.GetOrAllocateInstanceID(2, p));
    const int32_t other = m.GetOrAllocateInstanceID(7, INT64_MIN);
    for (size_t i = 0; i < paths.size(); ++i)
    {
        EXPECT_EQ(ids[i], int32_t(2 * (i + 1))) << paths[i];
        EXPECT_EQ(m.GetOrAllocateInstanceID(2, paths[i]), ids[i]) << paths[i];
        SerializedFileIndexAndPathID where;
        ASSERT_TRUE(m.FindFileAndPathID(ids[i], where)) << paths[i];
        EXPECT_EQ(where.fileIndex, 2);
        EXPECT_EQ(where.pathID, paths[i]);
    }
    m.RemoveInstanceID(ids[3]); // INT64_MIN + 1
    dynamic_array<int32_t> removed(kMemTempAlloc);
    m.RemoveFile(2, removed);
    // By path: INT64_MIN, -3, 0, 5, 1 << 40, INT64_MAX.
    EXPECT_EQ(std::vector<int32_t>(removed.begin(), removed.end()),
              (std::vector<int32_t>{ids[1], ids[2], ids[5], ids[0], ids[6], ids[4]}));
    SerializedFileIndexAndPathID where;
    EXPECT_FALSE(m.FindFileAndPathID(ids[0], where));
    ASSERT_TRUE(m.FindFileAndPathID(other, where));
    EXPECT_EQ(where.pathID, INT64_MIN);
    EXPECT_EQ(m.GetMappedCount(), 1u);
    // A pair mapped again after its file came off gets a new id.
    EXPECT_EQ(m.GetOrAllocateInstanceID(2, 5), other + 2);
}

// Many files and many pairs, mapped interleaved, all found again after the tables have grown.
TEST(InstanceIDMapper, PairsSurviveTheTablesGrowing)
{
    InstanceIDMapper m;
    const int kPerFile = 20000;
    for (int k = 0; k < kPerFile; ++k)
        for (int32_t file = 0; file < 3; ++file)
            ASSERT_EQ(m.GetOrAllocateInstanceID(file, int64_t(k) * 7919 - file), 2 * (3 * k + file + 1));
    for (int k = 0; k < kPerFile; k += 97)
        for (int32_t file = 0; file < 3; ++file)
        {
            SerializedFileIndexAndPathID where;
            ASSERT_TRUE(m.FindFileAndPathID(2 * (3 * k + file + 1), where));
            EXPECT_EQ(where.fileIndex, file);
            EXPECT_EQ(where.pathID, int64_t(k) * 7919 - file);
        }
    EXPECT_EQ(m.GetMappedCount(), size_t(3 * kPerFile));
}

// A batch insert behaves as inserts one by one: an id already present, or given twice, keeps
// its first object.
TEST(InstanceIDMapTest, BatchInsertKeepsTheFirstObjectOfAnID)
{
    InstanceIDMap map(32);
    auto fake = [](int i) { return reinterpret_cast<Object*>(uintptr_t(i) * 16); };
    ASSERT_TRUE(map.Insert(4, fake(1)));
    std::vector<InstanceID> ids;
    std::vector<Object*> objects;
    for (int i = 0; i < 1000; ++i)
    {
        ids.push_back(2 * (i % 600 + 1));
        objects.push_back(fake(100 + i));
    }
    map.InsertBatch(ids.data(), objects.data(), ids.size());
    EXPECT_EQ(map.Size(), 600u);
    EXPECT_EQ(map.Find(4), fake(1));
    EXPECT_EQ(map.Find(2), fake(100));
    EXPECT_EQ(map.Find(1200), fake(100 + 599));
    // Both copies of the map took the batch: an erase and the lookups after it agree.
    EXPECT_TRUE(map.Erase(2));
    EXPECT_EQ(map.Find(2), nullptr);
    EXPECT_EQ(map.Find(6), fake(102));
}

TEST(CommonStrings, ViewsAreLookedUpByTheirOwnLength)
{
    const int32_t gameObject = FindCommonStringOffset("GameObject");
    ASSERT_GE(gameObject, 0);
    EXPECT_EQ(FindCommonStringOffset(std::string_view("GameObjectX", 10)), gameObject);
    EXPECT_EQ(FindCommonStringOffset(std::string_view("GameObjectX", 11)), -1);
    EXPECT_EQ(FindCommonStringOffset(std::string_view("AABB")), 0);
    EXPECT_EQ(FindCommonStringOffset(std::string_view()), -1);
}
}

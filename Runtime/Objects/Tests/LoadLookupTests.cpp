// The lookup tables a bulk load leans on: the instance-id mapper, the live map's batch insert
// and the common-strings index.
#include <gtest/gtest.h>

#include <algorithm>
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

// Small path ids and ids off the counter are kept in arrays, the rest in hash tables. A pair stays
// where it was first put while the arrays grow past it, ids off an odd counter are not paged,
// and every pair is found, removed and listed the same wherever it lives.
TEST(InstanceIDMapper, PairsAreFoundWhereverTheyWereStored)
{
    struct Case
    {
        const char* name;
        int32_t counter;               // set before mapping
        std::vector<int64_t> first;    // mapped before the run 0..run-1
        int run;
    };
    const Case cases[] = {
        {"large path before the array reaches it", 0, {200000, 150000}, 250000},
        {"negative and huge paths beside a run", 10000, {-7, INT64_MAX, 5000000000}, 9000},
        {"odd counter", 101, {9000, 3}, 5000},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        InstanceIDMapper m;
        m.SetCounter(c.counter);
        std::vector<std::pair<int64_t, int32_t>> pairs;
        for (int64_t p : c.first)
            pairs.emplace_back(p, m.GetOrAllocateInstanceID(4, p));
        for (int p = 0; p < c.run; ++p)
            if (std::find(c.first.begin(), c.first.end(), int64_t(p)) == c.first.end())
                pairs.emplace_back(p, m.GetOrAllocateInstanceID(4, p));
        int32_t expected = c.counter;
        for (const auto& pr : pairs)
        {
            expected += 2;
            ASSERT_EQ(pr.second, expected) << pr.first;
            ASSERT_EQ(m.GetOrAllocateInstanceID(4, pr.first), pr.second) << pr.first;
            SerializedFileIndexAndPathID where;
            ASSERT_TRUE(m.FindFileAndPathID(pr.second, where)) << pr.first;
            ASSERT_EQ(where.fileIndex, 4);
            ASSERT_EQ(where.pathID, pr.first);
        }
        EXPECT_EQ(m.GetMappedCount(), pairs.size());

        // Removing every pair of the first 5000 ids empties whole pages; they are not found again.
        for (size_t i = 0; i < pairs.size() && i < 5000; ++i)
            m.RemoveInstanceID(pairs[i].second);
        m.RemoveInstanceID(pairs[0].second); // twice is harmless
        SerializedFileIndexAndPathID where;
        EXPECT_FALSE(m.FindFileAndPathID(pairs[0].second, where));
        EXPECT_EQ(m.GetMappedCount(), pairs.size() - std::min<size_t>(pairs.size(), 5000));
        // A removed pair mapped again gets a new id.
        EXPECT_EQ(m.GetOrAllocateInstanceID(4, pairs[0].first), expected + 2);

        std::vector<std::pair<int64_t, int32_t>> left(pairs.begin() + std::min<size_t>(pairs.size(), 5000), pairs.end());
        left.emplace_back(pairs[0].first, expected + 2);
        std::sort(left.begin(), left.end());
        dynamic_array<int32_t> removed(kMemTempAlloc);
        m.RemoveFile(4, removed);
        ASSERT_EQ(removed.size(), left.size());
        for (size_t i = 0; i < left.size(); ++i)
            ASSERT_EQ(removed[i], left[i].second) << left[i].first;
        EXPECT_EQ(m.GetMappedCount(), 0u);
        EXPECT_FALSE(m.FindFileAndPathID(left.back().second, where));
    }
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

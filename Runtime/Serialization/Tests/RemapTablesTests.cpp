/*
 * Exercises the remapping of object references, from the lookup table up to a full clone. A table
 * of old and new ids is filled, sorted and wrapped in a functor, and PPtrRemapTransfer then walks
 * a record and rewrites the references it meets. The dependency test uses the same kind of walk to
 * collect ids, with World supplying the objects.
 */
#include <gtest/gtest.h>

#include <map>

#include "Runtime/Serialization/BlobWriteTransfer.h"
#include "Runtime/Serialization/RemapTables.h"
#include "Runtime/Serialization/StreamReadTransfer.h"
#include "Runtime/Serialization/StreamWriteTransfer.h"
#include "Runtime/Serialization/Tests/TestStructs.h"

namespace
{
TEST(RemapTables, FindAndRemap)
{
    TempRemapTable table;
    table.push_unsorted(5000, -120);
    table.push_unsorted(10, -4);
    // The pairs went in with the larger key first, so lookups depend on this sort. The two misses
    // below probe under the smallest key and above the largest.
    table.sort();
    EXPECT_EQ(table.end(), table.Find(2));
    EXPECT_EQ(table.end(), table.Find(6000));
    EXPECT_EQ(-4, table.Find(10)->second);

    TestRecord r;
    r.Fill();
    r.m_Owner.m_InstanceID = 5000;
    // 5002 has no entry and 0 is the null reference; both must come through unchanged, while 5000
    // is replaced wherever it occurs.
    r.m_Refs = {TestPPtr{5002}, TestPPtr{0}, TestPPtr{5000}};
    RemapFunctorTempRemapTable functor(table);
    PPtrRemapTransfer remap(kIsCloningObject, &functor, true);
    remap.Transfer(r, "Base");
    EXPECT_EQ(-120, r.m_Owner.m_InstanceID);
    EXPECT_EQ(5002, r.m_Refs[0].m_InstanceID);
    EXPECT_EQ(0, r.m_Refs[1].m_InstanceID);
    EXPECT_EQ(-120, r.m_Refs[2].m_InstanceID);
}

// Copies a record the way object cloning does: write to memory blocks, read back, remap.
TEST(RemapTables, CloneThroughMemoryBlocks)
{
    TestRecord source;
    source.Fill();
    source.m_Owner.m_InstanceID = 10;
    BlockMemoryCacheWriter writer(kMemTempAlloc);
    StreamWriteTransfer write;
    write.SetupWrite(kIsCloningObject, &writer);
    write.Transfer(source, "Base");
    ASSERT_TRUE(write.CompleteWriting());

    MemoryCacherReadBlocks blocks(writer.GetBlocks(), writer.GetLength(), BlockMemoryCacheWriter::kBlockSize);
    StreamReadTransfer read;
    read.SetupRead(kIsCloningObject | kCloneReadPass, kMemTempAlloc, &blocks, 0, writer.GetLength());
    TestRecord copy;
    read.Transfer(copy, "Base");
    // The reader must end exactly where the writer stopped; a field read with a different size
    // would show here.
    EXPECT_EQ(writer.GetLength(), read.GetCache().Finish());

    TempRemapTable table;
    table.push_unsorted(10, -2);
    table.sort();
    RemapFunctorTempRemapTable functor(table);
    PPtrRemapTransfer remap(kIsCloningObject, &functor, true);
    remap.Transfer(copy, "Base");
    EXPECT_EQ(-2, copy.m_Owner.m_InstanceID);
    // Undoing the one expected change lets the comparison cover the rest of the record, and shows
    // that the remap touched nothing else.
    copy.m_Owner.m_InstanceID = 10;
    EXPECT_TRUE(copy == source);
}

struct Node
{
    TestPPtr strong;
    TestPPtr weak;
    static const char* GetTypeString() { return "Node"; }
    template<class TF> void Transfer(TF& t)
    {
        // The mask is what marks this reference as one to follow; weak is transferred without it.
        t.Transfer(strong, "strong", kStrongPPtrMask);
        t.Transfer(weak, "weak");
    }
};

struct World : DependencyObjectAccess
{
    std::map<int32_t, Node> objects;
    bool RemapReferencesOf(int32_t id, PPtrRemapTransfer& transfer) override
    {
        auto it = objects.find(id);
        // False tells the collector that the id has no object, which keeps such an id out of the
        // result.
        if (it == objects.end())
            return false;
        it->second.Transfer(transfer);
        return true;
    }
};

TEST(RemapTables, DependenciesFollowStrongReferencesOnce)
{
    World w;
    w.objects[2].strong.m_InstanceID = 4;
    w.objects[4].strong.m_InstanceID = 2;  // a cycle
    w.objects[4].weak.m_InstanceID = 6;    // not followed
    w.objects[6].strong.m_InstanceID = 8;
    w.objects[2].weak.m_InstanceID = 10;
    std::set<int32_t> ids;
    CollectDependencies(2, ids, w);
    // The start id belongs to the result. Object 6 exists, so its absence shows that the weak
    // reference from 4 was not followed.
    EXPECT_EQ((std::set<int32_t>{2, 4}), ids);
    ids.clear();
    CollectDependencies(6, ids, w);  // 8 has no object
    EXPECT_EQ((std::set<int32_t>{6}), ids);
}

TEST(RemapTables, TicksAreNanoseconds)
{
    uint64_t a = MonotonicTicks();
    uint64_t b = MonotonicTicks();
    // Two readings may fall on the same tick, so equality is allowed.
    EXPECT_LE(a, b);
    EXPECT_EQ(1234u, TicksToNanoseconds(1234));
}
}

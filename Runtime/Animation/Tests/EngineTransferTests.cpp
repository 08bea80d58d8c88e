// The constants through the engine's stream passes: write native and big-endian, read back with
// the matching reader, and compare with the test passes' bytes.
#include <gtest/gtest.h>

#include "Runtime/Animation/Korvath/Avatar.h"
#include "Runtime/Animation/Korvath/Controller.h"
#include "Runtime/Animation/Tests/StreamTransfers.h"
#include "Runtime/Animation/Tests/TestControllers.h"
#include "Runtime/Animation/Tests/TestHumanoid.h"
#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Serialization/CacheReader.h"
#include "Runtime/Serialization/StreamReadTransfer.h"
#include "Runtime/Serialization/StreamWriteTransfer.h"

using namespace korvath;

namespace
{
// The allocator goes in as user data on the write side just as in EngineRead. The bytes are copied
// out only after CompleteWriting, so the result is the finished stream.
template<class Writer, class T> std::vector<uint8_t> EngineWrite(T& record, memory::Allocator& alloc)
{
    dynamic_array<uint8_t> bytes(kMemTempAlloc);
    MemoryCacheWriter sink(bytes);
    Writer w;
    w.SetUserData(&alloc);
    w.SetupWrite(0, &sink);
    w.Transfer(record, "Base");
    w.CompleteWriting();
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

// The root and what the reader allocates live in `alloc`, so the returned record must not outlive
// it. `consumed` is the read position reported by the cache, which lets a caller see unread
// trailing bytes.
template<class Reader, class T> T* EngineRead(const std::vector<uint8_t>& bytes, memory::Allocator& alloc, size_t* consumed)
{
    MemoryCacherRead source(bytes.data(), bytes.size(), 256);
    Reader r;
    r.SetUserData(&alloc);
    r.SetupRead(0, kMemTempAlloc, &source, 0, bytes.size());
    T* root = alloc.Construct<T>();
    r.Transfer(*root, "Base");
    *consumed = r.GetCache().Finish();
    return root;
}

// Comparing a second write of the copy with the first bytes checks the whole record without naming
// its fields: a field lost or misread on the way in changes the output.
template<class Writer, class Reader, class T> void RoundTrip(T& record, memory::Allocator& source, bool swapped)
{
    const std::vector<uint8_t> bytes = EngineWrite<Writer>(record, source);
    EXPECT_EQ(bytes, animtest::WriteRecord(record, &source, swapped)) << "same bytes as the test writer";
    memory::ChainedAllocator target(4096);
    size_t consumed = 0;
    T* read = EngineRead<Reader, T>(bytes, target, &consumed);
    EXPECT_EQ(consumed, bytes.size());
    EXPECT_EQ(EngineWrite<Writer>(*read, target), bytes);
}
}

TEST(EngineTransfer, ControllerInBothByteOrders)
{
    memory::ChainedAllocator a(4096);
    ControllerConstant* c = animtest::BuildTwoStateController(a);
    RoundTrip<StreamWriteTransfer, StreamReadTransfer>(*c, a, false);
    // The same record is written again, so this pass also relies on the first one having left it
    // unchanged.
    RoundTrip<SwappedStreamWriteTransfer, SwappedStreamReadTransfer>(*c, a, true);
}

TEST(EngineTransfer, AvatarInBothByteOrders)
{
    memory::ChainedAllocator a(16384);
    AvatarConstant* avatar = animtest::BuildTestAvatar(a, animtest::BuildTestHuman(a));
    RoundTrip<StreamWriteTransfer, StreamReadTransfer>(*avatar, a, false);
    RoundTrip<SwappedStreamWriteTransfer, SwappedStreamReadTransfer>(*avatar, a, true);
}

TEST(EngineTransfer, InflatedCountIsRefused)
{
    memory::ChainedAllocator a(4096);
    ValueArrayConstant* vc = CreateValueArrayConstant(kFloatType, 2, a);
    std::vector<uint8_t> bytes = EngineWrite<StreamWriteTransfer>(*vc, a);
    // The count leads the stream, so the first four bytes are overwritten with 1073741824 while
    // the data behind them still holds two elements.
    const int32_t huge = 0x40000000;
    std::memcpy(bytes.data(), &huge, 4);
    memory::ChainedAllocator target(256);
    size_t consumed = 0;
    ValueArrayConstant* read = EngineRead<StreamReadTransfer, ValueArrayConstant>(bytes, target, &consumed);
    // Count and pointer must agree after a refusal: with 0 and null, a loop over m_Count touches
    // no memory.
    EXPECT_EQ(read->m_Count, 0u);
    EXPECT_TRUE(read->m_ValueArray.IsNull());
}

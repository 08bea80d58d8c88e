// The read entry points: constants with a bad index, written by the engine's stream write pass,
// are refused on read, reported, and everything read for them is given back.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "Runtime/Animation/Korvath/KorvathRead.h"
#include "Runtime/Animation/Tests/StreamTransfers.h"
#include "Runtime/Animation/Tests/TestControllers.h"
#include "Runtime/Animation/Tests/TestHumanoid.h"
#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/Serialization/CacheReader.h"
#include "Runtime/Serialization/StreamReadTransfer.h"
#include "Runtime/Serialization/StreamWriteTransfer.h"

using namespace korvath;
using animtest::CountingAllocator;

namespace
{
// The log handler is a plain function without a context argument, so the count has to be global.
// Whoever expects an exact number must set it back to 0 first.
int g_Errors = 0;
// Counts just the messages that contain "refused"; other log output during a read does not affect
// the tests.
void CountErrors(const char* message, const char*, int, bool)
{
    if (std::string(message).find("refused") != std::string::npos)
        ++g_Errors;
}

// Serializes a record to bytes with the engine's own writer. The allocator travels as user data of
// the transfer. CompleteWriting has to run before the bytes are copied out, so that the result
// holds the whole stream.
template<class T> std::vector<uint8_t> EngineWrite(T& record, memory::Allocator& alloc)
{
    dynamic_array<uint8_t> bytes(kMemTempAlloc);
    MemoryCacheWriter sink(bytes);
    StreamWriteTransfer w;
    w.SetUserData(&alloc);
    w.SetupWrite(0, &sink);
    w.Transfer(record, "m_Constant");
    w.CompleteWriting();
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

// Reads a constant through the entry point that belongs to its type; any type other than
// ControllerConstant takes the avatar branch. The result is nullptr when the data is refused,
// otherwise it lives in alloc and the caller gives it back with DestroyReadBlock.
template<class T> T* EngineRead(const std::vector<uint8_t>& bytes, memory::Allocator& alloc)
{
    MemoryCacherRead source(bytes.data(), bytes.size(), 256);
    StreamReadTransfer r;
    r.SetUserData(&alloc);
    r.SetupRead(0, kMemTempAlloc, &source, 0, bytes.size());
    if constexpr (std::is_same_v<T, ControllerConstant>)
        return ReadControllerConstant(r, "m_Constant");
    else
        return ReadAvatarConstant(r, "m_Constant");
}

class ReadValidation : public ::testing::Test
{
protected:
    // Installs the counting handler on a fresh log state for each test and starts the count at 0.
    void SetUp() override
    {
        ResetLogStateForTests();
        RegisterLogHandler(&CountErrors);
        g_Errors = 0;
    }
    void TearDown() override { ResetLogStateForTests(); }

    // Builds the constant, breaks it, writes it and reads it back through the entry point.
    template<class T> void ExpectRefused(const std::function<T*(memory::Allocator&)>& build, const std::function<void(T&)>& breakIt)
    {
        // The constant is built in its own allocator, so that the counting one sees nothing but
        // the allocations of the read and its live count must return to 0.
        memory::ChainedAllocator source(16384);
        T* constant = build(source);
        breakIt(*constant);
        const std::vector<uint8_t> bytes = EngineWrite(*constant, source);
        CountingAllocator target;
        EXPECT_EQ(EngineRead<T>(bytes, target), nullptr);
        EXPECT_EQ(target.live, 0) << "every record read for a refused constant is given back";
        // Exactly one report is expected, so a test that calls this in a loop has to clear the
        // count before each round.
        EXPECT_EQ(g_Errors, 1);
    }
};

ControllerConstant* Controller(memory::Allocator& a)
{
    return animtest::BuildTwoStateController(a);
}
// The test human gets both hands attached, so that the case with a bad hand bone has a hand to
// break.
AvatarConstant* Avatar(memory::Allocator& a)
{
    Human* h = animtest::BuildTestHuman(a);
    h->m_LeftHand.Set(a.Construct<Hand>());
    h->m_RightHand.Set(a.Construct<Hand>());
    return animtest::BuildTestAvatar(a, h);
}
StateMachineConstant& Sm(ControllerConstant& c)
{
    return *c.m_StateMachineArray[0];
}
StateConstant& State(ControllerConstant& c, uint32_t s)
{
    return *Sm(c).m_StateConstantArray[s];
}
}

// The counterpart to the refusals: without it, a validation that refused everything would pass the
// other tests. Writing the constants again after the read must give the same bytes, which shows
// that no field is lost or altered.
TEST_F(ReadValidation, IntactConstantsAreAcceptedAndRoundTrip)
{
    memory::ChainedAllocator source(16384);
    ControllerConstant* controller = Controller(source);
    AvatarConstant* avatar = Avatar(source);
    const std::vector<uint8_t> cb = EngineWrite(*controller, source), ab = EngineWrite(*avatar, source);
    CountingAllocator target;
    ControllerConstant* c = EngineRead<ControllerConstant>(cb, target);
    AvatarConstant* a = EngineRead<AvatarConstant>(ab, target);
    ASSERT_NE(c, nullptr);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(EngineWrite(*c, target), cb);
    EXPECT_EQ(EngineWrite(*a, target), ab);
    EXPECT_EQ(g_Errors, 0);
    // Destroying what was read has to bring the live count back to 0, so the read leaves no
    // allocation outside the block.
    DestroyReadBlock(c, target);
    DestroyReadBlock(a, target);
    EXPECT_EQ(target.live, 0);
}

TEST_F(ReadValidation, ControllerWithABadIndexIsRefused)
{
    struct Case
    {
        const char* what;
        std::function<void(ControllerConstant&)> breakIt;
    };
    // Each entry breaks one place in an otherwise valid controller. With two states, 0 and 1, the
    // value 2 is the first bad state index. Child 0 of tree node 0 pointing at node 0 is within
    // the array but would make a walk down the tree loop forever. A blend tree index may be -1 for
    // none, but nothing lower.
    const Case cases[] = {
        {"layer state machine", [](ControllerConstant& c) { c.m_LayerArray[0]->m_StateMachineIndex = 1; }},
        {"layer motion set", [](ControllerConstant& c) { c.m_LayerArray[0]->m_StateMachineMotionSetIndex = 1; }},
        {"default state", [](ControllerConstant& c) { Sm(c).m_DefaultState = 2; }},
        {"transition destination", [](ControllerConstant& c) { State(c, 0).m_TransitionConstantArray[0]->m_DestinationState = 2; }},
        {"selector destination in range of the encoding",
         [](ControllerConstant& c) { State(c, 1).m_TransitionConstantArray[0]->m_DestinationState = kSelectorStateEncoding; }},
        {"blend tree index", [](ControllerConstant& c) { State(c, 1).m_BlendTreeConstantIndexArray[0] = 1; }},
        {"blend tree index below -1", [](ControllerConstant& c) { State(c, 1).m_BlendTreeConstantIndexArray[0] = -2; }},
        {"blend tree child", [](ControllerConstant& c) { State(c, 1).m_BlendTreeConstantArray[0]->m_NodeArray[0]->m_ChildIndices[1] = 3; }},
        {"blend tree child pointing back", [](ControllerConstant& c) { State(c, 1).m_BlendTreeConstantArray[0]->m_NodeArray[0]->m_ChildIndices[0] = 0; }},
        {"motion sets beyond the layers", [](ControllerConstant& c) {
             // Without states there are no per-state arrays whose length could disagree with the
             // motion set count, so the huge count has to be caught some other way.
             Sm(c).m_StateCount = 0;
             Sm(c).m_StateConstantArray.Reset();
             Sm(c).m_MotionSetCount = 0x7FFFFFFF;
         }},
        {"parameter slot", [](ControllerConstant& c) { c.m_Values->m_ValueArray[1].m_Index = 5; }},
    };
    for (const Case& k : cases)
    {
        SCOPED_TRACE(k.what);
        // ExpectRefused compares the count with exactly 1, so the report of the previous case must
        // not carry over.
        g_Errors = 0;
        ExpectRefused<ControllerConstant>(&Controller, k.breakIt);
    }
}

TEST_F(ReadValidation, ControllerWithABadSelectorDestinationIsRefused)
{
    ExpectRefused<ControllerConstant>(
        [](memory::Allocator& a) {
            ControllerConstant* c = Controller(a);
            StateMachineConstant& sm = Sm(*c);
            // The selector state has to exist before its transitions can be built. Its one
            // transition is then given destination 7, which is beyond the two states of the
            // controller.
            OffsetPtr<SelectorStateConstant>* sel = build::PointerArray(a, sm.m_SelectorStateCount, sm.m_SelectorStateConstantArray, 1);
            build::PointerArray(a, sel[0]->m_TransitionCount, sel[0]->m_TransitionConstantArray, 1);
            return c;
        },
        [](ControllerConstant& c) { Sm(c).m_SelectorStateConstantArray[0]->m_TransitionConstantArray[0]->m_Destination = 7; });
}

TEST_F(ReadValidation, AvatarWithABadIndexIsRefused)
{
    struct Case
    {
        const char* what;
        std::function<void(AvatarConstant&)> breakIt;
    };
    // Covers the body bones, the hand bones, both skeletons and the maps between them. For the
    // human skeleton 16 is out of range and for the avatar skeleton 17. Node 3 as its own parent
    // would make a climb to the root endless. An absent bone is written as -1, which is refused
    // for the bones that every humanoid needs.
    const Case cases[] = {
        {"human bone", [](AvatarConstant& a) { a.m_Human->m_HumanBoneIndex[kHead] = 16; }},
        // The retargeting reads the nodes of the bones every humanoid has.
        {"required human bone absent", [](AvatarConstant& a) { a.m_Human->m_HumanBoneIndex[kRightLowerArm] = -1; }},
        {"head absent", [](AvatarConstant& a) { a.m_Human->m_HumanBoneIndex[kHead] = -1; }},
        {"hand bone", [](AvatarConstant& a) { a.m_Human->m_LeftHand->m_HandBoneIndex[3] = 99; }},
        {"human skeleton parent", [](AvatarConstant& a) { a.m_Human->m_Skeleton->m_Node[3].m_ParentId = 3; }},
        {"avatar skeleton axes", [](AvatarConstant& a) { a.m_AvatarSkeleton->m_Node[2].m_AxesId = 0; }},
        {"human to avatar index", [](AvatarConstant& a) { a.m_HumanSkeletonIndexArray[4] = 17; }},
        {"human node without an avatar node", [](AvatarConstant& a) { a.m_HumanSkeletonIndexArray[4] = -1; }},
        {"avatar to human index", [](AvatarConstant& a) { a.m_HumanSkeletonReverseIndexArray[16] = 16; }},
        {"root motion bone", [](AvatarConstant& a) { a.m_RootMotionBoneIndex = 17; }},
    };
    for (const Case& k : cases)
    {
        SCOPED_TRACE(k.what);
        g_Errors = 0;
        ExpectRefused<AvatarConstant>(&Avatar, k.breakIt);
    }
}

TEST_F(ReadValidation, TruncatedStreamIsRefused)
{
    memory::ChainedAllocator source(16384);
    std::vector<uint8_t> bytes = EngineWrite(*Avatar(source), source);
    // Cutting the stream in half makes the read fail after it has begun, so whatever was allocated
    // up to then has to be given back.
    bytes.resize(bytes.size() / 2);
    CountingAllocator target;
    EXPECT_EQ(EngineRead<AvatarConstant>(bytes, target), nullptr);
    EXPECT_EQ(target.live, 0);
    EXPECT_EQ(g_Errors, 1);
}

TEST_F(ReadValidation, PassWithoutAllocatorIsRefused)
{
    const std::vector<uint8_t> bytes(64, 0);
    // The reader gets no allocator, so there is nowhere to put the records, and the call has to
    // report this and return nullptr instead of using the null pointer.
    animtest::StreamReader r(bytes, nullptr);
    EXPECT_EQ(ReadControllerConstant(r), nullptr);
    EXPECT_EQ(g_Errors, 1);
}

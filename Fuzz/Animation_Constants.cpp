// Animation constants from untrusted bytes: the first byte picks the controller or the avatar
// constant, the rest is read through the stream read pass and the read entry points. A constant
// that is accepted must then survive the runtime records and one evaluation step.
// With ZAVEL_ANIMATION_WRITE_SEEDS=<folder> the target writes its seeds there and exits.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "Runtime/Animation/Korvath/Avatar.h"
#include "Runtime/Animation/Korvath/ControllerMemory.h"
#include "Runtime/Animation/Korvath/KorvathRead.h"
#include "Runtime/Animation/Korvath/StateMachine.h"
#include "Runtime/Animation/Tests/TestControllers.h"
#include "Runtime/Animation/Tests/TestHumanoid.h"
#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Serialization/CacheReader.h"
#include "Runtime/Serialization/StreamReadTransfer.h"
#include "Runtime/Serialization/StreamWriteTransfer.h"

using namespace korvath;

namespace
{
// Runs one accepted controller for a few frames. The memory, workspace and input all come from a
// and are destroyed here, while c stays with the caller, which frees it after this returns.
void RunController(const ControllerConstant* c, memory::Allocator& a)
{
    ControllerMemory* mem = CreateControllerMemory(c, a);
    ControllerWorkspace* ws = CreateControllerWorkspace(c, a);
    ControllerInput* in = CreateControllerInput(c, a);
    const float lengths[4] = {1.0f, 0.5f, 2.0f, 1.0f};
    const ClipLengthTable clips{lengths, 4};
    // All three records must exist, because the loop below dereferences each of them.
    if (mem && ws && in)
    {
        // The layers share one record of consumed triggers, so it is cleared once before the loop
        // and applied to the values once after it.
        ClearConsumedTriggers(*ws);
        for (uint32_t l = 0; l < c->m_LayerCount; ++l)
        {
            // A layer names its state machine by index. Workspace, output and memory follow that
            // index, but the jump request follows the layer. Two layers naming the same machine
            // would therefore step the same memory in turn, each with its own request.
            const uint32_t smIndex = c->m_LayerArray[l]->m_StateMachineIndex;
            const StateMachineConstant& smc = *c->m_StateMachineArray[smIndex];
            MotionSetMixers* playables = CreateMotionSetMixers(smc.m_MotionSetCount, a);
            StateMachineWorkspace& smw = *ws->m_StateMachineWorkspaces[smIndex];
            // These pointers are borrowed: the values belong to the controller constant and the
            // trigger record to the workspace, so both must outlive the evaluation.
            smw.m_ValuesConstant = c->m_Values.Get();
            smw.m_TriggerConsumed = &ws->m_TriggerConsumed;
            StateMachineOutput& out = *ws->m_StateMachineOutputs[smIndex];
            out.m_Playables = playables;
            // The weight array is shared by the layers, so the entries this machine uses are set
            // again for each one.
            for (uint32_t m = 0; m < smc.m_MotionSetCount; ++m)
                ws->m_MotionSetWeights[m] = 1.0f;
            StateMachineInput sin;
            // Three steps of 0.4 make 1.2 in total, which passes the clip lengths 0.5 and 1.0 but
            // not 2.0.
            sin.m_DeltaTime = 0.4f;
            sin.m_Clips = &clips;
            sin.m_Values = mem->m_Values.Get();
            sin.m_MotionSetWeights = ws->m_MotionSetWeights;
            sin.m_JumpRequest = &in->m_JumpRequests[l];
            sin.m_Allocator = &a;
            // The input stays the same for the three frames; progress is carried by the state
            // machine memory and the values.
            for (int frame = 0; frame < 3; ++frame)
                EvaluateStateMachine(smc, sin, out, *mem->m_StateMachineMemory[smIndex], smw);
            // The output lives in the workspace until the end of the function, so it must let go
            // of the mixers before they are destroyed.
            out.m_Playables = nullptr;
            DestroyMotionSetMixers(playables, a);
        }
        if (mem->m_Values.Get())
            ResetConsumedTriggers(*ws, *mem->m_Values);
    }
    DestroyControllerInput(in, a);
    DestroyControllerWorkspace(ws, a);
    DestroyControllerMemory(mem, a);
}

// Takes one accepted avatar through a single step. The stages work on the same five records, so
// their order matters: feet pivot, root motion, human goals, IK and last the output skeleton pose.
void RunAvatar(const AvatarConstant* c, memory::Allocator& a)
{
    AvatarInput* in = CreateAvatarInput(c, a);
    AvatarMemory* mem = CreateAvatarMemory(c, a);
    AvatarWorkspace* ws = CreateAvatarWorkspace(c, a);
    AvatarOutput* out = CreateAvatarOutput(c, true, true, a);
    if (in && mem && ws && out)
    {
        in->deltaTime = 1.0f / 30.0f;
        in->ikOnFeet = true;
        EvaluateFeetPivot(*c, *in, *mem, *ws, *out);
        ApplyAvatarRootMotion(*c, *in, *out, *mem, *ws);
        // An avatar that is not humanoid goes straight from root motion to the output pose.
        if (IsHumanoid(c))
        {
            PrepareHumanGoals(*c, *in, *out, *mem, *ws, true);
            SolveHumanIK(*c, *in, *out, *mem, *ws, true);
        }
        BuildOutputSkeletonPose(*c, *in, *out, *mem, *ws);
    }
    DestroyAvatarOutput(out, a);
    DestroyAvatarWorkspace(ws, a);
    DestroyAvatarMemory(mem, a);
    DestroyAvatarInput(in, a);
}

// Makes a seed in the layout LLVMFuzzerTestOneInput reads: the kind byte, then the record's
// stream. Kind 0 leads to the controller branch and kind 1 to the avatar branch.
template<class T> std::vector<uint8_t> Write(uint8_t kind, T& record, memory::Allocator& alloc)
{
    dynamic_array<uint8_t> bytes(kMemTempAlloc);
    MemoryCacheWriter sink(bytes);
    StreamWriteTransfer w;
    w.SetUserData(&alloc);
    w.SetupWrite(0, &sink);
    w.Transfer(record, "Base");
    // The stream has to be completed before its bytes are copied into the seed.
    w.CompleteWriting();
    // Parentheses matter here: they make one byte holding kind, where braces would make two bytes,
    // 1 and kind.
    std::vector<uint8_t> out(1, kind);
    out.insert(out.end(), bytes.begin(), bytes.end());
    return out;
}

// File numbers follow the order of push_back: 0 and 1 are controllers, 2 is the humanoid, 3 the
// generic avatar and 4 the humanoid with the missing bone.
void WriteSeeds(const std::string& folder)
{
    // The seed records are built from this one allocator and not destroyed one by one, so it has
    // to live until the last Write.
    memory::ChainedAllocator a(1 << 16);
    std::vector<std::vector<uint8_t>> seeds;
    seeds.push_back(Write(0, *animtest::BuildTwoStateController(a), a));
    ControllerConstant* withSelector = animtest::BuildTwoStateController(a);
    StateMachineConstant& sm = *withSelector->m_StateMachineArray[0];
    // PointerArray fills in the count and the array field and returns the entries. The first call
    // adds one selector state, the second gives that state one transition, with destination 1.
    OffsetPtr<SelectorStateConstant>* sel = build::PointerArray(a, sm.m_SelectorStateCount, sm.m_SelectorStateConstantArray, 1);
    build::PointerArray(a, sel[0]->m_TransitionCount, sel[0]->m_TransitionConstantArray, 1)[0]->m_Destination = 1;
    seeds.push_back(Write(0, *withSelector, a));
    Human* h = animtest::BuildTestHuman(a);
    h->m_LeftHand.Set(a.Construct<Hand>());
    seeds.push_back(Write(1, *animtest::BuildTestAvatar(a, h), a));
    // A humanoid without a bone the retargeting reads (found by the fuzzer): refused when read.
    Human* lame = animtest::BuildTestHuman(a);
    lame->m_LeftHand.Set(a.Construct<Hand>());
    // Index -1 marks the bone as absent. Otherwise this human is set up like the one above.
    lame->m_HumanBoneIndex[kLeftLowerLeg] = -1;
    AvatarConstant* lameAvatar = animtest::BuildTestAvatar(a, lame);
    Skeleton* s = CreateSkeleton(3, 1, a);
    for (uint32_t i = 0; i < 3; ++i)
    {
        // Builds a chain: nodes 0, 1 and 2 get parents -1, 0 and 1, and IDs 7, 8 and 9.
        s->m_Node[i].m_ParentId = int32_t(i) - 1;
        s->m_ID[i] = 7 + i;
    }
    s->m_Node[2].m_AxesId = 0;
    SkeletonPose* pose = CreateSkeletonPose(s, a);
    // The skeleton and the pose are each passed twice, so the constant refers to shared records;
    // the root motion pose set next is a separate one.
    AvatarConstant* generic = CreateAvatarConstant(s, pose, pose, nullptr, s, 1, math::xform(), a);
    generic->m_RootMotionSkeletonPose.Set(CreateSkeletonPose(s, a));
    seeds.push_back(Write(1, *generic, a));
    seeds.push_back(Write(1, *lameAvatar, a));
    for (size_t i = 0; i < seeds.size(); ++i)
    {
        const std::string path = folder + "/seed" + std::to_string(i);
        // The folder must already exist, since fopen does not create it. A seed whose file cannot
        // be opened is skipped.
        if (FILE* f = std::fopen(path.c_str(), "wb"))
        {
            std::fwrite(seeds[i].data(), 1, seeds[i].size(), f);
            std::fclose(f);
        }
    }
}
}

// libFuzzer calls this once before the first input, so exiting here writes the seeds without any
// fuzzing.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    if (const char* folder = std::getenv("ZAVEL_ANIMATION_WRITE_SEEDS"))
    {
        WriteSeeds(folder);
        std::exit(0);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Byte 0 must exist, and with size 0 the size - 1 below would wrap to a huge length.
    if (size < 1)
        return 0;
    // The same allocator serves the read, the runtime records and DestroyReadBlock, so memory goes
    // back where it came from.
    memory::KorvathAllocator alloc(kMemAnimation);
    MemoryCacherRead source(data + 1, size - 1, 256);
    StreamReadTransfer r;
    r.SetUserData(&alloc);
    r.SetupRead(0, kMemTempAlloc, &source, 0, size - 1);
    // Only bit 0 counts: first bytes 0 and 2 read a controller, 1 and 3 an avatar.
    if (data[0] & 1)
    {
        // Null means the bytes were refused, and then there is nothing to run or free.
        if (AvatarConstant* c = ReadAvatarConstant(r))
        {
            RunAvatar(c, alloc);
            DestroyReadBlock(c, alloc);
        }
    }
    else if (ControllerConstant* c = ReadControllerConstant(r))
    {
        // The runtime records are gone when this returns, so the block they were built from can be
        // freed next.
        RunController(c, alloc);
        DestroyReadBlock(c, alloc);
    }
    // Reached by accepted and refused input alike, once reading is over.
    r.GetCache().Finish();
    return 0;
}

// The stored form of an AnimatorController, field by field as the asset reads it, around a
// controller block built elsewhere: tests and benchmarks write it with the stream writer and
// read it back into the real asset.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "Runtime/Animation/AnimatorController.h"

struct StoredController
{
    std::string name = "Controller";
    uint32_t size = 0;
    korvath::ControllerConstant* constant = nullptr;
    std::vector<std::pair<uint32_t, std::string>> tos; // in stored order, repeats allowed
    std::vector<PPtr<AnimationClip>> clips;
    std::map<StateKey, StateRange> ranges;
    std::vector<uint32_t> indices;
    std::vector<BehaviourReference> behaviours;
    korvath::memory::Allocator* alloc = nullptr;
    template<class TF> void Transfer(TF& t)
    {
        t.SetUserData(alloc);
        t.Transfer(name, "m_Name");
        t.Align();
        t.Transfer(size, "m_ControllerSize");
        t.Transfer(*constant, "m_Controller");
        t.Transfer(tos, "m_TOS");
        t.Transfer(clips, "m_AnimationClips");
        t.Transfer(ranges, "m_StateMachineBehaviourRanges");
        t.Transfer(indices, "m_StateMachineBehaviourIndices");
        t.Transfer(behaviours, "m_StateMachineBehaviours");
        t.Align();
    }
};

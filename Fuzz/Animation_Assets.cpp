// Animation assets from untrusted bytes: the first byte picks the animation clip (0), the avatar
// (1) or the animator controller (2), bit 4 the byte-swapped stream read; the rest is read through
// the asset's read entry point. An accepted asset then goes through what loading does next:
// post-load (the controller builds its animation set), the consistency repair, the clip's queries
// and the set bindings of the clip.
// With ZAVEL_ANIMATION_WRITE_SEEDS=<folder> the target writes its seeds there and exits.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "Runtime/Animation/AnimationClip.h"
#include "Runtime/Animation/AnimationModule.h"
#include "Runtime/Animation/AnimationSetBindings.h"
#include "Runtime/Animation/AnimatorController.h"
#include "Runtime/Animation/Avatar.h"
#include "Fuzz/FuzzObjectRead.h"
#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Objects/ClassRegistry.h"
#include "Runtime/Objects/ObjectModule.h"
#include "Runtime/Serialization/StreamWriteTransfer.h"

namespace
{
const int kClassIDs[3] = {AnimationClip::kClassID, Avatar::kClassID, AnimatorController::kClassID};

void WriteSeeds(const std::string& folder)
{
    std::vector<std::vector<uint8_t>> seeds;
    auto* clip = static_cast<AnimationClip*>(CreateFuzzObject(AnimationClip::kClassID));
    clip->SetName("seed");
    clip->m_FloatCurves.resize(1);
    clip->m_FloatCurves[0].attribute = "m_Speed";
    clip->m_FloatCurves[0].curve.Keys().resize(2);
    clip->m_RotationCurves.resize(1);
    clip->m_RotationCurves[0].curve.Keys().resize(3);
    clip->m_Events.resize(2);
    GenericBinding b;
    b.classID = 4;
    b.attribute = 1;
    clip->m_ClipBindingConstant.genericBindings.push_back(b);
    seeds.push_back(WriteFuzzSeed(0, *clip));
    clip->m_Compressed = true;
    seeds.push_back(WriteFuzzSeed(0, *clip));
    DestroyFuzzObject(clip);

    auto* avatar = static_cast<Avatar*>(CreateFuzzObject(Avatar::kClassID));
    avatar->GetNameTable()[7] = "Hips";
    seeds.push_back(WriteFuzzSeed(1, *avatar));
    DestroyFuzzObject(avatar);

    auto* controller = static_cast<AnimatorController*>(CreateFuzzObject(AnimatorController::kClassID));
    controller->GetNameTable()[3] = "Base Layer";
    seeds.push_back(WriteFuzzSeed(2, *controller));
    DestroyFuzzObject(controller);
    for (size_t i = 0; i < seeds.size(); ++i)
    {
        const std::string path = folder + "/seed" + std::to_string(i);
        if (FILE* f = std::fopen(path.c_str(), "wb"))
        {
            std::fwrite(seeds[i].data(), 1, seeds[i].size(), f);
            std::fclose(f);
        }
    }
}
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    ClassRegistry::StaticInitialize();
    QueueObjectModelClassRegistrations();
    QueueAnimationClasses();
    RegisterQueuedObjectModelClasses();
    if (const char* folder = std::getenv("ZAVEL_ANIMATION_WRITE_SEEDS"))
    {
        WriteSeeds(folder);
        std::exit(0);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || (data[0] & 3) == 3)
        return 0;
    Object* object = CreateFuzzObject(kClassIDs[data[0] & 3]);
    const bool failed = !ReadObjectFromFuzzBytes(*object, data + 1, size - 1, (data[0] & 4) != 0, kMemAnimation);
    if (!failed)
    {
        object->CheckConsistency();
        object->PostLoadActivate(0);
        if (object->GetDynamicClassID() == AnimationClip::kClassID)
        {
            auto* clip = static_cast<AnimationClip*>(object);
            (void)clip->HasHumanoidCurves();
            (void)clip->GetEffectiveSpeed();
            korvath::memory::KorvathAllocator alloc(kMemAnimation);
            AnimationClip* clips[] = {clip, clip};
            DestroyMergedBindingSet(CreateClipListSetBindings(clips, 2, alloc), alloc);
        }
    }
    DestroyFuzzObject(object);
    return 0;
}

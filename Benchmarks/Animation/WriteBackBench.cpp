// The layer above the runtime that exists so far: 1,000 animated hierarchies of 20 bones, each
// bound through set bindings and animator bindings (position and rotation per bone, one float
// property), with one frame's values written back to transforms and properties and the change
// notification sent. Compare per frame with BM_Generic1000AnimatorsOnJobs (runtime evaluation).
#include <benchmark/benchmark.h>

#include <cmath>
#include <string>
#include <vector>

#include "Runtime/Animation/AnimationModule.h"
#include "Runtime/Animation/AnimatorBindings.h"
#include "Runtime/Animation/Korvath/NameHash.h"
#include "Runtime/Objects/ClassRegistry.h"
#include "Runtime/Objects/GameObject.h"
#include "Runtime/Objects/ObjectModule.h"
#include "Runtime/Objects/Transform.h"

namespace
{
constexpr int kBones = 20;
constexpr int kAnimators = 1000;

// Registers the classes at most once per process. The flag covers repeated calls; the class lookup
// covers another benchmark having registered them first. The classes are queued before the last
// call, which registers what was queued.
void EnsureRegistry()
{
    static bool built = false;
    if (built || ClassRegistry::FindClass(AnimationClip::kClassID))
        return;
    ClassRegistry::StaticInitialize();
    QueueObjectModelClassRegistrations();
    QueueAnimationClasses();
    RegisterQueuedObjectModelClasses();
    built = true;
}

Transform* MakeNode(const char* name, Transform* parent)
{
    auto* go = static_cast<GameObject*>(ClassRegistry::CreateObject(GameObject::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
    go->SetName(name);
    auto* t = static_cast<Transform*>(ClassRegistry::CreateObject(Transform::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
    t->SetDefaultValues();
    go->AddComponentInternal(*t);
    if (parent)
    {
        parent->GetChildrenInternal().push_back(t);
        t->SetParentInternal(parent);
    }
    go->SetSelfActiveInternal(true);
    return t;
}

// One clip and one binding set serve 1,000 hierarchies. roots, bindings and values are parallel:
// index a means the same hierarchy in the three of them.
struct Scene
{
    korvath::memory::KorvathAllocator alloc{kMemAnimation};
    AnimationClip* clip = nullptr;
    MergedBindingSet* set = nullptr;
    std::vector<Transform*> roots;
    std::vector<AnimatorBindings*> bindings;
    std::vector<korvath::ValueArray*> values;

    Scene()
    {
        EnsureRegistry();
        clip = static_cast<AnimationClip*>(ClassRegistry::CreateObject(AnimationClip::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
        clip->EnsureMuscleClip(0);
        clip->SetMuscleClipSize(1);
        std::string path;
        for (int b = 0; b < kBones; ++b)
        {
            // The path grows along the chain: for b = 2 it is "Bone0/Bone1/Bone2". It must match
            // the nodes created below, because bindings carry only its hash.
            path += (b ? "/" : "") + std::string("Bone") + std::to_string(b);
            for (uint32_t kind : {uint32_t(kBindPosition), uint32_t(kBindRotation)})
            {
                GenericBinding g;
                g.path = korvath::ComputeNameId(path.c_str());
                g.attribute = kind;
                g.classID = 4;
                clip->m_ClipBindingConstant.genericBindings.push_back(g);
            }
        }
        AnimationClip* clips[] = {clip};
        set = CreateClipListSetBindings(clips, 1, alloc);
        for (int a = 0; a < kAnimators; ++a)
        {
            Transform* root = MakeNode("Root", nullptr);
            Transform* parent = root;
            // Each new node becomes the parent of the next, giving a single chain 20 bones deep
            // below the root.
            for (int b = 0; b < kBones; ++b)
                parent = MakeNode(("Bone" + std::to_string(b)).c_str(), parent);
            roots.push_back(root);
        }
        BindAll();
    }
    // Appends one entry per root, so both vectors must be empty beforehand; otherwise their
    // indices stop matching roots. Values start as a copy of the defaults, so an entry that no
    // frame writes still holds a valid value.
    void BindAll()
    {
        for (Transform* root : roots)
        {
            AnimatorBindings* bound = CreateAnimatorBindings(*set, *root, nullptr, nullptr, true, alloc);
            bindings.push_back(bound);
            korvath::ValueArray* v = korvath::CreateValueArray(bound->values->constant, alloc);
            korvath::ValueArrayCopy(bound->values->defaults, v);
            values.push_back(v);
        }
    }
    void UnbindAll()
    {
        for (size_t i = 0; i < bindings.size(); ++i)
        {
            // Values go first: each array was created from the constant that belongs to its
            // bindings. Clearing the vectors afterwards is what makes another BindAll possible.
            korvath::DestroyValueArray(values[i], alloc);
            DestroyAnimatorBindings(bindings[i], alloc);
        }
        bindings.clear();
        values.clear();
    }
    // The scene lives as long as the benchmark program.
};

Scene& GetScene()
{
    static Scene* scene = new Scene();
    return *scene;
}

void BM_WriteBack1000Animators(benchmark::State& state)
{
    Scene* scene = &GetScene();
    int frame = 0;
    for (auto _ : state)
    {
        // Advances with each frame, so the written values differ from those of the previous frame.
        const float angle = 0.01f * float(frame++);
        for (size_t a = 0; a < scene->bindings.size(); ++a)
        {
            korvath::ValueArray& v = *scene->values[a];
            // Heights stay between 0.09 and 0.11, shifted by bone. The rotations use half-angle
            // sine and cosine and so keep unit length.
            for (uint32_t p = 0; p < v.m_PositionCount; ++p)
                v.m_PositionValues[p] = korvath::float4(0.0f, 0.1f + 0.01f * std::sin(angle + float(p)), 0.0f, 0.0f);
            for (uint32_t r = 0; r < v.m_QuaternionCount; ++r)
                v.m_QuaternionValues[r] = korvath::float4(std::sin(angle * 0.5f), 0.0f, 0.0f, std::cos(angle * 0.5f));
            WriteTransformValues(*scene->bindings[a], v, *scene->roots[a]);
            WriteFloatValues(*scene->bindings[a], v);
            // Comes after both writes, so one notification per hierarchy covers the whole frame.
            NotifyTransformChanges(*scene->roots[a]);
        }
    }
    state.counters["per_animator"] =
        benchmark::Counter(double(state.iterations()) * kAnimators, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_WriteBack1000Animators)->Unit(benchmark::kMillisecond);

// Binding 1,000 hierarchies: the one-time cost when animators bind (or rebind after a change).
void BM_Bind1000Animators(benchmark::State& state)
{
    Scene& scene = GetScene();
    for (auto _ : state)
    {
        state.PauseTiming();
        // Undoes the previous binding with the clock stopped, leaving only BindAll in the result.
        // As an iteration ends bound, the shared scene is usable by the other benchmark whichever
        // runs first.
        scene.UnbindAll();
        state.ResumeTiming();
        scene.BindAll();
        benchmark::DoNotOptimize(scene.bindings.back()->transformTargetCount);
    }
}
BENCHMARK(BM_Bind1000Animators)->Unit(benchmark::kMillisecond);
}

// Stored particle systems from untrusted bytes. First byte: bit 0 picks the byte-swapped stream
// read; bit 1 reads a particle system renderer instead. An accepted system sits on a game object
// with a transform and is played, stepped and emitted from, as a scene would; an accepted renderer
// is activated and checked.
// With ZAVEL_PARTICLES_WRITE_SEEDS=<folder> the target writes its seeds there and exits.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "Fuzz/FuzzObjectRead.h"
#include "Runtime/Core/Threads/Thread.h"
#include "Runtime/Objects/GameObject.h"
#include "Runtime/Objects/ObjectModule.h"
#include "Runtime/Objects/Transform.h"
#include "Runtime/Particles/ParticleSystem.h"
#include "Runtime/Particles/ParticleSystemRenderer.h"

void QueueParticlesClassRegistrations();
void QueueParticleSystemRendererClassRegistrations();
void QueueMeshesClassRegistrations();

namespace
{
GameObject* MakeOwner()
{
    auto* go = static_cast<GameObject*>(CreateFuzzObject(GameObject::kClassID));
    go->AddComponentInternal(*static_cast<Transform*>(CreateFuzzObject(Transform::kClassID)));
    go->SetSelfActiveInternal(true);
    go->PostLoadActivate(3);
    return go;
}

void DestroyOwner(GameObject* go)
{
    // Components go first, then the object that held them.
    for (int i = go->GetComponentCount() - 1; i >= 0; --i)
    {
        Component& c = go->GetComponentAtIndex(i);
        go->RemoveComponentAtIndex(i);
        DestroyFuzzObject(&c);
    }
    DestroyFuzzObject(go);
}

void WriteSeeds(const std::string& folder)
{
    std::vector<std::vector<uint8_t>> seeds;
    auto* plain = static_cast<ParticleSystem*>(CreateFuzzObject(ParticleSystem::kClassID));
    seeds.push_back(WriteFuzzSeed(0, *plain));
    // Every module on, a box shape, bursts and a sheet: the reads and steps behind each module.
    plain->GetShapeModule().enabled = true;
    plain->GetShapeModule().type = kShapeBox;
    plain->GetEmissionModule().rate.SetScalar(40.0f);
    plain->GetSizeModule().enabled = true;
    plain->GetColorModule().enabled = true;
    plain->GetUVModule().enabled = true;
    plain->GetUVModule().tilesX = 4;
    plain->GetVelocityModule().enabled = true;
    plain->GetClampVelocityModule().enabled = true;
    seeds.push_back(WriteFuzzSeed(0, *plain));
    DestroyFuzzObject(plain);
    auto* renderer = static_cast<ParticleSystemRenderer*>(CreateFuzzObject(ParticleSystemRenderer::kClassID));
    seeds.push_back(WriteFuzzSeed(2, *renderer));
    DestroyFuzzObject(renderer);
    for (size_t i = 0; i < seeds.size(); ++i)
        std::ofstream(folder + "/seed" + std::to_string(i), std::ios::binary)
            .write(reinterpret_cast<const char*>(seeds[i].data()), std::streamsize(seeds[i].size()));
}

void Exercise(ParticleSystem& ps)
{
    // A prewarm or a huge particle limit is legal but slow: the fuzzer looks for faults, not time.
    ps.GetSettings().prewarm = false;
    ps.GetInitialModule().maxNumParticles = std::min(ps.GetInitialModule().maxNumParticles, 2000);
    GameObject* go = MakeOwner();
    go->AttachComponent(ps);
    ps.Simulate(true, 0.5f);
    ps.Emit(16);
    ps.SimulateStep(0.1f, false);
    ps.Simulate(false, 0.25f);
    ps.UpdateBounds();
    ParticleSystem::SyncJobs();
    DestroyOwner(go);
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Thread::RecordMainThreadID();
    ClassRegistry::StaticInitialize();
    QueueObjectModelClassRegistrations();
    QueueParticlesClassRegistrations();
    QueueMeshesClassRegistrations();
    QueueParticleSystemRendererClassRegistrations();
    RegisterQueuedObjectModelClasses();
    if (const char* folder = std::getenv("ZAVEL_PARTICLES_WRITE_SEEDS"))
    {
        WriteSeeds(folder);
        std::exit(0);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const bool swapped = (data[0] & 1) != 0;
    if ((data[0] & 2) != 0)
    {
        Object* o = CreateFuzzObject(ParticleSystemRenderer::kClassID);
        if (ReadObjectFromFuzzBytes(*o, data + 1, size - 1, swapped, kMemTempAlloc))
            o->CheckConsistency();
        DestroyFuzzObject(o);
        return 0;
    }
    auto* ps = static_cast<ParticleSystem*>(CreateFuzzObject(ParticleSystem::kClassID));
    if (ReadObjectFromFuzzBytes(*ps, data + 1, size - 1, swapped, kMemTempAlloc))
        Exercise(*ps); // destroys the system with its game object
    else
        DestroyFuzzObject(ps);
    return 0;
}

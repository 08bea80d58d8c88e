// The particle module's entries in the engine's start-up lists: the particle system class, the
// IParticleSystem object and the two player-loop hooks.
#include <new>

#include "Runtime/Core/Callbacks/CallbackArray.h"
#include "Runtime/Core/Memory/MemoryManager.h"
#include "Runtime/Objects/ClassRegistry.h"
#include "Runtime/Particles/IParticleSystem.h"
#include "Runtime/Particles/ParticleSystem.h"
#include "Runtime/EngineServices/PlayerLoopCallbacks.h"

void QueueParticlesClassRegistrations()
{
    ClassRegistry::QueueRegistration(ParticleSystem::kClassID, &ParticleSystem::RegisterClass, &ParticleSystem::InitializeClass,
                                     nullptr, &ParticleSystem::CleanupClass);
}

namespace
{
class ParticlesModule final : public IParticleSystem
{
public:
    void SyncJobs() override { ParticleSystem::SyncJobs(); }
};

// A scene's systems that play on awake emit their first frame before the scene is drawn.
void UpdateParticlesAfterSceneLoad()
{
    ParticleSystem::BeginUpdateAll();
    ParticleSystem::EndUpdateAll();
}

void InitializeParticles()
{
    CallbackArray& sceneLoaded = GetEngineCallbacks()[kCallbackSceneLoadStepEnd];
    if (!sceneLoaded.ContainsTyped(&UpdateParticlesAfterSceneLoad))
        sceneLoaded.RegisterTyped(&UpdateParticlesAfterSceneLoad);
    if (GetIParticleSystem() == nullptr)
        SetIParticleSystem(new (ZAVEL_MALLOC_ALIGNED(kMemParticles, sizeof(ParticlesModule), 16)) ParticlesModule());
    GetPlayerLoopCallbacks().Set(kLoopParticlesFirstUpdate, &ParticleSystem::BeginUpdateAll);
    GetPlayerLoopCallbacks().Set(kLoopParticlesSecondUpdate, &ParticleSystem::EndUpdateAll);
}

// Every module takes one entry in each start-up list.
void ParticlesSecondCallback() {}

void CleanupParticles()
{
    ParticleSystem::SyncJobs();
    GetEngineCallbacks()[kCallbackSceneLoadStepEnd].UnregisterTyped(&UpdateParticlesAfterSceneLoad);
    GetPlayerLoopCallbacks().Set(kLoopParticlesFirstUpdate, nullptr);
    GetPlayerLoopCallbacks().Set(kLoopParticlesSecondUpdate, nullptr);
    if (IParticleSystem* module = GetIParticleSystem())
    {
        SetIParticleSystem(nullptr);
        module->~IParticleSystem();
        ZAVEL_FREE(kMemParticles, module);
    }
}
} // namespace

void RegisterParticlesModule()
{
    GlobalCallbacks& callbacks = GlobalCallbacks::Get();
    callbacks.initialize.Register(&InitializeParticles);
    callbacks.second.Register(&ParticlesSecondCallback);
    callbacks.cleanup.Register(&CleanupParticles);
}

// Test support: the same steps the engine's start-up and shutdown run.
void InitializeParticlesModuleForTests() { InitializeParticles(); }
void CleanupParticlesModuleForTests() { CleanupParticles(); }

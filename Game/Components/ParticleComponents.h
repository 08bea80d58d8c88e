// Scene components that drive particle effects from the game: an effect that runs while anything
// holds it (a waiting passenger's marker), and a randomiser that gives an effect its own seed.
#pragma once

#include "Managed/ZavelEngine/Core/Behaviour.h"
#include "Managed/ZavelEngine/Particles/ParticleSystem.h"
#include "Platform/Vantix/VantixCollections.h"

namespace Game
{
using HolderSet = Vantix::Ref<Vantix::HashSet<Vantix::Ref<System::Object>>>;

// The main system emits while at least one holder is in the set; each removal plays the burst.
struct ParticleEmitterSet : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(ParticleEmitterSet);
    VANTIX_FIELD(Vantix::Ref<ZavelEngine::ParticleSystem>, mainSystem);
    VANTIX_FIELD(Vantix::Ref<ZavelEngine::ParticleSystem>, burstSystem);
    VANTIX_FIELD(HolderSet, holders) = Vantix::New<Vantix::HashSet<Vantix::Ref<System::Object>>>();

    void Add(Vantix::Ref<System::Object> holder);
    void Remove(Vantix::Ref<System::Object> holder);
    void Refresh();
    void Clear();
    int32_t Count() { return Holders()->Count(); }

private:
    HolderSet Holders();
};

// At start, gives its particle system a random seed drawn from the engine's random generator.
struct ParticleSeedRandomizer : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(ParticleSeedRandomizer);
    VANTIX_FIELD(Vantix::Ref<ZavelEngine::ParticleSystem>, particleSystem);
    void Start();
    // The draw [0, 2^32] as an unsigned seed: truncated, the top saturating.
    static uint32_t SeedFromDraw(float draw);
};
} // namespace Game

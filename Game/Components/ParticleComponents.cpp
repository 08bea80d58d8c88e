/*
 * Holders register with an emitter set, whose emission follows whether the set is empty. A
 * separate component converts one random draw into a particle seed at start.
 */
#include "Game/Components/ParticleComponents.h"

#include "Managed/ZavelEngine/Math/Mathf.h"
#include "Platform/Vantix/VantixMetadata.h"

namespace Game
{
HolderSet ParticleEmitterSet::Holders()
{
    // The methods reach the set through here, so a null field behaves as an empty set.
    if (holders.Get() == nullptr)
        holders = Vantix::New<Vantix::HashSet<Vantix::Ref<System::Object>>>();
    return holders;
}

void ParticleEmitterSet::Add(Vantix::Ref<System::Object> holder)
{
    mainSystem->get_emission().set_enabled(true);
    Holders()->Add(holder);
    mainSystem->Play(true);
}

void ParticleEmitterSet::Remove(Vantix::Ref<System::Object> holder)
{
    // The result of the removal is not looked at, so the burst also plays for a holder that was
    // not in the set.
    Holders()->Remove(holder);
    burstSystem->Play(true);
    if (Holders()->Count() == 0)
        mainSystem->get_emission().set_enabled(false);
}

void ParticleEmitterSet::Refresh()
{
    if (Holders()->Count() == 0)
        return;
    mainSystem->get_emission().set_enabled(true);
    mainSystem->Play(true);
}

void ParticleEmitterSet::Clear()
{
    Holders()->Clear();
    mainSystem->get_emission().set_enabled(false);
}

uint32_t ParticleSeedRandomizer::SeedFromDraw(float draw)
{
    // Range may return its upper end, 2^32, which no 32-bit seed holds; NaN gives 0.
    if (!(draw > 0.0f))
        return 0u;
    // Converting 2^32 to a 32-bit integer is undefined, so it is caught first. The largest float
    // below it, 4294967040, still fits.
    if (draw >= 4294967296.0f)
        return 0xFFFFFFFFu;
    return uint32_t(draw);
}

void ParticleSeedRandomizer::Start()
{
    particleSystem->set_randomSeed(SeedFromDraw(ZavelEngine::Random::Range(0.0f, 4294967296.0f)));
}
} // namespace Game

VANTIX_DEFINE(Game::ParticleEmitterSet, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "ParticleEmitterSet", Vantix::kTypePublic) {}
VANTIX_DEFINE(Game::ParticleSeedRandomizer, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "ParticleSeedRandomizer", Vantix::kTypePublic) {}

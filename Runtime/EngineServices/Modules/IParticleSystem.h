// The particle module as the rest of the engine sees it: registered with SetIParticleSystem at
// engine start-up (GetIParticleSystem returns it, null without the module). It sits here so that
// the renderers below the particle module can reach it.
#pragma once

#include "Runtime/EngineServices/Modules/ModuleInterfaces.h"

class IParticleSystem
{
public:
    virtual ~IParticleSystem() = default;
    // Waits until no particle update job runs (main thread), e.g. before renderer transforms
    // are brought up to date.
    virtual void SyncJobs() = 0;
};

// The particle module's pre-render step: no particle job runs while renderers are prepared for
// rendering. Nothing without the module.
inline void RunParticlesPreRenderStep()
{
    if (IParticleSystem* particles = GetIParticleSystem())
        particles->SyncJobs();
}

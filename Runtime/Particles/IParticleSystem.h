// The particle module as the rest of the engine sees it: registered with SetIParticleSystem at
// engine start-up (GetIParticleSystem in ModuleInterfaces.h returns it, null without the module).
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

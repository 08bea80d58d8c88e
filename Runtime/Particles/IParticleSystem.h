// The particle module's engine-wide interface; declared with the engine services so that the
// renderers below this module reach it too.
#pragma once

#include "Runtime/EngineServices/Modules/IParticleSystem.h"

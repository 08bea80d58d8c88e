// Fires flow triggers from screens and scene events; a trigger no state takes is an error unless
// the component is quiet.
#pragma once

#include "Managed/ZavelEngine/Core/Behaviour.h"

namespace Game
{
struct FlowTrigger : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(FlowTrigger);
    VANTIX_FIELD(bool, quiet) = false;
    // Whether a machine moved. Without a flow controller: NullReferenceException.
    bool Fire(Vantix::StringRef trigger);
};
} // namespace Game

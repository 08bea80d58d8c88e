// A screen object that exists only in builds with the debug interface: at start it destroys its
// own game object unless the environment settings' debug flag is set (which objects carry it is
// scene data, for example the developer panel).
#pragma once

#include "Managed/ZavelEngine/Core/Behaviour.h"

namespace Game
{
struct DebugOnlyObject : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(DebugOnlyObject);
    void Start();
};
} // namespace Game

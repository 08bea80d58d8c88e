// What the world asks of any vehicle, a taxi or a traffic car: where it is, where it heads, and
// how it gives way to others. Taxis ignore the giving-way calls.
#pragma once

#include "Game/World/QueuedDestination.h"

namespace ZavelEngine
{
struct GameObject;
}

namespace Game
{
struct VehicleController : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(VehicleController);
    VANTIX_ABSTRACT(ZavelEngine::Vector3, GetVehiclePosition, ());
    VANTIX_ABSTRACT(bool, HasDestination, ());
    VANTIX_ABSTRACT(ZavelEngine::Vector3, GetDestinationPosition, ());
    VANTIX_ABSTRACT(void, Enqueue, (Ref<QueuedDestination> destination));
    VANTIX_ABSTRACT(bool, IsFree, ());
    VANTIX_ABSTRACT(bool, HasTargetDestination, ());
    VANTIX_ABSTRACT(bool, HasComponentAnchoredDestination, ());
    VANTIX_ABSTRACT(void, Brake, ());
    VANTIX_ABSTRACT(float, GetSpeedOffset, ());
    VANTIX_ABSTRACT(void, CapSpeedOffset, (float value));
    VANTIX_ABSTRACT(void, StopBehind, (Ref<ZavelEngine::GameObject> blocker));
    VANTIX_ABSTRACT(bool, IsStopped, ());
    VANTIX_ABSTRACT(Ref<ZavelEngine::GameObject>, GetBlocker, ());
};
} // namespace Game

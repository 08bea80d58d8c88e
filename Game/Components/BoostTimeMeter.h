// The boost's remaining time as a fraction of a day for the screens' meters, and the refill rule
// of the stored boost charges: topped up to the maximum once for every refill period boundary
// passed, on a grid of whole periods from the first refill (the start of that local day).
#pragma once

#include "Game/Economy/GameServices.h"

namespace Game
{
struct BoostTimeMeter : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(BoostTimeMeter);
    VANTIX_FIELD(Ref<BoostFacade>, boosts);

    BoostTimeMeter();
    void Start() { Initialize(); }
    void Initialize();
    // The running boost's remaining seconds over a day, clamped to [0, 1]; 0 before it starts.
    float GetDayFraction();
    // Brings the stored charges up to date with the refill periods passed; returns them.
    static int64_t RefillCharges();
};

// Keeps its object turned like the main camera, so it faces the screen squarely.
struct FaceCamera : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(FaceCamera);
    void LateUpdate() { Apply(); }
    void Apply();
};
} // namespace Game

// A jump of the city: an earnable the player taps while it is lit; a free cab drives to the
// take-off point, flies to the landing point, lands and earns. The taxi controllers also weave
// available jumps into paths that cross them.
#pragma once

#include "Game/World/CabVisitEarnable.h"

namespace Game
{
struct BoxZone;

struct TaxiJump : CabVisitEarnable
{
    VANTIX_OBJECT(TaxiJump);
    VANTIX_FIELD(Ref<ZavelEngine::Transform>, takeOffPoint);
    VANTIX_FIELD(Ref<ZavelEngine::Transform>, landingPoint);
    // After the landing point; steers the car away from the camera.
    VANTIX_FIELD(Ref<ZavelEngine::Transform>, exitPoint);
    VANTIX_FIELD(Ref<ZavelEngine::Transform>, extraPoint);
    VANTIX_FIELD(Ref<BoxZone>, triggerZone);
    VANTIX_FIELD(Ref<ZavelEngine::Transform>, effectPointA);
    VANTIX_FIELD(Ref<ZavelEngine::Transform>, effectPointB);
    VANTIX_FIELD(Ref<ZavelEngine::GameObject>, landingEffectPrefab);
    // Written into the taxi's animator at the landing; A at least 0.01, B within [0, 1].
    VANTIX_FIELD(float, landingValueA) = 1.0f;
    VANTIX_FIELD(float, landingValueB) = 0.0f;
    // Usable in trips to component-anchored destinations.
    VANTIX_FIELD(bool, plannable) = false;
    VANTIX_FIELD(bool, lookAtCab) = false;

    static constexpr float kMaxSegmentAngle = 25.0f;

    void Start();
    // Lights the jump (after its cooldown, or forced).
    void Light(bool force, ZavelEngine::Vector3 segmentStart, ZavelEngine::Vector3 segmentEnd);
    // The player tapped the lit jump: a cab is sent.
    void OnTapped();
    bool IsInProgress() const { return state == 2; }
    // The cab of the visit landed.
    void OnLanded(Ref<TaxiCab> cab);
    void EndVisit();
    // Whether a path segment runs along the jump (within 25 degrees) through its trigger zone.
    bool CrossesSegment(ZavelEngine::Vector3 segmentStart, ZavelEngine::Vector3 segmentEnd);

    bool IsPlannable() const { return plannable; }
    ZavelEngine::Vector3 GetTakeOffPoint() { return takeOffPoint->get_position(); }
    ZavelEngine::Vector3 GetLandingPoint() { return landingPoint->get_position(); }
    ZavelEngine::Vector3 GetExitPoint() { return exitPoint->get_position(); }
    float GetLandingValueA() const { return landingValueA; }
    float GetLandingValueB() const { return landingValueB; }
    Ref<TaxiJump> GetJump() { return this; }
    Ref<Earnable> GetEarnable() { return this; }

    VANTIX_OVERRIDE(void, Interact, (bool force)) { Light(force, ZavelEngine::Vector3(0, 0, 0), ZavelEngine::Vector3(0, 0, 0)); }
    VANTIX_OVERRIDE(void, OnActivated, ()) { OnTapped(); }
    VANTIX_OVERRIDE(ListRef<ZavelEngine::Vector3>, GetRoute, (ZavelEngine::Vector3 from));

    // The corrections of the landing values (with the error line they give), for the start.
    static float ClampLandingValueA(float value) { return value < 0.01f ? 0.01f : value; }
    static float ClampLandingValueB(float value) { return value < 0.0f ? 0.0f : (value > 1.0f ? 1.0f : value); }
};
} // namespace Game

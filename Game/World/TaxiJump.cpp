/*
 * Carries one jump from being lit to being paid, steered by the state field. Light sets state 1, a
 * tap in state 1 sets 2 and sends a cab, and OnLanded acts only in state 3, so a landing reported
 * in another state pays nothing. EndVisit itself neither pays nor counts the visit. CrossesSegment
 * and GetRouteImpl only read the jump's points and zone and leave the state alone.
 */
#include "Game/World/TaxiJump.h"
#include "Game/World/WorldComponents.h"

#include "Game/Core/GameLog.h"
#include "Game/World/LocationTravel.h"
#include "Managed/ZavelEngine/Math/Quaternion.h"
#include "Platform/Vantix/VantixFormat.h"

namespace Game
{
namespace ZE = ZavelEngine;
using ZE::Vector3;

namespace
{
bool Present(Ref<ZE::Object> o) { return ZE::Object::OperatorBool(o); }

// Prefab and point are both optional: when either is missing nothing is placed, so a jump may have
// one effect, two or none.
void PlaceLandingEffect(Ref<ZE::GameObject> owner, Ref<ZE::GameObject> prefab, Ref<ZE::Transform> point)
{
    if (!Present(prefab) || !Present(point))
        return;
    Ref<ZE::GameObject> effect = ScenePlacement::InstantiateAt(ScenePlacement::SceneOf(owner), prefab, point->get_position(), point->get_rotation());
    ZE::Object::Destroy(effect, WorldCameraSettings::Get()->effectLifetime);
}
} // namespace

void TaxiJump::Start()
{
    CabVisitEarnable::Start();
    if (director.Get() != nullptr)
        director->AddJump(this);
    // A value outside the range is reported and then pulled to the nearer end: 1.4 becomes 1, -0.2
    // becomes 0.
    if (landingValueB < 0.0f || landingValueB > 1.0f)
    {
        LogUtil::ErrorWithContext(Vantix::Str("TaxiJump.Start"), Vantix::Format("Landing value B lies outside 0 to 1 on {0}", get_gameObject()->get_name()));
        landingValueB = ClampLandingValueB(landingValueB);
    }
    if (landingValueA < 0.01f)
    {
        LogUtil::ErrorWithContext(Vantix::Str("TaxiJump.Start"), Vantix::Format("Landing value A is below 0.01 on {0}", get_gameObject()->get_name()));
        landingValueA = ClampLandingValueA(landingValueA);
    }
}

// Force skips both checks, so it also lights a jump that is cooling down or lit already. The
// segment is not used.
void TaxiJump::Light(bool force, Vector3, Vector3)
{
    if (!CanActivate() && !force)
        return;
    if (state == 1 && !force)
        return;
    state = 1;
    Marker()->Show();
}

void TaxiJump::OnTapped()
{
    // Without a cab the jump stays lit, so a later tap can still send one.
    if (state != 1 || FindCab().Get() == nullptr)
        return;
    state = 2;
    Marker()->Trigger();
    if (UsesVisitPoint())
    {
        CameraModeRequest request = BuildCameraRequest();
        request.SetTimeScale(1.0f);
        if (Present(landingPoint))
            request.lookTarget = landingPoint->get_gameObject();
        BroadcastCameraRequest(request);
    }
    ScheduleCab();
    MarkDiscovered();
}

void TaxiJump::OnLanded(Ref<TaxiCab> cab)
{
    if (state != 3)
        return;
    CloseVisit();
    Ref<CatalogueEntry> location = DiscoveryService::GetCurrentLocationEntry();
    // Without a current location the cab still goes through Earn, with an amount of 0.
    cab->Earn(location.Get() != nullptr ? location->GetJumpAmount() : BigInt(0), 8, true);
    PlaceLandingEffect(get_gameObject(), landingEffectPrefab, effectPointA);
    PlaceLandingEffect(get_gameObject(), landingEffectPrefab, effectPointB);
    if (Present(cameraTarget))
    {
        CameraModeRequest request = BuildCameraRequest();
        if (lookAtCab)
            request.lookTarget = Present(cab->lookObject) ? cab->lookObject : cab->get_gameObject();
        BroadcastCameraRequest(request);
    }
    CountVisit();
}

void TaxiJump::EndVisit()
{
    Restore();
    CloseVisit();
}

// The direction counts, not only the line: a segment running from landing to take-off is at 180
// degrees and is refused. For a jump along z, a segment of (1, 0, 3) is about 18 degrees off and
// goes on to the zone test, while (1, 0, 2) is about 27 degrees off and fails.
bool TaxiJump::CrossesSegment(Vector3 a, Vector3 b)
{
    if (Vector3::Angle(GetLandingPoint() - GetTakeOffPoint(), b - a) > kMaxSegmentAngle)
        return false;
    return Present(triggerZone) && triggerZone->IntersectsSegment(a, b);
}

// The points are in driving order. The first three must be set, as they are read unchecked; only
// the extra point may be missing.
ListRef<Vector3> TaxiJump::GetRouteImpl(Vector3)
{
    ListRef<Vector3> route = Vantix::New<Vantix::List<Vector3>>();
    route->Add(GetTakeOffPoint());
    route->Add(GetLandingPoint());
    route->Add(GetExitPoint());
    if (Present(extraPoint))
        route->Add(extraPoint->get_position());
    return route;
}
} // namespace Game

VANTIX_DEFINE(Game::TaxiJump, Game::CabVisitEarnable, "Assembly-CSharp.dll", "Game", "TaxiJump", Vantix::kTypePublic)
{
    VANTIX_METHOD(Start);
}

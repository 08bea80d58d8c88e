/*
 * Moves the camera between its home pose and temporary modes, with slow motion, field of view
 * changes and shake on top. Handlers and RequestZoomAndFollow only record a request: the mode, its
 * target, its times. Update carries it out: it enters the mode, blends from the start values to
 * the target values by modeTimer over zoomDuration, and goes home when the duration is over or the
 * request is cleared. Start must run first, since the way home relies on the values it captures.
 * The shake coroutine runs beside this and hands its result over in shakeRotation, which Update
 * applies last.
 */
#include "Game/Components/CameraController.h"

#include <cmath>

#include "Game/Audio/SoundEffects.h"
#include "Game/Common/Singleton.h"
#include "Game/MasterData/MasterDataManager.h"
#include "Game/Core/GameClock.h"
#include "Game/Core/MessageBus.h"
#include "Game/World/CurvedWorld.h"
#include "Game/World/WorldComponents.h"
#include "Managed/ZavelEngine/Core/Scene.h"
#include "Managed/ZavelEngine/Input/SendMouseEvents.h"
#include "Managed/ZavelEngine/Math/Color.h"
#include "Managed/ZavelEngine/Math/Mathf.h"
#include "Managed/ZavelEngine/Math/Transform.h"


namespace Game
{
namespace ZE = ZavelEngine;

namespace
{
// Shared by Get, Set and Reset. It holds settings put in by Set or the defaults made by Get, while
// settings from the master data are not stored here.
Ref<WorldCameraSettings>& SettingsSlot()
{
    static Ref<WorldCameraSettings> s_Settings; // static storage: scanned by the collector
    return s_Settings;
}

int64_t Now() { return GameClock::NowMilliseconds(); }
int64_t Ms(float seconds) { return GameClock::Truncate(static_cast<double>(seconds) * 1000.0); }
float Clamp01(float v) { return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v); }

void Broadcast(const char* message) { Singleton<MessageBus>::GetInstance()->Broadcast(Vantix::Str(message)); }

// The music and effects follow slow motion; a scene without the sound player stays silent.
void SlowMotionSound(bool entering)
{
    Ref<SoundEffects> sound = SoundEffects::FindLoaded();
    if (sound.Get() == nullptr)
        return;
    if (entering)
        sound->EnterSlowMotion();
    else
        sound->LeaveSlowMotion();
}
} // namespace

// A filled slot wins over the master data. Master data is looked up anew on each call, but once
// defaults have been created they answer until Set or Reset changes the slot.
Ref<WorldCameraSettings> WorldCameraSettings::Get()
{
    Ref<WorldCameraSettings>& slot = SettingsSlot();
    if (slot.Get() != nullptr)
        return slot;
    if (Ref<MasterDataManager> manager = Singleton<MasterDataManager>::GetInstance(); manager.Get() != nullptr && manager->GetData().Get() != nullptr)
        if (Ref<WorldCameraSettings> data = manager->GetData()->GetWorldCameraSettings(); data.Get() != nullptr)
            return data;
    slot = Vantix::New<WorldCameraSettings>();
    return slot;
}
void WorldCameraSettings::Set(Ref<WorldCameraSettings> settings) { SettingsSlot() = settings; }
// With the slot empty, the next Get consults the master data again.
void WorldCameraSettings::Reset() { SettingsSlot() = nullptr; }

CameraController::CameraController()
    : zoomCurve(ZE::AnimationCurve::Linear(0.0f, 0.0f, 1.0f, 1.0f))
{
}

void CameraController::Start()
{
    if (ZE::Object::OperatorBool(camera))
    {
        homeFar = camera->get_farClipPlane();
        homeFieldOfView = camera->get_fieldOfView();
        // Start, target and home values are all equal at first, so the blending in Update leaves
        // the camera where it stands.
        startFieldOfView = targetFieldOfView = homeFieldOfView;
        homeNear = camera->get_nearClipPlane();
    }
    Ref<ZE::Transform> t = get_transform();
    homeRotation = startRotation = targetRotation = t->get_localRotation();
    homeScale = startScale = targetScale = t->get_localScale();
    homePosition = startPosition = targetPosition = t->get_position();
    // Kept so that slow motion can scale the physics step from a fixed base and SetMode can
    // restore it.
    baseFixedStep = ZE::Time::get_fixedDeltaTime();
    const ZE::Vector3 forward = t->GetForward();
    homeForward = ZE::Vector2(forward.x, forward.z);
    // 1000 seconds in the past, so that intervals shorter than that do not hold back the first
    // mode or zoom.
    lastModeSwitchTime = lastZoomInTime = Now() - 1000000;
    zoomTime = WorldCameraSettings::Get()->zoomTime;
    Singleton<MessageBus>::GetInstance()->AddListener(get_gameObject());
}

// Aims at the point where CurvedWorld puts the target, not at its plain position. Callers check
// lookTarget first, as it is dereferenced here.
ZE::Quaternion CameraController::LookAtTarget()
{
    const ZE::Vector3 bent = CurvedWorld::TransformPoint(3, lookTarget->get_transform()->get_position());
    return ZE::Quaternion::LookRotation(ZE::Vector3::Subtract(bent, get_transform()->get_position()));
}

// The order matters: a mode that starts or ends here sets the start and target values which the
// transition below uses in the same frame. With selectModes off, nothing is applied at all,
// neither time scale nor shake.
void CameraController::Update()
{
    if (!selectModes)
        return;
    // 1. Switch to a requested mode.
    if (requestedMode != 0 && requestedMode != currentMode &&
        !(requestedMode == static_cast<int32_t>(CameraMode::ZoomAndFollow) && currentMode != 0))
    {
        // Zoom and follow is entered only from Off, while the other modes may replace a running
        // one. SetMode falls back to Off when the target object is gone, hence the second check of
        // currentMode.
        SetMode(static_cast<CameraMode>(requestedMode));
        if (currentMode != 0 && ZE::Object::OperatorBool(modeTarget))
        {
            // Restarts the blend at progress 0 and the count towards modeDuration.
            modeTimer = 0.0f;
            switch (static_cast<CameraMode>(currentMode))
            {
            case CameraMode::ZoomAndFollow:
                Broadcast(kFollowMessage);
                EnterZoomAndFollow();
                break;
            case CameraMode::AtTransform:
                Broadcast(kModeMessage);
                EnterAtTransform();
                break;
            case CameraMode::TopDown:
                Broadcast(kModeMessage);
                EnterTopDown();
                break;
            default:
                break;
            }
        }
    }
    // 2. End a mode that ran out or lost its request.
    if (currentMode != 0 && (modeTimer > modeDuration || requestedMode == 0))
    {
        // SetMode(Off) zeroes modeTimer and makes home the target, so the way back begins in this
        // very frame.
        requestedMode = 0;
        SetMode(CameraMode::Off);
    }
    // 3. Time scale.
    if (ZE::Time::get_timeScale() != targetTimeScale)
        SlowMotionSound(targetTimeScale < 1.0f);
    // Set after the comparison above, so the sound switches once per change and not on each frame.
    ZE::Time::set_timeScale(targetTimeScale);
    if (ZE::Time::get_timeScale() < 1.0f)
        ZE::Time::set_fixedDeltaTime(baseFixedStep * slowMotionStepMultiplier);
    // 4.-6. The transition.
    const float p = Clamp01(modeTimer / zoomDuration);
    // With modeTimer at 0.5 and zoomDuration at 2, p is 0.25; the curve then shapes it into the
    // blend factor c.
    const float c = zoomCurve->Evaluate(p);
    Ref<ZE::Transform> t = get_transform();
    const bool looking = currentMode != 0 && ZE::Object::OperatorBool(lookTarget);
    ZE::Quaternion rotation;
    if (p < 1.0f)
    {
        t->set_localScale(ZE::Vector3::Lerp(startScale, targetScale, c));
        t->set_position(ZE::Vector3::Lerp(startPosition, targetPosition, c));
        if (ZE::Object::OperatorBool(camera))
            camera->set_fieldOfView(startFieldOfView + c * (targetFieldOfView - startFieldOfView)); // may overshoot
        CopyFieldOfViewToSecondary();
        // The aim is computed anew each frame, so the blend heads for where a moving target is
        // now.
        rotation = looking ? ZE::Quaternion::Lerp(startRotation, LookAtTarget(), c) : ZE::Quaternion::Lerp(startRotation, targetRotation, c);
    }
    else
    {
        // From here on the exact targets are written, which removes any remainder of the curve.
        t->set_localScale(targetScale);
        t->set_position(targetPosition);
        if (ZE::Object::OperatorBool(camera))
            camera->set_fieldOfView(targetFieldOfView);
        CopyFieldOfViewToSecondary();
        // Once the blend is over, the camera closes part of the remaining angle each frame: with a
        // delta of 0.02 seconds the factor is 0.5, so half of it.
        rotation = looking ? ZE::Quaternion::Lerp(t->get_rotation(), LookAtTarget(), ZE::Time::get_deltaTime() * 25.0f) : targetRotation;
        // True only on the frame where progress reaches 1 with no request pending, so the arrival
        // at home is announced once.
        if (previousProgress < 1.0f && requestedMode == 0)
            Broadcast(kHomeMessage);
    }
    previousProgress = p;
    // Multiplied on the right, the shake turns the camera about its own axes. Between shakes it
    // has to be the identity, which the routine sees to when it ends.
    t->set_rotation(rotation * shakeRotation);
    // 9. A follow target that left the track zone ends the follow.
    if (!holdFollow && currentMode == static_cast<int32_t>(CameraMode::ZoomAndFollow) && ZE::Object::OperatorBool(lookTarget))
    {
        const ZE::Vector3 at = lookTarget->get_transform()->get_position();
        // This only clears the request; the mode itself ends in step 2 of the next Update.
        if (!IsInTrackZone(at.x, at.z))
            EndMode(true, false);
    }
    // Unscaled time keeps slow motion from stretching blends and mode durations. Advancing after
    // use gives a new blend a first frame at progress 0.
    modeTimer += ZE::Time::get_unscaledDeltaTime();
}

// The secondary camera follows the main one; without a main camera there is nothing to follow.
void CameraController::CopyFieldOfViewToSecondary()
{
    if (ZE::Object::OperatorBool(camera) && ZE::Object::OperatorBool(secondaryCamera))
        secondaryCamera->set_fieldOfView(camera->get_fieldOfView());
}

// Both cameras get the same near plane; SetMode(Off) puts the home value back.
void CameraController::SetNearPlanes(float value)
{
    if (ZE::Object::OperatorBool(camera))
        camera->set_nearClipPlane(value);
    if (ZE::Object::OperatorBool(secondaryCamera))
        secondaryCamera->set_nearClipPlane(value);
}

// For a mode other than Off this only sets currentMode, and the Enter methods do the rest. For Off
// it prepares the whole way home: the current pose becomes the start, the home values become the
// targets, and time runs normally again.
void CameraController::SetMode(CameraMode mode)
{
    currentMode = static_cast<int32_t>(mode);
    if (!ZE::Object::OperatorBool(modeTarget))
        currentMode = 0;
    if (mode != CameraMode::Off)
        return;
    requestedMode = 0;
    targetTimeScale = 1.0f;
    if (ZE::Object::OperatorBool(camera))
    {
        targetFieldOfView = homeFieldOfView;
        startFieldOfView = camera->get_fieldOfView();
        // The clip planes jump back at once; they are not part of the blend.
        camera->set_farClipPlane(homeFar);
        camera->set_nearClipPlane(homeNear);
    }
    if (ZE::Object::OperatorBool(secondaryCamera))
    {
        secondaryCamera->set_farClipPlane(homeFar);
        secondaryCamera->set_nearClipPlane(homeNear);
    }
    Ref<ZE::Transform> t = get_transform();
    startRotation = t->get_localRotation();
    startScale = t->get_localScale();
    startPosition = t->get_position();
    targetRotation = homeRotation;
    targetScale = homeScale;
    targetPosition = homePosition;
    // The way home takes the default time, even if the request came with its own zoom time.
    zoomDuration = zoomTime;
    // The time scale is reset right here, so the comparison in Update would no longer see a
    // change; the sound has to leave slow motion now.
    if (ZE::Time::get_timeScale() != 1.0f)
        SlowMotionSound(false);
    ZE::Time::set_timeScale(1.0f);
    ZE::Time::set_fixedDeltaTime(baseFixedStep);
    modeTimer = 0.0f;
}

// Starting from the current pose lets a mode interrupt an unfinished blend without a jump.
void CameraController::TakeStartValues()
{
    Ref<ZE::Transform> t = get_transform();
    startRotation = t->get_localRotation();
    startScale = t->get_localScale();
    startPosition = t->get_position();
    if (ZE::Object::OperatorBool(camera))
        startFieldOfView = camera->get_fieldOfView();
}

// The target's position is read once on entry, so the camera does not move along with it
// afterwards. Needs a live modeTarget, which Update checks before the call.
void CameraController::EnterTopDown()
{
    TakeStartValues();
    targetPosition = ZE::Vector3::Add(modeTarget->get_transform()->get_position(), topDownOffset);
    targetRotation = ZE::Quaternion::FromEulerVector(topDownRotation);
    targetFieldOfView = homeFieldOfView;
    SetNearPlanes(topDownNearPlane);
}

// Takes over position and rotation of the target as they are on entry. The rotation counts only
// while there is no lookTarget, since Update prefers aiming at that.
void CameraController::EnterAtTransform()
{
    TakeStartValues();
    Ref<ZE::Transform> target = modeTarget->get_transform();
    targetPosition = target->get_position();
    targetRotation = target->get_rotation();
    targetFieldOfView = homeFieldOfView;
    SetNearPlanes(atTransformNearPlane);
}

// The camera stays in place and only narrows or widens its view: a field of view of 60 with an
// amount of 0.5 goes to 30. The turn towards the cab comes from lookTarget in Update.
void CameraController::EnterZoomAndFollow()
{
    TakeStartValues();
    targetFieldOfView = startFieldOfView * followZoomAmount;
}

// True means the request is to be ignored. With a modeChance of 0.3, about 70 percent of requests
// fail the draw; the others must also come at least modeSwitchInterval after the last switch, so
// with 10 seconds set, one after 4 seconds is dropped.
bool CameraController::GateDrops()
{
    Ref<WorldCameraSettings> s = WorldCameraSettings::Get();
    if (ZE::Random::get_value() > s->modeChance)
        return true;
    return Now() - lastModeSwitchTime < Ms(s->modeSwitchInterval);
}

// Records the request only; the next Update performs the switch.
void CameraController::OnTopDownRequested(Ref<ZE::GameObject> target)
{
    if (GateDrops())
        return;
    lastModeSwitchTime = Now();
    requestedMode = static_cast<int32_t>(CameraMode::TopDown);
    modeTarget = target;
    modeDuration = minimumModeTime;
    zoomDuration = zoomTime;
    targetTimeScale = topDownTimeScale;
}

void CameraController::OnAtTransformRequested(Ref<ZE::GameObject> target)
{
    if (GateDrops())
        return;
    lastModeSwitchTime = Now();
    requestedMode = static_cast<int32_t>(CameraMode::AtTransform);
    modeTarget = target;
    modeDuration = minimumModeTime;
    zoomDuration = zoomTime;
    targetTimeScale = topDownTimeScale;
}

void CameraController::OnAtTransformRequest(CameraModeRequest request)
{
    // A running AtTransform mode can be adjusted without passing the gate. It is not entered
    // again, so modeTimer runs on: a new duration of 5 seconds arriving at second 3 leaves 2 more.
    if (currentMode != static_cast<int32_t>(CameraMode::AtTransform) && GateDrops())
        return;
    lastModeSwitchTime = Now();
    // Applies only to a duration that was given; a missing one falls back to minimumModeTime
    // below.
    if (request.hasDuration && request.duration <= 0.0f)
        return;
    modeDuration = request.hasDuration ? request.duration : minimumModeTime;
    zoomDuration = request.hasZoomTime ? request.zoomTime : zoomTime;
    targetTimeScale = request.hasTimeScale ? request.timeScale : topDownTimeScale;
    lookTarget = request.lookTarget;
    requestedMode = static_cast<int32_t>(CameraMode::AtTransform);
    modeTarget = request.target;
}

// Selecting an object outside the selection layer cancels a mode by dropping its request. Zoom and
// follow is exempt, whether running or requested, and a null selection changes nothing.
void CameraController::OnObjectSelected(Ref<ZE::GameObject> selected)
{
    const int32_t follow = static_cast<int32_t>(CameraMode::ZoomAndFollow);
    if (ZE::Object::OperatorBool(selected) && selected->get_layer() != ZE::LayerMask::NameToLayer(Vantix::Str(kSelectionLayer)) &&
        currentMode != follow && requestedMode != follow)
        requestedMode = 0;
}

void CameraController::RequestZoomAndFollow(Ref<CabFleet> fleet, Ref<TaxiCab> focus)
{
    // Accepted only at rest: no mode, no pending request and the last blend finished.
    if (currentMode != 0 || requestedMode != 0 || Clamp01(modeTimer / zoomDuration) < 1.0f)
        return;
    Ref<TaxiCab> object = focus;
    if (object.Get() == nullptr && ZE::Object::OperatorBool(fleet))
        object = fleet->GetRandomCab();
    if (!ZE::Object::OperatorBool(object) || !ZE::Object::OperatorBool(object->get_gameObject()))
        return;
    // A cab picked at random has to respect the pause between zooms and be inside the track zone.
    // A cab passed in as focus skips both tests, and holdFollow also keeps Update from ending the
    // follow when it leaves the zone.
    if (focus.Get() == nullptr)
    {
        if (Now() - lastZoomInTime <= Ms(minTimeBetweenZoomIns))
            return;
        const ZE::Vector3 at = object->get_transform()->get_position();
        if (!IsInTrackZone(at.x, at.z))
            return;
    }
    else
    {
        holdFollow = true;
    }
    requestedMode = static_cast<int32_t>(CameraMode::ZoomAndFollow);
    modeTarget = lookTarget = object->get_gameObject();
    modeDuration = maxFollowTime;
    zoomDuration = zoomTime;
    lastZoomInTime = Now();
}

// Without anyMode only a zoom and follow is affected. Unless immediate is set, the call has no
// effect until ignoreClickablesTime has passed since lastZoomInTime.
void CameraController::EndMode(bool immediate, bool anyMode)
{
    if (!anyMode && currentMode != static_cast<int32_t>(CameraMode::ZoomAndFollow))
        return;
    if (immediate || Now() - lastZoomInTime >= Ms(ignoreClickablesTime))
    {
        requestedMode = 0;
        holdFollow = false;
    }
}

void CameraController::SetTrackZone(Ref<ZE::AnimationCurve> halfWidth, float nearDistance, float farDistance)
{
    trackHalfWidth = halfWidth;
    trackNear = nearDistance;
    trackFar = farDistance;
}

// Splits the offset on the ground into a part along homeForward and a part across it. With near
// 10, far 50 and a point 30 ahead and 3 to the side, the curve is read at (30 - 10) / 40 = 0.5,
// and the point is inside if the half width there is at least 3. Without a curve no point is
// inside.
bool CameraController::IsInTrackZone(float x, float z)
{
    if (trackHalfWidth.Get() == nullptr)
        return false;
    const ZE::Vector3 camera = get_transform()->get_position();
    const ZE::Vector2 offset(x - camera.x, z - camera.z);
    // In degrees and without a sign, so left and right are treated alike; the factor below
    // converts to radians.
    const float angle = ZE::Vector2::Angle(homeForward, offset);
    const float distance = offset.GetMagnitude();
    const float along = distance * std::cos(angle * 0.017453292f);
    if (along < trackNear || along > trackFar)
        return false;
    const float across = distance * std::sin(angle * 0.017453292f);
    return across <= trackHalfWidth->Evaluate((along - trackNear) / (trackFar - trackNear));
}

float CameraController::EvaluateCurveLooped(Ref<ZE::AnimationCurve> curve)
{
    if (curve.Get() == nullptr || curve->get_length() == 0)
        return 0.0f;
    const float last = curve->GetItem(curve->get_length() - 1).m_Time;
    // A last key at or near time 0 would leave no usable divisor for fmod. With a last key at 2, a
    // modeTimer of 5 reads the curve at 1.
    if (last < 0.001f)
        return 0.0f;
    return curve->Evaluate(std::fmod(modeTimer, last));
}

// --- shake ---

void CameraController::OnShake()
{
    shakeDuration = WorldCameraSettings::Get()->shakeDuration;
    shakeUsesCurves = true;
    StartShake();
}

void CameraController::OnShakeFor(float duration)
{
    shakeDuration = duration;
    shakeUsesCurves = true;
    StartShake();
}

// Pushes back both the end of a zoom through a non-immediate EndMode and the next random zoom.
void CameraController::OnRestartZoomHold() { lastZoomInTime = Now(); }

void CameraController::Shake(float ampX, float ampY, float frequency, float rate, float duration)
{
    amplitudeX = ampX;
    amplitudeY = ampY;
    decayRate = rate;
    // 6.28 is roughly two pi, turning cycles per second into an angular rate.
    angularFrequency = frequency * 6.28f;
    shakeDuration = duration < 0.0f ? 0.0f : duration;
    shakeUsesCurves = false;
    StartShake();
}

void CameraController::StartShake()
{
    if (shakeUsesCurves && (shakeCurveX.Get() == nullptr || shakeCurveY.Get() == nullptr))
        return;
    // Restarting the clock is enough to replace a running shake, so there is never a second
    // routine writing shakeRotation.
    shakeStartTime = Now();
    if (shakeRunning)
        return; // the running routine picks up the new clock and values
    shakeRunning = true;
    StartCoroutine(Ref<System::Object>(CameraShakeRoutine()));
}

// Does one step per frame and reads the shake fields anew each time, so values set by a later
// shake take effect at the next step.
Ref<Vantix::Iterator> CameraController::CameraShakeRoutine()
{
    for (;;)
    {
        const int64_t now = Now();
        if (shakeStartTime + Ms(shakeDuration) < now)
        {
            // Without this reset Update would go on applying the last offset.
            shakeRotation = ZE::Quaternion::GetIdentity();
            shakeRunning = false;
            co_return;
        }
        shakeElapsed = static_cast<float>(now - shakeStartTime) * 0.001f;
        if (shakeUsesCurves)
        {
            pitchOffset = shakeCurveX->Evaluate(shakeElapsed);
            yawOffset = shakeCurveY->Evaluate(shakeElapsed);
        }
        else
        {
            // Fades from 1 at the start: with a rate of 3 and a duration of 1 second it ends near
            // 0.05. The added 0.01 keeps the divisor above zero for a duration of 0.
            decay = std::exp(-(decayRate * shakeElapsed) / (shakeDuration + 0.01f));
            const float phase = angularFrequency * shakeElapsed;
            // Noise of about 0 to 1 is mapped to about -1 to 1, so the amplitude is the largest
            // offset in degrees; noise of 0.75 gives half of it.
            pitchOffset = decay * amplitudeX * (ZE::Mathf::PerlinNoise(phase, 0.0f) - 0.5f) * 2.0f;
            // Reading the noise 100 further on keeps yaw from repeating the pitch movement.
            yawOffset = decay * amplitudeY * (ZE::Mathf::PerlinNoise(phase + 100.0f, 0.0f) - 0.5f) * 2.0f;
        }
        shakeRotation = ZE::Quaternion::FromEulerDegrees(pitchOffset, yawOffset, 0.0f);
        co_yield nullptr;
    }
}
} // namespace Game

VANTIX_DEFINE_STRUCT(Game::CameraModeRequest, "Assembly-CSharp.dll", "Game", "CameraModeRequest") {}
VANTIX_DEFINE(Game::WorldCameraSettings, System::Object, "Assembly-CSharp.dll", "Game", "WorldCameraSettings", Vantix::kTypePublic) {}
VANTIX_DEFINE(Game::CameraController, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "CameraController", Vantix::kTypePublic)
{
    VANTIX_METHOD(OnTopDownRequested);
    VANTIX_METHOD(OnAtTransformRequested);
    VANTIX_METHOD(OnAtTransformRequest);
    VANTIX_METHOD(OnEndMode);
    VANTIX_METHOD(OnObjectSelected);
    VANTIX_METHOD(OnCancelRequest);
    VANTIX_METHOD(OnShake);
    VANTIX_METHOD(OnShakeFor);
    VANTIX_METHOD(OnRestartZoomHold);
}

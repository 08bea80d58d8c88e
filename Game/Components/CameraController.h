// Moves the city camera. At rest it holds its home pose (the one it had at start-up); on request
// it switches into a top-down view above a target (optionally in slow motion), a view taken from
// a target transform, or a zoom-and-follow view that narrows the field of view and keeps turning
// towards a clickable object. Every change of mode, the return home included, is a timed
// transition along the zoom curve. A shake (Perlin noise or two curves) rides on top of whatever
// rotation the mode gives.
//
// Requests come as message-bus messages (the handler names) and as direct calls from world
// objects that take the controller from the main camera. Aiming goes through the curved world's
// bend, so the camera looks where a bent object is drawn.
#pragma once

#include "Game/MasterData/MasterDataRecords.h"
#include "Managed/ZavelEngine/Core/Behaviour.h"
#include "Managed/ZavelEngine/Input/SendMouseEvents.h"
#include "Managed/ZavelEngine/Math/AnimationCurve.h"
#include "Managed/ZavelEngine/Math/Quaternion.h"
#include "Managed/ZavelEngine/Math/Vector.h"
#include "Platform/Vantix/VantixCoroutine.h"

namespace Game
{
using Vantix::Ref;
using Vantix::StringRef;
struct CabFleet;
struct TaxiCab;

enum class CameraMode : int32_t { Off = 0, TopDown = 1, AtTransform = 2, ZoomAndFollow = 3 };

// An at-transform request; each optional value is a has-value flag and the value.
struct CameraModeRequest
{
    VANTIX_STRUCT(CameraModeRequest);
    VANTIX_FIELD(Ref<ZavelEngine::GameObject>, target);
    VANTIX_FIELD(bool, hasDuration) = false;
    VANTIX_FIELD(float, duration) = 0.0f;
    VANTIX_FIELD(bool, hasZoomTime) = false;
    VANTIX_FIELD(float, zoomTime) = 0.0f;
    VANTIX_FIELD(bool, hasTimeScale) = false;
    VANTIX_FIELD(float, timeScale) = 0.0f;
    VANTIX_FIELD(Ref<ZavelEngine::GameObject>, lookTarget);

    void SetDuration(float v) { hasDuration = true; duration = v; }
    void SetZoomTime(float v) { hasZoomTime = true; zoomTime = v; }
    void SetTimeScale(float v) { hasTimeScale = true; timeScale = v; }
};

struct CameraController : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(CameraController);
    // Scene settings.
    VANTIX_FIELD(Ref<ZavelEngine::Camera>, camera);
    VANTIX_FIELD(Ref<ZavelEngine::Camera>, secondaryCamera);
    VANTIX_FIELD(bool, selectModes) = false;
    VANTIX_FIELD(ZavelEngine::Vector2, frelkNearFar) = ZavelEngine::Vector2(0.1f, 1000.0f);
    VANTIX_FIELD(int32_t, currentMode) = 0; // a CameraMode
    VANTIX_FIELD(float, minimumModeTime) = 1.0f;
    VANTIX_FIELD(float, topDownNearPlane) = 1.0f;
    VANTIX_FIELD(ZavelEngine::Vector3, topDownOffset) = ZavelEngine::Vector3(0.0f, 80.0f, 0.0f);
    VANTIX_FIELD(float, topDownTimeScale) = 1.0f;
    VANTIX_FIELD(ZavelEngine::Vector3, topDownRotation) = ZavelEngine::Vector3(90.0f, -90.0f, 0.0f);
    VANTIX_FIELD(float, slowMotionStepMultiplier) = 0.5f;
    VANTIX_FIELD(float, atTransformNearPlane) = 1.0f;
    VANTIX_FIELD(float, zoomTime) = 0.5f;
    VANTIX_FIELD(Ref<ZavelEngine::AnimationCurve>, zoomCurve);
    VANTIX_FIELD(float, followZoomAmount) = 0.7f;
    VANTIX_FIELD(float, maxFollowTime) = 180.0f;
    VANTIX_FIELD(float, minTimeBetweenZoomIns) = 0.0f;
    VANTIX_FIELD(float, ignoreClickablesTime) = 10.0f;
    VANTIX_FIELD(float, legendaryZoomTime) = 2.0f;
    VANTIX_FIELD(Ref<ZavelEngine::AnimationCurve>, shakeCurveX);
    VANTIX_FIELD(Ref<ZavelEngine::AnimationCurve>, shakeCurveY);

    // Shake state.
    VANTIX_FIELD(bool, shakeRunning, Vantix::kFieldNotSerialized) = false;
    VANTIX_FIELD(float, shakeDuration, Vantix::kFieldNotSerialized) = 0.0f;
    VANTIX_FIELD(bool, shakeUsesCurves, Vantix::kFieldNotSerialized) = false;
    VANTIX_FIELD(int64_t, shakeStartTime, Vantix::kFieldNotSerialized) = 0;
    VANTIX_FIELD(float, shakeElapsed, Vantix::kFieldNotSerialized) = 0.0f;
    VANTIX_FIELD(float, pitchOffset, Vantix::kFieldNotSerialized) = 0.0f;
    VANTIX_FIELD(float, yawOffset, Vantix::kFieldNotSerialized) = 0.0f;
    VANTIX_FIELD(float, amplitudeX, Vantix::kFieldNotSerialized) = 0.0f;
    VANTIX_FIELD(float, amplitudeY, Vantix::kFieldNotSerialized) = 0.0f;
    VANTIX_FIELD(float, decay, Vantix::kFieldNotSerialized) = 0.0f;
    VANTIX_FIELD(float, decayRate, Vantix::kFieldNotSerialized) = 4.0f;
    VANTIX_FIELD(float, angularFrequency, Vantix::kFieldNotSerialized) = 62.8f;

    // Run-time state.
    VANTIX_FIELD(int32_t, requestedMode, Vantix::kFieldNotSerialized) = 0;
    VANTIX_FIELD(float, modeTimer, Vantix::kFieldNotSerialized) = 0.0f;
    VANTIX_FIELD(Ref<ZavelEngine::GameObject>, modeTarget, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(Ref<ZavelEngine::GameObject>, lookTarget, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(bool, holdFollow, Vantix::kFieldNotSerialized) = false;
    VANTIX_FIELD(float, homeFar, Vantix::kFieldNotSerialized) = 0.0f;
    VANTIX_FIELD(float, homeFieldOfView, Vantix::kFieldNotSerialized) = 0.0f;
    VANTIX_FIELD(float, homeNear, Vantix::kFieldNotSerialized) = 0.0f;
    VANTIX_FIELD(ZavelEngine::Quaternion, homeRotation, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(ZavelEngine::Vector3, homeScale, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(ZavelEngine::Vector3, homePosition, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(float, baseFixedStep, Vantix::kFieldNotSerialized) = 0.02f;
    VANTIX_FIELD(ZavelEngine::Vector2, homeForward, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(int64_t, lastModeSwitchTime, Vantix::kFieldNotSerialized) = 0;
    VANTIX_FIELD(int64_t, lastZoomInTime, Vantix::kFieldNotSerialized) = 0;
    VANTIX_FIELD(float, modeDuration, Vantix::kFieldNotSerialized) = 0.0f;
    VANTIX_FIELD(float, zoomDuration, Vantix::kFieldNotSerialized) = 1.0f;
    VANTIX_FIELD(float, targetTimeScale, Vantix::kFieldNotSerialized) = 1.0f;
    VANTIX_FIELD(ZavelEngine::Quaternion, startRotation, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(ZavelEngine::Vector3, startScale, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(ZavelEngine::Vector3, startPosition, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(float, startFieldOfView, Vantix::kFieldNotSerialized) = 0.0f;
    VANTIX_FIELD(ZavelEngine::Quaternion, targetRotation, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(ZavelEngine::Vector3, targetScale, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(ZavelEngine::Vector3, targetPosition, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(float, targetFieldOfView, Vantix::kFieldNotSerialized) = 0.0f;
    VANTIX_FIELD(ZavelEngine::Quaternion, shakeRotation, Vantix::kFieldNotSerialized) = ZavelEngine::Quaternion::GetIdentity();
    VANTIX_FIELD(float, trackNear, Vantix::kFieldNotSerialized) = 0.0f;
    VANTIX_FIELD(float, trackFar, Vantix::kFieldNotSerialized) = 0.0f;
    VANTIX_FIELD(Ref<ZavelEngine::AnimationCurve>, trackHalfWidth, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(float, previousProgress, Vantix::kFieldNotSerialized) = 0.0f;

    static constexpr const char* kSelectionLayer = "Clickable";
    static constexpr const char* kModeMessage = "OnCameraModeStarted";
    static constexpr const char* kFollowMessage = "OnCameraFollowStarted";
    static constexpr const char* kHomeMessage = "OnCameraHome";

    CameraController();
    void Start();
    void Update();

    bool IsInMode() const { return currentMode != 0; }
    Ref<ZavelEngine::GameObject> GetModeTarget() const { return IsInMode() ? modeTarget : nullptr; }
    Ref<ZavelEngine::GameObject> GetLookTarget() const { return IsInMode() ? lookTarget : nullptr; }
    // `focus` is an explicit cab, held outside the track zone; null draws a random cab of the fleet.
    void RequestZoomAndFollow(Ref<CabFleet> fleet, Ref<TaxiCab> focus);
    void EndZoomAndFollow() { EndMode(true, false); }
    void EndMode(bool immediate, bool anyMode);
    void SetTrackZone(Ref<ZavelEngine::AnimationCurve> halfWidth, float nearDistance, float farDistance);
    bool IsInTrackZone(float x, float z);
    void Shake(float ampX, float ampY, float frequency, float rate, float duration);
    float EvaluateCurveLooped(Ref<ZavelEngine::AnimationCurve> curve);

    // Message handlers.
    void OnTopDownRequested(Ref<ZavelEngine::GameObject> target);
    void OnAtTransformRequested(Ref<ZavelEngine::GameObject> target);
    void OnAtTransformRequest(CameraModeRequest request);
    void OnEndMode() { EndMode(true, true); }
    void OnObjectSelected(Ref<ZavelEngine::GameObject> selected);
    void OnCancelRequest() { requestedMode = 0; }
    void OnShake();
    void OnShakeFor(float duration);
    void OnRestartZoomHold();

    void SetMode(CameraMode mode);
    Ref<Vantix::Iterator> CameraShakeRoutine();

private:
    bool GateDrops();
    void EnterTopDown();
    void EnterAtTransform();
    void EnterZoomAndFollow();
    void TakeStartValues();
    void SetNearPlanes(float value);
    void CopyFieldOfViewToSecondary();
    void StartShake();
    ZavelEngine::Quaternion LookAtTarget();
};
} // namespace Game

VANTIX_ENUM(Game::CameraMode, "Assembly-CSharp.dll", "Game", "CameraMode", Off, TopDown, AtTransform, ZoomAndFollow);

// The reward fly-to effect: small items burst out from a point, drift and spin, then fly to a
// counter and disappear on arrival or after their lifetime. BurstMover moves one item (velocity
// with drag inside a speed band, an outside acceleration, a spin); FlyToTarget steers it.
#pragma once

#include "Managed/ZavelEngine/Core/Behaviour.h"
#include "Managed/ZavelEngine/Core/Scene.h"
#include "Managed/ZavelEngine/Math/AnimationCurve.h"
#include "Managed/ZavelEngine/Math/Vector.h"
#include "Managed/ZavelEngine/UI/Canvas.h"
#include "Platform/Vantix/VantixNullable.h"

namespace Game
{
using Vantix::Ref;

struct BurstMover : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(BurstMover);
    VANTIX_FIELD(float, launchSpeed) = 1000.0f;
    VANTIX_FIELD(bool, randomSpinMagnitude) = false;
    VANTIX_FIELD(float, spinSpeed) = 600.0f;
    VANTIX_FIELD(float, spinAcceleration) = 0.0f;
    VANTIX_FIELD(bool, spinAboutForward) = false;
    VANTIX_FIELD(float, minimumSpeed) = 200.0f;
    VANTIX_FIELD(float, maximumSpeed) = 2000.0f;
    VANTIX_FIELD(float, drag) = 3000.0f;
    VANTIX_FIELD(ZavelEngine::Vector3, spinAxis);
    VANTIX_FIELD(ZavelEngine::Vector3, velocity);
    VANTIX_FIELD(float, currentSpinSpeed) = 0.0f;
    VANTIX_FIELD(bool, moving) = false;
    VANTIX_FIELD(ZavelEngine::Vector3, acceleration);

    void Start();
    // A burst along `direction` (any direction when zero) turned by up to `spread` degrees, at
    // the launch speed times a factor in [minFactor, maxFactor].
    void Launch(bool enabled, ZavelEngine::Vector3 direction, float spread, float minFactor, float maxFactor);
    void Update() { Step(ZavelEngine::Time::get_deltaTime()); }
    void Step(float dt);
};

struct FlyToTarget : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(FlyToTarget);
    VANTIX_FIELD(bool, hasTarget) = false;
    VANTIX_FIELD(ZavelEngine::Vector3, target);
    VANTIX_FIELD(float, arriveDistance) = 10.0f;
    VANTIX_FIELD(float, attraction) = 4000.0f;
    VANTIX_FIELD(float, lifetime) = 3.0f;
    VANTIX_FIELD(float, steeringDistance) = 100.0f;
    VANTIX_FIELD(bool, fade) = false; // the canvas group's alpha follows the fade curve by progress
    VANTIX_FIELD(Ref<ZavelEngine::AnimationCurve>, fadeCurve);
    VANTIX_FIELD(float, steeringDelay) = 0.0f;
    VANTIX_FIELD(bool, randomScale) = true;
    VANTIX_FIELD(float, randomScaleMinimum) = 0.5f;
    VANTIX_FIELD(float, randomScaleMaximum) = 1.5f;
    VANTIX_FIELD(bool, curveScale) = true;
    VANTIX_FIELD(Ref<ZavelEngine::AnimationCurve>, scaleCurve);
    VANTIX_FIELD(Ref<ZavelEngine::GameObject>, visual);
    VANTIX_FIELD(Ref<ZavelEngine::CanvasGroup>, canvasGroup); // the own object's when unset at start
    VANTIX_FIELD(int64_t, startTime) = 0;
    VANTIX_FIELD(ZavelEngine::Vector3, initialScale);
    VANTIX_FIELD(ZavelEngine::Vector3, baseScale) = ZavelEngine::Vector3(1, 1, 1);
    VANTIX_FIELD(float, curveStartValue) = 1.0f;
    VANTIX_FIELD(float, lastCurveValue) = 1.0f;
    VANTIX_FIELD(float, scaleRatio) = 1.0f;
    VANTIX_FIELD(Ref<BurstMover>, mover);
    VANTIX_FIELD(float, initialDistance) = -1.0f;
    VANTIX_FIELD(float, currentDistance) = 0.0f;
    VANTIX_FIELD(float, randomScaleFactor) = 1.0f;
    VANTIX_FIELD(bool, swipePush) = true;
    VANTIX_FIELD(float, swipeWindow) = 1.0f;
    VANTIX_FIELD(ZavelEngine::Vector3, burstDirection);
    VANTIX_FIELD(float, burstSpread) = 0.0f;
    VANTIX_FIELD(float, burstMinimum) = 0.0f;
    VANTIX_FIELD(float, burstMaximum) = 1.0f;

    void Start();
    void Update();
    void SetTarget(ZavelEngine::Vector3 point)
    {
        target = point;
        hasTarget = true;
    }
    void SetBurst(ZavelEngine::Vector3 direction, float spread, float minimum, float maximum);
    Ref<ZavelEngine::GameObject> Visual();
    static float CurveScale(float v);
};
} // namespace Game

/*
 * FlyToTarget launches the BurstMover on its own object, then on each Update turns the distance to
 * the target into progress for the fade and scale curves and steers the mover by writing its
 * acceleration. The mover integrates that acceleration in its own Update while its moving flag is
 * set. SetBurst has to come before Start, which reads the burst values. Until SetTarget is called
 * the item neither moves nor expires, because Update clears the flag and returns early.
 */
#include "Game/Components/RewardFlyTo.h"

#include <cmath>

#include "Game/Common/Singleton.h"
#include "Game/Core/GameClock.h"
#include "Game/Core/GameLog.h"
#include "Game/Input/InputUtil.h"
#include "Managed/ZavelEngine/Core/Component.h"
#include "Managed/ZavelEngine/Math/Mathf.h"
#include "Managed/ZavelEngine/Math/Transform.h"
#include "Platform/Vantix/VantixFormat.h"

namespace Game
{
using ZavelEngine::Random;
using ZavelEngine::Vector3;

namespace
{
Vector3 Scaled(Vector3 v, float f) { return Vector3(v.x * f, v.y * f, v.z * f); }
Vector3 Plus(Vector3 a, Vector3 b) { return Vector3(a.x + b.x, a.y + b.y, a.z + b.z); }
Vector3 RandomDirection() { return Vector3(Random::Range(-1, 1), Random::Range(-1, 1), Random::Range(-1, 1)).GetNormalized(); }
} // namespace

// This overwrites velocity, so the velocity from Launch lasts only if Launch runs later.
void BurstMover::Start()
{
    velocity = Scaled(RandomDirection(), launchSpeed);
    spinAxis = RandomDirection();
    currentSpinSpeed = spinSpeed * (randomSpinMagnitude ? Random::Range(0, 1) : 1.0f);
    if (spinAboutForward)
    {
        // A fixed axis has no random direction of its own, so the sign of the speed varies the
        // spin instead.
        spinAxis = Vector3(0, 0, 1);
        currentSpinSpeed *= Random::Range(0, 1) < 0.5f ? 1.0f : -1.0f;
    }
    moving = true;
}

void BurstMover::Launch(bool enabled, Vector3 direction, float spread, float minFactor, float maxFactor)
{
    if (!enabled)
        return;
    const float angle = Random::Range(0.0f, 6.2831855f);
    velocity = Vector3(std::cos(angle), std::sin(angle), 0).GetNormalized();
    // A direction shorter than 0.00001 counts as zero and keeps the random angle chosen above.
    // Otherwise its length is retained, so a unit vector is what gives exactly launchSpeed times
    // the factor.
    if (direction.GetSqrMagnitude() >= 1e-10f)
    {
        // Degrees become radians here: a spread of 30 turns the direction by at most about 0.52
        // radians either way. The turn is in the x-y plane and leaves z alone.
        const float turn = Random::Range(-spread, spread) * 0.017453292f;
        velocity = Vector3(direction.x * std::cos(turn) - direction.y * std::sin(turn), direction.x * std::sin(turn) + direction.y * std::cos(turn),
                           direction.z);
    }
    velocity = Scaled(velocity, launchSpeed * Random::Range(minFactor, maxFactor));
}

void BurstMover::Step(float dt)
{
    if (!moving)
        return;
    currentSpinSpeed += spinAcceleration;
    Ref<ZavelEngine::Transform> t = get_transform();
    t->RotateAxis(spinAxis, currentSpinSpeed * dt);
    // The position moves with the velocity from before this step's acceleration and drag.
    t->set_position(Plus(t->get_position(), Scaled(velocity, dt)));
    velocity = Plus(velocity, Scaled(acceleration, dt));
    // Drag takes off a fixed amount of speed, not a share of it: 3000 over a step of 0.02 s
    // removes 60. The clamp comes last so that it sees the final speed; 2100 drops to 2040 and is
    // then cut to the default maximum of 2000.
    velocity = Plus(velocity, Scaled(velocity.GetNormalized(), -drag * dt));
    const float speed = velocity.GetMagnitude();
    if (speed < minimumSpeed)
        velocity = Scaled(velocity.GetNormalized(), minimumSpeed);
    else if (speed > maximumSpeed)
        velocity = Scaled(velocity.GetNormalized(), maximumSpeed);
}

float FlyToTarget::CurveScale(float v)
{
    // The sign is dropped, so -2 gives 2. The lower limit keeps curveStartValue from being zero
    // when Update divides by it.
    v = std::fabs(v);
    return v < 0.001f ? 0.001f : (v > 10000.0f ? 10000.0f : v);
}

Ref<ZavelEngine::GameObject> FlyToTarget::Visual() { return ZavelEngine::Object::OperatorBool(visual) ? visual : get_gameObject(); }

void FlyToTarget::SetBurst(Vector3 direction, float spread, float minimum, float maximum)
{
    burstDirection = direction;
    burstSpread = spread;
    burstMinimum = minimum;
    burstMaximum = maximum;
}

void FlyToTarget::Start()
{
    if (!Singleton<GameClock>::HasInstance())
        Vantix::Throw<System::NullReferenceException>("No game clock");
    startTime = GameClock::NowMilliseconds();
    mover = get_gameObject()->GetComponent<BurstMover>();
    // Update uses the mover without checking it, so a missing one has to stop the start here.
    if (!ZavelEngine::Object::OperatorBool(mover))
    {
        LogUtil::ErrorWithContext(Vantix::Str("FlyToTarget"), Vantix::Format("{0} has no burst mover", get_gameObject()->get_name()));
        Vantix::Throw<System::NullReferenceException>("No burst mover");
    }
    mover->Launch(true, burstDirection, burstSpread, burstMinimum, burstMaximum);
    if (!ZavelEngine::Object::OperatorBool(canvasGroup))
        canvasGroup = get_gameObject()->GetComponent<ZavelEngine::CanvasGroup>();
    if (scaleCurve.Get() != nullptr)
        curveStartValue = CurveScale(scaleCurve->Evaluate(0.0f));
    // The range can't be inverted: a minimum of 0.5 with a maximum of 0.2 gives 0.5 for both ends.
    const float a = randomScaleMinimum > 0.0f ? randomScaleMinimum : 0.0f;
    randomScaleFactor = Random::Range(a, randomScaleMaximum > a ? randomScaleMaximum : a);
}

void FlyToTarget::Update()
{
    mover->moving = hasTarget;
    Ref<ZavelEngine::Transform> visualTransform = Visual()->get_transform();
    // A zero vector means the scale has not been captured yet. This has to precede the scaling
    // below, which would otherwise be taken for the original size.
    if (Vector3::SqrMagnitude(initialScale) == 0.0f)
        initialScale = visualTransform->get_localScale();
    if (Vector3::SqrMagnitude(baseScale) == 0.0f)
        baseScale = visualTransform->get_localScale();
    if (!hasTarget)
        return;
    Ref<ZavelEngine::Transform> own = get_transform();
    const Vector3 here = own->get_position();
    const float d = Vector3::Distance(here, target);
    currentDistance = d;
    // The negative default marks the first frame with a target. The 0.01 floor avoids dividing by
    // zero for an item that begins on its target.
    if (initialDistance < 0.0f)
        initialDistance = d < 0.01f ? 0.01f : d;
    // Starting 500 away, a distance of 125 gives 0.75. If the burst carries the item out to 600,
    // progress is -0.2, so the curves can be asked for values below zero.
    const float p = (initialDistance - d) / initialDistance;
    if (fade && fadeCurve.Get() != nullptr && ZavelEngine::Object::OperatorBool(canvasGroup))
    {
        const float alpha = fadeCurve->Evaluate(p);
        canvasGroup->set_alpha(alpha < 0.0f ? 0.0f : (alpha > 1.0f ? 1.0f : alpha));
    }
    if (curveScale && scaleCurve.Get() != nullptr)
    {
        lastCurveValue = CurveScale(scaleCurve->Evaluate(p));
        scaleRatio = lastCurveValue / curveStartValue;
        baseScale = Scaled(initialScale, scaleRatio);
        visualTransform->set_localScale(baseScale);
    }
    if (randomScale)
        visualTransform->set_localScale(Scaled(visualTransform->get_localScale(), randomScaleFactor));
    if (d > steeringDistance)
    {
        if (swipePush)
        {
            try
            {
                const ZavelEngine::Vector2 swipe = InputUtil::GetLastSwipe();
                // The swipe must be both long and recent; with a drag threshold of 10 it has to
                // exceed 200. Once the steering delay has passed, the assignment further down
                // replaces this push.
                if (swipe.GetMagnitude() > 20.0f * InputUtil::GetDragThreshold() &&
                    swipeWindow > ZavelEngine::Time::get_time() - InputUtil::GetLastPointerEventTime())
                    mover->acceleration = Scaled(Vector3(swipe.x, swipe.y, 0), 0.9f * attraction);
            }
            catch (const Vantix::ManagedException&)
            {
                // No UI event system: no swipe to follow.
            }
        }
        if (GameClock::NowMilliseconds() >= startTime + static_cast<int64_t>(steeringDelay * 1000.0f))
            mover->acceleration = Scaled(Vector3(target.x - here.x, target.y - here.y, target.z - here.z).GetNormalized(), attraction);
    }
    else
    {
        // Close in, the mover is switched off so that it doesn't compete with this direct move,
        // which halves the gap per frame: 80, 40, 20, 10, 5.
        mover->moving = false;
        own->set_position(Vector3::Lerp(here, target, 0.5f));
    }
    const int64_t age = GameClock::NowMilliseconds() - startTime;
    // The distance is the one measured before this frame's move. Taking the age without its sign
    // means that a clock set back by more than the lifetime also ends the item.
    if (d < arriveDistance || (age < 0 ? -age : age) > static_cast<int64_t>(lifetime * 1000.0f))
        ZavelEngine::Object::Destroy(get_gameObject());
}
} // namespace Game

VANTIX_DEFINE(Game::BurstMover, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "BurstMover", Vantix::kTypePublic) {}
VANTIX_DEFINE(Game::FlyToTarget, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "FlyToTarget", Vantix::kTypePublic) {}

// Small components on cabs and city objects: the link from a cab's parts to its controller, an
// animator fed by a navigation agent, helpers that strip, gate or flatten things.
#pragma once

#include "Game/World/WorldConstants.h"

#include "Game/World/QueuedDestination.h"

namespace ZavelEngine
{
struct Animator;
struct NavMeshAgent;
} // namespace ZavelEngine

namespace Game
{
struct TaxiController;

// On a cab's objects: the way to the cab's controller.
struct TaxiControllerLink : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(TaxiControllerLink);
    VANTIX_FIELD(Ref<TaxiController>, controller);
    static constexpr const char* kSoundPrefix = "taxi_horn_";

    // Null with an error line when the link was never set.
    Ref<TaxiController> GetController();
    // One of the two horn effects, chosen at random.
    static void PlayRandomSound();
    static StringRef RandomSoundId(int32_t draw) { return Vantix::Str(draw == 1 ? WorldSounds::kTaxiHorn1 : WorldSounds::kTaxiHorn2); }
};

// Feeds an animator the speed and turn of the object's navigation agent.
struct NavAgentAnimator : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(NavAgentAnimator);
    VANTIX_FIELD(Ref<ZavelEngine::Animator>, animator, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(Ref<ZavelEngine::NavMeshAgent>, agent, Vantix::kFieldNotSerialized);
    static constexpr const char* kSpeedParameter = "Speed";
    static constexpr const char* kTurnParameter = "Turn";
    void Awake();
    void Update();
    // The turn in degrees of a desired velocity in the object's own frame.
    static float TurnAngle(ZavelEngine::Vector3 local);
};

// Removes colliders, rigidbodies, animators and navigation agents from its object and children a
// few frames after it starts (decorative copies of live objects), then itself.
struct ComponentStripper : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(ComponentStripper);
    VANTIX_FIELD(int32_t, countdown) = 2;
    VANTIX_FIELD(int32_t, stripped, Vantix::kFieldNotSerialized) = 0;
    void Update();
};

// Keeps a behaviour enabled exactly while the world's blocking flow condition is false.
struct ConditionGatedBehaviour : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(ConditionGatedBehaviour);
    VANTIX_FIELD(Ref<ZavelEngine::Behaviour>, behaviour);
    static constexpr const char* kCondition = "worldPaused";
    void Update();
    void Apply(bool condition);
};

// Plays an effect once the world's blocking flow condition is false, then goes.
struct ConditionGatedSound : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(ConditionGatedSound);
    VANTIX_FIELD(StringRef, effectId);
    void Update();
};

// Puts its object on the ground of its parent (local height 0).
struct GroundFlattener : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(GroundFlattener);
    void Flatten();
    void Start() { Flatten(); }
};
} // namespace Game

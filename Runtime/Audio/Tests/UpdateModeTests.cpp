/*
 * Checks which update step moves listeners and sources, and where a source's velocity comes from.
 * Objects are moved by hand between Frames, which runs the frame update, and manager->FixedUpdate,
 * and the positions are then read back from FMOD and from the channel buffers. Both tests run an
 * update before moving anything, so that later changes are measured from a known position.
 */
#include "Runtime/Audio/Tests/AudioTestSupport.h"

#include "Runtime/Audio/AudioListener.h"
#include "Runtime/Audio/AudioManager.h"
#include "Runtime/Audio/AudioSource.h"
#include "Runtime/Objects/GameObject.h"
#include "Runtime/Objects/Transform.h"
#include "Runtime/Physics/IPhysics.h"
#include "Runtime/Physics/Rigidbody.h"

namespace
{
// The vectors start at zero, so a failed query shows up through the expectation and not as a
// random position.
AudioKit::FMOD_VECTOR ListenerPosition(AudioManager& manager)
{
    AudioKit::FMOD_VECTOR pos{}, vel{}, forward{}, up{};
    EXPECT_EQ(manager.GetFMODSystem()->get3DListenerAttributes(0, &pos, &vel, &forward, &up), AudioKit::FMOD_OK);
    return pos;
}
}

// A listener or source whose object or any parent carries a rigidbody reads its position in the
// fixed step, when the physics has moved it; everything else in the frame update.
TEST_F(AudioTest, ListenersAndSourcesUnderARigidbodyFollowTheFixedStep)
{
    StartAudio();
    GameObject* car = MakeGameObject("car");
    Rigidbody* body = Make<Rigidbody>();
    car->AddComponentInternal(*body);
    GameObject* seat = MakeGameObject("seat");
    // The seat has no rigidbody of its own, so its listener can get the fixed mode only through
    // the parent walk.
    seat->GetTransformPtr()->SetParent(car->GetTransformPtr());
    AudioListener* listener = MakeListener(seat);
    AudioSource* engine = MakeSource(car, MakeConstantClip(0.5f, 48000));
    AudioSource* radio = MakeSource(MakeGameObject("radio", 5, 0, 0), MakeConstantClip(0.5f, 48000));
    EXPECT_EQ(AudioManager::UpdateModeFor(*listener), kAudioUpdateFixed);
    EXPECT_EQ(AudioManager::UpdateModeFor(*engine), kAudioUpdateFixed);
    EXPECT_EQ(AudioManager::UpdateModeFor(*radio), kAudioUpdateFrame);
    engine->Play(0);
    radio->Play(0);
    Frames(1, 0.02f);

    // Both objects move before the same frame update: the radio must follow at once from 5 to 6,
    // while the car's new position waits for the fixed step.
    car->GetTransformPtr()->SetLocalPosition(Vector3f(2, 0, 0));
    radio->GetGameObjectPtr()->GetTransformPtr()->SetLocalPosition(Vector3f(6, 0, 0));
    Frames(1, 0.02f);
    EXPECT_EQ(ListenerPosition(*manager).x, 0.0f) << "the frame update must leave a listener under a rigidbody alone";
    EXPECT_EQ(engine->GetMainChannel()->m_Buffer.pos.x, 0.0f);
    EXPECT_EQ(radio->GetMainChannel()->m_Buffer.pos.x, 6.0f);

    manager->FixedUpdate(0.02f);
    EXPECT_EQ(ListenerPosition(*manager).x, 2.0f);
    EXPECT_EQ(listener->GetLastPosition().x, 2.0f);
    EXPECT_EQ(engine->GetMainChannel()->m_Buffer.pos.x, 2.0f);
    // The fixed step's inverse delta time makes the velocity of a listener: 2 units in 0.02 s.
    AudioKit::FMOD_VECTOR pos{}, vel{}, forward{}, up{};
    manager->GetFMODSystem()->get3DListenerAttributes(0, &pos, &vel, &forward, &up);
    EXPECT_FLOAT_EQ(vel.x, 100.0f);

    radio->GetGameObjectPtr()->GetTransformPtr()->SetLocalPosition(Vector3f(7, 0, 0));
    // The radio now stands at 7 but its channel must still hold 6, the position from the last
    // frame update.
    manager->FixedUpdate(0.02f);
    EXPECT_EQ(radio->GetMainChannel()->m_Buffer.pos.x, 6.0f) << "a frame-mode source ignores the fixed step";
}

// The physics knows a body's velocity; without the physics module the position change is the
// estimate.
TEST_F(AudioTest, SourceOnARigidbodyTakesTheBodysVelocity)
{
    StartAudio();
    GameObject* car = MakeGameObject("car");
    car->AddComponentInternal(*Make<Rigidbody>());
    AudioSource* engine = MakeSource(car, MakeConstantClip(0.5f, 48000));
    engine->Play(0);
    Frames(1, 0.02f);
    // This fixed step records the car at the origin, the starting point for the velocities below.
    manager->FixedUpdate(0.02f);

    car->GetTransformPtr()->SetLocalPosition(Vector3f(2, 0, 0));
    // The module exists for this one step. The car has moved 2 units, which the estimate would
    // turn into 100, so a velocity of 0 shows that the body was asked instead.
    CreatePhysicsModule();
    manager->FixedUpdate(0.02f);
    DestroyPhysicsModule();
    EXPECT_EQ(engine->GetMainChannel()->m_Buffer.vel.x, 0.0f) << "a body outside any physics scene is at rest";

    // From 2 to 4 in 0.02 s gives 100. A result of 200 would mean that the previous step, which
    // took the body's velocity, had failed to record the position.
    car->GetTransformPtr()->SetLocalPosition(Vector3f(4, 0, 0));
    manager->FixedUpdate(0.02f);
    EXPECT_FLOAT_EQ(engine->GetMainChannel()->m_Buffer.vel.x, 100.0f);
}

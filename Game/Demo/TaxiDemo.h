// The demo's moving parts. The taxi's driver sends its navigation agent to the pickup point (a
// taxi without an agent asks the navigation mesh for a path and drives along its corners); its
// animator turns the wheels as fast as it rolls. It waits there for the passenger, sounds its horn
// when it arrives and drives back to where it started. The passenger steps out onto the pavement
// after a few seconds, made from a prefab in the resources when the scene names one. Each change
// of state is logged once ("<prefix> <what>"). The scene sets the public fields: what the taxi
// drives to and whom it fetches.
#pragma once

#include "Managed/ZavelEngine/Audio/Audio.h"
#include "Managed/ZavelEngine/Core/Behaviour.h"
#include "Managed/ZavelEngine/Math/Color.h"
#include "Managed/ZavelEngine/Math/Transform.h"
#include "Managed/ZavelEngine/Math/Vector.h"

namespace ZavelEngine
{
struct NavMeshPath;
}

namespace Game
{
struct WaitingPassenger : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(WaitingPassenger);
    VANTIX_FIELD(float, delay) = 2.0f; // seconds before the passenger steps out
    // The coat's colour, given to the passenger's own material when they step out.
    VANTIX_FIELD(ZavelEngine::Color, coat) = ZavelEngine::Color(1, 1, 1, 1);
    // The resource path of the passenger's body ("Prefabs/Passenger"), made where this object
    // stands when they step out; empty: this object's own renderer is the body.
    VANTIX_FIELD(Vantix::StringRef, prefab);
    // Seconds the passenger walks after stepping out, carried by their animator's root motion;
    // then the animator stops and they stand.
    VANTIX_FIELD(float, walk) = 0.0f;
    VANTIX_FIELD(Vantix::Ref<ZavelEngine::GameObject>, m_Body, Vantix::kFieldPrivate);
    VANTIX_FIELD(bool, m_Walking, Vantix::kFieldPrivate) = false;
    VANTIX_FIELD(bool, m_Waiting, Vantix::kFieldPrivate) = false;
    VANTIX_FIELD(float, m_Started, Vantix::kFieldPrivate) = 0;

    // Standing at the kerb: stepped out and done walking.
    bool IsWaiting() const { return m_Waiting && !m_Walking; }
    void Start();
    void Update();
    // The taxi took them: gone from the pavement.
    void GetIn();

private:
    void Show(bool shown);
};

struct TaxiDriver : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(TaxiDriver);
    enum State : int32_t
    {
        kToPickup,
        kWaiting,
        kToDepot,
        kParked,
    };
    VANTIX_FIELD(float, speed) = 12.0f; // metres a second, without an agent (an agent has its own)
    VANTIX_FIELD(Vantix::Ref<ZavelEngine::Transform>, pickup);
    // Where the taxi stops, from the pickup point.
    VANTIX_FIELD(ZavelEngine::Vector3, stopOffset);
    VANTIX_FIELD(Vantix::Ref<WaitingPassenger>, passenger);
    // Played by the object's audio source on each arrival; none keeps the source's own clip.
    VANTIX_FIELD(Vantix::Ref<ZavelEngine::AudioClip>, horn);
    VANTIX_FIELD(bool, honks) = true;
    VANTIX_FIELD(int32_t, m_State, Vantix::kFieldPrivate) = kToPickup;
    VANTIX_FIELD(ZavelEngine::Vector3, m_Home, Vantix::kFieldPrivate);
    VANTIX_FIELD(Vantix::ArrayRef<ZavelEngine::Vector3>, m_Corners, Vantix::kFieldPrivate);
    VANTIX_FIELD(int32_t, m_Next, Vantix::kFieldPrivate) = 0;
    VANTIX_FIELD(float, wheelRadius) = 0.35f; // metres; the animator's clip turns a wheel once a second
    VANTIX_FIELD(bool, m_ByAgent, Vantix::kFieldPrivate) = false; // the navigation agent drives

    void Start();
    void Update();

private:
    bool PlanTo(ZavelEngine::Vector3 target);
    // Moves along the corners, or lets the agent move; true once the taxi is there.
    bool Drive(float distance);
    // The animator plays the wheels' turn at the rate the taxi rolls.
    void RollWheels(float metresPerSecond);
    void Arrive(const char* what);
};
} // namespace Game

/*
 * Plays a taxi pickup as two state machines stepped once a frame. They meet in TaxiDriver::Update,
 * which polls the passenger's IsWaiting and then calls GetIn. Drive relies on what PlanTo left
 * behind, either m_ByAgent or m_Corners with m_Next, so a plan has to succeed before a driving
 * state is entered; a failed one parks the taxi instead. The passenger's times are counted from
 * m_Started, and Show brings out the body.
 */
#include "Game/Demo/TaxiDemo.h"

#include <algorithm>
#include <cmath>

#include "Game/Demo/DemoConstants.h"
#include "Managed/ZavelEngine/Animation/Animation.h"
#include "Managed/ZavelEngine/Audio/Audio.h"
#include "Managed/ZavelEngine/Core/Scene.h"
#include "Managed/ZavelEngine/Diagnostics/Logging.h"
#include "Managed/ZavelEngine/Math/Transform.h"
#include "Managed/ZavelEngine/Navigation/Navigation.h"
#include "Managed/ZavelEngine/Rendering/Rendering.h"
#include "Platform/Vantix/VantixFormat.h"

using Vantix::Ref;
namespace ZE = ZavelEngine;

namespace Game
{
namespace
{
constexpr float kTwoPi = 6.2831853f;

void Report(const char* what) { ZE::Debug::Log(Vantix::Format("{0} {1}", Vantix::Str(DemoConstants::kTaxiPrefix), Vantix::Str(what))); }
} // namespace

// ---- the passenger ---------------------------------------------------------------------------
void WaitingPassenger::Show(bool shown)
{
    if (prefab != nullptr && prefab->length > 0)
    {
        // Hiding does nothing in the prefab case, as there is no body yet when Start calls
        // Show(false); a body that exists is never made twice.
        if (!shown || m_Body != nullptr)
            return;
        Ref<ZE::GameObject> original = ZE::Resources::Load<ZE::GameObject>(prefab);
        if (original == nullptr)
        {
            ZE::Debug::LogWarning(Vantix::Format("{0} no passenger prefab \"{1}\" in the resources", Vantix::Str(DemoConstants::kTaxiPrefix), prefab));
            return;
        }
        // The body is a separate object, not attached to this one here, so GetIn has to destroy it
        // as well as deactivate this object.
        m_Body = ZE::Object::Instantiate(original);
        Ref<ZE::Transform> at = get_transform();
        m_Body->get_transform()->set_position(at->get_position());
        m_Body->get_transform()->set_rotation(at->get_rotation());
        // The body's first renderer is the coat (the prefab's own object or its first part).
        Ref<ZE::MeshRenderer> coatRenderer = m_Body->GetComponentInChildren<ZE::MeshRenderer>();
        if (coatRenderer != nullptr)
            coatRenderer->get_material()->set_color(coat);
        // Without an animator there is no walk to wait for, and IsWaiting turns true as soon as
        // m_Waiting is set.
        m_Walking = m_Body->GetComponent<ZE::Animator>() != nullptr;
        return;
    }
    Ref<ZE::MeshRenderer> body = GetComponent<ZE::MeshRenderer>();
    if (body != nullptr)
        body->set_enabled(shown);
}
void WaitingPassenger::Start()
{
    m_Started = ZE::Time::get_time();
    Show(false);
    Ref<ZE::MeshRenderer> body = GetComponent<ZE::MeshRenderer>();
    if (body != nullptr)
        body->get_material()->set_color(coat);
}
void WaitingPassenger::Update()
{
    // The walk is timed from Start, not from stepping out: with delay 2 and walk 3 it ends once 5
    // seconds have passed. Until then IsWaiting stays false and the taxi waits.
    if (m_Walking && m_Body != nullptr && ZE::Time::get_time() - m_Started >= delay + walk)
    {
        // Where the walk ends they stand: the animator stops and with it the root motion.
        m_Walking = false;
        Ref<ZE::Animator> legs = m_Body->GetComponent<ZE::Animator>();
        if (legs != nullptr)
            legs->set_speed(0);
    }
    if (m_Waiting || ZE::Time::get_time() - m_Started < delay)
        return;
    m_Waiting = true;
    Show(true);
    Report(DemoConstants::kPassengerWaiting);
}
void WaitingPassenger::GetIn()
{
    // Clearing m_Waiting alone would let Update bring the passenger out again, since the delay has
    // long passed; deactivating the object below stops its updates.
    m_Waiting = false;
    if (m_Body != nullptr)
        ZE::Object::Destroy(m_Body);
    m_Body = nullptr;
    get_gameObject()->SetActive(false);
}

// ---- the driver ------------------------------------------------------------------------------
void TaxiDriver::Start()
{
    // Taken before any driving, because it is the target of the trip back.
    m_Home = get_transform()->get_position();
    RollWheels(0); // standing until the first drive
    // The null test comes first, so the pickup's position is read only when there is one. A failed
    // plan must leave kToPickup, or Update would call Drive without corners.
    if (pickup == nullptr || !PlanTo(pickup->get_position() + stopOffset))
    {
        ZE::Debug::LogWarning(Vantix::Format("{0} no way to the pickup point", Vantix::Str(DemoConstants::kTaxiPrefix)));
        m_State = kParked;
    }
}

bool TaxiDriver::PlanTo(ZE::Vector3 target)
{
    // The agent plans and steers itself; it drives when the scene gave the taxi one.
    Ref<ZE::NavMeshAgent> agent = GetComponent<ZE::NavMeshAgent>();
    // A missing agent or a refused destination both fall through to the corner path below.
    m_ByAgent = agent != nullptr && agent->SetDestination(target);
    if (m_ByAgent)
        return true;
    Ref<ZE::NavMeshPath> path = Vantix::New<ZE::NavMeshPath>();
    if (!ZE::NavMesh::CalculatePath(get_transform()->get_position(), target, -1, path))
        return false;
    m_Corners = path->get_corners();
    m_Next = 1; // the first corner is where the taxi stands
    return m_Corners != nullptr && m_Corners->Length() > 1;
}

bool TaxiDriver::Drive(float distance)
{
    if (m_ByAgent)
    {
        Ref<ZE::NavMeshAgent> agent = GetComponent<ZE::NavMeshAgent>();
        if (agent == nullptr)
            return true;
        const ZE::Vector3 v = agent->get_velocity();
        // Only the ground speed counts for the wheels; vertical movement is left out.
        RollWheels(std::sqrt(v.x * v.x + v.z * v.z));
        // Within half a metre, or its stopping distance when that is more.
        return !agent->get_pathPending() && agent->get_remainingDistance() <= std::max(agent->get_stoppingDistance(), 0.5f);
    }
    Ref<ZE::Transform> t = get_transform();
    ZE::Vector3 at = t->get_position();
    float travelled = 0;
    // One step may pass several corners. With 5 metres to go and corners 3 and then 4 metres
    // apart, the first uses up 3, and the remaining 2 give f = 0.5, halfway to the second.
    while (distance > 0 && m_Next < m_Corners->Length())
    {
        const ZE::Vector3 corner = (*m_Corners)[m_Next];
        // Height is ignored here and at.y is kept below, so the taxi stays at its own level
        // whatever the corners' height.
        const ZE::Vector3 to(corner.x - at.x, 0, corner.z - at.z);
        const float left = std::sqrt(to.x * to.x + to.z * to.z);
        // A corner practically underfoot gives no usable direction, so the old heading is kept.
        if (left > 1e-3f)
            t->set_rotation(ZE::Quaternion::LookRotation(to));
        if (left <= distance)
        {
            at = ZE::Vector3(corner.x, at.y, corner.z);
            distance -= left;
            travelled += left;
            ++m_Next;
            continue;
        }
        const float f = distance / left;
        at = ZE::Vector3(at.x + to.x * f, at.y, at.z + to.z * f);
        travelled += distance;
        distance = 0;
    }
    t->set_position(at);
    const float deltaTime = ZE::Time::get_deltaTime();
    // With no time passed the division is skipped and the wheels stand still.
    RollWheels(deltaTime > 0 ? travelled / deltaTime : 0.0f);
    return m_Next >= m_Corners->Length();
}

// The wheels roll: a turn of the rim for each circumference travelled.
void TaxiDriver::RollWheels(float metresPerSecond)
{
    Ref<ZE::Animator> wheels = GetComponent<ZE::Animator>();
    // For example, 12 metres a second on a 0.35 metre wheel, about 2.2 metres around, gives an
    // animator speed of about 5.5.
    if (wheels != nullptr && wheelRadius > 0)
        wheels->set_speed(metresPerSecond / (kTwoPi * wheelRadius));
}

void TaxiDriver::Arrive(const char* what)
{
    Report(what);
    Ref<ZE::AudioSource> source = GetComponent<ZE::AudioSource>();
    if (!honks || source == nullptr)
        return;
    if (horn != nullptr)
        source->set_clip(horn);
    source->Play();
    // The horn is reported only if the source really began to play, for instance not when it has
    // no clip.
    if (source->get_isPlaying())
        Report(DemoConstants::kHornSounds);
}

void TaxiDriver::Update()
{
    const float step = speed * ZE::Time::get_deltaTime();
    switch (m_State)
    {
    case kToPickup:
        if (Drive(step))
        {
            // Drive has just set the wheels to the speed of the last step, and nothing would reset
            // them once the state changes.
            RollWheels(0);
            m_State = kWaiting;
            Arrive(DemoConstants::kArrivedAtPickup);
        }
        break;
    case kWaiting:
        // Without a passenger in the scene the taxi does not wait and heads back on the next
        // update.
        if (passenger == nullptr || passenger->IsWaiting())
        {
            if (passenger != nullptr)
                passenger->GetIn();
            Report(DemoConstants::kPassengerIn);
            m_State = PlanTo(m_Home) ? kToDepot : kParked;
        }
        break;
    case kToDepot:
        if (Drive(step))
        {
            RollWheels(0);
            m_State = kParked;
            Arrive(DemoConstants::kBackAtDepot);
        }
        break;
    default:
        break;
    }
}
} // namespace Game

VANTIX_DEFINE(Game::WaitingPassenger, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "WaitingPassenger", Vantix::kTypePublic)
{
    VANTIX_METHOD(Start);
    VANTIX_METHOD(Update);
}
VANTIX_DEFINE(Game::TaxiDriver, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "TaxiDriver", Vantix::kTypePublic)
{
    VANTIX_METHOD(Start);
    VANTIX_METHOD(Update);
}

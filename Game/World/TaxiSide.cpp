/*
 * Gives cab parts and city objects small behaviours that mostly run from their own Update. The two
 * condition-gated ones ask the flow controller anew each frame through WorldCondition: one keeps
 * switching its behaviour, the other waits, plays once and removes itself. The stripper also
 * removes itself when done, while the animator feed runs on and needs Awake to have found its
 * animator and agent first.
 */
#include "Game/World/TaxiSide.h"
#include "Game/World/WorldConstants.h"
#include "Game/World/WorldComponents.h"

#include <cmath>

#include "Game/Common/Singleton.h"
#include "Game/Core/GameLog.h"
#include "Game/Flow/FlowController.h"
#include "Game/World/WorldSound.h"
#include "Managed/ZavelEngine/Core/Component.h"
#include "Managed/ZavelEngine/Core/Scene.h"
#include "Managed/ZavelEngine/Math/Mathf.h"
#include "Managed/ZavelEngine/Math/Quaternion.h"
#include "Managed/ZavelEngine/Math/Transform.h"
#include "Managed/ZavelEngine/Navigation/Navigation.h"

namespace Game
{
namespace
{
// Without a flow controller the condition counts as false, so gated behaviours are enabled and
// gated sounds play at once.
bool WorldCondition(const char* name)
{
    return Singleton<FlowController>::HasInstance() && Singleton<FlowController>::GetInstance()->GetCondition(Vantix::Str(name));
}
} // namespace

Ref<TaxiController> TaxiControllerLink::GetController()
{
    if (controller.Get() == nullptr)
        LogUtil::ErrorWithContext(Vantix::Str("TaxiControllerLink"), Vantix::Str("The cab's controller is not linked"));
    return controller;
}

void TaxiControllerLink::PlayRandomSound()
{
    const int32_t draw = ZavelEngine::Random::RandomRangeInt(1, 3);
    // A draw of 1 gives the first horn; whatever else is drawn gives the second.
    WorldSound::Play(draw == 1 ? WorldSounds::kTaxiHorn1 : WorldSounds::kTaxiHorn2);
}

void NavAgentAnimator::Awake()
{
    animator = GetComponentInChildren<ZavelEngine::Animator>();
    agent = GetComponent<ZavelEngine::NavMeshAgent>();
}

// Measured from straight ahead, positive to the right: (0, 0, 1) gives 0, (1, 0, 1) gives 45 and
// (-1, 0, 0) gives -90. The height is ignored, and a standing agent's zero vector gives 0.
float NavAgentAnimator::TurnAngle(ZavelEngine::Vector3 local) { return std::atan2(local.x, local.z) * 180.0f / 3.14159f; }

void NavAgentAnimator::Update()
{
    const float speed = ZavelEngine::Vector3::Magnitude(agent->get_velocity());
    // The inverse rotation brings the world velocity into the object's frame, as TurnAngle
    // expects. The turn comes from the desired velocity and the speed from the actual one, so the
    // turn shows where the agent wants to go.
    const ZavelEngine::Vector3 local = ZavelEngine::Quaternion::Inverse(get_transform()->get_rotation()) * agent->get_desiredVelocity();
    animator->SetFloat(Vantix::Str(kSpeedParameter), speed);
    // The turn is damped over 0.15 seconds to keep sudden path changes from jerking the pose; the
    // speed above is written undamped.
    animator->SetFloat(Vantix::Str(kTurnParameter), TurnAngle(local), 0.15f, ZavelEngine::Time::get_deltaTime());
}

namespace
{
template<class T> int32_t DestroyAll(Ref<ZavelEngine::Component> at)
{
    int32_t n = 0;
    Vantix::ArrayRef<Ref<T>> found = at->GetComponentsInChildren<T>();
    if (found.Get() != nullptr)
        for (Ref<T> c : *found)
        {
            ZavelEngine::Object::Destroy(c);
            ++n;
        }
    return n;
}
} // namespace

// With the default countdown of 2 the first two updates only count down (2 to 1, 1 to 0) and the
// third strips. The last line destroys this component alone, so the object itself stays.
void ComponentStripper::Update()
{
    if (countdown > 0)
    {
        --countdown;
        return;
    }
    stripped += DestroyAll<ZavelEngine::Collider>(this);
    stripped += DestroyAll<ZavelEngine::Rigidbody>(this);
    stripped += DestroyAll<ZavelEngine::Animator>(this);
    stripped += DestroyAll<ZavelEngine::NavMeshAgent>(this);
    ZavelEngine::Object::Destroy(Ref<ZavelEngine::Object>(this));
}

void ConditionGatedBehaviour::Update() { Apply(WorldCondition(kCondition)); }

// The behaviour's enabled flag must be the opposite of the condition, so equal values mean it is
// out of step. It is written only then, not every frame.
void ConditionGatedBehaviour::Apply(bool condition)
{
    if (behaviour->get_enabled() == condition)
        behaviour->set_enabled(!condition);
}

void ConditionGatedSound::Update()
{
    if (WorldCondition(ConditionGatedBehaviour::kCondition))
        return;
    // A missing effect id plays nothing, but the component still goes.
    if (effectId.Get() != nullptr)
        WorldSound::Play(effectId->ToUTF8().c_str());
    ZavelEngine::Object::Destroy(Ref<ZavelEngine::Object>(this));
}

void GroundFlattener::Flatten()
{
    Ref<ZavelEngine::Transform> t = get_transform();
    // Only the local height changes; x and z are kept.
    const ZavelEngine::Vector3 p = t->get_localPosition();
    t->set_localPosition(ZavelEngine::Vector3(p.x, 0.0f, p.z));
}
} // namespace Game

VANTIX_DEFINE(Game::TaxiControllerLink, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "TaxiControllerLink", Vantix::kTypePublic) {}
VANTIX_DEFINE(Game::NavAgentAnimator, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "NavAgentAnimator", Vantix::kTypePublic)
{
    VANTIX_METHOD(Awake);
    VANTIX_METHOD(Update);
}
VANTIX_DEFINE(Game::ComponentStripper, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "ComponentStripper", Vantix::kTypePublic)
{
    VANTIX_METHOD(Update);
}
VANTIX_DEFINE(Game::ConditionGatedBehaviour, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "ConditionGatedBehaviour", Vantix::kTypePublic)
{
    VANTIX_METHOD(Update);
}
VANTIX_DEFINE(Game::ConditionGatedSound, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "ConditionGatedSound", Vantix::kTypePublic)
{
    VANTIX_METHOD(Update);
}
VANTIX_DEFINE(Game::GroundFlattener, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "GroundFlattener", Vantix::kTypePublic)
{
    VANTIX_METHOD(Start);
}

/*
 * Gives scene objects small, independent behaviours driven by trigger contacts, broadcasts or the
 * clock. The timed components keep a start time in milliseconds and compare it with GameClock in
 * Update, so they change state only while they receive updates. Those that react to messages
 * register their object with the MessageBus in Start, and their handlers are registered by name at
 * the end. The zone test and the area masks hold no running state and compute their answer on each
 * call.
 */
#include "Game/Components/WorldHelpers.h"

#include <algorithm>

#include "Game/Common/Singleton.h"
#include "Game/Core/GameClock.h"
#include "Game/Core/GameLog.h"
#include "Game/Core/MessageBus.h"
#include "Game/Flow/FlowController.h"
#include "Managed/ZavelEngine/Math/Transform.h"
#include "Managed/ZavelEngine/Navigation/Navigation.h"
#include "Managed/ZavelEngine/Physics/Physics.h"
#include "Managed/ZavelEngine/Rendering/Rendering.h"
#include "Platform/Vantix/VantixFormat.h"

namespace Game
{
namespace ZE = ZavelEngine;

namespace
{
void Listen(Ref<ZE::GameObject> go) { Singleton<MessageBus>::GetInstance()->AddListener(go); }
} // namespace

// --- TriggerTagTracker ---

TriggerTagTracker::TriggerTagTracker()
    : inside(Vantix::New<Vantix::List<Ref<ZE::GameObject>>>())
{
}

void TriggerTagTracker::OnTriggerEnter(Ref<ZE::Collider> other)
{
    Ref<ZE::GameObject> go = other->get_gameObject();
    // There is no check for duplicates: an object with two tagged colliders is listed twice. Each
    // exit removes one entry, so it stays listed until both have left.
    if (go->CompareTag(Vantix::Str(kTrackedTag)))
        inside->Add(go);
}

void TriggerTagTracker::OnTriggerExit(Ref<ZE::Collider> other)
{
    Ref<ZE::GameObject> go = other->get_gameObject();
    if (go->CompareTag(Vantix::Str(kTrackedTag)))
        inside->Remove(go);
}

ListRef<Ref<ZE::GameObject>> TriggerTagTracker::GetObjects()
{
    // Callers get the live list, so destroyed objects are dropped before it is handed out.
    Prune();
    return inside;
}

void TriggerTagTracker::Prune()
{
    // The dead entries are gathered first because removing from inside while looping over it would
    // disturb the loop. An object listed twice is also gathered twice, so both entries go.
    ListRef<Ref<ZE::GameObject>> gone = Vantix::New<Vantix::List<Ref<ZE::GameObject>>>();
    for (Ref<ZE::GameObject> go : *inside)
        if (!ZE::Object::OperatorBool(go))
            gone->Add(go);
    for (Ref<ZE::GameObject> go : *gone)
        inside->Remove(go);
}

// --- BoxZone and gizmos ---

void BoxZone::DrawEdge(ZE::Vector3 centre, ZE::Vector3 from, ZE::Vector3 to)
{
    Ref<ZE::Transform> t = get_transform();
    ZE::Gizmos::DrawLine(ZE::Vector3::Add(centre, t->TransformDirection(from)), ZE::Vector3::Add(centre, t->TransformDirection(to)));
}

void BoxZone::OnDrawGizmos()
{
    ZE::Gizmos::set_color(gizmoColor);
    const ZE::Vector3 c = get_transform()->get_position();
    const float x = size.x * 0.5f, y = size.y * 0.5f, z = size.z * 0.5f;
    // Corners 0 to 3 go round the bottom and 4 to 7 round the top in the same order, so corner i +
    // 4 lies straight above corner i. The edge loop depends on this order.
    const ZE::Vector3 corners[8] = {{-x, -y, -z}, {x, -y, -z}, {x, -y, z}, {-x, -y, z},
                                    {-x, y, -z},  {x, y, -z},  {x, y, z},  {-x, y, z}};
    // Each pass draws one bottom, one top and one upright edge, 12 in all. The modulo closes the
    // rings: for i = 3 it joins 3 to 0 and 7 to 4.
    for (int32_t i = 0; i < 4; ++i)
    {
        DrawEdge(c, corners[i], corners[(i + 1) % 4]);         // bottom
        DrawEdge(c, corners[4 + i], corners[4 + (i + 1) % 4]); // top
        DrawEdge(c, corners[i], corners[4 + i]);               // sides
    }
}

bool BoxZone::IntersectsSegment(ZE::Vector3 a, ZE::Vector3 b)
{
    Ref<ZE::Transform> t = get_transform();
    const ZE::Vector3 origin = t->get_position();
    // Both ends are moved into the box's own frame, where the box is aligned with the axes and the
    // local bounds apply even when the object is turned.
    const ZE::Vector3 la = t->InverseTransformDirection(ZE::Vector3::Subtract(a, origin));
    const ZE::Vector3 lb = t->InverseTransformDirection(ZE::Vector3::Subtract(b, origin));
    const ZE::Vector3 along = ZE::Vector3::Subtract(lb, la);
    const float length = along.GetMagnitude();
    float distance = 0.0f;
    if (!GetLocalBounds().IntersectRay(ZE::Ray(la, along), distance))
        return false;
    // The ray runs on past b, so a hit counts only within the segment. With a size of 10 and a at
    // x = -8, the face at -5 is 3 away: b at -6 gives length 2 and no hit, b at 0 gives length 8
    // and a hit.
    return distance <= length;
}

void GizmoCube::OnDrawGizmos()
{
    ZE::Gizmos::set_color(gizmoColor);
    ZE::Gizmos::DrawCube(get_transform()->get_position(), ZE::Vector3(size, size, size));
}

void GizmoSphere::OnDrawGizmos()
{
    ZE::Gizmos::set_color(gizmoColor);
    ZE::Gizmos::DrawSphere(get_transform()->get_position(), radius);
}

// --- PatienceDisplay ---

void PatienceDisplay::SetFill(float fill)
{
    // The written value falls as the fill grows: 0.25 writes 0.75, while 1 or more writes 0.0001,
    // never 0.
    bar->get_material()->SetFloat(Vantix::Str(kFillProperty), std::clamp(1.0f - fill, kMinimum, 1.0f));
}

// --- TimedObjectGroup and HideOnMessage ---

TimedObjectGroup::TimedObjectGroup()
    : objects(Vantix::New<Vantix::List<Ref<ZE::GameObject>>>())
{
}

void TimedObjectGroup::Start()
{
    Listen(get_gameObject());
    hideTime = GameClock::NowMilliseconds();
}

void TimedObjectGroup::Update()
{
    // Objects come back on the first update after more than 30000 ms. This component must
    // therefore stay active while its group is hidden.
    if (hidden && GameClock::NowMilliseconds() - hideTime > kHideMilliseconds)
        ShowAll();
}

void TimedObjectGroup::ShowAll()
{
    for (Ref<ZE::GameObject> go : *objects)
    {
        if (!ZE::Object::OperatorBool(go))
        {
            GameLog::Warning(Vantix::Format("TimedObjectGroup: a missing object in the group of {0}", get_gameObject()->get_name()));
            continue;
        }
        go->SetActive(true);
    }
    // Clearing the flag also ends the countdown, so a message that shows the group early leaves
    // nothing for Update to do.
    hidden = false;
}

void TimedObjectGroup::HideAll()
{
    for (Ref<ZE::GameObject> go : *objects)
        if (ZE::Object::OperatorBool(go))
            go->SetActive(false);
    // A second hide message while already hidden restarts the full 30 seconds.
    hideTime = GameClock::NowMilliseconds();
    hidden = true;
}

void HideOnMessage::Start() { Listen(get_gameObject()); }
// Nothing in this component turns the object on again.
void HideOnMessage::OnWorldObjectsHide() { get_gameObject()->SetActive(false); }

// --- AlternatingGroups ---

AlternatingGroups::AlternatingGroups()
    : firstGroup(Vantix::New<Vantix::List<Ref<ZE::Component>>>())
    , secondGroup(Vantix::New<Vantix::List<Ref<ZE::Component>>>())
{
}

void AlternatingGroups::SetGroup(ListRef<Ref<ZE::Component>> group, bool active)
{
    for (Ref<ZE::Component> c : *group)
    {
        Ref<ZE::GameObject> go = c->get_gameObject();
        // Objects already in the wanted state are left alone, so a group that stays on into an
        // overlap gets no new SetActive call.
        if (go->get_activeSelf() != active)
            go->SetActive(active);
    }
}

void AlternatingGroups::Start()
{
    SetGroup(firstGroup, false);
    SetGroup(secondGroup, false);
    // Until ShowFirst runs, phase stays 4 and Update does nothing, so both groups remain hidden
    // for the delay.
    Invoke(Vantix::Str(kStartMethod), startDelay);
}

void AlternatingGroups::ShowFirst()
{
    SetGroup(firstGroup, true);
    SetGroup(secondGroup, false);
    phase = 0;
    phaseStart = GameClock::NowMilliseconds();
}

void AlternatingGroups::ShowSecond()
{
    SetGroup(firstGroup, false);
    SetGroup(secondGroup, true);
    phase = 1;
    phaseStart = GameClock::NowMilliseconds();
}

// nextPhase is the overlap being entered, not the one after it: 3 leads on to the second group, 2
// back to the first.
void AlternatingGroups::ShowBoth(int32_t nextPhase)
{
    SetGroup(firstGroup, true);
    SetGroup(secondGroup, true);
    phase = nextPhase;
    phaseStart = GameClock::NowMilliseconds();
}

void AlternatingGroups::Update()
{
    // With the default times the first group is alone for 10 s, both show for 2 s, the second is
    // alone for 10 s and both show for 2 s, a round of about 24 s. Each change resets phaseStart,
    // so elapsed counts from the current phase.
    const int64_t elapsed = GameClock::NowMilliseconds() - phaseStart;
    switch (phase)
    {
    case 0:
        // Widened before multiplying, so a large number of seconds cannot overflow 32 bits.
        if (elapsed > int64_t(firstSeconds) * 1000)
            ShowBoth(3);
        break;
    case 3:
        if (elapsed > int64_t(overlapSeconds) * 1000)
            ShowSecond();
        break;
    case 1:
        if (elapsed > int64_t(secondSeconds) * 1000)
            ShowBoth(2);
        break;
    case 2:
        if (elapsed > int64_t(overlapSeconds) * 1000)
            ShowFirst();
        break;
    default:
        break;
    }
}

// --- NavAreaMasks ---

int32_t NavAreaMasks::FromName(StringRef name)
{
    if (name.Get() == nullptr || name->length == 0)
        return 0;
    const int32_t area = ZE::NavMesh::GetAreaFromName(name);
    // A negative index means the name is unknown and must not reach the shift in FromIndex. Area 3
    // gives the mask 8.
    return area < 0 ? 0 : FromIndex(area);
}

int32_t NavAreaMasks::FromFlowVariable()
{
    Ref<FlowController> flow = Singleton<FlowController>::GetInstance();
    StringRef key = Vantix::Str(kAreaVariable);
    if (!flow->HasVariable(key))
        return 0;
    Ref<System::Object> value = flow->GetVariable(key);
    // The variable can hold any object, so its text form is used as the name. A null value is
    // passed on as a null name, which gives 0.
    return FromName(value.Get() != nullptr ? Vantix::Str(Vantix::ObjectToString(reinterpret_cast<RtObject*>(value.Get())).c_str()) : nullptr);
}
} // namespace Game

VANTIX_DEFINE(Game::TriggerTagTracker, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "TriggerTagTracker", Vantix::kTypePublic) {}
VANTIX_DEFINE(Game::BoxZone, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "BoxZone", Vantix::kTypePublic) {}
VANTIX_DEFINE(Game::GizmoCube, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "GizmoCube", Vantix::kTypePublic) {}
VANTIX_DEFINE(Game::GizmoSphere, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "GizmoSphere", Vantix::kTypePublic) {}
VANTIX_DEFINE(Game::PatienceDisplay, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "PatienceDisplay", Vantix::kTypePublic) {}
VANTIX_DEFINE(Game::TimedObjectGroup, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "TimedObjectGroup", Vantix::kTypePublic)
{
    // These handlers are called by message name, so renaming one here means renaming the message
    // too.
    VANTIX_METHOD(OnCameraModeStarted);
    VANTIX_METHOD(OnCameraHome);
    VANTIX_METHOD(OnPickupsResume);
}
VANTIX_DEFINE(Game::HideOnMessage, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "HideOnMessage", Vantix::kTypePublic)
{
    VANTIX_METHOD(OnWorldObjectsHide);
}
VANTIX_DEFINE(Game::AlternatingGroups, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "AlternatingGroups", Vantix::kTypePublic)
{
    // Registered because Start schedules it by name through kStartMethod; the other phase changes
    // are direct calls.
    VANTIX_METHOD(ShowFirst);
}

// Small scene components of the city: a trigger that tracks tagged objects inside it, an oriented
// box zone with a segment test, gizmo shapes, the pins' patience bar, a group hidden for a while
// on a message, an object hidden on a message, two groups that take turns, and the conversion of
// navigation area names into area masks.
#pragma once

#include "Game/World/WorldConstants.h"

#include "Managed/ZavelEngine/Core/Behaviour.h"
#include "Managed/ZavelEngine/Physics/Physics.h"
#include "Managed/ZavelEngine/Rendering/Rendering.h"
#include "Managed/ZavelEngine/Math/Color.h"
#include "Managed/ZavelEngine/Math/Geometry.h"
#include "Managed/ZavelEngine/Math/Vector.h"
#include "Platform/Vantix/VantixCollections.h"

namespace Game
{
using Vantix::ListRef;
using Vantix::Ref;
using Vantix::StringRef;

// Keeps the traffic objects inside its trigger.
struct TriggerTagTracker : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(TriggerTagTracker);
    VANTIX_FIELD(ListRef<Ref<ZavelEngine::GameObject>>, inside, Vantix::kFieldNotSerialized);

    static constexpr const char* kTrackedTag = WorldTags::kTraffic;

    TriggerTagTracker();
    void OnTriggerEnter(Ref<ZavelEngine::Collider> other);
    void OnTriggerExit(Ref<ZavelEngine::Collider> other);
    // The list itself (not a copy), without the objects destroyed meanwhile.
    ListRef<Ref<ZavelEngine::GameObject>> GetObjects();
    void Prune();
};

// A box of `size` centred on the object and turned with it (its scale is not applied).
struct BoxZone : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(BoxZone);
    VANTIX_FIELD(ZavelEngine::Color, gizmoColor) = ZavelEngine::Color(0, 1, 0, 1);
    VANTIX_FIELD(ZavelEngine::Vector3, size) = ZavelEngine::Vector3(10, 10, 10);

    void OnDrawGizmos();
    void OnDrawGizmosSelected() { OnDrawGizmos(); }
    ZavelEngine::Bounds GetLocalBounds() const { return ZavelEngine::Bounds(ZavelEngine::Vector3(0, 0, 0), size); }
    // Whether the segment a-b (world points) passes through the box; a segment wholly inside
    // counts (hit distance 0).
    bool IntersectsSegment(ZavelEngine::Vector3 a, ZavelEngine::Vector3 b);

private:
    void DrawEdge(ZavelEngine::Vector3 centre, ZavelEngine::Vector3 from, ZavelEngine::Vector3 to);
};

struct GizmoCube : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(GizmoCube);
    VANTIX_FIELD(ZavelEngine::Color, gizmoColor) = ZavelEngine::Color(0, 1, 0, 1);
    VANTIX_FIELD(float, size) = 10.0f;
    void OnDrawGizmos();
    void OnDrawGizmosSelected() { OnDrawGizmos(); }
};

struct GizmoSphere : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(GizmoSphere);
    VANTIX_FIELD(ZavelEngine::Color, gizmoColor) = ZavelEngine::Color(0, 1, 0, 1);
    VANTIX_FIELD(float, radius) = 6.0f;
    void OnDrawGizmos();
};

// The passenger pin's patience bar: the share of patience used fills it.
struct PatienceDisplay : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(PatienceDisplay);
    VANTIX_FIELD(Ref<ZavelEngine::Renderer>, bar);

    static constexpr const char* kFillProperty = "_Cutoff";
    static constexpr float kMinimum = 0.0001f;

    // Writes clamp(1 - fill, 0.0001, 1) into the bar's own material.
    void SetFill(float fill);
};

// Hides its objects on a message and shows them again on two others, or 30 s later.
struct TimedObjectGroup : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(TimedObjectGroup);
    VANTIX_FIELD(ListRef<Ref<ZavelEngine::GameObject>>, objects);
    VANTIX_FIELD(bool, hidden, Vantix::kFieldNotSerialized) = false;
    VANTIX_FIELD(int64_t, hideTime, Vantix::kFieldNotSerialized) = 0;

    static constexpr int64_t kHideMilliseconds = 30000;

    TimedObjectGroup();
    void Start();
    void Update();
    void OnCameraModeStarted() { HideAll(); }
    void OnCameraHome() { ShowAll(); }
    void OnPickupsResume() { ShowAll(); }
    void ShowAll();
    void HideAll();
};

struct HideOnMessage : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(HideOnMessage);
    void Start();
    void OnWorldObjectsHide();
};

// Two groups in turn with an overlap: first, both, second, both, first... Nothing happens until
// the start delay has passed.
struct AlternatingGroups : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(AlternatingGroups);
    VANTIX_FIELD(ListRef<Ref<ZavelEngine::Component>>, firstGroup);
    VANTIX_FIELD(ListRef<Ref<ZavelEngine::Component>>, secondGroup);
    VANTIX_FIELD(int32_t, phase, Vantix::kFieldNotSerialized) = 4; // 4: not started
    VANTIX_FIELD(int64_t, phaseStart, Vantix::kFieldNotSerialized) = 0;
    VANTIX_FIELD(int32_t, firstSeconds) = 10;
    VANTIX_FIELD(int32_t, secondSeconds) = 10;
    VANTIX_FIELD(int32_t, overlapSeconds) = 2;
    VANTIX_FIELD(float, startDelay) = 5.0f;

    static constexpr const char* kStartMethod = "ShowFirst";

    AlternatingGroups();
    void Start();
    void Update();
    void ShowFirst();
    void ShowSecond();
    void ShowBoth(int32_t nextPhase);

private:
    static void SetGroup(ListRef<Ref<ZavelEngine::Component>> group, bool active);
};

// Navigation area names as area masks for the taxi's path queries.
struct NavAreaMasks
{
    static constexpr const char* kAreaVariable = "navArea";
    // 0 for an empty or unknown name.
    static int32_t FromName(StringRef name);
    // 0 when the flow variable is absent.
    static int32_t FromFlowVariable();
    static int32_t FromIndex(int32_t index) { return static_cast<int32_t>(1u << (static_cast<uint32_t>(index) & 31u)); }
};
} // namespace Game

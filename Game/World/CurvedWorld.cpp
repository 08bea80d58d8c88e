/*
 * Maps flat world points to their bent display and keeps objects at the mapped place. One
 * registered controller holds the bend; the static CurvedWorld call forwards to it, and the
 * components go through that call each time they apply. A component that captures stores its flat
 * coordinates once and computes the shown position from them on every late update, so the bend
 * never adds up from frame to frame.
 */
#include "Game/World/CurvedWorld.h"

#include "Managed/ZavelEngine/Core/Component.h"
#include "Managed/ZavelEngine/Math/Transform.h"

namespace Game
{
using ZavelEngine::Vector3;

Ref<CurvedWorldController>& CurvedWorldController::Current()
{
    static Ref<CurvedWorldController> s_Current;
    return s_Current;
}

// The first controller to wake keeps the place, and one that wakes while it is registered is
// passed over.
void CurvedWorldController::Awake()
{
    if (!ZavelEngine::Object::OperatorBool(Current()))
        Current() = Ref<CurvedWorldController>(this);
}

void CurvedWorldController::OnDestroy()
{
    // Only the registered controller clears the entry, so destroying one that was passed over
    // leaves the bend working.
    if (Current().Get() == this)
        Current() = nullptr;
}

Vector3 CurvedWorldController::TransformPoint(int32_t mode, Vector3 p)
{
    if (!bendEnabled || !get_enabled())
        return p;
    // With curvatureZ 0.002, a point 50 units from the pivot along z sinks by 0.002 * 50 * 50 = 5.
    // The square makes both sides of the pivot sink alike, and a mode outside 1 to 3 leaves the
    // height unchanged.
    const float dx = p.x - pivot.x, dz = p.z - pivot.z;
    float drop = 0.0f;
    if (mode == 1 || mode == 3)
        drop += curvatureX * dx * dx;
    if (mode == 2 || mode == 3)
        drop += curvatureZ * dz * dz;
    return Vector3(p.x, p.y - drop, p.z);
}

Vector3 CurvedWorld::TransformPoint(int32_t mode, Vector3 p)
{
    Ref<CurvedWorldController> c = CurvedWorldController::Current();
    if (!ZavelEngine::Object::OperatorBool(c))
        Vantix::Throw<System::NullReferenceException>("No curved world");
    return c->TransformPoint(mode, p);
}

void CurvedPosition::SetFlatPosition(float nx, float ny, float nz)
{
    x = nx, y = ny, z = nz;
    Apply();
}

void CurvedPosition::Capture()
{
    // Takes the transform's present place as the flat one, so it has to run before the first
    // Apply. Capturing a place that is already bent would sink the object twice.
    const Vector3 p = get_transform()->get_position();
    x = p.x, y = p.y, z = p.z;
    m_Captured = true;
    Apply();
}

void CurvedPosition::Apply() { get_transform()->set_position(CurvedWorld::TransformPoint(3, GetFlatPosition())); }

void CurvedOffset::Capture()
{
    const Vector3 p = get_transform()->get_localPosition();
    x = p.x, y = p.y, z = p.z;
    m_Captured = true;
    Apply();
}

void CurvedOffset::Apply()
{
    Ref<ZavelEngine::Transform> parent = get_transform()->get_parentInternal();
    if (!ZavelEngine::Object::OperatorBool(parent))
        return;
    // The offset is added along the world axes, so the parent's rotation and scale do not change
    // it.
    const Vector3 base = parent->get_position();
    get_transform()->set_position(CurvedWorld::TransformPoint(3, Vector3(base.x + x, base.y + y, base.z + z)));
}

void CurvedFollowParent::Apply()
{
    Ref<ZavelEngine::Transform> parent = get_transform()->get_parentInternal();
    if (!ZavelEngine::Object::OperatorBool(parent))
        return;
    get_transform()->set_position(CurvedWorld::TransformPoint(3, parent->get_position()));
}
} // namespace Game

VANTIX_DEFINE(Game::CurvedWorldController, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "CurvedWorldController", Vantix::kTypePublic) {}
VANTIX_DEFINE(Game::CurvedPosition, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "CurvedPosition", Vantix::kTypePublic) {}
VANTIX_DEFINE(Game::CurvedOffset, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "CurvedOffset", Vantix::kTypePublic) {}
VANTIX_DEFINE(Game::CurvedFollowParent, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "CurvedFollowParent", Vantix::kTypePublic) {}

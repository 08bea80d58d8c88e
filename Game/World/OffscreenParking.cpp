/*
 * Parks up to two objects and brings them back, one record per slot. Parking first makes sure the
 * holder exists, then hangs the object under the anchor whose child index is the slot number and
 * records the object with its world position there. Restoring reads that same record and empties
 * it, so a restore without an earlier park does nothing.
 */
#include "Game/World/OffscreenParking.h"

#include "Game/Core/GameLog.h"
#include "Managed/ZavelEngine/Core/Component.h"
#include "Managed/ZavelEngine/Math/Transform.h"
#include "Platform/Vantix/VantixFormat.h"

namespace Game
{
using ZavelEngine::Object;
using ZavelEngine::Vector3;

namespace
{
void ReportHolder(const char* what)
{
    LogUtil::ErrorWithContext(Vantix::Str("OffscreenParking"), Vantix::Format("{0} {1}", Vantix::Str(what), Vantix::Str(OffscreenParking::kHolderPath)));
}
} // namespace

OffscreenParking::OffscreenParking()
{
    ComponentSingleton<OffscreenParking>::Construct(this);
}

void OffscreenParking::OnDestroy()
{
    // Only the registered instance clears the singleton, so destroying a duplicate leaves the
    // registered one reachable.
    if (ComponentSingleton<OffscreenParking>::GetInstanceOrNull().Get() == this)
        ComponentSingleton<OffscreenParking>::ClearInstance();
}

bool OffscreenParking::EnsureHolder()
{
    if (Object::OperatorBool(holder))
        return true;
    Ref<ZavelEngine::GameObject> prefab =
        ZavelEngine::Resources::Load(Vantix::Str(kHolderPath), ZavelEngine::TypeOf<ZavelEngine::GameObject>()).TryAs<ZavelEngine::GameObject>();
    if (!Object::OperatorBool(prefab))
    {
        ReportHolder("No holder prefab at");
        return false;
    }
    // Checked on the prefab, so a holder that cannot take both objects is never made.
    if (prefab->get_transform()->get_childCount() < 2)
    {
        ReportHolder("Fewer than two anchors in");
        return false;
    }
    Ref<ZavelEngine::GameObject> made = Object::Instantiate(prefab);
    made->get_transform()->SetParent(get_transform(), false);
    holder = made;
    return true;
}

void OffscreenParking::Park(int32_t slot, Ref<ZavelEngine::GameObject> object)
{
    if (!Object::OperatorBool(object) || !EnsureHolder())
        return;
    Ref<ZavelEngine::Transform> t = object->get_transform();
    t->SetParent(holder->get_transform()->GetChild(slot), false);
    // Read after the reparenting and before the shift, so this is the place under the anchor: with
    // x at 10 the object goes to -39990 and 10 is kept for the restore.
    const Vector3 at = t->get_position();
    t->set_position(at - Vector3(kOffset, 0.0f, 0.0f));
    if (slot == 0)
    {
        first = object;
        firstPosition = at;
    }
    else
    {
        second = object;
        secondPosition = at;
    }
}

void OffscreenParking::Restore(int32_t slot, Ref<ZavelEngine::GameObject> parent)
{
    Ref<ZavelEngine::GameObject> object = slot == 0 ? first : second;
    if (!Object::OperatorBool(object))
        return;
    Ref<ZavelEngine::Transform> t = object->get_transform();
    // The position is put back while the object still hangs under its anchor. SetParent with false
    // keeps the local values, so the other order would carry the far offset over to the new
    // parent.
    t->set_position(slot == 0 ? firstPosition : secondPosition);
    t->SetParent(Object::OperatorBool(parent) ? parent->get_transform() : Ref<ZavelEngine::Transform>(), false);
    if (slot == 0)
        first = nullptr;
    else
        second = nullptr;
}
} // namespace Game

VANTIX_DEFINE(Game::OffscreenParking, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "OffscreenParking", Vantix::kTypePublic) {}

// The managed culling group's set-up calls: the native group made for a new managed one (which
// the engine holds by handle to send it events), its spheres and its camera. Dispose and the
// finalizer's report live with the groups themselves.
#include "Runtime/Graphics/CullingGroup.h"
#include "Runtime/Objects/BaseObject.h"
#include "Runtime/Scripting/InternalCallConventions.h"
#include "Runtime/Scripting/ScriptingApi.h"

namespace
{
CullingGroup*& GroupField(RtObject* self)
{
    if (self == nullptr)
        Scripting::RaiseNullException();
    return *reinterpret_cast<CullingGroup**>(reinterpret_cast<char*>(self) + Scripting::kHandleOffset);
}
// A disposed group is an error the caller made: raise rather than write to freed memory.
CullingGroup& Group(RtObject* self)
{
    CullingGroup* group = GroupField(self);
    if (group == nullptr)
        Scripting::RaiseNullException();
    return *group;
}

void CullingGroup_Init(RtObject* self)
{
    CullingGroup*& field = GroupField(self);
    if (field != nullptr)
        return;
    CullingGroup* group = CullingGroup::Create();
    group->managedHandle = Scripting::NewGCHandle(reinterpret_cast<ScriptingObjectPtr>(self));
    GetCullingGroupManager().Add(group);
    field = group;
}
// The spheres are copied: a later change to the array takes a new call.
void CullingGroup_SetBoundingSpheres(RtObject* self, RtObject* array)
{
    CullingGroup& group = Group(self);
    if (array == nullptr)
    {
        group.SetSpheres(nullptr, 0);
        return;
    }
    auto* a = reinterpret_cast<ScriptingArrayPtr>(array);
    const size_t n = Scripting::GetArrayLengthNoCheck(a);
    const auto* spheres = n > 0 ? static_cast<const CullingGroupSphere*>(Scripting::GetArrayElementAddress(a, 0, int(sizeof(CullingGroupSphere))))
                                : nullptr;
    group.SetSpheres(spheres, n);
}
// Only fewer spheres than were set: the group cannot read past what it holds.
void CullingGroup_SetBoundingSphereCount(RtObject* self, int32_t count)
{
    CullingGroup& group = Group(self);
    if (count < 0 || size_t(count) > group.spheres.size())
        Scripting::RaiseArgumentException("Count must be between 0 and the number of bounding spheres set");
    group.spheres.resize(size_t(count));
    group.states.resize(size_t(count));
    group.previousStates.resize(size_t(count));
}
void CullingGroup_set_targetCamera(RtObject* self, RtObject* camera)
{
    CullingGroup& group = Group(self);
    Object* o = camera != nullptr ? Scripting::GetCachedPtrFromWrapper(camera) : nullptr;
    group.targetCameraId = o != nullptr ? o->GetInstanceID() : 0;
}
} // namespace

void RegisterCullingGroupManagedInternalCalls()
{
    struct Entry
    {
        const char* name;
        const void* fn;
    };
    const Entry entries[] = {
        {"ZavelEngine.CullingGroup::Init", reinterpret_cast<const void*>(&CullingGroup_Init)},
        {"ZavelEngine.CullingGroup::SetBoundingSpheres", reinterpret_cast<const void*>(&CullingGroup_SetBoundingSpheres)},
        {"ZavelEngine.CullingGroup::SetBoundingSphereCount", reinterpret_cast<const void*>(&CullingGroup_SetBoundingSphereCount)},
        {"ZavelEngine.CullingGroup::set_targetCamera", reinterpret_cast<const void*>(&CullingGroup_set_targetCamera)},
    };
    for (const Entry& e : entries)
        Scripting::RegisterInternalCall(e.name, e.fn);
}

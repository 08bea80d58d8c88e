// The renderer calls of managed code: enabled, the material slots (shared, and owned through a
// copy made on first use), world bounds and visibility.
#include <vector>

#include "Runtime/Graphics/Renderer.h"
#include "Runtime/Scripting/InternalCallConventions.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/Scripting/ScriptingInvocation.h"
#include "Runtime/Shaders/MaterialObject.h"

namespace
{
Renderer& Self(RtObject* self) { return *Scripting::ScriptingObjectToNative<Renderer>(self); }
RtObject* WrapperOf(Object* o) { return o != nullptr ? reinterpret_cast<RtObject*>(Scripting::GetOrCreateScriptingObject(o)) : nullptr; }
Material* MaterialOf(RtObject* wrapper)
{
    Object* o = wrapper != nullptr ? Scripting::GetCachedPtrFromWrapper(wrapper) : nullptr;
    return o != nullptr && o->IsDerivedFrom(Material::kClassID) ? static_cast<Material*>(o) : nullptr;
}
RtArray* MaterialArray(const std::vector<Material*>& materials)
{
    ScriptingClassPtr klass = Scripting::LookupClassByName("ZavelEngine.dll", "ZavelEngine", "Material");
    if (klass == nullptr)
        return nullptr;
    RtArray* array = Scripting::NewArray(klass, int(sizeof(RtObject*)), intptr_t(materials.size()));
    for (size_t i = 0; i < materials.size(); ++i)
        *static_cast<RtObject**>(Scripting::GetArrayElementAddress(array, i, int(sizeof(RtObject*)))) = WrapperOf(materials[i]);
    return array;
}

int32_t Renderer_get_enabled(RtObject* self) { return Scripting::BoolResult(Self(self).GetEnabled()); }
void Renderer_set_enabled(RtObject* self, int32_t enabled) { Self(self).SetEnabled(Scripting::BoolArg(enabled)); }
RtObject* Renderer_get_sharedMaterial(RtObject* self) { return WrapperOf(Self(self).GetMaterial(0)); }
// A renderer without slots gets one; null empties the first slot.
void Renderer_set_sharedMaterial(RtObject* self, RtObject* material)
{
    Renderer& r = Self(self);
    if (r.GetMaterialCount() == 0)
        r.SetMaterialCount(1);
    Material* m = MaterialOf(material);
    r.SetMaterial(m != nullptr ? m->GetInstanceID() : 0, 0);
}
RtObject* Renderer_get_material(RtObject* self) { return WrapperOf(Self(self).GetMaterialInstance(0)); }
RtObject* Renderer_get_sharedMaterials(RtObject* self)
{
    Renderer& r = Self(self);
    std::vector<Material*> materials((size_t)r.GetMaterialCount());
    for (size_t i = 0; i < materials.size(); ++i)
        materials[i] = r.GetMaterial((int)i);
    return reinterpret_cast<RtObject*>(MaterialArray(materials));
}
void Renderer_set_sharedMaterials(RtObject* self, RtObject* array)
{
    if (array == nullptr)
        Scripting::RaiseNullException();
    Renderer& r = Self(self);
    const size_t n = Scripting::GetArrayLengthNoCheck(reinterpret_cast<ScriptingArrayPtr>(array));
    r.SetMaterialCount((int)n);
    for (size_t i = 0; i < n; ++i)
    {
        Material* m = MaterialOf(*static_cast<RtObject**>(Scripting::GetArrayElementAddress(reinterpret_cast<ScriptingArrayPtr>(array), i, int(sizeof(RtObject*)))));
        r.SetMaterial(m != nullptr ? m->GetInstanceID() : 0, (int)i);
    }
}
RtObject* Renderer_get_materials(RtObject* self)
{
    Renderer& r = Self(self);
    std::vector<Material*> materials((size_t)r.GetMaterialCount());
    for (size_t i = 0; i < materials.size(); ++i)
        materials[i] = r.GetMaterialInstance((int)i);
    return reinterpret_cast<RtObject*>(MaterialArray(materials));
}
void Renderer_INTERNAL_get_bounds(RtObject* self, AABB* out) { *out = Self(self).GetWorldAABB(); }
int32_t Renderer_get_isVisible(RtObject* self) { return Scripting::BoolResult(Self(self).IsVisibleInScene()); }
} // namespace

void RegisterRendererManagedInternalCalls()
{
    struct Entry
    {
        const char* name;
        const void* fn;
    };
    const Entry entries[] = {
        {"ZavelEngine.Renderer::get_enabled", reinterpret_cast<const void*>(&Renderer_get_enabled)},
        {"ZavelEngine.Renderer::set_enabled", reinterpret_cast<const void*>(&Renderer_set_enabled)},
        {"ZavelEngine.Renderer::get_sharedMaterial", reinterpret_cast<const void*>(&Renderer_get_sharedMaterial)},
        {"ZavelEngine.Renderer::set_sharedMaterial", reinterpret_cast<const void*>(&Renderer_set_sharedMaterial)},
        {"ZavelEngine.Renderer::get_material", reinterpret_cast<const void*>(&Renderer_get_material)},
        {"ZavelEngine.Renderer::get_sharedMaterials", reinterpret_cast<const void*>(&Renderer_get_sharedMaterials)},
        {"ZavelEngine.Renderer::set_sharedMaterials", reinterpret_cast<const void*>(&Renderer_set_sharedMaterials)},
        {"ZavelEngine.Renderer::get_materials", reinterpret_cast<const void*>(&Renderer_get_materials)},
        {"ZavelEngine.Renderer::INTERNAL_get_bounds", reinterpret_cast<const void*>(&Renderer_INTERNAL_get_bounds)},
        {"ZavelEngine.Renderer::get_isVisible", reinterpret_cast<const void*>(&Renderer_get_isVisible)},
    };
    for (const Entry& e : entries)
        Scripting::RegisterInternalCall(e.name, e.fn);
}

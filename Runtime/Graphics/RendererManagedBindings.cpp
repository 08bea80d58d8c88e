// The renderer calls of managed code: enabled, the material slots (shared, and owned through a
// copy made on first use), world bounds and visibility; shader look-up by name; static batching's
// share (the sub-mesh subsets, the batch root, the merge of the meshes).
#include <cstring>
#include <string>
#include <vector>

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Graphics/ImageFilters.h"
#include "Runtime/Graphics/Renderer.h"
#include "Runtime/Meshes/MeshCombiner.h"
#include "Runtime/Objects/ClassRegistry.h"
#include "Runtime/Objects/TagManager.h"
#include "Runtime/Shaders/ScriptMapper.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Textures/RenderTexture.h"
#include "Runtime/Scripting/InternalCallConventions.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/Scripting/ScriptingInvocation.h"
#include "Runtime/Shaders/MaterialObject.h"

namespace
{
Renderer& Self(RtObject* self) { return *Scripting::ScriptingObjectToNative<Renderer>(self); }
RtObject* WrapperOf(Object* o) { return o != nullptr ? reinterpret_cast<RtObject*>(Scripting::GetOrCreateScriptingObject(o)) : nullptr; }
// Gives null for a null wrapper, for a wrapper with no native object behind it and for an object
// of another class. Callers can therefore treat every such argument as "no material".
Material* MaterialOf(RtObject* wrapper)
{
    Object* o = wrapper != nullptr ? Scripting::GetCachedPtrFromWrapper(wrapper) : nullptr;
    return o != nullptr && o->IsDerivedFrom(Material::kClassID) ? static_cast<Material*>(o) : nullptr;
}
// Builds a managed Material[] whose element i is the wrapper of slot i. Empty slots become null
// elements rather than being skipped, so positions keep matching slots. The result is null when
// the managed class cannot be found.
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
    // An object that is not a material counts as null here and empties the slot as well.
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
    // The length below is read without a null check of its own, so this raise has to come first
    // and leave the function.
    if (array == nullptr)
        Scripting::RaiseNullExceptionFormat("material array is null");
    Renderer& r = Self(self);
    const size_t n = Scripting::GetArrayLengthNoCheck(reinterpret_cast<ScriptingArrayPtr>(array));
    // The slot count follows the array before any slot is written: two elements on a renderer with
    // five slots leave two, and an empty array leaves none.
    r.SetMaterialCount((int)n);
    for (size_t i = 0; i < n; ++i)
    {
        Material* m = MaterialOf(*static_cast<RtObject**>(Scripting::GetArrayElementAddress(reinterpret_cast<ScriptingArrayPtr>(array), i, int(sizeof(RtObject*)))));
        // A null element still uses up its position, as an empty slot with id 0, so later
        // materials do not move down.
        r.SetMaterial(m != nullptr ? m->GetInstanceID() : 0, (int)i);
    }
}
// Differs from the shared getter in calling GetMaterialInstance for every slot, so reading this
// property touches all slots, not just the one a script goes on to use.
RtObject* Renderer_get_materials(RtObject* self)
{
    Renderer& r = Self(self);
    std::vector<Material*> materials((size_t)r.GetMaterialCount());
    for (size_t i = 0; i < materials.size(); ++i)
        materials[i] = r.GetMaterialInstance((int)i);
    return reinterpret_cast<RtObject*>(MaterialArray(materials));
}
// The box is written through the caller's pointer instead of being returned, as are the Vector4f
// results further down.
void Renderer_INTERNAL_get_bounds(RtObject* self, AABB* out) { *out = Self(self).GetWorldAABB(); }
int32_t Renderer_get_isVisible(RtObject* self) { return Scripting::BoolResult(Self(self).IsVisibleInScene()); }

int32_t Renderer_get_staticBatchIndex(RtObject* self) { return Self(self).GetStaticBatchIndex(); }
// Far more slots than a mesh has sub-meshes: an index beyond it is a script's mistake, and the
// slot list must not grow to whatever number a script passes.
constexpr int32_t kMaxRendererMaterialSlots = 4096;
// The slot list grows to hold the index.
void Renderer_SetSubsetIndex(RtObject* self, int32_t index, int32_t subset)
{
    Renderer& r = Self(self);
    // The check stands before the slot list grows. Index 4095 is accepted and 4096 raises; it also
    // keeps index + 1 below from overflowing.
    if (index < 0 || index >= kMaxRendererMaterialSlots)
        Scripting::RaiseArgumentException("SetSubsetIndex: material slot %d is outside 0..%d", index, kMaxRendererMaterialSlots - 1);
    // Only ever grows: index 5 on a renderer with two slots makes six, while index 0 leaves the
    // count alone.
    if (r.GetMaterialCount() < index + 1)
        r.SetMaterialCount(index + 1);
    r.SetSubsetIndex(index, subset);
}
void Renderer_set_staticBatchRootTransform(RtObject* self, RtObject* transform)
{
    // Takes the id from the wrapper without fetching the native transform; a null transform stores
    // 0, which stands for no root.
    Self(self).SetStaticBatchRootID(transform != nullptr ? Scripting::GetInstanceIDFromWrapper(transform) : 0);
}
int32_t Renderer_get_lightmapIndex(RtObject* self)
{
    const int index = Self(self).GetLightmapIndex(0);
    // The engine's own "no lightmap" value is turned into -1, so scripts never see the internal
    // constant.
    return index == kNoLightmapIndex ? -1 : index;
}
void Renderer_INTERNAL_get_lightmapScaleOffset(RtObject* self, Vector4f* out) { *out = Self(self).GetLightmapScaleOffset(0); }
// The argument picks the lightmap set: 0 in the getters above, 1 for the real-time one.
void Renderer_INTERNAL_get_realtimeLightmapScaleOffset(RtObject* self, Vector4f* out) { *out = Self(self).GetLightmapScaleOffset(1); }

RtObject* Shader_Find(RtObject* name)
{
    if (name == nullptr)
        return nullptr;
    ScriptMapper* mapper = GetScriptMapper();
    // A null name, a missing mapper and an unknown shader all end as a null result and not as an
    // exception, so the managed caller has to test for null.
    Shader* shader = mapper != nullptr ? mapper->FindShader(Scripting::StringToUTF8(reinterpret_cast<ScriptingStringPtr>(name))) : nullptr;
    return WrapperOf(shader);
}
int32_t Shader_get_disableBatching(RtObject* self)
{
    return Scripting::BoolResult(Scripting::ScriptingObjectToNative<Shader>(self)->IsBatchingDisabled(1.0f));
}

// Null destination: the screen; null material: the plain copy.
void Graphics_Internal_BlitMaterial(RtObject* source, RtObject* destination, RtObject* material, int32_t pass)
{
    Object* src = source != nullptr ? Scripting::GetCachedPtrFromWrapper(source) : nullptr;
    Object* dst = destination != nullptr ? Scripting::GetCachedPtrFromWrapper(destination) : nullptr;
    // static_cast checks nothing at run time, so the class test has to come first. A source that
    // is not a texture is passed on as null.
    Texture* from = src != nullptr && src->IsDerivedFrom(Texture::kClassID) ? static_cast<Texture*>(src) : nullptr;
    // Anything that is not a render texture becomes null here, which the blit then takes as the
    // screen.
    RenderTexture* to = dst != nullptr && dst->IsDerivedFrom(RenderTexture::kClassID) ? static_cast<RenderTexture*>(dst) : nullptr;
    Material* m = MaterialOf(material);
    // The pass number matters only on the material path; the plain copy ignores it.
    if (m == nullptr)
        BlitCopy(from, to);
    else
        BlitWithMaterial(from, to, m, pass, true);
}

// The records static batching hands over, as the managed side lays them out.
struct BatchMeshRecord
{
    int32_t meshInstanceID;
    int32_t rendererInstanceID;
    int32_t additionalStreamsMeshID;
    float transform[16];
    float lightmapScaleOffset[4];
    float realtimeLightmapScaleOffset[4];
};
// Three ids (12 bytes), a 4x4 matrix (64) and two four-float vectors (16 each) make 108. Every
// field is four bytes wide, so there is no padding. A field added, removed or reordered here needs
// the same change in the managed struct, and a reorder would get past this size check.
static_assert(sizeof(BatchMeshRecord) == 108, "the managed record");
struct BatchSubMeshRecord
{
    int32_t meshInstanceID;
    int32_t vertexOffset;
    int32_t gameObjectInstanceID;
    int32_t subMeshIndex;
    float transform[16];
};
// Four ints (16 bytes) and a 4x4 matrix (64) make 80.
static_assert(sizeof(BatchSubMeshRecord) == 80, "the managed record");

// Views a managed array of structs as native records without copying, so T must match the element
// layout exactly and the pointer is good only as long as the array is. A null array raises.
template<class T> const T* Records(RtObject* array, size_t& count)
{
    if (array == nullptr)
        Scripting::RaiseNullException();
    auto* a = reinterpret_cast<ScriptingArrayPtr>(array);
    count = Scripting::GetArrayLengthNoCheck(a);
    // An empty array has no element 0 to take the address of, so it yields null with a count of 0.
    // Callers loop up to the count and never touch the pointer then.
    return count > 0 ? static_cast<const T*>(Scripting::GetArrayElementAddress(a, 0, int(sizeof(T)))) : nullptr;
}
// Id 0 means that no mesh was given, as in a record without additional streams.
Mesh* MeshByID(int32_t id) { return id != 0 ? PPtr<Mesh>(id).Get() : nullptr; }

// First half of static batching: creates the combined mesh and fills its vertices from the
// records. The managed side gets it back as a wrapper, and InternalCombineIndices later adds the
// indices to a mesh prepared like this.
RtObject* StaticBatchingUtility_InternalCombineVertices(RtObject* meshes, RtObject* name)
{
    size_t n = 0;
    const BatchMeshRecord* in = Records<BatchMeshRecord>(meshes, n);
    std::vector<CombineInstance> instances(n);
    for (size_t i = 0; i < n; ++i)
    {
        instances[i].mesh = MeshByID(in[i].meshInstanceID);
        instances[i].additionalMesh = MeshByID(in[i].additionalStreamsMeshID);
        // The 64 bytes are copied as they are, so the managed matrix must use the same element
        // order as the native one.
        std::memcpy(&instances[i].transform, in[i].transform, sizeof(in[i].transform));
        instances[i].lightmapScaleOffset = Vector4f(in[i].lightmapScaleOffset[0], in[i].lightmapScaleOffset[1], in[i].lightmapScaleOffset[2],
                                                    in[i].lightmapScaleOffset[3]);
        instances[i].realtimeLightmapScaleOffset =
            Vector4f(in[i].realtimeLightmapScaleOffset[0], in[i].realtimeLightmapScaleOffset[1], in[i].realtimeLightmapScaleOffset[2],
                     in[i].realtimeLightmapScaleOffset[3]);
    }
    auto* mesh = static_cast<Mesh*>(ClassRegistry::CreateObject(Mesh::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
    // The new mesh gets its defaults and is activated before the combiner writes into it.
    mesh->SetDefaultValues();
    // Made by the engine for the batch, not by a script: the plain awake.
    mesh->PostLoadActivate(0);
    // A null name becomes an empty string. The local has to outlive the call below, which receives
    // a pointer into it.
    const std::string text = name != nullptr ? Scripting::StringToUTF8(reinterpret_cast<ScriptingStringPtr>(name)) : std::string();
    MeshCombiner::CombineVertices(instances.data(), n, text.c_str(), *mesh, true);
    return WrapperOf(mesh);
}
// Second half of static batching: writes the sub-mesh indices into a mesh whose vertices are
// already in place. Each record's vertexOffset says where its source mesh's vertices begin in the
// combined mesh.
void StaticBatchingUtility_InternalCombineIndices(RtObject* subMeshes, RtObject* combined)
{
    size_t n = 0;
    const BatchSubMeshRecord* in = Records<BatchSubMeshRecord>(subMeshes, n);
    Object* o = combined != nullptr ? Scripting::GetCachedPtrFromWrapper(combined) : nullptr;
    // A null argument, a wrapper with no native object and an object that is not a mesh all raise
    // the same null exception.
    if (o == nullptr || !o->IsDerivedFrom(Mesh::kClassID))
        Scripting::RaiseNullException();
    // Every record's vertices must lie inside the combined mesh, or its indices would name
    // vertices that do not exist; the whole list is checked before the mesh changes.
    const Mesh& target = *static_cast<Mesh*>(o);
    // Counted in 64 bits so that offset plus count cannot wrap: an offset of 2147483647 plus 10
    // vertices would overflow an int32_t and could slip past the comparison.
    const int64_t available = int64_t(target.GetVertexCount());
    std::vector<CombineInstance> instances(n);
    for (size_t i = 0; i < n; ++i)
    {
        instances[i].mesh = MeshByID(in[i].meshInstanceID);
        // A record whose mesh cannot be found needs no vertices, skips the range check and is
        // handed to the combiner with a null mesh.
        const int64_t needed = instances[i].mesh != nullptr ? int64_t(instances[i].mesh->GetVertexCount()) : 0;
        // With 100 vertices in the combined mesh, a 40-vertex source fits at offset 60 (60 + 40 =
        // 100) and raises at 61.
        if (instances[i].mesh != nullptr && (in[i].vertexOffset < 0 || in[i].vertexOffset + needed > available))
            Scripting::RaiseArgumentException("InternalCombineIndices: sub-mesh %zu at vertex offset %d needs %lld vertices; the combined mesh has %lld",
                                              i, in[i].vertexOffset, (long long)needed, (long long)available);
        instances[i].subMeshIndex = in[i].subMeshIndex;
        instances[i].vertexOffset = in[i].vertexOffset;
        std::memcpy(&instances[i].transform, in[i].transform, sizeof(in[i].transform));
    }
    // Writable access is taken only after the loop has accepted every record, so a raise above
    // leaves the mesh as it was.
    Mesh& batch = *static_cast<Mesh*>(o);
    MeshCombiner::CombineIndices(instances.data(), n, batch, false, true);
    // A static batch is drawn, not read: its vertices go to the device, its indices stay for
    // the renderers' subsets.
    batch.SetIsReadable(false);
    batch.SetKeepIndices(true);
    // Activation comes last, so it runs with the new indices and both flags already set.
    batch.PostLoadActivate(0);
}
// The mode is handed on as 8 bits, so it must lie in 0..255 to arrive unchanged.
void Renderer_set_shadowCastingMode(RtObject* self, int32_t mode) { Self(self).SetCastShadows((uint8_t)mode); }
void Renderer_set_receiveShadows(RtObject* self, int32_t value) { Self(self).SetReceiveShadows(Scripting::BoolArg(value)); }
int32_t Renderer_get_sortingLayerID(RtObject* self) { return Self(self).GetSortingLayerID(); }
void Renderer_set_sortingLayerID(RtObject* self, int32_t id) { Self(self).SetSortingLayerID(id); }
int32_t Renderer_get_sortingOrder(RtObject* self) { return Self(self).GetSortingOrder(); }
// The ordering value of a sorting layer: its place relative to the default layer (0 unknown).
int32_t SortingLayer_GetLayerValueFromID(int32_t id)
{
    const TagManager* tags = GetTagManager();
    // Without a tag manager the answer is 0, the same value as the default layer.
    return tags != nullptr ? tags->SortingLayerUniqueIDToIndex(uint32_t(id)) : 0;
}
// The order is kept in 16 bits: larger values wrap (40000 reads back as -25536).
void Renderer_set_sortingOrder(RtObject* self, int32_t order) { Self(self).SetSortingOrder((int16_t)(uint16_t)(uint32_t)order); }

// Inverted culling swaps which winding faces the camera, on the current device.
int32_t GL_get_invertCulling() { return Scripting::BoolResult(GetGfxDevice().GetUserBackfaceMode()); }
void GL_set_invertCulling(int32_t value) { GetGfxDevice().SetUserBackfaceMode(Scripting::BoolArg(value)); }

// Gizmos draw only in an editor: a player takes the calls and draws nothing.
void Gizmos_DrawLine(const void*, const void*) {}
void Gizmos_DrawSphere(const void*, float) {}
// Registered for both the solid and the wire cube; as neither draws, one empty function serves the
// two names.
void Gizmos_DrawCube(const void*, const void*) {}
void Gizmos_set_color(const void*) {}
} // namespace

// Connects each managed method name to the native function that answers it. The cast to const
// void* drops the signature, so the compiler cannot notice a mismatch: a change to a function's
// parameters or return type must be made together with its managed declaration, and the name must
// match exactly.
void RegisterRendererManagedInternalCalls()
{
    struct Entry
    {
        const char* name;
        const void* fn;
    };
    // set_material and set_sharedMaterial lead to the same function, and so do their plural forms:
    // assigning through either puts the given material's own id in the slot. Only the getters tell
    // the shared and the owned material apart.
    const Entry entries[] = {
        {"ZavelEngine.Renderer::get_enabled", reinterpret_cast<const void*>(&Renderer_get_enabled)},
        {"ZavelEngine.Renderer::set_enabled", reinterpret_cast<const void*>(&Renderer_set_enabled)},
        {"ZavelEngine.Renderer::get_sharedMaterial", reinterpret_cast<const void*>(&Renderer_get_sharedMaterial)},
        {"ZavelEngine.Renderer::set_sharedMaterial", reinterpret_cast<const void*>(&Renderer_set_sharedMaterial)},
        {"ZavelEngine.Renderer::set_material", reinterpret_cast<const void*>(&Renderer_set_sharedMaterial)},
        {"ZavelEngine.Renderer::set_materials", reinterpret_cast<const void*>(&Renderer_set_sharedMaterials)},
        {"ZavelEngine.Renderer::set_shadowCastingMode", reinterpret_cast<const void*>(&Renderer_set_shadowCastingMode)},
        {"ZavelEngine.Renderer::set_receiveShadows", reinterpret_cast<const void*>(&Renderer_set_receiveShadows)},
        {"ZavelEngine.Renderer::get_sortingLayerID", reinterpret_cast<const void*>(&Renderer_get_sortingLayerID)},
        {"ZavelEngine.Renderer::set_sortingLayerID", reinterpret_cast<const void*>(&Renderer_set_sortingLayerID)},
        {"ZavelEngine.Renderer::get_sortingOrder", reinterpret_cast<const void*>(&Renderer_get_sortingOrder)},
        {"ZavelEngine.SortingLayer::GetLayerValueFromID", reinterpret_cast<const void*>(&SortingLayer_GetLayerValueFromID)},
        {"ZavelEngine.Renderer::set_sortingOrder", reinterpret_cast<const void*>(&Renderer_set_sortingOrder)},
        {"ZavelEngine.Renderer::get_material", reinterpret_cast<const void*>(&Renderer_get_material)},
        {"ZavelEngine.Renderer::get_sharedMaterials", reinterpret_cast<const void*>(&Renderer_get_sharedMaterials)},
        {"ZavelEngine.Renderer::set_sharedMaterials", reinterpret_cast<const void*>(&Renderer_set_sharedMaterials)},
        {"ZavelEngine.Renderer::get_materials", reinterpret_cast<const void*>(&Renderer_get_materials)},
        {"ZavelEngine.Renderer::INTERNAL_get_bounds", reinterpret_cast<const void*>(&Renderer_INTERNAL_get_bounds)},
        {"ZavelEngine.Renderer::get_isVisible", reinterpret_cast<const void*>(&Renderer_get_isVisible)},
        {"ZavelEngine.Renderer::get_staticBatchIndex", reinterpret_cast<const void*>(&Renderer_get_staticBatchIndex)},
        {"ZavelEngine.Renderer::SetSubsetIndex", reinterpret_cast<const void*>(&Renderer_SetSubsetIndex)},
        {"ZavelEngine.Renderer::set_staticBatchRootTransform", reinterpret_cast<const void*>(&Renderer_set_staticBatchRootTransform)},
        {"ZavelEngine.Renderer::get_lightmapIndex", reinterpret_cast<const void*>(&Renderer_get_lightmapIndex)},
        {"ZavelEngine.Renderer::INTERNAL_get_lightmapScaleOffset", reinterpret_cast<const void*>(&Renderer_INTERNAL_get_lightmapScaleOffset)},
        {"ZavelEngine.Renderer::INTERNAL_get_realtimeLightmapScaleOffset",
         reinterpret_cast<const void*>(&Renderer_INTERNAL_get_realtimeLightmapScaleOffset)},
        {"ZavelEngine.Shader::Find", reinterpret_cast<const void*>(&Shader_Find)},
        {"ZavelEngine.Graphics::Internal_BlitMaterial", reinterpret_cast<const void*>(&Graphics_Internal_BlitMaterial)},
        {"ZavelEngine.Shader::get_disableBatching", reinterpret_cast<const void*>(&Shader_get_disableBatching)},
        {"ZavelEngine.StaticBatchingUtility::InternalCombineVertices",
         reinterpret_cast<const void*>(&StaticBatchingUtility_InternalCombineVertices)},
        {"ZavelEngine.StaticBatchingUtility::InternalCombineIndices",
         reinterpret_cast<const void*>(&StaticBatchingUtility_InternalCombineIndices)},
        {"ZavelEngine.GL::get_invertCulling", reinterpret_cast<const void*>(&GL_get_invertCulling)},
        {"ZavelEngine.GL::set_invertCulling", reinterpret_cast<const void*>(&GL_set_invertCulling)},
        {"ZavelEngine.Gizmos::INTERNAL_CALL_DrawLine", reinterpret_cast<const void*>(&Gizmos_DrawLine)},
        {"ZavelEngine.Gizmos::INTERNAL_CALL_DrawSphere", reinterpret_cast<const void*>(&Gizmos_DrawSphere)},
        {"ZavelEngine.Gizmos::INTERNAL_CALL_DrawWireCube", reinterpret_cast<const void*>(&Gizmos_DrawCube)},
        {"ZavelEngine.Gizmos::INTERNAL_CALL_DrawCube", reinterpret_cast<const void*>(&Gizmos_DrawCube)},
        {"ZavelEngine.Gizmos::INTERNAL_set_color", reinterpret_cast<const void*>(&Gizmos_set_color)},
    };
    // The table is gone when this function returns, but the names are string literals and the
    // functions are static code, so both pointers of an entry stay valid afterwards.
    for (const Entry& e : entries)
        Scripting::RegisterInternalCall(e.name, e.fn);
}

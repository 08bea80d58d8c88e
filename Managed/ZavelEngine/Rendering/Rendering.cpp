/*
 * Forwards the managed members of shaders, materials, meshes, renderers, textures and render
 * settings to engine functions named by signature strings. Object references cross as raw RtObject
 * pointers, booleans as int32_t and structs by address, and results are wrapped back into typed
 * references. The Create methods share one order: allocate the managed object, let the engine set
 * up its side, then return or configure it. The static batching code leans on the mesh, renderer
 * and shader members here. The closing part defines the managed type records and a function that
 * registers them.
 */
#include "Managed/ZavelEngine/Rendering/Rendering.h"

#include "Managed/ZavelEngine/Core/WrapperCasts.h"
#include "Managed/ZavelEngine/Diagnostics/Application.h"
#include "Managed/ZavelEngine/ZavelEngineRegistration.h"
#include "Platform/Vantix/VantixException.h"
#include "Platform/Vantix/VantixInternalCalls.h"
#include "Platform/Vantix/VantixMetadata.h"

using namespace Vantix;

namespace ZavelEngine
{
namespace
{
// The cast changes the type and not the address, so a null array reference reaches the engine as a
// null pointer.
template<class T> RtObject* RawArray(const ArrayRef<T>& a) { return reinterpret_cast<RtObject*>(a.Get()); }
// The reverse cast does not check the element type: T must be what the engine really put in the
// array. A null result becomes a null reference, so callers should test it before asking for the
// length.
template<class T> ArrayRef<T> ArrayOf(RtObject* a) { return ArrayRef<T>(reinterpret_cast<System::Array<T>*>(a)); }

// The engine's enumeration values: the device's default render-texture colour format, and the
// linear active colour space.
constexpr int32_t kDefaultRenderTextureFormat = 7;
// RenderTexture::Create compares the active colour space with this value to choose the sRGB flag.
constexpr int32_t kLinearColorSpace = 1;
} // namespace

// ---- Shader ---------------------------------------------------------------------------------
int32_t Shader::PropertyToID(StringRef name)
{
    // The result is the integer id that the Material accessors below take in place of a name. Code
    // that sets a property often can look the id up once and keep it.
    return VANTIX_ICALL(int32_t (*)(RtObject*), "ZavelEngine.Shader::PropertyToID(System.String)")(Raw(name));
}
// No material or shader is passed, so the switch is global. Material::EnableKeyword passes this
// and concerns a single material.
void Shader::EnableKeyword(StringRef keyword) { VANTIX_ICALL(void (*)(RtObject*), "ZavelEngine.Shader::EnableKeyword(System.String)")(Raw(keyword)); }
void Shader::DisableKeyword(StringRef keyword) { VANTIX_ICALL(void (*)(RtObject*), "ZavelEngine.Shader::DisableKeyword(System.String)")(Raw(keyword)); }
void Shader::SetGlobalColor(int32_t nameID, Color color)
{
    // Like the keyword calls above, this has no target object: the colour is set by property id
    // for shaders in general, whereas Material::SetColor addresses one material.
    VANTIX_ICALL(void (*)(int32_t, const Color*), "ZavelEngine.Shader::INTERNAL_CALL_SetGlobalColor(System.Int32,ZavelEngine.Color&)")(nameID, &color);
}
Ref<Shader> Shader::Find(StringRef name)
{
    // The lookup goes by the shader's name at run time, so a misspelt name is not caught by the
    // compiler. The result should be tested before use.
    return Wrap<Shader>(VANTIX_ICALL(RtObject* (*)(RtObject*), "ZavelEngine.Shader::Find(System.String)")(Raw(name)));
}
bool Shader::get_disableBatching()
{
    // StaticBatchCombiner::DisablesBatching reads this for each material it is given, and one true
    // answer keeps the whole renderer out of a static batch.
    return VANTIX_ICALL(int32_t (*)(Shader*), "ZavelEngine.Shader::get_disableBatching()")(this) != 0;
}
bool Shader::get_isSupported() { return VANTIX_ICALL(int32_t (*)(Shader*), "ZavelEngine.Shader::get_isSupported()")(this) != 0; }
int32_t Shader::get_maximumLOD() { return VANTIX_ICALL(int32_t (*)(Shader*), "ZavelEngine.Shader::get_maximumLOD()")(this); }
// This limit belongs to one shader, as the this argument shows. The global pair below takes no
// object.
void Shader::set_maximumLOD(int32_t value) { VANTIX_ICALL(void (*)(Shader*, int32_t), "ZavelEngine.Shader::set_maximumLOD(System.Int32)")(this, value); }
int32_t Shader::get_globalMaximumLOD() { return VANTIX_ICALL(int32_t (*)(), "ZavelEngine.Shader::get_globalMaximumLOD()")(); }
void Shader::set_globalMaximumLOD(int32_t value) { VANTIX_ICALL(void (*)(int32_t), "ZavelEngine.Shader::set_globalMaximumLOD(System.Int32)")(value); }

// ---- Material -------------------------------------------------------------------------------
// Made once: static storage keeps them alive.
StringRef Material::ColorName()
{
    // A function-local static is initialised on the first call, and C++ guarantees that this
    // happens once even if two threads arrive together. Later calls return the same string without
    // building it again.
    static StringRef name = Str("_Color");
    return name;
}
StringRef Material::MainTexName()
{
    static StringRef name = Str("_MainTex");
    return name;
}
Ref<Material> Material::Create(Ref<Shader> shader)
{
    // The wrapper comes first because the engine's create call takes it as an argument and ties
    // its own material to it. Other members may be called on it only after that call.
    Ref<Material> m = New<Material>();
    VANTIX_ICALL(void (*)(Material*, RtObject*), "ZavelEngine.Material::Internal_CreateWithShader(ZavelEngine.Material,ZavelEngine.Shader)")(
        m.Get(), Raw(shader));
    return m;
}
Ref<Material> Material::CreateCopy(Ref<Material> source)
{
    // The copy gets a wrapper of its own, so the returned reference is a different object from the
    // source. The engine call differs from the one in Create and takes a material where that takes
    // a shader.
    Ref<Material> m = New<Material>();
    VANTIX_ICALL(void (*)(Material*, RtObject*), "ZavelEngine.Material::Internal_CreateWithMaterial(ZavelEngine.Material,ZavelEngine.Material)")(
        m.Get(), Raw(source));
    return m;
}
Ref<Shader> Material::get_shader() { return Wrap<Shader>(VANTIX_ICALL(RtObject* (*)(Material*), "ZavelEngine.Material::get_shader()")(this)); }
void Material::set_shader(Ref<Shader> value)
{
    // Batching reads the shader back through get_shader, so a change made here can alter whether
    // the material's renderer may be merged.
    VANTIX_ICALL(void (*)(Material*, RtObject*), "ZavelEngine.Material::set_shader(ZavelEngine.Shader)")(this, Raw(value));
}
// The engine registers a call under its bare name, so the forms by property id carry names of
// their own ("...Impl"); colours and vectors by id share one storage.
void Material::SetColor(int32_t nameID, Color value)
{
    // The engine's signature expects a Vector4, yet the address is that of a Color. It works as
    // long as Color is laid out as four floats in the same order, so adding or moving a field
    // there would break this call.
    VANTIX_ICALL(void (*)(Material*, int32_t, const Color*),
                 "ZavelEngine.Material::INTERNAL_CALL_SetVectorImpl(ZavelEngine.Material,System.Int32,ZavelEngine.Vector4&)")(this, nameID, &value);
}
Color Material::GetColor(int32_t nameID)
{
    Color c;
    // The engine writes a Vector4 into this Color, so the same layout rule as in SetColor holds. A
    // smaller Color would let the engine write past the end of the local.
    VANTIX_ICALL(void (*)(Material*, int32_t, Color*),
                 "ZavelEngine.Material::INTERNAL_CALL_GetVectorImpl(ZavelEngine.Material,System.Int32,ZavelEngine.Vector4&)")(this, nameID, &c);
    return c;
}
void Material::SetFloat(int32_t nameID, float value)
{
    // The float is passed by value, while colours and matrices go by address. The function type
    // has to keep that difference, because the engine reads the argument as the signature says.
    VANTIX_ICALL(void (*)(Material*, int32_t, float), "ZavelEngine.Material::SetFloatImpl(System.Int32,System.Single)")(this, nameID, value);
}
float Material::GetFloat(int32_t nameID)
{
    return VANTIX_ICALL(float (*)(Material*, int32_t), "ZavelEngine.Material::GetFloatImpl(System.Int32)")(this, nameID);
}
void Material::SetTexture(int32_t nameID, Ref<Texture> value)
{
    VANTIX_ICALL(void (*)(Material*, int32_t, RtObject*), "ZavelEngine.Material::SetTextureImpl(System.Int32,ZavelEngine.Texture)")(this, nameID,
                                                                                                                            Raw(value));
}
Ref<Texture> Material::GetTexture(int32_t nameID)
{
    // The reference is typed as the base Texture, so a caller that needs a Texture2D or
    // RenderTexture has to cast and check the result.
    return Wrap<Texture>(VANTIX_ICALL(RtObject* (*)(Material*, int32_t), "ZavelEngine.Material::GetTextureImpl(System.Int32)")(this, nameID));
}
bool Material::HasProperty(int32_t nameID)
{
    // The test goes by id, so a name has to pass through Shader::PropertyToID first. The int32_t
    // answer becomes a bool by comparison with zero.
    return VANTIX_ICALL(int32_t (*)(Material*, int32_t), "ZavelEngine.Material::HasPropertyImpl(System.Int32)")(this, nameID) != 0;
}
void Material::SetMatrix(int32_t nameID, const Matrix4x4& value)
{
    // The matrix is passed as the caller's own object, so it has to stay valid and unchanged while
    // the call runs.
    VANTIX_ICALL(void (*)(Material*, int32_t, const Matrix4x4*),
                 "ZavelEngine.Material::INTERNAL_CALL_SetMatrixImpl(ZavelEngine.Material,System.Int32,ZavelEngine.Matrix4x4&)")(this, nameID, &value);
}
StringRef Material::GetTag(StringRef tag, bool searchFallbacks, StringRef defaultValue)
{
    return Wrap<System::String>(VANTIX_ICALL(RtObject* (*)(Material*, RtObject*, int32_t, RtObject*),
                                             "ZavelEngine.Material::GetTag(System.String,System.Boolean,System.String)")(
        this, Raw(tag), Flag(searchFallbacks), Raw(defaultValue)));
}
StringRef Material::GetTagWithDefault(StringRef tag, bool searchFallbacks)
{
    StringRef value = GetTag(tag, searchFallbacks, System::String::Empty());
    return value ? value : System::String::Empty();
}
void Material::Lerp(Ref<Material> start, Ref<Material> end, float t)
{
    // The blend is written into this material and nothing is returned. A caller that wants start
    // or end kept as they were should call it on a third material.
    VANTIX_ICALL(void (*)(Material*, RtObject*, RtObject*, float),
                 "ZavelEngine.Material::Lerp(ZavelEngine.Material,ZavelEngine.Material,System.Single)")(this, Raw(start), Raw(end), t);
}
int32_t Material::get_passCount() { return VANTIX_ICALL(int32_t (*)(Material*), "ZavelEngine.Material::get_passCount()")(this); }
int32_t Material::get_renderQueue() { return VANTIX_ICALL(int32_t (*)(Material*), "ZavelEngine.Material::get_renderQueue()")(this); }
void Material::set_renderQueue(int32_t value)
{
    // Passes the queue number on as it is, with no range check on this side.
    VANTIX_ICALL(void (*)(Material*, int32_t), "ZavelEngine.Material::set_renderQueue(System.Int32)")(this, value);
}
void Material::EnableKeyword(StringRef keyword)
{
    VANTIX_ICALL(void (*)(Material*, RtObject*), "ZavelEngine.Material::EnableKeyword(System.String)")(this, Raw(keyword));
}
void Material::DisableKeyword(StringRef keyword)
{
    VANTIX_ICALL(void (*)(Material*, RtObject*), "ZavelEngine.Material::DisableKeyword(System.String)")(this, Raw(keyword));
}
ArrayRef<StringRef> Material::get_shaderKeywords()
{
    // The keywords come back as one array. To change the set, a caller builds a new array and
    // hands it to set_shaderKeywords.
    return ArrayOf<StringRef>(VANTIX_ICALL(RtObject* (*)(Material*), "ZavelEngine.Material::get_shaderKeywords()")(this));
}
void Material::set_shaderKeywords(ArrayRef<StringRef> value)
{
    VANTIX_ICALL(void (*)(Material*, RtObject*), "ZavelEngine.Material::set_shaderKeywords(System.String[])")(this, RawArray(value));
}

// ---- Mesh -----------------------------------------------------------------------------------
Ref<Mesh> Mesh::Create()
{
    // As with Material::Create, the managed half has to exist before the engine can attach its
    // mesh to it. The mesh is returned with no vertex data set by this method.
    Ref<Mesh> m = New<Mesh>();
    VANTIX_ICALL(void (*)(Mesh*), "ZavelEngine.Mesh::Internal_Create(ZavelEngine.Mesh)")(m.Get());
    return m;
}
void Mesh::Clear(bool keepVertexLayout)
{
    // The flag goes over as 1 or 0 through Flag, since the engine's System.Boolean parameter is
    // declared as int32_t here.
    VANTIX_ICALL(void (*)(Mesh*, int32_t), "ZavelEngine.Mesh::Clear(System.Boolean)")(this, Flag(keepVertexLayout));
}
int32_t Mesh::get_vertexCount() { return VANTIX_ICALL(int32_t (*)(Mesh*), "ZavelEngine.Mesh::get_vertexCount()")(this); }
int32_t Mesh::get_subMeshCount() { return VANTIX_ICALL(int32_t (*)(Mesh*), "ZavelEngine.Mesh::get_subMeshCount()")(this); }
ArrayRef<Vector3> Mesh::get_vertices() { return ArrayOf<Vector3>(VANTIX_ICALL(RtObject* (*)(Mesh*), "ZavelEngine.Mesh::get_vertices()")(this)); }
void Mesh::set_vertices(ArrayRef<Vector3> value)
{
    // The whole array is handed over in one call. Neither its length nor its agreement with the
    // other vertex arrays is checked on this side.
    VANTIX_ICALL(void (*)(Mesh*, RtObject*), "ZavelEngine.Mesh::set_vertices(ZavelEngine.Vector3[])")(this, RawArray(value));
}
ArrayRef<Vector3> Mesh::get_normals() { return ArrayOf<Vector3>(VANTIX_ICALL(RtObject* (*)(Mesh*), "ZavelEngine.Mesh::get_normals()")(this)); }
void Mesh::set_normals(ArrayRef<Vector3> value)
{
    VANTIX_ICALL(void (*)(Mesh*, RtObject*), "ZavelEngine.Mesh::set_normals(ZavelEngine.Vector3[])")(this, RawArray(value));
}
ArrayRef<Vector2> Mesh::get_uv() { return ArrayOf<Vector2>(VANTIX_ICALL(RtObject* (*)(Mesh*), "ZavelEngine.Mesh::get_uv()")(this)); }
void Mesh::set_uv(ArrayRef<Vector2> value)
{
    VANTIX_ICALL(void (*)(Mesh*, RtObject*), "ZavelEngine.Mesh::set_uv(ZavelEngine.Vector2[])")(this, RawArray(value));
}
// The indices form one flat list in which three entries make a triangle, so 12 entries describe 4
// triangles.
ArrayRef<int32_t> Mesh::get_triangles() { return ArrayOf<int32_t>(VANTIX_ICALL(RtObject* (*)(Mesh*), "ZavelEngine.Mesh::get_triangles()")(this)); }
void Mesh::set_triangles(ArrayRef<int32_t> value)
{
    VANTIX_ICALL(void (*)(Mesh*, RtObject*), "ZavelEngine.Mesh::set_triangles(System.Int32[])")(this, RawArray(value));
}
ArrayRef<Vector2> Mesh::get_uv2() { return ArrayOf<Vector2>(VANTIX_ICALL(RtObject* (*)(Mesh*), "ZavelEngine.Mesh::get_uv2()")(this)); }
ArrayRef<Vector4> Mesh::get_tangents() { return ArrayOf<Vector4>(VANTIX_ICALL(RtObject* (*)(Mesh*), "ZavelEngine.Mesh::get_tangents()")(this)); }
ArrayRef<Color32> Mesh::get_colors32() { return ArrayOf<Color32>(VANTIX_ICALL(RtObject* (*)(Mesh*), "ZavelEngine.Mesh::get_colors32()")(this)); }
ArrayRef<int32_t> Mesh::GetIndices(int32_t submesh)
{
    // Reads the index list of one submesh. The number is not checked here against
    // get_subMeshCount, whose valid range runs from 0 to the count less one.
    return ArrayOf<int32_t>(VANTIX_ICALL(RtObject* (*)(Mesh*, int32_t), "ZavelEngine.Mesh::GetIndices(System.Int32)")(this, submesh));
}
void Mesh::SetVerticesInternal(ListRef<Vector3> values)
{
    // The list crosses as System.Object, so the engine's signature says nothing about its
    // elements. The ListRef<Vector3> parameter is what holds callers to the right type, and
    // loosening it would remove that check.
    VANTIX_ICALL(void (*)(Mesh*, RtObject*), "ZavelEngine.Mesh::SetVerticesInternal(System.Object)")(this, Raw(values));
}
void Mesh::SetNormalsInternal(ListRef<Vector3> values)
{
    VANTIX_ICALL(void (*)(Mesh*, RtObject*), "ZavelEngine.Mesh::SetNormalsInternal(System.Object)")(this, Raw(values));
}
void Mesh::SetTangentsInternal(ListRef<Vector4> values)
{
    VANTIX_ICALL(void (*)(Mesh*, RtObject*), "ZavelEngine.Mesh::SetTangentsInternal(System.Object)")(this, Raw(values));
}
void Mesh::SetColors32Internal(ListRef<Color32> values)
{
    // Takes packed Color32 values, the same element type get_colors32 returns. A list of float
    // Colors has another element size and must be converted first.
    VANTIX_ICALL(void (*)(Mesh*, RtObject*), "ZavelEngine.Mesh::SetColors32Internal(System.Object)")(this, Raw(values));
}
void Mesh::SetUVsFromList(int32_t channel, ListRef<Vector2> values)
{
    // The engine reads the list's own backing array: no copy, and items past the count are ignored.
    RtObject* items = VANTIX_ICALL(RtObject* (*)(RtObject*), "ZavelEngine.Mesh::ExtractListData(System.Object)")(Raw(values));
    // The next line reads the count from the list itself, so a null list has to stop here with the
    // managed exception and not fail as a bad memory access.
    if (values.Get() == nullptr)
        Throw<System::NullReferenceException>("");
    // The count is sent along because the backing array can be longer than the list: with 5 items
    // in an array of 8, the engine is told 5.
    const int32_t count = values->Count();
    VANTIX_ICALL(void (*)(Mesh*, RtObject*, int32_t, int32_t, int32_t),
                 "ZavelEngine.Mesh::SetUVsInternal(System.Array,System.Int32,System.Int32,System.Int32)")(this, items, channel, 2, count);
}
void Mesh::SetTrianglesInternal(ListRef<int32_t> values, int32_t submesh)
{
    // The submesh number travels after the list. Like the other list forms, this passes the list
    // as a plain object and leaves reading it to the engine.
    VANTIX_ICALL(void (*)(Mesh*, RtObject*, int32_t), "ZavelEngine.Mesh::SetTrianglesInternal(System.Object,System.Int32)")(this, Raw(values), submesh);
}
Bounds Mesh::get_bounds()
{
    Bounds b;
    // Fills a local through its address, as the other struct getters do. The caller gets a copy,
    // so editing it does not move the mesh's bounds until set_bounds is called.
    VANTIX_ICALL(void (*)(Mesh*, Bounds*), "ZavelEngine.Mesh::INTERNAL_get_bounds(ZavelEngine.Bounds&)")(this, &b);
    return b;
}
void Mesh::set_bounds(Bounds value)
{
    VANTIX_ICALL(void (*)(Mesh*, const Bounds*), "ZavelEngine.Mesh::INTERNAL_set_bounds(ZavelEngine.Bounds&)")(this, &value);
}
// The vertex and triangle setters above make one engine call each and do not go through here. Code
// that reshapes a mesh and needs fresh normals has to ask for them.
void Mesh::RecalculateNormals() { VANTIX_ICALL(void (*)(Mesh*), "ZavelEngine.Mesh::RecalculateNormals()")(this); }
// Separate from the normals call, so code that needs both has to make both calls. It replaces
// bounds given earlier through set_bounds.
void Mesh::RecalculateBounds() { VANTIX_ICALL(void (*)(Mesh*), "ZavelEngine.Mesh::RecalculateBounds()")(this); }
void Mesh::Optimize() { VANTIX_ICALL(void (*)(Mesh*), "ZavelEngine.Mesh::Optimize()")(this); }
void Mesh::MarkDynamic() { VANTIX_ICALL(void (*)(Mesh*), "ZavelEngine.Mesh::MarkDynamic()")(this); }
// Static batching outside the editor's scene step skips meshes for which this is false, so such a
// mesh stays unmerged without a message.
bool Mesh::get_canAccess() { return VANTIX_ICALL(int32_t (*)(Mesh*), "ZavelEngine.Mesh::get_canAccess()")(this) != 0; }

Ref<Mesh> MeshFilter::get_sharedMesh() { return Wrap<Mesh>(VANTIX_ICALL(RtObject* (*)(MeshFilter*), "ZavelEngine.MeshFilter::get_sharedMesh()")(this)); }
void MeshFilter::set_sharedMesh(Ref<Mesh> value)
{
    // Static batching uses this to swap an object's own mesh for the combined one. After that,
    // get_sharedMesh returns the combined mesh and its vertex count covers the whole batch.
    VANTIX_ICALL(void (*)(MeshFilter*, RtObject*), "ZavelEngine.MeshFilter::set_sharedMesh(ZavelEngine.Mesh)")(this, Raw(value));
}

// ---- Renderer -------------------------------------------------------------------------------
bool Renderer::get_enabled() { return VANTIX_ICALL(int32_t (*)(Renderer*), "ZavelEngine.Renderer::get_enabled()")(this) != 0; }
void Renderer::set_enabled(bool value)
{
    // MakeBatch calls this twice in a row, false then true, so it must reach the engine on each
    // call. Skipping values that look unchanged would be risky if the remembered value went stale.
    VANTIX_ICALL(void (*)(Renderer*, int32_t), "ZavelEngine.Renderer::set_enabled(System.Boolean)")(this, Flag(value));
}
Ref<Material> Renderer::get_sharedMaterial()
{
    // The sort for static batching takes its first key from this material's instance id, so
    // renderers that share one material object end up next to each other.
    return Wrap<Material>(VANTIX_ICALL(RtObject* (*)(Renderer*), "ZavelEngine.Renderer::get_sharedMaterial()")(this));
}
void Renderer::set_sharedMaterial(Ref<Material> value)
{
    VANTIX_ICALL(void (*)(Renderer*, RtObject*), "ZavelEngine.Renderer::set_sharedMaterial(ZavelEngine.Material)")(this, Raw(value));
}
void Renderer::set_material(Ref<Material> value)
{
    // Uses a different engine function from set_sharedMaterial. The two are not interchangeable,
    // and the batching code works with the shared forms.
    VANTIX_ICALL(void (*)(Renderer*, RtObject*), "ZavelEngine.Renderer::set_material(ZavelEngine.Material)")(this, Raw(value));
}
void Renderer::set_materials(ArrayRef<Ref<Material>> value)
{
    VANTIX_ICALL(void (*)(Renderer*, RtObject*), "ZavelEngine.Renderer::set_materials(ZavelEngine.Material[])")(this, RawArray(value));
}
void Renderer::set_shadowCastingMode(int32_t value)
{
    // The shadow mode is a bare int32_t here although the signature names an enum, so the caller
    // answers for passing a value the engine knows.
    VANTIX_ICALL(void (*)(Renderer*, int32_t), "ZavelEngine.Renderer::set_shadowCastingMode(ZavelEngine.Rendering.ShadowCastingMode)")(this, value);
}
void Renderer::set_receiveShadows(bool value)
{
    VANTIX_ICALL(void (*)(Renderer*, int32_t), "ZavelEngine.Renderer::set_receiveShadows(System.Boolean)")(this, Flag(value));
}
int32_t Renderer::get_sortingLayerID() { return VANTIX_ICALL(int32_t (*)(Renderer*), "ZavelEngine.Renderer::get_sortingLayerID()")(this); }
void Renderer::set_sortingLayerID(int32_t value)
{
    // The argument is a layer's id and not its place in the drawing order.
    // SortingLayer::GetLayerValueFromID translates an id into the value.
    VANTIX_ICALL(void (*)(Renderer*, int32_t), "ZavelEngine.Renderer::set_sortingLayerID(System.Int32)")(this, value);
}
int32_t Renderer::get_sortingOrder() { return VANTIX_ICALL(int32_t (*)(Renderer*), "ZavelEngine.Renderer::get_sortingOrder()")(this); }
void Renderer::set_sortingOrder(int32_t value)
{
    VANTIX_ICALL(void (*)(Renderer*, int32_t), "ZavelEngine.Renderer::set_sortingOrder(System.Int32)")(this, value);
}
Ref<Material> Renderer::get_material()
{
    // A separate engine function from get_sharedMaterial, so the two results should not be assumed
    // to be the same object.
    return Wrap<Material>(VANTIX_ICALL(RtObject* (*)(Renderer*), "ZavelEngine.Renderer::get_material()")(this));
}
ArrayRef<Ref<Material>> Renderer::get_sharedMaterials()
{
    // StaticBatchCombiner changes the list by building a new array and passing it to
    // set_sharedMaterials, and does not rely on edits to this array reaching the renderer.
    return ArrayOf<Ref<Material>>(VANTIX_ICALL(RtObject* (*)(Renderer*), "ZavelEngine.Renderer::get_sharedMaterials()")(this));
}
void Renderer::set_sharedMaterials(ArrayRef<Ref<Material>> value)
{
    VANTIX_ICALL(void (*)(Renderer*, RtObject*), "ZavelEngine.Renderer::set_sharedMaterials(ZavelEngine.Material[])")(this, RawArray(value));
}
ArrayRef<Ref<Material>> Renderer::get_materials()
{
    return ArrayOf<Ref<Material>>(VANTIX_ICALL(RtObject* (*)(Renderer*), "ZavelEngine.Renderer::get_materials()")(this));
}
Bounds Renderer::get_bounds()
{
    Bounds b;
    // The bounds are a snapshot taken at the call. A caller that keeps them while the object moves
    // has to ask again.
    VANTIX_ICALL(void (*)(Renderer*, Bounds*), "ZavelEngine.Renderer::INTERNAL_get_bounds(ZavelEngine.Bounds&)")(this, &b);
    return b;
}
bool Renderer::get_isVisible() { return VANTIX_ICALL(int32_t (*)(Renderer*), "ZavelEngine.Renderer::get_isVisible()")(this) != 0; }
// Zero means the renderer is in no static batch. Combine tests for that before it takes a
// renderer, which keeps merged objects from being merged again.
int32_t Renderer::get_staticBatchIndex() { return VANTIX_ICALL(int32_t (*)(Renderer*), "ZavelEngine.Renderer::get_staticBatchIndex()")(this); }
void Renderer::SetSubsetIndex(int32_t index, int32_t subMeshIndex)
{
    // MakeBatch passes the submesh number of the source mesh first and the subset's position in
    // the combined mesh second. Both are int32_t, so a swap would compile and make the renderer
    // draw other objects' triangles.
    VANTIX_ICALL(void (*)(Renderer*, int32_t, int32_t), "ZavelEngine.Renderer::SetSubsetIndex(System.Int32,System.Int32)")(this, index, subMeshIndex);
}
void Renderer::set_staticBatchRootTransform(Ref<Transform> value)
{
    // A null transform is a normal value here: MakeBatch passes one when Combine was given no
    // living root.
    VANTIX_ICALL(void (*)(Renderer*, RtObject*), "ZavelEngine.Renderer::set_staticBatchRootTransform(ZavelEngine.Transform)")(
        this, reinterpret_cast<RtObject*>(value.Get()));
}
// Second sort key for static batching, after the material id. The combiner substitutes -1 when
// there is no renderer to ask.
int32_t Renderer::get_lightmapIndex() { return VANTIX_ICALL(int32_t (*)(Renderer*), "ZavelEngine.Renderer::get_lightmapIndex()")(this); }
Vector4 Renderer::get_lightmapScaleOffset()
{
    Vector4 v;
    // The combiner copies this into the record of each mesh, next to the realtime offset below.
    // The two come from separate engine functions and must not be mixed up, as both are Vector4.
    VANTIX_ICALL(void (*)(Renderer*, Vector4*), "ZavelEngine.Renderer::INTERNAL_get_lightmapScaleOffset(ZavelEngine.Vector4&)")(this, &v);
    return v;
}
Vector4 Renderer::get_realtimeLightmapScaleOffset()
{
    Vector4 v;
    VANTIX_ICALL(void (*)(Renderer*, Vector4*), "ZavelEngine.Renderer::INTERNAL_get_realtimeLightmapScaleOffset(ZavelEngine.Vector4&)")(this, &v);
    return v;
}
Ref<Mesh> MeshRenderer::get_additionalVertexStreams()
{
    // The result can be null, and the combiner then records a mesh id of 0 in its place.
    return Wrap<Mesh>(VANTIX_ICALL(RtObject* (*)(MeshRenderer*), "ZavelEngine.MeshRenderer::get_additionalVertexStreams()")(this));
}
void MeshRenderer::set_additionalVertexStreams(Ref<Mesh> value)
{
    // Passing null removes the streams, which MakeBatch does once their data has gone into the
    // combined mesh.
    VANTIX_ICALL(void (*)(MeshRenderer*, RtObject*), "ZavelEngine.MeshRenderer::set_additionalVertexStreams(ZavelEngine.Mesh)")(this, Raw(value));
}

// ---- textures -------------------------------------------------------------------------------
int32_t Texture::get_widthImpl() { return VANTIX_ICALL(int32_t (*)(Texture*), "ZavelEngine.Texture::Internal_GetWidth(ZavelEngine.Texture)")(this); }
int32_t Texture::get_heightImpl() { return VANTIX_ICALL(int32_t (*)(Texture*), "ZavelEngine.Texture::Internal_GetHeight(ZavelEngine.Texture)")(this); }
// The size of a plain texture cannot be set, so this throws. RenderTexture has its own versions of
// both setters that do reach the engine.
void Texture::set_widthImpl(int32_t) { Throw<System::Exception>("not implemented"); }
void Texture::set_heightImpl(int32_t) { Throw<System::Exception>("not implemented"); }

Ref<Texture2D> Texture2D::Create(int32_t width, int32_t height, TextureFormat format, bool mipmap, bool linear)
{
    Ref<Texture2D> t = New<Texture2D>();
    // The four integers after the object are width, height, format and the mipmap flag, followed
    // by the linear flag. They share one C++ type, so the order here is the sole guard. The
    // closing 0 fills the System.IntPtr parameter.
    VANTIX_ICALL(void (*)(Texture2D*, int32_t, int32_t, int32_t, int32_t, int32_t, intptr_t),
                 "ZavelEngine.Texture2D::Internal_Create(ZavelEngine.Texture2D,System.Int32,System.Int32,ZavelEngine.TextureFormat,"
                 "System.Boolean,System.Boolean,System.IntPtr)")(t.Get(), width, height, static_cast<int32_t>(format), Flag(mipmap),
                                                                   Flag(linear), 0);
    return t;
}
Ref<Texture2D> Texture2D::get_whiteTexture()
{
    return Wrap<Texture2D>(VANTIX_ICALL(RtObject* (*)(), "ZavelEngine.Texture2D::get_whiteTexture()")());
}
void Texture2D::SetPixel(int32_t x, int32_t y, Color color)
{
    // Writes one pixel by one engine call and does not call Apply. Filling a large area is cheaper
    // through SetPixels, which sends an array at once.
    VANTIX_ICALL(void (*)(Texture2D*, int32_t, int32_t, const Color*),
                 "ZavelEngine.Texture2D::INTERNAL_CALL_SetPixel(ZavelEngine.Texture2D,System.Int32,System.Int32,ZavelEngine.Color&)")(
        this, x, y, &color);
}
Color Texture2D::GetPixel(int32_t x, int32_t y)
{
    Color c;
    VANTIX_ICALL(void (*)(Texture2D*, int32_t, int32_t, Color*),
                 "ZavelEngine.Texture2D::INTERNAL_CALL_GetPixel(ZavelEngine.Texture2D,System.Int32,System.Int32,ZavelEngine.Color&)")(
        this, x, y, &c);
    return c;
}
Color Texture2D::GetPixelBilinear(float u, float v)
{
    Color c;
    // Here u and v are floats, where GetPixel takes whole pixel positions. Integers passed by
    // mistake convert silently, so the compiler does not catch a mix-up of the two methods.
    VANTIX_ICALL(void (*)(Texture2D*, float, float, Color*),
                 "ZavelEngine.Texture2D::INTERNAL_CALL_GetPixelBilinear(ZavelEngine.Texture2D,System.Single,System.Single,ZavelEngine.Color&)")(
        this, u, v, &c);
    return c;
}
namespace
{
// One side of a mip level: only the low five bits of the level count (a shift past 31 or below
// 0 is undefined), at least one pixel.
int32_t LevelSide(int32_t side, int32_t mipLevel)
{
    // Each level halves the side: 256 at level 3 gives 32. Masking makes level 32 act like level 0
    // and give the full side, while -1 becomes 31 and gives 1.
    const int32_t v = side >> (mipLevel & 31);
    // A small side runs out of bits, such as 4 at level 3, which shifts to 0. Returning 1 keeps
    // the block from having no pixels in that direction.
    return v > 0 ? v : 1;
}
} // namespace

void Texture2D::SetPixels(ArrayRef<Color> colors, int32_t mipLevel)
{
    // The block covers the whole level, each side worked out by itself: a 256 by 64 texture at
    // level 7 gives 2 by 1. The level itself is passed on unmasked.
    const int32_t w = LevelSide(get_width(), mipLevel), h = LevelSide(get_height(), mipLevel);
    SetPixels(0, 0, w, h, colors, mipLevel);
}
void Texture2D::SetPixels(int32_t x, int32_t y, int32_t blockWidth, int32_t blockHeight, ArrayRef<Color> colors, int32_t mipLevel)
{
    // The array should hold blockWidth times blockHeight colours, 256 for a block of 32 by 8. Its
    // length is not compared with the block on this side.
    VANTIX_ICALL(void (*)(Texture2D*, int32_t, int32_t, int32_t, int32_t, RtObject*, int32_t),
                 "ZavelEngine.Texture2D::SetPixels(System.Int32,System.Int32,System.Int32,System.Int32,ZavelEngine.Color[],System.Int32)")(
        this, x, y, blockWidth, blockHeight, RawArray(colors), mipLevel);
}
ArrayRef<Color> Texture2D::GetPixels(int32_t mipLevel)
{
    // Uses the same size rule as SetPixels, so colours read from a level can be written back to
    // that level with matching dimensions.
    const int32_t w = LevelSide(get_width(), mipLevel), h = LevelSide(get_height(), mipLevel);
    return GetPixels(0, 0, w, h, mipLevel);
}
ArrayRef<Color> Texture2D::GetPixels(int32_t x, int32_t y, int32_t blockWidth, int32_t blockHeight, int32_t mipLevel)
{
    // The level is the last argument, after the block's corner and size. The five integers share
    // one type, so a level put first would be taken as x.
    return ArrayOf<Color>(VANTIX_ICALL(RtObject* (*)(Texture2D*, int32_t, int32_t, int32_t, int32_t, int32_t),
                                       "ZavelEngine.Texture2D::GetPixels(System.Int32,System.Int32,System.Int32,System.Int32,System.Int32)")(
        this, x, y, blockWidth, blockHeight, mipLevel));
}
void Texture2D::Apply(bool updateMipmaps, bool makeNoLongerReadable)
{
    // Both flags are int32_t at this boundary. Swapping them would compile, and a request to
    // update mipmaps would instead make the texture unreadable to later pixel calls.
    VANTIX_ICALL(void (*)(Texture2D*, int32_t, int32_t), "ZavelEngine.Texture2D::Apply(System.Boolean,System.Boolean)")(
        this, Flag(updateMipmaps), Flag(makeNoLongerReadable));
}
void Texture2D::ReadPixels(Rect source, int32_t destX, int32_t destY, bool recalculateMipMaps)
{
    // The source rectangle goes by address, and destX and destY say where its pixels land in this
    // texture. The method makes no call to Apply.
    VANTIX_ICALL(void (*)(Texture2D*, const Rect*, int32_t, int32_t, int32_t),
                 "ZavelEngine.Texture2D::INTERNAL_CALL_ReadPixels(ZavelEngine.Texture2D,ZavelEngine.Rect&,System.Int32,System.Int32,System.Boolean)")(
        this, &source, destX, destY, Flag(recalculateMipMaps));
}
void Texture2D::SetPixels32(ArrayRef<Color32> colors, int32_t mipLevel)
{
    // Takes no block size, unlike SetPixels: the engine function is the one for the whole level,
    // so LevelSide is not needed and the array has to fit that level.
    VANTIX_ICALL(void (*)(Texture2D*, RtObject*, int32_t), "ZavelEngine.Texture2D::SetAllPixels32(ZavelEngine.Color32[],System.Int32)")(
        this, RawArray(colors), mipLevel);
}
ArrayRef<Color32> Texture2D::GetPixels32(int32_t mipLevel)
{
    return ArrayOf<Color32>(VANTIX_ICALL(RtObject* (*)(Texture2D*, int32_t), "ZavelEngine.Texture2D::GetPixels32(System.Int32)")(this, mipLevel));
}
bool Texture2D::LoadImage(ArrayRef<uint8_t> data, bool markNonReadable)
{
    // The result tells whether the engine accepted the bytes, and nothing is thrown here on a
    // refusal. Callers have to look at it before using the texture.
    return VANTIX_ICALL(int32_t (*)(Texture2D*, RtObject*, int32_t), "ZavelEngine.Texture2D::LoadImage(System.Byte[],System.Boolean)")(
               this, RawArray(data), Flag(markNonReadable)) != 0;
}

Ref<RenderTexture> RenderTexture::Create(int32_t width, int32_t height, int32_t depth)
{
    Ref<RenderTexture> t = New<RenderTexture>();
    // The engine's part of the texture has to exist before the setters below run, since they all
    // act on it. Moving one above this call would address a texture the engine has not set up.
    VANTIX_ICALL(void (*)(RenderTexture*), "ZavelEngine.RenderTexture::Internal_CreateRenderTexture(ZavelEngine.RenderTexture)")(t.Get());
    t->set_width(width);
    t->set_height(height);
    t->set_depth(depth);
    t->set_format(kDefaultRenderTextureFormat);
    // The sRGB flag is worked out once, at creation: 1 when the active colour space is linear,
    // otherwise 0. A later change of colour space does not update textures made earlier.
    VANTIX_ICALL(void (*)(RenderTexture*, int32_t), "ZavelEngine.RenderTexture::Internal_SetSRGBReadWrite(ZavelEngine.RenderTexture,System.Boolean)")(
        t.Get(), Flag(QualitySettings::get_activeColorSpace() == kLinearColorSpace));
    return t;
}
void RenderTexture::set_format(int32_t format)
{
    VANTIX_ICALL(void (*)(RenderTexture*, int32_t), "ZavelEngine.RenderTexture::set_format(ZavelEngine.RenderTextureFormat)")(this, format);
}
int32_t RenderTexture::get_widthImpl()
{
    // Render textures have size functions of their own in the engine, so this does not reuse the
    // Texture version, whose signature names another function.
    return VANTIX_ICALL(int32_t (*)(RenderTexture*), "ZavelEngine.RenderTexture::Internal_GetWidth(ZavelEngine.RenderTexture)")(this);
}
int32_t RenderTexture::get_heightImpl()
{
    return VANTIX_ICALL(int32_t (*)(RenderTexture*), "ZavelEngine.RenderTexture::Internal_GetHeight(ZavelEngine.RenderTexture)")(this);
}
void RenderTexture::set_widthImpl(int32_t value)
{
    // Sets a size where the Texture version throws. Create depends on it, as it gives width and
    // height after the engine object has been made.
    VANTIX_ICALL(void (*)(RenderTexture*, int32_t), "ZavelEngine.RenderTexture::Internal_SetWidth(ZavelEngine.RenderTexture,System.Int32)")(
        this, value);
}
void RenderTexture::set_heightImpl(int32_t value)
{
    VANTIX_ICALL(void (*)(RenderTexture*, int32_t), "ZavelEngine.RenderTexture::Internal_SetHeight(ZavelEngine.RenderTexture,System.Int32)")(
        this, value);
}
void RenderTexture::set_depth(int32_t bits)
{
    // The depth is given in bits and passed on unchecked.
    VANTIX_ICALL(void (*)(RenderTexture*, int32_t), "ZavelEngine.RenderTexture::set_depth(System.Int32)")(this, bits);
}

void RenderTexture::set_isPowerOfTwo(bool value)
{
    VANTIX_ICALL(void (*)(RenderTexture*, int32_t), "ZavelEngine.RenderTexture::set_isPowerOfTwo(System.Boolean)")(this, Flag(value));
}
Ref<RenderTexture> RenderTexture::get_active()
{
    // The active render texture is one shared setting and not a property of an object. Code that
    // redirects it for a while should read it here first, so that it can put the old one back.
    return Wrap<RenderTexture>(VANTIX_ICALL(RtObject* (*)(), "ZavelEngine.RenderTexture::get_active()")());
}
void RenderTexture::set_active(Ref<RenderTexture> value)
{
    // The value goes over as a raw pointer with no this argument, so it affects whatever draws
    // next and not just the caller.
    VANTIX_ICALL(void (*)(RtObject*), "ZavelEngine.RenderTexture::set_active(ZavelEngine.RenderTexture)")(Raw(value));
}

// ---- render settings ------------------------------------------------------------------------
Color RenderSettings::get_fogColor()
{
    Color c;
    // Render settings are static, so the address of the colour is the single argument. Changing
    // the returned copy has no effect until it is passed to set_fogColor.
    VANTIX_ICALL(void (*)(Color*), "ZavelEngine.RenderSettings::INTERNAL_get_fogColor(ZavelEngine.Color&)")(&c);
    return c;
}
void RenderSettings::set_fogColor(Color value)
{
    VANTIX_ICALL(void (*)(const Color*), "ZavelEngine.RenderSettings::INTERNAL_set_fogColor(ZavelEngine.Color&)")(&value);
}
float RenderSettings::get_fogStartDistance() { return VANTIX_ICALL(float (*)(), "ZavelEngine.RenderSettings::get_fogStartDistance()")(); }
void RenderSettings::set_fogStartDistance(float value)
{
    // Start and end distance are set by separate calls, and neither setter compares itself with
    // the other. Keeping start below end is up to the caller.
    VANTIX_ICALL(void (*)(float), "ZavelEngine.RenderSettings::set_fogStartDistance(System.Single)")(value);
}
float RenderSettings::get_fogEndDistance() { return VANTIX_ICALL(float (*)(), "ZavelEngine.RenderSettings::get_fogEndDistance()")(); }
void RenderSettings::set_fogEndDistance(float value)
{
    VANTIX_ICALL(void (*)(float), "ZavelEngine.RenderSettings::set_fogEndDistance(System.Single)")(value);
}
Color RenderSettings::get_ambientLight()
{
    Color c;
    VANTIX_ICALL(void (*)(Color*), "ZavelEngine.RenderSettings::INTERNAL_get_ambientLight(ZavelEngine.Color&)")(&c);
    return c;
}
void RenderSettings::set_ambientLight(Color value)
{
    // The engine gets the address of the by-value parameter, which exists until this method
    // returns.
    VANTIX_ICALL(void (*)(const Color*), "ZavelEngine.RenderSettings::INTERNAL_set_ambientLight(ZavelEngine.Color&)")(&value);
}

// ---- GL and gizmos --------------------------------------------------------------------------
int32_t SortingLayer::GetLayerValueFromID(int32_t id)
{
    // A layer's id identifies it, while its value is what can be compared for order. Sorting by
    // the ids from Renderer::get_sortingLayerID directly would not follow the layers' order.
    return VANTIX_ICALL(int32_t (*)(int32_t), "ZavelEngine.SortingLayer::GetLayerValueFromID(System.Int32)")(id);
}
bool GL::get_invertCulling() { return VANTIX_ICALL(int32_t (*)(), "ZavelEngine.GL::get_invertCulling()")() != 0; }
// A global switch that stays in force until it is set back, so a caller that inverts culling for
// one draw should restore the earlier value from get_invertCulling.
void GL::set_invertCulling(bool value) { VANTIX_ICALL(void (*)(int32_t), "ZavelEngine.GL::set_invertCulling(System.Boolean)")(value ? 1 : 0); }

void Gizmos::DrawLine(Vector3 from, Vector3 to)
{
    // The draw calls carry no colour. It is set beforehand with set_color and applies to the
    // shapes that follow.
    VANTIX_ICALL(void (*)(const Vector3*, const Vector3*), "ZavelEngine.Gizmos::INTERNAL_CALL_DrawLine(ZavelEngine.Vector3&,ZavelEngine.Vector3&)")(&from, &to);
}
void Gizmos::DrawSphere(Vector3 center, float radius)
{
    VANTIX_ICALL(void (*)(const Vector3*, float), "ZavelEngine.Gizmos::INTERNAL_CALL_DrawSphere(ZavelEngine.Vector3&,System.Single)")(&center, radius);
}
void Gizmos::DrawWireCube(Vector3 center, Vector3 size)
{
    // Takes the same arguments as DrawCube and differs just in the engine function named, so the
    // string is what separates outline from solid.
    VANTIX_ICALL(void (*)(const Vector3*, const Vector3*),
                 "ZavelEngine.Gizmos::INTERNAL_CALL_DrawWireCube(ZavelEngine.Vector3&,ZavelEngine.Vector3&)")(&center, &size);
}
void Gizmos::DrawCube(Vector3 center, Vector3 size)
{
    VANTIX_ICALL(void (*)(const Vector3*, const Vector3*), "ZavelEngine.Gizmos::INTERNAL_CALL_DrawCube(ZavelEngine.Vector3&,ZavelEngine.Vector3&)")(&center, &size);
}
void Gizmos::set_color(Color value) { VANTIX_ICALL(void (*)(const Color*), "ZavelEngine.Gizmos::INTERNAL_set_color(ZavelEngine.Color&)")(&value); }
} // namespace ZavelEngine

namespace ZavelEngine
{
Ref<Material> Skybox::get_material() { return Wrap<Material>(VANTIX_ICALL(RtObject* (*)(Skybox*), "ZavelEngine.Skybox::get_material()")(this)); }
void Skybox::set_material(Ref<Material> value)
{
    // This material belongs to the Skybox component it is called on.
    VANTIX_ICALL(void (*)(Skybox*, RtObject*), "ZavelEngine.Skybox::set_material(ZavelEngine.Material)")(this, Raw(value));
}
} // namespace ZavelEngine

using namespace ZavelEngine;

// The quoted strings give the assembly, namespace and managed type name, and the second argument
// names the base type. They are plain text, so a typing error compiles and shows up only when the
// type is used by name.
VANTIX_DEFINE(Shader, ZavelEngine::Object, "ZavelEngine.dll", "ZavelEngine", "Shader", kTypePublic | kTypeSealed) {}
// The body lists two properties, color and shader. The other material members have no entry here,
// so code that depends on such entries would need them added.
VANTIX_DEFINE(Material, ZavelEngine::Object, "ZavelEngine.dll", "ZavelEngine", "Material", kTypePublic)
{
    VANTIX_PROPERTY(color);
    VANTIX_PROPERTY(shader);
}
VANTIX_DEFINE(Mesh, ZavelEngine::Object, "ZavelEngine.dll", "ZavelEngine", "Mesh", kTypePublic | kTypeSealed) {}
VANTIX_DEFINE(MeshFilter, Component, "ZavelEngine.dll", "ZavelEngine", "MeshFilter", kTypePublic | kTypeSealed) {}
VANTIX_DEFINE(Renderer, Component, "ZavelEngine.dll", "ZavelEngine", "Renderer", kTypePublic) { VANTIX_PROPERTY(enabled); }
VANTIX_DEFINE(MeshRenderer, Renderer, "ZavelEngine.dll", "ZavelEngine", "MeshRenderer", kTypePublic | kTypeSealed) {}
VANTIX_DEFINE(Texture, ZavelEngine::Object, "ZavelEngine.dll", "ZavelEngine", "Texture", kTypePublic) {}
VANTIX_DEFINE(Texture2D, Texture, "ZavelEngine.dll", "ZavelEngine", "Texture2D", kTypePublic | kTypeSealed) {}
VANTIX_DEFINE(RenderTexture, Texture, "ZavelEngine.dll", "ZavelEngine", "RenderTexture", kTypePublic | kTypeSealed) {}
VANTIX_DEFINE(ImageEffectOpaque, System::Attribute, "ZavelEngine.dll", "ZavelEngine", "ImageEffectOpaque", kTypePublic | kTypeSealed) {}
VANTIX_DEFINE(ImageEffectTransformsToLDR, System::Attribute, "ZavelEngine.dll", "ZavelEngine", "ImageEffectTransformsToLDR", kTypePublic | kTypeSealed) {}
VANTIX_DEFINE(Graphics, System::Object, "ZavelEngine.dll", "ZavelEngine", "Graphics", kTypePublic | kTypeSealed) {}
// The C++ name joins outer and nested type with an underscore, while the managed name uses a
// slash. The signature of InternalCombineVertices spells it with the slash too, so both strings
// have to change together.
VANTIX_DEFINE_STRUCT(MeshSubsetCombineUtility_MeshInstance, "ZavelEngine.dll", "ZavelEngine", "MeshSubsetCombineUtility/MeshInstance") {}
VANTIX_DEFINE_STRUCT(MeshSubsetCombineUtility_SubMeshInstance, "ZavelEngine.dll", "ZavelEngine", "MeshSubsetCombineUtility/SubMeshInstance") {}
VANTIX_DEFINE(StaticBatchingUtility, System::Object, "ZavelEngine.dll", "ZavelEngine", "StaticBatchingUtility", kTypePublic | kTypeSealed) {}
VANTIX_DEFINE(StaticBatchCombiner, System::Object, "ZavelEngine.dll", "ZavelEngine", "StaticBatchCombiner", kTypeSealed) {}
// The comparer object that Combine creates for its sort is a managed type, so it needs a record of
// its own, with Compare listed as a method.
VANTIX_DEFINE(StaticBatchCombiner_BatchOrderComparer, System::Object, "ZavelEngine.dll", "ZavelEngine", "StaticBatchCombiner/BatchOrderComparer",
              kTypeSealed)
{
    VANTIX_METHOD(Compare);
}
VANTIX_DEFINE_STRUCT(CullingGroupStateEvent, "ZavelEngine.dll", "ZavelEngine", "CullingGroupStateEvent") {}
VANTIX_DEFINE_STRUCT(BoundingSphere, "ZavelEngine.dll", "ZavelEngine", "BoundingSphere") {}
// SendEvents is listed because it takes a bare pointer and count meant to come from the engine,
// and Dispose because script ends a group with it. Renaming either in C++ has to be matched in
// these entries.
VANTIX_DEFINE(CullingGroup, System::Object, "ZavelEngine.dll", "ZavelEngine", "CullingGroup", kTypePublic)
{
    VANTIX_METHOD(SendEvents);
    VANTIX_METHOD(Dispose);
}
VANTIX_DEFINE(FlareLayer, Behaviour, "ZavelEngine.dll", "ZavelEngine", "FlareLayer", kTypePublic | kTypeSealed) {}
VANTIX_DEFINE(Skybox, Behaviour, "ZavelEngine.dll", "ZavelEngine", "Skybox", kTypePublic | kTypeSealed) {}
VANTIX_DEFINE(RenderSettings, ZavelEngine::Object, "ZavelEngine.dll", "ZavelEngine", "RenderSettings", kTypePublic | kTypeSealed) {}
VANTIX_DEFINE_STRUCT(SortingLayer, "ZavelEngine.dll", "ZavelEngine", "SortingLayer") {}
VANTIX_DEFINE(GL, System::Object, "ZavelEngine.dll", "ZavelEngine", "GL", kTypePublic | kTypeSealed) {}
VANTIX_DEFINE(Gizmos, System::Object, "ZavelEngine.dll", "ZavelEngine", "Gizmos", kTypePublic | kTypeSealed) {}

// Enters the types defined above into the runtime. A new VANTIX_DEFINE needs a matching line here.
// Base types stand before the types derived from them, as with Renderer before MeshRenderer and
// Texture before Texture2D, an order worth keeping when lines are added.
void RegisterZavelEngineRenderingClasses()
{
    RegisterManagedClass<Shader>();
    RegisterManagedClass<Material>();
    RegisterManagedClass<Mesh>();
    RegisterManagedClass<MeshFilter>();
    RegisterManagedClass<Renderer>();
    RegisterManagedClass<MeshRenderer>();
    RegisterManagedClass<Texture>();
    RegisterManagedClass<TextureFormat>();
    RegisterManagedClass<Texture2D>();
    RegisterManagedClass<RenderTexture>();
    RegisterManagedClass<ImageEffectOpaque>();
    RegisterManagedClass<ImageEffectTransformsToLDR>();
    RegisterManagedClass<FlareLayer>();
    RegisterManagedClass<Skybox>();
    RegisterManagedClass<RenderSettings>();
    RegisterManagedClass<Graphics>();
    RegisterManagedClass<SortingLayer>();
    RegisterManagedClass<GL>();
    RegisterManagedClass<Gizmos>();
    RegisterManagedClass<MeshSubsetCombineUtility_MeshInstance>();
    RegisterManagedClass<MeshSubsetCombineUtility_SubMeshInstance>();
    RegisterManagedClass<StaticBatchingUtility>();
    RegisterManagedClass<StaticBatchCombiner>();
    RegisterManagedClass<StaticBatchCombiner_BatchOrderComparer>();
    RegisterManagedClass<CullingGroupStateEvent>();
    RegisterManagedClass<BoundingSphere>();
    RegisterManagedClass<CullingGroup>();
}

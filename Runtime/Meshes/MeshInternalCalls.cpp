// The native side of ZavelEngine.Mesh and the mesh components: the internal calls the managed
// classes resolve by name. Self maps to the native object first (null or destroyed:
// NullReferenceException); data accessors of a mesh that is not readable report "Not allowed
// to ..." with the mesh's name and do nothing; getters of channel arrays return a new array on
// every call. Main thread (managed code runs there).
#include <algorithm>
#include <cstring>
#include <string>

#include "Platform/Vantix/VantixApi.h"
#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/Meshes/Mesh.h"
#include "Runtime/Meshes/MeshCombiner.h"
#include "Runtime/Math/Vector2.h"
#include "Runtime/Meshes/MeshComponents.h"
#include "Runtime/Objects/ClassRegistry.h"
#include "Runtime/Scripting/InternalCallConventions.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/Scripting/ScriptingInvocation.h"

using Scripting::BoolArg;
using Scripting::BoolResult;

namespace
{
// Call sites dereference the result at once, with no null check of their own: they rely on the
// mapping to raise the managed exception instead of handing back null.
Mesh* Self(RtObject* self) { return Scripting::ScriptingObjectToNative<Mesh>(self); }

// The mesh when scripts may reach its data, else null after the report.
Mesh* Accessible(RtObject* self, const char* what)
{
    // Guards the calls that read or write vertex and index data. Clear, the bounds accessors and
    // the two counts go through Self alone, so this check does not stand in their way.
    Mesh* mesh = Self(self);
    if (mesh->IsReadable())
        return mesh;
    // The caller's text completes the sentence, so it has to start with a verb: "access uv" for a
    // mesh named Rock gives "Not allowed to access uv on mesh 'Rock'". A null result means the
    // report is already out, and callers add no message of their own.
    std::string message = "Not allowed to ";
    message += what;
    message += " on mesh '";
    message += mesh->GetName();
    message += "'";
    ErrorString(message.c_str());
    return nullptr;
}

// Looked up by name on each call, with no cache here. The getters pass the result on unchecked,
// because NewArray turns a null class into a null array.
ScriptingClassPtr EngineClass(const char* name) { return Scripting::LookupClassByName("ZavelEngine.dll", "ZavelEngine", name); }
ScriptingClassPtr Int32Class() { return rt_class_from_name(rt_get_corlib(), "System", "Int32"); }

// A new managed array of `count` elements of the class, filled by the writer; null when the
// class is missing.
template<class T, class Fill> RtArray* NewArray(ScriptingClassPtr klass, size_t count, Fill fill)
{
    if (klass == nullptr)
        return nullptr;
    // The native size of T serves as the managed element size, so T must match the managed struct
    // byte for byte: 12 bytes of Vector3f for a Vector3, 4 bytes of uint32_t for a Color32.
    RtArray* array = Scripting::NewArray(klass, int(sizeof(T)), intptr_t(count));
    // An empty array has no element 0 to take the address of, so the writer is skipped. Writers
    // may therefore assume at least one element; they must stay within `count`, as they get only a
    // raw pointer.
    if (count != 0)
        fill(static_cast<T*>(Scripting::GetArrayElementAddress(array, 0, int(sizeof(T)))));
    return array;
}

// The elements of a caller's array (null array: null, count 0).
template<class T> const T* Elements(RtArray* array, size_t& count)
{
    // A null array and an empty one look the same to callers: null data, count 0. Otherwise the
    // pointer leads into the array's own storage, not to a copy, so it is for use during the call
    // and not for keeping.
    count = array != nullptr ? Scripting::GetArrayLengthNoCheck(array) : 0;
    return count != 0 ? static_cast<const T*>(Scripting::GetArrayElementAddress(array, 0, int(sizeof(T)))) : nullptr;
}

// A managed List<T>: its backing array (first field) and its count (second field), the count
// bounded by the array's length.
template<class T> const T* ListElements(RtObject* list, size_t& count)
{
    // Set before the null test so that a null list also leaves the caller with count 0.
    count = 0;
    if (list == nullptr)
        return nullptr;
    // These offsets tie the code to the 64-bit managed layout: the fields start 16 bytes into the
    // object, and the array reference takes 8 bytes, which puts the count at 24. A list type with
    // other leading fields would be misread.
    RtArray* items = *reinterpret_cast<RtArray**>(reinterpret_cast<char*>(list) + 16);
    const int32_t size = *reinterpret_cast<int32_t*>(reinterpret_cast<char*>(list) + 24);
    size_t length = 0;
    const T* data = Elements<T>(items, length);
    // The backing array usually has spare room past the items: a count of 5 in an array of 8 gives
    // 5. A count of 10 would be cut to 8, and a negative one becomes 0 before the cast, which
    // would otherwise turn it into a huge size.
    count = std::min(length, size_t(std::max(size, 0)));
    return count != 0 ? data : nullptr;
}

// What a refused getter returns: an empty array, so that scripts reading its length go on.
template<class T> RtArray* EmptyArray(ScriptingClassPtr klass)
{
    // The writer is empty because NewArray does not call it for a count of 0; it is there only to
    // satisfy the template.
    return NewArray<T>(klass, 0, [](T*) {});
}

RtArray* Indices(const dynamic_array<uint32_t>& indices)
{
    // Native indices are unsigned and the managed array is int[], but both are 4 bytes wide, so
    // the bits are copied unchanged. With no indices the copy is skipped and the result is an
    // empty array, not null.
    return NewArray<int32_t>(Int32Class(), indices.size(), [&](int32_t* out) { std::memcpy(out, indices.data(), indices.size() * 4); });
}

// ---- Mesh

void Icall_Mesh_Internal_Create(RtObject* self)
{
    // The order counts: the mesh gets its default values, is then tied to the managed object under
    // construction, and is activated last. The tie is what lets later calls on the same managed
    // object find this mesh through Self.
    auto* mesh = static_cast<Mesh*>(ClassRegistry::CreateObject(Mesh::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
    mesh->SetDefaultValues();
    Scripting::ConnectWrapperToObject(self, mesh);
    mesh->PostLoadActivate(4);
}

// No readability check is made here, so the call reaches a mesh whose data scripts may not access.
void Icall_Mesh_Clear(RtObject* self, int32_t keepVertexLayout) { Self(self)->Clear(BoolArg(keepVertexLayout)); }
int32_t Icall_Mesh_get_canAccess(RtObject* self) { return BoolResult(Self(self)->IsReadable()); }
// Bounds travel through pointers in both directions, the getter writing into storage that the
// managed caller provides.
void Icall_Mesh_INTERNAL_get_bounds(RtObject* self, AABB* out) { *out = Self(self)->GetBounds(); }
void Icall_Mesh_INTERNAL_set_bounds(RtObject* self, const AABB* bounds) { Self(self)->SetBounds(*bounds); }
int32_t Icall_Mesh_get_vertexCount(RtObject* self) { return int32_t(Self(self)->GetVertexCount()); }
int32_t Icall_Mesh_get_subMeshCount(RtObject* self) { return int32_t(Self(self)->GetSubMeshCount()); }
// Only the mapping runs: a null or destroyed mesh still raises the exception, and a live one is
// left as it is.
void Icall_Mesh_Optimize(RtObject* self) { Self(self); }

void Icall_Mesh_RecalculateBounds(RtObject* self)
{
    if (Mesh* mesh = Accessible(self, "call RecalculateBounds()"))
        mesh->RecalculateBounds();
}

void Icall_Mesh_RecalculateNormals(RtObject* self)
{
    if (Mesh* mesh = Accessible(self, "call RecalculateNormals()"))
        mesh->RecalculateNormals();
}

void Icall_Mesh_MarkDynamic(RtObject* self)
{
    // Unlike its neighbours this one stays silent: on a mesh that is not readable the request is
    // dropped without a report.
    Mesh* mesh = Self(self);
    if (mesh->IsReadable())
        mesh->MarkDynamic();
}

RtArray* Icall_Mesh_get_vertices(RtObject* self)
{
    Mesh* mesh = Accessible(self, "access vertices");
    if (mesh == nullptr)
        return EmptyArray<Vector3f>(EngineClass("Vector3"));
    // The count depends on the channel: a mesh that lacks it yields an empty array rather than one
    // zero per vertex. The same rule holds in the normal, tangent, uv and color getters.
    const size_t count = mesh->GetVertexData().HasChannel(kShaderChannelVertex) ? mesh->GetVertexCount() : 0;
    // The mesh writes straight into the new managed array, with no buffer in between. Capturing by
    // reference works because NewArray runs the writer before it returns.
    return NewArray<Vector3f>(EngineClass("Vector3"), count, [&](Vector3f* out) { mesh->GetVertices(out); });
}

void SetVertices(RtObject* self, const Vector3f* data, size_t count)
{
    // Both the array setter and the list setter end here, so the readability check exists once. It
    // comes after the elements have been located, which only reads the managed side. Null data
    // with count 0 is still handed to the mesh.
    if (Mesh* mesh = Accessible(self, "access vertices"))
        mesh->SetVertices(data, count);
}
void Icall_Mesh_set_vertices(RtObject* self, RtArray* values)
{
    size_t n = 0;
    const Vector3f* v = Elements<Vector3f>(values, n);
    SetVertices(self, v, n);
}
void Icall_Mesh_SetVerticesInternal(RtObject* self, RtObject* list)
{
    size_t n = 0;
    // Only the list's items are passed, not the spare capacity of its backing array.
    const Vector3f* v = ListElements<Vector3f>(list, n);
    SetVertices(self, v, n);
}

RtArray* Icall_Mesh_get_normals(RtObject* self)
{
    Mesh* mesh = Accessible(self, "access normals");
    if (mesh == nullptr)
        return EmptyArray<Vector3f>(EngineClass("Vector3"));
    const size_t count = mesh->GetVertexData().HasChannel(kShaderChannelNormal) ? mesh->GetVertexCount() : 0;
    return NewArray<Vector3f>(EngineClass("Vector3"), count, [&](Vector3f* out) { mesh->GetNormals(out); });
}
void SetNormals(RtObject* self, const Vector3f* data, size_t count)
{
    // The count is the caller's own and is not compared with the vertex count here; that is left
    // to the mesh.
    if (Mesh* mesh = Accessible(self, "access normals"))
        mesh->SetNormals(data, count);
}
void Icall_Mesh_set_normals(RtObject* self, RtArray* values)
{
    size_t n = 0;
    const Vector3f* v = Elements<Vector3f>(values, n);
    SetNormals(self, v, n);
}
void Icall_Mesh_SetNormalsInternal(RtObject* self, RtObject* list)
{
    size_t n = 0;
    const Vector3f* v = ListElements<Vector3f>(list, n);
    SetNormals(self, v, n);
}

RtArray* Icall_Mesh_get_tangents(RtObject* self)
{
    Mesh* mesh = Accessible(self, "access tangents");
    if (mesh == nullptr)
        return EmptyArray<Vector4f>(EngineClass("Vector4"));
    const size_t count = mesh->GetVertexData().HasChannel(kShaderChannelTangent) ? mesh->GetVertexCount() : 0;
    // The mesh takes tangents as plain floats, four per vertex, which is exactly one Vector4f; the
    // setter below relies on the same match.
    return NewArray<Vector4f>(EngineClass("Vector4"), count, [&](Vector4f* out) { mesh->GetTangents(reinterpret_cast<float*>(out)); });
}
void SetTangents(RtObject* self, const Vector4f* data, size_t count)
{
    // `count` stays in vertices, not floats: 10 tangents are passed as 10, though the data holds
    // 40 floats.
    if (Mesh* mesh = Accessible(self, "access tangents"))
        mesh->SetTangents(reinterpret_cast<const float*>(data), count);
}
void Icall_Mesh_set_tangents(RtObject* self, RtArray* values)
{
    size_t n = 0;
    const Vector4f* v = Elements<Vector4f>(values, n);
    SetTangents(self, v, n);
}
void Icall_Mesh_SetTangentsInternal(RtObject* self, RtObject* list)
{
    size_t n = 0;
    const Vector4f* v = ListElements<Vector4f>(list, n);
    SetTangents(self, v, n);
}

RtArray* GetUV(RtObject* self, int set)
{
    Mesh* mesh = Accessible(self, "access uv");
    if (mesh == nullptr)
        return EmptyArray<Vector2f>(EngineClass("Vector2"));
    // The uv channels are addressed by adding the set number to the first one, so set 1 (uv2)
    // tests the channel right after kShaderChannelTexCoord0.
    const size_t count = mesh->GetVertexData().HasChannel(kShaderChannelTexCoord0 + set) ? mesh->GetVertexCount() : 0;
    // Two components are requested whatever the set holds, because each array element has room for
    // exactly two floats.
    return NewArray<Vector2f>(EngineClass("Vector2"), count, [&](Vector2f* out) { mesh->GetUVs(set, reinterpret_cast<float*>(out), 2); });
}
RtArray* Icall_Mesh_get_uv(RtObject* self) { return GetUV(self, 0); }
RtArray* Icall_Mesh_get_uv2(RtObject* self) { return GetUV(self, 1); }
void SetUV(RtObject* self, int set, const float* data, int components, size_t count)
{
    // `components` is the number of floats per vertex and `count` the number of vertices: 100
    // three-component coordinates arrive as 3 and 100, with 300 floats behind the pointer.
    if (Mesh* mesh = Accessible(self, "access uv"))
        mesh->SetUVs(set, data, components, count);
}
void Icall_Mesh_set_uv(RtObject* self, RtArray* values)
{
    size_t n = 0;
    const Vector2f* v = Elements<Vector2f>(values, n);
    SetUV(self, 0, reinterpret_cast<const float*>(v), 2, n);
}
void Icall_Mesh_set_uv2(RtObject* self, RtArray* values)
{
    size_t n = 0;
    const Vector2f* v = Elements<Vector2f>(values, n);
    SetUV(self, 1, reinterpret_cast<const float*>(v), 2, n);
}
// Dimensions 2, 3 and 4 only; the count never reaches past the array.
void Icall_Mesh_SetUVsInternal(RtObject* self, RtArray* values, int32_t channel, int32_t dimension, int32_t count)
{
    // This test comes before the object is mapped, so an unsupported dimension returns silently,
    // even for a destroyed mesh.
    if (dimension < 2 || dimension > 4)
        return;
    const size_t length = values != nullptr ? Scripting::GetArrayLengthNoCheck(values) : 0;
    // The smaller of the two lengths wins: an array of 100 with count 60 gives 60, and with count
    // 150 gives 100. A negative count is raised to 0 first, since the cast would make it enormous.
    const size_t n = std::min(length, size_t(std::max(count, 0)));
    // The array arrives untyped, so its element size is derived from the dimension: 3 means 12
    // bytes. The managed side must pass a dimension that fits the array's element type, as nothing
    // here compares them.
    const float* data = n != 0 ? static_cast<const float*>(Scripting::GetArrayElementAddress(values, 0, dimension * 4)) : nullptr;
    SetUV(self, channel, data, dimension, n);
}

RtArray* Icall_Mesh_get_colors32(RtObject* self)
{
    Mesh* mesh = Accessible(self, "access colors");
    if (mesh == nullptr)
        return EmptyArray<uint32_t>(EngineClass("Color32"));
    const size_t count = mesh->GetVertexData().HasChannel(kShaderChannelColor) ? mesh->GetVertexCount() : 0;
    // One uint32_t stands for one Color32, its four bytes moved as a unit without any reordering
    // here.
    return NewArray<uint32_t>(EngineClass("Color32"), count, [&](uint32_t* out) { mesh->GetColors32(out); });
}
void SetColors32(RtObject* self, const uint32_t* data, size_t count)
{
    if (Mesh* mesh = Accessible(self, "access colors"))
        mesh->SetColors32(data, count);
}
void Icall_Mesh_set_colors32(RtObject* self, RtArray* values)
{
    size_t n = 0;
    const uint32_t* v = Elements<uint32_t>(values, n);
    SetColors32(self, v, n);
}
void Icall_Mesh_SetColors32Internal(RtObject* self, RtObject* list)
{
    size_t n = 0;
    // T is uint32_t here because only the element size matters for walking the list; the managed
    // elements are 4-byte colors.
    const uint32_t* v = ListElements<uint32_t>(list, n);
    SetColors32(self, v, n);
}

RtArray* Icall_Mesh_get_triangles(RtObject* self)
{
    Mesh* mesh = Accessible(self, "access triangles");
    if (mesh == nullptr)
        return EmptyArray<int32_t>(Int32Class());
    // Scratch storage that lives until the return; Indices copies its contents into the managed
    // array before it goes.
    dynamic_array<uint32_t> out(kMemTempAlloc);
    mesh->GetTriangles(out);
    return Indices(out);
}
void Icall_Mesh_set_triangles(RtObject* self, RtArray* values)
{
    Mesh* mesh = Accessible(self, "access triangles");
    if (mesh == nullptr)
        return;
    size_t n = 0;
    const uint32_t* v = Elements<uint32_t>(values, n);
    // Assigning the whole triangle list leaves the mesh with one sub-mesh. Without this step the
    // indices would replace sub-mesh 0 alone and any further sub-meshes would stay.
    mesh->SetSubMeshCount(1, true);
    mesh->SetIndices32(v, n, 0, kPrimitiveTriangles);
}
RtArray* Icall_Mesh_GetTriangles(RtObject* self, int32_t submesh)
{
    Mesh* mesh = Accessible(self, "call GetTriangles()");
    if (mesh == nullptr)
        return EmptyArray<int32_t>(Int32Class());
    dynamic_array<uint32_t> out(kMemTempAlloc);
    // Negative indices must be caught before the cast to size_t, where -1 would become
    // 18446744073709551615. Indices that are too large are passed on to the mesh. After the report
    // `out` is still empty, so the script receives an empty array instead of null.
    if (submesh >= 0)
        mesh->GetTriangles(out, size_t(submesh));
    else
        ErrorStringObject("Failed getting triangles. Submesh index is out of bounds.", mesh->GetInstanceID());
    return Indices(out);
}
void Icall_Mesh_SetTrianglesInternal(RtObject* self, RtObject* list, int32_t submesh)
{
    Mesh* mesh = Accessible(self, "call SetTriangles()");
    if (mesh == nullptr)
        return;
    size_t n = 0;
    const uint32_t* v = ListElements<uint32_t>(list, n);
    // A negative sub-mesh leaves the mesh unchanged. Unlike the triangles property, this call
    // replaces a single sub-mesh and does not alter the sub-mesh count here.
    if (submesh < 0)
        ErrorStringObject("Failed setting triangles. Submesh index is out of bounds.", mesh->GetInstanceID());
    else
        mesh->SetIndices32(v, n, size_t(submesh), kPrimitiveTriangles);
}
RtArray* Icall_Mesh_GetIndices(RtObject* self, int32_t submesh)
{
    Mesh* mesh = Accessible(self, "call GetIndices()");
    if (mesh == nullptr)
        return EmptyArray<int32_t>(Int32Class());
    dynamic_array<uint32_t> out(kMemTempAlloc);
    // Differs from GetTriangles in the mesh method it calls; the handling of a negative index and
    // the empty result are the same.
    if (submesh >= 0)
        mesh->GetIndices(out, size_t(submesh));
    else
        ErrorStringObject("Failed getting indices. Submesh index is out of bounds.", mesh->GetInstanceID());
    return Indices(out);
}
void Icall_Mesh_SetIndices(RtObject* self, RtArray* values, int32_t topology, int32_t submesh)
{
    Mesh* mesh = Accessible(self, "call SetIndices()");
    if (mesh == nullptr)
        return;
    size_t n = 0;
    // The managed int[] is read as unsigned, so an index of -1 reaches the mesh as 4294967295. No
    // index is checked here.
    const uint32_t* v = Elements<uint32_t>(values, n);
    if (submesh < 0)
        ErrorStringObject("Failed setting triangles. Submesh index is out of bounds.", mesh->GetInstanceID());
    else
        mesh->SetIndices32(v, n, size_t(submesh), topology);
}

RtArray* Icall_Mesh_ExtractListData(RtObject* list)
{
    // Hands out the list's own backing array, not a copy, using the same offset as ListElements.
    // Its length is the capacity: three items in a list with room for four give an array of length
    // 4, so the caller has to carry the item count separately.
    return list != nullptr ? *reinterpret_cast<RtArray**>(reinterpret_cast<char*>(list) + 16) : nullptr;
}

// The managed CombineInstance: mesh instance id, sub-mesh index, matrix (72 bytes).
struct ManagedCombineInstance
{
    // Field order and types mirror the managed struct: 4 + 4 + 16 * 4 = 72 bytes.
    int32_t meshInstanceID;
    int32_t subMeshIndex;
    float transform[16];
};
// Elements steps through the managed array by this size, so a mismatch would shift each record
// after the first.
static_assert(sizeof(ManagedCombineInstance) == 72, "the managed CombineInstance layout");

void Icall_Mesh_CombineMeshes(RtObject* self, RtArray* combine, int32_t mergeSubMeshes, int32_t useMatrices)
{
    size_t n = 0;
    const ManagedCombineInstance* in = Elements<ManagedCombineInstance>(combine, n);
    dynamic_array<CombineInstance> instances(kMemTempAlloc);
    // One native record per managed one, in the same order. A null array gives n = 0, and the
    // combine still runs with no records.
    instances.resize_initialized(n);
    for (size_t i = 0; i < n; ++i)
    {
        // Managed records name their mesh by instance id, not by reference, so each is looked up
        // here. The result goes into the record as it comes, without a check.
        instances[i].mesh = PPtr<Mesh>(in[i].meshInstanceID).Get();
        instances[i].subMeshIndex = in[i].subMeshIndex;
        // Copies 64 bytes, which requires the native matrix to keep its 16 floats in the managed
        // order.
        std::memcpy(&instances[i].transform, in[i].transform, sizeof(in[i].transform));
    }
    // The target is resolved once the records are built, right before the combine.
    Mesh* destination = Self(self);
    MeshCombiner::CombineMeshes(instances.data(), n, *destination, BoolArg(mergeSubMeshes), BoolArg(useMatrices));
}

// ---- MeshFilter

MeshFilter* Filter(RtObject* self) { return Scripting::ScriptingObjectToNative<MeshFilter>(self); }
RtObject* Icall_MeshFilter_get_sharedMesh(RtObject* self)
{
    // The filter keeps an instance id rather than a pointer, so the mesh is looked up anew on each
    // read and then mapped to its managed object.
    return Scripting::GetOrCreateScriptingObject(PPtr<Mesh>(Filter(self)->GetMeshInstanceID()).Get());
}
// The instance id the managed mesh carries, even when its native object is gone.
void Icall_MeshFilter_set_sharedMesh(RtObject* self, RtObject* mesh)
{
    MeshFilter* filter = Filter(self);
    // An id of 0 stands for no mesh. Storing the id needs no live native mesh, in contrast to
    // set_mesh below.
    filter->SetMeshInstanceID(mesh != nullptr ? Scripting::GetInstanceIDFromWrapper(mesh) : 0);
}
// The native mesh behind the managed one: a destroyed mesh stores 0.
void Icall_MeshFilter_set_mesh(RtObject* self, RtObject* mesh)
{
    MeshFilter* filter = Filter(self);
    Object* native = mesh != nullptr ? Scripting::GetCachedPtrFromWrapper(mesh) : nullptr;
    // The cast gives null both for a null pointer and for an object that is not a Mesh, so the
    // filter receives either a real mesh or nothing.
    filter->SetMesh(dynamic_cast<Mesh*>(native));
}

} // namespace

void RegisterMeshesInternalCalls()
{
    // Each key must equal the managed method's full name, "Namespace.Class::Method", character for
    // character, since the calls are resolved by name. A new internal call needs both its function
    // above and a row here.
    static const struct
    {
        const char* name;
        // The pointer type drops the signature, so the compiler cannot compare a function with its
        // managed declaration. Parameters and return types on both sides have to be kept in step
        // by hand.
        const void* fn;
    } kCalls[] = {
        {"ZavelEngine.Mesh::Internal_Create", reinterpret_cast<const void*>(&Icall_Mesh_Internal_Create)},
        {"ZavelEngine.Mesh::Clear", reinterpret_cast<const void*>(&Icall_Mesh_Clear)},
        {"ZavelEngine.Mesh::get_canAccess", reinterpret_cast<const void*>(&Icall_Mesh_get_canAccess)},
        {"ZavelEngine.Mesh::INTERNAL_get_bounds", reinterpret_cast<const void*>(&Icall_Mesh_INTERNAL_get_bounds)},
        {"ZavelEngine.Mesh::INTERNAL_set_bounds", reinterpret_cast<const void*>(&Icall_Mesh_INTERNAL_set_bounds)},
        {"ZavelEngine.Mesh::RecalculateBounds", reinterpret_cast<const void*>(&Icall_Mesh_RecalculateBounds)},
        {"ZavelEngine.Mesh::RecalculateNormals", reinterpret_cast<const void*>(&Icall_Mesh_RecalculateNormals)},
        {"ZavelEngine.Mesh::get_vertexCount", reinterpret_cast<const void*>(&Icall_Mesh_get_vertexCount)},
        {"ZavelEngine.Mesh::get_subMeshCount", reinterpret_cast<const void*>(&Icall_Mesh_get_subMeshCount)},
        {"ZavelEngine.Mesh::Optimize", reinterpret_cast<const void*>(&Icall_Mesh_Optimize)},
        {"ZavelEngine.Mesh::MarkDynamic", reinterpret_cast<const void*>(&Icall_Mesh_MarkDynamic)},
        {"ZavelEngine.Mesh::get_vertices", reinterpret_cast<const void*>(&Icall_Mesh_get_vertices)},
        {"ZavelEngine.Mesh::set_vertices", reinterpret_cast<const void*>(&Icall_Mesh_set_vertices)},
        {"ZavelEngine.Mesh::SetVerticesInternal", reinterpret_cast<const void*>(&Icall_Mesh_SetVerticesInternal)},
        {"ZavelEngine.Mesh::get_normals", reinterpret_cast<const void*>(&Icall_Mesh_get_normals)},
        {"ZavelEngine.Mesh::set_normals", reinterpret_cast<const void*>(&Icall_Mesh_set_normals)},
        {"ZavelEngine.Mesh::SetNormalsInternal", reinterpret_cast<const void*>(&Icall_Mesh_SetNormalsInternal)},
        {"ZavelEngine.Mesh::get_tangents", reinterpret_cast<const void*>(&Icall_Mesh_get_tangents)},
        {"ZavelEngine.Mesh::set_tangents", reinterpret_cast<const void*>(&Icall_Mesh_set_tangents)},
        {"ZavelEngine.Mesh::SetTangentsInternal", reinterpret_cast<const void*>(&Icall_Mesh_SetTangentsInternal)},
        {"ZavelEngine.Mesh::get_uv", reinterpret_cast<const void*>(&Icall_Mesh_get_uv)},
        {"ZavelEngine.Mesh::get_uv2", reinterpret_cast<const void*>(&Icall_Mesh_get_uv2)},
        {"ZavelEngine.Mesh::set_uv", reinterpret_cast<const void*>(&Icall_Mesh_set_uv)},
        {"ZavelEngine.Mesh::set_uv2", reinterpret_cast<const void*>(&Icall_Mesh_set_uv2)},
        {"ZavelEngine.Mesh::SetUVsInternal", reinterpret_cast<const void*>(&Icall_Mesh_SetUVsInternal)},
        {"ZavelEngine.Mesh::get_colors32", reinterpret_cast<const void*>(&Icall_Mesh_get_colors32)},
        {"ZavelEngine.Mesh::set_colors32", reinterpret_cast<const void*>(&Icall_Mesh_set_colors32)},
        {"ZavelEngine.Mesh::SetColors32Internal", reinterpret_cast<const void*>(&Icall_Mesh_SetColors32Internal)},
        {"ZavelEngine.Mesh::get_triangles", reinterpret_cast<const void*>(&Icall_Mesh_get_triangles)},
        {"ZavelEngine.Mesh::set_triangles", reinterpret_cast<const void*>(&Icall_Mesh_set_triangles)},
        {"ZavelEngine.Mesh::GetTriangles", reinterpret_cast<const void*>(&Icall_Mesh_GetTriangles)},
        {"ZavelEngine.Mesh::SetTrianglesInternal", reinterpret_cast<const void*>(&Icall_Mesh_SetTrianglesInternal)},
        {"ZavelEngine.Mesh::GetIndices", reinterpret_cast<const void*>(&Icall_Mesh_GetIndices)},
        {"ZavelEngine.Mesh::SetIndices", reinterpret_cast<const void*>(&Icall_Mesh_SetIndices)},
        {"ZavelEngine.Mesh::ExtractListData", reinterpret_cast<const void*>(&Icall_Mesh_ExtractListData)},
        {"ZavelEngine.Mesh::CombineMeshes", reinterpret_cast<const void*>(&Icall_Mesh_CombineMeshes)},
        {"ZavelEngine.MeshFilter::get_sharedMesh", reinterpret_cast<const void*>(&Icall_MeshFilter_get_sharedMesh)},
        {"ZavelEngine.MeshFilter::set_sharedMesh", reinterpret_cast<const void*>(&Icall_MeshFilter_set_sharedMesh)},
        {"ZavelEngine.MeshFilter::set_mesh", reinterpret_cast<const void*>(&Icall_MeshFilter_set_mesh)},
    };
    // Only name and address are handed over, so this has to run before managed code first calls
    // one of these methods.
    for (const auto& call : kCalls)
        Scripting::RegisterInternalCall(call.name, call.fn);
}

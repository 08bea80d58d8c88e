// Drawing from script (Graphics), static batching and culling groups: the managed halves. The
// grouping of static batches is managed code; the merge itself and all culling are the engine's.
#include "Managed/ZavelEngine/Core/WrapperCasts.h"
#include "Managed/ZavelEngine/Diagnostics/Logging.h"
#include "Managed/ZavelEngine/Input/SendMouseEvents.h"
#include "Managed/ZavelEngine/Math/Transform.h"
#include "Managed/ZavelEngine/Rendering/Rendering.h"
#include "Platform/Vantix/VantixCollections.h"
#include "Platform/Vantix/VantixDelegate.h"
#include "Platform/Vantix/VantixException.h"
#include "Platform/Vantix/VantixFormat.h"
#include "Platform/Vantix/VantixInternalCalls.h"

using namespace Vantix;

namespace ZavelEngine
{
// ---- Graphics -------------------------------------------------------------------------------
void Graphics::DrawMesh(Ref<Mesh> mesh, Vector3 position, Quaternion rotation, Ref<Material> material, int32_t layer, Ref<Camera> camera,
                        int32_t subMeshIndex)
{
    // Position and rotation are folded into one matrix with unit scale, so the mesh keeps its own
    // size. The two shadow arguments are not passed and come from the declaration's defaults.
    DrawMesh(mesh, Matrix4x4::TRS(position, rotation, Vector3(1, 1, 1)), material, layer, camera, subMeshIndex);
}
void Graphics::DrawMesh(Ref<Mesh> mesh, Matrix4x4 matrix, Ref<Material> material, int32_t layer, Ref<Camera> camera, int32_t subMeshIndex,
                        bool castShadows, bool receiveShadows)
{
    // The last three integers are the submesh index and the two shadow flags. They share one C++
    // type, so a wrong order would compile and draw with the wrong settings.
    VANTIX_ICALL(void (*)(RtObject*, const Matrix4x4*, RtObject*, int32_t, RtObject*, int32_t, int32_t, int32_t),
                 "ZavelEngine.Graphics::INTERNAL_CALL_DrawMesh(ZavelEngine.Mesh,ZavelEngine.Matrix4x4&,ZavelEngine.Material,System.Int32,"
                 "ZavelEngine.Camera,System.Int32,System.Boolean,System.Boolean)")(Raw(mesh), &matrix, Raw(material), layer,
                                                                                   reinterpret_cast<RtObject*>(camera.Get()), subMeshIndex,
                                                                                   Flag(castShadows), Flag(receiveShadows));
}

// The short form goes through the same engine call, with no material and pass -1.
void Graphics::Blit(Ref<Texture> source, Ref<RenderTexture> dest) { Blit(source, dest, nullptr, -1); }
void Graphics::Blit(Ref<Texture> source, Ref<RenderTexture> dest, Ref<Material> mat, int32_t pass)
{
    VANTIX_ICALL(void (*)(RtObject*, RtObject*, RtObject*, int32_t),
                 "ZavelEngine.Graphics::Internal_BlitMaterial(ZavelEngine.Texture,ZavelEngine.RenderTexture,ZavelEngine.Material,System.Int32)")(
        Raw(source), Raw(dest), Raw(mat), pass);
}

// ---- static batching ------------------------------------------------------------------------
using MeshInstance = MeshSubsetCombineUtility_MeshInstance;
using SubMeshInstance = MeshSubsetCombineUtility_SubMeshInstance;

Ref<Mesh> StaticBatchingUtility::InternalCombineVertices(ArrayRef<MeshInstance> meshes, StringRef meshName)
{
    return Wrap<Mesh>(VANTIX_ICALL(RtObject* (*)(RtObject*, RtObject*),
                                   "ZavelEngine.StaticBatchingUtility::InternalCombineVertices(ZavelEngine.MeshSubsetCombineUtility/"
                                   "MeshInstance[],System.String)")(reinterpret_cast<RtObject*>(meshes.Get()), Raw(meshName)));
}
void StaticBatchingUtility::InternalCombineIndices(ArrayRef<SubMeshInstance> subMeshes, Ref<Mesh> combinedMesh)
{
    // The mesh must come from InternalCombineVertices: the vertices have to be in place before
    // index lists that point into them are written.
    VANTIX_ICALL(void (*)(RtObject*, RtObject*),
                 "ZavelEngine.StaticBatchingUtility::InternalCombineIndices(ZavelEngine.MeshSubsetCombineUtility/SubMeshInstance[],"
                 "ZavelEngine.Mesh)")(reinterpret_cast<RtObject*>(subMeshes.Get()), Raw(combinedMesh));
}
void StaticBatchingUtility::Combine(ArrayRef<Ref<GameObject>> gos, Ref<GameObject> staticBatchRoot)
{
    // With false, meshes whose get_canAccess is false are left out of the batch.
    StaticBatchCombiner::Combine(gos, staticBatchRoot, false);
}

namespace
{
bool Alive(const Ref<Object>& o) { return Object::OperatorBool(o); }

// The shader test, made once per process: static storage is scanned, so it stays alive.
DelegateRef<bool(Ref<Material>)> DisablesBatchingPredicate()
{
    static DelegateRef<bool(Ref<Material>)> s_Predicate =
        System::Delegate<bool(Ref<Material>)>::From([](Ref<Material> m) { return StaticBatchCombiner::DisablesBatching(m); });
    return s_Predicate;
}
} // namespace

Ref<Renderer> StaticBatchCombiner::GetRenderer(Ref<GameObject> go)
{
    // A dead object or a missing filter gives null instead of an exception, because sorting runs
    // over the caller's raw array, before unusable entries are skipped.
    if (!Alive(go))
        return nullptr;
    Ref<MeshFilter> filter = go->GetComponent<MeshFilter>();
    if (!Alive(filter))
        return nullptr;
    return filter->GetComponent<Renderer>();
}
int32_t StaticBatchCombiner::GetMaterialId(Ref<Renderer> renderer)
{
    if (!Alive(renderer))
        return 0;
    Ref<Material> m = renderer->get_sharedMaterial();
    // Zero stands both for no renderer and for no material, so such entries share one sort key.
    return Alive(m) ? m->GetInstanceID() : 0;
}
int32_t StaticBatchCombiner::GetLightmapIndex(Ref<Renderer> renderer) { return Alive(renderer) ? renderer->get_lightmapIndex() : -1; }
bool StaticBatchCombiner::DisablesBatching(Ref<Material> material)
{
    if (!Alive(material))
        return false;
    Ref<Shader> shader = material->get_shader();
    return Alive(shader) && shader->get_disableBatching();
}
// Material id decides first, then lightmap index: material 10 with lightmap 3 sorts before
// material 12 with lightmap 0. Ids are compared with < and not subtracted, since a difference of
// two int32_t values could overflow.
int32_t StaticBatchCombiner::CompareForBatching(Ref<GameObject> a, Ref<GameObject> b)
{
    if (a.Get() == b.Get())
        return 0;
    Ref<Renderer> ra = GetRenderer(a), rb = GetRenderer(b);
    const int32_t ma = GetMaterialId(ra), mb = GetMaterialId(rb);
    if (ma != mb)
        return ma < mb ? -1 : 1;
    const int32_t la = GetLightmapIndex(ra), lb = GetLightmapIndex(rb);
    return la < lb ? -1 : (la > lb ? 1 : 0);
}

void StaticBatchCombiner::Combine(ArrayRef<Ref<GameObject>> gos, Ref<GameObject> staticBatchRoot, bool isEditorPostprocessScene)
{
    if (gos.Get() == nullptr)
        Throw<System::ArgumentNullException>("array");
    // Without a living root the matrix stays identity and vertices end up in world space. With
    // one, they end up in the root's local space.
    Matrix4x4 batchMatrix = Matrix4x4::GetIdentity();
    Ref<Transform> rootTransform;
    if (Alive(staticBatchRoot))
    {
        rootTransform = staticBatchRoot->get_transform();
        batchMatrix = rootTransform->get_worldToLocalMatrix();
    }
    ListRef<MeshInstance> meshes = New<List<MeshInstance>>();
    ListRef<SubMeshInstance> subsets = New<List<SubMeshInstance>>();
    ListRef<Ref<GameObject>> subsetGOs = New<List<Ref<GameObject>>>();
    int32_t batchIndex = 0;
    int32_t verticesInBatch = 0;

    // Sorted in place: the caller's array is left in batch order.
    Ref<StaticBatchCombiner_BatchOrderComparer> order = New<StaticBatchCombiner_BatchOrderComparer>();
    // The comparison turns a three-way result into the strict less-than a sort needs. Equal keys
    // keep the caller's order, since the sort is stable.
    StableSortScanned(gos->Data(), gos->Length(),
                      [order](const Ref<GameObject>& a, const Ref<GameObject>& b) { return order->Compare(a, b) < 0; });

    for (int32_t i = 0; i < gos->Length(); ++i)
    {
        Ref<GameObject> go = (*gos)[i];
        if (!Alive(go))
            continue;
        Ref<MeshFilter> filter = go->GetComponent<MeshFilter>();
        if (!Alive(filter))
            continue;
        Ref<Mesh> mesh = filter->get_sharedMesh();
        if (!Alive(mesh) || (!isEditorPostprocessScene && !mesh->get_canAccess()))
            continue;
        Ref<Renderer> renderer = filter->GetComponent<Renderer>();
        // A nonzero batch index means the renderer already belongs to a static batch, so a
        // repeated call does not merge it twice.
        if (!Alive(renderer) || !renderer->get_enabled() || renderer->get_staticBatchIndex() != 0)
            continue;
        ArrayRef<Ref<Material>> materials = renderer->get_sharedMaterials();
        DelegateRef<bool(Ref<Material>)> disablesBatching = DisablesBatchingPredicate();
        bool disabled = false;
        // One material that disables batching excludes the whole renderer, and the loop stops at
        // the first one found.
        for (int32_t m = 0; m < materials->Length() && !disabled; ++m)
            disabled = disablesBatching->Invoke((*materials)[m]);
        if (disabled)
            continue;

        const int32_t vertexCount = mesh->get_vertexCount();
        // The check comes before the mesh is added, so the full batch is closed without it. Were
        // the limit 1000, with 900 vertices gathered, a mesh of 200 would close the batch and
        // start the next at offset 0. A mesh that exceeds the limit alone is still added, to a
        // fresh batch.
        if (verticesInBatch + vertexCount > kMaxVerticesInBatch)
        {
            MakeBatch(meshes, subsets, subsetGOs, rootTransform, batchIndex++);
            meshes->Clear();
            subsets->Clear();
            subsetGOs->Clear();
            verticesInBatch = 0;
        }

        MeshInstance record;
        record.meshInstanceID = mesh->GetInstanceID();
        record.rendererInstanceID = renderer->GetInstanceID();
        Ref<MeshRenderer> meshRenderer = renderer.TryAs<MeshRenderer>();
        Ref<Mesh> streams = meshRenderer != nullptr ? meshRenderer->get_additionalVertexStreams() : nullptr;
        record.additionalStreamsMeshID = Alive(streams) ? streams->GetInstanceID() : 0;
        // The right-hand matrix applies first: mesh space to world space, then world space to root
        // space. Swapping the factors would misplace the vertices.
        record.transform = batchMatrix * filter->get_transform()->get_localToWorldMatrix();
        record.lightmapScaleOffset = renderer->get_lightmapScaleOffset();
        record.realtimeLightmapScaleOffset = renderer->get_realtimeLightmapScaleOffset();
        meshes->Add(record);

        const int32_t subMeshCount = mesh->get_subMeshCount();
        // Surplus materials are cut from the renderer itself, a change that outlasts the batching.
        // With 5 materials and 3 submeshes, the first 3 stay.
        if (subMeshCount < materials->Length())
        {
            Debug::LogWarning(Format("Mesh has more materials ({0}) than subsets ({1})", materials->Length(), subMeshCount),
                              renderer);
            ArrayRef<Ref<Material>> trimmed = System::Array<Ref<Material>>::New(subMeshCount);
            for (int32_t j = 0; j < subMeshCount; ++j)
                (*trimmed)[j] = (*renderer->get_sharedMaterials())[j];
            renderer->set_sharedMaterials(trimmed);
            materials = trimmed;
        }
        // The smaller count wins: 2 materials on 4 submeshes give 2 subsets, and the other
        // submeshes are not drawn from the batch.
        const int32_t count = materials->Length() < subMeshCount ? materials->Length() : subMeshCount;
        for (int32_t j = 0; j < count; ++j)
        {
            SubMeshInstance subset;
            subset.meshInstanceID = filter->get_sharedMesh()->GetInstanceID();
            // Subsets of one mesh share the offset where its vertices begin. After a first mesh of
            // 100 vertices, the second has offset 100, so the running total may grow only after
            // this loop.
            subset.vertexOffset = verticesInBatch;
            subset.gameObjectInstanceID = go->GetInstanceID();
            subset.subMeshIndex = j;
            subset.transform = record.transform;
            subsets->Add(subset);
            subsetGOs->Add(go);
        }
        verticesInBatch += vertexCount;
    }
    // The loop closes a batch only on overflow, so the last one is still pending here.
    MakeBatch(meshes, subsets, subsetGOs, rootTransform, batchIndex);
}

void StaticBatchCombiner::MakeBatch(ListRef<MeshInstance> meshes, ListRef<SubMeshInstance> subsets, ListRef<Ref<GameObject>> subsetGOs,
                                    Ref<Transform> staticBatchRootTransform, int32_t batchIndex)
{
    // Merging one mesh gains nothing, so its object keeps its mesh and renderer state. The empty
    // lists of an empty input array end here too.
    if (meshes->Count() < 2)
        return;
    ArrayRef<MeshInstance> meshArray = meshes->ToArray();
    ArrayRef<SubMeshInstance> subsetArray = subsets->ToArray();
    StringRef name = Format("Combined Mesh (root: {0})", Alive(staticBatchRootTransform) ? staticBatchRootTransform->get_name() : Str("scene"));
    // The first batch has no number and index 1 gets the suffix 2. Numbers can skip, because
    // Combine advances the index even when this method returned early.
    if (batchIndex > 0)
        name = Format("{0} {1}", name, batchIndex + 1);
    Ref<Mesh> combined = StaticBatchingUtility::InternalCombineVertices(meshArray, name);
    StaticBatchingUtility::InternalCombineIndices(subsetArray, combined);
    for (int32_t i = 0; i < subsetArray->Length(); ++i)
    {
        // The two lists were filled in step, so index i names the same subset in both. An object
        // with three subsets comes up three times.
        Ref<GameObject> go = (*subsetGOs)[i];
        Ref<Component> filterComponent = go->GetComponent<MeshFilter>();
        if (filterComponent == nullptr)
            Throw<System::NullReferenceException>("");
        filterComponent.As<MeshFilter>()->set_sharedMesh(combined);
        Ref<Renderer> renderer = go->GetComponent<Renderer>();
        if (renderer == nullptr)
            Throw<System::NullReferenceException>("");
        // The first argument is the submesh's place in the source mesh, the second its place in
        // the combined mesh.
        renderer->SetSubsetIndex((*subsetArray)[i].subMeshIndex, i);
        renderer->set_staticBatchRootTransform(staticBatchRootTransform);
        // Combine admits enabled renderers only, so setting true alone would change nothing. Going
        // through false makes a real off and on after the mesh swap.
        renderer->set_enabled(false);
        renderer->set_enabled(true);
        // The streams' mesh id already went into the vertex merge, so the renderer drops its
        // separate copy.
        if (Ref<MeshRenderer> meshRenderer = renderer.TryAs<MeshRenderer>(); meshRenderer != nullptr)
            meshRenderer->set_additionalVertexStreams(nullptr);
    }
}

// ---- culling groups -------------------------------------------------------------------------
Ref<CullingGroup> CullingGroup::Create()
{
    Ref<CullingGroup> g = New<CullingGroup>();
    // The managed object has to exist first, because the engine's Init works on it.
    VANTIX_ICALL(void (*)(CullingGroup*), "ZavelEngine.CullingGroup::Init(System.Object)")(g.Get());
    return g;
}
void CullingGroup::Dispose() { VANTIX_ICALL(void (*)(CullingGroup*), "ZavelEngine.CullingGroup::Dispose()")(this); }
void CullingGroup::FinalizerFailure() { VANTIX_ICALL(void (*)(CullingGroup*), "ZavelEngine.CullingGroup::FinalizerFailure()")(this); }
void CullingGroup::Finalize()
{
    // A group whose nativeGroup is still nonzero when it is collected takes the failure path; with
    // zero there is nothing to do.
    if (nativeGroup != 0)
        FinalizerFailure();
}
void CullingGroup::SetBoundingSpheres(ArrayRef<BoundingSphere> spheres)
{
    VANTIX_ICALL(void (*)(CullingGroup*, RtObject*), "ZavelEngine.CullingGroup::SetBoundingSpheres(ZavelEngine.BoundingSphere[])")(
        this, reinterpret_cast<RtObject*>(spheres.Get()));
}
void CullingGroup::SetBoundingSphereCount(int32_t count)
{
    // The count is set apart from the array and is not derived from its length.
    VANTIX_ICALL(void (*)(CullingGroup*, int32_t), "ZavelEngine.CullingGroup::SetBoundingSphereCount(System.Int32)")(this, count);
}
void CullingGroup::set_targetCamera(Ref<Camera> camera)
{
    VANTIX_ICALL(void (*)(CullingGroup*, RtObject*), "ZavelEngine.CullingGroup::set_targetCamera(ZavelEngine.Camera)")(
        this, reinterpret_cast<RtObject*>(camera.Get()));
}
// The callback is read again before each record: a callback may clear it.
void CullingGroup::SendEvents(intptr_t eventsPtr, int32_t count)
{
    if (onStateChanged == nullptr || count <= 0)
        return;
    // The pointer is read as count records in a row, so the struct's layout must match the
    // engine's exactly.
    const auto* records = reinterpret_cast<const CullingGroupStateEvent*>(eventsPtr);
    for (int32_t i = 0; i < count; ++i)
    {
        // No callback on entry means a quiet return, but one cleared midway throws: with 3 records
        // and a callback that clears itself on the first, the second pass ends in the exception.
        StateChangedCallback callback = onStateChanged;
        if (callback == nullptr)
            Throw<System::NullReferenceException>("");
        callback->Invoke(records[i]);
    }
}
} // namespace ZavelEngine

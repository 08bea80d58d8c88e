/*
 * Deforms a mesh by its bones and blend shapes, on the device where possible and otherwise on the
 * CPU. Renderers that are visible, enabled and active sit in a linked list, which
 * UpdateAllSkinnedMeshes walks on each call. Bone matrices come from the bone transforms or, when
 * there are none, from an Animator bound by bone name hashes. The skinning paths first refresh the
 * cached mesh pointer, on which the channel count and the Animator binding depend. CPU results
 * stay in m_SkinnedVertices, where the cloth path reads them.
 */
#include "Runtime/Meshes/SkinnedMeshRenderer.h"

#include <algorithm>
#include <cstring>

#include "Runtime/Animation/AnimationModule.h"
#include "Runtime/Animation/Animator.h"
#include "Runtime/Core/Hash/Crc32.h"
#include "Runtime/Core/Jobs/JobTypes.h"
#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/Core/Memory/MemoryManager.h"
#include "Runtime/Meshes/BlendShapeBinding.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Meshes/MeshRenderingData.h"
#include "Runtime/Meshes/MeshSkinning.h"
#include "Runtime/Objects/ClassRegistry.h"
#include "Runtime/Objects/MessageHandler.h"
#include "Runtime/Objects/NativeMessages.h"
#include "Runtime/Objects/TransferEntryPoints.h"
#include "Runtime/Objects/Transform.h"
#include "Runtime/Physics/Cloth.h"
#include "Runtime/Serialization/SafeReadTransfer.h"

ZAVEL_IMPLEMENT_CLASS(SkinnedMeshRenderer)
ZAVEL_IMPLEMENT_TRANSFER_ENTRY_POINTS(SkinnedMeshRenderer)

namespace
{
// The renderers skinned each frame. Main thread.
MeshUserNode s_VisibleList;

// The list is a ring whose head links to itself when empty, set up on first use. Walks therefore
// end on reaching the head, and inserting needs no null checks.
MeshUserNode& VisibleList()
{
    if (s_VisibleList.next == nullptr)
        s_VisibleList.next = s_VisibleList.prev = &s_VisibleList;
    return s_VisibleList;
}
} // namespace

SkinnedMeshRenderer::SkinnedMeshRenderer(MemLabelId label) : Component(label)
{
    // The back pointers lead from a list node to its renderer; UpdateAllSkinnedMeshes reads the
    // instance ID through them.
    m_MeshNode.user = this;
    m_ListNode.user = this;
}

void SkinnedMeshRenderer::InitializeClass()
{
    RegisterRenamedField("SkinnedMeshRenderer", "m_LodMesh", "m_Mesh");
    RegisterMessageHandler(kClassID, kOnDidModifyMeshDelete, &OnMeshDeleted, kOnDidModifyMeshDelete.parameterKind);
    RegisterMessageHandler(kClassID, kOnDidModifyMesh, &OnMeshModified, kOnDidModifyMesh.parameterKind);
    RegisterBlendshapePropertyBinding();
}

void SkinnedMeshRenderer::CleanupClass()
{
    UnregisterBlendshapePropertyBinding();
}

void SkinnedMeshRenderer::SetDefaultValues()
{
    Super::SetDefaultValues();
    m_Quality = 0;
    m_UpdateWhenOffscreen = false;
    m_AABB = AABB();
}

// With the channel count at 0, weight reads give 0 and writes are refused until a mesh is cached
// again. The stored weights are kept.
void SkinnedMeshRenderer::OnMeshDeleted(void* receiver, int, MessageData&)
{
    auto* r = static_cast<SkinnedMeshRenderer*>(receiver);
    r->m_CachedMesh = nullptr;
    r->m_BlendShapeChannelCount = 0;
}

void SkinnedMeshRenderer::PostLoadActivate(int mode)
{
    Super::PostLoadActivate(mode);
    RefreshCachedMesh();
    UpdateVisibleListMembership();
}

void SkinnedMeshRenderer::CleanupBeforeDelete()
{
    // The cloth keeps a pointer to this renderer: it lets go of its kit cloth first.
    if (m_Cloth != nullptr)
        m_Cloth->Release();
    m_Cloth = nullptr;
    // Both nodes leave their lists before the object goes, or the mesh's user list and the visible
    // list would point into freed memory.
    m_MeshNode.Unlink();
    m_ListNode.Unlink();
    ReleaseAnimatorBinding();
    m_CachedMesh = nullptr;
    if (GfxDevice* device = GetUncheckedGfxDevice())
    {
        if (m_SkinnedVertexBuffer != nullptr)
            device->DeleteBuffer(m_SkinnedVertexBuffer);
        if (m_PoseBuffer != nullptr)
            device->DeleteGPUSkinPoseBuffer(m_PoseBuffer);
    }
    m_SkinnedVertexBuffer = nullptr;
    m_PoseBuffer = nullptr;
    Super::CleanupBeforeDelete();
}

void SkinnedMeshRenderer::SetMesh(Mesh* mesh)
{
    m_Mesh = PPtr<Mesh>(mesh);
    RefreshCachedMesh();
}

// Brings the cached pointer in line with m_Mesh. When the mesh changes, the user node moves from
// the old mesh to the new one, so that notices about the new mesh reach this renderer.
void SkinnedMeshRenderer::RefreshCachedMesh()
{
    Mesh* mesh = m_Mesh.Get();
    if (mesh != m_CachedMesh)
    {
        m_CachedMesh = mesh;
        m_MeshNode.Unlink();
        if (mesh != nullptr)
            mesh->AddObjectUser(m_MeshNode);
        // The mapping names the old mesh's bones.
        ReleaseAnimatorBinding();
    }
    // Set even when the pointer is unchanged, because the same mesh may have gained or lost
    // blend-shape channels.
    m_BlendShapeChannelCount = m_CachedMesh != nullptr ? int32_t(m_CachedMesh->GetBlendShapes().channels.size()) : 0;
}

// The order counts: bone i is paired with bind pose i of the mesh.
void SkinnedMeshRenderer::SetBones(Transform* const* bones, size_t count)
{
    m_Bones.clear();
    for (size_t i = 0; i < count; ++i)
        m_Bones.push_back(PPtr<Transform>(bones[i]));
}

// Falls back to the Transform of the renderer's own game object, and gives null when there is no
// game object.
Transform* SkinnedMeshRenderer::GetRootBone() const
{
    if (Transform* root = m_RootBone.Get())
        return root;
    GameObject* go = GetGameObjectPtr();
    return go != nullptr ? static_cast<Transform*>(go->GetComponentDerivedFrom(Transform::kClassID)) : nullptr;
}

float SkinnedMeshRenderer::GetBlendShapeWeight(int index) const
{
    // The weight list may be shorter than the channel count, since it grows on the first write;
    // channels not yet written read as 0.
    if (index < 0 || size_t(index) >= m_BlendShapeWeights.size() || index >= m_BlendShapeChannelCount)
        return 0.0f;
    return m_BlendShapeWeights[size_t(index)];
}

void SkinnedMeshRenderer::SetBlendShapeWeight(int index, float value)
{
    if (index < 0 || index >= m_BlendShapeChannelCount)
    {
        ErrorStringMsg("Array index (%d) is out of bounds (size=%d)", index, m_BlendShapeChannelCount);
        return;
    }
    // The first write makes room for the full channel count: setting channel 3 of 5 creates five
    // weights, the other four at 0.
    if (m_BlendShapeWeights.size() < size_t(m_BlendShapeChannelCount))
        m_BlendShapeWeights.resize_initialized(size_t(m_BlendShapeChannelCount), 0.0f);
    m_BlendShapeWeights[size_t(index)] = value;
}

// Combines the inverse root matrix, the bone's world matrix and its bind pose, in that order, so
// vertices end up in the root's space. Returns false when not one bone transform was found; out
// has been written by then, and the callers replace it with the bind poses.
bool SkinnedMeshRenderer::CalculateSkinMatrices(Matrix4x4f* out, int count)
{
    if (m_CachedMesh == nullptr || count < 1 || size_t(count) > m_Bones.size() ||
        size_t(count) > m_CachedMesh->GetSharedData().m_BindPose.size())
        return false;
    Transform* root = GetRootBone();
    Matrix4x4f rootInverse;
    if (root != nullptr)
        rootInverse = root->GetWorldToLocalMatrixNoScale();
    bool found = false;
    for (int i = 0; i < count; ++i)
    {
        Matrix4x4f bone;
        if (Transform* t = m_Bones[size_t(i)].Get())
        {
            bone = t->GetLocalToWorldMatrix();
            found = true;
        }
        Matrix4x4f tmp;
        MultiplyMatrix4x4(rootInverse, bone, tmp);
        MultiplyMatrix4x4(tmp, m_CachedMesh->GetSharedData().m_BindPose[size_t(i)], out[i]);
    }
    return found;
}

// Skins on the CPU into m_SkinnedVertices. It gathers the inputs in a SkinMeshInfo that borrows
// pointers from the mesh and from this renderer, runs the deformation and frees the record before
// returning.
bool SkinnedMeshRenderer::SkinNow()
{
    RefreshCachedMesh();
    Mesh* mesh = m_CachedMesh;
    if (mesh == nullptr || mesh->GetSubMeshCount() == 0)
        return false;
    const VertexData& vd = mesh->GetVertexData();
    // The deformation is given stream 0 alone, so positions must be floats in that stream.
    if (vd.GetDataPtr() == nullptr || vd.GetChannel(kShaderChannelVertex).format != kChannelFormatFloat ||
        vd.GetChannel(kShaderChannelVertex).stream != 0)
        return false;
    SharedMeshData& shared = mesh->GetSharedData();
    int bones = int(shared.m_BindPose.size());
    if (bones > 0 && !mesh->CheckBoneIndices(bones))
    {
        ErrorStringObject("Bone influences do not match bones.", GetInstanceID());
        return false;
    }
    // Without bone transforms the bones come from the Animator; without a binding the mesh is
    // drawn unskinned.
    const bool animatorPath = m_Bones.empty() && bones > 0 && !shared.m_Skin.empty() && (IsBoundToAnimator() || BindToAnimator());
    // Zero bones still leads to a deformation pass, so blend shapes work on a mesh without a skin
    // or a bone source.
    if (shared.m_Skin.empty() || (m_Bones.empty() && !animatorPath))
        bones = 0;
    int active = 0;
    // The weight list can be longer than the channel count after a change to a mesh with fewer
    // channels; the extra weights are ignored.
    const int weights = std::min<int>(int(m_BlendShapeWeights.size()), m_BlendShapeChannelCount);
    // Finds the last channel in use, not the number in use: weights 0, 0.5, 0, 0 give active = 2,
    // and channel 0 is passed along with its zero.
    for (int i = 0; i < weights; ++i)
        if (m_BlendShapeWeights[size_t(i)] > 0.0001f)
            active = i + 1;
    SkinMeshInfo* info = SkinMeshInfo::Create(bones, active);
    info->boneCount = bones;
    info->vertexCount = int(vd.GetVertexCount());
    info->inVertices = vd.GetDataPtr() + vd.GetStream(0).offset;
    // Output keeps the input's stride, so the source offsets of normals and tangents also hold in
    // the result. SkinCloth relies on this to find the normals.
    info->inStride = info->outStride = int(vd.GetStride(0));
    const ChannelInfo& n = vd.GetChannel(kShaderChannelNormal);
    const ChannelInfo& t = vd.GetChannel(kShaderChannelTangent);
    info->hasNormals = n.dimension >= 3 && n.format == kChannelFormatFloat && n.stream == 0;
    info->hasTangents = t.dimension >= 3 && t.format == kChannelFormatFloat && t.stream == 0;
    info->normalOffset = n.offset;
    info->tangentOffset = t.offset;
    if (bones > 0)
    {
        // One and two bones per vertex are taken as set; other values, such as the default 0, mean
        // four.
        const int quality = m_Quality == 1 || m_Quality == 2 ? m_Quality : 4;
        info->bonesPerVertex = quality;
        info->boneInfluences = shared.GetSkinInfluences(quality);
        const bool posed = animatorPath ? CalculateAnimatorSkinMatrices(info->boneMatrices, bones) : CalculateSkinMatrices(info->boneMatrices, bones);
        // Without a pose the bind poses alone serve as matrices, so the record never goes on with
        // unset ones.
        if (!posed)
            for (int i = 0; i < bones; ++i)
                info->boneMatrices[i] = shared.m_BindPose[size_t(i)];
    }
    if (active > 0)
    {
        std::memcpy(info->blendShapeWeights, m_BlendShapeWeights.data(), sizeof(float) * size_t(active));
        info->blendShapes = &mesh->GetBlendShapes();
    }
    // The size is vertices times stride, 3200 bytes for 100 vertices of 32. The resize may move
    // the storage, so pointers from an earlier call must not be kept.
    m_SkinnedVertices.resize_uninitialized(size_t(info->vertexCount) * size_t(info->outStride));
    info->outVertices = m_SkinnedVertices.data();
    const bool ok = DeformSkinnedMesh(*info);
    SkinMeshInfo::Free(info);
    return ok;
}

void SkinnedMeshRenderer::SetRootBone(Transform* bone)
{
    m_RootBone = PPtr<Transform>(bone);
}

// A false result means this path does not apply, and UpdateAllSkinnedMeshes then tries SkinNow.
// Cheap tests come first, before device objects are made.
bool SkinnedMeshRenderer::SkinOnDevice()
{
    RefreshCachedMesh();
    GfxDevice* device = GetUncheckedGfxDevice();
    Mesh* mesh = m_CachedMesh;
    if (device == nullptr || mesh == nullptr || mesh->GetSharedData().m_Skin.empty())
        return false;
    for (int i = 0; i < std::min<int>(int(m_BlendShapeWeights.size()), m_BlendShapeChannelCount); ++i)
        if (m_BlendShapeWeights[size_t(i)] > 0.0001f)
            return false; // blend shapes are applied on the CPU
    const int bones = int(mesh->GetSharedData().m_BindPose.size());
    // Bone transforms are required here; a renderer posed by an Animator is skinned on the CPU.
    if (bones == 0 || m_Bones.empty() || !mesh->CheckBoneIndices(bones))
        return false;
    if (m_PoseBuffer == nullptr)
        m_PoseBuffer = device->CreateGPUSkinPoseBuffer();
    if (m_PoseBuffer == nullptr)
        return false;
    const int quality = m_Quality == 1 || m_Quality == 2 ? m_Quality : 4;
    // Asked for before the mesh buffers: GetSkinBuffer already uploads pending edits, so the
    // GetMeshBuffers call below finds none left to upload and does not release this buffer.
    GfxBuffer* influences = mesh->GetSkinBuffer(quality);
    MeshBuffers buffers;
    if (influences == nullptr || !mesh->GetMeshBuffers(buffers, mesh->GetChannelMask(), nullptr, false) || buffers.streamCount == 0)
        return false;
    const VertexData& vd = mesh->GetVertexData();
    uint32_t mask = 0;
    // Bit c stands for channel c. Normals and tangents that are not floats in stream 0 are left
    // out, while a missing position bit ends the attempt.
    for (int c : {int(kShaderChannelVertex), int(kShaderChannelNormal), int(kShaderChannelTangent)})
    {
        const ChannelInfo& info = vd.GetChannel(c);
        if (info.dimension != 0 && info.stream == 0 && info.format == kChannelFormatFloat)
            mask |= 1u << c;
    }
    if ((mask & 1u) == 0)
        return false;
    // The output is packed, unlike in SkinNow: 12 bytes of position, 12 of normal and 16 of
    // tangent make 40, so 100 vertices take 4000 bytes.
    const uint32_t outStride = 12 + ((mask & (1u << kShaderChannelNormal)) ? 12 : 0) + ((mask & (1u << kShaderChannelTangent)) ? 16 : 0);
    const uint32_t size = outStride * vd.GetVertexCount();
    dynamic_array<Matrix4x4f> matrices(kMemTempAlloc);
    matrices.resize_uninitialized(size_t(bones));
    if (!CalculateSkinMatrices(matrices.data(), bones))
        for (int i = 0; i < bones; ++i)
            matrices[size_t(i)] = mesh->GetSharedData().m_BindPose[size_t(i)];
    if (m_SkinnedVertexBuffer == nullptr)
        m_SkinnedVertexBuffer = device->CreateVertexBuffer();
    // Null data sets the size without contents. It is repeated when the size changes, for example
    // when tangents come or go.
    if (m_SkinnedVertexBufferSize != size)
    {
        device->UpdateBuffer(m_SkinnedVertexBuffer, kGfxBufferUsageDynamic, 0, size, nullptr, 0);
        m_SkinnedVertexBufferSize = size;
    }
    // The matrices must be in the pose buffer before the skinning call that reads them.
    device->UpdateSkinPoseBuffer(m_PoseBuffer, matrices.data(), bones);
    device->SkinOnGPU(buffers.streams[0].buffer, influences, m_PoseBuffer, m_SkinnedVertexBuffer, int(vd.GetVertexCount()), quality, mask,
                      int(vd.GetStride(0)), true);
    return true;
}

// Cloth renderers are skipped by UpdateAllSkinnedMeshes and skinned here. The pointers passed on
// lead into m_SkinnedVertices and hold until the next CPU skinning.
bool SkinnedMeshRenderer::SkinCloth()
{
    if (m_Cloth == nullptr || !SkinNow())
        return false;
    const VertexData& vd = m_CachedMesh->GetVertexData();
    const ChannelInfo& n = vd.GetChannel(kShaderChannelNormal);
    const bool normals = n.dimension >= 3 && n.format == kChannelFormatFloat && n.stream == 0;
    m_Cloth->UpdateFromSkinning(m_SkinnedVertices.data(), normals ? m_SkinnedVertices.data() + n.offset : nullptr, int(vd.GetStride(0)));
    return true;
}

// Carries the eight corners of each bone's box into root space and encloses them. When no box
// contributes, it returns false and leaves out untouched.
bool SkinnedMeshRenderer::CalculateRootLocalAABB(AABB& out)
{
    RefreshCachedMesh();
    if (m_CachedMesh == nullptr || m_Bones.empty())
        return false;
    const dynamic_array<MinMaxAABB>& boxes = m_CachedMesh->GetCachedBonesBounds();
    const size_t count = std::min(boxes.size(), m_Bones.size());
    Transform* root = GetRootBone();
    Matrix4x4f rootInverse;
    if (root != nullptr)
        rootInverse = root->GetWorldToLocalMatrixNoScale();
    MinMaxAABB result;
    for (size_t b = 0; b < count; ++b)
    {
        const MinMaxAABB& box = boxes[b];
        Transform* bone = m_Bones[b].Get();
        // Bones with an invalid box or a missing transform are left out instead of spoiling the
        // result.
        if (!box.IsValid() || bone == nullptr)
            continue;
        Matrix4x4f toRoot;
        MultiplyMatrix4x4(rootInverse, bone->GetLocalToWorldMatrix(), toRoot);
        // The three low bits of corner pick max or min for x, y and z: corner 5 is binary 101,
        // giving max x, min y, max z.
        for (int corner = 0; corner < 8; ++corner)
        {
            const Vector3f p((corner & 1) ? box.m_Max.x : box.m_Min.x, (corner & 2) ? box.m_Max.y : box.m_Min.y,
                             (corner & 4) ? box.m_Max.z : box.m_Min.z);
            result.Encapsulate(toRoot.MultiplyPoint3(p));
        }
    }
    if (!result.IsValid())
        return false;
    out = AABB::FromMinMax(result.m_Min, result.m_Max);
    return true;
}

AABB SkinnedMeshRenderer::GetLocalBounds()
{
    // The computed box replaces the stored one on request; if it cannot be computed, for example
    // without bone transforms, m_AABB still serves.
    if (m_UpdateWhenOffscreen)
    {
        AABB computed;
        if (CalculateRootLocalAABB(computed))
            return computed;
    }
    return m_AABB;
}

// ---------------------------------------------------------------------------------------------
// Animator path

bool SkinnedMeshRenderer::BindToAnimator()
{
    // The old binding goes first, so a failure further down leaves the renderer unbound rather
    // than tied to an earlier Animator.
    ReleaseAnimatorBinding();
    RefreshCachedMesh();
    Mesh* mesh = m_CachedMesh;
    IAnimation* animation = GetIAnimation();
    GameObject* go = GetGameObjectPtr();
    if (mesh == nullptr || go == nullptr)
        return false;
    const dynamic_array<uint32_t>& hashes = mesh->GetBoneNameHashes();
    // The mapping built from these hashes is later indexed like the bind poses, so there must be
    // one hash for each.
    if (hashes.size() != mesh->GetSharedData().m_BindPose.size())
    {
        ErrorStringObject("Bones do not match bindpose.", mesh->GetInstanceID());
        return false;
    }
    // The Animator of this game object or of its nearest ancestor.
    Transform* own = static_cast<Transform*>(go->GetComponentDerivedFrom(Transform::kClassID));
    Animator* animator = nullptr;
    for (Transform* t = own; t != nullptr && animator == nullptr; t = t->GetParent())
        if (GameObject* owner = t->GetGameObjectPtr())
            animator = static_cast<Animator*>(owner->GetComponentByExactClassID(Animator::kClassID));
    if (animator == nullptr || animation == nullptr || own == nullptr)
        return false;
    // Index 0 is kept when the Animator sits on this same game object; otherwise the root has to
    // be looked up by hash.
    int16_t root = 0;
    if (animator->GetGameObjectPtr() != go)
    {
        uint32_t hash = mesh->GetRootBoneNameHash();
        if (hash == 0)
        {
            // The transform path from the Animator's transform down to this renderer's.
            Transform* top = static_cast<Transform*>(animator->GetGameObjectPtr()->GetComponentDerivedFrom(Transform::kClassID));
            std::string path;
            // Built from the bottom up and without the Animator object's own name: a renderer Body
            // under Rig under the Animator gives Body, then Rig/Body.
            for (Transform* t = own; t != nullptr && t != top; t = t->GetParent())
                path = path.empty() ? std::string(t->GetName()) : std::string(t->GetName()) + "/" + path;
            hash = CrcFinish(CrcUpdate(CrcStart(), path.data(), path.size()));
        }
        if (hash == 0 || !animation->LookupBonesInAnimatorSkeleton(*animator, &hash, 1, &root))
            return false;
    }
    m_BoneMapping.resize_initialized(hashes.size(), 0);
    if (!hashes.empty() && !animation->LookupBonesInAnimatorSkeleton(*animator, hashes.data(), int32_t(hashes.size()),
                                                                   reinterpret_cast<int16_t*>(m_BoneMapping.data())))
    {
        m_BoneMapping.clear();
        return false;
    }
    m_RootSkeletonIndex = root;
    // An instance ID is stored, not a pointer, so an Animator destroyed later resolves to null. It
    // is set after both lookups have succeeded.
    m_BoundAnimator = animator->GetInstanceID();
    return true;
}

void SkinnedMeshRenderer::ReleaseAnimatorBinding()
{
    m_BoundAnimator = 0;
    m_BoneMapping.clear();
    m_RootSkeletonIndex = 0;
}

bool SkinnedMeshRenderer::CalculateAnimatorSkinMatrices(Matrix4x4f* out, int count)
{
    if (!IsBoundToAnimator() && !BindToAnimator())
        return false;
    Animator* animator = PPtr<Animator>(m_BoundAnimator).Get();
    if (animator == nullptr || m_CachedMesh == nullptr || count < 1 || size_t(count) > m_BoneMapping.size() ||
        size_t(count) > m_CachedMesh->GetSharedData().m_BindPose.size())
    {
        // A vanished Animator ends the binding, so the next attempt searches for one again.
        if (animator == nullptr)
            ReleaseAnimatorBinding();
        return false;
    }
    // The job waits for the Animator's pose; run here, after it, the fence is complete.
    if (IAnimation* animation = GetIAnimation())
        if (JobFence* fence = animation->GetAnimatorEvaluationFence(*animator))
            CompleteJobFence(*fence);
    auto* job = static_cast<SkinningMatrixJobData*>(ZAVEL_MALLOC(kMemTempJobAlloc, sizeof(SkinningMatrixJobData)));
    *job = SkinningMatrixJobData{animator, m_BoneMapping.data(), m_RootSkeletonIndex, m_CachedMesh->GetSharedData().m_BindPose.data(), false,
                                 count, out};
    SkinningMatrixJob(job); // frees the record
    return true;
}

// ---------------------------------------------------------------------------------------------
// Per-frame skinning

void SkinnedMeshRenderer::BecameVisible()
{
    m_Visible = true;
    UpdateVisibleListMembership();
}

void SkinnedMeshRenderer::BecameInvisible()
{
    m_Visible = false;
    UpdateVisibleListMembership();
}

void SkinnedMeshRenderer::SetEnabled(bool enabled)
{
    m_Enabled = enabled;
    UpdateVisibleListMembership();
}

// The one place that adds to the visible list, called after changes to visibility or the enabled
// flag and on load. When membership is already right it does nothing, so repeated calls are
// harmless.
void SkinnedMeshRenderer::UpdateVisibleListMembership()
{
    GameObject* go = GetGameObjectPtr();
    const bool listed = m_Visible && m_Enabled && go != nullptr && go->IsActiveInHierarchy();
    if (listed == m_ListNode.IsLinked())
        return;
    if (!listed)
    {
        m_ListNode.Unlink();
        return;
    }
    MeshUserNode& head = VisibleList();
    m_ListNode.next = head.next;
    m_ListNode.prev = &head;
    // The old first node must be linked back before head.next is overwritten. In an empty list
    // that node is the head itself, so its prev comes to point here.
    head.next->prev = &m_ListNode;
    head.next = &m_ListNode;
}

size_t SkinnedMeshRenderer::GetVisibleListSize()
{
    size_t n = 0;
    for (MeshUserNode* node = VisibleList().next; node != &VisibleList(); node = node->next)
        ++n;
    return n;
}

int SkinnedMeshRenderer::UpdateAllSkinnedMeshes()
{
    // A copy of the list: skinning never changes membership, but a renderer may be destroyed by
    // a callback and the walk must not follow its links.
    dynamic_array<InstanceID> renderers(kMemTempAlloc);
    for (MeshUserNode* node = VisibleList().next; node != &VisibleList(); node = node->next)
        renderers.push_back(node->user->GetInstanceID());
    int skinned = 0;
    for (InstanceID id : renderers)
    {
        // Looking the ID up again gives null for a renderer destroyed since the copy was made.
        auto* r = dynamic_cast<SkinnedMeshRenderer*>(Object::FindLiveObjectLocked(id));
        if (r == nullptr || r->m_Cloth != nullptr)
            continue;
        // The device is tried when there are bone transforms, and SkinNow takes over if it
        // declines. The count covers renderers for which one of the two succeeded.
        if ((!r->m_Bones.empty() && r->SkinOnDevice()) || r->SkinNow())
            ++skinned;
    }
    return skinned;
}

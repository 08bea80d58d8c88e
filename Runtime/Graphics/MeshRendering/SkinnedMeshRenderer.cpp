/*
 * Deforms a mesh by bone poses and blend shapes, on the device or in CPU jobs, and draws the
 * result in place of the mesh's vertex stream 0. Visible renderers sit in one global list; once a
 * frame SkinVisibleRenderers walks it, prepares a SkinMeshInfo per renderer and dispatches it,
 * cloths first. A draw that comes before that pass skins on the spot, guided by m_SkinNeeded.
 * Poses come from the bone Transforms, or from a bound Animator when the bone list is empty.
 * Fences order the Animator's pose, the skin job reading it and the release of the binding.
 */
#include "Runtime/Graphics/MeshRendering/SkinnedMeshRenderer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>

#include "Runtime/Animation/AnimationModule.h"
#include "Runtime/Animation/Animator.h"
#include "Runtime/Animation/AnimatorBindings.h"
#include "Runtime/Core/Hash/Crc32.h"
#include "Runtime/Core/Jobs/JobTypes.h"
#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/Core/Memory/MemoryManager.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Graphics/MeshRendering/BlendShapeBinding.h"
#include "Runtime/Graphics/MeshRendering/MeshRenderer.h"
#include "Runtime/Graphics/RendererIntermediate.h"
#include "Runtime/Graphics/RendererRenderNode.h"
#include "Runtime/Meshes/MeshRenderingData.h"
#include "Runtime/Meshes/MeshSkinning.h"
#include "Runtime/Meshes/SharedMeshData.h"
#include "Runtime/Objects/ClassRegistry.h"
#include "Runtime/Objects/MessageHandler.h"
#include "Runtime/Objects/NativeMessages.h"
#include "Runtime/Objects/TransferEntryPoints.h"
#include "Runtime/Objects/Transform.h"
#include "Runtime/Physics/Cloth.h"
#include "Runtime/EngineServices/Quality/QualitySettings.h"
#include "Runtime/Loading/PlayerSettings.h"
#include "Runtime/Serialization/SafeReadTransfer.h"

ZAVEL_IMPLEMENT_CLASS(SkinnedMeshRenderer)
ZAVEL_IMPLEMENT_TRANSFER_ENTRY_POINTS(SkinnedMeshRenderer)

// =====================================================================================
// [SECTION] Index
//   Life cycle, mesh and bones / Bounds / Skinning (CPU, device, for a root) / Drawing /
//   Animator binding / The visible list and the frame's passes / Cloth
// =====================================================================================

namespace
{
// Weights at or below this count as off, negative ones included, so on their own they neither
// start blending nor rule out device skinning.
constexpr float kActiveBlendShapeWeight = 0.0001f;

// The packed layout the device's skinning writes: position, then normal, then tangent.
uint32_t PackedSkinStride(uint32_t mask)
{
    // Position alone takes 12 bytes, with a normal 24, and with normal and tangent 40.
    return 12 + ((mask & (1u << kShaderChannelNormal)) ? 12 : 0) + ((mask & (1u << kShaderChannelTangent)) ? 16 : 0);
}

// The mesh's stream-0 channels when stream 0 holds exactly the packed layout, else 0.
uint32_t PackedStreamZeroMask(const VertexData& vd)
{
    uint32_t mask = 0;
    // Bytes filled by the channels accepted so far. A full layout passes with offsets 0, 12 and
    // 24; a gap or another order fails the offset test below.
    uint32_t expectedOffset = 0;
    for (int c = 0; c < kShaderChannelCount; ++c)
    {
        const ChannelInfo& info = vd.GetChannel(c);
        // Channels in other streams do not count against the layout, since the draw binds those
        // streams unchanged and replaces stream 0 alone.
        if (info.dimension == 0 || info.stream != 0)
            continue;
        const bool packable = c == kShaderChannelVertex || c == kShaderChannelNormal || c == kShaderChannelTangent;
        const int dimension = c == kShaderChannelTangent ? 4 : 3;
        if (!packable || info.format != kChannelFormatFloat || info.dimension != dimension || info.offset != expectedOffset)
            return 0;
        mask |= 1u << c;
        expectedOffset += uint32_t(dimension) * 4;
    }
    // Tangents travel only with normals.
    if ((mask & 1u) == 0 || ((mask & (1u << kShaderChannelTangent)) && !(mask & (1u << kShaderChannelNormal))))
        return 0;
    // Padding at the end of a vertex rules the layout out too: position and normal in a stride of
    // 28 instead of 24 give 0.
    return vd.GetStride(0) == PackedSkinStride(mask) ? mask : 0;
}
} // namespace

// =====================================================================================
// [SECTION] Life cycle, mesh and bones
// =====================================================================================
SkinnedMeshRenderer::SkinnedMeshRenderer(MemLabelId label) : Renderer(label, kRendererSkinnedMesh)
{
    // Both nodes are members that point back at the renderer, which is how a walk of the visible
    // list gets from a node to its owner.
    m_MeshNode.user = this;
    m_ListNode.user = this;
}

SkinnedMeshRenderer::~SkinnedMeshRenderer()
{
    // The Animator's event list must not keep this renderer.
    ReleaseAnimatorBinding();
    // The nodes live inside this object, so a list still linked to them would point into freed
    // memory.
    m_ListNode.Unlink();
    m_MeshNode.Unlink();
}

namespace
{
// What an optimized animator hierarchy needs of a skinned child: where its root bone lies.
uint32_t RootBoneHashOf(const GameObject& go)
{
    // The answer is 0 both without a skinned renderer and without a mesh. The lookup runs on the
    // game object handed in and looks neither up nor down the hierarchy.
    const auto* renderer = static_cast<const SkinnedMeshRenderer*>(go.GetComponentDerivedFrom(SkinnedMeshRenderer::kClassID));
    const Mesh* mesh = renderer != nullptr ? renderer->GetMesh() : nullptr;
    return mesh != nullptr ? mesh->GetRootBoneNameHash() : 0u;
}
}

// Installs the class-wide hooks; CleanupClass takes back the hash query and the blend-shape
// binding, so keep the two in step.
void SkinnedMeshRenderer::InitializeClass()
{
    SetSkinnedRootBoneHashQuery(&RootBoneHashOf);
    // Data stored under the field name m_LodMesh loads into m_Mesh.
    RegisterRenamedField("SkinnedMeshRenderer", "m_LodMesh", "m_Mesh");
    RegisterMessageHandler(kClassID, kOnDidModifyMeshDelete, &OnMeshDeleted, kOnDidModifyMeshDelete.parameterKind);
    RegisterMessageHandler(kClassID, kOnDidModifyMesh, &OnMeshModified, kOnDidModifyMesh.parameterKind);
    RegisterBlendshapePropertyBinding();
}

void SkinnedMeshRenderer::CleanupClass()
{
    SetSkinnedRootBoneHashQuery(nullptr);
    UnregisterBlendshapePropertyBinding();
}

void SkinnedMeshRenderer::SetDefaultValues()
{
    Super::SetDefaultValues();
    // 0 leaves the number of bones per vertex to the quality settings, as BonesPerVertex reads it.
    m_Quality = 0;
    m_UpdateWhenOffscreen = false;
    m_AABB = AABB();
}

// Drops the cached pointer but leaves the m_Mesh reference, which the next RefreshCachedMesh
// resolves again. With a channel count of 0 the blend-shape getter returns 0 and the setter
// refuses each index.
void SkinnedMeshRenderer::OnMeshDeleted(void* receiver, int, MessageData&)
{
    auto* r = static_cast<SkinnedMeshRenderer*>(receiver);
    r->m_CachedMesh = nullptr;
    r->m_BlendShapeChannelCount = 0;
    r->TransformChanged();
}

void SkinnedMeshRenderer::PostLoadActivate(int mode)
{
    // Without a device nothing is made here; CanUseGPUSkinning creates the pose buffer later if it
    // is still missing.
    if (m_PoseBuffer == nullptr)
        if (GfxDevice* device = GetUncheckedGfxDevice())
            m_PoseBuffer = device->CreateGPUSkinPoseBuffer();
    Super::PostLoadActivate(mode);
    // Resolving the mesh comes before joining the visible list, so the frame's pass meets a
    // renderer whose mesh and blend-shape count are set.
    RefreshCachedMesh();
    UpdateVisibleListMembership();
    TransformChanged();
}

// Lets go of everything that points at this renderer (cloth, mesh list, visible list, Animator
// event) before the device buffers are deleted. The pointers are cleared even without a device, so
// a second call finds nothing to free.
void SkinnedMeshRenderer::CleanupBeforeDelete()
{
    // The cloth keeps a pointer to this renderer: it lets go of its kit cloth first.
    if (m_Cloth != nullptr)
        m_Cloth->Release();
    m_Cloth = nullptr;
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
    m_SkinnedVertexBufferSize = 0;
    m_PoseBuffer = nullptr;
    Super::CleanupBeforeDelete();
}

// An inactive renderer takes no part in the frame's skinning. The Animator binding is not restored
// on activation: the next skinning or bounds calculation that needs a pose binds again.
void SkinnedMeshRenderer::Deactivate(int operation)
{
    Super::Deactivate(operation);
    m_ListNode.Unlink();
    ReleaseAnimatorBinding();
}

void SkinnedMeshRenderer::SetMesh(Mesh* mesh)
{
    m_Mesh = PPtr<Mesh>(mesh);
    RefreshCachedMesh();
}

// Follows the m_Mesh reference to the live mesh and, when it changed, moves the user node to the
// new mesh, asks for new skinning and bounds, and drops the Animator mapping. Skinning, bounds and
// drawing call it first, so they work on the current mesh.
void SkinnedMeshRenderer::RefreshCachedMesh()
{
    Mesh* mesh = m_Mesh.Get();
    if (mesh != m_CachedMesh)
    {
        // Set before the rest because SkinClothNow below comes back here through PrepareSkin: the
        // nested call must find no change, or it would recurse.
        m_CachedMesh = mesh;
        m_MeshNode.Unlink();
        if (mesh != nullptr)
            mesh->AddObjectUser(m_MeshNode);
        m_SkinNeeded = true;
        TransformChanged();
        // The mapping names the old mesh's bones.
        ReleaseAnimatorBinding();
        if (m_Cloth != nullptr)
            SkinClothNow();
    }
    // Read on each call and not just on a change, since the same mesh object can gain or lose
    // blend shapes.
    m_BlendShapeChannelCount = m_CachedMesh != nullptr ? int32_t(m_CachedMesh->GetBlendShapes().channels.size()) : 0;
}

// The order must match the mesh's bind poses, because bone i is multiplied by bind pose i. An
// empty list is meaningful: it switches posing to the Animator.
void SkinnedMeshRenderer::SetBones(Transform* const* bones, size_t count)
{
    m_Bones.clear();
    for (size_t i = 0; i < count; ++i)
        m_Bones.push_back(PPtr<Transform>(bones[i]));
    m_SkinNeeded = true;
    TransformChanged();
}

void SkinnedMeshRenderer::SetRootBone(Transform* bone)
{
    m_RootBone = PPtr<Transform>(bone);
    TransformChanged();
}

// Falls back to the renderer's own Transform, and is null only when that is missing as well. The
// renderer's matrix, the skin matrices and the cloth's bounds all use this choice, so they share
// one space.
Transform* SkinnedMeshRenderer::GetRootBone() const
{
    if (Transform* root = m_RootBone.Get())
        return root;
    GameObject* go = GetGameObjectPtr();
    return go != nullptr ? static_cast<Transform*>(go->GetComponentDerivedFrom(Transform::kClassID)) : nullptr;
}

float SkinnedMeshRenderer::GetBlendShapeWeight(int index) const
{
    // Two limits are needed: the weight array stays short until the first write, and it can be
    // longer than the channel count after a change to a mesh with fewer shapes.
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
    // Grows to the full channel count at once, filled with zeros: with 5 channels, a first write
    // to index 3 leaves 0, 0, 0, value, 0. A longer array is not cut.
    if (m_BlendShapeWeights.size() < size_t(m_BlendShapeChannelCount))
        m_BlendShapeWeights.resize_initialized(size_t(m_BlendShapeChannelCount), 0.0f);
    m_BlendShapeWeights[size_t(index)] = value;
}

// The renderer's own setting wins; 0 defers to the quality settings, and to 4 without them. The
// result is 1, 2 or 4, so a setting of 3 skins with four bones.
int SkinnedMeshRenderer::BonesPerVertex() const
{
    int bones = m_Quality;
    if (bones == 0)
    {
        const QualitySettings* quality = GetQualitySettings();
        bones = quality != nullptr ? quality->GetCurrent().blendWeights : 4;
    }
    return bones == 1 || bones == 2 ? bones : 4;
}

bool SkinnedMeshRenderer::HasActiveBlendShapes() const
{
    // The array may be shorter or longer than the mesh's channel list, and weights beyond the
    // channels must not count.
    const int weights = std::min<int>(int(m_BlendShapeWeights.size()), m_BlendShapeChannelCount);
    for (int i = 0; i < weights; ++i)
        if (m_BlendShapeWeights[size_t(i)] > kActiveBlendShapeWeight)
            return true;
    return false;
}

// =====================================================================================
// [SECTION] Bounds
// =====================================================================================
void SkinnedMeshRenderer::SetUpdateWhenOffscreen(bool update)
{
    m_UpdateWhenOffscreen = update;
    TransformChanged();
}

void SkinnedMeshRenderer::SetLocalBounds(const AABB& bounds)
{
    // The given box replaces the computed one: with the dirty mark cleared, UpdateTransformInfo no
    // longer rebuilds m_AABB from the bones or the mesh.
    m_AABB = bounds;
    m_DirtyAABB = false;
    TransformChanged();
}

AABB SkinnedMeshRenderer::GetLocalBounds()
{
    // A pending change may still rewrite either box, so it is settled before one is chosen.
    RefreshIfDirty();
    return m_UpdateWhenOffscreen ? m_LocalAABB : m_AABB;
}

// The union of the mesh's per-bone boxes under the bone matrices (one per bind pose; a missing
// bone Transform counts as identity; without bone Transforms the Animator's pose), in `space`
// (applied after the bones' world matrices);
// false when no bone can be posed or no bone box placed.
bool SkinnedMeshRenderer::CalculateBonesAABB(const Matrix4x4f& space, AABB& out)
{
    // The mesh is resolved first because the bind-pose count and the bone boxes below must come
    // from the same mesh.
    RefreshCachedMesh();
    if (m_CachedMesh == nullptr)
        return false;
    const int count = int(m_CachedMesh->GetSharedData().m_BindPose.size());
    if (count < 1)
        return false;
    // Without bone transforms the Animator's pose gives the matrices, relative to the
    // renderer's own node.
    const bool animatorPath = m_Bones.empty();
    Transform* own = animatorPath && GetGameObjectPtr() != nullptr ? GetGameObjectPtr()->GetTransformPtr() : nullptr;
    // The Animator's matrices cannot be carried to world space without the renderer's own
    // Transform.
    if (animatorPath && own == nullptr)
        return false;
    // Up to 31 bones fit on the stack; from 32 on, the matrices come from the temporary allocator.
    Matrix4x4f onStack[31];
    dynamic_array<Matrix4x4f> onHeap(kMemTempAlloc);
    Matrix4x4f* matrices = onStack;
    if (count > 31)
    {
        onHeap.resize_uninitialized(size_t(count));
        matrices = onHeap.data();
    }
    if (!GetBoneMatrices(matrices, count))
        return false;
    // Matrices from bone Transforms are already in world space, so `space` alone is applied. The
    // Animator's are relative to the renderer's node, so that node's world matrix goes in between.
    Matrix4x4f toSpace0 = space;
    if (animatorPath)
        MultiplyMatrix4x4(space, own->GetLocalToWorldMatrixNoScale(), toSpace0);
    const dynamic_array<MinMaxAABB>& boxes = m_CachedMesh->GetCachedBonesBounds();
    const float inf = std::numeric_limits<float>::infinity();
    MinMaxAABB result;
    // Box b belongs to bone b, and the shorter of the two arrays sets the limit.
    for (size_t b = 0; b < std::min(boxes.size(), size_t(count)); ++b)
    {
        const MinMaxAABB& box = boxes[b];
        // A bone no vertex leans on keeps its empty box.
        if ((box.m_Min.x == inf && box.m_Min.y == inf && box.m_Min.z == inf) ||
            (box.m_Max.x == -inf && box.m_Max.y == -inf && box.m_Max.z == -inf))
            continue;
        Matrix4x4f toSpace;
        MultiplyMatrix4x4(toSpace0, matrices[b], toSpace);
        // Bits 0, 1 and 2 of the corner number pick the maximum of x, y and z: corner 5 is max x,
        // min y, max z. All eight corners are needed, since a rotation can make any one of them
        // the extreme.
        for (int corner = 0; corner < 8; ++corner)
        {
            const Vector3f p((corner & 1) ? box.m_Max.x : box.m_Min.x, (corner & 2) ? box.m_Max.y : box.m_Min.y,
                             (corner & 4) ? box.m_Max.z : box.m_Min.z);
            result.Encapsulate(toSpace.MultiplyPoint3(p));
        }
    }
    // When each box was skipped as empty nothing was added, and `out` is left as the caller had
    // it.
    if (!result.IsValid())
        return false;
    out = AABB::FromMinMax(result.m_Min, result.m_Max);
    return true;
}

namespace
{
// A full matrix's scale class, as the render loops read transform types: 0 unit, 1 uniform, 2
// non-uniform (axes' squared lengths within 1e-5), plus 4 when it mirrors.
int ClassifyTransformType(const Matrix4x4f& m)
{
    // Squared lengths avoid square roots and do not change the comparison: axes of length 2, 2, 2
    // give 4, 4, 4 and class 1, while 1, 1, 1.1 give 1, 1, 1.21 and class 2.
    const float sx = SqrMagnitude(m.GetAxisX()), sy = SqrMagnitude(m.GetAxisY()), sz = SqrMagnitude(m.GetAxisZ());
    const bool uniform = std::fabs(sx - sy) <= 1e-5f && std::fabs(sx - sz) <= 1e-5f;
    const bool unit = uniform && std::fabs(sx - 1.0f) <= 1e-5f;
    int type = unit ? kNoScaleTransform : uniform ? kUniformScaleTransform : kNonUniformScaleTransform;
    // A negative triple product means the axes have changed handedness: scale (1, 1, -1) gives
    // class 0 plus 4.
    if (Dot(Cross(m.GetAxisX(), m.GetAxisY()), m.GetAxisZ()) < 0.0f)
        type |= kOddNegativeScaleTransform;
    return type;
}
} // namespace

// Derives the world matrix, the transform type and both boxes from the root bone. The boxes come
// straight from the bones when off-screen updating is on and a pose exists; otherwise they come
// from m_AABB, which is rebuilt first if it is marked dirty.
void SkinnedMeshRenderer::UpdateTransformInfo()
{
    Transform* root = GetRootBone();
    if (root == nullptr)
    {
        // With an identity matrix local and world space are the same, so the stored box serves for
        // both.
        m_WorldMatrix.SetIdentity();
        m_TransformType = 0;
        m_LocalAABB = m_AABB;
        m_WorldAABB = m_AABB;
        return;
    }
    // Skinned vertices are in root space without scale, so the renderer's matrix is the root's
    // position and rotation; an unskinned mesh keeps the root's full matrix.
    Matrix4x4f full;
    const int rootType = root->GetLocalToWorldMatrix(full);
    Vector3f position;
    Quaternionf rotation;
    root->GetPositionAndRotation(position, rotation);
    Matrix4x4f tr;
    tr.SetTR(position, rotation);
    Matrix4x4f trInverse;
    Matrix4x4f::InvertFull(tr, trInverse);
    // A missing mesh counts as skinned, which lets the branches for an unskinned mesh read
    // m_CachedMesh without a null test.
    const bool skinned = m_CachedMesh == nullptr || !m_CachedMesh->GetSharedData().m_Skin.empty();
    // The type the boxes follow: the root's accumulated one, or the full matrix's own class.
    int boxType = rootType;
    // The scale-free matrix also serves a cloth, with or without bones, and a root whose type is
    // 0. Only the mirror bit of the root's type is kept, as the scale is no longer in the matrix.
    if (skinned || rootType == 0 || m_Cloth != nullptr)
    {
        m_WorldMatrix = tr;
        m_TransformType = rootType & kOddNegativeScaleTransform;
    }
    else
    {
        // Scales up the hierarchy may cancel out: the matrix says what is left.
        m_WorldMatrix = full;
        // A parent scaled by 2 over a child scaled by 0.5 leaves axes of length 1, so the class is
        // 0 although scales were involved, and the boxes then take the scale-free branch at the
        // end.
        m_TransformType = boxType = ClassifyTransformType(full);
    }
    // In the numbering of ClassifyTransformType this marks the type as non-uniform: with two or
    // four bones per vertex, 0 becomes 2 and 4 becomes 6.
    if (BonesPerVertex() != 1)
        m_TransformType |= 2;

    if (m_UpdateWhenOffscreen && skinned)
    {
        // The bones' boxes in world space; the local box is that brought back by the root's
        // position and rotation.
        AABB worldBox;
        // When the bones give no box, control falls through to the stored one instead of leaving
        // the old bounds in place.
        if (CalculateBonesAABB(Matrix4x4f(), worldBox))
        {
            m_WorldAABB = worldBox;
            m_LocalAABB = TransformAABB(worldBox, trInverse);
            return;
        }
    }
    if (m_DirtyAABB)
    {
        if (skinned)
        {
            // m_AABB is in the root's local space, scale included (as files store it).
            AABB rootBox;
            // On failure the box is emptied but the dirty mark stays, so a later update tries
            // again once the bones can be posed.
            if (CalculateBonesAABB(root->GetWorldToLocalMatrix(), rootBox))
            {
                m_AABB = rootBox;
                m_DirtyAABB = false;
            }
            else
                m_AABB = AABB();
        }
        else
        {
            m_AABB = m_CachedMesh->GetBounds();
            m_DirtyAABB = false;
        }
    }
    // m_AABB includes the root's scale but m_LocalAABB must not depend on it: the inverse of
    // position and rotation times the full matrix leaves the scale, so a root scaled by 2 turns an
    // extent of 1 into 2.
    if (boxType != 0)
    {
        Matrix4x4f toLocal;
        MultiplyMatrix4x4(trInverse, full, toLocal);
        m_WorldAABB = TransformAABB(m_AABB, full);
        m_LocalAABB = TransformAABB(m_AABB, toLocal);
    }
    else
    {
        m_LocalAABB = m_AABB;
        m_WorldAABB = TransformAABB(m_AABB, tr);
    }
}

// =====================================================================================
// [SECTION] Skinning
// =====================================================================================
bool SkinnedMeshRenderer::CalculateSkinMatrices(Matrix4x4f* out, int count)
{
    // Serves bone Transforms only: with an empty bone list, a count of 1 or more already fails the
    // size test. The Animator has its own routes.
    if (m_CachedMesh == nullptr || count < 1 || size_t(count) > m_Bones.size() ||
        size_t(count) > m_CachedMesh->GetSharedData().m_BindPose.size())
        return false;
    Transform* root = GetRootBone();
    Matrix4x4f rootInverse;
    if (root != nullptr)
        rootInverse = root->GetWorldToLocalMatrixNoScale();
    const bool found = GetBoneMatrices(out, count);
    // The product, read from the right, takes a vertex by its bind pose into the bone's space,
    // then to the world, then into the root's scale-free space, which the renderer's matrix leads
    // out of again. The temporary is needed because out[i] is both input and result.
    for (int i = 0; i < count; ++i)
    {
        Matrix4x4f tmp;
        MultiplyMatrix4x4(rootInverse, out[i], tmp);
        MultiplyMatrix4x4(tmp, m_CachedMesh->GetSharedData().m_BindPose[size_t(i)], out[i]);
    }
    return found;
}

// Gives bone poses without the bind poses, in a space that depends on the source: world space from
// bone Transforms, the renderer's own node's space from the Animator. Callers tell the two apart
// by whether m_Bones is empty.
bool SkinnedMeshRenderer::GetBoneMatrices(Matrix4x4f* out, int count)
{
    RefreshCachedMesh();
    if (out == nullptr || count < 1)
        return false;
    if (m_Bones.empty() && m_CachedMesh != nullptr && !m_CachedMesh->GetSharedData().m_BindPose.empty())
    {
        // The Animator's pose of each mapped bone (the animation module's job, run here).
        if (!IsBoundToAnimator() && !BindToAnimator())
            return false;
        const SkinningMatrixJobFunction skinningJob = GetSkinningMatrixJobEntry();
        if (size_t(count) > m_BoneMapping.size() || skinningJob == nullptr)
            return false;
        // The job function is called directly below, with no scheduler to hold it back, so the
        // Animator's evaluation has to be finished here.
        if (IAnimation* animation = GetIAnimation())
            if (JobFence* fence = animation->GetAnimatorEvaluationFence(*m_BoundAnimator))
                CompleteJobFence(*fence);
        auto* job = static_cast<SkinningMatrixJobData*>(ZAVEL_MALLOC(kMemTempJobAlloc, sizeof(SkinningMatrixJobData)));
        *job = SkinningMatrixJobData{m_BoundAnimator, m_BoneMapping.data(), m_RootSkeletonIndex, nullptr, true, count, out};
        skinningJob(job); // frees the record
        return true;
    }
    // A list shorter than the count fails as a whole, while an entry whose Transform is gone
    // becomes identity.
    if (size_t(count) > m_Bones.size())
        return false;
    // One live bone is enough for success; with none at all, the identities in `out` are no pose
    // and the result says so.
    bool found = false;
    for (int i = 0; i < count; ++i)
    {
        out[i].SetIdentity();
        if (Transform* t = m_Bones[size_t(i)].Get())
        {
            out[i] = t->GetLocalToWorldMatrix();
            found = true;
        }
    }
    return found;
}

// Gathers the input of one deformation in a record the caller then owns and must dispatch or free.
// Null means there is nothing to skin: no mesh or sub-mesh, no float positions in stream 0, bone
// indices out of range, or no pose. A mesh without usable bones still gets a record with a bone
// count of 0, so blend shapes and cloths work on it.
SkinMeshInfo* SkinnedMeshRenderer::PrepareSkin(int flags)
{
    RefreshCachedMesh();
    Mesh* mesh = m_CachedMesh;
    if (mesh == nullptr || mesh->GetSubMeshCount() == 0)
        return nullptr;
    const VertexData& vd = mesh->GetVertexData();
    if (vd.GetDataPtr() == nullptr || vd.GetChannel(kShaderChannelVertex).format != kChannelFormatFloat ||
        vd.GetChannel(kShaderChannelVertex).stream != 0)
        return nullptr;
    SharedMeshData& shared = mesh->GetSharedData();
    int bones = int(shared.m_BindPose.size());
    // Checked before any pose work, because an influence naming a bone beyond the bind poses would
    // read past the matrix array.
    if (bones > 0 && !mesh->CheckBoneIndices(bones))
    {
        ErrorStringObject("Bone influences do not match bones.", GetInstanceID());
        return nullptr;
    }
    // Without bone transforms the bones come from the Animator; without a binding the mesh is
    // drawn unskinned.
    const bool animatorPath = m_Bones.empty() && bones > 0 && !shared.m_Skin.empty() && (IsBoundToAnimator() || BindToAnimator());
    // Skin weights without a source of poses are ignored as a whole, and the mesh keeps its bind
    // shape.
    if (shared.m_Skin.empty() || (m_Bones.empty() && !animatorPath))
        bones = 0;
    int active = 0;
    const int weights = std::min<int>(int(m_BlendShapeWeights.size()), m_BlendShapeChannelCount);
    // Keeps the highest active index plus one, not a count: weights 0, 0.5, 0 give 2, and the
    // first two weights are copied further down.
    for (int i = 0; i < weights; ++i)
        if (m_BlendShapeWeights[size_t(i)] > kActiveBlendShapeWeight)
            active = i + 1;
    // Blend shapes are applied on the CPU only.
    const bool onDevice = (flags & kSkinAllowGPU) != 0 && bones > 0 && active == 0 && CanUseGPUSkinning();

    // A cloth's mesh without bones is posed by its root alone: one pose slot, no bone count.
    Transform* clothRoot = bones == 0 && m_Cloth != nullptr ? GetRootBone() : nullptr;
    SkinMeshInfo* info = SkinMeshInfo::Create(clothRoot != nullptr ? 1 : bones, active);
    info->boneCount = bones;
    if (clothRoot != nullptr)
        info->boneMatrices[0] = clothRoot->GetLocalToWorldMatrix();
    info->onDevice = onDevice;
    info->vertexCount = int(vd.GetVertexCount());
    m_CachedChannelMask = mesh->GetChannelMask();
    info->inVertices = vd.GetDataPtr() + vd.GetStream(0).offset;
    // The output has the input's stride and layout, which is what lets the draw put it in stream 0
    // under the mesh's own vertex declaration.
    info->inStride = info->outStride = int(vd.GetStride(0));
    // The record reads the mesh's bytes: it keeps them alive until it is freed.
    info->sharedDataReference = mesh->AcquireSharedMeshData();
    const ChannelInfo& n = vd.GetChannel(kShaderChannelNormal);
    const ChannelInfo& t = vd.GetChannel(kShaderChannelTangent);
    // The record has a single vertex pointer, stream 0's, so normals or tangents in another stream
    // or format are reported as absent and are not deformed.
    info->hasNormals = n.dimension >= 3 && n.format == kChannelFormatFloat && n.stream == 0;
    info->hasTangents = t.dimension >= 3 && t.format == kChannelFormatFloat && t.stream == 0;
    info->normalOffset = n.offset;
    info->tangentOffset = t.offset;
    if (bones > 0)
    {
        info->bonesPerVertex = BonesPerVertex();
        info->boneInfluences = shared.GetSkinInfluences(info->bonesPerVertex);
        // Without a pose (no bone Transform left, or the Animator's skeleton gone) there is
        // nothing to skin with.
        const bool posed = animatorPath ? ScheduleAnimatorSkinJob(*info, shared, bones) : CalculateSkinMatrices(info->boneMatrices, bones);
        if (!posed)
        {
            SkinMeshInfo::Free(info);
            return nullptr;
        }
    }
    if (active > 0)
    {
        // The weights are copied, so a later SetBlendShapeWeight cannot change them under a
        // running job.
        std::memcpy(info->blendShapeWeights, m_BlendShapeWeights.data(), sizeof(float) * size_t(active));
        info->blendShapes = &mesh->GetBlendShapes();
    }
    // SkinOnDevice sets this flag and leaves the sizing to DispatchOnDevice.
    if ((flags & kSkinKeepVertexBuffer) == 0)
        EnsureSkinnedBuffer(uint32_t(info->outStride) * uint32_t(info->vertexCount));
    // A device record gets no output memory here; DispatchSkin supplies it if the device turns the
    // work down.
    if (!onDevice)
    {
        m_SkinnedVertices.resize_uninitialized(size_t(info->vertexCount) * size_t(info->outStride));
        info->outVertices = m_SkinnedVertices.data();
    }
    return info;
}

// Does not fall back by itself: false sends DispatchSkin to the CPU path and makes SkinOnDevice
// fail. The fence is completed ahead of every test because the fallback reads the same bone
// matrices as the pose upload.
bool SkinnedMeshRenderer::DispatchOnDevice(SkinMeshInfo& info, bool lastDeviceSkin)
{
    // The pose may still be computed by the Animator's skin job.
    CompleteJobFence(info.fence);
    GfxDevice* device = GetUncheckedGfxDevice();
    Mesh* mesh = m_CachedMesh;
    if (device == nullptr || mesh == nullptr || m_PoseBuffer == nullptr)
        return false;
    // Edits of the mesh that are still pending must reach the device before its buffers serve as
    // skinning input.
    if ((mesh->GetStateBits() & (kMeshVerticesDirty | kMeshIndicesDirty)) != 0)
        mesh->UploadBuffers();
    GfxBuffer* influences = mesh->GetSkinBuffer(info.bonesPerVertex);
    MeshBuffers buffers;
    if (influences == nullptr || !mesh->GetMeshBuffers(buffers, mesh->GetChannelMask(), nullptr, false) || buffers.streamCount == 0)
        return false;
    // Tested again although CanUseGPUSkinning did so: the mask is also an argument of the device
    // call, telling it which packed channels to read.
    const VertexData& vd = mesh->GetVertexData();
    const uint32_t mask = PackedStreamZeroMask(vd);
    if (mask == 0)
        return false;
    // A non-zero mask means the packed stride equals stream 0's, so this is the size PrepareSkin
    // asked for and nothing is reallocated when it already ran.
    EnsureSkinnedBuffer(PackedSkinStride(mask) * vd.GetVertexCount());
    if (m_SkinnedVertexBuffer == nullptr)
        return false;
    // The pose has to be in its buffer before the skinning call that reads it.
    device->UpdateSkinPoseBuffer(m_PoseBuffer, info.boneMatrices, info.boneCount);
    device->SkinOnGPU(buffers.streams[0].buffer, influences, m_PoseBuffer, m_SkinnedVertexBuffer, int(vd.GetVertexCount()),
                      info.bonesPerVertex, mask, int(vd.GetStride(0)), lastDeviceSkin);
    return true;
}

// Takes over the record and frees it on success and failure alike, so callers must not touch it
// afterwards.
bool SkinnedMeshRenderer::DispatchSkin(SkinMeshInfo* info, bool lastDeviceSkin)
{
    if (info == nullptr)
        return false;
    bool ok = info->onDevice && DispatchOnDevice(*info, lastDeviceSkin);
    // Reached by records meant for the CPU as well as by those the device refused; the latter have
    // no output memory yet.
    if (!ok)
    {
        // The CPU path (also when the device turned the work down): deform, then upload.
        if (info->outVertices == nullptr)
        {
            m_SkinnedVertices.resize_uninitialized(size_t(info->vertexCount) * size_t(info->outStride));
            info->outVertices = m_SkinnedVertices.data();
        }
        ok = DeformSkinnedMesh(*info);
        if (ok)
            UploadCpuOutput();
    }
    SkinMeshInfo::Free(info);
    // Left set after a failure, so the next draw tries again.
    if (ok)
        m_SkinNeeded = false;
    return ok;
}

// Flags of 0 keep the work on the CPU, so the deformed vertices remain in m_SkinnedVertices after
// the upload.
bool SkinnedMeshRenderer::SkinNow()
{
    SkinMeshInfo* info = PrepareSkin(0);
    return info != nullptr && DispatchSkin(info, true);
}

// Skins on the CPU at once, with vertices in the space of the given matrix instead of the root
// bone's. The result stays in m_SkinnedVertices and is not uploaded, and m_SkinNeeded is
// untouched, so the renderer's own drawing still asks for its usual skinning.
bool SkinnedMeshRenderer::PrepareSkinForRoot(const Matrix4x4f& rootWorldToLocal)
{
    RefreshCachedMesh();
    Mesh* mesh = m_CachedMesh;
    if (mesh == nullptr || mesh->GetSubMeshCount() == 0)
        return false;
    SharedMeshData& shared = mesh->GetSharedData();
    const VertexData& vd = mesh->GetVertexData();
    const int bones = int(shared.m_BindPose.size());
    if (bones == 0 || shared.m_Skin.empty() || vd.GetDataPtr() == nullptr || vd.GetChannel(kShaderChannelVertex).stream != 0 ||
        vd.GetChannel(kShaderChannelVertex).format != kChannelFormatFloat)
        return false;
    if (!mesh->CheckBoneIndices(bones))
    {
        ErrorStringObject("Bone influences do not match bones.", GetInstanceID());
        return false;
    }
    dynamic_array<Matrix4x4f> matrices(kMemTempAlloc);
    matrices.resize_uninitialized(size_t(bones));
    if (m_Bones.empty())
    {
        // The Animator's matrices are relative to the renderer's own node: carry them to world
        // space through the renderer's transform, then into the caller's space.
        if (!CalculateAnimatorSkinMatrices(matrices.data(), bones))
            return false;
        Transform* own = GetGameObjectPtr() != nullptr ? GetGameObjectPtr()->GetTransformPtr() : nullptr;
        Matrix4x4f toCaller;
        if (own != nullptr)
            MultiplyMatrix4x4(rootWorldToLocal, own->GetLocalToWorldMatrixNoScale(), toCaller);
        for (Matrix4x4f& m : matrices)
        {
            Matrix4x4f tmp;
            MultiplyMatrix4x4(toCaller, m, tmp);
            m = tmp;
        }
    }
    else
    {
        if (size_t(bones) > m_Bones.size())
            return false;
        // The same product as in CalculateSkinMatrices, with the caller's space in place of the
        // root's: caller matrix, then bone, then bind pose.
        for (int i = 0; i < bones; ++i)
        {
            Matrix4x4f bone;
            if (Transform* t = m_Bones[size_t(i)].Get())
                bone = t->GetLocalToWorldMatrix();
            Matrix4x4f tmp;
            MultiplyMatrix4x4(rootWorldToLocal, bone, tmp);
            MultiplyMatrix4x4(tmp, shared.m_BindPose[size_t(i)], matrices[size_t(i)]);
        }
    }
    // No blend-shape slots are reserved, so active shapes do not show in this result. The record
    // takes no reference to the mesh's shared data, because the deformation is over before this
    // method returns.
    SkinMeshInfo* info = SkinMeshInfo::Create(bones, 0);
    info->boneCount = bones;
    info->bonesPerVertex = BonesPerVertex();
    info->boneInfluences = shared.GetSkinInfluences(info->bonesPerVertex);
    std::memcpy(info->boneMatrices, matrices.data(), sizeof(Matrix4x4f) * size_t(bones));
    info->vertexCount = int(vd.GetVertexCount());
    info->inVertices = vd.GetDataPtr() + vd.GetStream(0).offset;
    info->inStride = info->outStride = int(vd.GetStride(0));
    const ChannelInfo& n = vd.GetChannel(kShaderChannelNormal);
    const ChannelInfo& t = vd.GetChannel(kShaderChannelTangent);
    info->hasNormals = n.dimension >= 3 && n.format == kChannelFormatFloat && n.stream == 0;
    info->hasTangents = t.dimension >= 3 && t.format == kChannelFormatFloat && t.stream == 0;
    info->normalOffset = n.offset;
    info->tangentOffset = t.offset;
    m_SkinnedVertices.resize_uninitialized(size_t(info->vertexCount) * size_t(info->outStride));
    info->outVertices = m_SkinnedVertices.data();
    const bool ok = DeformSkinnedMesh(*info);
    SkinMeshInfo::Free(info);
    return ok;
}

// A cloth rules the device out because it is fed from vertices in main memory. Creates the pose
// buffer on first need, so asking is not free of side effects.
bool SkinnedMeshRenderer::CanUseGPUSkinning()
{
    GfxDevice* device = GetUncheckedGfxDevice();
    const PlayerSettings* settings = GetPlayerSettings();
    if (m_Cloth != nullptr || device == nullptr || m_CachedMesh == nullptr || settings == nullptr || !settings->gpuSkinning)
        return false;
    if (m_PoseBuffer == nullptr)
        m_PoseBuffer = device->CreateGPUSkinPoseBuffer();
    return m_PoseBuffer != nullptr && PackedStreamZeroMask(m_CachedMesh->GetVertexData()) != 0;
}

void SkinnedMeshRenderer::EnsureSkinnedBuffer(uint32_t size)
{
    GfxDevice* device = GetUncheckedGfxDevice();
    if (device == nullptr)
        return;
    if (m_SkinnedVertexBuffer == nullptr)
        m_SkinnedVertexBuffer = device->CreateVertexBuffer();
    // Only a new size reaches the device. No data is passed: the contents come later from
    // SkinOnGPU or UploadCpuOutput.
    if (m_SkinnedVertexBuffer != nullptr && m_SkinnedVertexBufferSize != size)
    {
        device->UpdateBuffer(m_SkinnedVertexBuffer, kGfxBufferUsageDynamic, 0, size, nullptr, 0);
        m_SkinnedVertexBufferSize = size;
    }
}

// The device or nothing: a record that does not qualify, or that the device refuses, is freed and
// reported as false without a CPU attempt.
bool SkinnedMeshRenderer::SkinOnDevice()
{
    SkinMeshInfo* info = PrepareSkin(kSkinAllowGPU | kSkinKeepVertexBuffer);
    if (info == nullptr)
        return false;
    const bool ok = info->onDevice && DispatchOnDevice(*info, true);
    SkinMeshInfo::Free(info);
    if (ok)
        m_SkinNeeded = false;
    return ok;
}

void SkinnedMeshRenderer::UploadCpuOutput()
{
    GfxDevice* device = GetUncheckedGfxDevice();
    if (device == nullptr || m_SkinnedVertices.empty())
        return;
    // The array counts bytes, vertices times stride: 100 vertices of 40 bytes upload 4000. The
    // stored size is updated with it, so EnsureSkinnedBuffer does not resize the buffer needlessly
    // afterwards.
    const uint32_t size = uint32_t(m_SkinnedVertices.size());
    if (m_SkinnedVertexBuffer == nullptr)
        m_SkinnedVertexBuffer = device->CreateVertexBuffer();
    if (m_SkinnedVertexBuffer == nullptr)
        return;
    device->UpdateBuffer(m_SkinnedVertexBuffer, kGfxBufferUsageDynamic, 0, size, m_SkinnedVertices.data(), 0);
    m_SkinnedVertexBufferSize = size;
}

// Skins this renderer alone, outside the frame's batch, so its device work is flagged as the last.
// Success also requires that a buffer to draw from exists.
bool SkinnedMeshRenderer::PrepareForDraw(bool allowGPU)
{
    SkinMeshInfo* info = PrepareSkin(allowGPU ? kSkinAllowGPU : 0);
    return info != nullptr && DispatchSkin(info, true) && m_SkinnedVertexBuffer != nullptr;
}

// =====================================================================================
// [SECTION] Drawing
// =====================================================================================
void SkinnedMeshRenderer::DrawSubMesh(int subsetIndex, const RendererDrawContext& context)
{
    GfxDevice* device = context.device != nullptr ? context.device : GetUncheckedGfxDevice();
    RefreshCachedMesh();
    Mesh* mesh = m_CachedMesh;
    if (mesh == nullptr || device == nullptr || mesh->GetSubMeshCount() == 0)
        return;
    // GetMeshBuffers below hands out device buffers, so pending edits are uploaded first.
    if ((mesh->GetStateBits() & (kMeshVerticesDirty | kMeshIndicesDirty)) != 0)
        mesh->UploadBuffers();
    // Skinned at once when the frame's pass has not reached this renderer yet.
    if ((m_SkinNeeded || m_SkinnedVertexBuffer == nullptr) && !PrepareForDraw(true))
        return;
    if (m_CustomProperties != nullptr)
        ApplyRendererSheet(*device, *m_CustomProperties, true);
    // The pass's channels when it names them (default streams for what the mesh lacks).
    const ChannelAssignment* passChannels = GetKnownPassChannels(context);
    MeshBuffers buffers;
    if (!mesh->GetMeshBuffers(buffers, passChannels != nullptr ? passChannels->sourceMask : SkinnedChannels(*mesh), nullptr, false) ||
        buffers.streamCount == 0 || buffers.vertexDecl == nullptr)
        return;
    // Out-of-range indices are clamped, not refused: of 3 sub-meshes, -1 draws the first and 7 the
    // last. The test for zero sub-meshes above keeps the subtraction from wrapping.
    const size_t subMesh = std::min<size_t>(size_t(std::max(subsetIndex, 0)), mesh->GetSubMeshCount() - 1);
    DrawBuffersRange range;
    if (!mesh->GetSubMeshDrawBuffersRange(subMesh, false, range))
        return;
    // The skinned buffer has stream 0's layout (CPU output is a deformed copy of it; the device
    // path is taken only when stream 0 is the device's packed layout).
    VertexStreamSource streams[kMaxMeshBufferStreams];
    for (uint32_t i = 0; i < buffers.streamCount; ++i)
        streams[i] = VertexStreamSource{buffers.streams[i].buffer, buffers.streams[i].stride};
    // Only the buffer is swapped; the stride stays the mesh's. The other streams, such as one
    // holding texture coordinates, are read from the mesh itself.
    streams[0].buffer = m_SkinnedVertexBuffer;
    device->DrawBuffers(buffers.indexBuffer, streams, int(buffers.streamCount), &range, 1, buffers.vertexDecl,
                        passChannels != nullptr ? *passChannels : StandardChannelAssignment(SkinnedChannels(*mesh)));
}

namespace
{
// Gives back the references that Fill took when the node was queued.
void ReleaseSkinnedNodeData(void* data) { static_cast<MeshRenderNodeData*>(data)->Release(); }
} // namespace

int SkinnedMeshRenderer::AddAsRenderNode(RenderNodeQueue& queue, int callerValue0, int callerValue1, int tagID)
{
    RefreshCachedMesh();
    if (m_CachedMesh == nullptr)
        return -1;
    if ((m_CachedMesh->GetStateBits() & (kMeshVerticesDirty | kMeshIndicesDirty)) != 0)
        m_CachedMesh->UploadBuffers();
    // Queued before the frame's pass reached it: skinned at once, or not drawn at all.
    if ((m_SkinNeeded || m_SkinnedVertexBuffer == nullptr) && !PrepareForDraw(true))
        return -1;
    // The base class makes the node. If it refuses, the method leaves before any reference to the
    // mesh is taken, so there is nothing to undo.
    const int index = Renderer::AddAsRenderNode(queue, callerValue0, callerValue1, tagID);
    if (index < 0)
        return index;
    // The node keeps the mesh's geometry and buffers, with the skinned buffer as stream 0.
    const uint32_t offset = queue.AllocateNodeData(uint32_t(sizeof(MeshRenderNodeData)));
    auto* data = new (queue.GetNodeData(offset)) MeshRenderNodeData();
    data->Fill(*m_CachedMesh, nullptr, GetInstanceID(), m_SkinnedVertexBuffer);
    // Sets what makes this node a skinned one. The release callback must go in together with the
    // data offset, or the references held by the data would never be dropped.
    RenderNode& node = queue.GetNode(index);
    node.rendererType = kRendererSkinnedMesh;
    node.customDataOffset = int32_t(offset);
    node.releaseCustomData = &ReleaseSkinnedNodeData;
    node.drawCallback = &DrawMeshRenderNode;
    return index;
}

// =====================================================================================
// [SECTION] Animator binding
// =====================================================================================
void SkinnedMeshRenderer::OnAnimatorEvent(void* userData, Object* sender, int kind)
{
    // Ends the binding when the bound Animator changes or is about to go, because the mapping
    // holds indices into that Animator's skeleton. Other senders and other kinds are ignored.
    auto* r = static_cast<SkinnedMeshRenderer*>(userData);
    if (sender == r->m_BoundAnimator && (kind == kObjectEventAnimator || kind == kObjectEventWillDestroy))
        r->ReleaseAnimatorBinding();
}

// Finds, by name hash, the skeleton index of each of the mesh's bones in the Animator above the
// renderer. m_BoundAnimator and the event are set only after both lookups succeed, so a failed
// attempt leaves the renderer unbound and a later call can try again.
bool SkinnedMeshRenderer::BindToAnimator()
{
    ReleaseAnimatorBinding();
    RefreshCachedMesh();
    Mesh* mesh = m_CachedMesh;
    IAnimation* animation = GetIAnimation();
    GameObject* go = GetGameObjectPtr();
    if (mesh == nullptr || go == nullptr)
        return false;
    const dynamic_array<uint32_t>& hashes = mesh->GetBoneNameHashes();
    // Hash i names the bone of bind pose i; with different counts the mapping could not be paired
    // with the poses.
    if (hashes.size() != mesh->GetSharedData().m_BindPose.size())
    {
        ErrorStringObject("Bones do not match bindpose.", mesh->GetInstanceID());
        return false;
    }
    // The Animator of this game object or of its nearest ancestor.
    Transform* own = static_cast<Transform*>(go->GetComponentDerivedFrom(Transform::kClassID));
    Animator* animator = nullptr;
    // Starts at the renderer's own Transform and stops at the first Animator found, so one on the
    // same game object wins over those above it.
    for (Transform* t = own; t != nullptr && animator == nullptr; t = t->GetParent())
        if (GameObject* owner = t->GetGameObjectPtr())
            animator = static_cast<Animator*>(owner->GetComponentByExactClassID(Animator::kClassID));
    if (animator == nullptr || animation == nullptr || own == nullptr)
        return false;
    // Stays 0, the start of the skeleton, when the Animator sits on the renderer's own game
    // object.
    int16_t root = 0;
    if (animator->GetGameObjectPtr() != go)
    {
        uint32_t hash = mesh->GetRootBoneNameHash();
        if (hash == 0)
        {
            // The transform path from the Animator's transform down to this renderer's.
            Transform* top = static_cast<Transform*>(animator->GetGameObjectPtr()->GetComponentDerivedFrom(Transform::kClassID));
            std::string path;
            // Built from the bottom up and without the Animator's own name: a renderer Body under
            // Model under the Animator gives Model/Body.
            for (Transform* t = own; t != nullptr && t != top; t = t->GetParent())
                path = path.empty() ? std::string(t->GetName()) : std::string(t->GetName()) + "/" + path;
            hash = CrcFinish(CrcUpdate(CrcStart(), path.data(), path.size()));
        }
        if (hash == 0 || !animation->LookupBonesInAvatarSkeleton(*animator, &hash, 1, &root))
            return false;
    }
    // Sized before the lookup writes its 16-bit indices straight into it. Resizing is possible
    // here because the release at the top has waited for any job still reading the old mapping.
    m_BoneMapping.resize_initialized(hashes.size(), 0);
    if (!hashes.empty() && !animation->LookupBonesInAvatarSkeleton(*animator, hashes.data(), int32_t(hashes.size()),
                                                                   reinterpret_cast<int16_t*>(m_BoneMapping.data())))
    {
        m_BoneMapping.clear();
        return false;
    }
    m_RootSkeletonIndex = root;
    m_BoundAnimator = animator;
    // Done last, so exactly one event is registered per successful binding, and the release
    // removes it.
    Object::AddEvent(animator, &OnAnimatorEvent, this);
    return true;
}

// Can be called with nothing bound, and then just resets the fields. The wait must stay ahead of
// clearing the mapping, since a scheduled job reads that array directly.
void SkinnedMeshRenderer::ReleaseAnimatorBinding()
{
    // The skin job reads the mapping; the Animator's release reaches here before it waits on
    // its own fence.
    CompleteJobFence(m_PendingSkinFence);
    if (m_BoundAnimator != nullptr)
        Object::RemoveEvent(m_BoundAnimator, &OnAnimatorEvent, this);
    m_BoundAnimator = nullptr;
    m_BoneMapping.clear();
    m_RootSkeletonIndex = 0;
}

// Differs from GetBoneMatrices in passing the bind poses, so the results are ready for skinning.
// They are relative to the renderer's own node, and PrepareSkinForRoot carries them further.
bool SkinnedMeshRenderer::CalculateAnimatorSkinMatrices(Matrix4x4f* out, int count)
{
    if (!IsBoundToAnimator() && !BindToAnimator())
        return false;
    Animator* animator = m_BoundAnimator;
    const SkinningMatrixJobFunction skinningJob = GetSkinningMatrixJobEntry();
    if (m_CachedMesh == nullptr || count < 1 || size_t(count) > m_BoneMapping.size() ||
        size_t(count) > m_CachedMesh->GetSharedData().m_BindPose.size() || skinningJob == nullptr)
        return false;
    // The job waits for the Animator's pose; run here, after it, the fence is complete.
    if (IAnimation* animation = GetIAnimation())
        if (JobFence* fence = animation->GetAnimatorEvaluationFence(*animator))
            CompleteJobFence(*fence);
    auto* job = static_cast<SkinningMatrixJobData*>(ZAVEL_MALLOC(kMemTempJobAlloc, sizeof(SkinningMatrixJobData)));
    *job = SkinningMatrixJobData{animator, m_BoneMapping.data(), m_RootSkeletonIndex, m_CachedMesh->GetSharedData().m_BindPose.data(), false,
                                 count, out};
    skinningJob(job); // frees the record
    return true;
}

// The scheduled counterpart of CalculateAnimatorSkinMatrices: the matrices appear in the record
// only once info.fence completes. Every test comes before the allocation and the added reference,
// so a refusal leaves nothing to give back.
bool SkinnedMeshRenderer::ScheduleAnimatorSkinJob(SkinMeshInfo& info, SharedMeshData& shared, int count)
{
    Animator* animator = m_BoundAnimator;
    IAnimation* animation = GetIAnimation();
    const SkinningMatrixJobFunction skinningJob = GetSkinningMatrixJobEntry();
    if (animator == nullptr || animation == nullptr || skinningJob == nullptr || count < 1 || size_t(count) > m_BoneMapping.size() ||
        size_t(count) > shared.m_BindPose.size())
        return false;
    // The new job is hung on this fence, so it cannot read the pose before the Animator has
    // written it.
    JobFence* poseFence = animation->GetAnimatorEvaluationFence(*animator);
    if (poseFence == nullptr)
        return false;
    // The record holds a reference to the mesh's shared data, so the bind poses outlive the job.
    auto* job = static_cast<SkinningMatrixJobData*>(ZAVEL_MALLOC(kMemTempJobAlloc, sizeof(SkinningMatrixJobData)));
    *job = SkinningMatrixJobData{animator, m_BoneMapping.data(), m_RootSkeletonIndex, shared.m_BindPose.data(), false, count,
                                 info.boneMatrices};
    shared.AddRef();
    job->bindPoseOwner = &shared;
    ScheduleJobDepends(info.fence, skinningJob, job, *poseFence); // the job frees the record
    // The Animator waits for this job before it writes its pose again or lets go of it.
    *poseFence = info.fence;
    // The same fence now has three holders: the record, for whoever deforms with it; the Animator;
    // and this renderer, whose ReleaseAnimatorBinding waits on it.
    m_PendingSkinFence = info.fence;
    return true;
}

// =====================================================================================
// [SECTION] The visible list and the frame's passes
// =====================================================================================
SkinnedMeshRendererList& SkinnedMeshRendererList::Get()
{
    static SkinnedMeshRendererList list;
    return list;
}

// The list is a ring closed by this head node, which belongs to no renderer. An empty ring is the
// head linked to itself, set up on first use, so walks end on meeting the head and never on null.
MeshUserNode& SkinnedMeshRendererList::Head()
{
    if (m_Head.next == nullptr)
        m_Head.next = m_Head.prev = &m_Head;
    return m_Head;
}

// Inserts at the front, so walks meet the newest renderer first. The node must not be linked
// already, or its old neighbours would be left pointing at it.
void SkinnedMeshRendererList::Add(MeshUserNode& node)
{
    MeshUserNode& head = Head();
    node.next = head.next;
    node.prev = &head;
    head.next->prev = &node;
    head.next = &node;
}

size_t SkinnedMeshRendererList::Count()
{
    size_t n = 0;
    for (MeshUserNode* node = Head().next; node != &Head(); node = node->next)
        ++n;
    return n;
}

void SkinnedMeshRendererList::Collect(dynamic_array<InstanceID>& out)
{
    for (MeshUserNode* node = Head().next; node != &Head(); node = node->next)
        out.push_back(node->user->GetInstanceID());
}

// Detaches the nodes and leaves the renderers alone. The loop ends because each Unlink moves
// head.next on to the following node.
void SkinnedMeshRendererList::Clear()
{
    MeshUserNode& head = Head();
    while (head.next != &head)
        head.next->Unlink();
}

void SkinnedMeshRenderer::BecameVisible()
{
    Super::BecameVisible();
    m_Visible = true;
    // The bounds of such a renderer follow bones that may have moved while it was out of sight.
    if (m_UpdateWhenOffscreen || m_RootBone.GetInstanceID() != 0)
        m_TransformDirty = true;
    UpdateVisibleListMembership();
    // The frame's pass skips renderers that are not visible, so the buffer may hold an old pose;
    // the mark makes the first draw skin again if it comes before that pass.
    m_SkinNeeded = true;
}

void SkinnedMeshRenderer::BecameInvisible()
{
    Super::BecameInvisible();
    m_Visible = false;
    UpdateVisibleListMembership();
}

void SkinnedMeshRenderer::UpdateSceneRegistration()
{
    GameObject* go = GetGameObjectPtr();
    // Bones move without telling the renderer: its bounds are refreshed every frame.
    if (GetEnabled() && go != nullptr && go->IsActiveInHierarchy() && (m_UpdateWhenOffscreen || m_RootBone.GetInstanceID() != 0))
    {
        UpdatePendingRegistration(true);
        TransformChanged();
    }
    // Enabling, disabling and activation changes alter membership as visibility does, so it is
    // brought up to date here as well.
    UpdateVisibleListMembership();
    Super::UpdateSceneRegistration();
}

void SkinnedMeshRenderer::UpdateVisibleListMembership()
{
    GameObject* go = GetGameObjectPtr();
    const bool listed = m_Visible && GetEnabled() && go != nullptr && go->IsActiveInHierarchy();
    // Acting only on a difference lets callers come here after any change, and keeps a linked node
    // from being added twice.
    if (listed == m_ListNode.IsLinked())
        return;
    if (listed)
        SkinnedMeshRendererList::Get().Add(m_ListNode);
    else
        m_ListNode.Unlink();
}

size_t SkinnedMeshRenderer::GetVisibleListSize() { return SkinnedMeshRendererList::Get().Count(); }

namespace
{
// The listed renderers, by id: skinning never changes membership, but a renderer may be destroyed
// by a callback and a walk must not follow its links.
void CollectVisible(dynamic_array<SkinnedMeshRenderer*>& out)
{
    dynamic_array<InstanceID> ids(kMemTempAlloc);
    SkinnedMeshRendererList::Get().Collect(ids);
    // Ids whose object is gone, or is not a skinned mesh renderer, drop out here, so the passes
    // work on live pointers.
    for (InstanceID id : ids)
        if (auto* r = dynamic_cast<SkinnedMeshRenderer*>(Object::FindLiveObjectLocked(id)))
            out.push_back(r);
}
} // namespace

namespace
{
// One CPU deformation on the job system; the record and its output stay untouched by the main
// thread until the job's fence is complete.
struct CpuSkinJob
{
    SkinMeshInfo* info = nullptr;
    bool ok = false;
    JobFence fence;
};

// Writes its result into the job entry, which the main thread reads after completing the entry's
// fence.
void RunCpuSkinJob(void* data)
{
    CpuSkinJob& job = *static_cast<CpuSkinJob*>(data);
    job.ok = DeformSkinnedMesh(*job.info);
}
} // namespace

// Skins one group of renderers in four steps: prepare all, schedule the CPU jobs, complete them
// and hand on their output, then dispatch the device records. mainPass chooses renderers without a
// cloth and uploads their vertices; otherwise those with a cloth are taken and the vertices go to
// the cloth. Returns how many succeeded and appends them to `processed` if given.
int SkinnedMeshRenderer::SkinRenderers(const dynamic_array<SkinnedMeshRenderer*>& renderers, bool mainPass,
                                       dynamic_array<SkinnedMeshRenderer*>* processed)
{
    // Prepare every renderer of the pass first, so the last device skin of the frame is known.
    dynamic_array<SkinMeshInfo*> records(kMemTempAlloc);
    dynamic_array<SkinnedMeshRenderer*> prepared(kMemTempAlloc);
    records.reserve(renderers.size());
    prepared.reserve(renderers.size());
    int lastOnDevice = -1;
    for (SkinnedMeshRenderer* r : renderers)
    {
        // Each renderer matches exactly one of the two passes, so running both skins none twice.
        if ((r->m_Cloth != nullptr) == mainPass)
            continue;
        SkinMeshInfo* info = r->PrepareSkin(mainPass ? kSkinAllowGPU : kSkinForCloth);
        if (info == nullptr)
            continue;
        // Ends up as the position of the last device record: for CPU, device, device, CPU it is 2.
        // It indexes the records and not the renderers, since some renderers yield no record.
        if (info->onDevice)
            lastOnDevice = int(records.size());
        records.push_back(info);
        prepared.push_back(r);
    }
    // The CPU deformations run as jobs, each after the work its record waits for; the device
    // skins are dispatched once they are done, so no upload touches a mesh a job still reads.
    dynamic_array<CpuSkinJob> jobs(kMemTempAlloc);
    // Sized once before scheduling: running jobs hold pointers to these entries, so the array must
    // not grow afterwards.
    jobs.resize_initialized(records.size(), CpuSkinJob());
    for (size_t i = 0; i < records.size(); ++i)
    {
        SkinMeshInfo* info = records[i];
        if (mainPass && info->onDevice)
            continue;
        if (info->outVertices == nullptr && mainPass)
        {
            SkinnedMeshRenderer* r = prepared[i];
            r->m_SkinnedVertices.resize_uninitialized(size_t(info->vertexCount) * size_t(info->outStride));
            info->outVertices = r->m_SkinnedVertices.data();
        }
        jobs[i].info = info;
        // Waiting for the record's fence makes sure that an Animator's skin job has filled the
        // bone matrices before the deformation reads them.
        ScheduleJobDepends(jobs[i].fence, &RunCpuSkinJob, &jobs[i], info->fence);
    }
    dynamic_array<uint8_t> done(kMemTempAlloc);
    done.resize_initialized(records.size(), 0);
    for (size_t i = 0; i < records.size(); ++i)
    {
        // An entry without a record was left for the device and is handled in the next loop.
        if (jobs[i].info == nullptr)
            continue;
        // Output is uploaded or handed over only after this wait, on the calling thread; until
        // then the job may still be writing it.
        CompleteJobFence(jobs[i].fence);
        SkinnedMeshRenderer* r = prepared[i];
        SkinMeshInfo* info = records[i];
        if (jobs[i].ok)
        {
            if (mainPass)
                r->UploadCpuOutput();
            else
            {
                uint8_t* out = info->outVertices;
                r->SendVerticesToCloth(out, info->hasNormals ? out + info->normalOffset : nullptr,
                                       info->hasTangents ? out + info->tangentOffset : nullptr, info->outStride);
            }
            r->m_SkinNeeded = false;
        }
        // Freed even when the deformation failed, and only after the cloth has been given its
        // pointers, whose offsets come from the record.
        SkinMeshInfo::Free(info);
        done[i] = jobs[i].ok ? 1 : 0;
    }
    // DispatchSkin frees these records itself, and falls back to a CPU deformation on this thread
    // if the device refuses one.
    for (size_t i = 0; i < records.size(); ++i)
        if (jobs[i].info == nullptr)
            done[i] = prepared[i]->DispatchSkin(records[i], int(i) == lastOnDevice) ? 1 : 0;
    int count = 0;
    for (size_t i = 0; i < records.size(); ++i)
    {
        if (!done[i])
            continue;
        ++count;
        if (processed != nullptr)
            processed->push_back(prepared[i]);
    }
    return count;
}

// Runs a single pass over a freshly collected list; SkinVisibleRenderers shares one list between
// both passes.
int SkinnedMeshRenderer::UpdateAllSkinnedMeshes(bool mainPass, dynamic_array<SkinnedMeshRenderer*>* processed)
{
    dynamic_array<SkinnedMeshRenderer*> renderers(kMemTempAlloc);
    CollectVisible(renderers);
    return SkinRenderers(renderers, mainPass, processed);
}

int SkinnedMeshRenderer::SkinVisibleRenderers()
{
    // One walk of the list: the last cloth step's vertices reach the device before the cloths get
    // this frame's skinned input (both share the renderer's CPU output), then the others skin.
    dynamic_array<SkinnedMeshRenderer*> renderers(kMemTempAlloc);
    CollectVisible(renderers);
    // Must come first: the cloth pass after it writes new skinned vertices into the same array,
    // and the cloth's results would be lost before reaching the device.
    UploadClothResults(renderers);
    const int cloths = SkinRenderers(renderers, false, nullptr);
    // The total covers the renderers skinned in both passes; cloth uploads are not counted.
    return cloths + SkinRenderers(renderers, true, nullptr);
}

// =====================================================================================
// [SECTION] Cloth
// =====================================================================================
void SkinnedMeshRenderer::SendVerticesToCloth(uint8_t* positions, uint8_t* normals, uint8_t* tangents, int stride)
{
    // The cloth takes positions and normals; it keeps its own tangents.
    (void)tangents;
    if (m_Cloth != nullptr && positions != nullptr)
        m_Cloth->UpdateFromSkinning(positions, normals, stride);
}

// Feeds the cloth outside the frame's pass, as RefreshCachedMesh does after a mesh change so that
// the cloth gets the new mesh's vertices. Nothing is uploaded here, and m_SkinNeeded keeps its
// value.
bool SkinnedMeshRenderer::SkinClothNow()
{
    if (m_Cloth == nullptr)
        return false;
    SkinMeshInfo* info = PrepareSkin(kSkinForCloth);
    if (info == nullptr)
        return false;
    const bool ok = DeformSkinnedMesh(*info);
    if (ok)
        SendVerticesToCloth(info->outVertices, info->hasNormals ? info->outVertices + info->normalOffset : nullptr,
                            info->hasTangents ? info->outVertices + info->tangentOffset : nullptr, info->outStride);
    SkinMeshInfo::Free(info);
    return ok;
}

int SkinnedMeshRenderer::UploadClothResults(const dynamic_array<SkinnedMeshRenderer*>& renderers)
{
    int uploaded = 0;
    for (SkinnedMeshRenderer* r : renderers)
    {
        // An empty array means the renderer has not been skinned on the CPU yet, so there is
        // nothing to upload.
        if (r->m_Cloth == nullptr || r->m_SkinnedVertices.empty())
            continue;
        r->UploadCpuOutput();
        // The uploaded vertices are what is to be drawn, so a draw must not replace them by
        // skinning again.
        r->m_SkinNeeded = false;
        // The cloth's bounds are in world space; the renderer's box is in the root's local space,
        // scale included, as the bounds step takes it back out with the root's full matrix.
        Matrix4x4f toRoot;
        // With a root at (3, 0, 0) and no rotation, a cloth centre at (5, 0, 0) becomes (2, 0, 0);
        // if the root is also scaled by 2 it becomes (1, 0, 0) and the extents halve.
        if (Transform* root = r->GetRootBone())
            toRoot = root->GetWorldToLocalMatrix();
        AABB world;
        world.m_Center = r->m_Cloth->GetBoundsCenter();
        world.m_Extent = r->m_Cloth->GetBoundsExtents();
        r->m_AABB = TransformAABB(world, toRoot);
        // Keeps the bounds step from replacing the cloth's box with one computed from the bones,
        // while TransformChanged makes that step run with the new box.
        r->m_DirtyAABB = false;
        r->TransformChanged();
        ++uploaded;
    }
    return uploaded;
}

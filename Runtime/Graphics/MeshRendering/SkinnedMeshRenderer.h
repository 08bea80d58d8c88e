// SkinnedMeshRenderer (137): the renderer component that draws a mesh deformed by bones and
// blend shapes. Visible renderers are skinned once a frame (UpdateAllSkinnedMeshes): on the
// device (transform feedback) when the mesh's first stream holds exactly the packed position,
// normal and tangent the device writes, else on the CPU; either way into the renderer's own
// vertex buffer, which replaces the mesh's first stream when the render loop draws it. The bone
// matrices come from the bone transforms listed on it or, without any, from the Animator of its
// game object or nearest ancestor. A cloth beside it gets its skinned vertices and its simulated
// vertices are drawn. Main thread.
#pragma once

#include "Runtime/Core/Jobs/JobTypes.h"
#include "Runtime/Graphics/Renderer.h"
#include "Runtime/Meshes/Mesh.h"
#include "Runtime/Objects/PPtr.h"
#include "Runtime/Objects/Transform.h"

struct GPUSkinPoseBuffer;
struct SkinMeshInfo;
class Animator;
class Cloth;

// The renderers skinned each frame: a renderer is linked while it is visible, enabled and active.
// Main thread; cleared when the mesh renderers shut down.
class SkinnedMeshRendererList
{
public:
    static SkinnedMeshRendererList& Get();
    void Add(MeshUserNode& node);
    size_t Count();
    // Instance ids in list order.
    void Collect(dynamic_array<InstanceID>& out);
    void Clear();

private:
    MeshUserNode& Head();
    MeshUserNode m_Head;
};

// Flags of SkinnedMeshRenderer::PrepareSkin.
enum SkinPrepareFlags
{
    kSkinKeepVertexBuffer = 1, // leave the skinned vertex buffer as it is
    kSkinForCloth = 2,         // CPU output for the cloth
    kSkinAllowGPU = 8,         // the device may skin
};

class SkinnedMeshRenderer : public Renderer
{
    ZAVEL_DECLARE_OBJECT_CLASS(SkinnedMeshRenderer, Renderer, 137)
public:
    explicit SkinnedMeshRenderer(MemLabelId label);
    ~SkinnedMeshRenderer() override;
    static void InitializeClass();
    static void CleanupClass();

    void SetDefaultValues() override;
    void PostLoadActivate(int mode) override;
    void CleanupBeforeDelete() override;
    void Deactivate(int operation) override;

    // Renderer operations.
    void UpdateTransformInfo() override;
    void UpdateSceneRegistration() override;
    void BecameVisible() override;
    void BecameInvisible() override;
    void DrawSubMesh(int subsetIndex, const RendererDrawContext& context) override;
    int AddAsRenderNode(RenderNodeQueue& queue, int callerValue0, int callerValue1, int tagID) override;
    int GetMeshRenderID() const override { return m_CachedMesh != nullptr ? int(m_CachedMesh->GetMeshID()) : 0; }

    Mesh* GetMesh() const { return m_CachedMesh; }
    void SetMesh(Mesh* mesh);
    void SetBones(Transform* const* bones, size_t count);
    void SetRootBone(Transform* bone);
    // The root bone, else the renderer's own transform.
    Transform* GetRootBone() const;
    // 0 (automatic: the quality level's setting), 1, 2 or 4 bones per vertex.
    void SetQuality(int bonesPerVertex) { m_Quality = bonesPerVertex; }

    float GetBlendShapeWeight(int index) const;
    // Grows the weights to the mesh's channel count; an index past the channels is reported.
    void SetBlendShapeWeight(int index, float value);
    size_t GetBlendShapeWeightCount() const { return m_BlendShapeWeights.size(); }

    // Relative to the root bone: the box the last transform update computed when the renderer
    // updates offscreen, else the stored box.
    AABB GetLocalBounds();
    // The union of the per-bone boxes under the current bone transforms, then `space` (identity
    // for world space); false (box untouched) without a mesh, bones or bone boxes.
    bool CalculateBonesAABB(const Matrix4x4f& space, AABB& out);
    void SetUpdateWhenOffscreen(bool update);
    void SetLocalBounds(const AABB& bounds);

    // Root bone's world-to-local (no scale) x bone local-to-world x bind pose, per bone.
    bool CalculateSkinMatrices(Matrix4x4f* out, int count);
    // The first `count` bones' matrices: the listed Transforms' local-to-world (identity for a
    // missing one; false when none is found), or without any listed the bound Animator's pose.
    bool GetBoneMatrices(Matrix4x4f* out, int count);
    // The frame's work record of this renderer (bones, blend shapes, source and destination),
    // or null when there is nothing to skin; the device is chosen only with kSkinAllowGPU, no
    // active blend shapes and CanUseGPUSkinning. DispatchSkin runs and frees it.
    SkinMeshInfo* PrepareSkin(int flags);
    // On the device (lastDeviceSkin: the last device skin of the batch) or on the CPU with the
    // output uploaded into the skinned vertex buffer. Frees the record.
    bool DispatchSkin(SkinMeshInfo* info, bool lastDeviceSkin);
    // Skins the mesh's stream 0 on the CPU into the renderer's output (and its buffer); false
    // when the renderer has no mesh or its bones do not match the mesh.
    bool SkinNow();
    const dynamic_array<uint8_t>& GetSkinnedVertices() const { return m_SkinnedVertices; }
    // The bone path only, on the CPU, no blend shapes, with `rootWorldToLocal` in place of the
    // root bone's matrix (vertices in the caller's space): for emitters that sample a skinned
    // mesh. False without bind poses, bone weights or bones.
    bool PrepareSkinForRoot(const Matrix4x4f& rootWorldToLocal);
    // No cloth, a pose buffer, a device that skins, and the mesh's stream 0 laid out as the
    // device writes its output.
    bool CanUseGPUSkinning();
    // Skins on the device (transform feedback) into the renderer's skinned vertex buffer. False
    // when the device cannot skin, blend shapes are active or the mesh has no skin.
    bool SkinOnDevice();
    GfxBuffer* GetSkinnedVertexBuffer() const { return m_SkinnedVertexBuffer; }
    // Brings the skinned vertex buffer up to date for a draw: on the device when it can, else on
    // the CPU with the output uploaded. False when nothing can be drawn.
    bool PrepareForDraw(bool allowGPU);

    // ---- Animator path (no bone transforms listed): bone name hashes of the mesh mapped to the
    // skeleton of the nearest Animator. False (binding released) when the mesh's hashes do not
    // match its bind poses, there is no Animator or animation module, or a bone is missing. The
    // Animator tells the renderer when it lets go of its bindings or dies.
    bool BindToAnimator();
    void ReleaseAnimatorBinding();
    bool IsBoundToAnimator() const { return m_BoundAnimator != nullptr; }
    Animator* GetBoundAnimator() const { return m_BoundAnimator; }
    // Skin matrices (root-relative, times the bind poses) of the first `count` bones from the
    // bound Animator's pose, binding first when needed.
    bool CalculateAnimatorSkinMatrices(Matrix4x4f* out, int count);

    // ---- Per-frame skinning: renderers are in the visible list while they are visible, enabled
    // and active. The main pass skins every listed renderer without a cloth once, on the device
    // when it can, else on the CPU; the cloth pass hands every listed renderer's cloth its skinned
    // vertices. Returns how many were skinned; `processed` receives them.
    bool IsInVisibleList() const { return m_ListNode.IsLinked(); }
    static int UpdateAllSkinnedMeshes(bool mainPass, dynamic_array<SkinnedMeshRenderer*>* processed = nullptr);
    static size_t GetVisibleListSize();
    // The frame's step, one walk of the list: cloth results up, cloth inputs, then the main pass.
    static int SkinVisibleRenderers();

    // The cloth simulating this renderer's vertices (set by the cloth when it is created).
    Cloth* GetCloth() const { return m_Cloth; }
    void SetCloth(Cloth* cloth) { m_Cloth = cloth; }
    // Skins on the CPU and hands the skinned positions and normals to the cloth; the cloth
    // writes its simulated vertices back into the same buffer after its step.
    bool SkinClothNow();
    void SendVerticesToCloth(uint8_t* positions, uint8_t* normals, uint8_t* tangents, int stride);
    // After a cloth step: each given renderer with a cloth and skinned output uploads the
    // simulated vertices and takes the cloth's bounds (in root space) as its box.
    static int UploadClothResults(const dynamic_array<SkinnedMeshRenderer*>& renderers);

    template<class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        Super::Transfer(transfer);
        transfer.SetVersion(2);
        transfer.Transfer(m_Quality, "m_Quality");
        transfer.Transfer(m_UpdateWhenOffscreen, "m_UpdateWhenOffscreen");
        transfer.Align();
        transfer.Transfer(m_Mesh, "m_Mesh");
        transfer.Transfer(m_Bones, "m_Bones");
        transfer.Align();
        transfer.Transfer(m_BlendShapeWeights, "m_BlendShapeWeights");
        transfer.Transfer(m_RootBone, "m_RootBone");
        transfer.Transfer(m_AABB, "m_AABB");
        transfer.Transfer(m_DirtyAABB, "m_DirtyAABB");
        transfer.Align();
    }

    static void OnMeshDeleted(void* receiver, int, MessageData&);
    static void OnMeshModified(void*, int, MessageData&) {}

private:
    void RefreshCachedMesh();
    void UpdateVisibleListMembership();
    // m_Quality, or with 0 the current quality level's blend weights (4 without quality settings).
    int BonesPerVertex() const;
    bool HasActiveBlendShapes() const;
    void UploadCpuOutput();
    void EnsureSkinnedBuffer(uint32_t size);
    bool DispatchOnDevice(SkinMeshInfo& info, bool lastDeviceSkin);
    // Schedules the bound Animator's skin-matrix job for the record's first `count` bones after
    // the Animator's pose; false (nothing scheduled) when the binding cannot pose them.
    bool ScheduleAnimatorSkinJob(SkinMeshInfo& info, SharedMeshData& shared, int count);
    static int SkinRenderers(const dynamic_array<SkinnedMeshRenderer*>& renderers, bool mainPass,
                             dynamic_array<SkinnedMeshRenderer*>* processed);
    static void OnAnimatorEvent(void* userData, Object* sender, int kind);

    PPtr<Mesh> m_Mesh;
    Mesh* m_CachedMesh = nullptr;
    MeshUserNode m_MeshNode;
    dynamic_array<PPtr<Transform>> m_Bones{kMemRenderer};
    PPtr<Transform> m_RootBone;
    dynamic_array<float> m_BlendShapeWeights{kMemRenderer};
    AABB m_AABB;
    int32_t m_Quality = 0;
    bool m_UpdateWhenOffscreen = false;
    bool m_DirtyAABB = true;
    bool m_Visible = false;
    // Set when the renderer becomes visible or its mesh changes; cleared once skinned.
    // The channels a skinned draw feeds: those the skinned vertices were made with that the mesh
    // still has (all of the mesh's before its first skin).
    uint32_t SkinnedChannels(const Mesh& mesh) const
    {
        const uint32_t both = m_CachedChannelMask & mesh.GetChannelMask();
        return both != 0 ? both : mesh.GetChannelMask();
    }
    bool m_SkinNeeded = true;
    // The mesh's channels when its skin was last prepared: what the skinned vertices hold.
    uint32_t m_CachedChannelMask = 0;
    int32_t m_BlendShapeChannelCount = 0;
    // CPU output (stream 0's layout) and the device buffer the draws read instead of stream 0.
    dynamic_array<uint8_t> m_SkinnedVertices{kMemRenderer};
    GfxBuffer* m_SkinnedVertexBuffer = nullptr;
    uint32_t m_SkinnedVertexBufferSize = 0;
    Cloth* m_Cloth = nullptr;
    GPUSkinPoseBuffer* m_PoseBuffer = nullptr;
    // Animator binding: the Animator (its event callback clears this before the Animator lets
    // go of its skeleton or dies), the skeleton node of each bone and of the renderer itself.
    Animator* m_BoundAnimator = nullptr;
    dynamic_array<uint16_t> m_BoneMapping{kMemRenderer};
    int32_t m_RootSkeletonIndex = 0;
    // The last skin-matrix job scheduled on the Animator's pose: it reads m_BoneMapping.
    JobFence m_PendingSkinFence;
    MeshUserNode m_ListNode;
};

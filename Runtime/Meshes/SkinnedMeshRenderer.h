// SkinnedMeshRenderer (137): draws a mesh deformed by bones and blend shapes. It derives from
// Component (the renderer base lives in the graphics module above this one) and skins into its
// own vertex buffers: on demand (SkinNow, SkinOnDevice) and once a frame for the renderers in
// the visible list (UpdateAllSkinnedMeshes). The bone matrices come from the bone transforms
// listed on it or, without any, from the Animator of its game object or nearest ancestor.
#pragma once

#include "Runtime/Meshes/Mesh.h"
#include "Runtime/Objects/GameObject.h"
#include "Runtime/Objects/PPtr.h"

#include "Runtime/Objects/Transform.h"

struct GPUSkinPoseBuffer;
class Cloth;

class SkinnedMeshRenderer : public Component
{
    ZAVEL_DECLARE_OBJECT_CLASS(SkinnedMeshRenderer, Component, 137)
public:
    explicit SkinnedMeshRenderer(MemLabelId label);
    static void InitializeClass();
    static void CleanupClass();

    void SetDefaultValues() override;
    void PostLoadActivate(int mode) override;
    void CleanupBeforeDelete() override;

    Mesh* GetMesh() const { return m_CachedMesh; }
    void SetMesh(Mesh* mesh);
    void SetBones(Transform* const* bones, size_t count);
    void SetRootBone(Transform* bone);
    Transform* GetRootBone() const;
    void SetQuality(int bonesPerVertex) { m_Quality = bonesPerVertex; }

    float GetBlendShapeWeight(int index) const;
    // Grows the weights to the mesh's channel count; an index past the channels is reported.
    void SetBlendShapeWeight(int index, float value);
    size_t GetBlendShapeWeightCount() const { return m_BlendShapeWeights.size(); }

    // Relative to the root bone: computed from the mesh's per-bone boxes and the current bone
    // transforms when the renderer updates offscreen, else the stored box.
    AABB GetLocalBounds();
    // The union of the per-bone boxes under the current bone transforms, in root-bone space;
    // false (box untouched) without a mesh, bones or bone boxes.
    bool CalculateRootLocalAABB(AABB& out);
    void SetUpdateWhenOffscreen(bool update) { m_UpdateWhenOffscreen = update; }
    void SetLocalBounds(const AABB& bounds)
    {
        m_AABB = bounds;
        m_DirtyAABB = false;
    }

    // Root bone's world-to-local (no scale) x bone local-to-world x bind pose, per bone.
    bool CalculateSkinMatrices(Matrix4x4f* out, int count);
    // Skins the mesh's stream 0 on the CPU into the renderer's vertex buffer; false when the
    // renderer has no mesh or its bones do not match the mesh.
    bool SkinNow();
    const dynamic_array<uint8_t>& GetSkinnedVertices() const { return m_SkinnedVertices; }
    // Skins on the device (transform feedback) into the renderer's skinned vertex buffer:
    // positions, normals and tangents packed as the device writes them. False when the device
    // cannot skin, blend shapes are active or the mesh has no skin.
    bool SkinOnDevice();
    GfxBuffer* GetSkinnedVertexBuffer() const { return m_SkinnedVertexBuffer; }

    // ---- Animator path (no bone transforms listed): bone name hashes of the mesh mapped to the
    // skeleton of the nearest Animator. False (binding released) when the mesh's hashes do not
    // match its bind poses, there is no Animator or animation module, or a bone is missing.
    bool BindToAnimator();
    void ReleaseAnimatorBinding();
    bool IsBoundToAnimator() const { return m_BoundAnimator != 0; }
    // Skin matrices (root-relative, times the bind poses) of the first `count` bones from the
    // bound Animator's pose, binding first when needed.
    bool CalculateAnimatorSkinMatrices(Matrix4x4f* out, int count);

    // ---- Per-frame skinning: renderers are in the visible list while they are visible, enabled
    // and active. Each frame every listed renderer without a cloth is skinned once, on the device
    // when it can, else on the CPU; returns how many were skinned.
    void BecameVisible();
    void BecameInvisible();
    void SetEnabled(bool enabled);
    bool GetEnabled() const { return m_Enabled; }
    bool IsInVisibleList() const { return m_ListNode.IsLinked(); }
    static int UpdateAllSkinnedMeshes();
    static size_t GetVisibleListSize();

    // The cloth simulating this renderer's vertices (set by the cloth when it is created).
    Cloth* GetCloth() const { return m_Cloth; }
    void SetCloth(Cloth* cloth) { m_Cloth = cloth; }
    // Skins on the CPU and hands the skinned positions and normals to the cloth; the cloth
    // writes its simulated vertices back into the same buffer after its step.
    bool SkinCloth();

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
    int32_t m_BlendShapeChannelCount = 0;
    dynamic_array<uint8_t> m_SkinnedVertices{kMemRenderer};
    GfxBuffer* m_SkinnedVertexBuffer = nullptr;
    Cloth* m_Cloth = nullptr;
    GPUSkinPoseBuffer* m_PoseBuffer = nullptr;
    uint32_t m_SkinnedVertexBufferSize = 0;
    // Animator binding: the Animator's instance id (resolved on each use, so a destroyed
    // Animator is never read), the skeleton node of each bone and of the renderer's transform.
    InstanceID m_BoundAnimator = 0;
    dynamic_array<uint16_t> m_BoneMapping{kMemRenderer};
    int32_t m_RootSkeletonIndex = 0;
    bool m_Visible = false;
    bool m_Enabled = true;
    MeshUserNode m_ListNode;
};

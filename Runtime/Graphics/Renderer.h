// Renderer (class 25, abstract): the base of every renderer component. It owns the material
// list and the sub-set table, keeps the renderer in the renderer scene while it should be drawn
// (additions wait in a pending list until right before culling; removals are immediate), keeps
// its scene node's bounds, layer and LOD data fresh, raises the visibility messages, and defines
// the stored layout every renderer component shares. Main thread only.
#pragma once

#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Graphics/BaseRenderer.h"
#include "Runtime/Objects/GameObject.h"
#include "Runtime/Objects/PPtr.h"
#include "Runtime/Objects/Transform.h"
#include "Runtime/Shaders/MaterialObject.h"

class Renderer;
class LODGroup;

// A node of the pending or deferred scene-update list; unlinked nodes have null links.
struct RendererListNode
{
    RendererListNode* prev = nullptr;
    RendererListNode* next = nullptr;
    Renderer* owner = nullptr;
    bool IsLinked() const { return next != nullptr; }
    void Unlink();
};

// The LOD group code (another module) answers what the renderer needs of its group.
struct RendererLODHooks
{
    // The group's index and the levels that list the renderer (bit i = level i).
    void (*getLODInfo)(LODGroup* group, const Renderer& renderer, uint16_t& groupIndex, uint32_t& levelMask) = nullptr;
    // Drops the renderer from the group's renderer list before the renderer is deleted.
    void (*removeRenderer)(LODGroup* group, Renderer& renderer) = nullptr;
};
RendererLODHooks& GetRendererLODHooks();

void QueueRendererClassRegistrations();

class Renderer : public Component, public BaseRenderer
{
    ZAVEL_DECLARE_OBJECT_CLASS(Renderer, Component, 25)
public:
    Renderer(MemLabelId label, RendererType type);
    ~Renderer() override;

    // Object and component operations.
    void CleanupBeforeDelete() override;
    void PostLoadActivate(int mode) override;
    void CheckConsistency() override;
    void ResetWithOwner() override;
    void SupportedMessagesChanged(uint32_t mask) override;
    void Deactivate(int operation) override;

    template<class TransferFunction> void Transfer(TransferFunction& transfer);

    static void InitializeClass();
    static void CleanupClass();

    // Renderer operations subclasses may extend.
    virtual void BecameVisible();
    virtual void BecameInvisible();
    virtual void UpdateLocalAABB() {}
    virtual void SetSubsetIndex(int index, int subset);
    virtual void UpdateSceneRegistration();
    virtual void AddToScene();
    virtual void RemoveFromScene();

    // BaseRenderer operations, forwarded to the component.
    void RendererBecameVisible() override { BecameVisible(); }
    void RendererBecameInvisible() override { BecameInvisible(); }
    int GetLayer() const override;
    int GetMaterialCount() const override { return (int)m_Materials.size(); }
    int32_t GetMaterialID(int index) const override { return m_Materials[(size_t)index].GetInstanceID(); }
    int GetSubsetIndex(int materialIndex) const override
    {
        return m_SubsetIndices.empty() ? materialIndex : (int)m_SubsetIndices[(size_t)materialIndex];
    }
    void UpdateTransformInfo() override;

    // Materials.
    void SetMaterialCount(int count);
    void SetMaterial(int32_t materialID, int index) { m_Materials[(size_t)index] = PPtr<Material>(materialID); }
    Material* GetMaterial(int index) const;
    // The slot's material owned by this renderer (a copy when it is shared); grows the list for
    // an index past its end and puts an instance of the default material there.
    Material* GetMaterialInstance(int index);

    bool GetEnabled() const { return m_Enabled; }
    void SetEnabled(bool enabled);
    bool GetSceneEligible() const { return m_SceneEligible; }
    void SetSceneEligible(bool eligible);
    bool ShouldBeInScene() const;
    void UpdatePendingRegistration(bool active);
    bool IsPendingSceneUpdate() const { return m_PendingNode.IsLinked(); }

    void BoundsChanged();
    void TransformChanged();
    void LayerChanged();

    const dynamic_array<uint32_t>& GetSubsetIndices() const { return m_SubsetIndices; }
    void ClearSubsetIndices();
    void SyncSubsetIndices();
    int32_t GetStaticBatchRootID() const { return m_StaticBatchRoot.GetInstanceID(); }
    void SetStaticBatchRootID(int32_t id) { m_StaticBatchRoot = PPtr<Transform>(id); }

    int GetSortingLayerID() const { return m_SortingLayerID; }
    void SetSortingLayerID(int id);
    int16_t GetSortingOrder() const { return m_SortingOrder; }
    void SetSortingOrder(int order);
    int16_t GetSortingLayerValue() const { return m_SortingLayerValue; }

    // Per-renderer shader values come from two writers: the renderer's own (the values its kind
    // sets, such as a sprite's texture) and animation. Each keeps a sheet of its own; what is
    // drawn (GetCustomProperties) is the own sheet alone, or, while animated values exist, a
    // private sheet of the own values with the animated ones over them. So releasing the animated
    // values leaves the own ones standing.
    //
    // The own sheet, private to this renderer (copied first when shared). While animated values
    // exist, call PropertySheetChanged after writing it so that the drawn sheet follows.
    Shaders::ShaderPropertySheet& GetWritablePropertySheet();
    // Rehashes the own sheet and rebuilds the drawn sheet from it and the animated values.
    void PropertySheetChanged();
    // Drops every sheet: own values, animated values and the drawn one.
    void ClearPropertySheet();

    // Animated material values: written to the animated block and to the drawn sheet, which is
    // rehashed. A vector keeps its other components from what was drawn before.
    void SetAnimatedFloat(FastPropertyName name, float value);
    void SetAnimatedVectorComponent(FastPropertyName name, int component, float value);
    const Shaders::ShaderPropertySheet* GetAnimatedPropertyBlock() const { return m_AnimatedProperties; }
    // Frees the animated block; the renderer draws with its own values alone afterwards.
    void ReleaseAnimatedPropertyBlock();

    // The static batch root (or the hidden identity transform) for statically batched
    // renderers, else the game object's transform; null without either.
    Transform* GetRenderTransform() const;

    int GetSceneHandle() const { return m_SceneHandle; }
    void SetSceneHandle(int handle) override { m_SceneHandle = handle; }
    void RefreshSceneNode();
    void UpdateLODGroupInfo();
    LODGroup* GetLODGroup() const { return m_LODGroup; }
    void SetLODGroup(LODGroup* group) { m_LODGroup = group; }

    // Adds the pending renderers to the scene (removals already happened). With takeDeferred the
    // renderers queued while the last walk ran join this one.
    static void ProcessPendingSceneUpdates(bool takeDeferred);
    // The bounds of the owner's first renderer in the owner's local space; false and a zero box
    // without a renderer or when its bounds have zero extents. Installed as the object model's
    // renderer-bounds query while the class is registered.
    static bool GetLocalBoundsInOwnerSpace(GameObject& owner, AABB& bounds);
    // Empties both lists (tests and shutdown).
    static void ResetSceneUpdateListsForTests();
    static Transform* GetIdentityTransform();

private:
    void RecomputeSortKey() { m_SortKey = ComputeRendererSortKey(m_SortingLayerValue, m_SortingOrder); }
    void RecomputeSortingLayerValue();
    Shaders::ShaderPropertySheet& WritableDrawnSheetForAnimation();

    int32_t m_SceneHandle = -1;
    dynamic_array<PPtr<Material>> m_Materials;
    dynamic_array<uint32_t> m_SubsetIndices;
    PPtr<Transform> m_StaticBatchRoot;
    LODGroup* m_LODGroup = nullptr;
    RendererListNode m_PendingNode;
    bool m_Enabled = true;
    bool m_SceneEligible = true;
    int32_t m_SortingLayerID = 0;
    int16_t m_SortingOrder = 0;
    int16_t m_SortingLayerValue = 0;
    // Both set only while animated values exist (m_CustomProperties is then the drawn union);
    // each holds one reference.
    Shaders::ShaderPropertySheet* m_OwnProperties = nullptr;
    Shaders::ShaderPropertySheet* m_AnimatedProperties = nullptr;
};

template<class TransferFunction> void Renderer::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.Transfer(m_Enabled, "m_Enabled", 0x1);
    transfer.Align();
    transfer.Transfer(m_CastShadows, "m_CastShadows");
    transfer.Transfer(m_ReceiveShadows, "m_ReceiveShadows");
    transfer.Align();
    transfer.Transfer(m_LightmapIndex, "m_LightmapIndex", 0x800001);
    transfer.Transfer(m_LightmapIndexDynamic, "m_LightmapIndexDynamic", 0x800001);
    transfer.Transfer(m_LightmapTilingOffset, "m_LightmapTilingOffset", 0x800001);
    transfer.Transfer(m_LightmapTilingOffsetDynamic, "m_LightmapTilingOffsetDynamic", 0x800001);
    transfer.Transfer(m_Materials, "m_Materials");
    transfer.Transfer(m_SubsetIndices, "m_SubsetIndices", 0x1);
    transfer.Transfer(m_StaticBatchRoot, "m_StaticBatchRoot", 0x1);
    // Stored as a bool: true exactly for usage 1.
    bool useLightProbes = m_LightProbeUsage == 1;
    transfer.Transfer(useLightProbes, "m_UseLightProbes");
    if (transfer.IsReading())
        m_LightProbeUsage = useLightProbes ? 1 : 0;
    transfer.Align();
    transfer.Transfer(m_ReflectionProbeUsage, "m_ReflectionProbeUsage");
    PPtr<Transform> probeAnchor(m_ProbeAnchor);
    transfer.Transfer(probeAnchor, "m_ProbeAnchor");
    m_ProbeAnchor = probeAnchor.GetInstanceID();
    transfer.Align();
    transfer.Transfer(m_SortingLayerID, "m_SortingLayerID", 0x1);
    transfer.Transfer(m_SortingOrder, "m_SortingOrder", 0x1);
    transfer.Align();
}

// The renderer scene: one flat table of every renderer that takes part in culling. A renderer's
// scene handle is its node's index; the node keeps the renderer, its layer, LOD data and flags,
// and a parallel array keeps its world box, so culling jobs read two plain arrays. Culling
// reports visibility back and the scene turns it into became-visible / became-invisible calls.
// The scene also holds the per-frame intermediate renderers that are not tied to one camera.
//
// Main thread only. The lock count is not a thread lock: it keeps the arrays from being
// compacted while a walk over them sends notifications that may disable renderers.
#pragma once

#include <cstdint>

#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Meshes/MeshTypes.h"

class BaseRenderer;

struct RendererSceneNode
{
    BaseRenderer* renderer = nullptr; // null for an empty (static) node
    int32_t layer = 0;
    int32_t staticSlot = -1;          // -1 in scene nodes of the dynamic part, intermediates
    uint16_t lodGroupManagerIndex = 0;
    uint16_t lodGroupIndex = 0;
    uint32_t lodMask = 0;             // 0: not LOD-controlled
    uint8_t messageFlag = 0;          // the game object wants "OnWillRenderObject"
    uint8_t boundsDirty = 0;          // the handle is in the dirty list
    uint8_t removalPending = 0;       // removed while the scene was locked
    uint8_t disabled = 0;             // intermediate lists only
};

// Per-frame renderers with their boxes, in two arrays of the same length. The list owns the
// renderers: ReleaseFrom deletes them.
class IntermediateRendererList
{
public:
    IntermediateRendererList();
    ~IntermediateRendererList();
    IntermediateRendererList(const IntermediateRendererList&) = delete;
    IntermediateRendererList& operator=(const IntermediateRendererList&) = delete;

    void Add(BaseRenderer* renderer);
    // Deletes every renderer from `first` on and shrinks both arrays to `first`.
    void ReleaseFrom(size_t first);
    size_t Count() const { return m_Nodes.size(); }
    const RendererSceneNode* GetNodes() const { return m_Nodes.data(); }
    const AABB* GetBoxes() const { return m_Boxes.data(); }

private:
    dynamic_array<RendererSceneNode> m_Nodes;
    dynamic_array<AABB> m_Boxes;
};

class RendererScene
{
public:
    RendererScene();
    ~RendererScene();
    RendererScene(const RendererScene&) = delete;
    RendererScene& operator=(const RendererScene&) = delete;

    // -1 while locked; else the new node's handle.
    int AddRenderer(BaseRenderer& renderer);
    int AddNode(BaseRenderer* renderer, int layer, const AABB& box);
    // The removed node's renderer; null with an error for a handle out of range.
    BaseRenderer* RemoveRenderer(int handle);
    void SetLocked(bool locked) { m_LockCount += locked ? 1 : -1; }
    bool IsLocked() const { return m_LockCount > 0; }
    void FlushPendingRemovals();

    // Queues a node's box for refresh before culling (once per node).
    void MarkBoundsDirty(int handle);
    void ApplyDirtyBounds();
    void SetBounds(int handle, const AABB& box) { m_Boxes[(size_t)handle] = box; }
    void RequestRebuild() { m_RebuildRequested = true; }
    // When a rebuild was requested: RebuildStaticNodes.
    void RebuildIfDirty();
    // Brings the boxes up to date and drops the static part: every static slot -1, every empty
    // node removed. The static part would then be laid out from the scene-settings manager's
    // occlusion data, which this engine never has (no class fills that slot), so it stops there.
    void RebuildStaticNodes();
    void ClearStaticData();

    size_t GetNodeCount() const { return m_Nodes.size(); }
    RendererSceneNode* GetNodes() { return m_Nodes.data(); }
    const RendererSceneNode* GetNodes() const { return m_Nodes.data(); }
    RendererSceneNode& GetNode(int handle) { return m_Nodes[(size_t)handle]; }
    const AABB* GetBoxes() const { return m_Boxes.data(); }
    const uint8_t* GetVisibility() const { return m_Visibility.data(); }
    size_t GetStaticCount() const { return 0; }
    size_t GetDynamicCount() const { return m_Nodes.size() - GetStaticCount(); }

    // Culling reports visible nodes (dynamic indices relative to the static count); nodes that
    // were not visible last frame and were not yet told get one became-visible call.
    void OnCullingVisibility(const int* staticIndices, size_t staticCount, const int* dynamicIndices, size_t dynamicCount);
    // Once per frame: nodes visible last frame only become invisible; this frame becomes last.
    void EndFrameVisibility();

    IntermediateRendererList& GetIntermediateRenderers() { return m_Intermediate; }
    void ReleaseIntermediateRenderers() { m_Intermediate.ReleaseFrom(0); }

    // Empties everything without notifying (tests and shutdown).
    void Clear();

private:
    IntermediateRendererList m_Intermediate;
    dynamic_array<int32_t> m_PendingRemovals;
    dynamic_array<RendererSceneNode> m_Nodes;
    dynamic_array<AABB> m_Boxes;
    dynamic_array<uint8_t> m_Visibility; // bit 0 visible now, bit 1 last frame, bit 2 told
    dynamic_array<int32_t> m_DirtyHandles;
    int32_t m_LockCount = 0;
    bool m_RebuildRequested = false;
};

RendererScene& GetRendererScene();

// The scene-settings manager (the scene's occlusion and static-renderer data), or null. No class
// of this engine fills its slot, so it is null unless a test puts an object there.
class Object;
Object* GetSceneSettings();

/*
 * Keeps the table of renderers that culling reads and turns culling results into visibility calls.
 * Nodes, boxes and visibility bytes sit in parallel arrays indexed by scene handle, so whatever
 * adds, moves or drops an entry must do it in all three. Removal fills the hole with the last node
 * and tells that renderer its new handle. While a notification walk holds the lock, removals are
 * only queued, and EndFrameVisibility carries them out after its walk. Changed boxes are collected
 * as dirty handles and refreshed together by ApplyDirtyBounds.
 */
#include "Runtime/Graphics/RendererScene.h"

#include "Runtime/Objects/GameManager.h"

#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/Graphics/BaseRenderer.h"

#include <algorithm>

// =====================================================================================
// [SECTION] Intermediate renderer lists
// =====================================================================================
IntermediateRendererList::IntermediateRendererList() : m_Nodes(kMemDynamicArray), m_Boxes(kMemDynamicArray) {}
IntermediateRendererList::~IntermediateRendererList() { ReleaseFrom(0); }

void IntermediateRendererList::Add(BaseRenderer* renderer)
{
    // Layer and box are read once here; the list does not refresh them if the renderer changes
    // later.
    RendererSceneNode node;
    node.renderer = renderer;
    node.layer = renderer->GetLayer();
    m_Nodes.push_back(node);
    m_Boxes.push_back(renderer->GetWorldAABB());
}

void IntermediateRendererList::ReleaseFrom(size_t first)
{
    for (size_t i = first; i < m_Nodes.size(); ++i)
        delete m_Nodes[i].renderer;
    if (first < m_Nodes.size())
    {
        // Both arrays shrink together, so no pointer to a deleted renderer stays behind. A first
        // at or past the end changes nothing.
        m_Nodes.resize_initialized(first);
        m_Boxes.resize_initialized(first);
    }
}

// =====================================================================================
// [SECTION] Scene
// =====================================================================================
RendererScene::RendererScene()
    : m_PendingRemovals(kMemDynamicArray), m_Nodes(kMemDynamicArray), m_Boxes(kMemDynamicArray), m_Visibility(kMemDynamicArray),
      m_DirtyHandles(kMemDynamicArray)
{
}

RendererScene::~RendererScene() { Clear(); }

RendererScene& GetRendererScene()
{
    static RendererScene s_Scene;
    return s_Scene;
}

// Only the intermediate renderers are deleted. The others are merely forgotten, and they still
// hold their old scene handles, which no longer name a node.
void RendererScene::Clear()
{
    ReleaseIntermediateRenderers();
    m_PendingRemovals.clear();
    m_Nodes.clear();
    m_Boxes.clear();
    m_Visibility.clear();
    m_DirtyHandles.clear();
    m_LockCount = 0;
    m_RebuildRequested = false;
}

int RendererScene::AddRenderer(BaseRenderer& renderer)
{
    // A new node could make the arrays reallocate under a running walk, so the caller gets -1 and
    // has to add the renderer again later.
    if (IsLocked())
        return -1;
    return AddNode(&renderer, renderer.GetLayer(), renderer.GetWorldAABB());
}

int RendererScene::AddNode(BaseRenderer* renderer, int layer, const AABB& box)
{
    RendererSceneNode node;
    node.renderer = renderer;
    node.layer = layer;
    m_Nodes.push_back(node);
    m_Boxes.push_back(box);
    m_Visibility.push_back(0);
    return (int)m_Nodes.size() - 1;
}

BaseRenderer* RendererScene::RemoveRenderer(int handle)
{
    if (handle < 0 || (size_t)handle >= m_Nodes.size())
    {
        ErrorString("Invalid SceneHandle");
        return nullptr;
    }
    RendererSceneNode& node = m_Nodes[(size_t)handle];
    BaseRenderer* removed = node.renderer;
    if (IsLocked())
    {
        // The node stays in place with its renderer pointer, so handles remain stable during the
        // walk. The flag makes the notification loops skip it until the flush.
        m_PendingRemovals.push_back(handle);
        node.removalPending = 1;
        return removed;
    }
    if ((size_t)handle < GetStaticCount())
    {
        node.renderer = nullptr;
        node.boundsDirty = 0;
        m_Visibility[(size_t)handle] = 0;
        return removed;
    }
    const size_t last = m_Nodes.size() - 1;
    if ((size_t)handle != last && m_Nodes[last].renderer != nullptr)
    {
        // The last node fills the hole, which avoids shifting the rest. With five nodes, removing
        // handle 1 moves node 4 into slot 1 and leaves four, so handles are not stable across
        // removals and the table has no lasting order.
        m_Nodes[(size_t)handle] = m_Nodes[last];
        m_Boxes[(size_t)handle] = m_Boxes[last];
        m_Visibility[(size_t)handle] = m_Visibility[last] != 0 ? 1 : 0;
        // The dirty list still names the moved node's old index, which is about to vanish, so the
        // new one is queued as well.
        if (m_Nodes[(size_t)handle].boundsDirty)
            m_DirtyHandles.push_back(handle);
        m_Nodes[(size_t)handle].renderer->SetSceneHandle(handle);
    }
    m_Nodes.resize_initialized(last);
    m_Boxes.resize_initialized(last);
    m_Visibility.resize_initialized(last);
    return removed;
}

void RendererScene::FlushPendingRemovals()
{
    if (m_PendingRemovals.empty())
        return;
    std::sort(m_PendingRemovals.begin(), m_PendingRemovals.end());
    dynamic_array<int32_t> handles(kMemDynamicArray);
    handles.assign(m_PendingRemovals.begin(), m_PendingRemovals.end());
    // The list is emptied before the loop because RemoveRenderer queues the handle again if the
    // scene is still locked; those entries then wait for the next flush.
    m_PendingRemovals.clear();
    // From the last to the first, so a removal never moves a node that is still to be removed
    // into a slot already handled.
    for (size_t i = handles.size(); i-- > 0;)
    {
        // With five nodes and handles 1 and 4 pending, 4 goes first and then node 3 fills slot 1.
        // In the other order node 4 would move into slot 1 and handle 4 would be out of range.
        const int h = handles[i];
        if ((size_t)h < m_Nodes.size())
            m_Nodes[(size_t)h].removalPending = 0;
        RemoveRenderer(h);
    }
}

void RendererScene::MarkBoundsDirty(int handle)
{
    RendererSceneNode& node = m_Nodes[(size_t)handle];
    if (node.boundsDirty)
        return;
    node.boundsDirty = 1;
    m_DirtyHandles.push_back(handle);
}

void RendererScene::ApplyDirtyBounds()
{
    for (int32_t h : m_DirtyHandles)
    {
        // Handles can outlive their node, since removals shrink the table without cleaning this
        // list. A handle listed twice is refreshed once, because the first visit clears the flag.
        if (h < 0 || (size_t)h >= m_Nodes.size())
            continue;
        RendererSceneNode& node = m_Nodes[(size_t)h];
        if (!node.boundsDirty)
            continue;
        if (node.renderer != nullptr)
            m_Boxes[(size_t)h] = node.renderer->GetWorldAABB();
        node.boundsDirty = 0;
    }
    m_DirtyHandles.clear();
}

void RendererScene::RebuildIfDirty()
{
    if (!m_RebuildRequested)
        return;
    // Cleared before the work, so a request made during the rebuild is kept for the next call.
    m_RebuildRequested = false;
    RebuildStaticNodes();
}

void RendererScene::ClearStaticData()
{
    for (RendererSceneNode& node : m_Nodes)
        node.staticSlot = -1;
    // From the back: every node behind the one removed holds a renderer, so the removal moves
    // one in (or only shrinks the arrays).
    for (size_t h = m_Nodes.size(); h-- > 0;)
        if (m_Nodes[h].renderer == nullptr)
            RemoveRenderer(int(h));
}

void RendererScene::RebuildStaticNodes()
{
    ApplyDirtyBounds();
    ClearStaticData();
    // The static part is laid out from the scene settings' occlusion data by the culling
    // module; this engine has neither (no class fills the scene-settings slot and the data's
    // format is not ours), so every node stays dynamic.
}

Object* GetSceneSettings() { return GetManagerRegistry().Get(kSceneSettingsSlot); }

void RendererScene::OnCullingVisibility(const int* staticIndices, size_t staticCount, const int* dynamicIndices, size_t dynamicCount)
{
    const size_t staticPart = GetStaticCount();
    for (size_t i = 0; i < staticCount; ++i)
        if ((size_t)staticIndices[i] < m_Visibility.size())
            m_Visibility[(size_t)staticIndices[i]] |= 1;
    for (size_t i = 0; i < dynamicCount; ++i)
    {
        const size_t h = staticPart + (size_t)dynamicIndices[i];
        if (h < m_Visibility.size())
            m_Visibility[h] |= 1;
    }
    // The handlers called below may disable renderers; the lock turns those removals into queued
    // ones, which stay queued until EndFrameVisibility.
    SetLocked(true);
    for (size_t h = 0; h < m_Nodes.size(); ++h)
        if (m_Visibility[h] == 1 && m_Nodes[h].renderer != nullptr && !m_Nodes[h].removalPending)
        {
            // A value of 1 means visible now, not last frame and not yet told. Setting bit 2 makes
            // it 5, so a second culling report in the same frame does not notify again.
            m_Visibility[h] |= 4;
            m_Nodes[h].renderer->RendererBecameVisible();
        }
    SetLocked(false);
}

void RendererScene::EndFrameVisibility()
{
    // Locked so a became-invisible handler that disables renderers cannot reorder the walk.
    SetLocked(true);
    // A value of 2 means visible last frame and not reported since, so the call comes once: the
    // shift below turns 2 into 0.
    for (size_t h = 0; h < m_Nodes.size(); ++h)
        if (m_Visibility[h] == 2 && m_Nodes[h].renderer != nullptr && !m_Nodes[h].removalPending)
            m_Nodes[h].renderer->RendererBecameInvisible();
    SetLocked(false);
    // Moves this frame's bit to last frame's place and drops the rest: 5 and 3 become 2, while 2
    // becomes 0. It must follow the walk, which still needs both frames' bits.
    for (uint8_t& v : m_Visibility)
        v = (uint8_t)((v & 1) << 1);
    // Runs after unlocking, as a locked scene would only queue the same removals again.
    FlushPendingRemovals();
}

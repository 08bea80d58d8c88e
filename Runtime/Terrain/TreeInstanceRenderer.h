// The renderers of single mesh trees: persistent intermediate renderers owned by a terrain tree
// renderer (in its arena), entered into a camera's culling through the terrain manager's tree
// node list and drawn by the render loops like mesh renderers. Main thread only.
#pragma once

#include <cstdint>

#include "Runtime/Graphics/RendererIntermediate.h"

class Material;
class TerrainTreeRenderer;
template<typename T, size_t Align> class dynamic_array;

// A tree drawn as one renderer: the owner gives it its layer, the instance its place.
class TreeIntermediateRenderer : public IntermediateRenderer
{
public:
    enum Kind { kLegacyTree = 0 };

    int32_t GetKind() const { return m_Kind; }
    TerrainTreeRenderer* GetTreeRenderer() const { return m_TreeRenderer; }
    int32_t GetInstance() const { return m_Instance; }
    // The mesh while it lives: a mesh that is destroyed clears it (no node, no draw).
    Mesh* GetMesh() const override { return m_Mesh; }
    void SetMesh(Mesh* mesh);
    void OnMeshDestroyed() override { m_Mesh = nullptr; }

protected:
    TreeIntermediateRenderer(Kind kind, TerrainTreeRenderer& owner, int32_t instance);

    int32_t m_Kind;
    TerrainTreeRenderer* m_TreeRenderer;
    int32_t m_Instance;
    Mesh* m_Mesh = nullptr;
};

// A mesh tree with the prototype's tree material copies; its own property sheet (bend, colour,
// scale, squash and wind) is its custom properties, rewritten by the owner every frame it draws.
class LegacyTreeInstanceRenderer final : public TreeIntermediateRenderer
{
public:
    LegacyTreeInstanceRenderer(TerrainTreeRenderer& owner, int32_t instance, Mesh* mesh,
                               const dynamic_array<Material*, alignof(Material*)>* materials, const Matrix4x4f& transform,
                               const AABB& localBounds);
    // The storage belongs to the owner's arena: destroying frees nothing but the sheet.
    ~LegacyTreeInstanceRenderer() override = default;
    static void operator delete(void*) {}

    Shaders::ShaderPropertySheet& GetProperties() { return *GetCustomProperties(); }

    void DrawSubMesh(int subsetIndex, const RendererDrawContext& context) override;
    int AddAsRenderNode(RenderNodeQueue& queue, int callerValue0, int callerValue1, int tagID) override;
    bool CanDrawMultiple() const override { return m_Mesh != nullptr; }
    void DrawMultiple(const RendererBatchInstance* instances, int count, const RendererDrawContext& context) override;
    int GetLayer() const override;
    int GetMaterialCount() const override;
    int32_t GetMaterialID(int index) const override;
    int GetSubsetIndex(int materialIndex) const override { return materialIndex; }
    uint32_t GetLayerMask() const { return 1u << (unsigned(GetLayer()) % 32u); }

private:
    const dynamic_array<Material*, alignof(Material*)>* m_Materials;
};

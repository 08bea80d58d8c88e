// CanvasRenderer (222): what one UI element wants drawn (mesh, colour, materials, pop materials,
// texture, clip rectangle, cull flag). It never draws itself: its setters record what changed in
// dirty bits and register it with the canvas manager, which calls SyncToCanvas once per frame to
// copy the changes into the renderer's entries of its canvas's instruction list.
#pragma once

#include "Runtime/Objects/GameObject.h"
#include "Runtime/UICanvas/CanvasBatchTypes.h"

class Material;
class Mesh;
class Texture;

namespace UI
{
class Canvas;

// Dirty bits: what SyncToCanvas refreshes.
enum CanvasRendererDirty : uint16_t
{
    kDirtyBounds = 0x001,
    kDirtyTransform = 0x002,
    kDirtyLocalBounds = 0x004,
    kDirtyMaterials = 0x008,
    kDirtyClip = 0x010,
    kDirtyMesh = 0x020,
    kDirtyColor = 0x040,
    kDirtyAlpha = 0x080,
    kDirtyIndex = 0x100,
    kDirtyCull = 0x200,
    kDirtyEvenInactive = 0x400,
    kDirtyRequestRebatch = 0x800,
};

class CanvasRenderer : public Component
{
    ZAVEL_DECLARE_OBJECT_CLASS(CanvasRenderer, Component, 222)
public:
    explicit CanvasRenderer(MemLabelId label);
    ~CanvasRenderer() override;
    static void InitializeClass();

    void CleanupBeforeDelete() override;
    void PostLoadActivate(int mode) override;
    void CheckConsistency() override;

    void SetColor(const ColorRGBAf& color);
    const ColorRGBAf& GetColor() const { return m_Color; }
    void EnableRectClipping(const CanvasRectf& rect);
    void DisableRectClipping();
    void SetHasPopInstruction(bool value);
    bool GetHasPopInstruction() const { return m_HasPopInstruction; }
    void SetMaterialCount(int count);
    int GetMaterialCount() const { return int(m_Materials.size()); }
    void SetMaterial(Material* material, int index);
    Material* GetMaterial(int index) const;
    void SetPopMaterialCount(int count);
    int GetPopMaterialCount() const { return int(m_PopMaterials.size()); }
    void SetPopMaterial(Material* material, int index);
    Material* GetPopMaterial(int index) const;
    void SetTexture(Texture* texture);
    void SetMesh(Mesh* mesh);
    // Vertex streams (a vertex helper's lists) as one triangle list, written straight into the
    // renderer's spare block in the canvas vertex layout: the same geometry, submesh and bounds
    // SetMesh keeps for a mesh made from them, without the mesh between. False, nothing changed,
    // unless the spare block already has that layout for as many vertices and the streams are
    // whole (every stream of vertexCount entries, finite positions, indices in range); the
    // caller then goes through a mesh.
    struct VertexStreams
    {
        const Vector3f* positions;
        const uint32_t* colors;
        const float* uv0;
        const float* uv1;
        const Vector3f* normals;
        const float* tangents;
        const int32_t* indices;
        uint32_t vertexCount;
        uint32_t indexCount;
    };
    bool SetVertexStreams(const VertexStreams& streams);
    void Clear();
    void SetCull(bool cull);
    bool GetCull() const { return m_Cull; }
    // The main link's depth in its sorting canvas's order; -1 before the renderer was collected.
    int GetAbsoluteDepth() const { return m_MainLink.IsAttached() ? m_MainLink.absoluteDepth : -1; }
    bool HasMoved() const { return (m_DirtyFlags & 0x407) != 0; }
    uint16_t GetDirtyFlags() const { return m_DirtyFlags; }

    // Called by the canvas while it re-collects its list.
    void AttachToCanvas(Canvas* canvas, bool pop);
    void MarkCanvasMoved() { m_CanvasMoved = true; }
    void SyncToCanvas();
    // The canvas while it lives (held by instance id: a canvas may go before its renderers).
    Canvas* GetCanvas() const;
    CanvasInstructionLink& GetMainLink() { return m_MainLink; }
    CanvasInstructionLink& GetPopLink() { return m_PopLink; }
    int GetVertexCount() const { return m_VertexCount; }
    const MinMaxAABB& GetLocalBounds() const { return m_LocalBounds; }
    const dynamic_array<SubMesh>& GetSubMeshes() const { return m_SubMeshes; }
    int GetIndexCount() const { return m_IndexCount; }

    // Message handlers.
    void OnTransformChanged(int mask);
    void OnCanvasHierarchyChanged();
    void OnCanvasGroupChanged() { MarkDirty(kDirtyRequestRebatch | kDirtyAlpha); }

    template<class TransferFunction> void Transfer(TransferFunction& transfer) { Super::Transfer(transfer); }

private:
    void MarkDirty(uint16_t bits);
    void SetCanvas(Canvas* canvas);
    // After a parent change: finds the canvas again; true when the renderer must still mark
    // its own transform dirty.
    bool UpdateCanvas();
    void UpdateGeometryCounts(Canvas* canvas); // canvas: GetCanvas()
    void ReleaseMeshData();
    void SetMaterialIn(dynamic_array<int32_t>& list, Material* material, int index);
    static void SetListFlag(CanvasInstructionList* list, uint16_t flag);
    // Sets the re-collect flag on the canvas's parents, stopping after the first non-empty list.
    static void MarkParentsForRecollect(Canvas* canvas);

    ColorRGBAf m_Color = ColorRGBAf(1, 1, 1, 1);
    // The renderer's own copy of the last mesh handed over, and the copy before it, kept to be
    // overwritten in place once nothing else (canvas entry, batch jobs) holds it any more.
    SharedMeshData* m_MeshData = nullptr;
    SharedMeshData* m_SpareMeshData = nullptr;
    MinMaxAABB m_LocalBounds;
    dynamic_array<SubMesh> m_SubMeshes{kMemDynamicArray};
    dynamic_array<int32_t> m_Materials{kMemDynamicArray};
    dynamic_array<int32_t> m_PopMaterials{kMemDynamicArray};
    int32_t m_TextureID = 0;
    float m_TexelSize[2] = {0, 0};
    float m_TextureSize[2] = {0, 0};
    bool m_AlphaTexture = false;
    uint16_t m_DirtyFlags = 0;
    bool m_Cull = false;
    bool m_ClipEnabled = false;
    CanvasRectf m_ClipRect;
    bool m_HasPopInstruction = false;
    InstanceID m_CanvasID = 0;
    int32_t m_VertexCount = 0;
    int32_t m_IndexCount = 0;
    bool m_CanvasMoved = false;
    CanvasInstructionLink m_MainLink;
    CanvasInstructionLink m_PopLink;
    // The canvas manager's changed list this renderer is in, and its place there.
    friend class CanvasManager;
    Canvas* m_DirtyCanvas = nullptr;
    size_t m_DirtyIndex = 0;
};

// The nearest component of exactly this class on the game object or, walking up the parent
// transforms, on the nearest ancestor that has one.
Component* GetComponentInParentByExactClassID(GameObject* go, int classID);
} // namespace UI

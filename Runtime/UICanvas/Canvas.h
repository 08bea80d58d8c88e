// Canvas (223): the root of a tree of UI elements. A canvas is a root or nests below the nearest
// enabled canvas above it. It owns the instruction list of the renderers below it and the batches
// built from them; the canvas manager keeps the root canvases (and nested ones that sort on their
// own) in one ordered list and updates and draws them at fixed points of the frame.
#pragma once

#include "Runtime/Camera/Camera.h"
#include "Runtime/Objects/Behaviour.h"
#include "Runtime/Objects/PPtr.h"
#include "Runtime/UICanvas/CanvasBatchTypes.h"

class RectTransform;
class Transform;
class IntermediateRendererList;

namespace UI
{
enum RenderMode
{
    kRenderModeScreenSpaceOverlay = 0,
    kRenderModeScreenSpaceCamera = 1,
    kRenderModeWorldSpace = 2,
};

class Canvas : public Behaviour
{
    ZAVEL_DECLARE_OBJECT_CLASS(Canvas, Behaviour, 223)
public:
    explicit Canvas(MemLabelId label);
    ~Canvas() override;
    static void InitializeClass();
    static void CleanupClass();

    void SetDefaultValues() override;
    void CleanupBeforeDelete() override;
    void PostLoadActivate(int mode) override;
    void CheckConsistency() override;
    void AddToManager() override;
    void RemoveFromManager() override;
    virtual void ReleaseBatchData();
    // Release of device resources: ReleaseBatchData on every canvas object.
    static void ReleaseAllBatchData();

    // [effective values] Walks of the parent links; nothing cached.
    Canvas* GetRootCanvas();
    Canvas* GetSortingCanvas();
    Canvas* GetParentCanvas() const { return m_ParentCanvas; }
    bool IsRootCanvas() const { return m_ParentCanvas == nullptr; }
    int GetRenderMode();
    bool GetPixelPerfect();
    int GetTargetDisplay() { return int(int8_t(GetRootCanvas()->m_TargetDisplay)); }
    InstanceID GetCameraInstanceID() { return GetRootCanvas()->m_Camera.GetInstanceID(); }
    // The root's camera when it resolves, else null.
    Camera* GetCamera();
    float GetScaleFactor() { return GetRootCanvas()->m_ScaleFactor; }
    float GetReferencePixelsPerUnit() { return GetRootCanvas()->m_ReferencePixelsPerUnit; }
    int16_t GetSortingOrder() { return GetSortingCanvas()->m_SortingOrder; }
    int32_t GetSortingLayerID() { return GetSortingCanvas()->m_SortingLayerID; }
    int16_t GetCachedSortingLayerValue() const { return m_CachedSortingLayerValue; }
    bool GetOverrideSorting() const { return m_OverrideSorting; }
    float GetPlaneDistance() const { return m_PlaneDistance; }
    Matrix4x4f GetRootLocalToWorld();
    Matrix4x4f GetRootWorldToLocal();
    const Matrix4x4f& GetOverlayViewProjection();
    const MinMaxAABB& GetCanvasBounds();
    float GetInheritedAlpha();
    int GetSortingBucketSize();
    RectTransform* GetRectTransform() const;

    // [setters] As the scripting bindings call them; the ones that do not apply do nothing.
    void SetRenderMode(int mode);
    void SetCamera(Camera* camera) { GetRootCanvas()->m_Camera = PPtr<Camera>(camera); }
    void SetScaleFactor(float value);
    void SetReferencePixelsPerUnit(float value);
    void SetOverrideSorting(bool value);
    void SetSortingOrder(int16_t order);
    void SetSortingLayerID(int32_t id);
    void SetPixelPerfect(bool value) { m_PixelPerfect = value; }
    void SetOverridePixelPerfect(bool value) { m_OverridePixelPerfect = value; }
    void SetTargetDisplay(int display) { m_TargetDisplay = int8_t(display); }
    void SetPlaneDistance(float d) { m_PlaneDistance = d; }
    void SetSortingBucketNormalizedSize(float v) { m_SortingBucketNormalizedSize = v; }

    // [nesting and layout]
    static void AddNestedCanvas(Canvas& parent, Canvas& child);
    static void RemoveNestedCanvas(Canvas& parent, Canvas& child);
    void UpdateCanvasRectTransform(bool placeInFrontOfCamera);
    void PlaceInFrontOfCamera(int& mask);
    void UpdateCameraPlacement();
    void RefreshRootWorldToLocal();
    void UpdateParentCanvas();
    void OnTransformChanged(int mask);
    void OnCanvasHierarchyChanged();
    void SetBoundsDirtyUpwards();

    // [per-frame update and drawing]
    void UpdateBatches(bool parentLaidOut);
    void RecollectInstructions();
    void CollectInstructions(Transform& transform, float& counter);
    void AssignRendererDepths();
    void AssignDepths(int& depth);
    void FillNestedCanvasInstruction(CanvasInstruction& instruction);
    void RenderOverlay();
    void SetupOverlayMatrices();
    void DrawBatchOverlay(const CanvasBatch& batch);
    void EmitToCamera(Camera* camera, uint16_t& counter, bool standalone);
    void EmitBatch(const CanvasBatch& batch, const Matrix4x4f& matrix, int layer, Camera* camera, uint16_t sortIndex);

    CanvasInstructionList& GetInstructionList() { return m_InstructionList; }
    CanvasBatchData& GetBatchData() { return m_BatchData; }
    dynamic_array<Canvas*>& GetNestedCanvases() { return m_NestedCanvases; }
    float GetNestedOrder() const { return m_NestedOrder; }
    bool IsBoundsDirty() const { return m_BoundsDirty; }
    bool IsRectTransformDirty() const { return m_RectTransformDirty; }
    void SetRectTransformDirty(bool v) { m_RectTransformDirty = v; }
    void RefreshCachedSortingLayerValue();

    template<class TransferFunction> void Transfer(TransferFunction& transfer);

private:
    int m_RenderMode = kRenderModeWorldSpace;
    PPtr<Camera> m_Camera;
    Matrix4x4f m_OverlayViewProjection;
    CanvasInstructionList m_InstructionList;
    CanvasBatchData m_BatchData;
    Canvas* m_ParentCanvas = nullptr;
    float m_NestedOrder = 0.0f;
    float m_ScaleFactor = 1.0f;
    float m_ReferencePixelsPerUnit = 100.0f;
    bool m_PixelPerfect = false;
    bool m_OverridePixelPerfect = false;
    bool m_ReceivesEvents = true;
    float m_PlaneDistance = 100.0f;
    int32_t m_SortingLayerID = 0;
    int16_t m_SortingOrder = 0;
    int8_t m_TargetDisplay = 0;
    bool m_OverrideSorting = false;
    MinMaxAABB m_CachedBounds;
    bool m_BoundsDirty = true;
    bool m_RectTransformDirty = false;
    float m_SortingBucketNormalizedSize = 0.0f;
    int16_t m_CachedSortingLayerValue = 0;
    dynamic_array<Canvas*> m_NestedCanvases{kMemDynamicArray};
};

template<class TransferFunction> void Canvas::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.SetVersion(2);
    transfer.Transfer(m_RenderMode, "m_RenderMode");
    transfer.Transfer(m_Camera, "m_Camera", 0x800);
    transfer.Transfer(m_PlaneDistance, "m_PlaneDistance");
    transfer.Transfer(m_PixelPerfect, "m_PixelPerfect");
    transfer.Transfer(m_ReceivesEvents, "m_ReceivesEvents");
    transfer.Transfer(m_OverrideSorting, "m_OverrideSorting");
    transfer.Transfer(m_OverridePixelPerfect, "m_OverridePixelPerfect");
    transfer.Transfer(m_SortingBucketNormalizedSize, "m_SortingBucketNormalizedSize");
    transfer.Align();
    transfer.Transfer(m_SortingLayerID, "m_SortingLayerID", 1);
    transfer.Transfer(m_SortingOrder, "m_SortingOrder", 1);
    transfer.Transfer(m_TargetDisplay, "m_TargetDisplay", 1);
}

// The group-alpha product from `transform` up to, not including, `stop` (null: the top), times
// `inherited` unless a group that ignores its parents stopped the walk.
float ComputeCanvasGroupAlpha(Transform* transform, Transform* stop, float inherited);
} // namespace UI

// ZavelEngine.Canvas, ZavelEngine.CanvasGroup, ZavelEngine.CanvasRenderer and
// ZavelEngine.RectTransformUtility: the managed face of the engine's UI canvases. Almost every
// member is one internal call; the managed UI system pushes its meshes, colours, materials and
// clip rectangles through CanvasRenderer and rebuilds its graphics on Canvas.willRenderCanvases.
#pragma once

#include "Managed/ZavelEngine/Core/Behaviour.h"
#include "Managed/ZavelEngine/Core/RectTransform.h"
#include "Managed/ZavelEngine/Input/SendMouseEvents.h"
#include "Managed/ZavelEngine/Math/Color.h"
#include "Managed/ZavelEngine/Math/Geometry.h"
#include "Managed/ZavelEngine/Math/Transform.h"
#include "Managed/ZavelEngine/Math/Vector.h"
#include "Managed/ZavelEngine/Rendering/Rendering.h"
#include "Managed/ZavelEngine/Text/TextRendering.h"
#include "Platform/Vantix/VantixDelegate.h"

namespace ZavelEngine
{
enum class RenderMode : int32_t
{
    ScreenSpaceOverlay = 0,
    ScreenSpaceCamera = 1,
    WorldSpace = 2,
};

struct Canvas : Behaviour
{
    VANTIX_OBJECT(Canvas);
    // Canvas.willRenderCanvases: raised once a frame before the canvases bring their batches up to date.
    using WillRenderCanvases = Vantix::DelegateRef<void()>;
    static inline WillRenderCanvases willRenderCanvases;
    static void AddWillRenderCanvases(WillRenderCanvases handler) { Vantix::AddHandler(willRenderCanvases, handler); }
    static void RemoveWillRenderCanvases(WillRenderCanvases handler) { Vantix::RemoveHandler(willRenderCanvases, handler); }
    // Called by the engine by name at the start of the canvas update.
    static void SendWillRenderCanvases();
    static void ForceUpdateCanvases() { SendWillRenderCanvases(); }
    // The UI's name for it: its rebuild scheduler runs its pending work now.
    static void RunPendingCanvasUpdates() { ForceUpdateCanvases(); }

    RenderMode get_renderMode();
    void set_renderMode(RenderMode value);
    bool get_isRootCanvas();
    Ref<Camera> get_worldCamera();
    float get_scaleFactor();
    void set_scaleFactor(float value);
    float get_referencePixelsPerUnit();
    void set_referencePixelsPerUnit(float value);
    bool get_pixelPerfect();
    int32_t get_renderOrder();
    bool get_overrideSorting();
    void set_overrideSorting(bool value);
    int32_t get_sortingOrder();
    void set_sortingOrder(int32_t value);
    int32_t get_sortingLayerID();
    void set_sortingLayerID(int32_t value);
    int32_t get_cachedSortingLayerValue();
    static Ref<Material> GetDefaultCanvasMaterial();
};

struct CanvasGroup : Behaviour
{
    VANTIX_OBJECT(CanvasGroup);
    float get_alpha();
    void set_alpha(float value);
    bool get_interactable();
    void set_interactable(bool value);
    bool get_blocksRaycasts();
    void set_blocksRaycasts(bool value);
    bool get_ignoreParentGroups();
    // ICanvasRaycastFilter: a group lets raycasts through when it does not block them.
    bool IsRaycastLocationValid(Vector2 screenPoint, Ref<Camera> eventCamera) { (void)screenPoint; (void)eventCamera; return get_blocksRaycasts(); }
};

struct CanvasRenderer : Component
{
    VANTIX_OBJECT(CanvasRenderer);
    void SetColor(Color color);
    Color GetColor();
    float GetAlpha() { return GetColor().a; }
    void SetAlpha(float alpha)
    {
        Color c = GetColor();
        c.a = alpha;
        SetColor(c);
    }
    void EnableRectClipping(Rect rect);
    void DisableRectClipping();
    void set_hasPopInstruction(bool value);
    int32_t get_materialCount();
    void set_materialCount(int32_t value);
    void SetMaterial(Ref<Material> material, int32_t index);
    // The one-material form also sets the texture, as the UI graphics do.
    void SetMaterial(Ref<Material> material, Ref<Texture> texture);
    Ref<Material> GetMaterial(int32_t index);
    Ref<Material> GetMaterial() { return GetMaterial(0); }
    Ref<Material> GetFirstMaterial() { return GetMaterial(0); }
    // At least one material slot; slot 0 takes the material, then the texture is set.
    void SetMaterialAndTexture(Ref<Material> material, Ref<Texture> texture);
    // Obsolete: "UI System now uses meshes. Generate a mesh and use 'SetMesh' instead". Quads of
    // UI vertices (a count not a multiple of 4 is rounded up to the next quad) become a mesh.
    void SetVertices(Vantix::ArrayRef<UIVertex> vertices, int32_t count);

    // Vertex streams: the engine converts between UI vertex lists and one list per channel,
    // refilling the destination lists in place.
    static void SplitStreams(ListRef<UIVertex> vertices, ListRef<Vector3> positions, ListRef<Color32> colors, ListRef<Vector2> uv0S,
                             ListRef<Vector2> uv1S, ListRef<Vector3> normals, ListRef<Vector4> tangents, ListRef<int32_t> indices);
    static void SplitUIVertexStreamsInternal(ListRef<UIVertex> vertices, ListRef<Vector3> positions, ListRef<Color32> colors,
                                             ListRef<Vector2> uv0S, ListRef<Vector2> uv1S, ListRef<Vector3> normals, ListRef<Vector4> tangents);
    static void CreateUIVertexStream(ListRef<UIVertex> vertices, ListRef<Vector3> positions, ListRef<Color32> colors, ListRef<Vector2> uv0S,
                                     ListRef<Vector2> uv1S, ListRef<Vector3> normals, ListRef<Vector4> tangents, ListRef<int32_t> indices);
    void set_popMaterialCount(int32_t value);
    void SetPopMaterial(Ref<Material> material, int32_t index);
    void SetTexture(Ref<Texture> texture);
    void SetMesh(Ref<Mesh> mesh);
    // The UI's own path: a vertex helper's lists written straight into the renderer, as SetMesh
    // would keep a mesh made from them; false when they must go through a mesh.
    bool SetVertexStreamsInternal(ListRef<Vector3> positions, ListRef<Color32> colors, ListRef<Vector2> uv0S, ListRef<Vector2> uv1S,
                                  ListRef<Vector3> normals, ListRef<Vector4> tangents, ListRef<int32_t> indices);
    void Clear();
    bool get_cull();
    void set_cull(bool value);
    int32_t get_absoluteDepth();
    bool get_hasMoved();
};

// Screen-space helpers of rect transforms.
struct RectTransformUtility : System::Object
{
    VANTIX_OBJECT(RectTransformUtility);
    static bool RectangleContainsScreenPoint(Ref<RectTransform> rect, Vector2 screenPoint, Ref<Camera> camera);
    static bool RectangleContainsScreenPoint(Ref<RectTransform> rect, Vector2 screenPoint) { return RectangleContainsScreenPoint(rect, screenPoint, nullptr); }
    static Vector2 PixelAdjustPoint(Vector2 point, Ref<Transform> elementTransform, Ref<Canvas> canvas);
    static Rect PixelAdjustRect(Ref<RectTransform> rectTransform, Ref<Canvas> canvas);
    // The camera's ray through the point; without a live camera a ray from (x, y, -100) along +z.
    static Ray ScreenPointToRay(Ref<Camera> camera, Vector2 screenPoint);
    // Where the screen point's ray meets the rectangle's plane; false (and zero) when it does not.
    static bool ScreenPointToWorldPointInRectangle(Ref<RectTransform> rect, Vector2 screenPoint, Ref<Camera> camera, Vector3& worldPoint);
    static bool ScreenPointToLocalPointInRectangle(Ref<RectTransform> rect, Vector2 screenPoint, Ref<Camera> camera, Vector2& localPoint);
    static void FlipLayoutOnAxis(Ref<RectTransform> rect, int32_t axis, bool keepPositioning, bool recursive);
    static void FlipLayoutAxes(Ref<RectTransform> rect, bool keepPositioning, bool recursive);
    // The names the UI controls use for the two.
    static void MirrorLayoutOnAxis(Ref<RectTransform> rect, int32_t axis, bool keepPositioning, bool recursive)
    {
        FlipLayoutOnAxis(rect, axis, keepPositioning, recursive);
    }
    static void SwapLayoutAxes(Ref<RectTransform> rect, bool keepPositioning, bool recursive) { FlipLayoutAxes(rect, keepPositioning, recursive); }
};
} // namespace ZavelEngine

void RegisterZavelEngineCanvasClasses();

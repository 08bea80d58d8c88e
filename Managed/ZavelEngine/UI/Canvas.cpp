#include "Managed/ZavelEngine/UI/Canvas.h"

#include "Managed/ZavelEngine/Core/WrapperCasts.h"
#include "Platform/Vantix/VantixException.h"
#include "Platform/Vantix/VantixInternalCalls.h"

using namespace Vantix;

namespace ZavelEngine
{
// ---- Canvas
void Canvas::SendWillRenderCanvases()
{
    WillRenderCanvases subscribers = willRenderCanvases; // read once
    if (subscribers.Get() != nullptr)
        subscribers->Invoke();
}
RenderMode Canvas::get_renderMode() { return static_cast<RenderMode>(VANTIX_ICALL(int32_t (*)(Canvas*), "ZavelEngine.Canvas::get_renderMode()")(this)); }
void Canvas::set_renderMode(RenderMode value)
{
    VANTIX_ICALL(void (*)(Canvas*, int32_t), "ZavelEngine.Canvas::set_renderMode(ZavelEngine.RenderMode)")(this, static_cast<int32_t>(value));
}
bool Canvas::get_isRootCanvas() { return VANTIX_ICALL(int32_t (*)(Canvas*), "ZavelEngine.Canvas::get_isRootCanvas()")(this) != 0; }
Ref<Camera> Canvas::get_worldCamera() { return Wrap<Camera>(VANTIX_ICALL(RtObject* (*)(Canvas*), "ZavelEngine.Canvas::get_worldCamera()")(this)); }
float Canvas::get_scaleFactor() { return VANTIX_ICALL(float (*)(Canvas*), "ZavelEngine.Canvas::get_scaleFactor()")(this); }
void Canvas::set_scaleFactor(float value) { VANTIX_ICALL(void (*)(Canvas*, float), "ZavelEngine.Canvas::set_scaleFactor(System.Single)")(this, value); }
float Canvas::get_referencePixelsPerUnit() { return VANTIX_ICALL(float (*)(Canvas*), "ZavelEngine.Canvas::get_referencePixelsPerUnit()")(this); }
void Canvas::set_referencePixelsPerUnit(float value)
{
    VANTIX_ICALL(void (*)(Canvas*, float), "ZavelEngine.Canvas::set_referencePixelsPerUnit(System.Single)")(this, value);
}
bool Canvas::get_pixelPerfect() { return VANTIX_ICALL(int32_t (*)(Canvas*), "ZavelEngine.Canvas::get_pixelPerfect()")(this) != 0; }
int32_t Canvas::get_renderOrder() { return VANTIX_ICALL(int32_t (*)(Canvas*), "ZavelEngine.Canvas::get_renderOrder()")(this); }
bool Canvas::get_overrideSorting() { return VANTIX_ICALL(int32_t (*)(Canvas*), "ZavelEngine.Canvas::get_overrideSorting()")(this) != 0; }
void Canvas::set_overrideSorting(bool value)
{
    VANTIX_ICALL(void (*)(Canvas*, int32_t), "ZavelEngine.Canvas::set_overrideSorting(System.Boolean)")(this, value ? 1 : 0);
}
int32_t Canvas::get_sortingOrder() { return VANTIX_ICALL(int32_t (*)(Canvas*), "ZavelEngine.Canvas::get_sortingOrder()")(this); }
void Canvas::set_sortingOrder(int32_t value) { VANTIX_ICALL(void (*)(Canvas*, int32_t), "ZavelEngine.Canvas::set_sortingOrder(System.Int32)")(this, value); }
int32_t Canvas::get_sortingLayerID() { return VANTIX_ICALL(int32_t (*)(Canvas*), "ZavelEngine.Canvas::get_sortingLayerID()")(this); }
void Canvas::set_sortingLayerID(int32_t value) { VANTIX_ICALL(void (*)(Canvas*, int32_t), "ZavelEngine.Canvas::set_sortingLayerID(System.Int32)")(this, value); }
int32_t Canvas::get_cachedSortingLayerValue() { return VANTIX_ICALL(int32_t (*)(Canvas*), "ZavelEngine.Canvas::get_cachedSortingLayerValue()")(this); }
Ref<Material> Canvas::GetDefaultCanvasMaterial()
{
    return Wrap<Material>(VANTIX_ICALL(RtObject* (*)(), "ZavelEngine.Canvas::GetDefaultCanvasMaterial()")());
}

// ---- CanvasGroup
float CanvasGroup::get_alpha() { return VANTIX_ICALL(float (*)(CanvasGroup*), "ZavelEngine.CanvasGroup::get_alpha()")(this); }
void CanvasGroup::set_alpha(float value) { VANTIX_ICALL(void (*)(CanvasGroup*, float), "ZavelEngine.CanvasGroup::set_alpha(System.Single)")(this, value); }
bool CanvasGroup::get_interactable() { return VANTIX_ICALL(int32_t (*)(CanvasGroup*), "ZavelEngine.CanvasGroup::get_interactable()")(this) != 0; }
void CanvasGroup::set_interactable(bool value)
{
    VANTIX_ICALL(void (*)(CanvasGroup*, int32_t), "ZavelEngine.CanvasGroup::set_interactable(System.Boolean)")(this, value ? 1 : 0);
}
bool CanvasGroup::get_blocksRaycasts() { return VANTIX_ICALL(int32_t (*)(CanvasGroup*), "ZavelEngine.CanvasGroup::get_blocksRaycasts()")(this) != 0; }
void CanvasGroup::set_blocksRaycasts(bool value)
{
    VANTIX_ICALL(void (*)(CanvasGroup*, int32_t), "ZavelEngine.CanvasGroup::set_blocksRaycasts(System.Boolean)")(this, value ? 1 : 0);
}
bool CanvasGroup::get_ignoreParentGroups() { return VANTIX_ICALL(int32_t (*)(CanvasGroup*), "ZavelEngine.CanvasGroup::get_ignoreParentGroups()")(this) != 0; }

// ---- CanvasRenderer
void CanvasRenderer::SetColor(Color color)
{
    VANTIX_ICALL(void (*)(CanvasRenderer*, const Color*), "ZavelEngine.CanvasRenderer::INTERNAL_CALL_SetColor(ZavelEngine.CanvasRenderer,ZavelEngine.Color&)")(this, &color);
}
Color CanvasRenderer::GetColor()
{
    Color c;
    VANTIX_ICALL(void (*)(CanvasRenderer*, Color*), "ZavelEngine.CanvasRenderer::INTERNAL_CALL_GetColor(ZavelEngine.CanvasRenderer,ZavelEngine.Color&)")(this, &c);
    return c;
}
void CanvasRenderer::EnableRectClipping(Rect rect)
{
    VANTIX_ICALL(void (*)(CanvasRenderer*, const Rect*),
                 "ZavelEngine.CanvasRenderer::INTERNAL_CALL_EnableRectClipping(ZavelEngine.CanvasRenderer,ZavelEngine.Rect&)")(this, &rect);
}
void CanvasRenderer::DisableRectClipping() { VANTIX_ICALL(void (*)(CanvasRenderer*), "ZavelEngine.CanvasRenderer::DisableRectClipping()")(this); }
void CanvasRenderer::set_hasPopInstruction(bool value)
{
    VANTIX_ICALL(void (*)(CanvasRenderer*, int32_t), "ZavelEngine.CanvasRenderer::set_hasPopInstruction(System.Boolean)")(this, value ? 1 : 0);
}
int32_t CanvasRenderer::get_materialCount() { return VANTIX_ICALL(int32_t (*)(CanvasRenderer*), "ZavelEngine.CanvasRenderer::get_materialCount()")(this); }
void CanvasRenderer::set_materialCount(int32_t value)
{
    VANTIX_ICALL(void (*)(CanvasRenderer*, int32_t), "ZavelEngine.CanvasRenderer::set_materialCount(System.Int32)")(this, value);
}
void CanvasRenderer::SetMaterial(Ref<Material> material, int32_t index)
{
    VANTIX_ICALL(void (*)(CanvasRenderer*, RtObject*, int32_t), "ZavelEngine.CanvasRenderer::SetMaterial(ZavelEngine.Material,System.Int32)")(this, Raw(material), index);
}
void CanvasRenderer::SetMaterial(Ref<Material> material, Ref<Texture> texture) { SetMaterialAndTexture(material, texture); }
void CanvasRenderer::SetMaterialAndTexture(Ref<Material> material, Ref<Texture> texture)
{
    set_materialCount(std::max(1, get_materialCount()));
    SetMaterial(material, 0);
    SetTexture(texture);
}

void CanvasRenderer::SetVertices(ArrayRef<UIVertex> vertices, int32_t count)
{
    Ref<Mesh> mesh = Mesh::Create();
    ListRef<Vector3> positions = New<System::Collections::Generic::List<Vector3>>();
    ListRef<Color32> colors = New<System::Collections::Generic::List<Color32>>();
    ListRef<Vector2> uv0S = New<System::Collections::Generic::List<Vector2>>();
    ListRef<Vector2> uv1S = New<System::Collections::Generic::List<Vector2>>();
    ListRef<Vector3> normals = New<System::Collections::Generic::List<Vector3>>();
    ListRef<Vector4> tangents = New<System::Collections::Generic::List<Vector4>>();
    ListRef<int32_t> indices = New<System::Collections::Generic::List<int32_t>>();
    try
    {
        for (int32_t base = 0; base < count; base += 4)
        {
            for (int32_t k = 0; k < 4; ++k)
            {
                if (vertices.Get() == nullptr)
                    Throw<System::NullReferenceException>();
                if (base + k >= vertices->Length())
                    Throw<System::IndexOutOfRangeException>("Index was outside the bounds of the array.");
                const UIVertex& v = vertices->Data()[base + k];
                positions->Add(v.position);
                colors->Add(v.color);
                uv0S->Add(v.uv0);
                uv1S->Add(v.uv1);
                normals->Add(v.normal);
                tangents->Add(v.tangent);
            }
            for (int32_t d : {0, 1, 2, 2, 3, 0})
                indices->Add(base + d);
        }
    }
    catch (...)
    {
        // The half-filled mesh goes at once rather than waiting for the collector.
        ZavelEngine::Object::DestroyImmediate(mesh, false);
        throw;
    }
    mesh->SetVerticesInternal(positions);
    mesh->SetColors32Internal(colors);
    mesh->SetNormalsInternal(normals);
    mesh->SetTangentsInternal(tangents);
    mesh->SetUVsFromList(0, uv0S);
    mesh->SetUVsFromList(1, uv1S);
    mesh->SetTrianglesInternal(indices, 0);
    SetMesh(mesh);
    ZavelEngine::Object::DestroyImmediate(mesh, false);
}

void CanvasRenderer::SplitUIVertexStreamsInternal(ListRef<UIVertex> vertices, ListRef<Vector3> positions, ListRef<Color32> colors,
                                                  ListRef<Vector2> uv0S, ListRef<Vector2> uv1S, ListRef<Vector3> normals, ListRef<Vector4> tangents)
{
    VANTIX_ICALL(void (*)(RtObject*, RtObject*, RtObject*, RtObject*, RtObject*, RtObject*, RtObject*),
                 "ZavelEngine.CanvasRenderer::SplitUIVertexStreamsInternal(System.Object,System.Object,System.Object,System.Object,System.Object,"
                 "System.Object,System.Object)")(Raw(vertices), Raw(positions), Raw(colors), Raw(uv0S), Raw(uv1S), Raw(normals), Raw(tangents));
}
void CanvasRenderer::SplitStreams(ListRef<UIVertex> vertices, ListRef<Vector3> positions, ListRef<Color32> colors, ListRef<Vector2> uv0S,
                                  ListRef<Vector2> uv1S, ListRef<Vector3> normals, ListRef<Vector4> tangents, ListRef<int32_t> indices)
{
    SplitUIVertexStreamsInternal(vertices, positions, colors, uv0S, uv1S, normals, tangents);
    VANTIX_ICALL(void (*)(RtObject*, RtObject*), "ZavelEngine.CanvasRenderer::SplitIndiciesStreamsInternal(System.Object,System.Object)")(Raw(vertices),
                                                                                                                                       Raw(indices));
}
void CanvasRenderer::CreateUIVertexStream(ListRef<UIVertex> vertices, ListRef<Vector3> positions, ListRef<Color32> colors, ListRef<Vector2> uv0S,
                                          ListRef<Vector2> uv1S, ListRef<Vector3> normals, ListRef<Vector4> tangents, ListRef<int32_t> indices)
{
    VANTIX_ICALL(void (*)(RtObject*, RtObject*, RtObject*, RtObject*, RtObject*, RtObject*, RtObject*, RtObject*),
                 "ZavelEngine.CanvasRenderer::CreateUIVertexStreamInternal(System.Object,System.Object,System.Object,System.Object,System.Object,"
                 "System.Object,System.Object,System.Object)")(Raw(vertices), Raw(positions), Raw(colors), Raw(uv0S), Raw(uv1S), Raw(normals),
                                                               Raw(tangents), Raw(indices));
}
Ref<Material> CanvasRenderer::GetMaterial(int32_t index)
{
    return Wrap<Material>(VANTIX_ICALL(RtObject* (*)(CanvasRenderer*, int32_t), "ZavelEngine.CanvasRenderer::GetMaterial(System.Int32)")(this, index));
}
void CanvasRenderer::set_popMaterialCount(int32_t value)
{
    VANTIX_ICALL(void (*)(CanvasRenderer*, int32_t), "ZavelEngine.CanvasRenderer::set_popMaterialCount(System.Int32)")(this, value);
}
void CanvasRenderer::SetPopMaterial(Ref<Material> material, int32_t index)
{
    VANTIX_ICALL(void (*)(CanvasRenderer*, RtObject*, int32_t), "ZavelEngine.CanvasRenderer::SetPopMaterial(ZavelEngine.Material,System.Int32)")(this, Raw(material),
                                                                                                                                        index);
}
void CanvasRenderer::SetTexture(Ref<Texture> texture)
{
    VANTIX_ICALL(void (*)(CanvasRenderer*, RtObject*), "ZavelEngine.CanvasRenderer::SetTexture(ZavelEngine.Texture)")(this, Raw(texture));
}
void CanvasRenderer::SetMesh(Ref<Mesh> mesh)
{
    VANTIX_ICALL(void (*)(CanvasRenderer*, RtObject*), "ZavelEngine.CanvasRenderer::SetMesh(ZavelEngine.Mesh)")(this, Raw(mesh));
}
bool CanvasRenderer::SetVertexStreamsInternal(ListRef<Vector3> positions, ListRef<Color32> colors, ListRef<Vector2> uv0S, ListRef<Vector2> uv1S,
                                              ListRef<Vector3> normals, ListRef<Vector4> tangents, ListRef<int32_t> indices)
{
    using Fn = int32_t (*)(CanvasRenderer*, RtObject*, RtObject*, RtObject*, RtObject*, RtObject*, RtObject*, RtObject*);
    return VANTIX_ICALL(Fn, "ZavelEngine.CanvasRenderer::SetVertexStreamsInternal(System.Object,System.Object,System.Object,System.Object,"
                            "System.Object,System.Object,System.Object)")(
               this, Raw(positions), Raw(colors), Raw(uv0S), Raw(uv1S), Raw(normals), Raw(tangents), Raw(indices)) != 0;
}
void CanvasRenderer::Clear() { VANTIX_ICALL(void (*)(CanvasRenderer*), "ZavelEngine.CanvasRenderer::Clear()")(this); }
bool CanvasRenderer::get_cull() { return VANTIX_ICALL(int32_t (*)(CanvasRenderer*), "ZavelEngine.CanvasRenderer::get_cull()")(this) != 0; }
void CanvasRenderer::set_cull(bool value) { VANTIX_ICALL(void (*)(CanvasRenderer*, int32_t), "ZavelEngine.CanvasRenderer::set_cull(System.Boolean)")(this, value ? 1 : 0); }
int32_t CanvasRenderer::get_absoluteDepth() { return VANTIX_ICALL(int32_t (*)(CanvasRenderer*), "ZavelEngine.CanvasRenderer::get_absoluteDepth()")(this); }
bool CanvasRenderer::get_hasMoved() { return VANTIX_ICALL(int32_t (*)(CanvasRenderer*), "ZavelEngine.CanvasRenderer::get_hasMoved()")(this) != 0; }

// ---- RectTransformUtility
bool RectTransformUtility::RectangleContainsScreenPoint(Ref<RectTransform> rect, Vector2 screenPoint, Ref<Camera> camera)
{
    return VANTIX_ICALL(int32_t (*)(RtObject*, const Vector2*, RtObject*),
                        "ZavelEngine.RectTransformUtility::INTERNAL_CALL_RectangleContainsScreenPoint(ZavelEngine.RectTransform,ZavelEngine.Vector2&,"
                        "ZavelEngine.Camera)")(Raw(rect), &screenPoint, Raw(camera)) != 0;
}
Vector2 RectTransformUtility::PixelAdjustPoint(Vector2 point, Ref<Transform> elementTransform, Ref<Canvas> canvas)
{
    Vector2 result;
    VANTIX_ICALL(void (*)(const Vector2*, RtObject*, RtObject*, Vector2*),
                 "ZavelEngine.RectTransformUtility::INTERNAL_CALL_PixelAdjustPoint(ZavelEngine.Vector2&,ZavelEngine.Transform,ZavelEngine.Canvas,"
                 "ZavelEngine.Vector2&)")(&point, Raw(elementTransform), Raw(canvas), &result);
    return result;
}
Rect RectTransformUtility::PixelAdjustRect(Ref<RectTransform> rectTransform, Ref<Canvas> canvas)
{
    Rect result;
    VANTIX_ICALL(void (*)(RtObject*, RtObject*, Rect*),
                 "ZavelEngine.RectTransformUtility::INTERNAL_CALL_PixelAdjustRect(ZavelEngine.RectTransform,ZavelEngine.Canvas,ZavelEngine.Rect&)")(
        Raw(rectTransform), Raw(canvas), &result);
    return result;
}
Ray RectTransformUtility::ScreenPointToRay(Ref<Camera> camera, Vector2 screenPoint)
{
    if (ZavelEngine::Object::OperatorBool(camera))
        return camera->ScreenPointToRay(Vector3(screenPoint.x, screenPoint.y, 0));
    return Ray(Vector3(screenPoint.x, screenPoint.y, -100), Vector3(0, 0, 1));
}
bool RectTransformUtility::ScreenPointToWorldPointInRectangle(Ref<RectTransform> rect, Vector2 screenPoint, Ref<Camera> camera, Vector3& worldPoint)
{
    worldPoint = Vector3(0, 0, 0);
    const Ray ray = ScreenPointToRay(camera, screenPoint);
    if (rect.Get() == nullptr)
        Throw<System::NullReferenceException>();
    const Plane plane(rect->get_rotation() * Vector3(0, 0, -1), rect->get_position());
    float t = 0;
    if (!plane.Raycast(ray, t))
        return false;
    worldPoint = ray.GetPoint(t);
    return true;
}
bool RectTransformUtility::ScreenPointToLocalPointInRectangle(Ref<RectTransform> rect, Vector2 screenPoint, Ref<Camera> camera, Vector2& localPoint)
{
    localPoint = Vector2(0, 0);
    Vector3 world;
    if (!ScreenPointToWorldPointInRectangle(rect, screenPoint, camera, world))
        return false;
    const Vector3 local = rect->InverseTransformPoint(world);
    localPoint = Vector2(local.x, local.y);
    return true;
}

namespace
{
Ref<RectTransform> LiveRectChild(Ref<RectTransform> rect, int32_t i)
{
    Ref<Transform> child = rect->GetChild(i);
    Ref<RectTransform> r = child.TryAs<RectTransform>();
    return ZavelEngine::Object::OperatorBool(r) ? r : Ref<RectTransform>();
}
float& AxisOf(Vector2& v, int32_t axis)
{
    if (axis == 0)
        return v.x;
    if (axis == 1)
        return v.y;
    Throw<System::IndexOutOfRangeException>("Invalid Vector2 index!");
}
Vector2 Transposed(Vector2 v) { return Vector2(v.y, v.x); }
} // namespace

void RectTransformUtility::FlipLayoutOnAxis(Ref<RectTransform> rect, int32_t axis, bool keepPositioning, bool recursive)
{
    if (!ZavelEngine::Object::OperatorBool(rect))
        return;
    if (recursive)
        for (int32_t i = 0; i < rect->get_childCount(); ++i)
            if (Ref<RectTransform> child = LiveRectChild(rect, i); child.Get() != nullptr)
                FlipLayoutOnAxis(child, axis, false, true);
    Vector2 pivot = rect->get_pivot();
    AxisOf(pivot, axis) = 1.0f - AxisOf(pivot, axis);
    rect->set_pivot(pivot);
    if (keepPositioning)
        return;
    Vector2 position = rect->get_anchoredPosition();
    AxisOf(position, axis) = -AxisOf(position, axis);
    rect->set_anchoredPosition(position);
    Vector2 anchorMin = rect->get_anchorMin();
    Vector2 anchorMax = rect->get_anchorMax();
    const float oldMin = AxisOf(anchorMin, axis);
    AxisOf(anchorMin, axis) = 1.0f - AxisOf(anchorMax, axis);
    AxisOf(anchorMax, axis) = 1.0f - oldMin;
    rect->set_anchorMin(anchorMin);
    rect->set_anchorMax(anchorMax);
}

void RectTransformUtility::FlipLayoutAxes(Ref<RectTransform> rect, bool keepPositioning, bool recursive)
{
    if (!ZavelEngine::Object::OperatorBool(rect))
        return;
    if (recursive)
        for (int32_t i = 0; i < rect->get_childCount(); ++i)
            if (Ref<RectTransform> child = LiveRectChild(rect, i); child.Get() != nullptr)
                FlipLayoutAxes(child, false, true);
    rect->set_pivot(Transposed(rect->get_pivot()));
    rect->set_sizeDelta(Transposed(rect->get_sizeDelta()));
    if (keepPositioning)
        return;
    rect->set_anchoredPosition(Transposed(rect->get_anchoredPosition()));
    rect->set_anchorMin(Transposed(rect->get_anchorMin()));
    rect->set_anchorMax(Transposed(rect->get_anchorMax()));
}
} // namespace ZavelEngine

using namespace ZavelEngine;

VANTIX_ENUM(RenderMode, "ZavelEngine.dll", "ZavelEngine", "RenderMode", ScreenSpaceOverlay, ScreenSpaceCamera, WorldSpace);
VANTIX_DEFINE(Canvas, Behaviour, "ZavelEngine.dll", "ZavelEngine", "Canvas", kTypePublic | kTypeSealed)
{
    VANTIX_STATIC(willRenderCanvases);
    VANTIX_METHOD(SendWillRenderCanvases);
}
VANTIX_DEFINE(CanvasGroup, Behaviour, "ZavelEngine.dll", "ZavelEngine", "CanvasGroup", kTypePublic | kTypeSealed) {}
VANTIX_DEFINE(CanvasRenderer, Component, "ZavelEngine.dll", "ZavelEngine", "CanvasRenderer", kTypePublic | kTypeSealed) {}
VANTIX_DEFINE(RectTransformUtility, System::Object, "ZavelEngine.dll", "ZavelEngine", "RectTransformUtility", kTypePublic | kTypeSealed) {}

void RegisterZavelEngineCanvasClasses()
{
    RegisterManagedClass<RenderMode>();
    RegisterManagedClass<Canvas>();
    RegisterManagedClass<CanvasGroup>();
    RegisterManagedClass<CanvasRenderer>();
    RegisterManagedClass<RectTransformUtility>();
}

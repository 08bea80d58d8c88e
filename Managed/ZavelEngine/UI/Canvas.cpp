#include "Managed/ZavelEngine/UI/Canvas.h"

#include "Managed/ZavelEngine/Core/WrapperCasts.h"
#include "Platform/Vantix/VantixInternalCalls.h"

using namespace Vantix;

namespace ZavelEngine
{
// ---- Canvas
void Canvas::SendWillRenderCanvases()
{
    if (willRenderCanvases.Get() != nullptr)
        willRenderCanvases->Invoke();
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
void CanvasRenderer::SetMaterial(Ref<Material> material, Ref<Texture> texture)
{
    set_materialCount(std::max(1, get_materialCount()));
    SetMaterial(material, 0);
    SetTexture(texture);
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
void CanvasRenderer::Clear() { VANTIX_ICALL(void (*)(CanvasRenderer*), "ZavelEngine.CanvasRenderer::Clear()")(this); }
bool CanvasRenderer::get_cull() { return VANTIX_ICALL(int32_t (*)(CanvasRenderer*), "ZavelEngine.CanvasRenderer::get_cull()")(this) != 0; }
void CanvasRenderer::set_cull(bool value) { VANTIX_ICALL(void (*)(CanvasRenderer*, int32_t), "ZavelEngine.CanvasRenderer::set_cull(System.Boolean)")(this, value ? 1 : 0); }
int32_t CanvasRenderer::get_absoluteDepth() { return VANTIX_ICALL(int32_t (*)(CanvasRenderer*), "ZavelEngine.CanvasRenderer::get_absoluteDepth()")(this); }
bool CanvasRenderer::get_hasMoved() { return VANTIX_ICALL(int32_t (*)(CanvasRenderer*), "ZavelEngine.CanvasRenderer::get_hasMoved()")(this) != 0; }

// ---- RectTransformUtility
bool RectTransformUtility::RectangleContainsScreenPoint(Ref<Transform> rect, Vector2 screenPoint, Ref<Camera> camera)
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
Rect RectTransformUtility::PixelAdjustRect(Ref<Transform> rectTransform, Ref<Canvas> canvas)
{
    Rect result;
    VANTIX_ICALL(void (*)(RtObject*, RtObject*, Rect*),
                 "ZavelEngine.RectTransformUtility::INTERNAL_CALL_PixelAdjustRect(ZavelEngine.RectTransform,ZavelEngine.Canvas,ZavelEngine.Rect&)")(
        Raw(rectTransform), Raw(canvas), &result);
    return result;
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

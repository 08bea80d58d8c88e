// UI masking. Stencil masks: a Mask writes its graphic's shape into the stencil buffer and the
// masked graphics below draw only where every mask above them wrote; the mask's graphic draws
// once more afterwards (the canvas renderer's pop material) to clear its bit. Rectangle clipping:
// a RectMask clips the masked graphics below it to the intersection of its rectangle with every
// RectMask above, in canvas space, and culls the ones that lie outside.
//
// The stencil variants of materials come from the stencil material cache, which shares one
// variant per base material and stencil setting.
#pragma once

#include "Managed/ZavelEngine.UI/Graphics/Graphic.h"
#include "Managed/ZavelEngine/Diagnostics/Events.h"

namespace ZavelEngine::UI
{
inline namespace Drawing
{
struct RectMask;

// The stencil depth of the object may have changed.
struct IStencilTarget : System::Object
{
    VANTIX_INTERFACE(IStencilTarget);
    VANTIX_ABSTRACT(void, RecomputeStencil, ());
};

// What rectangle clipping drives on a masked graphic.
struct IClipTarget : System::Object
{
    VANTIX_INTERFACE(IClipTarget);
    VANTIX_ABSTRACT(void, RecomputeClipParent, ());
    VANTIX_ABSTRACT(Ref<RectTransform>, GetRectTransform, ());
    VANTIX_ABSTRACT(void, UpdateCulling, (Rect clipRect, bool valid));
    VANTIX_ABSTRACT(void, ApplyClipRect, (Rect clipRect, bool valid));
};

// Stencil operation, comparison and colour-write codes of the engine.
namespace StencilCodes
{
constexpr int32_t kKeep = 0;
constexpr int32_t kZero = 1;
constexpr int32_t kReplace = 2;
constexpr int32_t kEqual = 3;
constexpr int32_t kAlways = 8;
constexpr int32_t kColorWriteAll = 15;
} // namespace StencilCodes

// Shared stencil variants of materials, counted per user. Main thread only.
struct StencilMaterialCache : System::Object
{
    VANTIX_OBJECT(StencilMaterialCache);

    struct Entry : System::Object
    {
        VANTIX_OBJECT(Entry);
        VANTIX_FIELD(Ref<Material>, baseMaterial);
        VANTIX_FIELD(Ref<Material>, stencilMaterial);
        VANTIX_FIELD(int32_t, referenceCount) = 0;
        VANTIX_FIELD(int32_t, stencilId) = 0;
        VANTIX_FIELD(int32_t, operation) = 0;
        VANTIX_FIELD(int32_t, comparison) = 8;
        VANTIX_FIELD(int32_t, readMask) = 0;
        VANTIX_FIELD(int32_t, writeMask) = 0;
        VANTIX_FIELD(bool, alphaClip) = false;
        VANTIX_FIELD(int32_t, colorMask) = 0;
    };

    // The material properties the UI shaders read.
    static constexpr const char* kStencilRef = "_Stencil";
    static constexpr const char* kStencilOp = "_StencilOp";
    static constexpr const char* kStencilComp = "_StencilComp";
    static constexpr const char* kStencilReadMask = "_StencilReadMask";
    static constexpr const char* kStencilWriteMask = "_StencilWriteMask";
    static constexpr const char* kColorMask = "_ColorMask";
    static constexpr const char* kAlphaClip = "_UseUIAlphaClip";
    static constexpr const char* kAlphaClipKeyword = "UI_ALPHACLIP";

    static Ref<Material> Acquire(Ref<Material> baseMat, int32_t stencilId, int32_t operation, int32_t comparison, int32_t colorMask, int32_t readMask,
                                 int32_t writeMask);
    static Ref<Material> Acquire(Ref<Material> baseMat, int32_t stencilId, int32_t operation, int32_t comparison, int32_t colorMask)
    {
        return Acquire(baseMat, stencilId, operation, comparison, colorMask, 255, 255);
    }
    // Obsolete: "Use Material.Add instead."
    static Ref<Material> AcquireObsolete(Ref<Material>, int32_t) { return nullptr; }
    static void Release(Ref<Material> material);
    static void ReleaseAll();
    static int32_t EntryCount();
    static int32_t ReferenceCountOf(Ref<Material> material);
};

struct ObjectDisposal : System::Object
{
    VANTIX_OBJECT(ObjectDisposal);
    static void DestroyNow(Ref<ZavelEngine::Object> obj);
    static void DestroyObject(Ref<ZavelEngine::Object> obj);
};

// A graphic that takes part in stencil masking and rectangle clipping.
struct MaskedGraphic : Graphic
{
    VANTIX_OBJECT(MaskedGraphic);
    VANTIX_IMPLEMENTS(IRenderMaterialModifier);
    VANTIX_IMPLEMENTS(IClipTarget);
    VANTIX_IMPLEMENTS(IStencilTarget);
    using CullChangedEvent = Events::SerializedEventT<bool>;
    VANTIX_FIELD(bool, m_ShouldRecalculateStencil, Vantix::kFieldPrivate, Vantix::kFieldNotSerialized) = true;
    VANTIX_FIELD(Ref<Material>, m_MaskMaterial, Vantix::kFieldPrivate, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(Ref<RectMask>, m_ParentMask, Vantix::kFieldPrivate, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(bool, m_Maskable, Vantix::kFieldPrivate, Vantix::Attr<Vantix::SerializeField>()) = true;
    VANTIX_FIELD(Ref<CullChangedEvent>, m_OnCullStateChanged, Vantix::kFieldPrivate, Vantix::Attr<Vantix::SerializeField>());
    VANTIX_FIELD(int32_t, m_StencilValue, Vantix::kFieldPrivate, Vantix::kFieldNotSerialized) = 0;
    VANTIX_FIELD(Vantix::ArrayRef<Vector3>, m_Corners, Vantix::kFieldPrivate, Vantix::kFieldNotSerialized);

    MaskedGraphic();

    bool GetMaskable() const { return m_Maskable; }
    void SetMaskable(bool value);
    Ref<CullChangedEvent> GetCullChangedEvent() const { return m_OnCullStateChanged; }
    void SetCullChangedEvent(Ref<CullChangedEvent> e) { m_OnCullStateChanged = e; }
    int32_t GetStencilDepth() const { return m_StencilValue; }
    Ref<RectMask> GetClipParent() const { return m_ParentMask; }

    VANTIX_VIRTUAL(Ref<Material>, ModifyRenderMaterial, (Ref<Material> baseMaterial));
    VANTIX_VIRTUAL(void, RecomputeStencil, ());
    VANTIX_VIRTUAL(void, RecomputeClipParent, ()) { RefreshClipParent(); }
    VANTIX_VIRTUAL(void, UpdateCulling, (Rect clipRect, bool valid));
    VANTIX_VIRTUAL(void, ApplyClipRect, (Rect clipRect, bool valid));
    Ref<RectTransform> GetRectTransform() { return Graphic::GetRectTransform(); }
    // Obsolete; does nothing.
    void ParentMaskChanged() {}

    VANTIX_OVERRIDE(void, OnEnable, ());
    VANTIX_OVERRIDE(void, OnDisable, ());
    VANTIX_OVERRIDE(void, OnTransformParentChanged, ());
    VANTIX_OVERRIDE(void, OnCanvasHierarchyChanged, ());

    Rect GetCanvasSpaceRect();

protected:
    void RefreshClipParent();
};

struct Mask : UIComponent
{
    VANTIX_OBJECT(Mask);
    VANTIX_IMPLEMENTS(IRaycastHitFilter);
    VANTIX_IMPLEMENTS(IRenderMaterialModifier);
    VANTIX_FIELD(Ref<RectTransform>, m_RectTransform, Vantix::kFieldPrivate, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(bool, m_ShowMaskGraphic, Vantix::kFieldPrivate, Vantix::Attr<Vantix::SerializeField>(),
                 Vantix::Attr<Vantix::FormerlySerializedAsAttribute>("m_ShowGraphic")) = true;
    VANTIX_FIELD(Ref<Graphic>, m_Graphic, Vantix::kFieldPrivate, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(Ref<Material>, m_MaskMaterial, Vantix::kFieldPrivate, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(Ref<Material>, m_UnmaskMaterial, Vantix::kFieldPrivate, Vantix::kFieldNotSerialized);

    bool GetShowMaskGraphic() const { return m_ShowMaskGraphic; }
    void SetShowMaskGraphic(bool value);
    Ref<Graphic> GetGraphic();
    Ref<RectTransform> GetRectTransform();
    Ref<Material> GetMaskMaterial() const { return m_MaskMaterial; }
    Ref<Material> GetUnmaskMaterial() const { return m_UnmaskMaterial; }
    bool IsHitAtPoint(Vector2 screenPoint, Ref<Camera> eventCamera);
    // Obsolete: "use Mask.enabled instead"; always raises.
    bool IsMaskingEnabled();
    // Obsolete; does nothing.
    void SiblingGraphicChanged() {}
    VANTIX_VIRTUAL(Ref<Material>, ModifyRenderMaterial, (Ref<Material> baseMaterial));

    VANTIX_OVERRIDE(void, OnEnable, ());
    VANTIX_OVERRIDE(void, OnDisable, ());
};

// The searches and notices that tie masks and masked graphics together.
struct MaskTools : System::Object
{
    VANTIX_OBJECT(MaskTools);
    static void NotifyStencilTargetsChanged(Ref<Component> component);
    static void NotifyClipTargetsChanged(Ref<Component> component);
    static Ref<Transform> FindSortingRoot(Ref<Transform> start);
    static int32_t CountStencilDepth(Ref<Transform> transform, Ref<Transform> stopAfter);
    static Ref<RectMask> FindClipMaskFor(Ref<IClipTarget> target);
    static void CollectClipMasks(Ref<RectMask> mask, ListRef<Ref<RectMask>> masks);
};

struct ClipRectMath : System::Object
{
    VANTIX_OBJECT(ClipRectMath);
    static Rect IntersectRects(Rect a, Rect b);
    static Rect FindClipRect(ListRef<Ref<RectMask>> masks, bool& valid);
};

// A rect transform's rectangle in a canvas's space.
struct CanvasRectProjector : System::Object
{
    VANTIX_OBJECT(CanvasRectProjector);
    VANTIX_FIELD(Vantix::ArrayRef<Vector3>, m_WorldCorners, Vantix::kFieldPrivate);
    VANTIX_FIELD(Vantix::ArrayRef<Vector3>, m_CanvasCorners, Vantix::kFieldPrivate);
    CanvasRectProjector();
    Rect MeasureCanvasRect(Ref<RectTransform> rect, Ref<Canvas> canvas);
};

struct RectMask : UIComponent
{
    VANTIX_OBJECT(RectMask);
    VANTIX_IMPLEMENTS(IClipProvider);
    VANTIX_IMPLEMENTS(IRaycastHitFilter);
    VANTIX_FIELD(Ref<CanvasRectProjector>, m_VertexClipper, Vantix::kFieldPrivate, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(Ref<RectTransform>, m_RectTransform, Vantix::kFieldPrivate, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(ListRef<Ref<IClipTarget>>, m_ClipTargets, Vantix::kFieldPrivate, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(bool, m_ShouldRecalculateClipRects, Vantix::kFieldPrivate, Vantix::kFieldNotSerialized) = false;
    VANTIX_FIELD(ListRef<Ref<RectMask>>, m_Clippers, Vantix::kFieldPrivate, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(Rect, m_LastClipRectCanvasSpace, Vantix::kFieldPrivate, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(bool, m_LastValidClipRect, Vantix::kFieldPrivate, Vantix::kFieldNotSerialized) = false;
    VANTIX_FIELD(bool, m_ForceClip, Vantix::kFieldPrivate, Vantix::kFieldNotSerialized) = false;

    RectMask();
    Rect MeasureCanvasRect();
    Ref<RectTransform> GetRectTransform();
    void AddClipTarget(Ref<IClipTarget> target);
    void RemoveClipTarget(Ref<IClipTarget> target);
    void ApplyClipping();
    bool IsHitAtPoint(Vector2 screenPoint, Ref<Camera> eventCamera);
    int32_t ClipTargetCount() const { return m_ClipTargets->Count(); }

    VANTIX_OVERRIDE(void, OnEnable, ());
    VANTIX_OVERRIDE(void, OnDisable, ());
    VANTIX_OVERRIDE(void, OnTransformParentChanged, ()) { m_ShouldRecalculateClipRects = true; }
    VANTIX_OVERRIDE(void, OnCanvasHierarchyChanged, ()) { m_ShouldRecalculateClipRects = true; }
};
} // namespace Drawing
} // namespace ZavelEngine::UI


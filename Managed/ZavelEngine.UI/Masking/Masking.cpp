/*
 * Limits where graphics are drawn in two ways: by stencil bits that a Mask writes and the graphics
 * below it test, and by a canvas-space rectangle that a RectMask hands to its targets. On the
 * stencil path, a change marks materials dirty, and the next material request counts the masks
 * above and takes a shared variant from StencilMaterialCache. On the rectangle path, a
 * MaskedGraphic registers with a RectMask, whose ApplyClipping intersects the rectangles of its
 * chain and passes the result on. Cached variants are counted by reference, so a component that
 * acquires one must release it when it replaces it or is disabled.
 */
#include "Managed/ZavelEngine.UI/Masking/Masking.h"

#include <cmath>

#include "Managed/ZavelEngine/Diagnostics/Application.h"
#include "Managed/ZavelEngine/Diagnostics/Logging.h"
#include "Platform/Vantix/VantixException.h"
#include "Platform/Vantix/VantixFormat.h"

using namespace Vantix;

namespace ZavelEngine::UI
{
// Being inline, this namespace lets its names be used directly from ZavelEngine::UI, as the
// registrations at the end do.
inline namespace Drawing
{
using namespace StencilCodes;

namespace
{
using ComponentList = ListRef<Ref<Component>>;

// One list for the whole process, created on first use. Every cache operation searches it from the
// front.
ListRef<Ref<StencilMaterialCache::Entry>>& Entries()
{
    static ListRef<Ref<StencilMaterialCache::Entry>> s_Entries = New<System::Collections::Generic::List<Ref<StencilMaterialCache::Entry>>>();
    return s_Entries;
}

template<class T>
bool HasComponent(Ref<GameObject> go)
{
    return ZavelEngine::Object::OperatorBool(go->GetComponent<T>());
}

// The canvases of the object and its ancestors, nearest first, on active objects only.
ListRef<Ref<Canvas>> CanvasesAbove(Ref<Component> c)
{
    // The list belongs to the pool and is returned while still in use, so the caller has to
    // release it after reading.
    ListRef<Ref<Canvas>> list = ListReusePool<Ref<Canvas>>::Get();
    c->GetComponentsInParent<Canvas>(false, list);
    return list;
}
} // namespace

// ---- StencilMaterialCache
Ref<Material> StencilMaterialCache::Acquire(Ref<Material> baseMat, int32_t stencilId, int32_t operation, int32_t comparison, int32_t colorMask,
                                            int32_t readMask, int32_t writeMask)
{
    // With no stencil id and all colour channels written, a variant would draw like the base, so
    // none is made. An id of 0 with a reduced colour mask still goes on.
    if ((stencilId <= 0 && colorMask == kColorWriteAll) || !IsAlive(baseMat))
        return baseMat;
    // A shader lacking one of these properties could not carry out the stencil settings, so the
    // material is used unchanged. The caller may still pass it to Release, which ignores materials
    // that are not cached variants.
    for (const char* property : {kStencilRef, kStencilOp, kStencilComp, kStencilReadMask, kStencilWriteMask, kColorMask})
        if (!baseMat->HasProperty(Str(property)))
        {
            Debug::LogWarning(Format("Material {0} doesn't have {1} property", baseMat->get_name(), Str(property)),
                              Ref<System::Object>(reinterpret_cast<System::Object*>(baseMat.Get())));
            return baseMat;
        }
    ListRef<Ref<Entry>> entries = Entries();
    for (int32_t i = 0; i < entries->Count(); ++i)
    {
        Ref<Entry> e = entries->At(i);
        // All six settings and the base material form the key. A difference in just the colour
        // mask, as between a visible and a hidden mask graphic, gives a separate variant.
        if (SameEngineObject(e->baseMaterial, baseMat) && e->stencilId == stencilId && e->operation == operation && e->comparison == comparison &&
            e->readMask == readMask && e->writeMask == writeMask && e->colorMask == colorMask)
        {
            ++e->referenceCount;
            return e->stencilMaterial;
        }
    }
    Ref<Entry> e = New<Entry>();
    e->referenceCount = 1;
    // The settings go onto a copy, so other users of the base material are unaffected.
    e->stencilMaterial = Material::CreateCopy(baseMat);
    e->stencilMaterial->set_hideFlags(static_cast<HideFlags>(61));
    e->baseMaterial = baseMat;
    e->stencilId = stencilId;
    e->operation = operation;
    e->comparison = comparison;
    e->readMask = readMask;
    e->writeMask = writeMask;
    e->colorMask = colorMask;
    // Alpha clipping matters where the stencil is written: without it, transparent texels of the
    // mask graphic would stamp their bits too. A keep operation or a write mask of 0 writes
    // nothing and needs no clipping.
    e->alphaClip = operation != kKeep && writeMask > 0;
    e->stencilMaterial->set_name(Format("Stencil Id:{0}, Op:{1}, Comp:{2}, WriteMask:{3}, ReadMask:{4}, ColorMask:{5} AlphaClip:{6} ({7})", stencilId,
                                        operation, comparison, writeMask, readMask, colorMask, e->alphaClip, baseMat->get_name()));
    Ref<Material> m = e->stencilMaterial;
    m->SetFloat(Str(kStencilRef), static_cast<float>(stencilId));
    m->SetFloat(Str(kStencilOp), static_cast<float>(operation));
    m->SetFloat(Str(kStencilComp), static_cast<float>(comparison));
    m->SetFloat(Str(kStencilReadMask), static_cast<float>(readMask));
    m->SetFloat(Str(kStencilWriteMask), static_cast<float>(writeMask));
    m->SetFloat(Str(kColorMask), static_cast<float>(colorMask));
    // This property is optional, unlike the six checked above, so it is set if present. The
    // keyword is switched in both directions because the copy inherits the keywords of its base.
    if (m->HasProperty(Str(kAlphaClip)))
        m->SetFloat(Str(kAlphaClip), e->alphaClip ? 1.0f : 0.0f);
    if (e->alphaClip)
        m->EnableKeyword(Str(kAlphaClipKeyword));
    else
        m->DisableKeyword(Str(kAlphaClipKeyword));
    entries->Add(e);
    return m;
}

void StencilMaterialCache::Release(Ref<Material> material)
{
    if (!IsAlive(material))
        return;
    ListRef<Ref<Entry>> entries = Entries();
    for (int32_t i = 0; i < entries->Count(); ++i)
    {
        Ref<Entry> e = entries->At(i);
        if (!SameEngineObject(e->stencilMaterial, material))
            continue;
        // Two graphics sharing a variant hold a count of 2. The first release leaves 1 and keeps
        // the material; the second reaches 0, destroys it and drops the entry.
        if (--e->referenceCount == 0)
        {
            ObjectDisposal::DestroyNow(e->stencilMaterial);
            e->baseMaterial = nullptr;
            entries->RemoveAt(i);
        }
        return;
    }
}

void StencilMaterialCache::ReleaseAll()
{
    // Reference counts are ignored here, so holders may still have these materials. A later
    // Release from them finds no entry and does nothing.
    ListRef<Ref<Entry>> entries = Entries();
    for (int32_t i = 0; i < entries->Count(); ++i)
    {
        ObjectDisposal::DestroyNow(entries->At(i)->stencilMaterial);
        entries->At(i)->baseMaterial = nullptr;
    }
    entries->Clear();
}

int32_t StencilMaterialCache::EntryCount() { return Entries()->Count(); }

// Gives 0 for a material that is not a cached variant, including a base material.
int32_t StencilMaterialCache::ReferenceCountOf(Ref<Material> material)
{
    ListRef<Ref<Entry>> entries = Entries();
    for (int32_t i = 0; i < entries->Count(); ++i)
        if (SameEngineObject(entries->At(i)->stencilMaterial, material))
            return entries->At(i)->referenceCount;
    return 0;
}

// ---- ObjectDisposal
void ObjectDisposal::DestroyNow(Ref<ZavelEngine::Object> obj)
{
    if (!IsAlive(obj))
        return;
    // DestroyImmediate acts at once, while Destroy is deferred by the engine. The false argument
    // refuses to destroy assets.
    if (Application::get_isEditor())
        ZavelEngine::Object::DestroyImmediate(obj, false);
    else
        ZavelEngine::Object::Destroy(obj, 0.0f);
}

void ObjectDisposal::DestroyObject(Ref<ZavelEngine::Object> obj)
{
    if (!IsAlive(obj))
        return;
    if (!Application::get_isPlaying())
    {
        ZavelEngine::Object::DestroyImmediate(obj, false);
        return;
    }
    // Destroy takes effect later, so the object is first detached from its parent. Otherwise code
    // that walks the parent's children in the same frame would still meet it.
    if (Ref<GameObject> go = obj.TryAs<GameObject>(); go.Get() != nullptr)
        go->get_transform()->SetParentChecked(nullptr);
    ZavelEngine::Object::Destroy(obj, 0.0f);
}

// ---- MaskedGraphic
MaskedGraphic::MaskedGraphic()
{
    // Starts out stale, so the first material request counts the masks above instead of using a
    // depth that was never computed.
    m_ShouldRecalculateStencil = true;
    m_Maskable = true;
    m_OnCullStateChanged = New<CullChangedEvent>();
    m_Corners = System::Array<Vector3>::New(4);
}

void MaskedGraphic::SetMaskable(bool value)
{
    if (value == m_Maskable)
        return;
    m_Maskable = value;
    m_ShouldRecalculateStencil = true;
    MarkMaterialDirty();
}

Ref<Material> MaskedGraphic::ModifyRenderMaterialImpl(Ref<Material> baseMaterial)
{
    // Counting walks up the hierarchy, so the depth is kept until something sets the flag again. A
    // graphic that is not maskable gets depth 0 and so skips the stencil test.
    if (m_ShouldRecalculateStencil)
    {
        Ref<Transform> root = MaskTools::FindSortingRoot(get_transform());
        m_StencilValue = m_Maskable ? MaskTools::CountStencilDepth(get_transform(), root) : 0;
        m_ShouldRecalculateStencil = false;
    }
    if (m_StencilValue > 0 && !HasComponent<Mask>(get_gameObject()))
    {
        // One bit for each mask above: under two masks this is (1 << 2) - 1 = 3, so a pixel passes
        // if both low bits are set. Keep and a write mask of 0 leave the stencil as it was for
        // later siblings.
        const int32_t bits = (1 << m_StencilValue) - 1;
        Ref<Material> variant = StencilMaterialCache::Acquire(baseMaterial, bits, kKeep, kEqual, kColorWriteAll, bits, 0);
        // The new variant is acquired before the old one is released. If both are the same
        // material its count goes from 1 to 2 and back to 1; the other order would reach 0 and
        // destroy the material about to be used.
        StencilMaterialCache::Release(m_MaskMaterial);
        m_MaskMaterial = variant;
        return m_MaskMaterial;
    }
    return baseMaterial;
}

void MaskedGraphic::RecomputeStencilImpl()
{
    m_ShouldRecalculateStencil = true;
    MarkMaterialDirty();
}

void MaskedGraphic::UpdateCullingImpl(Rect clipRect, bool valid)
{
    Ref<CanvasRenderer> renderer = GetCanvasRenderer();
    if (!renderer->get_hasMoved())
        return;
    // An invalid clip rectangle culls the graphic outright. The overlap test accepts rectangles
    // with negative width or height, which a negative scale can produce.
    const bool culled = !valid || !clipRect.OverlapsAllowInverse(GetCanvasSpaceRect(), true);
    const bool changed = renderer->get_cull() != culled;
    renderer->set_cull(culled);
    // Listeners hear about a switch between culled and visible, not about each call, and the
    // vertices are marked dirty on the same condition.
    if (changed)
    {
        m_OnCullStateChanged->Invoke(culled);
        MarkVerticesDirty();
    }
}

void MaskedGraphic::ApplyClipRectImpl(Rect clipRect, bool valid)
{
    if (valid)
        GetCanvasRenderer()->EnableRectClipping(clipRect);
    else
        GetCanvasRenderer()->DisableRectClipping();
}

Rect MaskedGraphic::GetCanvasSpaceRect()
{
    // GetWorldCorners starts at the bottom left and goes clockwise, so corners 0 and 2 are
    // opposite and give position and size. Without a live canvas the corners stay in world space.
    GetRectTransform()->GetWorldCorners(m_Corners);
    Vector3* c = m_Corners->Data();
    Ref<Canvas> canvas = GetCanvas();
    if (IsAlive(canvas))
    {
        Ref<Transform> t = canvas->get_transform();
        for (int32_t i = 0; i < 4; ++i)
            c[i] = t->InverseTransformPoint(c[i]);
    }
    return Rect(c[0].x, c[0].y, c[2].x - c[0].x, c[2].y - c[0].y);
}

void MaskedGraphic::RefreshClipParent()
{
    // A graphic that is inactive or not maskable looks for no mask, so the steps below just take
    // it off the old one.
    Ref<RectMask> found = m_Maskable && IsActiveAndEnabled() ? MaskTools::FindClipMaskFor(Ref<MaskedGraphic>(this).TryAs<IClipTarget>()) : nullptr;
    Ref<IClipTarget> self = Ref<MaskedGraphic>(this).TryAs<IClipTarget>();
    if (found.Get() != m_ParentMask.Get() && IsAlive(m_ParentMask))
        m_ParentMask->RemoveClipTarget(self);
    // Added again even if the mask is unchanged, because RectMask empties its target list when
    // disabled. AddClipTarget keeps the list free of duplicates.
    if (IsAlive(found))
        found->AddClipTarget(self);
    m_ParentMask = found;
}

void MaskedGraphic::OnEnableImpl()
{
    Graphic::OnEnableImpl();
    m_ShouldRecalculateStencil = true;
    RefreshClipParent();
    MarkMaterialDirty();
    // CountStencilDepth counts a mask if its graphic is active, so enabling this graphic can
    // change the depth of everything below. OnDisableImpl notifies for the same reason.
    if (HasComponent<Mask>(get_gameObject()))
        MaskTools::NotifyStencilTargetsChanged(Ref<Component>(this));
}

void MaskedGraphic::OnDisableImpl()
{
    Graphic::OnDisableImpl();
    m_ShouldRecalculateStencil = true;
    MarkMaterialDirty();
    RefreshClipParent();
    // Returns this graphic's share of the variant; clearing the field keeps a second disable from
    // releasing it twice.
    StencilMaterialCache::Release(m_MaskMaterial);
    m_MaskMaterial = nullptr;
    if (HasComponent<Mask>(get_gameObject()))
        MaskTools::NotifyStencilTargetsChanged(Ref<Component>(this));
}

void MaskedGraphic::OnTransformParentChangedImpl()
{
    Graphic::OnTransformParentChangedImpl();
    // Nothing is updated while disabled, since OnEnableImpl sets the flag and looks for the clip
    // parent again.
    if (!IsActiveAndEnabled())
        return;
    m_ShouldRecalculateStencil = true;
    RefreshClipParent();
    MarkMaterialDirty();
}

void MaskedGraphic::OnCanvasHierarchyChangedImpl()
{
    Graphic::OnCanvasHierarchyChangedImpl();
    if (!IsActiveAndEnabled())
        return;
    // A canvas added, removed or changed above can move the sorting root, and with it the range in
    // which masks are counted.
    m_ShouldRecalculateStencil = true;
    RefreshClipParent();
    MarkMaterialDirty();
}

// ---- Mask
void Mask::SetShowMaskGraphic(bool value)
{
    if (m_ShowMaskGraphic == value)
        return;
    m_ShowMaskGraphic = value;
    // The setting becomes the colour mask of the mask material, so a new material is enough and
    // the masks below need no recount.
    if (Ref<Graphic> g = GetGraphic(); IsAlive(g))
        g->MarkMaterialDirty();
}

// A destroyed cache counts as empty, so a graphic added in place of a destroyed one is found.
Ref<Graphic> Mask::GetGraphic()
{
    if (!IsAlive(m_Graphic))
        m_Graphic = GetComponent<Graphic>();
    return m_Graphic;
}

Ref<RectTransform> Mask::GetRectTransform()
{
    if (!IsAlive(m_RectTransform))
        m_RectTransform = GetComponent<RectTransform>();
    return m_RectTransform;
}

bool Mask::IsHitAtPoint(Vector2 screenPoint, Ref<Camera> eventCamera)
{
    // A mask that is off restricts nothing, so every point counts as a hit.
    if (!IsActiveAndEnabled())
        return true;
    return RectTransformUtility::RectangleContainsScreenPoint(GetRectTransform(), screenPoint, eventCamera);
}

// Throws on each call; there is no result to rely on.
bool Mask::IsMaskingEnabled() { Throw<System::NotSupportedException>("use Mask.enabled instead"); }

Ref<Material> Mask::ModifyRenderMaterialImpl(Ref<Material> baseMaterial)
{
    Ref<Graphic> graphic = GetGraphic();
    if (!IsAlive(graphic) || !IsActiveAndEnabled())
        return baseMaterial;
    Ref<Transform> root = MaskTools::FindSortingRoot(get_transform());
    const int32_t depth = MaskTools::CountStencilDepth(get_transform(), root);
    // Each nesting level takes one bit of an 8-bit stencil. Depth 7 uses bit 128, and depth 8
    // would need 256, which does not fit, so the graphic is drawn with the unmodified material.
    if (depth >= 8)
    {
        Debug::LogError(Str("Attempting to use a stencil mask with depth > 8"), get_gameObject());
        return baseMaterial;
    }
    const int32_t bit = 1 << depth;
    // A colour mask of 0 still writes the stencil, so a hidden mask graphic cuts out its shape
    // without being seen.
    const int32_t colorMask = m_ShowMaskGraphic ? kColorWriteAll : 0;
    Ref<Material> unmask;
    Ref<CanvasRenderer> renderer = graphic->GetCanvasRenderer();
    // The outermost mask has no parent bits to respect, so it writes 1 wherever it draws. Its
    // unmask material sets those pixels back to zero after the children have been drawn.
    if (depth == 0)
    {
        Ref<Material> mask = StencilMaterialCache::Acquire(baseMaterial, 1, kReplace, kAlways, colorMask);
        StencilMaterialCache::Release(m_MaskMaterial);
        m_MaskMaterial = mask;
        unmask = StencilMaterialCache::Acquire(baseMaterial, 1, kZero, kAlways, 0);
    }
    else
    {
        // At depth 1, bit is 2: the reference is 3, the read mask 1 and the write mask 3. A pixel
        // passes if the parent's bit 1 is set, and then gets 3, so the area is the overlap of both
        // masks. At depth 2 the same numbers are 7, 3 and 7.
        Ref<Material> mask = StencilMaterialCache::Acquire(baseMaterial, bit | (bit - 1), kReplace, kEqual, colorMask, bit - 1, bit | (bit - 1));
        StencilMaterialCache::Release(m_MaskMaterial);
        m_MaskMaterial = mask;
        renderer->set_hasPopInstruction(true);
        // Undoes this level alone. At depth 1 it compares through read mask 1 and writes 1 through
        // write mask 3, which turns 3 back into 1 and leaves the parent's bit for later siblings.
        unmask = StencilMaterialCache::Acquire(baseMaterial, bit - 1, kReplace, kEqual, 0, bit - 1, bit | (bit - 1));
    }
    // As with the mask material, the replacement is acquired first so that a shared variant does
    // not drop to a count of 0 in between.
    StencilMaterialCache::Release(m_UnmaskMaterial);
    m_UnmaskMaterial = unmask;
    renderer->set_popMaterialCount(1);
    renderer->SetPopMaterial(m_UnmaskMaterial, 0);
    return m_MaskMaterial;
}

void Mask::OnEnableImpl()
{
    if (Ref<Graphic> g = GetGraphic(); IsAlive(g))
    {
        // The pop instruction makes the renderer draw once more after the children, with the pop
        // material that ModifyRenderMaterialImpl sets.
        g->GetCanvasRenderer()->set_hasPopInstruction(true);
        g->MarkMaterialDirty();
    }
    // Graphics below now have one more mask above them and must count again.
    MaskTools::NotifyStencilTargetsChanged(Ref<Component>(this));
}

void Mask::OnDisableImpl()
{
    if (Ref<Graphic> g = GetGraphic(); IsAlive(g))
    {
        g->MarkMaterialDirty();
        // The renderer gives up its pop material before the releases below, which may destroy that
        // material.
        g->GetCanvasRenderer()->set_hasPopInstruction(false);
        g->GetCanvasRenderer()->set_popMaterialCount(0);
    }
    StencilMaterialCache::Release(m_MaskMaterial);
    m_MaskMaterial = nullptr;
    StencilMaterialCache::Release(m_UnmaskMaterial);
    m_UnmaskMaterial = nullptr;
    MaskTools::NotifyStencilTargetsChanged(Ref<Component>(this));
}

// ---- MaskTools
namespace
{
template<class I, void (*Notify)(Ref<I>)>
void NotifyBelow(Ref<Component> c)
{
    ComponentList list = ListReusePool<Ref<Component>>::Get();
    // Fetches all components and then tests for the interface, so one pass serves any type of
    // target. The false argument leaves out inactive objects.
    c->GetComponentsInChildren<Component>(false, list);
    Ref<GameObject> own = c->get_gameObject();
    for (int32_t i = 0; i < list->Count(); ++i)
    {
        Ref<Component> entry = list->At(i);
        // Components on the object itself are skipped: the change concerns what lies below it.
        if (!IsAlive(entry) || entry->get_gameObject().Get() == own.Get())
            continue;
        if (Ref<I> target = entry.TryAs<I>(); target.Get() != nullptr)
            Notify(target);
    }
    ListReusePool<Ref<Component>>::Release(list);
}
void CallRecomputeStencil(Ref<IStencilTarget> t) { t->RecomputeStencil(); }
void CallRecomputeClipParent(Ref<IClipTarget> t) { t->RecomputeClipParent(); }
} // namespace

void MaskTools::NotifyStencilTargetsChanged(Ref<Component> component) { NotifyBelow<IStencilTarget, &CallRecomputeStencil>(component); }
void MaskTools::NotifyClipTargetsChanged(Ref<Component> component) { NotifyBelow<IClipTarget, &CallRecomputeClipParent>(component); }

Ref<Transform> MaskTools::FindSortingRoot(Ref<Transform> start)
{
    ListRef<Ref<Canvas>> canvases = CanvasesAbove(start);
    Ref<Transform> result;
    // Runs from the nearest canvas outwards and stops at the first that overrides sorting. If none
    // does, the result is the outermost canvas, and without any canvas it stays null.
    for (int32_t i = 0; i < canvases->Count(); ++i)
    {
        result = canvases->At(i)->get_transform();
        if (canvases->At(i)->get_overrideSorting())
            break;
    }
    ListReusePool<Ref<Canvas>>::Release(canvases);
    return result;
}

int32_t MaskTools::CountStencilDepth(Ref<Transform> transform, Ref<Transform> stopAfter)
{
    // The starting object is itself the boundary, so there is nothing between the two to count.
    if (transform.Get() == stopAfter.Get())
        return 0;
    int32_t depth = 0;
    ListRef<Ref<Mask>> masks = ListReusePool<Ref<Mask>>::Get();
    // Begins at the parent, so a Mask does not count itself: the outermost mask gets 0, one inside
    // it gets 1, and a plain graphic inside both gets 2.
    for (Ref<Transform> p = transform->get_parent(); p.Get() != nullptr; p = p->get_parent())
    {
        p->GetComponents<Mask>(masks);
        for (int32_t i = 0; i < masks->Count(); ++i)
        {
            Ref<Mask> m = masks->At(i);
            // A mask writes to the stencil through its graphic, so one whose graphic is missing or
            // disabled adds no level.
            if (IsAlive(m) && m->IsActiveAndEnabled() && IsAlive(m->GetGraphic()) && m->GetGraphic()->IsActiveAndEnabled())
            {
                ++depth;
                // One object adds at most one level, however many masks it carries.
                break;
            }
        }
        // Tested after counting, so a mask on the boundary object is included. With a null
        // boundary the loop runs up to the top of the hierarchy.
        if (p.Get() == stopAfter.Get())
            break;
    }
    ListReusePool<Ref<Mask>>::Release(masks);
    return depth;
}

Ref<RectMask> MaskTools::FindClipMaskFor(Ref<IClipTarget> target)
{
    ListRef<Ref<RectMask>> masks = ListReusePool<Ref<RectMask>>::Get();
    target->GetRectTransform()->GetComponentsInParent<RectMask>(false, masks);
    Ref<RectMask> result = masks->Count() > 0 ? masks->At(0) : Ref<RectMask>();
    ListReusePool<Ref<RectMask>>::Release(masks);
    return result;
}

void MaskTools::CollectClipMasks(Ref<RectMask> mask, ListRef<Ref<RectMask>> masks)
{
    masks->Clear();
    mask->get_transform()->GetComponentsInParent<RectMask>(false, masks);
}

// ---- ClipRectMath, CanvasRectProjector
Rect ClipRectMath::IntersectRects(Rect a, Rect b)
{
    // Works on edges, not sizes. For (0, 0, 100, 100) and (60, 20, 100, 50) the edges are x 60 to
    // 100 and y 20 to 70, giving (60, 20, 40, 50). Rectangles that just touch give zero width or
    // height, and separate ones give all zeros.
    const float x0 = std::max(a.GetX(), b.GetX());
    const float x1 = std::min(a.GetX() + a.GetWidth(), b.GetX() + b.GetWidth());
    const float y0 = std::max(a.GetY(), b.GetY());
    const float y1 = std::min(a.GetY() + a.GetHeight(), b.GetY() + b.GetHeight());
    if (x1 >= x0 && y1 >= y0)
        return Rect(x0, y0, x1 - x0, y1 - y0);
    return Rect(0, 0, 0, 0);
}

Rect ClipRectMath::FindClipRect(ListRef<Ref<RectMask>> masks, bool& valid)
{
    valid = false;
    if (masks->Count() == 0)
        return Rect(0, 0, 0, 0);
    // The first mask seeds the result, so the loop's first step intersects it with itself and
    // changes nothing.
    Rect r = masks->At(0)->MeasureCanvasRect();
    for (int32_t i = 0; i < masks->Count(); ++i)
        r = IntersectRects(r, masks->At(i)->MeasureCanvasRect());
    // An intersection without area is reported as invalid, which makes the targets cull themselves
    // instead of clipping to an empty rectangle.
    if (r.GetWidth() <= 0 || r.GetHeight() <= 0)
        return Rect(0, 0, 0, 0);
    valid = true;
    return r;
}

CanvasRectProjector::CanvasRectProjector()
{
    // The corner arrays are allocated once and overwritten by each measurement, so a projector
    // handles one rectangle at a time.
    m_WorldCorners = System::Array<Vector3>::New(4);
    m_CanvasCorners = System::Array<Vector3>::New(4);
}

Rect CanvasRectProjector::MeasureCanvasRect(Ref<RectTransform> rect, Ref<Canvas> canvas)
{
    rect->GetWorldCorners(m_WorldCorners);
    Ref<Transform> t = canvas->get_transform();
    for (int32_t i = 0; i < 4; ++i)
        m_CanvasCorners->Data()[i] = t->InverseTransformPoint(m_WorldCorners->Data()[i]);
    const Vector3* c = m_CanvasCorners->Data();
    return Rect(c[0].x, c[0].y, c[2].x - c[0].x, c[2].y - c[0].y);
}

// ---- RectMask
RectMask::RectMask()
{
    m_VertexClipper = New<CanvasRectProjector>();
    m_ClipTargets = New<System::Collections::Generic::List<Ref<IClipTarget>>>();
    m_Clippers = New<System::Collections::Generic::List<Ref<RectMask>>>();
}

Ref<RectTransform> RectMask::GetRectTransform()
{
    if (!IsAlive(m_RectTransform))
        m_RectTransform = GetComponent<RectTransform>();
    return m_RectTransform;
}

// Measured in the outermost canvas above, so every mask of a chain shares one space. Without a
// canvas above there is nothing to clip against: the rectangle is empty, which clips everything.
Rect RectMask::MeasureCanvasRect()
{
    ListRef<Ref<Canvas>> canvases = CanvasesAbove(Ref<Component>(this));
    // CanvasesAbove lists the nearest canvas first, so the last entry is the outermost.
    Ref<Canvas> outermost = canvases->Count() > 0 ? canvases->At(canvases->Count() - 1) : Ref<Canvas>();
    ListReusePool<Ref<Canvas>>::Release(canvases);
    if (outermost.Get() == nullptr)
        return Rect(0, 0, 0, 0);
    return m_VertexClipper->MeasureCanvasRect(GetRectTransform(), outermost);
}

void RectMask::AddClipTarget(Ref<IClipTarget> target)
{
    if (target.Get() == nullptr)
        return;
    bool present = false;
    for (int32_t i = 0; i < m_ClipTargets->Count() && !present; ++i)
        present = m_ClipTargets->At(i).Get() == target.Get();
    if (!present)
        m_ClipTargets->Add(target);
    // The clip rectangle may be unchanged, yet a new target has not received it. The flag makes
    // ApplyClipping send it regardless.
    m_ForceClip = true;
}

void RectMask::RemoveClipTarget(Ref<IClipTarget> target)
{
    if (target.Get() == nullptr)
        return;
    // Clipping is switched off before the search, so a target is freed even if the list no longer
    // holds it, for example after OnDisableImpl cleared it.
    target->ApplyClipRect(Rect(0, 0, 0, 0), false);
    for (int32_t i = 0; i < m_ClipTargets->Count(); ++i)
        if (m_ClipTargets->At(i).Get() == target.Get())
        {
            m_ClipTargets->RemoveAt(i);
            break;
        }
    m_ForceClip = true;
}

void RectMask::ApplyClipping()
{
    // The chain of masks is collected when flagged and then reused, while their rectangles are
    // measured afresh on each call because they can move.
    if (m_ShouldRecalculateClipRects)
    {
        MaskTools::CollectClipMasks(Ref<RectMask>(this), m_Clippers);
        m_ShouldRecalculateClipRects = false;
    }
    bool valid = false;
    const Rect r = ClipRectMath::FindClipRect(m_Clippers, valid);
    const Rect& last = m_LastClipRectCanvasSpace;
    // Validity needs no comparison of its own: an invalid result is all zeros and a valid one has
    // a positive area, so a switch between them always changes the rectangle.
    const bool changed = r.GetX() != last.GetX() || r.GetY() != last.GetY() || r.GetWidth() != last.GetWidth() || r.GetHeight() != last.GetHeight();
    if (changed || m_ForceClip)
    {
        for (int32_t i = 0; i < m_ClipTargets->Count(); ++i)
            m_ClipTargets->At(i)->ApplyClipRect(r, valid);
        m_LastClipRectCanvasSpace = r;
        m_LastValidClipRect = valid;
    }
    // Runs even when the rectangle is unchanged, because a target may have moved in or out of it
    // since the last call.
    for (int32_t i = 0; i < m_ClipTargets->Count(); ++i)
        m_ClipTargets->At(i)->UpdateCulling(m_LastClipRectCanvasSpace, m_LastValidClipRect);
}

bool RectMask::IsHitAtPoint(Vector2 screenPoint, Ref<Camera> eventCamera)
{
    if (!IsActiveAndEnabled())
        return true;
    return RectTransformUtility::RectangleContainsScreenPoint(GetRectTransform(), screenPoint, eventCamera);
}

void RectMask::OnEnableImpl()
{
    // The hierarchy may have changed while the mask was off, so a chain collected earlier cannot
    // be reused.
    m_ShouldRecalculateClipRects = true;
    ClipperRoster::RegisterClipper(Ref<RectMask>(this).TryAs<IClipProvider>());
    MaskTools::NotifyClipTargetsChanged(Ref<Component>(this));
}

void RectMask::OnDisableImpl()
{
    // The lists are emptied before the notification goes out, so targets that call
    // RemoveClipTarget in response find nothing to remove but still have their clipping switched
    // off.
    m_ClipTargets->Clear();
    m_Clippers->Clear();
    ClipperRoster::UnregisterClipper(Ref<RectMask>(this).TryAs<IClipProvider>());
    MaskTools::NotifyClipTargetsChanged(Ref<Component>(this));
}
} // namespace Drawing
} // namespace ZavelEngine::UI

using namespace ZavelEngine::UI;

VANTIX_DEFINE_INTERFACE(IStencilTarget, "ZavelEngine.UI.dll", "ZavelEngine.UI", "IStencilTarget") {}
VANTIX_DEFINE_INTERFACE(IClipTarget, "ZavelEngine.UI.dll", "ZavelEngine.UI", "IClipTarget") {}
VANTIX_DEFINE(StencilMaterialCache, System::Object, "ZavelEngine.UI.dll", "ZavelEngine.UI", "StencilMaterialCache", kTypePublic | kTypeSealed | kTypeAbstract) {}
VANTIX_DEFINE(StencilMaterialCache::Entry, System::Object, "ZavelEngine.UI.dll", "ZavelEngine.UI", "StencilMaterialCache/Entry", kTypeSealed) {}
VANTIX_DEFINE(ObjectDisposal, System::Object, "ZavelEngine.UI.dll", "ZavelEngine.UI", "ObjectDisposal", kTypePublic | kTypeSealed | kTypeAbstract) {}
VANTIX_DEFINE(MaskedGraphic, Graphic, "ZavelEngine.UI.dll", "ZavelEngine.UI", "MaskedGraphic", kTypePublic | kTypeAbstract) {}
VANTIX_DEFINE(Mask, UIComponent, "ZavelEngine.UI.dll", "ZavelEngine.UI", "Mask", kTypePublic)
{
    b.Attr(Vantix::Attr<ComponentMenuAttribute>("UI/Mask"));
}
VANTIX_DEFINE(MaskTools, System::Object, "ZavelEngine.UI.dll", "ZavelEngine.UI", "MaskTools", kTypePublic | kTypeSealed | kTypeAbstract) {}
VANTIX_DEFINE(ClipRectMath, System::Object, "ZavelEngine.UI.dll", "ZavelEngine.UI", "ClipRectMath", kTypePublic | kTypeSealed | kTypeAbstract) {}
VANTIX_DEFINE(CanvasRectProjector, System::Object, "ZavelEngine.UI.dll", "ZavelEngine.UI", "CanvasRectProjector", kTypePublic) {}
VANTIX_DEFINE(RectMask, UIComponent, "ZavelEngine.UI.dll", "ZavelEngine.UI", "RectMask", kTypePublic)
{
    b.Attr(Vantix::Attr<ComponentMenuAttribute>("UI/2D Rect Mask"));
}

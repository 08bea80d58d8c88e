// The raycaster of a canvas: the graphics of its canvas under the pointer, deepest first,
// optionally blocked by 2D or 3D colliders in front of the canvas.
#pragma once

#include "Managed/ZavelEngine.UI/Graphics/Graphic.h"

namespace ZavelEngine::UI
{
// The values combine as bits: Colliders2D (1) and Colliders3D (2) together give 3, which is
// AllColliders. m_BlockingObjects is serialized with these numbers, so renumbering an entry would
// change the meaning of saved data.
enum class BlockingMode : int32_t
{
    NoBlocking = 0,
    Colliders2D = 1,
    Colliders3D = 2,
    AllColliders = 3,
};

inline namespace Drawing
{
struct GraphicRaycaster : Raycaster
{
    VANTIX_OBJECT(GraphicRaycaster);
    // Data saved under the older name ignoreReversedGraphics still loads into this field through
    // the attribute; without it such data would fall back to the default, true.
    VANTIX_FIELD(bool, m_IgnoreReversedGraphics, Vantix::kFieldPrivate, Vantix::Attr<Vantix::SerializeField>(),
                 Vantix::Attr<Vantix::FormerlySerializedAsAttribute>("ignoreReversedGraphics")) = true;
    VANTIX_FIELD(BlockingMode, m_BlockingObjects, Vantix::kFieldPrivate, Vantix::Attr<Vantix::SerializeField>(),
                 Vantix::Attr<Vantix::FormerlySerializedAsAttribute>("blockingObjects")) = BlockingMode::NoBlocking;
    // In two's complement -1 has all 32 bits set, so by default the mask excludes nothing.
    VANTIX_FIELD(int32_t, m_BlockingMask, Vantix::kFieldPrivate, Vantix::Attr<Vantix::SerializeField>()) = -1;
    VANTIX_FIELD(Ref<Canvas>, m_Canvas, Vantix::kFieldPrivate, Vantix::kFieldNotSerialized);
    VANTIX_FIELD(ListRef<Ref<Graphic>>, m_RaycastResults, Vantix::kFieldPrivate, Vantix::kFieldNotSerialized);

    GraphicRaycaster();
    bool GetSkipReversed() const { return m_IgnoreReversedGraphics; }
    // This setter and the two below only store the value. Nothing is marked dirty, so a change
    // counts from the next time the field is read.
    void SetSkipReversed(bool v) { m_IgnoreReversedGraphics = v; }
    BlockingMode GetBlockingMode() const { return m_BlockingObjects; }
    void SetBlockingMode(BlockingMode v) { m_BlockingObjects = v; }
    int32_t GetBlockingMask() const { return m_BlockingMask; }
    void SetBlockingMask(int32_t v) { m_BlockingMask = v; }
    Ref<Canvas> GetCanvas();

    VANTIX_OVERRIDE(void, FindHits, (Ref<PointerData> pointer, ListRef<RaycastHitInfo> results));
    VANTIX_OVERRIDE(Ref<Camera>, GetRayCamera, ());
    VANTIX_OVERRIDE(int32_t, get_sortOrderPriority, ());
    VANTIX_OVERRIDE(int32_t, get_renderOrderPriority, ());

    // Appends the graphics of the canvas under the point, deepest first.
    static void CollectHitGraphics(Ref<Canvas> canvas, Ref<Camera> eventCamera, Vector2 screenPoint, ListRef<Ref<Graphic>> results);
    static int32_t CompareDepthDescending(const Ref<Graphic>& a, const Ref<Graphic>& b);
};
} // namespace Drawing
} // namespace ZavelEngine::UI

// The names repeat the enumerators above, so a new blocking mode has to be entered in both lists.
VANTIX_ENUM(ZavelEngine::UI::BlockingMode, "ZavelEngine.UI.dll", "ZavelEngine.UI", "BlockingMode", NoBlocking, Colliders2D, Colliders3D, AllColliders);

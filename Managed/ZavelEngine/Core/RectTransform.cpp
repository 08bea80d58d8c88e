/*
 * Reads and writes a UI rectangle's anchors, position, size and pivot through internal calls, and
 * builds the placement helpers on top of those properties. The helpers hold no state, so each one
 * reads the current values, computes and writes back, and the order of its reads and writes
 * matters. Corners are computed from the local rectangle and, for world space, passed through the
 * transform. Apart from that, one static delegate collects the handlers told to apply driven
 * properties again.
 */
#include "Managed/ZavelEngine/Core/RectTransform.h"

#include "Managed/ZavelEngine/Diagnostics/Logging.h"
#include "Platform/Vantix/VantixInternalCalls.h"
#include "Platform/Vantix/VantixMetadata.h"

using namespace Vantix;

namespace ZavelEngine
{
namespace
{
// Main thread only, as every engine-object call; kept for the process.
RectTransform::ReapplyDrivenHandler& ReapplyDriven()
{
    static RectTransform::ReapplyDrivenHandler s_Handlers;
    return s_Handlers;
}
} // namespace

Rect RectTransform::get_rect()
{
    Rect r;
    VANTIX_ICALL(void (*)(RectTransform*, Rect*), "ZavelEngine.RectTransform::INTERNAL_get_rect(ZavelEngine.Rect&)")(this, &r);
    return r;
}

// Defines a getter and setter pair. The property name is pasted into the internal call's name, so
// anchorMin calls "INTERNAL_get_anchorMin(ZavelEngine.Vector2&)" and must match the engine's
// spelling exactly.
#define ZAVEL_RECT_VECTOR_PROPERTY(Name)                                                                                   \
    Vector2 RectTransform::get_##Name()                                                                                    \
    {                                                                                                                      \
        Vector2 v;                                                                                                         \
        VANTIX_ICALL(void (*)(RectTransform*, Vector2*), "ZavelEngine.RectTransform::INTERNAL_get_" #Name "(ZavelEngine.Vector2&)")(this, &v); \
        return v;                                                                                                          \
    }                                                                                                                      \
    void RectTransform::set_##Name(Vector2 value)                                                                          \
    {                                                                                                                      \
        VANTIX_ICALL(void (*)(RectTransform*, Vector2*), "ZavelEngine.RectTransform::INTERNAL_set_" #Name "(ZavelEngine.Vector2&)")(this, &value); \
    }
ZAVEL_RECT_VECTOR_PROPERTY(anchorMin)
ZAVEL_RECT_VECTOR_PROPERTY(anchorMax)
ZAVEL_RECT_VECTOR_PROPERTY(anchoredPosition)
ZAVEL_RECT_VECTOR_PROPERTY(sizeDelta)
ZAVEL_RECT_VECTOR_PROPERTY(pivot)
#undef ZAVEL_RECT_VECTOR_PROPERTY

Vector2 RectTransform::ParentSize()
{
    Ref<Transform> parent = get_parentInternal();
    Ref<RectTransform> rect = parent.TryAs<RectTransform>();
    // No parent, a parent with a plain Transform or one no longer alive counts as size zero.
    // SetSizeKeepingAnchors then stores the requested size as the size delta itself.
    if (!Object::OperatorBool(rect))
        return Vector2::GetZero();
    return rect->get_rect().GetSize();
}

void RectTransform::set_anchoredPosition3D(Vector3 value)
{
    set_anchoredPosition(Vector2(value.x, value.y));
    // Read after the anchored position is set, so that x and y carry its effect. An earlier read
    // would write the old x and y back.
    const Vector3 local = get_localPosition();
    set_localPosition(Vector3(local.x, local.y, value.z));
}

Vector2 RectTransform::get_offsetMin()
{
    const Vector2 size = get_sizeDelta(), pivot = get_pivot();
    // With position (10, 0), size delta (100, 50) and pivot (0.5, 0.5) this gives (-40, -25), and
    // get_offsetMax gives (60, 25).
    return get_anchoredPosition() - Vector2(size.x * pivot.x, size.y * pivot.y);
}

Vector2 RectTransform::get_offsetMax()
{
    const Vector2 size = get_sizeDelta(), pivot = get_pivot();
    return get_anchoredPosition() + Vector2(size.x * (1 - pivot.x), size.y * (1 - pivot.y));
}

void RectTransform::set_offsetMin(Vector2 value)
{
    const Vector2 offset = value - get_offsetMin();
    // Moving the lower-left corner inwards shrinks the size, hence the minus. On one axis with
    // size 100, pivot 0.25 and position 0, the offsets are -25 and 75. Setting the minimum to -5
    // makes offset 20, size 80 and position 15, and the maximum is still 15 + 60 = 75.
    set_sizeDelta(get_sizeDelta() - offset);
    const Vector2 pivot = get_pivot();
    set_anchoredPosition(get_anchoredPosition() + Vector2(offset.x * (1 - pivot.x), offset.y * (1 - pivot.y)));
}

void RectTransform::set_offsetMax(Vector2 value)
{
    const Vector2 offset = value - get_offsetMax();
    // The upper-right corner grows the size, and the position moves by the pivot's share. From
    // size 100, pivot 0.25 and position 0, a maximum of 95 makes offset 20, size 120 and position
    // 5, and the minimum stays 5 - 30 = -25.
    set_sizeDelta(get_sizeDelta() + offset);
    const Vector2 pivot = get_pivot();
    set_anchoredPosition(get_anchoredPosition() + Vector2(offset.x * pivot.x, offset.y * pivot.y));
}

void RectTransform::SetSizeKeepingAnchors(int32_t axis, float size)
{
    const Vector2 parent = ParentSize();
    Vector2 delta = get_sizeDelta();
    const Vector2 min = get_anchorMin(), max = get_anchorMax();
    // For a parent 400 wide, anchors at 0.25 and 0.75 already span 200, so a size of 300 needs a
    // delta of 100.
    delta.SetItem(axis, size - parent.GetItem(axis) * (max.GetItem(axis) - min.GetItem(axis)));
    set_sizeDelta(delta);
}

void RectTransform::PlaceFromParentEdge(Edge edge, float inset, float size)
{
    const int32_t axis = (edge == Edge::Top || edge == Edge::Bottom) ? 1 : 0;
    const bool fromEnd = edge == Edge::Top || edge == Edge::Right;
    const float anchor = fromEnd ? 1.0f : 0.0f;
    Vector2 v = get_anchorMin();
    v.SetItem(axis, anchor);
    set_anchorMin(v);
    v = get_anchorMax();
    v.SetItem(axis, anchor);
    set_anchorMax(v);
    Vector2 delta = get_sizeDelta();
    // Both anchors now coincide on this axis, so their span is zero and the size delta is the size
    // itself.
    delta.SetItem(axis, size);
    set_sizeDelta(delta);
    Vector2 position = get_anchoredPosition();
    const float pivot = get_pivot().GetItem(axis);
    // The position is that of the pivot, measured from the anchored edge. With inset 10, size 100
    // and pivot 0.5, the left edge gives 60 and the right edge gives -60, which puts the rectangle
    // from -110 to -10.
    position.SetItem(axis, fromEnd ? -inset - size * (1.0f - pivot) : inset + size * pivot);
    set_anchoredPosition(position);
}

void RectTransform::GetLocalCorners(ArrayRef<Vector3> corners)
{
    if (corners.Get() == nullptr || corners->Length() < 4)
    {
        Debug::LogError(Str("Calling GetLocalCorners with an array that is null or has less than 4 elements."));
        return;
    }
    const Rect r = get_rect();
    // For a 100 by 50 rectangle with a centred pivot these are -50, -25, 50 and 25.
    const float x0 = r.GetX(), y0 = r.GetY(), x1 = r.GetX() + r.GetWidth(), y1 = r.GetY() + r.GetHeight();
    corners->Data()[0] = Vector3(x0, y0, 0);
    corners->Data()[1] = Vector3(x0, y1, 0);
    corners->Data()[2] = Vector3(x1, y1, 0);
    corners->Data()[3] = Vector3(x1, y0, 0);
}

void RectTransform::GetWorldCorners(ArrayRef<Vector3> corners)
{
    // Checked here as well because GetLocalCorners returns nothing to test, and the loop below
    // would go on to index a null or short array.
    if (corners.Get() == nullptr || corners->Length() < 4)
    {
        Debug::LogError(Str("Calling GetWorldCorners with an array that is null or has less than 4 elements."));
        return;
    }
    // The caller's array doubles as the work space: it holds local corners first, and each is then
    // replaced by its world position.
    GetLocalCorners(corners);
    for (int32_t i = 0; i < 4; ++i)
        corners->Data()[i] = TransformPoint(corners->Data()[i]);
}

void RectTransform::AddReapplyDrivenProperties(ReapplyDrivenHandler handler) { AddHandler(ReapplyDriven(), handler); }
void RectTransform::RemoveReapplyDrivenProperties(ReapplyDrivenHandler handler) { RemoveHandler(ReapplyDriven(), handler); }
void RectTransform::SendReapplyDrivenProperties(Ref<RectTransform> driven)
{
    // The delegate is null while no handler is registered, and the notice is then dropped.
    if (ReapplyDriven() != nullptr)
        ReapplyDriven()->Invoke(driven);
}
} // namespace ZavelEngine

VANTIX_DEFINE(ZavelEngine::RectTransform, ZavelEngine::Transform, "ZavelEngine.dll", "ZavelEngine", "RectTransform", Vantix::kTypePublic | Vantix::kTypeSealed)
{
    // The engine raises this method by name, so a rename has to be matched on its side.
    VANTIX_METHOD(SendReapplyDrivenProperties);
}

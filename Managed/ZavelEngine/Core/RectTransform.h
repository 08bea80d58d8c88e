// ZavelEngine.RectTransform: the transform of a UI object, a rectangle placed by anchors in its
// parent's rectangle. The state lives in the engine's rect transform; every property is an
// internal call. The managed side adds the size and edge placement helpers the layout uses and the
// static notice that driven properties must be applied again.
//
// Its class is registered by the UI library's list (RegisterZavelEngineUILibraryClasses), before
// the scripting manager maps engine classes to managed ones.
#pragma once

#include "Managed/ZavelEngine/Math/Geometry.h"
#include "Managed/ZavelEngine/Math/Transform.h"
#include "Platform/Vantix/VantixArray.h"
#include "Platform/Vantix/VantixDelegate.h"

namespace ZavelEngine
{
struct RectTransform : Transform
{
    VANTIX_OBJECT(RectTransform);

    // The sides of the parent rectangle an edge placement measures from.
    enum class Edge : int32_t
    {
        Left = 0,
        Right = 1,
        Top = 2,
        Bottom = 3,
    };
    enum class Axis : int32_t
    {
        Horizontal = 0,
        Vertical = 1,
    };

    // In the rectangle's local space: the pivot is the origin.
    Rect get_rect();
    Vector2 get_anchorMin();
    void set_anchorMin(Vector2 value);
    Vector2 get_anchorMax();
    void set_anchorMax(Vector2 value);
    Vector2 get_anchoredPosition();
    void set_anchoredPosition(Vector2 value);
    Vector2 get_sizeDelta();
    void set_sizeDelta(Vector2 value);
    Vector2 get_pivot();
    void set_pivot(Vector2 value);
    // x and y go to the anchored position, z to the local position's depth.
    void set_anchoredPosition3D(Vector3 value);
    // The lower-left and upper-right corners relative to their anchors; setting one changes the
    // size and position so that the opposite corner stays where it is.
    Vector2 get_offsetMin();
    void set_offsetMin(Vector2 value);
    Vector2 get_offsetMax();
    void set_offsetMax(Vector2 value);
    void SetOffsetMin(Vector2 value) { set_offsetMin(value); }
    void SetOffsetMax(Vector2 value) { set_offsetMax(value); }

    // The size on one axis (0 horizontal, 1 vertical; any other index raises) becomes `size` under
    // the current anchors: the size delta is size - parent size x anchor span.
    void SetSizeKeepingAnchors(int32_t axis, float size);
    void SetSizeWithCurrentAnchors(Axis axis, float size) { SetSizeKeepingAnchors(static_cast<int32_t>(axis), size); }
    // Anchors both ends of the axis to one parent edge and places the rectangle `inset` away from
    // it with `size`; positions grow away from the edge.
    void PlaceFromParentEdge(Edge edge, float inset, float size);
    void SetInsetAndSizeFromParentEdge(Edge edge, float inset, float size) { PlaceFromParentEdge(edge, inset, size); }
    // The rectangle's corners clockwise from the lower left, in local or world space, written into
    // the first four elements; a null or shorter array is logged and left alone.
    void GetLocalCorners(Vantix::ArrayRef<Vector3> fourCornersArray);
    void GetWorldCorners(Vantix::ArrayRef<Vector3> fourCornersArray);

    // The static notice raised by the engine (SendReapplyDrivenProperties, by name) when driven
    // properties must be applied again, for example after the rectangle was loaded.
    using ReapplyDrivenHandler = Vantix::DelegateRef<void(Vantix::Ref<RectTransform>)>;
    static void AddReapplyDrivenProperties(ReapplyDrivenHandler handler);
    static void RemoveReapplyDrivenProperties(ReapplyDrivenHandler handler);
    static void SendReapplyDrivenProperties(Vantix::Ref<RectTransform> driven);

private:
    Vector2 ParentSize();
};
} // namespace ZavelEngine

VANTIX_ENUM(ZavelEngine::RectTransform::Edge, "ZavelEngine.dll", "ZavelEngine", "RectTransform/Edge", Left, Right, Top, Bottom);
VANTIX_ENUM(ZavelEngine::RectTransform::Axis, "ZavelEngine.dll", "ZavelEngine", "RectTransform/Axis", Horizontal, Vertical);

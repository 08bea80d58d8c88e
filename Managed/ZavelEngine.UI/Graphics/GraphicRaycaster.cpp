/*
 * Turns a pointer position into hits on the graphics of the canvas beside it. FindHits first
 * rejects pointers outside the view, then may cast a physics ray to find how far away a blocking
 * collider is, and lets CollectHitGraphics gather the graphics under the point, highest depth
 * first. The survivors of the facing and distance tests are appended to the caller's list in that
 * order. The sorting list is shared by all raycasters, so one collection must finish before
 * another starts.
 */
#include "Managed/ZavelEngine.UI/Graphics/GraphicRaycaster.h"

#include <limits>

#include "Managed/ZavelEngine/Diagnostics/Application.h"
#include "Managed/ZavelEngine/Physics/Physics.h"

using namespace Vantix;

namespace ZavelEngine::UI
{
inline namespace Drawing
{
namespace
{
// Scratch space reused by each collection, which must leave it empty; leftovers would show up as
// hits in the next one.
ListRef<Ref<Graphic>>& SortedGraphics()
{
    static ListRef<Ref<Graphic>> s_Sorted = New<System::Collections::Generic::List<Ref<Graphic>>>();
    return s_Sorted;
}
} // namespace

GraphicRaycaster::GraphicRaycaster()
{
    m_IgnoreReversedGraphics = true;
    m_BlockingMask = -1;
    m_RaycastResults = New<System::Collections::Generic::List<Ref<Graphic>>>();
}

Ref<Canvas> GraphicRaycaster::GetCanvas()
{
    if (!IsAlive(m_Canvas))
        m_Canvas = GetComponent<Canvas>();
    return m_Canvas;
}

// Null means that the pointer is taken in plain screen coordinates: for overlay canvases, and for
// camera canvases without a live camera. Only the remaining modes fall back to the main camera.
Ref<Camera> GraphicRaycaster::GetRayCameraImpl()
{
    Ref<Canvas> canvas = GetCanvas();
    const RenderMode mode = canvas->get_renderMode();
    if (mode == RenderMode::ScreenSpaceOverlay)
        return nullptr;
    Ref<Camera> camera = canvas->get_worldCamera();
    if (mode == RenderMode::ScreenSpaceCamera && !IsAlive(camera))
        return nullptr;
    return IsAlive(camera) ? camera : Camera::get_main();
}

int32_t GraphicRaycaster::get_sortOrderPriorityImpl()
{
    Ref<Canvas> canvas = GetCanvas();
    // Only an overlay canvas reports its own order; in other modes the lowest priority is
    // returned.
    return canvas->get_renderMode() == RenderMode::ScreenSpaceOverlay ? canvas->get_sortingOrder() : kLowestPriority;
}

int32_t GraphicRaycaster::get_renderOrderPriorityImpl()
{
    Ref<Canvas> canvas = GetCanvas();
    return canvas->get_renderMode() == RenderMode::ScreenSpaceOverlay ? canvas->get_renderOrder() : kLowestPriority;
}

int32_t GraphicRaycaster::CompareDepthDescending(const Ref<Graphic>& a, const Ref<Graphic>& b)
{
    const int32_t da = a->GetDepth(), db = b->GetDepth();
    // Higher depth sorts first: for depths 5 and 2 the result is -1. Comparing instead of
    // subtracting keeps extreme values from overflowing.
    return db < da ? -1 : (db > da ? 1 : 0);
}

void GraphicRaycaster::CollectHitGraphics(Ref<Canvas> canvas, Ref<Camera> eventCamera, Vector2 screenPoint, ListRef<Ref<Graphic>> results)
{
    ListRef<Ref<Graphic>> graphics = CanvasGraphicTable::GetGraphics(canvas);
    ListRef<Ref<Graphic>> sorted = SortedGraphics();
    for (int32_t i = 0; i < graphics->Count(); ++i)
    {
        Ref<Graphic> g = graphics->At(i);
        // The cheap tests come first; the filter check, which climbs the parent hierarchy, runs
        // only for graphics whose rect contains the point.
        if (g->GetDepth() == -1 || !g->GetRaycastTarget())
            continue;
        if (!RectTransformUtility::RectangleContainsScreenPoint(g->GetRectTransform(), screenPoint, eventCamera))
            continue;
        if (g->PassesRaycastFilters(screenPoint, eventCamera))
            sorted->Add(g);
    }
    sorted->Sort(&CompareDepthDescending);
    // Appends without clearing, so the caller must pass an empty list if it wants only this
    // canvas's graphics.
    for (int32_t i = 0; i < sorted->Count(); ++i)
        results->Add(sorted->At(i));
    sorted->Clear();
}

void GraphicRaycaster::FindHitsImpl(Ref<PointerData> pointer, ListRef<RaycastHitInfo> results)
{
    Ref<Canvas> canvas = GetCanvas();
    if (!IsAlive(canvas))
        return;
    Ref<Camera> camera = GetRayCamera();
    const Vector2 point = pointer->screenPoint;
    Vector2 viewport;
    // Both branches give a position from 0 to 1 across the view, edges included. On a 1920 pixel
    // wide screen without a camera, x = 960 gives 0.5 and is kept, while x = 2000 gives about 1.04
    // and ends the search.
    if (!IsAlive(camera))
        viewport = Vector2(point.x / static_cast<float>(Screen::get_width()), point.y / static_cast<float>(Screen::get_height()));
    else
    {
        const Vector3 v = camera->ScreenToViewportPoint(Vector3(point.x, point.y, 0));
        viewport = Vector2(v.x, v.y);
    }
    if (viewport.x < 0 || viewport.y < 0 || viewport.x > 1 || viewport.y > 1)
        return;
    // The largest float stands for nothing in the way, so without a blocker no ordinary distance
    // is cut off.
    float limit = std::numeric_limits<float>::max();
    Ray ray;
    if (IsAlive(camera))
        ray = camera->ScreenPointToRay(Vector3(point.x, point.y, 0));
    const RenderMode mode = canvas->get_renderMode();
    if (mode != RenderMode::ScreenSpaceOverlay && m_BlockingObjects != BlockingMode::NoBlocking)
    {
        // The cast covers the camera's clip range: near 0.5 and far 100 give a length of 99.5.
        const float distance = IsAlive(camera) ? camera->get_farClipPlane() - camera->get_nearClipPlane() : 100.0f;
        if (m_BlockingObjects == BlockingMode::Colliders3D || m_BlockingObjects == BlockingMode::AllColliders)
        {
            RaycastHit hit;
            limit = Physics::RaycastRay(ray, hit, distance, m_BlockingMask) ? hit.GetDistance() : std::numeric_limits<float>::max();
        }
        if (m_BlockingObjects == BlockingMode::Colliders2D || m_BlockingObjects == BlockingMode::AllColliders)
        {
            const Vector3 o = ray.GetOrigin(), d = ray.GetDirection();
            const RaycastHit2D hit = Physics2D::Raycast(Vector2(o.x, o.y), Vector2(d.x, d.y), distance, m_BlockingMask);
            // The 2D hit reports a fraction of the cast, so it is scaled to a distance comparable
            // with the graphics' own: 0.25 of 100 is 25.
            if (hit.GetCollider().Get() != nullptr)
                limit = hit.GetFraction() * distance;
        }
    }
    m_RaycastResults->Clear();
    CollectHitGraphics(canvas, camera, point, m_RaycastResults);
    for (int32_t i = 0; i < m_RaycastResults->Count(); ++i)
    {
        Ref<Graphic> g = m_RaycastResults->At(i);
        Ref<GameObject> go = g->get_gameObject();
        Ref<Transform> t = go->get_transform();
        if (m_IgnoreReversedGraphics)
        {
            // Compares the graphic's forward axis with the camera's, or with +Z when there is
            // none. Turned half way round, the dot product is -1 and the graphic is skipped;
            // exactly edge-on gives 0 and is skipped too.
            const Vector3 facing = t->get_rotation() * Vector3(0, 0, 1);
            const Vector3 forward = IsAlive(camera) ? camera->get_transform()->get_rotation() * Vector3(0, 0, 1) : Vector3(0, 0, 1);
            if (!(Vector3::Dot(forward, facing) > 0))
                continue;
        }
        float distance = 0;
        if (IsAlive(camera) && mode != RenderMode::ScreenSpaceOverlay)
        {
            const Vector3 n = t->GetForward();
            // Distance along the ray to the graphic's plane. With the origin at z 0, direction +Z
            // and the plane at z 10, it is 10 / 1 = 10. A negative value means the plane lies
            // behind the ray's origin. Without a camera or on an overlay the distance stays 0.
            distance = Vector3::Dot(n, Vector3::Subtract(t->get_position(), ray.GetOrigin())) / Vector3::Dot(n, ray.GetDirection());
            if (distance < 0)
                continue;
        }
        // A tie goes to the blocker: with a collider at 12, a graphic at 12 or 15 is dropped and
        // one at 11 is kept.
        if (distance >= limit)
            continue;
        RaycastHitInfo hit;
        hit.hitObject = go;
        hit.raycaster = Ref<Raycaster>(this);
        hit.hitDistance = distance;
        // Taken before the add, so it equals the hit's position in the caller's list, counting
        // entries that were there already.
        hit.appendIndex = static_cast<float>(results->Count());
        hit.drawDepth = g->GetDepth();
        hit.sortingLayerId = canvas->get_sortingLayerID();
        hit.sortingOrder = canvas->get_sortingOrder();
        hit.screenPoint = point;
        results->Add(hit);
    }
}
} // namespace Drawing
} // namespace ZavelEngine::UI

using namespace ZavelEngine::UI;

VANTIX_DEFINE(GraphicRaycaster, Raycaster, "ZavelEngine.UI.dll", "ZavelEngine.UI", "GraphicRaycaster", kTypePublic)
{
    b.Attr(Vantix::Attr<ComponentMenuAttribute>("Event/Graphic Raycaster"));
}

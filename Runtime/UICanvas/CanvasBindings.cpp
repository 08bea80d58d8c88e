// Internal calls of ZavelEngine.Canvas, ZavelEngine.CanvasGroup, ZavelEngine.CanvasRenderer and
// ZavelEngine.RectTransformUtility, with what is computed here: the vertex-stream conversions, the
// rectangle hit test, pixel snapping and the default canvas material.
#include <cmath>
#include <cstring>

#include "Platform/Vantix/VantixApi.h"
#include "Platform/Vantix/VantixObject.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Lighting/CullingHelpers.h"
#include "Runtime/Meshes/Mesh.h"
#include "Runtime/Objects/Transform.h"
#include "Runtime/Scripting/CommonClassCallbacks.h"
#include "Runtime/Scripting/CommonScriptingClasses.h"
#include "Runtime/Scripting/InternalCallConventions.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/Scripting/ScriptingInvocation.h"
#include "Runtime/Shaders/MaterialObject.h"
#include "Runtime/Shaders/ScriptMapper.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Textures/Texture.h"
#include "Runtime/UICanvas/Canvas.h"
#include "Runtime/UICanvas/CanvasBindings.h"
#include "Runtime/UICanvas/CanvasGroup.h"
#include "Runtime/UICanvas/CanvasManager.h"
#include "Runtime/UICanvas/CanvasRenderer.h"

using namespace UI;

// [SECTION] Computations shared with tests

namespace UI
{
::Material* GetDefaultUIMaterial()
{
    // Kept for the process; made again only if something destroyed it.
    static InstanceID s_Material = 0;
    // The static holds an instance ID, not a pointer, so a destroyed material shows up as a failed
    // lookup instead of a dangling pointer. ID 0 means none has been made yet and skips the
    // lookup.
    if (::Material* existing = s_Material != 0 ? FindObjectOfType<::Material>(s_Material) : nullptr)
        return existing;
    Shader* shader = nullptr;
    if (ScriptMapper* mapper = GetScriptMapper())
        shader = mapper->FindShader("UI/Default");
    // Covers both ways of ending up without a shader: no script mapper, or a mapper that does not
    // find the name.
    if (shader == nullptr)
        shader = Shader::GetErrorShader();
    ::Material* material = ::Material::CreateMaterial(shader, 61);
    // When creation fails, s_Material keeps its old value and null is returned, so the next call
    // tries again.
    if (material != nullptr)
    {
        material->SetName("Default UI Material");
        s_Material = material->GetInstanceID();
    }
    return material;
}

// Sums, over the ancestors strictly between t and stop, how far each one's scaled local position
// is from its rounded pixel, then converts the sum back to unscaled units. t's own position is not
// counted. With scale 2 and one parent at x 10.3: 20.6 rounds to 21, the error is 0.4, and 0.2 is
// returned. If stop is not an ancestor, the walk runs up to the root; a null t gives zero.
Vector3f GetParentRoundingError(Transform* t, Transform* stop, float scale)
{
    Vector3f e(0, 0, 0);
    for (Transform* p = t != nullptr ? t->GetParent() : nullptr; p != nullptr && p != stop; p = p->GetParent())
    {
        const float px = p->GetLocalPosition().x * scale, py = p->GetLocalPosition().y * scale;
        // Adding 0.4999 instead of 0.5 sends an exact half down: 2.5 goes to 2 (error -0.5), while
        // 2.6 goes to 3. Snap adds 0.5 and sends a half up, so the two roundings are not
        // interchangeable.
        e.x += std::floor(px + 0.4999f) - px;
        e.y += std::floor(py + 0.4999f) - py;
    }
    // scale must not be 0 here; PrepareSnap rejects a zero scale before it calls this function.
    const float inv = 1.0f / scale;
    return Vector3f(e.x * inv, e.y * inv, 0.0f);
}

namespace
{
// What PrepareSnap works out once for an element and canvas, so that PixelAdjustRect can snap four
// points without repeating the matrix work. The contents are meaningful only after PrepareSnap has
// returned true.
struct SnapSpace
{
    Matrix4x4f toCanvas;   // element space to canvas space
    Matrix4x4f fromCanvas; // its full inverse
    // Summed rounding error of the ancestors, from GetParentRoundingError. Snap does not read it:
    // the callers add it to each point before they pass the point in.
    Vector3f error;
    float scale = 1.0f;
    // Corner of the canvas rectangle. Snap uses it as the origin of the pixel grid, so the grid
    // starts at the canvas edge and not at its pivot.
    float rx = 0.0f, ry = 0.0f;
};

// Multiplies the point as a column vector with w = 1 and divides by the resulting w, so matrices
// with a projective bottom row work too.
Vector3f Project(const Matrix4x4f& m, const Vector3f& p, bool& degenerate)
{
    const float x = m.Get(0, 0) * p.x + m.Get(0, 1) * p.y + m.Get(0, 2) * p.z + m.Get(0, 3);
    const float y = m.Get(1, 0) * p.x + m.Get(1, 1) * p.y + m.Get(1, 2) * p.z + m.Get(1, 3);
    const float z = m.Get(2, 0) * p.x + m.Get(2, 1) * p.y + m.Get(2, 2) * p.z + m.Get(2, 3);
    const float w = m.Get(3, 0) * p.x + m.Get(3, 1) * p.y + m.Get(3, 2) * p.z + m.Get(3, 3);
    // Written as a negated "greater than" so that a NaN w also counts as degenerate; a plain "less
    // or equal" would let NaN through to the division.
    degenerate = !(std::fabs(w) > 1e-7f);
    if (degenerate)
        return Vector3f(0, 0, 0);
    return Vector3f(x / w, y / w, z / w);
}

// False when the point must come back unchanged (no canvas, world space, zero scale, no rect).
bool PrepareSnap(Transform* element, Canvas* canvas, SnapSpace& s)
{
    if (element == nullptr || canvas == nullptr || canvas->GetRenderMode() == kRenderModeWorldSpace)
        return false;
    s.scale = canvas->GetScaleFactor();
    RectTransform* rt = canvas->GetRectTransform();
    // The scale is a divisor in Snap and in GetParentRoundingError, so zero has to be turned away
    // before either runs.
    if (s.scale == 0.0f || rt == nullptr)
        return false;
    // Points are columns in Project, so the right-hand matrix acts first: element to world, then
    // world to canvas.
    s.toCanvas = rt->GetWorldToLocalMatrix() * element->GetLocalToWorldMatrix();
    Matrix4x4f::InvertFull(s.toCanvas, s.fromCanvas);
    // The walk ends at the canvas's own transform, so the canvas position and anything above it
    // add no error.
    s.error = GetParentRoundingError(element, rt, s.scale);
    const RectF& r = rt->GetRect();
    s.rx = r.x;
    s.ry = r.y;
    return true;
}

// Steps 4 to 6 of the snapping: into canvas space, onto the pixel grid, back.
Vector3f Snap(const SnapSpace& s, const Vector3f& q)
{
    bool degenerate = false;
    Vector3f c = Project(s.toCanvas, q, degenerate);
    // Grid lines lie at rx plus whole pixels, in scaled units. With scale 2, rx -50.5 and c.x
    // 10.3: 20.6 + 50.5 + 0.5 = 71.6, floored to 71, less 50.5 is 20.5, and divided by 2 gives
    // 10.25. c.z is left alone, so the point keeps its canvas-space depth on the way back.
    c.x = (std::floor(c.x * s.scale - s.rx + 0.5f) + s.rx) / s.scale;
    c.y = (std::floor(c.y * s.scale - s.ry + 0.5f) + s.ry) / s.scale;
    return Project(s.fromCanvas, c, degenerate);
}
} // namespace

// Takes and returns a point in the element's own space. The ancestors' rounding error is added
// before snapping, and the z that comes back is dropped.
Vector2f PixelAdjustPoint(const Vector2f& point, Transform* element, Canvas* canvas)
{
    SnapSpace s;
    if (!PrepareSnap(element, canvas, s))
        return point;
    const Vector3f r = Snap(s, Vector3f(point.x + s.error.x, point.y + s.error.y, s.error.z));
    return Vector2f(r.x, r.y);
}

// Snaps the midpoints of the four sides separately and rebuilds the rectangle from them, in the
// element's own space. Position and size are therefore not rounded on their own: the size is the
// difference between snapped sides. A null transform gives an empty rectangle; when snapping does
// not apply, the rectangle comes back as it was.
RectF PixelAdjustRect(RectTransform* t, Canvas* canvas)
{
    if (t == nullptr)
        return RectF{0, 0, 0, 0};
    const RectF r = t->GetRect();
    SnapSpace s;
    if (!PrepareSnap(t, canvas, s))
        return r;
    const Vector3f e = s.error;
    // With scale 1, no offsets and the element at the canvas origin, x 0.3 and width 10.4 put the
    // left side at 0 (from 0.3) and the right side at 11 (from 10.7), so the width becomes 11
    // although 10.4 alone would round to 10.
    const Vector3f left = Snap(s, Vector3f(r.x + e.x, r.y + r.height * 0.5f + e.y, e.z));
    const Vector3f bottom = Snap(s, Vector3f(r.x + r.width * 0.5f + e.x, r.y + e.y, e.z));
    const Vector3f right = Snap(s, Vector3f(r.x + r.width + e.x, r.y + r.height * 0.5f + e.y, e.z));
    const Vector3f top = Snap(s, Vector3f(r.x + r.width * 0.5f + e.x, r.y + r.height + e.y, e.z));
    // Each midpoint supplies just the coordinate its side fixes: x from left and right, y from
    // bottom and top.
    return RectF{left.x, bottom.y, right.x - left.x, top.y - bottom.y};
}

namespace
{
// Distance in the xy plane from the point to the nearest spot on the segment; z is ignored. A
// segment of zero length takes t = 0, which avoids dividing by zero and measures to a.
float SegmentDistance(float px, float py, const Vector3f& a, const Vector3f& b)
{
    const float dx = b.x - a.x, dy = b.y - a.y;
    const float len2 = dx * dx + dy * dy;
    float t = len2 > 0.0f ? ((px - a.x) * dx + (py - a.y) * dy) / len2 : 0.0f;
    // Without the clamp the distance would be to the endless line, and points beyond a corner but
    // in line with a side would count as touching it.
    t = t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
    const float ex = a.x + t * dx - px, ey = a.y + t * dy - py;
    return std::sqrt(ex * ex + ey * ey);
}
} // namespace

// With a camera, the screen point becomes a ray that is tested against the rectangle in 3D.
// Without one, the corners' world x and y are compared directly with the screen point, so that
// path suits rectangles whose world units are screen pixels. A null transform contains nothing.
bool RectangleContainsScreenPoint(RectTransform* t, const Vector2f& point, Camera* camera)
{
    if (t == nullptr)
        return false;
    const RectF r = t->GetRect();
    // The corners go round the rectangle: (x, y), then up, across and down again. The triangle
    // split and the edge table below both depend on this order.
    const Vector3f c[4] = {t->TransformPoint(Vector3f(r.x, r.y, 0)), t->TransformPoint(Vector3f(r.x, r.y + r.height, 0)),
                           t->TransformPoint(Vector3f(r.x + r.width, r.y + r.height, 0)), t->TransformPoint(Vector3f(r.x + r.width, r.y, 0))};
    if (camera != nullptr)
    {
        Vector3f origin, direction;
        camera->ScreenPointToRay(Vector3f(point.x, point.y, 0), origin, direction);
        float t;
        // The two triangles share the diagonal from c[0] to c[2] and together cover the rectangle.
        // This inner t hides the transform parameter, which is no longer needed once the corners
        // are computed; its value is not used, only the hit result.
        return IntersectRayTriangle(origin, direction, c[0], c[1], c[2], t) || IntersectRayTriangle(origin, direction, c[0], c[2], c[3], t);
    }
    const float px = point.x, py = point.y;
    bool inside = false;
    // Each pair holds corner indices, end before start: {1, 0} is the side from c[0] to c[1]. The
    // four pairs close the outline.
    const int edges[4][2] = {{1, 0}, {2, 1}, {3, 2}, {0, 3}};
    for (const auto& edge : edges)
    {
        const Vector3f& a = c[edge[0]];
        const Vector3f& b = c[edge[1]];
        // Even-odd test: counts the sides crossed by a horizontal line running from the point
        // towards larger x. The first condition holds only when the side's ends lie on different
        // sides of py, so b.y - a.y cannot be zero in the division, and a corner shared by two
        // sides is not counted twice. For a square from 0 to 10 and the point (5, 5), just the
        // side at x = 10 is crossed, so the point is inside.
        if ((py < a.y) != (py < b.y) && px < a.x + (py - a.y) * (b.x - a.x) / (b.y - a.y))
            inside = !inside;
    }
    if (inside)
        return true;
    // The crossing test leaves out part of the outline: (10, 5) on the square from 0 to 10 fails
    // "10 < 10" and ends up outside. Measuring the distance to the sides brings such border points
    // back in.
    float distance = INFINITY;
    for (const auto& edge : edges)
        distance = std::min(distance, SegmentDistance(px, py, c[edge[0]], c[edge[1]]));
    // Compared with exactly zero, so there is no tolerance: a point any measurable distance
    // outside stays outside.
    return distance == 0.0f;
}
} // namespace UI

// [SECTION] Internal calls

namespace
{
template<class T> T* Self(RtObject* self) { return Scripting::ScriptingObjectToNative<T>(self); }
// For object arguments, which scripts may pass as null. The dynamic_cast turns an object of
// another native type into null as well, so the callee has just the one case to handle.
template<class T> T* Arg(RtObject* o)
{
    Object* native = o != nullptr ? Scripting::GetCachedPtrFromWrapper(o) : nullptr;
    return native != nullptr ? dynamic_cast<T*>(native) : nullptr;
}
// Null stays null, so getters can pass on a missing object without a check of their own.
RtObject* Wrap(Object* o) { return o != nullptr ? Scripting::GetOrCreateScriptingObject(o) : nullptr; }

// Colours are passed by pointer, so the order and size of these four floats must match the managed
// struct. The same goes for ManagedRect.
struct ManagedColor
{
    float r, g, b, a;
};
struct ManagedRect
{
    float x, y, width, height;
};

// ---- Canvas
int32_t Canvas_get_renderMode(RtObject* self) { return Self<Canvas>(self)->GetRenderMode(); }
void Canvas_set_renderMode(RtObject* self, int32_t mode) { Self<Canvas>(self)->SetRenderMode(mode); }
// Booleans cross the script boundary as int32_t in both directions: BoolResult on the way out,
// BoolArg on the way in.
int32_t Canvas_get_isRootCanvas(RtObject* self) { return Scripting::BoolResult(Self<Canvas>(self)->IsRootCanvas()); }
RtObject* Canvas_get_worldCamera(RtObject* self)
{
    // The canvas refers to its camera by instance ID, which is resolved on each call; 0 stands for
    // no camera and gives null.
    const InstanceID id = Self<Canvas>(self)->GetCameraInstanceID();
    return id != 0 ? Wrap(Object::FindOrLoadByInstanceID(id)) : nullptr;
}
float Canvas_get_scaleFactor(RtObject* self) { return Self<Canvas>(self)->GetScaleFactor(); }
void Canvas_set_scaleFactor(RtObject* self, float v) { Self<Canvas>(self)->SetScaleFactor(v); }
float Canvas_get_referencePixelsPerUnit(RtObject* self) { return Self<Canvas>(self)->GetReferencePixelsPerUnit(); }
void Canvas_set_referencePixelsPerUnit(RtObject* self, float v) { Self<Canvas>(self)->SetReferencePixelsPerUnit(v); }
int32_t Canvas_get_pixelPerfect(RtObject* self) { return Scripting::BoolResult(Self<Canvas>(self)->GetPixelPerfect()); }
int32_t Canvas_get_renderOrder(RtObject* self)
{
    Canvas* c = Self<Canvas>(self);
    CanvasManager* manager = GetCanvasManager();
    // Reads as 0 when there is no canvas manager, which a script cannot tell from a real order of
    // 0.
    return manager != nullptr ? manager->GetRenderOrder(c) : 0;
}
int32_t Canvas_get_overrideSorting(RtObject* self) { return Scripting::BoolResult(Self<Canvas>(self)->GetOverrideSorting()); }
void Canvas_set_overrideSorting(RtObject* self, int32_t v) { Self<Canvas>(self)->SetOverrideSorting(Scripting::BoolArg(v)); }
int32_t Canvas_get_sortingOrder(RtObject* self) { return Self<Canvas>(self)->GetSortingOrder(); }
// Keeps the low 16 bits, so values outside the int16_t range wrap instead of clamping: 40000
// becomes -25536.
void Canvas_set_sortingOrder(RtObject* self, int32_t v) { Self<Canvas>(self)->SetSortingOrder(int16_t(uint16_t(uint32_t(v)))); }
int32_t Canvas_get_sortingLayerID(RtObject* self) { return Self<Canvas>(self)->GetSortingLayerID(); }
void Canvas_set_sortingLayerID(RtObject* self, int32_t v) { Self<Canvas>(self)->SetSortingLayerID(v); }
int32_t Canvas_get_cachedSortingLayerValue(RtObject* self) { return Self<Canvas>(self)->GetCachedSortingLayerValue(); }
RtObject* Canvas_GetDefaultCanvasMaterial() { return Wrap(GetDefaultUIMaterial()); }

// ---- CanvasGroup
float CanvasGroup_get_alpha(RtObject* self) { return Self<CanvasGroup>(self)->GetAlpha(); }
void CanvasGroup_set_alpha(RtObject* self, float v) { Self<CanvasGroup>(self)->SetAlpha(v); }
int32_t CanvasGroup_get_interactable(RtObject* self) { return Scripting::BoolResult(Self<CanvasGroup>(self)->GetInteractable()); }
void CanvasGroup_set_interactable(RtObject* self, int32_t v) { Self<CanvasGroup>(self)->SetInteractable(Scripting::BoolArg(v)); }
int32_t CanvasGroup_get_blocksRaycasts(RtObject* self) { return Scripting::BoolResult(Self<CanvasGroup>(self)->GetBlocksRaycasts()); }
void CanvasGroup_set_blocksRaycasts(RtObject* self, int32_t v) { Self<CanvasGroup>(self)->SetBlocksRaycasts(Scripting::BoolArg(v)); }
int32_t CanvasGroup_get_ignoreParentGroups(RtObject* self) { return Scripting::BoolResult(Self<CanvasGroup>(self)->GetIgnoreParentGroups()); }

// ---- CanvasRenderer
void CanvasRenderer_INTERNAL_CALL_SetColor(RtObject* self, const ManagedColor* c) { Self<CanvasRenderer>(self)->SetColor(ColorRGBAf(c->r, c->g, c->b, c->a)); }
void CanvasRenderer_INTERNAL_CALL_GetColor(RtObject* self, ManagedColor* out)
{
    const ColorRGBAf& c = Self<CanvasRenderer>(self)->GetColor();
    *out = ManagedColor{c.r, c.g, c.b, c.a};
}
void CanvasRenderer_INTERNAL_CALL_EnableRectClipping(RtObject* self, const ManagedRect* r)
{
    Self<CanvasRenderer>(self)->EnableRectClipping(CanvasRectf{r->x, r->y, r->width, r->height});
}
void CanvasRenderer_DisableRectClipping(RtObject* self) { Self<CanvasRenderer>(self)->DisableRectClipping(); }
void CanvasRenderer_set_hasPopInstruction(RtObject* self, int32_t v) { Self<CanvasRenderer>(self)->SetHasPopInstruction(Scripting::BoolArg(v)); }
int32_t CanvasRenderer_get_materialCount(RtObject* self) { return Self<CanvasRenderer>(self)->GetMaterialCount(); }
void CanvasRenderer_set_materialCount(RtObject* self, int32_t v) { Self<CanvasRenderer>(self)->SetMaterialCount(v); }
void CanvasRenderer_SetMaterial(RtObject* self, RtObject* material, int32_t index)
{
    CanvasRenderer* r = Self<CanvasRenderer>(self);
    r->SetMaterial(Arg<::Material>(material), index);
}
RtObject* CanvasRenderer_GetMaterial(RtObject* self, int32_t index) { return Wrap(Self<CanvasRenderer>(self)->GetMaterial(index)); }
void CanvasRenderer_set_popMaterialCount(RtObject* self, int32_t v) { Self<CanvasRenderer>(self)->SetPopMaterialCount(v); }
void CanvasRenderer_SetPopMaterial(RtObject* self, RtObject* material, int32_t index)
{
    CanvasRenderer* r = Self<CanvasRenderer>(self);
    r->SetPopMaterial(Arg<::Material>(material), index);
}
void CanvasRenderer_SetTexture(RtObject* self, RtObject* texture)
{
    CanvasRenderer* r = Self<CanvasRenderer>(self);
    r->SetTexture(Arg<Texture>(texture));
}
void CanvasRenderer_SetMesh(RtObject* self, RtObject* mesh)
{
    CanvasRenderer* r = Self<CanvasRenderer>(self);
    r->SetMesh(Arg<Mesh>(mesh));
}
void CanvasRenderer_Clear(RtObject* self) { Self<CanvasRenderer>(self)->Clear(); }
int32_t CanvasRenderer_get_cull(RtObject* self) { return Scripting::BoolResult(Self<CanvasRenderer>(self)->GetCull()); }
void CanvasRenderer_set_cull(RtObject* self, int32_t v) { Self<CanvasRenderer>(self)->SetCull(Scripting::BoolArg(v)); }
int32_t CanvasRenderer_get_absoluteDepth(RtObject* self) { return Self<CanvasRenderer>(self)->GetAbsoluteDepth(); }
int32_t CanvasRenderer_get_hasMoved(RtObject* self) { return Scripting::BoolResult(Self<CanvasRenderer>(self)->HasMoved()); }

// ---- vertex streams over managed lists
constexpr size_t kListItems = 16, kListSize = 24, kListVersion = 28;
// Reads or writes a field at a byte offset, without any check on o. The list offsets above are the
// managed list's memory layout: the items reference at 16, the count at 24 and the version at 28.
// They assume 8-byte references and must follow any change in the runtime's list.
template<class T> T& At(RtObject* o, size_t offset) { return *reinterpret_cast<T*>(reinterpret_cast<char*>(o) + offset); }
// A null list counts as empty, so callers can compare counts before they look at pointers.
int32_t ListCount(RtObject* list) { return list != nullptr ? At<int32_t>(list, kListSize) : 0; }
// Address of the first element, or null when the list or its array is missing. sizeof(E) serves as
// the array stride, so E must be exactly as large as the managed element. The array may be longer
// than the list: the valid elements end at ListCount.
template<class E> E* ListItems(RtObject* list)
{
    RtArray* items = list != nullptr ? At<RtArray*>(list, kListItems) : nullptr;
    return items != nullptr ? reinterpret_cast<E*>(rt_array_addr_with_size(items, int32_t(sizeof(E)), 0)) : nullptr;
}
// Length of the backing array, not the number of elements in use.
uintptr_t ListCapacity(RtObject* list)
{
    RtArray* items = list != nullptr ? At<RtArray*>(list, kListItems) : nullptr;
    return items != nullptr ? rt_array_length(items) : 0;
}
// Makes room for n elements (a new array of exactly n when the current one is shorter) and
// returns the first; the caller writes n elements, then Commit sets the count and version.
template<class E> E* Prepare(RtObject* list, Vantix::RtClass* elementClass, int32_t n)
{
    if (list == nullptr || elementClass == nullptr)
        return nullptr;
    // The old elements are not copied to the new array, because the callers overwrite the first n
    // anyway. A longer array is kept, and its tail past n stays as it was.
    if (ListCapacity(list) < uintptr_t(n))
        At<RtArray*>(list, kListItems) = rt_array_new_of_element_class(elementClass, n);
    // For n = 0 the result is null even though nothing failed, so callers that treat null as a
    // failure must test n separately.
    return n > 0 ? ListItems<E>(list) : nullptr;
}
// Raising the version is what the managed list's own changes do; an enumerator in progress
// compares it and so notices that the contents were replaced.
void Commit(RtObject* list, int32_t n)
{
    if (list == nullptr)
        return;
    At<int32_t>(list, kListSize) = n;
    At<int32_t>(list, kListVersion) += 1;
}

// One element of the managed vertex list, accessed in place, so field order and sizes are fixed:
// position at 0, normal at 12, colour at 24, uv0 at 28, uv1 at 36 and tangent at 44, with no
// padding, for 60 bytes in all.
struct UIVertexLayout
{
    Vector3f position;
    Vector3f normal;
    uint8_t color[4];
    float uv0[2];
    float uv1[2];
    float tangent[4];
};
static_assert(sizeof(UIVertexLayout) == 60, "UIVertex is 60 bytes, as the canvas vertex");

// Plain 8-byte element for the uv lists; Float4 does the same with 16 bytes for tangents. Their
// sizes are the strides handed to ListItems.
struct Float2
{
    float v[2];
};
struct Float4
{
    float v[4];
};

// Holds the one element class that GetCommonScriptingClasses is not used for here.
// FillStreamClasses looks it up by name, and UIVertexClass reads it through the module class
// table.
struct StreamClasses
{
    Vantix::RtClass* uiVertex = nullptr;
};
void FillStreamClasses(StreamClasses& c) { c.uiVertex = Scripting::LookupClassByName("ZavelEngine.dll", "ZavelEngine", "UIVertex"); }
Vantix::RtClass* UIVertexClass() { return Scripting::GetModuleClassTable<StreamClasses, &FillStreamClasses>().uiVertex; }

// A vertex helper's lists written straight into the renderer (1), or left to the mesh path (0):
// any list of another length than the positions, or what SetVertexStreams refuses.
int32_t CanvasRenderer_SetVertexStreamsInternal(RtObject* self, RtObject* positions, RtObject* colors, RtObject* uv0S, RtObject* uv1S,
                                                RtObject* normals, RtObject* tangents, RtObject* indices)
{
    CanvasRenderer* r = Self<CanvasRenderer>(self);
    const int32_t n = ListCount(positions);
    if (r == nullptr || n <= 0)
        return 0;
    // SetVertexStreams receives a single vertexCount for all attributes, so a shorter list would
    // be read past its end. Four positions with an empty tangent list return 0. The index list is
    // left out of this check because its length is independent.
    for (RtObject* list : {colors, uv0S, uv1S, normals, tangents})
        if (ListCount(list) != n)
            return 0;
    CanvasRenderer::VertexStreams s;
    s.positions = ListItems<Vector3f>(positions);
    s.colors = ListItems<uint32_t>(colors);
    // uv and tangent lists are passed as flat floats: two per vertex for each uv set and four for
    // tangents, while vertexCount still counts vertices.
    s.uv0 = ListItems<float>(uv0S);
    s.uv1 = ListItems<float>(uv1S);
    s.normals = ListItems<Vector3f>(normals);
    s.tangents = ListItems<float>(tangents);
    s.indices = ListItems<int32_t>(indices);
    s.vertexCount = uint32_t(n);
    // The max keeps a negative count from turning into a huge unsigned one. A null index list
    // arrives as a null pointer with count 0.
    s.indexCount = uint32_t(std::max(ListCount(indices), 0));
    return Scripting::BoolResult(r->SetVertexStreams(s));
}

// Takes the vertex list apart into one list per attribute, element i going to index i of each. A
// null target list is skipped. CanvasRenderer_CreateUIVertexStreamInternal does the reverse.
void CanvasRenderer_SplitUIVertexStreamsInternal(RtObject* vertices, RtObject* positions, RtObject* colors, RtObject* uv0S, RtObject* uv1S,
                                                 RtObject* normals, RtObject* tangents)
{
    const CommonScriptingClasses& common = GetCommonScriptingClasses();
    const int32_t n = ListCount(vertices);
    const UIVertexLayout* from = ListItems<UIVertexLayout>(vertices);
    Vector3f* p = Prepare<Vector3f>(positions, common.vector3, n);
    Vector3f* nm = Prepare<Vector3f>(normals, common.vector3, n);
    uint32_t* c = Prepare<uint32_t>(colors, common.color32, n);
    Float2* a = Prepare<Float2>(uv0S, common.vector2, n);
    Float2* b = Prepare<Float2>(uv1S, common.vector2, n);
    Float4* t = Prepare<Float4>(tangents, common.vector4, n);
    for (int32_t i = 0; i < n && from != nullptr; ++i)
    {
        if (p)
            p[i] = from[i].position;
        if (nm)
            nm[i] = from[i].normal;
        // Copied as four bytes, so the channel order in memory stays the same whatever the byte
        // order of the machine.
        if (c)
            std::memcpy(&c[i], from[i].color, 4);
        if (a)
            std::memcpy(a[i].v, from[i].uv0, 8);
        if (b)
            std::memcpy(b[i].v, from[i].uv1, 8);
        if (t)
            std::memcpy(t[i].v, from[i].tangent, 16);
    }
    // With n = 0 Prepare has returned null, yet the lists must still be emptied, hence the
    // separate test. For other n, a list without a backing array keeps its old count, so it does
    // not claim elements it cannot hold.
    for (RtObject* list : {positions, colors, uv0S, uv1S, normals, tangents})
        if (list != nullptr && (n == 0 || ListItems<uint8_t>(list) != nullptr))
            Commit(list, n);
}

// Companion of the vertex split, which merges no duplicates: vertex i stays at position i, so the
// indices simply count up. Three vertices give 0, 1, 2.
void CanvasRenderer_SplitIndiciesStreamsInternal(RtObject* vertices, RtObject* indices)
{
    const int32_t n = ListCount(vertices);
    int32_t* out = Prepare<int32_t>(indices, Vantix::CoreClass(Vantix::kCoreInt32), n);
    for (int32_t i = 0; i < n && out != nullptr; ++i)
        out[i] = i;
    Commit(indices, n);
}

// Builds one full vertex per index, so shared vertices are repeated: the quad indices 0, 1, 2, 2,
// 3, 0 over four attribute entries give six vertices, with entries 0 and 2 used twice.
void CanvasRenderer_CreateUIVertexStreamInternal(RtObject* vertices, RtObject* positions, RtObject* colors, RtObject* uv0S, RtObject* uv1S,
                                                 RtObject* normals, RtObject* tangents, RtObject* indices)
{
    const int32_t n = ListCount(indices);
    const int32_t* k = ListItems<int32_t>(indices);
    const Vector3f* p = ListItems<Vector3f>(positions);
    const Vector3f* nm = ListItems<Vector3f>(normals);
    const uint32_t* c = ListItems<uint32_t>(colors);
    const Float2* a = ListItems<Float2>(uv0S);
    const Float2* b = ListItems<Float2>(uv1S);
    const Float4* t = ListItems<Float4>(tangents);
    // The managed side passes indices below every attribute count; anything else is refused
    // rather than read past the lists.
    const int32_t limit = std::min({ListCount(positions), ListCount(normals), ListCount(colors), ListCount(uv0S), ListCount(uv1S), ListCount(tangents)});
    // The whole index list is checked before Prepare can replace the array, so an exception raised
    // here finds the vertex list unchanged. The limit is the shortest attribute list: with six
    // positions but four colours, index 4 is refused. A missing index array is reported as -1.
    for (int32_t j = 0; j < n; ++j)
        if (k == nullptr || k[j] < 0 || k[j] >= limit)
            Scripting::RaiseArgumentException("CreateUIVertexStream: index %d is outside the vertex attribute lists", k != nullptr ? k[j] : -1);
    UIVertexLayout* out = Prepare<UIVertexLayout>(vertices, UIVertexClass(), n);
    for (int32_t j = 0; j < n && out != nullptr; ++j)
    {
        const int32_t i = k[j];
        out[j].position = p[i];
        out[j].normal = nm[i];
        std::memcpy(out[j].color, &c[i], 4);
        std::memcpy(out[j].uv0, a[i].v, 8);
        std::memcpy(out[j].uv1, b[i].v, 8);
        std::memcpy(out[j].tangent, t[i].v, 16);
    }
    // If no room could be made for n vertices, the list keeps its old count and version; an empty
    // index list still empties it.
    if (out != nullptr || n == 0)
        Commit(vertices, n);
}

// ---- RectTransformUtility
int32_t RectTransformUtility_INTERNAL_CALL_RectangleContainsScreenPoint(RtObject* rect, const Vector2f* point, RtObject* camera)
{
    // A null camera is a valid argument and selects the flat test on world x and y. A rect that is
    // null or of another type gives false.
    return Scripting::BoolResult(RectangleContainsScreenPoint(Arg<RectTransform>(rect), *point, Arg<Camera>(camera)));
}
// A null element or canvas is no error: the point is written to out unchanged.
void RectTransformUtility_INTERNAL_CALL_PixelAdjustPoint(const Vector2f* point, RtObject* element, RtObject* canvas, Vector2f* out)
{
    *out = PixelAdjustPoint(*point, Arg<Transform>(element), Arg<Canvas>(canvas));
}
void RectTransformUtility_INTERNAL_CALL_PixelAdjustRect(RtObject* rect, RtObject* canvas, ManagedRect* out)
{
    // A null canvas gives the transform's own rectangle, and a null rect gives all zeros.
    const RectF r = PixelAdjustRect(Arg<RectTransform>(rect), Arg<Canvas>(canvas));
    *out = ManagedRect{r.x, r.y, r.width, r.height};
}
} // namespace

// Connects the functions above to their managed methods by name. They sit in an unnamed namespace,
// so this table is their way out: a new binding needs an entry here as well as its function.
void RegisterUICanvasInternalCalls()
{
    struct Entry
    {
        const char* name;
        // The function type is lost in this pointer, so the compiler cannot compare a binding with
        // its managed declaration. Parameter order, types and result have to be kept in step by
        // hand.
        const void* fn;
    };

    // Each name is the managed namespace, class and method, and has to match the managed side
    // letter for letter, including spellings such as "SplitIndiciesStreamsInternal".
    const Entry entries[] = {
        {"ZavelEngine.Canvas::get_renderMode", reinterpret_cast<const void*>(&Canvas_get_renderMode)},
        {"ZavelEngine.Canvas::set_renderMode", reinterpret_cast<const void*>(&Canvas_set_renderMode)},
        {"ZavelEngine.Canvas::get_isRootCanvas", reinterpret_cast<const void*>(&Canvas_get_isRootCanvas)},
        {"ZavelEngine.Canvas::get_worldCamera", reinterpret_cast<const void*>(&Canvas_get_worldCamera)},
        {"ZavelEngine.Canvas::get_scaleFactor", reinterpret_cast<const void*>(&Canvas_get_scaleFactor)},
        {"ZavelEngine.Canvas::set_scaleFactor", reinterpret_cast<const void*>(&Canvas_set_scaleFactor)},
        {"ZavelEngine.Canvas::get_referencePixelsPerUnit", reinterpret_cast<const void*>(&Canvas_get_referencePixelsPerUnit)},
        {"ZavelEngine.Canvas::set_referencePixelsPerUnit", reinterpret_cast<const void*>(&Canvas_set_referencePixelsPerUnit)},
        {"ZavelEngine.Canvas::get_pixelPerfect", reinterpret_cast<const void*>(&Canvas_get_pixelPerfect)},
        {"ZavelEngine.Canvas::get_renderOrder", reinterpret_cast<const void*>(&Canvas_get_renderOrder)},
        {"ZavelEngine.Canvas::get_overrideSorting", reinterpret_cast<const void*>(&Canvas_get_overrideSorting)},
        {"ZavelEngine.Canvas::set_overrideSorting", reinterpret_cast<const void*>(&Canvas_set_overrideSorting)},
        {"ZavelEngine.Canvas::get_sortingOrder", reinterpret_cast<const void*>(&Canvas_get_sortingOrder)},
        {"ZavelEngine.Canvas::set_sortingOrder", reinterpret_cast<const void*>(&Canvas_set_sortingOrder)},
        {"ZavelEngine.Canvas::get_sortingLayerID", reinterpret_cast<const void*>(&Canvas_get_sortingLayerID)},
        {"ZavelEngine.Canvas::set_sortingLayerID", reinterpret_cast<const void*>(&Canvas_set_sortingLayerID)},
        {"ZavelEngine.Canvas::get_cachedSortingLayerValue", reinterpret_cast<const void*>(&Canvas_get_cachedSortingLayerValue)},
        {"ZavelEngine.Canvas::GetDefaultCanvasMaterial", reinterpret_cast<const void*>(&Canvas_GetDefaultCanvasMaterial)},
        {"ZavelEngine.CanvasGroup::get_alpha", reinterpret_cast<const void*>(&CanvasGroup_get_alpha)},
        {"ZavelEngine.CanvasGroup::set_alpha", reinterpret_cast<const void*>(&CanvasGroup_set_alpha)},
        {"ZavelEngine.CanvasGroup::get_interactable", reinterpret_cast<const void*>(&CanvasGroup_get_interactable)},
        {"ZavelEngine.CanvasGroup::set_interactable", reinterpret_cast<const void*>(&CanvasGroup_set_interactable)},
        {"ZavelEngine.CanvasGroup::get_blocksRaycasts", reinterpret_cast<const void*>(&CanvasGroup_get_blocksRaycasts)},
        {"ZavelEngine.CanvasGroup::set_blocksRaycasts", reinterpret_cast<const void*>(&CanvasGroup_set_blocksRaycasts)},
        {"ZavelEngine.CanvasGroup::get_ignoreParentGroups", reinterpret_cast<const void*>(&CanvasGroup_get_ignoreParentGroups)},
        {"ZavelEngine.CanvasRenderer::INTERNAL_CALL_SetColor", reinterpret_cast<const void*>(&CanvasRenderer_INTERNAL_CALL_SetColor)},
        {"ZavelEngine.CanvasRenderer::INTERNAL_CALL_GetColor", reinterpret_cast<const void*>(&CanvasRenderer_INTERNAL_CALL_GetColor)},
        {"ZavelEngine.CanvasRenderer::INTERNAL_CALL_EnableRectClipping", reinterpret_cast<const void*>(&CanvasRenderer_INTERNAL_CALL_EnableRectClipping)},
        {"ZavelEngine.CanvasRenderer::DisableRectClipping", reinterpret_cast<const void*>(&CanvasRenderer_DisableRectClipping)},
        {"ZavelEngine.CanvasRenderer::set_hasPopInstruction", reinterpret_cast<const void*>(&CanvasRenderer_set_hasPopInstruction)},
        {"ZavelEngine.CanvasRenderer::get_materialCount", reinterpret_cast<const void*>(&CanvasRenderer_get_materialCount)},
        {"ZavelEngine.CanvasRenderer::set_materialCount", reinterpret_cast<const void*>(&CanvasRenderer_set_materialCount)},
        {"ZavelEngine.CanvasRenderer::SetMaterial", reinterpret_cast<const void*>(&CanvasRenderer_SetMaterial)},
        {"ZavelEngine.CanvasRenderer::GetMaterial", reinterpret_cast<const void*>(&CanvasRenderer_GetMaterial)},
        {"ZavelEngine.CanvasRenderer::set_popMaterialCount", reinterpret_cast<const void*>(&CanvasRenderer_set_popMaterialCount)},
        {"ZavelEngine.CanvasRenderer::SetPopMaterial", reinterpret_cast<const void*>(&CanvasRenderer_SetPopMaterial)},
        {"ZavelEngine.CanvasRenderer::SetTexture", reinterpret_cast<const void*>(&CanvasRenderer_SetTexture)},
        {"ZavelEngine.CanvasRenderer::SetMesh", reinterpret_cast<const void*>(&CanvasRenderer_SetMesh)},
        {"ZavelEngine.CanvasRenderer::SetVertexStreamsInternal", reinterpret_cast<const void*>(&CanvasRenderer_SetVertexStreamsInternal)},
        {"ZavelEngine.CanvasRenderer::Clear", reinterpret_cast<const void*>(&CanvasRenderer_Clear)},
        {"ZavelEngine.CanvasRenderer::SplitUIVertexStreamsInternal", reinterpret_cast<const void*>(&CanvasRenderer_SplitUIVertexStreamsInternal)},
        {"ZavelEngine.CanvasRenderer::SplitIndiciesStreamsInternal", reinterpret_cast<const void*>(&CanvasRenderer_SplitIndiciesStreamsInternal)},
        {"ZavelEngine.CanvasRenderer::CreateUIVertexStreamInternal", reinterpret_cast<const void*>(&CanvasRenderer_CreateUIVertexStreamInternal)},
        {"ZavelEngine.CanvasRenderer::get_cull", reinterpret_cast<const void*>(&CanvasRenderer_get_cull)},
        {"ZavelEngine.CanvasRenderer::set_cull", reinterpret_cast<const void*>(&CanvasRenderer_set_cull)},
        {"ZavelEngine.CanvasRenderer::get_absoluteDepth", reinterpret_cast<const void*>(&CanvasRenderer_get_absoluteDepth)},
        {"ZavelEngine.CanvasRenderer::get_hasMoved", reinterpret_cast<const void*>(&CanvasRenderer_get_hasMoved)},
        {"ZavelEngine.RectTransformUtility::INTERNAL_CALL_RectangleContainsScreenPoint",
         reinterpret_cast<const void*>(&RectTransformUtility_INTERNAL_CALL_RectangleContainsScreenPoint)},
        {"ZavelEngine.RectTransformUtility::INTERNAL_CALL_PixelAdjustPoint", reinterpret_cast<const void*>(&RectTransformUtility_INTERNAL_CALL_PixelAdjustPoint)},
        {"ZavelEngine.RectTransformUtility::INTERNAL_CALL_PixelAdjustRect", reinterpret_cast<const void*>(&RectTransformUtility_INTERNAL_CALL_PixelAdjustRect)},
    };

    for (const Entry& e : entries)
        Scripting::RegisterInternalCall(e.name, e.fn);
}

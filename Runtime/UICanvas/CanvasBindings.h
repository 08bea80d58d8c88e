// What the canvas scripting bindings compute themselves (and tests call directly).
#pragma once

#include "Runtime/Math/Vector2.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Objects/Transform.h"

class Camera;
class Material;

namespace UI
{
class Canvas;

// The canvas material made on first request ("UI/Default", else the error shader; hide flags 61).
::Material* GetDefaultUIMaterial();
// The rounding the parents' positions add before snapping, in canvas units.
Vector3f GetParentRoundingError(Transform* t, Transform* stop, float scale);
// The point (element space) moved onto the canvas's pixel grid; unchanged for world canvases,
// a zero scale factor or a canvas without a rect transform.
Vector2f PixelAdjustPoint(const Vector2f& point, Transform* element, Canvas* canvas);
RectF PixelAdjustRect(RectTransform* t, Canvas* canvas);
// With a camera: the ray through the screen point against the rectangle's two triangles; without:
// the rectangle's corners taken as screen pixels (a point on an edge counts as inside).
bool RectangleContainsScreenPoint(RectTransform* t, const Vector2f& point, Camera* camera);
} // namespace UI

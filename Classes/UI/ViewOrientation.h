// Orientation arithmetic of the view handling: engine and interface orientation numbers, and
// the orientation a rotation transform leads to. Codes: 1 portrait, 2 upside down, 3 and 4 the
// two landscapes.
#pragma once

#include "Platform/UIKit/UIGeometry.h"

namespace ViewOrientation
{
// 0 to 4 unchanged; any larger value counts as portrait.
inline int EngineToIos(int o) { return o > 4 ? 1 : o; }
inline int IosToEngine(int o) { return o > 4 ? 1 : o; }
// Rotation by pi for 2, pi/2 for 3, -pi/2 for 4, identity otherwise.
CGAffineTransform TransformFor(int orientation);
// From `from` back to identity, then to `to`.
CGAffineTransform TransformBetween(int from, int to);
// The orientation reached from `o` by the transform's rotation (rounded to whole degrees).
int AfterTransform(int o, const CGAffineTransform& transform);
}

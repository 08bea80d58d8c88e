// The plane math of mirrored and clipped water cameras: the reflection about a plane, a
// world-space plane in a camera's space, and a projection whose near plane is such a plane, so
// that nothing on the far side of the water reaches the auxiliary camera's picture.
#pragma once

#include "Managed/ZavelEngine/Math/Matrix4x4.h"
#include "Managed/ZavelEngine/Math/Vector.h"

namespace Game
{
struct ReflectionMath
{
    // The reflection about the plane (x, y, z, w): unit normal (x, y, z), w = -dot(normal, point).
    static ZavelEngine::Matrix4x4 ReflectionMatrix(ZavelEngine::Vector4 plane);
    // The plane through `position` (moved along the normal by `clipPlaneOffset`) in the space of
    // the camera's world-to-camera matrix, its normal turned by `sideSign` (1: the side the normal
    // points to is kept, -1: the other).
    static ZavelEngine::Vector4 CameraSpacePlane(const ZavelEngine::Matrix4x4& worldToCamera, ZavelEngine::Vector3 position,
                                                 ZavelEngine::Vector3 normal, float sideSign, float clipPlaneOffset);
    // The projection with its near plane moved onto the camera-space clip plane.
    static ZavelEngine::Matrix4x4 ObliqueProjection(const ZavelEngine::Matrix4x4& projection, ZavelEngine::Vector4 clipPlane);
};
} // namespace Game

/*
 * Builds the matrices and planes for drawing a scene mirrored about a plane or cut off at it. Each
 * function is pure; a plane from CameraSpacePlane has the form ObliqueProjection takes.
 */
#include "Game/World/WaterMath.h"


namespace Game
{
using ZavelEngine::Matrix4x4;
using ZavelEngine::Vector3;
using ZavelEngine::Vector4;

Matrix4x4 ReflectionMath::ReflectionMatrix(Vector4 plane)
{
    const float x = plane.x, y = plane.y, z = plane.z, w = plane.w;
    Matrix4x4 m;
    // For the plane y = 2, (0, 1, 0, -2), a point at y = 5 becomes -5 + 4 = -1.
    m.m00 = 1.0f - 2.0f * x * x;
    m.m01 = -2.0f * x * y;
    m.m02 = -2.0f * x * z;
    m.m03 = -2.0f * x * w;
    m.m10 = -2.0f * y * x;
    m.m11 = 1.0f - 2.0f * y * y;
    m.m12 = -2.0f * y * z;
    m.m13 = -2.0f * y * w;
    m.m20 = -2.0f * z * x;
    m.m21 = -2.0f * z * y;
    m.m22 = 1.0f - 2.0f * z * z;
    m.m23 = -2.0f * z * w;
    m.m33 = 1.0f;
    return m;
}

Vector4 ReflectionMath::CameraSpacePlane(const Matrix4x4& worldToCamera, Vector3 position, Vector3 normal, float sideSign,
                                         float clipPlaneOffset)
{
    const Vector3 offsetPosition = position + normal * clipPlaneOffset;
    const Vector3 p = worldToCamera.MultiplyPoint(offsetPosition);
    // The sign is applied before the dot product, so w turns with the normal and the plane stays
    // in place.
    const Vector3 n = worldToCamera.MultiplyVector(normal).GetNormalized() * sideSign;
    return Vector4(n.x, n.y, n.z, -Vector3::Dot(p, n));
}

Matrix4x4 ReflectionMath::ObliqueProjection(const Matrix4x4& projection, Vector4 clipPlane)
{
    auto sign = [](float v) { return v > 0.0f ? 1.0f : (v < 0.0f ? -1.0f : 0.0f); };
    const Vector4 q = projection.Inverse() * Vector4(sign(clipPlane.x), sign(clipPlane.y), 1.0f, 1.0f);
    const float along = Vector4::Dot(clipPlane, q);
    if (along == 0.0f)
        return projection; // a plane through the eye: no near plane lies on it
    const Vector4 c = Vector4::MultiplyScalar(clipPlane, 2.0f / along);
    Matrix4x4 result = projection;
    // Only the depth row changes, so the picture still lines up. Depth plus w equals c, which is 0
    // on the plane; at q it is 2 with w = 1, so that corner keeps depth 1.
    result.m20 = c.x - projection.m30;
    result.m21 = c.y - projection.m31;
    result.m22 = c.z - projection.m32;
    result.m23 = c.w - projection.m33;
    return result;
}
} // namespace Game

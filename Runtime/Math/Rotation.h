// Rotation construction from directions and Euler angles, and a normalisation that keeps
// precision for very short or very long vectors.
#pragma once

#include "Runtime/Math/Vector3.h"

class Matrix3x3f;

// Columns x, y, z of a rotation whose z axis is forward; false when forward or up x forward is too
// short (output = identity) or when the basis is not orthonormal (output untouched).
bool BasisFromForwardAndUp(const Vector3f& forward, const Vector3f& up, Matrix3x3f& out);
// Rotation taking the unit vector `from` to the unit vector `to`.
void RotationBetweenVectors(const Vector3f& from, const Vector3f& to, Matrix3x3f& out);
// Ry(y) * Rx(x) * Rz(z): z applied first, then x, then y. Radians.
void EulerToMatrix(const Vector3f& angles, Matrix3x3f& out);

// Unit vector along v computed from the largest component: components of magnitude at most
// 0.00001 count as 0; `outMax` is the largest remaining magnitude and `outScale` = outMax / |v|.
// A zero vector gives (0, 1, 0), outScale 0, outMax 1.
Vector3f NormalizeByLargestComponent(const Vector3f& v, float& outScale, float& outMax);
// Unit vector along v and 1 / |v| (0 for a zero vector).
Vector3f NormalizeWithInverseLength(const Vector3f& v, float& outInverseLength);

#pragma once

#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Vector3.h"

// The matrices a render sets up with: the camera's own (Camera::GetMatrices) or an eye's or a
// cube face's.
struct CameraMatrices
{
    Matrix4x4f worldToCamera;
    Matrix4x4f projection;
    Vector3f position{0, 0, 0};
};

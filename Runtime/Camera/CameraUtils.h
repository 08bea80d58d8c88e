// Viewport, projection and frustum helpers shared by the camera, image filters, shadows and the
// GUI: rounding rectangles to pixels, pixel and full-screen orthographic projections, frustum
// planes from a matrix, and scoped save/restore of the device matrices.
#pragma once

#include "Runtime/Camera/Camera.h"
#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/Math/Matrix4x4.h"

class GfxDevice;

// Rounds the edges rather than the size, so neighbouring viewports meet without gaps.
RectInt RoundRectToPixels(const Rectf& rect);
// Hook for every viewport a camera sets; nothing to adjust on this platform.
inline void AdjustViewportRectForTarget(GfxDevice&, RectInt&) {}
void SetViewportFromRect(GfxDevice& device, const Rectf& rect);

// The orthographic and perspective matrices of the camera conventions (view looks down -z,
// clip depth -1..1).
Matrix4x4f MakeOrthoMatrix(float left, float right, float bottom, float top, float zNear, float zFar);
Matrix4x4f MakePerspectiveMatrix(float fovDegrees, float aspect, float zNear, float zFar);
Matrix4x4f MakeFrustumMatrix(float left, float right, float bottom, float top, float zNear, float zFar);

void SetupPixelOrthoMatrix(const Rectf& rect, Matrix4x4f& out);
// Shifts by half a texel on devices that sample at texel corners; nothing elsewhere.
void ApplyHalfTexelOffset(bool flip, Matrix4x4f& m, bool backBuffer);
void LoadPixelMatrix(const Rectf& rect, GfxDevice& device, bool setIdentityView, bool flip);
void LoadScreenPixelMatrix(GfxDevice& device);
void LoadFullScreenOrthoMatrix(bool noOffset, GfxDevice& device, float zNear = -1.0f, float zFar = 100.0f);

// Left, right, bottom, top, near, far; each normalised.
void ExtractProjectionPlanes(const Matrix4x4f& m, Plane planes[6]);

// The planes of the device's projection x view written into its six built-in camera clip planes
// ("zavel_CameraWorldClipPlanes0" to 5: left, right, bottom, top, near, far).
void UpdateDeviceCameraClipPlanes(GfxDevice& device);

// Saves the device's world, view and projection; the destructor sets them back and refreshes the
// camera clip planes.
class DeviceMatrixScope
{
public:
    explicit DeviceMatrixScope(GfxDevice& device);
    ~DeviceMatrixScope();
    DeviceMatrixScope(const DeviceMatrixScope&) = delete;
    DeviceMatrixScope& operator=(const DeviceMatrixScope&) = delete;

private:
    GfxDevice& m_Device;
    Matrix4x4f m_World, m_View, m_Projection;
};

// The same for the view and projection only (the world matrix is left as the scope leaves it).
class DeviceViewProjectionScope
{
public:
    explicit DeviceViewProjectionScope(GfxDevice& device);
    ~DeviceViewProjectionScope();
    DeviceViewProjectionScope(const DeviceViewProjectionScope&) = delete;
    DeviceViewProjectionScope& operator=(const DeviceViewProjectionScope&) = delete;

private:
    GfxDevice& m_Device;
    Matrix4x4f m_View, m_Projection;
};

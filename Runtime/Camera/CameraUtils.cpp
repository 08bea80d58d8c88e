/*
 * Turns rectangles and lens values into the viewport and matrices a GfxDevice draws with, and
 * derives frustum planes from them. The load functions build a matrix and put it straight on the
 * device without saving the previous one. The scope classes read the device's matrices on
 * construction and set them again on destruction, then refresh the clip planes in the builtin
 * shader values. Those planes come from the device's current projection and view, so both must be
 * set before the refresh.
 */
#include "Runtime/Camera/CameraUtils.h"

#include "Runtime/GfxDevice/BuiltinShaderParams.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/EngineServices/Screen/ScreenManager.h"

#include <cmath>

namespace
{
    // OpenGL ES samples at texel centres: no device of this engine needs the half-texel shift.
    constexpr bool kDeviceUsesHalfTexelOffset = false;

    // Rounds to the nearest whole pixel, also left of zero, where a plain cast would go towards
    // zero: -1.7 becomes -1.2, then about -2.2, and the cast gives -2. Values that are not finite
    // or too large for a safe cast give 0.
    int RoundEdge(float v)
    {
        const float h = v + 0.5f;
        if (!std::isfinite(h) || std::fabs(h) > 1e9f)
            return 0;
        return h >= 0.0f ? (int)h : (int)(h - 0.99999994f);
    }
    // The caller has already added the 0.5, so cutting off the fraction rounds. Negative and
    // non-finite input gives 0, and huge input stops at 1000000000.
    int TruncateEdge(float v)
    {
        if (!std::isfinite(v) || v <= 0.0f)
            return 0;
        return v > 1e9f ? 1000000000 : (int)(uint32_t)v;
    }
}

// Rounds the edges, not the size, so rects that touch at non-negative coordinates leave no gap or
// overlap. With x 10.4 and width 5.3 the edges are 10 and 16, so the width is 6; a neighbour
// starting at 15.7 also starts at 16.
RectInt RoundRectToPixels(const Rectf& r)
{
    RectInt out;
    out.x = RoundEdge(r.x);
    out.y = RoundEdge(r.y);
    out.width = TruncateEdge(r.x + r.width + 0.5f) - out.x;
    out.height = TruncateEdge(r.y + r.height + 0.5f) - out.y;
    return out;
}

void SetViewportFromRect(GfxDevice& device, const Rectf& rect)
{
    RectInt r = RoundRectToPixels(rect);
    AdjustViewportRectForTarget(device, r);
    device.SetViewport(r);
}

// Maps the box to -1..1 on each axis, with the view looking down negative z: z = -n gives -1 and z
// = -f gives 1. Opposite sides must differ, as their differences are divisors.
Matrix4x4f MakeOrthoMatrix(float l, float r, float b, float t, float n, float f)
{
    Matrix4x4f m;
    m.SetZero();
    m.Get(0, 0) = 2.0f / (r - l);
    m.Get(0, 3) = -(l + r) / (r - l);
    m.Get(1, 1) = 2.0f / (t - b);
    m.Get(1, 3) = -(b + t) / (t - b);
    m.Get(2, 2) = -2.0f / (f - n);
    m.Get(2, 3) = -(n + f) / (f - n);
    m.Get(3, 3) = 1.0f;
    return m;
}

// The angle is the full vertical one: 90 degrees gives c = 1, and an aspect of 2 then halves the x
// scale to 0.5. Angle and aspect must not be zero, nor n equal f.
Matrix4x4f MakePerspectiveMatrix(float fovDegrees, float aspect, float n, float f)
{
    const float half = fovDegrees * (3.1415927f / 180.0f) * 0.5f;
    const float c = std::cos(half) / std::sin(half);
    Matrix4x4f m;
    m.SetZero();
    m.Get(0, 0) = c / aspect;
    m.Get(1, 1) = c;
    m.Get(2, 2) = (n + f) / (n - f);
    m.Get(3, 2) = -1.0f;
    m.Get(2, 3) = 2.0f * n * f / (n - f);
    return m;
}

Matrix4x4f MakeFrustumMatrix(float l, float r, float b, float t, float n, float f)
{
    Matrix4x4f m;
    m.SetZero();
    m.Get(0, 0) = 2.0f * n / (r - l);
    // Shifts an off-centre window into the middle; it is zero when l = -r. With l = -1 and r = 3
    // it is 0.5.
    m.Get(0, 2) = (r + l) / (r - l);
    m.Get(1, 1) = 2.0f * n / (t - b);
    m.Get(1, 2) = (t + b) / (t - b);
    m.Get(2, 2) = -(f + n) / (f - n);
    m.Get(2, 3) = -2.0f * f * n / (f - n);
    m.Get(3, 2) = -1.0f;
    return m;
}

void SetupPixelOrthoMatrix(const Rectf& r, Matrix4x4f& out) { out = MakeOrthoMatrix(r.x, r.x + r.width, r.y, r.y + r.height, -1.0f, 100.0f); }

void ApplyHalfTexelOffset(bool flip, Matrix4x4f& m, bool backBuffer)
{
    if (!kDeviceUsesHalfTexelOffset)
        return;
    float o = backBuffer ? -0.5f : 0.5f;
    if (flip)
        o = -o;
    m.Get(0, 3) -= 0.5f * m.Get(0, 0);
    m.Get(1, 3) -= o * m.Get(1, 1);
}

// A missing colour surface counts as the back buffer. Without setIdentityView the device's present
// view still applies on top of the pixel projection.
void LoadPixelMatrix(const Rectf& rect, GfxDevice& device, bool setIdentityView, bool flip)
{
    Matrix4x4f m;
    SetupPixelOrthoMatrix(rect, m);
    RenderSurfaceBase* color = device.GetActiveRenderColorSurface(0);
    ApplyHalfTexelOffset(flip, m, color == nullptr || color->backBuffer);
    device.SetProjectionMatrix(m);
    if (setIdentityView)
        device.SetViewMatrix(Matrix4x4f());
}

void LoadScreenPixelMatrix(GfxDevice& device)
{
    ScreenManager* screen = GetScreenManagerPtr();
    const Rectf r(0, 0, screen ? (float)screen->GetWidth() : 0.0f, screen ? (float)screen->GetHeight() : 0.0f);
    SetViewportFromRect(device, r);
    LoadPixelMatrix(r, device, true, false);
}

// Coordinates 0..1 span whatever viewport is already set; the viewport itself stays as it is.
void LoadFullScreenOrthoMatrix(bool noOffset, GfxDevice& device, float zNear, float zFar)
{
    float ox = 0.0f, oy = 0.0f;
    if (kDeviceUsesHalfTexelOffset && !noOffset)
    {
        const RectInt vp = device.GetViewport();
        ox = vp.width != 0 ? 0.5f / (float)vp.width : 0.0f;
        oy = vp.height != 0 ? 0.5f / (float)vp.height : 0.0f;
        RenderSurfaceBase* color = device.GetActiveRenderColorSurface(0);
        if (color == nullptr || color->backBuffer)
            oy = -oy;
    }
    device.SetProjectionMatrix(MakeOrthoMatrix(ox, ox + 1.0f, oy, oy + 1.0f, zNear, zFar));
    device.SetViewMatrix(Matrix4x4f());
}

// A point is inside when its clip x, y and z lie between -w and w, so each plane is the last row
// plus or minus another. Normals point inwards, in the space m transforms from. An identity matrix
// gives the left plane normal (1, 0, 0) and distance 1, meaning x >= -1.
void ExtractProjectionPlanes(const Matrix4x4f& m, Plane planes[6])
{
    const Vector4f r0 = m.GetRow(0), r1 = m.GetRow(1), r2 = m.GetRow(2), r3 = m.GetRow(3);
    auto make = [](const Vector4f& a, const Vector4f& b, float s) {
        Plane p;
        p.normal = Vector3f(a.x + s * b.x, a.y + s * b.y, a.z + s * b.z);
        p.distance = a.w + s * b.w;
        const float len = Magnitude(p.normal);
        // Unit normals make the plane equation yield true distances; a zero normal is left
        // undivided.
        if (len > 0.0f)
        {
            p.normal = p.normal / len;
            p.distance /= len;
        }
        return p;
    };
    planes[kPlaneFrustumLeft] = make(r3, r0, 1.0f);
    planes[kPlaneFrustumRight] = make(r3, r0, -1.0f);
    planes[kPlaneFrustumBottom] = make(r3, r1, 1.0f);
    planes[kPlaneFrustumTop] = make(r3, r1, -1.0f);
    planes[kPlaneFrustumNear] = make(r3, r2, 1.0f);
    planes[kPlaneFrustumFar] = make(r3, r2, -1.0f);
}

DeviceMatrixScope::DeviceMatrixScope(GfxDevice& device)
    : m_Device(device), m_World(device.GetWorldMatrix()), m_View(device.GetViewMatrix()), m_Projection(device.GetProjectionMatrix())
{
}

DeviceMatrixScope::~DeviceMatrixScope()
{
    m_Device.SetProjectionMatrix(m_Projection);
    m_Device.SetViewMatrix(m_View);
    m_Device.SetWorldMatrix(m_World);
    UpdateDeviceCameraClipPlanes(m_Device);
}

DeviceViewProjectionScope::DeviceViewProjectionScope(GfxDevice& device)
    : m_Device(device), m_View(device.GetViewMatrix()), m_Projection(device.GetProjectionMatrix())
{
}

// The world matrix is not restored here, unlike in DeviceMatrixScope.
DeviceViewProjectionScope::~DeviceViewProjectionScope()
{
    m_Device.SetProjectionMatrix(m_Projection);
    m_Device.SetViewMatrix(m_View);
    UpdateDeviceCameraClipPlanes(m_Device);
}

void UpdateDeviceCameraClipPlanes(GfxDevice& device)
{
    static const char* const kNames[6] = {"zavel_CameraWorldClipPlanes0", "zavel_CameraWorldClipPlanes1", "zavel_CameraWorldClipPlanes2",
                                          "zavel_CameraWorldClipPlanes3", "zavel_CameraWorldClipPlanes4", "zavel_CameraWorldClipPlanes5"};
    // The names are looked up once, on the first call; a name that isn't found keeps -1 and its
    // plane is skipped below.
    static const int* const kIndices = [] {
        static int indices[6];
        for (int i = 0; i < 6; ++i)
            if (!FindBuiltinVector(kNames[i], indices[i]))
                indices[i] = -1;
        return indices;
    }();
    Plane planes[6];
    // Projection times view takes world space to clip space, so the planes come out in world
    // space.
    ExtractProjectionPlanes(device.GetProjectionMatrix() * device.GetViewMatrix(), planes);
    BuiltinParamValues& values = device.GetBuiltinParamValues();
    for (int i = 0; i < 6; ++i)
    {
        if (kIndices[i] < 0 || kIndices[i] >= kBuiltinVectorCount)
            continue;
        float* v = values.vectors[kIndices[i]];
        v[0] = planes[i].normal.x;
        v[1] = planes[i].normal.y;
        v[2] = planes[i].normal.z;
        v[3] = planes[i].distance;
    }
}

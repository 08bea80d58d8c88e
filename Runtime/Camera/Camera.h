// The camera component (class 20): what it looks at and how it clears its target. This is the
// part of the camera the first scene needs: its serialized settings with their defaults and
// consistency rules, its place in the camera list while it is enabled, its pixel rectangle and
// the clear of its target with the background colour by its clear flags. Culling and drawing
// renderers come with the render loops. Main thread only.
#pragma once

#include "Runtime/Camera/Rectf.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Objects/Behaviour.h"
#include "Runtime/Objects/PPtr.h"

#include <string>

struct RenderSurfaceBase;

// Render textures (class 84) are not part of the engine yet: the camera keeps the reference to
// its target texture as stored, under the class's name.
struct RenderTextureReference
{
    static const char* GetClassStringStatic() { return "RenderTexture"; }
};

// The "m_CullingMask" record: one 32-bit layer mask.
struct BitField
{
    uint32_t m_Bits = 0xFFFFFFFFu;
    template<class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(m_Bits, "m_Bits", 0x400001);
    }
    static const char* GetTypeString() { return "BitField"; }
};

enum CameraClearFlags
{
    kCameraClearSkybox = 1,
    kCameraClearSolidColor = 2,
    kCameraClearDepthOnly = 3,
    kCameraClearNothing = 4,
};

class Camera : public Behaviour
{
    ZAVEL_DECLARE_OBJECT_CLASS(Camera, Behaviour, 20)
    friend class CameraRegistry;
public:
    explicit Camera(MemLabelId label);
    ~Camera() override;

    void SetDefaultValues() override;
    void CheckConsistency() override;
    void PostLoadActivate(int mode) override;
    void AddToManager() override;
    void RemoveFromManager() override;

    template<class TransferFunction> void Transfer(TransferFunction& transfer);

    static void InitializeClass();
    static void CleanupClass();

    uint32_t GetClearFlags() const { return m_ClearFlags; }
    void SetClearFlags(uint32_t flags) { m_ClearFlags = flags; }
    const ColorRGBAf& GetBackgroundColor() const { return m_BackGroundColor; }
    void SetBackgroundColor(const ColorRGBAf& color) { m_BackGroundColor = color; }
    const Rectf& GetNormalizedViewportRect() const { return m_NormalizedViewPortRect; }
    void SetNormalizedViewportRect(const Rectf& rect);
    float GetNear() const { return m_NearClip; }
    float GetFar() const { return m_FarClip; }
    float GetFieldOfView() const { return m_FieldOfView; }
    bool GetOrthographic() const { return m_Orthographic; }
    float GetOrthographicSize() const { return m_OrthographicSize; }
    float GetDepth() const { return m_Depth; }
    // Re-sorts the camera list when the camera is in it.
    void SetDepth(float depth);
    uint32_t GetCullingMask() const { return m_CullingMask.m_Bits; }
    int GetRenderingPath() const { return m_RenderingPath; }
    int GetTargetDisplay() const { return m_TargetDisplay; }
    int GetTargetEye() const { return m_TargetEye; }
    bool GetHDR() const { return m_HDR; }
    bool GetOcclusionCulling() const { return m_OcclusionCulling; }
    float GetStereoConvergence() const { return m_StereoConvergence; }
    float GetStereoSeparation() const { return m_StereoSeparation; }
    bool GetStereoMirrorMode() const { return m_StereoMirrorMode; }
    InstanceID GetTargetTextureID() const { return m_TargetTexture.GetInstanceID(); }
    uint32_t GetEventMask() const { return m_EventMask; }
    float GetAspect() const { return m_Aspect; }

    // The matrices from the transform and the settings as they are now (nothing sets them
    // explicitly yet, so they are built on each call rather than cached).
    // Scale(1, 1, -1) times the transform's world-to-local matrix without scale.
    Matrix4x4f GetWorldToCameraMatrix() const;
    Matrix4x4f GetCameraToWorldMatrix() const;
    Matrix4x4f GetProjectionMatrix() const;
    Matrix4x4f GetWorldToClipMatrix() const;
    // A point in pixels of the rounded pixel rect, z the distance in front of the camera, to
    // world space; false (and zero) when the matrices are degenerate.
    bool ScreenToWorldPoint(const Vector3f& screen, Vector3f& out) const;
    // The ray through a point in pixels (z is not used): its origin on the near plane, its
    // direction of unit length. Degenerate matrices give the camera's position looking along +z.
    void ScreenPointToRay(const Vector3f& screen, Vector3f& origin, Vector3f& direction) const;

    // Explicit colour and depth buffers instead of the back buffer (null: the back buffer).
    void SetTargetBuffers(RenderSurfaceBase* color, RenderSurfaceBase* depth);
    RenderSurfaceBase* GetTargetColorBuffer() const { return m_TargetColorBuffers[0]; }
    RenderSurfaceBase* GetTargetDepthBuffer() const { return m_TargetDepthBuffer; }

    // The normalized viewport scaled to the target and clipped to it, in pixels.
    Rectf GetScreenViewportRect() const;
    bool CanRender() const;
    // Clears the target inside the pixel rectangle by the clear flags (colour only: just the
    // colour, when the flags clear it).
    void Clear(bool colorOnly = false);
    // The buffers a clear would touch: 1 colour, 2 depth, 4 stencil.
    static uint32_t ClearMaskForFlags(uint32_t clearFlags);

private:
    void ResetAspect();

    // Cached matrices; computed from the settings when their implicit flag is set.
    Matrix4x4f m_WorldToCamera, m_Projection, m_WorldToClip, m_BaseProjection;
    float m_FieldOfView = 60.0f;
    PPtr<RenderTextureReference> m_TargetTexture;
    RenderSurfaceBase* m_TargetColorBuffers[8] = {};
    int m_TargetColorCount = 1;
    RenderSurfaceBase* m_TargetDepthBuffer = nullptr;
    int m_TargetDisplay = 0;
    int m_TargetEye = 3;
    uint32_t m_ClearFlags = kCameraClearSkybox;
    ColorRGBAf m_BackGroundColor{49.0f / 255.0f, 77.0f / 255.0f, 121.0f / 255.0f, 5.0f / 255.0f};
    Rectf m_NormalizedViewPortRect{0, 0, 1, 1};
    BitField m_CullingMask;
    uint32_t m_EventMask = 0xFFFFFFFFu;
    float m_Depth = 0.0f;
    Vector3f m_Velocity{0, 0, 0};
    Vector3f m_LastPosition{0, 0, 0};
    float m_OrthographicSize = 5.0f;
    float m_NearClip = 0.3f;
    float m_FarClip = 1000.0f;
    int m_RenderingPath = -1;
    float m_LayerCullDistances[32] = {};
    float m_Aspect = 1.0f;
    int m_OpaqueSortMode = 0;
    int m_TransparencySortMode = 0;
    int m_DepthTextureMode = 0;
    uint8_t m_DirtyWorldToCamera = 1, m_DirtyProjection = 1, m_DirtyWorldToClip = 1, m_DirtyBaseProjection = 1;
    uint8_t m_ImplicitWorldToCamera = 1, m_ImplicitProjection = 1, m_ImplicitBaseProjection = 1;
    uint8_t m_ImplicitAspect = 1;
    bool m_Orthographic = false;
    bool m_OcclusionCulling = true;
    bool m_LayerCullSpherical = false;
    bool m_HDR = false;
    bool m_IsRendering = false;
    float m_StereoSeparation = 0.022f;
    float m_StereoConvergence = 10.0f;
    bool m_StereoMirrorMode = false;
    bool m_InRegistry = false;
};

template<class TransferFunction> void Camera::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.SetVersion(2);
    transfer.Transfer(m_ClearFlags, "m_ClearFlags", 0x800);
    transfer.Transfer(m_BackGroundColor, "m_BackGroundColor", 0x800);
    transfer.Transfer(m_NormalizedViewPortRect, "m_NormalizedViewPortRect");
    transfer.Transfer(m_NearClip, "near clip plane");
    transfer.Transfer(m_FarClip, "far clip plane");
    transfer.Transfer(m_FieldOfView, "field of view", 0x800);
    transfer.Transfer(m_Orthographic, "orthographic");
    transfer.Align();
    transfer.Transfer(m_OrthographicSize, "orthographic size");
    transfer.Transfer(m_Depth, "m_Depth");
    transfer.Transfer(m_CullingMask, "m_CullingMask");
    transfer.Transfer(m_RenderingPath, "m_RenderingPath");
    transfer.Transfer(m_TargetTexture, "m_TargetTexture");
    transfer.Transfer(m_TargetDisplay, "m_TargetDisplay");
    transfer.Transfer(m_TargetEye, "m_TargetEye");
    transfer.Transfer(m_HDR, "m_HDR");
    transfer.Transfer(m_OcclusionCulling, "m_OcclusionCulling");
    transfer.Align();
    transfer.Transfer(m_StereoConvergence, "m_StereoConvergence");
    transfer.Transfer(m_StereoSeparation, "m_StereoSeparation");
    transfer.Transfer(m_StereoMirrorMode, "m_StereoMirrorMode");
}

// The enabled cameras in depth order (the order they render in); main thread.
class CameraRegistry
{
public:
    void Add(Camera* camera);
    void Remove(Camera* camera);
    // Keeps the order after a depth change.
    void Sort();
    size_t GetCount() const;
    Camera* Get(size_t index) const;
    // Clears the target of every camera of the display that can render, in depth order.
    void RenderCamerasOfDisplay(int displayIndex);
    // Every camera drawing into the colour or the depth surface goes back to the back buffer.
    void DetachSurfaces(RenderSurfaceBase* color, RenderSurfaceBase* depth);
};
CameraRegistry& GetCameraRegistry();

void QueueCameraClassRegistrations();

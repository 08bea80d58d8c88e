// The camera component (class 20): what it looks at, how it projects, where it draws, and the
// conversions between screen, viewport and world space. Matrices are cached behind dirty flags
// and are either derived from the transform and the settings (implicit) or set by a script
// (explicit; kept until the matrix state is restored). Culling (CameraCulling.cpp), rendering
// (CameraRender.cpp) and the registry (CameraRegistry.h) build on it. Main thread only.
#pragma once

#include <string>

#include "Runtime/Camera/CameraMatrices.h"
#include "Runtime/Camera/Rectf.h"
#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Objects/Behaviour.h"
#include "Runtime/Objects/PPtr.h"
#include "Runtime/Textures/RenderTexture.h"

struct RenderSurfaceBase;
class Shader;
class Material;
class IntermediateRendererList;
struct CullResults;
struct RenderLoop;
class CameraEventCommandBuffers;
class ImageFilters;
struct ImageFilterEntry;
class RenderTexture;
typedef void (*ImageFilterCallback)(void* object, RenderTexture* source, RenderTexture* destination);
class RenderingCommandBuffer;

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

enum RenderingPath
{
    kRenderPathUsePlayerSettings = -1,
    kRenderPathVertex = 0,
    kRenderPathForward = 1,
    kRenderPathLegacyDeferred = 2,
    kRenderPathDeferred = 3,
};

enum DepthTextureModeBits
{
    kDepthTexDepthBit = 1,
    kDepthTexDepthNormalsBit = 2,
};

// A plane (normal, distance): p is inside when Dot(normal, p) + distance >= 0.
struct Plane
{
    Vector3f normal{0, 0, 0};
    float distance = 0;
    float GetDistanceToPoint(const Vector3f& p) const { return Dot(normal, p) + distance; }
};

enum FrustumPlaneIndex
{
    kPlaneFrustumLeft = 0,
    kPlaneFrustumRight,
    kPlaneFrustumBottom,
    kPlaneFrustumTop,
    kPlaneFrustumNear,
    kPlaneFrustumFar,
    kPlaneFrustumCount,
};

class Camera;
struct AABB;
struct CullingParameters;
struct RendererSceneNode;

// A caller's own visibility test over one range of a renderer list. The scene culling calls it
// on a job worker, after the layer, LOD, plane and layer-distance tests, with the indices the
// range kept (into `nodes` and `boxes`, ascending); it moves those it keeps to the front, in
// order, and returns their count. It must only read the scene.
typedef int (*CustomCullingCallback)(const CullingParameters& parameters, const RendererSceneNode* nodes, const AABB* boxes,
                                     int32_t* indices, int count, int32_t userValue);

// What one culling of a camera is asked for (Camera::CullStandalone and CullForRender build it).
struct CameraCullingRequest
{
    Camera* camera = nullptr;
    Shader* replacementShader = nullptr;
    int32_t replacementTagID = -1;
    int32_t flags = 0; // Camera::CullFlags
    CustomCullingCallback customCull = nullptr;
    int32_t customCullUserValue = 0;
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
    void CleanupBeforeDelete() override;
    void AddToManager() override;
    void RemoveFromManager() override;

    template<class TransferFunction> void Transfer(TransferFunction& transfer);

    static void InitializeClass();
    static void CleanupClass();

    // [SECTION] Settings
    uint32_t GetClearFlags() const { return m_ClearFlags; }
    void SetClearFlags(uint32_t flags) { m_ClearFlags = flags; }
    const ColorRGBAf& GetBackgroundColor() const { return m_BackGroundColor; }
    void SetBackgroundColor(const ColorRGBAf& color) { m_BackGroundColor = color; }
    const Rectf& GetNormalizedViewportRect() const { return m_NormalizedViewPortRect; }
    void SetNormalizedViewportRect(const Rectf& rect);
    float GetNear() const { return m_NearClip; }
    float GetFar() const { return m_FarClip; }
    void SetNearClipPlane(float v);
    void SetFarClipPlane(float v);
    void SetNear(float v) { SetNearClipPlane(v); }
    void SetFar(float v) { SetFarClipPlane(v); }
    // No stereo device module exists here to override the field of view: the stored value.
    float GetFieldOfView() const { return m_FieldOfView; }
    // Also withdraws a stereo device's permission to replace the value.
    void SetFieldOfView(float degrees);
    bool GetFieldOfViewOverrideAllowed() const { return m_FieldOfViewOverrideAllowed != 0; }
    bool GetOrthographic() const { return m_Orthographic; }
    void SetOrthographic(bool v);
    float GetOrthographicSize() const { return m_OrthographicSize; }
    void SetOrthographicSize(float v);
    float GetDepth() const { return m_Depth; }
    // Re-sorts the registry when the camera is in it.
    void SetDepth(float depth);
    uint32_t GetCullingMask() const { return m_CullingMask.m_Bits; }
    void SetCullingMask(uint32_t mask) { m_CullingMask.m_Bits = mask; }
    // The stored path, -1 meaning the player settings'.
    int GetStoredRenderingPath() const { return m_RenderingPath; }
    void SetRenderingPath(int path) { m_RenderingPath = path; }
    // The path this camera renders with on this device (Algorithms of the path choice).
    int GetRenderingPath() const;
    int GetTargetDisplay() const { return m_TargetDisplay; }
    int GetTargetEye() const { return m_TargetEye; }
    bool GetHDR() const { return m_HDR; }
    void SetHDR(bool hdr) { m_HDR = hdr; }
    bool GetOcclusionCulling() const { return m_OcclusionCulling; }
    void SetOcclusionCulling(bool on) { m_OcclusionCulling = on; }
    float GetStereoConvergence() const { return m_StereoConvergence; }
    float GetStereoSeparation() const { return m_StereoSeparation; }
    bool GetStereoMirrorMode() const { return m_StereoMirrorMode; }
    void SetStereoSeparation(float separation) { m_StereoSeparation = separation; }
    void SetStereoConvergence(float convergence) { m_StereoConvergence = convergence; }
    void SetStereoMirrorMode(bool mirror) { m_StereoMirrorMode = mirror; }
    void SetTargetEye(int mask) { m_TargetEye = mask; }
    uint32_t GetEventMask() const { return m_EventMask; }
    int GetTransparencySortMode() const { return m_TransparencySortMode; }
    void SetTransparencySortMode(int mode) { m_TransparencySortMode = mode; }
    int GetOpaqueSortMode() const { return m_OpaqueSortMode; }
    int GetDepthTextureMode() const { return m_DepthTextureMode; }
    void SetDepthTextureMode(int mode) { m_DepthTextureMode = mode; }
    // The deferred loops clear the stencil once they are done with it; nothing here sets it.
    bool GetClearStencilAfterGBuffer() const { return m_ClearStencilAfterGBuffer; }
    void SetClearStencilAfterGBuffer(bool clear) { m_ClearStencilAfterGBuffer = clear; }
    const float* GetLayerCullDistances() const { return m_LayerCullDistances; }
    void SetLayerCullDistances(const float distances[32]);
    bool GetLayerCullSpherical() const { return m_LayerCullSpherical; }
    void SetLayerCullSpherical(bool v) { m_LayerCullSpherical = v; }
    void SetReplacementShader(Shader* shader, const std::string& tag);
    Shader* GetReplacementShader() const;
    const std::string& GetReplacementTag() const { return m_ReplacementTag; }

    float GetAspect() const { return m_Aspect; }
    void SetAspect(float aspect);
    // Shadows reach the smaller of the far clip plane and the quality level's shadow distance
    // (0 without quality settings); farPlane receives the far clip plane.
    float GetShadowDistance(float* farPlane = nullptr) const;
    void ResetAspect();

    // [SECTION] Matrices
    const Matrix4x4f& GetWorldToCameraMatrix() const;
    Matrix4x4f GetCameraToWorldMatrix() const;
    const Matrix4x4f& GetProjectionMatrix() const;
    const Matrix4x4f& GetWorldToClipMatrix() const;
    void SetWorldToCameraMatrix(const Matrix4x4f& m);
    void SetProjectionMatrix(const Matrix4x4f& m);
    bool IsImplicitWorldToCameraMatrix() const { return m_ImplicitWorldToCamera != 0; }
    bool IsImplicitProjectionMatrix() const { return m_ImplicitProjection != 0; }
    // The projection with another near plane (shadow cascades).
    void GetProjectionForNear(float nearPlane, Matrix4x4f& out) const;
    void GetProjectionFor(float nearPlane, float farPlane, float fieldOfView, float aspect, Matrix4x4f& out) const;
    float GetNearAfterProjection() const;
    float GetFarAfterProjection() const;
    Vector3f GetPosition() const;
    // The transform moved: the view matrix follows.
    void TransformChanged();

    struct MatrixState
    {
        Matrix4x4f worldToCamera, projection, baseProjection;
        uint8_t implicitWorldToCamera = 1, implicitProjection = 1, implicitBaseProjection = 1;
    };
    void SaveMatrixState(MatrixState& state) const;
    void RestoreMatrixState(const MatrixState& state);

    // [SECTION] Stereo (CameraStereo.cpp). Stereo output is the player settings' stereoscopic
    // flag (this platform has no headset module): each eye of the target-eye mask renders into its
    // half of the camera's viewport, left eye left.
    // True with stereo output, a target-eye mask that is not 0, and no target texture unless the
    // stereo path itself is rendering.
    bool IsStereo() const;
    bool IsInStereoRender() const { return m_InStereoRender; }
    // Stored eye matrices replace the derived ones: each eye half the separation along the
    // camera's x axis, its projection sheared so both eyes meet at the convergence distance.
    void SetStereoViewMatrix(int eye, const Matrix4x4f& m);
    void SetStereoProjectionMatrix(int eye, const Matrix4x4f& m);
    void ResetStereoMatrices();
    Matrix4x4f GetStereoViewMatrix(int eye) const;
    Matrix4x4f GetStereoProjectionMatrix(int eye) const;
    // The viewport an eye renders into (normalized, within the camera's).
    Rectf GetStereoEyeViewportRect(int eye) const;
    // Culls and renders every eye of the mask (only eye 0, over the whole viewport, in mirror mode).
    void RenderStereo(int renderFlags);

    // [SECTION] Viewport and targets
    // The normalized viewport scaled to the target and clipped to it, in pixels.
    Rectf GetScreenViewportRect() const;
    RectInt GetPixelRectInt() const;
    bool CanRender() const;
    bool IsRendering() const { return m_IsRendering; }

    RenderTexture* GetTargetTexture() const { return m_TargetTexture.Get(); }
    InstanceID GetTargetTextureID() const { return m_TargetTexture.GetInstanceID(); }
    void SetTargetTexture(RenderTexture* texture);
    // Explicit colour buffers (1 to 8) and depth buffer, with the textures that own them (null:
    // the back buffer).
    void SetTargetBuffers(int count, RenderSurfaceBase* const* colors, RenderSurfaceBase* depth, RenderTexture* const* textures);
    // One colour buffer and a depth buffer without owning textures.
    void SetTargetBuffers(RenderSurfaceBase* color, RenderSurfaceBase* depth);
    RenderSurfaceBase* GetTargetColorBuffer() const { return m_TargetColorBuffers[0]; }
    RenderSurfaceBase* GetTargetDepthBuffer() const { return m_TargetDepthBuffer; }
    int GetTargetColorCount() const { return m_TargetColorCount; }
    // A render texture released its surfaces; the camera lets go of them.
    void OnRenderTextureReleased(RenderSurfaceBase* surface, RenderTexture* texture);

    // [SECTION] Conversions. Screen points are pixels of the rounded pixel rect; viewport
    // points are fractions of the float pixel rect; z is the distance in front of the camera.
    // World to screen: false (and zero) for a point on the camera plane.
    bool WorldToScreenPoint(const Vector3f& world, Vector3f& out) const;
    // Screen to world: false (and zero) when the matrices are degenerate.
    bool ScreenToWorldPoint(const Vector3f& screen, Vector3f& out) const;
    Vector3f ScreenToViewportPoint(const Vector3f& screen) const;
    Vector3f WorldToViewportPoint(const Vector3f& world) const;
    Vector3f ViewportToWorldPoint(const Vector3f& viewport) const;
    Vector3f ViewportToCameraPoint(const Vector3f& viewport) const;
    // The ray through a screen point (z is not used): its origin on the near plane, its
    // direction of unit length. Degenerate matrices give the camera's position looking along +z.
    void ScreenPointToRay(const Vector3f& screen, Vector3f& origin, Vector3f& direction) const;
    float GetFrustumWidthAtFar() const;

    // [SECTION] Clear
    // Clears the target inside the pixel rectangle by the clear flags (colour only: just the
    // colour, when the flags clear it).
    void Clear(bool colorOnly = false);
    // The buffers a clear would touch: 1 colour, 2 depth, 4 stencil.
    static uint32_t ClearMaskForFlags(uint32_t clearFlags);

    // [SECTION] Culling (CameraCulling.cpp)
    enum CullFlags
    {
        kCullFlagForceEvenIfCameraIsNotActive = 1,
        kCullFlagOcclusionCull = 2,
        kCullFlagNeedsLighting = 4,
    };
    // Stand-alone renders cull the camera even when it is disabled.
    void CullStandalone(CullResults& results, Shader* replacement = nullptr, const std::string& replacementTag = std::string());
    void CullForRender(CullResults& results);
    void Cull(CullResults& results, const CameraCullingRequest& request);
    void Cull(CullResults& results, int flags, Shader* replacement, int replacementTagID);
    // The frustum planes, layer distances and LOD reference values of this camera.
    void ComputeCullingParameters(CullingParameters& parameters) const;
    // The LOD and plane fields: orthographic flag, position, field of view, orthographic size,
    // pixel height, the planes (copied and transposed), no layer culling, the culling mask. Also
    // what shadow culling fills its own parameters with.
    void SetLODParameters(CullingParameters& parameters, const Plane* planes, int planeCount) const;
    bool IsCulling() const { return m_IsCulling; }
    // The six frustum planes of the world-to-clip matrix; near and far rebuilt from the transform
    // unless the view matrix was set (and force is clear). farBase is the far plane's distance
    // before the far clip is added.
    void ComputeFrustumPlanes(Plane planes[6], const Matrix4x4f& worldToClip, float& farBase, bool force, float farDistance) const;

    // [SECTION] Rendering (CameraRender.cpp)
    // The enabled Skybox component's material, else the scene's sky material.
    Material* GetSkyboxMaterial() const;
    // Draws the sky when the clear flags ask for it.
    void RenderSkybox();
    enum RenderFlags
    {
        kRenderFlagStandalone = 1,
        kRenderFlagSetRenderTarget = 2,
        kRenderFlagPrepareImageFilters = 4,
        kRenderFlagNoStateRestore = 8,        // stand-alone: the caller keeps its device state
        kRenderFlagFilterFinalOutput = 0x10,  // set-up draws into the filters' output, not their first texture
        kRenderFlagNoCallbacks = 0x20,        // no pre/post-render messages or managed callbacks, no GUI layer
        kRenderFlagAnotherEyeFollows = 0x40,  // keep the per-frame renderers for the next eye
        kRenderFlagNoTargetCopy = 0x80,       // do not copy the target into the filter texture
    };
    // Renders the culled frame into the camera's target, with the given matrices (the camera's
    // own when null).
    void Render(CullResults& results, int renderFlags, const CameraMatrices* matrices = nullptr);
    // Renders the faces of `faceMask` (bit i = face i: +x, -x, +y, -y, +z, -z) of a cube render
    // texture, or of a readable ARGB32 or RGB24 Cubemap (through a temporary texture read back
    // into the face, then uploaded), from the camera's position with a 90 degree square view;
    // false with an error for anything else.
    bool RenderToCubemap(Texture* texture, int faceMask, CustomCullingCallback customCull = nullptr, int32_t customCullUserValue = 0);
    // Culls and renders now, even when disabled (scripts' Camera.Render).
    void StandaloneRender(int renderFlags, Shader* replacement = nullptr, const std::string& replacementTag = std::string());
    // The depth texture (depth texture mode bit 0, drawn by the depth pass) and the depth-normals
    // texture (bit 1, drawn by the replacement pass with the built-in depth-normals shader) of
    // this frame.
    void RenderDepthTextures(CullResults& results);
    RenderTexture* GetDepthTexture() const { return m_DepthTexture; }
    RenderTexture* GetDepthNormalsTexture() const { return m_DepthNormalsTexture; }
    // The camera's world-to-camera and projection matrices and its position.
    void GetMatrices(CameraMatrices& out) const;
    // Sets HDR and colour-space keywords, the image filters (flag 4), the target and viewport
    // (flag 2), the matrices and the camera's shader values on the device.
    void SetupRender(const CameraMatrices& matrices, int renderFlags);
    void SetupRenderWithCurrentMatrices(int renderFlags);
    void SetupRender(int renderFlags) { SetupRenderWithCurrentMatrices(renderFlags); }
    // Makes the camera the registry's current one and sets it up with its target (flags 3):
    // what passes that changed the matrices or target call to come back to the camera.
    void SetupAsCurrent();
    // The camera's values for shaders: position, world-to-camera and back, reflection, clip
    // planes, projection, screen, depth-buffer and orthographic parameters.
    void SetCameraShaderProperties(const CameraMatrices& matrices);
    // The HDR decision of the last set-up: HDR asked for, the device renders its HDR format,
    // deferred shading allows it, and no multisampling in forward.
    bool IsHDRActive() const { return m_HDRActive; }
    bool ComputeHDRActive() const;
    // Whether the frame can go straight to the back buffer instead of a filter texture.
    bool RendersDirectlyToBackBuffer(bool filterTargetNeed) const;
    // Binds the current target (or the camera's surfaces, the back buffer's where it has none);
    // true when the first colour surface bound is a back buffer.
    bool ActivateTarget();
    // Hands this frame's depth and depth-normals textures back to the pool.
    void ReleaseDepthTextures();
    // Type 2 (kBuiltinRTCameraTarget) is the current target; any other the render loop's slot.
    RenderTexture* GetBuiltinRenderTarget(int type) const;
    // The target this frame draws into; null for the back buffer.
    RenderTexture* GetCurrentTargetTexture() const { return m_CurrentTargetTexture; }
    // The camera's per-frame renderers (drawn by this camera only, gone after its render).
    IntermediateRendererList& GetIntermediateRenderers() { return *m_IntermediateRenderers; }
    RenderLoop& GetRenderLoop() { return *m_RenderLoop; }
    // The lighting module's per-camera shadow-map cache, owned through the render-loop hooks.
    void*& GetShadowMapCacheSlot() { return m_ShadowMapCache; }
    const Vector3f& GetVelocity() const { return m_Velocity; }
    // Command buffers run at the camera events of each frame (the camera holds a reference).
    void AddCommandBuffer(int event, RenderingCommandBuffer* buffer);
    void RemoveCommandBuffer(int event, RenderingCommandBuffer* buffer);
    CameraEventCommandBuffers& GetCommandBuffers() { return *m_CommandBuffers; }
    // Post-processing filters of this camera, run after the opaque objects and at the end.
    ImageFilters& GetImageFilters() { return *m_ImageFilters; }
    void AddImageFilter(const ImageFilterEntry& entry);
    void RemoveImageFilter(void* object, ImageFilterCallback callback);
    // Runs the opaque-only filter chain (after the sky) or the final one (after everything).
    void RenderImageFilters(bool opaqueOnly);

private:
    void MarkProjectionDirty() { m_DirtyProjection = m_DirtyWorldToClip = 1; }
    void BuildProjection(float nearPlane, float farPlane, Matrix4x4f& out) const;
    void ReleaseTemporaryTextures();
    void ReAddToRegistry();
    void RenderDepthTexture(CullResults& results);
    void RenderDepthNormalsTexture(CullResults& results);

    // Cached matrices; computed from the settings when their implicit flag is set.
    mutable Matrix4x4f m_WorldToCamera, m_Projection, m_WorldToClip, m_BaseProjection;
    float m_FieldOfView = 60.0f;
    RenderLoop* m_RenderLoop = nullptr;
    void* m_ShadowMapCache = nullptr;
    PPtr<RenderTexture> m_TargetTexture;
    RenderSurfaceBase* m_TargetColorBuffers[8] = {};
    int m_TargetColorCount = 1;
    RenderSurfaceBase* m_TargetDepthBuffer = nullptr;
    RenderTexture* m_TargetColorTextures[8] = {};
    RenderTexture* m_CurrentTargetTexture = nullptr;
    RenderTexture* m_DepthTexture = nullptr;
    RenderTexture* m_DepthNormalsTexture = nullptr;
    int m_CubeFace = -1; // the face a cube-map render draws into directly, -1 otherwise
    int m_TargetDisplay = 0;
    int m_TargetEye = 3;
    PPtr<Shader> m_ReplacementShader;
    std::string m_ReplacementTag;
    IntermediateRendererList* m_IntermediateRenderers = nullptr;
    CameraEventCommandBuffers* m_CommandBuffers = nullptr;
    ImageFilters* m_ImageFilters = nullptr;
    // The filter chain's scene texture the frame draws into; null when drawing to the target.
    RenderTexture* m_FilterTarget = nullptr;
    bool m_FiltersActive = false;
    // The frame went straight to the back buffer although filters run: the chain starts from a copy.
    bool m_FiltersNeedGrab = false;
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
    mutable uint8_t m_DirtyWorldToCamera = 1, m_DirtyProjection = 1, m_DirtyWorldToClip = 1, m_DirtyBaseProjection = 1;
    uint8_t m_ImplicitWorldToCamera = 1, m_ImplicitProjection = 1, m_ImplicitBaseProjection = 1;
    uint8_t m_ImplicitAspect = 1;
    uint8_t m_FieldOfViewOverrideAllowed = 1;
    bool m_Orthographic = false;
    bool m_OcclusionCulling = true;
    bool m_LayerCullSpherical = false;
    bool m_HDR = false;
    bool m_HDRActive = false;
    bool m_IsRendering = false;
    bool m_IsCulling = false;
    bool m_ClearStencilAfterGBuffer = false;
    Matrix4x4f m_StereoView[2];
    Matrix4x4f m_StereoProjection[2];
    uint8_t m_ImplicitStereoView = 1, m_ImplicitStereoProjection = 1;
    bool m_InStereoRender = false;
    Rectf m_StereoSavedViewportRect;
    float m_StereoSeparation = 0.022f;
    float m_StereoConvergence = 10.0f;
    bool m_StereoMirrorMode = false;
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

void QueueCameraClassRegistrations();

// The camera's stereo path: two eyes from one camera, each culled and rendered with its own view
// and projection into its half of the viewport. Stereo output comes from the player settings
// (no headset module exists here); eye matrices are derived from the camera unless stored.
#include "Runtime/Camera/Camera.h"

#include "Runtime/Camera/CullResults.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Graphics/RenderLoopHooks.h"
#include "Runtime/EngineServices/Screen/ScreenManager.h"
#include "Runtime/Loading/PlayerSettings.h"
#include "Runtime/Textures/RenderTexture.h"

bool Camera::IsStereo() const
{
    // The player setting stands in for an active stereo device; a screen with stereo output
    // counts as well.
    const PlayerSettings* settings = GetPlayerSettings();
    const ScreenManager* screen = GetScreenManagerPtr();
    const bool stereoOutput = (settings != nullptr && settings->m_Stereoscopic3D && m_TargetEye != 0) ||
                              (screen != nullptr && screen->IsStereoscopic());
    if (!stereoOutput)
        return false;
    return m_TargetTexture.Get() == nullptr || m_InStereoRender;
}

void Camera::SetStereoViewMatrix(int eye, const Matrix4x4f& m)
{
    if (eye < 0 || eye > 1)
        return;
    m_StereoView[eye] = m;
    m_ImplicitStereoView = 0;
}

void Camera::SetStereoProjectionMatrix(int eye, const Matrix4x4f& m)
{
    if (eye < 0 || eye > 1)
        return;
    m_StereoProjection[eye] = m;
    m_ImplicitStereoProjection = 0;
}

void Camera::ResetStereoMatrices()
{
    m_StereoView[0] = m_StereoView[1] = m_StereoProjection[0] = m_StereoProjection[1] = Matrix4x4f::identity;
    m_ImplicitStereoView = m_ImplicitStereoProjection = 1;
}

Matrix4x4f Camera::GetStereoViewMatrix(int eye) const
{
    if (!m_ImplicitStereoView)
        return m_StereoView[eye & 1];
    // The left eye sits at -separation/2 on the camera's x axis, so the world moves the other way.
    Matrix4x4f shift;
    shift.SetTranslate(Vector3f(eye == 0 ? m_StereoSeparation * 0.5f : -m_StereoSeparation * 0.5f, 0, 0));
    return shift * GetWorldToCameraMatrix();
}

Matrix4x4f Camera::GetStereoProjectionMatrix(int eye) const
{
    if (!m_ImplicitStereoProjection)
        return m_StereoProjection[eye & 1];
    Matrix4x4f p = GetProjectionMatrix();
    if (m_Orthographic || m_StereoConvergence <= 0.0f)
        return p;
    // A point straight ahead at the convergence distance lands in the middle of both eyes.
    const float shear = p.Get(0, 0) * m_StereoSeparation * 0.5f / m_StereoConvergence;
    p.Get(0, 2) += eye == 0 ? shear : -shear;
    return p;
}

Rectf Camera::GetStereoEyeViewportRect(int eye) const
{
    // While the stereo path renders, the camera's own rect is the one it saved.
    const Rectf& r = m_InStereoRender ? m_StereoSavedViewportRect : m_NormalizedViewPortRect;
    if (m_StereoMirrorMode || (m_TargetEye & 3) != 3)
        return r;
    const float half = r.width * 0.5f;
    return Rectf{eye == 0 ? r.x : r.x + half, r.y, half, r.height};
}

void Camera::RenderStereo(int renderFlags)
{
    GfxDevice* device = GetUncheckedGfxDevice();
    if (device == nullptr || !IsStereo())
        return;
    m_InStereoRender = true;
    MatrixState saved;
    SaveMatrixState(saved);
    const Rectf savedRect = m_NormalizedViewPortRect;
    m_StereoSavedViewportRect = savedRect;
    const int first = m_StereoMirrorMode ? 0 : ((m_TargetEye & 1) ? 0 : 1);
    const int last = m_StereoMirrorMode ? 0 : ((m_TargetEye & 2) ? 1 : 0);
    for (int eye = first; eye <= last; ++eye)
    {
        // Each eye from the camera's own matrices with the eye's viewport (and so its aspect).
        RestoreMatrixState(saved);
        SetNormalizedViewportRect(GetStereoEyeViewportRect(eye));
        const Matrix4x4f view = GetStereoViewMatrix(eye), projection = GetStereoProjectionMatrix(eye);
        SetWorldToCameraMatrix(view);
        SetProjectionMatrix(projection);
        device->SetStereoTarget(eye);
        CullResults results;
        CullForRender(results);
        if (GetEnabled() || (renderFlags & kRenderFlagStandalone))
            Render(results, renderFlags | (eye < last ? kRenderFlagAnotherEyeFollows : 0));
    }
    device->SetStereoTarget(0);
    SetNormalizedViewportRect(savedRect);
    RestoreMatrixState(saved);
    m_InStereoRender = false;
    if (m_ShadowMapCache != nullptr && GetRenderLoopHooks().clearShadowMapCache != nullptr)
        GetRenderLoopHooks().clearShadowMapCache(*this);
}

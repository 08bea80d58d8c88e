// Images of a tree database's prototypes, seen from the current camera's direction, in one atlas
// render texture: the billboards of distant trees are textured with them. Re-rendered only when the
// camera turns; once it has kept still for a while, rendered once more into a mip-mapped texture.
// Main thread only.
#pragma once

#include <cstdint>

#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Objects/ObjectDefines.h"

class Camera;
class RenderTexture;
class TreeDatabase;

struct ImposterRect
{
    float x = 0, y = 0, width = 0, height = 0;
};

class TreeImposter
{
public:
    explicit TreeImposter(TreeDatabase& database);
    ~TreeImposter();
    TreeImposter(const TreeImposter&) = delete;
    TreeImposter& operator=(const TreeImposter&) = delete;

    // Renders the images for the camera when its direction changed; true when the current
    // texture changed (the billboard material must take it again).
    bool UpdateForCamera(Camera& camera);
    // Fade by the last pitch (0 below 40 degrees, 1 looking straight down), with the vertical
    // offset 1 - cos(pitch) and the squash (fade, at least 0.1).
    float GetAngleFactors(float& verticalOffset, float& squash) const;

    bool IsSupported() const { return m_Supported; }
    RenderTexture* GetCurrentTexture() const;
    const ImposterRect& GetRect(int prototype) const;
    int GetAtlasWidth() const { return m_AtlasWidth; }
    const Matrix4x4f& GetCameraToWorld() const { return m_CameraToWorld; }
    bool IsUsingSettled() const { return m_UsingSettled; }
    int GetStableFrames() const { return m_StableFrames; }

    // The atlas width for prototypes of these billboard aspects: the sum of the images' widths
    // rounded to the nearer power of two, at most 2048; the rectangles go into `rects`.
    static int LayOut(const float* aspects, int count, ImposterRect* rects);
    static bool DeviceSupports();

private:
    void RenderImages();
    void RenderPrototype(Camera& camera, int index);
    void SetTarget(bool settled);

    TreeDatabase* m_Database;
    dynamic_array<ImposterRect> m_Rects;
    InstanceID m_CameraObject = 0;
    InstanceID m_Camera = 0;
    InstanceID m_MovingTexture = 0;
    InstanceID m_SettledTexture = 0;
    bool m_Supported = false;
    float m_LastPitch, m_LastYaw;
    bool m_UsingSettled = true;
    int m_StableFrames = 0;
    int m_AtlasWidth = 0;
    Matrix4x4f m_CameraToWorld;
};

/*
 * Works out the numbers a shadow map is rendered and sampled with: split distances, map size and
 * format, light matrices, fade terms, shader keywords and culling data. Apart from one atomic
 * setting it holds no changing state; results travel through arguments. For a directional light
 * the split fractions go into the cascade fit, which places one orthographic view per split and
 * packs the views into tiles of one map. The fade, the culling data and the stable cascade scaling
 * share one sphere offset factor, so they agree on where shadows end.
 */
#include "Runtime/Lighting/ShadowMath.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <vector>

#include "Runtime/Graphics/SharedLightData.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Lighting/CullingHelpers.h"
#include "Runtime/Shaders/ShaderKeywords.h"
#include "Runtime/Textures/RenderTexture.h"

namespace
{
std::atomic<bool> s_UseScreenSpaceShadows{true};

int NextPowerOfTwo(int v)
{
    if (v <= 1)
        return 1;
    int p = 1;
    while (p < v && p < (1 << 30))
        p <<= 1;
    return p;
}

// float -> int without undefined behaviour for huge or NaN values.
int SafeInt(float v)
{
    // The negated comparisons also catch NaN, which then fails v > 0 and gives 0. 2147483520 is
    // the largest float below 2^31, so the cast further down always fits.
    if (!(v > -2147483648.0f) || !(v < 2147483520.0f))
        return v > 0 ? 2147483520 : 0;
    return int(v);
}

// Turns a space that looks along +Z into a view space that looks along -Z. Only one element is
// set, so it rests on a new matrix being the identity.
Matrix4x4f FlipZ()
{
    Matrix4x4f m;
    m.Get(2, 2) = -1.0f;
    return m;
}
}

bool GetUseScreenSpaceShadows() { return s_UseScreenSpaceShadows.load(std::memory_order_relaxed); }
void SetUseScreenSpaceShadows(bool on) { s_UseScreenSpaceShadows.store(on, std::memory_order_relaxed); }

// =====================================================================================
// [SECTION] Splits, sizes, budget
// =====================================================================================
ShadowSplits ComputeShadowSplits(int lightType, const ShadowCameraInfo& camera, const ShadowQualityInfo& quality,
                                 bool screenSpaceShadows)
{
    ShadowSplits s;
    const float n = camera.nearClip, d = camera.shadowDistance;
    int k = 1;
    // Only a perspective camera with screen-space shadows from a directional light gets cascades;
    // a setting other than 4 or 2 falls back to one.
    if (lightType == kLightDirectional && !camera.orthographic && screenSpaceShadows)
        k = quality.cascades == 4 ? 4 : quality.cascades == 2 ? 2 : 1;
    s.count = k;
    s.distances[0] = n;
    s.fractions[0] = 0.0f;
    s.distances[k] = d;
    s.fractions[k] = 1.0f;
    if (k == 4)
    {
        s.fractions[1] = quality.cascade4Split.x;
        s.fractions[2] = quality.cascade4Split.y;
        s.fractions[3] = quality.cascade4Split.z;
    }
    else if (k == 2)
        s.fractions[1] = quality.cascade2Split;
    for (int i = 1; i < k; ++i)
        s.distances[i] = n + (d - n) * s.fractions[i];
    // Entries past the last split keep rising by one percent, 101 then 102.01 after a distance of
    // 100, so the arrays are filled to the end and stay in ascending order.
    for (int i = k + 1; i <= 4; ++i)
    {
        s.distances[i] = s.distances[i - 1] * 1.01f;
        s.fractions[i] = s.fractions[i - 1] * 1.01f;
    }
    return s;
}

int ComputeShadowMapSize(int lightType, float vram, int maxRenderTextureSize, int maxCubeMapSize, float viewportWidth,
                         float viewportHeight, float rectWidth, float rectHeight, int shift)
{
    const bool big = vram >= 480.0f;
    shift = std::clamp(shift, 0, 30);
    const float lightPixels = std::max(rectWidth * viewportWidth, rectHeight * viewportHeight);
    int size, minimum, limit;
    switch (lightType)
    {
        case kLightSpot:
            limit = std::min(big ? 2048 : 1024, maxRenderTextureSize);
            size = NextPowerOfTwo(SafeInt(2.0f * lightPixels)) >> shift;
            minimum = 16;
            break;
        case kLightDirectional:
        {
            limit = std::min(big ? 4096 : 2048, maxRenderTextureSize);
            const float v = float(SafeInt(std::max(viewportWidth, viewportHeight)));
            // 1920 pixels times 3.8 is 7296, rounded up to 8192; a shift of 1 halves that to 4096.
            size = NextPowerOfTwo(SafeInt(v * 3.8f)) >> shift;
            minimum = 32;
            break;
        }
        case kLightPoint:
            limit = std::min(big ? 1024 : 512, maxCubeMapSize);
            size = NextPowerOfTwo(SafeInt(lightPixels)) >> shift;
            minimum = 16;
            break;
        default:
            return 128;
    }
    return size < minimum ? minimum : std::min(size, limit);
}

// Halves both sides until the map takes less than 30 percent of the free video memory. width and
// height change in place even when it fails, so they are meaningful only after true.
bool FitShadowMapToMemory(int& width, int& height, int format, bool cube, float vram, uint64_t usedBytes)
{
    // Signed, because more memory used than present makes the budget negative, and then nothing
    // fits. 512 MB with 112 in use gives about 122880 KB.
    const int64_t budgetKB = int64_t((double(SafeInt(vram * 1024.0f)) - double(usedBytes / 1024)) * 0.3);
    for (;;)
    {
        const uint64_t bytes = RenderTextureMemorySize(width, height, 1, format, 0, cube ? kTexDimCUBE : kTexDim2D, false);
        if (int64_t(bytes / 1024) < budgetKB)
            break;
        const int previousWidth = width, previousHeight = height;
        width /= 2;
        height /= 2;
        // The old sizes are tested, after the halving: 16 goes to 8, then to 4, and stops. Giving
        // up thus leaves a side at 4 or less, which the return reads as failure.
        if (previousWidth < 10 || previousHeight < 10)
            break;
    }
    return width > 4 && height > 4;
}

int ChooseShadowMapFormat(int lightType, const GraphicsCapabilities& caps)
{
    // A device without depth textures keeps depth packed into 8-bit colour.
    if (lightType != kLightPoint)
        return caps.hasNativeShadowMap && caps.supportsRenderTextureFormat[kShadowFormatNativeShadowMap] ? kShadowFormatNativeShadowMap
               : caps.hasNativeDepthTexture && caps.supportsRenderTextureFormat[kShadowFormatDepth]   ? kShadowFormatDepth
                                                                                                      : kShadowFormatColor8;
    if (!caps.hasRenderToCubemap)
        return kShadowFormatNone;
    // ES 2 devices keep point-light depth in 8-bit colour.
    if (caps.isGLES2)
        return caps.supportsRenderTextureFormat[kShadowFormatColor8] ? kShadowFormatColor8 : kShadowFormatNone;
    for (int format : {14, 12, 15})
        if (format < kRTFormatCount && caps.supportsRenderTextureFormat[format])
            return format;
    return kShadowFormatNone;
}

// =====================================================================================
// [SECTION] Fade and culling sphere
// =====================================================================================
float GetShadowSphereOffsetFactor(bool orthographic, float fieldOfView)
{
    // The result is the share of the shadow distance by which the sphere's centre moves ahead of
    // the camera, smaller for wider views: 0.2 at 90 degrees, 0 at 180.
    if (orthographic)
        return 0.4f;
    const float t = 1.0f - fieldOfView / 180.0f;
    if (t < 0.0f)
        return 0.0f;
    if (t > 1.0f)
        return 0.4f;
    return 0.4f * t;
}

bool CalculateStableShadowSphere(const ShadowCameraInfo& camera, int projection, Vector3f& center, float& radius)
{
    // Close fit has no sphere; center and radius are left untouched, which the fade code relies on
    // after filling in its own values.
    if (projection == kShadowProjectionCloseFit)
        return false;
    const float b = GetShadowSphereOffsetFactor(camera.orthographic, camera.fieldOfView);
    const float d = camera.shadowDistance;
    // The camera looks along -Z, so this moves the centre forward. The sphere's front is at b * d
    // + (1 - b) * d = d: with d 100 and b 0.2 the centre is at 20 and the radius 80.
    center = camera.cameraToWorld.GetPosition() - camera.cameraToWorld.GetAxisZ() * (b * d);
    radius = (1.0f - b) * d;
    return true;
}

Vector4f CalculateShadowFadeCenterAndType(const ShadowCameraInfo& camera, int projection, float& shadowDistance,
                                          float& fadeDistance)
{
    shadowDistance = fadeDistance = camera.shadowDistance;
    Vector3f center = camera.cameraToWorld.GetPosition();
    const bool sphere = CalculateStableShadowSphere(camera, projection, center, fadeDistance);
    return Vector4f(center.x, center.y, center.z, sphere ? 1.0f : 0.0f);
}

Vector4f CalculateLightShadowData(float farClip, float strength, float shadowDistance, float fadeDistance)
{
    if (fadeDistance > 0.0f && shadowDistance > 0.0f)
    {
        // The fade takes the last fifth of the shadow distance. With both distances at 100, f is
        // 80, z is 0.05 and w is -4, so distance * z + w runs from 0 at 80 to 1 at 100.
        const float f = fadeDistance - 0.2f * shadowDistance;
        const float z = 1.0f / (fadeDistance - f);
        return Vector4f(1.0f - strength, farClip / shadowDistance, z, -f * z);
    }
    return Vector4f(1.0f - strength, INFINITY, 0.0f, 1.0f);
}

// =====================================================================================
// [SECTION] Light matrices
// =====================================================================================
Matrix4x4f ClipToTextureMatrix()
{
    Matrix4x4f t;
    for (int i = 0; i < 3; ++i)
    {
        t.Get(i, i) = 0.5f;
        t.Get(i, 3) = 0.5f;
    }
    return t;
}

float ShadowNearPlane(float nearPlane, float range)
{
    // The floor is one percent of the range, at most 0.1: range 5 gives 0.05, range 50 gives 0.1.
    // A near plane of zero would ruin perspective depth.
    return std::max(nearPlane, std::min(0.01f * range, 0.1f));
}

void ComputeSpotShadowMatrices(const Matrix4x4f& worldToLight, float cotangent, float range, float nearPlane,
                               Matrix4x4f& view, Matrix4x4f& projection, Matrix4x4f& worldToShadow)
{
    view = FlipZ() * worldToLight;
    projection.SetPerspectiveFromCotangent(cotangent, ShadowNearPlane(nearPlane, range), range);
    worldToShadow = ClipToTextureMatrix() * projection * view;
}

void ComputePointShadowFace(int face, const Vector3f& position, float range, float nearPlane, Matrix4x4f& view,
                            Matrix4x4f& projection)
{
    // The third row is the reverse of the look direction, as views look along -Z: (-1, 0, 0) makes
    // face 0 look along +X. The faces go +X, -X, +Y, -Y, +Z, -Z.
    static const float kRows[6][3][3] = {
        {{0, 0, -1}, {0, -1, 0}, {-1, 0, 0}}, {{0, 0, 1}, {0, -1, 0}, {1, 0, 0}},   {{1, 0, 0}, {0, 0, 1}, {0, -1, 0}},
        {{1, 0, 0}, {0, 0, -1}, {0, 1, 0}},   {{1, 0, 0}, {0, -1, 0}, {0, 0, -1}}, {{-1, 0, 0}, {0, -1, 0}, {0, 0, 1}},
    };
    face = std::clamp(face, 0, 5);
    Matrix4x4f rotation;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            rotation.Get(r, c) = kRows[face][r][c];
    Matrix4x4f translate;
    translate.SetTranslate(-position);
    view = rotation * translate;
    // 90 degrees at a square aspect lets six faces meet without gaps; the extra one percent keeps
    // surfaces right at the range inside the far plane.
    projection.SetPerspective(90.0f, 1.0f, ShadowNearPlane(nearPlane, range), range * 1.01f);
}

// =====================================================================================
// [SECTION] Cascades
// =====================================================================================
namespace
{
bool IsEmptyBox(const MinMaxAABB& b)
{
    return (b.m_Min.x == INFINITY && b.m_Min.y == INFINITY && b.m_Min.z == INFINITY) ||
           (b.m_Max.x == -INFINITY && b.m_Max.y == -INFINITY && b.m_Max.z == -INFINITY);
}

Matrix4x4f CameraProjection(const ShadowCameraInfo& c)
{
    Matrix4x4f p;
    if (c.orthographic)
        p.SetOrtho(-c.orthographicSize * c.aspect, c.orthographicSize * c.aspect, -c.orthographicSize, c.orthographicSize,
                   c.nearClip, c.farClip);
    else
        p.SetPerspective(c.fieldOfView, c.aspect, c.nearClip, c.farClip);
    return p;
}

void MakeInvalidCascade(ShadowCascadeInfo& info)
{
    info.valid = false;
    info.view.SetIdentity();
    info.projection.SetOrtho(-1, 1, -1, 1, 0.1f, 10);
}
}

void ComputeShadowCascades(const ShadowCascadeInput& in, ShadowCascadeResult& out)
{
    const int count = std::clamp(in.splits.count, 1, 4);
    // Four cascades make a 2 x 2 grid and two sit side by side: a 2048 square map gives tiles of
    // 1024 x 1024 or 1024 x 2048.
    out.columns = count == 4 ? 2 : count == 2 ? 2 : 1;
    out.rows = count == 4 ? 2 : 1;
    out.tileWidth = in.mapWidth / out.columns;
    out.tileHeight = in.mapHeight / out.rows;
    const ShadowCameraInfo& cam = in.camera;
    const Vector3f X = in.lightToWorld.GetAxisX(), Y = in.lightToWorld.GetAxisY(), Z = in.lightToWorld.GetAxisZ();
    const bool stable = in.quality.projection == kShadowProjectionStableFit;
    const float d = cam.shadowDistance;
    const float nearClip = cam.nearClip, farClip = cam.farClip;

    // Step b: the stable fit scales the shadow range so the sphere of the last split reaches d.
    Matrix4x4f projection = CameraProjection(cam), inverseProjection;
    const bool invertible = Matrix4x4f::InvertFull(projection, inverseProjection);
    float s = 1.0f;
    if (stable && invertible)
    {
        const Vector4f q = inverseProjection.Multiply(Vector4f(1, 1, 1, 1));
        if (std::fabs(q.w) > 1e-7f)
        {
            const Vector3f qv(q.x / q.w, q.y / q.w, q.z / q.w);
            // For a perspective camera k is how much longer the ray to the frustum's corner is
            // than its depth. s solves k2 * s * s - 2 * b * s + b * b = (1 - b) * (1 - b): the
            // depth, in units of d, where that ray leaves the stable sphere. A square 90 degree
            // view has k2 = 3 and b = 0.2, so s is about 0.519.
            const float k = Magnitude(qv) / farClip;
            const float b = GetShadowSphereOffsetFactor(cam.orthographic, cam.fieldOfView);
            const float k2 = k * k;
            if (k2 > 0.0f)
                s = (b + std::sqrt(std::max(b * b + (1 - b) * (1 - b) * k2 - b * b * k2, 0.0f))) / k2;
        }
    }
    // The shadow range as a share of near to far, which turns split fractions into positions along
    // the frustum's edges. Clip distances in the wrong order give 0, and that makes each cascade
    // invalid below.
    const float g = farClip > nearClip ? (d * s - nearClip) / (farClip - nearClip) : 0.0f;

    Vector3f allCorners[8];
    // Stable corners stay in camera space, so turning the camera does not disturb the sphere's
    // radius and with it the texel size; close fit works in world space.
    if (stable)
        GetFrustumCorners(inverseProjection, allCorners);
    else
        GetFrustumCorners(cam.clipToWorld, allCorners);

    MinMaxAABB both = in.casterBounds;
    // An empty box has infinite corners that would swallow the union, so it is left out.
    if (!IsEmptyBox(in.receiverBounds))
    {
        both.Encapsulate(in.receiverBounds.m_Min);
        both.Encapsulate(in.receiverBounds.m_Max);
    }

    for (int c = 0; c < count; ++c)
    {
        ShadowCascadeInfo& info = out.cascades[c];
        info = ShadowCascadeInfo();
        if (IsEmptyBox(in.casterBounds) || g <= 1e-5f)
        {
            MakeInvalidCascade(info);
            continue;
        }
        const float f0 = in.splits.fractions[c], f1 = in.splits.fractions[c + 1];
        info.splitNear = nearClip + (farClip - nearClip) * g * f0;
        info.splitFar = nearClip + (farClip - nearClip) * g * f1;
        Vector3f slice[8];
        LerpFrustumCorners(allCorners, slice, g * f0, g * f1);

        std::vector<Vector3f> clipped;
        if (!stable)
        {
            ClipSliceToBoxTowardLight(slice, Z, in.receiverBounds, clipped);
            // Close fit wraps the clipped points; with none there is nothing to fit, and the
            // extents further down would stay infinite.
            if (clipped.empty())
            {
                MakeInvalidCascade(info);
                continue;
            }
        }

        // Placement: back from the casters' centre along the light.
        const Vector3f casterCenter = (in.casterBounds.m_Min + in.casterBounds.m_Max) * 0.5f;
        const float r = Magnitude(in.casterBounds.m_Max - in.casterBounds.m_Min) * 0.5f;
        // A provisional origin for measuring. Its offset cancels out, because the extents measured
        // from it are added back when the eye is centred.
        Vector3f eye = casterCenter - Z * (r * 1.2f);
        Vector3f corners[8];
        GetMinMaxAABBVertices(both, corners);
        float zmin = INFINITY, zmax = -INFINITY;
        for (const Vector3f& p : corners)
        {
            const float z = Dot(p - eye, Z);
            zmin = std::min(zmin, z);
            zmax = std::max(zmax, z);
        }
        // These bounds only pull the near end toward the light, where a caster can still shade the
        // view; they never extend the far end.
        if (!IsEmptyBox(in.allCasterBounds))
        {
            GetMinMaxAABBVertices(in.allCasterBounds, corners);
            for (const Vector3f& p : corners)
                zmin = std::min(zmin, Dot(p - eye, Z));
        }
        const float zmid = (zmin + zmax) * 0.5f, half = (zmax - zmin) * 0.5f;

        float minX = INFINITY, maxX = -INFINITY, minY = INFINITY, maxY = -INFINITY;
        auto grow = [&](const Vector3f& world) {
            const float x = Dot(world - eye, X), y = Dot(world - eye, Y);
            minX = std::min(minX, x), maxX = std::max(maxX, x);
            minY = std::min(minY, y), maxY = std::max(maxY, y);
        };
        if (stable)
        {
            const CullingSphere sphere = GetFrustumSliceBoundingSphere(slice);
            // Depth in camera space is negative, hence the absolute value; the sphere's far point
            // ends the split, at most at the shadow distance.
            info.splitFar = std::min(std::fabs(sphere.center.z) + sphere.radius, d);
            const Vector3f center = cam.cameraToWorld.MultiplyPoint3(sphere.center);
            info.sphereCenter = center;
            info.sphereRadius = sphere.radius;
            const float x = Dot(center - eye, X), y = Dot(center - eye, Y);
            minX = x - sphere.radius, maxX = x + sphere.radius;
            minY = y - sphere.radius, maxY = y + sphere.radius;
        }
        else
        {
            for (const Vector3f& p : clipped)
                grow(p);
        }
        float width = maxX - minX, height = maxY - minY;
        // Ten texels of the unpadded size, five per side, leave a border between tiles that share
        // a map: 100 units over 1000 texels grow to 101.
        if (count > 1 && out.tileWidth > 0 && out.tileHeight > 0)
        {
            width += width / float(out.tileWidth) * 10.0f;
            height += height / float(out.tileHeight) * 10.0f;
        }
        info.texelSizeX = out.tileWidth > 0 ? width / float(out.tileWidth) : 0.0f;
        info.texelSizeY = out.tileHeight > 0 ? height / float(out.tileHeight) : 0.0f;
        eye = eye + X * ((minX + maxX) * 0.5f) + Y * ((minY + maxY) * 0.5f) + Z * zmid;
        // Snap to whole texels so edges stay put as the camera moves.
        if (info.texelSizeX > 0.0f)
            eye = eye - X * float(std::fmod(double(Dot(eye, X)), double(info.texelSizeX)));
        // The remainder past a whole texel is taken off: 10.37 with texels of 0.25 loses 0.12 and
        // lands on 10.25. Doubles keep the remainder precise for large coordinates, and fmod by
        // zero would be NaN.
        if (info.texelSizeY > 0.0f)
            eye = eye - Y * float(std::fmod(double(Dot(eye, Y)), double(info.texelSizeY)));
        eye = eye - Z * (half * 1.1f);

        info.placement.SetAxesAndPosition(eye, X, Y, Z);
        // With half at 10 the eye stands 11 before the middle and the contents lie from 1 to 21;
        // near is 1 and far is 22. The offset moves near toward the light and may take it below
        // zero, which an orthographic projection allows.
        info.nearClip = half * 0.1f - std::max(in.quality.nearPlaneOffset, 0.0f);
        info.farClip = half * 2.2f;
        info.projection.SetOrtho(-width * 0.5f, width * 0.5f, -height * 0.5f, height * 0.5f, info.nearClip, info.farClip);
        Matrix4x4f inversePlacement;
        Matrix4x4f::InvertFull(info.placement, inversePlacement);
        info.view = FlipZ() * inversePlacement;
        info.viewProjection = info.projection * info.view;
        info.worldToShadow = ClipToTextureMatrix() * info.viewProjection;
        info.valid = true;
    }

    // Place each cascade in its tile; invalid ones borrow the first valid cascade's matrix.
    int firstValid = -1;
    for (int c = 0; c < kMaxShadowCascades; ++c)
    {
        // A squared radius of -infinity: no squared distance is below it, so no point counts as
        // inside this sphere.
        out.splitSpheres[c] = Vector4f(0, 0, 0, -INFINITY);
        out.worldToShadow[c].SetZero();
        if (c >= count || !out.cascades[c].valid)
            continue;
        const ShadowCascadeInfo& info = out.cascades[c];
        Matrix4x4f atlas;
        atlas.Get(0, 0) = 1.0f / float(out.columns);
        atlas.Get(1, 1) = 1.0f / float(out.rows);
        // Cascade 3 of four lies in column 1, row 1, so its 0 to 1 range is halved and shifted to
        // 0.5 to 1 on both axes.
        atlas.Get(0, 3) = float(c % out.columns) / float(out.columns);
        atlas.Get(1, 3) = float(c / out.columns) / float(out.rows);
        out.worldToShadow[c] = atlas * info.worldToShadow;
        out.splitSpheres[c] = Vector4f(info.sphereCenter.x, info.sphereCenter.y, info.sphereCenter.z,
                                       info.sphereRadius * info.sphereRadius);
        if (firstValid < 0)
            firstValid = c;
    }
    // With no valid cascade, entry 3 still holds the zero matrix, and that spreads to the rest.
    // The copying needs its own pass, because the first valid cascade may come after invalid ones.
    const int source = firstValid >= 0 ? firstValid : 3;
    for (int c = 0; c < kMaxShadowCascades; ++c)
        if (c >= count || !out.cascades[c].valid)
            out.worldToShadow[c] = out.worldToShadow[source];
}

// =====================================================================================
// [SECTION] Keywords and switches
// =====================================================================================
void SetShadowKeywords(ShaderKeywordSet& k, int lightType, int shadowType, bool screenSpace, bool softAllowed,
                       int projection, bool nativeShadowMaps, bool useScreenSpaceShadowsSetting)
{
    k.Disable(kKeywordShadowsOff);
    k.Disable(kKeywordShadowsSoft);
    k.Disable(kKeywordShadowsNative);
    if (shadowType == kShadowSoft && softAllowed)
        k.Enable(kKeywordShadowsSoft);
    if (lightType == kLightDirectional && shadowType != kShadowNone && projection == kShadowProjectionStableFit)
        k.Enable(kKeywordShadowsSplitSpheres);
    else
        k.Disable(kKeywordShadowsSplitSpheres);
    // The choices are cleared before one is made, so exactly one of screen, cube and depth is on
    // afterwards, whatever the set held before.
    for (int bit : {kKeywordShadowsOff, kKeywordShadowsDepth, kKeywordShadowsScreen, kKeywordShadowsCube, kKeywordShadowsNative})
        k.Disable(bit);
    if (screenSpace)
    {
        k.Enable(kKeywordShadowsScreen);
        if (nativeShadowMaps && !useScreenSpaceShadowsSetting)
            k.Enable(kKeywordShadowsNative);
    }
    else if (lightType == kLightPoint)
        k.Enable(kKeywordShadowsCube);
    else
    {
        k.Enable(kKeywordShadowsDepth);
        if (nativeShadowMaps)
            k.Enable(kKeywordShadowsNative);
    }
}

void SetNoShadowKeywords(ShaderKeywordSet& k)
{
    // Relies on the shadow keywords being numbered without a break from the first to the last; one
    // added outside that span would not be cleared.
    for (int bit = kKeywordShadowsOff; bit <= kKeywordShadowsSingleCascade; ++bit)
        k.Disable(bit);
    k.Enable(kKeywordShadowsOff);
}

bool AreShadowsSupported(const GraphicsCapabilities& caps)
{
    return caps.supportsRenderTextures && caps.hasNativeDepthTexture && caps.supportsRenderTextureFormat[kShadowFormatDepth] &&
           caps.shaderCapsLevel >= 20;
}

bool AreShadowsEnabled(bool buildHasShadows, bool supported, const ShadowQualityInfo& quality, bool requireDistance)
{
    if (!buildHasShadows || !supported || quality.shadows == 0)
        return false;
    return !requireDistance || quality.distance > 0.0f;
}

bool AreSoftShadowsEnabled(bool buildHasShadows, bool buildHasSoftShadows, bool softDisabledByDevice,
                           const ShadowQualityInfo& quality)
{
    if (!buildHasShadows || !buildHasSoftShadows || softDisabledByDevice)
        return false;
    // Quality 0 is no shadows and 1 is hard shadows only.
    return quality.shadows > 1 && quality.distance > 0.0f;
}

void SetupShadowCullData(const ShadowCameraInfo& camera, const Matrix4x4f& worldToClip, int projection, const float* layerDistances,
                         bool layerCullSpherical, ShadowCullData& out)
{
    out = ShadowCullData();
    out.position = camera.cameraToWorld.GetPosition();
    const Vector3f back = camera.cameraToWorld.GetAxisZ();
    const float length = Magnitude(back);
    // The camera looks along -Z; a scaled matrix is normalised, and a collapsed axis gives a zero
    // direction in place of NaN.
    out.viewDirection = length > 1e-5f ? -back / length : Vector3f(0, 0, 0);
    out.viewportWidth = camera.viewportWidth;
    out.viewportHeight = camera.viewportHeight;
    out.shadowDistance = camera.shadowDistance;
    out.projectionNear = camera.nearClip;
    out.projectionFar = camera.farClip;
    out.shadowDistanceOverFar = camera.farClip > 0.0f ? camera.shadowDistance / camera.farClip : 0.0f;
    out.cameraWorldToClip = worldToClip;
    // Lets Dot(p, viewDirection) + depthOrigin give the depth of p in front of the camera.
    out.depthOrigin = -Dot(out.position, out.viewDirection);

    // An oblique or otherwise unusual projection would bend the shadow frustum, and a standard
    // projection of the camera's clip distances stands in: for a perspective camera when the near
    // corners pushed out to the far plane miss the far corners; for an orthographic one (whose
    // tilted clip planes stay parallel) when a corner lies off its clip distance along the view.
    Matrix4x4f clipToWorld;
    Matrix4x4f::InvertFull(worldToClip, clipToWorld);
    Vector3f corners[8];
    GetFrustumCorners(clipToWorld, corners);
    bool plain = true;
    const float ratio = camera.nearClip > 0.0f ? camera.farClip / camera.nearClip : 1.0f;
    for (int i = 0; i < 4 && plain; ++i)
    {
        const Vector3f& nearCorner = corners[i];
        const Vector3f& farCorner = corners[i + 4];
        if (camera.orthographic)
        {
            const float slack = 0.01f * std::fabs(camera.farClip - camera.nearClip);
            plain = std::fabs(Dot(nearCorner - out.position, out.viewDirection) - camera.nearClip) <= slack &&
                    std::fabs(Dot(farCorner - out.position, out.viewDirection) - camera.farClip) <= slack;
            continue;
        }
        // In a plain frustum the edges meet at the camera, so a near corner scaled by far over
        // near lands on its far corner. The limit of 0.01 is on squared lengths, thus a tenth of
        // the edge's length.
        const Vector3f pushed = out.position + (nearCorner - out.position) * ratio;
        plain = SqrMagnitude(pushed - farCorner) <= 0.01f * SqrMagnitude(farCorner - nearCorner);
    }
    out.shadowWorldToClip = worldToClip;
    // cameraWorldToClip keeps the real matrix; the standard one serves the shadow planes and, as
    // both sets are extracted from it, cameraPlanes too.
    if (!plain)
    {
        Matrix4x4f standard;
        if (camera.orthographic)
            standard.SetOrtho(-camera.orthographicSize * camera.aspect, camera.orthographicSize * camera.aspect, -camera.orthographicSize,
                              camera.orthographicSize, camera.nearClip, camera.farClip);
        else
            standard.SetPerspective(camera.fieldOfView, camera.aspect, camera.nearClip, camera.farClip);
        Matrix4x4f worldToCamera;
        Matrix4x4f::InvertFull(camera.cameraToWorld, worldToCamera);
        out.shadowWorldToClip = standard * worldToCamera;
    }
    Matrix4x4f::InvertFull(out.shadowWorldToClip, out.shadowClipToWorld);

    CullingPlane planes[6];
    ExtractProjectionPlanes(out.shadowWorldToClip, planes);
    for (int i = 0; i < 6; ++i)
    {
        const CullingPlane& p = planes[i];
        const float v[4] = {p.normal.x, p.normal.y, p.normal.z, p.distance};
        for (int k = 0; k < 4; ++k)
            out.cameraPlanes[i][k] = out.shadowPlanes[i][k] = v[k];
    }
    // The shadow range's far plane passes through the point at the shadow distance.
    const Vector3f farNormal(planes[5].normal);
    const Vector3f atShadowDistance = out.position + out.viewDirection * camera.shadowDistance;
    // Only the shadow set is changed; cameraPlanes keeps the projection's far distance. Looking
    // along +Z from the origin, the normal is (0, 0, -1) and a shadow distance of 100 gives d =
    // 100.
    out.shadowPlanes[5][3] = -Dot(farNormal, atShadowDistance);

    if (CalculateStableShadowSphere(camera, projection, out.sphereCenter, out.sphereRadius))
        out.useSphere = true;
    out.sphereRadiusSquared = out.sphereRadius * out.sphereRadius;
    if (layerDistances != nullptr)
        for (int i = 0; i < 32; ++i)
            out.layerCullDistances[i] = layerDistances[i];
    out.layerCullSpherical = layerCullSpherical;
}

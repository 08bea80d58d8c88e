// The arithmetic of shadow maps, apart from the jobs and drawing that use it: split distances,
// map sizes and the memory budget, the light's view and projection for spot lights, point-light
// cube faces and directional cascades (close fit and the stable sphere fit), the fade and
// culling-sphere values, the SHADOWS_* keywords and the switches that say whether shadows are
// on. Pure functions over explicit inputs; safe on any thread.
#pragma once

#include <cstdint>

#include "Runtime/Camera/ShadowKeywords.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Math/Vector4.h"
#include "Runtime/Meshes/MeshTypes.h"

struct ShaderKeywordSet;
struct GraphicsCapabilities;

enum { kMaxShadowCascades = 4 };


enum ShadowProjection
{
    kShadowProjectionCloseFit = 0,
    kShadowProjectionStableFit = 1,
};

// Render-texture formats shadow maps use; kShadowFormatNone: none found.
enum ShadowMapFormat
{
    kShadowFormatColor8 = 0,
    kShadowFormatDepth = 1,
    kShadowFormatNativeShadowMap = 3,
    kShadowFormatNone = 22,
};

// What the shadow code reads of a camera, taken once per frame.
struct ShadowCameraInfo
{
    Matrix4x4f cameraToWorld;   // the camera looks along -z of this matrix
    Matrix4x4f clipToWorld;     // far plane at the far clip
    float nearClip = 0.3f;
    float farClip = 1000.0f;
    float fieldOfView = 60.0f;  // degrees
    float aspect = 1.0f;
    float orthographicSize = 5.0f;
    bool orthographic = false;
    float shadowDistance = 15.0f; // min(far clip, quality distance)
    float viewportWidth = 0.0f, viewportHeight = 0.0f; // pixels
};

// The quality level's shadow settings.
struct ShadowQualityInfo
{
    int shadows = 2;
    int projection = kShadowProjectionStableFit;
    int cascades = 1;
    float distance = 15.0f;
    float nearPlaneOffset = 2.0f;
    float cascade2Split = 1.0f / 3.0f;
    Vector3f cascade4Split{1.0f / 15.0f, 0.2f, 7.0f / 15.0f};
    int resolution = 0;
};

struct ShadowSplits
{
    int count = 1;
    float distances[5] = {};
    float fractions[5] = {};
};

// Camera near n to shadow distance d in `count` cascades (directional lights seen by a
// perspective camera with screen-space shadows; one otherwise); the entries past the count
// keep growing by 1 %.
ShadowSplits ComputeShadowSplits(int lightType, const ShadowCameraInfo& camera, const ShadowQualityInfo& quality,
                                 bool screenSpaceShadows);

// Side of the square map before the budget; `lightScreenSize` is the light's normalized screen
// rectangle (width, height) for spot and point lights.
int ComputeShadowMapSize(int lightType, float videoMemoryMB, int maxRenderTextureSize, int maxCubeMapSize,
                         float viewportWidth, float viewportHeight, float lightRectWidth, float lightRectHeight,
                         int resolutionShift);
// Halves width and height until the map fits 30 % of the free video memory; false when a side
// ends at 4 or less. `usedBytes` is what textures and render targets hold now.
bool FitShadowMapToMemory(int& width, int& height, int format, bool cube, float videoMemoryMB, uint64_t usedBytes);
// The format a light's map uses with these capabilities (kShadowFormatNone: no map): for spot and
// directional lights a native shadow map, else a depth texture, else depth packed into 8-bit
// colour; for point lights a cube map in a float (or, on ES 2, 8-bit) colour format.
int ChooseShadowMapFormat(int lightType, const GraphicsCapabilities& caps);

// [SECTION] Fade and culling sphere
float GetShadowSphereOffsetFactor(bool orthographic, float fieldOfView);
// Stable fit only: the sphere the cascades cover, false (nothing changed) with close fit.
bool CalculateStableShadowSphere(const ShadowCameraInfo& camera, int projection, Vector3f& center, float& radius);
// (centre xyz, 1 when the stable sphere was used); shadow and fade distances.
Vector4f CalculateShadowFadeCenterAndType(const ShadowCameraInfo& camera, int projection, float& shadowDistance,
                                          float& fadeDistance);
Vector4f CalculateLightShadowData(float farClip, float strength, float shadowDistance, float fadeDistance);

// [SECTION] The camera values all shadow work of a frame reads
struct ShadowCullData
{
    Matrix4x4f shadowClipToWorld;   // the shadow frustum (a standard projection when the
    Matrix4x4f shadowWorldToClip;   // camera's is not a plain perspective or orthographic one)
    Matrix4x4f cameraWorldToClip;
    Vector3f position, viewDirection;
    float viewportWidth = 0.0f, viewportHeight = 0.0f;
    float layerCullDistances[32] = {};
    bool layerCullSpherical = false;
    float depthOrigin = 0.0f;       // -position . forward
    float cameraPlanes[6][4] = {};  // left, right, bottom, top, near, far (at the far clip); n.x + d >= 0 inside
    float shadowPlanes[6][4] = {};  // the same with the far plane at the shadow distance
    Vector3f sphereCenter;
    float sphereRadius = 1e15f, sphereRadiusSquared = 1e30f;
    bool useSphere = false;
    float shadowDistance = 0.0f, projectionNear = 0.0f, projectionFar = 0.0f, shadowDistanceOverFar = 0.0f;
};
// `camera.shadowDistance` is min(far clip, the quality level's distance); `worldToClip` the
// camera's own matrix (it may be oblique); `layerDistances` 32 values or null.
void SetupShadowCullData(const ShadowCameraInfo& camera, const Matrix4x4f& worldToClip, int projection, const float* layerDistances,
                         bool layerCullSpherical, ShadowCullData& out);

// [SECTION] Light matrices
// Maps clip space to texture space (0.5 scale and offset on x, y and z).
Matrix4x4f ClipToTextureMatrix();
float ShadowNearPlane(float nearPlane, float range);
void ComputeSpotShadowMatrices(const Matrix4x4f& worldToLight, float cotangentHalfAngle, float range, float nearPlane,
                               Matrix4x4f& view, Matrix4x4f& projection, Matrix4x4f& worldToShadow);
void ComputePointShadowFace(int face, const Vector3f& lightPosition, float range, float nearPlane, Matrix4x4f& view,
                            Matrix4x4f& projection);

// [SECTION] Cascades
struct ShadowCascadeInfo
{
    bool valid = false;
    Matrix4x4f placement;      // light axes at the eye
    Matrix4x4f view;           // world to light, z flipped
    Matrix4x4f projection;
    Matrix4x4f viewProjection;
    Matrix4x4f worldToShadow;  // texture space, before the atlas placement
    Vector3f sphereCenter;
    float sphereRadius = -1e9f;
    float texelSizeX = 0.0f, texelSizeY = 0.0f;
    float splitNear = 0.0f, splitFar = 0.0f;
    float nearClip = 0.0f, farClip = 0.0f;
};

struct ShadowCascadeInput
{
    ShadowCameraInfo camera;
    ShadowQualityInfo quality;
    ShadowSplits splits;
    Matrix4x4f lightToWorld;  // x, y, z axes; z is the light direction
    // The casters that place the cascades (for a sun, those meeting the camera's frustum).
    MinMaxAABB casterBounds;
    // Every caster: the depth range reaches back to the nearest of them along the light, so one
    // outside the view between the light and what it shades is not cut by the near plane.
    // Empty: the caster bounds alone.
    MinMaxAABB allCasterBounds;
    MinMaxAABB receiverBounds;
    int mapWidth = 0, mapHeight = 0;
};

struct ShadowCascadeResult
{
    ShadowCascadeInfo cascades[kMaxShadowCascades];
    Matrix4x4f worldToShadow[kMaxShadowCascades]; // atlas placed
    Vector4f splitSpheres[kMaxShadowCascades];    // centre and radius squared
    int columns = 1, rows = 1, tileWidth = 0, tileHeight = 0;
};
void ComputeShadowCascades(const ShadowCascadeInput& input, ShadowCascadeResult& out);

// [SECTION] Keywords and switches
void SetShadowKeywords(ShaderKeywordSet& keywords, int lightType, int shadowType, bool screenSpace, bool softAllowed,
                       int projection, bool nativeShadowMaps, bool useScreenSpaceShadowsSetting);
void SetNoShadowKeywords(ShaderKeywordSet& keywords);
bool AreShadowsSupported(const GraphicsCapabilities& caps);
bool AreShadowsEnabled(bool buildHasShadows, bool supported, const ShadowQualityInfo& quality, bool requireDistance);
bool AreSoftShadowsEnabled(bool buildHasShadows, bool buildHasSoftShadows, bool softDisabledByDevice,
                           const ShadowQualityInfo& quality);

// The graphics settings' screen-space shadow switch, as its owner sets it (on by default).
bool GetUseScreenSpaceShadows();
void SetUseScreenSpaceShadows(bool on);

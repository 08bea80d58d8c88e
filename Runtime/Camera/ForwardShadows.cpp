/*
 * Tracks the shadow-casting lights of a forward run and the bounds of what receives their shadows,
 * then has each light's map set up through a render-loop hook and hands the result to lit passes.
 * A record starts with texture 0, grows with each receiver, is widened by a margin, and is
 * reported by Find only once it holds a texture. The hook leaves its results in the pass context
 * and the device's builtin values; RenderForwardShadowMap copies them into the record, and
 * SetShadowMapProperties writes them back for a later pass. The keyword helpers work on the shared
 * keyword set, so a caller that changes it for map drawing must restore it afterwards.
 */
#include "Runtime/Camera/ForwardShadows.h"

#include <algorithm>
#include <cmath>

#include "Runtime/Camera/CullResults.h"
#include "Runtime/Camera/DeferredShared.h"
#include "Runtime/Camera/ShadowKeywords.h"
#include "Runtime/GfxDevice/BuiltinShaderParams.h"
#include "Runtime/EngineServices/Quality/QualitySettings.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Graphics/RenderLoopHooks.h"
#include "Runtime/Graphics/SharedLightData.h"
#include "Runtime/Graphics/TempBufferPool.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/ShaderKeywords.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"
#include "Runtime/Textures/RenderTexture.h"

namespace
{
void Grow(ForwardShadowRecord& r, const Vector3f& min, const Vector3f& max)
{
    r.receiverMin = Vector3f(std::min(r.receiverMin.x, min.x), std::min(r.receiverMin.y, min.y), std::min(r.receiverMin.z, min.z));
    r.receiverMax = Vector3f(std::max(r.receiverMax.x, max.x), std::max(r.receiverMax.y, max.y), std::max(r.receiverMax.z, max.z));
}

ForwardShadowRecord NewRecord(int32_t lightIndex, const SharedLightData& light, const Vector3f& min, const Vector3f& max)
{
    ForwardShadowRecord r;
    r.lightIndex = lightIndex;
    // Only the address is kept, so the light must outlive the record.
    r.light = &light;
    r.receiverMin = min;
    r.receiverMax = max;
    return r;
}
} // namespace

bool BoundsInShadowRange(const ShadowCullingData& data, const AABB& box)
{
    const Vector3f& c = box.m_Center;
    const Vector3f& e = box.m_Extent;
    if (!data.useSphere)
    {
        const Vector3f& n = data.plane.normal;
        // Half the box's width along the normal. With normal (0,0,-1) and extent (2,3,4) it is 4,
        // so a box whose centre lies 3 behind the plane gives -3 + 4 = 1 and still counts.
        const float reach = std::fabs(n.x) * e.x + std::fabs(n.y) * e.y + std::fabs(n.z) * e.z;
        return data.plane.GetDistanceToPoint(c) + reach >= 0.0f;
    }
    if (SqrMagnitude(c - data.sphereCenter) < data.sphereInnerRadiusSq)
        return true;
    // The box's point nearest the centre.
    float d2 = 0.0f;
    for (int a = 0; a < 3; ++a)
    {
        // Clamping the sphere's centre into the box gives the nearest point on this axis: centre 0
        // and box 3 ± 1 give 2, so 4 is added. An axis on which the centre lies inside the box
        // adds 0. Extents must not be negative, since std::clamp needs low <= high.
        const float v = std::clamp(data.sphereCenter[a], c[a] - e[a], c[a] + e[a]) - data.sphereCenter[a];
        d2 += v * v;
    }
    return d2 <= data.sphereRadius * data.sphereRadius;
}

ShadowCullingData MakeCameraShadowCullingData(const Camera& camera, float shadowDistance)
{
    const Matrix4x4f cameraToWorld = camera.GetCameraToWorldMatrix();
    const Vector3f back = cameraToWorld.GetAxisZ();
    const float length = Magnitude(back);
    // The camera looks down its negative Z axis. Dividing by the length removes scale from the
    // matrix, and a zero axis falls back to +Z instead of dividing by zero.
    const Vector3f forward = length > 0.0f ? -back / length : Vector3f(0, 0, 1);
    ShadowCullingData data;
    data.plane.normal = -forward;
    // The normal faces back to the camera, so nearer points are positive. A camera at z 10 looking
    // along +Z with distance 50 gets 60, and a point at z 60 then gives -60 + 60 = 0, the limit.
    // useSphere stays false, which selects the plane test.
    data.plane.distance = Dot(forward, cameraToWorld.GetPosition()) + shadowDistance;
    return data;
}

void ForwardShadows::Clear()
{
    // shadowDistance and worldToCamera are left as they were; AddForwardShadowReceiver reads both.
    main = ForwardShadowRecord();
    additional.clear();
}

const ForwardShadowRecord* ForwardShadows::Find(int32_t lightIndex) const
{
    if (lightIndex < 0)
        return nullptr;
    // A light that has a record but no map is answered like a light without one, so callers can
    // take a non-null result as ready to bind.
    if (main.lightIndex == lightIndex)
        return main.textureID != 0 ? &main : nullptr;
    for (const ForwardShadowRecord& r : additional)
        if (r.lightIndex == lightIndex)
            return r.textureID != 0 ? &r : nullptr;
    return nullptr;
}

void AddForwardShadowReceiver(ForwardShadows& shadows, int32_t lightIndex, const SharedLightData& light, bool asMainLight, const AABB& box)
{
    const Vector3f min = box.m_Center - box.m_Extent, max = box.m_Center + box.m_Extent;
    // Only the first main light takes this slot. When a later object has another main light, that
    // light goes on to the additional list.
    if (asMainLight && shadows.main.lightIndex < 0)
    {
        shadows.main = NewRecord(lightIndex, light, min, max);
        return;
    }
    if (asMainLight && shadows.main.lightIndex == lightIndex)
    {
        Grow(shadows.main, min, max);
        return;
    }
    for (ForwardShadowRecord& r : shadows.additional)
        if (r.lightIndex == lightIndex)
        {
            Grow(r, min, max);
            return;
        }
    // A local light that reaches no nearer than the shadow distance casts nothing seen.
    if (light.m_Type != kLightDirectional)
    {
        const float z = shadows.worldToCamera.MultiplyPoint3(light.GetPosition()).z;
        // View space looks down -Z, so -z is the light's depth. With shadow distance 40 and depth
        // 60, range 15 starts at 45 and is dropped, while range 25 starts at 35 and is kept.
        if (shadows.shadowDistance < -z - light.m_Range)
            return;
    }
    shadows.additional.push_back(NewRecord(lightIndex, light, min, max));
}

void FinishForwardShadowRecords(ForwardShadows& shadows)
{
    const Vector3f margin(0.01f, 0.01f, 0.01f);
    // Each call widens the bounds again, so this runs once, after the last receiver was added.
    auto finish = [&](ForwardShadowRecord& r) {
        r.receiverMin = r.receiverMin - margin;
        r.receiverMax = r.receiverMax + margin;
    };
    if (shadows.main.lightIndex >= 0)
        finish(shadows.main);
    for (ForwardShadowRecord& r : shadows.additional)
        finish(r);
}

bool RenderForwardShadowMap(Camera& camera, const CullResults& results, ForwardShadowRecord& record, bool softShadows,
                            Shaders::ShaderPassContext& context)
{
    // The lighting module chooses hard or soft filtering from the same quality settings.
    (void)softShadows;
    GfxDevice& device = GetGfxDevice();
    // Cleared before the early return, so a light that fails here is not found with a map from an
    // earlier call.
    record.textureID = 0;
    record.stereoOnly = false;
    device.SetViewMatrix(camera.GetWorldToCameraMatrix());
    const RenderLoopHooks& hooks = GetRenderLoopHooks();
    if (record.light == nullptr || hooks.setupDeferredLightShadows == nullptr)
        return false;
    // The camera's cached map of the light (an earlier pass or the other eye made it), else one
    // made now; bound as a lit pass reads it.
    LightShadowRequest request;
    request.forwardReceivers = true;
    if (hooks.findCachedShadowMap != nullptr)
        request.cached = hooks.findCachedShadowMap(camera, results, record.lightIndex);
    const bool shadowed = hooks.setupDeferredLightShadows(camera, results, record.lightIndex, request, device, context);
    record.stereoOnly = shadowed && request.stereo;
    // Kept even when the light ends up unshadowed, so a texture taken by the hook can still be
    // handed back.
    record.passTexture = request.passTexture;
    if (shadowed)
    {
        if (const Shaders::TexEnv* map = context.properties.GetTexEnv(ShaderPropertyID("_ShadowMapTexture")))
        {
            record.textureID = map->textureID;
            record.textureDimension = map->dimension;
        }
        const BuiltinParamValues& values = device.GetBuiltinParamValues();
        int index = -1;
        // A name the device does not know leaves the record's earlier value in place.
        if (FindBuiltinMatrix("zavel_World2Shadow", index))
            record.worldToShadow = values.matrices[index];
        if (FindBuiltinVector("_LightShadowData", index))
            record.shadowData = Vector4f(values.vectors[index][0], values.vectors[index][1], values.vectors[index][2], values.vectors[index][3]);
        // Only a texture in use in the pool can tell its size. For another one the record's size
        // stays as it was, 0 in a new record.
        if (const RenderTexture* texture = GetTempBufferPool().FindInUseByTextureID(record.textureID))
        {
            record.textureWidth = texture->GetDataWidth();
            record.textureHeight = texture->GetDataHeight();
        }
    }
    // The set-up may have switched shadow keywords on in the shared context; they are put back to
    // off whether or not a map was made.
    ResetShadowKeywords(context.keywords);
    return record.textureID != 0;
}

void SetShadowMapProperties(const SharedLightData& light, const ForwardShadowRecord& record, GfxDevice& device,
                            Shaders::ShaderPassContext& context)
{
    context.properties.SetTextureIDAndDimension(ShaderPropertyID("_ShadowMapTexture"), record.textureID, record.textureDimension);
    if (light.m_Type == kLightPoint)
    {
        const Vector3f p = light.GetPosition();
        // The last component is the inverse range: range 10 gives 0.1, and a range of 0 gives 0
        // instead of a division by zero.
        SetBuiltinVectorByName(device, "_LightPositionRange", p.x, p.y, p.z, light.m_Range > 0.0f ? 1.0f / light.m_Range : 0.0f);
    }
    const Vector4f& d = record.shadowData;
    SetBuiltinVectorByName(device, "zavel_LightmapFade", d.x, d.y, d.z, d.w);
    SetBuiltinVectorByName(device, "_LightShadowData", d.x, d.y, d.z, d.w);
    // Half a texel either way, for the four-tap filter; without a known size the values stay.
    if (record.textureWidth > 0 && record.textureHeight > 0)
    {
        const float e = 0.5f / float(record.textureWidth), g = 0.5f / float(record.textureHeight);
        SetBuiltinVectorByName(device, "_ShadowOffsets0", -e, -g, 0.0f, 0.0f);
        SetBuiltinVectorByName(device, "_ShadowOffsets1", e, -g, 0.0f, 0.0f);
        SetBuiltinVectorByName(device, "_ShadowOffsets2", -e, g, 0.0f, 0.0f);
        SetBuiltinVectorByName(device, "_ShadowOffsets3", e, g, 0.0f, 0.0f);
    }
}

void ResetShadowKeywords(ShaderKeywordSet& keywords)
{
    // Relies on the shadow keywords being numbered without gaps from the off keyword to the
    // single-cascade one, both included.
    for (int k = kKeywordShadowsOff; k <= kKeywordShadowsSingleCascade; ++k)
        keywords.Disable(k);
    keywords.Enable(kKeywordShadowsOff);
}

void SetDirectionalHardShadowKeywords(ShaderKeywordSet& keywords)
{
    for (int k : {kKeywordShadowsOff, kKeywordShadowsDepth, kKeywordShadowsScreen, kKeywordShadowsCube, kKeywordShadowsSoft,
                  kKeywordShadowsSplitSpheres, kKeywordShadowsNative})
        keywords.Disable(k);
    keywords.Enable(kKeywordShadowsDepth);
    const QualitySettings* quality = GetQualitySettings();
    if (quality != nullptr && quality->GetCurrent().shadowProjection == 1)
        keywords.Enable(kKeywordShadowsSplitSpheres);
    if (GetGraphicsCaps().hasNativeShadowMap)
        keywords.Enable(kKeywordShadowsNative);
}

void RestoreShadowKeywords(ShaderKeywordSet& keywords, const ShaderKeywordSet& from)
{
    // Keywords that are off in the source are switched off too, so none enabled in between
    // survives.
    for (int k = kKeywordShadowsOff; k <= kKeywordShadowsSingleCascade; ++k)
    {
        if (from.IsEnabled(k))
            keywords.Enable(k);
        else
            keywords.Disable(k);
    }
}

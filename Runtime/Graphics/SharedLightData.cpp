/*
 * Holds a light's settings together with the values derived from them for drawing. The expected
 * order is to set the fields, let CheckConsistency bring them into range, store the matrices, and
 * then run Precalc, which fills the final colour, the spot cone terms and the GPU record. Nothing
 * recomputes these by itself, so they stay stale until the next Precalc. Each light also owns
 * lists of command buffers per light event, which it duplicates and releases through hooks
 * installed from outside. The free functions at the end give the distance falloff and test whether
 * a light has a usable extent.
 */
#include "Runtime/Graphics/SharedLightData.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/Math/ColorSpace.h"
#include "Runtime/Objects/Transform.h"
#include "Runtime/EngineServices/Modules/ModuleInterfaces.h"
#include "Runtime/EngineServices/Quality/QualitySettings.h"
#include "Runtime/Textures/Texture.h"

namespace
{
    // Installed once at start-up by the module that owns command buffers; read on the main thread.
    LightCommandBufferHooks s_CommandBufferHooks;

    constexpr float kDegToRad = 3.14159265358979323846f / 180.0f;
}

// Replaces all hooks at once. Buffers already attached to lights are released through whichever
// hooks are installed at that moment, not those present when they were added.
void SetLightCommandBufferHooks(const LightCommandBufferHooks& hooks)
{
    s_CommandBufferHooks = hooks;
}

const LightCommandBufferHooks& GetLightCommandBufferHooks()
{
    return s_CommandBufferHooks;
}

SharedLightData::SharedLightData(MemLabelId label) : m_Label(label)
{
    for (auto& list : m_CommandBuffers)
        list.set_memory_label(label);
}

// Derived values are copied too, so the copy can be used without a new Precalc. Command buffers
// are duplicated instead of shared, because each object releases its own in its destructor.
SharedLightData::SharedLightData(const SharedLightData& source, MemLabelId label)
    : m_OwnerInstanceID(source.m_OwnerInstanceID),
      m_Color(source.m_Color),
      m_CullingMask(source.m_CullingMask),
      m_Type(source.m_Type),
      m_Intensity(source.m_Intensity),
      m_Range(source.m_Range),
      m_SpotAngle(source.m_SpotAngle),
      m_CookieSize(source.m_CookieSize),
      m_CotanHalfSpotAngle(source.m_CotanHalfSpotAngle),
      m_InvCosHalfSpotAngle(source.m_InvCosHalfSpotAngle),
      m_RenderMode(source.m_RenderMode),
      m_Lightmapping(source.m_Lightmapping),
      m_HasCookie(source.m_HasCookie),
      m_DrawHalo(source.m_DrawHalo),
      m_ActuallyLightmapped(source.m_ActuallyLightmapped),
      m_Flare(source.m_Flare),
      m_Cookie(source.m_Cookie),
      m_Shadows(source.m_Shadows),
      m_GpuLight(source.m_GpuLight),
      m_FinalColor(source.m_FinalColor),
      m_LightToWorld(source.m_LightToWorld),
      m_WorldToLight(source.m_WorldToLight),
      m_Label(label)
{
    // The label is set before the copy below, so the lists' first allocations are already charged
    // to it.
    for (auto& list : m_CommandBuffers)
        list.set_memory_label(label);
    CopyCommandBuffersFrom(source);
}

SharedLightData::~SharedLightData()
{
    ClearCommandBuffers();
}

SharedLightData* SharedLightData::Create(MemLabelId label)
{
    // The object is built in place in memory from the labelled allocator, so a plain delete does
    // not match it. Clone works the same way.
    void* memory = ZAVEL_MALLOC(label, sizeof(SharedLightData));
    return new (memory) SharedLightData(label);
}

SharedLightData* SharedLightData::Clone(MemLabelId label) const
{
    void* memory = ZAVEL_MALLOC(label, sizeof(SharedLightData));
    return new (memory) SharedLightData(*this, label);
}

// Appends to the lists without clearing them first. A buffer whose duplicate comes back null is
// left out, so the copy may hold fewer buffers than the source.
void SharedLightData::CopyCommandBuffersFrom(const SharedLightData& source)
{
    for (int e = 0; e < kLightEventCount; ++e)
    {
        for (RenderingCommandBuffer* buffer : source.m_CommandBuffers[e])
        {
            // Without a duplicate hook no buffer could have been added; keep the lists honest anyway.
            RenderingCommandBuffer* copy = s_CommandBufferHooks.duplicate ? s_CommandBufferHooks.duplicate(buffer) : nullptr;
            if (copy)
                m_CommandBuffers[e].push_back(copy);
        }
    }
}

// Leaves the owner, the matrices, the GPU record and the command buffers as they are.
void SharedLightData::SetDefaultValues()
{
    m_Color = ColorRGBAf(1.0f, 1.0f, 1.0f, 1.0f);
    m_CullingMask = 0xFFFFFFFFu;
    m_Type = kLightPoint;
    m_Intensity = 1.0f;
    m_Range = 10.0f;
    m_SpotAngle = 30.0f;
    m_CookieSize = 10.0f;
    // These two match the 30 degree spot angle above: the cotangent of 15 degrees and one over its
    // cosine. Change them together with the angle.
    m_CotanHalfSpotAngle = 3.7320507f;
    m_InvCosHalfSpotAngle = 1.0352762f;
    m_RenderMode = kLightRenderModeAuto;
    m_Lightmapping = kLightmappingAuto;
    m_HasCookie = false;
    m_DrawHalo = false;
    m_ActuallyLightmapped = false;
    m_Flare = PPtr<Object>();
    m_Cookie = PPtr<Texture>();
    m_Shadows = ShadowSettings();
    m_FinalColor = ColorRGBAf(1.0f, 1.0f, 1.0f, 1.0f);
}

Texture* SharedLightData::GetCookie() const
{
    return m_Cookie.IsNull() ? nullptr : m_Cookie.Get();
}

void SharedLightData::CheckConsistency()
{
    if (Texture* cookie = GetCookie())
    {
        const bool isCube = cookie->GetDimension() == kTexDimCUBE;
        // Point lights take only cube cookies and the other types only non-cube ones. A mismatch
        // drops the cookie without a message, while a non-square spot cookie also logs an error.
        if ((m_Type == kLightPoint) != isCube)
            m_Cookie = PPtr<Texture>();
        else if (m_Type == kLightSpot && cookie->GetDataWidth() != cookie->GetDataHeight())
        {
            ErrorStringObject("Spotlight cookies must be square (width and height must be equal)", m_OwnerInstanceID);
            m_Cookie = PPtr<Texture>();
        }
    }

    m_Type = std::clamp(m_Type, 0, 3);

    const uint32_t bits = uint32_t(m_Lightmapping);
    if (bits != kLightmappingRealtimeOnly && bits != kLightmappingBakedOnly && bits != kLightmappingAuto)
        m_Lightmapping = kLightmappingAuto;

    // std::max/min keep NaN out: a NaN compares false and the bound wins.
    m_Range = std::max(0.0f, m_Range);
    // The limits keep the half angle between 0.5 and 89.5 degrees, so neither the sine nor the
    // cosine that Precalc divides by reaches zero.
    m_SpotAngle = std::min(179.0f, std::max(1.0f, m_SpotAngle));
    m_CookieSize = std::max(0.0f, m_CookieSize);
    m_Shadows.m_Bias = std::min(10.0f, std::max(0.0f, m_Shadows.m_Bias));
    m_Shadows.m_NormalBias = std::min(3.0f, std::max(0.0f, m_Shadows.m_NormalBias));
    // Must follow the range clamp. The lower limit is one hundredth of the range but at most 0.1:
    // range 5 gives 0.05 and range 20 gives 0.1.
    const float nearMin = std::min(0.01f * m_Range, 0.1f);
    m_Shadows.m_NearPlane = std::min(10.0f, std::max(nearMin, m_Shadows.m_NearPlane));
}

void SharedLightData::UpdateTransform(const Transform& transform)
{
    // ComputeGpuLightData copies the matrix's Z axis as a direction without normalising it, so
    // scale must not be in the matrix. The GPU record keeps the old placement until Precalc runs.
    SetTransform(transform.GetLocalToWorldMatrixNoScale(), transform.GetWorldToLocalMatrixNoScale());
}

void SharedLightData::SetTransform(const Matrix4x4f& lightToWorld, const Matrix4x4f& worldToLight)
{
    m_LightToWorld = lightToWorld;
    m_WorldToLight = worldToLight;
}

// Run this after changes to colour, intensity, range, angle, cookie, type or transform, since all
// of them feed the values stored here.
void SharedLightData::Precalc()
{
    m_HasCookie = GetCookie() != nullptr;

    // This colour is converted in both colour spaces, unlike the one in the GPU record. Intensity
    // is multiplied in before the conversion, so doubling it more than doubles the linear result.
    // Alpha is only scaled.
    m_FinalColor.r = GammaToLinearSpace(m_Color.r * m_Intensity);
    m_FinalColor.g = GammaToLinearSpace(m_Color.g * m_Intensity);
    m_FinalColor.b = GammaToLinearSpace(m_Color.b * m_Intensity);
    m_FinalColor.a = m_Color.a * m_Intensity;

    const float half = m_SpotAngle * 0.5f * kDegToRad;
    m_CotanHalfSpotAngle = std::cos(half) / std::sin(half);
    m_InvCosHalfSpotAngle = 1.0f / std::cos(half);

    ComputeGpuLightData(m_GpuLight);
}

void SharedLightData::ComputeGpuLightData(GpuLightData& out) const
{
    ColorRGBAf color = m_Color * m_Intensity;
    // Converts only in a linear project; in a gamma project the scaled colour goes out as
    // authored.
    if (GetActiveColorSpace() == 1)
    {
        color.r = GammaToLinearSpace(color.r);
        color.g = GammaToLinearSpace(color.g);
        color.b = GammaToLinearSpace(color.b);
    }
    out = GpuLightData();
    out.type = m_Type;
    out.color = color;
    out.range = m_Range;

    const Vector3f position = m_LightToWorld.GetPosition();
    const Vector3f forward = m_LightToWorld.GetAxisZ();
    // The factor for 1 / (1 + factor * squared distance). Range 10 gives 0.25, so at distance 10
    // the light is down to 1/26. A zero range gives 0 to avoid the division, which means no
    // falloff.
    const float attenuation = m_Range > 0.0f ? 25.0f / (m_Range * m_Range) : 0.0f;
    switch (m_Type)
    {
        case kLightSpot:
            out.position = Vector4f(position.x, position.y, position.z, 1.0f);
            out.spotDirection = Vector4f(forward.x, forward.y, forward.z, 0.0f);
            out.attenuation = attenuation;
            out.spotAngle = m_SpotAngle;
            break;
        case kLightDirectional:
            // With w at 0 the vector is a direction, here the light's Z axis, and not a point. The
            // spot angle of -1 marks a light without a cone, as it does for point lights.
            out.position = Vector4f(forward.x, forward.y, forward.z, 0.0f);
            out.spotDirection = Vector4f(1.0f, 0.0f, 0.0f, 0.0f);
            out.attenuation = 0.0f;
            out.spotAngle = -1.0f;
            break;
        case kLightPoint:
            out.position = Vector4f(position.x, position.y, position.z, 1.0f);
            out.spotDirection = Vector4f(1.0f, 0.0f, 0.0f, 0.0f);
            out.attenuation = attenuation;
            out.spotAngle = -1.0f;
            break;
        // Area lights carry only type, colour and range; the other fields keep the record's
        // defaults.
        case kLightArea:
            break;
        default:
            ErrorStringObject("Unsupported light type", m_OwnerInstanceID);
            break;
    }
}

int SharedLightData::GetShadowResolution() const
{
    // A resolution of -1 defers to the current quality level, or to 0 when there are no quality
    // settings.
    if (m_Shadows.m_Resolution != -1)
        return m_Shadows.m_Resolution;
    const QualitySettings* quality = GetQualitySettings();
    return quality ? quality->GetCurrent().shadowResolution : 0;
}

void SharedLightData::AddCommandBuffer(int event, RenderingCommandBuffer* buffer)
{
    if (event < 0 || event >= kLightEventCount || buffer == nullptr)
        return;
    // The list takes over the buffer and releases it on removal. Adding the same buffer twice
    // makes two entries, and each will be released.
    m_CommandBuffers[event].push_back(buffer);
}

bool SharedLightData::RemoveCommandBuffer(int event, RenderingCommandBuffer* buffer)
{
    if (event < 0 || event >= kLightEventCount)
        return false;
    auto& list = m_CommandBuffers[event];
    bool removed = false;
    // Removes every entry that matches, one release for each. Walking from the back keeps the
    // indices still to be visited valid after an erase.
    for (size_t i = list.size(); i-- > 0;)
    {
        if (list[i] != buffer)
            continue;
        if (s_CommandBufferHooks.release)
            s_CommandBufferHooks.release(list[i]);
        list.erase(list.begin() + i);
        removed = true;
    }
    return removed;
}

void SharedLightData::RemoveCommandBuffers(int event)
{
    if (event < 0 || event >= kLightEventCount)
        return;
    auto& list = m_CommandBuffers[event];
    // Without a release hook the entries are simply dropped. The list's storage is freed as well.
    if (s_CommandBufferHooks.release)
        for (RenderingCommandBuffer* buffer : list)
            s_CommandBufferHooks.release(buffer);
    list.clear_dealloc();
}

void SharedLightData::ClearCommandBuffers()
{
    for (int e = 0; e < kLightEventCount; ++e)
        RemoveCommandBuffers(e);
}

int SharedLightData::GetCommandBufferCount() const
{
    int count = 0;
    for (const auto& list : m_CommandBuffers)
        count += int(list.size());
    return count;
}

// Gives 1 at the light and 1/26 at the full range. The range must not be zero, as its square is a
// divisor.
float LightAttenuationForDistance(float squaredDistance, float range)
{
    return 1.0f / (1.0f + 25.0f * squaredDistance / (range * range));
}

// Takes squared distance over squared range and fades the curve to exactly 0 at the range, where
// the plain formula would still leave 1/26 and a visible edge.
float LightAttenuationFalloff(float x)
{
    const float a = 1.0f / (1.0f + 25.0f * x);
    if (x < 0.64000005f)
        return a;
    if (x > 1.0f)
        return 0.0f;
    // The fade starts at 0.8 of the range, whose square is 0.64, and falls linearly in x. At x =
    // 0.82 the factor is 0.5, so about 0.0465 becomes 0.023.
    return a * (1.0f + (x - 0.64000005f) / -0.35999995f);
}

// Directional and area lights pass regardless of their range, as only point and spot lights are
// tested.
bool IsLightExtentValid(const SharedLightData& light)
{
    if (light.m_Type == kLightPoint)
        return light.m_Range >= 1e-8f;
    if (light.m_Type == kLightSpot)
        return light.m_Range >= 0.001f && light.m_SpotAngle >= 0.001f;
    return true;
}

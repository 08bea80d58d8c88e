// A light's settings block: the one place the render loops (main thread), the culling and shadow
// jobs (workers) and the render thread read a light from. It is reference counted; the light
// component makes its block unique before changing it (copy on write), so a holder keeps seeing
// the settings it took a reference to. Only the main thread writes a block.
#pragma once

#include <cstdint>

#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Core/Utilities/WeakPtr.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Vector4.h"
#include "Runtime/Objects/PPtr.h"

class Texture;
class Transform;
class RenderingCommandBuffer;

// Stored and passed light types.
enum LightType
{
    kLightSpot = 0,
    kLightDirectional = 1,
    kLightPoint = 2,
    kLightArea = 3,
    kLightTypeCount = 4
};

enum LightRenderMode
{
    kLightRenderModeAuto = 0,
    kLightRenderModeImportant = 1,
    kLightRenderModeNotImportant = 2
};

// Baking mode bits of m_Lightmapping (exactly one is set).
enum LightmappingMode
{
    kLightmappingRealtimeOnly = 1,
    kLightmappingBakedOnly = 2,
    kLightmappingAuto = 4
};

enum LightShadows
{
    kShadowNone = 0,
    kShadowHard = 1,
    kShadowSoft = 2
};

// The points in a light's frame where attached command buffers run.
enum LightEvent
{
    kLightEventBeforeShadowMap = 0,
    kLightEventAfterShadowMap = 1,
    kLightEventBeforeScreenspaceMask = 2,
    kLightEventAfterScreenspaceMask = 3,
    kLightEventCount = 4
};

// Serialized as "ShadowSettings" (24 bytes).
struct ShadowSettings
{
    int32_t m_Type = kShadowNone;
    int32_t m_Resolution = -1;   // -1: the current quality level's
    float m_Strength = 1.0f;
    float m_Bias = 0.05f;        // [0, 10]
    float m_NormalBias = 0.4f;   // [0, 3]
    float m_NearPlane = 0.2f;    // [min(range * 0.01, 0.1), 10], world units

    static const char* GetTypeString() { return "ShadowSettings"; }
    template<class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(m_Type, "m_Type", 0x800);
        transfer.Transfer(m_Resolution, "m_Resolution");
        transfer.Transfer(m_Strength, "m_Strength");
        transfer.Transfer(m_Bias, "m_Bias");
        transfer.Transfer(m_NormalBias, "m_NormalBias");
        transfer.Transfer(m_NearPlane, "m_NearPlane");
    }
};

// What shaders read of one light, rebuilt on every Precalc so per-object setup only copies it.
struct GpuLightData
{
    Vector4f position;       // spot/point: world position, w 1; directional: forward axis, w 0
    Vector4f spotDirection;  // spot: forward axis, w 0; others (1, 0, 0, 0)
    ColorRGBAf color;        // colour x intensity; rgb linear when rendering is linear
    float range = 0.0f;
    float attenuation = 0.0f; // 25 / range^2 for spot and point, 0 for directional
    float spotAngle = -1.0f;  // degrees for spot lights, else -1
    int32_t type = kLightPoint;
};

// The class that owns command buffers installs how one is duplicated and released, so a block
// copy can deep-copy its lists (the lists stay empty until such a class adds to them).
struct LightCommandBufferHooks
{
    RenderingCommandBuffer* (*duplicate)(RenderingCommandBuffer* buffer) = nullptr;
    void (*release)(RenderingCommandBuffer* buffer) = nullptr;
};
void SetLightCommandBufferHooks(const LightCommandBufferHooks& hooks);
const LightCommandBufferHooks& GetLightCommandBufferHooks();

class SharedLightData : public ThreadSharedObject
{
public:
    // Defaults of the table; matrices identity, four empty event lists.
    explicit SharedLightData(MemLabelId label);
    // Copies every field; command buffers are duplicated through the installed hooks.
    SharedLightData(const SharedLightData& source, MemLabelId label);
    ~SharedLightData() override;

    static SharedLightData* Create(MemLabelId label);
    SharedLightData* Clone(MemLabelId label) const;
    // Drops one reference; the last frees the block under the label it was made with.
    void Release() { ThreadSharedObject::Release(m_Label); }
    MemLabelId GetMemoryLabel() const { return m_Label; }

    // Resets every settings field to its default, m_ActuallyLightmapped included; the owner id
    // and the transform stay.
    void SetDefaultValues();
    // Clamps the settings into their valid ranges and drops a cookie of the wrong kind.
    void CheckConsistency();
    // Light-to-world from the transform's world position and rotation (scale ignored).
    void UpdateTransform(const Transform& transform);
    void SetTransform(const Matrix4x4f& lightToWorld, const Matrix4x4f& worldToLight);
    // Recomputes the derived values: has cookie, linear colour, spot terms, GPU record.
    void Precalc();
    // Fills a GPU record from the settings and matrices; reports an unsupported type.
    void ComputeGpuLightData(GpuLightData& out) const;
    // m_Resolution unless -1, else the current quality level's shadow resolution.
    int GetShadowResolution() const;

    Texture* GetCookie() const;
    Vector3f GetPosition() const { return m_LightToWorld.GetPosition(); }
    Vector3f GetForward() const { return m_LightToWorld.GetAxisZ(); }

    // Command buffers by event. The block takes over the reference it is given.
    void AddCommandBuffer(int event, RenderingCommandBuffer* buffer);
    // Removes every occurrence of the buffer from the event's list; true when one was there.
    bool RemoveCommandBuffer(int event, RenderingCommandBuffer* buffer);
    void RemoveCommandBuffers(int event);
    void ClearCommandBuffers();
    const dynamic_array<RenderingCommandBuffer*>& GetCommandBuffers(int event) const { return m_CommandBuffers[event]; }
    int GetCommandBufferCount() const;

    int32_t m_OwnerInstanceID = 0;
    ColorRGBAf m_Color{1.0f, 1.0f, 1.0f, 1.0f};
    uint32_t m_CullingMask = 0xFFFFFFFFu;
    int32_t m_Type = kLightPoint;
    float m_Intensity = 1.0f;
    float m_Range = 10.0f;
    float m_SpotAngle = 30.0f;     // full cone, degrees
    float m_CookieSize = 10.0f;    // world size of a directional cookie
    float m_CotanHalfSpotAngle = 3.7320507f;
    float m_InvCosHalfSpotAngle = 1.0352762f;
    int32_t m_RenderMode = kLightRenderModeAuto;
    int32_t m_Lightmapping = kLightmappingAuto;
    bool m_HasCookie = false;
    bool m_DrawHalo = false;
    bool m_ActuallyLightmapped = false;
    PPtr<Object> m_Flare;
    PPtr<Texture> m_Cookie;
    ShadowSettings m_Shadows;
    GpuLightData m_GpuLight;
    ColorRGBAf m_FinalColor{1.0f, 1.0f, 1.0f, 1.0f}; // linear colour x intensity
    Matrix4x4f m_LightToWorld;
    Matrix4x4f m_WorldToLight;

private:
    void CopyCommandBuffersFrom(const SharedLightData& source);

    MemLabelId m_Label;
    dynamic_array<RenderingCommandBuffer*> m_CommandBuffers[kLightEventCount];
};

// 1 / (1 + 25 d^2 / range^2): the engine's distance attenuation.
float LightAttenuationForDistance(float squaredDistance, float range);
// The attenuation curve at x = d^2 / range^2, brought down linearly to 0 between 0.64 and 1.
float LightAttenuationFalloff(float x);
// A light whose extent is too small to light anything is skipped by culling.
bool IsLightExtentValid(const SharedLightData& light);

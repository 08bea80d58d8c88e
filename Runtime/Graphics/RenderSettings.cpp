/*
 * Turns a scene's fog, ambient, halo and reflection settings into global shader state: built-in
 * vectors on the device, and keywords and textures in the default pass context. Apply pushes the
 * whole set when the active scene changes or when the settings in the manager slot finish loading;
 * the setters store a value and push just the fog or the ambient probe again. Work that belongs to
 * lights and reflections goes through two hook tables, and a hook that is not installed is
 * skipped. The script calls at the end reach the settings through GetRenderSettings, which can
 * return null.
 */
#include "Runtime/Graphics/RenderSettings.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "Runtime/Core/Callbacks/CallbackArray.h"
#include "Runtime/GfxDevice/BuiltinShaderParams.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Loading/BuiltinResourceManager.h"
#include "Runtime/Loading/PlayerSettings.h"
#include "Runtime/Math/ColorSpace.h"
#include "Runtime/Objects/ClassRegistry.h"
#include "Runtime/Objects/TransferEntryPoints.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/Serialization/SafeReadTransfer.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Shaders/MaterialObject.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"
#include "Runtime/Textures/BuiltinTextures.h"
#include "Runtime/Textures/Cubemap.h"
#include "Runtime/Textures/Texture2D.h"

ZAVEL_IMPLEMENT_CLASS(RenderSettings)
ZAVEL_IMPLEMENT_TRANSFER_ENTRY_POINTS(RenderSettings)

struct RuntimeScene;

namespace
{
// Both tables start empty, so each hook is tested for null before it is called.
RenderSettingsHooks s_Hooks;
SunLightHooks s_SunHooks;

// Keywords "FOG_LINEAR", "FOG_EXP", "FOG_EXP2" of the built-in keyword list.
const int kFogKeywords[3] = {20, 21, 22};

bool IsLinear() { return GetActiveColorSpace() == 1; }

// Alpha is not a colour channel and passes through unconverted.
ColorRGBAf ToLinearRGB(const ColorRGBAf& c)
{
    return ColorRGBAf(GammaToLinearSpace(c.r), GammaToLinearSpace(c.g), GammaToLinearSpace(c.b), c.a);
}

// Without a device, or for a name the device does not know, the value is dropped silently. It is
// not kept for later, so it takes another push, such as Apply, once the device exists.
void SetBuiltinVector(const char* name, float x, float y, float z, float w)
{
    GfxDevice* device = GetUncheckedGfxDevice();
    int index;
    if (device == nullptr || !FindBuiltinVector(name, index))
        return;
    float* v = device->GetBuiltinParamValues().vectors[index];
    v[0] = x; v[1] = y; v[2] = z; v[3] = w;
}
void SetBuiltinVector(const char* name, const ColorRGBAf& c) { SetBuiltinVector(name, c.r, c.g, c.b, c.a); }
void SetBuiltinVector(const char* name, float all) { SetBuiltinVector(name, all, all, all, all); }

void SetGlobalTexture(const char* name, int textureID)
{
    Shaders::GetDefaultPassContext().properties.SetTextureIDAndDimension(ShaderPropertyID(name), textureID, kTexDim2D);
}

// The two scenes passed in are ignored: what gets applied is whatever the manager slot holds at
// the time of the call.
void ApplyActiveRenderSettings(RuntimeScene*, RuntimeScene*)
{
    if (RenderSettings* settings = GetRenderSettings())
        settings->Apply();
}
} // namespace

// The whole table is replaced, so hooks left null in the argument are uninstalled. Nothing is
// pushed here; a new hook takes effect the next time the code that uses it runs.
void SetRenderSettingsHooks(const RenderSettingsHooks& hooks) { s_Hooks = hooks; }
void SetSunLightHooks(const SunLightHooks& hooks) { s_SunHooks = hooks; }

const SharedLightData* GetLightDataOf(const Light* light)
{
    return light != nullptr && s_SunHooks.lightData != nullptr ? s_SunHooks.lightData(*light) : nullptr;
}

// The index must be 0 to 26 and is not checked. One-digit indices are padded with a space, which
// is part of the name. The strings are static, so the pointer stays valid.
const char* SphericalHarmonicsL2Transfer::CoefficientName(int i)
{
    static const char* const kNames[27] = {
        "sh[ 0]", "sh[ 1]", "sh[ 2]", "sh[ 3]", "sh[ 4]", "sh[ 5]", "sh[ 6]", "sh[ 7]", "sh[ 8]",
        "sh[ 9]", "sh[10]", "sh[11]", "sh[12]", "sh[13]", "sh[14]", "sh[15]", "sh[16]", "sh[17]",
        "sh[18]", "sh[19]", "sh[20]", "sh[21]", "sh[22]", "sh[23]", "sh[24]", "sh[25]", "sh[26]"};
    return kNames[i];
}

RenderSettings::RenderSettings(MemLabelId label) : LevelGameManager(label)
{
    // Objects may be made on the loading thread: the spot cookie is looked up by
    // SetDefaultValues and Apply on the main thread, not here.
    m_AmbientProbe.SetZero();
    SetPlainDefaults();
}

// The cookie lookup has to follow SetPlainDefaults, which clears m_SpotCookie.
void RenderSettings::SetDefaultValues()
{
    SetPlainDefaults();
    Object* soft = GetBuiltinResourceManager().GetResource(Texture2D::kClassID, "Soft.psd");
    m_SpotCookie = PPtr<Texture2D>(soft ? soft->GetInstanceID() : 0);
}

// Touches no other object or manager, which is what lets the constructor call it off the main
// thread. The skybox material, the sun, the stored ambient probe and the generated reflection are
// left alone, so this is not a full reset.
void RenderSettings::SetPlainDefaults()
{
    m_Fog = false;
    m_FogMode = 3;
    m_FogColor = ColorRGBAf(0.5f, 0.5f, 0.5f, 1.0f);
    m_LinearFogStart = 0.0f;
    m_LinearFogEnd = 300.0f;
    m_FogDensity = 0.01f;
    m_AmbientSkyColor = ColorRGBAf(0.212f, 0.227f, 0.259f, 1.0f);
    m_AmbientEquatorColor = ColorRGBAf(0.114f, 0.125f, 0.133f, 1.0f);
    m_AmbientGroundColor = ColorRGBAf(0.047f, 0.043f, 0.035f, 1.0f);
    m_AmbientIntensity = 1.0f;
    m_AmbientMode = 0;
    m_HaloStrength = 0.5f;
    m_FlareStrength = 1.0f;
    m_FlareFadeSpeed = 3.0f;
    m_SpotCookie = PPtr<Texture2D>();
    m_HaloTexture = PPtr<Texture2D>();
    m_DefaultReflectionMode = 0;
    m_DefaultReflectionResolution = 128;
    m_ReflectionBounces = 1;
    m_ReflectionIntensity = 1.0f;
    m_CustomReflection = PPtr<Cubemap>();
}

void RenderSettings::CheckConsistency()
{
    m_FogDensity = std::clamp(m_FogDensity, 0.0f, 1.0f);
    m_HaloStrength = std::clamp(m_HaloStrength, 0.0f, 1.0f);
    m_DefaultReflectionResolution = std::max(m_DefaultReflectionResolution, 2);
    // Keeps the linear range from being empty or reversed: start 50 with end 20 becomes end 50.01.
    // The start is the value that is trusted, and the end moves.
    m_LinearFogEnd = std::max(m_LinearFogEnd, m_LinearFogStart + 0.01f);
    m_ReflectionBounces = std::clamp(m_ReflectionBounces, 1, 5);
}

// The steps run from the oldest version to the newest and build on each other: data of version 1
// passes through all three, so the mode set by the first step decides what the later ones do.
void RenderSettings::ConvertOldVersion(int storedVersionAtMost, const ColorRGBAf* oldAmbientLight)
{
    if (storedVersionAtMost <= 1 && oldAmbientLight)
    {
        // The oldest data had a single ambient colour; it goes into all three slots, and mode 3
        // makes UpdateAmbientProbe treat it as flat.
        m_AmbientSkyColor = m_AmbientEquatorColor = m_AmbientGroundColor = *oldAmbientLight;
        m_AmbientMode = 3;
    }
    // Flat ambient reads the sky colour, so for these versions the equator colour is moved there.
    // After the step above this changes nothing, as the colours are already equal.
    if (storedVersionAtMost <= 4 && m_AmbientMode == 3)
        m_AmbientSkyColor = m_AmbientEquatorColor;
    if (storedVersionAtMost <= 5)
    {
        // UpdateAmbientProbe multiplies the intensity in before it converts to linear, so the
        // stored factor has to be a gamma-space one. An intensity of 1 stays 1.
        if (m_AmbientMode != 1 && IsLinear())
            m_AmbientIntensity = LinearToGammaSpace(m_AmbientIntensity);
        m_ReflectionIntensity = LinearToGammaSpace(m_ReflectionIntensity);
    }
}

void RenderSettings::PostLoadActivate(int mode)
{
    Super::PostLoadActivate(mode);
    // Settings that are loaded but not in the manager slot must not overwrite the globals of those
    // that are; they are applied once their scene becomes the active one.
    if (mode == 0 && GetManagerRegistry().Get(kRenderSettingsSlot) == this)
        Apply();
}

void RenderSettings::Apply()
{
    if (s_Hooks.attenuationTextureID)
        SetGlobalTexture("_LightTextureB0", s_Hooks.attenuationTextureID());
    // The constructor leaves the cookie empty, so it is filled in here. If the lookup fails the id
    // stays 0 and the next Apply tries again.
    if (m_SpotCookie.Get() == nullptr)
    {
        Object* soft = GetBuiltinResourceManager().GetResource(Texture2D::kClassID, "Soft.psd");
        m_SpotCookie = PPtr<Texture2D>(soft ? soft->GetInstanceID() : 0);
    }
    UpdateAmbientProbe();
    UpdateFog();
    UpdateHaloTexture();
    if (s_Hooks.setupLightHalosAndFlares)
        s_Hooks.setupLightHalosAndFlares(0);
    if (s_Hooks.setDefaultReflection)
    {
        // Mode 0 takes the reflection generated from the skybox, other modes the custom cubemap.
        // The instance id is passed on without resolving the reference.
        const PPtr<Cubemap>& reflection = m_DefaultReflectionMode == 0 ? m_GeneratedSkyboxReflection : m_CustomReflection;
        s_Hooks.setDefaultReflection(reflection.GetInstanceID(), m_ReflectionIntensity);
    }
}

void RenderSettings::UpdateAmbientProbe()
{
    // The stored probe is used as it is for mode 4, and for mode 0 when there is a skybox
    // material. It is copied without applying m_AmbientIntensity. Mode 0 without a skybox falls
    // through to the flat case below.
    if (m_AmbientMode == 4 || (m_AmbientMode == 0 && m_SkyboxMaterial.Get() != nullptr))
    {
        m_AmbientProbeInUse = m_AmbientProbe;
        return;
    }
    auto scaled = [&](const ColorRGBAf& c) {
        const ColorRGBAf s = c * m_AmbientIntensity;
        return ToLinearRGB(s);
    };
    const ColorRGBAf sky = scaled(m_AmbientSkyColor);
    const bool flat = m_AmbientMode == 0 || m_AmbientMode == 3;
    const ColorRGBAf top = sky;
    const ColorRGBAf middle = flat ? sky : scaled(m_AmbientEquatorColor);
    const ColorRGBAf bottom = flat ? sky : scaled(m_AmbientGroundColor);
    auto minus = [](const ColorRGBAf& a, const ColorRGBAf& b) { return ColorRGBAf(a.r - b.r, a.g - b.g, a.b - b.b, a.a - b.a); };
    m_AmbientProbeInUse.SetZero();
    // The middle colour is added from every direction, then one light from above and one from
    // below add their difference to it. A difference may be negative: with the default colours the
    // ground is darker than the equator (red 0.047 against 0.114), so the lower light takes light
    // away. In the flat case both differences are zero and the constant part remains.
    m_AmbientProbeInUse.AddAmbient(middle);
    m_AmbientProbeInUse.AddDirectionalLight(Vector3f(0, 1, 0), minus(top, middle));
    m_AmbientProbeInUse.AddDirectionalLight(Vector3f(0, -1, 0), minus(bottom, middle));
}

void RenderSettings::UpdateFog()
{
    const int mode = m_Fog ? m_FogMode : 0;
    if (mode == 0)
    {
        // Fog that is off still gets values: a far range and zero parameters, so nothing of the
        // previous scene's fog is left in the vectors.
        SetBuiltinVector("zavel_FogStart", 10000.0f);
        SetBuiltinVector("zavel_FogEnd", 20000.0f);
        SetBuiltinVector("zavel_FogDensity", 0.0f);
        SetBuiltinVector("zavel_FogParams", 0.0f);
    }
    else
    {
        SetBuiltinVector("zavel_FogStart", m_LinearFogStart);
        SetBuiltinVector("zavel_FogEnd", m_LinearFogEnd);
        SetBuiltinVector("zavel_FogDensity", m_FogDensity);
        float z = 0.0f, w = 0.0f;
        const float diff = m_LinearFogEnd - m_LinearFogStart;
        // The setters do not run CheckConsistency, so an empty range can arrive here and must not
        // be divided by. The two values form a line, z * distance + w, that falls from 1 at the
        // start to 0 at the end: for 100 to 300, z is -0.005 and w is 1.5, which gives 0.5 at
        // distance 200.
        if (mode == 1 && std::fabs(diff) > 1e-4f)
        {
            z = -1.0f / diff;
            w = m_LinearFogEnd / diff;
        }
        SetBuiltinVector("zavel_FogParams", m_FogDensity * 1.2011224f, m_FogDensity * 1.442695f, z, w);
    }
    SetBuiltinVector("zavel_FogColor", IsLinear() ? ToLinearRGB(m_FogColor) : m_FogColor);
    ShaderKeywordSet& keywords = Shaders::GetDefaultPassContext().keywords;
    // Clearing the three keywords first keeps at most one enabled after a mode change. Mode 3 then
    // enables the third entry; a mode outside 1 to 3 enables none.
    for (int k : kFogKeywords)
        keywords.Disable(k);
    if (mode >= 1 && mode <= 3)
        keywords.Enable(kFogKeywords[mode - 1]);
}

// The scene's own halo texture wins over the built-in one; with neither, texture id 0 is set.
void RenderSettings::UpdateHaloTexture()
{
    int id = 0;
    if (Texture2D* halo = m_HaloTexture.Get())
        id = halo->GetTextureID();
    else if (Texture2D* builtin = BuiltinTextures::GetHaloTexture())
        id = builtin->GetTextureID();
    SetGlobalTexture("_HaloFalloff", id);
}

// The halving comes after the conversion to linear, so it halves the final value and not the
// gamma-space colour.
ColorRGBAf RenderSettings::GetLegacyAmbient() const
{
    ColorRGBAf c = m_AmbientSkyColor * m_AmbientIntensity;
    if (IsLinear())
        c = ToLinearRGB(c);
    return c * 0.5f;
}

// Writes the ambient colours as plain vectors, apart from the probe that UpdateAmbientProbe
// builds, and returns the halved colour it stored first.
ColorRGBAf RenderSettings::SetupAmbientGlobals() const
{
    const ColorRGBAf legacy = GetLegacyAmbient();
    SetBuiltinVector("glstate_lightmodel_ambient", legacy);
    const bool linear = IsLinear();
    auto scaled = [&](const ColorRGBAf& c) {
        const ColorRGBAf s = c * m_AmbientIntensity;
        return linear ? ToLinearRGB(s) : s;
    };
    SetBuiltinVector("zavel_AmbientSky", scaled(m_AmbientSkyColor));
    SetBuiltinVector("zavel_AmbientEquator", scaled(m_AmbientEquatorColor));
    SetBuiltinVector("zavel_AmbientGround", scaled(m_AmbientGroundColor));
    return legacy;
}

Material* RenderSettings::GetSkyboxMaterial() const { return m_SkyboxMaterial.Get(); }

Texture2D* RenderSettings::GetSpotCookie() const { return m_SpotCookie.Get(); }

// The sun chosen in the settings comes first. If none is set, or the object is not a light, the
// light picked by findMainLight is used. Both are resolved by instance id, which may load the
// object. Null without the asLight hook, since nothing else here can turn an object into a light.
Light* RenderSettings::GetSun() const
{
    if (s_SunHooks.asLight == nullptr)
        return nullptr;
    if (m_Sun.GetInstanceID() != 0)
        if (Light* sun = s_SunHooks.asLight(Object::FindOrLoadByInstanceID(m_Sun.GetInstanceID())))
            return sun;
    const int32_t chosen = s_Hooks.findMainLight ? s_Hooks.findMainLight() : 0;
    return chosen != 0 ? s_SunHooks.asLight(Object::FindOrLoadByInstanceID(chosen)) : nullptr;
}

// 0 means no fog and values near 1 mean full fog. With density 0.01 at distance 100 the exponent
// is -1, which gives about 0.63.
float RenderSettings::CalcFogFactor(float distance) const
{
    if (!m_Fog)
        return 0.0f;
    const float d = m_FogDensity;
    return 1.0f - std::exp(-(d * d * distance * distance));
}

// The value is stored before the push, because the update reads the fields. Each fog setter sends
// the complete fog state, not just the value that changed. The values go to the global state at
// once, whether or not these settings are in the manager slot.
void RenderSettings::SetFogColor(const ColorRGBAf& color) { m_FogColor = color; UpdateFog(); }
void RenderSettings::SetUseFog(bool fog) { m_Fog = fog; UpdateFog(); }
void RenderSettings::SetLinearFogStart(float start) { m_LinearFogStart = start; UpdateFog(); }
void RenderSettings::SetLinearFogEnd(float end) { m_LinearFogEnd = end; UpdateFog(); }
void RenderSettings::SetAmbientSkyColor(const ColorRGBAf& color) { m_AmbientSkyColor = color; UpdateAmbientProbe(); }

RenderSettings* GetRenderSettings()
{
    Object* o = GetManagerRegistry().Get(kRenderSettingsSlot);
    // The cast below needs exactly this class: an object of another class in the slot counts as no
    // settings.
    if (o == nullptr || o->GetDynamicClassID() != RenderSettings::kClassID)
        return nullptr;
    return static_cast<RenderSettings*>(o);
}

namespace
{
void InitializeRenderSettingsClass()
{
    RegisterRenamedField("RenderSettings", "m_Ambient", "m_AmbientLight");
    RegisterRenamedField("RenderSettings", "m_AmbientSkyboxAmount", "m_AmbientIntensity");
    CallbackArray& changed = GetEngineCallbacks()[kCallbackActiveSceneChanged];
    // The check keeps a repeated initialisation from registering the callback twice, which would
    // apply the settings twice per scene change.
    if (!changed.ContainsTyped(&ApplyActiveRenderSettings))
        changed.RegisterTyped(&ApplyActiveRenderSettings);
}
} // namespace

void QueueRenderSettingsClassRegistrations()
{
    ClassRegistry::QueueRegistration(RenderSettings::kClassID, &RenderSettings::RegisterClass, &InitializeRenderSettingsClass, nullptr, nullptr);
}

// ---------------------------------------------------------------------------------------------
// [managed class ZavelEngine.RenderSettings] Every call works on the active scene's settings;
// without one reads give zero and writes are ignored.

namespace
{
void Icall_get_fogColor(ColorRGBAf* out)
{
    const RenderSettings* s = GetRenderSettings();
    *out = s ? s->m_FogColor : ColorRGBAf();
}
void Icall_set_fogColor(const ColorRGBAf* value)
{
    if (RenderSettings* s = GetRenderSettings())
        s->SetFogColor(*value);
}
float Icall_get_fogStartDistance()
{
    const RenderSettings* s = GetRenderSettings();
    return s ? s->m_LinearFogStart : 0.0f;
}
void Icall_set_fogStartDistance(float value)
{
    if (RenderSettings* s = GetRenderSettings())
        s->SetLinearFogStart(value);
}
float Icall_get_fogEndDistance()
{
    const RenderSettings* s = GetRenderSettings();
    return s ? s->m_LinearFogEnd : 0.0f;
}
void Icall_set_fogEndDistance(float value)
{
    if (RenderSettings* s = GetRenderSettings())
        s->SetLinearFogEnd(value);
}
void Icall_get_ambientLight(ColorRGBAf* out)
{
    const RenderSettings* s = GetRenderSettings();
    *out = s ? s->m_AmbientSkyColor : ColorRGBAf();
}
// Changes the sky colour alone. In flat ambient that is the whole probe; with separate equator and
// ground colours those two keep their values.
void Icall_set_ambientLight(const ColorRGBAf* value)
{
    if (RenderSettings* s = GetRenderSettings())
        s->SetAmbientSkyColor(*value);
}
// The cast erases the signature, so the compiler cannot check a function against its managed
// declaration; a change to one must be made in the other too.
template<class F> const void* Fn(F f) { return reinterpret_cast<const void*>(f); }
} // namespace

void RegisterRenderSettingsInternalCalls()
{
    struct Entry { const char* name; const void* fn; };
    // The INTERNAL_ names are the calls that pass a colour through a pointer; the plain names pass
    // a float by value.
    const Entry entries[] = {
        {"ZavelEngine.RenderSettings::INTERNAL_get_fogColor", Fn(&Icall_get_fogColor)},
        {"ZavelEngine.RenderSettings::INTERNAL_set_fogColor", Fn(&Icall_set_fogColor)},
        {"ZavelEngine.RenderSettings::get_fogStartDistance", Fn(&Icall_get_fogStartDistance)},
        {"ZavelEngine.RenderSettings::set_fogStartDistance", Fn(&Icall_set_fogStartDistance)},
        {"ZavelEngine.RenderSettings::get_fogEndDistance", Fn(&Icall_get_fogEndDistance)},
        {"ZavelEngine.RenderSettings::set_fogEndDistance", Fn(&Icall_set_fogEndDistance)},
        {"ZavelEngine.RenderSettings::INTERNAL_get_ambientLight", Fn(&Icall_get_ambientLight)},
        {"ZavelEngine.RenderSettings::INTERNAL_set_ambientLight", Fn(&Icall_set_ambientLight)},
    };
    for (const Entry& e : entries)
        Scripting::RegisterInternalCall(e.name, e.fn);
}

/*
 * Turns a renderer's two lightmap indices into shader keywords and built-in texture slots, and
 * picks its probe or ambient lighting. ApplyRendererLightmaps reads the texture id tables of
 * LightmapSettings and sets one keyword in each of three groups. The decode vectors go to a
 * property sheet through two property ids that are renewed when the property registry's generation
 * changes. GetLightProbeOrAmbient tries ComputeLightProbe first and falls back to the ambient
 * coefficients.
 */
#include "Runtime/Lighting/LightmapBindings.h"

#include "Runtime/GfxDevice/BuiltinShaderParams.h"
#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/Lighting/LightmapSettings.h"
#include "Runtime/Lighting/SphericalHarmonicsData.h"
#include "Runtime/Objects/Transform.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Shaders/Quarnelle/RuntimeShader.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Shaders/ShaderKeywords.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"
#include "Runtime/Textures/ImagePixels.h"
#include "Runtime/Textures/Texture2D.h"

namespace
{
// A name without a built-in slot, or with an index outside the texture array, is dropped silently
// and the values stay as they were.
void BindTexture(BuiltinParamValues& values, const char* name, int32_t textureID)
{
    int index = -1;
    if (!FindBuiltinTexture(name, index) || index < 0 || index >= kBuiltinTextureCount)
        return;
    values.textures[index].textureID = textureID;
    values.textures[index].dimension = kTexDim2D;
}

// Clears the whole group before enabling `on`, so that one keyword of it is left set. This needs
// each group's bits to be contiguous in LightmapKeyword, such as 15 to 17 for the directional
// group.
void SetOne(ShaderKeywordSet& k, int first, int last, int on)
{
    for (int bit = first; bit <= last; ++bit)
        k.Disable(bit);
    k.Enable(on);
}
}

Vector4f GetLightmapDecodeValues(const LightmapSettings& settings, int activeColorSpace)
{
    const auto& lightmaps = settings.GetLightmaps();
    // The first lightmap speaks for the whole table: its format and colour space choose the decode
    // values that are used for every index.
    if (!lightmaps.empty() && !lightmaps[0].m_Lightmap.IsNull())
        if (const Texture2D* t = lightmaps[0].m_Lightmap.Get())
            return Textures::GetTextureHDRDecodeValues(t->GetLightmapFormat(), activeColorSpace == 1 && t->GetColorSpace() != 0);
    // With no lightmaps, or when the first one has no texture, the values of format 0 are used, so
    // the shader property still gets a defined vector.
    return Textures::GetTextureHDRDecodeValues(0, false);
}

Vector4f GetDynamicLightmapDecodeValues(int activeColorSpace)
{
    // The second component is 1/2.2 in colour space 0 and 1 in any other.
    return Vector4f(5.0f, activeColorSpace == 0 ? 0.45454547f : 1.0f, 0.0f, 0.0f);
}

void ApplyRendererLightmaps(const LightmapSettings& settings, uint32_t baked, uint32_t realtime, ShaderKeywordSet& keywords,
                            BuiltinParamValues& values)
{
    // The mode belongs to the settings, not to the renderer. It selects the directional keyword
    // and decides which real-time textures are bound.
    const int mode = settings.GetLightmapsMode();
    // The directional group is off when the renderer has neither kind of lightmap. With one of
    // them, mode 2 gives separate, mode 1 combined and any other mode off.
    if (baked >= kLightmapIndexReserved && realtime == kLightmapIndexNone)
        SetOne(keywords, kKeywordDirLightmapOff, kKeywordDirLightmapSeparate, kKeywordDirLightmapOff);
    else
        SetOne(keywords, kKeywordDirLightmapOff, kKeywordDirLightmapSeparate,
               mode == 2 ? kKeywordDirLightmapSeparate : mode == 1 ? kKeywordDirLightmapCombined : kKeywordDirLightmapOff);

    if (baked > kLightmapIndexMaxReal)
        SetOne(keywords, kKeywordLightmapOff, kKeywordLightmapOn, kKeywordLightmapOff);
    else
    {
        // Past the test above, `baked` is a real index and can be used to look up the id table.
        // Slots of a group that is off are not written and keep their earlier ids.
        SetOne(keywords, kKeywordLightmapOff, kKeywordLightmapOn, kKeywordLightmapOn);
        const LightmapSettings::TexturePair& pair = settings.GetLightmapTextureIDs(baked);
        BindTexture(values, "zavel_Lightmap", pair.lightmap);
        BindTexture(values, "zavel_LightmapInd", pair.indirect);
    }

    if (realtime == kLightmapIndexNone)
        SetOne(keywords, kKeywordDynamicLightmapOff, kKeywordDynamicLightmapOn, kKeywordDynamicLightmapOff);
    else
    {
        SetOne(keywords, kKeywordDynamicLightmapOff, kKeywordDynamicLightmapOn, kKeywordDynamicLightmapOn);
        const LightmapSettings::TextureTriple& triple = settings.GetRealtimeLightmapTextureIDs(realtime);
        BindTexture(values, "zavel_DynamicLightmap", triple.output);
        // Directionality is bound in every mode but 0, the normal texture in mode 2 alone.
        if (mode != 0)
            BindTexture(values, "zavel_DynamicDirectionality", triple.directionality);
        if (mode == 2)
            BindTexture(values, "zavel_DynamicNormal", triple.normal);
    }
}

bool UsesLightProbes(int probeUsage, uint32_t baked, uint32_t realtime, bool hasTetrahedra, bool hasProbePositions)
{
    if (baked < kLightmapIndexReserved || realtime < kLightmapIndexReserved)
        return false;
    return (probeUsage == 1 && hasTetrahedra) || (probeUsage == 2 && hasProbePositions);
}

namespace
{
// Main thread: set at start-up, again when the property registry was made anew.
FastPropertyName s_LightmapHDR, s_DynamicLightmapHDR;
// The registry generation that the two ids were taken from. Ids from another generation must not
// be used.
uint32_t s_LightmapHDRGeneration = 0;
}

void LightmapShaderPropertiesInit()
{
    // Before the registry exists the requests wait in its queue and fill the ids when it starts.
    FastPropertyName::Init(s_LightmapHDR, "zavel_Lightmap_HDR");
    FastPropertyName::Init(s_DynamicLightmapHDR, "zavel_DynamicLightmap_HDR");
    s_LightmapHDRGeneration = FastPropertyName::RegistryGeneration();
}

void SetLightmapDecodeProperties(const LightmapSettings& settings, int activeColorSpace, Shaders::ShaderPropertySheet& properties)
{
    // Runs at each call because the registry can be remade after start-up. A changed generation
    // makes both ids stale even while they still look valid.
    if (!s_LightmapHDR.IsValid() || !s_DynamicLightmapHDR.IsValid() || s_LightmapHDRGeneration != FastPropertyName::RegistryGeneration())
        LightmapShaderPropertiesInit();
    const FastPropertyName& kLightmapHDR = s_LightmapHDR;
    const FastPropertyName& kDynamicLightmapHDR = s_DynamicLightmapHDR;
    const Vector4f baked = GetLightmapDecodeValues(settings, activeColorSpace);
    const Vector4f realtime = GetDynamicLightmapDecodeValues(activeColorSpace);
    properties.SetVector(kLightmapHDR, Shaders::Vector4f{baked.x, baked.y, baked.z, baked.w}, false);
    properties.SetVector(kDynamicLightmapHDR, Shaders::Vector4f{realtime.x, realtime.y, realtime.z, realtime.w}, false);
}

int FindReplacementSubShader(const Shader& shader, const Shader* replacement, int tag, int tagValue)
{
    if (replacement == nullptr)
        return shader.GetActiveSubShaderIndex();
    if (tag < 0)
        return 0;
    // A negative value means matching the object's own shader: the value is read from its active
    // sub-shader. If that lacks the tag there is nothing to match, and the result is -1.
    if (tagValue < 0)
    {
        const Quarnelle::RuntimeShader* runtime = shader.GetRuntime();
        if (runtime == nullptr || runtime->GetSubShaderCount() == 0)
            return -1;
        const Quarnelle::TagMap& tags = runtime->GetActiveSubShader().tags;
        const auto it = tags.find(tag);
        if (it == tags.end())
            return -1;
        tagValue = it->second;
    }
    return replacement->FindSubShaderWithTag(tag, tagValue);
}

bool ComputeLightProbe(const LightmapSettings& settings, int probeUsage, InstanceID anchor, const Vector3f& position, int& cellHint,
                       SphericalHarmonicsL2& out)
{
    if (probeUsage == 2)
    {
        // One probe by index: an index past the asset's probes reads zero coefficients.
        settings.GetLightProbeCoefficients(cellHint, out);
        return true;
    }
    // `out` is left unwritten here, so a caller has to fill it when the result is false, as
    // GetLightProbeOrAmbient does.
    if (probeUsage != 1)
        return false;
    // An anchor that is no longer live, or is not a Transform, gives null, and the renderer's own
    // position is used instead.
    const Transform* transform = anchor != 0 ? dynamic_cast<Transform*>(Object::FindLiveObjectLocked(anchor)) : nullptr;
    settings.GetInterpolatedLightProbe(transform != nullptr ? transform->GetPosition() : position, cellHint, out);
    return true;
}

void GetLightProbeOrAmbient(const LightmapSettings* settings, bool probesAvailable, int probeUsage, InstanceID anchor,
                            const Vector3f& position, int& cellHint, const SphericalHarmonicsL2& ambient, SphericalHarmonicsL2& out)
{
    // The order matters: `settings` is tested for null before it is dereferenced, and the cell
    // hint stays untouched when probes are unavailable.
    if (settings != nullptr && probesAvailable && ComputeLightProbe(*settings, probeUsage, anchor, position, cellHint, out))
        return;
    out = ambient;
}

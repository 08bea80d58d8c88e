/*
 * Draws a pass with a renderer's own values laid over its material's.
 * ApplyPassWithRendererProperties first decides whether the request is for the material's own
 * active sub-shader or for another one. With no renderer values it hands the pass to the material.
 * Otherwise it copies the material's sheet, lets MergePropertySheet write the renderer's values
 * over that copy, and applies the pass from the result. The merge undoes the colour conversion
 * wherever the copy would repeat it.
 */
#include "Runtime/Graphics/RendererPassProperties.h"

#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/Quarnelle/RuntimeShader.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"

using namespace Shaders;

namespace
{
    // A value stored in linear space must be handed back in authored space when dst converts it
    // again on the way in (dst marks the name as a colour and the project is linear).
    bool DestinationConverts(const ShaderPropertySheet& dst, int kind, FastPropertyName name)
    {
        // The flag is read from dst because its setter does the converting. A name that dst lacks
        // has no flag there, so its value goes over unchanged.
        const int pos = dst.FindPosition(kind, name);
        return pos >= 0 && (dst.FlagsAt(pos) & kShaderPropFlagColor) != 0 && ActiveColorSpace() == 1;
    }

    FastPropertyName NameAt(const ShaderPropertySheet& sheet, int pos)
    {
        FastPropertyName n;
        n.index = sheet.NameAt(pos);
        return n;
    }
}

// Names found only in dst keep their values, and names found in both take the value from src.
void MergePropertySheet(ShaderPropertySheet& dst, const ShaderPropertySheet& src)
{
    for (int i = src.RangeBegin(kShaderPropFloat); i < src.RangeEnd(kShaderPropFloat); ++i)
    {
        const FastPropertyName n = NameAt(src, i);
        // For a flagged float in a linear project, a stored 0.214 becomes about 0.5 here, and the
        // setter turns it back into 0.214.
        float v = src.GetFloatData(src.OffsetAt(i))[0];
        if (DestinationConverts(dst, kShaderPropFloat, n))
            v = LinearToGamma(v);
        dst.SetFloat(n, false, v);
    }
    // Textures before vectors: a new texture adds its auxiliary vectors, which the source's then fill.
    for (int i = src.RangeBegin(kShaderPropTexture); i < src.RangeEnd(kShaderPropTexture); ++i)
    {
        const FastPropertyName n = NameAt(src, i);
        if (const TexEnv* t = src.GetTexEnv(n))
            dst.SetTextureIDAndDimension(n, t->textureID, t->dimension);
    }
    for (int i = src.RangeBegin(kShaderPropVector); i < src.RangeEnd(kShaderPropVector); ++i)
    {
        const FastPropertyName n = NameAt(src, i);
        const float* f = src.GetFloatData(src.OffsetAt(i));
        Vector4f v{f[0], f[1], f[2], f[3]};
        if (DestinationConverts(dst, kShaderPropVector, n))
        {
            // Only x, y and z hold gamma-encoded colour; w is alpha and passes through as it is.
            v.x = LinearToGamma(v.x);
            v.y = LinearToGamma(v.y);
            v.z = LinearToGamma(v.z);
        }
        dst.SetVector(n, v, false);
    }
    for (int i = src.RangeBegin(kShaderPropMatrix); i < src.RangeEnd(kShaderPropMatrix); ++i)
        dst.SetMatrix(NameAt(src, i), src.GetFloatData(src.OffsetAt(i)));
}

const ChannelAssignment* ApplyPassWithRendererProperties(Material& material, Quarnelle::RuntimeShader* shader, int subShader, int pass,
                                                         const ShaderPropertySheet* rendererProperties, const ShaderPassContext& context,
                                                         GfxDevice& device)
{
    Quarnelle::RuntimeShader* own = material.GetShader();
    // Naming the material's own shader with its active sub-shader counts the same as passing a
    // negative subShader. The null test on shader comes first, so own is not dereferenced when
    // both are null.
    const bool ownActive = subShader < 0 || (shader != nullptr && shader == own && subShader == own->GetActiveSubShaderIndex());
    if (rendererProperties == nullptr || rendererProperties->Count() == 0)
        return ownActive ? material.SetPass(pass, context, device) : material.SetPassWithShader(shader, subShader, pass, context, device);
    Quarnelle::RuntimeShader* target = ownActive ? own : shader;
    if (target == nullptr) // the error shader's pass: the renderer's values mean nothing to it
        return ownActive ? material.SetPass(pass, context, device) : material.SetPassWithShader(nullptr, subShader, pass, context, device);
    // The merge works on a temporary copy, so one renderer's values do not leak into the material
    // and from there into other renderers that use it.
    ShaderPropertySheet merged(kMemTempAlloc, material.GetProperties());
    MergePropertySheet(merged, *rendererProperties);
    // Only values are merged; the keywords are still the material's.
    return Quarnelle::ApplySubShaderPass(target, GetErrorShaderRuntime(), ownActive ? target->GetActiveSubShaderIndex() : subShader, pass, merged,
                                         material.GetKeywords(), context, device, nullptr);
}

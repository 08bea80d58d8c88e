/*
 * Turns the records of culled lights into built-in shader vectors, one light matrix, keyword bits
 * and a light texture. Values go through SetVector into the caller's BuiltinParamValues, at slots
 * whose names are looked up once and cached. The base pass starts from an object's light block and
 * then adds the main light; the additive pass writes a single light; the vertex-lit path first
 * fades copies of the records and then transforms them to view space. Base and additive passes
 * share the same helpers for position, colour, keywords and cookie. The one resource kept between
 * calls is the attenuation texture, made on demand and freed by ReleaseLightAttenuationTexture.
 */
#include "Runtime/Lighting/LightSetup.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "Runtime/Camera/CameraUtils.h"
#include "Runtime/Camera/Rectf.h"
#include "Runtime/GfxDevice/BuiltinShaderParams.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Graphics/RenderSettings.h"
#include "Runtime/Objects/ClassRegistry.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"
#include "Runtime/Textures/Texture2D.h"
#include "Runtime/Graphics/SharedLightData.h"
#include "Runtime/Lighting/LightCulling.h"
#include "Runtime/Math/SphericalHarmonicsL2.h"
#include "Runtime/Shaders/ShaderKeywords.h"

namespace
{
// Built-in indices looked up once; the table is fixed for the process.
int VectorIndex(const char* name)
{
    // A name missing from the table becomes -1, which SetVector and the matrix write both skip, so
    // a missing built-in costs its value and not a stray write.
    int index = -1;
    return FindBuiltinVector(name, index) ? index : -1;
}
int MatrixIndex(const char* name)
{
    int index = -1;
    return FindBuiltinMatrix(name, index) ? index : -1;
}

struct Indices
{
    int lightPos = VectorIndex("_WorldSpaceLightPos0");
    int lightColor = VectorIndex("_LightColor0");
    int posX = VectorIndex("zavel_4LightPosX0"), posY = VectorIndex("zavel_4LightPosY0"), posZ = VectorIndex("zavel_4LightPosZ0");
    int atten4 = VectorIndex("zavel_4LightAtten0");
    int vertexParams = VectorIndex("zavel_VertexLightParams");
    int lightMatrix = MatrixIndex("_LightMatrix0");
};
const Indices& GetIndices()
{
    // Function-local static: the lookups run on the first call, not during static initialization,
    // when the name table might not be ready yet.
    static const Indices s_Indices;
    return s_Indices;
}

void SetVector(BuiltinParamValues& values, int index, float x, float y, float z, float w)
{
    // The range check lets callers pass an unresolved index or a computed slot such as base + i
    // without testing it first.
    if (index < 0 || index >= kBuiltinVectorCount)
        return;
    values.vectors[index][0] = x;
    values.vectors[index][1] = y;
    values.vectors[index][2] = z;
    values.vectors[index][3] = w;
}

// Writes position, colour and, where the type has one, the light matrix. The w of the position
// tells the two forms apart: 0 for a direction, 1 for a point.
void SetLightPositionAndColor(const SharedLightData& light, BuiltinParamValues& values, float scale)
{
    const Indices& ix = GetIndices();
    if (light.m_Type == kLightDirectional)
    {
        // The vector points towards the light, hence the negated forward: a light shining along
        // (0, -1, 0) is stored as (0, 1, 0, 0).
        const Vector3f f = light.GetForward();
        SetVector(values, ix.lightPos, -f.x, -f.y, -f.z, 0.0f);
    }
    else
    {
        const Vector3f p = light.GetPosition();
        SetVector(values, ix.lightPos, p.x, p.y, p.z, 1.0f);
    }
    const ColorRGBAf& c = light.m_GpuLight.color;
    SetVector(values, ix.lightColor, c.r * scale, c.g * scale, c.b * scale, c.a * scale);
    Matrix4x4f m;
    // When ComputeLightMatrix returns false, the slot keeps its former contents; m is copied only
    // after it has been filled.
    if (ix.lightMatrix >= 0 && ix.lightMatrix < kBuiltinMatrixCount && ComputeLightMatrix(light, m))
        values.matrices[ix.lightMatrix] = m;
}
}

namespace
{
// The attenuation texture; created on first use, main thread.
InstanceID s_AttenuationTexture = 0;
}

// Looks the texture up by instance ID on each call, so one that was destroyed elsewhere is built
// again rather than reached through a dangling pointer. Returns 0 when it can't be made, which
// callers treat as "no texture".
int GetLightAttenuationTextureID()
{
    if (Texture2D* t = static_cast<Texture2D*>(Object::FindLiveObjectLocked(s_AttenuationTexture)))
        return t->GetTextureID();
    if (!IsGfxDevice() || ClassRegistry::FindClass(Texture2D::kClassID) == nullptr)
        return 0;
    Texture2D* t = static_cast<Texture2D*>(ClassRegistry::CreateObject(Texture2D::kClassID, 0, kMemTexture, kCreateObjectDefault));
    if (t == nullptr)
        return 0;
    constexpr int kWidth = 1024;
    if (!t->InitTexture(kWidth, 1, kTexFormatRGBA32, 0))
    {
        // s_AttenuationTexture is set only at the end, so a failed attempt leaves nothing behind
        // and the next call tries again.
        t->CleanupBeforeDelete();
        Object::DestroyAndFree(t);
        return 0;
    }
    t->SetName("Attenuation");
    t->SetWrapMode(kTexWrapClamp); // past the range the curve stays at 0
    std::vector<uint8_t> pixels(kWidth * 4);
    for (int i = 0; i < kWidth; ++i)
    {
        // Dividing by kWidth - 1 puts the first texel at exactly 0 and the last, 1023, at exactly
        // 1. Adding 0.5 rounds to nearest: a falloff of 0.5 gives 127.5 + 0.5 = 128.
        const uint8_t a = uint8_t(LightAttenuationFalloff(float(i) / float(kWidth - 1)) * 255.0f + 0.5f);
        pixels[size_t(i) * 4 + 0] = pixels[size_t(i) * 4 + 1] = pixels[size_t(i) * 4 + 2] = pixels[size_t(i) * 4 + 3] = a;
    }
    t->SetPixels32(0, pixels.data(), kWidth);
    t->Apply(false, false);
    s_AttenuationTexture = t->GetInstanceID();
    return t->GetTextureID();
}

void ReleaseLightAttenuationTexture()
{
    if (Object* t = Object::FindLiveObjectLocked(s_AttenuationTexture))
    {
        t->CleanupBeforeDelete();
        Object::DestroyAndFree(t);
    }
    // Cleared even if the texture was already gone, so the next request starts afresh.
    s_AttenuationTexture = 0;
}

// Picks the texture by light type and binds it with its dimension. A point light's cookie is a
// cube map, while its fallback, the attenuation strip, is 2D, so ID and dimension have to change
// together.
void SetLightColorAndCookie(const SharedLightData& light, BuiltinParamValues& values, Shaders::ShaderPropertySheet& properties,
                            float scale)
{
    const ColorRGBAf& c = light.m_GpuLight.color;
    SetVector(values, GetIndices().lightColor, c.r * scale, c.g * scale, c.b * scale, c.a * scale);
    int texture = 0, dimension = kTexDim2D;
    const Texture* cookie = light.GetCookie();
    switch (light.m_Type)
    {
        case kLightPoint:
            if (cookie)
                texture = cookie->GetTextureID(), dimension = kTexDimCUBE;
            else
                texture = GetLightAttenuationTextureID();
            break;
        case kLightDirectional:
            texture = cookie ? cookie->GetTextureID() : 0;
            break;
        case kLightSpot:
            if (cookie)
                texture = cookie->GetTextureID();
            else if (const RenderSettings* settings = GetRenderSettings())
                if (const Texture2D* spot = settings->GetSpotCookie())
                    texture = spot->GetTextureID();
            break;
        default:
            break;
    }
    // An ID of 0 means nothing was found, for instance a spot light without any cookie; the
    // sheet's entry is then left as it is.
    if (texture != 0)
        properties.SetTextureIDAndDimension(ShaderPropertyID("_LightTexture0"), texture, dimension);
}

void SetLightScissor(const float rect[4], const Rectf& viewport, int flags, GfxDevice& device)
{
    // The rect holds x, y, width and height as fractions. With (0.25, 0.5, 0.5, 0.25) in an 800 x
    // 600 viewport at (100, 0) this gives 200, 300, 400, 150, and adding the origin moves x to
    // 300.
    Rectf r(rect[0] * viewport.width, rect[1] * viewport.height, rect[2] * viewport.width, rect[3] * viewport.height);
    if (!(flags & 1))
    {
        r.x += viewport.x;
        r.y += viewport.y;
    }
    RectInt pixels = RoundRectToPixels(r);
    AdjustViewportRectForTarget(device, pixels);
    device.SetScissorRect(pixels);
}

void SetScissorEnabled(bool enabled, const Rectf& rect, GfxDevice& device)
{
    if (enabled)
        device.SetScissorRect(RoundRectToPixels(rect));
    else
        device.DisableScissor();
}

// Packs nine coefficients per channel, red first, then green and blue, into seven vectors: the
// linear and constant terms in A, four quadratic terms in B and the last quadratic term of each
// channel in C.
void SetSHProperties(const SphericalHarmonicsL2& sh, BuiltinParamValues& values)
{
    static const int a[3] = {VectorIndex("zavel_SHAr"), VectorIndex("zavel_SHAg"), VectorIndex("zavel_SHAb")};
    static const int b[3] = {VectorIndex("zavel_SHBr"), VectorIndex("zavel_SHBg"), VectorIndex("zavel_SHBb")};
    static const int c = VectorIndex("zavel_SHC");
    const float* k = sh.sh;
    for (int ch = 0; ch < 3; ++ch)
    {
        const float* x = k + ch * 9;
        // Coefficient 6 belongs to the 3z² - 1 term. Its -1 is folded into the constant here and
        // its factor 3 into B's z below, so the shader needs only z².
        SetVector(values, a[ch], x[3], x[1], x[2], x[0] - x[6]);
        SetVector(values, b[ch], x[4], x[5], 3.0f * x[6], x[7]);
    }
    SetVector(values, c, k[8], k[17], k[26], 1.0f);
}

void SetLightKeywords(const SharedLightData& light, ShaderKeywordSet& k)
{
    // The five type bits are adjacent, 0 to 4, and exclude one another, so they are cleared before
    // one is set. The vertex-light bit, 24, is outside the loop and stays as it was.
    for (int bit = kKeywordSpot; bit <= kKeywordPointCookie; ++bit)
        k.Disable(bit);
    switch (light.m_Type)
    {
        case kLightSpot: k.Enable(kKeywordSpot); break;
        case kLightDirectional: k.Enable(light.m_HasCookie ? kKeywordDirectionalCookie : kKeywordDirectional); break;
        case kLightPoint: k.Enable(light.m_HasCookie ? kKeywordPointCookie : kKeywordPoint); break;
        default: break;
    }
}

bool ComputeLightMatrix(const SharedLightData& light, Matrix4x4f& out)
{
    // A tiny floor keeps the divisions below finite for a range of zero or less.
    const float range = light.m_Range > 0.0f ? light.m_Range : 1e-6f;
    Matrix4x4f scale;
    switch (light.m_Type)
    {
        case kLightPoint:
            // Maps the light's range to a sphere of radius 1: with range 10, a point 5 units away
            // ends up at length 0.5.
            scale.SetScale(Vector3f(1.0f / range, 1.0f / range, 1.0f / range));
            out = scale * light.m_WorldToLight;
            return true;
        case kLightDirectional:
        {
            if (!light.m_HasCookie)
                return false;
            const float size = light.m_CookieSize > 0.0f ? light.m_CookieSize : 1e-6f;
            Matrix4x4f translate;
            // Moves the cookie's centre from 0 to 0.5. With size 10, light-space x from -5 to 5
            // becomes 0 to 1; z is flattened because a directional cookie doesn't change with
            // depth.
            translate.SetTranslate(Vector3f(0.5f, 0.5f, 0.0f));
            scale.SetScale(Vector3f(1.0f / size, 1.0f / size, 0.0f));
            out = translate * scale * light.m_WorldToLight;
            return true;
        }
        case kLightSpot:
        {
            Matrix4x4f projection;
            const float cotangent = light.m_CotanHalfSpotAngle != 0.0f ? light.m_CotanHalfSpotAngle : 1e-6f;
            // Makes w equal to 2z / (cotangent x range), so the divide by w cancels the range and
            // x/w is x x cotangent / 2z. At a half angle of 45 degrees (cotangent 1), x = 4 at z =
            // 4 gives 0.5, the cone's edge.
            projection.Get(3, 2) = 2.0f / cotangent;
            projection.Get(3, 3) = 0.0f;
            scale.SetScale(Vector3f(1.0f / range, 1.0f / range, 1.0f / range));
            out = projection * scale * light.m_WorldToLight;
            return true;
        }
        default:
            return false;
    }
}

void SetupAdditiveLight(const SharedLightData& light, BuiltinParamValues& values, ShaderKeywordSet& keywords,
                        Shaders::ShaderPropertySheet* properties, float scale)
{
    SetLightPositionAndColor(light, values, scale);
    SetLightKeywords(light, keywords);
    if (properties)
        SetLightColorAndCookie(light, values, *properties, scale);
}

void SetupBaseLights(const ObjectLightBlock* block, const ActiveLight* main, BuiltinParamValues& values, ShaderKeywordSet& keywords,
                     Shaders::ShaderPropertySheet* properties)
{
    const Indices& ix = GetIndices();
    // Unused slots get zero positions and an attenuation of 1; their colours are zeroed below, so
    // they add no light.
    float x[4] = {0, 0, 0, 0}, y[4] = {0, 0, 0, 0}, z[4] = {0, 0, 0, 0}, atten[4] = {1, 1, 1, 1};
    int vertexCount = 0;
    if (block)
    {
        SetSHProperties(block->lighting, values);
        vertexCount = std::min(block->vertexLightCount, 4);
        for (int i = 0; i < vertexCount; ++i)
        {
            // The block's list holds the pixel lights first and the vertex lights straight after,
            // hence the offset.
            const ActiveLight& a = *block->lights[block->pixelLightCount + i];
            float fade = 1.0f;
            // The first vertex light takes what the fading last pixel light leaves: with
            // lastPixelFade 0.7 it gets 0.3. This case wins over vertexFade when the same light is
            // also the last one.
            if (i == 0 && block->lastPixelFade != 1.0f)
                fade = 1.0f - block->lastPixelFade;
            else if (i == vertexCount - 1)
                fade = block->vertexFade;
            const ColorRGBAf c = a.light->m_GpuLight.color * fade;
            const Vector3f p = a.light->GetPosition();
            x[i] = p.x, y[i] = p.y, z[i] = p.z;
            atten[i] = a.light->m_GpuLight.attenuation;
            SetVector(values, kShaderVecLightColor0 + i, c.r, c.g, c.b, c.a);
        }
    }
    // Without vertex lights nothing but the keyword is touched.
    if (vertexCount > 0)
    {
        for (int i = vertexCount; i < 4; ++i)
            SetVector(values, kShaderVecLightColor0 + i, 0, 0, 0, 0);
        SetVector(values, ix.posX, x[0], x[1], x[2], x[3]);
        SetVector(values, ix.posY, y[0], y[1], y[2], y[3]);
        SetVector(values, ix.posZ, z[0], z[1], z[2], z[3]);
        SetVector(values, ix.atten4, atten[0], atten[1], atten[2], atten[3]);
        keywords.Enable(kKeywordVertexLightOn);
    }
    else
        keywords.Disable(kKeywordVertexLightOn);

    if (main)
    {
        SetLightPositionAndColor(*main->light, values, 1.0f);
        SetLightKeywords(*main->light, keywords);
        if (properties)
            SetLightColorAndCookie(*main->light, values, *properties, 1.0f);
    }
    else
        SetVector(values, ix.lightColor, 0, 0, 0, 0);
}

void PrepareVertexLights(const ActiveLight* const* lights, int count, const Matrix4x4f& view, BuiltinParamValues& values,
                         ShaderKeywordSet& keywords)
{
    // Eight is the size of the local array, so the clamp has to come before the copies. Fading
    // works on those copies, which leaves the shared light data unchanged.
    count = std::clamp(count, 0, 8);
    GpuLightData records[8];
    for (int i = 0; i < count; ++i)
    {
        records[i] = lights[i]->light->m_GpuLight;
        const float fade = lights[i]->fade;
        records[i].color = ColorRGBAf(records[i].color.r * fade, records[i].color.g * fade, records[i].color.b * fade, 1.0f);
    }
    SetupVertexLights(records, count, view, values, keywords);
}

// Fills eight slots in view space. The position of a directional record is read as a direction, so
// it is rotated without translation and negated.
void SetupVertexLights(const GpuLightData* records, int count, const Matrix4x4f& view, BuiltinParamValues& values,
                       ShaderKeywordSet& keywords)
{
    count = std::clamp(count, 0, 8);
    bool anySpot = false, anyPointLike = false;
    for (int i = 0; i < count; ++i)
    {
        const GpuLightData& g = records[i];
        const ColorRGBAf c = g.color;
        SetVector(values, kShaderVecLightColor0 + i, c.r, c.g, c.b, c.a);
        if (g.type == kLightDirectional)
        {
            const Vector3f d = view.MultiplyVector3(Vector3f(g.position.x, g.position.y, g.position.z));
            SetVector(values, kShaderVecLightPosition0 + i, -d.x, -d.y, -d.z, 0.0f);
        }
        else
        {
            const Vector3f p = view.MultiplyPoint3(Vector3f(g.position.x, g.position.y, g.position.z));
            SetVector(values, kShaderVecLightPosition0 + i, p.x, p.y, p.z, 1.0f);
            anyPointLike = true;
        }
        const float range2 = g.range * g.range;
        if (g.spotAngle > 0.0f)
        {
            const Vector3f d = view.MultiplyVector3(Vector3f(g.spotDirection.x, g.spotDirection.y, g.spotDirection.z));
            SetVector(values, kShaderVecSpotDirection0 + i, -d.x, -d.y, -d.z, 0.0f);
            const float a = g.spotAngle * 3.14159265f / 180.0f;
            const float c1 = std::cos(a * 0.25f), c2 = std::cos(a * 0.5f);
            // x and y form a ramp (d - x) x y that is 0 at the half angle and 1 at a quarter of
            // the full angle. For 60 degrees: cos 30 = 0.866, cos 15 = 0.966, so y is about 10.
            // Equal cosines would divide by zero and use 1.
            SetVector(values, kShaderVecLightAtten0 + i, c2, c1 != c2 ? 1.0f / (c1 - c2) : 1.0f, g.attenuation, range2);
            anySpot = true;
        }
        else
        {
            SetVector(values, kShaderVecSpotDirection0 + i, 0, 0, 1, 0);
            // With -1 and 1 the same ramp gives d + 1, which is at least 1 for any d from 0 up, so
            // there is no cone falloff.
            SetVector(values, kShaderVecLightAtten0 + i, -1, 1, g.attenuation, range2);
        }
    }
    for (int i = count; i < 8; ++i)
    {
        SetVector(values, kShaderVecLightPosition0 + i, 0, 0, 1, 0);
        SetVector(values, kShaderVecLightColor0 + i, 0, 0, 0, 0);
    }
    SetVector(values, GetIndices().vertexParams, float(count), 0, 1, 0);
    for (int bit = kKeywordSpot; bit <= kKeywordPointCookie; ++bit)
        keywords.Disable(bit);
    // Spot lights also set anyPointLike, so the spot test comes first. Directional lights alone
    // leave the type bits off.
    if (anySpot)
        keywords.Enable(kKeywordSpot);
    else if (anyPointLike)
        keywords.Enable(kKeywordPoint);
}

#include "Runtime/Lighting/LightSetup.h"

#include <algorithm>
#include <cmath>

#include "Runtime/GfxDevice/BuiltinShaderParams.h"
#include "Runtime/Graphics/SharedLightData.h"
#include "Runtime/Lighting/LightCulling.h"
#include "Runtime/Shaders/ShaderKeywords.h"

namespace
{
// Built-in indices looked up once; the table is fixed for the process.
int VectorIndex(const char* name)
{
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
    static const Indices s_Indices;
    return s_Indices;
}

void SetVector(BuiltinParamValues& values, int index, float x, float y, float z, float w)
{
    if (index < 0 || index >= kBuiltinVectorCount)
        return;
    values.vectors[index][0] = x;
    values.vectors[index][1] = y;
    values.vectors[index][2] = z;
    values.vectors[index][3] = w;
}

void SetLightPositionAndColor(const SharedLightData& light, BuiltinParamValues& values, float scale)
{
    const Indices& ix = GetIndices();
    if (light.m_Type == kLightDirectional)
    {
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
    if (ix.lightMatrix >= 0 && ix.lightMatrix < kBuiltinMatrixCount && ComputeLightMatrix(light, m))
        values.matrices[ix.lightMatrix] = m;
}
}

void SetLightKeywords(const SharedLightData& light, ShaderKeywordSet& k)
{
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
    const float range = light.m_Range > 0.0f ? light.m_Range : 1e-6f;
    Matrix4x4f scale;
    switch (light.m_Type)
    {
        case kLightPoint:
            scale.SetScale(Vector3f(1.0f / range, 1.0f / range, 1.0f / range));
            out = scale * light.m_WorldToLight;
            return true;
        case kLightDirectional:
        {
            if (!light.m_HasCookie)
                return false;
            const float size = light.m_CookieSize > 0.0f ? light.m_CookieSize : 1e-6f;
            Matrix4x4f translate;
            translate.SetTranslate(Vector3f(0.5f, 0.5f, 0.0f));
            scale.SetScale(Vector3f(1.0f / size, 1.0f / size, 0.0f));
            out = translate * scale * light.m_WorldToLight;
            return true;
        }
        case kLightSpot:
        {
            Matrix4x4f projection;
            const float cotangent = light.m_CotanHalfSpotAngle != 0.0f ? light.m_CotanHalfSpotAngle : 1e-6f;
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

void SetupAdditiveLight(const SharedLightData& light, BuiltinParamValues& values, ShaderKeywordSet& keywords, float scale)
{
    SetLightPositionAndColor(light, values, scale);
    SetLightKeywords(light, keywords);
}

void SetupBaseLights(const ObjectLightBlock* block, const ActiveLight* main, BuiltinParamValues& values, ShaderKeywordSet& keywords)
{
    const Indices& ix = GetIndices();
    float x[4] = {0, 0, 0, 0}, y[4] = {0, 0, 0, 0}, z[4] = {0, 0, 0, 0}, atten[4] = {1, 1, 1, 1};
    int vertexCount = 0;
    if (block)
    {
        vertexCount = std::min(block->vertexLightCount, 4);
        for (int i = 0; i < vertexCount; ++i)
        {
            const ActiveLight& a = *block->lights[block->pixelLightCount + i];
            float fade = 1.0f;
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
        for (int i = vertexCount; i < 4; ++i)
            SetVector(values, kShaderVecLightColor0 + i, 0, 0, 0, 0);
    }
    if (vertexCount > 0)
    {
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
    }
    else
    {
        SetVector(values, ix.lightPos, 0, 0, 0, 0);
        SetVector(values, ix.lightColor, 0, 0, 0, 0);
    }
}

void SetupVertexLights(const ActiveLight* const* lights, int count, const Matrix4x4f& view, BuiltinParamValues& values,
                       ShaderKeywordSet& keywords)
{
    count = std::clamp(count, 0, 8);
    bool anySpot = false, anyPointLike = false;
    for (int i = 0; i < count; ++i)
    {
        const SharedLightData& l = *lights[i]->light;
        const GpuLightData& g = l.m_GpuLight;
        const ColorRGBAf c = g.color;
        SetVector(values, kShaderVecLightColor0 + i, c.r, c.g, c.b, c.a);
        if (l.m_Type == kLightDirectional)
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
            SetVector(values, kShaderVecLightAtten0 + i, c2, c1 != c2 ? 1.0f / (c1 - c2) : 1.0f, g.attenuation, range2);
            anySpot = true;
        }
        else
        {
            SetVector(values, kShaderVecSpotDirection0 + i, 0, 0, 1, 0);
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
    if (anySpot)
        keywords.Enable(kKeywordSpot);
    else if (anyPointLike)
        keywords.Enable(kKeywordPoint);
}

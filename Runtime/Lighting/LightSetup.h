// A light's shader values for one pass: the forward base pass's main light and four vertex
// lights, the additive pass's one light, the eight lights of the vertex-lit path, the light
// matrix of cookies and attenuation, and the light-type keywords. Main thread (the render loop).
#pragma once

#include "Runtime/Math/Matrix4x4.h"

class GfxDevice;
class SharedLightData;
class SphericalHarmonicsL2;
struct Rectf;
namespace Shaders { class ShaderPropertySheet; }
struct BuiltinParamValues;
struct ShaderKeywordSet;
struct ObjectLightBlock;
struct ActiveLight;
struct GpuLightData;

// Keyword bits of the light types in the built-in keyword order.
enum LightKeyword
{
    kKeywordSpot = 0,
    kKeywordDirectional = 1,
    kKeywordDirectionalCookie = 2,
    kKeywordPoint = 3,
    kKeywordPointCookie = 4,
    kKeywordVertexLightOn = 24,
};

void SetLightKeywords(const SharedLightData& light, ShaderKeywordSet& keywords);
// False when the light type writes no matrix (area, or a directional light without a cookie).
bool ComputeLightMatrix(const SharedLightData& light, Matrix4x4f& out);
void SetupAdditiveLight(const SharedLightData& light, BuiltinParamValues& values, ShaderKeywordSet& keywords,
                        Shaders::ShaderPropertySheet* properties, float scale);
// The base pass of one object: its vertex lights from the block, then the main light (or none).
void SetupBaseLights(const ObjectLightBlock* block, const ActiveLight* mainLight, BuiltinParamValues& values,
                     ShaderKeywordSet& keywords, Shaders::ShaderPropertySheet* properties);
// "_LightColor0" (record colour x scale) and the light's texture in "_LightTexture0": point
// lights their cookie or the attenuation texture, directional lights their cookie, spot lights
// their cookie or the render settings' spot cookie.
void SetLightColorAndCookie(const SharedLightData& light, BuiltinParamValues& values, Shaders::ShaderPropertySheet& properties,
                            float scale);
// The built-in attenuation texture (1024 x 1, the falloff curve in alpha); 0 without a device.
int GetLightAttenuationTextureID();
void ReleaseLightAttenuationTexture();
// An additive light's normalized screen rect scaled to the viewport, as the scissor rect; bit 0
// of `flags`: the viewport's origin is not added.
void SetLightScissor(const float rect[4], const Rectf& viewport, int flags, GfxDevice& device);
void SetScissorEnabled(bool enabled, const Rectf& rect, GfxDevice& device);
// An object's 27 spherical-harmonics coefficients as the shaders' zavel_SHA*, zavel_SHB* and
// zavel_SHC vectors.
void SetSHProperties(const SphericalHarmonicsL2& sh, BuiltinParamValues& values);
// The vertex-lit path: up to eight lights in view space. PrepareVertexLights takes the lights'
// records with their colours faded by each light's fade (alpha 1).
void PrepareVertexLights(const ActiveLight* const* lights, int count, const Matrix4x4f& view, BuiltinParamValues& values,
                         ShaderKeywordSet& keywords);
void SetupVertexLights(const GpuLightData* records, int count, const Matrix4x4f& view, BuiltinParamValues& values,
                       ShaderKeywordSet& keywords);

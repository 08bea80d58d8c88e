// A light's shader values for one pass: the forward base pass's main light and four vertex
// lights, the additive pass's one light, the eight lights of the vertex-lit path, the light
// matrix of cookies and attenuation, and the light-type keywords. Main thread (the render loop).
#pragma once

#include "Runtime/Math/Matrix4x4.h"

class SharedLightData;
struct BuiltinParamValues;
struct ShaderKeywordSet;
struct ObjectLightBlock;
struct ActiveLight;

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
void SetupAdditiveLight(const SharedLightData& light, BuiltinParamValues& values, ShaderKeywordSet& keywords, float scale);
// The base pass of one object: its vertex lights from the block, then the main light (or none).
void SetupBaseLights(const ObjectLightBlock* block, const ActiveLight* mainLight, BuiltinParamValues& values,
                     ShaderKeywordSet& keywords);
// The vertex-lit path: up to eight lights in view space.
void SetupVertexLights(const ActiveLight* const* lights, int count, const Matrix4x4f& view, BuiltinParamValues& values,
                       ShaderKeywordSet& keywords);

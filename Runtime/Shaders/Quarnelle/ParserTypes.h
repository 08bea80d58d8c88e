// What a parse of shader text produces: properties, subshaders, passes with their state block
// and sub-program records. The runtime shader is built from these.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Runtime/Shaders/ShaderKeywords.h"

namespace Quarnelle
{
class ShaderErrors;

// A render-state value: a literal, or a property name id (-1 for a literal).
struct StateValue
{
    float val = 0;
    int32_t name = -1;
    static StateValue Lit(float v) { return StateValue{v, -1}; }
    bool operator==(const StateValue& o) const { return val == o.val && name == o.name; }
};

enum { kChannelTargetCount = 28 };

struct ChannelAssigns
{
    int32_t source[kChannelTargetCount];
    uint32_t targetMask = 0;
    uint32_t sourceMask = 0;
    ChannelAssigns() { Reset(); }
    void Reset()
    {
        for (int32_t& s : source)
            s = -1;
        targetMask = sourceMask = 0;
    }
};

// Source channel of a name ("VERTEX" 0 ... "TANGENT" 7, upper-cased first); -1 when unknown.
int SourceChannelFromName(const std::string& name);
bool ValidateChannelBinding(int source, int target, ShaderErrors* errors);
// Targets outside -1..27 have no entry and are refused (false) in every mode.
bool BindChannel(ChannelAssigns& ca, int source, int target, bool validate, ShaderErrors* errors);
void MergeChannelAssigns(ChannelAssigns& dst, const ChannelAssigns& src);

struct ParserParameter
{
    std::string name;
    int32_t dataType = 0;
    int32_t index = 0;
    int32_t count = 0;
};

struct ParserConstantBuffer
{
    std::string name;
    std::vector<ParserParameter> matrices;
    std::vector<ParserParameter> vectors;
    int32_t size = 0;
};

struct ParserSubProgram
{
    int32_t programType = 0;
    std::vector<uint8_t> code;
    int32_t binaryIndex = -1;
    ChannelAssigns channels;
    ShaderKeywordSet keywords;
    std::vector<ParserParameter> vectors;
    std::vector<ParserParameter> matrices;
    struct Texture { std::string name; int32_t index, sampler, dimension; };
    std::vector<Texture> textures;
    struct Buffer { std::string name; int32_t index; };
    std::vector<Buffer> buffers;
    std::vector<ParserConstantBuffer> constantBuffers;
    std::vector<Buffer> constantBufferBindings;

    // Clears the keyword set, then sets the bit of each name (registered when new).
    void SetProgramKeywords(const std::vector<std::string>& names);
    void AddConstantBuffer(const std::string& name, int size);
    void AddConstantBufferBinding(const std::string& name, int index);
    void AddVectorParameter(int dataType, int index, int count, const std::string& name);
    void AddMatrixParameter(int dataType, int index, const std::string& name, int rows);
    void AddTextureParameter(int index, const std::string& name, int dimension, int sampler);
};

// Stamp of a binary sub-program record.
constexpr uint32_t kBinarySubProgramStamp = 0x0C02C8A6u;
// Reads one binary record; every length is checked against the range. Null when the record is
// malformed or carries a channel target outside -1..27.
std::unique_ptr<ParserSubProgram> LoadBinarySubProgram(const uint8_t* data, size_t size);
int PeekBinarySubProgramType(const uint8_t* data, size_t size);

// Platform filter of named SubProgram blocks: renderer kind and the device's platform names.
bool IsSubProgramForOtherPlatform(int rendererKind, const std::vector<std::string>& devicePlatformNames,
                                  const std::string& blockName);

enum ParserPropertyKind { kPropColor = 0, kPropVector = 1, kPropFloat = 2, kPropRange = 3, kPropTexture = 4 };
enum ParserPropertyFlags
{
    kPropFlagHideInInspector = 1,
    kPropFlagPerRendererData = 2,
    kPropFlagNoScaleOffset = 4,
    kPropFlagNormal = 8,
    kPropFlagHDR = 16,
    kPropFlagGamma = 32,
};

struct ParserProperty
{
    std::string name;
    std::string description;
    std::vector<std::string> attributes; // the ones not recognised, in order
    int32_t kind = kPropFloat;
    uint32_t flags = 0;
    float defaults[4] = {0, 0, 0, 0};
    std::string defaultTexture;
    int32_t dimension = 5;
};

// Sorts attributes into flags and kept strings, sets kind and dimension 5.
ParserProperty InitParserProperty(const std::string& name, const std::string& description,
                                  const std::vector<std::string>& attributes, int kind);

// Builders of the Properties block: each appends one record of its kind (a Range stores its
// default, minimum and maximum in that order).
void AddColorProperty(std::vector<ParserProperty>& list, const std::string& name, const std::string& description,
                      const std::vector<std::string>& attributes, const float values[4]);
void AddVectorProperty(std::vector<ParserProperty>& list, const std::string& name, const std::string& description,
                       const std::vector<std::string>& attributes, const float values[4]);
void AddFloatProperty(std::vector<ParserProperty>& list, const std::string& name, const std::string& description,
                      const std::vector<std::string>& attributes, float value);
void AddRangeProperty(std::vector<ParserProperty>& list, const std::string& name, const std::string& description,
                      const std::vector<std::string>& attributes, float value, float minimum, float maximum);
void AddTextureProperty(std::vector<ParserProperty>& list, const std::string& name, const std::string& description,
                        const std::vector<std::string>& attributes, const std::string& defaultTexture, int dimension);

using TagMap = std::map<int32_t, int32_t>;

struct ParserState
{
    std::string name;
    StateValue zTest = StateValue::Lit(4);
    StateValue zWrite = StateValue::Lit(1);
    int32_t alphaTestFunc = 0;
    StateValue alphaTestRef;
    StateValue shininess;
    StateValue cull = StateValue::Lit(2);
    StateValue offsetFactor, offsetUnits;
    bool lighting = false;
    StateValue alphaToMask;
    StateValue srcBlend = StateValue::Lit(1), dstBlend = StateValue::Lit(0);
    StateValue srcBlendAlpha = StateValue::Lit(1), dstBlendAlpha = StateValue::Lit(0);
    StateValue blendOp, blendOpAlpha;
    StateValue colorMask = StateValue::Lit(15);
    StateValue color[4] = {{}, {}, {}, StateValue::Lit(1.1f)};
    int32_t colorProp = -1;
    StateValue matColors[4][4]; // diffuse, ambient, specular, emission
    int32_t matColorProps[4] = {-1, -1, -1, -1};
    bool separateSpecular = false;
    // [general, front, back][pass, fail, zfail, comp]
    StateValue stencilOp[3][4];
    StateValue stencilReadMask = StateValue::Lit(255), stencilWriteMask = StateValue::Lit(255), stencilRef;
    StateValue fogStart, fogEnd, fogDensity;
    StateValue fogColor[4];
    int32_t fogColorProp = -1;
    int32_t fogMode = -1;
    int32_t programID = -1;
    int32_t colorMaterial = 0;
    ChannelAssigns channels;
    TagMap tags;
    int32_t lod = 0;

    ParserState();
};

enum ParserPassType { kParserPassNormal = 0, kParserPassUse = 1, kParserPassGrab = 2 };
enum { kShaderStageTypeCount = 6 }; // 1 vertex, 2 fragment, 3 geometry, 4 hull, 5 domain

struct ParserTextureStage
{
    std::string texture;
    bool lightmapMatrix = false;
    StateValue constantColor[4];
};

struct ParserBasePass
{
    explicit ParserBasePass(int t) : type(t) {}
    virtual ~ParserBasePass() = default;
    int32_t type;
};

struct ParserPass : ParserBasePass
{
    ParserPass() : ParserBasePass(kParserPassNormal) {}
    ParserState state; // name, tags and lod included
    std::vector<std::unique_ptr<ParserSubProgram>> programs[kShaderStageTypeCount];
    bool hasProgram[kShaderStageTypeCount] = {};
    std::vector<ParserTextureStage> stages;
};

struct ParserUsePass : ParserBasePass
{
    ParserUsePass() : ParserBasePass(kParserPassUse) {}
    std::string reference;
};

struct ParserGrabPass : ParserBasePass
{
    ParserGrabPass() : ParserBasePass(kParserPassGrab) {}
    std::string name;
    std::string textureName;
    TagMap tags;
};

struct ParserSubShader
{
    std::vector<std::unique_ptr<ParserBasePass>> passes;
    TagMap tags;
    int32_t lod = 0;
};

struct ParserShader
{
    std::vector<ParserProperty> properties;
    std::vector<std::unique_ptr<ParserSubShader>> subShaders;
    std::string name;
    std::string customEditor;
    std::string fallbackName;
    std::vector<std::pair<std::string, std::string>> dependencies;
    bool fallbackOff = false;
};
} // namespace Quarnelle

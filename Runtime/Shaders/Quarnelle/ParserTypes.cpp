/*
 * Builds the records a shader parse produces: channel maps, sub-programs, properties and the
 * default render state. LoadBinarySubProgram walks a packed record with a bounds-checked reader
 * and fills a ParserSubProgram through the same Bind and Add calls that are open to other callers.
 * Order matters there, because a parameter lands in the constant buffer added last, or in the
 * sub-program itself while there is none. The property builders share InitParserProperty and then
 * fill in their own defaults.
 */
#include "Runtime/Shaders/Quarnelle/ParserTypes.h"

#include <algorithm>

#include <cstring>
#include <strings.h>

#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Shaders/Quarnelle/ShaderErrors.h"

namespace Quarnelle
{
int SourceChannelFromName(const std::string& name)
{
    // The position in this table is the source number that ValidateChannelBinding tests and the
    // channel masks use as a bit, so entries can't be reordered. TEXCOORD is 3 and TEXCOORD1 is 4;
    // a name outside the table gives -1.
    static const char* const kNames[] = {"VERTEX", "NORMAL", "COLOR", "TEXCOORD", "TEXCOORD1", "TEXCOORD2", "TEXCOORD3", "TANGENT"};
    for (int i = 0; i < 8; ++i)
        if (strcasecmp(name.c_str(), kNames[i]) == 0)
            return i;
    return -1;
}

bool ValidateChannelBinding(int source, int target, ShaderErrors* errors)
{
    // Target -1 and targets 12 to 27 accept any source. The rest are fixed: 0 goes to 0, while 1
    // and 2 cross over, so COLOR (2) fits target 1 but not target 2. Sources 3 to 7 may go to any
    // target from 3 to 11.
    if ((source == 0 && target == 0) || target == -1 || (target >= 12 && target <= 27) ||
        (source == 1 && target == 2) || (source == 2 && target == 1) ||
        (source >= 3 && source <= 7 && target >= 3 && target <= 11))
        return true;
    if (errors != nullptr)
        errors->AddShaderError(FormatLogString("Invalid channel binding (%d to %d)", source, target), 0, false);
    return false;
}

bool BindChannel(ChannelAssigns& ca, int source, int target, bool validate, ShaderErrors* errors)
{
    // Checked even when validate is off, since target indexes the source array below; the binary
    // loader relies on this refusal to reject a record.
    if (target < -1 || target >= kChannelTargetCount)
        return false;
    if (validate && !ValidateChannelBinding(source, target, errors))
        return false;
    // Target -1 marks the source as used without giving it a slot.
    if (target != -1)
    {
        ca.source[target] = source;
        ca.targetMask |= 1u << target;
    }
    // The mask keeps the shift below 32, because unvalidated callers can pass any source number.
    ca.sourceMask |= 1u << (uint32_t(source) & 31);
    return true;
}

// Bindings in src replace those of dst target by target, and targets src leaves unset keep theirs.
// The source mask only grows: the bit of a replaced source stays set.
void MergeChannelAssigns(ChannelAssigns& dst, const ChannelAssigns& src)
{
    for (int t = 0; t < kChannelTargetCount; ++t)
        if (src.targetMask & (1u << t))
        {
            dst.source[t] = src.source[t];
            dst.targetMask |= 1u << t;
            if (src.source[t] >= 0)
                dst.sourceMask |= 1u << (uint32_t(src.source[t]) & 31);
        }
}

void ParserSubProgram::SetProgramKeywords(const std::vector<std::string>& names)
{
    keywords.Reset();
    for (const std::string& n : names)
        keywords.Enable(ShaderKeywordMap::GetOrCreate(n.c_str()));
}

// The new buffer becomes the open one: vector and matrix parameters added from here on go into it,
// until another buffer is added.
void ParserSubProgram::AddConstantBuffer(const std::string& name, int size)
{
    ParserConstantBuffer cb;
    cb.name = name;
    cb.size = size;
    constantBuffers.push_back(cb);
}

void ParserSubProgram::AddConstantBufferBinding(const std::string& name, int index)
{
    constantBufferBindings.push_back(Buffer{name, index});
}

void ParserSubProgram::AddVectorParameter(int dataType, int index, int count, const std::string& name)
{
    ParserParameter p{name, dataType, index, count};
    (constantBuffers.empty() ? vectors : constantBuffers.back().vectors).push_back(p);
}

void ParserSubProgram::AddMatrixParameter(int dataType, int index, const std::string& name, int rows)
{
    // For a matrix, the count field holds the number of rows.
    ParserParameter p{name, dataType, index, rows};
    (constantBuffers.empty() ? matrices : constantBuffers.back().matrices).push_back(p);
}

void ParserSubProgram::AddTextureParameter(int index, const std::string& name, int dimension, int sampler)
{
    // The Texture fields run index, sampler, dimension, which is not the order of the arguments.
    textures.push_back(Texture{name, index, sampler, dimension});
}

namespace
{
// Bounded little-endian reader with a sticky failure flag.
struct BinaryReader
{
    const uint8_t* data;
    size_t size;
    // Never passes size, so the subtraction size - pos in the checks can't wrap around.
    size_t pos = 0;
    bool ok = true;

    // A read past the end gives 0 and clears ok, after which every later read fails too. Callers
    // can therefore read several fields and test ok once.
    uint32_t Word()
    {
        if (!ok || size - pos < 4)
        {
            ok = false;
            return 0;
        }
        // Assembled byte by byte, so neither the alignment of the data nor the host's byte order
        // matters.
        uint32_t v = uint32_t(data[pos]) | uint32_t(data[pos + 1]) << 8 | uint32_t(data[pos + 2]) << 16 | uint32_t(data[pos + 3]) << 24;
        pos += 4;
        return v;
    }
    int32_t Int() { return int32_t(Word()); }
    // Bytes plus zero padding to a multiple of 4, all inside the range.
    bool Bytes(std::vector<uint8_t>& out)
    {
        uint32_t len = Word();
        // A length of 5 rounds up to 8, so with its length word the item takes 12 bytes. Only the
        // 5 real bytes are copied out.
        size_t padded = (size_t(len) + 3) & ~size_t(3);
        if (!ok || padded > size - pos)
            return ok = false;
        out.assign(data + pos, data + pos + len);
        pos += padded;
        return true;
    }
    // Both a failed read and a stored empty string come back empty; only ok tells them apart.
    std::string String()
    {
        std::vector<uint8_t> b;
        if (!Bytes(b))
            return std::string();
        return std::string(b.begin(), b.end());
    }
    // A count whose elements need at least minBytes each must fit in what remains.
    uint32_t Count(size_t minBytes)
    {
        uint32_t n = Word();
        // Dividing avoids the overflow a multiplication could have. With 40 bytes left and 8 per
        // element, 5 passes and 6 fails, so a corrupt count can't drive a huge loop.
        if (ok && size_t(n) > (size - pos) / minBytes)
            ok = false;
        return ok ? n : 0;
    }
};
} // namespace

std::unique_ptr<ParserSubProgram> LoadBinarySubProgram(const uint8_t* data, size_t size)
{
    if (data == nullptr)
        return nullptr;
    BinaryReader r{data, size};
    // A range too short for the stamp reads as 0 and is refused here as well.
    if (r.Word() != kBinarySubProgramStamp || !r.ok)
        return nullptr;
    auto sp = std::make_unique<ParserSubProgram>();
    sp->programType = r.Int();
    // Three words are skipped, but they must still be read to keep the position right.
    r.Word();
    r.Word();
    r.Word();
    uint32_t keywordCount = r.Count(4);
    std::vector<std::string> keywordNames;
    for (uint32_t i = 0; i < keywordCount && r.ok; ++i)
    {
        std::string k = r.String();
        if (r.ok)
            keywordNames.push_back(std::move(k));
    }
    sp->SetProgramKeywords(keywordNames);
    r.Bytes(sp->code);
    uint32_t sourceMask = r.Word();
    uint32_t bindings = r.Count(8);
    for (uint32_t i = 0; i < bindings && r.ok; ++i)
    {
        int32_t source = r.Int();
        int32_t target = r.Int();
        // ok is tested first because failed reads return 0 for both numbers, which would bind
        // source 0 to target 0.
        if (r.ok && !BindChannel(sp->channels, source, target, false, nullptr))
            return nullptr; // a target with no slot in the channel map
    }
    // Joined with the bits BindChannel has set, so sources the record lists without a binding
    // count as used too.
    sp->channels.sourceMask |= sourceMask;
    uint32_t cbCount = r.Count(12);
    for (uint32_t b = 0; b < cbCount && r.ok; ++b)
    {
        std::string name = r.String();
        int32_t cbSize = r.Int();
        // 28 bytes is the least a parameter takes: a name length and six more words.
        uint32_t params = r.Count(28);
        // The first block adds no buffer, so its parameters go to the sub-program's own lists; its
        // name and size are read and dropped. Later blocks each open a buffer before their
        // parameters are added.
        if (b > 0)
            sp->AddConstantBuffer(name, cbSize);
        for (uint32_t p = 0; p < params && r.ok; ++p)
        {
            std::string pname = r.String();
            int32_t type = r.Int();
            int32_t rows = r.Int();
            int32_t cols = r.Int();
            int32_t isMatrix = r.Int();
            r.Word();
            int32_t index = r.Int();
            // Leaves before a half-read parameter is stored; the check at the end then rejects the
            // whole record.
            if (!r.ok)
                break;
            if (isMatrix != 0)
                sp->AddMatrixParameter(type, index, pname, rows);
            else
                sp->AddVectorParameter(type, index, cols, pname);
        }
    }
    uint32_t resources = r.Count(16);
    for (uint32_t i = 0; i < resources && r.ok; ++i)
    {
        std::string name = r.String();
        int32_t kind = r.Int();
        int32_t index = r.Int();
        uint32_t extra = r.Word();
        if (!r.ok)
            break;
        // The low byte is the dimension and the upper 24 bits the sampler, all ones meaning none.
        // 0x00000302 gives dimension 2 and sampler 3; 0xFFFFFF02 gives dimension 2 and sampler -1.
        // Entries of an unknown kind are passed over, already fully read.
        if (kind == 0)
            sp->AddTextureParameter(index, name, int(extra & 0xFF), extra >= 0xFFFFFF00u ? -1 : int(extra >> 8));
        else if (kind == 1)
            sp->AddConstantBufferBinding(name, index);
        else if (kind == 2)
            sp->buffers.push_back(ParserSubProgram::Buffer{name, index});
    }
    if (!r.ok)
        return nullptr;
    return sp;
}

// Reads just the stamp and the type after it, without building a record. The result is 0 for null,
// for fewer than 8 bytes and for a wrong stamp, so a stored type of 0 looks the same.
int PeekBinarySubProgramType(const uint8_t* data, size_t size)
{
    if (data == nullptr || size < 8)
        return 0;
    BinaryReader r{data, size};
    if (r.Word() != kBinarySubProgramStamp)
        return 0;
    return r.Int();
}

bool IsSubProgramForOtherPlatform(int rendererKind, const std::vector<std::string>& devicePlatformNames,
                                  const std::string& blockName)
{
    // A case-sensitive substring test: a block named "d3d11_9x" passes for "d3d11".
    auto contains = [&](const char* s) { return blockName.find(s) != std::string::npos; };
    switch (rendererKind)
    {
    // These kinds go by the device's own names: one match keeps the block, and an empty list
    // filters every block out.
    case 8:
    case 11:
    case 17:
        for (const std::string& p : devicePlatformNames)
            if (contains(p.c_str()))
                return false;
        return true;
    case 0: return !contains("opengl");
    case 1: return !contains("d3d9");
    case 2: return !contains("d3d11");
    case 3: return !contains("ps3");
    case 6: return !contains("xbox360");
    case 12: return !contains("psp2");
    case 13: return !contains("ps4");
    case 14: return !contains("xboxone");
    // Kinds without a case filter nothing.
    default: return false;
    }
}

ParserProperty InitParserProperty(const std::string& name, const std::string& description,
                                  const std::vector<std::string>& attributes, int kind)
{
    struct Known { const char* a; const char* b; uint32_t flag; };
    static const Known kKnown[] = {
        {"HideInInspector", nullptr, kPropFlagHideInInspector}, {"PerRendererData", nullptr, kPropFlagPerRendererData},
        {"NoScaleOffset", nullptr, kPropFlagNoScaleOffset},     {"Normal", nullptr, kPropFlagNormal},
        {"HDR", nullptr, kPropFlagHDR},                         {"Gamma", "sRGB", kPropFlagGamma},
    };
    ParserProperty p;
    p.name = name;
    p.description = description;
    p.kind = kind;
    for (const std::string& a : attributes)
    {
        bool matched = false;
        // Matching ignores case, and a recognised attribute survives only as its flag. HDR, Foo
        // and srgb give flags 16 + 32 = 48 and leave Foo in the attribute list.
        for (const Known& k : kKnown)
            if (strcasecmp(a.c_str(), k.a) == 0 || (k.b != nullptr && strcasecmp(a.c_str(), k.b) == 0))
            {
                p.flags |= k.flag;
                matched = true;
                break;
            }
        if (!matched)
            p.attributes.push_back(a);
    }
    return p;
}

void AddColorProperty(std::vector<ParserProperty>& list, const std::string& name, const std::string& description,
                      const std::vector<std::string>& attributes, const float values[4])
{
    ParserProperty p = InitParserProperty(name, description, attributes, kPropColor);
    // The array parameter is really a pointer, so the caller must supply four readable floats.
    std::copy(values, values + 4, p.defaults);
    list.push_back(std::move(p));
}

void AddVectorProperty(std::vector<ParserProperty>& list, const std::string& name, const std::string& description,
                       const std::vector<std::string>& attributes, const float values[4])
{
    ParserProperty p = InitParserProperty(name, description, attributes, kPropVector);
    std::copy(values, values + 4, p.defaults);
    list.push_back(std::move(p));
}

void AddFloatProperty(std::vector<ParserProperty>& list, const std::string& name, const std::string& description,
                      const std::vector<std::string>& attributes, float value)
{
    ParserProperty p = InitParserProperty(name, description, attributes, kPropFloat);
    // The other three defaults stay 0.
    p.defaults[0] = value;
    list.push_back(std::move(p));
}

void AddRangeProperty(std::vector<ParserProperty>& list, const std::string& name, const std::string& description,
                      const std::vector<std::string>& attributes, float value, float minimum, float maximum)
{
    ParserProperty p = InitParserProperty(name, description, attributes, kPropRange);
    // The three numbers are stored as given, with no clamping of the default to the range.
    p.defaults[0] = value;
    p.defaults[1] = minimum;
    p.defaults[2] = maximum;
    list.push_back(std::move(p));
}

void AddTextureProperty(std::vector<ParserProperty>& list, const std::string& name, const std::string& description,
                        const std::vector<std::string>& attributes, const std::string& defaultTexture, int dimension)
{
    ParserProperty p = InitParserProperty(name, description, attributes, kPropTexture);
    p.defaultTexture = defaultTexture;
    // Replaces the 5 that the other property kinds keep.
    p.dimension = dimension;
    list.push_back(std::move(p));
}

// Fills in what the member initialisers leave at zero: single elements of the arrays, and property
// ids that have to be looked up at run time.
ParserState::ParserState()
{
    // Index 3 is the comparison; the three operations before it stay 0 in each of the general,
    // front and back sets.
    for (auto& set : stencilOp)
        set[3] = StateValue::Lit(8);
    for (auto& c : matColors)
        c[3] = StateValue::Lit(1);
    // Setting name turns the value from a literal into a property reference, so fog follows these
    // properties unless a pass overrides it. The colour has one id for all four components.
    fogStart.name = ShaderPropertyID("zavel_FogStart").index;
    fogEnd.name = ShaderPropertyID("zavel_FogEnd").index;
    fogDensity.name = ShaderPropertyID("zavel_FogDensity").index;
    fogColorProp = ShaderPropertyID("zavel_FogColor").index;
}
} // namespace Quarnelle

// The typed table of shader property values keyed by property name id: shader defaults,
// material values, renderer blocks and the global values of the pass context. Values live in one
// buffer at stable byte offsets (callers may keep them). Lookups scan the kind's range while the
// sheet is small and go through a hashed index of positions once it is not.
//
// The graphics device still carries a simpler sheet of its own under the global name, so this
// one lives in the Shaders namespace until the device takes it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Core/Utilities/WeakPtr.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Shaders/ShaderKeywords.h"

namespace Shaders
{
enum ShaderPropertyKind
{
    kShaderPropFloat = 0,
    kShaderPropVector = 1,
    kShaderPropMatrix = 2,
    kShaderPropTexture = 3,
    kShaderPropBuffer = 4,
    kShaderPropKindCount = 5,
};

enum ShaderPropertyFlags : uint8_t
{
    kShaderPropFlagColor = 1,
    kShaderPropFlagTexAux = 2,
};

enum TexDim
{
    kTexDimNone = 0,
    kTexDim1D = 1,
    kTexDim2D = 2,
    kTexDim3D = 3,
    kTexDimCube = 4,
    kTexDimAny = 5,
};

// The texture record: seven int32 in the value buffer.
struct TexEnv
{
    int32_t textureID = 0;
    int32_t dimension = kTexDimNone;
    int32_t expectedDimension = kTexDimAny;
    int32_t defaultTexture = -1;
    int32_t scaleOffsetOffset = -1;
    int32_t texelSizeOffset = -1;
    int32_t hdrOffset = -1;
};
static_assert(sizeof(TexEnv) == 28, "TexEnv is part of the flat sheet layout");

struct Vector4f
{
    float x = 0, y = 0, z = 0, w = 0;
    bool operator==(const Vector4f& o) const { return x == o.x && y == o.y && z == o.z && w == o.w; }
};

// Colour conversions between the stored (linear) and authored (gamma) spaces.
float GammaToLinear(float x);
float LinearToGamma(float x);

// 1 means linear. The default asks the player settings; tests and tools may replace it.
typedef int (*ColorSpaceQuery)();
void SetColorSpaceQuery(ColorSpaceQuery query); // null restores the default
int ActiveColorSpace();

class ShaderPropertySheet : public ThreadSharedObject
{
public:
    explicit ShaderPropertySheet(MemLabelId label);
    ShaderPropertySheet(MemLabelId label, const ShaderPropertySheet& other);

    void CopyFrom(const ShaderPropertySheet& other);
    void Clear(bool keepMemory);
    void ReserveProperties(int n);

    int Count() const { return m_Ends[kShaderPropKindCount]; }
    int RangeBegin(int kind) const { return kind == 0 ? 0 : m_Ends[kind]; }
    int RangeEnd(int kind) const { return m_Ends[kind + 1]; }
    int32_t NameAt(int pos) const { return m_Names[pos]; }
    int32_t OffsetAt(int pos) const { return m_Offsets[pos]; }
    uint8_t FlagsAt(int pos) const { return m_Flags[pos]; }
    // Inline: the look-up is the hot part of every property access.
    int FindPosition(int kind, FastPropertyName name) const
    {
        if (!m_Index.empty())
            return FindInIndex(kind, name.index);
        for (int i = RangeBegin(kind); i < RangeEnd(kind); ++i)
            if (m_Names[i] == name.index)
                return i;
        return -1;
    }

    int FindPropertyOffset(int kind, FastPropertyName name) const
    {
        const int pos = FindPosition(kind, name);
        return pos < 0 ? -1 : m_Offsets[pos];
    }
    bool HasProperty(FastPropertyName name) const;
    float GetFloatAt(int pos) const;
    Vector4f GetVectorAt(int pos) const;
    const float* GetFloatData(int offset) const { return reinterpret_cast<const float*>(m_Values.data() + offset); }
    const TexEnv* GetTexEnv(FastPropertyName name) const;

    // Inline for the common case, a plain float the sheet owns already; the rest out of line.
    void SetFloat(FastPropertyName name, bool colour, float value)
    {
        const int pos = FindPosition(kShaderPropFloat, name);
        if (pos >= 0 && !colour && (m_Flags[pos] & kShaderPropFlagColor) == 0 && OwnsStorage())
        {
            MarkChanged();
            m_ChangedOffset = m_Offsets[pos];
            std::memcpy(m_Values.data() + m_Offsets[pos], &value, 4);
            return;
        }
        SetFloatSlow(name, colour, value);
    }
    void SetVector(FastPropertyName name, const Vector4f& value, bool colour);
    void SetVectorComponent(FastPropertyName name, int component, const Vector4f& def, bool colour, float value);
    void SetMatrix(FastPropertyName name, const float m[16]);

    // Adds a texture with its "_ST", "_TexelSize" and "_HDR" vectors; returns the record's offset.
    // The record's texture, dimensions and default name are kept; its auxiliary offsets are the
    // sheet's own.
    int AddTextureProperty(FastPropertyName name, const TexEnv& record = TexEnv());
    int GetOrAddTextureProperty(FastPropertyName name);
    void SetTextureFromID(FastPropertyName name, int textureID, int width, int height, float texelW, float texelH);
    void SetTextureIDAndDimension(FastPropertyName name, int textureID, int dimension);
    void SetTextureScaleOffset(FastPropertyName name, float sx, float sy, float ox, float oy);
    void SetTextureProperty(FastPropertyName name, const TexEnv& record);
    // A texture as a sheet records it: the id to bind, its dimension, the size "_TexelSize" reports
    // (the device image's, or the image's for textures drawn from a larger device image) and the
    // "_HDR" decode values. Filled by the texture's owner, so the sheet needs no texture class.
    struct TextureInfo
    {
        int textureID = 0;
        int dimension = kTexDim2D;
        int width = 1, height = 1;
        float texelWidth = 1, texelHeight = 1;
        Vector4f hdr{1, 1, 0, 0};
    };
    // The texture (null: none) and its scale and offset in one step.
    void SetTextureAndScaleOffset(FastPropertyName name, const TextureInfo* texture, float sx, float sy, float ox, float oy);
    // The same for a texture bound by another id than its own, with its image's size.
    void SetImageTextureAndScaleOffset(FastPropertyName name, const TextureInfo& texture, float sx, float sy, float ox, float oy);
    // Writes a texture record and its "_TexelSize" and "_HDR" vectors; offset is the record's.
    void UpdateTextureProperty(int offset, FastPropertyName name, const TextureInfo* texture);
    // Writes the "_ST" vector, nearly-identity pairs snapped to exactly 1 and 0.
    void WriteTextureScaleOffset(int offset, FastPropertyName name, float sx, float sy, float ox, float oy);

    static void Lerp(ShaderPropertySheet& dst, const ShaderPropertySheet& from, const ShaderPropertySheet& to, float t);

    int32_t ComputeHash();
    int32_t GetHash() const { return m_Hash; }

    // Bytes the sheet's arrays own (their capacity), not counting the sheet object.
    size_t GetStorageBytes() const;
    size_t GetBlobSize() const;
    void WriteBlob(uint8_t* dst) const;
    // Points the sheet into blob without copying (the view must not outlive it). Checks the
    // layout against size and returns false, leaving the sheet empty, when it does not fit.
    bool ReadBlobView(const uint8_t* blob, size_t size);

    MemLabelId GetLabel() const { return m_Label; }

    // Which sheet this is, unique for the process's life (an address is not: a new sheet may take
    // a freed one's), and a count of its changes. Together they name the sheet's contents, so
    // something built from them can be kept until either moves.
    uint64_t GetIdentity() const { return m_Identity; }
    uint64_t GetChangeCount() const { return m_ChangeCount; }
    // Counts the changes that move names, positions or offsets (a property added, the sheet
    // cleared or replaced); between two of them a name stays where it was found.
    uint64_t GetLayoutCount() const { return m_LayoutCount; }
    // The byte offset of the one value the latest change wrote (a float, vector or matrix set
    // whole), -1 when it wrote more or another kind of value: after exactly one change, something
    // built from the sheet needs only that value again.
    int32_t GetChangedOffset() const { return m_ChangedOffset; }

private:
    int AddProperty(int kind, FastPropertyName name, int size, uint8_t flags);
    int GetOrAddAuxiliaryVector(FastPropertyName texName, const char* suffix);
    TexEnv& TexAt(int offset) { return *reinterpret_cast<TexEnv*>(m_Values.data() + offset); }
    void StoreVector(int offset, const Vector4f& v, bool convert);
    void SetFloatSlow(FastPropertyName name, bool colour, float value);
    bool OwnsStorage() const { return m_Names.owns_data() && m_Offsets.owns_data() && m_Flags.owns_data() && m_Values.owns_data(); }
    void UnshareStorage()
    {
        if (!OwnsStorage())
            CopyViewedStorage();
    }
    void CopyViewedStorage();
    void MarkChanged()
    {
        ++m_ChangeCount;
        m_ChangedOffset = -1;
    }
    void MarkLayoutChanged()
    {
        ++m_LayoutCount;
        ++m_ChangeCount;
        m_ChangedOffset = -1;
    }
    void RebuildIndex();
    static uint32_t IndexHash(int kind, int32_t name, uint32_t shift)
    {
        return ((uint32_t(name) ^ (uint32_t(kind) << 28)) * 0x9E3779B1u) >> shift;
    }
    int FindInIndex(int kind, int32_t name) const
    {
        const uint32_t mask = uint32_t(m_Index.size()) - 1;
        const int begin = RangeBegin(kind), end = RangeEnd(kind);
        for (uint32_t slot = IndexHash(kind, name, m_IndexShift);; slot = (slot + 1) & mask)
        {
            const IndexSlot& s = m_Index[slot];
            if (s.pos < 0)
                return -1;
            if (s.name == name && s.pos >= begin && s.pos < end)
                return s.pos;
        }
    }

    MemLabelId m_Label;
    int32_t m_Ends[kShaderPropKindCount + 1] = {0, 0, 0, 0, 0, 0};
    dynamic_array<int32_t> m_Names;
    dynamic_array<int32_t> m_Offsets;
    dynamic_array<uint8_t> m_Flags;
    dynamic_array<uint8_t> m_Values;
    // Open addressing over (kind, name), a slot holding the name and its position (-1: free), so
    // a probe compares without reading the name table; empty while the sheet is small enough
    // for a scan. Rebuilt whenever positions move.
    struct IndexSlot
    {
        int32_t name;
        int32_t pos;
    };
    dynamic_array<IndexSlot> m_Index;
    uint32_t m_IndexShift = 32;
    int32_t m_Hash = 0;
    uint64_t m_Identity;
    uint64_t m_ChangeCount = 0;
    uint64_t m_LayoutCount = 0;
    int32_t m_ChangedOffset = -1;
};

// Keywords and global values in effect for a pass.
struct ShaderPassContext
{
    explicit ShaderPassContext(MemLabelId label) : properties(label) {}
    void CopyFrom(const ShaderPassContext& other)
    {
        word = other.word;
        keywords = other.keywords;
        properties.CopyFrom(other.properties);
    }

    uint32_t word = 0;
    ShaderKeywordSet keywords;
    ShaderPropertySheet properties;
    bool setStencil = true;
};

ShaderPassContext& GetDefaultPassContext();
} // namespace Shaders

/*
 * Keeps typed shader values in parallel arrays of names, byte offsets and flags, grouped into one
 * range per kind, over a single value buffer. A typical setter marks the change, makes the sheet
 * own its arrays, finds or adds the property and writes through its offset. Colour-flagged floats
 * and vectors are stored linear when the active space is linear, and the getters by position
 * convert them back. Adding a property shifts positions but not offsets, so the index is rebuilt
 * while texture records keep pointing at their helper vectors. A sheet may also view a stored blob
 * in place, and UnshareStorage copies it before a change.
 */
#include "Runtime/Shaders/ShaderPropertySheet.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <string>

#include "Runtime/Core/Hash/MurmurHash.h"
#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/Core/StaticInit/StaticInitRegistry.h"
#include "Runtime/Loading/PlayerSettings.h"
#include "Runtime/Textures/ImagePixels.h"

namespace Shaders
{
namespace
{
// Bytes per value, indexed by ShaderPropertyKind; the texture entry is sizeof(TexEnv).
// ReadBlobView checks bounds with it, while the setters pass the same sizes to AddProperty as
// literals, so the two must agree.
const int kKindSize[kShaderPropKindCount] = {4, 16, 64, 28, 4};

int DefaultColorSpace() { return ::GetActiveColorSpace(); }
// Never null, because SetColorSpaceQuery puts the default back for a null query; ActiveColorSpace
// calls it unchecked.
ColorSpaceQuery s_ColorSpaceQuery = &DefaultColorSpace;

bool IsLinear() { return ActiveColorSpace() == 1; }

// Up to this many properties a scan of the kind's range is as quick as a hashed look-up.
const int kScanLimit = 4;

// The first sheet gets 1, so 0 can stand for no sheet. Relaxed order is enough because only
// uniqueness matters, not the order in which threads see the numbers.
std::atomic<uint64_t> s_SheetIdentities{0};
uint64_t NewSheetIdentity() { return s_SheetIdentities.fetch_add(1, std::memory_order_relaxed) + 1; }

// Decode values of a texture without an HDR encoding, in gamma space: what "_HDR" holds while no
// texture (or only a device id) is known.
Vector4f PlainHDRDecodeValues()
{
    // The global Vector4f and the one in this namespace are different types, so the fields are
    // copied one by one.
    const ::Vector4f v = Textures::GetTextureHDRDecodeValues(0, false);
    return Vector4f{v.x, v.y, v.z, v.w};
}

// Copies the bits with memcpy, since reading a uint32_t through a float pointer would break the
// aliasing rules.
float FloatFromBits(uint32_t bits)
{
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}
} // namespace

void SetColorSpaceQuery(ColorSpaceQuery query) { s_ColorSpaceQuery = query != nullptr ? query : &DefaultColorSpace; }
int ActiveColorSpace() { return s_ColorSpaceQuery(); }

// The sRGB curve up to 1, for example 0.5 gives about 0.214, and a plain 2.2 power above it, so 2
// gives about 4.59. Negative input stays on the straight segment and keeps its sign.
float GammaToLinear(float x)
{
    if (x <= 0.04045f)
        return x / 12.92f;
    if (x < 1.0f)
        return std::pow((x + 0.055f) / 1.055f, 2.4f);
    // Returned exactly, so that white does not depend on the rounding of pow.
    if (x == 1.0f)
        return 1.0f;
    return std::pow(x, 2.2f);
}

// The reverse of GammaToLinear for values from 0 up, so 0.214 gives about 0.5. Negative input
// becomes 0, so a negative colour does not survive a round trip.
float LinearToGamma(float x)
{
    if (x <= 0.0f)
        return 0.0f;
    if (x <= 0.0031308f)
        return 12.92f * x;
    if (x < 1.0f)
        return 1.055f * std::pow(x, FloatFromBits(0x3ED55556u)) - 0.055f;
    if (x == 1.0f)
        return 1.0f;
    return std::pow(x, 0.45454547f);
}

ShaderPropertySheet::ShaderPropertySheet(MemLabelId label)
    : m_Label(label), m_Names(label), m_Offsets(label), m_Flags(label), m_Values(label), m_Index(label), m_Identity(NewSheetIdentity())
{
}

// The copy gets an identity of its own, so something cached for the other sheet is not taken for
// this one's.
ShaderPropertySheet::ShaderPropertySheet(MemLabelId label, const ShaderPropertySheet& other)
    : m_Label(label), m_Names(label), m_Offsets(label), m_Flags(other.m_Flags.get_memory_label()), m_Values(label), m_Index(label),
      m_Identity(NewSheetIdentity())
{
    CopyFrom(other);
}

// Replaces all contents but keeps this sheet's label and identity. The hash comes over as last
// computed, not recalculated. Offsets stay valid because the value bytes are copied in the same
// layout.
void ShaderPropertySheet::CopyFrom(const ShaderPropertySheet& other)
{
    // Without this the arrays would be assigned from their own ranges.
    if (&other == this)
        return;
    std::memcpy(m_Ends, other.m_Ends, sizeof(m_Ends));
    UnshareStorage();
    m_Names.assign(other.m_Names.begin(), other.m_Names.end());
    m_Offsets.assign(other.m_Offsets.begin(), other.m_Offsets.end());
    m_Flags.assign(other.m_Flags.begin(), other.m_Flags.end());
    m_Values.assign(other.m_Values.begin(), other.m_Values.end());
    // The positions are the other sheet's, so its index holds here too.
    m_Index.assign(other.m_Index.begin(), other.m_Index.end());
    m_IndexShift = other.m_IndexShift;
    m_Hash = other.m_Hash;
    MarkLayoutChanged();
}

// Both ways leave an empty sheet with hash 0; keepMemory decides whether the arrays hold on to
// their capacity for refilling. Offsets handed out earlier mean nothing afterwards, which the
// layout count reports.
void ShaderPropertySheet::Clear(bool keepMemory)
{
    std::memset(m_Ends, 0, sizeof(m_Ends));
    m_Hash = 0;
    m_IndexShift = 32;
    if (keepMemory)
    {
        // A sheet viewing a blob first moves to memory of its own, so the arrays cleared below are
        // not the blob's.
        UnshareStorage();
        m_Names.clear();
        m_Offsets.clear();
        m_Flags.clear();
        m_Values.clear();
        m_Index.clear();
    }
    else
    {
        m_Names.clear_dealloc();
        m_Offsets.clear_dealloc();
        m_Flags.clear_dealloc();
        m_Values.clear_dealloc();
        m_Index.clear_dealloc();
    }
    MarkLayoutChanged();
}

// Asking for one element more than the size makes a viewing array move into memory of its own,
// even when it is empty. m_Index is not handled here because it never views a blob.
void ShaderPropertySheet::CopyViewedStorage()
{
    if (!m_Names.owns_data())
        m_Names.reserve(m_Names.size() + 1);
    if (!m_Offsets.owns_data())
        m_Offsets.reserve(m_Offsets.size() + 1);
    if (!m_Flags.owns_data())
        m_Flags.reserve(m_Flags.size() + 1);
    if (!m_Values.owns_data())
        m_Values.reserve(m_Values.size() + 1);
}

// Makes room in the per-property arrays only. The value buffer is not reserved, as its size
// depends on the kinds that will be added.
void ShaderPropertySheet::ReserveProperties(int n)
{
    m_Names.reserve(size_t(n));
    m_Offsets.reserve(size_t(n));
    m_Flags.reserve(size_t(n));
}

// Must run after m_Ends and m_Names are both up to date, since it walks the ranges and stores
// positions. It starts from scratch, because one insertion moves every later position.
void ShaderPropertySheet::RebuildIndex()
{
    const int count = Count();
    if (count <= kScanLimit)
    {
        // An empty index is what sends FindPosition and HasProperty to the scan; the shift of 32
        // is then never used.
        m_Index.clear();
        m_IndexShift = 32;
        return;
    }
    // At most half full, so probe runs stay short.
    uint32_t bits = 4;
    // Five properties need 10 slots and get 16; eight still fit in 16; nine need 18 and get 32.
    // The free slots also end the probe loop in FindInIndex, which has no other stop for an absent
    // name.
    while ((1u << bits) < uint32_t(count) * 2u)
        ++bits;
    m_Index.resize_uninitialized(size_t(1) << bits);
    std::fill(m_Index.begin(), m_Index.end(), IndexSlot{0, -1});
    // Keeps the top bits of the 32-bit hash: with 16 slots the shift is 28 and the result lies in
    // 0..15. It has to be set before the loop, because FindInIndex already probes the half-built
    // table.
    m_IndexShift = 32 - bits;
    const uint32_t mask = (1u << bits) - 1;
    for (int kind = 0; kind < kShaderPropKindCount; ++kind)
        for (int pos = RangeBegin(kind); pos < RangeEnd(kind); ++pos)
        {
            // A name twice in a kind (a stored sheet may hold that) answers its first position,
            // as the scan does.
            if (FindInIndex(kind, m_Names[pos]) >= 0)
                continue;
            uint32_t slot = IndexHash(kind, m_Names[pos], m_IndexShift);
            // Linear probing with wrap-around, in the same steps that FindInIndex takes.
            while (m_Index[slot].pos >= 0)
                slot = (slot + 1) & mask;
            m_Index[slot] = IndexSlot{m_Names[pos], pos};
        }
}

// The kind is part of the index key, so the name is probed once for each kind; the scan needs no
// kind and simply compares all names.
bool ShaderPropertySheet::HasProperty(FastPropertyName name) const
{
    if (!m_Index.empty())
    {
        for (int kind = 0; kind < kShaderPropKindCount; ++kind)
            if (FindInIndex(kind, name.index) >= 0)
                return true;
        return false;
    }
    for (int i = 0; i < Count(); ++i)
        if (m_Names[i] == name.index)
            return true;
    return false;
}

// Returns the authored value: a colour stored linear is turned back to gamma. GetFloatData gives
// the stored value instead.
float ShaderPropertySheet::GetFloatAt(int pos) const
{
    float v;
    std::memcpy(&v, m_Values.data() + m_Offsets[pos], 4);
    if ((m_Flags[pos] & kShaderPropFlagColor) && IsLinear())
        v = LinearToGamma(v);
    return v;
}

Vector4f ShaderPropertySheet::GetVectorAt(int pos) const
{
    Vector4f v;
    std::memcpy(&v, m_Values.data() + m_Offsets[pos], 16);
    // Only x, y and z are converted; w is stored and returned as it is.
    if ((m_Flags[pos] & kShaderPropFlagColor) && IsLinear())
    {
        v.x = LinearToGamma(v.x);
        v.y = LinearToGamma(v.y);
        v.z = LinearToGamma(v.z);
    }
    return v;
}

// The pointer leads into the value buffer, so it holds only until a property is added or the sheet
// is cleared or replaced. Keep the offset when the record is needed for longer.
const TexEnv* ShaderPropertySheet::GetTexEnv(FastPropertyName name) const
{
    int off = FindPropertyOffset(kShaderPropTexture, name);
    return off < 0 ? nullptr : reinterpret_cast<const TexEnv*>(m_Values.data() + off);
}

// Appends zeroed bytes to the value buffer and inserts the name at the end of its kind's range;
// returns the byte offset, not the position. It does not look for an existing entry, so callers
// search first. Pointers into the buffer may be invalid afterwards, while earlier offsets still
// hold.
int ShaderPropertySheet::AddProperty(int kind, FastPropertyName name, int size, uint8_t flags)
{
    UnshareStorage();
    // With ends {0,2,3,3,3,3}, a new float goes to position 2 and the ends become {0,3,4,4,4,4}.
    // The vector that was at position 2 moves to 3, but its bytes stay where they are.
    const int p = m_Ends[kind + 1];
    for (int k = kind + 1; k <= kShaderPropKindCount; ++k)
        ++m_Ends[k];
    const int32_t offset = int32_t(m_Values.size());
    const size_t needed = m_Names.size() + 1;
    // The three arrays grow together, at least doubling, so repeated additions do not reallocate
    // each time.
    if (m_Names.capacity() < needed)
    {
        size_t cap = std::max(m_Names.capacity() * 2, needed);
        m_Names.reserve(cap);
        m_Offsets.reserve(cap);
        m_Flags.reserve(cap);
    }
    m_Names.insert(m_Names.begin() + p, name.index);
    m_Offsets.insert(m_Offsets.begin() + p, offset);
    m_Flags.insert(m_Flags.begin() + p, flags);
    m_Values.reserve(m_Values.size() + size_t(size));
    m_Values.resize_initialized(m_Values.size() + size_t(size), 0);
    RebuildIndex();
    MarkLayoutChanged();
    return offset;
}

void ShaderPropertySheet::StoreVector(int offset, const Vector4f& v, bool convert)
{
    Vector4f s = v;
    if (convert)
    {
        s.x = GammaToLinear(s.x);
        s.y = GammaToLinear(s.y);
        s.z = GammaToLinear(s.z);
    }
    std::memcpy(m_Values.data() + offset, &s, 16);
}

// Handles new properties, colours and viewed storage. The colour flag is sticky: passing colour as
// false does not clear it, and the stored flag, not the argument, decides on conversion.
void ShaderPropertySheet::SetFloatSlow(FastPropertyName name, bool colour, float value)
{
    MarkChanged();
    UnshareStorage();
    int pos = FindPosition(kShaderPropFloat, name);
    if (pos >= 0)
    {
        if (colour)
            m_Flags[pos] |= kShaderPropFlagColor;
    }
    else
    {
        AddProperty(kShaderPropFloat, name, 4, colour ? kShaderPropFlagColor : 0);
        // AddProperty returns an offset, but the flag test below needs the position.
        pos = FindPosition(kShaderPropFloat, name);
    }
    if ((m_Flags[pos] & kShaderPropFlagColor) && IsLinear())
        value = GammaToLinear(value);
    std::memcpy(m_Values.data() + m_Offsets[pos], &value, 4);
    // Set last, because MarkChanged and AddProperty both reset it to -1. A newly added property
    // counts as two changes, so a reader that accepts the offset only after exactly one change
    // will not rely on it then.
    m_ChangedOffset = m_Offsets[pos];
}

void ShaderPropertySheet::SetVector(FastPropertyName name, const Vector4f& value, bool colour)
{
    MarkChanged();
    UnshareStorage();
    int pos = FindPosition(kShaderPropVector, name);
    if (pos >= 0)
    {
        if (colour)
            m_Flags[pos] |= kShaderPropFlagColor;
    }
    else
    {
        AddProperty(kShaderPropVector, name, 16, colour ? kShaderPropFlagColor : 0);
        pos = FindPosition(kShaderPropVector, name);
    }
    StoreVector(m_Offsets[pos], value, (m_Flags[pos] & kShaderPropFlagColor) && IsLinear());
    m_ChangedOffset = m_Offsets[pos];
}

// Writes one float of a vector; component 2 covers bytes 8 to 11 of the value. When the vector is
// new, def supplies the other components. The changed offset stays -1, since the vector was not
// set whole. A component outside 0..3 changes nothing.
void ShaderPropertySheet::SetVectorComponent(FastPropertyName name, int component, const Vector4f& def, bool colour, float value)
{
    if (component < 0 || component > 3)
        return;
    MarkChanged();
    UnshareStorage();
    int pos = FindPosition(kShaderPropVector, name);
    if (pos >= 0)
    {
        if (colour)
            m_Flags[pos] |= kShaderPropFlagColor;
    }
    else
    {
        int off = AddProperty(kShaderPropVector, name, 16, colour ? kShaderPropFlagColor : 0);
        StoreVector(off, def, colour && IsLinear());
        pos = FindPosition(kShaderPropVector, name);
    }
    if ((m_Flags[pos] & kShaderPropFlagColor) && IsLinear() && component < 3)
        value = GammaToLinear(value);
    std::memcpy(m_Values.data() + m_Offsets[pos] + 4 * component, &value, 4);
}

void ShaderPropertySheet::SetMatrix(FastPropertyName name, const float m[16])
{
    MarkChanged();
    UnshareStorage();
    int off = FindPropertyOffset(kShaderPropMatrix, name);
    if (off < 0)
        off = AddProperty(kShaderPropMatrix, name, 64, 0);
    std::memcpy(m_Values.data() + off, m, 64);
    m_ChangedOffset = off;
}

// For a texture "_MainTex" and the suffix "_ST" this finds or adds the vector "_MainTex_ST" and
// returns its offset. An existing vector keeps its value and gains the flag; a new one starts at
// zero. Callers must already own the storage, since the flag is written in place.
int ShaderPropertySheet::GetOrAddAuxiliaryVector(FastPropertyName texName, const char* suffix)
{
    std::string full = std::string(FastPropertyName::LookupName(texName)) + suffix;
    FastPropertyName aux;
    FastPropertyName::Init(aux, full.c_str());
    int pos = FindPosition(kShaderPropVector, aux);
    if (pos >= 0)
    {
        m_Flags[pos] |= kShaderPropFlagTexAux;
        return m_Offsets[pos];
    }
    return AddProperty(kShaderPropVector, aux, 16, kShaderPropFlagTexAux);
}

// Adds the helper vectors first and the record last. The offsets st, texel and hdr survive the
// later additions, which positions or pointers would not. A helper vector already present is
// reused and reset to its default.
int ShaderPropertySheet::AddTextureProperty(FastPropertyName name, const TexEnv& record)
{
    MarkChanged();
    UnshareStorage();
    const int st = GetOrAddAuxiliaryVector(name, "_ST");
    StoreVector(st, Vector4f{1, 1, 0, 0}, false);
    const int texel = GetOrAddAuxiliaryVector(name, "_TexelSize");
    StoreVector(texel, Vector4f{1, 1, 1, 1}, false);
    const int hdr = GetOrAddAuxiliaryVector(name, "_HDR");
    StoreVector(hdr, PlainHDRDecodeValues(), false);
    const int off = AddProperty(kShaderPropTexture, name, 28, 0);
    TexEnv rec = record;
    rec.scaleOffsetOffset = st;
    rec.texelSizeOffset = texel;
    rec.hdrOffset = hdr;
    TexAt(off) = rec;
    return off;
}

int ShaderPropertySheet::GetOrAddTextureProperty(FastPropertyName name)
{
    // Callers write the record in place: a sheet viewing a stored blob copies it first.
    MarkChanged();
    UnshareStorage();
    int off = FindPropertyOffset(kShaderPropTexture, name);
    return off >= 0 ? off : AddTextureProperty(name);
}

namespace
{
// The names follow the order of TexDim; a value outside it reads as "NONE".
const char* TextureDimensionName(int dimension)
{
    static const char* const kNames[] = {"NONE", "1D", "2D", "3D", "cubemap", "any"};
    return dimension >= 0 && dimension <= kTexDimAny ? kNames[dimension] : "NONE";
}

// The texture is stored whatever its dimension; a mismatch with what the shader declared is
// reported once per property and pair of dimensions, since materials are set again every frame.
void StoreTexture(TexEnv& record, int textureID, int dimension, FastPropertyName name)
{
    record.textureID = textureID;
    record.dimension = dimension;
    // Clearing a texture is never a mismatch, nor is a property that accepts any dimension. A
    // cubemap (4) set where 2D (2) is expected is still stored, then reported.
    if ((textureID == 0 && dimension == kTexDimNone) || record.expectedDimension == kTexDimAny || record.expectedDimension == dimension)
        return;
    const char* property = FastPropertyName::LookupName(name);
    ReportLogMessageOnce(FormatLogString("Error assigning %s texture to %s texture property '%s': Dimensions must match",
                                         TextureDimensionName(dimension), TextureDimensionName(record.expectedDimension),
                                         property != nullptr ? property : "")
                             .c_str(),
                         kLogModeError, 0);
}
} // namespace

// Binds a texture known only by its device id, treated as 2D; id 0 means none. The scale and
// offset vector is left alone.
void ShaderPropertySheet::SetTextureFromID(FastPropertyName name, int textureID, int width, int height, float texelW, float texelH)
{
    MarkChanged();
    const int off = GetOrAddTextureProperty(name);
    StoreTexture(TexAt(off), textureID, textureID != 0 ? kTexDim2D : kTexDimNone, name);
    // Adding a vector may move the buffer: re-read the record after each addition.
    if (TexAt(off).texelSizeOffset < 0)
    {
        // Held in a local first, so that the record's address is taken only after the buffer may
        // have moved.
        int t = GetOrAddAuxiliaryVector(name, "_TexelSize");
        TexAt(off).texelSizeOffset = t;
    }
    if (TexAt(off).hdrOffset < 0)
    {
        int h = GetOrAddAuxiliaryVector(name, "_HDR");
        TexAt(off).hdrOffset = h;
    }
    // The texel size comes first, then the size: a 256 by 128 texture whose caller passes 1/256
    // and 1/128 gives {0.00390625, 0.0078125, 256, 128}.
    Vector4f texel = textureID != 0 ? Vector4f{texelW, texelH, float(width), float(height)} : Vector4f{1, 1, 1, 1};
    StoreVector(TexAt(off).texelSizeOffset, texel, false);
    StoreVector(TexAt(off).hdrOffset, PlainHDRDecodeValues(), false);
}

// Records only id and dimension. A new record gets no helper vectors, so its three offsets stay -1
// until another setter needs them; this is why those setters test for negative offsets. An
// existing record's "_TexelSize" and "_HDR" values are not refreshed.
void ShaderPropertySheet::SetTextureIDAndDimension(FastPropertyName name, int textureID, int dimension)
{
    MarkChanged();
    UnshareStorage();
    int off = FindPropertyOffset(kShaderPropTexture, name);
    if (off < 0)
    {
        off = AddProperty(kShaderPropTexture, name, 28, 0);
        TexAt(off) = TexEnv{};
    }
    StoreTexture(TexAt(off), textureID, dimension, name);
}

// Here off must be a texture record's offset in a sheet that owns its storage, as the writes go
// straight into the buffer. GetOrAddTextureProperty ensures both.
void ShaderPropertySheet::WriteTextureScaleOffset(int off, FastPropertyName name, float sx, float sy, float ox, float oy)
{
    MarkChanged();
    // A pair snaps only when both halves are close: (1.0000005, 1) becomes (1, 1), but (1.0000005,
    // 2) is kept as given.
    if (std::fabs(sx - 1.0f) <= 0.000001f && std::fabs(sy - 1.0f) <= 0.000001f)
        sx = sy = 1.0f;
    if (std::fabs(ox) <= 0.000001f && std::fabs(oy) <= 0.000001f)
        ox = oy = 0.0f;
    if (TexAt(off).scaleOffsetOffset < 0)
    {
        // Adding a vector may move the buffer: the record is found again by its offset.
        int st = GetOrAddAuxiliaryVector(name, "_ST");
        TexAt(off).scaleOffsetOffset = st;
    }
    StoreVector(TexAt(off).scaleOffsetOffset, Vector4f{sx, sy, ox, oy}, false);
}

void ShaderPropertySheet::SetTextureScaleOffset(FastPropertyName name, float sx, float sy, float ox, float oy)
{
    const int off = GetOrAddTextureProperty(name);
    WriteTextureScaleOffset(off, name, sx, sy, ox, oy);
}

// Like WriteTextureScaleOffset, it needs a record offset in owned storage. A null texture clears
// the id and dimension and puts the plain values back into the helper vectors.
void ShaderPropertySheet::UpdateTextureProperty(int off, FastPropertyName name, const TextureInfo* texture)
{
    MarkChanged();
    StoreTexture(TexAt(off), texture != nullptr ? texture->textureID : 0, texture != nullptr ? texture->dimension : kTexDimNone, name);
    if (TexAt(off).texelSizeOffset < 0)
    {
        int t = GetOrAddAuxiliaryVector(name, "_TexelSize");
        TexAt(off).texelSizeOffset = t;
    }
    if (TexAt(off).hdrOffset < 0)
    {
        int h = GetOrAddAuxiliaryVector(name, "_HDR");
        TexAt(off).hdrOffset = h;
    }
    const Vector4f texel = texture != nullptr ? Vector4f{texture->texelWidth, texture->texelHeight, float(texture->width), float(texture->height)}
                                              : Vector4f{1, 1, 1, 1};
    StoreVector(TexAt(off).texelSizeOffset, texel, false);
    StoreVector(TexAt(off).hdrOffset, texture != nullptr ? texture->hdr : PlainHDRDecodeValues(), false);
}

void ShaderPropertySheet::SetTextureAndScaleOffset(FastPropertyName name, const TextureInfo* texture, float sx, float sy, float ox, float oy)
{
    // One look-up serves both writes: the offset stays good even if the first of them adds
    // vectors.
    const int off = GetOrAddTextureProperty(name);
    UpdateTextureProperty(off, name, texture);
    WriteTextureScaleOffset(off, name, sx, sy, ox, oy);
}

void ShaderPropertySheet::SetImageTextureAndScaleOffset(FastPropertyName name, const TextureInfo& texture, float sx, float sy, float ox,
                                                       float oy)
{
    SetTextureAndScaleOffset(name, &texture, sx, sy, ox, oy);
}

void ShaderPropertySheet::SetTextureProperty(FastPropertyName name, const TexEnv& record)
{
    MarkChanged();
    const int off = GetOrAddTextureProperty(name);
    TexAt(off) = record;
}

// Blends the floats and vectors that from holds: 2 towards 6 at t 0.25 gives 3. One missing in to
// blends towards 0, and one found only in to is ignored. Matrices, textures and buffers in dst are
// not touched, and t is not clamped.
void ShaderPropertySheet::Lerp(ShaderPropertySheet& dst, const ShaderPropertySheet& from, const ShaderPropertySheet& to, float t)
{
    const bool linear = IsLinear();
    for (int i = from.RangeBegin(kShaderPropFloat); i < from.RangeEnd(kShaderPropFloat); ++i)
    {
        FastPropertyName n;
        n.index = from.m_Names[i];
        int toOff = to.FindPropertyOffset(kShaderPropFloat, n);
        float e = toOff >= 0 ? to.GetFloatData(toOff)[0] : 0.0f;
        float v = e * t + (1.0f - t) * from.GetFloatData(from.m_Offsets[i])[0];
        bool colour = (from.m_Flags[i] & kShaderPropFlagColor) != 0;
        // The blend runs on stored values, which are linear for colours, but SetFloat expects
        // gamma and converts again. Without this step the colour would be converted twice.
        if (colour && linear)
            v = LinearToGamma(v);
        dst.SetFloat(n, colour, v);
    }
    for (int i = from.RangeBegin(kShaderPropVector); i < from.RangeEnd(kShaderPropVector); ++i)
    {
        FastPropertyName n;
        n.index = from.m_Names[i];
        int toOff = to.FindPropertyOffset(kShaderPropVector, n);
        const float zero[4] = {0, 0, 0, 0};
        const float* e = toOff >= 0 ? to.GetFloatData(toOff) : zero;
        const float* f = from.GetFloatData(from.m_Offsets[i]);
        float r[4];
        for (int c = 0; c < 4; ++c)
            r[c] = t * e[c] + (1.0f - t) * f[c];
        bool colour = (from.m_Flags[i] & kShaderPropFlagColor) != 0;
        if (colour && linear)
            for (int c = 0; c < 3; ++c)
                r[c] = LinearToGamma(r[c]);
        dst.SetVector(n, Vector4f{r[0], r[1], r[2], r[3]}, colour);
    }
}

// Each hash seeds the next, so names, offsets, flags and values all count, and so does the order
// in which properties were added. The setters do not update m_Hash, so GetHash answers for the
// contents at the last call, copy or load.
int32_t ShaderPropertySheet::ComputeHash()
{
    const unsigned count = unsigned(Count());
    if (count == 0)
    {
        m_Hash = 0;
        return 0;
    }
    uint32_t h = MurmurHash2A(m_Names.data(), 4 * count, kMurmurSeedPropertySheet);
    h = MurmurHash2A(m_Offsets.data(), 4 * count, h);
    h = MurmurHash2A(m_Flags.data(), count, h);
    h = MurmurHash2A(m_Values.data(), unsigned(m_Values.size()), h);
    m_Hash = int32_t(h);
    return m_Hash;
}

size_t ShaderPropertySheet::GetStorageBytes() const
{
    // A view into a stored blob owns nothing.
    auto owned = [](const auto& a) { return a.owns_data() ? a.capacity() * sizeof(a[0]) : 0; };
    return owned(m_Names) + owned(m_Offsets) + owned(m_Flags) + owned(m_Values) + owned(m_Index);
}

// The 28 bytes are six int32 range ends and the trailing hash. Each property adds 8 for name and
// offset plus a flag byte, with the flags padded to a multiple of 4. Three properties with 24
// value bytes take 28 + 24 + 4 + 24 = 80.
size_t ShaderPropertySheet::GetBlobSize() const
{
    const size_t count = size_t(Count());
    return 28 + 8 * count + ((count + 3) & ~size_t(3)) + m_Values.size();
}

// Here dst must have room for GetBlobSize bytes. The order is ends, names, offsets, flags, values,
// hash, and ReadBlobView relies on it. Call ComputeHash first if the stored hash is to match the
// current values.
void ShaderPropertySheet::WriteBlob(uint8_t* dst) const
{
    const size_t count = size_t(Count());
    std::memcpy(dst, m_Ends, 24);
    uint8_t* p = dst + 24;
    std::memcpy(p, m_Names.data(), 4 * count);
    p += 4 * count;
    std::memcpy(p, m_Offsets.data(), 4 * count);
    p += 4 * count;
    std::memcpy(p, m_Flags.data(), count);
    // Steps over the flag padding without writing it, so those bytes keep what dst held before.
    p += (count + 3) & ~size_t(3);
    std::memcpy(p, m_Values.data(), m_Values.size());
    p += m_Values.size();
    std::memcpy(p, &m_Hash, 4);
}

// The sheet is emptied first and filled only after all checks pass, so a refused blob leaves
// nothing half set. The value area has no stored length: it is whatever size leaves over, so size
// must be the blob's exact size.
bool ShaderPropertySheet::ReadBlobView(const uint8_t* blob, size_t size)
{
    Clear(false);
    // An empty sheet already takes 28 bytes. Names and offsets are read in place as int32, hence
    // the alignment to 4.
    if (blob == nullptr || size < 28 || (reinterpret_cast<uintptr_t>(blob) & 3) != 0)
        return false;
    int32_t ends[kShaderPropKindCount + 1];
    std::memcpy(ends, blob, 24);
    if (ends[0] != 0)
        return false;
    // Starting from 0 and never falling, the ends cannot be negative, so the conversion of the
    // count to size_t below is sound.
    for (int k = 0; k < kShaderPropKindCount; ++k)
        if (ends[k + 1] < ends[k])
            return false;
    const size_t count = size_t(ends[kShaderPropKindCount]);
    const size_t fixed = 28 + 8 * count + ((count + 3) & ~size_t(3));
    if (count > size / 8 || fixed > size)
        return false;
    const size_t valueSize = size - fixed;
    const uint8_t* names = blob + 24;
    const uint8_t* offsets = names + 4 * count;
    const uint8_t* flags = offsets + 4 * count;
    const uint8_t* values = flags + ((count + 3) & ~size_t(3));
    // Every value must lie inside the value area.
    for (int k = 0; k < kShaderPropKindCount; ++k)
        for (int i = ends[k]; i < ends[k + 1]; ++i)
        {
            int32_t off;
            std::memcpy(&off, offsets + 4 * size_t(i), 4);
            // The sum is made in size_t, so an offset near the int32 limit cannot wrap round and
            // pass.
            if (off < 0 || size_t(off) + size_t(kKindSize[k]) > valueSize)
                return false;
        }
    std::memcpy(m_Ends, ends, sizeof(m_Ends));
    // The casts only suit assign_external; the bytes remain the blob's, so UnshareStorage has to
    // come before any write.
    m_Names.assign_external(reinterpret_cast<int32_t*>(const_cast<uint8_t*>(names)), count);
    m_Offsets.assign_external(reinterpret_cast<int32_t*>(const_cast<uint8_t*>(offsets)), count);
    m_Flags.assign_external(const_cast<uint8_t*>(flags), count);
    m_Values.assign_external(const_cast<uint8_t*>(values), valueSize);
    // Taken over as stored, not checked against the contents.
    std::memcpy(&m_Hash, blob + size - 4, 4);
    RebuildIndex();
    MarkLayoutChanged();
    return true;
}

namespace
{
ShaderPassContext* s_DefaultContext = nullptr;

// Does nothing when the context exists, because both the registrar and GetDefaultPassContext call
// it.
void CreateDefaultPassContext(void*)
{
    if (s_DefaultContext == nullptr)
        s_DefaultContext = new ShaderPassContext(kMemShader);
}
void DestroyDefaultPassContext(void*)
{
    delete s_DefaultContext;
    // Reset so that a later GetDefaultPassContext makes a new context instead of returning the
    // deleted one.
    s_DefaultContext = nullptr;
}
StaticInitRegistrar s_PassContextRegistrar(&CreateDefaultPassContext, &DestroyDefaultPassContext, -1, nullptr);
} // namespace

// Creates the context if the registered start-up step has not run yet. The reference is good until
// DestroyDefaultPassContext runs.
ShaderPassContext& GetDefaultPassContext()
{
    CreateDefaultPassContext(nullptr);
    return *s_DefaultContext;
}
} // namespace Shaders

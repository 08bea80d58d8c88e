/*
 * Decodes a compiled GPU program blob front to back in a single fixed order and hands the pieces
 * to a builder. Each integer or string read checks the bytes left before it moves on, and the
 * first one that fails ends the parse with false. The public reader runs the same parse twice,
 * first without a builder, so the blob's bytes must not change between the two runs.
 */
#include "Runtime/Serialization/GpuProgramBlob.h"

#include <cstring>

namespace
{
bool ReadInt(const uint8_t*& p, const uint8_t* end, int32_t& out)
{
    if (end - p < 4)
        return false;
    // The cursor may be unaligned, so the value is copied rather than read through an int pointer.
    memcpy(&out, p, 4);
    p += 4;
    return true;
}

bool ReadUInt(const uint8_t*& p, const uint8_t* end, uint32_t& out)
{
    int32_t v;
    if (!ReadInt(p, end, v))
        return false;
    out = uint32_t(v);
    return true;
}

// One pass over the blob; with a null builder it only validates.
bool Parse(const uint8_t* p, const uint8_t* end, GpuProgramDescriptionBuilder* b)
{
    uint32_t magic;
    int32_t type, skipped;
    if (!ReadUInt(p, end, magic) || magic != kGpuProgramBlobMagic || !ReadInt(p, end, type))
        return false;
    // These three values are unused but must be present, or the keyword count would be read from
    // the wrong place.
    for (int i = 0; i < 3; ++i)
        if (!ReadInt(p, end, skipped))
            return false;
    if (b)
        b->SetProgramType(type);

    uint32_t keywordCount;
    if (!ReadUInt(p, end, keywordCount))
        return false;
    std::string name;
    for (uint32_t i = 0; i < keywordCount; ++i)
    {
        if (!ReadBlobString(p, end, name))
            return false;
        if (b)
            b->AddKeyword(name);
    }

    uint32_t codeLength;
    if (!ReadUInt(p, end, codeLength) || codeLength > size_t(end - p))
        return false;
    // The builder receives a pointer into the caller's blob, not a copy.
    if (b)
        b->SetProgramCode(p, codeLength);
    size_t padded = (size_t(codeLength) + 3) & ~size_t(3);
    // With 5 code bytes and 6 left, the padded size of 8 is cut to 6; the cursor stops at the end
    // and the mask read below fails.
    p += padded <= size_t(end - p) ? padded : size_t(end - p);

    int32_t mask;
    uint32_t bindingCount;
    if (!ReadInt(p, end, mask) || !ReadUInt(p, end, bindingCount))
        return false;
    if (b)
        b->AddSourceChannelMask(mask);
    for (uint32_t i = 0; i < bindingCount; ++i)
    {
        int32_t source, target;
        if (!ReadInt(p, end, source) || !ReadInt(p, end, target))
            return false;
        if (b)
            b->BindChannel(source, target);
    }

    uint32_t groupCount;
    if (!ReadUInt(p, end, groupCount))
        return false;
    int32_t buffers = 0;
    for (uint32_t g = 0; g < groupCount; ++g)
    {
        int32_t byteSize;
        uint32_t paramCount;
        if (!ReadBlobString(p, end, name) || !ReadInt(p, end, byteSize) || !ReadUInt(p, end, paramCount))
            return false;
        // Group 0 adds no buffer, so its parameters get index -1; those of group 1 get 0.
        if (g != 0)
        {
            if (b)
                b->AddConstantBuffer(name, byteSize);
            ++buffers;
        }
        for (uint32_t i = 0; i < paramCount; ++i)
        {
            int32_t baseType, rows, columns, isMatrix, unused, index;
            if (!ReadBlobString(p, end, name) || !ReadInt(p, end, baseType) || !ReadInt(p, end, rows) ||
                !ReadInt(p, end, columns) || !ReadInt(p, end, isMatrix) || !ReadInt(p, end, unused) || !ReadInt(p, end, index))
                return false;
            // The validating pass skips only the callbacks, after all seven fields have been read
            // and checked.
            if (!b)
                continue;
            if (isMatrix != 0)
                b->AddMatrixParam(buffers - 1, baseType, index, name, rows);
            else
                b->AddVectorParam(buffers - 1, baseType, index, columns, name);
        }
    }

    uint32_t recordCount;
    if (!ReadUInt(p, end, recordCount))
        return false;
    for (uint32_t i = 0; i < recordCount; ++i)
    {
        int32_t kind, index;
        uint32_t extra;
        if (!ReadBlobString(p, end, name) || !ReadInt(p, end, kind) || !ReadInt(p, end, index) || !ReadUInt(p, end, extra))
            return false;
        if (!b)
            continue;
        switch (kind)
        {
            case 0:
                // The low byte is the dimension and the upper 24 bits the sampler: 0x302 gives 2
                // and 3, while 0xFFFFFF02 gives 2 and -1.
                b->AddTextureParam(index, name, int32_t(extra & 0xFF), extra >= 0xFFFFFF00u ? -1 : int32_t(extra >> 8));
                break;
            case 1: b->AddBufferParam(name, index); break;
            case 2: b->AddConstantBufferBinding(index, name); break;
            // Records of every kind have the same layout, so an unknown one is skipped without
            // losing step.
            default: break;
        }
    }
    return true;
}
}

bool ReadBlobString(const uint8_t*& cursor, const uint8_t* end, std::string& out)
{
    // Works on a copy, so a failed read leaves the caller's cursor and string unchanged.
    const uint8_t* p = cursor;
    uint32_t length;
    if (!ReadUInt(p, end, length))
        return false;
    size_t padded = (size_t(length) + 3) & ~size_t(3);
    if (padded > size_t(end - p))
        return false;
    out.assign(reinterpret_cast<const char*>(p), length);
    cursor = p + padded;
    return true;
}

int32_t GetGpuProgramBlobType(const uint8_t* begin, const uint8_t* end)
{
    uint32_t magic;
    int32_t type;
    if (begin == nullptr || end - begin < 8)
        return 0;
    memcpy(&magic, begin, 4);
    memcpy(&type, begin + 4, 4);
    return magic == kGpuProgramBlobMagic ? type : 0;
}

bool ReadGpuProgramBlob(const uint8_t* begin, const uint8_t* end, GpuProgramDescriptionBuilder& builder)
{
    if (begin == nullptr || end < begin || !Parse(begin, end, nullptr))
        return false;
    return Parse(begin, end, &builder);
}

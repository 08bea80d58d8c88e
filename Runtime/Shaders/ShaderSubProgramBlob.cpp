/*
 * Unpacks a shader's compressed sub-programs and hands out views of single entries. Load bounds
 * the announced sizes, decompresses, and passes the bytes to Assign, which checks the whole entry
 * table before storing anything, so GetEntry needs only an index check. Load and Assign both clear
 * the old content first, and pointers from GetEntry hold only until the next Load, Assign or
 * Clear.
 */
#include "Runtime/Shaders/ShaderSubProgramBlob.h"

#include <lz4.h>

#include "Runtime/Core/Log/LogReport.h"

namespace Shaders
{
namespace
{
// Assembles the value byte by byte, lowest first, so host byte order and the alignment of p do not
// matter. The caller must have checked that four bytes are readable.
uint32_t ReadU32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
} // namespace

void ShaderSubProgramBlob::Clear()
{
    // Swapping with a temporary gives the memory back at once; clear() would keep the capacity
    // allocated.
    std::vector<uint8_t>().swap(m_Data);
    std::vector<Entry>().swap(m_Entries);
}

bool ShaderSubProgramBlob::Load(const uint8_t* compressed, size_t compressedSize, uint32_t decompressedSize,
                                std::string& error)
{
    Clear();
    if (compressed == nullptr || compressedSize == 0 || decompressedSize == 0)
        return true;
    if (compressedSize > size_t(LZ4_MAX_INPUT_SIZE) || decompressedSize > uint32_t(LZ4_MAX_INPUT_SIZE) * 255u ||
        decompressedSize > 0x7FFFFFFEu)
    {
        error = FormatLogString("Shader sub-program data is too large (%zu bytes, %u decompressed)", compressedSize,
                                decompressedSize);
        return false;
    }
    // LZ4 expands at most 255 times; a larger announced size cannot be real.
    if (uint64_t(decompressedSize) > uint64_t(compressedSize) * 255u + 16u)
    {
        error = FormatLogString("Shader sub-program data announces %u bytes from %zu compressed bytes", decompressedSize,
                                compressedSize);
        return false;
    }
    std::vector<uint8_t> out(decompressedSize);
    // Both sizes were bounded above, so neither int cast can turn negative. The result is the
    // number of bytes written, or negative for malformed input or output that does not fit.
    const int n = LZ4_decompress_safe(reinterpret_cast<const char*>(compressed), reinterpret_cast<char*>(out.data()),
                                      int(compressedSize), int(decompressedSize));
    if (n < 0)
    {
        error = "Shader sub-program data could not be decompressed";
        return false;
    }
    // A block can decode without error and still be shorter than announced; the rest of the buffer
    // would then be zeros taken for data.
    if (uint32_t(n) != decompressedSize)
    {
        error = FormatLogString("Shader sub-program data decompressed to %d bytes, expected %u", n, decompressedSize);
        return false;
    }
    return Assign(std::move(out), error);
}

bool ShaderSubProgramBlob::Assign(std::vector<uint8_t> data, std::string& error)
{
    Clear();
    if (data.empty())
        return true;
    if (data.size() < 4)
    {
        error = "Shader sub-program data is shorter than its entry count";
        return false;
    }
    const uint32_t count = ReadU32(data.data());
    // Dividing the room left avoids computing count * 8, which could wrap in 32 bits. With 20
    // bytes, (20 - 4) / 8 allows 2 entries.
    if (count > (data.size() - 4) / 8)
    {
        error = FormatLogString("Shader sub-program data lists %u entries, more than its %zu bytes hold", count, data.size());
        return false;
    }
    std::vector<Entry> entries(count);
    for (uint32_t i = 0; i < count; ++i)
    {
        entries[i].offset = ReadU32(data.data() + 4 + 8 * size_t(i));
        entries[i].size = ReadU32(data.data() + 8 + 8 * size_t(i));
        // Testing the offset first keeps the subtraction from wrapping, and no offset + size sum
        // is formed. In 100 bytes, offset 90 passes with size 10 and fails with 11.
        if (entries[i].offset > data.size() || entries[i].size > data.size() - entries[i].offset)
        {
            error = FormatLogString("Shader sub-program entry %u (offset %u, size %u) lies outside the %zu-byte data", i,
                                    entries[i].offset, entries[i].size, data.size());
            return false;
        }
    }
    m_Data = std::move(data);
    m_Entries = std::move(entries);
    return true;
}

bool ShaderSubProgramBlob::GetEntry(size_t index, const uint8_t*& data, size_t& size) const
{
    if (index >= m_Entries.size())
        return false;
    data = m_Data.data() + m_Entries[index].offset;
    size = m_Entries[index].size;
    return true;
}

std::string NoValidSubShadersMessage(const std::string& shaderName)
{
    // Built at full length: long shader names are not cut short.
    return "No valid subshaders in '" + shaderName + "'.shader";
}
} // namespace Shaders

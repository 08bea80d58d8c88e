// The compiled sub-programs of one shader: an LZ4 block that decompresses to a table of entries
// (count, then offset and size per entry) followed by their data. Built once on load and freed
// once the runtime shader exists.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace Shaders
{
class ShaderSubProgramBlob
{
public:
    // Decompresses and checks the whole table. On any fault the blob stays empty, the reason is
    // in error and the result is false. Empty input or a zero size is no blob, and no fault.
    bool Load(const uint8_t* compressed, size_t compressedSize, uint32_t decompressedSize, std::string& error);
    // Checks a decompressed blob the same way (tests and tools).
    bool Assign(std::vector<uint8_t> decompressed, std::string& error);

    size_t GetEntryCount() const { return m_Entries.size(); }
    // False for an index past the table; entries always lie inside the blob.
    bool GetEntry(size_t index, const uint8_t*& data, size_t& size) const;
    bool Empty() const { return m_Data.empty(); }
    void Clear();

private:
    struct Entry { uint32_t offset, size; };
    std::vector<uint8_t> m_Data;
    std::vector<Entry> m_Entries;
};

// The error reported for a shader whose runtime has no subshader left.
std::string NoValidSubShadersMessage(const std::string& shaderName);
} // namespace Shaders

// Shared helpers of the mesh tests: a fixture that builds the class registry with Mesh, log
// capture, and a byte writer for fixtures written field by field from the stored layouts.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "Runtime/Meshes/Mesh.h"

class MeshTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;
    Mesh* MakeMesh(const char* name = "TestMesh");
    void Destroy(Mesh* mesh);
    bool LogContains(const std::string& text) const;
    std::vector<std::string> Log() const;
    void ClearLog();

    std::vector<int> m_Created;
};

// Appends values in the stream layout of the stored form, little- or big-endian.
class ByteWriter
{
public:
    explicit ByteWriter(bool bigEndian = false) : m_Big(bigEndian) {}
    template<class T> ByteWriter& Put(T value)
    {
        uint8_t b[sizeof(T)];
        std::memcpy(b, &value, sizeof(T));
        if (m_Big)
            for (size_t i = 0; i < sizeof(T) / 2; ++i)
                std::swap(b[i], b[sizeof(T) - 1 - i]);
        bytes.insert(bytes.end(), b, b + sizeof(T));
        return *this;
    }
    ByteWriter& U8(uint8_t v) { return Put(v); }
    ByteWriter& U16(uint16_t v) { return Put(v); }
    ByteWriter& U32(uint32_t v) { return Put(v); }
    ByteWriter& I32(int32_t v) { return Put(v); }
    ByteWriter& F32(float v) { return Put(v); }
    ByteWriter& Raw(const void* p, size_t n)
    {
        const uint8_t* b = static_cast<const uint8_t*>(p);
        bytes.insert(bytes.end(), b, b + n);
        return *this;
    }
    ByteWriter& Align()
    {
        while (bytes.size() % 4 != 0)
            bytes.push_back(0);
        return *this;
    }
    ByteWriter& String(const std::string& s)
    {
        U32(uint32_t(s.size()));
        Raw(s.data(), s.size());
        return Align();
    }
    size_t Size() const { return bytes.size(); }

    std::vector<uint8_t> bytes;

private:
    bool m_Big;
};

// Reads `bytes` into the mesh with the stream read (or the byte-swapped read).
void ReadMeshBytes(Mesh& mesh, const std::vector<uint8_t>& bytes, bool bigEndian);
std::vector<uint8_t> WriteMeshBytes(Mesh& mesh, int32_t options = 0);

// A quad of four vertices (positions, normals, one coordinate set) and two triangles.
void BuildQuad(Mesh& mesh);

// Shared helpers of the mesh tests: a fixture that builds the class registry with Mesh, log
// capture, and a byte writer for fixtures written field by field from the stored layouts.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "Runtime/Meshes/Mesh.h"
#include "TestSupport/Serialization/ObjectBytes.h"
#include "TestSupport/Serialization/StreamBytes.h"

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

// Reads `bytes` into the mesh with the stream read (or the byte-swapped read).
inline void ReadMeshBytes(Mesh& mesh, const std::vector<uint8_t>& bytes, bool bigEndian) { ReadObjectBytes(mesh, bytes, bigEndian); }
inline std::vector<uint8_t> WriteMeshBytes(Mesh& mesh, int32_t options = 0) { return WriteObjectBytes(mesh, options); }

// A quad of four vertices (positions, normals, one coordinate set) and two triangles.
void BuildQuad(Mesh& mesh);

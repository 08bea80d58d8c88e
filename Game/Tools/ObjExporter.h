// Writes meshes to a Wavefront OBJ text with a companion MTL material file, in world coordinates
// with the x axis mirrored. The writer works on plain mesh data (what a mesh filter and its
// renderer hold, read by MeshExportComponent).
#pragma once

#include <string>
#include <vector>

#include "Managed/ZavelEngine/Math/Vector.h"

namespace Game
{
struct ObjMaterial
{
    std::string name;
    std::string textureFile; // empty: no texture is copied
};

// Materials in the order meshes first use them (the material file lists them so).
using ObjMaterialTable = std::vector<ObjMaterial>;

// One mesh as the exporter needs it: already in world space.
struct ObjMeshData
{
    std::string name;
    std::vector<ZavelEngine::Vector3> positions;
    std::vector<ZavelEngine::Vector3> normals;
    std::vector<ZavelEngine::Vector2> uvs;
    std::vector<std::vector<int32_t>> submeshes; // triangle vertex indices per submesh
    std::vector<std::string> materials;           // one per submesh
};

struct ObjExporter
{
    // Positions, normals and texture coordinates already written into the current file.
    static int32_t vertexOffset, normalOffset, uvOffset;

    static void ResetOffsets() { vertexOffset = normalOffset = uvOffset = 0; }
    // Offsets back to 0 and a new, empty material table for the next file.
    static ObjMaterialTable PrepareFileWrite();
    // The OBJ text of one mesh; records its materials in the table (each name once). A submesh
    // without a material is an error (false, text untouched).
    static bool MeshToString(const ObjMeshData& mesh, ObjMaterialTable& materials, std::string& out);
    // <folder>/<name>.obj naming its material library, then <folder>/<name>.mtl; the folder must
    // exist. False with the reason when there is nothing to write or a file cannot be written.
    static bool MeshesToFile(const std::vector<ObjMeshData>& meshes, const std::string& folder, const std::string& name, std::string& error);
    // <folder>/<name>.mtl with every recorded material.
    static bool MaterialsToFile(const ObjMaterialTable& materials, const std::string& folder, const std::string& name, std::string& error);
    static std::string MaterialsToString(const ObjMaterialTable& materials);
    // The export name: the given one after its last slash, trimmed; the first mesh's when empty.
    static std::string ExportName(const std::string& given, const std::string& firstMesh);
};
} // namespace Game

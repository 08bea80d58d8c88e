// Writes meshes to a Wavefront OBJ text with a companion MTL material file, in world coordinates
// with the x axis mirrored. The writer works on plain mesh data (what a mesh filter and its
// renderer hold); reading engine meshes waits for the managed mesh API.
#pragma once

#include <map>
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
    static int32_t vertexOffset, normalOffset, uvOffset;

    static void ResetOffsets() { vertexOffset = normalOffset = uvOffset = 0; }
    // The OBJ text of one mesh; records its materials in the table (each name once). A submesh
    // without a material is an error (false, text untouched).
    static bool MeshToString(const ObjMeshData& mesh, std::map<std::string, ObjMaterial>& materials, std::string& out);
    // <folder>/<name>.obj and <folder>/<name>.mtl; false with the reason when a file cannot be
    // written or there is nothing to write.
    static bool MeshesToFiles(const std::vector<ObjMeshData>& meshes, const std::string& folder, const std::string& name, std::string& error);
    static std::string MaterialsToString(const std::map<std::string, ObjMaterial>& materials);
    // The export name: the given one after its last slash, trimmed; the first mesh's when empty.
    static std::string ExportName(const std::string& given, const std::string& firstMesh);
};
} // namespace Game

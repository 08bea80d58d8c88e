/*
 * Builds the OBJ and MTL texts in memory and writes them out. MeshesToFile drives the work:
 * PrepareFileWrite resets the running counts, MeshToString adds each mesh and collects its
 * materials, and only then are the files written. The counts are static and carry over from mesh
 * to mesh, so two exports must not run at the same time.
 */
#include "Game/Tools/ObjExporter.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>

namespace Game
{
int32_t ObjExporter::vertexOffset = 0;
int32_t ObjExporter::normalOffset = 0;
int32_t ObjExporter::uvOffset = 0;

namespace
{
// Shortest round-trip text, never the current locale's decimal mark.
std::string Number(float v)
{
    char buf[32];
    // Nine significant digits are enough to read the same float back. A long result such as
    // -1.17549435e-38 takes 15 characters, so the buffer has room to spare.
    std::snprintf(buf, sizeof(buf), "%.9g", static_cast<double>(v));
    return buf;
}

bool WriteText(const std::string& file, const std::string& text, std::string& error)
{
    // Binary mode keeps "\n" as one byte on every platform, and an existing file is replaced.
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << text;
    // Flushing here brings out errors still held in the buffer; a file that failed to open is
    // caught by the same test.
    if (!out.flush())
    {
        error = file + ": cannot be written";
        return false;
    }
    return true;
}

std::string Trim(const std::string& s)
{
    const size_t a = s.find_first_not_of(" \t\r\n");
    if (a == std::string::npos)
        return std::string();
    // For "  ab " the first kept index is 2 and the last is 3, so the length is 3 - 2 + 1 = 2. The
    // last search cannot fail, because a kept character was already found.
    return s.substr(a, s.find_last_not_of(" \t\r\n") - a + 1);
}
} // namespace

ObjMaterialTable ObjExporter::PrepareFileWrite()
{
    ResetOffsets();
    return ObjMaterialTable();
}

bool ObjExporter::MeshToString(const ObjMeshData& mesh, ObjMaterialTable& materials, std::string& out)
{
    // Tested before anything changes, so a refused mesh leaves the text, the table and the counts
    // alone. Surplus materials are allowed and ignored.
    if (mesh.materials.size() < mesh.submeshes.size())
        return false;
    std::string s = "g " + mesh.name + "\n";
    for (const ZavelEngine::Vector3& p : mesh.positions)
        s += "v " + Number(-p.x) + " " + Number(p.y) + " " + Number(p.z) + "\n";
    s += "\n";
    for (const ZavelEngine::Vector3& n : mesh.normals)
        s += "vn " + Number(-n.x) + " " + Number(n.y) + " " + Number(n.z) + "\n";
    s += "\n";
    for (const ZavelEngine::Vector2& t : mesh.uvs)
        s += "vt " + Number(t.x) + " " + Number(t.y) + "\n";
    for (size_t i = 0; i < mesh.submeshes.size(); ++i)
    {
        const std::string& material = mesh.materials[i];
        s += "\nusemtl " + material + "\nusemap " + material + "\n";
        if (std::none_of(materials.begin(), materials.end(), [&](const ObjMaterial& m) { return m.name == material; }))
            materials.push_back(ObjMaterial{material, std::string()});
        const std::vector<int32_t>& tris = mesh.submeshes[i];
        // Only whole triangles are written: with 7 indices the loop runs at 0 and 3 and drops the
        // last index.
        for (size_t t = 0; t + 2 < tris.size(); t += 3)
        {
            const int32_t a = tris[t] + 1 + vertexOffset, b = tris[t + 1] + 1 + normalOffset, c = tris[t + 2] + 1 + uvOffset;
            s += "f " + std::to_string(a) + "/" + std::to_string(a) + "/" + std::to_string(a) + " " + std::to_string(b) + "/" +
                 std::to_string(b) + "/" + std::to_string(b) + " " + std::to_string(c) + "/" + std::to_string(c) + "/" + std::to_string(c) + "\n";
        }
    }
    // The counts advance only after this mesh's faces, which need the totals of the earlier meshes
    // alone. OBJ numbers from 1 across the file, so after a first mesh of 24 positions the next
    // one begins at 25.
    vertexOffset += static_cast<int32_t>(mesh.positions.size());
    normalOffset += static_cast<int32_t>(mesh.normals.size());
    uvOffset += static_cast<int32_t>(mesh.uvs.size());
    out += s;
    return true;
}

std::string ObjExporter::MaterialsToString(const ObjMaterialTable& materials)
{
    std::string s;
    for (const ObjMaterial& m : materials)
    {
        s += "\nnewmtl " + m.name + "\nKa  0.6 0.6 0.6\nKd  0.6 0.6 0.6\nKs  0.9 0.9 0.9\nd  1.0\nNs  0.0\nillum 2\n";
        // MeshToString records materials with an empty textureFile, so its tables produce no
        // map_Kd line.
        if (!m.textureFile.empty())
        {
            const size_t slash = m.textureFile.find_last_of('/');
            s += "map_Kd " + Trim(slash == std::string::npos ? m.textureFile : m.textureFile.substr(slash + 1)) + "\n";
        }
        s += "\n\n\n";
    }
    return s;
}

std::string ObjExporter::ExportName(const std::string& given, const std::string& firstMesh)
{
    if (given.empty())
        return firstMesh;
    const size_t slash = given.find_last_of('/');
    // Only a part cut off after a slash is trimmed; a name without a slash comes back unchanged.
    return slash == std::string::npos ? given : Trim(given.substr(slash + 1));
}

bool ObjExporter::MaterialsToFile(const ObjMaterialTable& materials, const std::string& folder, const std::string& name, std::string& error)
{
    return WriteText(folder + "/" + name + ".mtl", MaterialsToString(materials), error);
}

bool ObjExporter::MeshesToFile(const std::vector<ObjMeshData>& meshes, const std::string& folder, const std::string& name, std::string& error)
{
    if (meshes.empty())
    {
        error = "no meshes to export";
        return false;
    }
    ObjMaterialTable materials = PrepareFileWrite();
    // The library path is relative, so the .mtl must stay beside the .obj.
    std::string obj = "mtllib ./" + name + ".mtl\n";
    for (const ObjMeshData& m : meshes)
        if (!MeshToString(m, materials, obj))
        {
            error = m.name + ": more submeshes than materials";
            return false;
        }
    // The .mtl is tried only after the .obj succeeds, so a failure there leaves the new .obj on
    // disk.
    return WriteText(folder + "/" + name + ".obj", obj, error) && MaterialsToFile(materials, folder, name, error);
}
} // namespace Game

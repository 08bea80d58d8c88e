// The development entry of the OBJ export: the meshes under a game object, in world space, into
// <folder>/<name>/<last part of name>.obj and .mtl. Nothing in the game flow calls it.
#pragma once

#include "Game/Tools/ObjExporter.h"
#include "Managed/ZavelEngine/Core/Behaviour.h"
#include "Managed/ZavelEngine/Rendering/Rendering.h"

namespace Game
{
struct MeshExportComponent
{
    static constexpr const char* kNothingToExport = "No meshes were found to export";
    static constexpr const char* kExportedPrefix = "Meshes exported to ";

    // The active mesh filters under the object.
    static bool ExportGameObject(Vantix::Ref<ZavelEngine::GameObject> gameObject, const std::string& folder, const std::string& name);
    // Every filter of the given filters' hierarchies, each once. Logs and writes nothing when there
    // are none, or when a mesh has more submeshes than its renderer has materials.
    static bool ExportMeshes(Vantix::ArrayRef<Vantix::Ref<ZavelEngine::MeshFilter>> filters, const std::string& folder,
                             const std::string& name);
    // One filter's mesh in world space, its triangles submesh by submesh, with its renderer's
    // material names; false with the reason when the filter has no mesh.
    static bool ReadMesh(Vantix::Ref<ZavelEngine::MeshFilter> filter, ObjMeshData& out, std::string& error);
};
} // namespace Game

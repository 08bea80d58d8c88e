/*
 * Gathers the mesh filters under a game object, copies each mesh into plain ObjMeshData and hands
 * the list to ObjExporter to write. ExportGameObject feeds ExportMeshes, which calls ReadMesh once
 * per filter. One unreadable mesh abandons the whole export before any file is written, and the
 * reason goes to the error log.
 */
#include "Game/Tools/MeshExportComponent.h"

#include <algorithm>
#include <filesystem>

#include "Managed/ZavelEngine/Diagnostics/Logging.h"
#include "Managed/ZavelEngine/Math/Transform.h"
#include "Platform/Vantix/VantixRoot.h"

namespace Game
{
namespace
{
void ExportLog(const std::string& text) { ZavelEngine::Debug::Log(Vantix::Ref<System::Object>(Vantix::Str(text.c_str()))); }
// A null managed string becomes an empty one, so callers can join the result without a test.
std::string ExportText(Vantix::StringRef s) { return s.Get() != nullptr ? s->ToUTF8() : std::string(); }
} // namespace

bool MeshExportComponent::ExportGameObject(Vantix::Ref<ZavelEngine::GameObject> gameObject, const std::string& folder, const std::string& name)
{
    return ExportMeshes(Vantix::CheckNotNull(gameObject.Get())->GetComponentsInChildren<ZavelEngine::MeshFilter>(), folder, name);
}

bool MeshExportComponent::ExportMeshes(Vantix::ArrayRef<Vantix::Ref<ZavelEngine::MeshFilter>> filters, const std::string& folder,
                                       const std::string& name)
{
    // The folder takes the name as given; the files take it trimmed to its last part.
    const std::string outputFolder = folder + "/" + name + "/";
    std::error_code ec;
    // ObjExporter needs an existing folder. The error code is not examined here: if the folder
    // could not be made, opening the .obj file fails and that is what gets reported.
    std::filesystem::create_directories(outputFolder, ec);
    // A filter nested under another given one is written once, not once per ancestor.
    Vantix::RootedVector<Vantix::Ref<ZavelEngine::MeshFilter>> collected;
    // A null array counts as empty, but a null element stops at CheckNotNull. Filters keep the
    // order in which they are first found, which is also their order in the file.
    for (int32_t i = 0; filters.Get() != nullptr && i < filters->Length(); ++i)
    {
        Vantix::ArrayRef<Vantix::Ref<ZavelEngine::MeshFilter>> below = Vantix::CheckNotNull((*filters)[i].Get())->GetComponentsInChildren<ZavelEngine::MeshFilter>();
        for (int32_t j = 0; below.Get() != nullptr && j < below->Length(); ++j)
            if (std::none_of(collected.begin(), collected.end(), [&](const auto& f) { return f.Get() == (*below)[j].Get(); }))
                collected.push_back((*below)[j]);
    }
    if (collected.empty())
    {
        ExportLog(kNothingToExport);
        return false;
    }
    // A non-empty collection proves that filters has an element 0. With the name "cars/ taxi " the
    // folder ends in "cars/ taxi /" while the files are called "taxi".
    const std::string exportName = ObjExporter::ExportName(name, ExportText((*filters)[0]->get_gameObject()->get_name()));
    std::vector<ObjMeshData> meshes(collected.size());
    std::string error;
    for (size_t i = 0; i < collected.size(); ++i)
        if (!ReadMesh(collected[i], meshes[i], error))
        {
            ZavelEngine::Debug::LogError(Vantix::Ref<System::Object>(Vantix::Str(error.c_str())));
            return false;
        }
    if (!ObjExporter::MeshesToFile(meshes, outputFolder, exportName, error))
    {
        ZavelEngine::Debug::LogError(Vantix::Ref<System::Object>(Vantix::Str(error.c_str())));
        return false;
    }
    ExportLog(kExportedPrefix + outputFolder + exportName);
    return true;
}

// Appends to out, so pass a fresh ObjMeshData. The name is filled in before the mesh is tested
// because the error text uses it.
bool MeshExportComponent::ReadMesh(Vantix::Ref<ZavelEngine::MeshFilter> filter, ObjMeshData& out, std::string& error)
{
    Vantix::Ref<ZavelEngine::Mesh> mesh = filter->get_sharedMesh();
    out.name = ExportText(filter->get_name());
    if (!ZavelEngine::Object::OperatorBool(mesh))
    {
        error = out.name + ": no mesh";
        return false;
    }
    // Points and normals go through different calls: a normal is a direction and must not be
    // shifted by the object's position.
    Vantix::Ref<ZavelEngine::Transform> transform = filter->get_transform();
    for (const ZavelEngine::Vector3& v : *mesh->get_vertices())
        out.positions.push_back(transform->TransformPoint(v));
    for (const ZavelEngine::Vector3& n : *mesh->get_normals())
        out.normals.push_back(transform->TransformDirection(n));
    for (const ZavelEngine::Vector2& t : *mesh->get_uv())
        out.uvs.push_back(t);
    for (int32_t i = 0, count = mesh->get_subMeshCount(); i < count; ++i)
    {
        Vantix::ArrayRef<int32_t> triangles = mesh->GetIndices(i);
        // An empty entry is still added, since submesh i is paired with material i by position.
        if (triangles.Get() == nullptr)
            out.submeshes.emplace_back();
        else
            out.submeshes.emplace_back(triangles->Data(), triangles->Data() + triangles->Length());
    }
    // Without a renderer the material list stays empty, and MeshToString then refuses the mesh if
    // it has any submesh. A missing material adds an empty name, so the later ones keep their
    // slots.
    Vantix::Ref<ZavelEngine::Renderer> renderer = filter->GetComponent<ZavelEngine::Renderer>();
    if (ZavelEngine::Object::OperatorBool(renderer))
        for (const Vantix::Ref<ZavelEngine::Material>& m : *renderer->get_sharedMaterials())
            out.materials.push_back(ZavelEngine::Object::OperatorBool(m) ? ExportText(m->get_name()) : std::string());
    return true;
}
} // namespace Game

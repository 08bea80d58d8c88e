// The OBJ writer: mirrored positions, face numbers that continue across meshes, shared
// materials recorded once, and the files it writes.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdlib.h>

#include "Game/Tools/ObjExporter.h"

using namespace Game;
using ZavelEngine::Vector2;
using ZavelEngine::Vector3;

namespace
{
// Both submeshes use the same three vertices, in opposite order, so a mesh moves the numbering on
// by 3 and not 6. There is one material name per submesh.
ObjMeshData Triangle(const std::string& name, float x)
{
    ObjMeshData m;
    m.name = name;
    m.positions = {Vector3(x, 0, 0), Vector3(x + 1, 0, 0), Vector3(x, 1, 0)};
    m.normals = {Vector3(0, 0, 1), Vector3(0, 0, 1), Vector3(0, 0, 1)};
    m.uvs = {Vector2(0, 0), Vector2(1, 0), Vector2(0, 1)};
    m.submeshes = {{0, 1, 2}, {2, 1, 0}};
    m.materials = {"paint", "paint"};
    return m;
}

TEST(ObjExporterTest, TwoMeshesNumberTheirFacesOnAndShareTheirMaterial)
{
    // The offsets are static and outlive a test, so the numbering expected below holds only from a
    // fresh start.
    ObjExporter::ResetOffsets();
    ObjMaterialTable materials;
    std::string text;
    ASSERT_TRUE(ObjExporter::MeshToString(Triangle("a", 2.5f), materials, text));
    ASSERT_TRUE(ObjExporter::MeshToString(Triangle("b", 0), materials, text));
    EXPECT_NE(text.find("v -2.5 0 0\n"), std::string::npos) << text; // x mirrored
    EXPECT_NE(text.find("f 1/1/1 2/2/2 3/3/3\n"), std::string::npos);
    // OBJ indices count from 1: index 0 of the first mesh is written as 1, and index 0 of the
    // second as 0 + 3 + 1 = 4.
    EXPECT_NE(text.find("f 4/4/4 5/5/5 6/6/6\n"), std::string::npos); // the second mesh goes on
    EXPECT_EQ(materials.size(), 1u);
    EXPECT_EQ(ObjExporter::vertexOffset, 6);
    // Hands back an empty material table and sets the offset to zero, so the next file numbers
    // from 1 again.
    EXPECT_TRUE(ObjExporter::PrepareFileWrite().empty());
    EXPECT_EQ(ObjExporter::vertexOffset, 0);

    ObjMeshData bad = Triangle("c", 0);
    // Two submeshes with one material do not match up. The mesh is refused before any text is
    // added, so the output stays empty.
    bad.materials = {"only"};
    std::string untouched;
    EXPECT_FALSE(ObjExporter::MeshToString(bad, materials, untouched));
    EXPECT_TRUE(untouched.empty());

    // Only the part after the last slash is kept, without its surrounding spaces. An empty name
    // falls back to the second argument.
    EXPECT_EQ(ObjExporter::ExportName(" Props/ bench ", "x"), "bench");
    EXPECT_EQ(ObjExporter::ExportName("", "first"), "first");
}

TEST(ObjExporterTest, TheFilesNameTheirMaterialLibraryAndNothingIsWrittenWithoutMeshes)
{
    // mkdtemp writes the folder's real name over the X's, so this must be a writable array.
    char pattern[] = "/tmp/zavel-obj-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string folder = pattern;
    std::string error;
    EXPECT_FALSE(ObjExporter::MeshesToFile({}, folder, "empty", error));
    EXPECT_FALSE(std::filesystem::exists(folder + "/empty.obj"));
    // Materials are listed in the order the meshes first use them, not by name.
    ObjMeshData mixed = Triangle("a", 0);
    mixed.materials = {"zinc", "amber"};
    ASSERT_TRUE(ObjExporter::MeshesToFile({mixed, Triangle("b", 1)}, folder, "bench", error)) << error;
    std::ifstream obj(folder + "/bench.obj"), mtl(folder + "/bench.mtl");
    std::stringstream objText, mtlText;
    objText << obj.rdbuf();
    mtlText << mtl.rdbuf();
    EXPECT_EQ(objText.str().rfind("mtllib ./bench.mtl\n", 0), 0u);
    const std::string mtlDone = mtlText.str();
    const size_t zinc = mtlDone.find("newmtl zinc\n"), amber = mtlDone.find("newmtl amber\n"), paint = mtlDone.find("newmtl paint\n");
    // Only paint needs this check. A missing name gives npos, the largest size_t, so a missing
    // zinc or amber fails a comparison below, while a missing paint would pass.
    ASSERT_NE(paint, std::string::npos) << mtlDone;
    EXPECT_LT(zinc, amber);
    EXPECT_LT(amber, paint);
    EXPECT_FALSE(ObjExporter::MeshesToFile({mixed}, folder + "/missing", "bench", error)) << "the folder is made by the export";
    std::filesystem::remove_all(pattern);
}
} // namespace

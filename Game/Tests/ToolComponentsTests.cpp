// The navigation click tester's shared marker and path, the console's statistics overlay and
// the OBJ export of engine meshes.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "Game/Common/Singleton.h"
#include "Game/DevConsole/ConsoleButtons.h"
#include "Game/Diagnostics/StatsOverlay.h"
#include "Game/GameRegistration.h"
#include "Game/Tools/ClickToMoveTester.h"
#include "Game/Tools/MeshExportComponent.h"
#include "Runtime/Graphics/MeshRendering/MeshRenderer.h"
#include "Runtime/Graphics/Renderer.h"
#include "Runtime/Meshes/Mesh.h"
#include "Runtime/Meshes/MeshComponents.h"
#include "Runtime/Objects/ClassRegistry.h"
#include "Runtime/Shaders/MaterialObject.h"
#include "Runtime/Shaders/Shader.h"
#include "Managed/ZavelEngine/Math/Transform.h"
#include "Managed/ZavelEngine/Tests/CoreTestSupport.h"
#include "Runtime/Navigation/NavMeshAgent.h"
#include "Runtime/Objects/GameObject.h"
#include "Runtime/Objects/Transform.h"

using namespace Game;
using Vantix::Ref;
namespace ZE = ZavelEngine;

// Runs three tool components on live engine objects: testers that share one marker, a button that
// flips an overlay, and an exporter that writes meshes as OBJ and MTL text. Class registrations
// are queued before the first test, and each fixture then builds its objects through the core
// fixture. The shared marker, the installed path finder and the singletons are static, so they are
// cleared around each test. The export tests extend the same fixture with a scratch folder and
// compare the written text.
void QueueMeshesClassRegistrations();
void QueueMeshRenderingClassRegistrations();

namespace
{
// Before any test of the binary, so the registry the first fixture builds knows mesh filters and
// renderers whichever test comes first.
struct MeshClasses : ::testing::Environment
{
    void SetUp() override
    {
        ClassRegistry::StaticInitialize();
        QueueRendererClassRegistrations();
        QueueMeshesClassRegistrations();
        QueueMeshRenderingClassRegistrations();
        // MakeMeshObject creates its materials by class ID, so their classes have to be registered
        // as well.
        QueueShadersClassRegistrations();
    }
};
// Runs during static initialization, ahead of RUN_ALL_TESTS. GoogleTest takes ownership of the
// environment, so nothing here deletes it; the pointer exists only to give the call a place at
// namespace scope.
[[maybe_unused]] ::testing::Environment* const s_MeshClasses = ::testing::AddGlobalTestEnvironment(new MeshClasses);

int s_PathCalls = 0;
// A path finder with a recognizable result: the first point is the start raised by 1 in y. An
// agent at (3, 0, 0) that is put on the path therefore shows y 1, which it could not have by
// staying where it was.
Vantix::ArrayRef<ZE::Vector3> RaisedStart(ZE::Vector3 start, ZE::Vector3 goal)
{
    ++s_PathCalls;
    auto points = System::Array<ZE::Vector3>::New(2);
    (*points)[0] = start + ZE::Vector3(0, 1, 0);
    (*points)[1] = goal;
    return points;
}

class ToolComponentsTest : public CoreApiFixture
{
protected:
    void SetUp() override
    {
        // Comes before the base SetUp so that the game's component classes are known when the
        // fixture starts creating objects.
        RegisterGameClasses();
        CoreApiFixture::SetUp();
        ResetAllSingletons();
        ClickToMoveTester::SharedMarker() = nullptr;
        s_PathCalls = 0;
    }
    void TearDown() override
    {
        // SharedMarker returns a reference to static storage, so assigning null here drops the
        // marker before the base fixture ends and the next test's first tester makes its own.
        ClickToMoveTester::SharedMarker() = nullptr;
        // Takes out an installed finder, so RaisedStart does not answer in a later test.
        ClickToMoveTester::SetPathFinder(nullptr);
        ResetAllSingletons();
        CoreApiFixture::TearDown();
    }
    // Builds a tester the way a scene would: position and agent first, then the component, then
    // the prefab, and Start last. The order matters because Start uses what is already there,
    // cloning the prefab and placing the marker at the tester's position if no marker exists yet.
    Ref<ClickToMoveTester> MakeTester(const char* name, float x, Ref<ZE::GameObject> prefab)
    {
        Zavel::GameObject* go = MakeGameObject(name);
        go->GetTransformPtr()->SetPosition(Vector3f(x, 0, 0));
        auto* agent = static_cast<::NavMeshAgent*>(MakeObject(::NavMeshAgent::kClassID));
        go->AttachComponent(*agent);
        Ref<ClickToMoveTester> tester = Add<ClickToMoveTester>(go);
        tester->markerPrefab = prefab;
        tester->Start();
        return tester;
    }
};

TEST_F(ToolComponentsTest, TestersShareOneMarkerAndWalkTheFoundPath)
{
    Ref<ZE::GameObject> prefab = Wrapper<ZE::GameObject>(MakeGameObject("marker"));
    Ref<ClickToMoveTester> first = MakeTester("first", 3, prefab);
    Ref<ZE::GameObject> marker = ClickToMoveTester::SharedMarker();
    ASSERT_TRUE(ZE::Object::OperatorBool(marker));
    EXPECT_NE(marker.Get(), prefab.Get()) << "a clone of the prefab";
    EXPECT_FLOAT_EQ(marker->get_transform()->get_position().x, 3.0f) << "placed at the first tester";
    EXPECT_TRUE(ZE::Object::OperatorBool(first->agent));
    Ref<ClickToMoveTester> second = MakeTester("second", 7, prefab);
    // The second tester at x 7 finds the marker already there and makes no clone of its own.
    EXPECT_EQ(ClickToMoveTester::SharedMarker().Get(), marker.Get());

    // The road graph answers by default: with no navigation mesh it finds no route, so the tester
    // has nothing to walk; an installed finder answers instead.
    second->MoveTo(ZE::Vector3(10, 0, 0));
    ASSERT_NE(second->pathPoints.Get(), nullptr);
    EXPECT_EQ(second->pathPoints->Length(), 0);
    EXPECT_FLOAT_EQ(second->get_transform()->get_position().x, 7.0f) << "no walk without a route";
    // The marker goes to the goal even though no route was found and the tester itself stayed at
    // 7.
    EXPECT_FLOAT_EQ(marker->get_transform()->get_position().x, 10.0f);
    ClickToMoveTester::SetPathFinder(&RaisedStart);
    first->MoveTo(ZE::Vector3(-4, 0, 2));
    // Exactly one call: the second tester's earlier move was answered before this finder was
    // installed.
    EXPECT_EQ(s_PathCalls, 1);
    EXPECT_FLOAT_EQ((*first->pathPoints)[0].y, 1.0f);
    // The walk begins at once: the agent is placed on the path's first point.
    EXPECT_FLOAT_EQ(first->get_transform()->get_position().y, 1.0f);
}

TEST_F(ToolComponentsTest, TheSystemInfoButtonFlipsTheStatisticsOverlay)
{
    // Created before the overlay, so the button cannot have picked it up at creation and has to
    // find it when clicked.
    Ref<SystemInfoButton> button = Add<SystemInfoButton>(MakeGameObject("button"));
    button->OnClick(); // no overlay and no console: nothing to flip, no failure
    Ref<StatsOverlay> overlay = Add<StatsOverlay>(MakeGameObject("stats"));
    EXPECT_EQ(ComponentSingleton<StatsOverlay>::GetInstanceOrNull().Get(), overlay.Get());
    EXPECT_FALSE(overlay->get_Visible());
    button->OnClick();
    EXPECT_TRUE(overlay->get_Visible());
    button->OnClick();
    EXPECT_FALSE(overlay->get_Visible());
    // The rows can be read while the overlay is hidden. Rows 0 and 1 have text, and index 2 gives
    // null rather than an empty string.
    EXPECT_NE(overlay->RowText(0)->ToUTF8().find("Screen "), std::string::npos);
    EXPECT_NE(overlay->RowText(1)->ToUTF8().find(" MB"), std::string::npos);
    EXPECT_EQ(overlay->RowText(2).Get(), nullptr);
}
} // namespace

namespace
{
class MeshExportTest : public ToolComponentsTest
{
protected:
    void SetUp() override
    {
        ToolComponentsTest::SetUp();
        // The process ID keeps test processes that run at the same time out of each other's
        // folders.
        m_Folder = std::filesystem::temp_directory_path() / ("zavel-export-" + std::to_string(::getpid()));
        // Clears what an aborted run with the same process ID may have left; a folder that does
        // not exist is no error.
        std::filesystem::remove_all(m_Folder);
    }
    void TearDown() override
    {
        std::filesystem::remove_all(m_Folder);
        ToolComponentsTest::TearDown();
    }
    // A one-triangle mesh at x on a filter, with a renderer holding the named materials.
    Zavel::GameObject* MakeMeshObject(const char* name, float x, std::vector<const char*> materials, Zavel::GameObject* parent = nullptr)
    {
        Zavel::GameObject* go = MakeGameObject(name, parent);
        // This is a world position, set after the object got its parent. Child at 5 under Root at
        // 2 therefore exports at -5, not -7.
        go->GetTransformPtr()->SetPosition(Vector3f(x, 0, 0));
        auto* filter = static_cast<::MeshFilter*>(MakeObject(::MeshFilter::kClassID));
        go->AttachComponent(*filter);
        Ref<ZE::Mesh> mesh = ZE::Mesh::Create();
        auto vertices = System::Array<ZE::Vector3>::New(3);
        (*vertices)[0] = ZE::Vector3(0, 0, 0);
        (*vertices)[1] = ZE::Vector3(1, 0, 0);
        (*vertices)[2] = ZE::Vector3(0, 1, 0);
        mesh->set_vertices(vertices);
        auto triangles = System::Array<int32_t>::New(3);
        (*triangles)[0] = 0;
        (*triangles)[1] = 1;
        (*triangles)[2] = 2;
        mesh->set_triangles(triangles);
        Wrapper<ZE::MeshFilter>(filter)->set_sharedMesh(mesh);
        // Without names the object gets no renderer at all, not a renderer with zero slots.
        if (!materials.empty())
        {
            auto* renderer = static_cast<::MeshRenderer*>(MakeObject(::MeshRenderer::kClassID));
            go->AttachComponent(*renderer);
            // The slots have to exist before the loop fills them by index.
            renderer->SetMaterialCount(static_cast<int>(materials.size()));
            for (size_t i = 0; i < materials.size(); ++i)
            {
                // Each call makes new materials, even for a name used before. Root and Child thus
                // hold two separate objects called paint, and the single newmtl entry expected
                // later shows that the exporter merges them by name.
                auto* m = static_cast<::Material*>(MakeObject(::Material::kClassID));
                m->SetName(materials[i]);
                renderer->SetMaterial(m->GetInstanceID(), static_cast<int>(i));
            }
        }
        return go;
    }
    // A file that cannot be opened reads as empty text, so a missing export shows up as a failed
    // search in the test.
    std::string Read(const std::string& file)
    {
        std::ifstream in(m_Folder / file);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    std::filesystem::path m_Folder;
};

TEST_F(MeshExportTest, MeshesUnderAnObjectGoToOneFileInWorldSpace)
{
    Zavel::GameObject* root = MakeMeshObject("Root", 2, {"paint"});
    MakeMeshObject("Child", 5, {"paint"}, root);
    ASSERT_TRUE(MeshExportComponent::ExportGameObject(Wrapper<ZE::GameObject>(root), m_Folder.string(), "exports/ City "));
    // The folder keeps the name as given, the files take its last part trimmed.
    const std::string obj = Read("exports/ City /City.obj");
    // Searching backwards from position 0 can match only at the very start, so this checks that
    // the file begins with the mtllib line.
    EXPECT_EQ(obj.rfind("mtllib ./City.mtl\n", 0), 0u) << obj;
    EXPECT_NE(obj.find("g Root\nv -2 0 0\nv -3 0 0\nv -2 1 0\n"), std::string::npos) << "world space, x mirrored";
    EXPECT_NE(obj.find("g Child\nv -5 0 0\n"), std::string::npos) << obj;
    // Each filter is written once, and the second mesh's faces number on after the first.
    EXPECT_EQ(obj.find("g Child", obj.find("g Child") + 1), std::string::npos);
    EXPECT_NE(obj.find("f 4/4/4 2/2/2 3/3/3"), std::string::npos) << obj;
    const std::string mtl = Read("exports/ City /City.mtl");
    EXPECT_NE(mtl.find("newmtl paint"), std::string::npos);
    // The second search starts one past the first hit, so finding nothing means the entry occurs
    // once.
    EXPECT_EQ(mtl.find("newmtl paint", mtl.find("newmtl paint") + 1), std::string::npos) << "a shared material once";
}

TEST_F(MeshExportTest, EachSubmeshIsWrittenWithItsOwnMaterial)
{
    Zavel::GameObject* go = MakeMeshObject("Sign", 0, {"board", "post"});
    auto* native = static_cast<::Mesh*>(MakeObject(::Mesh::kClassID));
    const Vector3f points[] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}};
    ASSERT_TRUE(native->SetVertices(points, 4));
    // The count is raised first, because the indices below go to submesh 1 as well as submesh 0.
    native->SetSubMeshCount(2);
    const uint32_t board[] = {0, 1, 2}, post[] = {1, 3, 2};
    ASSERT_TRUE(native->SetIndices32(board, 3, 0, kPrimitiveTriangles));
    ASSERT_TRUE(native->SetIndices32(post, 3, 1, kPrimitiveTriangles));
    // Replaces the one-triangle mesh from MakeMeshObject but keeps its renderer, whose two
    // materials pair with the submeshes by index.
    Wrapper<ZE::MeshFilter>(go->GetComponentByExactClassID(::MeshFilter::kClassID))->set_sharedMesh(Wrapper<ZE::Mesh>(native));

    ASSERT_TRUE(MeshExportComponent::ExportGameObject(Wrapper<ZE::GameObject>(go), m_Folder.string(), "sign"));
    const std::string obj = Read("sign/sign.obj");
    const size_t first = obj.find("usemtl board\nusemap board\nf 1/1/1 2/2/2 3/3/3\n");
    // OBJ counts vertices from 1, so post's 1, 3, 2 become 2, 4, 3. Both submeshes share one
    // vertex list, so the numbering does not move on between them.
    const size_t second = obj.find("usemtl post\nusemap post\nf 2/2/2 4/4/4 3/3/3\n");
    EXPECT_NE(first, std::string::npos) << obj;
    EXPECT_NE(second, std::string::npos) << obj;
    EXPECT_LT(first, second);
}

TEST_F(MeshExportTest, NothingToExportOrAMeshWithoutMaterialsWritesNoFiles)
{
    Zavel::GameObject* empty = MakeGameObject("Empty");
    // Drops messages logged during setup, so the counts below come from the export calls alone.
    m_Log.messages.clear();
    EXPECT_FALSE(MeshExportComponent::ExportGameObject(Wrapper<ZE::GameObject>(empty), m_Folder.string(), "x"));
    EXPECT_EQ(m_Log.Count(MeshExportComponent::kNothingToExport), 1);
    // The mesh has one submesh and no material to go with it, which the exporter refuses with a
    // message instead of writing the mesh without one.
    Zavel::GameObject* bare = MakeMeshObject("Bare", 0, {});
    EXPECT_FALSE(MeshExportComponent::ExportGameObject(Wrapper<ZE::GameObject>(bare), m_Folder.string(), ""));
    EXPECT_EQ(m_Log.Count("more submeshes than materials"), 1);
    EXPECT_FALSE(std::filesystem::exists(m_Folder / "Bare" / "Bare.obj"));
}
} // namespace

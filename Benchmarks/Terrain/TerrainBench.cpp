// Terrain trees per frame: the cull tree's traversal, the split into mesh trees and billboards and
// the billboard meshes for a camera circling a 10,000-tree forest; and building the cull tree.
// The trees are leaves of the engine's soft-occlusion tree shader, found by name with the terrain's
// billboard shaders as the player finds them, over the built-in resource file's error shader.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "Benchmarks/Support/BenchBuiltinResources.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Graphics/MeshRendering/MeshRenderer.h"
#include "Runtime/Loading/BuiltinResourceManager.h"
#include "Runtime/Loading/LoadingModule.h"
#include "Runtime/Meshes/Mesh.h"
#include "Runtime/Meshes/MeshComponents.h"
#include "Runtime/Objects/ClassRegistry.h"
#include "Runtime/Objects/GameManager.h"
#include "Runtime/Objects/GameObject.h"
#include "Runtime/Objects/ObjectModule.h"
#include "Runtime/Objects/Transform.h"
#include "Runtime/Shaders/BuiltinShaders.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Shaders/MaterialObject.h"
#include "Runtime/Shaders/ScriptMapper.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Terrain/TerrainData.h"
#include "Runtime/Terrain/TerrainTreeRenderer.h"
#include "Runtime/Terrain/TreeCullTree.h"
#include "TestSupport/GfxDevice/RecordingGfxDevice.h"

// Declared at global scope on purpose: inside the unnamed namespace below, these would be
// different functions, without a definition.
void QueueTexturesClassRegistrations();
void QueueShadersClassRegistrations();
void QueueMeshesClassRegistrations();
void QueueTerrainClassRegistrations();
void QueueCameraClassRegistrations();
void QueueMeshRenderingClassRegistrations();

namespace
{
// Makes an engine object with its default values. The cast is unchecked and relies on T::kClassID
// being registered for T, so nothing may call this before the classes are registered.
template<class T> T* Create()
{
    auto* o = static_cast<T*>(ClassRegistry::CreateObject(T::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
    o->SetDefaultValues();
    return o;
}

// One forest for every benchmark: a 1 km terrain with 10,000 trees of one prototype.
struct Forest
{
    // The engine is given plain pointers to the device and the resource file, so both must live as
    // long as it uses them. They are members of the one static Forest for that reason.
    RecordingGfxDevice device;
    BuiltinErrorShaderFile builtinFile;
    TerrainData* data = nullptr;

    Forest()
    {
        FastPropertyName::InitRegistry();
        ClassRegistry::StaticInitialize();
        QueueObjectModelClassRegistrations();
        QueueTexturesClassRegistrations();
        QueueShadersClassRegistrations();
        QueueMeshesClassRegistrations();
        QueueTerrainClassRegistrations();
        QueueCameraClassRegistrations();
        QueueMeshRenderingClassRegistrations();
        QueueLoadingClassRegistrations();
        // The calls above only queue their classes; this registers them together. It has to
        // precede the first Create below.
        RegisterQueuedObjectModelClasses();
        SetGfxDevice(&device);
        GetGraphicsCapabilities()->supportsRenderTextureFormat[0] = true;
        // Every material starts from the built-in error shader.
        SetPersistentObjectProvider(&builtinFile);
        GetBuiltinResourceManager().Initialize();
        // The terrain's tree shaders by name, the billboard shader before the trees' that name it.
        auto* mapper = Create<ScriptMapper>();
        // The mapper is in its manager slot before any shader gets its script, so a shader that
        // names another can find it there.
        GetManagerRegistry().Set(kScriptMapperSlot, mapper);
        for (const char* name : {"Hidden/TerrainEngine/BillboardTree", "Nature/Soft Occlusion Leaves rendertex", "Nature/Soft Occlusion Leaves"})
        {
            auto* shader = Create<Shader>();
            shader->SetScript(Shaders::GetBuiltinTerrainShaderText(name), false);
            mapper->AddShader(shader, name);
        }

        auto* mesh = Create<Mesh>();
        // Two triangles sharing the edge between vertices 1 and 2, with bounds from (-1, 0, -1) to
        // (1, 6, 1): a tree 6 units high.
        const Vector3f v[4] = {Vector3f(-1, 0, -1), Vector3f(1, 0, 1), Vector3f(-1, 6, 1), Vector3f(1, 6, -1)};
        const uint16_t tri[6] = {0, 1, 2, 2, 1, 3};
        mesh->SetVertices(v, 4);
        mesh->SetIndices16(tri, 6, 0, kPrimitiveTriangles);
        mesh->RecalculateBounds();
        auto* prefab = Create<GameObject>();
        prefab->AddComponentInternal(*Create<Transform>());
        auto* filter = Create<MeshFilter>();
        prefab->AttachComponent(*filter);
        filter->SetMesh(mesh);
        auto* renderer = Create<MeshRenderer>();
        prefab->AttachComponent(*renderer);
        // The slot must exist before SetMaterial fills index 0.
        renderer->SetMaterialCount(1);
        auto* leaves = Create<Material>();
        leaves->SetShader(mapper->FindShader("Nature/Soft Occlusion Leaves"));
        renderer->SetMaterial(leaves->GetInstanceID(), 0);

        data = Create<TerrainData>();
        // 257 samples a side make 256 steps of 4 units, so the terrain is 1024 units wide. The
        // extent given to the cull tree build and the camera's centre at 512 depend on this.
        std::vector<int16_t> flat(size_t(257) * 257, 0);
        data->GetHeightmap().SetHeights(257, 257, flat.data(), flat.size(), Vector3f(4, 50, 4));
        TreePrototype p;
        p.prefab = PPtr<GameObject>(prefab->GetInstanceID());
        data->GetTreeDatabase().GetPrototypes().push_back(p);
        // The fixed seed repeats the same forest from run to run, which keeps the timings
        // comparable.
        std::mt19937 random(61);
        std::uniform_real_distribution<float> unit(0.0f, 1.0f);
        for (int i = 0; i < 10000; ++i)
        {
            TreeInstance t;
            // Positions are fractions of the terrain, from 0 to 1, not world units.
            t.position = Vector3f(unit(random), 0, unit(random));
            // One draw sets both scales, so a tree keeps its proportions: a draw of 0.5 gives 1.0,
            // and the range is 0.8 to 1.2.
            t.widthScale = t.heightScale = 0.8f + 0.4f * unit(random);
            t.color = t.lightmapColor = Color32(255, 255, 255, 255);
            data->GetTreeDatabase().GetInstances().push_back(t);
        }
        // Needed once after the direct pushes into the prototype and instance lists, before
        // anything renders or builds from them.
        data->GetTreeDatabase().RebuildPrototypeData();
    }
};

Forest& GetForest()
{
    // Built by the first benchmark that asks, ahead of its timed loop, and then shared.
    static Forest forest;
    return forest;
}

void BM_TreeCullAndBillboardsPerFrame(benchmark::State& state)
{
    Forest& forest = GetForest();
    // One renderer serves all frames, so what it keeps from one frame is there for the next, and
    // its construction is not timed.
    TerrainTreeRenderer renderer(forest.data->GetTreeDatabase(), Vector3f(0, 0, 0));
    int frame = 0;
    for (auto _ : state)
    {
        // A camera circling the middle of the forest, a quarter degree per frame.
        const float a = float(frame++) * 0.0044f;
        // A circle of radius 300 at height 20, looking at the centre: at angle 0 the camera is at
        // (812, 20, 512) and faces (-1, 0, 0). A full turn takes about 1,428 frames.
        const Vector3f position(512 + 300 * std::cos(a), 20, 512 + 300 * std::sin(a));
        renderer.RenderFromView(position, Vector3f(-std::cos(a), 0, -std::sin(a)), nullptr, 0, nullptr, 0, 0, 2000, 50, 5, nullptr);
        benchmark::DoNotOptimize(renderer.GetMeshTrees().size());
    }
    // Both counters describe the last frame only, so they vary with where on the circle the run
    // stopped.
    state.counters["meshTrees"] = double(renderer.GetMeshTrees().size());
    state.counters["billboardLeaves"] = double(renderer.GetVisibleLeaves().size());
}
BENCHMARK(BM_TreeCullAndBillboardsPerFrame)->Unit(benchmark::kMicrosecond);

void BM_TreeCullTreeBuild(benchmark::State& state)
{
    Forest& forest = GetForest();
    for (auto _ : state)
    {
        TreeCullNode* root = TreeCullTree::Build(forest.data->GetTreeDatabase(), Vector3f(0, 0, 0), Vector3f(1024, 50, 1024), 500);
        benchmark::DoNotOptimize(root);
        // The caller owns the root returned by Build. Deleting it inside the loop keeps memory
        // from growing and makes freeing the tree part of the time.
        delete root;
    }
}
BENCHMARK(BM_TreeCullTreeBuild)->Unit(benchmark::kMicrosecond);
}

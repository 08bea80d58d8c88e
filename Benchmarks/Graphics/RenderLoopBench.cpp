// The render loop's CPU cost: one frame of 10,000 renderers (about 1,000 in view) culled and drawn
// through the forward loop on the recording device, against a plain loop that culls with the
// same box test and issues the same draws (the ratio is the loop's overhead; the aim is 1.5x).
// Culling throughput with 1 and 4 workers (objects per microsecond: items_per_second / 1e6),
// and the same frame on Mesa in frames per second when an EGL display exists.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "Benchmarks/Support/BenchLog.h"
#include "Platform/GLES/GLESContext.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/CameraUtils.h"
#include "Runtime/Camera/CullResults.h"
#include "Runtime/Camera/CullingFilters.h"
#include "Runtime/Camera/SceneCulling.h"
#include "Runtime/Core/Jobs/JobScheduler.h"
#include "Runtime/Core/StaticInit/StaticInitRegistry.h"
#include "Runtime/Core/Threads/Thread.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GfxDevice/GpuProgram.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Graphics/Renderer.h"
#include "Runtime/Graphics/RendererIntermediate.h"
#include "Runtime/Graphics/RendererScene.h"
#include "Runtime/Meshes/Mesh.h"
#include "Runtime/Objects/ClassRegistry.h"
#include "Runtime/Objects/ObjectModule.h"
#include "Runtime/Objects/TransferEntryPoints.h"
#include "Runtime/Objects/Transform.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/MaterialObject.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Shaders/ShaderKeywords.h"
#include "TestSupport/GfxDevice/RecordingGfxDevice.h"

void QueueMeshesClassRegistrations();

namespace
{
// Accepts every program, so material passes apply on the recording device.
class AcceptingProgram : public GpuProgram
{
public:
    AcceptingProgram() { m_Kind = 6; }
};
class BenchDevice : public RecordingGfxDevice
{
public:
    GpuProgram* CreateGpuProgram(int, const char*, size_t, GpuProgramParameters*) override { return new AcceptingProgram(); }
};

// A renderer component drawing one shared mesh, like a mesh renderer of a unit cube.
class CubeRenderer : public Renderer
{
    ZAVEL_DECLARE_OBJECT_CLASS(CubeRenderer, Renderer, 254)
public:
    explicit CubeRenderer(MemLabelId label) : Renderer(label, kRendererMesh) {}
    template<class TransferFunction> void Transfer(TransferFunction& transfer) { Super::Transfer(transfer); }
    void DrawSubMesh(int subset, const RendererDrawContext& context) override { DrawMeshSubset(*context.device, *s_Mesh, subset); }
    void UpdateLocalAABB() override { m_LocalAABB = AABB(Vector3f(0, 0, 0), Vector3f(0.5f, 0.5f, 0.5f)); }
    static Mesh* s_Mesh;
};
Mesh* CubeRenderer::s_Mesh = nullptr;
ZAVEL_IMPLEMENT_CLASS(CubeRenderer)
ZAVEL_IMPLEMENT_TRANSFER_ENTRY_POINTS(CubeRenderer)

const char* kProgram = "#ifdef VERTEX\n#version 300 es\nin vec4 in_POSITION0;\nuniform mat4 glstate_matrix_mvp;\n"
                       "void main() { gl_Position = glstate_matrix_mvp * in_POSITION0; }\n#endif\n"
                       "#ifdef FRAGMENT\n#version 300 es\nprecision mediump float;\nuniform vec4 _Color;\nout vec4 color;\n"
                       "void main() { color = _Color; }\n#endif\n";

struct Scene
{
    Camera* camera = nullptr;
    std::vector<CubeRenderer*> renderers;
    ::Material* material = nullptr;
};

template<class T> T* Make()
{
    return static_cast<T*>(ClassRegistry::CreateObject(T::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
}

GameObject* MakeGameObject(const Vector3f& at)
{
    auto* go = Make<GameObject>();
    auto* t = Make<Transform>();
    go->AddComponentInternal(*t);
    t->SetLocalPosition(at);
    go->SetSelfActiveInternal(true);
    return go;
}

Mesh* MakeCube()
{
    Mesh* mesh = Make<Mesh>();
    const Vector3f p[8] = {{-.5f, -.5f, -.5f}, {.5f, -.5f, -.5f}, {.5f, .5f, -.5f}, {-.5f, .5f, -.5f},
                           {-.5f, -.5f, .5f},  {.5f, -.5f, .5f},  {.5f, .5f, .5f},  {-.5f, .5f, .5f}};
    const uint32_t tris[36] = {0, 2, 1, 0, 3, 2, 4, 5, 6, 4, 6, 7, 0, 1, 5, 0, 5, 4, 3, 7, 6, 3, 6, 2, 0, 4, 7, 0, 7, 3, 1, 2, 6, 1, 6, 5};
    mesh->SetVertices(p, 8);
    mesh->SetIndices32(tris, 36, 0, kPrimitiveTriangles);
    return mesh;
}

// 10,000 cubes spread over a wide field; the camera looks at a tenth of them.
Scene& GetScene()
{
    static Scene scene = [] {
        Thread::RecordMainThreadID();
        StaticInitRegistry::ExecuteInitializations();
        FastPropertyName::InitRegistry();
        ShaderKeywordMap::CreateWithBuiltins();
        ClassRegistry::StaticInitialize();
        QueueObjectModelClassRegistrations();
        QueueCameraClassRegistrations();
        QueueRendererClassRegistrations();
        QueueShadersClassRegistrations();
        QueueMeshesClassRegistrations();
        RegisterQueuedObjectModelClasses();
        CubeRenderer::RegisterClass();
        ClassRegistry::RegisterAllQueued();
        Scene s;
        CubeRenderer::s_Mesh = MakeCube();
        Shader* shader = Make<Shader>();
        shader->SetScript(std::string("Shader \"Bench/Colour\" { Properties { _Color (\"Colour\", Color) = (1, 1, 1, 1) } SubShader { Pass { "
                                      "Program \"vp\" { SubProgram \"gles3 \" { \"") + kProgram + "\" } } } } }\n",
                          false);
        s.material = Make<::Material>();
        s.material->SetShader(shader);
        std::mt19937 random(5);
        std::uniform_real_distribution<float> spread(-300.0f, 300.0f), depth(1.0f, 300.0f);
        for (int i = 0; i < 10000; ++i)
        {
            // One in ten in front of the camera (inside a 60 degree cone), the rest behind it.
            const bool visible = i % 10 == 0;
            const float z = depth(random);
            const Vector3f at = visible ? Vector3f(spread(random) * z / 600.0f, spread(random) * z / 600.0f, z)
                                        : Vector3f(spread(random), spread(random), -z);
            CubeRenderer* r = Make<CubeRenderer>();
            MakeGameObject(at)->AddComponentInternal(*r);
            r->SetMaterialCount(1);
            r->SetMaterial(s.material->GetInstanceID(), 0);
            r->PostLoadActivate(8);
            s.renderers.push_back(r);
        }
        Renderer::ProcessPendingSceneUpdates(false);
        s.camera = Make<Camera>();
        s.camera->SetDefaultValues();
        MakeGameObject(Vector3f(0, 0, 0))->AddComponentInternal(*s.camera);
        s.camera->SetFar(400.0f);
        s.camera->SetClearFlags(kCameraClearSolidColor);
        return s;
    }();
    return scene;
}

void BM_RenderLoopFrame(benchmark::State& state)
{
    BenchDevice device;
    SetGfxDevice(&device);
    Scene& scene = GetScene();
    scene.camera->SetTargetBuffers(device.GetBackBufferColorSurface(), device.GetBackBufferDepthSurface());
    size_t draws = 0;
    for (auto _ : state)
    {
        device.draws.clear();
        device.log.clear();
        CullResults results;
        scene.camera->CullForRender(results);
        scene.camera->Render(results, Camera::kRenderFlagSetRenderTarget);
        draws = device.draws.size();
    }
    state.counters["draws"] = (double)draws;
    SetGfxDevice(nullptr);
}
BENCHMARK(BM_RenderLoopFrame)->Unit(benchmark::kMicrosecond);

// The same culling test and the same draws, without the loop.
void BM_PlainCullAndDraw(benchmark::State& state)
{
    BenchDevice device;
    SetGfxDevice(&device);
    Scene& scene = GetScene();
    scene.camera->SetTargetBuffers(device.GetBackBufferColorSurface(), device.GetBackBufferDepthSurface());
    Shaders::ShaderPassContext& context = Shaders::GetDefaultPassContext();
    size_t draws = 0;
    for (auto _ : state)
    {
        device.draws.clear();
        device.log.clear();
        Plane planes[6];
        ExtractProjectionPlanes(scene.camera->GetWorldToClipMatrix(), planes);
        device.SetViewMatrix(scene.camera->GetWorldToCameraMatrix());
        device.SetProjectionMatrix(scene.camera->GetProjectionMatrix());
        scene.material->GetCore().SetPass(0, context, device);
        for (CubeRenderer* r : scene.renderers)
            if (BoxIntersectsPlanes(r->GetWorldAABB(), planes, 6))
            {
                device.SetWorldMatrix(r->GetWorldMatrix());
                DrawMeshSubset(device, *CubeRenderer::s_Mesh, 0);
            }
        draws = device.draws.size();
    }
    state.counters["draws"] = (double)draws;
    SetGfxDevice(nullptr);
}
BENCHMARK(BM_PlainCullAndDraw)->Unit(benchmark::kMicrosecond);

// Scene culling of 100,000 random boxes; items per second / 1e6 is objects per microsecond.
void BM_CullingThroughput(benchmark::State& state)
{
    const int workers = (int)state.range(0);
    JobScheduler::Create(workers);
    std::mt19937 random(9);
    std::uniform_real_distribution<float> position(-200.0f, 200.0f);
    std::vector<RendererSceneNode> nodes(100000);
    std::vector<AABB> boxes;
    for (RendererSceneNode& n : nodes)
    {
        n.renderer = reinterpret_cast<BaseRenderer*>(uintptr_t(0x1000));
        boxes.push_back(AABB(Vector3f(position(random), position(random), position(random)), Vector3f(1, 1, 1)));
    }
    for (auto _ : state)
    {
        CullResults results;
        results.parameters.worldToClipMatrix = MakePerspectiveMatrix(60.0f, 1.5f, 0.3f, 300.0f);
        Plane planes[6];
        ExtractProjectionPlanes(results.parameters.worldToClipMatrix, planes);
        results.parameters.SetPlanes(planes, 6);
        results.lists[kCullListScene] = {nodes.data(), boxes.data(), nodes.size()};
        CullSceneLists(results);
        benchmark::DoNotOptimize(results.visibleIndices[kCullListScene].size());
    }
    state.SetItemsProcessed((int64_t)state.iterations() * (int64_t)nodes.size());
    state.counters["workers"] = workers;
    JobScheduler::Destroy();
}
BENCHMARK(BM_CullingThroughput)->Arg(1)->Arg(4)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The frame on Mesa (llvmpipe); frames per second = 1e6 / the time per iteration in us.
void BM_RenderLoopFrameMesa(benchmark::State& state)
{
    if (!gles::IsDisplayAvailable())
    {
        state.SkipWithError("no EGL display");
        return;
    }
    // The device's start-up lines go to the program's log file (bench_Graphics.log beside it).
    SendBenchLogToFile();
    GraphicsCapabilities saved = *GetGraphicsCapabilities();
    GfxDevice* device = CreateRealGfxDevice(kGfxRendererOpenGLES3x, 4);
    SetGfxDevice(device);
    Scene& scene = GetScene();
    // The cube's buffers and the material's programs move to this device by themselves.
    RenderSurfaceBase* color = device->CreateRenderColorSurface(GfxDevice::CreateTextureID(), 640, 360, 1, 1, kTexDim2D, kRTFormatARGB32, 0);
    RenderSurfaceBase* depth = device->CreateRenderDepthSurface(GfxDevice::CreateTextureID(), 640, 360, 1, kTexDim2D, kDepthFormat24, 0);
    scene.camera->SetTargetBuffers(color, depth);
    for (auto _ : state)
    {
        CullResults results;
        scene.camera->CullForRender(results);
        scene.camera->Render(results, Camera::kRenderFlagSetRenderTarget);
        uint8_t pixel[4];
        device->CaptureScreenshot(0, 0, 1, 1, pixel, 4); // waits for the frame
    }
    scene.camera->SetTargetBuffers(nullptr, nullptr);
    // The device still draws into the frame's target: back to the back buffer before it goes,
    // or the device reports an active render texture destroyed.
    RenderTargetSetup back;
    back.color[0] = device->GetBackBufferColorSurface();
    back.colorCount = 1;
    back.depth = device->GetBackBufferDepthSurface();
    device->SetRenderTargets(back);
    device->DestroyRenderSurface(color);
    device->DestroyRenderSurface(depth);
    SetGfxDevice(nullptr);
    delete device;
    *GetGraphicsCapabilities() = saved;
}
BENCHMARK(BM_RenderLoopFrameMesa)->Unit(benchmark::kMillisecond)->Iterations(20);
} // namespace

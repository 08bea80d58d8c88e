/*
 * Sets up what drawn UI needs in a test and reads the results back. Engine classes and property
 * names are registered once, before the fixtures run; then each test gets a graphics device, the
 * built-in textures and, with its first canvas, a screen of fixed size. Tests build canvases and
 * elements from these, run the rebuild and the canvas update, and read meshes through vertex
 * helpers or pixels through an overlay drawing. Canvas batches are finished by jobs, so the update
 * waits for them before it returns. Teardown clears the static tables and caches, so that no test
 * sees the graphics or materials of another.
 */
#include "Managed/ZavelEngine.UI/Tests/GraphicTestSupport.h"

#include "Managed/ZavelEngine.UI/Graphics/Text.h"

#include <cstdlib>
#include <filesystem>

#include "Platform/Vantix/VantixApi.h"
#include "Platform/Vantix/VantixRuntime.h"
#include "Runtime/Scripting/ScriptingManager.h"

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Objects/ClassRegistry.h"
#include "TestSupport/GfxDevice/RecordingGfxDevice.h"
#include "Runtime/Shaders/BuiltinShaders.h"
#include "Runtime/Textures/BuiltinTextures.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Objects/Transform.h"
#include "Runtime/EngineServices/Screen/ScreenManager.h"
#include "Runtime/UICanvas/Canvas.h"
#include "Runtime/UICanvas/CanvasManager.h"
#include "Runtime/UICanvas/CanvasRenderer.h"

using Vantix::Ref;
using namespace ZavelEngine;

void QueueUICanvasClassRegistrations();
void QueueShadersClassRegistrations();
void QueueMeshesClassRegistrations();
void QueueTexturesClassRegistrations();
void QueueSpritesClassRegistrations();
void QueueTextRenderingClassRegistrations();

namespace
{
// Before any fixture builds the class registry, as the other engine classes of this binary.
struct CanvasClasses : ::testing::Environment
{
    void SetUp() override
    {
        // The registry must exist before the modules queue their classes in it.
        ClassRegistry::StaticInitialize();
        QueueUICanvasClassRegistrations();
        QueueShadersClassRegistrations();
        QueueMeshesClassRegistrations();
        QueueTexturesClassRegistrations();
        QueueSpritesClassRegistrations();
        QueueTextRenderingClassRegistrations();
        // Property names, as the player starts them: without them every name is the same id.
        if (!FastPropertyName::RegistryExists())
            FastPropertyName::InitRegistry();
    }
};
// The variable exists for its initializer, which registers the environment during static
// initialization and so ahead of the test run. The framework takes ownership of the object; it
// must not be deleted here.
[[maybe_unused]] ::testing::Environment* const s_CanvasClasses = ::testing::AddGlobalTestEnvironment(new CanvasClasses);
} // namespace

// Textures reach the graphics device: a recording one stands in. It lives as long as the
// process: objects the collector frees later may still release on it.
RecordingGfxDevice& RecordingDevice()
{
    static RecordingGfxDevice* device = new RecordingGfxDevice();
    return *device;
}

void GraphicFixture::SetUp()
{
    UIFixture::SetUp();
    // A device that is already installed is kept, so the same fixture also serves tests that draw
    // with another one. A device must be in place before the built-in textures are made.
    if (GetUncheckedGfxDevice() == nullptr)
        SetGfxDevice(&RecordingDevice());
    // As the textures module makes them at the end of graphics start-up.
    BuiltinTextures::CreateBuiltinTextures();
}

// The UI's tables and caches go first, while the device and engine objects they may refer to still
// exist; the device is taken away last, after the base fixture has torn down its objects.
void GraphicFixture::TearDown()
{
    ZavelEngine::UI::CanvasGraphicTable::ResetForTests();
    ZavelEngine::UI::StencilMaterialCache::ReleaseAll();
    ZavelEngine::UI::FontTextureRegistry::ResetForTests();
    ::UI::SetCanvasScreenSizeForTests(-1, -1);
    DestroyScreenManager();
    BuiltinTextures::ReleaseBuiltinTextures();
    UIFixture::TearDown();
    // Only the recording device is removed. One installed by someone else is left to its owner.
    if (GetUncheckedGfxDevice() == &RecordingDevice())
        SetGfxDevice(nullptr);
}

Zavel::GameObject* GraphicFixture::MakeCanvas(const char* name, Zavel::GameObject* parent)
{
    ::UI::SetCanvasScreenSizeForTests(200, 200);
    // A test may make several canvases, so the screen manager is created with the first and shared
    // by the rest until teardown destroys it.
    if (GetScreenManagerPtr() == nullptr)
        CreateScreenManager();
    // The canvas code and the screen manager are given the same size; if they differed, layout and
    // screen positions would no longer agree.
    SetMainScreenSize(200, 200);
    Zavel::GameObject* go = MakeRect(name, parent);
    ::UI::Canvas* c = AddNative<::UI::Canvas>(go);
    c->SetRenderMode(::UI::kRenderModeScreenSpaceOverlay);
    return go;
}

Zavel::GameObject* GraphicFixture::MakeElement(const char* name, Zavel::GameObject* parent, float w, float h)
{
    Zavel::GameObject* go = MakeRect(name, parent);
    RectOf(go)->set_sizeDelta(Vector2(w, h));
    AddNative<::UI::CanvasRenderer>(go);
    return go;
}

::UI::CanvasRenderer* GraphicFixture::RendererOf(Zavel::GameObject* go)
{
    // The lookup is by exact class id, which is what makes the unchecked cast correct. It finds
    // only a component of this object, not one of a parent or child.
    return static_cast<::UI::CanvasRenderer*>(go->GetComponentByExactClassID(::UI::CanvasRenderer::kClassID));
}

::UI::Canvas* GraphicFixture::CanvasOf(Zavel::GameObject* go) { return static_cast<::UI::Canvas*>(go->GetComponentByExactClassID(::UI::Canvas::kClassID)); }

namespace
{
// Nested canvases have batch data and jobs of their own, so waiting for the outer canvas alone
// would leave theirs running. The recursion reaches them at any depth.
void WaitForCanvas(::UI::Canvas& c)
{
    c.GetBatchData().WaitForJobs();
    for (::UI::Canvas* nested : c.GetNestedCanvases())
        WaitForCanvas(*nested);
}
} // namespace

void GraphicFixture::UpdateCanvases()
{
    ::UI::CanvasManager& manager = *::UI::GetCanvasManager();
    // Rectangles and camera placements are brought up to date before the batches are built from
    // them. The loop below then waits, since results such as renderer depths must not be read
    // while jobs still write them.
    manager.UpdateCanvasRectTransforms();
    manager.UpdateCameraPlacements();
    manager.UpdateCanvases();
    for (::UI::Canvas* c : manager.GetCanvases())
        WaitForCanvas(*c);
}

Ref<ZavelEngine::Material> GraphicFixture::UIDefaultMaterial()
{
    // Makes a new shader at each call, so two materials from here share neither shader nor
    // instance id. The steps follow a loaded asset: text first, then activation, and only then may
    // a material be made from it.
    auto* shader = static_cast<::Shader*>(MakeObject(::Shader::kClassID));
    shader->SetScript(Shaders::GetBuiltinShaderText("UI/Default"), false);
    shader->PostLoadActivate(3);
    return ZavelEngine::Material::Create(Wrapper<ZavelEngine::Shader>(shader));
}

Ref<ZavelEngine::Texture2D> GraphicFixture::MakeTexture(int w, int h, ZavelEngine::Color c)
{
    Ref<ZavelEngine::Texture2D> t = ZavelEngine::Texture2D::Create(w, h, ZavelEngine::TextureFormat::RGBA32, false);
    // One colour per pixel, so a 4 x 2 texture takes an array of eight. The pixels reach the
    // texture through SetPixels and take effect with Apply.
    Vantix::ArrayRef<ZavelEngine::Color> pixels = System::Array<ZavelEngine::Color>::New(w * h);
    for (int i = 0; i < w * h; ++i)
        pixels->Data()[i] = c;
    t->SetPixels(pixels);
    t->Apply(false);
    return t;
}

Ref<ZavelEngine::Sprite> GraphicFixture::MakeSprite(Ref<ZavelEngine::Texture2D> texture, ZavelEngine::Rect rect, float ppu, ZavelEngine::Vector4 border)
{
    return Sprite::Create(texture, rect, Vector2(0.5f, 0.5f), ppu, 0, SpriteMeshType::FullRect, border);
}

Ref<ZavelEngine::UI::VertexHelper> GraphicFixture::Populate(Ref<ZavelEngine::UI::Graphic> g)
{
    // Calls the populate hook directly on a new helper, outside a rebuild, so a test can look at
    // the mesh without handing it to the renderer.
    Ref<ZavelEngine::UI::VertexHelper> vh = Vantix::New<ZavelEngine::UI::VertexHelper>();
    g->OnPopulateMesh(vh);
    return vh;
}

std::vector<std::pair<float, float>> PositionsOf(Ref<ZavelEngine::UI::VertexHelper> vh)
{
    std::vector<std::pair<float, float>> out;
    // Only x and y are kept; z is dropped, as the expected meshes are flat.
    for (int32_t i = 0; i < vh->GetVertexCount(); ++i)
        out.emplace_back(vh->Positions()->At(i).x, vh->Positions()->At(i).y);
    return out;
}

std::vector<std::pair<float, float>> UVsOf(Ref<ZavelEngine::UI::VertexHelper> vh)
{
    std::vector<std::pair<float, float>> out;
    for (int32_t i = 0; i < vh->GetVertexCount(); ++i)
        out.emplace_back(vh->Uv0S()->At(i).x, vh->Uv0S()->At(i).y);
    return out;
}

std::vector<int32_t> IndicesOf(Ref<ZavelEngine::UI::VertexHelper> vh)
{
    std::vector<int32_t> out;
    for (int32_t i = 0; i < vh->GetIndexCount(); ++i)
        out.push_back(vh->Indices()->At(i));
    return out;
}

void GraphicFixture::LoadImagesAsTheProgramDoes()
{
    // A writable array and not a string literal, because mkdtemp replaces the X characters in
    // place; `dir` then points into it.
    char pattern[] = "/tmp/zavel-ui-XXXXXX";
    const char* dir = mkdtemp(pattern);
    ASSERT_NE(dir, nullptr);
    const char* images[] = {"ZavelEngine.dll", "ZavelEngine.UI.dll", "Assembly-CSharp.dll"};
    const bool written = rt_write_managed_manifest(dir, images, 3) == 1;
    // Loading is tried only when the manifest was written. The folder is removed before the result
    // is asserted, so that a failure does not leave it behind.
    const bool loaded = written && Vantix::LoadManagedFolder(dir);
    std::filesystem::remove_all(dir);
    ASSERT_TRUE(loaded);
    // The names go in the order used for the manifest, and before the activation that works with
    // them.
    m_Manager->SetAssemblyNames({images[0], images[1], images[2]});
    m_Manager->PostLoadActivate(0);
}

std::vector<uint8_t> DrawOverlayCanvases(int width, int height)
{
    GfxDevice& device = GetGfxDevice();
    RenderSurfaceBase* color = device.CreateRenderColorSurface(GfxDevice::CreateTextureID(), width, height, 1, 1, kTexDim2D, kRTFormatARGB32, 0);
    RenderSurfaceBase* depth = device.CreateRenderDepthSurface(GfxDevice::CreateTextureID(), width, height, 1, kTexDim2D, kDepthFormat24, 0);
    RenderTargetSetup setup;
    setup.color[0] = color;
    setup.colorCount = 1;
    setup.depth = depth;
    device.SetRenderTargets(setup);
    const float clear[4] = {0.1f, 0.1f, 0.1f, 1.0f};
    device.Clear(kGfxClearAll, clear, 1.0f, 0);
    ::UI::GetCanvasManager()->RenderOverlays(0);
    // The sizes are widened before multiplying, so the product is not formed in int. A 64 x 32
    // target gives 64 x 32 x 4 = 8192 bytes.
    std::vector<uint8_t> pixels(size_t(width) * size_t(height) * 4, 0);
    if (!device.CaptureScreenshot(0, 0, width, height, pixels.data(), pixels.size()))
        pixels.clear();
    device.DestroyRenderSurface(color);
    device.DestroyRenderSurface(depth);
    return pixels;
}

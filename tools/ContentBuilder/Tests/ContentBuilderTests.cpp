// The builder program on the repository's content and on broken content, and the player started
// from what it wrote. Each build and each player run fills process-wide registries, so the
// builder runs as its own program and the player in a child process of the test.
#include "Runtime/GfxDevice/Vulkan/SpirvProgramStore.h"
#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <array>
#include <cmath>
#include <cstdarg>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "Game/Demo/DemoConstants.h"
#include "Game/GameRegistration.h"
#include "Managed/ZavelEngine/Core/Component.h"
#include "Managed/ZavelEngine/Input/SendMouseEvents.h"
#include "Managed/ZavelEngine/ZavelEngineRegistration.h"
#include "Platform/Vantix/VantixException.h"
#include "Runtime/Loading/BuiltinResourceManager.h"
#include "Runtime/TextRendering/Font.h"
#include "Runtime/UICanvas/CanvasBindings.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Loading/PlayerSettings.h"
#include "Runtime/Loading/ResourceManager.h"
#include "Runtime/Objects/BaseObject.h"
#include "Runtime/Objects/ClassRegistry.h"
#include "Runtime/Objects/TagManager.h"
#include "Runtime/EngineServices/BuildSettings.h"
#include "Runtime/Player/EngineEntryPoints.h"
#include "Runtime/Player/PlayerStartup.h"
#include "Runtime/Graphics/GraphicsSettings.h"
#include "Runtime/Lighting/ShadowMath.h"
#include "Runtime/EngineServices/Quality/QualitySettings.h"
#include "Runtime/Scripting/TextAsset.h"
#include "Runtime/Serialization/CacheReader.h"
#include "Runtime/Serialization/StreamWriteTransfer.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Shaders/MaterialObject.h"
#include "Runtime/Shaders/ScriptMapper.h"
#include "Runtime/Shaders/Shader.h"
#include "TestSupport/GfxDevice/RecordingGfxDevice.h"
#include "tools/ContentBuilder/ComponentLayouts.h"
#include "tools/ContentBuilder/ContentSources.h"
#include "tools/ContentBuilder/GameDataResources.h"
#include "TestSupport/RunCommand.h"

namespace fs = std::filesystem;

namespace
{
// Both paths stand in single quotes, so spaces survive the shell; a path must not hold a single
// quote itself. The error stream is folded into the output, so the tests can look for a message
// without knowing which stream carried it.
CommandResult RunBuilder(const std::string& content, const std::string& out)
{
    return RunCommand(std::string("'") + ZAVEL_CONTENT_BUILDER + "' '" + content + "' '" + out + "' 2>&1");
}

// Writes a file, making its folders first, and replaces what was there, which lets a test change
// one file and build again. The stream is a temporary, so the text is flushed and closed by the
// end of its line, before a builder is started on it.
void WriteText(const fs::path& path, const std::string& text)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
}

// ---- the player in a child process -----------------------------------------------------------
std::string s_Console;
// Adds each console message to s_Console as it comes, with no line break of its own. A message
// longer than 4095 characters is cut there, since vsnprintf keeps one byte of the buffer for the
// terminator.
int KeepConsole(int, const char* format, va_list args)
{
    char line[4096];
    vsnprintf(line, sizeof(line), format, args);
    s_Console += line;
    return 0;
}
// The two graphics hooks belong together: the device made here with new is the one
// DestroyRecordingDevice deletes, taking it back through the engine's global pointer.
GfxDevice* MakeRecordingDevice(int) { return new RecordingGfxDevice(); }
void DestroyRecordingDevice()
{
    // The global pointer is cleared before the device is deleted, so code that runs during the
    // delete no longer finds the device there. With no device set, the delete does nothing.
    GfxDevice* device = GetUncheckedGfxDevice();
    SetGfxDevice(nullptr);
    delete device;
}
// -1 means that no exit was asked for; the start-up test checks this after each step. RecordExit
// only notes the status and returns, so the child lives on and can print why the engine wanted to
// stop.
int s_ExitStatus = -1;
void RecordExit(int status) { s_ExitStatus = status; }

// Picks the demo's lifecycle lines from s_Console, in the order they were logged. The prefix must
// stand at the start of a line; the same text further along does not count.
std::vector<std::string> LifecycleLines()
{
    std::vector<std::string> lines;
    std::istringstream in(s_Console);
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(DemoConstants::kLifecyclePrefix, 0) == 0)
            lines.push_back(line);
    return lines;
}

// Ends a child process with its test result. Failures recorded in the child stay in its own
// memory, and the parent judges it by the exit status and the error stream, so they are printed
// here and turned into status 1, which the parent's ExitedWithCode(0) refuses.
void ExitWithResult()
{
    const ::testing::TestResult* result = ::testing::UnitTest::GetInstance()->current_test_info()->result();
    for (int i = 0; i < result->total_part_count(); ++i)
    {
        const ::testing::TestPartResult& part = result->GetTestPartResult(i);
        if (part.failed())
            fprintf(stderr, "%s:%d: %s\n", part.file_name() ? part.file_name() : "", part.line_number(), part.message());
    }
    // _Exit runs no exit handlers and no static destructors, and it need not flush the streams, so
    // both are flushed by hand; otherwise buffered output could be lost.
    fflush(stdout);
    fflush(stderr);
    _Exit(::testing::Test::HasFailure() ? 1 : 0);
}

// In the child process: the player set up to start against the recording device in batch mode,
// its console kept and its exit recorded.
void PrepareRecordingPlayer()
{
    // Classes, options and hooks are all set before the caller starts the engine. The hooks put
    // the recording device and the recorded exit in place of the real ones, and with the console
    // hook set this early the messages of start-up are kept too.
    RegisterZavelEngineClasses();
    RegisterGameClasses();
    SetConsoleHook(&KeepConsole);
    PlayerStartupOptions options;
    options.batchMode = true;
    SetPlayerStartupOptions(options);
    GetEngineShellHooks().createGfxDevice = &MakeRecordingDevice;
    GetEngineShellHooks().destroyGfxDevice = &DestroyRecordingDevice;
    GetEngineShellHooks().exitProcess = &RecordExit;
}

// In the child process: the player on the built data in `app` up to its first scene loaded.
void StartPlayerOnFirstScene(const std::string& app)
{
    // Takes the steps of start-up in order and stops there: no frame has run yet, so a test that
    // waits for movement or animation runs its frames itself. `app` is the folder that holds Data,
    // not Data itself.
    PrepareRecordingPlayer();
    StartEngineNoGraphics(app.c_str());
    StartEngineGraphics();
    LoadEngineFirstScene();
}

// The camera the scene made, as the mouse messages see it through the engine's own calls.
void CheckCameraCalls(Object& native, const CameraSource& source, const std::array<float, 3>& at,
                      const std::array<float, 3>& turn)
{
    namespace ZE = ZavelEngine;
    ASSERT_EQ(ZE::Camera::get_allCamerasCount(), 1);
    // Two places for one camera: the call must report 1, fill the first place and leave the second
    // null. A failed assert leaves this function only; the caller goes on to shut the engine down
    // and report the failure.
    auto all = System::Array<Vantix::Ref<ZE::Camera>>::New(2);
    ASSERT_EQ(ZE::Camera::GetAllCameras(all), 1);
    ASSERT_NE((*all)[0], nullptr);
    // The managed camera and the native object must share one instance id, which ties the values
    // read below to the object the scene made.
    EXPECT_EQ((*all)[0]->GetInstanceID(), native.GetInstanceID());
    EXPECT_EQ((*all)[1], nullptr);
    ZE::Camera& camera = *(*all)[0];
    EXPECT_EQ(camera.get_clearFlags(), ZE::CameraClearFlags(source.clearFlags));
    EXPECT_EQ(camera.get_cullingMask(), int32_t(source.cullingMask));
    EXPECT_FLOAT_EQ(camera.get_nearClipPlane(), source.nearClipPlane);
    EXPECT_FLOAT_EQ(camera.get_farClipPlane(), source.farClipPlane);
    EXPECT_EQ(camera.get_targetTexture(), nullptr);
    const ZE::Rect rect = camera.get_pixelRect();
    const Rectf pixels = static_cast<Camera&>(native).GetScreenViewportRect();
    EXPECT_EQ(rect.m_Width, pixels.width);
    EXPECT_EQ(rect.m_Height, pixels.height);
    // The ray through the middle looks along the camera's forward axis (turned by its pitch x,
    // then its yaw y) and starts on the near plane in front of it; without a screen (this
    // process has none) it starts at the camera itself and has no direction of its own.
    const float pitch = turn[0] * 3.14159265f / 180.0f, yaw = turn[1] * 3.14159265f / 180.0f;
    // With no turn this is (0, 0, 1). A pitch of 90 degrees gives (0, -1, 0), straight down, since
    // a positive turn about x tips the view downwards; a yaw of 90 degrees gives (1, 0, 0).
    const float forward[3] = {std::cos(pitch) * std::sin(yaw), -std::sin(pitch), std::cos(pitch) * std::cos(yaw)};
    const ZE::Ray ray = camera.ScreenPointToRay(ZE::Vector3(rect.m_Width / 2, rect.m_Height / 2, 0));
    const float near = rect.m_Width > 0 ? source.nearClipPlane : 0.0f;
    // The ray's start is the camera's place moved by `near` along the forward axis. With `near` at
    // 0 the sum is the camera's place itself, so the same three checks serve with and without a
    // screen.
    EXPECT_NEAR(ray.GetOrigin().x, at[0] + forward[0] * near, 1e-3f);
    EXPECT_NEAR(ray.GetOrigin().y, at[1] + forward[1] * near, 1e-3f);
    EXPECT_NEAR(ray.GetOrigin().z, at[2] + forward[2] * near, 1e-3f);
    if (rect.m_Width > 0)
    {
        EXPECT_NEAR(ray.GetDirection().x, forward[0], 1e-4f);
        EXPECT_NEAR(ray.GetDirection().y, forward[1], 1e-4f);
        EXPECT_NEAR(ray.GetDirection().z, forward[2], 1e-4f);
    }
    // The ray down the street meets one of the scene's solid parts (none are 2D); a too-short
    // array is refused before anything is written.
    EXPECT_NE(camera.RaycastTry(ray, 100.0f, -1), nullptr);
    EXPECT_EQ(camera.RaycastTry2D(ray, 100.0f, -1), nullptr);
    // There is no place here for the one camera. Reaching ADD_FAILURE means the call came back
    // without throwing; another kind of managed exception is caught as well and fails the type
    // check with its message.
    auto tooShort = System::Array<Vantix::Ref<ZE::Camera>>::New(0);
    try
    {
        ZE::Camera::GetAllCameras(tooShort);
        ADD_FAILURE() << "a too-short array was accepted";
    }
    catch (const Vantix::ManagedException& e)
    {
        EXPECT_TRUE(e.Is<System::ArgumentException>()) << e.Message();
    }
}

// Gives each test an empty folder of its own, so builds do not meet each other's files. A test
// either builds straight into it, which makes m_Dir/Data, or keeps its content and one or more
// outputs in folders below it.
class ContentBuilderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // mkdtemp writes the folder's real name over the X's, so this has to be a writable array
        // and not a pointer to a literal.
        char pattern[] = "/tmp/zavel-content-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_Dir = pattern;
    }
    // Runs in the parent alone: the children of the EXPECT_EXIT blocks leave through _Exit, so
    // none of them deletes data that the parent or a later child still needs.
    void TearDown() override { fs::remove_all(m_Dir); }
    fs::path m_Dir;
};
} // namespace

TEST_F(ContentBuilderTest, ThePlayerStartsOnTheBuiltDataRunsTheSceneAndShutsDown)
{
    // The build runs in the parent, before any child is forked. If it fails, the assert ends the
    // test with the builder's own output, as what follows could only report files that are not
    // there.
    const CommandResult build = RunBuilder(ZAVEL_CONTENT_SOURCES, m_Dir.string());
    ASSERT_EQ(build.status, 0) << build.output;
    EXPECT_NE(build.output.find("content: wrote"), std::string::npos) << build.output;
    for (const char* f : {"globalgamemanagers", "globalgamemanagers.assets", "level0", "sharedassets0.assets", "resources.assets",
                          "zavel default resources"})
        EXPECT_TRUE(fs::is_regular_file(m_Dir / "Data" / f)) << f;
    EXPECT_FALSE(fs::exists(m_Dir / "Data.building"));
    // Every built-in shader's GLSL programs compile to SPIR-V for the Vulkan device.
    {
        std::ifstream in(m_Dir / "Data" / spirv::kProgramStoreFileName, std::ios::binary);
        // The extra parentheses around the first iterator keep this line from being read as the
        // declaration of a function.
        const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        spirv::ProgramStore store;
        std::string error;
        EXPECT_TRUE(store.Read(bytes.data(), bytes.size(), error)) << error;
        // A store that reads without an error could still hold next to nothing, so a minimum
        // number of programs is asked for as well.
        EXPECT_GT(store.GetCount(), 30u);
        EXPECT_EQ(build.output.find("SPIR-V"), std::string::npos) << build.output;
    }

    // The sources are read again here, so the expected values come from the same files the builder
    // read and not from copies in this test. The child gets `project` as well, since the fork
    // copies it.
    ProjectSource project;
    ASSERT_EQ(ReadProjectSources(ZAVEL_CONTENT_SOURCES, &project), "");
    // The game's master data and localisation tables are resources of the build too.
    ASSERT_EQ(AddGameDataResources(ZAVEL_CONTENT_SOURCES, &project), "");
    // The loop over the resources further down passes with whatever the list holds. These two
    // asserts make sure that it has master data and localisation tables to look at.
    ASSERT_TRUE(std::any_of(project.resources.begin(), project.resources.end(),
                            [](const ResourceSource& r) { return r.path.rfind("MasterData/", 0) == 0; }));
    ASSERT_TRUE(std::any_of(project.resources.begin(), project.resources.end(),
                            [](const ResourceSource& r) { return r.path.rfind("Localization/", 0) == 0; }));
    const std::string app = m_Dir.string();
    // The fast style forks at the EXPECT_EXIT and runs the block straight away, so the child
    // starts with the finished build and with `app` and `project` filled. The threadsafe style
    // would start the test program anew and run this test, builder included, up to this point
    // again.
    GTEST_FLAG_SET(death_test_style, "fast");
    // The child has to leave through ExitWithResult with status 0. An ASSERT that fails directly
    // in the block returns from it instead, which Google Test counts as a failed death test.
    EXPECT_EXIT(
        {
            PrepareRecordingPlayer();
            StartEngineNoGraphics(app.c_str());
            EXPECT_EQ(s_ExitStatus, -1) << s_Console;
            StartEngineGraphics();
            EXPECT_EQ(s_ExitStatus, -1) << s_Console;
            // The built-in shaders come from the built resources file.
            Shader* error = Shader::GetErrorShader();
            ASSERT_NE(error, nullptr) << s_Console;
            EXPECT_FALSE(error->GetParsedName().empty());
            ASSERT_NE(Shader::GetClearShader(), nullptr) << s_Console;
            // Materials without a shader of their own draw "Standard", found by name.
            ASSERT_NE(GetScriptMapper(), nullptr);
            Shader* standard = GetScriptMapper()->FindShader("Standard");
            ASSERT_NE(standard, nullptr) << s_Console;
            EXPECT_TRUE(standard->IsSupported());
            // Its fallback is the error shader, kept among its baked dependencies.
            EXPECT_EQ(standard->GetDependencies(), std::vector<PPtr<Shader>>{PPtr<Shader>(error)});
            EXPECT_EQ(s_Console.find("fallback shader"), std::string::npos) << s_Console;
            ASSERT_NE(Material::GetDefaultMaterial(), nullptr);
            EXPECT_EQ(Material::GetDefaultMaterial()->GetShader(), standard);
            // The UI's resources: the canvases' default material draws "UI/Default", the built-in
            // font is dynamic and finds its glyphs in the installed Liberation Sans, and sprite
            // renderers have their default material.
            ASSERT_NE(UI::GetDefaultUIMaterial(), nullptr);
            EXPECT_EQ(UI::GetDefaultUIMaterial()->GetShader(), GetScriptMapper()->FindShader("UI/Default"));
            EXPECT_NE(GetScriptMapper()->FindShader("UI/Default"), nullptr);
            Font* arial = GetBuiltinFont();
            ASSERT_NE(arial, nullptr) << s_Console;
            EXPECT_TRUE(arial->IsDynamic());
            EXPECT_TRUE(arial->HasCharacter('A')) << "fonts-liberation is installed by tools/bootstrap";
            EXPECT_NE(GetBuiltinResourceManager().Find(Material::kClassID, "Sprites-Default.mat"), 0);
            EXPECT_EQ(s_Console.find("could not be loaded"), std::string::npos) << s_Console;
            // The project's quality: its level current, its own values set on that level only.
            ASSERT_NE(GetQualitySettings(), nullptr);
            const QualitySettings& quality = *GetQualitySettings();
            EXPECT_EQ(quality.GetCurrentIndex(), project.quality.level);
            EXPECT_EQ(quality.GetCurrent().antiAliasing, project.quality.antiAliasing);
            EXPECT_EQ(quality.GetLevels()[4].antiAliasing, QualitySettings::MakeDefaultLevels()[4].antiAliasing);
            EXPECT_EQ(quality.GetCurrent().shadowCascades, QualitySettings::MakeDefaultLevels()[size_t(project.quality.level)].shadowCascades);
            // The project's shadow collection choice, stored and handed to the shadow code.
            ASSERT_NE(GetGraphicsSettings(), nullptr);
            EXPECT_EQ(GetGraphicsSettings()->GetUseScreenSpaceShadows(), project.useScreenSpaceShadows);
            EXPECT_EQ(GetUseScreenSpaceShadows(), project.useScreenSpaceShadows);
            LoadEngineFirstScene();
            for (int i = 0; i < 3; ++i)
            {
                // Input is brought up to date before each frame, an order the other frame loops
                // here keep too. Running three frames also shows that the start and first-update
                // lines are logged once and not again on later frames.
                UpdateInputBeforeFrame();
                RunEngineFrame();
            }

            // The project's settings, scenes and resources as the player sees them.
            ASSERT_NE(GetPlayerSettings(), nullptr);
            EXPECT_EQ(GetPlayerSettings()->productName, project.productName);
            EXPECT_EQ(GetBuildSettings().scenes, std::vector<std::string>{project.scenes[0].buildPath});
            EXPECT_EQ(GetBuildSettings().graphicsAPIs, project.graphicsAPIs);
            EXPECT_EQ(GetBuildSettings().usesOnMouseEvents, project.usesOnMouseEvents);
            ASSERT_NE(GetResourceManager(), nullptr);
            for (const ResourceSource& r : project.resources)
            {
                // FindAll gives a range of entries for the path. Equal ends mean there is none,
                // and following `first` would then be invalid, hence the assert before it is used.
                auto range = GetResourceManager()->FindAll(r.path);
                ASSERT_NE(range.first, range.second) << r.path;
                Object* asset = range.first->second;
                ASSERT_NE(asset, nullptr);
                ASSERT_TRUE(asset->IsDerivedFrom(TextAsset::kClassID));
                EXPECT_EQ(static_cast<TextAsset*>(asset)->GetScript(), r.text);
            }
            // Each material draws with the colour and texture its source gave, under the names
            // the shader reads.
            const std::vector<MaterialSource>& sources = project.scenes[0].render.materials;
            ASSERT_FALSE(sources.empty());
            dynamic_array<Object*> materials(kMemTempAlloc);
            Object::FindAllObjectsOfClass(Material::kClassID, materials, false);
            for (const MaterialSource& source : sources)
            {
                // Materials are matched by name, so the order in which the player lists them does
                // not matter, and loaded materials that the scene does not name are passed over.
                auto found = std::find_if(materials.begin(), materials.end(),
                                          [&](Object* o) { return source.name == o->GetName(); });
                ASSERT_NE(found, materials.end()) << source.name;
                Material& material = *static_cast<Material*>(*found);
                const auto& colors = material.GetSavedProperties().colors;
                auto color = colors.find(ShaderPropertyID("_Color"));
                ASSERT_NE(color, colors.end()) << source.name;
                const Shaders::Vector4f c = color->second;
                // Compared exactly: the colour must come back with the very floats the source
                // gave. The inner parentheses keep the commas of the braces from splitting the
                // macro's arguments.
                EXPECT_EQ((std::array<float, 4>{c.x, c.y, c.z, c.w}), source.color) << source.name;
                // Holds both ways: a source that names a texture must show one, and a source
                // without must show none.
                EXPECT_EQ(material.GetTexture(ShaderPropertyID("_MainTex")) != nullptr, !source.texture.empty()) << source.name;
            }
            // The camera, when this build has its class, holds what the scene said: its own
            // write pass gives back the layout the builder filled it from.
            if (ClassRegistry::FindClass(20) != nullptr)
            {
                // One camera is expected, and it must be the first component of the first object
                // in the first scene, because that is the source it is compared with below.
                dynamic_array<Object*> cameras(kMemTempAlloc);
                Object::FindAllObjectsOfClass(20, cameras, false);
                ASSERT_EQ(cameras.size(), 1u);
                dynamic_array<uint8_t> written(kMemTempAlloc);
                MemoryCacheWriter sink(written);
                StreamWriteTransfer t;
                t.SetupWrite(kReadWriteFromSerializedFile, &sink);
                cameras[0]->TransferWrite(t);
                // Ends the write before `written` is looked at, so the size compared below is that
                // of the whole component.
                t.CompleteWriting();
                const ComponentSource& source = project.scenes[0].objects[0].components[0];
                const dynamic_array<uint8_t> expected = CameraLayout(source.camera, source.enabled);
                ASSERT_EQ(written.size(), expected.size());
                // The sizes were asserted equal, so one index serves both arrays. The first
                // kComponentReferenceBytes are left out of the comparison, and everything after
                // them must agree byte for byte.
                for (size_t i = kComponentReferenceBytes; i < expected.size(); ++i)
                    EXPECT_EQ(written[i], expected[i]) << "byte " << i;
                // Position and rotation go in as the camera's place in the world, which is right
                // because the object is a root of the scene: no parent moves or turns it.
                CheckCameraCalls(*cameras[0], source.camera, project.scenes[0].objects[0].position,
                                 project.scenes[0].objects[0].rotation);
            }
            ShutdownEngine();

            const std::string who = std::string(DemoConstants::kLifecyclePrefix) + " Dispatcher: ";
            EXPECT_EQ(LifecycleLines(), (std::vector<std::string>{who + DemoConstants::kAwake, who + DemoConstants::kOnEnable,
                                                                   who + DemoConstants::kStart, who + DemoConstants::kFirstUpdate,
                                                                   who + DemoConstants::kOnDisable, who + DemoConstants::kOnDestroy}))
                << s_Console;
            ExitWithResult();
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(ContentBuilderTest, BrokenContentFailsNamingTheFieldAndKeepsThePreviousData)
{
    const fs::path content = m_Dir / "content";
    WriteText(content / "project.json", R"({"scenes": ["Scenes/Bad.json"]})");
    WriteText(content / "Scenes/Bad.json", R"({"objects": [{"name": "A", "components": [{"type": "Script", "class": "NoSuchBehaviour"}]}]})");
    const fs::path out = m_Dir / "out";
    // An earlier build, reduced to one file with a known text. It must read the same after the
    // failed build, which shows that the old data is neither replaced nor cleared.
    WriteText(out / "Data" / "globalgamemanagers", "previous build");

    const CommandResult build = RunBuilder(content.string(), out.string());
    EXPECT_EQ(build.status, 1);
    // The mistake is the first thing said, not buried under the engine's start-up notes.
    EXPECT_EQ(build.output.rfind("content: Scenes/Bad.json: objects[0].components[0].class: no managed class Game.NoSuchBehaviour", 0), 0u)
        << build.output;
    // Fewer than five line breaks in all, so the error is not followed by a long log either.
    EXPECT_LT(std::count(build.output.begin(), build.output.end(), '\n'), 5) << build.output;
    std::ifstream previous(out / "Data" / "globalgamemanagers");
    std::string text((std::istreambuf_iterator<char>(previous)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "previous build");
    // A failed build must also take away the folder it was working in, so the next build does not
    // find half of this one.
    EXPECT_FALSE(fs::exists(out / "Data.building"));

    // A sub-emitter must name a particle system of the same file.
    WriteText(content / "Scenes/Bad.json", R"({"objects": [{"name": "Jet", "components": [
        {"type": "ParticleSystem", "subEmitters": {"death": ["Jet/Mist"]}}]}]})");
    // The path names a child of "Jet" that the scene does not have. The error has to lead to the
    // single entry, down to its index in the list.
    const CommandResult sub = RunBuilder(content.string(), out.string());
    EXPECT_EQ(sub.status, 1);
    EXPECT_EQ(sub.output.rfind("content: Scenes/Bad.json: objects[0].components[0].subEmitters.death[0]: no object \"Jet/Mist\"", 0), 0u)
        << sub.output;

    // A source mistake stops the build before anything is written.
    WriteText(content / "project.json", R"({"scenes": ["Scenes/Bad.json"], "graphicsAPIs": [3]})");
    // A second output folder, because `out` already holds the earlier Data and could not show that
    // nothing was written.
    const CommandResult bad = RunBuilder(content.string(), (m_Dir / "out2").string());
    EXPECT_EQ(bad.status, 1);
    EXPECT_NE(bad.output.find("content: project.json: graphicsAPIs[0]: expected a renderer code"), std::string::npos) << bad.output;
    EXPECT_FALSE(fs::exists(m_Dir / "out2" / "Data"));
}

// The game's master data is loaded and checked as the game would: data the rules cannot run on
// stops the build, naming the document and the member.
TEST_F(ContentBuilderTest, MasterDataTheGameCannotRunOnStopsTheBuild)
{
    const fs::path content = m_Dir / "content";
    WriteText(content / "project.json", R"({"scenes": ["Scenes/Boot.json"]})");
    WriteText(content / "Scenes/Boot.json", R"({"objects": [{"name": "Boot"}]})");
    // The whole Game folder is copied, so the master data lies in the test's own folder, where
    // single files can be changed without touching the repository.
    fs::copy(fs::path(ZAVEL_CONTENT_SOURCES) / "Game", content / "Game", fs::copy_options::recursive);
    // Built once before anything is spoilt. Once this passes, the refusal further down can only
    // come from the two files written after it.
    const CommandResult good = RunBuilder(content.string(), (m_Dir / "good").string());
    ASSERT_EQ(good.status, 0) << good.output;

    // One record with three problems: a negative price, no entry in the catalogue, and
    // levelDurations without levelCosts. The loop below looks for each of them in one output, so
    // the check has to go on after the first problem and gather the rest.
    WriteText(content / "Game/MasterData/districtDefinitions/lonely.json", R"({"price": "-5", "levelDurations": [3.0]})");
    // Which of two records with one id a lookup finds is no choice for the data to make.
    const std::string crew = R"({"id": "crew", "text": "achievement.crew", "kind": "CabbieAssigned", "target": "3"})";
    WriteText(content / "Game/MasterData/Common/achievementSettings.json", R"({"achievements": [)" + crew + ", " + crew + "]}");
    const CommandResult bad = RunBuilder(content.string(), (m_Dir / "bad").string());
    EXPECT_EQ(bad.status, 1);
    for (const char* problem : {"MasterData/districtDefinitions/lonely: the price is negative (-5)",
                                "MasterData/districtDefinitions/lonely: no catalogue entry lists this district",
                                "MasterData/districtDefinitions/lonely: the member 'levelCosts' is missing",
                                "MasterData/Common/achievementSettings: achievements lists the id 'crew' more than once"})
        EXPECT_NE(bad.output.find(problem), std::string::npos) << problem << "\n" << bad.output;
    EXPECT_FALSE(fs::exists(m_Dir / "bad" / "Data"));
}

// A human avatar's bones are checked against the body they name: each needed bone is there and
// each limb runs down from the bone before it.
TEST_F(ContentBuilderTest, HumanAvatarsWithoutABodyAreRefusedNamingTheBone)
{
    // Hips, a spine with head and arms, two legs, and one part that is no bone.
    const auto scene = [](const std::string& human) {
        // A small body below the root "P". Bones are named by their path from "P", without "P"
        // itself, so the left hand is "H/S/LA/LF/LH". "X" hangs on the hips beside the spine,
        // which the last case needs.
        return R"({"avatars": {"Body": {"object": "P", "human": {)" + human + R"(}}},
          "objects": [{"name": "P", "children": [{"name": "H", "position": [0, 1, 0], "children": [
            {"name": "S", "children": [{"name": "Hd"},
              {"name": "LA", "children": [{"name": "LF", "children": [{"name": "LH"}]}]},
              {"name": "RA", "children": [{"name": "RF", "children": [{"name": "RH"}]}]}]},
            {"name": "LT", "children": [{"name": "LS", "children": [{"name": "LFt"}]}]},
            {"name": "RT", "children": [{"name": "RS", "children": [{"name": "RFt"}]}]}, {"name": "X"}]}]}]})";
    };
    // Arms and legs are the same in all the cases, so a case differs from the others only in how
    // it names the head.
    const std::string arms = R"("LeftUpperArm": "H/S/LA", "LeftLowerArm": "H/S/LA/LF", "LeftHand": "H/S/LA/LF/LH",
        "RightUpperArm": "H/S/RA", "RightLowerArm": "H/S/RA/RF", "RightHand": "H/S/RA/RF/RH")";
    const std::string legs = R"("LeftUpperLeg": "H/LT", "LeftLowerLeg": "H/LT/LS", "LeftFoot": "H/LT/LS/LFt",
        "RightUpperLeg": "H/RT", "RightLowerLeg": "H/RT/RS", "RightFoot": "H/RT/RS/RFt")";
    // A null error means that the body must build. That first case shows the scene and the limbs
    // to be right, so the others fail for their head alone: left out, naming an object that is not
    // there, and naming "X", which exists but is not below the spine.
    struct Case
    {
        std::string human;
        const char* error;
    } cases[] = {
        {R"("Hips": "H", "Spine": "H/S", "Head": "H/S/Hd", )" + arms + ", " + legs, nullptr},
        {R"("Hips": "H", "Spine": "H/S", )" + arms + ", " + legs, "avatars.Body: human: a body needs the bone Head"},
        {R"("Hips": "H", "Spine": "H/S", "Head": "H/S/Nose", )" + arms + ", " + legs,
         "avatars.Body: human.Head: no object \"H/S/Nose\" below \"P\""},
        {R"("Hips": "H", "Spine": "H/S", "Head": "H/X", )" + arms + ", " + legs, "avatars.Body: human.Head: not below the bone Spine"},
    };
    const fs::path content = m_Dir / "content";
    WriteText(content / "project.json", R"({"scenes": ["Scenes/Body.json"]})");
    for (const Case& c : cases)
    {
        WriteText(content / "Scenes/Body.json", scene(c.human));
        // All cases build into one folder. The data of the first case stays there, so the refused
        // ones are judged by status and message and not by the absence of files.
        const CommandResult build = RunBuilder(content.string(), (m_Dir / "out").string());
        if (c.error == nullptr)
        {
            EXPECT_EQ(build.status, 0) << build.output;
            continue;
        }
        EXPECT_EQ(build.status, 1) << c.human;
        EXPECT_NE(build.output.find(std::string("content: Scenes/Body.json: ") + c.error), std::string::npos) << build.output;
    }
}

#ifdef ZAVEL_PLAYER_PROGRAM
#include <png.h>

#include "Classes/Zavel/ShellEngine.h"
#include "Runtime/EngineServices/Screen/ScreenManager.h"

namespace
{
// A decoded image, four bytes per pixel, row after row from the top without padding. In a picture
// 100 wide, At(3, 2) points at byte (2 * 100 + 3) * 4 = 812. At checks no bounds, and its pointer
// holds only as long as `rgba` is not resized.
struct Picture
{
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> rgba;
    const uint8_t* At(uint32_t x, uint32_t y) const { return &rgba[(size_t(y) * width + x) * 4]; }
};

// Decodes a PNG file to RGBA with libpng's simplified calls. It returns false when the file cannot
// be opened or decoded, and `out` may then be partly filled, so callers look at the result first.
bool ReadPng(const std::string& path, Picture* out)
{
    png_image image = {};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str()))
        return false;
    // Set between the two libpng calls: the header has been read, and the buffer size computed
    // below follows from this format. A picture of 2 by 2 takes 2 * 2 * 4 = 16 bytes, whatever
    // format the file itself stores.
    image.format = PNG_FORMAT_RGBA;
    out->width = image.width;
    out->height = image.height;
    out->rgba.resize(PNG_IMAGE_SIZE(image));
    // A row stride of 0 asks for rows packed without gaps, which is what Picture::At counts on.
    if (!png_image_finish_read(&image, nullptr, out->rgba.data(), 0, nullptr))
        return false;
    return out->width > 0 && out->height > 0;
}
} // namespace

// The game as tools/play runs it: the player program on the built content, headless.
TEST_F(ContentBuilderTest, ThePlayerProgramRunsTheDemoAndItsScreenshotShowsTheCameraColour)
{
    // Here the player runs as a program of its own and not in a forked child, so the test can
    // judge it only by its status, its output and the picture it writes.
    const CommandResult build = RunBuilder(ZAVEL_CONTENT_SOURCES, m_Dir.string());
    ASSERT_EQ(build.status, 0) << build.output;
    const std::string shot = (m_Dir / "frame.png").string();
    const std::string command = std::string("'") + ZAVEL_PLAYER_PROGRAM + "' --data '" + m_Dir.string() +
                                "' --headless --frames 120 --screenshot '" + shot + "' 2>&1";
    const CommandResult run = RunCommand(command);
    const std::string& output = run.output;
    EXPECT_EQ(run.status, 0) << output;
    EXPECT_EQ(output.find("could not be loaded"), std::string::npos) << output;

    // The shell's start-up line, then the behaviour's whole life in order.
    EXPECT_NE(output.find("-> applicationDidFinishLaunching()"), std::string::npos) << output;
    // LifecycleLines reads s_Console, so the program's output is put there. The console hook is
    // set only in child processes, so nothing else in this process adds to it.
    s_Console = output;
    const std::string who = std::string(DemoConstants::kLifecyclePrefix) + " Dispatcher: ";
    EXPECT_EQ(LifecycleLines(), (std::vector<std::string>{who + DemoConstants::kAwake, who + DemoConstants::kOnEnable,
                                                           who + DemoConstants::kStart, who + DemoConstants::kFirstUpdate,
                                                           who + DemoConstants::kOnDisable, who + DemoConstants::kOnDestroy}))
        << output;

    // The camera clears to the scene's background colour (a build without the camera's class
    // leaves it out, and then only the picture itself is checked).
    ProjectSource project;
    ASSERT_EQ(ReadProjectSources(ZAVEL_CONTENT_SOURCES, &project), "");
    const CameraSource& camera = project.scenes[0].objects[0].components[0].camera;
    Picture picture;
    ASSERT_TRUE(ReadPng(shot, &picture)) << shot;
    // Stands after the picture was read, so even a build without the camera's class has to produce
    // a screenshot that can be decoded.
    if (build.output.find("has no Camera class") != std::string::npos)
        return;
    // The sky between the towers, at the top of the picture: the cleared colour, or the sky drawn
    // by the scene's skybox material (blue above the horizon).
    const uint32_t x = picture.width / 2, y = 0;
    if (camera.clearFlags != 1)
    {
        // The colour goes from 0..1 to 0..255: 0.5 becomes 127.5, and with the tolerance the
        // values 126 to 129 are accepted. Alpha is not compared.
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(picture.At(x, y)[c], camera.backgroundColor[size_t(c)] * 255.0f, 1.5f) << "channel " << c;
        return;
    }
    const uint8_t* sky = picture.At(x, y);
    // Blue must lead red by more than 40 and also lie above green, which allows for a range of
    // skies without fixing one colour. The casts make a failure print numbers and not characters.
    EXPECT_GT(int(sky[2]), int(sky[0]) + 40) << "the top of the picture is not sky blue";
    EXPECT_GT(int(sky[2]), int(sky[1]));
}

// On the Vulkan device the player takes every program of the built shaders from the stored
// SPIR-V: no program is compiled from GLSL, and data without the store says so once.
TEST_F(ContentBuilderTest, OnTheVulkanDeviceThePlayerTakesTheBuiltShadersProgramsFromTheStore)
{
    const CommandResult build = RunBuilder(ZAVEL_CONTENT_SOURCES, m_Dir.string());
    ASSERT_EQ(build.status, 0) << build.output;
    // One command serves both runs, so the stored programs are the only difference between them.
    const std::string command = std::string("'") + ZAVEL_PLAYER_PROGRAM + "' --data '" + m_Dir.string() +
                                "' --headless --frames 5 --fixed-time --seed 1 --device-api vulkan 2>&1";
    const CommandResult run = RunCommand(command);
    // Asked before the status is looked at, since a machine without Vulkan is a reason to skip and
    // not a failure.
    if (run.output.find("Vulkan is not available") != std::string::npos)
        GTEST_SKIP() << "no Vulkan device on this machine";
    ASSERT_EQ(run.status, 0) << run.output;
    // Shows that the Vulkan device was really in use; on another device the absence of the
    // complaint checked next would mean nothing.
    EXPECT_NE(run.output.find("Initializing Vulkan device caps"), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("carries no stored SPIR-V"), std::string::npos) << run.output;

    // Without the store the player must still run to the end with status 0, and the complaint must
    // come once for the whole run and not once per shader.
    fs::remove(m_Dir / "Data" / spirv::kProgramStoreFileName);
    const CommandResult without = RunCommand(command);
    ASSERT_EQ(without.status, 0) << without.output;
    size_t count = 0;
    // Counts how often the text occurs: each search starts one character after the last find, and
    // npos ends the loop.
    for (size_t at = without.output.find("carries no stored SPIR-V"); at != std::string::npos;
         at = without.output.find("carries no stored SPIR-V", at + 1))
        ++count;
    EXPECT_EQ(count, 1u) << without.output;
}

// The demo's round in the player: the taxi finds its way over the baked navigation mesh to the
// pickup point, the passenger appears on the pavement, gets in, and the taxi drives back. Only
// the log is read: a small screen draws its frames for a fraction of the default one's cost.
TEST_F(ContentBuilderTest, TheDemoTaxiDrivesToThePassengerAndBackOverTheBakedNavigationMesh)
{
    const CommandResult build = RunBuilder(ZAVEL_CONTENT_SOURCES, m_Dir.string());
    ASSERT_EQ(build.status, 0) << build.output;
    // The fixed time step and the fixed seed are there so that the round follows the frame count
    // and not the speed of the machine; without them the list of events could not be compared line
    // by line.
    const CommandResult run = RunCommand(std::string("'") + ZAVEL_PLAYER_PROGRAM + "' --data '" + m_Dir.string() +
                                         "' --headless --size 160x90 --frames 360 --fixed-time --seed 7 2>&1");
    ASSERT_EQ(run.status, 0) << run.output;
    std::vector<std::string> lines;
    std::istringstream in(run.output);
    std::string line;
    const std::string prefix = std::string(DemoConstants::kTaxiPrefix) + " ";
    // Keeps the taxi's own lines and cuts off the prefix with its space, which leaves the bare
    // event texts. The whole list is compared, so an event that is absent, doubled or out of order
    // fails the test.
    while (std::getline(in, line))
        if (line.rfind(prefix, 0) == 0)
            lines.push_back(line.substr(prefix.size()));
    // The horn, the demo's sound, plays on each arrival.
    EXPECT_EQ(lines, (std::vector<std::string>{DemoConstants::kPassengerWaiting, DemoConstants::kArrivedAtPickup, DemoConstants::kHornSounds,
                                               DemoConstants::kPassengerIn, DemoConstants::kBackAtDepot, DemoConstants::kHornSounds}))
        << run.output;
}

// With the mouse messages on, the player walks the cameras for them every frame: the walk must
// find every camera call it makes, or each frame would raise and log the same error.
TEST_F(ContentBuilderTest, ThePlayerSendsMouseMessagesWithoutAnErrorWhenTheContentAsksForThem)
{
    const fs::path content = m_Dir / "content";
    // Works on a copy, so the repository's content stays as it is. The build goes to m_Dir/Data,
    // beside the copied content folder.
    fs::copy(ZAVEL_CONTENT_SOURCES, content, fs::copy_options::recursive);
    std::ifstream in(content / "project.json");
    std::string project((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Closed here because the same file is written again below.
    in.close();
    // The text has to match to the space. If the setting is spelled differently or already true,
    // the assert stops the test; a silent miss would run the player with the messages off and
    // prove nothing.
    const size_t at = project.find("\"usesOnMouseEvents\": false");
    ASSERT_NE(at, std::string::npos) << "the demo does not need the mouse messages and says so";
    project.replace(at, std::string("\"usesOnMouseEvents\": false").size(), "\"usesOnMouseEvents\": true");
    WriteText(content / "project.json", project);
    const CommandResult build = RunBuilder(content.string(), m_Dir.string());
    ASSERT_EQ(build.status, 0) << build.output;

    const CommandResult run = RunCommand(std::string("'") + ZAVEL_PLAYER_PROGRAM + "' --data '" + m_Dir.string() +
                                         "' --headless --frames 20 2>&1");
    EXPECT_EQ(run.status, 0) << run.output;
    // The frame count in this line shows that all 20 frames ran, so the absence of the error texts
    // below speaks for the whole run.
    EXPECT_NE(run.output.find("-> 20 frames in"), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("Exception:"), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("No internal call is registered"), std::string::npos) << run.output;
}
// The demo is landscape: its window is too, so the frame is shown unsqueezed.
TEST_F(ContentBuilderTest, TheWindowFollowsTheLandscapeInterface)
{
    // Unlike the runs with --headless, this one opens a window and so needs a display, which
    // xvfb-run provides. `command -v` tells through its status whether the program is installed.
    if (RunCommand("command -v xvfb-run >/dev/null 2>&1").status != 0)
        GTEST_SKIP() << "no virtual display (xvfb-run) on this machine";
    ProjectSource project;
    ASSERT_EQ(ReadProjectSources(ZAVEL_CONTENT_SOURCES, &project), "");
    ASSERT_TRUE(project.defaultScreenOrientation == 3 || project.defaultScreenOrientation == 4) << "the demo is landscape";
    const CommandResult build = RunBuilder(ZAVEL_CONTENT_SOURCES, m_Dir.string());
    ASSERT_EQ(build.status, 0) << build.output;
    // The two variables are taken out of the environment so that a desktop session on the machine
    // does not draw the window away from the virtual X display. With -a, xvfb-run looks for a free
    // display number, so runs side by side do not collide.
    const CommandResult run = RunCommand("env -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER xvfb-run -a '" + std::string(ZAVEL_PLAYER_PROGRAM) +
                                         "' --data '" + m_Dir.string() + "' --frames 10 2>&1");
    EXPECT_EQ(run.status, 0) << run.output;
    // Every size the window took, the last one the one it shows the frames in.
    std::istringstream lines(run.output);
    std::string line;
    int width = 0, height = 0;
    // Each matching line overwrites width and height, so after the loop they hold the last size. A
    // line that starts like a window line but does not give two numbers is reported; other lines
    // are passed over.
    while (std::getline(lines, line))
        if (sscanf(line.c_str(), "-> window %dx%d", &width, &height) != 2 && line.rfind("-> window ", 0) == 0)
            ADD_FAILURE() << line;
    // Both values start at 0, so a width still at 0 means that no window line was seen.
    ASSERT_GT(width, 0) << "no window was made\n" << run.output;
    EXPECT_GT(width, height) << run.output;
}

// The shell lays its view out again when the interface turns while the game runs: a camera that
// follows the screen's shape must draw the next frame at the new shape, not the old one squeezed.
TEST_F(ContentBuilderTest, TurningTheInterfaceWhileRunningGivesTheCamerasTheNewAspect)
{
    const CommandResult build = RunBuilder(ZAVEL_CONTENT_SOURCES, m_Dir.string());
    ASSERT_EQ(build.status, 0) << build.output;
    const std::string app = m_Dir.string();
    struct Turn
    {
        int width, height, orientation;
    };
    // Landscape, portrait, then landscape the other way round: the aspect goes from 1280 / 720 =
    // 1.78 to 720 / 1280 = 0.56 and back, so a camera that kept its first shape would fail on the
    // second turn.
    const Turn turns[] = {{1280, 720, kLandscapeLeft}, {720, 1280, kPortrait}, {1280, 720, kLandscapeRight}};
    GTEST_FLAG_SET(death_test_style, "fast");
    EXPECT_EXIT(
        {
            StartPlayerOnFirstScene(app);
            ShellEngineCalls& shell = GetShellEngine();
            for (const Turn& t : turns)
            {
                // Reports the new size as the shell would, then runs one frame. The camera is read
                // right after that single frame, so the new shape must not arrive a frame late.
                shell.updateScreenSizeAndOrientation(t.width, t.height, t.orientation);
                UpdateInputBeforeFrame();
                RunEngineFrame();
                dynamic_array<Object*> cameras(kMemTempAlloc);
                Object::FindAllObjectsOfClass(Camera::kClassID, cameras, false);
                ASSERT_EQ(cameras.size(), 1u);
                Camera* camera = static_cast<Camera*>(cameras[0]);
                const RectInt pixels = camera->GetPixelRectInt();
                EXPECT_EQ(pixels.width, t.width);
                EXPECT_FLOAT_EQ(camera->GetAspect(), float(t.width) / float(t.height)) << t.width << "x" << t.height;
            }
            ShutdownEngine();
            ExitWithResult();
        },
        ::testing::ExitedWithCode(0), "");
}
#endif

// ---- script field values and physics components ------------------------------------------------
#include "Game/Demo/LifecycleLogger.h"
#include "Platform/Vantix/VantixApi.h"
#include "Game/Demo/SoftFocus.h"
#include "Game/Demo/TaxiDemo.h"
#include "Runtime/Objects/GameObject.h"
#include "Runtime/Objects/Transform.h"
#include "Runtime/Physics/MeshCollider.h"
#include "Runtime/Physics/PrimitiveColliders.h"
#include "Runtime/Physics/Rigidbody.h"
#include "Runtime/Scripting/CodeBehaviour.h"
#include "Runtime/Animation/Animator.h"
#include "Runtime/Animation/Avatar.h"
#include "Runtime/Animation/Korvath/Avatar.h"
#include "Runtime/Animation/Korvath/NameHash.h"
#include "Runtime/Animation/Korvath/Skeleton.h"
#include "Runtime/Navigation/NavMeshAgent.h"
#include "Runtime/Meshes/MeshComponents.h"
#include "tools/ContentBuilder/Tests/ObstacleText.h"

namespace
{
// One scene for many checks; its numbers turn up again as expected values in the test below. It
// has one component of each kind that is looked up through OnlyObjectOfClass, and a second one
// would turn those lookups into null. The taxi refers to "Stops/Pickup" and "Passenger", which
// stand further down the list, so references to later objects are covered.
const char* const kFieldScene = R"({
  "meshes": {"Box": {"primitive": "box", "size": [1, 2, 3]}},
  "animationClips": {"Tip": {"length": 1, "loop": false, "curves": [
    {"path": "Arm/Wheel", "property": "localEulerAngles", "values": [[0, 0, 0], [45, 0, 0], [90, 0, 0]]},
    {"path": "Arm/Wheel", "property": "localPosition", "values": [[0, 0, 0], [0, 2, 0]]}]}},
  "animatorControllers": {"Tipper": {"states": [{"name": "Tip", "clip": "Tip"}]}},
  "avatars": {"CraneRig": {"object": "Crane"}},
  "objects": [
    {"name": "Crane", "components": [{"type": "Animator", "controller": "Tipper", "avatar": "CraneRig"}],
     "children": [{"name": "Arm", "position": [0, 3, 0], "rotation": [0, 90, 0], "children": [{"name": "Wheel"}]}]},
    {"name": "Taxi", "components": [
      {"type": "Script", "class": "TaxiDriver", "fields": {"speed": 7.5, "pickup": {"object": "Stops/Pickup"},
       "stopOffset": [1, 0, -2], "passenger": {"object": "Passenger"}, "honks": false}},
      {"type": "Rigidbody", "mass": 1200, "isKinematic": true, "useGravity": false, "interpolation": "interpolate",
       "constraints": ["positionY", "rotationX", "rotationZ"], "collisionDetection": "continuous"},
      {"type": "BoxCollider", "center": [0, 0.5, 0], "size": [1.8, 1, 4.2]},
      {"type": "NavMeshAgent", "radius": 1.1, "height": 1.6, "speed": 9, "angularSpeed": 360, "acceleration": 20,
       "stoppingDistance": 0.4, "autoBraking": false, "obstacleAvoidance": "low", "avoidancePriority": 10, "baseOffset": 0.25}]},
    {"name": "Logger", "components": [{"type": "Script", "class": "LifecycleLogger", "fields": {"label": "Dispatch desk"}},
                                      {"type": "Script", "class": "SoftFocus", "fields": {"downsample": 4}}]},
    {"name": "Passenger", "components": [
      {"type": "Script", "class": "WaitingPassenger", "fields": {"delay": 0.5, "coat": [0.75, 0.2, 0.25, 1]}},
      {"type": "CapsuleCollider", "radius": 0.3, "height": 1.7, "direction": "z", "isTrigger": true}]},
    {"name": "Stops", "children": [{"name": "Pickup", "components": [
      {"type": "SphereCollider", "radius": 2, "enabled": false},
      {"type": "MeshCollider", "mesh": "Box", "convex": true},
      {"type": "NavMeshObstacle", "size": [2, 1, 4], "center": [0, 0.5, 0], "carve": true, "timeToStationary": 0.25}]},
      {"name": "Cone", "components": [{"type": "NavMeshObstacle", "shape": "capsule", "radius": 0.3, "height": 0.8, "enabled": false}]}]}
  ]
})";

// Null when there is none and also when there are several, so a test that gets an object knows
// that it is the only one loaded. The cast relies on T::kClassID being the id of T itself.
template<class T> T* OnlyObjectOfClass()
{
    dynamic_array<Object*> found(kMemTempAlloc);
    Object::FindAllObjectsOfClass(T::kClassID, found, false);
    return found.size() == 1 ? static_cast<T*>(found[0]) : nullptr;
}

// The managed behaviour of that class the scene loaded, or null.
template<class T> T* LoadedBehaviour(const char* className)
{
    // Goes from the engine's behaviours to their managed instances and compares the class name
    // without its namespace. The first match is returned. The cast is unchecked, so T and
    // `className` must name the same class.
    dynamic_array<Object*> found(kMemTempAlloc);
    Object::FindAllObjectsOfClass(CodeBehaviour::kClassID, found, false);
    for (Object* o : found)
    {
        // A behaviour on a prefab has no instance and is passed over. That is why a search for
        // LifecycleLogger finds the scene's logger and not one of those on the two prefabs.
        RtObject* instance = static_cast<CodeBehaviour*>(o)->GetInstance();
        if (instance != nullptr && std::string(rt_class_get_name(rt_object_get_class(instance))) == className)
            return reinterpret_cast<T*>(instance);
    }
    return nullptr;
}
} // namespace

// What a scene says of script fields and physics, as the player loads it: references land on the
// objects the engine made, whatever order the source lists them in.
TEST_F(ContentBuilderTest, ScriptFieldsCollidersAndBodiesArriveInThePlayerAsTheSceneSaysThem)
{
    const fs::path content = m_Dir / "content";
    // Two prefabs, each with its own mesh, material and a behaviour, side by side in the resources.
    WriteText(content / "project.json", R"({"scenes": ["Scenes/Fields.json"], "prefabs": [
        {"path": "Props/Cone", "source": "Prefabs/Cone.json"}, {"path": "Props/Sign", "source": "Prefabs/Sign.json"}]})");
    // Mesh, material, object and label all carry the prefab's own name, so a mix-up between the
    // two files shows as a wrong name in the checks below.
    for (const char* name : {"Cone", "Sign"})
        WriteText(content / "Prefabs" / (std::string(name) + ".json"),
                  std::string(R"({"meshes": {")") + name + R"(": {"primitive": "box", "size": [1, 1, 1]}},
                       "materials": {")" + name + R"(": {"shader": "Standard"}},
                       "object": {"name": ")" + name + R"(", "components": [{"type": "MeshFilter", "mesh": ")" + name + R"("},
                         {"type": "MeshRenderer", "materials": [")" + name + R"("]},
                         {"type": "Script", "class": "LifecycleLogger", "fields": {"label": ")" + name + R"("}}]}})");
    WriteText(content / "Scenes/Fields.json", kFieldScene);
    const CommandResult build = RunBuilder(content.string(), m_Dir.string());
    ASSERT_EQ(build.status, 0) << build.output;
    const std::string app = m_Dir.string();
    GTEST_FLAG_SET(death_test_style, "fast");
    // Scripts, physics, prefabs, navigation and the avatar are checked before any frame has run,
    // so they are seen as loaded and not as changed by an update. Only the animation at the end
    // needs frames and therefore comes last.
    EXPECT_EXIT(
        {
            namespace ZE = ZavelEngine;
            StartPlayerOnFirstScene(app);
            EXPECT_EQ(s_Console.find("Recursive Serialization"), std::string::npos) << s_Console;

            Game::TaxiDriver* driver = LoadedBehaviour<Game::TaxiDriver>("TaxiDriver");
            Game::WaitingPassenger* passenger = LoadedBehaviour<Game::WaitingPassenger>("WaitingPassenger");
            Game::LifecycleLogger* logger = LoadedBehaviour<Game::LifecycleLogger>("LifecycleLogger");
            Game::SoftFocus* focus = LoadedBehaviour<Game::SoftFocus>("SoftFocus");
            ASSERT_TRUE(driver && passenger && logger && focus) << s_Console;
            EXPECT_FLOAT_EQ(driver->speed, 7.5f);
            EXPECT_FALSE(driver->honks);
            EXPECT_EQ(driver->stopOffset, ZE::Vector3(1, 0, -2));
            ASSERT_NE(driver->pickup, nullptr);
            EXPECT_EQ(driver->pickup->get_gameObject()->get_name()->ToUTF8(), "Pickup");
            EXPECT_EQ(driver->passenger.Get(), passenger);
            EXPECT_FLOAT_EQ(passenger->delay, 0.5f);
            EXPECT_EQ(passenger->coat, ZE::Color(0.75f, 0.2f, 0.25f, 1));
            ASSERT_NE(logger->label, nullptr);
            EXPECT_EQ(logger->label->ToUTF8(), "Dispatch desk");
            EXPECT_EQ(focus->downsample, 4);

            Rigidbody* body = OnlyObjectOfClass<Rigidbody>();
            ASSERT_NE(body, nullptr);
            EXPECT_FLOAT_EQ(body->GetMass(), 1200);
            EXPECT_TRUE(body->GetIsKinematic());
            EXPECT_FALSE(body->GetUseGravity());
            EXPECT_EQ(body->GetInterpolation(), 1);
            EXPECT_EQ(body->GetConstraints(), 4 | 16 | 64);
            EXPECT_EQ(body->GetCollisionDetectionMode(), 1);
            BoxCollider* box = OnlyObjectOfClass<BoxCollider>();
            ASSERT_NE(box, nullptr);
            EXPECT_EQ(box->GetSize(), Vector3f(1.8f, 1, 4.2f));
            EXPECT_EQ(box->GetCenter(), Vector3f(0, 0.5f, 0));
            EXPECT_EQ(&box->GetGameObject(), &body->GetGameObject());
            SphereCollider* sphere = OnlyObjectOfClass<SphereCollider>();
            ASSERT_NE(sphere, nullptr);
            EXPECT_FLOAT_EQ(sphere->GetRadius(), 2);
            EXPECT_FALSE(sphere->GetEnabled());
            CapsuleCollider* capsule = OnlyObjectOfClass<CapsuleCollider>();
            ASSERT_NE(capsule, nullptr);
            EXPECT_FLOAT_EQ(capsule->GetHeight(), 1.7f);
            EXPECT_EQ(capsule->GetDirection(), 2);
            EXPECT_TRUE(capsule->GetIsTrigger());
            MeshCollider* mesh = OnlyObjectOfClass<MeshCollider>();
            ASSERT_NE(mesh, nullptr);
            EXPECT_TRUE(mesh->GetConvex());
            EXPECT_NE(mesh->GetSharedMesh(), 0);

            // Each prefab holds its own mesh, not the other's.
            for (const char* name : {"Cone", "Sign"})
            {
                auto range = GetResourceManager()->FindAll(std::string("Props/") + name);
                ASSERT_NE(range.first, range.second) << name;
                // The entry converts to Object first and is then cast down. The class is asserted
                // before any method of GameObject itself is called.
                GameObject* prefab = static_cast<GameObject*>(static_cast<Object*>(range.first->second));
                ASSERT_NE(prefab, nullptr) << name;
                ASSERT_TRUE(prefab->IsDerivedFrom(GameObject::kClassID));
                EXPECT_STREQ(prefab->GetName(), name);
                ASSERT_EQ(prefab->GetComponentCount(), 4) << name; // transform, filter, renderer, script
                // The transform is at 0 and the listed components follow in the order of the
                // source, so the mesh filter is at 1. The check on class 33 has to stand before
                // the cast below, which is not checked.
                ASSERT_EQ(prefab->GetComponentClassIDAtIndex(1), 33);
                const InstanceID mesh = static_cast<MeshFilter&>(prefab->GetComponentAtIndex(1)).GetMeshInstanceID();
                // The filter holds an instance id and not a pointer, so the mesh is found, or
                // loaded if it is not in memory yet, before its name can be compared.
                Object* meshObject = Object::FindOrLoadByInstanceID(mesh);
                ASSERT_NE(meshObject, nullptr) << name;
                EXPECT_STREQ(meshObject->GetName(), name);
            }

            // The navigation components, each on the object the scene put it on.
            NavMeshAgent* agent = OnlyObjectOfClass<NavMeshAgent>();
            ASSERT_NE(agent, nullptr);
            EXPECT_EQ(&agent->GetGameObject(), &body->GetGameObject());
            EXPECT_FLOAT_EQ(agent->GetRadius(), 1.1f);
            EXPECT_FLOAT_EQ(agent->GetHeight(), 1.6f);
            EXPECT_FLOAT_EQ(agent->GetBaseOffset(), 0.25f);
            EXPECT_FLOAT_EQ(agent->GetSpeed(), 9);
            EXPECT_FLOAT_EQ(agent->GetAngularSpeed(), 360);
            EXPECT_FLOAT_EQ(agent->GetAcceleration(), 20);
            EXPECT_FLOAT_EQ(agent->GetStoppingDistance(), 0.4f);
            EXPECT_EQ(agent->GetObstacleAvoidanceType(), 1);
            EXPECT_EQ(agent->GetAvoidancePriority(), 10);
            EXPECT_TRUE(agent->GetEnabled());
            dynamic_array<Object*> found(kMemTempAlloc);
            Object::FindAllObjectsOfClass(208, found, false); // the obstacles
            std::vector<std::string> obstacles;
            for (Object* o : found)
                obstacles.push_back(ObstacleText(*o));
            std::sort(obstacles.begin(), obstacles.end());
            EXPECT_EQ(obstacles, (std::vector<std::string>{"Cone: capsule extents 0.3 0.4 0.3 center 0 0 0 when still after 0.5 disabled",
                                                           "Pickup: box extents 1 0.5 2 center 0 0.5 0 carves when still after 0.25"}));

            // The crane's avatar: a generic skeleton of its hierarchy, named by path, its rest
            // pose where the scene put each part.
            Animator* crane = OnlyObjectOfClass<Animator>();
            ASSERT_NE(crane, nullptr);
            Avatar* rig = crane->GetAvatar();
            ASSERT_NE(rig, nullptr) << s_Console;
            EXPECT_STREQ(rig->GetName(), "CraneRig");
            EXPECT_FALSE(rig->IsHuman());
            const korvath::AvatarConstant* constant = rig->GetConstant();
            ASSERT_NE(constant, nullptr);
            const korvath::Skeleton* skeleton = constant->m_AvatarSkeleton.Get();
            ASSERT_NE(skeleton, nullptr);
            ASSERT_EQ(skeleton->m_Count, 3u);
            const uint32_t arm = korvath::ComputeNameId("Arm");
            const uint32_t wheelPath = korvath::ComputeNameId("Arm/Wheel");
            EXPECT_EQ(skeleton->m_ID[0], 0u);
            EXPECT_EQ(skeleton->m_ID[1], arm);
            EXPECT_EQ(skeleton->m_ID[2], wheelPath);
            EXPECT_EQ(skeleton->m_Node[2].m_ParentId, 1);
            EXPECT_EQ(rig->GetNameTable().at(wheelPath), "Arm/Wheel");
            const korvath::xform& armPose = constant->m_AvatarSkeletonPose->m_X[1];
            EXPECT_FLOAT_EQ(armPose.t.y, 3);
            EXPECT_NEAR(armPose.q.y, std::sqrt(0.5f), 1e-5f); // 90 degrees about y

            // The crane's animator plays its clip on the grandchild: past the clip's end (the
            // player's step is at most a third of a second) the wheel holds the last values.
            for (int i = 0; i < 10; ++i)
            {
                // Ten frames of 200 ms make about 2 seconds of play for a clip of 1 second. Each
                // sleep stays below the longest step of a third of a second, so little of the time
                // is cut off. The clip does not loop, so running longer changes nothing.
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
                UpdateInputBeforeFrame();
                RunEngineFrame();
            }
            Transform* wheel = nullptr;
            dynamic_array<Object*> objects(kMemTempAlloc);
            Object::FindAllObjectsOfClass(GameObject::kClassID, objects, false);
            for (Object* o : objects)
                if (std::string(o->GetName()) == "Wheel")
                    wheel = static_cast<GameObject*>(o)->GetTransformPtr();
            ASSERT_NE(wheel, nullptr);
            const Vector3f at = wheel->GetLocalPosition();
            EXPECT_NEAR(at.x, 0, 1e-4f);
            EXPECT_NEAR(at.y, 2, 1e-4f);
            const Quaternionf turn = wheel->GetLocalRotation();
            EXPECT_NEAR(turn.x, std::sqrt(0.5f), 1e-3f); // 90 degrees about x
            EXPECT_NEAR(turn.w, std::sqrt(0.5f), 1e-3f);
            ShutdownEngine();
            ExitWithResult();
        },
        ::testing::ExitedWithCode(0), "");
}

// Each bad value stops the build naming the file and the field.
namespace
{
// In the child process: each object of the tag scene carries the tag its source gave it.
void CheckLoadedTags()
{
    namespace ZE = ZavelEngine;
    // The project's tags take the numbers from kFirstUserTag on, in the order project.json lists
    // them: "Cab" first, then "Traffic".
    EXPECT_EQ(GetTagManager()->StringToTag("Cab"), TagManager::kFirstUserTag);
    EXPECT_EQ(GetTagManager()->StringToTag("Traffic"), TagManager::kFirstUserTag + 1);
    // "Sign" is a child of the taxi and must come out untagged, which shows that a tag is not
    // handed down to children.
    const struct
    {
        const char* object;
        const char* tag;
    } cases[] = {{"Cam", "MainCamera"}, {"Taxi", "Cab"}, {"Sign", "Untagged"}, {"Lorry", "Traffic"}, {"Goal", "Finish"}};
    for (const auto& c : cases)
    {
        // If an object is not found, the assert leaves this function at once. The failure stays
        // recorded, and the ExitWithResult that follows in the caller turns it into the exit
        // status.
        Vantix::Ref<ZE::GameObject> go = ZE::GameObject::Find(Vantix::Str(c.object));
        ASSERT_NE(go.Get(), nullptr) << c.object;
        EXPECT_EQ(go->get_tag()->ToUTF8(), c.tag) << c.object;
    }
    // Looks the other way, from the tag to the object. "Cab" is carried by one object only, so the
    // answer does not depend on the order of the search.
    Vantix::Ref<ZE::GameObject> cab = ZE::GameObject::FindWithTag(Vantix::Str("Cab"));
    ASSERT_NE(cab.Get(), nullptr);
    EXPECT_EQ(cab->get_name()->ToUTF8(), "Taxi");
}
} // namespace

// The project's tags reach the player's tag manager after the built-in ones, and each object keeps
// the tag its source gave it: a built-in one, one of the project's, or none.
TEST_F(ContentBuilderTest, TaggedObjectsKeepTheirTagsInThePlayer)
{
    const fs::path content = m_Dir / "content";
    WriteText(content / "project.json", R"({"scenes": ["Scenes/Tags.json"], "tags": ["Cab", "Traffic"]})");
    WriteText(content / "Scenes/Tags.json", R"({"objects": [
        {"name": "Cam", "tag": "MainCamera", "components": [{"type": "Camera"}]},
        {"name": "Taxi", "tag": "Cab", "children": [{"name": "Sign"}]},
        {"name": "Lorry", "tag": "Traffic"},
        {"name": "Goal", "tag": "Finish"}]})");
    const CommandResult build = RunBuilder(content.string(), m_Dir.string());
    ASSERT_EQ(build.status, 0) << build.output;
    const std::string app = m_Dir.string();
    GTEST_FLAG_SET(death_test_style, "fast");
    EXPECT_EXIT(
        {
            StartPlayerOnFirstScene(app);
            CheckLoadedTags();
            ExitWithResult();
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(ContentBuilderTest, BadFieldValuesAndPhysicsSourcesAreRefusedNamingTheField)
{
    // `components` is the inside of one object's component list and may hold several entries
    // separated by commas. `error` is a piece of the message and may leave out the start of the
    // field's path.
    struct Case
    {
        const char* components;
        const char* error;
    };
    // Some values are well formed and refused for what they mean: "passenger" names an object that
    // exists but has no WaitingPassenger, and 3000000000 is a number but lies above 2147483647,
    // the most a 32-bit field holds. The last cases list twice what an object can have once, and
    // there the error points at the second entry.
    const Case cases[] = {
        {R"({"type": "Script", "class": "TaxiDriver", "fields": {"sped": 3}})",
         "objects[0].components[0].fields.sped: Game.TaxiDriver has no serialized field of this name"},
        {R"({"type": "Script", "class": "TaxiDriver", "fields": {"m_State": 3}})",
         "objects[0].components[0].fields.m_State: Game.TaxiDriver has no serialized field of this name"},
        {R"({"type": "Script", "class": "TaxiDriver", "fields": {"speed": "fast"}})", "fields.speed: expected a number"},
        {R"({"type": "Script", "class": "TaxiDriver", "fields": {"stopOffset": [1, 2]}})",
         "fields.stopOffset: expected 3 numbers for a ZavelEngine.Vector3"},
        {R"({"type": "Script", "class": "SoftFocus", "fields": {"downsample": 3000000000}})",
         "fields.downsample: must be between -2147483648 and 2147483647"},
        {R"({"type": "Script", "class": "TaxiDriver", "fields": {"pickup": {"object": "Nowhere"}}})",
         "fields.pickup.object: no object \"Nowhere\" in this scene"},
        {R"({"type": "Script", "class": "TaxiDriver", "fields": {"passenger": {"object": "A"}}})",
         "fields.passenger: names ZavelEngine.GameObject, which is not a Game.WaitingPassenger and has none"},
        {R"({"type": "Script", "class": "TaxiDriver", "fields": {"pickup": {"object": "A", "mesh": "Box"}}})",
         "fields.pickup: a reference names one object or asset"},
        {R"({"type": "MeshCollider", "mesh": "Box", "isTrigger": true})",
         "components[0].isTrigger: a mesh collider must be convex to be a trigger"},
        {R"({"type": "MeshCollider", "mesh": "Ball"})", "components[0].mesh: no mesh \"Ball\" in this scene"},
        {R"({"type": "SphereCollider", "radius": -1})", "components[0].radius: must be between 0 and"},
        {R"({"type": "Rigidbody", "mass": 0})", "components[0].mass: must be between"},
        {R"({"type": "Rigidbody", "constraints": ["positionW"]})", "components[0].constraints[0]: expected one of"},
        {R"({"type": "Rigidbody", "enabled": false})", "components[0].enabled: unknown field"},
        {R"({"type": "Animator", "controller": "Nobody"})", "components[0].controller: no animator controller \"Nobody\" in this scene"},
        {R"({"type": "NavMeshAgent", "obstacleAvoidance": "best"})", "components[0].obstacleAvoidance: expected one of \"none\""},
        {R"({"type": "NavMeshAgent", "avoidancePriority": 100})", "components[0].avoidancePriority: must be between 0 and 99"},
        {R"({"type": "NavMeshAgent", "radius": 0})", "components[0].radius: must be between"},
        {R"({"type": "NavMeshObstacle", "radius": 1})", "components[0].radius: a box obstacle has a size, not a radius or height"},
        {R"({"type": "NavMeshObstacle", "shape": "capsule", "size": [1, 1, 1]})", "components[0].size: a capsule obstacle has a radius"},
        {R"({"type": "NavMeshObstacle", "size": [1, -1, 1]})", "components[0].size[1]: must be between"},
        // What an object holds once, as AddComponent refuses a second.
        {R"({"type": "Rigidbody"}, {"type": "BoxCollider"}, {"type": "Rigidbody", "mass": 2})",
         "components[2]: \"A\" has a Rigidbody already; it holds one Rigidbody"},
        {R"({"type": "CanvasRenderer"}, {"type": "CanvasRenderer"})", "components[1]: \"A\" has a CanvasRenderer already"},
        {R"({"type": "RectTransform"}, {"type": "RectTransform", "sizeDelta": [1, 1]})",
         "components[1]: \"A\" has a RectTransform already; an object has one transform"},
    };
    const fs::path content = m_Dir / "content";
    WriteText(content / "project.json", R"({"scenes": ["Scenes/Bad.json"]})");
    for (const Case& c : cases)
    {
        // Each case is set into the same scene with one object "A" and one mesh "Box". The cases
        // use these names for references that exist, and "Nowhere", "Ball" and "Nobody" for ones
        // that do not.
        WriteText(content / "Scenes/Bad.json", std::string(R"({"meshes": {"Box": {"primitive": "box", "size": [1, 1, 1]}},
            "objects": [{"name": "A", "components": [)") + c.components + "]}]}");
        const CommandResult build = RunBuilder(content.string(), (m_Dir / "out").string());
        EXPECT_EQ(build.status, 1) << c.components;
        // The file and the field are looked for separately, because the expected text of a case
        // may start in the middle of the field's path.
        EXPECT_NE(build.output.find(std::string("content: Scenes/Bad.json: ")), std::string::npos) << build.output;
        EXPECT_NE(build.output.find(c.error), std::string::npos) << c.components << "\n" << build.output;
        // None of the cases may write data, so the shared output folder has to stay without Data
        // through the whole loop. A build that got through would fail this check for the cases
        // after it too.
        EXPECT_FALSE(fs::exists(m_Dir / "out" / "Data"));
    }
}

namespace
{
// Finds an object of the running scene by name and returns the first match, or null. Persistent
// objects, as prefabs in the resources are, are passed over, so a prefab with the same name is not
// taken for the object in the scene.
GameObject* ObjectNamed(const char* name)
{
    dynamic_array<Object*> objects(kMemTempAlloc);
    Object::FindAllObjectsOfClass(GameObject::kClassID, objects, false);
    for (Object* o : objects)
        if (std::string(o->GetName()) == name && !o->IsPersistent())
            return static_cast<GameObject*>(o);
    return nullptr;
}
} // namespace

// The demo in the player: the taxi's navigation agent is on the mesh and drives it, its animator
// has the taxi's avatar, and the passenger steps out as a copy of the prefab in the resources, a
// human body that walks along the pavement by its animator's root motion.
TEST_F(ContentBuilderTest, TheDemoTaxiDrivesByItsAgentAndThePassengerIsMadeFromItsPrefab)
{
    const CommandResult build = RunBuilder(ZAVEL_CONTENT_SOURCES, m_Dir.string());
    ASSERT_EQ(build.status, 0) << build.output;
    const std::string app = m_Dir.string();
    GTEST_FLAG_SET(death_test_style, "fast");
    EXPECT_EXIT(
        {
            StartPlayerOnFirstScene(app);

            // The prefab: an object of the resources file, kept out of the scene; a human avatar
            // whose animator moves it by root motion.
            ASSERT_NE(GetResourceManager(), nullptr);
            auto range = GetResourceManager()->FindAll("Prefabs/Passenger");
            ASSERT_NE(range.first, range.second) << s_Console;
            Object* prefab = range.first->second;
            ASSERT_NE(prefab, nullptr);
            ASSERT_TRUE(prefab->IsDerivedFrom(GameObject::kClassID));
            EXPECT_TRUE(prefab->IsPersistent());
            EXPECT_FALSE(static_cast<GameObject*>(prefab)->IsActiveInHierarchy());
            auto* walker = static_cast<Animator*>(static_cast<GameObject*>(prefab)->GetComponentByExactClassID(Animator::kClassID));
            ASSERT_NE(walker, nullptr);
            ASSERT_NE(walker->GetAvatar(), nullptr);
            EXPECT_TRUE(walker->GetAvatar()->IsHuman());
            EXPECT_TRUE(walker->GetApplyRootMotion());
            EXPECT_EQ(ObjectNamed("Passenger(Clone)"), nullptr);

            GameObject* taxi = ObjectNamed("Taxi");
            ASSERT_NE(taxi, nullptr);
            NavMeshAgent* agent = OnlyObjectOfClass<NavMeshAgent>();
            ASSERT_NE(agent, nullptr);
            EXPECT_EQ(&agent->GetGameObject(), taxi);
            auto* wheels = static_cast<Animator*>(taxi->GetComponentByExactClassID(Animator::kClassID));
            ASSERT_NE(wheels, nullptr);
            ASSERT_NE(wheels->GetAvatar(), nullptr);
            EXPECT_FALSE(wheels->GetAvatar()->IsHuman());
            // A node for the taxi and each of its parts.
            std::function<uint32_t(Transform&)> count = [&count](Transform& t) {
                // Counts a transform and everything below it: an object with two children, one of
                // which has a child of its own, gives 1 + 1 + 2 = 4. The function is held in a
                // std::function and captured by reference, because a lambda cannot name itself.
                uint32_t n = 1;
                for (int i = 0; i < t.GetChildrenCount(); ++i)
                    n += count(t.GetChild(i));
                return n;
            };
            EXPECT_EQ(wheels->GetAvatar()->GetConstant()->m_AvatarSkeleton->m_Count, count(*taxi->GetTransformPtr()));
            EXPECT_GT(count(*taxi->GetTransformPtr()), 4u);
            dynamic_array<Object*> obstacles(kMemTempAlloc);
            Object::FindAllObjectsOfClass(208, obstacles, false);
            EXPECT_EQ(obstacles.size(), 1u) << "the depot";

            GameObject* stop = ObjectNamed("Passenger");
            ASSERT_NE(stop, nullptr);
            const Vector3f stepOut = stop->GetTransformPtr()->GetPosition();
            const Vector3f start = taxi->GetTransformPtr()->GetPosition();
            float furthest = 0;
            float walked = 0; // by the passenger, once out
            float sideways = 0;
            float swing = 0; // of a thigh from its rest
            for (int i = 0; i < 14 && walked < 0.5f; ++i)
            {
                // At most 14 frames of 250 ms, about 3.5 seconds, and fewer once the passenger has
                // walked 0.5. The clone does not exist until the passenger steps out, so `walked`
                // stays 0 and the loop goes on until then.
                std::this_thread::sleep_for(std::chrono::milliseconds(250));
                UpdateInputBeforeFrame();
                RunEngineFrame();
                // Asked after each frame, so an agent that leaves the mesh for a single frame is
                // caught too.
                EXPECT_TRUE(agent->IsPlaced()) << "frame " << i;
                // Keeps the largest distance up the street and not the last one, so a taxi that
                // has turned back by the end still passes.
                furthest = std::max(furthest, taxi->GetTransformPtr()->GetPosition().z - start.z);
                if (GameObject* passenger = ObjectNamed("Passenger(Clone)"))
                {
                    // Facing down the pavement (-z): the walk carries them that way only.
                    const Vector3f at = passenger->GetTransformPtr()->GetPosition();
                    // Walking lowers z, so the difference is taken this way round to come out
                    // positive. A passenger walking backwards would give a negative number, and
                    // the loop would run to its end and fail.
                    walked = stepOut.z - at.z;
                    sideways = std::max(sideways, std::fabs(at.x - stepOut.x));
                    // The first child of the passenger is taken to be the hips, so a change to the
                    // prefab's hierarchy needs a change here. If no child is called "Left Thigh",
                    // `swing` stays 0 and its check fails.
                    Transform& hips = passenger->GetTransformPtr()->GetChild(0);
                    // The w of a rotation is the cosine of half its angle, 1 for no turn, so 1 -
                    // |w| grows with the swing: 20 degrees give 1 - 0.985 = 0.015. The 0.001 asked
                    // for below is passed at a little over 5 degrees.
                    for (int c = 0; c < hips.GetChildrenCount(); ++c)
                        if (std::string(hips.GetChild(c).GetName()) == "Left Thigh")
                            swing = std::max(swing, 1.0f - std::fabs(hips.GetChild(c).GetLocalRotation().w));
                }
            }
            // Towards the pickup point up the street, not by the driver's own corner-following.
            EXPECT_GT(furthest, 5.0f) << s_Console;
            EXPECT_EQ(s_Console.find("can only be called on an active agent"), std::string::npos) << s_Console;
            EXPECT_NE(s_Console.find(DemoConstants::kPassengerWaiting), std::string::npos) << s_Console;
            EXPECT_GT(walked, 0.5f) << "root motion moves the passenger's object";
            EXPECT_LT(walked, 4.0f);
            EXPECT_LT(sideways, 0.05f);
            EXPECT_GT(swing, 1e-3f) << "the muscles swing the legs";
            ShutdownEngine();
            ExitWithResult();
        },
        ::testing::ExitedWithCode(0), "");
}

// ---- required components ---------------------------------------------------------------------
#include "Managed/ZavelEngine/Audio/Audio.h"
#include "Managed/ZavelEngine/Physics/Physics.h"
#include "tools/ContentBuilder/ContentBuilder.h"

// Scripts whose declared requirements the game's own classes do not show: an abstract engine
// class, one whose form names an asset, and a script with a body.
namespace BuilderFixture
{
// These fixtures have no fields or behaviour of their own; what the tests use is the requirement
// declared for each of them below.
struct NeedsCollider : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(NeedsCollider);
};
struct NeedsSound : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(NeedsSound);
};
struct NeedsLogger : ZavelEngine::CodeBehaviour
{
    VANTIX_OBJECT(NeedsLogger);
};
} // namespace BuilderFixture
// Scenes refer to the script by the name given here, "FixtureNeedsCollider" in "Game", and not by
// the C++ name of the struct. The error texts in the test use the same name.
VANTIX_DEFINE(BuilderFixture::NeedsCollider, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "FixtureNeedsCollider", Vantix::kTypePublic)
{
    // Collider is abstract, so the builder has no component to add for it. Only a derived collider
    // listed on the object can meet this requirement.
    b.Attr(Vantix::Attr<ZavelEngine::RequiredComponentsAttribute>(ZavelEngine::TypeOf<ZavelEngine::Collider>()));
}
VANTIX_DEFINE(BuilderFixture::NeedsSound, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "FixtureNeedsSound", Vantix::kTypePublic)
{
    // The form of an audio source names assets, which the builder cannot choose by itself, so a
    // scene that uses this script alone is refused.
    b.Attr(Vantix::Attr<ZavelEngine::RequiredComponentsAttribute>(ZavelEngine::TypeOf<ZavelEngine::AudioSource>()));
}
VANTIX_DEFINE(BuilderFixture::NeedsLogger, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "FixtureNeedsLogger", Vantix::kTypePublic)
{
    // The place between the two types is left empty. The test expects both the logger and the
    // rigidbody to be added, so an empty place has to be skipped and must not end the list.
    b.Attr(Vantix::Attr<ZavelEngine::RequiredComponentsAttribute>(ZavelEngine::TypeOf<Game::LifecycleLogger>(), ZavelEngine::TypeRef(),
                                                                  ZavelEngine::TypeOf<ZavelEngine::Rigidbody>()));
}

namespace
{
// A child process that builds or plays these scripts calls this first, before the builder or the
// engine starts. What it registers is gone when that child ends, so a later child has to call it
// again.
void RegisterFixtureScripts()
{
    Vantix::RegisterManagedClass<BuilderFixture::NeedsCollider>();
    Vantix::RegisterManagedClass<BuilderFixture::NeedsSound>();
    Vantix::RegisterManagedClass<BuilderFixture::NeedsLogger>();
}

// The class ids of an object's components, in its order.
std::vector<int> ComponentClasses(const GameObject& go)
{
    // The place in the list is the component's index on the object, so a test can check how often
    // a class occurs as well as what stands before what.
    std::vector<int> ids;
    for (int i = 0; i < go.GetComponentCount(); ++i)
        ids.push_back(go.GetComponentClassIDAtIndex(i));
    return ids;
}

// The class names of an object's behaviours' scripts (a prefab's behaviours have no instances).
std::vector<std::string> BehaviourClasses(const GameObject& go)
{
    std::vector<std::string> names;
    // The name is read from the script the behaviour points to. A behaviour without a script is
    // left out, so the list can be shorter than the number of behaviours.
    for (int i = 0; i < go.GetComponentCount(); ++i)
        if (go.GetComponentClassIDAtIndex(i) == CodeBehaviour::kClassID)
            if (CodeScript* script = static_cast<CodeBehaviour&>(go.GetComponentAtIndex(i)).GetScript())
                names.push_back(script->GetScriptClassName());
    return names;
}

// Looks at direct children only and returns the first match, or null. It goes through the parent's
// transform, so it also reaches the children of a prefab, which ObjectNamed leaves out.
GameObject* ChildNamed(GameObject& parent, const std::string& name)
{
    Transform& t = *parent.GetTransformPtr();
    for (int i = 0; i < t.GetChildrenCount(); ++i)
        if (name == t.GetChild(i).GetGameObject().GetName())
            return &t.GetChild(i).GetGameObject();
    return nullptr;
}

// A rect transform has a class id of its own, so counting the plain transform does not include it;
// the test below has to count both.
constexpr int kTransformClassID = 4, kRectTransformClassID = 224, kCanvasRendererClassID = 222;
} // namespace

// A scripted graphic gets the canvas renderer and the rect its class requires, before it, whether
// or not the file lists them, and never twice; an engine kind's required rect likewise.
TEST_F(ContentBuilderTest, ComponentsGetWhatTheirClassesRequireOnceWhetherOrNotTheFileListsIt)
{
    const fs::path content = m_Dir / "content";
    WriteText(content / "project.json", R"({"scenes": ["Scenes/Rects.json"],
        "prefabs": [{"path": "Prefabs/Sparkles", "source": "Prefabs/Sparkles.json"}]})");
    WriteText(content / "Scenes/Rects.json", R"({"objects": [
        {"name": "BareCanvas", "components": [{"type": "Canvas"}]},
        {"name": "RectCanvas", "components": [{"type": "RectTransform", "sizeDelta": [30, 20]}, {"type": "Canvas"}]}]})");
    // "Bare" leaves out everything its script requires, while "Listed" has it all. In "Listed" the
    // canvas renderer stands after the script, so a listed part has to be found anywhere in the
    // list and not just ahead of the script that needs it.
    WriteText(content / "Prefabs/Sparkles.json", R"({"object": {"name": "Sparkles",
        "components": [{"type": "RectTransform"}, {"type": "Canvas"}], "children": [
          {"name": "Bare", "components": [{"type": "Script", "class": "UIParticleGraphic"}]},
          {"name": "Listed", "components": [{"type": "RectTransform"}, {"type": "Script", "class": "UIParticleGraphic"},
                                            {"type": "CanvasRenderer"}]},
          {"name": "Picture", "components": [{"type": "RectTransform"}, {"type": "CanvasGroup"}, {"type": "Image"}]}]}})");
    const CommandResult build = RunBuilder(content.string(), m_Dir.string());
    ASSERT_EQ(build.status, 0) << build.output;
    const std::string app = m_Dir.string();
    GTEST_FLAG_SET(death_test_style, "fast");
    EXPECT_EXIT(
        {
            StartPlayerOnFirstScene(app);
            auto count = [](const std::vector<int>& ids, int id) { return std::count(ids.begin(), ids.end(), id); };
            auto position = [](const std::vector<int>& ids, int id) { return std::find(ids.begin(), ids.end(), id) - ids.begin(); };
            ASSERT_NE(GetResourceManager(), nullptr);
            auto range = GetResourceManager()->FindAll("Prefabs/Sparkles");
            ASSERT_NE(range.first, range.second) << s_Console;
            Object* prefab = range.first->second;
            ASSERT_TRUE(prefab != nullptr && prefab->IsDerivedFrom(GameObject::kClassID));
            GameObject& sparkles = *static_cast<GameObject*>(prefab);
            for (const char* name : {"Bare", "Listed", "Picture"})
            {
                GameObject* go = ChildNamed(sparkles, name);
                ASSERT_NE(go, nullptr) << name;
                const std::vector<int> ids = ComponentClasses(*go);
                // A count of 1 rules out two mistakes at once: a required part that was not added,
                // and one added next to a part already listed.
                EXPECT_EQ(count(ids, kCanvasRendererClassID), 1) << name;
                EXPECT_EQ(ids.front(), kRectTransformClassID) << name;
                // The rect takes the place of the plain transform, so the two kinds together must
                // come to 1; an object with both would give 2.
                EXPECT_EQ(count(ids, kTransformClassID) + count(ids, kRectTransformClassID), 1) << name;
            }
            const std::vector<int> bare = ComponentClasses(*ChildNamed(sparkles, "Bare"));
            EXPECT_LT(position(bare, kCanvasRendererClassID), position(bare, CodeBehaviour::kClassID)) << "the renderer before its graphic";
            EXPECT_EQ(BehaviourClasses(*ChildNamed(sparkles, "Bare")), std::vector<std::string>{"UIParticleGraphic"});
            for (const char* name : {"BareCanvas", "RectCanvas"})
            {
                // The canvases are in the scene and not in the prefab, so they are looked up among
                // the loaded objects. "BareCanvas" lists no rect and "RectCanvas" does, and both
                // must end with one.
                GameObject* go = ObjectNamed(name);
                ASSERT_NE(go, nullptr) << name;
                const std::vector<int> ids = ComponentClasses(*go);
                EXPECT_EQ(count(ids, kRectTransformClassID), 1) << name;
                EXPECT_EQ(count(ids, kTransformClassID), 0) << name;
            }
            const Vector2f size = static_cast<RectTransform*>(ObjectNamed("RectCanvas")->GetTransformPtr())->GetSizeDelta();
            EXPECT_EQ(size, Vector2f(30, 20)) << "the listed rect keeps its form";
            ShutdownEngine();
            ExitWithResult();
        },
        ::testing::ExitedWithCode(0), "");
}

// A script's declared requirements: an engine class with a plain form and another script are
// added (a listed one, or one derived from an abstract requirement, stands for it); one that
// cannot be added stops the build naming the object. The fixture scripts live in this binary, so
// the builder runs in a child of it.
TEST_F(ContentBuilderTest, AScriptsRequiredComponentsAreAddedOrTheBuildStopsNamingTheObject)
{
    const fs::path content = m_Dir / "content";
    WriteText(content / "project.json", R"({"scenes": ["Scenes/Needs.json"]})");
    // Writes the scene, then builds it in a child of its own, because a build fills registries
    // that last as long as the process. An empty `error` means that the build must succeed.
    auto buildInChild = [&](const std::string& components, const std::string& error) {
        WriteText(content / "Scenes/Needs.json",
                  R"({"objects": [{"name": "Holder", "children": [{"name": "Needy", "components": [)" + components + "]}]}]}");
        const std::string in = content.string(), out = m_Dir.string();
        GTEST_FLAG_SET(death_test_style, "fast");
        EXPECT_EXIT(
            {
                RegisterFixtureScripts();
                const ContentBuildReport report = BuildContent(in, out);
                if (error.empty())
                    EXPECT_EQ(report.error, "");
                else
                    EXPECT_NE(report.error.find(error), std::string::npos) << report.error;
                ExitWithResult();
            },
            ::testing::ExitedWithCode(0), "")
            << components;
    };
    // "Needy" is a child of "Holder", so the errors must give the whole path "Holder/Needy". For
    // an abstract requirement they must also list the classes that would do.
    const struct
    {
        const char* components;
        const char* error;
    } refused[] = {
        {R"({"type": "Script", "class": "FixtureNeedsCollider"})",
         R"(Scenes/Needs.json: objects[0].children[0].components[0]: "Holder/Needy" lacks the Collider that FixtureNeedsCollider requires, )"
         "and it cannot be added: it is abstract; list a BoxCollider, CapsuleCollider, CharacterController, MeshCollider, SphereCollider or TerrainCollider on the object"},
        {R"({"type": "Script", "class": "FixtureNeedsSound"})", R"("Holder/Needy" lacks the AudioSource that FixtureNeedsSound requires, and it cannot be added: its form names assets)"},
    };
    // The refused builds come first. The one that succeeds has to be the last, as the player below
    // starts on the data it leaves in m_Dir.
    for (const auto& c : refused)
        buildInChild(c.components, c.error);

    // The box collider stands for the abstract Collider, so nothing needs adding for the first
    // script. The second one needs a logger and a rigidbody, and neither is listed, so the builder
    // has to add both.
    buildInChild(R"({"type": "BoxCollider"}, {"type": "Script", "class": "FixtureNeedsCollider"},
                    {"type": "Script", "class": "FixtureNeedsLogger"})",
                 "");
    const std::string app = m_Dir.string();
    // A second child, now as the player; it registers the scripts again before it starts. The
    // expected list begins with the added LifecycleLogger, ahead of the script that needs it, and
    // the count of 1 shows that the listed box got no second one beside it.
    EXPECT_EXIT(
        {
            RegisterFixtureScripts();
            StartPlayerOnFirstScene(app);
            GameObject* needy = ObjectNamed("Needy");
            ASSERT_NE(needy, nullptr) << s_Console;
            const std::vector<int> ids = ComponentClasses(*needy);
            EXPECT_EQ(std::count(ids.begin(), ids.end(), BoxCollider::kClassID), 1);
            EXPECT_EQ(std::count(ids.begin(), ids.end(), Rigidbody::kClassID), 1);
            EXPECT_EQ(BehaviourClasses(*needy), (std::vector<std::string>{"LifecycleLogger", "FixtureNeedsCollider", "FixtureNeedsLogger"}));
            ShutdownEngine();
            ExitWithResult();
        },
        ::testing::ExitedWithCode(0), "");
}

// ---- UI textures that several scenes use -------------------------------------------------------
#include <png.h>

#include "Runtime/Loading/SceneManager.h"
#include "Runtime/Sprites/Sprite.h"
#include "Runtime/Textures/Texture2D.h"

namespace
{
// A scene of one canvas showing a sprite of Textures/Frame.png.
const char* const kFramedScene = R"({"sprites": {"Frame": {"texture": "Textures/Frame.png"}}, "objects": [
    {"name": "Canvas", "components": [{"type": "Canvas"}], "children": [
      {"name": "Picture", "components": [{"type": "RectTransform", "sizeDelta": [4, 4]}, {"type": "Image", "sprite": {"sprite": "Frame"}}]}]}]})";

// Returns all loaded objects of a class with this name and not just the first, because the test
// has to see duplicates. Persistent objects count too, unlike in ObjectNamed.
template<class T> std::vector<T*> ObjectsNamed(const char* name)
{
    dynamic_array<Object*> found(kMemTempAlloc);
    Object::FindAllObjectsOfClass(T::kClassID, found, false);
    std::vector<T*> named;
    for (Object* o : found)
        if (std::string(o->GetName()) == name)
            named.push_back(static_cast<T*>(o));
    return named;
}
} // namespace

// The player keeps what it loaded: a texture each scene stored again would be loaded again with
// every scene first shown. Two scenes that use one image share one texture, which the later
// scene loads from the earlier one's assets even when that scene was never loaded.
TEST_F(ContentBuilderTest, ScenesThatUseOneImageLoadOneTexture)
{
    const fs::path content = m_Dir / "content";
    WriteText(content / "project.json", R"({"scenes": ["Scenes/Start.json", "Scenes/Shop.json", "Scenes/Bank.json"]})");
    WriteText(content / "Scenes/Start.json", R"({"objects": [{"name": "Start"}]})");
    // Both scenes get the same text and so name the same image. The start scene uses neither
    // sprite nor texture, so the player begins without the texture in memory.
    WriteText(content / "Scenes/Shop.json", kFramedScene);
    WriteText(content / "Scenes/Bank.json", kFramedScene);
    const uint8_t pixels[4 * 4 * 4] = {0x20, 0x40, 0x60, 0xFF};
    // The simplified libpng writer needs the version, the size and the format filled in before the
    // call; the remaining members stay zero.
    png_image image = {};
    image.version = PNG_IMAGE_VERSION;
    image.width = image.height = 4;
    image.format = PNG_FORMAT_RGBA;
    // libpng makes no folders, so this one has to exist before the file is written.
    fs::create_directories(content / "Textures");
    ASSERT_TRUE(png_image_write_to_file(&image, (content / "Textures/Frame.png").c_str(), 0, pixels, 0, nullptr));
    const CommandResult build = RunBuilder(content.string(), m_Dir.string());
    ASSERT_EQ(build.status, 0) << build.output;

    const std::string app = m_Dir.string();
    EXPECT_EXIT(
        {
            StartPlayerOnFirstScene(app);
            EXPECT_TRUE(ObjectsNamed<Texture2D>("Frame").empty());
            // The later scene first: its texture is stored with the scene before it.
            for (int buildIndex : {2, 1})
            {
                SceneLoadInfo info;
                // Turns a build index into the files to load. The indices follow the list in
                // project.json: 0 is the start scene, 1 the shop and 2 the bank.
                ASSERT_TRUE(GetSceneManager().ResolveSceneToLoad("", buildIndex, info));
                const uint8_t guid[16] = {};
                // The scene is added to what is loaded and does not replace it, so the second
                // round sees the objects of both scenes together.
                ASSERT_NE(GetSceneManager().LoadScene(info.scenePath, info.sceneFile, info.sharedAssetsFile, guid, info.buildIndex,
                                                      kSceneLoadAdditive),
                          nullptr);
                const std::vector<Texture2D*> textures = ObjectsNamed<Texture2D>("Frame");
                // Two textures here would mean that a scene brought its own copy. The sprites do
                // add up, one per scene: 1 after the bank and 2 after the shop, and all of them
                // must point at the one texture.
                ASSERT_EQ(textures.size(), 1u) << "after scene " << buildIndex << "\n" << s_Console;
                const std::vector<Sprite*> sprites = ObjectsNamed<Sprite>("Frame");
                EXPECT_EQ(sprites.size(), buildIndex == 2 ? 1u : 2u);
                for (Sprite* sprite : sprites)
                    EXPECT_EQ(sprite->GetRenderData().GetTexture(), textures[0]) << "after scene " << buildIndex;
                // The image was written 4 pixels wide, so this shows that the texture holds the
                // image's data and is not an empty object of the right name.
                EXPECT_EQ(textures[0]->GetDataWidth(), 4);
            }
            ShutdownEngine();
            ExitWithResult();
        },
        ::testing::ExitedWithCode(0), "");
}

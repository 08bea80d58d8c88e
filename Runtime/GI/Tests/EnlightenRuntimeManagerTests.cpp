// The real-time GI manager end to end: a scene's mapping and data files on disk, a light in
// the registry, atlas texels against the solver's hand-computed bounces, changes and unloads,
// and data that does not fit refused by name.
#include "Runtime/GI/Realtime/EnlightenRuntimeManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <thread>
#include <tuple>

#include "Runtime/GI/Realtime/GIDebugOverlay.h"
#include "Runtime/GI/Realtime/GIEnvironment.h"
#include "Runtime/Camera/Rectf.h"
#include "Runtime/GI/Realtime/GILightUpdates.h"
#include "Runtime/EngineServices/BuildSettings.h"
#include "Runtime/EngineServices/Platform/DeviceInfo.h"
#include "Runtime/GI/Realtime/GIObjectLookup.h"

#include <filesystem>
#include <fstream>
#include <mutex>
#include <unistd.h>

#include "Platform/GISolver/Tests/GISolverFiles.h"
#include "Runtime/Core/Allocator/BaseAllocator.h"
#include "Runtime/Core/Jobs/JobScheduler.h"
#include "Runtime/Core/Memory/MemoryManager.h"
#include "Runtime/Core/Memory/MemoryManagerClass.h"
#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/Core/Threads/Thread.h"
#include "Runtime/Files/FileSystem.h"
#include "Runtime/Loading/SceneManager.h"
#include "Runtime/Graphics/RenderSettings.h"
#include "Runtime/Math/ColorSpace.h"
#include "Runtime/Graphics/SharedLightData.h"
#include "Runtime/Lighting/Light.h"
#include "Runtime/Lighting/LightmapSettings.h"
#include "Runtime/Objects/ClassRegistry.h"
#include "Runtime/Objects/GameObject.h"
#include "Runtime/Objects/ObjectModule.h"
#include "Runtime/Objects/Transform.h"
#include "Runtime/Textures/Texture2D.h"
#include "TestSupport/GfxDevice/RecordingGfxDevice.h"

void QueueTexturesClassRegistrations();
void QueueLightingClassRegistrations();
void QueueRenderSettingsClassRegistrations();

using namespace GISolverFiles;

namespace
{
std::mutex s_LogLock;
std::vector<std::string> s_Log;
void LogHandler(const char* message, const char*, int, bool)
{
    std::lock_guard<std::mutex> lock(s_LogLock);
    s_Log.push_back(message ? message : "");
}

// Two points facing each other across x, each passing half its light to the other.
const std::vector<Point> kPair = {{{0, 0, 0}, {1, 0, 0}}, {{2, 0, 0}, {-1, 0, 0}}};

// A recording device installed as the current one for a case's life.
struct DeviceScope
{
    RecordingGfxDevice device;
    DeviceScope() { SetGfxDevice(&device); }
    ~DeviceScope() { SetGfxDevice(nullptr); }
};

class GIManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Thread::RecordMainThreadID();
        CreateFileSystem();
        static bool built = false;
        if (!built)
        {
            ClassRegistry::StaticInitialize();
            QueueObjectModelClassRegistrations();
            QueueTexturesClassRegistrations();
            QueueLightingClassRegistrations();
            QueueRenderSettingsClassRegistrations();
            ClassRegistry::QueueRegistration(BuildSettings::kClassID, &BuildSettings::RegisterClass, nullptr, nullptr, nullptr);
            RegisterQueuedObjectModelClasses();
            built = true;
        }
        static int s_Counter = 0;
        m_Folder = (std::filesystem::temp_directory_path() / ("zavel-gim-" + std::to_string(getpid()) + "-" + std::to_string(++s_Counter))).string();
        std::filesystem::create_directories(m_Folder);
        ResetLogStateForTests();
        SetConsoleHook([](int, const char*, va_list) { return 0; });
        RegisterLogHandler(&LogHandler);
        {
            std::lock_guard<std::mutex> lock(s_LogLock);
            s_Log.clear();
        }
        m_Settings = Make<LightmapSettings>();
        GetManagerRegistry().Set(kLightmapSettingsSlot, m_Settings);
        m_Manager = std::make_unique<EnlightenRuntimeManager>();
        m_Manager->SetTexturesEnabled(false);
    }
    void TearDown() override
    {
        m_Manager.reset();
        if (JobScheduler::Get())
            JobScheduler::Destroy();
        GetManagerRegistry().Set(kLightmapSettingsSlot, nullptr);
        for (auto it = m_Created.rbegin(); it != m_Created.rend(); ++it)
            if (Object* o = Object::FindLiveObjectLocked(*it))
            {
                o->CleanupBeforeDelete();
                Object::DestroyAndFree(o);
            }
        m_Created.clear();
        std::filesystem::remove_all(m_Folder);
        ResetLogStateForTests();
    }
    template<class T> T* Make()
    {
        T* o = static_cast<T*>(ClassRegistry::CreateObject(T::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
        o->SetDefaultValues();
        m_Created.push_back(o->GetInstanceID());
        return o;
    }
    void Write(const Hash128& hash, const char* extension, const std::vector<uint8_t>& bytes)
    {
        const std::filesystem::path path = std::filesystem::path(m_Folder) / GetGIFileName(hash, extension);
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    // A system of the point pair whose 2 x 1 output shows point 1, then point 0.
    void WriteSystem(const Hash128& hash, const std::vector<float>& weights = {0, 0.5f, 0.5f, 0})
    {
        Write(hash, "iws.neo", InputWorkspace(kPair));
        Write(hash, "vis", Visibility(weights));
        Write(hash, "rsc.neo", SystemCore(2, 1, 2, {1, 0}));
        Write(hash, "caw", MaterialData({0, 0}, 1));
        Write(hash, "rgb", RGBXTexture(2, 1));
        Writer ecm;
        ecm.Put<int32_t>(0).Put<int32_t>(0);
        Write(hash, "ecm", ecm.bytes);
    }
    // Mapping: one atlas of 4 texels a side holding each system at its own row.
    void MapSystems(int count, int atlasSize = 4)
    {
        EnlightenSceneMapping& m = m_Settings->GetEnlightenSceneMapping();
        Lightmapping::ClearMapping(m);
        EnlightenSystemAtlasInformation atlas;
        atlas.atlasSize = atlasSize;
        atlas.atlasHash = Hash128(0xA7, 0, 0, 0);
        m.m_SystemAtlases.push_back(atlas);
        for (int i = 0; i < count; ++i)
        {
            EnlightenSystemInformation s;
            s.inputSystemHash = Hash128(100 + i, 0, 0, 0);
            s.radiositySystemHash = Hash128(200 + i, 0, 0, 0);
            s.atlasIndex = 0;
            s.atlasOffsetY = i;
            m.m_Systems.push_back(s);
        }
    }
    // A probe set's two files: two probes, at (1, 0, 0) and (1, 5, 0).
    void WriteProbeSet(const Hash128& hash)
    {
        Write(hash, "rpc.neo", ProbeSetCore(2));
        Writer pos;
        pos.Put<uint32_t>(2);
        for (float v : {1.0f, 0.0f, 0.0f, 1.0f, 1.0f, 5.0f, 0.0f, 1.0f})
            pos.Put<float>(v);
        Write(hash, "pos", pos.bytes);
    }
    // The scene's light probes: the positions, and sets of (hash, first probe, probe count).
    LightProbes* SetSceneProbes(const std::vector<Vector3f>& positions, const std::vector<std::tuple<Hash128, int, int>>& sets,
                                LightProbeData& data)
    {
        LightProbes* probes = Make<LightProbes>();
        for (const Vector3f& p : positions)
            data.m_Positions.push_back(p);
        for (const auto& [hash, offset, size] : sets)
        {
            ProbeSetIndex set;
            set.m_Hash = hash;
            set.m_Offset = offset;
            set.m_Size = size;
            data.m_ProbeSets.push_back(set);
        }
        EXPECT_TRUE(probes->SetData(data, dynamic_array<StoredSphericalHarmonicsL2>(kMemTempAlloc)));
        m_Settings->SetLightProbes(probes);
        return probes;
    }
    Light* AddSun(float intensity)
    {
        GameObject* go = Make<GameObject>();
        Transform* t = Make<Transform>();
        go->AddComponentInternal(*t);
        t->SetLocalEulerAngles(Vector3f(0, -90, 0)); // shining along -x
        go->SetSelfActiveInternal(true);
        go->PostLoadActivate(3);
        Light* light = Make<Light>();
        go->AttachComponent(*light);
        light->SetType(kLightDirectional);
        light->SetIntensity(intensity);
        return light;
    }
    // One frame's GI step and the solve it queued, shown.
    void UpdateAndWait()
    {
        m_Manager->Update();
        m_Manager->CompleteUpdates();
    }
    static void ClearLog()
    {
        std::lock_guard<std::mutex> lock(s_LogLock);
        s_Log.clear();
    }
    static bool LogContains(const std::string& text)
    {
        std::lock_guard<std::mutex> lock(s_LogLock);
        for (const std::string& m : s_Log)
            if (m.find(text) != std::string::npos)
                return true;
        return false;
    }

    std::string m_Folder;
    LightmapSettings* m_Settings = nullptr;
    std::unique_ptr<EnlightenRuntimeManager> m_Manager;
    std::vector<InstanceID> m_Created;
};
} // namespace

TEST_F(GIManagerTest, SolvesTheMappedSystemsIntoTheirAtlasRows)
{
    JobScheduler::Create(3); // systems solve on workers

    WriteSystem(Hash128(200, 0, 0, 0));
    WriteSystem(Hash128(201, 0, 0, 0));
    MapSystems(2);
    Light* sun = AddSun(1.0f);
    m_Manager->LoadGIFromFolder(m_Folder);
    ASSERT_EQ(m_Manager->GetSystemCount(), 2u);
    UpdateAndWait();
    EXPECT_EQ(m_Manager->GetUpdateCount(), 1u);

    // Two bounces: point 1 gathers 0.5 x 0.5 x 1 = 0.25, point 0 gets 0.0625 back.
    const std::vector<float>* atlas = m_Manager->GetAtlasPixels(Hash128(0xA7, 0, 0, 0));
    ASSERT_NE(atlas, nullptr);
    ASSERT_EQ(atlas->size(), 4u * 4 * 4);
    for (int row = 0; row < 2; ++row)
    {
        EXPECT_NEAR((*atlas)[size_t(row * 4 + 0) * 4], 0.25f, 1e-5f) << row;
        EXPECT_NEAR((*atlas)[size_t(row * 4 + 1) * 4], 0.0625f, 1e-5f) << row;
        EXPECT_EQ((*atlas)[size_t(row * 4 + 2) * 4 + 3], 0.0f) << row; // outside the system
    }

    // Every frame asks for a solve, changed or not. A brighter light solves twice as bright, and
    // the solver's light is replaced by one under the light's new hash.
    ASSERT_EQ(m_Manager->GetSolverLights().size(), 1u);
    const Hash128 before = m_Manager->GetSolverLights()[0].id;
    UpdateAndWait();
    EXPECT_EQ(m_Manager->GetUpdateCount(), 2u);
    EXPECT_EQ(m_Manager->GetSolverLights()[0].id, before);
    sun->SetIntensity(2.0f);
    UpdateAndWait();
    EXPECT_EQ(m_Manager->GetUpdateCount(), 3u);
    ASSERT_EQ(m_Manager->GetSolverLights().size(), 1u);
    EXPECT_NE(m_Manager->GetSolverLights()[0].id, before);
    EXPECT_EQ(m_Manager->GetWorkerProperties().updateLimit, 2);

    // A new CPU share makes a new worker count: the light is sent again under the same hash,
    // and the systems solve again with the same result.
    const int processors = std::max(GetProcessorCount(), 1);
    const int workersBefore = m_Manager->GetWorkerCount();
    EXPECT_EQ(workersBefore, ComputeGIWorkerThreadCount(processors, 25.0f));
    m_Settings->SetRuntimeCPUUsage(100);
    const Hash128 current = m_Manager->GetSolverLights()[0].id;
    UpdateAndWait();
    EXPECT_EQ(m_Manager->GetWorkerCount(), ComputeGIWorkerThreadCount(processors, 100.0f));
    EXPECT_EQ(m_Manager->GetUpdateCount(), 4u);
    ASSERT_EQ(m_Manager->GetSolverLights().size(), 1u);
    EXPECT_EQ(m_Manager->GetSolverLights()[0].id, current);
    EXPECT_NEAR((*atlas)[0], 0.25f * std::pow(2.0f, 2.2f), 1e-4f);
    m_Settings->SetRuntimeCPUUsage(25);
    EXPECT_NEAR((*atlas)[0], 0.25f * std::pow(2.0f, 2.2f), 1e-4f);

    // The scene's mapping shrinks: the second system leaves the solver and its data the store.
    MapSystems(1);
    m_Manager->LoadGIFromFolder(std::string());
    EXPECT_EQ(m_Manager->GetSystemCount(), 1u);
    EXPECT_EQ(m_Manager->GetStore().FindSystem(Hash128(201, 0, 0, 0)), nullptr);
    EXPECT_FALSE(LogContains("Failed"));
}

// The lights real-time GI sees: enabled lights on active objects whose lightmapping value has
// no bit outside the mask (4 with real-time lightmaps); area lights count as 2.
namespace
{
// Holds the solver's worker inside a command until opened; tells when the worker got there.
class WorkerGate
{
public:
    void Hold(GISolver::MultithreadCpuUpdateManager& manager)
    {
        manager.EnqueueCommand([this] {
            std::unique_lock<std::mutex> lock(m_Lock);
            m_Reached = true;
            m_Changed.notify_all();
            m_Changed.wait(lock, [this] { return m_Open; });
        });
    }
    void WaitReached()
    {
        std::unique_lock<std::mutex> lock(m_Lock);
        m_Changed.wait(lock, [this] { return m_Reached; });
    }
    void Open()
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        m_Open = true;
        m_Changed.notify_all();
    }

private:
    std::mutex m_Lock;
    std::condition_variable m_Changed;
    bool m_Reached = false, m_Open = false;
};
} // namespace

// Frames queue solver updates and go on: two run ahead of a solver held at a gate, the third
// does no GI work, and each frame shows the newest update that finished.
TEST_F(GIManagerTest, ABuildListSceneFindsItsGIByItsListedPath)
{
    BuildSettings* build = Make<BuildSettings>();
    build->scenes = {"Data/Levels/Town.scene"};
    RuntimeScene scene;
    scene.path = "Other/Loaded.scene";
    const struct
    {
        int buildIndex;
        const BuildSettings* build;
        const char* folder;
    } cases[] = {
        {-1, build, "Other/GI/Loaded"},
        {0, build, "Data/Levels/GI/Town"},
        {0, nullptr, ""},
        {3, build, ""},
    };
    for (const auto& c : cases)
    {
        scene.buildIndex = c.buildIndex;
        const std::string path = GetScenePathForGI(scene, c.build);
        EXPECT_EQ(path.empty() ? std::string() : GetGIFolderForScene(path), c.folder) << c.buildIndex;
    }
}

TEST_F(GIManagerTest, FramesRunAheadOfTheSolverUpToTheLimit)
{
    WriteSystem(Hash128(200, 0, 0, 0));
    MapSystems(1);
    Light* sun = AddSun(1.0f);
    m_Manager->LoadGIFromFolder(m_Folder);
    HLRTManager* solver = m_Manager->GetUpdateManager();
    ASSERT_NE(solver, nullptr);
    const std::vector<float>* atlas = m_Manager->GetAtlasPixels(Hash128(0xA7, 0, 0, 0));
    ASSERT_NE(atlas, nullptr);

    WorkerGate first, second;
    first.Hold(*solver);
    m_Manager->Update(); // update 1, light at intensity 1
    EXPECT_EQ(m_Manager->GetUpdateCount(), 1u);
    EXPECT_FALSE(solver->IsUpdateLimitReached());
    second.Hold(*solver);
    sun->SetIntensity(2.0f);
    m_Manager->Update(); // update 2 queued behind the second gate
    EXPECT_EQ(m_Manager->GetUpdateCount(), 2u);
    EXPECT_TRUE(solver->IsUpdateLimitReached());
    sun->SetIntensity(4.0f);
    const Hash128 sentLight = m_Manager->GetSolverLights().at(0).id;
    m_Manager->Update(); // at the limit: nothing sent, nothing queued
    EXPECT_EQ(m_Manager->GetUpdateCount(), 2u);
    EXPECT_EQ(m_Manager->GetSolverLights().at(0).id, sentLight);
    EXPECT_EQ(m_Manager->GetShownUpdate(), 0u);
    EXPECT_EQ((*atlas)[0], 0.0f) << "nothing shown before an update finished";

    // Update 1 finishes; the worker waits at the second gate. The next frame shows update 1
    // and queues update 3 for the light's newest state.
    first.Open();
    second.WaitReached();
    EXPECT_EQ(solver->GetFinishedUpdateCount(), 1u);
    m_Manager->Update();
    EXPECT_EQ(m_Manager->GetShownUpdate(), 1u);
    EXPECT_NEAR((*atlas)[0], 0.25f, 1e-5f);
    EXPECT_EQ(m_Manager->GetUpdateCount(), 3u);
    EXPECT_NE(m_Manager->GetSolverLights().at(0).id, sentLight);

    // Updates 2 and 3 finish in order; the frame shows the newest.
    second.Open();
    m_Manager->CompleteUpdates();
    EXPECT_EQ(solver->GetFinishedUpdateCount(), 3u);
    EXPECT_EQ(m_Manager->GetShownUpdate(), 3u);
    EXPECT_NEAR((*atlas)[0], 0.25f * std::pow(4.0f, 2.2f), 1e-3f);
    EXPECT_FALSE(solver->IsUpdateLimitReached());
}

TEST_F(GIManagerTest, CollectedLightsFollowTheRealtimeMask)
{
    const struct
    {
        const char* what;
        void (*change)(Light&);
        bool realtime, off;
    } cases[] = {
        {"default", [](Light&) {}, true, false},
        {"disabled", [](Light& l) { l.SetEnabled(false); }, false, false},
        {"inactive object", [](Light& l) { l.GetGameObject().SetActive(false); }, false, false},
        {"baked only", [](Light& l) { l.GetWritableLightData().m_Lightmapping = kLightmappingBakedOnly; }, false, false},
        {"lightmapping 1", [](Light& l) { l.GetWritableLightData().m_Lightmapping = kLightmappingRealtimeOnly; }, false, false},
        {"area", [](Light& l) { l.SetType(kLightArea); }, false, false},
    };
    for (const auto& c : cases)
    {
        Light* light = AddSun(1.0f);
        c.change(*light);
        auto has = [light](int mask) {
            const std::vector<Light*> lights = CollectGILights(mask);
            return std::find(lights.begin(), lights.end(), light) != lights.end();
        };
        EXPECT_EQ(has(4), c.realtime) << c.what;
        EXPECT_EQ(has(0), c.off) << c.what;
        light->SetEnabled(false);
    }
    // Real-time lightmaps off: no light reaches the solver.
    WriteSystem(Hash128(200, 0, 0, 0));
    MapSystems(1);
    AddSun(1.0f);
    m_Settings->GetGISettings().m_EnableRealtimeLightmaps = false;
    m_Manager->LoadGIFromFolder(m_Folder);
    EXPECT_NE(m_Manager->GetUpdateManager(), nullptr) << "a load still adds the data";
    UpdateAndWait();
    EXPECT_TRUE(m_Manager->GetSolverLights().empty());
    EXPECT_EQ(m_Manager->GetUpdateCount(), 0u) << "the frame does no GI work";
    m_Settings->GetGISettings().m_EnableRealtimeLightmaps = true;
    UpdateAndWait();
    EXPECT_EQ(m_Manager->GetSolverLights().size(), 1u);
    EXPECT_EQ(m_Manager->GetUpdateCount(), 1u);
    // With real-time lightmaps on, a load queues the materials of every loaded system again, not
    // only of the systems it adds.
    WriteSystem(Hash128(201, 0, 0, 0));
    MapSystems(2);
    m_Manager->LoadGIFromFolder(m_Folder);
    EXPECT_EQ(m_Manager->GetMaterialQueueSize(), 2u);
}

// Lights are appended to what the list holds; with every light asked for, the lightmapping value
// stops mattering but the other tests still hold.
TEST_F(GIManagerTest, LightCollectionAppendsAndCanTakeEveryEligibleLight)
{
    Light* realtime = AddSun(1.0f);
    Light* unbaked = AddSun(1.0f);
    unbaked->GetWritableLightData().m_Lightmapping = 0;
    Light* disabled = AddSun(1.0f);
    disabled->GetWritableLightData().m_Lightmapping = 0;
    disabled->SetEnabled(false);

    std::vector<Light*> lights{realtime};
    EXPECT_EQ(CollectBakeLights(lights, 0), 1u);
    EXPECT_EQ(lights, (std::vector<Light*>{realtime, unbaked}));
    lights.clear();
    EXPECT_EQ(CollectLights(lights, 0, true), 2u);
    EXPECT_EQ(lights, (std::vector<Light*>{realtime, unbaked}));

    // Lookups by id take live objects of exactly the class asked for.
    EXPECT_EQ(FindLoadedLight(realtime->GetInstanceID()), realtime);
    EXPECT_EQ(FindLoadedObject(realtime->GetInstanceID()), realtime);
    EXPECT_EQ(FindLoadedMeshRenderer(realtime->GetInstanceID()), nullptr);
    EXPECT_EQ(FindLoadedTerrain(realtime->GetInstanceID()), nullptr);
    EXPECT_EQ(FindLoadedLight(realtime->GetGameObject().GetInstanceID()), nullptr);
    EXPECT_EQ(FindLoadedObject(0), nullptr);
}

// The ambient colours carry the intensity; the linear forms convert rgb only.
TEST_F(GIManagerTest, AmbientColoursOfTheActiveScene)
{
    EXPECT_EQ(GetAmbientSkyColorLinear(), ColorRGBAf(0, 0, 0, 0)) << "no render settings";
    RenderSettings* settings = Make<RenderSettings>();
    settings->m_AmbientSkyColor = ColorRGBAf(0.5f, 0.25f, 1.0f, 0.8f);
    settings->m_AmbientEquatorColor = ColorRGBAf(0.1f, 0.2f, 0.3f, 1.0f);
    settings->m_AmbientGroundColor = ColorRGBAf(0.3f, 0.0f, 0.6f, 0.5f);
    settings->m_AmbientIntensity = 2.0f;
    GetManagerRegistry().Set(kRenderSettingsSlot, settings);
    const struct
    {
        const char* what;
        ColorRGBAf (*plain)();
        ColorRGBAf (*linear)();
        ColorRGBAf source;
    } cases[] = {
        {"sky", &GetAmbientSkyColor, &GetAmbientSkyColorLinear, settings->m_AmbientSkyColor},
        {"equator", &GetAmbientEquatorColor, &GetAmbientEquatorColorLinear, settings->m_AmbientEquatorColor},
        {"ground", &GetAmbientGroundColor, &GetAmbientGroundColorLinear, settings->m_AmbientGroundColor},
    };
    for (const auto& c : cases)
    {
        const ColorRGBAf scaled = c.source * 2.0f;
        EXPECT_EQ(c.plain(), scaled) << c.what;
        const ColorRGBAf l = c.linear();
        EXPECT_FLOAT_EQ(l.r, GammaToLinearSpace(scaled.r)) << c.what;
        EXPECT_FLOAT_EQ(l.g, GammaToLinearSpace(scaled.g)) << c.what;
        EXPECT_FLOAT_EQ(l.b, GammaToLinearSpace(scaled.b)) << c.what;
        EXPECT_FLOAT_EQ(l.a, scaled.a) << c.what;
    }
    GetManagerRegistry().Set(kRenderSettingsSlot, nullptr);
}

// Each system's outputs point into its row of the shared atlas and hold the atlas while the
// system is in the solver; the atlas goes with its last system.
TEST_F(GIManagerTest, SystemOutputsHoldTheirAtlasRows)
{
    WriteSystem(Hash128(200, 0, 0, 0));
    WriteSystem(Hash128(201, 0, 0, 0));
    MapSystems(2);
    m_Manager->LoadGIFromFolder(m_Folder);
    ASSERT_EQ(m_Manager->GetSystemCount(), 2u);
    const Hash128 atlasHash(0xA7, 0, 0, 0);
    const GIAtlasRecord* record = m_Manager->GetAtlasRecord(atlasHash);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->references.load(), 4); // two systems, two outputs each
    EXPECT_EQ(m_Manager->GetAtlasRowBytes(Hash128(101, 0, 0, 0)), 4 * 16);
    EXPECT_EQ(m_Manager->GetAtlasRowBytes(Hash128(999, 0, 0, 0)), 0);
    for (int row = 0; row < 2; ++row)
    {
        const AtlasedSystem* system = m_Manager->GetAtlasedSystem(Hash128(100 + row, 0, 0, 0));
        ASSERT_NE(system, nullptr);
        EXPECT_EQ(system->GetAtlasRecord(), record);
        for (int kind : {0, 1})
            EXPECT_EQ(system->GetOutputTexture(kind)->GetUpdater()->GetData(0), &record->pixels[kind][size_t(row) * 4 * 4]) << row;
    }

    AddSun(1.0f);
    UpdateAndWait();
    EXPECT_NEAR(record->pixels[0][4 * 4], 0.25f, 1e-5f); // the second system's first texel

    MapSystems(1);
    m_Manager->LoadGIFromFolder(std::string());
    EXPECT_EQ(record->references.load(), 2);
    Lightmapping::ClearMapping(m_Settings->GetEnlightenSceneMapping());
    m_Manager->LoadGIFromFolder(std::string());
    ASSERT_EQ(m_Manager->GetAtlasRecord(atlasHash), record) << "an unused atlas waits for the frame's update";
    EXPECT_EQ(record->references.load(), 0);
    m_Manager->Update();
    EXPECT_EQ(m_Manager->GetAtlasRecord(atlasHash), nullptr);
    EXPECT_FALSE(LogContains("Attempting to release atlas texture"));
    // An unused atlas still waiting for that update is made again when a load sizes it anew.
    MapSystems(1);
    m_Manager->LoadGIFromFolder(std::string());
    Lightmapping::ClearMapping(m_Settings->GetEnlightenSceneMapping());
    m_Manager->LoadGIFromFolder(std::string());
    MapSystems(1, 8);
    m_Manager->LoadGIFromFolder(std::string());
    ASSERT_NE(m_Manager->GetAtlasRecord(atlasHash), nullptr);
    EXPECT_EQ(m_Manager->GetAtlasRecord(atlasHash)->size, 8);
    EXPECT_EQ(m_Manager->GetAtlasRecord(atlasHash)->references.load(), 2);
    EXPECT_FALSE(LogContains("changed size"));
    Lightmapping::ClearMapping(m_Settings->GetEnlightenSceneMapping());
    m_Manager->LoadGIFromFolder(std::string());
    m_Manager->Update();

    // Rectangles that share a texel would be written by two solver threads: the second system
    // is refused; side by side on one row both are taken.
    MapSystems(2);
    m_Settings->GetEnlightenSceneMapping().m_Systems[1].atlasOffsetY = 0;
    m_Settings->GetEnlightenSceneMapping().m_Systems[1].atlasOffsetX = 1;
    m_Manager->LoadGIFromFolder(std::string());
    EXPECT_EQ(m_Manager->GetSystemCount(), 1u);
    EXPECT_TRUE(LogContains("GI system 0x" + Hash128(201, 0, 0, 0).ToString() + " overlaps"));
    Lightmapping::ClearMapping(m_Settings->GetEnlightenSceneMapping());
    m_Manager->LoadGIFromFolder(std::string());
    MapSystems(2);
    m_Settings->GetEnlightenSceneMapping().m_Systems[1].atlasOffsetY = 0;
    m_Settings->GetEnlightenSceneMapping().m_Systems[1].atlasOffsetX = 2;
    m_Manager->LoadGIFromFolder(std::string());
    EXPECT_EQ(m_Manager->GetSystemCount(), 2u);
}

TEST_F(GIManagerTest, DataThatDoesNotFitIsRefusedByName)
{
    // Transfer weights for three points on a two-point system; a system past its atlas's edge.
    WriteSystem(Hash128(200, 0, 0, 0), {0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f});
    WriteSystem(Hash128(201, 0, 0, 0));
    MapSystems(2);
    m_Settings->GetEnlightenSceneMapping().m_Systems[1].atlasOffsetX = 3;
    m_Manager->LoadGIFromFolder(m_Folder);
    EXPECT_EQ(m_Manager->GetSystemCount(), 0u);
    EXPECT_TRUE(LogContains("GI file '" + GetGIFileName(Hash128(200, 0, 0, 0), "vis") + "' does not match"));
    EXPECT_TRUE(LogContains("GI system 0x" + Hash128(201, 0, 0, 0).ToString() + " does not fit its atlas of 4 texels"));

    // A missing system names its hash.
    MapSystems(3);
    m_Manager->LoadGIFromFolder(m_Folder);
    EXPECT_TRUE(LogContains("Failed loading system data for hash: 0x" + Hash128(202, 0, 0, 0).ToString()));
    UpdateAndWait(); // the systems that loaded still solve
    EXPECT_EQ(m_Manager->GetSystemCount(), 1u);
}

// No lights, only the ambient sky: a flat sky reaches both points whole (normals along x), a
// gradient sky with its equator colour; two bounces carry it across.
TEST_F(GIManagerTest, TheAmbientSkyFeedsTheSolve)
{
    WriteSystem(Hash128(200, 0, 0, 0));
    MapSystems(1);
    RenderSettings* settings = Make<RenderSettings>();
    settings->SetAmbientSkyColor(ColorRGBAf(0.5f, 0.5f, 0.5f, 1));
    GetManagerRegistry().Set(kRenderSettingsSlot, settings);
    m_Manager->LoadGIFromFolder(m_Folder);
    UpdateAndWait();
    auto twoBounces = [](float direct) {
        const float once = 0.5f * 0.5f * direct;
        return 0.5f * 0.5f * (direct + once);
    };
    const std::vector<float>* atlas = m_Manager->GetAtlasPixels(Hash128(0xA7, 0, 0, 0));
    ASSERT_NE(atlas, nullptr);
    EXPECT_NEAR((*atlas)[0], twoBounces(GammaToLinearSpace(0.5f)), 1e-5f);
    EXPECT_EQ(m_Manager->GetUpdateCount(), 1u);

    // Gradient: red sky, green equator (through 8 bits: 128), blue ground.
    settings->m_AmbientMode = 1;
    settings->m_AmbientEquatorColor = ColorRGBAf(0, 0.5f, 0, 1);
    settings->m_AmbientGroundColor = ColorRGBAf(0, 0, 1, 1);
    settings->SetAmbientSkyColor(ColorRGBAf(1, 0, 0, 1));
    UpdateAndWait();
    EXPECT_NEAR((*atlas)[0], 0.0f, 1e-6f);
    EXPECT_NEAR((*atlas)[1], twoBounces(GammaToLinearSpace(128.0f / 255.0f)), 1e-5f);
    EXPECT_NEAR((*atlas)[2], 0.0f, 1e-6f);

    // Environment lighting baked into lightmaps: the solver gets no sky.
    m_Settings->GetGISettings().m_EnvironmentLightingMode = 1;
    UpdateAndWait();
    EXPECT_EQ((*atlas)[1], 0.0f);
    m_Settings->GetGISettings().m_EnvironmentLightingMode = 0;
    settings->m_AmbientMode = 3;
    settings->SetAmbientSkyColor(ColorRGBAf(0, 0, 0, 1));
    UpdateAndWait();
    EXPECT_EQ(m_Manager->GetUpdateCount(), 4u);
    EXPECT_EQ((*atlas)[0], 0.0f);
    GetManagerRegistry().Set(kRenderSettingsSlot, nullptr);
}

// The scene's probe sets enter the solver with their data: each gathers into its own range of
// the probe records; a set without data stays out (and says so). Loading the same scene again
// changes nothing; unloading it takes every system and probe set out and their data with them.
TEST_F(GIManagerTest, ProbeSetsFollowTheScenesProbes)
{
    WriteSystem(Hash128(200, 0, 0, 0));
    MapSystems(1);
    const Hash128 lit(300, 0, 0, 0), missing(301, 0, 0, 0);
    WriteProbeSet(lit);
    LightProbeData data;
    LightProbes* probes = SetSceneProbes({Vector3f(1, 0, 0), Vector3f(1, 5, 0), Vector3f(1, 0, 0)}, {{lit, 0, 2}, {missing, 2, 1}}, data);
    AddSun(1.0f);

    m_Manager->LoadGIFromFolder(m_Folder);
    EXPECT_EQ(m_Manager->GetProbeSetCount(), 1u);
    EXPECT_EQ(m_Manager->GetSystemCount(), 1u);
    EXPECT_TRUE(LogContains("Error adding system: Data not available."));
    UpdateAndWait();
    const std::vector<float>& records = m_Manager->GetProbeOutput();
    ASSERT_EQ(records.size(), 3u * kGIProbeRecordFloats);
    EXPECT_GT(records[0], 0.0f) << "the loaded set's first probe faces the lit point";
    for (size_t i = 2 * kGIProbeRecordFloats; i < records.size(); ++i)
        EXPECT_EQ(records[i], 0.0f) << "the set without data gathers nothing";

    // The same scene again: nothing to load or add.
    ClearLog();
    m_Manager->LoadGIFromFolder(m_Folder);
    EXPECT_FALSE(LogContains("Failed loading"));
    EXPECT_EQ(m_Manager->GetProbeSetCount(), 1u);
    EXPECT_EQ(m_Manager->GetSystemCount(), 1u);

    // Unloaded: no mapping, no probe sets.
    Lightmapping::ClearMapping(m_Settings->GetEnlightenSceneMapping());
    data.m_ProbeSets.clear();
    ASSERT_TRUE(probes->SetData(data, dynamic_array<StoredSphericalHarmonicsL2>(kMemTempAlloc)));
    m_Manager->LoadGIFromFolder(std::string());
    EXPECT_EQ(m_Manager->GetProbeSetCount(), 0u);
    EXPECT_EQ(m_Manager->GetSystemCount(), 0u);
    EXPECT_EQ(m_Manager->GetStore().FindProbeSet(lit), nullptr);
    EXPECT_EQ(m_Manager->GetStore().FindSystem(Hash128(200, 0, 0, 0)), nullptr);
}

// A probe-set file with more probes than the scene's probes give its set would write over the
// next set's records: refused naming the file, the other set still gathers.
TEST_F(GIManagerTest, AProbeSetLargerThanItsRangeIsRefused)
{
    WriteSystem(Hash128(200, 0, 0, 0));
    MapSystems(1);
    const Hash128 wide(300, 0, 0, 0), next(301, 0, 0, 0);
    WriteProbeSet(wide);
    WriteProbeSet(next);
    LightProbeData data;
    SetSceneProbes({Vector3f(1, 0, 0), Vector3f(1, 0, 0), Vector3f(1, 5, 0)}, {{wide, 0, 1}, {next, 1, 2}}, data);
    AddSun(1.0f);

    m_Manager->LoadGIFromFolder(m_Folder);
    EXPECT_EQ(m_Manager->GetProbeSetCount(), 1u);
    EXPECT_TRUE(LogContains("GI file '" + GetGIFileName(wide, "pos") + "' holds 2 probes where the light probes place 1"));
    UpdateAndWait();
    const std::vector<float>& records = m_Manager->GetProbeOutput();
    ASSERT_EQ(records.size(), 3u * kGIProbeRecordFloats);
    EXPECT_EQ(records[0], 0.0f) << "the refused set wrote nothing";
    EXPECT_GT(records[kGIProbeRecordFloats], 0.0f) << "the next set gathers into its own range";
}

// The solver's systems and probe sets belong to the update manager: the scene load makes it and
// hands them over by commands its worker thread runs, each pointed at the one environment; a
// smaller mapping takes one out again, a new update manager gets them all from the store, and an
// unloaded scene leaves it empty.
TEST_F(GIManagerTest, SystemsAndProbeSetsJoinAndLeaveTheSolverThroughItsCommands)
{
    WriteSystem(Hash128(200, 0, 0, 0));
    WriteSystem(Hash128(201, 0, 0, 0));
    MapSystems(2);
    const Hash128 set(300, 0, 0, 0);
    Write(set, "rpc.neo", ProbeSetCore(1));
    Writer pos;
    pos.Put<uint32_t>(1);
    for (float v : {1.0f, 0.0f, 0.0f, 1.0f})
        pos.Put<float>(v);
    Write(set, "pos", pos.bytes);
    LightProbes* probes = Make<LightProbes>();
    LightProbeData data;
    data.m_Positions.push_back(Vector3f(1, 0, 0));
    ProbeSetIndex index;
    index.m_Hash = set;
    index.m_Offset = 0;
    index.m_Size = 1;
    data.m_ProbeSets.push_back(index);
    ASSERT_TRUE(probes->SetData(data, dynamic_array<StoredSphericalHarmonicsL2>(kMemTempAlloc)));
    m_Settings->SetLightProbes(probes);
    AddSun(1.0f);

    ASSERT_EQ(m_Manager->GetUpdateManager(), nullptr);
    m_Manager->LoadGIFromFolder(m_Folder);
    HLRTManager* updates = m_Manager->GetUpdateManager();
    ASSERT_NE(updates, nullptr) << "the scene load makes the update manager";
    EXPECT_TRUE(updates->IsWorkerRunning());
    const Hash128 environment = EnlightenRuntimeManager::GetEnvironmentId();
    struct Seen
    {
        std::thread::id thread;
        size_t systems = 0, probeSets = 0;
        bool pointedAtEnvironment = false;
        int32_t objectUpdate = 0;
    };
    auto seenOnWorker = [&](HLRTManager& manager) {
        Seen seen;
        manager.EnqueueCommand([&] {
            seen.thread = std::this_thread::get_id();
            seen.systems = manager.GetSystemCountOnWorker();
            seen.probeSets = manager.GetProbeSetCountOnWorker();
            const GISolver::UpdateSystem* s = manager.FindSystemOnWorker(Hash128(100, 0, 0, 0).u.bytes);
            seen.pointedAtEnvironment = s != nullptr && std::memcmp(s->environment.data(), environment.u.bytes, 16) == 0;
            seen.objectUpdate = manager.GetObjectUpdateValueOnWorker();
        });
        manager.Flush();
        return seen;
    };
    Seen seen = seenOnWorker(*updates);
    EXPECT_NE(seen.thread, std::this_thread::get_id());
    EXPECT_EQ(seen.systems, 2u);
    EXPECT_EQ(seen.probeSets, 1u);
    EXPECT_TRUE(seen.pointedAtEnvironment);
    EXPECT_EQ(seen.objectUpdate, -1);
    EXPECT_EQ(updates->GetEnqueuedSystemCount(), 2u);

    // The update solves what the worker holds; the probe set gathers into its record.
    UpdateAndWait();
    EXPECT_EQ(m_Manager->GetUpdateCount(), 1u);
    EXPECT_GT(m_Manager->GetProbeOutput()[0], 0.0f);
    EXPECT_FALSE(updates->IsUpdateLimitReached());

    // One system less: its removal runs on the worker, its data leave the store.
    MapSystems(1);
    m_Manager->LoadGIFromFolder(std::string());
    seen = seenOnWorker(*updates);
    EXPECT_EQ(seen.systems, 1u);
    EXPECT_EQ(updates->FindSystemOnWorker(Hash128(101, 0, 0, 0).u.bytes), nullptr);
    EXPECT_EQ(m_Manager->GetStore().FindSystem(Hash128(201, 0, 0, 0)), nullptr);

    // A new update manager takes everything the store holds; the lights are sent again.
    m_Manager->RecreateUpdateManager();
    updates = m_Manager->GetUpdateManager();
    seen = seenOnWorker(*updates);
    EXPECT_EQ(seen.systems, 1u);
    EXPECT_EQ(seen.probeSets, 1u);
    EXPECT_TRUE(seen.pointedAtEnvironment);
    EXPECT_NE(m_Manager->GetStore().FindSystem(Hash128(200, 0, 0, 0)), nullptr);
    EXPECT_EQ(m_Manager->GetSystemCount(), 1u);
    UpdateAndWait();
    EXPECT_EQ(m_Manager->GetUpdateCount(), 2u) << "a new solver solves again";
    EXPECT_EQ(m_Manager->GetSolverLights().size(), 1u);
    EXPECT_GT(m_Manager->GetProbeOutput()[0], 0.0f);

    // Unloaded: nothing left in the solver or the store.
    Lightmapping::ClearMapping(m_Settings->GetEnlightenSceneMapping());
    data.m_ProbeSets.clear();
    ASSERT_TRUE(probes->SetData(data, dynamic_array<StoredSphericalHarmonicsL2>(kMemTempAlloc)));
    m_Manager->LoadGIFromFolder(std::string());
    seen = seenOnWorker(*updates);
    EXPECT_EQ(seen.systems, 0u);
    EXPECT_EQ(seen.probeSets, 0u);
    EXPECT_EQ(updates->GetEnqueuedSystemCount(), 0u);
    EXPECT_EQ(m_Manager->GetStore().FindSystem(Hash128(200, 0, 0, 0)), nullptr);
    EXPECT_EQ(m_Manager->GetStore().FindProbeSet(set), nullptr);
    EXPECT_FALSE(LogContains("Error"));
}

TEST_F(GIManagerTest, ProbesReceiveTheGatheredLight)
{
    WriteSystem(Hash128(200, 0, 0, 0));
    MapSystems(1);
    LightProbes* probes = Make<LightProbes>();
    LightProbeData data;
    data.m_Positions.push_back(Vector3f(1, 0, 0));
    data.m_Positions.push_back(Vector3f(1, 5, 0));
    ASSERT_TRUE(probes->SetData(data, dynamic_array<StoredSphericalHarmonicsL2>(kMemTempAlloc)));
    m_Settings->SetLightProbes(probes);
    AddSun(1.0f);
    m_Manager->LoadGIFromFolder(m_Folder);
    // Attached by the load, zero until a solve is shown.
    ASSERT_NE(probes->GetRealtimeProbeData(), nullptr);
    EXPECT_EQ(probes->GetRealtimeProbeData()->count, 2);
    EXPECT_EQ(probes->GetRealtimeProbeData()->records, m_Manager->GetProbeOutput().data());
    EXPECT_TRUE(std::all_of(m_Manager->GetProbeOutput().begin(), m_Manager->GetProbeOutput().end(), [](float v) { return v == 0.0f; }));
    UpdateAndWait();
    ASSERT_NE(probes->GetRealtimeProbeData(), nullptr);
    EXPECT_EQ(probes->GetRealtimeProbeData()->count, 2);
    SphericalHarmonicsL2 sh;
    probes->GetProbeCoefficients(0, sh, 1.0f);
    EXPECT_GT(sh.GetCoefficient(0, 0), 0.0f); // lit by point 0's face
    m_Manager.reset();
    EXPECT_EQ(probes->GetRealtimeProbeData(), nullptr); // detached with the manager
}

// The frame takes the last published probe records while the worker gathers the next update's.
TEST_F(GIManagerTest, AFrameDoesNotWaitForAProbeGather)
{
    WriteSystem(Hash128(200, 0, 0, 0));
    MapSystems(1);
    LightProbes* probes = Make<LightProbes>();
    LightProbeData data;
    data.m_Positions.push_back(Vector3f(1, 0, 0));
    ASSERT_TRUE(probes->SetData(data, dynamic_array<StoredSphericalHarmonicsL2>(kMemTempAlloc)));
    m_Settings->SetLightProbes(probes);
    Light* sun = AddSun(1.0f);
    m_Manager->LoadGIFromFolder(m_Folder);
    UpdateAndWait();
    ASSERT_EQ(m_Manager->GetShownUpdate(), 1u);
    const float first = m_Manager->GetProbeOutput()[0];
    ASSERT_GT(first, 0.0f);

    std::mutex lock;
    std::condition_variable changed;
    bool reached = false, open = false;
    m_Manager->SetBeforeGatherForTests([&] {
        std::unique_lock<std::mutex> held(lock);
        reached = true;
        changed.notify_all();
        changed.wait(held, [&] { return open; });
    });
    sun->SetIntensity(2.0f);
    m_Manager->Update(); // update 2: its gather stops at the gate
    {
        std::unique_lock<std::mutex> held(lock);
        changed.wait(held, [&] { return reached; });
    }
    m_Manager->Update(); // returns while the gather is held, queuing update 3
    EXPECT_EQ(m_Manager->GetShownUpdate(), 1u);
    EXPECT_EQ(m_Manager->GetProbeOutput()[0], first);
    {
        std::lock_guard<std::mutex> held(lock);
        open = true;
        changed.notify_all();
    }
    m_Manager->CompleteUpdates();
    m_Manager->SetBeforeGatherForTests(nullptr);
    EXPECT_EQ(m_Manager->GetShownUpdate(), 3u);
    EXPECT_GT(m_Manager->GetProbeOutput()[0], first);
}

#include "Runtime/Textures/Texture2D.h"

// A renderer's emission colour set by code lights only its own points, in linear colour, and
// stays over what the meta pass found: two renderers share the system, the left texel (point 1)
// for the first, the right (point 0) for the second. The points are found by the renderer's
// rectangle of the system, or, when the material data names its materials, by the material's
// identity (the renderer's instance hash and the system's hash). With no light and two
// bounces, point 1 sends L and gets a quarter of a quarter back; point 0 gets half.
TEST_F(GIManagerTest, RendererEmissionLightsItsOwnPoints)
{
    for (const bool named : {false, true})
    {
        SCOPED_TRACE(named ? "named materials" : "renderer rectangles");
        m_Manager = std::make_unique<EnlightenRuntimeManager>();
        m_Manager->SetTexturesEnabled(false);
        WriteSystem(Hash128(200, 0, 0, 0));
        MapSystems(1);
        const Hash128 system(100, 0, 0, 0);
        EnlightenSceneMapping& m = m_Settings->GetEnlightenSceneMapping();
        const InstanceID left = 1001, right = 1003;
        std::vector<std::array<uint8_t, 32>> identities;
        for (const auto& [id, offset] : {std::pair<InstanceID, float>{left, 0.0f}, {right, 0.5f}})
        {
            EnlightenRendererInformation r;
            r.renderer = PPtr<Object>(id);
            r.dynamicLightmapSTInSystem = Vector4f(0.5f, 1.0f, offset, 0.0f);
            r.systemId = 0;
            r.instanceHash = Hash128(uint32_t(id), 7, 7, 7);
            m.m_Renderers.push_back(r);
            std::array<uint8_t, 32> identity;
            std::memcpy(identity.data(), r.instanceHash.u.bytes, 16);
            std::memcpy(identity.data() + 16, system.u.bytes, 16);
            identities.push_back(identity);
        }
        // Material 0 (the left renderer's) on point 1, material 1 on point 0.
        if (named)
            Write(Hash128(200, 0, 0, 0), "caw", MaterialData({1, 0}, 2, identities));
        m.m_Systems[0].rendererIndex = 0;
        m.m_Systems[0].rendererSize = 2;
        m.BuildRendererIndexMap();
        m_Manager->LoadGIFromFolder(m_Folder);
        EXPECT_FALSE(m_Manager->SetRendererEmissiveColor(1002, ColorRGBAf(1, 1, 1, 1))); // not mapped

        const float linearHalf = GammaToLinearSpace(0.5f);
        const struct
        {
            InstanceID renderer;
            ColorRGBAf color;
            float point0, point1; // light leaving each point
        } steps[] = {
            {left, ColorRGBAf(0.5f, 0.5f, 0.5f, 1), 0.25f * linearHalf, 1.0625f * linearHalf},
            {right, ColorRGBAf(1, 1, 1, 1), 1.0625f + 0.25f * linearHalf, 1.0625f * linearHalf + 0.25f},
            {left, ColorRGBAf(0, 0, 0, 1), 1.0625f, 0.25f},
        };
        for (const auto& step : steps)
        {
            ASSERT_TRUE(m_Manager->SetRendererEmissiveColor(step.renderer, step.color));
            EXPECT_EQ(m_Manager->GetAlbedoQueueSize(), named ? 1u : 0u); // named: sent with the next update
            UpdateAndWait();
            EXPECT_EQ(m_Manager->GetAlbedoQueueSize(), 0u);
            const std::vector<ColorRGBAf> points = m_Manager->GetInputLightingDebugPoints(system);
            ASSERT_EQ(points.size(), 2u);
            EXPECT_NEAR(points[0].r, step.point0, 1e-4f) << step.renderer;
            EXPECT_NEAR(points[1].g, step.point1, 1e-4f) << step.renderer;
        }
        // Colours animated while the solver is held: each frame queues its change and goes on;
        // the solver takes them in order.
        WorkerGate gate;
        gate.Hold(*m_Manager->GetUpdateManager());
        const uint64_t updates = m_Manager->GetUpdateCount();
        ASSERT_TRUE(m_Manager->SetRendererEmissiveColor(left, ColorRGBAf(0.5f, 0.5f, 0.5f, 1)));
        m_Manager->Update();
        ASSERT_TRUE(m_Manager->SetRendererEmissiveColor(right, ColorRGBAf(0, 0, 0, 1)));
        m_Manager->Update();
        EXPECT_EQ(m_Manager->GetUpdateCount(), updates + 2);
        gate.Open();
        m_Manager->CompleteUpdates();
        const std::vector<ColorRGBAf> points = m_Manager->GetInputLightingDebugPoints(system);
        ASSERT_EQ(points.size(), 2u);
        EXPECT_NEAR(points[0].r, steps[0].point0, 1e-4f);
        EXPECT_NEAR(points[1].g, steps[0].point1, 1e-4f);
        EXPECT_FALSE(LogContains("Failed"));
        Lightmapping::ClearMapping(m);
    }
}

// Debug pictures: the lit points laid out w = int(sqrt(count)) wide, the atlas region, and
// keys that move with each solve.
TEST_F(GIManagerTest, DebugPicturesOfASystem)
{
    WriteSystem(Hash128(200, 0, 0, 0));
    MapSystems(1);
    AddSun(1.0f);
    m_Manager->LoadGIFromFolder(m_Folder);
    const Hash128 system(100, 0, 0, 0);
    const Hash128 before = m_Manager->ComputeDebugTextureKey(system, 3);
    UpdateAndWait();
    EXPECT_NE(m_Manager->ComputeDebugTextureKey(system, 3), before);

    int w = 0, h = 0;
    ASSERT_TRUE(m_Manager->GetDebugTextureSize(system, 7, w, h));
    EXPECT_EQ(w, 1); // two points
    EXPECT_EQ(h, 3);
    std::vector<uint8_t> pixels(size_t(w * h) * 4, 0xCD);
    ASSERT_TRUE(m_Manager->FillDebugTexturePixels(system, 7, pixels.data(), w * h));
    EXPECT_EQ(pixels[0], int(0.5f * (1.0f + 0.0625f) * 255.0f + 0.5f)); // albedo x (sun + what comes back)
    EXPECT_EQ(pixels[3], 255);
    EXPECT_EQ(pixels[8 + 3], 0); // the texel past the points stays empty
    EXPECT_EQ(m_Manager->GetInputPointCount(system), 2);
    EXPECT_EQ(m_Manager->GetInputPointCount(Hash128(9, 9, 9, 9)), -1);
    const std::vector<ColorRGBAf> points = m_Manager->GetInputLightingDebugPoints(system);
    ASSERT_EQ(points.size(), 2u);
    EXPECT_NEAR(points[0].r, 0.5f * (1.0f + 0.0625f), 1e-4f);
    EXPECT_EQ(points[1].a, 1.0f);
    EXPECT_TRUE(m_Manager->GetInputLightingDebugPoints(Hash128(9, 9, 9, 9)).empty());

    Texture2D* atlas = m_Manager->CreateDebugTexture(system, 3);
    ASSERT_NE(atlas, nullptr);
    m_Created.push_back(atlas->GetInstanceID());
    EXPECT_EQ(atlas->GetDataWidth(), 2);
    EXPECT_STREQ(atlas->GetName(), "Zavel GI textype:3 (2x1)");
    // Directionality: each point's indirect light comes all from the other point, along x (the
    // core shows point 1 in texel 0 and point 0 in texel 1).
    Texture2D* directions = m_Manager->CreateDebugTexture(system, 4);
    ASSERT_NE(directions, nullptr);
    m_Created.push_back(directions->GetInstanceID());
    EXPECT_STREQ(directions->GetName(), "Zavel GI textype:4 (2x1)");
    ASSERT_TRUE(m_Manager->FillDebugTexturePixels(system, 4, pixels.data(), 2));
    EXPECT_EQ(std::vector<int>(pixels.begin(), pixels.begin() + 8), (std::vector<int>{0, 128, 128, 255, 255, 128, 128, 255}));
    for (int type : {0, 5, 6})
        EXPECT_EQ(m_Manager->CreateDebugTexture(system, type), nullptr) << type;
    EXPECT_EQ(m_Manager->CreateDebugTexture(Hash128(9, 9, 9, 9), 3), nullptr);
}

// A system left without its atlas place (its atlas was in use at another size) has no atlas
// picture: its offsets do not address the record that is there.
TEST_F(GIManagerTest, ASystemWithoutItsAtlasPlaceHasNoAtlasPicture)
{
    WriteSystem(Hash128(200, 0, 0, 0));
    WriteSystem(Hash128(201, 0, 0, 0));
    MapSystems(1);
    m_Manager->LoadGIFromFolder(m_Folder);
    MapSystems(2, 8);
    m_Settings->GetEnlightenSceneMapping().m_Systems[1].atlasOffsetY = 7;
    m_Manager->LoadGIFromFolder(m_Folder);
    ASSERT_TRUE(LogContains("changed size from 4 to 8"));
    const Hash128 homeless(101, 0, 0, 0);
    ASSERT_NE(m_Manager->GetAtlasedSystem(homeless), nullptr);
    ASSERT_EQ(m_Manager->GetAtlasedSystem(homeless)->GetAtlasRecord(), nullptr);
    std::vector<uint8_t> pixels(2 * 4);
    for (int type : {3, 4})
    {
        EXPECT_FALSE(m_Manager->FillDebugTexturePixels(homeless, type, pixels.data(), 2)) << type;
        EXPECT_EQ(m_Manager->CreateDebugTexture(homeless, type), nullptr) << type;
    }
    Lightmapping::ClearMapping(m_Settings->GetEnlightenSceneMapping());
    m_Manager->LoadGIFromFolder(std::string());
    m_Manager->Update();
}

// The overlay's picture of its target's system is made once per change of what it shows: drawn
// again with the same key it keeps its texture; after a solve it makes a new one and destroys
// the old. Without a target (the state it starts in) nothing happens at all.
TEST_F(GIManagerTest, DebugOverlayRemakesItsPictureOnlyWhenTheKeyChanges)
{
    WriteSystem(Hash128(200, 0, 0, 0));
    MapSystems(1);
    Light* sun = AddSun(1.0f);
    m_Manager->LoadGIFromFolder(m_Folder);
    RecordingGfxDevice device;
    struct CurrentDevice
    {
        explicit CurrentDevice(GfxDevice* d) { SetGfxDevice(d); }
        ~CurrentDevice() { SetGfxDevice(nullptr); }
    } current(&device);
    const Rectf screen(0, 0, 320, 200);

    GIDebugOverlayState state;
    EXPECT_EQ(state.target, 0);
    EXPECT_EQ(state.textureType, 3);
    EXPECT_FALSE(state.autoAdvance);
    EXPECT_FALSE(RenderGIDebugOverlay(state, *m_Manager, device, m_Settings->GetEnlightenSceneMapping(), screen, 100.0));
    EXPECT_EQ(state.debugTexture, 0);
    EXPECT_TRUE(device.log.empty());

    // A target that is neither renderer nor terrain: only the picture, and no shaders here.
    state.target = sun->GetInstanceID();
    state.systemHash = Hash128(100, 0, 0, 0);
    UpdateAndWait();
    RenderGIDebugOverlay(state, *m_Manager, device, m_Settings->GetEnlightenSceneMapping(), screen, 100.0);
    const int32_t first = state.debugTexture;
    ASSERT_NE(first, 0);
    RenderGIDebugOverlay(state, *m_Manager, device, m_Settings->GetEnlightenSceneMapping(), screen, 101.0);
    EXPECT_EQ(state.debugTexture, first);
    sun->SetIntensity(2.0f);
    UpdateAndWait();
    RenderGIDebugOverlay(state, *m_Manager, device, m_Settings->GetEnlightenSceneMapping(), screen, 102.0);
    EXPECT_NE(state.debugTexture, first);
    EXPECT_EQ(Object::FindLiveObjectLocked(first), nullptr) << "the old picture is destroyed";
    EXPECT_TRUE(device.draws.empty());
    if (Object* texture = Object::FindLiveObjectLocked(state.debugTexture))
        Object::DestroyAndFree(texture);
}

// The sky is captured when its hash moves and only then: a flat grey sky fills every texel
// with the linear grey; intensity 0 takes the sky away once; baked environment lighting turned
// off while the environment mode is not real time brings the real-time sky back.
TEST_F(GIManagerTest, EnvironmentIsSyncedWhenItsHashMoves)
{
    WriteSystem(Hash128(200, 0, 0, 0));
    MapSystems(1);
    RenderSettings* settings = Make<RenderSettings>();
    settings->m_AmbientMode = 3;
    settings->SetAmbientSkyColor(ColorRGBAf(0.5f, 0.5f, 0.5f, 1));
    settings->m_AmbientIntensity = 1.0f;
    GetManagerRegistry().Set(kRenderSettingsSlot, settings);
    EXPECT_EQ(m_Manager->GetStoredEnvironmentHash(), Hash128());
    m_Manager->LoadGIFromFolder(m_Folder);
    UpdateAndWait();
    EXPECT_EQ(m_Manager->GetStoredEnvironmentHash(), m_Manager->GetEnvironmentHash());
    ASSERT_TRUE(m_Manager->HasEnvironment());
    const std::vector<float>& sky = m_Manager->GetEnvironmentBuffer();
    ASSERT_EQ(sky.size(), size_t(6 * 8 * 8 * 4));
    for (size_t t = 0; t < sky.size(); t += 4)
    {
        ASSERT_NEAR(sky[t], 0.21404114f, 1e-6f) << t;
        ASSERT_EQ(sky[t + 3], 1.0f) << t;
    }
    const uint32_t syncs = m_Manager->GetEnvironmentSyncCount();
    UpdateAndWait();
    EXPECT_EQ(m_Manager->GetEnvironmentSyncCount(), syncs); // nothing moved

    settings->m_AmbientIntensity = 0.0f;
    UpdateAndWait();
    UpdateAndWait();
    EXPECT_EQ(m_Manager->GetEnvironmentHash(), Hash128());
    EXPECT_FALSE(m_Manager->HasEnvironment());
    EXPECT_EQ(m_Manager->GetEnvironmentSyncCount(), syncs + 1);
    const std::vector<float>* atlas = m_Manager->GetAtlasPixels(Hash128(0xA7, 0, 0, 0));
    ASSERT_NE(atlas, nullptr);
    EXPECT_EQ((*atlas)[0], 0.0f); // no sky, no light

    settings->m_AmbientIntensity = 1.0f;
    GISettings& gi = m_Settings->GetGISettings();
    gi.m_EnvironmentLightingMode = 1;
    gi.m_EnableBakedLightmaps = true;
    UpdateAndWait();
    EXPECT_FALSE(m_Manager->HasEnvironment()); // baked into lightmaps
    gi.m_EnableBakedLightmaps = false;
    UpdateAndWait();
    EXPECT_TRUE(m_Manager->HasEnvironment());
    EXPECT_GT((*atlas)[0], 0.0f);

    // A new load sends the sky again even though it did not change.
    const uint32_t beforeLoad = m_Manager->GetEnvironmentSyncCount();
    m_Manager->LoadGIFromFolder(std::string());
    UpdateAndWait();
    EXPECT_EQ(m_Manager->GetEnvironmentSyncCount(), beforeLoad + 1);
    GetManagerRegistry().Set(kRenderSettingsSlot, nullptr);
}

// The environment hash changes with what the solver's sky shows and with nothing else.
TEST_F(GIManagerTest, EnvironmentHashFollowsWhatTheSkyShows)
{
    RenderSettings* settings = Make<RenderSettings>();
    auto setUp = [settings](int mode, const ColorRGBAf& sky, const ColorRGBAf& equator, float intensity) {
        settings->m_AmbientMode = mode;
        settings->m_AmbientSkyColor = sky;
        settings->m_AmbientEquatorColor = equator;
        settings->m_AmbientGroundColor = ColorRGBAf(0.1f, 0.1f, 0.1f, 1);
        settings->m_AmbientIntensity = intensity;
    };
    const ColorRGBAf blue(0.2f, 0.4f, 0.8f, 1), grey(0.5f, 0.5f, 0.5f, 1), black(0, 0, 0, 1);
    auto hash = [&](int mode, const ColorRGBAf& sky, const ColorRGBAf& equator, float intensity, bool linear) {
        setUp(mode, sky, equator, intensity);
        return ComputeEnvironmentHash(settings, linear);
    };

    EXPECT_EQ(ComputeEnvironmentHash(nullptr, true), Hash128());
    EXPECT_EQ(hash(3, blue, grey, 0.0f, true), Hash128());
    EXPECT_EQ(hash(3, blue, grey, -1.0f, true), Hash128());

    const struct
    {
        const char* what;
        Hash128 a, b;
        bool equal;
    } cases[] = {
        {"flat: the equator is not seen", hash(3, blue, grey, 1, true), hash(3, blue, black, 1, true), true},
        {"flat: the sky colour", hash(3, blue, grey, 1, true), hash(3, grey, grey, 1, true), false},
        {"flat: the colour space", hash(3, blue, grey, 1, true), hash(3, blue, grey, 1, false), false},
        {"flat black: no colour, so no colour space", hash(3, black, grey, 1, true), hash(3, black, grey, 1, false), true},
        {"flat black: the intensity still counts", hash(3, black, grey, 1, true), hash(3, black, grey, 2, true), false},
        {"skybox without a sky material is flat", hash(0, blue, grey, 1, true), hash(3, blue, grey, 1, true), true},
        {"gradient: the equator", hash(1, blue, grey, 1, true), hash(1, blue, black, 1, true), false},
        {"gradient against flat", hash(1, blue, grey, 1, true), hash(3, blue, grey, 1, true), false},
        {"the same settings", hash(1, blue, grey, 1.5f, false), hash(1, blue, grey, 1.5f, false), true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.a == c.b, c.equal) << c.what;

    // A gradient sees its ground too.
    setUp(1, blue, grey, 1);
    const Hash128 before = ComputeEnvironmentHash(settings, true);
    settings->m_AmbientGroundColor = blue;
    EXPECT_NE(ComputeEnvironmentHash(settings, true), before);
    // A black flat sky leaves the intensity and the closing constant, chained from zero.
    Hash128 expected;
    expected.AppendValue(1.0f);
    expected.AppendValue(uint32_t(0x0C02C18Au));
    EXPECT_EQ(hash(3, black, grey, 1, true), expected);
}

// With a device the atlas becomes textures: uploaded when a solve wrote into them, and only then.
TEST_F(GIManagerTest, WrittenAtlasesAreUploadedOnce)
{
    DeviceScope scope;
    m_Manager->SetTexturesEnabled(true);
    WriteSystem(Hash128(200, 0, 0, 0));
    MapSystems(1);
    Light* sun = AddSun(1.0f);
    m_Manager->LoadGIFromFolder(m_Folder);
    // Made when the system joined the solver: the lighting manager's row names them from the
    // load on, black until the first solve is shown.
    Texture2D* made = m_Manager->GetSystemOutputTexture(Hash128(200, 0, 0, 0), 0);
    ASSERT_NE(made, nullptr);
    ASSERT_NE(m_Manager->GetSystemOutputTexture(Hash128(200, 0, 0, 0), 1), nullptr);
    ASSERT_NE(m_Manager->GetSystemOutputTexture(Hash128(200, 0, 0, 0), 2), nullptr);
    ASSERT_EQ(m_Settings->GetRealtimeTextureIDCount(), 1u);
    EXPECT_EQ(m_Settings->GetRealtimeLightmapTextureIDs(0).output, made->GetTextureID());
    UpdateAndWait();

    const GIAtlasRecord* record = m_Manager->GetAtlasRecord(Hash128(0xA7, 0, 0, 0));
    ASSERT_NE(record, nullptr);
    Texture2D* irradiance = m_Manager->GetSystemOutputTexture(Hash128(200, 0, 0, 0), 0);
    Texture2D* directions = m_Manager->GetSystemOutputTexture(Hash128(200, 0, 0, 0), 1);
    ASSERT_NE(irradiance, nullptr);
    ASSERT_NE(directions, nullptr);
    EXPECT_NE(irradiance, directions);
    EXPECT_EQ(irradiance->GetLightmapFormat(), 2); // RGBM
    EXPECT_EQ(irradiance->GetColorSpace(), 0);
    EXPECT_EQ(m_Manager->GetSystemOutputTexture(Hash128(201, 0, 0, 0), 0), nullptr);
    EXPECT_EQ(m_Manager->GetSystemOutputTexture(Hash128(200, 0, 0, 0), 3), nullptr);
    EXPECT_EQ(record->dirty[0].load(), 0);
    EXPECT_EQ(record->dirty[1].load(), 0);
    // Texture 2 holds the system's 2 x 1 RGBX picture (texel i = (i, 0, 0, 255)) at its place.
    Texture2D* normals = m_Manager->GetSystemOutputTexture(Hash128(200, 0, 0, 0), 2);
    ASSERT_NE(normals, nullptr);
    EXPECT_EQ(normals->GetName(), std::string("Zavel GI SystemTex Directionality"));
    std::vector<uint8_t> placed(4 * 4 * 4);
    ASSERT_TRUE(normals->GetPixels32(0, placed.data(), int(placed.size())));
    EXPECT_EQ(std::vector<uint8_t>(placed.begin(), placed.begin() + 12),
              (std::vector<uint8_t>{0, 0, 0, 255, 1, 0, 0, 255, 0, 0, 0, 0}));
    EXPECT_EQ(m_Settings->GetRealtimeLightmapTextureIDs(0).normal, normals->GetTextureID());
    // Texel 0 shows point 1 at 0.25: RGBM with range 5.
    std::vector<uint8_t> rgba(4 * 4 * 4);
    ASSERT_TRUE(irradiance->GetPixels32(0, rgba.data(), int(rgba.size())));
    EXPECT_NEAR(rgba[0] / 255.0f * rgba[3] / 255.0f * 5.0f, 0.25f, 0.01f);
    ASSERT_EQ(m_Settings->GetRealtimeTextureIDCount(), 1u);
    EXPECT_EQ(m_Settings->GetRealtimeLightmapTextureIDs(0).output, irradiance->GetTextureID());
    EXPECT_EQ(m_Settings->GetRealtimeLightmapTextureIDs(0).directionality, directions->GetTextureID());

    // Each frame solves and uploads into the same textures; a change shows in them.
    EXPECT_EQ(irradiance, made);
    UpdateAndWait();
    EXPECT_EQ(m_Manager->GetUpdateCount(), 2u);
    sun->SetIntensity(2.0f);
    UpdateAndWait();
    EXPECT_EQ(m_Manager->GetUpdateCount(), 3u);
    EXPECT_EQ(m_Manager->GetSystemOutputTexture(Hash128(200, 0, 0, 0), 0), irradiance);
    EXPECT_EQ(record->dirty[0].load(), 0);
    ASSERT_TRUE(irradiance->GetPixels32(0, rgba.data(), int(rgba.size())));
    EXPECT_NEAR(rgba[0] / 255.0f * rgba[3] / 255.0f * 5.0f, 0.25f * std::pow(2.0f, 2.2f), 0.03f);

    m_Manager.reset(); // its textures go while the device is there
}

// The indirect output scale sent to the solver scales the irradiance renderers sample (the
// atlas as solved keeps its values); a new scale uploads again. A re-made update manager takes
// the CPU share of the moment.
TEST_F(GIManagerTest, TheIndirectOutputScaleScalesTheUploadedIrradiance)
{
    DeviceScope scope;
    m_Manager->SetTexturesEnabled(true);
    WriteSystem(Hash128(200, 0, 0, 0));
    MapSystems(1);
    AddSun(1.0f);
    m_Settings->GetGISettings().m_IndirectOutputScale = 2.0f;
    m_Manager->LoadGIFromFolder(m_Folder);
    UpdateAndWait();
    auto texel0 = [&] {
        std::vector<uint8_t> rgba(4 * 4 * 4);
        Texture2D* irradiance = m_Manager->GetSystemOutputTexture(Hash128(200, 0, 0, 0), 0);
        EXPECT_TRUE(irradiance != nullptr && irradiance->GetPixels32(0, rgba.data(), int(rgba.size())));
        return rgba[0] / 255.0f * rgba[3] / 255.0f * 5.0f;
    };
    EXPECT_NEAR(texel0(), 0.5f, 0.01f);
    EXPECT_NEAR((*m_Manager->GetAtlasPixels(Hash128(0xA7, 0, 0, 0)))[0], 0.25f, 1e-5f);
    m_Settings->GetGISettings().m_IndirectOutputScale = 0.5f;
    UpdateAndWait();
    EXPECT_NEAR(texel0(), 0.125f, 0.01f);

    const int processors = std::max(GetProcessorCount(), 1);
    m_Settings->SetRuntimeCPUUsage(100);
    m_Manager->RecreateUpdateManager();
    EXPECT_EQ(m_Manager->GetWorkerCount(), ComputeGIWorkerThreadCount(processors, 100.0f));
    m_Settings->SetRuntimeCPUUsage(25);

    m_Manager.reset(); // its textures go while the device is there
}

// The lighting manager's real-time texture table has one row per atlas of the mapping, in its
// order, and follows the mapping when a scene's atlases leave; an atlas whose system has no
// data gets black and one warning.
TEST_F(GIManagerTest, RealtimeTextureRowsFollowTheMappingsAtlases)
{
    DeviceScope scope;
    m_Manager->SetTexturesEnabled(true);
    WriteSystem(Hash128(200, 0, 0, 0));
    WriteSystem(Hash128(201, 0, 0, 0));
    // Atlases 0xA0 + i, each holding system i; system 2 has no data files.
    auto map = [&](const std::vector<int>& systems) {
        EnlightenSceneMapping& m = m_Settings->GetEnlightenSceneMapping();
        Lightmapping::ClearMapping(m);
        for (int i : systems)
        {
            EnlightenSystemAtlasInformation atlas;
            atlas.atlasSize = 4;
            atlas.atlasHash = Hash128(0xA0 + i, 0, 0, 0);
            atlas.firstSystemId = int32_t(m.m_Systems.size());
            EnlightenSystemInformation s;
            s.inputSystemHash = Hash128(100 + i, 0, 0, 0);
            s.radiositySystemHash = Hash128(200 + i, 0, 0, 0);
            s.atlasIndex = int32_t(m.m_SystemAtlases.size());
            m.m_SystemAtlases.push_back(atlas);
            m.m_Systems.push_back(s);
        }
    };
    auto missingWarnings = [] {
        std::lock_guard<std::mutex> lock(s_LogLock);
        return std::count_if(s_Log.begin(), s_Log.end(),
                             [](const std::string& m) { return m.find("GI output for inputsystem: ") != std::string::npos; });
    };
    map({0, 1, 2});
    Light* sun = AddSun(1.0f);
    m_Manager->LoadGIFromFolder(m_Folder);
    UpdateAndWait();
    ASSERT_EQ(m_Settings->GetRealtimeTextureIDCount(), 3u);
    for (int i = 0; i < 2; ++i)
    {
        Texture2D* irradiance = m_Manager->GetSystemOutputTexture(Hash128(200 + i, 0, 0, 0), 0);
        ASSERT_NE(irradiance, nullptr) << i;
        EXPECT_EQ(m_Settings->GetRealtimeLightmapTextureIDs(uint32_t(i)).output, irradiance->GetTextureID()) << i;
    }
    EXPECT_EQ(m_Settings->GetRealtimeLightmapTextureIDs(2).output, GetTextureIDOrBlack(nullptr));
    EXPECT_EQ(missingWarnings(), 1);
    EXPECT_TRUE(LogContains("GI output for inputsystem: " + Hash128(102, 0, 0, 0).ToString() + " (" + Hash128(202, 0, 0, 0).ToString() +
                            ") is missing."));
    sun->SetIntensity(2.0f);
    UpdateAndWait();
    EXPECT_EQ(missingWarnings(), 1) << "reported once per atlas";

    // The first scene's atlas leaves: system 1's atlas is row 0 at once.
    map({1});
    m_Manager->LoadGIFromFolder(std::string());
    ASSERT_EQ(m_Settings->GetRealtimeTextureIDCount(), 1u);
    EXPECT_EQ(m_Settings->GetRealtimeLightmapTextureIDs(0).output,
              m_Manager->GetSystemOutputTexture(Hash128(201, 0, 0, 0), 0)->GetTextureID());

    m_Manager.reset(); // its textures go while the device is there
}

// GI textures by type: RGBM ones linear with lightmap format 2, per-point pictures point
// filtered, all zeroed and hidden; sizes the solver could not have are refused.
TEST_F(GIManagerTest, GITexturesAreSetUpByType)
{
    DeviceScope scope;
    const struct
    {
        int type;
        int lightmapFormat, colorSpace, filter;
    } cases[] = {{0, 0, 1, 0}, {1, 0, 1, 0}, {2, 2, 0, 0}, {3, 2, 0, 1}, {4, 0, 1, 1}, {7, 0, 1, 0}};
    for (const auto& c : cases)
    {
        Texture2D* texture = CreateGITexture(3, 2, c.type, "Zavel GI test");
        ASSERT_NE(texture, nullptr) << c.type;
        // Destroyed while its device is there.
        std::unique_ptr<Texture2D, void (*)(Texture2D*)> owned(texture, [](Texture2D* t) {
            t->CleanupBeforeDelete();
            Object::DestroyAndFree(t);
        });
        EXPECT_EQ(texture->GetLightmapFormat(), c.lightmapFormat) << c.type;
        EXPECT_EQ(texture->GetColorSpace(), c.colorSpace) << c.type;
        EXPECT_EQ(texture->GetSettings().m_FilterMode, c.filter) << c.type;
        EXPECT_EQ(texture->GetHideFlags(), 61) << c.type;
        EXPECT_EQ(texture->GetDataWidth(), 3) << c.type;
        EXPECT_EQ(texture->GetDataHeight(), 2) << c.type;
        std::vector<uint8_t> rgba(3 * 2 * 4, 0xFF);
        ASSERT_TRUE(texture->GetPixels32(0, rgba.data(), int(rgba.size()))) << c.type;
        EXPECT_TRUE(std::all_of(rgba.begin(), rgba.end(), [](uint8_t v) { return v == 0; })) << c.type;
    }
    for (const auto& size : {std::pair<int, int>{0, 4}, {4, -1}, {1 << 20, 4}})
        EXPECT_EQ(CreateGITexture(size.first, size.second, 3, "bad"), nullptr) << size.first << "x" << size.second;
}

// Made without a device (tools): the type's lightmap format and colour space are stored all the
// same, and the pixels are zeroed; only the upload waits for a device.
TEST_F(GIManagerTest, GITexturesMadeWithoutADeviceKeepTheirFormat)
{
    ASSERT_FALSE(IsGfxDevice());
    for (const int type : {2, 3, 4})
    {
        Texture2D* texture = CreateGITexture(3, 2, type, "Zavel GI test");
        ASSERT_NE(texture, nullptr) << type;
        std::unique_ptr<Texture2D, void (*)(Texture2D*)> owned(texture, [](Texture2D* t) {
            t->CleanupBeforeDelete();
            Object::DestroyAndFree(t);
        });
        EXPECT_EQ(texture->GetLightmapFormat(), type == 4 ? 0 : 2) << type;
        EXPECT_EQ(texture->GetColorSpace(), type == 4 ? 1 : 0) << type;
        EXPECT_FALSE(texture->IsUploaded()) << type;
        std::vector<uint8_t> rgba(3 * 2 * 4, 0xFF);
        ASSERT_TRUE(texture->GetPixels32(0, rgba.data(), int(rgba.size()))) << type;
        EXPECT_TRUE(std::all_of(rgba.begin(), rgba.end(), [](uint8_t v) { return v == 0; })) << type;
    }
}

// A system that starts a terrain's 2 x 2 chunk grid shows the whole grid: the atlas pictures
// read the chunks' shared-border region ((2 (w - 1) + 1) x (2 (h - 1) + 1)); the others put each
// chunk's picture at its column j mod 2 and row j div 2.
TEST_F(GIManagerTest, TerrainChunkGridsShowAsOnePicture)
{
    for (int i = 0; i < 4; ++i)
        WriteSystem(Hash128(200 + i, 0, 0, 0), {0, 0.1f * float(i + 1), 0.1f * float(i + 1), 0});
    MapSystems(4);
    EnlightenSceneMapping& m = m_Settings->GetEnlightenSceneMapping();
    GameObject* terrain = Make<GameObject>();
    for (int i = 0; i < 4; ++i)
    {
        m.m_Systems[size_t(i)].rendererIndex = uint32_t(i);
        m.m_Systems[size_t(i)].rendererSize = 1;
        EnlightenRendererInformation r;
        r.renderer = PPtr<Object>(terrain);
        r.systemId = i;
        m.m_Renderers.push_back(r);
    }
    EnlightenTerrainChunksInformation grid;
    grid.firstSystemId = 0;
    grid.numChunksInX = 2;
    grid.numChunksInY = 2;
    m.m_TerrainChunks.push_back(grid);
    m.BuildRendererIndexMap();
    AddSun(1.0f);
    m_Manager->LoadGIFromFolder(m_Folder);
    m_Manager->Update();

    Texture2D* atlas = m_Manager->CreateDebugTexture(Hash128(100, 0, 0, 0), 3);
    ASSERT_NE(atlas, nullptr);
    m_Created.push_back(atlas->GetInstanceID());
    EXPECT_STREQ(atlas->GetName(), "Zavel GI textype:3 (3x1)");
    // The grid picture reads what the atlas textures show, not the pixels the solver is still
    // writing: scribbling over those changes nothing.
    std::vector<uint8_t> shown(3 * 4);
    ASSERT_TRUE(atlas->GetPixels32(0, shown.data(), int(shown.size())));
    GIAtlasRecord* record = const_cast<GIAtlasRecord*>(m_Manager->GetAtlasRecord(Hash128(0xA7, 0, 0, 0)));
    ASSERT_NE(record, nullptr);
    m_Manager->GetUpdateManager()->Flush(); // the solver is done with them before the test writes
    std::fill(record->pixels[GIAtlasRecord::kIrradiance].begin(), record->pixels[GIAtlasRecord::kIrradiance].end(), 0.75f);
    Texture2D* again = m_Manager->CreateDebugTexture(Hash128(100, 0, 0, 0), 3);
    ASSERT_NE(again, nullptr);
    m_Created.push_back(again->GetInstanceID());
    std::vector<uint8_t> reread(3 * 4);
    ASSERT_TRUE(again->GetPixels32(0, reread.data(), int(reread.size())));
    EXPECT_EQ(reread, shown);

    Texture2D* points = m_Manager->CreateDebugTexture(Hash128(100, 0, 0, 0), 7);
    ASSERT_NE(points, nullptr);
    m_Created.push_back(points->GetInstanceID());
    ASSERT_EQ(points->GetDataWidth(), 2); // chunks of 1 x 3
    ASSERT_EQ(points->GetDataHeight(), 6);
    std::vector<uint8_t> all(2 * 6 * 4);
    ASSERT_TRUE(points->GetPixels32(0, all.data(), int(all.size())));
    for (int j = 0; j < 4; ++j)
    {
        std::vector<uint8_t> chunk(3 * 4);
        ASSERT_TRUE(m_Manager->FillDebugTexturePixels(Hash128(100 + j, 0, 0, 0), 7, chunk.data(), 3));
        for (int y = 0; y < 3; ++y)
            for (int c = 0; c < 4; ++c)
                EXPECT_EQ(all[((size_t(j / 2) * 3 + size_t(y)) * 2 + size_t(j % 2)) * 4 + size_t(c)], chunk[size_t(y) * 4 + size_t(c)])
                    << "chunk " << j << " row " << y;
    }
    // A grid that names more chunk systems than the mapping holds gives no picture.
    m.m_TerrainChunks[0].numChunksInY = 3;
    EXPECT_EQ(m_Manager->CreateDebugTexture(Hash128(100, 0, 0, 0), 7), nullptr);
}

// The solver kit's memory is the GI label's while the process's manager lives, and the C
// library's again after it. Labels have allocators of their own only once memory is active.
TEST_F(GIManagerTest, TheKitAllocatesUnderTheGILabelWhileTheProcessManagerLives)
{
    MemoryManager& memory = GetMemoryManager();
    const bool wasActive = memory.IsActive();
    InitializeMemory();
    BaseAllocator* gi = memory.GetAllocator(kMemGI);
    ASSERT_NE(gi, nullptr);
    CreateGIManager();
    void* block = GISolver::Allocate(256);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 16, 0u);
    EXPECT_EQ(memory.FindOwningAllocator(block), gi);
    GISolver::Free(block);
    DestroyGIManager();
    void* plain = GISolver::Allocate(256);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(memory.FindOwningAllocator(plain), nullptr);
    GISolver::Free(plain);
    if (!wasActive)
        CleanupMemory();
}

/*
 * Writes a small playable Data folder and drives the player through it with repeatable time and
 * random numbers. WriteDataFolder brings up the managed runtime, builds the source objects in
 * memory and serializes them into four files. StartPlayer installs the test clock, options and
 * shell hooks through PrepareRun before it enters the engine, and RunFrames then moves the clock
 * and runs the frames. The managed Taxi callbacks add what they see to the shared g_Tally, which
 * Summary prints with the time manager's clocks, so two runs can be compared as text.
 */
#include "Runtime/Player/Tests/CorePlayerData.h"

#include <pthread.h>

#include <filesystem>
#include <sstream>

#include "Platform/Vantix/Tests/StackScrub.h"
#include "Platform/Vantix/VantixApi.h"
#include "Platform/Vantix/VantixRuntime.h"
#include "Runtime/Core/Utilities/EngineRandom.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Graphics/GraphicsSettings.h"
#include "Runtime/Loading/PlayerSettings.h"
#include "Runtime/Loading/PreloadData.h"
#include "Runtime/Loading/RuntimeInitializeOnLoadManager.h"
#include "Runtime/Objects/ClassRegistry.h"
#include "Runtime/Objects/GameManager.h"
#include "Runtime/Objects/GameObject.h"
#include "Runtime/Objects/Transform.h"
#include "Runtime/EngineServices/BuildSettings.h"
#include "Runtime/Player/EngineEntryPoints.h"
#include "Runtime/EngineServices/PlayerClock.h"
#include "Runtime/Player/PlayerStartup.h"
#include "Runtime/EngineServices/TimeManager.h"
#include "Runtime/Scripting/CodeBehaviour.h"
#include "Runtime/Scripting/CodeScript.h"
#include "Runtime/Scripting/ScriptingManager.h"
#include "Runtime/Scripting/ScriptingModule.h"
#include "Runtime/Scripting/Startup/BuiltinRegistration.h"
#include "Runtime/Shaders/Shader.h"
#include "TestSupport/GfxDevice/RecordingGfxDevice.h"
#include "tools/ContentBuilder/Writer/ObjectFileSet.h"
#ifdef ZAVEL_PLAYER_DATA_ENGINE_API
#include "Managed/ZavelEngine/Core/Behaviour.h"
#include "Managed/ZavelEngine/ZavelEngineRegistration.h"
#endif

namespace PlayerCoreData
{
Tally g_Tally;
bool g_EmptyTaxis = false;
int g_ExitStatus = -1;
bool g_BatchMode = true;
int g_Frame = 0;
int g_Finalized = 0;
bool g_FinalizedOffMainThread = false;
// Has to be set before the first Wreck is created, since Wreck::Finalize compares its own thread
// with it.
pthread_t g_GarbageThread;
}

// ---- managed classes: the engine's base classes the bridge looks for, and the game's taxi ----
// Built with ZAVEL_PLAYER_DATA_ENGINE_API, the taxi stands on the managed engine API the program
// registers (every class the bridge looks up is there); without it, on the few base classes
// below, which keep the tests' runtime small.
namespace PlayerCoreManaged
{
using PlayerCoreData::g_Tally;
#ifdef ZAVEL_PLAYER_DATA_ENGINE_API
using CodeBehaviour = ZavelEngine::CodeBehaviour;
#else
// Declares no fields of its own: the two that are registered further down live in the wrapper
// base.
struct EngineObject : Vantix::EngineObjectWrapper { VANTIX_OBJECT(EngineObject); };
struct Component : EngineObject { VANTIX_OBJECT(Component); };
struct Behaviour : Component { VANTIX_OBJECT(Behaviour); };
struct CodeBehaviour : Behaviour { VANTIX_OBJECT(CodeBehaviour); };
struct ScriptableObject : EngineObject { VANTIX_OBJECT(ScriptableObject); };
struct GameObject : EngineObject { VANTIX_OBJECT(GameObject); };
struct Transform : Component { VANTIX_OBJECT(Transform); };
#endif


// The instances share one tally, so the counts are sums: three taxis add 3 to updates in one
// frame.
struct Taxi : CodeBehaviour
{
    VANTIX_OBJECT(Taxi);
    // WriteDataFolder stores 1, 2, 3 and so on here, so the distance is right only if the values
    // survive the file. Three taxis add 6 times the delta time per frame.
    VANTIX_FIELD(int32_t, speed) = 1;
    void Update()
    {
        // Leaves before the random draw as well, so empty taxis do not advance the engine's
        // generator.
        if (PlayerCoreData::g_EmptyTaxis)
            return;
        ++g_Tally.updates;
        g_Tally.distance += (double)GetTimeManager().GetDeltaTime() * speed;
        // The engine's xorshift generator, as the managed Random would draw from it.
        EngineRandomState& r = GetEngineRandomState();
        // t has to be taken from x before the state words move down, because the next line
        // overwrites x.
        const uint32_t t = r.x ^ (r.x << 11);
        r.x = r.y; r.y = r.z; r.z = r.w;
        // r.w still holds the old value here, which z has just received; the new word is mixed
        // from it and t.
        r.w = r.w ^ (r.w >> 19) ^ t ^ (t >> 8);
        // Multiplying first makes the result depend on the order of the draws: 5 then 7 gives 5 *
        // 31 + 7 = 162, 7 then 5 gives 222. Overflow simply wraps, as the type is unsigned.
        g_Tally.randomMix = g_Tally.randomMix * 31 + r.w;
    }
    void FixedUpdate() { ++g_Tally.fixedUpdates; }
    // One callback reports both directions, and the argument picks the counter.
    void OnApplicationPause(bool paused) { ++(paused ? g_Tally.pauses : g_Tally.resumes); }
    void OnApplicationFocus(bool focused) { ++(focused ? g_Tally.focusGained : g_Tally.focusLost); }
    void OnApplicationQuit() { ++g_Tally.quits; }
};
// Garbage whose finalizer tells the test where it ran.
struct Wreck : System::Object
{
    VANTIX_OBJECT(Wreck);
    VANTIX_FIELD(int64_t, payload) = 0;
    void Finalize()
    {
        ++PlayerCoreData::g_Finalized;
        // pthread_t is opaque, so the threads are compared with pthread_equal. The flag is only
        // ever raised here, so one finalizer on another thread is enough to set it.
        if (!pthread_equal(pthread_self(), PlayerCoreData::g_GarbageThread))
            PlayerCoreData::g_FinalizedOffMainThread = true;
    }
};
} // namespace PlayerCoreManaged

using namespace PlayerCoreManaged;

#ifndef ZAVEL_PLAYER_DATA_ENGINE_API
// The managed name is "Object", unlike the C++ type's, and the name given here is the one a lookup
// by image, namespace and name has to use.
VANTIX_DEFINE(PlayerCoreManaged::EngineObject, System::Object, "ZavelEngine.dll", "ZavelEngine", "Object", Vantix::kTypePublic)
{
    // These fields are declared in the wrapper, not with VANTIX_FIELD, so they are registered by
    // their offsets there.
    b.Field<int32_t>("m_InstanceID", offsetof(Vantix::EngineObjectWrapper, m_InstanceID));
    b.Field<void*>("m_CachedPtr", offsetof(Vantix::EngineObjectWrapper, m_CachedPtr));
}
VANTIX_DEFINE(PlayerCoreManaged::Component, PlayerCoreManaged::EngineObject, "ZavelEngine.dll", "ZavelEngine", "Component", Vantix::kTypePublic) {}
VANTIX_DEFINE(PlayerCoreManaged::Behaviour, PlayerCoreManaged::Component, "ZavelEngine.dll", "ZavelEngine", "Behaviour", Vantix::kTypePublic) {}
VANTIX_DEFINE(PlayerCoreManaged::CodeBehaviour, PlayerCoreManaged::Behaviour, "ZavelEngine.dll", "ZavelEngine", "CodeBehaviour", Vantix::kTypePublic) {}
VANTIX_DEFINE(PlayerCoreManaged::ScriptableObject, PlayerCoreManaged::EngineObject, "ZavelEngine.dll", "ZavelEngine", "ScriptableObject", Vantix::kTypePublic) {}
VANTIX_DEFINE(PlayerCoreManaged::GameObject, PlayerCoreManaged::EngineObject, "ZavelEngine.dll", "ZavelEngine", "GameObject", Vantix::kTypePublic) {}
VANTIX_DEFINE(PlayerCoreManaged::Transform, PlayerCoreManaged::Component, "ZavelEngine.dll", "ZavelEngine", "Transform", Vantix::kTypePublic) {}
#endif
VANTIX_DEFINE(PlayerCoreManaged::Wreck, System::Object, "Assembly-CSharp.dll", "Game", "Wreck", Vantix::kTypePublic) {}
VANTIX_DEFINE(PlayerCoreManaged::Taxi, PlayerCoreManaged::CodeBehaviour, "Assembly-CSharp.dll", "Game", "Taxi", Vantix::kTypePublic)
{
    // Each callback Taxi declares has its line here; a new one needs the same.
    VANTIX_METHOD(Update);
    VANTIX_METHOD(FixedUpdate);
    VANTIX_METHOD(OnApplicationPause);
    VANTIX_METHOD(OnApplicationFocus);
    VANTIX_METHOD(OnApplicationQuit);
}

namespace
{
using namespace PlayerCoreData;

// Runs before the runtime starts, both when writing the data and when preparing a run, so that the
// classes are known by the time the engine looks for them.
void TouchManagedClasses()
{
#ifdef ZAVEL_PLAYER_DATA_ENGINE_API
    // The function-local static limits the registration to one per process, however often a run is
    // prepared.
    static const bool registered = [] {
        RegisterZavelEngineClasses();
        return true;
    }();
    (void)registered;
#else
    Vantix::ClassOf<PlayerCoreManaged::CodeBehaviour>();
    Vantix::ClassOf<PlayerCoreManaged::ScriptableObject>();
    Vantix::ClassOf<PlayerCoreManaged::GameObject>();
    Vantix::ClassOf<PlayerCoreManaged::Transform>();
#endif
    Vantix::ClassOf<PlayerCoreManaged::Taxi>();
}

// Source objects by (file, path id), written with the content writer's object set.
class DataWriter
{
public:
    // The values index the name table in FileName, so both must keep the same order.
    enum { kManagers = 0, kManagerAssets = 1, kLevel = 2, kShared = 3 };

    template<class T> T* Add(int file, int64_t pathID, Object* script = nullptr)
    {
        return static_cast<T*>(AddByClassID(T::kClassID, file, pathID, script));
    }
    // The object is placed first and filled in by the caller later, so its contents count as they
    // stand when Write is called, not when it is added.
    Object* AddByClassID(int classID, int file, int64_t pathID, Object* script = nullptr)
    {
        Object* o = ClassRegistry::CreateObject(classID, 0, kMemBaseObject, kCreateObjectDefault);
        o->SetDefaultValues();
        m_Set.Place(*o, FileName(file), pathID, script);
        return o;
    }
    bool Write(int file, const std::string& data)
    {
        std::string error;
        return m_Set.Write(FileName(file), data + "/" + FileName(file), &error);
    }

private:
    static const char* FileName(int file)
    {
        static const char* const names[] = {"globalgamemanagers", "globalgamemanagers.assets", "level0", "sharedassets0.assets"};
        return names[file];
    }
    ObjectFileSet m_Set;
};

// The jitter runs from 0 to 0.0024 s and starts over every seven frames. Most steps are 1/60 +
// 0.0004, about 0.0171 s; the one that wraps is 1/60 - 0.0024, about 0.0143 s. Time therefore
// still rises with each frame while the delta varies.
double FrameClock() { return g_Frame * (1.0 / 60.0) + (g_Frame % 7) * 0.0004; }
GfxDevice* MakeRecordingDevice(int) { return new RecordingGfxDevice(); }
// The device is detached before it is deleted, so the engine's current device does not point at
// freed memory.
void DestroyRecordingDevice()
{
    GfxDevice* device = GetUncheckedGfxDevice();
    SetGfxDevice(nullptr);
    delete device;
}
// Unlike a real exit this returns, so the start-up code carries on and StartPlayer has to look at
// the status after a stage.
void RecordExit(int status) { g_ExitStatus = status; }
} // namespace

std::string PlayerCoreData::WriteDataFolder(const std::string& app, int taxis, bool brokenBuildSettings, bool alwaysIncludedShader)
{
    const std::string data = app + "/Data";
    const std::string managed = data + "/Managed";
    std::filesystem::create_directories(managed);
    const char* images[] = {"ZavelEngine.dll", "Assembly-CSharp.dll"};
    // The manifest has to exist before the runtime is initialized from the same folder below.
    if (rt_write_managed_manifest(managed.c_str(), images, 2) != 1)
        return "manifest";

    TouchManagedClasses();
    InstallBuiltinRegistration();
    if (!InitializeScriptingRuntime(managed.c_str(), managed.c_str(), 0, nullptr))
        return "managed runtime";
    ClassRegistry::StaticInitialize();
    RegisterBuiltinClasses();
    InstallScriptingEngineHooks();

    DataWriter w;
    // A manager's path id is its slot plus one, so slot 0 is stored under id 1. The other managers
    // follow the same rule.
    PlayerSettings* settings = w.Add<PlayerSettings>(DataWriter::kManagers, kPlayerSettingsSlot + 1);
    settings->defaultScreenOrientation = 0;
    // The start-up managers this build has classes for, with their defaults.
    for (int slot : {kInputManagerSlot})
        if (GetManagerRegistry().classIDs[slot] != -1)
            w.AddByClassID(GetManagerRegistry().classIDs[slot], DataWriter::kManagers, slot + 1);
    // This manager is needed while writing, too: it is activated and registered at once, so that
    // the game's assembly names are in place before the scripts below are set up.
    CodeManager* code = w.Add<CodeManager>(DataWriter::kManagers, kCodeManagerSlot + 1);
    code->SetAssemblyNames({"ZavelEngine.dll", "Assembly-CSharp.dll"});
    code->PostLoadActivate(0);
    GetManagerRegistry().Set(kCodeManagerSlot, code);
    TimeManager* time = w.Add<TimeManager>(DataWriter::kManagers, kTimeManagerSlot + 1);
    // 0.025 s is one and a half frames at 60 per second, so some frames run a fixed step and
    // others none; fixed and dynamic updates can't be mistaken for each other.
    time->SetFixedDeltaTime(0.025f);
    // A second time manager takes the path id of the build settings, and the real ones move to 99.
    // They are still in the file, but not where their slot points.
    if (brokenBuildSettings)
        w.Add<TimeManager>(DataWriter::kManagers, kBuildSettingsSlot + 1);
    BuildSettings* build = w.Add<BuildSettings>(DataWriter::kManagers, brokenBuildSettings ? 99 : kBuildSettingsSlot + 1);
    build->scenes = {"Assets/City.unity"};
    build->version = "5.3.4f1";
    build->usesOnMouseEvents = false;
    build->graphicsAPIs = {16, 11};
    // A class id of -1 marks a slot without a class, which is left out. Without a graphics
    // settings class, alwaysIncludedShader therefore has no effect.
    for (int slot : {kGraphicsSettingsSlot, kQualitySettingsSlot})
        if (GetManagerRegistry().classIDs[slot] != -1)
        {
            Object* manager = w.AddByClassID(GetManagerRegistry().classIDs[slot], DataWriter::kManagers, slot + 1);
            if (alwaysIncludedShader && slot == kGraphicsSettingsSlot)
            {
                // Ids 1 and 2 of this file go to the preload data and the taxi script below, so
                // the shader takes 3.
                Shader* shader = w.Add<Shader>(DataWriter::kShared, 3);
                shader->SetScript("Shader \"Taxi/Always\" { SubShader { Pass { } } }", false);
                static_cast<GraphicsSettings*>(manager)->m_AlwaysIncludedShaders.push_back(PPtr<Shader>(shader));
            }
        }
    w.Add<RuntimeInitializeOnLoadManager>(DataWriter::kManagers, kRuntimeInitializeOnLoadManagerSlot + 1);

    PreloadData* globalPreload = w.Add<PreloadData>(DataWriter::kManagerAssets, 1);
    // Names the same class as taxiScript below but is a separate object in another file; the taxis
    // of the level use only the other one.
    CodeScript* meter = w.Add<CodeScript>(DataWriter::kManagerAssets, 2);
    meter->Init("", "Taxi", "Game", "Assembly-CSharp.dll", false);
    meter->PostLoadActivate(4);
    globalPreload->m_Assets.push_back(PPtr<Object>(meter));

    PreloadData* sharedPreload = w.Add<PreloadData>(DataWriter::kShared, 1);
    CodeScript* taxiScript = w.Add<CodeScript>(DataWriter::kShared, 2);
    taxiScript->Init("", "Taxi", "Game", "Assembly-CSharp.dll", false);
    taxiScript->PostLoadActivate(4);
    sharedPreload->m_Assets.push_back(PPtr<Object>(taxiScript));

    for (int k = 1; k <= taxis; ++k)
    {
        // Each taxi has a block of ten ids: taxi 3 gets 30 for the object, 31 for the transform
        // and 32 for the behaviour, clear of its neighbours.
        Zavel::GameObject* go = w.Add<Zavel::GameObject>(DataWriter::kLevel, 10 * k);
        go->SetName(("Taxi" + std::to_string(k)).c_str());
        ::Transform* t = w.Add<::Transform>(DataWriter::kLevel, 10 * k + 1);
        ::CodeBehaviour* b = w.Add<::CodeBehaviour>(DataWriter::kLevel, 10 * k + 2, taxiScript);
        go->AddComponentInternal(*t);
        go->AddComponentInternal(*b);
        go->SetSelfActiveInternal(true);
        // The script has to be set before the instance is asked for, as the behaviour learns its
        // managed class from it.
        b->SetScript(PPtr<CodeScript>(taxiScript));
        if (b->GetInstance() == nullptr)
            return "no taxi instance";
        // The cast is unchecked; it holds because the script names the class Taxi of the namespace
        // Game.
        reinterpret_cast<PlayerCoreManaged::Taxi*>(b->GetInstance())->speed = k;
    }
    // Written last, when all objects are filled and linked. The first file that fails stops the
    // rest.
    if (!w.Write(DataWriter::kManagers, data) || !w.Write(DataWriter::kManagerAssets, data) ||
        !w.Write(DataWriter::kShared, data) || !w.Write(DataWriter::kLevel, data))
        return "writing";
    return std::string();
}

void PlayerCoreData::PrepareRun()
{
    // g_BatchMode and g_EmptyTaxis are not reset here, so a caller sets them before the call and
    // they stay for later runs.
    TouchManagedClasses();
    g_Frame = 0;
    g_ExitStatus = -1;
    g_Tally = Tally();
    // Installed before start-up, with the frame at 0, so that the engine's time begins at 0.
    SetTimeSinceStartupSource(&FrameClock);
    PlayerStartupOptions options;
    options.batchMode = g_BatchMode;
    options.hasRandomSeed = true;
    // The fixed seed is what lets randomMix agree between two runs.
    options.randomSeed = 1234;
    SetPlayerStartupOptions(options);
    GetEngineShellHooks().createGfxDevice = &MakeRecordingDevice;
    GetEngineShellHooks().destroyGfxDevice = &DestroyRecordingDevice;
    GetEngineShellHooks().exitProcess = &RecordExit;
}

bool PlayerCoreData::StartPlayer(const std::string& app)
{
    PrepareRun();
    StartEngineNoGraphics(app.c_str());
    // Any status but -1 means the exit hook was called; the next stage must not run on an engine
    // that failed to start.
    if (g_ExitStatus != -1)
        return false;
    StartEngineGraphics();
    if (g_ExitStatus != -1)
        return false;
    LoadEngineFirstScene();
    return true;
}

void PlayerCoreData::RunFrames(int n)
{
    for (int i = 0; i < n; ++i)
    {
        // The clock moves before the frame, so the first frame reads 1/60 + 0.0004 s instead of 0.
        ++g_Frame;
        UpdateInputBeforeFrame();
        RunEngineFrame();
    }
}

std::string PlayerCoreData::Summary()
{
    TimeManager& t = GetTimeManager();
    std::ostringstream s;
    // 17 significant digits are enough to tell any two doubles apart, so equal text means equal
    // values.
    s.precision(17);
    s << g_Tally.updates << ' ' << g_Tally.fixedUpdates << ' ' << g_Tally.distance << ' ' << g_Tally.randomMix << ' '
      << t.GetCurTime() << ' ' << t.GetFrameCount() << ' ' << t.GetFixedTime();
    return s.str();
}

namespace
{
// In frames of their own, and with the stack scrubbed afterwards, so that no stale pointer on the
// (conservatively scanned) stack keeps a wreck alive.
__attribute__((noinline)) void MakeWrecks(int n)
{
    for (int i = 0; i < n; ++i)
        Vantix::New<PlayerCoreManaged::Wreck>();
}
}

void PlayerCoreData::MakeFinalizableGarbage(int n)
{
    g_GarbageThread = pthread_self();
    MakeWrecks(n);
    ScrubStack();
    Vantix::CollectGarbage();
    Vantix::CollectGarbage();
}

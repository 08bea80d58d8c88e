// Master data: the repository's data set loaded into records through the managed JSON binding,
// against parsing the same texts with nlohmann alone (the binding's overhead). Message bus: one
// broadcast to 1,000 engine game objects, against calling 1,000 callbacks from a vector.
#include <benchmark/benchmark.h>


#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <vector>

#include <nlohmann/json.hpp>

#include "Benchmarks/Support/BenchScripting.h"
#include "Game/Common/Singleton.h"
#include "Game/Core/MessageBus.h"
#include "Game/GameRegistration.h"
#include "Game/MasterData/MasterDataManager.h"
#include "Managed/ZavelEngine/ZavelEngineRegistration.h"
#include "Platform/Vantix/VantixApi.h"
#include "Platform/Vantix/VantixRoot.h"
#include "Platform/Vantix/VantixRuntime.h"
#include "Runtime/Core/Memory/MemoryManager.h"
#include "Runtime/Loading/LoadingModule.h"
#include "Runtime/Objects/ClassRegistry.h"
#include "Runtime/Objects/GameManager.h"
#include "Runtime/Objects/GameObject.h"
#include "Runtime/Objects/ObjectModule.h"
#include "Runtime/Objects/Transform.h"
#include "Runtime/Scripting/CodeBehaviour.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/Scripting/ScriptingManager.h"
#include "Runtime/Scripting/ScriptingModule.h"

using namespace Vantix;
namespace ZE = ZavelEngine;

namespace BenchGame
{
// Shared by all the receivers; the broadcast benchmark clears it before its loop and reads it
// afterwards.
int64_t s_Heard = 0;
struct Ear : ZE::CodeBehaviour
{
    VANTIX_OBJECT(Ear);
    // Found by its name: the broadcast sends the text "OnTick", so this name, its registration
    // below and that text must agree.
    void OnTick() { ++s_Heard; }
};

// The data set held in memory, so that only loading is measured.
struct HeldSource : Game::MasterDataSource
{
    VANTIX_OBJECT(HeldSource);
    // Folder name to a table that maps each file's stem to its text.
    VANTIX_FIELD((DictionaryRef<StringRef, Game::TextTable>), folders);
    VANTIX_OVERRIDE(Game::TextTable, LoadFolder, (StringRef folder))
    {
        Game::TextTable t;
        // An unknown folder gives an empty table, not null.
        return folders->TryGetValue(folder, t) ? t : New<Dictionary<StringRef, StringRef>>();
    }
};
} // namespace BenchGame
VANTIX_DEFINE(BenchGame::Ear, ZE::CodeBehaviour, "Assembly-CSharp.dll", "BenchGame", "Ear", kTypePublic) { VANTIX_METHOD(OnTick); }
VANTIX_DEFINE(BenchGame::HeldSource, Game::MasterDataSource, "Assembly-CSharp.dll", "BenchGame", "HeldSource", kTypePublic) {}

namespace
{
struct World
{
    std::vector<std::string> texts; // every document of the data set
    Root<BenchGame::HeldSource> source;

    World()
    {
        // The player runs with its allocators active (the general heap, not the start-up fallback).
        InitializeMemory();
        InitializeCore();
        AttachCurrentThread();
        RegisterZavelEngineClasses();
        RegisterGameClasses();
        RegisterManagedClass<BenchGame::Ear>();
        RegisterManagedClass<BenchGame::HeldSource>();
        // The queue calls below only collect classes; RegisterQueuedObjectModelClasses then
        // registers them, so a new queue call belongs before it.
        ClassRegistry::StaticInitialize();
        QueueObjectModelClassRegistrations();
        QueueScriptingClassRegistrations();
        QueueLoadingClassRegistrations();
        RegisterQueuedObjectModelClasses();
        StartBenchScripting();
        ActivateBenchScripts();

        Ref<BenchGame::HeldSource> held = New<BenchGame::HeldSource>();
        held->folders = New<Dictionary<StringRef, Game::TextTable>>();
        namespace fs = std::filesystem;
        for (const fs::directory_entry& folder : fs::directory_iterator(std::string(ZAVEL_SOURCE_DIR) + "/Content/Game/MasterData"))
        {
            Game::TextTable t = New<Dictionary<StringRef, StringRef>>();
            for (const fs::directory_entry& f : fs::directory_iterator(folder.path()))
            {
                std::ifstream in(f.path());
                std::stringstream s;
                s << in.rdbuf();
                texts.push_back(s.str());
                // The same text goes to both sides, texts for the bare parser and the table for
                // the binding, so both benchmarks work on equal input. The key drops the
                // extension: "market.json" becomes "market".
                t->Set(Str(f.path().stem().c_str()), Str(texts.back().c_str()));
            }
            held->folders->Set(Str(folder.path().filename().c_str()), t);
        }
        source.Set(held);
    }

    // Builds an active game object with a transform and one Ear behaviour. The script class is set
    // before the behaviour is attached, so the object receives it already bound to Ear.
    static GameObject* MakeReceiver()
    {
        auto* go = static_cast<GameObject*>(ClassRegistry::CreateObject(GameObject::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
        go->SetDefaultValues();
        auto* t = static_cast<Transform*>(ClassRegistry::CreateObject(Transform::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
        t->SetDefaultValues();
        go->AddComponentInternal(*t);
        go->SetSelfActiveInternal(true);
        go->PostLoadActivate(3);
        auto* b = static_cast<CodeBehaviour*>(ClassRegistry::CreateObject(CodeBehaviour::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
        b->SetDefaultValues();
        b->SetScriptingClass(ClassOf<BenchGame::Ear>(), nullptr);
        go->AttachComponent(*b);
        return go;
    }
};

World& TheWorld()
{
    // Created on first use and never deleted, so its destructor does not run at program exit.
    static World* world = new World();
    return *world;
}

void BM_MasterDataLoadThroughBinding(benchmark::State& state)
{
    World& w = TheWorld();
    for (auto _ : state)
    {
        // A new root each time, so no iteration starts with records loaded by an earlier one.
        Ref<Game::MasterData> root = New<Game::MasterData>();
        Game::MasterDataManager::LoadAllTables(root, w.source.Get().As<Game::MasterDataSource>());
        benchmark::DoNotOptimize(root);
    }
    // Dividing an iteration's time by this gives the time per document; the parse-only row reports
    // the same count.
    state.counters["documents"] = static_cast<double>(w.texts.size());
}
BENCHMARK(BM_MasterDataLoadThroughBinding);

void BM_MasterDataParseOnly(benchmark::State& state)
{
    World& w = TheWorld();
    for (auto _ : state)
        for (const std::string& t : w.texts)
        {
            // The parsed tree is also destroyed inside the loop, so its release is part of the
            // measured time.
            nlohmann::ordered_json j = nlohmann::ordered_json::parse(t);
            benchmark::DoNotOptimize(j);
        }
    state.counters["documents"] = static_cast<double>(w.texts.size());
}
BENCHMARK(BM_MasterDataParseOnly);

constexpr int kReceivers = 1000;

void BM_MessageBusBroadcast(benchmark::State& state)
{
    World& w = TheWorld();
    (void)w;
    // The library may call this function several times while it settles the iteration count.
    // Resetting first keeps listeners from an earlier call off the new bus.
    Game::ResetAllSingletons();
    Ref<Game::MessageBus> bus = Game::Singleton<Game::MessageBus>::Create();
    for (int i = 0; i < kReceivers; ++i)
        bus->AddListener(Ref<ZE::GameObject>(reinterpret_cast<ZE::GameObject*>(Scripting::GetOrCreateScriptingObject(World::MakeReceiver()))));
    // Made once before the loop, so building the string is not timed.
    StringRef message = Str("OnTick");
    BenchGame::s_Heard = 0;
    for (auto _ : state)
        bus->Broadcast(message);
    // Deliveries per broadcast, a check on the setup: 50 broadcasts heard by all 1,000 receivers
    // count 50,000, which gives 1,000. A lower figure means that some receivers were not reached.
    state.counters["deliveries"] = static_cast<double>(BenchGame::s_Heard) / static_cast<double>(state.iterations());
    Game::ResetAllSingletons();
}
BENCHMARK(BM_MessageBusBroadcast);

void BM_VectorOfCallbacks(benchmark::State& state)
{
    int64_t heard = 0;
    // std::function keeps each call indirect, so the baseline still pays for a dispatch per
    // receiver, but for no lookup by name.
    std::vector<std::function<void()>> callbacks;
    for (int i = 0; i < kReceivers; ++i)
        callbacks.push_back([&heard] { ++heard; });
    for (auto _ : state)
        for (const auto& c : callbacks)
            c();
    // Uses the count after the loop, so that the compiler cannot drop the increments as unused
    // work.
    benchmark::DoNotOptimize(heard);
}
BENCHMARK(BM_VectorOfCallbacks);
} // namespace

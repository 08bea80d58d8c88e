// Scenes, resources, text assets and asynchronous operations over the engine.
#include <chrono>
#include <set>
#include <vector>
#include <thread>

#include "Managed/ZavelEngine/Core/Scene.h"
#include "Managed/ZavelEngine/Math/Color.h"
#include "Managed/ZavelEngine/Math/Transform.h"
#include "Managed/ZavelEngine/Tests/CoreTestScripts.h"
#include "Managed/ZavelEngine/Tests/CoreTestSupport.h"
#include "Platform/Vantix/VantixException.h"
#include "Platform/Vantix/VantixMetadata.h"
#include "Runtime/Loading/AssetBundle.h"
#include "Runtime/Loading/AssetBundleManifest.h"
#include "Runtime/Loading/AsyncOperation.h"
#include "Runtime/Loading/PreloadManager.h"
#include "Runtime/Loading/ResourceManager.h"
#include "Runtime/Loading/SceneManager.h"
#include "Runtime/Objects/GameManager.h"
#include "Runtime/Scripting/Bindings/SceneBindings.h"
#include "Runtime/Scripting/TextAsset.h"

using namespace Vantix;
namespace ZE = ZavelEngine;
using ZE::SceneManagement::Scene;
using ZE::SceneManagement::SceneManager;

namespace
{
// Runs f and flattens its outcome into one string, so a single comparison covers both the
// exception class and the message. An empty scene name, for instance, gives "ArgumentException:
// The input scene name cannot be empty". Checks that care only about the class use rfind(prefix,
// 0) == 0, which matches at the very start or not at all; "ArgumentNullException" therefore does
// not pass for "ArgumentException".
template<class F> std::string Raised(F f)
{
    try
    {
        f();
    }
    catch (const ManagedException& e)
    {
        // The name comes from the thrown object's own class, so a derived exception shows up under
        // its derived name. Anything that is not a ManagedException passes through and fails the
        // test.
        return std::string(e.Object()->klass->name) + ": " + e.Message();
    }
    return "nothing";
}

// An operation the test finishes by hand.
class ManualOperation : public AsyncOperation
{
public:
    // Flipped by the test itself; until then the progress stays at 0.5, which lets a check tell
    // "running" from "finished".
    bool done = false;
    bool IsDone() override { return done; }
    float GetProgress() override { return done ? 1.0f : 0.5f; }
};
} // namespace

class CoreSceneTests : public CoreApiFixture
{
protected:
    // The journal is one static list for the whole process, so it is emptied before each test.
    // Without that, the exact comparison in the coroutine test would also see entries from earlier
    // tests.
    void SetUp() override
    {
        CoreApiFixture::SetUp();
        Depot::RegisterClasses();
        Depot::Journal().clear();
    }
    // Takes the text as std::string, not as a C string, so that a script with an embedded NUL
    // arrives at its full length.
    TextAsset* Text(const char* name, const std::string& text)
    {
        TextAsset* t = static_cast<TextAsset*>(MakeObject(TextAsset::kClassID));
        t->SetName(name);
        t->SetScript(text, false);
        return t;
    }
};

TEST_F(CoreSceneTests, ScenesAreHandlesThatTheEngineAnswersFor)
{
    Scene made = SceneManager::CreateScene(Str("Garage"));
    EXPECT_TRUE(made.IsValid());
    EXPECT_EQ(made.get_name()->ToUTF8(), "Garage");
    // A scene made at run time has no place in the build list, which is reported as -1.
    EXPECT_EQ(made.get_buildIndex(), -1);
    EXPECT_TRUE(Scene::OperatorEquals(SceneManager::GetSceneByName(Str("Garage")), made));
    EXPECT_TRUE(made.Equals(Ref<System::Object>(reinterpret_cast<System::Object*>(Box(made)))));
    // Equality looks at the boxed type as well as the number: an int32 holding the very same
    // handle value is still not a Scene.
    EXPECT_FALSE(made.Equals(Ref<System::Object>(reinterpret_cast<System::Object*>(Box<int32_t>(made.get_handle())))));
    EXPECT_EQ(made.GetHashCode(), made.get_handle());

    // A failed lookup raises nothing. It returns a Scene with handle 0, which is invalid and whose
    // name is null, not an empty string. The same value serves below as the invalid argument for
    // the calls that do raise.
    Scene none = SceneManager::GetSceneByName(Str("Nowhere"));
    EXPECT_EQ(none.get_handle(), 0);
    EXPECT_FALSE(none.IsValid());
    EXPECT_EQ(none.get_name().Get(), nullptr);
    EXPECT_FALSE(SceneManager::UnloadScene(Str("Nowhere")));
    EXPECT_EQ(Raised([] { SceneManager::CreateScene(Str("Garage")); }), "ArgumentException: Scene with name \"Garage\" already exists");
    EXPECT_EQ(Raised([] { SceneManager::CreateScene(Str("")); }), "ArgumentException: The input scene name cannot be empty");
    EXPECT_EQ(Raised([] { SceneManager::CreateScene(nullptr); }).rfind("ArgumentNullException", 0), 0u);
    EXPECT_EQ(Raised([] { SceneManager::GetSceneAt(99); }), "IndexOutOfRangeException: Scene index \"99\" is out of range.");
    EXPECT_EQ(Raised([&] { SceneManager::SetActiveScene(none); }), "ArgumentException: SceneManager.SetActiveScene failed; invalid scene");

    // Root game objects: the list is cleared before the scene is judged.
    GameObject* cab = MakeGameObject("Cab");
    Ref<ZE::GameObject> w = Wrapper<ZE::GameObject>(cab);
    ListRef<Ref<ZE::GameObject>> roots = Vantix::New<System::Collections::Generic::List<Ref<ZE::GameObject>>>();
    // The leftover entry makes the clearing visible: the count drops from 1 to 0 although the call
    // itself raises.
    roots->Add(w);
    EXPECT_EQ(Raised([&] { none.GetRootGameObjects(roots); }).rfind("ArgumentException", 0), 0u);
    EXPECT_EQ(roots->Count(), 0);
    EXPECT_EQ(Raised([&] { SceneManager::MoveGameObjectToScene(w, none); }), "ArgumentException: Destination scene is not valid");
    // A created scene counts as loaded.
    GetSceneManager().GetSceneByHandle(made.get_handle())->loadingState = kSceneLoaded;
    SceneManager::MoveGameObjectToScene(w, made);
    // The wrapper reads the scene from the engine, so it shows the new handle without being
    // fetched again.
    EXPECT_EQ(w->GetSceneHandle(), made.get_handle());
    EXPECT_EQ(made.get_rootCount(), 1);
    ArrayRef<Ref<ZE::GameObject>> found = made.GetRootGameObjects();
    ASSERT_EQ(found->Length(), 1);
    // Compares pointers: the engine hands back the wrapper that already exists for the object and
    // does not make a second one.
    EXPECT_EQ((*found)[0].Get(), w.Get());
    EXPECT_TRUE(SceneManager::SetActiveScene(made));
}

// A scene still loading may become the active one, but it is not loaded for a merge or for
// isLoaded; only root game objects move between scenes.
TEST_F(CoreSceneTests, ALoadingSceneCanBeActivatedButNotMergedAndOnlyRootsMove)
{
    Scene loading = SceneManager::CreateScene(Str("Depot"));
    Scene loaded = SceneManager::CreateScene(Str("Street"));
    // The states are written straight into the native scenes. No load runs, so "Depot" stays in
    // the loading state for the whole test.
    GetSceneManager().GetSceneByHandle(loading.get_handle())->loadingState = kSceneLoading;
    GetSceneManager().GetSceneByHandle(loaded.get_handle())->loadingState = kSceneLoaded;
    EXPECT_FALSE(loading.get_isLoaded());
    EXPECT_TRUE(loaded.get_isLoaded());
    EXPECT_EQ(Raised([&] { SceneManager::SetActiveScene(loading); }), "nothing");
    // The source comes first and the destination second. Swapping the two scenes moves the
    // complaint from one side to the other, which shows that each side is checked separately.
    EXPECT_EQ(Raised([&] { SceneManager::MergeScenes(loaded, loading); }), "ArgumentException: Destination scene is not loaded");
    EXPECT_EQ(Raised([&] { SceneManager::MergeScenes(loading, loaded); }), "ArgumentException: Source scene is not loaded");
    Scene none = SceneManager::GetSceneByName(Str("Nowhere"));
    // An invalid handle has its own message, distinct from the one for a valid scene that is not
    // loaded yet.
    EXPECT_EQ(Raised([&] { SceneManager::MergeScenes(loaded, none); }), "ArgumentException: DestinationScene is invalid");
    EXPECT_EQ(Raised([&] { SceneManager::MergeScenes(none, loaded); }), "ArgumentException: Source scene is invalid");
    EXPECT_EQ(Raised([&] { SceneManager::MergeScenes(loaded, loaded); }), "nothing"); // the same scene: nothing to do

    Ref<ZE::GameObject> cab = Wrapper<ZE::GameObject>(MakeGameObject("Cab"));
    Ref<ZE::GameObject> wheel = Wrapper<ZE::GameObject>(MakeGameObject("Wheel"));
    // Parenting takes the wheel out of the roots, and that alone makes the next move fail; its
    // destination is a loaded scene.
    wheel->get_transform()->SetParent(cab->get_transform());
    EXPECT_EQ(Raised([&] { SceneManager::MoveGameObjectToScene(wheel, loaded); }), "ArgumentException: Gameobject is not a root in a scene");
    // A move asks less of its destination than a merge does: the scene that was refused above for
    // still loading is accepted here.
    EXPECT_EQ(Raised([&] { SceneManager::MoveGameObjectToScene(cab, loading); }), "nothing");
    EXPECT_EQ(cab->GetSceneHandle(), loading.get_handle());
}

TEST_F(CoreSceneTests, ResourcesLoadByPathAndFolder)
{
    ResourceManager* resources = static_cast<ResourceManager*>(MakeObject(ResourceManager::kClassID));
    // The static Resources calls find their manager through this registry slot, so it has to be
    // filled before the first load.
    GetManagerRegistry().Set(kResourceManagerSlot, resources);
    // The explicit length is needed because the constructor without it would stop at the NUL. The
    // count is 10 characters of JSON, 1 NUL and 4 for "tail", 15 in all.
    TextAsset* cars = Text("cars", std::string("{\"cars\":3}\0tail", 15));
    TextAsset* drivers = Text("drivers", "{}");
    TextAsset* other = Text("masterplan", "no");
    resources->AddResource("master/cars", PPtr<Object>(cars));
    resources->AddResource("master/drivers", PPtr<Object>(drivers));
    // Shares its first six letters with the folder "master" but lies outside it; the folder load
    // below must leave it out.
    resources->AddResource("masterplan", PPtr<Object>(other));
    GameObject* prefab = MakeGameObject("CabPrefab");
    Ref<Depot::Cab> cab = Add<Depot::Cab>(prefab);
    resources->AddResource("prefabs/cab", PPtr<Object>(prefab));

    // The lookup ignores case and treats a backslash as a slash, so this path finds the entry
    // stored as "master/cars".
    Ref<ZE::TextAsset> loaded = ZE::Resources::Load<ZE::TextAsset>(Str("Master\\Cars"));
    ASSERT_TRUE(loaded != nullptr);
    EXPECT_EQ(loaded->get_text()->ToUTF8(), "{\"cars\":3}"); // up to the NUL
    // A path without a resource is an ordinary answer, null, and not an exception.
    EXPECT_EQ(ZE::Resources::Load<ZE::TextAsset>(Str("master/none")).Get(), nullptr);
    // A game object entry answers a component type with its component.
    EXPECT_EQ(ZE::Resources::Load<Depot::Cab>(Str("prefabs/cab")).Get(), cab.Get());
    // The path does exist here; the missing type alone raises.
    EXPECT_EQ(Raised([] { ZE::Resources::Load(Str("master/cars"), nullptr); }), "NullReferenceException: (null)");

    // The folder and what lies inside it, not a sibling whose name merely starts the same.
    ArrayRef<Ref<ZE::TextAsset>> tables = ZE::Resources::LoadAll<ZE::TextAsset>(Str("MASTER"));
    ASSERT_EQ(tables->Length(), 2);
    EXPECT_EQ((*tables)[0]->get_name()->ToUTF8(), "cars");
    EXPECT_EQ((*tables)[1]->get_name()->ToUTF8(), "drivers");
    // The folder has entries, but none of them yields a Meter. The result is an empty array that
    // still carries the requested element type, so callers may read its length without a null
    // check.
    ArrayRef<Ref<Depot::Meter>> none = ZE::Resources::LoadAll<Depot::Meter>(Str("master"));
    EXPECT_EQ(none->Length(), 0);
    EXPECT_EQ(none->klass, ClassOf<System::Array<Ref<Depot::Meter>>>());
    EXPECT_EQ(Raised([] { ZE::Resources::LoadAll(nullptr); }), "ArgumentException: Input path is null.");
}

// The wrapper owns one reference: released once by its finalizer, and a released wrapper raises
// instead of releasing again.
TEST_F(CoreSceneTests, AsyncOperationWrapperReleasesItsOperationOnce)
{
    ManualOperation* op = new ManualOperation();
    // Keeps the operation alive after the wrapper has let go. Without this reference the later
    // reads of the count would touch a deleted object.
    op->Retain(); // the test's own
    Ref<ZE::AsyncOperation> w(reinterpret_cast<ZE::AsyncOperation*>(WrapAsyncOperation(op)));
    ASSERT_TRUE(w.Get() != nullptr);
    EXPECT_FALSE(w->get_isDone());
    EXPECT_EQ(w->get_progress(), 0.5f);
    EXPECT_TRUE(w->get_allowSceneActivation());
    // One reference belongs to the wrapper and one to the test.
    ASSERT_EQ(op->GetRetainCount(), 2);
    // Called by hand so that the moment of release is certain and does not depend on when a
    // collection happens.
    w->Finalize();
    EXPECT_EQ(op->GetRetainCount(), 1);
    // The cleared pointer marks the wrapper as released: a second Finalize finds null and leaves
    // the count at 1.
    EXPECT_EQ(w->m_Ptr, nullptr);
    w->Finalize(); // nothing left
    EXPECT_EQ(op->GetRetainCount(), 1);
    // Unlike the finalizer, an explicit destroy or a property read on a released wrapper is an
    // error and raises.
    EXPECT_EQ(Raised([&] { w->InternalDestroy(); }), "NullReferenceException: GetRef");
    EXPECT_EQ(Raised([&] { w->get_isDone(); }), "NullReferenceException: GetRef");
    op->Release();
}

TEST_F(CoreSceneTests, CoroutineResumesWhenTheYieldedOperationIsDone)
{
    // The operation is a parameter, not a lambda capture, because a coroutine copies its
    // parameters into its own frame. The reference therefore lives as long as the suspended
    // coroutine does.
    struct Waiter
    {
        static Ref<Iterator> Run(Ref<ZE::AsyncOperation> op)
        {
            Depot::Note("yield");
            co_yield op;
            Depot::Note("resumed");
        }
    };
    Ref<Depot::Cab> cab = Add<Depot::Cab>(MakeGameObject("Cab"));
    ManualOperation* op = new ManualOperation();
    op->Retain();
    Ref<ZE::AsyncOperation> w(reinterpret_cast<ZE::AsyncOperation*>(WrapAsyncOperation(op)));
    // StartCoroutine runs the body up to its first yield before it returns. That is why the
    // refusal of the second coroutine can already be counted in the log before any frame has
    // passed.
    cab->StartCoroutine(Waiter::Run(w));
    // A second coroutine may not yield the same operation: refused, it goes on at the next frame.
    cab->StartCoroutine(Waiter::Run(w));
    EXPECT_EQ(m_Log.Count("This asynchronous operation is already being yielded from another coroutine."), 1);
    Frame();
    // Both coroutines reached their yield, but only the refused one was carried on by this frame.
    EXPECT_EQ(Depot::Journal(), (std::vector<std::string>{"yield", "yield", "resumed"}));
    Frame();
    EXPECT_EQ(Depot::Journal().size(), 3u); // the first still waits
    // The test plays the engine's part here: it marks the operation finished and then calls
    // InvokeCoroutine. By the end of the next frame the first coroutine has resumed too, and the
    // count of "resumed" goes from 1 to 2.
    op->done = true;
    op->InvokeCoroutine();
    Frame();
    EXPECT_EQ(std::count(Depot::Journal().begin(), Depot::Journal().end(), "resumed"), 2);
    w->Finalize();
    op->Release();
}

// The request's asset is a synchronous load of its own path and type, so it is there before the
// load reports done; a path with no resource gives a request that is done at once.
TEST_F(CoreSceneTests, ResourceRequestHasItsAssetBeforeTheLoadIsDone)
{
    ResourceManager* resources = static_cast<ResourceManager*>(MakeObject(ResourceManager::kClassID));
    GetManagerRegistry().Set(kResourceManagerSlot, resources);
    resources->AddResource("master/cars", PPtr<Object>(Text("cars", "{}")));

    Ref<ZE::ResourceRequest> request = ZE::Resources::LoadAsync<ZE::TextAsset>(Str("Master\\Cars"));
    ASSERT_TRUE(request != nullptr);
    EXPECT_EQ(request->klass, ClassOf<ZE::ResourceRequest>());
    // The request keeps the path as the caller wrote it; case and slashes are evened out only in
    // the lookup.
    EXPECT_EQ(request->m_Path->ToUTF8(), "Master\\Cars");
    EXPECT_EQ(request->m_Type.Get(), ZE::TypeOf<ZE::TextAsset>().Get());
    // Asked for before the first UpdateFrame below, so the asset cannot come from the asynchronous
    // load having finished.
    Ref<ZE::TextAsset> early = request->get_asset().As<ZE::TextAsset>();
    ASSERT_TRUE(early != nullptr);
    EXPECT_EQ(early->get_name()->ToUTF8(), "cars");
    // The load advances only while UpdateFrame is called. The bound of 5000 rounds, each sleeping
    // at least 1 ms, gives it five seconds or more; a load that never ends then fails the next
    // check and does not hang the run.
    for (int i = 0; i < 5000 && !request->get_isDone(); ++i)
    {
        GetPreloadManager()->UpdateFrame();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(request->get_isDone());
    EXPECT_EQ(request->get_progress(), 1.0f);

    // No resource has this path, so no frame needs to be pumped: the request is done with progress
    // 1 and a null asset.
    Ref<ZE::ResourceRequest> none = ZE::Resources::LoadAsync(Str("master/trucks"));
    EXPECT_TRUE(none->get_isDone());
    EXPECT_EQ(none->get_progress(), 1.0f);
    EXPECT_EQ(none->get_asset().Get(), nullptr);
    request->Finalize();
    none->Finalize();
    ReleasePreloadManager();
    // Empties the slot so that this test's manager is not left behind in the registry.
    GetManagerRegistry().Set(kResourceManagerSlot, nullptr);
}

namespace
{
struct Deletion
{
    // Kept for its identity only. It is recorded from within the destructor, so it must never be
    // dereferenced.
    const void* operation;
    std::thread::id thread;
};
std::vector<Deletion> s_Deleted;
class CountedOperation : public ManualOperation
{
public:
    // The destructor runs when the last reference goes, so each entry records both that the
    // operation was released and the thread that did it.
    ~CountedOperation() override { s_Deleted.push_back({this, std::this_thread::get_id()}); }
};
// In a frame of its own, so that no reference to the wrapper stays on the test's stack.
__attribute__((noinline)) void WrapAndForget(AsyncOperation* op) { WrapAsyncOperation(op); }
} // namespace

// A wrapper nobody references is finalized on the thread that runs the finalizers (the main
// thread, in the player loop and at shutdown), and releases its operation exactly once. The
// collector is conservative: a stale word in its own frames can keep one wrapper a while, so
// several are forgotten and each that goes must go exactly once, on this thread.
TEST_F(CoreSceneTests, ForgottenOperationWrapperReleasesItsOperationOnceOnTheMainThread)
{
    constexpr size_t kWrappers = 16;
    s_Deleted.clear();
    for (size_t i = 0; i < kWrappers; ++i)
        WrapAndForget(new CountedOperation());
    // Stops early once all 16 are gone and gives up after 200 rounds. Each round needs both calls:
    // the collection finds the unreachable wrappers, and the second call runs their finalizers on
    // this thread.
    for (int i = 0; i < 200 && s_Deleted.size() < kWrappers; ++i)
    {
        Vantix::CollectGarbage();
        Vantix::RunPendingFinalizers();
    }
    // With nothing deleted, the loop below would pass without having checked anything.
    ASSERT_GE(s_Deleted.size(), 1u);
    std::set<const void*> released;
    for (const Deletion& d : s_Deleted)
    {
        // insert reports false in its second member when the address is already in the set, which
        // here means a second deletion of the same operation.
        EXPECT_TRUE(released.insert(d.operation).second) << "an operation was released twice";
        EXPECT_EQ(d.thread, std::this_thread::get_id());
    }
}

TEST_F(CoreSceneTests, AssetBundleManifestNamesAndHashes)
{
    AssetBundleManifest* manifest = static_cast<AssetBundleManifest*>(MakeObject(AssetBundleManifest::kClassID));
    // The size before each insertion serves as the index: "cars" gets 0 and "city" gets 1.
    for (const char* name : {"cars", "city"})
        manifest->GetNames().push_back({static_cast<int32_t>(manifest->GetNames().size()), SharedConstString(name, strlen(name), kMemString)});
    AssetBundleInfo info;
    info.AssetBundleHash.hash = Hash128(1, 2, 3, 4);
    // Infos are keyed by the index of the name, so this hash belongs to "city"; "cars" has no info
    // at all.
    manifest->GetInfos()[1] = info;
    Ref<ZE::AssetBundleManifest> w = Wrapper<ZE::AssetBundleManifest>(manifest);

    ArrayRef<StringRef> names = w->GetAllAssetBundles();
    ASSERT_EQ(names->Length(), 2);
    EXPECT_EQ((*names)[0]->ToUTF8(), "cars");
    EXPECT_EQ((*names)[1]->ToUTF8(), "city");
    // Bundle names are matched without regard to case: "City" finds "city".
    ZE::Hash128 city = w->GetAssetBundleHash(Str("City"));
    EXPECT_EQ(city.m_u32_0, 1u);
    EXPECT_EQ(city.m_u32_3, 4u);
    ZE::Hash128 missing = w->GetAssetBundleHash(Str("docks"));
    // The four words OR to 0 only if every one of them is 0. An unknown name gives this zero hash
    // and one logged message, and does not raise.
    EXPECT_EQ(missing.m_u32_0 | missing.m_u32_1 | missing.m_u32_2 | missing.m_u32_3, 0u);
    EXPECT_EQ(m_Log.Count("AssetBundle with name \"docks\" doesn't exist in the AssetBundleManifest."), 1);

    // Bundle asset loads check their arguments before the engine is asked.
    Ref<ZE::AssetBundle> bundle = Wrapper<ZE::AssetBundle>(MakeObject(AssetBundle::kClassID));
    EXPECT_EQ(Raised([&] { bundle->LoadAssetAsync(Str(""), ZE::TypeOf<ZE::TextAsset>()); }).rfind("ArgumentException", 0), 0u);
    EXPECT_EQ(Raised([&] { bundle->LoadAssetAsync(nullptr, ZE::TypeOf<ZE::TextAsset>()); }).rfind("ArgumentNullException", 0), 0u);
    EXPECT_EQ(Raised([&] { bundle->LoadAssetAsync(Str("cab"), nullptr); }).rfind("ArgumentNullException", 0), 0u);
}

// Two script classes share the engine's script class: a bundle load by script type takes only
// the assets whose managed class is that type or derives from it.
TEST_F(CoreSceneTests, BundleLoadsByScriptTypeTakeOnlyThatScriptsAssets)
{
    GameObject* go = MakeGameObject("Fleet");
    Ref<Depot::Cab> cab = Add<Depot::Cab>(go);
    Ref<Depot::Meter> meter = Add<Depot::Meter>(go);
    AssetBundle* native = static_cast<AssetBundle*>(MakeObject(AssetBundle::kClassID));
    // Both components go in under the same path, so the path cannot tell them apart and only the
    // requested type decides.
    for (int32_t id : {cab->GetInstanceID(), meter->GetInstanceID()})
    {
        AssetInfo info;
        info.asset = PPtr<Object>(id); // live already: nothing to preload
        native->m_Container.emplace("assets/fleet.prefab", info);
    }
    // The index is derived from m_Container, so it is rebuilt after the entries are in and before
    // the first load by name.
    native->RebuildFileNameIndex();
    Ref<ZE::AssetBundle> bundle = Wrapper<ZE::AssetBundle>(native);
    // Loads the shared path by one type and returns the instance ids of what came back. Along the
    // way it checks that the request is done at once and that get_asset is the first of
    // get_allAssets, or null when there are none; 0 stands for null in that comparison.
    const auto taken = [&](ZE::TypeRef type) {
        Ref<ZE::AssetBundleRequest> request = bundle->LoadAssetAsync(Str("assets/fleet.prefab"), type);
        EXPECT_TRUE(request->get_isDone());
        std::vector<int32_t> ids;
        for (int32_t i = 0; i < request->get_allAssets()->Length(); ++i)
            ids.push_back((*request->get_allAssets())[i]->GetInstanceID());
        Ref<ZE::Object> first = request->get_asset();
        EXPECT_EQ(first.Get() != nullptr ? first->GetInstanceID() : 0, ids.empty() ? 0 : ids[0]);
        return ids;
    };
    EXPECT_EQ(taken(ZE::TypeOf<Depot::Cab>()), (std::vector<int32_t>{cab->GetInstanceID()}));
    EXPECT_EQ(taken(ZE::TypeOf<Depot::Meter>()), (std::vector<int32_t>{meter->GetInstanceID()}));
    // Both scripts derive from CodeBehaviour, so the base type takes both, in the order they were
    // put into the container.
    EXPECT_EQ(taken(ZE::TypeOf<ZE::CodeBehaviour>()), (std::vector<int32_t>{cab->GetInstanceID(), meter->GetInstanceID()}));
}

TEST_F(CoreSceneTests, PrefabComponentIsClonedFromTheResourceNamedAfterItsType)
{
    ResourceManager* resources = static_cast<ResourceManager*>(MakeObject(ResourceManager::kClassID));
    GetManagerRegistry().Set(kResourceManagerSlot, resources);
    // The full type name doubles as the resource path. It is spelled "Depot.Cab" while the entry
    // below is "depot.cab"; they meet because the lookup ignores case.
    EXPECT_EQ(ZE::Resources::FullTypeName(ClassOf<Depot::Cab>())->ToUTF8(), "Depot.Cab");
    EXPECT_EQ(Raised([] { ZE::Resources::LoadPrefabComponent<Depot::Cab>(); }).rfind("ArgumentException", 0), 0u); // nothing stored

    GameObject* prefab = MakeGameObject("CabPrefab");
    // A value other than the default 0, so that reading 3 from the clone proves the field was
    // copied.
    Add<Depot::Cab>(prefab)->honks = 3;
    resources->AddResource("depot.cab", PPtr<Object>(prefab));
    Ref<Depot::Cab> cab = ZE::Resources::LoadPrefabComponent<Depot::Cab>();
    ASSERT_TRUE(cab != nullptr);
    // The suffix shows that the component sits on a new instance and not on the stored prefab.
    EXPECT_EQ(cab->get_gameObject()->get_name()->ToUTF8(), "CabPrefab(Clone)");
    EXPECT_EQ(cab->honks, 3);

    // A resource that is no game object cannot hold the component.
    resources->AddResource("depot.meter", PPtr<Object>(Text("meter", "{}")));
    // The path does resolve this time, so the failure is a different one from the empty lookup
    // above: a bad cast, not a bad argument.
    EXPECT_EQ(Raised([] { ZE::Resources::LoadPrefabComponent<Depot::Meter>(); }).rfind("InvalidCastException", 0), 0u);
    GetManagerRegistry().Set(kResourceManagerSlot, nullptr);
}

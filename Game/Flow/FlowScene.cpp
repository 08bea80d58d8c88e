/*
 * Takes one scene of a flow state from load to unload. The constructor counts itself as a user of
 * the scene's name, then reuses a cached scene, joins a shared one or starts a load that is held
 * back from activating. FinishLoading, DropLoad and Unload are polled: false means not yet, and
 * the caller asks again. The engine calls sit behind FlowSceneOps, which finds scenes by name, so
 * the string from InstanceName must stay the same for the object's whole life.
 */
#include <string>

#include "Game/Common/GameUtil.h"
#include "Game/Common/Singleton.h"
#include "Game/Core/GameLog.h"
#include "Game/Core/MessageBus.h"
#include "Game/Flow/FlowController.h"
#include "Game/UI/Hud/ScreenRoot.h"
#include "Managed/ZavelEngine/Core/Scene.h"
#include "Managed/ZavelEngine/UI/Canvas.h"
#include "Platform/Vantix/VantixFormat.h"

namespace Game
{
// The folders are cut before the extension, so a dot in a folder name does no harm:
// "Scenes/v1.2/Shop.unity" becomes "Shop.unity", then "Shop". A name with neither slash nor dot
// comes back unchanged.
std::string SceneNameOfPath(const std::string& path)
{
    std::string name = path;
    const size_t slash = name.find_last_of("/\\");
    if (slash != std::string::npos)
        name = name.substr(slash + 1);
    const size_t dot = name.find_last_of('.');
    if (dot != std::string::npos)
        name = name.substr(0, dot);
    return name;
}

namespace
{
constexpr const char* kSeparator = "/";
constexpr const char* kVariableSeparator = "#";

Ref<FlowController> Flow() { return Singleton<FlowController>::GetInstance(); }
} // namespace

FlowScene::FlowScene(StringRef owner, StringRef key, Ref<FlowSceneDefinition> def)
{
    ownerKey = owner;
    sceneKey = key;
    definition = def;
    fileName = def->GetScenePath();
    // Set before the InstanceName call below, which appends it when the definition has a path
    // variable.
    displayName = Vantix::Str(SceneNameOfPath(fileName->ToUTF8()).c_str());
    Ref<FlowController> flow = Flow();
    const StringRef instance = InstanceName();
    // Counted before a load is tried, so each way out of this constructor, a failed load included,
    // leaves one use for Unload to remove.
    flow->AddSceneUser(instance);
    const bool shared = def->shared;
    if (!System::String::IsNullOrEmpty(def->cacheGroup.Get()))
    {
        // On a hit there is no load, so FinishLoading returns true at once; the set-active and
        // ready steps it would have done are done here instead.
        if (flow->UseCachedScene(def->cacheGroup, instance))
        {
            inEngine = true;
            if (def->setActive)
                flow->Ops()->SetActive(instance);
            flow->Ops()->AnnounceReady(instance);
            return;
        }
    }
    // A shared scene another state shows already needs no second load.
    if (shared && flow->SceneUsers(instance) > 1)
    {
        // Marked here too, so that whichever user leaves last goes on to take the scene out of the
        // engine.
        inEngine = true;
        return;
    }
    load = flow->Ops()->StartLoad(fileName);
    if (load.Get() == nullptr)
    {
        GameLog::Warning(Vantix::Format("The scene {0} could not be loaded", displayName));
        return;
    }
    inEngine = true;
    // Raised only once a load has started; FinishLoading and DropLoad lower it on each path that
    // ends the load.
    if (!System::String::IsNullOrEmpty(def->loadingCondition.Get()))
        flow->SetCondition(def->loadingCondition, true);
}

// Shared scenes go by file name, so states that name the same file meet on one scene. Others are
// keyed by owner: owner "Main" and key "Shop" give "Main/Shop", and a path variable adds the
// scene's own name, as in "Main/Shop#Level2", to keep its different values apart.
StringRef FlowScene::InstanceName() const
{
    if (definition->shared)
        return fileName;
    if (System::String::IsNullOrEmpty(definition->pathVariable.Get()))
        return Vantix::Format("{0}{1}{2}", ownerKey, Vantix::Str(kSeparator), sceneKey);
    return Vantix::Format("{0}{1}{2}{3}{4}", ownerKey, Vantix::Str(kSeparator), sceneKey, Vantix::Str(kVariableSeparator), displayName);
}

// With no load there is nothing to wait for. A load that may not activate yet stops at 0.9 without
// being done, so waiting for IsDone alone would hang.
bool FlowScene::IsReadyToActivate()
{
    if (load.Get() == nullptr)
        return true;
    Ref<FlowSceneOps> ops = Flow()->Ops();
    return ops->IsDone(load) || ops->Progress(load) >= 0.9f;
}

// A call may allow activation and still return false; the next call passes the same checks and
// carries on. True means the load is over, not that it worked: a failed load or a scene that could
// not be made also ends in true.
bool FlowScene::FinishLoading()
{
    if (!IsReadyToActivate())
        return false;
    if (load.Get() == nullptr)
        return true;
    Ref<FlowController> flow = Flow();
    Ref<FlowSceneOps> ops = flow->Ops();
    const StringRef instance = InstanceName();
    // The state's last visit still holds the name: its host lets it go in its next step.
    if (!definition->shared && flow->IsSceneMadeByOther(instance, Ref<FlowScene>(this)))
        return false;
    ops->AllowActivation(load);
    if (!ops->IsDone(load))
        return false;
    // The file loads under its own name. Moving its content into a scene named for the instance
    // keeps the copies of different states apart; a shared scene's file name already is its
    // instance name.
    if (!definition->shared)
    {
        try
        {
            ops->MakeInstance(fileName, instance);
        }
        catch (const Vantix::ManagedException& e)
        {
            // Ends the load: tried again every frame it would fail the same way for ever.
            GameLog::Error(Vantix::Format("The scene {0} could not be made: {1}", instance, Vantix::Str(e.Message().c_str())));
            // With both cleared, a later Unload only drops the use and does not look for an
            // instance that was not made, so the file's scene has to go here.
            load = nullptr;
            inEngine = false;
            if (!ops->Unload(fileName))
                GameLog::Error(Vantix::Format("The scene {0} could not be unloaded", fileName));
            if (!System::String::IsNullOrEmpty(definition->loadingCondition.Get()))
                flow->SetCondition(definition->loadingCondition, false);
            return true;
        }
        flow->SetSceneMaker(instance, Ref<FlowScene>(this));
    }
    // The steps from here look the scene up by instance name, so they must follow the move above.
    if (definition->setActive)
        ops->SetActive(instance);
    if (definition->staticBatch)
        if (ZavelEngine::SceneManagement::Scene scene = ZavelEngine::SceneManagement::SceneManager::GetSceneByName(instance); scene.IsValid())
            GameUtil::CombineStaticObjects(scene);
    // Cleared before the announcement, so a FinishLoading call made in answer to it returns true
    // instead of running these steps again.
    load = nullptr;
    ops->AnnounceReady(instance);
    if (!System::String::IsNullOrEmpty(definition->loadingCondition.Get()))
        flow->SetCondition(definition->loadingCondition, false);
    return true;
}

// Lets the unwanted load run through activation and then unloads it by file name, because no
// instance was made and the instance name belongs to another FlowScene. Ready is not announced. It
// needs a load in hand, as AllowActivation is called on it.
bool FlowScene::DropLoad()
{
    if (!IsReadyToActivate())
        return false;
    Ref<FlowSceneOps> ops = Flow()->Ops();
    ops->AllowActivation(load);
    if (!ops->IsDone(load))
        return false;
    load = nullptr;
    inEngine = false;
    if (!ops->Unload(fileName))
        GameLog::Error(Vantix::Format("The scene {0} could not be unloaded", fileName));
    if (!System::String::IsNullOrEmpty(definition->loadingCondition.Get()))
        Flow()->SetCondition(definition->loadingCondition, false);
    return true;
}

// A load under way must end first. The use is given up only after that wait, and the released flag
// keeps repeated calls from taking it off the count twice.
bool FlowScene::Unload()
{
    if (released)
        return true;
    Ref<FlowController> flow = Flow();
    const StringRef instance = InstanceName();
    // Left while loading and the state entered again has made its own scene of the name meanwhile.
    if (IsLoading() && !definition->shared && flow->IsSceneMadeByOther(instance, Ref<FlowScene>(this)))
    {
        if (!DropLoad())
            return false;
    }
    else if (!FinishLoading())
        return false;
    released = true;
    // This is the count without this scene: of two states on a shared scene, the first to leave
    // gets 1 and keeps it, the second gets 0 and takes it down.
    const int32_t users = flow->RemoveSceneUser(instance);
    if (!inEngine)
        return true;
    const bool cached = !System::String::IsNullOrEmpty(definition->cacheGroup.Get());
    // Shared and cached scenes stay while any state still shows them. A plain scene of the same
    // name belongs to the state entered again: it has its own copy, this one goes.
    if (users > 0 && (definition->shared || cached))
        return true;
    if (!cached)
    {
        flow->ClearSceneMaker(instance, Ref<FlowScene>(this));
        if (!flow->Ops()->Unload(instance))
            GameLog::Error(Vantix::Format("The scene {0} could not be unloaded", instance));
        return true;
    }
    // A cached scene is hidden rather than unloaded, so a later visit can pick it up through
    // UseCachedScene.
    flow->Ops()->Hide(instance);
    flow->TrimSceneCacheGroup(definition->cacheGroup); // a trim held back while it was shown
    return true;
}

// The order is remembered even when keepCanvasOrder stops it from being applied; DescribeCanvases
// then still reports it as the assigned one.
void FlowScene::SetSortingOrder(int32_t order)
{
    sortingOrder = order;
    ApplyCanvasSorting();
}

void FlowScene::ApplyCanvasSorting()
{
    if (!definition->keepCanvasOrder)
        Flow()->Ops()->ApplySorting(InstanceName(), sortingOrder);
}

StringRef FlowScene::DescribeCanvases() { return Flow()->Ops()->DescribeCanvases(InstanceName(), sortingOrder); }

bool FlowScene::HandleBack() { return Flow()->Ops()->HandleBack(InstanceName()); }

// ---- the engine's scenes ----

namespace
{
Ref<ZavelEngine::AsyncOperation> Op(const Ref<System::Object>& load) { return load.As<ZavelEngine::AsyncOperation>(); }
ZavelEngine::SceneManagement::Scene SceneNamed(StringRef name) { return ZavelEngine::SceneManagement::SceneManager::GetSceneByName(name); }
// A name without a scene is passed over quietly, which is why ShowImpl checks for itself before it
// reports success.
void SetRootsActive(StringRef name, bool active)
{
    ZavelEngine::SceneManagement::Scene scene = SceneNamed(name);
    if (scene.IsValid())
        ScreenRoot::SetRootsShown(scene.GetRootGameObjects(), active);
}
} // namespace

Ref<System::Object> FlowSceneOps::StartLoadImpl(StringRef file)
{
    Ref<ZavelEngine::AsyncOperation> op =
        ZavelEngine::SceneManagement::SceneManager::LoadSceneAsyncByName(file, ZavelEngine::SceneManagement::LoadSceneMode::Additive);
    // Holds the scene back until AllowActivationImpl, so it does not appear before FinishLoading
    // or DropLoad lets it.
    if (op.Get() != nullptr)
        op->set_allowSceneActivation(false);
    return op;
}
float FlowSceneOps::ProgressImpl(Ref<System::Object> l) { return Op(l)->get_progress(); }
bool FlowSceneOps::IsDoneImpl(Ref<System::Object> l) { return Op(l)->get_isDone(); }
void FlowSceneOps::AllowActivationImpl(Ref<System::Object> l) { Op(l)->set_allowSceneActivation(true); }
void FlowSceneOps::MakeInstanceImpl(StringRef file, StringRef instance)
{
    using ZavelEngine::SceneManagement::SceneManager;
    ZavelEngine::SceneManagement::Scene created = SceneManager::CreateScene(instance);
    SceneManager::MergeScenes(SceneNamed(file), created);
}
bool FlowSceneOps::UnloadImpl(StringRef instance) { return ZavelEngine::SceneManagement::SceneManager::UnloadScene(instance); }
bool FlowSceneOps::ShowImpl(StringRef instance)
{
    if (!SceneNamed(instance).IsValid())
        return false;
    SetRootsActive(instance, true);
    return true;
}
void FlowSceneOps::HideImpl(StringRef instance) { SetRootsActive(instance, false); }
void FlowSceneOps::SetActiveImpl(StringRef instance) { ZavelEngine::SceneManagement::SceneManager::SetActiveScene(SceneNamed(instance)); }
void FlowSceneOps::AnnounceReadyImpl(StringRef instance)
{
    if (Ref<MessageBus> bus = Singleton<MessageBus>::GetInstance(); bus.Get() != nullptr)
        bus->BroadcastToScene(Vantix::Str(FlowScene::kSceneReadyMessage), SceneNamed(instance).get_handle());
}
void FlowSceneOps::ApplySortingImpl(StringRef instance, int32_t order)
{
    ZavelEngine::SceneManagement::Scene scene = SceneNamed(instance);
    // A scene can be valid while it is still loading, so both checks are needed before its roots
    // are read.
    if (!scene.IsValid() || !scene.get_isLoaded())
        return;
    int32_t found = 0;
    for (const Ref<ZavelEngine::GameObject>& root : *scene.GetRootGameObjects())
    {
        // Only the root object itself is asked; a canvas deeper in the scene is neither sorted nor
        // counted.
        Ref<ZavelEngine::Canvas> canvas = root->GetComponent<ZavelEngine::Canvas>();
        if (!ZavelEngine::Object::OperatorBool(canvas))
            continue;
        canvas->set_renderMode(ZavelEngine::RenderMode::ScreenSpaceOverlay);
        canvas->set_sortingOrder(order);
        canvas->set_overrideSorting(true);
        ++found;
    }
    // A screen scene draws on one root canvas; the canvases found keep the order all the same.
    if (found == 0)
        LogUtil::ErrorWithContext(Vantix::Str("FlowScene"), Vantix::Format("The scene {0} has no canvas at its roots to sort", instance));
    else if (found > 1)
        LogUtil::ErrorWithContext(Vantix::Str("FlowScene"),
                                  Vantix::Format("The scene {0} has {1} canvases at its roots, one was expected", instance, found));
}
// Writes one line per root canvas, setting the order the canvas reports beside the one assigned to
// it. The result is empty when the scene is not loaded or has no canvas at its roots.
StringRef FlowSceneOps::DescribeCanvasesImpl(StringRef instance, int32_t order)
{
    ZavelEngine::SceneManagement::Scene scene = SceneNamed(instance);
    if (!scene.IsValid() || !scene.get_isLoaded())
        return Vantix::Str("");
    StringRef text = Vantix::Str("");
    for (const Ref<ZavelEngine::GameObject>& root : *scene.GetRootGameObjects())
    {
        Ref<ZavelEngine::Canvas> canvas = root->GetComponent<ZavelEngine::Canvas>();
        if (!ZavelEngine::Object::OperatorBool(canvas))
            continue;
        text = Vantix::Format("{0}order {1}, layer value {2}, assigned {3}, sorting layer {4}, object layer {5}, render order {6}, x {7}\n", text,
                              canvas->get_sortingOrder(), canvas->get_cachedSortingLayerValue(), order, canvas->get_sortingLayerID(),
                              root->get_layer(), canvas->get_renderOrder(), root->get_transform()->get_position().x);
    }
    return text;
}
// False also when there is no bus, which reads as nobody having taken the back key.
bool FlowSceneOps::HandleBackImpl(StringRef instance)
{
    Ref<MessageBus> bus = Singleton<MessageBus>::GetInstance();
    return bus.Get() != nullptr && bus->HandleBack(SceneNamed(instance).get_handle());
}
Ref<System::Object> FlowSceneOps::UnloadUnusedAssetsImpl() { return ZavelEngine::Resources::UnloadUnusedAssets(); }
} // namespace Game

VANTIX_DEFINE(Game::FlowSceneOps, System::Object, "Assembly-CSharp.dll", "Game", "FlowSceneOps", Vantix::kTypePublic) {}
VANTIX_DEFINE(Game::FlowScene, System::Object, "Assembly-CSharp.dll", "Game", "FlowScene", Vantix::kTypePublic) {}
VANTIX_DEFINE(Game::FlowState, System::Object, "Assembly-CSharp.dll", "Game", "FlowState", Vantix::kTypePublic) {}
VANTIX_DEFINE(Game::FlowStateHost, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "FlowStateHost", Vantix::kTypePublic) {}
VANTIX_DEFINE(Game::FlowStateMachine, System::Object, "Assembly-CSharp.dll", "Game", "FlowStateMachine", Vantix::kTypePublic) {}
VANTIX_DEFINE(Game::FlowController, System::Object, "Assembly-CSharp.dll", "Game", "FlowController", Vantix::kTypePublic) {}

/*
 * Moves the player to another location and places copied objects in a chosen scene. Travel stores
 * the new location and its group, asks the flow to change state, and announces the move last. The
 * placement helpers share one pattern: the engine makes the copy first, then MoveInto shifts it to
 * the wanted scene if it is not there already.
 */
#include "Game/World/LocationTravel.h"

#include "Game/Common/Singleton.h"
#include "Game/Core/GameLog.h"
#include "Game/Core/MessageBus.h"
#include "Game/Economy/GameServices.h"
#include "Game/Flow/FlowController.h"
#include "Game/MasterData/MasterDataManager.h"
#include "Game/Root/SystemRegistry.h"
#include "Game/Services/ServerLinks.h"
#include "Managed/ZavelEngine/Core/Component.h"
#include "Managed/ZavelEngine/Core/Object.h"
#include "Platform/Vantix/VantixException.h"
#include "Platform/Vantix/VantixFormat.h"

namespace Game
{
void LocationTravel::EnterLocation(Vantix::StringRef locationId)
{
    // A location past the first may need this version's content.
    ServerLinks::CheckContentDownload(locationId);
    Ref<GameServices> services = GameServices::Get();
    // Stored before the flow transition and the broadcast, so code run by either reads the new
    // location.
    services->SetCurrentLocationId(locationId);
    Vantix::StringRef group;
    if (Singleton<MasterDataManager>::GetInstance()->GetDefinitionIndex()->TryGetGroup(locationId, group))
        services->SetCurrentGroupId(group);
    else
        GameLog::Error(Vantix::Format("No group holds the location {0}", locationId));
    services->MarkDirty();
    // The location id itself serves as the trigger, so the flow needs a transition under that name
    // for each location.
    if (Singleton<FlowController>::GetInstance()->TriggerTransition(locationId))
    {
        // The token is added only after an accepted transition, and only if a registry exists;
        // without one the travel goes on.
        if (Ref<SystemRegistry> registry = ComponentSingleton<SystemRegistry>::GetInstanceOrNull(); ZavelEngine::Object::OperatorBool(registry))
            registry->AddToken();
    }
    else
        LogUtil::ErrorWithContext(Vantix::Str("LocationTravel.EnterLocation"),
                                  Vantix::Format("No state takes the trigger of the location {0}", locationId));
    // Sent whether or not the flow took the trigger, since the stored location has changed in both
    // cases.
    Singleton<MessageBus>::GetInstance()->Broadcast(Vantix::Str(kTravelMessage));
}

bool LocationTravel::GetTravelCondition() { return Singleton<FlowController>::GetInstance()->GetCondition(Vantix::Str(kTravelCondition)); }
bool LocationTravel::IsInLocation() { return Singleton<FlowController>::GetInstance()->GetCondition(Vantix::Str(kInLocationCondition)); }

ZavelEngine::SceneManagement::Scene ScenePlacement::SceneOf(Vantix::Ref<ZavelEngine::GameObject> go)
{
    return ZavelEngine::SceneManagement::Scene::FromHandle(go->GetSceneHandle());
}

namespace
{
void MoveInto(ZavelEngine::SceneManagement::Scene scene, Vantix::Ref<ZavelEngine::GameObject> go)
{
    // With an invalid scene the object stays where the engine put it, so callers may pass one when
    // the scene does not matter. An object already in the scene is not moved.
    if (scene.IsValid() && go->GetSceneHandle() != scene.get_handle())
        ZavelEngine::SceneManagement::SceneManager::MoveGameObjectToScene(go, scene);
}
} // namespace

Vantix::Ref<ZavelEngine::GameObject> ScenePlacement::InstantiateInScene(ZavelEngine::SceneManagement::Scene scene,
                                                                        Vantix::Ref<ZavelEngine::GameObject> prefab)
{
    // The copy exists in the scene the engine picks until the move on the next line.
    Vantix::Ref<ZavelEngine::GameObject> copy = ZavelEngine::Object::Instantiate(prefab);
    MoveInto(scene, copy);
    return copy;
}

Vantix::Ref<ZavelEngine::Component> ScenePlacement::InstantiateInScene(ZavelEngine::SceneManagement::Scene scene,
                                                                       Vantix::Ref<ZavelEngine::Component> prefab)
{
    Vantix::Ref<ZavelEngine::Component> copy = ZavelEngine::Object::Instantiate(prefab);
    // Scenes hold game objects, so the object that carries the copied component is moved, while
    // the caller gets the component.
    MoveInto(scene, copy->get_gameObject());
    return copy;
}

Vantix::Ref<ZavelEngine::GameObject> ScenePlacement::Instantiate(Vantix::Ref<ZavelEngine::GameObject> prefab,
                                                                 ZavelEngine::Vector3 position, ZavelEngine::Quaternion rotation)
{
    // Checked before anything is made, so a missing prefab raises an exception here and leaves no
    // half-placed copy.
    if (!ZavelEngine::Object::OperatorBool(prefab))
        Vantix::Throw<System::ArgumentException>("ScenePlacement: the prefab is missing");
    const ZavelEngine::Vector3Value p{position.x, position.y, position.z};
    const ZavelEngine::QuaternionValue q{rotation.x, rotation.y, rotation.z, rotation.w};
    // The engine call works on plain objects, hence the conversion of the prefab going in and the
    // cast back to a game object coming out.
    return ZavelEngine::Object::InstantiateAt(Vantix::Ref<ZavelEngine::Object>(prefab), p, q).As<ZavelEngine::GameObject>();
}

Vantix::Ref<ZavelEngine::GameObject> ScenePlacement::InstantiateAt(ZavelEngine::SceneManagement::Scene scene,
                                                                   Vantix::Ref<ZavelEngine::GameObject> prefab,
                                                                   ZavelEngine::Vector3 position, ZavelEngine::Quaternion rotation)
{
    // Position and rotation are given at creation, so the copy never appears at the prefab's own
    // place first. A missing prefab throws here, before the move.
    Vantix::Ref<ZavelEngine::GameObject> copy = Instantiate(prefab, position, rotation);
    MoveInto(scene, copy);
    return copy;
}
} // namespace Game

#include "Game/World/LocationTravel.h"

#include "Game/Common/Singleton.h"
#include "Game/Core/GameLog.h"
#include "Game/Core/MessageBus.h"
#include "Game/Economy/GameServices.h"
#include "Game/Flow/FlowController.h"
#include "Game/MasterData/MasterDataManager.h"
#include "Game/Root/SystemRegistry.h"
#include "Platform/Vantix/VantixFormat.h"

namespace Game
{
void LocationTravel::EnterLocation(Vantix::StringRef locationId)
{
    Ref<GameServices> services = GameServices::Get();
    services->SetCurrentLocationId(locationId);
    Vantix::StringRef group;
    if (Singleton<MasterDataManager>::GetInstance()->GetDefinitionIndex()->TryGetGroup(locationId, group))
        services->SetCurrentGroupId(group);
    else
        GameLog::Error(Vantix::Format("No group holds the location {0}", locationId));
    services->MarkDirty();
    if (Singleton<FlowController>::GetInstance()->TriggerTransition(locationId))
    {
        if (Ref<SystemRegistry> registry = ComponentSingleton<SystemRegistry>::GetInstanceOrNull(); ZavelEngine::Object::OperatorBool(registry))
            registry->AddToken();
    }
    else
        LogUtil::ErrorWithContext(Vantix::Str("LocationTravel.EnterLocation"),
                                  Vantix::Format("No state takes the trigger of the location {0}", locationId));
    Singleton<MessageBus>::GetInstance()->Broadcast(Vantix::Str(kTravelMessage));
}

bool LocationTravel::GetTravelCondition() { return Singleton<FlowController>::GetInstance()->GetCondition(Vantix::Str(kTravelCondition)); }
} // namespace Game

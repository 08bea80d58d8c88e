#include "Game/GameFrameworkRegistration.h"

#include "Game/Core/GameClock.h"
#include "Game/Core/GameLog.h"
#include "Game/Core/JsonConverters.h"
#include "Game/Core/Localization.h"
#include "Game/Core/MessageBus.h"
#include "Game/Core/SaveManager.h"
#include "Game/DevConsole/DevConsole.h"
#include "Game/Flow/FlowController.h"
#include "Game/MasterData/MasterDataManager.h"
#include "Game/Root/GameRoot.h"
#include "Game/Root/SystemRegistry.h"
#include "Game/Services/AnalyticsDispatcher.h"
#include "Game/Services/PlatformServices.h"
#include "Game/Services/ResourceCache.h"
#include "Game/Services/ServerLinks.h"
#include "Platform/Vantix/VantixJson.h"
#include "Platform/Vantix/VantixMetadata.h"

namespace
{
// Only the game's own record types may be named by "$type" in a master-data document.
void AllowRecordTypes(Vantix::RtClass* base)
{
    for (Vantix::RtClass* k : base->image->classes)
        if (k != base && Vantix::IsSubclassOrSame(k, base))
            Vantix::Json::AllowType(k);
}
} // namespace

void RegisterGameFrameworkClasses()
{
    using namespace Game;
    using Vantix::RegisterManagedClass;
    RegisterManagedClass<GameClock>();
    RegisterManagedClass<SaveJob>();
    RegisterManagedClass<SaveManager>();
    RegisterManagedClass<MessageBus>();
    RegisterManagedClass<BackHandler>();
    RegisterManagedClass<LocalizationSource>();
    RegisterManagedClass<DirectoryLocalizationSource>();
    RegisterManagedClass<TextPair>();
    RegisterManagedClass<Localization>();
    RegisterManagedClass<TableFolderAttribute>();
    RegisterManagedClass<TableNameAttribute>();
    RegisterManagedClass<MasterRecord>();
    RegisterManagedClass<FeatureTables>();
    RegisterManagedClass<VersionLinkTemplates>();
    RegisterManagedClass<PlatformLinks>();
    RegisterManagedClass<AnalyticsBackendDescriptor>();
    RegisterManagedClass<AnalyticsSettings>();
    RegisterManagedClass<EnvironmentSettings>();
    RegisterManagedClass<FlowTimedCondition>();
    RegisterManagedClass<FlowTransition>();
    RegisterManagedClass<FlowStateDefinition>();
    RegisterManagedClass<FlowMachineDefinition>();
    RegisterManagedClass<FlowSceneDefinition>();
    RegisterManagedClass<FlowSettings>();
    RegisterManagedClass<TextAndNumber>();
    RegisterManagedClass<NewGameSettings>();
    RegisterManagedClass<GeneralSettings>();
    RegisterManagedClass<OrderSettings>();
    RegisterManagedClass<CabbieArtDefaults>();
    RegisterManagedClass<LevelCurveRecord>();
    RegisterManagedClass<LevelCurveSettings>();
    RegisterManagedClass<DistrictDefinition>();
    RegisterManagedClass<CabbieDefinition>();
    RegisterManagedClass<GroupDefinition>();
    RegisterManagedClass<CatalogueEntry>();
    RegisterManagedClass<MasterData>();
    RegisterManagedClass<MasterDataSource>();
    RegisterManagedClass<DirectoryMasterDataSource>();
    RegisterManagedClass<GroupLookup>();
    RegisterManagedClass<DefinitionIndex>();
    RegisterManagedClass<NameLookup>();
    RegisterManagedClass<LevelCurves>();
    RegisterManagedClass<MasterDataManager>();
    RegisterManagedClass<FlowSceneOps>();
    RegisterManagedClass<FlowScene>();
    RegisterManagedClass<FlowState>();
    RegisterManagedClass<FlowStateMachine>();
    RegisterManagedClass<FlowController>();
    RegisterManagedClass<FeatureComponent>();
    RegisterManagedClass<AmbientFeature>();
    RegisterManagedClass<SystemRegistry>();
    RegisterManagedClass<DevConsole>();
    RegisterManagedClass<IAnalyticsBackend>();
    RegisterManagedClass<LogAnalyticsBackend>();
    RegisterManagedClass<AnalyticsDispatcher>();
    RegisterManagedClass<AnalyticsSession>();
    RegisterManagedClass<AnalyticsSessionTracker>();
    RegisterManagedClass<ActivityTrigger>();
    RegisterManagedClass<PlatformServices>();
    RegisterManagedClass<ResourceCacheEntry>();
    RegisterManagedClass<ResourceCache>();
    RegisterManagedClass<GameRoot>();
    RegisterManagedClass<AutoPlayDriver>();
    RegisterGameJsonConverters();
    RegisterEnumJsonConverter(Vantix::ClassOf<CabbieRarity>());
    AllowRecordTypes(Vantix::ClassOf<MasterRecord>());
}

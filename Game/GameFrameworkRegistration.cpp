#include "Game/GameFrameworkRegistration.h"

#include "Game/Core/JsonConverters.h"
#include "Game/MasterData/MasterDataRecords.h"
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

void ConfigureGameJson()
{
    using namespace Game;
    RegisterGameJsonConverters();
    RegisterEnumJsonConverter(Vantix::ClassOf<CabbieRarity>());
    RegisterEnumJsonConverter(Vantix::ClassOf<AchievementKind>());
    AllowRecordTypes(Vantix::ClassOf<MasterRecord>());
}

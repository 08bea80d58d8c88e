#include "Game/Components/DebugOnlyObject.h"

#include "Game/Common/Singleton.h"
#include "Game/MasterData/MasterDataManager.h"

namespace Game
{
void DebugOnlyObject::Start()
{
    // No data or no settings raise the null reference, as every reader of the settings does.
    if (!Singleton<MasterDataManager>::GetInstance()->GetData()->GetEnvironmentSettings()->debugFlag)
        ZavelEngine::Object::Destroy(get_gameObject());
}
} // namespace Game

VANTIX_DEFINE(Game::DebugOnlyObject, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "DebugOnlyObject", Vantix::kTypePublic) {}

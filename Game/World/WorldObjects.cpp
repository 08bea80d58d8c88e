/*
 * Keeps an item group's timer and makes its random pick. Update adds frame time to the timer;
 * TriggerRandomAvailable gathers the items that can be set off, picks one, zeroes the timer and
 * triggers the item. The other types only get their runtime definitions here.
 */
#include "Game/World/WorldObjects.h"

#include "Game/World/PassengerSpawner.h"
#include "Managed/ZavelEngine/Core/Scene.h"
#include "Managed/ZavelEngine/Math/Mathf.h"

namespace Game
{
void WorldItemGroup::Update()
{
    timer += ZavelEngine::Time::get_deltaTime();
}

void WorldItemGroup::TriggerRandomAvailable()
{
    if (items.Get() == nullptr)
        return;
    Vantix::ListRef<Vantix::Ref<WorldItem>> candidates = Vantix::New<Vantix::List<Vantix::Ref<WorldItem>>>();
    for (int32_t i = 0; i < items->Length(); ++i)
    {
        Vantix::Ref<WorldItem> item = (*items)[i];
        // Liveness comes first, so IsAvailable is not called on an empty slot or a destroyed item.
        if (ZavelEngine::Object::OperatorBool(item) && item->IsAvailable())
            candidates->Add(item);
    }
    // Without a candidate the timer keeps its value.
    if (candidates->Count() == 0)
        return;
    // The upper bound is exclusive: 3 candidates give index 0, 1 or 2.
    Vantix::Ref<WorldItem> chosen = candidates->Get(ZavelEngine::Random::RandomRangeInt(0, candidates->Count()));
    timer = 0.0f;
    chosen->Trigger();
}
} // namespace Game

VANTIX_DEFINE(Game::WorldItem, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "WorldItem", Vantix::kTypePublic) {}
VANTIX_DEFINE(Game::WorldItemGroup, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "WorldItemGroup", Vantix::kTypePublic) {}
VANTIX_DEFINE(Game::WorldSpecialObject, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "WorldSpecialObject", Vantix::kTypePublic) {}
VANTIX_DEFINE(Game::WorldManager, ZavelEngine::CodeBehaviour, "Assembly-CSharp.dll", "Game", "WorldManager", Vantix::kTypePublic) {}

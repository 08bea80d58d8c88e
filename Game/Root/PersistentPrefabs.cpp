/*
 * Clones the folder's prefabs in the constructor, then searches the clones for a curved-world
 * controller and publishes the first one found as the current one. The toggle works on the
 * controller which that search stored.
 */
#include "Game/Root/PersistentPrefabs.h"

#include "Game/Common/Singleton.h"
#include "Managed/ZavelEngine/Core/Component.h"

namespace Game
{
PersistentPrefabs::PersistentPrefabs()
{
    Singleton<PersistentPrefabs>::Construct(this);
    Vantix::ArrayRef<Ref<ZavelEngine::GameObject>> prefabs = ZavelEngine::Resources::LoadAll<ZavelEngine::GameObject>(Vantix::Str(kFolder));
    // On this path instances stays null, the case FindCurvedWorldController tests for before it
    // loops.
    if (prefabs.Get() == nullptr)
        return;
    instances = System::Array<Ref<ZavelEngine::GameObject>>::New(prefabs->Length());
    for (int32_t i = 0; i < prefabs->Length(); ++i)
    {
        Ref<ZavelEngine::GameObject> clone = ZavelEngine::Object::Instantiate((*prefabs)[i]);
        (*instances)[i] = clone;
        ZavelEngine::Object::DontDestroyOnLoad(clone);
    }
    FindCurvedWorldController();
}

void PersistentPrefabs::FindCurvedWorldController()
{
    // A current controller that already exists wins: nothing is searched, and the controller field
    // stays unset, so the toggle does nothing.
    if (ZavelEngine::Object::OperatorBool(CurvedWorldController::Current()) || instances.Get() == nullptr)
        return;
    for (int32_t i = 0; i < instances->Length(); ++i)
    {
        Ref<CurvedWorldController> found = (*instances)[i]->GetComponentInChildren<CurvedWorldController>();
        if (ZavelEngine::Object::OperatorBool(found))
        {
            controller = found;
            CurvedWorldController::Current() = found;
            return;
        }
    }
}

void PersistentPrefabs::ToggleCurvedWorldController()
{
    if (!ZavelEngine::Object::OperatorBool(controller))
        return;
    Ref<ZavelEngine::GameObject> go = controller->get_gameObject();
    // Flips the object's own active flag, so two calls restore the state it had.
    go->SetActive(!go->get_activeSelf());
}
} // namespace Game

VANTIX_DEFINE(Game::PersistentPrefabs, System::Object, "Assembly-CSharp.dll", "Game", "PersistentPrefabs", Vantix::kTypePublic) {}

// One clone of every prefab in the persistent-prefab resource folder, made at start-up and kept
// across scene loads; the curved-world controller among them becomes the current one.
#pragma once

#include "Game/World/CurvedWorld.h"
#include "Platform/Vantix/VantixArray.h"

namespace Game
{
struct PersistentPrefabs : System::Object
{
    VANTIX_OBJECT(PersistentPrefabs);
    VANTIX_FIELD(Vantix::ArrayRef<Ref<ZavelEngine::GameObject>>, instances);
    VANTIX_FIELD(Ref<CurvedWorldController>, controller);

    static constexpr const char* kFolder = "PersistentPrefabs";

    PersistentPrefabs();
    void FindCurvedWorldController();
    void ToggleCurvedWorldController();
};
} // namespace Game

// Moving the player to a location of the city map: the saved state records it (and its group),
// the flow follows the trigger named after the location, and listeners hear the travel message.
#pragma once

#include "Managed/ZavelEngine/Core/Scene.h"
#include "Managed/ZavelEngine/Math/Quaternion.h"
#include "Managed/ZavelEngine/Math/Vector.h"
#include "Platform/Vantix/VantixString.h"

namespace ZavelEngine
{
struct Component;
}

namespace Game
{
struct LocationTravel
{
    static constexpr const char* kTravelMessage = "OnLocationEntered";
    static constexpr const char* kTravelCondition = "travelling";
    // Held by the flow's city state (Content/Game flowMachineDefinitions/main.json), a location.
    static constexpr const char* kInLocationCondition = "inCity";

    // First the content-download check (ServerLinks::CheckContentDownload: a missing download
    // service raises NullReferenceException before anything changes). An id without a group
    // still becomes current (the error is logged, the group kept); a trigger no state takes is
    // logged, not raised.
    static void EnterLocation(Vantix::StringRef locationId);
    static bool GetTravelCondition();
    // True while the player is inside a location.
    static bool IsInLocation();
};

// Puts new objects into a given scene (a world object's effects belong to its own scene, so they
// go when the scene is unloaded).
struct ScenePlacement
{
    static ZavelEngine::SceneManagement::Scene SceneOf(Vantix::Ref<ZavelEngine::GameObject> go);
    // A copy of `prefab` (a game object, or a component and its object), moved into `scene` when
    // it landed in another one.
    static Vantix::Ref<ZavelEngine::GameObject> InstantiateInScene(ZavelEngine::SceneManagement::Scene scene,
                                                                   Vantix::Ref<ZavelEngine::GameObject> prefab);
    static Vantix::Ref<ZavelEngine::Component> InstantiateInScene(ZavelEngine::SceneManagement::Scene scene,
                                                                  Vantix::Ref<ZavelEngine::Component> prefab);
    // A copy of `prefab` at the pose, moved into `scene`. A null prefab raises ArgumentException.
    static Vantix::Ref<ZavelEngine::GameObject> Instantiate(Vantix::Ref<ZavelEngine::GameObject> prefab,
                                                            ZavelEngine::Vector3 position, ZavelEngine::Quaternion rotation);
    static Vantix::Ref<ZavelEngine::GameObject> InstantiateAt(ZavelEngine::SceneManagement::Scene scene,
                                                              Vantix::Ref<ZavelEngine::GameObject> prefab,
                                                              ZavelEngine::Vector3 position, ZavelEngine::Quaternion rotation);
};
} // namespace Game

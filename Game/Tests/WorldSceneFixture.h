// The scene most world tests start from: the game's master data, a new player who owns the
// market district of the old town with a cabbie, a fixed game clock, a stand-in navigation mesh
// over the whole ground, and a scene with a world director and its cab fleet.
#pragma once

#include <cstdint>

#include "Game/Tests/WorldNavStub.h"
#include "Managed/ZavelEngine/Core/Scene.h"
#include "Managed/ZavelEngine/Tests/CoreTestSupport.h"
#include "Platform/Vantix/VantixRoot.h"

namespace Game
{
struct CabFleet;
struct GameServices;
struct PlayerState;
struct WorldDirector;
} // namespace Game

namespace WorldTest
{
class WorldSceneFixture : public CoreApiFixture
{
protected:
    // The world as above; tests add their own parts after it.
    void SetUpWorldScene();
    void TearDown() override;

    Vantix::Ref<ZavelEngine::GameObject> Place(const char* name, ZavelEngine::Vector3 at = ZavelEngine::Vector3(0, 0, 0));
    // A tag manager with the world's tags after the built-in ones, as the game's project has it.
    void InstallWorldTags();
    // The game clock moves on (the engine's frame time does not).
    static void Advance(float seconds) { s_Now += static_cast<int64_t>(seconds * 1000.0f); }

    static inline int64_t s_Now = 0;
    NavStub m_Nav;
    ZavelEngine::SceneManagement::Scene scene;
    Vantix::Root<Game::PlayerState> state;
    Vantix::Root<Game::GameServices> root;
    Vantix::Root<Game::WorldDirector> director;
    Vantix::Root<Game::CabFleet> fleet;
};
} // namespace WorldTest

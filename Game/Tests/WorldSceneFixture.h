// The scene most world tests start from: the game's master data, a new player who owns the
// market district of the old town with a cabbie, a fixed game clock, a stand-in navigation mesh
// over the whole ground, and a scene with a world director and its cab fleet.
#pragma once

#include <cstdint>

#include "Game/Tests/WorldNavStub.h"
#include "Managed/ZavelEngine/Core/Component.h"
#include "Managed/ZavelEngine/Core/Scene.h"
#include "Managed/ZavelEngine/Tests/CoreTestSupport.h"
#include "Platform/Vantix/VantixRoot.h"

namespace Game
{
struct CabFleet;
struct Earnable;
struct GameServices;
struct PlayerState;
struct TaxiCab;
struct TaxiController;
struct WorldDirector;
} // namespace Game

namespace WorldTest
{
class WorldSceneFixture : public CoreApiFixture
{
protected:
    // The world as above, then the test's own parts (SetUpWorld); a managed exception on the way
    // fails the test.
    void SetUp() final;
    virtual void SetUpWorld() {}
    void TearDown() override;

    Vantix::Ref<ZavelEngine::GameObject> Place(const char* name, ZavelEngine::Vector3 at = ZavelEngine::Vector3(0, 0, 0));
    // A cab of the market district's fleet, tagged as the city's cabs (the world's tags must be
    // installed), its controller linked and switched off: there is no rigidbody here, so the tests
    // move the cab themselves.
    struct PlacedCab
    {
        Vantix::Root<ZavelEngine::GameObject> object;
        Vantix::Root<Game::TaxiController> controller;
        Vantix::Root<Game::TaxiCab> cab;
    };
    PlacedCab PlaceCab(ZavelEngine::Vector3 at = ZavelEngine::Vector3(0, 0, 0));
    // An earnable of kind T named and with the id `name`, with its marker sign (the sign's
    // animator is left out).
    template<class T>
    Vantix::Ref<T> PlaceEarnable(const char* name, ZavelEngine::Vector3 at)
    {
        Vantix::Ref<ZavelEngine::GameObject> go = Place(name, at);
        Vantix::Ref<T> e = go->AddComponent<T>();
        Mark(go, e.Get(), name);
        return e;
    }
    // A tag manager with the world's tags after the built-in ones, as the game's project has it.
    void InstallWorldTags();
    // The game clock moves on (the engine's frame time does not).
    static void Advance(float seconds) { s_Now += static_cast<int64_t>(seconds * 1000.0f); }

    static inline int64_t s_Now = 0;
    // The scene the world tests share (the start of SetUp).
    void SetUpWorldScene();
    static void Mark(Vantix::Ref<ZavelEngine::GameObject> go, Game::Earnable* earnable, const char* id);

    NavStub m_Nav;
    ZavelEngine::SceneManagement::Scene scene;
    Vantix::Root<Game::PlayerState> state;
    Vantix::Root<Game::GameServices> root;
    Vantix::Root<Game::WorldDirector> director;
    Vantix::Root<Game::CabFleet> fleet;
};
} // namespace WorldTest

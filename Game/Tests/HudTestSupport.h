// Fixture of the HUD and popup tests: engine objects and the managed engine API, with the game's
// master data (a minimal set, or the game's own), the real localisation tables, a flow without machines, the message
// bus, a fixed game clock and the services over a fresh player state.
#pragma once

#include "Game/Economy/PlayerState.h"
#include "Game/Flow/FlowController.h"
#include "Managed/ZavelEngine/Tests/CoreTestSupport.h"
#include "Platform/Vantix/VantixRoot.h"

namespace HudTest
{
class HudFixture : public CoreApiFixture
{
protected:
    void SetUp() override;
    // The game's own master data (its locations, districts and cabbies) instead of the minimal set.
    virtual bool UsesContentMasterData() const { return false; }
    void TearDown() override;

    // A new active game object with a component of T.
    template<class T> Vantix::Ref<T> Component(const char* name)
    {
        return ZavelEngine::GameObject::Create(Vantix::Str(name))->AddComponent<T>();
    }
    // A new active game object with a rect transform (as UI objects have) and a component of T.
    template<class T> Vantix::Ref<T> UiComponent(const char* name)
    {
        return Wrapper<ZavelEngine::GameObject>(MakeRect(name))->AddComponent<T>();
    }
    Zavel::GameObject* MakeRect(const char* name);
    // A boolean flow variable, false when absent.
    bool FlagVariable(const char* name);
    // A left click on the object, delivered through the UI event dispatch as the input module
    // delivers it (true when a receiver took it).
    bool Click(const Vantix::Ref<ZavelEngine::GameObject>& target);
    // A localised text for a key the tables lack (templates with tokens).
    void AddText(const char* key, const char* value);
    // How often the trigger was fired (the flow without machines logs each one it cannot take).
    int Fired(const char* trigger);

    Vantix::Root<Game::FlowController> flow;
    Vantix::Root<Game::PlayerState> state;

public:
    static int64_t s_Now; // the game clock's reading
};
} // namespace HudTest

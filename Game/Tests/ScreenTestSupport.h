// Fixture of the screen tests: the engine's object model and the managed engine API, the
// repository's master data and localisation tables (plus the texts of the screens below in
// Game/Tests/ScreenTexts), a flow without machines, the message bus, a fixed game clock, the game
// services over a fresh player state, the image loader over a resource manager and an empty sound
// table. Taps go through the UI library's event dispatch to the button, as the event system's
// input module sends them.
#pragma once

#include <string>

#include "Game/Economy/GameServices.h"
#include "Game/Economy/PlayerState.h"
#include "Game/Flow/FlowController.h"
#include "Managed/ZavelEngine/Core/RectTransform.h"
#include "Managed/ZavelEngine/Tests/CoreTestSupport.h"
#include "Managed/ZavelEngine.UI/Controls/Button.h"
#include "Managed/ZavelEngine.UI/Graphics/Image.h"
#include "Managed/ZavelEngine.UI/TextKit/KitTexts.h"
#include "Platform/Vantix/VantixDelegate.h"
#include "Platform/Vantix/VantixRoot.h"

class ResourceManager;

namespace ScreenTest
{
class ScreenFixture : public CoreApiFixture
{
protected:
    void SetUp() override;
    void TearDown() override;
    // The master data folder (the repository's own unless a fixture brings a larger set).
    virtual std::string MasterDataFolder();

    // A game object with a rect transform (UI objects have one), under a parent when given.
    Vantix::Ref<ZavelEngine::GameObject> Node(const char* name, Vantix::Ref<ZavelEngine::GameObject> parent = nullptr, float width = 100,
                                              float height = 100);
    template<class T> Vantix::Ref<T> With(const char* name, Vantix::Ref<ZavelEngine::GameObject> parent = nullptr)
    {
        return Node(name, parent)->AddComponent<T>();
    }
    Vantix::Ref<TextKit::KitUiText> Text(const char* name, Vantix::Ref<ZavelEngine::GameObject> parent = nullptr)
    {
        return With<TextKit::KitUiText>(name, parent);
    }
    // A button with an image to raycast on, calling `onClick` when clicked.
    Vantix::Ref<ZavelEngine::UI::Button> ButtonCalling(const char* name, Vantix::Ref<ZavelEngine::GameObject> parent,
                                                       Vantix::DelegateRef<void()> onClick);
    // A left-button click on the object through the event dispatch; false when nothing took it.
    bool Tap(Vantix::Ref<ZavelEngine::Component> target);
    static Vantix::Ref<ZavelEngine::Sprite> NewSprite();
    static std::string TextOf(Vantix::Ref<TextKit::KitUiText> t) { return t->get_text().Get() == nullptr ? "" : t->get_text()->ToUTF8(); }
    // The language tables' text for a key (the key itself when they lack it).
    static std::string Localized(const char* key);
    // How often the trigger was fired (the flow without machines logs each one it cannot take).
    int Fired(const char* trigger);
    // An owned district at a level.
    void Own(const char* district, int32_t level);

    Vantix::Root<Game::FlowController> flow;
    Vantix::Root<Game::PlayerState> state;
    Vantix::Root<Game::GameServices> services;
    ResourceManager* resources = nullptr;

public:
    static int64_t s_Now; // the game clock's reading
};
} // namespace ScreenTest

// The fixture of the UI kit's tests: the engine's object model and frames, a time manager whose
// frame step follows the test's (so scripts read the step through the managed Time), the game's
// services over a fresh player state, master data from documents, the message bus and the flow.
#pragma once

#include "Game/Tests/GameTestSupport.h"
#include "Managed/ZavelEngine/Tests/CoreTestSupport.h"
#include "Platform/Vantix/VantixRoot.h"

#include <string>

namespace Game
{
struct PlayerState;
}
namespace TextKit
{
struct KitUiText;
}

namespace KitTest
{
class KitFixture : public CoreApiFixture
{
protected:
    void SetUp() override;
    void TearDown() override;
    // The documents the master data is made of; tests may add to them before SetUp.
    virtual GameTest::DocumentSet Documents();
    // One engine frame whose step scripts read from ZavelEngine.Time as `dt`; the game clock
    // moves by the same amount.
    void KitFrame(float dt = 0.1f);

    Vantix::Root<Game::PlayerState> state;
};

// The kit fixture with localised texts: the repository's base table and an English table of the
// test's own (Texts, a JSON object), read from a scratch folder removed at the end.
class KitTextsFixture : public KitFixture
{
protected:
    void SetUp() override;
    void TearDown() override;
    virtual std::string Texts() { return "{}"; }

    std::string m_TextFolder;
};

// A text-kit label's text, "" for none.
std::string TextOf(Vantix::Ref<TextKit::KitUiText> text);

// The current game clock in milliseconds (tests move it by KitFrame or directly).
int64_t& ClockMilliseconds();
} // namespace KitTest

// The base of the game's state services and the context they share: the player record and the
// one place cash and premium currency change with their bookkeeping.
#pragma once

#include "Game/Economy/PlayerState.h"

namespace Game
{
// The record every state service reaches; the one place cash and premium change with their
// bookkeeping.
struct GameContext : System::Object
{
    VANTIX_OBJECT(GameContext);
    VANTIX_FIELD(Ref<PlayerState>, state);

    GameContext() = default;
    explicit GameContext(Ref<PlayerState> s) : state(s) {}
    // A positive change also counts as lifetime, run and reward-cycle earnings; any change marks
    // the state dirty. Negative values and no change do nothing.
    void SetCash(const BigInt& value);
    void SetPremiumCurrency(const BigInt& value);
    void ResetRun() { PlayerState::ResetRun(state); }
};

// Base of the state services: the shared context and a start operation.
struct GameService : System::Object
{
    VANTIX_OBJECT(GameService);
    VANTIX_FIELD(Ref<GameContext>, context);

    GameService() = default;
    explicit GameService(Ref<GameContext> c) : context(c) {}
    VANTIX_VIRTUAL(void, Initialize, ()) {}
    Ref<PlayerState> State() const { return context->state; }
};

} // namespace Game

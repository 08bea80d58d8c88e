// The game's calls into its native platform helpers that have no counterpart on this system.
#pragma once

namespace Game
{
struct PlatformBridge
{
    // The banner test hook of the phone build: nothing to call here.
    static void DebugAction() {}
};
} // namespace Game

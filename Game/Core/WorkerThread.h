// The game's background workers (the file worker and the typed save request queue) start and end
// their threads here: a named thread attached to the managed runtime for as long as it runs,
// holding a root of its owner so the owner lives while its loop runs.
#pragma once

#include <functional>

#include "Platform/Vantix/VantixObject.h"

namespace Game
{
struct WorkerThread
{
    // Starts `body` on a new thread named `name` (at most 15 characters are kept); the result
    // goes in the owner's thread slot.
    static void* Start(Vantix::Ref<System::Object> owner, const char* name, std::function<void()> body);
    // Waits for the thread in `slot` to end and empties the slot. Called from the thread itself
    // (a callback stopping its own worker), it lets the thread finish on its own instead.
    static void Join(void*& slot);
};
} // namespace Game

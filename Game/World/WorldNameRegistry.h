// The names the world knows from the environment's feature tables: each text once for the
// process (a second registration of a text raises the dictionary's duplicate-key exception).
// Main thread only.
#pragma once

#include "Platform/Vantix/VantixCollections.h"
#include "Platform/Vantix/VantixString.h"

namespace Game
{
struct WorldNameRegistry
{
    // Adds every text, then logs how many and which.
    static void Register(Vantix::ArrayRef<Vantix::StringRef> names);
    static bool Contains(Vantix::StringRef name);
    static int32_t Count();
    static void ResetForTests();
};
} // namespace Game

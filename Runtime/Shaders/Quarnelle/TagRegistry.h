// Tag keys and values as small integers: one process-wide map from text (ASCII case ignored) to
// id. The first twelve strings have fixed ids.
#pragma once

#include <string>

namespace Quarnelle
{
class TagRegistry
{
public:
    static void Create();
    static void Destroy();
    // Registers the text when new (creating the registry when absent). Thread-safe.
    static int GetID(const std::string& text);
    // "<unknown tag>" for an id no entry has.
    static std::string GetName(int id);
};
} // namespace Quarnelle

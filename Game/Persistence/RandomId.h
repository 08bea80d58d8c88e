// Random (version 4) identifiers as lower-case hexadecimal text in 8-4-4-4-12 groups.
#pragma once

#include <string>

namespace Game
{
std::string NewRandomId();
} // namespace Game

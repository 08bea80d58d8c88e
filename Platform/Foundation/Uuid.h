// Random (version 4) UUIDs as the platform writes them: upper-case, hyphenated.
#pragma once

#include <string>

std::string GenerateUUIDString();

#include "Runtime/Files/Internal/FilesInternal.h"

#include <chrono>

namespace
{
const auto kStartup = std::chrono::steady_clock::now();
}

double FilesTimeSinceStartup()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - kStartup).count();
}

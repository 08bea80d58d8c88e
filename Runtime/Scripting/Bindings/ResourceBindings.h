// Internal calls of ZavelEngine.Resources and ZavelEngine.TextAsset (the start-up list
// registers them).
#pragma once

#include <string>

// Resource folder test, ASCII case-insensitive: the path is the folder itself or lies inside it.
bool IsPathInFolder(const std::string& path, const std::string& folder);

void RegisterResourceBindingsInternalCalls();

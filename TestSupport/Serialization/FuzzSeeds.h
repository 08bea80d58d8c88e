// Seeds for the serialized-file fuzz target: one small file per format variant.
#pragma once

#include <string>

// Returns the number of files written into folder.
int WriteSerializedFileSeeds(const std::string& folder);

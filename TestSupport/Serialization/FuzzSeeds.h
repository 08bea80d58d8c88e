// Seeds for the serialized-file and persistent-manager fuzz targets.
#pragma once

#include <string>

// Returns the number of files written into folder.
int WriteSerializedFileSeeds(const std::string& folder);
// Small scenes (game objects with transforms) for the persistent-manager target, in several
// versions and byte orders; registers the object model's classes when they are missing.
int WriteSceneSeeds(const std::string& folder);

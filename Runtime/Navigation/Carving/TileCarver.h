// Cuts obstacle footprints (widened by the agent radius) out of one baked tile and writes a new
// tile blob in the same format. Runs on a job worker; never touches the live mesh.
#pragma once

#include "Runtime/Navigation/Carving/CarveTypes.h"

enum CarveStatus
{
    kCarveNewTile = 0,     // data holds the new tile, or null when its allocation failed
    kCarveUnchanged = 1,   // the baked tile stands
    kCarveNotATile = 2,    // the baked data is not a sound tile
};

// `bakedSize` is checked: the baked bytes must form a valid tile of exactly that size.
int CarveTile(unsigned char** outData, int* outSize, const unsigned char* baked, int bakedSize, int shapeCount,
              const CarveShape* shapes, float heightExpansion, float radius, float tileSize);

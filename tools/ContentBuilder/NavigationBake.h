// The navigation mesh of a scene's walkable rectangles: the ground plane is cut into tiles of
// square cells, and a cell whose centre lies in a rectangle is walkable. Each tile becomes one
// blob in the engine's tile layout, linked to its neighbours across tile edges.
#pragma once

#include <vector>

#include "Runtime/Navigation/NavMeshTypes.h"
#include "tools/ContentBuilder/RenderSources.h"

struct BakedNavTile
{
    int x = 0, z = 0; // tile coordinates
    std::vector<unsigned char> blob;
};

NavMeshParams NavigationParams(const NavigationSource& source);
// Tiles that hold no walkable cell are left out.
std::vector<BakedNavTile> BakeNavigation(const NavigationSource& source);

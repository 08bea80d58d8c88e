// The benchmark city's tiles built for the engine's mesh (the peer builds its own).
#pragma once

#include <vector>

#include "Benchmarks/Navigation/NavBenchScene.h"
#include "Runtime/Navigation/Tests/NavTestTileBuilder.h"

namespace navbench
{
inline std::vector<unsigned char> BuildCityTile(int tx, int ty)
{
    QuadGridDesc d;
    d.tileX = tx;
    d.tileY = ty;
    d.tileSize = kTileSize;
    d.cells = kTileCells;
    d.blocked = [tx, ty](int i, int j) { return Blocked(tx * kTileCells + i, ty * kTileCells + j); };
    return BuildQuadGridTile(d);
}
} // namespace navbench

// Test-side tile builder: grids of square quads written as tile blobs in the engine's layout,
// so the mesh, query and crowd tests have navigation data with known answers.
#pragma once

#include "Runtime/Navigation/NavMeshTypes.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class dtNavMesh;
class dtNavMeshQuery;

struct QuadGridDesc
{
    int tileX = 0;
    int tileY = 0;
    float tileSize = 16.0f;
    int cells = 4;                         // quads per side
    std::function<float(float x, float z)> height; // null: flat at y = 0
    std::function<bool(int i, int j)> blocked;     // cell (i along x, j along z) left out
    std::function<uint8_t(int i, int j)> area;     // default area 0
    bool withBVTree = true;
    int detailSubdiv = 1; // s > 1: each quad gets an s x s grid of detail cells (2 s^2 triangles)
};

// One blob; the size rule of the header holds. Polygon index of cell (i, j) is in `cellPoly`
// (-1 for blocked cells) when given.
std::vector<unsigned char> BuildQuadGridTile(const QuadGridDesc& desc, std::vector<int>* cellPoly = nullptr);

// Tile blob storage with 16-byte alignment, as an asset's byte array would have.
struct TileBlob
{
    std::vector<unsigned char> bytes;
    unsigned char* aligned = nullptr;
    std::unique_ptr<uint64_t[]> storage;
    int size = 0;
    explicit TileBlob(const std::vector<unsigned char>& b);
    NavTileHeader* header() { return reinterpret_cast<NavTileHeader*>(aligned); }
    NavPoly* polys();
};

NavMeshParams TestNavParams(float tileSize = 16.0f);

// A mesh with `tilesX` x `tilesY` tiles of `cells` quads each; blobs owned by the mesh.
struct TestNavWorld
{
    dtNavMesh* mesh = nullptr;
    dtNavMeshQuery* query = nullptr;
    ~TestNavWorld();
    void Build(int tilesX, int tilesY, int cells, float tileSize,
               const std::function<bool(float x, float z)>& blockedAt = nullptr);
};

// Owned copy of a blob the mesh can free (allocated with NavAlloc).
unsigned char* CopyBlobForMesh(const std::vector<unsigned char>& bytes);

// 64-bit FNV-1a over raw bytes, for determinism checks.
uint64_t HashBytes(const void* data, size_t size, uint64_t h = 1469598103934665603ull);

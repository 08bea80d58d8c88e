// Spatial hash of ground-plane rectangles (world x and z) that the crowd rebuilds every frame to
// find agents and obstacles near each agent. Fixed pool of 16-bit items; queries walk the covered
// cells in a square spiral from the centre, so a full id buffer keeps the nearest ones.
#pragma once

#include <cstdint>

struct GridItem
{
    uint16_t id;
    uint16_t next;
    int16_t cellX;
    int16_t cellY;
};

class NeighbourHashGrid
{
public:
    static NeighbourHashGrid* Create();
    static void Destroy(NeighbourHashGrid* grid);

    bool Init(int maxItems);
    void Clear(float cellSizeX, float cellSizeY);
    void AddItem(uint16_t id, float minX, float minY, float maxX, float maxY);
    int QueryItems(float minX, float minY, float maxX, float maxY, uint16_t* ids, int maxIds) const;
    int GetItemCount() const { return poolHead; }

private:
    void ResetBounds();
    int BucketOf(int cx, int cy) const
    {
        const uint32_t h = uint32_t(cx) * 73856093u ^ uint32_t(cy) * 19349663u;
        return int(h & uint32_t(bucketCount - 1));
    }

    float invCellSizeX = 1.0f;
    float invCellSizeY = 1.0f;
    GridItem* pool = nullptr;
    int poolHead = 0;
    int poolSize = 0;
    uint16_t* buckets = nullptr;
    int bucketCount = 0;
    int boundsMinX = 65535, boundsMinY = 65535, boundsMaxX = -65535, boundsMaxY = -65535;
};

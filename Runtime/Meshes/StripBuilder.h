// Turns an indexed triangle list into one triangle strip: edge adjacency of the triangles,
// greedy strips grown from the least connected triangles (each keeping its triangles' winding),
// joined into one strip with degenerate triangles. Non-manifold input (three triangles on one
// edge) is refused.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// The triangles with, per edge (0: a-b, 1: a-c, 2: b-c of a triangle a, b, c in input order),
// the neighbour across it: its index in the low 30 bits and its own edge number in the top 2,
// or -1 on a border.
struct StripAdjacency
{
    struct Face
    {
        uint32_t v[3];
        int32_t neighbour[3];
    };
    std::vector<Face> faces;
};

// The strips a build gives: `count` strips of `lengths[i]` vertices each, one after the other in
// `indices`; after joining, one strip. Owned by the builder until it is reset or destroyed.
struct StripResult
{
    uint32_t count = 0;
    const uint32_t* lengths = nullptr;
    const uint32_t* indices = nullptr;
};

class StripBuilder
{
public:
    // Builds the adjacency of `triangleCount` triangles; false (and no table) when three or more
    // triangles share an edge. Any earlier state is discarded.
    bool Init(const uint32_t* indices, uint32_t triangleCount);
    bool Init(const uint16_t* indices, uint32_t triangleCount);
    // Builds the strips and joins them; false when Init did not succeed.
    bool Compute();
    // The same, with the joined strip as the result.
    bool Compute(StripResult& out);
    const StripAdjacency& GetAdjacency() const { return m_Adjacency; }
    void Reset();

    // After Compute: the strips before joining, and the joined strip.
    uint32_t GetStripCount() const { return m_StripCount; }
    const std::vector<uint32_t>& GetStripLengths() const { return m_Lengths; }
    const std::vector<uint32_t>& GetJoinedStrip() const { return m_Joined; }

private:
    using Face = StripAdjacency::Face;
    template<class T> bool Build(const T* indices, uint32_t triangleCount);
    int FindEdge(const Face& f, uint32_t a, uint32_t b) const;
    uint32_t Track(uint32_t tri, uint32_t x, uint32_t y, int parity, std::vector<uint8_t>& used,
                   std::vector<uint32_t>& verts, std::vector<uint32_t>& tris, size_t at) const;
    uint32_t BestStrip(uint32_t start);
    void Join();

    StripAdjacency m_Adjacency;
    std::vector<uint8_t> m_Used;
    std::vector<uint32_t> m_Lengths;
    std::vector<uint32_t> m_Strips;
    uint32_t m_StripCount = 0;
    std::vector<uint32_t> m_Joined;
    uint32_t m_JoinedLength = 0;
    bool m_Ready = false;
};

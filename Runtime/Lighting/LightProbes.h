// The baked light-probe asset of a scene (class 258): probe positions, a tetrahedralization of
// them whose outer cells cover all space outside the probes' hull, and the baked coefficients of
// each probe. A renderer is lit by the coefficients of the probes of the cell holding its anchor,
// weighted barycentrically; it keeps its last cell so the next walk usually ends at once.
// Lookups only read the asset, so culling jobs may run them at once; the real-time GI manager
// attaches real-time probe data and rebuilds the probe-set map on the main thread between frames.
#pragma once

#include <map>

#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Core/Hash/Hash128.h"
#include "Runtime/Lighting/SphericalHarmonicsData.h"
#include "Runtime/Objects/NamedObject.h"

// Three rows of four, held column by column (e00, e10, e20, e01, ...) and stored row by row.
struct Matrix3x4f
{
    float m[12] = {};
    float Get(int row, int column) const { return m[column * 3 + row]; }
    float& Get(int row, int column) { return m[column * 3 + row]; }
    static const char* GetTypeString() { return "Matrix3x4f"; }
    template<class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        static const char* const kNames[12] = {"e00", "e01", "e02", "e03", "e10", "e11", "e12", "e13", "e20", "e21", "e22", "e23"};
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 4; ++c)
                transfer.Transfer(Get(r, c), kNames[r * 4 + c]);
    }
};

// One cell: four probes (the fourth negative for an outer cell), the cell across the face
// opposite each vertex, and the matrix that gives the weights (see LightProbes.cpp).
struct Tetrahedron
{
    int32_t indices[4] = {-1, -1, -1, -1};
    int32_t neighbors[4] = {-1, -1, -1, -1};
    Matrix3x4f matrix;
    static const char* GetTypeString() { return "Tetrahedron"; }
    template<class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        static const char* const kIndices[4] = {"indices[0]", "indices[1]", "indices[2]", "indices[3]"};
        static const char* const kNeighbors[4] = {"neighbors[0]", "neighbors[1]", "neighbors[2]", "neighbors[3]"};
        for (int i = 0; i < 4; ++i)
            transfer.Transfer(indices[i], kIndices[i]);
        for (int i = 0; i < 4; ++i)
            transfer.Transfer(neighbors[i], kNeighbors[i]);
        transfer.Transfer(matrix, "matrix");
    }
};

struct ProbeSetIndex
{
    Hash128 m_Hash;
    int32_t m_Offset = 0; // first probe of the set
    int32_t m_Size = 0;   // number of probes
    static const char* GetTypeString() { return "ProbeSetIndex"; }
    template<class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(m_Hash, "m_Hash");
        transfer.Transfer(m_Offset, "m_Offset");
        transfer.Transfer(m_Size, "m_Size");
    }
};

struct ProbeSetTetrahedralization
{
    dynamic_array<Tetrahedron> m_Tetrahedra;
    dynamic_array<Vector3f> m_HullRays; // per probe: how an outer cell's corner moves outward
    static const char* GetTypeString() { return "ProbeSetTetrahedralization"; }
    template<class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(m_Tetrahedra, "m_Tetrahedra");
        transfer.Transfer(m_HullRays, "m_HullRays");
    }
};

struct LightProbeData
{
    ProbeSetTetrahedralization m_Tetrahedralization;
    dynamic_array<ProbeSetIndex> m_ProbeSets;
    dynamic_array<Vector3f> m_Positions;
    std::map<Hash128, int32_t> m_NonTetrahedralizedProbeSetIndexMap; // hash -> index into m_ProbeSets
    static const char* GetTypeString() { return "LightProbeData"; }
    template<class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(m_Tetrahedralization, "m_Tetrahedralization");
        transfer.Transfer(m_ProbeSets, "m_ProbeSets");
        transfer.Transfer(m_Positions, "m_Positions");
        transfer.Transfer(m_NonTetrahedralizedProbeSetIndexMap, "m_NonTetrahedralizedProbeSetIndexMap");
    }
};

// Real-time first-order lighting per probe, owned by the real-time GI manager: 12 floats per
// probe (four per colour channel).
struct LightProbesRealtimeData
{
    const float* records = nullptr;
    int32_t count = 0;
};

class LightProbes : public NamedObject
{
    ZAVEL_DECLARE_OBJECT_CLASS(LightProbes, NamedObject, 258)
public:
    explicit LightProbes(MemLabelId label);
    ~LightProbes() override;

    template<class TransferFunction> void Transfer(TransferFunction& transfer);

    // Zeroes `out`, walks from `cell` (in/out) to the cell holding the position and adds the
    // coefficients of its probes by their weights. An empty asset leaves cell -1 and weights 0.
    void GetInterpolatedProbe(const Vector3f& position, int& cell, float weights[4], float& outerParameter,
                              SphericalHarmonicsL2& out, float realtimeWeight) const;
    // Baked coefficients of a probe (zero beyond them), plus its real-time record times the weight.
    bool GetProbeCoefficients(int probe, SphericalHarmonicsL2& out, float realtimeWeight) const;
    int GetPositionCount() const { return int(m_Data.m_Positions.size()); }
    int GetCellCount() const { return int(m_Data.m_Tetrahedralization.m_Tetrahedra.size()); }
    const LightProbeData& GetData() const { return m_Data; }
    const dynamic_array<StoredSphericalHarmonicsL2>& GetBakedCoefficients() const { return m_BakedCoefficients; }

    // Attaches a block whose count equals the probe count (else keeps the old one); null detaches.
    void SetRealtimeProbeData(const LightProbesRealtimeData* data);
    const LightProbesRealtimeData* GetRealtimeProbeData() const { return m_Realtime; }
    void RebuildProbeSetMap();
    int FindProbeSetOffset(const Hash128& hash) const;
    void FindNonTetrahedralizedProbeSet(const Hash128& hash, int& offset, int& size) const;

    // Replaces the contents (tools and tests); refused like a bad file when an index is wrong.
    bool SetData(const LightProbeData& data, const dynamic_array<StoredSphericalHarmonicsL2>& coefficients);

private:
    // Every index the lookups follow is within what the asset holds; reports the first fault
    // naming the asset and returns false.
    bool Validate() const;
    void Clear();
    void ComputeWeights(const Tetrahedron& cell, const Vector3f& p, float w[4], float& outerParameter) const;

    LightProbeData m_Data;
    dynamic_array<StoredSphericalHarmonicsL2> m_BakedCoefficients;
    std::map<Hash128, ProbeSetIndex> m_ProbeSetMap;
    const LightProbesRealtimeData* m_Realtime = nullptr;
};

// The scene's probes through the lightmap settings, or null.
LightProbes* GetLightProbes();

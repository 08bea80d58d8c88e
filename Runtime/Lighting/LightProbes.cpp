/*
 * Checks, stores and samples baked light probes: a position is traced through a mesh of cells and
 * the probes of the cell reached are blended by weight. Loaded or supplied data passes Validate
 * before use, because the lookups then follow its probe and ray indices without checking them
 * again. GetInterpolatedProbe repeats ComputeWeights cell by cell, using the sign of the weights
 * both to stop and to choose the next cell, then sums what GetProbeCoefficients gives. The
 * probe-set map is derived data that has to be rebuilt after the contents change, and the
 * real-time block is a borrowed pointer.
 */
#include "Runtime/Lighting/LightProbes.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/Objects/ClassRegistry.h"
#include "Runtime/Objects/TransferEntryPoints.h"
#include "Runtime/EngineServices/Geometry/GeometryHelpers.h"

ZAVEL_IMPLEMENT_CLASS(LightProbes)
ZAVEL_IMPLEMENT_TRANSFER_ENTRY_POINTS(LightProbes)

LightProbes::LightProbes(MemLabelId label) : NamedObject(label)
{
    m_Data.m_ProbeSets.set_memory_label(kMemGI);
    m_Data.m_Positions.set_memory_label(kMemGI);
}

LightProbes::~LightProbes() = default;

template<class TransferFunction> void LightProbes::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.Transfer(m_Data, "m_Data");
    transfer.Transfer(m_BakedCoefficients, "m_BakedCoefficients");
    // A read that fails the check leaves an empty asset, so lookups give cell -1 and zero lighting
    // instead of following bad indices.
    if constexpr (TransferFunction::IsReading())
        if (!Validate())
            Clear();
}

// Empties the stored data and the derived map; the name and any attached real-time block stay as
// they are.
void LightProbes::Clear()
{
    m_Data.m_Tetrahedralization.m_Tetrahedra.clear_dealloc();
    m_Data.m_Tetrahedralization.m_HullRays.clear_dealloc();
    m_Data.m_ProbeSets.clear_dealloc();
    m_Data.m_Positions.clear_dealloc();
    m_Data.m_NonTetrahedralizedProbeSetIndexMap.clear();
    m_BakedCoefficients.clear_dealloc();
    m_ProbeSetMap.clear();
}

bool LightProbes::SetData(const LightProbeData& data, const dynamic_array<StoredSphericalHarmonicsL2>& coefficients)
{
    // The check runs on a temporary copy, so refused data leaves the current contents untouched.
    // The copy takes this asset's name so that the error message can name it.
    LightProbes candidate(kMemTempAlloc);
    candidate.m_Data = data;
    candidate.m_BakedCoefficients = coefficients;
    candidate.SetName(GetName());
    if (!candidate.Validate())
        return false;
    m_Data = data;
    m_BakedCoefficients = coefficients;
    // The map described the old sets. FindProbeSetOffset answers -1 until RebuildProbeSetMap runs
    // again.
    m_ProbeSetMap.clear();
    // Real-time records are matched to probes by index, so a block made for another probe count is
    // detached.
    if (m_Realtime && m_Realtime->count != GetPositionCount())
        m_Realtime = nullptr;
    return true;
}

bool LightProbes::Validate() const
{
    // Sizes are widened to 64 bits so that the signed comparisons and the offset sum below cannot
    // wrap.
    const int64_t positions = int64_t(m_Data.m_Positions.size());
    const int64_t cells = int64_t(m_Data.m_Tetrahedralization.m_Tetrahedra.size());
    const int64_t rays = int64_t(m_Data.m_Tetrahedralization.m_HullRays.size());
    auto fail = [&](const std::string& what) {
        ErrorStringObject(("Light probes '" + std::string(GetName()) + "' are invalid and not used: " + what).c_str(),
                          GetInstanceID());
        return false;
    };
    for (int64_t c = 0; c < cells; ++c)
    {
        const Tetrahedron& t = m_Data.m_Tetrahedralization.m_Tetrahedra[size_t(c)];
        // A negative fourth index marks an outer cell, which has three probes; its fourth index is
        // a marker and is not looked up.
        const bool outer = t.indices[3] < 0;
        for (int i = 0; i < (outer ? 3 : 4); ++i)
        {
            if (t.indices[i] < 0 || t.indices[i] >= positions)
                return fail("cell " + std::to_string(c) + " names probe " + std::to_string(t.indices[i]) + " of " +
                            std::to_string(positions));
            // Hull rays are indexed by probe number, so a ray must exist for each corner of an
            // outer cell.
            if (outer && t.indices[i] >= rays)
                return fail("outer cell " + std::to_string(c) + " has no hull ray for probe " + std::to_string(t.indices[i]));
        }
        // A neighbour of -1 is allowed and means an open face, where the walk stops.
        for (int i = 0; i < 4; ++i)
            if (t.neighbors[i] < -1 || t.neighbors[i] >= cells)
                return fail("cell " + std::to_string(c) + " names neighbour " + std::to_string(t.neighbors[i]) + " of " +
                            std::to_string(cells));
    }
    for (size_t s = 0; s < m_Data.m_ProbeSets.size(); ++s)
    {
        const ProbeSetIndex& set = m_Data.m_ProbeSets[s];
        // With 10 probes, offset 8 and size 2 pass, while size 3 fails because 11 exceeds 10.
        if (set.m_Offset < 0 || set.m_Size < 0 || int64_t(set.m_Offset) + set.m_Size > positions)
            return fail("probe set " + std::to_string(s) + " lies outside the " + std::to_string(positions) + " probes");
    }
    for (const auto& entry : m_Data.m_NonTetrahedralizedProbeSetIndexMap)
        if (entry.second < 0 || size_t(entry.second) >= m_Data.m_ProbeSets.size())
            return fail("probe set index " + std::to_string(entry.second) + " of " + std::to_string(m_Data.m_ProbeSets.size()));
    return true;
}

// =====================================================================================
// [SECTION] Lookup
// =====================================================================================
bool LightProbes::GetProbeCoefficients(int probe, SphericalHarmonicsL2& out, float realtimeWeight) const
{
    // Validate does not compare the number of coefficients with the number of probes, so the bound
    // is tested here and a probe without baked data starts from zero.
    if (probe >= 0 && size_t(probe) < m_BakedCoefficients.size())
        out = m_BakedCoefficients[size_t(probe)];
    else
        out.SetZero();
    // Each record takes 12 floats, so probe 3 starts at float 36. The real-time part is added on
    // top of the baked one.
    if (m_Realtime && m_Realtime->records && probe >= 0 && probe < m_Realtime->count)
        out.AddWeightedL1(m_Realtime->records + size_t(probe) * 12, realtimeWeight);
    return true;
}

namespace
{
// The real root of t^3 + a t^2 + b t + c = 0 the outer cells use.
double SolveCubic(double a, double b, double c)
{
    const double A = a / 3.0;
    // Substituting t = x - A removes the squared term and leaves x^3 + 3Qx + 2R = 0. The sign of D
    // then tells one real root from three distinct ones.
    const double Q = b / 3.0 - A * A;
    const double R = A * A * A - A * b / 2.0 + c / 2.0;
    const double D = Q * Q * Q + R * R;
    if (D >= 0.0)
    {
        const double s = std::sqrt(D) - R;
        const double w = s > 0.0 ? std::cbrt(s) : -std::cbrt(-s);
        // w is 0 only when Q and R are; then t = -A.
        return w != 0.0 ? w - Q / w - A : -A;
    }
    // Here Q is negative, so r is above zero. The cosine form picks the largest of the three
    // roots: a = 0, b = -7, c = 6 has roots -3, 1 and 2, and gives 2. The clamp keeps rounding
    // from pushing acos out of its domain.
    const double r = std::sqrt(-Q * Q * Q);
    const double theta = std::acos(std::clamp(-R / r, -1.0, 1.0));
    const double m = std::cbrt(r);
    return (m - Q / m) * std::cos(theta / 3.0) - A;
}

// Root of a t^2 + b t + c = 0 taken with the positive square root: 1, -3, 2 gives 2. A nearly zero
// a is solved as a line to avoid dividing by it, and 0 is returned when there is no usable root.
float SolveQuadratic(float a, float b, float c)
{
    if (std::fabs(a) < 1e-5f)
        return std::fabs(b) > 1e-5f ? -c / b : 0.0f;
    const float D = b * b - 4.0f * a * c;
    if (D < 0.0f)
        return 0.0f;
    return (std::sqrt(D) - b) / (2.0f * a);
}
}

// Weights of p in one cell. A negative weight means p lies beyond the face opposite that vertex,
// which is what steers the walk. outerParameter is written for outer cells alone.
void LightProbes::ComputeWeights(const Tetrahedron& cell, const Vector3f& p, float w[4], float& outerParameter) const
{
    const Vector3f* positions = m_Data.m_Positions.data();
    const Matrix3x4f& m = cell.matrix;
    if (cell.indices[3] >= 0)
    {
        // Inner cell: the matrix maps the offset from the fourth probe to the first three weights,
        // and the fourth is what remains to make the sum 1.
        const Vector3f d = p - positions[cell.indices[3]];
        for (int r = 0; r < 3; ++r)
            w[r] = m.Get(r, 0) * d.x + m.Get(r, 1) * d.y + m.Get(r, 2) * d.z;
        w[3] = 1.0f - w[0] - w[1] - w[2];
        return;
    }
    const Vector3f& c0 = positions[cell.indices[0]];
    const Vector3f& c1 = positions[cell.indices[1]];
    const Vector3f& c2 = positions[cell.indices[2]];
    // The sign tells the side of the hull triangle. For corners (0,0,0), (1,0,0), (0,1,0) the
    // point (0,0,-2) gives 2, on the outer side, and (0,0,2) gives -2.
    const float s = Dot(p - c0, Cross(c2 - c0, c1 - c0));
    outerParameter = s;
    if (s < 0.0f)
    {
        // On the inner side, the lone negative weight sends the walk through neighbors[3].
        w[0] = w[1] = w[2] = 0.0f;
        w[3] = -1.0f;
        return;
    }
    float abc[3];
    // The matrix turns p into the coefficients of a polynomial in t, cubic when the fourth index
    // is -1 and quadratic for other negative values.
    for (int r = 0; r < 3; ++r)
        abc[r] = m.Get(r, 0) * p.x + m.Get(r, 1) * p.y + m.Get(r, 2) * p.z + m.Get(r, 3);
    const float t = cell.indices[3] == -1 ? float(SolveCubic(abc[0], abc[1], abc[2])) : SolveQuadratic(abc[0], abc[1], abc[2]);
    outerParameter = t;
    const Vector3f* rays = m_Data.m_Tetrahedralization.m_HullRays.data();
    // Moving each corner along its ray by t gives a triangle whose plane holds p, so the weights
    // are plain barycentric coordinates in it. The fourth stays 0 and cannot stop or steer the
    // walk.
    const Vector3f p0 = c0 + rays[cell.indices[0]] * t;
    const Vector3f p1 = c1 + rays[cell.indices[1]] * t;
    const Vector3f p2 = c2 + rays[cell.indices[2]] * t;
    const Vector3f b = ComputeBarycentricCoordinates(p0, p1, p2, p);
    w[0] = b.x;
    w[1] = b.y;
    w[2] = b.z;
    w[3] = 0.0f;
}

void LightProbes::GetInterpolatedProbe(const Vector3f& position, int& cell, float weights[4], float& outerParameter,
                                       SphericalHarmonicsL2& out, float realtimeWeight) const
{
    out.SetZero();
    const int cellCount = GetCellCount();
    if (cellCount == 0 || m_Data.m_Positions.empty())
    {
        cell = -1;
        weights[0] = weights[1] = weights[2] = weights[3] = 0.0f;
        return;
    }
    const Tetrahedron* cells = m_Data.m_Tetrahedralization.m_Tetrahedra.data();
    // A remembered cell from another asset or a longer cell list may be out of range; the walk
    // then starts at cell 0.
    int current = cell < 0 || cell >= cellCount ? 0 : cell;
    int previous = -1, beforePrevious = -1;
    for (int steps = 0; steps < cellCount; ++steps)
    {
        ComputeWeights(cells[current], position, weights, outerParameter);
        const float* w = weights;
        if (w[0] >= 0.0f && w[1] >= 0.0f && w[2] >= 0.0f && w[3] >= 0.0f)
            break;
        // Rounding near a shared face can bounce the walk between two cells, such as 5, 8, 5. It
        // stops on the return, with the weights of that cell just computed.
        if (current == beforePrevious)
            break;
        int k;
        // Leaves through the face with the smallest weight; the later vertex wins a tie. Weights
        // 0.4, -0.2, 0.9, -0.1 give k = 1.
        if (w[0] < w[1] && w[0] < w[2] && w[0] < w[3])
            k = 0;
        else if (w[1] < w[2] && w[1] < w[3])
            k = 1;
        else if (w[2] < w[3])
            k = 2;
        else
            k = 3;
        const int next = cells[current].neighbors[k];
        // An open face (no cell across it): the walk ends in the cell it is in.
        if (next < 0 || next >= cellCount)
            break;
        beforePrevious = previous;
        previous = current;
        current = next;
    }
    cell = current;
    const Tetrahedron& t = cells[current];
    // An outer cell blends its three hull probes, so its marker index never reaches the
    // coefficient lookup.
    const int vertices = t.indices[3] < 0 ? 3 : 4;
    for (int i = 0; i < vertices; ++i)
    {
        SphericalHarmonicsL2 probe;
        GetProbeCoefficients(t.indices[i], probe, realtimeWeight);
        out.AddWeighted(probe, weights[i]);
    }
}

// =====================================================================================
// [SECTION] Probe sets and real-time data
// =====================================================================================
void LightProbes::SetRealtimeProbeData(const LightProbesRealtimeData* data)
{
    // Just the pointer is kept, so the block must outlive its attachment.
    if (data == nullptr)
        m_Realtime = nullptr;
    else if (data->count == GetPositionCount())
        m_Realtime = data;
}

void LightProbes::RebuildProbeSetMap()
{
    m_ProbeSetMap.clear();
    // When two sets share a hash, emplace keeps the first.
    for (const ProbeSetIndex& set : m_Data.m_ProbeSets)
        m_ProbeSetMap.emplace(set.m_Hash, set);
}

int LightProbes::FindProbeSetOffset(const Hash128& hash) const
{
    auto it = m_ProbeSetMap.find(hash);
    return it == m_ProbeSetMap.end() ? -1 : it->second.m_Offset;
}

void LightProbes::FindNonTetrahedralizedProbeSet(const Hash128& hash, int& offset, int& size) const
{
    // A hash that is not found gives offset -1 and size 0. This reads the stored index map
    // directly and does not depend on RebuildProbeSetMap.
    offset = -1;
    size = 0;
    auto it = m_Data.m_NonTetrahedralizedProbeSetIndexMap.find(hash);
    if (it == m_Data.m_NonTetrahedralizedProbeSetIndexMap.end())
        return;
    if (it->second < 0 || size_t(it->second) >= m_Data.m_ProbeSets.size())
        return;
    offset = m_Data.m_ProbeSets[size_t(it->second)].m_Offset;
    size = m_Data.m_ProbeSets[size_t(it->second)].m_Size;
}

// Light probes: the walk through a hand-built tetrahedralization, outer cells, interpolation,
// probe sets, real-time data, and the stored form with every index checked.
#include "Runtime/Lighting/LightProbes.h"

#include <cmath>

#include "Runtime/Lighting/LightmapBindings.h"
#include "Runtime/Lighting/LightmapSettings.h"
#include "Runtime/Lighting/Tests/LightingTestSupport.h"
#include "Runtime/Objects/GameObject.h"
#include "Runtime/Objects/DestroyObjectImmediate.h"
#include "Runtime/Objects/GameManager.h"
#include "Runtime/Objects/Transform.h"
#include "TestSupport/Serialization/ObjectBytes.h"
#include "TestSupport/Serialization/StreamBytes.h"

namespace
{
const Vector3f kA(0, 0, 0), kB(1, 0, 0), kC(0, 1, 0), kD(0, 0, 1), kE(1, 1, 1);

// The inner cell's matrix: the inverse of the columns (Pi - P3), so that rows times (P - P3)
// give the first three barycentric weights.
Tetrahedron Inner(const Vector3f* p, int i0, int i1, int i2, int i3)
{
    Tetrahedron t;
    t.indices[0] = i0, t.indices[1] = i1, t.indices[2] = i2, t.indices[3] = i3;
    const Vector3f c0 = p[i0] - p[i3], c1 = p[i1] - p[i3], c2 = p[i2] - p[i3];
    const float det = Dot(c0, Cross(c1, c2));
    const Vector3f r0 = Cross(c1, c2) / det, r1 = Cross(c2, c0) / det, r2 = Cross(c0, c1) / det;
    const Vector3f rows[3] = {r0, r1, r2};
    for (int r = 0; r < 3; ++r)
    {
        t.matrix.Get(r, 0) = rows[r].x;
        t.matrix.Get(r, 1) = rows[r].y;
        t.matrix.Get(r, 2) = rows[r].z;
    }
    return t;
}

// Outer cell on face (A, B, C) of the unit corner, facing -z; its rows give t^3 (or t^2 when
// `kind` is not -1) polynomial coefficients a, b, c as affine functions of P.
Tetrahedron Outer(int kind, const float rows[3][4])
{
    Tetrahedron t;
    t.indices[0] = 0, t.indices[1] = 1, t.indices[2] = 2, t.indices[3] = kind;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c)
            t.matrix.Get(r, c) = rows[r][c];
    return t;
}

dynamic_array<StoredSphericalHarmonicsL2> Coefficients(int count)
{
    dynamic_array<StoredSphericalHarmonicsL2> out(kMemTempAlloc);
    for (int i = 0; i < count; ++i)
    {
        StoredSphericalHarmonicsL2 sh;
        sh.GetCoefficient(0, 0) = float(i + 1); // red constant term names the probe
        sh.GetCoefficient(2, 8) = float(10 * (i + 1));
        out.push_back(sh);
    }
    return out;
}

class LightProbesTest : public LightingTest
{
protected:
    LightProbes* Probes(const std::vector<Vector3f>& positions, const std::vector<Tetrahedron>& cells, int coefficientCount = -1)
    {
        LightProbes* probes = Make<LightProbes>();
        probes->SetName("Probes");
        LightProbeData data;
        data.m_Positions.assign(positions.begin(), positions.end());
        data.m_Tetrahedralization.m_Tetrahedra.assign(cells.begin(), cells.end());
        data.m_Tetrahedralization.m_HullRays.resize_initialized(positions.size(), Vector3f(0, 0, -1));
        EXPECT_TRUE(probes->SetData(data, Coefficients(coefficientCount < 0 ? int(positions.size()) : coefficientCount)));
        return probes;
    }
    float RedAt(const LightProbes& probes, const Vector3f& p, int& cell, float w[4])
    {
        SphericalHarmonicsL2 sh;
        float outer = 0;
        probes.GetInterpolatedProbe(p, cell, w, outer, sh, 1.0f);
        return sh.GetCoefficient(0, 0);
    }
};
} // namespace

TEST_F(LightProbesTest, WalkFindsTheCellAndInterpolates)
{
    const std::vector<Vector3f> p = {kA, kB, kC, kD, kE};
    Tetrahedron c0 = Inner(p.data(), 0, 1, 2, 3);
    Tetrahedron c1 = Inner(p.data(), 4, 1, 2, 3);
    c0.neighbors[0] = 1; // across face BCD
    c1.neighbors[0] = 0;
    LightProbes* probes = Probes(p, {c0, c1});

    const struct
    {
        Vector3f point;
        int startCell, endCell;
        float red; // sum of weight x (probe + 1)
    } cases[] = {
        {Vector3f(0.1f, 0.2f, 0.3f), 0, 0, 0.4f * 1 + 0.1f * 2 + 0.2f * 3 + 0.3f * 4},
        {Vector3f(0.1f, 0.2f, 0.3f), 1, 0, 0.4f * 1 + 0.1f * 2 + 0.2f * 3 + 0.3f * 4},
        {Vector3f(0.5f, 0.5f, 0.5f), -5, 1, -1},
        {Vector3f(0.5f, 0.5f, 0.5f), 2, 1, -1}, // the cell count: starts at 0
        {Vector3f(0.5f, 0.5f, 0), 0, 0, 0.5f * 2 + 0.5f * 3}, // on a face: weight 0 accepted
    };
    for (const auto& c : cases)
    {
        int cell = c.startCell;
        float w[4];
        const float red = RedAt(*probes, c.point, cell, w);
        EXPECT_EQ(cell, c.endCell) << c.point.x << " from " << c.startCell;
        EXPECT_NEAR(w[0] + w[1] + w[2] + w[3], 1.0f, 1e-5f);
        for (float weight : w)
            EXPECT_GE(weight, -1e-6f);
        if (c.red >= 0)
        {
            EXPECT_NEAR(red, c.red, 1e-5f);
        }
    }
    // (0.5, 0.5, 0.5) in BCDE: each of its four probes weighs a quarter.
    int cell = 0;
    float w[4];
    EXPECT_NEAR(RedAt(*probes, Vector3f(0.5f, 0.5f, 0.5f), cell, w), 0.25f * (5 + 2 + 3 + 4), 1e-5f);
}

TEST_F(LightProbesTest, OuterCellsSolveForTheirPrism)
{
    // Each polynomial has the root t = 2 for a point 2 below the face: the face moved down by 2
    // along the hull rays holds the point at barycentric (0.5, 0.25, 0.25).
    const struct
    {
        const char* what;
        int kind;
        float rows[3][4];
    } cases[] = {
        {"cubic, one real root", -1, {{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, -8}}},
        {"cubic, three real roots", -1, {{0, 0, 0, 0}, {0, 0, 0, -7}, {0, 0, 0, 6}}},
        {"quadratic, degenerate to linear", -2, {{0, 0, 0, 0}, {0, 0, 0, 1}, {0, 0, 1, 0}}},
        {"quadratic", -3, {{0, 0, 0, 1}, {0, 0, 0, -1}, {0, 0, 0, -2}}},
    };
    const std::vector<Vector3f> p = {kA, kB, kC, kD};
    for (const auto& c : cases)
    {
        Tetrahedron inner = Inner(p.data(), 0, 1, 2, 3);
        Tetrahedron outer = Outer(c.kind, c.rows);
        inner.neighbors[3] = 1; // across ABC
        outer.neighbors[3] = 0;
        LightProbes* probes = Probes(p, {inner, outer});
        int cell = 0;
        float w[4], outerParameter = 0;
        SphericalHarmonicsL2 sh;
        probes->GetInterpolatedProbe(Vector3f(0.25f, 0.25f, -2), cell, w, outerParameter, sh, 1.0f);
        EXPECT_EQ(cell, 1) << c.what;
        EXPECT_NEAR(outerParameter, 2.0f, 1e-4f) << c.what;
        EXPECT_NEAR(w[0], 0.5f, 1e-4f) << c.what;
        EXPECT_NEAR(w[1], 0.25f, 1e-4f) << c.what;
        EXPECT_NEAR(w[2], 0.25f, 1e-4f) << c.what;
        EXPECT_EQ(w[3], 0.0f) << c.what;
        // Only the three hull probes contribute.
        EXPECT_NEAR(sh.GetCoefficient(0, 0), 0.5f * 1 + 0.25f * 2 + 0.25f * 3, 1e-4f) << c.what;

        // From the outer cell, a point inside the hull goes back through the fourth neighbour.
        cell = 1;
        probes->GetInterpolatedProbe(Vector3f(0.1f, 0.1f, 0.1f), cell, w, outerParameter, sh, 1.0f);
        EXPECT_EQ(cell, 0) << c.what;
    }
}

TEST_F(LightProbesTest, WalkStopsOnACycleAndOnEmptyAssets)
{
    const std::vector<Vector3f> p = {kA, kB, kC, kD};
    Tetrahedron c0 = Inner(p.data(), 0, 1, 2, 3), c1 = c0, c2 = c0;
    for (int i = 0; i < 4; ++i)
        c0.neighbors[i] = 1, c1.neighbors[i] = 0, c2.neighbors[i] = 0;
    LightProbes* probes = Probes(p, {c0, c1, c2});
    int cell = 0;
    float w[4];
    RedAt(*probes, Vector3f(5, 5, 5), cell, w);
    EXPECT_EQ(cell, 0); // second visit of cell 0; its weights are used
    EXPECT_NEAR(w[0], -14.0f, 1e-4f);

    LightProbes* empty = Probes(p, {});
    cell = 3;
    w[0] = 7;
    EXPECT_EQ(RedAt(*empty, Vector3f(0, 0, 0), cell, w), 0.0f);
    EXPECT_EQ(cell, -1);
    EXPECT_EQ(w[0], 0.0f);
}

TEST_F(LightProbesTest, CoefficientsBeyondTheBakedOnesAndRealtimeData)
{
    const std::vector<Vector3f> p = {kA, kB, kC, kD};
    LightProbes* probes = Probes(p, {Inner(p.data(), 0, 1, 2, 3)}, 2);
    SphericalHarmonicsL2 sh;
    probes->GetProbeCoefficients(3, sh, 1.0f);
    EXPECT_EQ(sh, SphericalHarmonicsL2());

    std::vector<float> records(4 * 12, 0.0f);
    records[3 * 12 + 0] = 0.5f; // probe 3, red constant
    records[3 * 12 + 2] = 0.25f; // red y term -> coefficient 1, doubled
    LightProbesRealtimeData realtime{records.data(), 4};
    LightProbesRealtimeData wrongCount{records.data(), 3};
    probes->SetRealtimeProbeData(&realtime);
    probes->SetRealtimeProbeData(&wrongCount);
    EXPECT_EQ(probes->GetRealtimeProbeData(), &realtime);
    probes->GetProbeCoefficients(3, sh, 2.0f);
    EXPECT_EQ(sh.GetCoefficient(0, 0), 1.0f);
    EXPECT_EQ(sh.GetCoefficient(0, 1), 1.0f);
    probes->SetRealtimeProbeData(nullptr);
    EXPECT_EQ(probes->GetRealtimeProbeData(), nullptr);
}

TEST_F(LightProbesTest, ProbeSetsByHash)
{
    LightProbes* probes = Make<LightProbes>();
    LightProbeData data;
    data.m_Positions.resize_initialized(10, Vector3f());
    data.m_ProbeSets.push_back(ProbeSetIndex{Hash128(1, 0, 0, 0), 0, 4});
    data.m_ProbeSets.push_back(ProbeSetIndex{Hash128(0, 0, 1, 0), 4, 6});
    data.m_NonTetrahedralizedProbeSetIndexMap[Hash128(0, 0, 1, 0)] = 1;
    ASSERT_TRUE(probes->SetData(data, Coefficients(0)));
    probes->RebuildProbeSetMap();
    EXPECT_EQ(probes->FindProbeSetOffset(Hash128(0, 0, 1, 0)), 4);
    EXPECT_EQ(probes->FindProbeSetOffset(Hash128(9, 0, 0, 0)), -1);
    int offset = 0, size = 0;
    probes->FindNonTetrahedralizedProbeSet(Hash128(0, 0, 1, 0), offset, size);
    EXPECT_EQ(offset, 4);
    EXPECT_EQ(size, 6);
    probes->FindNonTetrahedralizedProbeSet(Hash128(1, 0, 0, 0), offset, size);
    EXPECT_EQ(offset, -1);
    EXPECT_EQ(size, 0);
}

namespace
{
// The stored asset, from the format table: two probes short of a cell would be refused, so four
// probes, one inner cell, one probe set and its map entry, and four coefficient blocks.
struct StoredProbes
{
    int32_t probeIndex = 2, neighbor = -1, setOffset = 0, setSize = 4, mapIndex = 0;
    uint32_t rayCount = 4;

    std::vector<uint8_t> Write() const
    {
        ByteWriter w;
        w.String("Probes");
        w.U32(1); // m_Tetrahedra
        w.I32(0).I32(1).I32(probeIndex).I32(3);
        w.I32(neighbor).I32(-1).I32(-1).I32(-1);
        for (int r = 0; r < 3; ++r) // row by row: e00 e01 e02 e03, e10 ...
            for (int c = 0; c < 4; ++c)
                w.F32(float(r * 4 + c));
        w.U32(rayCount);
        for (uint32_t i = 0; i < rayCount; ++i)
            w.F32(0).F32(0).F32(-1);
        w.U32(1); // m_ProbeSets
        for (int b = 0; b < 16; ++b)
            w.U8(uint8_t(b == 0 ? 7 : 0));
        w.I32(setOffset).I32(setSize);
        w.U32(4); // m_Positions
        const float pos[4][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
        for (const auto& v : pos)
            w.F32(v[0]).F32(v[1]).F32(v[2]);
        w.U32(1); // m_NonTetrahedralizedProbeSetIndexMap
        for (int b = 0; b < 16; ++b)
            w.U8(uint8_t(b == 0 ? 7 : 0));
        w.I32(mapIndex);
        w.U32(4); // m_BakedCoefficients
        for (int i = 0; i < 4 * 27; ++i)
            w.F32(float(i));
        return w.bytes;
    }
};
} // namespace

TEST_F(LightProbesTest, StoredFormRoundTripsAndBadIndicesAreRefused)
{
    LightProbes* probes = Make<LightProbes>();
    const std::vector<uint8_t> good = StoredProbes().Write();
    ReadObjectBytes(*probes, good, false);
    ASSERT_EQ(probes->GetCellCount(), 1);
    const Tetrahedron& t = probes->GetData().m_Tetrahedralization.m_Tetrahedra[0];
    EXPECT_EQ(t.indices[2], 2);
    EXPECT_EQ(t.matrix.m[1], 4.0f); // e10, held column by column
    EXPECT_EQ(t.matrix.Get(0, 3), 3.0f);
    EXPECT_EQ(probes->GetBakedCoefficients()[1].sh[26], 53.0f);
    EXPECT_EQ(probes->GetData().m_ProbeSets[0].m_Hash, Hash128(7, 0, 0, 0));
    EXPECT_EQ(WriteObjectBytes(*probes), good);
    EXPECT_EQ(LogCount(), 0);

    const struct
    {
        const char* what;
        void (*corrupt)(StoredProbes&);
    } cases[] = {
        {"probe index", [](StoredProbes& s) { s.probeIndex = 4; }},
        {"negative probe index", [](StoredProbes& s) { s.probeIndex = -7; }},
        {"neighbour", [](StoredProbes& s) { s.neighbor = 1; }},
        {"probe set size", [](StoredProbes& s) { s.setSize = 5; }},
        {"probe set overflow", [](StoredProbes& s) { s.setOffset = 0x7FFFFFFF; s.setSize = 2; }},
        {"map index", [](StoredProbes& s) { s.mapIndex = 1; }},
    };
    for (const auto& c : cases)
    {
        ClearLog();
        StoredProbes stored;
        c.corrupt(stored);
        LightProbes* bad = Make<LightProbes>();
        ReadObjectBytes(*bad, stored.Write(), false);
        EXPECT_EQ(bad->GetCellCount(), 0) << c.what;
        EXPECT_EQ(bad->GetPositionCount(), 0) << c.what;
        EXPECT_TRUE(LogContains("Light probes 'Probes' are invalid")) << c.what;
        int cell = 0;
        float w[4];
        EXPECT_EQ(RedAt(*bad, Vector3f(0, 0, 0), cell, w), 0.0f);
    }

    // An outer cell needs a hull ray for each of its probes.
    LightProbeData data = probes->GetData();
    data.m_Tetrahedralization.m_Tetrahedra[0].indices[3] = -1;
    data.m_Tetrahedralization.m_HullRays.resize_uninitialized(2);
    EXPECT_FALSE(probes->SetData(data, probes->GetBakedCoefficients()));
    EXPECT_EQ(probes->GetCellCount(), 1); // the asset is unchanged
}

// A renderer is lit at its probe anchor when the anchor is a live transform, else at its own
// position; its cell is carried to the next lookup; without probes it keeps the ambient light.
TEST_F(LightProbesTest, RendererLightingFollowsItsAnchor)
{
    const std::vector<Vector3f> p = {kA, kB, kC, kD, kE};
    Tetrahedron c0 = Inner(p.data(), 0, 1, 2, 3);
    Tetrahedron c1 = Inner(p.data(), 4, 1, 2, 3);
    c0.neighbors[0] = 1;
    c1.neighbors[0] = 0;
    LightProbes* probes = Probes(p, {c0, c1});
    LightmapSettings* settings = Make<LightmapSettings>();
    settings->SetLightProbes(probes);
    GetManagerRegistry().Set(kLightmapSettingsSlot, settings);

    GameObject* anchorObject = MakeGameObject("Anchor");
    Transform* anchor = anchorObject->GetTransformPtr();
    anchor->SetPosition(Vector3f(0.5f, 0.5f, 0.5f));
    GameObject* goneObject = MakeGameObject("Gone");
    const InstanceID gone = goneObject->GetTransformPtr()->GetInstanceID();
    DestroyObjectImmediate(goneObject);

    const Vector3f own(0.1f, 0.2f, 0.3f);
    const float atOwn = 0.4f * 1 + 0.1f * 2 + 0.2f * 3 + 0.3f * 4, atAnchor = 0.25f * (5 + 2 + 3 + 4);
    const struct
    {
        const char* what;
        int usage;
        InstanceID anchor;
        bool lit;
        int start, cell;
        float red;
    } cases[] = {
        {"anchored", 1, anchor->GetInstanceID(), true, -1, 1, atAnchor},
        {"no anchor", 1, 0, true, -1, 0, atOwn},
        {"destroyed anchor", 1, gone, true, -1, 0, atOwn},
        {"anchor that is no transform", 1, probes->GetInstanceID(), true, -1, 0, atOwn},
        {"probes off", 0, anchor->GetInstanceID(), false, -1, -1, 0},
        // Usage 2 reads the one probe the renderer names; its index is not a walk hint.
        {"one probe by index", 2, anchor->GetInstanceID(), true, 3, 3, 4},
        {"probe index past the probes", 2, 0, true, 5, 5, 0},
        {"negative probe index", 2, 0, true, -1, -1, 0},
    };
    for (const auto& c : cases)
    {
        int cell = c.start;
        SphericalHarmonicsL2 sh;
        EXPECT_EQ(ComputeLightProbe(*settings, c.usage, c.anchor, own, cell, sh), c.lit) << c.what;
        EXPECT_EQ(cell, c.cell) << c.what;
        if (c.lit)
        {
            EXPECT_NEAR(sh.GetCoefficient(0, 0), c.red, 1e-5f) << c.what;
        }
    }

    // The next lookup starts from the cell the last one ended in.
    int cell = 1;
    SphericalHarmonicsL2 sh;
    anchor->SetPosition(Vector3f(0.4f, 0.4f, 0.4f));
    ComputeLightProbe(*settings, 1, anchor->GetInstanceID(), own, cell, sh);
    EXPECT_EQ(cell, 1);

    SphericalHarmonicsL2 ambient;
    ambient.GetCoefficient(1, 0) = 0.75f;
    const struct
    {
        const char* what;
        const LightmapSettings* settings;
        bool available;
        int usage;
        bool ambientKept;
    } ambientCases[] = {
        {"probes", settings, true, 1, false},
        {"probes not available", settings, false, 1, true},
        {"no settings", nullptr, true, 1, true},
        {"usage off", settings, true, 0, true},
    };
    for (const auto& c : ambientCases)
    {
        int hint = -1;
        GetLightProbeOrAmbient(c.settings, c.available, c.usage, 0, own, hint, ambient, sh);
        EXPECT_EQ(sh == ambient, c.ambientKept) << c.what;
    }
    GetManagerRegistry().Set(kLightmapSettingsSlot, nullptr);
}

/*
 * Tests the billboard services: the camera vectors and keyword given to shaders, the material
 * properties of a template, and the grouping of batched instances into vertex and index arrays.
 * The grouping tests build the same batch under several worker counts and compare each result with
 * the first, so the output may not depend on how the work is split. They create and destroy the
 * job scheduler around each pass, and the build has to finish in between.
 */
#include "Runtime/Graphics/Tests/RenderServicesTestSupport.h"

#include <cmath>
#include <cstring>

#include "Runtime/Core/Jobs/JobScheduler.h"
#include "Runtime/GfxDevice/BuiltinShaderParams.h"
#include "Runtime/Graphics/Billboards.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Shaders/ShaderKeywords.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"

namespace
{
// A quad of two triangles with corners in the 0 to 1 square and no image coordinates. Only the
// width varies; the bounds and size checks below rely on height 4 and bottom -1.
std::shared_ptr<BillboardData> Card(float width = 2.0f)
{
    auto d = std::make_shared<BillboardData>();
    d->width = width;
    d->height = 4.0f;
    d->bottom = -1.0f;
    d->vertices = {Vector2f(0, 0), Vector2f(1, 0), Vector2f(1, 1), Vector2f(0, 1)};
    d->indices = {0, 1, 2, 0, 2, 3};
    return d;
}

class BillboardsTest : public RenderServicesTest {};

TEST_F(BillboardsTest, CameraParametersAndKeyword)
{
    ShaderKeywordSet keywords;
    BuiltinParamValues block;
    int tangent, normal, params;
    ASSERT_TRUE(FindBuiltinVector("zavel_BillboardTangent", tangent));
    ASSERT_TRUE(FindBuiltinVector("zavel_BillboardNormal", normal));
    ASSERT_TRUE(FindBuiltinVector("zavel_BillboardCameraParams", params));

    // Looking straight down: the view axis is parallel to up, so the first column is the normal.
    Matrix4x4f down;
    down.SetTRS(Vector3f(0, 0, 0), AxisAngleToQuaternion(Vector3f(1, 0, 0), -1.5707964f), Vector3f(1, 1, 1));
    SetBillboardCameraParams(keywords, block, true, down, Vector3f(1, 2, 3));
    EXPECT_TRUE(keywords.IsEnabled(ShaderKeywordMap::GetOrCreate("BILLBOARD_FACE_CAMERA_POS")));
    EXPECT_NEAR(1.0f, block.vectors[tangent][0], 1e-5f);
    // The angle must be wrapped into [0, 2 pi), since atan2 alone can return negative values.
    const float angle = block.vectors[params][3];
    EXPECT_GE(angle, 0.0f);
    EXPECT_LT(angle, 6.2831855f);
    EXPECT_EQ(3.0f, block.vectors[params][2]);

    // Identity: the third column is +z; A = z x up = (-1, 0, 0), B = up x A = (0, 0, 1).
    SetBillboardCameraParams(keywords, block, false, Matrix4x4f(), Vector3f(0, 0, 0));
    EXPECT_FALSE(keywords.IsEnabled(ShaderKeywordMap::GetOrCreate("BILLBOARD_FACE_CAMERA_POS")));
    EXPECT_FLOAT_EQ(-1.0f, block.vectors[tangent][0]);
    EXPECT_FLOAT_EQ(1.0f, block.vectors[normal][2]);
    EXPECT_FLOAT_EQ(float(M_PI) * 0.5f, block.vectors[params][3]);  // atan2(1, 0)

    // Height 4 from bottom -1 spans y from -1 to 3: centre 1, half height 2. Half the width of 2
    // gives an extent of 1 on both x and z, which leaves room for the card to turn about the
    // vertical axis.
    AABB bounds = BillboardBounds(*Card());
    EXPECT_EQ(Vector3f(0, 1, 0), bounds.m_Center);
    EXPECT_EQ(Vector3f(1, 2, 1), bounds.m_Extent);
}

TEST_F(BillboardsTest, MaterialPropertiesListTheImages)
{
    Shaders::ShaderPropertySheet sheet(kMemRenderer);
    auto d = Card();
    SetBillboardProperties(sheet, *d);
    const int pos = sheet.FindPosition(Shaders::kShaderPropVector, ShaderPropertyID("zavel_BillboardInfo"));
    ASSERT_GE(pos, 0);
    EXPECT_EQ(0.0f, sheet.GetVectorAt(pos).x);
    EXPECT_EQ(0.0f, sheet.GetVectorAt(pos).y);

    // Each x holds its own index, so the checks can tell which image landed in which slot. Of the
    // 20 images 16 are listed, the last being number 15.
    for (int i = 0; i < 20; ++i)
        d->imageTexCoords.push_back(Vector4f(float(i), 0, 1, 1));
    SetBillboardProperties(sheet, *d);
    EXPECT_EQ(16.0f, sheet.GetVectorAt(sheet.FindPosition(Shaders::kShaderPropVector, ShaderPropertyID("zavel_BillboardInfo"))).x);
    EXPECT_EQ(15.0f, sheet.GetVectorAt(sheet.FindPosition(Shaders::kShaderPropVector, ShaderPropertyID("zavel_BillboardImageTexCoords15"))).x);
    // The z component carries the template's bottom, -1 for this card.
    EXPECT_EQ(-1.0f, sheet.GetVectorAt(sheet.FindPosition(Shaders::kShaderPropVector, ShaderPropertyID("zavel_BillboardSize"))).z);
}

TEST_F(BillboardsTest, InterleavedDataMakesOneGroupEach)
{
    auto a = Card(1.0f), b = Card(2.0f);
    BillboardBatch batch(10);
    // Even i adds a and odd i adds b, so the two templates alternate and each gets three
    // instances.
    for (int i = 0; i < 6; ++i)
        EXPECT_TRUE(batch.Add(i % 2 ? b : a, Vector3f(float(i), 0, 0), 1, 1, 0, 0));
    // A 0 in the third argument or a negative value in the fourth is refused. The group sizes of 3
    // below confirm that neither call left an instance behind.
    EXPECT_FALSE(batch.Add(a, Vector3f(0, 0, 0), 0.0f, 1, 0, 0));
    EXPECT_FALSE(batch.Add(a, Vector3f(0, 0, 0), 1, -1, 0, 0));
    std::vector<BillboardBatch::Group> groups;
    batch.BuildGroups(groups);
    ASSERT_EQ(2u, groups.size());
    EXPECT_EQ(3u, groups[0].end - groups[0].first);
    EXPECT_EQ(3u, groups[1].end - groups[1].first);
    // first and end index the batch's instance array as it stands after BuildGroups, where the
    // instances of one template lie together.
    for (size_t i = groups[1].first; i < groups[1].end; ++i)
        EXPECT_EQ(b.get(), batch.GetInstances()[i].data);
    // The second instance of a group starts at vertex 4.
    EXPECT_EQ(4, groups[0].indices[6]);
    EXPECT_EQ(Vector3f(2, 0, 0), groups[0].vertices[4].position);
}

// 20,000 four-vertex cards are 80,000 vertices: no draw may hold more than 16-bit indices reach.
TEST_F(BillboardsTest, GroupsStayWithinSixteenBitIndicesWhateverTheWorkerCount)
{
    auto card = Card();
    std::vector<std::vector<uint16_t>> reference;
    for (int workers : {0, 1, 4})
    {
        JobScheduler::Create(workers);
        BillboardBatch batch(20000);
        for (int i = 0; i < 20000; ++i)
            batch.Add(card, Vector3f(float(i), 0, 0), 1.0f + float(i % 7), 1, 0, 0);
        std::vector<BillboardBatch::Group> groups;
        batch.BuildGroups(groups);
        JobScheduler::Destroy();
        size_t total = 0;
        std::vector<std::vector<uint16_t>> indices;
        for (const BillboardBatch::Group& g : groups)
        {
            const size_t n = g.end - g.first;
            // 65536 / 4 allows 16384 cards, so 20,000 split into 16384 and 3616.
            ASSERT_LE(n * 4, 65536u);
            total += n;
            uint16_t maxIndex = 0;
            for (uint16_t idx : g.indices)
                maxIndex = std::max(maxIndex, idx);
            // The highest index must be the group's last vertex: 65535 for a full group of 16384
            // cards, the largest value uint16_t holds.
            EXPECT_EQ(n * 4 - 1, size_t(maxIndex));
            EXPECT_EQ(uint16_t((n - 1) * 4 + 3), g.indices.back());
            indices.push_back(g.indices);
        }
        EXPECT_EQ(20000u, total);
        EXPECT_EQ(2u, groups.size());
        // The pass with 0 workers sets the reference for the other two.
        if (reference.empty())
            reference = indices;
        else
            EXPECT_EQ(reference, indices) << workers;
    }
    EXPECT_EQ(16384u, BillboardBatch::MaxInstancesPerGroup(4));
    // The instance count is capped at 65535 even though 65536 single vertices could be indexed.
    EXPECT_EQ(65535u, BillboardBatch::MaxInstancesPerGroup(1));
}

// Templates of 4, 6 and 8 corners shuffled through one batch: whatever the worker count, and
// whether the groups' arrays are fresh or lent by an earlier, larger build, every group holds the
// same instances, vertices and indices.
TEST_F(BillboardsTest, GroupsMatchWhateverTheWorkerCountAndLentArrays)
{
    std::vector<std::shared_ptr<BillboardData>> templates;
    for (int corners : {4, 6, 8})
    {
        auto d = std::make_shared<BillboardData>();
        // The y coordinate holds the corner count, so vertices of different templates differ in
        // their source data.
        for (int c = 0; c < corners; ++c)
            d->vertices.push_back(Vector2f(float(c), float(corners)));
        for (int t = 1; t + 1 < corners; ++t)
            d->indices.insert(d->indices.end(), {0, uint16_t(t), uint16_t(t + 1), 0});
        templates.push_back(d);
    }
    auto fill = [&](BillboardBatch& batch, int count, uint32_t seed) {
        uint32_t x = seed;
        for (int i = 0; i < count; ++i)
        {
            // Unsigned overflow wraps, so a seed gives the same sequence in every pass. The
            // template is picked from the high bits because the low bits of such a generator
            // repeat after short cycles.
            x = x * 1664525u + 1013904223u;
            batch.Add(templates[(x >> 16) % 3], Vector3f(float(i), float(x % 97), 0), 1.0f + float(i % 5), 2, float(i % 3), 0.5f);
        }
    };
    // Compares bytes, not values within a tolerance: the results must be identical to the last
    // bit.
    auto same = [](const BillboardVertex& a, const BillboardVertex& b) { return std::memcmp(&a, &b, sizeof(a)) == 0; };

    std::vector<BillboardBatch::Group> reference;
    std::vector<const BillboardData*> referenceOrder;
    for (int workers : {0, 1, 4})
        for (bool lent : {false, true})
        {
            JobScheduler::Create(workers);
            std::vector<BillboardBatch::Group> groups;
            if (lent)
            {
                // Twice the instances and another seed leave groups holding longer arrays with
                // different contents, so anything not overwritten or trimmed by the second build
                // shows up in the comparison.
                BillboardBatch larger(60000);
                fill(larger, 60000, 7);
                larger.BuildGroups(groups);
            }
            BillboardBatch batch(30000);
            fill(batch, 30000, 3);
            batch.BuildGroups(groups);
            JobScheduler::Destroy();
            std::vector<const BillboardData*> order;
            // Pointers can be compared across passes because the templates outlive all of them.
            for (const BillboardBatch::Instance& inst : batch.GetInstances())
                order.push_back(inst.data);
            if (reference.empty())
            {
                // Each template gets roughly 10,000 instances. A group holds up to 16384 with 4
                // corners, 10922 with 6 and 8192 with 8, which makes 1 + 1 + 2 groups.
                ASSERT_EQ(groups.size(), 4u); // the 8-corner template needs two
                reference = groups;
                referenceOrder = order;
                continue;
            }
            EXPECT_EQ(referenceOrder, order) << workers;
            ASSERT_EQ(reference.size(), groups.size()) << workers << " " << lent;
            for (size_t g = 0; g < groups.size(); ++g)
            {
                EXPECT_EQ(reference[g].first, groups[g].first);
                EXPECT_EQ(reference[g].end, groups[g].end);
                EXPECT_EQ(reference[g].indices, groups[g].indices) << workers << " " << lent << " group " << g;
                // Stops the test on a size mismatch, since the loop below indexes both arrays with
                // one counter.
                ASSERT_EQ(reference[g].vertices.size(), groups[g].vertices.size());
                for (size_t v = 0; v < groups[g].vertices.size(); ++v)
                    ASSERT_TRUE(same(reference[g].vertices[v], groups[g].vertices[v])) << workers << " " << lent << " group " << g << " vertex " << v;
            }
        }
}
} // namespace

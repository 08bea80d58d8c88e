/*
 * Checks subset bounds on three line submeshes laid out along x, where each expected box follows
 * from the vertex spacing of 10.
 */
#include "Runtime/Meshes/Tests/MeshTestSupport.h"

#include "Runtime/Meshes/MeshComponents.h"

TEST_F(MeshTest, SubsetBoundsUniteTheNamedSubMeshesAndClampIndices)
{
    Mesh* mesh = MakeMesh();
    std::vector<Vector3f> p;
    for (int i = 0; i < 6; ++i)
        p.push_back(Vector3f(float(i * 10), 0, 0));
    ASSERT_TRUE(mesh->SetVertices(p.data(), 6));
    mesh->SetSubMeshCount(3);
    const uint32_t s0[2] = {0, 1}, s1[2] = {2, 3}, s2[2] = {4, 5};
    ASSERT_TRUE(mesh->SetIndices32(s0, 2, 0, kPrimitiveLines));
    ASSERT_TRUE(mesh->SetIndices32(s1, 2, 1, kPrimitiveLines));
    ASSERT_TRUE(mesh->SetIndices32(s2, 2, 2, kPrimitiveLines));
    // Submeshes 0 and 2 span 0 to 10 and 40 to 50, together 0 to 50; the repeated 2 changes
    // nothing.
    const uint32_t union02[3] = {2, 0, 2};
    AABB box = ComputeSubsetBounds(*mesh, union02, 3, 3);
    EXPECT_FLOAT_EQ(25.0f, box.m_Center.x);
    EXPECT_FLOAT_EQ(25.0f, box.m_Extent.x);
    // A stored subset index past the submeshes names the last one instead of reading past them.
    const uint32_t far[2] = {1, 900};
    // 900 becomes 2, so the box runs from 20 to 50.
    box = ComputeSubsetBounds(*mesh, far, 2, 2);
    EXPECT_FLOAT_EQ(35.0f, box.m_Center.x);
    EXPECT_FLOAT_EQ(15.0f, box.m_Extent.x);
    box = ComputeSubsetBounds(*mesh, far + 1, 1, 1);
    EXPECT_FLOAT_EQ(45.0f, box.m_Center.x);
}

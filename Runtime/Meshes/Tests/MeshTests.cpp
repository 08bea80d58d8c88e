/*
 * Checks mesh edits, index ranges, bounds, skin data, notifications, IDs, channel conversion and
 * the reference-remapping pass. Most tests start from the four-vertex quad, change it through the
 * mesh's setters and read the result back, or reach into the shared data block to set up state
 * directly. An edit can replace that block, so references and iterators are fetched again after
 * one. Log checks search all messages since the test began, so a match proves a step only when no
 * earlier step wrote the same text.
 */
#include "Runtime/Meshes/Tests/MeshTestSupport.h"
#include "Runtime/Serialization/PPtrRemapTransfer.h"


TEST_F(MeshTest, NewMeshHasOneSubMeshNoVerticesAndBothChangeBits)
{
    Mesh* mesh = MakeMesh();
    EXPECT_EQ(1u, mesh->GetSubMeshCount());
    EXPECT_EQ(0u, mesh->GetVertexCount());
    // Comparing the whole value, not just the two bits, also shows that a new mesh starts with no
    // other state bit set.
    EXPECT_EQ(kMeshVerticesDirty | kMeshIndicesDirty, mesh->GetStateBits());
    EXPECT_EQ(Vector3f(0, 0, 0), mesh->GetBounds().m_Extent);
}

TEST_F(MeshTest, EditsCopyASharedBlockOnceAndTheHolderKeepsItsData)
{
    Mesh* mesh = MakeMesh();
    BuildQuad(*mesh);
    // The extra reference makes the block shared, so the next edit has to copy it before writing.
    SharedMeshData* held = mesh->AcquireSharedMeshData();
    const Vector3f moved[4] = {{5, 0, 0}, {6, 0, 0}, {6, 1, 0}, {5, 1, 0}};
    ASSERT_TRUE(mesh->SetVertices(moved, 4));
    SharedMeshData* afterFirst = &mesh->GetSharedData();
    // By now the mesh is the sole owner of its new block, so a second edit writes in place and the
    // address stays the same.
    ASSERT_TRUE(mesh->SetVertices(moved, 4));
    EXPECT_NE(held, afterFirst);
    EXPECT_EQ(afterFirst, &mesh->GetSharedData());
    EXPECT_FLOAT_EQ(0.0f, held->m_VertexData.MakeStrideIterator<Vector3f>(kShaderChannelVertex)[0].x);
    // The mesh let go of the old block when it copied, which leaves the reference taken above: 1 +
    // 1 = 2.
    EXPECT_EQ(2, held->GetRefCount() + 1);
    held->Release();
}

TEST_F(MeshTest, SetVerticesLimitsAndBounds)
{
    Mesh* mesh = MakeMesh();
    std::vector<Vector3f> big(65536, Vector3f(1, 2, 3));
    // 65535 vertices is the largest count accepted. One more is refused with a message, and the
    // refused call leaves the earlier vertices in place.
    EXPECT_TRUE(mesh->SetVertices(big.data(), 65535));
    EXPECT_EQ(65535u, mesh->GetVertexCount());
    EXPECT_FALSE(mesh->SetVertices(big.data(), 65536));
    EXPECT_TRUE(LogContains("Mesh.vertices is too large"));
    EXPECT_EQ(65535u, mesh->GetVertexCount());

    Mesh* quad = MakeMesh();
    BuildQuad(*quad);
    // The quad's triangles use index 3, which three vertices (0 to 2) would leave pointing outside
    // the array.
    EXPECT_FALSE(quad->SetVertices(big.data(), 3));
    EXPECT_TRUE(LogContains("Mesh.vertices is too small"));
    // Same count: positions change, the box does not.
    const Vector3f far[4] = {{10, 10, 10}, {11, 10, 10}, {11, 11, 10}, {10, 11, 10}};
    ASSERT_TRUE(quad->SetVertices(far, 4));
    // The box still spans x from 0 to 1, centre 0.5, although the vertices now lie at 10 to 11.
    // The explicit recalculation moves the centre to 10.5.
    EXPECT_FLOAT_EQ(0.5f, quad->GetBounds().m_Center.x);
    quad->RecalculateBounds();
    EXPECT_FLOAT_EQ(10.5f, quad->GetBounds().m_Center.x);
}

// Going from 4 to 8 vertices keeps entries 0 to 3 of each channel and fills 4 to 7 with defaults:
// white for colours, zero for normals.
TEST_F(MeshTest, GrowingKeepsChannelsAndColoursNewVerticesWhite)
{
    Mesh* mesh = MakeMesh();
    BuildQuad(*mesh);
    const uint32_t colors[4] = {0x11223344, 0x11223344, 0x11223344, 0x11223344};
    ASSERT_TRUE(mesh->SetColors32(colors, 4));
    std::vector<Vector3f> eight(8, Vector3f(0, 0, 0));
    ASSERT_TRUE(mesh->SetVertices(eight.data(), 8));
    StrideIterator<uint32_t> c = mesh->GetChannelIterator<uint32_t>(kShaderChannelColor, kChannelFormatColor, 4);
    StrideIterator<Vector3f> n = mesh->GetChannelIterator<Vector3f>(kShaderChannelNormal, kChannelFormatFloat, 3);
    EXPECT_EQ(0x11223344u, c[3]);
    EXPECT_EQ(0xFFFFFFFFu, c[6]);
    EXPECT_FLOAT_EQ(1.0f, n[3].z);
    EXPECT_FLOAT_EQ(0.0f, n[6].z);
    // A channel array of another length is refused.
    EXPECT_FALSE(mesh->SetNormals(eight.data(), 5));
    EXPECT_TRUE(LogContains("Mesh.normals is out of bounds"));
}

TEST_F(MeshTest, SetTrianglesChecksAndKeepsSubMeshesPacked)
{
    Mesh* mesh = MakeMesh();
    BuildQuad(*mesh);
    // Seven indices leave one over after two triangles, so the triangle list refuses them. A line
    // strip has no such group size and takes the same array.
    const uint32_t seven[7] = {0, 1, 2, 0, 2, 3, 1};
    EXPECT_FALSE(mesh->SetIndices32(seven, 7, 0, kPrimitiveTriangles));
    EXPECT_TRUE(LogContains("must be a multiple of 3"));
    EXPECT_TRUE(mesh->SetIndices32(seven, 7, 0, kPrimitiveLineStrip));
    // Index 4 is one past the last of the four vertices.
    const uint32_t outside[3] = {0, 1, 4};
    EXPECT_FALSE(mesh->SetIndices32(outside, 3, 0, kPrimitiveTriangles));
    EXPECT_TRUE(LogContains("IndexCount: 3, VertexCount: 4"));
    // The mesh has one sub-mesh at this point, so number 1 does not exist yet.
    EXPECT_FALSE(mesh->SetIndices32(outside, 3, 1, kPrimitiveTriangles));
    EXPECT_TRUE(LogContains("Submesh index is out of bounds"));

    const uint32_t tri[3] = {0, 1, 2}, quad[4] = {0, 1, 2, 3}, six[6] = {3, 2, 1, 3, 1, 0};
    mesh->SetSubMeshCount(2);
    ASSERT_TRUE(mesh->SetIndices32(tri, 3, 0, kPrimitiveTriangles));
    ASSERT_TRUE(mesh->SetIndices32(quad, 4, 1, kPrimitiveQuads));
    // Indices are stored as 16 bits and sub-meshes lie back to back: three indices before this one
    // put it at byte 3 * 2 = 6.
    EXPECT_EQ(6u, mesh->GetSubMesh(1).firstByte);
    ASSERT_TRUE(mesh->SetIndices32(six, 6, 0, kPrimitiveTriangles));
    // Replacing sub-mesh 0 with six indices pushes the quad along to byte 6 * 2 = 12. Its own
    // contents must survive the move, which the list below confirms.
    EXPECT_EQ(12u, mesh->GetSubMesh(1).firstByte);
    dynamic_array<uint32_t> all;
    mesh->GetTriangles(all);
    // The quad 0, 1, 2, 3 comes out as the triangles 0, 1, 2 and 0, 2, 3, after the two triangles
    // of sub-mesh 0.
    EXPECT_EQ((std::vector<uint32_t>{3, 2, 1, 3, 1, 0, 0, 1, 2, 0, 2, 3}), std::vector<uint32_t>(all.begin(), all.end()));
    // Two triangles from six indices, plus two for the quad.
    EXPECT_EQ(4, mesh->GetPrimitiveCount());

    mesh->SetSubMeshCount(0);
    EXPECT_EQ(0u, mesh->GetSubMeshCount());
    // With no sub-meshes left, even number 0 is out of bounds.
    EXPECT_FALSE(mesh->SetIndices32(tri, 3, 0, kPrimitiveTriangles));
}

TEST_F(MeshTest, ResizingAnIndexRangeKeepsItsEndsAndPacksTheLaterSubMeshes)
{
    Mesh* mesh = MakeMesh();
    BuildQuad(*mesh);
    mesh->SetSubMeshCount(2);
    const uint32_t first[3] = {0, 1, 2}, second[3] = {3, 2, 1};
    ASSERT_TRUE(mesh->SetIndices32(first, 3, 0, kPrimitiveTriangles));
    ASSERT_TRUE(mesh->SetIndices32(second, 3, 1, kPrimitiveTriangles));
    // Copies a sub-mesh's indices into a std::vector, so they can be compared with a literal list
    // and printed on failure.
    auto indices = [&](size_t submesh) {
        dynamic_array<uint32_t> out;
        mesh->GetIndices(out, submesh);
        return std::vector<uint32_t>(out.begin(), out.end());
    };
    // The cases build on each other: 0, 1, 2 cut to two gives 1, 2, and that result grown to four
    // gives 1, 2, 0, 0.
    struct Case { size_t n; std::vector<uint32_t> kept; };
    // Shrinking drops indices from the start; growing adds zeros after the old ones.
    for (const Case& c : {Case{2, {1, 2}}, Case{4, {1, 2, 0, 0}}})
    {
        SCOPED_TRACE(c.n);
        // With the resize-only flag no index array is read, which is why a null pointer is passed.
        ASSERT_TRUE(mesh->SetTriangles(nullptr, c.n, 0, kPrimitiveLines, kSetTrianglesOnlyResize));
        EXPECT_EQ(c.kept, indices(0));
        // The later sub-mesh starts right after n 16-bit indices: byte 4 for n = 2, byte 8 for n =
        // 4.
        EXPECT_EQ(uint32_t(c.n * 2), mesh->GetSubMesh(1).firstByte);
        EXPECT_EQ((std::vector<uint32_t>{3, 2, 1}), indices(1)) << "the later sub-mesh moves with its indices";
    }
    // The last sub-mesh follows the same rule.
    for (const Case& c : {Case{1, {1}}, Case{5, {1, 0, 0, 0, 0}}})
    {
        SCOPED_TRACE(c.n);
        // Here 3, 2, 1 is cut to its last entry, 1, then grown to 1, 0, 0, 0, 0. Odd counts are
        // accepted for lines in this mode.
        ASSERT_TRUE(mesh->SetTriangles(nullptr, c.n, 1, kPrimitiveLines, kSetTrianglesOnlyResize));
        EXPECT_EQ(c.kept, indices(1));
        // Resizing the last range must not disturb the one before it, which keeps its state from
        // the loop above.
        EXPECT_EQ((std::vector<uint32_t>{1, 2, 0, 0}), indices(0));
    }
}

TEST_F(MeshTest, PointSubMeshesGiveNoTriangles)
{
    Mesh* mesh = MakeMesh();
    BuildQuad(*mesh);
    mesh->SetSubMeshCount(2);
    const uint32_t points[2] = {1, 3};
    ASSERT_TRUE(mesh->SetIndices32(points, 2, 1, kPrimitivePoints));
    dynamic_array<uint32_t> all;
    mesh->GetTriangles(all);
    // The six indices are those of the quad in sub-mesh 0. The two points add nothing but a log
    // message, and the call still delivers the rest.
    EXPECT_EQ(6u, all.size());
    EXPECT_TRUE(LogContains("Submesh topology is lines or points"));
}

TEST_F(MeshTest, SubMeshRangesAndBoxesComeFromTheirIndices)
{
    Mesh* mesh = MakeMesh();
    // Vertices stand at x = 0 to 7, so a vertex's index can be read straight from its position.
    std::vector<Vector3f> positions;
    for (int i = 0; i < 8; ++i)
        positions.push_back(Vector3f(float(i), 0, 0));
    ASSERT_TRUE(mesh->SetVertices(positions.data(), 8));
    mesh->SetSubMeshCount(2);
    const uint32_t seven[1] = {7};
    ASSERT_TRUE(mesh->SetIndices32(seven, 1, 0, kPrimitivePoints));
    // The range is the span of vertices the indices touch: index 7 alone gives first vertex 7,
    // count 1 and a box around x = 7.
    EXPECT_EQ(7u, mesh->GetSubMesh(0).firstVertex);
    EXPECT_EQ(1u, mesh->GetSubMesh(0).vertexCount);
    EXPECT_FLOAT_EQ(7.0f, mesh->GetSubMesh(0).localAABB.m_Center.x);
    // Sub-mesh 1 has no indices, so its range and box must be empty and not cover the whole mesh.
    EXPECT_EQ(0u, mesh->GetSubMesh(1).vertexCount);
    EXPECT_EQ(Vector3f(0, 0, 0), mesh->GetSubMesh(1).localAABB.m_Extent);
    // Index data is found only when every index of the submesh lies in the buffer.
    EXPECT_NE(nullptr, mesh->GetSubMeshIndexData(0));
    EXPECT_EQ(nullptr, mesh->GetSubMeshIndexData(1)); // firstByte equals the buffer size
    // Written straight into the block, past the setter's checks: two indices need 4 bytes where
    // the buffer holds 2.
    mesh->GetSharedData().m_SubMeshes[0].indexCount = 2;
    EXPECT_EQ(nullptr, mesh->GetSubMeshIndexData(0));
}

TEST_F(MeshTest, BoundsOfAnEmptyMeshIgnoreBlendShapes)
{
    Mesh* mesh = MakeMesh();
    BlendShapeVertex v;
    v.vertex = Vector3f(5, 5, 5);
    // A blend shape entry holds an offset to a vertex, not a position. Without vertices there is
    // nothing to offset, so the box stays at zero.
    mesh->GetBlendShapes().vertices.push_back(v);
    mesh->RecalculateBounds();
    EXPECT_EQ(Vector3f(0, 0, 0), mesh->GetBounds().m_Center);
    EXPECT_EQ(Vector3f(0, 0, 0), mesh->GetBounds().m_Extent);
    // With vertices the shape's positions widen the box.
    const Vector3f p[2] = {{0, 0, 0}, {1, 0, 0}};
    ASSERT_TRUE(mesh->SetVertices(p, 2));
    // The box spans x from 0 to 5, the shifted vertex 0, so its centre is 2.5. The vertices alone
    // would give 0.5.
    EXPECT_FLOAT_EQ(2.5f, mesh->GetBounds().m_Center.x); // vertex 0 plus (5, 5, 5)
}

TEST_F(MeshTest, ClearKeepsOrDropsTheLayout)
{
    for (bool keep : {true, false})
    {
        Mesh* mesh = MakeMesh();
        BuildQuad(*mesh);
        const uint32_t mask = mesh->GetChannelMask();
        mesh->Clear(keep);
        EXPECT_EQ(0u, mesh->GetVertexCount());
        // Keeping the layout preserves the channel mask though no vertices remain; dropping it
        // leaves no channel at all. Either way one sub-mesh is left, as on a new mesh.
        EXPECT_EQ(keep ? mask : 0u, mesh->GetChannelMask());
        EXPECT_EQ(1u, mesh->GetSubMeshCount());
    }
}

// A mesh cleared and filled again with as many vertices (the UI's scratch mesh, every frame)
// starts from nothing each time: channels not set again read as new vertices read.
TEST_F(MeshTest, RefillingAClearedMeshShowsNothingOfTheLastFill)
{
    Mesh* mesh = MakeMesh();
    const Vector3f p[4] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    const Vector3f n[4] = {{1, 1, 1}, {1, 1, 1}, {1, 1, 1}, {1, 1, 1}};
    const uint32_t colors[4] = {0x11223344, 0x11223344, 0x11223344, 0x11223344};
    const uint32_t tris[6] = {0, 1, 2, 2, 3, 0};
    for (int frame = 0; frame < 3; ++frame)
    {
        SCOPED_TRACE(frame);
        mesh->Clear(true);
        ASSERT_TRUE(mesh->SetVertices(p, 4));
        StrideIterator<Vector3f> normals = mesh->GetChannelIterator<Vector3f>(kShaderChannelNormal, kChannelFormatFloat, 3);
        StrideIterator<uint32_t> c = mesh->GetChannelIterator<uint32_t>(kShaderChannelColor, kChannelFormatColor, 4);
        // The first pass has no earlier fill, so normals and colours have not been set yet. From
        // the second pass on, both channels must exist through the kept layout.
        if (frame > 0)
        {
            ASSERT_FALSE(normals.IsNull());
            for (int v = 0; v < 4; ++v)
            {
                EXPECT_EQ(Vector3f(0, 0, 0), normals[size_t(v)]);
                // Colours read 0 here, unlike the white that growing a filled mesh gives its new
                // vertices. Bytes of the last fill, 0x11223344, would show up at once.
                EXPECT_EQ(0u, c[size_t(v)]);
            }
        }
        ASSERT_TRUE(mesh->SetNormals(n, 4));
        ASSERT_TRUE(mesh->SetColors32(colors, 4));
        ASSERT_TRUE(mesh->SetIndices32(tris, 6, 0, kPrimitiveTriangles));
        // Vertex 3 is the last one, so this also shows that the refill reached the end of the
        // channel.
        EXPECT_EQ(1.0f, mesh->GetChannelIterator<Vector3f>(kShaderChannelNormal, kChannelFormatFloat, 3)[3].y);
        EXPECT_EQ(6u, mesh->GetSubMesh(0).indexCount);
    }
    // A refill of another size lays the vertices out anew.
    mesh->Clear(true);
    const Vector3f three[3] = {{0, 0, 0}, {2, 0, 0}, {2, 2, 0}};
    ASSERT_TRUE(mesh->SetVertices(three, 3));
    EXPECT_EQ(3u, mesh->GetVertexCount());
    EXPECT_EQ(Vector3f(0, 0, 0), mesh->GetChannelIterator<Vector3f>(kShaderChannelNormal, kChannelFormatFloat, 3)[2]);
    // The count went from 0 to 3, so the box was worked out again: x from 0 to 2, centre 1.
    EXPECT_FLOAT_EQ(1.0f, mesh->GetBounds().m_Center.x);
}

namespace
{
// A per-frame user that leaves the list from inside its own notification.
struct LeavingUser : MeshIntermediateUser
{
    // Tests point node.user back at this object before adding the node, so the mesh can get from
    // its list to the callbacks.
    MeshIntermediateNode node;
    int boundsCalls = 0;
    int deleteCalls = 0;
    // When set, the first change notification takes the node off the list while the mesh is still
    // walking it.
    bool leave = false;
    void OnMeshChanged() override
    {
        ++boundsCalls;
        if (leave)
            node.Unlink();
    }
    void OnMeshDestroyed() override { ++deleteCalls; }
};
} // namespace

TEST_F(MeshTest, UsersMayUnlinkThemselvesWhileNotified)
{
    Mesh* mesh = MakeMesh();
    LeavingUser a, b, c;
    a.leave = true;
    for (LeavingUser* u : {&a, &b, &c})
    {
        u->node.user = u;
        mesh->AddIntermediateUser(u->node);
    }
    // User a unlinks itself during this call. The walk therefore cannot rely on the node it has
    // just notified to find the next one, or b and c could be missed.
    mesh->SetBounds(AABB(Vector3f(1, 1, 1), Vector3f(1, 1, 1)));
    EXPECT_EQ(1, a.boundsCalls);
    EXPECT_EQ(1, b.boundsCalls);
    EXPECT_EQ(1, c.boundsCalls);
    EXPECT_FALSE(a.node.IsLinked());
    mesh->RecalculateBounds();
    // Once off the list a hears nothing more, while c gets its second call.
    EXPECT_EQ(1, a.boundsCalls);
    EXPECT_EQ(2, c.boundsCalls);
    // Clean-up sends the remaining users their destroyed call and unlinks them. TearDown cleans
    // this live mesh up again, so a repeated clean-up has to work too.
    mesh->CleanupBeforeDelete();
    EXPECT_EQ(0, a.deleteCalls);
    EXPECT_EQ(1, b.deleteCalls);
    EXPECT_FALSE(c.node.IsLinked());
}

// Each change of bounds or geometry tells the mesh's intermediate renderers once; edits that
// keep the vertex count and lowering the sub-mesh count tell nobody.
TEST_F(MeshTest, ChangesTellIntermediateRenderersOnce)
{
    const Vector3f six[6] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {2, 0, 0}, {2, 1, 0}};
    const uint32_t tri[3] = {0, 1, 2};
    struct Case
    {
        const char* name;
        // A plain function pointer is enough because the lambdas capture nothing; the positions
        // and indices come in as arguments.
        void (*change)(Mesh&, const Vector3f*, const uint32_t*);
        int expected;
    };
    // Counts are relative to the quad with two sub-meshes: 6 vertices differ from its 4, while 3
    // sub-meshes raise the count, 1 lowers it and 2 leaves it.
    const Case cases[] = {
        {"recalculate bounds", [](Mesh& m, const Vector3f*, const uint32_t*) { m.RecalculateBounds(); }, 1},
        {"set bounds", [](Mesh& m, const Vector3f*, const uint32_t*) { m.SetBounds(AABB(Vector3f(0, 0, 0), Vector3f(2, 2, 2))); }, 1},
        {"vertex count changed", [](Mesh& m, const Vector3f* p, const uint32_t*) { m.SetVertices(p, 6); }, 1},
        {"same vertex count", [](Mesh& m, const Vector3f* p, const uint32_t*) { m.SetVertices(p, 4); }, 0},
        {"triangles set", [](Mesh& m, const Vector3f*, const uint32_t* t) { m.SetIndices32(t, 3, 0, kPrimitiveTriangles); }, 1},
        {"sub-mesh count raised", [](Mesh& m, const Vector3f*, const uint32_t*) { m.SetSubMeshCount(3); }, 1},
        {"sub-mesh count lowered", [](Mesh& m, const Vector3f*, const uint32_t*) { m.SetSubMeshCount(1); }, 0},
        {"sub-mesh count unchanged", [](Mesh& m, const Vector3f*, const uint32_t*) { m.SetSubMeshCount(2, true); }, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Mesh* mesh = MakeMesh();
        BuildQuad(*mesh);
        // Raising the count to two tells users as well, so it happens before the user joins and is
        // not counted.
        mesh->SetSubMeshCount(2);
        LeavingUser user;
        user.node.user = &user;
        mesh->AddIntermediateUser(user.node);
        c.change(*mesh, six, tri);
        EXPECT_EQ(c.expected, user.boundsCalls);
        EXPECT_EQ(0, user.deleteCalls);
        // Modes other than 0 and 1 do nothing; the list stays as it was.
        Mesh::NotifyIntermediateRenderers(mesh->GetIntermediateRenderers(), 2);
        EXPECT_EQ(c.expected, user.boundsCalls);
        EXPECT_TRUE(user.node.IsLinked());
        // The mesh lives on until TearDown but the user ends with this pass, so its node must
        // leave the list first.
        user.node.Unlink();
    }
}

// A mesh deleted without clean-up still tells its renderers and leaves them unlinked.
TEST_F(MeshTest, DeletionWithoutCleanupDetachesIntermediateRenderers)
{
    LeavingUser a, b;
    Mesh* mesh = MakeMesh();
    for (LeavingUser* u : {&a, &b})
    {
        u->node.user = u;
        mesh->AddIntermediateUser(u->node);
    }
    // Destroy() would clean up first; calling this directly leaves it to deletion itself to notify
    // the users. The mesh pointer is dead afterwards, and TearDown finds no object for its ID.
    Object::DestroyAndFree(mesh);
    for (LeavingUser* u : {&a, &b})
    {
        EXPECT_EQ(1, u->deleteCalls);
        EXPECT_FALSE(u->node.IsLinked());
        // A cleared link shows that the surviving node keeps no pointer into the freed mesh.
        EXPECT_EQ(nullptr, u->node.prev);
    }
}

TEST_F(MeshTest, SkinInfluencesReduceWithoutDividingByZero)
{
    Mesh* mesh = MakeMesh();
    BuildQuad(*mesh);
    SharedMeshData& d = mesh->GetSharedData();
    d.m_Skin.resize_initialized(4);
    d.m_Skin[0].weight[0] = 0.5f;
    d.m_Skin[0].weight[1] = 0.3f;
    d.m_Skin[0].weight[2] = 0.2f;
    d.m_Skin[1].weight[2] = 1.0f; // first two weights zero
    d.m_Skin[1].boneIndex[0] = 3;
    const auto* two = static_cast<const BoneInfluence2*>(d.GetSkinInfluences(2));
    // The two kept weights are scaled to sum to 1: 0.5 / 0.8 = 0.625 and 0.3 / 0.8 = 0.375. The
    // third weight, 0.2, is dropped.
    EXPECT_FLOAT_EQ(0.625f, two[0].weight[0]);
    EXPECT_FLOAT_EQ(0.375f, two[0].weight[1]);
    // For vertex 1 the kept weights sum to 0, so there is nothing to divide by and the first bone
    // takes the full weight.
    EXPECT_FLOAT_EQ(1.0f, two[1].weight[0]);
    EXPECT_FLOAT_EQ(0.0f, two[1].weight[1]);
    const auto* one = static_cast<const int32_t*>(d.GetSkinInfluences(1));
    // The one-bone list holds just the first bone index of each vertex, whatever its weight.
    EXPECT_EQ(3, one[1]);
    // Three influences per vertex is not a form the block offers, and asking for it gives null.
    EXPECT_EQ(nullptr, d.GetSkinInfluences(3));

    // More vertices: the reduced lists grow with the weights instead of being read past.
    std::vector<Vector3f> eight(8, Vector3f(0, 0, 0));
    ASSERT_TRUE(mesh->SetVertices(eight.data(), eight.size()));
    // Fetched again, since setting vertices may have moved the mesh to another block.
    SharedMeshData& grown = mesh->GetSharedData();
    ASSERT_EQ(8u, grown.m_Skin.size());
    const auto* twoGrown = static_cast<const BoneInfluence2*>(grown.GetSkinInfluences(2));
    ASSERT_EQ(8u, grown.m_Skin2.size());
    EXPECT_EQ(grown.m_Skin2.data(), twoGrown);
    EXPECT_FLOAT_EQ(0.625f, twoGrown[0].weight[0]);
    EXPECT_FLOAT_EQ(1.0f, twoGrown[7].weight[0]); // a new vertex's zero weights
    grown.GetSkinInfluences(1);
    EXPECT_EQ(8u, grown.m_Skin1.size());

    // Reading stored weights over a mesh whose reduced lists exist replaces those lists too.
    Mesh* stored = MakeMesh("Stored");
    BuildQuad(*stored);
    stored->GetSharedData().m_Skin.resize_initialized(4);
    for (BoneInfluence& b : stored->GetSharedData().m_Skin)
    {
        b.weight[0] = 0.25f;
        b.weight[1] = 0.75f;
        b.boneIndex[0] = 1;
    }
    const std::vector<uint8_t> bytes = WriteMeshBytes(*stored);
    Mesh* reread = MakeMesh();
    BuildQuad(*reread);
    reread->GetSharedData().m_Skin.resize_initialized(4);
    // Builds both reduced lists from the zero weights, giving weight 1 and bone 0. If the read
    // left them in place, the checks below would see those values and not 0.25 and bone 1.
    reread->GetSharedData().GetSkinInfluences(2);
    reread->GetSharedData().GetSkinInfluences(1);
    ReadMeshBytes(*reread, bytes, false);
    SharedMeshData& r = reread->GetSharedData();
    const auto* rereadTwo = static_cast<const BoneInfluence2*>(r.GetSkinInfluences(2));
    ASSERT_NE(nullptr, rereadTwo);
    EXPECT_FLOAT_EQ(0.25f, rereadTwo[3].weight[0]);
    EXPECT_EQ(1, static_cast<const int32_t*>(r.GetSkinInfluences(1))[3]);
}

TEST_F(MeshTest, BoneBoundsNeedEveryIndexBelowTheBoneCount)
{
    Mesh* mesh = MakeMesh();
    BuildQuad(*mesh);
    SharedMeshData& d = mesh->GetSharedData();
    d.m_Skin.resize_initialized(4);
    for (BoneInfluence& b : d.m_Skin)
        b.weight[0] = 1.0f;
    // No bind poses: the empty cache already holds every box there is.
    EXPECT_TRUE(mesh->GetCachedBonesBounds().empty());
    EXPECT_FALSE(LogContains("Bone influences index is not within the number of bones."));
    // The bone count is the number of bind poses. Index 5 is outside five bones (0 to 4) and fits
    // once there are six.
    d.m_Skin[2].boneIndex[0] = 5;
    d.m_BindPose.resize_initialized(5);
    EXPECT_TRUE(mesh->GetCachedBonesBounds().empty());
    EXPECT_TRUE(LogContains("Bone influences index is not within the number of bones."));
    // Drops the result cached from the failed attempt, so that the next request builds the boxes
    // with the new bone count.
    mesh->ClearDerivedSkinData();
    d.m_BindPose.resize_initialized(6);
    const dynamic_array<MinMaxAABB>& boxes = mesh->GetCachedBonesBounds();
    ASSERT_EQ(6u, boxes.size());
    EXPECT_FLOAT_EQ(1.0f, boxes[5].m_Max.y); // vertex 2 is (1, 1, 0)
    EXPECT_FALSE(boxes[3].IsValid());        // unused bone keeps the empty box
    // Vertices 0, 1 and 3 still belong to bone 0, with x values 0, 1 and 0.
    EXPECT_FLOAT_EQ(0.0f, boxes[0].m_Min.x);
}

TEST_F(MeshTest, CleanupLeavesNoBlocksIdOrUsers)
{
    Mesh* mesh = MakeMesh();
    BuildQuad(*mesh);
    mesh->PostLoadActivate(0);
    // 0 means the mesh has no ID. Activation assigns one, and clean-up must give it back.
    EXPECT_NE(0u, mesh->GetMeshID());
    MeshUserNode node;
    mesh->AddObjectUser(node);
    EXPECT_EQ(1u, mesh->CountObjectUsers());
    mesh->CleanupBeforeDelete();
    EXPECT_EQ(nullptr, mesh->GetRenderingData());
    EXPECT_EQ(0u, mesh->GetMeshID());
    EXPECT_FALSE(node.IsLinked());
}

TEST_F(MeshTest, MeshIdsAreDistinctWhileLiveAndReusedAfterCleanup)
{
    Mesh* a = MakeMesh();
    Mesh* b = MakeMesh();
    BuildQuad(*a);
    BuildQuad(*b);
    a->PostLoadActivate(0);
    b->PostLoadActivate(0);
    const uint32_t idA = a->GetMeshID();
    ASSERT_NE(0u, idA);
    EXPECT_NE(idA, b->GetMeshID());
    // Nothing may be set above the low 24 bits.
    EXPECT_EQ(0u, idA & ~0xFFFFFFu) << "24-bit ids";
    a->PostLoadActivate(0);
    EXPECT_EQ(idA, a->GetMeshID()) << "activating again keeps the id";
    a->CleanupBeforeDelete();
    Mesh* c = MakeMesh();
    BuildQuad(*c);
    c->PostLoadActivate(0);
    // Clean-up freed the ID of a while b still holds its own, so the next activation gets the
    // freed one and no new number.
    EXPECT_EQ(idA, c->GetMeshID()) << "the freed slot is taken again";
}

TEST_F(MeshTest, ChannelsReadBackConvertedAndCopyTransformedScales)
{
    Mesh* mesh = MakeMesh();
    BuildQuad(*mesh);
    const uint32_t colors[4] = {0xFF0000FF, 0x80808080, 0, 0xFFFFFFFF};
    ASSERT_TRUE(mesh->SetColors32(colors, 4));
    uint32_t back[4];
    ASSERT_TRUE(mesh->GetColors32(back));
    EXPECT_EQ(0x80808080u, back[1]);
    float floats[16];
    ASSERT_TRUE(mesh->GetColors(floats));
    EXPECT_FLOAT_EQ(1.0f, floats[0]);
    // Entry 4 is the first component of the second colour: byte 0x80 is 128 of 255.
    EXPECT_FLOAT_EQ(128.0f / 255.0f, floats[4]);
    float uv3[12];
    ASSERT_TRUE(mesh->GetUVs(0, uv3, 3)); // two stored components, the third reads 0
    // With three floats per vertex, entries 3 to 5 belong to vertex 1, whose stored pair is (1,
    // 0).
    EXPECT_FLOAT_EQ(1.0f, uv3[3]);
    EXPECT_FLOAT_EQ(0.0f, uv3[5]);
    // The quad has coordinate set 0 alone, so reading set 2 fails.
    EXPECT_FALSE(mesh->GetUVs(2, uv3, 2));

    {
        // Positions stored as half floats read back as floats.
        Mesh* half = MakeMesh();
        BuildQuad(*half);
        ChannelFormat formats[kShaderChannelCount] = {};
        formats[kShaderChannelVertex] = {kChannelFormatFloat16, 3};
        // The mask names positions alone, so normals and coordinates leave the layout here.
        half->GetVertexDataForWriting().Resize(4, 1u << kShaderChannelVertex, 0, half->GetStreamLayoutForResize(), formats);
        ASSERT_EQ(kChannelFormatFloat16, half->GetVertexData().GetChannel(kShaderChannelVertex).format);
        const uint16_t one[3] = {0x3C00, 0x3C00, 0}; // (1, 1, 0) as half floats
        // The byte iterator still steps by the stream's stride, so entry 2 is the start of vertex
        // 2's position.
        std::memcpy(&half->GetVertexData().MakeStrideIterator<uint8_t>(kShaderChannelVertex)[2], one, sizeof(one));
        Vector3f read[4] = {};
        half->GetVertices(read);
        EXPECT_EQ(Vector3f(1, 1, 0), read[2]);
    }

    Matrix4x4f scaleX;
    scaleX.SetIdentity();
    scaleX.Get(0, 0) = 2.0f;
    Mesh* copy = MakeMesh();
    Mesh::CopyTransformed(*copy, *mesh, scaleX);
    ASSERT_EQ(4u, copy->GetVertexCount());
    Vector3f p[4];
    copy->GetVertices(p);
    // Vertex 2 goes from (1, 1, 0) to (2, 1, 0) as x doubles. The normal along z is unaffected,
    // and indices and colours are carried over as they are.
    EXPECT_EQ(Vector3f(2, 1, 0), p[2]);
    StrideIterator<Vector3f> n = copy->GetChannelIterator<Vector3f>(kShaderChannelNormal, kChannelFormatFloat, 3);
    EXPECT_EQ(Vector3f(0, 0, 1), n[0]);
    dynamic_array<uint32_t> tris;
    copy->GetTriangles(tris);
    EXPECT_EQ(6u, tris.size());
    ASSERT_TRUE(copy->GetColors32(back));
    EXPECT_EQ(0xFF0000FFu, back[0]);
}

// The reference-remapping pass changes no geometry: colours in device order come back in device
// order with the same bytes, compressed or not, and the pass leaves the meta-flag stack balanced.
// A loaded mesh keeps half-float normals and tangents on a device that reads them: the readers
// scripts use still see them, converted, as they see positions and coordinates.
TEST_F(MeshTest, NormalsAndTangentsReadBackWhateverTheirStoredFormat)
{
    Mesh* mesh = MakeMesh();
    BuildQuad(*mesh);
    Vector3f normals[4] = {};
    float tangents[16] = {};
    EXPECT_FALSE(mesh->GetTangents(tangents)) << "an absent channel reads nothing";

    ChannelFormat formats[kShaderChannelCount] = {};
    formats[kShaderChannelNormal] = {kChannelFormatFloat16, 3};
    formats[kShaderChannelTangent] = {kChannelFormatFloat16, 4};
    // Adds the tangent channel and stores normals and tangents as half floats. The two asserts
    // below make sure that the readers really have something to convert.
    mesh->ResizeVertexData(4, mesh->GetChannelMask() | (1u << kShaderChannelTangent), 1u << kShaderChannelNormal, formats,
                           mesh->GetStreamLayoutForResize());
    ASSERT_EQ(kChannelFormatFloat16, mesh->GetVertexData().GetChannel(kShaderChannelNormal).format);
    ASSERT_EQ(kChannelFormatFloat16, mesh->GetVertexData().GetChannel(kShaderChannelTangent).format);
    // Half floats as a file holds them: normal (0, 0, 1), tangents (1, 0, 0, -1) but the last (0, 1, 0, 1).
    const uint16_t normal[3] = {0, 0, 0x3C00};
    // The last vertex gets a tangent of its own, so a reader that repeats the first entry or steps
    // by the wrong stride fails.
    const uint16_t tangent[4] = {0x3C00, 0, 0, 0xBC00}, last[4] = {0, 0x3C00, 0, 0x3C00};
    for (uint32_t v = 0; v < 4; ++v)
    {
        std::memcpy(&mesh->GetVertexData().MakeStrideIterator<uint8_t>(kShaderChannelNormal)[v], normal, sizeof(normal));
        std::memcpy(&mesh->GetVertexData().MakeStrideIterator<uint8_t>(kShaderChannelTangent)[v], v == 3 ? last : tangent,
                    sizeof(tangent));
    }
    const float stored[16] = {1, 0, 0, -1, 1, 0, 0, -1, 1, 0, 0, -1, 0, 1, 0, 1};

    ASSERT_TRUE(mesh->GetNormals(normals));
    for (const Vector3f& n : normals)
        EXPECT_EQ(Vector3f(0, 0, 1), n);
    ASSERT_TRUE(mesh->GetTangents(tangents));
    // Exact comparison works because -1, 0 and 1 are exact both as half floats and as floats.
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(stored[i], tangents[i]) << "component " << i;
}

TEST_F(MeshTest, RemapPassKeepsVertexBytesAndTheColourOrderBit)
{
    const struct
    {
        uint8_t compression;
        bool deviceOrder;
    } cases[] = {{0, false}, {0, true}, {2, false}, {2, true}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "compression " << int(c.compression) << " device order " << c.deviceOrder);
        Mesh* mesh = MakeMesh();
        BuildQuad(*mesh);
        const uint32_t colors[4] = {0x11223344, 0x55667788, 0x99AABBCC, 0xDDEEFF00};
        ASSERT_TRUE(mesh->SetColors32(colors, 4));
        mesh->SetMeshCompression(c.compression);
        // Holds the state bits apart from the colour-order one, to show that the pass changes none
        // of them.
        const uint8_t other = uint8_t(mesh->GetStateBits() & ~kMeshColorsInDeviceOrder);
        // Sets just the mark and leaves the colour bytes alone. A pass that swapped them one way
        // and not back would fail the byte comparison.
        mesh->SetStateBits(uint8_t(other | (c.deviceOrder ? kMeshColorsInDeviceOrder : 0)));
        const VertexData& vd = mesh->GetVertexData();
        const std::vector<uint8_t> before(vd.GetDataPtr(), vd.GetDataPtr() + vd.GetDataSize());

        PPtrRemapTransfer remap(0, nullptr, true);
        mesh->TransferRemapPPtrs(remap);
        EXPECT_EQ(0u, remap.GetCurrentMetaFlags());
        EXPECT_EQ(c.deviceOrder, (mesh->GetStateBits() & kMeshColorsInDeviceOrder) != 0);
        EXPECT_EQ(other, mesh->GetStateBits() & ~kMeshColorsInDeviceOrder);
        // Asked for again after the pass, so the comparison uses whatever data the mesh holds now.
        const VertexData& after = mesh->GetVertexData();
        ASSERT_EQ(before.size(), after.GetDataSize());
        EXPECT_EQ(0, std::memcmp(before.data(), after.GetDataPtr(), before.size()));
        StrideIterator<uint32_t> it = mesh->GetChannelIterator<uint32_t>(kShaderChannelColor, kChannelFormatColor, 4);
        ASSERT_FALSE(it.IsNull());
        EXPECT_EQ(0x99AABBCCu, it[2]);
    }
}

// Covers a number below the range, a valid channel with no data, and the channel count itself, one
// past the last. None of them may read the channel table out of range.
TEST(MeshVertexData, StrideIteratorOfAMissingOrEmptyChannelIsNullWithStrideOne)
{
    VertexData empty;
    for (int channel : {-1, int(kShaderChannelVertex), int(kShaderChannelCount)})
    {
        StrideIterator<uint32_t> it = empty.MakeStrideIterator<uint32_t>(channel);
        EXPECT_TRUE(it.IsNull()) << channel;
        EXPECT_EQ(1, it.stride) << channel;
    }
}

// Canvas renderers, their canvas's instruction list and the geometry the batch jobs write into the
// canvas buffers, read back from the recording device.
#include <cmath>
#include <cstring>
#include <functional>
#include <vector>
#include <string>

#include "Runtime/Core/Jobs/JobScheduler.h"
#include "Runtime/Meshes/Mesh.h"
#include "Runtime/Meshes/SharedMeshData.h"
#include "Runtime/Objects/Transform.h"
#include "Runtime/Shaders/MaterialObject.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"
#include "Runtime/UICanvas/CanvasBatching.h"
#include "Runtime/UICanvas/Tests/CanvasTestSupport.h"
#include "TestSupport/GfxDevice/RecordingGfxDevice.h"

using namespace UI;

namespace
{
// One vertex as the canvas writes it to its vertex buffer. The members add up to 12 + 12 + 4 + 8 +
// 8 + 16 = 60 bytes with no padding, so VertexAt can copy raw buffer bytes straight into it and
// tests may compare two of them with memcmp. Order and sizes must follow the canvas layout. A
// changed size stops the build at the assertion below, but two swapped members of equal size would
// not.
struct Vertex
{
    float position[3];
    float normal[3];
    uint8_t color[4];
    float uv0[2];
    float uv1[2];
    float tangent[4];
};
static_assert(sizeof(Vertex) == 60, "canvas vertex");

// Colour space query for the tests that want linear colours: installed with SetColorSpaceQuery, it
// answers 1. Installing nullptr instead goes back to the default, which the layout test labels
// gamma.
int LinearSpace() { return 1; }

// Fixture that runs the normal canvas frame against a recording device, so that the buffers the
// batch jobs fill can be read back as plain bytes. Tests build a scene, call UpdateFrame, then
// look at the instruction list, the batch data and, through VertexAt and IndexAt, the recorded
// buffers.
class CanvasGeometryTest : public CanvasSceneTest
{
protected:
    void SetUp() override
    {
        CanvasSceneTest::SetUp();
        // A skip raised in the base set-up ends that function but not this one, so it has to be
        // tested here before the device is swapped.
        if (IsSkipped())
            return;
        SetGfxDevice(&m_Recording);
    }
    void TearDown() override
    {
        // The global device pointer must leave m_Recording before the fixture that owns it is
        // destroyed. Tear-down also runs after a skipped set-up, hence the null test.
        if (m_Device != nullptr)
            SetGfxDevice(m_Device);
        // Reset here as well as in the tests, because a failed ASSERT leaves a test body early and
        // would otherwise carry linear space into the tests after it.
        Shaders::SetColorSpaceQuery(nullptr);
        CanvasSceneTest::TearDown();
    }
    // Copies vertex i out of the recorded buffer. The index counts from the start of the whole
    // buffer, so for a later draw call the caller adds that call's baseVertex. The canvas must
    // have been through UpdateFrame first, and i must lie within the vertices written.
    Vertex VertexAt(Canvas& c, size_t i)
    {
        // The cast holds because SetUp made the recording device current before the canvas could
        // create its buffers.
        auto* b = static_cast<RecordingGfxDevice::RecordedBuffer*>(c.GetBatchData().vertexBuffer);
        Vertex v;
        std::memcpy(&v, b->data.data() + i * sizeof(Vertex), sizeof(Vertex));
        return v;
    }
    // Reads the 16-bit index number i. It counts indices, not bytes: a draw call's firstIndexByte
    // has to be halved before it is passed in.
    uint16_t IndexAt(Canvas& c, size_t i)
    {
        auto* b = static_cast<RecordingGfxDevice::RecordedBuffer*>(c.GetBatchData().indexBuffer);
        uint16_t v;
        std::memcpy(&v, b->data.data() + i * 2, 2);
        return v;
    }
    RecordingGfxDevice m_Recording;
};

TEST_F(CanvasGeometryTest, ARenderersStateReachesItsEntryAndTheBuffers)
{
    GameObject* root = Node("canvas");
    Canvas* canvas = AddCanvas(root);
    CanvasRenderer* r = Element(root, m_UIMaterial, -4, -2, 4, 2, 0xFF0080FFu); // bytes ff 80 00 ff
    // Only green is tinted, so a colour applied to the wrong channel shows: the bytes ff 80 00
    // should come out as 255, 64, 0.
    r->SetColor(ColorRGBAf(1, 0.5f, 1, 1));
    EXPECT_EQ(-1, r->GetAbsoluteDepth()); // not collected yet
    UpdateFrame();

    EXPECT_EQ(1, s_WillRenderCalls);
    CanvasInstructionList& list = canvas->GetInstructionList();
    ASSERT_EQ(1u, list.instructions.size());
    const CanvasInstruction& e = list.instructions[0];
    EXPECT_EQ(1, e.drawCount);
    EXPECT_EQ(m_UIMaterial->GetInstanceID(), e.materials[0]);
    EXPECT_NE(nullptr, e.meshData);
    EXPECT_TRUE(e.flat);
    EXPECT_EQ(0.5f, e.color.g);
    EXPECT_EQ(4u, list.totalVertexCount);
    EXPECT_EQ(6u, list.totalIndexCount);
    EXPECT_EQ(0, r->GetAbsoluteDepth());
    // The sync has to clear the list's flags once it has used them; a flag left behind would ask
    // for the same work in the following frame.
    EXPECT_EQ(0, list.dirtyFlags);

    CanvasBatchData& data = canvas->GetBatchData();
    ASSERT_EQ(1u, data.batches.size());
    EXPECT_EQ(1, data.drawCallsUsed);
    EXPECT_EQ(4u, data.drawCalls[0].vertexCount);
    // The canvas covers the screen with its centre at the origin of its own space.
    const Vertex v0 = VertexAt(*canvas, 0);
    // Buffer positions are in the space of the root canvas, not of the element, so the quad's
    // corner goes through the entry's own matrix before it is compared.
    const Vector3f expected = e.localToRoot.MultiplyPoint3(Vector3f(-4, -2, 0));
    EXPECT_FLOAT_EQ(expected.x, v0.position[0]);
    EXPECT_FLOAT_EQ(expected.y, v0.position[1]);
    EXPECT_EQ(255, v0.color[0]);
    EXPECT_EQ(64, v0.color[1]); // 128 x 0.5, rounded
    EXPECT_EQ(0, v0.color[2]);
    const uint16_t indices[6] = {0, 1, 2, 2, 3, 0};
    for (size_t i = 0; i < 6; ++i)
        EXPECT_EQ(indices[i], IndexAt(*canvas, i));

    // Nothing changed: no re-collection and no rebuild.
    const size_t drawCalls = data.drawCalls.size();
    UpdateFrame();
    EXPECT_EQ(drawCalls, data.drawCalls.size());
    // The will-render callback runs once per UpdateFrame even when there is nothing to rebuild, so
    // the count goes from 1 to 2.
    EXPECT_EQ(2, s_WillRenderCalls);
}

// The UI hands one scratch mesh to every renderer in turn: each renderer keeps its own copy, and
// the copies it reuses from frame to frame never show through while the canvas still reads them.
TEST_F(CanvasGeometryTest, OneMeshHandedToRenderersInTurnLeavesEachItsOwnGeometry)
{
    GameObject* root = Node("canvas");
    Canvas* canvas = AddCanvas(root);
    CanvasRenderer* a = AddRenderer(Node("a", root));
    CanvasRenderer* b = AddRenderer(Node("b", root));
    for (CanvasRenderer* r : {a, b})
    {
        r->SetMaterialCount(1);
        r->SetMaterial(m_UIMaterial, 0);
    }
    Mesh* scratch = Quad(0, 0, 1, 1);
    // Rewrites the four positions of the shared mesh in place, starting lower left and going by
    // upper left and upper right to lower right. Vertex 0 is therefore the (x0, y0) corner and
    // vertex 2 the (x1, y1) corner, which the checks below rely on. The ASSERT leaves just this
    // lambda, not the test.
    auto fill = [&](float x0, float y0, float x1, float y1) {
        const Vector3f p[4] = {{x0, y0, 0}, {x0, y1, 0}, {x1, y1, 0}, {x1, y0, 0}};
        ASSERT_TRUE(scratch->SetVertices(p, 4));
    };
    // Checks one buffer vertex against a corner given in the renderer's own space. The matrix
    // comes from the renderer's instruction, found through its main link, so the renderer must be
    // in the list at that moment.
    auto expectCorner = [&](CanvasRenderer* r, size_t vertex, float x, float y) {
        const CanvasInstruction& e = canvas->GetInstructionList().instructions[size_t(r->GetMainLink().instructionIndex)];
        const Vector3f expected = e.localToRoot.MultiplyPoint3(Vector3f(x, y, 0));
        const Vertex v = VertexAt(*canvas, vertex);
        EXPECT_FLOAT_EQ(expected.x, v.position[0]) << "vertex " << vertex;
        EXPECT_FLOAT_EQ(expected.y, v.position[1]) << "vertex " << vertex;
    };
    // The quads move with the frame number, so geometry left over from an earlier frame cannot
    // pass. In frame 3, for instance, the first quad starts at (-7, -10) and the second spans (4,
    // 7) to (6, 9).
    for (int frame = 0; frame < 4; ++frame)
    {
        SCOPED_TRACE(frame);
        const float f = float(frame);
        fill(-10 + f, -10, -8 + f, -8);
        a->SetMesh(scratch);
        if (frame == 2)
        {
            // Handed twice before the canvas took the first: the second wins.
            fill(-12, -12, -11, -11);
            a->SetMesh(scratch);
        }
        fill(4, 4 + f, 6, 6 + f);
        b->SetMesh(scratch);
        // This has to stand between the last SetMesh and UpdateFrame: it shows that the copy is
        // taken when the mesh is handed over and not when the canvas syncs.
        fill(100, 100, 101, 101); // later changes to the mesh are not the renderers'
        UpdateFrame();
        // Two quads of four vertices. It is an ASSERT because the corner checks below read buffer
        // vertices up to number 6.
        ASSERT_EQ(8u, canvas->GetInstructionList().totalVertexCount);
        if (frame == 2)
            expectCorner(a, 0, -12, -12);
        else
            expectCorner(a, 0, -10 + f, -10);
        // The first renderer fills buffer vertices 0 to 3, so 4 and 6 are vertices 0 and 2 of the
        // second one, its two opposite corners.
        expectCorner(b, 4, 4, 4 + f);
        expectCorner(b, 6, 6, 6 + f);
    }
}

TEST_F(CanvasGeometryTest, ScaledRenderersDefaultChannelsAndLinearColours)
{
    // Must be in place before UpdateFrame, since the colours are converted while the vertices are
    // written.
    Shaders::SetColorSpaceQuery(&LinearSpace);
    GameObject* root = Node("canvas");
    Canvas* canvas = AddCanvas(root);
    ::Material* other = MakeMaterial(m_Transparent, 1, 1, 1, 1);
    CanvasRenderer* bare = AddRenderer(Node("bare", root));
    bare->SetMesh(Quad(0, 0, 1, 1, 0, false)); // positions only
    bare->SetMaterialCount(1);
    bare->SetMaterial(other, 0);
    // The scale serves two checks: it doubles the quad's width, by which its draw call is
    // recognised, and it would stretch the normal to length 2 if the normal were not brought back
    // to unit length.
    bare->GetGameObject().GetTransformPtr()->SetLocalScale(Vector3f(2, 2, 2));
    CanvasRenderer* grey = Element(root, m_UIMaterial, 5, 5, 6, 6, 0x80808080u);
    (void)grey;
    UpdateFrame();

    CanvasBatchData& data = canvas->GetBatchData();
    // Two different materials cannot share a draw call, so two quads give two calls. The loop
    // below indexes both, hence the ASSERT.
    ASSERT_EQ(2, data.drawCallsUsed);
    // The materials' ids order the batches; find the scaled quad by its doubled corner.
    bool sawScaled = false, sawGrey = false;
    for (int call = 0; call < 2; ++call)
    {
        const CanvasDrawCall& dc = data.drawCalls[size_t(call)];
        // Vertex 2 of a quad lies diagonally opposite vertex 0, so the difference of their x
        // values is the width of the quad: 2 for the scaled one, 1 for the other.
        const Vertex v = VertexAt(*canvas, dc.baseVertex + 2);
        const Vertex first = VertexAt(*canvas, dc.baseVertex);
        // Indices of every call start again from 0, relative to its own base vertex.
        EXPECT_EQ(0, IndexAt(*canvas, dc.firstIndexByte / 2));
        if (v.position[0] - first.position[0] == 2.0f)
        {
            sawScaled = true;
            EXPECT_FLOAT_EQ(-1.0f, v.normal[2]); // default normal, kept at unit length
            EXPECT_FLOAT_EQ(0.0f, v.normal[0]);
            EXPECT_EQ(255, v.color[0]); // default white
            EXPECT_EQ(0.0f, v.uv0[0]);
            EXPECT_FLOAT_EQ(1.0f, v.tangent[0]);
            EXPECT_FLOAT_EQ(-1.0f, v.tangent[3]);
        }
        else
        {
            sawGrey = true;
            EXPECT_FLOAT_EQ(1.0f, v.position[0] - first.position[0]);
            EXPECT_EQ(55, v.color[0]); // byte 128 in linear space: 0.2158 x 255 + 0.5
            EXPECT_EQ(128, v.color[3]); // alpha is not converted
        }
    }
    // Both flags are needed: if the two calls had the same width, both passes would take the same
    // branch and the other set of checks would be missed without a word.
    EXPECT_TRUE(sawScaled);
    EXPECT_TRUE(sawGrey);
}

TEST_F(CanvasGeometryTest, WhatIsLeftOutOfTheBatches)
{
    // One way of hiding a renderer. The change is a plain function pointer, so its lambda cannot
    // capture; the fixture is passed in for those that need its helpers. The expected count is 1
    // when just the visible neighbour is drawn and 2 when both are.
    struct Case
    {
        const char* what;
        void (*change)(CanvasRenderer& hidden, CanvasGeometryTest& test);
        int mode;
        int drawCalls;
    };
    const Case cases[] = {
        {"a transparent colour", [](CanvasRenderer& r, CanvasGeometryTest&) { r.SetColor(ColorRGBAf(1, 1, 1, 0)); }, kRenderModeScreenSpaceOverlay, 1},
        {"a culled renderer", [](CanvasRenderer& r, CanvasGeometryTest&) { r.SetCull(true); }, kRenderModeScreenSpaceOverlay, 1},
        {"a group at alpha 0", [](CanvasRenderer& r, CanvasGeometryTest& t) { t.AddGroup(&r.GetGameObject(), 0.0f); }, kRenderModeScreenSpaceOverlay, 1},
        {"a destroyed material",
         [](CanvasRenderer& r, CanvasGeometryTest&) {
             ::Material* m = r.GetMaterial(0);
             // The material is destroyed while it is still set on the renderer, so the sync meets
             // a reference whose object is gone.
             Object::DestroyAndFree(m);
         },
         kRenderModeScreenSpaceOverlay, 1},
        {"zero width on the screen", [](CanvasRenderer& r, CanvasGeometryTest& t) { r.SetMesh(t.Quad(3, 0, 3, 4)); }, kRenderModeScreenSpaceOverlay, 1},
        {"zero width in the world stays", [](CanvasRenderer& r, CanvasGeometryTest& t) { r.SetMesh(t.Quad(3, 0, 3, 4)); }, kRenderModeWorldSpace, 2},
        {"nothing hidden", [](CanvasRenderer&, CanvasGeometryTest&) {}, kRenderModeScreenSpaceOverlay, 2},
    };
    // A new canvas is built for every case, so no change carries over from the one before.
    for (const Case& c : cases)
    {
        GameObject* root = Node("canvas");
        Canvas* canvas = AddCanvas(root, c.mode);
        ::Material* own = MakeMaterial(m_Transparent, 1, 1, 1, 1);
        Element(root, m_UIMaterial, 0, 0, 2, 2);
        // The second quad has a material of its own so that it cannot merge with the first. With a
        // shared material the count would be 1 whether or not the quad had been left out.
        CanvasRenderer* hidden = Element(root, own, 4, 0, 6, 2);
        c.change(*hidden, *this);
        UpdateFrame();
        EXPECT_EQ(c.drawCalls, canvas->GetBatchData().drawCallsUsed) << c.what;
        // Takes this case's canvas out of the frames that the following cases run.
        root->SetActive(false);
    }
}

TEST_F(CanvasGeometryTest, PopInstructionsCullingAndMaterialCounts)
{
    GameObject* root = Node("canvas");
    Canvas* canvas = AddCanvas(root);
    CanvasRenderer* r = Element(root, m_UIMaterial, 0, 0, 2, 2);
    // The pop instruction draws the same mesh a second time with its own materials, as an entry of
    // its own: 2 entries, 2 x 4 vertices and 2 x 6 indices.
    r->SetHasPopInstruction(true);
    r->SetPopMaterialCount(1);
    r->SetPopMaterial(m_UIMaterial, 0);
    UpdateFrame();
    CanvasInstructionList& list = canvas->GetInstructionList();
    EXPECT_EQ(2u, list.instructions.size());
    EXPECT_EQ(8u, list.totalVertexCount); // twice the mesh
    EXPECT_EQ(12u, list.totalIndexCount);
    r->SetCull(true);
    UpdateFrame();
    // Culling removes the geometry of both the main and the pop entry, so the totals fall to 0 and
    // not to the 4 vertices of one quad.
    EXPECT_EQ(0u, list.totalVertexCount);
    EXPECT_EQ(0, canvas->GetBatchData().drawCallsUsed);
    r->SetCull(false);
    r->Clear();
    EXPECT_EQ(1, r->GetPopMaterialCount()); // pop materials stay
    EXPECT_EQ(0, r->GetMaterialCount());
    UpdateFrame();
    // The pop entry does not depend on the main materials: it stays linked after a frame in which
    // the main material count is 0.
    EXPECT_TRUE(r->GetPopLink().IsAttached());

    // Failed material index: message, nothing stored; reads out of range give null.
    r->SetMaterialCount(2);
    // With a count of 2 the valid indices are 0 and 1, so 2 is the first one refused.
    r->SetMaterial(m_UIMaterial, 2);
    EXPECT_TRUE(LogContains("Failed setting material. Index is out of bounds."));
    EXPECT_EQ(nullptr, r->GetMaterial(5));
    ::Material* b = MakeMaterial(m_Transparent, 1, 1, 1, 1);
    r->SetMaterial(m_UIMaterial, 0);
    r->SetMaterial(b, 1);
    EXPECT_EQ(b, r->GetMaterial(1));
}

// Works through min(materials, submeshes, 8): 3 and 5 give 3, 10 and 12 give 8, 2 and 1 give 1.
// The warning concerns the submeshes, so it is expected just for the 12.
TEST_F(CanvasGeometryTest, DrawCountIsTheLeastOfMaterialsSubmeshesAndEight)
{
    struct Case
    {
        int materials, submeshes, drawCount;
        bool warns;
    };
    const Case cases[] = {{3, 5, 3, false}, {10, 12, 8, true}, {2, 1, 1, false}};
    GameObject* root = Node("canvas");
    Canvas* canvas = AddCanvas(root);
    for (const Case& c : cases)
    {
        Mesh* m = Quad(0, 0, 1, 1);
        // The submeshes have to exist before indices can be written to them, so the count is set
        // ahead of the loop.
        m->SetSubMeshCount(size_t(c.submeshes));
        const uint32_t tris[6] = {0, 1, 2, 2, 3, 0};
        for (int s = 0; s < c.submeshes; ++s)
            ASSERT_TRUE(m->SetIndices32(tris, 6, size_t(s), kPrimitiveTriangles));
        CanvasRenderer* r = AddRenderer(Node("r", root));
        // Cleared before the mesh is handed over, so that the warning of an earlier case is not
        // found again and one raised at any step from here on still counts.
        ClearLog();
        r->SetMesh(m);
        r->SetMaterialCount(c.materials);
        for (int k = 0; k < c.materials; ++k)
            r->SetMaterial(m_UIMaterial, k);
        UpdateFrame();
        // The place in the list is read again for each case, since the renderers of earlier cases
        // have been deactivated in between.
        const CanvasInstructionLink& link = r->GetMainLink();
        ASSERT_TRUE(link.IsAttached());
        EXPECT_EQ(c.drawCount, canvas->GetInstructionList().instructions[size_t(link.instructionIndex)].drawCount);
        EXPECT_EQ(c.warns, LogContains("Mesh has more than the 8 submeshes. Extra submeshes will be ignored."));
        // Leaves the canvas with one active renderer at a time.
        r->GetGameObject().SetActive(false);
    }
}

TEST_F(CanvasGeometryTest, GroupAlphasMultiplyUpToTheCanvas)
{
    GameObject* root = Node("canvas");
    Canvas* canvas = AddCanvas(root);
    // A group on the canvas's own object is kept apart from the groups below it. It ends up in the
    // canvas's inherited alpha, while the instruction holds the product of the groups between
    // renderer and canvas. The two meet in the vertex: 0.5 x 0.5 x 255 = 63.75, stored as 64.
    AddGroup(root, 0.5f);
    GameObject* panel = Node("panel", root);
    CanvasGroup* group = AddGroup(panel, 0.5f);
    CanvasRenderer* r = Element(panel, m_UIMaterial, 0, 0, 2, 2);
    UpdateFrame();
    const CanvasInstruction& e = canvas->GetInstructionList().instructions[size_t(r->GetMainLink().instructionIndex)];
    EXPECT_EQ(0.5f, e.inheritedAlpha); // the canvas's own group is the canvas alpha
    EXPECT_EQ(0.5f, canvas->GetInheritedAlpha());
    EXPECT_EQ(64, VertexAt(*canvas, 0).color[3]); // 0.25 in total, canvas alpha as a byte

    // Setting a value above 1 stores 1 and tells the renderers; the same value again does not.
    group->SetAlpha(1.5f);
    EXPECT_EQ(1.0f, group->GetAlpha());
    EXPECT_NE(0, r->GetDirtyFlags() & kDirtyAlpha);
    UpdateFrame();
    group->SetAlpha(1.0f);
    EXPECT_EQ(0, r->GetDirtyFlags());
    // The comparison comes before the limit to 1, so 1.5 counts as a change although the stored
    // value ends up the same. Setting exactly 1.0, as above, does not.
    group->SetAlpha(1.5f); // compared with the stored 1.0
    EXPECT_NE(0, r->GetDirtyFlags());

    group->SetEnabled(false);
    group->SetAlpha(0.25f);
    UpdateFrame();
    // A disabled group counts as a factor of 1, and the 0.25 given to it while disabled has no
    // effect on the renderer.
    EXPECT_EQ(1.0f, canvas->GetInstructionList().instructions[size_t(r->GetMainLink().instructionIndex)].inheritedAlpha);
}

// A group that ignores its parents cuts off the groups between it and the canvas, never the
// canvas's own alpha.
TEST_F(CanvasGeometryTest, IgnoringParentGroupsKeepsTheCanvasAlpha)
{
    GameObject* root = Node("canvas");
    Canvas* canvas = AddCanvas(root);
    AddGroup(root, 0.5f);
    GameObject* panel = Node("panel", root);
    AddGroup(panel, 0.25f);
    GameObject* inner = Node("inner", panel);
    CanvasGroup* cut = AddGroup(inner, 0.8f);
    cut->SetIgnoreParentGroupsForTests(true);
    cut->Notify();
    CanvasRenderer* r = Element(inner, m_UIMaterial, 0, 0, 2, 2);
    UpdateFrame();
    const CanvasInstruction& e = canvas->GetInstructionList().instructions[size_t(r->GetMainLink().instructionIndex)];
    // The three possible outcomes are far apart: 0.8 when the panel's group is cut off, 0.2 if its
    // 0.25 were still multiplied in, 0.4 if the canvas's 0.5 were counted here as well.
    EXPECT_FLOAT_EQ(0.8f, e.inheritedAlpha);
    EXPECT_EQ(0.5f, canvas->GetInheritedAlpha());
    EXPECT_NEAR(102, VertexAt(*canvas, 0).color[3], 1); // 0.8 x 0.5
}
// Meshes laid out as the canvas vertex itself (every mesh the UI builds) are read whole; any
// other layout channel by channel. Both give the same vertices, whatever the transform, the
// colour and the colour space.
TEST_F(CanvasGeometryTest, MeshesInTheCanvasLayoutGiveTheVerticesOfAnyOtherLayout)
{
    // The values are chosen to differ between vertices and channels: one vertex lies off the
    // plane, normals and tangents point several ways, and the colours run from opaque to fully
    // transparent. A channel read from the wrong offset is then unlikely to match.
    const Vector3f p[4] = {{-3, -1, 0}, {-3, 2, 0.5f}, {4, 2, 0}, {4, -1, 0}};
    const Vector3f n[4] = {{0, 0, -1}, {0, 1, 0}, {0.6f, 0, -0.8f}, {1, 0, 0}};
    const uint32_t c[4] = {0xFF0080FFu, 0x10203040u, 0xFFFFFFFFu, 0x00000000u};
    const float uv0[8] = {0, 0, 0, 1, 1, 1, 1, 0}, uv1[8] = {0.5f, 0.25f, 0, 2, -1, 3, 4, 5};
    const float tangents[16] = {1, 0, 0, -1, 0, 1, 0, 1, 0.6f, 0.8f, 0, -1, 0, 0, 1, 1};
    const uint32_t tris[6] = {0, 1, 2, 2, 3, 0};
    // Builds the same geometry in one of two layouts; a third UV set is enough to leave the canvas
    // layout. EXPECT is used because ASSERT needs a function that returns nothing, and this one
    // returns the mesh.
    auto mesh = [&](bool extraChannel) {
        Mesh* m = Make<Mesh>();
        EXPECT_TRUE(m->SetVertices(p, 4));
        EXPECT_TRUE(m->SetNormals(n, 4));
        EXPECT_TRUE(m->SetColors32(c, 4));
        EXPECT_TRUE(m->SetUVs(0, uv0, 2, 4));
        EXPECT_TRUE(m->SetUVs(1, uv1, 2, 4));
        EXPECT_TRUE(m->SetTangents(tangents, 4));
        if (extraChannel)
        {
            EXPECT_TRUE(m->SetUVs(2, uv1, 2, 4)); // not read by the canvas, but moves the others
        }
        EXPECT_TRUE(m->SetIndices32(tris, 6, 0, kPrimitiveTriangles));
        m->RecalculateBounds();
        return m;
    };
    for (bool linear : {false, true})
        for (bool tinted : {false, true})
        {
            SCOPED_TRACE(std::string(linear ? "linear" : "gamma") + (tinted ? ", tinted" : ""));
            Shaders::SetColorSpaceQuery(linear ? &LinearSpace : nullptr);
            // One canvas per layout, so both elements start at vertex 0 of a buffer of their own
            // and can be compared number by number.
            Canvas* canvases[2];
            for (int k = 0; k < 2; ++k)
            {
                GameObject* root = Node("canvas");
                canvases[k] = AddCanvas(root);
                CanvasRenderer* r = AddRenderer(Node("element", root));
                r->SetMesh(mesh(k == 1));
                r->SetMaterialCount(1);
                r->SetMaterial(m_UIMaterial, 0);
                if (tinted)
                    r->SetColor(ColorRGBAf(0.5f, 1, 0.25f, 0.75f));
                Transform* t = r->GetGameObject().GetTransformPtr();
                // The uneven scale together with the rotation changes the direction and length of
                // normals and tangents, so both ways of reading must transform them alike and not
                // merely copy them.
                t->SetLocalScale(Vector3f(2, 0.5f, 1));
                t->SetLocalRotation(Quaternionf(0, 0, 0.38268343f, 0.9238795f)); // 45 degrees about z
            }
            UpdateFrame();
            for (size_t v = 0; v < 4; ++v)
            {
                const Vertex whole = VertexAt(*canvases[0], v), channels = VertexAt(*canvases[1], v);
                // A byte comparison: the two paths must agree to the last bit, so a different
                // order of floating-point operations in one of them can already fail here.
                EXPECT_EQ(0, std::memcmp(&whole, &channels, sizeof(Vertex))) << "vertex " << v;
            }
        }
    Shaders::SetColorSpaceQuery(nullptr);
}

// Vertex streams written straight into a renderer leave it as a mesh made from them does: the
// canvas buffers, the submesh and the bounds. They are refused, nothing changed, until the
// renderer has a block of the canvas layout for as many vertices, and when they are not whole.
TEST_F(CanvasGeometryTest, StreamsWrittenStraightLeaveWhatAMeshOfThemLeaves)
{
    Vector3f p[4] = {{-3, -1, 0}, {-3, 2, 0.5f}, {4, 2, 0}, {4, -1, 0}};
    const Vector3f n[4] = {{0, 0, -1}, {0, 1, 0}, {0.6f, 0, -0.8f}, {1, 0, 0}};
    const uint32_t c[4] = {0xFF0080FFu, 0x10203040u, 0xFFFFFFFFu, 0x00000000u};
    const float uv0[8] = {0, 0, 0, 1, 1, 1, 1, 0}, uv1[8] = {0.5f, 0.25f, 0, 2, -1, 3, 4, 5};
    const float tangents[16] = {1, 0, 0, -1, 0, 1, 0, 1, 0.6f, 0.8f, 0, -1, 0, 0, 1, 1};
    int32_t tris[6] = {1, 2, 3, 3, 1, 2}; // vertex 0 unused: the submesh's range and bounds skip it
    auto mesh = [&]() {
        Mesh* m = Make<Mesh>();
        EXPECT_TRUE(m->SetVertices(p, 4));
        EXPECT_TRUE(m->SetColors32(c, 4));
        EXPECT_TRUE(m->SetUVs(0, uv0, 2, 4));
        EXPECT_TRUE(m->SetUVs(1, uv1, 2, 4));
        EXPECT_TRUE(m->SetNormals(n, 4));
        EXPECT_TRUE(m->SetTangents(tangents, 4));
        EXPECT_TRUE(m->SetIndices32(reinterpret_cast<const uint32_t*>(tris), 6, 0, kPrimitiveTriangles));
        m->RecalculateBounds();
        return m;
    };
    // Bundles pointers to the local arrays, not copies, so the renderer sees whatever p and tris
    // hold at the time of the call. The counts are parameters so that the refusals below can give
    // wrong ones.
    auto streams = [&](uint32_t vertexCount, uint32_t indexCount) {
        return CanvasRenderer::VertexStreams{p, c, uv0, uv1, n, tangents, tris, vertexCount, indexCount};
    };
    Canvas* canvases[2];
    CanvasRenderer* renderers[2];
    for (int k = 0; k < 2; ++k)
    {
        GameObject* root = Node("canvas");
        canvases[k] = AddCanvas(root);
        renderers[k] = AddRenderer(Node("element", root));
        renderers[k]->SetMaterialCount(1);
        renderers[k]->SetMaterial(m_UIMaterial, 0);
    }
    CanvasRenderer& viaMesh = *renderers[0];
    CanvasRenderer& straight = *renderers[1];
    EXPECT_FALSE(straight.SetVertexStreams(streams(4, 6))); // no block of its own yet
    // The mesh path comes first because it gives the renderer the four-vertex block that
    // SetVertexStreams needs; the call just above was refused for want of it.
    for (int frame = 0; frame < 2; ++frame)
    {
        straight.SetMesh(mesh());
        UpdateFrame();
    }
    // Moved vertices: the mesh path and the straight one, then the same outcome.
    p[2] = Vector3f(6, 3, -1);
    p[0] = Vector3f(-9, -9, 0);
    viaMesh.SetMesh(mesh());
    ASSERT_TRUE(straight.SetVertexStreams(streams(4, 6)));
    UpdateFrame();
    for (size_t v = 0; v < 3; ++v) // the used range, vertices 1 to 3
    {
        // The batch takes over the used range alone, so buffer vertices 0 to 2 hold the source
        // vertices 1 to 3.
        const Vertex a = VertexAt(*canvases[0], v), b = VertexAt(*canvases[1], v);
        EXPECT_EQ(0, std::memcmp(&a, &b, sizeof(Vertex))) << "vertex " << v;
    }
    for (size_t i = 0; i < 6; ++i)
        EXPECT_EQ(IndexAt(*canvases[0], i), IndexAt(*canvases[1], i)) << "index " << i;
    ASSERT_EQ(1u, straight.GetSubMeshes().size());
    ASSERT_EQ(viaMesh.GetSubMeshes().size(), straight.GetSubMeshes().size());
    const SubMesh &a = viaMesh.GetSubMeshes()[0], &b = straight.GetSubMeshes()[0];
    EXPECT_EQ(0, std::memcmp(&a, &b, sizeof(SubMesh)));
    // The indices use vertices 1, 2 and 3, so the range starts at 1 and is 3 long.
    EXPECT_EQ(1u, b.firstVertex);
    EXPECT_EQ(3u, b.vertexCount);
    EXPECT_EQ(0, std::memcmp(&viaMesh.GetLocalBounds(), &straight.GetLocalBounds(), sizeof(MinMaxAABB)));
    // The renderer's bounds cover all positions, unlike the submesh's: the minimum of -9 comes
    // from vertex 0, which no index uses.
    EXPECT_EQ(-9.0f, straight.GetLocalBounds().m_Min.x);

    // Refused, the renderer as it was.
    const std::vector<uint8_t> before(reinterpret_cast<const uint8_t*>(&straight.GetLocalBounds()),
                                      reinterpret_cast<const uint8_t*>(&straight.GetLocalBounds()) + sizeof(MinMaxAABB));
    struct Case
    {
        const char* what;
        // A std::function, since most of these lambdas capture the arrays they spoil and so cannot
        // be plain function pointers.
        std::function<void()> spoil;
        uint32_t vertexCount, indexCount;
    };
    const Case cases[] = {
        {"another vertex count", [] {}, 3, 6},
        {"no vertices", [] {}, 0, 0},
        {"indices not in threes", [] {}, 4, 5},
        {"an index past the vertices", [&] { tris[4] = 4; }, 4, 6},
        {"a negative index", [&] { tris[4] = -1; }, 4, 6},
        {"a position not finite", [&] { p[1].y = std::nanf(""); }, 4, 6},
    };
    for (const Case& t : cases)
    {
        SCOPED_TRACE(t.what);
        const Vector3f keepP = p[1];
        const int32_t keepT = tris[4];
        t.spoil();
        // Moves a vertex far outside the old bounds, so that a call which was refused but had
        // already updated them would be noticed.
        p[0] = Vector3f(50, 50, 0);
        EXPECT_FALSE(straight.SetVertexStreams(streams(t.vertexCount, t.indexCount)));
        EXPECT_EQ(0, std::memcmp(before.data(), &straight.GetLocalBounds(), before.size()));
        // Undoes the damage so that every case has a single reason to be refused. Vertex 0 needs
        // no restoring, as each pass sets it to the same value.
        p[1] = keepP;
        tris[4] = keepT;
    }
}

// A canvas of 1500 elements (two fill ranges) gives the same buffers with 0, 1 and 4 workers.
TEST_F(CanvasGeometryTest, TheSameBuffersWhateverTheWorkers)
{
    GameObject* root = Node("canvas");
    Canvas* canvas = AddCanvas(root);
    ::Material* other = MakeMaterial(m_Transparent, 1, 1, 1, 1);
    for (int i = 0; i < 1500; ++i)
    {
        // Rows of 40 with a spacing of 1 but a size of 1.5, so neighbours overlap and their
        // drawing order matters. The element number goes into the colour, which makes a quad
        // written to the wrong place visible in the bytes.
        const float x = float(i % 40), y = float(i / 40);
        Element(root, (i % 3) == 0 ? other : m_UIMaterial, x, y, x + 1.5f, y + 1.5f, 0xFF000000u | uint32_t(i));
    }
    std::vector<std::vector<uint8_t>> results;
    for (int workers : {0, 1, 4})
    {
        // For 0 workers no scheduler is created, and that run is the reference the other two are
        // compared with.
        if (workers > 0)
            JobScheduler::Create(workers);
        // Nothing in the scene changes between the passes. Without this flag the later ones would
        // find the buffers of the first and compare them with themselves.
        canvas->GetInstructionList().dirtyFlags |= kCanvasRebuildBatches;
        UpdateFrame();
        auto* vb = static_cast<RecordingGfxDevice::RecordedBuffer*>(canvas->GetBatchData().vertexBuffer);
        auto* ib = static_cast<RecordingGfxDevice::RecordedBuffer*>(canvas->GetBatchData().indexBuffer);
        // Compares the part that is filled, as the buffers may be larger: 1500 x 4 vertices of 60
        // bytes, then 1500 x 6 indices of 2 bytes.
        std::vector<uint8_t> bytes(vb->data.begin(), vb->data.begin() + 1500 * 4 * 60);
        bytes.insert(bytes.end(), ib->data.begin(), ib->data.begin() + 1500 * 6 * 2);
        results.push_back(bytes);
        EXPECT_GT(canvas->GetBatchData().drawCallsUsed, 1) << workers;
        if (workers > 0)
            JobScheduler::Destroy();
    }
    EXPECT_EQ(results[0], results[1]);
    EXPECT_EQ(results[0], results[2]);
}
} // namespace

// What a change asks of the next sync: a colour set again still re-batches; a canvas moved only
// through its parent refreshes transforms and bounds without a re-batch, unless the renderer
// itself moved; changes under an inactive object wait until it is active.
namespace
{
TEST_F(CanvasGeometryTest, ChangesAskTheSyncForWhatTheyNeed)
{
    GameObject* holder = Node("holder");
    GameObject* root = Node("canvas", holder);
    Canvas* canvas = AddCanvas(root, kRenderModeWorldSpace);
    CanvasRenderer* r = Element(root, m_UIMaterial, 0, 0, 2, 2);
    UpdateFrame();
    ASSERT_EQ(0, r->GetDirtyFlags());

    // Setting the colour to its current value is still treated as a change; unlike a group's
    // alpha, it is not compared first.
    r->SetColor(r->GetColor());
    EXPECT_EQ(kDirtyRequestRebatch | kDirtyColor, r->GetDirtyFlags());
    // Each UpdateFrame between the steps clears the flags, so the exact comparisons see the effect
    // of one change at a time.
    UpdateFrame();

    holder->GetTransformPtr()->SetPosition(Vector3f(3, 0, 0));
    EXPECT_EQ(kDirtyBounds | kDirtyTransform | kDirtyClip, r->GetDirtyFlags());
    UpdateFrame();
    r->GetGameObject().GetTransformPtr()->SetPosition(Vector3f(1, 0, 0));
    EXPECT_EQ(kDirtyRequestRebatch | kDirtyBounds | kDirtyTransform | kDirtyClip, r->GetDirtyFlags());
    UpdateFrame();

    r->GetGameObject().SetActive(false);
    r->SetColor(ColorRGBAf(0, 1, 0, 1));
    UpdateFrame();
    // Masked to the colour flag, because deactivating the object may set others. The frame just
    // run must not have used up this one, or the new colour would be lost.
    EXPECT_NE(0, r->GetDirtyFlags() & kDirtyColor);
    r->GetGameObject().SetActive(true);
    UpdateFrame();
    EXPECT_EQ(0, r->GetDirtyFlags());
    const CanvasInstructionLink& link = r->GetMainLink();
    ASSERT_TRUE(link.IsAttached());
    // The colour set while the object was inactive has reached the entry, which the renderer got
    // again on becoming active.
    EXPECT_EQ(0.0f, canvas->GetInstructionList().instructions[size_t(link.instructionIndex)].color.r);
}
} // namespace

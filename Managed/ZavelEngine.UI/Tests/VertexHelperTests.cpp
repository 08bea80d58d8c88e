// The vertex helper over real engine meshes and the canvas renderer's stream conversions.
#include <gtest/gtest.h>

#include <cstring>

#include "Managed/ZavelEngine.UI/Tests/GraphicTestSupport.h"
#include "Platform/Vantix/VantixException.h"
#include "Platform/Vantix/VantixMetadata.h"
#include "Platform/Vantix/VantixRuntime.h"

using namespace ZavelEngine;
using namespace ZavelEngine::UI;
using Vantix::Ref;

namespace
{
using ZavelEngine::Camera;
using ZavelEngine::Canvas;
using ZavelEngine::Color;
using ZavelEngine::Color32;
using ZavelEngine::Material;
using ZavelEngine::Mesh;
using ZavelEngine::Rect;
using ZavelEngine::Texture2D;
using ZavelEngine::Vector2;
using ZavelEngine::Vector3;
using ZavelEngine::Vector4;
// Supplies the quad most tests start from. Its four vertices differ in position and colour, so a
// test can tell from a value which vertex it was read from.
class VertexHelperTest : public GraphicFixture
{
protected:
    // An indexed quad: corners bottom-left, top-left, top-right, bottom-right.
    Ref<VertexHelper> Quad()
    {
        Ref<VertexHelper> vh = Vantix::New<VertexHelper>();
        vh->AppendVertex(Vector3(0, 0, 0), Color32(255, 0, 0, 255), Vector2(0, 0));
        vh->AppendVertex(Vector3(0, 1, 0), Color32(0, 255, 0, 255), Vector2(0, 1));
        vh->AppendVertex(Vector3(1, 1, 0), Color32(0, 0, 255, 255), Vector2(1, 1));
        // Only this vertex, index 3, sets the second uv, normal and tangent itself; the others
        // rely on the short form's defaults. Tests therefore read index 3 to see whether a channel
        // survived.
        vh->AppendVertex(Vector3(1, 0, 0), Color32(9, 9, 9, 9), Vector2(1, 0), Vector2(5, 6), Vector3(0, 1, 0), Vector4(1, 2, 3, 4));
        // The triangles share the edge between vertices 0 and 2, giving the index list 0, 1, 2, 2,
        // 3, 0.
        vh->AppendTriangle(0, 1, 2);
        vh->AppendTriangle(2, 3, 0);
        return vh;
    }
};

TEST_F(VertexHelperTest, ShortAppendFillsTheDefaultChannels)
{
    Ref<VertexHelper> vh = Quad();
    UIVertex v;
    vh->ReadVertex(v, 0);
    // Values the short form filled in, as Quad passed neither normal nor tangent for vertex 0.
    EXPECT_EQ(0.0f, v.uv1.x);
    EXPECT_EQ(0.0f, v.uv1.y);
    EXPECT_EQ(-1.0f, v.normal.z);
    EXPECT_EQ(1.0f, v.tangent.x);
    EXPECT_EQ(-1.0f, v.tangent.w);
    vh->ReadVertex(v, 3);
    EXPECT_EQ(5.0f, v.uv1.x);
    EXPECT_EQ(4.0f, v.tangent.w);
    // Four vertices make 3 the last valid index, so 4 is the first one past the end.
    EXPECT_THROW(vh->ReadVertex(v, 4), Vantix::ManagedException);
    EXPECT_THROW(vh->WriteVertex(v, -1), Vantix::ManagedException);
}

TEST_F(VertexHelperTest, AppendQuadIndexesFromTheCurrentVertexCount)
{
    Ref<VertexHelper> vh = Quad();
    Vantix::ArrayRef<UIVertex> quad = System::Array<UIVertex>::New(4);
    vh->AppendQuad(quad);
    vh->AppendQuad(quad);
    const std::vector<int32_t> indices = IndicesOf(vh);
    // Quad holds vertices 0 to 3, the first append adds 4 to 7 and the second 8 to 11, so the last
    // six indices start from 8.
    EXPECT_EQ((std::vector<int32_t>{8, 9, 10, 10, 11, 8}), std::vector<int32_t>(indices.end() - 6, indices.end()));
    // Every channel of every corner lands in its own list.
    UIVertex corner;
    corner.position = ZavelEngine::Vector3(1, 2, 3);
    corner.normal = ZavelEngine::Vector3(4, 5, 6);
    corner.color = ZavelEngine::Color32(7, 8, 9, 10);
    corner.uv0 = ZavelEngine::Vector2(11, 12);
    corner.uv1 = ZavelEngine::Vector2(13, 14);
    corner.tangent = ZavelEngine::Vector4(15, 16, 17, 18);
    // Only corner 2 is changed. The third append starts at vertex 12, so this corner becomes
    // vertex 14 and the untouched corner 1 becomes 13.
    quad->Data()[2] = corner;
    vh->AppendQuad(quad);
    UIVertex read;
    vh->ReadVertex(read, 14);
    // Comparing the bytes checks all the channels at once, so a value that landed in the wrong
    // list shows up.
    EXPECT_EQ(0, std::memcmp(&read, &corner, sizeof(UIVertex)));
    vh->ReadVertex(read, 13);
    EXPECT_EQ(0.0f, read.uv1.y);
    // A short array appends what it has, then raises.
    Ref<VertexHelper> partial = Vantix::New<VertexHelper>();
    // Three corners are appended before the missing fourth raises, and the triangles would come
    // only after it: hence three vertices and no indices.
    EXPECT_THROW(partial->AppendQuad(System::Array<UIVertex>::New(3)), Vantix::ManagedException);
    EXPECT_EQ(3, partial->GetVertexCount());
    EXPECT_EQ(0, partial->GetIndexCount());
}

TEST_F(VertexHelperTest, TriangleStreamRoundTripUnrollsSharedVertices)
{
    Ref<VertexHelper> vh = Quad();
    ListRef<UIVertex> stream = Vantix::New<System::Collections::Generic::List<UIVertex>>();
    // The export follows the indices 0, 1, 2, 2, 3, 0, so four shared vertices become six separate
    // ones.
    vh->ExportTriangleStream(stream);
    ASSERT_EQ(6, stream->Count());
    EXPECT_EQ(255, stream->At(3).color.b); // index 2 again
    EXPECT_EQ(5.0f, stream->At(4).uv1.x);  // index 3
    // Emptied first, so that the counts below come from the stream alone.
    vh->Reset();
    vh->LoadTriangleStream(stream);
    EXPECT_EQ(6, vh->GetVertexCount());
    EXPECT_EQ((std::vector<int32_t>{0, 1, 2, 3, 4, 5}), IndicesOf(vh));
    // Slot 4 came from vertex 3, the only one with alpha 9.
    EXPECT_EQ(9, vh->Colors()->At(4).a);
}

TEST_F(VertexHelperTest, VertexStreamReplacesVerticesButAppendsIndices)
{
    Ref<VertexHelper> vh = Quad();
    ListRef<int32_t> more = Vantix::New<System::Collections::Generic::List<int32_t>>();
    more->Add(3);
    more->Add(2);
    more->Add(1);
    // A null vertex list leaves the four vertices as they are, while the three indices go after
    // the six already there.
    vh->LoadVertexStream(nullptr, more);
    EXPECT_EQ(4, vh->GetVertexCount());
    EXPECT_EQ((std::vector<int32_t>{0, 1, 2, 2, 3, 0, 3, 2, 1}), IndicesOf(vh));
    ListRef<UIVertex> one = Vantix::New<System::Collections::Generic::List<UIVertex>>();
    one->Add(UIVertex());
    // The other way round: one vertex replaces four, and the nine indices stay although some still
    // name vertices up to 3. Keeping the two in step is up to the caller.
    vh->LoadVertexStream(one, nullptr);
    EXPECT_EQ(1, vh->GetVertexCount());
    EXPECT_EQ(9, vh->GetIndexCount());
}

TEST_F(VertexHelperTest, MeshRoundTripKeepsEveryChannel)
{
    Ref<Mesh> mesh = Mesh::Create();
    Quad()->WriteToMesh(mesh);
    EXPECT_EQ(4, mesh->get_vertexCount());
    Ref<VertexHelper> back = Vantix::New<VertexHelper>(mesh);
    EXPECT_EQ((std::vector<std::pair<float, float>>{{0, 0}, {0, 1}, {1, 1}, {1, 0}}), PositionsOf(back));
    EXPECT_EQ((std::vector<int32_t>{0, 1, 2, 2, 3, 0}), IndicesOf(back));
    UIVertex v;
    // Vertex 3 is the one to check, since its channels differ from the defaults and a dropped
    // channel could not pass unnoticed.
    back->ReadVertex(v, 3);
    EXPECT_EQ(9, v.color.r);
    EXPECT_EQ(6.0f, v.uv1.y);
    EXPECT_EQ(1.0f, v.normal.y);
    EXPECT_EQ(3.0f, v.tangent.z);
}

// A mesh with positions only gives a helper whose other channels are empty: reading or writing a
// vertex is refused as out of range, and the refused write changes nothing.
TEST_F(VertexHelperTest, VerticesMissingAChannelAreOutOfRange)
{
    Ref<Mesh> mesh = Mesh::Create();
    Vantix::ArrayRef<Vector3> positions = System::Array<Vector3>::New(3);
    positions->Data()[0] = Vector3(1, 2, 3);
    mesh->set_vertices(positions);
    Ref<VertexHelper> vh = Vantix::New<VertexHelper>(mesh);
    ASSERT_EQ(3, vh->GetVertexCount());
    UIVertex v;
    v.position = Vector3(7, 7, 7);
    for (bool write : {false, true})
    {
        // Caught by hand because the managed type matters: EXPECT_THROW would accept any
        // ManagedException, not just the out of range one.
        try
        {
            if (write)
                vh->WriteVertex(v, 0);
            else
                vh->ReadVertex(v, 0);
            ADD_FAILURE() << "no exception, write " << write;
        }
        catch (const Vantix::ManagedException& e)
        {
            EXPECT_TRUE(e.Is<System::IndexOutOfRangeException>()) << e.Message();
        }
    }
    // Position 0 does exist, so a write that stored channel by channel would have left 7 here
    // before failing on an empty channel.
    EXPECT_EQ(1.0f, vh->Positions()->At(0).x) << "nothing written";
}

TEST_F(VertexHelperTest, MeshesOf65000VerticesAreRefusedAfterClearingTheMesh)
{
    Ref<Mesh> mesh = Mesh::Create();
    Quad()->WriteToMesh(mesh);
    Ref<VertexHelper> vh = Vantix::New<VertexHelper>();
    for (int32_t i = 0; i < 64999; ++i)
        vh->AppendVertex(Vector3(float(i), 0, 0), Color32(), Vector2());
    // 64999 is the largest count accepted; the one vertex added next reaches the limit.
    vh->WriteToMesh(mesh);
    EXPECT_EQ(64999, mesh->get_vertexCount());
    vh->AppendVertex(Vector3(), Color32(), Vector2());
    EXPECT_THROW(vh->WriteToMesh(mesh), Vantix::ManagedException);
    // The mesh is cleared before the count is refused, so it ends up empty rather than keeping its
    // earlier 64999 vertices. The helper keeps all of its own.
    EXPECT_EQ(0, mesh->get_vertexCount());
    EXPECT_EQ(65000, vh->GetVertexCount());
}

TEST_F(VertexHelperTest, ADisposedHelperGivesItsListsBackAndRefusesUse)
{
    Ref<VertexHelper> vh = Quad();
    // Taken before disposal, because afterwards the helper refuses use and the list could not be
    // reached through it.
    ListRef<Vector3> positions = vh->Positions();
    // A disposable, disposed the way a managed using block does it: through the interface.
    ::RtObject* o = reinterpret_cast<::RtObject*>(vh.Get());
    ASSERT_TRUE(Vantix::IsAssignableTo(o->klass, Vantix::CoreClass(Vantix::kCoreIDisposable)));
    ::RtObject* exc = nullptr;
    // Dispose is looked up on the interface and then resolved for the object's own class. A
    // managed exception would arrive in exc, which is why it is checked next.
    Vantix::Invoke(Vantix::GetVirtualMethod(o, Vantix::FindMethod(Vantix::CoreClass(Vantix::kCoreIDisposable), "Dispose", 0)), o, nullptr, &exc);
    EXPECT_EQ(exc, nullptr);
    EXPECT_EQ(0, positions->Count());
    EXPECT_THROW(vh->GetVertexCount(), Vantix::ManagedException);
    // Positions and normals went back to the Vector3 pool, normals last.
    ListReusePool<Vector3>::Get();
    // The pool hands out the list returned last first: the Get above takes the normals, this one
    // the positions. Changing the order in which Dispose returns them would break this check.
    EXPECT_EQ(positions.Get(), ListReusePool<Vector3>::Get().Get());
}
} // namespace

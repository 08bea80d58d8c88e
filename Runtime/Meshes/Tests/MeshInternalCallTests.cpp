// The mesh internal calls as managed code reaches them: by name, with an engine-object wrapper
// as self, managed arrays and lists (backing array, then count) for channel data; a mesh that
// is not readable refuses data access with the mesh's name and keeps its data.
#include "Runtime/Meshes/Tests/MeshTestSupport.h"

#include "Platform/Vantix/VantixApi.h"
#include "Platform/Vantix/VantixException.h"
#include "Platform/Vantix/VantixInternalCalls.h"
#include "Platform/Vantix/VantixRuntime.h"
#include "Runtime/Meshes/MeshComponents.h"
#include "Runtime/Objects/ClassRegistry.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "TestSupport/Scripting/InternalCallSupport.h"

// Declared here because the fixture below takes its address as a template argument.
void RegisterMeshesInternalCalls();

namespace
{
using InternalCallTest::Call;
using InternalCallTest::Wrapper;

// A List<T> as the calls read it: the backing array at 16, the count at 24.
struct FakeList
{
    // Zeroed storage standing in for the managed object; the alignment puts the array pointer at
    // offset 16 on a proper boundary.
    alignas(16) unsigned char bytes[32] = {};
    FakeList(RtArray* items, int32_t count)
    {
        std::memcpy(bytes + 16, &items, sizeof(items));
        std::memcpy(bytes + 24, &count, sizeof(count));
    }
    // Points into this struct, so the list must outlive the call that receives it.
    RtObject* Get() { return reinterpret_cast<RtObject*>(bytes); }
};

class MeshInternalCallTest : public InternalCallTest::Fixture<MeshTest, &RegisterMeshesInternalCalls>
{
protected:
    // Makes a managed Int32 array; the element size of 4 must agree between the allocation and the
    // address computation.
    RtArray* Ints(std::initializer_list<int32_t> values)
    {
        RtArray* a = Scripting::NewArray(rt_class_from_name(rt_get_corlib(), "System", "Int32"), 4, intptr_t(values.size()));
        int i = 0;
        for (int32_t v : values)
            *static_cast<int32_t*>(Scripting::GetArrayElementAddress(a, size_t(i++), 4)) = v;
        return a;
    }
    RtArray* Floats(std::initializer_list<float> values)
    {
        RtArray* a = Scripting::NewArray(rt_class_from_name(rt_get_corlib(), "System", "Single"), 4, intptr_t(values.size()));
        int i = 0;
        for (float v : values)
            *static_cast<float*>(Scripting::GetArrayElementAddress(a, size_t(i++), 4)) = v;
        return a;
    }
};
} // namespace

TEST_F(MeshInternalCallTest, ListsArraysAndCountsReachTheMesh)
{
    // The exact number of registered calls, so adding or removing one means changing this line.
    EXPECT_EQ(39u, Vantix::InternalCallCount());
    // The lookup is by name alone and the signature is written out by hand, so it has to match the
    // registered function.
    auto setVerticesList = Call<void (*)(RtObject*, RtObject*)>("ZavelEngine.Mesh::SetVerticesInternal");
    auto vertexCount = Call<int32_t (*)(RtObject*)>("ZavelEngine.Mesh::get_vertexCount");
    auto setTriangles = Call<void (*)(RtObject*, RtArray*)>("ZavelEngine.Mesh::set_triangles");
    auto getTriangles = Call<RtArray* (*)(RtObject*)>("ZavelEngine.Mesh::get_triangles");
    auto setUVs = Call<void (*)(RtObject*, RtArray*, int32_t, int32_t, int32_t)>("ZavelEngine.Mesh::SetUVsInternal");
    auto bounds = Call<void (*)(RtObject*, AABB*)>("ZavelEngine.Mesh::INTERNAL_get_bounds");
    auto extract = Call<RtArray* (*)(RtObject*)>("ZavelEngine.Mesh::ExtractListData");

    Mesh* mesh = MakeMesh("Scripted");
    Wrapper self(mesh);
    // A list of four positions whose backing array holds five: the count wins.
    RtArray* positions = Floats({0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0, 9, 9, 9});
    FakeList list(positions, 4);
    EXPECT_EQ(positions, extract(list.Get()));
    setVerticesList(self.Get(), list.Get());
    EXPECT_EQ(4, vertexCount(self.Get()));
    // Four positions span x from 0 to 1, an extent of 0.5; reading the fifth, at 9, would have
    // made it 4.5.
    AABB box;
    bounds(self.Get(), &box);
    EXPECT_FLOAT_EQ(0.5f, box.m_Extent.x);

    // Five indices cannot form whole triangles, so the setter logs an error.
    setTriangles(self.Get(), Ints({0, 1, 2, 0, 2}));
    EXPECT_TRUE(LogContains("multiple of 3"));
    setTriangles(self.Get(), Ints({0, 1, 2, 0, 2, 3}));
    RtArray* back = getTriangles(self.Get());
    ASSERT_NE(nullptr, back);
    ASSERT_EQ(6u, Scripting::GetArrayLengthNoCheck(back));
    // The last index of the six set above, read back through the managed array.
    EXPECT_EQ(3, *static_cast<int32_t*>(Scripting::GetArrayElementAddress(back, 5, 4)));

    // Coordinates of three floats; a count past the array never reads past it; dimension 5 is ignored.
    setUVs(self.Get(), Floats({0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0}), 1, 3, 4);
    EXPECT_TRUE(mesh->GetVertexData().HasChannel(kShaderChannelTexCoord1));
    EXPECT_EQ(3, mesh->GetVertexData().GetChannel(kShaderChannelTexCoord1).dimension);
    // Two floats at dimension 2 hold one coordinate, so the claimed count of 400 is cut to what
    // the array has.
    setUVs(self.Get(), Floats({0, 0}), 2, 2, 400);
    EXPECT_FALSE(mesh->GetVertexData().HasChannel(kShaderChannelTexCoord2)) << "one coordinate for four vertices is refused";
    // Dimension 5 is rejected before the null array can clear the channel, so the coordinates set
    // earlier survive.
    setUVs(self.Get(), nullptr, 1, 5, 4);
    EXPECT_TRUE(mesh->GetVertexData().HasChannel(kShaderChannelTexCoord1));
    setUVs(self.Get(), nullptr, 1, 2, 0);
    EXPECT_FALSE(mesh->GetVertexData().HasChannel(kShaderChannelTexCoord1)) << "a null array clears the channel";
}

TEST_F(MeshInternalCallTest, MeshesThatAreNotReadableRefuseDataAccess)
{
    auto setVertices = Call<void (*)(RtObject*, RtArray*)>("ZavelEngine.Mesh::set_vertices");
    auto getTriangles = Call<RtArray* (*)(RtObject*)>("ZavelEngine.Mesh::get_triangles");
    auto canAccess = Call<int32_t (*)(RtObject*)>("ZavelEngine.Mesh::get_canAccess");
    auto count = Call<int32_t (*)(RtObject*)>("ZavelEngine.Mesh::get_vertexCount");
    Mesh* mesh = MakeMesh("Locked");
    BuildQuad(*mesh);
    // From here the data is closed to scripts, while the vertex count can still be asked for.
    mesh->SetIsReadable(false);
    Wrapper self(mesh);
    EXPECT_EQ(0, canAccess(self.Get()));
    // One position, so a write that got through would change the vertex count from 4 to 1.
    setVertices(self.Get(), Floats({0, 0, 0}));
    EXPECT_TRUE(LogContains("Not allowed to access vertices on mesh 'Locked'"));
    EXPECT_EQ(4, count(self.Get()));
    RtArray* refused = getTriangles(self.Get());
    ASSERT_NE(nullptr, refused) << "a refused getter gives an empty array, not null";
    EXPECT_EQ(0u, Scripting::GetArrayLengthNoCheck(refused));
    EXPECT_TRUE(LogContains("Not allowed to access triangles on mesh 'Locked'"));
    // A null self surfaces as a managed exception rather than a crash.
    EXPECT_THROW(count(nullptr), Vantix::ManagedException);
}

TEST_F(MeshInternalCallTest, FiltersTakeTheCarriedIdOrTheLiveMesh)
{
    auto setShared = Call<void (*)(RtObject*, RtObject*)>("ZavelEngine.MeshFilter::set_sharedMesh");
    auto setMesh = Call<void (*)(RtObject*, RtObject*)>("ZavelEngine.MeshFilter::set_mesh");
    auto* filter = static_cast<MeshFilter*>(ClassRegistry::CreateObject(MeshFilter::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
    m_Created.push_back(filter->GetInstanceID());
    Wrapper self(filter);
    Mesh* mesh = MakeMesh("Shared");
    Wrapper live(mesh);
    // With a live native mesh the filter stores that mesh's instance ID.
    setMesh(self.Get(), live.Get());
    EXPECT_EQ(mesh->GetInstanceID(), filter->GetMeshInstanceID());
    // A managed mesh whose native object is gone: the carried id, or 0 through set_mesh.
    Wrapper gone(mesh);
    // Clears the native pointer at offset 24 and leaves the carried ID in the wrapper.
    std::memset(gone.bytes + 24, 0, 8);
    // set_sharedMesh falls back on the carried ID, so the reference outlives the native object.
    setShared(self.Get(), gone.Get());
    EXPECT_EQ(mesh->GetInstanceID(), filter->GetMeshInstanceID());
    // set_mesh needs the live object and stores 0 without it, which is how the two setters differ.
    setMesh(self.Get(), gone.Get());
    EXPECT_EQ(0, filter->GetMeshInstanceID());
}
